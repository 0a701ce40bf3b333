// Planted spelling: the services' vetted open of a name its caller gives,
// which creates, empties or (made afresh) removes and remakes the file at
// that name in any folder the folder rule accepts, root's own included.
// Declared as the services' header declares it (the object is not linked).
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

int ossSafeOpenVetted(const char* path, int flags, mode_t mode, uint32_t options, char* message, size_t size);

int planted(const char* path) { return ossSafeOpenVetted(path, 01 | 0100 | 01000, 0644, 0x1, nullptr, 0); }
