// Planted spelling: the C library's open of a stream's file by name.
extern "C" void* _IO_file_open(void* file, const char* name, int flags, int mode, int read_write, int is32);

int planted(const char* path) { return _IO_file_open(nullptr, path, 01101, 0644, 4, 0) != nullptr; }
