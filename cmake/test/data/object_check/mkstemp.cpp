// Planted spelling: a file created under a name made from a template.
#include <stdlib.h>

int planted(char* name) { return mkstemp(name); }
