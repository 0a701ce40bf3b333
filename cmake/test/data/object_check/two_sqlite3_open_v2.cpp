// Planted calls: two call sites of one entry point in one source, which a
// list that reviews one call must refuse.
#include <sqlite3.h>

int planted(const char* path, sqlite3** db, sqlite3** other) {
    const int rc = sqlite3_open_v2(path, db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    return rc + sqlite3_open_v2(path, other, SQLITE_OPEN_READWRITE, nullptr);
}
