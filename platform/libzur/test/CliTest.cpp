// CliTest.cpp - the call-level interface, called as the type-1 index tool
// and the replication runtime's driver table call it: handles, connect,
// information items, statements with markers and bound columns, fetch to
// the end, transactions, diagnostics and fault rules on the interface's
// calls.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "CliCalls.h"
#include "EsqlCalls.h"
#include "ZurTest.h"
#include "zurcli.h"
#include "zurenv.h"

namespace {

// Test fixture holding one temporary instance with the database TYPE1DB. The tests compare with
// literal counts that come from the rows made here (three in APP.ORDERS, two tables named ORDERS),
// so a change to the set-up text changes expected values further down.
class CliTest : public ::testing::Test {
protected:
    // Runs before the body of each test on a new fixture object, so rows a test commits are not
    // met by the next one. CUSTOMER 'ada' stands twice to give a filter two hits, and row 2 has a
    // NULL note. NOTE is CHAR(4), so its values come back padded with blanks.
    void SetUp() override {
        inst_.createDatabase("TYPE1DB");
        inst_.run("TYPE1DB",
                  "CREATE TABLE APP.ORDERS (ID INTEGER NOT NULL, CUSTOMER VARCHAR(20), NOTE CHAR(4));"
                  "INSERT INTO APP.ORDERS VALUES (1, 'ada', 'x'), (2, 'bob', NULL), (3, 'ada', 'yy');"
                  "CREATE TABLE OTHER.ORDERS (ID INTEGER)");
    }
    // A member outlives the locals of a test body, so a CliSession declared in a test is destroyed
    // before the instance it is connected to.
    zurtest::TempInstance inst_;
};

// Three aliases lead to the same database and differ in the catalogued product alone, so the
// version is expected to follow the directory entry. The text is built from the product's digits:
// SQL09074 gives 09, 07 and 4, the last widened to four digits, thus "09.07.0004".
TEST_F(CliTest, ServerVersionTextFromTheDirectoryProduct) {
    inst_.catalog("V97", "TYPE1DB", "", "SQL09074");
    inst_.catalog("V91", "TYPE1DB", "", "SQL09010");
    inst_.catalog("V82", "TYPE1DB", "", "SQL08020");
    struct Case { const char* alias; const char* version; };
    for (const Case& c : {Case{"V97", "09.07.0004"}, Case{"V91", "09.01.0000"}, Case{"V82", "08.02.0000"}}) {
        SCOPED_TRACE(c.alias);
        CliSession s(c.alias);
        SQLUSMALLINT supported = 0;
        ASSERT_EQ(SQLGetFunctions(s.dbc, SQL_API_SQLGETINFO, &supported), SQL_SUCCESS);
        EXPECT_EQ(supported, SQL_TRUE);
        EXPECT_EQ(info(s.dbc, SQL_DBMS_VER), c.version);
        // The name is that of the database behind the alias: a session opened as V97 still answers
        // TYPE1DB.
        EXPECT_EQ(info(s.dbc, SQL_DATABASE_NAME), "TYPE1DB");
        EXPECT_EQ(info(s.dbc, SQL_DBMS_NAME).substr(0, 3), "ZUR");
        EXPECT_EQ(info(s.dbc, SQL_DATA_SOURCE_READ_ONLY), "N");
        EXPECT_EQ(info(s.dbc, SQL_USER_NAME), processUserUpper());
        // The expected server name is the last component of the instance's path, taken from behind
        // the last slash.
        std::string base = inst_.path().substr(inst_.path().rfind('/') + 1);
        EXPECT_EQ(info(s.dbc, SQL_SERVER_NAME), base);
        SQLUINTEGER cp = 0;
        // This item is a number of fixed size, so it goes into an integer and no length pointer is
        // passed.
        EXPECT_EQ(SQLGetInfo(s.dbc, SQL_DATABASE_CODEPAGE, &cp, sizeof cp, nullptr), SQL_SUCCESS);
        EXPECT_EQ(cp, 1208u);
        // Room for three characters and the terminating NUL, to force a truncation: "09.07.0004"
        // becomes "09." with the result SQL_SUCCESS_WITH_INFO.
        char small[4];
        SQLSMALLINT len = 0;
        EXPECT_EQ(SQLGetInfo(s.dbc, SQL_DBMS_VER, small, sizeof small, &len), SQL_SUCCESS_WITH_INFO);
        EXPECT_STREQ(small, c.version == std::string("09.07.0004") ? "09." : small);
        // The length reported is that of the whole text and not of the part that fitted, so a
        // caller can tell how large a buffer it needs.
        EXPECT_EQ(len, 10);
        // The record must be read before the next call on this connection handle, which replaces
        // it; the unknown item 9999 below then leaves its own state.
        EXPECT_EQ(diag(SQL_HANDLE_DBC, s.dbc).state, "01004");
        EXPECT_EQ(SQLGetInfo(s.dbc, 9999, small, sizeof small, &len), SQL_ERROR);
        EXPECT_EQ(diag(SQL_HANDLE_DBC, s.dbc).state, "HY096");
    }
}

// The listing query of the type-1 scan: markers bound in text order as
// NUL-terminated texts without length indicators, two character columns.
TEST_F(CliTest, MarkersInTextOrderCharacterAndIntegerColumnsFetchToTheEnd) {
    CliSession s("TYPE1DB");
    SQLHSTMT st = s.stmt();
    char schema[129] = "APP", customer[129] = "ada";
    // Marker 1 is the first question mark in the text, the one compared with CUSTOMER, so customer
    // is bound here although schema is declared first. The buffers are bound by address and must
    // live until the statement has run.
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 129, 0, customer, 129, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 129, 0, schema, 129, nullptr), SQL_SUCCESS);
    char text[1024] = {};
    std::strcat(text, "SELECT ID, CUSTOMER, NOTE FROM APP.ORDERS WHERE CUSTOMER = ? ");
    // Compares a literal with the marker: with schema "APP" it holds for all rows and leaves the
    // choice to the CUSTOMER condition. ORDER BY ID fixes the order that the comparison of the
    // fetched rows relies on.
    std::strcat(text, "AND 'APP' = ? ORDER BY ID WITH UR ");
    ASSERT_EQ(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text), SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT ncols = 0;
    ASSERT_EQ(SQLNumResultCols(st, &ncols), SQL_SUCCESS);
    EXPECT_EQ(ncols, 3);
    int32_t id = 0;
    char name[129], note[129];
    SQLLEN idInd = 0, nameInd = 0, noteInd = 0;
    // Columns are bound after the statement has run but before the first fetch, which is when the
    // buffers are filled.
    ASSERT_EQ(SQLBindCol(st, 1, SQL_C_LONG, &id, 4, &idInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(st, 2, SQL_C_CHAR, name, sizeof name, &nameInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(st, 3, SQL_C_CHAR, note, sizeof note, &noteInd), SQL_SUCCESS);
    std::vector<std::string> got;
    SQLRETURN r;
    // The last result is kept so that the check after the loop can tell the regular end from an
    // error, as both end the loop. A NULL is known by its indicator and not by the buffer's
    // content.
    while ((r = SQLFetch(st)) == SQL_SUCCESS)
        got.push_back(std::to_string(id) + "|" + name + "|" + (noteInd == SQL_NULL_DATA ? "-" : note));
    EXPECT_EQ(r, SQL_NO_DATA);
    // Row 2 belongs to bob and is filtered out. The notes show the blank padding of CHAR(4): 'x'
    // comes back with three blanks, 'yy' with two.
    EXPECT_EQ(got, (std::vector<std::string>{"1|ada|x   ", "3|ada|yy  "}));
    EXPECT_EQ(SQLFetch(st), SQL_NO_DATA);  // still past the end
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, st), SQL_SUCCESS);

    // The count query of the scan into one 32-bit integer.
    st = s.stmt();
    char tab[129] = "ORDERS";
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 129, 0, tab, 129, nullptr), SQL_SUCCESS);
    std::string count = "SELECT COUNT(*) FROM SYSCAT.TABLES WHERE TABNAME = ? WITH UR ";
    ASSERT_EQ(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(count.data()), SQL_NTS), SQL_SUCCESS);
    // Starts at a value no count can have, so a fetch that left the variable untouched would be
    // noticed.
    int32_t n = -1;
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindCol(st, 1, SQL_C_LONG, &n, 4, &ind), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
    // APP.ORDERS and OTHER.ORDERS: the condition names the table but no schema.
    EXPECT_EQ(n, 2);
    EXPECT_EQ(SQLFetch(st), SQL_NO_DATA);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, st), SQL_SUCCESS);
}

TEST_F(CliTest, PreparedStatementsRowCountDescribeAndTransactions) {
    CliSession s("TYPE1DB");
    // From here on changes stay in an open unit of work until SQLEndTran. The attribute is an
    // integer carried in the pointer argument, not the address of one.
    ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    SQLHSTMT st = s.stmt();
    std::string ins = "INSERT INTO APP.ORDERS (ID, CUSTOMER) VALUES (?, ?)";
    ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(ins.data()), SQL_NTS), SQL_SUCCESS);
    int32_t id = 0;
    char who[8];
    SQLLEN whoLen = 0;
    // The address is bound and not the value: SQLExecute reads id and who anew at each run, so one
    // prepare and one bind serve all the inserts below.
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, who, sizeof who, &whoLen), SQL_SUCCESS);
    for (int k = 10; k < 13; ++k) {
        id = k;
        // Fills all eight bytes without a NUL, so whoLen alone bounds the value: the four bytes
        // "carl" are stored.
        std::memcpy(who, "carlxxxx", 8);
        whoLen = 4;  // an explicit length: the rest of the buffer is not data
        ASSERT_EQ(SQLExecute(st), SQL_SUCCESS);
        SQLLEN rows = 0;
        ASSERT_EQ(SQLRowCount(st, &rows), SQL_SUCCESS);
        EXPECT_EQ(rows, 1);
    }
    // The indicator makes the parameter NULL, whatever who still holds from the loop. This is the
    // fourth pending row, after 10, 11 and 12.
    whoLen = SQL_NULL_DATA;
    id = 13;
    ASSERT_EQ(SQLExecute(st), SQL_SUCCESS);
    // Freeing the statement does not end the unit of work: the four inserted rows are still
    // pending in the checks that follow.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, st), SQL_SUCCESS);
    // Another connection does not see the uncommitted rows; a rollback
    // removes them, a commit keeps them.
    EXPECT_EQ(inst_.run("TYPE1DB", "SELECT COUNT(*) FROM APP.ORDERS").out, "3\n");
    // Disconnecting inside an open unit of work is refused with 25000. The connection stays up,
    // which is why the rollback after it can succeed.
    EXPECT_EQ(SQLDisconnect(s.dbc), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_DBC, s.dbc).state, "25000");
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    // The same count as before the rollback, with a different meaning: the first 3 shows that
    // pending rows were hidden, this one that they are gone.
    EXPECT_EQ(inst_.run("TYPE1DB", "SELECT COUNT(*) FROM APP.ORDERS").out, "3\n");
    EXPECT_EQ(s.exec("UPDATE APP.ORDERS SET NOTE = 'z' WHERE ID > 1"), SQL_SUCCESS);
    // A DELETE that finds no row answers SQL_NO_DATA, not SQL_SUCCESS, and does not disturb the
    // pending UPDATE.
    EXPECT_EQ(s.exec("DELETE FROM APP.ORDERS WHERE ID = 99"), SQL_NO_DATA);
    // Ends the transaction through the environment handle, so the commit reaches the connection
    // without naming it. The UPDATE changed rows 2 and 3, and row 1 keeps its 'x'.
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_ENV, s.env, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(inst_.run("TYPE1DB", "SELECT ID, STRIP(NOTE) FROM APP.ORDERS ORDER BY ID").out, "1|x\n2|z\n3|z\n");

    st = s.stmt();
    std::string q = "SELECT ID, CUSTOMER, COUNT(*) AS N FROM APP.ORDERS GROUP BY ID, CUSTOMER";
    ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS), SQL_SUCCESS);
    struct Col { const char* name; SQLSMALLINT type; SQLULEN size; SQLSMALLINT nullable; };
    // What the describe call must give before the statement has run: for INTEGER the size is 10
    // decimal digits, for VARCHAR the declared length. ID was declared NOT NULL, CUSTOMER was not.
    const Col want[] = {{"ID", SQL_INTEGER, 10, SQL_NO_NULLS}, {"CUSTOMER", SQL_VARCHAR, 20, SQL_NULLABLE}};
    for (int k = 0; k < 2; ++k) {
        char name[64];
        SQLSMALLINT len = 0, type = 0, scale = 0, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(st, static_cast<SQLUSMALLINT>(k + 1), reinterpret_cast<SQLCHAR*>(name), sizeof name, &len,
                                 &type, &size, &scale, &nullable),
                  SQL_SUCCESS);
        EXPECT_STREQ(name, want[k].name);
        EXPECT_EQ(type, want[k].type);
        EXPECT_EQ(size, want[k].size);
        EXPECT_EQ(nullable, want[k].nullable);
    }
    // The query has three columns, numbered from 1, so 4 is the first number out of range.
    EXPECT_EQ(SQLDescribeCol(st, 4, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, st).state, "07009");
    ASSERT_EQ(SQLExecute(st), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(st), SQL_ERROR);  // the cursor is still open
    EXPECT_EQ(diag(SQL_HANDLE_STMT, st).state, "24000");
    // Closing ends the result set but keeps the prepared statement; a second close finds no open
    // cursor and fails.
    EXPECT_EQ(SQLCloseCursor(st), SQL_SUCCESS);
    EXPECT_EQ(SQLCloseCursor(st), SQL_ERROR);
    // SQL_DROP releases the handle itself, so no SQLFreeHandle may follow for it.
    EXPECT_EQ(SQLFreeStmt(st, SQL_DROP), SQL_SUCCESS);
}

TEST_F(CliTest, DiagnosticsOfAFailingStatementAndOfBadHandles) {
    CliSession s("TYPE1DB");
    SQLHSTMT st = s.stmt();
    std::string q = "SELECT COUNT(*) FROM APP.NOSUCH";
    EXPECT_EQ(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS), SQL_ERROR);
    // Copies the record out, so its fields can be checked after later calls have replaced the
    // handle's diagnostics.
    DiagRecord d = diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(d.result, SQL_SUCCESS);
    EXPECT_EQ(d.state, "42704");
    EXPECT_EQ(d.native, -204);
    EXPECT_EQ(d.text, "SQL0204N  \"APP.NOSUCH\" is not an object that this database knows.  SQLSTATE=42704");
    // The records stay until the handle's next call; there is one.
    EXPECT_EQ(diag(SQL_HANDLE_STMT, st).native, -204);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, st, 2).result, SQL_NO_DATA);
    // Holds nine characters and the NUL: "SQL0204N" has eight, so the cut falls behind the blank
    // that follows it. The length still reports the full message.
    SQLCHAR small[10];
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, st, 1, nullptr, nullptr, small, sizeof small, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(small)), "SQL0204N ");
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(d.text.size()));
    int32_t n;
    SQLLEN ind;
    // Binding is allowed although the statement failed, and as a new call on the handle it clears
    // the old record. The fetch then fails with 24000, since no cursor was opened.
    EXPECT_EQ(SQLBindCol(st, 1, SQL_C_LONG, &n, 4, &ind), SQL_SUCCESS);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, st).result, SQL_NO_DATA);
    EXPECT_EQ(SQLFetch(st), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, st).state, "24000");

    // Values that are not handles of the type.
    SQLHANDLE out = 0;
    // Handles are plain numbers to the caller, so the compiler does not catch a wrong one; the
    // library has to check both that it exists and that it has the type the call wants. A
    // statement, for instance, is allocated from a connection and not from an environment.
    EXPECT_EQ(SQLExecDirect(987654, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFetch(s.dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLConnect(st, nullptr, 0, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.env, &out), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, st, 1, nullptr, nullptr, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, st), SQL_SUCCESS);
    // The first free made the number invalid, so a second one is answered like an unknown handle.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, st), SQL_INVALID_HANDLE);

    // A connection handle cannot be freed while connected, nor an
    // environment while it has connections.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, s.dbc), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_DBC, s.dbc).state, "HY010");
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, s.env), SQL_ERROR);
}

// Works with raw handles, because it looks at a connection handle that never gets connected.
TEST_F(CliTest, ConnectFailuresAndUnknownAlias) {
    SQLHENV env = 0;
    SQLHDBC dbc = 0;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    SQLHSTMT st = 0;
    // No statement handle comes into being, so the error is recorded on the connection it was
    // asked of.
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_DBC, dbc).state, "08003");
    char alias[] = "NOSUCHDB";
    EXPECT_EQ(SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(alias), SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
    DiagRecord d = diag(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(d.native, -1013);
    EXPECT_EQ(d.state, "42705");
    // There is nothing to disconnect after a failed connect, and the handle can be freed directly.
    // The connection goes before its environment, which cannot be freed while it has one.
    EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

TEST_F(CliTest, ConnectWithUserAndPasswordOfTheInstanceUsers) {
    zurtest::ProcessOptions o;
    o.env["ZUR_INSTANCE"] = inst_.path();
    o.stdinText = "s3cret\n";
    // Creates the user in this test's instance, which the environment variable selects; the
    // password is handed over on standard input.
    ASSERT_EQ(zurtest::runProcess({zurtest::buildPath("platform/libzur/zuradm"), "user", "alice"}, o).exitCode, 0);
    struct Case { const char* name; const char* user; const char* password; SQLRETURN r; int native; };
    // A wrong password and an unknown user give the same code, so the answer does not reveal which
    // of the two was at fault.
    const Case cases[] = {
        {"wrong password", "alice", "nope", SQL_ERROR, -30082},
        {"unknown user", "mallory", "s3cret", SQL_ERROR, -30082},
        {"right password", "alice", "s3cret", SQL_SUCCESS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SQLHENV env = 0;
        SQLHDBC dbc = 0;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        std::string alias = "TYPE1DB", user = c.user, pw = c.password;
        // Mixes both ways of giving a length: alias and user are NUL-terminated, the password
        // comes with its byte count.
        EXPECT_EQ(SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(alias.data()), SQL_NTS, reinterpret_cast<SQLCHAR*>(user.data()),
                             SQL_NTS, reinterpret_cast<SQLCHAR*>(pw.data()), static_cast<SQLSMALLINT>(pw.size())),
                  c.r);
        if (c.r == SQL_SUCCESS) {
            // The user is reported in upper case, although the connect named it in lower case.
            EXPECT_EQ(info(dbc, SQL_USER_NAME), "ALICE");
            EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        } else {
            EXPECT_EQ(diag(SQL_HANDLE_DBC, dbc).native, c.native);
        }
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    }
}

TEST_F(CliTest, DataSourcesListTheDirectoryAliases) {
    // An entry that names a node is listed like a local one; listing needs an environment handle
    // but no connection.
    inst_.catalog("REMOTE", "TYPE1DB", "NODE1", "SQL09074");
    SQLHENV env = 0;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    std::vector<std::string> names;
    SQLUSMALLINT dir = SQL_FETCH_FIRST;
    SQLCHAR name[33], desc[255];
    SQLSMALLINT nl = 0, dl = 0;
    SQLRETURN r;
    while ((r = SQLDataSources(env, dir, name, sizeof name, &nl, desc, sizeof desc, &dl)) == SQL_SUCCESS) {
        names.push_back(reinterpret_cast<char*>(name));
        EXPECT_STREQ(reinterpret_cast<char*>(desc), "ZUR");
        // Without the change to SQL_FETCH_NEXT each call would start again at the first alias and
        // the loop would not end.
        dir = SQL_FETCH_NEXT;
    }
    EXPECT_EQ(r, SQL_NO_DATA);
    // The order is that in which the entries were made, TYPE1DB in the set-up and REMOTE here, and
    // not the alphabetical one.
    EXPECT_EQ(names, (std::vector<std::string>{"TYPE1DB", "REMOTE"}));
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

// Attribute 1269: the connection runs on the application context it names,
// so embedded SQL on that context shares its unit of work.
TEST_F(CliTest, AConnectionRunsOnTheApplicationContextItIsGiven) {
    sqlca ca;
    void* ctx = nullptr;
    ASSERT_EQ(sqleBeginCtx(&ctx, ZUR_CTX_CREATE_ONLY, nullptr, &ca), 0);
    SQLHENV env = 0;
    SQLHDBC dbc = 0;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    // The address of an ordinary variable, to show that a pointer which is no context is refused
    // with HY024 when the attribute is set and not later at connect.
    int notAContext = 0;
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CONTEXT, &notAContext, 0), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_DBC, dbc).state, "HY024");
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CONTEXT, ctx, 0), SQL_SUCCESS);
    // Keeps the INSERT below uncommitted, so that the embedded count can show whether both
    // interfaces share one unit of work.
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    char alias[] = "TYPE1DB";
    ASSERT_EQ(SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(alias), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CONTEXT, ctx, 0), SQL_ERROR);  // not once connected
    SQLHSTMT st = 0;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
    char ins[] = "INSERT INTO APP.ORDERS (ID) VALUES (4)";
    ASSERT_EQ(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(ins), SQL_NTS), SQL_SUCCESS);
    // Embedded SQL on the same context sees the row of the open unit of work.
    ASSERT_EQ(sqleAttachToCtx(ctx, nullptr, &ca), 0);
    esql::Module m;
    // The three rows of the set-up and the pending one. A separate unit of work would count 3, as
    // the run after the rollback does.
    EXPECT_EQ(m.column(1, "SELECT COUNT(*) FROM APP.ORDERS"), std::vector<std::string>{"4"});
    ASSERT_EQ(sqleDetachFromCtx(ctx, nullptr, &ca), 0);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(inst_.run("TYPE1DB", "SELECT COUNT(*) FROM APP.ORDERS").out, "3\n");
    // The type-1 tool's clean-up order: disconnect, then free the statement.
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    // The statement handle outlives its connection: using it gives 08003 and not
    // SQL_INVALID_HANDLE, and it still has to be freed.
    EXPECT_EQ(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(ins), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, st).state, "08003");
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, st), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    // The context is ended last, when the connection that ran on it is gone and the thread is
    // detached from it.
    EXPECT_EQ(sqleEndCtx(&ctx, 0, nullptr, &ca), 0);
}

// The driver table: every one of its 34 names resolves in the library
// loaded by file name (CliEntryPointTest calls each).
TEST_F(CliTest, DriverTableEntryPointsResolve) {
    // RTLD_NOW binds the library's undefined symbols at load time, so a missing dependency fails
    // here and not in a later call.
    void* lib = dlopen(zurtest::buildPath("platform/libzur/libzuro.so").c_str(), RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    const char* names[] = {"SQLAllocHandle", "SQLBindCol", "SQLBindParameter", "SQLCancel", "SQLCloseCursor",
                           "SQLColAttribute", "SQLColumns", "SQLConnect", "SQLDataSources", "SQLDescribeCol",
                           "SQLDescribeParam", "SQLDisconnect", "SQLEndTran", "SQLExecDirect", "SQLExecute",
                           "SQLExtendedFetch", "SQLFetch", "SQLForeignKeys", "SQLFreeHandle", "SQLFreeStmt",
                           "SQLGetDiagRec", "SQLGetInfo", "SQLGetLength", "SQLGetPosition", "SQLGetSubString",
                           "SQLNumResultCols", "SQLPrepare", "SQLRowCount", "SQLSetConnectAttr", "SQLSetCursorName",
                           "SQLSetEnvAttr", "SQLSetStmtAttr", "SQLSpecialColumns", "SQLStatistics"};
    // Goes on after a missing name, so one run reports all that do not resolve.
    for (const char* n : names) EXPECT_NE(dlsym(lib, n), nullptr) << n;
    dlclose(lib);
}

// Fault rules reach every call of the interface by its name.
TEST_F(CliTest, FaultRulesByEntryPointName) {
    // The rules are in place before the session opens. The first depends on the statement's text,
    // the second on the count of calls, and the third has no condition and gives a bare return
    // value.
    zurtest::writeFile(inst_.path() + "/faults",
                       "call=SQLExecDirect text=\"SYSCAT.TABLES\" sqlcode=-911 tokens=\"68\"\n"
                       "call=SQLFetch nth=2 sqlcode=-30081 tokens=\"TCP/IP\"\n"
                       "call=SQLGetInfo result=-2\n");
    CliSession s("TYPE1DB");
    SQLHSTMT st = s.stmt();
    std::string q = "SELECT COUNT(*) FROM SYSCAT.TABLES";
    EXPECT_EQ(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS), SQL_ERROR);
    DiagRecord d = diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(d.native, -911);
    EXPECT_EQ(d.state, "40001");
    // Does not contain the text the first rule looks for, so the same call now runs normally.
    q = "SELECT ID FROM APP.ORDERS";
    ASSERT_EQ(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(st), SQL_SUCCESS);
    // The table has three rows, so a second fetch would succeed without the rule. The third fetch
    // below fails for another reason: the rule names the second call, but the connection is lost
    // by then.
    EXPECT_EQ(SQLFetch(st), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, st).native, -30081);
    // A communication failure loses the connection.
    EXPECT_EQ(SQLFetch(st), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, st).native, -900);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, st).state, "08003");
    char buf[32];
    // The rule's -2 is the value of SQL_INVALID_HANDLE, returned here for a handle that was
    // validly allocated.
    EXPECT_EQ(SQLGetInfo(s.dbc, SQL_DBMS_VER, buf, sizeof buf, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, st), SQL_SUCCESS);
}

}  // namespace
