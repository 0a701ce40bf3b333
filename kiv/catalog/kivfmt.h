// kivfmt.h - rendering of SQL values as text (formatSqldata, printSqldata)
// and the helpers around it: packed decimal to text and back, the data size
// of an SQLDA variable, aligned copies and the statement-separator search.
//
// Foreign values are brought into host form first: numbers through the
// value readers of ConvMgr, character and graphic data through its
// conversions into the host's single-byte code page.
#ifndef KIV_CATALOG_KIVFMT_H
#define KIV_CATALOG_KIVFMT_H

#include <cstdio>

#include "kivconv.h"
#include "sqlda.h"

// SQL type numbers (even; odd is the nullable form).
enum : unsigned short {
    SQLT_DATE = 384, SQLT_TIME = 388, SQLT_TIMESTAMP = 392, SQLT_BLOB = 404, SQLT_CLOB = 408,
    SQLT_DBCLOB = 412, SQLT_VARCHAR = 448, SQLT_CHAR = 452, SQLT_LONGVARCHAR = 456,
    SQLT_CSTR = 460, SQLT_VARGRAPHIC = 464, SQLT_GRAPHIC = 468, SQLT_LONGVARGRAPHIC = 472,
    SQLT_FLOAT = 480, SQLT_DECIMAL = 484, SQLT_DECIMAL2 = 488, SQLT_BIGINT = 492,
    SQLT_INTEGER = 496, SQLT_SMALLINT = 500, SQLT_DECIMAL3 = 504, SQLT_XML = 988,
    SQLT_DECFLOAT = 996, SQLT_TIMESTAMP_TZ = 2448,
};

// Renders the value into out (capacity bytes, terminator included) and its
// length into outLen.  A null ind, *ind not 0 or null data give "NULL".
// enc, cm and codepage (all present) bring foreign data into host form.
// A text that does not fit, and a type without a rendering (message 8031),
// give the empty text and 0.  Returns 0, or the failure code of a reader
// or conversion (outLen then unchanged).
int formatSqldata(char* out, int& outLen, int capacity, const short* ind, const char* data,
                  unsigned short sqltype, short length, encodeInfo* enc, ConvMgr* cm,
                  unsigned int codepage);

// The same rendering written to stream: a length above 32,767 is dumped in
// hexadecimal, a BLOB too; XML is rendered like CHAR.  0 or a failure code.
int printSqldata(FILE* stream, const short* ind, const char* data, unsigned short sqltype,
                 unsigned int length, encodeInfo* enc, ConvMgr* cm, unsigned int codepage);

// The text of a packed decimal of precision p and scale s into out (room
// for p + 3 characters); returns out.
char* dec2String(short precision, short scale, const char* packed, char* out);
// Stores c at at and counts it, except a '0' while *skipZeros is set;
// storing clears *skipZeros.
void storeDigit(char c, short* skipZeros, char* at, int* count);

// Packs the decimal text (textLen characters) into out (p / 2 + 1 bytes).
// Returns 0; 6005 after message 569 for a missing argument or a point in a
// value of scale 0; 8003 after message 569 for a character that is not a
// digit or more integer or fraction digits than p and s allow (out cleared).
int string2Decimal(const char* text, int textLen, char* out, short precision, short scale);

// aligned = data, or a malloc'ed aligned copy (the caller frees it) when
// data lacks the alignment of its type.  0, or 801 after message 543.
int alignDataIfRequired(char*& aligned, const char* data, unsigned short sqltype,
                        unsigned int length);

// The bytes the variable's value occupies; 0 after message 8029 for an
// unknown type.
unsigned int sqldataSize(const sqlvar* var);

// The position after the first ';' in [start, end), or 0.
int getPosAfterTokenSeparator(const char* text, int start, int end);

#endif
