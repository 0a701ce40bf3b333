// Planted spelling: the times of a name in a folder changed.
#include <fcntl.h>
#include <sys/time.h>

int planted(const char* path) { return futimesat(AT_FDCWD, path, nullptr); }
