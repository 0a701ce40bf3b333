// Planted use: the environment changed, here TZ to a file's name, which the
// next time conversion opens.
#include <cstdlib>

int planted(const char* path) { return setenv("TZ", path, 1); }
