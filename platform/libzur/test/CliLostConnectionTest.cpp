// CliLostConnectionTest.cpp - a communication failure that a fault rule
// answers on a call of the call-level interface loses the connection: the
// unit of work is rolled back, the connection's calls answer -900 (08003)
// until SQLDisconnect and SQLConnect make it again.
#include <gtest/gtest.h>

#include <string>

#include "CliCalls.h"
#include "EsqlCalls.h"
#include "ZurTest.h"
#include "zurcli.h"

namespace {

// SQLExecDirect takes a non-const SQLCHAR*, so the text is copied into a local string whose buffer
// can be passed. SQL_NTS makes the call find the length by the terminating zero, which
// std::string::data() supplies.
SQLRETURN execText(SQLHSTMT st, const std::string& text) {
    std::string t = text;
    return SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(t.data()), SQL_NTS);
}

SQLRETURN connect(SQLHDBC dbc, const std::string& alias) {
    std::string a = alias;
    return SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(a.data()), SQL_NTS, nullptr, 0, nullptr, 0);
}

// The number of rows of APP.T with ID = id, on a new statement of dbc.
int rowsWithId(SQLHDBC dbc, int id) {
    // A statement of its own leaves the caller's st, with its results and diagnostics, untouched.
    SQLHSTMT st = 0;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
    // -1 can't be a COUNT(*) result, so a failed fetch isn't taken for "no rows". The checks here
    // are EXPECT because gtest's ASSERT macros need a function returning void.
    int count = -1;
    SQLLEN ind = 0;
    EXPECT_EQ(execText(st, "SELECT COUNT(*) FROM APP.T WHERE ID = " + std::to_string(id)), SQL_SUCCESS);
    // The column is bound before the fetch because SQLFetch is what writes count. COUNT(*) yields
    // exactly one row, so one fetch is enough.
    EXPECT_EQ(SQLBindCol(st, 1, SQL_C_SLONG, &count, 0, &ind), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(st), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, st), SQL_SUCCESS);
    return count;
}

// Call this right after the failing call, on the handle that call reports to, since a later call
// on the handle replaces its diagnostics. rfind with position 0 is a prefix test: it returns 0 if
// the text begins with SQL0900N and npos otherwise.
void expectLost(SQLSMALLINT type, SQLHANDLE h) {
    DiagRecord d = diag(type, h);
    EXPECT_EQ(d.state, "08003");
    EXPECT_EQ(d.native, -900);
    EXPECT_EQ(d.text.rfind("SQL0900N", 0), 0u) << d.text;
    EXPECT_NE(d.text.find("SQLSTATE=08003"), std::string::npos) << d.text;
}

enum class Trigger { Fetch, ExecDirect, Prepare, Execute, EndTran, RowCount };

// rule is the line written to the faults file and trigger picks the call meant to run into it, so
// both must name the same function. sqlcode repeats the code in the rule, as the expected native
// error.
struct LossCase {
    const char* name;
    const char* rule;
    Trigger trigger;
    int sqlcode;
};

TEST(CliLostConnection, ACommunicationFailureLosesTheConnectionAndItsUnitOfWork) {
    const LossCase cases[] = {
        {"fetch -30081", "call=SQLFetch nth=2 sqlcode=-30081 tokens=\"TCP/IP\\xFFSOCKETS\"", Trigger::Fetch, -30081},
        {"exec direct -30108", "call=SQLExecDirect text=\"SYSDUMMY1\" sqlcode=-30108", Trigger::ExecDirect, -30108},
        {"prepare -1224", "call=SQLPrepare text=\"WHERE ID = 1\" times=1 sqlcode=-1224", Trigger::Prepare, -1224},
        {"execute -904", "call=SQLExecute text=\"WHERE ID = 1\" times=1 sqlcode=-904 tokens=\"1\"", Trigger::Execute, -904},
        {"end tran -30081", "call=SQLEndTran times=1 sqlcode=-30081", Trigger::EndTran, -30081},
        {"row count -1224", "call=SQLRowCount times=1 sqlcode=-1224", Trigger::RowCount, -1224},
    };
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new instance for each case keeps rows 9 and 10 and the fault rule of one case out of
        // the next.
        zurtest::TempInstance inst;
        inst.createDatabase("LOSTDB");
        inst.run("LOSTDB", "CREATE TABLE APP.T (ID INTEGER NOT NULL, NAME VARCHAR(10));"
                           "INSERT INTO APP.T VALUES (1, 'one')");
        zurtest::writeFile(inst.path() + "/faults", std::string(c.rule) + "\n");
        SQLHENV env = 0;
        SQLHDBC dbc = 0;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        ASSERT_EQ(connect(dbc, "LOSTDB"), SQL_SUCCESS);
        // With autocommit on, row 9 would be committed at once and would survive the loss, so the
        // rollback check after reconnecting would count 1 instead of 0.
        ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                  SQL_SUCCESS);
        SQLHSTMT st = 0;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
        ASSERT_EQ(execText(st, "INSERT INTO APP.T VALUES (9, 'nine')"), SQL_SUCCESS);
        // This shows that row 9 is there before the loss. It also makes the first SQLFetch of the
        // case, so the rule with nth=2 strikes the fetch in the switch below; another fetch added
        // before that would shift the count.
        ASSERT_EQ(rowsWithId(dbc, 9), 1);

        SQLRETURN r = SQL_SUCCESS;
        // Diagnostics are read from the handle the failing call was given: the statement, except
        // for SQLEndTran, which switches both variables to the connection.
        SQLHANDLE failed = st;
        SQLSMALLINT failedType = SQL_HANDLE_STMT;
        // This contains "WHERE ID = 1", the text the SQLPrepare and SQLExecute rules look for. The
        // earlier count query ends in "ID = 9" and doesn't match.
        std::string q = "SELECT ID FROM APP.T WHERE ID = 1";
        switch (c.trigger) {
            case Trigger::Fetch:
                ASSERT_EQ(execText(st, q), SQL_SUCCESS);
                r = SQLFetch(st);
                break;
            case Trigger::ExecDirect:
                r = execText(st, "SELECT 1 FROM RURORU.SYSDUMMY1");
                break;
            case Trigger::Prepare:
                r = SQLPrepare(st, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS);
                break;
            case Trigger::Execute:
                // The Execute rule names SQLExecute, so the prepare must still succeed here.
                ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS), SQL_SUCCESS);
                r = SQLExecute(st);
                break;
            case Trigger::EndTran:
                r = SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
                failed = dbc;
                failedType = SQL_HANDLE_DBC;
                break;
            case Trigger::RowCount: {
                SQLLEN rows = 0;
                r = SQLRowCount(st, &rows);
                break;
            }
        }
        EXPECT_EQ(r, SQL_ERROR);
        // The call that loses the connection reports the fault's own code, for example -30081;
        // -900 begins with the next call.
        EXPECT_EQ(diag(failedType, failed).native, c.sqlcode);

        // Every later call of the connection answers -900, 08003.
        EXPECT_EQ(execText(st, "SELECT ID FROM APP.T"), SQL_ERROR);
        expectLost(SQL_HANDLE_STMT, st);
        EXPECT_EQ(SQLFetch(st), SQL_ERROR);
        expectLost(SQL_HANDLE_STMT, st);
        EXPECT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS), SQL_ERROR);
        expectLost(SQL_HANDLE_STMT, st);
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_ERROR);
        expectLost(SQL_HANDLE_DBC, dbc);
        SQLHSTMT other = 0;
        // No statement comes into being, so the error is read from the parent connection handle.
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other), SQL_ERROR);
        expectLost(SQL_HANDLE_DBC, dbc);

        // A new connection: the rolled-back row is gone, the statement
        // handle of the lost connection works again.
        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        ASSERT_EQ(connect(dbc, "LOSTDB"), SQL_SUCCESS);
        // Row 9 was never committed and must be gone, while row 1, inserted during setup, must
        // remain.
        EXPECT_EQ(rowsWithId(dbc, 9), 0);
        EXPECT_EQ(rowsWithId(dbc, 1), 1);
        EXPECT_EQ(execText(st, "INSERT INTO APP.T VALUES (10, 'ten')"), SQL_SUCCESS);
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
        EXPECT_EQ(rowsWithId(dbc, 10), 1);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, st), SQL_SUCCESS);
        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    }
}

// Embedded SQL on the context of a connection that the call-level
// interface lost answers -900 too, until it connects again.
TEST(CliLostConnection, EmbeddedSqlOnTheSameContextSeesTheLoss) {
    zurtest::TempInstance inst;
    inst.createDatabase("LOSTDB");
    inst.run("LOSTDB", "CREATE TABLE APP.T (ID INTEGER NOT NULL)");
    // times=1 matters because the closing rowsWithId also goes through SQLExecDirect with APP.T in
    // its text and must succeed.
    zurtest::writeFile(inst.path() + "/faults", "call=SQLExecDirect text=\"APP.T\" times=1 sqlcode=-30081\n");
    sqlca ca;
    void* ctx = nullptr;
    ASSERT_EQ(sqleBeginCtx(&ctx, 1, nullptr, &ca), 0);
    ASSERT_EQ(sqleAttachToCtx(ctx, nullptr, &ca), 0);
    SQLHENV env = 0;
    SQLHDBC dbc = 0;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    // The context is set before connecting, so that the connection is made in the context this
    // thread is attached to. That is how the embedded SQL below shares it without a connect of its
    // own.
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CONTEXT, ctx, 0), SQL_SUCCESS);
    ASSERT_EQ(connect(dbc, "LOSTDB"), SQL_SUCCESS);
    SQLHSTMT st = 0;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
    EXPECT_EQ(execText(st, "SELECT ID FROM APP.T"), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, st).native, -30081);
    esql::Module m;
    EXPECT_EQ(m.immediate("INSERT INTO APP.T VALUES (1)").sqlcode, -900);
    EXPECT_EQ(m.commit().sqlcode, -900);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(connect(dbc, "LOSTDB"), SQL_SUCCESS);
    // The same Module works again after a reconnect made purely through the call-level interface.
    EXPECT_EQ(m.immediate("INSERT INTO APP.T VALUES (1)").sqlcode, 0);
    EXPECT_EQ(m.commit().sqlcode, 0);
    // Two inserts of the value 1 were issued, but the one answered with -900 left no row, so the
    // count is 1.
    EXPECT_EQ(rowsWithId(dbc, 1), 1);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, st), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    // The thread detaches before the context is ended, and both follow the release of the
    // connection that used it.
    EXPECT_EQ(sqleDetachFromCtx(ctx, nullptr, &ca), 0);
    EXPECT_EQ(sqleEndCtx(&ctx, 0, nullptr, &ca), 0);
}

}  // namespace
