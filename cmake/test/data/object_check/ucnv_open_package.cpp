// Planted use: an ICU converter loaded from a package file by name.
#include <unicode/ucnv.h>

int planted(const char* path)
{
    UErrorCode e = U_ZERO_ERROR;
    UConverter* c = ucnv_openPackage(path, "planted", &e);
    if (c)
        ucnv_close(c);
    return e;
}
