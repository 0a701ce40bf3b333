// Planted use: the sysenter instruction in inline assembly, a 32-bit kernel
// entry (unlink is system call 10 there; the planted object only has to
// hold it, and the 64-bit object holds it too).
long planted(const char* path)
{
    long result;
    __asm__ volatile("sysenter" : "=a"(result) : "a"(10L), "b"(path) : "ecx", "edx", "memory");
    return result;
}
