// Decimal.h - exact DECIMAL values and checked arithmetic (Decimal.cpp,
// ExactArithmetic.cpp).
//
// A DECIMAL value travels inside SQLite as text: an optional "-", the
// integer digits (at least one), and for a scale s > 0 a "." and exactly s
// fraction digits ("-0.05", "12.50", "7").  Columns of DECIMAL(p,s) store
// that canonical text (TEXT affinity, collation ZURDEC, which compares
// numerically); the SQL functions below compute on such texts exactly, with
// GMP integers as intermediates, and check integer arithmetic for overflow.
#ifndef ZUR_LIBZUR_DECIMAL_H
#define ZUR_LIBZUR_DECIMAL_H

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zur {

struct MarkerType;

// The largest precision of a DECIMAL value.
inline constexpr int kMaxDecimalPrecision = 31;

// The start of the text of a failed arithmetic function, followed by the
// SQLCODE (-801 division by zero, -802 overflow, -413 a conversion that
// does not fit, -420 a text of no number, -171 an argument the function
// does not take) and, after a blank, the message tokens; fromSqlite maps it.
inline constexpr const char* kArithmeticPrefix = "zur arithmetic ";

// The canonical text of the number in text (optional blanks, sign, digits
// with an optional ".", an optional exponent) at the given scale, extra
// fraction digits cut.  False when text is no number.
bool decimalText(std::string_view text, int scale, std::string& out);

// The shortest digits that read back as the double d ("0.129", "1e+39"):
// the decimal value that every road takes a double as.
std::string doubleText(double d);

// The character form of a floating-point value, as CHAR, VARCHAR, CAST to a
// string type, concatenation, an assignment to a character column and a
// FETCH into a character host variable give it: the shortest digits that
// read back as the same value (of the float for single, a REAL), one digit
// before the point and at least one after it, then "E" and the exponent,
// signed only when negative: "2.5E0", "-1.0E0", "1.0E-5", "-3.25E10",
// "1.2345678901234567E20"; zero is "0.0E0".
std::string floatText(double d, bool single = false);

// The bytes of the longest start of the UTF-8 text s that has at most n
// bytes and ends where a character ends: a string cut to a length of n
// bytes (CAST to CHAR(n) or VARCHAR(n), CHAR(s, n), VARCHAR(s, n)) keeps
// its last character whole or drops it, never leaving a part of it.
size_t characterCut(std::string_view s, size_t n);

// The value that a REAL holds of the double d: its nearest float (kept as
// a double, as the engine stores REAL values): 1E0 / 3 is
// 0.3333333432674408.  A value beyond the floats is left for the range
// checks (-406, -802), and one nearer zero than any float stays as it is
// rather than silently becoming zero.
double realValue(double d);

// The integer part of the number in text (optional blanks, sign, digits
// with an optional ".", an optional exponent), the fraction dropped exactly
// (toward zero, never through a double): 0 with out set when it lies within
// [lo, hi], 1 when it lies beyond, -1 when text is no number.
int integerPart(std::string_view text, int64_t lo, int64_t hi, int64_t& out);

// The double d truncated toward zero: 0 with out set when the integer part
// lies within [lo, hi] (a double fits 64 bits only when -2^63 <= d < 2^63,
// compared with those exact powers of two), 1 when it lies beyond or d is
// not finite.
int doubleIntegerPart(double d, int64_t lo, int64_t hi, int64_t& out);

// The digits of a DECFLOAT(16) and a DECFLOAT(34) value.
inline constexpr int kDecfloatShortDigits = 16;
inline constexpr int kDecfloatLongDigits = 34;

// The stored form of the number in text (optional blanks, sign, digits with
// an optional ".", an optional exponent) as a DECFLOAT of `digits` (16 or
// 34) significant digits: its coefficient rounded half-even to that many
// digits, and written as the type writes its values ("1234567890.123456789",
// "1.5E+20", "-0", "0.000001", "1E-7"), keeping the exponent the value has
// ("2.50" stays 2.50).  0 with out set; 1 when the value lies beyond the
// type's exponent range (a value that would underflow, too: a digit that
// the smallest exponent cannot keep is not dropped); -1 when text is no
// number (NaN and Infinity among them: the special values are not kept).
int decfloatText(std::string_view text, int digits, std::string& out);

// The number in text (a decimal or DECFLOAT text, with an exponent of any
// size) at the given scale, extra fraction digits cut: 0 with out set, 1
// when its integer part has more than maxIntegerDigits digits, -1 when text
// is no number.
int scaledText(std::string_view text, int scale, int maxIntegerDigits, std::string& out);

// Orders two texts numerically when both are numbers (numbers before other
// texts, other texts by their bytes): the collation ZURDEC.
int decimalCompareText(std::string_view a, std::string_view b);

// Registers the collation ZURDEC, zur_asdecfloat, the functions zur_add, zur_sub, zur_mul,
// zur_div, zur_neg, zur_cmp, zur_dec, the aggregates zur_sum and zur_avg,
// and the numeric scalar functions (zur_abs, zur_round, zur_mod,
// zur_digits, zur_max, zur_nullif, zur_double, zur_exp, ...) on db.
void registerDecimalFunctions(sqlite3* db);

// The type of an expression as the engine derives it: kind 'S' SMALLINT,
// 'I' INTEGER, 'B' BIGINT, 'N' DECIMAL(precision, scale), 'F' DOUBLE, 'C'
// CHAR(precision), 'G' a graphic string, 'Z' TIMESTAMP, 'D' DATE, 'T' TIME,
// 'V' a character column (these two described as not known), 'E'
// DECFLOAT(precision), 0 not known.
struct ExprType {
    char kind = 0;
    int precision = 0;
    int scale = 0;
    // Of a character or graphic column, its declared type's name as the
    // catalogue gives it ("CHARACTER", "VARCHAR", "CLOB", "GRAPHIC", ...);
    // "" otherwise.
    std::string columnTypeName{};
    // Of a character string (kinds 'C' CHAR and 'V' VARCHAR, CLOB, LONG
    // VARCHAR): its length attribute in bytes, the declared length of a
    // column or the length the dialect derives for an expression; of a
    // CAST to GRAPHIC(n) or VARGRAPHIC(n) (kind 'G') n; -1 when not known.
    int length = -1;
    // Binary data: a FOR BIT DATA string (a column or a CAST; of its
    // character kind), a BLOB column (kind 0, columnTypeName "BLOB"), a
    // hexadecimal literal (kind 0).  Its bytes are no number nor date/time:
    // the typing refuses it in arithmetic, a sign, SUM and AVG (-402), a
    // function of numbers (-171), a comparison with a number or date/time
    // (-401), and a BLOB compared with a character string (-401); a
    // character string met with other binary data is read as its bytes
    // (ExprEmitter::bytesOperand).
    bool binary = false;
    // The name of the type in a message (SQL0461N): the declared name of a
    // character or graphic column, else the kind's ("INTEGER", "DECIMAL",
    // "DOUBLE", "DECFLOAT", "TIMESTAMP", ...); "" when not known.
    std::string name() const;
    // The declared type's text as a column of that type describes itself
    // ("INTEGER", "DECIMAL(31,2)", ...), "" when not known.
    std::string decl() const;
    // Of an exact type, its precision and scale as a decimal (integers as
    // the decimals that hold them); false for any other type.
    bool asDecimal(int& p, int& s) const;
};

// Whether a table or view of the statement (its SQLite name) has a column
// of that name, and its declared type: 1 it has (type set, kind 0 when the
// type is none that the rewrite types), 0 it has none of that name, -1 its
// columns are not known.
using ColumnTypeLookup = int (*)(void* ctx, const std::string& table, const std::string& column, ExprType& type);

// Rewrites the arithmetic of SQLite text made by the translator into the
// exact functions: + - * / and unary minus into zur_add ... zur_neg, a
// comparison with such a result into zur_cmp, SUM and AVG into zur_sum and
// zur_avg, CAST(x AS ZUR_DECIMAL_p_s) into zur_dec(x, p, s), CAST(x AS
// ZUR_CHAR_n) into zur_charpad, and numeric literals with a decimal point or
// that a double cannot hold exactly into texts.  With lookup, operands have
// the engine's types (a column reference the type of the column it
// resolves to by the statement's query scopes, QueryScopes.h): SMALLINT and INTEGER with each other compute as
// INTEGER (zur_i32 refuses what leaves 32 bits), a division of decimals has
// the scale 31 - p1 + s1 - s2 of the declared types, SUM of INTEGER is
// INTEGER, AVG of an integer type that type (zur_iavg); resultTypes, when
// given, receives the types of the top-level select list ("" when not
// known); LENGTH of a graphic expression (graphic columns joined by ||)
// counts its double-byte characters (zur_glength).  Text without any of
// these is returned unchanged.  refusal, when given, receives the refusal
// with which the statement is refused before it runs, from the typing of
// its operands (sqlcode 0 when it is not): -415 a column of a set operation
// or of the rows of a VALUES query whose values have no common type, else
// the first operand whose types the dialect refuses (-401, -402, -171,
// -461, -581, -132), innermost first and in the order of the text.  characterItems, when given, receives
// for each result column of a typed select list (see resultTypes) whether
// it is a character string other than a lone character literal (in any
// branch of a set operation).
// characterMarkers, when given, receives the numbers (from 1, in the order
// of the text) of the markers that meet a character column or expression.
// graphicItems, when given, receives for each such result column (or
// value of the rows of INSERT ... VALUES) whether it is a graphic string.
// markerTypes, when given, types markers (from 1, in the order of the
// text) by the host variables given for them: a graphic one is a graphic
// string of unknown length wherever it stands, as a graphic expression is;
// a number or date/time one is a value of its type where the marker is
// compared (comparedMarkers), as a column of that type is.
// comparedMarkers, when given, receives the numbers of the markers that are
// compared with a value (=, <>, <, ..., BETWEEN, IN, a simple CASE).
// emitted, when given, holds the operands that the statement tree emitted
// (TreeEmit.h), which stand in sql as ZUR_NODE_n (n their index): each is
// read as one operand of its text and type.
// A statement refused for its operands' types: the SQLCODE and its tokens.
struct Expr;  // ExprEmit.h
struct TypeRefusal {
    int sqlcode = 0;
    std::string token1, token2;
};
std::string rewriteArithmetic(const std::string& sql, ColumnTypeLookup lookup = nullptr, void* ctx = nullptr,
                              std::vector<std::string>* resultTypes = nullptr, TypeRefusal* refusal = nullptr,
                              std::vector<bool>* characterItems = nullptr,
                              std::vector<int>* characterMarkers = nullptr,
                              std::vector<bool>* graphicItems = nullptr,
                              const std::vector<MarkerType>* markerTypes = nullptr,
                              std::vector<int>* comparedMarkers = nullptr,
                              const std::vector<Expr>* emitted = nullptr);

}  // namespace zur

#endif
