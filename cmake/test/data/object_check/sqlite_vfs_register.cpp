// Planted use: a VFS of its own registered as SQLite's default, through
// which every later open of a database acts on names as it likes.
#include <sqlite3.h>

int planted(sqlite3_vfs* vfs) { return sqlite3_vfs_register(vfs, 1); }
