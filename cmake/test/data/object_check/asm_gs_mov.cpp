// Planted use: the 32-bit C library's kernel entry read from %gs:0x10 by a
// mov and called through a register (unlink is system call 10 there).
long planted(const char* path)
{
    long result;
#if defined(__i386__)
    __asm__ volatile("movl %%gs:0x10, %%esi\n\tcall *%%esi"
                     : "=a"(result) : "a"(10L), "b"(path) : "ecx", "edx", "esi", "memory");
#else
    __asm__ volatile("movq %%gs:0x10, %%rsi\n\tcall *%%rsi"
                     : "=a"(result) : "a"(10L), "D"(path) : "rcx", "rdx", "rsi", "memory");
#endif
    return result;
}
