// kivcoltype.h - column-level operations: type compatibility of a source
// and a target column, the description text of a column, the name and
// value lists of a row, column lookups by name and the comparison of a
// column's before and after values.
#ifndef KIV_CATALOG_KIVCOLTYPE_H
#define KIV_CATALOG_KIVCOLTYPE_H

#include "kivconv.h"
#include "kivdesc.h"
#include "sqlda.h"

// Result codes of the compatibility checks.
enum : int {
    COL_RC_NO_MAPPING = 4003,  // the types cannot be mapped
    COL_RC_TOO_SHORT = 4004,   // the target is too short (length, precision or scale)
    COL_RC_NULLABLE = 4005,    // a nullable source into a not-null target
};

// 0 when a source column of (srcType, srcLen) fits a target of (tgtType,
// tgtLen); 4003, 4004 or 4005 otherwise.  DECIMAL lengths are length words
// (precision low byte, scale next byte).
int chkCompatibleType(unsigned short srcType, unsigned int srcLen, unsigned short tgtType,
                      unsigned int tgtLen);
// 0 or 4003 for a mapping that involves XML.
int chkCompatibleTypeWithXMLCols(unsigned short srcType, unsigned short tgtType);
// precision = low byte of length, scale = its second byte.
void getPrecisionScale(unsigned int& precision, unsigned int& scale, unsigned int length);

// Builds "NAME varchar (20) null" into buf (not terminated; bufLen its
// length), never writing at or beyond bufSize.  True when the whole text
// fits.
bool buildColumnDetails(char* buf, short& bufLen, unsigned short bufSize, const char* name,
                        unsigned short nameLen, unsigned short sqltype, unsigned int length);

// The lists "(A,B)" and "(1,x)" of the first count columns of colNos, from
// the before (useBefore non-zero) or after values; lists that do not fit
// end in "..." without ")".  Nothing is written outside either buffer.
// 0, or the formatter's failure code (both lists closed with ")").
int createColNameValueStrings(const unsigned short* colNos, int count, const decodeBase* desc,
                              int useBefore, char* names, int namesSize, char* values,
                              int valuesSize, ConvMgr* cm);

// The column whose name equals name, or -1.
int lookupColnoInDecodeBase(const decodeBase& desc, const var128& name);
// The first of the SQLDA's sqld variables whose sqlname equals name, or -1.
int lookupColnoInSQLDA(const sqlda& da, const var128& name);

// True when the column's before and after values are the same (for LOB
// and XML columns: when lobChanged is 0).
bool sameBeforeAfterValues(const decodeBaseCol& col);

#endif
