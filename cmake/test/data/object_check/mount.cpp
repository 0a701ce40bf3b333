// Planted spelling: a file system mounted over a name.
extern "C" int mount(const char* source, const char* target, const char* type, unsigned long flags, const void* data);

int planted(const char* path) { return mount(path, "/mnt", "none", 4096, nullptr); }
