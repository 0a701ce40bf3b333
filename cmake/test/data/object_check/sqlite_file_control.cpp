// Planted use: SQLite's VFS fetched from an open connection
// (SQLITE_FCNTL_VFS_POINTER), whose xDelete removes a file by name.
#include <sqlite3.h>

int planted(sqlite3* db, const char* path)
{
    sqlite3_vfs* vfs = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK || vfs == nullptr)
        return SQLITE_ERROR;
    return vfs->xDelete(vfs, path, 0);
}
