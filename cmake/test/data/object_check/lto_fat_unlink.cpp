// Planted object built with link-time optimisation that keeps machine code
// beside its intermediate code (-flto -ffat-lto-objects): a program linked
// with -flto is made from the intermediate code, not from the machine code
// the check would read.
#include <unistd.h>

int planted(const char* path) { return unlink(path); }
