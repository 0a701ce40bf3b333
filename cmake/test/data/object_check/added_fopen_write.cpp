// Planted call: fopen(p, "w"), which the test counts as a call in the
// services' user source (common/zide/Linux/src/ossUserLinux.cpp) beside its
// reviewed fopen of the controlling terminal.
#include <stdio.h>

FILE* planted(const char* p) { return fopen(p, "w"); }
