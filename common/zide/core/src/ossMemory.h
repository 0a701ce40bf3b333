// ossMemory.h - the checking memory allocator and the library's one-time set-up.
//
// Every allocation of the operating-system services goes through
// _ossMemAlloc / _ossMemFree with the caller's source file and line.  The
// environment variable OSSEMEMDBG (read once, before main) chooses how much
// checking each block gets:
//
//   off       no variable (or an invalid one): a 16-byte pre-header and the
//             16-byte block header;
//   light     "LIGHT": guard words before the header and a trailer copy after
//             the caller's area, whose slack up to a multiple of 8 is 0xCC;
//   tracking  "FULL", "CORRUPTIONS", "LEAKS", "ALL": front and back guard
//             units, a tracking record per block and a list of all live
//             blocks, which can be dumped as an unfreed-block (leak) report.
//
// Every block remembers the mode it was allocated under (the word just before
// its header), so blocks of different modes may coexist.  A damaged block is
// reported through the non-fatal assertion report (ossAssertMemoryFailed)
// and processing goes on.
//
// The byte layouts below are read back by the checks and by tests that look
// at the memory around a block; the 32-bit build keeps the tracking record at
// 48 bytes, the 64-bit build widens its two pointers.
#ifndef ZIDE_CORE_OSSMEMORY_H
#define ZIDE_CORE_OSSMEMORY_H

#include <stddef.h>
#include <stdint.h>

#include "ecf.h"
#include "ossMem.h"

// --- words that mark blocks ----------------------------------------------
enum : uint32_t {
    OSS_MEM_MODE_OFF = 0x1D1EC0DEu,       // no checking beyond the header
    OSS_MEM_MODE_LIGHT = 0xE7AC011Au,     // guard words and trailer
    OSS_MEM_MODE_TRACKING = 0xA110CA7Eu,  // pads, tracking record, block list
    OSS_MEM_MODE_FREED = 0xF4EEDA7Au,     // mode word of a released block
    OSS_MEM_EYE_CATCHER = 0xC4F055E0u,    // header eye-catcher; low 4 bits are flags
    OSS_MEM_EYE_CATCHER_FREED = 0xDEAD055Eu,
    OSS_MEM_GUARD_WORD1 = 0x600DBEEFu,    // one guard unit: these two words
    OSS_MEM_GUARD_WORD2 = 0xFEEDFACEu,
};
constexpr uint8_t OSS_MEM_SLACK_FILL = 0xCC;  // bytes between S and S rounded up to 8

// memDebugCB flag bits.
enum : uint32_t {
    OSS_MEMDBG_FILL_NEW = 0x1,         // fill new blocks with 0xFF unless zeroed
    OSS_MEMDBG_FILL_FREED = 0x2,       // fill released blocks with 0xFF
    OSS_MEMDBG_LONG_LEAK_FILE = 0x20,  // leak dump: long file name and banner
};

// The 16 bytes immediately before every caller's pointer.
struct OSSMemBlockHeader {
    uint32_t eyeCatcher;     // OSS_MEM_EYE_CATCHER | flags, or the freed mark
    uint32_t requestedSize;  // S
    uint32_t reserved;       // 0
    uint32_t line;           // the caller's line
};
static_assert(sizeof(OSSMemBlockHeader) == 16, "block header is 16 bytes");

// Pre-header of off and light blocks (and the trailer copy of a light block).
struct OSSMemPreHeader {
    uint32_t guard1;  // off: 0; light: OSS_MEM_GUARD_WORD1
    uint32_t guard2;  // off: 0; light: OSS_MEM_GUARD_WORD2
    uint32_t size;    // S
    uint32_t mode;    // the block's mode word
};
static_assert(sizeof(OSSMemPreHeader) == 16, "pre-header is 16 bytes");

// Per-block record of the tracking mode, on the list of live blocks.
struct OSSMemTrackingRecord {
    OSSMemTrackingRecord* next;  // newer to older: the list head is the newest
    OSSMemTrackingRecord* prev;
    char fileName[20];           // base name of the caller's file, cut to 19
    uint32_t size;               // S
    uint32_t line;
    uint32_t frontPadUnits;      // F
    uint32_t backPadUnits;       // B
    uint32_t mode;               // OSS_MEM_MODE_TRACKING, just before the header
};
#if defined(ZUR_BUILD_32)
static_assert(sizeof(OSSMemTrackingRecord) == 48, "tracking record is 48 bytes");
#else
static_assert(sizeof(OSSMemTrackingRecord) == 56, "tracking record widens its pointers");
#endif
static_assert(offsetof(OSSMemTrackingRecord, fileName) == 2 * sizeof(void*));
static_assert(offsetof(OSSMemTrackingRecord, mode) == sizeof(OSSMemTrackingRecord) - 4,
              "the mode word is the last word before the header");

// End words of a tracking block, after the back guard units.
struct OSSMemEndWords {
    uint32_t size;  // S
    uint32_t mode;  // OSS_MEM_MODE_TRACKING
};
static_assert(sizeof(OSSMemEndWords) == 8);

// The allocator's process-wide control record.  Its latch guards every field
// and the tracking list.
struct OSSMemDebugCB {
    uint32_t flags;
    uint32_t mode;                  // 0 only before the one-time set-up
    uint32_t allocationStarted;     // set to 1 by every allocation
    uint32_t frontPadUnits;
    uint32_t backPadUnits;
    OSSMemTrackingRecord* head;     // newest tracking record
    volatile uint8_t latch;
};

// Process-wide state (set by the one-time set-up before main; the latch in
// memDebugCB guards what changes later).
extern OSSMemDebugCB memDebugCB;
extern char g_szMemDebugLogPath[4097];   // directory for the allocator's files
extern uint8_t g_bIsMemoryFFDCEnabledFlag;  // dump unfreed blocks at exit
extern uint8_t g_bDumpMemAllocListFlag;     // dump at the next alloc or free
extern OSSMemDebugCB* g_pMemDebugCB;        // &memDebugCB in tracking mode
extern uint8_t m_firstTime;                 // the one-time set-up has not run

// --- one-time set-up ---------------------------------------------------------

// Runs the one-time initialisation of the services when it has not run yet:
// starting user, latch tuning, tick module, debug switches, allocator mode.
// It normally runs before main from a static initialiser; calling it again
// does nothing.
void ossOneTimeOnly();

// Writes the unfreed-block list to a file when
// ossMemIsMemFFDCAndZIDeMemDebugPathSet() is true.  Also run at exit.
void ossTerminate();

// Reads OSSEMEMDBG and sets the allocator's mode, flags and pads; writes the
// settings log (ossememdbg.log) when a path is given.
void ossMemOneTimeOnly();

// The class whose one static instance runs the set-up before main and the
// leak dump at exit.
class ZIDeGlobalConstructor {
public:
    ZIDeGlobalConstructor();
    ~ZIDeGlobalConstructor();
};
extern ZIDeGlobalConstructor zideGlobalConstructor;

// --- allocation --------------------------------------------------------------
// _ossMemAlloc and _ossMemFree, with the ossMemAlloc / ossMemFree call forms,
// are declared in ossMem.h.  Their checking behaviour:
//  _ossMemAlloc returns 0; ECF_INVALID_PARAMETER (unlogged) for a NULL out, a
//   size of 0, unknown flag bits or a size whose rounding and block overhead
//   do not fit in size_t; the mapped system code when malloc fails (*out is
//   then left as it was).
//  _ossMemFree returns 0; ECF_INVALID_PARAMETER (unlogged) for a NULL pointer
//   address; ECF_MEM_NULL_POINTER (logged once) when *pointer is NULL.  A
//   block found damaged is reported and still released when its mode word is
//   known.


// Checks the block that *pointer holds, reporting every finding.  With
// freeFlag it also prepares the block for release: marks it freed, unlinks
// its tracking record, and replaces *pointer by the start of the underlying
// allocation (NULL when the block cannot be used).  Returns the block's
// requested size, or 0 for a block that cannot be used.
uint32_t _ossMemAllocCheck(void** pointer, const char* file, uint32_t line, bool freeFlag);

// Checks every tracked block and writes the unfreed-block list: to a file in
// g_szMemDebugLogPath when toFile is set and a path is known, else to
// standard output.  Returns 0 (also outside tracking mode, with no output),
// or the code of a failed effective-user switch.
EcfErrorCode _ossMemAllocList(const char* file, uint32_t line, uint8_t toFile);

// Changes the allocator's settings.  Once an allocation has happened the
// mode may not change between 0 and non-zero: the other values are stored
// and ECF_MEM_CANNOT_TOGGLE_MEM_DEBUG_AFTER_ALLOC is returned.
EcfErrorCode ossMemSetDebug(uint32_t flags, uint32_t mode, uint32_t frontPadUnits,
                            uint32_t backPadUnits);

void ossMemSetMemDebugCBPtr();          // g_pMemDebugCB = &memDebugCB in tracking mode
void ossMemSetMemFFDCEnabledFlag();     // dump the list at exit
bool ossMemIsMemFFDCAndZIDeMemDebugPathSet();
void ossMemSetDumpMemAllocListFlag();   // tracking mode: dump at next alloc/free

// The text after the last '/' of path (the whole path when it has none) and
// its length.
void ossMemGetFileBaseName(const char* path, const char** baseName, uint32_t* length);

#endif
