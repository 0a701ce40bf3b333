// Planted spelling: a folder's entries listed by the folder's name.
#include <dirent.h>

DIR* planted(const char* path) { return opendir(path); }
