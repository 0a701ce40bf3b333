// Planted use: a System V segment attached executable (SHM_EXEC), which then
// runs bytes that no relocation or instruction of an object shows.
#include <sys/shm.h>

void* planted(int id) { return shmat(id, nullptr, SHM_EXEC); }
