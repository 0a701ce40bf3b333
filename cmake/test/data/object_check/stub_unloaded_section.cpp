// Planted use: a jump to unlink in a section named .stub that is marked
// neither loaded nor executable (""): its relocation is in no loaded
// section, yet the linker puts the section into the program's code and
// resolves the jump.
#include <unistd.h>

__asm__(".pushsection .stub,\"\",@progbits\n"
        ".globl plantedStubUnlink\n"
        ".type plantedStubUnlink,@function\n"
        "plantedStubUnlink:\n"
        "  jmp unlink@PLT\n"
        ".size plantedStubUnlink, .-plantedStubUnlink\n"
        ".popsection\n");

int planted(const char* path) { return unlink(path); }
