// Planted spelling: an open inside a macro.
#include <fcntl.h>

#define PLANTED_OPEN_FOR_LOG(p) open((p), O_WRONLY | O_APPEND)

int planted(const char* path) { return PLANTED_OPEN_FOR_LOG(path); }
