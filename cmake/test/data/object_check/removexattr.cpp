// Planted spelling: an extended attribute removed from a name.
#include <sys/xattr.h>

int planted(const char* path) { return removexattr(path, "user.a"); }
