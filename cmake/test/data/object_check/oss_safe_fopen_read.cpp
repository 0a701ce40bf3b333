// Planted spelling: the services' safe read-open for a stream, of a name
// its caller gives.  Declared as the services' header declares it (the
// object is not linked).
#include <stdio.h>

FILE* ossSafeFopenRead(const char* path);

FILE* planted(const char* path) { return ossSafeFopenRead(path); }
