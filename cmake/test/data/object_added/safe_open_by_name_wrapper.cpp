// The safe open's own source with one more function: a wrapper that removes
// the name its caller gives by name.  The object check must name it in
// common/zide/Linux/src/ossSafeOpenLinux.cpp as it would in any other
// source: that source's own calls are reviewed one by one, not exempt as a
// whole.
#include "../../../../common/zide/Linux/src/ossSafeOpenLinux.cpp"

int zurPlantedRemoveByName(const char* path) { return unlink(path); }
