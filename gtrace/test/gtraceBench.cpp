// gtraceBench.cpp - what a trace point costs: one entry record into a wrap
// ring without filter bits (one thread and eight), a record of two items
// (16 and 64 bytes) with time stamps, and a trace point with nothing
// attached.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <memory>
#include <vector>

#include "gtrace.h"
#include "ossString.h"
#include "ossTracePoints.h"

namespace {

// Times the trace calls in Google Benchmark loops. A setup function builds and attaches one Block
// before the threads start, the benchmark bodies record into it through the library, and detach
// deletes it after the run. The last benchmark has no setup and detaches first instead.
const uint32_t kFunc = 0x081A0058u;

// One block for the whole run, attached to this process.
class Block {
public:
    explicit Block(uint32_t filter)
    {
        const uint32_t size = 0x400000;
        memory_.assign(gtraceGetAllocSize(size) + 64, 0);
        options_.reset(new GTOptions());
        memset(options_.get(), 0, sizeof(GTOptions));
        options_->size = size;
        options_->kind = GTRACE_KIND_WRAP;
        options_->filter = filter;
        // Rounds the start up to a multiple of 64, which the 64 extra bytes allocated above leave
        // room for. An address ending in 0x10 moves on by 48 bytes to one ending in 0x40.
        GTCB* block = reinterpret_cast<GTCB*>((reinterpret_cast<uintptr_t>(memory_.data()) + 63) &
                                              ~uintptr_t(63));
        if (gtraceInitialize(block, options_.get()) != 0) {
            abort();
        }
        gtraceAttach(block, 1, nullptr, nullptr, nullptr);
        gtraceEnable();
    }
    // This body runs before the members are destroyed, so the block is detached before memory_ is
    // freed.
    ~Block() { gtraceDetach(); }

private:
    std::vector<unsigned char> memory_;
    std::unique_ptr<GTOptions> options_;
};

Block* g_block = nullptr;

void attachPlain(const benchmark::State& state)
{
    if (state.thread_index() == 0) {
        g_block = new Block(0);
    }
}
void detach(const benchmark::State& state)
{
    if (state.thread_index() == 0) {
        delete g_block;
        g_block = nullptr;
    }
}

void BM_EntryRecord(benchmark::State& state)
{
    // Read once outside the loop, so its cost is not timed.
    const uint64_t tid = ossThreadIDAsInt();
    for (auto _ : state) {
        _gtraceEntry(static_cast<uint32_t>(tid), static_cast<uint32_t>(tid >> 32), kFunc, 0,
                     1000000);
    }
    state.SetItemsProcessed(state.iterations());
}
// Real time makes the rate for eight threads what they record together per second of wall clock.
BENCHMARK(BM_EntryRecord)->Setup(attachPlain)->Teardown(detach)->Threads(1)->Threads(8)->UseRealTime();

void attachTimed(const benchmark::State& state)
{
    if (state.thread_index() == 0) {
        g_block = new Block(GTRACE_FLT_TIMESTAMP);
    }
}

void BM_TwoItemsWithTimeStamps(benchmark::State& state)
{
    const uint64_t tid = ossThreadIDAsInt();
    unsigned char small[16] = {1};
    unsigned char large[64] = {2};
    for (auto _ : state) {
        // The 2 counts the items that follow, three arguments each with the length in the middle;
        // count and list have to change together.
        _gtraceVar(static_cast<uint32_t>(tid), static_cast<uint32_t>(tid >> 32), kFunc, 10,
                   GTRACE_TYPE_DATA, 2, 0u, 16u, static_cast<const void*>(small), 0u, 64u,
                   static_cast<const void*>(large));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TwoItemsWithTimeStamps)->Setup(attachTimed)->Teardown(detach);

void BM_TracePointNothingAttached(benchmark::State& state)
{
    gtraceDetach();
    for (auto _ : state) {
        ossTraceEntry(kFunc);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TracePointNothingAttached);

}  // namespace

BENCHMARK_MAIN();
