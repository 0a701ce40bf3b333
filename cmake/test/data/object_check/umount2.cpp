// Planted spelling: a file system taken off a name.
extern "C" int umount2(const char* target, int flags);

int planted(const char* path) { return umount2(path, 2); }
