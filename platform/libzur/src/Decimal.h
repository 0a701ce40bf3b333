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

#include <string>
#include <string_view>

namespace zur {

// The largest precision of a DECIMAL value.
inline constexpr int kMaxDecimalPrecision = 31;

// The start of the text of a failed arithmetic function, followed by the
// SQLCODE (-801 division by zero, -802 overflow, -413 a conversion that
// does not fit); fromSqlite maps it.
inline constexpr const char* kArithmeticPrefix = "zur arithmetic ";

// The canonical text of the number in text (optional blanks, sign, digits
// with an optional ".", an optional exponent) at the given scale, extra
// fraction digits cut.  False when text is no number.
bool decimalText(std::string_view text, int scale, std::string& out);

// Orders two texts numerically when both are numbers (numbers before other
// texts, other texts by their bytes): the collation ZURDEC.
int decimalCompareText(std::string_view a, std::string_view b);

// Registers the collation ZURDEC and the functions zur_add, zur_sub,
// zur_mul, zur_div, zur_neg, zur_cmp, zur_dec and the aggregates zur_sum
// and zur_avg on db.
void registerDecimalFunctions(sqlite3* db);

// Rewrites the arithmetic of SQLite text made by the translator into the
// exact functions: + - * / and unary minus into zur_add ... zur_neg, a
// comparison with such a result into zur_cmp, SUM and AVG into zur_sum and
// zur_avg, CAST(x AS ZUR_DECIMAL_p_s) into zur_dec(x, p, s), and numeric
// literals that a double cannot hold exactly into texts.  Text without any
// of these is returned unchanged.
std::string rewriteArithmetic(const std::string& sql);

}  // namespace zur

#endif
