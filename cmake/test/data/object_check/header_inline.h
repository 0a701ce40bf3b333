// An inline helper of a header that the compiler inlines into each caller
// (header_inline.cpp): its one fopen line is reached from every caller.
#include <stdio.h>

inline FILE* openForWriting(const char* p) { return fopen(p, "w"); }
