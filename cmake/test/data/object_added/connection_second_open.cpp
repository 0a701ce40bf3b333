// The connection's source with one more plain sqlite3_open_v2 (following a
// link, creating): the object check must count it as a second use in
// platform/libzur/src/Connection.cpp beside the reviewed one.
#include "../../../../platform/libzur/src/Connection.cpp"

int zurPlantedSecondOpen(const char* path, sqlite3** db) {
    return sqlite3_open_v2(path, db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
}
