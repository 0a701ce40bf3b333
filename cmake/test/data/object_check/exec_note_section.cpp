// Planted use: the syscall instruction in an executable section whose ELF
// type is NOTE, not PROGBITS: the linker loads it as code all the same.
__asm__(".pushsection .plantedtext,\"ax\",@note\n"
        ".type plantedEnterKernel,@function\n"
        "plantedEnterKernel:\n"
        "  syscall\n"
        "  ret\n"
        ".size plantedEnterKernel, .-plantedEnterKernel\n"
        ".popsection\n");

extern "C" long plantedEnterKernel();  // local to this object

long planted() { return plantedEnterKernel(); }
