// ReviewedFunctions.h - the SQLite functions that the engine lets run.
//
// A user's statement may call only the dialect's functions.  Every function
// that SQLite has built in is either reviewed here or refused (-440, 42884,
// as a server answers a function it does not know): a call that reached
// SQLite's own implementation would give SQLite's value (RANDOM() an integer,
// UPPER() of ASCII letters only, LENGTH() in characters), not the dialect's.
// Two roads keep it so:
// - the translator refuses a call, written by the user, of a name that is an
//   SQLite function (or an engine function, zur_*) unless kUserFunctions
//   lists it (userMayCall);
// - an authorizer on every connection refuses, when a statement is
//   prepared, a call of any SQLite function that neither list below names
//   (sqliteFunctionAllowed): what the translator does not see as a call (an
//   operator, a window function's SUM) cannot reach SQLite's own either.
// The test of the class (FunctionClassTest) calls every function of the
// SQLite library that is not in kUserFunctions and wants -440, and fails on
// an entry here that the library does not have.
#ifndef ZUR_LIBZUR_REVIEWEDFUNCTIONS_H
#define ZUR_LIBZUR_REVIEWEDFUNCTIONS_H

#include <string>

namespace zur {

struct ReviewedFunction {
    const char* name;  // SQLite's name, lower case
    // For kUserFunctions: the engine's function that the translator writes
    // in its place ("" where SQLite's own runs); for kEngineFunctions: "".
    const char* engine;
    const char* why;   // why SQLite's own value is the dialect's, or where the engine uses it
};

// The dialect's functions that have an SQLite function of the same name.
inline constexpr ReviewedFunction kUserFunctions[] = {
    // Computed by the engine (the translator writes the engine's function).
    {"abs", "zur_abs", "ABS, ABSVAL: exact, typed by the argument"},
    {"acos", "zur_acos", "ACOS: a double, -171 outside the domain"},
    {"asin", "zur_asin", "ASIN: a double, -171 outside the domain"},
    {"atan", "zur_atan", "ATAN: a double"},
    {"atan2", "zur_atan2", "ATAN2: a double"},
    {"avg", "zur_avg", "AVG: exact, zur_iavg of an integer type"},
    {"ceil", "zur_ceil", "CEIL: exact, typed by the argument"},
    {"ceiling", "zur_ceil", "CEILING: exact, typed by the argument"},
    {"char", "zur_char", "CHAR: the character form of the value"},
    {"cos", "zur_cos", "COS: a double"},
    {"cosh", "zur_cosh", "COSH: a double, -802 beyond the doubles"},
    {"date", "zur_datefn", "DATE: checked and converted as the dialect's"},
    {"degrees", "zur_degrees", "DEGREES: a double"},
    {"exp", "zur_exp", "EXP: a double, -802 beyond the doubles"},
    {"floor", "zur_floor", "FLOOR: exact, typed by the argument"},
    {"length", "zur_length", "LENGTH: bytes of the UTF-8 string, the type's length of a number"},
    {"hex", "zur_hex", "HEX: the bytes of a character or binary string; of a number -171"},
    {"ln", "zur_ln", "LN: a double, -171 outside the domain"},
    {"log", "zur_ln", "LOG: the natural logarithm, as LN"},
    {"log10", "zur_log10", "LOG10: a double, -171 outside the domain"},
    {"lower", "zur_lower", "LOWER, LCASE: every letter of Unicode"},
    {"ltrim", "zur_ltrim", "LTRIM(x): leading blanks"},
    {"mod", "zur_mod", "MOD: exact, -801 for a zero divisor"},
    {"nullif", "zur_nullif", "NULLIF: compares numbers numerically"},
    {"power", "zur_power", "POWER: exact of integers, else a double"},
    {"radians", "zur_radians", "RADIANS: a double"},
    {"replace", "zur_replace", "REPLACE: of character strings, a number by its character form"},
    {"round", "zur_round", "ROUND: exact, half away from zero"},
    {"rtrim", "zur_rtrim", "RTRIM(x): trailing blanks"},
    {"sign", "zur_sign", "SIGN: exact, typed by the argument"},
    {"sin", "zur_sin", "SIN: a double"},
    {"sinh", "zur_sinh", "SINH: a double, -802 beyond the doubles"},
    {"sqrt", "zur_sqrt", "SQRT: a double, -171 outside the domain"},
    {"substr", "zur_substr", "SUBSTR: -138 outside the string, graphic strings by their characters"},
    {"sum", "zur_sum", "SUM: exact, typed by the argument"},
    {"tan", "zur_tan", "TAN: a double"},
    {"tanh", "zur_tanh", "TANH: a double"},
    {"time", "zur_timefn", "TIME: checked and converted as the dialect's"},
    {"trim", "zur_strip", "TRIM(x), as STRIP(x): blanks at both ends"},
    {"trunc", "zur_trunc", "TRUNC, TRUNCATE: exact, typed by the argument"},
    {"upper", "zur_upper", "UPPER, UCASE: every letter of Unicode"},
    // SQLite's own, whose value is the dialect's.
    {"coalesce", "", "COALESCE, VALUE, NVL: the first argument that is not null; the rewrite gives the "
                     "arguments their common type (zur_dec, zur_double) before SQLite picks one"},
    {"count", "", "COUNT: the number of rows or of values that are not null (DISTINCT compares by the "
                  "columns' collations)"},
    {"ifnull", "", "IFNULL: COALESCE of two arguments, typed as COALESCE"},
    {"max", "", "MAX: the column function compares by the column's collation (ZURPAD blank-padded, "
                "ZURDEC numerically, date/time forms in their order); the scalar MAX of integers "
                "compares integers, of other numbers it is zur_max"},
    {"min", "", "MIN: as MAX"},
    // The window functions of the dialect: numbering and distribution, and
    // the values of a window's rows (typed by the rewrite, resultOfCall).
    {"row_number", "", "ROW_NUMBER: the row's number in its window, BIGINT"},
    {"rank", "", "RANK: the rank with gaps, BIGINT"},
    {"dense_rank", "", "DENSE_RANK: the rank without gaps, BIGINT"},
    {"percent_rank", "", "PERCENT_RANK: (rank - 1) / (rows - 1), DOUBLE"},
    {"cume_dist", "", "CUME_DIST: the rows up to the row's peers / rows, DOUBLE"},
    {"ntile", "", "NTILE: the row's group among n"},
    {"lag", "", "LAG: a value of an earlier row, of its argument's type"},
    {"lead", "", "LEAD: a value of a later row, of its argument's type"},
    {"first_value", "", "FIRST_VALUE: the window's first value, of its argument's type"},
    {"last_value", "", "LAST_VALUE: the window's last value, of its argument's type"},
    {"nth_value", "", "NTH_VALUE: the window's n-th value, of its argument's type"},
};

// The SQLite functions that the engine's own SQL calls (the columns' type
// rules in CHECK constraints and triggers, the rewrite, the catalogue's views
// and the call-level interface's catalogue queries).  A user's call of one
// that kUserFunctions does not list is refused by the translator.
inline constexpr ReviewedFunction kEngineFunctions[] = {
    {"abs", "", "type rules: the range of a floating-point text"},
    {"coalesce", "", "the rewrite of VALUE and NVL; the catalogue's views"},
    {"count", "", "catalogue queries"},
    {"glob", "", "type rules: the forms of numbers, dates and times"},
    {"hex", "", "type rules: a text's bytes"},
    {"instr", "", "type rules: the decimal point of a number's text"},
    {"json_extract", "", "the call-level interface's catalogue queries (over its json_each table)"},
    {"length", "", "type rules: the length of a column's value"},
    {"like", "", "the LIKE predicate: the engine registers its own like() over SQLite's (Like.cpp)"},
    {"ltrim", "", "type rules: a number's leading zeros"},
    {"max", "", "the scalar MAX of integers; catalogue queries"},
    {"min", "", "the scalar MIN of integers; catalogue queries"},
    {"printf", "", "type rules: the canonical text of a decimal"},
    {"replace", "", "type rules"},
    {"rtrim", "", "type rules: a fixed-length string's blanks"},
    {"substr", "", "type rules: a number's digits"},
    {"trim", "", "type rules"},
    {"typeof", "", "type rules: the storage class of a value"},
    {"zeroblob", "", "type rules: binary defaults"},
};

// True when a user's statement may call the function `upper` (the name as
// the tokenizer gives it, in upper case) under that name: a dialect
// function whose SQLite function of that name kUserFunctions lists.
bool userMayCall(const std::string& upper);

// True when `name` (as the user wrote it, any case) is a function that
// SQLite has built in or an engine function (zur_*): a call of it that
// userMayCall and the translator's own names do not allow is -440.
bool isSqliteOrEngineFunction(const std::string& name);

// The authorizer's answer for a call of the SQLite function `name` in a
// statement being prepared: the engine's functions (zur_*) and the SQLite
// functions that either list names.
bool sqliteFunctionAllowed(const char* name);

}  // namespace zur

#endif
