// Planted use: the syscall instruction in a section named .stub that is
// marked loaded but not executable ("a"): the linker's default script puts
// every input section of that name into the program's code all the same.
__asm__(".pushsection .stub,\"a\",@progbits\n"
        ".type plantedStubEnter,@function\n"
        "plantedStubEnter:\n"
        "  .byte 0x0f, 0x05\n"
        "  ret\n"
        ".size plantedStubEnter, .-plantedStubEnter\n"
        ".popsection\n");

extern "C" long plantedStubEnter();  // local to this object

long planted() { return plantedStubEnter(); }
