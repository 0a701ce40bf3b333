// CaseExpressionTest.cpp - CASE expressions on every road a result takes:
// the value of a query, INSERT ... SELECT into a character column, a
// comparison in WHERE, UNION with another value, the type a view records
// and FETCH order by the result.  The results of a CASE have the common
// type of its result expressions (a missing ELSE a null of it), a simple
// CASE compares its operand with each WHEN value as "=" does, evaluating
// the operand once, and results of types that have no common type are
// refused with -581 whose message text is compared whole.
#include <gtest/gtest.h>

#include "UtilityCalls.h"

namespace {

using CaseExpressions = utiltest::ConnectedTwoDatabaseTest<int>;

// The first column of a query's rows, or "SQL<code> <state>" alone when it
// fails.
std::vector<std::string> outcome(esql::Module& m, const std::string& query) {
    sqlca ca{};
    std::vector<std::string> rows = m.column(7, query, &ca);
    if (ca.sqlcode < 0) return {"SQL" + std::to_string(ca.sqlcode) + " " + std::string(ca.sqlstate, 5)};
    return rows;
}

struct CaseRow {
    const char* name;
    const char* expression;  // over KIV.C's one row
    const char* type;        // the type a view records for it ("" not checked)
    const char* value;       // "-" for null, or "SQL<code> <state>"
    const char* literal;     // an SQL literal equal to the value ("" none)
    bool where = true;       // it may stand in WHERE (a window function may not)
};

// KIV.C: S 3, I 9, B 10000000000, D 9.00, F 2.5, V 'ab', T
// 2024-01-01-10.00.00, DT 2024-01-01.
const CaseRow kCases[] = {
    {"decimal result not taken", "CASE WHEN I = 0 THEN 9.00 ELSE 10 END", "DECIMAL(12,2)", "10.00", "10"},
    {"decimal result taken", "CASE WHEN I = 9 THEN 9.00 ELSE 10 END", "DECIMAL(12,2)", "9.00", "9"},
    {"simple CASE, decimal and integer", "CASE I WHEN 8 THEN 10 WHEN 9 THEN 9.5 END", "DECIMAL(11,1)", "9.5", "9.5"},
    {"decimal column and integer", "CASE WHEN I = 0 THEN D ELSE I END", "DECIMAL(12,2)", "9.00", "9"},
    {"no ELSE, no match", "CASE WHEN I = 0 THEN D END", "DECIMAL(5,2)", "-", ""},
    {"simple CASE without ELSE", "CASE I WHEN 9 THEN S WHEN 8 THEN B END", "BIGINT", "3", "3"},
    {"SMALLINT and INTEGER", "CASE WHEN I = 9 THEN S ELSE I END", "INTEGER", "3", "3"},
    {"INTEGER and DOUBLE", "CASE WHEN I = 9 THEN I ELSE F END", "DOUBLE", "9.0E0", "9"},
    {"DECIMAL and DOUBLE", "CASE WHEN I = 0 THEN D ELSE F END", "DOUBLE", "2.5E0", "2.5"},
    {"nested CASE", "CASE WHEN I = 9 THEN CASE WHEN S = 0 THEN 1.5 ELSE 2 END ELSE 10 END", "DECIMAL(11,1)", "2.0",
     "2"},
    {"NULL result", "CASE WHEN I = 9 THEN NULL ELSE 1.5 END", "DECIMAL(2,1)", "-", ""},
    {"ELSE NULL", "CASE WHEN I = 9 THEN 7 ELSE NULL END", "INTEGER", "7", "7"},
    {"DATE and text", "CASE WHEN I = 9 THEN '2024-03-01' ELSE DT END", "DATE", "2024-03-01", "'2024-03-01'"},
    {"TIMESTAMP and text", "CASE WHEN I = 0 THEN T ELSE '2024-03-01 08:00:00' END", "TIMESTAMP",
     "2024-03-01-08.00.00.000000", "'2024-03-01-08.00.00'"},
    {"text and number", "CASE WHEN I = 9 THEN 'x' ELSE 1 END", "", "SQL-581 42804", ""},
    {"character column and decimal", "CASE WHEN I = 9 THEN V ELSE D END", "", "SQL-581 42804", ""},
    {"DATE and number", "CASE WHEN I = 9 THEN DT ELSE 1 END", "", "SQL-581 42804", ""},
    {"simple CASE, number and text", "CASE I WHEN 9 THEN 1 ELSE 'a' END", "", "SQL-581 42804", ""},
    {"concatenation and number", "CASE WHEN I = 9 THEN V || 'x' ELSE 1 END", "", "SQL-581 42804", ""},
    {"SUBSTR and number", "CASE WHEN I = 9 THEN SUBSTR(V, 1, 1) ELSE 1 END", "", "SQL-581 42804", ""},
    {"YEAR and decimal", "CASE WHEN I = 0 THEN 1.5 ELSE YEAR(T) END", "DECIMAL(11,1)", "2024.0", "2024"},
    {"LENGTH and decimal", "CASE WHEN I = 9 THEN LENGTH(V) ELSE 0.5 END", "DECIMAL(11,1)", "2.0", "2"},
    // A simple CASE compares as "=" does.
    {"decimal column WHEN integer", "CASE D WHEN 9 THEN 'a' ELSE 'b' END", "", "a", "'a'"},
    {"decimal expression WHEN integer", "CASE D + 0 WHEN 9 THEN 'a' ELSE 'b' END", "", "a", "'a'"},
    {"decimal literal WHEN integer", "CASE 9.00 WHEN 9 THEN 'a' ELSE 'b' END", "", "a", "'a'"},
    {"integer WHEN decimal", "CASE I WHEN 9.0 THEN 'a' ELSE 'b' END", "", "a", "'a'"},
    {"decimal WHEN unequal decimal", "CASE D WHEN 9.001 THEN 'a' ELSE 'b' END", "", "b", "'b'"},
    {"double WHEN decimal", "CASE F WHEN 2.50 THEN 'a' ELSE 'b' END", "", "a", "'a'"},
    {"BIGINT WHEN decimal", "CASE B WHEN 10000000000.00 THEN 'a' ELSE 'b' END", "", "a", "'a'"},
    {"DATE WHEN text", "CASE DT WHEN '2024-01-01' THEN 'a' ELSE 'b' END", "", "a", "'a'"},
    {"TIMESTAMP WHEN text", "CASE T WHEN '2024-01-01 10:00:00' THEN 'a' ELSE 'b' END", "", "a", "'a'"},
    {"TIMESTAMP WHEN DATE", "CASE T WHEN DT THEN 'a' ELSE 'b' END", "", "b", "'b'"},
    {"DATE WHEN DATE of TIMESTAMP", "CASE DT WHEN DATE(T) THEN 'a' ELSE 'b' END", "", "a", "'a'"},
    {"DATE WHEN text of no date", "CASE DT WHEN 'xx' THEN 'a' ELSE 'b' END", "", "SQL-180 22007", ""},
    {"DATE WHEN number", "CASE DT WHEN 20240101 THEN 'a' ELSE 'b' END", "", "SQL-401 42818", ""},
    {"character expression WHEN blank-padded", "CASE V || '' WHEN 'ab ' THEN 'a' ELSE 'b' END", "", "a", "'a'"},
    {"subquery operand", "CASE (SELECT MAX(D) FROM KIV.C) WHEN 9 THEN 'a' ELSE 'b' END", "", "a", "'a'"},
    {"MAX of a decimal", "CASE WHEN (SELECT MAX(D) FROM KIV.C) = 9 THEN (SELECT MIN(D) FROM KIV.C) END", "DECIMAL(5,2)", "9.00", "9"},
    {"simple CASE with decimal results", "CASE D WHEN 9 THEN 1.5 ELSE 2 END", "DECIMAL(11,1)", "1.5", "1.5"},
    // The functions of the dialect have their result types: the window
    // functions' values too.
    {"ROW_NUMBER and decimal", "CASE WHEN I = 9 THEN ROW_NUMBER() OVER (ORDER BY I) ELSE 9.50 END", "DECIMAL(21,2)",
     "1.00", "1", false},
    {"decimal column and RANK", "CASE WHEN I = 0 THEN D ELSE RANK() OVER (ORDER BY I) END", "DECIMAL(21,2)", "1.00",
     "1", false},
    {"DENSE_RANK and DOUBLE", "CASE WHEN I = 9 THEN DENSE_RANK() OVER (ORDER BY I) ELSE F END", "DOUBLE", "1.0E0", "1",
     false},
    {"COUNT of a window and decimal", "CASE WHEN I = 9 THEN COUNT(*) OVER () ELSE 0.5 END", "DECIMAL(11,1)", "1.0",
     "1", false},
    {"integer and MAX of a window of decimals", "CASE WHEN I = 0 THEN 10 ELSE MAX(D) OVER () END", "DECIMAL(12,2)",
     "9.00", "9", false},
    {"LAG and decimal", "CASE WHEN I = 9 THEN LAG(I, 1, 7) OVER (ORDER BY I) ELSE 0.5 END", "DECIMAL(11,1)", "7.0",
     "7", false},
    {"PERCENT_RANK and integer", "CASE WHEN I = 9 THEN PERCENT_RANK() OVER (ORDER BY I) ELSE 1 END", "DOUBLE",
     "0.0E0", "0", false},
    {"COALESCE of ROW_NUMBER and decimal", "COALESCE(ROW_NUMBER() OVER (ORDER BY I), 9.50)", "DECIMAL(21,2)", "1.00",
     "1", false},
    {"DECIMAL(x, p, s) and decimal", "CASE WHEN I = 9 THEN DECIMAL(I, 7, 3) ELSE 0.5 END", "DECIMAL(7,3)", "9.000",
     "9"},
    {"scalar subquery and decimal", "CASE WHEN I = 9 THEN (SELECT COUNT(*) FROM KIV.C) ELSE 0.5 END", "DECIMAL(11,1)",
     "1.0", "1"},
    {"column of a derived table and decimal",
     "CASE WHEN I = 9 THEN (SELECT N FROM (SELECT I AS N FROM KIV.C) S) ELSE 0.5 END", "DECIMAL(11,1)", "9.0", "9"},
    {"integer and a derived table's decimal expression",
     "CASE WHEN I = 0 THEN 10 ELSE (SELECT N FROM (SELECT D * 1 AS N FROM KIV.C) S) END", "DECIMAL(15,2)", "9.00",
     "9"},
    {"MAX of a window of characters and number", "CASE WHEN I = 9 THEN MAX(V) OVER () ELSE 1 END", "",
     "SQL-581 42804", "", false},
    // A function whose result type the rewrite does not derive, with a
    // number among the results: refused, not left to SQLite's forms.
    {"NTILE and decimal", "CASE WHEN I = 9 THEN NTILE(2) OVER (ORDER BY I) ELSE 0.5 END", "", "SQL-581 42804", "",
     false},
};

TEST_F(CaseExpressions, ResultsHaveTheCommonTypeOnEveryRoad) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.C (S SMALLINT, I INTEGER, B BIGINT, D DECIMAL(5,2), F DOUBLE, "
                                   "V VARCHAR(10), T TIMESTAMP, DT DATE)",
                                   "INSERT INTO KIV.C VALUES (3, 9, 10000000000, 9.00, 2.5E0, 'ab', "
                                   "'2024-01-01-10.00.00', '2024-01-01')",
                                   "CREATE TABLE KIV.R (K INTEGER, X VARCHAR(40))"})
                  .sqlcode,
              0);
    int k = 0;
    for (const CaseRow& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string e = c.expression, want = c.value, literal = c.literal, key = std::to_string(++k);
        const bool refused = want.rfind("SQL", 0) == 0;
        const std::vector<std::string> one = {want};
        // The value, fetched into a VARCHAR host variable.
        EXPECT_EQ(outcome(m, "SELECT " + e + " FROM KIV.C"), one) << "SELECT";
        // Into a character column: the value's text.
        sqlca ca = m.immediate("INSERT INTO KIV.R SELECT " + key + ", " + e + " FROM KIV.C");
        if (refused) {
            EXPECT_EQ("SQL" + std::to_string(ca.sqlcode) + " " + std::string(ca.sqlstate, 5), want);
        } else {
            EXPECT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca);
            EXPECT_EQ(outcome(m, "SELECT COALESCE(X, '-') FROM KIV.R WHERE K = " + key), one) << "INSERT ... SELECT";
        }
        // A comparison in WHERE: equal to the literal (numerically).
        const std::string where = want == "-" ? e + " IS NULL" : literal.empty() ? e + " = 1" : e + " = " + literal;
        if (c.where) {
            EXPECT_EQ(outcome(m, "SELECT COUNT(*) FROM KIV.C WHERE " + where),
                      refused ? one : std::vector<std::string>{"1"})
                << "WHERE " << where;
        }
        // UNION with the literal: one row.
        if (!literal.empty()) {
            EXPECT_EQ(outcome(m, "SELECT " + e + " FROM KIV.C UNION SELECT " + literal + " FROM KIV.C"), one)
                << "UNION";
        }
        // The type a view over it records.
        if (*c.type) {
            ASSERT_EQ(m.immediate("CREATE VIEW KIV.V" + key + " AS SELECT " + e + " AS X FROM KIV.C").sqlcode, 0);
            EXPECT_EQ(outcome(m, "SELECT TYPENAME || CASE WHEN TYPENAME = 'DECIMAL' THEN '(' || LENGTH || ',' || "
                                 "SCALE || ')' ELSE '' END FROM SYSCAT.COLUMNS WHERE TABNAME = 'V" + key + "'"),
                      std::vector<std::string>{c.type})
                << "view";
        }
    }
}

// ORDER BY a CASE of decimal and integer results orders numbers, and a
// FETCH of each row reads its value at the common scale; a simple CASE
// evaluates its operand once (a random operand matches one of its two
// values on every row).
TEST_F(CaseExpressions, OrdersNumericallyAndEvaluatesTheOperandOnce) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.O (K INTEGER)", "INSERT INTO KIV.O VALUES (1), (2), (3)"}).sqlcode, 0);
    EXPECT_EQ(outcome(m, "SELECT CASE WHEN K = 1 THEN 9.50 WHEN K = 2 THEN 10 ELSE 9 END AS X FROM KIV.O ORDER BY X"),
              (std::vector<std::string>{"9.00", "9.50", "10.00"}));
    EXPECT_EQ(outcome(m, "SELECT K FROM KIV.O ORDER BY CASE K WHEN 1 THEN 10 WHEN 2 THEN 9.5 ELSE 100 END"),
              (std::vector<std::string>{"2", "1", "3"}));
    // A column of a common table expression has its select item's type.
    EXPECT_EQ(outcome(m, "WITH W (K, N) AS (SELECT K, K * 1.5 FROM KIV.O) SELECT CASE WHEN K = 1 THEN 10 ELSE N END "
                         "FROM W ORDER BY K"),
              (std::vector<std::string>{"10.0", "3.0", "4.5"}));
    for (int n = 0; n < 6; ++n) ASSERT_EQ(m.immediate("INSERT INTO KIV.O SELECT K FROM KIV.O").sqlcode, 0);
    EXPECT_EQ(outcome(m, "SELECT COUNT(*) FROM KIV.O WHERE CASE MOD(INTEGER(RAND() * 1000), 2) WHEN 0.0 THEN 'a' WHEN 1.00 "
                         "THEN 'b' END IS NULL"),
              (std::vector<std::string>{"0"}));
    EXPECT_EQ(outcome(m, "SELECT COUNT(*) FROM KIV.O"), (std::vector<std::string>{"192"}));
}

// The messages of the codes a CASE and the type rules answer carry the
// tokens their callers pass: -171 the argument's position and the
// function, -461 the value's type and the CAST's, -433 the value too long,
// -104 for a sort key that is no column's number the engine's own token.
TEST_F(CaseExpressions, MessagesCarryTheirTokens) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.M (F DOUBLE, I INTEGER, T TIMESTAMP)",
                                   "INSERT INTO KIV.M VALUES (1.5E0, 1, '2024-01-01-10.00.00')"})
                  .sqlcode,
              0);
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT CASE WHEN I = 1 THEN 'x' ELSE 1 END FROM KIV.M",
         "SQL0581N  The result expressions of a CASE expression have data types that are not compatible.  "
         "SQLSTATE=42804"},
        {"SELECT DIGITS(F) FROM KIV.M",
         "SQL0171N  The data type, length or value of argument 1 of the function \"DIGITS\" is not valid.  "
         "SQLSTATE=42815"},
        {"SELECT SQRT(-1) FROM KIV.M",
         "SQL0171N  The data type, length or value of argument 1 of the function \"SQRT\" is not valid.  "
         "SQLSTATE=42815"},
        {"SELECT ABS(T) FROM KIV.M",
         "SQL0171N  The data type, length or value of argument 1 of the function \"ABS\" is not valid.  "
         "SQLSTATE=42815"},
        {"SELECT MOD(I, T) FROM KIV.M",
         "SQL0171N  The data type, length or value of argument 2 of the function \"MOD\" is not valid.  "
         "SQLSTATE=42815"},
        {"SELECT YEAR(F) FROM KIV.M",
         "SQL0171N  The data type, length or value of argument 1 of the function \"YEAR\" is not valid.  "
         "SQLSTATE=42815"},
        {"SELECT TIMESTAMP(DATE(T), I) FROM KIV.M",
         "SQL0171N  The data type, length or value of argument 2 of the function \"TIMESTAMP\" is not valid.  "
         "SQLSTATE=42815"},
        {"SELECT COALESCE(I, T) FROM KIV.M",
         "SQL0171N  The data type, length or value of argument 2 of the function \"COALESCE\" is not valid.  "
         "SQLSTATE=42815"},
        {"SELECT NULLIF(F, 'x') FROM KIV.M",
         "SQL0171N  The data type, length or value of argument 2 of the function \"NULLIF\" is not valid.  "
         "SQLSTATE=42815"},
        {"SELECT CAST(I AS DATE) FROM KIV.M",
         "SQL0461N  A value of data type \"INTEGER\" cannot be CAST to the data type \"DATE\".  SQLSTATE=42846"},
        {"SELECT CAST(I AS DECFLOAT) FROM KIV.M",
         "SQL0461N  A value of data type \"INTEGER\" cannot be CAST to the data type \"DECFLOAT\".  SQLSTATE=42846"},
        {"SELECT CAST(T AS CHAR(3)) FROM KIV.M",
         "SQL0433N  The value \"2024-01-01-10.00.00.000000\" is too long for its result type.  SQLSTATE=22001"},
        {"SELECT I FROM KIV.M ORDER BY (- 3)",
         "SQL0104N  The token \"-\" is not expected at this place in the statement.  SQLSTATE=42601"},
        {"SELECT I FROM KIV.M GROUP BY (- 3)",
         "SQL0104N  The token \"-\" is not expected at this place in the statement.  SQLSTATE=42601"},
        {"SELECT I FROM KIV.M ORDER BY 3",
         "SQL0104N  The token \"ORDER BY\" is not expected at this place in the statement.  SQLSTATE=42601"},
    };
    for (const auto& [query, want] : cases) {
        SCOPED_TRACE(query);
        sqlca ca{};
        m.column(7, query, &ca);
        char text[512] = {};
        EXPECT_GT(sqlaintp_api(text, sizeof text, 0, nullptr, &ca), 0);
        EXPECT_EQ(std::string(text), want);
    }
}

}  // namespace
