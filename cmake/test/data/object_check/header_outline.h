// An inline helper of a header that the compiler keeps out of line: each
// object that uses it holds one copy of it, with one fopen in it.
#include <stdio.h>

__attribute__((noinline)) inline FILE* openForAppending(const char* p) { return fopen(p, "a"); }
