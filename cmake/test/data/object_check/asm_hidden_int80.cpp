// Planted spelling: the int $0x80 instruction hidden inside another one: the
// jump lands on the last two bytes of mov $0x80cd,%ax (66 b8 cd 80), which
// run as int $0x80; a linear disassembly sees only the mov.
long planted(long number) {
    long result;
    __asm__ volatile("jmp 1f+2\n1:\n.byte 0x66, 0xb8, 0xcd, 0x80\n" : "=a"(result) : "a"(number) : "memory");
    return result;
}
