// Planted spelling: the services' vetted read of a name its caller gives,
// which reads the file at that name in any folder the folder rule accepts,
// root's own (and its secrets) included.  Declared as the services' header
// declares it (the object is not linked).
#include <stddef.h>

int ossSafeOpenReadVetted(const char* path, char* message, size_t size);

int planted(const char* path) { return ossSafeOpenReadVetted(path, nullptr, 0); }
