// Planted import: a function of ICU that the list of library imports does
// not review (the test takes it off the list if it is there); the header
// binds it to the library's version (u_charName_72).
#include <unicode/uchar.h>

int planted(char* buffer, int size)
{
    UErrorCode e = U_ZERO_ERROR;
    return u_charName(0x41, U_UNICODE_CHAR_NAME, buffer, size, &e);
}
