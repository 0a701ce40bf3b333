// kivdbconn.cpp - the connection records of the runtime's threads: the
// context holder, pvnDbConn's context operations, connect, disconnect,
// interrupt and status, and the older model's record with its calls.
//
// Every connection runs on an application context that the program begins
// and attaches itself, so that the stop protocol can interrupt it from
// another thread: a connection with its own cell begins its own context on
// first use; the connections of a thread with one context per thread share
// the thread's cell, which the first of them begins, and only a context
// that is not shared is ended by dbCleanup.
#include "kivdbconn.h"

#include <signal.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "kivenv.h"
#include "kivmsg.h"
#include "kivrecovery.h"
#include "kivsqlstmt.h"
#include "kivthread.h"
#include "zurenv.h"
#include "zursql.h"

bool dbCtxHandleInit(dbPVNCtxHandle& h, int32_t shared) {
    h.ctx = static_cast<void**>(std::calloc(1, sizeof(void*)));
    h.refCount = static_cast<int16_t*>(std::malloc(sizeof(int16_t)));
    if (h.ctx == nullptr || h.refCount == nullptr) {
        std::free(h.ctx);
        std::free(h.refCount);
        h.ctx = nullptr;
        h.refCount = nullptr;
        return false;
    }
    *h.refCount = 1;
    h.shared = shared;
    return true;
}

void dbCtxHandleShare(dbPVNCtxHandle& into, const dbPVNCtxHandle& h) {
    into = h;
    if (into.refCount) ++*into.refCount;
}

void dbCtxHandleRelease(dbPVNCtxHandle& h) {
    if (h.refCount && --*h.refCount <= 0) {
        std::free(h.ctx);
        std::free(h.refCount);
    }
    h.ctx = nullptr;
    h.refCount = nullptr;
}

dbConn::~dbConn() = default;

namespace {

// CONNECT TO alias on the calling thread's current context; the SQLCA.
void connectTo(const char* alias, sqlca& ca) {
    char name[33];
    std::snprintf(name, sizeof name, "%s", alias);
    sqla_setdata_list v{name, nullptr, SQL_TYP_CSTR, sizeof name};
    // The asynchronous signals must not interrupt the CONNECT.
    recoveryMgr* m = findRcvyMgr();
    if (m) m->blockSignals(&recoveryMgr::erAsyncSigSet);
    sqlastrt(nullptr, nullptr, &ca);
    sqlaaloc(SQLA_INPUT_DA, 1, 1, nullptr);
    sqlasetdata(SQLA_INPUT_DA, 0, 1, &v, nullptr, nullptr);
    sqlacall(SQLA_CONNECT, SQLA_CONNECT_TO, SQLA_INPUT_DA, 0, nullptr);
    sqlastop(nullptr);
    if (m) m->restoreOldSignals();
}

void simpleCall(uint16_t type, uint16_t section, sqlca& ca) {
    sqlastrt(nullptr, nullptr, &ca);
    sqlacall(type, section, 0, 0, nullptr);
    sqlastop(nullptr);
}

// The status words of a probe result.
void statusWord(char* text, int rc) {
    if (text == nullptr) return;
    std::strcpy(text, rc == 0 ? "CONNECTED" : rc == 928 ? "TERMINATED" : rc == 929 ? "QUIESCED"
                                                                         : "UNDETERMINED");
}

// SQLCODEs that mean the connection or the database is gone.
bool lostConnection(int sqlcode) {
    switch (sqlcode) {
    case -1224: case -30081: case -30108: case -1035: case -1776: case -900: case -1032:
    case -1015: case -1034: return true;
    default: return false;
    }
}

}  // namespace

pvnDbConn::pvnDbConn(const char* a, dbPVNCtxHandle* handle, int (*ab)(), unsigned short user,
                     short part)
    : partition(part), autobind(ab) {
    std::snprintf(alias, sizeof alias, "%s", a ? a : "");
    for (char* c = alias; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    userNumber = user;
    rib.dbPlatform = 'D';  // findConn finds it before its first connect
    if (handle) dbCtxHandleShare(ctxHandle, *handle);
    else dbCtxHandleInit(ctxHandle, 0);
}

pvnDbConn::~pvnDbConn() {
    delete stmtMgr_;
    // The context itself is not ended here: dbCleanup comes first.
    dbCtxHandleRelease(ctxHandle);
}

namespace {

// Other connections of the thread still use a shared context while its
// counter is above 2 (the thread's own holder counts too).
bool sharedInUse(const dbPVNCtxHandle& h) { return h.shared && h.refCount && *h.refCount > 2; }

}  // namespace

int pvnDbConn::useCorrectCtxForThisConn() {
    if (ctxHandle.ctx == nullptr) return 913;
    sqlca ca{};
    void* current = nullptr;
    sqleGetCurrentCtx(&current, nullptr, &ca);
    if (current != nullptr && current != *ctxHandle.ctx && !sharedInUse(ctxHandle)) {
        sqlca d{};
        if (sqleDetachFromCtx(current, nullptr, &d) != 0 && d.sqlcode != 0) {
            dbMsg("pvnDbConn::dbDetachFromCtx", "sqleDetachFromCtx", &d);
            return 913;
        }
    }
    sqlca c{};
    const char* call = "sqleBeginCtx";
    if (*ctxHandle.ctx == nullptr) sqleBeginCtx(ctxHandle.ctx, ZUR_CTX_CREATE_ONLY, nullptr, &c);
    if (c.sqlcode == 0) {
        call = "sqleAttachToCtx";
        sqleAttachToCtx(*ctxHandle.ctx, nullptr, &c);
    }
    if (c.sqlcode != 0 && c.sqlcode != -1443) {
        dbMsg("pvnDbConn::dbCreateOrAttachCtx", call, &c);
        ML_TrcBackMsg("pvnDbConn::useCorrectCtxForThisConn", "pvnDbConn::dbCreateOrAttachCtx", 913,
                      nullptr);
        return 913;
    }
    return 0;
}

int pvnDbConn::dbCtxAttach() {
    int rc = useCorrectCtxForThisConn();
    if (rc != 0) ML_TrcBackMsg("pvnDbConn::dbCtxAttach", "pvnDbConn::useCorrectCtxForThisConn", rc, nullptr);
    return rc;
}

int pvnDbConn::dbCtxDetach() {
    if (ctxHandle.ctx == nullptr || *ctxHandle.ctx == nullptr) return 0;
    sqlca ca{};
    void* current = nullptr;
    sqleGetCurrentCtx(&current, nullptr, &ca);
    if (current != *ctxHandle.ctx || sharedInUse(ctxHandle)) return 0;
    sqlca d{};
    if (sqleDetachFromCtx(current, nullptr, &d) != 0 && d.sqlcode != 0) {
        dbMsg("pvnDbConn::dbDetachFromCtx", "sqleDetachFromCtx", &d);
        ML_TrcBackMsg("pvnDbConn::dbCtxDetach", "pvnDbConn::dbDetachFromCtx", 913, nullptr);
        return 913;
    }
    return 0;
}

int pvnDbConn::dbCleanup() {
    int rc = 0;
    if (ctxHandle.ctx && *ctxHandle.ctx && !sharedInUse(ctxHandle)) {
        sqlca ca{};
        if (sqleEndCtx(ctxHandle.ctx, ZUR_CTX_END_ALL, nullptr, &ca) != 0 && ca.sqlcode != 0) {
            dbMsg("pvnDbConn::dbEndCtx", "sqleEndCtx", &ca);
            ML_TrcBackMsg("pvnDbConn::dbCleanup", "pvnDbConn::dbEndCtx", 913, nullptr);
            rc = 913;
        }
        *ctxHandle.ctx = nullptr;
    }
    // A new own holder replaces the old one.
    dbCtxHandleRelease(ctxHandle);
    dbCtxHandleInit(ctxHandle, 0);
    return rc;
}

namespace {

struct ConnectState {
    int sqlcode;
    const char* state;
    int result;
};

// The CONNECT failures that mean the database is not available, with the
// state word and the result; null for any other failure.
const ConnectState* unavailable(const sqlca& ca) {
    static const ConnectState table[] = {
        {-1336, "TERMINATED", 928}, {-30081, "TERMINATED", 928}, {-1032, "TERMINATED", 928},
        {-1035, "QUIESCED", 929},   {-20157, "QUIESCED", 929},   {-1776, "PAXR STANDBY", 928},
        {-1117, "ROLLFORWARD PENDING", 928}, {-1044, "UNAVAILABLE", 928},
    };
    for (const auto& e : table)
        if (e.sqlcode == ca.sqlcode) return &e;
    static const ConnectState other{0, "UNAVAILABLE", 928};
    if (ca.sqlcode < 0 && (std::memcmp(ca.sqlstate, "57011", 5) == 0 ||
                           std::memcmp(ca.sqlstate, "57009", 5) == 0))
        return &other;
    return nullptr;
}

}  // namespace

int pvnDbConn::dbConnect(kivEnv* env) {
    int result = useCorrectCtxForThisConn();
    if (result != 0) {
        ML_TrcBackMsg("pvnDbConn::dbConnect", "pvnDbConn::useCorrectCtxForThisConn", result, nullptr);
        return result;
    }
    if (ctxHandle.shared) {
        sqlca c{};
        simpleCall(SQLA_COMMIT, 0, c);
    }
    if (connected) dbDisconnect();
    result = 907;
    if (partition >= 0) {
        sqle_conn_setting set[2] = {{7, static_cast<uint16_t>(partition)},
                                    {8, static_cast<uint16_t>(partition)}};
        sqlca c{};
        sqlesetc_api(set, 2, &c);
    }
    sqlca ca{};
    connectTo(alias, ca);
    const ConnectState* down = nullptr;
    bool success = false;
    if (ca.sqlcode == 0) {
        if (ca.sqlwarn[0] == 'W' && (ca.sqlwarn[2] == 'D' || ca.sqlwarn[2] == 'I')) {
            static const ConnectState quiesced{0, "QUIESCED", 929};
            down = &quiesced;
        } else {
            result = 0;
            success = true;
        }
    } else if (ca.sqlcode == 863) {
        success = true;  // the preset result stands
    } else {
        down = unavailable(ca);
    }
    if (down != nullptr) {
        result = down->result;
        std::snprintf(state, sizeof state, "%s", down->state);
        if (result == 929) {
            sqlca q{};
            simpleCall(SQLA_QUIESCE_FOLLOWUP, 24, q);
        }
        connected = 0;
        reportConnFail = 0;
    } else if (success) {
        lostSqlcode = 0;
        connected = 1;
        std::snprintf(state, sizeof state, "CONNECTED");
        if (env) std::memcpy(reinterpret_cast<char*>(&env->rib) + 232, &rib, 152);
        reportConnFail = 1;
    }
    connAttempted = 1;
    lastReconnect = static_cast<long>(std::time(nullptr));
    kivEnv* e = env ? env : pKivEnv;
    if (result == 0) e->dbUnavailable = 0;
    else if (result == 929) e->dbUnavailable = 1;
    return result;
}

int pvnDbConn::dbDisconnect() {
    int rc = useCorrectCtxForThisConn();
    if (rc != 0) ML_TrcBackMsg("pvnDbConn::dbDisconnect", "pvnDbConn::useCorrectCtxForThisConn", rc, nullptr);
    if (connected) {
        dbRollback();
        sqlca ca{};
        simpleCall(SQLA_CONNECT, SQLA_CONNECT_RESET, ca);
        if (ca.sqlcode < 0) {
            ML_TrcBackMsg("pvnDbConn::dbDisconnect", "zurDbConn::disconnect", 913, nullptr);
            rc = 913;
        }
    }
    connected = 0;
    return rc;
}

int pvnDbConn::dbCommit() {
    sqlca ca{};
    simpleCall(SQLA_COMMIT, 0, ca);
    return ca.sqlcode < 0 ? ca.sqlcode : 0;
}

int pvnDbConn::dbRollback() {
    sqlca ca{};
    simpleCall(SQLA_ROLLBACK, 0, ca);
    return ca.sqlcode < 0 ? ca.sqlcode : 0;
}

sqlStmtMgr* pvnDbConn::getSqlStmtMgr() {
    if (stmtMgr_ == nullptr) stmtMgr_ = new (std::nothrow) zurSqlStmtMgr(this);
    return stmtMgr_;
}

void pvnDbConn::dbMsg(const char* function, const char* request, const sqlca* ca) {
    ML_DbMsg(function, "N/A", request, ca, nullptr, nullptr, 0, 0, nullptr, nullptr);
}

bool pvnDbConn::chkDbMsgConnErr(const sqlca* ca) {
    if (ca == nullptr || !lostConnection(ca->sqlcode)) return false;
    if (ca->sqlcode == -1224) pKivEnv->dbUnavailable = 1;
    connected = 0;
    lostSqlcode = ca->sqlcode;
    return true;
}

int pvnDbConn::dbQueryStatus(char* statusText) {
    int rc;
    if (!connected || rib.dirEntryType == '0') {
        rc = dbConnect(nullptr);
    } else {
        // The probe: a trivial query chosen by the server letter.
        const char* probe = rib.dbPlatform == 'I' ? "SELECT 1 FROM JWBSYS2.SYSTABLES"
                          : rib.dbPlatform == 'V' ? "SELECT 1 FROM SYSTEM.SYSCATALOG"
                                                  : "SELECT 1 FROM RURORU.SYSDUMMY1";
        char text[64];
        std::snprintf(text, sizeof text, "%s", probe);
        sqlStmtMgr* m = getSqlStmtMgr();
        sqlStmtInfoStruct info{};
        rc = m != nullptr && m->validateStmt(text, info, 3) == 0 ? 0 : dbConnect(nullptr);
    }
    statusWord(statusText, rc);
    return rc;
}

int pvnDbConn::dbCtxInterrupt() {
    sqlca ca{};
    void* ctx = ctxHandle.ctx ? *ctxHandle.ctx : nullptr;
    if (sqleInterruptCtx(ctx, nullptr, &ca) != 0) {
        ML_TrcBackMsg("pvnDbConn::dbCtxInterrupt", "sqleInterruptCtx", ca.sqlcode, nullptr);
        return 913;
    }
    return 0;
}

// ---------------------------------------------------------------- older model

dbConnection::dbConnection()
    : dbName{}, ctx(nullptr), partition(0xFFFF), node(-1), odbcKind(-1),
      rib(kivRibHolder::olderRecord), connected(0), lostSqlcode(0), lastReconnect(0),
      stmtMgr(nullptr) {
    std::strcpy(eyeCatcher, "KivCtxE");
}

dbConnection::~dbConnection() { delete stmtMgr; }

int dbConnection::dbConnectCtx(kivEnv* env, int (*)(), int32_t) {
    sqlca ca{};
    // The record's own context, which the stop protocol interrupts.
    if (ctx == nullptr && sqleBeginCtx(&ctx, ZUR_CTX_CREATE_ONLY, nullptr, &ca) != 0) return 913;
    if (sqleAttachToCtx(ctx, nullptr, &ca) != 0 && ca.sqlcode != -1443) return 913;
    connectTo(dbName, ca);
    if (ca.sqlcode >= 0) {
        connected = 1;
        if (env) env->dbUnavailable = 0;
        if (kivThread* t = findThread()) t->ctxList.current = this;
        return 0;
    }
    connected = 0;
    lastReconnect = static_cast<long>(std::time(nullptr));
    if (lostConnection(ca.sqlcode)) {
        lostSqlcode = ca.sqlcode;
        (env ? env : pKivEnv)->dbUnavailable = 1;
    }
    return ca.sqlcode;
}

namespace {

dbConnection* currentRecord() {
    kivThread* t = findThread();
    return t ? static_cast<dbConnection*>(t->ctxList.current) : nullptr;
}

}  // namespace

int queryZURStatus(char* statusText, dbConnection* c) {
    if (c == nullptr) c = currentRecord();
    if (c == nullptr) return 602;
    if (!c->connected) return c->dbConnectCtx(nullptr, nullptr, 0);
    sqlca ca{};
    simpleCall(SQLA_COMMIT, 0, ca);
    int rc = 0;
    if (ca.sqlcode < 0) {
        c->connected = 0;
        rc = c->dbConnectCtx(nullptr, nullptr, 0);
    }
    statusWord(statusText, rc);
    return rc;
}

int dbCommit() {
    if (currentRecord() == nullptr) return 602;
    sqlca ca{};
    simpleCall(SQLA_COMMIT, 0, ca);
    return ca.sqlcode < 0 ? ca.sqlcode : 0;
}

int dbRollback() {
    if (currentRecord() == nullptr) return 602;
    sqlca ca{};
    simpleCall(SQLA_ROLLBACK, 0, ca);
    return ca.sqlcode < 0 ? ca.sqlcode : 0;
}

// The call-level-interface driver table allocates environments; while it
// holds none there is nothing to free.
void odbcDelEnv() {}
