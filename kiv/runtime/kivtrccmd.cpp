// kivtrccmd.cpp - the trace command.
#include "kivtrccmd.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <strings.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "ecf.h"
#include "kivenv.h"
#include "kivipc.h"
#include "kivprefix.h"
#include "kivrecovery.h"
#include "kivtrcfile.h"
#include "kivtrcfmt.h"
#include "kivtrcrec.h"
#include "ossIPC.h"
#include "ossMemory.h"
#include "ossParam.h"
#include "ossTime.h"
#include "ossSafeOpen.h"

uint32_t trcCommandLockWaitMs = 60000;
uint32_t trcCommandOnSettleMs = 500;
uint32_t trcCommandKillSettleMs = 2000;
void (*trcCommandHeaderRead)() = nullptr;
void (*trcCommandLockWait)(const char* which) = nullptr;

namespace {

const char* const kUsageHint = "Try 'kivtrc -help' for usage instructions\n";

void sayTurnedOn(const char* directory, const char* token);
int startTrace(uint32_t size, uint32_t maxFileSize, const char* directory, const char* token,
               const char* fileName, uint16_t globalMask, KIVBOOL commandFlag, bool sayOn);

// The lock bytes this trace command holds, so that a signal that ends it
// releases them (a command that ended holding lock A would stop every later
// command and the traced program's trace points).  Process-wide: the command
// runs on one thread; changed only with the ending signals blocked, read by
// their handler.
volatile uint8_t* volatile heldBytes[2] = {nullptr, nullptr};
sigset_t endingSignals;
bool endingSignalsSet = false;

// What the command has changed in the live block for the time of one step
// and puts back at its end; a signal that ends it midway puts it back too.
// Recorded and forgotten with the ending signals blocked.
//  - off's state while it writes the records (Stopping): the state it found;
trcTraceCB* volatile restoreStateOf = nullptr;
volatile uint32_t restoreStateTo = 0;
//  - a -holdlock listing's output filters in the live block: the block's own
//    global mask and component and function masks, saved at masksFrom.
trcTraceCB* volatile restoreMasksOf = nullptr;
volatile uint16_t restoreGlobalTo = 0;
const uint16_t* volatile restoreMasksFrom = nullptr;
// The sender queue of "on" (its System V id and key file) while it waits for
// the program to take the message.
volatile int senderQueueId = -1;
char senderKeyFile[8400];
volatile int senderKeyFileSet = 0;

void releaseHeldAndEnd(int sig) {
    // What the command changed for a step goes back first, while it still
    // holds the lock bytes it changed it under.
    // A Stopping that another command has ended meanwhile (kill) is not
    // this command's to put back.
    if (trcTraceCB* b = restoreStateOf) {
        if (trcStoppingIsOwn(b)) trcSetBlockState(b, restoreStateTo);
        restoreStateOf = nullptr;
    }
    if (trcTraceCB* b = restoreMasksOf) {
        const uint16_t* from = restoreMasksFrom;
        b->globalMask = restoreGlobalTo;
        std::memcpy(b->componentMasks, from, sizeof b->componentMasks);
        std::memcpy(b->functionMasks, from + TRC_COMPONENTS, sizeof b->functionMasks);
        restoreMasksOf = nullptr;
    }
    for (auto& held : heldBytes) {
        volatile uint8_t* b = held;
        if (b) {
            trcTraceCB* live = pTrc ? pTrc->controlBlock : nullptr;
            if (live && b == &live->lockB) trcForgetLockBHolder(live);
            __atomic_store_n(b, static_cast<uint8_t>(0), __ATOMIC_SEQ_CST);
        }
        held = nullptr;
    }
    // A new trace file that a dump had not finished goes, as when the dump
    // fails.
    if (trcUnfinishedFileSet) {
        trcUnfinishedFileSet = 0;
        (void)unlink(trcUnfinishedFile);
    }
    // The sender queue of "on" goes with its key file, as at its normal end.
    if (senderQueueId >= 0) {
        (void)msgctl(senderQueueId, IPC_RMID, nullptr);
        senderQueueId = -1;
    }
    if (senderKeyFileSet) {
        senderKeyFileSet = 0;
        (void)unlink(senderKeyFile);
    }
    // Every ending signal was held off while the release ran (a second one,
    // the same signal again included, could otherwise end the command
    // midway and leave a lock byte taken).  Now the signal's own action
    // ends the command as the signal ends a program: a signal held off
    // meanwhile never runs this again.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
}

// Catches every signal whose default action ends the program and that can
// be caught, the real-time ones too.  A file-size limit reached by a dump
// (SIGXFSZ) is ignored instead: the write then fails with EFBIG and the
// dump takes its own failure path, removing a new file it made.
void catchEndingSignals() {
    sigemptyset(&endingSignals);
    // The handler runs with every ending signal held off.
    struct sigaction sa {};
    sa.sa_handler = releaseHeldAndEnd;
    sigemptyset(&sa.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        if (kivSignalEndsProgram(sig) && sig != SIGXFSZ) sigaddset(&sa.sa_mask, sig);
    sa.sa_flags = 0;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (!kivSignalEndsProgram(sig)) continue;
        struct sigaction old {};
        // Only a signal at its default action: one that the caller ignores
        // or handles itself stays so.  The C library's own signals cannot be
        // had and are left alone.
        if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
            old.sa_handler != SIG_DFL)
            continue;
        if (sig == SIGXFSZ) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(sig, &ignore, nullptr);
            continue;
        }
        if (sigaction(sig, &sa, nullptr) == 0) sigaddset(&endingSignals, sig);
    }
    endingSignalsSet = true;
}

// Runs step with the ending signals blocked (when they are caught), so that
// a lock byte is never taken without being on record, nor recorded after
// its release.
template <typename Step>
void unsignalled(Step step) {
    sigset_t old;
    if (endingSignalsSet) pthread_sigmask(SIG_BLOCK, &endingSignals, &old);
    step();
    if (endingSignalsSet) pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void recordHeld(volatile uint8_t* b) {
    for (auto& held : heldBytes)
        if (held == nullptr) {
            held = b;
            return;
        }
}

void forgetHeld(volatile uint8_t* b) {
    for (auto& held : heldBytes)
        if (held == b) held = nullptr;
}

// Says that lock byte which stayed taken for waitMs, naming resetlock.
// Lock B whose holder on record has not ended (live: the live block) is
// said with that holder instead: it lets the byte go when its write ends,
// and resetlock would free the byte under it.
void sayStayedTaken(const char* which, uint32_t waitMs, const trcTraceCB* live = nullptr) {
    const uint32_t holder = live != nullptr ? trcLockBLiveHolder(live) : 0;
    if (holder != 0) {
        std::fprintf(trcOut(),
                     "Unable to lock the trace buffer: its lock byte %s stayed taken for %u ms by "
                     "process %u, which has not ended (a traced program writing its trace file, "
                     "or a trace command). Try again once that process has let the lock go; "
                     "\"kivtrc resetlock\" is not for a lock that a live process holds.\n",
                     which, static_cast<unsigned>(waitMs), static_cast<unsigned>(holder));
        return;
    }
    std::fprintf(trcOut(),
                 "Unable to lock the trace buffer: its lock byte %s stayed taken for %u ms.\n"
                 "If no program and no trace command is using the trace buffer (one may have "
                 "ended while holding the lock), free the lock with \"kivtrc resetlock\".\n",
                 which, static_cast<unsigned>(waitMs));
}

void sayTakenOver(uint32_t ended) {
    std::fprintf(trcOut(),
                 "Lock byte B of the trace buffer was held by process %u, which has "
                 "ended: the lock is taken over.\n",
                 static_cast<unsigned>(ended));
}

// Takes a lock byte of the control block; waits for it at most
// trcCommandLockWaitMs.  False when it stayed taken: the message names the
// lock and resetlock, and the caller skips its action.  Never called for
// lock B while lock A is held (tryFileByte, awaitFileByte).
bool lockByte(volatile uint8_t* b, const char* which, bool sayIfTaken = true) {
    const uint32_t waitMs = trcCommandLockWaitMs;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // Lock B is taken with its holder on record; a holder on record that
    // has ended (killed while it wrote the trace file) leaves it to us.
    trcTraceCB* live = pTrc ? pTrc->controlBlock : nullptr;
    const bool fileByte = live && b == &live->lockB;
    for (bool waited = false;; waited = true) {
        bool got = false;
        uint32_t ended = 0;
        unsignalled([&] {
            got = __atomic_exchange_n(b, static_cast<uint8_t>(1), __ATOMIC_ACQUIRE) == 0;
            if (got && fileByte) trcNoteLockBHolder(live);
            if (!got && fileByte) got = (ended = trcTakeLockBFromEnded(live)) != 0;
            if (got) recordHeld(b);
        });
        if (ended != 0) sayTakenOver(ended);
        if (got) return true;
        if (std::chrono::steady_clock::now() >= until) break;
        if (!waited && trcCommandLockWait) trcCommandLockWait(which);
        ossSleep(1);
    }
    if (sayIfTaken) sayStayedTaken(which, waitMs, fileByte ? live : nullptr);
    return false;
}

// Lock byte B for a command that holds lock A: tried once, never waited
// for.  A command that waited for B (held by a dump, a listing of the
// trace file, a suspended or ended command) while it held A would hold up
// every trace point of the traced program, which waits for A.  A holder on
// record that has ended leaves the byte to us.
bool tryFileByte(trcTraceCB* live) {
    bool got = false;
    uint32_t ended = 0;
    unsignalled([&] {
        got = __atomic_exchange_n(&live->lockB, static_cast<uint8_t>(1), __ATOMIC_ACQUIRE) == 0;
        if (got) trcNoteLockBHolder(live);
        if (!got) got = (ended = trcTakeLockBFromEnded(live)) != 0;
        if (got) recordHeld(&live->lockB);
    });
    if (ended != 0) sayTakenOver(ended);
    return got;
}

// Waits, holding no lock byte, until lock byte B reads free or its holder
// on record has ended, at most until `until`; the caller then takes lock A
// and tries B again, so that both are always taken A before B.  False
// (said, naming resetlock) when B stayed taken.
bool awaitFileByte(const trcTraceCB* live, std::chrono::steady_clock::time_point until) {
    for (bool waited = false;; waited = true) {
        if (__atomic_load_n(&live->lockB, __ATOMIC_ACQUIRE) == 0 || trcLockBHolderEnded(live))
            return true;
        if (std::chrono::steady_clock::now() >= until) break;
        if (!waited && trcCommandLockWait) trcCommandLockWait("B");
        ossSleep(1);
    }
    sayStayedTaken("B", trcCommandLockWaitMs, live);
    return false;
}

void unlockByte(volatile uint8_t* b) {
    unsignalled([&] {
        trcTraceCB* live = pTrc ? pTrc->controlBlock : nullptr;
        if (live && b == &live->lockB) trcForgetLockBHolder(live);
        forgetHeld(b);
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        *b = 0;
    });
}

// Sets the live block's state to value for a step, with the state to put
// back (by the step, or by a signal that ends the command midway).
void stateForAStep(trcTraceCB* b, uint32_t value, uint32_t putBack) {
    unsignalled([&] {
        restoreStateTo = putBack;
        restoreStateOf = b;
        trcSetBlockState(b, value);
    });
}

// Ends a step begun with stateForAStep (or sets the state where none was
// begun): the state becomes value, unless the step's Stopping is no longer
// this command's (another command, kill, ended it meanwhile).
void stateAfterTheStep(trcTraceCB* b, uint32_t value) {
    unsignalled([&] {
        const bool stepping = restoreStateOf != nullptr;
        restoreStateOf = nullptr;
        if (!stepping || trcStoppingIsOwn(b)) trcSetBlockState(b, value);
    });
}

// Ends a step begun with stateForAStep whose Stopping another command has
// ended: the state is left as that command set it.
void forgetTheStep() {
    unsignalled([&] { restoreStateOf = nullptr; });
}

// Asked by off's dump right before it writes the records to the trace
// file: they are written only while the block still says Stopping as this
// command set it.  Another trace command may have ended that Stopping
// meanwhile (kill, which does not wait for this one, least of all when this
// one runs in another process id namespace, where its end cannot be seen);
// the records, or a copy of them written since, are then no longer this
// command's to append.
bool stoppingStillOurs() {
    trcTraceCB* b = restoreStateOf;
    return b != nullptr && trcStoppingIsOwn(b);
}

// Called by off's dump the moment the records are in the trace file, with
// the ending signals held off: the state becomes Stop at once, by the state
// word alone (lock A is not held; in Stopping as in Stop no record is
// taken), so that nothing (a signal that ends off, an off killed before it
// could take lock A again, a lock A that stays taken) puts the trace back to
// Running with records that the file already holds, which the next off
// would write again.  A block found Stopping therefore holds records that
// are not in the file.
//
// A Stopping that another command ended while the records were written
// (kill, which waits for lock B, held by off for its whole write, only up to
// its bound) is noted: the records are in the file, but the trace was not
// turned off by this command, and off fails saying so.
volatile bool stoppingEndedWhileWriting = false;
void recordsAreInTheFile() {
    if (trcTraceCB* b = restoreStateOf) {
        if (trcStoppingIsOwn(b))
            trcSetBlockState(b, TRC_STATE_STOP);
        else
            stoppingEndedWhileWriting = true;
        restoreStateOf = nullptr;
    }
}

// Copies value into a field of size bytes; refuses (false, with a message)
// a value that does not fit.
bool setField(char* field, size_t size, const char* value, const char* option, bool upper) {
    size_t n = std::strlen(value);
    if (n >= size) {
        std::fprintf(trcOut(), "Error: The value for \"%s\" is longer than %zu characters.\n",
                     option, size - 1);
        return false;
    }
    for (size_t k = 0; k <= n; ++k)
        field[k] = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(value[k])))
                         : value[k];
    return true;
}

uint32_t adjusted(uint32_t size, const char* what) {
    uint32_t v = size < 131072 ? 131072 : size > 0x7FFFFFFFu ? 0x7FFFFFFFu : size;
    if (v != size) std::fprintf(trcOut(), "%s size adjusted to %d\n", what, static_cast<int>(v));
    return v;
}

bool addFilter(traceParms* p, char* name, uint16_t level) {
    if (p->filterCount == p->filterCapacity) {
        int cap = p->filterCapacity ? 2 * p->filterCapacity : 32;
        auto* names = static_cast<char**>(std::realloc(p->filterNames, cap * sizeof(char*)));
        if (names) p->filterNames = names;
        auto* levels =
            static_cast<uint16_t*>(std::realloc(p->filterLevels, cap * sizeof(uint16_t)));
        if (levels) p->filterLevels = levels;
        if (names == nullptr || levels == nullptr) {
            std::fprintf(trcOut(), "Out of memory.\n");
            return false;
        }
        p->filterCapacity = cap;
    }
    p->filterNames[p->filterCount] = name;
    p->filterLevels[p->filterCount] = level;
    ++p->filterCount;
    return true;
}

void printHelp() {
    FILE* o = trcOut();
    std::fprintf(o, "kivtrc  %d.%d.%d (platform: %s; format: %s/%s)\n", 8, 1, 0, "Linux", "0012",
                 "0024");
    std::fputs(
        "Trace facility of the replication programs\n"
        "\n"
        "Help:\n"
        "  kivtrc -help\n"
        "List the component and function names:\n"
        "  kivtrc -listsymbols\n"
        "Turn the trace on:\n"
        "  kivtrc on -db <dbname> -{cap|app|sedge|marl|mon} [-{schema|qualifier} <name>]\n"
        "         [-b <buffer_size>] [-fn <file_name> [-fs <max_file_size>]]\n"
        "         [-d <global_diagnostic_level>]\n"
        "         [[-df <component_or_function_name> <diagnostic_level>]*]\n"
        "         [-ofn <output file_name>]\n"
        "Turn the trace off (\"off\" is a normal end, \"kill\" an abnormal end that forces\n"
        "termination):\n"
        "  kivtrc {off|kill} <buffer key> [-ofn <output file_name>]\n"
        "Clear the trace buffer:\n"
        "  kivtrc clr <buffer key> [-ofn <output file_name>]\n"
        "Dump the trace buffer to a file:\n"
        "  kivtrc dmp <file_name> <buffer key> [-holdlock] [-ofn <output file_name>]\n"
        "Format a trace buffer:\n"
        "  kivtrc {flw|fmt|v7fmt} <buffer key> [-d <diagnostic_level>] [-holdlock] [-hex]\n"
        "         [[-df <component_or_function_name> <diagnostic_level>]*]\n"
        "         [-ofn <output file_name>]\n"
        "Format a trace file:\n"
        "  kivtrc {flw|fmt|v7fmt} -fn <file_name> [-d <diagnostic_level>] [-hex]\n"
        "         [[-df <component_or_function_name> <diagnostic_level>]*]\n"
        "         [-ofn <output file_name>]\n"
        "Change the filters of a running trace:\n"
        "  kivtrc <buffer key> [-d <global_diagnostic_level>]\n"
        "         [[-df <component_or_function_name> <diagnostic_level>]*]\n"
        "         [-ofn <output file_name>]\n"
        "View the filters of a running trace:\n"
        "  kivtrc diag <buffer key> [-ofn <output file_name>]\n"
        "Status of a running trace:\n"
        "  kivtrc stat <buffer key> [-ofn <output file_name>]\n"
        "Status of a trace file:\n"
        "  kivtrc stat -fn <file_name> [-ofn <output file_name>]\n"
        "Extended status with module information, of a buffer or a file:\n"
        "  kivtrc statlong <buffer key> [-ofn <output file_name>]\n"
        "  kivtrc statlong -fn <file_name> [-ofn <output file_name>]\n"
        "Unlock a leaked lock:\n"
        "  kivtrc resetlock <buffer key> [-ofn <output file_name>]\n"
        "\n"
        "The buffer key is the database name and the application specifier:\n"
        "  -db <dbname> -{cap|app|sedge|marl|mon} [-{schema|qualifier} <name>]\n"
        "  the schema or qualifier overrides the default \"KIV\".\n"
        "\n"
        "Diagnostic levels are lists of the digits 1 to 6, separated by commas:\n"
        "  1 function entry and exit, 2 basic, 3 detailed, 4 performance,\n"
        "  5 SQL statements, 6 message-queue data.\n"
        "  Levels turned off globally (-d) may be turned on for components or\n"
        "  functions (-df); -listsymbols shows their names.\n"
        "\n"
        "Output styles:\n"
        "  flw    indents the records by call depth, per process and thread\n"
        "  fmt    lists the records in time order with their whole structures,\n"
        "         in hexadecimal with -hex\n"
        "  v7fmt  lists the data records in the older style\n"
        "\n"
        "Output goes to standard output unless -ofn names a file; an existing file is\n"
        "appended to.  Give an absolute path ending with a file name.\n",
        o);
}

void listSymbols() {
    FILE* o = trcOut();
    std::fputs("\nComponent and Function names suitable for \"-df\" option:", o);
    std::fputs("\n=========================================================\n", o);
    for (unsigned c = 0; c < TRC_COMPONENTS; ++c) {
        if (TRC_CA[c] == nullptr || TRC_CA[c][0] == '\0') continue;
        std::fprintf(o, "\nComponent: \"%s\"\n  Functions:\n", TRC_CA[c]);
        for (int f = 0; f < TRC_FUNCS_IN_COMPS[c]; ++f) {
            const char* n = TRC_SA[c][f];
            if (n && n[0] && std::strcmp(n, "ZERO_PLACE_HOLDER") != 0)
                std::fprintf(o, "  \"%s\"\n", n);
        }
    }
    std::fputs("\n", o);
}

// The thread tables of a control block.
void printThreads(const trcTraceCB* cb) {
    FILE* o = trcOut();
    std::fputs("----------- Thread Specific Data Begin -----------\n", o);
    for (const TrcThreadInfo* table : {cb->threads, cb->collisions})
        for (unsigned k = 0; k < TRC_THREAD_SLOTS; ++k)
            if (table[k].key != 0xFFFFFFFFu)
                std::fprintf(o, "%.*s, THREAD NAME:%.*s\nDATA:%.*s\n", 64, table[k].tidText, 64,
                             table[k].name, 80, table[k].data);
    std::fputs("----------- Thread Specific Data End -----------\n", o);
}

// Opens a trace file given by name for reading with the services' safe
// read: never through a symbolic link at the name, never a FIFO or device,
// and, in a folder that others may write, only a file of this user or root
// with one name.  A failure prints cantOpen (with the name) and, for a
// refused file, the reason.
FILE* openTraceFileToRead(const char* name, const char* cantOpen) {
    // Read in its folder as vetted: the folder that the command vetted by
    // name, walked again, and the file opened inside its descriptor.
    char folder[4096 + 160];
    FILE* f = ossSafeFopenReadVetted(name, folder, sizeof folder);
    if (f == nullptr) {
        int e = errno;
        std::fprintf(trcOut(), cantOpen, name);
        if (folder[0] != '\0')
            std::fprintf(trcOut(), "kivtrc: %s\n", folder);
        else if (const char* why = ossSafeOpenReason(e))
            std::fprintf(trcOut(), "The file \"%s\" is not read: it is %s.\n", name, why);
    }
    return f;
}

struct Command {
    traceParms p;
    KIVBOOL commandFlag = 0;
    char directory[4096] = "";
    char prefix[kUniquePrefixArea + 1] = "";
    FILE* outFile = nullptr;
    bool failed = false;  // the command could not do what it was asked: exit status 1

    trcTraceCB* cb() const { return pTrc->controlBlock; }
    bool lock(volatile uint8_t* b) {
        const trcTraceCB* c = cb();
        if (lockByte(b, c && b == &c->lockB ? "B" : "A")) return true;
        failed = true;
        return false;
    }
    void damagedBuffer() {
        std::fputs("Trace buffer is damaged, no action taken.\n", out());
        failed = true;
    }
    // A count that the data cannot hold is damage: said once before a
    // listing, which then lists each record once.
    void checkCount(const trcTraceCB* work, int fromFile, FILE* file) {
        uint32_t room = trcRecordRoom(work, fromFile, file);
        if (work->count > room) {
            std::fprintf(out(),
                         "Record count %u is more than the trace can hold (%u): the trace is "
                         "damaged; each record is listed once.\n",
                         work->count, room);
            failed = true;
        }
    }
    FILE* out() const { return trcOut(); }

    bool haveKey() const { return p.dbName[0] && p.appKey[0]; }

    void format() {
        trcTraceCB* work = nullptr;
        bool fromFile = p.fileName[0] != '\0';
        bool live = false;
        uint16_t savedGlobal = 0;
        uint16_t* savedMasks = nullptr;
        trcTraceCB* lockedB = nullptr;
        // A file is opened once: its header and every read of its records
        // come from the same open file, whatever is renamed over its name.
        FILE* file = nullptr;
        if (!fromFile) {
            trcTraceCB* b = cb();
            if (b == nullptr) {
                std::fputs("Trace is not turned on.\n", out());
                failed = true;
                return;
            }
            if (!lock(&b->lockA)) return;
            bool damaged = false;
            work = trcCopyBlock(b, &damaged);
            unlockByte(&b->lockA);
            if (damaged) {
                damagedBuffer();
                return;
            }
            if (work == nullptr) {
                failed = true;
                if (!p.holdlock) {
                    std::printf(
                        "Unable to obtain memory to copy buffer for formatting.\nEither make more "
                        "memory available or use the '-holdlock' option\n(this will impact the "
                        "performance of the running application.)\n");
                    return;
                }
                if (!lock(&b->lockA)) return;
                savedMasks = static_cast<uint16_t*>(
                    std::malloc(sizeof b->componentMasks + sizeof b->functionMasks));
                if (savedMasks == nullptr) {
                    unlockByte(&b->lockA);
                    std::printf("Out of memory.\n");
                    return;
                }
                failed = false;
                savedGlobal = b->globalMask;
                std::memcpy(savedMasks, b->componentMasks, sizeof b->componentMasks);
                std::memcpy(savedMasks + TRC_COMPONENTS, b->functionMasks, sizeof b->functionMasks);
                // The live masks become the listing's output filters below;
                // a signal that ends the listing puts the block's own back.
                unsignalled([&] {
                    restoreGlobalTo = savedGlobal;
                    restoreMasksFrom = savedMasks;
                    restoreMasksOf = b;
                });
                work = b;
                live = true;
            }
        } else {
            work = static_cast<trcTraceCB*>(std::malloc(sizeof(trcTraceCB)));
            if (work == nullptr) {
                std::printf(
                    "Unable to allocate storage for local copy of trace control block for "
                    "formatting from file \"%s\".\n",
                    p.fileName);
                failed = true;
                return;
            }
            // The header is read under the file's lock, taken shared, so
            // that no writer of the file is midway; lock B of the trace as
            // well only where the file system keeps no such locks.  The
            // file's lock is taken first: a wait for it holds up no wrap.
            file = openTraceFileToRead(p.fileName, "Unable to open file \"%s\".\n");
            const int fileLock = file != nullptr ? trcLockTraceFileToRead(file, p.fileName, out()) : 0;
            if (file != nullptr && fileLock == 0) {
                std::fclose(file);
                file = nullptr;
                std::free(work);
                failed = true;
                return;
            }
            if (cb() && fileLock != 1) {
                if (!lock(&cb()->lockB)) {
                    if (file) std::fclose(file);
                    std::free(work);
                    return;
                }
                lockedB = cb();
            }
            bool ok = false;
            if (file == nullptr) {
            } else if (std::fread(work, 1, sizeof *work, file) != sizeof *work) {
                std::fprintf(out(), "Unable to read header from file \"%s\".\n", p.fileName);
            } else {
                ok = _trcCompatibleFileHeader(work, p.fileName, 1) != 0;
            }
            if (!ok) {
                if (file) std::fclose(file);
                if (lockedB) unlockByte(&lockedB->lockB);
                std::free(work);
                failed = true;
                return;
            }
            std::snprintf(work->fileName, sizeof work->fileName, "%s", p.fileName);
            // The header read under the file's lock (or B) holds the extent
            // of the records, each of them whole; an append only adds
            // records past it and rewrites the header, which is not read
            // again.  The locks are let go before the listing, so that a
            // listing whose output waits (a pager) holds up no writer.
            if (fileLock == 1) trcUnlockTraceFile(file);
            if (lockedB) {
                unlockByte(&lockedB->lockB);
                lockedB = nullptr;
            }
            if (trcCommandHeaderRead) trcCommandHeaderRead();
        }
        // The output filters; the live buffer's own are put back afterwards.
        work->globalMask = p.outLevel;
        std::memset(work->componentMasks, 0, sizeof work->componentMasks);
        std::memset(work->functionMasks, 0, sizeof work->functionMasks);
        _setFilters(work, p.filterCount, p.filterNames, p.filterLevels);
        p.filterCount = 0;
        _trcPrintHeaderBlock(work);
        printThreads(work);
        int ff = fromFile ? 1 : 0;
        checkCount(work, ff, file);
        // A listing that ended on a record it could not read (a file cut
        // short or damaged within a record) has said so; the command fails.
        if (p.flw && !_trcPrintFlow(work, ff, file)) failed = true;
        if (p.fmt && !_trcPrintFormat(work, ff, p.hex, file)) failed = true;
        if (p.v7fmt && !_trcPrintV7Fmt(work, ff, file)) failed = true;
        if (file) std::fclose(file);
        if (lockedB) unlockByte(&lockedB->lockB);
        if (live) {
            unsignalled([&] {
                work->globalMask = savedGlobal;
                std::memcpy(work->componentMasks, savedMasks, sizeof work->componentMasks);
                std::memcpy(work->functionMasks, savedMasks + TRC_COMPONENTS,
                            sizeof work->functionMasks);
                restoreMasksOf = nullptr;
            });
            std::free(savedMasks);
            unlockByte(&work->lockA);
        } else {
            std::free(work);
        }
    }

    void status() {
        auto* h = static_cast<trcTraceCB*>(std::malloc(sizeof(trcTraceCB)));
        if (h == nullptr) {
            std::fputs("Unable to allocate storage for local copy of trace control block for "
                       "status.\n",
                       out());
            return;
        }
        char level[32] = "N/A", state[32] = "N/A";
        uint32_t size, used;
        if (p.fileName[0]) {
            std::fprintf(out(), "Trace status from file '%s'\n", p.fileName);
            FILE* f = openTraceFileToRead(p.fileName, "Unable to open file \"%s\"\n");
            bool ok = false;
            // Its header read under the file's lock, as a listing's.
            if (f == nullptr) {
            } else if (trcLockTraceFileToRead(f, p.fileName, out()) == 0) {
            } else if (std::fread(h, 1, sizeof *h, f) != sizeof *h)
                std::printf("Unable to read header from file \"%s\"\n", p.fileName);
            else
                ok = _trcCompatibleFileHeader(h, p.fileName, 1) != 0;
            if (f) std::fclose(f);
            if (!ok) {
                std::free(h);
                failed = true;
                return;
            }
            size = used = h->end;
        } else {
            trcTraceCB* b = cb();
            if (b == nullptr) {
                std::fputs("Trace is not turned on.\n", out());
                std::free(h);
                failed = true;
                return;
            }
            std::fputs("Trace status from buffer", out());
            if (char* key = _trcSharedSegmentString(pTrc->keyDirectory, pTrc->keyToken)) {
                std::fprintf(out(), " with IPC key '%s'\n", key);
                std::free(key);
            } else {
                std::fputs("; unable to retrieve IPC key.\n", out());
            }
            if (!lock(&b->lockA)) {
                std::free(h);
                return;
            }
            std::memcpy(static_cast<void*>(h), b, sizeof *h);
            unlockByte(&b->lockA);
            size = h->segmentSize;
            used = h->oldest < h->next ? h->next - h->oldest + h->dataOffset
                                       : h->next + h->dataOffset + h->end - h->oldest;
            _FormatDiagLevel(level, h->globalMask);
            _FormatStatus(state, h->state);
        }
        _trcPrintHeaderBlock(h);
        std::fprintf(out(), "Num Entries: %d\n", static_cast<int>(h->count));
        std::fprintf(out(), "Buffer Size: %d\n", static_cast<int>(size));
        std::fprintf(out(), "Buffer Used: %d\n", static_cast<int>(used));
        std::fprintf(out(), "LogDiagLvl : %s\n", level);
        std::fprintf(out(), "Status:      %s\n", state);
        if (p.statlong) {
            if (h->moduleCount > 0) {
                std::fputs("Module-level version information:\n  name           apar      compiled\n",
                           out());
                unsigned n = h->moduleCount < TRC_MAX_MODULES ? h->moduleCount : TRC_MAX_MODULES;
                for (unsigned k = 0; k < n; ++k) {
                    const char* m = reinterpret_cast<const char*>(h->modules + 44 * k);
                    std::fprintf(out(), "  %-15.*s%-10.*s%.*s\n", static_cast<int>(strnlen(m, 14)), m,
                                 static_cast<int>(strnlen(m + 14, 9)), m + 14,
                                 static_cast<int>(strnlen(m + 23, 21)), m + 23);
                }
            } else {
                std::fputs("Module-level version information not available.\n", out());
            }
        }
        std::free(h);
    }

    void diag() {
        trcTraceCB* b = cb();
        if (b == nullptr) {
            std::fputs("Trace is not turned on.\n", out());
            failed = true;
            return;
        }
        auto* masks = static_cast<uint16_t*>(
            std::malloc(sizeof b->componentMasks + sizeof b->functionMasks));
        if (masks == nullptr) {
            std::fputs("Out of memory.\n", out());
            return;
        }
        if (!lock(&b->lockA)) {
            std::free(masks);
            return;
        }
        std::fputs("\nDiag Settings", out());
        std::fputs("\n=============\n", out());
        uint16_t global = b->globalMask;
        std::memcpy(masks, b->componentMasks, sizeof b->componentMasks);
        std::memcpy(masks + TRC_COMPONENTS, b->functionMasks, sizeof b->functionMasks);
        unlockByte(&b->lockA);
        char text[32];
        _FormatDiagLevel(text, global & 0xFu);
        std::fprintf(out(), "Global filter = %s\n", text);
        for (unsigned c = 0; c < TRC_COMPONENTS; ++c) {
            bool said = false;
            if (masks[c] & 0x8000u) {
                _FormatDiagLevel(text, masks[c] & 0xFu);
                std::fprintf(out(), "Component: \"%s\" = %s\n", TRC_CA[c], text);
                said = true;
            }
            for (unsigned f = 0; f < TRC_FUNCTIONS; ++f) {
                uint16_t m = masks[TRC_COMPONENTS + c * TRC_FUNCTIONS + f];
                if (!(m & 0x8000u)) continue;
                if (!said) std::fprintf(out(), "Component: \"%s\"\n", TRC_CA[c]);
                said = true;
                _FormatDiagLevel(text, m & 0xFu);
                std::fprintf(out(), " Function: \"%s\" = %s\n", trcFunctionName(c, f), text);
            }
        }
        std::fputs("\n", out());
        std::free(masks);
    }

    void off() {
        trcTraceCB* b = cb();
        if (b == nullptr) {
            std::fputs("Trace is already off, no action taken.\n", out());
            return;
        }
        // Lock A, then, for a trace with a file, lock B: B is tried under A
        // and never waited for while A is held; when it is taken, A is let
        // go, B awaited with no lock held, and both taken again, the state
        // looked at again under A.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(trcCommandLockWaitMs);
        uint32_t was = 0;
        bool resumedSaid = false;
        for (;;) {
            if (!lock(&b->lockA)) return;
            was = b->state;
            // One off at a time writes the records.  Another that holds the
            // block in Stopping is writing them now: this one refuses,
            // rather than write them a second time.  A block already in Stop
            // had its records written by the off that stopped it, and takes
            // no record since: nothing is written again, and that off, or
            // the program attached to the buffer, frees it.
            if (was == TRC_STATE_STOPPING) {
                const uint32_t holder = b->ownerPid;
                if (trcStoppingWriterGone(b)) {
                    was = TRC_STATE_RUNNING;
                    trcSetBlockState(b, TRC_STATE_RUNNING);
                    if (!resumedSaid) sayStopResumed(holder);
                    resumedSaid = true;
                } else {
                    unlockByte(&b->lockA);
                    sayStoppingWriter(b, holder, false);
                    failed = true;
                    return;
                }
            }
            if (was == TRC_STATE_STOP) {
                unlockByte(&b->lockA);
                std::fputs("Trace is already off, no action taken.\n", out());
                return;
            }
            if (b->fileName[0] == '\0' || tryFileByte(b)) break;
            unlockByte(&b->lockA);
            if (!awaitFileByte(b, until)) {
                notTurnedOff(b);
                return;
            }
        }
        // The buffer's records go to the trace file before the trace is
        // stopped.  While they are written the block says Stopping: trace
        // points record nothing, and an attached program, which reacts to
        // Stop alone, keeps tracing if the write fails.  Stop is set the
        // moment the records are in the file, by the dump itself
        // (recordsAreInTheFile), and stays whatever happens to off
        // afterwards.  When they cannot be written (the file is not a trace
        // file of this layout or cannot be written, or lock B stays taken)
        // the state goes back, the trace stays on with its records, for a
        // dump to another file, and off fails.  A signal that ends off before
        // the records are in the file puts the state back too.
        // Records that the file's maximum size keeps out (the trace's own
        // rule, the file left as it was) do not keep the trace on: off turns
        // it off, says how many records the file did not take, and fails.
        // Right before the records go to the file, the dump asks whether
        // the block still says Stopping as this command set it; when another
        // command has ended that (kill), nothing is written and off fails,
        // saying so, with the state left as that command set it.
        bool written = true, damaged = false;
        bool pastMaximum = false, withdrawn = false;
        uint32_t records = 0, damagedRecord = 0;
        auto dumpTheRecords = [&](trcTraceCB* from) {
            trcRecordsInTheFile = recordsAreInTheFile;
            trcMayWriteTheRecords = stoppingStillOurs;
            const trcDumpResult r =
                trcDumpToFileResult(from, TRC_DUMP_FAILURES, &records, &damagedRecord);
            trcMayWriteTheRecords = nullptr;
            trcRecordsInTheFile = nullptr;
            pastMaximum = r == trcDumpResult::pastMaximumSize;
            withdrawn = r == trcDumpResult::withdrawn;
            return r == trcDumpResult::written || pastMaximum;
        };
        auto stoppingEnded = [&] {
            forgetTheStep();
            std::fprintf(out(),
                         "The trace is no longer being turned off by this command: another trace "
                         "command (such as \"kivtrc kill\") changed its state before the records "
                         "were written, so nothing was written to file \"%.*s\".\n",
                         static_cast<int>(strnlen(b->fileName, sizeof b->fileName)), b->fileName);
            failed = true;
        };
        bool holdingA = true;
        if (b->fileName[0]) {
            // Both locks are held here.
            trcTraceCB* copy = trcCopyBlock(b, &damaged);
            if (damaged) {
                // Nothing is written from sizes that the segment does not
                // hold, now or later: the trace is turned off.
                unlockByte(&b->lockB);
            } else {
                stateForAStep(b, TRC_STATE_STOPPING, was);
                if (copy) {
                    unlockByte(&b->lockA);
                    written = dumpTheRecords(copy);
                    unlockByte(&b->lockB);
                    if (withdrawn) {
                        std::free(copy);
                        stoppingEnded();
                        return;
                    }
                    // Records in the file: the dump has set Stop, and lock A
                    // is not needed again.
                    holdingA = restoreStateOf != nullptr;
                    if (holdingA && !lock(&b->lockA)) {
                        // The state word alone goes back, without the lock;
                        // the records, not in the file, stay in the buffer.
                        stateAfterTheStep(b, was);
                        std::free(copy);
                        if (pastMaximum)
                            std::fprintf(out(),
                                         "The trace is not turned off: its records would take "
                                         "file \"%.*s\" past its maximum size, and the trace "
                                         "buffer could not be locked again to stop the trace.\n",
                                         static_cast<int>(strnlen(b->fileName, sizeof b->fileName)),
                                         b->fileName);
                        else
                            notTurnedOff(b);
                        failed = true;
                        return;
                    }
                } else {
                    written = dumpTheRecords(b);
                    unlockByte(&b->lockB);
                    if (withdrawn) {
                        unlockByte(&b->lockA);
                        stoppingEnded();
                        return;
                    }
                }
            }
            std::free(copy);
        }
        if (!written) {
            stateAfterTheStep(b, was);
            unlockByte(&b->lockA);
            notTurnedOff(b);
            return;
        }
        if (holdingA) {
            stateAfterTheStep(b, TRC_STATE_STOP);
            unlockByte(&b->lockA);
        }
        if (stoppingEndedWhileWriting) {
            // kill forced the trace off while the records were written (its
            // wait for lock B ran out): they are in the file, but this
            // command did not turn the trace off.
            std::fprintf(out(),
                         "The records were written to file \"%.*s\", but another trace command "
                         "(such as \"kivtrc kill\") forced the trace off while they were "
                         "written: the trace was not turned off by this command.\n",
                         static_cast<int>(strnlen(b->fileName, sizeof b->fileName)), b->fileName);
            failed = true;
            return;
        }
        std::fputs("Trace is turned off.\n", out());
        if (damaged) damagedBuffer();
        if (damagedRecord != 0) {
            // The records before it are in the file and the trace is off:
            // the records from it on could not be read, now or later.
            trcSayRecordDamaged(damagedRecord, records, b->fileName, out());
            failed = true;
        }
        if (pastMaximum) {
            std::fprintf(out(),
                         "%u records were not written to file \"%.*s\": they would take it "
                         "past its maximum size of %u bytes.\n",
                         static_cast<unsigned>(records),
                         static_cast<int>(strnlen(b->fileName, sizeof b->fileName)), b->fileName,
                         static_cast<unsigned>(b->maxFileSize));
            failed = true;
        }
        if (b->attachedMarker == 0) {
            _trcStop();
        } else if (commandFlag) {
            std::fprintf(out(),
                         "Unable to free the trace buffer at this time.\nThe \"%s\" application "
                         "will free the trace buffer while it is running or when it is "
                         "restarted.\nUse the kivtrc \"kill\" option to free the trace buffer, if "
                         "the \"%s\" application is stopped.\n",
                         p.appKey, p.appKey);
        }
    }

    // Says who holds the block in Stopping (writing its records), for an
    // off (which takes no action) or an on (which cannot start a trace): a
    // trace command of this process id namespace, which lives, or one of
    // another namespace, whose end cannot be seen from here, with the way
    // out should it have ended: kill, which forces the trace off (putting
    // it back to running could have that command, still alive, append the
    // same records after the next off).
    void sayStoppingWriter(const trcTraceCB* b, uint32_t holder, bool on) {
        const char* lead =
            on ? "The trace cannot be turned on: it is being turned off" : "Trace is being turned off";
        if (trcStoppingWriterUnseen(b))
            std::fprintf(out(),
                         "%s by a trace command of another process id namespace (process %u "
                         "there), whose end cannot be seen from here: no action taken.\n"
                         "If no trace command is turning the trace off (one may have ended while "
                         "it wrote the records), force the trace off with \"kivtrc kill\".\n",
                         lead, static_cast<unsigned>(holder));
        else
            std::fprintf(out(), "%s by another trace command (process %u), no action taken.\n",
                         lead, static_cast<unsigned>(holder));
    }

    void sayStopResumed(uint32_t pid) {
        if (pid != 0)
            std::fprintf(out(),
                         "The trace command (process %u) that was turning the trace off ended "
                         "before it had written the records: the trace is running again.\n",
                         static_cast<unsigned>(pid));
        else
            std::fputs("A trace command that was turning the trace off ended before it had "
                       "written the records: the trace is running again.\n",
                       out());
    }

    // A block left Stopping by an off that ended while it wrote the records
    // (SIGKILL, which no handler sees) would take no record and refuse on
    // for good: it runs again, said before the action, when lock A is free
    // at once (a lock byte that the ended off left taken waits for
    // resetlock, which runs without waiting here).
    void resumeAbandonedStop() {
        trcTraceCB* b = cb();
        if (b == nullptr || !trcStoppingWriterGone(b)) return;
        bool got = false;
        unsignalled([&] {
            got = __atomic_exchange_n(&b->lockA, static_cast<uint8_t>(1), __ATOMIC_ACQUIRE) == 0;
            if (got) recordHeld(&b->lockA);
        });
        if (!got) return;
        const uint32_t pid = b->ownerPid;
        const bool gone = trcStoppingWriterGone(b);
        if (gone) trcSetBlockState(b, TRC_STATE_RUNNING);
        unlockByte(&b->lockA);
        if (gone) sayStopResumed(pid);
    }

    // resetlock: a block left Stopping by a trace command of this process
    // id namespace that has ended runs again.  Its records are not in the
    // file (an off sets Stop the moment they are), so Running, with them, is
    // the state to go back to.  One whose writer cannot be seen from here
    // (of another namespace) is left as it is: that writer may be alive and
    // still writing, and would then append the same records after the next
    // off; the way out named is kill.
    void resetStopping(trcTraceCB* b) {
        if (trcStoppingWriterUnseen(b)) {
            std::fprintf(out(),
                         "The trace is being turned off by a trace command of another process id "
                         "namespace (process %u there), whose end cannot be seen from here: it is "
                         "left being turned off, as that command may still be writing the "
                         "records.\nIf no trace command is turning the trace off, force the trace "
                         "off with \"kivtrc kill\".\n",
                         static_cast<unsigned>(b->ownerPid));
            failed = true;
            return;
        }
        if (!trcStoppingWriterGone(b)) return;
        if (!lock(&b->lockA)) return;
        const uint32_t pid = b->ownerPid;
        const bool back = trcStoppingWriterGone(b);
        if (back) trcSetBlockState(b, TRC_STATE_RUNNING);
        unlockByte(&b->lockA);
        if (back) sayStopResumed(pid);
    }

    void notTurnedOff(const trcTraceCB* b) {
        std::fprintf(out(),
                     "The trace is not turned off: its records could not be written to file "
                     "\"%.*s\".\n",
                     static_cast<int>(strnlen(b->fileName, sizeof b->fileName)), b->fileName);
        failed = true;
    }

    void dmp() {
        trcTraceCB* b = cb();
        if (b == nullptr) {
            std::fputs("Trace is not turned on.\n", out());
            failed = true;
            return;
        }
        if (b->fileName[0] && sameFile(b->fileName, p.fileName)) {
            std::fprintf(out(), "Already tracing directly to file \"%s\"\n", p.fileName);
            failed = true;
            return;
        }
        // The dump's place first, with the earlier dump's lock: that wait
        // holds no lock of the buffer, whose wraps would drop their records
        // while lock B is held.
        trcDumpPlace place;
        if (!trcDumpPlaceTake(&place, p.fileName)) {
            failed = true;
            return;
        }
        // Lock A, then lock B, which is tried under A and never waited for
        // while A is held: when it is taken, A is let go, B awaited with no
        // lock held, and both taken again.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(trcCommandLockWaitMs);
        for (;;) {
            if (!lock(&b->lockA)) return;
            if (tryFileByte(b)) break;
            unlockByte(&b->lockA);
            if (!awaitFileByte(b, until)) {
                failed = true;
                return;
            }
        }
        bool damaged = false;
        auto* copy = trcCopyBlock(b, &damaged);
        if (damaged) {
            unlockByte(&b->lockB);
            unlockByte(&b->lockA);
            damagedBuffer();
            return;
        }
        if (copy) {
            std::snprintf(copy->fileName, sizeof copy->fileName, "%s", p.fileName);
            unlockByte(&b->lockA);
            dumpToNewFile(copy, &place);
            unlockByte(&b->lockB);
            std::free(copy);
        } else if (p.holdlock) {
            // The live block is written under both locks to the dump's name,
            // which is handed to the dump, never written into the block.
            dumpToNewFile(b, &place);
            unlockByte(&b->lockB);
            unlockByte(&b->lockA);
        } else {
            unlockByte(&b->lockB);
            unlockByte(&b->lockA);
            failed = true;
        }
    }

    // A dump writes a new file from the whole buffer and puts it at the
    // dump's name in one step, in place of an earlier trace file of this
    // user there, which stays as it was when the dump fails or a signal
    // ends the command before that step; the name is never free meanwhile.
    // Any other file at the name (of this user but not a trace file, a
    // link, FIFO or another user's file) is left as it is and the dump
    // refused.
    void dumpToNewFile(trcTraceCB* src, trcDumpPlace* place) {
        if (!trcDumpInPlace(src, place)) failed = true;
    }

    // Whether dump names the trace's own file (traced): the same file when
    // both exist (device and inode: another spelling, a linked folder, a
    // second name), else the same name once both are normalised lexically
    // (no ".", "..", or repeated "/"), or the same last name in the same
    // folder (device and inode of the folders).
    static bool sameFile(const char* tracedField, const char* dump) {
        char traced[sizeof p.fileName];
        const size_t n = strnlen(tracedField, sizeof traced - 1);
        std::memcpy(traced, tracedField, n);
        traced[n] = '\0';
        struct stat a {}, d {};
        if (stat(traced, &a) == 0 && stat(dump, &d) == 0)
            return a.st_dev == d.st_dev && a.st_ino == d.st_ino;
        const std::string ta = lexical(traced), td = lexical(dump);
        if (ta == td) return true;
        const size_t sa = ta.rfind('/'), sd = td.rfind('/');
        if (sa == std::string::npos || sd == std::string::npos ||
            ta.compare(sa, std::string::npos, td, sd, std::string::npos) != 0)
            return false;
        const std::string fa = sa == 0 ? "/" : ta.substr(0, sa), fd = sd == 0 ? "/" : td.substr(0, sd);
        return stat(fa.c_str(), &a) == 0 && stat(fd.c_str(), &d) == 0 && a.st_dev == d.st_dev &&
               a.st_ino == d.st_ino;
    }

    // name without ".", ".." (taking the name before it away) and repeated
    // or trailing "/".
    static std::string lexical(const std::string& name) {
        std::vector<std::string> parts;
        size_t at = 0;
        while (at <= name.size()) {
            size_t slash = name.find('/', at);
            if (slash == std::string::npos) slash = name.size();
            std::string part = name.substr(at, slash - at);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            at = slash + 1;
        }
        std::string whole = name.empty() || name[0] != '/' ? "" : "/";
        for (size_t k = 0; k < parts.size(); ++k) whole += (k ? "/" : "") + parts[k];
        return whole;
    }

    void onCmd() {
        bool made = false;  // this on started the trace
        trcEarlierTraceFile earlierFile;
        trcTraceCB* b = cb();
        if (b && b->state == TRC_STATE_STOPPING) {
            // A trace whose records an off is writing starts no other.
            sayStoppingWriter(b, b->ownerPid, true);
            failed = true;
            return;
        }
        if (b && (b->state == TRC_STATE_STARTING || b->state == TRC_STATE_RUNNING)) {
            std::fputs("Trace is already on, no action taken.\n", out());
        } else if (commandFlag && b && b->state == TRC_STATE_STOP && trcMarkerHolderHolds(b)) {
            // The program that set the marker still runs (its id and start
            // time on record name a live process) and still holds the trace
            // turned off: it refuses every attach message until it lets
            // that trace go, within a minute of the off.  on says so now
            // rather than wait the attach's 30 s for a refusal it can
            // foresee, and starts nothing.  A holder that ended (killed, and
            // perhaps started again as another process), or none on record,
            // holds nothing: on goes on as ever, whoever else has the
            // segment attached.
            std::fputs("The program still holds the trace turned off less than a minute ago "
                       "and takes no other until it lets that trace go: the trace is not "
                       "turned on. Try again a minute after the off.\n",
                       out());
            failed = true;
            return;
        } else {
            // The new segment is made, its lock A held and its trace file
            // written with the ending signals held off: a signal then ends
            // the command once the trace is on, never with a segment half
            // made and its lock taken.
            // An on that tells a program to attach keeps the earlier trace
            // file of this user at the name under a second name until the
            // program has attached: one that does not attach gives the name
            // back to it, with its records.  It says that the trace is on
            // once the program attached.
            int rc = 0;
            unsignalled([&] {
                if (commandFlag && p.fileName[0]) earlierFile.keep(p.fileName);
                rc = startTrace(p.bufferSize, p.maxFileSize, directory, prefix,
                                p.fileName[0] ? p.fileName : nullptr, p.logLevel, commandFlag,
                                !commandFlag);
                if (rc == 0)
                    earlierFile.newFilePlaced();
                else
                    earlierFile.drop();
            });
            if (rc != 0) {
                // Not started: nothing to tell the program.
                failed = true;
                return;
            }
            made = true;
            ossSleep(trcCommandOnSettleMs);
        }
        if (!commandFlag) return;
        // A running program that takes the attach message but does not
        // attach to the buffer (it refused the segment, could not map it, or
        // still holds a trace turned off less than its detach delay ago), or
        // that does not take it within 10 s (the message is then taken back,
        // so that it does not attach later unseen), traces nowhere: on
        // fails, saying so, and a trace it made is turned off again.  No
        // program running (no queue of it) is no failure: a program attaches
        // to the trace when it is told to.
        const trcSendOutcome outcome = trcSendIPCMsgAwait(directory, prefix, 10);
        const char* again = made ? ": the trace is turned off again." : ".";
        if (outcome == trcSendOutcome::takenNotAttached) {
            std::fprintf(out(),
                         "The program took the trace's attach message but did not attach to the "
                         "trace buffer within 30 s (a program that still holds a trace turned off "
                         "less than a minute ago takes no other)%s\n",
                         again);
        } else if (outcome == trcSendOutcome::notTaken) {
            std::fprintf(out(),
                         "The program did not take the trace's attach message from its queue "
                         "within 10 s, and the message is taken back%s\n",
                         again);
        } else {
            if (made) {
                unsignalled([&] { earlierFile.drop(); });
                sayTurnedOn(directory, prefix);
            }
            return;
        }
        failed = true;
        trcTraceCB* t = cb();
        if (!made || t == nullptr || !lock(&t->lockA)) return;
        trcSetBlockState(t, TRC_STATE_STOP);
        unlockByte(&t->lockA);
        // A program that attached after all detaches from a stopped trace.
        if (t->attachedMarker == 0) _trcStop();
        // The earlier trace file takes its name back from the new trace's.
        unsignalled([&] { earlierFile.restore(); });
    }

    void kill() {
        trcTraceCB* b = cb();
        if (b == nullptr) {
            std::fputs("Trace is already off, no action taken.\n", out());
            return;
        }
        // The owner's process id is not recorded: no process is signalled.
        std::fputs("Forcing trace off...\n", out());
        // A writer of the trace file (an off, which holds lock B for its
        // whole write, or a wrap) finishes its write first: the trace is
        // ended, and a new one may empty the file, only once it has.  A lock
        // B that stays taken past the bound (a holder suspended, or ended in
        // another process id namespace) does not stop kill, which is the
        // way out of a stuck trace: it says so and forces the trace off; an
        // off still writing then finds its turning off ended and fails, and
        // the file's own lock keeps a new trace from emptying the file
        // under that write.
        const bool gotB = lockByte(&b->lockB, "B", false);
        if (!gotB)
            std::fprintf(out(),
                         "Lock byte B of the trace buffer stayed taken for %u ms: the trace is "
                         "forced off without it.\n",
                         static_cast<unsigned>(trcCommandLockWaitMs));
        b->state = TRC_STATE_STOP;
        if (gotB) unlockByte(&b->lockB);
        ossSleep(trcCommandKillSettleMs);
        _trcStop();
    }

    void act() {
        trcTraceCB* b = cb();
        if (p.resetlock) {
            if (b == nullptr) {
                std::fputs("Trace is not on.\n", out());
                failed = true;
                return;
            }
            unlockByte(&b->lockA);
            unlockByte(&b->lockB);
            resetStopping(b);
        } else if (p.on) {
            onCmd();
        } else if (p.off) {
            off();
        } else if (p.kill) {
            kill();
        } else if (p.clr) {
            if (b && lock(&b->lockA)) {
                b->next = b->oldest = b->end = b->count = 0;
                unlockByte(&b->lockA);
            }
        } else if (p.flw || p.fmt || p.v7fmt) {
            format();
        } else if (p.stat || p.statg || p.statlong) {
            status();
        } else if (p.diag) {
            diag();
        } else if (p.dmp) {
            dmp();
        }
        // The filter step: a listing's -d and -df apply to its output only.
        b = cb();
        bool listing = p.flw || p.fmt || p.v7fmt;
        if (b && !listing && (p.levelGiven || p.filterCount > 0)) {
            if (p.levelGiven) b->globalMask = p.logLevel;
            _setFilters(b, p.filterCount, p.filterNames, p.filterLevels);
        }
    }

    // Joins the current folder and the relative name in name (size bytes);
    // false with errno (ENAMETOOLONG when the whole does not fit).
    static bool absoluteName(char* name, size_t size) {
        char cwd[sizeof p.fileName];
        if (getcwd(cwd, sizeof cwd) == nullptr) return false;
        std::string whole = std::string(cwd) + (std::strcmp(cwd, "/") == 0 ? "" : "/") + name;
        if (whole.size() >= size) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::memcpy(name, whole.c_str(), whole.size() + 1);
        return true;
    }

    void run(int argc, char** argv) {
        initDefaultTraceparms(&p);
        if (pTrc == nullptr || pTrc->state == 0) {
            trcInit();
            commandFlag = 1;
        }
        setTraceParms(&p, argc, argv);
        // The folders of -fn (or dmp's file) and -ofn are vetted before any
        // file is opened there: one where others could rename or remove the
        // program's files is refused, with the folder and the reason.
        for (const char* name : {p.fileName, p.outFileName}) {
            char refusal[sizeof p.fileName + 160];
            if (name[0] && !p.error && ossSafeFileFolderCheck(name, refusal, sizeof refusal) != 0) {
                std::fprintf(stderr, "kivtrc: %s\n", refusal);
                p.error = 1;
                failed = true;
                return;
            }
        }
        // The file of on is written by the traced program, which takes a
        // relative name from its own current folder: the name handed to it
        // is made absolute from the current folder vetted here, so that it
        // writes exactly the file whose folder was vetted.  dmp's name too,
        // so that it is compared with the name traced to as the same file.
        if ((p.on || p.dmp) && p.fileName[0] && p.fileName[0] != '/' && !p.error &&
            !absoluteName(p.fileName, sizeof p.fileName)) {
            std::fprintf(stderr, "kivtrc: the trace file name %s cannot be made absolute: %s\n", p.fileName,
                         std::strerror(errno));
            p.error = 1;
            failed = true;
            return;
        }
        if (commandFlag) {
            ossOneTimeOnly();
            // A separate command: a signal that ends it first releases the
            // lock bytes it holds.
            catchEndingSignals();
        }
        // The key directory: the environment's temporary directory.
        std::snprintf(directory, sizeof directory, "%s", kivIpcTmpDir());
        if (p.outFileName[0] && !p.error) {
            if (pTrc->output) std::fclose(pTrc->output);
            pTrc->output = nullptr;
            if (openTraceFile(p.outFileName, &outFile) == 0 || outFile) {
                pTrc->output = outFile;
            } else {
                // No output file: nothing is done or listed, so that nothing
                // meant for the file goes anywhere else.
                failed = true;
                return;
            }
        }
        if (p.help && !p.error) {
            printHelp();
            return;
        }
        if (p.listsymbols && !p.error) {
            listSymbols();
            return;
        }
        if (haveKey() && !p.error) {
            int rc = getUniquePrefix(prefix, p.dbName, p.schema, p.appKey);
            if (rc > 400) {
                std::fprintf(out(), "Error (%d) constructing IPC prefix.\n", rc);
                const char* instance = std::getenv("ZUR_INSTANCE");
                if (instance == nullptr || instance[0] == '\0')
                    std::fputs("ZUR_INSTANCE is not set: it must name the instance (its folder) "
                               "of the program whose trace is meant.\n",
                               out());
                p.error = 1;
            } else {
                rc = trcAttach(directory, prefix, nullptr, nullptr, commandFlag);
                if (rc == 1004) {
                    failed = true;
                    std::fputs("Unable to attach to trace\n", out());
                    OSSHIPCMemory* h = nullptr;
                    void* at = nullptr;
                    uint32_t c = _trcAttachToSharedSegment(&h, directory, prefix);
                    if (c == 0) {
                        if (h->getAddress(&at) == 0 && at)
                            _trcCompatibleFileHeader(static_cast<trcTraceCB*>(at), nullptr, 1);
                        _trcDetachFromSharedSegment(h);
                    } else if (c == ECF_BUFFER_TOO_SMALL && p.kill) {
                        // Smaller than a control block: no action can use
                        // it, and it would block every later on.  kill
                        // removes it (only this user's, without reading
                        // it), with its key file.
                        uint64_t bytes = 0;
                        const uint32_t r = trcRemoveUndersizedSegment(directory, prefix, &bytes);
                        if (r == 0) {
                            std::fprintf(out(),
                                         "Trace buffer is damaged: its segment of %llu bytes is smaller "
                                         "than a trace control block.  The segment and its key file "
                                         "\"%s%s.TRC\" are removed.\n",
                                         static_cast<unsigned long long>(bytes), directory, prefix);
                            failed = false;
                        } else {
                            std::fputs("Trace buffer is damaged, no action taken.\n", out());
                            std::fprintf(out(), "Its segment could not be removed (code 0x%08X).\n", r);
                        }
                    } else if (c == ECF_BUFFER_TOO_SMALL) {
                        // Smaller than a control block: nothing of it is
                        // read; the way to remove it is named.
                        std::fputs("Trace buffer is damaged, no action taken.\n", out());
                        std::fputs("Its segment is smaller than a trace control block: "
                                   "\"kivtrc kill\" with the same key removes it.\n",
                                   out());
                    } else if (c == TRC_SEGMENT_OPEN_TO_OTHERS) {
                        // Open to other users' writes: nothing of it is
                        // read; the way to remove it is named.
                        std::fputs("Trace buffer is damaged, no action taken.\n", out());
                        const trcSegmentFacts f = trcSegmentUnderKey(directory, prefix);
                        std::fprintf(out(),
                                     "Its segment may be written by users other than its owner, "
                                     "so no action uses it: remove it with \"ipcrm -m %d\".\n",
                                     f.id);
                    }
                    return;
                }
                if (cb() == nullptr) {
                    // A segment of another user under the key: the checked
                    // attach refused it, and no action touches it.
                    const trcSegmentFacts f = trcSegmentUnderKey(directory, prefix);
                    const uint32_t self = static_cast<uint32_t>(geteuid());
                    if (f.found && (!f.known || f.owner != self || f.creator != self)) {
                        failed = true;
                        std::fputs("Unable to attach to trace\n", out());
                        if (f.known)
                            std::fprintf(out(),
                                         "The trace key \"%s%s.TRC\" names a segment of %llu bytes "
                                         "of another user (uid %u): no action taken, it is left as "
                                         "it is.\n",
                                         directory, prefix, static_cast<unsigned long long>(f.bytes),
                                         static_cast<unsigned>(f.owner != self ? f.owner : f.creator));
                        else
                            std::fprintf(out(),
                                         "The trace key \"%s%s.TRC\" names a segment of another "
                                         "user: no action taken, it is left as it is.\n",
                                         directory, prefix);
                        return;
                    }
                }
                if (cb() == nullptr && !p.on && !p.off && !p.kill) {
                    std::fputs("Trace is not on.\n", out());
                    failed = true;
                    return;
                }
                resumeAbandonedStop();
            }
        } else if (!haveKey()) {
            bool listing = p.flw || p.fmt || p.v7fmt || p.stat || p.statg || p.statlong;
            if (listing && p.fileName[0] == '\0') {
                std::fputs("either database name and application specifier\n", out());
                std::fputs("or filename are required.\n", out());
                p.error = 1;
            } else if (!listing) {
                std::fputs("database name and application specifier are required.\n", out());
                p.error = 1;
            }
        }
        if (p.error) {
            std::fputs(kUsageHint, out());
            failed = true;
            return;
        }
        act();
    }

    void end() {
        if (commandFlag && cb()) {
            OSSHIPCMemory* h = pTrc->segment;
            pTrc->segment = nullptr;
            pTrc->controlBlock = nullptr;
            _trcDetachFromSharedSegment(h);
            pTrc->state = TRC_STATE_STOPPED;
        }
        // What the command wrote must have reached its output whole (a full
        // disk, a quota or a file-size limit fails a write of a listing):
        // else the command fails, saying so on the standard error.
        FILE* o = trcOut();
        bool lost = std::fflush(o) != 0 || std::ferror(o) != 0;
        if (outFile) {
            if (std::fclose(outFile) != 0) lost = true;
            if (pTrc->output == outFile) pTrc->output = nullptr;
            outFile = nullptr;
        }
        if (lost) {
            std::fputs("The output of kivtrc could not be written whole.\n", stderr);
            failed = true;
        }
        std::free(p.filterNames);
        std::free(p.filterLevels);
        p.filterNames = nullptr;
        p.filterLevels = nullptr;
    }
};

}  // namespace

void initDefaultTraceparms(traceParms* p) {
    std::memset(p, 0, sizeof *p);
    p->logLevel = 0x7FFF;
    p->outLevel = 0x7FFF;
    std::strcpy(p->schema, "KIV");
    p->bufferSize = 2097152;
    p->maxFileSize = 0x7FFFFFFF;
}

void getTRCINParms(traceParms*) {}

int _isOption(const char* word, const char* option) {
    if (word == nullptr || option == nullptr) return 0;
    return strcasecmp(word, option) == 0 ? 1 : 0;
}

uint32_t _ParseSize(const char* text) {
    uint32_t n = static_cast<uint32_t>(std::atoi(text));
    const char* s = text;
    while (*s == ' ') ++s;
    if (*s == '+' || *s == '-') ++s;
    while (std::isdigit(static_cast<unsigned char>(*s))) ++s;
    switch (*s) {
    case 'K': case 'k': return n * 1024u;
    case 'M': case 'm': return n * 1048576u;
    case 'G': case 'g': return n * 1073741824u;
    default: return n;
    }
}

uint16_t _ParseDiagLevel(const char* text) {
    uint16_t mask = 0;
    for (const char* s = text; *s; ++s) {
        if (*s == ',') continue;
        if (*s < '1' || *s > '6') break;
        mask |= static_cast<uint16_t>(1u << (*s - '1'));
    }
    return mask;
}

void _FormatStatus(char* out, uint32_t state) {
    const char* t = "INVALID STATUS";
    switch (state) {
    case TRC_STATE_INITIAL: t = "Initial"; break;
    case TRC_STATE_STARTING: t = "Starting"; break;
    case TRC_STATE_RUNNING: t = "Running"; break;
    case TRC_STATE_STOP: t = "Stop"; break;
    case TRC_STATE_STOPPING: t = "Stopping"; break;
    case TRC_STATE_STOPPED: t = "Stopped"; break;
    default: break;
    }
    std::strcpy(out, t);
}

void _FormatDiagLevel(char* out, uint16_t mask) {
    out[0] = '\0';
    for (unsigned k = 0; k < 6; ++k)
        if (mask & (1u << k)) {
            if (out[0]) std::strcat(out, ",");
            char d[2] = {static_cast<char>('1' + k), 0};
            std::strcat(out, d);
        }
    if (out[0] == '\0') std::strcpy(out, "0");
}

void setTraceParms(traceParms* p, int argc, char** argv) {
    FILE* o = trcOut();
    auto missing = [&](const char* text, const char* word) {
        std::fprintf(o, text, word);
        p->error = 1;
    };
    for (int k = 1; k < argc && !p->error; ++k) {
        const char* w = argv[k];
        const char* next = k + 1 < argc ? argv[k + 1] : nullptr;
        if (_isOption(w, "on")) p->on = 1;
        else if (_isOption(w, "off")) p->off = 1;
        else if (_isOption(w, "kill")) p->kill = 1;
        else if (_isOption(w, "clr")) p->clr = 1;
        else if (_isOption(w, "resetlock")) p->resetlock = 1;
        else if (_isOption(w, "-holdlock")) p->holdlock = 1;
        else if (_isOption(w, "flw")) p->flw = 1;
        else if (_isOption(w, "fmt")) p->fmt = 1;
        else if (_isOption(w, "v7fmt")) p->v7fmt = 1;
        else if (_isOption(w, "stat")) p->stat = 1;
        else if (_isOption(w, "statg")) p->statg = 1;
        else if (_isOption(w, "statlong")) p->statlong = 1;
        else if (_isOption(w, "diag")) p->diag = 1;
        else if (_isOption(w, "-listsymbols")) p->listsymbols = 1;
        else if (_isOption(w, "-help")) p->help = 1;
        else if (_isOption(w, "-hex")) p->hex = 1;
        else if (_isOption(w, "dmp") || _isOption(w, "-fn") || _isOption(w, "-ofn")) {
            bool dmp = _isOption(w, "dmp"), ofn = _isOption(w, "-ofn");
            if (next == nullptr) {
                missing(dmp ? "Error: Dump file name not specified.\n"
                            : ofn ? "Error: No file name specified for \"-ofn\" option.\n"
                                  : "Error: No file name specified for \"-fn\" option.\n",
                        w);
                break;
            }
            if (dmp) p->dmp = 1;
            if (!setField(ofn ? p->outFileName : p->fileName, sizeof p->fileName, next, w, false))
                p->error = 1;
            ++k;
        } else if (_isOption(w, "-fs") || _isOption(w, "-b")) {
            bool fs = _isOption(w, "-fs");
            if (next == nullptr) {
                missing(fs ? "Error: No size specified for \"-fs\" option.\n"
                           : "Error: No size specified for \"-b\" option.\n",
                        w);
                break;
            }
            if (fs)
                p->maxFileSize = adjusted(_ParseSize(next), "File");
            else
                p->bufferSize = adjusted(_ParseSize(next), "Buffer");
            ++k;
        } else if (_isOption(w, "-d") || _isOption(w, "-o")) {
            bool d = _isOption(w, "-d");
            if (next == nullptr) {
                missing(d ? "Error: No log diagnostic level specified for \"-d\" option.\n"
                          : "Error: No out diagnostic level specified for \"-o\" option.\n",
                        w);
                break;
            }
            uint16_t m = _ParseDiagLevel(next);
            p->outLevel = m;
            if (d) {
                p->logLevel = m;
                p->levelGiven = 1;
            }
            ++k;
        } else if (_isOption(w, "-db") || _isOption(w, "-subsystem")) {
            if (next == nullptr) {
                missing("Error: No name specified for \"%s\" option.\n", w);
                break;
            }
            if (!setField(p->dbName, sizeof p->dbName, next, w, true)) p->error = 1;
            ++k;
        } else if (_isOption(w, "-cap")) std::strcpy(p->appKey, "CAP");
        else if (_isOption(w, "-app")) std::strcpy(p->appKey, "APP");
        else if (_isOption(w, "-sedge")) std::strcpy(p->appKey, "SEDGE");
        else if (_isOption(w, "-marl")) std::strcpy(p->appKey, "MARL");
        else if (_isOption(w, "-mon")) std::strcpy(p->appKey, "MON");
        else if (_isOption(w, "-schema") || _isOption(w, "-qualifier")) {
            if (next == nullptr) {
                missing("Error: No suffix specified for \"%s\" option.\n", w);
                break;
            }
            if (!setField(p->schema, sizeof p->schema, next, w, true)) p->error = 1;
            ++k;
        } else if (_isOption(w, "-df")) {
            if (next == nullptr) {
                missing("Error: No function or component name specified for \"-df\" option.\n", w);
                break;
            }
            if (k + 2 >= argc) {
                missing("Error: No diagnostic level mask specified for \"-df\" option.\n", w);
                break;
            }
            if (!addFilter(p, argv[k + 1], _ParseDiagLevel(argv[k + 2]))) p->error = 1;
            k += 2;
        } else {
            std::fprintf(o, "Unknown option \"%s\", ignored...\n", w);
            p->error = 1;
        }
    }
}

namespace {

// The word starting at s (after separators); sets *end past it.
const char* nextWord(const char* s, const char** end) {
    char closer = ' ';
    while (*s == ' ' || *s == '"' || *s == '\'') {
        closer = *s;
        ++s;
    }
    if (*s == '\0') return nullptr;
    const char* e = s;
    while (*e && *e != closer) ++e;
    *end = e;
    return s;
}

}  // namespace

int getTraceParmCount(const char* text) {
    int n = 0;
    const char* end = nullptr;
    for (const char* s = text ? nextWord(text, &end) : nullptr; s; s = nextWord(end, &end)) {
        ++n;
        if (*end == '\0') break;
        ++end;
    }
    return n;
}

int buildTraceArgList(const char* text, int max, char** out, int* rc, int* size) {
    int n = 0;
    const char* end = nullptr;
    for (const char* s = text ? nextWord(text, &end) : nullptr; s && n < max;
         s = nextWord(end, &end)) {
        size_t len = static_cast<size_t>(end - s);
        char* w = static_cast<char*>(std::malloc(len + 1));
        if (w == nullptr) {
            *rc = 1003;
            *size = static_cast<int>(len + 1);
            return n;
        }
        std::memcpy(w, s, len);
        w[len] = '\0';
        out[n++] = w;
        if (*end == '\0') break;
        ++end;
    }
    return n;
}

namespace {

// Why the safe open refused the output file path with errno error, in the
// words of the other refusals ("it is a symbolic link", "it is not a
// regular file (a FIFO, socket or device)", "it is a file of another user
// (uid N)", "it is a folder"), written into text; false when error is no
// refusal (strerror then says what failed).
bool outputRefusal(const char* path, int error, char* text, size_t size) {
    struct stat st {};
    if (error == EISDIR || (lstat(path, &st) == 0 && S_ISDIR(st.st_mode))) {
        std::snprintf(text, size, "it is a folder");
        return true;
    }
    // This user's own file with one name that may not be written is no
    // refusal of the safe open: its permissions refused it.
    if (error == EACCES && lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        st.st_nlink == 1)
        return false;
    if (!ossSafeOpenRefused(error)) return false;
    kivRefusedFileReason(path, error, text, size);
    return true;
}

}  // namespace

int openTraceFile(const char* path, FILE** out) {
    // Opened or created through the safe open: never through a link, into
    // another user's file or blocking on a FIFO.
    // The output shows what the trace holds: created with the trace file's
    // mode (0600, the user's alone); a file of this user that its group or
    // others could read is made afresh with its content (the safe open's
    // exact mode), never narrowed in place, where a descriptor opened on it
    // earlier would read what is appended.  Both opens are made in the
    // folder as vetted (the folder the command vetted by name, walked again).
    FILE* f = ossSafeFopenVetted(path, "r+", 0600, OSS_SAFE_EXACT_MODE, nullptr, 0);
    if (f == nullptr) {
        // A file that cannot be opened ends the command (the caller lists
        // nothing anywhere else): said on standard error, a refused file
        // with what is at the name, as the other refusals say it.
        char folder[4096 + 160];
        int fd = ossSafeOpenVetted(path, O_RDWR | O_CREAT, 0600, OSS_SAFE_EXACT_MODE, folder, sizeof folder);
        if (fd < 0) {
            const int e = errno;
            char why[400];
            if (folder[0] != '\0')
                std::fprintf(stderr, "kivtrc: %s\n", folder);
            else if (ossSafeAfreshRefusal(path, e, 0600, why, sizeof why))
                std::fprintf(stderr, "kivtrc: the output file %s is refused: %s\n", path, why);
            else if (outputRefusal(path, e, why, sizeof why))
                std::fprintf(stderr, "kivtrc: the output file %s is refused: %s\n", path, why);
            else
                std::fprintf(stderr, "Unable to create file \"%s\", error:  \"%s\"\n", path,
                             std::strerror(e));
            *out = nullptr;
            return 806;
        }
        f = fdopen(fd, "r+");
        if (f == nullptr) close(fd);
        if (f == nullptr) {
            std::fprintf(stderr, "Unable to open file \"%s' with mode \"r+\", error:  \"%s\"\n",
                         path, std::strerror(errno));
            *out = nullptr;
            return 806;
        }
    }
    *out = f;
    if (std::fseek(f, 0, SEEK_END) != 0) {
        int e = errno;
        std::fprintf(trcOut(),
                     "Unable to change file position to end of file \"%s\",\nfseek() error:  "
                     "\"%d\", reason:  \"%s\".\n",
                     path, e, std::strerror(e));
        return 806;
    }
    return 0;
}

void _setFilters(trcTraceCB* cb, int count, char** names, const uint16_t* levels) {
    for (int k = 0; k < count; ++k) {
        uint16_t m = static_cast<uint16_t>(levels[k] | 0x8000u);
        for (unsigned c = 0; c < TRC_COMPONENTS; ++c) {
            if (_isOption(TRC_CA[c], names[k])) cb->componentMasks[c] = m;
            for (int f = 0; f < TRC_FUNCS_IN_COMPS[c]; ++f)
                if (_isOption(TRC_SA[c][f], names[k])) cb->functionMasks[c][f] = m;
        }
    }
}

namespace {

// Says that the trace under token is on, with its IPC key.
void sayTurnedOn(const char* directory, const char* token) {
    FILE* o = trcOut();
    char* key = _trcSharedSegmentString(directory, token);
    if (key)
        std::fprintf(o, "Trace is turned on, with IPC key '%s'\n", key);
    else
        std::fputs("Trace is turned on, but an error occurred retrieving IPC key.\n", o);
    std::free(key);
}

// _trc_on, saying that the trace is on only where sayOn is set (an on that
// tells a program to attach says so once the program has).
int startTrace(uint32_t size, uint32_t maxFileSize, const char* directory, const char* token,
               const char* fileName, uint16_t globalMask, KIVBOOL commandFlag, bool sayOn) {
    FILE* o = trcOut();
    int rc = _trcStart(size, directory, token, fileName, maxFileSize, globalMask, commandFlag);
    if (rc != 0) {
        char* key = _trcSharedSegmentString(directory, token);
        // A key file or its folder refused says why (another user's file
        // planted at the name, a link, a folder that others may write).
        if (kivKeyFileRefusal()[0] != '\0')
            std::fprintf(o, "The trace cannot start: %s.\n", kivKeyFileRefusal());
        std::fprintf(o, "Trace failed to start with return code %d.\n", rc);
        std::fprintf(o, "Key token was '%s'\n", token);
        std::fprintf(o, "IPC key was   '%s'\n", key ? key : "UNKNOWN");
        std::free(key);
    } else if (sayOn) {
        sayTurnedOn(directory, token);
    }
    return rc;
}

}  // namespace

int _trc_on(uint32_t size, uint32_t maxFileSize, const char* directory, const char* token,
            const char* fileName, uint16_t globalMask, KIVBOOL commandFlag) {
    return startTrace(size, maxFileSize, directory, token, fileName, globalMask, commandFlag, true);
}

namespace {

// The program trusts a command's sender only while the sender's own reply
// queue "<directory><token>.IPC.CMD<pid>" exists (a queue of its user):
// the trace command holds one, though it wants no reply, until the program
// has taken the message.
struct SenderQueue {
    OSSHIPCQueue queue;
    char key[8400] = "";
    bool made = false;

    // The key file and the queue are recorded as they are made, with the
    // ending signals blocked, so that a signal that ends the command while
    // it waits removes them as the destructor does.
    SenderQueue(const char* directory, const char* token) {
        std::snprintf(key, sizeof key, "%s%s.IPC.CMD%u", directory, token, pTrc->processId);
        bool keyMade = false;
        unsignalled([&] {
            keyMade = kivMakeKeyFile(key, directory) == 0;
            if (keyMade) {
                std::memcpy(senderKeyFile, key, sizeof senderKeyFile);
                senderKeyFileSet = 1;
            }
        });
        if (!keyMade) return;
        OSSIPCQueResID rid;
        unsigned int code = 0;
        if (!kivIpcQueueId(key, &rid, &code)) {
            forget();
            return;
        }
        if (queue.attach(&rid) == 0) queue.destroy();  // left by an earlier process
        OSSIPCQueueCreateParam cp{};
        cp.version = OSS_PARAM_VERSION;
        cp.resID = rid;
        cp.maxMessageSize = KIV_IPC_MAX_MESSAGE;
        cp.permissions = KIV_IPC_QUEUE_PERMISSIONS;
        unsignalled([&] {
            made = queue.create(&cp) == 0;
            if (made) senderQueueId = msgget(static_cast<key_t>(rid.ids[0]), 0);
        });
        if (!made) forget();
    }
    ~SenderQueue() {
        if (made) forget();
    }
    void forget() {
        unsignalled([&] {
            senderQueueId = -1;
            if (made) queue.destroy();
            senderKeyFileSet = 0;
            (void)ossSafeRemoveVetted(key, nullptr, 0);
        });
    }
};

// How long a program that took on's attach message has to attach.
constexpr long kAttachWaitSeconds = 30;
// How long a running program has to take the message from its queue.
constexpr long kTakeWaitSeconds = 10;

// The System V type of a command message this process sends: get takes
// messages of every type, so the program sees no difference, but this
// sender alone sends this type (process ids stay below 2^22), so that it
// can take its own message back and nothing else.
long ownMessageType() {
    return 0x40000000L | static_cast<long>(pTrc->processId & 0x3FFFFFFFu);
}

bool passed(const struct timespec& now, const struct timespec& from, long seconds) {
    return now.tv_sec - from.tv_sec > seconds ||
           (now.tv_sec - from.tv_sec == seconds && now.tv_nsec >= from.tv_nsec);
}

// Takes this sender's message of type back from queue qid, if it is still
// there: true when it was (the program never took it), false when it is
// gone (the program took it); *queueGone when the queue itself is gone.
bool takeBack(int qid, long type, bool* queueGone) {
    struct {
        long type;
        char text[KIV_IPC_HEADER];
    } back{};
    *queueGone = false;
    for (;;) {
        if (msgrcv(qid, &back, sizeof back.text, type, IPC_NOWAIT | MSG_NOERROR) >= 0) return true;
        if (errno == EINTR) continue;
        *queueGone = errno != ENOMSG;
        return false;
    }
}

// Waits until the program took the message of type from its queue qid and,
// while a segment is attached, attached to it: what it saw.  The program has
// 10 s to take the message; then the message, when it is still there, is
// taken back (notTaken), else the program took it meanwhile.  Once taken,
// it has at most 30 s from then to attach, which a loaded machine can take
// well past the first bound.
trcSendOutcome awaitTaken(int qid, long type) {
    trcSendOutcome seen = trcSendOutcome::notTaken;
    struct timespec start {}, takenAt {}, now {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        msqid_ds ds{};
        if (msgctl(qid, IPC_STAT, &ds) != 0) return trcSendOutcome::noProgram;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Seen taken: the queue empty and last read by another process.
        // Other messages behind it hide the taking until the take-back.
        if (seen == trcSendOutcome::notTaken && ds.msg_qnum == 0 && ds.msg_lrpid != 0 &&
            static_cast<uint32_t>(ds.msg_lrpid) != pTrc->processId) {
            seen = trcSendOutcome::takenNotAttached;
            takenAt = now;
        }
        trcTraceCB* cb = pTrc->controlBlock;
        if (seen == trcSendOutcome::takenNotAttached &&
            (cb == nullptr || cb->attachedMarker == 0xFFFF)) {
            seen = trcSendOutcome::taken;
            break;
        }
        if (seen == trcSendOutcome::takenNotAttached) {
            if (passed(now, takenAt, kAttachWaitSeconds)) break;
        } else if (passed(now, start, kTakeWaitSeconds)) {
            bool queueGone = false;
            if (takeBack(qid, type, &queueGone)) return trcSendOutcome::notTaken;
            if (queueGone) return trcSendOutcome::noProgram;
            seen = trcSendOutcome::takenNotAttached;
            takenAt = now;
            continue;
        }
        ossSleep(10);
    }
    ossSleep(50);
    return seen;
}

}  // namespace

void _trcSendIPCMsg(const char* directory, const char* token, unsigned command) {
    (void)trcSendIPCMsgAwait(directory, token, command);
}

trcSendOutcome trcSendIPCMsgAwait(const char* directory, const char* token, unsigned command) {
    char path[8300];
    std::snprintf(path, sizeof path, "%s%s.IPC", directory, token);
    OSSIPCQueResID id;
    unsigned int code = 0;
    if (!kivIpcQueueId(path, &id, &code)) return trcSendOutcome::noProgram;
    OSSHIPCQueue q;
    if (q.attach(&id) != 0) return trcSendOutcome::noProgram;
    trcSendOutcome outcome = trcSendOutcome::notSent;
    auto* m = new (std::nothrow) kivIpcSendMsg();
    if (m == nullptr) {
        std::fputs("\nUnable to allocate storage for IPC message.\n", trcOut());
        q.detach();
        return outcome;
    }
    std::memcpy(m->eyeCatcher, "IPC:", 4);
    m->kind = 1;
    m->size = KIV_IPC_HEADER;
    m->code = command;
    m->subInfo = 1;
    m->pid = pTrc->processId;
    m->partCount = 1;
    {
        SenderQueue sender(directory, token);
        const long type = ownMessageType();
        EcfErrorCode c = q.put(m, KIV_IPC_HEADER, type);
        if (c != 0) {
            const char* reason = ecfErrorGetDescription(c);
            std::fprintf(trcOut(),
                         "\nFunction '%s' call to 'OSSHIPCQueue::put' for path '%s.%s.IPC failed "
                         "with ZIDE reason '%s'.\n",
                         "_trcSendIPCMsg", directory, token, reason ? reason : "");
        } else if (sender.made) {
            outcome = awaitTaken(msgget(static_cast<key_t>(id.ids[0]), 0), type);
        }
    }
    delete m;
    q.detach();
    return outcome;
}

int kivTraceRun(int argc, char** argv) {
    Command c;
    c.run(argc, argv);
    c.end();
    return c.failed ? 1 : 0;
}

int _kivTrace(int argc, char** argv) {
    (void)kivTraceRun(argc, argv);
    return 0;
}
