// StatementTypingTest.cpp - forms of a statement that are typed, or
// refused, when it is prepared: UPDATE's assignment of a row of values to a
// list of columns, graphic and national literals, the names a derived table
// sees, and parameter markers typed by where they stand.  Each case gives
// its rows or its SQLCODE and tokens, never SQLite's own words.
#include <gtest/gtest.h>

#include "UtilityCalls.h"

namespace {

using StatementTyping = utiltest::ConnectedTwoDatabaseTest<int>;

using utiltest::rowsOrCode;

// A statement and what it answers (its SQLCODE and tokens, 0 and "" when it
// runs), then a query and its rows.
struct WriteCase {
    const char* name;
    const char* statement;
    int sqlcode;
    const char* tokens;
    const char* query;
    std::vector<std::string> rows;
};

void expectWrites(esql::Module& m, const std::vector<WriteCase>& cases) {
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.statement);
        const sqlca ca = m.immediate(c.statement);
        EXPECT_EQ(ca.sqlcode, c.sqlcode);
        EXPECT_EQ(utiltest::tokens(ca), c.tokens);
        EXPECT_EQ(rowsOrCode(m, c.query), c.rows);
    }
}

// SET (A, B) = (x, y) assigns each value to its column, each read against
// the row as it was and converted by its column's rules; a row of another
// number of values is -117, a row given by a subquery -104 naming SELECT.
TEST_F(StatementTyping, ARowOfValuesIsAssignedToItsColumns) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.U (K INTEGER, A INTEGER, B INTEGER, E DECFLOAT(16), "
                                   "N DECIMAL(5,2), C VARCHAR(6), DT DATE)",
                                   "INSERT INTO KIV.U (K, A, B) VALUES (1, 5, 6), (2, 7, 8)"})
                  .sqlcode,
              0);
    const char* const all = "SELECT K || ':' || COALESCE(RTRIM(CHAR(A)), '-') || ',' || COALESCE(RTRIM(CHAR(B)), "
                            "'-') || ',' || COALESCE(RTRIM(CHAR(E)), '-') || ',' || COALESCE(RTRIM(CHAR(N)), '-') || "
                            "',' || COALESCE(C, '-') FROM KIV.U ORDER BY K";
    expectWrites(m, {
        {"two values", "UPDATE KIV.U SET (A, B) = (1, 2) WHERE K = 1", 0, "", all,
         {"1:1,2,-,-,-", "2:7,8,-,-,-"}},
        {"the values read against the row as it was", "UPDATE KIV.U SET (A, B) = (B, A) WHERE K = 2", 0, "", all,
         {"1:1,2,-,-,-", "2:8,7,-,-,-"}},
        {"a row among other items, each value converted by its column",
         "UPDATE KIV.U SET C = 'x', (E, N) = (1.5E0, 2.125), (A) = (A + 10)", 0, "", all,
         {"1:11,2,1.5,2.12,x", "2:18,7,1.5,2.12,x"}},
        {"one name and a value without parentheses", "UPDATE KIV.U SET (B) = 0 WHERE K = 1", 0, "", all,
         {"1:11,0,1.5,2.12,x", "2:18,7,1.5,2.12,x"}},
        {"NULL in a row", "UPDATE KIV.U SET (C, N) = (NULL, NULL) WHERE K = 2", 0, "", all,
         {"1:11,0,1.5,2.12,x", "2:18,7,1.5,-,-"}},
        {"fewer values than names", "UPDATE KIV.U SET (A, B) = (1)", -117, "", all,
         {"1:11,0,1.5,2.12,x", "2:18,7,1.5,-,-"}},
        {"more values than names", "UPDATE KIV.U SET (A, B) = (1, 2, 3)", -117, "", all,
         {"1:11,0,1.5,2.12,x", "2:18,7,1.5,-,-"}},
        {"a row subquery", "UPDATE KIV.U SET (A, B) = (SELECT 1, 2 FROM RURORU.SYSDUMMY1)", -104, "SELECT", all,
         {"1:11,0,1.5,2.12,x", "2:18,7,1.5,-,-"}},
        {"a value its column does not take", "UPDATE KIV.U SET (A, DT) = (1, 2)", -408, "DT", all,
         {"1:11,0,1.5,2.12,x", "2:18,7,1.5,-,-"}},
        {"a text of no number into a DECFLOAT", "UPDATE KIV.U SET (A, E) = (1, '2024-01-01')", -408, "E", all,
         {"1:11,0,1.5,2.12,x", "2:18,7,1.5,-,-"}},
    });
}

// A character string assigned to a DECFLOAT or DECIMAL column is read as a
// number, as for an INTEGER one: a text of no number (a date's text, a
// sign inside the digits, an exponent of no digits, two exponents) is -408
// naming the column on INSERT and UPDATE alike, and nothing is stored; a
// number's text, with blanks around it, a sign, a point first or last and
// an exponent, is stored as its value.
TEST_F(StatementTyping, ATextOfNoNumberIsNoDecfloatNorDecimal) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.D (K INTEGER, E DECFLOAT(16), F DECFLOAT(34), N DECIMAL(5,2), "
                                   "P DECIMAL(31,0), I INTEGER)",
                                   "INSERT INTO KIV.D (K) VALUES (0)"})
                  .sqlcode,
              0);
    const char* const none = "SELECT COUNT(*) FROM KIV.D WHERE K > 0 OR COALESCE(E, F, N, P, I) IS NOT NULL";
    const struct {
        const char* column;
        const char* text;
    } refused[] = {
        {"E", "'2024-01-01'"}, {"F", "'2024-01-01'"}, {"N", "'2024-01-01'"}, {"P", "'2024-01-01'"},
        {"I", "'2024-01-01'"}, {"E", "'12-3'"},       {"N", "'1-2'"},        {"F", "'1E'"},
        {"P", "'1e2E3'"},      {"E", "'.'"},          {"N", "'--1'"},        {"F", "'1.5E+'"},
        {"N", "'1.2.3'"},      {"E", "'+'"},
    };
    for (const auto& r : refused) {
        for (const std::string& statement :
             {std::string("INSERT INTO KIV.D (K, ") + r.column + ") VALUES (1, " + r.text + ")",
              std::string("UPDATE KIV.D SET ") + r.column + " = " + r.text}) {
            SCOPED_TRACE(statement);
            const sqlca ca = m.immediate(statement);
            EXPECT_EQ(ca.sqlcode, -408);
            EXPECT_EQ(std::string(ca.sqlstate, 5), "42821");
            EXPECT_EQ(utiltest::tokens(ca), r.column);
            EXPECT_EQ(rowsOrCode(m, none), std::vector<std::string>{"0"});
        }
    }
    expectWrites(m, {
        {"numbers' texts", "INSERT INTO KIV.D VALUES (1, ' -1.5E+3 ', '7.', ' +.5 ', '1E2', '12')", 0, "",
         "SELECT E || ',' || F || ',' || N || ',' || P || ',' || I FROM KIV.D WHERE K = 1",
         {"-1.5E+3,7,0.50,100,12"}},
        {"the same by UPDATE", "UPDATE KIV.D SET E = '1e-2', F = '-0', N = '-.25', P = '0012' WHERE K = 1", 0, "",
         "SELECT E || ',' || F || ',' || N || ',' || P FROM KIV.D WHERE K = 1", {"0.01,-0,-0.25,12"}},
    });
}

// The graphic literals G'...' and N'...' (the characters written), GX'...'
// and UX'...' (UTF-16 code units in hexadecimal), and the binary literal
// BX'...' are values of their types on every road: compared, joined,
// assigned and refused at prepare as a graphic column's value is, over a
// table of rows and an empty one alike.
TEST_F(StatementTyping, GraphicAndNationalLiteralsAreGraphicStrings) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.G (K INTEGER, G GRAPHIC(4), W VARGRAPHIC(6), C CHAR(4), "
                                   "DT DATE)",
                                   "CREATE TABLE KIV.GE (K INTEGER, G GRAPHIC(4), W VARGRAPHIC(6), C CHAR(4), "
                                   "DT DATE)",
                                   "INSERT INTO KIV.G VALUES (1, X'00610062', X'00610062', 'ab', '2024-01-01')"})
                  .sqlcode,
              0);
    const struct {
        const char* name;
        const char* query;
        std::vector<std::string> rows;
    } cases[] = {
        {"G'...' is its characters' UTF-16", "VALUES HEX(G'ab')", {"00610062"}},
        {"N'...' too, beyond U+FFFF a pair", "VALUES HEX(N'\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80')",
         {"00E920ACD83DDE00"}},
        {"a lower-case prefix and a doubled quote", "VALUES HEX(g'it''s')", {"0069007400270073"}},
        {"the empty graphic string", "VALUES LENGTH(G'')", {"0"}},
        {"its length in characters", "VALUES LENGTH(N'abc')", {"3"}},
        {"GX'...' of code units", "VALUES HEX(GX'00610062')", {"00610062"}},
        {"UX'...' alike", "VALUES LENGTH(UX'00610062')", {"2"}},
        {"BX'...' of bytes", "VALUES HEX(BX'00FF')", {"00FF"}},
        {"GX'...' of no whole character", "VALUES GX'006'", {"SQL-104"}},
        {"UX'...' of a digit that is none", "VALUES UX'00ZZ'", {"SQL-104"}},
        {"BX'...' of half a byte", "VALUES BX'0'", {"SQL-104"}},
        {"compared with a VARGRAPHIC", "SELECT K FROM KIV.G WHERE W = G'ab'", {"1"}},
        {"compared with a GRAPHIC, blank-padded", "SELECT K FROM KIV.G WHERE G = N'ab'", {"1"}},
        {"compared with a CHAR as graphic strings", "SELECT K FROM KIV.G WHERE C = G'ab'", {"1"}},
        {"GX'...' compared with a GRAPHIC", "SELECT K FROM KIV.G WHERE G = GX'00610062'", {"1"}},
        {"joined to a character literal", "VALUES HEX(G'ab' || 'c')", {"006100620063"}},
        {"a LIKE pattern", "SELECT K FROM KIV.G WHERE W LIKE G'a%'", {"1"}},
        {"a quoted prefix is text", "SELECT 'G''x''' FROM KIV.G", {"G'x'"}},
        {"compared with a number", "SELECT K FROM KIV.G WHERE K = G'1'", {"SQL-401"}},
        {"compared with a number, no rows", "SELECT K FROM KIV.GE WHERE K = G'1'", {"SQL-401"}},
        {"compared with a DATE, no rows", "SELECT K FROM KIV.GE WHERE DT = N'2024-01-01'", {"SQL-401"}},
        {"a set operation with a number", "VALUES G'ab' UNION ALL VALUES 1", {"SQL-415"}},
        {"a CASE with a number", "SELECT CASE WHEN K = 1 THEN G'a' ELSE 1 END FROM KIV.GE", {"SQL-581"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.query);
        EXPECT_EQ(rowsOrCode(m, c.query), c.rows);
    }
    expectWrites(m, {
        {"into a VARGRAPHIC", "INSERT INTO KIV.G (K, W) VALUES (2, G'xy')", 0, "",
         "SELECT HEX(W) FROM KIV.G WHERE K = 2", {"00780079"}},
        {"into a CHAR, its characters", "UPDATE KIV.G SET C = N'xy' WHERE K = 2", 0, "",
         "SELECT C FROM KIV.G WHERE K = 2", {"xy  "}},
        {"into an INTEGER", "INSERT INTO KIV.G (K) VALUES (G'1')", -408, "K", "SELECT COUNT(*) FROM KIV.G", {"2"}},
        {"into a DATE", "UPDATE KIV.G SET DT = UX'0031'", -408, "DT", "SELECT COUNT(*) FROM KIV.G WHERE DT IS NULL",
         {"1"}},
    });
}

// A derived table sees the names of the subselects around the one whose
// FROM list holds it, never the other items of that list: a reference to
// one (qualified or not, in any clause of the derived table's query, a set
// operation's branch or a subquery in it) is -206 naming it when the
// statement is prepared, before any type rule is applied to it, over rows
// or none.  A derived table in a subquery reads the outer query's row.
TEST_F(StatementTyping, ADerivedTableSeesNoOtherItemOfItsFromList) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.A (C INTEGER, DT DATE, E DECFLOAT(16))",
                                   "CREATE TABLE KIV.AE (C INTEGER, DT DATE, E DECFLOAT(16))",
                                   "CREATE TABLE KIV.B (X INTEGER, Y INTEGER)",
                                   "INSERT INTO KIV.A VALUES (1, '2024-01-01', 1)",
                                   "INSERT INTO KIV.B VALUES (1, 10), (2, 20)"})
                  .sqlcode,
              0);
    const struct {
        const char* name;
        const char* query;
        int sqlcode;
        const char* tokens;
        std::vector<std::string> rows;
    } cases[] = {
        {"a qualified sibling's column", "SELECT D.Y FROM KIV.A, (SELECT Y FROM KIV.B WHERE X = A.C) AS D", -206,
         "A.C", {}},
        {"an unqualified one", "SELECT D.Y FROM KIV.A, (SELECT Y FROM KIV.B WHERE X = C) AS D", -206, "C", {}},
        {"one whose type the comparison refuses", "SELECT D.Y FROM KIV.A, (SELECT Y FROM KIV.B WHERE X = A.DT) AS D",
         -206, "A.DT", {}},
        {"the same over no rows", "SELECT D.Y FROM KIV.AE, (SELECT Y FROM KIV.B WHERE X = AE.DT) AS D", -206, "AE.DT",
         {}},
        {"DECFLOAT arithmetic in its select list", "SELECT D.Y FROM KIV.A, (SELECT Y, A.E + 1 AS Z FROM KIV.B) AS D",
         -206, "A.E", {}},
        {"a JOIN's derived table", "SELECT D.Y FROM KIV.A JOIN (SELECT Y FROM KIV.B WHERE X = A.DT) AS D ON 1 = 1",
         -206, "A.DT", {}},
        {"a sibling after it", "SELECT D.Y FROM (SELECT Y FROM KIV.B WHERE X = A.DT) AS D, KIV.A", -206, "A.DT", {}},
        {"a set operation's branch",
         "SELECT D.Y FROM KIV.A, (SELECT Y FROM KIV.B UNION SELECT X FROM KIV.B WHERE X = A.DT) AS D", -206, "A.DT",
         {}},
        {"a subquery in it",
         "SELECT D.Y FROM KIV.A, (SELECT Y FROM KIV.B WHERE X = (SELECT MAX(X) FROM KIV.B WHERE X = A.DT)) AS D",
         -206, "A.DT", {}},
        {"in a subquery: the outer row", "SELECT C FROM KIV.A WHERE EXISTS (SELECT 1 FROM KIV.B, (SELECT Y FROM "
                                         "KIV.B WHERE X = A.C) AS D)",
         0, "", {"1"}},
        {"in a subquery: the outer row's type refused",
         "SELECT C FROM KIV.AE WHERE EXISTS (SELECT 1 FROM KIV.B, (SELECT Y FROM KIV.B WHERE X = AE.DT) AS D)", -401,
         "", {}},
        {"the derived table's columns outside it", "SELECT D.Y FROM KIV.A, (SELECT Y FROM KIV.B WHERE X = 1) AS D "
                                                   "WHERE D.Y > C",
         0, "", {"10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.query);
        sqlca ca;
        const std::vector<std::string> rows = m.column(7, c.query, &ca);
        EXPECT_EQ(ca.sqlcode < 0 ? ca.sqlcode : 0, c.sqlcode);  // (100 after the last row)
        if (c.sqlcode) {
            EXPECT_EQ(utiltest::tokens(ca), c.tokens);
        } else {
            EXPECT_EQ(rows, c.rows);
        }
        // PREPARE answers it, whatever the rows.
        EXPECT_EQ(m.prepare(8, c.query).sqlcode, c.sqlcode);
    }
}

}  // namespace
