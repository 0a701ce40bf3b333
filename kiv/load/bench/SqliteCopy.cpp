// SqliteCopy.cpp - SQLite's own copy of a table between two database files,
// once, as the refresh benchmark's anchor does it in each iteration
// (zurbench::sqliteAttachedCopy: the engine's connection settings, a DELETE
// and an INSERT INTO ... SELECT between the two files attached to one
// connection, in one transaction), with its wall clock and CPU time.  Not a
// test: a program to run under a counting tool (valgrind --tool=callgrind,
// strace -c) beside kivload, on the databases that
// kiv/load/bench/lob_refresh.sh keeps in its WORK_DIR.
//
//   kivload_sqlite_copy TARGET_DB TARGET_TABLE SOURCE_DB SOURCE_TABLE
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "ZurBench.h"

namespace {

double cpuSeconds() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: kivload_sqlite_copy TARGET_DB TARGET_TABLE SOURCE_DB SOURCE_TABLE\n");
        return 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    // The settings of zurbench::sqliteAttachedCopy.
    sqlite3_create_collation(db, "ZURPAD", SQLITE_UTF8, nullptr, zurbench::padCompare);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA ignore_check_constraints = 1", nullptr, nullptr, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    const std::string attach = std::string("ATTACH DATABASE '") + argv[3] + "' AS s";
    sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr);
    const std::string table = argv[2], source = argv[4];
    const std::string copy = "BEGIN; DELETE FROM main.\"" + table + "\"; INSERT INTO main.\"" + table +
                             "\" SELECT * FROM s.\"" + source + "\"; COMMIT";
    const double cpu0 = cpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    char* err = nullptr;
    const int rc = sqlite3_exec(db, copy.c_str(), nullptr, nullptr, &err);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall0;
    const double cpu = cpuSeconds() - cpu0;
    if (rc != SQLITE_OK) std::fprintf(stderr, "copy failed: %s\n", err ? err : "?");
    sqlite3_free(err);
    sqlite3_close(db);
    std::printf("copy: wall %.2f s, CPU %.2f s\n", wall.count(), cpu);
    return rc == SQLITE_OK ? 0 : 1;
}
