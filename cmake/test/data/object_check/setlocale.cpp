// Planted use: a locale set by name (a name starting with '/' is read as a
// folder).
#include <clocale>

const char* planted(const char* name) { return std::setlocale(LC_ALL, name); }
