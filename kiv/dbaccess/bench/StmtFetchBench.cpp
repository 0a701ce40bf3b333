// StmtFetchBench.cpp - reading 1,000,000 rows of three columns through the
// statement manager's execFetch with one static handle variable, against
// the anchor: the same query on the same connection through the raw
// embedded-SQL calls (sqlastrt, sqlaaloc, sqlasetdata, sqlacall FETCH,
// sqlastop per row), as the stand-in's zur_fetch_bench makes them.  Not a
// test: run kiv_stmtfetch_bench from the build folder (scripts/bench_ratios.sh
// runs it with five interleaved repetitions); the ratio of the two medians
// is the manager's cost per row.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "BenchSupport.h"
#include "kivsqlstmt.h"
#include "zursql.h"

namespace {

constexpr int kRows = 1000000;
constexpr const char* kQuery = "SELECT K, V, D FROM BENCH.T";

struct Fixture {
    zurbench::BenchInstance instance;
    std::string file = instance.createDatabase(
        "BENCH", "CREATE TABLE BENCH.T (K INTEGER NOT NULL, V VARCHAR(20), D DOUBLE)");
    Fixture() {
        zurbench::fillRows(file, "INSERT INTO \"BENCH.T\" VALUES (?, ?, ?)", kRows, [](sqlite3_stmt* st, int k) {
            std::string v = "row-" + std::to_string(k);
            sqlite3_bind_int(st, 1, k);
            sqlite3_bind_text(st, 2, v.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(st, 3, k * 0.5);
        });
        zurbench::connectTo("BENCH");
        sqlca ca;
        const std::string bnd = zurtest::buildPath("kiv/dbaccess/bnd/kivzursq.bnd");
        sqlabndx(bnd.c_str(), "/dev/null", nullptr, &ca);
        if (ca.sqlcode != 0) std::fprintf(stderr, "bind of %s failed: %d\n", bnd.c_str(), ca.sqlcode);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The host variables of one row, as the stand-in's benchmark has them.
struct Row {
    int32_t k;
    struct { uint16_t len; char data[20]; } v;
    double d;
    int16_t vind;
};

void BM_StmtMgrFetch(benchmark::State& state) {
    fixture();
    static zurSqlStmtMgr mgr(nullptr);
    static sqlStmtHandle* handle = nullptr;  // as the queries keep theirs
    Row row{};
    alignas(sqlda) char daArea[SQLDASIZE(3)] = {};
    sqlda* da = reinterpret_cast<sqlda*>(daArea);
    std::memcpy(da->sqldaid, "SQLDA   ", 8);
    da->sqldabc = SQLDASIZE(3);
    da->sqln = da->sqld = 3;
    da->sqlvar[0] = sqlvar{SQL_TYP_INTEGER, 4, reinterpret_cast<char*>(&row.k), nullptr, {}};
    da->sqlvar[1] = sqlvar{SQL_TYP_VARCHAR | 1, 20, reinterpret_cast<char*>(&row.v), &row.vind, {}};
    da->sqlvar[2] = sqlvar{SQL_TYP_FLOAT, 8, reinterpret_cast<char*>(&row.d), nullptr, {}};
    sqlStmtInfoStruct info;
    int64_t sum = 0;
    for (auto _ : state) {
        int n = 0;
        int rc;
        while ((rc = mgr.execFetch(kQuery, &handle, info, *da, nullptr, 0, 3)) == 0) {
            sum += row.k + row.v.len;
            ++n;
        }
        if (rc != 414 || n != kRows) state.SkipWithError("wrong row count");
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The anchor: the raw calls, outside any package (section 1 of no
// program), on the connection the manager uses.
void BM_RawEmbeddedSqlFetch(benchmark::State& state) {
    fixture();
    sqlca ca;
    const std::string q = kQuery;
    sqlastrt(nullptr, nullptr, &ca);
    sqlastls(static_cast<uint16_t>(q.size()), q.data(), nullptr);
    sqlacall(SQLA_PREPARE, 1, 0, 0, nullptr);
    sqlastop(nullptr);
    if (ca.sqlcode != 0) {
        state.SkipWithError("prepare failed");
        return;
    }
    Row row{};
    sqla_setdata_list out[3] = {{&row.k, nullptr, SQL_TYP_INTEGER, 4},
                                {&row.v, &row.vind, SQL_TYP_VARCHAR | 1, 20},
                                {&row.d, nullptr, SQL_TYP_FLOAT, 8}};
    int64_t sum = 0;
    for (auto _ : state) {
        sqlastrt(nullptr, nullptr, &ca);
        sqlacall(SQLA_OPEN, 1, 0, 0, nullptr);
        sqlastop(nullptr);
        int n = 0;
        for (;;) {
            sqlastrt(nullptr, nullptr, &ca);
            sqlaaloc(SQLA_OUTPUT_DA, 3, 2, nullptr);
            sqlasetdata(SQLA_OUTPUT_DA, 0, 3, out, nullptr, nullptr);
            sqlacall(SQLA_FETCH, 1, 0, SQLA_OUTPUT_DA, nullptr);
            sqlastop(nullptr);
            if (ca.sqlcode != 0) break;
            sum += row.k + row.v.len;
            ++n;
        }
        sqlastrt(nullptr, nullptr, &ca);
        sqlacall(SQLA_CLOSE, 1, 0, 0, nullptr);
        sqlastop(nullptr);
        if (n != kRows) state.SkipWithError("wrong row count");
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_StmtMgrFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawEmbeddedSqlFetch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
