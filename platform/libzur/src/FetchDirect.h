// FetchDirect.h - the fetch of one column into a host variable for the
// cases that a fetch loop meets most, inlined into the loop.
//
// fetchColumn (HostVars.cpp) handles every host-variable type and storage
// class; this handles null into a variable with an indicator, an integer
// into SMALLINT, INTEGER or BIGINT within its range, a finite number into
// FLOAT within its range,
// and text into CHAR, VARCHAR, LONG VARCHAR or a C string that holds it
// whole, storing exactly what fetchColumn stores for them.  Everything
// else (conversions, truncation, errors, LOBs, locators, decimals) is left
// to fetchColumn.
#ifndef ZUR_LIBZUR_FETCHDIRECT_H
#define ZUR_LIBZUR_FETCHDIRECT_H

#include <sqlite3.h>

#include <cfloat>

#include <cstdint>
#include <cstring>

#include "Engine.h"

namespace zur {

// Stores val, the value of one column of the current row
// (sqlite3_column_value), into v.  Returns true when v holds the value as
// fetchColumn would have stored it (no warning and no error); false, with
// v untouched, for every other case, which the caller then hands to
// fetchColumn.
//
// Always inlined: it runs once per column of every fetched row.
// The value comes from sqlite3_column_value: its accessors run without the
// statement's column bookkeeping (one call per column instead of one per
// accessor).  The connection has no database mutex (it is opened with
// SQLITE_OPEN_NOMUTEX and used by one thread at a time), so the value needs
// no protection that the column accessors would give it.
__attribute__((always_inline)) inline bool fetchColumnDirect(sqlite3_value* val, const HostVar& v) {
    const int base = v.type & ~1;
    const int vtype = sqlite3_value_type(val);
    if (vtype == SQLITE_NULL) {
        if (!v.ind) return false;
        *v.ind = -1;
        return true;
    }
    char* d = static_cast<char*>(v.data);
    if (!d) return false;
    switch (base) {
        case SQL_TYP_SMALL: case SQL_TYP_INTEGER: case SQL_TYP_BIGINT: {
            if (vtype != SQLITE_INTEGER) return false;
            const int64_t x = sqlite3_value_int64(val);
            if (base == SQL_TYP_SMALL) {
                if (x < INT16_MIN || x > INT16_MAX) return false;
                const int16_t y = static_cast<int16_t>(x);
                std::memcpy(d, &y, 2);
            } else if (base == SQL_TYP_INTEGER) {
                if (x < INT32_MIN || x > INT32_MAX) return false;
                const int32_t y = static_cast<int32_t>(x);
                std::memcpy(d, &y, 4);
            } else {
                std::memcpy(d, &x, 8);
            }
            break;
        }
        case SQL_TYP_FLOAT: {
            if (vtype != SQLITE_INTEGER && vtype != SQLITE_FLOAT) return false;
            const double x = sqlite3_value_double(val);
            // Beyond a REAL variable's range (or not finite): fetchColumn's -304.
            if (!(x >= -FLT_MAX && x <= FLT_MAX) && (v.len == 4 || !(x >= -DBL_MAX && x <= DBL_MAX))) return false;
            if (v.len == 4) {
                const float f = static_cast<float>(x);
                std::memcpy(d, &f, 4);
            } else {
                std::memcpy(d, &x, 8);
            }
            break;
        }
        case SQL_TYP_VARCHAR: case SQL_TYP_LONG: case SQL_TYP_CHAR: case SQL_TYP_CSTR: {
            if (vtype != SQLITE_TEXT) return false;
            const unsigned char* p = sqlite3_value_text(val);
            const size_t n = static_cast<size_t>(sqlite3_value_bytes(val));
            if (!p) return false;
            if (base == SQL_TYP_CSTR) {
                if (v.len == 0 || n > v.len - 1) return false;
                std::memcpy(d, p, n);
                d[n] = 0;
            } else if (n > v.len) {
                return false;
            } else if (base == SQL_TYP_CHAR) {
                std::memcpy(d, p, n);
                std::memset(d + n, ' ', v.len - n);
            } else {
                const uint16_t len = static_cast<uint16_t>(n);
                std::memcpy(d, &len, 2);
                std::memcpy(d + 2, p, n);
            }
            break;
        }
        default:
            return false;
    }
    if (v.ind) *v.ind = 0;
    return true;
}

}  // namespace zur

#endif
