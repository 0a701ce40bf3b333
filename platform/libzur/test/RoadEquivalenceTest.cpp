// RoadEquivalenceTest.cpp - every generated expression gives one outcome on
// every road.  A table holds a column of each type the engine has and rows of
// edge values (nulls, zero, negatives, the bounds, trailing blanks,
// multibyte text); expressions are generated from the dialect's grammar over
// those columns (literals, arithmetic, ||, the scalar functions, CASTs to each
// type, CASE, COALESCE, NULLIF, scalar MAX and MIN, comparisons inside CASE
// WHEN), from fixed seeds; each is evaluated over every road that a value can
// take (the select list, fetched by embedded SQL and by the call-level
// interface, whose SQLDescribeCol gives the type a view of it records; a
// derived table and SELECT * and S.* of it; a common table expression and
// SELECT * of it; a view's column and SELECT * of the view; the columns read
// through a derived table and through a view; a scalar subquery; UNION ALL;
// INSERT ... SELECT into a column of the type the view records and UPDATE of
// it from a subquery; ORDER BY; a comparison with itself) and every road must
// give the same printed values, as a FETCH into a character host variable
// gives them, or the same SQLCODE; none answers a syntax error.  A failure
// names the expression, its seed and the road.  Smaller tables of cases
// follow for the faults whose value was the same wrong one on every road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <set>
#include <span>
#include <utility>
#include <string>
#include <tuple>
#include <vector>

#include "CliCalls.h"
#include "CliColumn.h"
#include "UtilityCalls.h"

namespace {

using RoadEquivalence = utiltest::ConnectedTwoDatabaseTest<int>;

// The table of every type, its rows of edge values (K numbers the rows).
const char* const kTable =
    "CREATE TABLE KIV.T (K INTEGER NOT NULL, S SMALLINT, I INTEGER, B BIGINT, D DECIMAL(5,2), N DECIMAL(9,0), "
    "E DECIMAL(31,2), P DECIMAL(31,31), F DOUBLE, R REAL, X DECFLOAT(16), Y DECFLOAT(34), C CHAR(6), "
    "V VARCHAR(12), G GRAPHIC(4), W VARGRAPHIC(6), DT DATE, TM TIME, TS TIMESTAMP)";
const char* const kRows[] = {
    "(1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
    "(2, 0, 0, 0, 0, 0, 0, 0, 0E0, 0E0, 0, 0, '', '', X'', X'', '0001-01-01', '00:00:00', '0001-01-01-00.00.00')",
    "(3, -32768, -2147483648, -9223372036854775808, -999.99, -999999999, -99999999999999999999999999999.99, "
    "-0.9999999999999999999999999999999, -1.7976931348623157E308, -3.4028234E38, -1.5, -12345678901234567890.5, "
    "'ab  ', 'é€x ', X'00610062', X'6F2200200020', '2024-02-29', '08:30:00', '2024-02-29-08.30.00.000001')",
    "(4, 32767, 2147483647, 9223372036854775807, 999.99, 999999999, 99999999999999999999999999999.99, "
    "0.1234567890123456789012345678901, 1.7976931348623157E308, 3.4028234E38, 9.5, 0.000001, "
    "'abcdef', 'x', X'0061006200630064', X'00E9', '9999-12-31', '24:00:00', '9999-12-31-23.59.59.999999')",
    "(5, 5, 7, 3000000000, 1.50, 12, 0.05, 0.5, 2.5E0, 0.1E0, 2, 3.0, ' a', 'ab', X'00780079', X'0061', "
    "'2000-01-01', '12:00:00', '2000-01-01-12.00.00')",
};

// Known forms, being mended on their own, that the generator does not write:
// - CHAR(x) of a character string or of a DECFLOAT (padding to the type's
//   length): CHAR(x) is written only of a number that is no DECFLOAT
//   (number(depth, true)) and of a date or time;
// - an unqualified column name of two types in two tables of a statement, or
//   a derived table's column named as a column of T: the roads' derived
//   columns are EX and K (K of one type everywhere), no column of T is EX;
// - SELECT * with USING or NATURAL joins: no road joins.

// The parts joined in their order.  The generator's calls are written as
// the elements of one list, which are evaluated from left to right, so that
// a seed gives the same expression whatever order a compiler evaluates the
// operands of + in.
std::string cat(std::initializer_list<std::string> parts) {
    std::string s;
    for (const std::string& p : parts) s += p;
    return s;
}

// The atoms of a generated predicate and their operands, each as written.
struct PredicateParts {
    std::vector<std::string> atoms, operands;
};

// A small deterministic generator (xorshift): the same seed gives the same
// expression on every machine.
class Grammar {
public:
    explicit Grammar(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}

    unsigned pick(unsigned n) {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return static_cast<unsigned>(s_ % n);
    }
    template <size_t N>
    const char* one(const char* const (&list)[N]) { return list[pick(N)]; }

    // A numeric expression; noDecfloat keeps DECFLOAT values out of it.
    std::string number(int depth, bool noDecfloat = false) {
        static const char* const exact[] = {"S", "I", "B", "D", "N", "E", "P"};
        static const char* const other[] = {"F", "R"};
        static const char* const decfloat[] = {"X", "Y"};
        static const char* const literals[] = {"0", "-1", "7", "32767", "-32768", "2147483647", "-2147483648",
                                               "9223372036854775807", "3000000000", "1.5", "-0.05", "9.00",
                                               "12345678901234567890123456789.12",
                                               "0.1234567890123456789012345678901", "2.5E0", "-1.0E10", "0E0",
                                               "1.7976931348623157E308"};
        const unsigned leaf = depth <= 0 ? 3 : 0;
        switch (leaf ? pick(leaf) : pick(22)) {
            case 0: return one(exact);
            case 1: return noDecfloat || pick(4) ? one(other) : one(decfloat);
            case 2: return one(literals);
            case 3: case 4: case 5: {
                static const char* const ops[] = {" + ", " - ", " * ", " / "};
                return cat({"(", number(depth - 1, noDecfloat), one(ops), number(depth - 1, noDecfloat), ")"});
            }
            case 6: return "-(" + number(depth - 1, noDecfloat) + ")";
            case 7: {
                static const char* const f1[] = {"ABS", "FLOOR", "CEIL", "SIGN", "SQRT", "EXP", "LN", "LOG10",
                                                 "SIN", "COS", "ATAN", "DEGREES", "RADIANS", "TANH", "ABSVAL",
                                                 "CEILING"};
                return cat({std::string(one(f1)), "(", number(depth - 1, noDecfloat), ")"});
            }
            case 8: {
                static const char* const f2[] = {"ROUND", "TRUNCATE", "TRUNC"};
                static const char* const places[] = {"0", "1", "-1", "2", "3"};
                return cat({std::string(one(f2)), "(", number(depth - 1, noDecfloat), ", ", one(places), ")"});
            }
            case 9: {
                static const char* const f2[] = {"MOD", "POWER", "ATAN2"};
                return cat({std::string(one(f2)), "(", number(depth - 1, noDecfloat), ", ",
                            number(depth - 1, noDecfloat), ")"});
            }
            case 10: {
                static const char* const types[] = {"SMALLINT", "INTEGER", "INT", "BIGINT", "DECIMAL(5,2)",
                                                    "DECIMAL(31,2)", "DECIMAL(31,0)", "DECIMAL(9,4)", "DOUBLE",
                                                    "REAL", "FLOAT", "NUMERIC(7,1)"};
                static const char* const decfloats[] = {"DECFLOAT(16)", "DECFLOAT(34)"};
                const std::string type = noDecfloat || pick(6) ? one(types) : one(decfloats);
                return "CAST(" + (pick(4) ? number(depth - 1, noDecfloat) : text(depth - 1)) + " AS " + type + ")";
            }
            case 11: {
                static const char* const fns[] = {"SMALLINT", "INTEGER", "INT", "BIGINT", "DOUBLE", "FLOAT",
                                                  "DECIMAL", "REAL"};
                const char* f = one(fns);
                std::string arg = pick(4) ? number(depth - 1, noDecfloat) : text(depth - 1);
                if (std::string(f) == "DECIMAL" && pick(2)) return "DECIMAL(" + arg + ", 7, 2)";
                return std::string(f) + "(" + arg + ")";
            }
            case 12: {
                static const char* const f[] = {"LENGTH", "POSSTR", "LOCATE"};
                const char* name = one(f);
                if (std::string(name) == "LENGTH") {
                    switch (pick(4)) {
                        case 0: return "LENGTH(" + number(depth - 1, noDecfloat) + ")";
                        case 1: return "LENGTH(" + graphic(depth - 1) + ")";
                        default: return "LENGTH(" + text(depth - 1) + ")";
                    }
                }
                return cat({std::string(name), "(", text(depth - 1), ", ", text(depth - 1), ")"});
            }
            case 13: {
                static const char* const d[] = {"YEAR", "MONTH", "DAY", "DAYS"};
                static const char* const t[] = {"HOUR", "MINUTE", "SECOND"};
                switch (pick(3)) {
                    case 0: return cat({std::string(one(d)), "(", date(depth - 1), ")"});
                    case 1: return cat({std::string(one(t)), "(", time(depth - 1), ")"});
                    default: return "MICROSECOND(" + timestamp(depth - 1) + ")";
                }
            }
            case 14: case 15: return caseOf(depth, [&](int d) { return number(d, noDecfloat); });
            case 16: return cat({"COALESCE(", number(depth - 1, noDecfloat), ", ", number(depth - 1, noDecfloat), ")"});
            case 17: return cat({"NULLIF(", number(depth - 1, noDecfloat), ", ", number(depth - 1, noDecfloat), ")"});
            case 18:
                return cat({std::string(pick(2) ? "MAX(" : "MIN("), number(depth - 1, noDecfloat), ", ",
                            number(depth - 1, noDecfloat), ")"});
            case 19: return cat({"VALUE(", number(depth - 1, noDecfloat), ", ", number(depth - 1, noDecfloat), ")"});
            case 20: return one(exact);
            default: return noDecfloat ? one(other) : one(decfloat);
        }
    }

    // A character string expression.
    std::string text(int depth) {
        static const char* const columns[] = {"C", "V"};
        static const char* const literals[] = {"'ab'", "''", "'x  '", "'é€'", "' a '", "'12'", "'-3.5'",
                                               "'2024-02-29'", "'08:30:00'", "'abc'", "'5'"};
        const unsigned leaf = depth <= 0 ? 2 : 0;
        switch (leaf ? pick(leaf) : pick(20)) {
            case 0: return one(columns);
            case 1: return one(literals);
            case 2: return cat({text(depth - 1), " || ", text(depth - 1)});
            case 3: return cat({"CONCAT(", text(depth - 1), ", ", text(depth - 1), ")"});
            case 4: {
                static const char* const starts[] = {"1", "2", "0", "7"};
                static const char* const lengths[] = {"", ", 1", ", 2", ", 0", ", 9"};
                return cat({"SUBSTR(", text(depth - 1), ", ", one(starts), one(lengths), ")"});
            }
            case 5: {
                static const char* const f[] = {"LEFT", "RIGHT"};
                static const char* const n[] = {"0", "1", "3", "8"};
                return cat({std::string(one(f)), "(", text(depth - 1), ", ", one(n), ")"});
            }
            case 6: {
                static const char* const f[] = {"UPPER", "LOWER", "UCASE", "LCASE", "LTRIM", "RTRIM", "STRIP",
                                                "TRIM", "HEX"};
                return cat({std::string(one(f)), "(", text(depth - 1), ")"});
            }
            case 7: return cat({"REPLACE(", text(depth - 1), ", ", text(depth - 1), ", ", text(depth - 1), ")"});
            case 8: {
                // CHAR and VARCHAR of a number that is no DECFLOAT, and of a
                // date or time.
                static const char* const f[] = {"CHAR", "VARCHAR"};
                switch (pick(4)) {
                    case 0: return cat({std::string(one(f)), "(", date(depth - 1), ")"});
                    case 1: return cat({std::string(one(f)), "(", time(depth - 1), ")"});
                    case 2: return cat({std::string(one(f)), "(", timestamp(depth - 1), ")"});
                    default: return std::string(one(f)) + "(" + number(depth - 1, true) + ")";
                }
            }
            case 9: {
                static const char* const types[] = {"CHAR(3)", "CHAR(8)", "VARCHAR(5)", "VARCHAR(40)", "CHAR(1)"};
                std::string arg;
                switch (pick(6)) {
                    case 0: arg = number(depth - 1, true); break;
                    case 1: arg = date(depth - 1); break;
                    case 2: arg = time(depth - 1); break;
                    case 3: arg = timestamp(depth - 1); break;
                    default: arg = text(depth - 1);
                }
                return "CAST(" + arg + " AS " + one(types) + ")";
            }
            case 10: return "DIGITS(" + number(depth - 1, true) + ")";
            case 11: case 12: return caseOf(depth, [&](int d) { return text(d); });
            case 13: return cat({"COALESCE(", text(depth - 1), ", ", text(depth - 1), ")"});
            case 14: return cat({"NULLIF(", text(depth - 1), ", ", text(depth - 1), ")"});
            case 15: return cat({std::string(pick(2) ? "MAX(" : "MIN("), text(depth - 1), ", ", text(depth - 1), ")"});
            case 16: case 17: return one(columns);
            default: return one(literals);
        }
    }

    // A graphic string expression.
    std::string graphic(int depth) {
        static const char* const columns[] = {"G", "W"};
        switch (depth <= 0 ? 0 : pick(9)) {
            case 0: case 1: case 2: return one(columns);
            case 3: return cat({graphic(depth - 1), " || ", graphic(depth - 1)});
            case 4: return "SUBSTR(" + graphic(depth - 1) + ", 1, 1)";
            case 5: return cat({"COALESCE(", graphic(depth - 1), ", ", graphic(depth - 1), ")"});
            case 6: return cat({std::string(pick(2) ? "UPPER(" : "LOWER("), graphic(depth - 1), ")"});
            case 7: {
                static const char* const types[] = {"GRAPHIC(3)", "VARGRAPHIC(5)", "GRAPHIC(6)"};
                return cat({"CAST(", (pick(2) ? graphic(depth - 1) : text(depth - 1)), " AS ", one(types), ")"});
            }
            default: return caseOf(depth, [&](int d) { return graphic(d); });
        }
    }

    std::string date(int depth) {
        static const char* const units[] = {"DAYS", "MONTHS", "YEARS"};
        static const char* const counts[] = {"1", "30", "12"};
        static const char* const literals[] = {"'2024-02-29'", "'0001-01-01'", "'9999-12-31'"};
        switch (depth <= 0 ? 0 : pick(9)) {
            case 0: case 1: case 2: return "DT";
            case 3: return "DATE(" + std::string(pick(2) ? one(literals) : timestamp(depth - 1)) + ")";
            case 4: return cat({"(", date(depth - 1), (pick(2) ? " + " : " - "), one(counts), " ", one(units), ")"});
            case 5: return castOf(depth, literals, "DATE");
            case 6: return cat({"COALESCE(", date(depth - 1), ", ", date(depth - 1), ")"});
            case 7: return cat({std::string(pick(2) ? "MAX(" : "MIN("), date(depth - 1), ", ", date(depth - 1), ")"});
            default: return caseOf(depth, [&](int d) { return date(d); });
        }
    }

    // CAST of a timestamp, a character string or one of the literals to
    // DATE or TIME.
    template <size_t N>
    std::string castOf(int depth, const char* const (&literals)[N], const char* type) {
        switch (pick(3)) {
            case 0: return cat({"CAST(", timestamp(depth - 1), " AS ", type, ")"});
            case 1: return cat({"CAST(", text(depth - 1), " AS ", type, ")"});
            default: return cat({"CAST(", one(literals), " AS ", type, ")"});
        }
    }

    std::string time(int depth) {
        static const char* const units[] = {"HOURS", "MINUTES", "SECONDS"};
        static const char* const literals[] = {"'08:30:00'", "'24:00:00'", "'00.00.00'"};
        switch (depth <= 0 ? 0 : pick(8)) {
            case 0: case 1: case 2: return "TM";
            case 3: return "TIME(" + std::string(pick(2) ? one(literals) : timestamp(depth - 1)) + ")";
            case 4: return cat({"(", time(depth - 1), (pick(2) ? " + " : " - "), "1 ", one(units), ")"});
            case 5: return castOf(depth, literals, "TIME");
            case 6: return cat({"COALESCE(", time(depth - 1), ", ", time(depth - 1), ")"});
            default: return caseOf(depth, [&](int d) { return time(d); });
        }
    }

    std::string timestamp(int depth) {
        static const char* const units[] = {"MICROSECONDS", "DAYS", "HOURS", "MONTHS"};
        static const char* const literals[] = {"'2024-02-29-08.30.00.000000'", "'2024-02-29 08:30:00'",
                                               "'0001-01-01-00.00.00.000000'"};
        switch (depth <= 0 ? 0 : pick(8)) {
            case 0: case 1: case 2: return "TS";
            case 3: return "TIMESTAMP(" + std::string(one(literals)) + ")";
            case 4: return cat({"(", timestamp(depth - 1), (pick(2) ? " + " : " - "), "1 ", one(units), ")"});
            case 5: return "CAST(" + (pick(2) ? text(depth - 1) : std::string(one(literals))) + " AS TIMESTAMP)";
            case 6:
                return cat({std::string(pick(2) ? "MAX(" : "MIN("), timestamp(depth - 1), ", ", timestamp(depth - 1),
                            ")"});
            default: return "COALESCE(" + timestamp(depth - 1) + ", " + timestamp(depth - 1) + ")";
        }
    }

    // A condition of a CASE WHEN: a comparison of two values of one kind.
    std::string condition(int depth) {
        static const char* const ops[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
        switch (pick(9)) {
            case 0: case 1: return atom({operand(number(depth)), one(ops), operand(number(depth))});
            case 2: return atom({operand(text(depth)), one(ops), operand(text(depth))});
            case 3:
                return atom({operand(date(depth)), one(ops),
                             operand(pick(2) ? date(depth) : std::string("'2024-02-29'"))});
            case 4: return atom({operand(timestamp(depth)), one(ops), operand(timestamp(depth))});
            case 5: return atom({operand(number(depth)), " IS NULL"});
            case 6: return atom({operand(text(depth)), " IS NOT NULL"});
            case 7:
                return atom({operand(number(depth)), " BETWEEN ", operand(number(depth)), " AND ",
                             operand(number(depth))});
            default: return atom({operand(text(depth)), " IN (", operand(text(depth)), ", 'ab', 'x')"});
        }
    }

    // A predicate of any form: a comparison of two values of one kind
    // (condition) or of any two kinds (whose types may refuse it), IS [NOT]
    // DISTINCT FROM, LIKE, IN of a list, NOT, AND and OR.
    std::string predicate(int depth) {
        static const char* const ops[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
        static const char* const patterns[] = {"'a%'", "'%b%'", "'_'", "''", "'%'", "'ab  '"};
        switch (depth <= 0 ? pick(5) : pick(9)) {
            case 0: case 1: return condition(depth);
            case 2: return atom({operand(any(depth)), one(ops), operand(any(depth))});
            case 3:
                return atom({operand(any(depth)), (pick(2) ? " IS DISTINCT FROM " : " IS NOT DISTINCT FROM "),
                             operand(any(depth))});
            case 4: return atom({operand(text(depth)), (pick(2) ? " LIKE " : " NOT LIKE "), one(patterns)});
            case 5:
                return atom({operand(any(depth)), (pick(2) ? " IN (" : " NOT IN ("), operand(any(depth)), ", ",
                             operand(any(depth)), ")"});
            case 6: return "NOT (" + predicate(depth - 1) + ")";
            case 7: return cat({"(", predicate(depth - 1), (pick(2) ? " AND " : " OR "), predicate(depth - 1), ")"});
            default: return cat({"(", predicate(depth - 1), ") AND (", condition(depth - 1), ")"});
        }
    }

    // CASE, searched or simple, whose results `of` writes.
    template <typename Of>
    std::string caseOf(int depth, Of of) {
        // Its conditions are parts of a value, not of the predicate.
        ++nesting_;
        std::string s = "CASE";
        const bool simple = pick(3) == 0;
        std::string subject;
        if (simple) s += " " + (subject = number(depth - 1));
        const unsigned whens = 1 + pick(2);
        for (unsigned k = 0; k < whens; ++k)
            s += cat({" WHEN ", (simple ? number(depth - 1) : condition(depth - 1)), " THEN ", of(depth - 1)});
        if (pick(3)) s += " ELSE " + of(depth - 1);
        --nesting_;
        return s + " END";
    }

    // An expression of any kind.
    std::string any(int depth) {
        switch (pick(10)) {
            case 0: case 1: case 2: case 3: return number(depth);
            case 4: case 5: return text(depth);
            case 6: return graphic(depth);
            case 7: return date(depth);
            case 8: return time(depth);
            default: return timestamp(depth);
        }
    }

    // The parts of the predicates generated from now on are noted in
    // `parts` (none: not noted).
    void noteParts(PredicateParts* parts) { parts_ = parts; }

private:
    // An atom of a predicate (a comparison, IS [NOT] NULL, BETWEEN, LIKE,
    // IN of a list, IS [NOT] DISTINCT FROM), and an operand of one, noted
    // as they are written outside a value's own CASE.
    std::string atom(std::initializer_list<std::string> parts) {
        std::string a = cat(parts);
        if (parts_ && nesting_ == 0) parts_->atoms.push_back(a);
        return a;
    }
    std::string operand(std::string v) {
        if (parts_ && nesting_ == 0) parts_->operands.push_back(v);
        return v;
    }

    uint64_t s_;
    PredicateParts* parts_ = nullptr;
    int nesting_ = 0;
};

// The budget of a generated test: the number of seeds from the
// environment variable (a longer run: test/run_generated.sh), else the
// fixed number of the suite.
int seedBudget(const char* variable, int fixed) {
    const char* v = std::getenv(variable);
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fixed;
}

// The rows of a query's first column as a FETCH into a VARCHAR host variable
// gives them ("-" for a null), or "SQL<code>" alone when it fails.
std::vector<std::string> outcome(esql::Module& m, const std::string& query) {
    sqlca ca;
    std::vector<std::string> rows = m.column(7, query, &ca);
    if (ca.sqlcode < 0) return {"SQL" + std::to_string(ca.sqlcode)};
    return rows;
}

// The type SQLDescribeCol gives the first column of a query, as a column's
// declaration ("" when it cannot be prepared).
std::string describedType(CliSession& cli, const std::string& query) {
    SQLHSTMT st = cli.stmt();
    std::string text = query, type;
    SQLSMALLINT code = 0, scale = 0, nullable = 0;
    SQLULEN size = 0;
    SQLCHAR name[64];  // the expression's text, cut short (SQL_SUCCESS_WITH_INFO)
    const SQLRETURN described = SQLPrepare(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS) == SQL_SUCCESS
                                    ? SQLDescribeCol(st, 1, name, sizeof name, nullptr, &code, &size, &scale, &nullable)
                                    : SQL_ERROR;
    if (described == SQL_SUCCESS || described == SQL_SUCCESS_WITH_INFO) {
        const std::string n = std::to_string(size);
        switch (code) {
            case SQL_CHAR: type = "CHAR(" + n + ")"; break;
            case SQL_VARCHAR: type = "VARCHAR(" + n + ")"; break;
            case SQL_DECIMAL: type = "DECIMAL(" + n + "," + std::to_string(scale) + ")"; break;
            case SQL_SMALLINT: type = "SMALLINT"; break;
            case SQL_INTEGER: type = "INTEGER"; break;
            case SQL_BIGINT: type = "BIGINT"; break;
            case SQL_REAL: type = "REAL"; break;
            case SQL_DOUBLE: type = "DOUBLE"; break;
            case SQL_TYPE_DATE: type = "DATE"; break;
            case SQL_TYPE_TIME: type = "TIME"; break;
            case SQL_TYPE_TIMESTAMP: type = "TIMESTAMP"; break;
            default: type = "SQL type " + std::to_string(code);
        }
    }
    if (type.empty()) type = "failed: " + diag(SQL_HANDLE_STMT, st).text;
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return type;
}

bool failed(const std::vector<std::string>& o) { return o.size() == 1 && o[0].rfind("SQL-", 0) == 0; }

std::string shown(const std::vector<std::string>& o) {
    std::string s = "[";
    for (size_t k = 0; k < o.size(); ++k) {
        if (k) s += "|";
        for (unsigned char ch : o[k]) {
            if (ch >= 0x20 && ch != 0x7F) {
                s += static_cast<char>(ch);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", ch);
                s += hex;
            }
        }
    }
    return s + "]";
}

// The type a view records for its column EX, as a column's declaration.
std::string recordedType(esql::Module& m) {
    std::vector<std::string> t =
        outcome(m, "SELECT TYPENAME || ' ' || VARCHAR(LENGTH) || ' ' || VARCHAR(SCALE) FROM SYSCAT.COLUMNS "
                   "WHERE TABSCHEMA = 'KIV' AND TABNAME = 'VE' AND COLNAME = 'EX'");
    if (t.size() != 1 || failed(t)) return "";
    const std::string& d = t[0];
    const size_t a = d.find(' '), b = d.find(' ', a + 1);
    const std::string name = d.substr(0, a), length = d.substr(a + 1, b - a - 1), scale = d.substr(b + 1);
    if (name == "DECIMAL") return "DECIMAL(" + length + "," + scale + ")";
    if (name == "DECFLOAT") return length == "8" ? "DECFLOAT(16)" : "DECFLOAT(34)";
    if (name == "CHARACTER") return "CHAR(" + length + ")";
    if (name == "VARCHAR" || name == "GRAPHIC" || name == "VARGRAPHIC") return name + "(" + length + ")";
    return name;
}

// One road's outcome against the first road's; a difference is recorded
// with the expression and the road.
struct Differences {
    std::vector<std::string> found;
    std::string seed;  // the generator's seed of the expression being checked
    void check(const std::string& expression, const char* road, const std::vector<std::string>& want,
               const std::vector<std::string>& got) {
        if (want != got) found.push_back(seed + ", " + road + ": " + expression + "\n    want " + shown(want) +
                                         "\n    got  " + shown(got));
    }
};

std::vector<std::string> predicateOutcome(esql::Module& m, const std::string& query);
bool valueCode(const std::vector<std::string>& o);

// A refusal for the operands' types is the statement's, found by PREPARE
// before a row is read: the same code when the statement reads the empty
// table KIV.TE (the columns of KIV.T) as when it reads KIV.T's rows, and no
// code other than one of the values read met only as the rows are read.
void checkPrepared(esql::Module& m, const std::string& e, const std::string& query, Differences& diff) {
    const std::vector<std::string> full = predicateOutcome(m, query);
    std::string onEmpty = query;
    for (size_t at = 0; (at = onEmpty.find("KIV.T ", at)) != std::string::npos; at += 7) onEmpty.replace(at, 6, "KIV.TE ");
    const sqlca empty = m.prepare(7, onEmpty);
    const bool refusedAtPrepare = failed(full) && full[0].find(' ') == std::string::npos;
    diff.check(e, "PREPARE on an empty table", refusedAtPrepare ? full : std::vector<std::string>{"prepared"},
               empty.sqlcode < 0 ? std::vector<std::string>{"SQL" + std::to_string(empty.sqlcode)}
                                 : std::vector<std::string>{"prepared"});
    if (failed(full) && !refusedAtPrepare && !valueCode(full))
        diff.check(e, "a statement's code met as the rows are read", {"refused by PREPARE"}, full);
}

// Every road of one expression against the select list's outcome; true
// when the select list gives values.
bool roads(esql::Module& m, CliSession& cli, const std::string& e, Differences& diff) {
    const std::vector<std::string> plain = outcome(m, "SELECT " + e + " FROM KIV.T ORDER BY K");
    checkPrepared(m, e, "SELECT " + e + " FROM KIV.T ORDER BY K", diff);
    diff.check(e, "the call-level interface", plain, cliColumn(cli, "SELECT " + e + " FROM KIV.T ORDER BY K"));
    const std::string described = describedType(cli, "SELECT " + e + " FROM KIV.T");
    // The generator writes the dialect's grammar: a syntax error is the
    // translator's failure to read it.
    if (plain == std::vector<std::string>{"SQL-104"}) diff.check(e, "the dialect's grammar", {"no SQL-104"}, plain);
    // The roads whose rows are the select list's, in the order of K.
    static const struct {
        const char* name;
        const char* query;  // {E} stands for the expression
    } kSameRows[] = {
        {"derived table", "SELECT EX FROM (SELECT {E} AS EX, K FROM KIV.T) S ORDER BY K"},
        {"SELECT * of a derived table", "SELECT * FROM (SELECT {E} AS EX, K FROM KIV.T) S ORDER BY K"},
        {"S.* of a derived table", "SELECT S.* FROM (SELECT {E} AS EX, K FROM KIV.T) S ORDER BY K"},
        {"common table expression", "WITH S AS (SELECT {E} AS EX, K FROM KIV.T) SELECT EX FROM S ORDER BY K"},
        {"SELECT * of a common table expression",
         "WITH S AS (SELECT {E} AS EX, K FROM KIV.T) SELECT * FROM S ORDER BY K"},
        {"columns through a derived table", "SELECT {E} FROM (SELECT * FROM KIV.T) T ORDER BY K"},
        {"columns through a view", "SELECT {E} FROM KIV.VT ORDER BY K"},
        {"scalar subquery", "SELECT (SELECT {E} FROM KIV.T Q WHERE Q.K = T.K) FROM KIV.T T ORDER BY T.K"},
    };
    for (const auto& road : kSameRows) {
        std::string query = road.query;
        query.replace(query.find("{E}"), 3, e);
        diff.check(e, road.name, plain, outcome(m, query));
    }
    {
        std::vector<std::string> twice = plain, got = outcome(m, "SELECT " + e + " FROM KIV.T UNION ALL SELECT " + e +
                                                                     " FROM KIV.T");
        if (!failed(plain)) twice.insert(twice.end(), plain.begin(), plain.end());
        std::sort(twice.begin(), twice.end());
        std::sort(got.begin(), got.end());
        diff.check(e, "UNION ALL", twice, got);
    }
    // A view whose column is the expression; its recorded type is the
    // type of the INSERT ... SELECT road's column.
    const sqlca view = m.immediate("CREATE VIEW KIV.VE AS SELECT " + e + " AS EX, K FROM KIV.T");
    if (view.sqlcode < 0) {
        diff.check(e, "view", plain, {"SQL" + std::to_string(view.sqlcode)});
        return !failed(plain);
    }
    diff.check(e, "view", plain, outcome(m, "SELECT EX FROM KIV.VE ORDER BY K"));
    diff.check(e, "SELECT * of the view", plain, outcome(m, "SELECT * FROM KIV.VE ORDER BY K"));
    const std::string type = recordedType(m);
    // SQLDescribeCol gives the type the view records (the interface has no
    // DECFLOAT and no graphic types: those it describes as VARCHAR).
    if (type.rfind("DECFLOAT", 0) != 0 && type.find("GRAPHIC") == std::string::npos)
        diff.check(e, "SQLDescribeCol", {type}, {described});
    const sqlca table = m.immediate("CREATE TABLE KIV.RT (K INTEGER, EX " + type + ")");
    if (table.sqlcode < 0) {
        diff.check(e, "table of the view's type", {"a column of type " + type},
                   {"SQL" + std::to_string(table.sqlcode)});
    } else {
        const sqlca ins = m.immediate("INSERT INTO KIV.RT SELECT K, " + e + " FROM KIV.T");
        diff.check(e, ("INSERT ... SELECT into " + type).c_str(), plain,
                   ins.sqlcode < 0 ? std::vector<std::string>{"SQL" + std::to_string(ins.sqlcode)}
                                   : outcome(m, "SELECT EX FROM KIV.RT ORDER BY K"));
        // UPDATE of the column from a subquery of the expression.
        if (ins.sqlcode >= 0) {
            sqlca upd = m.immediate("UPDATE KIV.RT SET EX = NULL");
            if (upd.sqlcode >= 0)
                upd = m.immediate("UPDATE KIV.RT SET EX = (SELECT " + e + " FROM KIV.T WHERE T.K = RT.K)");
            diff.check(e, ("UPDATE of " + type + " from a subquery").c_str(), plain,
                       upd.sqlcode < 0 ? std::vector<std::string>{"SQL" + std::to_string(upd.sqlcode)}
                                       : outcome(m, "SELECT EX FROM KIV.RT ORDER BY K"));
        }
        m.immediate("DROP TABLE KIV.RT");
    }
    // ORDER BY the expression: the same order of rows as by the view's
    // column and the derived table's (a literal integer there would be a
    // column's number, no expression).
    if (e.find_first_not_of("-0123456789") != std::string::npos) {
        const std::vector<std::string> order = outcome(m, "SELECT K FROM KIV.VE ORDER BY EX, K");
        diff.check(e, "ORDER BY", failed(plain) ? plain : order,
                   outcome(m, "SELECT K FROM KIV.T ORDER BY " + e + ", K"));
        diff.check(e, "ORDER BY a derived table's column", failed(plain) ? plain : order,
                   outcome(m, "SELECT K FROM (SELECT " + e + " AS EX, K FROM KIV.T) S ORDER BY EX, K"));
    }
    // The expression equals itself read through a derived table on every
    // row where it is not null.
    std::vector<std::string> notNull;
    if (failed(plain)) notNull = plain;
    else
        for (size_t k = 0; k < plain.size(); ++k)
            if (plain[k] != "-") notNull.push_back(std::to_string(k + 1));
    diff.check(e, "WHERE E = E through a derived table", notNull,
               outcome(m, "SELECT K FROM KIV.T T WHERE " + e + " = (SELECT EX FROM (SELECT " + e +
                              " AS EX, K FROM KIV.T) S WHERE S.K = T.K) ORDER BY K"));
    m.immediate("DROP VIEW KIV.VE");
    return !failed(plain);
}

// The table of every type without rows.
std::string emptyTable() {
    std::string ddl = kTable;
    ddl.replace(ddl.find("KIV.T "), 6, "KIV.TE ");
    return ddl;
}

TEST_F(RoadEquivalence, EveryGeneratedExpressionGivesOneOutcomeOnEveryRoad) {
    ASSERT_EQ(utiltest::runAll(m, {kTable, emptyTable(), "CREATE VIEW KIV.VT AS SELECT * FROM KIV.T"}).sqlcode, 0);
    for (const char* row : kRows)
        ASSERT_EQ(m.immediate(std::string("INSERT INTO KIV.T VALUES ") + row).sqlcode, 0) << row;
    ASSERT_EQ(m.commit().sqlcode, 0);
    ASSERT_EQ(outcome(m, "SELECT K FROM KIV.T ORDER BY K"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    CliSession cli("TGT");
    Differences diff;
    const int kExpressions = seedBudget("ZUR_EXPRESSION_SEEDS", 500);
    int values = 0;  // expressions that give values (not an error)
    for (int seed = 1; seed <= kExpressions; ++seed) {
        Grammar g(static_cast<uint64_t>(seed));
        const std::string e = g.any(1 + seed % 3);
        diff.seed = "seed " + std::to_string(seed);
        values += roads(m, cli, e, diff) ? 1 : 0;
        ASSERT_EQ(m.commit().sqlcode, 0);
    }
    // Most expressions are values, so that the roads compare values, not
    // only refusals.
    EXPECT_GT(values, kExpressions * 6 / 10);
    for (const std::string& d : diff.found) ADD_FAILURE() << d;
    EXPECT_TRUE(diff.found.empty()) << diff.found.size() << " differences";
}

// The SQLCODEs that depend on the values read (a text of no number, an
// overflow, a zero divisor, a date/time text of no such value, ...), met
// as the rows are read: which of them a road meets, if any, depends on the
// rows and operands its plan evaluates first (SQL leaves that order to the
// plan: WHERE drops a row at its first conjunct that is not true, CASE WHEN
// reads the second operand of NULL AND x), so such a code may stand where
// another road gives rows or another such code, if a part of the
// expression raises it on a row (compareRoads).  Every other code, and
// every code that PREPARE answers, is the statement's: one on every road.
bool valueCode(const std::vector<std::string>& o) {
    static const std::set<std::string> kCodes = {"SQL-420", "SQL-802", "SQL-801", "SQL-180", "SQL-181",
                                                 "SQL-183", "SQL-413", "SQL-433", "SQL-138", "SQL-171",
                                                 "SQL-406", "SQL-304"};
    static const std::string kRead = " read";
    return failed(o) && o[0].size() > kRead.size() &&
           o[0].compare(o[0].size() - kRead.size(), kRead.size(), kRead) == 0 &&
           kCodes.count(o[0].substr(0, o[0].size() - kRead.size()));
}

// A predicate's road: its rows, or "SQL<code>" when PREPARE refuses the
// statement, "SQL<code> read" when it fails as its rows are read.
std::vector<std::string> predicateOutcome(esql::Module& m, const std::string& query) {
    const sqlca prepared = m.prepare(7, query);
    if (prepared.sqlcode < 0) return {"SQL" + std::to_string(prepared.sqlcode)};
    std::vector<std::string> rows = outcome(m, query);
    if (failed(rows)) rows[0] += " read";
    return rows;
}

// The rows (their K) where a CASE of the predicate gives `mark` ("T" true,
// "F" false, "U" unknown), or its failure.
std::vector<std::string> marked(const std::vector<std::string>& marks, const char* mark) {
    if (failed(marks)) return marks;
    std::vector<std::string> rows;
    for (size_t k = 0; k < marks.size(); ++k)
        if (marks[k] == mark) rows.push_back(std::to_string(k + 1));
    return rows;
}

// One road of a predicate: its name, its query ("" for an outcome kept from
// before), how its rows are read from the query's (the rows a CASE marks
// with "T" or "F", or the query's own), and its outcome.
struct PredicateRoad {
    std::string name, query;
    const char* mark = nullptr;
    std::vector<std::string> rows;
};

PredicateRoad runRoad(esql::Module& m, std::string name, std::string query, const char* mark = nullptr) {
    PredicateRoad r{std::move(name), std::move(query), mark, {}};
    const std::vector<std::string> o = predicateOutcome(m, r.query);
    r.rows = mark ? marked(o, mark) : o;
    return r;
}

// The codes met as rows are read that the parts of a predicate raise on
// the rows of KIV.T: each atom alone in a select list's CASE WHEN, and
// each of its operands alone, evaluated on one row at a time (so that no
// row's code hides another's).  Computed once, when a road meets such a
// code.
class PartCodes {
public:
    PartCodes(esql::Module& m, const PredicateParts& parts) : m_(m), parts_(parts) {}
    const std::set<std::string>& codes() {
        if (done_) return codes_;
        done_ = true;
        for (size_t k = 1; k <= std::size(kRows); ++k) {
            const std::string row = " FROM KIV.T WHERE K = " + std::to_string(k);
            for (const std::string& a : parts_.atoms)
                note("SELECT CASE WHEN " + a + " THEN 'T' WHEN NOT (" + a + ") THEN 'F' ELSE 'U' END" + row);
            for (const std::string& v : parts_.operands) note("SELECT CASE WHEN (" + v + ") IS NULL THEN 0 END" + row);
        }
        return codes_;
    }

private:
    void note(const std::string& query) {
        const std::vector<std::string> o = predicateOutcome(m_, query);
        if (valueCode(o)) codes_.insert(o[0]);
    }
    esql::Module& m_;
    const PredicateParts& parts_;
    std::set<std::string> codes_;
    bool done_ = false;
};

// The roads of one predicate that must give the same rows (each the rows
// where p is true, or each where it is false), checked so:
// - a code that PREPARE answers, or any code other than those of the
//   values read, is the statement's: every road answers it;
// - every road that gives rows gives the same rows, whatever code another
//   road meets as its rows are read (a road that reads a row without a code
//   has found p's value on it);
// - a code met as the rows are read is one that a part of p raises on a
//   row of the table (PartCodes), and the road meets it again when run
//   again: a plan may meet such a code or not, but never one that p cannot
//   raise on these rows.
// Returns the outcome the roads share: the first road's rows, else its code.
std::vector<std::string> compareRoads(esql::Module& m, Differences& diff, const std::string& p,
                                      const std::vector<PredicateRoad>& roads, PartCodes& parts) {
    for (const PredicateRoad& r : roads)
        if (failed(r.rows) && !valueCode(r.rows)) {
            for (const PredicateRoad& o : roads)
                if (&o != &r) diff.check(p, (o.name + " against " + r.name).c_str(), r.rows, o.rows);
            return r.rows;
        }
    const PredicateRoad* first = nullptr;
    for (const PredicateRoad& r : roads) {
        if (!failed(r.rows)) {
            if (!first) first = &r;
            else diff.check(p, (r.name + " against " + first->name).c_str(), first->rows, r.rows);
            continue;
        }
        if (!parts.codes().count(r.rows[0]))
            diff.check(p, (r.name + ": a code met as the rows are read").c_str(), {"a code that a part of p raises"},
                       r.rows);
        if (!r.query.empty()) {
            const std::vector<std::string> again = predicateOutcome(m, r.query);
            diff.check(p, (r.name + " run again").c_str(), r.rows, r.mark ? marked(again, r.mark) : again);
        }
    }
    return first ? first->rows : roads.front().rows;
}

// Every road of one predicate: the rows of WHERE p, the true rows of CASE
// WHEN p in a select list, of ON p, of HAVING p, of a subquery's WHERE p,
// of WHERE p through a view and of CASE WHEN p through a derived table are
// one; the rows of WHERE NOT (p) are CASE's false ones, and no row is both
// (p and NOT p, with the rows where p is unknown, are all rows).  Returns
// the rows the roads of p and of NOT (p) share (or their code), which must
// not change when indexes are made.
std::pair<std::vector<std::string>, std::vector<std::string>> predicateRoads(esql::Module& m, const std::string& p,
                                                                             PartCodes& parts, Differences& diff) {
    checkPrepared(m, p, "SELECT K FROM KIV.T WHERE " + p + " ORDER BY K", diff);
    checkPrepared(m, p, "SELECT CASE WHEN " + p + " THEN 1 END FROM KIV.T ORDER BY K", diff);
    const std::string marks =
        "SELECT CASE WHEN " + p + " THEN 'T' WHEN NOT (" + p + ") THEN 'F' ELSE 'U' END FROM KIV.T ORDER BY K";
    const std::vector<PredicateRoad> truth = {
        runRoad(m, "WHERE p", "SELECT K FROM KIV.T WHERE " + p + " ORDER BY K"),
        runRoad(m, "CASE WHEN p in a select list", marks, "T"),
        runRoad(m, "ON p", "SELECT T.K FROM KIV.T T INNER JOIN KIV.ONE O ON " + p + " ORDER BY T.K"),
        runRoad(m, "HAVING p",
                "SELECT K FROM KIV.T GROUP BY K, S, I, B, D, N, E, P, F, R, X, Y, C, V, G, W, DT, TM, TS HAVING " + p +
                    " ORDER BY K"),
        runRoad(m, "a subquery's WHERE p",
                "SELECT K FROM KIV.T WHERE K IN (SELECT K FROM KIV.T WHERE " + p + ") ORDER BY K"),
        runRoad(m, "WHERE p through a view", "SELECT K FROM KIV.VT WHERE " + p + " ORDER BY K"),
        runRoad(m, "CASE WHEN p through a derived table",
                "SELECT K FROM (SELECT K, CASE WHEN " + p + " THEN 1 ELSE 0 END AS EX FROM KIV.T) S WHERE EX = 1 "
                "ORDER BY K"),
    };
    if (truth[0].rows == std::vector<std::string>{"SQL-104"})
        diff.check(p, "the dialect's grammar", {"no SQL-104"}, truth[0].rows);
    const std::vector<PredicateRoad> falsehood = {
        runRoad(m, "WHERE NOT (p)", "SELECT K FROM KIV.T WHERE NOT (" + p + ") ORDER BY K"),
        runRoad(m, "CASE WHEN NOT (p) in a select list", marks, "F"),
    };
    const std::vector<std::string> where = compareRoads(m, diff, p, truth, parts);
    const std::vector<std::string> negated = compareRoads(m, diff, p, falsehood, parts);
    if (!failed(where) && !failed(negated))
        for (const std::string& k : where)
            if (std::find(negated.begin(), negated.end(), k) != negated.end())
                diff.check(p, "p and NOT (p) on one row", {"no row"}, {k});
    return {where, negated};
}

TEST_F(RoadEquivalence, EveryGeneratedPredicateGivesOneOutcomeOnEveryRoadAndIndex) {
    ASSERT_EQ(utiltest::runAll(m, {kTable, emptyTable(), "CREATE VIEW KIV.VT AS SELECT * FROM KIV.T",
                                   "CREATE TABLE KIV.ONE (Z INTEGER)", "INSERT INTO KIV.ONE VALUES (1)"})
                  .sqlcode,
              0);
    for (const char* row : kRows)
        ASSERT_EQ(m.immediate(std::string("INSERT INTO KIV.T VALUES ") + row).sqlcode, 0) << row;
    ASSERT_EQ(m.commit().sqlcode, 0);
    Differences diff;
    const int predicates = seedBudget("ZUR_PREDICATE_SEEDS", 200);
    struct Seen {
        std::string predicate, seed;
        PredicateParts parts;
        std::unique_ptr<PartCodes> codes;  // its parts' codes, read without the indexes where needed
        std::vector<std::string> where, negated;
    };
    std::vector<Seen> seen;
    seen.reserve(predicates);
    int rows = 0;  // predicates that give rows (not an error)
    for (int seed = 1; seed <= predicates; ++seed) {
        Grammar g(static_cast<uint64_t>(seed) + 7919);
        seen.push_back({});
        Seen& s = seen.back();
        g.noteParts(&s.parts);
        s.predicate = g.predicate(1 + seed % 3);
        s.seed = diff.seed = "predicate seed " + std::to_string(seed);
        s.codes = std::make_unique<PartCodes>(m, s.parts);
        std::tie(s.where, s.negated) = predicateRoads(m, s.predicate, *s.codes, diff);
        rows += failed(s.where) ? 0 : 1;
        ASSERT_EQ(m.commit().sqlcode, 0);
    }
    // With an index on each column the same rows, or the same refusal (a
    // code of the values read may be met or not, as the plan reads them).
    static const char* const kColumns[] = {"S", "I", "B", "D", "N", "E", "P", "F", "R", "X",
                                           "Y", "C", "V", "G", "W", "DT", "TM", "TS"};
    for (const char* c : kColumns)
        ASSERT_EQ(m.immediate(std::string("CREATE INDEX KIV.IX_") + c + " ON KIV.T (" + c + ")").sqlcode, 0) << c;
    ASSERT_EQ(m.commit().sqlcode, 0);
    for (const Seen& s : seen) {
        diff.seed = s.seed;
        compareRoads(m, diff, s.predicate,
                     {{"the roads of p without an index", "", nullptr, s.where},
                      runRoad(m, "WHERE p with an index on each column",
                              "SELECT K FROM KIV.T WHERE " + s.predicate + " ORDER BY K")},
                     *s.codes);
        compareRoads(m, diff, s.predicate,
                     {{"the roads of NOT (p) without an index", "", nullptr, s.negated},
                      runRoad(m, "WHERE NOT (p) with an index on each column",
                              "SELECT K FROM KIV.T WHERE NOT (" + s.predicate + ") ORDER BY K")},
                     *s.codes);
        ASSERT_EQ(m.commit().sqlcode, 0);
    }
    // Many predicates give rows, so that the roads compare rows, not only
    // refusals (those of values of two kinds are mostly refused).
    EXPECT_GT(rows, predicates / 3);
    for (const std::string& d : diff.found) ADD_FAILURE() << d;
    EXPECT_TRUE(diff.found.empty()) << diff.found.size() << " differences";
}

// Statements whose answer is one on every road: the rows printed (a
// FETCH into a character host variable's forms), or "SQL<code>" alone.
struct StatementCase {
    const char* name;
    const char* statement;
    std::vector<std::string> rows;
};

void expectStatements(esql::Module& m, const std::vector<StatementCase>& cases) {
    for (const StatementCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.statement);
        EXPECT_EQ(outcome(m, c.statement), c.rows);
    }
}

// A predicate is typed as in WHERE wherever it stands (a CASE WHEN, a
// select item's CASE, HAVING), and a type refusal is the statement's, found
// when it is prepared: whatever the rows (an empty table), the conjuncts
// around it (1 = 0 AND ...) or the indexes.
TEST_F(RoadEquivalence, PredicatesAndRefusalsAreTypedAtPrepare) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.Q (K INTEGER, I INTEGER, D1 DECIMAL(5,2), DT DATE, TM TIME, "
                                   "TS TIMESTAMP, E1 DECFLOAT(16), V VARCHAR(10))",
                                   "CREATE TABLE KIV.EMPTY (I INTEGER, DT DATE, E1 DECFLOAT(16))"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.immediate("INSERT INTO KIV.Q VALUES (1, 2147483647, 1.50, '2024-01-01', '10:00:00', "
                          "'2024-01-01-10.00.00', 1, '2')")
                  .sqlcode,
              0);
    const std::vector<StatementCase> cases = {
        {"IS NOT DISTINCT FROM of a decimal product in CASE WHEN",
         "SELECT CASE WHEN (D1 * 2) IS NOT DISTINCT FROM 3 THEN 'T' ELSE 'F' END FROM KIV.Q", {"T"}},
        {"IS NOT DISTINCT FROM as in WHERE", "SELECT K FROM KIV.Q WHERE (D1 * 2) IS NOT DISTINCT FROM 3", {"1"}},
        {"IS DISTINCT FROM of a decimal in a select item's CASE",
         "SELECT CASE WHEN D1 IS DISTINCT FROM 1.5 THEN 'T' ELSE 'F' END FROM KIV.Q", {"F"}},
        {"a TIMESTAMP IS NOT DISTINCT FROM its text in CASE WHEN",
         "SELECT CASE WHEN TS IS NOT DISTINCT FROM '2024-01-01 10:00:00' THEN 'T' ELSE 'F' END FROM KIV.Q", {"T"}},
        {"a TIME IS NOT DISTINCT FROM its text in CASE WHEN",
         "SELECT CASE WHEN TM IS NOT DISTINCT FROM '10:00:00' THEN 'T' ELSE 'F' END FROM KIV.Q", {"T"}},
        {"a TIMESTAMP IS NOT DISTINCT FROM its text in WHERE",
         "SELECT K FROM KIV.Q WHERE TS IS NOT DISTINCT FROM '2024-01-01 10:00:00'", {"1"}},
        {"a TIME IS NOT DISTINCT FROM its text in WHERE", "SELECT K FROM KIV.Q WHERE TM IS NOT DISTINCT FROM '10:00:00'",
         {"1"}},
        {"an INTEGER overflow in CASE WHEN ... IS DISTINCT FROM",
         "SELECT CASE WHEN (I + I) IS DISTINCT FROM 5 THEN 'T' ELSE 'F' END FROM KIV.Q", {"SQL-802"}},
        {"DECFLOAT arithmetic in CASE WHEN ... IS DISTINCT FROM",
         "SELECT CASE WHEN (E1 + 1) IS DISTINCT FROM 5 THEN 'T' ELSE 'F' END FROM KIV.Q", {"SQL-171"}},
        {"IS DISTINCT FROM a text of no number in WHERE", "SELECT K FROM KIV.Q WHERE I IS DISTINCT FROM 'abc'",
         {"SQL-420"}},
        {"IS DISTINCT FROM a text of no number in CASE WHEN",
         "SELECT CASE WHEN I IS DISTINCT FROM 'abc' THEN 'T' ELSE 'F' END FROM KIV.Q", {"SQL-420"}},
        {"IS DISTINCT FROM a text of no number in HAVING",
         "SELECT K FROM KIV.Q GROUP BY K, I HAVING I IS DISTINCT FROM 'abc'", {"SQL-420"}},
        {"the same in a CASE of a number and a string",
         "SELECT CASE WHEN I IS DISTINCT FROM 'abc' THEN 'x' ELSE 1 END FROM KIV.Q", {"SQL-581"}},
        {"IS DISTINCT FROM in HAVING",
         "SELECT K FROM KIV.Q GROUP BY K, D1 HAVING (D1 * 2) IS DISTINCT FROM 3", {}},
        {"a TIME met with a DATE", "SELECT K FROM KIV.Q WHERE TM = DT", {"SQL-401"}},
        {"a TIME met with a DATE behind a false conjunct", "SELECT K FROM KIV.Q WHERE 1 = 0 AND TM = DT",
         {"SQL-401"}},
        {"a TIME met with a DATE behind a conjunct of no row",
         "SELECT K FROM KIV.Q WHERE ('2' > V AND TM > DT) AND V <> V", {"SQL-401"}},
        {"a number met with a DATE on an empty table", "SELECT I FROM KIV.EMPTY WHERE I = DT", {"SQL-401"}},
        {"DECFLOAT arithmetic on an empty table", "SELECT E1 + 1 FROM KIV.EMPTY", {"SQL-171"}},
        {"CAST of an INTEGER to DECFLOAT on an empty table", "SELECT CAST(I AS DECFLOAT) FROM KIV.EMPTY",
         {"SQL-461"}},
        {"date arithmetic of a number on an empty table", "SELECT I FROM KIV.EMPTY WHERE DT + I > DT", {"SQL-402"}},
        {"a CASE of a number and a string on an empty table",
         "SELECT CASE WHEN I = 1 THEN 'x' ELSE 1 END FROM KIV.EMPTY", {"SQL-581"}},
        {"LIKE of a number on an empty table", "SELECT I FROM KIV.EMPTY WHERE I LIKE 'a%'", {"SQL-132"}},
        {"REAL values of several rows", "VALUES (REAL(0.1E0)), (REAL(0.25E0))", {"1.0E-1", "2.5E-1"}},
        {"a REAL and a DOUBLE in several rows", "VALUES (REAL(1.1)), (2.5E0)", {"1.100000023841858E0", "2.5E0"}},
        {"a decimal literal's leading zero counts", "VALUES 0.5 / 1 + 1", {"1.500000000000000000000000000000"}},
        {"the same with an integer part", "VALUES 1.5 / 1 + 1", {"2.500000000000000000000000000000"}},
        {"a quotient of DECIMAL(2,1) by an integer", "VALUES 0.5 / 3", {"0.166666666666666666666666666666"}},
        {"a quotient of DECIMAL(3,2)", "VALUES 0.01 / 3", {"0.003333333333333333333333333333"}},
        {"a quotient of DECIMAL(2,2)", "VALUES .01 / 3", {"0.0033333333333333333333333333333"}},
        {"a signed ORDER BY key", "SELECT K FROM KIV.Q ORDER BY (- 3)", {"SQL-104"}},
        {"a signed GROUP BY key", "SELECT K FROM KIV.Q GROUP BY (- 3)", {"SQL-104"}},
    };
    expectStatements(m, cases);
    // The same with an index on each column.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE INDEX KIV.QV ON KIV.Q (V)", "CREATE INDEX KIV.QT ON KIV.Q (TM)",
                                   "CREATE INDEX KIV.QD ON KIV.Q (DT)", "CREATE INDEX KIV.EI ON KIV.EMPTY (I)",
                                   "CREATE INDEX KIV.ED ON KIV.EMPTY (DT)"})
                  .sqlcode,
              0);
    expectStatements(m, cases);
}

// An operator or predicate is written once for its operands' types,
// wherever it stands: each form below gives the same truth, or the same
// SQLCODE, in a select item's CASE WHEN, WHERE, ON, HAVING, GROUP BY and
// ORDER BY keys, a row of VALUES and a subquery, with and without an index.
TEST_F(RoadEquivalence, AnOperatorGivesOneOutcomeInEveryPosition) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.Q (K INTEGER, I INTEGER, D1 DECIMAL(5,2), DT DATE, TM TIME, "
                                   "TS TIMESTAMP, E1 DECFLOAT(16), V VARCHAR(10))",
                                   "CREATE TABLE KIV.TWO (Z INTEGER)", "INSERT INTO KIV.TWO VALUES (1), (2)"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.immediate("INSERT INTO KIV.Q VALUES (1, 2147483647, 1.50, '2024-01-01', '10:00:00', "
                          "'2024-01-01-10.00.00', 1, '2')")
                  .sqlcode,
              0);
    // Each form's outcome on the row: 'T' true, 'F' false or unknown, else
    // the SQLCODE.
    const struct {
        const char* predicate;
        const char* outcome;
    } forms[] = {
        {"(D1 * 2) IS NOT DISTINCT FROM 3", "T"},
        {"D1 IS DISTINCT FROM 1.5", "F"},
        {"TS IS NOT DISTINCT FROM '2024-01-01 10:00:00'", "T"},
        {"TM = '10.00.00'", "T"},
        {"(I + I) IS DISTINCT FROM 5", "SQL-802"},
        {"I * 2 > 0", "SQL-802"},
        {"(E1 + 1) = 2", "SQL-171"},
        {"- E1 < 0", "SQL-171"},
        {"I = 'abc'", "SQL-420"},
        {"TM = DT", "SQL-401"},
        {"DT + 1 > DT", "SQL-402"},
        {"D1 BETWEEN 1.5 AND 1.50", "T"},
        {"D1 NOT BETWEEN 1 AND 2", "F"},
        {"D1 * 2 = 3.0", "T"},
        {"- D1 < -1.49", "T"},
        {"D1 / 3 = 0.5", "T"},
        {"V = 2 AND NOT V <> 2.0", "T"},
        {"K !< 2 OR K - 1 IS NULL", "F"},
        {"K % 2 = 1 AND (I - 1) / 2 > 1073741822", "T"},
        {"0.5 + K = 1.5", "T"},
    };
    // Each position: the statement with P standing for the form, and its
    // rows when the form is true and when it is not.
    const struct {
        const char* name;
        const char* statement;
        std::vector<std::string> whenTrue, whenFalse;
    } positions[] = {
        {"select item", "SELECT CASE WHEN P THEN 'T' ELSE 'F' END FROM KIV.Q", {"T"}, {"F"}},
        {"WHERE", "SELECT 'T' FROM KIV.Q WHERE P", {"T"}, {}},
        {"ON", "SELECT Z FROM KIV.Q JOIN KIV.TWO ON Z = 1 AND P", {"1"}, {}},
        {"HAVING", "SELECT 'T' FROM KIV.Q GROUP BY K, I, D1, DT, TM, TS, E1, V HAVING P", {"T"}, {}},
        {"GROUP BY", "SELECT CASE WHEN P THEN 'T' ELSE 'F' END FROM KIV.Q GROUP BY CASE WHEN P THEN 'T' ELSE 'F' END",
         {"T"}, {"F"}},
        {"ORDER BY", "SELECT Z FROM KIV.Q, KIV.TWO ORDER BY CASE WHEN P THEN Z ELSE - Z END", {"1", "2"}, {"2", "1"}},
        {"VALUES", "VALUES ((SELECT CASE WHEN P THEN 'T' ELSE 'F' END FROM KIV.Q))", {"T"}, {"F"}},
        {"subquery", "SELECT Z FROM KIV.TWO WHERE Z = 1 AND EXISTS (SELECT 1 FROM KIV.Q WHERE P)", {"1"}, {}},
    };
    auto expectAll = [&] {
        for (const auto& f : forms)
            for (const auto& at : positions) {
                // (P is the word P alone.)
                std::string statement = at.statement;
                for (size_t k = 0; k < statement.size(); ++k)
                    if (statement[k] == 'P' && k > 0 && statement[k - 1] == ' ' &&
                        (k + 1 == statement.size() || statement[k + 1] == ' ' || statement[k + 1] == ')')) {
                        statement.replace(k, 1, f.predicate);
                        k += std::string(f.predicate).size() - 1;
                    }
                SCOPED_TRACE(std::string(at.name) + ": " + statement);
                const std::string o = f.outcome;
                EXPECT_EQ(outcome(m, statement), o == "T"   ? at.whenTrue
                                                 : o == "F" ? at.whenFalse
                                                            : std::vector<std::string>{o});
            }
    };
    expectAll();
    ASSERT_EQ(utiltest::runAll(m, {"CREATE INDEX KIV.QD ON KIV.Q (D1)", "CREATE INDEX KIV.QT ON KIV.Q (TM)",
                                   "CREATE INDEX KIV.QV ON KIV.Q (V)", "CREATE INDEX KIV.QI ON KIV.Q (I)"})
                  .sqlcode,
              0);
    expectAll();
}

// The nodes the typed tree writes stand in the rewritten text under names
// of their own: a column that the user named so is still that column.
TEST_F(RoadEquivalence, AColumnNamedAsAnEmittedNodeIsItsColumn) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.N (K INTEGER, ZUR_NODE_0 INTEGER, ZUR_NODE_1 INTEGER)",
                                   "INSERT INTO KIV.N VALUES (1, 7, 9)"})
                  .sqlcode,
              0);
    EXPECT_EQ(outcome(m, "SELECT K + 1 FROM KIV.N WHERE ZUR_NODE_0 = 7"), std::vector<std::string>{"2"});
    EXPECT_EQ(outcome(m, "SELECT ZUR_NODE_0 FROM KIV.N WHERE K * 2 = 2"), std::vector<std::string>{"7"});
    EXPECT_EQ(outcome(m, "SELECT zur_node_1 FROM KIV.N WHERE K + 0 = 1 AND K - 1 = 0"), std::vector<std::string>{"9"});
}

// A refused value (a) or predicate (p), its SQLCODE and tokens.
struct RefusedOperand {
    const char* operand;
    bool predicate;
    const char* answer;
};

// The roads of a refused operand: {a} stands for it as a value, {p} as a
// predicate, TBL for the table and COLS for the table's columns.
const char* const kRefusalRoads[] = {
    "SELECT {a} FROM TBL",
    "SELECT K FROM TBL WHERE 1 = 0 AND {p}",
    "SELECT K FROM TBL WHERE NOT ({p}) OR 1 = 1",
    "SELECT CASE WHEN 1 = 0 THEN {a} END FROM TBL",
    "SELECT CASE WHEN {p} THEN 1 ELSE 0 END FROM TBL",
    "SELECT K FROM TBL GROUP BY COLS HAVING {p}",
    "SELECT K FROM TBL JOIN KIV.ONE ON {p}",
    "SELECT K FROM TBL ORDER BY {a}",
    "SELECT COUNT(*) FROM TBL GROUP BY {a}",
    "SELECT X FROM (SELECT {a} AS X FROM TBL) S",
    "SELECT K FROM TBL WHERE EXISTS (SELECT 1 FROM KIV.ONE WHERE {p})",
    "SELECT K FROM TBL UNION ALL SELECT K FROM TBL WHERE {p}",
    "UPDATE TBL SET K = K WHERE {p}",
    "DELETE FROM TBL WHERE {p}",
    "INSERT INTO TBL (K) SELECT K FROM TBL WHERE {p}",
    "WITH W AS (SELECT * FROM TBL) SELECT {a} FROM W",
    "SELECT K FROM (SELECT * FROM TBL) T WHERE {p}",
};

// Each refused operand on every road over table (whose columns are cols),
// by PREPARE and SQLPrepare: the same SQLCODE and tokens.
// With queriesOnly (a view, which no INSERT, UPDATE or DELETE changes: -150),
// the roads of queries only.
void expectRefusedOnEveryRoad(esql::Module& m, CliSession& cli, const std::string& table, const std::string& cols,
                              const std::vector<RefusedOperand>& refused, bool queriesOnly = false) {
    for (const RefusedOperand& r : refused)
        for (const char* road : kRefusalRoads) {
            std::string statement = road;
            if (queriesOnly && statement.rfind("SELECT", 0) != 0 && statement.rfind("WITH", 0) != 0) continue;
            const std::string p = r.predicate ? r.operand : std::string("(") + r.operand + ") IS NULL";
            const std::string a = r.predicate ? std::string("CASE WHEN ") + r.operand + " THEN 1 END" : r.operand;
            for (auto [key, text] : {std::pair<std::string, std::string>{"{a}", a}, {"{p}", p}, {"TBL", table},
                                     {"COLS", cols}})
                for (size_t at; (at = statement.find(key)) != std::string::npos;) statement.replace(at, key.size(), text);
            SCOPED_TRACE(statement);
            const sqlca ca = m.prepare(1, statement);
            EXPECT_EQ("SQL" + std::to_string(ca.sqlcode) + " " + utiltest::tokens(ca), r.answer);
            SQLHSTMT st = cli.stmt();
            EXPECT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(statement.data()), SQL_NTS), SQL_ERROR);
            EXPECT_EQ(diag(SQL_HANDLE_STMT, st).native, ca.sqlcode);
            SQLFreeHandle(SQL_HANDLE_STMT, st);
            ASSERT_EQ(m.rollback().sqlcode, 0);
        }
}

// A whole statement (TBL standing for the table) and the SQLCODE and tokens
// of its PREPARE.
struct StatementForm {
    const char* statement;
    const char* answer;
};

// Each form over table, by PREPARE and SQLPrepare: the answer, and the same
// SQLCODE on both (success where PREPARE succeeds).
void expectFormsOnEveryRoad(esql::Module& m, CliSession& cli, const std::string& table,
                            std::span<const StatementForm> forms) {
    for (const auto& form : forms) {
        std::string statement = form.statement;
        for (size_t at; (at = statement.find("TBL")) != std::string::npos;) statement.replace(at, 3, table);
        SCOPED_TRACE(statement);
        const sqlca ca = m.prepare(1, statement);
        EXPECT_EQ("SQL" + std::to_string(ca.sqlcode) + " " + utiltest::tokens(ca), form.answer);
        SQLHSTMT st = cli.stmt();
        const SQLRETURN rc = SQLPrepare(st, reinterpret_cast<SQLCHAR*>(statement.data()), SQL_NTS);
        EXPECT_EQ(rc, ca.sqlcode ? SQL_ERROR : SQL_SUCCESS);
        EXPECT_EQ(rc == SQL_ERROR ? diag(SQL_HANDLE_STMT, st).native : 0, ca.sqlcode);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        ASSERT_EQ(m.rollback().sqlcode, 0);
    }
}

// An index on each of columns of each of tables (KIV.<table>_<column>).
void indexEach(esql::Module& m, std::initializer_list<const char*> tables,
               std::initializer_list<const char*> columns) {
    for (const char* table : tables)
        for (const char* column : columns)
            ASSERT_EQ(m.immediate(std::string("CREATE INDEX KIV.") + table + "_" + column + " ON KIV." + table +
                                  " (" + column + ")")
                          .sqlcode,
                      0);
}

// A statement refused for its operands' types is refused by PREPARE, from
// the typing of its operands, before a row is read: the same SQLCODE and
// tokens wherever the refused operand stands (the select list, WHERE behind
// a false conjunct, CASE WHEN, HAVING, ON, ORDER BY, GROUP BY, a derived
// table, a subquery, a set operation, UPDATE, DELETE), by embedded SQL and
// the call-level interface alike, on a table of rows and on an empty one.
TEST_F(RoadEquivalence, TypeRefusalsArePreparedOnEveryRoad) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.Q (K INTEGER, I INTEGER, E1 DECFLOAT(16), DT DATE, TM TIME, "
                                   "V VARCHAR(10), G GRAPHIC(2))",
                                   "CREATE TABLE KIV.EMPTY (K INTEGER, I INTEGER, E1 DECFLOAT(16), DT DATE, TM TIME, "
                                   "V VARCHAR(10), G GRAPHIC(2))",
                                   "CREATE TABLE KIV.ONE (Z INTEGER)", "INSERT INTO KIV.ONE VALUES (1)",
                                   "INSERT INTO KIV.Q VALUES (1, 2, 3, '2024-01-01', '10:00:00', '2', X'0061')"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    const RefusedOperand refused[] = {
        {"E1 + 1", false, "SQL-171 1\xFF+"},
        {"1 - E1", false, "SQL-171 2\xFF-"},
        {"- E1", false, "SQL-171 1\xFF-"},
        {"ABS(TM)", false, "SQL-171 1\xFF" "ABS"},
        {"CAST(I AS DECFLOAT)", false, "SQL-461 INTEGER\xFF" "DECFLOAT"},
        {"DT + I", false, "SQL-402 "},
        {"CASE WHEN I = 1 THEN 'x' ELSE 1 END", false, "SQL-581 "},
        {"TM = DT", true, "SQL-401 "},
        {"I = DT", true, "SQL-401 "},
        {"I = G", true, "SQL-401 "},
        {"I BETWEEN DT AND DT", true, "SQL-401 "},
        {"I LIKE 'a%'", true, "SQL-132 "},
        {"TM IS DISTINCT FROM DT", true, "SQL-401 "},
        {"I IN (1, DT)", true, "SQL-401 "},
        {"V LIKE I", true, "SQL-132 "},
        {"COALESCE(I, 'x')", false, "SQL-171 2\xFF" "COALESCE"},
        // The rules that the functions would otherwise apply as each row is
        // read: places, seeds, lengths, precisions and scales that no value
        // of their types makes valid, a number where a date/time is taken,
        // a DATE or TIME where the function takes the other.
        {"ROUND(I, 1.5)", false, "SQL-171 2\xFFROUND"},
        {"TRUNCATE(I, 0.5E0)", false, "SQL-171 2\xFFTRUNCATE"},
        {"RAND(1.5)", false, "SQL-171 1\xFFRAND"},
        {"CHAR(V, 0)", false, "SQL-171 2\xFF" "CHAR"},
        {"VARCHAR(V, 40000)", false, "SQL-171 2\xFFVARCHAR"},
        {"DECIMAL(I, 40, 2)", false, "SQL-171 2\xFF" "DECIMAL"},
        {"DECIMAL(I, 5, 6)", false, "SQL-171 3\xFF" "DECIMAL"},
        {"STRIP(V, B, 'ab')", false, "SQL-171 3\xFFSTRIP"},
        {"TIMESTAMP(I)", false, "SQL-171 1\xFFTIMESTAMP"},
        {"TIMESTAMP(DT, I)", false, "SQL-171 2\xFFTIMESTAMP"},
        {"HOUR(I)", false, "SQL-171 1\xFFHOUR"},
        {"DATE(1.5E0)", false, "SQL-171 1\xFF" "DATE"},
        {"CAST(I AS DATE)", false, "SQL-461 INTEGER\xFF" "DATE"},
        {"CAST(1.5E0 AS TIME)", false, "SQL-461 DOUBLE\xFFTIME"},
        {"I + 3 DAYS", false, "SQL-401 "},
        {"DT + 3 HOURS", false, "SQL-401 "},
        {"TM + 1 DAY", false, "SQL-401 "},
        {"MONTH(TM)", false, "SQL-180 "},
        {"HOUR(DT)", false, "SQL-180 "},
        {"CAST(TM AS DATE)", false, "SQL-180 "},
        {"TIMESTAMP(TM, DT)", false, "SQL-180 "},
        {"(SELECT MAX(ROUND(I, 1.5)) FROM KIV.Q)", false, "SQL-171 2\xFFROUND"},
        {"(SELECT HOUR(W.DT) FROM (SELECT * FROM KIV.Q) W FETCH FIRST 1 ROW ONLY)", false, "SQL-180 "},
        // A sign of either kind, arithmetic and the functions of numbers
        // of what is no number; a count or length of a string function
        // that is no number.
        {"+ DT", false, "SQL-402 "},
        {"+ TM", false, "SQL-402 "},
        {"+ E1", false, "SQL-171 1\xFF+"},
        {"+ G", false, "SQL-402 "},
        {"- G", false, "SQL-402 "},
        {"G * 2", false, "SQL-402 "},
        {"1 + G", false, "SQL-402 "},
        {"ABS(G)", false, "SQL-171 1\xFF" "ABS"},
        {"(SELECT SUM(Q2.G) FROM KIV.Q Q2)", false, "SQL-402 "},
        {"DT + G DAYS", false, "SQL-402 "},
        {"SUBSTR(V, DT)", false, "SQL-171 2\xFFSUBSTR"},
        {"LOCATE('2', V, TM)", false, "SQL-171 3\xFFLOCATE"},
        {"CHAR(V, DT)", false, "SQL-171 2\xFF" "CHAR"},
        {"VARCHAR(V, G)", false, "SQL-171 2\xFFVARCHAR"},
        {"REPEAT(V, X'33')", false, "SQL-171 2\xFFREPEAT"},
        {"SPACE(TM)", false, "SQL-171 1\xFFSPACE"},
    };
    // Whole statements whose forms the rules hold: the columns of a set
    // operation and of VALUES rows, the type a set operation's column gives
    // the expression around it, INSERT's and UPDATE's assignments, USING and
    // NATURAL JOIN columns; and statements of the same forms that are
    // prepared (SQL0).
    const StatementForm statements[] = {
        {"SELECT I FROM TBL UNION SELECT DT FROM TBL", "SQL-415 "},
        {"SELECT DT FROM TBL EXCEPT SELECT TM FROM TBL", "SQL-415 "},
        {"SELECT V FROM TBL INTERSECT ALL SELECT I FROM TBL", "SQL-415 "},
        {"SELECT K FROM TBL WHERE K IN (SELECT G FROM TBL UNION ALL SELECT I FROM TBL)", "SQL-415 "},
        {"SELECT X FROM (SELECT I AS X FROM TBL UNION SELECT DT FROM TBL) S", "SQL-415 "},
        {"SELECT K FROM TBL WHERE EXISTS (VALUES (1, 'a'), (2, K))", "SQL-415 "},
        {"INSERT INTO TBL (K) SELECT K FROM TBL UNION SELECT DT FROM TBL", "SQL-415 "},
        {"SELECT (SELECT DT FROM TBL UNION SELECT DT FROM TBL) + 1 FROM TBL", "SQL-402 "},
        {"SELECT K FROM TBL WHERE I = (SELECT DT FROM TBL EXCEPT SELECT DT FROM TBL)", "SQL-401 "},
        {"SELECT X FROM (SELECT DT AS X FROM TBL UNION SELECT DT FROM TBL) S WHERE X = CURRENT TIME", "SQL-401 "},
        {"SELECT X + 1 FROM (SELECT E1 AS X FROM TBL UNION ALL SELECT I FROM TBL) S", "SQL-171 1\xFF+"},
        {"WITH W (A) AS (VALUES (CURRENT DATE), (CURRENT DATE)) SELECT A + K FROM W, TBL", "SQL-402 "},
        {"SELECT K FROM TBL WHERE TM IN (SELECT DT FROM TBL UNION SELECT CURRENT TIMESTAMP FROM TBL)", "SQL-401 "},
        {"INSERT INTO TBL (I) SELECT DT FROM TBL", "SQL-408 I"},
        {"INSERT INTO TBL (DT) SELECT I FROM TBL", "SQL-408 DT"},
        {"INSERT INTO TBL (DT) VALUES (1)", "SQL-408 DT"},
        {"INSERT INTO TBL (TM) SELECT DT FROM TBL", "SQL-408 TM"},
        {"INSERT INTO TBL (G) SELECT K FROM TBL", "SQL-408 G"},
        {"INSERT INTO TBL (E1) SELECT DT FROM TBL", "SQL-408 E1"},
        {"INSERT INTO TBL (DT) SELECT G FROM TBL", "SQL-408 DT"},
        {"INSERT INTO TBL (K, DT) VALUES (1, CURRENT DATE), (2, 3)", "SQL-408 DT"},
        {"INSERT INTO TBL SELECT K, I, E1, TM, TM, V, G FROM TBL", "SQL-408 DT"},
        {"INSERT INTO TBL (K, I) SELECT K, I FROM TBL UNION ALL SELECT K, DT FROM TBL", "SQL-415 "},
        {"UPDATE TBL SET I = DT", "SQL-408 I"},
        {"UPDATE TBL SET DT = K WHERE K = 1", "SQL-408 DT"},
        {"UPDATE TBL SET (K, E1) = (1, DT)", "SQL-408 E1"},
        {"UPDATE TBL SET (K, TM) = (SELECT K, DT FROM TBL FETCH FIRST 1 ROW ONLY)", "SQL-408 TM"},
        {"SELECT K FROM TBL A JOIN (SELECT Z AS DT FROM KIV.ONE) S USING (DT)", "SQL-401 "},
        {"SELECT A.K FROM TBL A NATURAL JOIN (SELECT TM AS DT FROM TBL) S", "SQL-401 "},
        {"SELECT K FROM TBL LEFT JOIN (SELECT G AS I FROM TBL) S USING (I)", "SQL-401 "},
        {"SELECT DT FROM TBL UNION SELECT V FROM TBL UNION SELECT CURRENT DATE FROM TBL", "SQL0 "},
        {"SELECT I FROM TBL UNION ALL SELECT E1 FROM TBL UNION SELECT NULL FROM TBL", "SQL0 "},
        {"INSERT INTO TBL (V, DT, I) SELECT I, V, V FROM TBL", "SQL0 "},
        {"INSERT INTO TBL (K, DT) VALUES (1, '2024-01-01'), (2, CURRENT DATE)", "SQL0 "},
        {"UPDATE TBL SET V = DT, G = V", "SQL0 "},
    };
    CliSession cli("TGT");
    for (int indexed = 0; indexed < 2; ++indexed) {
        // (Then with an index on each column of both tables.)
        if (indexed) {
            ASSERT_NO_FATAL_FAILURE(indexEach(m, {"Q", "EMPTY"}, {"K", "I", "E1", "DT", "TM", "V", "G"}));
        }
        for (const char* table : {"KIV.Q", "KIV.EMPTY"})
            expectRefusedOnEveryRoad(m, cli, table, "K, I, E1, DT, TM, V, G",
                                     std::vector<RefusedOperand>(std::begin(refused), std::end(refused)));
        for (const char* table : {"KIV.Q", "KIV.EMPTY"})
            ASSERT_NO_FATAL_FAILURE(expectFormsOnEveryRoad(m, cli, table, statements));
    }
    // USING and NATURAL JOIN of columns that "=" refuses to compare, with
    // rows and without; and a statement nested beyond what is typed, which
    // is refused as too complex rather than run untyped.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.UT (K INTEGER, Z TIME)", "CREATE TABLE KIV.UD (J INTEGER, Z DATE)",
                                   "CREATE TABLE KIV.UG (J INTEGER, Z GRAPHIC(2))",
                                   "CREATE TABLE KIV.UI (J INTEGER, Z INTEGER)"})
                  .sqlcode,
              0);
    const std::string deep = "SELECT " + std::string(250, '(') + "K" + std::string(250, ')') + " FROM KIV.Q";
    const struct {
        std::string statement;
        int sqlcode;
    } joins[] = {
        {"SELECT K FROM KIV.UT JOIN KIV.UD USING (Z)", -401},
        {"SELECT K FROM KIV.UT LEFT JOIN KIV.UD USING (Z)", -401},
        {"SELECT K FROM KIV.UT NATURAL JOIN KIV.UD", -401},
        {"SELECT K FROM KIV.UT JOIN KIV.UI USING (Z)", -401},
        {"SELECT J FROM KIV.UG NATURAL JOIN KIV.UI", -401},
        {"SELECT K FROM KIV.UT U JOIN KIV.UD D ON U.Z = D.Z", -401},
        {deep, -101},
    };
    for (int filled = 0; filled < 2; ++filled) {
        for (const auto& j : joins) {
            SCOPED_TRACE(j.statement);
            EXPECT_EQ(m.prepare(1, j.statement).sqlcode, j.sqlcode);
            SQLHSTMT st = cli.stmt();
            std::string text = j.statement;
            EXPECT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_ERROR);
            EXPECT_EQ(diag(SQL_HANDLE_STMT, st).native, j.sqlcode);
            SQLFreeHandle(SQL_HANDLE_STMT, st);
        }
        ASSERT_EQ(utiltest::runAll(m, {"INSERT INTO KIV.UT VALUES (1, '10:00:00')",
                                       "INSERT INTO KIV.UD VALUES (1, '2024-01-01')",
                                       "INSERT INTO KIV.UG VALUES (1, X'0061')", "INSERT INTO KIV.UI VALUES (1, 1)"})
                      .sqlcode,
                  0);
    }
    // Nesting that the statement's parser cannot take is too complex too,
    // never an answer in that parser's words; nesting within it runs.
    std::string cases;
    for (int k = 0; k < 30; ++k) cases += "CASE WHEN K = 1 THEN ";
    cases += "K";
    for (int k = 0; k < 30; ++k) cases += " END";
    const sqlca nested = m.prepare(1, "SELECT " + cases + " FROM KIV.Q");
    EXPECT_EQ(nested.sqlcode, -101);
    EXPECT_EQ(utiltest::tokens(nested), "");
    EXPECT_EQ(outcome(m, "SELECT " + std::string(40, '(') + "K" + std::string(40, ')') + " FROM KIV.Q"),
              std::vector<std::string>{"1"});
}

// Binary data (a FOR BIT DATA string, a BLOB, a hexadecimal literal, a CAST
// FOR BIT DATA) is bytes, no number: arithmetic, a sign, SUM and AVG of it
// are -402, a function of numbers or a count of a string function -171, a
// comparison with a number or a date/time -401, a BLOB compared with a
// character string -401, and a CAST of it to a number -461 (X'31' is no 1),
// at prepare on every road, over rows and over none,
// without and with an index.  Compared with binary data or a character
// string it is compared by its bytes (a string that is the start of a
// longer one the lesser), as stored whatever the value assigned was, never
// by SQLite's order of a text before any blob.
TEST_F(RoadEquivalence, BinaryStringsAreBytesAndNoNumbers) {
    const std::string columns = "K INTEGER, I INTEGER, DT DATE, V VARCHAR(10), BV VARCHAR(4) FOR BIT DATA, "
                                "BC CHAR(2) FOR BIT DATA, BL BLOB(10)";
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.B (" + columns + ")", "CREATE TABLE KIV.BEMPTY (" + columns + ")",
                                   "CREATE TABLE KIV.ONE (Z INTEGER)", "INSERT INTO KIV.ONE VALUES (1)",
                                   "INSERT INTO KIV.B VALUES (1, 2147483647, '2024-01-01', 'ab', X'31', X'3132', X'39')",
                                   "INSERT INTO KIV.B VALUES (2, 1, '2024-01-02', '1', 'ab', X'6120', X'6162')",
                                   "INSERT INTO KIV.B VALUES (3, NULL, NULL, 'a', X'61', X'00FF', NULL)",
                                   "INSERT INTO KIV.B VALUES (4, 0, NULL, 'b', X'', X'2020', X'')"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    ASSERT_EQ(utiltest::runAll(m, {"CREATE VIEW KIV.BVIEW AS SELECT * FROM KIV.B",
                                   "CREATE VIEW KIV.BVIEWE AS SELECT K, I, DT, V, BV, BC, BL FROM KIV.BEMPTY",
                                   "CREATE VIEW KIV.BVIEW2 AS SELECT K, I, DT, V, BV, BC, BL FROM KIV.BVIEW"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    // The catalogue records a view's binary columns as their table does.
    EXPECT_EQ(outcome(m, "SELECT TABNAME || ' ' || COLNAME || ' ' || TYPENAME || ' ' || RTRIM(CHAR(LENGTH)) || ' ' || "
                         "RTRIM(CHAR(CODEPAGE)) FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'KIV' AND TABNAME IN ('B', "
                         "'BVIEW', 'BVIEW2') AND COLNAME IN ('BV', 'BC', 'BL', 'V') ORDER BY TABNAME, COLNO"),
              (std::vector<std::string>{"B V VARCHAR 10 1208", "B BV VARCHAR 4 0", "B BC CHARACTER 2 0",
                                        "B BL BLOB 10 0", "BVIEW V VARCHAR 10 1208", "BVIEW BV VARCHAR 4 0",
                                        "BVIEW BC CHARACTER 2 0", "BVIEW BL BLOB 10 0", "BVIEW2 V VARCHAR 10 1208",
                                        "BVIEW2 BV VARCHAR 4 0", "BVIEW2 BC CHARACTER 2 0", "BVIEW2 BL BLOB 10 0"}));
    const std::vector<RefusedOperand> refused = {
        {"BV + 1", false, "SQL-402 "},
        {"1 - BC", false, "SQL-402 "},
        {"I * BL", false, "SQL-402 "},
        {"I + X'31'", false, "SQL-402 "},
        {"- BV", false, "SQL-402 "},
        {"+ BC", false, "SQL-402 "},
        {"CAST(V AS VARCHAR(4) FOR BIT DATA) * 2", false, "SQL-402 "},
        {"(SELECT SUM(B2.BV) FROM KIV.B B2)", false, "SQL-402 "},
        {"(SELECT AVG(B2.BL) FROM KIV.B B2)", false, "SQL-402 "},
        {"DT + BV DAYS", false, "SQL-402 "},
        {"ABS(BV)", false, "SQL-171 1\xFF" "ABS"},
        {"ROUND(I, BC)", false, "SQL-171 2\xFFROUND"},
        {"INTEGER(BV)", false, "SQL-171 1\xFFINTEGER"},
        {"REPEAT(V, BV)", false, "SQL-171 2\xFFREPEAT"},
        {"COALESCE(X'31', I)", false, "SQL-171 1\xFF" "COALESCE"},
        {"NULLIF(I, BL)", false, "SQL-171 2\xFFNULLIF"},
        {"CAST(BV AS INTEGER)", false, "SQL-461 VARCHAR\xFFINTEGER"},
        {"CAST(X'31' AS INTEGER)", false, "SQL-461 VARCHAR\xFFINTEGER"},
        {"CAST(X'31' AS BIGINT)", false, "SQL-461 VARCHAR\xFF" "BIGINT"},
        {"CAST(BC AS SMALLINT)", false, "SQL-461 CHARACTER\xFFSMALLINT"},
        {"CAST(BL AS DECIMAL(5,0))", false, "SQL-461 BLOB\xFF" "DECIMAL"},
        {"CAST(BV AS NUMERIC(5,2))", false, "SQL-461 VARCHAR\xFF" "DECIMAL"},
        {"CAST(BC AS DOUBLE)", false, "SQL-461 CHARACTER\xFF" "DOUBLE"},
        {"CAST(BV AS REAL)", false, "SQL-461 VARCHAR\xFFREAL"},
        {"CAST(CAST(V AS VARCHAR(4) FOR BIT DATA) AS FLOAT)", false, "SQL-461 VARCHAR\xFF" "DOUBLE"},
        {"CAST(BV AS INTEGER) = 1", true, "SQL-461 VARCHAR\xFFINTEGER"},
        {"BV = 1", true, "SQL-401 "},
        {"1 < BC", true, "SQL-401 "},
        {"BL > 5", true, "SQL-401 "},
        {"I = X'31'", true, "SQL-401 "},
        {"BV IN (1, 2)", true, "SQL-401 "},
        {"V IN ('a', BL)", true, "SQL-401 "},
        {"BV BETWEEN 0 AND 5", true, "SQL-401 "},
        {"I BETWEEN BV AND 5", true, "SQL-401 "},
        {"BC IS DISTINCT FROM I", true, "SQL-401 "},
        {"BC = DT", true, "SQL-401 "},
        {"BL = V", true, "SQL-401 "},
        {"CAST(V AS VARCHAR(2) FOR BIT DATA) = 1", true, "SQL-401 "},
        {"(SELECT B2.BV FROM KIV.B B2 WHERE B2.K = 1) = 1", true, "SQL-401 "},
        {"I IN (SELECT B2.BC FROM KIV.B B2)", true, "SQL-401 "},
        {"CAST(BV AS DATE)", false, "SQL-461 VARCHAR\xFF" "DATE"},
        {"CAST(BL AS TIMESTAMP)", false, "SQL-461 BLOB\xFFTIMESTAMP"},
        {"CAST(X'31' AS TIME)", false, "SQL-461 VARCHAR\xFFTIME"},
        {"CAST(BC AS TIME)", false, "SQL-461 CHARACTER\xFFTIME"},
        {"CAST(CAST(V AS CHAR(10) FOR BIT DATA) AS DATE)", false, "SQL-461 CHARACTER\xFF" "DATE"},
        {"X'31' || I", false, "SQL-171 2\xFF||"},
        {"I || BV", false, "SQL-171 1\xFF||"},
        {"BC || DT", false, "SQL-171 2\xFF||"},
        {"BL || 2.5", false, "SQL-171 2\xFF||"},
        {"(BV || V) + 1", false, "SQL-402 "},
        {"CAST(V || X'31' AS INTEGER)", false, "SQL-461 VARCHAR\xFFINTEGER"},
        {"(V || BC) = 1", true, "SQL-401 "},
        // Through CASE, COALESCE and the string functions that keep its
        // bytes, binary data is binary data still; the functions that
        // change characters and the date/time functions take none.
        {"COALESCE(BV, BC) + 1", false, "SQL-402 "},
        {"COALESCE(BV, V) = 1", true, "SQL-401 "},
        {"VALUE(X'31', V) = DT", true, "SQL-401 "},
        {"LEFT(BV, 1) = 1", true, "SQL-401 "},
        {"SUBSTR(BV, 1) = 1", true, "SQL-401 "},
        {"RIGHT(BL, 1) + 1", false, "SQL-402 "},
        {"REPEAT(BC, 2) = DT", true, "SQL-401 "},
        {"CASE WHEN K = 1 THEN BV ELSE V END + 1", false, "SQL-402 "},
        {"CASE WHEN K = 1 THEN BV END = 1", true, "SQL-401 "},
        {"COALESCE(BV, X'32') || 5", false, "SQL-171 2\xFF||"},
        {"CASE WHEN K = 1 THEN BV ELSE BC END || I", false, "SQL-171 2\xFF||"},
        {"LEFT(BV, 1) || I", false, "SQL-171 2\xFF||"},
        {"SUBSTR(BV, 1) || DT", false, "SQL-171 2\xFF||"},
        {"CONCAT(BV, I)", false, "SQL-171 2\xFF" "CONCAT"},
        {"UPPER(BV)", false, "SQL-171 1\xFFUPPER"},
        {"LCASE(BL)", false, "SQL-171 1\xFFLCASE"},
        {"RTRIM(BC)", false, "SQL-171 1\xFFRTRIM"},
        {"STRIP(BV)", false, "SQL-171 1\xFFSTRIP"},
        {"REPLACE(V, 'a', BV)", false, "SQL-171 3\xFFREPLACE"},
        {"DATE(BV)", false, "SQL-171 1\xFF" "DATE"},
        {"TIME(BC)", false, "SQL-171 1\xFFTIME"},
        {"TIMESTAMP(BV)", false, "SQL-171 1\xFFTIMESTAMP"},
        {"TIMESTAMP(DT, BV)", false, "SQL-171 2\xFFTIMESTAMP"},
        {"YEAR(BL)", false, "SQL-171 1\xFFYEAR"},
        {"COALESCE(BV, DT)", false, "SQL-171 1\xFF" "COALESCE"},
        {"MIN(DT, BC)", false, "SQL-171 2\xFFMIN"},
        {"CASE WHEN K = 1 THEN BV ELSE DT END", false, "SQL-581 "},
        {"CASE WHEN K = 1 THEN X'31' ELSE 1 END", false, "SQL-581 "},
    };
    // Whole statements: binary data assigned to a number or a date/time
    // column (-408 naming it) by INSERT's rows and query and UPDATE's SET,
    // whatever the rows; and assignments of it that are prepared (SQL0).
    const StatementForm statements[] = {
        {"INSERT INTO TBL (K, I) SELECT K, BV FROM TBL", "SQL-408 I"},
        {"INSERT INTO TBL (K, I) SELECT K, BV FROM TBL WHERE 1 = 0", "SQL-408 I"},
        {"INSERT INTO TBL (K, DT) SELECT K, BL FROM TBL", "SQL-408 DT"},
        {"INSERT INTO TBL (K, I) SELECT 1, X'31' FROM KIV.ONE", "SQL-408 I"},
        {"INSERT INTO TBL (K, I) VALUES (1, BX'31')", "SQL-408 I"},
        {"INSERT INTO TBL (K, DT) VALUES (1, X'31')", "SQL-408 DT"},
        {"INSERT INTO TBL (K, I) VALUES (1, CAST('a' AS VARCHAR(2) FOR BIT DATA))", "SQL-408 I"},
        {"UPDATE TBL SET I = BV", "SQL-408 I"},
        {"UPDATE TBL SET I = BL WHERE K = 1", "SQL-408 I"},
        {"UPDATE TBL SET I = X'31'", "SQL-408 I"},
        {"UPDATE TBL SET (K, DT) = (1, BC)", "SQL-408 DT"},
        {"UPDATE TBL SET I = (SELECT B2.BV FROM TBL B2 WHERE B2.K = 1)", "SQL-408 I"},
        {"UPDATE TBL SET DT = BV || V", "SQL-408 DT"},
        {"UPDATE TBL SET V = BV, BV = V, BL = X'31'", "SQL0 "},
        {"INSERT INTO TBL (K, BC, BL) SELECT K, BV, BC FROM TBL", "SQL0 "},
        // Binary data through a function or CASE is binary data still.
        {"UPDATE TBL SET I = (SELECT LEFT(B2.BV, 1) FROM TBL B2 WHERE B2.K = 1)", "SQL-408 I"},
        {"INSERT INTO TBL (K, I) SELECT K, COALESCE(BV, BC) FROM TBL", "SQL-408 I"},
        {"INSERT INTO TBL (K, DT) SELECT K, SUBSTR(BV, 1) FROM TBL", "SQL-408 DT"},
        {"UPDATE TBL SET I = CASE WHEN K = 1 THEN BV ELSE V END", "SQL-408 I"},
        // A BLOB takes bytes and strings, no number nor date/time.
        {"INSERT INTO TBL (K, BL) VALUES (1, 5)", "SQL-408 BL"},
        {"INSERT INTO TBL (K, BL) VALUES (1, 1.50), (2, X'31')", "SQL-408 BL"},
        {"INSERT INTO TBL (K, BL) VALUES (1, CURRENT DATE)", "SQL-408 BL"},
        {"INSERT INTO TBL (K, BL) SELECT K, I FROM TBL", "SQL-408 BL"},
        {"INSERT INTO TBL (K, BL) SELECT K, DT FROM TBL WHERE 1 = 0", "SQL-408 BL"},
        {"UPDATE TBL SET BL = 2.5E0", "SQL-408 BL"},
        {"UPDATE TBL SET (K, BL) = (1, CURRENT TIMESTAMP)", "SQL-408 BL"},
        {"INSERT INTO TBL (K, BL) VALUES (1, 'ab')", "SQL0 "},
        {"UPDATE TBL SET BL = LEFT(BV, 1) WHERE K = 1", "SQL0 "},
        // A column of binary data with character strings is binary data
        // (a set operation, VALUES rows); with a number it has no common
        // type, a hexadecimal literal as a column is.
        {"VALUES (X'31'), (1)", "SQL-415 "},
        {"SELECT X'31' FROM KIV.ONE UNION SELECT K FROM TBL", "SQL-415 "},
        {"SELECT BL FROM TBL UNION ALL SELECT 2.5 FROM KIV.ONE", "SQL-415 "},
        {"SELECT Z FROM (SELECT V AS Z FROM TBL UNION ALL SELECT BV FROM TBL) X WHERE Z = 1", "SQL-401 "},
        {"SELECT Z + 1 FROM (SELECT BV AS Z FROM TBL UNION SELECT V FROM TBL) X", "SQL-402 "},
        {"SELECT (SELECT V FROM TBL WHERE K = 1 UNION SELECT X'31' FROM KIV.ONE) + 1 FROM KIV.ONE", "SQL-402 "},
    };
    // The rows of comparisons of binary data with binary data and with
    // character strings (BV of row 2 was assigned the character string
    // 'ab', the others bytes).
    const struct {
        const char* predicate;
        std::vector<std::string> rows;
    } compared[] = {
        {"BV = X'6162'", {"2"}},
        {"BV = 'ab'", {"2"}},
        {"'ab' = BV", {"2"}},
        {"V = BV", {"3"}},
        {"BV < 'b'", {"1", "2", "3", "4"}},
        {"V <= X'31'", {"2"}},
        {"V > X'31'", {"1", "3", "4"}},
        {"BV > BC", {"2", "3"}},
        {"BV < BC", {"1", "4"}},
        {"BC BETWEEN X'3000' AND X'6121'", {"1", "2"}},
        {"BV BETWEEN 'a' AND 'ac'", {"2", "3"}},
        {"V BETWEEN X'30' AND X'61'", {"2", "3"}},
        {"BV IN ('a', X'31')", {"1", "3"}},
        {"BV NOT IN ('a', X'31')", {"2", "4"}},
        {"'ab' IN (BV, BC)", {"2"}},
        {"BL = X'6162'", {"2"}},
        {"BL >= BV", {"1", "2", "4"}},
        {"BV IS NOT DISTINCT FROM X'61'", {"3"}},
        {"CAST(V AS VARCHAR(4) FOR BIT DATA) = BV", {"3"}},
        // IN of a subquery, a quantified comparison and a simple CASE's
        // keys compare as "=" and "<" do: by bytes (SQLite's order would
        // put any text before any blob, and find '1' in no X'31').
        {"V IN (SELECT B2.BV FROM KIV.B B2)", {"1", "2", "3"}},
        {"BV IN (SELECT B2.V FROM KIV.B B2)", {"1", "2", "3"}},
        {"V NOT IN (SELECT B2.BV FROM KIV.B B2)", {"4"}},
        {"V IN (SELECT X'31' FROM KIV.ONE)", {"2"}},
        {"V = ANY (SELECT B2.BV FROM KIV.B B2)", {"1", "2", "3"}},
        {"V >= ALL (SELECT B2.BV FROM KIV.B B2 WHERE B2.K IN (1, 3))", {"1", "3", "4"}},
        {"BV > SOME (SELECT B2.V FROM KIV.B B2 WHERE B2.K = 2)", {"2", "3"}},
        {"CASE V WHEN BV THEN 1 ELSE 0 END = 1", {"3"}},
        {"CASE BV WHEN X'31' THEN 1 WHEN 'a' THEN 1 ELSE 0 END = 1", {"1", "3"}},
        {"CASE V WHEN X'31' THEN 1 ELSE 0 END = 1", {"2"}},
        // Binary data through CASE, COALESCE and the string functions that
        // keep its bytes is compared by its bytes as the column is.
        {"LEFT(BV, 1) = V", {"3"}},
        {"RIGHT(BV, 1) = X'62'", {"2"}},
        {"SUBSTR(BV, 1) = V", {"3"}},
        {"COALESCE(BV, BC) = 'a'", {"3"}},
        {"CASE WHEN K = 1 THEN V ELSE BV END = X'6162'", {"1", "2"}},
        {"CASE WHEN K = 1 THEN BV END = '1'", {"1"}},
        {"REPEAT(BV, 2) = 'aa'", {"3"}},
        // LIKE reads binary data as bytes, a pattern of either kind.
        {"BV LIKE '1%'", {"1"}},
        {"BV LIKE 'a_'", {"2"}},
        {"BL LIKE X'61' || '%'", {"2"}},
        {"V LIKE BV", {"3"}},
    };
    // A column of a set operation, CASE or COALESCE of binary data and
    // character strings is binary data: its duplicates, DISTINCT, GROUP BY
    // and its order are those of its bytes, as = finds them ('1' = X'31').
    const struct {
        const char* query;
        std::vector<std::string> rows;
    } setColumns[] = {
        {"SELECT HEX(Z) FROM (SELECT V AS Z FROM TBL UNION SELECT BV FROM TBL) X ORDER BY 1",
         {"", "31", "61", "6162", "62"}},
        {"SELECT HEX(Z) FROM (SELECT V AS Z FROM TBL INTERSECT SELECT BV FROM TBL) X ORDER BY 1", {"31", "61", "6162"}},
        {"SELECT HEX(Z) FROM (SELECT V AS Z FROM TBL EXCEPT SELECT BV FROM TBL) X ORDER BY 1", {"62"}},
        {"SELECT HEX(BV) FROM TBL EXCEPT SELECT HEX(V) FROM TBL ORDER BY 1", {""}},
        {"SELECT COUNT(DISTINCT Z) FROM (SELECT V AS Z FROM TBL UNION ALL SELECT BV FROM TBL) X", {"5"}},
        {"SELECT COUNT(*) FROM (SELECT V AS Z FROM TBL UNION ALL SELECT BV FROM TBL) X GROUP BY Z ORDER BY Z",
         {"1", "2", "2", "2", "1"}},
        {"SELECT HEX(Z) FROM (SELECT BV AS Z FROM TBL UNION ALL SELECT V FROM TBL) X ORDER BY Z",
         {"", "31", "31", "61", "61", "6162", "6162", "62"}},
        {"SELECT HEX(MAX(Z)) FROM (SELECT V AS Z FROM TBL UNION ALL SELECT BV FROM TBL) X", {"62"}},
        {"SELECT COUNT(DISTINCT CASE WHEN K IN (1, 3) THEN V ELSE BV END) FROM TBL", {"3"}},
        {"SELECT COUNT(DISTINCT COALESCE(BV, V)) FROM TBL", {"4"}},
        {"SELECT COUNT(DISTINCT COALESCE(NULLIF(BV, 'ab'), V)) FROM TBL", {"3"}},
        {"SELECT HEX(Z) FROM (SELECT V AS Z FROM TBL UNION SELECT NULL FROM KIV.ONE UNION SELECT BV FROM TBL) X "
         "ORDER BY Z",
         {"", "31", "61", "6162", "62", "-"}},
        {"WITH W (Z) AS (VALUES (X'31'), ('1'), (NULL), ('ab')) SELECT HEX(Z) FROM W ORDER BY Z",
         {"31", "31", "6162", "-"}},
        {"WITH W (Z) AS (VALUES (X'31'), ('1'), ('ab')) SELECT COUNT(DISTINCT Z) FROM W", {"2"}},
        {"SELECT HEX(CASE WHEN K = 4 THEN V ELSE BV END) FROM TBL ORDER BY CASE WHEN K = 4 THEN V ELSE BV END",
         {"31", "61", "6162", "62"}},
        // VALUES rows joined to select lists: whatever branch gives a
        // value of a binary column, it is its bytes ('1' and X'31' one).
        {"SELECT HEX(Z) FROM (SELECT V AS Z FROM TBL UNION VALUES (X'31'), (X'62')) X ORDER BY 1",
         {"31", "61", "6162", "62"}},
        {"WITH W (Z) AS (VALUES (X'31'), (X'39') UNION SELECT V FROM TBL) SELECT HEX(Z) FROM W ORDER BY Z",
         {"31", "39", "61", "6162", "62"}},
        {"SELECT HEX(Z) FROM (SELECT V AS Z FROM TBL INTERSECT VALUES (X'31'), (X'6162'), (X'00')) X ORDER BY 1",
         {"31", "6162"}},
        {"SELECT HEX(Z) FROM (SELECT V AS Z FROM TBL EXCEPT VALUES (X'31'), (X'61')) X ORDER BY 1", {"6162", "62"}},
        {"WITH W (Z) AS (VALUES (X'31'), (X'39') EXCEPT SELECT V FROM TBL) SELECT HEX(Z) FROM W", {"39"}},
        {"WITH W (Z) AS (VALUES ('1'), ('ab'), ('zz') INTERSECT SELECT BV FROM TBL) SELECT HEX(Z) FROM W ORDER BY Z",
         {"31", "6162"}},
        {"WITH W (Z) AS (VALUES ('ab') EXCEPT SELECT BV FROM TBL) SELECT COUNT(*) FROM W", {"0"}},
        {"SELECT HEX(Z) FROM (SELECT BV AS Z FROM TBL UNION SELECT V FROM TBL UNION VALUES ('1'), (X'7A')) X "
         "ORDER BY 1",
         {"", "31", "61", "6162", "62", "7A"}},
        {"SELECT COUNT(*) FROM (SELECT V AS Z FROM TBL UNION ALL VALUES (X'31')) X GROUP BY Z ORDER BY Z",
         {"2", "1", "1", "1"}},
        {"SELECT COUNT(DISTINCT Z) FROM (SELECT BV AS Z FROM TBL UNION ALL VALUES ('ab'), ('1')) X", {"4"}},
        // The select list first names the columns, also read as bytes:
        // a derived table, a common table expression and ORDER BY read a
        // column by its name (VALUES first: by its number).
        {"SELECT HEX(W.BV) FROM (SELECT BV FROM TBL UNION ALL VALUES (X'31')) AS W ORDER BY 1", {"", "31", "31", "61", "6162"}},
        {"WITH W AS (SELECT BV FROM TBL UNION VALUES ('1')) SELECT HEX(BV) FROM W ORDER BY BV", {"", "31", "61", "6162"}},
        {"SELECT BV FROM TBL UNION ALL VALUES (X'31') ORDER BY BV", {"", "1", "1", "a", "ab"}},
        {"SELECT HEX(W.V) FROM (SELECT K, V FROM TBL INTERSECT VALUES (2, X'31'), (3, X'61')) AS W ORDER BY W.K",
         {"31", "61"}},
        {"SELECT HEX(W.V) FROM (SELECT K, TBL.V FROM TBL EXCEPT VALUES (2, X'31'), (3, X'61')) AS W ORDER BY W.K",
         {"6162", "62"}},
        {"SELECT HEX(BV) FROM (SELECT BV FROM TBL UNION SELECT V FROM TBL UNION VALUES ('1')) W ORDER BY BV",
         {"", "31", "61", "6162", "62"}},
        {"SELECT HEX(\"1\") FROM (VALUES (X'31') UNION SELECT BV FROM TBL) AS W ORDER BY 1", {"", "31", "61", "6162"}},
        // A substring of empty binary data is empty binary data, as a
        // substring of an empty character string is empty (never NULL).
        {"SELECT HEX(SUBSTR(BV, 1)) || '.' || HEX(SUBSTR(BL, 1, 0)) || '.' || LENGTH(SUBSTR(BV, 1)) FROM TBL "
         "WHERE K = 4",
         {"..0"}},
        {"SELECT HEX(LEFT(BV, 0)) || '.' || HEX(RIGHT(BL, 0)) || '.' || HEX(SUBSTR(BC, 3)) FROM TBL WHERE K = 4",
         {".."}},
        {"SELECT K FROM TBL WHERE SUBSTR(BV, 1) = X'' ORDER BY K", {"4"}},
        {"VALUES HEX(SUBSTR(X'', 1)) || '.' || HEX(SUBSTR(X'31', 2)) || '.' || HEX(LEFT(X'', 0))", {".."}},
        {"VALUES SUBSTR('', 1) || '.'", {"."}},
    };
    CliSession cli("TGT");
    for (int indexed = 0; indexed < 2; ++indexed) {
        if (indexed) {
            ASSERT_NO_FATAL_FAILURE(indexEach(m, {"B", "BEMPTY"}, {"I", "DT", "V", "BV", "BC"}));
        }
        for (const char* table : {"KIV.B", "KIV.BEMPTY"})
            expectRefusedOnEveryRoad(m, cli, table, "K, I, DT, V, BV, BC, BL", refused);
        for (const char* table : {"KIV.B", "KIV.BEMPTY"})
            ASSERT_NO_FATAL_FAILURE(expectFormsOnEveryRoad(m, cli, table, statements));
        // Through a view, a view of a view, of rows and of none: the
        // view's columns are its select items' types, binary data bytes.
        for (const char* view : {"KIV.BVIEW", "KIV.BVIEWE", "KIV.BVIEW2"})
            expectRefusedOnEveryRoad(m, cli, view, "K, I, DT, V, BV, BC, BL", refused, true);
        for (const auto& c : setColumns) {
            std::string query = c.query;
            for (size_t at; (at = query.find("TBL")) != std::string::npos;) query.replace(at, 3, "KIV.B");
            SCOPED_TRACE(query);
            EXPECT_EQ(outcome(m, query), c.rows);
            EXPECT_EQ(cliColumn(cli, query), c.rows);
        }
        for (const auto& c : compared) {
            const std::string p = c.predicate;
            SCOPED_TRACE(p);
            EXPECT_EQ(outcome(m, "SELECT K FROM KIV.B WHERE " + p + " ORDER BY K"), c.rows);
            EXPECT_EQ(outcome(m, "SELECT K FROM (SELECT K, CASE WHEN " + p +
                                     " THEN 1 ELSE 0 END AS T FROM KIV.B) S WHERE T = 1 ORDER BY K"),
                      c.rows);
            EXPECT_EQ(cliColumn(cli, "SELECT K FROM KIV.B B JOIN KIV.ONE O ON " + p + " ORDER BY K"), c.rows);
        }
    }
}

// Unary plus is the operator it is: of a number the number, of a character
// value the number it is read as (as unary minus reads it), a text of no
// number -420, on every road.
TEST_F(RoadEquivalence, UnaryPlusReadsACharacterValueAsANumber) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.P (K INTEGER, C CHAR(4), V VARCHAR(6), D DECIMAL(5,2))",
                                   "INSERT INTO KIV.P VALUES (1, ' 5', '2.50', 1.50)",
                                   "INSERT INTO KIV.P VALUES (2, '12', '-3', 0.05)"})
                  .sqlcode,
              0);
    const struct {
        const char* query;
        std::vector<std::string> rows;
    } cases[] = {
        {"SELECT + C FROM KIV.P ORDER BY K", {"5", "12"}},
        {"SELECT + V FROM KIV.P ORDER BY K", {"2.50", "-3"}},
        {"SELECT - V FROM KIV.P ORDER BY K", {"-2.50", "3"}},
        {"SELECT - (+ C) FROM KIV.P ORDER BY K", {"-5", "-12"}},
        {"SELECT + D FROM KIV.P ORDER BY K", {"1.50", "0.05"}},
        {"SELECT K FROM KIV.P WHERE + C = 5", {"1"}},
        {"SELECT K FROM KIV.P WHERE + C > 6 ORDER BY K", {"2"}},
        {"SELECT CASE WHEN + V < 0 THEN 'N' ELSE 'P' END FROM KIV.P ORDER BY K", {"P", "N"}},
        {"SELECT X FROM (SELECT K, + C AS X FROM KIV.P) S ORDER BY X DESC", {"12", "5"}},
        {"VALUES + ' 7 '", {"7"}},
        {"VALUES + 'abc'", {"SQL-420"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(outcome(m, c.query), c.rows);
    }
}

// A predicate is no operand of another predicate: a comparison, BETWEEN,
// LIKE, IN or IS after one is -104 naming it, wherever the predicate stands
// (SQLite would compare the 0 or 1 of the first: 1 < 2 < 3 is true there).
TEST_F(RoadEquivalence, APredicateIsNoOperandOfAnother) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.Q (K INTEGER, V VARCHAR(4))", "INSERT INTO KIV.Q VALUES (1, 'a')",
                                   "CREATE TABLE KIV.ONE (Z INTEGER)", "INSERT INTO KIV.ONE VALUES (1)"})
                  .sqlcode,
              0);
    const struct {
        const char* predicate;
        const char* token;
    } cases[] = {
        {"1 < 2 < 3", "<"},
        {"K = 1 = 1", "="},
        {"K = 1 IS NULL", "IS"},
        {"K BETWEEN 1 AND 2 BETWEEN 0 AND 1", "BETWEEN"},
        {"V LIKE 'a' LIKE 'b'", "LIKE"},
        {"K IN (1, 2) = 1", "="},
        {"K IN (SELECT Z FROM KIV.ONE) <> 0", "<>"},
        {"K IS NOT DISTINCT FROM 1 = 1", "="},
        {"K = 1 NOT IN (0)", "NOT"},
    };
    const char* const roads[] = {
        "SELECT K FROM KIV.Q WHERE {p}",
        "SELECT CASE WHEN {p} THEN 1 END FROM KIV.Q",
        "SELECT K FROM KIV.Q JOIN KIV.ONE ON {p}",
        "SELECT K FROM KIV.Q GROUP BY K, V HAVING {p}",
        "DELETE FROM KIV.Q WHERE {p}",
    };
    for (const auto& c : cases)
        for (const char* road : roads) {
            std::string statement = road;
            statement.replace(statement.find("{p}"), 3, c.predicate);
            SCOPED_TRACE(statement);
            const sqlca ca = m.prepare(1, statement);
            EXPECT_EQ(ca.sqlcode, -104);
            EXPECT_EQ(utiltest::tokens(ca), c.token);
        }
    // One predicate after an operand, however it is nested, is read.
    EXPECT_EQ(outcome(m, "SELECT K FROM KIV.Q WHERE (K = 1) AND K BETWEEN 0 AND 2 AND NOT K IN (2) AND V LIKE 'a'"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(outcome(m, "SELECT CASE WHEN K = 1 THEN 'T' END FROM KIV.Q WHERE K IS NOT NULL"),
              std::vector<std::string>{"T"});
}

// Each expression is a predicate or a value, and keeps to the places of its
// kind: a predicate where a value stands is -104 naming its operator, a
// value where a predicate stands -104 naming the token after it, on every
// road (embedded SQL and the call-level interface) and over an empty table
// alike.  So are the forms of SQLite that the dialect does not have (LIMIT,
// OFFSET, a select list without FROM, a hexadecimal integer), and SQLite's
// names of a row's id, where no column has them, are names of no column
// (-206); a table's own column of such a name is that column.  A view's body
// is read by the same rules.
TEST_F(RoadEquivalence, PredicatesAndValuesKeepTheirPlaces) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.Q (K INTEGER, V VARCHAR(4))", "INSERT INTO KIV.Q VALUES (1, 'a')",
                                   "CREATE TABLE KIV.ONE (Z INTEGER)", "INSERT INTO KIV.ONE VALUES (1)",
                                   "CREATE TABLE KIV.NONE (K INTEGER, V VARCHAR(4))",
                                   "CREATE TABLE KIV.R (ROWID INTEGER, OID VARCHAR(4))",
                                   "INSERT INTO KIV.R VALUES (7, 'x')"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    const struct {
        const char* statement;  // TBL: KIV.Q, then KIV.NONE
        const char* answer;     // "SQL<code> <tokens>", or the first column's rows joined by ","
    } cases[] = {
        // A predicate used as a value.
        {"SELECT K = 1 FROM TBL", "SQL-104 ="},
        {"SELECT K + (K = 1) FROM TBL", "SQL-104 ="},
        {"SELECT COALESCE(K = 1, 0) FROM TBL", "SQL-104 ="},
        {"SELECT K FROM TBL ORDER BY K = 1", "SQL-104 ="},
        {"SELECT K FROM TBL GROUP BY K <> 1", "SQL-104 <>"},
        {"SELECT K IN (1, 2) FROM TBL", "SQL-104 IN"},
        {"SELECT V LIKE 'a%' FROM TBL", "SQL-104 LIKE"},
        {"SELECT K IS NULL FROM TBL", "SQL-104 IS"},
        {"SELECT (K * 2) IS NOT DISTINCT FROM 3 FROM TBL", "SQL-104 IS"},
        {"SELECT K BETWEEN 0 AND 2 FROM TBL", "SQL-104 BETWEEN"},
        {"SELECT EXISTS (SELECT Z FROM KIV.ONE) FROM TBL", "SQL-104 EXISTS"},
        {"SELECT NOT K = 1 FROM TBL", "SQL-104 NOT"},
        {"SELECT (K = 1 OR K = 2) FROM TBL", "SQL-104 OR"},
        {"SELECT CASE WHEN K = 1 THEN K > 0 END FROM TBL", "SQL-104 >"},
        {"SELECT CASE K WHEN K = 1 THEN 1 END FROM TBL", "SQL-104 ="},
        {"SELECT K FROM TBL WHERE K = (K = 1)", "SQL-104 ="},
        {"SELECT K FROM TBL WHERE (K = 1) IS NULL", "SQL-104 IS"},
        {"SELECT X FROM (SELECT K = 1 AS X FROM TBL) S", "SQL-104 ="},
        {"VALUES (1 = 1)", "SQL-104 ="},
        {"UPDATE TBL SET K = K = 1", "SQL-104 ="},
        {"INSERT INTO TBL (K) VALUES (K IS NULL)", "SQL-104 IS"},
        // A value used as a predicate.
        {"SELECT K FROM TBL WHERE K", "SQL-104 END OF STATEMENT"},
        {"SELECT K FROM TBL WHERE 'a'", "SQL-104 END OF STATEMENT"},
        {"SELECT K FROM TBL WHERE FALSE", "SQL-104 END OF STATEMENT"},
        {"SELECT K FROM TBL WHERE K = 1 AND 1", "SQL-104 END OF STATEMENT"},
        {"SELECT K FROM TBL WHERE 1 AND K = 1", "SQL-104 AND"},
        {"SELECT K FROM TBL WHERE NOT 1", "SQL-104 END OF STATEMENT"},
        {"SELECT K FROM TBL WHERE (K) ORDER BY K", "SQL-104 ORDER"},
        {"SELECT K FROM TBL GROUP BY K HAVING 1", "SQL-104 END OF STATEMENT"},
        {"SELECT CASE WHEN K THEN 1 END FROM TBL", "SQL-104 THEN"},
        {"SELECT K FROM TBL JOIN KIV.ONE ON Z", "SQL-104 END OF STATEMENT"},
        {"DELETE FROM TBL WHERE K OR K = 1", "SQL-104 OR"},
        {"UPDATE TBL SET K = 2 WHERE (SELECT Z FROM KIV.ONE)", "SQL-104 END OF STATEMENT"},
        // SQLite's forms that the dialect does not have.
        {"SELECT K FROM TBL LIMIT 1", "SQL-104 LIMIT"},
        {"SELECT K FROM TBL ORDER BY K LIMIT 1 OFFSET 1", "SQL-104 LIMIT"},
        {"SELECT K FROM TBL OFFSET 1", "SQL-104 OFFSET"},
        {"SELECT 1", "SQL-104 END OF STATEMENT"},
        {"SELECT 1 UNION ALL SELECT K FROM TBL", "SQL-104 UNION"},
        {"SELECT K FROM TBL WHERE K IN (SELECT 1)", "SQL-104 )"},
        {"SELECT 0x10 FROM TBL", "SQL-104 0x10"},
        {"SELECT K FROM TBL WHERE K = 0X1", "SQL-104 0X1"},
        {"SELECT ROWID FROM TBL", "SQL-206 ROWID"},
        {"SELECT K FROM TBL WHERE _ROWID_ = 1", "SQL-206 _ROWID_"},
        {"SELECT Q.OID FROM TBL Q", "SQL-206 OID"},
        // The dialect's forms beside them.
        {"SELECT K FROM TBL WHERE (K = 1) AND NOT (K IN (2)) OR EXISTS (SELECT Z FROM KIV.ONE WHERE Z = 2)", "1"},
        {"SELECT CASE WHEN (K = 1) THEN (K) END FROM TBL", "1"},
        {"SELECT K FROM TBL WHERE ((K = 1 OR K = 2)) FETCH FIRST 1 ROW ONLY", "1"},
        {"SELECT ROWID FROM KIV.R WHERE OID = 'x'", "7"},
    };
    CliSession cli("TGT");
    for (const char* table : {"KIV.Q", "KIV.NONE"})
        for (const auto& c : cases) {
            std::string statement = c.statement;
            for (size_t at; (at = statement.find("TBL")) != std::string::npos;) statement.replace(at, 3, table);
            SCOPED_TRACE(statement);
            std::string want = c.answer;
            if (std::string(table) == "KIV.NONE" && want.rfind("SQL", 0) != 0 && std::string(c.statement).find("TBL") != std::string::npos)
                want = "";
            const sqlca ca = m.prepare(1, statement);
            if (ca.sqlcode < 0) {
                EXPECT_EQ("SQL" + std::to_string(ca.sqlcode) + " " + utiltest::tokens(ca), want);
                SQLHSTMT st = cli.stmt();
                EXPECT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(statement.data()), SQL_NTS), SQL_ERROR);
                EXPECT_EQ(diag(SQL_HANDLE_STMT, st).native, ca.sqlcode);
                SQLFreeHandle(SQL_HANDLE_STMT, st);
            } else {
                std::string rows;
                for (const std::string& r : outcome(m, statement)) rows += (rows.empty() ? "" : ",") + r;
                EXPECT_EQ(rows, want);
            }
            ASSERT_EQ(m.rollback().sqlcode, 0);
        }
    // A view's body is read so too.
    for (const auto& [view, token] : {std::pair<const char*, const char*>{
                                          "CREATE VIEW KIV.VX AS SELECT K = 1 AS X FROM KIV.Q", "="},
                                      {"CREATE VIEW KIV.VX AS SELECT K FROM KIV.Q WHERE V", "END OF STATEMENT"},
                                      {"CREATE VIEW KIV.VX AS SELECT K FROM KIV.Q LIMIT 1", "LIMIT"}}) {
        SCOPED_TRACE(view);
        const sqlca ca = m.immediate(view);
        EXPECT_EQ("SQL" + std::to_string(ca.sqlcode) + " " + utiltest::tokens(ca), std::string("SQL-104 ") + token);
        ASSERT_EQ(m.rollback().sqlcode, 0);
    }
}

// USING and NATURAL JOIN of a number and a character column compare as ON
// does: the text read as a number, -420 for a text of no number.
TEST_F(RoadEquivalence, UsingJoinOfANumberAndATextReadsTheTextAsANumber) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.L (K INTEGER, Z DECIMAL(31,0))",
                                   "CREATE TABLE KIV.M (K INTEGER, Z VARCHAR(10))",
                                   "CREATE TABLE KIV.LI (J INTEGER, Z INTEGER)", "INSERT INTO KIV.L VALUES (1, 1), (2, 5)",
                                   "INSERT INTO KIV.LI VALUES (1, 1), (2, 5)", "INSERT INTO KIV.M VALUES (2, ' 5')"})
                  .sqlcode,
              0);
    const std::vector<StatementCase> numbers = {
        {"ON", "SELECT M.K FROM KIV.L L JOIN KIV.M M ON L.Z = M.Z", {"2"}},
        {"USING", "SELECT M.K FROM KIV.L L JOIN KIV.M M USING (Z)", {"2"}},
        {"LEFT JOIN USING", "SELECT M.K FROM KIV.L L LEFT JOIN KIV.M M USING (Z) ORDER BY L.K", {"-", "2"}},
        {"USING of an INTEGER", "SELECT M.K FROM KIV.LI LI JOIN KIV.M M USING (Z)", {"2"}},
    };
    expectStatements(m, numbers);
    ASSERT_EQ(m.immediate("INSERT INTO KIV.M VALUES (1, 'abc')").sqlcode, 0);
    expectStatements(m, {
        {"ON", "SELECT L.K, M.K FROM KIV.L L JOIN KIV.M M ON L.Z = M.Z", {"SQL-420"}},
        {"USING", "SELECT L.K, M.K FROM KIV.L L JOIN KIV.M M USING (Z)", {"SQL-420"}},
        {"LEFT JOIN USING", "SELECT L.K, M.K FROM KIV.L L LEFT JOIN KIV.M M USING (Z)", {"SQL-420"}},
        {"USING of an INTEGER", "SELECT LI.J, M.K FROM KIV.LI LI JOIN KIV.M M USING (Z)", {"SQL-420"}},
        {"NATURAL JOIN of an INTEGER", "SELECT * FROM KIV.LI NATURAL JOIN KIV.M", {"SQL-420"}},
    });
}

// Every number type joined with every character type by USING, NATURAL JOIN
// (on both its columns), LEFT JOIN and ON, either side first: the text
// read as a number (' 5' is 5), and -420 once a row holds a text of no
// number, on every form alike.
TEST_F(RoadEquivalence, EveryNumberAndCharacterPairJoinsByUsingAsByOn) {
    const char* const numbers[] = {"SMALLINT", "INTEGER", "BIGINT", "DECIMAL(31,0)", "DECIMAL(5,2)",
                                   "REAL",     "DOUBLE",  "DECFLOAT(16)", "DECFLOAT(34)"};
    const char* const characters[] = {"CHAR(10)", "VARCHAR(10)"};
    const struct {
        const char* form;
        const char* statement;  // {L}: the number's table, {M}: the text's
        std::vector<std::string> rows;
    } forms[] = {
        {"ON", "SELECT M.K FROM {L} L JOIN {M} M ON L.Z = M.Z", {"2"}},
        {"USING", "SELECT M.K FROM {L} L JOIN {M} M USING (Z)", {"2"}},
        {"USING, the text first", "SELECT M.K FROM {M} M JOIN {L} L USING (Z)", {"2"}},
        {"LEFT JOIN USING", "SELECT L.K, M.K FROM {L} L LEFT JOIN {M} M USING (Z) ORDER BY L.K", {"1", "2"}},
        {"NATURAL JOIN", "SELECT COUNT(*) FROM {L} NATURAL JOIN {M}", {"1"}},
    };
    int n = 0;
    for (const char* number : numbers)
        for (const char* character : characters) {
            const std::string schema = "KIV" + std::to_string(++n);
            ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE " + schema + ".L (K INTEGER, Z " + number + ")",
                                           "CREATE TABLE " + schema + ".M (K INTEGER, Z " + character + ")",
                                           "INSERT INTO " + schema + ".L VALUES (1, 1), (2, 5)",
                                           "INSERT INTO " + schema + ".M VALUES (2, ' 5')"})
                          .sqlcode,
                      0);
            for (int abc = 0; abc < 2; ++abc) {
                if (abc) {
                    ASSERT_EQ(m.immediate("INSERT INTO " + schema + ".M VALUES (1, 'abc')").sqlcode, 0);
                }
                for (const auto& f : forms) {
                    std::string statement = f.statement;
                    for (const char* t : {"{L}", "{M}"})
                        statement.replace(statement.find(t), 3, schema + "." + t[1]);
                    SCOPED_TRACE(std::string(number) + " with " + character + ", " + f.form + ": " + statement);
                    EXPECT_EQ(outcome(m, statement), abc ? std::vector<std::string>{"SQL-420"} : f.rows);
                }
            }
        }
}

// An expression and the value it gives over a table of one row.
struct ValueCase {
    const char* expression;
    const char* value;  // as printed, "-" for a null
};

// Each case over the one row of `table` (made by `setup`): its value in the
// select list, as a derived table's column and as a view's column.
void expectValues(esql::Module& m, const std::vector<std::string>& setup, const std::string& table,
                  const std::vector<ValueCase>& cases) {
    ASSERT_EQ(utiltest::runAll(m, setup).sqlcode, 0);
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.expression);
        const std::string e = c.expression;
        const std::vector<std::string> want{c.value};
        EXPECT_EQ(outcome(m, "SELECT " + e + " FROM " + table), want);
        EXPECT_EQ(outcome(m, "SELECT EX FROM (SELECT " + e + " AS EX FROM " + table + ") S"), want);
        ASSERT_EQ(m.immediate("CREATE VIEW KIV.CV AS SELECT " + e + " AS EX FROM " + table).sqlcode, 0);
        EXPECT_EQ(outcome(m, "SELECT EX FROM KIV.CV"), want);
        ASSERT_EQ(m.immediate("DROP VIEW KIV.CV").sqlcode, 0);
    }
}

// The scalar MAX and MIN of character strings compare them as strings,
// blank-padded, on every road (select list, a derived table, a view, WHERE):
// a text that reads as a number is no number ('5' is above '12'); of equal
// values the first is the result.
TEST_F(RoadEquivalence, ScalarMaxAndMinOfStringsCompareAsStrings) {
    const std::vector<ValueCase> cases = {
        {"MAX('5', '12')", "5"},          {"MIN('5', '12')", "12"},       {"MAX(C, V)", "5   "},
        {"MIN(C, V)", "12"},              {"MAX(V, '-3.5', '007')", "12"}, {"MIN('a', 'a  ')", "a"},
        {"MAX('a  ', 'a')", "a  "},       {"MAX(C, '5')", "5   "},       {"MIN(V, NULL)", "-"},
    };
    expectValues(m, {"CREATE TABLE KIV.S (C CHAR(4), V VARCHAR(8))", "INSERT INTO KIV.S VALUES ('5', '12')"}, "KIV.S",
                 cases);
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.expression);
        const std::vector<std::string> found =
            std::string(c.value) == "-" ? std::vector<std::string>{} : std::vector<std::string>{"1"};
        EXPECT_EQ(outcome(m, std::string("SELECT 1 FROM KIV.S WHERE ") + c.expression + " = '" + c.value + "'"), found);
    }
}

// A labelled duration after a CASE expression adds to the CASE's date,
// time or timestamp (nested CASEs too), as after a column or a function.
TEST_F(RoadEquivalence, LabelledDurationsAfterACaseExpression) {
    expectValues(m,
                 {"CREATE TABLE KIV.D (K INTEGER, DT DATE, TM TIME, TS TIMESTAMP)",
                  "INSERT INTO KIV.D VALUES (1, '2024-02-29', '08:30:00', '2024-02-29-08.30.00.000000')"},
                 "KIV.D",
                 {
                     {"CASE WHEN K = 1 THEN TM END + 1 HOURS", "09.30.00"},
                     {"CASE WHEN K = 1 THEN CASE WHEN K > 0 THEN DT END END - 1 DAYS", "2024-02-28"},
                     {"CASE K WHEN 1 THEN TS ELSE TS END + 1 MICROSECONDS", "2024-02-29-08.30.00.000001"},
                     {"MONTH(CASE WHEN K = 1 THEN DT END + 1 MONTHS)", "3"},
                     {"(CASE WHEN K = 1 THEN DT END - 12 YEARS)", "2012-02-29"},
                     {"COALESCE(TM, TM) + 1 MINUTES", "08.31.00"},
                 });
}

// LENGTH of a graphic string is an INTEGER (its double-byte characters)
// among the other values of a CASE, COALESCE or scalar MAX.
TEST_F(RoadEquivalence, LengthOfAGraphicStringIsAnInteger) {
    expectValues(m,
                 {"CREATE TABLE KIV.G (K INTEGER, W VARGRAPHIC(4))", "INSERT INTO KIV.G VALUES (1, X'00610062')"},
                 "KIV.G",
                 {
                     {"LENGTH(W) + 1", "3"},
                     {"CASE WHEN K = 1 THEN 1.5 ELSE LENGTH(W) END", "1.5"},
                     {"CASE WHEN K = 2 THEN 1.5 ELSE LENGTH(W) END", "2.0"},
                     {"COALESCE(LENGTH(W), 2.5)", "2.0"},
                     {"MAX(LENGTH(W || W), 2.5)", "4.0"},
                 });
}

// A VALUES statement of one row has its items' types (a REAL prints as
// the REAL it is, as in a select list); of several rows a column has their
// common type (a REAL with a DOUBLE is a DOUBLE), and so has SELECT * of a
// compound query.
TEST_F(RoadEquivalence, ValuesAndStarQueriesTypeTheirColumns) {
    const struct {
        const char* statement;
        std::vector<std::string> rows;
    } cases[] = {
        {"VALUES (REAL(1.1))", {"1.1E0"}},
        {"VALUES (CAST(0.1E0 AS REAL), 2)", {"1.0E-1"}},
        {"VALUES (REAL(1.1)), (2.5E0)", {"1.100000023841858E0", "2.5E0"}},
        {"SELECT * FROM (VALUES (REAL(1.1))) S", {"1.1E0"}},
        {"SELECT REAL(1.1) FROM (VALUES (1)) S", {"1.1E0"}},
        {"SELECT * FROM (SELECT REAL(1.1) AS EX FROM (VALUES (1)) A) S WHERE 1 = 1 UNION ALL "
         "SELECT * FROM (SELECT 1.0000000001E0 AS EX FROM (VALUES (1)) B) S",
         {"1.100000023841858E0", "1.0000000001E0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_EQ(outcome(m, c.statement), c.rows);
    }
}

}  // namespace
