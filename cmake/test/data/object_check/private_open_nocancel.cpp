// Planted use: the C library's private open, bound by name to its private
// version (GLIBC_PRIVATE), making a file by name.
#include <fcntl.h>

extern "C" int plantedOpenNoCancel(const char*, int, ...);
__asm__(".symver plantedOpenNoCancel,__open_nocancel@GLIBC_PRIVATE");

int planted(const char* path) { return plantedOpenNoCancel(path, O_WRONLY | O_CREAT, 0644); }
