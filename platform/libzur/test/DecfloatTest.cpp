// DecfloatTest.cpp - DECFLOAT(16) and DECFLOAT(34) values kept exactly on
// every road that writes one (INSERT of a numeric or character literal,
// UPDATE, INSERT ... SELECT, character, packed-decimal, integer and double
// host variables, import and load), read back by SELECT, FETCH into
// character, packed-decimal and double host variables, and export; compared
// numerically with and without an index; arithmetic and functions of
// numbers refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "IxfReader.h"
#include "IxfWriter.h"
#include "CliCalls.h"
#include "UtilityCalls.h"

using esql::var;
using esql::VarChar;
using utiltest::ExportCall;
using utiltest::ImportCall;
using utiltest::LoadCall;
using utiltest::packed;
using zurixf::IxfColumn;
using zurixf::IxfValue;

namespace {

using Decfloats = utiltest::ConnectedTwoDatabaseTest<int>;

std::string sqlstate(const sqlca& ca) { return std::string(ca.sqlstate, 5); }

// A value written into a DECFLOAT of `digits`; the stored form, or the
// SQLCODE with which every road refuses it (import and load reject the
// row).
struct WriteCase {
    const char* value;
    int digits;
    const char* stored;
    int refusal;
};

const WriteCase kWrites[] = {
    // More digits than a double keeps, exactly.
    {"1234567890.123456789", 34, "1234567890.123456789", 0},
    {"0.30000000000000004", 34, "0.30000000000000004", 0},
    {"-98765432109876543210.98765432109", 34, "-98765432109876543210.98765432109", 0},
    // The exponent a value has is kept: 2.50 stays 2.50.
    {"2.50", 34, "2.50", 0},
    {"0.000001", 34, "0.000001", 0},
    {"0.0000001", 34, "1E-7", 0},
    // Rounded half-even to the column's digits.
    {"1234567890.123456789", 16, "1234567890.123457", 0},
    {"12345678901234567890123456789012345", 34, "1.234567890123456789012345678901234E+34", 0},
    {"12345678901234567890123456789012355", 34, "1.234567890123456789012345678901236E+34", 0},
    {"1234567890123456789012345678901234.5", 34, "1234567890123456789012345678901234", 0},
    {"1234567890123456789012345678901235.5", 34, "1234567890123456789012345678901236", 0},
    {"1.0000000000000005", 16, "1.000000000000000", 0},
    {"1.0000000000000015", 16, "1.000000000000002", 0},
    {"9999999999999999.5", 16, "1.000000000000000E+16", 0},
    {"-9999999999999999.5", 16, "-1.000000000000000E+16", 0},
    // The exponent range: the largest and smallest exponents, and beyond.
    {"9.999999999999999E+384", 16, "9.999999999999999E+384", 0},
    {"1E+384", 16, "1.000000000000000E+384", 0},
    {"1E+385", 16, "", -406},
    {"1E-398", 16, "1E-398", 0},
    {"1E-399", 16, "", -406},
    {"9.999999999999999999999999999999999E+6144", 34, "9.999999999999999999999999999999999E+6144", 0},
    {"1E+6145", 34, "", -406},
    {"-1E-6176", 34, "-1E-6176", 0},
    {"1E-6177", 34, "", -406},
    // No number: the special values are not kept.
    {"NaN", 34, "", -408},
    {"Infinity", 16, "", -408},
    {"12abc", 34, "", -408},
};

bool plainDecimal(const std::string& v) {
    return v.find_first_of("eEaN") == std::string::npos && v.find('.') != std::string::npos;
}

// Every road writes the value alike: the stored form, or one refusal.
TEST_F(Decfloats, EveryRoadStoresTheSameExactValueOrRefusesIt) {
    int n = 0;
    for (const WriteCase& c : kWrites) {
        const std::string value = c.value, table = "KIV.W" + std::to_string(++n);
        const std::string type = "DECFLOAT(" + std::to_string(c.digits) + ")";
        SCOPED_TRACE(value + " into " + type);
        ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE " + table + " (K INTEGER, X " + type + ")",
                                       "CREATE TABLE " + table + "S (X VARCHAR(60))",
                                       "INSERT INTO " + table + "S VALUES ('" + value + "')",
                                       "INSERT INTO " + table + " VALUES (0, 0)"})
                      .sqlcode,
                  0);
        const std::vector<std::string> kept =
            c.refusal ? std::vector<std::string>{} : std::vector<std::string>{c.stored};
        auto expectRoad = [&](const char* road, const sqlca& ca, int k) {
            SCOPED_TRACE(road);
            EXPECT_EQ(ca.sqlcode, c.refusal) << utiltest::tokens(ca);
            if (c.refusal) {
                EXPECT_EQ(sqlstate(ca), c.refusal == -406 ? "22003" : "42821");
            }
            EXPECT_EQ(m.column(1, "SELECT X FROM " + table + " WHERE K = " + std::to_string(k)),
                      k == 0 && c.refusal ? std::vector<std::string>{"0"} : kept);
        };
        expectRoad("character literal", m.immediate("INSERT INTO " + table + " VALUES (1, '" + value + "')"), 1);
        expectRoad("UPDATE", m.immediate("UPDATE " + table + " SET X = '" + value + "' WHERE K = 0"), 0);
        expectRoad("INSERT ... SELECT of a character column",
                   m.immediate("INSERT INTO " + table + " SELECT 2, X FROM " + table + "S"), 2);
        VarChar text(value);
        ASSERT_EQ(m.prepare(2, "INSERT INTO " + table + " VALUES (3, ?)").sqlcode, 0);
        expectRoad("VARCHAR host variable", m.execute(2, {var(&text, SQL_TYP_VARCHAR, 60)}), 3);
        std::string chars = value + std::string(60 - value.size(), ' ');  // CHAR(60), blank-padded
        ASSERT_EQ(m.prepare(2, "INSERT INTO " + table + " VALUES (7, ?)").sqlcode, 0);
        expectRoad("CHAR host variable", m.execute(2, {var(chars.data(), SQL_TYP_CHAR, 60)}), 7);
        if (plainDecimal(value)) {
            expectRoad("numeric literal", m.immediate("INSERT INTO " + table + " VALUES (4, " + value + ")"), 4);
        }
        if (plainDecimal(value) && value.size() <= 33) {  // 31 digits at most
            const size_t dot = value.find('.');
            const int scale = static_cast<int>(value.size() - dot - 1);
            std::string area = packed(value, 31, scale);
            ASSERT_EQ(m.prepare(2, "INSERT INTO " + table + " VALUES (5, ?)").sqlcode, 0);
            expectRoad("packed DECIMAL(31,s) host variable",
                       m.execute(2, {var(area.data(), SQL_TYP_DECIMAL, static_cast<uint32_t>(31 | scale << 8))}), 5);
        }
        ASSERT_EQ(m.commit().sqlcode, 0);

        // Import and load of the value in an IXF DECFLOAT cell.
        const std::string file = files + "w.ixf";
        zurixf::IxfWriter w;
        ASSERT_TRUE(w.open(file, "W",
                           {IxfColumn{"K", zurixf::kTypeInteger, 0, 0, 0, false, false},
                            IxfColumn{"X", static_cast<uint16_t>(zurixf::kTypeDecfloat | 1), 16, 0, 0, true, false}})
                        .ok());
        ASSERT_TRUE(w.appendRow({IxfValue::makeInteger(6), IxfValue::makeBytes(value)}).ok());
        ASSERT_TRUE(w.close().ok());
        for (bool load : {false, true}) {
            SCOPED_TRACE(load ? "load" : "import");
            const std::string action = "INSERT INTO \"KIV\".\"W" + std::to_string(n) + "\"";
            uint64_t rejected = 0;
            sqlca ca;
            if (load) {
                LoadCall l = utiltest::loadCall(file, action, files);
                ca = l.run();
                rejected = l.out.oRowsRejected;
            } else {
                ImportCall i = utiltest::importCall(file, action, files);
                ca = i.run();
                rejected = i.out.oRowsRejected;
            }
            EXPECT_GE(ca.sqlcode, 0) << utiltest::tokens(ca);
            EXPECT_EQ(rejected, c.refusal ? 1u : 0u);
            EXPECT_EQ(m.column(1, "SELECT X FROM " + table + " WHERE K = 6"),
                      c.refusal ? std::vector<std::string>{} : std::vector<std::string>(load ? 2 : 1, c.stored));
        }
    }
}

// Integer and double host variables, and INSERT ... SELECT from numeric
// columns: an integer by its digits, a double by its shortest digits (as
// every road takes a double), rounded to the column's digits.
TEST_F(Decfloats, IntegersDoublesAndNumericColumnsBecomeTheirDigits) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.H (K INTEGER, X16 DECFLOAT(16), X34 DECFLOAT(34))",
                                   "CREATE TABLE KIV.N (B BIGINT, D DECIMAL(31,11), F DOUBLE, E DECFLOAT(34))",
                                   "INSERT INTO KIV.N VALUES (9223372036854775807, "
                                   "12345678901234567890.12345678901, 0.1, 1.000000000000000000000000000000001)"})
                  .sqlcode,
              0);
    struct Case {
        const char* name;
        std::vector<sqla_setdata_list> vars;
        const char* x16;
        const char* x34;
    };
    int64_t big = 9223372036854775807;
    int32_t small = -7;
    double tenth = 0.1, sum = 0.1 + 0.2, huge = 1e300;
    const Case cases[] = {
        {"BIGINT", {var(&big, SQL_TYP_BIGINT, 8), var(&big, SQL_TYP_BIGINT, 8)}, "9.223372036854776E+18",
         "9223372036854775807"},
        {"INTEGER", {var(&small, SQL_TYP_INTEGER, 4), var(&small, SQL_TYP_INTEGER, 4)}, "-7", "-7"},
        {"DOUBLE 0.1", {var(&tenth, SQL_TYP_FLOAT, 8), var(&tenth, SQL_TYP_FLOAT, 8)}, "0.1", "0.1"},
        {"DOUBLE 0.1 + 0.2", {var(&sum, SQL_TYP_FLOAT, 8), var(&sum, SQL_TYP_FLOAT, 8)}, "0.3000000000000000",
         "0.30000000000000004"},
        {"DOUBLE 1e300", {var(&huge, SQL_TYP_FLOAT, 8), var(&huge, SQL_TYP_FLOAT, 8)}, "1E+300", "1E+300"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(m.prepare(2, "INSERT INTO KIV.H VALUES (" + std::to_string(++k) + ", ?, ?)").sqlcode, 0);
        sqlca ca = m.execute(2, c.vars);
        ASSERT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca);
        EXPECT_EQ(m.column(1, "SELECT X16 || ' ' || X34 FROM KIV.H WHERE K = " + std::to_string(k)),
                  std::vector<std::string>{std::string(c.x16) + " " + c.x34});
    }
    struct Select {
        const char* column;
        const char* x16;
        const char* x34;
    };
    const Select selects[] = {
        {"B", "9.223372036854776E+18", "9223372036854775807"},
        {"D", "1.234567890123457E+19", "12345678901234567890.12345678901"},
        {"F", "0.1", "0.1"},
        {"E", "1.000000000000000", "1.000000000000000000000000000000001"},
    };
    for (const Select& s : selects) {
        SCOPED_TRACE(std::string("INSERT ... SELECT of ") + s.column);
        ++k;
        sqlca ca = m.immediate("INSERT INTO KIV.H SELECT " + std::to_string(k) + ", " + s.column + ", " + s.column +
                               " FROM KIV.N");
        ASSERT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca);
        EXPECT_EQ(m.column(1, "SELECT X16 || ' ' || X34 FROM KIV.H WHERE K = " + std::to_string(k)),
                  std::vector<std::string>{std::string(s.x16) + " " + s.x34});
    }
}

// FETCH into character, packed-decimal and double host variables: the
// stored text, its digits at the variable's scale (extra fraction digits
// cut), the nearest double; beyond the variable -413 and -304.
TEST_F(Decfloats, FetchIntoHostVariablesReadsTheExactValue) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.F (K INTEGER, X DECFLOAT(34))",
                                   "INSERT INTO KIV.F VALUES (1, 1234567890.123456789), (2, '1E+3'), "
                                   "(3, '-1.5E-7'), (4, '1E+500'), (5, '1E-500'), (6, '0.30000000000000004')",
                                   "CREATE TABLE KIV.FD (K INTEGER, D DECIMAL(31,12))"})
                  .sqlcode,
              0);
    struct Case {
        int k;
        const char* text;     // into VARCHAR
        const char* decimal;  // into DECIMAL(31,12), or "" refused with decimalCode
        int decimalCode;
        double dbl;           // into DOUBLE, unless doubleCode
        int doubleCode;
    };
    const Case cases[] = {
        {1, "1234567890.123456789", "1234567890.123456789000", 0, 1234567890.123456789, 0},
        {2, "1E+3", "1000.000000000000", 0, 1000, 0},
        {3, "-1.5E-7", "-0.000000150000", 0, -1.5e-7, 0},
        {4, "1E+500", "", -413, 0, -304},
        {5, "1E-500", "0.000000000000", 0, 0, -304},
        {6, "0.30000000000000004", "0.300000000000", 0, 0.30000000000000004, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string q = "SELECT X, X, X FROM KIV.F WHERE K = " + std::to_string(c.k);
        VarChar text;
        ASSERT_EQ(m.prepare(3, q).sqlcode, 0);
        ASSERT_EQ(m.open(3).sqlcode, 0);
        ASSERT_EQ(m.fetch(3, {var(&text, SQL_TYP_VARCHAR, 60)}).sqlcode, 0);
        EXPECT_EQ(text.str(), c.text);
        m.close(3);
        std::string area(16, '\0');
        ASSERT_EQ(m.open(3).sqlcode, 0);
        sqlca ca = m.fetch(3, {var(area.data(), SQL_TYP_DECIMAL, 31 | 12 << 8)});
        EXPECT_EQ(ca.sqlcode, c.decimalCode) << utiltest::tokens(ca);
        if (!c.decimalCode) {
            EXPECT_EQ(area, packed(c.decimal, 31, 12));
        }
        m.close(3);
        double d = -1;
        ASSERT_EQ(m.open(3).sqlcode, 0);
        ca = m.fetch(3, {var(&d, SQL_TYP_FLOAT, 8)});
        EXPECT_EQ(ca.sqlcode, c.doubleCode) << utiltest::tokens(ca);
        if (!c.doubleCode) {
            EXPECT_EQ(d, c.dbl);
        }
        m.close(3);
        // INSERT ... SELECT into a DECIMAL column takes the same digits
        // (-406 where the host variable's conversion is -413).
        ca = m.immediate("INSERT INTO KIV.FD SELECT K, X FROM KIV.F WHERE K = " + std::to_string(c.k));
        EXPECT_EQ(ca.sqlcode, c.decimalCode ? -406 : 0) << utiltest::tokens(ca);
        EXPECT_EQ(m.column(1, "SELECT D FROM KIV.FD WHERE K = " + std::to_string(c.k)),
                  c.decimalCode ? std::vector<std::string>{} : std::vector<std::string>{c.decimal});
    }
}

// Comparisons, ORDER BY, DISTINCT, GROUP BY, MAX and MIN, IN and joins
// compare DECFLOAT values numerically, exponents of any size included, and
// answer the same rows with an index on the column as without.
TEST_F(Decfloats, ComparisonsAreNumericWithAndWithoutAnIndex) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.C (K INTEGER, X DECFLOAT(34))",
                                   "INSERT INTO KIV.C VALUES (1, '1E+500'), (2, '-1E+500'), (3, 2.50), (4, 2.5), "
                                   "(5, 0.1), (6, 1234567890.123456789), (7, 1234567890.123456788), (8, '-0'), "
                                   "(9, 0), (10, '1E-6000'), (11, 10), (12, '1E+1'), (13, NULL)",
                                   "CREATE TABLE KIV.J (I INTEGER, D DECIMAL(12,3), F DOUBLE)",
                                   "INSERT INTO KIV.J VALUES (10, 2.500, 0.1), (0, 0.1, 1E300)"})
                  .sqlcode,
              0);
    struct Case {
        const char* query;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"SELECT K FROM KIV.C WHERE X IS NOT NULL ORDER BY X, K",
         {"2", "8", "9", "10", "5", "3", "4", "11", "12", "7", "6", "1"}},
        {"SELECT K FROM KIV.C WHERE X = 2.5 ORDER BY K", {"3", "4"}},
        {"SELECT K FROM KIV.C WHERE X = '2.500' ORDER BY K", {"3", "4"}},
        {"SELECT K FROM KIV.C WHERE X = 10 ORDER BY K", {"11", "12"}},
        {"SELECT K FROM KIV.C WHERE X = 1234567890.123456788", {"7"}},
        {"SELECT K FROM KIV.C WHERE X > 1234567890.123456788 ORDER BY K", {"1", "6"}},
        {"SELECT K FROM KIV.C WHERE X < 0 ORDER BY K", {"2"}},
        {"SELECT K FROM KIV.C WHERE X = 0 ORDER BY K", {"8", "9"}},
        {"SELECT K FROM KIV.C WHERE X BETWEEN 0.1 AND 10 ORDER BY K", {"3", "4", "5", "11", "12"}},
        {"SELECT K FROM KIV.C WHERE X IN (0.1, 10, '1E+500') ORDER BY K", {"1", "5", "11", "12"}},
        {"SELECT MAX(X) || ' ' || MIN(X) FROM KIV.C", {"1E+500 -1E+500"}},
        {"SELECT COUNT(DISTINCT X) FROM KIV.C", {"9"}},
        {"SELECT COUNT(*) FROM KIV.C GROUP BY X HAVING COUNT(*) > 1 ORDER BY 1", {"2", "2", "2"}},
        {"SELECT C.K FROM KIV.C C JOIN KIV.J J ON C.X = J.D ORDER BY C.K", {"3", "4", "5"}},
        {"SELECT C.K FROM KIV.C C JOIN KIV.J J ON C.X = J.I ORDER BY C.K", {"8", "9", "11", "12"}},
        {"SELECT C.K FROM KIV.C C JOIN KIV.J J ON J.F = C.X ORDER BY C.K", {"5"}},
        {"SELECT C.K FROM KIV.C C, KIV.C D WHERE C.X = D.X AND C.K < D.K ORDER BY C.K", {"3", "8", "11"}},
    };
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "with an index" : "without an index");
        if (indexed) {
            ASSERT_EQ(m.immediate("CREATE INDEX KIV.CX ON KIV.C (X)").sqlcode, 0);
            ASSERT_EQ(m.immediate("CREATE INDEX KIV.JD ON KIV.J (D)").sqlcode, 0);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.query);
            sqlca last;
            EXPECT_EQ(m.column(1, c.query, &last), c.rows);
            EXPECT_EQ(last.sqlcode, 100) << utiltest::tokens(last);
        }
        // A double host variable compares by its shortest digits, a
        // character one as a number.
        double tenth = 0.1;
        VarChar text("2.5000");
        ASSERT_EQ(m.prepare(4, "SELECT K FROM KIV.C WHERE X = ? OR ? = X ORDER BY K").sqlcode, 0);
        ASSERT_EQ(m.open(4, {var(&tenth, SQL_TYP_FLOAT, 8), var(&text, SQL_TYP_VARCHAR, 20)}).sqlcode, 0);
        std::vector<int32_t> keys;
        for (;;) {
            int32_t k = 0;
            if (m.fetch(4, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode != 0) break;
            keys.push_back(k);
        }
        m.close(4);
        EXPECT_EQ(keys, (std::vector<int32_t>{3, 4, 5}));
    }
    // Where a double would lose the digits: a BIGINT beyond 2^53 and a
    // double host variable of 17 digits find only their own value.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.G (K INTEGER, X DECFLOAT(34))",
                                   "INSERT INTO KIV.G VALUES (1, 0.3), (2, 0.30000000000000004), "
                                   "(3, 9007199254740993), (4, 9007199254740992.5)",
                                   "CREATE TABLE KIV.B (B BIGINT)",
                                   "INSERT INTO KIV.B VALUES (9007199254740992), (9007199254740993)"})
                  .sqlcode,
              0);
    EXPECT_EQ(m.column(1, "SELECT G.K || ' ' || B.B FROM KIV.G G JOIN KIV.B B ON G.X = B.B"),
              std::vector<std::string>{"3 9007199254740993"});
    EXPECT_EQ(m.column(1, "SELECT COUNT(*) FROM KIV.G WHERE X > 9007199254740992"), std::vector<std::string>{"2"});
    double sum = 0.1 + 0.2;
    ASSERT_EQ(m.prepare(4, "SELECT K FROM KIV.G WHERE X = ?").sqlcode, 0);
    ASSERT_EQ(m.open(4, {var(&sum, SQL_TYP_FLOAT, 8)}).sqlcode, 0);
    int32_t k = 0;
    EXPECT_EQ(m.fetch(4, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
    EXPECT_EQ(k, 2);
    EXPECT_EQ(m.fetch(4, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, 100);
    m.close(4);
    ASSERT_EQ(m.prepare(4, "SELECT K FROM KIV.G WHERE X IN (?, 7)").sqlcode, 0);
    ASSERT_EQ(m.open(4, {var(&sum, SQL_TYP_FLOAT, 8)}).sqlcode, 0);
    EXPECT_EQ(m.fetch(4, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
    EXPECT_EQ(k, 2);
    EXPECT_EQ(m.fetch(4, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, 100);
    m.close(4);
}

// Arithmetic and the functions of numbers on a DECFLOAT are refused (-171,
// 42815) rather than computed as a DECIMAL or a double; CAST to DECFLOAT
// stays -461.
TEST_F(Decfloats, ArithmeticAndNumericFunctionsAreRefused) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.A (X DECFLOAT(34), Y DECFLOAT(16), I INTEGER)",
                                   "INSERT INTO KIV.A VALUES (1.5, 2.5, 3)"})
                  .sqlcode,
              0);
    struct Case {
        const char* expression;
        int sqlcode;
        const char* value;  // refused: the message tokens ("" not checked)
    };
    const Case cases[] = {
        {"X + 1", -171, "1\xFF" "+"},
        {"I - X", -171, "2\xFF" "-"},
        {"X * Y", -171, "1\xFF" "*"},
        {"X / 2", -171, "1\xFF" "/"},
        {"-X", -171, "1\xFF" "-"},
        {"ABS(X)", -171, "1\xFF" "ABS"},
        {"ROUND(X, 0)", -171, ""},
        {"SUM(X)", -171, ""},
        {"AVG(Y)", -171, ""},
        {"MAX(X, 1)", -171, "1\xFF" "MAX"},
        {"NULLIF(X, 1.5)", -171, "1\xFF" "NULLIF"},
        {"DOUBLE(X)", -171, ""},
        {"CAST(X AS DECFLOAT)", -461, "DECFLOAT\xFF" "DECFLOAT"},
        {"CAST(I AS DECFLOAT(16))", -461, "INTEGER\xFF" "DECFLOAT"},
        // What is not computed: the value itself, its length in bytes,
        // the column functions that compare.
        {"X", 0, "1.5"},
        {"LENGTH(X) || ' ' || LENGTH(Y)", 0, "16 8"},
        {"MAX(X) || ' ' || MIN(Y) || ' ' || COUNT(X)", 0, "1.5 2.5 1"},
        {"LENGTH(CHAR(X)) || ' ' || RTRIM(CHAR(X))", 0, "42 1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        sqlca last;
        std::vector<std::string> rows = m.column(1, std::string("SELECT ") + c.expression + " FROM KIV.A", &last);
        if (c.sqlcode) {
            EXPECT_EQ(last.sqlcode, c.sqlcode) << utiltest::tokens(last);
            EXPECT_EQ(sqlstate(last), c.sqlcode == -171 ? "42815" : "42846");
            if (*c.value) {
                EXPECT_EQ(utiltest::tokens(last), c.value);
            }
            EXPECT_TRUE(rows.empty());
        } else {
            EXPECT_EQ(last.sqlcode, 100) << utiltest::tokens(last);
            EXPECT_EQ(rows, std::vector<std::string>{c.value});
        }
    }
    // In an UPDATE and a WHERE clause alike.
    EXPECT_EQ(m.immediate("UPDATE KIV.A SET X = X + 1").sqlcode, -171);
    EXPECT_EQ(m.immediate("DELETE FROM KIV.A WHERE Y * 2 = 5").sqlcode, -171);
    EXPECT_EQ(m.column(1, "SELECT X FROM KIV.A"), std::vector<std::string>{"1.5"});
}

// A DECFLOAT that reaches an operator or a function of numbers through a
// derived table's, a common table expression's or a view's column, or as
// the column function MAX or MIN of one, is the same DECFLOAT: refused as
// on the table's own column, never computed as a DECIMAL.  The same roads
// carrying a DECIMAL compute it, and the DECFLOAT's own value passes.
TEST_F(Decfloats, ArithmeticThroughDerivedTablesExpressionsAndViewsIsRefused) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.A (F DECFLOAT(16), D DECIMAL(5,2))",
                                   "INSERT INTO KIV.A VALUES (1.5, 1.50)",
                                   "CREATE VIEW KIV.AV AS SELECT F AS X FROM KIV.A",
                                   "CREATE VIEW KIV.AL (X) AS SELECT F FROM KIV.A",
                                   "CREATE VIEW KIV.AD AS SELECT X FROM (SELECT F AS X FROM KIV.A) S",
                                   "CREATE VIEW KIV.DV AS SELECT D AS X FROM KIV.A"})
                  .sqlcode,
              0);
    // Each road gives a column X: a query's prefix and its FROM clause.
    struct Road {
        const char* name;
        const char* with;
        const char* from;
    };
    const Road roads[] = {
        {"derived table", "", "(SELECT F AS X FROM KIV.A) S"},
        {"derived table of a derived table", "", "(SELECT Y AS X FROM (SELECT F AS Y FROM KIV.A) R) S"},
        {"derived table's column function", "", "(SELECT MAX(F) AS X FROM KIV.A) S"},
        {"derived table's COALESCE", "", "(SELECT COALESCE(F, 0) AS X FROM KIV.A) S"},
        {"common table expression's column list", "WITH C (X) AS (SELECT F FROM KIV.A) ", "C"},
        {"common table expression's select list", "WITH C AS (SELECT F AS X FROM KIV.A) ", "C"},
        {"common table expression of a derived table", "WITH C (X) AS (SELECT Y FROM (SELECT F AS Y FROM KIV.A) R) ",
         "C"},
        {"view", "", "KIV.AV"},
        {"view's column list", "", "KIV.AL"},
        {"view over a derived table", "", "KIV.AD"},
    };
    struct Op {
        const char* expression;
        const char* tokens;  // of the refusal: the argument and the operator
        const char* decimal;  // the same on a DECIMAL(5,2) 1.50
    };
    const Op ops[] = {
        {"X + 1", "1\xFF" "+", "2.50"},
        {"2 - X", "2\xFF" "-", "0.50"},
        {"X * X", "1\xFF" "*", "2.2500"},
        {"X / 3", "1\xFF" "/", "0.5000000000000000000000000000"},  // at the scale of DECIMAL(5,2)
        {"-X", "1\xFF" "-", "-1.50"},
        {"ABS(X)", "1\xFF" "ABS", "1.50"},
        {"ROUND(X, 0)", "1\xFF" "ROUND", "2.00"},
        {"FLOOR(X)", "1\xFF" "FLOOR", "1"},
        {"MOD(X, 1)", "1\xFF" "MOD", "0.50"},
        {"SUM(X)", "1\xFF" "SUM", "1.50"},
        {"AVG(X)", "1\xFF" "AVG", "1.50"},
        {"MAX(X, 1)", "1\xFF" "MAX", "1.50"},
        {"NULLIF(X, 1)", "1\xFF" "NULLIF", "1.50"},
        {"DOUBLE(X)", "1\xFF" "DOUBLE", "1.5E0"},
        {"MAX(X) + 1", "1\xFF" "+", "2.50"},
    };
    for (const Road& road : roads) {
        for (const Op& op : ops) {
            const std::string query = std::string(road.with) + "SELECT " + op.expression + " FROM " + road.from;
            SCOPED_TRACE(std::string(road.name) + ": " + query);
            sqlca last;
            EXPECT_TRUE(m.column(1, query, &last).empty());
            EXPECT_EQ(last.sqlcode, -171) << utiltest::tokens(last);
            EXPECT_EQ(sqlstate(last), "42815");
            EXPECT_EQ(utiltest::tokens(last), op.tokens);
        }
        // The value itself, compared, made a string, and its length.
        const std::string plain =
            std::string(road.with) + "SELECT X || ' ' || LENGTH(X) FROM " + road.from + " WHERE X = 1.50";
        EXPECT_EQ(m.column(2, plain), std::vector<std::string>{"1.5 8"}) << plain;
    }
    // The same roads carrying a DECIMAL are computed at its type.
    const Road decimals[] = {
        {"derived table", "", "(SELECT D AS X FROM KIV.A) S"},
        {"common table expression", "WITH C (X) AS (SELECT D FROM KIV.A) ", "C"},
        {"view", "", "KIV.DV"},
    };
    for (const Road& road : decimals)
        for (const Op& op : ops) {
            const std::string query = std::string(road.with) + "SELECT " + op.expression + " FROM " + road.from;
            EXPECT_EQ(m.column(1, query), std::vector<std::string>{op.decimal}) << road.name << ": " << query;
        }
    // One name given to a DECFLOAT and, elsewhere in the statement, to a
    // value of another type: the use of the other one is computed.
    EXPECT_EQ(m.column(1, "SELECT R.X + 1 FROM (SELECT F AS X FROM KIV.A) S, (SELECT D AS X FROM KIV.A) R"),
              std::vector<std::string>{"2.50"});
    // COALESCE of a DECFLOAT and other numbers is a DECFLOAT (of 34 digits
    // with a double), the others taken as a DECFLOAT column takes them.
    ASSERT_EQ(m.immediate("INSERT INTO KIV.A (D) VALUES (2.00)").sqlcode, 0);
    EXPECT_EQ(m.column(1, "SELECT COALESCE(F, 1E0) || ' ' || LENGTH(COALESCE(F, 1E0)) || ' ' || COALESCE(F, D) || ' ' "
                          "|| LENGTH(COALESCE(F, D)) FROM KIV.A WHERE F IS NULL"),
              std::vector<std::string>{"1 16 2.00 8"});
}

// CAST to DECFLOAT is refused (-461) with the message naming the type of
// the value cast, as the rewrite of the statement knows it: a column's
// declared type, an expression's or a literal's type.  Where the type is
// not known (a parameter marker, NULL, a function the rewrite does not
// type) the message says VALUE.
TEST_F(Decfloats, CastToDecfloatNamesTheSourceType) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.S (S SMALLINT, I INTEGER, B BIGINT, D DECIMAL(9,2), R REAL, "
                                   "F DOUBLE, X DECFLOAT(16), C CHAR(4), V VARCHAR(8), L CLOB(1K), G GRAPHIC(2), "
                                   "DT DATE, TM TIME, TS TIMESTAMP)",
                                   "INSERT INTO KIV.S (I) VALUES (1)"})
                  .sqlcode,
              0);
    const std::pair<const char*, const char*> cases[] = {
        {"S", "SMALLINT"},
        {"I", "INTEGER"},
        {"B", "BIGINT"},
        {"D", "DECIMAL"},
        {"R", "REAL"},
        {"F", "DOUBLE"},
        {"X", "DECFLOAT"},
        {"C", "CHARACTER"},
        {"V", "VARCHAR"},
        {"L", "CLOB"},
        {"G", "GRAPHIC"},
        {"DT", "DATE"},
        {"TM", "TIME"},
        {"TS", "TIMESTAMP"},
        {"7", "INTEGER"},
        {"7000000000", "BIGINT"},
        {"7.25", "DECIMAL"},
        {"7E0", "DOUBLE"},
        {"'7.25'", "VARCHAR"},
        {"D * I", "DECIMAL"},
        {"B + I", "BIGINT"},
        {"VARCHAR(I)", "VARCHAR"},
        {"(SELECT MAX(B) FROM KIV.S)", "BIGINT"},
        {"DATE(TS)", "DATE"},
        {"NULL", "VALUE"},
    };
    for (const auto& [source, name] : cases) {
        for (const char* target : {"DECFLOAT", "DECFLOAT(16)", "DECFLOAT(34)"}) {
            const std::string query = std::string("SELECT CAST(") + source + " AS " + target + ") FROM KIV.S";
            SCOPED_TRACE(query);
            sqlca ca{};
            EXPECT_TRUE(m.column(1, query, &ca).empty());
            char text[512] = {};
            ASSERT_GT(sqlaintp_api(text, sizeof text, 0, nullptr, &ca), 0);
            EXPECT_EQ(std::string(text), std::string("SQL0461N  A value of data type \"") + name +
                                             "\" cannot be CAST to the data type \"DECFLOAT\".  SQLSTATE=42846");
        }
    }
    // In a WHERE clause and an INSERT alike.
    EXPECT_EQ(m.immediate("DELETE FROM KIV.S WHERE CAST(I AS DECFLOAT) = 1").sqlcode, -461);
    EXPECT_EQ(m.immediate("INSERT INTO KIV.S (X) SELECT CAST(D AS DECFLOAT) FROM KIV.S").sqlcode, -461);
    EXPECT_EQ(m.column(1, "SELECT COUNT(*) FROM KIV.S"), std::vector<std::string>{"1"});
}

// A column's default, the rows that ALTER TABLE ... ADD COLUMN gives a
// value, and a view's columns: the same stored form and type.
TEST_F(Decfloats, DefaultsAddedColumnsAndViewsKeepTheForm) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.D (K INTEGER, X DECFLOAT(16) DEFAULT 2.50, "
                                   "Y DECFLOAT DEFAULT 1E3, Z DECFLOAT(34) NOT NULL WITH DEFAULT)",
                                   "INSERT INTO KIV.D (K) VALUES (1)",
                                   "ALTER TABLE KIV.D ADD COLUMN W DECFLOAT(16) DEFAULT 1234567890.12345678",
                                   "CREATE VIEW KIV.DV AS SELECT X, Z FROM KIV.D"})
                  .sqlcode,
              0);
    EXPECT_EQ(m.column(1, "SELECT X || ' ' || Y || ' ' || Z || ' ' || W FROM KIV.D"),
              std::vector<std::string>{"2.50 1000 0 1234567890.123457"});
    EXPECT_EQ(m.column(1, "SELECT TABNAME || ' ' || COLNAME || ' ' || TYPENAME || ' ' || LENGTH FROM SYSCAT.COLUMNS "
                          "WHERE TABSCHEMA = 'KIV' AND TYPENAME = 'DECFLOAT' ORDER BY TABNAME, COLNO"),
              (std::vector<std::string>{"D X DECFLOAT 8", "D Y DECFLOAT 16", "D Z DECFLOAT 16", "D W DECFLOAT 8",
                                        "DV X DECFLOAT 8", "DV Z DECFLOAT 16"}));
    // The view's columns are DECFLOATs to the arithmetic too.
    sqlca last;
    EXPECT_TRUE(m.column(1, "SELECT X + 1 FROM KIV.DV", &last).empty());
    EXPECT_EQ(last.sqlcode, -171);
    EXPECT_EQ(m.column(1, "SELECT COUNT(*) FROM KIV.DV WHERE X = 2.5"), std::vector<std::string>{"1"});
}

// Runs SQLite text on database db's file itself, as an older build of the
// engine would have written it; "" or SQLite's message.
std::string onFile(const std::string& instance, const std::string& db, const std::string& sql) {
    sqlite3* h = nullptr;
    const std::string file = instance + "/databases/" + db + "/" + db + ".db";
    std::string result;
    if (sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) result = "cannot open";
    // The catalogue's names carry the engine's collation; the statements
    // here only find rows by them and write no key of it.
    auto bytes = [](void*, int n1, const void* p1, int n2, const void* p2) {
        const int r = std::memcmp(p1, p2, static_cast<size_t>(n1 < n2 ? n1 : n2));
        return r ? r : n1 - n2;
    };
    sqlite3_create_collation(h, "ZURPAD", SQLITE_UTF8, nullptr, bytes);
    char* message = nullptr;
    if (result.empty() && sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
        result = message ? message : "failed";
    sqlite3_free(message);
    sqlite3_close(h);
    return result;
}

// A table that an older build made keeps its DECFLOAT columns as SQLite
// doubles (declared DECFLOAT, REAL affinity).  The next CONNECT rebuilds it
// in the exact form: each double as its shortest digits rounded to the
// column's digits, the defaults in the stored form, its index, its view and
// its catalogue rows kept (the view's columns now DECFLOAT), and the
// column's rules and comparisons those of a DECFLOAT.
TEST_F(Decfloats, TablesOfAnOlderBuildAreRebuiltAtConnect) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.O (K INTEGER NOT NULL, X DECFLOAT(16) DEFAULT 2.50, "
                                   "Y DECFLOAT NOT NULL WITH DEFAULT, D INTEGER)",
                                   "CREATE VIEW KIV.OV AS SELECT K, X FROM KIV.O"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    ASSERT_EQ(m.reset().sqlcode, 0);
    // The older build's table: the same catalogue rows, the columns
    // declared DECFLOAT, the values doubles, an index on X, the view's
    // column described as the old declaration made it (VARCHAR).
    ASSERT_EQ(onFile(inst.path(), "TGT",
                     "DROP TABLE \"KIV.O\";"
                     "CREATE TABLE \"KIV.O\" (\"K\" INTEGER NOT NULL, \"X\" DECFLOAT DEFAULT 2.50, "
                     "\"Y\" DECFLOAT NOT NULL DEFAULT 0, \"D\" INTEGER);"
                     "INSERT INTO \"KIV.O\" VALUES (1, 0.1, 1234567890.123456789, 15), "
                     "(2, 0.30000000000000004, 1E300, NULL), (3, 12345678901234567890.0, -2.5, -5), "
                     "(4, NULL, 0, 7);"
                     "INSERT INTO \"KIV.O\" (K) VALUES (5);"
                     "CREATE INDEX \"KIV.OX\" ON \"KIV.O\" (\"X\");"
                     "CREATE TRIGGER \"KIV.OT\" AFTER INSERT ON \"KIV.O\" BEGIN UPDATE \"KIV.O\" SET D = D * 2 "
                     "WHERE rowid = NEW.rowid; END;"
                     "UPDATE \"RURORU.SYSCOLUMNS\" SET TYPENAME = 'VARCHAR', COLTYPE = 'VARCHAR', LENGTH = 254 "
                     "WHERE TBNAME = 'OV' AND NAME = 'X'"),
              "");
    ASSERT_EQ(utiltest::tableRows(inst.path(), "TGT", "KIV.O", "K")[0], "integer:1 | real:0.1 | real:1.23456789012345671656e+09 | integer:15");
    ASSERT_EQ(m.connect("TGT").sqlcode, 0);
    // The stored values: texts of the DECFLOAT's form, a double's shortest
    // digits, rounded to 16 digits in X.
    EXPECT_EQ(utiltest::tableRows(inst.path(), "TGT", "KIV.O", "K"),
              (std::vector<std::string>{"integer:1 | text:'0.1' | text:'1234567890.1234567' | integer:15",
                                        "integer:2 | text:'0.3000000000000000' | text:'1E+300' | null:NULL",
                                        "integer:3 | text:'1.234567890123457E+19' | text:'-2.5' | integer:-5",
                                        "integer:4 | null:NULL | text:'0' | integer:7",
                                        "integer:5 | text:'2.5' | text:'0' | null:NULL"}));
    // The default of a new row: the stored form of DEFAULT 2.50; the
    // table's trigger still runs.
    ASSERT_EQ(m.immediate("INSERT INTO KIV.O (K, D) VALUES (7, 4)").sqlcode, 0);
    EXPECT_EQ(m.column(1, "SELECT X || ' ' || Y || ' ' || D FROM KIV.O WHERE K = 7"),
              std::vector<std::string>{"2.50 0 8"});
    EXPECT_EQ(m.column(1, "SELECT X || ' ' || Y FROM KIV.O WHERE K = 3"),
              std::vector<std::string>{"1.234567890123457E+19 -2.5"});
    // Compared numerically (with the index and through the view), refused
    // by arithmetic, the column's rules.
    EXPECT_EQ(m.column(1, "SELECT K FROM KIV.O WHERE X = 0.30 ORDER BY K"), std::vector<std::string>{"2"});
    EXPECT_EQ(m.column(1, "SELECT K FROM KIV.O WHERE X > 1 ORDER BY X, K"), (std::vector<std::string>{"5", "7", "3"}));
    EXPECT_EQ(m.column(1, "SELECT K FROM KIV.O WHERE X > 0.2 ORDER BY X DESC, K"),
              (std::vector<std::string>{"3", "5", "7", "2"}));
    EXPECT_EQ(m.column(1, "SELECT COUNT(*) FROM KIV.OV WHERE X = 2.5"), std::vector<std::string>{"2"});
    sqlca last;
    EXPECT_TRUE(m.column(1, "SELECT X + 1 FROM KIV.OV", &last).empty());
    EXPECT_EQ(last.sqlcode, -171);
    EXPECT_EQ(m.immediate("INSERT INTO KIV.O (K, X) VALUES (6, 'abc')").sqlcode, -408);
    ASSERT_EQ(m.immediate("INSERT INTO KIV.O (K, X) VALUES (6, 1.0000000000000005)").sqlcode, 0);
    EXPECT_EQ(m.column(1, "SELECT X FROM KIV.O WHERE K = 6"), std::vector<std::string>{"1.000000000000000"});
    EXPECT_EQ(m.column(1, "SELECT NAME FROM SYSCAT.INDEXES WHERE TABNAME = 'O'").size(), 0u);
    const std::vector<std::string> schema = utiltest::tableRows(inst.path(), "TGT", "sqlite_schema", "name");
    EXPECT_EQ(std::count_if(schema.begin(), schema.end(),
                            [](const std::string& row) {
                                return row.find("CREATE INDEX \"KIV.OX\" ON \"KIV.O\" (\"X\")") != std::string::npos;
                            }),
              1);
    EXPECT_EQ(m.column(1, "SELECT TABNAME || ' ' || COLNAME || ' ' || TYPENAME || ' ' || LENGTH FROM SYSCAT.COLUMNS "
                          "WHERE TABSCHEMA = 'KIV' AND TABNAME IN ('O', 'OV') ORDER BY TABNAME, COLNO"),
              (std::vector<std::string>{"O K INTEGER 4", "O X DECFLOAT 8", "O Y DECFLOAT 16", "O D INTEGER 4",
                                        "OV K INTEGER 4", "OV X DECFLOAT 8"}));
    ASSERT_EQ(m.commit().sqlcode, 0);
    ASSERT_EQ(m.reset().sqlcode, 0);
    // A table whose old rows hold a text of no number is not rebuilt: the
    // CONNECT is refused naming it, and the file is left as it was.
    ASSERT_EQ(onFile(inst.path(), "TGT",
                     "CREATE TABLE \"KIV.P\" (\"X\" DECFLOAT); INSERT INTO \"KIV.P\" VALUES (1.5), ('abc')"),
              "");
    const sqlca refused = m.connect("TGT");
    EXPECT_EQ(refused.sqlcode, -1032);
    EXPECT_EQ(utiltest::tokens(refused),
              "TGT.db: table KIV.P: old DECFLOAT form not rebuilt, SQLCODE -408");
    EXPECT_EQ(utiltest::tableRows(inst.path(), "TGT", "KIV.P", "rowid"),
              (std::vector<std::string>{"real:1.5", "text:'abc'"}));
    ASSERT_EQ(onFile(inst.path(), "TGT", "DELETE FROM \"KIV.P\" WHERE X = 'abc'"), "");
    ASSERT_EQ(m.connect("TGT").sqlcode, 0);
    EXPECT_EQ(m.column(1, "SELECT X FROM KIV.P"), std::vector<std::string>{"1.5"});
}

// There is no DECFLOAT host-variable type: a FETCH into one is -804.
TEST_F(Decfloats, DecfloatHostVariablesAreRefused) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.V (X DECFLOAT(16))", "INSERT INTO KIV.V VALUES (1.5)"}).sqlcode,
              0);
    char area[8] = {};
    ASSERT_EQ(m.prepare(3, "SELECT X FROM KIV.V").sqlcode, 0);
    ASSERT_EQ(m.open(3).sqlcode, 0);
    EXPECT_EQ(m.fetch(3, {var(area, 996, 8)}).sqlcode, -804);
    m.close(3);
    ASSERT_EQ(m.prepare(2, "INSERT INTO KIV.V VALUES (?)").sqlcode, 0);
    EXPECT_EQ(m.execute(2, {var(area, 996, 8)}).sqlcode, -804);
}

// Export writes each value's stored text into the IXF DECFLOAT cell, and
// import and load bring back the same text.
TEST_F(Decfloats, ExportImportAndLoadKeepTheText) {
    const std::vector<std::string> values = {"1234567890.123456789012345678901234", "2.50", "-0", "9.99E+6000",
                                             "-1.5E-6000", "0.1"};
    ASSERT_EQ(m.immediate("CREATE TABLE KIV.E (K INTEGER, X DECFLOAT(34))").sqlcode, 0);
    for (size_t k = 0; k < values.size(); ++k)
        ASSERT_EQ(m.immediate("INSERT INTO KIV.E VALUES (" + std::to_string(k) + ", '" + values[k] + "')").sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    ExportCall ex;
    ex.file = files + "e.ixf";
    ex.select = "SELECT K, X FROM KIV.E ORDER BY K";
    ex.msgFile = files + "export.msg";
    sqlca ca = ex.run();
    ASSERT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca) << zurtest::readFile(ex.msgFile);
    zurixf::IxfReader r;
    ASSERT_TRUE(r.open(ex.file).ok());
    ASSERT_EQ(r.columns().size(), 2u);
    EXPECT_EQ(r.columns()[1].sqlType & ~1, zurixf::kTypeDecfloat);
    EXPECT_EQ(r.columns()[1].length, 16u);
    std::vector<IxfValue> row;
    std::vector<std::string> cells;
    while (r.readRow(row).ok()) cells.push_back(row[1].bytes());
    EXPECT_EQ(cells, values);
    ASSERT_EQ(m.immediate("CREATE TABLE KIV.E2 (K INTEGER, X DECFLOAT(34))").sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    EXPECT_EQ(utiltest::importAndLoad(ex.file, "\"KIV\".\"E2\"", "\"KIV\".\"E2\"", files), "");
    std::vector<std::string> twice;
    for (const std::string& v : values) twice.insert(twice.end(), {v, v});
    EXPECT_EQ(m.column(1, "SELECT X FROM KIV.E2 ORDER BY K"), twice);
    // Into a DECIMAL column: the digits at its scale, cut; beyond its
    // integer digits the row is rejected.
    ASSERT_EQ(m.immediate("CREATE TABLE KIV.E3 (K INTEGER, X DECIMAL(31,2))").sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    ImportCall im = utiltest::importCall(ex.file, "INSERT INTO \"KIV\".\"E3\"", files);
    ca = im.run();
    EXPECT_GE(ca.sqlcode, 0) << utiltest::tokens(ca);
    EXPECT_EQ(im.out.oRowsRejected, 1u);
    EXPECT_EQ(m.column(1, "SELECT X FROM KIV.E3 ORDER BY K"),
              (std::vector<std::string>{"1234567890.12", "2.50", "0.00", "0.00", "0.10"}));
}

// The call-level interface: a double parameter stored by its shortest
// digits, a DECFLOAT fetched as characters (its text) and as a double (the
// nearest one; beyond the doubles 22003).
TEST(DecfloatsCli, ParametersAndBoundColumnsCarryTheExactValue) {
    zurtest::TempInstance inst;
    inst.createDatabase("TGT");
    CliSession cli("TGT");
    SQLHSTMT st = cli.stmt();
    auto direct = [&](std::string text) {
        return SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    };
    ASSERT_EQ(direct("CREATE TABLE KIV.C (K INTEGER, X DECFLOAT(34))"), SQL_SUCCESS);
    ASSERT_EQ(direct("INSERT INTO KIV.C VALUES (1, 1234567890.123456789), (2, '1E+500'), (3, '-1E-500')"),
              SQL_SUCCESS);
    std::string insert = "INSERT INTO KIV.C VALUES (4, ?)";
    ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(insert.data()), SQL_NTS), SQL_SUCCESS);
    double sum = 0.1 + 0.2;
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &sum, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(st), SQL_SUCCESS);
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    struct Case {
        int k;
        const char* text;
        SQLRETURN asDouble;
        double value;
    };
    const Case cases[] = {
        {1, "1234567890.123456789", SQL_SUCCESS, 1234567890.123456789},
        {2, "1E+500", SQL_ERROR, 0},
        {3, "-1E-500", SQL_ERROR, 0},
        {4, "0.30000000000000004", SQL_SUCCESS, 0.30000000000000004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string q = "SELECT X, X FROM KIV.C WHERE K = " + std::to_string(c.k);
        ASSERT_EQ(direct(q), SQL_SUCCESS);
        char text[64] = {};
        double d = -1;
        SQLLEN ind = 0, dind = 0;
        ASSERT_EQ(SQLBindCol(st, 1, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(st, 2, SQL_C_DOUBLE, &d, 8, &dind), SQL_SUCCESS);
        EXPECT_EQ(SQLFetch(st), c.asDouble);
        if (c.asDouble == SQL_SUCCESS) {
            EXPECT_STREQ(text, c.text);
            EXPECT_EQ(d, c.value);
        } else {
            EXPECT_EQ(diag(SQL_HANDLE_STMT, st).state, "22003");
        }
        SQLCloseCursor(st);
        SQLFreeStmt(st, SQL_UNBIND);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

}  // namespace
