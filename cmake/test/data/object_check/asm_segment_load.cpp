// Planted use: %ds loaded by lds from a far pointer that holds the %gs
// selector, after which a plain call through the address 0x10 takes the
// 32-bit C library's kernel entry.
long planted(const char* path, const void* far)
{
    long result;
#if defined(__i386__)
    __asm__ volatile("lds (%%edi), %%esi\n\tcall *0x10"
                     : "=a"(result) : "a"(10L), "b"(path), "D"(far) : "ecx", "edx", "esi", "memory");
#else
    (void)far;
    __asm__ volatile("call *%%gs:0x10"
                     : "=a"(result) : "a"(10L), "D"(path) : "rcx", "rdx", "memory");
#endif
    return result;
}
