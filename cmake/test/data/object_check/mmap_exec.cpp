// Planted use: memory mapped executable, which runs bytes that no
// relocation or instruction of an object shows.
#include <sys/mman.h>

void* planted(unsigned long size) {
    return mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}
