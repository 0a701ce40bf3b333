// gtraceLttngBench.cpp - the comparison anchor of gtrace_bench: the same
// payloads recorded as user-space tracepoints of a system tracer.  Run it
// while a tracing session with these events enabled is started (see the
// docs/performance.md); without one it measures disabled tracepoints.
#define LTTNG_UST_TRACEPOINT_CREATE_PROBES
#define LTTNG_UST_TRACEPOINT_DEFINE
#include "gtraceLttngTp.h"

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <stdint.h>

namespace {

void BM_AnchorEntryEvent(benchmark::State& state)
{
    const uint64_t tid = static_cast<uint64_t>(pthread_self());
    for (auto _ : state) {
        lttng_ust_tracepoint(zur_gtrace_anchor, entry, static_cast<uint32_t>(tid),
                             static_cast<uint32_t>(tid >> 32), 0x081A0058u, 0, 1000000);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnchorEntryEvent)->Threads(1)->Threads(8)->UseRealTime();

void BM_AnchorTwoItemsEvent(benchmark::State& state)
{
    const uint64_t tid = static_cast<uint64_t>(pthread_self());
    unsigned char small[16] = {1};
    unsigned char large[64] = {2};
    for (auto _ : state) {
        lttng_ust_tracepoint(zur_gtrace_anchor, items, static_cast<uint32_t>(tid),
                             static_cast<uint32_t>(tid >> 32), 0x081A0058u, 10, small, large);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnchorTwoItemsEvent);

}  // namespace

BENCHMARK_MAIN();
