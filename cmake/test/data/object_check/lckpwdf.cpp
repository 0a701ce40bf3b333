// Planted spelling: the password files' lock file created.
extern "C" int lckpwdf(void);

int planted(const char* path) { return path != nullptr ? lckpwdf() : 0; }
