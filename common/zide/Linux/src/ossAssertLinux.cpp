// ossAssertLinux.cpp - assertion reports, the core-limit switch and pointer probes.
//
// The report keeps all of its texts on the stack and writes through
// OSSPrimitiveFileOp, so it works on any thread and while the heap is
// damaged (the checking allocator reports corrupted blocks through it).
//
// The deep pointer probes catch their own faults with a SIGSEGV/SIGTRAP
// handler and a jump buffer.  Probes are serialised by a mutex; the handler
// jumps back only for a fault on the probing thread and passes any other
// thread's fault to the handler that was installed before the probe.
#include "ossAssert.h"

#include <errno.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "ossLogFac.h"
#include "ossPrimitiveFileOp.h"
#include "ossProcess.h"
#include "ossSigMask.h"
#include "ossStackWalk.h"
#include "ossString.h"
#include "ossThread.h"

// Process-wide, all zero at start; set before threads start.
OSSAssertionCallback g_pFnAssertionCallback;
// Nonzero makes a fatal assertion leave the core file limit as it is. ossDebugOneTimeOnly sets it
// from the environment.
uint8_t g_bCoreFileSizeOverride;

namespace {

constexpr uint32_t kStackFrames = 16;
// One byte less than 2 GiB, the highest core limit a fatal assertion leaves in place unless the
// override is set.
constexpr rlim_t kLoweredCoreLimit = 0x7FFFFFFF;
constexpr uint32_t kHexDumpAddressPrefix = 0x2;

// The finished report texts, built once per failure so that the console and the file receive the
// same time and stack.
struct AssertionTexts {
    char header[255];
    char stack[4096];
};

// Fills both texts for the calling thread. A null expression or file name is printed as empty
// text.
void buildTexts(AssertionTexts& t, const char* expr, const char* file, uint32_t line, uint8_t fatal)
{
    void* frames[kStackFrames];
    ossWalkStackCollect(1, frames, kStackFrames);

    char timeText[64] = "";
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr || asctime_r(&local, timeText) == nullptr) {
        // asctime_r ends its text with a newline, so the header format has none after the time.
        // The fallback supplies the newline itself to keep the next field on its own line.
        snprintf(timeText, sizeof timeText, "\n");
    }
    ossSnprintf(t.header, sizeof t.header,
                "%sASSERTION FAILED!!!\nTime       = %sExpr       = %s\nPID        = %u\n"
                "TID        = %llu\nFile       = %s\nLine       = %u\n",
                fatal ? "" : "NON-FATAL ", timeText, expr != nullptr ? expr : "",
                static_cast<unsigned>(ossProcessID()),
                static_cast<unsigned long long>(ossThreadIDAsInt()), file != nullptr ? file : "",
                line);

    // From here on, used is the length of the stack text without its terminator, and so the place
    // where the next entry goes.
    size_t used = static_cast<size_t>(
        ossSnprintf(t.stack, sizeof t.stack, "%s", "Stacktrace = \n"));
    for (uint32_t i = 0; i < kStackFrames; ++i) {
        char name[257];
        uintptr_t offset = 0;
        ossSymbolNameForAddress(frames[i], name, sizeof name, &offset);
        char entry[300];
        int n = offset != 0 ? snprintf(entry, sizeof entry, "             %s (+0x%X)\n", name,
                                       static_cast<unsigned>(offset))
                            : snprintf(entry, sizeof entry, "             %s\n", name);
        // Only whole lines are added, and the first one that does not fit ends the list. With 4000
        // characters used, an entry of 95 still fits, its terminator taking the last of the 4096
        // bytes; one of 96 does not.
        if (n < 0 || static_cast<size_t>(n) >= sizeof entry ||
            used + static_cast<size_t>(n) >= sizeof t.stack) {
            break;
        }
        // The extra byte copies the terminator, so the text is complete after each entry, wherever
        // the loop stops.
        memcpy(t.stack + used, entry, static_cast<size_t>(n) + 1);
        used += static_cast<size_t>(n);
    }
}

// Writes "dump data N:\n" and the hex dump of each pair; numberFormat is the
// heading's format.
void writeDumps(OSSPrimitiveFileOp& out, va_list dumps, const char* numberFormat)
{
    va_list pairs;
    // Reading from a copy leaves the caller's list at its start. The same list can then be written
    // to the console and again to a log file.
    va_copy(pairs, dumps);
    for (unsigned number = 0;; ++number) {
        // The list holds pairs of a pointer and an unsigned length. A null pointer ends it and is
        // checked before a length is fetched, so the end mark needs no length after it. A zero
        // length ends the list too.
        const void* address = va_arg(pairs, const void*);
        if (address == nullptr) {
            break;
        }
        unsigned length = va_arg(pairs, unsigned);
        if (length == 0) {
            break;
        }
        char hex[4096];
        ossHexDumpToBuffer(address, length, hex, sizeof hex, nullptr, kHexDumpAddressPrefix);
        out.fwrite(numberFormat, number);
        out.write(hex, 0);
    }
    va_end(pairs);
}

// Adds one report to the end of a file. If the file cannot be opened, the report is dropped
// silently and the assertion carries on.
void appendReport(const char* path, bool noFollow, const AssertionTexts& t, va_list dumps)
{
    OSSPrimitiveFileOp out;
    const uint32_t flags = OSS_PRIMITIVE_OPEN_CREATE;  // read and write, created when missing
    int rc = noFollow ? out.openNoFollow(path, flags, 0644) : out.open(path, flags);
    if (rc != 0) {
        return;
    }
    // The file is not opened for appending, so without this step the report would overwrite the
    // start of earlier ones.
    out.seekToEnd();
    out.write(t.header, 0);
    out.write(t.stack, 0);
    writeDumps(out, dumps, "dump data %d:\n");
    out.close();
}

}  // namespace

// Clears the override first, so a repeated call follows the current environment. Only the value
// YES, in upper or lower case, turns it on.
void ossDebugOneTimeOnly()
{
    g_bCoreFileSizeOverride = 0;
    const char* value = getenv("ZIDE_COREFILE_OVERRIDE");
    if (value != nullptr && strcasecmp(value, "YES") == 0) {
        g_bCoreFileSizeOverride = 1;
    }
}

// A null callback brings back the built-in report.
void ossSetAssertionCallback(OSSAssertionCallback callback)
{
    g_pFnAssertionCallback = callback;
}

// Non-fatal form with no dumps: the last null ends the empty dump list. It returns 0 after
// reporting, so the caller goes on.
int ossAssertFailed(const char* expr, const char* file, uint32_t line)
{
    return ossAssertFailureAction(expr, file, line, nullptr, 0, nullptr);
}

int ossAssertMemoryFailed(const char* expr, const char* file, uint32_t line, const char* memPath)
{
    return ossAssertFailureAction(expr, file, line, memPath, 0, nullptr);
}

// The common path of all assertions. An installed callback replaces everything that follows,
// including the abort, so even a fatal failure then returns 0. Otherwise the report is built and
// written, the optional pause follows, and only a fatal failure goes on to the core limit and
// abort.
int ossAssertFailureAction(const char* expr, const char* file, uint32_t line, const char* memPath,
                           uint8_t fatal, ...)
{
    va_list dumps;
    va_start(dumps, fatal);
    if (g_pFnAssertionCallback != nullptr) {
        g_pFnAssertionCallback(expr, file, line, memPath, fatal, dumps);
        va_end(dumps);
        return 0;
    }

    AssertionTexts texts;
    buildTexts(texts, expr, file, line, fatal);

    if (memPath != nullptr && memPath[0] != '\0') {
        char path[256];
        // For example, memPath "/dumps" in process 1234 and thread 5678 gives
        // "/dumps/p1234t5678.mem". Further failures on the same thread are added to the same file.
        ossSnprintf(path, sizeof path, "%s%cp%ut%llu.mem", memPath, '/',
                    static_cast<unsigned>(ossProcessID()),
                    static_cast<unsigned long long>(ossThreadIDAsInt()));
        appendReport(path, true, texts, dumps);
    } else {
        if (isatty(STDOUT_FILENO)) {
            OSSPrimitiveFileOp console;
            console.openConsole();
            console.write(texts.header, 0);
            console.write(texts.stack, 0);
            writeDumps(console, dumps, "dump data %u:\n");
        }
        // The environment variable takes precedence over the default log path. If neither names a
        // file, the report goes to the terminal at most.
        const char* logFile = getenv("OSS_DEBUG_LOG_FILE");
        if (logFile != nullptr) {
            appendReport(logFile, true, texts, dumps);
        } else if (const char* facilityPath = ossGetDefaultLogFacPath(); facilityPath != nullptr) {
            appendReport(facilityPath, false, texts, dumps);
        }
    }
    va_end(dumps);

    if (getenv("OSS_DEBUG_PAUSE") != nullptr) {
        // Holds the failing thread, also after a non-fatal failure, until a signal handler has run
        // and returned. This leaves time to attach a debugger.
        pause();
    }
    if (!fatal) {
        return 0;
    }
    if (!g_bCoreFileSizeOverride) {
        struct rlimit limit;
        // An unlimited setting compares as larger and is lowered as well; a limit already at or
        // below the bound is kept. The hard limit is never below the soft one, so both can be
        // lowered together without extra rights.
        if (getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_cur > kLoweredCoreLimit) {
            limit.rlim_cur = kLoweredCoreLimit;
            limit.rlim_max = kLoweredCoreLimit;
            setrlimit(RLIMIT_CORE, &limit);
        }
    }
    abort();
}

// --- signal masks ------------------------------------------------------------

int ossSigMask(int how, const sigset_t* set, sigset_t* oldSet)
{
    // Returns the error number itself, whereas oss_sigprocmask below returns -1 and sets errno.
    return pthread_sigmask(how, set, oldSet);
}

int oss_sigprocmask(int how, const sigset_t* set, sigset_t* oldSet)
{
    return sigprocmask(how, set, oldSet);
}

// --- pointer probes ----------------------------------------------------------

namespace {

// State of the probe in progress, guarded by g_probeMutex.  The handler reads
// g_probeThread to tell the probe's own fault from another thread's.
pthread_mutex_t g_probeMutex = PTHREAD_MUTEX_INITIALIZER;
// Holds a valid target only while a probe is running, which is why the handler checks
// g_probeThread before jumping.
sigjmp_buf isBadPtrJumpBuffer;
// The handlers found before the probe. passOn calls them for faults of other threads, and
// deepProbe puts them back at the end.
struct sigaction oldSIGSEGV;
struct sigaction oldSIGTRAP;
// Kernel number of the probing thread, 0 when no probe is running.
volatile pid_t g_probeThread;

pid_t currentThreadNumber()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

void passOn(int signal, siginfo_t* info, void* context)
{
    const struct sigaction& previous = signal == SIGSEGV ? oldSIGSEGV : oldSIGTRAP;
    // SA_SIGINFO tells which of the two handler members is valid, as they may share storage.
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction != nullptr) {
            previous.sa_sigaction(signal, info, context);
        }
        return;
    }
    if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
        // The default action: a fault that returns runs again and ends the
        // process; the raised copy covers a signal sent from outside.  An
        // ignored fault cannot be ignored either.
        ::signal(signal, SIG_DFL);
        // The signal is blocked while its handler runs, so the raised copy stays pending and takes
        // effect when the handler returns.
        raise(signal);
        return;
    }
    previous.sa_handler(signal);
}

void probeHandler(int signal, siginfo_t* info, void* context)
{
    if (g_probeThread != 0 && g_probeThread == currentThreadNumber()) {
        siglongjmp(isBadPtrJumpBuffer, 1);
    }
    passOn(signal, info, context);
}

enum class ProbeKind { read, write, string };

// Reads the first and the last byte; a fault on either jumps back to the probe.
void readEnds(volatile char* p, uint32_t length)
{
    char first = p[0];
    char last = p[length - 1];
    (void)first;
    (void)last;
}

// Returns 1 for a bad pointer and 0 for a good one. The order is lock, install handlers, unblock
// signals, probe, then undo it all; each path, the jump included, passes through the undo steps.
int deepProbe(ProbeKind kind, char* pointer, uint32_t length)
{
    // Signal handlers belong to the whole process and there is one jump buffer, so two probes at
    // once would overwrite each other's state.
    pthread_mutex_lock(&g_probeMutex);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = probeHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &oldSIGSEGV);
    sigaction(SIGTRAP, &action, &oldSIGTRAP);
    sigset_t faults, savedMask;
    sigemptyset(&faults);
    sigaddset(&faults, SIGSEGV);
    sigaddset(&faults, SIGTRAP);
    // A fault raised while its signal is blocked ends the process without calling the handler, so
    // the caller's mask must not be left in force here.
    pthread_sigmask(SIG_UNBLOCK, &faults, &savedMask);

    // Starts as bad and is cleared only after the last access, so a jump out of any access reports
    // 1. It is volatile because a local changed after sigsetjmp otherwise has no defined value
    // after the jump.
    volatile int bad = 1;
    g_probeThread = currentThreadNumber();
    // The direct call returns 0 and runs the probe; a jump from the handler returns 1 and skips to
    // the clean-up. The second argument saves the signal mask, so the jump also unblocks the
    // signal that the handler was entered with.
    if (sigsetjmp(isBadPtrJumpBuffer, 1) == 0) {
        volatile char* p = pointer;
        switch (kind) {
        case ProbeKind::read: {
            readEnds(p, length);
            bad = 0;
            break;
        }
        case ProbeKind::write: {
            // Storing each byte's own value tests write access while keeping the contents.
            p[0] = p[0];
            p[length - 1] = p[length - 1];
            bad = 0;
            break;
        }
        case ProbeKind::string: {
            uint32_t n = 0;
            // The limit does not count the terminator. With length 3, "abc" stops at n = 3 and
            // passes the check below, while "abcd" runs on to n = 4 and stays bad.
            while (n <= length && p[n] != '\0') {
                ++n;
            }
            if (n <= length) {
                readEnds(p, length);
                bad = 0;
            }
            break;
        }
        }
    }
    // Cleared before anything is restored, so that a later signal on this thread is passed on
    // instead of jumping into a finished probe.
    g_probeThread = 0;
    pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    sigaction(SIGSEGV, &oldSIGSEGV, nullptr);
    sigaction(SIGTRAP, &oldSIGTRAP, nullptr);
    pthread_mutex_unlock(&g_probeMutex);
    return bad;
}

// Rejects the first 4096 addresses, null among them, and two fixed values without touching memory:
// 4095 is bad, 4096 is not. The whole pointer is compared, so in a 64-bit build the upper half
// must be zero to match.
bool cheapAddressBad(const void* pointer)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(pointer);
    return a < 4096 || a == 0xCCCCCCCCu || a == 0xDDDDDDDDu;
}

}  // namespace

// Returns 1 for bad. Without deep, 0 only means that the address is not one of the rejected ones;
// the memory is not read. A zero length counts as bad, which also keeps length - 1 in the probe
// from wrapping around.
int _ossIsBadReadPtr(const void* pointer, uint32_t length, uint8_t deep)
{
    if (length == 0 || cheapAddressBad(pointer)) {
        return 1;
    }
    return deep ? deepProbe(ProbeKind::read, const_cast<char*>(static_cast<const char*>(pointer)),
                            length)
                : 0;
}

int _ossIsBadWritePtr(void* pointer, uint32_t length, uint8_t deep)
{
    if (length == 0 || cheapAddressBad(pointer)) {
        return 1;
    }
    return deep ? deepProbe(ProbeKind::write, static_cast<char*>(pointer), length) : 0;
}

// Without deep, only a null pointer or a zero maximum is rejected, and the terminator is not
// looked for.
int _ossIsBadString(const char* text, uint32_t maxLength, uint8_t deep)
{
    if (maxLength == 0 || text == nullptr) {
        return 1;
    }
    return deep ? deepProbe(ProbeKind::string, const_cast<char*>(text), maxLength) : 0;
}
