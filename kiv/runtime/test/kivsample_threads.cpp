// kivsample_threads.cpp - the process skeleton of the sample replication
// program: start-up of the environment, worker threads of the kinds a test
// asks for, the health check, the stop protocol and the polling main loop.
//
// Worker kinds (worker KIND NAME ARGS):
//   wait                       waits for termination in erSigWait
//   waitrun                    waits in erSigWait once, then works until
//                              stopped
//   run                        works (sleeps 100 ms a round) until stopped
//   ignore                     works with SIGUSR1 and SIGUSR2 blocked
//   exit CODE RESTART          ends with CODE; restartable when RESTART is 1
//   fault SIG N                registers two clean-ups that print marks,
//                              then faults with SIG (SEGV, BUS or FPE) N times
//   conn DB SQL                connects to DB and runs the statement SQL
//   spin                       prints its system thread id, then works
//                              away from any safe point until "release",
//                              then takes a recorded signal and ends
// Besides "waitstate NAME STATE", "waitbusy NAME MS" waits until a worker
// has used MS ms of processor time (a statement that never ends runs).
//   cmd                        takes its command elements: declares interest
//                              in 60 to 62 and answers them with a reply of
//                              as many payload bytes as the request text
//                              names; ends on a stop element (14)
//   reply PID BYTES            answers command process PID with a reply of
//                              BYTES payload bytes to code 60, shown as
//                              resting (a stop signals it at once); ends
//                              after the reply or a recovery
//   tracer                     names itself to the trace and records an
//                              entry, a data record and an exit every 2 ms;
//                              its system thread name counts its loops
// Every worker prints "NAME: ..." lines at its turning points.
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>

#include "kivcmds.h"
#include "kivenv.h"
#include "kivipc.h"
#include "kivlatch.h"
#include "kivmsg.h"
#include "kivparm.h"
#include "kivthread.h"
#include "kivtrcrec.h"
#include "ossString.h"
#include "ossTime.h"
#include "zursql.h"

namespace {

// A rest of a thread of this program, a point safe to leave: a stop
// signal recorded during the thread's work, or one that comes now, goes to
// the thread's recovery from here.
void rest(uint32_t ms) {
    if (recoveryMgr* m = findRcvyMgr())
        m->erRestSafely(ms);
    else
        ossSleep(ms);
}

int namedRc = 0;
OrdList* workers = nullptr;

struct WorkerArg {
    char kind[16];
    char name[32];
    int code;
    int restart;
    int sig;
    int faults;
    int runs;
    char db[32];
    char sql[512];
};

void say(const char* name, const char* text) {
    std::printf("%s: %s\n", name, text);
    std::fflush(stdout);
}

void mark(void* arg) {
    std::printf("cleanup mark %s\n", static_cast<const char*>(arg));
    std::fflush(stdout);
}

// Faults inside the C library, with one of its locks held: in printf,
// which holds standard output's lock (a string at an address that is not
// mapped); in the allocator, which holds its arena's lock (the links of a
// freed chunk overwritten, as a write after a free does, then an
// allocation that follows them).
constexpr int kFaultInStdio = -1;
constexpr int kFaultInHeap = -2;
// abort(), as the C library calls it on a damaged heap.
constexpr int kFaultAbort = -3;
// A segmentation fault in this program's own code while it holds one of
// the runtime's own mutexes: an ordered list's, a latch's.
constexpr int kFaultInList = -4;
constexpr int kFaultInLatch = -5;

// The faults are real: the undefined-behaviour checks must not stop them
// before the signal is raised.
__attribute__((no_sanitize("undefined"))) void doFault(int sig) {
    if (sig == kFaultInStdio) {
        const char* volatile unmapped = reinterpret_cast<const char*>(static_cast<uintptr_t>(16));
        std::printf("%s\n", unmapped);
    } else if (sig == kFaultInHeap) {
        // Larger than the per-thread caches take: a freed chunk goes to the
        // arena's unsorted list, whose links sit in its first bytes.  The
        // chunks in use on both sides keep it from merging with another.
        void* before = std::malloc(0x20);
        char* chunk = static_cast<char*>(std::malloc(0x500));
        void* guard = std::malloc(0x20);
        // Written through a volatile pointer: a plain store into freed
        // memory is dropped by the compiler.
        auto* volatile links = reinterpret_cast<volatile unsigned char*>(chunk);
        std::free(chunk);
        for (size_t k = 0; k < 2 * sizeof(void*); ++k) links[k] = 0x41;
        void* larger = std::malloc(0x600);
        std::printf("allocated %p %p %p\n", before, larger, guard);
    } else if (sig == kFaultAbort) {
        std::abort();
    } else if (sig == kFaultInList || sig == kFaultInLatch) {
        static int made = 0;
        static OrdList list("faultList", &made);
        static kivLatch latch;
        if (sig == kFaultInList) {
            list.lock();
        } else {
            latch.init(&latch);
            latch.lock();
        }
        volatile int* p = nullptr;
        *p = 1;
    } else if (sig == SIGSEGV) {
        volatile int* p = nullptr;
        *p = 1;
    } else if (sig == SIGFPE) {
        // Neither operand is known to the compiler, so the division is a
        // real divide instruction that traps (a constant dividend of 1 is
        // otherwise turned into a comparison without any division).
        volatile int dividend = 7, zero = 0;
        volatile int x = dividend / zero;
        (void)x;
    } else {
        // A sent signal is taken at the thread's next safe point: here.
        pthread_kill(pthread_self(), sig);
        kivLeaveIfSignalled();
    }
}

// EXECUTE IMMEDIATE sql on the thread's current connection; the SQLCODE.
int runStatement(const char* sql) {
    sqlca ca{};
    sqlastrt(nullptr, nullptr, &ca);
    sqlastls(static_cast<uint16_t>(std::strlen(sql)), sql, nullptr);
    sqlacall(SQLA_EXECUTE_IMMEDIATE, 0, 0, 0, nullptr);
    sqlastop(nullptr);
    if (ca.sqlcode < 0)
        std::printf("statement tokens %.*s\n", static_cast<int>(ca.sqlerrml), ca.sqlerrmc);
    return ca.sqlcode;
}

// Payload byte k of a worker's reply to code: a pattern the test checks.
char replyByte(int code, size_t k) { return static_cast<char>((k * 7 + code) % 251); }

// Registers the calling thread's name with the trace.
void nameThread(const char* name) {
    TrcThreadInfo info;
    info.setTID(ossThreadIDAsInt());
    info.key = static_cast<uint32_t>(info.tid);
    info.setThreadName(name);
    trcThrData(0, 0, &info);
}

// A worker that records an entry, a data record with its name and an exit
// with a return code every few milliseconds, for the trace command's tests.
// The system's name of the thread says how many loops it has finished
// ("t1 41"), so that a test can wait until a loop begun after a change of
// the trace levels has ended.
[[noreturn]] void tracerWorker(kivThread* t, const char* name) {
    nameThread(name);
    t->state = TS_RUN;
    for (int k = 0;; ++k) {
        {
            kivTrcScope trc(0, 1);
            _trcData(0, 2, "tracer", 2, 2, 3, static_cast<int>(std::strlen(name)), name, 1, 4, &k);
            trc.result(k % 7);
        }
        char loops[16];
        std::snprintf(loops, sizeof loops, "%.3s %d", name, k + 1);
        pthread_setname_np(pthread_self(), loops);
        rest(2);
    }
}

[[noreturn]] void cmdWorker(kivThread* t, const char* name) {
    for (int code = 60; code <= 62; ++code) t->setCmdInterest(code, 1);
    nameThread(name);
    t->state = TS_RUN;
    char line[4300];
    for (;;) {
        auto* q = static_cast<MsgQe*>(t->ownList ? t->ownList->getHead() : nullptr);
        if (q == nullptr) {
            rest(50);
            continue;
        }
        std::snprintf(line, sizeof line, "element %d sub %d pid %s text %.64s", q->QeFunc,
                      q->QeSubFunc, q->QeResponseId ? "set" : "0", q->QeString);
        say(name, line);
        int code = q->QeFunc;
        int pid = q->QeResponseId;
        size_t bytes = std::strtoul(q->QeString, nullptr, 10);
        delete q;
        if (code == 14) {
            say(name, "stopping");
            t->threadExit(0);
        }
        if (code < 60 || code > 62) continue;
        if (pid == 0) {
            say(name, "no reply possible");
            continue;
        }
        char* reply = nullptr;
        if (createReplyMsg(&reply, KIV_IPC_HEADER + bytes, code, getpid()) != 0) continue;
        for (size_t k = 0; k < bytes; ++k) reply[KIV_IPC_HEADER + k] = replyByte(code, k);
        int rc = KIVResponseFunc(pid, reinterpret_cast<kivIpcSendMsg*>(reply));
        std::free(reply);
        std::snprintf(line, sizeof line, "replied %d bytes %zu", rc, bytes);
        say(name, line);
    }
}

// Set by "release": the spin workers go on to their next safe point.
std::atomic<bool> spinReleased{false};

void* workerBody(void* self) {
    auto* t = static_cast<kivThread*>(self);
    auto* a = static_cast<WorkerArg*>(t->argument);
    int rc = t->prologue();
    KIV_RECOVERY_POINT(t, rc);
    char line[600];
    if (t->rcvy.count > 0) {
        std::snprintf(line, sizeof line, "recovered %d (count %d)", rc, t->rcvy.count);
        say(a->name, line);
    } else {
        const int runs = __atomic_add_fetch(&a->runs, 1, __ATOMIC_SEQ_CST);
        std::snprintf(line, sizeof line, "run %d", runs);
        say(a->name, line);
    }
    if (std::strcmp(a->kind, "waitrun") == 0 && t->rcvy.count == 0) {
        t->rcvy.erSigWait();
        say(a->name, "woken");
        t->state = TS_RUN;
        for (;;) rest(100);
    }
    if (std::strcmp(a->kind, "wait") == 0) {
        t->rcvy.erSigWait();
        say(a->name, "woken");
        t->threadExit(0);
    }
    if (std::strcmp(a->kind, "exit") == 0) t->threadExit(a->code);
    if (std::strcmp(a->kind, "fault") == 0) {
        if (t->rcvy.count == 0) {
            static char m1[] = "1", m2[] = "2";
            addRcvyRes(mark, m1);
            addRcvyRes(mark, m2);
        }
        if (t->rcvy.count < a->faults) {
            say(a->name, "faulting");
            doFault(a->sig);
        }
        t->threadExit(rc);
    }
    if (std::strcmp(a->kind, "conn") == 0 && t->rcvy.count == 0) {
        dbConn* c;
        if (kivThread::usingOldConnections()) {
            int r = t->ctxRecord.dbConnectCtx(pKivEnv, nullptr, 0);
            std::snprintf(line, sizeof line, "connect %d", r);
        } else {
            c = t->initConn('D', a->db, nullptr, 0, -1);
            std::snprintf(line, sizeof line, "connect %d", t->connect(c, pKivEnv));
        }
        say(a->name, line);
        t->state = TS_RUN;
        std::snprintf(line, sizeof line, "statement %d", runStatement(a->sql));
        say(a->name, line);
        // Waits for the stop signal.
        for (;;) rest(100);
    }
    if (std::strcmp(a->kind, "cmd") == 0) cmdWorker(t, a->name);
    if (std::strcmp(a->kind, "reply") == 0) {
        // code: the command process's id; faults: the payload bytes.
        char* reply = nullptr;
        const size_t bytes = static_cast<size_t>(a->faults);
        if (t->rcvy.count == 0 &&
            createReplyMsg(&reply, KIV_IPC_HEADER + bytes, 60, getpid()) == 0) {
            for (size_t k = 0; k < bytes; ++k) reply[KIV_IPC_HEADER + k] = replyByte(60, k);
            t->state = TS_REST;
            say(a->name, "replying");
            rc = KIVResponseFunc(a->code, reinterpret_cast<kivIpcSendMsg*>(reply));
            std::free(reply);
            std::snprintf(line, sizeof line, "replied %d", rc);
            say(a->name, line);
        }
        t->threadExit(rc);
    }
    if (std::strcmp(a->kind, "spin") == 0 && t->rcvy.count == 0) {
        // The system's thread id (for a signal sent to this thread) and the
        // runtime's (part of the name of the thread's dump file).
        std::snprintf(line, sizeof line, "spinning tid %ld thread %llu", static_cast<long>(syscall(SYS_gettid)),
                      static_cast<unsigned long long>(ossThreadIDAsInt()));
        say(a->name, line);
        t->state = TS_RUN;
        while (!spinReleased.load()) {
        }
        kivLeaveIfSignalled();
        say(a->name, "released");
        t->threadExit(0);
    }
    if (std::strcmp(a->kind, "tracer") == 0) tracerWorker(t, a->name);
    if (std::strcmp(a->kind, "ignore") == 0) {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGUSR1);
        sigaddset(&s, SIGUSR2);
        pthread_sigmask(SIG_BLOCK, &s, nullptr);
    }
    if (t->rcvy.count == 0) {
        t->state = TS_RUN;
        for (;;) rest(100);
    }
    t->threadExit(rc);
}

kivThread* byName(const std::string& name) {
    if (workers == nullptr) return nullptr;
    for (OrdListEntry* e = workers->browseHead(); e; e = browsePrev(e))
        if (name == static_cast<kivThread*>(e)->name) return static_cast<kivThread*>(e);
    return nullptr;
}

void startup() {
    int rc = mainThread.prologue();
    std::printf("prologue %d\n", rc);
    std::memcpy(pKivEnv->rib.programName, "kivsample", 10);
    // Version 9.7.4, as the stand-in's servers (the connect checks it).
    pKivEnv->rib.version = 9;
    pKivEnv->rib.release = 7;
    pKivEnv->rib.modification = 4;
    int inst = pKivEnv->setEnvInstPath();
    int prefix = pKivEnv->setEnvNamePrefix("kivsample");
    static const kivModule mods[3] = {{"sample1", "S000001", "Dec 14 2026 10:00:00"},
                                      {"sample2", "S000002", "Dec 14 2026 10:00:01"},
                                      {"sample3", "S000003", "Dec 14 2026 10:00:02"}};
    static const kivModule* ptrs[3] = {&mods[0], &mods[1], &mods[2]};
    modList list{3, ptrs};
    pKivEnv->setEnvModServ(&list);
    std::printf("startup inst %d prefix %d path %s name %.161s\n", inst, prefix, pKivEnv->instPath,
                pKivEnv->rib.uniqueName);
    std::fflush(stdout);
    workers = new OrdList("workers");
    kivThread::useOldConnections = pKivParm->getBool(14);
    kivThread::connectionTypeSet = 1;
    char sub[] = "SAMP";
    mainThread.setConnVars(sub, "KIVSAMPLE", pKivParm->getBool(15));
}

}  // namespace

bool runSkeletonCommand(const std::string& cmd, std::istringstream& in) {
    if (cmd == "startup") {
        startup();
    } else if (cmd == "prefix") {
        std::string program;
        in >> program;
        int rc = pKivEnv->setEnvNamePrefix(program.c_str());
        std::printf("prefix %d %.161s\n", rc, pKivEnv->rib.uniqueName);
    } else if (cmd == "v81") {
        // The database part as a version 8 release 1 server fills it.
        pKivEnv->rib.dbVersion = 8;
        pKivEnv->rib.dbRelease = 1;
    } else if (cmd == "logcheck") {
        std::printf("logcheck %d logpath %s\n", pKivEnv->checkLogRetainSetting(), pKivEnv->logPath);
    } else if (cmd == "queue") {
        std::printf("queue %d\n", pKivEnv->setEnvIpcQRcvHdl());
    } else if (cmd == "delqueue") {
        pKivEnv->delEnvIpcQRcvHdl();
        std::printf("delqueue\n");
    } else if (cmd == "env") {
        pKivEnv->print();
        std::printf("module list %zu bytes\n", pKivEnv->moduleListSize());
    } else if (cmd == "worker") {
        auto* a = static_cast<WorkerArg*>(std::calloc(1, sizeof(WorkerArg)));
        std::string kind, name, x;
        in >> kind >> name;
        std::snprintf(a->kind, sizeof a->kind, "%s", kind.c_str());
        std::snprintf(a->name, sizeof a->name, "%s", name.c_str());
        if (kind == "exit") in >> a->code >> a->restart;
        if (kind == "reply") in >> a->code >> a->faults;
        if (kind == "fault") {
            in >> x >> a->faults;
            a->sig = x == "SEGV"    ? SIGSEGV
                     : x == "BUS"   ? SIGBUS
                     : x == "STDIO" ? kFaultInStdio
                     : x == "HEAP"  ? kFaultInHeap
                     : x == "ABRT"  ? kFaultAbort
                     : x == "LIST"  ? kFaultInList
                     : x == "LATCH" ? kFaultInLatch
                                    : SIGFPE;
        }
        if (kind == "conn") {
            in >> x;
            std::snprintf(a->db, sizeof a->db, "%s", x.c_str());
            std::getline(in, x);
            std::snprintf(a->sql, sizeof a->sql, "%s", x.c_str() + (x.empty() ? 0 : 1));
        }
        int rc = 0;
        createThread(rc, workers, workerBody, name.c_str(), a->db[0] ? a->db : nullptr,
                     a->restart, a, 0, 1);
        std::printf("worker %s %d\n", name.c_str(), rc);
    } else if (cmd == "waitstate") {
        std::string name;
        int st;
        in >> name >> st;
        for (int k = 0; k < 600; ++k) {
            kivThread* t = byName(name);
            if (t && t->state == st) break;
            rest(50);
        }
        kivThread* t = byName(name);
        std::printf("state %s %d\n", name.c_str(), t ? t->state.load() : 0);
    } else if (cmd == "waitbusy") {
        // Waits until the named thread has used MS milliseconds of processor
        // time since this command: a thread that has reached a statement
        // which never ends keeps running, while its connect and the
        // statement's preparation take a small fraction of that.
        std::string name;
        long ms = 0;
        in >> name >> ms;
        kivThread* t = byName(name);
        clockid_t clock;
        timespec at{}, now{};
        long used = -1;
        if (t && pthread_getcpuclockid(t->tid, &clock) == 0 && clock_gettime(clock, &at) == 0) {
            for (int k = 0; k < 6000; ++k) {
                if (clock_gettime(clock, &now) != 0) break;
                used = (now.tv_sec - at.tv_sec) * 1000 + (now.tv_nsec - at.tv_nsec) / 1000000;
                if (used >= ms) break;
                rest(10);
            }
        }
        std::printf("busy %s %d\n", name.c_str(), used >= ms ? 1 : 0);
    } else if (cmd == "waitruns") {
        // Waits until a restartable worker has begun its Nth run and has
        // stopped again (its state alone cannot tell a restart that has not
        // begun yet from the stop before it).
        std::string name;
        int want = 0;
        in >> name >> want;
        int runs = 0, st = 0;
        for (int k = 0; k < 600; ++k) {
            kivThread* t = byName(name);
            const auto* a = t && t->restart ? static_cast<const WorkerArg*>(t->argument) : nullptr;
            runs = a ? __atomic_load_n(&a->runs, __ATOMIC_SEQ_CST) : 0;
            st = t ? t->state.load() : 0;
            if (runs >= want && st == TS_STOP) break;
            rest(50);
        }
        std::printf("runs %s %d state %d\n", name.c_str(), runs, st);
    } else if (cmd == "waittasks") {
        // Waits until the process has N threads (/proc/self/task).
        int want = 0;
        in >> want;
        int n = -1;
        for (int k = 0; k < 600; ++k) {
            n = 0;
            if (DIR* d = opendir("/proc/self/task")) {
                while (dirent* e = readdir(d))
                    if (e->d_name[0] != '.') ++n;
                closedir(d);
            }
            if (n == want) break;
            rest(50);
        }
        std::printf("tasks %d\n", n);
    } else if (cmd == "health") {
        int highest = 0;
        int rc = chkThreadHealth(workers, 0, &highest);
        std::printf("health %d highest %d\n", rc, highest);
    } else if (cmd == "stop") {
        std::string name;
        in >> name;
        kivThread* t = byName(name);
        std::printf("stop %s %d\n", name.c_str(), t ? t->stop() : -1);
    } else if (cmd == "stopall") {
        stopAllThreads(workers);
        std::printf("stopall\n");
    } else if (cmd == "faultmain") {
        // A program error on the main thread: its recovery runs the main
        // thread's clean-ups (the receive queue's destroy among them).
        std::fflush(stdout);
        doFault(SIGSEGV);
    } else if (cmd == "ownpgrp") {
        // A process group of the program's own, which a test's sender may
        // join (a pipeline's other members share it so).
        std::printf("ownpgrp %d\n", setpgid(0, 0));
    } else if (cmd == "blockglobal") {
        std::printf("blockglobal %d\n", mainThread.rcvy.blockSignals(&recoveryMgr::erGblSigSet));
    } else if (cmd == "poll") {
        std::fflush(stdout);
        for (;;) {
            if (EHstop) {
                std::printf("stopping\n");
                std::fflush(stdout);
                stopAllThreads(workers);
                std::printf("threads stopped\n");
                std::fflush(stdout);
                // As the engine's stop path: the receive queue and its key
                // file go with the program.
                pKivEnv->delEnvIpcQRcvHdl();
                std::printf("queue removed\n");
                std::fflush(stdout);
                if (pML) pML->disableAndFlush();
                mainThread.threadExit(0);
            }
            chkThreadHealth(workers, 0, nullptr);
            rest(1000);
        }
    } else if (cmd == "release") {
        spinReleased = true;
        std::printf("release\n");
    } else if (cmd == "waits") {
        // Shorter waits of the command messages for the tests.
        in >> kivIpcWaits.clientSleepMs >> kivIpcWaits.enginePassMs >> kivIpcWaits.stopWaitSec >>
            kivIpcWaits.stopWaitLongSec;
        std::printf("waits\n");
    } else if (cmd == "trcwait") {
        // A shorter wait between seeing a trace's Stop and the detach.
        in >> trcStopDetachSeconds;
        std::printf("trcwait\n");
    } else if (cmd == "engine") {
        int mode = 0;
        in >> mode;
        std::printf("engine started\n");
        std::fflush(stdout);
        KIVBOOL stopping = 0;
        int rc = cmdsEngine(workers, mode, stopping);
        std::printf("engine %d stopping %d\n", rc, stopping);
    } else if (cmd == "parm") {
        // A text parameter's value and origin as the program holds it.
        int index = -1;
        in >> index;
        const char* v = pKivParm->getString(index);
        std::printf("parm %d origin %d length %zu %s\n", index, pKivParm->getOrigin(index),
                    v ? std::strlen(v) : 0, v ? v : "");
    } else if (cmd == "forkchild") {
        // A child that outlives the program: it keeps the program's
        // descriptors (the key file's among them) but its standard streams,
        // and waits until it is killed.
        std::fflush(stdout);
        pid_t child = fork();
        if (child == 0) {
            close(0);
            close(1);
            close(2);
            for (;;) pause();
        }
        std::printf("child %d\n", static_cast<int>(child));
    } else if (cmd == "dbunavailable") {
        pKivEnv->dbUnavailable = 1;
        std::printf("dbunavailable\n");
    } else if (cmd == "mainconn") {
        // The main thread's control connection, which the engine's status
        // checks use.
        std::string db;
        in >> db;
        static char dbName[32];
        std::snprintf(dbName, sizeof dbName, "%s", db.c_str());
        dbConn* c = mainThread.initConn('D', dbName, nullptr, 0, -1);
        std::printf("mainconn %d\n", c ? mainThread.connect(c, pKivEnv) : -1);
    } else if (cmd == "exit") {
        int code = 0;
        in >> code;
        if (pML) pML->disableAndFlush();
        mainThread.threadExit(code);
    } else {
        return false;
    }
    std::fflush(stdout);
    (void)namedRc;
    return true;
}
