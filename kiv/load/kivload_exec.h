// kivload_exec.h - single statements of kivload's package that the steps
// after the load-type choice run: EXECUTE IMMEDIATE, COMMIT and SET CURRENT
// PACKAGESET, each one embedded-SQL call sequence whose outcome lands in the
// communication area the caller names.
#ifndef KIV_LOAD_KIVLOAD_EXEC_H
#define KIV_LOAD_KIVLOAD_EXEC_H

#include <cstddef>
#include <cstdint>

#include "zursql.h"

namespace kivload {

// Sections of the statements of the target emptying (the others of the
// package are in kivload_stmt.h).
constexpr uint16_t kSectSignalTime = 60;   // the time-stamp cursor of the signal row

// EXECUTE IMMEDIATE text; returns ca.sqlcode.
int execImmediate(const char* text, struct sqlca& ca);
// COMMIT of the current unit of work; returns ca.sqlcode.
int commitWork(struct sqlca& ca);
// SET CURRENT PACKAGESET = :collection (a VARCHAR(30) host variable; null
// sets the empty text); returns ca.sqlcode.
int setPackageSet(const char* collection, struct sqlca& ca);

// Appends a double-quoted identifier (inner double quotes doubled) or a
// single-quoted string constant (inner single quotes doubled) to buffer,
// which holds capacity bytes with its terminator.  Returns false, leaving
// buffer as it was, when the result would not fit.
bool appendQuoted(char* buffer, size_t capacity, const char* text, char quote);

}  // namespace kivload

#endif
