// Planted spelling: a file created in the temporary folder.
#include <stdio.h>

FILE* planted() { return tmpfile(); }
