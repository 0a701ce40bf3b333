// Planted call: fopen(p, "w"), which the test counts as a call in the
// administration tool's source (platform/libzur/tools/zuradm.cpp) beside
// its reviewed read-only fopen of the script file.
#include <stdio.h>

FILE* planted(const char* p) { return fopen(p, "w"); }
