// Planted use: a message catalogue read by its domain's name (part of the
// catalogue's file name).
#include <libintl.h>

const char* planted(const char* domain) { return dgettext(domain, "planted"); }
