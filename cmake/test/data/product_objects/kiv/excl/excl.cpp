// A product library that the default build leaves out but a product
// program links: it removes the name it is given.
#include <unistd.h>
int removeNamed(const char* name) { return unlink(name); }
