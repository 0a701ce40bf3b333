// UtilityBench.cpp - copying 1,000,000 rows from one database to another by
// export to an IXF file and import (REPLACE), against SQLite's own
// INSERT INTO ... SELECT between the two database files attached to one
// connection (after a DELETE of the target, as REPLACE does).  Not a test:
// run zur_utility_bench from the build folder; the ratio of its two times is
// the one that the top README reports.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "ZurTest.h"
#include "zurenv.h"
#include "zursql.h"
#include "zurutil.h"

namespace {

constexpr int kRows = 1000000;
const char* const kTable =
    "CREATE TABLE BENCH.ROWS (ID INTEGER NOT NULL PRIMARY KEY, ACCOUNT BIGINT NOT NULL, NAME VARCHAR(40), "
    "AMOUNT DECIMAL(12,2), RATE DOUBLE, CHANGED TIMESTAMP, CODE CHAR(8), FLAG SMALLINT)";

int padCompare(void*, int n1, const void* p1, int n2, const void* p2) {
    int n = n1 < n2 ? n1 : n2;
    int c = std::memcmp(p1, p2, static_cast<size_t>(n));
    return c ? c : n1 - n2;
}

struct Fixture {
    zurtest::TempDir dir;
    std::string inst, src, tgt, ixf;
    Fixture() {
        inst = dir.path() + "/inst";
        char err[256];
        zurAdmCreateInstance(inst.c_str(), err, sizeof err);
        setenv("ZUR_INSTANCE", inst.c_str(), 1);
        sqlca ca;
        zurAdmCreateDatabase("SRC", &ca);
        zurAdmCreateDatabase("TGT", &ca);
        zurAdmRunScript("SRC", "BENCH", kTable, stdout, stderr);
        zurAdmRunScript("TGT", "BENCH", kTable, stdout, stderr);
        src = inst + "/databases/SRC/SRC.db";
        tgt = inst + "/databases/TGT/TGT.db";
        ixf = dir.path() + "/rows.ixf";
        sqlite3* db = nullptr;
        sqlite3_open(src.c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO \"BENCH.ROWS\" VALUES (?, ?, ?, ?, ?, ?, ?, ?)", -1, &st, nullptr);
        for (int k = 0; k < kRows; ++k) {
            char amount[32];
            std::snprintf(amount, sizeof amount, "%d.%02d", k * 3, k % 100);
            std::string name = "customer name " + std::to_string(k), code = "CODE" + std::to_string(k % 10000);
            code.resize(8, ' ');
            sqlite3_bind_int(st, 1, k);
            sqlite3_bind_int64(st, 2, 1000000000000LL + k);
            sqlite3_bind_text(st, 3, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 4, amount, -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(st, 5, k * 0.25);
            sqlite3_bind_text(st, 6, "2024-02-29-12.34.56.123456", -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 7, code.c_str(), -1, SQLITE_TRANSIENT);
            if (k % 10 == 0) sqlite3_bind_null(st, 8);
            else sqlite3_bind_int(st, 8, k % 30000);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void connect(const char* alias) {
    sqlca ca;
    struct { uint16_t len; char data[8]; } a{static_cast<uint16_t>(std::strlen(alias)), {}};
    std::memcpy(a.data, alias, a.len);
    sqla_setdata_list in{&a, nullptr, SQL_TYP_VARCHAR, 8};
    sqlastrt(nullptr, nullptr, &ca);
    sqlaaloc(SQLA_INPUT_DA, 1, 1, nullptr);
    sqlasetdata(SQLA_INPUT_DA, 0, 1, &in, nullptr, nullptr);
    sqlacall(SQLA_CONNECT, SQLA_CONNECT_TO, SQLA_INPUT_DA, 0, nullptr);
    sqlastop(nullptr);
}

template <typename Record, typename Length>
std::string counted(const std::string& text) {
    std::string b(sizeof(Length), '\0');
    Length n = static_cast<Length>(text.size());
    std::memcpy(b.data(), &n, sizeof n);
    return b + text;
}

void BM_ExportThenImport(benchmark::State& state) {
    Fixture& f = fixture();
    std::string select = counted<sqllob, uint32_t>(
        "SELECT ID, ACCOUNT, NAME, AMOUNT, RATE, CHANGED, CODE, FLAG FROM BENCH.ROWS");
    std::string action = counted<sqlchar, int16_t>("REPLACE INTO \"BENCH\".\"ROWS\"");
    for (auto _ : state) {
        connect("SRC");
        sqlca ca;
        zurExportOut eout{};
        zurExportStruct ex{};
        ex.piDataFileName = f.ixf.c_str();
        ex.piActionString = reinterpret_cast<sqllob*>(select.data());
        ex.piFileType = "IXF";
        ex.poExportInfoOut = &eout;
        zurExport(ZUR_UTIL_VERSION_9000000, &ex, &ca);
        if (ca.sqlcode != 0 || eout.oRowsExported != kRows) {
            state.SkipWithError("export failed");
            break;
        }
        connect("TGT");
        zurImportOut iout{};
        zurImportStruct im{};
        im.piDataFileName = f.ixf.c_str();
        im.piActionString = reinterpret_cast<sqlchar*>(action.data());
        im.piFileType = "IXF";
        im.poImportInfoOut = &iout;
        zurImport(ZUR_UTIL_VERSION_9000000, &im, &ca);
        if (ca.sqlcode != 0 || iout.oRowsInserted != kRows) {
            state.SkipWithError("import failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SqliteAttachedCopy(benchmark::State& state) {
    Fixture& f = fixture();
    sqlite3* db = nullptr;
    sqlite3_open(f.tgt.c_str(), &db);
    // The same settings as the engine's connections.
    sqlite3_create_collation(db, "ZURPAD", SQLITE_UTF8, nullptr, padCompare);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    std::string attach = "ATTACH DATABASE '" + f.src + "' AS s";
    sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr);
    for (auto _ : state) {
        char* err = nullptr;
        int rc = sqlite3_exec(db,
                              "BEGIN; DELETE FROM main.\"BENCH.ROWS\"; "
                              "INSERT INTO main.\"BENCH.ROWS\" SELECT * FROM s.\"BENCH.ROWS\"; COMMIT",
                              nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            state.SkipWithError(err ? err : "copy failed");
            sqlite3_free(err);
            break;
        }
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_ExportThenImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteAttachedCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
