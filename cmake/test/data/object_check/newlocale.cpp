// Planted use: a locale made by name.
#include <locale.h>

bool planted(const char* name) {
    return newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr)) != static_cast<locale_t>(nullptr);
}
