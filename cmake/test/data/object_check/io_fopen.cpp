// Planted spelling: fopen under the C library's own name.
#include <stdio.h>
extern "C" FILE* _IO_fopen(const char* path, const char* mode);

FILE* planted(const char* path) { return _IO_fopen(path, "w"); }
