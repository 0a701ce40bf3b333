// TypeRules.h - the type rules of user tables' columns (TypeRules.cpp).
#ifndef ZUR_LIBZUR_TYPERULES_H
#define ZUR_LIBZUR_TYPERULES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Decimal.h"
#include "Translate.h"

namespace zur {

struct Connection;

// The start of SQLite's text for a value that breaks its column's rule,
// followed by "<SQLCODE>[ <tokens>]" (the constraint's name after
// "zur_rule "); fromSqlite maps it.
inline constexpr const char* kTypeRulePrefix = "CHECK constraint failed: zur_rule ";

// The named CHECK constraints (with a leading blank) that keep a column's
// rules, or "" for a type whose values SQLite keeps by itself.
std::string typeRuleCheck(const std::string& column, const std::string& typeName, int64_t length, int scale,
                          bool bitData);
// An SQLite expression (built-in functions only) of the canonical text of
// the decimal value x at the given scale: "-" for a value below zero, the
// integer digits (at least one), "." and exactly `scale` fraction digits;
// extra fraction digits are cut.
std::string decimalForm(const std::string& x, int scale);
// An SQLite expression, cheaper than comparing with decimalForm, that is
// true when the value x is already in that canonical text.
std::string decimalCanonicalTest(const std::string& x, int scale);
// The rule of a DATE, TIME or TIMESTAMP column (typeName) for the text s of
// n bytes: 0 when it holds, -180 for a wrong form, -181 for fields out of
// range; 0 for a column of another type.  Blanks after the value do not
// count.  The utilities check their values
// with it and then insert without SQLite's CHECKs, which test the same.
int datetimeRule(const std::string& typeName, const char* s, size_t n);
// The same rule for a column known to be a DATE, a TIME or a TIMESTAMP.
int dateRule(const char* s, size_t n);
int timeRule(const char* s, size_t n);
int timestampRule(const char* s, size_t n);
// The stored form yyyy-mm-dd-hh.mm.ss.nnnnnn of the valid timestamp s of n
// bytes (a date alone is that date at midnight): true with out set when it
// differs from s.
bool timestampStoredForm(const char* s, size_t n, std::string& out);
// The stored form of the DATE ('D'), TIME ('T') or TIMESTAMP ('Z') value
// written as the text s of n bytes in any accepted form: 0 with stored set
// to yyyy-mm-dd, hh.mm.ss or yyyy-mm-dd-hh.mm.ss.nnnnnn (a date alone is a
// timestamp at midnight), else -180 (a wrong form) or -181 (a field out of
// range).  The rules and this form hold on every road: blanks after the
// value are dropped, as a CHAR host variable or column pads it.  stored
// is the first bytes of s where the value is written in that form already
// (the usual case: no copy is made), else out, which holds the form made.
int dateTimeStoredForm(char kind, const char* s, size_t n, std::string& out, std::string_view& stored);
// The longest length attribute of a string type as the dialect spells it:
// CHAR (CHARACTER) 254 and VARCHAR 32672 bytes, GRAPHIC 127 and VARGRAPHIC
// 16336 double-byte characters; 0 for another type.  A length attribute of
// such a type beyond it, or below 1 of CHAR and GRAPHIC, is -604 (42611),
// in a column's declaration and in a CAST alike.  VARCHAR(0) and
// VARGRAPHIC(0) are the types of an empty string ('' and what a view over
// it records).
inline int64_t longestLength(const std::string& typeName) {
    if (typeName == "CHAR" || typeName == "CHARACTER") return 254;
    if (typeName == "VARCHAR") return 32672;
    if (typeName == "GRAPHIC") return 127;
    if (typeName == "VARGRAPHIC") return 16336;
    return 0;
}
// Whether length is a length attribute that the string type typeName
// takes (any length of another type).
inline bool lengthFits(const std::string& typeName, int64_t length) {
    const int64_t longest = longestLength(typeName);
    const int64_t shortest = typeName == "VARCHAR" || typeName == "VARGRAPHIC" ? 0 : 1;
    return !longest || (length >= shortest && length <= longest);
}
// Whether values of types a and b may be one column of a set operation (or
// of the rows of a VALUES clause): numbers with numbers, character and
// graphic strings with each other, a character string with a date/time
// (read as one), a DATE with a TIMESTAMP (that date at midnight), a TIME
// with a TIME; a value of no known type (NULL, a marker, a host variable,
// an expression that is not typed) with any.  A graphic string is no
// date/time, as in a comparison.  Binary data (a FOR BIT DATA string, a
// BLOB, a hexadecimal literal) is no number: X'31' with 1 is refused, as
// BV with I is.  A BLOB has no common type with a character string that is
// not bit data (a large object of bytes has no characters), as it is not
// compared with one; FOR BIT DATA and a hexadecimal literal meet one as its
// bytes.  Otherwise -415 (42825).
inline bool compatibleColumns(const ExprType& a, const ExprType& b) {
    auto numeric = [](char k) { return k == 'S' || k == 'I' || k == 'B' || k == 'N' || k == 'F' || k == 'E'; };
    auto dateTime = [](char k) { return k == 'D' || k == 'T' || k == 'Z'; };
    auto character = [](char k) { return k == 'C' || k == 'V'; };
    if ((a.binary && numeric(b.kind)) || (b.binary && numeric(a.kind))) return false;
    auto blobWithCharacters = [&](const ExprType& x, const ExprType& y) {
        return x.binary && x.columnTypeName == "BLOB" && character(y.kind) && !y.binary;
    };
    if (blobWithCharacters(a, b) || blobWithCharacters(b, a)) return false;
    if (!a.kind || !b.kind) return true;
    const bool na = numeric(a.kind), nb = numeric(b.kind);
    if (na || nb) return na && nb;
    if (dateTime(a.kind) && dateTime(b.kind)) return (a.kind == 'T') == (b.kind == 'T');
    if (dateTime(a.kind) || dateTime(b.kind)) return character(dateTime(a.kind) ? b.kind : a.kind);
    return true;
}
// Whether a value of type value may be assigned (INSERT, UPDATE) to a
// column of type column, by their types alone: a number takes numbers and
// the character strings that are numbers (a text of no number is the
// column's value rule, -408 as it is stored); a character string takes
// any value but binary data (a number or date/time becomes its character
// form, a graphic string the character string of its characters), but a
// FOR BIT DATA one no number, whose bytes it would not be; a
// graphic string character and graphic strings; a DATE, TIME or TIMESTAMP
// a value of its kind and character strings (read by their form, -180 and
// -181 as stored), a TIMESTAMP a DATE too (that date at midnight).  A value
// or column of no known type is given to the value rules.  Binary data (a
// FOR BIT DATA string, a BLOB, a hexadecimal literal) is bytes, which no
// number nor date/time column takes; a BLOB column takes bytes and strings,
// no number nor date/time (whose bytes it would not be).  Otherwise the
// assignment is refused -408 (42821) when the statement is prepared.
inline bool assignable(const ExprType& column, const ExprType& value) {
    auto numeric = [](char k) { return k == 'S' || k == 'I' || k == 'B' || k == 'N' || k == 'F' || k == 'E'; };
    auto dateTime = [](char k) { return k == 'D' || k == 'T' || k == 'Z'; };
    if (value.binary && (numeric(column.kind) || dateTime(column.kind))) return false;
    if (column.binary && column.columnTypeName == "BLOB") return !numeric(value.kind) && !dateTime(value.kind);
    if (!column.kind || !value.kind) return true;
    if (column.binary && numeric(value.kind)) return false;
    if (numeric(column.kind)) return !dateTime(value.kind) && value.kind != 'G';
    if (column.kind == 'G') return !numeric(value.kind) && !dateTime(value.kind);
    if (dateTime(column.kind)) {
        if (numeric(value.kind) || value.kind == 'G') return false;
        if (dateTime(value.kind)) return value.kind == column.kind || (column.kind == 'Z' && value.kind == 'D');
    }
    return true;
}
// Creates the triggers that give a character or decimal column's values
// their one stored form (CHAR padded, blanks beyond the length cut; DECIMAL
// as its canonical text of the column's scale, extra fraction digits cut).
// Returns the failure of a CREATE TRIGGER.
SqlError typeRuleTriggers(Connection& c, const std::string& tableKey, const std::string& column,
                          const std::string& typeName, int64_t length, bool bitData, int scale = 0);

}  // namespace zur

#endif
