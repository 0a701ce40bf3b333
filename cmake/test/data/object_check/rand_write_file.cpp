// Planted use: OpenSSL writing its random seed to a file by name.
extern "C" int RAND_write_file(const char* name);

int planted(const char* path) { return RAND_write_file(path); }
