// kivdbodbc.cpp - the older connection records' connection through a
// call-level-interface driver of the driver table, and the server
// information read from it.
//
// Every driver call follows the table's calling protocol: a call that
// cannot be made counts as failed, and a failing result is reported with
// the handle it was made on.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kivdbconn.h"
#include "kivmsg.h"
#include "kivodbdl.h"
#include "kivparm.h"

namespace {

// Pointer-sized, because SQLSetConnectAttr takes integer attributes cast to SQLPOINTER.
constexpr intptr_t kReadUncommitted = 1;  // isolation of the connection's reads

// F has to be the signature of the function that index selects; the casts check nothing. A null
// table entry stays null, so callers test the result before calling through it.
template <class F>
F driverCall(OdbcEnvMap kind, int index, SQLHENV* env = nullptr) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(odbcFunction(kind, index, env)));
}

bool succeeded(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

bool debugOn() { return pKivParm != nullptr && pKivParm->isParm(1); }

// Copies at most width characters of text into a field of width + 1 bytes.
void putText(char* field, size_t width, const char* text) {
    // The precision limits how much of text is read, and the field must have room for the
    // terminator after width characters.
    std::snprintf(field, width + 1, "%.*s", static_cast<int>(width), text);
}

// Decimal value of count characters from text (stops at a non-digit).
uint16_t digits(const char* text, size_t count) {
    // For example "08.02" with a count of 2 gives 8, and "9.1" with the same count stops at the
    // point and gives 9. Callers ask for at most four digits, so the value fits 16 bits.
    unsigned value = 0;
    for (size_t k = 0; k < count && text[k] >= '0' && text[k] <= '9'; ++k)
        value = value * 10 + static_cast<unsigned>(text[k] - '0');
    return static_cast<uint16_t>(value);
}

}  // namespace

// Returns 0 once connected, otherwise 907. The handle is kept in the record when a later step
// fails, so another call skips the allocation and tries again on the same handle; dbCtxEnd frees
// it.
int dbConnection::getOdbcCon(const char* user, const char* password) {
    const OdbcEnvMap kind = static_cast<OdbcEnvMap>(odbcKind);
    int result = 907;
    if (odbcHandle == 0) {
        SQLHENV env = 0;
        auto alloc = driverCall<decltype(&SQLAllocHandle)>(kind, kOdbcAllocHandle, &env);
        SQLHANDLE dbc = 0;
        if (alloc == nullptr ||
            !succeeded(odbcCheck(kind, kOdbcAllocHandle, alloc(SQL_HANDLE_DBC, env, &dbc),
                                 SQL_HANDLE_ENV, env))) {
            odbcHandle = 0;
            return 907;
        }
        odbcHandle = dbc;
    }
    auto setAttr = driverCall<decltype(&SQLSetConnectAttr)>(kind, kOdbcSetConnectAttr);
    auto attribute = [&](SQLINTEGER id, SQLPOINTER value) {
        // A missing function gives false just like a rejected attribute, so callers need only one
        // test. Both attributes set before the connect must be accepted; a null value for
        // autocommit is the integer 0, which is off.
        return setAttr != nullptr &&
               succeeded(odbcCheck(kind, kOdbcSetConnectAttr, setAttr(odbcHandle, id, value, 0),
                                   SQL_HANDLE_DBC, odbcHandle));
    };
    // The client's own driver runs on the record's context, without
    // autocommit, so that the record's embedded SQL shares the connection.
    if (kind == ODBC_ENV_ZUR &&
        (!attribute(SQL_ATTR_CONTEXT, ctx) || !attribute(SQL_ATTR_AUTOCOMMIT, nullptr))) {
        return 907;
    }
    if (debugOn()) {
        std::printf("getOdbcCon: Connecting to %.*s with ID %s \n",
                    static_cast<int>(std::strlen(dbName)), dbName, user ? user : "(null)");
        std::fflush(stdout);
    }
    // A null user or password is passed on with length 0 instead of SQL_NTS, since SQL_NTS would
    // require a terminated string.
    auto connect = driverCall<decltype(&SQLConnect)>(kind, kOdbcConnect);
    if (connect != nullptr &&
        succeeded(odbcCheck(
            kind, kOdbcConnect,
            connect(odbcHandle, reinterpret_cast<SQLCHAR*>(dbName),
                    static_cast<SQLSMALLINT>(std::strlen(dbName)),
                    reinterpret_cast<SQLCHAR*>(const_cast<char*>(user)), user ? SQL_NTS : 0,
                    reinterpret_cast<SQLCHAR*>(const_cast<char*>(password)),
                    password ? SQL_NTS : 0),
            SQL_HANDLE_DBC, odbcHandle))) {
        connected = 1;
        // The result is ignored on purpose of the flow: a driver that refuses this isolation level
        // still leaves a usable connection and a return of 0.
        attribute(SQL_ATTR_TXN_ISOLATION,
                  reinterpret_cast<SQLPOINTER>(kReadUncommitted));
        dbOdbcSetRib();
        result = 0;
    }
    if (debugOn()) {
        std::printf("getOdbcCon: Returning RC=%d \n", result);
        std::fflush(stdout);
    }
    return result;
}

// Fills the record's server information over the open connection. The order matters: the driver
// kind and item 17 settle dbPlatform, and that decides whether the code pages are asked for at the
// end. An item that cannot be read leaves its field as it was, apart from the database name, which
// falls back to dbName.
void dbConnection::dbOdbcSetRib() {
    const OdbcEnvMap kind = static_cast<OdbcEnvMap>(odbcKind);
    auto getInfo = driverCall<decltype(&SQLGetInfo)>(kind, kOdbcGetInfo);
    char value[255];
    SQLSMALLINT length = 0;
    // One information item into value; true only for a result of exactly 0.
    auto info = [&](SQLUSMALLINT item) {
        if (getInfo == nullptr) return false;
        // The buffer is shared by all items, so it is cleared to keep an earlier answer from
        // showing through a shorter one.
        std::memset(value, 0, sizeof value);
        length = 0;
        SQLRETURN r = odbcCheck(kind, kOdbcGetInfo,
                                getInfo(odbcHandle, item, value, sizeof value, &length),
                                SQL_HANDLE_DBC, odbcHandle);
        value[sizeof value - 1] = '\0';
        return r == SQL_SUCCESS;
    };
    if (kind == ODBC_ENV_ZUR) {
        putText(rib.dbName, 16, info(16) && length > 0 ? value : dbName);
    } else {
        // For other drivers the platform and code pages are fixed here; 'C' also keeps the code
        // page queries below from running.
        rib.dbPlatform = 'C';
        putText(rib.dbName, 16, dbName);
        rib.serverCodePage = 37;
        rib.applCodePage = 850;
    }
    if (info(17)) {
        if (kind == ODBC_ENV_ZUR) {
            if (std::strncmp(value, "ZUR", 3) == 0) {
                rib.dbPlatform = 'D';
            } else if (std::strncmp(value, "XQT", 3) == 0) {
                rib.dbPlatform = 'Z';
                rib.serverCodePage = 37;
            } else if (std::strncmp(value, "JWB", 3) == 0) {
                rib.dbPlatform = 'I';
            } else if (std::strncmp(value, "GZP", 3) == 0) {
                rib.dbPlatform = 'V';
            } else {
                rib.dbPlatform = ' ';
            }
        }
        putText(rib.serverType, 16, value);
    }
    if (info(18)) {
        // "vv.rr.mmmm"
        rib.version = digits(value, 2);
        // The length tests keep short answers from being read past their end. "10.05.0003" gives
        // 10, 5 and 3, while "10.05" gives 10, 5 and 0.
        rib.release = std::strlen(value) > 3 ? digits(value + 3, 2) : 0;
        rib.modification = std::strlen(value) > 6 ? digits(value + 6, 4) : 0;
    }
    if (info(25)) rib.mode = value[0] == 'N' ? 'U' : 'R';
    if (info(13)) putText(rib.instanceName, 8, value);
    if (info(47)) putText(rib.authId, 8, value);
    if (rib.dbPlatform == 'D') {
        int32_t number = 0;
        if (info(2520)) {
            // This item arrives as a binary integer, not text; memcpy reads it without assuming
            // that the character buffer is aligned for int32_t.
            std::memcpy(&number, value, sizeof number);
            rib.applCodePage = static_cast<uint16_t>(number);
        }
        if (info(2519)) {
            std::memcpy(&number, value, sizeof number);
            rib.serverCodePage = static_cast<uint16_t>(number & 0xFFFF);
        }
    }
}

void dbConnection::chkAppDbCodePage() {
    // A difference between the code pages is only logged; the connection stays as it is and the
    // caller gets no result.
    if (rib.applCodePage == rib.serverCodePage) return;
    const std::string appl = std::to_string(rib.applCodePage);
    const std::string server = std::to_string(rib.serverCodePage);
    ML_MsgToLog(561, "dbConnection::chkAppDbCodePage", 1, nullptr, nullptr, 3, appl.c_str(),
                server.c_str(), dbName);
}
