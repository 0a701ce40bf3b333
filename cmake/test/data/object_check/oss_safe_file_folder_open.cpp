// Planted spelling: the services' open of the folder of a file name its
// caller gives.  Declared as the services' header declares it (the object is
// not linked).
#include <stddef.h>

int ossSafeFileFolderOpen(const char* path, const char** base, char* message, size_t size);

int planted(const char* path, const char** base) { return ossSafeFileFolderOpen(path, base, nullptr, 0); }
