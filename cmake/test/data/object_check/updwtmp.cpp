// Planted spelling: a login record appended to the file named.
extern "C" void updwtmp(const char* file, const void* record);

int planted(const char* path) { return (updwtmp(path, nullptr), 0); }
