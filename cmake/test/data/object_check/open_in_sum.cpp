// Planted spelling: an open as an operand.
#include <fcntl.h>

int planted(const char* path, int flags) { return 0 + open(path, flags); }
