// Planted use: the syscall instruction in a section named
// .gnu.linkonce.t.planted marked loaded only ("a"), which the linker's
// default script puts into the program's code.
__asm__(".pushsection .gnu.linkonce.t.planted,\"a\",@progbits\n"
        ".type plantedLinkonceEnter,@function\n"
        "plantedLinkonceEnter:\n"
        "  .byte 0x0f, 0x05\n"
        "  ret\n"
        ".size plantedLinkonceEnter, .-plantedLinkonceEnter\n"
        ".popsection\n");

extern "C" long plantedLinkonceEnter();  // local to this object

long planted() { return plantedLinkonceEnter(); }
