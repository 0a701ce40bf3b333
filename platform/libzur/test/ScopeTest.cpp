// ScopeTest.cpp - a column reference has the type of the column that the
// query scopes of its statement resolve it to: an expression over one table
// gives the same value whether another table of the statement, in another
// scope (a subquery in any clause, a derived table, a common table
// expression, a UNION branch, a view's body, an INSERT's or UPDATE's
// target), declares the same column names with other types or with the
// same ones; a correlated reference reads the outer table, an unqualified
// one the innermost table that has the column; a derived table's or common
// table expression's column has its select item's type, not that of a
// table column of the same name.
#include <gtest/gtest.h>

#include "UtilityCalls.h"

namespace {

using QueryScopes = utiltest::ConnectedTwoDatabaseTest<int>;

using utiltest::rowsOrCode;

std::string with(std::string s, const std::string& other) {
    for (size_t at = s.find("{O}"); at != std::string::npos; at = s.find("{O}", at)) s.replace(at, 3, other);
    return s;
}

struct ScopeCase {
    const char* name;
    std::vector<std::string> statements;  // run first; {O} is the other table
    const char* query;
    std::vector<std::string> want;
    std::vector<std::string> after;  // run last
};

// KIV.X is the table of the expressions; KIV.Y declares its column names
// with other types (and other values), KIV.Z with the same types.  Each
// case gives its rows with either as the other table.
TEST_F(QueryScopes, AnExpressionGivesOneValueWhateverAnotherScopeDeclares) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.X (C REAL, N DECIMAL(9,2), I INTEGER, F DOUBLE, T TIMESTAMP, "
                                   "P DECIMAL(5,2))",
                                   "CREATE TABLE KIV.Y (C VARCHAR(30), N INTEGER, I DOUBLE, F DECIMAL(5,1), "
                                   "T VARCHAR(30), V VARCHAR(40))",
                                   "CREATE TABLE KIV.Z (C REAL, N DECIMAL(9,2), I INTEGER, F DOUBLE, T TIMESTAMP, "
                                   "V VARCHAR(40))",
                                   "INSERT INTO KIV.X VALUES (1E0 / 3, 7.50, 7, 2.5E0, '2024-02-29-08.30.00', 1.25)"})
                  .sqlcode,
              0);
    const std::string rowOf[] = {"'abc', 3, 2.5E0, 9.5, '2024-02-29 08:30:00', 'o'",
                                 "1E0 / 3, 7.50, 7, 2.5E0, '2024-02-29-08.30.00', 'o'"};
    const std::string quotient = "3.750000000000000000000000";  // DECIMAL(9,2) / INTEGER: scale 24
    const std::string realForm = "3.3333334E-1";                // a REAL's character form
    const ScopeCase cases[] = {
        {"EXISTS in WHERE", {}, "SELECT N / 2 FROM KIV.X WHERE EXISTS (SELECT 1 FROM {O})", {quotient}, {}},
        {"scalar subquery in the select list", {}, "SELECT N / 2 + (SELECT COUNT(*) FROM {O}) FROM KIV.X",
         {"4.750000000000000000000000"}, {}},
        {"IN subquery in WHERE", {}, "SELECT N / 2 FROM KIV.X WHERE 1 IN (SELECT COUNT(*) FROM {O})", {quotient}, {}},
        {"scalar subquery compared in WHERE", {}, "SELECT CHAR(C) FROM KIV.X WHERE I > (SELECT COUNT(*) FROM {O})",
         {realForm + std::string(12, ' ')}, {}},
        {"subquery in HAVING", {}, "SELECT SUM(N) / 2 FROM KIV.X HAVING COUNT(*) IN (SELECT COUNT(*) FROM {O})",
         {"3.75"}, {}},
        {"subquery in ORDER BY", {}, "SELECT N / 2 FROM KIV.X ORDER BY (SELECT COUNT(*) FROM {O})", {quotient}, {}},
        {"qualified references of a join with the other table", {},
         "SELECT X.N / 2 FROM KIV.X X JOIN {O} O ON O.V = 'o' AND X.I > 0", {quotient}, {}},
        {"derived table in a subquery's FROM", {},
         "SELECT N / 2 FROM KIV.X WHERE EXISTS (SELECT 1 FROM (SELECT N AS C FROM {O}) D WHERE C IS NOT NULL)",
         {quotient}, {}},
        {"GROUP BY and HAVING on the column", {},
         "SELECT N / 2 FROM KIV.X GROUP BY N HAVING N > (SELECT COUNT(*) FROM {O})", {quotient}, {}},
        {"correlated references in a subquery", {},
         "SELECT (SELECT CHAR(X.C) || CHAR(P / 2) FROM {O}) FROM KIV.X X",
         {realForm + std::string(12, ' ') + "0.6250000000000000000000000000   "}, {}},
        {"correlated reference in an EXISTS", {},
         "SELECT COUNT(*) FROM KIV.X X WHERE EXISTS (SELECT 1 FROM {O} WHERE X.T = '2024-02-29 08:30:00')", {"1"}, {}},
        {"date/time column compared with a text", {},
         "SELECT COUNT(*) FROM KIV.X WHERE T = '2024-02-29 08:30:00' AND EXISTS (SELECT 1 FROM {O})", {"1"}, {}},
        {"COALESCE and CASE common types", {},
         "SELECT COALESCE(N, 0) || ' ' || CASE WHEN I > 0 THEN N ELSE 0 END FROM KIV.X WHERE EXISTS (SELECT 1 FROM {O})",
         {"7.50 7.50"}, {}},
        {"INSERT ... SELECT into the other table", {"INSERT INTO {O} (V) SELECT C FROM KIV.X"},
         "SELECT V FROM {O} WHERE V <> 'o'", {realForm}, {}},
        {"UPDATE SET = (subquery)", {"UPDATE {O} SET V = (SELECT C FROM KIV.X)"}, "SELECT V FROM {O}", {realForm}, {}},
        {"UPDATE SET = (subquery of an expression)", {"UPDATE {O} SET V = (SELECT N / 2 FROM KIV.X)"},
         "SELECT V FROM {O}", {quotient}, {}},
        {"derived table's name of a table column", {},
         "SELECT I + 1 FROM (SELECT F AS I FROM KIV.X) S WHERE EXISTS (SELECT I FROM {O})", {"3.5E0"}, {}},
        {"derived table's name in CHAR", {},
         "SELECT CHAR(I) || '|' FROM (SELECT N AS I FROM KIV.X) S WHERE EXISTS (SELECT I FROM {O})",
         {"7.50       |"}, {}},
        {"derived table over a UNION", {},
         "SELECT H / 2 FROM (SELECT N AS H FROM KIV.X UNION ALL SELECT I FROM KIV.X WHERE 1 = 0) S "
         "WHERE EXISTS (SELECT 1 FROM {O})",
         {"3.750000000000000000000"}, {}},
        {"common table expression's name of a table column", {},
         "WITH S (I) AS (SELECT N FROM KIV.X) SELECT I * 2 FROM S WHERE EXISTS (SELECT 1 FROM {O})", {"15.00"}, {}},
        {"common table expressions over both tables", {},
         "WITH S AS (SELECT C FROM {O}), R AS (SELECT N AS C FROM KIV.X) SELECT C / 2 FROM R", {quotient}, {}},
        {"UNION branches over the two tables", {},
         "SELECT N / 2 FROM KIV.X UNION ALL SELECT 0 FROM {O} WHERE C IS NULL", {quotient}, {}},
        {"a view's body", {"CREATE VIEW KIV.W AS SELECT N / 2 AS H FROM KIV.X WHERE EXISTS (SELECT N FROM {O})"},
         "SELECT H FROM KIV.W", {quotient}, {"DROP VIEW KIV.W"}},
    };
    for (const ScopeCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < 2; ++k) {
            const std::string other = k == 0 ? "KIV.Y" : "KIV.Z";
            SCOPED_TRACE(other);
            ASSERT_EQ(utiltest::runAll(m, {"DELETE FROM " + other, "INSERT INTO " + other + " VALUES (" + rowOf[k] + ")"})
                          .sqlcode,
                      0);
            for (const std::string& s : c.statements) ASSERT_EQ(m.immediate(with(s, other)).sqlcode, 0) << s;
            EXPECT_EQ(rowsOrCode(m, with(c.query, other)), c.want);
            for (const std::string& s : c.after) ASSERT_EQ(m.immediate(with(s, other)).sqlcode, 0) << s;
        }
    }
}

// Where the two tables' columns meet, each reference reads the one its
// scope gives: the innermost table that has the name, the table that its
// qualifier names there, the target of INSERT and UPDATE; a name that two
// tables of one FROM list have is ambiguous (-203).  LENGTH counts as the
// column it reads.
TEST_F(QueryScopes, EachReferenceReadsTheColumnOfItsScope) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.X (C REAL, N DECIMAL(9,2))",
                                   "CREATE TABLE KIV.Y (C VARCHAR(30), N INTEGER)",
                                   "INSERT INTO KIV.X VALUES (1E0 / 3, 7.50)", "INSERT INTO KIV.Y VALUES ('abc', 3)",
                                   "CREATE TABLE KIV.G (G VARGRAPHIC(10), V VARCHAR(20))",
                                   "CREATE TABLE KIV.H (G VARCHAR(20))", "INSERT INTO KIV.G VALUES ('ab', 'hello')",
                                   "INSERT INTO KIV.H VALUES ('hello')", "CREATE TABLE KIV.L (K DECIMAL(5,2))",
                                   "CREATE TABLE KIV.R (K INTEGER)", "INSERT INTO KIV.L VALUES (2.00)",
                                   "INSERT INTO KIV.R VALUES (2)"})
                  .sqlcode,
              0);
    struct Case {
        const char* name;
        const char* statement;  // "" for none
        const char* query;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"INSERT's column is the target's, the query's the source's", "INSERT INTO KIV.Y (C) SELECT C FROM KIV.X",
         "SELECT C FROM KIV.Y WHERE C <> 'abc'", {"3.3333334E-1"}},
        {"UPDATE's SET and WHERE are the target's", "UPDATE KIV.Y SET C = (SELECT C FROM KIV.X) WHERE N / 2 = 1",
         "SELECT C FROM KIV.Y WHERE N = 3", {"3.3333334E-1"}},
        // (KIV.Y has two rows now: each scalar subquery reads the one of
        // them whose N is not null.)
        {"an unqualified name reads the innermost table", "", "SELECT (SELECT CHAR(N) FROM KIV.Y WHERE Y.N IS NOT NULL) FROM KIV.X",
         {"3          "}},
        {"a qualifier names the innermost table of that name", "",
         "SELECT (SELECT CHAR(X.N) FROM KIV.Y X WHERE X.N IS NOT NULL) FROM KIV.X X", {"3          "}},
        {"a correlated qualified reference reads the outer table", "",
         "SELECT (SELECT CHAR(X.N) FROM KIV.Y WHERE Y.N IS NOT NULL) FROM KIV.X X", {"7.50       "}},
        {"a select list's name in ORDER BY", "", "SELECT N / 2 AS H FROM KIV.X ORDER BY H", {"3.750000000000000000000000"}},
        {"a name of two tables of one FROM list", "", "SELECT N / 2 FROM KIV.X, KIV.Y", {"SQL-203"}},
        // The column of USING and NATURAL JOIN: the two columns' common
        // type, DECIMAL(12,2) (the join compares the INTEGER as a decimal).
        {"the column of a USING join", "", "SELECT K / 2 FROM KIV.L JOIN KIV.R USING (K)", {"1.000000000000000000000"}},
        {"the column of a NATURAL join", "", "SELECT CHAR(K) || '|' FROM KIV.L NATURAL JOIN KIV.R",
         {"2.00          |"}},
        {"each table's own column of a USING join", "",
         "SELECT CHAR(L.K) || CHAR(R.K) || '|' FROM KIV.L JOIN KIV.R USING (K)", {"2.00   2          |"}},
        // LENGTH of a graphic column counts its double-byte characters, of
        // a character one its bytes.
        {"LENGTH of the graphic column of its scope", "",
         "SELECT LENGTH(G) FROM KIV.G WHERE EXISTS (SELECT G FROM KIV.H)", {"2"}},
        {"LENGTH of the character column of its scope", "",
         "SELECT LENGTH(G) FROM KIV.H WHERE EXISTS (SELECT G FROM KIV.G)", {"5"}},
        {"LENGTH of a derived table's character column", "", "SELECT LENGTH(G) FROM (SELECT V AS G FROM KIV.G) S",
         {"5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.statement) {
            ASSERT_EQ(m.immediate(c.statement).sqlcode, 0);
        }
        EXPECT_EQ(rowsOrCode(m, c.query), c.want);
    }
}

}  // namespace
