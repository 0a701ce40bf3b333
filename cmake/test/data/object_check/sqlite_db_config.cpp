// Planted use: sqlite3_db_config with SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION,
// which enables sqlite3_load_extension on the connection.
#include <sqlite3.h>

int planted(sqlite3* db)
{
    int now = 0;
    return sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, &now);
}
