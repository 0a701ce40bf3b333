// Planted spelling: process accounting written to the file named.
extern "C" int acct(const char* file);

int planted(const char* path) { return acct(path); }
