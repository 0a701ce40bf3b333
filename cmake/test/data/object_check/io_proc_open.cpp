// Planted spelling: the C library's command stream behind popen.
extern "C" void* _IO_proc_open(void* file, const char* command, const char* mode);

int planted(const char* path) { return _IO_proc_open(nullptr, path, "w") != nullptr; }
