// Planted use: the C library's private open declared and called by its
// plain name; the link binds it to the only version the C library gives it
// (GLIBC_PRIVATE).
#include <fcntl.h>

extern "C" int __open_nocancel(const char*, int, ...);

int planted(const char* path) { return __open_nocancel(path, O_WRONLY | O_CREAT, 0644); }
