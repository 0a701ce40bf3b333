// gptrace.cpp - the performance-count and code-path kinds of the generic
// trace, and the performance-count dump parser.
//
// Both kinds keep statistics in the block's data area instead of records.
// The performance-count area is an open-addressing hash of 16-byte records
// {calls, function id, total time}, updated with plain loads and stores
// (concurrent calls may lose an increment, which only disturbs the
// statistics).  The code-path area is a chained hash of 262,144 buckets, each
// guarded by a one-byte latch that is tried once and never waited for.
//
// Organisation: performance-count area and call stacks; its dump parser;
// code-path area.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "gtraceInternal.h"
#include "ossAtomic.h"
#include "ossFile.h"
#include "ossLatch.h"
#include "ossMem.h"
#include "ossParam.h"
#include "ossThread.h"
#include "ossTime.h"

// --- performance-count area ---------------------------------------------------

namespace {

#pragma pack(push, 4)
// The dump parser below copies this same 16-byte layout straight out of a file, so changing a
// field also changes how stored dumps are read. A record counts as taken once funcId is nonzero,
// whatever calls and total hold.
struct PerfRecord {
    uint32_t calls;
    uint32_t funcId;  // 0 = free
    uint64_t total;   // OSSTick sum {u32 microseconds, u32 seconds}
};
#pragma pack(pop)
static_assert(sizeof(PerfRecord) == 16);

#define GPTRACE_STACK_FRAMES 512u
#define GPTRACE_MAX_PROBES 10u
// 16,384 bytes hold exactly 1,024 records of 16 bytes, so a full buffer ends on a record boundary
// and no record is split between two reads.
#define GPTRACE_PARSER_BUFFER 16384u

#pragma pack(push, 4)
// One call in progress: the function and the tick at which it was entered, kept until
// gptraceExitThread finds it again.
struct PerfFrame {
    uint32_t funcId;
    OSSTick entry;
};
#pragma pack(pop)
static_assert(sizeof(PerfFrame) == 12);

struct PerfStack {
    PerfFrame* frames;  // 512 frames, 6,144 bytes
    // Frames in use, 0 to 512; the next push goes to frames[depth].
    uint32_t depth;
};

// The process-wide key of the per-thread call stacks; made once.
OSSHThreadSpecificDataInternal g_perfStackKey;
// Stored with release order after the key exists, so a thread that reads 1 with acquire order also
// sees the finished key.
uint32_t g_perfStackKeyMade = 0;

PerfRecord* perfRecords(GTCB* block)
{
    return reinterpret_cast<PerfRecord*>(block->dataArea());
}

// The record of funcId (claiming a free one), or null after 10 collisions.
PerfRecord* perfLookup(GTCB* block, uint32_t funcId)
{
    // The area is used as size / 16 records. Id 0 is refused because it marks a free record.
    const uint32_t n = block->options.size / sizeof(PerfRecord);
    if (n == 0 || funcId == 0) {
        return nullptr;
    }
    PerfRecord* records = perfRecords(block);
    double whole;
    // Multiplicative hash: the fractional part of id x 0.618033989 is scaled to the table. With
    // 1,000 records, id 1 gives 0.618033989 and starts at record 618. The final % n keeps the
    // index in range should the product round up to n.
    const double frac = modf(static_cast<double>(funcId) * 0.618033989, &whole);
    uint64_t index = static_cast<uint64_t>(frac * n) % n;
    uint64_t h2 = 0;
    for (uint32_t k = 0; k < GPTRACE_MAX_PROBES; ++k) {
        PerfRecord& r = records[index];
        // A free record ends the search. Records are not released one by one, so an id stored
        // earlier along this path would have been met before the gap.
        if (r.funcId == 0) {
            r.funcId = funcId;
            return &r;
        }
        if (r.funcId == funcId) {
            return &r;
        }
        // The step is worked out on the first collision, so a hit on the first probe avoids the
        // division.
        if (k == 0) {
            h2 = funcId % 988927u;
        }
        // The step grows with each collision. With n = 1,000 and id 1, h2 is 1 and the probes
        // visit 618, 619, 621, 624 and so on.
        index = (index + (k + 1) * h2) % n;
    }
    return nullptr;
}

// Fetches the calling thread's stack from the thread-specific key. With create false a missing key
// or stack gives null and nothing is allocated, which suits an exit: a thread that never pushed a
// frame has nothing to match.
PerfStack* threadStack(bool create)
{
    if (__atomic_load_n(&g_perfStackKeyMade, __ATOMIC_ACQUIRE) == 0) {
        if (!create) {
            return nullptr;
        }
        gptraceInitializeFuncStack();
    }
    void* value = nullptr;
    g_perfStackKey.get(&value);
    PerfStack* stack = static_cast<PerfStack*>(value);
    if (stack == nullptr && create) {
        stack = static_cast<PerfStack*>(malloc(sizeof(PerfStack)));
        if (stack == nullptr) {
            return nullptr;
        }
        // The key is set after both allocations have succeeded. If the second fails, the first is
        // freed and a later entry starts afresh, so a stack without frames is never stored.
        stack->frames = static_cast<PerfFrame*>(malloc(GPTRACE_STACK_FRAMES * sizeof(PerfFrame)));
        if (stack->frames == nullptr) {
            free(stack);
            return nullptr;
        }
        stack->depth = 0;
        g_perfStackKey.set(stack);
    }
    return stack;
}

}  // namespace

// The caller provides options->size bytes of data area. The options must not lie inside block,
// since the block is zeroed before they are read. The block is left with enabled at 0, so
// switching it on is a separate step.
EcfErrorCode gptraceInitialize(GTCB* block, GTOptions* options)
{
    if (options == nullptr || block == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    memset(block, 0, sizeof(GTCB));
    memset(block->dataArea(), 0, options->size);
    memcpy(&block->options, options, sizeof(GTOptions));
    block->options.filter |= GTRACE_FLT_PERFCOUNT;
    block->enabled = 0;
    block->counter = 0;
    // Stored last with release order, so that a thread which sees 1 through an acquire load also
    // sees the zeroed area and the copied options.
    __atomic_store_n(&block->initialized, 1u, __ATOMIC_RELEASE);
    return 0;
}

EcfErrorCode gptraceInitializeFuncStack()
{
    static volatile uint8_t latch = 0;  // makes the key once in the process
    OSSLatchHolder hold(&latch);
    EcfErrorCode rc = 0;
    // Tested again under the latch, because two threads may both have read 0 in threadStack; the
    // later one finds the key made and returns 0. A failed create leaves the flag at 0, so the
    // next call tries again.
    if (__atomic_load_n(&g_perfStackKeyMade, __ATOMIC_ACQUIRE) == 0) {
        rc = g_perfStackKey.create();
        if (rc == 0) {
            __atomic_store_n(&g_perfStackKeyMade, 1u, __ATOMIC_RELEASE);
        }
    }
    return rc;
}

// Pushes a frame when the call-stack filter is on, then counts the call in the hash. The count
// does not depend on the push: it is also raised when the stack is full or could not be allocated.
void gptraceEntryThread(uint32_t tidLow, uint32_t tidHigh, uint32_t funcId, OSSTick time)
{
    GTCB* block = g_pGTCB;
    if (block == nullptr) {
        return;
    }
    const uint32_t filter = block->options.filter;
    // The option check is made here only when one of these filter bits is set, whereas the exit
    // path makes it unconditionally. It receives the addresses of the tick's two halves, so the
    // frame below stores whatever they hold afterwards.
    if (filter & GTRACE_FLT_PERF_FILTERS) {
        if (!gtracePreOptions(block, GTRACE_TYPE_ENTRY, funcId, 0, tidLow, tidHigh,
                              &time.microseconds, &time.seconds)) {
            return;
        }
    }
    if (filter & GTRACE_FLT_CALLSTACK) {
        PerfStack* stack = threadStack(true);
        if (stack != nullptr) {
            if (stack->depth < GPTRACE_STACK_FRAMES) {
                stack->frames[stack->depth] = PerfFrame{funcId, time};
                ++stack->depth;
            }
        }
    }
    PerfRecord* record = perfLookup(block, funcId);
    if (record == nullptr) {
        // No record was available: ten probes collided, the id is 0, or the area is smaller than
        // one record. These calls are tallied in the block's counter with an atomic add, unlike
        // the plain increment of a record.
        ossLinuxIA32FetchAndAdd32Internal(&block->counter, 1);
        return;
    }
    ++record->calls;
}

// Adds elapsed time and leaves calls alone. The entry tick comes from the frame that
// gptraceEntryThread pushed on the same thread, so without the call-stack filter total does not
// change.
void gptraceExitThread(uint32_t tidLow, uint32_t tidHigh, uint32_t funcId, OSSTick time)
{
    GTCB* block = g_pGTCB;
    if (block == nullptr) {
        return;
    }
    if (!gtracePreOptions(block, GTRACE_TYPE_EXIT, funcId, 0, tidLow, tidHigh, &time.microseconds,
                          &time.seconds)) {
        return;
    }
    if (!(block->options.filter & GTRACE_FLT_CALLSTACK)) {
        return;
    }
    PerfStack* stack = threadStack(false);
    if (stack == nullptr || stack->depth == 0 || stack->frames == nullptr) {
        return;
    }
    for (uint32_t i = stack->depth; i-- > 0;) {
        if (stack->frames[i].funcId != funcId) {
            continue;
        }
        PerfRecord* record = perfLookup(block, funcId);
        if (record != nullptr) {
            // Spent time is exit tick minus entry tick; the last argument selects subtraction here
            // and addition below. Ticks are pairs of seconds and microseconds, so a plain 64-bit
            // subtraction would borrow 2^32 microseconds from the seconds instead of one million.
            const uint64_t spent = OSSTickStorage::addOrSubtract(
                time.asUint64(), stack->frames[i].entry.asUint64(), 1000, 0);
            record->total = OSSTickStorage::addOrSubtract(record->total, spent, 1000, OSS_TICK_ADD);
        }
        // Drops the matched frame and those above it, such as callees whose exit was not traced.
        // With depth 5 and a match at frame 2, depth becomes 2.
        stack->depth = i;
    }
}

void _gptraceEntry(uint32_t threadId, uint32_t funcId, OSSTick time)
{
    gptraceEntryThread(threadId, 0, funcId, time);
}

void _gptraceExit(uint32_t threadId, uint32_t funcId, OSSTick time)
{
    gptraceExitThread(threadId, 0, funcId, time);
}

// Empties the hash but keeps the options, the block's counter and the per-thread stacks. A call in
// progress during the clear can therefore add time later to a fresh record whose calls is 0.
EcfErrorCode gptraceClear()
{
    GTCB* block = g_pGTCB;
    if (block == nullptr || block->initialized == 0) {
        return ECF_GTRACE_NOT_INITIALIZED;
    }
    memset(block->dataArea(), 0, block->options.size);
    return 0;
}

// --- performance-count dump parser ----------------------------------------------

namespace {

// Reads up to length bytes into buffer (several reads when the system gives
// fewer); *count receives the bytes read.  Returns 0 when all were read,
// ECF_FILE_EOF when the file ended first, or the read's failure.
EcfErrorCode readSome(OSSHFile* file, void* buffer, uint32_t length, uint32_t* count)
{
    *count = 0;
    while (*count < length) {
        OSSFileReadParam param{OSS_PARAM_VERSION, length - *count, 0};
        uint32_t got = 0;
        const EcfErrorCode rc = file->read(&param, static_cast<char*>(buffer) + *count, &got);
        *count += got;
        if (rc == ECF_FILE_EOF) {
            // An end-of-file result that still delivered bytes is not yet the end: the loop reads
            // again if the buffer has room. If those bytes filled it, the loop ends and the result
            // is 0.
            if (got == 0) {
                return ECF_FILE_EOF;
            }
            continue;
        }
        if (rc != 0) {
            return rc;
        }
    }
    return 0;
}

}  // namespace

// Makes readSome, which has internal linkage here, callable from other sources.
EcfErrorCode gtraceReadFull(OSSHFile* file, void* buffer, uint32_t length, uint32_t* count)
{
    return readSome(file, buffer, length, count);
}

// The file must stand at the start of the dump header. That position is kept in startPosition, the
// header is skipped by a seek, and the first buffer is read ahead, so the file position runs ahead
// of the records handed out. The header argument supplies the area size.
EcfErrorCode gptraceOpenDumpFileParser(_GTDumpHeader* header, OSSHFile* file,
                                       PerfCountParser* parser)
{
    if (file == nullptr || parser == nullptr || header == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    memset(parser, 0, sizeof(*parser));
    OSSFileSeekParam here{OSS_PARAM_VERSION, 0, OSS_FILE_SEEK_CURRENT, 0};
    uint64_t position = 0;
    EcfErrorCode rc = file->seek(&here, &position);
    if (rc != 0) {
        return rc;
    }
    void* buffer = nullptr;
    rc = _ossMemAlloc(&buffer, 0, GPTRACE_PARSER_BUFFER, 0, "gptrace", __LINE__);
    if (rc != 0) {
        return rc;
    }
    parser->startPosition = position;
    parser->buffer = static_cast<unsigned char*>(buffer);
    parser->cursor = parser->buffer;
    // Counts slots of the hash, free ones included: an area of 65,536 bytes gives 4,096.
    parser->numRecords = header->options.size / sizeof(PerfRecord);
    parser->open = 1;
    OSSFileSeekParam skip{OSS_PARAM_VERSION, sizeof(RarezDumpHeader), OSS_FILE_SEEK_CURRENT, 0};
    rc = file->seek(&skip, nullptr);
    if (rc == 0) {
        rc = readSome(file, parser->buffer, GPTRACE_PARSER_BUFFER, &parser->buffered);
    }
    // A dump shorter than the buffer is normal. The bytes that did arrive are counted in buffered
    // and still get parsed; endOfFile stops a further read.
    if (rc == ECF_FILE_EOF || rc == ECF_FILE_SEEK_BEYOND_EOF) {
        parser->endOfFile = 1;
        return 0;
    }
    if (rc != 0) {
        _ossMemFree(&buffer, 0, 0, "gptrace", __LINE__);
        parser->buffer = nullptr;
        parser->open = 0;
    }
    return rc;
}

// Returns 16 for the next used record and 0 otherwise. The 0 covers the end of the data, a read
// failure and a parser that is not open, so the return value does not tell them apart.
uint32_t gptraceParseRecords(OSSHFile* file, PerfCountParser* parser, uint64_t*, void* out,
                             uint32_t outLength)
{
    if (file == nullptr || parser == nullptr || parser->open == 0) {
        return 0;
    }
    for (;;) {
        if (parser->consumed >= parser->buffered) {
            if (parser->endOfFile) {
                return 0;
            }
            const EcfErrorCode rc =
                readSome(file, parser->buffer, GPTRACE_PARSER_BUFFER, &parser->buffered);
            parser->consumed = 0;
            parser->cursor = parser->buffer;
            if (rc == ECF_FILE_EOF) {
                parser->endOfFile = 1;
            } else if (rc != 0) {
                return 0;
            }
            if (parser->buffered == 0) {
                return 0;
            }
        }
        // Fewer than 16 bytes are left at the end of a cut-off file; they are not handed out as a
        // record.
        if (parser->buffered - parser->consumed < sizeof(PerfRecord)) {
            return 0;
        }
        // Free slots count too, since numRecords is the size of the table. The limit keeps bytes
        // that follow the area from being taken for records.
        if (++parser->recordsPassed > parser->numRecords) {
            return 0;
        }
        PerfRecord record;
        memcpy(&record, parser->cursor, sizeof(record));
        parser->cursor += sizeof(PerfRecord);
        parser->consumed += sizeof(PerfRecord);
        if (record.funcId != 0) {
            if (out != nullptr && outLength != 0) {
                // As much of the record as the caller's buffer holds.
                memcpy(out, &record, outLength < sizeof(record) ? outLength : sizeof(record));
            }
            return sizeof(PerfRecord);
        }
    }
}

// Releases the buffer but leaves the file to the caller. The parser is marked closed even when the
// release reports a failure, so a second close returns ECF_INVALID_PARAMETER instead of freeing
// twice.
EcfErrorCode gptraceCloseDumpFileParser(PerfCountParser* parser)
{
    if (parser == nullptr || parser->open == 0) {
        return ECF_INVALID_PARAMETER;
    }
    void* buffer = parser->buffer;
    const EcfErrorCode rc = _ossMemFree(&buffer, 0, 0, "gptrace", __LINE__);
    parser->buffer = nullptr;
    parser->open = 0;
    return rc;
}

// --- code-path area -------------------------------------------------------------

namespace {

// Must stay a power of two, because codePathHash reduces its result with a mask of this value
// minus 1.
#define GCTRACE_BUCKETS 262144u
#define GCTRACE_BUCKET_OFFSET 28u
#define GCTRACE_ENTRY_SPACE 0x30001Cu
#define GCTRACE_ENTRY_BYTES 28u
#define GCTRACE_HISTOGRAM_BYTES 256u
#define GCTRACE_PAUSE_MS 5000u

#pragma pack(push, 4)
// Sits at the start of the area. Positions in the area are byte offsets from that start, not
// pointers, so the table does not depend on the address at which it is mapped. allocLatch guards
// the advance of nextFree.
struct CodePathHeader {
    uint8_t allocLatch;
    uint8_t unused[3];
    uint32_t bucketOffset;  // 28
    uint32_t zero;
    uint64_t entryOffset;   // 0x30001C
    uint64_t nextFree;
};
// The latch covers first and the entries chained from it.
struct CodePathBucket {
    uint64_t first;  // 0 = empty
    uint8_t latch;
    uint8_t unused[3];
};
struct CodePathEntry {
    uint32_t funcId;
    uint16_t type;
    uint16_t probe;
    uint32_t hits;
    uint64_t histogram;  // exit entries: offset of 64 x u32 counters
    // Offset of the next entry in the bucket. 0 ends the chain and cannot be an entry, as the
    // header lies there.
    uint64_t next;
};
#pragma pack(pop)
static_assert(sizeof(CodePathHeader) == 28 && offsetof(CodePathHeader, entryOffset) == 12 &&
              offsetof(CodePathHeader, nextFree) == 20);
static_assert(sizeof(CodePathBucket) == 12);
static_assert(sizeof(CodePathEntry) == GCTRACE_ENTRY_BYTES &&
              offsetof(CodePathEntry, histogram) == 12 && offsetof(CodePathEntry, next) == 20);
// 28 + 262,144 x 12 = 3,145,756, which is 0x30001C: the entries begin right behind the last
// bucket.
static_assert(GCTRACE_BUCKET_OFFSET + GCTRACE_BUCKETS * sizeof(CodePathBucket) ==
              GCTRACE_ENTRY_SPACE);

inline unsigned char* codePathArea(GTCB* block)
{
    return block->dataArea();
}

inline CodePathBucket* buckets(unsigned char* area)
{
    return reinterpret_cast<CodePathBucket*>(area + GCTRACE_BUCKET_OFFSET);
}

// Shift, add and xor steps, with sums wrapping at 32 bits, spread neighbouring inputs. The mask
// keeps 18 bits, so the result is a valid bucket; an input of 1 gives 162,743.
uint32_t codePathHash(uint32_t h)
{
    h += h << 12;
    h ^= h >> 22;
    h += h << 4;
    h ^= h >> 9;
    h += h << 10;
    h ^= h >> 2;
    h += h << 7;
    h ^= h >> 12;
    return h & (GCTRACE_BUCKETS - 1);
}

// The attached block when it counts passes now, else null.
GTCB* activeCodePathBlock()
{
    // Read once, so that the tests and the returned pointer concern the same block.
    GTCB* block = g_pGTCB;
    if (block == nullptr || block->initialized == 0 || block->enabled == 0 ||
        block->options.kind != GTRACE_KIND_CODEPATH ||
        !(block->options.filter & GTRACE_FLT_CODEPATH)) {
        return nullptr;
    }
    return block;
}

void countPass(uint32_t funcId, uint32_t probe, uint32_t type, bool exit, uint64_t bits)
{
    GTCB* block = activeCodePathBlock();
    if (block == nullptr) {
        return;
    }
    unsigned char* area = codePathArea(block);
    CodePathHeader* header = reinterpret_cast<CodePathHeader*>(area);
    const uint32_t h = exit ? funcId + 0xEA6754CBu : funcId + probe * 32769u;
    CodePathBucket& bucket = buckets(area)[codePathHash(h)];
    // The state is tested again just before the latch, in case an initialise or clear has begun. A
    // busy bucket means this pass is not counted; a traced thread does not wait.
    if (activeCodePathBlock() == nullptr ||
        ossLinuxIA32AtomicTryLock8Internal(&bucket.latch) != 0) {
        return;
    }
    const uint64_t size = block->options.size;
    uint64_t offset = bucket.first;
    CodePathEntry* found = nullptr;
    // An entry must lie wholly inside the area, and the number of steps is limited to the entries
    // that could fit, so a damaged or circular chain still ends.
    for (uint32_t guard = 0; offset != 0 && offset + GCTRACE_ENTRY_BYTES <= size &&
                             guard < (size / GCTRACE_ENTRY_BYTES);
         ++guard) {
        CodePathEntry* e = reinterpret_cast<CodePathEntry*>(area + offset);
        if (e->funcId == funcId && e->type == type) {
            found = e;
            break;
        }
        offset = e->next;
    }
    if (found != nullptr) {
        ++found->hits;
        // Bit i of bits raises counter i: a value of 5 adds one to counters 0 and 2. The bounds
        // test keeps all 256 bytes inside the area.
        if (exit && bits != 0 && found->histogram != 0 &&
            found->histogram + GCTRACE_HISTOGRAM_BYTES <= size) {
            uint32_t* counters = reinterpret_cast<uint32_t*>(area + found->histogram);
            for (uint32_t i = 0; i < 64; ++i) {
                counters[i] += static_cast<uint32_t>((bits >> i) & 1u);
            }
        }
    } else {
        // An exit entry takes 28 + 256 = 284 bytes, its counters directly behind it; other entries
        // take 28.
        const uint64_t need = exit ? GCTRACE_ENTRY_BYTES + GCTRACE_HISTOGRAM_BYTES
                                   : GCTRACE_ENTRY_BYTES;
        // The allocation latch is tried while the bucket latch is held. If it is busy or the area
        // is full, the pass is dropped and the bucket latch is still released below.
        if (activeCodePathBlock() != nullptr && header->nextFree + need < size &&
            ossLinuxIA32AtomicTryLock8Internal(&header->allocLatch) == 0) {
            const uint64_t at = header->nextFree;
            header->nextFree = at + need;
            CodePathEntry* e = reinterpret_cast<CodePathEntry*>(area + at);
            e->funcId = funcId;
            e->type = static_cast<uint16_t>(type);
            e->probe = static_cast<uint16_t>(exit ? 0 : probe);
            e->hits = 1;
            e->histogram = 0;
            if (exit) {
                e->histogram = at + GCTRACE_ENTRY_BYTES;
                uint32_t* counters = reinterpret_cast<uint32_t*>(area + e->histogram);
                for (uint32_t i = 0; i < 64; ++i) {
                    counters[i] = static_cast<uint32_t>((bits >> i) & 1u);
                }
            }
            // Linked in after its fields are filled, at the head of the chain, so the newest entry
            // is found first.
            e->next = bucket.first;
            bucket.first = at;
            ossLinuxIA32AtomicReleaseLock8Internal(&header->allocLatch);
        }
    }
    ossLinuxIA32AtomicReleaseLock8Internal(&bucket.latch);
}

// Resets the chain heads and leaves the latches alone, so a latch held at this moment is still
// released by its holder.
void clearCodePathTable(unsigned char* area)
{
    CodePathBucket* b = buckets(area);
    for (uint32_t i = 0; i < GCTRACE_BUCKETS; ++i) {
        b[i].first = 0;
    }
}

}  // namespace

EcfErrorCode gctraceInitialize(GTCB* block, GTOptions* options)
{
    if (options == nullptr) {
        return ECF_INVALID_ADDRESS;
    }
    if (options->size == 0) {
        return ECF_GTRACE_INVALID_BUFFER_SIZE;
    }
    if (block == nullptr) {
        return ECF_INVALID_ADDRESS;
    }
    // Passes are stopped before the pause and the area is rebuilt after it; with the opposite
    // order, running trace points could write into a table being zeroed.
    __atomic_store_n(&block->enabled, 0u, __ATOMIC_RELEASE);
    ossSleep(GCTRACE_PAUSE_MS);  // trace points already running finish
    memcpy(&block->options, options, sizeof(GTOptions));
    block->options.kind = GTRACE_KIND_CODEPATH;
    // Held back until the table is ready, since activeCodePathBlock requires this bit. enabled
    // stays 0 on return, so counting also waits for the caller to set it.
    block->options.filter &= ~GTRACE_FLT_CODEPATH;
    block->counter = 0;
    unsigned char* area = codePathArea(block);
    CodePathHeader* header = reinterpret_cast<CodePathHeader*>(area);
    if (options->size < GCTRACE_ENTRY_SPACE) {
        return ECF_GTRACE_INVALID_BUFFER_SIZE;
    }
    memset(header, 0, sizeof(*header));
    header->bucketOffset = GCTRACE_BUCKET_OFFSET;
    header->entryOffset = GCTRACE_ENTRY_SPACE;
    header->nextFree = GCTRACE_ENTRY_SPACE;
    memset(buckets(area), 0, GCTRACE_BUCKETS * sizeof(CodePathBucket));
    memset(area + GCTRACE_ENTRY_SPACE, 0, options->size - GCTRACE_ENTRY_SPACE);
    __atomic_store_n(&block->initialized, 1u, __ATOMIC_RELEASE);
    block->options.filter |= GTRACE_FLT_CODEPATH;
    return 0;
}

// Blocks the caller for about five seconds. Counting is switched off, the chains and entry space
// are emptied, and the former enabled value is put back, so a block that was disabled stays
// disabled.
EcfErrorCode gctraceClear()
{
    GTCB* block = g_pGTCB;
    if (block == nullptr || block->initialized == 0) {
        return ECF_GTRACE_NOT_INITIALIZED;
    }
    const uint32_t enabled = block->enabled;
    __atomic_store_n(&block->enabled, 0u, __ATOMIC_RELEASE);
    ossSleep(GCTRACE_PAUSE_MS);
    block->options.filter &= ~GTRACE_FLT_CODEPATH;
    unsigned char* area = codePathArea(block);
    clearCodePathTable(area);
    const uint32_t size = block->options.size;
    if (size > GCTRACE_ENTRY_SPACE) {
        memset(area + GCTRACE_ENTRY_SPACE, 0, size - GCTRACE_ENTRY_SPACE);
    }
    // Allocation starts over at the first entry. This must go with the emptied chains, or new
    // entries would overwrite ones that are still linked.
    reinterpret_cast<CodePathHeader*>(area)->nextFree = GCTRACE_ENTRY_SPACE;
    block->options.filter |= GTRACE_FLT_CODEPATH;
    __atomic_store_n(&block->enabled, enabled, __ATOMIC_RELEASE);
    return 0;
}

void _gctraceProbe(uint32_t funcId, uint32_t probe, uint32_t type)
{
    countPass(funcId, probe, type, false, 0);
}

// Exits use probe 0 and the exit type, and carry the 64 bits that feed the entry's histogram.
void _gctraceExit(uint32_t funcId, uint64_t bits)
{
    countPass(funcId, 0, GTRACE_TYPE_EXIT, true, bits);
}

EcfErrorCode gctraceValidateTraceType()
{
    if (g_pGTCB == nullptr) {
        return ECF_INVALID_ADDRESS;
    }
    if (g_pGTCB->options.kind != GTRACE_KIND_CODEPATH) {
        return ECF_INVALID_PARAMETER;
    }
    return 0;
}

// Hands out the address of the data area, not a number. A null out is accepted and turns the call
// into a test for an attached block.
EcfErrorCode gctraceGetOffset(void** out)
{
    if (g_pGTCB == nullptr) {
        return ECF_INVALID_ADDRESS;
    }
    if (out != nullptr) {
        *out = codePathArea(g_pGTCB);
    }
    return 0;
}
