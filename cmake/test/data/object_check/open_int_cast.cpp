// Planted spelling: an open inside a cast, flags in a variable.
#include <fcntl.h>

int planted(const char* path, int flags) { return (int)open(path, flags); }
