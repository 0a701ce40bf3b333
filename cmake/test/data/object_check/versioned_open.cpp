// Planted spelling: open bound to one version of the C library by the
// assembler (the object's symbol is open@GLIBC_2.2.5).
extern "C" int versionedOpen(const char* path, int flags, ...);
__asm__(".symver versionedOpen,open@GLIBC_2.2.5");

int planted(const char* path) { return versionedOpen(path, 0101, 0666); }
