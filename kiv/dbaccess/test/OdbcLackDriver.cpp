// OdbcLackDriver.cpp - a driver library for the driver table's tests that
// offers every entry point of the stand-in's call-level interface except
// SQLGetLength.  Each entry point forwards to libzur.so, which the library
// opens itself rather than linking it: a linked libzur.so would make its
// SQLGetLength visible through this library's handle.
#include <dlfcn.h>

#include "zurcli.h"

namespace {
void* real(const char* name) {
    static void* library = dlopen("libzur.so", RTLD_NOW | RTLD_LOCAL);
    return library ? dlsym(library, name) : nullptr;
}
}  // namespace

// Defines one exported function that passes its arguments on unchanged. FORWARD(SQLFetch,
// (SQLHSTMT a), (a)) becomes SQLFetch(SQLHSTMT a), which looks up "SQLFetch" through real() on its
// first call, keeps the address, and calls it with (a). If the lookup gave null, this and every
// later call returns SQL_ERROR without reaching a driver. extern "C" keeps the name plain so that
// dlsym can find it, and decltype takes the pointer type from the declaration in zurcli.h, so the
// parameters here must agree with that header.
#define FORWARD(name, params, args)                                          \
    extern "C" SQLRETURN name params {                                       \
        static void* address = real(#name);                                  \
        if (address == nullptr) return SQL_ERROR;                            \
        return reinterpret_cast<decltype(&::name)>(address) args;            \
    }

// The parameter list and the argument list each need their own parentheses, or their commas would
// split them into further macro arguments. The arguments must repeat the parameters in the same
// order. The list holds 33 entry points, which is the resolved=33 that the driver table test
// expects from these libraries; adding or removing one changes that number, and adding
// SQLGetLength would take away the case that the test is for.
FORWARD(SQLAllocHandle, (SQLSMALLINT a, SQLHANDLE b, SQLHANDLE* c), (a, b, c))
FORWARD(SQLBindCol, (SQLHSTMT a, SQLUSMALLINT b, SQLSMALLINT c, SQLPOINTER d, SQLLEN e, SQLLEN* f),
        (a, b, c, d, e, f))
FORWARD(SQLBindParameter,
        (SQLHSTMT a, SQLUSMALLINT b, SQLSMALLINT c, SQLSMALLINT d, SQLSMALLINT e, SQLULEN f,
         SQLSMALLINT g, SQLPOINTER h, SQLLEN i, SQLLEN* j),
        (a, b, c, d, e, f, g, h, i, j))
FORWARD(SQLCancel, (SQLHSTMT a), (a))
FORWARD(SQLCloseCursor, (SQLHSTMT a), (a))
FORWARD(SQLColAttribute,
        (SQLHSTMT a, SQLUSMALLINT b, SQLUSMALLINT c, SQLPOINTER d, SQLSMALLINT e, SQLSMALLINT* f,
         SQLLEN* g),
        (a, b, c, d, e, f, g))
FORWARD(SQLColumns,
        (SQLHSTMT a, SQLCHAR* b, SQLSMALLINT c, SQLCHAR* d, SQLSMALLINT e, SQLCHAR* f, SQLSMALLINT g,
         SQLCHAR* h, SQLSMALLINT i),
        (a, b, c, d, e, f, g, h, i))
FORWARD(SQLConnect,
        (SQLHDBC a, SQLCHAR* b, SQLSMALLINT c, SQLCHAR* d, SQLSMALLINT e, SQLCHAR* f, SQLSMALLINT g),
        (a, b, c, d, e, f, g))
FORWARD(SQLDataSources,
        (SQLHENV a, SQLUSMALLINT b, SQLCHAR* c, SQLSMALLINT d, SQLSMALLINT* e, SQLCHAR* f,
         SQLSMALLINT g, SQLSMALLINT* h),
        (a, b, c, d, e, f, g, h))
FORWARD(SQLDescribeCol,
        (SQLHSTMT a, SQLUSMALLINT b, SQLCHAR* c, SQLSMALLINT d, SQLSMALLINT* e, SQLSMALLINT* f,
         SQLULEN* g, SQLSMALLINT* h, SQLSMALLINT* i),
        (a, b, c, d, e, f, g, h, i))
FORWARD(SQLDescribeParam,
        (SQLHSTMT a, SQLUSMALLINT b, SQLSMALLINT* c, SQLULEN* d, SQLSMALLINT* e, SQLSMALLINT* f),
        (a, b, c, d, e, f))
FORWARD(SQLDisconnect, (SQLHDBC a), (a))
FORWARD(SQLEndTran, (SQLSMALLINT a, SQLHANDLE b, SQLSMALLINT c), (a, b, c))
FORWARD(SQLExecDirect, (SQLHSTMT a, SQLCHAR* b, SQLINTEGER c), (a, b, c))
FORWARD(SQLExecute, (SQLHSTMT a), (a))
FORWARD(SQLExtendedFetch, (SQLHSTMT a, SQLUSMALLINT b, SQLLEN c, SQLULEN* d, SQLUSMALLINT* e),
        (a, b, c, d, e))
FORWARD(SQLFetch, (SQLHSTMT a), (a))
FORWARD(SQLForeignKeys,
        (SQLHSTMT a, SQLCHAR* b, SQLSMALLINT c, SQLCHAR* d, SQLSMALLINT e, SQLCHAR* f, SQLSMALLINT g,
         SQLCHAR* h, SQLSMALLINT i, SQLCHAR* j, SQLSMALLINT k, SQLCHAR* l, SQLSMALLINT m),
        (a, b, c, d, e, f, g, h, i, j, k, l, m))
FORWARD(SQLFreeHandle, (SQLSMALLINT a, SQLHANDLE b), (a, b))
FORWARD(SQLFreeStmt, (SQLHSTMT a, SQLUSMALLINT b), (a, b))
FORWARD(SQLGetDiagRec,
        (SQLSMALLINT a, SQLHANDLE b, SQLSMALLINT c, SQLCHAR* d, SQLINTEGER* e, SQLCHAR* f,
         SQLSMALLINT g, SQLSMALLINT* h),
        (a, b, c, d, e, f, g, h))
FORWARD(SQLGetInfo, (SQLHDBC a, SQLUSMALLINT b, SQLPOINTER c, SQLSMALLINT d, SQLSMALLINT* e),
        (a, b, c, d, e))
FORWARD(SQLGetPosition,
        (SQLHSTMT a, SQLSMALLINT b, SQLINTEGER c, SQLINTEGER d, SQLCHAR* e, SQLINTEGER f,
         SQLUINTEGER g, SQLUINTEGER* h, SQLINTEGER* i),
        (a, b, c, d, e, f, g, h, i))
FORWARD(SQLGetSubString,
        (SQLHSTMT a, SQLSMALLINT b, SQLINTEGER c, SQLUINTEGER d, SQLUINTEGER e, SQLSMALLINT f,
         SQLPOINTER g, SQLINTEGER h, SQLINTEGER* i, SQLINTEGER* j),
        (a, b, c, d, e, f, g, h, i, j))
FORWARD(SQLNumResultCols, (SQLHSTMT a, SQLSMALLINT* b), (a, b))
FORWARD(SQLPrepare, (SQLHSTMT a, SQLCHAR* b, SQLINTEGER c), (a, b, c))
FORWARD(SQLRowCount, (SQLHSTMT a, SQLLEN* b), (a, b))
FORWARD(SQLSetConnectAttr, (SQLHDBC a, SQLINTEGER b, SQLPOINTER c, SQLINTEGER d), (a, b, c, d))
FORWARD(SQLSetCursorName, (SQLHSTMT a, SQLCHAR* b, SQLSMALLINT c), (a, b, c))
FORWARD(SQLSetEnvAttr, (SQLHENV a, SQLINTEGER b, SQLPOINTER c, SQLINTEGER d), (a, b, c, d))
FORWARD(SQLSetStmtAttr, (SQLHSTMT a, SQLINTEGER b, SQLPOINTER c, SQLINTEGER d), (a, b, c, d))
FORWARD(SQLSpecialColumns,
        (SQLHSTMT a, SQLUSMALLINT b, SQLCHAR* c, SQLSMALLINT d, SQLCHAR* e, SQLSMALLINT f, SQLCHAR* g,
         SQLSMALLINT h, SQLUSMALLINT i, SQLUSMALLINT j),
        (a, b, c, d, e, f, g, h, i, j))
FORWARD(SQLStatistics,
        (SQLHSTMT a, SQLCHAR* b, SQLSMALLINT c, SQLCHAR* d, SQLSMALLINT e, SQLCHAR* f, SQLSMALLINT g,
         SQLUSMALLINT h, SQLUSMALLINT i),
        (a, b, c, d, e, f, g, h, i))
