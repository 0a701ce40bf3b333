// CaseExpressionTest.cpp - CASE expressions on every road a result takes:
// the value of a query, INSERT ... SELECT into a character column, a
// comparison in WHERE, UNION with another value, the type a view records
// and FETCH order by the result; CASE, CAST, IN, LIKE and || of columns,
// literals and their arithmetic give one answer on every road a statement
// gives them (a select item, WHERE, a CASE's WHEN, HAVING, ON, GROUP BY,
// ORDER BY, a function's argument).  The results of a CASE have the common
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

// CASE, CAST, || and the functions of numbers of columns, literals and
// their arithmetic and predicates are written from the typed statement
// tree by one function each, and so
// give one answer wherever they stand: a select item, a comparison in
// WHERE, a CASE's WHEN, HAVING, ORDER BY, GROUP BY and a function's
// argument; a refusal is the same code on every road.
struct RoadCase {
    const char* expression;  // over KIV.E: its value on the row K = 1
    const char* value;       // "SQL<code> <state>" for a refusal
    const char* literal;     // equal to the value
    const char* order;       // the keys ordered by it
};

const RoadCase kRoadCases[] = {
    {"CASE WHEN I > 0 THEN D ELSE 10 END", "9.00", "9", "1,2"},
    {"CASE WHEN D * 2 = 18 THEN 1 ELSE 2.5 END", "1.0", "1", "1,2"},
    {"CASE I WHEN 9 THEN 'nine' ELSE V END", "nine", "'nine'", "2,1"},
    {"CASE D WHEN 9 THEN 'a' ELSE 'b' END", "a", "'a'", "1,2"},
    {"CASE WHEN (D * 2) IS NOT DISTINCT FROM 18 THEN 'T' ELSE 'F' END", "T", "'T'", "2,1"},
    {"CASE WHEN I = 9 THEN T ELSE '2024-01-01 08:00:00' END", "2024-01-01-10.00.00.000000", "'2024-01-01-10.00.00'",
     "2,1"},
    {"CASE DT WHEN '2024-01-01' THEN 1 ELSE 0 END", "1", "1", "2,1"},
    {"CASE WHEN F > 0 THEN F ELSE I END", "2.5E0", "2.5E0", "2,1"},
    {"CASE WHEN I = 9 THEN CASE WHEN D = 9 THEN 1.5 ELSE 2 END ELSE 10 END", "1.5", "1.5", "1,2"},
    {"CASE WHEN I = 9 THEN I + 2147483647 ELSE 0 END", "SQL-802 22003", "0", ""},
    {"CASE WHEN I = 9 THEN 'x' ELSE 1 END", "SQL-581 42804", "1", ""},
    {"CASE DT WHEN 20240101 THEN 'a' ELSE 'b' END", "SQL-401 42818", "'a'", ""},
    {"CAST(D AS INTEGER)", "9", "9", "1,2"},
    {"CAST(D * 3 AS DECIMAL(6,1))", "27.0", "27", "1,2"},
    {"CAST(I AS CHAR(4))", "9   ", "'9'", "2,1"},
    {"CAST(D + 1 AS DOUBLE)", "1.0E1", "10", "1,2"},
    {"CAST(V AS VARCHAR(1))", "a", "'a'", "1,2"},
    {"CAST(CASE WHEN I = 9 THEN D ELSE 0 END AS INTEGER)", "9", "9", "2,1"},
    {"CAST(I * 10000 AS SMALLINT)", "SQL-413 22003", "0", ""},
    {"CAST(V AS INTEGER)", "SQL-420 22018", "0", ""},
    {"CAST(I AS DATE)", "SQL-461 42846", "'2024-01-01'", ""},
    {"V || 'x'", "abx", "'abx'", "1,2"},
    {"I || 'x'", "9x", "'9x'", "2,1"},
    {"D || ''", "9.00", "'9.00'", "2,1"},
    {"F || ''", "2.5E0", "'2.5E0'", "2,1"},
    {"CASE WHEN I = 9 THEN V ELSE 'z' END || CAST(I AS CHAR(2))", "ab9 ", "'ab9'", "1,2"},
    {"I + 1 || 'x'", "10x", "'10x'", "2,1"},
    {"DT || 'x'", "2024-01-01x", "'2024-01-01x'", "1,2"},
    {"ABS(I - 20)", "11", "11", "1,2"},
    {"ROUND(D * 1.5, 1)", "13.500", "13.5", "1,2"},
    {"MOD(I, 4)", "1", "1", "2,1"},
    {"POWER(I, 2)", "81", "81", "2,1"},
    {"SQRT(F * F)", "2.5E0", "2.5E0", "2,1"},
    {"CASE WHEN ABS(I) > 5 THEN 'big' ELSE 'small' END", "big", "'big'", "1,2"},
    {"ABS(I * 2147483647)", "SQL-802 22003", "0", ""},
    {"FLOOR(D / 2) + CEILING(D / 2)", "9", "9", "1,2"},
    {"(D * 1)", "9.00", "9", "1,2"},
    {"(D * 1) + (0.5)", "9.50", "9.5", "1,2"},
};

TEST_F(CaseExpressions, CaseAndCastGiveOneAnswerOnEveryRoad) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.E (K INTEGER, I INTEGER, D DECIMAL(5,2), F DOUBLE, V VARCHAR(10), "
                                   "T TIMESTAMP, DT DATE)",
                                   "INSERT INTO KIV.E VALUES (1, 9, 9.00, 2.5E0, 'ab', '2024-01-01-10.00.00', "
                                   "'2024-01-01'), (2, -3, 12.50, -1.0E0, 'b', '2023-06-01-00.00.00', '2025-01-01')"})
                  .sqlcode,
              0);
    for (const RoadCase& c : kRoadCases) {
        SCOPED_TRACE(c.expression);
        const std::string e = c.expression, value = c.value;
        const bool refused = value.rfind("SQL", 0) == 0;
        auto one = [&](const char* good) { return std::vector<std::string>{refused ? value : std::string(good)}; };
        const std::string compared = e + " = " + c.literal;
        EXPECT_EQ(outcome(m, "SELECT " + e + " FROM KIV.E WHERE K = 1"), one(c.value)) << "select item";
        EXPECT_EQ(outcome(m, "SELECT COUNT(*) FROM KIV.E WHERE K = 1 AND " + compared), one("1")) << "WHERE";
        EXPECT_EQ(outcome(m, "SELECT CASE WHEN " + compared + " THEN 'T' ELSE 'F' END FROM KIV.E WHERE K = 1"),
                  one("T"))
            << "CASE WHEN";
        EXPECT_EQ(outcome(m, "SELECT COUNT(*) FROM KIV.E GROUP BY K, I, D, F, V, T, DT HAVING K = 1 AND " + compared),
                  one("1"))
            << "HAVING";
        EXPECT_EQ(outcome(m, "SELECT " + e + " FROM KIV.E WHERE K = 1 GROUP BY " + e), one(c.value)) << "GROUP BY";
        EXPECT_EQ(outcome(m, "SELECT COALESCE(" + e + ", " + e + ") FROM KIV.E WHERE K = 1"), one(c.value))
            << "function argument";
        std::vector<std::string> keys = outcome(m, "SELECT K FROM KIV.E ORDER BY " + e + ", K");
        std::string order;
        for (const std::string& k : keys) order += (order.empty() ? "" : ",") + k;
        EXPECT_EQ(order, refused ? value : std::string(c.order)) << "ORDER BY";
    }
}

// IN and LIKE of columns, literals, their arithmetic, CASE and CAST: the
// same truth wherever the predicate stands (WHERE, a CASE's WHEN, HAVING,
// ON, ORDER BY of a CASE over it, NOT of it), a refusal the same code.
struct PredicateRoadCase {
    const char* predicate;  // over KIV.E
    const char* truth;      // on the rows K = 1 and K = 2 ("T,F"), or "SQL<code> <state>"
};

const PredicateRoadCase kPredicateRoadCases[] = {
    {"V IN ('ab', 'x')", "T,F"},
    {"V IN ('ab  ')", "T,F"},
    {"D IN (9, 10)", "T,F"},
    {"D * 2 IN (18, 25)", "T,T"},
    {"I NOT IN (9)", "F,T"},
    {"I IN (9)", "T,F"},
    {"DT IN ('2024-01-01', '2024-02-01')", "T,F"},
    {"T IN ('2024-01-01 10:00:00')", "T,F"},
    {"F IN (2.5, 7)", "T,F"},
    {"CASE WHEN I = 9 THEN V ELSE 'zz' END IN ('ab')", "T,F"},
    {"CAST(D AS INTEGER) IN (9, 12)", "T,T"},
    {"I IN (9, 'x')", "SQL-420 22018"},
    {"DT IN (20240101)", "SQL-401 42818"},
    {"V LIKE 'a%'", "T,F"},
    {"V NOT LIKE '_'", "T,F"},
    {"V LIKE 'a!%' ESCAPE '!'", "F,F"},
    {"CASE WHEN I = 9 THEN V ELSE 'x' END LIKE 'a_'", "T,F"},
    {"CAST(I AS CHAR(2)) LIKE '9%'", "T,F"},
    {"I LIKE '9'", "SQL-132 42824"},
    {"DT LIKE '2024%'", "SQL-132 42824"},
    // The character form of an exact value compares as a character string.
    {"CAST(D * 1 AS VARCHAR(10)) = '9.0'", "F,F"},
    {"CAST(D * 1 AS VARCHAR(10)) = '9.00'", "T,F"},
    {"CAST(D * 1 AS VARCHAR(10)) IN ('9.0', '12.5')", "F,F"},
    {"CAST(D * 1 AS VARCHAR(10)) LIKE '9.0'", "F,F"},
    {"CASE WHEN I = 9 THEN CAST(D + 0 AS CHAR(6)) ELSE 'x' END = '9.0'", "F,F"},
    {"CAST(ABS(D) * 1 AS VARCHAR(10)) = '9.0'", "F,F"},
    {"CAST(ABS(D) * 1 AS VARCHAR(10)) = '9.00'", "T,F"},
    // Decimals in parentheses and scalar subqueries compare as numbers.
    {"(D * 1) > (10.0)", "F,T"},
    {"(9.5) > (10.0)", "F,F"},
    {"(D + 0) = (9.0)", "T,F"},
    {"(D * 1) BETWEEN (9.0) AND (9.0)", "T,F"},
    {"(D * 1) IN ((9.0), (12.5))", "T,T"},
    {"(SELECT MIN(D) FROM KIV.E) > (SELECT 10.5 FROM KIV.ONE)", "F,F"},
    {"(SELECT MIN(D) FROM KIV.E) = (SELECT 9.0 FROM KIV.ONE)", "T,T"},
    // A CASE of DECFLOAT results compares as a DECFLOAT.
    {"CASE WHEN K > 0 THEN X END > 1", "F,T"},
    {"CASE WHEN K > 0 THEN X END = 12.5", "F,T"},
    {"CASE WHEN K > 0 THEN X END = '-1.5'", "T,F"},
    {"CASE WHEN K > 0 THEN X END BETWEEN 1 AND 20", "F,T"},
    {"CASE WHEN K > 0 THEN X END = 'ab'", "SQL-420 22018"},
    {"VARCHAR(D * 1) = '9.0'", "F,F"},
    {"CHAR(D * 1) = '9.0'", "F,F"},
    {"RTRIM(CHAR(D * 1)) = '9.0'", "F,F"},
    {"COALESCE(CAST(D * 1 AS VARCHAR(10)), 'x') = '9.0'", "F,F"},
    {"VARCHAR(F * 1) = '2.5'", "F,F"},
};

TEST_F(CaseExpressions, InAndLikeGiveOneTruthOnEveryRoad) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.E (K INTEGER, I INTEGER, D DECIMAL(5,2), F DOUBLE, V VARCHAR(10), "
                                   "T TIMESTAMP, DT DATE, X DECFLOAT)",
                                   "INSERT INTO KIV.E VALUES (1, 9, 9.00, 2.5E0, 'ab', '2024-01-01-10.00.00', "
                                   "'2024-01-01', -1.5), (2, -3, 12.50, -1.0E0, 'b', '2023-06-01-00.00.00', "
                                   "'2025-01-01', 12.5)",
                                   "CREATE TABLE KIV.ONE (Z INTEGER)", "INSERT INTO KIV.ONE VALUES (0)"})
                  .sqlcode,
              0);
    auto joined = [](const std::vector<std::string>& rows) {
        std::string s;
        for (const std::string& r : rows) s += (s.empty() ? "" : ",") + r;
        return s;
    };
    for (const PredicateRoadCase& c : kPredicateRoadCases) {
        SCOPED_TRACE(c.predicate);
        const std::string p = c.predicate, truth = c.truth;
        const bool refused = truth.rfind("SQL", 0) == 0;
        // The keys of the rows where it is true, false; and ordered by it.
        std::string yes, no;
        if (!refused) {
            if (truth[0] == 'T') yes = "1";
            else no = "1";
            if (truth[2] == 'T') yes += yes.empty() ? "2" : ",2";
            else no += no.empty() ? "2" : ",2";
        }
        const std::string whereTrue = refused ? truth : yes, whereFalse = refused ? truth : no;
        const std::string order = refused ? truth : yes.empty() || no.empty() ? "1,2" : yes + "," + no;
        EXPECT_EQ(joined(outcome(m, "SELECT K FROM KIV.E WHERE " + p + " ORDER BY K")), whereTrue) << "WHERE";
        EXPECT_EQ(joined(outcome(m, "SELECT K FROM KIV.E WHERE NOT (" + p + ") ORDER BY K")), whereFalse) << "NOT";
        EXPECT_EQ(joined(outcome(m, "SELECT CASE WHEN " + p + " THEN 'T' WHEN NOT (" + p +
                                        ") THEN 'F' ELSE 'U' END FROM KIV.E ORDER BY K")),
                  truth)
            << "CASE WHEN";
        EXPECT_EQ(joined(outcome(m, "SELECT K FROM KIV.E GROUP BY K, I, D, F, V, T, DT, X HAVING " + p + " ORDER BY K")),
                  whereTrue)
            << "HAVING";
        EXPECT_EQ(joined(outcome(m, "SELECT K FROM KIV.E JOIN KIV.ONE ON " + p + " ORDER BY K")), whereTrue) << "ON";
        EXPECT_EQ(joined(outcome(m, "SELECT K FROM KIV.E ORDER BY CASE WHEN " + p + " THEN 0 ELSE 1 END, K")), order)
            << "ORDER BY";
    }
    // A derived table's column that is the character form of an exact
    // value, or a CASE over it, compares as a character string.
    for (const char* item : {"CAST(D * 1 AS VARCHAR(10))", "CASE WHEN I = 9 THEN CAST(D * 1 AS VARCHAR(10)) END",
                             "CAST(D * 1 AS CHAR(6))"}) {
        SCOPED_TRACE(item);
        EXPECT_EQ(joined(outcome(m, std::string("SELECT K FROM (SELECT K, ") + item +
                                        " AS X FROM KIV.E) S WHERE X = '9.0' ORDER BY K")),
                  "");
        EXPECT_EQ(joined(outcome(m, std::string("SELECT K FROM (SELECT K, ") + item +
                                        " AS X FROM KIV.E) S WHERE X = '9.00' ORDER BY K")),
                  "1");
    }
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
