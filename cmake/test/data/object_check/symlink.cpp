// Planted spelling: a symbolic link made by name.
#include <unistd.h>

int planted(const char* target, const char* path) { return symlink(target, path); }
