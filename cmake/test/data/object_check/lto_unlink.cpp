// Planted object built with link-time optimisation (-flto): its call of
// unlink sits in intermediate code and leaves no relocation.
#include <unistd.h>

int planted(const char* path) { return unlink(path); }
