// Planted spelling: a mode changed by name.
#include <sys/stat.h>

int planted(const char* path) { return chmod(path, 0666); }
