// rarezTest.cpp - the ring buffer: its figures, the three modes at their
// ends, the control operations, and the dump reader's slot rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "GtraceTestSupport.h"
#include "WriterProcesses.h"
#include "ZurTest.h"
#include "ossFile.h"
#include "ossParam.h"
#include "ossTime.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zurtest;

namespace {

// A ring in private memory.
class Ring {
public:
    Ring(uint32_t size, uint32_t mode) : memory_(rarezGetAllocSize(size) + 64, 0)
    {
        control_ = reinterpret_cast<RarezControlBlock*>(
            (reinterpret_cast<uintptr_t>(memory_.data()) + 63) & ~uintptr_t(63));
        rc_ = rarezInitialize(control_, size, mode);
    }
    RarezControlBlock* operator->() const { return control_; }
    RarezControlBlock* get() const { return control_; }
    EcfErrorCode rc() const { return rc_; }
    unsigned char* slot(uint32_t i) const
    {
        return reinterpret_cast<unsigned char*>(control_) + control_->slotOffset + i * 64u;
    }
    RarezChunkHeader* chunk(uint32_t k) const
    {
        return reinterpret_cast<RarezChunkHeader*>(reinterpret_cast<unsigned char*>(control_) +
                                                   control_->chunkHeaderOffset) + k;
    }

private:
    std::vector<unsigned char> memory_;
    RarezControlBlock* control_ = nullptr;
    EcfErrorCode rc_ = 0;
};

void writeOne(RarezControlBlock* ring, uint32_t bytes = 52)
{
    RarezReservation r;
    void* area = bytes <= 52 ? rarezReserveOneSlot(ring, &r) : rarezReserveSlots(ring, bytes, &r);
    memset(area, 0x5A, bytes);
    rarezSync(ring, &r);
}

int g_fullCalls = 0;
void countFull()
{
    ++g_fullCalls;
}

// The cases of the tables of tests below print, and name their tests, by
// their name.
template <typename Case>
    requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

}  // namespace

TEST(RarezFigures, SizesSlotsChunksAndMasks)
{
    EXPECT_EQ(rarezGetAllocSize(0x80000), 655720u);
    EXPECT_EQ(rarezGetAllocSize(0x80001), 0u);
    EXPECT_EQ(rarezGetAllocSize(0x30000000), 0u);
    EXPECT_EQ(rarezGetAllocSize(0x40000), 0u);
    EXPECT_EQ(rarezGetAllocSize(0x80000000), 0u);
    EXPECT_EQ(rarezRoundNearest2(0), 0u);
    EXPECT_EQ(rarezRoundNearest2(0x80001), 0x80000u);
    EXPECT_EQ(rarezRoundNearest2(1), 1u);
    Ring wrap(0x80000, RAREZ_MODE_WRAP);
    ASSERT_EQ(wrap.rc(), 0u);
    EXPECT_EQ(wrap->numSlots, 8192u);
    EXPECT_EQ(wrap->numChunks, 4u);
    EXPECT_EQ(wrap->indexMask, 8191u);
    EXPECT_EQ(wrap->slotOffset, 256u + 80u);
    EXPECT_EQ(wrap->scratchOffset, 256u + 80u + 0x80000u);
    EXPECT_EQ(memcmp(wrap->eyeCatcher, "RAMBOCB", 8), 0);
    EXPECT_EQ(memcmp(wrap.chunk(3)->eyeCatcher, "RAMBOCK", 8), 0);
    EXPECT_EQ(wrap.chunk(3)->index, 3u);
    Ring stop(0x80000, RAREZ_MODE_STOP_WHEN_FULL);
    EXPECT_EQ(stop->indexMask, 16383u);
    EXPECT_EQ(rarezSlotsFor(52), 1u);
    EXPECT_EQ(rarezSlotsFor(64), 2u);
    EXPECT_EQ(rarezSlotsFor(65591), 1026u);
    Ring bad(0x80000, 3);
    EXPECT_EQ(bad.rc(), ECF_INVALID_PARAMETER);
    EXPECT_EQ(rarezInitialize(nullptr, 0x80000, 1), ECF_INVALID_PARAMETER);
    EXPECT_EQ(rarezInitialize(wrap.get(), 0x80001, 1), ECF_RAREZ_INVALID_BUFFER_SIZE);
}

TEST(RarezSeal, RecordsAreSealedInTheirFirstAndLastSlot)
{
    Ring ring(0x80000, RAREZ_MODE_WRAP);
    writeOne(ring.get());
    writeOne(ring.get(), 65591);
    RarezSlotSeal seal;
    memcpy(&seal, ring.slot(1), sizeof(seal));
    EXPECT_EQ(seal.sequence, 1u);
    EXPECT_EQ(seal.magic, 0xCAFE);
    EXPECT_EQ(seal.slots, 1026);
    uint32_t complement;
    memcpy(&complement, ring.slot(1026) + 60, 4);
    EXPECT_EQ(complement, ~1u);
    EXPECT_EQ(ring->counter, 1027u);
}

// Stop when full: every refused reservation calls the callback and goes to
// the scratch area; after a new sequence writing starts at slot 0.
TEST(RarezStopWhenFull, CallsBackPerRefusedRecordAndRestartsAfterANewSequence)
{
    Ring ring(0x80000, RAREZ_MODE_STOP_WHEN_FULL);
    g_fullCalls = 0;
    rarezSetCallBack(countFull);
    for (uint32_t i = 0; i < 8191; ++i) {
        writeOne(ring.get());
    }
    EXPECT_EQ(g_fullCalls, 0);
    RarezReservation r;
    void* area = rarezReserveSlots(ring.get(), 64, &r);  // two slots: 8191 + 2 > S
    EXPECT_EQ(g_fullCalls, 1);
    EXPECT_TRUE(r.scratch);
    EXPECT_EQ(area, reinterpret_cast<unsigned char*>(ring.get()) + ring->scratchOffset + 8);
    rarezSync(ring.get(), &r);
    writeOne(ring.get());
    writeOne(ring.get());
    EXPECT_EQ(g_fullCalls, 3);
    ASSERT_EQ(rarezNewSequence(ring.get()), 0u);
    EXPECT_EQ(ring->counter, 16384u);
    area = rarezReserveOneSlot(ring.get(), &r);
    EXPECT_EQ(area, ring.slot(0) + 8);
    EXPECT_FALSE(r.scratch);
    EXPECT_EQ(r.sequence, 16384u);
    RarezDumpTail tail;
    ASSERT_EQ(rarezGetDumpTail(ring.get(), &tail), 0u);
    EXPECT_EQ(tail.counter, 16385u);
    EXPECT_EQ(tail.truncated, 0);
    rarezSetCallBack(nullptr);
}

TEST(RarezStopWhenFull, TailOfAFilledBufferIsTruncated)
{
    Ring ring(0x80000, RAREZ_MODE_STOP_WHEN_FULL);
    for (uint32_t i = 0; i < 8192 + 5; ++i) {
        writeOne(ring.get());
    }
    RarezDumpTail tail;
    ASSERT_EQ(rarezGetDumpTail(ring.get(), &tail), 0u);
    EXPECT_EQ(tail.truncated, 1);
    EXPECT_EQ(tail.counter, 8192u);
    EXPECT_EQ(tail.index, 0u);
    EXPECT_EQ(tail.sequenceBase, 0u);
}

TEST(RarezWrap, NewSequenceMovesTheCounterAndBase)
{
    Ring ring(0x80000, RAREZ_MODE_WRAP);
    for (uint32_t i = 0; i < 10; ++i) {
        writeOne(ring.get());
    }
    ASSERT_EQ(rarezNewSequence(ring.get()), 0u);
    EXPECT_EQ(ring->counter, 8202u);
    EXPECT_EQ(ring->sequenceBase, 8202u);
    RarezDumpTail tail;
    ASSERT_EQ(rarezGetDumpTail(ring.get(), &tail), 0u);
    EXPECT_EQ(tail.index, 10u);
    EXPECT_EQ(tail.sequenceBase, 8202u);
}

struct ControlCase {
    const char* name;
    uint32_t mode;  // 0: a block whose eye-catcher is wrong
    EcfErrorCode newSequence, autoDump, walker;
};
void PrintTo(const ControlCase& c, std::ostream* os)
{
    *os << c.name;
}
class RarezControl : public ::testing::TestWithParam<ControlCase> {};
TEST_P(RarezControl, AnswersItsCodes)
{
    const ControlCase& c = GetParam();
    Ring ring(0x80000, c.mode == 0 ? RAREZ_MODE_WRAP : c.mode);
    if (c.mode == 0) {
        ring->eyeCatcher[0] = 'X';
    }
    RarezChunkWalker walker;
    EXPECT_EQ(rarezNewSequence(ring.get()), c.newSequence);
    EXPECT_EQ(rarezAutoDumpEnabled(ring.get(), 1), c.autoDump);
    EXPECT_EQ(rarezInitializeChunkWalker(ring.get(), &walker), c.walker);
    EXPECT_EQ(rarezNewSequence(nullptr), ECF_INVALID_PARAMETER);
}
INSTANTIATE_TEST_SUITE_P(
    Codes, RarezControl,
    ::testing::Values(ControlCase{"wrap", RAREZ_MODE_WRAP, 0, 0x90000085, 0x90000085},
                      ControlCase{"stopWhenFull", RAREZ_MODE_STOP_WHEN_FULL, 0, 0x90000085,
                                  0x90000085},
                      ControlCase{"chunks", RAREZ_MODE_CHUNKS, 0x90000005, 0, 0},
                      ControlCase{"notInitialised", 0, 0x90000090, 0x90000090, 0x90000090}),
    caseName<ControlCase>);

// Chunk writers of the next lap wait for the dumper, and go on at once when
// auto-dump is switched off.
TEST(RarezChunks, WritersWaitForTheDumperUntilAutoDumpIsOff)
{
    Ring ring(0x80000, RAREZ_MODE_CHUNKS);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint32_t i = 0; i < 8192 + 100; ++i) {
            writeOne(ring.get());
        }
        done = true;
    });
    // The writer fills the ring and then waits for chunk 0's next lap.
    while (__atomic_load_n(&ring->counter, __ATOMIC_ACQUIRE) <= 8192u) {
        ossYield();
    }
    EXPECT_FALSE(done.load());
    EXPECT_EQ(ring.chunk(0)->count, 2048u);
    EXPECT_EQ(ring.chunk(3)->count, 2048u);
    ASSERT_EQ(rarezAutoDumpEnabled(ring.get(), 0), 0u);
    writer.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(ring->counter, 8192u + 100u);
}

// A record that does not fit before the end of a chunk ring: the tail and the
// head part are handed out empty and accounted for, and the record goes to
// the start of the next lap once the dumper has released chunk 0.
TEST(RarezChunks, RecordAtTheEndSkipsToTheNextLap)
{
    Ring ring(0x80000, RAREZ_MODE_CHUNKS);
    for (uint32_t i = 0; i < 8190; ++i) {
        writeOne(ring.get());
    }
    // Dumper: release chunk 0 for the next lap.
    ring.chunk(0)->count = 0;
    ring.chunk(0)->lap = 1;
    RarezReservation r;
    rarezReserveSlots(ring.get(), 4 * 64 - 12, &r);  // 4 slots from 8190: does not fit
    rarezSync(ring.get(), &r);
    EXPECT_EQ(ring.chunk(3)->count, 2048u);       // 2046 records and 2 skipped slots
    EXPECT_EQ(ring.chunk(0)->count, 2u + 4u);     // 2 skipped head slots and the record
    EXPECT_EQ(r.sequence, 8194u);
    EXPECT_EQ(r.slot, ring.slot(2));
}

// --- the dump reader's slot rules, on instant dumps of a ring in a block ----

namespace {

class WrapTrace {
public:
    WrapTrace() : memory_(gtraceTestAllocSize(0x80000) + 64, 0), options_(new GTOptions())
    {
        memset(options_.get(), 0, sizeof(GTOptions));
        options_->size = 0x80000;
        options_->kind = GTRACE_KIND_WRAP;
        block_ = reinterpret_cast<GTCB*>((reinterpret_cast<uintptr_t>(memory_.data()) + 63) &
                                         ~uintptr_t(63));
        EXPECT_EQ(gtraceInitialize(block_, options_.get()), 0u);
        gtraceAttach(block_, 1, nullptr, nullptr, nullptr);
        gtraceEnable();
    }
    ~WrapTrace() { gtraceDetach(); }
    RarezControlBlock* ring() const
    {
        return reinterpret_cast<RarezControlBlock*>(block_->dataArea());
    }
    unsigned char* slot(uint32_t i) const
    {
        return reinterpret_cast<unsigned char*>(ring()) + ring()->slotOffset + i * 64u;
    }
    // data1 of every record read, forward then reverse.
    std::pair<std::vector<uint32_t>, std::vector<uint32_t>> read()
    {
        EXPECT_EQ(gtraceTestInstantDump(dir_.file("dump")), 0u);
        std::pair<std::vector<uint32_t>, std::vector<uint32_t>> out;
        for (int pass = 0; pass < 2; ++pass) {
            const ParsedDump d = gtraceTestParseDump(dir_.file("dump"), pass == 0);
            EXPECT_EQ(d.rc, 0u);
            for (const ParsedRecord& r : d.records) {
                uint32_t v;
                memcpy(&v, r.bytes.data() + 40, 4);
                (pass == 0 ? out.first : out.second).push_back(v);
            }
        }
        return out;
    }

private:
    TempDir dir_;
    std::vector<unsigned char> memory_;
    std::unique_ptr<GTOptions> options_;
    GTCB* block_ = nullptr;
};

std::vector<uint32_t> range(uint32_t from, uint32_t to)
{
    std::vector<uint32_t> v;
    for (uint32_t i = from; i < to; ++i) {
        v.push_back(i);
    }
    return v;
}

std::vector<uint32_t> reversedValues(std::vector<uint32_t> v)
{
    return std::vector<uint32_t>(v.rbegin(), v.rend());
}

}  // namespace

TEST(RarezDumpReader, WrapDumpReadsOldestFirstAndNewestFirst)
{
    WrapTrace trace;
    for (uint32_t i = 0; i < 9000; ++i) {
        _gtraceEntry(1, 0, 0x08200001, i, 0);
    }
    const auto values = trace.read();
    EXPECT_EQ(values.first, range(9000 - 8192, 9000));
    EXPECT_EQ(values.second, reversedValues(values.first));
}

TEST(RarezDumpReader, BrokenSealsAreSkippedSlotBySlot)
{
    WrapTrace trace;
    for (uint32_t i = 0; i < 6; ++i) {
        _gtraceEntry(1, 0, 0x08200001, i, 0);
    }
    trace.slot(1)[60] ^= 1;                              // complement of record 1
    const uint16_t zero = 0, tooMany = 2049;
    memcpy(trace.slot(2) + 6, &zero, 2);                 // record 2: 0 slots
    memcpy(trace.slot(3) + 6, &tooMany, 2);              // record 3: 2,049 slots
    const auto values = trace.read();
    EXPECT_EQ(values.first, (std::vector<uint32_t>{0, 4, 5}));
    EXPECT_EQ(values.second, (std::vector<uint32_t>{5, 4, 0}));
}

// Reverse gives exactly forward's records: a slot inside a longer record that
// still holds an old seal is not a record.
TEST(RarezDumpReader, OldSealsInsideALongerRecordAreNotRecords)
{
    WrapTrace trace;
    for (uint32_t i = 0; i < 8192; ++i) {
        _gtraceEntry(1, 0, 0x08200001, i, 0);           // one-slot records everywhere
    }
    std::vector<unsigned char> items(1000, 1);
    _gtraceVar(1, 0, 0x08200001, 1, 3, 1, 0u, 1000u, static_cast<const void*>(items.data()));
    const auto values = trace.read();
    // Slots 0 to 16 hold the long record (its data1 word is not set: 0); the
    // old records of slots 1 to 16 are gone, and the sequence wraps past them.
    EXPECT_EQ(values.first.size(), 8192u - 17u + 1u);
    EXPECT_EQ(values.second, reversedValues(values.first));
}

// The window of an instant dump is taken modulo 2^32: a counter that has
// wrapped reads the records just before and after the wrap.
TEST(RarezDumpReader, WindowAcrossTheCounterWrap)
{
    WrapTrace trace;
    trace.ring()->counter = 0xFFFFFFFBu;
    for (uint32_t i = 0; i < 10; ++i) {
        _gtraceEntry(1, 0, 0x08200001, i, 0);
    }
    EXPECT_EQ(trace.ring()->counter, 5u);
    const auto values = trace.read();
    EXPECT_EQ(values.first, range(0, 10));
    EXPECT_EQ(values.second, reversedValues(range(0, 10)));
}

// A new sequence leaves the old records out of the dump.
TEST(RarezDumpReader, NewSequenceHidesTheOldRecords)
{
    WrapTrace trace;
    for (uint32_t i = 0; i < 5; ++i) {
        _gtraceEntry(1, 0, 0x08200001, i, 0);
    }
    ASSERT_EQ(gtraceClear(), 0u);
    for (uint32_t i = 100; i < 102; ++i) {
        _gtraceEntry(1, 0, 0x08200001, i, 0);
    }
    EXPECT_EQ(trace.read().first, (std::vector<uint32_t>{100, 101}));
}

// A full stop-when-full trace disables itself; after gtraceClear it writes
// again from slot 0.
TEST(RarezDumpReader, StopWhenFullTraceDisablesAndRestarts)
{
    std::vector<unsigned char> memory(gtraceTestAllocSize(0x80000) + 64, 0);
    std::unique_ptr<GTOptions> options(new GTOptions());
    memset(options.get(), 0, sizeof(GTOptions));
    options->size = 0x80000;
    options->kind = GTRACE_KIND_STOP_WHEN_FULL;
    GTCB* block = reinterpret_cast<GTCB*>((reinterpret_cast<uintptr_t>(memory.data()) + 63) &
                                          ~uintptr_t(63));
    ASSERT_EQ(gtraceInitialize(block, options.get()), 0u);
    gtraceAttach(block, 1, nullptr, nullptr, nullptr);
    gtraceEnable();
    uint32_t written = 0;
    while (gtraceIsEnabled() && written < 10000) {
        _gtraceEntry(1, 0, 0x08200001, written++, 0);
    }
    EXPECT_EQ(written, 8193u);
    ASSERT_EQ(gtraceClear(), 0u);
    ASSERT_EQ(gtraceEnable(), 0u);
    _gtraceEntry(1, 0, 0x08200001, 77, 0);
    TempDir dir;
    ASSERT_EQ(gtraceTestInstantDump(dir.file("dump")), 0u);
    const ParsedDump d = gtraceTestParseDump(dir.file("dump"), true);
    ASSERT_EQ(d.records.size(), 1u);
    EXPECT_EQ(d.records[0].offset, GTRACE_HEADER_SIZE + 16u + 8u);
    gtraceDetach();
}

// A circular dump that shrinks while a parser opens it: the open fails with
// 0x90000087 and leaves the parser closed.  The file is cut from the
// application callback of this process's own trace, right after the
// parser has taken the file's size (the second size query of the open; the
// first is the validation's).
namespace {

std::string g_shrinkPath;
int g_sizeQueries = 0;

void shrinkAfterSecondSize(uint32_t type, uint32_t funcId, uint32_t, uint32_t*, uint32_t,
                           va_list*)
{
    if (type == GTRACE_TYPE_EXIT && funcId == ECF_FID_OSSHFile_getSize && ++g_sizeQueries == 2) {
        ASSERT_EQ(truncate(g_shrinkPath.c_str(), GTRACE_HEADER_SIZE + 16 + 10 * 64), 0);
    }
}

}  // namespace

TEST(RarezDumpReader, CircularFileThatShrinksWhileOpening)
{
    TempDir dir;
    g_shrinkPath = dir.file("circular");
    std::string file(GTRACE_HEADER_SIZE, '\0');
    _GTDumpHeader* header = reinterpret_cast<_GTDumpHeader*>(&file[0]);
    memcpy(header->eyeCatcher, "GTDUMP1", 8);
    header->options.size = 0x80000;
    header->options.kind = GTRACE_KIND_CHUNKS;
    header->options.dumpLimit = 100 * 64;
    RarezDumpHeader ringHeader{{'@', 'H', 'E', 'A', 'D', '\n', ' ', '\0'}, 0x80000, 2, 1, 0};
    file.append(reinterpret_cast<const char*>(&ringHeader), sizeof(ringHeader));
    for (uint32_t seq = 0; seq < 100; ++seq) {
        std::string slot(64, 'r');
        const RarezSlotSeal seal{seq, 0xCAFE, 1};
        const uint32_t complement = ~seq;
        memcpy(&slot[0], &seal, sizeof(seal));
        memcpy(&slot[60], &complement, 4);
        file += slot;
    }
    writeFile(g_shrinkPath, file);
    EXPECT_EQ(gtraceTestParseDump(g_shrinkPath, true).records.size(), 100u);

    // Trace this process, with the callback that cuts the file.
    std::vector<unsigned char> memory(gtraceTestAllocSize(0x80000) + 64, 0);
    std::unique_ptr<GTOptions> options(new GTOptions());
    memset(options.get(), 0, sizeof(GTOptions));
    options->size = 0x80000;
    options->kind = GTRACE_KIND_WRAP;
    options->filter = GTRACE_FLT_APP_CALLBACK;
    GTCB* block = reinterpret_cast<GTCB*>((reinterpret_cast<uintptr_t>(memory.data()) + 63) &
                                          ~uintptr_t(63));
    ASSERT_EQ(gtraceInitialize(block, options.get()), 0u);
    gtraceAttach(block, 1, shrinkAfterSecondSize, nullptr, nullptr);
    gtraceEnable();
    OSSHFile handle;
    OSSFileOpenParam param{OSS_PARAM_VERSION, g_shrinkPath.c_str(), OSS_FILE_OPEN_EXISTING,
                           OSS_FILE_ACCESS_READ, 0, 0, 0};
    ASSERT_EQ(handle.open(&param), 0u);
    std::unique_ptr<GTDumpParser> parser(new GTDumpParser());
    g_sizeQueries = 0;
    EXPECT_EQ(gtraceOpenDumpFileParser(&handle, parser.get(), 1), ECF_RAREZ_DUMP_TRUNCATED);
    gtraceDetach();
    EXPECT_EQ(g_sizeQueries, 2);
    EXPECT_EQ(parser->ring.open, 0);
    EXPECT_EQ(gtraceParseRecords(&handle, parser.get(), nullptr, nullptr, 0), 0u);
    EXPECT_EQ(rarezCloseDumpFileParser(&parser->ring), ECF_INVALID_PARAMETER);
    handle.close();
}

namespace {

// The reservation hook of the overtaken-writer test: the thread that asks to
// be held stops right after its slots are handed out until the test lets it
// go; the reservations of the other (test) thread are listed.
struct HeldWriter {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    RarezReservation reservation{};
};
HeldWriter g_held;
thread_local bool t_holdMe = false;
std::vector<std::pair<uint32_t, uint32_t>> g_reserved;  // {sequence, slots} of the test thread

void holdOrList(const RarezReservation* r)
{
    if (!t_holdMe) {
        g_reserved.emplace_back(r->sequence, r->slots);
        return;
    }
    t_holdMe = false;
    std::unique_lock<std::mutex> hold(g_held.lock);
    g_held.reservation = *r;
    g_held.held = true;
    g_held.changed.notify_all();
    g_held.changed.wait(hold, [] { return g_held.release; });
}

// Payload byte k of overtaking record number: a pattern a damaged record breaks.
unsigned char patternByte(uint32_t number, uint32_t k)
{
    return static_cast<unsigned char>(number * 31u + k * 7u + 1u);
}

// Writes seven-slot records (56 + 8 + 340 bytes), numbered from 0 and
// filled with patternByte, through the trace until the ring's counter
// reaches until.
void writeSevenSlotRecordsUntil(const RarezControlBlock* ring, uint32_t until)
{
    const uint32_t payloadBytes = 340;
    std::vector<unsigned char> payload(payloadBytes);
    uint32_t number = 0;
    while (ring->counter < until) {
        for (uint32_t k = 0; k < payloadBytes; ++k) {
            payload[k] = patternByte(number, k);
        }
        memcpy(payload.data(), &number, 4);
        _gtraceVar(1, 0, 0x08200002, 1, 3, 1, 0u, payloadBytes,
                   static_cast<const void*>(payload.data()));
        ++number;
    }
}

}  // namespace

// A writer held back between its reservation and its writes while the ring
// goes round more than twice, then let go: it writes into a slot inside a
// newer record of another writer, whose seal and complement stay intact.
// The dump rejects that record (its slot belongs to another lap) and the
// held writer's own (outside the window); every record it returns is whole.
TEST(RarezDumpReader, RecordWithASlotOfAnOvertakenWriterIsRejected)
{
    WrapTrace trace;
    g_reserved.clear();
    g_held.held = g_held.release = false;
    rarezSetReserveHook(holdOrList);
    for (uint32_t i = 0; i < 10; ++i) {
        _gtraceEntry(1, 0, 0x08200001, i, 0);           // slots 0 to 9
    }
    std::thread slow([] {
        t_holdMe = true;
        _gtraceEntry(2, 0, 0x08200001, 0xDEADu, 0);     // slot 10, held
    });
    {
        std::unique_lock<std::mutex> hold(g_held.lock);
        g_held.changed.wait(hold, [] { return g_held.held; });
    }
    ASSERT_EQ(g_held.reservation.sequence, 10u);
    ASSERT_EQ(g_held.reservation.slots, 1u);

    // Seven-slot records go round more than two laps.
    writeSevenSlotRecordsUntil(trace.ring(), 11u + 2u * 8192u + 100u);
    const uint32_t payloadBytes = 340;
    rarezSetReserveHook(nullptr);
    {
        std::lock_guard<std::mutex> hold(g_held.lock);
        g_held.release = true;
    }
    g_held.changed.notify_all();
    slow.join();

    // The newest record over slot 10 has it strictly inside: its seal and its
    // complement lie in other slots, so only the mark tells it is not whole.
    const uint32_t counter = trace.ring()->counter;
    std::vector<uint32_t> window;  // the seven-slot records of the last 8,192 sequence numbers
    for (const auto& [sequence, slots] : g_reserved) {
        if (slots == 7 && counter - 1u - sequence < 8192u) {
            window.push_back(sequence);
        }
    }
    // Of these, the dump holds those that no newer one has written over,
    // except the one holding slot 10.
    std::set<uint32_t> expected;
    bool covered = false;
    for (size_t a = 0; a < window.size(); ++a) {
        const uint32_t first = window[a] & 8191u;
        bool overwritten = false;
        for (size_t b = a + 1; b < window.size() && !overwritten; ++b) {
            const uint32_t other = window[b] & 8191u;
            overwritten = other < first + 7u && first < other + 7u;
        }
        if (overwritten) {
            continue;
        }
        if (first < 10u && first + 6u > 10u) {
            covered = true;
        } else {
            expected.insert(first);
        }
    }
    ASSERT_TRUE(covered);

    TempDir dir;
    ASSERT_EQ(gtraceTestInstantDump(dir.file("dump")), 0u);
    for (int pass = 0; pass < 2; ++pass) {
        const ParsedDump d = gtraceTestParseDump(dir.file("dump"), pass == 0);
        ASSERT_EQ(d.rc, 0u);
        std::set<uint32_t> read;  // first slots
        for (const ParsedRecord& r : d.records) {
            const uint32_t slot =
                static_cast<uint32_t>((r.offset - 8 - GTRACE_HEADER_SIZE - sizeof(RarezDumpHeader)) /
                                      RAREZ_SLOT_SIZE);
            ASSERT_EQ(r.bytes.size(), 7u * 64u - 12u) << "only the seven-slot records are left";
            uint32_t n;
            memcpy(&n, r.bytes.data() + 64, 4);
            for (uint32_t k = 4; k < payloadBytes; ++k) {
                ASSERT_EQ(r.bytes[64 + k], patternByte(n, k)) << "record " << n << " byte " << k;
            }
            read.insert(slot);
        }
        EXPECT_EQ(read, expected) << (pass == 0 ? "forward" : "reverse");
    }
}

namespace {

// The first slots of the seven-slot records of the last lap that no newer
// record has written over.
std::vector<uint32_t> latestSevenSlotRecords(uint32_t counter)
{
    std::vector<uint32_t> window;
    for (const auto& [sequence, slots] : g_reserved) {
        if (slots == 7 && counter - 1u - sequence < 8192u) {
            window.push_back(sequence);
        }
    }
    std::vector<uint32_t> latest;
    for (size_t a = 0; a < window.size(); ++a) {
        const uint32_t first = window[a] & 8191u;
        bool overwritten = false;
        for (size_t b = a + 1; b < window.size() && !overwritten; ++b) {
            const uint32_t other = window[b] & 8191u;
            overwritten = other < first + 7u && first < other + 7u;
        }
        if (!overwritten) {
            latest.push_back(first);
        }
    }
    return latest;
}

// The first slots of the records of an instant dump, each checked whole.
std::set<uint32_t> readWholeRecords(const std::string& path, bool forward, uint32_t payloadBytes)
{
    const ParsedDump d = gtraceTestParseDump(path, forward);
    EXPECT_EQ(d.rc, 0u);
    std::set<uint32_t> read;
    for (const ParsedRecord& r : d.records) {
        const uint32_t slot = static_cast<uint32_t>(
            (r.offset - 8 - GTRACE_HEADER_SIZE - sizeof(RarezDumpHeader)) / RAREZ_SLOT_SIZE);
        EXPECT_EQ(r.bytes.size(), 7u * 64u - 12u) << "only the seven-slot records are left";
        if (r.bytes.size() != 7u * 64u - 12u) {
            continue;
        }
        uint32_t n;
        memcpy(&n, r.bytes.data() + 64, 4);
        for (uint32_t k = 4; k < payloadBytes; ++k) {
            if (r.bytes[64 + k] != patternByte(n, k)) {
                ADD_FAILURE() << "record " << n << " at slot " << slot << " byte " << k;
                break;
            }
        }
        read.insert(slot);
    }
    return read;
}

}  // namespace

// A writer held back in the middle of its record (slots 10 to 16): it has
// written its first slot when the ring goes round more than twice, then
// writes one more slot, which now lies inside a newer record of another
// writer (neither that record's first nor its last slot, so its seal and
// complement stay intact), and is held again.  A dump taken then, and one
// taken after it has sealed, return no record holding one of its slots,
// and every record they return is whole.
TEST(RarezDumpReader, RecordsOverAWriterHeldMidRecordAreRejected)
{
    WrapTrace trace;
    g_reserved.clear();
    rarezSetReserveHook(holdOrList);
    for (uint32_t i = 0; i < 10; ++i) {
        _gtraceEntry(1, 0, 0x08200001, i, 0);  // slots 0 to 9
    }
    std::mutex lock;
    std::condition_variable changed;
    int stage = 0;  // the writer reports 1 and 2; the test lets it go on with 10 and 20
    uint32_t second = 0;  // the slot the writer writes after the laps
    RarezReservation held{};
    std::thread slow([&] {
        auto at = [&](int reached, int next) {
            std::unique_lock<std::mutex> hold(lock);
            stage = reached;
            changed.notify_all();
            changed.wait(hold, [&] { return stage == next; });
        };
        const uint32_t bytes = 7u * 64u - 12u;
        unsigned char* area =
            static_cast<unsigned char*>(rarezReserveSlots(trace.ring(), bytes, &held));
        memset(area, 0xA5, 56);  // the rest of slot 10
        at(1, 10);
        // Slot 10 + k holds the record's bytes from k * 64 - 8 on.
        const uint32_t from = (second - 10u) * 64u - 8u;
        memset(area + from, 0x5A, std::min(64u, bytes - from));
        at(2, 20);
        rarezSync(trace.ring(), &held);
    });
    auto waitStage = [&](int want) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return stage == want; });
    };
    auto moveOn = [&](int next) {
        std::lock_guard<std::mutex> hold(lock);
        stage = next;
        changed.notify_all();
    };
    waitStage(1);
    ASSERT_EQ(held.sequence, 10u);
    ASSERT_EQ(held.slots, 7u);

    // Seven-slot records go round more than two laps.
    writeSevenSlotRecordsUntil(trace.ring(), 17u + 2u * 8192u + 100u);
    const uint32_t payloadBytes = 340;
    rarezSetReserveHook(nullptr);
    // The records the dumps hold: the latest, but those over slots 10 to 16.
    std::set<uint32_t> expected;
    for (uint32_t first : latestSevenSlotRecords(trace.ring()->counter)) {
        if (first < 17u && 10u < first + 7u) {
            // An inner slot of this record, among the writer's slots 11 to 16.
            for (uint32_t x = std::max(first + 1u, 11u); x < first + 6u && x <= 16u; ++x) {
                second = second != 0 ? second : x;
            }
        } else {
            expected.insert(first);
        }
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        ASSERT_NE(second, 0u) << "a newer record has an inner slot among the held writer's";
    }

    moveOn(10);
    waitStage(2);
    TempDir dir;
    ASSERT_EQ(gtraceTestInstantDump(dir.file("held")), 0u);
    moveOn(20);
    slow.join();
    ASSERT_EQ(gtraceTestInstantDump(dir.file("sealed")), 0u);
    for (const char* name : {"held", "sealed"}) {
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(readWholeRecords(dir.file(name), pass == 0, payloadBytes), expected)
                << name << (pass == 0 ? " forward" : " reverse") << ", second slot " << second;
        }
    }
}

// An overtaken writer's bytes inside a newer record whose marks no longer
// show it.  An old record is reserved at slot 10 (marked, not yet written);
// the ring goes round more than twice; a newer seven-slot record is
// reserved at slot 10 (slots 10 to 16) and written whole, unsealed.  Then
// the old writer writes its record over the newer one's first slots and
// seals; the newer record seals after it.  The newer record's complement
// and the slots the old writer did not reach are intact, so only the marks
// the old writer's seal writes again (the counter has gone a lap past it)
// show that those slots are not the newer record's: the dump must not
// return it.  Of three old slots, the old writer's own bytes, not marks,
// now start slots 11 and 12; of one, its bytes lie only in the newer
// record's first slot, after the 8 bytes of its seal, and the mark there is
// the only sign (the newer record's seal, being its own reservation's mark,
// is not written again over it).
TEST(RarezDumpReader, NewerRecordSealedOverAnOvertakenWriterIsRejected)
{
    struct Case {
        const char* name;
        uint32_t oldSlots;
    } cases[] = {{"over slots 10 to 12", 3}, {"in the newer record's first slot only", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WrapTrace trace;
        for (uint32_t i = 0; i < 10; ++i) {
            _gtraceEntry(1, 0, 0x08200001, i, 0);  // slots 0 to 9
        }
        const uint32_t oldBytes = c.oldSlots * 64u - 12u;
        RarezReservation old{};
        unsigned char* oldArea =
            static_cast<unsigned char*>(rarezReserveSlots(trace.ring(), oldBytes, &old));
        ASSERT_NE(oldArea, nullptr);
        ASSERT_EQ(old.sequence, 10u);
        ASSERT_EQ(old.slots, c.oldSlots);

        writeSevenSlotRecordsUntil(trace.ring(), 10u + c.oldSlots + 2u * 8192u);
        while ((trace.ring()->counter & 8191u) != 10u) {
            _gtraceEntry(1, 0, 0x08200001, 0, 0);  // one slot each, up to slot 10
        }
        const uint32_t newBytes = 7u * 64u - 12u;
        RarezReservation newer{};
        unsigned char* newArea =
            static_cast<unsigned char*>(rarezReserveSlots(trace.ring(), newBytes, &newer));
        ASSERT_NE(newArea, nullptr);
        ASSERT_EQ(newer.sequence & 8191u, 10u);
        ASSERT_EQ(newer.slots, 7u);
        memset(newArea, 0x3C, newBytes);

        memset(oldArea, 0xA5, oldBytes);
        rarezSync(trace.ring(), &old);
        rarezSync(trace.ring(), &newer);

        TempDir dir;
        ASSERT_EQ(gtraceTestInstantDump(dir.file("dump")), 0u);
        for (int pass = 0; pass < 2; ++pass) {
            const ParsedDump d = gtraceTestParseDump(dir.file("dump"), pass == 0);
            ASSERT_EQ(d.rc, 0u);
            size_t records = 0;
            for (const ParsedRecord& r : d.records) {
                const uint32_t slot = static_cast<uint32_t>(
                    (r.offset - 8 - GTRACE_HEADER_SIZE - sizeof(RarezDumpHeader)) / RAREZ_SLOT_SIZE);
                EXPECT_FALSE(slot >= 10u && slot < 10u + c.oldSlots)
                    << "record at slot " << slot << " of " << r.bytes.size() << " bytes"
                    << (pass == 0 ? ", forward" : ", reverse");
                ++records;
            }
            EXPECT_GT(records, 8000u) << "the rest of the ring is read";
        }
    }
}

namespace {

// A wrap ring in memory shared with the children the test forks.
class SharedRing {
public:
    explicit SharedRing(uint32_t size) : bytes_(rarezGetAllocSize(size))
    {
        memory_ = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        rc_ = memory_ == MAP_FAILED ? ECF_NO_MEMORY : rarezInitialize(get(), size, RAREZ_MODE_WRAP);
    }
    ~SharedRing()
    {
        if (memory_ != MAP_FAILED) {
            munmap(memory_, bytes_);
        }
    }
    SharedRing(const SharedRing&) = delete;
    SharedRing& operator=(const SharedRing&) = delete;
    RarezControlBlock* get() const { return static_cast<RarezControlBlock*>(memory_); }
    EcfErrorCode rc() const { return rc_; }
    unsigned char* slots() const
    {
        return static_cast<unsigned char*>(memory_) + get()->slotOffset;
    }
    // The holder named by the claim of entry writer - 1 (0 when free).
    uint32_t holder(uint32_t writer) const
    {
        const RarezWriterEntry* table = reinterpret_cast<const RarezWriterEntry*>(
            static_cast<unsigned char*>(memory_) + get()->scratchOffset +
            sizeof(RarezWriterTableHeader));
        return static_cast<uint32_t>(__atomic_load_n(&table[writer - 1].claim, __ATOMIC_SEQ_CST));
    }

private:
    size_t bytes_;
    void* memory_ = MAP_FAILED;
    EcfErrorCode rc_ = 0;
};

// The hook of a forked writer: it reports its reservation {entry + 1,
// sequence, slots} on the pipe and stops there, in mid-record, until it is
// killed.  In the test process itself (no pipe) it does nothing.
int g_stopReportFd = -1;
void reportAndStop(const RarezReservation* r)
{
    if (g_stopReportFd < 0) {
        return;
    }
    const uint32_t words[3] = {r->writer, r->sequence, r->slots};
    if (write(g_stopReportFd, words, sizeof(words)) != static_cast<ssize_t>(sizeof(words))) {
        _exit(2);
    }
    for (;;) {
        pause();
    }
}

struct Written {
    uint32_t writer;    // the entry it held + 1
    uint32_t sequence;
};

// Writes record number (slots slots: the number, then patternByte) and
// seals it.  Not inlined, so that calls from one function run on one stack
// page and so look for a free writer entry from the same one.
__attribute__((noinline)) Written writeNumbered(RarezControlBlock* ring, uint32_t number,
                                                uint32_t slots)
{
    RarezReservation r;
    const uint32_t bytes = slots * RAREZ_SLOT_SIZE - 12u;
    unsigned char* area = static_cast<unsigned char*>(rarezReserveSlots(ring, bytes, &r));
    const Written written{r.writer, r.sequence};
    memcpy(area, &number, 4);
    for (uint32_t k = 4; k < bytes; ++k) {
        area[k] = patternByte(number, k);
    }
    rarezSync(ring, &r);
    return written;
}

// Forks a writer that reserves a seven-slot record and is then killed with
// SIGKILL in mid-record (and reaped); its reservation {entry + 1, sequence,
// slots} goes to *report.  With finish set, the writer instead writes a
// one-slot record whole, reports its reservation {entry + 1, sequence, 1}
// and ends: called from the same place, both writers run on the same stack
// page and so look for a free entry from the same one.
void killWriterInMidRecord(RarezControlBlock* ring, uint32_t (&report)[3], bool finish = false)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        if (finish) {
            rarezSetReserveHook(nullptr);
            const Written w = writeNumbered(ring, 0xBEEFu, 1);
            const uint32_t words[3] = {w.writer, w.sequence, 1u};
            const bool sent = write(fds[1], words, sizeof(words)) == static_cast<ssize_t>(sizeof(words));
            _exit(sent ? 0 : 4);
        }
        g_stopReportFd = fds[1];
        writeNumbered(ring, 0xDEADu, 7);
        _exit(3);  // not reached: the hook stops it
    }
    close(fds[1]);
    size_t got = 0;
    while (got < sizeof(report)) {
        const ssize_t n = read(fds[0], reinterpret_cast<char*>(report) + got, sizeof(report) - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fds[0]);
    EXPECT_EQ(got, sizeof(report)) << "the writer reports its reservation before it is killed";
    int status = 0;
    if (finish) {
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return;
    }
    EXPECT_EQ(report[2], 7u);
    EXPECT_EQ(kill(child, SIGKILL), 0);
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

}  // namespace

// A writer process killed between its reservation and its seal: the first
// writer of this process that looks for an entry from the same one takes
// it again (here before the ring has gone far, so nothing is marked).
TEST(RarezWriterTable, EntryOfAWriterKilledInMidRecordIsTakenAgain)
{
    SharedRing ring(0x80000);
    ASSERT_EQ(ring.rc(), 0u);
    rarezSetReserveHook(reportAndStop);
    const Written first = writeNumbered(ring.get(), 1, 1);
    ASSERT_NE(first.writer, 0u);
    EXPECT_EQ(ring.holder(first.writer), 0u) << "released at the seal";
    uint32_t report[3] = {0, 0, 0};
    killWriterInMidRecord(ring.get(), report);
    ASSERT_NE(report[0], 0u);
    EXPECT_EQ(report[1], 1u);
    EXPECT_NE(ring.holder(report[0]), 0u) << "still held by the dead writer";
    // The next writer that looks from the same entry (another process,
    // started from the same place) takes it again.
    uint32_t again[3] = {0, 0, 0};
    killWriterInMidRecord(ring.get(), again, true);
    rarezSetReserveHook(nullptr);
    EXPECT_EQ(again[0], report[0]);
    EXPECT_EQ(again[1], 8u);
    EXPECT_EQ(ring.holder(report[0]), 0u);
}

namespace {

// Record number (seven slots, sequence first) is whole in the image.
bool wholeInImage(const std::vector<unsigned char>& image, uint32_t mask, uint32_t first,
                  uint32_t number)
{
    const unsigned char* slot = image.data() + static_cast<size_t>(first & mask) * RAREZ_SLOT_SIZE;
    RarezSlotSeal seal;
    memcpy(&seal, slot, sizeof(seal));
    uint32_t complement;
    memcpy(&complement, slot + 7u * RAREZ_SLOT_SIZE - 4u, 4);
    uint32_t n;
    memcpy(&n, slot + 8, 4);
    if (seal.sequence != first || seal.magic != RAREZ_SEAL_MAGIC || seal.slots != 7u ||
        complement != ~first || n != number) {
        return false;
    }
    for (uint32_t k = 4; k < 7u * RAREZ_SLOT_SIZE - 12u; ++k) {
        if (slot[8 + k] != patternByte(number, k)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// A writer process killed in mid-record over slots 1 to 7; then the test
// process writes on (not at all, or for more than two laps) and takes an
// instant dump.  The dead writer's entry is free after it, the dump spoils
// no slot of a record of the last lap nor of the dead writer, and every
// record of the last lap, those over the dead writer's slots among them,
// is whole.
class RarezDeadWriter : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RarezDeadWriter, DumpKeepsTheRecordsOverItsSlots)
{
    const uint32_t laps = GetParam();
    SharedRing ring(0x80000);
    ASSERT_EQ(ring.rc(), 0u);
    RarezControlBlock* control = ring.get();
    rarezSetReserveHook(reportAndStop);
    writeNumbered(control, 0, 1);
    uint32_t report[3] = {0, 0, 0};
    killWriterInMidRecord(control, report);
    ASSERT_NE(report[0], 0u);
    ASSERT_EQ(report[1], 1u);
    std::vector<Written> records;
    uint32_t number = 1;
    // From another thread, so that its writers look from other entries.
    std::thread writer([&] {
        while (control->counter < 8u + laps * (2u * 8192u + 4096u)) {
            records.push_back(writeNumbered(control, number++, 7));
        }
    });
    writer.join();
    rarezSetReserveHook(nullptr);

    RarezDumpGuard guard;
    ASSERT_EQ(rarezInstantDumpBegin(control, &guard), 0u);
    std::vector<unsigned char> image(ring.slots(), ring.slots() + control->size);
    const std::vector<unsigned char> copy = image;
    ASSERT_EQ(rarezInstantDumpEnd(control, &guard, image.data(), control->size), 0u);
    EXPECT_EQ(ring.holder(report[0]), 0u) << "the dead writer's entry is free";
    // No slot is marked in the image but the first slot of a whole record
    // more than a lap older than the counter (one that no record of a later
    // lap covers, kept by the ring's end), which the reader never returns.
    for (uint32_t x = 0; x < control->numSlots; ++x) {
        const size_t at = static_cast<size_t>(x) * RAREZ_SLOT_SIZE;
        if (memcmp(image.data() + at, copy.data() + at, RAREZ_SLOT_SIZE) == 0) {
            continue;
        }
        RarezSlotSeal seal;
        memcpy(&seal, copy.data() + at, sizeof(seal));
        uint32_t complement = 0;
        if (seal.magic == RAREZ_SEAL_MAGIC && seal.slots >= 1 && x + seal.slots <= control->numSlots) {
            memcpy(&complement, copy.data() + at + seal.slots * RAREZ_SLOT_SIZE - 4, 4);
        }
        EXPECT_TRUE(seal.magic == RAREZ_SEAL_MAGIC && (seal.sequence & control->indexMask) == x &&
                    control->counter - seal.sequence > control->numSlots &&
                    complement == ~seal.sequence)
            << "slot " << x << " spoiled";
    }

    const uint32_t counter = control->counter;
    uint32_t checked = 0;
    bool overDeadSlots = laps == 0;
    for (size_t k = 0; k < records.size(); ++k) {
        const uint32_t s = records[k].sequence;
        if (counter - s < 8192u - 7u) {  // in the last lap, and written over by no newer record
            EXPECT_TRUE(wholeInImage(image, control->indexMask, s, static_cast<uint32_t>(k + 1)))
                << "record " << k + 1 << " at slot " << (s & control->indexMask);
            overDeadSlots = overDeadSlots || ((s & control->indexMask) < 8u &&
                                              (s & control->indexMask) + 7u > 1u);
            ++checked;
        }
    }
    EXPECT_TRUE(overDeadSlots) << "a record of the last lap lies over the dead writer's slots";
    EXPECT_GE(checked, laps == 0 ? 0u : (8192u - 14u) / 7u);
}

INSTANTIATE_TEST_SUITE_P(LapsAfterTheKill, RarezDeadWriter, ::testing::Values(0u, 1u));

namespace {

// The hook of a forked writer that is let go: it reports its reservation and
// waits for a byte on g_goFd.
int g_goFd = -1;
void reportAndWait(const RarezReservation* r)
{
    if (g_stopReportFd < 0) {
        return;
    }
    const uint32_t words[3] = {r->writer, r->sequence, r->slots};
    char go = 0;
    if (write(g_stopReportFd, words, sizeof(words)) != static_cast<ssize_t>(sizeof(words)) ||
        read(g_goFd, &go, 1) != 1) {
        _exit(2);
    }
}

bool readFully(int fd, void* out, size_t length)
{
    size_t got = 0;
    while (got < length) {
        const ssize_t n = read(fd, static_cast<char*>(out) + got, length - got);
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// A writer process overtaken while it lives: it reserves slots 1 to 7, the
// test process writes more than a lap, the writer then writes its whole
// record (into the newer records over its slots) and is killed before its
// seal.  The dump that finds it dead marks its slots, as its seal would have,
// so that the newer records it wrote into are rejected; its entry is free.
TEST(RarezWriterTable, WriterKilledAfterBeingOvertakenHasItsSlotsMarked)
{
    SharedRing ring(0x80000);
    ASSERT_EQ(ring.rc(), 0u);
    RarezControlBlock* control = ring.get();
    rarezSetReserveHook(reportAndWait);
    writeNumbered(control, 0, 1);
    int report[2];
    int go[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        close(go[1]);
        g_stopReportFd = report[1];
        g_goFd = go[0];
        RarezReservation r;
        void* area = rarezReserveSlots(control, 7u * RAREZ_SLOT_SIZE - 12u, &r);
        memset(area, 0xEE, 7u * RAREZ_SLOT_SIZE - 12u);
        const char done = 1;
        if (write(report[1], &done, 1) == 1) {
            for (;;) {
                pause();
            }
        }
        _exit(3);
    }
    close(report[1]);
    close(go[0]);
    uint32_t reservation[3] = {0, 0, 0};
    ASSERT_TRUE(readFully(report[0], reservation, sizeof(reservation)));
    ASSERT_EQ(reservation[1], 1u);
    ASSERT_EQ(reservation[2], 7u);
    std::vector<Written> records;
    std::thread writer([&] {
        uint32_t number = 1;
        while (control->counter < 8u + 8192u + 4096u) {
            records.push_back(writeNumbered(control, number++, 7));
        }
    });
    writer.join();
    rarezSetReserveHook(nullptr);
    const char let = 1;
    ASSERT_EQ(write(go[1], &let, 1), 1);
    char done = 0;
    ASSERT_TRUE(readFully(report[0], &done, 1));
    close(report[0]);
    close(go[1]);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_NE(ring.holder(reservation[0]), 0u) << "held until a dumper or writer finds it dead";

    RarezDumpGuard guard;
    ASSERT_EQ(rarezInstantDumpBegin(control, &guard), 0u);
    std::vector<unsigned char> image(ring.slots(), ring.slots() + control->size);
    ASSERT_EQ(rarezInstantDumpEnd(control, &guard, image.data(), control->size), 0u);
    EXPECT_EQ(ring.holder(reservation[0]), 0u) << "the dead writer's entry is free";
    // Every slot of the dead writer carries its mark again.
    for (uint32_t k = 0; k < 7u; ++k) {
        RarezSlotSeal mark;
        memcpy(&mark, image.data() + (1u + k) * RAREZ_SLOT_SIZE, sizeof(mark));
        EXPECT_EQ(mark.sequence, 1u + k) << "slot " << 1u + k;
        EXPECT_EQ(mark.magic, RAREZ_SEAL_MAGIC);
        EXPECT_EQ(mark.slots, 7u - k);
    }
    // The records of the last lap away from its slots are whole.
    const uint32_t counter = control->counter;
    uint32_t whole = 0;
    for (size_t k = 0; k < records.size(); ++k) {
        const uint32_t s = records[k].sequence;
        const uint32_t first = s & control->indexMask;
        if (counter - s < 8192u - 7u && (first >= 8u || first + 7u <= 1u)) {
            EXPECT_TRUE(wholeInImage(image, control->indexMask, s, static_cast<uint32_t>(k + 1)))
                << "record " << k + 1 << " at slot " << first;
            ++whole;
        }
    }
    EXPECT_GE(whole, (8192u - 28u) / 7u);
}

namespace {

void* writeSevenSlotsAndStop(void* ring)
{
    writeNumbered(static_cast<RarezControlBlock*>(ring), 0xDEADu, 7);
    return nullptr;  // not reached: the reserve hook stops the thread
}

struct Reservation {
    uint32_t writer;  // its entry + 1
    uint32_t sequence;
    uint32_t slots;
};

// Forks writers processes of threads threads each, every thread on its own
// writer stack (so that up to 32 of their entries share a memo cell); each
// thread reserves a seven-slot record and stops there (reportAndStop).  Once
// every reservation is reported, each process is killed with SIGKILL and
// left unreaped: *zombies receives their ids once they are zombies whose
// threads have all ended, *reservations what the threads reserved.
void forkKilledUnreapedWriters(RarezControlBlock* ring, uint32_t writers, uint32_t threads,
                               std::vector<pid_t>* zombies, std::vector<Reservation>* reservations)
{
    void* stacks = mapWriterStacks(static_cast<size_t>(writers) * threads);
    ASSERT_NE(stacks, MAP_FAILED);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    rarezSetReserveHook(reportAndStop);
    for (uint32_t w = 0; w < writers; ++w) {
        const pid_t child = forkWriterOfThreads(stacks, w * threads, threads,
                                                writeSevenSlotsAndStop, ring, fds[0],
                                                &g_stopReportFd, fds[1]);
        ASSERT_GE(child, 0);
        zombies->push_back(child);
    }
    close(fds[1]);
    reservations->resize(static_cast<size_t>(writers) * threads);
    const bool reported = readFully(fds[0], reservations->data(),
                                    sizeof(Reservation) * reservations->size());
    close(fds[0]);
    rarezSetReserveHook(nullptr);
    munmap(stacks, kWriterStackSpacing * writers * threads);
    for (const pid_t zombie : *zombies) {
        EXPECT_EQ(kill(zombie, SIGKILL), 0);
    }
    ASSERT_TRUE(reported) << "every thread reports its reservation before it is killed";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (const pid_t zombie : *zombies) {
        while (!isWholeZombie(zombie) && std::chrono::steady_clock::now() < until) {
            usleep(1000);
        }
        ASSERT_TRUE(isWholeZombie(zombie))
            << "process " << zombie << " state " << processState(zombie);
    }
}

struct UnreapedCase {
    const char* name;
    uint32_t writers;
    uint32_t threads;
};

}  // namespace

// Writer processes killed in mid-record and not reaped (zombies): their
// processes still exist, but write no more.  The writers of this process
// find them ended and free their entries before the ring has gone a lap past
// their slots, so nothing is marked: once they are reaped, every record of
// the last lap, those over their slots among them, is whole.  Many held
// entries are remembered in one cell of this process's memo of probes and
// push each other out of it; each is released all the same.
class RarezUnreapedWriters : public ::testing::TestWithParam<UnreapedCase> {};

TEST_P(RarezUnreapedWriters, AreReleasedWithoutMarking)
{
    const UnreapedCase& c = GetParam();
    SharedRing ring(0x80000);
    ASSERT_EQ(ring.rc(), 0u);
    RarezControlBlock* control = ring.get();
    writeNumbered(control, 0, 1);
    std::vector<pid_t> zombies;
    std::vector<Reservation> dead;
    forkKilledUnreapedWriters(control, c.writers, c.threads, &zombies, &dead);
    const auto reap = [&zombies] {
        for (const pid_t zombie : zombies) {
            int status = 0;
            EXPECT_EQ(waitpid(zombie, &status, 0), zombie);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }
        zombies.clear();
    };
    if (HasFatalFailure()) {
        for (const pid_t zombie : zombies) {
            kill(zombie, SIGKILL);
        }
        reap();
        return;
    }
    std::set<uint32_t> entries;
    std::vector<uint32_t> sameLowBits(256, 0);
    for (const Reservation& r : dead) {
        EXPECT_EQ(r.slots, 7u);
        EXPECT_NE(ring.holder(r.writer), 0u) << "held by the dead writer";
        entries.insert(r.writer);
        ++sameLowBits[(r.writer - 1u) % 256u];
    }
    EXPECT_EQ(entries.size(), dead.size());
    EXPECT_GE(*std::max_element(sameLowBits.begin(), sameLowBits.end()),
              std::min<uint32_t>(32u, static_cast<uint32_t>(dead.size())))
        << "the entries share their low 8 bits";

    std::vector<Written> records;
    uint32_t number = 1;
    std::vector<uint32_t> releasedAt(dead.size(), 0);
    std::thread writer([&] {
        while (control->counter < 8u * 64u + 2u * 8192u + 4096u) {
            records.push_back(writeNumbered(control, number++, 7));
            for (size_t k = 0; k < dead.size(); ++k) {
                if (releasedAt[k] == 0 && ring.holder(dead[k].writer) == 0) {
                    releasedAt[k] = control->counter;
                }
            }
        }
    });
    writer.join();
    for (size_t k = 0; k < dead.size(); ++k) {
        if (releasedAt[k] == 0) {
            ADD_FAILURE() << "entry " << dead[k].writer - 1
                          << " stays held while its writer is not reaped";
            continue;
        }
        EXPECT_LE(releasedAt[k] - dead[k].sequence, 8192u)
            << "entry " << dead[k].writer - 1 << " of sequence " << dead[k].sequence
            << " is freed before the ring went a lap past its slots";
    }
    reap();
    // A writer after the reap finds nothing to release any more.
    records.push_back(writeNumbered(control, number++, 7));

    const uint32_t counter = control->counter;
    std::vector<unsigned char> image(ring.slots(), ring.slots() + control->size);
    uint32_t checked = 0;
    bool overDeadSlots = false;
    const uint32_t firstDead = dead.front().sequence & control->indexMask;
    for (size_t k = 0; k < records.size(); ++k) {
        const uint32_t s = records[k].sequence;
        if (counter - s < 8192u - 7u) {
            EXPECT_TRUE(wholeInImage(image, control->indexMask, s, static_cast<uint32_t>(k + 1)))
                << "record " << k + 1 << " at slot " << (s & control->indexMask);
            const uint32_t slot = s & control->indexMask;
            overDeadSlots = overDeadSlots || (slot < firstDead + 7u && slot + 7u > firstDead);
            ++checked;
        }
    }
    EXPECT_TRUE(overDeadSlots) << "a record of the last lap lies over a dead writer's slots";
    EXPECT_GE(checked, (8192u - 14u) / 7u);
}

INSTANTIATE_TEST_SUITE_P(
    KilledInMidRecord, RarezUnreapedWriters,
    ::testing::Values(UnreapedCase{"OneWriterOfOneThread", 1, 1},
                      UnreapedCase{"TwelveWritersOfThreeThreads", 12, 3}),
    caseName<UnreapedCase>);

// Writers killed in mid-record and not reaped, whose entries no process has
// probed yet: an instant dump taken at once finds them ended, frees their
// entries and so spoils none of their slots in its image.
TEST(RarezWriterTable, DumpReleasesUnreapedWritersAtOnce)
{
    SharedRing ring(0x80000);
    ASSERT_EQ(ring.rc(), 0u);
    RarezControlBlock* control = ring.get();
    writeNumbered(control, 0, 1);
    std::vector<pid_t> zombies;
    std::vector<Reservation> dead;
    forkKilledUnreapedWriters(control, 12, 3, &zombies, &dead);
    if (!HasFatalFailure()) {
        RarezDumpGuard guard;
        ASSERT_EQ(rarezInstantDumpBegin(control, &guard), 0u);
        std::vector<unsigned char> image(ring.slots(), ring.slots() + control->size);
        const std::vector<unsigned char> copy = image;
        ASSERT_EQ(rarezInstantDumpEnd(control, &guard, image.data(), control->size), 0u);
        for (const Reservation& r : dead) {
            EXPECT_EQ(ring.holder(r.writer), 0u) << "entry " << r.writer - 1 << " is free";
        }
        EXPECT_TRUE(image == copy) << "no slot spoiled";
    }
    for (const pid_t zombie : zombies) {
        kill(zombie, SIGKILL);
        EXPECT_EQ(waitpid(zombie, nullptr, 0), zombie);
    }
}

namespace {

// A writer looks for a free entry from one chosen by its stack page.  The
// writes of writeFromOnePlace run on a thread whose stack is this one buffer,
// which a fork keeps at the same address: in a forked writer and in the test
// process alike, whatever the depth of the caller, they look for a free
// writer entry from the same one.
alignas(4096) unsigned char g_onePlaceStack[1024 * 1024];

struct OnePlaceWrites {
    RarezControlBlock* ring;
    uint32_t count;
};

void* writeOnePlaceRecords(void* argument)
{
    const auto* w = static_cast<const OnePlaceWrites*>(argument);
    for (uint32_t k = 0; k < w->count; ++k) {
        writeNumbered(w->ring, k, 1);
    }
    return nullptr;
}

// Writes count one-slot records from that one place; returns when they are
// written (in a forked writer that the reserve hook stops, never).
void writeFromOnePlace(RarezControlBlock* ring, uint32_t count)
{
    OnePlaceWrites writes{ring, count};
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstack(&attributes, g_onePlaceStack, sizeof(g_onePlaceStack)), 0);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attributes, writeOnePlaceRecords, &writes);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// Forks a writer that writes one record from writeFromOnePlace and is
// stopped by the reserve hook in mid-record, holding its writer entry;
// *writer gets its process id and report the three words the hook sent
// before it stopped.  It then checks that a record of the same place in the
// test process begins its search at the held entry.
void forkWriterStoppedInMidRecord(const SharedRing& ring, pid_t* writer, uint32_t (&report)[3])
{
    RarezControlBlock* control = ring.get();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    rarezSetReserveHook(reportAndStop);
    *writer = fork();
    ASSERT_GE(*writer, 0);
    if (*writer == 0) {
        close(fds[0]);
        g_stopReportFd = fds[1];
        writeFromOnePlace(control, 1);
        _exit(3);  // not reached: the hook stops it
    }
    close(fds[1]);
    size_t got = 0;
    while (got < sizeof(report)) {
        const ssize_t n = read(fds[0], reinterpret_cast<char*>(report) + got, sizeof(report) - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fds[0]);
    rarezSetReserveHook(nullptr);
    ASSERT_EQ(got, sizeof(report));
    ASSERT_NE(ring.holder(report[0]), 0u) << "held by the stopped writer";
    // The first record of this place in the test process meets the held
    // entry first: its one probe asks whether the holder exists.
    g_killCalls = 0;
    ASSERT_NO_FATAL_FAILURE(writeFromOnePlace(control, 1));
    ASSERT_EQ(g_killCalls.load(), 1u) << "the held entry is where the writers of this place begin";
}

}  // namespace

// A live writer that stops in mid-record holds its entry.  Every writer of
// this process looks for a free entry from that one, but probes the holder
// at most once a millisecond while the ring goes less than a quarter lap:
// the kill() calls of 20,000 records stay within the milliseconds they took
// plus the quarter laps they filled (one per record before).
TEST(RarezWriterTable, HeldEntryIsProbedAtMostOnceAMillisecond)
{
    SharedRing ring(0x80000);
    ASSERT_EQ(ring.rc(), 0u);
    RarezControlBlock* control = ring.get();
    pid_t child = -1;
    uint32_t report[3] = {0, 0, 0};
    ASSERT_NO_FATAL_FAILURE(forkWriterStoppedInMidRecord(ring, &child, report));

    const uint32_t records = 20000;
    const uint32_t before = control->counter;
    g_killCalls = 0;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(writeFromOnePlace(control, records));
    const auto took = std::chrono::steady_clock::now() - start;
    const unsigned long calls = g_killCalls.load();
    EXPECT_NE(ring.holder(report[0]), 0u) << "the live writer keeps its entry";
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
    const uint32_t quarters = (control->counter - before) / (control->numSlots / 4u);
    // Each millisecond, and each quarter lap, allow one probe, and one more
    // for a coarse clock's tick (up to 4 ms) at either end.
    EXPECT_LE(calls, static_cast<unsigned long>(ms + quarters + 8)) << ms << " ms";
    EXPECT_LT(calls, records / 10u) << ms << " ms";

    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
}

namespace {

int64_t coarseNow()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

// A writer stopped alive in mid-record is overtaken by a lap of records and
// probed by this process's writers; it is then killed and reaped, and an
// instant dump is taken at once, while the writers' last probe of it is
// less than a millisecond old (on the coarse clock the probes are timed
// by).  The dump probes it all the same: it finds the writer gone, frees
// its entry and marks its slot (its seal would have, as it was overtaken),
// both in the ring and in the dump's image.  The kill, the reap and the
// dump's begin fit in one tick of the coarse clock on most tries; the test
// tries until one did.
TEST(RarezWriterTable, DumpFindsAWriterThatDiedJustAfterTheLastProbe)
{
    bool withinOneTick = false;
    for (int attempt = 0; attempt < 50 && !withinOneTick; ++attempt) {
        SharedRing ring(0x80000);
        ASSERT_EQ(ring.rc(), 0u);
        RarezControlBlock* control = ring.get();
        pid_t writer = -1;
        uint32_t report[3] = {0, 0, 0};
        ASSERT_NO_FATAL_FAILURE(forkWriterStoppedInMidRecord(ring, &writer, report));
        ASSERT_EQ(report[2], 1u);
        ASSERT_NO_FATAL_FAILURE(writeFromOnePlace(control, control->numSlots + 16u));
        // A probe in a fresh tick is not held back by an earlier one.
        const int64_t before = coarseNow();
        while (coarseNow() == before) {
            sched_yield();
        }
        const int64_t probed = coarseNow();
        g_killCalls = 0;
        ASSERT_NO_FATAL_FAILURE(writeFromOnePlace(control, 1));
        ASSERT_EQ(g_killCalls.load(), 1u) << "the live writer is probed";
        ASSERT_EQ(kill(writer, SIGKILL), 0);
        ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
        ASSERT_NE(ring.holder(report[0]), 0u) << "held until a dumper or writer finds it dead";

        RarezDumpGuard guard;
        ASSERT_EQ(rarezInstantDumpBegin(control, &guard), 0u);
        withinOneTick = coarseNow() == probed;
        std::vector<unsigned char> image(ring.slots(), ring.slots() + control->size);
        ASSERT_EQ(rarezInstantDumpEnd(control, &guard, image.data(), control->size), 0u);
        EXPECT_EQ(ring.holder(report[0]), 0u) << "the dead writer's entry is free";
        RarezSlotSeal mark;
        memcpy(&mark, image.data() + static_cast<size_t>(report[1] & control->indexMask) *
                                         RAREZ_SLOT_SIZE,
               sizeof(mark));
        EXPECT_EQ(mark.sequence, report[1]) << "its slot carries its mark";
        EXPECT_EQ(mark.magic, RAREZ_SEAL_MAGIC);
        EXPECT_EQ(mark.slots, 1u);
        if (HasFailure()) {
            return;
        }
    }
    if (!withinOneTick) {
        std::cout << "[   NOTE   ] no try killed, reaped and dumped within one tick of the "
                     "coarse clock: the dump's probe was not tested against a recent one\n";
    }
}

namespace {

// What the process that probes a writer of a new process-id namespace saw.
struct NamespaceReport {
    int32_t refused;        // errno of a refused new namespace, else 0
    uint32_t writer;        // the writer's entry + 1
    uint32_t holderBefore;  // the holder its claim named before the probing writes
    uint32_t holderAfter;   // and after them
    uint32_t kills;         // kill() calls of the probing writes
    uint32_t procReads;     // reads of /proc/<pid> files by them
};

// The probing writes: a lap and a half from the writer's place, so that
// each begins its search at the writer's entry and the ring goes past the
// quarter marks at which the entries of dead writers are looked for.
void probeFromOnePlace(const SharedRing& ring, NamespaceReport* r)
{
    r->holderBefore = ring.holder(r->writer);
    g_killCalls = 0;
    g_procReads = 0;
    writeFromOnePlace(ring.get(), ring.get()->numSlots + ring.get()->numSlots / 2);
    r->kills = static_cast<uint32_t>(g_killCalls.load());
    r->procReads = static_cast<uint32_t>(g_procReads.load());
    r->holderAfter = ring.holder(r->writer);
}

// The first process of the new namespace (its process 1), which sees the
// machine's /proc: initialises the ring there when asked, forks the writer,
// which stops in mid-record holding an entry, and then, for its own ring,
// probes it.  Reports on out, and once a byte comes on in kills the writer.
[[noreturn]] void runNamespaceInit(const SharedRing& ring, bool ownRing, int out, int in)
{
    NamespaceReport r{};
    int fds[2];
    if ((ownRing && rarezInitialize(ring.get(), 0x80000, RAREZ_MODE_WRAP) != 0) || pipe(fds) != 0) {
        _exit(5);
    }
    rarezSetReserveHook(reportAndStop);
    const pid_t writer = fork();
    if (writer < 0) {
        _exit(5);
    }
    if (writer == 0) {
        close(fds[0]);
        g_stopReportFd = fds[1];
        writeFromOnePlace(ring.get(), 1);
        _exit(3);  // not reached: the hook stops it
    }
    close(fds[1]);
    uint32_t words[3] = {0, 0, 0};
    const bool reported = readFully(fds[0], words, sizeof(words));
    rarezSetReserveHook(nullptr);
    r.writer = words[0];
    if (reported && ownRing) {
        probeFromOnePlace(ring, &r);
    }
    char go = 0;
    const bool sent = reported && write(out, &r, sizeof(r)) == static_cast<ssize_t>(sizeof(r)) &&
                      read(in, &go, 1) == 1;
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    _exit(sent ? 0 : 6);
}

struct NamespaceCase {
    const char* name;
    bool ringOfNewNamespace;  // initialised, and probed, inside the new namespace
    uint32_t holder;          // what the writer's claim names
    bool probed;              // the probing writes ask whether the holder exists
};

}  // namespace

// A writer runs in a new process-id namespace, which sees the machine's
// /proc (its ids are not the ones /proc shows), and stops alive in
// mid-record.  In a ring of the machine's namespace its claim names no
// process, and nothing probes it; in a ring of the new namespace its claim
// names its id there, and the writers of that namespace ask whether it
// exists but never read /proc for it, where that id is another process's.
// Either way its entry stays held.
class RarezOtherNamespace : public ::testing::TestWithParam<NamespaceCase> {};

TEST_P(RarezOtherNamespace, WriterIsNotLookedUpInProc)
{
    const NamespaceCase& c = GetParam();
    SharedRing ring(0x80000);
    ASSERT_EQ(ring.rc(), 0u);
    int up[2];
    int down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(up[0]);
        close(down[1]);
        if (unshare(CLONE_NEWPID) != 0) {
            NamespaceReport r{};
            r.refused = errno;
            _exit(write(up[1], &r, sizeof(r)) == static_cast<ssize_t>(sizeof(r)) ? 0 : 6);
        }
        const pid_t init = fork();
        if (init == 0) {
            runNamespaceInit(ring, c.ringOfNewNamespace, up[1], down[0]);
        }
        int status = 0;
        _exit(init > 0 && waitpid(init, &status, 0) == init && WIFEXITED(status)
                  ? WEXITSTATUS(status)
                  : 7);
    }
    close(up[1]);
    close(down[0]);
    NamespaceReport r{};
    const bool reported = readFully(up[0], &r, sizeof(r));
    if (reported && r.refused == 0 && !c.ringOfNewNamespace) {
        probeFromOnePlace(ring, &r);
    }
    const char go = 1;
    EXPECT_EQ(write(down[1], &go, 1), 1);
    close(up[0]);
    close(down[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(reported) << "the new namespace's process reports";
    if (r.refused != 0) {
        GTEST_SKIP() << "the kernel refuses a new process-id namespace: " << strerror(r.refused);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(r.holderBefore, c.holder);
    EXPECT_EQ(r.holderAfter, c.holder) << "the live writer keeps its entry";
    EXPECT_EQ(r.procReads, 0u) << "no /proc read for a writer of another namespace";
    EXPECT_EQ(r.kills != 0, c.probed) << r.kills << " kill() calls";
}

INSTANTIATE_TEST_SUITE_P(
    PidNamespaces, RarezOtherNamespace,
    ::testing::Values(
        NamespaceCase{"RingOfTheMachinesNamespace", false, RAREZ_WRITER_UNCHECKED, false},
        NamespaceCase{"RingOfTheNewNamespace", true, 2u, true}),
    caseName<NamespaceCase>);

namespace {

// Forks a child that pauses until it is killed, under process id wanted
// when the system lets the test choose the next id (ns_last_pid); the
// child's id, -1 when the next id cannot be chosen here, or -2 when
// another process of a busy machine took that id first.
constexpr pid_t kIdNotChosen = -1;
constexpr pid_t kIdTakenByOthers = -2;
pid_t forkPausedUnder(pid_t wanted)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        FILE* f = fopen("/proc/sys/kernel/ns_last_pid", "w");
        if (f == nullptr) {
            return kIdNotChosen;
        }
        const bool set = fprintf(f, "%d", static_cast<int>(wanted) - 1) > 0;
        if (fclose(f) != 0 || !set) {
            return kIdNotChosen;
        }
        const pid_t child = fork();
        if (child < 0) {
            return kIdNotChosen;
        }
        if (child == 0) {
            for (;;) {
                pause();
            }
        }
        if (child == wanted) {
            return child;
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        // Another process forked between the choice and the fork: it may
        // hold the id now, and then no later fork can have it.
        if (kill(wanted, 0) == 0 || errno == EPERM) {
            return kIdTakenByOthers;
        }
    }
    return kIdTakenByOthers;
}

}  // namespace

// A writer stopped in mid-record is seen holding its entry; it is then
// killed and reaped, and its process id goes to a newer process.  The
// entry's claim names a live process again, but one that began after the
// claim was seen: the writers of this process release the entry.
TEST(RarezWriterTable, EntryOfAWriterWhoseIdWentToANewerProcessIsReleased)
{
    SharedRing ring(0x80000);
    ASSERT_EQ(ring.rc(), 0u);
    RarezControlBlock* control = ring.get();
    pid_t writer = -1;
    uint32_t report[3] = {0, 0, 0};
    ASSERT_NO_FATAL_FAILURE(forkWriterStoppedInMidRecord(ring, &writer, report));
    // Writers from the same place find the entry held by a live process.
    ASSERT_NO_FATAL_FAILURE(writeFromOnePlace(control, 100));
    ASSERT_NE(ring.holder(report[0]), 0u);
    const timespec seen = [] {
        timespec t{};
        clock_gettime(CLOCK_BOOTTIME, &t);
        return t;
    }();
    ASSERT_EQ(kill(writer, SIGKILL), 0);
    ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
    // The newer process must begin at least a clock tick (of /proc's start
    // times) after the claim was seen.
    const long tick = sysconf(_SC_CLK_TCK);
    ASSERT_GT(tick, 0);
    const int64_t after = (static_cast<int64_t>(seen.tv_sec) * 1000000000 + seen.tv_nsec) +
                          2 * (1000000000 / tick);
    for (;;) {
        timespec t{};
        clock_gettime(CLOCK_BOOTTIME, &t);
        if (static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec > after) {
            break;
        }
        usleep(1000);
    }
    const pid_t newer = forkPausedUnder(writer);
    if (newer == kIdNotChosen) {
        GTEST_SKIP() << "the next process id cannot be chosen here";
    }
    if (newer == kIdTakenByOthers) {
        GTEST_SKIP() << "another process of this busy machine took process id " << writer << " first";
    }
    EXPECT_NE(ring.holder(report[0]), 0u) << "held under the id of a live process";
    // Within a quarter lap the entry is probed again and released.
    ASSERT_NO_FATAL_FAILURE(writeFromOnePlace(control, 3000));
    EXPECT_EQ(ring.holder(report[0]), 0u) << "released once its id names a newer process";
    kill(newer, SIGKILL);
    waitpid(newer, nullptr, 0);
}

namespace {

// The records that a reader of an instant dump returns from image (a copy of
// control's slots) with the tail taken before the copy: each record's bytes.
std::vector<std::vector<unsigned char>> recordsOfImage(RarezControlBlock* control,
                                                       const RarezDumpTail& tail,
                                                       const std::vector<unsigned char>& image)
{
    std::vector<std::vector<unsigned char>> records;
    TempDir dir;
    const std::string path = dir.file("dump");
    RarezDumpHeader header{};
    EXPECT_EQ(rarezGetDumpHeaderBuffer(control, 1, &header, nullptr, nullptr), 0u);
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
    bytes.append(reinterpret_cast<const char*>(image.data()), image.size());
    bytes.append(reinterpret_cast<const char*>(&tail), sizeof(tail));
    writeFile(path, bytes);
    OSSHFile file;
    OSSFileOpenParam param{OSS_PARAM_VERSION, path.c_str(), OSS_FILE_OPEN_EXISTING,
                           OSS_FILE_ACCESS_READ, 0, 0, 0};
    EXPECT_EQ(file.open(&param), 0u);
    RarezParser parser;
    EXPECT_EQ(rarezOpenDumpFileParser(&file, &parser, 1), 0u);
    std::vector<unsigned char> record(RAREZ_MAX_RECORD_SLOTS * RAREZ_SLOT_SIZE);
    for (;;) {
        const uint32_t length = rarezParseDumpFile(&file, &parser, nullptr, record.data(),
                                                   static_cast<uint32_t>(record.size()));
        if (length == 0) {
            break;
        }
        records.emplace_back(record.begin(), record.begin() + length);
    }
    rarezCloseDumpFileParser(&parser);
    file.close();
    return records;
}

// True when bytes are record number's of writeNumbered (seven slots).
bool writtenWhole(const std::vector<unsigned char>& bytes)
{
    if (bytes.size() != 7u * RAREZ_SLOT_SIZE - 12u) {
        return false;
    }
    uint32_t number;
    memcpy(&number, bytes.data(), 4);
    for (uint32_t k = 4; k < bytes.size(); ++k) {
        if (bytes[k] != patternByte(number, k)) {
            return false;
        }
    }
    return true;
}

// An instant dump of control as a dumper takes it (tail, begin, copy, end):
// the records a reader returns from it, each checked whole; *image receives
// the copy as the end marked it.
size_t dumpAndCheckEveryRecord(RarezControlBlock* control, std::vector<unsigned char>* image)
{
    RarezDumpTail tail{};
    EXPECT_EQ(rarezGetDumpTail(control, &tail), 0u);
    RarezDumpGuard guard;
    EXPECT_EQ(rarezInstantDumpBegin(control, &guard), 0u);
    const unsigned char* slots = reinterpret_cast<unsigned char*>(control) + control->slotOffset;
    image->assign(slots, slots + control->size);
    EXPECT_EQ(rarezInstantDumpEnd(control, &guard, image->data(), control->size), 0u);
    const std::vector<std::vector<unsigned char>> records = recordsOfImage(control, tail, *image);
    for (const std::vector<unsigned char>& r : records) {
        uint32_t number = 0;
        memcpy(&number, r.data(), 4);
        EXPECT_TRUE(writtenWhole(r)) << "record " << number << " of " << r.size() << " bytes";
    }
    return records.size();
}

}  // namespace

// A writer process overtaken while it lives, taken step by step: it
// reserves slots 1 to 7 (and so marks them) and waits; the test process
// writes more than a lap
// of seven-slot records, passing every quarter mark, so that its writers
// probe the held entry in /proc (the ring has gone a quarter lap since it
// was taken); the writer then writes its record's bytes into the newer
// records over its slots (away from their seals, marks and complements)
// and waits again, alive.  An instant dump taken
// then probes it in /proc too: it keeps its entry, the dump marks its slots
// in the image, and every record the reader returns is whole, as it is in
// a dump taken before it wrote.  Then it seals (marking its slots again, as
// it was overtaken) and ends: a dump taken after returns whole records
// only, none over its slots.
TEST(RarezWriterTable, LiveOvertakenWriterKeepsItsEntryAndItsSlotsAreMarkedInEveryDump)
{
    SharedRing ring(0x80000);
    ASSERT_EQ(ring.rc(), 0u);
    RarezControlBlock* control = ring.get();
    writeNumbered(control, 0, 1);
    int report[2];
    int go[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        close(go[1]);
        // Reserved (and so its slots marked), then held before it writes.
        RarezReservation r;
        unsigned char* area = static_cast<unsigned char*>(
            rarezReserveSlots(control, 7u * RAREZ_SLOT_SIZE - 12u, &r));
        const uint32_t words[3] = {r.writer, r.sequence, r.slots};
        char step = 0;
        if (write(report[1], words, sizeof(words)) != static_cast<ssize_t>(sizeof(words)) ||
            read(go[0], &step, 1) != 1) {
            _exit(2);
        }
        // Bytes 8 to 59 of each of its slots: never where a newer record
        // over them has its seal, a mark or its complement, so that only
        // the marks show that those records are no longer whole.
        for (uint32_t k = 0; k < 7u; ++k) {
            memset(area + k * RAREZ_SLOT_SIZE, 0xEE, 52);
        }
        step = 2;
        if (write(report[1], &step, 1) != 1 || read(go[0], &step, 1) != 1) {
            _exit(3);
        }
        rarezSync(control, &r);
        step = 3;
        _exit(write(report[1], &step, 1) == 1 ? 0 : 4);
    }
    close(report[1]);
    close(go[0]);
    auto stopChild = [&] {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    };
    uint32_t reservation[3] = {0, 0, 0};
    ASSERT_TRUE(readFully(report[0], reservation, sizeof(reservation)));
    ASSERT_EQ(reservation[1], 1u);
    ASSERT_EQ(reservation[2], 7u);

    // More than a lap past the held slots, from another thread (whose
    // entries are not the held one's neighbours by chance alone).
    g_procReads = 0;
    std::thread writer([&] {
        uint32_t number = 1;
        while (control->counter < 8u + 8192u + 4096u) {
            writeNumbered(control, number++, 7);
        }
    });
    writer.join();
    EXPECT_GT(g_procReads.load(), 0u) << "the held entry was looked up in /proc";
    EXPECT_NE(ring.holder(reservation[0]), 0u) << "the live writer keeps its entry";
    std::vector<unsigned char> image;
    EXPECT_GT(dumpAndCheckEveryRecord(control, &image), 1000u) << "before it writes";

    // It writes its record over the newer ones and waits, alive.
    const char let = 1;
    ASSERT_EQ(write(go[1], &let, 1), 1);
    char step = 0;
    ASSERT_TRUE(readFully(report[0], &step, 1));
    ASSERT_EQ(step, 2);
    g_procReads = 0;
    EXPECT_GT(dumpAndCheckEveryRecord(control, &image), 1000u) << "while it holds its record";
    EXPECT_GT(g_procReads.load(), 0u) << "the dump looked the holder up in /proc";
    EXPECT_NE(ring.holder(reservation[0]), 0u) << "the live writer keeps its entry";
    for (uint32_t k = 0; k < 7u; ++k) {
        RarezSlotSeal mark;
        memcpy(&mark, image.data() + (1u + k) * RAREZ_SLOT_SIZE, sizeof(mark));
        EXPECT_EQ(mark.magic, RAREZ_SEAL_MAGIC) << "slot " << 1u + k;
        EXPECT_EQ(mark.sequence & control->indexMask, 1u + k) << "slot " << 1u + k;
        EXPECT_EQ(mark.slots, 1u) << "slot " << 1u + k << " is marked in the image";
    }

    // It seals and ends.
    ASSERT_EQ(write(go[1], &let, 1), 1);
    ASSERT_TRUE(readFully(report[0], &step, 1));
    ASSERT_EQ(step, 3);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(report[0]);
    close(go[1]);
    EXPECT_EQ(ring.holder(reservation[0]), 0u) << "its seal released its entry";
    EXPECT_GT(dumpAndCheckEveryRecord(control, &image), 1000u) << "after its seal";
    // Its slots carry its marks again; its seal, whole but more than a lap
    // old, is marked in the image.
    for (uint32_t k = 0; k < 7u; ++k) {
        RarezSlotSeal mark;
        memcpy(&mark, image.data() + (1u + k) * RAREZ_SLOT_SIZE, sizeof(mark));
        EXPECT_EQ(mark.magic, RAREZ_SEAL_MAGIC);
        EXPECT_EQ(mark.sequence, k == 0 ? 1u + 0x80000000u : 1u + k)
            << "slot " << 1u + k << " carries its mark again";
        EXPECT_EQ(mark.slots, k == 0 ? 1u : 7u - k);
    }
    if (HasFailure()) {
        stopChild();
    }
}

// An overtaken writer whose record the tail of a dump still counts.  Record
// 0 (slots 0 to 6) is written; a writer reserves slots 7 to 13 and writes
// its record whole, unsealed; the tail of an instant dump is taken then
// (both records lie in its window); newer records are written, either
// short of both or more than a lap over them; then the writer seals (when
// overtaken it marks its slots again, its own seal and marks included) and
// the dump's begin, copy and end follow.  The reader of the dump returns
// the two records whole where no newer lap reached them, and no record at
// all where one did: the overtaken writer's seal, marks and complement are
// all in place then, but its slots hold the newer records' bytes.
TEST(RarezDumpReader, RecordOfALapPassedBeforeTheCopyIsNotReturned)
{
    const struct {
        const char* name;
        uint32_t until;  // the counter the newer records reach
        std::vector<uint32_t> returned;
    } cases[] = {{"newer records short of them", 8000u, {0u, 0xABCDu}},
                 {"newer records a lap over them", 14u + 8192u + 64u, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedRing ring(0x80000);
        ASSERT_EQ(ring.rc(), 0u);
        RarezControlBlock* control = ring.get();
        writeNumbered(control, 0, 7);
        RarezReservation held;
        const uint32_t bytes = 7u * RAREZ_SLOT_SIZE - 12u;
        unsigned char* area = static_cast<unsigned char*>(rarezReserveSlots(control, bytes, &held));
        ASSERT_EQ(held.sequence, 7u);
        const uint32_t number = 0xABCDu;
        memcpy(area, &number, 4);
        for (uint32_t k = 4; k < bytes; ++k) {
            area[k] = patternByte(number, k);
        }
        RarezDumpTail tail{};
        ASSERT_EQ(rarezGetDumpTail(control, &tail), 0u);
        ASSERT_EQ(tail.counter, 14u);
        uint32_t newer = 1;
        while (control->counter < c.until) {
            writeNumbered(control, newer++, 7);
        }
        rarezSync(control, &held);
        RarezDumpGuard guard;
        ASSERT_EQ(rarezInstantDumpBegin(control, &guard), 0u);
        std::vector<unsigned char> image(ring.slots(), ring.slots() + control->size);
        ASSERT_EQ(rarezInstantDumpEnd(control, &guard, image.data(), control->size), 0u);
        std::vector<uint32_t> returned;
        for (const std::vector<unsigned char>& r : recordsOfImage(control, tail, image)) {
            uint32_t n = 0;
            memcpy(&n, r.data(), 4);
            EXPECT_TRUE(writtenWhole(r)) << "record " << n;
            returned.push_back(n);
        }
        EXPECT_EQ(returned, c.returned);
    }
}
