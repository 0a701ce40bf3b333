// gtrace.cpp - the generic trace's control block, option filters and record
// writers.
//
// Organisation: process-wide state; life cycle and control calls; the
// filters; the common record path that every writer goes through; the
// writers themselves.
//
// The record path: a writer with no filter bit of 0x1EA3E set goes straight
// to one slot reservation, plain stores and the seal; otherwise it runs the
// filters (or hands the call to a statistics kind).  Items of the variable
// writers are read from the argument list twice, once to size the record and
// once to copy them, so the path never allocates.
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include "gtraceInternal.h"
#include "ossAtomic.h"
#include "ossTime.h"

// --- process-wide state -------------------------------------------------------

GTCB* g_pGTCB = nullptr;

namespace {

// Each ring record is stamped with this id, and the process filter compares its entries against
// it. gtraceAttach and gtraceSetProcessID set it; gtraceDetach leaves it as it was.
uint32_t m_processID = 0xFFFFFFFFu;
uint32_t m_fixedData1 = 0xFFFFFFFFu;
uint32_t m_fixedData2 = 0xFFFFFFFFu;
GTAppCallback m_pfnAppCallback = nullptr;
GTDisableCallback m_pfnDisableCallback = nullptr;
GTPreTraceCallback m_pfnAppPreTraceCallback = nullptr;

// Random-sleep state, per process; relaxed updates suffice (only the spread
// of the sleeps depends on them).
uint32_t g_randSeeded = 0;
// State of rand_r between calls. _gtraceRandSleep puts the fixed seed 1020 here on its first run,
// so processes draw the same sequence as long as a single thread draws.
uint32_t g_rand = 0;
// Counts the calls since the last sleep, starting at 1 so that a comparison with stopRc = n lets
// the n-th call sleep.
uint32_t g_randCounter = 1;

}  // namespace

// --- life cycle and control ---------------------------------------------------

uint32_t gtraceGetAllocSize(uint32_t size)
{
    // A zero from the ring means no usable size and is passed on as zero; adding the header to it
    // would make a failure look like a small valid size.
    const uint32_t ring = rarezGetAllocSize(size);
    return ring == 0 ? 0 : ring + GTRACE_HEADER_SIZE;
}

// Prepares an area in place and leaves it disabled; gtraceAttach and gtraceEnable are separate
// steps. The options are checked before the block, so a bad size is reported even when block is
// null. The two statistics kinds have their own initialisers and return before any of the ring
// set-up below.
EcfErrorCode gtraceInitialize(GTCB* block, GTOptions* options)
{
    if (options == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    if (options->size < GTRACE_MIN_SIZE || options->size > GTRACE_MAX_SIZE) {
        return ECF_GTRACE_INVALID_BUFFER_SIZE;
    }
    if (block == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    switch (gtraceKindOf(options->kind)) {
    case GTRACE_PERFCOUNT:
        return gptraceInitialize(block, options);
    case GTRACE_CODEPATH:
        return gctraceInitialize(block, options);
    case GTRACE_RING:
        break;
    }
    const uint32_t kind = options->kind;
    // A ring needs at least one of these kind bits. GTRACE_KIND_RANDSLEEP alone is enough, and
    // then the mode chosen below is RAREZ_MODE_STOP_WHEN_FULL.
    if ((kind & (GTRACE_KIND_CHUNKS | GTRACE_KIND_WRAP | GTRACE_KIND_STOP_WHEN_FULL |
                 GTRACE_KIND_RANDSLEEP)) == 0) {
        return ECF_INVALID_PARAMETER;
    }
    // Only the control block is cleared here, which also drops the initialized and enabled flags.
    // If the ring set-up then fails, the early return leaves initialized at 0, so the area is not
    // taken for a usable one.
    memset(block, 0, sizeof(GTCB));
    // Chunks win over wrap when both bits are set, and stop-when-full is what remains when neither
    // is.
    const uint32_t mode = (kind & GTRACE_KIND_CHUNKS)  ? RAREZ_MODE_CHUNKS
                          : (kind & GTRACE_KIND_WRAP) ? RAREZ_MODE_WRAP
                                                      : RAREZ_MODE_STOP_WHEN_FULL;
    const EcfErrorCode rc = rarezInitialize(gtraceRingOf(block), options->size, mode);
    if (rc != 0) {
        return rc;
    }
    memcpy(&block->options, options, sizeof(GTOptions));
    // Starts at 1 because the stop rule in writeRecord compares the value from before its
    // increment with stopCount.
    block->counter = 1;
    block->enabled = 0;
    // Set last and with release order, so the options and the ring set-up cannot be ordered after
    // the flag that announces them.
    __atomic_store_n(&block->initialized, 1u, __ATOMIC_RELEASE);
    return 0;
}

// Ties this process to an area, which must already hold its options because the kind is read from
// it below. The callbacks and the process id live in process-wide variables, not in the block, so
// each process that attaches brings its own.
EcfErrorCode gtraceAttach(GTCB* block, uint32_t processId, GTAppCallback appCallback,
                          GTDisableCallback disableCallback, GTPreTraceCallback preTraceCallback)
{
    if (block == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    OSSTickConversionFactor::initialize();
    m_processID = processId;
    m_pfnAppCallback = appCallback;
    m_pfnDisableCallback = disableCallback;
    m_pfnAppPreTraceCallback = preTraceCallback;
    // Gives the ring code a way to switch tracing off through this file, which also runs the
    // application's disable callback.
    rarezSetCallBack(gtraceDisableCallBack);
    // Writers take a non-null pointer as the sign that tracing is attached, so it is assigned
    // after the values they use along with it.
    g_pGTCB = block;
    if (gtraceKindOf(block->options.kind) == GTRACE_PERFCOUNT &&
        (block->options.filter & GTRACE_FLT_CALLSTACK)) {
        gptraceInitializeFuncStack();
    }
    return 0;
}

// Forgets the area without touching it: the block stays allocated and its enabled flag keeps its
// value. The process id and the fixed data also survive. Calling it while nothing is attached does
// no harm and returns 0.
EcfErrorCode gtraceDetach()
{
    g_pGTCB = nullptr;
    m_pfnAppCallback = nullptr;
    m_pfnDisableCallback = nullptr;
    m_pfnAppPreTraceCallback = nullptr;
    return 0;
}

EcfErrorCode gtraceEnable()
{
    const EcfErrorCode rc = gtraceCheckAttached();
    if (rc == 0) {
        __atomic_store_n(&g_pGTCB->enabled, 1u, __ATOMIC_RELEASE);
    }
    return rc;
}

// The flag is cleared before the callback runs, so the callback already sees tracing as off. The
// callback runs on each successful call, even if tracing was disabled before.
EcfErrorCode gtraceDisable()
{
    const EcfErrorCode rc = gtraceCheckAttached();
    if (rc == 0) {
        __atomic_store_n(&g_pGTCB->enabled, 0u, __ATOMIC_RELEASE);
        if (m_pfnDisableCallback != nullptr) {
            m_pfnDisableCallback();
        }
    }
    return rc;
}

// Counterpart of gtraceDisable for the ring code, which gets no return code. It tests the pointer
// itself because it stays registered after gtraceDetach, and then it has nothing to do.
void gtraceDisableCallBack()
{
    if (g_pGTCB != nullptr && g_pGTCB->initialized != 0) {
        __atomic_store_n(&g_pGTCB->enabled, 0u, __ATOMIC_RELEASE);
        if (m_pfnDisableCallback != nullptr) {
            m_pfnDisableCallback();
        }
    }
}

EcfErrorCode gtraceGetOptions(GTOptions* out)
{
    const EcfErrorCode rc = gtraceCheckAttached();
    if (rc != 0) {
        return rc;
    }
    if (out == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    memcpy(out, &g_pGTCB->options, sizeof(GTOptions));
    return 0;
}

// Hands out the live options, not a copy as gtraceGetOptions does. Changes made through the
// pointer act on later records at once and skip the adjustments of gtraceSetOptions. The pointer
// is good only as long as the block is.
EcfErrorCode gtraceGetOptionsPtr(GTOptions** out)
{
    const EcfErrorCode rc = gtraceCheckAttached();
    if (rc != 0) {
        return rc;
    }
    if (out == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    *out = &g_pGTCB->options;
    return 0;
}

// Replaces only the settable range of the options; everything outside that range keeps the value
// given at initialisation. The options are not swapped as a unit, so a writer running at the same
// time can see a mix of old and new values.
EcfErrorCode gtraceSetOptions(GTOptions* options)
{
    const EcfErrorCode rc = gtraceCheckAttached();
    if (rc != 0) {
        return rc;
    }
    if (options == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    GTOptions& mine = g_pGTCB->options;
    if (gtraceKindOf(mine.kind) == GTRACE_PERFCOUNT) {
        // This clears the bits in the caller's own structure, so the caller sees the change after
        // the call. It has to happen before the copy to have an effect on the block.
        options->filter &= ~(GTRACE_FLT_TIMESTAMP | GTRACE_FLT_CALLSTACK);
    }
    memcpy(reinterpret_cast<unsigned char*>(&mine) + GTRACE_SETTABLE_OPTIONS_OFFSET,
           reinterpret_cast<const unsigned char*>(options) + GTRACE_SETTABLE_OPTIONS_OFFSET,
           GTRACE_SETTABLE_OPTIONS_SIZE);
    // Filter bits that follow from the kind are put back whatever the caller passed. writeRecord
    // reaches the statistics and random-sleep branches only through the slow-path filter bits, so
    // a caller's filter must not be able to drop them.
    if (mine.kind & GTRACE_KIND_PERFCOUNT) {
        mine.filter |= GTRACE_FLT_PERFCOUNT;
    }
    if (mine.kind & GTRACE_KIND_RANDSLEEP) {
        mine.filter |= GTRACE_FLT_RANDSLEEP;
    }
    if (mine.kind & GTRACE_KIND_CODEPATH) {
        mine.filter |= GTRACE_FLT_CODEPATH;
    }
    return 0;
}

// Empties the trace in the way its kind requires: the statistics kinds reset themselves, while a
// ring starts a new sequence. The options and the stop counter are not touched here for a ring.
EcfErrorCode gtraceClear()
{
    const EcfErrorCode rc = gtraceCheckAttached();
    if (rc != 0) {
        return rc;
    }
    switch (gtraceKindOf(g_pGTCB->options.kind)) {
    case GTRACE_PERFCOUNT:
        return gptraceClear();
    case GTRACE_CODEPATH:
        return gctraceClear();
    case GTRACE_RING:
        break;
    }
    return rarezNewSequence(gtraceRingOf(g_pGTCB));
}

void gtraceSetProcessID(uint32_t processId)
{
    m_processID = processId;
}
uint32_t gtraceGetProcessID()
{
    return m_processID;
}
void gtraceSetFixedData1(uint32_t value)
{
    m_fixedData1 = value;
}
uint32_t gtraceGetFixedData1()
{
    return m_fixedData1;
}
void gtraceSetFixedData2(uint32_t value)
{
    // Besides being stamped into ring records, this value is what the GTRACE_FLT_FIXED_DATA2
    // filter looks up in its list, so changing it can turn records on or off.
    m_fixedData2 = value;
}
uint32_t gtraceGetFixedData2()
{
    return m_fixedData2;
}
GTAppCallback gtraceGetAppCallBackFnPtr()
{
    return m_pfnAppCallback;
}
GTPreTraceCallback gtraceGetAppPreTraceCallBackFnPtr()
{
    return m_pfnAppPreTraceCallback;
}

// Attached says nothing about the state of the area; gtraceIsInitialized and gtraceIsEnabled test
// that as well.
bool gtraceIsAttached()
{
    return g_pGTCB != nullptr;
}

bool gtraceIsInitialized()
{
    return g_pGTCB != nullptr && g_pGTCB->initialized != 0;
}

bool gtraceIsEnabled()
{
    // The pointer is read into a local so that the value tested is the one followed, even if
    // gtraceDetach clears the global in between.
    const GTCB* block = g_pGTCB;
    return block != nullptr && block->enabled != 0;
}

GTCB* gtraceGetAttachedBlock()
{
    return g_pGTCB;
}

// --- filters ------------------------------------------------------------------

namespace {

// Bits count from the low end of each byte: n = 13 looks at byte 1, bit 5. There is no range
// check, so the caller must keep n inside the array.
inline bool maskBit(const uint8_t* bits, uint32_t n)
{
    return (bits[n / 8] >> (n % 8)) & 1u;
}

}  // namespace

// Runs the active filters one after another and returns false at the first that rejects, so a
// record has to pass all that are switched on. The two time outputs are written only for an
// accepted record with GTRACE_FLT_TIMESTAMP set; the caller must preset them.
bool gtracePreOptions(const GTCB* block, uint32_t type, uint32_t funcId, uint32_t probe,
                      uint32_t tidLow, uint32_t tidHigh, uint32_t* microseconds,
                      uint32_t* seconds)
{
    const GTOptions& o = block->options;
    const uint32_t filter = o.filter;
    if (filter & GTRACE_FLT_ERRORS_ONLY) {
        // The type is a bit number in a 32-bit set. The range test comes first because shifting by
        // 32 or more is undefined; such types are rejected.
        if (type >= 32 || !((GTRACE_ERRORS_ONLY_TYPES >> type) & 1u)) {
            return false;
        }
    }
    if (filter & GTRACE_FLT_PROCESS) {
        // The count comes from the options and is capped at the array size, so an oversized count
        // cannot lead the loop past the end.
        uint32_t n = o.numProcessEntries;
        if (n > GTRACE_MAX_PROCESS_ENTRIES) {
            n = GTRACE_MAX_PROCESS_ENTRIES;
        }
        bool accepted = false;
        // Bit 0 of an entry's flags marks it as in use, and bit 1 asks for the thread id to match
        // as well as the process. One match is enough. With no entry in use nothing is accepted,
        // so an empty list blocks every record.
        for (uint32_t i = 0; i < n && !accepted; ++i) {
            const GTProcessEntry& e = o.processEntries[i];
            if (!(e.flags & 1u)) {
                continue;
            }
            accepted = e.processId == m_processID &&
                       (!(e.flags & 2u) || (e.threadLow == tidLow && e.threadHigh == tidHigh));
        }
        if (!accepted) {
            return false;
        }
    }
    if (filter & GTRACE_FLT_FIXED_DATA2) {
        uint32_t n = o.numFixedData2;
        if (n > GTRACE_MAX_FIXED_DATA2) {
            n = GTRACE_MAX_FIXED_DATA2;
        }
        // As with processes, one equal value accepts the record and an empty list rejects it.
        bool accepted = false;
        for (uint32_t i = 0; i < n && !accepted; ++i) {
            accepted = o.fixedData2[i] == m_fixedData2;
        }
        if (!accepted) {
            return false;
        }
    }
    if (filter & GTRACE_FLT_FLATMASK) {
        const GTMask& m = o.flatMask;
        const uint32_t f = ECF_FUNCID_FUNCTION(funcId);
        // Product, type, component, function and category must all be allowed. The range tests on
        // type and function stand before their lookups, and short-circuit evaluation keeps maskBit
        // from indexing outside those arrays.
        if (!maskBit(m.products, ECF_FUNCID_PRODUCT(funcId)) || type >= 16 ||
            !maskBit(m.types, type) || !maskBit(m.components, ECF_FUNCID_COMPONENT(funcId)) ||
            f >= GTM_NUM_FUNCTIONS || !maskBit(m.functions, f) ||
            !((m.category >> ECF_FUNCID_CATEGORY(funcId)) & 1u)) {
            return false;
        }
    } else if (filter & GTRACE_FLT_HIERMASK) {
        // Consulted only when the flat mask is off; if both bits are set the flat mask alone
        // decides. Unlike the flat mask, this one also takes the probe into account.
        if (!o.hierMask.gtmIsElemInMask(funcId, type, probe)) {
            return false;
        }
    }
    // Done last so that rejected records do not pay for reading the clock.
    if (filter & GTRACE_FLT_TIMESTAMP) {
        struct timeval now;
        gettimeofday(&now, nullptr);
        *microseconds = static_cast<uint32_t>(now.tv_usec);
        *seconds = static_cast<uint32_t>(now.tv_sec);
    }
    return true;
}

// Delays the caller on every stopRc-th call, using stopRc as an interval instead of a return code.
// With stopRc = 3 the counter goes 1, 2, 3 and the third call sleeps and resets it to 1; with 0 or
// 1 every call sleeps. These figures hold for one thread, as concurrent updates may be lost.
void _gtraceRandSleep()
{
    GTCB* block = g_pGTCB;
    if (block == nullptr) {
        return;
    }
    if (__atomic_load_n(&g_randSeeded, __ATOMIC_RELAXED) == 0) {
        __atomic_store_n(&g_rand, 1020u, __ATOMIC_RELAXED);
        __atomic_store_n(&g_randSeeded, 1u, __ATOMIC_RELAXED);
    }
    unsigned int seed = __atomic_load_n(&g_rand, __ATOMIC_RELAXED);
    // Dividing by 2 to the power 31 gives a value from 0 up to but not including 1. A number is
    // drawn on each call, including those that do not sleep.
    const double r = static_cast<double>(rand_r(&seed)) / 2147483648.0;
    __atomic_store_n(&g_rand, seed, __ATOMIC_RELAXED);
    const uint32_t counter = __atomic_load_n(&g_randCounter, __ATOMIC_RELAXED);
    if (block->options.stopRc <= counter) {
        // The fourth power favours short sleeps: r = 0.5 gives 12, r = 0.9 gives 131 and r = 0.1
        // gives 0. The argument stays below 200.
        ossSleep(static_cast<uint32_t>(200.0 * r * r * r * r));
        __atomic_store_n(&g_randCounter, 1u, __ATOMIC_RELAXED);
    } else {
        __atomic_store_n(&g_randCounter, counter + 1, __ATOMIC_RELAXED);
    }
}

// --- the common record path ---------------------------------------------------

namespace {

// Tells writeRecord which data words to fill and whether the record has the longer fixed part. It
// also steers the statistics kinds, which treat entries and exits differently from the rest.
enum WriterShape : uint8_t {
    SHAPE_ENTRY,     // type 1, data1 data2 at 40, 44
    SHAPE_EXIT,      // type 2, and *rc at 48
    SHAPE_MARKER,    // flags and probe only
    SHAPE_ERROR,     // probe, data1, data2
    SHAPE_ERROR_RC,  // probe, data1, data2, rc, data4, data5 (64 bytes)
    SHAPE_ERROR_TRANS, // probe, data1, data2, data4, data5 (64 bytes; 48 untouched)
    SHAPE_CORRELATOR // probe, 40 = b, 44 = c, 48 = a
};

// Says whether a record may count towards stopCount. STOP_EXIT needs both stop filters and a
// return code equal to stopRc; STOP_ERROR needs the count filter and the type
// GTRACE_TYPE_STOP_ERROR.
enum StopRule : uint8_t { STOP_NONE, STOP_EXIT, STOP_ERROR };

// Everything one writer call wants recorded, apart from the variable items. It is built by spec(),
// which zeroes it, so a writer sets only what differs.
struct WriteSpec {
    uint32_t tidLow;
    uint32_t tidHigh;
    uint32_t funcId;
    uint32_t type;
    uint32_t probe;
    uint16_t flags;
    WriterShape shape;
    StopRule stop;
    bool variable;
    bool writeProbe;     // the plain entry and exit leave the probe untouched
    bool zeroLength;     // the fixed writers set the length field to 0
    bool zeroProbe;      // the variable entry and exit set the probe to 0
    // Must not be null for SHAPE_EXIT, because writeRecord dereferences it without a test; the
    // exit writers substitute a static zero. Other shapes leave it null.
    const uint32_t* rc;  // exits
    uint32_t data1;
    uint32_t data2;
    uint32_t data3;      // rc of the error-with-code writers, a of the correlator
    uint32_t data4;
    uint32_t data5;
};

// Upper limit for the data of a value item, whose bytes travel in the pointer-sized argument
// itself.
constexpr uint32_t kWordSize = sizeof(void*);

// Sizes of the kept items: the byte count of headers and data (at most
// limit), the number of items kept.
struct ItemPlan {
    uint32_t bytes;
    uint32_t kept;
};

// First pass over the items, each a triple of kind, length and pointer-sized word. It works on a
// copy of the list so copyItems can start from the beginning again. For example, with limit 40 and
// two buffers of 10 and 30 bytes, the first takes 18; the second would reach 56, so bytes becomes
// 40 and kept is 2. copyItems then writes 16 bytes of headers, 10 of data and the first 14 bytes
// of the second buffer.
ItemPlan planItems(uint32_t count, va_list items, uint32_t limit)
{
    ItemPlan plan{0, 0};
    va_list ap;
    va_copy(ap, items);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t kind = va_arg(ap, uint32_t);
        uint32_t length = va_arg(ap, uint32_t);
        const void* word = va_arg(ap, const void*);
        // An item whose 8-byte header no longer fits is dropped whole and is not counted, and the
        // same goes for those after it.
        if (plan.bytes + 8 > limit) {
            break;
        }
        uint32_t data = 0;
        // Value items carry their bytes in the word and are capped at its size. For other kinds
        // the word is an address; a null one takes a header but no data.
        if (kind == GTRACE_ITEM_VALUE1 || kind == GTRACE_ITEM_VALUE2) {
            data = length < kWordSize ? length : kWordSize;
        } else if (word != nullptr) {
            data = length;
        }
        ++plan.kept;
        // Summed in 64 bits because a length near the 32-bit maximum would wrap: 8 + 0xFFFFFFFC
        // would come out as 4 and seem to fit.
        if (static_cast<uint64_t>(plan.bytes) + 8 + data > limit) {
            plan.bytes = limit;  // the cut item takes the room left
            break;
        }
        plan.bytes += 8 + data;
    }
    va_end(ap);
    return plan;
}

// Copies the planned items: headers first, then the data packed in order.
void copyItems(unsigned char* dest, uint32_t count, va_list items, const ItemPlan& plan)
{
    va_list ap;
    va_copy(ap, items);
    unsigned char* header = dest;
    // The data area starts behind all headers, so the number of kept items must be known before
    // the first byte is copied. This is why planning is a separate pass.
    unsigned char* data = dest + 8 * plan.kept;
    uint32_t used = 0;
    for (uint32_t i = 0; i < plan.kept && i < count; ++i) {
        uint32_t kind = va_arg(ap, uint32_t);
        uint32_t length = va_arg(ap, uint32_t);
        const void* word = va_arg(ap, const void*);
        const bool value = kind == GTRACE_ITEM_VALUE1 || kind == GTRACE_ITEM_VALUE2;
        uint32_t bytes = 0;
        if (value) {
            bytes = length < kWordSize ? length : kWordSize;
            length = bytes;
        } else if (word == nullptr) {
            // A null pointer is stored as a special length with no data behind it, which keeps it
            // apart from an item of length 0.
            length = GTRACE_ITEM_NULL_LENGTH;
        } else {
            bytes = length;
        }
        used += 8;
        if (used + bytes > plan.bytes) {
            // The item that crosses the limit: cut to the room left.
            bytes = plan.bytes - used;
            kind = GTRACE_ITEM_CUT;
            length = bytes;
        }
        memcpy(header, &kind, 4);
        memcpy(header + 4, &length, 4);
        header += 8;
        if (bytes != 0) {
            // A value item is copied from the argument itself, not from where it points. On a
            // little-endian machine a length of 4 therefore takes the low four bytes of the word.
            memcpy(data, value ? static_cast<const void*>(&word) : word, bytes);
            data += bytes;
        }
        used += bytes;
    }
    va_end(ap);
}

// Takes one call through filters, reservation, filling, seal, stop rule and application callback,
// in that order. A return before the reservation leaves the ring untouched; once a slot is
// reserved there is no early exit, so the seal is reached. The items pointer may be null only when
// s.variable is false.
void writeRecord(const WriteSpec& s, uint32_t itemCount, va_list* items)
{
    GTCB* block = g_pGTCB;
    // Tested again although the writers do so, since another thread may detach between their check
    // and this read.
    if (block == nullptr) {
        return;
    }
    // The filter word is read once, so the tests in this function agree with each other even if
    // the options change meanwhile. gtracePreOptions reads the word again for itself.
    const uint32_t filter = block->options.filter;
    const GTraceKind kind = gtraceKindOf(block->options.kind);
    uint32_t microseconds = 0;
    uint32_t seconds = 0;
    if (filter & GTRACE_FLT_SLOW_PATH) {
        // The performance kind counts entries, and exits only when call stacks are kept; other
        // shapes are ignored. No ring record is written in any of these cases.
        if (kind == GTRACE_PERFCOUNT) {
            if (s.shape == SHAPE_ENTRY) {
                gptraceEntryThread(s.tidLow, s.tidHigh, s.funcId, OSSTick{0, 0});
            } else if (s.shape == SHAPE_EXIT && (filter & GTRACE_FLT_CALLSTACK)) {
                gptraceExitThread(s.tidLow, s.tidHigh, s.funcId, OSSTick{0, 0});
            }
            return;
        }
        if (kind == GTRACE_CODEPATH) {
            if (s.shape == SHAPE_ENTRY) {
                _gctraceProbe(s.funcId, 0, 1);
            } else if (s.shape == SHAPE_EXIT) {
                // The two data words are joined into one 64-bit value with data1 as the low half:
                // data1 = 5 and data2 = 1 give 0x100000005.
                _gctraceExit(s.funcId, s.data1 | (static_cast<uint64_t>(s.data2) << 32));
            } else {
                _gctraceProbe(s.funcId, s.probe, s.type);
            }
            return;
        }
        if (!gtracePreOptions(block, s.type, s.funcId, s.probe, s.tidLow, s.tidHigh,
                              &microseconds, &seconds)) {
            return;
        }
        // In this kind the sleep replaces the record. It comes after the filters, so only calls
        // they accept advance the sleep counter.
        if (block->options.kind & GTRACE_KIND_RANDSLEEP) {
            _gtraceRandSleep();
            return;
        }
    } else if (kind != GTRACE_RING) {
        return;  // a statistics area never takes a ring record
    }
    // The type filter has already let exits be judged by type; here an exit that returned 0 is
    // dropped because it reports no error.
    if (s.shape == SHAPE_EXIT && (filter & GTRACE_FLT_ERRORS_ONLY) && *s.rc == 0) {
        return;
    }
    if (filter & GTRACE_FLT_PRETRACE) {
        // The callback can veto a record by returning non-zero. With the filter on and no callback
        // registered, nothing is recorded.
        if (m_pfnAppPreTraceCallback == nullptr ||
            m_pfnAppPreTraceCallback(s.type, s.funcId, s.probe) != 0) {
            return;
        }
    }

    // Size the record, reserve, fill, seal.
    const uint32_t fixedBytes = (s.shape == SHAPE_ERROR_RC || s.shape == SHAPE_ERROR_TRANS)
                                    ? (s.variable ? GTRACE_RC_VAR_OFFSET : GTRACE_RC_RECORD_BYTES)
                                    : (s.variable ? GTRACE_VAR_OFFSET : GTRACE_FIXED_RECORD_BYTES);
    ItemPlan plan{0, 0};
    if (s.variable) {
        // The error-with-code writer counts data4 and data5 in the length field, so its items get
        // 8 bytes less. The stored length then stays within GTRACE_MAX_VAR_BYTES.
        const uint32_t limit =
            s.shape == SHAPE_ERROR_RC ? GTRACE_MAX_VAR_BYTES - 8 : GTRACE_MAX_VAR_BYTES;
        plan = planItems(itemCount, *items, limit);
    }
    RarezControlBlock* ring = gtraceRingOf(block);
    RarezReservation reservation;
    // The one-slot reservation takes no size and suits only the short fixed record. All other
    // layouts ask for their fixed part plus the planned item bytes, which is why the items are
    // measured first.
    unsigned char* area =
        fixedBytes == GTRACE_FIXED_RECORD_BYTES
            ? static_cast<unsigned char*>(rarezReserveOneSlot(ring, &reservation))
            : static_cast<unsigned char*>(
                  rarezReserveSlots(ring, fixedBytes + plan.bytes, &reservation));
    GtraceRecord* r = reinterpret_cast<GtraceRecord*>(area);
    r->microseconds = microseconds;
    r->seconds = seconds;
    r->threadLow = s.tidLow;
    r->threadHigh = s.tidHigh;
    r->processId = m_processID;
    r->funcId = s.funcId;
    r->fixedData1 = m_fixedData1;
    r->fixedData2 = m_fixedData2;
    r->type = static_cast<uint16_t>(s.type);
    r->flags = s.flags;
    // With neither flag set the probe field is not written and keeps what the slot held, so a
    // reader cannot rely on it for plain entries and exits.
    if (s.writeProbe) {
        r->probe = static_cast<uint16_t>(s.probe);
    } else if (s.zeroProbe) {
        r->probe = 0;
    }
    switch (s.shape) {
    case SHAPE_ENTRY:
        r->data1 = s.data1;
        r->data2 = s.data2;
        break;
    case SHAPE_EXIT:
        r->data1 = s.data1;
        r->data2 = s.data2;
        r->rc = *s.rc;
        break;
    case SHAPE_MARKER:
        break;
    case SHAPE_ERROR:
        r->data1 = s.data1;
        r->data2 = s.data2;
        break;
    case SHAPE_ERROR_RC:
        r->data1 = s.data1;
        r->data2 = s.data2;
        r->rc = s.data3;
        r->data4 = s.data4;
        r->data5 = s.data5;
        break;
    case SHAPE_ERROR_TRANS:
        r->data1 = s.data1;
        r->data2 = s.data2;
        r->data4 = s.data4;
        r->data5 = s.data5;
        break;
    case SHAPE_CORRELATOR:
        r->data1 = s.data2;
        r->data2 = s.data4;
        r->rc = s.data3;
        break;
    }
    if (s.variable) {
        // The 8 added here are data4 and data5, matching the 8 taken off the limit above.
        const uint32_t length = s.shape == SHAPE_ERROR_RC ? plan.bytes + 8 : plan.bytes;
        r->length = static_cast<uint16_t>(length);
        r->count = plan.kept;
        copyItems(area + fixedBytes, itemCount, *items, plan);
    } else if (s.zeroLength) {
        // Fixed records do not write the count field, so the zero length is what tells that no
        // items follow.
        r->length = 0;
    }
    // Seals the record. Every store into it must come before this call, and nothing below touches
    // the slot again.
    rarezSync(ring, &reservation);

    // The stop rule.
    bool counted = false;
    // Evaluated after the seal, so the record that stops the trace is itself in the ring.
    if (s.stop == STOP_EXIT) {
        counted = (filter & GTRACE_FLT_STOP_RC) && (filter & GTRACE_FLT_STOP_COUNT) &&
                  *s.rc == block->options.stopRc;
    } else if (s.stop == STOP_ERROR) {
        counted = s.type == GTRACE_TYPE_STOP_ERROR && (filter & GTRACE_FLT_STOP_COUNT);
    }
    if (counted) {
        // The atomic add gives each thread its own number. With stopCount = 3 the values returned
        // are 1, 2 and 3, and the third event disables tracing; a stopCount of 0 or 1 stops at the
        // first. Later events that still get here disable it again and repeat the callback.
        const uint32_t before = ossLinuxIA32FetchAndAdd32Internal(&block->counter, 1);
        if (before >= block->options.stopCount && block->initialized != 0) {
            __atomic_store_n(&block->enabled, 0u, __ATOMIC_RELEASE);
            if (m_pfnDisableCallback != nullptr) {
                m_pfnDisableCallback();
            }
        }
    }
    if ((filter & GTRACE_FLT_APP_CALLBACK) && m_pfnAppCallback != nullptr) {
        // Only exits pass a return code pointer to the callback. Entries and exits report probe 0,
        // since their own probe is not meaningful.
        uint32_t* rc = s.shape == SHAPE_EXIT ? const_cast<uint32_t*>(s.rc) : nullptr;
        const uint32_t probe = (s.shape == SHAPE_ENTRY || s.shape == SHAPE_EXIT) ? 0 : s.probe;
        if (s.variable) {
            // The callback receives its own copy of the list, because reading arguments advances
            // it and the writer still has to end the original.
            va_list copy;
            va_copy(copy, *items);
            m_pfnAppCallback(s.type, s.funcId, probe, rc, itemCount, &copy);
            va_end(copy);
        } else {
            m_pfnAppCallback(s.type, s.funcId, probe, rc, 0, nullptr);
        }
    }
}

// Runs the common path with the writer's items (the variable arguments after
// itemCount).
#define GTRACE_WRITE_ITEMS(spec, itemCount) \
    do {                                    \
        va_list ap;                         \
        va_start(ap, itemCount);            \
        writeRecord(spec, itemCount, &ap);  \
        va_end(ap);                         \
    } while (0)

// Common starting point of the writers: no stop rule, probe written, and all other fields zero,
// false or null.
WriteSpec spec(uint32_t tidLow, uint32_t tidHigh, uint32_t funcId, uint32_t type,
               WriterShape shape)
{
    WriteSpec s{};
    s.tidLow = tidLow;
    s.tidHigh = tidHigh;
    s.funcId = funcId;
    s.type = type;
    s.shape = shape;
    s.stop = STOP_NONE;
    s.writeProbe = true;
    return s;
}

}  // namespace

// --- the writers ----------------------------------------------------------------

void _gtraceEntry(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t data1,
                  uint32_t data2)
{
    // Leaves early when nothing is attached, before any set-up. Neither the writers nor
    // writeRecord test the enabled flag, so a caller that wants it respected must check it before
    // calling.
    if (g_pGTCB == nullptr) {
        return;
    }
    WriteSpec s = spec(tidLow, tidHigh, funcId, GTRACE_TYPE_ENTRY, SHAPE_ENTRY);
    s.writeProbe = false;
    s.zeroLength = true;
    s.data1 = data1;
    s.data2 = data2;
    writeRecord(s, 0, nullptr);
}

void _gtraceExit(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, const uint32_t* rc,
                 uint32_t data1, uint32_t data2)
{
    if (g_pGTCB == nullptr) {
        return;
    }
    // Stands in when the caller passes no return code. Such an exit counts as returning 0: the
    // errors-only filter drops it, and a stopRc of 0 matches it.
    static const uint32_t kZero = 0;
    WriteSpec s = spec(tidLow, tidHigh, funcId, GTRACE_TYPE_EXIT, SHAPE_EXIT);
    s.writeProbe = false;
    s.zeroLength = true;
    s.stop = STOP_EXIT;
    s.rc = rc != nullptr ? rc : &kZero;
    s.data1 = data1;
    s.data2 = data2;
    writeRecord(s, 0, nullptr);
}

void _gtraceMarker(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t probe,
                   uint32_t type)
{
    if (g_pGTCB == nullptr) {
        return;
    }
    // The low 16 bits are the type and bit 16 becomes a record flag: 0x10003 is stored as type 3
    // with flags 2.
    WriteSpec s = spec(tidLow, tidHigh, funcId, type & 0xFFFFu, SHAPE_MARKER);
    s.flags = (type & 0x10000u) ? 2 : 0;
    s.probe = probe;
    s.zeroLength = true;
    writeRecord(s, 0, nullptr);
}

void _gtraceError(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t probe,
                  uint32_t type, uint32_t data1, uint32_t data2)
{
    if (g_pGTCB == nullptr) {
        return;
    }
    WriteSpec s = spec(tidLow, tidHigh, funcId, type, SHAPE_ERROR);
    s.probe = probe;
    s.zeroLength = true;
    // Makes this writer take part in the stop count; the writers with a return code or translated
    // data do not set a stop rule.
    s.stop = STOP_ERROR;
    s.data1 = data1;
    s.data2 = data2;
    writeRecord(s, 0, nullptr);
}

void _gtraceErrorRc(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t probe,
                    uint32_t type, uint32_t data1, uint32_t data2, uint32_t rc, uint32_t data4,
                    uint32_t data5)
{
    if (g_pGTCB == nullptr) {
        return;
    }
    WriteSpec s = spec(tidLow, tidHigh, funcId, type, SHAPE_ERROR_RC);
    s.probe = probe;
    s.zeroLength = true;
    s.data1 = data1;
    s.data2 = data2;
    // Carried in data3, which writeRecord stores in the record's rc word; s.rc is reserved for
    // exits.
    s.data3 = rc;
    s.data4 = data4;
    s.data5 = data5;
    writeRecord(s, 0, nullptr);
}

void _gtraceErrorTrans(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t probe,
                       uint32_t data1, uint32_t data2, uint32_t data4, uint32_t data5)
{
    if (g_pGTCB == nullptr) {
        return;
    }
    // The type is fixed here, and there is no return code to pass: word 48 of the record stays
    // unwritten.
    WriteSpec s = spec(tidLow, tidHigh, funcId, GTRACE_TYPE_ERROR_TRANS, SHAPE_ERROR_TRANS);
    s.probe = probe;
    s.zeroLength = true;
    s.data1 = data1;
    s.data2 = data2;
    s.data4 = data4;
    s.data5 = data5;
    writeRecord(s, 0, nullptr);
}

void _gtraceEntryVar(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t data1,
                     uint32_t data2, uint32_t itemCount, ...)
{
    if (g_pGTCB == nullptr) {
        return;
    }
    WriteSpec s = spec(tidLow, tidHigh, funcId, GTRACE_TYPE_ENTRY, SHAPE_ENTRY);
    s.writeProbe = false;
    // Unlike the plain entry, the variable one clears the probe field.
    s.zeroProbe = true;
    s.variable = true;
    s.data1 = data1;
    s.data2 = data2;
    // itemCount must match the triples actually passed, each as uint32_t, uint32_t and pointer.
    // The list is read by that count alone, and reading past its end is undefined.
    GTRACE_WRITE_ITEMS(s, itemCount);
}

void _gtraceExitVar(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, const uint32_t* rc,
                    uint32_t data1, uint32_t data2, uint32_t itemCount, ...)
{
    if (g_pGTCB == nullptr) {
        return;
    }
    static const uint32_t kZero = 0;
    WriteSpec s = spec(tidLow, tidHigh, funcId, GTRACE_TYPE_EXIT, SHAPE_EXIT);
    s.writeProbe = false;
    s.zeroProbe = true;
    s.variable = true;
    // The stop rule is the same as for the plain exit, so both kinds of exit share one counter.
    s.stop = STOP_EXIT;
    s.rc = rc != nullptr ? rc : &kZero;
    s.data1 = data1;
    s.data2 = data2;
    GTRACE_WRITE_ITEMS(s, itemCount);
}

void _gtraceMarkerVar(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t probe,
                      uint32_t type, uint32_t itemCount, ...)
{
    if (g_pGTCB == nullptr) {
        return;
    }
    WriteSpec s = spec(tidLow, tidHigh, funcId, type & 0xFFFFu, SHAPE_MARKER);
    s.flags = (type & 0x10000u) ? 2 : 0;
    s.probe = probe;
    s.variable = true;
    GTRACE_WRITE_ITEMS(s, itemCount);
}

void _gtraceVar(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t probe,
                uint32_t type, uint32_t itemCount, ...)
{
    if (g_pGTCB == nullptr) {
        return;
    }
    // Unlike _gtraceMarkerVar, the type is not split: flags stay 0, and bits above the low 16 are
    // seen by the filters but lost when the record is stored.
    WriteSpec s = spec(tidLow, tidHigh, funcId, type, SHAPE_MARKER);
    s.probe = probe;
    s.variable = true;
    GTRACE_WRITE_ITEMS(s, itemCount);
}

void _gtraceErrorVar(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t probe,
                     uint32_t type, uint32_t data1, uint32_t data2, uint32_t itemCount, ...)
{
    if (g_pGTCB == nullptr) {
        return;
    }
    WriteSpec s = spec(tidLow, tidHigh, funcId, type, SHAPE_ERROR);
    s.probe = probe;
    s.variable = true;
    // Counts towards the stop limit exactly as _gtraceError does.
    s.stop = STOP_ERROR;
    s.data1 = data1;
    s.data2 = data2;
    GTRACE_WRITE_ITEMS(s, itemCount);
}

void _gtraceErrorRcVar(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t probe,
                       uint32_t type, uint32_t data1, uint32_t data2, uint32_t rc, uint32_t data4,
                       uint32_t data5, uint32_t itemCount, ...)
{
    if (g_pGTCB == nullptr) {
        return;
    }
    // Sets no stop rule, so even the type GTRACE_TYPE_STOP_ERROR does not advance the counter
    // through this writer.
    WriteSpec s = spec(tidLow, tidHigh, funcId, type, SHAPE_ERROR_RC);
    s.probe = probe;
    s.variable = true;
    s.data1 = data1;
    s.data2 = data2;
    s.data3 = rc;
    s.data4 = data4;
    s.data5 = data5;
    GTRACE_WRITE_ITEMS(s, itemCount);
}

void _gtraceCorrelatorVar(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t probe,
                          uint32_t a, uint32_t b, uint32_t c, uint32_t itemCount, ...)
{
    if (g_pGTCB == nullptr) {
        return;
    }
    WriteSpec s = spec(tidLow, tidHigh, funcId, GTRACE_TYPE_CORRELATOR, SHAPE_CORRELATOR);
    s.probe = probe;
    s.variable = true;
    // The fields are borrowed for this shape: data2 holds b, data4 holds c and data3 holds a.
    // writeRecord's correlator case must unpack them in the same way.
    s.data2 = b;  // word 40
    s.data4 = c;  // word 44
    s.data3 = a;  // word 48
    GTRACE_WRITE_ITEMS(s, itemCount);
}

// Accepts any arguments and records nothing; callers still evaluate what they pass.
void _gtraceEvent(...) {}

void _gtraceEventVar(...) {}
