// LobFetchBench.cpp - reading one 64 MB CLOB through the statement manager's
// execFetchLOBData (32,768-byte substrings of a locator) against fetching
// the same value whole into one CLOB host variable through the embedded-SQL
// calls.  Not a test: run kiv_lobfetch_bench from the build folder.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "kivsqlstmt.h"
#include "zursql.h"

namespace {

// 64 * 1,048,576 = 67,108,864 bytes, which stays below the column's 100M limit and fits the int
// casts used below.
constexpr size_t kBytes = 64u << 20;

// The order of the members matters: file is initialised through instance, which must therefore be
// declared first.
struct Fixture {
    zurbench::BenchInstance instance;
    std::string file = instance.createDatabase("BENCH", "CREATE TABLE BENCH.L (ID INTEGER NOT NULL, C CLOB(100M))");
    Fixture() {
        std::string value(kBytes, 'x');
        for (size_t i = 0; i < kBytes; ++i) value[i] = static_cast<char>('A' + i % 26);
        zurbench::fillRows(file, "INSERT INTO \"BENCH.L\" VALUES (?, ?)", 1, [&](sqlite3_stmt* st, int k) {
            sqlite3_bind_int(st, 1, k);
            // SQLITE_TRANSIENT makes SQLite take its own copy of the value while binding.
            sqlite3_bind_text(st, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        });
        // The connection comes before the bind, which puts the package into the connected
        // database.
        zurbench::connectTo("BENCH");
        sqlca ca;
        const std::string bnd = zurtest::buildPath("kiv/dbaccess/bnd/kivzursq.bnd");
        sqlabndx(bnd.c_str(), "/dev/null", nullptr, &ca);
        if (ca.sqlcode != 0) std::fprintf(stderr, "bind of %s failed: %d\n", bnd.c_str(), ca.sqlcode);
    }
};

// Built on the first call and then shared. Both benchmarks call it ahead of their timed loop, so
// creating and filling the database is not measured.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// SELECT C FROM BENCH.L into a locator or a CLOB variable (PREPARE, OPEN,
// FETCH, CLOSE outside any package).
int fetchInto(int16_t type, uint32_t capacity, void* data) {
    static const std::string q = "SELECT C FROM BENCH.L";
    sqlca ca;
    sqlastrt(nullptr, nullptr, &ca);
    sqlastls(static_cast<uint16_t>(q.size()), q.data(), nullptr);
    sqlacall(SQLA_PREPARE, 1, 0, 0, nullptr);
    sqlastop(nullptr);
    if (ca.sqlcode != 0) return ca.sqlcode;
    sqlastrt(nullptr, nullptr, &ca);
    sqlacall(SQLA_OPEN, 1, 0, 0, nullptr);
    sqlastop(nullptr);
    sqla_setdata_list v{data, nullptr, type, capacity};
    sqlastrt(nullptr, nullptr, &ca);
    sqlaaloc(SQLA_OUTPUT_DA, 1, 1, nullptr);
    sqlasetdata(SQLA_OUTPUT_DA, 0, 1, &v, nullptr, nullptr);
    sqlacall(SQLA_FETCH, 1, 0, SQLA_OUTPUT_DA, nullptr);
    sqlastop(nullptr);
    // Saved before the CLOSE, which reports into the same SQLCA and would overwrite the result of
    // the FETCH.
    int rc = ca.sqlcode;
    sqlastrt(nullptr, nullptr, &ca);
    sqlacall(SQLA_CLOSE, 1, 0, 0, nullptr);
    sqlastop(nullptr);
    return rc;
}

void BM_ExecFetchLOBData(benchmark::State& state) {
    fixture();
    static zurSqlStmtMgr mgr(nullptr);
    std::vector<char> buffer(kBytes);
    for (auto _ : state) {
        // A fresh column for each pass, so that bytesDone starts at zero and the locator is the
        // one just fetched.
        sqlStmtLobColumn col{};
        col.columnType = SQL_TYP_CLOB;
        if (fetchInto(SQL_TYP_CLOB_LOCATOR, 4, &col.locator) != 0) state.SkipWithError("locator fetch failed");
        sqlStmtInfoStruct info;
        // The value takes 67,108,864 / 32,768 = 2,048 substrings, and bytesDone must show that all
        // of it arrived.
        if (mgr.execFetchLOBData(nullptr, info, col, kBytes, buffer.data()) != 0 || col.bytesDone != static_cast<int>(kBytes))
            state.SkipWithError("LOB read failed");
    }
    benchmark::DoNotOptimize(buffer.data());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_WholeClobHostVariable(benchmark::State& state) {
    fixture();
    // A CLOB host variable starts with a 4-byte length, followed by the data, hence the extra 4
    // bytes; the loop reads that length back to detect a short value.
    std::vector<char> var(4 + kBytes);
    for (auto _ : state) {
        if (fetchInto(SQL_TYP_CLOB, static_cast<uint32_t>(kBytes), var.data()) != 0) state.SkipWithError("fetch failed");
        uint32_t n;
        std::memcpy(&n, var.data(), 4);
        if (n != kBytes) state.SkipWithError("short value");
    }
    benchmark::DoNotOptimize(var.data());
    // Both benchmarks count the same bytes per pass, so their throughput figures compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

BENCHMARK(BM_ExecFetchLOBData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeClobHostVariable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
