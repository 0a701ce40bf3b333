// Planted spelling: the fortified open, called by its own name.
extern "C" int __open_2(const char* path, int flags);

int planted(const char* path) { return __open_2(path, 01); }
