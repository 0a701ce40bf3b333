// TraceRecorderBench.cpp - the cost of the trace recorder.  Not a test: run
// kiv_tracerecorder_bench from the build folder.
//  - DisabledTracePoint against EmptyInlineFunction: a traced scope while no
//    segment is attached, against a scope that does nothing.
//  - RecordedEntryExit against PrivateCopy: four threads write entry and
//    exit records into a running 2 MB segment that wraps, against the same
//    threads appending the same bytes to a private buffer under one mutex.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kivtrace.h"
#include "kivtrcrec.h"

namespace {

__attribute__((noinline)) int tracedWork(int x) {
    kivTrcScope trc(7, 9);
    return trc.result(x + 1);
}

__attribute__((noinline)) int plainWork(int x) { return x + 1; }

void DisabledTracePoint(benchmark::State& state) {
    int x = 0;
    for (auto _ : state) benchmark::DoNotOptimize(x = tracedWork(x));
}
BENCHMARK(DisabledTracePoint);

void EmptyInlineFunction(benchmark::State& state) {
    int x = 0;
    for (auto _ : state) benchmark::DoNotOptimize(x = plainWork(x));
}
BENCHMARK(EmptyInlineFunction);

std::string segmentDir;

void startSegment(const benchmark::State& state) {
    if (state.thread_index() != 0) return;
    char tmpl[] = "/tmp/kivtrcbench.XXXXXX";
    segmentDir = std::string(mkdtemp(tmpl)) + "/";
    trcInit();
    if (_trcStart(2 * 1024 * 1024, segmentDir.c_str(), "bench", nullptr, 0, 1, 1) != 0)
        std::abort();
}

void stopSegment(const benchmark::State& state) {
    if (state.thread_index() != 0) return;
    _trcStop();
    rmdir(segmentDir.c_str());
}

void RecordedEntryExit(benchmark::State& state) {
    int x = 0;
    for (auto _ : state) benchmark::DoNotOptimize(x = tracedWork(x));
}
BENCHMARK(RecordedEntryExit)->Threads(4)->Setup(startSegment)->Teardown(stopSegment);

// The same bytes (a 48-byte entry record, a 56-byte exit record) appended
// to a private 2 MB buffer that wraps, under one mutex.
std::mutex privateLock;
std::vector<unsigned char> privateBuffer(2 * 1024 * 1024);
size_t privateNext = 0;

void append(const unsigned char* bytes, size_t n) {
    std::lock_guard<std::mutex> g(privateLock);
    if (privateNext + n > privateBuffer.size()) privateNext = 0;
    std::memcpy(privateBuffer.data() + privateNext, bytes, n);
    privateNext += n;
}

void PrivateCopy(benchmark::State& state) {
    unsigned char entry[48] = {1}, exit[56] = {2};
    for (auto _ : state) {
        append(entry, sizeof entry);
        append(exit, sizeof exit);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(PrivateCopy)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
