// CharOfValueTest.cpp - CHAR(x) of a number, a date/time value or a
// character string is a CHAR(n) whose length n its argument's type gives
// (SMALLINT 6, INTEGER 11, BIGINT 20, DECIMAL(p,s) p + 2, DOUBLE and REAL 24,
// DECFLOAT(16) 23, DECFLOAT(34) 42, DATE 10, TIME 8, TIMESTAMP 26, a CHAR(n)
// or VARCHAR(n) string n): the character form padded with blanks to n, on every road
// (the select list, LENGTH, ||, a comparison, UNION, an INSERT or UPDATE of
// a VARCHAR column, a FETCH into CHAR host variables, a view's recorded
// type, an export's column record, the call-level interface's describe);
// VARCHAR(x) stays the form alone.
#include <gtest/gtest.h>

#include <cstring>

#include "IxfReader.h"
#include "CliCalls.h"
#include "UtilityCalls.h"

using esql::var;

namespace {

using CharOfValue = utiltest::ConnectedTwoDatabaseTest<int>;

struct CharCase {
    const char* type;   // the column's type
    const char* value;  // an SQL literal (NULL for a null)
    const char* form;   // the character form, before padding
    int length;         // the length of CHAR(x) of the type
};

const CharCase kCases[] = {
    {"SMALLINT", "-32768", "-32768", 6},
    {"SMALLINT", "32767", "32767", 6},
    {"SMALLINT", "0", "0", 6},
    {"INTEGER", "-2147483648", "-2147483648", 11},
    {"INTEGER", "2147483647", "2147483647", 11},
    {"INTEGER", "5", "5", 11},
    {"BIGINT", "-9223372036854775808", "-9223372036854775808", 20},
    {"BIGINT", "9223372036854775807", "9223372036854775807", 20},
    {"BIGINT", "-1", "-1", 20},
    {"DECIMAL(5,2)", "-123.45", "-123.45", 7},
    {"DECIMAL(5,2)", "1.5", "1.50", 7},
    {"DECIMAL(5,0)", "12", "12", 7},
    {"DECIMAL(2,2)", "-0.05", "-0.05", 5},  // the form keeps the 0 before the point
    {"DECIMAL(31,2)", "-12345678901234567890123456789.12", "-12345678901234567890123456789.12", 33},
    {"DECIMAL(31,31)", "0.1234567890123456789012345678901", "0.1234567890123456789012345678901", 34},
    {"DOUBLE", "2.5E0", "2.5E0", 24},
    {"DOUBLE", "-1.7976931348623157E308", "-1.7976931348623157E308", 24},
    {"DOUBLE", "-2.2250738585072014E-308", "-2.2250738585072014E-308", 24},
    {"DOUBLE", "0E0", "0.0E0", 24},
    {"REAL", "0.1E0", "1.0E-1", 24},
    {"REAL", "-3.4028234E38", "-3.4028235E38", 24},
    {"DATE", "'2024-02-29'", "2024-02-29", 10},
    {"DATE", "'0001-01-01'", "0001-01-01", 10},
    {"TIME", "'08:30:00'", "08.30.00", 8},
    {"TIME", "'24.00.00'", "24.00.00", 8},
    {"TIMESTAMP", "'2024-01-02 08:30:00'", "2024-01-02-08.30.00.000000", 26},
    {"TIMESTAMP", "'9999-12-31-23.59.59.999999'", "9999-12-31-23.59.59.999999", 26},
    {"DECFLOAT(16)", "'-9.999999999999999E-383'", "-9.999999999999999E-383", 23},
    {"DECFLOAT(16)", "1.5", "1.5", 23},
    {"DECFLOAT(34)", "'-9.999999999999999999999999999999999E+6144'", "-9.999999999999999999999999999999999E+6144", 42},
    {"DECFLOAT", "'-1E-6176'", "-1E-6176", 42},
    // A character string: its length attribute, the declared length (in
    // bytes: the two of an é count).
    {"VARCHAR(10)", "'ab'", "ab", 10},
    {"VARCHAR(10)", "''", "", 10},
    {"VARCHAR(6)", "'\xC3\xA9'", "\xC3\xA9", 6},
    {"VARCHAR(200)", "'z'", "z", 200},
    {"CHAR(5)", "'ab'", "ab   ", 5},
    {"CHAR(1)", "'x'", "x", 1},
    {"CLOB(100)", "'ab'", "ab", 100},
    {"INTEGER", "NULL", nullptr, 11},
    {"DECIMAL(7,3)", "NULL", nullptr, 9},
    {"TIMESTAMP", "NULL", nullptr, 26},
    {"DECFLOAT(16)", "NULL", nullptr, 23},
    {"VARCHAR(12)", "NULL", nullptr, 12},
};

std::string padded(const CharCase& c) {
    std::string s = c.form;
    s.resize(static_cast<size_t>(c.length), ' ');
    return s;
}

// The rows of a query (its first column), or "SQL<code>" when it fails.
std::vector<std::string> outcome(esql::Module& m, const std::string& query) {
    sqlca ca;
    std::vector<std::string> rows = m.column(7, query, &ca);
    if (ca.sqlcode < 0) return {"SQL" + std::to_string(ca.sqlcode)};
    return rows;
}

TEST_F(CharOfValue, IsPaddedToItsTypesLengthOnEveryRoad) {
    for (const CharCase& c : kCases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        const bool null = c.form == nullptr;
        const std::string n = std::to_string(c.length), want = null ? "-" : padded(c),
                          form = null ? "-" : c.form;
        ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.F (X " + std::string(c.type) + ")",
                                       "CREATE TABLE KIV.C (K INTEGER, V VARCHAR(300))",
                                       "INSERT INTO KIV.F VALUES (" + std::string(c.value) + ")",
                                       "INSERT INTO KIV.C SELECT 1, CHAR(X) FROM KIV.F",
                                       "INSERT INTO KIV.C VALUES (2, NULL)",
                                       "UPDATE KIV.C SET V = (SELECT CHAR(X) FROM KIV.F) WHERE K = 2",
                                       "CREATE VIEW KIV.W AS SELECT CHAR(X) AS C FROM KIV.F"})
                      .sqlcode,
                  0);
        const std::pair<std::string, std::vector<std::string>> roads[] = {
            {"SELECT CHAR(X) FROM KIV.F", {want}},
            {"SELECT VARCHAR(X) FROM KIV.F", {form}},
            {"SELECT LENGTH(CHAR(X)) FROM KIV.F", {null ? "-" : n}},
            {"SELECT LENGTH(VARCHAR(X)) FROM KIV.F", {null ? "-" : std::to_string(std::strlen(c.form))}},
            {"SELECT '[' || CHAR(X) || ']' FROM KIV.F", {null ? "-" : "[" + want + "]"}},
            {"SELECT CONCAT(CHAR(X), '|') FROM KIV.F", {null ? "-" : want + "|"}},
            {"SELECT V FROM KIV.C ORDER BY K", {want, want}},
            {"SELECT LENGTH(V) FROM KIV.C ORDER BY K", {null ? "-" : n, null ? "-" : n}},
            // Blank-padded comparisons: the form equals the padded form.
            {"SELECT COUNT(*) FROM KIV.F WHERE CHAR(X) = VARCHAR(X)", {null ? "0" : "1"}},
            {"SELECT COUNT(*) FROM KIV.F WHERE CHAR(X) = '" + form + "'", {null ? "0" : "1"}},
            {"SELECT COUNT(*) FROM KIV.F WHERE CHAR(X) || '|' = '" + want + "|'", {null ? "0" : "1"}},
            {"SELECT CHAR(X) FROM KIV.F UNION SELECT CHAR(X) FROM KIV.F", {want}},
            {"SELECT C FROM KIV.W", {want}},
            {"SELECT TYPENAME || ' ' || VARCHAR(LENGTH) FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'KIV' AND TABNAME = 'W'",
             {"CHARACTER " + n}},
        };
        for (const auto& [query, rows] : roads) {
            SCOPED_TRACE(query);
            EXPECT_EQ(outcome(m, query), rows);
        }
        // A FETCH into CHAR host variables of the length and longer, into a
        // NUL-terminated one and a VARCHAR one.
        ASSERT_EQ(m.prepare(5, "SELECT CHAR(X), CHAR(X), CHAR(X), CHAR(X) FROM KIV.F").sqlcode, 0);
        ASSERT_EQ(m.open(5).sqlcode, 0);
        char exact[260], longer[264], terminated[265];
        esql::VarChar varying;
        int16_t ind[4] = {};
        const sqlca fetched = m.fetch(5, {var(exact, SQL_TYP_CHAR, static_cast<uint16_t>(c.length), &ind[0]),
                                          var(longer, SQL_TYP_CHAR, static_cast<uint16_t>(c.length + 4), &ind[1]),
                                          var(terminated, SQL_TYP_CSTR, static_cast<uint16_t>(c.length + 1), &ind[2]),
                                          var(&varying, SQL_TYP_VARCHAR, 256, &ind[3])});
        m.close(5);
        EXPECT_EQ(fetched.sqlcode, 0);
        if (null) {
            EXPECT_EQ(ind[0], -1);
            EXPECT_EQ(ind[2], -1);
            EXPECT_EQ(ind[3], -1);
        } else {
            EXPECT_EQ(std::string(exact, static_cast<size_t>(c.length)), want);
            EXPECT_EQ(std::string(longer, static_cast<size_t>(c.length + 4)), want + "    ");
            EXPECT_EQ(std::string(terminated), want);
            EXPECT_EQ(varying.str(), want);
            EXPECT_EQ(ind[0], 0);
        }
        // An export writes a CHAR(n) column record and the padded cells.
        utiltest::ExportCall ex;
        ex.file = files + "c.ixf";
        ex.select = "SELECT CHAR(X) FROM KIV.F";
        ex.msgFile = files + "c.msg";
        ASSERT_EQ(ex.run().sqlcode, 0) << zurtest::readFile(ex.msgFile);
        zurixf::IxfReader r;
        ASSERT_TRUE(r.open(ex.file).ok());
        ASSERT_EQ(r.columns().size(), 1u);
        EXPECT_EQ(r.columns()[0].sqlType & ~1, zurixf::kTypeChar);
        EXPECT_EQ(r.columns()[0].length, static_cast<uint32_t>(c.length));
        std::vector<zurixf::IxfValue> cells;
        ASSERT_TRUE(r.readRow(cells).ok());
        ASSERT_EQ(cells.size(), 1u);
        if (null) EXPECT_TRUE(cells[0].isNull());
        else EXPECT_EQ(cells[0].bytes(), want);
        ASSERT_EQ(utiltest::runAll(m, {"DROP VIEW KIV.W", "DROP TABLE KIV.F", "DROP TABLE KIV.C"}).sqlcode, 0);
    }
}

// CHAR of expressions and literals has the length of the expression's type:
// an integer literal within 32 bits is an INTEGER, beyond it a BIGINT; a
// decimal literal a DECIMAL of its digits and scale; SMALLINT with SMALLINT
// INTEGER; a column function keeps its type; VARCHAR is the form alone.
TEST_F(CharOfValue, OfExpressionsHasTheLengthOfTheExpressionsType) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.N (S SMALLINT, I INTEGER, D DECIMAL(5,2), F DOUBLE, T TIMESTAMP)",
                                   "INSERT INTO KIV.N VALUES (7, 42, 1.25, 2.5E0, '2024-01-02 08:30:00')"})
                  .sqlcode,
              0);
    const std::pair<const char*, const char*> cases[] = {
        {"'x' || CHAR(5)", "x5          "},
        {"'x' || VARCHAR(5) || '|'", "x5|"},
        {"CHAR(9000000000) || '|'", "9000000000          |"},
        {"CHAR(-7) || '|'", "-7         |"},
        {"CHAR(1.50) || '|'", "1.50 |"},
        {"CHAR(S) || '|'", "7     |"},
        {"CHAR(S + S) || '|'", "14         |"},
        {"CHAR(I * 2) || '|'", "84         |"},
        {"CHAR(D * 2) || '|'", "2.50             |"},  // DECIMAL(15,2)
        {"CHAR(F / 2) || '|'", "1.25E0                  |"},
        {"CHAR(MAX(S)) || '|'", "7     |"},
        {"CHAR(COUNT(*)) || '|'", "1          |"},
        {"CHAR(LENGTH('abc')) || '|'", "3          |"},
        {"CHAR(DATE(T)) || '|'", "2024-01-02|"},
        {"CHAR(TIME(T)) || '|'", "08.30.00|"},
        {"CHAR(T + 1 DAY) || '|'", "2024-01-03-08.30.00.000000|"},
        {"LENGTH(CHAR(2.5E0))", "24"},
        {"LENGTH(CHAR(CURRENT DATE))", "10"},
        {"RTRIM(CHAR(I)) || '|'", "42|"},
    };
    for (const auto& [expression, want] : cases) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(outcome(m, std::string("SELECT ") + expression + " FROM KIV.N"), std::vector<std::string>{want});
    }
    // The columns of a derived table and of a common table expression have
    // the types of their select items.
    const std::pair<const char*, const char*> queries[] = {
        {"SELECT CHAR(X) || CHAR(Y) || CHAR(Z) || '|' FROM (SELECT S AS X, D AS Y, I + 1 AS Z FROM KIV.N) AS V",
         "7     1.25   43         |"},
        {"SELECT CHAR(V.S) || CHAR((V.D)) || '|' FROM (SELECT S, D FROM KIV.N) AS V", "7     1.25   |"},
        {"WITH C (X, Y) AS (SELECT S, F FROM KIV.N) SELECT CHAR(X) || CHAR(Y) || '|' FROM C",
         "7     2.5E0                   |"},
        {"WITH C AS (SELECT BIGINT(S) AS B FROM KIV.N) SELECT CHAR(B) || '|' FROM C", "7                   |"},
    };
    for (const auto& [query, want] : queries) {
        SCOPED_TRACE(query);
        EXPECT_EQ(outcome(m, query), std::vector<std::string>{want});
    }
}

// CHAR of a character expression has the length attribute that the
// dialect derives for it: a literal its length, || the sum, CAST its
// target's, SUBSTR a constant length (else L - start + 1 of a constant
// start, else L), LEFT, RIGHT, UPPER, LOWER, STRIP, TRIM the argument's,
// REPLACE the longest result, REPEAT and SPACE of a constant count, HEX
// twice, CASE and COALESCE the longest result, a derived table's, common
// table expression's or view's column its item's, a UNION's column the
// longest; CHAR(s, n) n.
TEST_F(CharOfValue, OfCharacterExpressionsHasTheLengthTheDialectDerives) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.S (C CHAR(5), V VARCHAR(10), N INTEGER)",
                                   "INSERT INTO KIV.S VALUES ('ab', 'xyz', 3)",
                                   "CREATE VIEW KIV.SV AS SELECT V || C AS X, 'abc' AS Y FROM KIV.S"})
                  .sqlcode,
              0);
    auto blanks = [](size_t n) { return std::string(n, ' '); };
    const std::pair<std::string, std::string> cases[] = {
        {"CHAR('abc')", "abc"},
        {"CHAR('')", " "},
        {"CHAR('it''s')", "it's"},
        {"CHAR(V || C)", "xyzab" + blanks(10)},
        {"CHAR(V || N)", "xyz3" + blanks(17)},
        {"CHAR(CAST(V AS CHAR(4)))", "xyz "},
        {"CHAR(CAST(N AS VARCHAR(6)))", "3" + blanks(5)},
        {"CHAR(SUBSTR(V, 2))", "yz" + blanks(7)},
        {"CHAR(SUBSTR(V, 1, 2))", "xy"},
        {"CHAR(SUBSTR(V, N))", "z" + blanks(9)},
        {"CHAR(LEFT(V, 2))", "xy" + blanks(8)},
        {"CHAR(RIGHT(V, 2))", "yz" + blanks(8)},
        {"CHAR(UPPER(V))", "XYZ" + blanks(7)},
        {"CHAR(LOWER(C))", "ab   "},
        {"CHAR(STRIP(C))", "ab   "},
        {"CHAR(TRIM(V)) || CHAR(LTRIM(C)) || CHAR(RTRIM(C))", "xyz" + blanks(7) + "ab   ab   "},
        {"CHAR(REPLACE(V, 'y', 'abc'))", "xabcz" + blanks(25)},
        {"CHAR(REPLACE(V, 'yz', 'q'))", "xq" + blanks(8)},
        {"CHAR(REPEAT(V, 2))", "xyzxyz" + blanks(14)},
        {"CHAR(SPACE(3))", blanks(3)},
        {"CHAR(HEX(V))", "78797A" + blanks(14)},
        {"CHAR(CONCAT(V, C))", "xyzab" + blanks(10)},
        {"CHAR(VARCHAR(N))", "3" + blanks(10)},
        {"CHAR(VARCHAR(V))", "xyz" + blanks(7)},
        {"CHAR(CASE WHEN N < 0 THEN 'abcdefghijkl' ELSE V END)", "xyz" + blanks(9)},
        {"CHAR(CASE WHEN N > 0 THEN C END)", "ab   "},
        {"CHAR(COALESCE(V, 'a'))", "xyz" + blanks(7)},
        {"CHAR(VALUE(C, V))", "ab" + blanks(8)},
        {"CHAR(NULLIF(V, 'q'))", "xyz" + blanks(7)},
        {"CHAR(MAX(V))", "xyz" + blanks(7)},
        {"CHAR(CHAR(V))", "xyz" + blanks(7)},
        {"CHAR(DIGITS(N))", "0000000003"},
        {"CHAR(V, 2)", "xy"},
        {"CHAR(V, 6)", "xyz   "},
        {"CHAR((SELECT V FROM KIV.S))", "xyz" + blanks(7)},
    };
    for (const auto& [expression, want] : cases) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(outcome(m, "SELECT " + expression + " || '|' FROM KIV.S"), std::vector<std::string>{want + "|"});
    }
    const std::pair<std::string, std::vector<std::string>> queries[] = {
        {"SELECT LENGTH(CHAR(V)), LENGTH(CHAR('')) FROM KIV.S", {"10"}},
        {"SELECT CHAR(X) || '|' FROM (SELECT V || 'q' AS X FROM KIV.S) AS D", {"xyzq" + blanks(7) + "|"}},
        {"WITH T (X) AS (SELECT C FROM KIV.S) SELECT CHAR(X) || '|' FROM T", {"ab   |"}},
        {"SELECT CHAR(X) || '|' FROM (SELECT 'abcdefghijklmnopqrst' AS X FROM KIV.S UNION ALL SELECT V FROM KIV.S) AS D "
         "ORDER BY 1",
         {"abcdefghijklmnopqrst|", "xyz" + blanks(17) + "|"}},
        {"WITH T (X) AS (SELECT C FROM KIV.S UNION SELECT 'abcdefg' FROM KIV.S) SELECT CHAR(X) || '|' FROM T ORDER BY 1",
         {"ab     |", "abcdefg|"}},
        {"SELECT CHAR(X) || CHAR(Y) || '|' FROM KIV.SV", {"xyzab" + blanks(10) + "abc|"}},
        {"SELECT TYPENAME || ' ' || VARCHAR(LENGTH) FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'KIV' AND TABNAME = 'SV' "
         "ORDER BY COLNO",
         {"VARCHAR 15", "VARCHAR 3"}},
    };
    for (const auto& [query, rows] : queries) {
        SCOPED_TRACE(query);
        EXPECT_EQ(outcome(m, query), rows);
    }
}

// CHAR of a character string whose length attribute is not known, or is
// longer than the longest CHAR (254), or of a graphic string, is refused
// (-171) rather than given another length: a CLOB or VARCHAR longer than
// 254, a LONG VARCHAR, REPEAT or SPACE of a count that is no constant, a
// function whose length the engine does not derive (the scalar MAX of
// strings).
TEST_F(CharOfValue, OfAStringOfNoKnownLengthIsRefused) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.S (V VARCHAR(10), W VARCHAR(255), L CLOB(300), LV LONG VARCHAR, "
                                   "G VARGRAPHIC(5), N INTEGER, K VARCHAR(254))",
                                   "INSERT INTO KIV.S VALUES ('xyz', 'w', 'l', 'lv', X'0067', 3, 'k')"})
                  .sqlcode,
              0);
    for (const char* expression : {"CHAR(W)", "CHAR(L)", "CHAR(LV)", "CHAR(G)", "CHAR(REPEAT(V, N))", "CHAR(SPACE(N))",
                                   "CHAR(REPEAT(V, 26))", "CHAR(V || W)", "CHAR(MAX(V, 'a'))",
                                   "CHAR(CASE WHEN N > 0 THEN V ELSE W END)"}) {
        SCOPED_TRACE(expression);
        sqlca ca;
        const std::string query = expression[0] == 'S' ? expression : std::string("SELECT ") + expression + " FROM KIV.S";
        const std::vector<std::string> rows = m.column(7, query, &ca);
        EXPECT_EQ(ca.sqlcode, -171);
        EXPECT_EQ(std::string(ca.sqlstate, 5), "42815");
        EXPECT_EQ(utiltest::tokens(ca), "1\xFF" "CHAR");
        EXPECT_TRUE(rows.empty());
    }
    // Within the bound it is a CHAR of that length.
    EXPECT_EQ(outcome(m, "SELECT LENGTH(CHAR(REPEAT(V, 25))) FROM KIV.S"), std::vector<std::string>{"250"});
    EXPECT_EQ(outcome(m, "SELECT LENGTH(CHAR(K)) FROM KIV.S"), std::vector<std::string>{"254"});
}

// CHAR and VARCHAR of a number or a date/time take no length: a second
// argument is refused (-171 naming argument 2) when the statement is
// prepared, on an empty table too, never a cut of the value's form.  CHAR of
// a DECIMAL takes a one-character literal, its decimal character, that is no
// digit, sign or blank.
TEST_F(CharOfValue, OfANumberOrDateTakesNoLength) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.N (K INTEGER, D DECIMAL(5,2), F DOUBLE, DT DATE, TS TIMESTAMP, "
                                   "X DECFLOAT(16), V VARCHAR(10))",
                                   "CREATE TABLE KIV.NONE (Z INTEGER)",
                                   "INSERT INTO KIV.N VALUES (1, -1.5, 1.5E0, '2024-01-02', "
                                   "'2024-01-02-03.04.05', 2, 'abcdef')"})
                  .sqlcode,
              0);
    const struct {
        const char* expression;
        const char* function;  // the function refused ("" when it is not)
        const char* value;
    } cases[] = {
        {"CHAR(K * 1000, 3)", "CHAR", nullptr},
        {"CHAR(K, 11)", "CHAR", nullptr},
        {"CHAR(F, 3)", "CHAR", nullptr},
        {"CHAR(X, 3)", "CHAR", nullptr},
        {"CHAR(DT, 5)", "CHAR", nullptr},
        {"CHAR(TS, 'ISO')", "CHAR", nullptr},
        {"CHAR(D, 3)", "CHAR", nullptr},
        {"CHAR(D, '1')", "CHAR", nullptr},
        {"CHAR(D, ' ')", "CHAR", nullptr},
        {"CHAR(D, ',,')", "CHAR", nullptr},
        {"VARCHAR(K * 1000, 3)", "VARCHAR", nullptr},
        {"VARCHAR(D, ',')", "VARCHAR", nullptr},
        {"CHAR(D, ',') || '|'", "", "-1,50  |"},
        {"CHAR(K * 1000) || '|'", "", "1000       |"},
        {"CHAR(V, 3) || '|'", "", "abc|"},
    };
    for (const auto& c : cases) {
        for (const char* table : {"KIV.N", "KIV.NONE"}) {
            if (c.value && std::string(table) == "KIV.NONE") continue;
            const std::string query = std::string("SELECT ") + c.expression + " FROM " +
                                      (std::string(table) == "KIV.NONE" ? "KIV.N, KIV.NONE" : table);
            SCOPED_TRACE(query);
            if (c.value) {
                EXPECT_EQ(outcome(m, query), std::vector<std::string>{c.value});
                continue;
            }
            sqlca ca;
            const std::vector<std::string> rows = m.column(7, query, &ca);
            EXPECT_EQ(ca.sqlcode, -171);
            EXPECT_EQ(utiltest::tokens(ca), std::string("2\xFF") + c.function);
            EXPECT_TRUE(rows.empty());
        }
    }
}

// A number whose type the statement does not give (a host variable) is
// taken as a literal of its value: an integer within 32 bits CHAR(11),
// beyond it CHAR(20), a double its form in a CHAR(24); a string is its own
// length.
TEST_F(CharOfValue, OfAnUntypedNumberHasTheLengthOfALiteralOfItsValue) {
    int32_t small = -5;
    int64_t big = 3000000000LL;
    double real = 2.5;
    ASSERT_EQ(m.prepare(5, "SELECT CHAR(?) || '|', CHAR(?) || '|', CHAR(?) || '|' FROM RURORU.SYSDUMMY1").sqlcode, 0);
    ASSERT_EQ(m.open(5, {var(&small, SQL_TYP_INTEGER, 4), var(&big, SQL_TYP_BIGINT, 8), var(&real, SQL_TYP_FLOAT, 8)})
                  .sqlcode,
              0);
    char a[20] = {}, b[30] = {}, c[30] = {};
    EXPECT_EQ(m.fetch(5, {var(a, SQL_TYP_CSTR, sizeof a), var(b, SQL_TYP_CSTR, sizeof b), var(c, SQL_TYP_CSTR, sizeof c)})
                  .sqlcode,
              0);
    m.close(5);
    EXPECT_EQ(std::string(a), "-5         |");
    EXPECT_EQ(std::string(b), "3000000000          |");
    EXPECT_EQ(std::string(c), "2.5E0                   |");
    // A character host variable's value is its own length.
    char text[] = "ab";
    ASSERT_EQ(m.prepare(6, "SELECT CHAR(?) || '|' FROM RURORU.SYSDUMMY1").sqlcode, 0);
    ASSERT_EQ(m.open(6, {var(text, SQL_TYP_CSTR, sizeof text)}).sqlcode, 0);
    EXPECT_EQ(m.fetch(6, {var(a, SQL_TYP_CSTR, sizeof a)}).sqlcode, 0);
    m.close(6);
    EXPECT_EQ(std::string(a), "ab|");
}

// SQLDescribeCol answers CHAR(x) as SQL_CHAR of the type's length, and a
// fetch as SQL_C_CHAR gives the padded form.
TEST(CharOfValueCli, DescribesTheLengthAndFetchesThePaddedForm) {
    zurtest::TempInstance inst;
    inst.createDatabase("TGT");
    CliSession cli("TGT");
    SQLHSTMT st = cli.stmt();
    for (const CharCase& c : kCases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        ASSERT_EQ(cli.exec("CREATE TABLE KIV.F (X " + std::string(c.type) + ")"), SQL_SUCCESS);
        ASSERT_EQ(cli.exec("INSERT INTO KIV.F VALUES (" + std::string(c.value) + ")"), SQL_SUCCESS);
        std::string text = "SELECT CHAR(X) FROM KIV.F";
        ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_SUCCESS);
        SQLSMALLINT type = 0, scale = -1, nullable = 0;
        SQLULEN size = 0;
        SQLCHAR name[64];
        ASSERT_EQ(SQLDescribeCol(st, 1, name, sizeof name, nullptr, &type, &size, &scale, &nullable), SQL_SUCCESS);
        EXPECT_EQ(type, SQL_CHAR);
        EXPECT_EQ(size, static_cast<SQLULEN>(c.length));
        ASSERT_EQ(SQLExecute(st), SQL_SUCCESS);
        char value[300] = {};
        SQLLEN ind = 0;
        ASSERT_EQ(SQLBindCol(st, 1, SQL_C_CHAR, value, sizeof value, &ind), SQL_SUCCESS);
        EXPECT_EQ(SQLFetch(st), SQL_SUCCESS);
        if (c.form) {
            EXPECT_EQ(std::string(value), padded(c));
            EXPECT_EQ(ind, c.length);
        } else {
            EXPECT_EQ(ind, SQL_NULL_DATA);
        }
        SQLCloseCursor(st);
        SQLFreeStmt(st, SQL_UNBIND);
        ASSERT_EQ(cli.exec("DROP TABLE KIV.F"), SQL_SUCCESS);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

}  // namespace
