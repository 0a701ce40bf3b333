// CliCalls.h - helpers of the tests that call the call-level interface:
// a connected session, its statements, and the diagnostic records.
#ifndef ZUR_LIBZUR_TEST_CLICALLS_H
#define ZUR_LIBZUR_TEST_CLICALLS_H

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "zurcli.h"

namespace {

// Environment and connection handles of one test, freed in reverse order.
struct CliSession {
    SQLHENV env = 0;
    SQLHDBC dbc = 0;
    // EXPECT rather than ASSERT, because ASSERT returns from the function and a constructor cannot
    // use it; after a failed step the later calls still run, with whatever handle they have.
    explicit CliSession(const std::string& alias) {
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLSetConnection(dbc), SQL_SUCCESS);
        // SQLConnect takes a pointer to non-const characters, so the name is passed from a local
        // copy.
        std::string a = alias;
        EXPECT_EQ(SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(a.data()), static_cast<SQLSMALLINT>(a.size()), nullptr, 0,
                             nullptr, 0),
                  SQL_SUCCESS);
    }
    ~CliSession() {
        // Ends any open transaction first, since SQLDisconnect refuses a connection with work
        // still pending.
        SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    }
    // The caller owns the handle and frees it, as exec does.
    SQLHSTMT stmt() {
        SQLHSTMT s = 0;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s), SQL_SUCCESS);
        return s;
    }
    // Only the return code outlives the call: the statement handle is freed here and its
    // diagnostic records go with it. To read them with diag, run the text on a handle from stmt.
    SQLRETURN exec(const std::string& text) {
        SQLHSTMT s = stmt();
        std::string t = text;
        SQLRETURN r = SQLExecDirect(s, reinterpret_cast<SQLCHAR*>(t.data()), SQL_NTS);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        return r;
    }
};

inline std::string processUserUpper() {
    std::string n = getpwuid(geteuid())->pw_name;
    // toupper is undefined for negative values, which a plain char above 127 can be, hence the
    // unsigned char cast.
    for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return n;
}

struct DiagRecord {
    SQLRETURN result;
    std::string state;
    SQLINTEGER native = 0;
    std::string text;
};

inline DiagRecord diag(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT record = 1) {
    // Zeroed so that state and text come back as empty strings when there is no such record; state
    // holds five characters and a NUL.
    SQLCHAR state[6] = {}, text[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLRETURN r = SQLGetDiagRec(type, h, record, state, &native, text, sizeof text, &len);
    return {r, reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(text)};
}

// Fits only items whose value is a character string: the reported length must equal strlen of the
// buffer.
inline std::string info(SQLHDBC dbc, SQLUSMALLINT item) {
    char buf[255] = {};
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetInfo(dbc, item, buf, sizeof buf, &len), SQL_SUCCESS) << item;
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(std::strlen(buf)));
    return buf;
}

// The names of the result columns of a prepared statement, as
// SQLDescribeCol gives them.
inline std::vector<std::string> columnNames(SQLHSTMT st) {
    SQLSMALLINT n = 0;
    EXPECT_EQ(SQLNumResultCols(st, &n), SQL_SUCCESS);
    std::vector<std::string> out;
    // Result columns count from 1.
    for (SQLSMALLINT k = 1; k <= n; ++k) {
        SQLCHAR name[129] = {};
        SQLSMALLINT len = 0;
        EXPECT_EQ(SQLDescribeCol(st, static_cast<SQLUSMALLINT>(k), name, sizeof name, &len, nullptr, nullptr, nullptr,
                                 nullptr),
                  SQL_SUCCESS);
        out.push_back(reinterpret_cast<char*>(name));
    }
    return out;
}

}  // namespace

#endif
