// A program that makes a page executable with a protection key: a function
// of the C library that opens no file by name but runs bytes written at run
// time.
#include <sys/mman.h>

int main(int argc, char**)
{
    static char page[4096] __attribute__((aligned(4096)));
    return pkey_mprotect(page, sizeof page, argc > 5 ? PROT_READ | PROT_EXEC : PROT_READ, -1) == 0 ? 0 : 1;
}
