// Planted spelling: a file of a name made swap space.
extern "C" int swapon(const char* path, int flags);

int planted(const char* path) { return swapon(path, 0); }
