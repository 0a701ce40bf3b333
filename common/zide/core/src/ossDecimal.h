// ossDecimal.h - text of IEEE 754 decimal floating-point values
// (decimal64 and decimal128, densely packed decimal coefficient, host byte
// order).
//
// The text is the scientific string form of decimal arithmetic: plain
// notation when the exponent is not positive and the adjusted exponent is
// at least -6 ("1.5", "-0", "0.000123"), otherwise one digit, the rest
// behind a point and an exponent ("1E+3", "1.23E-8"); the specials are
// "Infinity", "NaN" and "sNaN" (a NaN's payload digits follow it), each
// with a leading "-" when the sign is set.
#ifndef OSS_DECIMAL_H
#define OSS_DECIMAL_H

#include <cstddef>

// Room that any text of the kind needs, terminator included.
constexpr size_t OSS_DECIMAL64_STRLEN = 25;
constexpr size_t OSS_DECIMAL128_STRLEN = 43;

// Writes the zero-terminated text of the decimal64 value in the 8 bytes at
// value into buffer (size bytes).  Returns the text's length; a text that
// does not fit is cut at size - 1 characters (size 0: nothing written, 0).
size_t OSSDecimal64ToString(const void* value, char* buffer, size_t size);

// The same for the decimal128 value in the 16 bytes at value.
size_t OSSDecimal128ToString(const void* value, char* buffer, size_t size);

#endif
