// Planted spelling: a hard link made by name.
#include <unistd.h>

int planted(const char* target, const char* path) { return link(target, path); }
