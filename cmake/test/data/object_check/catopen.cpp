// Planted spelling: a message catalogue opened by name.
#include <nl_types.h>

nl_catd planted(const char* name) { return catopen(name, 0); }
