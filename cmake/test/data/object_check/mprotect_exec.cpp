// Planted use: memory made executable, which then runs bytes that no
// relocation or instruction of an object shows.
#include <sys/mman.h>

int planted(void* at, unsigned long size) { return mprotect(at, size, PROT_READ | PROT_EXEC); }
