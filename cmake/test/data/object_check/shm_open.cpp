// Planted spelling: a POSIX shared-memory segment opened by its name (a
// file under /dev/shm).
#include <fcntl.h>
#include <sys/mman.h>

int planted(const char* name) { return shm_open(name, O_RDWR | O_CREAT, 0600); }
