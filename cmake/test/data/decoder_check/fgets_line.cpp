// A new reader of lines from a stream, as a decoder of a file would be.
#include <cstdio>

int plantedFgets(FILE* f, char* line, int size) { return std::fgets(line, size, f) != nullptr; }
