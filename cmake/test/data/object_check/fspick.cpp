// Planted use: a file system's configuration descriptor taken by name.
#include <fcntl.h>
#include <sys/mount.h>

int planted(const char* path) { return fspick(AT_FDCWD, path, 0); }
