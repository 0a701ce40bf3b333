// Planted spelling: an extended attribute set on a name.
#include <sys/xattr.h>

int planted(const char* path) { return lsetxattr(path, "user.a", "b", 1, 0); }
