// gtraceProcessTest.cpp - the generic trace across processes: a test host
// that owns a block in a shared file mapping, writer programs that attach to
// it, instant and continuous dumps, and the records the library's parser
// reads back from them (64-bit and 32-bit builds).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "GtraceTestSupport.h"
#include "ZurTest.h"

using namespace zurtest;

namespace {

std::string host()
{
    return buildPath("gtrace/test/gtraceHost");
}
std::string host32()
{
    return buildPath("gtrace/test/gtraceHost32");
}
std::string writer()
{
    return buildPath("gtrace/test/gtraceWriter");
}
std::string writer32()
{
    return buildPath("gtrace/test/gtraceWriter32");
}

ProcessResult run(const std::vector<std::string>& args)
{
    ProcessResult r = runProcess(args);
    EXPECT_EQ(r.exitCode, 0) << args[0] << " " << (args.size() > 1 ? args[1] : "") << ": "
                             << r.err;
    return r;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        out.push_back(line);
    }
    return out;
}

// The record lines of a parse (without the closing "end" line), and that line.
struct Listing {
    std::vector<std::string> records;
    std::string end;
};

Listing parse(const std::string& dump, bool reverse = false, bool use32 = false)
{
    std::vector<std::string> args{use32 ? host32() : host(), "parse", dump};
    if (reverse) {
        args.push_back("reverse");
    }
    Listing listing;
    listing.records = lines(run(args).out);
    if (!listing.records.empty()) {
        listing.end = listing.records.back();
        listing.records.pop_back();
    }
    return listing;
}

std::string field(const std::string& line, const std::string& name)
{
    size_t at = line.compare(0, name.size() + 1, name + "=") == 0 ? 0 : std::string::npos;
    if (at == std::string::npos) {
        at = line.find(" " + name + "=");
        if (at == std::string::npos) {
            return "";
        }
        ++at;
    }
    const size_t start = at + name.size() + 1;
    const size_t end = line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

uint32_t hexField(const std::string& line, const std::string& name)
{
    return static_cast<uint32_t>(strtoul(field(line, name).c_str(), nullptr, 16));
}

uint32_t littleWord(const std::string& hex, size_t index)
{
    uint32_t value = 0;
    for (int b = 3; b >= 0; --b) {
        value = (value << 8) | static_cast<uint32_t>(strtoul(hex.substr(index * 8 + b * 2, 2).c_str(), nullptr, 16));
    }
    return value;
}

// A writer record decoded from its line and checked: {writer, thread, number}.
using RecordKey = std::tuple<uint32_t, uint32_t, uint32_t>;

::testing::AssertionResult decodeWriterRecord(const std::string& line, RecordKey* key)
{
    if (field(line, "type") == "2" && field(line, "func") == "08200001") {
        const uint32_t d1 = hexField(line, "d1");
        const uint32_t number = hexField(line, "d2");
        const uint32_t raw[3] = {d1 >> 16, d1 & 0xFFFF, number};
        if (hexField(line, "rc") != gtraceFnv(raw, sizeof(raw))) {
            return ::testing::AssertionFailure() << "bad checksum: " << line;
        }
        *key = RecordKey{raw[0], raw[1], raw[2]};
        return ::testing::AssertionSuccess();
    }
    if (field(line, "type") != "3" || field(line, "func") != "08200002") {
        return ::testing::AssertionFailure() << "not a writer record: " << line;
    }
    // items=0:16:FNV:HEAD,0:L:FNV:HEAD
    const std::string items = field(line, "items");
    const size_t comma = items.find(',');
    if (comma == std::string::npos) {
        return ::testing::AssertionFailure() << "items missing: " << line;
    }
    std::vector<std::string> first, second;
    std::stringstream a(items.substr(0, comma)), b(items.substr(comma + 1));
    for (std::string part; std::getline(a, part, ':');) {
        first.push_back(part);
    }
    for (std::string part; std::getline(b, part, ':');) {
        second.push_back(part);
    }
    if (first.size() != 4 || second.size() < 3 || first[1] != "16" || first[3].size() != 32) {
        return ::testing::AssertionFailure() << "bad header item: " << line;
    }
    const uint32_t w = littleWord(first[3], 0), t = littleWord(first[3], 1),
                   n = littleWord(first[3], 2), checksum = littleWord(first[3], 3);
    if (strtoul(second[1].c_str(), nullptr, 10) != gtraceWriterPayloadLength(n)) {
        return ::testing::AssertionFailure() << "bad payload length: " << line;
    }
    if (static_cast<uint32_t>(strtoul(second[2].c_str(), nullptr, 16)) != checksum) {
        return ::testing::AssertionFailure() << "bad payload checksum: " << line;
    }
    *key = RecordKey{w, t, n};
    return ::testing::AssertionSuccess();
}

// Every writer record of a listing, checked; fails on anything else.
std::vector<RecordKey> writerRecords(const std::vector<std::string>& records)
{
    std::vector<RecordKey> keys;
    for (const std::string& line : records) {
        RecordKey key;
        EXPECT_TRUE(decodeWriterRecord(line, &key));
        keys.push_back(key);
    }
    return keys;
}

// Continuous-dump check: every record of every writer once, each writer's in order.
void expectEveryRecordOnceInOrder(const std::vector<RecordKey>& keys, uint32_t writers,
                                  uint32_t threads, uint32_t count)
{
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> next;
    for (const RecordKey& k : keys) {
        uint32_t& expected = next[{std::get<0>(k), std::get<1>(k)}];
        EXPECT_EQ(std::get<2>(k), expected) << "writer " << std::get<0>(k) << " thread "
                                            << std::get<1>(k);
        expected = std::get<2>(k) + 1;
    }
    EXPECT_EQ(keys.size(), static_cast<size_t>(writers) * threads * count);
    for (uint32_t w = 1; w <= writers; ++w) {
        for (uint32_t t = 0; t < threads; ++t) {
            EXPECT_EQ((next[{w, t}]), count) << "writer " << w << " thread " << t;
        }
    }
}

std::vector<std::string> reversed(std::vector<std::string> v)
{
    return std::vector<std::string>(v.rbegin(), v.rend());
}

// Runs writer programs 1 to writers at the same time, each with threads
// threads of count records, and waits for all.
void runWriters(const std::string& block, uint32_t writers, uint32_t threads, uint32_t count)
{
    std::vector<std::unique_ptr<PipedProcess>> running;
    for (uint32_t w = 1; w <= writers; ++w) {
        running.push_back(std::make_unique<PipedProcess>(std::vector<std::string>{
            writer(), block, "records", std::to_string(w), std::to_string(threads),
            std::to_string(count)}));
    }
    for (auto& p : running) {
        EXPECT_EQ(p->readToEnd(300), "done\n");
        EXPECT_EQ(p->wait(300).exitCode, 0);
    }
}

// A continuous dumper on block writing into out (and copy).
class Dumper {
public:
    Dumper(const std::string& block, const std::string& out, const std::string& copy = "")
    {
        std::vector<std::string> args{host(), "drain", block, out};
        if (!copy.empty()) {
            args.push_back(copy);
        }
        process_ = std::make_unique<PipedProcess>(args);
        EXPECT_EQ(process_->read(6, 60), "ready\n");
    }
    // Stops it after the writers ended; returns the slots it wrote.
    uint64_t stop()
    {
        process_->writeOnce("stop\n");
        const std::string out = process_->readToEnd(120);
        EXPECT_EQ(process_->wait(120).exitCode, 0);
        return strtoull(field(out, "slots").c_str(), nullptr, 10);
    }

private:
    std::unique_ptr<PipedProcess> process_;
};

std::string bytesAt(const std::string& content, size_t offset, size_t length)
{
    return content.substr(offset, length);
}

}  // namespace

TEST(GtraceDumpBytes, InstantDumpOfAFreshWrapRing)
{
    TempDir dir;
    run({host(), "create", dir.file("block"), "size=0x80000", "kind=1"});
    run({host(), "dump", dir.file("block"), dir.file("dump")});
    const std::string dump = readFile(dir.file("dump"));
    ASSERT_EQ(dump.size(), 708888u);
    EXPECT_EQ(bytesAt(dump, 0, 8), std::string("GTDUMP1\0", 8));
    EXPECT_EQ(bytesAt(dump, 184552, 8), std::string("@HEAD\n \0", 8));
    EXPECT_EQ(bytesAt(dump, 708856, 8), std::string("@TAIL\n \0", 8));
    const Listing listing = parse(dir.file("dump"));
    EXPECT_TRUE(listing.records.empty());
    EXPECT_EQ(listing.end, "end records=0 wrapped=0 truncated=0");
}

// The services' own trace points write into an attached, enabled block; the
// 32-bit build reads the 64-bit build's dump to the same records.
TEST(GtraceServices, OpenOfAMissingFileIsTracedAndBothBuildsReadIt)
{
    TempDir dir;
    run({host(), "create", dir.file("block"), "kind=1"});
    // Attached but not enabled: the trace points stay inert.
    run({writer(), dir.file("block"), "openmissing", dir.file("missing")});
    run({host(), "dump", dir.file("block"), dir.file("before")});
    EXPECT_TRUE(parse(dir.file("before")).records.empty());

    run({host(), "enable", dir.file("block")});
    EXPECT_EQ(run({writer(), dir.file("block"), "openmissing", dir.file("missing")}).out,
              "rc=0x9000001a\ndone\n");
    run({host(), "dump", dir.file("block"), dir.file("dump")});
    const Listing listing = parse(dir.file("dump"));
    ASSERT_GE(listing.records.size(), 3u);
    const std::string& entry = listing.records.front();
    EXPECT_EQ(field(entry, "type"), "1");
    EXPECT_EQ(field(entry, "func"), "081a0002");
    EXPECT_EQ(field(entry, "d2"), "000f4240");
    bool sawError = false;
    for (const std::string& line : listing.records) {
        if (field(line, "type") == "4" && field(line, "func") == "081a0002") {
            EXPECT_EQ(field(line, "probe"), "80");
            EXPECT_EQ(field(line, "count"), "1");
            const std::string items = field(line, "items");
            EXPECT_EQ(items.substr(0, 4), "0:4:");
            EXPECT_EQ(items.substr(items.size() - 9), ":1a000090");
            sawError = true;
        }
    }
    EXPECT_TRUE(sawError);
    const std::string& exit = listing.records.back();
    EXPECT_EQ(field(exit, "type"), "2");
    EXPECT_EQ(field(exit, "func"), "081a0002");
    EXPECT_EQ(field(exit, "rc"), "9000001a");

    if (!fileExists(host32())) {
        GTEST_SKIP() << "no 32-bit build on this machine";
    }
    const Listing listing32 = parse(dir.file("dump"), false, true);
    EXPECT_EQ(listing32.records, listing.records);
    EXPECT_EQ(parse(dir.file("dump"), true, true).records, reversed(listing.records));
}

// Several processes of several threads into a chunk ring that the dumper
// drains: the continuous dump gives every record once, each writer's in
// order, every checksum right; read in reverse it gives the same, newest first.
TEST(GtraceConcurrentWriters, ChunkRingDrainedToAContinuousDump)
{
    TempDir dir;
    run({host(), "create", dir.file("block"), "kind=4"});
    run({host(), "enable", dir.file("block")});
    Dumper dumper(dir.file("block"), dir.file("dump"));
    runWriters(dir.file("block"), 3, 3, 40);
    dumper.stop();
    const Listing forward = parse(dir.file("dump"));
    expectEveryRecordOnceInOrder(writerRecords(forward.records), 3, 3, 40);
    EXPECT_EQ(parse(dir.file("dump"), true).records, reversed(forward.records));
}

// The same into a wrap ring while an instant dump is taken: the dump holds
// only whole records, each once.
TEST(GtraceConcurrentWriters, InstantDumpOfABusyWrapRingHoldsOnlyWholeRecords)
{
    TempDir dir;
    run({host(), "create", dir.file("block"), "kind=1"});
    run({host(), "enable", dir.file("block")});
    std::vector<std::unique_ptr<PipedProcess>> running;
    for (uint32_t w = 1; w <= 3; ++w) {
        running.push_back(std::make_unique<PipedProcess>(std::vector<std::string>{
            writer(), dir.file("block"), "records", std::to_string(w), "3", "300"}));
    }
    run({host(), "dump", dir.file("block"), dir.file("busy")});
    for (auto& p : running) {
        EXPECT_EQ(p->readToEnd(300), "done\n");
    }
    run({host(), "dump", dir.file("block"), dir.file("after")});
    for (const std::string name : {"busy", "after"}) {
        const Listing listing = parse(dir.file(name));
        const std::vector<RecordKey> keys = writerRecords(listing.records);
        EXPECT_EQ(std::set<RecordKey>(keys.begin(), keys.end()).size(), keys.size()) << name;
        if (std::string(name) == "after") {
            EXPECT_EQ(field(listing.end, "wrapped"), "1");
        }
        EXPECT_EQ(parse(dir.file(name), true).records, reversed(listing.records)) << name;
    }
}

// Writers of both builds (the 32-bit ones through the emulator where the
// machine needs it, and so much slower, often overtaken) write into one
// wrap ring while both builds take instant dumps, ten at a time, as fast as
// they can: every dump holds only whole records, each once, every record
// its writer's (its checksums), and reads the same both ways.
TEST(GtraceConcurrentWriters, InstantDumpsWhileBothBuildsWriteHoldOnlyTheirWritersRecords)
{
    if (!fileExists(writer32()) || !fileExists(host32())) {
        GTEST_SKIP() << "no 32-bit build on this machine";
    }
    TempDir dir;
    run({host(), "create", dir.file("block"), "kind=1"});
    run({host(), "enable", dir.file("block")});
    std::vector<std::unique_ptr<PipedProcess>> running;
    for (uint32_t w = 1; w <= 3; ++w) {
        running.push_back(std::make_unique<PipedProcess>(std::vector<std::string>{
            w == 1 ? writer() : writer32(), dir.file("block"), "records", std::to_string(w), "3",
            "300"}));
    }
    auto writing = [&] {
        for (auto& p : running) {
            if (p->running()) {
                return true;
            }
        }
        return false;
    };
    std::vector<std::string> dumps;
    for (int batch = 0; batch < 40 && (batch < 2 || writing()); ++batch) {
        const std::string prefix = dir.file("d" + std::to_string(batch) + "_");
        run({batch % 2 == 0 ? host() : host32(), "dumps", dir.file("block"), prefix, "10"});
        for (int k = 0; k < 10; ++k) {
            dumps.push_back(prefix + std::to_string(k));
        }
    }
    for (auto& p : running) {
        EXPECT_EQ(p->readToEnd(300), "done\n");
        EXPECT_EQ(p->wait(300).exitCode, 0);
    }
    size_t records = 0;
    for (const std::string& name : dumps) {
        SCOPED_TRACE(name);
        const Listing listing = parse(name);
        const std::vector<RecordKey> keys = writerRecords(listing.records);
        EXPECT_EQ(std::set<RecordKey>(keys.begin(), keys.end()).size(), keys.size());
        EXPECT_EQ(parse(name, true).records, reversed(listing.records));
        records += keys.size();
    }
    EXPECT_GT(records, 0u);
}

// A chunk ring whose counter starts just below 2^32 writes through the wrap
// of the counter while the dumper drains it.
TEST(GtraceConcurrentWriters, ChunkRingWritesThroughTheCounterWrap)
{
    TempDir dir;
    run({host(), "create", dir.file("block"), "kind=4", "counter=4294963200"});
    run({host(), "enable", dir.file("block")});
    Dumper dumper(dir.file("block"), dir.file("dump"));
    runWriters(dir.file("block"), 2, 2, 40);
    dumper.stop();
    const Listing forward = parse(dir.file("dump"));
    expectEveryRecordOnceInOrder(writerRecords(forward.records), 2, 2, 40);
}

// A circular continuous dump of 5,000 slots that has come round twice reads
// forward and in reverse to exactly the records that lie whole in its last
// 5,000 slots of the stream.
TEST(GtraceCircularDump, WrappedTwiceReadsToExactlyItsRecords)
{
    TempDir dir;
    run({host(), "create", dir.file("block"), "kind=4", "limit=320000"});
    run({host(), "enable", dir.file("block")});
    Dumper dumper(dir.file("block"), dir.file("circular"), dir.file("stream"));
    runWriters(dir.file("block"), 1, 1, 45);
    const uint64_t written = dumper.stop();
    ASSERT_GT(written, 2u * 5000u);

    // The expected records: those of the whole stream that start in its last
    // 5,000 slots.
    const ParsedDump stream = gtraceTestParseDump(dir.file("stream"), true);
    ASSERT_EQ(stream.rc, 0u);
    const uint64_t firstSlot = GTRACE_HEADER_SIZE + sizeof(RarezDumpHeader);
    std::vector<std::string> expected;
    for (const ParsedRecord& r : stream.records) {
        const uint64_t slot = (r.offset - 8 - firstSlot) / RAREZ_SLOT_SIZE;
        if (slot >= written - 5000) {
            expected.push_back(r.line());
        }
    }
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(readFile(dir.file("circular")).size(), firstSlot + 320000);
    const Listing forward = parse(dir.file("circular"));
    EXPECT_EQ(forward.records, expected);
    EXPECT_EQ(field(forward.end, "wrapped"), "1");
    EXPECT_EQ(parse(dir.file("circular"), true).records, reversed(expected));
    if (fileExists(host32())) {
        EXPECT_EQ(parse(dir.file("circular"), false, true).records, expected);
    }
}

// A stop-when-full ring keeps the records up to the full buffer; its instant
// dump says it was truncated.
TEST(GtraceStopWhenFull, InstantDumpHoldsTheFirstRecords)
{
    TempDir dir;
    run({host(), "create", dir.file("block"), "kind=2"});
    run({host(), "enable", dir.file("block")});
    runWriters(dir.file("block"), 1, 1, 60);
    run({host(), "dump", dir.file("block"), dir.file("dump")});
    const Listing forward = parse(dir.file("dump"));
    const std::vector<RecordKey> keys = writerRecords(forward.records);
    ASSERT_FALSE(keys.empty());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(std::get<2>(keys[i]), i);
    }
    EXPECT_LT(keys.size(), 60u);
    EXPECT_EQ(field(forward.end, "truncated"), "1");
    EXPECT_EQ(parse(dir.file("dump"), true).records, reversed(forward.records));
}

// Both bits of 0x88 make a ring: it dumps and reads as one.
TEST(GtraceKinds, BothStatisticsBitsMakeARing)
{
    TempDir dir;
    run({host(), "create", dir.file("block"), "kind=0x89"});
    run({host(), "enable", dir.file("block")});
    run({writer(), dir.file("block"), "openmissing", dir.file("missing")});
    run({host(), "dump", dir.file("block"), dir.file("dump")});
    EXPECT_EQ(run({host(), "validate", dir.file("dump"), "1"}).out, "rc=0x00000000 position=0\n");
    const Listing listing = parse(dir.file("dump"));
    ASSERT_FALSE(listing.records.empty());
    EXPECT_EQ(field(listing.records.back(), "rc"), "9000001a");
}

// Validation codes; the file position is the one before the call.
struct ValidationCase {
    const char* name;
    size_t keep;                      // bytes of the dump to keep (0: all)
    std::vector<std::pair<size_t, std::string>> patches;
    const char* kindArg;
    const char* expected;
};

void PrintTo(const ValidationCase& c, std::ostream* os)
{
    *os << c.name;
}

class GtraceValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(GtraceValidation, AnswersItsCode)
{
    const ValidationCase& c = GetParam();
    TempDir dir;
    run({host(), "create", dir.file("block"), std::string("kind=") + (c.keep == 184568 || c.keep == 184600 ? "4" : "1")});
    if (c.keep == 184568 || c.keep == 184600) {
        // A continuous dump: header and nothing, or 32 bytes after it.
        Dumper dumper(dir.file("block"), dir.file("dump"));
        dumper.stop();
    } else {
        run({host(), "dump", dir.file("block"), dir.file("dump")});
    }
    std::string content = readFile(dir.file("dump"));
    if (c.keep != 0) {
        content.resize(c.keep, '\0');
    }
    for (const auto& patch : c.patches) {
        content.replace(patch.first, patch.second.size(), patch.second);
    }
    writeFile(dir.file("dump"), content);
    std::vector<std::string> args{host(), "validate", dir.file("dump")};
    if (c.kindArg != nullptr) {
        args.push_back(c.kindArg);
    }
    EXPECT_EQ(run(args).out, c.expected);
}

std::string u32(uint32_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, GtraceValidation,
    ::testing::Values(
        ValidationCase{"valid", 0, {}, nullptr, "rc=0x00000000 position=0\n"},
        ValidationCase{"headerShort", 1000, {}, nullptr, "rc=0x90000070 position=1000\n"},
        ValidationCase{"wrongEyeCatcher", 0, {{0, "GTDUMP2"}}, nullptr, "rc=0x90000072 position=0\n"},
        ValidationCase{"expectedPerfCount", 0, {}, "2", "rc=0x9000000c position=0\n"},
        ValidationCase{"ringHeaderShort", 184560, {}, nullptr, "rc=0x90000086 position=0\n"},
        ValidationCase{"ringEyeCatcher", 0, {{184552, "@HEAX"}}, nullptr, "rc=0x9000008b position=0\n"},
        ValidationCase{"kind3", 0, {{184552 + 12, std::string("\3\0", 2)}}, nullptr,
                       "rc=0x9000008f position=0\n"},
        ValidationCase{"bufferSize", 0, {{184552 + 8, u32(0x40000)}}, nullptr,
                       "rc=0x9000008a position=0\n"},
        ValidationCase{"instantShort", 708880, {}, nullptr, "rc=0x90000088 position=0\n"},
        ValidationCase{"tailEyeCatcher", 0, {{708856, "@TAIX"}}, nullptr, "rc=0x9000008e position=0\n"},
        ValidationCase{"tailIndexS", 0, {{708856 + 12, u32(8192)}}, nullptr,
                       "rc=0x9000008d position=0\n"},
        ValidationCase{"slotsCutShort", 600000, {}, nullptr, "rc=0x90000022 position=0\n"},
        ValidationCase{"continuousEmpty", 184568, {}, nullptr, "rc=0x00000000 position=0\n"},
        ValidationCase{"continuous32Bytes", 184600, {}, nullptr, "rc=0x90000087 position=0\n"}),
    [](const ::testing::TestParamInfo<ValidationCase>& info) { return std::string(info.param.name); });

// An empty continuous dump parses to nothing.
TEST(GtraceContinuousDump, EmptyParsesToNothing)
{
    TempDir dir;
    run({host(), "create", dir.file("block"), "kind=4"});
    Dumper dumper(dir.file("block"), dir.file("dump"));
    dumper.stop();
    EXPECT_EQ(readFile(dir.file("dump")).size(), 184568u);
    EXPECT_EQ(parse(dir.file("dump")).end, "end records=0 wrapped=0 truncated=0");
}
