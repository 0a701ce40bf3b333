// Planted spelling: the services' open of a name its caller gives inside a
// folder descriptor, which creates, empties or (made afresh) removes and
// remakes the file at that name in whatever folder the descriptor holds.
// Declared as the services' header declares it (the object is not linked).
#include <stdint.h>
#include <sys/types.h>

int ossSafeOpenAt(int folder, const char* name, int flags, mode_t mode, uint32_t options);

int planted(int folder, const char* name) { return ossSafeOpenAt(folder, name, 01 | 0100 | 01000, 0644, 0x1); }
