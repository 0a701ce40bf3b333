// ConvBench.cpp - the cost of cpcvc.  Not a test: run kiv_conv_bench from
// the build folder.
//  - CpcvcChar20: 1,000,000 CHAR(20) values from 37 to 1208 with cpcvc on
//    one ConvMgr instance (allocated results, so the result arena is
//    recycled with a new instance every 100,000 values).
//  - CpcvcChar20IntoBuffer: the same with the caller's target buffer, as
//    the anchor writes into one buffer.
//  - IcuTwoStep: the same values through ICU's own two steps (to UTF-16,
//    then to UTF-8) on one pair of open converters.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <memory>
#include <string>
#include <vector>

#include "kivconv.h"

namespace {

constexpr int kValues = 1000000;

std::vector<std::string> values() {
    std::vector<std::string> v;
    v.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        std::string s(20, '\x40');  // EBCDIC blanks
        std::string digits = std::to_string(i * 7919);
        for (size_t k = 0; k < digits.size(); ++k) s[k] = static_cast<char>(0xF0 + digits[k] - '0');
        s[12] = '\xC1';
        v.push_back(s);
    }
    return v;
}

void CpcvcChar20(benchmark::State& state) {
    ConvMgr::init();
    const auto v = values();
    for (auto _ : state) {
        auto cm = std::make_unique<ConvMgr>(4);
        for (int i = 0; i < kValues; ++i) {
            if (i % 100000 == 0) cm = std::make_unique<ConvMgr>(4);
            char* t = nullptr;
            short tl = 0;
            cm->cpcvc(37, const_cast<char*>(v[i % 1000].data()), 1208, &tl, &t, 20,
                      ENC_INT_REVERSED, 0, 0);
            benchmark::DoNotOptimize(t);
        }
    }
    ConvMgr::cleanup();
}

void CpcvcChar20IntoBuffer(benchmark::State& state) {
    ConvMgr::init();
    const auto v = values();
    char out[128];
    for (auto _ : state) {
        ConvMgr cm(4);
        for (int i = 0; i < kValues; ++i) {
            char* t = out;
            short tl = sizeof out;
            cm.cpcvc(37, const_cast<char*>(v[i % 1000].data()), 1208, &tl, &t, 20, ENC_INT_REVERSED,
                     0, 0);
            benchmark::DoNotOptimize(tl);
            benchmark::ClobberMemory();
        }
    }
    ConvMgr::cleanup();
}

void IcuTwoStep(benchmark::State& state) {
    const auto v = values();
    UErrorCode st = U_ZERO_ERROR;
    UConverter* src = ucnv_openCCSID(37, UCNV_IBM, &st);
    UConverter* tgt = ucnv_open("UTF-8", &st);
    UChar u[64];
    char out[128];
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i) {
            UErrorCode s = U_ZERO_ERROR;
            int32_t n = ucnv_toUChars(src, u, 64, v[i % 1000].data(), 20, &s);
            int32_t m = ucnv_fromUChars(tgt, out, sizeof out, u, n, &s);
            benchmark::DoNotOptimize(m);
        }
    }
    ucnv_close(src);
    ucnv_close(tgt);
}

BENCHMARK(CpcvcChar20)->Unit(benchmark::kMillisecond);
BENCHMARK(CpcvcChar20IntoBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(IcuTwoStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
