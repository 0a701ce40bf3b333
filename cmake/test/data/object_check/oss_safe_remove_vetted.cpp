// Planted spelling: the services' vetted removal of a name its caller
// gives, which removes the file at that name in any folder the folder rule
// accepts, root's own included.  Declared as the services' header declares
// it (the object is not linked).
#include <stddef.h>

int ossSafeRemoveVetted(const char* path, char* message, size_t size);

int planted(const char* path) { return ossSafeRemoveVetted(path, nullptr, 0); }
