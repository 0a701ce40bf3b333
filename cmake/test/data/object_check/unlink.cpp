// Planted spelling: a removal by name.
#include <unistd.h>

int planted(const char* path) { return unlink(path); }
