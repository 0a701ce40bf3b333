// IxfBenchmark.cpp - writing and reading a million rows of a typical table.
//
// The table mixes the common column types: integers, a decimal, a double, a
// timestamp, a fixed and a variable character column, with NULLs in one
// nullable column out of ten rows.
#include "IxfReader.h"
#include "IxfWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times writing and reading back one file of generated rows through IxfWriter and IxfReader. Both
// benchmarks build the file with writeFile(), which takes its columns from benchColumns() and its
// values from fillRow(), so these two must agree in column order and count. The read benchmark
// makes its own file before its timed loop and needs no earlier write run.
constexpr int kRows = 1000000;

// An empty TMPDIR counts as unset. The process id keeps two runs at the same time from sharing a
// file.
std::string benchFile() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/zur_ixf_bench." + std::to_string(getpid()) + ".ixf";
}

// An odd type code makes the column nullable: 449 is the nullable form of 448.
std::vector<zurixf::IxfColumn> benchColumns() {
    auto col = [](const char* name, uint16_t type, uint32_t length = 0, uint8_t p = 0, uint8_t s = 0) {
        zurixf::IxfColumn c;
        c.name = name;
        c.sqlType = type;
        c.length = length;
        c.precision = p;
        c.scale = s;
        return c;
    };
    return {col("ID", 496),          col("ACCOUNT", 492),     col("NAME", 449, 40),
            col("AMOUNT", 485, 0, 12, 2), col("RATE", 481, 8), col("CHANGED", 393),
            col("CODE", 452, 8),     col("FLAG", 501)};
}

// The values are kept within their columns: CODE has at most eight bytes ("CODE9999"), and FLAG
// stays below 30000 to fit 16 bits. For i = 7 AMOUNT is "21.07".
void fillRow(std::vector<zurixf::IxfValue>& row, int i) {
    char amount[32];
    std::snprintf(amount, sizeof amount, "%d.%02d", i * 3, i % 100);
    row[0].setInteger(i);
    row[1].setInteger(1000000000000LL + i);
    row[2].setBytes("customer name " + std::to_string(i));
    row[3].setBytes(amount);
    row[4].setReal(i * 0.25);
    row[5].setBytes("2024-02-29-12.34.56.123456");
    row[6].setBytes("CODE" + std::to_string(i % 10000));
    if (i % 10 == 0)
        row[7].setNull();
    else
        row[7].setInteger(i % 30000);
}

bool writeFile(const std::string& path) {
    zurixf::IxfWriter w;
    if (!w.open(path, "\"BENCH\".\"ROWS\"", benchColumns()).ok())
        return false;
    std::vector<zurixf::IxfValue> row(8);
    for (int i = 0; i < kRows; ++i) {
        fillRow(row, i);
        if (!w.appendRow(row).ok())
            return false;
    }
    // The end record is written only here, so a failed close() fails the whole write.
    return w.close().ok();
}

void BM_WriteMillionRows(benchmark::State& state) {
    const std::string path = benchFile();
    for (auto _ : state)
        if (!writeFile(path))
            state.SkipWithError("write failed");
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ReadMillionRows(benchmark::State& state) {
    const std::string path = benchFile();
    if (!writeFile(path)) {
        state.SkipWithError("write failed");
        return;
    }
    // Opening the file is part of the timed work.
    for (auto _ : state) {
        zurixf::IxfReader r;
        std::vector<zurixf::IxfValue> row;
        zurixf::IxfStatus s = r.open(path);
        int64_t sum = 0;
        while (s.ok() && (s = r.readRow(row)).ok())
            sum += row[0].integer();
        // A good read ends with endOfData, not ok; a failed open() skips the loop above and is
        // caught here too.
        if (s.code() != zurixf::IxfErrc::endOfData || r.rowsRead() != kRows)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(sum);
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

BENCHMARK(BM_WriteMillionRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadMillionRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
