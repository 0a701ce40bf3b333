// Planted spelling: a file's times changed in an object built with a 64-bit
// time_t (_TIME_BITS=64, set for this source by the build): a 32-bit object
// calls the C library's __utimes64 for it.
#include <sys/time.h>

int planted(const char* path) { return utimes(path, nullptr); }
