// Planted spelling: the services' folder open by a name its caller gives,
// whose descriptor reaches every file of that folder (root's own folders
// included) through the opens inside a folder.  Declared as the services'
// header declares it (the object is not linked).
#include <stddef.h>

int ossSafeFolderOpen(const char* path, char* message, size_t size);

int planted(const char* path) { return ossSafeFolderOpen(path, nullptr, 0); }
