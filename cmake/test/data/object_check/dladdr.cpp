// Planted use: a loaded object's base and symbol table from an address in
// it, from which a function of it can be found by its name.
#include <dlfcn.h>

int planted(const void* address, Dl_info* info) { return dladdr(address, info); }
