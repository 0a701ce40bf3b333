// Planted spelling: a file created under a name made from a template
// with a suffix.
#include <stdlib.h>

int planted(char* name) { return mkstemps(name, 4); }
