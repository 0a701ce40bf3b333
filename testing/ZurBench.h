// ZurBench.h - what the benchmarks share: SQLite's own copy of a table
// between two database files, the yardstick that the utilities and kivload
// are timed against.
//
// Header only, for benchmark programs: they link benchmark::benchmark and
// SQLite themselves.
#ifndef ZUR_TESTING_ZURBENCH_H
#define ZUR_TESTING_ZURBENCH_H

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace zurbench {

// A stand-in for the engine's ZURPAD collation, so that the copy can open
// tables whose text columns are declared with it.
inline int padCompare(void*, int n1, const void* p1, int n2, const void* p2) {
    int n = n1 < n2 ? n1 : n2;
    int c = std::memcmp(p1, p2, static_cast<size_t>(n));
    return c ? c : n1 - n2;
}

// Each iteration replaces the rows of targetTable in the database file
// targetDb by those of sourceTable in sourceDb, in one transaction: a DELETE
// and an INSERT INTO ... SELECT between the two files attached to one
// connection, set up as the engine sets up its connections.  rows is the
// number of rows one copy moves (for the items-per-second figure); a copy
// that fails ends the benchmark with SQLite's message.
inline void sqliteAttachedCopy(benchmark::State& state, const std::string& targetDb,
                               const std::string& targetTable, const std::string& sourceDb,
                               const std::string& sourceTable, int64_t rows) {
    sqlite3* db = nullptr;
    sqlite3_open(targetDb.c_str(), &db);
    // The same settings as the engine's connections.
    sqlite3_create_collation(db, "ZURPAD", SQLITE_UTF8, nullptr, padCompare);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    // The rows come from a table of the same type rules: like the engine's
    // utilities, the copy leaves out the rules' CHECKs and length triggers.
    sqlite3_exec(db, "PRAGMA ignore_check_constraints = 1", nullptr, nullptr, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    const std::string attach = "ATTACH DATABASE '" + sourceDb + "' AS s";
    sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr);
    const std::string copy = "BEGIN; DELETE FROM main.\"" + targetTable + "\"; INSERT INTO main.\"" +
                             targetTable + "\" SELECT * FROM s.\"" + sourceTable + "\"; COMMIT";
    for (auto _ : state) {
        char* err = nullptr;
        int rc = sqlite3_exec(db, copy.c_str(), nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            state.SkipWithError(err ? err : "copy failed");
            sqlite3_free(err);
            break;
        }
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * rows);
}

}  // namespace zurbench

#endif
