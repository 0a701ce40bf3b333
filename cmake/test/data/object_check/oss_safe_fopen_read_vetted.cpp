// Planted spelling: the services' vetted read of a name its caller gives,
// as a stream.  Declared as the services' header declares it (the object
// is not linked).
#include <stddef.h>
#include <stdio.h>

FILE* ossSafeFopenReadVetted(const char* path, char* message, size_t size);

FILE* planted(const char* path) { return ossSafeFopenReadVetted(path, nullptr, 0); }
