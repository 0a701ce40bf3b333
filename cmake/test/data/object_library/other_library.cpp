// A shared library that stands for one outside the tree and its runtimes
// (as zlib would be, with gzopen): it writes a file by the name it is given.
// Not a product library: the object check's test links a planted library
// with it.
#include <cstdio>

extern "C" int plantedOtherWrite(const char* name) {
    std::FILE* f = std::fopen(name, "w");
    return f ? std::fclose(f) : -1;
}
