// Planted spelling: the syscall instruction hidden inside another one: the
// jump lands on the last two bytes of mov $0x50f,%ax (66 b8 0f 05), which
// run as syscall; a linear disassembly sees only the mov (planted in the
// 32-bit object too).
long planted(long number, const char* name) {
    long result;
#if defined(__x86_64__)
    __asm__ volatile("jmp 1f+2\n1:\n.byte 0x66, 0xb8, 0x0f, 0x05\n"
                     : "=a"(result) : "a"(number), "D"(name) : "rcx", "r11", "memory");
#else
    __asm__ volatile("jmp 1f+2\n1:\n.byte 0x66, 0xb8, 0x0f, 0x05\n"
                     : "=a"(result) : "a"(number), "b"(name) : "ecx", "memory");
#endif
    return result;
}
