// BenchSupport.h - what the libzur benchmarks share: an instance of their
// own with databases filled directly through SQLite, and a connection made
// through the embedded-SQL calls as a precompiled program makes it.
#ifndef ZUR_PLATFORM_LIBZUR_BENCH_BENCHSUPPORT_H
#define ZUR_PLATFORM_LIBZUR_BENCH_BENCHSUPPORT_H

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "ZurTest.h"
#include "zurenv.h"
#include "zursql.h"

namespace zurbench {

// An instance in a folder of its own, made the current one (ZUR_INSTANCE)
// for the rest of the process.
class BenchInstance {
public:
    BenchInstance() : path_(dir_.path() + "/inst") {
        char err[256];
        zurAdmCreateInstance(path_.c_str(), err, sizeof err);
        setenv("ZUR_INSTANCE", path_.c_str(), 1);
    }

    const zurtest::TempDir& dir() const { return dir_; }

    // Creates the database name, runs script in it as user BENCH, and
    // returns the path of its database file.
    std::string createDatabase(const char* name, const char* script) {
        sqlca ca;
        zurAdmCreateDatabase(name, &ca);
        zurAdmRunScript(name, "BENCH", script, stdout, stderr);
        return path_ + "/databases/" + name + "/" + name + ".db";
    }

private:
    zurtest::TempDir dir_;
    std::string path_;
};

// Inserts rows rows into the database file through SQLite directly, in one
// transaction: insertSql is prepared once, and bindRow(statement, k) binds
// row k's values before each step.
template <typename BindRow>
void fillRows(const std::string& file, const char* insertSql, int rows, BindRow&& bindRow) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, insertSql, -1, &st, nullptr);
    for (int k = 0; k < rows; ++k) {
        bindRow(st, k);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// CONNECT TO alias (at most 8 characters) through the embedded-SQL calls.
inline void connectTo(const char* alias) {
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

}  // namespace zurbench

#endif
