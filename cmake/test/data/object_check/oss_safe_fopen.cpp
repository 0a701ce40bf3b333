// Planted spelling: the services' safe open for a stream, of a name its
// caller gives.  Declared as the services' header declares it (the object
// is not linked).
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

FILE* ossSafeFopen(const char* path, const char* fmode, mode_t mode, uint32_t options);

FILE* planted(const char* path) { return ossSafeFopen(path, "w", 0600, 0); }
