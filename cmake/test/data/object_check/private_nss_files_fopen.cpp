// Planted use: the C library's private fopen of its name-service files,
// bound by name to its private version (GLIBC_PRIVATE).
#include <stdio.h>

extern "C" FILE* plantedNssFopen(const char*);
__asm__(".symver plantedNssFopen,__nss_files_fopen@GLIBC_PRIVATE");

int planted(const char* path)
{
    FILE* f = plantedNssFopen(path);
    return f ? fclose(f) : -1;
}
