// Planted use: the domain whose catalogue every later lookup reads, by name.
#include <libintl.h>

const char* planted(const char* domain) { return textdomain(domain); }
