// Data placed in a section that is both writable and executable: the linker
// makes a loaded segment with both flags for it.
__attribute__((used, section(".wxdata,\"awx\",@progbits#"))) int writableCode[4] = {1, 2, 3, 4};

int main()
{
    return writableCode[0] - 1;
}
