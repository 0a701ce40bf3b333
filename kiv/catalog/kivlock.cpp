// kivlock.cpp - single-instance lock and signal wait.
#include "kivlock.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kivcmds.h"
#include "kivdbconn.h"
#include "kivenv.h"
#include "kivmsg.h"
#include "kivparm.h"
#include "kivprobe.h"
#include "kivquery.h"
#include "kivrecovery.h"
#include "kivthread.h"
#include "kivthreadkey.h"
#include "kivtrace.h"
#include "ordlist.h"
#include "ossTime.h"

namespace {

// Holds an exclusive table lock on a helper thread so that a second instance of the program cannot
// start, and uses the same thread routine as a plain signal waiter. lockPgmInstance hands a heap
// block with the table name to HoldLockMain and polls the thread's state until the lock is
// reported or time runs out. The lock lasts as long as the helper's transaction, so the thread
// stays connected while it waits for a signal. Without a block, as in
// waitForDBMSRecoveryOrProgramStop, the thread opens no connection and only waits.
const char* stateName(int s) {
    switch (s) {
    case TS_EXIST: return "EXIST";
    case TS_START: return "START";
    case TS_INIT: return "INIT";
    case TS_RUN: return "RUN";
    case TS_REST: return "REST";
    case TS_STOP: return "STOP";
    case TS_WAIT: return "WAIT";
    case TS_DBWAIT: return "DBWAIT";
    default: return "UNKNOWN";
    }
}

// A failure, or a missing recovery manager (602), is traced but not returned, so callers carry on.
// Both callers come here only after the helper thread has been created.
void blockGlobal(const char* function) {
    recoveryMgr* r = findRcvyMgr();
    int rc = r != nullptr ? r->blockSignals(&recoveryMgr::erGblSigSet) : 602;
    if (rc != 0) {
        ML_TrcBackMsg("blockGlobalSignals", "blockSignals", rc, nullptr);
        ML_TrcBackMsg(function, "blockGlboalSignals", rc, nullptr);
    }
}

}  // namespace

int lockTableExclusive(const char* schema, const char* table) {
    static const char* function = "lockTableExclusive";
    kivTrcScope trc(10, 1);
    char s[300], t[300];
    int rc = kivQryDelimitName(s, sizeof s, schema, schema ? std::strlen(schema) : 0, function);
    if (rc == 0) rc = kivQryDelimitName(t, sizeof t, table, table ? std::strlen(table) : 0, function);
    if (rc != 0) return trc.result(rc);
    char text[700];
    // Two delimited names of at most 299 characters and 30 of fixed text make 628, which fits the
    // 700.
    std::snprintf(text, sizeof text, "LOCK TABLE %s.%s IN EXCLUSIVE MODE", s, t);
    kivQryTraceText(10, 1, kQryTrcBasic, "SQL statement", text);
    kivQryConn q;
    rc = q.find(function);
    if (rc != 0) return trc.result(rc);
    sqlStmtHandle* handle = nullptr;
    sqlStmtInfoStruct info;
    info.reset();
    rc = q.mgr->execDDL(text, &handle, info, 0);
    if (rc == 915) kivQryTraceInt(10, 1, kQryTrcBasic, "LOCK TABLE timeout", info.sqlcode);
    // 915 goes back without a log message: it is the expected answer when another instance holds
    // the lock, and lockPgmInstance words it for the user. No commit follows a success, because
    // that would release the lock.
    if (rc == 0 || rc == 915) return trc.result(rc);
    if (rc == 903) {
        if (info.sqlcode == 942 || info.sqlcode == -204) {
            ML_MsgToLog(528, function, 1, nullptr, nullptr, 2, schema, table);
            return trc.result(921);
        }
        return trc.result(903);
    }
    char context[300];
    std::snprintf(context, sizeof context, "%s.%s", schema, table);
    q.dbMsg(function, context, "LOCK TABLE", info);
    return trc.result(rc);
}

extern "C" void* HoldLockMain(void* arg) {
    static const char* function = "HoldLockMain";
    kivTrcScope trc(11, 10);
    auto* self = static_cast<kivThread*>(arg);
    int rc = self->prologue();
    // A failed prologue is only traced here; the thread leaves after the recovery point, which is
    // given the same rc. The steps below count on threadExit not coming back.
    if (rc != 0) ML_TrcBackMsg("threadPrologue", "kivThread::prologue", rc, nullptr);
    KIV_RECOVERY_POINT(self, rc);
    if (rc != 0) {
        ML_TrcBackMsg(function, "kivThread::threadPrologue", rc, nullptr);
        self->threadExit(rc);
    }
    auto* block = static_cast<kivLockArg*>(self->argument);
    dbConn* conn = nullptr;
    if (block != nullptr) {
        if (kivThread::usingOldConnections()) {
            if (self->ctxRecord.dbConnectCtx(pKivEnv, nullptr, 0) != 0) {
                ML_TrcBackMsg(function, "dbConnection::dbConnectCtx", 913, nullptr);
                self->threadExit(913);
            }
            rc = dbCommit();
            if (rc != 0) {
                ML_TrcBackMsg(function, "dbCommit", rc, nullptr);
                self->threadExit(rc);
            }
        } else {
            char db[64];
            std::snprintf(db, sizeof db, "%s", pKivParm ? pKivParm->getString(0) : "");
            conn = self->initConn('D', db, nullptr, 0, -1);
            if (conn == nullptr) {
                ML_MsgToLog(543, function, 1, nullptr, nullptr, 2, "256", "dbConn");
                self->threadExit(0);
            }
            rc = self->connect(conn, pKivEnv);
            if (rc != 0) {
                ML_TrcBackMsg(function, "kivthread::connect", rc, nullptr);
                self->threadExit(rc);
            }
        }
    }
    // TS_RUN says the connection stands, TS_REST that the lock is held. lockPgmInstance reads
    // both, so TS_REST must not be set before the lock is granted.
    self->state = TS_RUN;
    if (block != nullptr) {
        rc = lockTableExclusive(block->schema, block->table);
        if (rc != 0) ML_TrcBackMsg(function, "lockTableExclusive", rc, nullptr);
        else self->state = TS_REST;
    }
    // Keeps the thread, and with it the open transaction, in place. After a failed lock the wait
    // is skipped and the thread goes on to disconnect and exit with that code.
    if (rc == 0) self->rcvy.erSigWait();
    if (block != nullptr) {
        int drc;
        if (kivThread::usingOldConnections()) {
            drc = self->ctxRecord.dbCtxEnd();
            if (drc != 0) ML_TrcBackMsg(function, "dbConnection::dbCtxEnd", drc, nullptr);
        } else {
            drc = self->disconnect(conn);
            if (drc != 0) ML_TrcBackMsg(function, "kivThread::disconnect", drc, nullptr);
        }
        // A failed disconnect gives 913 only if nothing failed earlier, so the code of the lock
        // attempt is not hidden.
        if (drc != 0 && rc == 0) rc = 913;
    }
    trc.result(rc);
    self->threadExit(rc);
}

int lockPgmInstance(OrdList* list, char* table, char* schema) {
    static const char* function = "lockPgmInstance";
    kivTrcScope trc(10, 8);
    kivLockArg* block = nullptr;
    if (table != nullptr) {
        const char* s = schema != nullptr ? schema : (pKivParm ? pKivParm->getString(2) : "");
        if (s == nullptr) s = "";
        // Names of exactly 128 characters pass; longer ones are refused before anything is
        // allocated.
        if (std::strlen(s) > 128 || std::strlen(table) > 128) {
            ML_MsgToLog(-1, function, 0, "lockPgmInstance: a schema or table name over 128 characters", nullptr, 0);
            return trc.result(6005);
        }
        block = static_cast<kivLockArg*>(std::calloc(1, sizeof(kivLockArg)));
        if (block == nullptr) {
            char size[16];
            std::snprintf(size, sizeof size, "%zu", sizeof(kivLockArg));
            ML_MsgToLog(543, function, 1, nullptr, nullptr, 2, size, "kivLockArg");
            return trc.result(801);
        }
        std::snprintf(block->schema, sizeof block->schema, "%s", s);
        std::snprintf(block->table, sizeof block->table, "%s", table);
        int rc = 0;
        // Ends the caller's own transaction first, since locks it holds on the table would keep
        // the helper's connection from getting the exclusive one. Without a current connection
        // there is nothing to commit and rc stays 0.
        if (kivThread::usingOldConnections()) rc = dbCommit();
        else if (dbConn* c = findCurDbConn()) rc = c->dbCommit();
        if (rc != 0) {
            std::free(block);
            ML_TrcBackMsg(function, "dbCommit", rc, nullptr);
            return trc.result(rc);
        }
    }
    int rc = 0;
    kivThread* t = createThread(rc, list, HoldLockMain, "HoldLThread", pKivParm ? pKivParm->getString(0) : nullptr,
                                0, block, 0, 0);
    if (t == nullptr || rc != 0) {
        // The block belongs to the thread once one exists, so it is freed here only when none was
        // created.
        if (t == nullptr) std::free(block);
        ML_TrcBackMsg(function, "createThread", rc, nullptr);
        return trc.result(rc != 0 ? rc : 802);
    }
    int sleeps = 0;
    for (;;) {
        int s = t->state;
        if (s == TS_STOP) break;
        // Success counts only within the first 15 checks. A thread found resting at the sixteenth,
        // after 15 rests, is treated as too late and stopped below.
        if (s == TS_REST || s == TS_WAIT) {
            if (sleeps < 15) {
                blockGlobal(function);
                return trc.result(0);
            }
            break;
        }
        if (sleeps >= 15) break;
        // A point safe to leave: a stop signal recorded meanwhile goes to
        // the recovery from here.
        if (recoveryMgr* m = findRcvyMgr())
            m->erRestSafely(2000);
        else
            ossSleep(2000);
        ++sleeps;
    }
    ML_MsgToLog(8005, function, 0, nullptr, nullptr, 2, t->name, stateName(t->state));
    // State and exit code are taken before t->stop(), so the choice below rests on how the thread
    // stood when polling ended.
    int s = t->state;
    int code = t->exitCode;
    if (code == 915 || sleeps >= 15) {
        // TS_INIT means the thread never got as far as TS_RUN, so the connection is reported
        // (907). Otherwise the lock is taken to be held elsewhere: a thread stopped with 915 gives
        // 2004. Other codes, such as 921 for a missing table, pass through unchanged.
        if (s == TS_INIT) {
            const char* db = pKivParm ? pKivParm->getString(0) : "";
            ML_MsgToLog(588, function, 2, nullptr, nullptr, 1, db);
            rc = 907;
        } else {
            ML_MsgToLog(544, function, 2, nullptr, nullptr, 0);
            rc = 2004;
        }
    } else {
        rc = code;
    }
    t->stop();
    return trc.result(rc);
}

int waitForDBMSRecoveryOrProgramStop(kivThread*, dbConn*) {
    static const char* function = "waitForDBMSRecoveryOrProgramStop";
    kivTrcScope trc(10, 23);
    int init = 0;
    // A list of its own keeps the helper apart, so that stopAllThreads below is not given the
    // program's other threads.
    auto* list = new OrdList("noTermRestart", &init);
    int rc = 0;
    if (init != 0) {
        rc = 1001;
        ML_TrcBackMsg(function, "ordList init", rc, nullptr);
    } else {
        kivThread* t = createThread(rc, list, HoldLockMain, "NoTrmSigHandler", nullptr, 0, nullptr, 0, 0);
        if (t == nullptr || rc != 0) {
            ML_TrcBackMsg(function, "createThread NoTrmSigHandler", rc, nullptr);
            if (rc == 0) rc = 802;
        } else {
            blockGlobal(function);
            ML_MsgToLog(538, function, 2, nullptr, nullptr, 0);
            KIVBOOL stopping = 0;
            rc = cmdsEngine(list, 1, stopping);
            // Has to come before the list is deleted, as the helper thread was created in it. The
            // command engine's rc remains the result.
            stopAllThreads(list);
        }
    }
    delete list;
    return trc.result(rc);
}
