// Planted use: the 32-bit C library's kernel entry called through %fs, which
// another object loaded with the %gs selector (mov %gs,%cx; mov %cx,%fs):
// call *%fs:0x10, with no %gs operand to show it.
long planted(const char* path)
{
    long result;
#if defined(__i386__)
    __asm__ volatile("call *%%fs:0x10"
                     : "=a"(result) : "a"(10L), "b"(path) : "ecx", "edx", "memory");
#else
    __asm__ volatile("call *%%gs:0x10"
                     : "=a"(result) : "a"(10L), "D"(path) : "rcx", "rdx", "memory");
#endif
    return result;
}
