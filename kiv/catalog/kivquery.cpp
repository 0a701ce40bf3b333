// kivquery.cpp - connection lookup and the shared pieces of the queries.
#include "kivquery.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "kivbind.h"
#include "kivdbconn.h"
#include "kivmsg.h"
#include "kivparm.h"
#include "kivthread.h"
#include "kivtrace.h"
#include "kivtrcrec.h"

namespace {

// Steps 1 to 3 of the lookup; withMgr creates the older record's manager.
void lookup(dbConnection*& conn, dbConn*& dbc, sqlStmtMgr*& mgr, bool withMgr) {
    // Both records are cleared so that at most one is set afterwards, the one that matches the
    // connection mode; other functions here tell the modes apart by which pointer is set. mgr is
    // not cleared, so the caller must pass it in as null.
    conn = nullptr;
    dbc = nullptr;
    if (kivThread::usingOldConnections()) {
        conn = findCurDbConnection();
        if (conn == nullptr) {
            // With no current older connection, the record embedded in the calling thread's own
            // kivThread is used instead.
            if (kivThread* t = findThread()) conn = &t->ctxRecord;
        }
        if (conn != nullptr && withMgr) {
            // The manager is created on the first lookup that needs it and kept in the record, so
            // later lookups find it there. If the allocation fails, mgr stays null and check turns
            // that into 6005.
            if (conn->stmtMgr == nullptr) {
                conn->stmtMgr = new (std::nothrow) zurSqlStmtMgr(nullptr);
                if (conn->stmtMgr == nullptr) {
                    char size[32];
                    std::snprintf(size, sizeof size, "%zu", sizeof(zurSqlStmtMgr));
                    ML_MsgToLog(543, "dbConnection::getSqlStmtMgr", 1, nullptr, nullptr, 2, size,
                                "zurSqlStmtMgr");
                }
                // The probe runs once, right after the creation attempt.
                bindZurSqlStmt(conn->rib);
            }
            mgr = conn->stmtMgr;
        }
    } else {
        dbc = findCurDbConn();
        if (dbc != nullptr && withMgr) mgr = dbc->getSqlStmtMgr();
    }
}

int check(const char* function, dbConnection* conn, dbConn* dbc, sqlStmtMgr* mgr, bool withMgr) {
    const char* text = nullptr;
    // A missing connection is tested before a missing manager, since without a connection there is
    // no manager either and the message should name the cause.
    if (kivThread::usingOldConnections() && conn == nullptr) text = "Null dbConnection";
    else if (!kivThread::usingOldConnections() && dbc == nullptr) text = "Null dbConn";
    else if (withMgr && mgr == nullptr) text = "Null sqlStmtMgr";
    if (text == nullptr) return 0;
    ML_MsgToLog(-1, function, 0, text, nullptr, 0);
    return 6005;
}

}  // namespace

int getConnAndSqlStmtMgr(dbConnection*& conn, dbConn*& dbc, sqlStmtMgr*& mgr) {
    sqlStmtMgr* found = nullptr;
    lookup(conn, dbc, found, true);
    // Without a connection the caller's mgr is left as it was. With one it is overwritten even by
    // null, and the 6005 that follows reports it.
    if (conn != nullptr || dbc != nullptr) mgr = found;
    return check("getConnAndSqlStmtMgr", conn, dbc, found, true);
}

int getConnOnly(dbConnection*& conn, dbConn*& dbc) {
    sqlStmtMgr* unused = nullptr;
    // Passing false keeps the lookup from creating a manager, and check then does not ask for one.
    lookup(conn, dbc, unused, false);
    return check("getConnOnly", conn, dbc, nullptr, false);
}

kivDbRIB* kivQryRib(dbConnection* conn, dbConn* dbc) {
    if (conn != nullptr) return &conn->rib;
    if (dbc != nullptr) return &dbc->rib;
    return nullptr;
}

char kivQryLetter(dbConnection* conn, dbConn* dbc) {
    kivDbRIB* rib = kivQryRib(conn, dbc);
    // 0 stands for no connection; the callers in the probe and procedure code show it as a blank
    // in their messages.
    return rib ? rib->dbPlatform : 0;
}

// Looks at the newer record only, so a connection in the older mode gives false whatever its
// platform letter is.
bool kivQryIsOtherVendor(dbConn* dbc) { return dbc != nullptr && dbc->rib.dbPlatform == kRibOtherVendor; }

void kivQryDbMsg(const char* function, const char* context, const char* operation,
                 sqlStmtInfoStruct& info, dbConnection* conn, dbConn* dbc, int olderSelector,
                 int newSelector) {
    // The record that is set decides both the message routine and which of the two selectors is
    // used; with neither set, no message is written.
    if (dbc != nullptr) dbc->dbMsg(function, context, operation, info, newSelector, 0, nullptr, nullptr);
    else if (conn != nullptr)
        ML_DbMsg(function, context, operation, &info.sqlca, nullptr, nullptr, olderSelector, 0,
                 nullptr, nullptr);
}

int kivQryCommit(dbConnection* conn, dbConn* dbc) {
    if (dbc != nullptr) return dbc->dbCommit();
    // The older commit takes no argument, so conn serves only to choose this branch.
    if (conn != nullptr) return dbCommit();
    return 6005;
}

void kivQryRollback(dbConnection* conn, dbConn* dbc) {
    if (dbc != nullptr) dbc->dbRollback();
    else if (conn != nullptr) dbRollback();
}

void kivQryQuotedSchema(char* out, size_t size) {
    const char* schema = pKivParm ? pKivParm->getString(2) : nullptr;
    if (schema == nullptr) schema = "";
    size_t n = 0;
    // One character can take two bytes, so a step is made only while two bytes and the terminator
    // still fit. With size 5 the last step starts at n = 2 and ends at 4 at most, leaving out[4]
    // for the zero. A longer schema is cut without notice.
    for (const char* s = schema; *s && n + 2 < size; ++s) {
        out[n++] = *s;
        if (*s == '"') out[n++] = '"';
    }
    if (size > 0) out[n < size ? n : size - 1] = 0;
}

bool kivQryCtlTable(char* out, size_t size, const char* table) {
    char schema[600];
    kivQryQuotedSchema(schema, sizeof schema);
    // Only the schema is quoted here; table goes in as given, so a name that needs delimiting must
    // arrive delimited. False means the text was cut and must not be used.
    int n = std::snprintf(out, size, "\"%s\".%s", schema, table);
    return n >= 0 && static_cast<size_t>(n) < size;
}

bool kivQryDebug() { return pKivParm != nullptr && pKivParm->getBool(1); }

void kivQryBind(sqlda* da, int index, void* data, int16_t* indicator) {
    // Only the pointers are stored, so data and indicator must stay valid until the last statement
    // that uses the descriptor has run.
    da->sqlvar[index].sqldata = static_cast<char*>(data);
    da->sqlvar[index].sqlind = indicator;
}

void kivQryText(char* out, size_t size, const var128& v) {
    int n = v.length > 128 ? 128 : v.length;
    std::snprintf(out, size, "%.*s", n, v.data);
}

int kivQryLengthRefused(const char* function, unsigned length, int capacity) {
    char text[200];
    std::snprintf(text, sizeof text, "%s: a name given with length %u is longer than %d characters", function,
                  length, capacity);
    ML_MsgToLog(-1, function, 0, text, nullptr, 0);
    return 6005;
}

int kivQryConn::find(const char* function) {
    // Fills the object's own three pointers, which its other calls then work on, so find has to
    // succeed before mgr is used.
    int rc = getConnAndSqlStmtMgr(conn, dbc, mgr);
    if (rc != 0) ML_TrcBackMsg(function, "getConnAndSqlStmtMgr", rc, nullptr);
    return rc;
}

void kivQryConn::cancel(sqlStmtHandle** handle) {
    if (mgr == nullptr || handle == nullptr || *handle == nullptr) return;
    // A separate block keeps the caller's SQL information intact, so an error can still be
    // reported after the cursor is closed.
    sqlStmtInfoStruct info;
    info.reset();
    mgr->cancelFetch(handle, info);
}

void kivQryTraceText(uint16_t component, uint16_t function, uint16_t level, const char* label, const char* text) {
    if ((trcEnabled(component, function) & level) == 0) return;
    const size_t n = text ? std::strlen(text) : 0;
    // The length is capped at 65535, so a text of 70000 characters is traced by its first 65535
    // bytes.
    _trcData(component, function, label, level, 1, 3, static_cast<int>(n > 0xFFFF ? 0xFFFF : n), text ? text : "");
}

void kivQryTraceInt(uint16_t component, uint16_t function, uint16_t level, const char* label, int32_t value) {
    if ((trcEnabled(component, function) & level) == 0) return;
    _trcData(component, function, label, level, 1, 1, 4, &value);
}

void kivQryTraceNames(uint16_t component, uint16_t function, uint16_t level, const char* label,
                      const var128* owner, const var128* name, const int16_t* numCols) {
    if ((trcEnabled(component, function) & level) == 0) return;
    // The caps keep the trace from reading past the 128-byte buffers, which matters because
    // descStoredProc traces its names before it checks their lengths.
    const int ol = owner ? (owner->length > 128 ? 128 : owner->length) : 0;
    const int nl = name ? (name->length > 128 ? 128 : name->length) : 0;
    const char* od = owner ? owner->data : "";
    const char* nd = name ? name->data : "";
    // The number after level counts the groups of type, length and pointer that follow, so it has
    // to change together with the arguments: 3 with numCols, 2 without.
    if (numCols)
        _trcData(component, function, label, level, 3, 3, ol, od, 3, nl, nd, 1, 2, numCols);
    else
        _trcData(component, function, label, level, 2, 3, ol, od, 3, nl, nd);
}
