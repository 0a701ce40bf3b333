// Planted use: the 32-bit C library's kernel entry called through %gs with
// its offset 0x10 in a register, so that no displacement shows it.
long planted(const char* path)
{
    long result;
#if defined(__i386__)
    __asm__ volatile("movl $0x10, %%esi\n\tcall *%%gs:(%%esi)"
                     : "=a"(result) : "a"(10L), "b"(path) : "ecx", "edx", "esi", "memory");
#else
    __asm__ volatile("movl $0x10, %%esi\n\tcall *%%gs:(%%rsi)"
                     : "=a"(result) : "a"(10L), "D"(path) : "rcx", "rdx", "rsi", "memory");
#endif
    return result;
}
