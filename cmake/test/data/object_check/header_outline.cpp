// Planted uses: a header's helper kept out of line, called from two places,
// which a list that reviews one use must refuse.
#include "header_outline.h"

FILE* plantedLog() { return openForAppending("/var/log/planted.log"); }
FILE* plantedAny(const char* name) { return openForAppending(name); }
