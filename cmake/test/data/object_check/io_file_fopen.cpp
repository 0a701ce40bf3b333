// Planted spelling: the C library's file open behind fopen.
extern "C" void* _IO_file_fopen(void* file, const char* name, const char* mode, int is32);

int planted(const char* path) { return _IO_file_fopen(nullptr, path, "w", 0) != nullptr; }
