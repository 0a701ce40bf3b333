// Planted spelling: a program run by its path.
#include <unistd.h>

int planted(const char* path, char* const argv[]) { return execv(path, argv); }
