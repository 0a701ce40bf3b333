// FetchBench.cpp - fetching 1,000,000 rows through the embedded-SQL calls
// and through the call-level interface (SQLExecDirect, SQLBindCol,
// SQLFetch), against the same query through SQLite directly; and a query
// of CASE and CAST expressions in its select list and WHERE through the
// call-level interface, whose cost per row is that of the SQLite text the
// statement is written as; and a correlated scalar subquery read for each of
// 20,000 rows, as a value that can repeat (guarded against a second row)
// and as a column function (one row by its form).  Not a test: run
// zur_fetch_bench from the build folder; its two times give the ratio that
// docs/performance.md reports.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "zurcli.h"
#include "zursql.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kSubqueryRows = 20000;

struct Fixture {
    zurbench::BenchInstance instance;
    std::string file = instance.createDatabase(
        "BENCH", "CREATE TABLE BENCH.T (K INTEGER NOT NULL, V VARCHAR(20), D DOUBLE);\n"
                 "CREATE TABLE BENCH.S (K INTEGER NOT NULL, V INTEGER);\n"
                 "CREATE INDEX BENCH.SK ON BENCH.S (K);\n");
    Fixture() {
        zurbench::fillRows(file, "INSERT INTO \"BENCH.T\" VALUES (?, ?, ?)", kRows, [](sqlite3_stmt* st, int k) {
            std::string v = "row-" + std::to_string(k);
            sqlite3_bind_int(st, 1, k);
            sqlite3_bind_text(st, 2, v.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(st, 3, k * 0.5);
        });
        zurbench::fillRows(file, "INSERT INTO \"BENCH.S\" VALUES (?, ?)", kSubqueryRows, [](sqlite3_stmt* st, int k) {
            sqlite3_bind_int(st, 1, k);
            sqlite3_bind_int(st, 2, k * 3);
        });
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

struct Row {
    int32_t k;
    struct { uint16_t len; char data[20]; } v;
    double d;
    int16_t vind;
};

void BM_EmbeddedSqlFetch(benchmark::State& state) {
    fixture();
    zurbench::connectTo("BENCH");
    sqlca ca;
    const std::string q = "SELECT K, V, D FROM BENCH.T";
    sqlastrt(nullptr, nullptr, &ca);
    sqlastls(static_cast<uint16_t>(q.size()), q.data(), nullptr);
    sqlacall(SQLA_PREPARE, 1, 0, 0, nullptr);
    sqlastop(nullptr);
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
        if (n != kRows) state.SkipWithError("wrong row count");
        sqlastrt(nullptr, nullptr, &ca);
        sqlacall(SQLA_CLOSE, 1, 0, 0, nullptr);
        sqlastop(nullptr);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
    sqlastrt(nullptr, nullptr, &ca);
    sqlacall(SQLA_CONNECT, SQLA_CONNECT_RESET, 0, 0, nullptr);
    sqlastop(nullptr);
}

void BM_SqliteDirect(benchmark::State& state) {
    Fixture& f = fixture();
    sqlite3* db = nullptr;
    sqlite3_open_v2(f.file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT K, V, D FROM \"BENCH.T\"", -1, &st, nullptr);
    Row row{};
    int64_t sum = 0;
    for (auto _ : state) {
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            row.k = sqlite3_column_int(st, 0);
            const unsigned char* v = sqlite3_column_text(st, 1);
            row.v.len = static_cast<uint16_t>(sqlite3_column_bytes(st, 1));
            std::memcpy(row.v.data, v, row.v.len);
            row.d = sqlite3_column_double(st, 2);
            sum += row.k + row.v.len;
            ++n;
        }
        sqlite3_reset(st);
        if (n != kRows) state.SkipWithError("wrong row count");
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// A connection to the bench database through the call-level interface and
// one statement on it, given back when the benchmark ends; ok() is false
// (and the benchmark skipped) when the connection fails.
class CliConnection {
public:
    explicit CliConnection(benchmark::State& state) {
        char alias[] = "BENCH";
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        if (SQLConnect(dbc_, reinterpret_cast<SQLCHAR*>(alias), SQL_NTS, nullptr, 0, nullptr, 0) != SQL_SUCCESS) {
            state.SkipWithError("connect failed");
            return;
        }
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st_);
    }
    ~CliConnection() {
        if (st_) {
            SQLFreeHandle(SQL_HANDLE_STMT, st_);
            SQLDisconnect(dbc_);
        }
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    CliConnection(const CliConnection&) = delete;
    CliConnection& operator=(const CliConnection&) = delete;

    bool ok() const { return st_ != 0; }
    SQLHSTMT stmt() const { return st_; }

private:
    SQLHENV env_ = 0;
    SQLHDBC dbc_ = 0;
    SQLHSTMT st_ = 0;
};

// Runs q once per iteration and fetches every row into the columns bound
// on st; row() gives what each row adds to the sum kept from the optimiser.
template <typename RowSum>
void fetchEveryRow(benchmark::State& state, SQLHSTMT st, char* q, RowSum row, int rows = kRows) {
    int64_t sum = 0;
    for (auto _ : state) {
        if (SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(q), SQL_NTS) != SQL_SUCCESS) {
            state.SkipWithError("execute failed");
            break;
        }
        int n = 0;
        while (SQLFetch(st) == SQL_SUCCESS) {
            sum += row();
            ++n;
        }
        SQLCloseCursor(st);
        if (n != rows) state.SkipWithError("wrong row count");
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_CliFetch(benchmark::State& state) {
    fixture();
    CliConnection cli(state);
    if (!cli.ok()) return;
    SQLHSTMT st = cli.stmt();
    int32_t k = 0;
    char v[21];
    double d = 0;
    SQLLEN kind = 0, vind = 0, dind = 0;
    SQLBindCol(st, 1, SQL_C_LONG, &k, 4, &kind);
    SQLBindCol(st, 2, SQL_C_CHAR, v, sizeof v, &vind);
    SQLBindCol(st, 3, SQL_C_DOUBLE, &d, 8, &dind);
    char q[] = "SELECT K, V, D FROM BENCH.T";
    fetchEveryRow(state, st, q, [&] { return static_cast<int64_t>(k + vind); });
}

// CASE and CAST over every row: the select list and WHERE as the typed
// statement writes them.
void BM_CliExpressionFetch(benchmark::State& state) {
    fixture();
    CliConnection cli(state);
    if (!cli.ok()) return;
    SQLHSTMT st = cli.stmt();
    double a = 0;
    char b[32], c[8];
    SQLLEN aind = 0, bind = 0, cind = 0;
    SQLBindCol(st, 1, SQL_C_DOUBLE, &a, 8, &aind);
    SQLBindCol(st, 2, SQL_C_CHAR, b, sizeof b, &bind);
    SQLBindCol(st, 3, SQL_C_CHAR, c, sizeof c, &cind);
    char q[] = "SELECT CASE WHEN K > 500000 THEN D ELSE K * 2 END, CAST(K / 3 AS DECIMAL(9,2)), "
               "CASE WHEN D >= 10 THEN 'big' ELSE 'small' END FROM BENCH.T "
               "WHERE CASE K WHEN -1 THEN 0 ELSE 1 END = 1";
    fetchEveryRow(state, st, q, [&] { return static_cast<int64_t>(a) + bind + cind; });
}

// A correlated scalar subquery for each row of BENCH.S, by its index on K:
// the value of the one row of K (which the statement cannot know to be one,
// so that a second row would be -811), and MAX of the same rows, which is
// one row by its form.
void correlatedSubquery(benchmark::State& state, const char* item) {
    fixture();
    CliConnection cli(state);
    if (!cli.ok()) return;
    SQLHSTMT st = cli.stmt();
    int32_t k = 0, v = 0;
    SQLLEN kind = 0, vind = 0;
    SQLBindCol(st, 1, SQL_C_LONG, &k, 4, &kind);
    SQLBindCol(st, 2, SQL_C_LONG, &v, 4, &vind);
    std::string q = std::string("SELECT K, (SELECT ") + item + " FROM BENCH.S U WHERE U.K = S.K) FROM BENCH.S S";
    fetchEveryRow(state, st, q.data(), [&] { return static_cast<int64_t>(k) + v; }, kSubqueryRows);
}

void BM_CliCorrelatedScalarSubquery(benchmark::State& state) { correlatedSubquery(state, "V"); }
void BM_CliCorrelatedColumnFunction(benchmark::State& state) { correlatedSubquery(state, "MAX(V)"); }

BENCHMARK(BM_SqliteDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliExpressionFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmbeddedSqlFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliCorrelatedScalarSubquery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliCorrelatedColumnFunction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
