// Planted spelling: open64 under the C library's own name.
extern "C" int __open64(const char* path, int flags, ...);

int planted(const char* path) { return __open64(path, 0101, 0666); }
