// kivconn.cpp - a thread's database connections in the newer model: the
// node list with its control end, the current connection, connect, swap,
// detach, disconnect and the clean-up at thread exit.
#include <cstdio>
#include <cstring>
#include <new>

#include "kivmsg.h"
#include "kivparm.h"
#include "kivthread.h"
#include "kivtrace.h"
#include "zurenv.h"

namespace {

constexpr uint16_t kComp = 11;

// Failures of the connection calls are reported only while debugging.
bool debugOn() {
    // The count and the row type are tested before the value is read, so a missing parameter
    // table, a table with fewer than two rows or a row of another type counts as debugging off.
    return pKivParm && pKivParm->parmCount > 1 && pKivParm->rows[1].type == PT_BOOLEAN &&
           pKivParm->rows[1].boolValue;
}

void report(const char* function, const char* callee, int rc) {
    if (rc != 0 && debugOn()) ML_TrcBackMsg(function, callee, rc, nullptr);
}

}  // namespace

// Must run before initConn, which hands new connections the shared ctxHandle or none depending on
// oneCtx4Thread. The same flag later decides whether leaving a connection detaches its context or
// disconnects it.
int kivThread::setConnVars(char* subsystem, const char* prefix, KIVBOOL oneCtx) {
    kivTrcScope trc(kComp, 159);
    std::memset(dbSubsys, ' ', 4);
    dbSubsys[4] = 0;
    // At most four characters are copied over the blanks, so "DB" gives "DB" and two blanks, and a
    // null subsystem stays all blank.
    if (subsystem) std::memcpy(dbSubsys, subsystem, strnlen(subsystem, 4));
    std::memset(dbPlan, ' ', 8);
    dbPlan[8] = 0;
    // Up to five prefix characters are followed by the digits 910: "ABCDEFG" becomes "ABCDE910",
    // which just fills the eight characters before the terminator.
    std::snprintf(dbPlan, sizeof dbPlan, "%.5s%d%d%d", prefix ? prefix : "", 9, 1, 0);
    oneCtx4Thread = oneCtx;
    ctxHandle.shared = oneCtx;
    if (!oneCtx && sqleSetTypeCtx(1) != 0) return trc.result(913);
    return trc.result(0);
}

bool kivThread::inList(dbConn* c) const {
    for (dbConnNode* n = listStart; n; n = n->next)
        if (n->conn == c) return true;
    return false;
}

// Looks only in this thread's list. The name comparison is case-sensitive, which is why initConn
// folds the name to upper case first.
dbConn* kivThread::findConn(char type, const char* database, unsigned short user, short partition) {
    for (dbConnNode* n = listStart; n; n = n->next) {
        dbConn* c = n->conn;
        if (std::strncmp(c->alias, database, 33) != 0 || c->uid != user ||
            c->rib.dbPlatform != type)
            continue;
        // For type D the same alias and user on another partition is a different connection, so
        // the node must match too.
        if (type == 'D') {
            auto* p = dynamic_cast<pvnDbConn*>(c);
            if (p == nullptr || p->node != partition) continue;
        }
        return c;
    }
    return nullptr;
}

// Returns the thread's existing connection for these values or makes and lists a new one, without
// connecting it. Null covers a type Z request with no name, an unlisted connection of a type other
// than D, and a failed allocation.
dbConn* kivThread::initConn(char type, char* database, int (*autobind)(), unsigned short user,
                            short partition) {
    kivTrcScope trc(kComp, 160);
    if (database == nullptr && type == 'Z') return nullptr;
    const char* name = database ? database : "";
    char upper[33];
    std::snprintf(upper, sizeof upper, "%s", name);
    for (char* c = upper; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    if (dbConn* found = findConn(type, upper, user, partition)) return found;
    if (type != 'D') return nullptr;
    auto* conn = new (std::nothrow)
        pvnDbConn(name, oneCtx4Thread ? &ctxHandle : nullptr, autobind, user, partition);
    if (conn == nullptr) return nullptr;
    auto* node = new (std::nothrow) dbConnNode{conn, listStart, nullptr};
    if (node == nullptr) {
        // The connection is not in the list yet, so cleanupConns would never free it.
        delete conn;
        return nullptr;
    }
    if (listStart) listStart->prev = node;
    listStart = node;
    // New nodes go in at the head, so the first one made stays the tail and remains the control
    // connection: after A and then B the list is B, A, with ctlEnd on A.
    if (ctlEnd == nullptr) ctlEnd = node;
    return conn;
}

// Leaves the current connection unless it is keep; passing null leaves whichever is current. With
// a shared context the connection is disconnected, otherwise it stays connected and only its
// context is detached.
int kivThread::detachCurrentConn(dbConn* keep) {
    kivTrcScope trc(kComp, 158);
    if (current == nullptr || current->conn == keep) return trc.result(0);
    int rc;
    if (!oneCtx4Thread) {
        rc = current->conn->dbCtxDetach();
        report("kivThread::detachCurrentConn", "dbConn::dbCtxDetach", rc);
    } else {
        rc = current->conn->dbDisconnect();
        report("kivThread::detachCurrentConn", "dbConn::dbDisconnect", rc);
    }
    // Both are cleared even when the call above failed, so callers always continue with no current
    // connection.
    interruptCtx.store(nullptr);
    current = nullptr;
    return trc.result(rc);
}

namespace {
dbConnNode* nodeOf(dbConnNode* start, dbConn* c) {
    for (dbConnNode* n = start; n; n = n->next)
        if (n->conn == c) return n;
    return nullptr;
}
}  // namespace

int kivThread::connect(dbConn* conn, kivEnv* env) {
    kivTrcScope trc(kComp, 161);
    // Only one of the thread's own connections can be connected here.
    if (conn == nullptr) return trc.result(907);
    dbConnNode* n = nodeOf(listStart, conn);
    if (n == nullptr) return trc.result(907);
    int rc = detachCurrentConn(conn);
    report("kivThread::connect", "kivThread::detachCurrentConn", rc);
    // The connection becomes current and its context is published before dbConnect, so that an
    // interrupt can find it while the connect is still running. It stays current if the connect
    // fails.
    current = n;
    publishInterruptCtx();
    rc = conn->dbConnect(env);
    report("kivThread::connect", "dbConn::dbConnect", rc);
    publishInterruptCtx();
    return trc.result(rc);
}

// Makes conn current, attaching or connecting it as needed. If that fails it goes back to the
// previous connection, yet still returns the first failure.
int kivThread::swapTo(dbConn* conn) {
    kivTrcScope trc(kComp, 162);
    if (conn == nullptr) return trc.result(0);
    dbConn* previous = current ? current->conn : nullptr;
    int rc = detachCurrentConn(conn);
    report("kivThread::swapTo", "kivThread::detachCurrentConn", rc);
    dbConnNode* n = nodeOf(listStart, conn);
    if (n != nullptr) {
        current = n;
        publishInterruptCtx();
        bool failed = false;
        if (!oneCtx4Thread) {
            rc = conn->dbCtxAttach();
            publishInterruptCtx();
            if (rc != 0) {
                ML_TrcBackMsg("kivThread::swapTo", "dbConn::dbCtxAttach", rc, nullptr);
                failed = true;
            }
        }
        // With a shared context, detachCurrentConn disconnects, so a connection must be connected
        // again on each swap. With separate contexts only one that is not connected yet needs it.
        if (!failed && (!conn->connected || oneCtx4Thread)) {
            rc = conn->dbConnect(nullptr);
            publishInterruptCtx();
            if (rc == 0) return trc.result(0);
            report("kivThread::swapTo", "dbConn::dbConnect", rc);
            failed = true;
        }
        if (!failed) return trc.result(0);
    } else if (rc == 0) {
        return trc.result(0);
    }
    if (previous != nullptr && previous != conn) {
        // This clears current, so the nested swapTo sees no previous connection and cannot swap
        // back again: the recursion ends after one level.
        int d = detachCurrentConn(nullptr);
        report("kivThread::swapTo", "kivThred::detachCurrentConn", d);
        int b = swapTo(previous);
        if (b != 0) ML_TrcBackMsg("kivThread::swapTo", "kivThred::swapBack", b, nullptr);
    }
    return trc.result(rc);
}

// The connection keeps its node and object, so swapTo or connect can use it again; cleanupConns
// frees it.
int kivThread::disconnect(dbConn* conn) {
    kivTrcScope trc(kComp, 163);
    if (conn == nullptr || !inList(conn)) return trc.result(0);
    int rc = conn->dbDisconnect();
    report("kivThread::disconnect", "dbConn::dbDisconnect", rc);
    rc = conn->dbCtxDetach();
    report("kivThread::disconnect", "dbConn::dbCtxDetach", rc);
    interruptCtx.store(nullptr);
    current = nullptr;
    return trc.result(rc);
}

void kivThread::cleanupConns() {
    kivTrcScope trc(kComp, 164);
    // No stop may reach a connection from here on: they are deleted below.
    interruptCtx.store(nullptr);
    int rc = detachCurrentConn(nullptr);
    report("kivThread::cleanupConns", "kivThread::detachCurrentConn", rc);
    while (dbConnNode* n = listStart) {
        // The node is unlinked before its connection is closed, so the list never holds a deleted
        // entry.
        listStart = n->next;
        if (listStart) listStart->prev = nullptr;
        dbConn* c = n->conn;
        // Every context call runs on a context attached to this thread.
        rc = c->dbCtxAttach();
        if (c->connected) {
            rc = c->dbDisconnect();
            report("kivThread::cleanupConns", "dbConn::dbDisconnect", rc);
        }
        rc = c->dbCtxDetach();
        report("kivThread::cleanupConns", "dbConn::dbCtxDetach", rc);
        rc = c->dbCleanup();
        report("kivThread::cleanupConns", "dbConn::dbCleanup", rc);
        delete n;
        delete c;
    }
    // ctlEnd still points at a deleted node here; once cleared, getThrdCtlConn returns null.
    ctlEnd = current = nullptr;
}

dbConn* kivThread::getThrdCtlConn() { return ctlEnd ? ctlEnd->conn : nullptr; }
dbConn* kivThread::getCurDbConn() { return current ? current->conn : nullptr; }

// Called after each change of current and again after an attach or connect, so that the published
// handle is the one the connection holds now. Null is stored when there is no current connection
// or it is not a pvnDbConn.
void kivThread::publishInterruptCtx() {
    auto* p = current ? dynamic_cast<pvnDbConn*>(current->conn) : nullptr;
    interruptCtx.store(p ? p->contextHandle() : nullptr);
}

dbConn* findCurDbConn() {
    kivThread* t = findThread();
    return t ? t->getCurDbConn() : nullptr;
}
