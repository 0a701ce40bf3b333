// Planted spelling: a file emptied by name.
#include <unistd.h>

int planted(const char* path) { return truncate(path, 0); }
