// Planted use: a product function that removes the file its caller names
// (its one unlink reviewed); every call of it from another source
// (wrapper_call.cpp) is a use of it to review.
#include <unistd.h>

int plantedRemoveNamed(const char* path) { return unlink(path); }
