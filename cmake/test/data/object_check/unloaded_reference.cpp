// Planted reference: fopen imported, its address kept only in a section
// that is not loaded (no SHF_ALLOC): no use of it is counted, which the
// check must report rather than pass (it cannot read how fopen is reached).
__asm__(".pushsection .plantedinfo,\"\",@progbits\n"
        "  .dc.a fopen\n"
        ".popsection\n");

int planted() { return 0; }
