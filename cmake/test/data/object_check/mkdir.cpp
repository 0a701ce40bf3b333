// Planted spelling: a folder made by name.
#include <sys/stat.h>

int planted(const char* path) { return mkdir(path, 0700); }
