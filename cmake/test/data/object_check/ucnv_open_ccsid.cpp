// Planted use: a converter by its code page number, whose data file ICU
// reads below the folder ICU_DATA names.
#include <unicode/ucnv.h>

UConverter* planted(int32_t ccsid) {
    UErrorCode status = U_ZERO_ERROR;
    return ucnv_openCCSID(ccsid, UCNV_IBM, &status);
}
