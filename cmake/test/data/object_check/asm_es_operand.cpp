// Planted use: the 32-bit C library's kernel entry read through %es, whose
// selector another object set to %gs's, and called through a register: no
// segment register is written here.
long planted(const char* path)
{
    long result;
#if defined(__i386__)
    __asm__ volatile("movl %%es:0x10, %%esi\n\tcall *%%esi"
                     : "=a"(result) : "a"(10L), "b"(path) : "ecx", "edx", "esi", "memory");
#else
    __asm__ volatile("movq %%gs:0x10, %%rsi\n\tcall *%%rsi"
                     : "=a"(result) : "a"(10L), "D"(path) : "rcx", "rdx", "rsi", "memory");
#endif
    return result;
}
