// Planted spelling: the services' mode change of the name its caller gives.
#include <stdint.h>

int ossFileSetPermissions(const char* path, uint32_t permissions);

int planted(const char* path) { return ossFileSetPermissions(path, 0666); }
