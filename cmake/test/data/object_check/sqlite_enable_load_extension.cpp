// Planted use: the loading of extension libraries by SQL (load_extension())
// and by sqlite3_load_extension enabled on a connection.
#include <sqlite3.h>

int planted(sqlite3* db) { return sqlite3_enable_load_extension(db, 1); }
