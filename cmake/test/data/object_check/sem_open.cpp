// Planted spelling: a POSIX named semaphore (a file under /dev/shm).
#include <fcntl.h>
#include <semaphore.h>

sem_t* planted(const char* name) { return sem_open(name, O_CREAT, 0600, 1u); }
