// Planted use: the working folder changed by name (every relative name
// after it moves).
#include <unistd.h>

int planted(const char* path) { return chdir(path); }
