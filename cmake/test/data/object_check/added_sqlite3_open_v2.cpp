// Planted call: one more plain sqlite3_open_v2 (following a link, creating),
// which the test counts as a call in the connection's source
// (platform/libzur/src/Connection.cpp) beside the reviewed one.
#include <sqlite3.h>

int planted(const char* path, sqlite3** db) {
    return sqlite3_open_v2(path, db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
}
