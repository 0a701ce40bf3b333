// Planted use: the 32-bit C library's own kernel entry, a call through the
// vDSO pointer at %gs:0x10, copied in inline assembly (unlink is system call
// 10 there).
long planted(const char* path)
{
    long result;
    __asm__ volatile("call *%%gs:0x10" : "=a"(result) : "a"(10L), "b"(path) : "ecx", "edx", "memory");
    return result;
}
