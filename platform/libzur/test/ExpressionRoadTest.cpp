// ExpressionRoadTest.cpp - values that take a road through an expression:
// every comparison query of a table of cases gives its expected rows over
// plain tables and over copies with an index on either side or both (joins
// of DECIMAL scales, CHAR and VARCHAR, DECIMAL and BIGINT or DOUBLE, date/
// time values and their expressions against texts); every date/time text
// gives the same stored value or the same error on every road (INSERT,
// INSERT ... SELECT, UPDATE, VARCHAR and CHAR host variables, CAST, the
// functions DATE, TIME and TIMESTAMP, a comparison); the date/time
// functions and the arithmetic refuse what they cannot compute.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "CliCalls.h"
#include "IxfReader.h"
#include "UtilityCalls.h"

using esql::var;
using esql::VarChar;

namespace {

using ExpressionRoads = utiltest::ConnectedTwoDatabaseTest<int>;

// The first column of a query's rows, or "SQL<code>" alone when it fails.
constexpr auto outcome = utiltest::rowsOrCode;

std::string replaced(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

// One side of a comparison: a column V (left, table L) or W (right, table R)
// of a type, and its rows.
struct Side {
    const char* type;
    std::vector<std::string> values;  // SQL literals
};

struct Query {
    const char* text;  // {L} and {R} stand for the tables, correlation names L and R
    std::vector<std::string> want;
};

struct ComparisonCase {
    const char* name;
    Side left, right;
    std::vector<Query> queries;
};

// The compared columns of a table of cases: the left one's name and the
// declarations of other columns of its table, the same for the right.
struct Columns {
    std::string left, leftOthers, right, rightOthers;
};

// Every query of each case over the four pairs of plain and indexed tables
// (L and LI, R and RI: an index on the compared column) gives the case's
// rows; "VIEW query [| condition]" is COUNT(*) of a view over the query, of
// the rows that meet the condition.
void comparisons(esql::Module& m, const std::vector<ComparisonCase>& cases, const Columns& col) {
    for (const ComparisonCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string left = "(" + col.left + " " + c.left.type + col.leftOthers + ")",
                          right = "(" + col.right + " " + c.right.type + col.rightOthers + ")";
        ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.L " + left, "CREATE TABLE KIV.LI " + left,
                                       "CREATE INDEX KIV.LIX ON KIV.LI (" + col.left + ")", "CREATE TABLE KIV.R " + right,
                                       "CREATE TABLE KIV.RI " + right, "CREATE INDEX KIV.RIX ON KIV.RI (" + col.right + ")"})
                      .sqlcode,
                  0);
        for (const std::string& v : c.left.values)
            ASSERT_EQ(utiltest::runAll(m, {"INSERT INTO KIV.L (" + col.left + ") VALUES (" + v + ")",
                                           "INSERT INTO KIV.LI (" + col.left + ") VALUES (" + v + ")"})
                          .sqlcode,
                      0);
        for (const std::string& w : c.right.values)
            ASSERT_EQ(utiltest::runAll(m, {"INSERT INTO KIV.R (" + col.right + ") VALUES (" + w + ")",
                                           "INSERT INTO KIV.RI (" + col.right + ") VALUES (" + w + ")"})
                          .sqlcode,
                      0);
        for (const Query& q : c.queries) {
            for (int pair = 0; pair < 4; ++pair) {
                std::string text = replaced(q.text, "{L}", pair & 1 ? "KIV.LI L" : "KIV.L L");
                text = replaced(text, "{R}", pair & 2 ? "KIV.RI R" : "KIV.R R");
                SCOPED_TRACE(text);
                if (text.rfind("VIEW ", 0) == 0) {
                    const size_t bar = text.find(" | ");
                    ASSERT_EQ(m.immediate("CREATE VIEW KIV.J AS " + text.substr(5, bar == std::string::npos ? bar : bar - 5))
                                  .sqlcode,
                              0);
                    EXPECT_EQ(outcome(m, "SELECT COUNT(*) FROM KIV.J" +
                                             (bar == std::string::npos ? std::string() : " WHERE " + text.substr(bar + 3))),
                              q.want);
                    ASSERT_EQ(m.immediate("DROP VIEW KIV.J").sqlcode, 0);
                } else {
                    EXPECT_EQ(outcome(m, text), q.want);
                }
            }
        }
        ASSERT_EQ(utiltest::runAll(m, {"DROP TABLE KIV.L", "DROP TABLE KIV.LI", "DROP TABLE KIV.R", "DROP TABLE KIV.RI"})
                      .sqlcode,
                  0);
    }
}

// Every query of a case over the four pairs of plain and indexed tables
// gives the same, expected rows; so does COUNT(*) of a view over the join
// (its expression columns of the engine's types).
TEST_F(ExpressionRoads, ComparisonsGiveTheSameRowsWithAndWithoutAnIndexOnEitherSide) {
    const std::string ts1 = "2024-02-29-08.30.00.000000", ts2 = "2024-03-01-00.00.00.000000";
    const std::vector<ComparisonCase> cases = {
        {"decimal scales",
         {"DECIMAL(5,2)", {"2.00", "3.50"}},
         {"DECIMAL(7,4)", {"2.0000", "4.0000"}},
         {{"SELECT COUNT(*) FROM {L} JOIN {R} ON L.V = R.W", {"1"}},
          {"SELECT R.W FROM {L} LEFT JOIN {R} ON L.V = R.W ORDER BY L.V", {"2.0000", "-"}},
          {"SELECT L.V FROM {L} WHERE L.V IN (SELECT R.W FROM {R})", {"2.00"}},
          {"SELECT COUNT(*) FROM {L}, {R} WHERE L.V < R.W", {"2"}},
          {"VIEW SELECT L.V FROM {L} JOIN {R} ON L.V = R.W", {"1"}}}},
        {"CHAR and VARCHAR",
         {"CHAR(5)", {"'ab'", "'cd'"}},
         {"VARCHAR(5)", {"'ab'", "'x'"}},
         {{"SELECT COUNT(*) FROM {L} JOIN {R} ON L.V = R.W", {"1"}},
          {"SELECT R.W FROM {L} LEFT JOIN {R} ON L.V = R.W ORDER BY L.V", {"ab", "-"}},
          {"SELECT COUNT(*) FROM {R} JOIN {L} ON R.W = L.V", {"1"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} ON L.V || '' = R.W || ''", {"1"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} ON SUBSTR(L.V, 1, 4) = R.W || '  '", {"1"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V || '' IN ('ab')", {"1"}},
          {"VIEW SELECT L.V FROM {L} JOIN {R} ON L.V = R.W", {"1"}}}},
        {"character expressions",
         {"VARCHAR(5)", {"'ab'", "'ab  '", "'b'"}},
         {"CHAR(3)", {"'ab'"}},
         {{"SELECT COUNT(*) FROM (SELECT DISTINCT L.V || '' AS X FROM {L}) S", {"2"}},
          {"SELECT COUNT(*) FROM (SELECT L.V || '' AS X FROM {L} GROUP BY L.V || '') S", {"2"}},
          {"SELECT COUNT(*) FROM (SELECT L.V || '' AS X FROM {L} UNION SELECT R.W || '' FROM {R}) S", {"2"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} ON L.V || '' = R.W || ''", {"2"}},
          // (|| of a hexadecimal literal is binary data: compared by its
          // bytes, nothing padded, 'ab' || X'01' above 'ab'.)
          {"SELECT COUNT(*) FROM {L} WHERE L.V || X'01' < 'ab'", {"0"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V || X'01' > 'ab'", {"3"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V = 'ab '", {"2"}},
          {"SELECT COUNT(*) FROM (SELECT * FROM {L} UNION SELECT * FROM {L}) S", {"2"}},
          {"SELECT COUNT(*) FROM (SELECT DISTINCT L.* FROM {L}) S", {"2"}}}},
        {"31-digit DECIMAL and BIGINT",
         {"DECIMAL(31,2)", {"1234567890123456789.00", "1234567890123456788.50"}},
         {"BIGINT", {"1234567890123456789", "1234567890123456788"}},
         {{"SELECT R.W FROM {L} JOIN {R} ON L.V = R.W", {"1234567890123456789"}},
          {"SELECT R.W FROM {L} JOIN {R} ON R.W = L.V", {"1234567890123456789"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} ON L.V > R.W", {"2"}}}},
        {"DECIMAL and DOUBLE",
         {"DECIMAL(5,2)", {"2.50", "2.40"}},
         {"DOUBLE", {"2.5E0", "9E0"}},
         {{"SELECT L.V FROM {L} JOIN {R} ON L.V = R.W", {"2.50"}}}},
        {"TIMESTAMP and VARCHAR",
         {"TIMESTAMP", {"'2024-02-29 08:30:00'", "'2024-03-01-00.00.00'"}},
         {"VARCHAR(30)", {"'2024-02-29-08.30.00.000000'", "'2024-03-01'"}},
         {{"SELECT COUNT(*) FROM {L} JOIN {R} ON L.V = R.W", {"2"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V IN (SELECT R.W FROM {R})", {"2"}},
          {"SELECT COUNT(*) FROM {R} WHERE R.W IN (SELECT L.V FROM {L})", {"2"}},
          {"SELECT COUNT(*) FROM {R} WHERE R.W = (SELECT MAX(L.V) FROM {L})", {"1"}},
          {"SELECT L.V FROM {L} UNION SELECT R.W FROM {R} ORDER BY 1", {ts1, ts2}},
          {"SELECT R.W FROM {R} UNION SELECT L.V FROM {L} ORDER BY 1", {ts1, ts2}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} ON COALESCE(L.V, '2000-01-01') = R.W", {"2"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} ON L.V + 1 MICROSECOND > R.W", {"3"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V + 1 MICROSECOND = '2024-02-29 08:30:00.000001'", {"1"}},
          {"SELECT MAX(L.V) FROM {L} HAVING MAX(L.V) = '2024-03-01'", {ts2}},
          {"SELECT COUNT(*) FROM {L} WHERE TIME(L.V) = '08:30:00'", {"1"}},
          {"SELECT CAST(L.V AS DATE) FROM {L} ORDER BY 1", {"2024-02-29", "2024-03-01"}},
          {"SELECT CAST(L.V AS TIME) FROM {L} ORDER BY 1", {"00.00.00", "08.30.00"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V = '2024-02-29 08:30:00   '", {"1"}},
          {"SELECT COUNT(*) FROM {L} WHERE CASE WHEN L.V IS NULL THEN '2000-01-01' ELSE L.V END = '2024-03-01'",
           {"1"}},
          {"SELECT COUNT(*) FROM {L} WHERE NULLIF(L.V, '2024-03-01') IS NULL", {"1"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V = 20240301", {"SQL-401"}},
          {"SELECT COUNT(*) FROM (SELECT MAX(L.V) AS N FROM {L}) S WHERE S.N = '2024-03-01'", {"1"}},
          {"WITH W (Y, Z) AS (SELECT MAX(L.V), 1 FROM {L}) SELECT COUNT(*) FROM W WHERE Y = '2024-03-01'", {"1"}},
          {"SELECT COUNT(*) FROM {R} WHERE R.W IN ((SELECT MAX(L.V) FROM {L}), '2000-01-01')", {"1"}},
          {"VIEW SELECT MAX(L.V) AS N, MIN(L.V) + 1 DAY AS E FROM {L} | N = '2024-03-01' AND E = '2024-03-01 08:30:00'",
           {"1"}},
          {"VIEW SELECT L.V FROM {L} JOIN {R} ON L.V = R.W", {"2"}}}},
        {"TIMESTAMP and DATE",
         {"TIMESTAMP", {"'2024-02-29 00:00:00'", "'2024-02-29 08:30:00'"}},
         {"DATE", {"'2024-02-29'"}},
         {{"SELECT COUNT(*) FROM {L} JOIN {R} ON L.V = R.W", {"1"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} ON R.W < L.V", {"1"}}}},
        // Character and graphic strings compare by their characters,
        // blank-padded, in every form and either order.
        {"GRAPHIC and CHAR",
         {"GRAPHIC(3)", {"X'00610062'", "X'00630064'", "X'00610009'"}},
         {"CHAR(5)", {"'ab'", "'x'", "'a'"}},
         {{"SELECT COUNT(*) FROM {L} JOIN {R} ON L.V = R.W", {"1"}},
          {"SELECT COUNT(*) FROM {R} JOIN {L} ON R.W = L.V", {"1"}},
          {"SELECT R.W FROM {L} LEFT JOIN {R} ON L.V = R.W ORDER BY L.V", {"-", "ab   ", "-"}},
          {"SELECT COUNT(*) FROM {L}, {R} WHERE L.V < R.W", {"5"}},
          {"SELECT COUNT(*) FROM {L}, {R} WHERE R.W >= L.V", {"6"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V IN (SELECT R.W FROM {R})", {"1"}},
          {"SELECT COUNT(*) FROM {R} WHERE R.W NOT IN (SELECT L.V FROM {L})", {"2"}},
          {"SELECT COUNT(*) FROM {L} WHERE EXISTS (SELECT 1 FROM {R} WHERE R.W = L.V)", {"1"}},
          {"SELECT COUNT(*) FROM {L}, {R} WHERE R.W BETWEEN L.V AND L.V", {"1"}},
          {"SELECT COUNT(*) FROM {L}, {R} WHERE L.V NOT BETWEEN R.W AND R.W", {"8"}},
          {"SELECT COUNT(*) FROM {L}, {R} WHERE R.W IN (L.V, R.W || 'q')", {"1"}},
          {"SELECT COUNT(*) FROM {L}, {R} WHERE CASE R.W WHEN L.V THEN 1 END = 1", {"1"}},
          {"SELECT COUNT(*) FROM (SELECT L.V AS X FROM {L} UNION SELECT R.W FROM {R}) S", {"5"}},
          {"SELECT COUNT(*) FROM (SELECT R.W AS X FROM {R} UNION SELECT L.V FROM {L}) S", {"5"}},
          {"SELECT COUNT(*) FROM (SELECT R.W AS X FROM {R} INTERSECT SELECT L.V FROM {L}) S", {"1"}},
          {"SELECT COUNT(*) FROM (SELECT DISTINCT S.X FROM (SELECT L.V AS X FROM {L} UNION ALL SELECT R.W FROM {R}) S) D",
           {"5"}},
          {"VIEW SELECT L.V FROM {L} JOIN {R} ON L.V = R.W", {"1"}}}},
        // A character literal met with a graphic value is the graphic
        // string of its characters, as INSERT stored it ('ab' is 0061
        // 0062), in every form, as a character column's value is.
        {"VARGRAPHIC and a character literal",
         {"VARGRAPHIC(4)", {"'ab'", "'abcd'", "'é€'"}},
         {"CHAR(2)", {"'ab'"}},
         {{"SELECT COUNT(*) FROM {L} WHERE L.V = 'ab'", {"1"}},
          {"SELECT COUNT(*) FROM {L} WHERE 'abcd' = L.V", {"1"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V = 'é€ '", {"1"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V IN ('abcd', 'x ')", {"1"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V NOT IN ('ab')", {"2"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V BETWEEN 'ab' AND 'ab'", {"1"}},
          {"SELECT COUNT(*) FROM {L} WHERE CASE L.V WHEN 'ab' THEN 1 ELSE 0 END = 1", {"1"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} ON L.V = R.W", {"1"}}}},
        // A graphic string is no date/time: -401 in a comparison, -415 in a
        // set operation, a graphic text of a valid time too.
        {"VARGRAPHIC and TIME",
         {"VARGRAPHIC(8)", {"X'00300038003A00330030003A00300030'"}},
         {"TIME", {"'08:30:00'"}},
         {{"SELECT COUNT(*) FROM {L} JOIN {R} ON L.V = R.W", {"SQL-401"}},
          {"SELECT COUNT(*) FROM {R}, {L} WHERE R.W < L.V", {"SQL-401"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V IN (SELECT R.W FROM {R})", {"SQL-401"}},
          {"SELECT COUNT(*) FROM {R} WHERE R.W IN (SELECT L.V FROM {L})", {"SQL-401"}},
          {"SELECT COUNT(*) FROM {R}, {L} WHERE R.W BETWEEN L.V AND L.V", {"SQL-401"}},
          {"SELECT COUNT(*) FROM (SELECT L.V AS X FROM {L} UNION SELECT R.W FROM {R}) S", {"SQL-415"}}}},
        {"TIME and CHAR",
         {"TIME", {"'08.30.00'", "'09:00:00'"}},
         {"CHAR(10)", {"'08:30:00'", "'9:00'"}},
         {{"SELECT COUNT(*) FROM {L} JOIN {R} ON L.V = R.W AND R.W <> '9:00'", {"1"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} ON L.V = R.W", {"SQL-180"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} ON L.V = TIMESTAMP('2024-01-01 08:30:00')", {"SQL-401"}}}},
        // A text met with a number is read as a DECFLOAT(34): blanks around
        // it dropped, more than 34 digits rounded, -420 for no number (not
        // SQLite's order, where every text is above every number).
        {"INTEGER and VARCHAR numbers",
         {"INTEGER", {"5", "7"}},
         {"VARCHAR(40)", {"' 5.0 '", "'6'", "'5.000000000000000000000000000000000001'"}},
         {{"SELECT COUNT(*) FROM {L} JOIN {R} ON L.V = R.W", {"2"}},
          {"SELECT COUNT(*) FROM {R} JOIN {L} ON R.W = L.V", {"2"}},
          {"SELECT R.W FROM {L} LEFT JOIN {R} ON L.V = R.W AND R.W < '5.1' ORDER BY L.V, R.W",
           {" 5.0 ", "5.000000000000000000000000000000000001", "-"}},
          {"SELECT COUNT(*) FROM {L}, {R} WHERE L.V > R.W", {"3"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V IN (SELECT R.W FROM {R})", {"1"}},
          {"SELECT COUNT(*) FROM {R} WHERE R.W IN (SELECT L.V FROM {L})", {"2"}},
          {"SELECT COUNT(*) FROM {R} WHERE R.W IN (5, 6)", {"3"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V IN ('7', '8')", {"1"}},
          {"SELECT COUNT(*) FROM {R} WHERE R.W BETWEEN 4 AND 5", {"2"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V BETWEEN ' 6' AND '9'", {"1"}},
          {"SELECT SUM(CASE L.V WHEN '5.00' THEN 1 ELSE 0 END) FROM {L}", {"1"}},
          {"SELECT COUNT(*) FROM {R} WHERE CASE R.W WHEN 6 THEN 1 END = 1", {"1"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V = 'abc'", {"SQL-420"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V < 'abc'", {"SQL-420"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V IN ('x', '5')", {"SQL-420"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V BETWEEN '4' AND 'x'", {"SQL-420"}},
          {"SELECT COUNT(*) FROM {L} WHERE CASE L.V WHEN 'x' THEN 1 END = 1", {"SQL-420"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V IN (SELECT R.W || 'x' FROM {R})", {"SQL-420"}},
          {"VIEW SELECT L.V FROM {L} JOIN {R} ON L.V = R.W", {"2"}}}},
        {"DECIMAL and DOUBLE with CHAR",
         {"CHAR(8)", {"'2.5'", "' 2.50'"}},
         {"DECIMAL(5,2)", {"2.50"}},
         {{"SELECT COUNT(*) FROM {L} JOIN {R} ON L.V = R.W", {"2"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V = 2.5E0", {"2"}},
          {"SELECT COUNT(*) FROM {R} WHERE R.W IN (SELECT L.V FROM {L})", {"1"}},
          {"SELECT COUNT(*) FROM {R} WHERE R.W = 'abc'", {"SQL-420"}},
          {"SELECT COUNT(*) FROM {R} WHERE R.W IN (SELECT L.V || 'x' FROM {L})", {"SQL-420"}}}},
        {"DECFLOAT and VARCHAR",
         {"DECFLOAT(34)", {"2.5", "1E+40"}},
         {"VARCHAR(50)", {"'2.50'", "' 1.0E40'"}},
         {{"SELECT COUNT(*) FROM {L} JOIN {R} ON L.V = R.W", {"2"}},
          {"SELECT COUNT(*) FROM {R} WHERE R.W IN (SELECT L.V FROM {L})", {"2"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V = 'abc'", {"SQL-420"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V > '1E+39'", {"1"}}}},
    };
    comparisons(m, cases, {"V", "", "W", ""});
}

// JOIN ... USING and NATURAL JOIN compare their columns as ON L.C = R.C
// does (a text read as the other side's date/time type, -180 for a text of
// no such value, -401 for a value of another kind; a DECIMAL and an integer
// exactly), and so does ON of two columns of one name, with the same rows with
// and without an index on either side; the column of USING (unqualified,
// and in SELECT *) is the one value the join compared, a qualified column
// (R.C, R.*) its table's own value, on the null-producing side of an outer
// join too; so with a table function, derived table or common table
// expression anywhere in the list (on a side of the join too: compared as
// the column it reads), in a joined table in parentheses, in a derived
// table read by S.* and in a view's body, and what cannot be is refused.
TEST_F(ExpressionRoads, UsingAndNaturalJoinsCompareAsOnDoes) {
    const std::string ts1 = "2024-02-29-08.30.00.000000", ts2 = "2024-03-01-00.00.00.000000";
    const std::vector<ComparisonCase> cases = {
        {"TIMESTAMP and VARCHAR",
         {"TIMESTAMP", {"'2024-02-29 08:30:00'", "'2024-03-01-00.00.00'", "'2024-05-05 00:00:00'"}},
         {"VARCHAR(30)", {"'2024-02-29 08:30:00'", "'2024-03-01'", "NULL"}},
         {{"SELECT COUNT(*) FROM {L} JOIN {R} ON L.C = R.C", {"2"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} USING (C)", {"2"}},
          {"SELECT COUNT(*) FROM {R} JOIN {L} USING (C)", {"2"}},
          {"SELECT COUNT(*) FROM {L} NATURAL JOIN {R}", {"2"}},
          {"SELECT COUNT(*) FROM {R} NATURAL JOIN {L}", {"2"}},
          {"SELECT COUNT(*) FROM {L} INNER JOIN {R} USING (C) WHERE L.A IS NULL", {"2"}},
          {"SELECT C FROM {L} JOIN {R} USING (C) ORDER BY 1", {ts1, ts2}},
          {"SELECT * FROM {R} JOIN {L} USING (C) ORDER BY 1", {ts1, ts2}},
          {"SELECT COUNT(*) FROM {L} LEFT JOIN {R} USING (C) WHERE R.C IS NULL", {"1"}},
          {"SELECT COUNT(*) FROM {R} LEFT OUTER JOIN {L} USING (C) WHERE L.C IS NULL", {"1"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} USING (C) JOIN KIV.L M USING (C)", {"2"}},
          {"SELECT COUNT(*) FROM {L} JOIN KIV.L M USING (C) NATURAL JOIN {R}", {"2"}},
          {"VIEW SELECT C FROM {L} JOIN {R} USING (C) | C = '2024-03-01'", {"1"}},
          // A qualified column is its table's own value, on either side,
          // in every clause, the rows those of the join.
          {"SELECT R.C FROM {L} JOIN {R} USING (C) ORDER BY R.C", {"2024-02-29 08:30:00", "2024-03-01"}},
          {"SELECT R.C FROM {R} JOIN {L} USING (C) ORDER BY 1", {"2024-02-29 08:30:00", "2024-03-01"}},
          {"SELECT L.C FROM {R} JOIN {L} USING (C) ORDER BY 1", {ts1, ts2}},
          {"SELECT R.C FROM {L} NATURAL JOIN {R} ORDER BY 1", {"2024-02-29 08:30:00", "2024-03-01"}},
          {"SELECT R.C FROM {R} NATURAL JOIN {L} ORDER BY 1", {"2024-02-29 08:30:00", "2024-03-01"}},
          {"SELECT R.C || '|' || L.C || '|' || C FROM {L} JOIN {R} USING (C) ORDER BY 1",
           {"2024-02-29 08:30:00|" + ts1 + "|" + ts1, "2024-03-01|" + ts2 + "|" + ts2}},
          {"SELECT R.C FROM {L} LEFT JOIN {R} USING (C) ORDER BY L.C", {"2024-02-29 08:30:00", "2024-03-01", "-"}},
          {"SELECT R.C FROM {R} RIGHT JOIN {L} USING (C) ORDER BY L.C", {"2024-02-29 08:30:00", "2024-03-01", "-"}},
          {"SELECT L.C FROM {L} RIGHT JOIN {R} USING (C) WHERE R.C IS NOT NULL ORDER BY R.C", {ts1, ts2}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} USING (C) WHERE R.C = '2024-03-01'", {"1"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} USING (C) WHERE R.C = '2024-03-01-00.00.00.000000'", {"0"}},
          {"SELECT R.C FROM {L} JOIN {R} USING (C) GROUP BY R.C ORDER BY 1", {"2024-02-29 08:30:00", "2024-03-01"}},
          {"SELECT MAX(R.C) FROM {L} JOIN {R} USING (C) GROUP BY C", {"2024-02-29 08:30:00", "2024-03-01"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} USING (C) WHERE EXISTS (SELECT 1 FROM KIV.L M WHERE R.C = '2024-03-01')",
           {"1"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} USING (C) WHERE EXISTS (SELECT 1 FROM KIV.R R WHERE R.C IS NULL)",
           {"2"}},
          {"SELECT R.* FROM {L} JOIN {R} USING (C) ORDER BY 1", {"2024-02-29 08:30:00", "2024-03-01"}},
          {"SELECT R.* FROM {R} NATURAL JOIN {L} ORDER BY 1", {"2024-02-29 08:30:00", "2024-03-01"}},
          {"SELECT L.*, R.* FROM {R} JOIN {L} USING (C) ORDER BY 1", {ts1, ts2}},
          // SELECT * is the join's columns (C once, as compared), no more.
          {"SELECT * FROM {L} JOIN {R} USING (C) INTERSECT SELECT C, L.A, R.B FROM {L} JOIN {R} USING (C) ORDER BY 1",
           {ts1, ts2}},
          {"SELECT * FROM {R} NATURAL JOIN {L} EXCEPT SELECT C, R.B, L.A FROM {L} JOIN {R} USING (C)", {}},
          {"SELECT * FROM {R} FULL JOIN {L} USING (C) WHERE C IS NOT NULL ORDER BY 1",
           {ts1, ts2, "2024-05-05-00.00.00.000000"}},
          {"VIEW SELECT * FROM {L} JOIN {R} USING (C) | C = '2024-03-01' AND A IS NULL AND B IS NULL", {"1"}},
          // ... with a derived table or a common table expression in the list.
          {"SELECT * FROM {L} JOIN {R} USING (C) JOIN (SELECT 5 AS K FROM RURORU.SYSDUMMY1) X ON 1 = 1 "
           "WHERE R.C = '2024-03-01'",
           {ts2}},
          {"SELECT * FROM {L} JOIN {R} USING (C), (SELECT 5 AS K FROM RURORU.SYSDUMMY1) X INTERSECT "
           "SELECT C, L.A, R.B, 5 FROM {L} JOIN {R} USING (C) ORDER BY 1",
           {ts1, ts2}},
          {"WITH W (K) AS (SELECT 5 FROM RURORU.SYSDUMMY1) SELECT * FROM W, {L} JOIN {R} USING (C) "
           "WHERE R.C = '2024-03-01'",
           {"5"}},
          // ... with a table function (with or without a correlation name),
          // a derived table (its columns named or not) or a common table
          // expression on either side of another USING or NATURAL JOIN: the
          // * is the join's columns, R.C and R.* R's own values.
          {"SELECT * FROM {L} JOIN {R} USING (C), TABLE(DB_PARTITIONS()) P WHERE R.C = '2024-03-01'", {ts2}},
          {"SELECT * FROM {L} JOIN {R} USING (C), TABLE(DB_PARTITIONS()) WHERE R.C = '2024-03-01'", {ts2}},
          {"SELECT * FROM {L} JOIN {R} USING (C), TABLE(DB_PARTITIONS()) P INTERSECT "
           "SELECT C, L.A, R.B, P.* FROM {L} JOIN {R} USING (C), TABLE(DB_PARTITIONS()) P ORDER BY 1",
           {ts1, ts2}},
          {"SELECT COUNT(*) FROM (SELECT * FROM TABLE(DB_PARTITIONS()) P, {R} NATURAL JOIN {L} WHERE R.C = '2024-03-01' "
           "INTERSECT SELECT P.*, C, R.B, L.A FROM TABLE(DB_PARTITIONS()) P, {R} NATURAL JOIN {L} "
           "WHERE R.C = '2024-03-01') S",
           {"1"}},
          {"SELECT * FROM {L} JOIN {R} USING (C) JOIN (SELECT C, 5 AS K, A + 1 FROM KIV.L) X USING (C) "
           "WHERE R.C = '2024-03-01'",
           {ts2}},
          {"SELECT * FROM {L} JOIN {R} USING (C) JOIN (SELECT C, 5 AS K, A + 1 FROM KIV.L) X USING (C) INTERSECT "
           "SELECT C, L.A, R.B, 5, NULL FROM {L} JOIN {R} USING (C) ORDER BY 1",
           {ts1, ts2}},
          {"SELECT * FROM {L} JOIN {R} USING (C), (SELECT 5 AS K FROM RURORU.SYSDUMMY1) WHERE R.C = '2024-03-01'", {ts2}},
          {"SELECT COUNT(*) FROM KIV.R O WHERE EXISTS (SELECT * FROM {L} JOIN {R} USING (C), "
           "(SELECT M.C AS D FROM KIV.R M WHERE M.C = O.C) X)",
           {"SQL-206"}},
          {"SELECT * FROM {L} JOIN {R} USING (C) RIGHT JOIN (SELECT C, 5 AS K FROM KIV.L) X USING (C) "
           "WHERE R.C = '2024-03-01' OR R.C IS NULL ORDER BY 1",
           {ts2, "2024-05-05-00.00.00.000000"}},
          {"WITH W AS (SELECT C, 7 AS K FROM KIV.L) SELECT * FROM {L} JOIN {R} USING (C) NATURAL JOIN W "
           "WHERE R.C = '2024-03-01'",
           {ts2}},
          {"WITH W AS (SELECT C, 7 AS K FROM KIV.L) SELECT * FROM {L} JOIN {R} USING (C) NATURAL JOIN W INTERSECT "
           "SELECT C, L.A, R.B, 7 FROM {L} JOIN {R} USING (C) ORDER BY 1",
           {ts1, ts2}},
          {"WITH W (K) AS (SELECT 7 FROM RURORU.SYSDUMMY1) SELECT COUNT(*) FROM (SELECT * FROM W, {L} NATURAL JOIN {R} "
           "WHERE R.C = '2024-03-01' INTERSECT SELECT W.K, C, L.A, R.B FROM W, {L} NATURAL JOIN {R} "
           "WHERE R.C = '2024-03-01') S",
           {"1"}},
          {"SELECT COUNT(*) FROM (SELECT * FROM (SELECT C, 5 AS K FROM KIV.L) X NATURAL JOIN {L} JOIN {R} USING (C) "
           "WHERE R.C = '2024-03-01' INTERSECT SELECT X.C, X.K, L.A, R.B FROM (SELECT C, 5 AS K FROM KIV.L) X "
           "NATURAL JOIN {L} JOIN {R} USING (C) WHERE R.C = '2024-03-01') S",
           {"1"}},
          {"SELECT R.*, X.K FROM (SELECT 5 AS K FROM RURORU.SYSDUMMY1) X NATURAL JOIN {L} JOIN {R} USING (C) ORDER BY 1",
           {"2024-02-29 08:30:00", "2024-03-01"}},
          // ... in a joined table in parentheses, before or after another
          // item (one on the right of USING or NATURAL JOIN is refused).
          {"SELECT R.C FROM ({L} JOIN {R} USING (C)) ORDER BY 1", {"2024-02-29 08:30:00", "2024-03-01"}},
          {"SELECT COUNT(*) FROM ({R} NATURAL JOIN {L})", {"2"}},
          {"SELECT * FROM ({L} JOIN {R} USING (C)) JOIN KIV.L M ON M.C = L.C WHERE R.C = '2024-03-01'", {ts2}},
          {"SELECT COUNT(*) FROM (SELECT * FROM KIV.L M JOIN ({L} JOIN {R} USING (C)) ON M.C = L.C "
           "WHERE R.C = '2024-03-01' INTERSECT SELECT M.C, M.A, L.C, L.A, R.B FROM KIV.L M JOIN ({L} JOIN {R} USING (C)) "
           "ON M.C = L.C WHERE R.C = '2024-03-01') S",
           {"1"}},
          {"SELECT R.* FROM KIV.L M LEFT JOIN ({L} JOIN {R} USING (C)) ON M.C = L.C ORDER BY M.C",
           {"2024-02-29 08:30:00", "2024-03-01", "-"}},
          {"SELECT * FROM KIV.L M JOIN ({L} JOIN {R} USING (C)) USING (C)", {"SQL-104"}},
          {"SELECT * FROM KIV.L M NATURAL JOIN ({L} JOIN {R} USING (C))", {"SQL-104"}},
          // A derived table or common table expression compares its column
          // as the column it reads (an expression is refused: its type is
          // not known; ON compares it).
          {"SELECT COUNT(*) FROM (SELECT R.C FROM {R}) X JOIN {L} USING (C)", {"2"}},
          {"SELECT COUNT(*) FROM (SELECT R.C FROM {R}) X JOIN (SELECT L.C FROM {L}) Y USING (C)", {"2"}},
          {"SELECT X.C FROM {L} JOIN (SELECT R.C, R.B FROM {R}) X USING (C) ORDER BY 1",
           {"2024-02-29 08:30:00", "2024-03-01"}},
          {"SELECT C FROM {L} JOIN (SELECT R.C, R.B FROM {R}) X USING (C) ORDER BY 1", {ts1, ts2}},
          {"SELECT X.* FROM {L} LEFT JOIN (SELECT R.C, R.B FROM {R}) X USING (C) ORDER BY L.C",
           {"2024-02-29 08:30:00", "2024-03-01", "-"}},
          {"WITH W AS (SELECT R.C, R.B FROM {R}) SELECT W.C FROM W NATURAL JOIN {L} ORDER BY 1",
           {"2024-02-29 08:30:00", "2024-03-01"}},
          {"SELECT X.C FROM {L} NATURAL JOIN (SELECT R.C, R.B FROM {R}) X ORDER BY 1",
           {"2024-02-29 08:30:00", "2024-03-01"}},
          {"SELECT C FROM {L} NATURAL JOIN (SELECT R.C, R.B FROM {R}) X ORDER BY 1", {ts1, ts2}},
          {"WITH W AS (SELECT R.C, R.B FROM {R}) SELECT * FROM {L} NATURAL JOIN W INTERSECT "
           "SELECT C, L.A, W.B FROM {L} JOIN W USING (C) ORDER BY 1",
           {ts1, ts2}},
          {"SELECT COUNT(*) FROM (SELECT R.C || '' AS C FROM {R}) X JOIN {L} USING (C)", {"SQL-104"}},
          {"SELECT COUNT(*) FROM (SELECT R.C || '' AS C FROM {R}) X JOIN KIV.R M USING (C)", {"SQL-104"}},
          {"SELECT COUNT(*) FROM (SELECT R.C || '' AS C FROM {R}) X JOIN KIV.R M ON X.C = M.C", {"2"}},
          {"SELECT COUNT(*) FROM KIV.R O WHERE 1 = (SELECT COUNT(*) FROM {L} JOIN (SELECT R.C FROM {R} "
           "WHERE R.C = O.C) X USING (C))",
           {"SQL-104"}},
          // An item before a comma of the list is no side of the join after
          // it; one with a column of its USING or NATURAL JOIN is refused
          // (SQLite would compare that column with it).
          {"SELECT COUNT(*) FROM (SELECT 5 AS K FROM RURORU.SYSDUMMY1) X, {L} JOIN {R} USING (C)", {"2"}},
          {"SELECT COUNT(*) FROM (SELECT 8 AS B FROM RURORU.SYSDUMMY1) W, {L} NATURAL JOIN {R}", {"SQL-104"}},
          {"SELECT COUNT(*) FROM KIV.R M, {L} JOIN {R} USING (C)", {"SQL-104"}},
          // ... in a derived table that the outer query reads by S.*, and in
          // the body of a view.
          {"SELECT S.* FROM (SELECT * FROM {L} JOIN {R} USING (C), TABLE(DB_PARTITIONS()) P WHERE R.C = '2024-03-01') S",
           {ts2}},
          {"SELECT S.* FROM (SELECT R.*, L.A FROM {L} JOIN {R} USING (C)) S ORDER BY 1",
           {"2024-02-29 08:30:00", "2024-03-01"}},
          {"VIEW SELECT * FROM {L} JOIN {R} USING (C), TABLE(DB_PARTITIONS()) P WHERE R.C = '2024-03-01' | "
           "C = '2024-03-01'",
           {"1"}},
          {"VIEW SELECT R.C AS RC, X.* FROM {L} JOIN (SELECT C, 5 AS K FROM KIV.L) X USING (C) JOIN {R} USING (C) | "
           "RC = '2024-03-01' AND C = '2024-03-01'",
           {"1"}}}},
        {"TIMESTAMP and DATE",
         {"TIMESTAMP", {"'2024-02-29 00:00:00'", "'2024-02-29 08:30:00'"}},
         {"DATE", {"'2024-02-29'"}},
         {{"SELECT COUNT(*) FROM {L} JOIN {R} ON L.C = R.C", {"1"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} USING (C)", {"1"}},
          {"SELECT COUNT(*) FROM {R} JOIN {L} USING (C)", {"1"}},
          {"SELECT COUNT(*) FROM {R} NATURAL JOIN {L}", {"1"}},
          {"SELECT R.C FROM {L} JOIN {R} USING (C)", {"2024-02-29"}},
          {"SELECT C FROM {L} JOIN {R} USING (C)", {"2024-02-29-00.00.00.000000"}},
          {"SELECT R.C FROM {R} NATURAL JOIN {L}", {"2024-02-29"}}}},
        {"TIME and CHAR",
         {"TIME", {"'08.30.00'", "'09:00:00'"}},
         {"CHAR(10)", {"'08:30:00'", "'09.00.00'"}},
         {{"SELECT COUNT(*) FROM {L} JOIN {R} ON L.C = R.C", {"2"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} USING (C)", {"2"}},
          {"SELECT COUNT(*) FROM {R} NATURAL JOIN {L}", {"2"}},
          {"SELECT RTRIM(R.C) FROM {L} JOIN {R} USING (C) ORDER BY 1", {"08:30:00", "09.00.00"}},
          {"SELECT C FROM {L} JOIN {R} USING (C) ORDER BY 1", {"08.30.00", "09.00.00"}},
          {"SELECT RTRIM(R.C) FROM {L} LEFT JOIN {R} USING (C) WHERE R.C LIKE '08:%'", {"08:30:00"}}}},
        {"TIME and a CHAR of no time",
         {"TIME", {"'08.30.00'"}},
         {"CHAR(10)", {"'08:30:00'", "'9:00'"}},
         {{"SELECT COUNT(*) FROM {L} JOIN {R} ON L.C = R.C", {"SQL-180"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} USING (C)", {"SQL-180"}},
          {"SELECT COUNT(*) FROM {R} JOIN {L} USING (C)", {"SQL-180"}},
          {"SELECT COUNT(*) FROM {L} NATURAL JOIN {R}", {"SQL-180"}}}},
        {"DATE and TIME",
         {"DATE", {"'2024-02-29'"}},
         {"TIME", {"'08.30.00'"}},
         {{"SELECT COUNT(*) FROM {L} JOIN {R} ON L.C = R.C", {"SQL-401"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} USING (C)", {"SQL-401"}},
          {"SELECT COUNT(*) FROM {R} NATURAL JOIN {L}", {"SQL-401"}}}},
        {"DATE and INTEGER",
         {"DATE", {"'2024-02-29'"}},
         {"INTEGER", {"20240229"}},
         {{"SELECT COUNT(*) FROM {L} JOIN {R} ON L.C = R.C", {"SQL-401"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} USING (C)", {"SQL-401"}},
          {"SELECT COUNT(*) FROM {R} JOIN {L} USING (C)", {"SQL-401"}}}},
        {"31-digit DECIMAL and BIGINT",
         {"DECIMAL(31,2)", {"1234567890123456789.00", "1234567890123456788.50", "2.00"}},
         {"BIGINT", {"1234567890123456789", "1234567890123456788", "2"}},
         {{"SELECT COUNT(*) FROM {L} JOIN {R} ON L.C = R.C", {"2"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} USING (C)", {"2"}},
          {"SELECT COUNT(*) FROM {R} JOIN {L} USING (C)", {"2"}},
          {"SELECT COUNT(*) FROM {R} NATURAL JOIN {L}", {"2"}},
          {"SELECT L.C FROM {R} JOIN {L} USING (C) ORDER BY 1", {"2.00", "1234567890123456789.00"}},
          {"SELECT R.C FROM {R} JOIN {L} USING (C) ORDER BY 1", {"2", "1234567890123456789"}},
          {"SELECT R.C + 1 FROM {L} JOIN {R} USING (C) WHERE R.C < 3", {"3"}},
          {"SELECT COUNT(*) FROM (SELECT R.C FROM {R}) X JOIN {L} USING (C)", {"2"}},
          {"SELECT X.C FROM {L} JOIN (SELECT R.C FROM {R}) X USING (C) ORDER BY 1", {"2", "1234567890123456789"}},
          {"SELECT COUNT(*) FROM (SELECT R.C + 0 AS C FROM {R}) X JOIN {L} USING (C)", {"SQL-104"}}}},
        {"DECIMAL and DOUBLE",
         {"DECIMAL(5,2)", {"2.50", "2.40"}},
         {"DOUBLE", {"2.5E0", "9E0"}},
         {{"SELECT COUNT(*) FROM {L} JOIN {R} ON L.C = R.C", {"1"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} USING (C)", {"1"}},
          {"SELECT COUNT(*) FROM {R} NATURAL JOIN {L}", {"1"}}}},
        {"CHAR and VARCHAR",
         {"CHAR(5)", {"'ab'", "'cd'"}},
         {"VARCHAR(5)", {"'ab  '", "'x'"}},
         {{"SELECT COUNT(*) FROM {L} JOIN {R} ON L.C = R.C", {"1"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} USING (C)", {"1"}},
          {"SELECT COUNT(*) FROM {R} NATURAL JOIN {L}", {"1"}}}},
    };
    comparisons(m, cases, {"C", ", A INTEGER", "C", ", B INTEGER"});
}

// A number on every road where it becomes a character string: a DOUBLE or
// REAL in its floating-point character form (the shortest digits that read
// back as the value, a REAL's as its float value, one digit before the
// point and at least one after it, E and the exponent), an integer its
// digits, a decimal its digits at its scale; the same on each road.
struct CharacterFormCase {
    const char* type;
    const char* value;  // an SQL expression
    const char* form;
};

// The first column of a query's rows fetched through the call-level
// interface into an SQL_C_CHAR buffer of size bytes (SQLBindCol): each
// row's text, its length indicator and the SQLSTATE of a warning ("" for
// none), or the SQLSTATE of a failure alone.
struct CliText {
    std::string text;
    SQLLEN length = 0;
    std::string warning;
    bool operator==(const CliText&) const = default;
};

std::ostream& operator<<(std::ostream& os, const CliText& t) {
    return os << "{\"" << t.text << "\", " << t.length << ", \"" << t.warning << "\"}";
}

std::vector<CliText> cliColumn(CliSession& cli, const std::string& query, SQLLEN size, SQLSMALLINT cType = SQL_C_CHAR) {
    std::vector<CliText> rows;
    SQLHSTMT st = cli.stmt();
    std::string q = query;
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '#');
    SQLLEN ind = 0;
    if (SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS) != SQL_SUCCESS ||
        SQLBindCol(st, 1, cType, buffer.data(), size, &ind) != SQL_SUCCESS) {
        rows.push_back({"failed " + diag(SQL_HANDLE_STMT, st).state, 0, ""});
    } else {
        for (SQLRETURN r; (r = SQLFetch(st)) != SQL_NO_DATA;) {
            if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) {
                rows.push_back({"failed " + diag(SQL_HANDLE_STMT, st).state, 0, ""});
                break;
            }
            EXPECT_EQ(buffer[static_cast<size_t>(size)], '#') << "written past the buffer";
            rows.push_back({buffer.data(), ind, r == SQL_SUCCESS ? "" : diag(SQL_HANDLE_STMT, st).state});
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return rows;
}

TEST_F(ExpressionRoads, EveryRoadWritesANumberInItsCharacterForm) {
    const CharacterFormCase cases[] = {
        {"DOUBLE", "2.5E0", "2.5E0"},
        {"DOUBLE", "-1E0", "-1.0E0"},
        {"DOUBLE", "0.00001E0", "1.0E-5"},
        {"DOUBLE", "-3.25E10", "-3.25E10"},
        {"DOUBLE", "123456789012345678901E0", "1.2345678901234568E20"},
        {"DOUBLE", "0.1E0", "1.0E-1"},
        {"DOUBLE", "0E0", "0.0E0"},
        {"DOUBLE", "1.7976931348623157E308", "1.7976931348623157E308"},
        {"DOUBLE", "1E0 / 3", "3.333333333333333E-1"},
        {"DOUBLE", "1E38", "1.0E38"},
        {"DOUBLE", "-0E0", "0.0E0"},
        {"DOUBLE", "-1E-300", "-1.0E-300"},
        {"REAL", "0.1E0", "1.0E-1"},
        {"REAL", "-2.5E0", "-2.5E0"},
        {"REAL", "2.5E0", "2.5E0"},
        {"REAL", "-1E0", "-1.0E0"},
        {"REAL", "1E-5", "1.0E-5"},
        {"REAL", "1E0 / 3", "3.3333334E-1"},
        {"REAL", "-2E0 / 3", "-6.666667E-1"},
        {"REAL", "1E38", "1.0E38"},
        {"REAL", "3.4028234663852886E38", "3.4028235E38"},
        {"REAL", "1.5E-30", "1.5E-30"},
        {"REAL", "123456789E0", "1.2345679E8"},
        {"REAL", "0E0", "0.0E0"},
        {"REAL", "-0E0", "0.0E0"},
        {"SMALLINT", "-32768", "-32768"},
        {"INTEGER", "42", "42"},
        {"BIGINT", "9000000000", "9000000000"},
        {"DECIMAL(5,2)", "-1.50", "-1.50"},
        {"DECIMAL(31,2)", "12345678901234567890123456789.12", "12345678901234567890123456789.12"},
    };
    const std::string pad(40, ' ');
    CliSession cli("TGT");
    for (const CharacterFormCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        const std::string form = c.form, padded = (form + pad).substr(0, 40);
        const std::string typed = "CAST(" + std::string(c.value) + " AS " + c.type + ")";
        ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.F (X " + std::string(c.type) + ", U VARCHAR(40))",
                                       "CREATE TABLE KIV.C (C CHAR(40), V VARCHAR(40))",
                                       "INSERT INTO KIV.F (X) VALUES (" + std::string(c.value) + ")",
                                       "UPDATE KIV.F SET U = X",
                                       "INSERT INTO KIV.C (C, V) SELECT X, X FROM KIV.F",
                                       "INSERT INTO KIV.C (C, V) VALUES (" + typed + ", " + typed + ")",
                                       "INSERT INTO KIV.C (V) SELECT X FROM KIV.F UNION SELECT X FROM KIV.F"})
                      .sqlcode,
                  0);
        const std::pair<std::string, std::vector<std::string>> roads[] = {
            {"SELECT RTRIM(CHAR(X)) FROM KIV.F", {form}},  // CHAR pads it to its type's length
            {"SELECT VARCHAR(X) FROM KIV.F", {form}},
            {"SELECT CAST(X AS VARCHAR(40)) FROM KIV.F", {form}},
            {"SELECT CAST(X AS CHAR(40)) FROM KIV.F", {padded}},
            {"SELECT X || '|' FROM KIV.F", {form + "|"}},
            {"SELECT '|' || X FROM KIV.F", {"|" + form}},
            {"SELECT CONCAT(X, '|') FROM KIV.F", {form + "|"}},
            {"SELECT X FROM KIV.F", {form}},  // a FETCH into a VARCHAR host variable
            {"SELECT C FROM KIV.C WHERE C IS NOT NULL", {padded, padded}},
            {"SELECT V FROM KIV.C", {form, form, form}},
            {"SELECT U FROM KIV.F", {form}},
            {"SELECT COUNT(*) FROM KIV.F WHERE CHAR(X) = '" + form + "'", {"1"}},
            {"SELECT COUNT(*) FROM KIV.F WHERE X || '' = '" + form + "'", {"1"}},
            {"SELECT COUNT(*) FROM KIV.C WHERE C = VARCHAR((SELECT X FROM KIV.F))", {"2"}},
            {"SELECT RTRIM(CHAR(X)) FROM KIV.F UNION SELECT '" + form + "' FROM RURORU.SYSDUMMY1", {form}},
            {"SELECT VARCHAR(X) FROM KIV.F UNION SELECT V FROM KIV.C", {form}},
        };
        for (const auto& [query, want] : roads) {
            SCOPED_TRACE(query);
            EXPECT_EQ(outcome(m, query), want);
        }
        // A FETCH into a CHAR and a NUL-terminated host variable.
        ASSERT_EQ(m.prepare(5, "SELECT X, X FROM KIV.F").sqlcode, 0);
        ASSERT_EQ(m.open(5).sqlcode, 0);
        char fixed[40], terminated[41];
        EXPECT_EQ(m.fetch(5, {var(fixed, SQL_TYP_CHAR, 40), var(terminated, SQL_TYP_CSTR, 41)}).sqlcode, 0);
        EXPECT_EQ(std::string(fixed, 40), padded);
        EXPECT_EQ(std::string(terminated), form);
        m.close(5);
        // The call-level interface's SQL_C_CHAR: the form NUL-terminated,
        // its length; cut to a shorter buffer with 01004 and the whole
        // length.
        const SQLLEN length = static_cast<SQLLEN>(form.size());
        EXPECT_EQ(cliColumn(cli, "SELECT X FROM KIV.F", 41), (std::vector<CliText>{{form, length, ""}}));
        EXPECT_EQ(cliColumn(cli, "SELECT X FROM KIV.F", 41, SQL_C_DEFAULT), (std::vector<CliText>{{form, length, ""}}));
        EXPECT_EQ(cliColumn(cli, "SELECT X FROM KIV.F", length), (std::vector<CliText>{{form.substr(0, form.size() - 1), length, "01004"}}));
        EXPECT_EQ(cliColumn(cli, "SELECT X FROM KIV.F", length + 1), (std::vector<CliText>{{form, length, ""}}));
        ASSERT_EQ(utiltest::runAll(m, {"DROP TABLE KIV.F", "DROP TABLE KIV.C"}).sqlcode, 0);
    }
}

// The floating-point character form of expressions (a REAL is its float
// value's shortest form), and a number's character form that does not fit
// the string type of a CAST or a column: -433 (22001) and -404, never cut.
TEST_F(ExpressionRoads, CharacterFormsOfExpressionsAndTheirLengths) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.N (D DOUBLE, R REAL, I INTEGER, N DECIMAL(5,2), C CHAR(4))",
                                   "INSERT INTO KIV.N (D, R, I, N) VALUES (2.5E0, 0.5E0, 12345, -1.50)"})
                  .sqlcode,
              0);
    const std::pair<const char*, const char*> cases[] = {
        {"RTRIM(CHAR(REAL(1E0 / 3)))", "3.3333334E-1"},
        {"RTRIM(CHAR(1E0 / 3))", "3.333333333333333E-1"},
        {"RTRIM(CHAR(CAST(1E0 / 3 AS REAL)))", "3.3333334E-1"},
        {"RTRIM(CHAR(D * 2))", "5.0E0"},
        {"RTRIM(CHAR(R + 1))", "1.5E0"},
        {"RTRIM(CHAR(SUM(D)))", "2.5E0"},
        {"RTRIM(CHAR(MAX(D)))", "2.5E0"},
        {"RTRIM(CHAR(MIN(R)))", "5.0E-1"},
        {"RTRIM(CHAR(COALESCE(REAL(1E0 / 3), REAL(D))))", "3.3333334E-1"},
        {"RTRIM(CHAR(REAL(1E0 / 3) + 0))", "3.333333432674408E-1"},  // a REAL's value in DOUBLE arithmetic
        {"CHAR(D) || CHAR(I) || CHAR(N) || '|'", "2.5E0                   12345      -1.50  |"},  // CHAR(24), (11), (7)
        {"CAST(D AS CHAR(5))", "2.5E0"},
        {"CAST(D AS CHAR(4))", "SQL-433"},
        {"CAST(D AS VARCHAR(4))", "SQL-433"},
        {"CAST(I AS CHAR(4))", "SQL-433"},
        {"CAST(N AS VARCHAR(4))", "SQL-433"},
        {"CAST(N AS VARCHAR(5))", "-1.50"},
        {"CAST(C AS VARCHAR(2))", "-"},  // a null string stays null
        {"CAST(D AS CHAR)", "SQL-433"},   // CHAR is CHAR(1)
        {"CAST(I / 10000 AS CHAR)", "1"},
        {"CAST('ab' AS CHARACTER)", "a"},
    };
    for (const auto& [expression, want] : cases) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(outcome(m, std::string("SELECT ") + expression + " FROM KIV.N"), std::vector<std::string>{want});
    }
    // A double that a REAL host variable does not hold is named in its form.
    ASSERT_EQ(m.prepare(5, "SELECT D + 1E39 FROM KIV.N").sqlcode, 0);
    ASSERT_EQ(m.open(5).sqlcode, 0);
    float real = 0;
    const sqlca beyond = m.fetch(5, {var(&real, SQL_TYP_FLOAT, 4)});
    m.close(5);
    EXPECT_EQ(beyond.sqlcode, -304);
    EXPECT_EQ(utiltest::tokens(beyond), "1.0E39");
    EXPECT_EQ(m.immediate("INSERT INTO KIV.N (C) SELECT D FROM KIV.N").sqlcode, -404);
    EXPECT_EQ(m.immediate("UPDATE KIV.N SET C = D * 1000").sqlcode, -404);
    EXPECT_EQ(m.immediate("UPDATE KIV.N SET C = D").sqlcode, -404);
    EXPECT_EQ(m.immediate("UPDATE KIV.N SET C = R").sqlcode, -404);
    EXPECT_EQ(m.immediate("UPDATE KIV.N SET C = D - 2").sqlcode, -404);
    EXPECT_EQ(m.immediate("UPDATE KIV.N SET C = I / 10").sqlcode, 0);
    EXPECT_EQ(outcome(m, "SELECT C FROM KIV.N"), std::vector<std::string>{"1234"});
}

// A value of a REAL column or a REAL expression (REAL(), CAST to REAL) is
// written in its float value's form on every road that makes a string of
// it, and described as REAL; arithmetic on it is a DOUBLE.
TEST_F(ExpressionRoads, RealValuesAreWrittenByTheirFloatValueOnEveryRoad) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.N (D DOUBLE, R REAL, V VARCHAR(40))",
                                   "CREATE TABLE KIV.S (V VARCHAR(40), C CHAR(20))",
                                   "INSERT INTO KIV.N (D, R) VALUES (1E0 / 3, 1E0 / 3)"})
                  .sqlcode,
              0);
    struct RealCase {
        const char* expression;
        const char* form;
        const char* real;  // of REAL(expression)
        SQLSMALLINT type;  // SQLDescribeCol
    };
    const RealCase cases[] = {
        {"R", "3.3333334E-1", "3.3333334E-1", SQL_REAL},
        {"KIV.N.R", "3.3333334E-1", "3.3333334E-1", SQL_REAL},
        {"REAL(D)", "3.3333334E-1", "3.3333334E-1", SQL_REAL},
        {"CAST(D AS REAL)", "3.3333334E-1", "3.3333334E-1", SQL_REAL},
        {"REAL(2E0 / 3)", "6.666667E-1", "6.666667E-1", SQL_REAL},
        {"D", "3.333333333333333E-1", "3.3333334E-1", SQL_DOUBLE},
        {"D * 2", "6.666666666666666E-1", "6.666667E-1", SQL_DOUBLE},
        {"R * 2", "6.666666865348816E-1", "6.666667E-1", SQL_DOUBLE},  // the float's value doubled
        {"DOUBLE(D)", "3.333333333333333E-1", "3.3333334E-1", SQL_DOUBLE},
    };
    const auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    CliSession cli("TGT");
    for (const RealCase& c : cases) {
        SCOPED_TRACE(c.expression);
        const std::string form = c.form, e = c.expression, real = c.real;
        const auto padded = [](const std::string& t) { return (t + std::string(20, ' ')).substr(0, 20); };
        ASSERT_EQ(utiltest::runAll(m, {"DELETE FROM KIV.S", "UPDATE KIV.N SET V = " + e,
                                       "INSERT INTO KIV.S (V, C) SELECT " + e + ", " + e + " FROM KIV.N",
                                       "INSERT INTO KIV.S (V, C) VALUES (REAL((SELECT " + e + " FROM KIV.N)), CAST((SELECT " + e +
                                           " FROM KIV.N) AS REAL))"})
                      .sqlcode,
                  0);
        EXPECT_EQ(outcome(m, "SELECT " + e + " FROM KIV.N"), std::vector<std::string>{form});
        EXPECT_EQ(outcome(m, "SELECT V FROM KIV.N"), std::vector<std::string>{form});
        // The INSERT ... SELECT of the value and the VALUES of its REAL().
        EXPECT_EQ(sorted(outcome(m, "SELECT V FROM KIV.S")), sorted({form, real}));
        EXPECT_EQ(sorted(outcome(m, "SELECT C FROM KIV.S")), sorted({padded(form), padded(real)}));
        EXPECT_EQ(cliColumn(cli, "SELECT " + e + " FROM KIV.N", 41),
                  (std::vector<CliText>{{form, static_cast<SQLLEN>(form.size()), ""}}));
        SQLHSTMT st = cli.stmt();
        std::string q = "SELECT " + e + " FROM KIV.N";
        ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS), SQL_SUCCESS);
        SQLSMALLINT type = 0;
        EXPECT_EQ(SQLDescribeCol(st, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
        EXPECT_EQ(type, c.type);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    // The REAL holds the float: a DOUBLE host variable receives its value,
    // and it equals the REAL of 1/3, not the double.
    ASSERT_EQ(m.prepare(5, "SELECT R FROM KIV.N").sqlcode, 0);
    ASSERT_EQ(m.open(5).sqlcode, 0);
    double stored = 0;
    EXPECT_EQ(m.fetch(5, {var(&stored, SQL_TYP_FLOAT, 8)}).sqlcode, 0);
    m.close(5);
    EXPECT_EQ(stored, static_cast<double>(1.0f / 3));
    EXPECT_EQ(outcome(m, "SELECT COUNT(*) FROM KIV.N WHERE R = 1E0 / 3"), std::vector<std::string>{"0"});
    EXPECT_EQ(outcome(m, "SELECT COUNT(*) FROM KIV.N WHERE R = REAL(1E0 / 3)"), std::vector<std::string>{"1"});
}

// A date/time text on each road: the stored value read back, or the SQLCODE.
struct DateTimeCase {
    const char* type;
    const char* text;
    const char* want;  // the stored form, or "SQL-180" / "SQL-181"
};

TEST_F(ExpressionRoads, EveryDateTimeTextGivesOneValueOrOneErrorOnEveryRoad) {
    const DateTimeCase cases[] = {
        {"TIMESTAMP", "2024-02-29 08:30:00", "2024-02-29-08.30.00.000000"},
        {"TIMESTAMP", "2024-02-29 08:30:00   ", "2024-02-29-08.30.00.000000"},
        {"TIMESTAMP", "2024-02-29T08:30:00.5", "2024-02-29-08.30.00.500000"},
        {"TIMESTAMP", "2024-02-29-08.30.00.123456", "2024-02-29-08.30.00.123456"},
        {"TIMESTAMP", "2024-02-29", "2024-02-29-00.00.00.000000"},
        {"TIMESTAMP", "2024-12-31-24.00.00", "2024-12-31-24.00.00.000000"},
        {"TIMESTAMP", "abc", "SQL-180"},
        {"TIMESTAMP", "20240101", "SQL-180"},
        {"TIMESTAMP", "", "SQL-180"},
        {"TIMESTAMP", " 2024-02-29 08:30:00", "SQL-180"},
        {"TIMESTAMP", "2023-02-29 08:30:00", "SQL-181"},
        {"TIMESTAMP", "2024-01-01 25:00:00", "SQL-181"},
        {"TIMESTAMP", "2024-01-01-24.00.00.000001", "SQL-181"},
        {"TIMESTAMP", "2024-12-31-24.00.00.000000", "2024-12-31-24.00.00.000000"},
        {"TIMESTAMP", "2024-12-31-24.00.01.000000", "SQL-181"},
        {"TIMESTAMP", "2000-02-29-00.00.00.000000", "2000-02-29-00.00.00.000000"},
        {"TIMESTAMP", "1900-02-29-00.00.00.000000", "SQL-181"},
        {"TIMESTAMP", "0000-01-01-00.00.00.000000", "SQL-181"},
        {"TIMESTAMP", "2024-02-29-08.60.00.000000", "SQL-181"},
        {"TIMESTAMP", "2024-02-29-08.30.00.12345a", "SQL-180"},
        {"TIMESTAMP", "2024-02-29-08.30:00.123456", "SQL-180"},
        {"DATE", "2024-02-29", "2024-02-29"},
        {"DATE", "2024-02-29  ", "2024-02-29"},
        {"DATE", "2023-02-29", "SQL-181"},
        {"DATE", "2024-02-30", "SQL-181"},
        {"DATE", "0000-01-01", "SQL-181"},
        {"DATE", "2024-2-29", "SQL-180"},
        {"DATE", "4.00.000", "SQL-180"},
        {"DATE", "8763", "SQL-180"},
        {"DATE", "abc", "SQL-180"},
        {"TIME", "12:30:45", "12.30.45"},
        {"TIME", "12.30.45 ", "12.30.45"},
        {"TIME", "24:00:00", "24.00.00"},
        {"TIME", "25:00:00", "SQL-181"},
        {"TIME", "12:60:00", "SQL-181"},
        {"TIME", "24:00:01", "SQL-181"},
        {"TIME", "", "SQL-180"},
        {"TIME", "12:30", "SQL-180"},
        {"TIME", "12:30.45", "SQL-180"},
    };
    const std::map<std::string, std::string> reference = {
        {"TIMESTAMP", "2024-02-29-08.30.00.000000"}, {"DATE", "2024-02-29"}, {"TIME", "12.30.45"}};
    const std::map<std::string, std::string> function = {
        {"TIMESTAMP", "TIMESTAMP"}, {"DATE", "DATE"}, {"TIME", "TIME"}};
    int key = 0;
    for (const DateTimeCase& c : cases) {
        const std::string type = c.type, text = c.text, want = c.want;
        const std::string lit = "'" + text + "'";
        SCOPED_TRACE(type + " '" + text + "'");
        ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.D (K INTEGER, V " + type + ")",
                                       "CREATE TABLE KIV.S (C VARCHAR(40))", "INSERT INTO KIV.S VALUES (" + lit + ")",
                                       "CREATE TABLE KIV.REF (V " + type + ")",
                                       "INSERT INTO KIV.REF VALUES ('" + reference.at(type) + "')"})
                      .sqlcode,
                  0);
        // Writes row k on one road; the stored value of row k, or the SQLCODE.
        auto stored = [&](int k, const sqlca& ca) -> std::string {
            if (ca.sqlcode < 0) return "SQL" + std::to_string(ca.sqlcode);
            std::vector<std::string> v = outcome(m, "SELECT V FROM KIV.D WHERE K = " + std::to_string(k));
            return v.size() == 1 ? v[0] : "rows " + std::to_string(v.size());
        };
        const std::string k1 = std::to_string(++key), k2 = std::to_string(++key), k3 = std::to_string(++key);
        EXPECT_EQ(stored(key - 2, m.immediate("INSERT INTO KIV.D VALUES (" + k1 + ", " + lit + ")")), want) << "INSERT";
        EXPECT_EQ(stored(key - 1, m.immediate("INSERT INTO KIV.D SELECT " + k2 + ", C FROM KIV.S")), want)
            << "INSERT ... SELECT";
        ASSERT_EQ(m.immediate("INSERT INTO KIV.D VALUES (" + k3 + ", '" + reference.at(type) + "')").sqlcode, 0);
        sqlca up = m.immediate("UPDATE KIV.D SET V = " + lit + " WHERE K = " + k3);
        EXPECT_EQ(stored(key, up), want) << "UPDATE";
        // Host variables: VARCHAR, and CHAR(30) padded with blanks.
        VarChar vc(text);
        ASSERT_EQ(m.prepare(4, "INSERT INTO KIV.D VALUES (?, ?)").sqlcode, 0);
        int32_t k = ++key;
        EXPECT_EQ(stored(k, m.execute(4, {var(&k, SQL_TYP_INTEGER, 4), var(&vc, SQL_TYP_VARCHAR, 40)})), want)
            << "VARCHAR host variable";
        char fixed[30];
        std::memset(fixed, ' ', sizeof fixed);
        std::memcpy(fixed, text.data(), text.size());
        k = ++key;
        EXPECT_EQ(stored(k, m.execute(4, {var(&k, SQL_TYP_INTEGER, 4), var(fixed, SQL_TYP_CHAR, 30)})), want)
            << "CHAR host variable";
        // Expressions: CAST, the function of the type, a comparison with a
        // stored value (found when the text is that value).
        const std::vector<std::string> one = {want};
        EXPECT_EQ(outcome(m, "VALUES CAST(" + lit + " AS " + type + ")"), one) << "CAST";
        EXPECT_EQ(outcome(m, "VALUES " + function.at(type) + "(" + lit + ")"), one) << "function";
        EXPECT_EQ(outcome(m, "SELECT V FROM KIV.REF WHERE V = " + lit),
                  want.rfind("SQL", 0) == 0 ? one : (want == reference.at(type) ? one : std::vector<std::string>{}))
            << "comparison";
        ASSERT_EQ(m.prepare(5, "SELECT V FROM KIV.REF WHERE V = ?").sqlcode, 0);
        sqlca ca = m.open(5, {var(fixed, SQL_TYP_CHAR, 30)});
        VarChar got;
        if (ca.sqlcode == 0) ca = m.fetch(5, {var(&got, SQL_TYP_VARCHAR, 40)});
        m.close(5);
        EXPECT_EQ(ca.sqlcode < 0 ? "SQL" + std::to_string(ca.sqlcode) : ca.sqlcode == 100 ? "none" : got.str(),
                  want.rfind("SQL", 0) == 0 ? want : want == reference.at(type) ? want : "none")
            << "comparison with a CHAR host variable";
        ASSERT_EQ(utiltest::runAll(m, {"DROP TABLE KIV.D", "DROP TABLE KIV.S", "DROP TABLE KIV.REF"}).sqlcode, 0);
    }
}

// The date/time functions and casts: the engine's value, or the error a
// server gives for a field out of range (-181), a string of no such form
// (-180), an argument of another type (-171, a CAST -461) and a result
// beyond the year 9999 (-183); arithmetic on a date/time value is refused
// (-402) rather than read as a number.
TEST_F(ExpressionRoads, DateTimeFunctionsAnswerTheValueOrTheError) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.T (T TIMESTAMP, D DATE, M TIME, E DECFLOAT(16))",
                                   "INSERT INTO KIV.T VALUES ('2024-02-29 08:30:00', '2024-02-29', '08:30:00', 5)"})
                  .sqlcode,
              0);
    const std::pair<const char*, const char*> cases[] = {
        {"DATE('2024-02-29 08:30:00')", "2024-02-29"},
        {"DATE('2024060')", "2024-02-29"},
        {"DATE('2023366')", "SQL-181"},
        {"DATE(738945)", "2024-02-29"},
        {"DATE(1)", "0001-01-01"},
        {"DATE(0)", "SQL-181"},
        {"DATE(3652060)", "SQL-181"},
        {"DATE(2.5E0)", "SQL-171"},
        {"DATE(2.5)", "SQL-171"},  // a decimal of a fraction is no day number
        {"DATE(CAST(738945 AS DECIMAL(9,0)))", "2024-02-29"},
        {"DATE(CAST(0 AS DECIMAL(9,0)))", "SQL-181"},
        {"DATE(E) FROM KIV.T", "SQL-171"},
        {"DAYS(E) FROM KIV.T", "SQL-171"},
        {"YEAR(20240229.0)", "SQL-171"},
        {"MICROSECOND(1.5)", "SQL-171"},
        {"TIMESTAMP('2024-02-29', 83000.0)", "SQL-171"},
        {"DATE('8763')", "SQL-180"},
        {"DATE('08:30:00')", "SQL-180"},
        {"TIME('25:00:00')", "SQL-181"},
        {"TIME('')", "SQL-180"},
        {"TIME('2024-02-29')", "SQL-180"},
        {"TIME('2024-02-29 08:30:00')", "08.30.00"},
        {"TIMESTAMP('2024-02-29', '08:30:00')", "2024-02-29-08.30.00.000000"},
        {"TIMESTAMP('08:30:00')", "SQL-180"},
        {"CAST('abc' AS DATE)", "SQL-180"},
        {"CAST('2023-02-29' AS DATE)", "SQL-181"},
        {"CAST('12:30:45' AS TIME)", "12.30.45"},
        {"CAST('2024-02-29 08:30:00' AS TIMESTAMP)", "2024-02-29-08.30.00.000000"},
        {"CAST(5 AS DATE)", "SQL-461"},
        {"YEAR('2024-13-01')", "SQL-181"},
        {"HOUR('2024-02-29')", "SQL-180"},
        {"DAYS('0001-01-02')", "2"},
        {"MICROSECOND('2024-02-29 08:30:00.25')", "250000"},
        {"DATE('9999-12-31') + 1 DAY", "SQL-183"},
        {"TIMESTAMP('0001-01-01') - 1 MICROSECOND", "SQL-183"},
        {"DATE('2024-02-29') + 1 YEAR", "2025-02-28"},
        {"DATE('2024-02-29') + 9223372036854775807 DAYS", "SQL-183"},
        {"DATE('2024-02-29') + 2 HOURS", "SQL-401"},
        {"TIME('23:30:00') + 1 HOUR", "00.30.00"},
        {"TIME('23:30:00') + 1 DAY", "SQL-401"},
        {"T - T FROM KIV.T", "SQL-402"},
        {"D + 1 FROM KIV.T", "SQL-402"},
        {"-M FROM KIV.T", "SQL-402"},
        {"SUM(T) FROM KIV.T", "SQL-402"},
        {"ABS(D) FROM KIV.T", "SQL-171"},
        {"DIGITS(D) FROM KIV.T", "SQL-171"},
        {"ROUND(T, 0) FROM KIV.T", "SQL-171"},
        {"SQRT(M) FROM KIV.T", "SQL-171"},
        {"COUNT(*) FROM KIV.T WHERE D IN (1.5, '2024-01-01')", "SQL-401"},
        {"COUNT(*) FROM KIV.T WHERE 2.50 IN (2.5, DAYS(D))", "1"},
        {"DAYS(T) - DAYS(D) FROM KIV.T", "0"},
        {"M + 30 MINUTES FROM KIV.T", "09.00.00"},
    };
    for (const auto& [expression, want] : cases) {
        SCOPED_TRACE(expression);
        const std::string e = expression;
        EXPECT_EQ(outcome(m, (e.find(" FROM ") == std::string::npos ? "VALUES " : "SELECT ") + e),
                  std::vector<std::string>{want});
    }
}

// The null value sorts high: after every value in an ascending order,
// before them in a descending one, in every ORDER BY (of a query, a
// subquery, a union, a window, a view's query), with and without an index
// on the column; NULLS FIRST or LAST written in the statement is kept.
// The columns of a set operation (UNION, UNION ALL, EXCEPT, INTERSECT) and
// of the rows of a VALUES clause must have a common type: a number with a
// character or graphic string, a number or a graphic string with a
// date/time, a TIME with a DATE or TIMESTAMP are refused as the statement
// is prepared (-415, 42825), wherever the set operation stands; the pairs
// that have one give their rows.
TEST_F(ExpressionRoads, SetOperationsOfColumnsOfNoCommonTypeAreRefused) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.S (K INTEGER, I INTEGER, N DECIMAL(5,2), F DOUBLE, E DECFLOAT(16), "
                                   "C CHAR(5), V VARCHAR(12), G GRAPHIC(3), W VARGRAPHIC(4), D DATE, T TIME, "
                                   "Z TIMESTAMP)",
                                   "INSERT INTO KIV.S VALUES (1, 2, 2.00, 2.5E0, 3, 'ab', '2024-02-29', X'00610062', "
                                   "X'00610062', '2024-02-29', '08:30:00', '2024-02-29 00:00:00')",
                                   "CREATE TABLE KIV.ST (X VARCHAR(30))"})
                  .sqlcode,
              0);
    const std::vector<std::pair<const char*, const char*>> incompatible = {
        {"I", "C"}, {"N", "V"}, {"F", "G"}, {"E", "W"}, {"I", "D"}, {"N", "T"}, {"F", "Z"}, {"E", "D"},
        {"G", "D"}, {"W", "T"}, {"G", "Z"}, {"T", "D"}, {"Z", "T"}, {"C", "I"}, {"D", "G"}};
    const std::vector<const char*> forms = {
        "SELECT {A} FROM KIV.S UNION SELECT {B} FROM KIV.S",
        "SELECT {A} FROM KIV.S UNION ALL SELECT {B} FROM KIV.S",
        "SELECT {A} FROM KIV.S EXCEPT SELECT {B} FROM KIV.S",
        "SELECT {A} FROM KIV.S INTERSECT SELECT {B} FROM KIV.S",
        "SELECT K, {A} FROM KIV.S UNION SELECT K, {B} FROM KIV.S",
        "SELECT {A} FROM KIV.S UNION SELECT NULL FROM KIV.S UNION ALL SELECT {B} FROM KIV.S",
        "SELECT COUNT(*) FROM (SELECT {A} AS X FROM KIV.S UNION ALL SELECT {B} FROM KIV.S) Q",
        "SELECT K FROM KIV.S WHERE EXISTS (SELECT {A} FROM KIV.S INTERSECT SELECT {B} FROM KIV.S)",
        "WITH Q (X) AS (SELECT {A} FROM KIV.S UNION SELECT {B} FROM KIV.S) SELECT COUNT(*) FROM Q",
        "INSERT INTO KIV.ST (X) SELECT {A} FROM KIV.S UNION SELECT {B} FROM KIV.S",
        "CREATE VIEW KIV.SV AS SELECT {A} FROM KIV.S EXCEPT SELECT {B} FROM KIV.S",
    };
    auto refusedAsPrepared = [&](const std::string& text) {
        SCOPED_TRACE(text);
        const sqlca ca = text.rfind("CREATE", 0) == 0 ? m.immediate(text) : m.prepare(5, text);
        EXPECT_EQ(ca.sqlcode, -415);
        EXPECT_EQ(std::string(ca.sqlstate, 5), "42825");
    };
    for (const auto& [a, b] : incompatible)
        for (const char* form : forms) refusedAsPrepared(replaced(replaced(form, "{A}", a), "{B}", b));
    for (const char* text : {"VALUES (1, 'a'), (2, 3)", "VALUES (CURRENT TIME), (CURRENT DATE)",
                             "WITH Q (X) AS (VALUES (1), ('a')) SELECT COUNT(*) FROM Q",
                             "SELECT K FROM KIV.S WHERE K IN (WITH Q (X) AS (VALUES (1), (CURRENT DATE)) SELECT 1 FROM Q)"})
        refusedAsPrepared(text);
    // The pairs that have a common type give their rows: numbers, character
    // and graphic strings, a character string read as a date/time, a DATE
    // and a TIMESTAMP, NULL, markers and host variables with any.
    const std::vector<std::pair<std::string, std::vector<std::string>>> allowed = {
        {"SELECT I FROM KIV.S UNION SELECT N FROM KIV.S", {"2.00"}},
        {"SELECT N FROM KIV.S UNION ALL SELECT F FROM KIV.S ORDER BY 1", {"2.0E0", "2.5E0"}},
        {"SELECT COUNT(*) FROM (SELECT I AS X FROM KIV.S UNION SELECT E FROM KIV.S UNION SELECT 2 FROM KIV.S) Q", {"2"}},
        {"SELECT COUNT(*) FROM (SELECT C AS X FROM KIV.S UNION SELECT 'ab ' FROM KIV.S) Q", {"1"}},
        {"SELECT COUNT(*) FROM (SELECT C AS X FROM KIV.S UNION SELECT G FROM KIV.S UNION SELECT W FROM KIV.S) Q", {"1"}},
        {"SELECT COUNT(*) FROM (SELECT W AS X FROM KIV.S INTERSECT SELECT C FROM KIV.S) Q", {"1"}},
        {"SELECT D FROM KIV.S UNION SELECT V FROM KIV.S", {"2024-02-29"}},
        {"SELECT V FROM KIV.S EXCEPT SELECT D FROM KIV.S", {}},
        {"SELECT COUNT(*) FROM (SELECT Z AS X FROM KIV.S UNION SELECT D FROM KIV.S) Q", {"1"}},
        {"SELECT T FROM KIV.S UNION SELECT '08.30.00' FROM KIV.S", {"08.30.00"}},
        {"SELECT D FROM KIV.S UNION SELECT NULL FROM KIV.S ORDER BY 1", {"2024-02-29", "-"}},
        {"SELECT NULL FROM KIV.S UNION SELECT G FROM KIV.S ORDER BY 1", {std::string("\0a\0b\0 ", 6), "-"}},
        {"WITH Q (X, Y) AS (VALUES (1, 'a'), (2.5, NULL), (NULL, 'bc')) SELECT COUNT(*) FROM Q", {"3"}},
        {"INSERT INTO KIV.ST (X) SELECT C FROM KIV.S UNION SELECT V FROM KIV.S", {}},
        {"SELECT COUNT(*) FROM KIV.ST", {"2"}},
    };
    for (const auto& [text, want] : allowed) {
        SCOPED_TRACE(text);
        if (text.rfind("INSERT", 0) == 0) {
            EXPECT_EQ(m.immediate(text).sqlcode, 0);
        } else {
            EXPECT_EQ(outcome(m, text), want);
        }
    }
    for (const char* text : {"SELECT I FROM KIV.S UNION SELECT ? FROM KIV.S", "SELECT ? FROM KIV.S UNION SELECT D FROM KIV.S",
                             "SELECT G FROM KIV.S UNION SELECT CAST(? AS VARGRAPHIC(4)) FROM KIV.S",
                             "INSERT INTO KIV.S (K, D) VALUES (1, ?), (2, '2024-01-01'), (3, CURRENT DATE)",
                             // The rows of INSERT ... VALUES are each assigned to the columns.
                             "INSERT INTO KIV.S (K, I) VALUES (1, 2), (2, '3')"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(m.prepare(5, text).sqlcode, 0);
    }
    // A host variable's text is read as the other branch's date.
    int32_t k = 0;
    char d[14] = "2024-02-29   ";
    ASSERT_EQ(m.prepare(6, "SELECT COUNT(*) FROM (SELECT D AS X FROM KIV.S UNION SELECT ? FROM KIV.S) Q").sqlcode, 0);
    ASSERT_EQ(m.open(6, {var(d, SQL_TYP_CSTR, 14)}).sqlcode, 0);
    ASSERT_EQ(m.fetch(6, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
    EXPECT_EQ(k, 1);
    ASSERT_EQ(m.close(6).sqlcode, 0);
}

// The names of a query's result columns as the call-level interface
// describes them, joined by commas; "failed" and the SQLSTATE when it does
// not prepare.
std::string columnNames(CliSession& cli, const std::string& query) {
    SQLHSTMT st = cli.stmt();
    std::string q = query, names;
    if (SQLPrepare(st, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS) != SQL_SUCCESS) {
        names = "failed " + diag(SQL_HANDLE_STMT, st).state;
    } else {
        const std::vector<std::string> all = columnNames(st);
        for (size_t k = 0; k < all.size(); ++k) names += (k ? "," : "") + all[k];
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return names;
}

// A * or Q.* in a branch of a set operation stands for the columns it
// writes out, with their types, as when the branch names them: over one
// table, a join, one table of a join, a view, a derived table and a common
// table expression, with other items around it, at the top, in a subquery,
// a derived table's query, a view's query and INSERT ... SELECT, a column
// of no common type is refused as the statement is prepared (-415, 42825);
// a column of numbers has their common type, graphic strings among
// character strings are graphic, a character value among date/time values
// and a DATE among TIMESTAMPs are read as one.  The result columns keep
// the names SQLite gives them.  A table function's columns have no
// declared type: they are not checked.
TEST_F(ExpressionRoads, StarsOfSetOperationBranchesAreTheirColumns) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.SA (I INTEGER, C CHAR(5), D DATE)",
                                   "CREATE TABLE KIV.SB (D DATE, I INTEGER, C CHAR(5))",
                                   "CREATE TABLE KIV.SN (N DECIMAL(5,2), V VARCHAR(8), D DATE)",
                                   "CREATE TABLE KIV.SG (G GRAPHIC(3), Z TIMESTAMP, T VARCHAR(20))",
                                   "CREATE TABLE KIV.ST (X VARCHAR(30), Y VARCHAR(30), Z VARCHAR(30))",
                                   "INSERT INTO KIV.SA VALUES (2, 'ab', '2024-02-29')",
                                   "INSERT INTO KIV.SB VALUES ('2024-02-29', 2, 'ab')",
                                   "INSERT INTO KIV.SN VALUES (2.00, 'ab', '2024-02-29')",
                                   "INSERT INTO KIV.SG VALUES (X'006100620020', '2024-02-29-00.00.00', "
                                   "'2024-02-29 00:00:00')",
                                   "CREATE VIEW KIV.SVA AS SELECT * FROM KIV.SA",
                                   "CREATE VIEW KIV.SVB AS SELECT * FROM KIV.SB"})
                  .sqlcode,
              0);
    for (const char* text : {
             // one table, a join, one table of a join, * among other items
             "SELECT * FROM KIV.SA UNION SELECT * FROM KIV.SB",
             "SELECT * FROM KIV.SA UNION ALL SELECT * FROM KIV.SB",
             "SELECT * FROM KIV.SA EXCEPT SELECT * FROM KIV.SB",
             "SELECT * FROM KIV.SA INTERSECT SELECT * FROM KIV.SB",
             "SELECT * FROM KIV.SA, KIV.SN UNION SELECT * FROM KIV.SB, KIV.SN",
             "SELECT * FROM KIV.SA JOIN KIV.SN USING (D) UNION SELECT SA.D, I, C, N, V FROM KIV.SA, KIV.SN",
             "SELECT SB.* FROM KIV.SA, KIV.SB UNION SELECT SA.* FROM KIV.SA, KIV.SB",
             "SELECT I, C, D FROM KIV.SA UNION SELECT B.* FROM KIV.SA A JOIN KIV.SB B ON A.I = B.I",
             "SELECT *, 1 FROM KIV.SA UNION SELECT I, C, D, 'x' FROM KIV.SA",
             "SELECT SA.*, SB.I FROM KIV.SA, KIV.SB UNION SELECT I, C, D, D FROM KIV.SA",
             "SELECT I, SA.* FROM KIV.SA UNION SELECT I, D, I, C FROM KIV.SA",
             "SELECT * FROM KIV.SG UNION SELECT D, D, C FROM KIV.SA",
             // a view, a derived table, a common table expression
             "SELECT * FROM KIV.SVA UNION SELECT * FROM KIV.SVB",
             "SELECT * FROM (SELECT I FROM KIV.SA) S UNION SELECT D FROM KIV.SA",
             "SELECT S.* FROM (SELECT I, D FROM KIV.SA) S UNION SELECT I, I FROM KIV.SA",
             "WITH S AS (SELECT D FROM KIV.SB) SELECT * FROM S UNION SELECT I FROM KIV.SA",
             "WITH S (X) AS (SELECT I FROM KIV.SA) SELECT S.* FROM S UNION SELECT C FROM KIV.SA",
             // in a subquery, a derived table's or common table expression's
             // query, a view's query and INSERT ... SELECT
             "SELECT I FROM KIV.SA WHERE EXISTS (SELECT * FROM KIV.SA INTERSECT SELECT * FROM KIV.SB)",
             "SELECT I FROM KIV.SA WHERE I IN (SELECT * FROM (SELECT I FROM KIV.SA) S UNION SELECT D FROM KIV.SB)",
             "SELECT COUNT(*) FROM (SELECT * FROM KIV.SA UNION ALL SELECT * FROM KIV.SB) Q",
             "WITH Q AS (SELECT * FROM KIV.SB UNION SELECT * FROM KIV.SA) SELECT COUNT(*) FROM Q",
             "CREATE VIEW KIV.SV AS SELECT * FROM KIV.SA EXCEPT SELECT * FROM KIV.SB",
             "INSERT INTO KIV.ST SELECT * FROM KIV.SA UNION SELECT * FROM KIV.SB",
         }) {
        SCOPED_TRACE(text);
        const std::string s = text;
        const sqlca ca = s.rfind("SELECT", 0) == 0 || s.rfind("WITH", 0) == 0 ? m.prepare(5, s) : m.immediate(s);
        EXPECT_EQ(ca.sqlcode, -415);
        EXPECT_EQ(std::string(ca.sqlstate, 5), "42825");
    }
    // Branches that have a common type: their rows, each column's values
    // of that type.
    const std::vector<std::pair<std::string, std::vector<std::string>>> allowed = {
        {"SELECT * FROM KIV.SA UNION SELECT * FROM KIV.SN", {"2.00"}},
        {"SELECT * FROM KIV.SN UNION SELECT * FROM KIV.SA", {"2.00"}},
        {"SELECT * FROM KIV.SVA UNION SELECT * FROM KIV.SN", {"2.00"}},
        {"SELECT A.*, 1 FROM KIV.SA A, KIV.SN N UNION SELECT N.*, 1 FROM KIV.SA A, KIV.SN N", {"2.00"}},
        {"WITH S AS (SELECT N FROM KIV.SN) SELECT * FROM S UNION SELECT I FROM KIV.SA", {"2.00"}},
        {"SELECT COUNT(*) FROM (SELECT * FROM KIV.SG UNION SELECT C, Z, T FROM KIV.SA, KIV.SG) Q", {"1"}},
        {"SELECT COUNT(*) FROM (SELECT S.* FROM (SELECT T, Z FROM KIV.SG) S UNION SELECT Z, T FROM KIV.SG) Q", {"1"}},
        {"SELECT * FROM (SELECT D FROM KIV.SA) S UNION SELECT Z FROM KIV.SG", {"2024-02-29-00.00.00.000000"}},
        {"SELECT I FROM KIV.SA WHERE I IN (SELECT * FROM (SELECT N FROM KIV.SN) S UNION SELECT I FROM KIV.SB)", {"2"}},
        // A REAL and a DOUBLE: a DOUBLE.
        {"SELECT * FROM (SELECT REAL(1.5) AS R FROM KIV.SA) S UNION ALL SELECT 1.0000000001E0 FROM KIV.SA",
         {"1.5E0", "1.0000000001E0"}},
        // A * before other items: they line up with the other branches'.
        {"SELECT *, I FROM KIV.SA UNION SELECT I, C, D, I FROM KIV.SA", {"2"}},
        // A derived table's or common table expression's column of an
        // expression without a name is named by its position, and read as
        // its item's type: INTEGER 2 and DECIMAL 2.00 are one row.
        {"SELECT COUNT(*) FROM (SELECT S.*, I FROM (SELECT I + 1, C FROM KIV.SA) S, KIV.SA UNION "
         "SELECT 1, 'x', 2 FROM KIV.SA) Q",
         {"2"}},
        {"SELECT * FROM (SELECT I + 0 FROM KIV.SA) S UNION SELECT N FROM KIV.SN", {"2.00"}},
        {"SELECT * FROM (SELECT DISTINCT I * 1, RTRIM(C) FROM KIV.SA) S UNION SELECT N, V FROM KIV.SN", {"2.00"}},
        {"WITH S AS (SELECT I + 0, C FROM KIV.SA) SELECT * FROM S UNION SELECT N, V FROM KIV.SN", {"2.00"}},
        {"WITH R AS (SELECT 1 FROM KIV.SA), S AS (SELECT I + 0 FROM KIV.SA) SELECT * FROM S AS Z UNION "
         "SELECT N FROM KIV.SN",
         {"2.00"}},
        // A table function's columns have their types: INTEGER numbers,
        // VARCHAR names.
        {"SELECT COUNT(*) FROM (SELECT * FROM TABLE(DB_PARTITIONS()) AS P UNION "
         "SELECT 0.00, HOST_NAME || '  ', 0, SWITCH_NAME FROM TABLE(DB_PARTITIONS()) AS Q) Q",
         {"1"}},
        {"SELECT COUNT(*) FROM (SELECT PARTITION_NUMBER FROM TABLE(DB_PARTITIONS()) AS P UNION "
         "SELECT 0.00 FROM KIV.SA) Q",
         {"1"}},
        {"SELECT * FROM TABLE(DB_PARTITIONS()) AS P UNION SELECT 'x', 'y', 'z', 'w' FROM KIV.SA", {"SQL-415"}},
        {"SELECT COUNT(*) FROM (SELECT TABSCHEMA, TABNAME, INDEX_TYPE FROM TABLE(SYSPROC.ADMIN_GET_TAB_INFO()) AS T "
         "WHERE TABNAME = 'SA' UNION SELECT 'KIV', 'SA   ', 2.00 FROM KIV.SA) Q",
         {"1"}},
    };
    for (const auto& [text, want] : allowed) {
        SCOPED_TRACE(text);
        EXPECT_EQ(outcome(m, text), want);
    }
    ASSERT_EQ(utiltest::runAll(m, {"INSERT INTO KIV.ST SELECT * FROM KIV.SA UNION SELECT * FROM KIV.SN",
                                   "CREATE VIEW KIV.SV AS SELECT * FROM KIV.SA UNION SELECT * FROM KIV.SN"})
                  .sqlcode,
              0);
    EXPECT_EQ(outcome(m, "SELECT X FROM KIV.ST"), std::vector<std::string>{"2.00"});
    EXPECT_EQ(outcome(m, "SELECT I FROM KIV.SV"), std::vector<std::string>{"2.00"});
    // The names of the columns, those converted among them.
    CliSession cli("TGT");
    for (const auto& [text, want] : std::vector<std::pair<std::string, std::string>>{
             {"SELECT * FROM KIV.SA UNION SELECT * FROM KIV.SN", "I,C,D"},
             {"SELECT * FROM KIV.SA, KIV.SN UNION SELECT * FROM KIV.SA, KIV.SN", "I,C,D,N,V,D"},
             {"SELECT * FROM KIV.SA JOIN KIV.SN USING (D) UNION ALL SELECT * FROM KIV.SA JOIN KIV.SN USING (D)",
              "I,C,D,N,V"},
             {"SELECT 0, SN.* FROM KIV.SN UNION SELECT 1, SA.* FROM KIV.SA", "1,N,V,D"},
             {"SELECT * FROM KIV.SG UNION SELECT C, D, C FROM KIV.SA", "G,Z,T"},
             {"SELECT * FROM KIV.SV", "I,C,D"},
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(columnNames(cli, text), want);
    }
}

// A DOUBLE met with a DECFLOAT in a set operation is its shortest digits,
// the value that an assignment to a DECFLOAT(34) column stores: the union
// of a DOUBLE with a DECFLOAT has the rows of the union of that DOUBLE
// written into a DECFLOAT column with the DECFLOAT, in either order and
// through *.  (So the DOUBLE 2^100 and the DECFLOAT of its 31 exact digits
// are two rows, although F = E compares them equal: the comparison matrix
// lists this.)
TEST_F(ExpressionRoads, ADoubleMetWithADecfloatInASetOperationIsTheValueItsAssignmentStores) {
    struct Case {
        const char* number;  // a DOUBLE
        const char* decfloat;
        std::vector<std::string> rows;  // the union's rows, in order
    };
    const Case cases[] = {
        {"1267650600228229401496703205376E0", "1267650600228229401496703205376",
         {"1.2676506002282294E+30", "1267650600228229401496703205376"}},
        {"2.5E0", "2.5", {"2.5"}},
        {"-0E0", "0", {"0"}},
        {"0.1E0", "0.1", {"0.1"}},
        {"1E300", "1E+300", {"1E+300"}},
        {"5E-324", "1", {"5E-324", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const std::string n = c.number, e = c.decfloat;
        ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.F (F DOUBLE)", "CREATE TABLE KIV.E (E DECFLOAT(34))",
                                       "CREATE TABLE KIV.A (E DECFLOAT(34))", "INSERT INTO KIV.F VALUES (" + n + ")",
                                       "INSERT INTO KIV.E VALUES (" + e + ")", "INSERT INTO KIV.A SELECT F FROM KIV.F"})
                      .sqlcode,
                  0);
        EXPECT_EQ(outcome(m, "SELECT E FROM KIV.A UNION SELECT E FROM KIV.E ORDER BY 1"), c.rows);
        EXPECT_EQ(outcome(m, "SELECT F FROM KIV.F UNION SELECT E FROM KIV.E ORDER BY 1"), c.rows);
        EXPECT_EQ(outcome(m, "SELECT E FROM KIV.E UNION SELECT F FROM KIV.F ORDER BY 1"), c.rows);
        EXPECT_EQ(outcome(m, "SELECT * FROM KIV.E UNION SELECT * FROM KIV.F ORDER BY 1"), c.rows);
        EXPECT_EQ(outcome(m, "SELECT COUNT(*) FROM (SELECT F AS X FROM KIV.F INTERSECT SELECT E FROM KIV.A) Q"),
                  std::vector<std::string>{"1"});
        ASSERT_EQ(utiltest::runAll(m, {"DROP TABLE KIV.F", "DROP TABLE KIV.E", "DROP TABLE KIV.A"}).sqlcode, 0);
    }
}

// A column of a set operation whose first branch is a SMALLINT, INTEGER or
// REAL column and whose other branches give a wider INTEGER, BIGINT or
// DOUBLE is of the wider type wherever it is described: a FETCH's
// character form, the type a view records and the column an export
// writes.  (SQLite declares it by the first branch's column: a DOUBLE
// value was fetched as a REAL, an INTEGER recorded as a SMALLINT.)
TEST_F(ExpressionRoads, SetOperationColumnsOfWiderNumbersAreTheWiderType) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.W (S SMALLINT, I INTEGER, B BIGINT, R REAL, F DOUBLE)",
                                   "INSERT INTO KIV.W VALUES (-7, 7, 9000000000, 0.1, 1.0000000001E0)"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    struct Case {
        const char* query;
        const char* type;        // the type a view records
        uint16_t ixfType;        // and the IXF column's (with its length)
        uint32_t ixfLength;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"SELECT S AS X FROM KIV.W UNION ALL SELECT I * 100000 FROM KIV.W", "INTEGER", zurixf::kTypeInteger, 4,
         {"-7", "700000"}},
        {"SELECT I AS X FROM KIV.W UNION ALL SELECT B FROM KIV.W", "BIGINT", zurixf::kTypeBigint, 8,
         {"7", "9000000000"}},
        {"SELECT R AS X FROM KIV.W UNION ALL SELECT F FROM KIV.W", "DOUBLE", zurixf::kTypeFloat, 8,
         {"1.0000000149011612E-1", "1.0000000001E0"}},
        // (An export writes a REAL's value in eight bytes, as it keeps it.)
        {"SELECT R AS X FROM KIV.W UNION SELECT R FROM KIV.W", "REAL", zurixf::kTypeFloat, 8, {"1.0E-1"}},
        {"SELECT S AS X FROM KIV.W UNION ALL SELECT S FROM KIV.W", "SMALLINT", zurixf::kTypeSmallint, 2,
         {"-7", "-7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(outcome(m, c.query), c.rows);
        ASSERT_EQ(m.immediate(std::string("CREATE VIEW KIV.WV AS ") + c.query).sqlcode, 0);
        EXPECT_EQ(outcome(m, "SELECT TYPENAME FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'KIV' AND TABNAME = 'WV'"),
                  std::vector<std::string>{c.type});
        ASSERT_EQ(m.immediate("DROP VIEW KIV.WV").sqlcode, 0);
        ASSERT_EQ(m.commit().sqlcode, 0);
        utiltest::ExportCall ex;
        ex.file = files + "w.ixf";
        ex.select = c.query;
        ex.msgFile = files + "w.msg";
        const sqlca ca = ex.run();
        ASSERT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca);
        zurixf::IxfReader r;
        ASSERT_TRUE(r.open(ex.file).ok());
        ASSERT_EQ(r.columns().size(), 1u);
        EXPECT_EQ(r.columns()[0].sqlType & ~1, c.ixfType);
        EXPECT_EQ(r.columns()[0].length, c.ixfLength);
    }
}

// A graphic column or expression assigned as a whole to a character column
// (UPDATE ... SET, INSERT ... SELECT of any branch, INSERT ... VALUES) is
// the character string (UTF-8) of its characters, not its UTF-16 bytes;
// one too long for the column is -404, as for any character value.  G is
// 'aé ' (a GRAPHIC(3) of two characters), W 'xy' and U+1F600.
TEST_F(ExpressionRoads, GraphicValuesAssignedToCharacterColumnsAreTheirCharacters) {
    struct Case {
        const char* statement;
        const char* want;  // HEX(C) || '|' || HEX(V) of the row with K = 2, or "SQL<code>"
    };
    const Case cases[] = {
        {"UPDATE KIV.GC SET K = 2, C = G, V = W", "61C3A920|7879F09F9880"},
        {"UPDATE KIV.GC SET K = 2, V = RTRIM(G) || W", "-|61C3A97879F09F9880"},
        {"UPDATE KIV.GC SET K = 2, V = CASE WHEN K = 1 THEN G END", "-|61C3A920"},
        {"UPDATE KIV.GC SET K = 2, V = W || W || W", "SQL-404"},
        {"UPDATE KIV.GC SET K = 2, C = W", "SQL-404"},
        {"INSERT INTO KIV.GC (K, C, V) SELECT 2, G, W FROM KIV.GC", "61C3A920|7879F09F9880"},
        {"INSERT INTO KIV.GC (K, C, V) SELECT 0, C, V FROM KIV.GC UNION ALL SELECT 2, G, W FROM KIV.GC",
         "61C3A920|7879F09F9880"},
        {"INSERT INTO KIV.GC (K, V) VALUES (2, (SELECT W FROM KIV.GC))", "-|7879F09F9880"},
        {"INSERT INTO KIV.GC (K, C) SELECT 2, W FROM KIV.GC", "SQL-404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.GC (K INTEGER, C CHAR(4), V VARCHAR(12), G GRAPHIC(3), "
                                       "W VARGRAPHIC(4))",
                                       "INSERT INTO KIV.GC (K, G, W) VALUES (1, X'006100E9', X'00780079D83DDE00')"})
                      .sqlcode,
                  0);
        const sqlca ca = m.immediate(c.statement);
        const std::string want = c.want;
        if (want.rfind("SQL", 0) == 0) {
            EXPECT_EQ("SQL" + std::to_string(ca.sqlcode), want);
        } else {
            EXPECT_EQ(ca.sqlcode, 0);
            EXPECT_EQ(outcome(m, "SELECT COALESCE(HEX(C), '-') || '|' || COALESCE(HEX(V), '-') FROM KIV.GC "
                                 "WHERE K = 2"),
                      std::vector<std::string>{want});
        }
        ASSERT_EQ(m.immediate("DROP TABLE KIV.GC").sqlcode, 0);
    }
}

// A searched UPDATE computes every row's values, and DELETE tests every
// row, against the table as it was when the statement began, whatever order
// the rows are visited in; INSERT's query reads the rows there were before
// it.  Each case starts from the rows (1, 10), (2, 20), (3, 30); its rows are
// K|V in the order of K (- for the null value).
TEST_F(ExpressionRoads, ChangesReadTheTableAsTheStatementBegan) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.UP (K INTEGER, V INTEGER)"}).sqlcode, 0);
    struct Case {
        std::vector<std::string> statements;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {{"UPDATE KIV.UP SET V = (SELECT SUM(V) FROM KIV.UP U2 WHERE U2.K <= KIV.UP.K)"}, {"1|10", "2|30", "3|60"}},
        {{"UPDATE KIV.UP T SET V = (SELECT SUM(U2.V) FROM KIV.UP U2 WHERE U2.K <= T.K)"}, {"1|10", "2|30", "3|60"}},
        {{"UPDATE KIV.UP SET V = 31", "UPDATE KIV.UP SET V = (SELECT SUM(V) FROM KIV.UP U2 WHERE U2.K < KIV.UP.K)"},
         {"1|-", "2|31", "3|62"}},
        // Each row takes the smallest value before it, plus one: the values
        // before the statement, not the ones it has just written.
        {{"UPDATE KIV.UP SET V = COALESCE((SELECT MIN(V) FROM KIV.UP U2 WHERE U2.K < KIV.UP.K), 0) + 1"},
         {"1|1", "2|11", "3|11"}},
        // Two values, and a condition of its own subquery, over the old rows.
        {{"UPDATE KIV.UP T SET V = (SELECT SUM(U2.V) FROM KIV.UP U2 WHERE U2.K <= T.K), K = K + 10 "
          "WHERE T.K IN (SELECT K FROM KIV.UP WHERE V > 10)"},
         {"1|10", "12|30", "13|60"}},
        {{"UPDATE KIV.UP SET V = V + (SELECT MAX(V) FROM KIV.UP)"}, {"1|40", "2|50", "3|60"}},
        {{"UPDATE KIV.UP SET V = (SELECT MAX(V) FROM KIV.UP) WHERE K = 9"}, {"1|10", "2|20", "3|30"}},
        {{"DELETE FROM KIV.UP WHERE (SELECT COUNT(*) FROM KIV.UP U2 WHERE U2.K < KIV.UP.K) = 1"}, {"1|10", "3|30"}},
        {{"DELETE FROM KIV.UP WHERE V > (SELECT MIN(V) FROM KIV.UP U2 WHERE U2.K > KIV.UP.K) - 15"}, {"3|30"}},
        {{"INSERT INTO KIV.UP SELECT K + 3, V FROM KIV.UP", "INSERT INTO KIV.UP SELECT MAX(K) + 1, COUNT(*) FROM KIV.UP"},
         {"1|10", "2|20", "3|30", "4|10", "5|20", "6|30", "7|6"}},
    };
    const char* const rows =
        "SELECT TRIM(CHAR(K)) || '|' || COALESCE(TRIM(CHAR(V)), '-') FROM KIV.UP ORDER BY K";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements.back());
        ASSERT_EQ(utiltest::runAll(m, {"DELETE FROM KIV.UP", "INSERT INTO KIV.UP VALUES (1, 10), (2, 20), (3, 30)"})
                      .sqlcode,
                  0);
        for (const std::string& s : c.statements) ASSERT_GE(m.immediate(s).sqlcode, 0) << s;
        ASSERT_EQ(m.commit().sqlcode, 0);
        EXPECT_EQ(outcome(m, rows), c.rows);
    }
    // Through the call-level interface, with markers among the values and
    // in the condition: the values still read the rows before the change.
    ASSERT_EQ(utiltest::runAll(m, {"DELETE FROM KIV.UP", "INSERT INTO KIV.UP VALUES (1, 10), (2, 20), (3, 30)"}).sqlcode,
              0);
    {
        CliSession cli("TGT");
        SQLHSTMT st = cli.stmt();
        std::string u = "UPDATE KIV.UP SET V = (SELECT SUM(V) FROM KIV.UP U2 WHERE U2.K <= KIV.UP.K) + ? WHERE K >= ?";
        SQLINTEGER add = 1, from = 2;
        ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &add, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &from, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(u.data()), SQL_NTS), SQL_SUCCESS);
        SQLLEN count = 0;
        EXPECT_EQ(SQLRowCount(st, &count), SQL_SUCCESS);
        EXPECT_EQ(count, 2);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_COMMIT), SQL_SUCCESS);
    }
    EXPECT_EQ(outcome(m, rows), (std::vector<std::string>{"1|10", "2|31", "3|61"}));
    // A table whose columns are named ROWID, _ROWID_ and OID (no name of
    // SQLite's is left for the row id): the same, by every road; rows alike
    // in every column (the two K = 2) take the same values, nulls match.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.UA (K INTEGER, V INTEGER, ROWID INTEGER, \"_ROWID_\" INTEGER, "
                                   "OID INTEGER)"})
                  .sqlcode,
              0);
    const char* const fill = "INSERT INTO KIV.UA VALUES (1, 1, NULL, 1, 1), (2, 1, 1, 1, 1), (2, 1, 1, 1, 1), "
                             "(3, 1, 1, NULL, 1), (4, 1, 1, 1, NULL)";
    const char* const named = "SELECT TRIM(CHAR(K)) || '|' || TRIM(CHAR(V)) FROM KIV.UA ORDER BY K";
    const struct {
        const char* road;
        const char* update;
        std::vector<std::string> rows;
    } named3[] = {
        {"embedded", "UPDATE KIV.UA SET V = (SELECT SUM(V) FROM KIV.UA U WHERE U.K <= KIV.UA.K)",
         {"1|1", "2|3", "2|3", "3|4", "4|5"}},
        {"embedded", "UPDATE KIV.UA T SET V = (SELECT SUM(U.V) FROM KIV.UA U WHERE U.K <= T.K) + T.K WHERE T.K >= 3",
         {"1|1", "2|1", "2|1", "3|7", "4|9"}},
        {"call-level", "UPDATE KIV.UA SET V = (SELECT SUM(V) FROM KIV.UA U WHERE U.K <= KIV.UA.K)",
         {"1|1", "2|3", "2|3", "3|4", "4|5"}},
        {"zuradm", "UPDATE KIV.UA SET V = (SELECT SUM(V) FROM KIV.UA U WHERE U.K <= KIV.UA.K)",
         {"1|1", "2|3", "2|3", "3|4", "4|5"}},
    };
    for (const auto& c : named3) {
        SCOPED_TRACE(std::string(c.road) + ": " + c.update);
        ASSERT_EQ(utiltest::runAll(m, {"DELETE FROM KIV.UA", fill}).sqlcode, 0);
        ASSERT_EQ(m.commit().sqlcode, 0);
        if (std::string(c.road) == "embedded") {
            ASSERT_EQ(m.immediate(c.update).sqlcode, 0);
            ASSERT_EQ(m.commit().sqlcode, 0);
        } else if (std::string(c.road) == "call-level") {
            CliSession cli("TGT");
            SQLHSTMT st = cli.stmt();
            std::string u = c.update;
            EXPECT_EQ(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(u.data()), SQL_NTS), SQL_SUCCESS);
            SQLFreeHandle(SQL_HANDLE_STMT, st);
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_COMMIT), SQL_SUCCESS);
        } else {
            auto r = inst.run("TGT", c.update);
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        }
        EXPECT_EQ(outcome(m, named), c.rows);
    }
}

TEST_F(ExpressionRoads, NullsSortHighInEveryOrder) {
    for (const char* index : {"", "CREATE INDEX KIV.NX ON KIV.N (I)"}) {
        SCOPED_TRACE(*index ? "with an index" : "without an index");
        ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.N (K INTEGER, I INTEGER, V VARCHAR(4))",
                                       "INSERT INTO KIV.N VALUES (1, 5, 'b'), (2, NULL, 'a'), (3, 3, NULL), (4, NULL, NULL)"})
                      .sqlcode,
                  0);
        if (*index) {
            ASSERT_EQ(m.immediate(index).sqlcode, 0);
        }
        const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
            {"SELECT K FROM KIV.N ORDER BY I, K", {"3", "1", "2", "4"}},
            {"SELECT K FROM KIV.N ORDER BY I ASC, K", {"3", "1", "2", "4"}},
            {"SELECT K FROM KIV.N ORDER BY I DESC, K", {"2", "4", "1", "3"}},
            {"SELECT K FROM KIV.N ORDER BY V DESC, I", {"3", "4", "1", "2"}},
            {"SELECT K FROM KIV.N ORDER BY 0 + I, K", {"3", "1", "2", "4"}},
            {"SELECT K FROM KIV.N ORDER BY CASE WHEN K > 2 THEN V END, K", {"1", "2", "3", "4"}},
            {"SELECT K FROM KIV.N ORDER BY I NULLS FIRST, K", {"2", "4", "3", "1"}},
            {"SELECT K FROM KIV.N ORDER BY I DESC NULLS LAST, K", {"1", "3", "2", "4"}},
            {"SELECT K FROM (SELECT K, I FROM KIV.N ORDER BY I FETCH FIRST 2 ROWS ONLY) S ORDER BY K", {"1", "3"}},
            {"SELECT K FROM (SELECT K, I FROM KIV.N ORDER BY I DESC, K FETCH FIRST 1 ROWS ONLY) S", {"2"}},
            {"SELECT I FROM KIV.N UNION SELECT 4 FROM KIV.N ORDER BY 1", {"3", "4", "5", "-"}},
            {"SELECT ROW_NUMBER() OVER (ORDER BY I, K) FROM KIV.N ORDER BY K", {"2", "3", "1", "4"}},
            {"SELECT ROW_NUMBER() OVER (ORDER BY I DESC, K) FROM KIV.N ORDER BY K", {"3", "1", "4", "2"}},
            {"VIEW SELECT K, I FROM KIV.N ORDER BY I, K FETCH FIRST 3 ROWS ONLY", {"1", "2", "3"}},
        };
        for (const auto& [text, want] : cases) {
            SCOPED_TRACE(text);
            const std::string query = text;
            if (query.rfind("VIEW ", 0) == 0) {
                ASSERT_EQ(m.immediate("CREATE VIEW KIV.NV AS " + query.substr(5)).sqlcode, 0);
                EXPECT_EQ(outcome(m, "SELECT K FROM KIV.NV ORDER BY K"), want);
                ASSERT_EQ(m.immediate("DROP VIEW KIV.NV").sqlcode, 0);
            } else {
                EXPECT_EQ(outcome(m, query), want);
            }
        }
        ASSERT_EQ(m.immediate("DROP TABLE KIV.N").sqlcode, 0);
    }
}

// A string cast to a shorter string type, on every road of an expression:
// a character string cut to n bytes where a character ends (CHAR(n) then
// padded with blanks to n bytes), a graphic string cut to n double-byte
// characters with a surrogate pair kept whole or dropped (GRAPHIC(n) then
// padded with double-byte blanks).
using StringCast = utiltest::ConnectedTwoDatabaseTest<int>;

// The table the casts read: row 1 holds the values, row 2 nulls.  V is
// 'ä' (C3 A4), 'b', '€' (E2 82 AC), 'x'; G is GRAPHIC(3) of two characters
// (stored with a double-byte blank); W is U+1F600 (a surrogate pair), 'a',
// U+1F600 again.
const char* const kCastTable[] = {
    "CREATE TABLE KIV.S (K INTEGER, C CHAR(6), V VARCHAR(12), G GRAPHIC(3), W VARGRAPHIC(5))",
    "INSERT INTO KIV.S VALUES (1, 'abcdef', 'äb€x', X'00610062', X'D83DDE000061D83DDE00'), "
    "(2, NULL, NULL, NULL, NULL)"};

struct StringCastCase {
    const char* expression;  // over the columns of KIV.S
    const char* type;        // the type of its result, for the INSERT ... SELECT road
    const char* hex;         // HEX of its value in row 1
};

TEST_F(StringCast, ShorterTargetsCutAtACharacterOnEveryRoad) {
    ASSERT_EQ(utiltest::runAll(m, {kCastTable[0], kCastTable[1]}).sqlcode, 0);
    const StringCastCase cases[] = {
        {"CAST(C AS VARCHAR(2))", "VARCHAR(2)", "6162"},
        {"CAST(CASE WHEN K = 1 THEN 'abcdef' END AS VARCHAR(2))", "VARCHAR(2)", "6162"},
        {"CAST(C AS CHAR(3))", "CHAR(3)", "616263"},
        {"CAST(V AS CHAR(1))", "CHAR(1)", "20"},  // 'ä' does not fit: a blank
        {"CAST(V AS VARCHAR(1))", "VARCHAR(1)", ""},
        {"CAST(V AS CHAR(2))", "CHAR(2)", "C3A4"},
        {"CAST(V AS CHARACTER(5))", "CHAR(5)", "C3A4622020"},
        {"CAST(V AS VARCHAR(5))", "VARCHAR(5)", "C3A462"},
        {"CAST(V AS CHAR VARYING(4))", "VARCHAR(4)", "C3A462"},
        {"CAST(V AS VARCHAR(6))", "VARCHAR(6)", "C3A462E282AC"},
        {"CAST(V AS CHAR(8))", "CHAR(8)", "C3A462E282AC7820"},
        {"CAST(V AS CHAR)", "CHAR(1)", "20"},  // CHAR is CHAR(1)
        {"CHAR(V, 4)", "CHAR(4)", "C3A46220"},
        {"VARCHAR(V, 4)", "VARCHAR(4)", "C3A462"},
        {"VARCHAR(V, 1)", "VARCHAR(1)", ""},
        {"CAST(G AS VARGRAPHIC(1))", "VARGRAPHIC(1)", "0061"},
        {"CAST(G AS GRAPHIC(2))", "GRAPHIC(2)", "00610062"},
        {"CAST(G AS GRAPHIC(5))", "GRAPHIC(5)", "00610062002000200020"},
        {"CAST(G AS GRAPHIC)", "GRAPHIC(1)", "0061"},  // GRAPHIC is GRAPHIC(1)
        {"CAST(W AS VARGRAPHIC(1))", "VARGRAPHIC(1)", ""},
        {"CAST(W AS GRAPHIC(1))", "GRAPHIC(1)", "0020"},
        {"CAST(W AS VARGRAPHIC(2))", "VARGRAPHIC(2)", "D83DDE00"},
        {"CAST(W AS VARGRAPHIC(3))", "VARGRAPHIC(3)", "D83DDE000061"},
        {"CAST(W AS GRAPHIC(4))", "GRAPHIC(4)", "D83DDE0000610020"},
        {"CAST(W AS VARGRAPHIC(5))", "VARGRAPHIC(5)", "D83DDE000061D83DDE00"},
        {"CAST(CAST(V AS VARCHAR(6)) AS CHAR(4))", "CHAR(4)", "C3A46220"},
        // FOR BIT DATA: bytes, cut anywhere; CHAR padded with blanks.
        {"CAST(V AS CHAR(1) FOR BIT DATA)", "CHAR(1) FOR BIT DATA", "C3"},
        {"CAST(C AS CHAR(8) FOR BIT DATA)", "CHAR(8) FOR BIT DATA", "6162636465662020"},
        {"CAST(C AS CHAR FOR BIT DATA)", "CHAR(1) FOR BIT DATA", "61"},
        {"CAST(V AS VARCHAR(3) FOR BIT DATA)", "VARCHAR(3) FOR BIT DATA", "C3A462"},
        {"CAST(V AS VARCHAR(20) FOR BIT DATA)", "VARCHAR(20) FOR BIT DATA", "C3A462E282AC78"},
        {"CAST(G AS CHAR(3) FOR BIT DATA)", "CHAR(3) FOR BIT DATA", "006100"},
    };
    for (const StringCastCase& c : cases) {
        SCOPED_TRACE(c.expression);
        const std::string e = c.expression, hex = c.hex;
        const bool graphic = std::string(c.type).find("GRAPHIC") != std::string::npos;
        // LENGTH counts bytes of a character string, double-byte
        // characters of a graphic one.
        const std::string length = std::to_string(hex.size() / (graphic ? 4 : 2));
        const std::vector<std::string> values = {hex, "-"};
        const std::pair<std::string, std::vector<std::string>> roads[] = {
            {"SELECT HEX(" + e + ") FROM KIV.S ORDER BY K", values},
            {"SELECT LENGTH(" + e + ") FROM KIV.S ORDER BY K", {length, "-"}},
            {"SELECT K FROM KIV.S WHERE HEX(" + e + ") = '" + hex + "'", {"1"}},
            {"SELECT K FROM KIV.S WHERE LENGTH(" + e + ") = " + length, {"1"}},
            {"SELECT HEX(X) FROM (SELECT K, " + e + " AS X FROM KIV.S) D ORDER BY K", values},
            {"WITH D AS (SELECT K, " + e + " AS X FROM KIV.S) SELECT HEX(X) FROM D ORDER BY K", values},
            {"SELECT (SELECT HEX(" + e + ") FROM KIV.S Q WHERE Q.K = S.K) FROM KIV.S S ORDER BY K", values},
        };
        for (const auto& [query, want] : roads) {
            SCOPED_TRACE(query);
            EXPECT_EQ(outcome(m, query), want);
        }
        ASSERT_EQ(m.immediate("CREATE VIEW KIV.SV AS SELECT K, " + e + " AS X FROM KIV.S").sqlcode, 0);
        EXPECT_EQ(outcome(m, "SELECT HEX(X) FROM KIV.SV ORDER BY K"), values);
        ASSERT_EQ(m.immediate("DROP VIEW KIV.SV").sqlcode, 0);
        // INSERT ... SELECT into a column of the result's type: stored as
        // the cast gives it (a value not cut would be -404).
        ASSERT_EQ(m.immediate("CREATE TABLE KIV.O (K INTEGER, X " + std::string(c.type) + ")").sqlcode, 0);
        EXPECT_EQ(m.immediate("INSERT INTO KIV.O SELECT K, " + e + " FROM KIV.S").sqlcode, 0);
        EXPECT_EQ(outcome(m, "SELECT HEX(X) FROM KIV.O ORDER BY K"), values);
        ASSERT_EQ(m.immediate("DROP TABLE KIV.O").sqlcode, 0);
    }
    // A host variable's value is cut the same way.
    const std::pair<const char*, const char*> markers[] = {
        {"CAST(? AS CHAR(1))", "20"},
        {"CAST(? AS VARCHAR(5))", "C3A462"},
        {"CAST(? AS CHAR(5))", "C3A4622020"},
        {"VARCHAR(?, 4)", "C3A462"},
    };
    char value[] = "äb€x";
    for (const auto& [expression, hex] : markers) {
        SCOPED_TRACE(expression);
        char out[64] = {};
        ASSERT_EQ(m.prepare(6, std::string("SELECT HEX(") + expression + ") FROM KIV.S WHERE K = 1").sqlcode, 0);
        ASSERT_EQ(m.open(6, {var(value, SQL_TYP_CSTR, sizeof value)}).sqlcode, 0);
        EXPECT_EQ(m.fetch(6, {var(out, SQL_TYP_CSTR, sizeof out)}).sqlcode, 0);
        m.close(6);
        EXPECT_EQ(std::string(out), hex);
    }
}

// A date/time cast to a string type shorter than its character form is
// -433 (22001) naming the value, as a number is: cutting it would give
// another value.  One that fits is its form, CHAR padded; FOR BIT DATA its
// bytes.
TEST_F(StringCast, DateTimesThatDoNotFitAreRefused) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.T (D DATE, T TIME, Z TIMESTAMP)",
                                   "INSERT INTO KIV.T VALUES ('2024-02-29', '08:30:00', '2024-02-29-08.30.00.123456')"})
                  .sqlcode,
              0);
    const std::pair<const char*, const char*> fits[] = {
        {"CAST(D AS CHAR(10))", "2024-02-29"},
        {"CAST(D AS CHAR(12)) || '|'", "2024-02-29  |"},
        {"CAST(T AS VARCHAR(8)) || '|'", "08.30.00|"},
        {"CAST(Z AS CHAR(26))", "2024-02-29-08.30.00.123456"},
        {"CAST(D + 1 DAY AS VARCHAR(10))", "2024-03-01"},
        {"HEX(CAST(T AS CHAR(9) FOR BIT DATA))", "30382E33302E303020"},
    };
    for (const auto& [expression, want] : fits) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(outcome(m, std::string("SELECT ") + expression + " FROM KIV.T"), std::vector<std::string>{want});
    }
    const std::pair<const char*, const char*> refusals[] = {
        {"SELECT CAST(D AS CHAR(5)) FROM KIV.T", "2024-02-29"},
        {"SELECT CAST(T AS VARCHAR(5)) FROM KIV.T", "08.30.00"},
        {"SELECT CAST(Z AS CHAR(19)) FROM KIV.T", "2024-02-29-08.30.00.123456"},
        {"SELECT CAST(D + 1 DAY AS CHAR(4)) FROM KIV.T", "2024-03-01"},
        {"SELECT HEX(CAST(D AS CHAR(4) FOR BIT DATA)) FROM KIV.T", "2024-02-29"},
        {"SELECT X FROM (SELECT CAST(Z AS VARCHAR(10)) AS X FROM KIV.T) S", "2024-02-29-08.30.00.123456"},
        {"SELECT COUNT(*) FROM KIV.T WHERE CAST(D AS CHAR(4)) = '2024'", "2024-02-29"},
    };
    for (const auto& [statement, value] : refusals) {
        SCOPED_TRACE(statement);
        sqlca ca{};
        m.column(7, statement, &ca);
        EXPECT_EQ(ca.sqlcode, -433);
        EXPECT_EQ(std::string(ca.sqlstate, 5), "22001");
        EXPECT_EQ(utiltest::tokens(ca), value);
    }
    ASSERT_EQ(m.immediate("CREATE TABLE KIV.O (X CHAR(4))").sqlcode, 0);
    EXPECT_EQ(m.immediate("INSERT INTO KIV.O SELECT CAST(D AS CHAR(4)) FROM KIV.T").sqlcode, -433);
    EXPECT_EQ(outcome(m, "SELECT COUNT(*) FROM KIV.O"), std::vector<std::string>{"0"});
}

// SUBSTR of a character string whose length attribute is known measures
// its start and length against that attribute, as a server does, and pads
// a shorter value with blanks: SUBSTR(V, 1, 3) of a VARCHAR(6) 'a' is 'a  '
// on every road; beyond the attribute it is -138 (22011).  A value whose
// attribute is not known (a host variable) is measured against itself.
TEST_F(StringCast, SubstrMeasuresAgainstTheLengthAttribute) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.U (K INTEGER, V VARCHAR(6), C CHAR(4))",
                                   "INSERT INTO KIV.U VALUES (1, 'a', 'ab'), (2, 'äbc', NULL), (3, NULL, 'x')"})
                  .sqlcode,
              0);
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        // (Bytes: 'äbc' is C3 A4 62 63, and a byte of 'ä' may be cut.)
        {"SUBSTR(V, 1, 3)", {"a  ", "äb", "-"}},
        {"SUBSTR(V, 1, 3) || '|'", {"a  |", "äb|", "-"}},
        {"SUBSTR(V, 2, 5) || '|'", {"     |", "\xA4" "bc  |", "-"}},
        {"SUBSTR(V, 7, 0) || '|'", {"|", "|", "-"}},
        {"SUBSTR(V, 3) || '|'", {"|", "bc|", "-"}},
        {"SUBSTR(V, 7) || '|'", {"|", "|", "-"}},
        {"SUBSTR(V || 'z', 1, 7) || '|'", {"az     |", "äbcz  |", "-"}},
        // POSSTR and LOCATE count bytes as SUBSTR, LEFT and LENGTH do.
        {"POSSTR(V, 'c')", {"0", "4", "-"}},
        {"LOCATE('c', V)", {"0", "4", "-"}},
        {"LEFT(V, 3) || '|'", {"a|", "äb|", "-"}},
        {"SUBSTR(C, 3, 2) || '|'", {"  |", "-", "  |"}},
        {"SUBSTR(V, 1, 7)", {"SQL-138"}},
        {"SUBSTR(V, 8)", {"SQL-138"}},
        {"SUBSTR(V, 0, 1)", {"SQL-138"}},
        {"SUBSTR(V, 2, -1)", {"SQL-138"}},
        {"SUBSTR('ab', 2, 2)", {"SQL-138"}},
    };
    for (const auto& [expression, want] : cases) {
        SCOPED_TRACE(expression);
        const std::string e = expression;
        const std::string roads[] = {
            "SELECT " + e + " FROM KIV.U ORDER BY K",
            "SELECT X FROM (SELECT K, " + e + " AS X FROM KIV.U) D ORDER BY K",
            "WITH D AS (SELECT K, " + e + " AS X FROM KIV.U) SELECT X FROM D ORDER BY K",
            "SELECT (SELECT " + e + " FROM KIV.U Q WHERE Q.K = U.K) FROM KIV.U U ORDER BY K",
        };
        for (const std::string& query : roads) {
            SCOPED_TRACE(query);
            EXPECT_EQ(outcome(m, query), want);
        }
    }
    // In a comparison: the padded substring equals the VARCHAR 'a' under
    // blank padding, in a WHERE and in a join.
    EXPECT_EQ(outcome(m, "SELECT K FROM KIV.U WHERE SUBSTR(V, 1, 4) = 'a' ORDER BY K"), std::vector<std::string>{"1"});
    EXPECT_EQ(outcome(m, "SELECT A.K FROM KIV.U A JOIN KIV.U B ON SUBSTR(A.V, 1, 5) = B.V ORDER BY A.K"),
              (std::vector<std::string>{"1", "2"}));
    // A host variable has no declared attribute: measured against its value.
    char value[] = "ab";
    const std::pair<const char*, const char*> markers[] = {{"SUBSTR(?, 2, 1)", "b"}, {"SUBSTR(?, 2, 2)", ""}};
    for (const auto& [expression, want] : markers) {
        SCOPED_TRACE(expression);
        char out[16] = {};
        ASSERT_EQ(m.prepare(6, std::string("SELECT ") + expression + " FROM KIV.U WHERE K = 1").sqlcode, 0);
        ASSERT_EQ(m.open(6, {var(value, SQL_TYP_CSTR, sizeof value)}).sqlcode, 0);
        const sqlca ca = m.fetch(6, {var(out, SQL_TYP_CSTR, sizeof out)});
        m.close(6);
        if (*want) EXPECT_EQ(std::string(out), want);
        else EXPECT_EQ(ca.sqlcode, -138);
    }
}

// REPLACE's derived length attribute holds every value it gives: a search
// string that is no literal may be one byte long whatever its attribute, so
// that 'c' of a VARCHAR(6) replaced by 'abc' in 'abc' ('ababc') fits.
TEST_F(StringCast, ReplaceResultsFitTheirDerivedLength) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.RU (V VARCHAR(6))", "INSERT INTO KIV.RU VALUES ('c')",
                                   "CREATE VIEW KIV.RV AS SELECT REPLACE('abc', V, 'abc') AS X, REPLACE(V, 'ab', 'x') AS Y, "
                                   "REPLACE(V, V, 'xy') AS Z, REPLACE(V, 'c', 'xyz') AS W FROM KIV.RU",
                                   "CREATE TABLE KIV.RT (X VARCHAR(9))", "INSERT INTO KIV.RT SELECT X FROM KIV.RV"})
                  .sqlcode,
              0);
    EXPECT_EQ(outcome(m, "SELECT COLNAME || ' ' || LENGTH FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'KIV' AND TABNAME = 'RV' "
                         "ORDER BY COLNO"),
              (std::vector<std::string>{"X 9", "Y 6", "Z 12", "W 18"}));
    EXPECT_EQ(outcome(m, "SELECT X FROM KIV.RT"), std::vector<std::string>{"ababc"});
}

// A result of SPACE, REPEAT or a padded SUBSTR beyond the longest value the
// database holds is refused (-302) before it is made, whatever the count
// (a count beyond 32 bits is no smaller count, in LEFT, RIGHT and LOCATE
// either); smaller ones are made.
TEST_F(StringCast, ResultsBeyondTheLongestValueAreRefusedBeforeTheyAreMade) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.L (L CLOB(2G))", "INSERT INTO KIV.L VALUES ('abcdefghij')"}).sqlcode,
              0);
    const std::pair<const char*, const char*> cases[] = {
        {"LENGTH(REPEAT(L, 2000000000))", "SQL-302"},
        {"LENGTH(REPEAT(L, 9223372036854775807))", "SQL-302"},
        {"LENGTH(REPEAT(L, 4294967297))", "SQL-302"},
        {"LENGTH(SPACE(2000000000))", "SQL-302"},
        {"LENGTH(SUBSTR(L, 1, 2000000000))", "SQL-302"},
        // (Counts and starts beyond 32 bits are not read as smaller ones.)
        {"LEFT(L, 4294967297)", "abcdefghij"},
        {"RIGHT(L, 4294967298)", "abcdefghij"},
        {"LOCATE('a', L, 4294967297)", "0"},
        {"LENGTH(REPEAT(L, 3)) || LENGTH(REPEAT(L, -1)) || LENGTH(SPACE(3)) || LENGTH(SUBSTR(L, 1, 40))", "300340"},
    };
    for (const auto& [expression, want] : cases) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(outcome(m, std::string("SELECT ") + expression + " FROM KIV.L"), std::vector<std::string>{want});
    }
}

// A number or a date/time given to a string function where it takes a
// string is its character form, the value VARCHAR(x) gives (a DOUBLE
// 2.5E0, a REAL its float's shortest form 1.0E-1), whatever else the
// statement holds: f(x) equals f(VARCHAR(x)) for every function and type,
// through a column, a derived table's column and a view's.
TEST_F(StringCast, NumbersGivenToStringFunctionsAreTheirCharacterForms) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.NF (S SMALLINT, B BIGINT, D DECIMAL(7,2), F DOUBLE, R REAL, "
                                   "E DECFLOAT(16), T DATE)",
                                   "INSERT INTO KIV.NF VALUES (-7, -5, 12.50, 2.5E0, 0.1, 1.50, '2024-02-29')",
                                   "CREATE VIEW KIV.NFV AS SELECT * FROM KIV.NF"})
                  .sqlcode,
              0);
    const char* const functions[] = {"SUBSTR(#, 1, 3)", "SUBSTR(#, 2)", "LEFT(#, 3)", "RIGHT(#, 3)", "UPPER(#)",
                                     "LCASE(#)", "LTRIM(#)", "RTRIM(#)", "STRIP(#)", "TRIM(#)", "REPEAT(#, 2)",
                                     "REPLACE(#, '.', ',')", "LOCATE('E', #)", "POSSTR(#, '.')"};
    for (const char* column : {"S", "B", "D", "F", "R", "E", "T"}) {
        for (const char* function : functions) {
            const std::string of = replaced(function, "#", column),
                              ofForm = replaced(function, "#", std::string("VARCHAR(") + column + ")");
            SCOPED_TRACE(of);
            const std::vector<std::string> want = outcome(m, "SELECT " + ofForm + " FROM KIV.NF");
            ASSERT_EQ(want.size(), 1u);
            EXPECT_EQ(want[0].rfind("SQL", 0), std::string::npos);
            EXPECT_EQ(outcome(m, "SELECT " + of + " FROM KIV.NF"), want);
            EXPECT_EQ(outcome(m, "SELECT " + of + " FROM KIV.NFV"), want);
            EXPECT_EQ(outcome(m, "SELECT " + of + " FROM (SELECT * FROM KIV.NF) X"), want);
        }
    }
    // The forms themselves.
    const std::pair<const char*, const char*> cases[] = {
        {"RIGHT(F, 3)", "5E0"},       {"SUBSTR(R, 1, 6)", "1.0E-1"}, {"LOCATE('E', R)", "4"},
        {"UPPER(R)", "1.0E-1"},       {"REPEAT(F, 2)", "2.5E02.5E0"}, {"SUBSTR(S, 1, 3) || '|'", "-7 |"},
        {"SUBSTR(S, 8)", "SQL-138"},  {"SUBSTR(T, 6, 2)", "02"},      {"LENGTH(RTRIM(R))", "6"},
    };
    for (const auto& [expression, want] : cases) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(outcome(m, std::string("SELECT ") + expression + " FROM KIV.NF"), std::vector<std::string>{want});
    }
}

// A length attribute beyond its type's bounds (CHAR 1 to 254, VARCHAR 0 to
// 32672, GRAPHIC 1 to 127, VARGRAPHIC 0 to 16336) is -604 (42611) naming the
// type, in a CAST on every road and in a column's declaration; the bounds
// themselves are taken.  CHAR(s, n) and VARCHAR(s, n) answer -171 for an n
// beyond theirs; a value of an odd number of bytes is no graphic string
// (-461).
TEST_F(StringCast, LengthsBeyondTheTypeAreRefused) {
    ASSERT_EQ(utiltest::runAll(m, {kCastTable[0], kCastTable[1]}).sqlcode, 0);
    struct Refusal {
        const char* statement;
        int sqlcode;
        const char* tokens;  // separated by \xFF
    };
    const Refusal refusals[] = {
        {"SELECT LENGTH(CAST(C AS CHAR(300))) FROM KIV.S", -604, "CHARACTER(300)"},
        {"SELECT CAST(C AS CHAR(255)) FROM KIV.S", -604, "CHARACTER(255)"},
        {"SELECT CAST(C AS CHARACTER(0)) FROM KIV.S", -604, "CHARACTER(0)"},
        {"SELECT CAST(C AS CHAR(255) FOR BIT DATA) FROM KIV.S", -604, "CHARACTER(255)"},
        {"SELECT CAST(C AS VARCHAR(32673)) FROM KIV.S", -604, "VARCHAR(32673)"},
        {"SELECT CAST(C AS CHAR VARYING(99999999999)) FROM KIV.S", -604, "VARCHAR(99999999999)"},
        {"SELECT CAST(G AS GRAPHIC(128)) FROM KIV.S", -604, "GRAPHIC(128)"},
        {"SELECT CAST(W AS VARGRAPHIC(16337)) FROM KIV.S", -604, "VARGRAPHIC(16337)"},
        {"SELECT K FROM KIV.S WHERE CAST(V AS VARCHAR(40000)) = 'a'", -604, "VARCHAR(40000)"},
        {"SELECT X FROM (SELECT CAST(V AS CHAR(300)) AS X FROM KIV.S) D", -604, "CHARACTER(300)"},
        {"WITH D AS (SELECT CAST(G AS GRAPHIC(200)) AS X FROM KIV.S) SELECT X FROM D", -604, "GRAPHIC(200)"},
        {"INSERT INTO KIV.S (K, V) SELECT K, CAST(V AS CHAR(300)) FROM KIV.S", -604, "CHARACTER(300)"},
        {"CREATE VIEW KIV.SV AS SELECT CAST(V AS CHAR(300)) AS X FROM KIV.S", -604, "CHARACTER(300)"},
        {"CREATE TABLE KIV.X (A CHAR(300))", -604, "CHARACTER(300)"},
        {"CREATE TABLE KIV.X (A CHARACTER(0))", -604, "CHARACTER(0)"},
        {"CREATE TABLE KIV.X (A CHAR(255) FOR BIT DATA)", -604, "CHARACTER(255)"},
        {"CREATE TABLE KIV.X (A VARCHAR(32673))", -604, "VARCHAR(32673)"},
        {"CREATE TABLE KIV.X (A GRAPHIC(0))", -604, "GRAPHIC(0)"},
        {"CREATE TABLE KIV.X (A GRAPHIC(128))", -604, "GRAPHIC(128)"},
        {"CREATE TABLE KIV.X (A VARGRAPHIC(16337))", -604, "VARGRAPHIC(16337)"},
        {"ALTER TABLE KIV.S ADD COLUMN A CHAR(255)", -604, "CHARACTER(255)"},
        {"CREATE FUNCTION KIV.F (A CHAR(300)) RETURNS INTEGER LANGUAGE SQL RETURN 1", -604, "CHARACTER(300)"},
        {"CREATE FUNCTION KIV.F (A INTEGER) RETURNS VARCHAR(40000) LANGUAGE SQL RETURN 'a'", -604, "VARCHAR(40000)"},
        {"SELECT CHAR(V, 255) FROM KIV.S", -171, "2\xFF" "CHAR"},
        {"SELECT CHAR(V, 0) FROM KIV.S", -171, "2\xFF" "CHAR"},
        {"SELECT CHAR(V, -1) FROM KIV.S", -171, "2\xFF" "CHAR"},
        {"SELECT VARCHAR(V, 32673) FROM KIV.S", -171, "2\xFF" "VARCHAR"},
        {"SELECT VARCHAR(V, -1) FROM KIV.S", -171, "2\xFF" "VARCHAR"},
        {"SELECT CAST(X'616263' AS VARGRAPHIC(2)) FROM KIV.S", -461, "VARCHAR\xFF" "VARGRAPHIC"},
        {"SELECT CAST(X'616263' AS GRAPHIC(2)) FROM KIV.S", -461, "VARCHAR\xFF" "GRAPHIC"},
        // (texts of an even number of bytes, which would pass as graphic)
        {"SELECT CAST(K + 10 AS GRAPHIC(2)) FROM KIV.S", -461, "INTEGER\xFF" "GRAPHIC"},
        {"SELECT CAST(K + 0.25 AS VARGRAPHIC(8)) FROM KIV.S", -461, "DECIMAL\xFF" "VARGRAPHIC"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.statement);
        const std::string statement = r.statement;
        sqlca ca{};
        if (statement.rfind("SELECT", 0) == 0 || statement.rfind("WITH", 0) == 0) m.column(7, statement, &ca);
        else ca = m.immediate(statement);
        EXPECT_EQ(ca.sqlcode, r.sqlcode);
        EXPECT_EQ(utiltest::tokens(ca), r.tokens);
        if (r.sqlcode == -604) {
            EXPECT_EQ(std::string(ca.sqlstate, 5), "42611");
        }
    }
    // The bounds themselves.
    const std::pair<const char*, const char*> bounds[] = {
        {"LENGTH(CAST(C AS CHAR(254)))", "254"},
        {"LENGTH(CAST(C AS CHAR(1)))", "1"},
        {"LENGTH(CAST(REPEAT(C, 6000) AS VARCHAR(32672)))", "32672"},
        {"LENGTH(CAST(G AS GRAPHIC(127)))", "127"},
        {"LENGTH(CAST(W AS VARGRAPHIC(16336)))", "5"},
        {"LENGTH(CHAR(V, 254))", "254"},
        {"LENGTH(VARCHAR(V, 32672))", "7"},
        {"LENGTH(VARCHAR(V, 0))", "0"},
        {"LENGTH(CAST(V AS VARCHAR(0)))", "0"},
        {"LENGTH(CAST(W AS VARGRAPHIC(0)))", "0"},
    };
    for (const auto& [expression, want] : bounds) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(outcome(m, std::string("SELECT ") + expression + " FROM KIV.S WHERE K = 1"),
                  std::vector<std::string>{want});
    }
    EXPECT_EQ(m.immediate("CREATE TABLE KIV.X (A CHAR(254), B VARCHAR(32672), G GRAPHIC(127), W VARGRAPHIC(16336), "
                          "F CHAR(254) FOR BIT DATA, E VARCHAR(0), Z VARGRAPHIC(0))")
                  .sqlcode,
              0);
    EXPECT_EQ(outcome(m, "SELECT VARCHAR(LENGTH) FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'KIV' AND TABNAME = 'X' "
                         "ORDER BY COLNO"),
              (std::vector<std::string>{"254", "32672", "127", "16336", "254", "0", "0"}));
}

}  // namespace

// The functions whose arguments share one type (COALESCE, VALUE, NVL,
// IFNULL, NULLIF, the scalar MAX and MIN) have none for a number with a
// string or a date/time: -171 naming the argument, never whichever value
// SQLite's own order or null test picks; numbers with numbers, strings with
// strings and a text with a date/time keep their common type.
TEST_F(ExpressionRoads, SharedTypeFunctionsRefuseANumberWithAStringOrADateTime) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.S (I INTEGER, D DECIMAL(5,2), C VARCHAR(8), T DATE, N INTEGER)",
                                   "INSERT INTO KIV.S VALUES (5, 2.50, 'abc', '2024-02-29', NULL)"})
                  .sqlcode,
              0);
    const std::pair<const char*, const char*> cases[] = {
        {"COALESCE(I, T)", "SQL-171"},
        {"COALESCE(N, T)", "SQL-171"},
        {"COALESCE(I, C)", "SQL-171"},
        {"VALUE(C, 5)", "SQL-171"},
        {"NVL(N, NULL, 'x')", "SQL-171"},
        {"IFNULL(N, '7')", "SQL-171"},
        {"NULLIF(I, 'x')", "SQL-171"},
        {"NULLIF(C, 5)", "SQL-171"},
        {"NULLIF(T, 5)", "SQL-171"},
        {"MAX(I, T)", "SQL-171"},
        {"MIN(C, 5)", "SQL-171"},
        {"MAX(I, '9')", "SQL-171"},
        {"COALESCE(N, D, 7)", "2.50"},
        {"COALESCE(N, NULL, 7)", "7"},
        {"MAX(I, 7)", "7"},
        {"NULLIF(I, 5.00)", "-"},
        {"COALESCE(C, 'x')", "abc"},
        {"MAX(T, '2024-03-01')", "2024-03-01"},
        {"NULLIF(T, '2024-02-29')", "-"},
    };
    for (const auto& [expression, want] : cases) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(outcome(m, std::string("SELECT ") + expression + " FROM KIV.S"), std::vector<std::string>{want});
    }
}

// A value written into a graphic column: a character literal, column or
// expression (INSERT ... VALUES, INSERT ... SELECT, UPDATE ... SET G = C)
// as the graphic string of its characters, so that the column then equals
// the value it came from, as a comparison reads the two; a hexadecimal
// literal as its bytes; a graphic value as it is.
TEST_F(ExpressionRoads, GraphicAssignmentsConvertCharacterLiteralsAndValuesAndKeepHexadecimalBytes) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.GA (I INTEGER, G VARGRAPHIC(5), H GRAPHIC(2), C VARCHAR(5), D CHAR(3))",
                                   "INSERT INTO KIV.GA VALUES (1, 'ab', 'ab', 'ab', 'x')",
                                   "INSERT INTO KIV.GA VALUES (2, X'00610062', X'00610062', 'é', 'y')",
                                   "INSERT INTO KIV.GA (I, G, H, C, D) SELECT 3, C, D, C, D FROM KIV.GA WHERE I = 2",
                                   "INSERT INTO KIV.GA (I, G, H) SELECT 4, G, H FROM KIV.GA WHERE I = 1",
                                   "INSERT INTO KIV.GA (I, G, C) SELECT 5, C || 'x', C || 'x' FROM KIV.GA WHERE I = 2",
                                   "INSERT INTO KIV.GA (I, G) SELECT 6, 'ab' FROM KIV.GA WHERE I = 2",
                                   "INSERT INTO KIV.GA (I, C, D) VALUES (7, 'cd', 'e')",
                                   "UPDATE KIV.GA SET G = C, H = KIV.GA.D WHERE I = 7",
                                   "UPDATE KIV.GA SET G = 'cd' WHERE I = 6"})
                  .sqlcode,
              0);
    EXPECT_EQ(outcome(m, "SELECT CHAR(I) || HEX(G) || '|' || COALESCE(HEX(H), '-') FROM KIV.GA ORDER BY I"),
              (std::vector<std::string>{"1          00610062|00610062", "2          00610062|00610062",
                                        "3          00E9|00790020", "4          00610062|00610062",
                                        "5          00E90078|-", "6          00630064|-",
                                        "7          00630064|00650020"}));
    EXPECT_EQ(outcome(m, "SELECT I FROM KIV.GA WHERE G = C ORDER BY I"), (std::vector<std::string>{"1", "3", "5", "7"}));
    EXPECT_EQ(outcome(m, "SELECT I FROM KIV.GA WHERE H = D ORDER BY I"), (std::vector<std::string>{"3", "7"}));
    EXPECT_EQ(outcome(m, "SELECT I FROM KIV.GA WHERE G = 'ab' ORDER BY I"), (std::vector<std::string>{"1", "2", "4"}));
    // CAST to a graphic type reads them the same way.
    EXPECT_EQ(outcome(m, "SELECT HEX(CAST(C AS VARGRAPHIC(2))) || HEX(CAST('ab' AS VARGRAPHIC(1))) || "
                         "HEX(CAST('é€' AS DBCLOB)) FROM KIV.GA WHERE I = 1"),
              std::vector<std::string>{"00610062006100E920AC"});
    // So is a character literal that a graphic column takes as its default,
    // from CREATE TABLE and from ALTER TABLE ... ADD COLUMN.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.GD (K INTEGER, G GRAPHIC(3) DEFAULT 'ab', V VARGRAPHIC(5) WITH DEFAULT "
                                   "'é''')",
                                   "INSERT INTO KIV.GD (K) VALUES (1)",
                                   "ALTER TABLE KIV.GD ADD COLUMN W VARGRAPHIC(4) DEFAULT 'xyz'",
                                   "INSERT INTO KIV.GD (K) VALUES (2)"})
                  .sqlcode,
              0);
    EXPECT_EQ(outcome(m, "SELECT HEX(G) || '|' || HEX(V) || '|' || HEX(W) FROM KIV.GD ORDER BY K"),
              (std::vector<std::string>{"006100620020|00E90027|00780079007A", "006100620020|00E90027|00780079007A"}));
    EXPECT_EQ(outcome(m, "SELECT COUNT(*) FROM KIV.GD WHERE G = 'ab' AND V = 'é''' AND W = 'xyz'"),
              std::vector<std::string>{"2"});
}

namespace {

// A statement that writes into the graphic columns G (VARGRAPHIC(8)) and H
// (GRAPHIC(3)) of a row whose C is CHAR(5) 'ab' and V VARCHAR(5) 'é', the
// values it leaves (HEX(G)|HEX(H) of each row, "-" for null, or the
// SQLCODE of its failure), and a query that then compares them with the
// values they came from.
struct GraphicRoad {
    const char* statement;
    std::vector<std::string> rows;
    const char* query = nullptr;
    std::vector<std::string> queryRows = {};
};

// A VARGRAPHIC host variable: its length in double-byte characters, then
// their UTF-16 bytes.
struct GraphicVar {
    uint16_t chars = 0;
    char data[16] = {};
    explicit GraphicVar(const std::string& bytes) {
        chars = static_cast<uint16_t>(bytes.size() / 2);
        std::memcpy(data, bytes.data(), bytes.size());
    }
};

}  // namespace

// Every road by which a character column or expression reaches a graphic
// column (UPDATE ... SET of any expression, a scalar subquery, CASE,
// COALESCE, INSERT ... SELECT, INSERT ... VALUES) writes the graphic string
// of its characters, so that a too long value is -404 alike and the column
// then equals the value it came from; a character literal is the graphic
// string of its characters too, and a hexadecimal literal its bytes, on
// each.
TEST_F(ExpressionRoads, CharacterValuesReachAGraphicColumnAsTheirCharactersOnEveryRoad) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.GR (I INTEGER, C CHAR(5), V VARCHAR(5), G VARGRAPHIC(8), H GRAPHIC(3))",
                                   "CREATE TABLE KIV.GS (C CHAR(5), D DBCLOB(8))", "INSERT INTO KIV.GS (C) VALUES ('cd')"})
                  .sqlcode,
              0);
    const GraphicRoad roads[] = {
        {"UPDATE KIV.GR SET G = C", {"00610062002000200020|-"}, "SELECT COUNT(*) FROM KIV.GR WHERE G = C", {"1"}},
        {"UPDATE KIV.GR SET G = RTRIM(C), H = RTRIM(C)", {"00610062|006100620020"},
         "SELECT COUNT(*) FROM KIV.GR WHERE G = RTRIM(C) AND H = C AND G = H", {"1"}},
        {"UPDATE KIV.GR SET G = C || 'x'", {"006100620020002000200078|-"},
         "SELECT COUNT(*) FROM KIV.GR WHERE G = C || 'x'", {"1"}},
        {"UPDATE KIV.GR SET H = C || 'x'", {"SQL-404"}},
        {"UPDATE KIV.GR SET H = RTRIM(C) || 'xy'", {"SQL-404"}},
        {"UPDATE KIV.GR SET H = RTRIM(C) || 'x'", {"-|006100620078"}},
        {"UPDATE KIV.GR SET G = (SELECT C FROM KIV.GS)", {"00630064002000200020|-"},
         "SELECT COUNT(*) FROM KIV.GR WHERE G = (SELECT C FROM KIV.GS)", {"1"}},
        {"UPDATE KIV.GR SET G = CASE WHEN I = 1 THEN V ELSE C END", {"00E9|-"},
         "SELECT COUNT(*) FROM KIV.GR WHERE G = V", {"1"}},
        {"UPDATE KIV.GR SET G = COALESCE(V, C), H = V", {"00E9|00E900200020"}},
        {"UPDATE KIV.GR SET G = 'ab', H = C", {"00610062|006100620020"},
         "SELECT COUNT(*) FROM KIV.GR WHERE G = 'ab' AND H = C", {"1"}},
        {"UPDATE KIV.GR SET G = ('ab')", {"00610062|-"}},
        {"UPDATE KIV.GR SET G = 'é€'", {"00E920AC|-"}, "SELECT COUNT(*) FROM KIV.GR WHERE G = 'é€'", {"1"}},
        {"UPDATE KIV.GR SET G = 'a' || 'b'", {"00610062|-"}, "SELECT COUNT(*) FROM KIV.GR WHERE G = 'a' || 'b'", {"1"}},
        {"UPDATE KIV.GR SET G = X'00610062'", {"00610062|-"}, "SELECT COUNT(*) FROM KIV.GR WHERE G = X'00610062'", {"1"}},
        {"INSERT INTO KIV.GR (I, G, H) SELECT 2, RTRIM(C), C FROM KIV.GR", {"-|-", "00610062|006100620020"},
         "SELECT COUNT(*) FROM KIV.GR A, KIV.GR B WHERE A.I = 1 AND B.G = RTRIM(A.C) AND B.H = A.C", {"1"}},
        {"INSERT INTO KIV.GR (I, G) SELECT 2, 'a' || 'b' FROM KIV.GS", {"-|-", "00610062|-"}},
        {"INSERT INTO KIV.GR (I, G) SELECT 2, 'cd' FROM KIV.GS UNION ALL SELECT 3, V FROM KIV.GR",
         {"-|-", "00630064|-", "00E9|-"}},
        {"INSERT INTO KIV.GR (I, G) SELECT 2, V FROM KIV.GR UNION ALL SELECT 3, 'cd' FROM KIV.GS",
         {"-|-", "00E9|-", "00630064|-"}},
        {"INSERT INTO KIV.GR (I, G) SELECT 2, 'cd' FROM KIV.GS UNION SELECT 3, C FROM KIV.GR",
         {"-|-", "00630064|-", "00610062002000200020|-"}},
        {"INSERT INTO KIV.GR (I, G) SELECT 2, 'cd' FROM KIV.GS UNION SELECT 3, 'ef' FROM KIV.GS",
         {"-|-", "00630064|-", "00650066|-"}},
        // A query that begins with VALUES: its rows and its select lists
        // are the set operation's branches, as when it begins with SELECT.
        {"INSERT INTO KIV.GR (I, G) VALUES (2, 'cd') UNION ALL SELECT 3, V FROM KIV.GR",
         {"-|-", "00630064|-", "00E9|-"}},
        {"INSERT INTO KIV.GR (I, G) VALUES (2, 'cd'), (3, 'ef') UNION SELECT 4, C FROM KIV.GR",
         {"-|-", "00630064|-", "00650066|-", "00610062002000200020|-"}},
        {"INSERT INTO KIV.GR (I, G) VALUES (2, 'cd') EXCEPT SELECT 3, RTRIM(C) FROM KIV.GR", {"-|-", "00630064|-"}},
        {"INSERT INTO KIV.GR (I, G) VALUES (2, 'cd') UNION ALL SELECT 3, 'ef' FROM KIV.GS",
         {"-|-", "00630064|-", "00650066|-"}},
        {"INSERT INTO KIV.GR (I, G) VALUES (2, RTRIM('cd')) UNION ALL SELECT 3, 'ef' FROM KIV.GS",
         {"-|-", "00630064|-", "00650066|-"}},
        {"INSERT INTO KIV.GR (I, H) VALUES (2, 'cd') UNION ALL SELECT 3, C || 'x' FROM KIV.GR", {"SQL-404"}},
        {"INSERT INTO KIV.GR (I, G) VALUES (2, 'cd') UNION ALL SELECT 3, I FROM KIV.GR", {"SQL-415"}},
        {"INSERT INTO KIV.GR (I, G) SELECT 2, I FROM KIV.GR UNION ALL VALUES (3, 'cd')", {"SQL-415"}},
        {"INSERT INTO KIV.GR (I, G) VALUES (2, RTRIM('ab'))", {"-|-", "00610062|-"}},
        {"INSERT INTO KIV.GR (I, G) VALUES (2, 'ab'), (3, 'a' || 'b')", {"-|-", "00610062|-", "00610062|-"},
         "SELECT I FROM KIV.GR WHERE G = 'ab' ORDER BY I", {"2", "3"}},
        {"INSERT INTO KIV.GR (I, H) VALUES (2, 'abcd')", {"SQL-404"}},
        {"INSERT INTO KIV.GR (I, G) VALUES (2, (SELECT C FROM KIV.GS))", {"-|-", "00630064002000200020|-"}},
        {"INSERT INTO KIV.GR (I, H) VALUES (2, (SELECT C FROM KIV.GS) || 'xy')", {"SQL-404"}},
        {"INSERT INTO KIV.GR (I, G) VALUES (2, X'00610062')", {"-|-", "00610062|-"}},
    };
    const char* const rows = "SELECT COALESCE(HEX(G), '-') || '|' || COALESCE(HEX(H), '-') FROM KIV.GR ORDER BY I";
    for (const GraphicRoad& road : roads) {
        SCOPED_TRACE(road.statement);
        ASSERT_EQ(utiltest::runAll(m, {"DELETE FROM KIV.GR", "INSERT INTO KIV.GR (I, C, V) VALUES (1, 'ab', 'é')"}).sqlcode,
                  0);
        const sqlca ca = m.immediate(road.statement);
        if (ca.sqlcode < 0) {
            EXPECT_EQ(std::vector<std::string>{"SQL" + std::to_string(ca.sqlcode)}, road.rows);
        } else {
            EXPECT_EQ(outcome(m, rows), road.rows);
            if (road.query) {
                EXPECT_EQ(outcome(m, road.query), road.queryRows);
            }
        }
        ASSERT_EQ(m.rollback().sqlcode, 0);
    }
    // A DBCLOB written with a hexadecimal literal holds its bytes as text,
    // as the other graphic columns do: the literal finds it.
    ASSERT_EQ(utiltest::runAll(m, {"UPDATE KIV.GS SET D = X'00610062'"}).sqlcode, 0);
    EXPECT_EQ(outcome(m, "SELECT COUNT(*) FROM KIV.GS WHERE D = X'00610062' AND D = CAST('ab' AS VARCHAR(2))"),
              std::vector<std::string>{"1"});

    // A positioned UPDATE: the same.
    ASSERT_EQ(utiltest::runAll(m, {"DELETE FROM KIV.GR", "INSERT INTO KIV.GR (I, C, V) VALUES (1, 'ab', 'é')"}).sqlcode, 0);
    {
        CliSession cli("TGT");
        SQLHSTMT cur = cli.stmt(), upd = cli.stmt();
        std::string q = "SELECT I FROM KIV.GR FOR UPDATE", u = "UPDATE KIV.GR SET G = RTRIM(C) || V WHERE CURRENT OF GRCUR";
        ASSERT_EQ(SQLSetCursorName(cur, reinterpret_cast<SQLCHAR*>(const_cast<char*>("GRCUR")), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(cur, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
        EXPECT_EQ(SQLExecDirect(upd, reinterpret_cast<SQLCHAR*>(u.data()), SQL_NTS), SQL_SUCCESS);
        SQLCloseCursor(cur);
        SQLFreeHandle(SQL_HANDLE_STMT, upd);
        SQLFreeHandle(SQL_HANDLE_STMT, cur);
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_COMMIT), SQL_SUCCESS);
    }
    EXPECT_EQ(outcome(m, rows), std::vector<std::string>{"0061006200E9|-"});
    EXPECT_EQ(outcome(m, "SELECT COUNT(*) FROM KIV.GR WHERE G = RTRIM(C) || V"), std::vector<std::string>{"1"});
}

// A hexadecimal literal met with a graphic value is the text of its bytes,
// as INSERT ... VALUES (X'...') stores it: it finds that row with and
// without an index, in a comparison, an IN list, BETWEEN and a simple CASE.
TEST_F(ExpressionRoads, HexadecimalLiteralsFindTheGraphicValuesTheyWrote) {
    const std::vector<ComparisonCase> cases = {
        {"GraphicAndVargraphic",
         {"GRAPHIC(3)", {"X'00610062'", "X'6162'", "X'0063'"}},
         {"VARGRAPHIC(4)", {"X'00610062'", "RTRIM('ab')"}},
         {{"SELECT COUNT(*) FROM {L} WHERE L.V = X'00610062'", {"1"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V = X'006100620020'", {"1"}},
          {"SELECT COUNT(*) FROM {L} WHERE X'0063' = L.V", {"1"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V <> X'00610062'", {"2"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V IN (X'0063', X'6162')", {"2"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V BETWEEN X'0061' AND X'0062'", {"1"}},
          {"SELECT COUNT(*) FROM {L} WHERE CASE L.V WHEN X'0063' THEN 1 ELSE 0 END = 1", {"1"}},
          {"SELECT COUNT(*) FROM {L} WHERE L.V = X'0061'", {"0"}},
          {"SELECT COUNT(*) FROM {R} WHERE R.W = X'00610062'", {"2"}},
          {"SELECT COUNT(*) FROM {L} JOIN {R} ON L.V = R.W", {"2"}},
          {"SELECT COUNT(*) FROM {R} WHERE R.W = CAST('ab' AS VARCHAR(2))", {"2"}}}},
    };
    comparisons(m, cases, {"V", "", "W", ""});
}

// A graphic host variable or marker met with a character column or
// expression takes its type: it is the character string of its characters
// and compares with the character value as a graphic column does, with and
// without an index; met with a graphic column, or with a character
// literal (the graphic string of its characters), it is a graphic string.
TEST_F(ExpressionRoads, GraphicHostVariablesCompareWithCharacterValuesByTheirCharacters) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.GH (I INTEGER, C CHAR(4), V VARCHAR(4), G VARGRAPHIC(4))",
                                   "INSERT INTO KIV.GH VALUES (1, 'ab', 'ab', X'00610062')",
                                   "INSERT INTO KIV.GH VALUES (2, 'é', 'é', X'00E9')",
                                   "INSERT INTO KIV.GH VALUES (3, 'cd', 'cd', 'cd')"})
                  .sqlcode,
              0);
    const std::string ab = utiltest::utf16("ab"), e(std::string("\x00\xE9", 2));
    struct HostCase {
        const char* query;  // every marker is given the one value
        std::string value;
        std::vector<std::string> want;
    };
    const HostCase cases[] = {
        {"SELECT I FROM KIV.GH WHERE C = ?", ab, {"1"}},
        {"SELECT I FROM KIV.GH WHERE ? = V", ab, {"1"}},
        {"SELECT I FROM KIV.GH WHERE C = ?", e, {"2"}},
        {"SELECT I FROM KIV.GH WHERE C <> ? ORDER BY I", e, {"1", "3"}},
        {"SELECT I FROM KIV.GH WHERE RTRIM(C) = ?", ab, {"1"}},
        {"SELECT I FROM KIV.GH WHERE C IN (?, 'zz')", ab, {"1"}},
        {"SELECT I FROM KIV.GH WHERE C BETWEEN ? AND ?", ab, {"1"}},
        {"SELECT I FROM KIV.GH WHERE CASE C WHEN ? THEN 1 ELSE 0 END = 1", ab, {"1"}},
        {"SELECT I FROM KIV.GH WHERE G = ?", ab, {"1"}},
        {"SELECT I FROM KIV.GH WHERE G = C ORDER BY I", ab, {"1", "2", "3"}},
        // Joined to a character value by || or CONCAT: a character string;
        // to a graphic one: its bytes.
        {"SELECT I FROM KIV.GH WHERE V || ? = 'abab'", ab, {"1"}},
        {"SELECT I FROM KIV.GH WHERE ? || C = 'abab  '", ab, {"1"}},
        {"SELECT I FROM KIV.GH WHERE CONCAT(V, ?) = 'abab'", ab, {"1"}},
        {"SELECT I FROM KIV.GH WHERE G || ? = G || G", ab, {"1"}},
        {"SELECT I FROM KIV.GH WHERE ? = 'ab' ORDER BY I", ab, {"1", "2", "3"}},
        {"SELECT I FROM KIV.GH WHERE ? = 'ab'", "ab", {}},
    };
    for (const bool index : {false, true}) {
        if (index) {
            ASSERT_EQ(utiltest::runAll(m, {"CREATE INDEX KIV.GHC ON KIV.GH (C)"}).sqlcode, 0);
        }
        for (const HostCase& c : cases) {
            SCOPED_TRACE(std::string(c.query) + (index ? " (index)" : ""));
            GraphicVar g(c.value);
            const auto markers = std::count(c.query, c.query + std::strlen(c.query), '?');
            ASSERT_EQ(m.prepare(8, c.query).sqlcode, 0);
            ASSERT_EQ(m.open(8, std::vector<sqla_setdata_list>(static_cast<size_t>(markers), var(&g, SQL_TYP_VARGRAPH, 8)))
                          .sqlcode,
                      0);
            std::vector<std::string> got;
            int32_t i = 0;
            while (m.fetch(8, {var(&i, SQL_TYP_INTEGER, 4)}).sqlcode == 0) got.push_back(std::to_string(i));
            m.close(8);
            EXPECT_EQ(got, c.want);
        }
    }
    ASSERT_EQ(m.commit().sqlcode, 0);
    // The call-level interface: a parameter of SQL type VARGRAPHIC holds
    // UTF-16 bytes; one of VARCHAR the same bytes is no such string.
    CliSession cli("TGT");
    for (const auto& [sqlType, want] : {std::pair<SQLSMALLINT, std::vector<std::string>>{SQL_VARGRAPHIC, {"1"}},
                                        {SQL_GRAPHIC, {"1"}},
                                        {SQL_VARCHAR, {}}}) {
        SCOPED_TRACE(sqlType);
        SQLHSTMT st = cli.stmt();
        std::string bytes = ab, q = "SELECT I FROM KIV.GH WHERE C = ?";
        SQLLEN length = static_cast<SQLLEN>(bytes.size());
        ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, sqlType, 2, 0, bytes.data(), length, &length),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS), SQL_SUCCESS);
        std::vector<std::string> got;
        SQLINTEGER i = 0;
        SQLLEN ind = 0;
        ASSERT_EQ(SQLBindCol(st, 1, SQL_C_SLONG, &i, 0, &ind), SQL_SUCCESS);
        while (SQLFetch(st) == SQL_SUCCESS) got.push_back(std::to_string(i));
        EXPECT_EQ(got, want);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
}

// The string functions and operators on graphic strings, whatever road the
// graphic string takes to them: each counts and works in double-byte
// characters (UTF-16 code units, two bytes each) and gives a graphic string,
// a character column or expression met there is the graphic string of its
// characters, a character literal its bytes; what has no graphic reading is
// refused with its code and tokens.
using GraphicStrings = utiltest::ConnectedTwoDatabaseTest<int>;

// "SQL<code> <state> <tokens with | between>" of a failing query, else its
// first column's rows.
std::vector<std::string> rowsOrFailure(esql::Module& m, const std::string& query) {
    sqlca ca{};
    std::vector<std::string> rows = m.column(7, query, &ca);
    if (ca.sqlcode >= 0) return rows;
    std::string tokens = utiltest::tokens(ca);
    for (char& ch : tokens)
        if (ch == SQL_TOKEN_SEPARATOR) ch = '|';
    return {"SQL" + std::to_string(ca.sqlcode) + " " + std::string(ca.sqlstate, 5) + " " + tokens};
}

// A string's UTF-16 bytes, big-endian (of ASCII and Latin-1 characters).
std::string utf16Of(const std::string& latin1) {
    std::string out;
    for (char c : latin1) out += std::string(1, '\0') + c;
    return out;
}

// A VARGRAPHIC host variable of at most 16 characters.
struct GraphicHostVariable {
    uint16_t chars = 0;
    char data[32] = {};
    GraphicHostVariable(const std::string& bytes) {
        chars = static_cast<uint16_t>(bytes.size() / 2);
        std::memcpy(data, bytes.data(), std::min(bytes.size(), sizeof data));
    }
};

// The value of a query's one row with host variables in (as text), or its
// refusal as rowsOrFailure writes it.
std::string hostVariableOutcome(esql::Module& m, const std::string& query, const std::vector<sqla_setdata_list>& in) {
    char out[128] = {};
    int16_t indicator = 0;
    sqlca ca = m.prepare(6, query);
    if (ca.sqlcode >= 0) ca = m.open(6, in);
    if (ca.sqlcode >= 0) ca = m.fetch(6, {var(out, SQL_TYP_CSTR, sizeof out, &indicator)});
    m.close(6);
    if (ca.sqlcode < 0) {
        std::string tokens = utiltest::tokens(ca);
        for (char& ch : tokens)
            if (ch == SQL_TOKEN_SEPARATOR) ch = '|';
        return "SQL" + std::to_string(ca.sqlcode) + " " + std::string(ca.sqlstate, 5) + " " + tokens;
    }
    return ca.sqlcode == 100 ? "no row" : indicator < 0 ? "-" : std::string(out);
}

struct GraphicFunctionCase {
    const char* expression;  // {G}, {W} and {S} stand for the graphic operands
    const char* want;        // of row 1: HEX of a graphic result, a number, or the refusal
    bool graphic;            // its result is a graphic string (HEX(...) of it is wanted)
};

TEST_F(GraphicStrings, FunctionsCountDoubleByteCharactersOnEveryRoad) {
    // Row 1: C 'ab' (CHAR(5)), V 'aéc'; G, W and S take the graphic strings
    // of their characters: G 0061 0062 0020 (GRAPHIC(3), padded), W 0061
    // 00E9 0063, S 00E9.  Row 2: nulls.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.GF (K INTEGER, C CHAR(5), V VARCHAR(10), G GRAPHIC(3), "
                                   "W VARGRAPHIC(5), S VARGRAPHIC(2))",
                                   "INSERT INTO KIV.GF (K, C, V) VALUES (1, 'ab', 'aéc'), (2, NULL, NULL)",
                                   "UPDATE KIV.GF SET G = C, W = V, S = CAST(SUBSTR(V, 2, 2) AS VARGRAPHIC(2))",
                                   "CREATE VIEW KIV.GFV AS SELECT K, C, V, G, W, S FROM KIV.GF",
                                   "CREATE VIEW KIV.GFE AS SELECT K, C, V, SUBSTR(G, 1) AS G, CAST(W AS VARGRAPHIC(5)) AS W, "
                                   "COALESCE(S, S) AS S FROM KIV.GF"})
                  .sqlcode,
              0);
    ASSERT_EQ(outcome(m, "SELECT HEX(G) || ' ' || HEX(W) || ' ' || HEX(S) FROM KIV.GF WHERE K = 1"),
              std::vector<std::string>{"006100620020 006100E90063 00E9"});
    // A view records a graphic expression as a graphic string: a CAST's
    // type, another a VARGRAPHIC of the longest length.
    EXPECT_EQ(outcome(m, "SELECT COLNAME || ' ' || TYPENAME || ' ' || VARCHAR(LENGTH) FROM SYSCAT.COLUMNS "
                         "WHERE TABSCHEMA = 'KIV' AND TABNAME = 'GFE' AND COLNAME IN ('G', 'W', 'S') ORDER BY COLNAME"),
              (std::vector<std::string>{"G VARGRAPHIC 16336", "S VARGRAPHIC 16336", "W VARGRAPHIC 5"}));
    const GraphicFunctionCase cases[] = {
        {"SUBSTR({W}, 2, 1)", "00E9", true},
        {"SUBSTR({W}, 2)", "00E90063", true},
        {"SUBSTR({G}, 3, 1)", "0020", true},
        {"SUBSTR({W} || C, 4, 2)", "00610062", true},
        {"LEFT({W}, 2)", "006100E9", true},
        {"RIGHT({W}, 1)", "0063", true},
        {"LENGTH({W})", "3", false},
        {"LENGTH({G})", "3", false},
        {"LENGTH(SUBSTR({W}, 2))", "2", false},
        {"LENGTH({W} || C)", "8", false},
        {"POSSTR({W}, {S})", "2", false},
        {"POSSTR({W}, SUBSTR(V, 4))", "3", false},  // 'c' read as 0063
        {"LOCATE({S}, {W})", "2", false},
        {"LOCATE({S}, {W}, 3)", "0", false},
        {"LOCATE(SUBSTR(C, 2, 1), {G})", "2", false},
        {"{W} || C", "006100E9006300610062002000200020", true},
        {"C || {W}", "00610062002000200020006100E90063", true},
        {"CONCAT({W}, V)", "006100E90063006100E90063", true},
        {"{W} || 'ab'", "006100E9006300610062", true},  // a literal's characters
        {"{W} || 'abc'", "006100E90063006100620063", true},
        {"POSSTR({W}, 'c')", "3", false},
        {"REPLACE({W}, 'a', 'bb')", "0062006200E90063", true},
        {"STRIP({W}, B, 'c')", "006100E9", true},
        {"{S} || {S} || {S}", "00E900E900E9", true},
        {"REPEAT({S}, 3)", "00E900E900E9", true},
        {"RTRIM({G})", "00610062", true},
        {"STRIP({G})", "00610062", true},
        {"TRIM({G})", "00610062", true},
        {"LTRIM({G})", "006100620020", true},
        {"STRIP({W}, L, SUBSTR({W}, 1, 1))", "00E90063", true},
        {"STRIP({W}, T, SUBSTR(V, 4))", "006100E9", true},
        {"UPPER({W})", "004100C90043", true},
        {"LOWER(UPPER({W}))", "006100E90063", true},
        {"REPLACE({W}, {S}, SUBSTR(C, 2, 1))", "006100620063", true},
        {"REPLACE({G}, SUBSTR(C, 3, 1), {S})", "0061006200E9", true},
        {"MAX({W}, C)", "006100E90063", true},
        {"MIN({W}, C)", "00610062002000200020", true},
        {"COALESCE(C, {W})", "00610062002000200020", true},
        {"CASE WHEN K > 0 THEN V ELSE {W} END", "006100E90063", true},
        {"CASE WHEN {W} LIKE SUBSTR(V, 1, 1) || '_c' THEN 'yes' WHEN K = 1 THEN 'no' END", "yes", false},
        {"CASE WHEN {W} LIKE V || '%' THEN 'yes' WHEN K = 1 THEN 'no' END", "yes", false},
        {"CASE WHEN {G} NOT LIKE SUBSTR(C, 2, 1) || '%' THEN 'yes' WHEN K = 1 THEN 'no' END", "yes", false},
        {"CASE WHEN {W} LIKE 'a%' THEN 'yes' WHEN K = 1 THEN 'no' END", "yes", false},
        {"CASE WHEN {W} LIKE 'a_c' THEN 'yes' WHEN K = 1 THEN 'no' END", "yes", false},
        {"HEX({W})", "006100E90063", false},
        // No graphic reading: refused.
        {"{W} || K", "SQL-171 42815 2|||", false},
        {"CONCAT(CURRENT DATE, {W})", "SQL-171 42815 1|CONCAT", false},
        {"LOCATE(1, {W})", "SQL-171 42815 1|LOCATE", false},
        {"STRIP({W}, B, {W})", "SQL-171 42815 3|STRIP", false},
        {"CHAR({G})", "SQL-171 42815 1|CHAR", false},
        {"VARCHAR({W})", "SQL-171 42815 1|VARCHAR", false},
    };
    // Each road gives the graphic operand X (G, W or S) of a query over
    // KIV.GF F, or the query's FROM.
    struct Road {
        const char* name;
        std::string operand;  // "X" stands for the column
        std::string from;
    };
    const Road roads[] = {
        {"column", "X", "KIV.GF F"},
        {"view", "X", "KIV.GFV F"},
        {"view of graphic expressions", "X", "KIV.GFE F"},
        {"derived table", "X", "(SELECT K, C, V, G, W, S FROM KIV.GF) F"},
        {"common table expression", "X", ""},
        {"CASE", "(CASE WHEN K > 0 THEN X END)", "KIV.GF F"},
        {"COALESCE", "COALESCE(X, X)", "KIV.GF F"},
        {"scalar subquery", "(SELECT Q.X FROM KIV.GF Q WHERE Q.K = F.K)", "KIV.GF F"},
        {"CAST", "CAST(X AS VARGRAPHIC(5))", "KIV.GF F"},
        {"function", "SUBSTR(X, 1)", "KIV.GF F"},
    };
    for (const GraphicFunctionCase& c : cases) {
        for (const Road& road : roads) {
            std::string e = c.expression;
            for (const char* column : {"G", "W", "S"})
                e = replaced(e, std::string("{") + column + "}", replaced(road.operand, "X", column));
            const std::string select = "SELECT " + (c.graphic ? "HEX(" + e + ")" : e) + " FROM ";
            const std::string query =
                road.from.empty()
                    ? "WITH F AS (SELECT K, C, V, G, W, S FROM KIV.GF) " + select + "F ORDER BY K"
                    : select + road.from + " ORDER BY K";
            SCOPED_TRACE(std::string(road.name) + ": " + query);
            const std::string want = c.want;
            const bool refusal = want.rfind("SQL", 0) == 0;
            const std::vector<std::string> rows = refusal ? std::vector<std::string>{want}
                                                          : std::vector<std::string>{want, "-"};
            EXPECT_EQ(rowsOrFailure(m, query), rows);
            // LENGTH of a graphic result counts its double-byte characters.
            if (c.graphic && !refusal) {
                EXPECT_EQ(rowsOrFailure(m, "SELECT LENGTH(" + e + ") FROM " +
                                               (road.from.empty() ? "(SELECT K, C, V, G, W, S FROM KIV.GF) F" : road.from) +
                                               " ORDER BY K"),
                          (std::vector<std::string>{std::to_string(want.size() / 4), "-"}));
            }
        }
        // Graphic host variables: a host variable carries no type into the
        // statement, which is translated before its values are bound; cast
        // to VARGRAPHIC it is a graphic string (its row 1 values bound).
        {
            std::string e = c.expression, text;
            std::vector<std::string> bound;
            for (size_t at = 0; at < e.size();) {
                const size_t open = e.find('{', at);
                text += e.substr(at, open == std::string::npos ? open : open - at);
                if (open == std::string::npos) break;
                const char column = e[open + 1];
                bound.push_back(utf16Of(column == 'G' ? "ab " : column == 'W' ? "a\xE9" "c" : "\xE9"));
                text += "CAST(? AS VARGRAPHIC(5))";
                at = open + 3;
            }
            std::vector<GraphicHostVariable> values(bound.begin(), bound.end());
            std::vector<sqla_setdata_list> in;
            for (GraphicHostVariable& v : values) in.push_back(var(&v, SQL_TYP_VARGRAPH, 5));
            const std::string query = "SELECT " + (c.graphic ? "HEX(" + text + ")" : text) + " FROM KIV.GF WHERE K = 1";
            SCOPED_TRACE("host variables: " + query);
            EXPECT_EQ(hostVariableOutcome(m, query, in), std::string(c.want));
        }
        // A graphic result written into a graphic column is stored as it is.
        if (c.graphic && std::string(c.want).rfind("SQL", 0) != 0) {
            std::string e = c.expression;
            for (const char* column : {"G", "W", "S"}) e = replaced(e, std::string("{") + column + "}", column);
            SCOPED_TRACE("INSERT ... SELECT " + e);
            ASSERT_EQ(m.immediate("CREATE TABLE KIV.GO (K INTEGER, X VARGRAPHIC(20))").sqlcode, 0);
            EXPECT_EQ(m.immediate("INSERT INTO KIV.GO SELECT K, " + e + " FROM KIV.GF").sqlcode, 0);
            EXPECT_EQ(outcome(m, "SELECT HEX(X) FROM KIV.GO ORDER BY K"), (std::vector<std::string>{c.want, "-"}));
            ASSERT_EQ(m.immediate("DROP TABLE KIV.GO").sqlcode, 0);
        }
    }
    // What the types show to have no graphic reading is refused by the
    // rewrite, though the row's graphic operand is null.
    const std::pair<const char*, const char*> prepared[] = {
        {"W || CURRENT DATE", "SQL-171 42815 2|||"},
        {"POSSTR(W, 1)", "SQL-171 42815 2|POSSTR"},
        {"REPLACE(G, CURRENT DATE, 'bb')", "SQL-171 42815 2|REPLACE"},
        {"CONCAT(W, K)", "SQL-171 42815 2|CONCAT"},
        {"VARCHAR(W)", "SQL-171 42815 1|VARCHAR"},
    };
    for (const auto& [expression, want] : prepared) {
        const std::string query = std::string("SELECT ") + expression + " FROM KIV.GF WHERE K = 2";
        SCOPED_TRACE(query);
        EXPECT_EQ(rowsOrFailure(m, query), std::vector<std::string>{want});
    }
    // A host variable that meets a graphic string among a function's
    // arguments is read as graphic bytes, whatever its type; one of an odd
    // number of bytes is no graphic string.
    GraphicHostVariable e9(utf16Of("\xE9")), odd(std::string("a\0", 2));  // 6100: in W only at an odd byte
    char ab[] = "ab", abc[] = "abc", a[] = "a";
    const std::pair<const char*, std::vector<sqla_setdata_list>> markers[] = {
        {"HEX(W || ?)", {var(ab, SQL_TYP_CSTR, sizeof ab)}},
        {"HEX(W || ?)", {var(abc, SQL_TYP_CSTR, sizeof abc)}},
        {"POSSTR(W, ?)", {var(&e9, SQL_TYP_VARGRAPH, 5)}},
        {"HEX(REPLACE(W, ?, ?))", {var(&e9, SQL_TYP_VARGRAPH, 5), var(ab, SQL_TYP_CSTR, sizeof ab)}},
        {"HEX(STRIP(W, B, ?))", {var(a, SQL_TYP_CSTR, sizeof a)}},
        {"LOCATE(?, W)", {var(abc, SQL_TYP_CSTR, sizeof abc)}},
        {"HEX(REPLACE(W, ?, ?))", {var(&odd, SQL_TYP_VARGRAPH, 5), var(ab, SQL_TYP_CSTR, sizeof ab)}},
        {"POSSTR(W, ?)", {var(&odd, SQL_TYP_VARGRAPH, 5)}},
        {"CASE WHEN W LIKE ? THEN 'yes' ELSE 'no' END", {var(&odd, SQL_TYP_VARGRAPH, 5)}},
    };
    const char* const wants[] = {"006100E900636162", "SQL-171 42815 2|||", "2", "006161620063", "SQL-171 42815 3|STRIP",
                                 "SQL-171 42815 1|LOCATE", "006100E90063", "0", "no"};
    for (size_t k = 0; k < std::size(markers); ++k) {
        const std::string query = std::string("SELECT ") + markers[k].first + " FROM KIV.GF WHERE K = 1";
        SCOPED_TRACE(query);
        EXPECT_EQ(hostVariableOutcome(m, query, markers[k].second), wants[k]);
    }
}

// A graphic host variable or marker assigned as a whole to a character
// column (INSERT ... VALUES, INSERT ... SELECT of any branch, UPDATE ...
// SET, a positioned UPDATE) or joined to a character value takes its type:
// the character string of its characters is stored, blanks cut and -404 for
// one too long as for any character value.  Assigned to a graphic column it
// is its bytes.
TEST_F(ExpressionRoads, GraphicHostVariablesAssignedToCharacterColumnsAreTheirCharacters) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.GA (I INTEGER, C CHAR(4), V VARCHAR(3), G VARGRAPHIC(4), L CLOB(8))"})
                  .sqlcode,
              0);
    const std::string ab = utiltest::utf16("ab"), c = utiltest::utf16("c"), e(std::string("\x00\xE9", 2)),
                      euro("\x20\xAC");
    struct AssignCase {
        const char* statement;  // every marker is given the one value
        std::string value;
        std::vector<std::string> rows;  // C|V|G|L in hexadecimal by I, or "SQL<code>"
    };
    const std::string one = "78792020|7879|00780079|-";  // the row I = 1 as it is
    const AssignCase cases[] = {
        {"INSERT INTO KIV.GA (I, C) VALUES (2, ?)", ab, {one, "61622020|-|-|-"}},
        {"INSERT INTO KIV.GA (I, V) VALUES (2, (?))", e, {one, "-|C3A9|-|-"}},
        {"INSERT INTO KIV.GA (I, V, G) VALUES (2, ?, ?)", ab, {one, "-|6162|00610062|-"}},
        {"INSERT INTO KIV.GA (I, V) VALUES (2, ?)", utiltest::utf16("ab  "), {one, "-|616220|-|-"}},
        // A euro sign is two bytes as a graphic character, three as a
        // character.
        {"INSERT INTO KIV.GA (I, C) VALUES (2, ?)", euro + euro, {"SQL-404"}},
        {"INSERT INTO KIV.GA (I, C) VALUES (2, ?)", euro + utiltest::utf16("  "), {one, "E282AC20|-|-|-"}},
        {"INSERT INTO KIV.GA (I, L) VALUES (2, ?), (3, 'x')", ab, {one, "-|-|-|6162", "-|-|-|78"}},
        {"INSERT INTO KIV.GA (I, C) SELECT 2, ? FROM KIV.GA", ab, {one, "61622020|-|-|-"}},
        {"INSERT INTO KIV.GA (I, C, G) SELECT 2, ? AS X, ? FROM KIV.GA", ab, {one, "61622020|-|00610062|-"}},
        {"INSERT INTO KIV.GA (I, V) VALUES (2, ?) UNION ALL SELECT 3, V FROM KIV.GA", ab,
         {one, "-|6162|-|-", "-|7879|-|-"}},
        {"INSERT INTO KIV.GA (I, V) SELECT 2, V FROM KIV.GA UNION ALL SELECT 3, ? FROM KIV.GA", e,
         {one, "-|7879|-|-", "-|C3A9|-|-"}},
        {"UPDATE KIV.GA SET C = ?, G = ?", ab, {"61622020|7879|00610062|-"}},
        {"UPDATE KIV.GA SET V = ? WHERE I = 1", euro, {"78792020|E282AC|00780079|-"}},
        {"UPDATE KIV.GA SET V = ? WHERE I = 1", euro + utiltest::utf16("a"), {"SQL-404"}},
        {"UPDATE KIV.GA SET V = RTRIM(C) || ?", c, {"78792020|787963|00780079|-"}},
        {"UPDATE KIV.GA SET V = CONCAT(V, ?)", c, {"78792020|787963|00780079|-"}},
        {"UPDATE KIV.GA SET G = G || ?", c, {"78792020|7879|007800790063|-"}},
    };
    const char* const rows =
        "SELECT COALESCE(HEX(C), '-') || '|' || COALESCE(HEX(V), '-') || '|' || COALESCE(HEX(G), '-') || '|' || "
        "COALESCE(HEX(L), '-') FROM KIV.GA ORDER BY I";
    const auto reset = [&] {
        ASSERT_EQ(utiltest::runAll(m, {"DELETE FROM KIV.GA", "INSERT INTO KIV.GA (I, C, V, G) VALUES (1, 'xy', 'xy', X'00780079')"})
                      .sqlcode,
                  0);
        ASSERT_EQ(m.commit().sqlcode, 0);
    };
    // Embedded SQL: a VARGRAPHIC host variable.
    for (const AssignCase& a : cases) {
        SCOPED_TRACE(a.statement);
        reset();
        GraphicVar g(a.value);
        const auto markers = std::count(a.statement, a.statement + std::strlen(a.statement), '?');
        ASSERT_EQ(m.prepare(8, a.statement).sqlcode, 0);
        const sqlca ca =
            m.execute(8, std::vector<sqla_setdata_list>(static_cast<size_t>(markers), var(&g, SQL_TYP_VARGRAPH, 8)));
        if (ca.sqlcode < 0) {
            EXPECT_EQ(std::vector<std::string>{"SQL" + std::to_string(ca.sqlcode)}, a.rows);
        } else {
            EXPECT_EQ(outcome(m, rows), a.rows);
        }
        ASSERT_EQ(m.rollback().sqlcode, 0);
    }
    // A GRAPHIC and a DBCLOB host variable: the same.
    {
        reset();
        char fixed[4];
        std::memcpy(fixed, ab.data(), 4);
        struct {
            uint32_t chars = 2;
            char data[4];
        } clob;
        std::memcpy(clob.data, ab.data(), 4);
        ASSERT_EQ(m.prepare(8, "INSERT INTO KIV.GA (I, C, L) VALUES (2, ?, ?)").sqlcode, 0);
        ASSERT_EQ(m.execute(8, {var(fixed, SQL_TYP_GRAPHIC, 2), var(&clob, SQL_TYP_DBCLOB, 2)}).sqlcode, 0);
        EXPECT_EQ(outcome(m, rows), (std::vector<std::string>{one, "61622020|-|-|6162"}));
        ASSERT_EQ(m.rollback().sqlcode, 0);
    }
    // The call-level interface: a parameter of each graphic SQL type; one of
    // VARCHAR with the same bytes is stored as its bytes.
    reset();
    CliSession cli("TGT");
    const auto execute = [&](SQLHSTMT st, const std::string& statement, SQLSMALLINT sqlType, std::string& bytes,
                             SQLLEN& length) {
        length = static_cast<SQLLEN>(bytes.size());
        const auto markers = std::count(statement.begin(), statement.end(), '?');
        for (SQLUSMALLINT k = 1; k <= static_cast<SQLUSMALLINT>(markers); ++k)
            EXPECT_EQ(SQLBindParameter(st, k, SQL_PARAM_INPUT, SQL_C_CHAR, sqlType, 8, 0, bytes.data(), length, &length),
                      SQL_SUCCESS);
        std::string text = statement;
        const SQLRETURN r = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
        return r == SQL_ERROR ? diag(SQL_HANDLE_STMT, st).native : 0;
    };
    for (const AssignCase& a : cases) {
        SCOPED_TRACE(std::string("CLI ") + a.statement);
        SQLHSTMT st = cli.stmt();
        std::string bytes = a.value;
        SQLLEN length = 0;
        const SQLINTEGER code = execute(st, a.statement, SQL_VARGRAPHIC, bytes, length);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        if (code < 0) {
            EXPECT_EQ(std::vector<std::string>{"SQL" + std::to_string(code)}, a.rows);
        } else {
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_COMMIT), SQL_SUCCESS);
            EXPECT_EQ(outcome(m, rows), a.rows);
        }
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_ROLLBACK), SQL_SUCCESS);
        reset();
    }
    for (const auto& [sqlType, want] : {std::pair<SQLSMALLINT, std::string>{SQL_GRAPHIC, "61622020"},
                                        {SQL_LONGVARGRAPHIC, "61622020"},
                                        {SQL_DBCLOB, "61622020"},
                                        {SQL_VARCHAR, "00610062"}}) {
        SCOPED_TRACE(sqlType);
        SQLHSTMT st = cli.stmt();
        std::string bytes = ab;
        SQLLEN length = 0;
        EXPECT_EQ(execute(st, "UPDATE KIV.GA SET C = ?", sqlType, bytes, length), 0);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_COMMIT), SQL_SUCCESS);
        EXPECT_EQ(outcome(m, "SELECT HEX(C) FROM KIV.GA"), std::vector<std::string>{want});
        reset();
    }
    // A positioned UPDATE.
    {
        SQLHSTMT cur = cli.stmt(), upd = cli.stmt();
        std::string q = "SELECT I FROM KIV.GA FOR UPDATE", bytes = e;
        ASSERT_EQ(SQLSetCursorName(cur, reinterpret_cast<SQLCHAR*>(const_cast<char*>("GACUR")), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(cur, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
        SQLLEN length = 0;
        EXPECT_EQ(execute(upd, "UPDATE KIV.GA SET V = ?, G = ? WHERE CURRENT OF GACUR", SQL_VARGRAPHIC, bytes, length),
                  0);
        SQLCloseCursor(cur);
        SQLFreeHandle(SQL_HANDLE_STMT, upd);
        SQLFreeHandle(SQL_HANDLE_STMT, cur);
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_COMMIT), SQL_SUCCESS);
    }
    EXPECT_EQ(outcome(m, rows), std::vector<std::string>{"78792020|C3A9|00E9|-"});
}

namespace {

// The hexadecimal digits (upper case) of bytes.
std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// An input host variable of an embedded type (GRAPHIC, VARGRAPHIC, DBCLOB,
// VARCHAR) holding bytes (of a graphic type UTF-16, at most 16 characters).
struct Input {
    int16_t type;
    uint32_t len = 0;
    alignas(4) char area[4 + 32] = {};
    Input(int16_t t, const std::string& bytes) : type(t) {
        const size_t n = std::min(bytes.size(), sizeof area - 4);
        if (t == SQL_TYP_GRAPHIC) {
            std::memcpy(area, bytes.data(), n);
            len = static_cast<uint32_t>(n / 2);
        } else if (t == SQL_TYP_DBCLOB) {
            const uint32_t chars = static_cast<uint32_t>(n / 2);
            std::memcpy(area, &chars, 4);
            std::memcpy(area + 4, bytes.data(), n);
            len = 16;
        } else {
            const uint16_t count = static_cast<uint16_t>(t == SQL_TYP_VARGRAPH ? n / 2 : n);
            std::memcpy(area, &count, 2);
            std::memcpy(area + 2, bytes.data(), n);
            len = t == SQL_TYP_VARGRAPH ? 16 : 32;
        }
    }
    sqla_setdata_list entry() { return var(area, type, len); }
};

// "SQL<code> <state> <tokens with | between>" of a failed call.
std::string failureText(const sqlca& ca) {
    std::string tokens = utiltest::tokens(ca);
    for (char& ch : tokens)
        if (ch == SQL_TOKEN_SEPARATOR) ch = '|';
    return "SQL" + std::to_string(ca.sqlcode) + " " + std::string(ca.sqlstate, 5) + " " + tokens;
}

// The first column of the one row of an open embedded cursor (section 6),
// fetched into a host variable of outType, VARCHAR or VARGRAPHIC (its
// bytes, in hexadecimal when hex); else its failure.
std::string fetchedOne(esql::Module& m, int16_t outType, bool hex) {
    struct {
        uint16_t count = 0;
        char data[64] = {};
    } out;
    int16_t indicator = 0;
    const sqlca ca = m.fetch(6, {var(&out, outType, outType == SQL_TYP_VARGRAPH ? 32 : 64, &indicator)});
    m.close(6);
    if (ca.sqlcode < 0) return failureText(ca);
    if (ca.sqlcode == 100) return "no row";
    if (indicator < 0) return "-";
    const std::string bytes(out.data, outType == SQL_TYP_VARGRAPH ? out.count * 2u : out.count);
    return hex ? hexOf(bytes) : bytes;
}

// The one value of a query run through embedded SQL with the host
// variables in, fetched as fetchedOne does.
std::string embeddedValue(esql::Module& m, const std::string& query, std::vector<Input> in, int16_t outType, bool hex) {
    std::vector<sqla_setdata_list> entries;
    for (Input& v : in) entries.push_back(v.entry());
    sqlca ca = m.prepare(6, query);
    if (ca.sqlcode >= 0) ca = m.open(6, entries);
    if (ca.sqlcode < 0) return failureText(ca);
    return fetchedOne(m, outType, hex);
}

// A call-level parameter: its SQL type and bytes.
struct CliInput {
    SQLSMALLINT sqlType;
    std::string bytes;
    SQLLEN length = 0;
};

// "SQL<code> <state>" of the statement's first diagnostic.
std::string cliFailure(SQLHSTMT st) {
    const DiagRecord d = diag(SQL_HANDLE_STMT, st);
    return "SQL" + std::to_string(d.native) + " " + d.state;
}

// Binds each marker k to in[k] (a character buffer of its SQL type).
void bindInputs(SQLHSTMT st, std::vector<CliInput>& in) {
    for (size_t k = 0; k < in.size(); ++k) {
        in[k].length = static_cast<SQLLEN>(in[k].bytes.size());
        EXPECT_EQ(SQLBindParameter(st, static_cast<SQLUSMALLINT>(k + 1), SQL_PARAM_INPUT, SQL_C_CHAR, in[k].sqlType, 16, 0,
                                   in[k].bytes.data(), in[k].length, &in[k].length),
                  SQL_SUCCESS);
    }
}

// The first column of the one row of an executed call-level query, into a
// character buffer (its bytes, in hexadecimal when hex); else the failure.
std::string cliFetchedOne(SQLHSTMT st, bool hex) {
    char buffer[64] = {};
    SQLLEN indicator = 0;
    EXPECT_EQ(SQLBindCol(st, 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator), SQL_SUCCESS);
    const SQLRETURN r = SQLFetch(st);
    std::string got = r == SQL_ERROR     ? cliFailure(st)
                      : r == SQL_NO_DATA ? "no row"
                      : indicator < 0    ? "-"
                                         : std::string(buffer, static_cast<size_t>(indicator));
    if (r == SQL_SUCCESS && hex && indicator >= 0) got = hexOf(got);
    SQLCloseCursor(st);
    return got;
}

// The one value of a query run through the call-level interface with the
// parameters in, fetched as cliFetchedOne does.
std::string cliValue(CliSession& cli, const std::string& query, std::vector<CliInput> in, bool hex) {
    SQLHSTMT st = cli.stmt();
    bindInputs(st, in);
    std::string text = query;
    std::string got = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS) == SQL_ERROR
                          ? cliFailure(st)
                          : cliFetchedOne(st, hex);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return got;
}

// The leading "SQL<code> <state>" of a failure text (the call-level
// interface reports no tokens), else the text.
std::string withoutTokens(const std::string& want) {
    if (want.rfind("SQL", 0) != 0) return want;
    const size_t space = want.find(' ');
    return want.substr(0, want.find(' ', space + 1));
}

// Two values of each case: 'ab' and 'é中' (U+00E9 U+4E2D).
const std::string kAsciiGraphic("\x00\x61\x00\x62", 4), kOtherGraphic("\x00\xE9\x4E\x2D", 4);
const std::string kOtherCharacters = "\xC3\xA9\xE4\xB8\xAD";  // 'é中' in UTF-8

struct GraphicMarkerCase {
    const char* expression;  // each ? is given the value of the case
    const char* ascii;       // of 'ab': the hexadecimal of a graphic result, else its text, or the refusal
    const char* other;       // of 'é中'
    bool graphic;            // the result is a graphic string
};

}  // namespace

// A graphic host variable is a graphic string wherever its marker stands,
// as a graphic column is: an argument of a string function counts and
// works in double-byte characters, a marker joined to another marker or to
// a character literal is joined as graphic strings are, a character column
// or literal met there is the graphic string of its characters, and what
// has no graphic reading is refused.  Its
// result is fetched as a graphic column's value is: through embedded SQL (a
// GRAPHIC, VARGRAPHIC or DBCLOB host variable) into a character and a
// graphic variable alike, through the call-level interface (a parameter of
// SQL type GRAPHIC, VARGRAPHIC, LONG VARGRAPHIC or DBCLOB) into a
// character buffer.
TEST_F(ExpressionRoads, GraphicHostVariablesAreGraphicStringsWhereverTheirMarkersStand) {
    // Row 1 holds 'ab', row 2 'é中', as character (C) and graphic (G) strings.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.GM (K INTEGER, C VARCHAR(10), G VARGRAPHIC(10))",
                                   "INSERT INTO KIV.GM VALUES (1, 'ab', X'00610062'), (2, 'é中', X'00E94E2D')"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    const GraphicMarkerCase cases[] = {
        {"?", "00610062", "00E94E2D", true},
        {"UPPER(?)", "00410042", "00C94E2D", true},
        {"LOWER(UPPER(?))", "00610062", "00E94E2D", true},
        {"LENGTH(?)", "2", "2", false},
        {"SUBSTR(?, 2, 1)", "0062", "4E2D", true},
        {"SUBSTR(?, 2)", "0062", "4E2D", true},
        {"LEFT(?, 1)", "0061", "00E9", true},
        {"RIGHT(?, 1)", "0062", "4E2D", true},
        {"REPLACE(C, ?, SUBSTR(?, 2))", "0062", "4E2D", true},
        {"LOCATE(?, G)", "1", "1", false},
        {"LOCATE(SUBSTR(?, 2), G)", "2", "2", false},
        {"LOCATE(SUBSTR(?, 2), C)", "2", "2", false},
        {"? || ?", "0061006200610062", "00E94E2D00E94E2D", true},
        {"LENGTH(? || ?)", "4", "4", false},
        {"? || 'xy'", "0061006200780079", "00E94E2D00780079", true},
        {"? || 'x'", "006100620078", "00E94E2D0078", true},
        {"COALESCE(?, C)", "00610062", "00E94E2D", true},
        {"CASE WHEN K > 0 THEN ? ELSE C END", "00610062", "00E94E2D", true},
        {"CASE WHEN ? LIKE SUBSTR(C, 1, 2) || '%' THEN 'yes' ELSE 'no' END", "yes", "yes", false},
        {"HEX(?)", "00610062", "00E94E2D", false},
        // No graphic reading: refused as for a graphic column.
        {"CHAR(?)", "SQL-171 42815 1|CHAR", "SQL-171 42815 1|CHAR", false},
        {"VARCHAR(?)", "SQL-171 42815 1|VARCHAR", "SQL-171 42815 1|VARCHAR", false},
    };
    CliSession cli("TGT");
    for (const GraphicMarkerCase& c : cases) {
        const auto markers = static_cast<size_t>(std::count(c.expression, c.expression + std::strlen(c.expression), '?'));
        for (const int row : {1, 2}) {
            const std::string value = row == 1 ? kAsciiGraphic : kOtherGraphic;
            const std::string want = row == 1 ? c.ascii : c.other;
            const std::string query =
                std::string("SELECT ") + c.expression + " FROM KIV.GM WHERE K = " + std::to_string(row);
            SCOPED_TRACE(query + (row == 1 ? " ('ab')" : " ('é中')"));
            // The graphic column of the same value gives the same.
            const std::string column = std::string("SELECT ") + replaced(c.expression, "?", "G") +
                                       " FROM KIV.GM WHERE K = " + std::to_string(row);
            EXPECT_EQ(embeddedValue(m, column, {}, SQL_TYP_VARCHAR, c.graphic), want) << column;
            for (const int16_t type : {SQL_TYP_GRAPHIC, SQL_TYP_VARGRAPH, SQL_TYP_DBCLOB}) {
                SCOPED_TRACE(type);
                const std::vector<Input> in(markers, Input(type, value));
                EXPECT_EQ(embeddedValue(m, query, in, SQL_TYP_VARCHAR, c.graphic), want);
                if (c.graphic || want.rfind("SQL", 0) == 0) {
                    EXPECT_EQ(embeddedValue(m, query, in, SQL_TYP_VARGRAPH, c.graphic), want);
                }
            }
            for (const SQLSMALLINT sqlType : {SQL_GRAPHIC, SQL_VARGRAPHIC, SQL_LONGVARGRAPHIC, SQL_DBCLOB}) {
                SCOPED_TRACE(sqlType);
                const std::vector<CliInput> in(markers, CliInput{sqlType, value});
                EXPECT_EQ(cliValue(cli, query, in, c.graphic), withoutTokens(want));
            }
        }
    }
}

// A graphic host variable inside a larger expression assigned to a
// character column (UPDATE ... SET, INSERT ... VALUES, INSERT ... SELECT, a
// positioned UPDATE) is a graphic string there: the expression is a graphic
// one, and stored as the character string of its characters, -404 when that
// is longer than the column, as a graphic column assigned there.
TEST_F(ExpressionRoads, GraphicHostVariablesInExpressionsAssignedToCharacterColumnsAreGraphicStrings) {
    struct AssignCase {
        const char* statement;  // {k} stands for the row of the value; each ? is given the value
        int read;               // the row then read (0: that of the value)
        const char* ascii;      // HEX(C)|HEX(G) of the row read after 'ab', or "SQL<code>"
        const char* other;      // after 'é中'
    };
    const AssignCase cases[] = {
        {"UPDATE KIV.GM SET C = UPPER(?) WHERE K = {k}", 0, "4142|00610062", "C389E4B8AD|00E94E2D"},
        {"UPDATE KIV.GM SET C = ? || ? WHERE K = {k}", 0, "61626162|00610062", "C3A9E4B8ADC3A9E4B8AD|00E94E2D"},
        {"UPDATE KIV.GM SET C = SUBSTR(?, 2) WHERE K = {k}", 0, "62|00610062", "E4B8AD|00E94E2D"},
        {"UPDATE KIV.GM SET C = ? || ? || ? WHERE K = {k}", 0, "616261626162|00610062", "SQL-404"},
        {"UPDATE KIV.GM SET C = ? || 'x' WHERE K = {k}", 0, "616278|00610062", "C3A9E4B8AD78|00E94E2D"},
        {"UPDATE KIV.GM SET G = UPPER(?) WHERE K = {k}", 0, "6162|00410042", "C3A9E4B8AD|00C94E2D"},
        {"INSERT INTO KIV.GM (K, C) VALUES (3, UPPER(?))", 3, "4142|-", "C389E4B8AD|-"},
        {"INSERT INTO KIV.GM (K, C, G) VALUES (3, LEFT(?, 1), ? || ?)", 3, "61|0061006200610062",
         "C3A9|00E94E2D00E94E2D"},
        {"INSERT INTO KIV.GM (K, C) SELECT 3, RIGHT(?, 1) FROM KIV.GM WHERE K = {k}", 3, "62|-", "E4B8AD|-"},
    };
    const auto reset = [&] {
        ASSERT_EQ(utiltest::runAll(m, {"DELETE FROM KIV.GM",
                                       "INSERT INTO KIV.GM VALUES (1, 'ab', X'00610062'), (2, 'é中', X'00E94E2D')"})
                      .sqlcode,
                  0);
        ASSERT_EQ(m.commit().sqlcode, 0);
    };
    ASSERT_EQ(m.immediate("CREATE TABLE KIV.GM (K INTEGER, C VARCHAR(10), G VARGRAPHIC(10))").sqlcode, 0);
    reset();
    const auto readBack = [&](int row) {
        return outcome(m, "SELECT HEX(C) || '|' || COALESCE(HEX(G), '-') FROM KIV.GM WHERE K = " + std::to_string(row));
    };
    CliSession cli("TGT");
    for (const AssignCase& a : cases) {
        const auto markers = static_cast<size_t>(std::count(a.statement, a.statement + std::strlen(a.statement), '?'));
        for (const int row : {1, 2}) {
            const std::string statement = replaced(a.statement, "{k}", std::to_string(row));
            const std::string want = row == 1 ? a.ascii : a.other;
            const std::string value = row == 1 ? kAsciiGraphic : kOtherGraphic;
            const int read = a.read ? a.read : row;
            SCOPED_TRACE(statement);
            // Embedded SQL: a VARGRAPHIC host variable.
            {
                std::vector<Input> in(markers, Input(SQL_TYP_VARGRAPH, value));
                std::vector<sqla_setdata_list> entries;
                for (Input& v : in) entries.push_back(v.entry());
                ASSERT_EQ(m.prepare(8, statement).sqlcode, 0);
                const sqlca ca = m.execute(8, entries);
                EXPECT_EQ(ca.sqlcode < 0 ? std::vector<std::string>{"SQL" + std::to_string(ca.sqlcode)} : readBack(read),
                          std::vector<std::string>{want});
                ASSERT_EQ(m.rollback().sqlcode, 0);
            }
            // The call-level interface: a VARGRAPHIC parameter.
            {
                SQLHSTMT st = cli.stmt();
                std::vector<CliInput> in(markers, CliInput{SQL_VARGRAPHIC, value});
                bindInputs(st, in);
                std::string text = statement;
                const SQLRETURN r = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
                const SQLINTEGER code = r == SQL_ERROR ? diag(SQL_HANDLE_STMT, st).native : 0;
                SQLFreeHandle(SQL_HANDLE_STMT, st);
                ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_COMMIT), SQL_SUCCESS);
                EXPECT_EQ(code < 0 ? std::vector<std::string>{"SQL" + std::to_string(code)} : readBack(read),
                          std::vector<std::string>{want});
                reset();
            }
        }
    }
    // A positioned UPDATE through the call-level interface.
    {
        SQLHSTMT cur = cli.stmt(), upd = cli.stmt();
        std::string q = "SELECT K FROM KIV.GM WHERE K = 2 FOR UPDATE";
        ASSERT_EQ(SQLSetCursorName(cur, reinterpret_cast<SQLCHAR*>(const_cast<char*>("GMCUR")), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(cur, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
        std::vector<CliInput> in(2, CliInput{SQL_GRAPHIC, kOtherGraphic});
        bindInputs(upd, in);
        std::string u = "UPDATE KIV.GM SET C = SUBSTR(?, 2) || LEFT(?, 1) WHERE CURRENT OF GMCUR";
        EXPECT_EQ(SQLExecDirect(upd, reinterpret_cast<SQLCHAR*>(u.data()), SQL_NTS), SQL_SUCCESS);
        SQLCloseCursor(cur);
        SQLFreeHandle(SQL_HANDLE_STMT, upd);
        SQLFreeHandle(SQL_HANDLE_STMT, cur);
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_COMMIT), SQL_SUCCESS);
        EXPECT_EQ(readBack(2), std::vector<std::string>{"E4B8ADC3A9|00E94E2D"});
    }
}

// A statement is translated before its host variables are bound: each
// execute runs the translation made for the graphic variables actually
// bound, however they change between executes (a dynamic and a static
// embedded statement, a positioned UPDATE, a call-level statement prepared
// once), and a marker that meets a character column keeps its road.
TEST_F(ExpressionRoads, EachExecuteTypesTheMarkersByTheVariablesBound) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.GM (K INTEGER, C VARCHAR(10), G VARGRAPHIC(10))",
                                   "INSERT INTO KIV.GM VALUES (1, 'ab', X'00610062'), (2, 'é中', X'00E94E2D')"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    const std::string query = "SELECT HEX(UPPER(?)) || '/' || VARCHAR(LENGTH(?)) FROM KIV.GM WHERE C = ?";
    // Each step gives the three markers a graphic (G) or a character (V)
    // variable of the row's value.
    struct Step {
        const char* types;  // of the three markers
        int row;
        const char* want;
    };
    const Step steps[] = {
        {"GGG", 2, "00C94E2D/2"}, {"VVV", 2, "C389E4B8AD/5"}, {"GGG", 1, "00410042/2"}, {"VVV", 1, "4142/2"},
        {"GVG", 2, "00C94E2D/5"}, {"VGV", 2, "C389E4B8AD/2"}, {"GGG", 2, "00C94E2D/2"}, {"VVV", 2, "C389E4B8AD/5"},
        {"VGV", 2, "C389E4B8AD/2"}, {"GVG", 1, "00410042/2"}, {"GGG", 1, "00410042/2"},
    };
    const auto embeddedInputs = [](const Step& s) {
        std::vector<Input> in;
        for (const char* t = s.types; *t; ++t)
            in.emplace_back(*t == 'G' ? SQL_TYP_VARGRAPH : SQL_TYP_VARCHAR,
                            *t == 'G' ? (s.row == 1 ? kAsciiGraphic : kOtherGraphic)
                                      : (s.row == 1 ? std::string("ab") : kOtherCharacters));
        return in;
    };
    // A package with a static statement of the query and a cursor for the
    // positioned UPDATE.
    zurtest::writeFile(inst.path() + "/bnd/gm.bnd", "ZURBND 1\nPACKAGE NULLID GMPKG TESTTOKN\nCURSOR GMCUR 2 NOHOLD\n"
                                                    "STATIC 5 " + query + "\n");
    sqlca bound;
    sqlabndx("gm.bnd", nullptr, nullptr, &bound);
    ASSERT_EQ(bound.sqlcode, 0);
    esql::Module pm("NULLID", "GMPKG", "TESTTOKN");
    ASSERT_EQ(pm.connect("TGT").sqlcode, 0);
    ASSERT_EQ(m.prepare(6, query).sqlcode, 0);
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.types) + " of row " + std::to_string(s.row));
        for (esql::Module* module : {&m, &pm}) {
            const uint16_t section = module == &m ? 6 : 5;
            std::vector<Input> in = embeddedInputs(s);
            std::vector<sqla_setdata_list> entries;
            for (Input& v : in) entries.push_back(v.entry());
            ASSERT_EQ(module->open(section, entries).sqlcode, 0);
            VarChar out;
            EXPECT_EQ(module->fetch(section, {var(&out, SQL_TYP_VARCHAR, 250)}).sqlcode, 0);
            module->close(section);
            EXPECT_EQ(out.str(), s.want) << (module == &m ? "dynamic" : "static");
        }
    }
    // A positioned UPDATE of the package's cursor, prepared once.
    ASSERT_EQ(pm.prepare(2, "SELECT K FROM KIV.GM WHERE K = 2 FOR UPDATE").sqlcode, 0);
    ASSERT_EQ(pm.prepare(3, "UPDATE KIV.GM SET C = VARCHAR(LENGTH(?)) || UPPER(?) WHERE CURRENT OF GMCUR").sqlcode, 0);
    for (const auto& [types, want] : {std::pair<std::string, std::string>{"GG", "32C389E4B8AD"},
                                      {"VV", "35C389E4B8AD"},
                                      {"VG", "35C389E4B8AD"},
                                      {"GV", "32C389E4B8AD"},
                                      {"GG", "32C389E4B8AD"}}) {
        SCOPED_TRACE(types);
        std::vector<Input> in;
        for (char t : types)
            in.emplace_back(t == 'G' ? SQL_TYP_VARGRAPH : SQL_TYP_VARCHAR, t == 'G' ? kOtherGraphic : kOtherCharacters);
        int32_t k = 0;
        ASSERT_EQ(pm.open(2).sqlcode, 0);
        ASSERT_EQ(pm.fetch(2, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
        EXPECT_EQ(pm.execute(3, {in[0].entry(), in[1].entry()}).sqlcode, 0);
        pm.close(2);
        EXPECT_EQ(pm.column(1, "SELECT HEX(C) FROM KIV.GM WHERE K = 2"), std::vector<std::string>{want});
        ASSERT_EQ(pm.rollback().sqlcode, 0);
    }
    pm.reset();
    ASSERT_EQ(m.connect("TGT").sqlcode, 0);
    // A VARGRAPHIC variable given as binary data (the binary mark of an
    // input descriptor) is no graphic string: LENGTH counts its bytes.
    ASSERT_EQ(m.prepare(7, "SELECT VARCHAR(LENGTH(?)) FROM KIV.GM WHERE K = 1").sqlcode, 0);
    for (const bool binary : {false, true, false}) {
        SCOPED_TRACE(binary ? "binary" : "graphic");
        Input g(SQL_TYP_VARGRAPH, kOtherGraphic);
        alignas(8) unsigned char area[SQLDASIZE(1)] = {};
        sqlda* da = reinterpret_cast<sqlda*>(area);
        std::memcpy(da->sqldaid, binary ? "SQLDA+ " : "SQLDA  ", 8);
        da->sqldabc = static_cast<int32_t>(sizeof area);
        da->sqln = da->sqld = 1;
        da->sqlvar[0].sqltype = SQL_TYP_VARGRAPH;
        da->sqlvar[0].sqllen = 16;
        da->sqlvar[0].sqldata = g.area;
        da->sqlvar[0].sqlname.length = 8;
        sqlca ca;
        sqlastrt(nullptr, nullptr, &ca);
        sqlausda(SQLA_INPUT_DA, da, nullptr);
        sqlacall(SQLA_OPEN, 7, SQLA_INPUT_DA, 0, nullptr);
        sqlastop(nullptr);
        ASSERT_EQ(ca.sqlcode, 0);
        VarChar out;
        EXPECT_EQ(m.fetch(7, {var(&out, SQL_TYP_VARCHAR, 250)}).sqlcode, 0);
        m.close(7);
        EXPECT_EQ(out.str(), binary ? "4" : "2");
    }
    // The call-level interface: prepared once, executed with parameters of
    // a graphic and a character SQL type.
    CliSession cli("TGT");
    SQLHSTMT st = cli.stmt();
    std::string text = query;
    ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_SUCCESS);
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string("CLI ") + s.types + " of row " + std::to_string(s.row));
        std::vector<CliInput> in;
        for (const char* t = s.types; *t; ++t)
            in.push_back(*t == 'G' ? CliInput{SQL_VARGRAPHIC, s.row == 1 ? kAsciiGraphic : kOtherGraphic}
                                   : CliInput{SQL_VARCHAR, s.row == 1 ? std::string("ab") : kOtherCharacters});
        bindInputs(st, in);
        ASSERT_EQ(SQLExecute(st), SQL_SUCCESS);
        EXPECT_EQ(cliFetchedOne(st, false), s.want);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}
