// SqliteCopy.cpp - SQLite's own copy of a table between two database files,
// once, as the refresh benchmark's anchor does it in each iteration
// (zurbench::sqliteAttachedCopy: the engine's connection settings, a DELETE
// and an INSERT INTO ... SELECT between the two files attached to one
// connection, in one transaction), with its wall clock and CPU time.  Not a
// test: a program to run under a counting tool (valgrind --tool=callgrind,
// strace -c) beside kivload, on the databases that
// kiv/load/bench/lob_refresh.sh keeps in its WORK_DIR.
//
//   kivload_sqlite_copy TARGET_DB TARGET_TABLE SOURCE_DB SOURCE_TABLE [rows|batch]
//
// With "rows" or "batch" the rows go through SQLite's interface instead, as
// any program that reads and inserts them does (the engine's utilities among
// them), on a connection without SQLite's mutex (as the engine opens its
// own): the SELECT stepped row by row and each value read
// (sqlite3_column_value) and bound by its storage class without a copy by
// SQLite, to an INSERT of one row, reset and stepped for every row
// ("rows"), or to an INSERT of 64 rows stepped for every 64 ("batch", as
// the utilities insert; the texts copied into buffers of their own first).
// Those copies are the floor of any such program: SQLite's own work when
// every value leaves it and comes back, which the attached copy (moving
// each record as it is) avoids.
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ZurBench.h"

namespace {

double cpuSeconds() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Copies the rows of s.source into main.table through the interface: the
// query's values bound to an insert of `batch` rows.  SQLITE_OK or the failure.
int copyThroughInterface(sqlite3* db, const std::string& table, const std::string& source, int batch) {
    sqlite3_stmt* query = nullptr;
    const std::string select = "SELECT * FROM s.\"" + source + "\"";
    int rc = sqlite3_prepare_v2(db, select.c_str(), -1, &query, nullptr);
    if (rc != SQLITE_OK) return rc;
    const int columns = sqlite3_column_count(query);
    std::string row = "(";
    for (int k = 0; k < columns; ++k) row += k ? ", ?" : "?";
    row += ")";
    auto insertOf = [&](int rows, sqlite3_stmt** st) {
        std::string sql = "INSERT INTO main.\"" + table + "\" VALUES ";
        for (int r = 0; r < rows; ++r) sql += (r ? ", " : "") + row;
        return sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, st, nullptr);
    };
    sqlite3_stmt* many = nullptr;
    sqlite3_stmt* one = nullptr;
    if ((rc = insertOf(batch, &many)) != SQLITE_OK || (rc = insertOf(1, &one)) != SQLITE_OK) {
        sqlite3_finalize(query);
        sqlite3_finalize(many);
        return rc;
    }
    // The rows past the last full batch go in one by one (the source's rows
    // are counted first, as the table's pages without its records).
    int64_t total = 0;
    const std::string count = "SELECT COUNT(*) FROM s.\"" + source + "\"";
    sqlite3_stmt* counter = nullptr;
    if (sqlite3_prepare_v2(db, count.c_str(), -1, &counter, nullptr) == SQLITE_OK && sqlite3_step(counter) == SQLITE_ROW)
        total = sqlite3_column_int64(counter, 0);
    sqlite3_finalize(counter);
    const int64_t inBatches = total / batch * batch;
    // A value is bound by its storage class.  A row inserted by itself is
    // stepped before the query moves on, so its texts and blobs are bound
    // where the query's row holds them; those of a batch are copied first
    // into a buffer of their parameter that keeps its memory from row to
    // row (as the utilities bind them).
    std::vector<std::string> held(static_cast<size_t>(batch * columns));
    auto bind = [&](sqlite3_stmt* to, int at, int k, bool copy) {
        sqlite3_value* v = sqlite3_column_value(query, k);
        switch (sqlite3_value_type(v)) {
            case SQLITE_INTEGER: sqlite3_bind_int64(to, at, sqlite3_value_int64(v)); break;
            case SQLITE_FLOAT: sqlite3_bind_double(to, at, sqlite3_value_double(v)); break;
            case SQLITE_NULL: sqlite3_bind_null(to, at); break;
            default: {
                const bool text = sqlite3_value_type(v) == SQLITE_TEXT;
                const char* p = text ? reinterpret_cast<const char*>(sqlite3_value_text(v))
                                     : static_cast<const char*>(sqlite3_value_blob(v));
                const int n = sqlite3_value_bytes(v);
                if (copy) {
                    std::string& h = held[static_cast<size_t>(at - 1)];
                    h.assign(p ? p : "", static_cast<size_t>(n));
                    p = h.data();
                }
                if (text) sqlite3_bind_text(to, at, p, n, SQLITE_STATIC);
                else sqlite3_bind_blob(to, at, p, n, SQLITE_STATIC);
            }
        }
    };
    int64_t read = 0;
    int filled = 0;
    while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
        sqlite3_stmt* to = read++ < inBatches ? many : one;
        const int base = to == many ? filled * columns : 0;
        for (int k = 0; k < columns; ++k) bind(to, base + k + 1, k, to == many);
        if (to == one || ++filled == batch) {
            rc = sqlite3_step(to);
            sqlite3_reset(to);
            if (rc != SQLITE_DONE) break;
            filled = 0;
        }
    }
    sqlite3_finalize(query);
    sqlite3_finalize(many);
    sqlite3_finalize(one);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 6 ? argv[5] : "attached";
    if ((argc != 5 && argc != 6) || (mode != "attached" && mode != "rows" && mode != "batch")) {
        std::fprintf(stderr, "usage: kivload_sqlite_copy TARGET_DB TARGET_TABLE SOURCE_DB SOURCE_TABLE [rows|batch]\n");
        return 2;
    }
    sqlite3* db = nullptr;
    // The attached copy opens as the benchmark's anchor does (sqlite3_open).
    const int flags = SQLITE_OPEN_READWRITE | (mode == "attached" ? SQLITE_OPEN_CREATE : SQLITE_OPEN_NOMUTEX);
    if (sqlite3_open_v2(argv[1], &db, flags, nullptr) != SQLITE_OK) {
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
    int rc;
    if (mode == "attached") {
        rc = sqlite3_exec(db, copy.c_str(), nullptr, nullptr, &err);
    } else {
        const std::string begin = "BEGIN; DELETE FROM main.\"" + table + "\"";
        rc = sqlite3_exec(db, begin.c_str(), nullptr, nullptr, &err);
        if (rc == SQLITE_OK) rc = copyThroughInterface(db, table, source, mode == "rows" ? 1 : 64);
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, &err);
        else if (!err) err = sqlite3_mprintf("%s", sqlite3_errmsg(db));
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall0;
    const double cpu = cpuSeconds() - cpu0;
    if (rc != SQLITE_OK) std::fprintf(stderr, "copy failed: %s\n", err ? err : "?");
    sqlite3_free(err);
    sqlite3_close(db);
    std::printf("copy: wall %.2f s, CPU %.2f s\n", wall.count(), cpu);
    return rc == SQLITE_OK ? 0 : 1;
}
