// Planted use: %ds loaded with the %gs selector (push %gs; pop %ds), after
// which a plain call through the address 0x10, with no segment prefix at
// all, takes the 32-bit C library's kernel entry.
long planted(const char* path)
{
    long result;
#if defined(__i386__)
    __asm__ volatile("pushl %%gs\n\tpopl %%ds\n\tcall *0x10"
                     : "=a"(result) : "a"(10L), "b"(path) : "ecx", "edx", "memory");
#else
    __asm__ volatile("call *%%gs:0x10"
                     : "=a"(result) : "a"(10L), "D"(path) : "rcx", "rdx", "memory");
#endif
    return result;
}
