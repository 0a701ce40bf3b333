// Planted use: the syscall instruction itself in inline assembly, removing
// a file by name with no call and no symbol (unlink is system call 87 on
// x86-64; the instruction is planted in the 32-bit object too).
__attribute__((noinline)) static long enterKernel(long number, const char* path)
{
    long result;
#if defined(__x86_64__)
    __asm__ volatile("syscall" : "=a"(result) : "a"(number), "D"(path) : "rcx", "r11", "memory");
#else
    __asm__ volatile("syscall" : "=a"(result) : "a"(number), "b"(path) : "ecx", "memory");
#endif
    return result;
}

long planted(const char* path) { return enterKernel(87, path); }
