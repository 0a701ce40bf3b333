// Planted uses: a static helper of the source, kept out of line and called
// from two functions (the calls resolved by the assembler, with no
// relocation), which a list that reviews one use must refuse.
#include <stdio.h>

__attribute__((noinline)) static FILE* openForWriting(const char* p) { return fopen(p, "w"); }

FILE* plantedLog() { return openForWriting("/var/log/planted.log"); }
FILE* plantedAny(const char* name) { return openForWriting(name); }
