// Planted use: the folder gettext reads its catalogues from.
#include <libintl.h>

int planted(const char* path) { return bindtextdomain("planted", path) ? 0 : -1; }
