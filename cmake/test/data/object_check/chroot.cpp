// Planted spelling: the root folder changed to a name.
extern "C" int chroot(const char* path);

int planted(const char* path) { return chroot(path); }
