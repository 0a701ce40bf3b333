// kivrecovery.cpp - signal recovery: the signal sets, arming a thread, the
// handler and its dump file, the work after a jump (messages and the
// clean-ups), the termination wait and the ready-made clean-up routines.
#include "kivrecovery.h"
#include "kivheldlocks.h"

#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "kivenv.h"
#include "kivmsg.h"
#include "kivparm.h"
#include "kivthread.h"
#include "kivtrace.h"
#include "ossIPC.h"
#include "ossProcess.h"
#include "ossSafeOpen.h"
#include "ossString.h"
#include "ossTime.h"
#include "ossTrapFile.h"

namespace {
constexpr uint16_t kComp = 13;
}

sigset_t recoveryMgr::erGblSigSet;
sigset_t recoveryMgr::erNonGlobalSigSet;
sigset_t recoveryMgr::erAsyncSigSet;
sigset_t recoveryMgr::erEndingSigSet;
int32_t recoveryMgr::erProcessInit = 0;
volatile int32_t EHstop = 0;
thread_local volatile sig_atomic_t kivRuntimeLocksHeld = 0;

recoveryRes::recoveryRes(void (*r)(void*), void* a)
    : registered(static_cast<uint64_t>(ossTimeGetUTC(nullptr))), routine(r), argument(a) {
    std::strcpy(eyeCatcher, "KivRcvyRes:");
}

recoveryMgr::recoveryMgr() : eyeCatcher{}, savedMask{}, recoveryPoint{}, dumpPath{} {
    std::strcpy(eyeCatcher, "KivRcvyMgr:");
    resources.nameWithMutex("erResList");
}

const char* kivSignalName(int sig, char* buffer, size_t size) {
    switch (sig) {
    case 1: return "SIGHUP";
    case 2: return "SIGINT";
    case 3: return "SIGQUIT";
    case 4: return "SIGILL";
    case 5: return "SIGTRAP";
    case 6: return "SIGIOT";
    case 7: return "SIGBUS";
    case 8: return "SIGFPE";
    case 10: return "SIGUSR1";
    case 11: return "SIGSEGV";
    case 12: return "SIGUSR2";
    case 13: return "SIGPIPE";
    case 14: return "SIGALRM";
    case 15: return "SIGTERM";
    case 31: return "SIGSYS";
    default: std::snprintf(buffer, size, "%d", sig); return buffer;
    }
}

bool kivSignalEndsProgram(int sig) {
    switch (sig) {
    case SIGKILL: case SIGSTOP:                      // cannot be caught
    case SIGCHLD: case SIGURG: case SIGWINCH:        // ignored
    case SIGCONT:                                    // continues the program
    case SIGTSTP: case SIGTTIN: case SIGTTOU:        // stops it
        return false;
    default:
        return sig > 0 && sig < NSIG;
    }
}

namespace {

sigset_t ownWriteSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigaddset(&set, SIGXFSZ);
    return set;
}

// The calling thread's own-write scopes: how deep they are nested, the mask
// that the outermost one restores, and which of SIGPIPE and SIGXFSZ were
// already pending for the thread alone when it began (those are no write's
// of the scope).  Reset when the thread jumps to its recovery point, which
// leaves the scopes that were open (kivOwnWriteAbandon).
struct OwnWriteState {
    int depth;
    unsigned before;
    sigset_t saved;
};
thread_local OwnWriteState ownWriteState{};

constexpr unsigned kOwnPipe = 1u, kOwnFileSize = 2u;

unsigned ownWriteBit(int sig) { return sig == SIGPIPE ? kOwnPipe : sig == SIGXFSZ ? kOwnFileSize : 0u; }

// Which of SIGPIPE and SIGXFSZ are pending for the calling thread alone
// (sent to it, or raised by its own write), not for the process: the
// thread's private pending set, SigPnd of /proc/thread-self/status (system
// calls only).  Only read when sigpending shows one of them, which it does
// for the process's and the thread's together.  -1 when it cannot be read.
int privatelyPending() {
    sigset_t any;
    if (sigpending(&any) != 0) return -1;
    if (sigismember(&any, SIGPIPE) != 1 && sigismember(&any, SIGXFSZ) != 1) return 0;
    const int fd = open("/proc/thread-self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[8192];
    size_t n = 0;
    for (;;) {
        const ssize_t r = read(fd, text + n, sizeof text - 1 - n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        n += static_cast<size_t>(r);
        if (n == sizeof text - 1) break;
    }
    close(fd);
    text[n] = '\0';
    const char* at = std::strstr(text, "\nSigPnd:");
    if (at == nullptr) return -1;
    at += std::strlen("\nSigPnd:");
    while (*at == ' ' || *at == '\t') ++at;
    unsigned long long bits = 0;
    int digits = 0;
    for (;; ++at, ++digits) {
        const char c = *at;
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0) break;
        bits = bits << 4 | static_cast<unsigned>(v);
    }
    if (digits == 0) return -1;
    unsigned mine = 0;
    if ((bits >> (SIGPIPE - 1)) & 1) mine |= kOwnPipe;
    if ((bits >> (SIGXFSZ - 1)) & 1) mine |= kOwnFileSize;
    return static_cast<int>(mine);
}

// Takes, without waiting, the SIGPIPE or SIGXFSZ (sig) that is pending for
// the calling thread alone and was not pending before its outermost scope
// began: the system's signal for a failed write of the scope.  The wait
// takes the thread's own before one that is pending for the process, so a
// signal sent to the process meanwhile stays pending.  A signal that the
// thread's own write did not raise (another sender's, sent to the thread
// before the write's merged into it) is sent again to the process: it stays
// a termination request.  Where the thread's own pending set cannot be
// read (no /proc, or no descriptor free to open it), a pending one cannot
// be told from one that the process sent itself (both have the process as
// sender, SI_USER): it is taken only right after a write of the scope failed
// (writeFailed: the caller says so through taken()), when the thread's own
// is pending and the wait takes it first; else nothing is taken, and a
// signal left pending ends the program as a termination request, the safe
// side, rather than be lost.
void takeOwnWriteSignal(int sig, bool writeFailed) {
    const unsigned bit = ownWriteBit(sig);
    const int mine = privatelyPending();
    if (mine == 0) return;
    if (mine < 0 && !writeFailed) return;
    if (mine > 0 && (!(static_cast<unsigned>(mine) & bit) || (ownWriteState.before & bit))) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    const struct timespec none {};
    siginfo_t info {};
    if (sigtimedwait(&set, &info, &none) != sig) return;
    if (info.si_code != SI_USER || info.si_pid != getpid()) (void)kill(getpid(), sig);
}

}  // namespace

void kivOwnWriteAbandon() noexcept {
    ownWriteState.depth = 0;
    ownWriteState.before = 0;
}

kivOwnWriteScope::kivOwnWriteScope() noexcept {
    const int e = errno;
    OwnWriteState& w = ownWriteState;
    if (w.depth++ == 0) {
        const sigset_t set = ownWriteSignals();
        sigset_t saved;
        pthread_sigmask(SIG_BLOCK, &set, &saved);
        w.saved = saved;
        // Pending for the thread already: only while the caller held them off.
        const bool heldOff = sigismember(&saved, SIGPIPE) == 1 || sigismember(&saved, SIGXFSZ) == 1;
        const int mine = heldOff ? privatelyPending() : 0;
        w.before = mine > 0 ? static_cast<unsigned>(mine) : 0u;
    }
    errno = e;
}

void kivOwnWriteScope::taken(int sig) {
    const int e = errno;
    takeOwnWriteSignal(sig, true);
    errno = e;
}

void kivOwnWriteScope::failedWith(int error) {
    if (error == EPIPE) taken(SIGPIPE);
    else if (error == EFBIG) taken(SIGXFSZ);
}

kivOwnWriteScope::~kivOwnWriteScope() {
    const int e = errno;
    OwnWriteState& w = ownWriteState;
    if (w.depth > 0 && --w.depth == 0) {
        takeOwnWriteSignal(SIGPIPE, false);
        takeOwnWriteSignal(SIGXFSZ, false);
        const sigset_t saved = w.saved;
        w.before = 0;
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    }
    errno = e;
}

void recoveryMgr::erInit() {
    sigemptyset(&erNonGlobalSigSet);
    for (int s : {SIGSEGV, SIGFPE, SIGABRT, SIGILL, SIGUSR1, SIGBUS, SIGTRAP, SIGSYS})
        sigaddset(&erNonGlobalSigSet, s);
    // Every other signal that ends a program and can be caught; the C
    // library's own real-time signals are not taken into a set.
    sigemptyset(&erEndingSigSet);
    for (int s = 1; s < NSIG; ++s)
        if (kivSignalEndsProgram(s) && !sigismember(&erNonGlobalSigSet, s))
            sigaddset(&erEndingSigSet, s);
    // The termination requests of the whole program: SIGINT, SIGTERM and
    // SIGUSR2, and with them every other ending signal that is still at its
    // default action now: a closed terminal (SIGHUP), the quit key
    // (SIGQUIT), SIGPIPE sent to the program, an alarm, a limit of the
    // process, the real-time signals.  At their default action they would
    // end the program at once, without its stop, and leave its receive
    // queue and key file behind.  One that the program was started with
    // ignored (nohup) or that it handles itself stays so.
    sigemptyset(&erGblSigSet);
    for (int s : {SIGINT, SIGTERM, SIGUSR2}) sigaddset(&erGblSigSet, s);
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&erEndingSigSet, s) != 1 || sigismember(&erGblSigSet, s) == 1) continue;
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
            old.sa_handler != SIG_DFL)
            continue;
        sigaddset(&erGblSigSet, s);
    }
    erAsyncSigSet = erGblSigSet;
    sigaddset(&erAsyncSigSet, SIGUSR1);
    struct sigaction sa {};
    sa.sa_sigaction = signalHandler;
    // No ending signal interrupts the handler on its way to the jump.
    sa.sa_mask = erEndingSigSet;
    sa.sa_flags = SA_SIGINFO;
    for (int s = 1; s < NSIG; ++s)
        if (sigismember(&erGblSigSet, s) == 1 || sigismember(&erNonGlobalSigSet, s) == 1)
            sigaction(s, &sa, nullptr);
}

int recoveryMgr::blockSignals(const sigset_t* set) {
    kivTrcScope trc(kComp, 9);
    int e = pthread_sigmask(SIG_BLOCK, set, &savedMask);
    if (e != 0) {
        ML_TrcBackMsg("blockSignals", "pthread_sigmask", e, nullptr);
        return trc.result(818);
    }
    return trc.result(0);
}

int recoveryMgr::unBlockSignals(const sigset_t* set) {
    kivTrcScope trc(kComp, 10);
    int e = pthread_sigmask(SIG_UNBLOCK, set, &savedMask);
    if (e != 0) {
        ML_TrcBackMsg("unBlockSignals", "pthread_sigmask", e, nullptr);
        return trc.result(818);
    }
    return trc.result(0);
}

int recoveryMgr::restoreOldSignals() {
    kivTrcScope trc(kComp, 16);
    int e = pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    if (e != 0) {
        ML_TrcBackMsg("restoreOldSignals", "pthread_sigmask", e, nullptr);
        return trc.result(818);
    }
    return trc.result(0);
}

int recoveryMgr::erSetRecovery() {
    kivTrcScope trc(kComp, 1);
    int rc;
    if (!erProcessInit) {
        erProcessInit = 1;
        erInit();
        rc = unBlockSignals(&erNonGlobalSigSet);
        if (rc) ML_TrcBackMsg("erSetRecovery", "unBlockSignals", rc, "error un-blocking local signals");
        rc = unBlockSignals(&erGblSigSet);
        if (rc) ML_TrcBackMsg("erSetRecovery", "unBlockSignals", rc, "error un-blocking global signals");
    } else {
        rc = blockSignals(&erGblSigSet);
        if (rc) ML_TrcBackMsg("erSetRecovery", "blockSIgnals", rc, "error blocking global signals");
        rc = unBlockSignals(&erNonGlobalSigSet);
        if (rc) ML_TrcBackMsg("erSetRecovery", "unBlockSignals", rc, "error un-blocking local signals");
    }
    erNoteRuntimeLibraries();
    return trc.result(rc);
}

recoveryMgr* findRcvyMgr() {
    kivThread* t = findThread();
    return t ? &t->rcvy : nullptr;
}

namespace {

bool programError(int sig) {
    return sig == SIGILL || sig == SIGTRAP || sig == SIGBUS || sig == SIGFPE || sig == SIGSEGV ||
           sig == SIGSYS;
}

// True when path names the root folder, however it is spelt ("/", "//",
// "/.", "/tmp/..", a link to it, a mount of it elsewhere): compared by
// identity (device and inode) with "/".  Handler context: stat alone.
bool rootFolder(const char* path) {
    struct stat root {}, here {};
    return ::stat("/", &root) == 0 && ::stat(path, &here) == 0 && here.st_dev == root.st_dev &&
           here.st_ino == root.st_ino;
}

// A folder that a dump may go to: one that exists and is not the root
// folder.
bool dumpFolderUsable(const char* path) {
    struct stat here {};
    return ::stat(path, &here) == 0 && S_ISDIR(here.st_mode) && !rootFolder(path);
}

// The folder name in its plain spelling into buffer: each run of '/' one,
// "." components dropped, no '/' at the end ("//tmp/./x/" gives "/tmp/x";
// the dump's name adds one '/').  False when it does not fit or is empty.
bool plainFolderName(const char* name, char* buffer, size_t size) {
    const bool absolute = name[0] == '/';
    size_t n = 0;
    for (const char* p = name; *p != '\0';) {
        while (*p == '/') ++p;
        const char* part = p;
        while (*p != '\0' && *p != '/') ++p;
        const size_t length = static_cast<size_t>(p - part);
        if (length == 0 || (length == 1 && part[0] == '.')) continue;
        if ((n > 0 || absolute) && n + 1 < size) buffer[n++] = '/';
        if (n + length >= size) return false;
        std::memcpy(buffer + n, part, length);
        n += length;
    }
    if (n == 0 && absolute && size > 1) buffer[n++] = '/';
    if (n == 0 || n >= size) return false;
    buffer[n] = '\0';
    return true;
}

// Composes folder + "/" + <prefix>.<pid>.<thread>.DUMP into out (size
// bytes).  False, with out untouched, when the whole name does not fit: a
// name cut short is another file's name (one of the user's own, which the
// dump's open would append to), never the dump's.  Handler context: copies
// only.
bool composeDumpName(char* out, size_t size, const char* folder, const char* prefix) {
    char number[48];
    char* p = number + sizeof number;
    *--p = '\0';
    // ".<pid>.<thread>.DUMP", written backwards.
    const char kDump[] = ".DUMP";
    p -= sizeof kDump - 1;
    std::memcpy(p, kDump, sizeof kDump - 1);
    unsigned long thread = static_cast<unsigned long>(ossThreadIDToInt(ossThreadID()));
    do *--p = static_cast<char>('0' + thread % 10); while ((thread /= 10) != 0);
    *--p = '.';
    unsigned long pid = static_cast<unsigned long>(ossProcessID());
    do *--p = static_cast<char>('0' + pid % 10); while ((pid /= 10) != 0);
    *--p = '.';
    // A folder that ends in '/' (a path parameter is kept with one) gets no
    // second one.
    const size_t folderLength = std::strlen(folder);
    const char* separator = folderLength > 0 && folder[folderLength - 1] == '/' ? "" : "/";
    const char* const parts[] = {folder, separator, prefix, p};
    size_t total = 0;
    for (const char* part : parts) total += std::strlen(part);
    if (total >= size) return false;
    size_t n = 0;
    for (const char* part : parts) {
        const size_t length = std::strlen(part);
        std::memcpy(out + n, part, length);
        n += length;
    }
    out[n] = '\0';
    return true;
}

// The folders a dump may go to when the program has no path parameter (a
// program without a parameter table, or one whose parameter 7 is not a
// path, such as a command program) or an empty one, in order: the working
// folder, as the command line's pre-scan gives parameter 7, unless that is
// the root folder or cannot be read; then the runtime's temporary folder
// (the folder of its key files: TMPDIR), then /tmp.  Never the root folder,
// however it is spelt (TMPDIR "/", "//" or "/."): a path parameter left
// empty would otherwise put the dump at "/" + its name.  Candidate k (0 to
// 2) into buffer; false when that one is no folder for a dump.
// Handler context: system calls and reads of memory only.
bool defaultDumpFolder(int k, char* buffer, size_t size) {
    if (k == 0) {
        const long n = syscall(SYS_getcwd, buffer, size);
        return n > 1 && buffer[0] == '/' && !rootFolder(".");
    }
    const char* t = pKivEnv && pKivEnv->tmpDir[0] != '\0' ? pKivEnv->tmpDir : std::getenv("TMPDIR");
    if (k == 1) return t != nullptr && plainFolderName(t, buffer, size) && dumpFolderUsable(buffer);
    return k == 2 && plainFolderName("/tmp", buffer, size) && dumpFolderUsable(buffer);
}

// Why dumpFileName gave no name.
enum class NoDumpName { none, noFolder, tooLong };

// The dump file's path into out (handler context: no allocation, no lock).
// A folder in which the dump's whole name does not fit is passed over for
// the next one of the fallback.  Without a name, out holds the first folder
// in which the name did not fit whole (tooLong) or nothing (noFolder: no
// folder but the root folder).
NoDumpName dumpFileName(char* out, size_t size) {
    char prefix[162];
    std::memcpy(prefix, pKivEnv->rib.uniqueName, 161);
    prefix[161] = 0;
    bool blank = true;
    for (const char* p = prefix; *p; ++p)
        if (*p != ' ') blank = false;
    if (blank) prefix[0] = '\0';
    out[0] = '\0';
    if (pKivParm && pKivParm->parmCount > 7 && pKivParm->rows[7].type == PT_STRING &&
        pKivParm->rows[7].strValue && pKivParm->rows[7].strValue[0] != '\0') {
        const char* path = pKivParm->rows[7].strValue;
        if (composeDumpName(out, size, path, prefix)) return NoDumpName::none;
        ossSnprintf(out, static_cast<unsigned>(size), "%s", path);
        return NoDumpName::tooLong;
    }
    char folder[4096];
    bool tooLong = false;
    for (int k = 0; k < 3; ++k) {
        if (!defaultDumpFolder(k, folder, sizeof folder)) continue;
        if (composeDumpName(out, size, folder, prefix)) return NoDumpName::none;
        if (!tooLong) ossSnprintf(out, static_cast<unsigned>(size), "%s", folder);
        tooLong = true;
    }
    return tooLong ? NoDumpName::tooLong : NoDumpName::noFolder;
}

}  // namespace

int erDumpStackTraceInfo(int sig, siginfo_t* info, void* context) {
    kivTrcScope trc(kComp, 17);
    // A dump past the file-size limit fails its writes (the copy of an
    // earlier file made afresh among them) and ends nothing; the scope takes
    // the system's signal for them.
    kivOwnWriteScope ownWrite;
    recoveryMgr* m = findRcvyMgr();
    char local[4096];
    char* name = m ? m->dumpPath : local;
    // No folder but the root folder, or no folder in which the dump's
    // whole name fits: no dump (afterJump says so).
    switch (dumpFileName(name, sizeof local)) {
    case NoDumpName::none: break;
    case NoDumpName::noFolder:
        if (m) m->dumpState = 4;
        return trc.result(803);
    case NoDumpName::tooLong:
        if (m) m->dumpState = 5;
        return trc.result(803);
    }
    // The dump folder (parameter 7) is vetted as every folder a program
    // writes in by name: in a folder where another user may rename or
    // remove this user's files, the dump could be taken away and read.  The
    // dump is then created inside the folder as vetted (the descriptor the
    // walk ended on), never by the folder's name again: a folder exchanged
    // after its check gets nothing.  No message text here (handler
    // context): afterJump names the reason.
    const char* base = nullptr;
    const int folder = ossSafeFileFolderOpen(name, &base, nullptr, 0);
    if (folder < 0) {
        if (m) m->dumpState = 3;
        return trc.result(803);
    }
    // Created 0600 without following a symbolic link, or this user's own
    // file appended to: the dump holds the registers, the stack and the
    // environment.  An own file of the name with a wider mode (an earlier
    // build's, a process id used again) is made afresh at 0600, its content
    // copied, never appended to in place: a descriptor opened on it while
    // its mode allowed keeps the old file and reads nothing of this dump.
    // The afresh copy makes only async-signal-safe calls and allocates
    // nothing (a stack buffer, a file without a name linked in).  Neither
    // read nor write only: read and write.
    const int fd =
        ossSafeOpenAt(folder, base, O_RDWR | O_CREAT, 0600, OSS_SAFE_OWN_ONLY | OSS_SAFE_EXACT_MODE);
    ::close(folder);
    if (fd < 0) {
        if (m) m->dumpState = 2;
        return trc.result(803);
    }
    OSSTrapFile trap;
    trap.setFileHandle(fd);
    trap.seekToEnd();
    // The dump is whole only when every write into it went through, its
    // sections' among them: one write that failed (the file-size limit, a
    // full disk) leaves a dump with a gap or cut short, which is reported as
    // such, whatever the writes after it did.
    if (trap.writeXMLProlog()) (void)trap.write("<KivDump>\n", 0);
    (void)trap.write("<Trap>\n<Header>\n", 0);
    trap.dump(static_cast<unsigned>(OSS_TRAP_ALL_SECTIONS), sig, info, context);
    (void)trap.write("</Trap>\n</KivDump>\n", 0);
    const int failed = trap.firstWriteError();
    trap.close();
    // Taken here, not only at the end of the outermost scope: the handler
    // may have come inside a scope of the thread's, which its jump to the
    // recovery point leaves without its end.
    if (failed != 0) ownWrite.taken(SIGXFSZ);
    if (failed != 0) {
        if (m) {
            m->dumpError = failed;
            m->dumpState = 6;
        }
        return trc.result(803);
    }
    if (m) m->dumpState = 1;
    return trc.result(0);
}

namespace {

// The jump puts back the mask saved at the recovery point, with the ending
// signals added: they stay blocked in this thread from here on, so that a
// second one can neither jump out of a clean-up (or out of a lock that the
// clean-ups or the thread's end take) nor find the clean-ups already
// counted as done.  The thread ends after its recovery; a signal that comes
// meanwhile stays pending.
void blockEndingAfterJump(recoveryMgr* m) {
    if (m->recoveryPoint[0].__mask_was_saved) {
        auto* saved = reinterpret_cast<sigset_t*>(&m->recoveryPoint[0].__saved_mask);
        sigorset(saved, saved, &recoveryMgr::erEndingSigSet);
    }
}

}  // namespace

namespace {

// What the handler needs for a program error, made beforehand in normal
// context (erNoteRuntimeLibraries, erPrepareProgramErrorTexts), since the
// handler may run inside the allocator or with a lock of the C library held
// and may then neither allocate nor lock:
//  - the address ranges of the code of the C and C++ runtime libraries
//    (the C library with its loader and threads, the C++ library and its
//    unwinder, the mathematics library, a sanitizer's runtime), whose locks
//    (the allocator's, the streams', the loader's) the recovery takes again;
//  - message 591 for each program-error signal, composed from the
//    catalogue, with kThreadMark where the thread's name goes.
constexpr char kThreadMark = '\x01';
struct CodeRange {
    uintptr_t from, to;
};
CodeRange runtimeCode[64];
volatile sig_atomic_t runtimeCodeCount = 0;
volatile sig_atomic_t runtimeCodeKnown = 0;
constexpr int kErrorSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr size_t kErrorSignalCount = sizeof kErrorSignals / sizeof kErrorSignals[0];
char endText[kErrorSignalCount][1024];
volatile sig_atomic_t endTextReady = 0;

// True when the object at path (its file name) is one of the C and C++
// runtime libraries.
bool runtimeLibrary(const char* path) {
    if (path == nullptr) return false;
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    static const char* const kPrefixes[] = {
        "libc.so",   "libc-",    "ld-linux", "ld-",       "libpthread", "libdl.",
        "libdl-",    "librt.",   "librt-",   "libm.so",   "libm-",      "libmvec",
        "libstdc++", "libgcc_s", "libasan",  "libtsan",   "liblsan",    "libubsan",
        "libhwasan"};
    for (const char* prefix : kPrefixes)
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

int collectRuntimeCode(dl_phdr_info* info, size_t, void*) {
    if (!runtimeLibrary(info->dlpi_name)) return 0;
    for (int k = 0; k < info->dlpi_phnum; ++k) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[k];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
        if (runtimeCodeCount >= static_cast<sig_atomic_t>(sizeof runtimeCode / sizeof runtimeCode[0]))
            return 1;
        const uintptr_t from = info->dlpi_addr + ph.p_vaddr;
        runtimeCode[runtimeCodeCount] = {from, from + ph.p_memsz};
        runtimeCodeCount = runtimeCodeCount + 1;
    }
    return 0;
}

// The address of the instruction that faulted; 0 where it cannot be had.
uintptr_t faultAddress(const void* context) {
    if (context == nullptr) return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

bool inRuntimeLibrary(uintptr_t at) {
    const int n = runtimeCodeCount;
    for (int k = 0; k < n; ++k)
        if (at >= runtimeCode[k].from && at < runtimeCode[k].to) return true;
    return false;
}

// A signal that was sent (kill, raise, pthread_kill, abort, sigqueue), not
// raised by the processor at a faulting instruction.
bool sentSignal(const siginfo_t* info) { return info != nullptr && info->si_code <= 0; }

// A signal this process sent one of its own threads: raise, abort and
// pthread_kill send with tgkill, which the kernel marks SI_TKILL with the
// sender's process id.  No other process can send SI_TKILL (the kernel
// refuses it from sigqueue), while the process id that sigqueue or kill
// carries is the sender's claim: SI_QUEUE and SI_USER are always from
// outside, whatever id they name.
bool ownSignal(const siginfo_t* info) {
    return info != nullptr && info->si_code == SI_TKILL && info->si_pid == getpid();
}

// The stop signal of this process's own kivThread::stop (pthread_kill of
// SIGUSR1 or SIGUSR2 to one of its threads).
bool ownStopSignal(int sig, const siginfo_t* info) {
    return (sig == SIGUSR1 || sig == SIGUSR2) && ownSignal(info);
}

// "Handled" or "Non-handled", as erWhatSignal reports the signal.
const char* howHandled(int sig) {
    switch (sig) {
    case SIGILL: case SIGABRT: case SIGFPE: case SIGSEGV: return "Handled";
    default: return "Non-handled";
    }
}

void writeAll(int fd, const char* text, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

// Ends the process from the handler of a program error that no recovery
// can follow: writes message 591 prepared for the signal, with the thread's
// name, to standard error (write alone), then ends with the status of a
// program whose main thread ended on a failed result (kivThread::threadExit:
// 12), without running anything of the process's own (no exit handlers, no
// flush of streams whose locks the thread may hold).
[[noreturn]] void endForProgramError(int sig, const char* threadName) {
    char line[1400];
    size_t n = 0;
    const char* text = nullptr;
    if (endTextReady)
        for (size_t k = 0; k < kErrorSignalCount; ++k)
            if (kErrorSignals[k] == sig && endText[k][0] != 0) text = endText[k];
    char number[16];
    auto append = [&](const char* part) {
        for (const char* p = part; *p && n < sizeof line - 2; ++p) line[n++] = *p;
    };
    if (text != nullptr) {
        append(text);
    } else {
        // No text was prepared (the program read no message from the
        // catalogue yet): the message's number and words.
        append("KIV0591I The thread \"\x01\" received a signal: \"");
        append(howHandled(sig));
        append("\" \"");
        append(kivSignalName(sig, number, sizeof number));
        append("\".");
    }
    // The thread's name where the mark stands.
    char out[1600];
    size_t o = 0;
    for (size_t k = 0; k < n && o < sizeof out - 2; ++k) {
        if (line[k] != kThreadMark) {
            out[o++] = line[k];
            continue;
        }
        for (const char* p = threadName; p && *p && o < sizeof out - 2; ++p) out[o++] = *p;
    }
    out[o++] = '\n';
    writeAll(2, out, o);
    kivEnvEndKeyFile();
    _exit(12);
}

}  // namespace

void erNoteRuntimeLibraries() {
    if (runtimeCodeKnown) return;
    dl_iterate_phdr(collectRuntimeCode, nullptr);
    runtimeCodeKnown = 1;
}

void erPrepareProgramErrorTexts() {
    if (endTextReady || pML == nullptr) return;
    // Once, by one thread; the compositions below issue no message, so they
    // do not come back here.
    static std::atomic<bool> preparing{false};
    if (preparing.exchange(true)) return;
    const char mark[2] = {kThreadMark, 0};
    for (size_t k = 0; k < kErrorSignalCount; ++k) {
        char b[16];
        pML->getKivMsg(591, "erWhatSignal", mark, endText[k], sizeof endText[k] - 1, mark,
                       howHandled(kErrorSignals[k]), kivSignalName(kErrorSignals[k], b, sizeof b),
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    endTextReady = 1;
}

void signalHandler(int sig, siginfo_t* info, void* context) {
    int savedErrno = errno;
    // No SIGPIPE or SIGXFSZ of a write of the runtime's own comes here: its
    // writes hold them off and take them (kivOwnWriteScope).  One that
    // comes is sent from outside, whatever sender it names.
    recoveryMgr* m = findRcvyMgr();
    // A sent program-error signal away from a safe point is set aside; while
    // one is set aside, further ones write no dump (a sender could otherwise
    // fill the disk with them before the thread reaches a safe point).
    // A signal from outside to the thread that waits for the program's
    // termination signals: noted for the wait to report, nothing more (no
    // dump either: there is no fault to describe).
    if (m != nullptr && m->sigWaiting && sentSignal(info) && !ownSignal(info)) {
        m->waitNoted.fetch_or(uint64_t{1} << (sig - 1));
        errno = savedErrno;
        return;
    }
    const bool setAside = m != nullptr && sentSignal(info) && m->safeDepth == 0;
    if (programError(sig) && !(m && m->count > 2) && !(setAside && m->pending))
        erDumpStackTraceInfo(sig, info, context);
    if (m != nullptr && (programError(sig) || sig == SIGABRT)) {
        // A fault of the processor inside the C or C++ runtime libraries
        // (the allocator, a stream, a mutex, the loader) may leave a lock of
        // theirs held, which the recovery (its messages, clean-ups and the
        // thread's end) takes again: a jump would hang the thread, and every
        // thread after it.  SIGABRT that the process sent itself comes from
        // abort(), which the C library calls from inside the allocator when
        // it finds its heap damaged: the same.  The process ends then, with
        // message 591.  A fault elsewhere (the program, its own libraries)
        // jumps to the recovery point.
        // So does a fault while the thread holds one of the runtime's own
        // mutexes (kivheldlocks.h): the recovery, or the next thread, would
        // wait for it for ever.
        const bool sent = sentSignal(info);
        const bool ownAbort = sig == SIGABRT && ownSignal(info);
        if (ownAbort ||
            (!sent && (kivRuntimeLocksHeld > 0 || inRuntimeLibrary(faultAddress(context))))) {
            kivThread* t = findThread();
            endForProgramError(sig, kivThreadName(t));
        }
    }
    if (m != nullptr) {
        // A sent signal (SIGABRT or a program-error signal from another
        // process or thread, or raised by the thread itself) came at any
        // point of the thread's work: taken at the next safe point, as the
        // stop signals are.
        // While the thread stops other threads, one from outside the
        // process is recorded even at a safe point, and taken at the first
        // safe point after the stop: the stop of the others is never left
        // midway by it.  The stop signal of this process's own stop, and a
        // fault, still leave.
        const bool async = !programError(sig) || sentSignal(info);
        const bool outside = async && !ownStopSignal(sig, info);
        if (async && (m->safeDepth == 0 || (outside && m->stopDepth > 0))) {
            // Away from a safe point: recorded, taken at the next one.  The
            // first signal is the one reported, unless a stop of this
            // process's own comes after one from outside that is held off.
            if (!m->pending || (m->pendingOutside && !outside)) {
                m->signal = sig;
                m->pendingOutside = outside ? 1 : 0;
                m->pending = 1;
            }
            errno = savedErrno;
            return;
        }
        m->recovering = 1;
        m->signal = sig;
        m->sigWaiting = 0;
        m->pending = 0;
        m->pendingOutside = 0;
        m->stopDepth = 0;
        m->safeDepth = 0;
        m->delRecovery();
        blockEndingAfterJump(m);
        siglongjmp(m->recoveryPoint, sig);
    }
    // No thread object: nothing to jump to.  A program error would fault
    // again at once, so it ends the process with its default action.
    if (programError(sig) || sig == SIGABRT) {
        signal(sig, SIG_DFL);
        return;
    }
    static const char kNote[] = "signalHandler: a signal reached a thread without a thread object\n";
    ssize_t ignored = write(2, kNote, sizeof kNote - 1);
    (void)ignored;
    errno = savedErrno;
}

void recoveryMgr::erLeave() {
    // No ending signal comes between here and the jump; the jump's mask
    // keeps them blocked afterwards, as after a jump from the handler.
    pthread_sigmask(SIG_BLOCK, &erEndingSigSet, nullptr);
    recovering = 1;
    sigWaiting = 0;
    safeDepth = 0;
    pending = 0;
    pendingOutside = 0;
    stopDepth = 0;
    delRecovery();
    blockEndingAfterJump(this);
    siglongjmp(recoveryPoint, signal);
}

void recoveryMgr::erRestSafely(uint32_t ms) {
    struct timespec rest;
    rest.tv_sec = static_cast<time_t>(ms / 1000);
    rest.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // Only the system call: a signal that comes during it jumps from here.
    // One that is held off (from outside, while the thread stops others)
    // cuts the rest no shorter: it goes on for what remains.
    for (;;) {
        erSafeBegin();
        const int r = nanosleep(&rest, &rest);
        const int e = errno;
        erSafeEnd();
        if (r == 0 || e != EINTR) break;
    }
    erLeaveIfSignalled();
}

void kivLeaveIfSignalled() {
    if (recoveryMgr* m = findRcvyMgr()) m->erLeaveIfSignalled();
}

namespace {

// A name for a message line: control bytes and the backslash escaped (\n,
// \t, \r, \\, other bytes below 0x20 and 0x7f as \xNN), so that a name
// neither starts a line of its own nor reaches a terminal as a command.
std::string shownName(const std::string& name) {
    std::string out;
    for (const unsigned char c : name) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char b[8];
                std::snprintf(b, sizeof b, "\\x%02x", c);
                out += b;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

}  // namespace

int recoveryMgr::afterJump() {
    // The jump left the own-write scopes that were open (the mask is the
    // recovery point's).
    kivOwnWriteAbandon();
    kivTrcScope trc(kComp, 11);
    if (count > 2) kivExit(2010);
    ++count;
    int result = count == 1 ? 2009 : 2010;
    // Every name below is shown through shownName: a folder's name is of
    // its maker's choosing, and starts no log line of its own.
    if (dumpState == 1) {
        char b[16];
        const std::string shown = shownName(dumpPath);
        ML_MsgToLog(8053, "erDumpStackTraceInfo", 0, nullptr, nullptr, 2,
                    kivSignalName(signal, b, sizeof b), shown.c_str());
    } else if (dumpState == 2) {
        ML_TrcBackMsg("erDumpStackTraceInfo", "OSSTrapFile::isValid", 803, nullptr);
    } else if (dumpState == 6) {
        const std::string text = "The dump file \"" + shownName(dumpPath) +
                                 "\" is incomplete: a write into it failed: " + std::strerror(dumpError);
        ML_TrcBackMsg("erDumpStackTraceInfo", "OSSTrapFile::write", 803, text.c_str());
    } else if (dumpState == 3) {
        // The dump folder was refused: vetted again here, outside the
        // handler, for the text that names it and why (the whole text
        // shown as a name: it holds the folder's).
        char why[700];
        const std::string text =
            std::string("No dump file is written: ") +
            (ossSafeFileFolderCheck(dumpPath, why, sizeof why) != 0 ? shownName(why)
                                                                     : "the folder of " + shownName(dumpPath) +
                                                                           " was refused");
        ML_TrcBackMsg("erDumpStackTraceInfo", "ossSafeFolderCheck", 803, text.c_str());
    } else if (dumpState == 4) {
        const char* t = pKivEnv && pKivEnv->tmpDir[0] != '\0' ? pKivEnv->tmpDir : std::getenv("TMPDIR");
        const std::string text = std::string("No dump file is written: the working folder is the root "
                                             "folder, and neither the temporary folder ") +
                                 (t != nullptr ? "\"" + shownName(t) + "\"" : std::string("(TMPDIR not set)")) +
                                 " nor /tmp is a folder other than the root folder";
        ML_TrcBackMsg("erDumpStackTraceInfo", "defaultDumpFolder", 803, text.c_str());
    } else if (dumpState == 5) {
        // The folder by its length and its last 100 bytes: a message holds
        // no name of thousands of bytes.
        // Its control bytes escaped: a name of the sender's choosing starts
        // no log line of its own.  (A path parameter is kept with a '/' at
        // its end, which is no part of the folder's name.)
        std::string folder = dumpPath;
        if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        const std::string shown =
            folder.size() > 100 ? "..." + shownName(folder.substr(folder.size() - 100)) : shownName(folder);
        const std::string text = "No dump file is written: in the folder \"" + shown + "\" (" +
                                 std::to_string(folder.size()) + " bytes long) its whole name would be longer than " +
                                 std::to_string(sizeof dumpPath - 1) +
                                 " bytes, and no other folder it may go to holds it whole";
        ML_TrcBackMsg("erDumpStackTraceInfo", "dumpFileName", 803, text.c_str());
    }
    dumpState = 0;
    erCleanup();
    ML_TrcBackMsg("threadPrologue", "setRecoveryPoint", result, nullptr);
    return trc.result(result);
}

void recoveryMgr::erCleanup() {
    kivTrcScope trc(kComp, 6);
    erWhatSignal(findThread());
    if (count != 1) return;
    while (OrdListEntry* e = resources.getTail()) {
        auto* r = static_cast<recoveryRes*>(e);
        if (r->routine) r->routine(r->argument);
        delete r;
    }
}

int recoveryMgr::erWhatSignal(kivThread* thread) {
    kivTrcScope trc(kComp, 8);
    int sig = signal;
    if (sig < 1) return trc.result(0);
    char b[16];
    const char* n = kivSignalName(sig, b, sizeof b);
    int result = 0;
    const char* how = "Non-handled";
    switch (sig) {
    case SIGINT: case SIGTERM: EHstop = 1; result = 1; how = "Handled"; break;
    case SIGUSR2: result = 1; how = "Handled"; break;
    case SIGILL: case SIGABRT: case SIGFPE: case SIGUSR1: how = "Handled"; break;
    case SIGSEGV:
        ML_MsgToLog(569, "recoveryMgr::erWhatSignal", 1, nullptr, nullptr, 1, n);
        how = "Handled";
        break;
    default:
        // The other ending signals (a closed terminal, SIGPIPE sent to the
        // program, the quit key, an alarm or timer, a limit of the process,
        // and the like) are termination requests as SIGTERM is.
        if (sigismember(&erEndingSigSet, sig) == 1) {
            EHstop = 1;
            result = 1;
            how = "Handled";
        }
        break;
    }
    ML_MsgToLog(591, "erWhatSignal", 0, nullptr, nullptr, 3, kivThreadName(thread), how, n);
    return trc.result(result);
}

void recoveryMgr::erSigWait() {
    kivTrcScope trc(kComp, 7);
    kivThread* t = findThread();
    if (t == nullptr) {
        ML_TrcBackMsg("erSigWait", "findThread", 602, nullptr);
        return;
    }
    // sigwait takes only signals that are blocked in the calling thread: one
    // left unblocked that arrives while the thread is not inside sigwait (on
    // the way in, or between two signals) would go to the handler and jump
    // back to the recovery point instead of ending the wait.  Blocked, it
    // stays pending until sigwait takes it.
    // SIGUSR1 is taken here too: the process's own (a stop that found the
    // thread still running) leaves for the recovery point, one from outside
    // is reported and the wait goes on, so that no outside signal ends the
    // thread that takes the program's termination signals.
    sigset_t waitSet = erGblSigSet;
    sigaddset(&waitSet, SIGUSR1);
    int rc = blockSignals(&waitSet);
    if (rc != 0) {
        ML_TrcBackMsg("erSigWait", "blockSignals", rc, nullptr);
        t->state = TS_RUN;
        return;
    }
    // The program-error signals and SIGABRT reach the handler while the
    // thread runs (a fault of its own must), and the handler notes one from
    // outside for the wait to report.  One that came just before the wait
    // began (after the wait looked at the noted ones) would end no wait: it
    // would stay noted until some other signal came.  So they are blocked
    // from before the look until the wait returns, and the wait takes them
    // too: one that comes meanwhile stays pending and ends the wait.
    sigset_t errorSet = erNonGlobalSigSet;
    sigdelset(&errorSet, SIGUSR1);
    sigset_t waitAll;
    sigorset(&waitAll, &waitSet, &errorSet);
    waitNoted = 0;
    sigWaiting = 1;
    // Noted from here on: the state says the thread waits only afterwards.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t->state = TS_WAIT;
    for (;;) {
        sigset_t before;
        pthread_sigmask(SIG_BLOCK, &errorSet, &before);
        uint64_t noted = waitNoted.exchange(0);
        siginfo_t info{};
        int sig = 0;
        int e = 0;
        if (noted == 0) {
            // The wait is a point safe to leave: a signal recorded before
            // leaves here.
            erSafeBegin();
            sig = sigwaitinfo(&waitAll, &info);
            e = sig < 0 ? errno : 0;
            erSafeEnd();
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (sig > 0 && sigismember(&errorSet, sig) == 1) {
            if (ownSignal(&info)) {
                // One of this process's own (pthread_kill, abort): to the
                // handler, as it would have gone unblocked during the wait.
                erSafeBegin();
                pthread_kill(pthread_self(), sig);
                erSafeEnd();
                continue;
            }
            noted |= uint64_t{1} << (sig - 1);
            sig = 0;
        }
        // A signal from outside that the handler noted or the wait took
        // (one that is not in the wait's own set): reported, each once, in
        // the order of their numbers; one that ends a program is a
        // termination request for the whole program, any other leaves the
        // wait as it was.
        bool ends = false;
        for (int s = 1; s < NSIG && s <= 64 && noted != 0; ++s) {
            const uint64_t bit = uint64_t{1} << (s - 1);
            if ((noted & bit) == 0) continue;
            noted &= ~bit;
            signal = s;
            if (erWhatSignal(t) == 1) ends = true;
        }
        if (ends) {
            EHstop = 1;
            break;
        }
        if (sig == 0) continue;
        if (sig < 0) {
            if (e != EINTR) ML_TrcBackMsg("erSigWait", "sigwait", e, nullptr);
            continue;
        }
        signal = sig;
        if (sig == SIGUSR1) {
            if (ownSignal(&info)) erLeave();
            (void)erWhatSignal(t);
            continue;
        }
        // SIGUSR2 from this process is the stop of this thread
        // (kivThread::stop); from outside it is a termination request for
        // the whole program, as SIGINT and SIGTERM are: the waiter would
        // otherwise end alone, and no thread would take the next SIGTERM.
        if (sig == SIGUSR2 && !ownSignal(&info)) EHstop = 1;
        if (erWhatSignal(t) == 1) break;
    }
    sigWaiting = 0;
    // SIGUSR1 as it was before the wait: the stop signal of a thread that
    // goes on working.
    if (sigismember(&savedMask, SIGUSR1) == 0) {
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
    }
    t->state = TS_RUN;
}

recoveryRes* addRcvyRes(void (*routine)(void*), void* argument) {
    kivTrcScope trc(kComp, 5);
    recoveryMgr* m = findRcvyMgr();
    if (m == nullptr) {
        ML_TrcBackMsg("addRcvyRes", "findRcvyMgr", 602, nullptr);
        return nullptr;
    }
    auto* r = new (std::nothrow) recoveryRes(routine, argument);
    if (r == nullptr) {
        char size[24];
        std::snprintf(size, sizeof size, "%zu", sizeof(recoveryRes));
        ML_MsgToLog(543, "addRcvyRes", 1, nullptr, nullptr, 2, size, "recoveryRes");
        return nullptr;
    }
    m->resources.putTail(r);
    return r;
}

namespace {

// Destroys or detaches the queue whose handle the cell holds, frees the
// handle, clears the cell and reports it (595 or 593).
void releaseQueue(void* cell, bool destroy, int msgNo, const char* function) {
    auto** q = static_cast<OSSHIPCQueue**>(cell);
    if (q == nullptr || *q == nullptr) return;
    char addr[24];
    std::snprintf(addr, sizeof addr, "%016lx", reinterpret_cast<unsigned long>(*q));
    if (destroy) (*q)->destroy();
    else (*q)->detach();
    delete *q;
    *q = nullptr;
    ML_MsgToLog(msgNo, function, 0, nullptr, nullptr, 1, addr);
}

}  // namespace

void erOSSIPCQdestroy(void* cell) {
    kivTrcScope trc(kComp, 12);
    releaseQueue(cell, true, 595, "erOSSIPCQdestroy");
}

void erOSSIPCQdetach(void* cell) {
    kivTrcScope trc(kComp, 13);
    releaseQueue(cell, false, 593, "erOSSIPCQdetach");
}

void erStopThreads(void* list) {
    if (list) stopAllThreads(static_cast<OrdList*>(list));
}
