// TraceRecorderBench.cpp - the cost of the trace recorder.  Not a test: run
// kiv_tracerecorder_bench from the build folder.
//  - DisabledTracePoint against EmptyInlineFunction: a traced scope while no
//    segment is attached, against a scope that does nothing.
//  - RecordedEntryExit against PrivateCopy: four threads write entry and
//    exit records into a running 2 MB segment that wraps, against the same
//    threads appending the same bytes to a private buffer under one mutex.
//  - RecordedEntryExitWithFile: one thread writes entry and exit records
//    into a 2 MB segment whose wraps go to a trace file (in /tmp) that has
//    reached its maximum size after the first wrap: each later wrap opens
//    and locks the file, checks its header and the file's status against
//    what the wrap before left (nothing was written since, so no record of
//    the file is walked), and walks the wrap's records, then drops them
//    (the cost a wrap adds per record, without the file system's write).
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

std::string fileSegmentDir;

void startSegmentWithFile(const benchmark::State&) {
    char tmpl[] = "/tmp/kivtrcbench.XXXXXX";
    fileSegmentDir = std::string(mkdtemp(tmpl)) + "/";
    trcInit();
    const std::string file = fileSegmentDir + "bench.trc";
    if (_trcStart(2 * 1024 * 1024, fileSegmentDir.c_str(), "bench", file.c_str(),
                  3 * 1024 * 1024, 1, 1) != 0)
        std::abort();
}

void stopSegmentWithFile(const benchmark::State&) {
    _trcStop();
    unlink((fileSegmentDir + "bench.trc").c_str());
    rmdir(fileSegmentDir.c_str());
}

void RecordedEntryExitWithFile(benchmark::State& state) {
    int x = 0;
    for (auto _ : state) benchmark::DoNotOptimize(x = tracedWork(x));
}
BENCHMARK(RecordedEntryExitWithFile)->Setup(startSegmentWithFile)->Teardown(stopSegmentWithFile);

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
