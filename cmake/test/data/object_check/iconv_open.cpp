// Planted use: a converter module loaded by a charset's name.
#include <iconv.h>

bool planted(const char* charset) { return iconv_open(charset, "UTF-8") != reinterpret_cast<iconv_t>(-1); }
