// Planted spelling: a folder created under a name made from a template.
#include <stdlib.h>

char* planted(char* name) { return mkdtemp(name); }
