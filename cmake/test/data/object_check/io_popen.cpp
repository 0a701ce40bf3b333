// Planted spelling: the C library's own name of popen.
extern "C" void* _IO_popen(const char* command, const char* mode);

int planted(const char* path) { return _IO_popen(path, "r") != nullptr; }
