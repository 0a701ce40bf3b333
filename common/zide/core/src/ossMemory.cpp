// ossMemory.cpp - the checking memory allocator.
//
// This file is organised in four divisions:
//   1. block geometry: where each word of a block lies for each mode;
//   2. settings: reading OSSEMEMDBG once and writing the settings log;
//   3. allocation, checking and release of one block;
//   4. the unfreed-block list and the small setters.
//
// The control record memDebugCB and the tracking list are guarded by the
// record's one-byte latch.  The checks of a single block run outside the
// latch; only unlinking its tracking record takes it.  Nothing here allocates
// through anything but malloc, and the files it writes go through
// OSSPrimitiveFileOp, so a report can be written while the heap is damaged.
#include "ossMemory.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>

#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossAssert.h"
#include "ossError.h"
#include "ossLatch.h"
#include "ossLog.h"
#include "ossLogItems.h"
#include "ossParam.h"
#include "ossPrimitiveFileOp.h"
#include "ossProcess.h"
#include "ossSafeOpen.h"
#include "ossString.h"
#include "ossThread.h"
#include "ossUser.h"

// --- process-wide state ------------------------------------------------------
// All of it is set by the one-time set-up, which runs before main while the
// process has one thread; later changes go through memDebugCB's latch except
// the two flag bytes, which are tested and cleared without a lock (two
// threads may then both dump, which is harmless).
OSSMemDebugCB memDebugCB;
// An empty path means that no debug file is written; the code that writes files tests its first
// byte. It holds at most 4,095 characters, as ossMemOneTimeOnly cuts the setting there.
char g_szMemDebugLogPath[4097];
uint8_t g_bIsMemoryFFDCEnabledFlag;
// A request, not an action: the next _ossMemAlloc or _ossMemFree clears it and writes the list.
uint8_t g_bDumpMemAllocListFlag;
// Stays null until ossMemSetMemDebugCBPtr runs while the mode is tracking, and is not cleared here
// when the mode changes later.
OSSMemDebugCB* g_pMemDebugCB;

namespace {

// =============================================================================
// 1. Block geometry
// =============================================================================

constexpr size_t kHeaderSize = sizeof(OSSMemBlockHeader);
// One unit is the two 32-bit guard words that fillGuardUnit writes. Pad sizes are counted in these
// units, not in bytes.
constexpr size_t kGuardUnitSize = 8;
constexpr uint32_t kLevelFlagsFull = 0xF;   // FULL, CORRUPTIONS
constexpr uint32_t kLevelFlagsLeaks = 0x2F; // LEAKS, ALL
constexpr uint32_t kLevelFlagsLight = 0xB;  // LIGHT
// Two units give 16 guard bytes on each side of a tracked block.
constexpr uint32_t kDefaultPadUnits = 2;

// Gives R, the caller's area rounded up: 13 becomes 16 and 16 stays 16. The 64-bit type matters
// near the top, where 4,294,967,295 becomes 4,294,967,296 instead of wrapping to 0.
inline uint64_t roundUp8(uint64_t size)
{
    return (size + 7) & ~static_cast<uint64_t>(7);
}

// Bytes that a block of mode needs besides its caller's area R.
inline uint64_t blockOverhead(uint32_t mode, uint32_t frontUnits, uint32_t backUnits)
{
    // A light block is pre-header, header, R and a second pre-header. A tracked block is front
    // guards, tracking record, header, R, back guards and end words. Any other mode has only
    // pre-header and header before R. _ossMemAlloc writes and _ossMemAllocCheck reads these same
    // layouts, so the three must change together.
    switch (mode) {
    case OSS_MEM_MODE_LIGHT:
        return sizeof(OSSMemPreHeader) + kHeaderSize + sizeof(OSSMemPreHeader);
    case OSS_MEM_MODE_TRACKING:
        return kGuardUnitSize * (static_cast<uint64_t>(frontUnits) + backUnits) +
               sizeof(OSSMemTrackingRecord) + kHeaderSize + sizeof(OSSMemEndWords);
    default:
        return sizeof(OSSMemPreHeader) + kHeaderSize;
    }
}

// Plain pointer arithmetic with no test: callerArea must be an address that _ossMemAlloc handed
// out.
inline OSSMemBlockHeader* headerOf(void* callerArea)
{
    return reinterpret_cast<OSSMemBlockHeader*>(static_cast<char*>(callerArea) - kHeaderSize);
}

// The word just before the header: the block's mode word in every mode.
inline uint32_t* modeWordOf(OSSMemBlockHeader* header)
{
    // This holds only while OSSMemPreHeader and OSSMemTrackingRecord both end with their mode
    // field. _ossMemAllocCheck needs it to learn a block's layout before it knows which of the two
    // lies there.
    return reinterpret_cast<uint32_t*>(header) - 1;
}

inline void fillGuardUnit(void* at)
{
    uint32_t* words = static_cast<uint32_t*>(at);
    words[0] = OSS_MEM_GUARD_WORD1;
    words[1] = OSS_MEM_GUARD_WORD2;
}

inline bool guardUnitIntact(const void* at)
{
    const uint32_t* words = static_cast<const uint32_t*>(at);
    return words[0] == OSS_MEM_GUARD_WORD1 && words[1] == OSS_MEM_GUARD_WORD2;
}

// The low four bits are left out because _ossMemAlloc keeps OSS_MEM_FLAG2 in the lowest one.
inline bool eyeCatcherMatches(uint32_t word, uint32_t eyeCatcher)
{
    return (word & 0xFFFFFFF0u) == (eyeCatcher & 0xFFFFFFF0u);
}

// The memDebugCB fields that one allocation reads under the latch.
struct Settings {
    // Copying the fields together keeps one block's layout consistent even if ossMemSetDebug
    // changes them during the allocation.
    uint32_t mode;
    uint32_t flags;
    // Front and back pads are counted in guard units of 8 bytes.
    uint32_t front;
    uint32_t back;
};

// =============================================================================
// 2. Settings
// =============================================================================

// Texts of the settings log (read by people and by the tests).
constexpr const char kSettingsLogName[] = "ossememdbg.log";
constexpr const char kUsageText[] =
    "Invalid OSSEMEMDBG string detected.\n\nUsage : export OSSEMEMDBG=<PATH>,<LEVEL>\n"
    "   where <PATH> is the path to store ossememdbg.log\n"
    "   and <LEVEL> is one of FULL, LIGHT, ALL, LEAKS, CORRUPTIONS (any case)\n\n";

struct LevelWord {
    const char* word;
    uint32_t mode;
    uint32_t flags;
    bool ffdc;  // dump unfreed blocks at exit
};
// Words are compared without regard to case. FULL and CORRUPTIONS select the same settings, as do
// ALL and LEAKS, which alone also set the FFDC flag.
constexpr LevelWord kLevels[] = {
    {"FULL", OSS_MEM_MODE_TRACKING, kLevelFlagsFull, false},
    {"LIGHT", OSS_MEM_MODE_LIGHT, kLevelFlagsLight, false},
    {"ALL", OSS_MEM_MODE_TRACKING, kLevelFlagsLeaks, true},
    {"LEAKS", OSS_MEM_MODE_TRACKING, kLevelFlagsLeaks, true},
    {"CORRUPTIONS", OSS_MEM_MODE_TRACKING, kLevelFlagsFull, false},
};

// Opens one of the allocator's own files (never through a symbolic link).
bool openDebugFile(OSSPrimitiveFileOp& file, const char* path, bool truncate)
{
    uint32_t flags = OSS_PRIMITIVE_OPEN_WRITE | OSS_PRIMITIVE_OPEN_CREATE;
    if (truncate) {
        flags |= OSS_PRIMITIVE_OPEN_TRUNCATE;
    }
    if (file.openNoFollow(path, flags, 0644) != 0) {
        return false;
    }
    // The file is opened without truncation, so writing would start at its beginning and overwrite
    // older entries without this seek.
    if (!truncate) {
        file.seekToEnd();
    }
    return true;
}

// count may be at most 95, since the newline takes one more byte of the 96. The widest caller
// passes kBannerWidth, 76.
void writeDashes(OSSPrimitiveFileOp& file, char dash, size_t count)
{
    char line[96];
    memset(line, dash, count);
    line[count] = '\n';
    file.write(line, static_cast<uint32_t>(count + 1));
}

// Opens the settings log as the non-root user (appending, or truncating it
// first), lets write fill it and closes it.  Nothing is written when the user
// switch or the open fails.  A template, not a std::function: this code must
// not allocate.
template <typename Write>
void writeToSettingsLog(bool truncate, Write write)
{
    char path[4097];
    ossSnprintf(path, sizeof path, "%s/%s", g_szMemDebugLogPath, kSettingsLogName);
    // Declared before the file, so the switch lasts through the open, the writes and the close.
    OSSEffectiveUserSwitch user;
    if (!user.mayProceed()) {
        return;
    }
    OSSPrimitiveFileOp file;
    if (!openDebugFile(file, path, truncate)) {
        return;
    }
    write(file);
    file.close();
}

void writeSettingsLog(const char* levelWord, uint32_t flags, uint32_t front, uint32_t back)
{
    // Appends, so that successive processes using the same folder each leave their own entry.
    writeToSettingsLog(false, [&](OSSPrimitiveFileOp& file) {
        file.fwrite("PID            = 0x%X\n", static_cast<unsigned>(ossProcessID()));
        writeDashes(file, '-', 33);
        file.fwrite("mode           = %s\n", levelWord);
        file.fwrite("flags          = 0x%X\n", flags);
        file.fwrite("Front pad size = %u\n", front);
        file.fwrite("Back pad size  = %u\n", back);
        file.write("\n", 1);
    });
}

void writeInvalidSettingsLog(const char* wholeValue)
{
    // Truncates first, so the usage text replaces whatever settings were logged before.
    writeToSettingsLog(true, [&](OSSPrimitiveFileOp& file) {
        file.fwrite("PID = 0x%X\n", static_cast<unsigned>(ossProcessID()));
        writeDashes(file, '-', 52);
        // The value may be longer than one formatted write holds.
        file.write("Original Debug String is ", 0);
        file.write(wholeValue, static_cast<uint32_t>(strlen(wholeValue)));
        file.write("\n", 1);
        file.write(kUsageText, 0);
    });
}

// =============================================================================
// 3. One block
// =============================================================================

void report(const char* message, const char* file, uint32_t line)
{
    // The checks carry on if this returns, so one damaged block can give several reports.
    ossAssertMemoryFailed(message, file, line, g_szMemDebugLogPath);
}

// Unlinks a tracking record from the list; the caller holds the latch.
void unlinkRecord(OSSMemTrackingRecord* record)
{
    // A record with no predecessor that is not the head is not in the list, and the head is then
    // left alone. Together with clearing both links at the end, this makes a second unlink of the
    // same record do nothing.
    if (record->prev != nullptr) {
        record->prev->next = record->next;
    } else if (memDebugCB.head == record) {
        memDebugCB.head = record->next;
    }
    if (record->next != nullptr) {
        record->next->prev = record->prev;
    }
    record->next = nullptr;
    record->prev = nullptr;
}

// Reports every slack byte between S and R that lost its fill.
void checkSlack(const char* callerArea, uint32_t size, const char* message, const char* file,
                uint32_t line)
{
    // For a size of 13 this looks at bytes 13, 14 and 15. A size that is a multiple of 8 has no
    // slack, and a write past its end shows up in the words behind R instead.
    uint64_t rounded = roundUp8(size);
    for (uint64_t i = size; i < rounded; ++i) {
        if (static_cast<uint8_t>(callerArea[i]) != OSS_MEM_SLACK_FILL) {
            report(message, file, line);
        }
    }
}

}  // namespace

// =============================================================================
// 3. One block (public operations)
// =============================================================================

EcfErrorCode _ossMemAlloc(void** out, void*, uint32_t size, uint32_t flags, const char* file,
                          uint32_t line)
{
    if (out == nullptr || size == 0 || (flags & ~(OSS_MEM_ZERO | OSS_MEM_FLAG2)) != 0) {
        return ECF_INVALID_PARAMETER;
    }
    // Normally done before main; a static initialiser elsewhere may come first.
    if (m_firstTime) {
        ossOneTimeOnly();
    }
    // The flag is cleared before the dump so that the request is served once. This must come
    // before the latch is taken below, because _ossMemAllocList takes it itself.
    if (g_bDumpMemAllocListFlag) {
        g_bDumpMemAllocListFlag = 0;
        _ossMemAllocList(file, line, 1);
    }

    Settings s;
    {
        OSSLatchHolder hold(&memDebugCB.latch);
        s = {memDebugCB.mode, memDebugCB.flags, memDebugCB.frontPadUnits,
             memDebugCB.backPadUnits};
        // From now on ossMemSetDebug refuses to switch between mode 0 and a checking mode. It is
        // set under the same latch hold that reads the mode, so no switch can slip in between.
        memDebugCB.allocationStarted = 1;
    }
    // An unknown mode value becomes off, so that the size reckoning, the layout switch and the
    // stored mode word all agree.
    if (s.mode != OSS_MEM_MODE_LIGHT && s.mode != OSS_MEM_MODE_TRACKING) {
        s.mode = OSS_MEM_MODE_OFF;
    }

    // Sizes are computed in 64 bits and refused when the block would not fit
    // in size_t: a wrapped total would give a block far smaller than asked.
    const uint64_t rounded = roundUp8(size);
    // With a 32-bit size_t, a request of 4,294,967,295 bytes rounds to 4,294,967,296 and is
    // refused here. With a 64-bit size_t the total always fits.
    const uint64_t total64 = rounded + blockOverhead(s.mode, s.front, s.back);
    if (total64 > static_cast<uint64_t>(SIZE_MAX)) {
        return ECF_INVALID_PARAMETER;
    }
    const size_t total = static_cast<size_t>(total64);

    char* base = static_cast<char*>(malloc(total));
    if (base == nullptr) {
        // errno is saved at once, before another call can change it.
        int err = errno;
        OSSErrorAnalysisHints hints = {};
        hints.version = OSS_PARAM_VERSION;
        hints.mask = OSS_ERROR_HINT_ALLOC_SIZE;
        // The hint field is given a 32-bit value, so a larger total is shown as UINT32_MAX. The
        // full total still goes out as the first data item.
        hints.allocSize = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
        // The 2 counts the data triples that follow, total and flags, and must match them. *out
        // has not been touched at this point.
        return ossSystemErrorHandler(ECF_FID_ossMemAlloc, ECF_SYSCALL_malloc, err, 40, 5, 0,
                                     &hints, 2, &total, static_cast<uint32_t>(sizeof total),
                                     OSS_LOG_ITEM_UINT, &flags,
                                     static_cast<uint32_t>(sizeof flags), OSS_LOG_ITEM_HEX);
    }

    char* callerArea = nullptr;
    switch (s.mode) {
    case OSS_MEM_MODE_LIGHT: {
        // The same words go before the header and after R, which lets the check compare the two
        // ends. For a size of 13, the three slack bytes 13 to 15 are filled and the second copy
        // starts at byte 16.
        OSSMemPreHeader pre = {OSS_MEM_GUARD_WORD1, OSS_MEM_GUARD_WORD2, size, s.mode};
        memcpy(base, &pre, sizeof pre);
        callerArea = base + sizeof pre + kHeaderSize;
        memset(callerArea + size, OSS_MEM_SLACK_FILL, rounded - size);
        memcpy(callerArea + rounded, &pre, sizeof pre);
        break;
    }
    case OSS_MEM_MODE_TRACKING: {
        for (uint32_t i = 0; i < s.front; ++i) {
            fillGuardUnit(base + i * kGuardUnitSize);
        }
        auto* record = reinterpret_cast<OSSMemTrackingRecord*>(base + s.front * kGuardUnitSize);
        // Zeroing the record also terminates fileName, since at most its size minus one characters
        // are copied in. A longer name is cut.
        memset(record, 0, sizeof *record);
        const char* baseName = nullptr;
        uint32_t baseLength = 0;
        ossMemGetFileBaseName(file != nullptr ? file : "", &baseName, &baseLength);
        size_t copy = baseLength < sizeof record->fileName - 1 ? baseLength
                                                                : sizeof record->fileName - 1;
        memcpy(record->fileName, baseName, copy);
        record->size = size;
        record->line = line;
        // The pads are stored with the block, so it can still be checked and freed after
        // ossMemSetDebug has chosen other sizes for new blocks.
        record->frontPadUnits = s.front;
        record->backPadUnits = s.back;
        record->mode = s.mode;
        callerArea = reinterpret_cast<char*>(record + 1) + kHeaderSize;
        memset(callerArea + size, OSS_MEM_SLACK_FILL, rounded - size);
        char* back = callerArea + rounded;
        for (uint32_t i = 0; i < s.back; ++i) {
            fillGuardUnit(back + i * kGuardUnitSize);
        }
        // A second copy of size and mode at the far end, compared with the record when the block
        // is checked.
        OSSMemEndWords end = {size, s.mode};
        memcpy(back + s.back * kGuardUnitSize, &end, sizeof end);
        {
            // New records go in at the head, so _ossMemAllocList shows the newest block first.
            OSSLatchHolder hold(&memDebugCB.latch);
            record->next = memDebugCB.head;
            record->prev = nullptr;
            if (memDebugCB.head != nullptr) {
                memDebugCB.head->prev = record;
            }
            memDebugCB.head = record;
        }
        break;
    }
    default: {
        // Even with checking off, a block carries its size and mode, so that _ossMemFree can find
        // the start of the malloc block. The guard words are 0 and are not checked in this mode.
        OSSMemPreHeader pre = {0, 0, size, OSS_MEM_MODE_OFF};
        memcpy(base, &pre, sizeof pre);
        callerArea = base + sizeof pre + kHeaderSize;
        break;
    }
    }

    OSSMemBlockHeader* header = headerOf(callerArea);
    header->eyeCatcher = OSS_MEM_EYE_CATCHER | ((flags & OSS_MEM_FLAG2) ? 1u : 0u);
    header->requestedSize = size;
    header->reserved = 0;
    header->line = line;

    if (flags & OSS_MEM_ZERO) {
        // Only size bytes are cleared, not the rounded area; clearing the slack would be reported
        // later as back pad corruption. The 0xFF fill below keeps to the same bound and is skipped
        // when zeros were asked for.
        memset(callerArea, 0, size);
    } else if (s.flags & OSS_MEMDBG_FILL_NEW) {
        memset(callerArea, 0xFF, size);
    }
    *out = callerArea;
    return 0;
}

// Reports any damage to the block at *pointer and returns its size. With freeFlag it also unlinks
// the block, marks it freed and replaces *pointer with the malloc address, or with null when that
// cannot be worked out. The caller must then do the actual free.
uint32_t _ossMemAllocCheck(void** pointer, const char* file, uint32_t line, bool freeFlag)
{
    char message[160];
    if (pointer == nullptr || *pointer == nullptr) {
        report("NULL pointer for memory allocation address found at:", file, line);
        return 0;
    }
    char* callerArea = static_cast<char*>(*pointer);
    OSSMemBlockHeader* header = headerOf(callerArea);

    if (freeFlag && eyeCatcherMatches(header->eyeCatcher, OSS_MEM_EYE_CATCHER_FREED)) {
        report("Freeing freed memory found at:", file, line);
    }
    // Reporting does not end the check; the mode word below decides how the block is read.
    if (!eyeCatcherMatches(header->eyeCatcher, OSS_MEM_EYE_CATCHER)) {
        ossSnprintf(message, sizeof message, "Invalid block eye-catcher (0x%X) found at:",
                    header->eyeCatcher);
        report(message, file, line);
    }

    uint32_t* modeWord = modeWordOf(header);
    // The layout comes from the block itself and not from memDebugCB.mode, because the setting may
    // have moved between light and tracking since the block was allocated.
    const uint32_t mode = *modeWord;
    char* base = nullptr;  // the underlying allocation; NULL: block unusable
    uint32_t size = 0;
    bool fillOnFree = false;

    switch (mode) {
    case OSS_MEM_MODE_OFF: {
        // With checking off there is nothing to verify, so only the size and the malloc address
        // are read.
        auto* pre = reinterpret_cast<OSSMemPreHeader*>(reinterpret_cast<char*>(header) -
                                                       sizeof(OSSMemPreHeader));
        size = pre->size;
        base = reinterpret_cast<char*>(pre);
        break;
    }
    case OSS_MEM_MODE_LIGHT: {
        auto* pre = reinterpret_cast<OSSMemPreHeader*>(reinterpret_cast<char*>(header) -
                                                       sizeof(OSSMemPreHeader));
        size = pre->size;
        if (!guardUnitIntact(pre)) {
            report("Front memory pad corruption found at:", file, line);
        }
        checkSlack(callerArea, size, "Back memory pad corruption found at:", file, line);
        OSSMemPreHeader trailer;
        // The trailer is found from the size in the front copy: for a size of 13 it lies 16 bytes
        // into the caller's area. Its guard words, mode and size are each compared with what the
        // front should match.
        memcpy(&trailer, callerArea + roundUp8(size), sizeof trailer);
        if (trailer.mode != OSS_MEM_MODE_LIGHT || !guardUnitIntact(&trailer)) {
            report("Back memory pad corruption found at:", file, line);
        }
        if (trailer.size != pre->size) {
            report("Memory pad size corruption found at:", file, line);
        }
        base = reinterpret_cast<char*>(pre);
        fillOnFree = true;
        break;
    }
    case OSS_MEM_MODE_TRACKING: {
        // The record ends where the header starts, so stepping back one record finds it. Its own
        // pad count then leads to the malloc address, 16 bytes earlier for two units.
        auto* record = reinterpret_cast<OSSMemTrackingRecord*>(header) - 1;
        size = record->size;
        base = reinterpret_cast<char*>(record) - record->frontPadUnits * kGuardUnitSize;
        for (uint32_t i = 0; i < record->frontPadUnits; ++i) {
            if (!guardUnitIntact(base + i * kGuardUnitSize)) {
                report("Front pad corruption found at:", file, line);
            }
        }
        checkSlack(callerArea, size, "Back Uint8 memory pad corruption found at:", file, line);
        char* back = callerArea + roundUp8(size);
        for (uint32_t i = 0; i < record->backPadUnits; ++i) {
            if (!guardUnitIntact(back + i * kGuardUnitSize)) {
                // Shows the whole damaged unit as one 64-bit number, so that the overwriting value
                // can be recognised.
                uint64_t unit;
                memcpy(&unit, back + i * kGuardUnitSize, sizeof unit);
                ossSnprintf(message, sizeof message, "Back pad corruption (0x%llX) found at:",
                            static_cast<unsigned long long>(unit));
                report(message, file, line);
            }
        }
        OSSMemEndWords end;
        memcpy(&end, back + record->backPadUnits * kGuardUnitSize, sizeof end);
        if (end.mode != OSS_MEM_MODE_TRACKING) {
            ossSnprintf(message, sizeof message, "Back pad mode (0x%x)found at:", end.mode);
            report(message, file, line);
        }
        if (end.size != record->size) {
            report("Allocation size does not match between front and back pad structures "
                   "found at:",
                   file, line);
        }
        // Only the freeing path takes the latch. _ossMemAllocList calls with freeFlag false while
        // it already holds the latch, so taking it for every check would make that call wait on
        // itself.
        if (freeFlag) {
            OSSLatchHolder hold(&memDebugCB.latch);
            unlinkRecord(record);
        }
        fillOnFree = true;
        break;
    }
    // base stays null here and for an unknown mode, so _ossMemFree passes nothing to free() and
    // the function returns 0.
    case OSS_MEM_MODE_FREED:
        report("Freeing freed memory found at:", file, line);
        break;
    default:
        ossSnprintf(message, sizeof message, "Invalid pad type (0x%X) found at:", mode);
        report(message, file, line);
        break;
    }

    if (freeFlag) {
        header->eyeCatcher = OSS_MEM_EYE_CATCHER_FREED;
        // Only the caller's bytes are overwritten, so later use of the freed area shows 0xFF. The
        // header and mode word lie in front of it and keep their freed marks.
        if (fillOnFree && (memDebugCB.flags & OSS_MEMDBG_FILL_FREED)) {
            memset(callerArea, 0xFF, size);
        }
        *pointer = base;
        *modeWord = OSS_MEM_MODE_FREED;
    }
    return base != nullptr ? size : 0;
}

EcfErrorCode _ossMemFree(void** pointer, void*, uint32_t, const char* file, uint32_t line)
{
    if (pointer == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    // Unlike free() in the C library, a null block is an error here. It is logged and returned,
    // not sent through report().
    if (*pointer == nullptr) {
        char text[1024];
        ossSnprintf(text, sizeof text, "NULL pointer for memory allocation address found at: %s, line %u",
                    file != nullptr ? file : "", line);
        ossLog(nullptr, ECF_FID_ossMemFree, ECF_MEM_NULL_POINTER, 20, 3, 1, OSS_ITEM_STRING(text));
        return ECF_MEM_NULL_POINTER;
    }
    // Runs before the release, so the list still includes the block about to be freed.
    if (g_bDumpMemAllocListFlag) {
        g_bDumpMemAllocListFlag = 0;
        _ossMemAllocList(file, line, 1);
    }
    // A copy is passed because the check replaces the pointer with the malloc address. The
    // caller's own pointer is cleared afterwards even when the block was unusable, and the result
    // is still 0.
    void* block = *pointer;
    _ossMemAllocCheck(&block, file, line, true);
    if (block != nullptr) {
        free(block);
    }
    *pointer = nullptr;
    return 0;
}

// =============================================================================
// 4. The unfreed-block list and the setters
// =============================================================================

namespace {

// Ends in an open command line on purpose: _ossMemAllocList writes the debug path straight after
// it.
constexpr const char kLongBannerHelp1[] =
    "ZUR Support and Development can generate a report of possible memory leaks\n"
    "using the following command from any uselvl'd build:\n"
    "perl -S zurreportleaks -path ";
constexpr const char kLongBannerHelp2[] =
    "To display all available options, run \"perl -S zurreportleaks -help\"\n";
constexpr const char kLongBannerLegend[] =
    "Legend:\n-------\nAddr - block address\nCode - block eye-catcher with flags\n"
    "Size - size of the block\nLine - line of code in a file\nFile - file name\n";
constexpr const char kBlocksTitle[] = "ZIDe Unfreed Memory Blocks :\n";
// Must stay below 96, the size of the line buffer in writeDashes.
constexpr size_t kBannerWidth = 76;

// Addresses print at the width of a pointer.
#if defined(ZUR_BUILD_32)
#define OSS_MEM_ADDR_FORMAT "%08llx"
#else
#define OSS_MEM_ADDR_FORMAT "%016llx"
#endif

}  // namespace

EcfErrorCode _ossMemAllocList(const char* file, uint32_t line, uint8_t toFile)
{
    // Only tracked blocks are linked into a list, so other modes have nothing to show.
    if (memDebugCB.mode != OSS_MEM_MODE_TRACKING) {
        return 0;
    }
    // Held until the function returns, so no block can be linked or unlinked during the walk.
    // Nothing called below may use _ossMemAlloc or free a tracked block, as both would wait for
    // this latch.
    OSSLatchHolder hold(&memDebugCB.latch);
    if (memDebugCB.head == nullptr) {
        return 0;
    }
    EcfErrorCode rc = 0;
    OSSPrimitiveFileOp out;
    bool toDumpFile = false;
    const bool longForm = (memDebugCB.flags & OSS_MEMDBG_LONG_LEAK_FILE) != 0;

    if (toFile && g_szMemDebugLogPath[0] != '\0') {
        char path[4097];
        const unsigned long long tid = ossThreadIDAsInt();
        // Process 1234 and thread 5678 give "1234.5678.mem_leaks.txt" in the long form and
        // "p1234t5678.mem" in the short one. The file is opened for appending, so repeated dumps
        // by one thread collect in it.
        if (longForm) {
            ossSnprintf(path, sizeof path, "%s%c%u.%llu.mem_leaks.txt", g_szMemDebugLogPath, '/',
                        static_cast<unsigned>(ossProcessID()), tid);
        } else {
            ossSnprintf(path, sizeof path, "%s%cp%ut%llu.mem", g_szMemDebugLogPath, '/',
                        static_cast<unsigned>(ossProcessID()), tid);
        }
        OSSEffectiveUserSwitch user;
        if (!user.mayProceed()) {
            // The failure is returned at the end, but the blocks are still listed on the console.
            rc = user.result();
        } else {
            toDumpFile = openDebugFile(out, path, false);
        }
        if (!toDumpFile && !longForm) {
            // The short form shows its heading on standard output instead.
            OSSPrimitiveFileOp console;
            console.openConsole();
            writeDashes(console, '*', kBannerWidth);
            console.write(kBlocksTitle, 0);
            writeDashes(console, '=', kBannerWidth);
        }
    }
    if (toDumpFile) {
        if (longForm) {
            writeDashes(out, '*', kBannerWidth);
            out.write(kLongBannerHelp1, 0);
            out.write(g_szMemDebugLogPath, 0);
            out.write("\n\n", 2);
            out.write(kLongBannerHelp2, 0);
            writeDashes(out, '*', kBannerWidth);
            out.write(kLongBannerLegend, 0);
            writeDashes(out, '=', kBannerWidth);
            out.write(kBlocksTitle, 0);
            writeDashes(out, '=', kBannerWidth);
        } else {
            writeDashes(out, '*', kBannerWidth);
            out.write(kBlocksTitle, 0);
            writeDashes(out, '=', kBannerWidth);
        }
    } else {
        out.openConsole();
    }

    for (OSSMemTrackingRecord* record = memDebugCB.head; record != nullptr;
         record = record->next) {
        // The walk rebuilds each address from the record: the header follows it directly, and the
        // caller's area follows the header.
        auto* header = reinterpret_cast<OSSMemBlockHeader*>(record + 1);
        void* callerArea = reinterpret_cast<char*>(header) + kHeaderSize;
        // Each listed block is also checked for damage. With freeFlag false neither the list nor
        // the local pointer changes, so record->next stays valid for the next step.
        _ossMemAllocCheck(&callerArea, file, line, false);
        if (toDumpFile) {
            // The address shown is that of the header, not the one the program holds; the caller's
            // area starts kHeaderSize bytes later.
            out.fwrite("Addr: " OSS_MEM_ADDR_FORMAT " Code: 0x%x Size: %u Line: %u File: %s\n",
                       static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(header)),
                       header->eyeCatcher, record->size, record->line, record->fileName);
        } else {
            out.fwrite("Address: %p Size: %u Line: %u File: %s\n", static_cast<void*>(header),
                       record->size, record->line, record->fileName);
        }
    }
    if (toDumpFile) {
        writeDashes(out, '=', kBannerWidth);
        out.close();
    }
    return rc;
}

EcfErrorCode ossMemSetDebug(uint32_t flags, uint32_t mode, uint32_t frontPadUnits,
                            uint32_t backPadUnits)
{
    OSSLatchHolder hold(&memDebugCB.latch);
    // Flags and pad sizes are stored even when the mode change below is refused.
    memDebugCB.flags = flags;
    memDebugCB.frontPadUnits = frontPadUnits;
    memDebugCB.backPadUnits = backPadUnits;
    // After the first allocation a change from light to tracking still passes, but one from mode 0
    // to either, or back to 0, is refused and the old mode stays.
    if (memDebugCB.allocationStarted && ((memDebugCB.mode == 0) != (mode == 0))) {
        return ECF_MEM_CANNOT_TOGGLE_MEM_DEBUG_AFTER_ALLOC;
    }
    memDebugCB.mode = mode;
    return 0;
}

void ossMemSetMemDebugCBPtr()
{
    if (memDebugCB.mode == OSS_MEM_MODE_TRACKING) {
        g_pMemDebugCB = &memDebugCB;
    }
}

void ossMemSetMemFFDCEnabledFlag()
{
    g_bIsMemoryFFDCEnabledFlag = 1;
}

bool ossMemIsMemFFDCAndZIDeMemDebugPathSet()
{
    return g_bIsMemoryFFDCEnabledFlag && g_szMemDebugLogPath[0] != '\0';
}

void ossMemSetDumpMemAllocListFlag()
{
    // Without tracking the request is dropped, not kept for later.
    if (memDebugCB.mode == OSS_MEM_MODE_TRACKING) {
        g_bDumpMemAllocListFlag = 1;
    }
}

void ossMemGetFileBaseName(const char* path, const char** baseName, uint32_t* length)
{
    // "a/b/c.cpp" gives "c.cpp" and 5, and a path ending in a slash gives an empty name. The
    // result points into path, so it is valid only as long as path is. Either output may be null.
    const char* slash = strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    if (baseName != nullptr) {
        *baseName = name;
    }
    if (length != nullptr) {
        *length = static_cast<uint32_t>(strlen(name));
    }
}

// =============================================================================
// 2. Settings (the one-time reader)
// =============================================================================

// The debug folder the setting names is vetted once, as the settings are
// read: a folder where another user may rename or remove files (one every
// user may write without the sticky bit, another user's folder, or one on
// such a way) could swap one of this user's files in at a debug file's name,
// which the allocator would then empty or write.  A refused folder gets no
// debug file, and standard error says why.  The files themselves are opened
// in their folder as vetted again (OSSPrimitiveFileOp).
static void refuseUnsafeDebugFolder()
{
    char why[1024];
    if (ossSafeFolderCheck(g_szMemDebugLogPath, why, sizeof why) == 0) {
        return;
    }
    char line[1200];
    ossSnprintf(line, sizeof line, "OSSEMEMDBG: %s; no debug file is written.\n", why);
    const size_t length = strlen(line);
    size_t done = 0;
    while (done < length) {
        // write() may take only part of the text, so the loop goes on from where it stopped. An
        // error or a count of 0 ends it, and the folder is refused all the same.
        const ssize_t wrote = ::write(STDERR_FILENO, line + done, length - done);
        if (wrote <= 0) {
            break;
        }
        done += static_cast<size_t>(wrote);
    }
    // Emptying the path is what turns the debug files off; the chosen checking mode still applies.
    g_szMemDebugLogPath[0] = '\0';
}

void ossMemOneTimeOnly()
{
    // Clears the list head along with the settings, so this must run before any block is tracked;
    // earlier records would drop out of the list.
    memset(&memDebugCB, 0, sizeof memDebugCB);
    uint32_t mode = OSS_MEM_MODE_OFF;
    uint32_t flags = 0;
    uint32_t front = 0;
    uint32_t back = 0;

    const char* value = getenv("OSSEMEMDBG");
    if (value != nullptr) {
        char copy[4096];
        // strtok_r writes into its input, and the environment's own text must stay whole for
        // writeInvalidSettingsLog.
        ossSnprintf(copy, sizeof copy, "%s", value);
        char* save = nullptr;
        const char* tokens[3] = {nullptr, nullptr, nullptr};
        int count = 0;
        // Empty parts are skipped: "/tmp/d,,FULL" counts as two tokens, while ",FULL" is one token
        // and is taken as the path. Counting goes on past three so that a setting with too many
        // parts is still recognised as invalid.
        for (char* t = strtok_r(copy, ",", &save); t != nullptr; t = strtok_r(nullptr, ",", &save)) {
            if (count < 3) {
                tokens[count] = t;
            }
            ++count;
        }
        g_szMemDebugLogPath[0] = '\0';
        if (tokens[0] != nullptr) {
            ossSnprintf(g_szMemDebugLogPath, 4096, "%s", tokens[0]);
            refuseUnsafeDebugFolder();
        }
        // Holds 18 characters. The longest level word has 11, so a longer word that was cut cannot
        // match one by accident.
        char level[19] = "";
        if (tokens[1] != nullptr) {
            ossSnprintf(level, sizeof level, "%s", tokens[1]);
        }
        const LevelWord* chosen = nullptr;
        if (count == 2) {
            for (const LevelWord& w : kLevels) {
                if (strcasecmp(level, w.word) == 0) {
                    chosen = &w;
                    break;
                }
            }
        }
        front = kDefaultPadUnits;
        back = kDefaultPadUnits;
        if (chosen != nullptr) {
            // For "/var/dbg,leaks" this selects tracking with kLevelFlagsLeaks, and the branch
            // below sets the FFDC flag.
            mode = chosen->mode;
            flags = chosen->flags;
            if (chosen->ffdc) {
                g_bIsMemoryFFDCEnabledFlag = 1;
            }
            if (g_szMemDebugLogPath[0] != '\0') {
                writeSettingsLog(level, flags, front, back);
            }
        } else if (g_szMemDebugLogPath[0] != '\0') {
            writeInvalidSettingsLog(value);
        }
    }

    {
        OSSLatchHolder hold(&memDebugCB.latch);
        memDebugCB.flags = flags;
        // Something called since the clearing above may have allocated while the mode was 0.
        // Checking then stays off, the same rule that ossMemSetDebug applies.
        if (!(memDebugCB.allocationStarted && memDebugCB.mode == 0)) {
            memDebugCB.mode = mode;
        }
        memDebugCB.frontPadUnits = front;
        memDebugCB.backPadUnits = back;
    }
    // Must follow the store above, because it looks at memDebugCB.mode to decide whether to
    // publish the pointer.
    ossMemSetMemDebugCBPtr();
}
