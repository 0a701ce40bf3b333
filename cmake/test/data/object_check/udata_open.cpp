// Planted use: ICU reading a data file by name.
#include <unicode/udata.h>

int planted(const char* path)
{
    UErrorCode e = U_ZERO_ERROR;
    UDataMemory* m = udata_open(path, "dat", "planted", &e);
    if (m)
        udata_close(m);
    return e;
}
