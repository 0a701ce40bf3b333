// Planted spelling: a database file opened by the library (it follows links).
#include <sqlite3.h>

int planted(const char* path, sqlite3** db) {
    return sqlite3_open_v2(path, db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
}
