// kivdesc.h - the description of a source table's columns (decodeBase with
// one decodeBaseCol per column) and its reading from the catalogue of a
// Linux/UNIX/Windows server.
//
// Results: 0 success; 602 the catalogue describes no column; 801 no memory
// (message 543); 6056 a column type without a code (message 629); 6005 no
// connection or manager (message 589); otherwise the statement manager's
// code after the database message "FETCH" on "SYSCAT.COLUMNS".
#ifndef KIV_CATALOG_KIVDESC_H
#define KIV_CATALOG_KIVDESC_H

#include <cstddef>
#include <cstdint>

#include "kivquery.h"

struct sqlvar;

// One column entry.
struct decodeBaseCol {
    int32_t sqltype;     // odd: nullable
    int32_t length;      // bytes or characters; DECIMAL precision
    int32_t codepage;
    int32_t lobChanged;  // set by the callers that fill the values
    int16_t scale;
    char reserved1[6];
    sqlvar* afterValue;  // set by the callers that fill the values
    sqlvar* beforeValue;
    var128 name;
    char reserved2[30];  // further room, 0
};
static_assert(sizeof(decodeBaseCol) == 200 && offsetof(decodeBaseCol, afterValue) == 24 &&
              offsetof(decodeBaseCol, name) == 40);

// One allocation (malloc, zero-filled) of the header followed by numCols
// entries; freed by the caller with free().
struct decodeBase {
    uint64_t reserved;
    int32_t version;   // set by the callers that insert a version
    int16_t numCols;
    int16_t unused[3];
    char flag;         // blank from the catalogue, 0 from the version tables
    char pad[7];
    decodeBaseCol cols[1];
};
static_assert(offsetof(decodeBase, cols) == 32);

// Bytes of a description of n columns.
inline size_t decodeBaseSize(int n) {
    return offsetof(decodeBase, cols) + static_cast<size_t>(n < 1 ? 1 : n) * sizeof(decodeBaseCol);
}
// A zero-filled description of n columns (numCols = n); null after message
// 543 (selector 1, the size and "decodeBase") when memory runs out.
decodeBase* kivNewDecodeBase(int n, const char* function);

// The SQL type number of a catalogue type name whose k characters are the
// leading part of a listed name (CHAR matches CHARACTER); -1 for none.
int kivTypeOfName(const char* name, size_t k);

// The description of owner.name: 0 with *out the description on a 'D'
// server, or null on any other server; *out is not written on failure.
// numCols only appears in the trace.
int descTable(const var128* owner, const var128* name, decodeBase** out, short numCols);
// The catalogue query of descTable; out is written only on success.
int descLUWTable(const var128* owner, const var128* name, decodeBase*& out);

#endif
