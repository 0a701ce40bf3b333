// kivdbold.cpp - the older connection model's record list and the
// module-level calls that act on the calling thread's current record:
// the record lookup by key, commit and rollback, the lost-connection test.
//
// Records, their lists and the current-record pointer belong to one thread;
// nothing here locks beyond the list's own operations.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "kivdbconn.h"
#include "kivenv.h"
#include "kivmsg.h"
#include "kivodbdl.h"
#include "kivthread.h"
#include "kivthreadkey.h"
#include "kivtrace.h"
#include "zurenv.h"
#include "zursql.h"

namespace {

// One statement of the module without a section (COMMIT, ROLLBACK).
void runWithoutSection(uint16_t type, sqlca& ca) {
    // Without a section there is no program id to pass, hence the null pointers. The outcome is
    // left in ca for the caller to judge.
    sqlastrt(nullptr, nullptr, &ca);
    sqlacall(type, 0, 0, 0, nullptr);
    sqlastop(nullptr);
}

// Codes after which curDbConError gives up the current record's connection. Adding one here also
// changes dbCommit, which then returns 928 for it.
bool lostConnectionCode(int32_t sqlcode) {
    switch (sqlcode) {
    case -30081: case -30080: case -1336: case -1224: case -1024: case -924: case -923:
    case -918: case -900:
        return true;
    default:
        return false;
    }
}

}  // namespace

dbConnection* findCurDbConnection() {
    kivTrcScope trc(11, 37);
    kivThread* t = findThread();
    // Null both when the thread has no kivThread and when no record is current. The cast relies on
    // the list holding nothing but dbConnection entries.
    return t ? static_cast<dbConnection*>(t->ctxList.current) : nullptr;
}

// Returns 1 only if the code means a lost connection and the thread has a current record to mark.
// The -1224 flag in the environment is set before that second test, so it is raised even without a
// record.
int curDbConError(const sqlca* ca) {
    kivTrcScope trc(11, 50);
    if (ca == nullptr || !lostConnectionCode(ca->sqlcode)) return trc.result(0);
    if (ca->sqlcode == -1224 && pKivEnv != nullptr) pKivEnv->dbUnavailable = 1;
    dbConnection* r = findCurDbConnection();
    if (r == nullptr) return trc.result(0);
    // Only the first loss is recorded. If -1224 is followed by -900, lostSqlcode stays -1224 and
    // no second rollback runs, but the caller still gets 1.
    if (r->lostSqlcode == 0) {
        r->lostSqlcode = ca->sqlcode;
        r->connected = 0;
        dbRollback();
    }
    return trc.result(1);
}

int dbRollback() {
    kivTrcScope trc(10, 3);
    sqlca ca{};
    runWithoutSection(SQLA_ROLLBACK, ca);
    // The SQLCODE is dropped, because curDbConError also rolls back when the connection is already
    // gone and a failure there tells the caller nothing new.
    return 0;
}

int dbCommit() {
    sqlca ca{};
    runWithoutSection(SQLA_COMMIT, ca);
    if (ca.sqlcode == 0) return 0;
    // Tested first because it also marks the record. With a current record -1224 gives 928 and no
    // message here; without one it falls through, is reported and gives 911.
    if (curDbConError(&ca)) return 928;
    if (ca.sqlcode == -925) return 952;
    // A failed COMMIT is a failure for the caller, as in the connection
    // classes: the query that commits reports it.
    ML_DbMsg("dbCommit", "N/A", "COMMIT", &ca, nullptr, nullptr, 1, 0, nullptr, nullptr);
    return 911;
}

// Finds the record with the same name, uid, node and kind on the thread's list, or appends a new
// one, which is not yet connected. Null means no thread object or no memory. The list keeps the
// record, so the caller must not delete it.
dbConnection* dbCtxAdd(const char* alias, unsigned short uid, short node, int kind) {
    kivTrcScope trc(11, 36);
    // Sized like dbName, so an overlong alias is cut exactly as the stored name was and still
    // matches it.
    char name[sizeof(dbConnection::dbName)];
    std::snprintf(name, sizeof name, "%s", alias ? alias : "");
    kivThread* t = findThread();
    if (t == nullptr) {
        ML_TrcBackMsg("dbCtxAdd", "findThread", 602, nullptr);
        return nullptr;
    }
    // Done before the search, so "sample" and "SAMPLE" find one record. The cast to unsigned char
    // is needed because toupper is undefined for other negative values.
    for (char* c = name; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    for (OrdListEntry* e = t->ctxList.browseHead(); e != nullptr; e = browsePrev(e)) {
        dbConnection* r = static_cast<dbConnection*>(e);
        if (std::strcmp(r->dbName, name) == 0 && r->odbcKind == kind && r->uid == uid &&
            r->node == node)
            return r;
    }
    dbConnection* r = new (std::nothrow) dbConnection();
    if (r == nullptr) {
        const std::string size = std::to_string(sizeof(dbConnection));
        ML_MsgToLog(543, "dbCtxAdd", 1, nullptr, nullptr, 2, size.c_str(), "dbConnection");
        return nullptr;
    }
    std::memcpy(r->dbName, name, sizeof name);
    t->ctxList.putTail(r);
    r->node = node;
    r->uid = uid;
    r->odbcKind = static_cast<int16_t>(kind);
    // Kind -1 marks a record that uses no driver.
    r->isOdbc = kind != -1;
    return r;
}

dbConnection* dbConnection::getCurThrdCtx() {
    kivTrcScope trc(11, 60);
    // This is the head of the record's list, which need not be the list's current record.
    return oleAnchor != nullptr ? static_cast<dbConnection*>(oleAnchor->browseHead()) : nullptr;
}

int dbConnection::dbInit(const char* alias, const char*, int (*autobind)()) {
    std::snprintf(dbName, sizeof dbName, "%s", alias ? alias : "");
    autoBind = autobind;
    initDriverManager();
    // The first call in the process settles the connection model; once the flag is set, later
    // calls leave the choice alone.
    if (!kivThread::connectionTypeSet) {
        kivThread::connectionTypeSet = 1;
        kivThread::useOldConnections = 1;
    }
    if (sqleSetTypeCtx(1) != 0) {
        std::printf("dbInit: Could not set context type. RC=%d\n", 913);
        std::fflush(stdout);
        return 913;
    }
    return 0;
}

namespace {

OrdList* listOf(dbConnection* r) { return r->oleAnchor; }

dbConnection* currentOf(OrdList* list) {
    return list ? static_cast<dbConnection*>(list->current) : nullptr;
}

void setCurrent(dbConnection* r, dbConnection* current) {
    // A record without a list has no current pointer to change, and the call does nothing.
    if (OrdList* l = listOf(r)) l->current = current;
}

// A context call of end and swap, traced on its own (instance detach 46,
// detach 47, end 48, attach 49) with the SQLCODE it left in ca; returns the
// call's result.
template <class Call>
int contextCall(uint16_t function, const sqlca& ca, Call call) {
    // The trace gets the SQLCODE and the caller gets the call's own result. The callable must fill
    // the same ca that is passed here, and callers test both values.
    kivTrcScope trc(11, function);
    const int rc = call();
    trc.result(ca.sqlcode);
    return rc;
}

// The instance detach of the thread's current context.  Nothing attached
// (-1427) is no failure; any other failure is reported and gives false.
bool detachInstance(const char* function, int whereTo) {
    sqlca ca{};
    contextCall(46, ca, [&] { return sqledtin_api(&ca); });
    if (ca.sqlcode == 0 || ca.sqlcode == -1427) return true;
    ML_DbMsg(function, "N/A", "ZUR:sqledtin", &ca, nullptr, nullptr, whereTo, 0, nullptr, nullptr);
    return false;
}

// A driver call on the record's connection handle by the table's protocol.
template <class F>
F recordCall(const dbConnection* r, int index) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(
        odbcFunction(static_cast<OdbcEnvMap>(r->odbcKind), index)));
}

}  // namespace

// Makes this record the thread's current one: the present current record is detached or released
// first, then this one is reattached to its context or connected anew. Returns 0, 913 for a failed
// attach, or the code from dbConnectCtx.
int dbConnection::dbSwapCtx() {
    kivTrcScope trc(11, 27);
    dbConnection* c = currentOf(listOf(this));
    if (c == this) {
        // Being current is not enough: after a lost connection curDbConError leaves the record
        // current but not connected, so it is connected again.
        if (connected) return trc.result(0);
        return trc.result(dbConnectCtx(nullptr, nullptr, 0));
    }
    if (c != nullptr) {
        if (c->ctx != nullptr) {
            // The current record's instance attachment goes with it; a
            // failed detach changes nothing else.
            detachInstance("dbSwapCtx", 1);
            sqlca ca{};
            if (contextCall(47, ca, [&] { return sqleDetachFromCtx(c->ctx, nullptr, &ca); }) != 0 ||
                ca.sqlcode != 0)
                ML_DbMsg("dbSwapCtx", "N/A", "ZUR:sqleDetachFromCtx", &ca, nullptr, nullptr, 1, 0,
                         nullptr, nullptr);
            // Cleared even after a failed detach, so that a failing attach below does not leave
            // the old record listed as current.
            setCurrent(this, nullptr);
        } else if (c->connected) {
            // The thread's single embedded connection is released for this
            // record.
            if (odbcHandle == 0) disconnectZURDistributed();
            // This record has no context to reattach, so swapping back to it later goes through
            // dbConnectCtx.
            c->connected = 0;
        }
    }
    if (ctx != nullptr && connected) {
        sqlca ca{};
        contextCall(49, ca, [&] { return sqleAttachToCtx(ctx, nullptr, &ca); });
        if (ca.sqlcode == 0 || ca.sqlcode == -1443) {
            setCurrent(this, this);
            return trc.result(0);
        }
        ML_DbMsg("dbSwapCtx", "N/A", "ZUR:sqleAttachToCtx", &ca, nullptr, nullptr, 1, 0, nullptr,
                 nullptr);
        return trc.result(913);
    }
    int r = dbConnectCtx(nullptr, nullptr, 0);
    if (r != 0) ML_TrcBackMsg("dbConnection::dbSwapCtx", "dbConnection::dbConnectCtx", r, nullptr);
    return trc.result(r);
}

// Rolls back, disconnects and releases the context and driver handle. Errors in the context steps
// do not stop the rest; they only turn the result into 913.
int dbConnection::dbCtxEnd() {
    kivTrcScope trc(11, 25);
    int result = 0;
    bool swapped = true;
    // The steps below act on the thread's current connection, so the record must be swapped in
    // first. A record that never had anything open skips this and is not connected merely to be
    // ended.
    if (connected || instanceAttached || ctx != nullptr) {
        int r = dbSwapCtx();
        if (r != 0) {
            ML_TrcBackMsg("dbConnection::dbCtxEnd", "dbConnection::dbSwapCtx", r, nullptr);
            result = r;
            swapped = false;
        }
    }
    if (swapped) {
        if (connected) {
            // Must precede the disconnect, since SQLDisconnect fails while a transaction is open.
            dbRollback();
            if (odbcHandle != 0) {
                auto disconnect = recordCall<decltype(&SQLDisconnect)>(this, kOdbcDisconnect);
                if (disconnect != nullptr)
                    odbcCheck(static_cast<OdbcEnvMap>(odbcKind), kOdbcDisconnect,
                              disconnect(odbcHandle), SQL_HANDLE_DBC, odbcHandle);
            } else {
                disconnectZURDistributed();
            }
        }
        if (ctx != nullptr) {
            if (!detachInstance("dbCtxEnd", 0)) result = 913;
            sqlca ca{};
            if (contextCall(47, ca, [&] { return sqleDetachFromCtx(ctx, nullptr, &ca); }) != 0 ||
                ca.sqlcode != 0) {
                ML_DbMsg("dbCtxEnd", "N/A", "ZUR:sqleDetachFromCtx", &ca, nullptr, nullptr, 0, 0,
                         nullptr, nullptr);
                result = 913;
            }
            // Reset so that the SQLCODE of a failed detach is not taken for the result of ending
            // the context.
            ca = sqlca{};
            if (contextCall(48, ca, [&] { return sqleEndCtx(&ctx, ZUR_CTX_END_ALL, nullptr, &ca); }) != 0 ||
                ca.sqlcode != 0) {
                ML_DbMsg("dbCtxEnd", "N/A", "ZUR:sqleEndCtx", &ca, nullptr, nullptr, 0, 0, nullptr,
                         nullptr);
                result = 913;
            }
            ctx = nullptr;
        }
        connected = 0;
        setCurrent(this, nullptr);
    }
    // Outside the block above, so the handle is freed even when the swap failed. Zeroing it keeps
    // a second dbCtxEnd from freeing it again.
    if (odbcHandle != 0) {
        auto freeHandle = recordCall<decltype(&SQLFreeHandle)>(this, kOdbcFreeHandle);
        if (freeHandle != nullptr)
            odbcCheck(static_cast<OdbcEnvMap>(odbcKind), kOdbcFreeHandle,
                      freeHandle(SQL_HANDLE_DBC, odbcHandle), SQL_HANDLE_DBC, odbcHandle);
        odbcHandle = 0;
    }
    return trc.result(result);
}

// Ends and deletes every record behind the head, then ends the head itself, which stays allocated
// and on the list. Only the head's result is returned; the others' codes are dropped.
int dbCtxListEnd(OrdList* list) {
    kivTrcScope trc(11, 26);
    if (list == nullptr) return trc.result(0);
    OrdListEntry* first = list->browseHead();
    if (first == nullptr) return trc.result(0);
    for (OrdListEntry* e = browsePrev(first); e != nullptr;) {
        // Fetched before the record is unchained and deleted, when its links can no longer be
        // used.
        OrdListEntry* next = browsePrev(e);
        dbConnection* r = static_cast<dbConnection*>(e);
        r->dbCtxEnd();
        ordListDeChain(e);
        delete r;  // with its statement manager and partition list
        e = next;
    }
    return trc.result(static_cast<dbConnection*>(first)->dbCtxEnd());
}

void dbConnection::dbDisconnect() {
    kivTrcScope trc(11, 59);
    // Keeps the open work, where dbCtxEnd rolls it back. It has to run before the reset, and while
    // the record is still current, because a lost connection is noted on the current record.
    dbCommit();
    sqlca ca{};
    sqlastrt(nullptr, nullptr, &ca);
    sqlacall(SQLA_CONNECT, SQLA_CONNECT_RESET, 0, 0, nullptr);
    sqlastop(nullptr);
    if (ca.sqlcode != 0)
        ML_DbMsg("dbConnection::dbDisconnect", "N/A", "DISCONNECT", &ca, nullptr, nullptr, 0, 0,
                 nullptr, nullptr);
    connected = 0;
    setCurrent(this, nullptr);
}
