// kivtrcrec.h - the replication trace's shared segment and its recorder:
// the control block trcTraceCB at the start of the segment, the record
// trcTraceRecord, the thread-name record TrcThreadInfo, starting and
// stopping a trace segment, attaching a traced program to it, and the
// entry, exit and data records that every trace point writes.
//
// Locks: lock byte A of the control block guards the buffer's offsets,
// count and thread-table copies across processes; memLatch guards the
// process's own thread tables and is never taken while A is wanted after
// it.  Both lock bytes are taken by atomic exchange (waiting on a conflict
// as every one-byte latch does, ossLatch.h) and released by a store of 0
// with release ordering.  A record is composed before lock A is taken and
// only copied into the buffer under it.
//
// A trace started with a file name appends the records written since the
// previous wrap to that file at every wrap (kivtrcfile.h), under lock B.
#ifndef KIV_RUNTIME_KIVTRCREC_H
#define KIV_RUNTIME_KIVTRCREC_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <atomic>

#include "kivenv.h"
#include "kivtrace.h"
#include "kivtypes.h"

#pragma pack(push, 1)

// One thread name (224 bytes).
struct TrcThreadInfo {
    TrcThreadInfo();  // empty: texts zeroed, key 0xFFFFFFFF, id 0
    void setThreadName(const char* name);
    void setTID(uint64_t tid);
    uint64_t tid;
    char tidText[64];
    char name[64];
    char data[80];
    uint32_t key;  // low 32 bits of the id; 0xFFFFFFFF: empty
    uint32_t reserved;
};
static_assert(sizeof(TrcThreadInfo) == 224 && offsetof(TrcThreadInfo, tidText) == 8 &&
                  offsetof(TrcThreadInfo, name) == 72 && offsetof(TrcThreadInfo, data) == 136 &&
                  offsetof(TrcThreadInfo, key) == 216,
              "thread-name record");

constexpr unsigned TRC_THREAD_SLOTS = 150;
constexpr unsigned TRC_MAX_MODULES = 36;
constexpr uint32_t TRC_DATA_OFFSET = 100720;

// The control block (100,720 bytes, little-endian), the same bytes in the
// segment and at the head of a trace file.
struct trcTraceCB {
    char platform[16];
    char structVersion[8];
    char symbolVersion[8];
    uint16_t components;
    uint16_t functions;
    unsigned char traceRib[232];
    // The process that holds lock byte B (the trace file's writer), written
    // once it has the byte and cleared before it lets the byte go; 0 while
    // no holder is on record.  A process that finds B taken by a holder
    // that has ended takes the byte over (trcTakeLockBFromEnded).  0 in a
    // file header.
    uint32_t lockBPid;
    unsigned char rib[384];
    unsigned char startTime[16];
    uint16_t moduleCount;
    unsigned char modules[TRC_MAX_MODULES * 44];
    // The start times of the processes on record: ownerPid's (in two
    // halves), and the low half of lock B's holder's (its high half is
    // lockBStartHigh).  A start time is the low 32 bits of the process's
    // start in clock ticks since boot (/proc/<pid>/stat): an id that names a
    // process of another start time names a newer process, and the one on
    // record has ended.  Written before the id, cleared after it; 0 where it
    // could not be had, or by an earlier build: the id alone counts then.
    // 0 in a file header.
    uint16_t ownerStart[2];
    uint16_t lockBStartLow;
    uint32_t dataOffset;
    uint32_t next;
    uint32_t oldest;
    uint32_t end;
    uint32_t count;
    uint32_t maxFileSize;
    uint32_t segmentSize;
    char fileName[4096];
    uint16_t globalMask;
    // The process id space of ownerPid's process (the low and high halves
    // of the low 32 bits of its pid namespace's inode; 0 where it could not
    // be had, or set by an earlier build): an owner of another id space is
    // never taken for ended.  0 in a file header.
    uint16_t ownerSpaceLow;
    uint32_t ownerPid;
    volatile uint8_t lockA;
    volatile uint8_t lockB;
    uint16_t ownerSpaceHigh;
    volatile uint32_t state;
    uint16_t componentMasks[TRC_COMPONENTS];
    uint16_t functionMasks[TRC_COMPONENTS][TRC_FUNCTIONS];
    uint16_t attachedMarker;
    // The process id space (the low 32 bits of the pid namespace's inode,
    // in two halves) of the holder of lock B on record: a holder is taken
    // for ended only by a process of the same id space, whose ids name the
    // same processes.  0 where it could not be had.  0 in a file header.
    uint16_t lockBSpace[2];
    uint16_t lockBStartHigh;
    TrcThreadInfo threads[TRC_THREAD_SLOTS];
    TrcThreadInfo collisions[TRC_THREAD_SLOTS];
};
static_assert(offsetof(trcTraceCB, structVersion) == 16 &&
                  offsetof(trcTraceCB, symbolVersion) == 24 &&
                  offsetof(trcTraceCB, components) == 32 && offsetof(trcTraceCB, functions) == 34 &&
                  offsetof(trcTraceCB, traceRib) == 36 && offsetof(trcTraceCB, lockBPid) == 268 &&
                  offsetof(trcTraceCB, rib) == 272 &&
                  offsetof(trcTraceCB, startTime) == 656 &&
                  offsetof(trcTraceCB, moduleCount) == 672 &&
                  offsetof(trcTraceCB, modules) == 674 &&
                  offsetof(trcTraceCB, ownerStart) == 2258 &&
                  offsetof(trcTraceCB, lockBStartLow) == 2262 &&
                  offsetof(trcTraceCB, dataOffset) == 2264 && offsetof(trcTraceCB, next) == 2268 &&
                  offsetof(trcTraceCB, oldest) == 2272 && offsetof(trcTraceCB, end) == 2276 &&
                  offsetof(trcTraceCB, count) == 2280 &&
                  offsetof(trcTraceCB, maxFileSize) == 2284 &&
                  offsetof(trcTraceCB, segmentSize) == 2288 &&
                  offsetof(trcTraceCB, fileName) == 2292 &&
                  offsetof(trcTraceCB, globalMask) == 6388 &&
                  offsetof(trcTraceCB, ownerPid) == 6392 && offsetof(trcTraceCB, lockA) == 6396 &&
                  offsetof(trcTraceCB, lockB) == 6397 && offsetof(trcTraceCB, state) == 6400 &&
                  offsetof(trcTraceCB, componentMasks) == 6404 &&
                  offsetof(trcTraceCB, functionMasks) == 6512 &&
                  offsetof(trcTraceCB, attachedMarker) == 33512 &&
                  offsetof(trcTraceCB, lockBSpace) == 33514 &&
                  offsetof(trcTraceCB, lockBStartHigh) == 33518 &&
                  offsetof(trcTraceCB, threads) == 33520 &&
                  offsetof(trcTraceCB, collisions) == 67120 &&
                  sizeof(trcTraceCB) == TRC_DATA_OFFSET,
              "trace control block");

// A record's header; the objects follow at byte 48.
struct trcTraceRecord {
    uint32_t length;  // header and objects, a multiple of 4
    uint16_t level;
    uint16_t objects;
    uint16_t component;
    uint16_t function;
    uint32_t pid;
    uint64_t tid;
    unsigned char name[16];  // the time (kinds 1, 2, 4) or the label (kind 3)
    uint8_t kind;            // 1 entry, 2 exit, 3 data, 4 exit with a value
    unsigned char unused[7];
};
static_assert(sizeof(trcTraceRecord) == 48 && offsetof(trcTraceRecord, level) == 4 &&
                  offsetof(trcTraceRecord, objects) == 6 &&
                  offsetof(trcTraceRecord, component) == 8 &&
                  offsetof(trcTraceRecord, function) == 10 && offsetof(trcTraceRecord, pid) == 12 &&
                  offsetof(trcTraceRecord, tid) == 16 && offsetof(trcTraceRecord, name) == 24 &&
                  offsetof(trcTraceRecord, kind) == 40,
              "trace record header");

#pragma pack(pop)

enum : uint8_t { TRC_KIND_ENTRY = 1, TRC_KIND_EXIT = 2, TRC_KIND_DATA = 3, TRC_KIND_EXITVALUE = 4 };
constexpr unsigned TRC_MAX_OBJECTS = 32;

// A data record with count objects, each given as (int type, int length,
// const void* data); at most 32 are recorded, a null data pointer as a
// type-15 object carrying the caller's type.  Returns the effective mask.
//
// Callers write _trcData(component, function, label, level, count, ...)
// with its 16-bit count; the variadic function that reads the objects,
// _trcDataObjects, takes the count as unsigned, the type a 16-bit argument
// has once promoted, because va_start after a parameter whose type is
// promoted is undefined.  _trcData is an inline forwarder: each object
// argument reaches _trcDataObjects with the type it had at the call and is
// promoted there exactly as in a direct variadic call.
unsigned _trcDataObjects(uint16_t component, uint16_t function, const char* label, uint16_t level,
                         unsigned count, ...);
template <typename... Objects>
inline unsigned _trcData(uint16_t component, uint16_t function, const char* label,
                         uint16_t level, uint16_t count, Objects... objects) {
    return _trcDataObjects(component, function, label, level, count, objects...);
}

// Registers a thread's name in the process tables and, while a trace
// runs, in the control block's copy.
void trcThrData(uint16_t component, uint16_t function, TrcThreadInfo* info);

// The one checked view of a control block and its data area.  Every offset,
// count and length that the block holds is read once and checked here
// against the bytes that may be read from the block, so that no reader
// checks field by field: a live block may be written at any time by any
// process of the user, and a copy or file header holds what was there.
struct trcView {
    uint32_t bytes;       // bytes that may be read from the block, 0 when its sizes are damaged
    uint32_t dataOffset;  // of the data area from the block's start
    uint32_t capacity;    // bytes of the data area
    uint32_t next, oldest, end, count;
    bool sized;    // a data offset of at least a control block that lies within bytes
    bool offsets;  // next, oldest and end within the data area, oldest not past end
    bool counted;  // a count that the data area can hold (maxRecords())
    // Records of the smallest size (a header alone) that the data area holds.
    uint32_t maxRecords() const { return capacity / static_cast<uint32_t>(sizeof(trcTraceRecord)); }
    // Sizes and offsets both hold.
    bool sound() const { return sized && offsets; }
};
// The view of cb whose readable bytes are bytes (the live block: the bytes
// mapped; a copy: the bytes copied).
trcView trcViewOf(const trcTraceCB* cb, uint32_t bytes);
// The view of cb with its readable bytes from trcBlockBytes(cb).
trcView trcViewOf(const trcTraceCB* cb);
// The length of the record at offset of data, a data area of limit bytes; 0
// when the bytes there cannot be a record (shorter than a header, not a
// multiple of 4, or reaching past limit).  Inline: every step of the record
// cursor and of the recorder's wrap reads one.
inline uint32_t trcRecordLengthAt(const unsigned char* data, uint32_t offset, uint32_t limit) {
    if (offset > limit || limit - offset < sizeof(trcTraceRecord)) return 0;
    uint32_t n;
    std::memcpy(&n, data + offset, 4);
    return n < sizeof(trcTraceRecord) || (n & 3u) || n > limit - offset ? 0 : n;
}

// The bytes that cb's sizes may cover: its segment size, except that the
// live block's (the anchor's) counts only when it is at least a control
// block and at most the bytes mapped, since any process of the user can
// write the segment: 0 then, and nothing may be read or written by it.
uint32_t trcBlockBytes(const trcTraceCB* cb);
// A private copy of cb and its records, of trcBlockBytes(cb) bytes read
// once; the copy's segment size is the bytes copied.  Null when cb's sizes
// are damaged (*damaged true) or memory is short.
trcTraceCB* trcCopyBlock(const trcTraceCB* cb, bool* damaged);

// Starts a trace segment of size bytes named by the key file
// "<directory><token>.TRC"; a fileName starts that trace file anew.
// 0; 1000 the segment has no address; 1003 out of memory; 3000 a live
// trace exists, the segment or its key file could not be made, or the
// trace file could not be made (TRC_FILE_NOT_MADE: nothing is left).
int _trcStart(uint32_t size, const char* directory, const char* token, const char* fileName,
              uint32_t maxFileSize, uint16_t globalMask, KIVBOOL commandFlag);
// Destroys the anchor's segment and its key file; the anchor is Stopped.
void _trcStop();

// Attaches the process to the segment of (directory, token).  0 (also when
// there is no segment to attach), 1000 or 1004.
int trcAttach(const char* directory, const char* token, const kivExtRIB* rib,
              const unsigned char* moduleList, KIVBOOL commandFlag);
// Reacts to a Stop set in the control block: Stopping at once, detached
// after more than 60 seconds; a block found Running again before then (the
// Stop taken back) makes the program trace again.
void trcCheckStatus();
void trcDetach();
void trcInit();

// 1 when the control block's identity fits this build; verbose prints why
// not, or a warning for another symbol table.
int _trcCompatibleFileHeader(const trcTraceCB* cb, const char* fileName, int verbose);
// "tid = 0x" and the id's eight bytes in memory order.
void _trcTidToString(uint64_t tid, char* out);

// The process thread tables and the collision table's next free slot.
extern TrcThreadInfo memThreadInfoHash[TRC_THREAD_SLOTS];
extern TrcThreadInfo memCollThreadInfoHash[TRC_THREAD_SLOTS];
extern int32_t nextFreeCollIndx;

// 1 once the process registered a thread name (trcThrData); from then on
// the thread tables are read under memLatch.
int trcHaveThreadInfo();
// What trcLockThreadTables took, handed back to trcUnlockThreadTables.
enum trcTablesHold : int {
    TRC_TABLES_NONE = 0,   // nothing: the thread holds the tables already (a
                           // signal handler that interrupted its hold)
    TRC_TABLES_LATCH = 1,  // memLatch, made by the first naming
    TRC_TABLES_CLAIM = 2,  // no latch is made: the claim that keeps the first
                           // naming out until it is let go
};
// Takes the thread tables for reading or writing; returns what it took.
trcTablesHold trcLockThreadTables();
// Lets go exactly what trcLockThreadTables returned.
void trcUnlockThreadTables(trcTablesHold hold);
// 0 when the library's fork handlers for the thread tables are registered,
// else pthread_atfork's error number.
int trcTablesForkHandlers();

// Sets the block's state; Stopping (the trace command "off" writing the
// records) together with the calling process's id in ownerPid, which
// names the process that holds the block in Stopping (0 in every other
// state; no process is ever signalled through it).
void trcSetBlockState(trcTraceCB* cb, uint32_t state);
// True when the block says Stopping but the process that set it has ended
// (killed by a signal that no handler sees; its id may name a newer process
// by now, of another start time) or is not on record: nothing
// will ever put the state back, so a program or a trace command that finds
// it so puts Running back under lock A.  A process of another process id
// space (a trace command in another pid namespace sharing the segment) is
// never taken for ended, whatever its id names here.
bool trcStoppingWriterGone(const trcTraceCB* cb);
// True when the block says Stopping and the process that set it is of
// another process id space: whether it lives cannot be seen from here.
bool trcStoppingWriterUnseen(const trcTraceCB* cb);
// True when the block still says Stopping as this process set it
// (trcSetBlockState): its state word, and this process's id, id space and
// start time on record as the owner.  False once another trace command has
// ended that Stopping (kill sets Stop; a Stopping taken for abandoned is
// put back to Running), whatever has been written there since.
bool trcStoppingIsOwn(const trcTraceCB* cb);
// This process's id space as the block records it: the low 32 bits of its
// pid namespace's inode, 0 where /proc cannot tell.
uint32_t trcProcessIdSpace();
// The start time of process pid as the block records it: the low 32 bits
// of field 22 of /proc/<pid>/stat (clock ticks since boot), 0 where /proc
// cannot tell.
uint32_t trcProcessStartTime(uint32_t pid);

// The traced program that holds the block (its attached marker set): its
// process id, start time and id space, kept in the last bytes of the
// run-information block that no reader shows (bytes 340 to 351 of rib,
// its reserved tail), so that the block and a trace file keep their layout.
// trcNoteMarkerHolder is called before the marker is set,
// trcForgetMarkerHolder before it is cleared.  trcMarkerHolderHolds is
// true only while the process on record lives (the same id space, id and
// start time, not ended) and the marker is still set: a program killed
// while it held the block, or one started again under the same name, is no
// holder, and nothing else (the marker alone, the attachments) proves one.
constexpr size_t TRC_MARKER_HOLDER_AT = 340;  // in rib: id, start time, id space (4 bytes each)
void trcNoteMarkerHolder(trcTraceCB* cb);
void trcForgetMarkerHolder(trcTraceCB* cb);
bool trcMarkerHolderHolds(const trcTraceCB* cb);

// Lock byte B with its holder on record: trcNoteLockBHolder after the
// byte is taken, trcForgetLockBHolder before it is let go.
void trcNoteLockBHolder(trcTraceCB* cb);
void trcForgetLockBHolder(trcTraceCB* cb);
// Lock byte B is taken by a process on record that has ended (killed by a
// signal no handler sees, while it wrote the trace file; its id may name a
// newer process by now, of another start time): the calling
// process becomes its holder on record, and so holds the byte, and the
// ended holder's id is returned; 0 (nothing taken) while the byte is free,
// its holder lives, is not on record, or is of another process id space
// (a trace command in another pid namespace sharing the segment, whose id
// says nothing here).  Of several processes that find the same ended
// holder, one takes the byte.
uint32_t trcTakeLockBFromEnded(trcTraceCB* cb);
// Whether trcTakeLockBFromEnded would find lock byte B held by an ended
// holder now: read only, nothing taken.
bool trcLockBHolderEnded(const trcTraceCB* cb);
// The process id on record as lock byte B's holder while B is taken and that
// process, of this id space, has not ended (it may be waiting, for a
// trace file's lock say, or stopped); 0 when B is free, no holder is on
// record, or its id says nothing here.  Read only.
uint32_t trcLockBLiveHolder(const trcTraceCB* cb);

// _trcStart's code when the trace file it was named could not be made:
// the trace is not started (the code of a segment that could not be made).
constexpr int TRC_FILE_NOT_MADE = 3000;

// trcAttachSegment's refusal of a segment that users other than its owner
// may write (write permission for its group or others, as an earlier build
// made it: 0660): another user could choose the file that its block names.
// The runtime's code of an incompatible control block.
constexpr uint32_t TRC_SEGMENT_OPEN_TO_OTHERS = 1004;

// Attaches a new handle to the segment of (directory, token) through the
// services' checked attach, which refuses a segment smaller than a control
// block before anything of it is read (ECF_BUFFER_TOO_SMALL), and refuses
// one that others may write (TRC_SEGMENT_OPEN_TO_OTHERS).  0 with *handle,
// *cb and *bytes (the segment's size, at most 4 GiB less one) set; else the
// code with *handle and *cb null.  The one way every program and the
// runtime map a trace segment.
uint32_t trcAttachSegment(const char* directory, const char* token, OSSHIPCMemory** handle,
                          trcTraceCB** cb, uint32_t* bytes);

// Removes the segment under the key of (directory, token) when it is too
// small to hold a control block (a stale one whose key file's inode was
// reused, or one made on purpose), with its key file: every action refuses
// such a segment as damaged, so kill removes it.  Only a segment that this
// user owns and made is removed (its owner and creator as the system keeps
// them, IPC_STAT); nothing of it is read.  0 when it is removed, with
// *bytes its size; ECF_MEM_DOESNT_EXIST when no segment is under the key;
// ECF_ACCESS_DENIED for another user's; TRC_SEGMENT_NOT_UNDERSIZED for one
// that holds a control block (left in place); else the OS-services code.
constexpr uint32_t TRC_SEGMENT_NOT_UNDERSIZED = 1005;
uint32_t trcRemoveUndersizedSegment(const char* directory, const char* token, uint64_t* bytes);
// What the system tells of the segment under the trace key of (directory,
// token), nothing of it read or mapped: found, whether its size and users
// are known (the system refuses to tell another user's to a user whom its
// permissions leave out), its id, size, owner and creator, and how many
// processes have it attached now.
struct trcSegmentFacts {
    bool found = false;
    bool known = false;
    int id = -1;
    uint64_t bytes = 0;
    uint32_t owner = 0;
    uint32_t creator = 0;
    uint64_t attachments = 0;
};
trcSegmentFacts trcSegmentUnderKey(const char* directory, const char* token);

// The segment of (directory, token): its resource id as new text (the
// caller frees it; null when the id cannot be had); a new handle attached
// to it (0, or the OS-services code with *handle null); detaching and
// deleting a handle (the detach code; 0 for null).
char* _trcSharedSegmentString(const char* directory, const char* token);
uint32_t _trcAttachToSharedSegment(OSSHIPCMemory** handle, const char* directory,
                                   const char* token);
uint32_t _trcDetachFromSharedSegment(OSSHIPCMemory* handle);

// The time stamps of entry and exit records extrapolate from the
// processor's time-stamp counter only where the counter is invariant and
// the kernel keeps its own clock from it: the first line of its current
// clock-source file (kTrcClockSourceFile) is "tsc".  Elsewhere every stamp
// reads the real-time clock.
constexpr const char* kTrcClockSourceFile =
    "/sys/devices/system/clocksource/clocksource0/current_clocksource";
// True when the file at clocksourcePath names the clock source "tsc".
bool trcKernelClockIsCounter(const char* clocksourcePath);
// 1 while the stamps extrapolate from the counter, 0 while they read the
// clock each time (the choice made at program load).
int trcStampsFromCounter();
// Test programs only: makes the choice again as at load, with the clock
// source read from clocksourcePath, for the calling thread's next stamps
// (call it while no other thread writes records).  Returns the choice.
int trcChooseStampSource(const char* clocksourcePath);

// The seconds a traced program waits after seeing Stop before it detaches
// (60 in the product; test programs only change it).
extern uint32_t trcStopDetachSeconds;

// The milliseconds a traced program waits for a lock byte of the trace
// buffer before it gives up (10,000 in the product; test programs only
// change it).  A record that finds lock A taken past it is dropped and
// counted in trcRecordsDropped; once a wait has run out, later ones try the
// byte once until it is taken again.  A wrap of a trace with a file never
// waits for lock B: when it is taken, the records of that wrap are not
// written to the file and are counted in trcRecordsDropped.  Nor does it
// wait for the trace file's own lock (kivtrcfile.h): held by another
// process, the wrap's records are dropped and counted the same way.
extern uint32_t trcRecorderLockWaitMs;
extern std::atomic<uint64_t> trcRecordsDropped;
// The waits for a lock byte that ran out.  A byte that stays taken costs
// one wait: lock B held elsewhere at a wrap (the records since the last
// wrap then do not reach the trace file) holds the program, with lock A,
// for one wait, not one per wrap.
extern std::atomic<uint64_t> trcLockWaitsRunOut;

#endif
