// kivrecovery.h - per-thread signal recovery: recoveryMgr (embedded in each
// kivThread), the clean-up registrations recoveryRes, the process-wide
// signal sets and stop flag EHstop, the handler and the recovery point.
//
// Contract of a thread body (it makes the jump safe):
//   1. kivThread::prologue(), which arms the thread (erSetRecovery);
//   2. KIV_RECOVERY_POINT(thread, rc) in the body's own frame;
//   3. the work (a thread that only waits for termination calls erSigWait);
//   4. kivThread::threadExit(rc).
// A program error that the processor raises in the program's code or its
// own libraries jumps back to the thread's recovery point.  One raised
// inside the C or C++ runtime libraries (the allocator, a stream, a mutex,
// the loader), and SIGABRT that the
// process sends itself (abort(), which the allocator calls on a damaged
// heap), may leave a lock of that library held that the recovery takes
// again: the handler then writes message 591 (prepared beforehand) with
// write() alone and ends the process with status 12.  A program-error
// signal or SIGABRT that was sent (kill, pthread_kill, raise) is taken as
// the outside signals are.  Every other signal that the
// recovery takes (the stop signals SIGUSR1 and SIGUSR2, SIGINT, SIGTERM and
// the other ending signals of the global set) comes from outside,
// at any point of the thread's work, perhaps inside a lock (the message
// catalogue's, the allocator's, a stream's): a jump from there would leave
// the lock held for the clean-ups, which take it again.  Such a signal
// jumps only while the thread is at a point marked safe to leave (a rest
// or a wait that holds nothing: erRestSafely, the wait of erSigWait);
// elsewhere the handler records it (pending) and the thread leaves through
// the same recovery at its next safe point (kivLeaveIfSignalled, at the
// top of a wait loop, between steps).  Inside the handler only
// async-signal-safe work runs (the dump through the trap writer); the
// messages of the recovery (8053, 591, 569) are issued after the jump.
#ifndef KIV_RUNTIME_KIVRECOVERY_H
#define KIV_RUNTIME_KIVRECOVERY_H

#include <setjmp.h>
#include <signal.h>

#include <atomic>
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
    // Waits for a signal of the global set (SIGINT, SIGTERM, SIGUSR2 and the
    // other ending signals it holds) in state WAIT, then RUN.  SIGUSR1
    // that the process sent the thread leaves for the recovery point; one
    // from outside is reported and the wait goes on, as is any other signal
    // sent from outside that reaches the handler meanwhile (a program-error
    // signal, SIGABRT).
    void erSigWait();
    // Reports the signal (591); 1 when a waiter must wake up.
    int erWhatSignal(kivThread* thread);
    // Leaves for the recovery point as the handler would have, for the
    // signal recorded in pending (normal context, at a safe point).
    [[noreturn]] void erLeave();
    // Leaves when a signal was recorded: a flag check otherwise.  One from
    // outside stays recorded while the thread stops other threads.
    void erLeaveIfSignalled() {
        if (pending && !(pendingOutside && stopDepth > 0)) erLeave();
    }
    // Around a thread's stop of other threads (kivThread::stop,
    // stopAllThreads): a signal from outside the process (any but a stop
    // signal of this process's own kivThread::stop, or a fault of the
    // thread) does not take the thread out of it, not even at its rests,
    // which are points safe to leave: it stays recorded and is taken at the
    // first safe point after the stop.  Otherwise the stop would be left
    // midway and the threads not yet stopped would run on.
    void erStopBegin() { stopDepth = stopDepth + 1; }
    void erStopEnd() { stopDepth = stopDepth - 1; }
    // Around a wait that holds no lock and allocates nothing (a system
    // call alone): a signal recorded before it leaves at the begin, one
    // that comes during it jumps from there.
    void erSafeBegin() {
        safeDepth = safeDepth + 1;
        erLeaveIfSignalled();
    }
    void erSafeEnd() { safeDepth = safeDepth - 1; }
    // Sleeps for ms milliseconds at a point safe to leave: a recorded
    // signal, or one that comes during the sleep, leaves at once.
    void erRestSafely(uint32_t ms);
    // Hook called before every jump and at thread exit.
    void delRecovery() {}
    // After a jump to the recovery point: the result to continue with
    // (2009 after the first recovery, 2010 after later ones); ends the
    // thread at once when the count was already above 2.
    int afterJump();

    // The termination requests of the whole program: SIGINT, SIGTERM,
    // SIGUSR2 and every other signal of the ending set that was at its
    // default action when the first thread was armed (SIGHUP, SIGQUIT,
    // SIGPIPE, SIGALRM, ...; one ignored or handled by then stays so).
    static sigset_t erGblSigSet;
    static sigset_t erNonGlobalSigSet;
    // The global set and SIGUSR1.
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
    // Above 0 while the thread is at a point safe to leave.
    volatile sig_atomic_t safeDepth = 0;
    // 1 when an asynchronous signal came away from a safe point: the signal
    // is in `signal`, taken at the next safe point.
    volatile sig_atomic_t pending = 0;
    // 1 when the recorded signal came from outside the process.
    volatile sig_atomic_t pendingOutside = 0;
    // Above 0 while the thread stops other threads (erStopBegin).
    volatile sig_atomic_t stopDepth = 0;
    // 1 while the thread waits in erSigWait for the program's termination
    // signals.  A signal from outside the process that reaches the handler
    // then (a program-error signal or SIGABRT sent with kill, tgkill or
    // sigqueue) is noted in waitNoted and reported by the wait, which goes
    // on: no outside signal takes the thread out of its role, and enough of
    // them would otherwise end it alone at its fourth recovery, leaving no
    // thread to take SIGTERM.  waitNoted holds one bit for each signal
    // (bit sig - 1), so that two different ones noted before the wait looks
    // are both reported.
    volatile sig_atomic_t sigWaiting = 0;
    std::atomic<uint64_t> waitNoted{0};
    OrdList resources;
    sigset_t savedMask;
    sigjmp_buf recoveryPoint;
    // Dump of the last program error, written in the handler and reported
    // after the jump: 0 none, 1 written, 2 could not be opened, 3 its
    // folder refused (ossSafeFolderCheck), 4 no folder for it but the root
    // folder, 5 its whole name fits in no folder of the fallback (dumpPath
    // then holds the first folder it did not fit in), 6 written but cut
    // short by a failed write (dumpError holds its errno).
    volatile sig_atomic_t dumpState = 0;
    volatile sig_atomic_t dumpError = 0;
    char dumpPath[4096];
};

// Set to 1 when SIGINT or SIGTERM was taken; read and cleared by the
// command engine.
extern volatile int32_t EHstop;

void signalHandler(int sig, siginfo_t* info, void* context);
// Make beforehand what the handler needs for a program error that no
// recovery can follow: the code ranges of the C and C++ runtime libraries
// (erSetRecovery, once per process), and message 591 for each program-error
// signal from the catalogue (once the program has issued a message from
// it, so that the catalogue is read when, and only if, the program itself
// reads it; until then the handler writes the message's number and words
// alone).
void erNoteRuntimeLibraries();
void erPrepareProgramErrorTexts();
recoveryMgr* findRcvyMgr();
// At a safe point of the calling thread: leaves for its recovery point when
// a signal was recorded for it (nothing without a thread object).
void kivLeaveIfSignalled();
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
// A write of the runtime's own (a log line, a message on the standard
// output or error, a trace wrap, a dump, a command program's output) whose
// failure must fail only the write: while the scope lasts, SIGPIPE and
// SIGXFSZ are blocked in the calling thread, so that a write into a pipe or
// socket whose reader is gone, or past the file-size limit, fails with
// EPIPE or EFBIG instead of ending the program.  The system's own signal
// for such a write is sent to the writing thread alone; the outermost scope
// of the thread takes it at its end (a wait of no time), or at once when the
// caller says that a write failed (taken(sig)).  A signal is taken only
// while it is pending for the thread alone (its private pending set, not the
// process's) and was not so when the outermost scope began: one sent to the
// process meanwhile stays pending whatever errno says, and nested scopes,
// a second taken() or a failure that raised no signal take nothing more.
// One that was sent to the thread before its write's merged into it is sent
// again to the process.  So every SIGPIPE or SIGXFSZ that reaches a handler
// or the termination wait is sent from outside: a termination request,
// whatever sender it names (a sender in a pid namespace of its own names an
// id of that namespace, which may be the program's own).  Where the thread's
// own pending set cannot be read (no descriptor free to open its status),
// a pending signal is taken only by taken(sig), right after a failed write
// (the thread's own is then taken first); the scope's end takes nothing, so
// a signal that cannot be told from one the process sent itself is left to
// end the program as a termination request rather than be lost.  Inner scopes
// change no mask; the outermost calls pthread_sigmask twice and sigpending
// once (and reads /proc/thread-self/status only when one of the two is
// pending).  Usable in a signal handler (system calls only).
class kivOwnWriteScope {
public:
    kivOwnWriteScope() noexcept;
    ~kivOwnWriteScope();
    kivOwnWriteScope(const kivOwnWriteScope&) = delete;
    kivOwnWriteScope& operator=(const kivOwnWriteScope&) = delete;
    // A write of the scope failed: takes the SIGPIPE or SIGXFSZ (sig) of
    // the thread's own that it raised, now (errno may no longer tell).
    void taken(int sig);
    // A write of the scope failed with error (errno as the write left it):
    // takes the signal that such a failure raised, SIGPIPE for EPIPE and
    // SIGXFSZ for EFBIG, as taken() does; any other error (0 among them)
    // takes nothing.  Every writer whose write can fail says so, so that a
    // full descriptor table never leaves its signal to end the program.
    void failedWith(int error);
};
// The calling thread left its open own-write scopes by a jump to its
// recovery point: the next scope is the outermost again.
void kivOwnWriteAbandon() noexcept;
// Signal name as the messages show it ("SIGSEGV", or the number).
const char* kivSignalName(int sig, char* buffer, size_t size);

#define KIV_RECOVERY_POINT(thread, rc)                                  \
    do {                                                                \
        if (sigsetjmp((thread)->rcvy.recoveryPoint, 1) != 0)            \
            (rc) = (thread)->rcvy.afterJump();                        \
    } while (0)

#endif
