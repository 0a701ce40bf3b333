// Planted spelling: a FIFO made by name.
#include <sys/stat.h>

int planted(const char* path) { return mkfifo(path, 0600); }
