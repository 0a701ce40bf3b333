// rarez.h - the ring buffer of the generic trace and its dump format.
//
// A ring lives in the data area of a trace control block, usually in memory
// shared by several processes, and is addressed only by offsets from its own
// control block.  Writers reserve whole 64-byte slots with one atomic add,
// write their record and seal it (sequence number, 0xCAFE and the slot count
// in the first slot, laid there at the reservation, and the complemented
// sequence number in the last 4 bytes of the last slot, stored last); no
// lock is taken on that path.  Three modes: wrap around,
// stop when full, and wrap around in 128 KiB chunks (2,048 slots) that a
// dumper drains while writers of a later lap wait for it.
//
// Chunk laps: the lap of a reservation is c / S of the 32-bit counter c, so
// it takes 2^32 / S values; laps are compared and advanced modulo that
// number, and the writers go on across the wrap of the counter.
//
// The dump-file reader is declared here too (rarezDump.cpp).
#ifndef GTRACE_RAREZ_H
#define GTRACE_RAREZ_H

#include <stddef.h>
#include <stdint.h>

#include "ecf.h"

class OSSHFile;

#define RAREZ_SLOT_SIZE 64u
#define RAREZ_CHUNK_BYTES 131072u
#define RAREZ_CHUNK_SLOTS 2048u
#define RAREZ_MAX_RECORD_SLOTS 2048u
#define RAREZ_CONTROL_SIZE 256u
#define RAREZ_SCRATCH_SIZE 131096u
#define RAREZ_SEAL_MAGIC 0xCAFEu
#define RAREZ_DUMP_INSTANT 1u
#define RAREZ_DUMP_CONTINUOUS 2u

#define RAREZ_MODE_WRAP 1u
#define RAREZ_MODE_STOP_WHEN_FULL 2u
#define RAREZ_MODE_CHUNKS 4u

#pragma pack(push, 4)

// RarezControlBlock (256 bytes; shared memory).
struct RarezControlBlock {
    uint32_t counter;        // slots handed out so far (wraps at 2^32)
    char eyeCatcher[8];      // "RAMBOCB" and a zero byte
    uint8_t unused1[116];
    uint8_t latch;           // control operations
    uint8_t unused2[3];
    uint32_t sequenceBase;
    uint32_t indexMask;
    uint32_t slotOffset;
    uint32_t chunkHeaderOffset;
    uint32_t scratchOffset;
    uint32_t size;
    uint32_t numChunks;
    uint32_t numSlots;
    uint8_t wrap;
    uint8_t chunks;
    uint8_t autoDump;
    uint8_t unused3[89];
};
static_assert(sizeof(RarezControlBlock) == RAREZ_CONTROL_SIZE);
static_assert(offsetof(RarezControlBlock, eyeCatcher) == 4 &&
              offsetof(RarezControlBlock, latch) == 128);
static_assert(offsetof(RarezControlBlock, sequenceBase) == 132 &&
              offsetof(RarezControlBlock, indexMask) == 136);
static_assert(offsetof(RarezControlBlock, slotOffset) == 140 &&
              offsetof(RarezControlBlock, scratchOffset) == 148);
static_assert(offsetof(RarezControlBlock, numSlots) == 160 &&
              offsetof(RarezControlBlock, wrap) == 164 &&
              offsetof(RarezControlBlock, autoDump) == 166);

// RarezChunkHeader (20 bytes, one per 2,048 slots; shared memory).
struct RarezChunkHeader {
    char eyeCatcher[8];  // "RAMBOCK" and a zero byte
    uint32_t count;      // slots sealed or zeroed in the chunk
    uint32_t lap;        // the pass over the buffer the chunk accepts
    uint32_t index;
};
static_assert(sizeof(RarezChunkHeader) == 20);

// The seal laid over the first 8 bytes of a record's first slot.
struct RarezSlotSeal {
    uint32_t sequence;
    uint16_t magic;  // 0xCAFE
    uint16_t slots;  // n
};
static_assert(sizeof(RarezSlotSeal) == 8);

// RarezDumpHeader (16 bytes; dump files).
struct RarezDumpHeader {
    char eyeCatcher[8];  // "@HEAD", newline, blank, zero byte
    uint32_t size;
    uint16_t kind;       // 1 instant, 2 continuous
    uint8_t wrap;
    uint8_t zero;
};
static_assert(sizeof(RarezDumpHeader) == 16);

// RarezDumpTail (32 bytes; instant dump files).
struct RarezDumpTail {
    char eyeCatcher[8];  // "@TAIL", newline, blank, zero byte
    uint32_t counter;
    uint32_t index;
    uint32_t sequenceBase;
    uint8_t truncated;
    uint8_t notSet[11];
};
static_assert(sizeof(RarezDumpTail) == 32);
static_assert(offsetof(RarezDumpTail, truncated) == 20);

#pragma pack(pop)

#define RAREZ_CB_EYE_CATCHER "RAMBOCB"
#define RAREZ_CHUNK_EYE_CATCHER "RAMBOCK"
extern const char RAREZ_HEAD_EYE_CATCHER[8];  // "@HEAD\n \0"
extern const char RAREZ_TAIL_EYE_CATCHER[8];  // "@TAIL\n \0"

// A writer's reservation between reserve and seal (process memory).
struct RarezReservation {
    unsigned char* slot;       // first slot
    RarezChunkHeader* chunk;   // chunk of the first slot, or null
    uint32_t sequence;
    uint16_t slots;            // n
    uint16_t slotsInFirstChunk;
    bool scratch;              // the record goes to the scratch area (never sealed)
    uint32_t writer;           // wrap ring: its entry in the writer table + 1; 0 none
};

// The writer table of a wrap ring without chunks (shared memory, in the
// ring's scratch area, which only a stop-when-full ring uses for records).
// Every writer holds an entry from before its reservation until after its
// seal, so that a dumper knows which slots are being written while it
// copies them.  An entry: its claim (low half: 0 free, else the holder's
// process id, or RAREZ_WRITER_UNCHECKED when the holder runs in another
// process-id namespace than the one the table names; high half: a count of
// the times it was taken), its state (RAREZ_WRITER_PENDING while the slots
// are being reserved, else the number of slots reserved; 0 for a moment
// after it is taken) and the sequence number (while pending a number not
// above the one that will be reserved).  The entry of a process that has
// died in mid-record is released by the next dumper or writer that finds
// the process gone, or ended and not yet reaped (the table header names the
// process-id namespace in which the ids are checked); a process probes a
// held entry at most once a millisecond while the ring goes less than a
// quarter lap.
#define RAREZ_WRITER_ENTRIES 8192u  // 16-byte entries after the table header
#define RAREZ_WRITER_PENDING 0xFFFFFFFFu
#define RAREZ_WRITER_UNCHECKED 0xFFFFFFFFu
struct RarezWriterTableHeader {
    uint64_t pidNamespaceDevice;  // of the ring's initialiser; 0 when unknown
    uint64_t pidNamespaceInode;
};
struct RarezWriterEntry {
    alignas(8) uint64_t claim;
    uint32_t state;
    uint32_t sequence;
};
static_assert(sizeof(RarezWriterTableHeader) == 16 && sizeof(RarezWriterEntry) == 16);
// After the entries: a 64-bit number that tells this initialisation of the
// ring from any earlier one in the same memory (a process that remembers
// what it learnt of an entry forgets it when the number changes).
#define RAREZ_WRITER_GENERATION_OFFSET \
    (sizeof(RarezWriterTableHeader) + sizeof(RarezWriterEntry) * RAREZ_WRITER_ENTRIES)
static_assert(RAREZ_WRITER_GENERATION_OFFSET + 8 <= RAREZ_SCRATCH_SIZE);

// What a dumper of an instant dump of a wrap ring learns before it copies
// the slots (process memory; rarezInstantDumpBegin fills it,
// rarezInstantDumpEnd uses and releases it).
struct RarezDumpGuard {
    uint32_t counter;           // the counter before the copy
    uint32_t rangeCount;        // sequence ranges written while copying
    uint32_t pendingCount;      // entries pending before the copy
    uint32_t* ranges;           // {first, slots} pairs, malloc'ed
    uint32_t* pending;          // {entry, taken, lower bound} triples, malloc'ed
    bool active;                // a wrap ring without chunks
};

// The state a dumper starts from (process memory).
struct RarezChunkWalker {
    RarezControlBlock* control;
    RarezChunkHeader* chunkHeaders;
    uint32_t currentChunk;
    unsigned char* firstSlot;
};

// Bytes to allocate for a ring of size bytes, or 0 when the size is not a
// power of two from 0x80000 to 0x40000000.
uint32_t rarezGetAllocSize(uint32_t size);
// The largest power of two not above x; 0 for 0.
uint32_t rarezRoundNearest2(uint32_t x);
// Initialises a ring in mode 1, 2 or 4.  Returns 0,
// ECF_RAREZ_INVALID_BUFFER_SIZE, or ECF_INVALID_PARAMETER (null block, bad mode).
EcfErrorCode rarezInitialize(RarezControlBlock* control, uint32_t size, uint32_t mode);
// Stores the process-wide full-buffer callback.
void rarezSetCallBack(void (*callback)());
// Reserve one slot, or the slots of a record of bytes bytes; returns the
// address of the record area (first slot + 8).  Never fails: a full
// stop-when-full ring hands out its scratch area.
void* rarezReserveOneSlot(RarezControlBlock* control, RarezReservation* reservation);
void* rarezReserveSlots(RarezControlBlock* control, uint32_t bytes, RarezReservation* reservation);
// Seals the reserved slots: stores the complement in the last slot (the
// first slot holds the seal since the reservation, and is not written
// again), and marks the slots again when a later lap has reserved them.
void rarezSync(RarezControlBlock* control, RarezReservation* reservation);
// Test hook: called by every writer right after its slots are handed out,
// before it writes to them (not for the scratch area); null removes it.
// Process-wide; set it while no writer runs.
void rarezSetReserveHook(void (*hook)(const RarezReservation*));
// An instant dump of a wrap ring taken while writers run: the dumper calls
// rarezInstantDumpBegin after it has taken the tail and before it copies
// the slots, and rarezInstantDumpEnd with its copy of the slots (image of
// size bytes) afterwards.  The end marks in the copy every slot that a
// writer may have written while it was copied (writers in the middle of a
// record, among them writers overtaken by a later lap, and reservations
// made meanwhile), so that the reader returns no record holding such a
// slot.  It also marks the first slot of every record in the copy that
// looks whole but whose sequence number lay more than a lap behind the
// counter at the begin: the ring had handed its slots out again before the
// copy began, and an overtaken writer that seals after a newer lap wrote
// over its slots marks them again, its own seal among them, which makes its
// record look whole with the newer bytes in it; the tail, taken before the
// begin, can still count such a record.  For other rings both do nothing.  0, or ECF_INVALID_PARAMETER /
// ECF_RAREZ_NOT_INITIALIZED; the begin may also fail for lack of memory
// (ECF_NO_MEMORY), leaving nothing to release.
EcfErrorCode rarezInstantDumpBegin(RarezControlBlock* control, RarezDumpGuard* guard);
EcfErrorCode rarezInstantDumpEnd(RarezControlBlock* control, RarezDumpGuard* guard, void* image,
                                 uint32_t size);
// Starts a new sequence.  Returns 0, ECF_NOT_SUPPORTED for chunk rings,
// ECF_INVALID_PARAMETER or ECF_RAREZ_NOT_INITIALIZED.
EcfErrorCode rarezNewSequence(RarezControlBlock* control);
// Fills the dump header (kind 1 when instant is non-zero, else 2), the
// address of the first slot and the size.
EcfErrorCode rarezGetDumpHeaderBuffer(RarezControlBlock* control, uint8_t instant,
                                      RarezDumpHeader* header, void** slots, uint32_t* size);
// Fills the first 21 bytes of the tail; the dumper zeroes the rest.
EcfErrorCode rarezGetDumpTail(RarezControlBlock* control, RarezDumpTail* tail);
// Switches auto-dump of a chunk ring; ECF_RAREZ_AUTO_DUMP_NOT_ALLOWED otherwise.
EcfErrorCode rarezAutoDumpEnabled(RarezControlBlock* control, uint8_t on);
// Fills a chunk walker; ECF_RAREZ_AUTO_DUMP_NOT_ALLOWED for a ring without chunks.
EcfErrorCode rarezInitializeChunkWalker(RarezControlBlock* control, RarezChunkWalker* walker);

// Slots a record of bytes bytes takes: (bytes + 75) / 64.
inline uint32_t rarezSlotsFor(uint32_t bytes)
{
    return (bytes + 75u) / RAREZ_SLOT_SIZE;
}
// The number of distinct laps of a ring of S slots: 2^32 / S.
inline uint64_t rarezLapModulus(uint32_t slots)
{
    return (static_cast<uint64_t>(1) << 32) / slots;
}
inline uint32_t rarezNextLap(uint32_t lap, uint32_t slots)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(lap) + 1) % rarezLapModulus(slots));
}

// --- dump-file reader (rarezDump.cpp) ---------------------------------------

// State of an open parser (process memory).
struct RarezParser {
    uint64_t firstSlotPosition;  // file position of the first slot
    uint64_t currentOffset;      // of the cursor, from the first slot
    uint64_t bytesToParse;
    unsigned char* buffer;       // owned
    uint64_t bufferStart;        // slot index of the first buffered slot
    uint32_t bufferedSlots;
    uint32_t bufferSlots;        // capacity
    uint64_t fileSlots;          // whole slots in the file after the header
    uint64_t slotsLeft;          // slots the walk still visits
    uint64_t slotIndex;          // cursor
    uint32_t numSlots;           // S
    uint32_t counter;
    uint16_t kind;
    uint8_t forward;
    uint8_t open;
    uint8_t wrapped;
    uint8_t truncated;
    uint8_t circular;            // slot indexes wrap modulo S (instant dumps, circular files)
    uint64_t* reverseList;       // reverse: record starts, oldest first (owned)
    uint64_t reverseCount;
};

// Validates the ring part of a dump file at the current position.  Returns 0
// or a catalogue code; the position is restored from step 3 on.
EcfErrorCode rarezValidateDumpFile(OSSHFile* file);
// Opens a parser over the ring part that starts at the current position.
EcfErrorCode rarezOpenDumpFileParser(OSSHFile* file, RarezParser* parser, uint8_t forward);
EcfErrorCode rarezOpenDumpFileLimitParser(OSSHFile* file, RarezParser* parser, uint8_t forward,
                                          uint8_t limited);
// The next record: its length (n x 64 - 12), or 0 at the end or when the file
// cannot be read further.  *recordOffset (may be null) receives its file
// offset; min(outLength, length) bytes are copied into out.
uint32_t rarezParseDumpFile(OSSHFile* file, RarezParser* parser, uint64_t* recordOffset,
                            void* out, uint32_t outLength);
// Frees the buffer and closes; ECF_INVALID_PARAMETER when not open.
EcfErrorCode rarezCloseDumpFileParser(RarezParser* parser);
EcfErrorCode rarezWasBufferTruncated(RarezParser* parser, uint8_t* out);
EcfErrorCode rarezDidBufferWrap(RarezParser* parser, uint8_t* out);

#endif
