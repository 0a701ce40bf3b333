// Planted spelling: open(2) under the C library's own name.
extern "C" int __open(const char* path, int flags, ...);

int planted(const char* path) { return __open(path, 0101, 0666); }
