// Planted use: fopen's address kept in a loaded data section named like one
// that holds no program data (.gnu.opener), and called through it.
#include <stdio.h>

__attribute__((section(".gnu.opener"), used)) static FILE* (*volatile opener)(const char*, const char*) = fopen;

int planted(const char* path)
{
    FILE* f = opener(path, "w");
    return f ? fclose(f) : -1;
}
