// NumericExpressionTest.cpp - numeric expressions give the engine's exact
// value or a clear SQLCODE: the numeric functions and operators against an
// exact oracle (numeric_oracle.py, Python's exact integers and decimals) at
// the bounds of every integer type, for 31-digit decimals, zero and
// negative arguments; the integer edges of every function and operator
// answer without stopping the process; every numeric value takes one
// outcome on every road into a column (INSERT, INSERT ... SELECT simple,
// compound and with *, UPDATE, host variables, import, load); FETCH of a
// double into a packed decimal; the floating-point columns' rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "IxfWriter.h"
#include "UtilityCalls.h"

using esql::var;
using esql::VarChar;
using utiltest::ImportCall;
using utiltest::LoadCall;
using utiltest::packed;
using zurixf::IxfColumn;
using zurixf::IxfValue;

namespace {

struct OracleRow {
    const char* type;
    int key;
    const char* literal;
};
struct OracleCase {
    const char* type;
    int key;
    const char* expression;
    const char* want;  // the value, or "SQL<code>"
};

#include "NumericOracle.inc"

using NumericExpressions = utiltest::ConnectedTwoDatabaseTest<int>;

std::string sqlstate(const sqlca& ca) { return std::string(ca.sqlstate, 5); }

// The single value of a query, "SQL<code>" for a failure (the SQLSTATE
// checked against the code's), "rows n" for another number of rows.
std::string valueOf(esql::Module& m, const std::string& query) {
    sqlca ca{};
    std::vector<std::string> rows = m.column(7, query, &ca);
    if (ca.sqlcode < 0) return "SQL" + std::to_string(ca.sqlcode) + " " + sqlstate(ca);
    return rows.size() == 1 ? rows[0] : "rows " + std::to_string(rows.size());
}

// The SQLSTATE of each SQLCODE that a numeric expression answers.
std::string withState(const std::string& want) {
    if (want.rfind("SQL", 0) != 0) return want;
    static const std::pair<const char*, const char*> states[] = {
        {"SQL-801", "22012"}, {"SQL-802", "22003"}, {"SQL-413", "22003"}, {"SQL-420", "22018"},
        {"SQL-171", "42815"}, {"SQL-406", "22003"}, {"SQL-408", "42821"}, {"SQL-440", "42884"},
        {"SQL-405", "42820"}, {"SQL-461", "42846"}};
    for (const auto& [code, state] : states)
        if (want == code) return want + " " + state;
    return want + " ?";
}

// Every case of the oracle: one table per column type, one row per value.
TEST_F(NumericExpressions, FunctionsAndOperatorsMatchTheExactOracle) {
    std::map<std::string, std::string> tables;
    for (const OracleRow& r : kOracleRows) {
        auto [it, fresh] = tables.emplace(r.type, "KIV.O" + std::to_string(tables.size() + 1));
        if (fresh) {
            ASSERT_EQ(m.immediate("CREATE TABLE " + it->second + " (K INTEGER, X " + r.type + ")").sqlcode, 0);
        }
        ASSERT_EQ(m.immediate("INSERT INTO " + it->second + " VALUES (" + std::to_string(r.key) + ", " + r.literal + ")")
                      .sqlcode,
                  0)
            << r.type << " " << r.literal;
    }
    size_t n = 0;
    for (const OracleCase& c : kOracleCases) {
        const std::string query =
            std::string("SELECT ") + c.expression + " FROM " + tables[c.type] + " WHERE K = " + std::to_string(c.key);
        EXPECT_EQ(valueOf(m, query), withState(c.want)) << query;
        ++n;
    }
    EXPECT_GT(n, 1000u);
}

// The signed-division, negation and absolute-value edges of every integer
// function and operator at the bounds of each integer type: each answers
// a value or an SQLCODE of its class, and the process goes on.
TEST_F(NumericExpressions, IntegerEdgesAnswerAndTheProcessGoesOn) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.E (S SMALLINT, I INTEGER, B BIGINT)",
                                   "INSERT INTO KIV.E VALUES (-32768, -2147483648, -9223372036854775808)",
                                   "INSERT INTO KIV.E VALUES (32767, 2147483647, 9223372036854775807)",
                                   "INSERT INTO KIV.E VALUES (-1, -1, -1)", "INSERT INTO KIV.E VALUES (0, 0, 0)"})
                  .sqlcode,
              0);
    // $x and $y stand for a column of the first and of the second table.
    const char* forms[] = {"$x / $y", "$x % $y", "MOD($x, $y)", "$x * $y", "-$x * $y", "$x - $y", "$x + $y", "-($x)",
                           "ABS($x)", "ABS($x) / $y", "SIGN($x) * $x", "ROUND($x, -1)", "TRUNCATE($x, -18)",
                           "FLOOR($x) / $y", "POWER($x, 2)", "POWER($y, 63)", "DIGITS($x)", "INTEGER($x) / $y",
                           "SMALLINT($x) * $y", "BIGINT($x) - $y", "CAST($x AS INT) * $y", "NULLIF($x, $y) / $y",
                           "MAX($x, $y) / $y", "COALESCE($x, $y) * $y", "DECIMAL($x) / $y", "$x / DOUBLE($y)"};
    const char* columns[] = {"S", "I", "B"};
    int values = 0;
    for (const char* form : forms) {
        for (const char* x : columns) {
            for (const char* y : columns) {
                std::string e = form;
                for (size_t at; (at = e.find("$x")) != std::string::npos;) e.replace(at, 2, std::string("A.") + x);
                for (size_t at; (at = e.find("$y")) != std::string::npos;) e.replace(at, 2, std::string("B.") + y);
                const std::string query = "SELECT " + e + " FROM KIV.E A, KIV.E B";
                sqlca ca{};
                m.column(3, query, &ca);
                SCOPED_TRACE(query);
                EXPECT_TRUE(ca.sqlcode == 100 || ca.sqlcode == -801 || ca.sqlcode == -802 || ca.sqlcode == -413)
                    << ca.sqlcode << " " << utiltest::tokens(ca);
                values += ca.sqlcode == 100;
            }
        }
    }
    // Some forms hold no failing pair at all.
    EXPECT_GT(values, 0);
    // The smallest BIGINT's own edges, each with its answer.
    const std::pair<const char*, const char*> edges[] = {
        {"MOD(B, -1)", "0"},        {"B % -1", "0"},         {"B / -1", "SQL-802 22003"},
        {"-B", "SQL-802 22003"},    {"ABS(B)", "SQL-802 22003"}, {"B * -1", "SQL-802 22003"},
        {"MOD(B, 0)", "SQL-801 22012"}, {"B / 0", "SQL-801 22012"}, {"ABS(S)", "SQL-802 22003"},
        {"ABS(I)", "SQL-802 22003"}, {"-S", "SQL-802 22003"}, {"-I", "SQL-802 22003"}, {"MOD(I, -1)", "0"}};
    for (const auto& [expression, want] : edges) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(valueOf(m, std::string("SELECT ") + expression + " FROM KIV.E WHERE B < 0 AND S < -1"), want);
    }
}

// A negation has its operand's type: of a SMALLINT a SMALLINT, so that
// -(-32768) is -802 as -(-2147483648) of an INTEGER and -(-2^63) of a BIGINT
// are, and a SMALLINT's negation divides as a DECIMAL(5,0) does.  The same
// value or code in a VALUES row, a select item over a row and a WHERE; a
// view's column of a negation has that type.
TEST_F(NumericExpressions, ANegationHasItsOperandsType) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.G (S SMALLINT, I INTEGER, B BIGINT)",
                                   "INSERT INTO KIV.G VALUES (-32768, -2147483648, -9223372036854775808)"})
                  .sqlcode,
              0);
    const std::pair<const char*, const char*> cases[] = {
        {"-(CAST(-32768 AS SMALLINT))", "SQL-802"},
        {"-(CAST(-32767 AS SMALLINT))", "32767"},
        {"-(CAST(32767 AS SMALLINT))", "-32767"},
        {"-(CAST(-2147483648 AS INTEGER))", "SQL-802"},
        {"-(CAST(-2147483647 AS INTEGER))", "2147483647"},
        {"-(CAST(-9223372036854775808 AS BIGINT))", "SQL-802"},
        {"-(CAST(-9223372036854775807 AS BIGINT))", "9223372036854775807"},
        {"(99 / 1) - -(CAST(-32768 AS SMALLINT))", "SQL-802"},
        {"-(CAST(-32767 AS SMALLINT)) + 1", "32768"},
        {"-(CAST(1 AS SMALLINT)) / 3.0", "-0.3333333333333333333333333"},
        {"-(CAST(1 AS INTEGER)) / 3.0", "-0.33333333333333333333"},
        {"-(SELECT S FROM KIV.G)", "SQL-802"},
        {"-(SELECT S + 1 FROM KIV.G)", "32767"},
    };
    for (const auto& [expression, want] : cases) {
        const std::string e = expression;
        const std::string where = withState(std::string(want).rfind("SQL", 0) == 0 ? want : "1");
        const std::pair<std::string, std::string> roads[] = {
            {"VALUES " + e, withState(want)},
            {"SELECT " + e + " FROM KIV.G", withState(want)},
            {"SELECT COUNT(*) FROM KIV.G WHERE " + e + " = " + e, where},
        };
        for (const auto& [query, answer] : roads) {
            SCOPED_TRACE(query);
            EXPECT_EQ(valueOf(m, query), answer);
        }
    }
    // A view records a negation's column with its operand's type.
    ASSERT_EQ(m.immediate("CREATE VIEW KIV.GV AS SELECT -S AS N, -I AS M, -B AS L, -(S + 1) AS J FROM KIV.G").sqlcode,
              0);
    EXPECT_EQ(m.column(7, "SELECT NAME || ':' || COLTYPE FROM RURORU.SYSCOLUMNS WHERE TBNAME = 'GV' ORDER BY COLNO"),
              (std::vector<std::string>{"N:SMALLINT", "M:INTEGER", "L:BIGINT", "J:INTEGER"}));
}

// The cases of the report that found these faults, each with the value or
// code of its kind of database; the -420 of the integer functions and the
// range check of CAST(x AS INT).
TEST_F(NumericExpressions, ExpressionsGiveTheValueOrAClearCode) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.V (S SMALLINT, I INTEGER, B BIGINT, D DECIMAL(31,2), "
                                   "E DECIMAL(3,2), N DECIMAL(5,2), T TIMESTAMP, F DOUBLE)",
                                   "INSERT INTO KIV.V VALUES (5, -7, -9223372036854775808, "
                                   "12345678901234567890123456789.12, 9.00, NULL, '2024-01-01-10.00.00', 2.5E0)"})
                  .sqlcode,
              0);
    const std::pair<const char*, const char*> cases[] = {
        {"MOD(B, -1)", "0"},
        {"MOD(12345678901234567890123, 10)", "3"},
        {"MOD(7.50, 2)", "1.50"},
        {"7.50 % 2", "1.50"},
        {"MOD(5, 0)", "SQL-801"},
        {"5 % 0", "SQL-801"},
        {"DIGITS(S)", "00005"},
        {"DIGITS(I)", "0000000007"},
        {"DIGITS(7.50)", "750"},
        {"DIGITS(B)", "9223372036854775808"},
        {"DIGITS(E)", "900"},
        {"DIGITS(F)", "SQL-171"},
        {"ABS(D)", "12345678901234567890123456789.12"},
        {"ABS(-D)", "12345678901234567890123456789.12"},
        {"ROUND(D, 1)", "12345678901234567890123456789.10"},
        {"ROUND(2.45, 1)", "2.50"},
        {"ROUND(-2.45, 1)", "-2.50"},
        {"TRUNCATE(-2.45, 1)", "-2.40"},
        {"FLOOR(D)", "12345678901234567890123456789"},
        {"CEIL(-D)", "-12345678901234567890123456789"},
        {"CEILING(0.01)", "1"},
        {"NULLIF(E, 9)", "-"},
        {"NULLIF(E, 9.5)", "9.00"},
        {"NULLIF('ab', 'ab  ')", "-"},
        {"MAX(9.00, 10)", "10.00"},
        {"MIN(9.00, 10)", "9.00"},
        {"MAX(E, 10)", "10.00"},
        {"MAX(E, 2.5E0)", "9.0E0"},
        {"MAX(T, '2024-01-02 00:00:00')", "2024-01-02-00.00.00.000000"},
        {"MIN(T, '2024-01-02 00:00:00')", "2024-01-01-10.00.00.000000"},
        {"COALESCE(N, E)", "9.00"},
        {"COALESCE(N, 0)", "0.00"},
        {"CAST('abc' AS DECIMAL(5,2))", "SQL-420"},
        {"DECIMAL('abc', 5, 2)", "SQL-420"},
        {"DECIMAL(1.5, 40, 2)", "SQL-171"},
        {"DECIMAL(1.5, 5, 7)", "SQL-171"},
        {"DECIMAL(1.5, 4294967301, 2)", "SQL-171"},  // no precision of 5 read from 32 bits
        {"CAST('12abc' AS DOUBLE)", "SQL-420"},
        {"DOUBLE('12abc')", "SQL-420"},
        {"CAST(' 12.5 ' AS DOUBLE)", "1.25E1"},
        {"CAST(1E39 AS REAL)", "SQL-802"},
        {"EXP(1000)", "SQL-802"},
        {"POWER(10, 400)", "SQL-802"},
        {"POWER(10.0, 400)", "SQL-802"},
        {"POWER(2, 10)", "1024"},
        {"POWER(2, 31)", "SQL-802"},
        {"SQRT(-1)", "SQL-171"},
        {"LN(0)", "SQL-171"},
        {"LOG10(-5)", "SQL-171"},
        {"ABS(S - 32773)", "32768"},
        {"ABS(SMALLINT(-32768))", "SQL-802"},
        {"INTEGER('abc')", "SQL-420"},
        {"SMALLINT('1x')", "SQL-420"},
        {"BIGINT('')", "SQL-420"},
        {"INT('7.5x')", "SQL-420"},
        {"CAST('abc' AS INTEGER)", "SQL-420"},
        {"CAST('abc' AS INT)", "SQL-420"},
        {"CAST(2147483648 AS INT)", "SQL-413"},
        {"CAST(-2147483649 AS INT)", "SQL-413"},
        {"CAST('2147483648' AS INT)", "SQL-413"},
        {"CAST(-2147483648.9 AS INT)", "-2147483648"},
        {"INT(2147483648)", "SQL-802"},
        {"POW(2, 3)", "SQL-440"},
        {"TOTAL(I)", "SQL-440"},
        {"1E999", "SQL-405"},
        {"CAST(I AS DECFLOAT)", "SQL-461"},
        {"'abc' + 1", "SQL-420"},
        {"-'abc'", "SQL-420"},
        {"D * '2'", "24691357802469135780246913578.24"},
        {"COUNT(*) FROM KIV.V WHERE ABS(E) = 'abc'", "SQL-420"},
        {"SUM(V) FROM (SELECT 'abc' AS V FROM KIV.V)", "SQL-420"},
        {"LENGTH(D)", "16"},
        {"LENGTH(S)", "2"},
        {"LENGTH(B)", "8"},
        {"LENGTH(N)", "-"},
        {"COUNT(*) FROM KIV.V WHERE ABS(E) IN (9, 10)", "1"},
        {"COUNT(*) FROM KIV.V WHERE ABS(E) NOT IN (9)", "0"},
        {"COUNT(*) FROM KIV.V WHERE E IN (9, 10)", "1"},
        {"COUNT(*) FROM KIV.V WHERE MOD(D, 10) IN (9.12, 1)", "1"},
    };
    for (const auto& [expression, want] : cases) {
        SCOPED_TRACE(expression);
        const std::string e = expression;
        EXPECT_EQ(valueOf(m, "SELECT " + e + (e.find(" FROM ") == std::string::npos ? " FROM KIV.V" : "")),
                  withState(want));
    }
    // The branches of a compound query give each column one type: 9.00
    // and 9 are one row of a UNION, in numeric order.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.U (E DECIMAL(4,2), I INTEGER, F DOUBLE)",
                                   "INSERT INTO KIV.U VALUES (9.00, 9, 1.5E0), (10.50, 10, 2.5E0)"})
                  .sqlcode,
              0);
    const std::pair<const char*, std::vector<std::string>> compounds[] = {
        {"SELECT E FROM KIV.U UNION SELECT I FROM KIV.U ORDER BY 1", {"9.00", "10.00", "10.50"}},
        {"SELECT I FROM KIV.U EXCEPT SELECT E FROM KIV.U", {"10.00"}},
        {"SELECT I FROM KIV.U INTERSECT SELECT E FROM KIV.U", {"9.00"}},
        {"SELECT E AS X FROM KIV.U UNION ALL SELECT F FROM KIV.U ORDER BY 1", {"1.5E0", "2.5E0", "9.0E0", "1.05E1"}},
        {"SELECT I FROM KIV.U UNION SELECT 9 FROM KIV.U ORDER BY 1", {"9", "10"}},
        {"SELECT COUNT(*) FROM (SELECT E FROM KIV.U INTERSECT SELECT I FROM KIV.U)", {"1"}},
        {"WITH C(X) AS (SELECT I FROM KIV.U UNION SELECT E FROM KIV.U) SELECT COUNT(*) FROM C", {"3"}},
    };
    for (const auto& [query, rows] : compounds) {
        SCOPED_TRACE(query);
        EXPECT_EQ(m.column(2, query), rows);
    }
    // Into a column: one row for 9.00 and 9.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.UT (X DECIMAL(5,2))",
                                   "INSERT INTO KIV.UT SELECT E FROM KIV.U UNION SELECT I FROM KIV.U"})
                  .sqlcode,
              0);
    EXPECT_EQ(m.column(2, "SELECT X FROM KIV.UT ORDER BY X"), (std::vector<std::string>{"9.00", "10.00", "10.50"}));
    // The -420 names the text; its message reads it.
    sqlca ca{};
    m.column(2, "SELECT INTEGER('abc') FROM KIV.V", &ca);
    EXPECT_EQ(utiltest::tokens(ca), "abc");
    // A decimal result stored as it was computed.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.W (D DECIMAL(31,2))", "INSERT INTO KIV.W SELECT ABS(D) FROM KIV.V",
                                   "INSERT INTO KIV.W SELECT MOD(D, 1000) FROM KIV.V"})
                  .sqlcode,
              0);
    EXPECT_EQ(m.column(1, "SELECT D FROM KIV.W ORDER BY D"),
              (std::vector<std::string>{"789.12", "12345678901234567890123456789.12"}));
}

// One value of a source type written into a column of a target type; the
// stored value, or the SQLCODE of the statements that refuse it (import
// and load reject the row).
struct RoadCase {
    const char* source;  // the source column's type
    const char* value;   // as an SQL literal
    const char* target;
    const char* stored;  // or "SQL<code>"
};

// Every road: 1 INSERT VALUES, 2 INSERT ... SELECT, 3 INSERT ... SELECT ...
// UNION, 4 INSERT ... SELECT *, 5 INSERT ... SELECT from a compound FROM
// subquery, 6 UPDATE with the literal, 7 UPDATE from a scalar subquery, 8 a
// character host variable, 9 import, 10 load: one outcome for each value.
// (Import and load take no character column into a numeric one: -3303.)
TEST_F(NumericExpressions, EveryValueTakesOneOutcomeOnEveryRoad) {
    const RoadCase cases[] = {
        {"DECIMAL(31,30)", "5.999999999999999999999999999999", "SMALLINT", "5"},
        {"DECIMAL(31,30)", "0.999999999999999999999999999999", "BIGINT", "0"},
        {"DECIMAL(31,30)", "-0.999999999999999999999999999999", "INTEGER", "0"},
        {"DECIMAL(19,2)", "12345678901234567.89", "BIGINT", "12345678901234567"},
        {"DECIMAL(21,2)", "9223372036854775807.99", "BIGINT", "9223372036854775807"},
        {"DECIMAL(21,2)", "-9223372036854775808.99", "BIGINT", "-9223372036854775808"},
        {"DECIMAL(21,2)", "9223372036854775808.00", "BIGINT", "SQL-406"},
        {"DECIMAL(7,2)", "32767.99", "SMALLINT", "32767"},
        {"DECIMAL(7,2)", "-32768.99", "SMALLINT", "-32768"},
        {"DECIMAL(7,2)", "32768.00", "SMALLINT", "SQL-406"},
        {"DECIMAL(12,2)", "2147483647.99", "INTEGER", "2147483647"},
        {"DECIMAL(31,2)", "12345678901234567890123456789.12", "DECIMAL(31,2)", "12345678901234567890123456789.12"},
        {"DECIMAL(31,3)", "1234567890123456789012345678.129", "DECIMAL(31,2)", "1234567890123456789012345678.12"},
        {"DECIMAL(31,2)", "12345678901234567890123456789.12", "DECIMAL(30,2)", "SQL-406"},
        {"DOUBLE", "0.129E0", "DECIMAL(5,2)", "0.12"},
        {"DOUBLE", "-5.678E0", "DECIMAL(5,2)", "-5.67"},
        {"DOUBLE", "999.999E0", "DECIMAL(5,2)", "999.99"},
        {"DOUBLE", "0.29E0", "DECIMAL(5,2)", "0.29"},
        {"DOUBLE", "1000.0E0", "DECIMAL(5,2)", "SQL-406"},
        {"DOUBLE", "32767.9E0", "SMALLINT", "32767"},
        {"DOUBLE", "1E39", "REAL", "SQL-406"},
        {"DOUBLE", "2.5E0", "REAL", "2.5E0"},
        // A REAL holds the nearest float (shown as a DOUBLE: its stored value).
        {"DOUBLE", "0.1E0", "REAL", "1.0000000149011612E-1"},
        {"DOUBLE", "123456789E0", "REAL", "1.23456792E8"},
        {"DECIMAL(5,2)", "0.10", "REAL", "1.0000000149011612E-1"},
        {"VARCHAR(20)", "'0.1'", "REAL", "1.0000000149011612E-1"},
        {"INTEGER", "16777217", "REAL", "1.6777216E7"},
        {"DECIMAL(5,2)", "2.50", "DOUBLE", "2.5E0"},
        {"VARCHAR(20)", "'abc'", "DOUBLE", "SQL-408"},
        {"VARCHAR(20)", "'12abc'", "DOUBLE", "SQL-408"},
        {"VARCHAR(20)", "'abc'", "DECIMAL(5,2)", "SQL-408"},
        {"VARCHAR(20)", "'abc'", "INTEGER", "SQL-408"},
        {"VARCHAR(20)", "'7.5'", "DOUBLE", "7.5E0"},
    };
    int n = 0;
    for (const RoadCase& c : cases) {
        const std::string t = "KIV.T" + std::to_string(++n), src = t + "S", value = c.value;
        const std::string want = c.stored;
        const bool refused = want.rfind("SQL", 0) == 0;
        SCOPED_TRACE(value + " of " + c.source + " into " + c.target);
        ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE " + t + " (K INTEGER, X " + c.target + ")",
                                       "CREATE TABLE " + src + " (K INTEGER, X " + c.source + ")",
                                       "INSERT INTO " + src + " VALUES (4, " + value + ")",
                                       "INSERT INTO " + t + " (K) VALUES (6), (7)"})
                      .sqlcode,
                  0);
        auto road = [&](const sqlca& ca, const char* name) {
            SCOPED_TRACE(name);
            if (refused) {
                EXPECT_EQ("SQL" + std::to_string(ca.sqlcode) + " " + sqlstate(ca), withState(want)) << utiltest::tokens(ca);
            } else {
                EXPECT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca);
            }
        };
        road(m.immediate("INSERT INTO " + t + " VALUES (1, " + value + ")"), "INSERT VALUES");
        road(m.immediate("INSERT INTO " + t + " (K, X) SELECT 2, X FROM " + src), "INSERT ... SELECT");
        road(m.immediate("INSERT INTO " + t + " SELECT 3, X FROM " + src + " UNION SELECT 3, X FROM " + src),
             "INSERT ... SELECT ... UNION");
        road(m.immediate("INSERT INTO " + t + " SELECT * FROM " + src), "INSERT ... SELECT *");
        road(m.immediate("INSERT INTO " + t + " SELECT 5, X FROM (SELECT X FROM " + src + " UNION SELECT X FROM " + src +
                         ")"),
             "INSERT ... SELECT FROM a compound subquery");
        road(m.immediate("UPDATE " + t + " SET X = " + value + " WHERE K = 6"), "UPDATE");
        road(m.immediate("UPDATE " + t + " SET X = (SELECT X FROM " + src + ") WHERE K = 7"), "UPDATE from a subquery");
        VarChar text(value[0] == '\'' ? value.substr(1, value.size() - 2) : value);
        ASSERT_EQ(m.prepare(4, "INSERT INTO " + t + " VALUES (8, ?)").sqlcode, 0);
        road(m.execute(4, {var(&text, SQL_TYP_VARCHAR, 40)}), "character host variable");
        ASSERT_EQ(m.commit().sqlcode, 0);

        // Import and load of the same value from an IXF column of the source type.
        const std::string source = c.source;
        const bool character = source.rfind("VARCHAR", 0) == 0;
        IxfColumn x{"X", static_cast<uint16_t>(zurixf::kTypeVarchar | 1), 20, 0, 0, true, false};
        IxfValue v = IxfValue::makeBytes(text.str());
        if (source == "DOUBLE") {
            x = IxfColumn{"X", static_cast<uint16_t>(zurixf::kTypeFloat | 1), 8, 0, 0, true, false};
            v = IxfValue::makeReal(std::strtod(value.c_str(), nullptr));
        } else if (source == "INTEGER") {
            x = IxfColumn{"X", static_cast<uint16_t>(zurixf::kTypeInteger | 1), 0, 0, 0, true, false};
            v = IxfValue::makeInteger(std::atoll(value.c_str()));
        } else if (source.rfind("DECIMAL", 0) == 0) {
            const int p = std::atoi(source.c_str() + 8), s = std::atoi(source.c_str() + source.find(',') + 1);
            x = IxfColumn{"X", static_cast<uint16_t>(zurixf::kTypeDecimal | 1), static_cast<uint32_t>(p | s << 8),
                          static_cast<uint8_t>(p), static_cast<uint8_t>(s), true, false};
        }
        for (int key : {9, 10}) {
            const std::string file = files + "road" + std::to_string(key) + ".ixf";
            zurixf::IxfWriter w;
            ASSERT_TRUE(w.open(file, "R", {IxfColumn{"K", zurixf::kTypeInteger, 0, 0, 0, false, false}, x}).ok());
            ASSERT_TRUE(w.appendRow({IxfValue::makeInteger(key), v}).ok());
            ASSERT_TRUE(w.close().ok());
            const std::string action = "INSERT INTO \"KIV\".\"T" + std::to_string(n) + "\"";
            uint64_t rejected = 9;
            sqlca ca{};
            if (key == 9) {
                ImportCall i = utiltest::importCall(file, action, files);
                ca = i.run();
                rejected = i.out.oRowsRejected;
            } else {
                LoadCall l = utiltest::loadCall(file, action, files);
                ca = l.run();
                rejected = l.out.oRowsRejected;
            }
            SCOPED_TRACE(key == 9 ? "import" : "load");
            if (character) {
                EXPECT_EQ(ca.sqlcode, -3303);
            } else {
                EXPECT_GE(ca.sqlcode, 0) << utiltest::tokens(ca);
                EXPECT_EQ(rejected, refused ? 1u : 0u);
            }
        }
        std::vector<std::string> stored;
        for (int k = 1; k <= (character ? 8 : 10); ++k)
            stored.push_back(std::to_string(k) + " " + (refused ? "-" : want));
        if (refused)  // the rows of the refused roads are not there; 6 and 7 keep their null
            stored = {"6 -", "7 -"};
        const std::string shown = std::string(c.target) == "REAL" ? "DOUBLE(X)" : "X";
        EXPECT_EQ(m.column(1, "SELECT K || ' ' || COALESCE(CAST(" + shown + " AS VARCHAR(60)), '-') FROM " + t +
                                  " ORDER BY K"),
                  stored);
    }
}

// A FETCH of a double into a packed DECIMAL(5,2) host variable cuts its
// digits as every road that assigns a double to a decimal does.
TEST_F(NumericExpressions, DoublesFetchedIntoPackedDecimalsAreCut) {
    const std::pair<const char*, const char*> cases[] = {
        {"0.129E0", "0.12"}, {"-5.678E0", "-5.67"}, {"999.999E0", "999.99"}, {"0.29E0", "0.29"},
        {"-0.001E0", "0.00"}, {"1000.0E0", "SQL-413"}};
    for (const auto& [value, want] : cases) {
        SCOPED_TRACE(value);
        ASSERT_EQ(m.prepare(5, std::string("SELECT ") + value + " FROM RURORU.SYSDUMMY1").sqlcode, 0);
        ASSERT_EQ(m.open(5).sqlcode, 0);
        std::string area(3, '\0');
        sqlca ca = m.fetch(5, {var(area.data(), SQL_TYP_DECIMAL, 5 | 2 << 8)});
        m.close(5);
        if (std::string(want).rfind("SQL", 0) == 0) {
            EXPECT_EQ("SQL" + std::to_string(ca.sqlcode), want);
        } else {
            EXPECT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca);
            EXPECT_EQ(area, packed(want, 5, 2));
        }
    }
}

// DOUBLE and REAL columns take numbers only: a text of no number is -408,
// Infinity and a REAL beyond its largest value -406, on every road.
TEST_F(NumericExpressions, FloatingColumnsTakeOnlyTheirTypesValues) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.FL (F DOUBLE, R REAL)", "CREATE TABLE KIV.FS (D DOUBLE)",
                                   "INSERT INTO KIV.FS VALUES (1E39)", "INSERT INTO KIV.FL VALUES (1, 1)"})
                  .sqlcode,
              0);
    EXPECT_EQ(m.immediate("INSERT INTO KIV.FL (F) VALUES ('abc')").sqlcode, -408);
    EXPECT_EQ(m.immediate("UPDATE KIV.FL SET F = 'abc'").sqlcode, -408);
    EXPECT_EQ(m.immediate("INSERT INTO KIV.FL (R) VALUES (1E39)").sqlcode, -406);
    EXPECT_EQ(m.immediate("INSERT INTO KIV.FL (R) SELECT D FROM KIV.FS").sqlcode, -406);
    EXPECT_EQ(m.immediate("UPDATE KIV.FL SET R = (SELECT D FROM KIV.FS)").sqlcode, -406);
    const double infinity = std::numeric_limits<double>::infinity(), large = 1e39;
    for (const double* d : {&infinity, &large}) {
        double in = *d;
        ASSERT_EQ(m.prepare(2, "INSERT INTO KIV.FL VALUES (?, ?)").sqlcode, 0);
        double one = 1;
        sqlca ca = d == &infinity ? m.execute(2, {var(&in, SQL_TYP_FLOAT, 8), var(&one, SQL_TYP_FLOAT, 8)})
                                  : m.execute(2, {var(&one, SQL_TYP_FLOAT, 8), var(&in, SQL_TYP_FLOAT, 8)});
        EXPECT_EQ(ca.sqlcode, -406);
        EXPECT_EQ(sqlstate(ca), "22003");
    }
    // A REAL host variable holds no value beyond its largest one.
    ASSERT_EQ(m.prepare(3, "SELECT D FROM KIV.FS").sqlcode, 0);
    ASSERT_EQ(m.open(3).sqlcode, 0);
    float f = 0;
    EXPECT_EQ(m.fetch(3, {var(&f, SQL_TYP_FLOAT, 4)}).sqlcode, -304);
    m.close(3);
    EXPECT_EQ(m.column(1, "SELECT F || ' ' || R FROM KIV.FL"), std::vector<std::string>{"1.0E0 1.0E0"});
}

// SUM and AVG of REAL or DOUBLE values are DOUBLE: a REAL's sum or average
// is no REAL (two REALs of 3E38 sum to 6E38, beyond a REAL).  A sum beyond a
// double's range overflows (-802), as + does, never an infinity.
TEST_F(NumericExpressions, ColumnFunctionsOfFloatingValuesAreDoubles) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.FA (K INTEGER, F DOUBLE, R REAL)",
                                   "INSERT INTO KIV.FA VALUES (1, 1.0E308, 3.0E38), (2, 1.0E308, 3.0E38), "
                                   "(3, -1.0E308, 0)"})
                  .sqlcode,
              0);
    const std::pair<const char*, const char*> cases[] = {
        // (3E38 is the REAL 3.0000000054977558E38.)
        {"SELECT SUM(R) FROM KIV.FA", "6.0000000109955115E38"},
        {"SELECT AVG(R) FROM KIV.FA", "2.0000000036651706E38"},
        {"SELECT SUM(R) FROM KIV.FA WHERE K = 1", "3.0000000054977558E38"},
        {"SELECT SUM(F) FROM KIV.FA WHERE K < 3", "SQL-802"},
        {"SELECT AVG(F) FROM KIV.FA WHERE K < 3", "SQL-802"},
        {"SELECT SUM(F) FROM KIV.FA WHERE K <> 2", "0.0E0"},
        {"SELECT SUM(R) + SUM(R) FROM KIV.FA", "1.2000000021991023E39"},
        {"SELECT X FROM (SELECT SUM(R) AS X FROM KIV.FA) S", "6.0000000109955115E38"},
        {"SELECT MAX(R) FROM KIV.FA", "3.0E38"},
    };
    for (const auto& [query, want] : cases) {
        SCOPED_TRACE(query);
        EXPECT_EQ(valueOf(m, query), withState(want));
    }
    // The type a view records, and a FETCH into a DOUBLE host variable.
    ASSERT_EQ(m.immediate("CREATE VIEW KIV.FV AS SELECT SUM(R) AS S, AVG(R) AS A, MAX(R) AS M FROM KIV.FA").sqlcode, 0);
    EXPECT_EQ(m.column(1, "SELECT TYPENAME FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'KIV' AND TABNAME = 'FV' "
                          "ORDER BY COLNO"),
              (std::vector<std::string>{"DOUBLE", "DOUBLE", "REAL"}));
    ASSERT_EQ(m.prepare(3, "SELECT SUM(R) FROM KIV.FA").sqlcode, 0);
    ASSERT_EQ(m.open(3).sqlcode, 0);
    double sum = 0;
    EXPECT_EQ(m.fetch(3, {var(&sum, SQL_TYP_FLOAT, 8)}).sqlcode, 0);
    m.close(3);
    EXPECT_EQ(sum, 2.0 * static_cast<double>(3.0e38f));
}

}  // namespace
