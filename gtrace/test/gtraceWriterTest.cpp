// gtraceWriterTest.cpp - the record writers and the option filters in one
// process: a block in private memory, records read back through an instant
// dump and the library's parser.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GtraceTestSupport.h"
#include "ZurTest.h"

using namespace zurtest;

namespace {

// The parts combine as 1 << 27, 3 << 19, 2 << 16 and 88. The mask filters below are set up with
// these same numbers, so a change here has to be made there too.
const uint32_t kFunc = 0x081A0058u;  // product 1, component 3, category 2, function 88

// A block of the given kind, attached to this process with pid 1234.
class TraceBlock {
public:
    // The configure callback runs before gtraceInitialize, so its filters and lists are in place
    // when the block is set up. It receives options that are already zeroed, with size and kind
    // filled in.
    explicit TraceBlock(uint32_t kind = GTRACE_KIND_WRAP, uint32_t size = 0x80000,
                        const std::function<void(GTOptions&)>& configure = nullptr)
    {
        options_ = std::make_unique<GTOptions>();
        memset(options_.get(), 0, sizeof(GTOptions));
        options_->size = size;
        options_->kind = kind;
        options_->hierMask.gtmClearMask();
        if (configure) {
            configure(*options_);
        }
        // The 64 extra bytes leave room to round the block's address up to a multiple of 64 on the
        // next line.
        memory_.assign(gtraceTestAllocSize(size) + 64, 0);
        block_ = reinterpret_cast<GTCB*>((reinterpret_cast<uintptr_t>(memory_.data()) + 63) & ~uintptr_t(63));
        rc_ = gtraceInitialize(block_, options_.get());
        gtraceAttach(block_, 1234, nullptr, nullptr, nullptr);
        // These setters take no block, so a value set by an earlier test could otherwise carry
        // over into this one. A test that needs other values sets them after construction.
        gtraceSetFixedData1(0xFFFFFFFFu);
        gtraceSetFixedData2(0xFFFFFFFFu);
        gtraceEnable();
    }
    // Detaches while memory_ still exists, since members are destroyed after this body has run.
    ~TraceBlock() { gtraceDetach(); }

    GTCB* block() const { return block_; }
    GTOptions& options() { return *options_; }
    EcfErrorCode initRc() const { return rc_; }

    // The records of the ring, oldest first, as record lines.
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        for (const ParsedRecord& r : records()) {
            out.push_back(r.line());
        }
        return out;
    }
    // Dumps the attached block to a file in this object's own directory and parses it again.
    // Failures are reported as non-fatal expectations, so the caller continues with whatever was
    // parsed; callers check the number of records before indexing.
    std::vector<ParsedRecord> records()
    {
        EXPECT_EQ(gtraceTestInstantDump(dir_.file("dump")), 0u);
        ParsedDump dump = gtraceTestParseDump(dir_.file("dump"), true);
        EXPECT_EQ(dump.rc, 0u);
        return dump.records;
    }

private:
    TempDir dir_;
    std::unique_ptr<GTOptions> options_;
    std::vector<unsigned char> memory_;
    GTCB* block_ = nullptr;
    EcfErrorCode rc_ = 0;
};

// Returns the text between "name=" and the next space, or an empty string when the name is absent.
// From "type=2 func=081a0058 probe=0", the name "probe" gives "0".
std::string field(const std::string& line, const std::string& name)
{
    // The leading space keeps a short name from matching the tail of a longer one: "d1" must not
    // be found inside "fd1=00000011".
    const size_t at = line.find(" " + name + "=");
    // A field at the very start of the line has no space before it and is tested separately. The
    // value then starts after the name and "=", or after the space, the name and "=".
    const size_t start = line.compare(0, name.size() + 1, name + "=") == 0 ? name.size() + 1
                         : at == std::string::npos                         ? std::string::npos
                                                                           : at + name.size() + 2;
    if (start == std::string::npos) {
        return "";
    }
    // The last field has no space after it and runs to the end of the line.
    const size_t end = line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// "type:probe" of every record.
std::vector<std::string> typesAndProbes(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& l : lines) {
        out.push_back(field(l, "type") + ":" + field(l, "probe"));
    }
    return out;
}

// Bits are numbered from the lowest bit of the first byte: 3 sets value 8 in byte 0, and 88 sets
// value 1 in byte 11. The caller has to keep n within the array.
void setBit(uint8_t* bits, uint32_t n)
{
    bits[n / 8] = static_cast<uint8_t>(bits[n / 8] | (1u << (n % 8)));
}

// A record of every kind the filters look at, from thread 7 (and one from 8).
void writeMix()
{
    // The calls below run in the order of kAll, and the expected lists of the filter table rely on
    // that order.
    const uint32_t zero = 0, five = 5;
    _gtraceEntry(7, 0, kFunc, 1, 2);                                 // 1:?
    _gtraceExit(7, 0, kFunc, &zero, 0, 0);                           // 2 rc 0
    _gtraceExit(7, 0, kFunc, &five, 0, 0);                           // 2 rc 5
    _gtraceError(7, 0, kFunc, 2, GTRACE_TYPE_ERROR, 0, 0);           // 4:2
    _gtraceVar(8, 0, kFunc, 3, GTRACE_TYPE_DATA, 0);                 // 3:3 (thread 8)
    _gtraceErrorTrans(7, 0, kFunc, 4, 0, 0, 0, 0);                   // 13:4
    _gtraceMarker(7, 0, kFunc, 5, 11);                               // 11:5
}

// One row of the filter table: how the block is set up, what is changed once it is attached, and
// which records of writeMix() must survive.
struct FilterCase {
    const char* name;
    uint32_t filter;
    // Runs on the options before the block is initialised; null when the filter bit alone is
    // enough.
    std::function<void(GTOptions&)> configure;
    std::function<void()> processState;  // before writing
    std::vector<std::string> expected;   // type:probe of the records kept
};

// GoogleTest calls this to show a parameter, so a failure prints the case's name.
void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.name;
}

// A non-zero result refuses the record, so of the mix only the data record with probe 3 is lost.
uint64_t refuseProbe3(uint32_t, uint32_t, uint32_t probe)
{
    return probe == 3 ? 1 : 0;
}

// What writeMix() leaves when nothing is filtered. Entry and exit records show probe 0 because
// their writers take no probe.
const std::vector<std::string> kAll = {"1:0", "2:0", "2:0", "4:2", "3:3", "13:4", "11:5"};

class GtraceFilters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(GtraceFilters, KeepTheRecordsTheyAdmit)
{
    const FilterCase& c = GetParam();
    // The filter bits are set first, so a case's configure function sees them and could still
    // change them.
    TraceBlock trace(GTRACE_KIND_WRAP, 0x80000, [&](GTOptions& o) {
        o.filter = c.filter;
        if (c.configure) {
            c.configure(o);
        }
    });
    // Has to come after construction, because the TraceBlock constructor resets the fixed data and
    // attaches without callbacks.
    if (c.processState) {
        c.processState();
    }
    writeMix();
    // Compares order as well as content: a record that is missing, extra or out of place fails the
    // case.
    EXPECT_EQ(typesAndProbes(trace.lines()), c.expected);
}

// An empty list or a missing callback admits nothing: with the process, fixed-data or pre-trace
// bit set and nothing to match, no record is kept. The errors-only case drops the entry, the exit
// with code 0 and the data record, but keeps the exit with code 5, both errors and the marker.
INSTANTIATE_TEST_SUITE_P(
    Table, GtraceFilters,
    ::testing::Values(
        FilterCase{"noFilter", 0, nullptr, nullptr, kAll},
        FilterCase{"errorsOnly", GTRACE_FLT_ERRORS_ONLY, nullptr, nullptr,
                   {"2:0", "4:2", "13:4", "11:5"}},
        FilterCase{"processListEmpty", GTRACE_FLT_PROCESS, nullptr, nullptr, {}},
        FilterCase{"processListOneEntry", GTRACE_FLT_PROCESS,
                   [](GTOptions& o) {
                       o.numProcessEntries = 1;
                       // A first field of 1 matches on the process id alone, so the records of
                       // threads 7 and 8 both pass.
                       o.processEntries[0] = GTProcessEntry{1, 1234, 0, 0};
                   },
                   nullptr, kAll},
        FilterCase{"processListOtherProcess", GTRACE_FLT_PROCESS,
                   [](GTOptions& o) {
                       o.numProcessEntries = 2;
                       o.processEntries[0] = GTProcessEntry{0, 1234, 0, 0};  // not in use
                       o.processEntries[1] = GTProcessEntry{1, 99, 0, 0};
                   },
                   nullptr, {}},
        FilterCase{"processListThread", GTRACE_FLT_PROCESS,
                   [](GTOptions& o) {
                       o.numProcessEntries = 1;
                       // A first field of 3 makes the thread count as well. Only the data record
                       // comes from thread 8, so it alone is kept.
                       o.processEntries[0] = GTProcessEntry{3, 1234, 8, 0};
                   },
                   nullptr, {"3:3"}},
        FilterCase{"fixedData2Match", GTRACE_FLT_FIXED_DATA2,
                   [](GTOptions& o) {
                       o.numFixedData2 = 2;
                       o.fixedData2[0] = 5;
                       // The value in force is 9, the second of the two, so a match does not
                       // depend on being first in the list.
                       o.fixedData2[1] = 9;
                   },
                   [] { gtraceSetFixedData2(9); }, kAll},
        FilterCase{"fixedData2Other", GTRACE_FLT_FIXED_DATA2,
                   [](GTOptions& o) {
                       o.numFixedData2 = 1;
                       o.fixedData2[0] = 5;
                   },
                   [] { gtraceSetFixedData2(9); }, {}},
        FilterCase{"fixedData2Empty", GTRACE_FLT_FIXED_DATA2, nullptr,
                   [] { gtraceSetFixedData2(9); }, {}},
        FilterCase{"flatMask", GTRACE_FLT_FLATMASK | GTRACE_FLT_HIERMASK,
                   [](GTOptions& o) {
                       // Types 2 and 4 of product 1, component 3, function 88,
                       // category 2; the hierarchical mask (empty) is ignored.
                       setBit(o.flatMask.types, 2);
                       // Each part of the mask is a separate set, and a record has to be in all of
                       // them. Function, product, component and category match the whole mix, so
                       // the two types decide: both exits and the error of type 4 pass.
                       setBit(o.flatMask.types, 4);
                       setBit(o.flatMask.products, 1);
                       setBit(o.flatMask.components, 3);
                       setBit(o.flatMask.functions, 88);
                       o.flatMask.category = 1u << 2;
                   },
                   nullptr, {"2:0", "2:0", "4:2"}},
        FilterCase{"flatMaskOtherCategory", GTRACE_FLT_FLATMASK,
                   [](GTOptions& o) {
                       setBit(o.flatMask.types, 2);
                       setBit(o.flatMask.products, 1);
                       setBit(o.flatMask.components, 3);
                       setBit(o.flatMask.functions, 88);
                       // Everything but the category matches: the function has category 2 and only
                       // bit 3 is set here, so even the exits are refused.
                       o.flatMask.category = 1u << 3;
                   },
                   nullptr, {}},
        FilterCase{"hierarchicalMask", GTRACE_FLT_HIERMASK,
                   [](GTOptions& o) {
                       // With 0 as the fifth argument the fourth is a record type, with 1 it is a
                       // probe. The type-13 record with probe 4 is therefore refused, while the
                       // marker passes through its probe 5.
                       o.hierMask.gtmSetMask(1, 3, 88, 4, 0, 0);
                       o.hierMask.gtmSetMask(1, 3, 88, 5, 1, 0);  // scan point: probe 5
                   },
                   nullptr, {"4:2", "11:5"}},
        FilterCase{"preTraceWithoutCallback", GTRACE_FLT_PRETRACE, nullptr, nullptr, {}},
        FilterCase{"preTraceCallback", GTRACE_FLT_PRETRACE, nullptr,
                   [] {
                       // Attaches the same block once more with the same pid, only to install the
                       // callback.
                       gtraceAttach(gtraceGetAttachedBlock(), 1234, nullptr, nullptr,
                                    refuseProbe3);
                   },
                   {"1:0", "2:0", "2:0", "4:2", "13:4", "11:5"}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// The writers' record layouts.
TEST(GtraceWriters, LayOutTheirFields)
{
    TraceBlock trace;
    gtraceSetFixedData1(0x11);
    gtraceSetFixedData2(0x22);
    const uint32_t rc = 0x90000005;
    // The arguments differ from field to field, so a writer that swaps two of them gives a visibly
    // wrong line.
    _gtraceEntry(0x70, 0x71, kFunc, 0xA1, 0xA2);
    _gtraceExit(0x70, 0x71, kFunc, &rc, 0xB1, 0xB2);
    // The marker is read back as type 6 with flags 2, so the part above the low 16 bits does not
    // end up in the type.
    _gtraceMarker(0x70, 0x71, kFunc, 12, 0x10006);
    _gtraceError(0x70, 0x71, kFunc, 13, 4, 0xC1, 0xC2);
    _gtraceErrorRc(0x70, 0x71, kFunc, 14, 4, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5);
    _gtraceErrorTrans(0x70, 0x71, kFunc, 15, 0xE1, 0xE2, 0xE4, 0xE5);
    // The first of the three codes lands in rc and the next two in d1 and d2. The single item is
    // of kind 1, where the pointer argument carries the value itself.
    _gtraceCorrelatorVar(0x70, 0x71, kFunc, 16, 0xFA, 0xFB, 0xFC, 1, 1u, 4u,
                         reinterpret_cast<const void*>(uintptr_t{0x01020304}));
    _gtraceEvent(1, 2, 3);
    _gtraceEventVar(1, 2, 3);
    const std::string common = "flags=0 tid=00000070:00000071 pid=1234 fd1=00000011 fd2=00000022";
    const std::vector<std::string> lines = trace.lines();
    // Nine calls give seven records: the two event writers leave nothing in the ring.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "type=1 func=081a0058 probe=0 " + common +
                            " d1=000000a1 d2=000000a2 rc=00000000");
    EXPECT_EQ(lines[1], "type=2 func=081a0058 probe=0 " + common +
                            " d1=000000b1 d2=000000b2 rc=90000005");
    EXPECT_EQ(lines[2], "type=6 func=081a0058 probe=12 flags=2 tid=00000070:00000071 pid=1234 "
                        "fd1=00000011 fd2=00000022 d1=00000000 d2=00000000 rc=00000000");
    EXPECT_EQ(lines[3], "type=4 func=081a0058 probe=13 " + common +
                            " d1=000000c1 d2=000000c2 rc=00000000");
    EXPECT_EQ(lines[4], "type=4 func=081a0058 probe=14 " + common +
                            " d1=000000d1 d2=000000d2 rc=000000d3 d4=000000d4 d5=000000d5");
    EXPECT_EQ(lines[5], "type=13 func=081a0058 probe=15 " + common +
                            " d1=000000e1 d2=000000e2 rc=00000000 d4=000000e4 d5=000000e5");
    // The length of 12 is an 8-byte item header, holding kind and length, plus 4 bytes of value.
    const std::string correlator = "type=12 func=081a0058 probe=16 " + common +
                                   " d1=000000fb d2=000000fc rc=000000fa count=1 len=12 items=1:4:";
    EXPECT_EQ(lines[6].substr(0, correlator.size()), correlator);
    // The value 0x01020304 is stored with its lowest byte first.
    EXPECT_NE(lines[6].find(":04030201"), std::string::npos);
}

// Items are cut where the variable part would pass 65,535 bytes.
TEST(GtraceWriters, ItemsAreCutAt65535Bytes)
{
    TraceBlock trace;
    std::vector<unsigned char> a(40000, 'a'), b(30000, 'b'), c(10, 'c');
    _gtraceVar(1, 0, kFunc, 1, 3, 3, 0u, 40000u, static_cast<const void*>(a.data()), 0u, 30000u,
               static_cast<const void*>(b.data()), 0u, 10u, static_cast<const void*>(c.data()));
    const std::vector<ParsedRecord> records = trace.records();
    ASSERT_EQ(records.size(), 1u);
    const std::string line = records[0].line();
    // The third item does not fit at all and is left out of the count, even though it is only 10
    // bytes long.
    EXPECT_EQ(field(line, "count"), "2");
    EXPECT_EQ(field(line, "len"), "65535");
    const std::string items = field(line, "items");
    EXPECT_EQ(items.substr(0, 8), "0:40000:");
    // The first item uses 40,008 bytes with its header, leaving 25,527. The second header takes 8
    // of these, so 25,519 bytes of data remain, and the kind changes from 0 to 4 to mark the cut.
    EXPECT_NE(items.find(",4:25519:" ), std::string::npos) << items;
    EXPECT_EQ(records[0].bytes.size(), 1026u * 64 - 12);

    // The error-with-code variant: items end at 65,527 bytes, the length field
    // counts the two data words.
    TraceBlock second;
    std::vector<unsigned char> big(70000, 'x');
    _gtraceErrorRcVar(1, 0, kFunc, 2, 4, 0, 0, 0x33, 0x44, 0x55, 1, 0u, 70000u,
                      static_cast<const void*>(big.data()));
    const std::vector<ParsedRecord> rcRecords = second.records();
    ASSERT_EQ(rcRecords.size(), 1u);
    const unsigned char* r = rcRecords[0].bytes.data();
    uint16_t length;
    uint32_t count, kind, itemLength, d4;
    // Fields are copied out by byte offset. The two extra data words lie at 56 and 60, so the
    // first item's header starts at 64.
    memcpy(&length, r + 38, 2);
    memcpy(&count, r + 52, 4);
    memcpy(&d4, r + 56, 4);
    memcpy(&kind, r + 64, 4);
    memcpy(&itemLength, r + 68, 4);
    // The 65,527 bytes of items plus the 8 bytes of the two data words give 65,535, the largest
    // value a 16-bit length can hold.
    EXPECT_EQ(length, 65535);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(d4, 0x44u);
    EXPECT_EQ(kind, 4u);
    // One item header of 8 bytes comes out of the item space, leaving 65,519 of the 70,000 bytes.
    EXPECT_EQ(itemLength, 65527u - 8);
}

// A null pointer item keeps its header with length 0xFFFFFFFF and no data;
// value items keep up to a pointer's size.
TEST(GtraceWriters, NullPointerAndValueItems)
{
    TraceBlock trace;
    const uint64_t wide = 0x1122334455667788ull;
    // Three items: a null pointer with a stated length of 16, a value of kind 2 passed in the
    // pointer itself, and two bytes of text. With 4-byte pointers the cast keeps only 0x55667788.
    _gtraceVar(1, 0, kFunc, 1, 3, 3, 0u, 16u, static_cast<const void*>(nullptr), 2u, 8u,
               reinterpret_cast<const void*>(static_cast<uintptr_t>(wide)), 0u, 2u,
               static_cast<const void*>("hi"));
    const std::vector<std::string> lines = trace.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string items = field(lines[0], "items");
    const size_t word = sizeof(void*);
    // 4294967295 is 0xFFFFFFFF, written in place of the 16 the caller gave.
    EXPECT_EQ(items.substr(0, 15), "0:4294967295:81");
    EXPECT_NE(items.find("," + std::string("2:") + std::to_string(word) + ":"), std::string::npos);
    // The value's bytes appear lowest first. The comma ends the item, so nothing beyond the
    // pointer's size was copied.
    EXPECT_NE(items.find(word == 8 ? ":8877665544332211," : ":88776655,"), std::string::npos)
        << items;
    EXPECT_NE(items.find(",0:2:"), std::string::npos);
    // Three headers of 8 bytes, no data for the null pointer, one pointer-sized value and two
    // characters: 34 with 8-byte pointers, 30 with 4-byte ones.
    EXPECT_EQ(field(lines[0], "len"), std::to_string(24 + word + 2));
}

// The stop rule: the third exit returning 5 clears the enabled flag and calls
// the disable callback once; exits returning other codes do not count.
int g_disableCalls = 0;
void countDisable()
{
    ++g_disableCalls;
}

TEST(GtraceRules, StopRuleEndsTheTraceAtTheNthMatch)
{
    TraceBlock trace(GTRACE_KIND_WRAP, 0x80000, [](GTOptions& o) {
        // The two bits work together: the first turns on the count, the second limits it to exits
        // that return stopRc.
        o.filter = GTRACE_FLT_STOP_COUNT | GTRACE_FLT_STOP_RC;
        o.stopCount = 3;
        o.stopRc = 5;
    });
    // The counter is global, so it is reset in case the test runs more than once in a process.
    g_disableCalls = 0;
    gtraceAttach(trace.block(), 1234, nullptr, countDisable, nullptr);
    const uint32_t codes[] = {5, 1, 5, 0, 5, 5, 5};
    uint32_t written = 0;
    for (uint32_t rc : codes) {
        // The codes are 5, 1, 5, 0, 5, so the third match is the fifth call. That record is still
        // written, and this test skips the two calls after it.
        if (gtraceIsEnabled()) {  // as the services test before each call
            _gtraceExit(1, 0, kFunc, &rc, 0, 0);
            ++written;
        }
    }
    EXPECT_EQ(written, 5u);
    EXPECT_FALSE(gtraceIsEnabled());
    EXPECT_EQ(g_disableCalls, 1);
    EXPECT_EQ(trace.lines().size(), 5u);
}

TEST(GtraceRules, StopRuleCountsType5Errors)
{
    // No return code is set for the rule here, so errors of type 5 are what counts. The first
    // error has type 4 and does not; the next two reach the limit of 2, through different writers.
    TraceBlock trace(GTRACE_KIND_WRAP, 0x80000, [](GTOptions& o) {
        o.filter = GTRACE_FLT_STOP_COUNT;
        o.stopCount = 2;
    });
    _gtraceError(1, 0, kFunc, 1, 4, 0, 0);
    _gtraceErrorVar(1, 0, kFunc, 1, 5, 0, 0, 0);
    EXPECT_TRUE(gtraceIsEnabled());
    _gtraceError(1, 0, kFunc, 1, 5, 0, 0);
    EXPECT_FALSE(gtraceIsEnabled());
}

// The application callback's arguments.
struct AppCall {
    // One recorded call. The flags keep a null pointer apart from a code of 0 or an empty item
    // list, which the copied numbers alone could not show.
    uint32_t type, funcId, probe, rc, count, firstKind, firstLength;
    bool hasRc, hasItems;
};
std::vector<AppCall> g_appCalls;
void appCallback(uint32_t type, uint32_t funcId, uint32_t probe, uint32_t* rc, uint32_t count,
                 va_list* items)
{
    AppCall call{type, funcId, probe, rc != nullptr ? *rc : 0, count, 0, 0, rc != nullptr,
                 items != nullptr};
    // Arguments may be read only when an item exists. An item is passed as kind, length and
    // pointer, so the two reads have to stay in this order.
    if (items != nullptr && count > 0) {
        call.firstKind = va_arg(*items, uint32_t);
        call.firstLength = va_arg(*items, uint32_t);
    }
    g_appCalls.push_back(call);
}

TEST(GtraceRules, ApplicationCallbackGetsItsArguments)
{
    TraceBlock trace(GTRACE_KIND_WRAP, 0x80000,
                     [](GTOptions& o) { o.filter = GTRACE_FLT_APP_CALLBACK; });
    // The filter bit alone has no function to call, so the block is attached again with the
    // callback.
    gtraceAttach(trace.block(), 1234, appCallback, nullptr, nullptr);
    g_appCalls.clear();
    const uint32_t rc = 9;
    _gtraceEntry(1, 0, kFunc, 0, 0);
    _gtraceExit(1, 0, kFunc, &rc, 0, 0);
    _gtraceVar(1, 0, kFunc, 40, 3, 1, 0u, 3u, static_cast<const void*>("abc"));
    _gtraceMarker(1, 0, kFunc, 41, 7);
    ASSERT_EQ(g_appCalls.size(), 4u);
    EXPECT_EQ(g_appCalls[0].type, 1u);
    EXPECT_EQ(g_appCalls[0].probe, 0u);
    // An entry record has neither a return code nor items, and the callback is given null for
    // both.
    EXPECT_FALSE(g_appCalls[0].hasRc);
    EXPECT_FALSE(g_appCalls[0].hasItems);
    EXPECT_EQ(g_appCalls[1].type, 2u);
    EXPECT_TRUE(g_appCalls[1].hasRc);
    EXPECT_EQ(g_appCalls[1].rc, 9u);
    EXPECT_EQ(g_appCalls[2].type, 3u);
    EXPECT_EQ(g_appCalls[2].funcId, kFunc);
    EXPECT_EQ(g_appCalls[2].probe, 40u);
    EXPECT_EQ(g_appCalls[2].count, 1u);
    // The length follows the kind in the argument list, so a 3 here also shows that the list was
    // handed over at its first item.
    EXPECT_EQ(g_appCalls[2].firstLength, 3u);
    EXPECT_EQ(g_appCalls[3].probe, 41u);
    EXPECT_EQ(g_appCalls[3].type, 7u);
}

// Errors only: an exit with code 0 is dropped, with another code written.
TEST(GtraceRules, ErrorsOnlyKeepsFailingExits)
{
    TraceBlock trace(GTRACE_KIND_WRAP, 0x80000,
                     [](GTOptions& o) { o.filter = GTRACE_FLT_ERRORS_ONLY; });
    const uint32_t zero = 0, bad = 0x9000000c;
    _gtraceExit(1, 0, kFunc, &zero, 0, 0);
    // Goes through the exit writer with items, passing none, so both forms of the exit writer are
    // covered.
    _gtraceExitVar(1, 0, kFunc, &bad, 0, 0, 0);
    const std::vector<std::string> lines = trace.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(field(lines[0], "rc"), "9000000c");
}

// The random sleep replaces records only on the slow path.
TEST(GtraceRules, RandomSleepOnlyOnTheSlowPath)
{
    {
        // No filter bit is requested, so the record is written although the random-sleep kind is
        // set. The inner scope detaches this block before the next one is attached.
        TraceBlock fast(GTRACE_KIND_WRAP | GTRACE_KIND_RANDSLEEP, 0x80000,
                        [](GTOptions& o) { o.stopRc = 1000000; });
        _gtraceEntry(1, 0, kFunc, 0, 0);
        EXPECT_EQ(fast.lines().size(), 1u);
    }
    TraceBlock slow(GTRACE_KIND_WRAP | GTRACE_KIND_RANDSLEEP, 0x80000, [](GTOptions& o) {
        o.stopRc = 1000000;  // the interval: no sleep before the millionth call
        // Any time stamp is beside the point here; the bit is set to send the calls down the slow
        // path, where neither of them leaves a record.
        o.filter = GTRACE_FLT_TIMESTAMP;
    });
    _gtraceEntry(1, 0, kFunc, 0, 0);
    _gtraceVar(1, 0, kFunc, 1, 3, 0);
    EXPECT_TRUE(slow.lines().empty());
}

// Time stamps only with filter 0x2.
TEST(GtraceRules, TimeStampsWithFilter2)
{
    TraceBlock trace(GTRACE_KIND_WRAP, 0x80000,
                     [](GTOptions& o) { o.filter = GTRACE_FLT_TIMESTAMP; });
    // Taken before the write, so the record's seconds can be equal or later but not earlier.
    const time_t before = time(nullptr);
    _gtraceEntry(1, 0, kFunc, 0, 0);
    const std::vector<ParsedRecord> records = trace.records();
    ASSERT_EQ(records.size(), 1u);
    uint32_t seconds;
    // The seconds are a 32-bit number at byte 4 of the record.
    memcpy(&seconds, records[0].bytes.data() + 4, 4);
    EXPECT_GE(seconds, static_cast<uint32_t>(before));
}

// Nothing attached: every writer and control call is inert or refused.
TEST(GtraceControl, DetachedAndUninitialised)
{
    gtraceDetach();
    EXPECT_FALSE(gtraceIsAttached());
    EXPECT_FALSE(gtraceIsEnabled());
    // There is no result to check: the two calls pass by returning with no block attached.
    _gtraceEntry(1, 0, kFunc, 0, 0);
    _gtraceRandSleep();
    EXPECT_EQ(gtraceEnable(), ECF_GTRACE_NOT_ATTACHED);
    EXPECT_EQ(gtraceDisable(), ECF_GTRACE_NOT_ATTACHED);
    // The missing block is reported before the null argument is looked at.
    EXPECT_EQ(gtraceGetOptions(nullptr), ECF_GTRACE_NOT_ATTACHED);
    EXPECT_EQ(gtraceClear(), ECF_GTRACE_NOT_ATTACHED);
    // An all-zero header can be attached, but it does not count as initialised, so control calls
    // now answer with a different code.
    std::vector<unsigned char> zero(GTRACE_HEADER_SIZE + 64, 0);
    gtraceAttach(reinterpret_cast<GTCB*>(zero.data()), 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(gtraceEnable(), ECF_GTRACE_NOT_INITIALIZED);
    EXPECT_EQ(gtraceSetOptions(nullptr), ECF_GTRACE_NOT_INITIALIZED);
    // Ends the use of the local buffer before it goes out of scope.
    gtraceDetach();
    EXPECT_EQ(gtraceAttach(nullptr, 1, nullptr, nullptr, nullptr), ECF_INVALID_PARAMETER);
}

struct InitCase {
    const char* name;
    uint32_t size;
    uint32_t kind;
    EcfErrorCode expected;
};
void PrintTo(const InitCase& c, std::ostream* os)
{
    *os << c.name;
}
class GtraceInitialize : public ::testing::TestWithParam<InitCase> {};
// Calls gtraceInitialize directly and attaches nothing, so only its return code is under test.
TEST_P(GtraceInitialize, AnswersItsCode)
{
    const InitCase& c = GetParam();
    std::unique_ptr<GTOptions> o = std::make_unique<GTOptions>();
    memset(o.get(), 0, sizeof(GTOptions));
    o->size = c.size;
    o->kind = c.kind;
    // Sized for the 0x80000 cases whatever size the case names; the larger sizes in the table are
    // ones that must be refused.
    std::vector<unsigned char> memory(gtraceTestAllocSize(0x80000) + 64, 0);
    EXPECT_EQ(gtraceInitialize(reinterpret_cast<GTCB*>(memory.data()), o.get()), c.expected);
}
// The range is tested before the shape: 0x7FFFF and 0x40000001 are not powers of two either, yet
// they give the size code. 0x80040 is in range and gets the code for a size that is not a power of
// two. Random sleep alone is enough of a kind, while 0 is not.
INSTANTIATE_TEST_SUITE_P(
    Codes, GtraceInitialize,
    ::testing::Values(InitCase{"wrap", 0x80000, 1, 0}, InitCase{"tooSmall", 0x7FFFF, 1, 0x90000071},
                      InitCase{"tooLarge", 0x40000001, 1, 0x90000071},
                      InitCase{"noMode", 0x80000, 0, 0x9000000c},
                      InitCase{"notPowerOfTwo", 0x80040, 1, 0x90000089},
                      InitCase{"randomSleepOnly", 0x80000, 0x10, 0}),
    [](const ::testing::TestParamInfo<InitCase>& info) { return std::string(info.param.name); });

TEST(GtraceControl, InitialisedStateAndOptions)
{
    TraceBlock trace(GTRACE_KIND_WRAP | GTRACE_KIND_RANDSLEEP);
    // A ring block starts its counter at 1, unlike a performance-count block, which starts at 0.
    EXPECT_EQ(trace.block()->counter, 1u);
    EXPECT_EQ(trace.block()->initialized, 1u);
    EXPECT_EQ(gtraceGetAllocSize(0x80000), 655720u + 184552u);
    // A size that is not valid gives 0, not a rounded-up allocation.
    EXPECT_EQ(gtraceGetAllocSize(0x80001), 0u);
    std::unique_ptr<GTOptions> o = std::make_unique<GTOptions>();
    ASSERT_EQ(gtraceGetOptions(o.get()), 0u);
    o->filter = GTRACE_FLT_TIMESTAMP;
    o->size = 1;       // size, kind and dump limit stay
    o->kind = 0x80;
    ASSERT_EQ(gtraceSetOptions(o.get()), 0u);
    GTOptions* live = nullptr;
    // Returns a pointer to the options in use, so the checks below see what gtraceSetOptions
    // really stored and not the caller's copy.
    ASSERT_EQ(gtraceGetOptionsPtr(&live), 0u);
    EXPECT_EQ(live->size, 0x80000u);
    EXPECT_EQ(live->kind, GTRACE_KIND_WRAP | GTRACE_KIND_RANDSLEEP);
    // The caller asked for time stamps only. The random-sleep bit is added because the block's
    // kind includes it.
    EXPECT_EQ(live->filter, GTRACE_FLT_TIMESTAMP | GTRACE_FLT_RANDSLEEP);
    EXPECT_EQ(gtraceDisable(), 0u);
    EXPECT_FALSE(gtraceIsEnabled());
}

}  // namespace
