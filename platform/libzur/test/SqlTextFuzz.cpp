// SqlTextFuzz.cpp - fuzz target of the statement texts that programs hand
// to the engine (the tokenizer, the dialect translator, the definitions of
// routines, modules, roles, aliases and grants): each input is executed
// through the call-level interface on a database of its own instance and
// rolled back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ZurTest.h"
#include "zurcli.h"
#include "zurenv.h"

namespace {

struct Session {
    zurtest::TempDir dir;
    SQLHENV env = 0;
    SQLHDBC dbc = 0;
    SQLHSTMT stmt = 0;
    Session() {
        std::string path = dir.path() + "/inst";
        char err[256];
        zurAdmCreateInstance(path.c_str(), err, sizeof err);
        setenv("ZUR_INSTANCE", path.c_str(), 1);
        sqlca ca;
        zurAdmCreateDatabase("FUZZ", &ca);
        zurAdmRunScript("FUZZ", nullptr,
                        "CREATE TABLE APP.T (K INTEGER, V VARCHAR(20));"
                        "CREATE FUNCTION SYSPROC.TF (A INTEGER) RETURNS TABLE (X INTEGER) SPECIFIC TF "
                        "LANGUAGE C EXTERNAL NAME 'x!tf';CREATE MODULE RURORUADM.M1",
                        nullptr, nullptr);
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
        char alias[] = "FUZZ";
        SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(alias), SQL_NTS, nullptr, 0, nullptr, 0);
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    }
    // At process exit, before the instance folder goes: the unit of work is
    // rolled back and the handles freed in reverse order.
    ~Session() {
        SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Session session;
    Session* s = &session;
    // An exact-size copy with its length: no terminator is read.
    std::string text(reinterpret_cast<const char*>(data), size);
    SQLRETURN r = SQLExecDirect(s->stmt, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    if (r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO) {
        int32_t v = 0;
        SQLLEN ind = 0;
        SQLBindCol(s->stmt, 1, SQL_C_LONG, &v, 4, &ind);
        for (int k = 0; k < 100 && SQLFetch(s->stmt) == SQL_SUCCESS; ++k) {
        }
        SQLFreeStmt(s->stmt, SQL_CLOSE);
        SQLFreeStmt(s->stmt, SQL_UNBIND);
    }
    SQLEndTran(SQL_HANDLE_DBC, s->dbc, SQL_ROLLBACK);
    return 0;
}
