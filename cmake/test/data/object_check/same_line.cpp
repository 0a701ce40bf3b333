// Planted calls: two calls of one entry point on one source line, which a
// list that reviews one use must refuse.
#include <sqlite3.h>

int planted(const char* a, const char* b, sqlite3** db) {
    return sqlite3_open_v2(a, db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK ? 0 : sqlite3_open_v2(b, db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
}
