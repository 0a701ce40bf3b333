// Planted use: the folder where ICU looks for every later data file.
#include <unicode/putil.h>

void planted(const char* path) { u_setDataDirectory(path); }
