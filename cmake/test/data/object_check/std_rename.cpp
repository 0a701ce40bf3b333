// Planted spelling: the C library's rename through std::.
#include <cstdio>

int planted(const char* from, const char* to) { return std::rename(from, to); }
