// Planted spelling: a shared library loaded by a name (a path searched or
// given), which runs its constructors.
#include <dlfcn.h>

void* planted(const char* path) { return dlopen(path, RTLD_NOW); }
