// SqliteOpen.h - the one place where the engine opens an SQLite connection,
// and the fence that keeps every statement of such a connection from
// opening a file by a name that the SQL text gives.
#pragma once

#include <sqlite3.h>

namespace zur {

// Opens the database at path with sqlite3_open_v2 (flags as given, no VFS
// of the caller's) and fences the connection before anything is prepared
// on it: no database may be attached (SQLITE_LIMIT_ATTACHED 0, which also
// stops VACUUM INTO, whose copy is an attached file), and an authorizer
// refuses every ATTACH (a file by name, VACUUM's copy included) and the
// pragmas that name a folder (temp_store_directory, data_store_directory).
// The answer is sqlite3_open_v2's; *db is set as it sets it (close it on a
// failure too).  A connection whose fence cannot be set is closed and
// answers SQLITE_ERROR with *db null.
int sqliteOpen(const char* path, int flags, sqlite3** db);

// The function test of an authorizer (SQLITE_FUNCTION, the function's
// name): true when the statement may call it.
using SqliteFunctionTest = bool (*)(const char* name);

// Sets the connection's authorizer to the fence's with a function test
// added (null: every function allowed).  The only way the engine sets an
// authorizer, so that a later one never drops the fence.
void sqliteSetStatementAuthorizer(sqlite3* db, SqliteFunctionTest functions);

// A connection's FOR UPDATE cursors begin (1) or end (-1) standing on
// rows: while any connection of the process has one on a row, a DELETE
// prepared then deletes its rows one by one, each heard by the update hook
// (SQLite's one-step emptying of a table is heard by none).
void sqliteRowsStoodOn(int delta);

// True when an authorizer's action names a file or folder by a name that
// the statement gives (ATTACH, the folder pragmas): the fence's rule.
bool sqliteActionNamesFile(int action, const char* first);

}  // namespace zur
