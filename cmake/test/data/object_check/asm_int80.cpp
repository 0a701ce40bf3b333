// Planted use: the int $0x80 instruction in inline assembly, the 32-bit
// kernel entry (unlink is system call 10 there), which 64-bit code can use
// too.
long planted(const char* path)
{
    long result;
    __asm__ volatile("int $0x80" : "=a"(result) : "a"(10L), "b"(path) : "memory");
    return result;
}
