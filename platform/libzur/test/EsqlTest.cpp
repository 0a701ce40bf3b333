// EsqlTest.cpp - connections, catalogue, host variables, row counts, units
// of work, cursors and contexts, driven by hand-written call sequences.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <atomic>
#include <chrono>
#include <thread>

#include "EsqlCalls.h"
#include "ZurTest.h"

using esql::Module;
using esql::var;
using esql::VarChar;

// A child of the process-end test ends with its connection and work open on
// purpose; the leak check of a sanitized build has nothing to say about it.
static int childEndsWithOpenWork = 0;
extern "C" int __lsan_is_turned_off() { return childEndsWithOpenWork; }

namespace {

class EsqlTest : public ::testing::Test {
protected:
    void SetUp() override {
        inst.createDatabase("SAMPLE");
        ASSERT_EQ(m.connect("SAMPLE").sqlcode, 0);
    }
    void TearDown() override { m.reset(); }
    zurtest::TempInstance inst;
    Module m;
};

TEST(ConnectTest, AliasesUsersAndProducts) {
    zurtest::TempInstance inst;
    inst.createDatabase("SAMPLE");
    inst.catalog("NEWER", "SAMPLE", "", "SQL10010");
    inst.catalog("REMOTE", "SAMPLE", "NODE1", "SQL09074");
    zurtest::ProcessOptions o;
    o.env["ZUR_INSTANCE"] = inst.path();
    o.stdinText = "secret\n";
    ASSERT_EQ(zurtest::runProcess({zurtest::buildPath("platform/libzur/zuradm"), "user", "ALICE"}, o).exitCode, 0);
    EXPECT_EQ(zurtest::readFile(inst.path() + "/users").find("secret"), std::string::npos);  // hashed, never in clear

    struct Case { const char* name; const char* alias; const char* user; const char* password; int sqlcode; const char* product; };
    const Case cases[] = {
        {"alias only", "SAMPLE", nullptr, nullptr, 0, "SQL09074"},
        {"alias in lower case", "sample", nullptr, nullptr, 0, "SQL09074"},
        {"user and password", "SAMPLE", "alice", "secret", 0, "SQL09074"},
        {"another product", "NEWER", nullptr, nullptr, 0, "SQL10010"},
        {"catalogued at a node", "REMOTE", nullptr, nullptr, 0, "SQL09074"},
        {"wrong password", "SAMPLE", "alice", "guess", -30082, nullptr},
        {"unknown user", "SAMPLE", "bob", "secret", -30082, nullptr},
        {"unknown alias", "NOSUCH", nullptr, nullptr, -1013, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Module m;
        sqlca ca = c.user ? m.connect(c.alias, c.user, c.password) : m.connect(c.alias);
        EXPECT_EQ(ca.sqlcode, c.sqlcode);
        if (c.product) {
            EXPECT_EQ(std::string(ca.sqlerrp, 8), c.product);
            EXPECT_EQ(std::string(ca.sqlstate, 5), "00000");
            EXPECT_EQ(ca.sqlerrd[3], 1);
            std::string tokens(ca.sqlerrmc, ca.sqlerrml);
            EXPECT_EQ(tokens.substr(0, 7), std::string("1\xff" "1208\xff"));
            if (c.user) { EXPECT_NE(tokens.find("\xff" "ALICE\xff"), std::string::npos); }
            EXPECT_EQ(m.reset().sqlcode, 0);
        } else {
            EXPECT_EQ(std::string(ca.sqlstate, 5), c.sqlcode == -1013 ? "42705" : "08001");
        }
    }
    // a statement without a connection
    Module m;
    EXPECT_EQ(m.immediate("CREATE TABLE T (A INT)").sqlcode, -1024);
}

TEST_F(EsqlTest, CreatedTableIsInTheCatalogue) {
    ASSERT_EQ(m.immediate("CREATE TABLE KIV.ORDERS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(30), "
                          "AMOUNT DECIMAL(9,2) WITH DEFAULT, TAG CHAR(10) FOR BIT DATA, CHANGED TIMESTAMP) "
                          "DATA CAPTURE CHANGES").sqlcode, 0);
    EXPECT_EQ(m.column(1, "SELECT TABNAME || ' ' || TYPE || ' ' || COLCOUNT || ' ' || DATACAPTURE FROM SYSCAT.TABLES "
                          "WHERE TABSCHEMA = 'KIV'"),
              std::vector<std::string>{"ORDERS T 5 Y"});
    EXPECT_EQ(m.column(1, "SELECT COLNAME || ' ' || TYPENAME || ' ' || LENGTH || ' ' || SCALE || ' ' || NULLS || ' ' || CODEPAGE "
                          "FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'KIV' AND TABNAME = 'ORDERS' ORDER BY COLNO"),
              (std::vector<std::string>{"ID INTEGER 4 0 N 0", "NAME VARCHAR 30 0 Y 1208", "AMOUNT DECIMAL 9 2 Y 0",
                                        "TAG CHARACTER 10 0 Y 0", "CHANGED TIMESTAMP 10 6 Y 0"}));
    EXPECT_EQ(m.column(1, "SELECT UNIQUERULE || COLNAMES FROM SYSCAT.INDEXES WHERE TABNAME = 'ORDERS'"),
              std::vector<std::string>{"P+ID"});
    // The type join of the table-description query.
    EXPECT_EQ(m.column(1, "SELECT A.COLNAME FROM SYSCAT.COLUMNS A, SYSCAT.DATATYPES B WHERE A.TABSCHEMA = 'KIV' AND "
                          "A.TABNAME = 'ORDERS' AND A.TYPESCHEMA = B.TYPESCHEMA AND A.TYPENAME = B.TYPENAME ORDER BY COLNO DESC"),
              (std::vector<std::string>{"CHANGED", "TAG", "AMOUNT", "NAME", "ID"}));
    ASSERT_EQ(m.immediate("CREATE INDEX KIV.ORDX ON KIV.ORDERS (NAME ASC, AMOUNT DESC) ALLOW REVERSE SCANS").sqlcode, 0);
    ASSERT_EQ(m.immediate("ALTER TABLE KIV.ORDERS ADD COLUMN NOTE VARCHAR(5)").sqlcode, 0);
    EXPECT_EQ(m.column(1, "SELECT COLNAMES FROM SYSCAT.INDEXES WHERE INDNAME = 'ORDX'"), std::vector<std::string>{"+NAME-AMOUNT"});
    EXPECT_EQ(m.column(1, "SELECT COLCOUNT FROM SYSCAT.TABLES WHERE TABNAME = 'ORDERS'"), std::vector<std::string>{"6"});
    EXPECT_EQ(m.immediate("CREATE TABLE KIV.ORDERS (A INT)").sqlcode, -601);
    ASSERT_EQ(m.immediate("DROP TABLE KIV.ORDERS").sqlcode, 0);
    EXPECT_TRUE(m.column(1, "SELECT COLNAME FROM SYSCAT.COLUMNS WHERE TABNAME = 'ORDERS'").empty());
    EXPECT_TRUE(m.column(1, "SELECT INDNAME FROM SYSCAT.INDEXES WHERE TABNAME = 'ORDERS'").empty());
    EXPECT_EQ(m.immediate("DROP TABLE KIV.ORDERS").sqlcode, -204);
    // DDL is part of the unit of work
    ASSERT_EQ(m.immediate("CREATE TABLE KIV.GONE (A INT)").sqlcode, 0);
    ASSERT_EQ(m.rollback().sqlcode, 0);
    EXPECT_TRUE(m.column(1, "SELECT TABNAME FROM SYSCAT.TABLES WHERE TABNAME = 'GONE'").empty());
    EXPECT_EQ(m.immediate("INSERT INTO KIV.GONE VALUES (1)").sqlcode, -204);
}

// Render what a host variable received, for the table below.
std::string render(int16_t type, uint32_t len, const unsigned char* d) {
    switch (type & ~1) {
        case SQL_TYP_SMALL: { int16_t v; std::memcpy(&v, d, 2); return std::to_string(v); }
        case SQL_TYP_INTEGER: { int32_t v; std::memcpy(&v, d, 4); return std::to_string(v); }
        case SQL_TYP_BIGINT: { int64_t v; std::memcpy(&v, d, 8); return std::to_string(v); }
        case SQL_TYP_FLOAT: {
            double v;
            if (len == 4) { float f; std::memcpy(&f, d, 4); v = f; }
            else std::memcpy(&v, d, 8);
            char b[32];
            std::snprintf(b, sizeof b, "%g", v);
            return b;
        }
        case SQL_TYP_DECIMAL: {
            std::string hex;
            char b[3];
            for (int k = 0; k < static_cast<int>((len & 0xFF) / 2 + 1); ++k) { std::snprintf(b, sizeof b, "%02X", d[k]); hex += b; }
            return hex;
        }
        case SQL_TYP_VARCHAR: { uint16_t n; std::memcpy(&n, d, 2); return std::string(reinterpret_cast<const char*>(d + 2), n); }
        case SQL_TYP_CSTR: return std::string(reinterpret_cast<const char*>(d));
        case SQL_TYP_CLOB: case SQL_TYP_BLOB: { uint32_t n; std::memcpy(&n, d, 4); return std::string(reinterpret_cast<const char*>(d + 4), n); }
        default: return std::string(reinterpret_cast<const char*>(d), len);
    }
}

TEST_F(EsqlTest, FetchIntoEveryHostVariableType) {
    ASSERT_EQ(m.immediate("CREATE TABLE T (S SMALLINT, I INTEGER, B BIGINT, D DECIMAL(7,2), F DOUBLE, C CHAR(6), "
                          "V VARCHAR(20), DT DATE, TM TIME, TS TIMESTAMP, CL CLOB(1K), BL BLOB(1K))").sqlcode, 0);
    ASSERT_EQ(m.immediate("INSERT INTO T VALUES (-7, 123456, 9000000000, -12345.67, 2.5, 'ab', 'hello', '2024-02-29', "
                          "'13.45.00', '2024-02-29-13.45.00.123456', 'a clob', X'414243')").sqlcode, 0);
    ASSERT_EQ(m.immediate("INSERT INTO T (S) VALUES (NULL)").sqlcode, 0);
    struct Case { const char* name; const char* column; int16_t type; uint32_t len; const char* value; };
    const Case cases[] = {
        {"SMALLINT", "S", SQL_TYP_SMALL, 2, "-7"},
        {"INTEGER", "I", SQL_TYP_INTEGER, 4, "123456"},
        {"BIGINT", "B", SQL_TYP_BIGINT, 8, "9000000000"},
        {"DECIMAL packed", "D", SQL_TYP_DECIMAL, 7 | (2 << 8), "1234567D"},
        {"FLOAT", "F", SQL_TYP_FLOAT, 8, "2.5"},
        {"CHAR padded", "C", SQL_TYP_CHAR, 6, "ab    "},
        {"VARCHAR", "V", SQL_TYP_VARCHAR, 20, "hello"},
        {"NUL-terminated", "V", SQL_TYP_CSTR, 21, "hello"},
        {"DATE", "DT", SQL_TYP_DATE, 10, "2024-02-29"},
        {"TIME", "TM", SQL_TYP_TIME, 8, "13.45.00"},
        {"TIMESTAMP", "TS", SQL_TYP_STAMP, 26, "2024-02-29-13.45.00.123456"},
        {"CLOB", "CL", SQL_TYP_CLOB, 1024, "a clob"},
        {"BLOB", "BL", SQL_TYP_BLOB, 1024, "ABC"},
        {"number into VARCHAR", "I", SQL_TYP_VARCHAR, 20, "123456"},
        {"text into INTEGER", "'42'", SQL_TYP_INTEGER, 4, "42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char buf[1100] = {};
        int16_t ind = 7;
        ASSERT_EQ(m.prepare(5, std::string("SELECT ") + c.column + " FROM T ORDER BY S NULLS LAST").sqlcode, 0);
        ASSERT_EQ(m.open(5).sqlcode, 0);
        ASSERT_EQ(m.fetch(5, {var(buf, c.type, c.len, &ind)}).sqlcode, 0);
        EXPECT_EQ(ind, 0);
        EXPECT_EQ(render(c.type, c.len, buf), c.value);
        if (std::string(c.column) != "'42'") {
            ASSERT_EQ(m.fetch(5, {var(buf, c.type, c.len, &ind)}).sqlcode, 0);
            EXPECT_EQ(ind, -1);
            // null without an indicator
            EXPECT_EQ(m.close(5).sqlcode, 0);
            ASSERT_EQ(m.open(5).sqlcode, 0);
            m.fetch(5, {var(buf, c.type, c.len)});
            EXPECT_EQ(m.fetch(5, {var(buf, c.type, c.len)}).sqlcode, -305);
        }
        EXPECT_EQ(m.close(5).sqlcode, 0);
    }
    // Truncation into a short CHAR: warning and the full length in the indicator.
    char small[3];
    int16_t ind = 0;
    m.prepare(6, "SELECT V FROM T WHERE V IS NOT NULL");
    m.open(6);
    sqlca ca = m.fetch(6, {var(small, SQL_TYP_CHAR, 3, &ind)});
    EXPECT_EQ(ca.sqlcode, 0);
    EXPECT_EQ(ca.sqlwarn[1], 'W');
    EXPECT_EQ(ind, 5);
    EXPECT_EQ(std::string(small, 3), "hel");
    m.close(6);
}

// A fetched value at the limits of its host variable: what fits is stored
// whole, one byte or one unit more is cut with the warning and the full
// length in the indicator, or refused.
TEST_F(EsqlTest, FetchAtTheLimitsOfTheHostVariable) {
    ASSERT_EQ(m.immediate("CREATE TABLE ONE (A INTEGER)").sqlcode, 0);
    ASSERT_EQ(m.immediate("INSERT INTO ONE VALUES (1)").sqlcode, 0);
    struct Case {
        const char* name;
        const char* expression;
        int16_t type;
        uint32_t len;
        int sqlcode;
        const char* value;  // rendered; for a refusal not compared
        int16_t ind;        // for a refusal not compared
        char truncated;     // sqlwarn[1]
    };
    const Case cases[] = {
        {"SMALLINT at its lower limit", "-32768", SQL_TYP_SMALL, 2, 0, "-32768", 0, ' '},
        {"integer beyond SMALLINT", "70000", SQL_TYP_SMALL, 2, -304, "", 0, ' '},
        {"INTEGER at its upper limit", "2147483647", SQL_TYP_INTEGER, 4, 0, "2147483647", 0, ' '},
        {"integer beyond INTEGER", "2147483648", SQL_TYP_INTEGER, 4, -304, "", 0, ' '},
        {"BIGINT at its lower limit", "-9223372036854775808", SQL_TYP_BIGINT, 8, 0, "-9223372036854775808", 0, ' '},
        {"integer into FLOAT", "3", SQL_TYP_FLOAT, 8, 0, "3", 0, ' '},
        {"real number into a 4-byte FLOAT", "1.5", SQL_TYP_FLOAT, 4, 0, "1.5", 0, ' '},
        {"real number into INTEGER", "2.75", SQL_TYP_INTEGER, 4, 0, "2", 0, ' '},
        {"VARCHAR filled exactly", "'hello'", SQL_TYP_VARCHAR, 5, 0, "hello", 0, ' '},
        {"VARCHAR one byte short", "'hello'", SQL_TYP_VARCHAR, 4, 0, "hell", 5, 'W'},
        {"CHAR filled exactly", "'hello'", SQL_TYP_CHAR, 5, 0, "hello", 0, ' '},
        {"empty text into CHAR", "''", SQL_TYP_CHAR, 3, 0, "   ", 0, ' '},
        {"C string filled exactly", "'hello'", SQL_TYP_CSTR, 6, 0, "hello", 0, ' '},
        {"C string one byte short", "'hello'", SQL_TYP_CSTR, 5, 0, "hell", 5, 'W'},
        {"binary value into VARCHAR", "X'4142'", SQL_TYP_VARCHAR, 10, 0, "AB", 0, ' '},
        {"text into INTEGER", "'x1'", SQL_TYP_INTEGER, 4, -420, "", 0, ' '},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char buf[64];
        std::memset(buf, 0x5A, sizeof buf);
        int16_t ind = 7;
        ASSERT_EQ(m.prepare(7, std::string("SELECT ") + c.expression + " FROM ONE").sqlcode, 0);
        ASSERT_EQ(m.open(7).sqlcode, 0);
        sqlca ca = m.fetch(7, {var(buf, c.type, c.len, &ind)});
        EXPECT_EQ(ca.sqlcode, c.sqlcode);
        if (c.sqlcode == 0) {
            EXPECT_EQ(render(c.type, c.len, buf), c.value);
            EXPECT_EQ(ind, c.ind);
            EXPECT_EQ(ca.sqlwarn[1], c.truncated);
            EXPECT_EQ(ca.sqlerrd[2], 1);
        }
        EXPECT_EQ(m.close(7).sqlcode, 0);
    }
}

TEST_F(EsqlTest, ParameterMarkersRowCountsAndEndOfData) {
    ASSERT_EQ(m.immediate("CREATE TABLE T (K INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10))").sqlcode, 0);
    ASSERT_EQ(m.prepare(2, "INSERT INTO T VALUES (?, ?)").sqlcode, 0);
    for (int32_t k = 1; k <= 5; ++k) {
        VarChar v("v" + std::to_string(k));
        int16_t ind = k == 5 ? -1 : 0;
        sqlca ca = m.execute(2, {var(&k, SQL_TYP_INTEGER, 4), var(&v, SQL_TYP_VARCHAR, 10, &ind)});
        ASSERT_EQ(ca.sqlcode, 0);
        EXPECT_EQ(ca.sqlerrd[2], 1);
    }
    int32_t dup = 3;
    VarChar dv("x");
    sqlca ca = m.execute(2, {var(&dup, SQL_TYP_INTEGER, 4), var(&dv, SQL_TYP_VARCHAR, 10)});
    EXPECT_EQ(ca.sqlcode, -803);
    EXPECT_EQ(std::string(ca.sqlstate, 5), "23505");
    EXPECT_EQ(m.execute(2, {var(&dup, SQL_TYP_INTEGER, 4)}).sqlcode, -313);

    // A cursor with parameter markers.
    ASSERT_EQ(m.prepare(3, "SELECT K, V FROM T WHERE K > ? AND K <= ? ORDER BY K").sqlcode, 0);
    int32_t lo = 1, hi = 5, k = 0;
    VarChar v;
    int16_t ind = 0;
    ASSERT_EQ(m.open(3, {var(&lo, SQL_TYP_INTEGER, 4), var(&hi, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
    EXPECT_EQ(m.open(3).sqlcode, -502);
    std::vector<std::string> got;
    while ((ca = m.fetch(3, {var(&k, SQL_TYP_INTEGER, 4), var(&v, SQL_TYP_VARCHAR, 10, &ind)})).sqlcode == 0)
        got.push_back(std::to_string(k) + "=" + (ind < 0 ? "null" : v.str()));
    EXPECT_EQ(ca.sqlcode, 100);
    EXPECT_EQ(std::string(ca.sqlstate, 5), "02000");
    EXPECT_EQ(got, (std::vector<std::string>{"2=v2", "3=v3", "4=v4", "5=null"}));
    EXPECT_EQ(m.close(3).sqlcode, 0);
    EXPECT_EQ(m.close(3).sqlcode, -501);
    EXPECT_EQ(m.fetch(3, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, -501);

    // Row counts and +100 for searched UPDATE and DELETE.
    ca = m.immediate("UPDATE T SET V = 'u' WHERE K < 4");
    EXPECT_EQ(ca.sqlcode, 0);
    EXPECT_EQ(ca.sqlerrd[2], 3);
    ca = m.immediate("DELETE FROM T WHERE K = 99");
    EXPECT_EQ(ca.sqlcode, 100);
    EXPECT_EQ(ca.sqlerrd[2], 0);
    EXPECT_EQ(m.immediate("UPDATE T SET V = 'u' WHERE K = 99").sqlcode, 100);
    ASSERT_EQ(m.prepare(4, "DELETE FROM T WHERE K = ?").sqlcode, 0);
    int32_t key = 1;
    EXPECT_EQ(m.execute(4, {var(&key, SQL_TYP_INTEGER, 4)}).sqlerrd[2], 1);
    EXPECT_EQ(m.execute(4, {var(&key, SQL_TYP_INTEGER, 4)}).sqlcode, 100);
    // Errors keep their SQLSTATE.
    EXPECT_EQ(m.prepare(7, "SELECT NOPE FROM T").sqlcode, -206);
    EXPECT_EQ(m.prepare(7, "SELEC K FROM T").sqlcode, -104);
    EXPECT_EQ(m.execute(8).sqlcode, -518);
    EXPECT_EQ(m.open(8).sqlcode, -514);
}

// A package with the held and positioned cursors of a statement manager.
void bindManagerPackage(zurtest::TempInstance& inst, Module& m) {
    zurtest::writeFile(inst.path() + "/bnd/mgr.bnd",
                       "ZURBND 1\nPACKAGE NULLID MGRPKG TESTTOKN\nCURSOR PREP1CURS 2 NOHOLD\nCURSOR PREP1CURSWH 102 HOLD\n");
    sqlca ca;
    sqlabndx("mgr.bnd", nullptr, nullptr, &ca);
    ASSERT_EQ(ca.sqlcode, 0);
    (void)m;
}

TEST_F(EsqlTest, UnitsOfWorkHeldCursorsAndPositionedDelete) {
    bindManagerPackage(inst, m);
    Module pm("NULLID", "MGRPKG", "TESTTOKN");
    ASSERT_EQ(pm.immediate("CREATE TABLE T (K INTEGER)").sqlcode, 0);
    ASSERT_EQ(pm.immediate("INSERT INTO T VALUES (1), (2), (3), (4), (5)").sqlcode, 0);
    ASSERT_EQ(pm.commit().sqlcode, 0);
    ASSERT_EQ(pm.immediate("INSERT INTO T VALUES (6)").sqlcode, 0);
    ASSERT_EQ(pm.rollback().sqlcode, 0);
    EXPECT_EQ(pm.column(1, "SELECT COUNT(*) FROM T"), std::vector<std::string>{"5"});

    int32_t k = 0;
    ASSERT_EQ(pm.prepare(2, "SELECT K FROM T ORDER BY K").sqlcode, 0);
    ASSERT_EQ(pm.prepare(102, "SELECT K FROM T ORDER BY K FOR UPDATE").sqlcode, 0);
    ASSERT_EQ(pm.open(2).sqlcode, 0);
    ASSERT_EQ(pm.open(102).sqlcode, 0);
    ASSERT_EQ(pm.fetch(2, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
    ASSERT_EQ(pm.commit().sqlcode, 0);
    EXPECT_EQ(pm.fetch(2, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, -501);  // closed by COMMIT
    // The held cursor survives COMMIT and deletes through its position.
    ASSERT_EQ(pm.prepare(202, "DELETE FROM T WHERE CURRENT OF PREP1CURSWH ").sqlcode, 0);
    EXPECT_EQ(pm.execute(202).sqlcode, -508);  // not on a row yet
    std::vector<int> seen;
    int deleted = 0;
    sqlca ca;
    while ((ca = pm.fetch(102, {var(&k, SQL_TYP_INTEGER, 4)})).sqlcode == 0) {
        seen.push_back(k);
        if (k % 2 == 1) {
            sqlca d = pm.execute(202);
            ASSERT_EQ(d.sqlcode, 0);
            EXPECT_EQ(d.sqlerrd[2], 1);
            ++deleted;
            ASSERT_EQ(pm.commit().sqlcode, 0);
        }
    }
    EXPECT_EQ(ca.sqlcode, 100);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(pm.close(102).sqlcode, 0);
    EXPECT_EQ(pm.column(1, "SELECT K FROM T ORDER BY K"), (std::vector<std::string>{"2", "4"}));
    // ROLLBACK closes held cursors too.
    ASSERT_EQ(pm.open(102).sqlcode, 0);
    ASSERT_EQ(pm.rollback().sqlcode, 0);
    EXPECT_EQ(pm.fetch(102, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, -501);
    EXPECT_EQ(pm.prepare(203, "DELETE FROM T WHERE CURRENT OF NOSUCH").sqlcode, 0);
    EXPECT_EQ(pm.execute(203).sqlcode, -504);
}

// A positioned change through an embedded cursor changes the one row the
// cursor fetched, or none with -508: a column named ROWID or _ROWID_ does
// not hide the row id, a table of ROWID, _ROWID_ and OID columns has no FOR
// UPDATE cursor (-511), and a row deleted by a searched DELETE leaves the
// cursor on no row, whatever row takes its row id later.
TEST_F(EsqlTest, PositionedChangesChangeTheFetchedRowOnly) {
    bindManagerPackage(inst, m);
    Module pm("NULLID", "MGRPKG", "TESTTOKN");
    struct Step {
        const char* text;
        int sqlcode;
        int rows;  // sqlerrd[2] of a success
    };
    struct Case {
        const char* name;
        std::vector<const char*> setup;
        const char* cursor;
        int cursorCode;  // of its PREPARE
        std::vector<Step> steps;
        std::vector<std::string> after;  // the first column of PT, ordered
    };
    const char* pdel = "DELETE FROM PT WHERE CURRENT OF PREP1CURSWH";
    const char* pupd = "UPDATE PT SET V = V + 100 WHERE CURRENT OF PREP1CURSWH";
    const std::vector<const char*> rowidColumn = {"CREATE TABLE PT (V INTEGER, \"ROWID\" INTEGER)",
                                                  "INSERT INTO PT VALUES (1, 7), (2, 7), (3, NULL), (4, 8), (5, 7)"};
    const std::vector<const char*> plain = {"CREATE TABLE PT (V INTEGER)", "INSERT INTO PT VALUES (1), (2), (3)"};
    const Case cases[] = {
        {"a column ROWID: UPDATE", rowidColumn, "SELECT V FROM PT ORDER BY V FOR UPDATE", 0, {{pupd, 0, 1}},
         {"2", "3", "4", "5", "101"}},
        {"a column ROWID: DELETE", rowidColumn, "SELECT V FROM PT ORDER BY V FOR UPDATE", 0, {{pdel, 0, 1}},
         {"2", "3", "4", "5"}},
        {"columns ROWID and _ROWID_",
         {"CREATE TABLE PT (V INTEGER, ROWID INTEGER, \"_ROWID_\" INTEGER)", "INSERT INTO PT VALUES (1, 1, 1), (2, 1, 1)"},
         "SELECT V FROM PT ORDER BY V FOR UPDATE", 0, {{pupd, 0, 1}}, {"2", "101"}},
        {"columns ROWID, _ROWID_ and OID",
         {"CREATE TABLE PT (V INTEGER, ROWID INTEGER, \"_ROWID_\" INTEGER, OID INTEGER)",
          "INSERT INTO PT VALUES (1, 1, 1, 1)"},
         "SELECT V FROM PT FOR UPDATE", -511, {}, {"1"}},
        {"row deleted, its row id given to a new row", {"CREATE TABLE PT (V INTEGER)", "INSERT INTO PT VALUES (1), (2), (3)"},
         "SELECT V FROM PT WHERE V = 3 FOR UPDATE", 0,
         {{"DELETE FROM PT WHERE V = 3", 0, 1}, {"INSERT INTO PT VALUES (7)", 0, 1}, {pupd, -508, 0}, {pdel, -508, 0}},
         {"1", "2", "7"}},
        {"every row deleted, the row id given again", plain, "SELECT V FROM PT WHERE V = 1 FOR UPDATE", 0,
         {{"DELETE FROM PT", 0, 3}, {"INSERT INTO PT VALUES (7)", 0, 1}, {pdel, -508, 0}}, {"7"}},
        {"row deleted, no new row", plain, "SELECT V FROM PT WHERE V = 2 FOR UPDATE", 0,
         {{"DELETE FROM PT WHERE V = 2", 0, 1}, {pupd, -508, 0}, {pdel, -508, 0}}, {"1", "3"}},
    };
    int32_t v = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* q : c.setup) ASSERT_EQ(pm.immediate(q).sqlcode, 0) << q;
        ASSERT_EQ(pm.prepare(102, c.cursor).sqlcode, c.cursorCode);
        if (!c.cursorCode) {
            ASSERT_EQ(pm.open(102).sqlcode, 0);
            ASSERT_EQ(pm.fetch(102, {var(&v, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
        }
        uint16_t section = 210;
        for (const Step& st : c.steps) {
            SCOPED_TRACE(st.text);
            ASSERT_EQ(pm.prepare(section, st.text).sqlcode, 0);
            const sqlca ca = pm.execute(section++);
            EXPECT_EQ(ca.sqlcode, st.sqlcode);
            if (!st.sqlcode) { EXPECT_EQ(ca.sqlerrd[2], st.rows); }
        }
        if (!c.cursorCode) { EXPECT_EQ(pm.close(102).sqlcode, 0); }
        EXPECT_EQ(pm.column(1, "SELECT V FROM PT ORDER BY V"), c.after);
        ASSERT_EQ(pm.immediate("DROP TABLE PT").sqlcode, 0);
        ASSERT_EQ(pm.commit().sqlcode, 0);
    }
}

// The static statements of a bound package are prepared at their first use
// and kept for the connection; a schema change made since (here by another
// process, between two passes of the program) has them translated again
// before they run: the cursor's * takes the new column, the row id is read
// as SQLite has it now, and the positioned change changes the fetched row.
// A statement whose names no longer resolve answers that at its OPEN.
TEST_F(EsqlTest, KeptSectionsAreTranslatedAgainAfterASchemaChange) {
    ASSERT_EQ(m.immediate("CREATE TABLE KP.SP (K INTEGER, V INTEGER)").sqlcode, 0);
    ASSERT_EQ(m.immediate("INSERT INTO KP.SP VALUES (1, 10), (2, 20), (3, 30)").sqlcode, 0);
    ASSERT_EQ(m.immediate("CREATE TABLE KP.SR (V INTEGER, W INTEGER)").sqlcode, 0);
    ASSERT_EQ(m.immediate("INSERT INTO KP.SR VALUES (1, 10), (2, 20), (3, 30)").sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    zurtest::writeFile(inst.path() + "/bnd/kept.bnd",
                       "ZURBND 1\nPACKAGE NULLID KEPTPKG TESTTOKN\nCURSOR STARCUR 2 NOHOLD\nCURSOR VCUR 4 NOHOLD\n"
                       "STATIC 2 SELECT * FROM KP.SP WHERE K = 3 FOR UPDATE\n"
                       "STATIC 3 DELETE FROM KP.SP WHERE CURRENT OF STARCUR\n"
                       "STATIC 4 SELECT V FROM KP.SR WHERE V = 2 FOR UPDATE\n"
                       "STATIC 5 UPDATE KP.SR SET W = -1 WHERE CURRENT OF VCUR\n");
    sqlca bound;
    sqlabndx("kept.bnd", nullptr, nullptr, &bound);
    ASSERT_EQ(bound.sqlcode, 0);
    Module pm("NULLID", "KEPTPKG", "TESTTOKN");
    int32_t a = 0, b = 0, c = 0;
    // First pass: each statement prepared and used, nothing changed.
    ASSERT_EQ(pm.open(2).sqlcode, 0);
    ASSERT_EQ(pm.fetch(2, {var(&a, SQL_TYP_INTEGER, 4), var(&b, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
    EXPECT_EQ(a * 100 + b, 330);
    ASSERT_EQ(pm.close(2).sqlcode, 0);
    ASSERT_EQ(pm.open(4).sqlcode, 0);
    ASSERT_EQ(pm.fetch(4, {var(&a, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
    ASSERT_EQ(pm.close(4).sqlcode, 0);
    ASSERT_EQ(pm.commit().sqlcode, 0);
    // Another process adds columns: W to KP.SP (set to 4 - K, another row's
    // row id), ROWID to KP.SR.
    auto r = inst.run("SAMPLE", "ALTER TABLE KP.SP ADD COLUMN W INTEGER; UPDATE KP.SP SET W = 4 - K;"
                                "ALTER TABLE KP.SR ADD COLUMN ROWID INTEGER DEFAULT 0");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Second pass.
    ASSERT_EQ(pm.open(2).sqlcode, 0);
    ASSERT_EQ(pm.fetch(2, {var(&a, SQL_TYP_INTEGER, 4), var(&b, SQL_TYP_INTEGER, 4), var(&c, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
    EXPECT_EQ(a * 10000 + b * 100 + c, 33001);
    sqlca ca = pm.execute(3);
    EXPECT_EQ(ca.sqlcode, 0);
    EXPECT_EQ(ca.sqlerrd[2], 1);
    ASSERT_EQ(pm.close(2).sqlcode, 0);
    ASSERT_EQ(pm.open(4).sqlcode, 0);
    ASSERT_EQ(pm.fetch(4, {var(&a, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
    EXPECT_EQ(a, 2);
    ca = pm.execute(5);
    EXPECT_EQ(ca.sqlcode, 0);
    EXPECT_EQ(ca.sqlerrd[2], 1);
    ASSERT_EQ(pm.close(4).sqlcode, 0);
    ASSERT_EQ(pm.commit().sqlcode, 0);
    EXPECT_EQ(pm.column(1, "SELECT K || '|' || V || '|' || W FROM KP.SP ORDER BY K"),
              (std::vector<std::string>{"1|10|3", "2|20|2"}));
    EXPECT_EQ(pm.column(1, "SELECT V || '|' || W || '|' || ROWID FROM KP.SR ORDER BY V"),
              (std::vector<std::string>{"1|10|0", "2|-1|0", "3|30|0"}));
    ASSERT_EQ(pm.commit().sqlcode, 0);
    // A column added by the program between the OPEN and the first FETCH:
    // SQLite prepares the text again at that FETCH, which the cursor never
    // reads (-514, the cursor closed); opened again, it is translated anew.
    // (A change elsewhere leaves the cursor as it is.)
    ASSERT_EQ(pm.open(4).sqlcode, 0);
    ASSERT_EQ(pm.immediate("CREATE TABLE KP.ELSEWHERE (A INTEGER)").sqlcode, 0);
    ASSERT_EQ(pm.immediate("ALTER TABLE KP.SR ADD COLUMN X INTEGER DEFAULT 7").sqlcode, 0);
    EXPECT_EQ(pm.fetch(4, {var(&a, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
    EXPECT_EQ(a, 2);
    ASSERT_EQ(pm.close(4).sqlcode, 0);
    ASSERT_EQ(pm.commit().sqlcode, 0);
    // A column _ROWID_ added (the row id is read as OID now): -514.
    ASSERT_EQ(pm.open(4).sqlcode, 0);
    ASSERT_EQ(pm.immediate("ALTER TABLE KP.SR ADD COLUMN \"_ROWID_\" INTEGER DEFAULT 7").sqlcode, 0);
    ca = pm.fetch(4, {var(&a, SQL_TYP_INTEGER, 4)});
    EXPECT_EQ(ca.sqlcode, -514);
    EXPECT_EQ(std::string(ca.sqlerrmc, static_cast<size_t>(ca.sqlerrml)), "4");
    EXPECT_EQ(pm.execute(5).sqlcode, -501);
    ASSERT_EQ(pm.commit().sqlcode, 0);
    ASSERT_EQ(pm.open(4).sqlcode, 0);
    EXPECT_EQ(pm.fetch(4, {var(&a, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
    EXPECT_EQ(a, 2);
    ASSERT_EQ(pm.close(4).sqlcode, 0);
    ASSERT_EQ(pm.commit().sqlcode, 0);
    // A table dropped by another process: the kept cursor's OPEN names it.
    r = inst.run("SAMPLE", "DROP TABLE KP.SR");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ca = pm.open(4);
    EXPECT_EQ(ca.sqlcode, -204);
    EXPECT_EQ(std::string(ca.sqlerrmc, static_cast<size_t>(ca.sqlerrml)), "KP.SR");
}

// An embedded FOR UPDATE cursor fetches each row once, however its
// positioned UPDATEs move the rows: an index on the changed key, a key that
// is the table's row id.
TEST_F(EsqlTest, ForUpdateCursorFetchesEachRowOnce) {
    bindManagerPackage(inst, m);
    Module pm("NULLID", "MGRPKG", "TESTTOKN");
    const struct {
        const char* name;
        std::vector<const char*> setup;
    } cases[] = {
        {"no index", {"CREATE TABLE MV (K INTEGER NOT NULL, V INTEGER)"}},
        {"an index on the key", {"CREATE TABLE MV (K INTEGER NOT NULL, V INTEGER)", "CREATE INDEX MVX ON MV (K)"}},
        {"the key the table's primary key", {"CREATE TABLE MV (K INTEGER NOT NULL, V INTEGER, PRIMARY KEY (K))"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* q : c.setup) ASSERT_EQ(pm.immediate(q).sqlcode, 0) << q;
        ASSERT_EQ(pm.immediate("INSERT INTO MV VALUES (1, 10), (2, 20), (3, 30)").sqlcode, 0);
        ASSERT_EQ(pm.prepare(102, "SELECT K FROM MV WHERE K > 0 FOR UPDATE").sqlcode, 0);
        ASSERT_EQ(pm.prepare(220, "UPDATE MV SET K = K + 10 WHERE CURRENT OF PREP1CURSWH").sqlcode, 0);
        ASSERT_EQ(pm.prepare(221, "UPDATE MV SET V = V + 1 WHERE CURRENT OF PREP1CURSWH").sqlcode, 0);
        ASSERT_EQ(pm.open(102).sqlcode, 0);
        int32_t k = 0;
        std::vector<int32_t> fetched;
        for (int n = 0; n < 20 && pm.fetch(102, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode == 0; ++n) {
            fetched.push_back(k);
            EXPECT_EQ(pm.execute(220).sqlcode, 0);
            EXPECT_EQ(pm.execute(221).sqlcode, 0);  // through the row's new row id where the key is it
        }
        EXPECT_EQ(fetched, (std::vector<int32_t>{1, 2, 3}));
        EXPECT_EQ(pm.close(102).sqlcode, 0);
        EXPECT_EQ(pm.column(1, "SELECT K || '|' || V FROM MV ORDER BY K"),
                  (std::vector<std::string>{"11|11", "12|21", "13|31"}));
        ASSERT_EQ(pm.immediate("DROP TABLE MV").sqlcode, 0);
        ASSERT_EQ(pm.commit().sqlcode, 0);
    }
}

// FOR READ ONLY and FOR UPDATE end the outermost query, one of them (else
// -104 naming FOR); a positioned UPDATE sets only the columns its cursor's
// FOR UPDATE OF names (-503 naming the first other).
TEST_F(EsqlTest, ForClausesAndTheColumnsACursorMayChange) {
    bindManagerPackage(inst, m);
    Module pm("NULLID", "MGRPKG", "TESTTOKN");
    ASSERT_EQ(pm.immediate("CREATE TABLE FC (K INTEGER, V INTEGER, W INTEGER)").sqlcode, 0);
    ASSERT_EQ(pm.immediate("INSERT INTO FC VALUES (1, 10, 100), (2, 20, 200)").sqlcode, 0);
    const char* const refused[] = {
        "SELECT K FROM FC FOR UPDATE FOR READ ONLY",
        "SELECT K FROM FC FOR READ ONLY FOR UPDATE",
        "SELECT K FROM FC FOR UPDATE FOR UPDATE",
        "SELECT * FROM (SELECT K FROM FC FOR UPDATE) X",
        "SELECT K FROM FC WHERE K IN (SELECT V FROM FC FOR UPDATE)",
    };
    for (const char* q : refused) {
        SCOPED_TRACE(q);
        const sqlca ca = pm.prepare(102, q);
        EXPECT_EQ(ca.sqlcode, -104);
        EXPECT_EQ(std::string(ca.sqlerrmc, static_cast<size_t>(ca.sqlerrml)), "FOR");
    }
    // An INSERT's query and a view's are no select-statement: no FOR
    // clause ends them (nothing is inserted, no view made).
    const char* const refusedRun[] = {
        "INSERT INTO FC SELECT K + 10, V, W FROM FC FOR UPDATE",
        "INSERT INTO FC SELECT K + 10, V, W FROM FC for read only",
        "CREATE VIEW FCV AS SELECT K FROM FC FOR UPDATE",
        "CREATE VIEW FCV AS SELECT K FROM FC FOR READ ONLY",
        "CREATE VIEW FCV (K) AS SELECT K FROM FC FOR FETCH ONLY",
    };
    for (const char* q : refusedRun) {
        SCOPED_TRACE(q);
        const sqlca ca = pm.immediate(q);
        EXPECT_EQ(ca.sqlcode, -104);
        EXPECT_EQ(std::string(ca.sqlerrmc, static_cast<size_t>(ca.sqlerrml)), "FOR");
    }
    EXPECT_EQ(pm.column(1, "SELECT COUNT(*) FROM FC"), (std::vector<std::string>{"2"}));
    EXPECT_EQ(pm.column(1, "SELECT COUNT(*) FROM SYSCAT.TABLES WHERE TABNAME = 'FCV'"), (std::vector<std::string>{"0"}));
    const struct {
        const char* cursor;
        const char* change;
        int sqlcode;
        const char* token;
    } changes[] = {
        {"SELECT K FROM FC WHERE K = 1 FOR UPDATE OF V", "UPDATE FC SET K = 5 WHERE CURRENT OF PREP1CURSWH", -503, "K"},
        {"SELECT K FROM FC WHERE K = 1 FOR UPDATE OF V", "UPDATE FC SET V = 11, W = 0 WHERE CURRENT OF PREP1CURSWH", -503,
         "W"},
        {"SELECT K FROM FC WHERE K = 1 FOR UPDATE OF V, W", "UPDATE FC SET V = 11, W = 101 WHERE CURRENT OF PREP1CURSWH", 0,
         ""},
        {"SELECT K FROM FC WHERE K = 2 FOR UPDATE", "UPDATE FC SET K = 3 WHERE CURRENT OF PREP1CURSWH", 0, ""},
    };
    int32_t k = 0;
    uint16_t section = 230;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        ASSERT_EQ(pm.prepare(102, c.cursor).sqlcode, 0);
        ASSERT_EQ(pm.prepare(section, c.change).sqlcode, 0);
        ASSERT_EQ(pm.open(102).sqlcode, 0);
        ASSERT_EQ(pm.fetch(102, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
        const sqlca ca = pm.execute(section++);
        EXPECT_EQ(ca.sqlcode, c.sqlcode);
        if (c.sqlcode) { EXPECT_EQ(std::string(ca.sqlerrmc, static_cast<size_t>(ca.sqlerrml)), c.token); }
        EXPECT_EQ(pm.close(102).sqlcode, 0);
    }
    EXPECT_EQ(pm.column(1, "SELECT K || '|' || V || '|' || W FROM FC ORDER BY K"),
              (std::vector<std::string>{"1|11|101", "3|20|200"}));
}

// A DDL statement that meets a running statement of the connection (a
// DROP of the table an open cursor reads, the rebuild of an ALTER TABLE ...
// ADD COLUMN over rows) is -911, reason 68 (a DROP of another table is
// -913 and fails alone: below): the unit of
// work is rolled back as the code says (its INSERT is gone) and the cursors
// are closed (a FETCH and a positioned UPDATE are -501, never SQLite's
// words), whether the statement was prepared or run by EXECUTE IMMEDIATE.
TEST_F(EsqlTest, DropUnderAnOpenCursorRollsTheUnitOfWorkBack) {
    bindManagerPackage(inst, m);
    Module pm("NULLID", "MGRPKG", "TESTTOKN");
    ASSERT_EQ(pm.immediate("CREATE TABLE DD (K INTEGER)").sqlcode, 0);
    ASSERT_EQ(pm.immediate("INSERT INTO DD VALUES (1), (2), (3)").sqlcode, 0);
    ASSERT_EQ(pm.immediate("CREATE TABLE DO (K INTEGER)").sqlcode, 0);
    ASSERT_EQ(pm.commit().sqlcode, 0);
    int32_t k = 0;
    ASSERT_EQ(pm.prepare(102, "SELECT K FROM DD FOR UPDATE").sqlcode, 0);
    ASSERT_EQ(pm.prepare(240, "UPDATE DD SET K = 99 WHERE CURRENT OF PREP1CURSWH").sqlcode, 0);
    uint16_t section = 241;
    // (A cursor opened and not fetched from yet reads its table too.)
    for (const char* ddl : {"DROP TABLE DD", "ALTER TABLE DD ADD COLUMN TS TIMESTAMP WITH DEFAULT"}) {
        for (const bool prepared : {true, false})
        for (const bool fetched : {true, false}) {
            SCOPED_TRACE(std::string(ddl) + (prepared ? " prepared" : " immediate") +
                         (fetched ? ", after a FETCH" : ", before any FETCH"));
            if (prepared) {
                ASSERT_EQ(pm.prepare(section, ddl).sqlcode, 0);
            }
            ASSERT_EQ(pm.open(102).sqlcode, 0);
            if (fetched) {
                ASSERT_EQ(pm.fetch(102, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
            }
            ASSERT_EQ(pm.immediate("INSERT INTO DD VALUES (50)").sqlcode, 0);
            const sqlca ca = prepared ? pm.execute(section++) : pm.immediate(ddl);
            EXPECT_EQ(ca.sqlcode, -911);
            EXPECT_EQ(std::string(ca.sqlerrmc, static_cast<size_t>(ca.sqlerrml)), "68");
            EXPECT_EQ(pm.fetch(102, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, -501);
            EXPECT_EQ(pm.execute(240).sqlcode, -501);
            ASSERT_EQ(pm.commit().sqlcode, 0);
            EXPECT_EQ(pm.column(1, "SELECT K FROM DD ORDER BY K"), (std::vector<std::string>{"1", "2", "3"}));
            EXPECT_EQ(pm.column(1, "SELECT COUNT(*) FROM SYSCAT.COLUMNS WHERE TABNAME IN ('DD', 'DO')"),
                      std::vector<std::string>{"2"});
        }
    }
}

// A cursor on a view reads the view's tables: a DROP of one of them, or of
// an index of one, is -911 reason 68 as a DROP of the cursor's own table
// is (the unit of work rolled back, the cursor closed), fetched from or not.
TEST_F(EsqlTest, DropOfTheTableOfACursorsViewRollsTheUnitOfWorkBack) {
    bindManagerPackage(inst, m);
    Module pm("NULLID", "MGRPKG", "TESTTOKN");
    for (const char* q : {"CREATE TABLE DD (K INTEGER)", "INSERT INTO DD VALUES (1), (2), (3)", "CREATE INDEX DDX ON DD (K)",
                          "CREATE VIEW DV AS SELECT K FROM DD WHERE K > 1", "CREATE TABLE WORK (A INTEGER)"})
        ASSERT_EQ(pm.immediate(q).sqlcode, 0) << q;
    ASSERT_EQ(pm.commit().sqlcode, 0);
    int32_t k = 0;
    ASSERT_EQ(pm.prepare(102, "SELECT K FROM DV").sqlcode, 0);
    for (const char* drop : {"DROP TABLE DD", "DROP INDEX DDX"}) {
        for (const bool fetched : {true, false}) {
            SCOPED_TRACE(std::string(drop) + (fetched ? ", after a FETCH" : ", before any FETCH"));
            ASSERT_EQ(pm.open(102).sqlcode, 0);
            if (fetched) {
                ASSERT_EQ(pm.fetch(102, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
            }
            ASSERT_EQ(pm.immediate("INSERT INTO WORK VALUES (1)").sqlcode, 0);
            const sqlca ca = pm.immediate(drop);
            EXPECT_EQ(ca.sqlcode, -911);
            EXPECT_EQ(std::string(ca.sqlerrmc, static_cast<size_t>(ca.sqlerrml)), "68");
            EXPECT_EQ(pm.fetch(102, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, -501);
            ASSERT_EQ(pm.commit().sqlcode, 0);
            EXPECT_EQ(pm.column(1, "SELECT K FROM DV ORDER BY K"), (std::vector<std::string>{"2", "3"}));
            EXPECT_EQ(pm.column(1, "SELECT COUNT(*) FROM WORK"), (std::vector<std::string>{"0"}));
        }
    }
}

// A DROP of a table or index no open cursor reads, under a held cursor on
// another table (across a COMMIT too): -913 reason 68, the statement alone
// fails; the unit of work and the cursor stay, and once the cursor is
// closed the same DROP runs.
TEST_F(EsqlTest, DropOfAnotherObjectUnderAnOpenCursorFailsAlone) {
    bindManagerPackage(inst, m);
    Module pm("NULLID", "MGRPKG", "TESTTOKN");
    for (const char* q : {"CREATE TABLE DD (K INTEGER)", "INSERT INTO DD VALUES (1), (2), (3)", "CREATE TABLE OTHER (A INTEGER)",
                          "CREATE INDEX OTHERX ON OTHER (A)", "CREATE TABLE WORK (A INTEGER)"})
        ASSERT_EQ(pm.immediate(q).sqlcode, 0) << q;
    ASSERT_EQ(pm.commit().sqlcode, 0);
    int32_t k = 0;
    ASSERT_EQ(pm.prepare(102, "SELECT K FROM DD").sqlcode, 0);
    ASSERT_EQ(pm.open(102).sqlcode, 0);
    ASSERT_EQ(pm.fetch(102, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
    ASSERT_EQ(pm.commit().sqlcode, 0);  // the cursor is held
    ASSERT_EQ(pm.immediate("INSERT INTO WORK VALUES (1)").sqlcode, 0);
    for (const char* drop : {"DROP INDEX OTHERX", "DROP TABLE OTHER"}) {
        SCOPED_TRACE(drop);
        const sqlca ca = pm.immediate(drop);
        EXPECT_EQ(ca.sqlcode, -913);
        EXPECT_EQ(std::string(ca.sqlstate, 5), "57033");
        EXPECT_EQ(std::string(ca.sqlerrmc, static_cast<size_t>(ca.sqlerrml)), "68");
    }
    EXPECT_EQ(pm.fetch(102, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
    EXPECT_EQ(k, 2);
    ASSERT_EQ(pm.close(102).sqlcode, 0);
    EXPECT_EQ(pm.immediate("DROP TABLE OTHER").sqlcode, 0);
    ASSERT_EQ(pm.commit().sqlcode, 0);
    EXPECT_EQ(pm.column(1, "SELECT COUNT(*) FROM WORK"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(pm.column(1, "SELECT COUNT(*) FROM SYSCAT.TABLES WHERE TABNAME = 'OTHER'"), (std::vector<std::string>{"0"}));
}

// SUBSTR counts from 1 and stays within its value: a start below 1 or past
// the end plus one, or a length below 0 or past the end, is -138 (22011).
// Through a locator, the failing substring places nothing in the output.
TEST_F(EsqlTest, SubstrPositionsStartAtOneOnValuesAndLocators) {
    struct Case {
        const char* args;
        int sqlcode;
        const char* row;
    };
    const Case cases[] = {
        {"'0123456789', 1, 5", 0, "01234"},  {"'0123456789', 6", 0, "56789"},
        {"'0123456789', 11", 0, ""},         {"'0123456789', 10, 1", 0, "9"},
        {"'0123456789', 11, 0", 0, ""},      {"'0123456789', 0, 5", -138, nullptr},
        {"'0123456789', 0", -138, nullptr},  {"'0123456789', 12", -138, nullptr},
        {"'0123456789', 10, 2", -138, nullptr}, {"'0123456789', 1, -1", -138, nullptr},
        {"'\xc3\xa9t\xc3\xa9', 3, 3", 0, "t\xc3\xa9"},  // bytes of a text
        {"CAST('0123456789' AS BLOB), 3, 2", 0, "23"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        sqlca last{};
        const std::vector<std::string> rows = m.column(1, std::string("VALUES SUBSTR(") + c.args + ")", &last);
        if (c.row) {
            EXPECT_EQ(rows, std::vector<std::string>{c.row});
        } else {
            EXPECT_TRUE(rows.empty());
            EXPECT_EQ(last.sqlcode, c.sqlcode);
            EXPECT_EQ(std::string(last.sqlstate, 5), "22011");
        }
    }
    ASSERT_EQ(m.immediate("CREATE TABLE S.L (C CLOB(1M))").sqlcode, 0);
    ASSERT_EQ(m.immediate("INSERT INTO S.L VALUES ('0123456789')").sqlcode, 0);
    uint32_t locator = 0;
    ASSERT_EQ(m.column(2, "SELECT C FROM S.L").size(), 1u);
    ASSERT_EQ(m.prepare(3, "SELECT C FROM S.L").sqlcode, 0);
    ASSERT_EQ(m.open(3).sqlcode, 0);
    ASSERT_EQ(m.fetch(3, {var(&locator, SQL_TYP_CLOB_LOCATOR, 4)}).sqlcode, 0);
    m.close(3);
    ASSERT_EQ(m.prepare(4, "VALUES SUBSTR(CAST(? AS BLOB), ?, ?)").sqlcode, 0);
    struct {
        uint32_t length;
        char data[16];
    } out;
    for (int32_t position : {0, 1, 6, 7}) {
        SCOPED_TRACE(position);
        int32_t length = 5;
        std::memset(&out, '#', sizeof out);
        sqlca ca = m.execute(4, {var(&locator, SQL_TYP_CLOB_LOCATOR, 4), var(&position, SQL_TYP_INTEGER, 4),
                                 var(&length, SQL_TYP_INTEGER, 4)},
                             {var(&out, SQL_TYP_BLOB, 16)});
        if (position == 1 || position == 6) {
            ASSERT_EQ(ca.sqlcode, 0);
            EXPECT_EQ(std::string(out.data, out.length), std::string("0123456789").substr(position - 1, 5));
        } else {
            EXPECT_EQ(ca.sqlcode, -138);
            EXPECT_EQ(std::string(ca.sqlstate, 5), "22011");
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out), sizeof out), std::string(sizeof out, '#'))
                << "nothing placed";
        }
    }
    // A cursor opened over the locator reads its value after the locator
    // was freed: the value lives while a statement holds it.
    ASSERT_EQ(m.prepare(6, "SELECT SUBSTR(CAST(? AS BLOB), ?, ?) FROM S.L").sqlcode, 0);
    int32_t position = 3, length = 4;
    ASSERT_EQ(m.open(6, {var(&locator, SQL_TYP_CLOB_LOCATOR, 4), var(&position, SQL_TYP_INTEGER, 4),
                         var(&length, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
    ASSERT_EQ(m.call(SQLA_FREE_LOCATOR, 5, {var(&locator, SQL_TYP_CLOB_LOCATOR, 4)}).sqlcode, 0);
    EXPECT_EQ(m.call(SQLA_FREE_LOCATOR, 5, {var(&locator, SQL_TYP_CLOB_LOCATOR, 4)}).sqlcode, -423);
    std::memset(&out, '#', sizeof out);
    ASSERT_EQ(m.fetch(6, {var(&out, SQL_TYP_BLOB, 16)}).sqlcode, 0);
    EXPECT_EQ(std::string(out.data, out.length), "2345");
    m.close(6);
    m.rollback();
}

TEST_F(EsqlTest, ConnectRefusedOnlyWhileTheUnitOfWorkHasWritten) {
    // Written and committed, then a unit that only reads: CONNECT goes on.
    ASSERT_EQ(m.immediate("CREATE TABLE T (K INTEGER)").sqlcode, 0);
    ASSERT_EQ(m.immediate("INSERT INTO T VALUES (1)").sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    EXPECT_EQ(m.column(1, "SELECT COUNT(*) FROM T"), std::vector<std::string>{"1"});
    ASSERT_EQ(m.connect("SAMPLE").sqlcode, 0);
    // An uncommitted write: CONNECT is refused and the work stays.
    ASSERT_EQ(m.immediate("INSERT INTO T VALUES (2)").sqlcode, 0);
    EXPECT_EQ(m.connect("SAMPLE").sqlcode, -752);
    EXPECT_EQ(m.column(1, "SELECT COUNT(*) FROM T"), std::vector<std::string>{"2"});
    ASSERT_EQ(m.commit().sqlcode, 0);
    EXPECT_EQ(m.connect("SAMPLE").sqlcode, 0);
}

TEST_F(EsqlTest, WorkNotCommittedAtProcessEndIsRolledBack) {
    ASSERT_EQ(m.immediate("CREATE TABLE T (K INTEGER)").sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    for (bool normalExit : {true, false}) {
        SCOPED_TRACE(normalExit ? "exit" : "_exit");
        pid_t child = fork();
        if (child == 0) {
            // A context of its own: nothing of the parent's connection is used.
            void* ctx = nullptr;
            childEndsWithOpenWork = 1;
            sqlca ca;
            if (sqleBeginCtx(&ctx, ZUR_CTX_BEGIN_ALL, nullptr, &ca) != 0) _exit(1);
            Module c;
            if (c.connect("SAMPLE").sqlcode != 0) _exit(2);
            if (c.immediate("INSERT INTO T VALUES (1)").sqlcode != 0) _exit(3);
            if (normalExit) std::exit(0);  // the process ends without COMMIT
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(m.column(1, "SELECT COUNT(*) FROM T"), std::vector<std::string>{"0"});
}

TEST_F(EsqlTest, ThreadsAndApplicationContexts) {
    ASSERT_EQ(m.immediate("CREATE TABLE T (K INTEGER, WHO VARCHAR(8))").sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    // Two threads, each with its own connection and unit of work.
    auto worker = [](const char* who, int* result) {
        Module t;
        *result = t.connect("SAMPLE").sqlcode;
        for (int k = 0; k < 20 && *result == 0; ++k)
            *result = t.immediate(std::string("INSERT INTO T VALUES (") + std::to_string(k) + ", '" + who + "')").sqlcode;
        if (*result == 0) *result = std::string(who) == "A" ? t.commit().sqlcode : t.rollback().sqlcode;
        t.reset();
    };
    int ra = -1, rb = -1;
    std::thread a(worker, "A", &ra), b(worker, "B", &rb);
    a.join();
    b.join();
    EXPECT_EQ(ra, 0);
    EXPECT_EQ(rb, 0);
    EXPECT_EQ(m.column(1, "SELECT WHO || COUNT(*) FROM T GROUP BY WHO"), std::vector<std::string>{"A20"});

    // A statement running on another thread's context is interrupted.
    {
        void* busy = nullptr;
        sqlca bca;
        ASSERT_EQ(sqleBeginCtx(&busy, ZUR_CTX_CREATE_ONLY, nullptr, &bca), 0);
        std::atomic<int> result{1};
        std::atomic<bool> done{false};
        std::thread t([&] {
            sqlca tca;
            sqleAttachToCtx(busy, nullptr, &tca);
            Module w;
            w.connect("SAMPLE");
            sqlca last;
            w.column(1, "WITH R(N) AS (SELECT 1 FROM RURORU.SYSDUMMY1 UNION ALL SELECT N + 1 FROM R) SELECT COUNT(*) FROM R", &last);
            result = last.sqlcode;
            sqleDetachFromCtx(busy, nullptr, &tca);
            done = true;
        });
        for (int k = 0; k < 6000 && !done; ++k) {  // the query never ends on its own
            sqleInterruptCtx(busy, nullptr, &bca);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        t.join();
        EXPECT_EQ(result.load(), -952);
        sqleEndCtx(&busy, 0, nullptr, &bca);
    }

    // Two application contexts switched on one thread.
    inst.createDatabase("OTHER");
    ASSERT_EQ(sqleSetTypeCtx(1), 0);
    void* c1 = nullptr;
    void* c2 = nullptr;
    sqlca ca;
    ASSERT_EQ(sqleBeginCtx(&c1, ZUR_CTX_BEGIN_ALL, nullptr, &ca), 0);
    EXPECT_EQ(sqleAttachToCtx(c1, nullptr, &ca), -1443);
    Module x;
    ASSERT_EQ(x.connect("SAMPLE").sqlcode, 0);
    ASSERT_EQ(x.immediate("INSERT INTO T VALUES (100, 'CTX1')").sqlcode, 0);
    ASSERT_EQ(sqleDetachFromCtx(c1, nullptr, &ca), 0);
    ASSERT_EQ(sqleBeginCtx(&c2, ZUR_CTX_BEGIN_ALL, nullptr, &ca), 0);
    ASSERT_EQ(x.connect("OTHER").sqlcode, 0);
    EXPECT_EQ(x.column(1, "VALUES CURRENT SERVER"), std::vector<std::string>{"OTHER"});
    void* cur = nullptr;
    sqleGetCurrentCtx(&cur, nullptr, &ca);
    EXPECT_EQ(cur, c2);
    ASSERT_EQ(sqleDetachFromCtx(c2, nullptr, &ca), 0);
    ASSERT_EQ(sqleAttachToCtx(c1, nullptr, &ca), 0);
    EXPECT_EQ(x.column(1, "VALUES CURRENT SERVER"), std::vector<std::string>{"SAMPLE"});
    EXPECT_EQ(x.column(1, "SELECT COUNT(*) FROM T WHERE WHO = 'CTX1'"), std::vector<std::string>{"1"});
    ASSERT_EQ(sqleDetachFromCtx(c1, nullptr, &ca), 0);
    // Ending a context rolls its work back.
    ASSERT_EQ(sqleEndCtx(&c1, 0, nullptr, &ca), 0);
    ASSERT_EQ(sqleEndCtx(&c2, 0, nullptr, &ca), 0);
    EXPECT_EQ(c1, nullptr);
    EXPECT_EQ(sqleAttachToCtx(c2, nullptr, &ca), -1441);
    EXPECT_EQ(m.column(1, "SELECT COUNT(*) FROM T WHERE WHO = 'CTX1'"), std::vector<std::string>{"0"});
}

}  // namespace
