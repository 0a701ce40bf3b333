// SqliteOpen.cpp - the engine's one open of an SQLite connection and the
// fence on every statement of it (see SqliteOpen.h).
//
// A statement's text can reach a file by name without any call of the
// engine's: ATTACH opens or makes the database file it names (a URI with
// its own VFS options too), VACUUM INTO writes a copy of the database to a
// file it names, and the pragmas temp_store_directory and
// data_store_directory move where SQLite makes its temporary and relative
// database files.  No list of the engine's call sites can see SQL text, so
// the fence is set on the connection itself, before its first statement.
#include "SqliteOpen.h"

#include <atomic>
#include <string>


namespace zur {

namespace {

// The connections of the process whose FOR UPDATE cursors stand on rows
// (sqliteRowsStoodOn).
std::atomic<int> rowsStoodOn{0};

// The authorizer of every connection: the fence first, then the function
// test (in the user data) when one is set.
int authorize(void* data, int action, const char* first, const char* second, const char*, const char*) {
    if (sqliteActionNamesFile(action, first)) return SQLITE_DENY;
    // While a FOR UPDATE cursor stands on a row, a DELETE of a table's
    // rows deletes them one by one (SQLite's answer to an ignore here), so
    // that each deleted row reaches the update hook that tells a cursor its
    // row is gone (Connection::standOn); otherwise SQLite may empty a table
    // at once, which no hook hears of.  With no cursor on a row (a refresh
    // emptying its target among them) the DELETE keeps that one step.  A
    // DROP asks a DELETE of the object right after its own action, and of
    // SQLite's schema tables: those are let through (an ignore would skip
    // the DROP).  The questions come within one prepare on this thread.
    thread_local std::string dropping;
    if (action == SQLITE_DROP_TABLE || action == SQLITE_DROP_TEMP_TABLE || action == SQLITE_DROP_VIEW ||
        action == SQLITE_DROP_TEMP_VIEW)
        dropping = first ? first : "";
    else if (action == SQLITE_DELETE && first != nullptr && sqlite3_strnicmp(first, "sqlite_", 7) != 0) {
        const bool drop = dropping == first;
        dropping.clear();
        if (!drop && rowsStoodOn.load(std::memory_order_relaxed) > 0) return SQLITE_IGNORE;
    }
    if (action == SQLITE_FUNCTION && data != nullptr && second != nullptr) {
        const auto functions = reinterpret_cast<SqliteFunctionTest>(data);
        if (!functions(second)) return SQLITE_DENY;
    }
    return SQLITE_OK;
}

int setAuthorizer(sqlite3* db, SqliteFunctionTest functions) {
    return sqlite3_set_authorizer(db, authorize, reinterpret_cast<void*>(functions));
}

}  // namespace

bool sqliteActionNamesFile(int action, const char* first) {
    // Every ATTACH, whatever its name: a file, a URI, "" for a temporary
    // one (VACUUM's own copy is one, and VACUUM is not used).
    if (action == SQLITE_ATTACH) return true;
    if (action == SQLITE_PRAGMA && first != nullptr)
        return sqlite3_stricmp(first, "temp_store_directory") == 0 ||
               sqlite3_stricmp(first, "data_store_directory") == 0;
    return false;
}

int sqliteOpen(const char* path, int flags, sqlite3** db) {
    const int rc = sqlite3_open_v2(path, db, flags, nullptr);
    if (rc != SQLITE_OK || *db == nullptr) return rc;
    sqlite3_limit(*db, SQLITE_LIMIT_ATTACHED, 0);
    if (sqlite3_limit(*db, SQLITE_LIMIT_ATTACHED, -1) != 0 || setAuthorizer(*db, nullptr) != SQLITE_OK) {
        sqlite3_close(*db);
        *db = nullptr;
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

void sqliteSetStatementAuthorizer(sqlite3* db, SqliteFunctionTest functions) { setAuthorizer(db, functions); }

void sqliteRowsStoodOn(int delta) { rowsStoodOn.fetch_add(delta, std::memory_order_relaxed); }

}  // namespace zur
