// Planted use: a folder's descriptor taken by name through the mount API
// (any *at open in it then reaches what the name named, links followed).
#include <fcntl.h>
#include <sys/mount.h>

int planted(const char* path) { return open_tree(AT_FDCWD, path, 0); }
