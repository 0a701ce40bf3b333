// Planted spelling: the login records' file set to a name (later writes go there).
extern "C" int utmpname(const char* file);

int planted(const char* path) { return utmpname(path); }
