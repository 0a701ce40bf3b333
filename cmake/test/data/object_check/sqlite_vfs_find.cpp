// Planted use: SQLite's default VFS, whose xDelete removes a file by name
// (its call through the VFS's pointer leaves no relocation).
#include <sqlite3.h>

int planted(const char* path)
{
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    return vfs ? vfs->xDelete(vfs, path, 0) : SQLITE_ERROR;
}
