// ossPatternBench.cpp - what the listing's wildcard match costs on the
// patterns that back-tracking once per "*" made slow: "*a" pairs ending in a
// "b" that never comes, against a name of 60 "a".
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ossDirectory.h"

namespace {

void BM_StarPairsNoMatch(benchmark::State& state)
{
    std::string text;
    for (int64_t i = 0; i < state.range(0); ++i) {
        text += "*a";
    }
    text += "b";
    const std::string name(60, 'a');
    std::vector<char> pattern(text.begin(), text.end());
    pattern.push_back('\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(OSSDirectoryListing::patternMatch(pattern.data(), name.c_str()));
    }
}
BENCHMARK(BM_StarPairsNoMatch)->Arg(6)->Arg(8)->Arg(30);

void BM_CommonPattern(benchmark::State& state)
{
    char pattern[] = "*.log";
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            OSSDirectoryListing::patternMatch(pattern, "kivload.20261215.trace.log"));
    }
}
BENCHMARK(BM_CommonPattern);

}  // namespace

BENCHMARK_MAIN();
