// StatementTypingTest.cpp - forms of a statement that are typed, or
// refused, when it is prepared: UPDATE's assignment of a row of values to a
// list of columns, graphic and national literals, the names a derived table
// sees, and parameter markers typed by where they stand.  Each case gives
// its rows or its SQLCODE and tokens, never SQLite's own words.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <map>

#include "CliCalls.h"
#include "CliColumn.h"
#include "UtilityCalls.h"
#include "ZuradmRun.h"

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

// A query's rows, or its SQLCODE as "SQL-n".
struct QueryCase {
    const char* name;
    const char* query;
    std::vector<std::string> rows;
};

void expectRows(esql::Module& m, const std::vector<QueryCase>& cases) {
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.query);
        EXPECT_EQ(rowsOrCode(m, c.query), c.rows);
    }
}

// Runs each case over the table of rows and the empty one: {T} in the
// case's statement stands for the table, and check(c, text, table) makes
// the case's assertions under a trace naming the case and its text.
template <typename Cases, typename Check>
void overTables(std::initializer_list<const char*> tables, const Cases& cases, Check check) {
    for (const char* table : tables) {
        for (const auto& c : cases) {
            std::string text = c.statement;
            for (size_t at = text.find("{T}"); at != std::string::npos; at = text.find("{T}", at))
                text.replace(at, 3, table);
            SCOPED_TRACE(std::string(c.name) + ": " + text);
            check(c, text, table);
        }
    }
}

// SET (A, B) = (x, y) assigns each value to its column, each read against
// the row as it was and converted by its column's rules; a row of another
// number of values is -117, a row given by a subquery -104 naming SELECT, a
// column named twice as a target -121.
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
        {"a row subquery of a value its column does not take",
         "UPDATE KIV.U SET (A, DT) = (SELECT 1, 2 FROM RURORU.SYSDUMMY1)", -408, "DT", all,
         {"1:11,0,1.5,2.12,x", "2:18,7,1.5,-,-"}},
        {"a value its column does not take", "UPDATE KIV.U SET (A, DT) = (1, 2)", -408, "DT", all,
         {"1:11,0,1.5,2.12,x", "2:18,7,1.5,-,-"}},
        {"a text of no number into a DECFLOAT", "UPDATE KIV.U SET (A, E) = (1, '2024-01-01')", -408, "E", all,
         {"1:11,0,1.5,2.12,x", "2:18,7,1.5,-,-"}},
        {"a column named twice", "UPDATE KIV.U SET (A, B) = (1, 2), A = 3", -121, "A", all,
         {"1:11,0,1.5,2.12,x", "2:18,7,1.5,-,-"}},
        {"a column named twice among INSERT's", "INSERT INTO KIV.U (K, A, K) VALUES (3, 1, 4)", -121, "K", all,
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
    expectRows(m, {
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
    });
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

// A parameter marker takes its type from where it stands (the other
// operand of a comparison, BETWEEN, IN or arithmetic, the target of CAST,
// the column it is assigned to), so that the statement's type rules are
// applied to it when it is prepared; one that nothing types where the
// dialect needs a type (both operands of one comparison or arithmetic
// operator, every operand of BETWEEN or IN) is -418 (42610).  (A marker
// alone in a select list is typed by the host variable given for it.)  PREPARE and SQLPrepare answer the same, over a table of
// rows and an empty one.
TEST_F(StatementTyping, AParameterMarkerIsTypedByWhereItStands) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.M (K INTEGER, I INTEGER, DT DATE, V VARCHAR(8))",
                                   "CREATE TABLE KIV.ME (K INTEGER, I INTEGER, DT DATE, V VARCHAR(8))",
                                   "INSERT INTO KIV.M VALUES (1, 2, '2024-01-01', 'a')"})
                  .sqlcode,
              0);
    const struct {
        const char* name;
        const char* statement;  // {T} stands for the table
        int sqlcode;
    } cases[] = {
        {"both operands of a comparison", "SELECT K FROM {T} WHERE ? = ?", -418},
        {"the same in parentheses", "SELECT K FROM {T} WHERE (?) <> (?)", -418},
        {"the same in a CASE of the select list", "SELECT CASE WHEN ? < ? THEN 1 ELSE 0 END FROM {T}", -418},
        {"both operands of arithmetic", "SELECT K FROM {T} WHERE ? + ? > 1", -418},
        {"every operand of BETWEEN", "SELECT K FROM {T} WHERE ? BETWEEN ? AND ?", -418},
        {"every operand of IN", "SELECT K FROM {T} WHERE ? IN (?, ?)", -418},
        {"arithmetic with an integer compared with a DATE", "SELECT K FROM {T} WHERE ? + 1 = DT", -401},
        {"arithmetic with a column compared with a DATE", "SELECT K FROM {T} WHERE (? * I) = DT", -401},
        {"a CAST's target compared with a DATE", "SELECT K FROM {T} WHERE CAST(? AS INTEGER) = DT", -401},
        {"a CAST to DATE in arithmetic", "SELECT K FROM {T} WHERE CAST(? AS DATE) * 2 > 1", -402},
        {"arithmetic with an integer assigned to a DATE", "INSERT INTO {T} (DT) VALUES (? + 1)", -408},
        {"typed by the other operand", "SELECT K FROM {T} WHERE ? = I", 0},
        {"typed by the other operand of BETWEEN", "SELECT K FROM {T} WHERE ? BETWEEN I AND ?", 0},
        {"typed by IN's operand", "SELECT K FROM {T} WHERE I IN (?, ?)", 0},
        {"typed by an item of IN", "SELECT K FROM {T} WHERE ? IN (?, I)", 0},
        {"typed by a DATE", "SELECT K FROM {T} WHERE ? = DT AND DT > ?", 0},
        {"typed by another branch", "SELECT ? FROM {T} UNION SELECT I FROM {T}", 0},
        {"alone in a select list: by its host variable", "SELECT K, ? FROM {T}", 0},
        {"typed by its CAST", "SELECT CAST(? AS INTEGER) FROM {T}", 0},
        {"typed by its columns", "INSERT INTO {T} (I, DT, V) VALUES (?, ?, ?)", 0},
        {"typed by its column and the other operand", "UPDATE {T} SET V = ? WHERE ? = K", 0},
        {"typed by the column of INSERT's query", "INSERT INTO {T} (I) SELECT ? FROM {T}", 0},
    };
    CliSession cli("TGT");
    overTables({"KIV.M", "KIV.ME"}, cases, [&](const auto& c, const std::string& text, const char*) {
        const sqlca ca = m.prepare(9, text);
        EXPECT_EQ(ca.sqlcode, c.sqlcode);
        if (c.sqlcode == -418) {
            EXPECT_EQ(std::string(ca.sqlstate, 5), "42610");
        }
        SQLHSTMT st = cli.stmt();
        std::string q = text;
        const SQLRETURN r = SQLPrepare(st, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS);
        EXPECT_EQ(r == SQL_SUCCESS ? 0 : diag(SQL_HANDLE_STMT, st).native, c.sqlcode);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    });
}

// DEFAULT as a value that INSERT's rows or UPDATE's SET assign to a column
// (alone, among other values, in a row of SET, in any of several rows) is
// that column's default as its declaration wrote it, or NULL for a column of
// none (-407 for one NOT NULL), stored by the column's rules as that value
// assigned is, by embedded SQL and the call-level interface alike, with and
// without indexes; a DEFAULT of a column the target lacks or beyond its
// columns answers that (-206, -117); a string 'DEFAULT' is a string.
TEST_F(StatementTyping, DefaultAssignsTheColumnsDefault) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.DF (K INTEGER, A INTEGER DEFAULT 7, B VARCHAR(7) DEFAULT 'x', "
                                   "C CHAR(3) WITH DEFAULT, D DECIMAL(5,2) DEFAULT 1.5, N INTEGER, "
                                   "Z SMALLINT NOT NULL DEFAULT -2, M INTEGER NOT NULL)",
                                   "CREATE TABLE KIV.DFE (K INTEGER, A INTEGER DEFAULT 7, M INTEGER NOT NULL)"})
                  .sqlcode,
              0);
    const std::string seed = "INSERT INTO KIV.DF VALUES (1, 1, 'a', 'c', 2.25, 9, 5, 0), (2, 2, 'b', 'd', 3.5, 8, 6, 0)";
    const std::string all = "SELECT COALESCE(RTRIM(CHAR(K)), '-') || ':' || COALESCE(RTRIM(CHAR(A)), '-') || ',' || "
                            "COALESCE(B, '-') || ',[' || COALESCE(C, '-') || '],' || COALESCE(RTRIM(CHAR(D)), '-') || "
                            "',' || COALESCE(RTRIM(CHAR(N)), '-') || ',' || RTRIM(CHAR(Z)) FROM KIV.DF ORDER BY K";
    const struct {
        const char* name;
        const char* statement;
        int sqlcode;
        std::vector<std::string> rows;  // the rows after it
    } cases[] = {
        {"SET of one column", "UPDATE KIV.DF SET A = DEFAULT WHERE K = 1", 0,
         {"1:7,a,[c  ],2.25,9,5", "2:2,b,[d  ],3.50,8,6"}},
        {"SET of every column of a default", "UPDATE KIV.DF SET B = DEFAULT, C = DEFAULT, D = DEFAULT, Z = DEFAULT", 0,
         {"1:1,x,[   ],1.50,9,-2", "2:2,x,[   ],1.50,8,-2"}},
        {"SET of a column of none", "UPDATE KIV.DF SET N = DEFAULT, A = A + 10 WHERE K = 2", 0,
         {"1:1,a,[c  ],2.25,9,5", "2:12,b,[d  ],3.50,-,6"}},
        {"a row of SET", "UPDATE KIV.DF SET (A, B) = (DEFAULT, 'y')", 0,
         {"1:7,y,[c  ],2.25,9,5", "2:7,y,[d  ],3.50,8,6"}},
        {"a correlation name", "UPDATE KIV.DF T SET D = DEFAULT WHERE T.K = 2", 0,
         {"1:1,a,[c  ],2.25,9,5", "2:2,b,[d  ],1.50,8,6"}},
        {"a NOT NULL column of none", "UPDATE KIV.DF SET M = DEFAULT", -407,
         {"1:1,a,[c  ],2.25,9,5", "2:2,b,[d  ],3.50,8,6"}},
        {"a column the table lacks", "UPDATE KIV.DF SET NOPE = DEFAULT", -206,
         {"1:1,a,[c  ],2.25,9,5", "2:2,b,[d  ],3.50,8,6"}},
        {"the string DEFAULT", "UPDATE KIV.DF SET B = 'DEFAULT' WHERE K = 1", 0,
         {"1:1,DEFAULT,[c  ],2.25,9,5", "2:2,b,[d  ],3.50,8,6"}},
        {"INSERT of every column", "INSERT INTO KIV.DF VALUES (3, DEFAULT, DEFAULT, DEFAULT, DEFAULT, DEFAULT, DEFAULT, 0)",
         0, {"1:1,a,[c  ],2.25,9,5", "2:2,b,[d  ],3.50,8,6", "3:7,x,[   ],1.50,-,-2"}},
        {"INSERT of listed columns in several rows", "INSERT INTO KIV.DF (M, K, A, Z) VALUES (0, 3, DEFAULT, 1), "
                                                     "(0, DEFAULT, 4, DEFAULT)",
         0, {"1:1,a,[c  ],2.25,9,5", "2:2,b,[d  ],3.50,8,6", "3:7,x,[   ],1.50,-,1", "-:4,x,[   ],1.50,-,-2"}},
        {"INSERT of a NOT NULL column of none", "INSERT INTO KIV.DF (K, M) VALUES (3, DEFAULT)", -407,
         {"1:1,a,[c  ],2.25,9,5", "2:2,b,[d  ],3.50,8,6"}},
        {"INSERT of more values than columns", "INSERT INTO KIV.DF (K, M) VALUES (3, 0, DEFAULT)", -117,
         {"1:1,a,[c  ],2.25,9,5", "2:2,b,[d  ],3.50,8,6"}},
    };
    CliSession cli("TGT");
    for (int indexed = 0; indexed < 2; ++indexed) {
        if (indexed) {
            ASSERT_EQ(utiltest::runAll(m, {"CREATE INDEX KIV.DF_A ON KIV.DF (A)", "CREATE INDEX KIV.DF_B ON KIV.DF (B, K)",
                                           "CREATE INDEX KIV.DFE_A ON KIV.DFE (A)"})
                          .sqlcode,
                      0);
        }
        for (int road = 0; road < 2; ++road)
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(road ? "call-level interface, " : "embedded SQL, ") +
                             (indexed ? "indexed, " : "") + c.name + ": " + c.statement);
                ASSERT_EQ(utiltest::runAll(m, {"DELETE FROM KIV.DF", seed}).sqlcode, 0);
                int code = 0;
                if (road == 0) {
                    code = m.immediate(c.statement).sqlcode;
                    ASSERT_EQ(m.commit().sqlcode, 0);
                } else {
                    SQLHSTMT st = cli.stmt();
                    std::string text = c.statement;
                    const SQLRETURN r = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
                    code = r == SQL_ERROR ? diag(SQL_HANDLE_STMT, st).native : 0;
                    SQLFreeHandle(SQL_HANDLE_STMT, st);
                    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_COMMIT), SQL_SUCCESS);
                }
                EXPECT_EQ(code, c.sqlcode);
                EXPECT_EQ(rowsOrCode(m, all), c.rows);
                ASSERT_EQ(m.commit().sqlcode, 0);
            }
        // Over an empty table: prepared alike, and what INSERT stores.
        ASSERT_EQ(utiltest::runAll(m, {"DELETE FROM KIV.DFE"}).sqlcode, 0);
        EXPECT_EQ(m.immediate("UPDATE KIV.DFE SET A = DEFAULT").sqlcode, 100);
        EXPECT_EQ(m.immediate("UPDATE KIV.DFE SET M = DEFAULT").sqlcode, 100);
        EXPECT_EQ(m.immediate("INSERT INTO KIV.DFE VALUES (DEFAULT, DEFAULT, 3)").sqlcode, 0);
        EXPECT_EQ(rowsOrCode(m, "SELECT COALESCE(RTRIM(CHAR(K)), '-') || ':' || RTRIM(CHAR(A)) || ',' || "
                                "RTRIM(CHAR(M)) FROM KIV.DFE"),
                  std::vector<std::string>{"-:7,3"});
        ASSERT_EQ(m.rollback().sqlcode, 0);
    }
    // A positioned UPDATE assigns the default to the row the cursor stands on.
    ASSERT_EQ(utiltest::runAll(m, {"DELETE FROM KIV.DF", seed}).sqlcode, 0);
    SQLHSTMT cur = cli.stmt(), upd = cli.stmt();
    ASSERT_EQ(SQLSetCursorName(cur, reinterpret_cast<SQLCHAR*>(const_cast<char*>("DFCUR")), SQL_NTS), SQL_SUCCESS);
    std::string query = "SELECT K FROM KIV.DF WHERE K = 2 FOR UPDATE";
    ASSERT_EQ(SQLExecDirect(cur, reinterpret_cast<SQLCHAR*>(query.data()), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
    std::string positioned = "UPDATE KIV.DF SET A = DEFAULT, N = DEFAULT WHERE CURRENT OF DFCUR";
    EXPECT_EQ(SQLExecDirect(upd, reinterpret_cast<SQLCHAR*>(positioned.data()), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLCloseCursor(cur), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, cur);
    SQLFreeHandle(SQL_HANDLE_STMT, upd);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(rowsOrCode(m, all), (std::vector<std::string>{"1:1,a,[c  ],2.25,9,5", "2:7,b,[d  ],3.50,-,6"}));
}

// A column's DEFAULT that no INSERT could store (a value of a type the
// column does not take, a number out of its range, a string longer than it,
// a date/time literal of no such value) is refused when the table is made
// (-574 naming the column and the table), by CREATE TABLE and ALTER TABLE
// ... ADD COLUMN (over a table of rows and an empty one), by embedded SQL
// and the call-level interface alike, and no table is made; a default that
// fits is stored by the column's rules as its INSERT would store it.
TEST_F(StatementTyping, ADefaultOfAnotherTypeIsRefusedWhenTheTableIsMade) {
    // User objects of the names that the conversion of a default could
    // take change no outcome and are left as they are.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.HASROWS (K INTEGER)", "INSERT INTO KIV.HASROWS VALUES (1)",
                                   "CREATE TABLE KIV.NOROWS (K INTEGER)",
                                   "CREATE TABLE KIV.\"ZUR DEFAULT VALUE\" (C VARCHAR(5))",
                                   "INSERT INTO KIV.\"ZUR DEFAULT VALUE\" VALUES ('mine')",
                                   "CREATE VIEW KIV.\"ZUR DEFAULT VALUE 1\" AS SELECT K FROM KIV.HASROWS"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    const struct {
        const char* column;  // the declaration of column A
        const char* stored;  // what INSERT (K) stores in A; nullptr: refused
        int refused = -574;  // the code of a refused declaration
    } cases[] = {
        // One DEFAULT clause a column: a second is -104 naming it, never
        // the last kept.
        {"INTEGER DEFAULT 5 NOT NULL DEFAULT 6", nullptr, -104},
        {"INTEGER WITH DEFAULT 5 DEFAULT 6", nullptr, -104},
        {"INTEGER DEFAULT 5 WITH DEFAULT", nullptr, -104},
        {"INTEGER DEFAULT 'abc'", nullptr},
        {"DATE DEFAULT 5", nullptr},
        {"INTEGER DEFAULT X'31'", nullptr},
        {"SMALLINT DEFAULT 70000", nullptr},
        {"SMALLINT DEFAULT -32769", nullptr},
        {"CHAR(2) DEFAULT 'abcdef'", nullptr},
        {"VARCHAR(3) DEFAULT X'41424344'", nullptr},
        {"TIME DEFAULT CURRENT DATE", nullptr},
        {"DATE WITH DEFAULT CURRENT TIMESTAMP", nullptr},
        {"GRAPHIC(2) DEFAULT 5", nullptr},
        {"DATE DEFAULT '2024-02-30'", nullptr},
        {"TIME DEFAULT '25:00:00'", nullptr},
        {"TIMESTAMP DEFAULT 'noon'", nullptr},
        {"DECIMAL(5,2) DEFAULT 1000", nullptr},
        {"REAL DEFAULT 1E39", nullptr},
        {"INTEGER DEFAULT USER", nullptr},
        {"DECFLOAT(16) DEFAULT 'x'", nullptr},
        {"VARCHAR(4) FOR BIT DATA DEFAULT 5", nullptr},
        {"BLOB(5) DEFAULT 5", nullptr},
        {"SMALLINT DEFAULT -32768", "-32768"},
        {"INTEGER DEFAULT ' 12 '", "12"},
        {"DECIMAL(5,2) DEFAULT 999.99", "999.99"},
        {"BIGINT DEFAULT 9223372036854775807", "9223372036854775807"},
        {"CHAR(2) DEFAULT 'ab   '", "ab"},
        {"CHAR(3) DEFAULT 5", "5  "},
        {"VARCHAR(4) DEFAULT X'41'", "A"},
        {"TIMESTAMP DEFAULT '2024-01-01'", "2024-01-01-00.00.00.000000"},
        {"DATE DEFAULT '2024-02-29'", "2024-02-29"},
        {"DOUBLE DEFAULT -1.5E3", "-1.5E3"},
        {"INTEGER DEFAULT NULL", "-"},
        // The value an INSERT of the literal stores, by the exact arithmetic
        // and the value rules, whatever a double or SQLite would make of it.
        {"INTEGER DEFAULT 2.7", "2"},
        {"SMALLINT DEFAULT -2.7", "-2"},
        {"INTEGER DEFAULT 0.99999999999999999999999999999999", "0"},
        {"BIGINT DEFAULT 9223372036854775807.5", "9223372036854775807"},
        {"BIGINT DEFAULT -9223372036854775808", "-9223372036854775808"},
        {"DECIMAL(5,2) DEFAULT ' 5 '", "5.00"},
        {"DECIMAL(5,2) DEFAULT '1E2'", "100.00"},
        {"DECIMAL(31,0) DEFAULT 9999999999999999999999999999999", "9999999999999999999999999999999"},
        {"DECIMAL(20,0) DEFAULT 99999999999999999999", "99999999999999999999"},
        {"DECIMAL(31,31) DEFAULT 0.99999999999999999999999999999999", "0.9999999999999999999999999999999"},
        {"DOUBLE DEFAULT 1.7976931348623158E308", "1.7976931348623157E308"},
        {"DECFLOAT(16) DEFAULT ' 5 '", "5"},
        {"DECFLOAT(16) DEFAULT -0", "0"},
        {"DECFLOAT(34) DEFAULT '1E2'", "1E+2"},
        {"CLOB(5) DEFAULT 1.50", "1.50"},
        {"CLOB(5) DEFAULT 0.000", "0.000"},
        {"CHAR(3) DEFAULT ''", "   "},
        // A string that holds the name the check's INSERT is typed by.
        {"VARCHAR(30) DEFAULT '\"KIV.ZUR DEFAULT VALUE\"'", "\"KIV.ZUR DEFAULT VALUE\""},
        {"TIME DEFAULT '24:00:00'", "24.00.00"},
        {"TIMESTAMP DEFAULT '2024-01-01 10:00:00'", "2024-01-01-10.00.00.000000"},
        // No INSERT stores these: refused whatever a long double makes of them.
        {"DECFLOAT(16) DEFAULT 1E400", nullptr},
        {"DECFLOAT(34) DEFAULT 1E385", nullptr},
        {"CHAR(3) DEFAULT 1.50", nullptr},
        {"CHAR(3) DEFAULT -2.7", nullptr},
        {"CHAR(3) DEFAULT 9223372036854775807", nullptr},
        {"CHAR(3) DEFAULT CURRENT DATE", nullptr},
        {"CHAR(3) DEFAULT CURRENT TIMESTAMP", nullptr},
        {"CLOB(5) DEFAULT 'abcdef'", nullptr},
        {"BLOB(5) DEFAULT 'abcdef'", nullptr},
        {"CHAR(3) FOR BIT DATA DEFAULT 'abcdef'", nullptr},
        {"GRAPHIC(2) DEFAULT 'abc'", nullptr},
        {"GRAPHIC(2) DEFAULT X'31'", nullptr},
        {"DECIMAL(31,0) DEFAULT 99999999999999999999999999999999", nullptr},
        {"BIGINT DEFAULT 9223372036854775808", nullptr},
    };
    CliSession cli("TGT");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        ++n;
        for (int road = 0; road < 2; ++road) {
            const std::string table = (road ? "KIV.DC" : "KIV.DE") + std::to_string(n);
            const std::string create = "CREATE TABLE " + table + " (K INTEGER, A " + c.column + ")";
            std::string tokens;
            int code = 0;
            if (road == 0) {
                const sqlca ca = m.immediate(create);
                code = ca.sqlcode;
                tokens = utiltest::tokens(ca);
            } else {
                SQLHSTMT st = cli.stmt();
                std::string text = create;
                code = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS) == SQL_ERROR
                           ? diag(SQL_HANDLE_STMT, st).native
                           : 0;
                SQLFreeHandle(SQL_HANDLE_STMT, st);
                EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_COMMIT), SQL_SUCCESS);
            }
            EXPECT_EQ(code, c.stored ? 0 : c.refused);
            if (road == 0 && !c.stored) {
                EXPECT_EQ(tokens, c.refused == -574 ? "A\xFF" + table : "DEFAULT");
            }
            ASSERT_EQ(m.commit().sqlcode, 0);
            if (!c.stored) {
                EXPECT_EQ(rowsOrCode(m, "SELECT K FROM " + table), std::vector<std::string>{"SQL-204"});
            } else {
                // Every road stores the one value: INSERT naming another
                // column (SQLite's DEFAULT clause), DEFAULT among one row
                // of VALUES and several, the literal written out, and
                // UPDATE's SET A = DEFAULT.
                const std::string column = c.column;
                const std::string literal = column.substr(column.find("DEFAULT ") + 8);
                for (const std::string& road :
                     {"INSERT INTO " + table + " (K) VALUES (1)", "INSERT INTO " + table + " VALUES (2, DEFAULT)",
                      "INSERT INTO " + table + " (A, K) VALUES (DEFAULT, 3), (DEFAULT, 4)",
                      "INSERT INTO " + table + " (K, A) VALUES (5, " + literal + ")",
                      "INSERT INTO " + table + " (K, A) VALUES (6, NULL)",
                      "UPDATE " + table + " SET A = DEFAULT WHERE K = 6"})
                    EXPECT_EQ(m.immediate(road).sqlcode, 0) << road;
                EXPECT_EQ(rowsOrCode(m, "SELECT COALESCE(CAST(A AS VARCHAR(40)), '-') FROM " + table + " ORDER BY K"),
                          std::vector<std::string>(6, c.stored));
            }
            ASSERT_EQ(m.rollback().sqlcode, 0);
        }
        for (const char* table : {"KIV.HASROWS", "KIV.NOROWS"}) {
            const std::string added = "A" + std::to_string(n);
            const sqlca ca = m.immediate(std::string("ALTER TABLE ") + table + " ADD COLUMN " + added + " " + c.column);
            EXPECT_EQ(ca.sqlcode, c.stored ? 0 : c.refused);
            if (!c.stored) {
                EXPECT_EQ(utiltest::tokens(ca), c.refused == -574 ? added + "\xFF" + table : "DEFAULT");
            } else {
                // The row already there holds what a new INSERT stores.
                EXPECT_EQ(m.immediate(std::string("INSERT INTO ") + table + " (K) VALUES (2)").sqlcode, 0);
                EXPECT_EQ(rowsOrCode(m, "SELECT COALESCE(CAST(" + added + " AS VARCHAR(40)), '-') FROM " + table +
                                            " WHERE K IS NOT NULL ORDER BY K"),
                          std::vector<std::string>(std::string(table) == "KIV.HASROWS" ? 2 : 1, c.stored));
            }
            ASSERT_EQ(m.rollback().sqlcode, 0);
        }
    }
    EXPECT_EQ(rowsOrCode(m, "SELECT C FROM KIV.\"ZUR DEFAULT VALUE\""), std::vector<std::string>{"mine"});
    EXPECT_EQ(rowsOrCode(m, "SELECT TABNAME FROM SYSCAT.TABLES WHERE TABNAME LIKE 'ZUR%' ORDER BY TABNAME"),
              (std::vector<std::string>{"ZUR DEFAULT VALUE", "ZUR DEFAULT VALUE 1"}));
}

// ALTER TABLE ... ADD COLUMN of a column WITH DEFAULT or DEFAULT CURRENT
// DATE/TIME/TIMESTAMP or USER over a table of rows gives the rows already
// there the one value the register has at the ALTER, as an INSERT then
// would store; the table keeps its rows, indexes, value rules and views,
// and a later INSERT reads the register again.  Over an empty table alike.
TEST_F(StatementTyping, ASpecialRegisterDefaultIsAddedOverRows) {
    for (const bool rows : {true, false}) {
        SCOPED_TRACE(rows ? "a table of rows" : "an empty table");
        ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.AT (K INTEGER, C CHAR(3))",
                                       "CREATE UNIQUE INDEX KIV.ATK ON KIV.AT (K)",
                                       "CREATE VIEW KIV.ATV AS SELECT K, C FROM KIV.AT"})
                      .sqlcode,
                  0);
        if (rows) {
            ASSERT_EQ(m.immediate("INSERT INTO KIV.AT VALUES (1, 'a'), (2, 'b')").sqlcode, 0);
        }
        ASSERT_EQ(m.commit().sqlcode, 0);
        for (const char* alter : {"ALTER TABLE KIV.AT ADD COLUMN E DATE DEFAULT CURRENT DATE",
                                  "ALTER TABLE KIV.AT ADD COLUMN F TIMESTAMP WITH DEFAULT",
                                  "ALTER TABLE KIV.AT ADD COLUMN T TIME NOT NULL WITH DEFAULT",
                                  "ALTER TABLE KIV.AT ADD COLUMN U VARCHAR(20) DEFAULT USER",
                                  "ALTER TABLE KIV.AT ADD COLUMN G DECIMAL(5,2) NOT NULL WITH DEFAULT"}) {
            const sqlca ca = m.immediate(alter);
            EXPECT_EQ(ca.sqlcode, 0) << alter << " " << utiltest::tokens(ca);
        }
        ASSERT_EQ(m.commit().sqlcode, 0);
        const std::string shape =
            "SELECT K || ':' || C || ':' || (CASE WHEN E IS NULL THEN '-' WHEN E BETWEEN CURRENT DATE - 1 DAY AND "
            "CURRENT DATE THEN 'today' ELSE CHAR(E) END) || ':' || (CASE WHEN DATE(F) = E THEN 'now' ELSE '?' END) || "
            "':' || (CASE WHEN T IS NULL THEN '-' ELSE 'time' END) || ':' || (CASE WHEN U = USER THEN 'user' ELSE U END) || "
            "':' || CHAR(G) FROM KIV.AT ORDER BY K";
        const std::vector<std::string> old =
            rows ? std::vector<std::string>{"1:a  :today:now:time:user:0.00   ",
                                            "2:b  :today:now:time:user:0.00   "}
                 : std::vector<std::string>{};
        EXPECT_EQ(rowsOrCode(m, shape), old);
        if (rows) {
            // One value for every row already there.
            EXPECT_EQ(rowsOrCode(m, "SELECT COUNT(DISTINCT F) + 10 * COUNT(DISTINCT T) FROM KIV.AT"),
                      std::vector<std::string>{"11"});
        }
        // The index, the value rules of the old column and the view stay.
        EXPECT_EQ(m.immediate("INSERT INTO KIV.AT (K, C) VALUES (1, 'x')").sqlcode, rows ? -803 : 0);
        EXPECT_EQ(m.immediate("INSERT INTO KIV.AT (K, C) VALUES (3, 'abcd')").sqlcode, -404);
        EXPECT_EQ(m.immediate("INSERT INTO KIV.AT (K, C) VALUES (4, 'c')").sqlcode, 0);
        EXPECT_EQ(rowsOrCode(m, "SELECT K || ':' || C FROM KIV.ATV WHERE K = 4"), std::vector<std::string>{"4:c  "});
        EXPECT_EQ(rowsOrCode(m, "SELECT COUNT(*) FROM KIV.AT WHERE K = 4 AND E IS NOT NULL AND F IS NOT NULL AND "
                                "U = USER AND G = 0"),
                  std::vector<std::string>{"1"});
        ASSERT_EQ(utiltest::runAll(m, {"DROP VIEW KIV.ATV", "DROP TABLE KIV.AT"}).sqlcode, 0);
        ASSERT_EQ(m.commit().sqlcode, 0);
    }
}

// The same over tables of rows with a primary key or a unique constraint
// (SQLite's text holds them after the columns): the added column goes
// before them, the rows stay and the key still refuses a duplicate.
TEST_F(StatementTyping, ASpecialRegisterDefaultIsAddedOverRowsOfAKeyedTable) {
    const char* const tables[] = {
        "K INTEGER NOT NULL PRIMARY KEY, V INTEGER",
        "K CHAR(3) NOT NULL PRIMARY KEY, V INTEGER",
        "K INTEGER NOT NULL, V INTEGER NOT NULL, PRIMARY KEY (K, V)",
        "K INTEGER NOT NULL, V INTEGER, CONSTRAINT KU UNIQUE (K)",
        "K INTEGER NOT NULL UNIQUE, V INTEGER NOT NULL, UNIQUE (V)",
    };
    for (const char* columns : tables) {
        SCOPED_TRACE(columns);
        ASSERT_EQ(utiltest::runAll(m, {std::string("CREATE TABLE KIV.AK (") + columns + ")",
                                       "INSERT INTO KIV.AK VALUES ('1', 10), ('2', 20)"})
                      .sqlcode,
                  0);
        ASSERT_EQ(m.commit().sqlcode, 0);
        for (const char* alter : {"ALTER TABLE KIV.AK ADD COLUMN TS TIMESTAMP WITH DEFAULT",
                                  "ALTER TABLE KIV.AK ADD COLUMN D DATE DEFAULT CURRENT DATE",
                                  "ALTER TABLE KIV.AK ADD COLUMN U VARCHAR(10) DEFAULT USER"}) {
            const sqlca ca = m.immediate(alter);
            EXPECT_EQ(ca.sqlcode, 0) << alter << " " << utiltest::tokens(ca);
        }
        ASSERT_EQ(m.commit().sqlcode, 0);
        const std::string shape = "SELECT RTRIM(CHAR(K)) || ':' || V || ':' || (CASE WHEN DATE(TS) = D THEN 'now' "
                                  "ELSE '?' END) || ':' || (CASE WHEN U = USER THEN 'user' ELSE U END) FROM KIV.AK "
                                  "ORDER BY K";
        EXPECT_EQ(rowsOrCode(m, shape), (std::vector<std::string>{"1:10:now:user", "2:20:now:user"}));
        EXPECT_EQ(m.immediate("INSERT INTO KIV.AK (K, V) VALUES ('1', 10)").sqlcode, -803);
        EXPECT_EQ(m.immediate("INSERT INTO KIV.AK (K, V) VALUES ('3', 30)").sqlcode, 0);
        EXPECT_EQ(rowsOrCode(m, shape),
                  (std::vector<std::string>{"1:10:now:user", "2:20:now:user", "3:30:now:user"}));
        ASSERT_EQ(m.immediate("DROP TABLE KIV.AK").sqlcode, 0);
        ASSERT_EQ(m.commit().sqlcode, 0);
    }
}

// DEFAULT USER: one value on every road.  A graphic column holds the
// graphic string of the name (as an INSERT of USER written out stores it)
// whether the INSERT names other columns (SQLite's DEFAULT clause), gives
// DEFAULT or writes USER, and in the rows an ALTER TABLE ... ADD COLUMN
// gives a table of rows; by embedded SQL, the call-level interface and
// zuradm.  A column shorter than the name takes the declaration (USER is a
// string, as the column is: CREATE TABLE and ALTER TABLE over an empty
// table alike); each INSERT that stores the name there is -404 naming the
// column, and so is the ALTER over rows, which stores it in the rows
// already there.
TEST_F(StatementTyping, AUserDefaultIsOneValueOnEveryRoad) {
    CliSession cli("TGT");
    auto run = [&](int road, const std::string& text, std::string* tokens = nullptr) {
        if (road == 0) {
            const sqlca ca = m.immediate(text);
            if (tokens) *tokens = utiltest::tokens(ca);
            return static_cast<int>(ca.sqlcode);
        }
        if (road == 2) {
            // zuradm: its message's SQLCODE ("SQL0404N ..."), 0 when it ran.
            const zurtest::ProcessResult r = inst.run("TGT", text);
            const std::string said = r.out + r.err;
            const size_t at = said.find("SQL");
            return r.exitCode == 0 ? 0 : at == std::string::npos ? 1 : -std::atoi(said.c_str() + at + 3);
        }
        SQLHSTMT st = cli.stmt();
        std::string t = text;
        const SQLRETURN r = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(t.data()), SQL_NTS);
        const int code = r == SQL_ERROR ? diag(SQL_HANDLE_STMT, st).native : 0;
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_COMMIT), SQL_SUCCESS);
        return code;
    };
    const char* const roads[] = {"embedded SQL", "call-level interface", "zuradm"};
    for (int road = 0; road < 3; ++road) {
        SCOPED_TRACE(roads[road]);
        const std::string n = std::to_string(road);
        const std::string g = "KIV.UG" + n, r = "KIV.UR" + n, e = "KIV.UE" + n;
        // W, a character column, holds the name of who stored the row.
        for (const std::string& text :
             {"CREATE TABLE " + g +
                  " (K INTEGER, U VARGRAPHIC(40) DEFAULT USER, G GRAPHIC(40) WITH DEFAULT USER, "
                  "W VARCHAR(40) DEFAULT USER)",
              "CREATE TABLE " + r + " (K INTEGER, W VARCHAR(40) DEFAULT USER)", "INSERT INTO " + r + " (K) VALUES (1)",
              "ALTER TABLE " + r + " ADD COLUMN U VARGRAPHIC(40) DEFAULT USER",
              "CREATE TABLE " + e + " (K INTEGER, W VARCHAR(40) DEFAULT USER)",
              "ALTER TABLE " + e + " ADD COLUMN U VARGRAPHIC(40) DEFAULT USER",
              "INSERT INTO " + g + " (K) VALUES (1)", "INSERT INTO " + g + " VALUES (2, DEFAULT, DEFAULT, DEFAULT)",
              "INSERT INTO " + g + " VALUES (3, USER, USER, USER)", "INSERT INTO " + r + " (K) VALUES (2)",
              "INSERT INTO " + r + " (K, U) VALUES (3, USER)", "INSERT INTO " + e + " (K) VALUES (1)",
              "INSERT INTO " + e + " (K, U) VALUES (2, USER)"})
            EXPECT_EQ(run(road, text), 0) << text;
        ASSERT_EQ(m.commit().sqlcode, 0);
        // Each row holds the one graphic string of the name: equal to it,
        // of its characters' length, one value for DISTINCT.
        const std::string same = " WHERE U = W AND HEX(U) = HEX(CAST(W AS VARGRAPHIC(40))) AND LENGTH(U) = LENGTH(W)";
        EXPECT_EQ(rowsOrCode(m, "SELECT K FROM " + g + same + " AND G = W ORDER BY K"),
                  (std::vector<std::string>{"1", "2", "3"}));
        EXPECT_EQ(rowsOrCode(m, "SELECT COUNT(DISTINCT U) || ':' || COUNT(DISTINCT G) FROM " + g),
                  std::vector<std::string>{"1:1"});
        for (const std::string& table : {r, e})
            EXPECT_EQ(rowsOrCode(m, "SELECT K FROM " + table + same + " ORDER BY K"),
                      table == r ? (std::vector<std::string>{"1", "2", "3"}) : (std::vector<std::string>{"1", "2"}));
    }
    // A column shorter than the name (a name of at least two characters).
    ASSERT_EQ(rowsOrCode(m, "SELECT COUNT(*) FROM RURORU.SYSDUMMY1 WHERE LENGTH(USER) > 1"),
              std::vector<std::string>{"1"});
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.SROWS (K INTEGER)", "INSERT INTO KIV.SROWS VALUES (1)"}).sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    int n = 0;
    for (const char* column : {"CHAR(1)", "VARCHAR(1)", "CLOB(1)", "VARGRAPHIC(1)", "GRAPHIC(1)",
                               "VARCHAR(1) FOR BIT DATA"}) {
        for (int road = 0; road < 3; ++road) {
            SCOPED_TRACE(std::string(column) + " " + roads[road]);
            const std::string created = "KIV.SC" + std::to_string(++n), added = "S" + std::to_string(n);
            const std::string empty = "KIV.SE" + std::to_string(n);
            EXPECT_EQ(run(road, "CREATE TABLE " + created + " (K INTEGER, " + added + " " + column + " DEFAULT USER)"),
                      0);
            EXPECT_EQ(run(road, "CREATE TABLE " + empty + " (K INTEGER)"), 0);
            EXPECT_EQ(run(road, "ALTER TABLE " + empty + " ADD COLUMN " + added + " " + column + " DEFAULT USER"), 0);
            std::string tokens;
            EXPECT_EQ(run(road, "ALTER TABLE KIV.SROWS ADD COLUMN " + added + " " + column + " DEFAULT USER", &tokens),
                      -404);
            if (road == 0) {
                EXPECT_EQ(tokens, added);
            }
            for (const std::string& table : {created, empty}) {
                EXPECT_EQ(run(road, "INSERT INTO " + table + " (K) VALUES (1)", &tokens), -404) << table;
                if (road == 0) {
                    EXPECT_EQ(tokens, added) << table;
                }
            }
            EXPECT_EQ(rowsOrCode(m, "SELECT COUNT(*) FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'KIV' AND TABNAME = "
                                    "'SROWS' AND COLNAME = '" + added + "'"),
                      std::vector<std::string>{"0"});
            ASSERT_EQ(m.commit().sqlcode, 0);
        }
    }
}

// A table made or altered with defaults (each judged by storing it) ends
// no open cursor of the connection: after CREATE TABLE and ALTER TABLE ...
// ADD COLUMN with defaults of several types, a default used twice and one
// refused (-574), in the unit of work of an earlier CREATE TABLE, a cursor
// of the call-level interface and a WITH HOLD cursor of embedded SQL (across
// a COMMIT) fetch their next rows, and the work leaves no table behind.
TEST_F(StatementTyping, MakingATableWithDefaultsEndsNoOpenCursor) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.OC (K INTEGER)",
                                   "INSERT INTO KIV.OC VALUES (1), (2), (3), (4), (5), (6), (7), (8), (9), (10), "
                                   "(11), (12), (13), (14), (15), (16)",
                                   "CREATE TABLE KIV.OA (K INTEGER)", "INSERT INTO KIV.OA VALUES (1)"})
                  .sqlcode,
              0);
    const char* const statements[] = {
        "CREATE TABLE KIV.O1 (A INTEGER)",
        "CREATE TABLE KIV.O2 (A INTEGER DEFAULT 1, B VARCHAR(4) FOR BIT DATA DEFAULT X'31', C DECIMAL(5,2) "
        "WITH DEFAULT 2.5)",
        "CREATE TABLE KIV.O3 (A INTEGER DEFAULT 7, D DATE WITH DEFAULT, G VARGRAPHIC(3) DEFAULT 'ab')",
        "ALTER TABLE KIV.OA ADD COLUMN B INTEGER DEFAULT 5",
        "ALTER TABLE KIV.OA ADD COLUMN C CHAR(3) WITH DEFAULT",
    };
    const std::string defaults =
        "SELECT TABNAME || '.' || COLNAME || ':' || COALESCE(HEX(B), RTRIM(CHAR(A)), RTRIM(C), G, '') FROM ("
        "SELECT 'OA' AS TABNAME, 'B' AS COLNAME, NULL AS B, B AS A, CAST(NULL AS VARCHAR(9)) AS C, "
        "CAST(NULL AS VARCHAR(3)) AS G FROM KIV.OA UNION ALL SELECT 'OA', 'C', NULL, NULL, C, NULL FROM KIV.OA "
        "UNION ALL SELECT 'O2', 'A', NULL, A, NULL, NULL FROM KIV.O2 UNION ALL SELECT 'O2', 'B', B, NULL, NULL, "
        "NULL FROM KIV.O2 UNION ALL SELECT 'O2', 'C', NULL, NULL, CHAR(C), NULL FROM KIV.O2 UNION ALL "
        "SELECT 'O3', 'A', NULL, A, NULL, NULL FROM KIV.O3 UNION ALL SELECT 'O3', 'G', NULL, NULL, NULL, "
        "CASE WHEN G = 'ab' THEN 'ab' ELSE '?' END FROM KIV.O3) W ORDER BY 1";
    const char* const undo[] = {"DROP TABLE KIV.O1", "DROP TABLE KIV.O2", "DROP TABLE KIV.O3",
                                "DROP TABLE KIV.OA", "CREATE TABLE KIV.OA (K INTEGER)", "INSERT INTO KIV.OA VALUES (1)"};
    // The call-level interface: autocommit off, a cursor open on KIV.OC.
    {
        CliSession cli("TGT");
        ASSERT_EQ(SQLSetConnectAttr(cli.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                  SQL_SUCCESS);
        SQLHSTMT cursor = cli.stmt();
        std::string query = "SELECT K FROM KIV.OC";
        ASSERT_EQ(SQLExecDirect(cursor, reinterpret_cast<SQLCHAR*>(query.data()), SQL_NTS), SQL_SUCCESS);
        int32_t k = 0;
        ASSERT_EQ(SQLBindCol(cursor, 1, SQL_C_LONG, &k, 0, nullptr), SQL_SUCCESS);
        int32_t next = 1;
        auto fetchNext = [&](const std::string& after) {
            const SQLRETURN r = SQLFetch(cursor);
            EXPECT_EQ(r, SQL_SUCCESS) << after << ": " << (r == SQL_ERROR ? diag(SQL_HANDLE_STMT, cursor).text : "");
            EXPECT_EQ(k, next++) << after;
        };
        fetchNext("open");
        for (const char* statement : statements) {
            EXPECT_EQ(cli.exec(statement), SQL_SUCCESS) << statement;
            fetchNext(statement);
        }
        // The same defaults again (the table of each type is there), and
        // one refused.
        EXPECT_EQ(cli.exec("CREATE TABLE KIV.O4 (A INTEGER DEFAULT 3, B VARCHAR(4) FOR BIT DATA DEFAULT X'32')"),
                  SQL_SUCCESS);
        fetchNext("the same types again");
        SQLHSTMT refused = cli.stmt();
        std::string text = "CREATE TABLE KIV.O5 (A SMALLINT DEFAULT 99999)";
        EXPECT_EQ(SQLExecDirect(refused, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_ERROR);
        EXPECT_EQ(diag(SQL_HANDLE_STMT, refused).native, -574);
        SQLFreeHandle(SQL_HANDLE_STMT, refused);
        fetchNext("a default refused");
        // Held across COMMIT (the interface's cursors are held), then
        // another table with a default.
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_COMMIT), SQL_SUCCESS);
        fetchNext("COMMIT");
        EXPECT_EQ(cli.exec("CREATE TABLE KIV.O6 (A INTEGER DEFAULT 6)"), SQL_SUCCESS);
        fetchNext("a default after COMMIT");
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_COMMIT), SQL_SUCCESS);
        SQLFreeHandle(SQL_HANDLE_STMT, cursor);
    }
    EXPECT_EQ(m.immediate("INSERT INTO KIV.OA (K) VALUES (2)").sqlcode, 0);
    EXPECT_EQ(m.immediate("INSERT INTO KIV.O2 (A) VALUES (DEFAULT)").sqlcode, 0);
    EXPECT_EQ(m.immediate("INSERT INTO KIV.O3 (D) VALUES (DEFAULT)").sqlcode, 0);
    EXPECT_EQ(rowsOrCode(m, defaults),
              (std::vector<std::string>{"O2.A:1", "O2.B:31", "O2.C:2.50", "O3.A:7", "O3.G:ab", "OA.B:5", "OA.B:5",
                                        "OA.C:", "OA.C:"}));
    // No table of the work is left: in the catalogue, and for SQLite (a
    // table of that name can be made and dropped).
    EXPECT_EQ(rowsOrCode(m, "SELECT COUNT(*) FROM SYSCAT.TABLES WHERE TABNAME LIKE 'ZUR%'"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.\"ZUR DEFAULT VALUE\" (C INTEGER)",
                                   "DROP TABLE KIV.\"ZUR DEFAULT VALUE\""})
                  .sqlcode,
              0);
    ASSERT_EQ(utiltest::runAll(m, std::vector<std::string>(std::begin(undo), std::end(undo))).sqlcode, 0);
    ASSERT_EQ(utiltest::runAll(m, {"DROP TABLE KIV.O4", "DROP TABLE KIV.O6"}).sqlcode, 0);

    // Embedded SQL: a cursor WITH HOLD, across a COMMIT.
    zurtest::writeFile(inst.path() + "/bnd/oc.bnd", "ZURBND 1\nPACKAGE NULLID OCPKG TESTTOKN\nCURSOR OCCUR 2 HOLD\n");
    sqlca bound;
    sqlabndx("oc.bnd", nullptr, nullptr, &bound);
    ASSERT_EQ(bound.sqlcode, 0);
    esql::Module pm("NULLID", "OCPKG", "TESTTOKN");
    ASSERT_EQ(pm.connect("TGT").sqlcode, 0);
    ASSERT_EQ(pm.prepare(2, "SELECT K FROM KIV.OC").sqlcode, 0);
    ASSERT_EQ(pm.open(2).sqlcode, 0);
    int32_t k = 0, next = 1;
    auto fetchNext = [&](const std::string& after) {
        const sqlca ca = pm.fetch(2, {esql::var(&k, SQL_TYP_INTEGER, 4)});
        EXPECT_EQ(ca.sqlcode, 0) << after << ": " << utiltest::tokens(ca);
        EXPECT_EQ(k, next++) << after;
    };
    fetchNext("open");
    ASSERT_EQ(pm.commit().sqlcode, 0);
    fetchNext("COMMIT");
    for (const char* statement : statements) {
        EXPECT_EQ(pm.immediate(statement).sqlcode, 0) << statement;
        fetchNext(statement);
    }
    EXPECT_EQ(pm.immediate("CREATE TABLE KIV.O5 (A SMALLINT DEFAULT 99999)").sqlcode, -574);
    fetchNext("a default refused");
    ASSERT_EQ(pm.commit().sqlcode, 0);
    fetchNext("COMMIT after the tables");
    EXPECT_EQ(pm.close(2).sqlcode, 0);
    EXPECT_EQ(rowsOrCode(m, "SELECT COUNT(*) FROM SYSCAT.TABLES WHERE TABSCHEMA = 'KIV' AND TABNAME LIKE 'O_'"),
              std::vector<std::string>{"5"});
    EXPECT_EQ(rowsOrCode(m, "SELECT COUNT(*) FROM SYSCAT.TABLES WHERE TABNAME LIKE 'ZUR%'"),
              std::vector<std::string>{"0"});
}

// A primary key of one INTEGER NOT NULL column numbers no row: NULL, no
// value and DEFAULT (it has none) are -407 as for any NOT NULL column of no
// default, by INSERT and UPDATE, in the key's column form and its table
// form; a duplicate is -803.
TEST_F(StatementTyping, AnIntegerPrimaryKeyIsGivenNoNumber) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.ID3 (K INTEGER NOT NULL PRIMARY KEY, V VARCHAR(5) NOT NULL)",
                                   "CREATE TABLE KIV.ID4 (K INTEGER NOT NULL, V VARCHAR(5), PRIMARY KEY (K))",
                                   "INSERT INTO KIV.ID3 VALUES (5, 'e')", "INSERT INTO KIV.ID4 VALUES (5, 'e')"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    for (const char* table : {"KIV.ID3", "KIV.ID4"}) {
        const std::string t = table, k = t + ".K";
        const std::string rows = "SELECT K || ':' || V FROM " + t + " ORDER BY K";
        const std::vector<std::string> one = {"5:e"};
        expectWrites(m, {
            {"no value", ("INSERT INTO " + t + " (V) VALUES ('c')").c_str(), -407, k.c_str(), rows.c_str(), one},
            {"DEFAULT", ("INSERT INTO " + t + " VALUES (DEFAULT, 'd')").c_str(), -407, k.c_str(), rows.c_str(), one},
            {"NULL", ("INSERT INTO " + t + " (K, V) VALUES (NULL, 'b')").c_str(), -407, k.c_str(), rows.c_str(), one},
            {"SET DEFAULT", ("UPDATE " + t + " SET K = DEFAULT").c_str(), -407, k.c_str(), rows.c_str(), one},
            {"SET NULL", ("UPDATE " + t + " SET K = NULL").c_str(), -407, k.c_str(), rows.c_str(), one},
            {"a duplicate", ("INSERT INTO " + t + " VALUES (5, 'x')").c_str(), -803, ("1\xFF" + k).c_str(),
             rows.c_str(), one},
            {"a value", ("INSERT INTO " + t + " VALUES (2, 'b')").c_str(), 0, "", rows.c_str(), {"2:b", "5:e"}},
        });
        ASSERT_EQ(m.rollback().sqlcode, 0);
    }
}

// CURRENT DATE, TIME and TIMESTAMP are read once for each execution of a
// statement: every row of one INSERT (of VALUES, DEFAULT among them, of
// the columns' defaults, of a SELECT), one UPDATE's SET = DEFAULT and one
// query sees one instant, the three registers alike; a cursor keeps its
// value while another statement of its connection runs between its rows.
TEST_F(StatementTyping, CurrentValuesAreReadOncePerStatement) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.CT (K INTEGER, TS TIMESTAMP DEFAULT CURRENT TIMESTAMP, "
                                   "D DATE WITH DEFAULT, T TIME NOT NULL WITH DEFAULT)",
                                   "CREATE TABLE KIV.CTO (K INTEGER, TS TIMESTAMP WITH DEFAULT)"})
                  .sqlcode,
              0);
    const char* const instants = "SELECT COUNT(DISTINCT TS) || ':' || COUNT(*) || ':' || "
                                 "COUNT(CASE WHEN DATE(TS) = D AND TIME(TS) = T THEN 1 END) FROM KIV.CT WHERE K >= ";
    const struct {
        const char* statement;
        int from;  // its rows: K >= from
        const char* instants;
    } cases[] = {
        {"INSERT INTO KIV.CT VALUES (1, DEFAULT, DEFAULT, DEFAULT), (2, DEFAULT, DEFAULT, DEFAULT)", 1, "1:2:2"},
        {"INSERT INTO KIV.CT (K) VALUES (3), (4), (5)", 3, "1:3:3"},
        {"INSERT INTO KIV.CT VALUES (6, CURRENT TIMESTAMP, CURRENT DATE, CURRENT TIME), "
         "(7, CURRENT TIMESTAMP, CURRENT DATE, CURRENT TIME)",
         6, "1:2:2"},
        {"INSERT INTO KIV.CT (K) SELECT K + 100 FROM KIV.CT", 100, "1:7:7"},
        {"INSERT INTO KIV.CT (K) SELECT A.K * 1000 + B.K FROM KIV.CT A, KIV.CT B WHERE A.K > 100", 100000,
         "1:98:98"},
        {"UPDATE KIV.CT SET TS = DEFAULT, D = DEFAULT, T = DEFAULT", 0, "1:112:112"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_EQ(m.immediate(c.statement).sqlcode, 0);
        EXPECT_EQ(rowsOrCode(m, instants + std::to_string(c.from)), std::vector<std::string>{c.instants});
    }
    EXPECT_EQ(rowsOrCode(m, "SELECT COUNT(DISTINCT CHAR(CURRENT TIMESTAMP) || CHAR(CURRENT DATE) || "
                            "CHAR(CURRENT TIME)) FROM KIV.CT"),
              std::vector<std::string>{"1"});
    ASSERT_EQ(m.commit().sqlcode, 0);
    // Two cursors and a statement between their rows, by the call-level
    // interface on one connection.
    CliSession cli("TGT");
    // Each handle's one column, bound to a buffer of its own.
    std::map<SQLHSTMT, std::pair<std::array<char, 64>, SQLLEN>> bound;
    auto value = [&](SQLHSTMT st) { return std::string(bound[st].first.data()); };
    auto open = [&](SQLHSTMT st, const char* query) {
        std::string text = query;
        EXPECT_EQ(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_SUCCESS);
        auto& [buffer, length] = bound[st];
        EXPECT_EQ(SQLBindCol(st, 1, SQL_C_CHAR, buffer.data(), static_cast<SQLLEN>(buffer.size()), &length),
                  SQL_SUCCESS);
    };
    SQLHSTMT a = cli.stmt(), b = cli.stmt(), other = cli.stmt();
    open(a, "SELECT CHAR(CURRENT TIMESTAMP) FROM KIV.CT");
    ASSERT_EQ(SQLFetch(a), SQL_SUCCESS);
    const std::string first = value(a);
    // Until the clock has moved past the first cursor's value.
    std::string later = first;
    for (int k = 0; k < 100000 && later == first; ++k) {
        open(other, "VALUES CHAR(CURRENT TIMESTAMP)");
        EXPECT_EQ(SQLFetch(other), SQL_SUCCESS);
        later = value(other);
        EXPECT_EQ(SQLCloseCursor(other), SQL_SUCCESS);
    }
    ASSERT_NE(later, first);
    EXPECT_EQ(cli.exec("INSERT INTO KIV.CTO (K) VALUES (0)"), SQL_SUCCESS);
    open(b, "SELECT CHAR(CURRENT TIMESTAMP) FROM KIV.CT");
    ASSERT_EQ(SQLFetch(b), SQL_SUCCESS);
    EXPECT_NE(value(b), first);
    int rows = 1;
    while (SQLFetch(a) == SQL_SUCCESS) {
        EXPECT_EQ(value(a), first);
        ++rows;
    }
    EXPECT_EQ(rows, 112);
    for (SQLHSTMT st : {a, b, other}) SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// However many statements of one connection run at once, a cursor keeps
// the CURRENT value of its execution between its rows: one cursor opened
// first, the clock then moved on, and a hundred more cursors opened and
// fetched; the first cursor's next rows and each later cursor's keep their
// own value.  By the call-level interface and embedded SQL.
TEST_F(StatementTyping, CurrentValuesOfACursorOutliveManyOtherCursors) {
    constexpr int kCursors = 100;
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.CK (K INTEGER)", "INSERT INTO KIV.CK VALUES (1), (2), (3)"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    const char* const query = "SELECT CHAR(CURRENT TIMESTAMP) FROM KIV.CK";
    // Until a new statement's clock reads another value than `first`.
    auto waitPast = [&](const std::string& first) {
        std::string later = first;
        for (int k = 0; k < 100000 && later == first; ++k) later = rowsOrCode(m, "VALUES CHAR(CURRENT TIMESTAMP)")[0];
        return later != first;
    };
    {
        SCOPED_TRACE("call-level interface");
        CliSession cli("TGT");
        std::vector<SQLHSTMT> cursors(kCursors);
        std::vector<std::pair<std::array<char, 64>, SQLLEN>> bound(kCursors);
        std::vector<std::string> values(kCursors);
        for (int i = 0; i < kCursors; ++i) {
            cursors[i] = cli.stmt();
            std::string text = query;
            ASSERT_EQ(SQLExecDirect(cursors[i], reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(cursors[i], 1, SQL_C_CHAR, bound[i].first.data(), 64, &bound[i].second), SQL_SUCCESS);
            ASSERT_EQ(SQLFetch(cursors[i]), SQL_SUCCESS);
            values[i] = bound[i].first.data();
            if (i == 0) {
                ASSERT_TRUE(waitPast(values[0]));
            }
        }
        EXPECT_NE(values[kCursors - 1], values[0]);
        for (int i : {0, 1, kCursors / 2, kCursors - 1})
            for (int row = 2; row <= 3; ++row) {
                ASSERT_EQ(SQLFetch(cursors[i]), SQL_SUCCESS) << i;
                EXPECT_EQ(std::string(bound[i].first.data()), values[i]) << "cursor " << i << ", row " << row;
            }
        for (SQLHSTMT st : cursors) SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    {
        SCOPED_TRACE("embedded SQL");
        std::vector<std::string> values(kCursors);
        auto fetch = [&](int i) {
            char text[64] = {};
            const sqlca ca = m.fetch(static_cast<uint16_t>(200 + i), {esql::var(text, SQL_TYP_CSTR, sizeof text)});
            EXPECT_EQ(ca.sqlcode, 0) << i;
            return std::string(text);
        };
        for (int i = 0; i < kCursors; ++i) {
            ASSERT_EQ(m.prepare(static_cast<uint16_t>(200 + i), query).sqlcode, 0);
            ASSERT_EQ(m.open(static_cast<uint16_t>(200 + i)).sqlcode, 0);
            values[i] = fetch(i);
            if (i == 0) {
                ASSERT_TRUE(waitPast(values[0]));
            }
        }
        EXPECT_NE(values[kCursors - 1], values[0]);
        for (int i : {0, 1, kCursors / 2, kCursors - 1})
            for (int row = 2; row <= 3; ++row) EXPECT_EQ(fetch(i), values[i]) << "cursor " << i << ", row " << row;
        for (int i = 0; i < kCursors; ++i) EXPECT_EQ(m.close(static_cast<uint16_t>(200 + i)).sqlcode, 0);
    }
}

// A CAST to CHAR(n) or VARCHAR(n) FOR BIT DATA is typed as a column of that
// type is, and a * (or Q.*) among a subselect's items gives its tables'
// columns with their types: the rules of set operations, CASE, COALESCE
// and assignments apply to them when the statement is prepared, over rows
// or none, as they do to the columns written out.  A FOR BIT DATA column
// takes bytes and character strings, no number (-408).
TEST_F(StatementTyping, BitDataCastsAndStarsAreTyped) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.S (K INTEGER, B VARCHAR(4) FOR BIT DATA, DT DATE, I INTEGER)",
                                   "CREATE TABLE KIV.SE (K INTEGER, B VARCHAR(4) FOR BIT DATA, DT DATE, I INTEGER)",
                                   "CREATE TABLE KIV.R (DT DATE, K INTEGER)",
                                   "INSERT INTO KIV.S VALUES (1, X'3132', '2024-01-01', 12)",
                                   "INSERT INTO KIV.R VALUES ('2024-02-02', 5)"})
                  .sqlcode,
              0);
    const struct {
        const char* name;
        const char* statement;  // {T} stands for the table
        int sqlcode;
    } cases[] = {
        {"a bit data CAST with a number in a CASE",
         "SELECT CASE WHEN K = 1 THEN CAST(I AS VARCHAR(4) FOR BIT DATA) ELSE 1 END FROM {T}", -581},
        {"the same of a column of that type", "SELECT CASE WHEN K = 1 THEN B ELSE 1 END FROM {T}", -581},
        {"a bit data CAST with a number in a set operation",
         "SELECT CAST(I AS CHAR(4) FOR BIT DATA) FROM {T} UNION SELECT 1 FROM {T}", -415},
        {"a bit data CAST with a number in COALESCE",
         "SELECT COALESCE(CAST(I AS VARCHAR(4) FOR BIT DATA), 1) FROM {T}", -171},
        {"a bit data CAST with a character string", "SELECT CAST(I AS VARCHAR(4) FOR BIT DATA) FROM {T} UNION "
                                                    "SELECT 'ab' FROM {T}",
         0},
        {"* with a branch of other types", "SELECT * FROM {T} UNION SELECT DT, K, I, B FROM {T}", -415},
        {"Q.* and an item with a branch of other types",
         "SELECT S.*, K FROM KIV.S AS S, {T} UNION SELECT K, B, DT, I, 'x' FROM {T}", -415},
        {"the same without a correlation name", "SELECT {T}.*, DT FROM {T} UNION SELECT K, B, DT, I, 1 FROM {T}",
         -415},
        {"* over two tables", "SELECT * FROM KIV.R, {T} UNION SELECT K, DT, K, B, DT, I FROM {T}", -415},
        {"* with a branch of its types", "SELECT * FROM {T} UNION SELECT K, B, DT, I FROM {T}", 0},
        {"* of another table assigned to columns of other types", "INSERT INTO {T} (K, DT) SELECT * FROM KIV.R",
         -408},
        {"* assigned to its columns", "INSERT INTO {T} (DT, K) SELECT * FROM KIV.R", 0},
        {"an integer into a bit data column", "INSERT INTO {T} (K, B) VALUES (2, 1)", -408},
        {"a decimal assigned to one", "UPDATE {T} SET B = 1.5", -408},
        {"a DOUBLE in a row of values", "INSERT INTO {T} (K, B) VALUES (2, X'31'), (3, 2.5E0)", -408},
        {"a number column assigned to one", "UPDATE {T} SET B = I WHERE K = 1", -408},
        {"a number in a row assigned", "UPDATE {T} SET (K, B) = (1, 2)", -408},
        {"a query's number into one", "INSERT INTO {T} (K, B) SELECT K, I FROM {T}", -408},
        {"bytes into one", "UPDATE {T} SET B = X'31'", 0},
        {"a character string into one", "INSERT INTO {T} (K, B) VALUES (2, '12')", 0},
        {"a number's character form into one", "UPDATE {T} SET B = RTRIM(CHAR(I))", 0},
        {"* of a derived table's column compared", "SELECT K FROM (SELECT * FROM {T}) AS D WHERE D.DT = 1", -401},
    };
    overTables({"KIV.S", "KIV.SE"}, cases, [&](const auto& c, const std::string& text, const char*) {
        EXPECT_EQ(m.prepare(9, text).sqlcode, c.sqlcode);
    });
}

// A set operation of binary data among character strings writes each of
// its items as bytes and keeps the column's name: a derived table, a common
// table expression and a view over it are read by that name (a column's
// own, qualified or delimited, or the name given with AS), and a view
// records it so.
TEST_F(StatementTyping, ABinarySetOperationColumnKeepsItsName) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.SN (K INTEGER, B VARCHAR(4) FOR BIT DATA, C VARCHAR(4), "
                                   "\"b x\" VARCHAR(4) FOR BIT DATA)",
                                   "INSERT INTO KIV.SN VALUES (1, X'31', '1', X'33'), (2, X'32', 'a', X'34')",
                                   "CREATE VIEW KIV.SNV AS SELECT B FROM KIV.SN UNION ALL SELECT C FROM KIV.SN",
                                   "CREATE VIEW KIV.SNW AS SELECT C FROM KIV.SN UNION SELECT B FROM KIV.SN"})
                  .sqlcode,
              0);
    const struct {
        const char* query;
        std::vector<std::string> rows;
    } cases[] = {
        {"SELECT HEX(B) FROM (SELECT B FROM KIV.SN UNION SELECT B FROM KIV.SN) W ORDER BY 1", {"31", "32"}},
        {"SELECT HEX(W.B) FROM (SELECT B FROM KIV.SN UNION ALL SELECT C FROM KIV.SN) AS W ORDER BY 1",
         {"31", "31", "32", "61"}},
        {"SELECT COALESCE(HEX(B), '-') FROM (SELECT KIV.SN.B FROM KIV.SN UNION SELECT NULL FROM KIV.SN) W "
         "ORDER BY 1",
         {"-", "31", "32"}},
        {"SELECT HEX(B) FROM (SELECT S.B FROM KIV.SN S UNION SELECT X'33' FROM KIV.SN) W ORDER BY 1",
         {"31", "32", "33"}},
        {"SELECT HEX(\"b x\") FROM (SELECT \"b x\" FROM KIV.SN EXCEPT SELECT C FROM KIV.SN) W ORDER BY 1",
         {"33", "34"}},
        {"SELECT HEX(X) FROM (SELECT B AS X FROM KIV.SN UNION SELECT C FROM KIV.SN) W ORDER BY 1",
         {"31", "32", "61"}},
        {"WITH W AS (SELECT C FROM KIV.SN UNION SELECT B FROM KIV.SN) SELECT HEX(C) FROM W ORDER BY 1",
         {"31", "32", "61"}},
        {"SELECT HEX(B) FROM KIV.SNV ORDER BY 1", {"31", "31", "32", "61"}},
        {"SELECT HEX(C) FROM KIV.SNW ORDER BY 1", {"31", "32", "61"}},
        {"SELECT TABNAME || '.' || COLNAME FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'KIV' AND TABNAME LIKE 'SNV%' "
         "OR TABSCHEMA = 'KIV' AND TABNAME = 'SNW' ORDER BY 1",
         {"SNV.B", "SNW.C"}},
    };
    for (const auto& c : cases) EXPECT_EQ(rowsOrCode(m, c.query), c.rows) << c.query;
}

// What the dialect refuses for its operands' types is refused when the
// statement is prepared, over rows or none, never read from the value's
// stored text as the rows are read: a CAST with no cast between the two
// types or to a DECIMAL of a precision or scale out of range (-604), DIGITS
// of a DOUBLE, a sign of a date/time or DECFLOAT, a date/time
// or graphic string as a labelled duration's count or a string function's
// count or position.  A COALESCE of a DATE and a TIMESTAMP is a TIMESTAMP,
// which no number column takes.  INSERT's columns are its target's (-206),
// as many as its values (-117); the branches of a set operation and the
// rows of VALUES have as many columns as each other (-421); a hexadecimal
// literal is bytes, which a number or date/time column does not take.
TEST_F(StatementTyping, TypeRefusalsOfCastsSignsAndCountsArePrepared) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.A (K INTEGER, I INTEGER, DT DATE, TM TIME, TS TIMESTAMP, "
                                   "D DECIMAL(5,2), X DECFLOAT(16), F DOUBLE, W VARGRAPHIC(4), V VARCHAR(9))",
                                   "CREATE TABLE KIV.AE (K INTEGER, I INTEGER, DT DATE, TM TIME, TS TIMESTAMP, "
                                   "D DECIMAL(5,2), X DECFLOAT(16), F DOUBLE, W VARGRAPHIC(4), V VARCHAR(9))",
                                   "INSERT INTO KIV.A VALUES (1, 7, '2024-01-01', '10:00:00', '2024-01-01-10.00.00', "
                                   "1.5, 2, 2.5E0, X'0031', 'abc')"})
                  .sqlcode,
              0);
    const struct {
        const char* name;
        const char* statement;  // {T} stands for the table
        const char* answer;     // SQL<code> <tokens>, or the value
    } cases[] = {
        {"a DATE to INTEGER", "SELECT CAST(DT AS INTEGER) FROM {T}", "SQL-461 DATE\xFFINTEGER"},
        {"a TIMESTAMP to DECIMAL", "SELECT CAST(TS AS DECIMAL(9,2)) FROM {T}", "SQL-461 TIMESTAMP\xFF" "DECIMAL"},
        {"a TIME to FLOAT", "SELECT CAST(TM AS FLOAT) FROM {T}", "SQL-461 TIME\xFF" "DOUBLE"},
        {"a graphic string to SMALLINT", "SELECT CAST(W AS SMALLINT) FROM {T}", "SQL-461 VARGRAPHIC\xFFSMALLINT"},
        {"a DECIMAL to DATE", "SELECT CAST(D AS DATE) FROM {T}", "SQL-461 DECIMAL\xFF" "DATE"},
        {"a DECFLOAT to TIMESTAMP", "SELECT CAST(X AS TIMESTAMP) FROM {T}", "SQL-461 DECFLOAT\xFFTIMESTAMP"},
        {"a graphic string to DATE", "SELECT CAST(W AS DATE) FROM {T}", "SQL-461 VARGRAPHIC\xFF" "DATE"},
        {"behind a false conjunct", "SELECT K FROM {T} WHERE 1 = 0 AND CAST(DT AS INTEGER) IS NULL",
         "SQL-461 DATE\xFFINTEGER"},
        {"a DATE's text to DATE", "SELECT CAST(V AS DATE) FROM {T} WHERE K = 0", ""},
        {"a DECIMAL of more than 31 digits", "SELECT CAST(I AS DECIMAL(32,0)) FROM {T}", "SQL-604 DECIMAL(32,0)"},
        {"a NUMERIC of a scale beyond its precision", "SELECT CAST(D AS NUMERIC(5,6)) FROM {T}",
         "SQL-604 DECIMAL(5,6)"},
        {"a DEC of no digits", "SELECT CAST(D AS DEC(0)) FROM {T}", "SQL-604 DECIMAL(0)"},
        {"a DECIMAL of 31 digits, all fraction", "SELECT CAST(D AS DECIMAL(31,31)) FROM {T} WHERE K = 0", ""},
        {"DIGITS of a DOUBLE", "SELECT DIGITS(F) FROM {T}", "SQL-171 1\xFF" "DIGITS"},
        {"DIGITS of a DECIMAL", "SELECT DIGITS(D) FROM {T} WHERE K = 0", ""},
        {"a plus sign of a DATE", "SELECT +DT FROM {T}", "SQL-402 "},
        {"a plus sign of a TIMESTAMP compared", "SELECT K FROM {T} WHERE +TS > TS", "SQL-402 "},
        {"a plus sign of a DECFLOAT", "SELECT +X FROM {T}", "SQL-171 1\xFF+"},
        {"a minus sign of a DECFLOAT", "SELECT -X FROM {T}", "SQL-171 1\xFF-"},
        {"a plus sign of an INTEGER", "SELECT +I FROM {T} WHERE K = 0", ""},
        {"a DATE as a duration's count", "SELECT DT + DT DAYS FROM {T}", "SQL-402 "},
        {"a TIME as a duration's count", "SELECT TS + TM SECONDS FROM {T}", "SQL-402 "},
        {"a graphic string as a duration's count", "SELECT DT + W DAYS FROM {T}", "SQL-402 "},
        {"an INTEGER as a duration's count", "SELECT DT + I DAYS FROM {T} WHERE K = 0", ""},
        {"a DATE as SUBSTR's start", "SELECT SUBSTR(V, DT) FROM {T}", "SQL-171 2\xFFSUBSTR"},
        {"a TIMESTAMP as SUBSTR's length", "SELECT SUBSTR(V, 1, TS) FROM {T}", "SQL-171 3\xFFSUBSTR"},
        {"a TIME as REPEAT's count", "SELECT REPEAT('a', TM) FROM {T}", "SQL-171 2\xFFREPEAT"},
        {"a graphic string as LEFT's length", "SELECT LEFT(V, W) FROM {T}", "SQL-171 2\xFFLEFT"},
        {"a DATE as SPACE's count", "SELECT SPACE(DT) FROM {T}", "SQL-171 1\xFFSPACE"},
        {"a DATE as LOCATE's start", "SELECT LOCATE('a', V, DT) FROM {T}", "SQL-171 3\xFFLOCATE"},
        {"COALESCE of a DATE and a TIMESTAMP into an INTEGER", "UPDATE {T} SET I = COALESCE(DT, TS)", "SQL-408 I"},
        {"COALESCE of a DATE and a TIMESTAMP in arithmetic", "SELECT COALESCE(DT, TS) + 1 FROM {T}", "SQL-402 "},
        {"an INSERT column its table lacks", "INSERT INTO {T} (K, NOPE) VALUES (1, 2)", "SQL-206 NOPE"},
        {"fewer values than columns", "INSERT INTO {T} VALUES (1)", "SQL-117 "},
        {"a row of more values than the columns", "INSERT INTO {T} (K, I) VALUES (1, 2), (3, 4, 5)", "SQL-117 "},
        {"a query of fewer columns", "INSERT INTO {T} (K, I) SELECT K FROM {T}", "SQL-117 "},
        {"branches of other numbers of columns", "SELECT K FROM {T} UNION SELECT K, I FROM {T}", "SQL-421 "},
        {"VALUES rows of other numbers of columns", "VALUES (1), (2, 3)", "SQL-421 "},
        {"a hexadecimal literal into an INTEGER", "INSERT INTO {T} (I) VALUES (X'31')", "SQL-408 I"},
        {"a hexadecimal literal into a DATE", "UPDATE {T} SET DT = X'31'", "SQL-408 DT"},
        {"a hexadecimal literal into a graphic column", "INSERT INTO {T} (W) VALUES (X'0031')", ""},
    };
    overTables({"KIV.A", "KIV.AE"}, cases, [&](const auto& c, const std::string& text, const char*) {
        const sqlca ca = m.prepare(9, text);
        EXPECT_EQ(ca.sqlcode ? "SQL" + std::to_string(ca.sqlcode) + " " + utiltest::tokens(ca) : "", c.answer);
    });
}

// A hexadecimal literal is bytes, no number: arithmetic, a sign, SUM and
// AVG of one are -402, a numeric function of one -171, a CAST of one to a
// number -461, a comparison of one with a number (=, IN, BETWEEN) -401, when
// the statement is prepared, over rows or none, never the number SQLite
// would read its bytes as.  Met with a graphic value it is the text of its
// bytes.
TEST_F(StatementTyping, AHexadecimalLiteralIsNoNumber) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.H (K INTEGER, I INTEGER, G VARGRAPHIC(3))",
                                   "CREATE TABLE KIV.HE (K INTEGER, I INTEGER, G VARGRAPHIC(3))",
                                   "INSERT INTO KIV.H VALUES (1, 1, X'0031')"})
                  .sqlcode,
              0);
    const struct {
        const char* name;
        const char* statement;  // {T} stands for the table
        std::vector<std::string> rows;
    } cases[] = {
        {"added to an integer", "SELECT I + X'31' FROM {T}", {"SQL-402"}},
        {"in parentheses, multiplied", "SELECT (X'31') * I FROM {T}", {"SQL-402"}},
        {"its sign", "SELECT -X'31' FROM {T}", {"SQL-402"}},
        {"SUM of one", "SELECT SUM(X'31') FROM {T}", {"SQL-402"}},
        {"a numeric function of one", "SELECT INTEGER(X'31') FROM {T}", {"SQL-171"}},
        {"a CAST of one to INTEGER", "SELECT CAST(X'31' AS INTEGER) FROM {T}", {"SQL-461"}},
        {"a CAST of one to DECIMAL in VALUES", "VALUES CAST(X'31' AS DECIMAL(5,0))", {"SQL-461"}},
        {"a CAST of one to DOUBLE assigned", "UPDATE {T} SET I = CAST(X'31' AS DOUBLE)", {"SQL-461"}},
        {"compared with an INTEGER", "SELECT K FROM {T} WHERE I = X'31'", {"SQL-401"}},
        {"the other way round", "SELECT K FROM {T} WHERE X'31' < I", {"SQL-401"}},
        {"among IN's list", "SELECT K FROM {T} WHERE I IN (2, X'31')", {"SQL-401"}},
        {"a bound of BETWEEN", "SELECT K FROM {T} WHERE I BETWEEN 0 AND X'31'", {"SQL-401"}},
        {"behind a false conjunct", "SELECT K FROM {T} WHERE 1 = 0 AND I = X'31'", {"SQL-401"}},
        {"compared with a graphic column", "SELECT K FROM {T} WHERE G = X'0031'", {}},
        {"its HEX", "SELECT HEX(X'31') FROM {T}", {}},
    };
    overTables({"KIV.H", "KIV.HE"}, cases, [&](const auto& c, const std::string& text, const char* table) {
        std::vector<std::string> want = c.rows;
        if (want.empty() && std::string(table) == "KIV.H") want = {std::string(c.name) == "its HEX" ? "31" : "1"};
        EXPECT_EQ(rowsOrCode(m, text), want);
    });
}

// A view that an older build made has no judgement kept with it: FOR UPDATE
// over it is judged from SQLite's text of the view, a derived table or
// VALUES in its FROM read-only as the judgement on its query's tree makes
// it, a view of one table's rows changeable.
TEST_F(StatementTyping, ViewsOfAnOlderBuildAreJudgedFromTheirText) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.LV (K INTEGER, V INTEGER)",
                                   "INSERT INTO KIV.LV VALUES (1, 10), (2, 20)",
                                   "CREATE VIEW KIV.LVD AS SELECT N FROM (SELECT COUNT(*) AS N FROM KIV.LV) X",
                                   "CREATE VIEW KIV.LVR AS SELECT K FROM (SELECT K FROM KIV.LV) X",
                                   "CREATE VIEW KIV.LVV AS VALUES (1), (2)",
                                   "CREATE VIEW KIV.LVS AS SELECT SUM(V) AS S FROM KIV.LV",
                                   "CREATE VIEW KIV.LVP AS SELECT K, V FROM KIV.LV",
                                   "CREATE VIEW KIV.LVJ AS SELECT X.K FROM (KIV.LV AS X JOIN KIV.LVP AS B ON 1 = 1)",
                                   "CREATE VIEW KIV.LVC AS SELECT X.K FROM (KIV.LV AS X CROSS JOIN KIV.LVP)",
                                   "CREATE VIEW KIV.LVT AS SELECT K FROM (KIV.LV)",
                                   "CREATE VIEW KIV.LVQ AS SELECT K FROM KIV.LVP"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    ASSERT_EQ(m.reset().sqlcode, 0);
    // The views' text as an older build wrote it: no note after the name.
    {
        sqlite3* h = nullptr;
        const std::string file = inst.path() + "/databases/TGT/TGT.db";
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        char* message = nullptr;
        const int rc = sqlite3_exec(h,
                                    "PRAGMA writable_schema = ON;"
                                    "UPDATE sqlite_schema SET sql = replace(replace(sql, ' /* read-only */', ''), "
                                    "' /* changeable */', '') WHERE type = 'view' AND name LIKE 'KIV.LV%';"
                                    "PRAGMA writable_schema = OFF;",
                                    nullptr, nullptr, &message);
        EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
        EXPECT_EQ(sqlite3_changes(h), 9);
        sqlite3_close(h);
    }
    ASSERT_EQ(m.connect("TGT").sqlcode, 0);
    for (const char* query : {"SELECT N FROM KIV.LVD FOR UPDATE", "SELECT K FROM KIV.LVR FOR UPDATE",
                              "SELECT * FROM KIV.LVV FOR UPDATE", "SELECT S FROM KIV.LVS FOR UPDATE",
                              "SELECT K FROM KIV.LVJ FOR UPDATE", "SELECT K FROM KIV.LVC FOR UPDATE",
                              "SELECT K FROM KIV.LVT FOR UPDATE"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(m.prepare(1, query).sqlcode, -511);
    }
    EXPECT_EQ(m.prepare(1, "SELECT K FROM KIV.LVP ORDER BY K FOR UPDATE OF V").sqlcode, 0);
    EXPECT_EQ(m.column(1, "SELECT K FROM KIV.LVP ORDER BY K FOR UPDATE OF V"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(m.column(1, "SELECT K FROM KIV.LVQ ORDER BY K FOR UPDATE"), (std::vector<std::string>{"1", "2"}));
}

// A view is judged by what its FROM names now: a view of one table's rows
// whose table was dropped and made again as a view of DISTINCT rows is
// read-only, one over a read-only view made again as a table changeable,
// unless its own query is read-only.  Over the table of rows and empty.
TEST_F(StatementTyping, AViewIsJudgedByWhatItReadsNow) {
    for (const char* rows : {"(1, 10), (1, 10), (2, 20)", ""}) {
        SCOPED_TRACE(*rows ? "rows" : "empty");
        // Each its own schema: KIV of rows, KIE empty.
        const std::string schema = *rows ? "KIV" : "KIE";
        auto in = [&](std::string text) {
            for (size_t at = text.find("KIV."); at != std::string::npos; at = text.find("KIV.", at + 4))
                text.replace(at, 3, schema);
            return text;
        };
        const std::string fill = *rows ? std::string("INSERT INTO KIV.SB0 VALUES ") + rows : "VALUES 1";
        const std::string fillRx = *rows ? "INSERT INTO KIV.RX VALUES (5, 50), (6, 60)" : "VALUES 1";
        std::vector<std::string> made = {"CREATE TABLE KIV.SB (K INTEGER, V INTEGER)",
                                       "CREATE VIEW KIV.VSB AS SELECT K, V FROM KIV.SB",
                                       "CREATE VIEW KIV.VSBB AS SELECT K, V FROM KIV.VSB",
                                       "DROP TABLE KIV.SB",
                                       "CREATE TABLE KIV.SB0 (K INTEGER, V INTEGER)",
                                       fill,
                                       "CREATE VIEW KIV.SB AS SELECT DISTINCT K, V FROM KIV.SB0",
                                       "CREATE VIEW KIV.RX AS SELECT DISTINCT K, V FROM KIV.SB0",
                                       "CREATE VIEW KIV.VRX AS SELECT K, V FROM KIV.RX",
                                       "CREATE VIEW KIV.VRXD AS SELECT DISTINCT K FROM KIV.RX",
                                       "DROP VIEW KIV.RX",
                                       "CREATE TABLE KIV.RX (K INTEGER, V INTEGER)",
                                       fillRx};
        for (std::string& text : made) text = in(text);
        ASSERT_EQ(utiltest::runAll(m, made).sqlcode, 0);
        for (const char* query : {"SELECT K, V FROM KIV.VSB FOR UPDATE", "SELECT K, V FROM KIV.VSBB FOR UPDATE",
                                  "SELECT K FROM KIV.VRXD FOR UPDATE", "SELECT K, V FROM KIV.SB FOR UPDATE"}) {
            SCOPED_TRACE(query);
            EXPECT_EQ(m.prepare(1, in(query)).sqlcode, -511);
        }
        const std::vector<std::string> want = *rows ? std::vector<std::string>{"5", "6"} : std::vector<std::string>{};
        EXPECT_EQ(m.column(1, in("SELECT K FROM KIV.VRX ORDER BY K FOR UPDATE")), want);
    }
}

}  // namespace

// The two tables of the scalar subquery cases: S of three rows (a CHAR, a
// DECIMAL), W of two.
void makeSubqueryTables(esql::Module& m) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.S (K INTEGER, C CHAR(4), D DECIMAL(5,2))",
                                   "CREATE TABLE KIV.W (K INTEGER, V INTEGER)",
                                   "INSERT INTO KIV.S VALUES (1, 'ab', 1.50), (2, 'cd', 2.00), (3, 'ab', 7.25)",
                                   "INSERT INTO KIV.W VALUES (1, 10), (2, 20)"})
                  .sqlcode,
              0);
}

// A scalar subquery gives the value of its one row, NULL when it has none,
// and -811 (21000) when it has more than one, wherever it stands (a select
// item, WHERE, a CASE, a function's argument, a row of VALUES, INSERT's
// VALUES, UPDATE's SET), correlated or not, over a set operation too: never
// its first row.  Its one value keeps its column's type and comparison
// (a CHAR compares blank-padded, a DECIMAL numerically); EXISTS and IN of a
// subquery of several rows are no scalar subqueries.
TEST_F(StatementTyping, AScalarSubqueryOfSeveralRowsIsRefused) {
    ASSERT_NO_FATAL_FAILURE(makeSubqueryTables(m));
    const std::vector<std::string> refused{"SQL-811"};
    expectRows(m, {
        {"a select item", "SELECT (SELECT K FROM KIV.S) FROM RURORU.SYSDUMMY1", refused},
        {"a select item of one row", "SELECT (SELECT K FROM KIV.S WHERE K = 2) FROM RURORU.SYSDUMMY1", {"2"}},
        {"a select item of no row", "SELECT COALESCE((SELECT K FROM KIV.S WHERE K = 9), -1) FROM RURORU.SYSDUMMY1",
         {"-1"}},
        {"correlated, several rows for some", "SELECT (SELECT K FROM KIV.S T WHERE T.K > S.K) FROM KIV.S S", refused},
        {"correlated, at most one row each",
         "SELECT COALESCE((SELECT T.K FROM KIV.S T WHERE T.K = S.K + 1), 0) FROM KIV.S S ORDER BY S.K",
         {"2", "3", "0"}},
        {"in WHERE", "SELECT K FROM KIV.S WHERE K = (SELECT K FROM KIV.S T WHERE T.K > 1)", refused},
        {"in WHERE, of one row", "SELECT K FROM KIV.S WHERE K = (SELECT MAX(K) FROM KIV.S)", {"3"}},
        {"IS NULL of several rows whose first is null",
         "SELECT K FROM KIV.S WHERE (SELECT NULLIF(K, 1) FROM KIV.S) IS NULL", refused},
        {"in a CASE", "SELECT CASE WHEN K = 1 THEN (SELECT K FROM KIV.S) ELSE 0 END FROM KIV.S", refused},
        {"a function's argument", "SELECT ABS((SELECT K FROM KIV.S)) FROM RURORU.SYSDUMMY1", refused},
        {"in arithmetic", "SELECT (SELECT D FROM KIV.S) + 1 FROM RURORU.SYSDUMMY1", refused},
        {"in a row of VALUES", "VALUES (1, (SELECT K FROM KIV.S))", refused},
        {"in doubled parentheses", "VALUES ((SELECT K FROM KIV.S))", refused},
        {"in doubled parentheses, of one row", "VALUES ((SELECT K FROM KIV.S WHERE K = 3))", {"3"}},
        {"a set operation of two rows",
         "SELECT (SELECT K FROM KIV.S WHERE K = 1 UNION SELECT K FROM KIV.S WHERE K = 2) FROM RURORU.SYSDUMMY1",
         refused},
        {"a set operation of one row",
         "SELECT (SELECT K FROM KIV.S WHERE K = 1 UNION SELECT K FROM KIV.S WHERE K = 1) FROM RURORU.SYSDUMMY1",
         {"1"}},
        {"its first row of a FETCH FIRST",
         "SELECT (SELECT K FROM KIV.S ORDER BY K DESC FETCH FIRST 1 ROW ONLY) FROM RURORU.SYSDUMMY1", {"3"}},
        {"a CHAR compared blank-padded", "SELECT K FROM KIV.S WHERE (SELECT C FROM KIV.S WHERE K = 2) = 'cd  '",
         {"1", "2", "3"}},
        {"a CHAR against a column", "SELECT K FROM KIV.S WHERE C = (SELECT C FROM KIV.S WHERE K = 1) ORDER BY K",
         {"1", "3"}},
        {"a DECIMAL compared numerically", "SELECT K FROM KIV.S WHERE (SELECT D FROM KIV.S WHERE K = 2) = 2",
         {"1", "2", "3"}},
        {"a DECIMAL ordered numerically", "SELECT K FROM KIV.S WHERE D < (SELECT D FROM KIV.S WHERE K = 3) ORDER BY K",
         {"1", "2"}},
        {"a DECIMAL's value", "SELECT (SELECT D FROM KIV.S WHERE K = 1) * 2 FROM RURORU.SYSDUMMY1", {"3.00"}},
        {"EXISTS of several rows", "SELECT K FROM KIV.S WHERE EXISTS (SELECT K FROM KIV.W) AND K = 1", {"1"}},
        {"IN of several rows", "SELECT K FROM KIV.S WHERE K IN (SELECT K FROM KIV.W) ORDER BY K", {"1", "2"}},
    });
    // Its code and text.
    sqlca ca;
    m.column(7, "SELECT (SELECT K FROM KIV.S) FROM RURORU.SYSDUMMY1", &ca);
    EXPECT_EQ(std::string(ca.sqlstate, 5), "21000");
    char text[512];
    ASSERT_GT(sqlaintp_api(text, sizeof text, 0, nullptr, &ca), 0);
    EXPECT_EQ(std::string(text), "SQL0811N  A single-row query returned more than one row.  SQLSTATE=21000");
    // Changes: a value of several rows stores nothing, one of no row NULL.
    const char* const all = "SELECT K || ':' || COALESCE(RTRIM(CHAR(V)), '-') FROM KIV.W ORDER BY K";
    expectWrites(m, {
        {"UPDATE's SET", "UPDATE KIV.W SET V = (SELECT K FROM KIV.S)", -811, "", all, {"1:10", "2:20"}},
        {"UPDATE's SET, correlated, one row each", "UPDATE KIV.W SET V = (SELECT S.K FROM KIV.S S WHERE S.K = W.K + 1)",
         0, "", all, {"1:2", "2:3"}},
        {"UPDATE's SET of no row", "UPDATE KIV.W SET V = (SELECT K FROM KIV.S WHERE K = 9) WHERE K = 2", 0, "", all,
         {"1:2", "2:-"}},
        {"INSERT's VALUES", "INSERT INTO KIV.W VALUES (3, (SELECT K FROM KIV.S))", -811, "", all, {"1:2", "2:-"}},
        {"INSERT's VALUES of one row", "INSERT INTO KIV.W VALUES (3, (SELECT K FROM KIV.S WHERE K = 1))", 0, "", all,
         {"1:2", "2:-", "3:1"}},
    });
}

// A literal (or another DECIMAL value of no column) that a select list
// gives as a column of a derived table, a common table expression, a view
// or an IN subquery is a value of its type: a DECIMAL(p,s) of the digits
// written, compared by its value with a decimal of any scale, a character
// literal compared blank-padded, on either side of the comparison.  A
// decimal literal shows as the value of its type on every road.
TEST_F(StatementTyping, ALiteralColumnIsAValueOfItsType) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.L (K INTEGER, D DECIMAL(5,2), E DECIMAL(31,2), "
                                   "N DECIMAL(9,0), C CHAR(6), V VARCHAR(12))",
                                   "INSERT INTO KIV.L VALUES (2, 0, 0, 0, '', ''), (3, -999.99, "
                                   "-99999999999999999999999999999.99, -999999999, 'ab', 'x'), "
                                   "(5, 1.50, 0.05, 12, ' 5', '12 '), (6, 0.01, 2.50, 5, '2.5', '-3.5')",
                                   "CREATE VIEW KIV.LV AS SELECT K, 1.5 AS A1, 'ab' AS A2, D AS B1 FROM KIV.L"})
                  .sqlcode,
              0);
    expectRows(m, {
        {"a derived table's decimal literal, first", "SELECT K FROM (SELECT K, 1.5 AS A1, D AS B1 FROM KIV.L) S "
                                                     "WHERE A1 = B1", {"5"}},
        {"... second", "SELECT K FROM (SELECT K, 1.5 AS A1, D AS B1 FROM KIV.L) S WHERE B1 = A1", {"5"}},
        {"a common table expression's", "WITH W AS (SELECT K, 1.5 AS A1, D AS B1 FROM KIV.L) SELECT K FROM W "
                                        "WHERE A1 = B1", {"5"}},
        {"ordered against a decimal of another scale",
         "SELECT K FROM (SELECT K, 100.5 AS A1, E AS B1 FROM KIV.L) S WHERE A1 > B1 ORDER BY K", {"2", "3", "5", "6"}},
        {"... the other way", "SELECT K FROM (SELECT K, 100.5 AS A1, E AS B1 FROM KIV.L) S WHERE A1 < B1", {}},
        {"leading zeros", "SELECT K FROM (SELECT K, 00012.3400 AS A1, N AS B1 FROM KIV.L) S WHERE A1 > B1 "
                          "ORDER BY K", {"2", "3", "5", "6"}},
        {"no integer digit", "SELECT K FROM (SELECT K, .01 AS A1, D AS B1 FROM KIV.L) S "
                             "WHERE A1 IS DISTINCT FROM B1 ORDER BY K", {"2", "3", "5"}},
        {"DECIMAL() of a literal", "SELECT K FROM (SELECT K, DECIMAL(100.5, 9, 3) AS A1, E AS B1 FROM KIV.L) S "
                                   "WHERE A1 > B1 ORDER BY K", {"2", "3", "5", "6"}},
        {"DECIMAL() of a column", "SELECT K FROM (SELECT K, DECIMAL(D, 9, 3) AS A1, E AS B1 FROM KIV.L) S "
                                  "WHERE A1 > B1 ORDER BY K", {"3", "5"}},
        {"a scalar subquery's decimal", "SELECT K FROM (SELECT K, (SELECT 100.5 FROM RURORU.SYSDUMMY1) AS A1, "
                                        "E AS B1 FROM KIV.L) S WHERE A1 > B1 ORDER BY K", {"2", "3", "5", "6"}},
        {"ORDER BY a scalar subquery's decimal", "SELECT K FROM KIV.L ORDER BY (SELECT N - 0 FROM "
                                                 "RURORU.SYSDUMMY1)", {"3", "2", "6", "5"}},
        {"... through a derived table", "SELECT K FROM (SELECT K, (SELECT N - 0 FROM RURORU.SYSDUMMY1) AS X "
                                        "FROM KIV.L) S ORDER BY X DESC", {"5", "6", "2", "3"}},
        {"a join's condition", "SELECT S.K FROM (SELECT K, 1.5 AS A1 FROM KIV.L) S JOIN KIV.L T "
                               "ON S.K = T.K AND S.A1 = T.D", {"5"}},
        {"USING of two literals", "SELECT COUNT(*) FROM (SELECT 1.5 AS Z FROM RURORU.SYSDUMMY1) A "
                                  "JOIN (SELECT 1.50 AS Z FROM RURORU.SYSDUMMY1) B USING (Z)", {"1"}},
        {"an IN subquery's", "SELECT COUNT(*) FROM KIV.L WHERE 1.5 IN (SELECT 1.50 FROM RURORU.SYSDUMMY1)", {"4"}},
        {"NOT IN", "SELECT COUNT(*) FROM KIV.L WHERE 1.5 NOT IN (SELECT 1.50 FROM RURORU.SYSDUMMY1)", {"0"}},
        {"a character literal blank-padded", "SELECT COUNT(*) FROM (SELECT K, 'ab' AS A1 FROM KIV.L) S "
                                             "WHERE A1 = 'ab  '", {"4"}},
        {"... against a CHAR column, first", "SELECT K FROM (SELECT K, ' 5' AS A1, C AS B1 FROM KIV.L) S "
                                             "WHERE A1 = B1", {"5"}},
        {"... ordered against a VARCHAR column", "SELECT K FROM (SELECT K, '12' AS A1, V AS B1 FROM KIV.L) S "
                                                 "WHERE A1 < B1 ORDER BY K", {"3"}},
        {"... in a common table expression", "WITH W AS (SELECT K, 'ab' AS A1, C AS B1 FROM KIV.L) "
                                             "SELECT K FROM W WHERE A1 = B1", {"3"}},
        {"... DISTINCT", "SELECT COUNT(DISTINCT A1) FROM (SELECT 'ab' AS A1 FROM RURORU.SYSDUMMY1 UNION ALL "
                         "SELECT 'ab ' FROM RURORU.SYSDUMMY1) S", {"1"}},
        {"... in an IN subquery", "SELECT COUNT(*) FROM KIV.L WHERE 'ab' IN (SELECT 'ab  ' FROM RURORU.SYSDUMMY1)",
         {"4"}},
        {"a view's decimal literal", "SELECT K FROM KIV.LV WHERE A1 = B1", {"5"}},
        {"a view's character literal", "SELECT COUNT(*) FROM KIV.LV WHERE A2 = 'ab  '", {"4"}},
        {"... against a CHAR column", "SELECT T.K FROM KIV.LV T, KIV.L U WHERE T.K = U.K AND T.A2 = U.C", {"3"}},
        // The value of the literal's type, whatever the road.
        {"a select item", "SELECT 00012.3400 FROM RURORU.SYSDUMMY1", {"12.3400"}},
        {"signed", "SELECT -00012.3400 FROM RURORU.SYSDUMMY1", {"-12.3400"}},
        {"through a derived table", "SELECT X FROM (SELECT 00012.3400 AS X FROM RURORU.SYSDUMMY1) S "
                                    "WHERE X = 12.34", {"12.3400"}},
        {"a point last", "SELECT 100. FROM RURORU.SYSDUMMY1", {"100"}},
        {"a point first", "VALUES .01", {"0.01"}},
        {"a point first, signed", "VALUES -.01", {"-0.01"}},
        {"zero signed", "VALUES -0.00", {"0.00"}},
        {"in a CASE", "SELECT CASE WHEN 1 = 1 THEN .01 END FROM RURORU.SYSDUMMY1", {"0.01"}},
        {"its character form", "SELECT '[' || CHAR(00012.3400) || ']' FROM RURORU.SYSDUMMY1", {"[12.3400    ]"}},
        {"concatenated", "SELECT 00012.3400 || '' FROM RURORU.SYSDUMMY1", {"12.3400"}},
        {"SUBSTR of it", "SELECT SUBSTR(.01, 1, 3) FROM RURORU.SYSDUMMY1", {"0.0"}},
    });
}

// A recursive common table expression whose first branch is a decimal
// literal or expression has a DECIMAL column: its recursion's condition
// compares the column's values by their value, so the recursion runs until
// the condition is false (SQLite would take the text as greater than any
// number and stop after the first row).
TEST_F(StatementTyping, ARecursiveColumnOfADecimalFirstBranchIsADecimal) {
    const std::vector<std::string> doubled = {"1.5", "3.0", "6.0", "12.0", "24.0", "48.0", "96.0", "192.0"};
    expectRows(m, {
        {"a decimal literal", "WITH W (N) AS (SELECT 1.5 FROM RURORU.SYSDUMMY1 UNION ALL SELECT N * 2 FROM W "
                              "WHERE N < 100) SELECT N FROM W", doubled},
        {"a decimal expression", "WITH W (N) AS (SELECT 1.5 + 0 FROM RURORU.SYSDUMMY1 UNION ALL SELECT N * 2 "
                                 "FROM W WHERE N < 100) SELECT N FROM W", doubled},
        {"a decimal of a scalar subquery", "WITH W (N) AS (SELECT (SELECT 1.5 FROM RURORU.SYSDUMMY1) FROM "
                                           "RURORU.SYSDUMMY1 UNION ALL SELECT N * 2 FROM W WHERE N < 100) "
                                           "SELECT N FROM W", doubled},
        {"compared with a decimal", "WITH W (N) AS (SELECT 0.25 FROM RURORU.SYSDUMMY1 UNION ALL SELECT N + 0.25 "
                                    "FROM W WHERE N < 1.0) SELECT N FROM W", {"0.25", "0.50", "0.75", "1.00"}},
    });
}

// The numbers of a column of VALUES rows have their common type, each value
// made a value of it, as a set operation's column has: ORDER BY orders them
// by value, DISTINCT keeps one of equal values of other scales.
TEST_F(StatementTyping, ValuesRowsOfNumbersHaveTheirCommonType) {
    expectRows(m, {
        {"ordered by value", "SELECT * FROM (VALUES (9.5), (10.25)) AS V ORDER BY 1", {"9.50", "10.25"}},
        {"an integer among decimals", "SELECT * FROM (VALUES (1.5), (10.25), (9)) AS V ORDER BY 1",
         {"1.50", "9.00", "10.25"}},
        {"descending", "SELECT * FROM (VALUES (9.5), (10.25), (0)) AS V ORDER BY 1 DESC",
         {"10.25", "9.50", "0.00"}},
        {"DISTINCT of two scales", "SELECT DISTINCT * FROM (VALUES (1.5), (1.50)) AS V", {"1.50"}},
        {"a VALUES statement", "VALUES (1), (2.5)", {"1.0", "2.5"}},
        {"a REAL column of several rows", "VALUES (REAL(0.1E0)), (REAL(0.25E0))", {"1.0E-1", "2.5E-1"}},
        {"a double among decimals", "VALUES (1.5), (1E0)", {"1.5E0", "1.0E0"}},
        {"a double after an integer", "VALUES (1), (1.5E0)", {"1.0E0", "1.5E0"}},
        {"a signed value", "SELECT * FROM (VALUES (9.5), (10.25), (-1)) AS V ORDER BY 1", {"-1.00", "9.50", "10.25"}},
        {"an expression", "VALUES (1 + 1), (1.5)", {"2.0", "1.5"}},
        {"a column among others", "VALUES (1, 'a'), (-2.50, 'bcd')", {"1.00", "-2.50"}},
        // A VALUES branch of a set operation.
        {"UNION of two VALUES", "VALUES (1.5) UNION VALUES (1.50)", {"1.50"}},
        {"UNION with a select list", "VALUES (1.5) UNION SELECT 1.50 FROM RURORU.SYSDUMMY1", {"1.50"}},
        {"ordered with a select list", "VALUES (9.5) UNION ALL SELECT 10.25 FROM RURORU.SYSDUMMY1 ORDER BY 1",
         {"9.50", "10.25"}},
        {"an integer row with a decimal select list", "VALUES (1) UNION ALL SELECT 2.5 FROM RURORU.SYSDUMMY1",
         {"1.0", "2.5"}},
        {"integers with a double", "VALUES (1), (2) UNION ALL VALUES (1E0)", {"1.0E0", "2.0E0", "1.0E0"}},
    });
}

// The rows of a VALUES clause joined by a set operation to select lists that
// give NULL in a column are the values of that column: INSERT assigns them
// as the rows of INSERT ... VALUES are assigned (a REAL into a character
// column as the REAL it is, a graphic string as its characters), and a
// query shows them so.  Each case on every road (embedded SQL, the
// call-level interface, zuradm sql), over a source table of rows ({S}) and
// an empty one: the rows written, read back.
TEST_F(StatementTyping, ValuesRowsJoinedToSelectListsAreAssignedAsTheirType) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.VT (K INTEGER, V VARCHAR(20), C CHAR(4))",
                                   "CREATE TABLE KIV.VS (K INTEGER)", "CREATE TABLE KIV.VSE (K INTEGER)",
                                   "INSERT INTO KIV.VS VALUES (1)"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    const std::string read = "SELECT COALESCE(V, '-') || '|' || COALESCE(C, '-') FROM KIV.VT WHERE K >= 100 ORDER BY K";
    const struct Case {
        const char* name;
        const char* statement;
        std::vector<std::string> rows;
    } cases[] = {
        {"a graphic string after a select list of NULLs",
         "INSERT INTO KIV.VT SELECT K, NULL, NULL FROM {S} UNION ALL VALUES (100, G'ab', G'ab')", {"ab|ab  "}},
        {"a REAL", "INSERT INTO KIV.VT (K, V) SELECT K, NULL FROM {S} UNION ALL VALUES (100, REAL(0.1E0))",
         {"1.0E-1|-"}},
        {"graphic strings in several rows",
         "INSERT INTO KIV.VT SELECT K, NULL, NULL FROM {S} UNION ALL VALUES (100, G'ab', G'c'), (101, G'de', G'fg')",
         {"ab|c   ", "de|fg  "}},
        {"REAL values in several rows, UNION",
         "INSERT INTO KIV.VT SELECT K, NULL, NULL FROM {S} UNION VALUES (100, REAL(0.1E0), 'x'), "
         "(101, REAL(0.25E0), 'y')",
         {"1.0E-1|x   ", "2.5E-1|y   "}},
        {"two VALUES clauses",
         "INSERT INTO KIV.VT (K, V) SELECT K, NULL FROM {S} UNION ALL VALUES (100, REAL(0.1E0)) UNION ALL "
         "VALUES (101, REAL(0.5E0))",
         {"1.0E-1|-", "5.0E-1|-"}},
        {"as INSERT ... VALUES alone", "INSERT INTO KIV.VT VALUES (100, G'ab', G'ab'), (101, REAL(0.1E0), 'x')",
         {"ab|ab  ", "1.0E-1|x   "}},
    };
    for (const char* source : {"KIV.VS", "KIV.VSE"}) {
        for (const Case& c : cases) {
            std::string text = c.statement;
            for (size_t at = text.find("{S}"); at != std::string::npos; at = text.find("{S}", at))
                text.replace(at, 3, source);
            SCOPED_TRACE(std::string(c.name) + ": " + text);
            // Embedded SQL.
            // (A DELETE of no row answers 100.)
            const int deleted = m.immediate("DELETE FROM KIV.VT").sqlcode;
            ASSERT_TRUE(deleted == 0 || deleted == 100) << deleted;
            EXPECT_EQ(m.immediate(text).sqlcode, 0);
            EXPECT_EQ(rowsOrCode(m, read), c.rows);
            ASSERT_EQ(m.rollback().sqlcode, 0);
            // The call-level interface (each statement committed).
            {
                CliSession cli("TGT");
                const SQLRETURN cleared = cli.exec("DELETE FROM KIV.VT");
                EXPECT_TRUE(cleared == SQL_SUCCESS || cleared == SQL_NO_DATA) << cleared;
                EXPECT_EQ(cli.exec(text), SQL_SUCCESS);
                EXPECT_EQ(cliColumn(cli, read), c.rows);
            }
            // zuradm sql.
            const zurtest::ProcessResult run =
                zuradmtest::runZuradm({"sql", "TGT", "-"}, inst.path(), "DELETE FROM KIV.VT;\n" + text + ";\n" + read + ";\n");
            std::string lines;
            for (const std::string& r : c.rows) lines += r + "\n";
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.out, lines);
            EXPECT_EQ(run.err, "");
        }
    }
    // A query shows them so.
    expectRows(m, {
        {"a REAL after a select list of NULL",
         "SELECT NULL, K FROM KIV.VS UNION ALL VALUES (REAL(0.1E0), 2), (REAL(0.25E0), 3) ORDER BY 2",
         {"-", "1.0E-1", "2.5E-1"}},
    });
}

// SQLDescribeCol of a column of VALUES rows of numbers gives their common
// type (DECIMAL of the precision and scale, or DOUBLE), as the values
// fetched are, and names the columns 1, 2, ... as the dialect names a
// result column of no name.
TEST(StatementTypingCli, AColumnOfValuesRowsIsDescribedByItsCommonType) {
    zurtest::TempInstance inst;
    inst.createDatabase("TGT");
    CliSession cli("TGT");
    SQLHSTMT st = cli.stmt();
    const struct {
        const char* query;
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT scale;
    } cases[] = {
        {"VALUES (1), (2.5)", SQL_DECIMAL, 11, 1},
        {"VALUES (9.5), (10.25)", SQL_DECIMAL, 4, 2},
        {"VALUES (1), (1.5E0)", SQL_DOUBLE, 15, 0},
        {"VALUES (1), (2)", SQL_INTEGER, 10, 0},
    };
    // Its columns are named by their numbers, through a derived table too.
    const struct {
        const char* query;
        std::vector<std::string> names;
    } named[] = {
        {"VALUES (1), (2.5)", {"1"}},
        {"VALUES (1, 'a')", {"1", "2"}},
        {"SELECT * FROM (VALUES (1, 2), (3, 4)) AS V", {"1", "2"}},
        {"VALUES (1, 2) UNION ALL SELECT 3, 4 FROM RURORU.SYSDUMMY1", {"1", "2"}},
    };
    for (const auto& c : named) {
        SCOPED_TRACE(c.query);
        std::string text = c.query;
        ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_SUCCESS);
        SQLSMALLINT columns = 0;
        ASSERT_EQ(SQLNumResultCols(st, &columns), SQL_SUCCESS);
        std::vector<std::string> names;
        for (SQLSMALLINT k = 1; k <= columns; ++k) {
            SQLCHAR name[64] = {};
            ASSERT_EQ(SQLDescribeCol(st, static_cast<SQLUSMALLINT>(k), name, sizeof name, nullptr, nullptr, nullptr,
                                     nullptr, nullptr),
                      SQL_SUCCESS);
            names.emplace_back(reinterpret_cast<char*>(name));
        }
        EXPECT_EQ(names, c.names);
        SQLFreeStmt(st, SQL_CLOSE);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        std::string text = c.query;
        ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_SUCCESS);
        SQLSMALLINT type = 0, scale = -1, nullable = 0;
        SQLULEN size = 0;
        SQLCHAR name[64];
        ASSERT_EQ(SQLDescribeCol(st, 1, name, sizeof name, nullptr, &type, &size, &scale, &nullable), SQL_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(scale, c.scale);
        SQLFreeStmt(st, SQL_CLOSE);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// A scalar subquery that gives at most one row whatever the rows (a column
// function of its own rows without GROUP BY, FETCH FIRST 1 ROW ONLY) is
// written without the guard against a second row: its value is the same,
// and of no row NULL (COUNT 0).  Where a row can repeat the guard stays,
// on every road: GROUP BY, a window function, a column function of a
// nested subquery's own, a set operation of such subselects, FETCH FIRST 2
// ROWS, a select item's column function of the rows with other columns.
TEST_F(StatementTyping, AScalarSubqueryOfAtMostOneRowByItsFormIsItsValue) {
    ASSERT_NO_FATAL_FAILURE(makeSubqueryTables(m));
    const std::vector<std::string> refused{"SQL-811"};
    expectRows(m, {
        {"a column function", "SELECT (SELECT MAX(K) FROM KIV.S) FROM KIV.W", {"3", "3"}},
        {"COUNT(*), correlated", "SELECT (SELECT COUNT(*) FROM KIV.S S WHERE S.K > W.K) FROM KIV.W W ORDER BY W.K",
         {"2", "1"}},
        {"COUNT(*) of no row", "SELECT (SELECT COUNT(*) FROM KIV.S WHERE K > 9) FROM KIV.W", {"0", "0"}},
        {"MAX of no row", "SELECT COALESCE((SELECT MAX(K) FROM KIV.S WHERE K > 9), -1) FROM KIV.W", {"-1", "-1"}},
        {"a column function inside an expression",
         "SELECT (SELECT COALESCE(SUM(D), 0) * 2 FROM KIV.S S WHERE S.K <= W.K) FROM KIV.W W ORDER BY W.K",
         {"3.00", "7.00"}},
        {"a column function of its own and the outer columns",
         "SELECT (SELECT SUM(S.K + W.K) FROM KIV.S S) FROM KIV.W W ORDER BY W.K", {"9", "12"}},
        // (A column function of the enclosing query's columns alone is
        // that query's: the subquery is guarded, never its first row.)
        {"a column function of the outer columns alone", "SELECT (SELECT MAX(W.K) FROM KIV.S) FROM KIV.W W",
         {"SQL-104"}},
        {"HAVING without GROUP BY", "SELECT COALESCE((SELECT COUNT(*) FROM KIV.S HAVING COUNT(*) > 5), -1) FROM KIV.W",
         {"-1", "-1"}},
        {"a DECIMAL column function compared numerically",
         "SELECT K FROM KIV.S WHERE D = (SELECT MAX(D) FROM KIV.S) * 1", {"3"}},
        {"a CHAR column function compared blank-padded",
         "SELECT K FROM KIV.S WHERE (SELECT MIN(C) FROM KIV.S) = 'ab' ORDER BY K", {"1", "2", "3"}},
        {"FETCH FIRST 1 ROW ONLY", "SELECT (SELECT K FROM KIV.S ORDER BY K DESC FETCH FIRST 1 ROW ONLY) FROM KIV.W",
         {"3", "3"}},
        {"FETCH FIRST ROW ONLY of a set operation",
         "SELECT (SELECT K FROM KIV.S UNION SELECT K FROM KIV.W ORDER BY 1 FETCH FIRST ROW ONLY) FROM KIV.W",
         {"1", "1"}},
        {"GROUP BY", "SELECT (SELECT MAX(K) FROM KIV.S GROUP BY C) FROM KIV.W", refused},
        {"GROUP BY, one group", "SELECT (SELECT MAX(K) FROM KIV.S WHERE C = 'cd' GROUP BY C) FROM KIV.W", {"2", "2"}},
        {"a window function", "SELECT (SELECT COUNT(*) OVER () FROM KIV.S) FROM KIV.W", refused},
        {"a nested subquery's column function", "SELECT (SELECT (SELECT MAX(K) FROM KIV.W) FROM KIV.S) FROM KIV.W",
         refused},
        {"a set operation of column functions",
         "SELECT (SELECT MAX(K) FROM KIV.S UNION ALL SELECT MIN(K) FROM KIV.S) FROM KIV.W", refused},
        {"FETCH FIRST 2 ROWS ONLY", "SELECT (SELECT K FROM KIV.S FETCH FIRST 2 ROWS ONLY) FROM KIV.W", refused},
        {"in WHERE", "SELECT K FROM KIV.W WHERE V > (SELECT K FROM KIV.S WHERE C = 'ab')", refused},
        {"in WHERE, correlated", "SELECT K FROM KIV.W W WHERE V > (SELECT K FROM KIV.S S WHERE S.K >= W.K)", refused},
        {"in WHERE, correlated, one row each",
         "SELECT K FROM KIV.W W WHERE V > (SELECT S.K * 6 FROM KIV.S S WHERE S.K = W.K + 1) ORDER BY K", {"2"}},
    });
    const char* const all = "SELECT K || ':' || COALESCE(RTRIM(CHAR(V)), '-') FROM KIV.W ORDER BY K";
    expectWrites(m, {
        {"UPDATE's SET, correlated, several rows for one", "UPDATE KIV.W SET V = (SELECT S.K FROM KIV.S S WHERE S.K > W.K)",
         -811, "", all, {"1:10", "2:20"}},
        {"UPDATE's SET of a column function", "UPDATE KIV.W SET V = (SELECT SUM(S.K) FROM KIV.S S WHERE S.K >= W.K)", 0,
         "", all, {"1:6", "2:5"}},
        {"UPDATE's SET of FETCH FIRST 1 ROW ONLY",
         "UPDATE KIV.W SET V = (SELECT S.K FROM KIV.S S WHERE S.K > W.K ORDER BY S.K FETCH FIRST 1 ROW ONLY)", 0, "",
         all, {"1:2", "2:3"}},
        {"UPDATE's SET of GROUP BY", "UPDATE KIV.W SET V = (SELECT COUNT(*) FROM KIV.S GROUP BY C)", -811, "", all,
         {"1:2", "2:3"}},
        {"UPDATE's SET, its WHERE", "UPDATE KIV.W SET V = 0 WHERE K = (SELECT K FROM KIV.S)", -811, "", all,
         {"1:2", "2:3"}},
    });
}

// INTERSECT binds more tightly than UNION and EXCEPT, which are read left
// to right; a fullselect in parentheses is an operand of a set operation
// (its ORDER BY and FETCH FIRST its own), and its columns are typed with
// the other operands' (a DECIMAL 2.00 and an INTEGER 2 are one value).
TEST_F(StatementTyping, IntersectBindsFirstAndAFullselectInParenthesesIsAnOperand) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.S (K INTEGER, D DECIMAL(5,2))",
                                   "INSERT INTO KIV.S VALUES (1, 1.50), (2, 2.00), (3, 7.25)"})
                  .sqlcode,
              0);
    expectRows(m, {
        {"UNION ALL, then INTERSECT",
         "SELECT K FROM KIV.S WHERE K < 3 UNION ALL SELECT K FROM KIV.S WHERE K = 3 INTERSECT SELECT K FROM KIV.S "
         "WHERE K = 3 ORDER BY 1",
         {"1", "2", "3"}},
        {"EXCEPT, then INTERSECT",
         "SELECT K FROM KIV.S EXCEPT SELECT K FROM KIV.S WHERE K > 1 INTERSECT SELECT K FROM KIV.S WHERE K = 2 "
         "ORDER BY 1",
         {"1", "3"}},
        {"INTERSECT, then UNION ALL",
         "SELECT K FROM KIV.S INTERSECT SELECT K FROM KIV.S WHERE K > 1 UNION ALL SELECT K FROM KIV.S WHERE K = 2 "
         "ORDER BY 1",
         {"2", "2", "3"}},
        {"two INTERSECTs between UNION and EXCEPT",
         "SELECT K FROM KIV.S WHERE K = 1 UNION SELECT K FROM KIV.S WHERE K = 2 INTERSECT SELECT K FROM KIV.S "
         "INTERSECT SELECT 2 FROM KIV.S EXCEPT SELECT 1 FROM KIV.S",
         {"2"}},
        {"UNION and EXCEPT left to right",
         "SELECT K FROM KIV.S WHERE K = 1 UNION SELECT K FROM KIV.S WHERE K = 2 EXCEPT SELECT 1 FROM KIV.S", {"2"}},
        {"in a scalar subquery",
         "SELECT (SELECT K FROM KIV.S WHERE K = 3 UNION SELECT K FROM KIV.S WHERE K = 1 INTERSECT SELECT 2 FROM "
         "KIV.S) FROM KIV.S WHERE K = 1",
         {"3"}},
        {"of a DECIMAL and an INTEGER",
         "SELECT K FROM KIV.S WHERE K = 1 UNION SELECT D FROM KIV.S WHERE K = 2 INTERSECT SELECT 2 FROM KIV.S "
         "ORDER BY 1",
         {"1.00", "2.00"}},
        {"fullselects in parentheses",
         "(SELECT K FROM KIV.S WHERE K = 1) UNION (SELECT K FROM KIV.S WHERE K = 2) ORDER BY K DESC", {"2", "1"}},
        {"a fullselect in parentheses in IN",
         "SELECT K FROM KIV.S WHERE K IN (SELECT K FROM KIV.S WHERE K = 2 UNION (SELECT 3 FROM KIV.S)) ORDER BY K",
         {"2", "3"}},
        {"a subquery in doubled parentheses in IN",
         "SELECT K FROM KIV.S WHERE K IN ((SELECT K FROM KIV.S WHERE K > 1)) ORDER BY K", {"2", "3"}},
        {"in parentheses with its own FETCH FIRST",
         "(SELECT K FROM KIV.S ORDER BY K DESC FETCH FIRST 1 ROW ONLY) UNION ALL (SELECT K FROM KIV.S ORDER BY K "
         "FETCH FIRST 1 ROW ONLY)",
         {"3", "1"}},
        {"in parentheses, typed with the others", "(SELECT D FROM KIV.S WHERE K = 2) UNION (SELECT 2 FROM KIV.S)",
         {"2.00"}},
        {"in parentheses with FETCH FIRST, typed with the others",
         "(SELECT D FROM KIV.S WHERE K = 2 FETCH FIRST 1 ROW ONLY) UNION (SELECT 2 FROM KIV.S)", {"2.00"}},
        {"in parentheses after WITH",
         "WITH W AS (SELECT K FROM KIV.S) (SELECT K FROM W WHERE K = 1) UNION ALL (SELECT K FROM W WHERE K = 2)",
         {"1", "2"}},
        {"in parentheses, another number of columns",
         "(SELECT K FROM KIV.S WHERE K = 1) UNION (SELECT K, D FROM KIV.S WHERE K = 2)", {"SQL-421"}},
    });
}

// A quantified comparison x op ANY|SOME|ALL (fullselect) is x op each row's
// value, typed as that comparison: ANY (SOME) true when one is true, ALL
// true when none is false; of no row ANY is false and ALL true; where no
// row decides it and x or a row's value is null, unknown (so NOT of it
// gives no row either).  A DECIMAL compares numerically; a date against a
// number is -401 when the statement is prepared, whatever the rows.
TEST_F(StatementTyping, AQuantifiedComparisonHasTheTruthOfItsRows) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.S (K INTEGER, D DECIMAL(5,2))",
                                   "CREATE TABLE KIV.N (K INTEGER, D DECIMAL(5,2), DT DATE)",
                                   "INSERT INTO KIV.S VALUES (1, 1.50), (2, 2.00), (3, 7.25)",
                                   "INSERT INTO KIV.N VALUES (1, 2.00, NULL), (2, NULL, NULL), (3, 1.5, NULL)"})
                  .sqlcode,
              0);
    expectRows(m, {
        {"= ANY", "SELECT K FROM KIV.S WHERE K = ANY (SELECT K FROM KIV.S WHERE K > 1) ORDER BY K", {"2", "3"}},
        {"> ALL", "SELECT K FROM KIV.S WHERE K > ALL (SELECT K FROM KIV.S WHERE K < 3)", {"3"}},
        {">= SOME of an expression", "SELECT K FROM KIV.S WHERE K >= SOME (SELECT K + 1 FROM KIV.S) ORDER BY K",
         {"2", "3"}},
        {"ALL of no row", "SELECT K FROM KIV.S WHERE K > ALL (SELECT K FROM KIV.S WHERE K > 9) ORDER BY K",
         {"1", "2", "3"}},
        {"ANY of no row", "SELECT K FROM KIV.S WHERE K < ANY (SELECT K FROM KIV.S WHERE K > 9)", {}},
        {"NOT ANY of no row", "SELECT K FROM KIV.S WHERE NOT K < ANY (SELECT K FROM KIV.S WHERE K > 9) ORDER BY K",
         {"1", "2", "3"}},
        {"= ANY of decimals with a null", "SELECT K FROM KIV.S WHERE D = ANY (SELECT D FROM KIV.N) ORDER BY K",
         {"1", "2"}},
        {"NOT = ANY with a null: unknown for no match",
         "SELECT K FROM KIV.S WHERE NOT (D = ANY (SELECT D FROM KIV.N))", {}},
        {"> ALL with a null: unknown where no row is false", "SELECT K FROM KIV.S WHERE D > ALL (SELECT D FROM KIV.N)",
         {}},
        {"NOT > ALL with a null", "SELECT K FROM KIV.S WHERE NOT (D > ALL (SELECT D FROM KIV.N)) ORDER BY K",
         {"1", "2"}},
        {"<> ALL without a null",
         "SELECT K FROM KIV.S WHERE D <> ALL (SELECT D FROM KIV.N WHERE D IS NOT NULL) ORDER BY K", {"3"}},
        {"a null operand", "SELECT K FROM KIV.S WHERE NULLIF(K, 2) = ANY (SELECT K FROM KIV.N) ORDER BY K",
         {"1", "3"}},
        {"NOT of a null operand", "SELECT K FROM KIV.S WHERE NOT (NULLIF(K, 2) <> ALL (SELECT K FROM KIV.N)) ORDER BY K",
         {"1", "3"}},
        {"a decimal literal against an integer", "SELECT K FROM KIV.S WHERE D = ANY (SELECT 2 FROM KIV.N)", {"2"}},
        {"correlated", "SELECT K FROM KIV.S S WHERE K = ANY (SELECT N.K FROM KIV.N N WHERE N.D < S.D)", {"3"}},
        {"a named item and its ORDER BY",
         "SELECT K FROM KIV.S WHERE K = ANY (SELECT K AS Z FROM KIV.N WHERE K > 2 ORDER BY Z)", {"3"}},
        {"an outer name the subquery's item has too",
         "SELECT K FROM KIV.S WHERE D < ALL (SELECT K AS D FROM KIV.N WHERE K > 1) ORDER BY K", {"1"}},
        {"of a set operation", "SELECT K FROM KIV.S WHERE K = ANY (SELECT K FROM KIV.N WHERE K = 1 UNION SELECT 3 "
                               "FROM KIV.N) ORDER BY K",
         {"1", "3"}},
        {"nested", "SELECT K FROM KIV.S WHERE K = ANY (SELECT K FROM KIV.N WHERE K > ALL (SELECT K FROM KIV.S "
                   "WHERE K < 3))",
         {"3"}},
        {"in a CASE", "SELECT CASE WHEN K > ALL (SELECT K FROM KIV.N WHERE K < 3) THEN 'y' ELSE 'n' END FROM KIV.S "
                      "ORDER BY K",
         {"n", "n", "y"}},
        {"a date against a number", "SELECT K FROM KIV.S WHERE K = ANY (SELECT DT FROM KIV.N)", {"SQL-401"}},
        {"a date against a number, no row", "SELECT K FROM KIV.S WHERE 1 = 0 AND K > ALL (SELECT DT FROM KIV.N)",
         {"SQL-401"}},
    });
    // A parameter marker or host variable in the fullselect: the rows of
    // the same statement with the value written in its place, by embedded
    // SQL and the call-level interface, over rows and an empty table.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.SE (K INTEGER, D DECIMAL(5,2))"}).sqlcode, 0);
    const struct {
        const char* name;
        const char* statement;  // {T} stands for the table, ? for 2
    } marked[] = {
        {"in the fullselect's WHERE", "SELECT K FROM KIV.S WHERE K > ALL (SELECT K FROM {T} WHERE K < ?) ORDER BY K"},
        {"its item", "SELECT K FROM KIV.S WHERE K = ANY (SELECT ? FROM {T}) ORDER BY K"},
        {"its item, <> ALL", "SELECT K FROM KIV.S WHERE K <> ALL (SELECT ? FROM {T}) ORDER BY K"},
        {"an expression of it, SOME", "SELECT K FROM KIV.S WHERE K = SOME (SELECT ? + 1 FROM {T}) ORDER BY K"},
        {"NOT, with a null", "SELECT K FROM KIV.S WHERE NOT (D > ALL (SELECT D FROM KIV.N WHERE K >= ? UNION "
                             "SELECT D FROM {T})) ORDER BY K"},
        {"in a CASE", "SELECT CASE WHEN K >= ALL (SELECT K + ? FROM {T}) THEN 'y' ELSE 'n' END FROM KIV.S ORDER BY K"},
    };
    CliSession cli("TGT");
    overTables({"KIV.S", "KIV.SE"}, marked, [&](const auto&, const std::string& text, const char*) {
        std::string literal = text;
        literal.replace(literal.find('?'), 1, "2");
        const std::vector<std::string> expected = rowsOrCode(m, literal);
        ASSERT_FALSE(!expected.empty() && expected[0].rfind("SQL-", 0) == 0) << expected[0];
        // Embedded SQL: an INTEGER host variable.
        ASSERT_EQ(m.prepare(9, text).sqlcode, 0);
        int32_t two = 2;
        ASSERT_EQ(m.open(9, {esql::var(&two, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
        std::vector<std::string> embedded;
        for (;;) {
            char out[16] = {0};
            const sqlca f = m.fetch(9, {esql::var(out, SQL_TYP_CSTR, sizeof out)});
            if (f.sqlcode) {
                EXPECT_EQ(f.sqlcode, 100);
                break;
            }
            embedded.push_back(out);
        }
        ASSERT_EQ(m.close(9).sqlcode, 0);
        EXPECT_EQ(embedded, expected);
        // The call-level interface: an SQL_C_LONG parameter.
        SQLHSTMT st = cli.stmt();
        std::string q = text;
        ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS), SQL_SUCCESS);
        SQLINTEGER value = 2;
        ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &value, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLExecute(st), SQL_SUCCESS);
        std::vector<std::string> called;
        char out[16] = {0};
        SQLLEN len = 0;
        ASSERT_EQ(SQLBindCol(st, 1, SQL_C_CHAR, out, sizeof out, &len), SQL_SUCCESS);
        while (SQLFetch(st) == SQL_SUCCESS) called.push_back(out);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        EXPECT_EQ(called, expected);
    });
    const char* const all = "SELECT K || ':' || RTRIM(CHAR(D)) FROM KIV.S ORDER BY K";
    expectWrites(m, {
        {"UPDATE's WHERE", "UPDATE KIV.S SET D = 0 WHERE D > ALL (SELECT D FROM KIV.N WHERE D IS NOT NULL)", 0, "",
         all, {"1:1.50", "2:2.00", "3:0.00"}},
        {"DELETE's WHERE", "DELETE FROM KIV.S WHERE K = SOME (SELECT K + 1 FROM KIV.N WHERE K < 2)", 0, "", all,
         {"1:1.50", "3:0.00"}},
    });
}
