// Planted use: an extension library loaded and run by name.
#include <sqlite3.h>

int planted(sqlite3* db, const char* library) { return sqlite3_load_extension(db, library, nullptr, nullptr); }
