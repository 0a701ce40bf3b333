// gtraceStatsTest.cpp - the performance-count and code-path kinds: counting,
// timing with the per-thread call stack, the hash tables at their limits,
// exit histograms and the performance-count dump read back.
//
// The code-path kind pauses 5 seconds in its initialisation and clear, as
// shipped; the tests that need it pay those pauses.
#include <gtest/gtest.h>

#include <math.h>

#include <map>
#include <memory>
#include <vector>

#include "GtraceTestSupport.h"
#include "ZurTest.h"

using namespace zurtest;

namespace {

#pragma pack(push, 4)
// Packed to 4 bytes, so a record is 16 bytes, the divisor perfCount() uses. A funcId of 0 marks a
// free slot; the timing tests read total as microseconds.
struct PerfRecord {
    uint32_t calls;
    uint32_t funcId;
    uint64_t total;
};
// With 4-byte packing the 64-bit fields follow hits directly, at offsets 12 and 20, and the size
// is 28 bytes. Natural alignment could pad this to 32, and entries() would then step to the wrong
// places.
struct CodePathEntry {
    uint32_t funcId;
    uint16_t type;
    uint16_t probe;
    uint32_t hits;
    // Offset from the start of the data area to 64 32-bit counters, or 0 for an entry that has no
    // histogram.
    uint64_t histogram;
    uint64_t next;
};
#pragma pack(pop)

// Owns the memory of one trace control block and keeps it attached and enabled for the life of the
// object. The constructor goes on to attach even when initialisation is refused, so a test has to
// look at rc() before it relies on the area.
class StatsBlock {
public:
    StatsBlock(uint32_t kind, uint32_t size, uint32_t filter)
        : memory_(static_cast<size_t>(size) + GTRACE_HEADER_SIZE + 64, 0), options_(new GTOptions())
    {
        memset(options_.get(), 0, sizeof(GTOptions));
        options_->size = size;
        options_->kind = kind;
        options_->filter = filter;
        // Rounds up to the next multiple of 64, for example 0x1010 to 0x1040. This uses at most 63
        // bytes, which the 64 spare bytes in memory_ cover.
        block_ = reinterpret_cast<GTCB*>((reinterpret_cast<uintptr_t>(memory_.data()) + 63) &
                                         ~uintptr_t(63));
        rc_ = gtraceInitialize(block_, options_.get());
        gtraceAttach(block_, 1, nullptr, nullptr, nullptr);
        gtraceEnable();
    }
    // The body runs before memory_ is destroyed, so the block is detached while its memory still
    // exists.
    ~StatsBlock() { gtraceDetach(); }
    GTCB* block() const { return block_; }
    EcfErrorCode rc() const { return rc_; }
    PerfRecord* perf() const { return reinterpret_cast<PerfRecord*>(block_->dataArea()); }
    uint32_t perfCount() const { return block_->options.size / 16; }
    // Scans the whole table and does not follow the hash, so a record is found wherever probing
    // placed it. Returns null when the function has no record; an id of 0 would match a free slot.
    const PerfRecord* find(uint32_t funcId) const
    {
        for (uint32_t i = 0; i < perfCount(); ++i) {
            if (perf()[i].funcId == funcId) {
                return &perf()[i];
            }
        }
        return nullptr;
    }
    unsigned char* area() const { return block_->dataArea(); }
    // Walks the entries in the order they lie in the area, from the first entry's offset to the
    // next free offset stored at byte 20. The pointers refer into the live block and see later
    // changes.
    std::vector<const CodePathEntry*> entries() const
    {
        std::vector<const CodePathEntry*> out;
        uint64_t next;
        memcpy(&next, area() + 20, 8);
        for (uint64_t at = 0x30001C; at < next;) {
            const CodePathEntry* e = reinterpret_cast<const CodePathEntry*>(area() + at);
            out.push_back(e);
            // A histogram adds 256 bytes to its entry. From 0x30001C the walk goes on at 0x300038
            // without one and at 0x300138 with one.
            at += e->histogram != 0 ? 28 + 256 : 28;
        }
        return out;
    }

private:
    std::vector<unsigned char> memory_;
    std::unique_ptr<GTOptions> options_;
    GTCB* block_ = nullptr;
    EcfErrorCode rc_ = 0;
};

// Splits a time into the microseconds within the second and the whole seconds: at(1500000) gives
// {500000, 1}.
OSSTick at(uint32_t microseconds)
{
    return OSSTick{microseconds % 1000000, microseconds / 1000000};
}

// Computes a bucket from 0 to 262,143 and relies on unsigned wraparound. The code-path test uses
// it to pick two colliding probes, so it has to agree with the hash the library applies.
uint32_t codePathBucket(uint32_t h)
{
    h += h << 12;
    h ^= h >> 22;
    h += h << 4;
    h ^= h >> 9;
    h += h << 10;
    h ^= h >> 2;
    h += h << 7;
    h ^= h >> 12;
    return h & 0x3FFFF;
}

}  // namespace

TEST(GptraceCounts, EntriesCountAndOtherRecordsAreDropped)
{
    StatsBlock stats(GTRACE_KIND_PERFCOUNT, 0x80000, 0);
    ASSERT_EQ(stats.rc(), 0u);
    // The block was created with filter 0; initialisation sets this bit itself for the kind.
    EXPECT_EQ(stats.block()->options.filter, GTRACE_FLT_PERFCOUNT);
    EXPECT_EQ(stats.block()->counter, 0u);
    const uint32_t rc = 0;
    for (int i = 0; i < 3; ++i) {
        _gtraceEntry(1, 0, 0x08200001, 0, 0);
    }
    // The exit and the data record name the same function, so a count that stays at 3 shows that
    // only entries are counted.
    _gtraceExit(1, 0, 0x08200001, &rc, 0, 0);
    _gtraceVar(1, 0, 0x08200001, 1, 3, 0);
    _gtraceEntry(1, 0, 0x08200002, 0, 0);
    ASSERT_NE(stats.find(0x08200001), nullptr);
    EXPECT_EQ(stats.find(0x08200001)->calls, 3u);
    EXPECT_EQ(stats.find(0x08200002)->calls, 1u);
    // Without any slow-path filter bit the area takes no ring record.
    std::vector<unsigned char> before(stats.area(), stats.area() + 0x80000);
    // Written straight into the block because gtraceSetOptions would put the performance-count bit
    // back.
    stats.block()->options.filter = 0;
    _gtraceEntry(1, 0, 0x08200003, 0, 0);
    _gtraceVar(1, 0, 0x08200003, 1, 3, 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), stats.area()));
}

TEST(GptraceCounts, CollidingFunctionsAndAFullChain)
{
    StatsBlock stats(GTRACE_KIND_PERFCOUNT, 0x80000, GTRACE_FLT_PERFCOUNT);
    const uint32_t n = stats.perfCount();
    // Takes the fraction of f times 0.618033989 and scales it to the table. With n = 32,768, an id
    // of 1 gives 0.618033989 * 32,768, slot 20,251.
    auto firstIndex = [n](uint32_t f) {
        double whole;
        return static_cast<uint32_t>(modf(f * 0.618033989, &whole) * n);
    };
    const uint32_t f1 = 0x08200001;
    uint32_t f2 = f1 + 1;
    while (firstIndex(f2) != firstIndex(f1)) {
        ++f2;
    }
    _gptraceEntry(1, f1, at(0));
    _gptraceEntry(1, f2, at(0));
    ASSERT_NE(stats.find(f1), nullptr);
    ASSERT_NE(stats.find(f2), nullptr);
    // Both functions start at the same slot, yet both have a record and nothing was counted as
    // lost: the second one moved on to another slot.
    EXPECT_EQ(stats.block()->counter, 0u);
    // Every record taken by others: the function finds none in its 10 probes
    // and is counted in the block's counter.
    for (uint32_t i = 0; i < n; ++i) {
        // Only free slots are filled, so the records of f1 and f2 stay as they are.
        if (stats.perf()[i].funcId == 0) {
            stats.perf()[i].funcId = 0x7FFFFFFF;
        }
    }
    _gptraceEntry(1, 0x08200777, at(0));
    EXPECT_EQ(stats.block()->counter, 1u);
    EXPECT_EQ(stats.find(0x08200777), nullptr);
}

TEST(GptraceTiming, RecursionIsChargedOnceAtTheInnerExit)
{
    StatsBlock stats(GTRACE_KIND_PERFCOUNT, 0x80000, GTRACE_FLT_PERFCOUNT | GTRACE_FLT_CALLSTACK);
    const uint32_t f = 0x08200010;
    _gptraceEntry(1, f, at(10));
    _gptraceEntry(1, f, at(20));
    _gptraceEntry(1, f, at(30));
    // This exit closes all three open frames of f. The exits at 200 and 300 find no frame left and
    // add nothing to the total.
    _gptraceExit(1, f, at(100));
    _gptraceExit(1, f, at(200));
    _gptraceExit(1, f, at(300));
    ASSERT_NE(stats.find(f), nullptr);
    EXPECT_EQ(stats.find(f)->calls, 3u);
    EXPECT_EQ(stats.find(f)->total, 240u);  // 90 + 80 + 70 microseconds
}

TEST(GptraceTiming, FramesBeyond512AreNotPushed)
{
    StatsBlock stats(GTRACE_KIND_PERFCOUNT, 0x80000, GTRACE_FLT_PERFCOUNT | GTRACE_FLT_CALLSTACK);
    const uint32_t f = 0x08200011;
    // All 600 calls are counted, but only 512 frames are kept. The exit at 2 microseconds charges
    // 512 * 2 = 1,024, and the later exit at 5 finds nothing to charge.
    for (uint32_t i = 0; i < 600; ++i) {
        _gptraceEntry(1, f, at(0));
    }
    _gptraceExit(1, f, at(2));
    EXPECT_EQ(stats.find(f)->calls, 600u);
    EXPECT_EQ(stats.find(f)->total, 512u * 2u);
    _gptraceExit(1, f, at(5));
    EXPECT_EQ(stats.find(f)->total, 512u * 2u);
}

TEST(GptraceOptions, SetOptionsClearsTimingBitsOnAPerformanceCountBlock)
{
    StatsBlock stats(GTRACE_KIND_PERFCOUNT, 0x80000, 0);
    std::unique_ptr<GTOptions> o(new GTOptions());
    ASSERT_EQ(gtraceGetOptions(o.get()), 0u);
    o->filter = GTRACE_FLT_TIMESTAMP | GTRACE_FLT_CALLSTACK | GTRACE_FLT_PROCESS;
    ASSERT_EQ(gtraceSetOptions(o.get()), 0u);
    // The caller's own structure is changed too: the two timing bits are gone from it. The live
    // filter below also regains the performance-count bit.
    EXPECT_EQ(o->filter, GTRACE_FLT_PROCESS);
    EXPECT_EQ(stats.block()->options.filter, GTRACE_FLT_PROCESS | GTRACE_FLT_PERFCOUNT);
}

TEST(GptraceDump, ReadsBackTheUsedRecords)
{
    StatsBlock stats(GTRACE_KIND_PERFCOUNT, 0x80000, GTRACE_FLT_PERFCOUNT);
    _gtraceEntry(1, 0, 0x08200021, 0, 0);
    _gtraceEntry(1, 0, 0x08200022, 0, 0);
    _gtraceEntry(1, 0, 0x08200022, 0, 0);
    TempDir dir;
    ASSERT_EQ(gtraceTestInstantDump(dir.file("dump")), 0u);
    // The size counts the whole 0x80000-byte area, however few records are in use; the parser then
    // returns just the two used ones.
    EXPECT_EQ(readFile(dir.file("dump")).size(), 184552u + 16u + 0x80000u);
    const ParsedDump d = gtraceTestParseDump(dir.file("dump"), true);
    ASSERT_EQ(d.rc, 0u);
    EXPECT_EQ(d.kind, 2u);
    ASSERT_EQ(d.records.size(), 2u);
    // Keyed by function because the records come back in table order, which follows the hash and
    // not the order of the calls.
    std::map<uint32_t, uint32_t> calls;
    for (const ParsedRecord& r : d.records) {
        ASSERT_EQ(r.bytes.size(), 16u);
        PerfRecord p;
        memcpy(&p, r.bytes.data(), 16);
        calls[p.funcId] = p.calls;
    }
    EXPECT_EQ(calls[0x08200021], 1u);
    EXPECT_EQ(calls[0x08200022], 2u);
    ASSERT_EQ(gptraceClear(), 0u);
    EXPECT_EQ(stats.find(0x08200022), nullptr);
}

TEST(GctraceCodePath, NothingAttached)
{
    // Drops any block still attached, so the calls below start from a known state.
    gtraceDetach();
    void* area = nullptr;
    EXPECT_EQ(gctraceGetOffset(&area), ECF_INVALID_ADDRESS);
    EXPECT_EQ(gctraceValidateTraceType(), ECF_INVALID_ADDRESS);
    EXPECT_EQ(gctraceClear(), ECF_GTRACE_NOT_INITIALIZED);
    EXPECT_EQ(gctraceInitialize(nullptr, nullptr), ECF_INVALID_ADDRESS);
}

TEST(GctraceCodePath, SizeBelowTheEntrySpaceIsRefused)
{
    // One byte less than the offset at which entries start.
    StatsBlock stats(GTRACE_KIND_CODEPATH, 0x30001B, 0);
    EXPECT_EQ(stats.rc(), ECF_GTRACE_INVALID_BUFFER_SIZE);
}

TEST(GctraceCodePath, ExactSizeHasNoRoomForEntries)
{
    StatsBlock stats(GTRACE_KIND_CODEPATH, 0x30001C, 0);
    ASSERT_EQ(stats.rc(), 0u);
    EXPECT_EQ(stats.block()->options.filter, GTRACE_FLT_CODEPATH);
    EXPECT_EQ(gctraceValidateTraceType(), 0u);
    // The entry space would begin exactly where the area ends, so this pass leaves no entry.
    _gctraceProbe(0x08200001, 1, 3);
    EXPECT_TRUE(stats.entries().empty());
}

TEST(GctraceCodePath, PassesExitHistogramsDumpAndClear)
{
    StatsBlock stats(GTRACE_KIND_CODEPATH, 0x400000, 0);
    ASSERT_EQ(stats.rc(), 0u);
    void* area = nullptr;
    ASSERT_EQ(gctraceGetOffset(&area), 0u);
    EXPECT_EQ(area, stats.area());
    const uint32_t f = 0x08200030;
    // Two probes of one (function, type) that fall into one bucket share an entry.
    const uint32_t p1 = 1;
    uint32_t p2 = 2;
    // The bucket depends on the function and the probe but not on the type. Type is compared
    // separately, which is why p1 with type 4 gets its own entry below.
    while (codePathBucket(f + p2 * 32769u) != codePathBucket(f + p1 * 32769u)) {
        ++p2;
    }
    _gctraceProbe(f, p1, 3);
    _gctraceProbe(f, p2, 3);
    _gctraceProbe(f, p1, 4);
    // Through the writers: entries are passes of type 1, exits histograms of
    // their two data words, other records passes of their type and probe.
    const uint32_t rc = 0;
    _gtraceEntry(1, 0, f, 0, 0);
    _gtraceExit(1, 0, f, &rc, 5, 1);
    _gtraceExit(1, 0, f, &rc, 4, 0);
    _gtraceErrorTrans(1, 0, f, 9, 0, 0, 0, 0);
    const std::vector<const CodePathEntry*> entries = stats.entries();
    std::map<std::pair<uint32_t, uint32_t>, const CodePathEntry*> byType;
    for (const CodePathEntry* e : entries) {
        EXPECT_EQ(e->funcId, f);
        byType[{e->type, e->probe}] = e;
    }
    // The five are types 3 and 4 under p1, the entry pass (1, 0), the exit (2, 0) and the error
    // (13, 9). The pass of p2 is counted under p1, the probe that came first.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ((byType[{3, p1}]->hits), 2u);
    EXPECT_EQ((byType[{4, p1}]->hits), 1u);
    EXPECT_EQ((byType[{1, 0}]->hits), 1u);
    EXPECT_EQ((byType[{13, 9}]->hits), 1u);
    const CodePathEntry* exit = byType[{2, 0}];
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->hits, 2u);
    const uint32_t* histogram = reinterpret_cast<const uint32_t*>(stats.area() + exit->histogram);
    // Counters 0 to 31 stand for the bits of the first data word, 32 to 63 for those of the
    // second. The words 5 and 4 set bit 0 once and bit 2 twice; the second word 1 sets counter 32
    // once.
    EXPECT_EQ(histogram[0], 1u);
    EXPECT_EQ(histogram[1], 0u);
    EXPECT_EQ(histogram[2], 2u);
    EXPECT_EQ(histogram[32], 1u);
    // A code-path dump has no record reader.
    TempDir dir;
    ASSERT_EQ(gtraceTestInstantDump(dir.file("dump")), 0u);
    EXPECT_EQ(gtraceTestParseDump(dir.file("dump"), true).rc, ECF_NOT_SUPPORTED);
    // Clear: the table is empty, the enabled flag as before.
    ASSERT_EQ(gtraceClear(), 0u);
    EXPECT_TRUE(gtraceIsEnabled());
    EXPECT_TRUE(stats.entries().empty());
    // A pass after the clear makes a new entry, so the table is usable again without another
    // initialisation.
    _gctraceProbe(f, p1, 3);
    EXPECT_EQ(stats.entries().size(), 1u);
}
