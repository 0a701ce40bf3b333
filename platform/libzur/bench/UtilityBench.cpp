// UtilityBench.cpp - copying 1,000,000 rows from one database to another by
// export to an IXF file and import (REPLACE), against SQLite's own
// INSERT INTO ... SELECT between the two database files attached to one
// connection (after a DELETE of the target, as REPLACE does).  Not a test:
// run zur_utility_bench from the build folder; the ratio of its two times is
// the one that docs/performance.md reports.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "BenchSupport.h"
#include "ZurBench.h"
#include "zursql.h"
#include "zurutil.h"

namespace {

// Measures two ways of moving the same rows between databases, with one lazily built fixture
// behind both benchmarks. The fixture creates SRC and TGT with an identical table and fills only
// SRC. The first benchmark goes through the client library: connect to SRC, export to a file,
// connect to TGT, import that file. The second hands the two database files to a shared helper.
// TGT keeps its rows between iterations, so each copy has to replace them.
constexpr int kRows = 1000000;
const char* const kTable =
    "CREATE TABLE BENCH.ROWS (ID INTEGER NOT NULL PRIMARY KEY, ACCOUNT BIGINT NOT NULL, NAME VARCHAR(40), "
    "AMOUNT DECIMAL(12,2), RATE DOUBLE, CHANGED TIMESTAMP, CODE CHAR(8), FLAG SMALLINT)";

// Member order matters: the path initialisers call into instance, and the constructor body needs
// src, so instance must stay first.
struct Fixture {
    zurbench::BenchInstance instance;
    std::string src = instance.createDatabase("SRC", kTable);
    std::string tgt = instance.createDatabase("TGT", kTable);
    std::string ixf = instance.dir().path() + "/rows.ixf";
    Fixture() {
        zurbench::fillRows(src, "INSERT INTO \"BENCH.ROWS\" VALUES (?, ?, ?, ?, ?, ?, ?, ?)", kRows,
                           [](sqlite3_stmt* st, int k) {
            char amount[32];
            // Row 12345 gives "37035.45"; the largest whole part, 2999997, fits DECIMAL(12,2).
            std::snprintf(amount, sizeof amount, "%d.%02d", k * 3, k % 100);
            std::string name = "customer name " + std::to_string(k), code = "CODE" + std::to_string(k % 10000);
            // Blank-pads to the width of CHAR(8): row 42 gives "CODE42" plus two blanks. The
            // modulo keeps at most four digits, so nothing is cut.
            code.resize(8, ' ');
            sqlite3_bind_int(st, 1, k);
            sqlite3_bind_int64(st, 2, 1000000000000LL + k);
            // The local buffers die when the lambda returns, before fillRows steps the statement,
            // so SQLite must copy them; the timestamp literal below can be static.
            sqlite3_bind_text(st, 3, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 4, amount, -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(st, 5, k * 0.25);
            sqlite3_bind_text(st, 6, "2024-02-29-12.34.56.123456", -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 7, code.c_str(), -1, SQLITE_TRANSIENT);
            // Every tenth FLAG is null; the modulo keeps the others within SMALLINT.
            if (k % 10 == 0) sqlite3_bind_null(st, 8);
            else sqlite3_bind_int(st, 8, k % 30000);
        });
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Prefixes text with its length in native byte order, without a terminator: the 27-character
// REPLACE action becomes 29 bytes with an int16_t length.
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
        // Connecting is inside the timed loop, so both connects count towards the result.
        zurbench::connectTo("SRC");
        sqlca ca;
        zurExportOut eout{};
        zurExportStruct ex{};
        ex.piDataFileName = f.ixf.c_str();
        ex.piActionString = reinterpret_cast<sqllob*>(select.data());
        ex.piFileType = "IXF";
        ex.poExportInfoOut = &eout;
        zurExport(ZUR_UTIL_VERSION_9000000, &ex, &ca);
        // A warning (positive sqlcode) also ends the run, as does a short count.
        if (ca.sqlcode != 0 || eout.oRowsExported != kRows) {
            state.SkipWithError("export failed");
            break;
        }
        zurbench::connectTo("TGT");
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
    zurbench::sqliteAttachedCopy(state, f.tgt, "BENCH.ROWS", f.src, "BENCH.ROWS", kRows);
}

BENCHMARK(BM_ExportThenImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteAttachedCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
