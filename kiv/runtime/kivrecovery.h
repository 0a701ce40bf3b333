// kivrecovery.h - per-thread signal recovery: recoveryMgr (embedded in each
// kivThread), the clean-up registrations recoveryRes, the process-wide
// signal sets and stop flag EHstop, the handler and the recovery point.
//
// Contract of a thread body (it makes the jump safe):
//   1. kivThread::prologue(), which arms the thread (erSetRecovery);
//   2. KIV_RECOVERY_POINT(thread, rc) in the body's own frame;
//   3. the work (a thread that only waits for termination calls erSigWait);
//   4. kivThread::threadExit(rc).
// A program-error signal, SIGABRT or the stop signal SIGUSR1 on an armed
// thread jumps back to its recovery point.  Inside the handler only
// async-signal-safe work runs (the dump through the trap writer); the
// messages of the recovery (8053, 591, 569) are issued after the jump.
#ifndef KIV_RUNTIME_KIVRECOVERY_H
#define KIV_RUNTIME_KIVRECOVERY_H

#include <setjmp.h>
#include <signal.h>

#include <cstdint>

#include "ordlist.h"

class kivThread;

struct recoveryRes : OrdListEntry {
    recoveryRes(void (*routine)(void*), void* argument);
    uint64_t registered;  // seconds
    void (*routine)(void*);
    void* argument;
};

class recoveryMgr {
public:
    recoveryMgr();
    ~recoveryMgr() = default;

    static void erInit();
    // Arms the calling thread (the first call in the process installs the
    // handler); 0 or 818.
    int erSetRecovery();
    // Add / remove the set to / from the calling thread's mask, saving the
    // previous mask; 0 or 818 (reported).
    int blockSignals(const sigset_t* set);
    int unBlockSignals(const sigset_t* set);
    int restoreOldSignals();
    // Reports the signal and, on the first recovery only, runs the
    // registered clean-ups newest first and frees them.
    void erCleanup();
    // Waits for SIGINT, SIGTERM or SIGUSR2 in state WAIT, then RUN.
    void erSigWait();
    // Reports the signal (591); 1 when a waiter must wake up.
    int erWhatSignal(kivThread* thread);
    // Hook called before every jump and at thread exit.
    void delRecovery() {}
    // After a jump to the recovery point: the result to continue with
    // (2009 after the first recovery, 2010 after later ones); ends the
    // thread at once when the count was already above 2.
    int afterJump();

    static sigset_t erGblSigSet;
    static sigset_t erNonGlobalSigSet;
    static sigset_t erAsyncSigSet;
    // The signals that end a program and can be caught (kivSignalEndsProgram)
    // but for the non-global set: HUP, INT, QUIT, PIPE, ALRM, TERM, USR2,
    // XCPU, XFSZ, VTALRM, PROF, IO, PWR, STKFLT and the real-time signals
    // that the C library leaves to programs.  Blocked while the handler
    // runs and, after a jump to the recovery point, for the rest of the
    // thread's life.
    static sigset_t erEndingSigSet;
    static int32_t erProcessInit;

    char eyeCatcher[12];
    int32_t reserved = 0;
    int32_t count = 0;
    volatile sig_atomic_t signal = 0;
    volatile sig_atomic_t recovering = 0;
    OrdList resources;
    sigset_t savedMask;
    sigjmp_buf recoveryPoint;
    // Dump of the last program error, written in the handler and reported
    // after the jump: 0 none, 1 written, 2 could not be opened, 3 its
    // folder refused (ossSafeFolderCheck).
    volatile sig_atomic_t dumpState = 0;
    char dumpPath[4096];
};

// Set to 1 when SIGINT or SIGTERM was taken; read and cleared by the
// command engine.
extern volatile int32_t EHstop;

void signalHandler(int sig, siginfo_t* info, void* context);
recoveryMgr* findRcvyMgr();
// Registers a clean-up for the calling thread; null without a thread
// object (602) or storage (543).
recoveryRes* addRcvyRes(void (*routine)(void*), void* argument);
// Clean-up routines: the cell holds an OSSHIPCQueue*.
void erOSSIPCQdestroy(void* cell);
void erOSSIPCQdetach(void* cell);
void erStopThreads(void* threadList);
// Writes the dump file of a program error (handler context); 0 or 803.
int erDumpStackTraceInfo(int sig, siginfo_t* info, void* context);
// Whether the default action of sig ends the program and sig can be
// caught: every signal but KILL and STOP (which cannot be caught) and those
// whose default action ignores them (CHLD, URG, WINCH), continues (CONT) or
// stops (TSTP, TTIN, TTOU) the program.  The real-time signals end it.  The
// one list of the runtime's programs that end cleanly on every such signal
// (a command client while it waits, the trace command).
bool kivSignalEndsProgram(int sig);
// Signal name as the messages show it ("SIGSEGV", or the number).
const char* kivSignalName(int sig, char* buffer, size_t size);

#define KIV_RECOVERY_POINT(thread, rc)                                  \
    do {                                                                \
        if (sigsetjmp((thread)->rcvy.recoveryPoint, 1) != 0)            \
            (rc) = (thread)->rcvy.afterJump();                        \
    } while (0)

#endif
