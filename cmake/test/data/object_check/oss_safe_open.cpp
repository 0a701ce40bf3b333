// Planted spelling: the services' safe open of a name its caller gives,
// which guards the name and not the folder it lies in.  Declared as the
// services' header declares it (the object is not linked).
#include <stdint.h>
#include <sys/types.h>

int ossSafeOpen(const char* path, int flags, mode_t mode, uint32_t options);

int planted(const char* path) { return ossSafeOpen(path, 01 | 0100, 0600, 0); }
