// kivsqlda.h - text dumps of SQL descriptor areas for the debug output of
// the database-access layer.
//
// StmtBuffer appends text to a character area that its creator owns and
// never allocates: a piece that does not fit is dropped whole and every
// later piece with it, so a truncated dump ends at a piece boundary.  The
// text is not terminated; readers take exactly the length word's bytes.
// The dumps are diagnostics only: nothing parses them.
#ifndef KIV_DBACCESS_KIVSQLDA_H
#define KIV_DBACCESS_KIVSQLDA_H

#include <cstdint>
#include <cstdio>

#include "sqlda.h"

class StmtBuffer {
public:
    // Appends into area (capacity bytes, at most 32,767) and keeps the text
    // length in *lengthWord, which it sets to 0.  The area is not touched.
    StmtBuffer(char* area, uint16_t* lengthWord, int32_t capacity);

    // Appends a hex dump of count bytes at address: a " \n" line, then one
    // line of 16 bytes per run ("      +<address> " hex columns "  |text|").
    // No address gives " hex dump: null pointer\n".  Returns the fit flag.
    int addHexDump(const void* address, long count);

    // Appends the dump of count variables of da from variable first (count
    // -1: every variable to the last); first 0 adds the header.  Returns the
    // fit flag; 0 also when the arguments are refused (no SQLDA, or first
    // outside 0 to sqld - 1), which sets errorText() and closes the buffer.
    int addSqlda(const sqlda* da, int first, int count);

    // 1 while every piece so far was appended.
    int fits() const { return fit_; }
    // The refusal text of addSqlda, empty otherwise.
    const char* errorText() const { return errorText_; }

private:
    void append(const char* bytes, long n);
    void appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void dumpVariable(const sqlda& da, int i);

    char errorText_[200];
    int32_t capacity_;
    int32_t fit_;
    uint16_t* length_;
    char* start_;
    char* write_;
};

// The dump area of printSqlda.
constexpr int32_t kSqldaDumpCapacity = 4000;

// Writes "Dump of sqlda '<title>':\n\n<dump>\n\n" to stream (the dump of
// every variable, at most 3,999 bytes) and flushes it.
void kivPrintSqlda(FILE* stream, const char* title, const sqlda& da);

#endif
