// Planted use: the folder where SQLite makes its temporary files, set
// through its data symbol.
#include <sqlite3.h>

void planted(const char* path) { sqlite3_temp_directory = sqlite3_mprintf("%s", path); }
