// Planted import: a function of the C library that the list of library
// imports does not review (the test takes it off the list if it is there).
#include <cstring>

int planted(const char* a, const char* b) { return strverscmp(a, b); }
