// kivthread.cpp - thread objects: construction, creation and start, the
// prologue, command interest, status, the health check with restart, the
// stop protocol and thread exit.  The connection operations are in
// kivconn.cpp.
#include "kivthread.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kivenv.h"
#include "kivmsg.h"
#include "kivtrace.h"
#include "ossMemory.h"
#include "ossTime.h"
#include "zurenv.h"

namespace {
constexpr uint16_t kComp = 11;
// How long `stop` waits for a signalled thread to reach STOP.
constexpr auto kStopSignalWait = std::chrono::milliseconds(5000);
}

int32_t kivThread::thrdProcessInit = 0;
int32_t kivThread::useOldConnections = 0;
int32_t kivThread::connectionTypeSet = 0;
int32_t kivThread::oneCtx4Thread = 0;
char kivThread::dbSubsys[5] = "    ";
char kivThread::dbPlan[9] = "        ";

// Process-wide; built at load.  The administrative list has no lock: only
// the main thread uses it.
OrdList adminITCqueue;
kivThread mainThread;

const char* kivThreadName(const kivThread* t) { return t ? t->name : ""; }

kivThread::kivThread()
    : name{}, state(TS_EXIST), restart(1), health(0), routine(nullptr), attributes{},
      handle(nullptr), interest{}, tid{}, adminList(nullptr), ownList(nullptr),
      argument(nullptr), exitCode(0), reserved(nullptr), ctlEnd(nullptr), listStart(nullptr),
      current(nullptr), ended(0) {
    std::strcpy(eyeCatcher, "KivThrd");
    interest[14] = interest[18] = interest[19] = 1;
    dbCtxHandleInit(ctxHandle, oneCtx4Thread);
    if (useOldConnections || !connectionTypeSet) {
        // A named context list: its mutex exists, but it is used by its
        // own thread only, so locking stays off.
        ctxList.nameWithMutex("KivDbCtxList");
    }
}

kivThread::~kivThread() {
    // The nodes go; the connections are cleanupConns' to destroy.
    while (listStart) {
        dbConnNode* n = listStart;
        listStart = n->next;
        delete n;
    }
    ctlEnd = current = nullptr;
    ordListDeChain(&ctxRecord);
    dbCtxHandleRelease(ctxHandle);
}

void kivThread::init(kivRoutine r, const char* n, const char* database, OrdList* own,
                     OrdList* admin, KIVBOOL rs, KIVBOOL h) {
    kivTrcScope trc(kComp, 7);
    state = TS_EXIST;
    if (!rs) restart = 0;
    health = h;
    handle = nullptr;
    std::memset(name, 0, sizeof name);
    if (n) std::strncpy(name, n, std::strlen(n) < 15 ? sizeof name - 1 : 14);
    if (useOldConnections || !connectionTypeSet) {
        if (database) {
            std::strncpy(ctxRecord.dbName, database, sizeof ctxRecord.dbName - 1);
            ctxRecord.dbName[sizeof ctxRecord.dbName - 1] = 0;
        }
        if (ctxRecord.oleAnchor == nullptr) ctxList.putTail(&ctxRecord);
    }
    ownList = own;
    adminList = admin;
    routine = r;
    pthread_attr_init(&attributes);
    if (int e = pthread_attr_setscope(&attributes, PTHREAD_SCOPE_SYSTEM))
        ML_TrcBackMsg("kivThread::init", "pthread_attr_setscope", e, name);
}

int kivThread::start(OrdList* list) {
    kivTrcScope trc(kComp, 8);
    if (handle != nullptr) return trc.result(0);
    handle = &tid;
    ended = 0;
    int e = pthread_create(&tid, &attributes, routine, this);
    if (e == 0) {
        if (list) list->putTail(this);
        return trc.result(0);
    }
    handle = nullptr;
    char text[16];
    const char* en = e == EAGAIN ? "EAGAIN" : e == EINVAL ? "EINVAL" : e == ENOMEM ? "ENOMEM"
                   : e == EPERM ? "EPERM" : nullptr;
    if (en == nullptr) {
        std::snprintf(text, sizeof text, "%d", e);
        en = text;
        ML_TrcBackMsg("kivThread::start", "pthread_create", e, name);
    }
    ML_MsgToLog(589, "kivThread:start", 0, nullptr, nullptr, 2, en, "pthread_create");
    return trc.result(802);
}

kivThread* createThread(int& rc, OrdList* list, kivRoutine routine, const char* name,
                        const char* database, KIVBOOL restart, void* argument,
                        KIVBOOL useAdminList, KIVBOOL health) {
    kivTrcScope trc(kComp, 34);
    kivThread* t = new (std::nothrow) kivThread;
    if (t == nullptr) {
        char size[24];
        std::snprintf(size, sizeof size, "%zu", sizeof(kivThread));
        ML_MsgToLog(543, "createThread", 1, nullptr, nullptr, 2, size, "kivThread");
        rc = 801;
        return nullptr;
    }
    OrdList* own = &adminITCqueue;
    if (!useAdminList) {
        own = new (std::nothrow) OrdList(name);
        if (own == nullptr) {
            char size[24];
            std::snprintf(size, sizeof size, "%zu", sizeof(OrdList));
            ML_MsgToLog(543, "createThread", 1, nullptr, nullptr, 2, size, "OrdList");
            delete t;
            rc = 801;
            return nullptr;
        }
    }
    t->init(routine, name, database, own, &adminITCqueue, restart, health);
    t->argument = argument;
    rc = t->start(list);
    return t;
}

int kivThread::prologue() {
    kivTrcScope trc(kComp, 30);
    state = TS_INIT;
    int rc = 0;
    if (thrdProcessInit == 0) {
        init(nullptr, "Initial", nullptr, nullptr, &adminITCqueue, 0, 0);
        ossOneTimeOnly();
        tid = pthread_self();
        rc = kivBindThread(this);
        if (rc == 0) state = TS_RUN;
    } else {
        rc = kivBindThread(this);
    }
    if (rc != 0) {
        ML_TrcBackMsg("kivThread::prologue", "pthread_setspecific", rc, nullptr);
        thrdProcessInit = 1;
        return trc.result(819);
    }
    rc = rcvy.erSetRecovery();
    if (rc != 0) ML_TrcBackMsg("kivThread::prologue", "recoveryMgr::erSetRecovery", rc, nullptr);
    thrdProcessInit = 1;
    return trc.result(rc);
}

KIVBOOL kivThread::interestedInCmd(int code) {
    if (code < 0 || code > 63) {
        char c[16];
        std::snprintf(c, sizeof c, "%d", code);
        ML_MsgToLog(8006, "kivThread:interestedInCmd", 0, nullptr, nullptr, 1, c);
        return 0;
    }
    return interest[code];
}

void kivThread::setCmdInterest(int code, KIVBOOL on) {
    if (code < 0 || code > 63) {
        char c[16];
        std::snprintf(c, sizeof c, "%d", code);
        ML_MsgToLog(8006, "kivThread:setCmdInterest", 0, nullptr, nullptr, 1, c);
        return;
    }
    interest[code] = on;
}

void kivThread::print() {
    std::printf("kivThread::print ");
    std::printf(" Thread with name %s", name);
    std::printf(" and state %d", state.load());
    std::printf(" and RC %d", exitCode);
    std::printf(" and RESTART %s", restart ? "TRUE" : "FALSE");
    std::printf(" and handle  %.*lX\n", 16, reinterpret_cast<unsigned long>(handle));
    std::fflush(stdout);
}

const char* threadStatePhrase(int s) {
    switch (s) {
    case TS_EXIST: return "exists";
    case TS_START: return "was started";
    case TS_INIT: return "is initializing";
    case TS_RUN: return "is doing work";
    case TS_REST: return "is resting";
    case TS_STOP: return "is stopped";
    case TS_WAIT: return "is waiting";
    case TS_DBWAIT: return "is waiting for DB";
    default: return "is in an unknown thread state";
    }
}

int recState(OrdList* list, kivTSI* block) {
    kivTrcScope trc(kComp, 35);
    if (list == nullptr || block == nullptr) return trc.result(600);
    int capacity = block->count, n = 0;
    block->count = 0;
    for (OrdListEntry* e = list->browseHead(); e && n < capacity; e = browsePrev(e), ++n) {
        auto* t = static_cast<kivThread*>(e);
        std::memset(block->entries[n].name, 0, sizeof block->entries[n].name);
        std::memcpy(block->entries[n].name, t->name, 15);
        block->entries[n].state = t->state;
    }
    block->count = n;
    return trc.result(0);
}

int getThreadState(OrdList* list, const char* n) {
    kivTrcScope trc(kComp, 66);
    if (list == nullptr || n == nullptr) return 0;
    for (OrdListEntry* e = list->browseHead(); e; e = browsePrev(e)) {
        auto* t = static_cast<kivThread*>(e);
        if (std::strcmp(t->name, n) == 0) return t->state;
    }
    return 0;
}

int printState(kivTSI* block) {
    if (block == nullptr) return 400;
    for (int k = 0; k < block->count; ++k)
        ML_MsgToLog(520, "printState", 2, nullptr, nullptr, 2, block->entries[k].name,
                    threadStatePhrase(block->entries[k].state));
    return 0;
}

void kivThread::restFor(uint32_t ms) {
    int32_t old = state;
    if (old != TS_DBWAIT) state = TS_REST;
    // The calling thread's own rest is a point safe to leave: a stop signal
    // recorded during its work, or one that comes now, leaves from here.
    if (findThread() == this)
        rcvy.erRestSafely(ms);
    else
        ossSleep(ms);
    if (old != TS_DBWAIT) state = old;
}

void kivThread::reap() {
    // The ended thread sets STOP and then `ended` as its last touches of
    // the object; wait for the second before the object goes.
    while (!ended.load()) ossSleep(1);
    handle = nullptr;
    ordListDeChain(this);
    if (ownList) {
        ownList->delList();
        if (ownList != &adminITCqueue) delete ownList;
        ownList = nullptr;
    }
    std::free(reserved);
    std::free(argument);
    delete this;
}

namespace {

// The calling thread stops other threads for the life of this object: a
// signal from outside does not take it out of the stop midway
// (recoveryMgr::erStopBegin).  A jump out of the stop (a fault, or a stop
// of this thread by its own process) ends the mark with it.
struct StoppingOthers {
    recoveryMgr* m = findRcvyMgr();
    StoppingOthers() {
        if (m) m->erStopBegin();
    }
    ~StoppingOthers() {
        if (m && m->stopDepth > 0) m->erStopEnd();
    }
    StoppingOthers(const StoppingOthers&) = delete;
    StoppingOthers& operator=(const StoppingOthers&) = delete;
};

}  // namespace

int kivThread::stop() {
    kivTrcScope trc(kComp, 9);
    StoppingOthers stopping;
    kivThread* caller = findThread();
    char code[16];
    std::snprintf(code, sizeof code, "%d", static_cast<int16_t>(exitCode));
    ML_MsgToLog(590, "kivThread::stop", 0, nullptr, nullptr, 3, caller ? caller->name : "", code,
                name);
    int result = exitCode;
    if (handle == nullptr && state != TS_STOP) {
        hidden = 1;
        return trc.result(2009);
    }
    if (state != TS_STOP) {
        if (state == TS_RUN) {
            if (!useOldConnections) {
                // The context the thread published, never its connection
                // objects: the thread may be deleting them right now.
                if (void* context = interruptCtx.load()) {
                    sqlca ca{};
                    if (sqleInterruptCtx(context, nullptr, &ca) != 0)
                        ML_TrcBackMsg("kivThread::stop", "sqleInterruptCtx", 913, nullptr);
                }
            } else {
                sqlca ca{};
                sqleInterruptCtx(ctxRecord.ctx, nullptr, &ca);
            }
            if (caller) caller->restFor(2001);
            else ossSleep(2001);
        }
        int sig = state == TS_WAIT ? SIGUSR2 : SIGUSR1;
        result = pthread_kill(tid, sig);
        if (result != 0) ML_TrcBackMsg("kivThread::stop", "pthread_kill", result, nullptr);
        // The signal reaches the thread and its recovery ends it a moment
        // later: wait, bounded, for STOP, so that the same stop gives the
        // same result every time.  A thread that ignores the signal is
        // still reported (2009) once the bound has passed.
        const auto until = std::chrono::steady_clock::now() + kStopSignalWait;
        while (result == 0 && state != TS_STOP && std::chrono::steady_clock::now() < until)
            ossSleep(1);
        if (state != TS_STOP) {
            hidden = 1;
            return trc.result(2009);
        }
    }
    reap();
    return trc.result(result);
}

void stopAllThreads(OrdList* list) {
    kivTrcScope trc(kComp, 33);
    if (list == nullptr) return;
    StoppingOthers stopping;
    bool slow = false;
    OrdListEntry* e = list->browseHead();
    while (e) {
        OrdListEntry* next = browsePrev(e);
        if (static_cast<kivThread*>(e)->stop() == 2009) slow = true;
        e = next;
    }
    if (slow) {
        if (kivThread* me = findThread()) me->restFor(1001);
        else ossSleep(1001);
    }
}

int chkThreadHealth(OrdList* list, KIVBOOL stopping, int* highest) {
    kivTrcScope trc(kComp, 32);
    if (list == nullptr) return trc.result(0);
    if (list->browseHead() == nullptr) return trc.result(2007);
    int result = 0, top = 0;
    bool alive = false, failed = false, healthSeen = false;
    OrdListEntry* e = list->browseHead();
    while (e) {
        OrdListEntry* next = browsePrev(e);
        auto* t = static_cast<kivThread*>(e);
        if (t->state == TS_STOP && !stopping && t->restart) {
            if (t->exitCode == 2011) {
                t->stop();
            } else if (t->exitCode == 2001) {
                t->exitCode = 2011;
                result = 2001;
            } else if (t->ended.load()) {
                // Restart: the ended thread has left the object; a new
                // thread runs the body again with the object.
                t->handle = nullptr;
                t->rcvy.count = 0;
                t->state = TS_EXIST;
                if (t->start(nullptr) == 0) alive = true;
                else failed = true;
            }
        } else if (t->state == TS_STOP) {
            if (t->exitCode != 2011) {
                failed = true;
                if (t->exitCode != 2001 && t->exitCode > top) top = t->exitCode;
            }
            t->stop();
        } else {
            if (t->state != TS_WAIT && t->handle != nullptr) alive = true;
            if (t->health) {
                healthSeen = true;
                if (stopping && t->exitCode != 2001 && t->exitCode > top) top = t->exitCode;
            }
        }
        e = next;
    }
    if (result != 2001) {
        if (alive) {
            if (failed) result = top == 2012 ? 2012 : 2006;
            else result = healthSeen ? 0 : 415;
        } else {
            result = top == 2012 ? 2012 : 2007;
        }
    }
    if (highest && top > *highest) *highest = top;
    return trc.result(result);
}

void kivThread::threadExit(int rc) {
    if (!useOldConnections) cleanupConns();
    exitCode = rc == 0 ? 2011 : rc;
    if (this == &mainThread) odbcDelEnv();
    // A restartable thread keeps its argument until it is reaped.
    if (!restart) {
        std::free(argument);
        argument = nullptr;
    }
    rcvy.delRecovery();
    if (this == &mainThread) {
        state = TS_STOP;
        std::fflush(nullptr);
        kivEnvEndKeyFile();
        _exit(rc != 0 ? 12 : 0);
    }
    pthread_detach(pthread_self());
    state = TS_STOP;
    ended = 1;  // the last touch of the object
    pthread_exit(nullptr);
}

void kivExit(int code) {
    // The main thread's end is the program's end (as threadExit makes it):
    // a process whose main thread has ended would live on without it, and
    // nothing might take its termination signals any more.
    if (kivThread* t = findThread(); t == &mainThread) {
        t->state = TS_STOP;
        std::fflush(nullptr);
        kivEnvEndKeyFile();
        _exit(code != 0 ? 12 : 0);
    }
    pthread_exit(nullptr);
}
