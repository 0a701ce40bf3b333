// DialectTest.cpp - the ZUR dialect constructs that the engine translates,
// each run through the embedded-SQL calls, and literals that contain the
// same words, which must come back untouched.
#include <gtest/gtest.h>

#include "EsqlCalls.h"
#include "Translate.h"
#include "ZurTest.h"

using esql::Module;

namespace {

class DialectTest : public ::testing::Test {
protected:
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
        m.rollback();
        m.reset();
    }
    zurtest::TempInstance inst;
    Module m;
};

TEST_F(DialectTest, TranslatedConstructs) {
    struct Case { const char* name; const char* sql; std::vector<std::string> rows; };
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
        EXPECT_EQ(m.column(3, c.sql, &ca), c.rows);
        EXPECT_EQ(ca.sqlcode, 100);
    }
}

TEST_F(DialectTest, StatementsAndFailures) {
    EXPECT_EQ(m.immediate("LOCK TABLE KIV.T IN EXCLUSIVE MODE").sqlcode, 0);
    EXPECT_EQ(m.immediate("LOCK TABLE KIV.NONE IN SHARE MODE").sqlcode, -204);
    ASSERT_EQ(m.immediate("CREATE TABLE KIV.D (LSN INTEGER, NULLS CHAR(1), DEFAULT VARCHAR(10))").sqlcode, 0);
    EXPECT_EQ(m.immediate("INSERT INTO KIV.D (LSN, NULLS, DEFAULT) VALUES (1, 'Y', 'dflt')").sqlcode, 0);
    EXPECT_EQ(m.column(3, "SELECT DEFAULT FROM KIV.D WHERE NULLS = 'Y'"), std::vector<std::string>{"dflt"});
    ASSERT_EQ(m.immediate("SET CURRENT SCHEMA KIV").sqlcode, 0);
    EXPECT_EQ(m.column(3, "SELECT COUNT(*) FROM T"), std::vector<std::string>{"3"});
    struct Case { const char* name; const char* sql; int sqlcode; const char* sqlstate; const char* tokens; };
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
        sqlca ca = m.prepare(4, c.sql);
        EXPECT_EQ(ca.sqlcode, c.sqlcode);
        EXPECT_EQ(std::string(ca.sqlstate, 5), c.sqlstate);
        if (c.tokens) { EXPECT_EQ(std::string(ca.sqlerrmc, ca.sqlerrml), c.tokens); }
    }
}

TEST(TranslateTest, TokensInLiteralsAndNamesAreNotRewritten) {
    struct Case { const char* name; const char* in; const char* out; };
    const Case cases[] = {
        {"table mapping", "SELECT A FROM S.T", "SELECT A FROM \"S.T\" AS \"T\""},
        {"literal untouched", "SELECT 'S.T WITH UR' FROM S.T WITH UR", "SELECT 'S.T WITH UR' FROM \"S.T\" AS \"T\""},
        {"delimited untouched", "SELECT \"CURRENT SERVER\" FROM S.T", "SELECT \"CURRENT SERVER\" FROM \"S.T\" AS \"T\""},
        {"host variables", "SELECT A INTO :a, :b FROM S.T WHERE B = :c", "SELECT A FROM \"S.T\" AS \"T\" WHERE B = ?"},
        {"positioned delete", "DELETE FROM S.T WHERE CURRENT OF C1", "DELETE FROM \"S.T\" WHERE rowid = ?"},
        {"insert target", "INSERT INTO S.T (A) VALUES (CURRENT TIMESTAMP)", "INSERT INTO \"S.T\" (A) VALUES (ZUR_TS())"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zur::Translated tr;
        zur::SqlError e;
        ASSERT_TRUE(zur::translate(c.in, "U", tr, e));
        EXPECT_EQ(tr.sql, c.out);
    }
}

}  // namespace
