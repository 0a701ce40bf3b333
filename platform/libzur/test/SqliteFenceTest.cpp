// SqliteFenceTest.cpp - a connection the engine opens (sqliteOpen, the one
// place where it opens one) refuses every statement that would open or make
// a file, or move SQLite's folders, by a name of the statement's own:
// ATTACH in each spelling, VACUUM INTO, and the folder pragmas; a later
// authorizer with a function test keeps that fence.  Nothing is made at the
// names.  Ordinary statements and pragmas still run.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "SqliteOpen.h"
#include "ZurTest.h"

namespace {

// "rc message" of a statement run on db ("0" when it runs), with the
// parameter bound to bound when the statement has one.
std::string run(sqlite3* db, const std::string& sql, const std::string& bound = "") {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    if (rc == SQLITE_OK && st != nullptr) {
        if (sqlite3_bind_parameter_count(st) > 0) sqlite3_bind_text(st, 1, bound.c_str(), -1, SQLITE_TRANSIENT);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        }
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    const std::string out = rc == SQLITE_OK ? "0" : std::to_string(rc) + " " + sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return out;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool noUpper(const char* name) { return sqlite3_stricmp(name, "upper") != 0; }

struct Case {
    const char* name;
    std::string sql;        // FOLDER stands for the test's folder
    std::string bound;      // the parameter's value (FOLDER replaced)
    std::string outcome;    // run's answer on the fenced connection
    const char* limitOnly;  // its answer with the authorizer taken away (nullptr: not run then)
    const char* made;       // the file that would be made ("" none)
};

std::string withFolder(std::string text, const std::string& folder) {
    for (size_t at; (at = text.find("FOLDER")) != std::string::npos;) text.replace(at, 6, folder);
    return text;
}

// 0: the connection as sqliteOpen leaves it; 1: with the statement
// authorizer set later (every connection of the engine gets one, with its
// function test); 2: with the authorizer taken away by the test, which the
// engine never does (sqlite3_set_authorizer is an entry point of the object
// check, used only by sqliteOpen's file): the limit on attached databases
// alone still stops ATTACH and VACUUM INTO.
class SqliteFence : public testing::TestWithParam<int> {};

TEST_P(SqliteFence, StatementsThatNameAFileAreRefused) {
    zurtest::TempDir dir;
    const std::string database = dir.file("main.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(zur::sqliteOpen(database.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db), SQLITE_OK);
    ASSERT_NE(db, nullptr);
    if (GetParam() == 1) zur::sqliteSetStatementAuthorizer(db, noUpper);
    if (GetParam() == 2) sqlite3_set_authorizer(db, nullptr, nullptr);
    const std::string denied = "23 not authorized";
    const std::string deniedAtRun = "23 authorization denied";
    const char* tooMany = "1 too many attached databases - max 0";
    const std::vector<Case> cases = {
        {"a table made", "CREATE TABLE t (x)", "", "0", "0", ""},
        {"a row", "INSERT INTO t VALUES (1)", "", "0", "0", ""},
        {"the log's mode", "PRAGMA journal_mode=WAL", "", "0", "0", ""},
        // VACUUM INTO attaches its copy when it runs: refused then.
        {"VACUUM INTO", "VACUUM INTO 'FOLDER/copy.db'", "", deniedAtRun, tooMany, "copy.db"},
        {"VACUUM INTO a URI", "VACUUM INTO 'file:FOLDER/uri-copy.db'", "", deniedAtRun, tooMany, "uri-copy.db"},
        {"VACUUM INTO a parameter", "VACUUM INTO ?", "FOLDER/bound-copy.db", deniedAtRun, tooMany, "bound-copy.db"},
        {"VACUUM", "VACUUM", "", deniedAtRun, tooMany, ""},
        {"ATTACH a name", "ATTACH 'FOLDER/other.db' AS x", "", denied, tooMany, "other.db"},
        {"ATTACH DATABASE", "ATTACH DATABASE 'FOLDER/other2.db' AS x", "", denied, tooMany, "other2.db"},
        {"ATTACH a parameter", "ATTACH ? AS x", "FOLDER/bound.db", denied, tooMany, "bound.db"},
        {"ATTACH a URI", "ATTACH 'file:FOLDER/uri.db?mode=rwc' AS x", "", denied, tooMany, "uri.db"},
        {"ATTACH a temporary database", "ATTACH '' AS x", "", denied, tooMany, ""},
        {"ATTACH in memory", "ATTACH ':memory:' AS x", "", denied, tooMany, ""},
        {"the temporary folder set", "PRAGMA temp_store_directory = 'FOLDER'", "", denied, nullptr, ""},
        {"the temporary folder in capitals", "PRAGMA TEMP_STORE_DIRECTORY='FOLDER'", "", denied, nullptr, ""},
        {"the temporary folder of a schema", "PRAGMA main.temp_store_directory = 'FOLDER'", "", denied, nullptr, ""},
        {"the temporary folder read", "PRAGMA temp_store_directory", "", denied, nullptr, ""},
        {"the data folder set", "PRAGMA data_store_directory = 'FOLDER'", "", denied, nullptr, ""},
        {"the data folder read", "PRAGMA data_store_directory", "", denied, nullptr, ""},
        {"a count after them", "SELECT count(*) FROM t", "", "0", "0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (GetParam() == 2 && c.limitOnly == nullptr) continue;
        EXPECT_EQ(run(db, withFolder(c.sql, dir.path()), withFolder(c.bound, dir.path())),
                  GetParam() == 2 ? std::string(c.limitOnly) : c.outcome);
        if (*c.made) {
            EXPECT_FALSE(exists(dir.file(c.made))) << "a file was made at " << c.made;
        }
    }
    // No database attached: only main is listed.
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM pragma_database_list", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    sqlite3_finalize(st);
    EXPECT_EQ(sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, -1), 0);
    // The function test of the later authorizer is applied too.
    EXPECT_EQ(run(db, "SELECT upper('a')"), GetParam() == 1 ? "1 not authorized to use function: upper" : "0");
    EXPECT_EQ(run(db, "SELECT lower('A')"), "0");
    sqlite3_close(db);
}

INSTANTIATE_TEST_SUITE_P(Authorizers, SqliteFence, testing::Values(0, 1, 2));

}  // namespace
