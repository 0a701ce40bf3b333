// Planted uses: a header's inline helper used twice, which a list that
// reviews one use must refuse.
#include "header_inline.h"

FILE* plantedLog() { return openForWriting("/var/log/planted.log"); }
FILE* plantedAny(const char* name) { return openForWriting(name); }
