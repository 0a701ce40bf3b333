// Planted spelling: an fopen for writing whose statement ends with a read
// mode's text.
#include <cstdio>

static int note(std::FILE* f, const char* what) { return f != nullptr && what != nullptr; }

int planted(const char* path) { return note(std::fopen(path, "w"), "r"); }
