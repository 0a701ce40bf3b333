// DialectTest.cpp - the ZUR dialect constructs that the engine translates,
// each run through the embedded-SQL calls, and literals that contain the
// same words, which must come back untouched.
#include <gtest/gtest.h>

#include <map>

#include "EsqlCalls.h"
#include "StatementTree.h"
#include "Translate.h"
#include "TreeTyping.h"
#include "ZurTest.h"

using esql::Module;

namespace {

// Runs ZUR dialect statements at three depths. The fixture gives its tests a fresh instance with a
// connected SAMPLE database and a three-row table KIV.T, and they go through the embedded-SQL
// calls of Module, comparing rows, codes and message tokens. The translation test calls the
// translator directly and compares the rewritten text, while the typing test tokenizes a
// statement, reads it into a tree and types it against a small in-memory catalogue. Neither of
// these two needs a connection. The cases sit in tables, and a loop below each table names the
// running case in its trace.
class DialectTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body but still run TearDown. The third
    // row has a NULL timestamp on purpose: comparisons on TS must pass over it, so a query for old
    // timestamps counts 2 rows and not 3.
    void SetUp() override {
        inst.createDatabase("SAMPLE");
        ASSERT_EQ(m.connect("SAMPLE").sqlcode, 0);
        ASSERT_EQ(m.immediate("CREATE TABLE KIV.T (K INTEGER, C CHAR(8), TS TIMESTAMP)").sqlcode, 0);
        ASSERT_EQ(m.immediate("INSERT INTO KIV.T VALUES (1, 'ab', '2024-01-31-10.00.00.000000'), "
                              "(2, 'cd', '2024-03-01-00.00.00.000000'), (3, 'ef', NULL)").sqlcode, 0);
    }
    // The thread's connection outlives the test: end it, so that the next
    // test of the program connects afresh.
    void TearDown() override {
        // The set-up and the tests never call commit(), so the rollback ends their unit of work
        // before reset() drops the connection.
        m.rollback();
        m.reset();
    }
    // Declared before the module, so it is constructed first and destroyed last: the instance is
    // still there when the module goes.
    zurtest::TempInstance inst;
    Module m;
};

// Expected rows are text because column() fetches into a VARCHAR, so even COUNT(*) comes back as
// "3". Queries that return more than one row either carry an ORDER BY or, like the blank-padded
// CHAR case, expect the rows in insertion order.
TEST_F(DialectTest, TranslatedConstructs) {
    struct Case { const char* name; const char* sql; std::vector<std::string> rows; };
    // The date cases are chosen for their edges. 2024 is a leap year, so January 31 plus 1 MONTH
    // is cut back to February 29. From March 1 at midnight, 1 DAY back is February 29 and 2 HOURS
    // more give February 28 at 22.00. DAYS between January 1 and March 1 is 31 + 29 = 60. The
    // timestamp shape "26-" joins the length, 26, to the character at position 11, the hyphen
    // between date and time.
    const std::vector<Case> cases = {
        {"FETCH FIRST n ROWS ONLY", "SELECT K FROM KIV.T ORDER BY K FETCH FIRST 2 ROWS ONLY", {"1", "2"}},
        {"FETCH FIRST ROW ONLY", "SELECT K FROM KIV.T ORDER BY K DESC FETCH FIRST ROW ONLY", {"3"}},
        {"WITH UR", "SELECT COUNT(*) FROM KIV.T WITH UR", {"3"}},
        {"FOR READ ONLY", "SELECT K FROM KIV.T WHERE K = 2 FOR READ ONLY", {"2"}},
        {"FOR FETCH ONLY and OPTIMIZE", "SELECT K FROM KIV.T WHERE K = 3 OPTIMIZE FOR 1 ROW FOR FETCH ONLY", {"3"}},
        {"VALUES", "VALUES 'x' || 'y'", {"xy"}},
        {"CURRENT SERVER", "VALUES CURRENT SERVER", {"SAMPLE"}},
        {"CURRENT PACKAGESET empty", "SELECT '[' || CURRENT PACKAGESET || ']' FROM RURORU.SYSDUMMY1", {"[]"}},
        {"USER", "SELECT CASE WHEN USER = CURRENT SCHEMA THEN 'same' END FROM RURORU.SYSDUMMY1", {"same"}},
        {"CURRENT TIMESTAMP shape", "SELECT LENGTH(CURRENT TIMESTAMP) || SUBSTR(CURRENT TIMESTAMP, 11, 1) FROM RURORU.SYSDUMMY1", {"26-"}},
        {"labelled duration MONTH", "SELECT TS + 1 MONTH FROM KIV.T WHERE K = 1", {"2024-02-29-10.00.00.000000"}},
        {"labelled durations chained", "SELECT TS - 1 DAY - 2 HOURS FROM KIV.T WHERE K = 2", {"2024-02-28-22.00.00.000000"}},
        {"duration on CURRENT TIMESTAMP", "SELECT COUNT(*) FROM KIV.T WHERE TS < CURRENT TIMESTAMP - 30 DAYS", {"2"}},
        {"DATE and DAYS", "SELECT DAYS(DATE(TS)) - DAYS('2024-01-01') FROM KIV.T WHERE K = 2", {"60"}},
        {"CAST to INTEGER", "SELECT CAST('17' AS INTEGER) + 1 FROM RURORU.SYSDUMMY1", {"18"}},
        {"CAST to VARCHAR", "SELECT CAST(K AS VARCHAR(10)) || '!' FROM KIV.T WHERE K = 1", {"1!"}},
        {"CAST FOR BIT DATA", "SELECT HEX(CAST('A' AS CHAR(1) FOR BIT DATA)) FROM RURORU.SYSDUMMY1", {"41"}},
        {"INTEGER function", "SELECT INTEGER('42') FROM RURORU.SYSDUMMY1", {"42"}},
        {"blank-padded CHAR", "SELECT K FROM KIV.T WHERE C = 'ab      ' OR C = 'cd'", {"1", "2"}},
        {"VALUE and POSSTR", "SELECT VALUE(NULL, POSSTR('abc', 'c')) FROM RURORU.SYSDUMMY1", {"3"}},
        {"three-part column name", "SELECT KIV.T.K FROM KIV.T WHERE T.K = 1", {"1"}},
        {"correlation names", "SELECT A.K FROM KIV.T A, KIV.T AS B WHERE A.K = B.K AND B.K = 3", {"3"}},
        {"common table expression", "WITH X AS (SELECT K FROM KIV.T) SELECT MAX(K) FROM X", {"3"}},
        {"row-value IN", "SELECT COUNT(*) FROM KIV.T A WHERE (A.K, A.C) IN (SELECT B.K, B.C FROM KIV.T B WHERE B.K < 3)", {"2"}},
        {"not-equal forms", "SELECT COUNT(*) FROM KIV.T WHERE K != 1 AND K <> 2", {"1"}},
        {"delimited identifier", "SELECT \"K\" FROM \"KIV\".\"T\" WHERE \"K\" = 1", {"1"}},
        {"literals keep the words",
         "SELECT 'FETCH FIRST 1 ROWS ONLY WITH UR CURRENT SERVER + 1 DAY FOR READ ONLY' FROM RURORU.SYSDUMMY1",
         {"FETCH FIRST 1 ROWS ONLY WITH UR CURRENT SERVER + 1 DAY FOR READ ONLY"}},
        {"literal with a quote and a table name", "SELECT 'it''s KIV.T FROM X' FROM RURORU.SYSDUMMY1", {"it's KIV.T FROM X"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sqlca ca;
        // Section 3 can serve case after case because column() closes its cursor once the rows are
        // read.
        EXPECT_EQ(m.column(3, c.sql, &ca), c.rows);
        // 100 is the end-of-data code. It proves that the fetch loop ran out of rows; an error
        // after the right rows had arrived would otherwise pass unnoticed.
        EXPECT_EQ(ca.sqlcode, 100);
    }
}

TEST_F(DialectTest, StatementsAndFailures) {
    EXPECT_EQ(m.immediate("LOCK TABLE KIV.T IN EXCLUSIVE MODE").sqlcode, 0);
    // Uses the same code, -204, that a query on an unknown table gets below.
    EXPECT_EQ(m.immediate("LOCK TABLE KIV.NONE IN SHARE MODE").sqlcode, -204);
    // LSN, NULLS and DEFAULT serve as plain column names here, though the last two are also words
    // of SQL syntax. The insert and the query after it check that they stay names in a column
    // list, a select list and a WHERE clause.
    ASSERT_EQ(m.immediate("CREATE TABLE KIV.D (LSN INTEGER, NULLS CHAR(1), DEFAULT VARCHAR(10))").sqlcode, 0);
    EXPECT_EQ(m.immediate("INSERT INTO KIV.D (LSN, NULLS, DEFAULT) VALUES (1, 'Y', 'dflt')").sqlcode, 0);
    EXPECT_EQ(m.column(3, "SELECT DEFAULT FROM KIV.D WHERE NULLS = 'Y'"), std::vector<std::string>{"dflt"});
    // From here an unqualified T means KIV.T, which the count of 3 confirms. The failure cases
    // below write the schema out for their KIV tables.
    ASSERT_EQ(m.immediate("SET CURRENT SCHEMA KIV").sqlcode, 0);
    EXPECT_EQ(m.column(3, "SELECT COUNT(*) FROM T"), std::vector<std::string>{"3"});
    // A null tokens pointer means that the message tokens of that case are not compared.
    struct Case { const char* name; const char* sql; int sqlcode; const char* sqlstate; const char* tokens; };
    // In the unknown-function case, byte 0xFF separates two message tokens. The literal is split
    // after \xff because a hex escape takes in every hex digit that follows, and the F of FUNCTION
    // is one.
    const Case cases[] = {
        {"unknown table", "SELECT * FROM KIV.NONE", -204, "42704", "KIV.NONE"},
        {"unknown column", "SELECT NOPE FROM KIV.T", -206, "42703", "NOPE"},
        {"syntax", "SELECT K FROM KIV.T WHERE", -104, "42601", "END OF STATEMENT"},
        {"unknown token", "SELECT K FROM KIV.T ORDER K", -104, "42601", "K"},
        {"unknown function", "SELECT NOFUNC(K) FROM KIV.T", -440, "42884", "NOFUNC\xff" "FUNCTION"},
        {"string literal is no identifier", "SELECT \"nope\" FROM KIV.T", -206, "42703", "nope"},
        {"unterminated literal", "SELECT 'abc FROM KIV.T", -104, "42601", nullptr},
        {"unsupported statement", "MERGE INTO KIV.T USING X ON 1=1", -104, "42601", "MERGE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The statements are only prepared, never opened or executed, so the errors must already
        // come out of PREPARE.
        sqlca ca = m.prepare(4, c.sql);
        EXPECT_EQ(ca.sqlcode, c.sqlcode);
        // Built with an explicit length of five, the size of an SQLSTATE, so no terminating null
        // is relied on.
        EXPECT_EQ(std::string(ca.sqlstate, 5), c.sqlstate);
        // sqlerrml gives the number of valid bytes in sqlerrmc; the comparison covers exactly
        // those, separators included.
        if (c.tokens) { EXPECT_EQ(std::string(ca.sqlerrmc, ca.sqlerrml), c.tokens); }
    }
}

TEST(TranslateTest, TokensInLiteralsAndNamesAreNotRewritten) {
    struct Case { const char* name; const char* in; const char* out; };
    // A qualified table turns into one delimited name, "S.T", and in a query it also gets the
    // alias "T" so that T.column still resolves. The targets of DELETE and INSERT get no alias.
    // WITH UR and the INTO list disappear, while :c in the WHERE clause and the cursor position of
    // CURRENT OF each become a parameter marker.
    const Case cases[] = {
        {"table mapping", "SELECT A FROM S.T", "SELECT A FROM \"S.T\" AS \"T\""},
        {"literal untouched", "SELECT 'S.T WITH UR' FROM S.T WITH UR", "SELECT 'S.T WITH UR' AS \"1\" FROM \"S.T\" AS \"T\""},
        {"delimited untouched", "SELECT \"CURRENT SERVER\" FROM S.T", "SELECT \"CURRENT SERVER\" FROM \"S.T\" AS \"T\""},
        {"host variables", "SELECT A INTO :a, :b FROM S.T WHERE B = :c", "SELECT A FROM \"S.T\" AS \"T\" WHERE B = ?"},
        {"positioned delete", "DELETE FROM S.T WHERE CURRENT OF C1", "DELETE FROM \"S.T\" WHERE rowid = ?"},
        {"insert target", "INSERT INTO S.T (A) VALUES (CURRENT TIMESTAMP)", "INSERT INTO \"S.T\" (A) VALUES (ZUR_TS())"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that no case sees the result or error of the one before.
        zur::Translated tr;
        zur::SqlError e;
        // ASSERT leaves the whole test at the first refused statement, since the text in tr is
        // worth comparing only after success.
        ASSERT_TRUE(zur::translate(c.in, "U", tr, e));
        EXPECT_EQ(tr.sql, c.out);
    }
}

// The typing of the statement tree by itself, over a catalogue of two
// tables: the rules of set operations and VALUES rows (-415, and the type a
// column gives an expression around it), of INSERT's and UPDATE's
// assignments (-408 naming the column) and of USING and NATURAL JOIN
// columns (-401) are the tree's own, whatever the translation does after.
TEST(TreeTypingTest, SetOperationsAssignmentsAndJoinsAreTypedByTheTree) {
    // Precision and scale default to 0 and are given just for the kinds where the table below
    // needs them, such as 5 and 2 for column D.
    auto type = [](char kind, int precision = 0, int scale = 0) {
        zur::ExprType t;
        t.kind = kind;
        t.precision = precision;
        t.scale = scale;
        return t;
    };
    // Static, so the lambdas below can use it without capturing. Each table is a vector of pairs
    // and not a map because column order counts: an INSERT without a column list assigns by
    // position, so the fifth value goes to DT. KIV.U repeats the names DT, G and K with other
    // kinds, which makes USING (DT) fail while USING (K) is accepted.
    static const std::map<std::string, std::vector<std::pair<std::string, zur::ExprType>>> tables = {
        {"KIV.T",
         {{"K", type('I')}, {"I", type('I')}, {"D", type('N', 5, 2)}, {"E1", type('E', 16)}, {"DT", type('D')},
          {"TM", type('T')}, {"TS", type('Z')}, {"V", type('V')}, {"G", type('G')}}},
        {"KIV.U", {{"J", type('I')}, {"DT", type('T')}, {"G", type('I')}, {"K", type('V')}}},
    };
    zur::TreeCatalogue catalogue;
    catalogue.schema = "KIV";
    // Answers -1 for an unknown table, 0 for an unknown column and 1 for a hit. The type is
    // written only on a hit.
    catalogue.column = [](void*, const std::string& table, const std::string& column, zur::ExprType& t) {
        auto found = tables.find(table);
        if (found == tables.end()) return -1;
        for (const auto& [name, declared] : found->second)
            if (name == column) {
                t = declared;
                return 1;
            }
        return 0;
    };
    // Appends the names in declared order, and returns false with the list untouched when the
    // table is unknown.
    catalogue.columns = [](void*, const std::string& table, std::vector<std::string>& names) {
        auto found = tables.find(table);
        if (found == tables.end()) return false;
        for (const auto& column : found->second) names.push_back(column.first);
        return true;
    };
    // An answer is the code, a blank and the message tokens. "-408 DT" names the refused column,
    // "-415 " has no tokens and "0 " means accepted. Several cases put the offender late to show
    // that checking goes on: in the three-row VALUES, 'a' and CURRENT DATE agree, as an accepted
    // case further down confirms, and it is the 4 in the third row that clashes.
    const struct {
        const char* statement;
        const char* answer;
    } cases[] = {
        {"SELECT I FROM KIV.T UNION SELECT DT FROM KIV.T", "-415 "},
        {"SELECT DT FROM KIV.T EXCEPT ALL SELECT TM FROM KIV.T", "-415 "},
        {"VALUES (1, 'a'), (2, CURRENT DATE), (3, 4)", "-415 "},
        {"SELECT K FROM KIV.T WHERE K IN (SELECT G FROM KIV.T UNION SELECT 1 FROM KIV.T)", "-415 "},
        {"SELECT (SELECT DT FROM KIV.T UNION SELECT TS FROM KIV.T) + 1 FROM KIV.T", "-402 "},
        {"SELECT X FROM (SELECT DT AS X FROM KIV.T UNION SELECT TS FROM KIV.T) S WHERE X = TIME('10:00:00')", "-401 "},
        {"WITH W (A, B) AS (VALUES (1, CURRENT TIME), (2, '10:00:00')) SELECT B + 1 FROM W", "-402 "},
        {"SELECT X + 1 FROM (SELECT E1 AS X FROM KIV.T UNION SELECT I FROM KIV.T) S", "-171 1\xFF+"},
        {"SELECT K FROM KIV.T WHERE POWER(I, 2) = DT", "-401 "},
        {"SELECT K FROM KIV.T WHERE POWER(D, 2) = TM", "-401 "},
        {"INSERT INTO KIV.T (I) SELECT DT FROM KIV.T", "-408 I"},
        {"INSERT INTO KIV.T (DT) VALUES (1)", "-408 DT"},
        {"INSERT INTO KIV.T (TS) VALUES (CURRENT TIME)", "-408 TS"},
        {"INSERT INTO KIV.T (DT) SELECT TS FROM KIV.T", "-408 DT"},
        {"INSERT INTO KIV.T (G) SELECT K FROM KIV.T", "-408 G"},
        {"INSERT INTO KIV.T (K, DT) VALUES (1, '2024-01-01'), (2, 3)", "-408 DT"},
        {"INSERT INTO KIV.T SELECT K, I, D, E1, TM, TM, TS, V, G FROM KIV.T", "-408 DT"},
        {"INSERT INTO KIV.U VALUES (1, CURRENT DATE, 1, 'a')", "-408 DT"},
        {"INSERT INTO KIV.U VALUES (1, CURRENT DATE, 1)", "-117 "},
        {"UPDATE KIV.T SET V = I, E1 = DT", "-408 E1"},
        {"UPDATE KIV.T SET (K, TM) = (SELECT K, DT FROM KIV.T)", "-408 TM"},
        {"SELECT 1 FROM KIV.T JOIN KIV.U USING (DT)", "-401 "},
        {"SELECT 1 FROM KIV.T NATURAL JOIN KIV.U", "-401 "},
        {"SELECT 1 FROM KIV.T JOIN KIV.U USING (K, G)", "-401 "},
        {"SELECT 1 FROM KIV.T A LEFT JOIN (SELECT J AS DT FROM KIV.U) B USING (DT)", "-401 "},
        {"SELECT 1 FROM KIV.T A JOIN (SELECT G AS I FROM KIV.T UNION SELECT G FROM KIV.T) B USING (I)", "-401 "},
        // What the rules take.
        {"SELECT DT FROM KIV.T UNION SELECT TS FROM KIV.T UNION SELECT V FROM KIV.T", "0 "},
        {"SELECT I FROM KIV.T UNION SELECT D FROM KIV.T UNION SELECT E1 FROM KIV.T UNION SELECT NULL FROM KIV.T", "0 "},
        {"VALUES (1, 'a'), (2.5, CURRENT DATE)", "0 "},
        {"INSERT INTO KIV.T (V, DT, TS, I, G) SELECT I, V, DT, V, V FROM KIV.T", "0 "},
        {"INSERT INTO KIV.T (K, DT) VALUES (1, '2024-01-01'), (2, NULL), (3, ?)", "0 "},
        {"UPDATE KIV.T SET V = DT, G = V, TS = DT, D = E1", "0 "},
        {"SELECT 1 FROM KIV.T JOIN KIV.U USING (K)", "0 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        std::vector<zur::Token> t;
        size_t bad = 0;
        ASSERT_TRUE(zur::tokenize(c.statement, t, bad));
        // Finds the index of the End token, which the tree reader takes as the limit of the
        // statement. The scan has no other bound, so it counts on tokenize() closing the list with
        // that token.
        size_t end = 0;
        while (t[end].kind != zur::Tok::End) ++end;
        zur::StatementTree tree;
        zur::SqlError err;
        // Reading must succeed even for the statements with a wrong type; otherwise a syntax error
        // could pass for a typing one.
        ASSERT_TRUE(zur::readStatementTree(c.statement, t, end, tree, err)) << err.sqlcode << " " << err.tokens;
        std::vector<zur::ExprType> types;
        // A false result is an expected answer here, not a test failure, so it is kept and turned
        // into text below.
        const bool typed = zur::typeStatementTree(t, tree, catalogue, types, err);
        EXPECT_EQ(std::to_string(typed ? 0 : err.sqlcode) + " " + (typed ? "" : err.tokens), c.answer);
    }
}

}  // namespace
