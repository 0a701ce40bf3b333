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
    sqlastrt(nullptr, nullptr, &ca);
    sqlacall(type, 0, 0, 0, nullptr);
    sqlastop(nullptr);
}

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
    return t ? static_cast<dbConnection*>(t->ctxList.current) : nullptr;
}

int curDbConError(const sqlca* ca) {
    kivTrcScope trc(11, 50);
    if (ca == nullptr || !lostConnectionCode(ca->sqlcode)) return trc.result(0);
    if (ca->sqlcode == -1224 && pKivEnv != nullptr) pKivEnv->dbUnavailable = 1;
    dbConnection* r = findCurDbConnection();
    if (r == nullptr) return trc.result(0);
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
    return 0;
}

int dbCommit() {
    sqlca ca{};
    runWithoutSection(SQLA_COMMIT, ca);
    if (ca.sqlcode == 0) return 0;
    if (curDbConError(&ca)) return 928;
    if (ca.sqlcode == -925) return 952;
    // A failed COMMIT is a failure for the caller, as in the connection
    // classes: the query that commits reports it.
    ML_DbMsg("dbCommit", "N/A", "COMMIT", &ca, nullptr, nullptr, 1, 0, nullptr, nullptr);
    return 911;
}

dbConnection* dbCtxAdd(const char* alias, unsigned short uid, short node, int kind) {
    kivTrcScope trc(11, 36);
    char name[sizeof(dbConnection::dbName)];
    std::snprintf(name, sizeof name, "%s", alias ? alias : "");
    kivThread* t = findThread();
    if (t == nullptr) {
        ML_TrcBackMsg("dbCtxAdd", "findThread", 602, nullptr);
        return nullptr;
    }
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
    r->isOdbc = kind != -1;
    return r;
}

dbConnection* dbConnection::getCurThrdCtx() {
    kivTrcScope trc(11, 60);
    return oleAnchor != nullptr ? static_cast<dbConnection*>(oleAnchor->browseHead()) : nullptr;
}

int dbConnection::dbInit(const char* alias, const char*, int (*autobind)()) {
    std::snprintf(dbName, sizeof dbName, "%s", alias ? alias : "");
    autoBind = autobind;
    initDriverManager();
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
