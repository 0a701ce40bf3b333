// Planted spelling: the services' vetted stream open of a name its caller
// gives, which creates or empties the file at that name in any folder the
// folder rule accepts.  Declared as the services' header declares it (the
// object is not linked).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

FILE* ossSafeFopenVetted(const char* path, const char* fmode, mode_t mode, uint32_t options, char* message,
                         size_t size);

FILE* planted(const char* path) { return ossSafeFopenVetted(path, "w", 0644, 0, nullptr, 0); }
