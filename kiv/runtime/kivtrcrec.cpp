// kivtrcrec.cpp - the trace segment and the recorder.
#include "kivtrcrec.h"
#include "kivheldlocks.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "kivlatch.h"
#include "kivrecovery.h"
#include "kivtrcfile.h"
#include "kivtrcres.h"
#include "ossIPC.h"
#include "ossLatch.h"
#include "ossParam.h"
#include "ossProcess.h"
#include "ossSafeOpen.h"
#include "ossString.h"
#include "ossTime.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define KIV_TRC_COUNTER_CLOCK 1
#endif

TrcThreadInfo memThreadInfoHash[TRC_THREAD_SLOTS];
TrcThreadInfo memCollThreadInfoHash[TRC_THREAD_SLOTS];
int32_t nextFreeCollIndx = 0;
uint32_t trcStopDetachSeconds = 60;
uint32_t trcRecorderLockWaitMs = 10000;
std::atomic<uint64_t> trcRecordsDropped{0};
std::atomic<uint64_t> trcLockWaitsRunOut{0};

namespace {

// The thread tables' latch is made by the first thread that names itself
// (trcThrData), and made once: a program's workers name themselves at about
// the same time, and a latch made again under another thread's hold (or
// while one waits for it) stays taken, so that every later naming and the
// program's attach to a trace (which copies the tables) wait for ever.
// memLatchMaking is the claim on the tables while no latch is made: the
// thread that makes the latch takes it and keeps it for good; a thread that
// reads or clears the tables before any naming (a listing, a trace's start)
// or forks then takes it for that while and lets it go, so that no first
// naming writes the tables meanwhile.  haveTrcThreadInfo says, to any
// thread, that the latch is made.  Process-wide; the claim is taken by
// compare-and-swap and waited for with sched_yield.
std::atomic<int32_t> haveTrcThreadInfo{0};
std::atomic<bool> memLatchMaking{false};
kivLatch memLatch;

// Set while the calling thread holds the tables (the latch or the claim),
// from before it takes them until after it has let them go: a naming made
// by a signal handler that interrupted the holder must not wait for what
// its own thread holds (it would wait for ever) nor write the tables that
// the holder may be writing.  Such a naming is kept in the thread's pending
// slot and made by the holder as it lets the tables go (one is kept; one
// that finds the slot full is dropped).  Static TLS, read and written by the
// same thread and its handlers only: a plain load or store is safe in a
// handler.
thread_local volatile sig_atomic_t tablesHeldHere __attribute__((tls_model("initial-exec"))) = 0;
thread_local volatile sig_atomic_t namingPending __attribute__((tls_model("initial-exec"))) = 0;
alignas(TrcThreadInfo) thread_local unsigned char pendingNaming[sizeof(TrcThreadInfo)]
    __attribute__((tls_model("initial-exec")));
static_assert(std::is_trivially_copyable_v<TrcThreadInfo>, "a naming is kept by its bytes");
long stopSeenAt = 0;

// Takes a lock byte: atomic exchange of 1; when another thread or process
// holds it, the latch's contended path (ossLatch.h) waits: it watches the
// byte with plain loads and the processor's spin-wait hint for a bounded
// time, then yields, then sleeps a tick, and exchanges again only when the
// byte reads 0, so waiters do not keep pulling its cache line away from the
// holder.
void lockByte(volatile uint8_t* b) {
    if (__atomic_exchange_n(b, static_cast<uint8_t>(1), __ATOMIC_ACQUIRE) != 0)
        ossLockGetConflict(b);
}

// Set, for each lock byte of the shared block, once a wait for it ran out:
// later waits for that byte try it once and give up at once, until one takes
// it again, so that a byte left set by an ended holder costs the program one
// bounded wait, not one per trace point or per wrap.  One flag per byte:
// lock A taken between two wraps says nothing of lock B.
std::atomic<bool> lockAStuck{false};
std::atomic<bool> lockBStuck{false};
std::atomic<bool> lockStuckSaid{false};

// Writes a message of the recorder (a wait that ran out, a wrap's records
// dropped) to the standard error in an own-write scope: a standard error
// whose reader is gone fails the message alone, and the failure is told to
// the scope, which takes the signal the write raised (with the descriptor
// table full the scope cannot tell it apart from a termination request by
// itself, and would leave it to end the program).  Only the messages go
// through here, each said once per process; no trace point pays for it.
[[gnu::format(printf, 1, 2)]] void traceSay(const char* format, ...) {
    kivOwnWriteScope ownWrite;
    va_list args;
    va_start(args, format);
    const int said = std::vfprintf(stderr, format, args);
    const int failed = errno;
    va_end(args);
    if (said < 0) ownWrite.failedWith(failed);
}

// Takes a lock byte of the shared block, which another process (kivtrc, or
// a traced program that ended while holding it) can hold: waits like
// lockByte, but at most trcRecorderLockWaitMs.  False when the byte stayed
// taken; the caller then goes on without it (a record is dropped and
// counted in trcRecordsDropped).  The first such wait of the process says
// so on the standard error.
bool lockSharedByte(volatile uint8_t* b, std::atomic<bool>& lockStuck) {
    if (__atomic_exchange_n(b, static_cast<uint8_t>(1), __ATOMIC_ACQUIRE) == 0) {
        if (lockStuck.load(std::memory_order_relaxed)) lockStuck.store(false);
        return true;
    }
    if (lockStuck.load(std::memory_order_relaxed)) return false;
    const uint32_t waitMs = trcRecorderLockWaitMs;
    auto nowMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    };
    const long long startMs = nowMs();
    for (unsigned pass = 0;; ++pass) {
        if (*b == 0 && __atomic_exchange_n(b, static_cast<uint8_t>(1), __ATOMIC_ACQUIRE) == 0)
            return true;
        if (pass < 64) {
            ossWasteAFewInstructions(pass);
            continue;
        }
        if (nowMs() - startMs >= static_cast<long long>(waitMs)) break;
        ossSleep(1);
    }
    lockStuck.store(true);
    trcLockWaitsRunOut.fetch_add(1, std::memory_order_relaxed);
    if (!lockStuckSaid.exchange(true))
        traceSay("Trace: a lock byte of the trace buffer stayed taken for %u ms; trace "
                     "records are dropped while it stays taken. If no trace command is using the "
                     "trace buffer (one may have ended while holding the lock), free the lock "
                     "with \"kivtrc resetlock\".\n",
                     static_cast<unsigned>(waitMs));
    return false;
}

// Releases a lock byte with a store of 0 that has release ordering: every
// write made under the lock is visible before the byte reads 0.  The holder
// does not wait for its writes to drain before the release (as a full fence
// would make it do while still holding the lock).
void unlockByte(volatile uint8_t* b) { __atomic_store_n(b, static_cast<uint8_t>(0), __ATOMIC_RELEASE); }

trcTraceCB* liveBlock() { return pTrc ? pTrc->controlBlock : nullptr; }

// Lock byte B, taken for a wrap's write of the trace file, with its holder
// on record; a byte whose holder on record has ended is taken over.
bool lockFileByte(trcTraceCB* cb) {
    if (trcTakeLockBFromEnded(cb) != 0) return true;
    if (!lockSharedByte(&cb->lockB, lockBStuck)) return false;
    trcNoteLockBHolder(cb);
    return true;
}

std::atomic<bool> fileByteTakenSaid{false};

bool lockBHolderRunning(const trcTraceCB* cb);

// Said once per process when a wrap found lock B held by another process
// that runs; %.*s is the trace file's name, %u the holder, and the number in
// parentheses the records that wrap dropped.
constexpr const char* kWrapLockBHeldByText =
    "Trace: the records of a wrap could not be written to the trace file \"%.*s\": process %u "
    "held lock byte B of the trace buffer; a wrap does not wait for another process's hold of "
    "it, and the records of a wrap that finds it held are dropped (%u at this wrap).\n";
std::atomic<bool> wrapLockBHeldSaid{false};
// The same, said once, for a holder that is stopped or cannot be told apart.
constexpr const char* kWrapLockBHeldStoppedText =
    "Trace: lock byte B of the trace buffer was held by a stopped or unknown process when the "
    "buffer wrapped; the records of such a wrap are not written to the trace file (%u at this "
    "wrap). If no trace command is using the trace buffer (one may have ended while holding "
    "the lock), free the lock with \"kivtrc resetlock\".\n";

// Lock byte B for a wrap, which holds lock A, so that every trace point of
// every thread waits while the wrap does.  Held by another thread of this
// process (its wrap writing the file, its detach), B is waited for as every
// lock of the recorder is, at most trcRecorderLockWaitMs: that write is the
// program's own, and waiting for it keeps the records of a program that
// traces faster than its file takes them.  Held by another process that is
// alive and not stopped (a trace command dumping the buffer or reading the
// trace file, another program's wrap), B is not waited for, as the trace
// file's own lock is not: a wrap needs B only to write, and one that does
// not write keeps every rule of the file; its records are dropped and
// counted, and the first such wrap of the process says so, naming the
// holder.  Held by a process that is stopped (a trace command suspended),
// or whose id names no process of this id space that can be told apart, it
// is not waited for either, and said as such.  A byte whose holder on
// record has ended is taken over.  A holder records itself under lock A
// right after its exchange, but lets the record go just before the byte: a
// byte taken with no holder on record is watched a short while first.
// held is the number of records the wrap writes, which a message of a wrap
// that cannot have B says it dropped.
bool tryFileByte(trcTraceCB* cb, uint32_t held) {
    if (trcTakeLockBFromEnded(cb) != 0) return true;
    for (unsigned pass = 0; pass < 128; ++pass) {
        if (cb->lockB == 0 &&
            __atomic_exchange_n(&cb->lockB, static_cast<uint8_t>(1), __ATOMIC_ACQUIRE) == 0) {
            trcNoteLockBHolder(cb);
            return true;
        }
        if (__atomic_load_n(&cb->lockBPid, __ATOMIC_SEQ_CST) != 0) break;
        if (pass < 64) ossWasteAFewInstructions(pass);
        else sched_yield();
    }
    if (lockBHolderRunning(cb)) {
        const uint32_t holder = __atomic_load_n(&cb->lockBPid, __ATOMIC_SEQ_CST);
        if (holder == ossProcessID() || holder == 0) {
            if (!lockSharedByte(&cb->lockB, lockBStuck)) return false;
            trcNoteLockBHolder(cb);
            return true;
        }
        if (!wrapLockBHeldSaid.exchange(true))
            traceSay(kWrapLockBHeldByText,
                     static_cast<int>(strnlen(cb->fileName, sizeof cb->fileName)), cb->fileName,
                     static_cast<unsigned>(holder), static_cast<unsigned>(held));
        return false;
    }
    if (!fileByteTakenSaid.exchange(true))
        traceSay(kWrapLockBHeldStoppedText, static_cast<unsigned>(held));
    return false;
}

void unlockFileByte(trcTraceCB* cb) {
    trcForgetLockBHolder(cb);
    unlockByte(&cb->lockB);
}


uint32_t round4(uint32_t n) { return (n + 3u) & ~3u; }

struct Object {
    uint16_t type;
    uint16_t length;
    const void* data;
};

uint32_t recordSize(unsigned count, const Object* objects) {
    uint32_t size = sizeof(trcTraceRecord);
    for (unsigned k = 0; k < count; ++k)
        size += 4 + round4(objects[k].data ? objects[k].length : 2);
    return size;
}

void compose(unsigned char* at, uint64_t tid, uint16_t component, uint16_t function,
             uint16_t level, const void* name, uint8_t kind, uint32_t size, unsigned count,
             const Object* objects) {
    // Every byte of the header is stored once, field by field (a local copy
    // stored whole would be read back before its fields reach the cache).
    auto* r = reinterpret_cast<trcTraceRecord*>(at);
    r->length = size;
    r->level = level;
    r->objects = static_cast<uint16_t>(count);
    r->component = component;
    r->function = function;
    r->pid = pTrc->processId;
    r->tid = tid;
    if (kind == TRC_KIND_DATA) {
        // The label, blank-padded to 15 characters.
        const char* label = static_cast<const char*>(name);
        size_t n = label ? strnlen(label, 15) : 0;
        std::memcpy(r->name, label ? label : "", n);
        std::memset(r->name + n, ' ', 15 - n);
    } else {
        std::memcpy(r->name, name, 15);
    }
    r->name[15] = 0;
    r->kind = kind;
    std::memset(r->unused, 0, sizeof r->unused);
    unsigned char* p = at + sizeof *r;
    for (unsigned k = 0; k < count; ++k) {
        const Object& o = objects[k];
        uint16_t type = o.data ? o.type : 15;
        uint16_t length = o.data ? o.length : 2;
        std::memcpy(p, &type, 2);
        std::memcpy(p + 2, &length, 2);
        // Only the last word of the value can hold padding.
        if (round4(length) != length) std::memset(p + round4(length), 0, 4);
        if (o.data)
            std::memcpy(p + 4, o.data, length);
        else
            std::memcpy(p + 4, &o.type, 2);
        p += 4 + round4(length);
    }
}

// Said once per process on the standard error when the records of a wrap
// could not be written to the trace file; %.*s is the file's name, and the
// number in parentheses the records that wrap dropped.  The
// flag is process-wide, set by the first wrap to say it (atomic, no lock).
constexpr const char* kWrapRecordsDroppedText =
    "Trace: the records of a wrap could not be written to the trace file \"%.*s\" (a full disk, "
    "a quota, a file-size limit, or the file refused or damaged); trace records are dropped "
    "while they cannot be written (%u at this wrap).\n";
std::atomic<bool> wrapRecordsDroppedSaid{false};
// The same for the causes a wrap can tell apart, each said once: the trace
// file's lock held by another process when the wrap tried it (a wrap never
// waits for it), a file
// that lets others open it (never written, its lock never awaited), a
// name that kept being replaced while the lock was awaited, and a file
// whose header and records disagree (damaged: nothing is appended to it).
// The lock's holder is named where the lock names it (a classic record
// lock); an open-file lock names none.
constexpr const char* kWrapLockHeldText =
    "Trace: the records of a wrap could not be written to the trace file \"%.*s\": another "
    "process (such as a trace command, or another program tracing into the same file) held the "
    "trace file's lock; a wrap does not wait for it, and the records of a wrap that finds it held are "
    "dropped (%u at this wrap).\n";
constexpr const char* kWrapLockHeldByText =
    "Trace: the records of a wrap could not be written to the trace file \"%.*s\": process %d "
    "held the trace file's lock; a wrap does not wait for it, and the records of a wrap that "
    "finds it held are dropped (%u at this wrap).\n";
std::atomic<bool> wrapLockHeldSaid{false};
constexpr const char* kWrapOpenToOthersText =
    "Trace: the records of a wrap are not written to the trace file \"%.*s\": its mode lets "
    "other users open it, and the records are written only to a trace file that its owner alone "
    "can open; trace records are dropped while it does (%u at this wrap).\n";
std::atomic<bool> wrapOpenToOthersSaid{false};
constexpr const char* kWrapReplacedText =
    "Trace: the records of a wrap could not be written to the trace file \"%.*s\": the file at "
    "the name was replaced while its lock was awaited; its records are dropped (%u at this "
    "wrap).\n";
std::atomic<bool> wrapReplacedSaid{false};
constexpr const char* kWrapDamagedText =
    "Trace: the records of a wrap are not written to the trace file \"%.*s\": the file is "
    "damaged (its records do not end where its header says, or are not as many as it counts), "
    "and nothing is appended to a damaged trace file; trace records are dropped while it stays "
    "so (%u at this wrap).\n";
std::atomic<bool> wrapDamagedSaid{false};
// Said once when a wrap's records would take the trace file past its
// maximum size (they are dropped and counted, the file left as it is).
constexpr const char* kWrapPastMaximumText =
    "Trace: the records of a wrap are not written to the trace file \"%.*s\": they would take "
    "it past its maximum size of %u bytes; trace records are dropped while it is full (%u at "
    "this wrap).\n";
std::atomic<bool> wrapPastMaximumSaid{false};

// Appends the records of a wrap (held records, those since the last wrap)
// from block to the trace file.  Records that cannot be written (a write
// that fails with ENOSPC, EDQUOT or EFBIG, the file refused, records that
// would take the file past its maximum size) are dropped, counted in
// trcRecordsDropped and said once; the program goes on tracing.
//
// A record of the wrap that the listings' cursor finds damaged (a fault of
// the program, or another process of the user, wrote into the buffer) ends
// the copy: the records before it are written, it and those after it are
// dropped and counted, and the first such wrap of the process says so on
// the standard error, naming the record as a listing of the buffer would.
constexpr const char* kWrapRecordDamagedText =
    "Trace: record %u of the trace buffer was damaged when the buffer wrapped: the records "
    "before it are written to the trace file \"%.*s\", it and those after it are dropped (%u at "
    "this wrap).\n";
std::atomic<bool> wrapRecordDamagedSaid{false};

// The wrap's write past a file-size limit fails (EFBIG) instead of ending
// the program: the scope holds SIGXFSZ off and takes the system's signal.
void wrapToFile(trcTraceCB* block, uint32_t held) {
    kivOwnWriteScope ownWrite;
    uint32_t written = 0, damaged = 0;
    trcDumpCause cause = trcDumpCause::other;
    int holder = 0;
    const trcDumpResult r = trcWrapToFile(block, &written, &damaged, &cause, &holder);
    if (r == trcDumpResult::pastMaximumSize) {
        trcRecordsDropped.fetch_add(held, std::memory_order_relaxed);
        if (!wrapPastMaximumSaid.exchange(true))
            traceSay(kWrapPastMaximumText,
                         static_cast<int>(strnlen(block->fileName, sizeof block->fileName)),
                         block->fileName, static_cast<unsigned>(block->maxFileSize),
                         static_cast<unsigned>(held));
        return;
    }
    if (r != trcDumpResult::failed && damaged != 0) {
        const uint32_t dropped = held > written ? held - written : 0;
        trcRecordsDropped.fetch_add(dropped, std::memory_order_relaxed);
        if (!wrapRecordDamagedSaid.exchange(true))
            traceSay(kWrapRecordDamagedText, static_cast<unsigned>(damaged),
                         static_cast<int>(strnlen(block->fileName, sizeof block->fileName)),
                         block->fileName, static_cast<unsigned>(dropped));
        return;
    }
    if (r != trcDumpResult::failed) return;
    ownWrite.taken(SIGXFSZ);
    trcRecordsDropped.fetch_add(held, std::memory_order_relaxed);
    const int length = static_cast<int>(strnlen(block->fileName, sizeof block->fileName));
    const unsigned count = static_cast<unsigned>(held);
    switch (cause) {
    case trcDumpCause::lockHeld:
        if (!wrapLockHeldSaid.exchange(true)) {
            if (holder > 0)
                traceSay(kWrapLockHeldByText, length, block->fileName, holder, count);
            else
                traceSay(kWrapLockHeldText, length, block->fileName, count);
        }
        break;
    case trcDumpCause::openToOthers:
        if (!wrapOpenToOthersSaid.exchange(true))
            traceSay(kWrapOpenToOthersText, length, block->fileName, count);
        break;
    case trcDumpCause::replaced:
        if (!wrapReplacedSaid.exchange(true))
            traceSay(kWrapReplacedText, length, block->fileName, count);
        break;
    case trcDumpCause::damaged:
        if (!wrapDamagedSaid.exchange(true))
            traceSay(kWrapDamagedText, length, block->fileName, count);
        break;
    case trcDumpCause::other:
        if (!wrapRecordsDroppedSaid.exchange(true))
            traceSay(kWrapRecordsDroppedText, length, block->fileName, count);
        break;
    }
}

// Records up to this size (entry, exit and small data records) are built
// on the caller's stack before lock byte A is taken and only copied under
// it; larger ones are composed in place under the lock.
constexpr uint32_t kPrebuiltRecordMax = 512;

// Copies a prebuilt record: the header and the one object of an exit record
// by copies of fixed size (no call under the lock), anything longer by
// memcpy.
inline void copyRecord(unsigned char* to, const unsigned char* from, uint32_t size) {
    std::memcpy(to, from, sizeof(trcTraceRecord));
    uint32_t rest = size - static_cast<uint32_t>(sizeof(trcTraceRecord));
    if (rest == 0) return;
    if (rest == 8)
        std::memcpy(to + sizeof(trcTraceRecord), from + sizeof(trcTraceRecord), 8);
    else if (rest == 12)
        std::memcpy(to + sizeof(trcTraceRecord), from + sizeof(trcTraceRecord), 12);
    else
        std::memcpy(to + sizeof(trcTraceRecord), from + sizeof(trcTraceRecord), rest);
}

// Saves one record in the circular buffer under lock byte A.  The block's
// offsets and count are read once through the checked view and kept in
// locals; a block whose sizes are damaged takes no record, one whose offsets
// or count are damaged is emptied first.
void save(uint16_t component, uint16_t function, uint16_t level, const void* name, uint8_t kind,
          unsigned count, const Object* objects) {
    trcTraceCB* cb = liveBlock();
    if (cb == nullptr) return;
    uint32_t size = recordSize(count, objects);
    uint64_t tid = ossThreadIDAsInt();
    alignas(8) unsigned char prebuilt[kPrebuiltRecordMax];
    const bool built = size <= kPrebuiltRecordMax;
    if (built)
        compose(prebuilt, tid, component, function, level, name, kind, size, count, objects);
    trcTraceCB* copy = nullptr;
    uint32_t wrapped = 0;  // the records a wrap writes to the file
    if (!lockSharedByte(&cb->lockA, lockAStuck)) {
        trcRecordsDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    kivRuntimeLockTaken();
    const trcView v = trcViewOf(cb);
    // Only a running trace takes records: not one stopped, nor one whose
    // records the trace command is writing to the file (Stopping).
    if (cb->state == TRC_STATE_RUNNING && v.sized && size <= v.capacity) {
        const uint32_t cap = v.capacity;
        unsigned char* data = reinterpret_cast<unsigned char*>(cb) + v.dataOffset;
        uint32_t next = v.next, oldest = v.oldest, end = v.end, held = v.count;
        if (!v.offsets || !v.counted) next = oldest = end = held = 0;  // damaged
        // Drops the oldest record; false when its length is damaged, and then
        // the whole buffer is emptied rather than walked further.
        auto dropOldest = [&] {
            uint32_t n = trcRecordLengthAt(data, oldest, cap);
            if (n == 0) {
                next = oldest = end = held = 0;
                return false;
            }
            oldest += n;
            --held;
            return true;
        };
        if (next + size > cap) {
            // Wrap: the records from oldest to the end of valid data go.
            if (oldest >= next && oldest < end) {
                while (oldest < end && held > 0)
                    if (!dropOldest()) break;
            }
            oldest = 0;
            end = next;
            if (cb->fileName[0] != '\0') {
                // The records since the last wrap go to the trace file: from a
                // private copy once lock A is released, or at once from the
                // live block when no copy can be had.
                cb->next = next;
                cb->oldest = oldest;
                cb->end = end;
                cb->count = held;
                // Lock B taken: the records since the last wrap do not
                // reach the file, and count as dropped.
                if (tryFileByte(cb, held)) {
                    bool damaged = false;
                    copy = trcCopyBlock(cb, &damaged);
                    wrapped = held;
                    if (copy == nullptr) {
                        wrapToFile(cb, wrapped);
                        unlockFileByte(cb);
                    }
                } else {
                    trcRecordsDropped.fetch_add(held, std::memory_order_relaxed);
                }
            }
            next = 0;
        }
        // Overlap: drop the oldest records that the new one covers.
        if (oldest >= next && held != 0 && oldest < next + size) {
            while (oldest < next + size && held > 0) {
                if (!dropOldest()) break;
                if (oldest >= end) {
                    oldest = 0;
                    break;
                }
            }
        }
        if (built)
            copyRecord(data + next, prebuilt, size);
        else
            compose(data + next, tid, component, function, level, name, kind, size, count,
                    objects);
        next += size;
        if (next > end) end = next;
        cb->next = next;
        cb->oldest = oldest;
        cb->end = end;
        cb->count = held + 1;
    }
    kivRuntimeLockReleased();
    unlockByte(&cb->lockA);
    if (copy) {
        // Lock B is released in every case, so that a detach never finds it
        // held by a wrap.
        wrapToFile(copy, wrapped);
        unlockFileByte(cb);
        std::free(copy);
    }
}

// The time stamp of entry and exit records: the UTC time of the system's
// real-time clock (the clock ossTimeGetUTC reads), to the microsecond, as
// OSSTime lays it out.
//
// Reading that clock costs 35 to 60 ns on a virtual machine (the clock
// source's page and a fenced counter read), twice per traced call: more
// than the rest of the record.  Where the processor's time-stamp counter is
// invariant (CPUID: one constant rate in every power state) and the kernel
// itself keeps its clock from it (its current clock source is "tsc", which
// the kernel chooses only when it found the counters of all processors in
// step, and leaves when it sees them part), a thread reads the real-time
// clock about once per millisecond and in between extrapolates from the
// counter, with the counter's rate measured against that clock:
//  - a reading of the clock is paired with the counter read just before and
//    just after it, and used only when the two lie close together (the
//    thread was not interrupted in between); the pair's error is a few tens
//    of nanoseconds;
//  - the rate is measured between two such pairs 20 ms to 1 s apart, and
//    taken when it agrees within 0.1% with the rate in use (a clock slewed
//    by its time service changes the rate by at most 0.05%) or with the
//    measurement before it; until a rate is taken, every stamp reads the
//    clock;
//  - every millisecond the thread reads the clock again for a new base, so
//    a step of the system clock shows in the stamps within a millisecond,
//    and the extrapolation's error stays well under the microsecond;
//  - a counter that reads less than the base (another processor's), or a
//    millisecond or more past it, makes the stamp read the clock itself;
//  - the stamps of a thread do not go back by the few nanoseconds a new base
//    can differ from the extrapolation (a step back of the clock by a
//    millisecond or more does show).
// Elsewhere (another clock source, a counter that is not invariant, or a
// clock-source file that cannot be read) every stamp reads the clock.
constexpr int64_t kNsPerSecond = 1000000000;

int64_t clockNs() {
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) {
        OSSTime t{};
        ossTimeGetUTC(&t);
        return static_cast<int64_t>(t.seconds) * kNsPerSecond +
               static_cast<int64_t>(t.microseconds) * 1000;
    }
    return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

#ifdef KIV_TRC_COUNTER_CLOCK
constexpr int64_t kStampRebaseNs = 1000000;          // a new base after 1 ms
constexpr int64_t kStampCalibrateMinNs = 20000000;   // rates over 20 ms to 1 s
constexpr int64_t kStampCalibrateMaxNs = 1000000000;
constexpr uint64_t kStampPairTicks = 512;  // a clock reading's counter pair

bool counterIsInvariant() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000007u) return false;
    if (!__get_cpuid(0x80000007u, &a, &b, &c, &d)) return false;
    return (d & (1u << 8)) != 0;
}

bool stampFromCounter = counterIsInvariant() && trcKernelClockIsCounter(kTrcClockSourceFile);

// A thread's clock.  Zero until its first stamp.
struct StampClock {
    uint64_t baseTicks;  // the counter at the base
    int64_t baseNs;      // the clock at the base
    uint64_t limit;      // ticks past the base that are extrapolated; 0 none
    uint64_t scale;      // nanoseconds per tick, 32.32 fixed point; 0 unknown
    uint64_t pending;    // the last measured rate that was not taken
    uint64_t calTicks;   // where the next rate measurement starts; 0 nowhere
    int64_t calNs;
    int64_t lastNs;  // the last stamp given out
};
thread_local StampClock stampClock;
// The rate last taken by any thread: a new thread starts with it.
std::atomic<uint64_t> sharedStampScale{0};

bool ratesAgree(uint64_t a, uint64_t b) {
    return b != 0 && (a > b ? a - b : b - a) <= b / 1000;
}

// Reads the clock for a stamp, makes the reading the thread's new base when
// it pairs with the counter, and measures the rate.
__attribute__((noinline)) int64_t rebaseStampClock(StampClock& c) {
    int64_t ns = 0;
    uint64_t ticks = 0;
    for (int attempt = 0; attempt < 3 && ticks == 0; ++attempt) {
        uint64_t before = __rdtsc();
        ns = clockNs();
        uint64_t after = __rdtsc();
        if (after > before && after - before <= kStampPairTicks)
            ticks = before + (after - before) / 2;
    }
    if (ticks == 0) {
        // Interrupted every time: this stamp is the clock's, no base.
        c.limit = 0;
    } else {
        int64_t span = ns - c.calNs;
        if (c.calTicks == 0 || ticks <= c.calTicks || span < 0 || span > kStampCalibrateMaxNs) {
            c.calTicks = ticks;
            c.calNs = ns;
        } else if (span >= kStampCalibrateMinNs) {
            uint64_t rate = (static_cast<uint64_t>(span) << 32) / (ticks - c.calTicks);
            if (ratesAgree(rate, c.scale) || ratesAgree(rate, c.pending)) {
                c.scale = rate;
                sharedStampScale.store(rate, std::memory_order_relaxed);
            } else {
                c.pending = rate;
            }
            c.calTicks = ticks;
            c.calNs = ns;
        }
        if (c.scale == 0) c.scale = sharedStampScale.load(std::memory_order_relaxed);
        c.baseTicks = ticks;
        c.baseNs = ns;
        c.limit = c.scale != 0 ? (static_cast<uint64_t>(kStampRebaseNs) << 32) / c.scale : 0;
    }
    if (ns < c.lastNs && c.lastNs - ns < kStampRebaseNs) ns = c.lastNs;
    return ns;
}
#endif

int64_t stampNs() {
#ifdef KIV_TRC_COUNTER_CLOCK
    if (stampFromCounter) {
        StampClock& c = stampClock;
        // Not fenced: the stamp may be taken a few instructions early or late.
        uint64_t ticks = __rdtsc() - c.baseTicks;
        int64_t ns = ticks < c.limit ? c.baseNs + static_cast<int64_t>((ticks * c.scale) >> 32)
                                     : rebaseStampClock(c);
        c.lastNs = ns;
        return ns;
    }
#endif
    return clockNs();
}

void stampTime(unsigned char* out) {
    int64_t ns = stampNs();
    int64_t s = ns / kNsPerSecond;
    int64_t sub = ns % kNsPerSecond;
    if (sub < 0) {
        sub += kNsPerSecond;
        --s;
    }
    uint32_t us = static_cast<uint32_t>(sub / 1000);
    uint16_t ms = static_cast<uint16_t>(us / 1000);
    std::memset(out, 0, 16);
    std::memcpy(out, &s, 8);
    std::memcpy(out + 8, &ms, 2);
    std::memcpy(out + 12, &us, 4);
}

void copyInfo(TrcThreadInfo& to, const TrcThreadInfo& from) {
    if (&to == &from) return;
    to.setTID(from.tid);
    std::memset(to.name, 0, sizeof to.name);
    std::memcpy(to.name, from.name, strnlen(from.name, sizeof from.name));
    std::memset(to.data, 0, sizeof to.data);
    std::memcpy(to.data, from.data, strnlen(from.data, sizeof from.data));
    to.key = from.key;
}

void clearTable(TrcThreadInfo* table) {
    for (unsigned k = 0; k < TRC_THREAD_SLOTS; ++k) table[k] = TrcThreadInfo();
}

// The collision slot used for info, or -1 when its key is there already.
int checkHashCollision(const TrcThreadInfo& info) {
    for (int k = 0; k < nextFreeCollIndx; ++k)
        if (memCollThreadInfoHash[k].key == info.key) {
            if (nextFreeCollIndx > 149) nextFreeCollIndx = 149;
            return -1;
        }
    int slot = nextFreeCollIndx;
    copyInfo(memCollThreadInfoHash[slot], info);
    nextFreeCollIndx = slot + 1 < 149 ? slot + 1 : 149;
    return slot;
}

// Takes the thread tables for the calling thread, which does not hold them:
// the latch when it is made (or once the thread making it has), else the
// claim, which keeps the first naming from writing them.  makeLatch: a
// naming, which makes the latch under the claim and takes it.
trcTablesHold takeTables(bool makeLatch) {
    for (;;) {
        if (haveTrcThreadInfo.load(std::memory_order_acquire)) {
            memLatch.lock();
            return TRC_TABLES_LATCH;
        }
        bool claimed = false;
        if (memLatchMaking.compare_exchange_strong(claimed, true, std::memory_order_acq_rel)) {
            if (!makeLatch) return TRC_TABLES_CLAIM;
            // The claim is kept for good once the latch is made.
            memLatch.init(memThreadInfoHash);
            haveTrcThreadInfo.store(1, std::memory_order_release);
            continue;
        }
        // Another thread makes the latch, or holds the claim for a while.
        sched_yield();
    }
}

void releaseTables(trcTablesHold hold) {
    if (hold == TRC_TABLES_LATCH)
        memLatch.unlock();
    else if (hold == TRC_TABLES_CLAIM)
        memLatchMaking.store(false, std::memory_order_release);
}

void nameHeld(const TrcThreadInfo& info);

// Marks the thread as the tables' holder before it takes them.  False when
// it holds them already: the caller was called from a signal handler (or
// another path) that interrupted the holder, and must not take them.
bool enterTables() {
    if (tablesHeldHere) return false;
    tablesHeldHere = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return true;
}

// Lets the thread's mark go, after it let the tables go, and makes the
// namings that its signal handlers kept meanwhile.
void leaveTables() {
    for (;;) {
        while (namingPending) {
            TrcThreadInfo info;
            std::memcpy(static_cast<void*>(&info), pendingNaming, sizeof info);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            namingPending = 0;
            nameHeld(info);
        }
        std::atomic_signal_fence(std::memory_order_seq_cst);
        tablesHeldHere = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        // A handler that ran between the last look and the mark's release
        // kept its naming: it is made now.
        if (!namingPending) return;
        tablesHeldHere = 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
}

void copyTablesInto(trcTraceCB* cb) {
    const bool entered = enterTables();
    const trcTablesHold hold = entered ? takeTables(false) : TRC_TABLES_NONE;
    if (hold == TRC_TABLES_LATCH) {
        std::memcpy(cb->threads, memThreadInfoHash, sizeof cb->threads);
        std::memcpy(cb->collisions, memCollThreadInfoHash, sizeof cb->collisions);
    }
    releaseTables(hold);
    if (entered) leaveTables();
}

void copyModules(trcTraceCB* cb, const unsigned char* list) {
    uint16_t count;
    std::memcpy(&count, list + 10, 2);
    if (count > TRC_MAX_MODULES) count = TRC_MAX_MODULES;
    std::memcpy(cb->modules, list + 12, 44u * count);
    cb->moduleCount = count;
}

bool segmentKey(const char* directory, const char* token, OSSIPCResID* id, char* path,
                size_t size) {
    std::snprintf(path, size, "%s%s.TRC", directory ? directory : "", token ? token : "");
    OSSIPCGetResIDParam req{};
    req.version = OSS_PARAM_VERSION;
    req.keyPath = path;
    req.projectID = OSS_IPC_PROJECT_SEGMENT;
    *id = OSSIPCResID{};
    id->version = OSS_PARAM_VERSION;
    return ossIPCGetResID(&req, id) == 0;
}

void destroySegment() {
    if (pTrc->segment) {
        pTrc->segment->destroy();
        delete pTrc->segment;
        pTrc->segment = nullptr;
        // The key file goes with the segment, unless it names another one
        // by now: a trace command may have destroyed this segment meanwhile
        // (kill, or on over a stopped trace) and started a new trace under
        // the same name, whose key file this is.  Once destroyed, this
        // segment is no longer found under the key; one found there is the
        // new trace's.
        char path[8300];
        OSSIPCResID id;
        if (segmentKey(pTrc->keyDirectory, pTrc->keyToken, &id, path, sizeof path)) {
            OSSHIPCMemory other;
            const EcfErrorCode found = other.attach(&id, nullptr);
            if (found == 0) other.detach();
            if (found != ECF_MEM_DOESNT_EXIST) return;
        }
        std::snprintf(path, sizeof path, "%s%s.TRC", pTrc->keyDirectory, pTrc->keyToken);
        (void)ossSafeRemoveVetted(path, nullptr, 0);
    }
}

void detachSegment() {
    if (pTrc->segment) {
        pTrc->segment->detach();
        delete pTrc->segment;
        pTrc->segment = nullptr;
    }
}

}  // namespace

bool trcKernelClockIsCounter(const char* clocksourcePath) {
    if (clocksourcePath == nullptr) return false;
    int fd = open(clocksourcePath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[64];
    ssize_t n;
    do {
        n = read(fd, text, sizeof text - 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) return false;
    text[n] = 0;
    // The file names one clock source on one line.
    size_t len = std::strcspn(text, "\n");
    return len == 3 && std::strncmp(text, "tsc", 3) == 0;
}

int trcStampsFromCounter() {
#ifdef KIV_TRC_COUNTER_CLOCK
    return stampFromCounter ? 1 : 0;
#else
    return 0;
#endif
}

int trcChooseStampSource(const char* clocksourcePath) {
#ifdef KIV_TRC_COUNTER_CLOCK
    stampFromCounter = counterIsInvariant() && trcKernelClockIsCounter(clocksourcePath);
    stampClock = StampClock{};
    return stampFromCounter ? 1 : 0;
#else
    (void)clocksourcePath;
    return 0;
#endif
}

TrcThreadInfo::TrcThreadInfo() : tid(0), tidText{}, name{}, data{}, key(0xFFFFFFFFu), reserved(0) {}

void TrcThreadInfo::setThreadName(const char* text) {
    std::memset(name, 0, sizeof name);
    if (text) std::memcpy(name, text, strnlen(text, sizeof name));
}

void TrcThreadInfo::setTID(uint64_t id) {
    tid = id;
    std::memset(tidText, 0, sizeof tidText);
    _trcTidToString(id, tidText);
}

int trcHaveThreadInfo() { return haveTrcThreadInfo; }

trcTablesHold trcLockThreadTables() {
    if (!enterTables()) return TRC_TABLES_NONE;
    return takeTables(false);
}

void trcUnlockThreadTables(trcTablesHold hold) {
    if (hold == TRC_TABLES_NONE) return;
    releaseTables(hold);
    leaveTables();
}

void _trcTidToString(uint64_t tid, char* out) {
    unsigned char b[8];
    std::memcpy(b, &tid, 8);
    int n = std::sprintf(out, "tid = 0x");
    for (unsigned char c : b) n += std::sprintf(out + n, "%02x", c);
}

unsigned _trcCurrDiagMask(uint16_t component, uint16_t function) {
    trcTraceCB* cb = liveBlock();
    if (pTrc->state != TRC_STATE_RUNNING || cb == nullptr || component >= TRC_COMPONENTS ||
        function >= TRC_FUNCTIONS)
        return 0;
    uint16_t f = cb->functionMasks[component][function];
    if (f & 0x8000u) return f & 0xFu;
    uint16_t c = cb->componentMasks[component];
    if (c & 0x8000u) return c & 0xFu;
    return cb->globalMask;
}

unsigned _trcEntry(uint16_t component, uint16_t function) {
    unsigned mask = _trcCurrDiagMask(component, function);
    if (!(mask & 1u)) return mask;
    unsigned char when[16];
    stampTime(when);
    save(component, function, 1, when, TRC_KIND_ENTRY, 0, nullptr);
    return mask;
}

void _trcExit(uint16_t component, uint16_t function, int kind, uint16_t value, int intValue,
              void* pointer) {
    if (!(_trcCurrDiagMask(component, function) & 1u)) return;
    unsigned char when[16];
    stampTime(when);
    uint64_t address = reinterpret_cast<uintptr_t>(pointer);
    Object o{};
    if (kind == 1)
        o = Object{13, 2, &value};
    else if (kind == 2)
        o = Object{17, 4, &intValue};
    else if (kind == 3)
        o = Object{18, 8, &address};
    if (kind >= 1 && kind <= 3)
        save(component, function, 1, when, TRC_KIND_EXITVALUE, 1, &o);
    else
        save(component, function, 1, when, TRC_KIND_EXIT, 0, nullptr);
}

unsigned _trcDataObjects(uint16_t component, uint16_t function, const char* label, uint16_t level,
                         unsigned count, ...) {
    // va_start needs a last parameter that is its own promoted type.
    static_assert(std::is_same_v<decltype(+count), decltype(count)>, "count is promoted");
    unsigned mask = _trcCurrDiagMask(component, function);
    if (!(level & mask)) return mask;
    unsigned n = count < TRC_MAX_OBJECTS ? count : TRC_MAX_OBJECTS;
    Object objects[TRC_MAX_OBJECTS];
    va_list ap;
    va_start(ap, count);
    for (unsigned k = 0; k < n; ++k) {
        objects[k].type = static_cast<uint16_t>(va_arg(ap, int));
        objects[k].length = static_cast<uint16_t>(va_arg(ap, int));
        objects[k].data = va_arg(ap, const void*);
        if (objects[k].data == nullptr) objects[k].length = 2;
    }
    va_end(ap);
    save(component, function, level, label, TRC_KIND_DATA, n, objects);
    return mask;
}

namespace {

// A naming by a thread that holds the tables' mark (enterTables): into the
// process tables under the latch, then into the running trace's block under
// lock A (memLatch is never taken while A is held by this path).
void nameHeld(const TrcThreadInfo& info) {
    const trcTablesHold hold = takeTables(true);
    unsigned slot = info.key % TRC_THREAD_SLOTS;
    int where;  // >= 0 home slot + 1000 or collision slot; -1 nothing
    TrcThreadInfo& home = memThreadInfoHash[slot];
    if (home.key == 0xFFFFFFFFu || home.key == info.key) {
        copyInfo(home, info);
        where = 1000 + static_cast<int>(slot);
    } else {
        where = checkHashCollision(info);
    }
    releaseTables(hold);
    trcTraceCB* cb = liveBlock();
    if (pTrc->state == TRC_STATE_RUNNING && cb && where >= 0 &&
        lockSharedByte(&cb->lockA, lockAStuck)) {
        if (where >= 1000)
            copyInfo(cb->threads[where - 1000], info);
        else
            copyInfo(cb->collisions[where], info);
        unlockByte(&cb->lockA);
    }
}

// The thread tables across fork: the thread that forks holds them (the latch,
// or the claim while no latch is made) from before the fork until after it,
// in the parent and in the child, so that the child's copy is neither held
// by a thread that the child does not have nor half made, and its tables are
// whole.  A fork from a signal handler that interrupted the thread's own
// hold takes nothing: the child goes on with that hold, as the parent does.
// Registered when the library is loaded, before any thread can name itself.
thread_local trcTablesHold forkHold __attribute__((tls_model("initial-exec"))) = TRC_TABLES_NONE;
thread_local bool forkEntered __attribute__((tls_model("initial-exec"))) = false;

void tablesBeforeFork() {
    forkEntered = enterTables();
    forkHold = forkEntered ? takeTables(false) : TRC_TABLES_NONE;
}

void tablesAfterFork() {
    releaseTables(forkHold);
    forkHold = TRC_TABLES_NONE;
    if (forkEntered) leaveTables();
    forkEntered = false;
}

const int tablesForkHandlers = pthread_atfork(tablesBeforeFork, tablesAfterFork, tablesAfterFork);

}  // namespace

int trcTablesForkHandlers() { return tablesForkHandlers; }

// A naming from a signal handler that interrupted this thread while it held
// the tables is kept and made when the holder lets them go; what a handler
// runs here is async-signal-safe for that path: loads and stores of the
// thread's own flags and a copy of the naming into its own slot.  A naming
// in a handler that interrupted no hold of its thread takes the latch and
// lock A as any other: it waits while another thread holds them.
void trcThrData(uint16_t, uint16_t, TrcThreadInfo* info) {
    if (info == nullptr) return;
    if (!enterTables()) {
        if (!namingPending) {
            std::memcpy(pendingNaming, static_cast<const void*>(info), sizeof *info);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            namingPending = 1;
        }
        return;
    }
    nameHeld(*info);
    leaveTables();
}

int _trcCompatibleFileHeader(const trcTraceCB* cb, const char* fileName, int verbose) {
    FILE* out = pTrc && pTrc->output ? pTrc->output : stdout;
    const char* w1 = fileName ? "File" : "Shared";
    const char* w2 = fileName ? fileName : "buffer";
    char platform[17] = {}, sv[9] = {}, yv[9] = {};
    std::memcpy(platform, cb->platform, 16);
    std::memcpy(sv, cb->structVersion, 8);
    std::memcpy(yv, cb->symbolVersion, 8);
    bool ok = std::strcmp(platform, "Linux") == 0 && std::strcmp(sv, "0012") == 0 &&
              cb->components <= TRC_COMPONENTS && cb->functions <= TRC_FUNCTIONS;
    if (ok) {
        if (verbose && std::atoi(yv) != 24)
            std::fprintf(out,
                         "Warning: %s %s uses a different symbol table (%s, %dx%d) than this "
                         "version of Trace (%s, %dx%d).\n",
                         w1, w2, yv, cb->components, cb->functions, "0024", 54, 250);
        return 1;
    }
    if (verbose)
        std::fprintf(out,
                     "%s %s was generated by an incompatible Trace version.\nIt uses: platform "
                     "%s, trace structure %s, and symbol table %s (%dx%d)\nThis is: platform %s, "
                     "trace structure %s, and symbol table %s (%dx%d)\n",
                     w1, w2, platform, sv, yv, cb->components, cb->functions, "Linux", "0012",
                     "0024", 54, 250);
    return 0;
}

uint32_t trcBlockBytes(const trcTraceCB* cb) {
    if (cb == nullptr) return 0;
    if (pTrc == nullptr || cb != pTrc->controlBlock) return cb->segmentSize;
    uint32_t n;
    std::memcpy(&n, &cb->segmentSize, sizeof n);
    __asm__ __volatile__("" : "+r"(n));
    return n < TRC_DATA_OFFSET || n > pTrc->segmentBytes ? 0 : n;
}

namespace {

// A field of the block read once: the block is packed, and another process
// may write the field; the empty statement makes the value checked the
// value used.
uint32_t readOnce(const uint32_t* field) {
    uint32_t n;
    std::memcpy(&n, field, sizeof n);
    __asm__ __volatile__("" : "+r"(n));
    return n;
}

}  // namespace

trcView trcViewOf(const trcTraceCB* cb, uint32_t bytes) {
    trcView v{};
    if (cb == nullptr || bytes < TRC_DATA_OFFSET) return v;
    v.dataOffset = readOnce(&cb->dataOffset);
    v.next = readOnce(&cb->next);
    v.oldest = readOnce(&cb->oldest);
    v.end = readOnce(&cb->end);
    v.count = readOnce(&cb->count);
    v.sized = v.dataOffset >= TRC_DATA_OFFSET && v.dataOffset <= bytes;
    if (!v.sized) return v;
    v.bytes = bytes;
    v.capacity = bytes - v.dataOffset;
    v.offsets = v.next <= v.capacity && v.end <= v.capacity && v.oldest <= v.end;
    v.counted = v.count <= v.maxRecords();
    return v;
}

trcView trcViewOf(const trcTraceCB* cb) { return trcViewOf(cb, trcBlockBytes(cb)); }


uint32_t trcAttachSegment(const char* directory, const char* token, OSSHIPCMemory** handle,
                          trcTraceCB** cb, uint32_t* bytes) {
    *handle = nullptr;
    *cb = nullptr;
    *bytes = 0;
    char path[8300];
    OSSIPCResID id;
    if (!segmentKey(directory, token, &id, path, sizeof path)) return ECF_FILE_DOESNT_EXIST;
    auto* seg = new (std::nothrow) OSSHIPCMemory();
    if (seg == nullptr) return ECF_NO_MEMORY;
    // Nothing of the segment is read before its size is known to hold a
    // control block.
    EcfErrorCode c = seg->attach(&id, nullptr, sizeof(trcTraceCB));
    void* address = nullptr;
    if (c == 0 && (seg->getAddress(&address) != 0 || address == nullptr)) {
        seg->detach();
        c = ECF_MEM_NULL_POINTER;
    }
    // The block names the file that off and every wrap write, as this user:
    // a segment that users other than its owner may write (made 0660 by an
    // earlier build, or changed since) could have that file chosen by
    // another user.  Refused before anything of it is read.
    if (c == 0 && (seg->permissions() & 0022u) != 0) {
        seg->detach();
        c = TRC_SEGMENT_OPEN_TO_OTHERS;
    }
    if (c != 0) {
        delete seg;
        return c;
    }
    *handle = seg;
    *cb = static_cast<trcTraceCB*>(address);
    *bytes = seg->size() > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(seg->size());
    return 0;
}

uint32_t trcRemoveUndersizedSegment(const char* directory, const char* token, uint64_t* bytes) {
    *bytes = 0;
    char path[8300];
    OSSIPCResID id;
    if (!segmentKey(directory, token, &id, path, sizeof path)) return ECF_FILE_DOESNT_EXIST;
    // The unchecked attach: it refuses a segment whose owner or creator is
    // not this user, and knows the size without a byte of it being read.
    OSSHIPCMemory seg;
    EcfErrorCode c = seg.attach(&id, nullptr);
    if (c != 0) return c;
    const uint64_t size = seg.size();
    if (size >= sizeof(trcTraceCB)) {
        seg.detach();
        return TRC_SEGMENT_NOT_UNDERSIZED;
    }
    c = seg.destroy();
    if (c != 0) return c;
    *bytes = size;
    // The key file goes with it, unless a segment is found under the key
    // again by now (a trace started meanwhile under the same name).
    OSSHIPCMemory other;
    const EcfErrorCode found = other.attach(&id, nullptr);
    if (found == 0) other.detach();
    if (found == ECF_MEM_DOESNT_EXIST) (void)ossSafeRemoveVetted(path, nullptr, 0);
    return 0;
}

trcSegmentFacts trcSegmentUnderKey(const char* directory, const char* token) {
    trcSegmentFacts f;
    char path[8300];
    OSSIPCResID id;
    if (!segmentKey(directory, token, &id, path, sizeof path)) return f;
    const int savedErrno = errno;
    f.id = shmget(static_cast<key_t>(id.id), 0, 0);
    if (f.id < 0) {
        // One that this user may not even look up is another user's.
        f.found = errno == EACCES;
        errno = savedErrno;
        return f;
    }
    f.found = true;
    shmid_ds ds{};
    if (shmctl(f.id, IPC_STAT, &ds) == 0) {
        f.known = true;
        f.bytes = static_cast<uint64_t>(ds.shm_segsz);
        f.owner = static_cast<uint32_t>(ds.shm_perm.uid);
        f.creator = static_cast<uint32_t>(ds.shm_perm.cuid);
        f.attachments = static_cast<uint64_t>(ds.shm_nattch);
    }
    errno = savedErrno;
    return f;
}

trcTraceCB* trcCopyBlock(const trcTraceCB* cb, bool* damaged) {
    const uint32_t n = trcBlockBytes(cb);
    *damaged = n < TRC_DATA_OFFSET;
    if (*damaged) return nullptr;
    auto* copy = static_cast<trcTraceCB*>(std::malloc(n));
    if (copy == nullptr) return nullptr;
    std::memcpy(static_cast<void*>(copy), cb, n);
    copy->segmentSize = n;
    return copy;
}

void trcInit() {
    pTrc = &theTrace;
    std::memset(static_cast<void*>(pTrc), 0, sizeof *pTrc);
    pTrc->controlBlock = nullptr;
    pTrc->state = TRC_STATE_INITIAL;
    pTrc->output = nullptr;
    pTrc->processId = ossProcessID();
}

int _trcStart(uint32_t size, const char* directory, const char* token, const char* fileName,
              uint32_t maxFileSize, uint16_t globalMask, KIVBOOL commandFlag) {
    if (size <= TRC_DATA_OFFSET) return 3000;
    if (trcTraceCB* cb = liveBlock()) {
        if (cb->state != TRC_STATE_STOP) return 3000;
        if (cb->attachedMarker == 0xFFFF) ossSleep(60);
        _trcStop();
    }
    pTrc->state = TRC_STATE_STARTING;
    char path[8300];
    OSSIPCResID id;
    std::snprintf(path, sizeof path, "%s%s.TRC", directory, token);
    if (kivMakeKeyFile(path, directory) != 0) return 3000;
    if (!segmentKey(directory, token, &id, path, sizeof path)) return 3000;
    auto* seg = new (std::nothrow) OSSHIPCMemory();
    if (seg == nullptr) return 1003;
    OSSIPCMemoryCreateParam cp{};
    cp.version = OSS_PARAM_VERSION;
    cp.resID = id;
    cp.size = size;
    // The segment is the user's alone.  Its block names the file that "off"
    // and every wrap write, as this user; another user who could write the
    // segment could choose that file.  No other user needs it: the services
    // attach only a segment that this user made and owns.
    cp.permissions = 0600;
    EcfErrorCode c = seg->create(&cp);
    if (c != 0) {
        delete seg;
        // A segment under the key (another on made its trace between this
        // one's look and its create) keeps its key file, which names it:
        // only a key file that names no segment goes.
        const int savedErrno = errno;
        if (shmget(static_cast<key_t>(id.id), 0, 0) < 0 && errno == ENOENT)
            (void)ossSafeRemoveVetted(path, nullptr, 0);
        errno = savedErrno;
        return c == ECF_NO_MEMORY ? 1003 : 3000;
    }
    void* address = nullptr;
    if (seg->getAddress(&address) != 0 || address == nullptr) {
        seg->destroy();
        delete seg;
        (void)ossSafeRemoveVetted(path, nullptr, 0);
        return 1000;
    }
    auto* cb = static_cast<trcTraceCB*>(address);
    cb->state = TRC_STATE_STARTING;
    cb->lockA = 0;
    cb->lockB = 0;
    cb->lockBPid = 0;
    cb->lockBSpace[0] = cb->lockBSpace[1] = 0;
    cb->lockBStartLow = cb->lockBStartHigh = 0;
    cb->ownerStart[0] = cb->ownerStart[1] = 0;
    lockByte(&cb->lockA);
    pTrc->segment = seg;
    pTrc->controlBlock = cb;
    pTrc->segmentBytes = size;
    std::snprintf(pTrc->keyDirectory, sizeof pTrc->keyDirectory, "%s", directory ? directory : "");
    std::snprintf(pTrc->keyToken, sizeof pTrc->keyToken, "%s", token);
    std::memset(cb->platform, 0, sizeof cb->platform);
    std::memcpy(cb->platform, "Linux", 5);
    std::memset(cb->structVersion, 0, 8);
    std::memcpy(cb->structVersion, "0012", 4);
    std::memset(cb->symbolVersion, 0, 8);
    std::memcpy(cb->symbolVersion, "0024", 4);
    cb->components = TRC_COMPONENTS;
    cb->functions = TRC_FUNCTIONS;
    std::memset(cb->traceRib, 0, sizeof cb->traceRib);
    std::memset(cb->rib, 0, sizeof cb->rib);
    cb->moduleCount = 0;
    std::memset(cb->modules, 0, sizeof cb->modules);
    if (pKivEnv) {
        std::memcpy(cb->rib, &pKivEnv->rib, sizeof cb->rib);
        if (pKivEnv->moduleList()) copyModules(cb, pKivEnv->moduleList());
    }
    // The tables are copied when a thread has named itself (the latch is
    // made), else cleared under the claim, which no first naming passes.
    const trcTablesHold tables = trcLockThreadTables();
    if (tables == TRC_TABLES_LATCH) {
        std::memcpy(cb->threads, memThreadInfoHash, sizeof cb->threads);
        std::memcpy(cb->collisions, memCollThreadInfoHash, sizeof cb->collisions);
    } else {
        clearTable(cb->threads);
        clearTable(cb->collisions);
        if (tables == TRC_TABLES_CLAIM) {
            clearTable(memThreadInfoHash);
            clearTable(memCollThreadInfoHash);
        }
    }
    trcUnlockThreadTables(tables);
    trcForgetMarkerHolder(cb);
    if (!commandFlag) {
        trcNoteMarkerHolder(cb);
        cb->attachedMarker = 0xFFFF;
    }
    // The trace's own run-information: "trace" 8.1.0 and the token.
    std::memcpy(cb->traceRib, "trace", 5);
    int16_t v = 8, r = 1;
    std::memcpy(cb->traceRib + 10, &v, 2);
    std::memcpy(cb->traceRib + 12, &r, 2);
    std::snprintf(reinterpret_cast<char*>(cb->traceRib) + 17, 161, "%s", token);
    stampTime(cb->startTime);
    cb->dataOffset = TRC_DATA_OFFSET;
    cb->next = cb->oldest = cb->end = cb->count = 0;
    cb->segmentSize = size;
    cb->maxFileSize = maxFileSize;
    cb->globalMask = globalMask;
    std::memset(cb->componentMasks, 0, sizeof cb->componentMasks);
    std::memset(cb->functionMasks, 0, sizeof cb->functionMasks);
    std::memset(cb->fileName, 0, sizeof cb->fileName);
    if (fileName && *fileName) {
        // The trace file starts anew, without records.  A trace whose file
        // cannot be made (something else at the name: another user's file,
        // a link, a FIFO; a folder refused) is not started: every wrap and
        // off would fail to write it and drop the records.  The segment and
        // its key file go; the dump said why.
        std::snprintf(cb->fileName, sizeof cb->fileName, "%s", fileName);
        kivOwnWriteScope ownWrite;
        if (!trcDumpToNewFile(cb)) {
            ownWrite.taken(SIGXFSZ);
            _trcStop();
            return TRC_FILE_NOT_MADE;
        }
    }
    cb->state = TRC_STATE_RUNNING;
    unlockByte(&cb->lockA);
    pTrc->state = TRC_STATE_RUNNING;
    return 0;
}

void _trcStop() {
    destroySegment();
    pTrc->controlBlock = nullptr;
    pTrc->state = TRC_STATE_STOPPED;
}

int trcAttach(const char* directory, const char* token, const kivExtRIB* rib,
              const unsigned char* moduleList, KIVBOOL commandFlag) {
    if (liveBlock()) return 0;
    OSSHIPCMemory* seg = nullptr;
    trcTraceCB* cb = nullptr;
    uint32_t bytes = 0;
    uint32_t c = trcAttachSegment(directory, token, &seg, &cb, &bytes);
    // A segment too small for a control block, or one that other users may
    // write, is refused as an incompatible one: nothing of it was read, and
    // nothing is written into it.
    if (c == ECF_BUFFER_TOO_SMALL || c == TRC_SEGMENT_OPEN_TO_OTHERS) return 1004;
    if (c == ECF_MEM_NULL_POINTER) return 1000;
    if (c != 0) return 0;
    pTrc->state = TRC_STATE_STARTING;
    pTrc->segment = seg;
    pTrc->controlBlock = cb;
    pTrc->segmentBytes = bytes;
    // The key file's folder and name are known before any path below can
    // destroy the segment: a destroy removes that file and no other.
    std::snprintf(pTrc->keyDirectory, sizeof pTrc->keyDirectory, "%s", directory ? directory : "");
    std::snprintf(pTrc->keyToken, sizeof pTrc->keyToken, "%s", token ? token : "");
    if (cb->state != TRC_STATE_RUNNING) {
        if (!commandFlag) trcDetach();
        return 0;
    }
    if (!_trcCompatibleFileHeader(cb, nullptr, 0)) {
        detachSegment();
        pTrc->controlBlock = nullptr;
        return 1004;
    }
    if (rib) std::memcpy(cb->rib, rib, sizeof cb->rib);
    if (moduleList) copyModules(cb, moduleList);
    copyTablesInto(cb);
    if (!commandFlag) {
        trcNoteMarkerHolder(cb);
        cb->attachedMarker = 0xFFFF;
    }
    pTrc->state = TRC_STATE_RUNNING;
    return 0;
}

namespace {

// What /proc tells of process pid: whether it has ended but is not yet
// reaped by its parent (a zombie), and its start time (the low 32 bits of
// field 22, clock ticks since boot; 0 when not there).  False when /proc
// cannot tell.
struct ProcessState {
    bool zombie = false;
    bool stopped = false;  // by a signal or a debugger
    uint32_t start = 0;
};
bool processState(uint32_t pid, ProcessState* out) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%u/stat", static_cast<unsigned>(pid));
    FILE* f = std::fopen(path, "re");
    if (f == nullptr) return false;
    char text[1024];
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    // The fields after the command name in parentheses (which may itself
    // hold blanks and parentheses): 3 the state, 22 the start time.
    const char* p = std::strrchr(text, ')');
    if (p == nullptr || p[1] != ' ' || p[2] == '\0') return false;
    out->zombie = p[2] == 'Z' || p[2] == 'X';
    out->stopped = p[2] == 'T' || p[2] == 't';
    uint64_t start = 0;
    int field = 3;
    for (const char* q = p + 2; *q != '\0' && field <= 22; ++q) {
        if (*q == ' ') {
            ++field;
            continue;
        }
        if (field == 22 && *q >= '0' && *q <= '9') start = start * 10 + static_cast<uint64_t>(*q - '0');
    }
    out->start = field > 22 ? static_cast<uint32_t>(start) : 0u;
    return true;
}

// This process's start time, read once per process (a forked child reads
// its own).
uint32_t ownStartTime() {
    static std::atomic<uint64_t> memo{0};  // process id << 32 | start time
    const uint32_t self = ossProcessID();
    const uint64_t m = memo.load();
    if (m != 0 && static_cast<uint32_t>(m >> 32) == self) return static_cast<uint32_t>(m);
    const uint32_t start = trcProcessStartTime(self);
    memo.store(static_cast<uint64_t>(self) << 32 | start);
    return start;
}

uint32_t join(const uint16_t* low, const uint16_t* high) {
    return static_cast<uint32_t>(__atomic_load_n(low, __ATOMIC_SEQ_CST)) |
           static_cast<uint32_t>(__atomic_load_n(high, __ATOMIC_SEQ_CST)) << 16;
}

void split(uint32_t value, uint16_t* low, uint16_t* high) {
    __atomic_store_n(low, static_cast<uint16_t>(value), __ATOMIC_SEQ_CST);
    __atomic_store_n(high, static_cast<uint16_t>(value >> 16), __ATOMIC_SEQ_CST);
}

uint32_t ownerStartOf(const trcTraceCB* cb) { return join(&cb->ownerStart[0], &cb->ownerStart[1]); }
uint32_t lockBStartOf(const trcTraceCB* cb) { return join(&cb->lockBStartLow, &cb->lockBStartHigh); }
void setOwnerStart(trcTraceCB* cb, uint32_t start) {
    split(start, &cb->ownerStart[0], &cb->ownerStart[1]);
}
void setLockBStart(trcTraceCB* cb, uint32_t start) {
    split(start, &cb->lockBStartLow, &cb->lockBStartHigh);
}

}  // namespace

uint32_t trcProcessStartTime(uint32_t pid) {
    ProcessState st;
    const int savedErrno = errno;
    const bool known = processState(pid, &st);
    errno = savedErrno;
    return known ? st.start : 0u;
}

uint32_t trcProcessIdSpace() {
    static const uint32_t space = [] {
        struct stat st {};
        return stat("/proc/self/ns/pid", &st) == 0 ? static_cast<uint32_t>(st.st_ino) : 0u;
    }();
    return space;
}

void trcSetBlockState(trcTraceCB* cb, uint32_t state) {
    if (state == TRC_STATE_STOPPING) {
        // The id space and start time first: a reader that sees the id sees
        // them.
        const uint32_t space = trcProcessIdSpace();
        __atomic_store_n(&cb->ownerSpaceLow, static_cast<uint16_t>(space), __ATOMIC_SEQ_CST);
        __atomic_store_n(&cb->ownerSpaceHigh, static_cast<uint16_t>(space >> 16), __ATOMIC_SEQ_CST);
        setOwnerStart(cb, ownStartTime());
        __atomic_store_n(&cb->ownerPid, ossProcessID(), __ATOMIC_SEQ_CST);
        __atomic_store_n(&cb->state, state, __ATOMIC_SEQ_CST);
    } else {
        // The start time after the id: an earlier build that records an id
        // alone finds no start time of another process beside it.
        __atomic_store_n(&cb->state, state, __ATOMIC_SEQ_CST);
        __atomic_store_n(&cb->ownerPid, 0u, __ATOMIC_SEQ_CST);
        setOwnerStart(cb, 0);
    }
}

namespace {

// True when process pid, started at start (0: not known), has ended: no
// process has its id, or a zombie not yet reaped has it, or a process of
// another start time has it (the id was reused).  This process's own id
// names an ended one only when the start time on record is another.
bool processEnded(uint32_t pid, uint32_t start) {
    if (pid == ossProcessID()) {
        const uint32_t own = ownStartTime();
        return start != 0 && own != 0 && start != own;
    }
    const int savedErrno = errno;
    bool gone;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) {
        // A process of another user exists as much as ours.
        ProcessState st;
        gone = processState(pid, &st) &&
               (st.zombie || (start != 0 && st.start != 0 && st.start != start));
    } else {
        gone = errno == ESRCH;
    }
    errno = savedErrno;
    return gone;
}

}  // namespace

bool trcStoppingWriterGone(const trcTraceCB* cb) {
    if (__atomic_load_n(&cb->state, __ATOMIC_SEQ_CST) != TRC_STATE_STOPPING) return false;
    const uint32_t pid = __atomic_load_n(&cb->ownerPid, __ATOMIC_SEQ_CST);
    if (pid == 0) return true;  // no writer on record (an earlier build's off)
    // An owner of another id space may live whatever its id names here; an
    // owner whose space is not on record (an earlier build's) is taken by
    // its id alone.
    const uint32_t space =
        static_cast<uint32_t>(__atomic_load_n(&cb->ownerSpaceLow, __ATOMIC_SEQ_CST)) |
        static_cast<uint32_t>(__atomic_load_n(&cb->ownerSpaceHigh, __ATOMIC_SEQ_CST)) << 16;
    if (space != 0 && space != trcProcessIdSpace()) return false;
    return processEnded(pid, ownerStartOf(cb));
}

bool trcStoppingWriterUnseen(const trcTraceCB* cb) {
    if (__atomic_load_n(&cb->state, __ATOMIC_SEQ_CST) != TRC_STATE_STOPPING) return false;
    if (__atomic_load_n(&cb->ownerPid, __ATOMIC_SEQ_CST) == 0) return false;
    const uint32_t space =
        static_cast<uint32_t>(__atomic_load_n(&cb->ownerSpaceLow, __ATOMIC_SEQ_CST)) |
        static_cast<uint32_t>(__atomic_load_n(&cb->ownerSpaceHigh, __ATOMIC_SEQ_CST)) << 16;
    return space != 0 && space != trcProcessIdSpace();
}

bool trcStoppingIsOwn(const trcTraceCB* cb) {
    if (__atomic_load_n(&cb->state, __ATOMIC_SEQ_CST) != TRC_STATE_STOPPING) return false;
    if (__atomic_load_n(&cb->ownerPid, __ATOMIC_SEQ_CST) != ossProcessID()) return false;
    // The id space and start time are compared as this process wrote them
    // (0 where /proc could not tell it then, and cannot now).
    const uint32_t space =
        static_cast<uint32_t>(__atomic_load_n(&cb->ownerSpaceLow, __ATOMIC_SEQ_CST)) |
        static_cast<uint32_t>(__atomic_load_n(&cb->ownerSpaceHigh, __ATOMIC_SEQ_CST)) << 16;
    return space == trcProcessIdSpace() && ownerStartOf(cb) == ownStartTime();
}

namespace {

// The marker holder's three words, each read and written whole (the block
// is page-aligned and they lie at block offsets 612, 616 and 620).
uint32_t* holderWord(trcTraceCB* cb, unsigned k) {
    return reinterpret_cast<uint32_t*>(cb->rib + TRC_MARKER_HOLDER_AT + 4 * k);
}
const uint32_t* holderWord(const trcTraceCB* cb, unsigned k) {
    return reinterpret_cast<const uint32_t*>(cb->rib + TRC_MARKER_HOLDER_AT + 4 * k);
}

}  // namespace

void trcNoteMarkerHolder(trcTraceCB* cb) {
    // The id space and start time first: a reader that sees the id sees
    // them.
    __atomic_store_n(holderWord(cb, 0), 0u, __ATOMIC_SEQ_CST);
    __atomic_store_n(holderWord(cb, 2), trcProcessIdSpace(), __ATOMIC_SEQ_CST);
    __atomic_store_n(holderWord(cb, 1), ownStartTime(), __ATOMIC_SEQ_CST);
    __atomic_store_n(holderWord(cb, 0), ossProcessID(), __ATOMIC_SEQ_CST);
}

void trcForgetMarkerHolder(trcTraceCB* cb) {
    __atomic_store_n(holderWord(cb, 0), 0u, __ATOMIC_SEQ_CST);
    __atomic_store_n(holderWord(cb, 1), 0u, __ATOMIC_SEQ_CST);
    __atomic_store_n(holderWord(cb, 2), 0u, __ATOMIC_SEQ_CST);
}

bool trcMarkerHolderHolds(const trcTraceCB* cb) {
    if (__atomic_load_n(&cb->attachedMarker, __ATOMIC_SEQ_CST) != 0xFFFF) return false;
    const uint32_t pid = __atomic_load_n(holderWord(cb, 0), __ATOMIC_SEQ_CST);
    const uint32_t start = __atomic_load_n(holderWord(cb, 1), __ATOMIC_SEQ_CST);
    const uint32_t space = __atomic_load_n(holderWord(cb, 2), __ATOMIC_SEQ_CST);
    // Only a holder wholly on record, of this id space (whose ids name the
    // same processes), can be seen to live.
    if (pid == 0 || start == 0 || space == 0 || space != trcProcessIdSpace()) return false;
    if (pid == ossProcessID()) return start == ownStartTime();
    const int savedErrno = errno;
    ProcessState st;
    const bool known = processState(pid, &st);
    errno = savedErrno;
    if (!known || st.zombie || st.start != start) return false;
    // Still the same holder once its life was seen (a program that let the
    // block go meanwhile cleared the record first).
    return __atomic_load_n(holderWord(cb, 0), __ATOMIC_SEQ_CST) == pid &&
           __atomic_load_n(&cb->attachedMarker, __ATOMIC_SEQ_CST) == 0xFFFF;
}

namespace {

uint32_t processIdSpace() { return trcProcessIdSpace(); }

uint32_t lockBSpaceOf(const trcTraceCB* cb) {
    return static_cast<uint32_t>(__atomic_load_n(&cb->lockBSpace[0], __ATOMIC_SEQ_CST)) |
           static_cast<uint32_t>(__atomic_load_n(&cb->lockBSpace[1], __ATOMIC_SEQ_CST)) << 16;
}

void setLockBSpace(trcTraceCB* cb, uint32_t space) {
    __atomic_store_n(&cb->lockBSpace[0], static_cast<uint16_t>(space), __ATOMIC_SEQ_CST);
    __atomic_store_n(&cb->lockBSpace[1], static_cast<uint16_t>(space >> 16), __ATOMIC_SEQ_CST);
}

// True when the holder of lock B on record is a process of this id space
// that is alive and not stopped: this process, or one whose start time
// matches the one on record (or none is on record).
bool lockBHolderRunning(const trcTraceCB* cb) {
    const uint32_t pid = __atomic_load_n(&cb->lockBPid, __ATOMIC_SEQ_CST);
    if (pid == 0) return false;
    const uint32_t space = lockBSpaceOf(cb);
    if (space == 0 || space != processIdSpace()) return false;
    const uint32_t start = lockBStartOf(cb);
    if (pid == ossProcessID()) return start == 0 || start == ownStartTime();
    const int savedErrno = errno;
    ProcessState st;
    const bool known = processState(pid, &st);
    errno = savedErrno;
    return known && !st.zombie && !st.stopped && (start == 0 || st.start == 0 || st.start == start);
}

}  // namespace

void trcNoteLockBHolder(trcTraceCB* cb) {
    // The id space and start time first: a reader that sees the id sees
    // them.
    setLockBSpace(cb, processIdSpace());
    setLockBStart(cb, ownStartTime());
    __atomic_store_n(&cb->lockBPid, ossProcessID(), __ATOMIC_SEQ_CST);
}

void trcForgetLockBHolder(trcTraceCB* cb) {
    // The start time after the id: an earlier build that records an id
    // alone finds no start time of another process beside it.
    __atomic_store_n(&cb->lockBPid, 0u, __ATOMIC_SEQ_CST);
    setLockBStart(cb, 0);
}

bool trcLockBHolderEnded(const trcTraceCB* cb) {
    if (__atomic_load_n(&cb->lockB, __ATOMIC_SEQ_CST) == 0) return false;
    const uint32_t pid = __atomic_load_n(&cb->lockBPid, __ATOMIC_SEQ_CST);
    if (pid == 0) return false;
    const uint32_t space = lockBSpaceOf(cb);
    if (space == 0 || space != processIdSpace()) return false;
    return processEnded(pid, lockBStartOf(cb));
}

uint32_t trcLockBLiveHolder(const trcTraceCB* cb) {
    if (__atomic_load_n(&cb->lockB, __ATOMIC_SEQ_CST) == 0) return 0;
    const uint32_t pid = __atomic_load_n(&cb->lockBPid, __ATOMIC_SEQ_CST);
    if (pid == 0) return 0;
    const uint32_t space = lockBSpaceOf(cb);
    if (space == 0 || space != processIdSpace()) return 0;
    return processEnded(pid, lockBStartOf(cb)) ? 0 : pid;
}

uint32_t trcTakeLockBFromEnded(trcTraceCB* cb) {
    if (__atomic_load_n(&cb->lockB, __ATOMIC_SEQ_CST) == 0) return 0;
    uint32_t pid = __atomic_load_n(&cb->lockBPid, __ATOMIC_SEQ_CST);
    if (pid == 0) return 0;
    // An id of another id space, or of one that cannot be told, may name a
    // live holder: it is never taken for ended.  The start time is read
    // after the id, which a holder writes before it; a holder that lets go
    // and takes the byte again meanwhile changes the record, which is read
    // again after the process was looked at: a record that changed is left
    // for the next try.
    const uint32_t space = lockBSpaceOf(cb);
    if (space == 0 || space != processIdSpace()) return 0;
    const uint32_t start = lockBStartOf(cb);
    if (!processEnded(pid, start)) return 0;
    if (__atomic_load_n(&cb->lockBPid, __ATOMIC_SEQ_CST) != pid || lockBStartOf(cb) != start)
        return 0;
    // The holder on record is let go only by its own release, which clears
    // the record before the byte: a record that still names the ended
    // process names the byte's holder, and the exchange makes one taker.
    // The record is cleared by the exchange and written anew (space, start
    // time, then the id): meanwhile no holder is on record, and no reader
    // sees this process's id beside the ended holder's start time.
    if (!__atomic_compare_exchange_n(&cb->lockBPid, &pid, 0u, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST))
        return 0;
    // The same id space as the ended holder's.
    setLockBSpace(cb, space);
    setLockBStart(cb, ownStartTime());
    __atomic_store_n(&cb->lockBPid, ossProcessID(), __ATOMIC_SEQ_CST);
    __atomic_store_n(&cb->lockB, static_cast<uint8_t>(1), __ATOMIC_SEQ_CST);
    return pid;
}

void trcCheckStatus() {
    trcTraceCB* cb = liveBlock();
    if (cb == nullptr) return;
    // A block left Stopping by a trace command that ended while it wrote the
    // records (SIGKILL, which no handler sees) takes records again.
    if (trcStoppingWriterGone(cb) && lockSharedByte(&cb->lockA, lockAStuck)) {
        if (trcStoppingWriterGone(cb)) trcSetBlockState(cb, TRC_STATE_RUNNING);
        unlockByte(&cb->lockA);
    }
    if (cb->state != TRC_STATE_STOP) {
        // A Stop that was taken back (an "off" that could not write the
        // records) before the detach: the program traces again.
        if (pTrc->state == TRC_STATE_STOPPING && cb->state == TRC_STATE_RUNNING) {
            pTrc->state = TRC_STATE_RUNNING;
            stopSeenAt = 0;
        }
        return;
    }
    OSSTime t{};
    long now = ossTimeGetUTC(&t);
    if (pTrc->state == TRC_STATE_STOPPING) {
        if (now - stopSeenAt > static_cast<long>(trcStopDetachSeconds)) {
            trcDetach();
            stopSeenAt = 0;
        }
    } else {
        pTrc->state = TRC_STATE_STOPPING;
        stopSeenAt = now;
    }
}

void trcDetach() {
    pTrc->state = TRC_STATE_STOPPED;
    trcTraceCB* cb = liveBlock();
    if (cb == nullptr) return;
    // A lock byte that stays taken past the bound (its holder ended) does not
    // keep the program from detaching.
    const bool gotA = lockSharedByte(&cb->lockA, lockAStuck);
    pTrc->controlBlock = nullptr;
    trcForgetMarkerHolder(cb);
    cb->attachedMarker = 0;
    bool stop = cb->state == TRC_STATE_STOP;
    if (gotA) unlockByte(&cb->lockA);
    // A file write in progress (a wrap of another thread, the trace command's
    // "off") ends before the segment goes.
    if (lockFileByte(cb)) unlockFileByte(cb);
    if (stop)
        destroySegment();
    else
        detachSegment();
}

char* _trcSharedSegmentString(const char* directory, const char* token) {
    char path[8300];
    OSSIPCResID id;
    if (!segmentKey(directory, token, &id, path, sizeof path)) return nullptr;
    char text[32];
    _trc_OSSIPCResID_String(id, text, sizeof text);
    return strdup(text);
}

EcfErrorCode _trcAttachToSharedSegment(OSSHIPCMemory** handle, const char* directory,
                                       const char* token) {
    trcTraceCB* cb = nullptr;
    uint32_t bytes = 0;
    return trcAttachSegment(directory, token, handle, &cb, &bytes);
}

EcfErrorCode _trcDetachFromSharedSegment(OSSHIPCMemory* handle) {
    if (handle == nullptr) return 0;
    EcfErrorCode c = handle->detach();
    delete handle;
    return c;
}
