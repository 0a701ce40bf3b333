// Planted spelling: a file created under a name made from a template,
// with open flags.
#include <fcntl.h>
#include <stdlib.h>

int planted(char* name) { return mkostemp(name, O_CLOEXEC); }
