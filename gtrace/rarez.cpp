// rarez.cpp - the ring buffer: initialisation, reservation, sealing and the
// control operations a dumper uses.
//
// The record path (reserve, write, seal) is lock-free: one atomic add on the
// counter hands every writer its own slots, and the seal is completed after
// the record by its complement, stored with release order, so a reader that
// sees a matching complement sees the whole record.  Every slot of a fresh
// reservation is first marked with its sequence number (markSlots; the mark
// of the first slot is the record's seal), so that a reader of an instant
// dump can reject a record that a writer of another lap, overtaken in a wrap
// ring, has written into.  The marks alone cannot show the bytes that an
// overtaken writer writes after a newer record has covered its marks, so in
// a wrap ring without chunks (the only kind in which a writer can be
// overtaken):
//   - every writer holds an entry of the writer table (in the scratch area)
//     from before its reservation until after its seal, and a dumper of an
//     instant dump marks in its copy the slots of the writers it found in
//     the table and of the reservations made while it copied; the entry of
//     a writer whose process has died is released by the dumper or writer
//     that finds the process gone;
//   - a writer that finds at its seal that the counter has gone a lap past
//     its sequence number marks its slots again, so that a newer record it
//     may have written into is rejected in any later dump.
// Control operations take the one-byte latch at offset 128 of the control
// block, which writers never take.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "ossAtomic.h"
#include "ossLatch.h"
#include "ossTime.h"
#include "rarez.h"

const char RAREZ_HEAD_EYE_CATCHER[8] = {'@', 'H', 'E', 'A', 'D', '\n', ' ', '\0'};
const char RAREZ_TAIL_EYE_CATCHER[8] = {'@', 'T', 'A', 'I', 'L', '\n', ' ', '\0'};

namespace {

// The full-buffer callback, process-wide; set by the host before tracing.
void (*g_rarezFullCallback)() = nullptr;

// The reservation hook of the tests, process-wide; set while no writer runs.
void (*g_rarezReserveHook)(const RarezReservation*) = nullptr;

inline bool isValidSize(uint32_t size)
{
    return size >= 0x80000u && size <= 0x40000000u && (size & (size - 1)) == 0;
}

inline uint32_t chunkHeaderBytes(uint32_t size)
{
    const uint32_t chunks = size / RAREZ_CHUNK_BYTES;
    return (chunks * 20u + 7u) & ~7u;
}

inline unsigned char* base(RarezControlBlock* control)
{
    return reinterpret_cast<unsigned char*>(control);
}

inline RarezChunkHeader* chunkHeader(RarezControlBlock* control, uint32_t chunk)
{
    return reinterpret_cast<RarezChunkHeader*>(base(control) + control->chunkHeaderOffset) + chunk;
}

inline unsigned char* slotAddress(RarezControlBlock* control, uint32_t slot)
{
    return base(control) + control->slotOffset + static_cast<size_t>(slot) * RAREZ_SLOT_SIZE;
}

EcfErrorCode checkControl(const RarezControlBlock* control)
{
    if (control == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    if (memcmp(control->eyeCatcher, RAREZ_CB_EYE_CATCHER, 8) != 0) {
        return ECF_RAREZ_NOT_INITIALIZED;
    }
    return 0;
}

// Waits while auto-dump is on until the chunk accepts lap.  The lap is read
// with a compare-and-swap of the lap with itself, as the writers of other
// processes update it.
void waitForLap(RarezControlBlock* control, RarezChunkHeader* chunk, uint32_t lap)
{
    while (__atomic_load_n(&control->autoDump, __ATOMIC_ACQUIRE) != 0) {
        const uint32_t seen = ossLinuxIA32CompareSwapAndReturn32Internal(&chunk->lap, lap, lap);
        if (seen == lap) {
            return;
        }
        ossYield();
    }
}

// Hands out a part of a record that does not fit before the end of a chunk
// ring empty: waits for its chunk, zeroes it and accounts for it.
void skipChunkPart(RarezControlBlock* control, uint32_t firstSlot, uint32_t slots, uint32_t lap)
{
    RarezChunkHeader* chunk = chunkHeader(control, firstSlot / RAREZ_CHUNK_SLOTS);
    waitForLap(control, chunk, lap);
    memset(slotAddress(control, firstSlot), 0, static_cast<size_t>(slots) * RAREZ_SLOT_SIZE);
    if (__atomic_load_n(&control->autoDump, __ATOMIC_ACQUIRE) != 0) {
        ossLinuxIA32FetchAndAdd32Internal(&chunk->count, slots);
    }
}

// Marks every slot of a fresh reservation as this record's: slot k of the
// record starts with the seal that a record beginning there would carry
// (sequence number + k, 0xCAFE, n - k).  The record's own bytes cover these
// marks again, except in a last slot that the record does not reach; a slot
// of the record whose first word names another sequence was written over by
// a writer of another lap, which lets a dump reader reject the record.
inline void markSlots(const RarezReservation* reservation)
{
    unsigned char* slot = reservation->slot;
    const uint32_t n = reservation->slots;
    for (uint32_t k = 0; k < n; ++k, slot += RAREZ_SLOT_SIZE) {
        const RarezSlotSeal mark{reservation->sequence + k,
                                 static_cast<uint16_t>(RAREZ_SEAL_MAGIC),
                                 static_cast<uint16_t>(n - k)};
        memcpy(slot, &mark, sizeof(mark));
    }
}

inline bool hasWriterTable(const RarezControlBlock* control)
{
    return control->wrap != 0 && control->chunks == 0;
}

inline RarezWriterTableHeader* writerTableHeader(RarezControlBlock* control)
{
    return reinterpret_cast<RarezWriterTableHeader*>(base(control) + control->scratchOffset);
}

inline RarezWriterEntry* writerTable(RarezControlBlock* control)
{
    return reinterpret_cast<RarezWriterEntry*>(base(control) + control->scratchOffset +
                                               sizeof(RarezWriterTableHeader));
}

inline uint64_t* writerGeneration(RarezControlBlock* control)
{
    return reinterpret_cast<uint64_t*>(base(control) + control->scratchOffset +
                                       RAREZ_WRITER_GENERATION_OFFSET);
}

inline uint32_t loadWord(const uint32_t* word)
{
    return __atomic_load_n(word, __ATOMIC_SEQ_CST);
}

// The writer's stores to its entry need only keep their order among its
// own stores (its entry first, then the slots); the places that must not
// let a later load pass an earlier store use a locked operation.
inline void storeWord(uint32_t* word, uint32_t value)
{
    __atomic_store_n(word, value, __ATOMIC_RELEASE);
}

inline uint64_t loadClaim(const RarezWriterEntry* e)
{
    return __atomic_load_n(&e->claim, __ATOMIC_SEQ_CST);
}

inline uint32_t holderOf(uint64_t claim)
{
    return static_cast<uint32_t>(claim);
}

inline uint32_t takenOf(uint64_t claim)
{
    return static_cast<uint32_t>(claim >> 32);
}

inline uint64_t makeClaim(uint32_t holder, uint32_t taken)
{
    return static_cast<uint64_t>(taken) << 32 | holder;
}

// This process's id and process-id namespace, kept up to date in a child by
// a fork handler, so that a writer needs no system call for them.  Until the
// handler is installed (a writer running before this file's initialiser)
// they are asked for every time.
struct ProcessIdentity {
    uint32_t pid;
    uint64_t nsDevice;  // 0 when the namespace cannot be known
    uint64_t nsInode;
};

// Writes the decimal digits of value at out; returns the end.
char* appendDecimal(char* out, uint64_t value)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) {
        *out++ = digits[--n];
    }
    return out;
}

// True when /proc shows the processes of this process's own process-id
// namespace (its "self" names this process's id).
bool procIsOwn(uint32_t pid)
{
    char link[32];
    const ssize_t n = readlink("/proc/self", link, sizeof(link) - 1);
    if (n <= 0) {
        return false;
    }
    char expected[24];
    const char* end = appendDecimal(expected, pid);
    return static_cast<size_t>(n) == static_cast<size_t>(end - expected) &&
           memcmp(link, expected, static_cast<size_t>(n)) == 0;
}

ProcessIdentity currentIdentity()
{
    ProcessIdentity id{static_cast<uint32_t>(getpid()), 0, 0};
    struct stat st;
    if (stat("/proc/self/ns/pid", &st) == 0) {
        id.nsDevice = static_cast<uint64_t>(st.st_dev);
        id.nsInode = static_cast<uint64_t>(st.st_ino);
    }
    return id;
}

uint32_t g_processPid = 0;  // 0 until the fork handler is installed
uint64_t g_processNsDevice = 0;
uint64_t g_processNsInode = 0;
int64_t g_clockTickNs = 0;  // the unit of a process's start time in /proc; 0 unknown

void refreshProcessIdentity()
{
    const ProcessIdentity id = currentIdentity();
    __atomic_store_n(&g_processNsDevice, id.nsDevice, __ATOMIC_RELAXED);
    __atomic_store_n(&g_processNsInode, id.nsInode, __ATOMIC_RELAXED);
    __atomic_store_n(&g_processPid, id.pid, __ATOMIC_RELEASE);
}

// The memo of the probes of held writer entries (process memory; see
// holderGone).
struct ProbeMemo {
    uint8_t busy;              // one thread reads or changes the cell at a time
    uintptr_t ring;            // the control block, its generation, the entry and
    uint64_t generation;       // the claim probed; ring 0: empty
    uint32_t entry;
    uint64_t claim;
    int64_t probedNs;          // coarse monotonic clock at the last probe
    int64_t firstSeenNs;       // boot-time clock at the first probe that found the holder
    uint32_t probedCounter;    // the ring's counter at the last probe
};
constexpr uint32_t kProbeMemoCells = 256;
ProbeMemo g_probeMemo[kProbeMemoCells];

// In a child of fork: a cell that another thread of the parent had taken
// stays usable, and the identity is the child's.
void refreshInChild()
{
    for (ProbeMemo& m : g_probeMemo) {
        __atomic_store_n(&m.busy, static_cast<uint8_t>(0), __ATOMIC_RELAXED);
    }
    refreshProcessIdentity();
}

__attribute__((constructor)) void installProcessIdentity()
{
    const long ticks = sysconf(_SC_CLK_TCK);
    g_clockTickNs = ticks > 0 ? 1000000000 / ticks : 0;
    if (pthread_atfork(nullptr, nullptr, refreshInChild) == 0) {
        refreshProcessIdentity();
    }
}

ProcessIdentity processIdentity()
{
    const uint32_t pid = __atomic_load_n(&g_processPid, __ATOMIC_ACQUIRE);
    if (pid == 0) {
        return currentIdentity();
    }
    return ProcessIdentity{pid, __atomic_load_n(&g_processNsDevice, __ATOMIC_RELAXED),
                           __atomic_load_n(&g_processNsInode, __ATOMIC_RELAXED)};
}

// The holder value this process writes into an entry: its id when it runs in
// the namespace the table names (so that any process of that namespace can
// tell whether it still exists), else RAREZ_WRITER_UNCHECKED.
uint32_t holderForThisProcess(RarezControlBlock* control)
{
    const ProcessIdentity id = processIdentity();
    const RarezWriterTableHeader* header = writerTableHeader(control);
    if (id.nsDevice == 0 || id.pid == 0 || id.pid >= RAREZ_WRITER_UNCHECKED ||
        header->pidNamespaceDevice != id.nsDevice || header->pidNamespaceInode != id.nsInode) {
        return RAREZ_WRITER_UNCHECKED;
    }
    return id.pid;
}

int64_t clockNs(clockid_t clock)
{
    struct timespec ts;
    if (clock_gettime(clock, &ts) != 0) {
        return 0;
    }
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// True when process holder, which exists, can write no more: a zombie whose
// threads have all ended, or a process that began after firstSeenNs (on the
// boot-time clock), when its claim was already held: the holder then ended
// and its id went to the newer process.  False whenever /proc cannot tell.
// Only system calls that a signal handler may make.
bool holderEnded(uint32_t holder, int64_t firstSeenNs)
{
    if (!procIsOwn(processIdentity().pid)) {
        return false;
    }
    char path[48] = "/proc/";
    char* end = appendDecimal(path + 6, holder);
    memcpy(end, "/stat", 6);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[1024];
    ssize_t n;
    do {
        n = read(fd, text, sizeof(text) - 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) {
        return false;
    }
    text[n] = 0;
    // The fields after the command name in parentheses: 3 the state, 20 the
    // number of threads, 22 the start time in clock ticks since boot.
    const char* p = strrchr(text, ')');
    if (p == nullptr || p[1] != ' ' || p[2] == 0) {
        return false;
    }
    const char state = p[2];
    uint64_t threads = 0, start = 0;
    bool haveThreads = false, haveStart = false;
    int field = 3;
    for (const char* q = p + 2; *q != 0 && field <= 22; ++q) {
        if (*q == ' ') {
            ++field;
            continue;
        }
        if (*q < '0' || *q > '9') {
            continue;
        }
        if (field == 20) {
            threads = threads * 10 + static_cast<uint64_t>(*q - '0');
            haveThreads = true;
        } else if (field == 22) {
            start = start * 10 + static_cast<uint64_t>(*q - '0');
            haveStart = true;
        }
    }
    if ((state == 'Z' || state == 'X') && haveThreads && threads <= 1) {
        return true;  // ended, only not yet reaped by its parent
    }
    return haveStart && firstSeenNs > 0 && g_clockTickNs > 0 &&
           static_cast<int64_t>(start) > firstSeenNs / g_clockTickNs;
}

// True when the holder of entry (claim as read, holder a process id of the
// table's namespace, not this process) can write no more; heldSince is the
// entry's sequence word as read with the claim (the sequence reserved;
// while pending, the counter when the claim was taken; for a moment after
// the take, an older one).  A held entry is
// probed at most once per millisecond while the ring goes less than a
// quarter lap: a process-local memo keeps, per entry and claim, when it was
// probed last and when it was first found held; in between the holder
// counts as alive.  A probe asks whether the process exists (an absent one
// has ended); it also asks /proc whether the process is a zombie, or a newer
// process under the same id, once the claim is known to be old: when the
// memo holds an earlier probe of the same claim, or when the entry itself
// shows that the ring has gone a quarter lap since its sequence word (the
// memo keeps one claim per cell, and claims that share a cell push each
// other out of it; the entry tells every process).  A writer's own claim
// lasts one record, so a live writer is seldom probed twice or found that
// old.  A dump (Probe::always) probes every held entry it meets, /proc
// included: a holder that died since the last probe must not stay unseen in
// its image.
enum class Probe { throttled, always };
bool holderGone(RarezControlBlock* control, uint32_t entry, uint64_t claim, uint32_t holder,
                uint32_t heldSince, Probe probe)
{
    const int savedErrno = errno;
    const uint32_t counter = loadWord(&control->counter);
    const uintptr_t ring = reinterpret_cast<uintptr_t>(control);
    const uint64_t generation = __atomic_load_n(writerGeneration(control), __ATOMIC_RELAXED);
    ProbeMemo* m = &g_probeMemo[(entry ^ static_cast<uint32_t>(ring >> 8)) % kProbeMemoCells];
    // A cell another thread (or an interrupted one of this thread) uses is
    // left alone: the probe is then made without the memo.
    const bool own = __atomic_exchange_n(&m->busy, static_cast<uint8_t>(1), __ATOMIC_ACQUIRE) == 0;
    const bool known = own && m->ring == ring && m->generation == generation &&
                       m->entry == entry && m->claim == claim;
    const int64_t now = clockNs(CLOCK_MONOTONIC_COARSE);
    bool gone = false;
    if (probe == Probe::throttled && known && now - m->probedNs < 1000000 &&
        counter - m->probedCounter < control->numSlots / 4) {
        gone = false;  // probed a moment ago
    } else {
        // A process of another user (EPERM) exists as much as one of ours.
        if (kill(static_cast<pid_t>(holder), 0) != 0 && errno != EPERM) {
            gone = errno == ESRCH;
        } else if (known || probe == Probe::always ||
                   counter - heldSince >= control->numSlots / 4) {
            gone = holderEnded(holder, known ? m->firstSeenNs : 0);
        }
        if (own && !gone) {
            if (!known) {
                m->ring = ring;
                m->generation = generation;
                m->entry = entry;
                m->claim = claim;
                m->firstSeenNs = clockNs(CLOCK_BOOTTIME);
            }
            m->probedNs = now;
            m->probedCounter = counter;
        } else if (known) {
            m->ring = 0;
        }
    }
    if (own) {
        __atomic_store_n(&m->busy, static_cast<uint8_t>(0), __ATOMIC_RELEASE);
    }
    errno = savedErrno;
    return gone;
}

// Releases the entry of a process that no longer exists (claim as read by
// the caller, holder not 0); returns true when it did.  Only a process in
// the table's namespace checks, and only a process that can write no more
// counts as dead (holderGone: absent, a zombie whose threads have all
// ended, or a newer process under its id): an entry of a live process or
// one whose holder cannot be checked stays held.  The release is a
// compare-and-swap of the whole claim, whose count tells this take from any
// later one, so a live writer's entry is never taken.  The dead writer may
// have written into a record of a later lap that overtook it while it lived
// (which its seal would have marked); when the counter has gone a lap past
// its sequence number its slots are marked before the release, as the seal
// does, while the counter still within the lap shows that no later lap has
// reserved them yet, and any later reservation follows all its writes.
bool releaseIfDead(RarezControlBlock* control, RarezWriterEntry* e, uint64_t claim, uint32_t self,
                   Probe probe = Probe::throttled)
{
    const uint32_t holder = holderOf(claim);
    if (holder == 0 || holder == RAREZ_WRITER_UNCHECKED || self == RAREZ_WRITER_UNCHECKED ||
        holder == self) {
        return false;
    }
    if (!holderGone(control, static_cast<uint32_t>(e - writerTable(control)), claim, holder,
                    loadWord(&e->sequence), probe)) {
        return false;
    }
    // The holder is gone: its entry changes no more while the claim stays.
    const uint32_t state = loadWord(&e->state);
    const uint32_t sequence = loadWord(&e->sequence);
    if (loadClaim(e) != claim) {
        return false;
    }
    if (state != 0 && state != RAREZ_WRITER_PENDING && state <= RAREZ_MAX_RECORD_SLOTS &&
        loadWord(&control->counter) - sequence > control->numSlots) {
        RarezReservation dead{};
        dead.slot = base(control) + control->slotOffset +
                    static_cast<size_t>(sequence & control->indexMask) * RAREZ_SLOT_SIZE;
        dead.sequence = sequence;
        dead.slots = static_cast<uint16_t>(state);
        markSlots(&dead);
    }
    uint64_t expected = claim;
    return __atomic_compare_exchange_n(&e->claim, &expected, makeClaim(0, takenOf(claim)), false,
                                       __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// Releases the entries of the processes that have died.  The writer whose
// record reaches a quarter mark of the ring calls it after its seal (the
// mark at the end of the ring may be skipped), so that the entry of a writer
// that died before the ring had gone half a lap past its slots is released
// before the ring goes a lap past them, without marking them.
void releaseDeadWriters(RarezControlBlock* control)
{
    RarezWriterEntry* table = writerTable(control);
    const uint32_t self = holderForThisProcess(control);
    if (self == RAREZ_WRITER_UNCHECKED) {
        return;
    }
    for (uint32_t k = 0; k < RAREZ_WRITER_ENTRIES; ++k) {
        const uint64_t claim = loadClaim(&table[k]);
        if (holderOf(claim) != 0) {
            releaseIfDead(control, &table[k], claim, self);
        }
    }
}

// Takes a free entry of the writer table as pending, with the counter as
// the lower bound of the sequence number to come; returns its number + 1.
// The search starts at an entry chosen by the calling thread's stack page
// (no thread-local storage, so that a writer in a signal handler needs none),
// which spreads the threads over the table.  An entry of a process that has
// died is released and taken.  With every entry held (more writers at once
// than the table holds) it yields until one is free.
uint32_t takeWriterEntry(RarezControlBlock* control)
{
    RarezWriterEntry* table = writerTable(control);
    const uint32_t self = holderForThisProcess(control);
    const uintptr_t page = reinterpret_cast<uintptr_t>(&table) >> 12;
    uint32_t k = static_cast<uint32_t>((page * 2654435761u) % RAREZ_WRITER_ENTRIES);
    for (uint32_t tries = 0;; ++tries) {
        if (k >= RAREZ_WRITER_ENTRIES) {
            k = 0;
        }
        uint64_t claim = loadClaim(&table[k]);
        if (holderOf(claim) != 0 && releaseIfDead(control, &table[k], claim, self)) {
            claim = makeClaim(0, takenOf(claim));
        }
        if (holderOf(claim) == 0 &&
            __atomic_compare_exchange_n(&table[k].claim, &claim,
                                        makeClaim(self, takenOf(claim) + 1u), false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
            storeWord(&table[k].state, RAREZ_WRITER_PENDING);
            storeWord(&table[k].sequence, loadWord(&control->counter));
            return k + 1;
        }
        ++k;
        if (tries != 0 && tries % RAREZ_WRITER_ENTRIES == 0) {
            ossYield();
        }
    }
}

// The entry now names the slots reserved; the writer writes only after this.
inline void publishWriter(RarezControlBlock* control, const RarezReservation* reservation)
{
    if (reservation->writer != 0) {
        RarezWriterEntry* e = writerTable(control) + (reservation->writer - 1);
        storeWord(&e->sequence, reservation->sequence);
        storeWord(&e->state, reservation->slots);
    }
}

// Only the holder changes its entry while it lives.
inline void releaseWriter(RarezControlBlock* control, RarezReservation* reservation)
{
    if (reservation->writer != 0) {
        RarezWriterEntry* e = writerTable(control) + (reservation->writer - 1);
        storeWord(&e->state, 0);
        __atomic_store_n(&e->claim, makeClaim(0, takenOf(loadClaim(e))), __ATOMIC_RELEASE);
        reservation->writer = 0;
    }
}

void* reserve(RarezControlBlock* control, uint32_t n, RarezReservation* reservation)
{
    reservation->writer = hasWriterTable(control) ? takeWriterEntry(control) : 0;
    const uint32_t numSlots = control->numSlots;
    const uint32_t mask = control->indexMask;
    for (;;) {
        const uint32_t c = ossLinuxIA32FetchAndAdd32Internal(&control->counter, n);
        const uint32_t i = c & mask;
        if (i + n > numSlots) {
            if (control->wrap == 0) {
                // Stop when full: the record goes to the scratch area, never dumped.
                if (g_rarezFullCallback != nullptr) {
                    g_rarezFullCallback();
                }
                reservation->slot = base(control) + control->scratchOffset;
                reservation->chunk = nullptr;
                reservation->sequence = 0;
                reservation->slots = 1;
                reservation->slotsInFirstChunk = 1;
                reservation->scratch = true;
                return reservation->slot + 8;
            }
            if (control->chunks != 0) {
                const uint32_t lap = c / numSlots;
                skipChunkPart(control, i, numSlots - i, lap);
                skipChunkPart(control, 0, i + n - numSlots, rarezNextLap(lap, numSlots));
            }
            continue;  // the skipped slots keep or lose their old contents; reserve again
        }
        reservation->slot = slotAddress(control, i);
        reservation->sequence = c;
        reservation->slots = static_cast<uint16_t>(n);
        reservation->scratch = false;
        reservation->chunk = nullptr;
        reservation->slotsInFirstChunk = static_cast<uint16_t>(n);
        publishWriter(control, reservation);
        if (g_rarezReserveHook != nullptr) {
            g_rarezReserveHook(reservation);
        }
        if (control->chunks != 0) {
            const uint32_t lap = c / numSlots;
            RarezChunkHeader* chunk = chunkHeader(control, i / RAREZ_CHUNK_SLOTS);
            waitForLap(control, chunk, lap);
            const uint32_t inFirst = RAREZ_CHUNK_SLOTS - i % RAREZ_CHUNK_SLOTS;
            if (inFirst < n) {
                waitForLap(control, chunk + 1, lap);
                reservation->slotsInFirstChunk = static_cast<uint16_t>(inFirst);
            }
            reservation->chunk = chunk;
        }
        markSlots(reservation);
        return reservation->slot + 8;
    }
}

}  // namespace

uint32_t rarezGetAllocSize(uint32_t size)
{
    if (!isValidSize(size)) {
        return 0;
    }
    return size + chunkHeaderBytes(size) + RAREZ_CONTROL_SIZE + RAREZ_SCRATCH_SIZE;
}

uint32_t rarezRoundNearest2(uint32_t x)
{
    if (x == 0) {
        return 0;
    }
    return 1u << (31 - __builtin_clz(x));
}

EcfErrorCode rarezInitialize(RarezControlBlock* control, uint32_t size, uint32_t mode)
{
    if (!isValidSize(size)) {
        return ECF_RAREZ_INVALID_BUFFER_SIZE;
    }
    if (control == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    memset(control, 0, sizeof(*control));
    OSSLatchHolder hold(&control->latch);
    control->chunkHeaderOffset = RAREZ_CONTROL_SIZE;
    control->counter = 0;
    control->sequenceBase = 0;
    control->size = size;
    control->slotOffset = RAREZ_CONTROL_SIZE + chunkHeaderBytes(size);
    control->scratchOffset = control->slotOffset + size;
    control->numChunks = size / RAREZ_CHUNK_BYTES;
    control->numSlots = size / RAREZ_SLOT_SIZE;
    memset(base(control) + control->slotOffset, 0, size);
    switch (mode) {
    case RAREZ_MODE_WRAP:
        control->wrap = 1;
        break;
    case RAREZ_MODE_STOP_WHEN_FULL:
        break;
    case RAREZ_MODE_CHUNKS:
        control->wrap = control->chunks = control->autoDump = 1;
        break;
    default:
        return ECF_INVALID_PARAMETER;
    }
    control->indexMask = control->wrap ? control->numSlots - 1 : 2 * control->numSlots - 1;
    if (hasWriterTable(control)) {
        memset(writerTableHeader(control), 0,
               sizeof(RarezWriterTableHeader) + sizeof(RarezWriterEntry) * RAREZ_WRITER_ENTRIES);
        const ProcessIdentity id = processIdentity();
        writerTableHeader(control)->pidNamespaceDevice = id.nsDevice;
        writerTableHeader(control)->pidNamespaceInode = id.nsInode;
        // The boot-time clock mixed with the initialiser's id: an earlier
        // initialisation of this memory took another value.
        *writerGeneration(control) = static_cast<uint64_t>(clockNs(CLOCK_BOOTTIME)) ^
                                     (static_cast<uint64_t>(id.pid) << 40);
    }
    for (uint32_t k = 0; k < control->numChunks; ++k) {
        RarezChunkHeader* chunk = chunkHeader(control, k);
        memcpy(chunk->eyeCatcher, RAREZ_CHUNK_EYE_CATCHER, 8);
        chunk->count = 0;
        chunk->lap = 0;
        chunk->index = k;
    }
    __atomic_thread_fence(__ATOMIC_RELEASE);
    memcpy(control->eyeCatcher, RAREZ_CB_EYE_CATCHER, 8);
    return 0;
}

void rarezSetCallBack(void (*callback)())
{
    g_rarezFullCallback = callback;
}

void rarezSetReserveHook(void (*hook)(const RarezReservation*))
{
    g_rarezReserveHook = hook;
}

void* rarezReserveOneSlot(RarezControlBlock* control, RarezReservation* reservation)
{
    if (control->chunks == 0 && control->wrap != 0) {
        // Fast path of a plain wrap ring: the last slot is always a fit.
        reservation->writer = takeWriterEntry(control);
        const uint32_t c = ossLinuxIA32FetchAndAdd32Internal(&control->counter, 1);
        reservation->slot = slotAddress(control, c & control->indexMask);
        reservation->sequence = c;
        reservation->slots = 1;
        reservation->slotsInFirstChunk = 1;
        reservation->chunk = nullptr;
        reservation->scratch = false;
        publishWriter(control, reservation);
        if (g_rarezReserveHook != nullptr) {
            g_rarezReserveHook(reservation);
        }
        markSlots(reservation);
        return reservation->slot + 8;
    }
    return reserve(control, 1, reservation);
}

void* rarezReserveSlots(RarezControlBlock* control, uint32_t bytes, RarezReservation* reservation)
{
    uint32_t n = rarezSlotsFor(bytes);
    if (n > RAREZ_MAX_RECORD_SLOTS) {
        n = RAREZ_MAX_RECORD_SLOTS;
    }
    return reserve(control, n, reservation);
}

void rarezSync(RarezControlBlock* control, RarezReservation* reservation)
{
    if (reservation->scratch) {
        return;
    }
    unsigned char* slot = reservation->slot;
    const uint32_t n = reservation->slots;
    // The seal in the first slot (sequence number, 0xCAFE, n) is the mark
    // that the reservation laid there, and no byte of the record covers it,
    // so it is not written again: a writer of an older lap, overtaken, that
    // wrote into this record's first slot has marked that slot with its own
    // seal since, and a seal written over that mark would hide its bytes
    // from the reader.  The complement completes the record.
    uint32_t* complement = reinterpret_cast<uint32_t*>(slot + n * RAREZ_SLOT_SIZE - 4);
    __atomic_store_n(complement, ~reservation->sequence, __ATOMIC_RELEASE);
    if (reservation->writer != 0) {
        // Overtaken: a writer of a later lap may have reserved these slots
        // before this record was complete, so that bytes of this record may
        // lie in its record.  Marking the slots again makes a reader reject
        // any record holding one of them.  (While the counter has not gone a
        // lap past, every later reservation of these slots follows all the
        // writes of this record.)
        RarezWriterEntry* e = writerTable(control) + (reservation->writer - 1);
        __atomic_exchange_n(&e->sequence, reservation->sequence, __ATOMIC_SEQ_CST);  // a full fence
        if (loadWord(&control->counter) - reservation->sequence > control->numSlots) {
            markSlots(reservation);
        }
        releaseWriter(control, reservation);
        const uint32_t quarter = control->numSlots / 4;
        if ((reservation->sequence & (quarter - 1)) + n >= quarter) {
            releaseDeadWriters(control);
        }
    }
    if (reservation->chunk != nullptr && __atomic_load_n(&control->autoDump, __ATOMIC_ACQUIRE)) {
        ossLinuxIA32FetchAndAdd32Internal(&reservation->chunk->count,
                                          reservation->slotsInFirstChunk);
        if (n > reservation->slotsInFirstChunk) {
            ossLinuxIA32FetchAndAdd32Internal(&(reservation->chunk + 1)->count,
                                              n - reservation->slotsInFirstChunk);
        }
    }
}

EcfErrorCode rarezNewSequence(RarezControlBlock* control)
{
    const EcfErrorCode rc = checkControl(control);
    if (rc != 0) {
        return rc;
    }
    if (control->chunks != 0) {
        return ECF_NOT_SUPPORTED;
    }
    OSSLatchHolder hold(&control->latch);
    const uint32_t numSlots = control->numSlots;
    if (control->wrap == 0) {
        uint32_t old = __atomic_load_n(&control->counter, __ATOMIC_ACQUIRE);
        for (;;) {
            const uint32_t next = old - (old & control->indexMask) + 2 * numSlots;
            const uint32_t seen = ossLinuxIA32CompareSwapAndReturn32Internal(&control->counter,
                                                                             old, next);
            if (seen == old) {
                break;
            }
            old = seen;
        }
    } else {
        const uint32_t old = ossLinuxIA32FetchAndAdd32Internal(&control->counter, numSlots);
        control->sequenceBase = old + numSlots;
    }
    return 0;
}

EcfErrorCode rarezGetDumpHeaderBuffer(RarezControlBlock* control, uint8_t instant,
                                      RarezDumpHeader* header, void** slots, uint32_t* size)
{
    const EcfErrorCode rc = checkControl(control);
    if (rc != 0) {
        return rc;
    }
    if (header == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    OSSLatchHolder hold(&control->latch);
    memcpy(header->eyeCatcher, RAREZ_HEAD_EYE_CATCHER, 8);
    header->size = control->size;
    header->kind = static_cast<uint16_t>(instant ? RAREZ_DUMP_INSTANT : RAREZ_DUMP_CONTINUOUS);
    header->wrap = control->wrap;
    header->zero = 0;
    if (slots != nullptr) {
        *slots = slotAddress(control, 0);
    }
    if (size != nullptr) {
        *size = control->size;
    }
    return 0;
}

EcfErrorCode rarezGetDumpTail(RarezControlBlock* control, RarezDumpTail* tail)
{
    const EcfErrorCode rc = checkControl(control);
    if (rc != 0) {
        return rc;
    }
    if (tail == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    OSSLatchHolder hold(&control->latch);
    memcpy(tail->eyeCatcher, RAREZ_TAIL_EYE_CATCHER, 8);
    const uint32_t counter = __atomic_load_n(&control->counter, __ATOMIC_ACQUIRE);
    tail->truncated = 0;
    if (control->wrap != 0) {
        tail->counter = counter;
        tail->index = counter & control->indexMask;
        tail->sequenceBase = control->sequenceBase;
    } else {
        tail->counter = counter;
        tail->index = 0;
        tail->sequenceBase = 0;
        if ((counter & control->indexMask) > control->numSlots) {
            tail->truncated = 1;
            tail->counter = counter - counter % control->numSlots;
        }
    }
    return 0;
}

EcfErrorCode rarezAutoDumpEnabled(RarezControlBlock* control, uint8_t on)
{
    const EcfErrorCode rc = checkControl(control);
    if (rc != 0) {
        return rc;
    }
    if (control->chunks == 0) {
        return ECF_RAREZ_AUTO_DUMP_NOT_ALLOWED;
    }
    OSSLatchHolder hold(&control->latch);
    __atomic_store_n(&control->autoDump, static_cast<uint8_t>(on ? 1 : 0), __ATOMIC_RELEASE);
    return 0;
}

EcfErrorCode rarezInitializeChunkWalker(RarezControlBlock* control, RarezChunkWalker* walker)
{
    const EcfErrorCode rc = checkControl(control);
    if (rc != 0) {
        return rc;
    }
    if (control->chunks == 0) {
        return ECF_RAREZ_AUTO_DUMP_NOT_ALLOWED;
    }
    if (walker == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    walker->control = control;
    walker->chunkHeaders = chunkHeader(control, 0);
    walker->currentChunk = 0;
    walker->firstSlot = slotAddress(control, 0);
    return 0;
}

namespace {

// Marks slot x of an image so that no record holding it is read: a seal
// whose sequence number lies half the counter's range away from x (the same
// slot, as S divides 2^31), with a last word that is not its complement.
void spoilSlot(unsigned char* image, uint32_t mask, uint32_t x)
{
    unsigned char* slot = image + static_cast<size_t>(x & mask) * RAREZ_SLOT_SIZE;
    const uint32_t far = x + 0x80000000u;
    const RarezSlotSeal mark{far, static_cast<uint16_t>(RAREZ_SEAL_MAGIC), 1};
    memcpy(slot, &mark, sizeof(mark));
    memcpy(slot + RAREZ_SLOT_SIZE - 4, &far, 4);
}

void releaseGuard(RarezDumpGuard* guard)
{
    free(guard->ranges);
    free(guard->pending);
    guard->ranges = nullptr;
    guard->pending = nullptr;
    guard->rangeCount = guard->pendingCount = 0;
    guard->active = false;
}

}  // namespace

EcfErrorCode rarezInstantDumpBegin(RarezControlBlock* control, RarezDumpGuard* guard)
{
    const EcfErrorCode rc = checkControl(control);
    if (rc != 0) {
        return rc;
    }
    if (guard == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    memset(guard, 0, sizeof(*guard));
    if (!hasWriterTable(control)) {
        return 0;
    }
    // Room for every entry as a range, the reservations made while copying
    // and the pending entries once more.
    guard->ranges =
        static_cast<uint32_t*>(malloc(sizeof(uint32_t) * 2 * (2 * RAREZ_WRITER_ENTRIES + 1)));
    guard->pending = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * 3 * RAREZ_WRITER_ENTRIES));
    if (guard->ranges == nullptr || guard->pending == nullptr) {
        releaseGuard(guard);
        return ECF_NO_MEMORY;
    }
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    guard->counter = loadWord(&control->counter);
    RarezWriterEntry* table = writerTable(control);
    const uint32_t self = holderForThisProcess(control);
    for (uint32_t k = 0; k < RAREZ_WRITER_ENTRIES; ++k) {
        const uint64_t claim = loadClaim(&table[k]);
        if (holderOf(claim) == 0 || releaseIfDead(control, &table[k], claim, self, Probe::always)) {
            continue;  // free, or its writer died and writes no more
        }
        const uint32_t state = loadWord(&table[k].state);
        const uint32_t sequence = loadWord(&table[k].sequence);
        if (loadClaim(&table[k]) != claim || state == 0) {
            continue;  // taken since the counter was read: reserves after it
        }
        if (state == RAREZ_WRITER_PENDING) {
            uint32_t* p = guard->pending + 3 * guard->pendingCount++;
            p[0] = k;
            p[1] = takenOf(claim);
            p[2] = sequence;  // not above the sequence number it will reserve
        } else {
            uint32_t* r = guard->ranges + 2 * guard->rangeCount++;
            r[0] = sequence;
            r[1] = state;
        }
    }
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    guard->active = true;
    return 0;
}

EcfErrorCode rarezInstantDumpEnd(RarezControlBlock* control, RarezDumpGuard* guard, void* image,
                                 uint32_t size)
{
    const EcfErrorCode rc = checkControl(control);
    if (rc != 0) {
        return rc;
    }
    if (guard == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    if (!guard->active) {
        releaseGuard(guard);
        return 0;
    }
    if (image == nullptr || size != control->size) {
        releaseGuard(guard);
        return ECF_INVALID_PARAMETER;
    }
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    const uint32_t counter = loadWord(&control->counter);
    // The reservations made while copying.
    uint32_t* r = guard->ranges + 2 * guard->rangeCount++;
    r[0] = guard->counter;
    r[1] = counter - guard->counter;
    // A writer pending before the copy: still pending, it has written
    // nothing; with its slots named, those; once gone (or replaced), it
    // reserved between its lower bound and now.
    RarezWriterEntry* table = writerTable(control);
    for (uint32_t k = 0; k < guard->pendingCount; ++k) {
        const uint32_t* p = guard->pending + 3 * k;
        RarezWriterEntry* e = table + p[0];
        const uint64_t claim = loadClaim(e);
        const uint32_t state = loadWord(&e->state);
        const uint32_t sequence = loadWord(&e->sequence);
        const bool same = holderOf(claim) != 0 && takenOf(claim) == p[1] && loadClaim(e) == claim;
        if (same && state == RAREZ_WRITER_PENDING) {
            continue;
        }
        r = guard->ranges + 2 * guard->rangeCount++;
        if (same && state != 0) {
            r[0] = sequence;
            r[1] = state;
        } else {
            r[0] = p[2];
            r[1] = counter - p[2];
        }
    }
    unsigned char* slots = static_cast<unsigned char*>(image);
    const uint32_t numSlots = control->numSlots;
    const uint32_t mask = control->indexMask;
    // A record whose first slot the ring had handed out again before the
    // copy began (its sequence number more than a lap behind the counter
    // then) may have been written over by a newer lap, however whole it
    // looks: an overtaken writer that seals after a newer record was
    // written over its slots marks them again, its own seal and marks
    // included, and so makes its record look whole with the newer record's
    // bytes in it.  The tail the reader takes its window from was read
    // before the begin, so such a record can still lie in that window.  Its
    // first slot is marked, so that the reader returns only records that no
    // later lap had reached when the copy began (those reached during the
    // copy are marked below).  Only a seal that the reader could take for
    // a whole record (its complement in place) is marked; the other marks of
    // earlier laps stay as they are, as the reader rejects them anyway.
    for (uint32_t x = 0; x < numSlots; ++x) {
        RarezSlotSeal seal;
        memcpy(&seal, slots + static_cast<size_t>(x) * RAREZ_SLOT_SIZE, sizeof(seal));
        if (seal.magic != RAREZ_SEAL_MAGIC || (seal.sequence & mask) != x ||
            guard->counter - 1u - seal.sequence < numSlots || seal.slots == 0 ||
            seal.slots > RAREZ_MAX_RECORD_SLOTS || seal.slots > numSlots - x) {
            continue;
        }
        uint32_t complement;
        memcpy(&complement,
               slots + static_cast<size_t>(x + seal.slots) * RAREZ_SLOT_SIZE - sizeof(complement),
               sizeof(complement));
        if (complement == ~seal.sequence) {
            spoilSlot(slots, mask, seal.sequence);
        }
    }
    for (uint32_t k = 0; k < guard->rangeCount; ++k) {
        const uint32_t first = guard->ranges[2 * k];
        const uint32_t count = guard->ranges[2 * k + 1];
        const uint32_t n = count >= numSlots ? numSlots : count;
        for (uint32_t j = 0; j < n; ++j) {
            spoilSlot(slots, mask, first + j);
        }
    }
    releaseGuard(guard);
    return 0;
}
