// Planted spelling: an extended attribute set on a name, through a link.
#include <sys/xattr.h>

int planted(const char* path) { return setxattr(path, "user.a", "b", 1, 0); }
