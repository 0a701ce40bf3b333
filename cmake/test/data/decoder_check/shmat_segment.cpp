// A new attach of a shared segment that another process writes.
#include <sys/shm.h>

void* plantedShmat(int segment) { return shmat(segment, nullptr, SHM_RDONLY); }
