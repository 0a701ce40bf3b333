// ossMemoryTest.cpp - the checking allocator in one process: block layouts
// read back from memory, argument checks, corruption reports and the
// unfreed-block list.  Built 64-bit and 32-bit (the tracking record keeps 48
// bytes there and widens its pointers here).
//
// Reports of damaged blocks are taken over with an assertion callback, so a
// test sees each report's text; the mode is switched with ossMemSetDebug
// (off, light and tracking are all non-zero modes, so the switch is allowed
// after allocations) and set back to off at the end of each test.
#include "ossMemory.h"
#include "ossLogCapture.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ecfCodes.h"
#include "ossAssert.h"
#include "ossProcess.h"
#include "ossString.h"

namespace {

// --- helpers -------------------------------------------------------------

std::vector<std::string>& reports()
{
    // A function-local static gives the assertion callback, which has no context argument, and the
    // tests one shared list. It lives for the whole process, so tests must clear it to avoid
    // seeing earlier reports.
    static std::vector<std::string> all;
    return all;
}

// Keeps just the first argument, the message text. The location and the variable arguments are
// dropped, which is why the expected reports below end at "found at:".
void collectReport(const char* expr, const char*, uint32_t, const char*, uint8_t, va_list)
{
    reports().push_back(expr);
}

// Offsets are signed bytes from the caller's pointer: negative ones reach the bookkeeping in front
// of the block, positive ones the slack and guards behind it. memcpy keeps the read valid whatever
// type the memory really has.
uint32_t word(const void* p, ptrdiff_t byteOffset)
{
    uint32_t w;
    memcpy(&w, static_cast<const char*>(p) + byteOffset, sizeof w);
    return w;
}

void setWord(void* p, ptrdiff_t byteOffset, uint32_t w)
{
    memcpy(static_cast<char*>(p) + byteOffset, &w, sizeof w);
}

// Runs a test body in one allocator mode, with reports collected, and puts
// the allocator back to off afterwards.
class AllocatorMode {
public:
    // The arguments here are mode then flags, while ossMemSetDebug takes flags then mode. Both are
    // uint32_t, so a swap would compile. The guard counts are fixed at 2 front and 2 back, and the
    // tracking offsets below rely on that.
    AllocatorMode(uint32_t mode, uint32_t flags)
    {
        reports().clear();
        ossSetAssertionCallback(collectReport);
        EXPECT_EQ(ossMemSetDebug(flags, mode, 2, 2), 0u);
    }
    // Being a destructor, this also runs when an ASSERT leaves the test early, so a failed test
    // does not pass its mode or callback on to the next one.
    ~AllocatorMode()
    {
        ossMemSetDebug(0, OSS_MEM_MODE_OFF, 2, 2);
        ossSetAssertionCallback(nullptr);
    }
};

// Signed on purpose: offsets such as -16 - kRecordSize - 16 must come out negative. With a 56-byte
// record that is -88, with a 48-byte one -80; in unsigned arithmetic it would wrap.
constexpr ptrdiff_t kRecordSize = static_cast<ptrdiff_t>(sizeof(OSSMemTrackingRecord));

std::string readAll(const std::string& path)
{
    // A file that cannot be opened yields an empty string, so a missing list shows up as a text
    // mismatch in the caller's comparison.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string tempDir()
{
    // mkdtemp replaces the X characters in place, so this must be a writable array. The returned
    // pointer refers to this local array, and the conversion to std::string copies the name before
    // the array goes away.
    char tmpl[] = "/tmp/ossMemoryTest.XXXXXX";
    const char* made = mkdtemp(tmpl);
    return made != nullptr ? made : "";
}

// --- layouts -------------------------------------------------------------

TEST(OssMemLayout, OffModeKeepsItsWords)
{
    // In this mode the block has 32 bytes in front of the caller's area: a 16-byte pre-header from
    // p-32 and a 16-byte header from p-16.
    AllocatorMode mode(OSS_MEM_MODE_OFF, 0);
    struct Case {
        const char* name;
        uint32_t size;
        uint32_t flags;
        uint32_t eyeCatcher;
    };
    const Case cases[] = {
        {"plain 5-byte block", 5, 0, 0xC4F055E0u},
        {"flag 2 marks bit 0 of the eye-catcher", 5, OSS_MEM_FLAG2, 0xC4F055E1u},
        {"a block that is a multiple of 8", 16, 0, 0xC4F055E0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* p = nullptr;
        // The number is handed over explicitly, so it need not match the real line; it only has to
        // be the value read back from the header at p-4.
        const uint32_t line = __LINE__ + 1;
        ASSERT_EQ(_ossMemAlloc(&p, 0, c.size, c.flags, "dir/caller.cpp", line), 0u);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        // Header: eye-catcher, S, 0, line.
        EXPECT_EQ(word(p, -16), c.eyeCatcher);
        // The size kept is the one requested, not the rounded one: the 5-byte block stores 5
        // although its area takes 8 bytes.
        EXPECT_EQ(word(p, -12), c.size);
        EXPECT_EQ(word(p, -8), 0u);
        EXPECT_EQ(word(p, -4), line);
        // Pre-header: 0, 0, S, mode.
        EXPECT_EQ(word(p, -32), 0u);
        EXPECT_EQ(word(p, -28), 0u);
        EXPECT_EQ(word(p, -24), c.size);
        // The mode word sits at p-20 in all three layouts tested here. That common place lets a
        // block be recognised whatever the allocator's current mode is.
        EXPECT_EQ(word(p, -20), 0x1D1EC0DEu);
        // Free takes the address of the pointer and sets it to null on success; the double-free
        // test further down depends on this.
        EXPECT_EQ(_ossMemFree(&p, 0, 0, __FILE__, __LINE__), 0u);
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_TRUE(reports().empty());
}

TEST(OssMemLayout, LightModeKeepsItsWords)
{
    // Flags 0xB has bit 0 set, which the 0xFF fill check below needs.
    AllocatorMode mode(OSS_MEM_MODE_LIGHT, 0xB);
    void* p = nullptr;
    ASSERT_EQ(_ossMemAlloc(&p, 0, 5, 0, __FILE__, 77), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    // The third word is the requested size 5 and the fourth the light-mode marker. The same four
    // words are expected on both sides of the caller's area.
    const uint32_t pre[4] = {0x600DBEEFu, 0xFEEDFACEu, 5, 0xE7AC011Au};
    // For i = 0 to 3 this reads p-32, -28, -24 and -20 in front, and p+8, +12, +16 and +20 behind.
    // The trailer starts at 8 because the 5 requested bytes are rounded up to 8.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(word(p, -32 + 4 * i), pre[i]) << "pre-header word " << i;
        // The trailer after the 8-byte caller's area is a copy of it.
        EXPECT_EQ(word(p, 8 + 4 * i), pre[i]) << "trailer word " << i;
    }
    EXPECT_EQ(word(p, -16), 0xC4F055E0u);
    EXPECT_EQ(word(p, -12), 5u);
    EXPECT_EQ(word(p, -4), 77u);
    const unsigned char* bytes = static_cast<unsigned char*>(p);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(bytes[i], 0xFF) << "flags bit 0 fills a new block with 0xFF";
    }
    // Bytes 5 to 7 lie between the requested size and the rounded end. They carry a known pattern,
    // so an overrun of a single byte can be noticed before it reaches the trailer.
    for (int i = 5; i < 8; ++i) {
        EXPECT_EQ(bytes[i], 0xCC) << "slack byte " << i;
    }
    EXPECT_EQ(_ossMemFree(&p, 0, 0, __FILE__, __LINE__), 0u);
    EXPECT_TRUE(reports().empty());
}

TEST(OssMemLayout, TrackingModeKeepsItsWords)
{
    // Flags 0xF includes bit 0, the 0xFF fill, while the allocation below asks for zeroed memory.
    // Both fills therefore compete, and the byte check further down settles which one wins.
    AllocatorMode mode(OSS_MEM_MODE_TRACKING, 0xF);
    void* p = nullptr;
    ASSERT_EQ(_ossMemAlloc(&p, 0, 5, OSS_MEM_ZERO, "/src/a/ossMemoryLayoutTest.cpp", 91), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    const char* header = static_cast<char*>(p) - 16;
    // From low to high addresses a tracked block is: front guard units, tracking record, 16-byte
    // header, caller's area, back guard units, end words. The record is found by stepping back
    // over the header and then over its own size.
    const auto* record = reinterpret_cast<const OSSMemTrackingRecord*>(header - kRecordSize);
    EXPECT_EQ(memDebugCB.head, record) << "the newest block heads the list";
    EXPECT_STREQ(record->fileName, "ossMemoryLayoutTest") << "base name cut to 19 characters";
    EXPECT_EQ(record->size, 5u);
    EXPECT_EQ(record->line, 91u);
    // The unit counts are stored per block, so they still describe this block after ossMemSetDebug
    // changes the current counts.
    EXPECT_EQ(record->frontPadUnits, 2u);
    EXPECT_EQ(record->backPadUnits, 2u);
    EXPECT_EQ(word(p, -20), 0xA110CA7Eu) << "the mode word just before the header";
    // Two front guard units before the record, two back units after the area.
    const char* front = reinterpret_cast<const char*>(record) - 16;
    for (int unit = 0; unit < 2; ++unit) {
        EXPECT_EQ(word(front, 8 * unit), 0x600DBEEFu);
        EXPECT_EQ(word(front, 8 * unit + 4), 0xFEEDFACEu);
        // The back units fill p+8 to p+23, right after the rounded area; the two end words checked
        // below follow at p+24 and p+28.
        EXPECT_EQ(word(p, 8 + 8 * unit), 0x600DBEEFu);
        EXPECT_EQ(word(p, 8 + 8 * unit + 4), 0xFEEDFACEu);
    }
    EXPECT_EQ(word(p, 24), 5u) << "end words: S";
    EXPECT_EQ(word(p, 28), 0xA110CA7Eu) << "end words: mode";
    const unsigned char* bytes = static_cast<unsigned char*>(p);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(bytes[i], 0) << "zero fill wins over the 0xFF fill";
    }
    for (int i = 5; i < 8; ++i) {
        EXPECT_EQ(bytes[i], 0xCC);
    }
    // Taken before the free, when the head is this block's record. Afterwards the pointer is only
    // compared and must not be dereferenced, since the record's memory has been released.
    void* older = memDebugCB.head;
    EXPECT_EQ(_ossMemFree(&p, 0, 0, __FILE__, __LINE__), 0u);
    EXPECT_NE(memDebugCB.head, older) << "a freed block leaves the list";
    EXPECT_TRUE(reports().empty());
}

// The other tests derive their offsets from sizeof and would move along with a changed record, so
// the size is pinned here. Both values are multiples of 8, so the record does not disturb the
// 8-byte alignment of the caller's area.
TEST(OssMemLayout, TrackingRecordSizeOfTheBuild)
{
#if defined(ZUR_BUILD_32)
    EXPECT_EQ(sizeof(OSSMemTrackingRecord), 48u);
#else
    EXPECT_EQ(sizeof(OSSMemTrackingRecord), 56u);
#endif
}

TEST(OssMemLayout, BlocksOfEarlierModesStayCheckable)
{
    // The collector is installed by hand because this test changes mode between its allocations,
    // whereas AllocatorMode holds a single mode for its whole scope.
    reports().clear();
    ossSetAssertionCallback(collectReport);
    void* light = nullptr;
    void* tracked = nullptr;
    ASSERT_EQ(ossMemSetDebug(0xB, OSS_MEM_MODE_LIGHT, 2, 2), 0u);
    ASSERT_EQ(_ossMemAlloc(&light, 0, 12, 0, __FILE__, __LINE__), 0u);
    ASSERT_EQ(ossMemSetDebug(0xF, OSS_MEM_MODE_TRACKING, 2, 2), 0u);
    ASSERT_EQ(_ossMemAlloc(&tracked, 0, 12, 0, __FILE__, __LINE__), 0u);
    // Neither block was made in the mode that is current when it is freed. Both frees must take
    // the layout from the block's own mode word; using the off layout would misplace the start of
    // the tracked block.
    ASSERT_EQ(ossMemSetDebug(0, OSS_MEM_MODE_OFF, 2, 2), 0u);
    EXPECT_EQ(_ossMemFree(&light, 0, 0, __FILE__, __LINE__), 0u);
    EXPECT_EQ(_ossMemFree(&tracked, 0, 0, __FILE__, __LINE__), 0u);
    EXPECT_TRUE(reports().empty());
    ossSetAssertionCallback(nullptr);
}

// --- arguments -----------------------------------------------------------

TEST(OssMemArguments, RefusedRequests)
{
    // All cases share this pointer. It starts null and has to stay null, so a refused request that
    // stored something would be caught by its own case or a later one.
    void* p = nullptr;
    struct Case {
        const char* name;
        void** out;
        uint32_t size;
        uint32_t flags;
    };
    const Case cases[] = {
        {"no out pointer", nullptr, 8, 0},
        {"size 0", &p, 0, 0},
        {"flag bit 2", &p, 8, 4},
        {"a high flag bit", &p, 8, 0x80000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_ossMemAlloc(c.out, 0, c.size, c.flags, __FILE__, __LINE__),
                  ECF_INVALID_PARAMETER);
        EXPECT_EQ(p, nullptr);
    }
}

#if defined(ZUR_BUILD_32)
// In 32 bits a size near 4 GiB plus the block's overhead does not fit in
// size_t; it must be refused rather than served by a wrapped, tiny block.
TEST(OssMemArguments, SizeWhoseOverheadWrapsIsRefused)
{
    for (uint32_t mode : {OSS_MEM_MODE_OFF, OSS_MEM_MODE_LIGHT, OSS_MEM_MODE_TRACKING}) {
        SCOPED_TRACE(mode);
        AllocatorMode m(mode, 0);
        // 0xFFFFFFFF and 0xFFFFFFF9 already wrap when rounded up to a multiple of 8: 0xFFFFFFF9 +
        // 7 is 2^32, which becomes 0. 0xFFFFFFE0 is a multiple of 8, but adding the 32 bytes in
        // front of an off-mode block also gives 2^32.
        for (uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF9u, 0xFFFFFFE0u}) {
            void* p = nullptr;
            EXPECT_EQ(_ossMemAlloc(&p, 0, size, 0, __FILE__, __LINE__), ECF_INVALID_PARAMETER)
                << size;
            EXPECT_EQ(p, nullptr);
        }
    }
}
#endif

TEST(OssMemArguments, FreeOfNothing)
{
    // Two kinds of null are told apart: no address of a pointer is a parameter error, while a
    // valid address holding a null pointer gets its own code and a log record.
    EXPECT_EQ(_ossMemFree(nullptr, 0, 0, __FILE__, __LINE__), ECF_INVALID_PARAMETER);
    void* p = nullptr;
    // Created after the first call, so the single record expected below can only come from the
    // second one.
    osstest::LogCapture log;
    EXPECT_EQ(_ossMemFree(&p, 0, 0, "caller.cpp", 42), ECF_MEM_NULL_POINTER);
    const std::vector<osstest::CapturedRecord> records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].probe, 20u);
    ASSERT_EQ(records[0].items.size(), 1u);
    const std::string text = "NULL pointer for memory allocation address found at: caller.cpp, line 42";
    EXPECT_EQ(records[0].items[0].bytes, text);
    EXPECT_EQ(records[0].items[0].length, text.size()) << "a text item's length has no terminator";
}

TEST(OssMemArguments, DoubleFreeThroughThePointerIsRefused)
{
    void* p = nullptr;
    ASSERT_EQ(ossMemAlloc(&p, 40, 0), 0u);
    EXPECT_EQ(ossMemFree(&p), 0u);
    EXPECT_EQ(p, nullptr);
    // The second call is refused because the first one cleared p. Only this variable is cleared; a
    // second copy of the pointer would still hold the old address.
    EXPECT_EQ(ossMemFree(&p), ECF_MEM_NULL_POINTER);
}

TEST(OssMemArguments, ModeCannotToggleAfterAllocation)
{
    void* p = nullptr;
    ASSERT_EQ(ossMemAlloc(&p, 8, 0), 0u);  // allocations have started
    // Off is itself a non-zero mode, so this holds even when the allocator is off. Zero is the
    // value that cannot be switched to once allocations have started.
    const uint32_t before = memDebugCB.mode;
    ASSERT_NE(before, 0u);
    // A refused mode change is not all-or-nothing: the error is returned and the mode kept, yet
    // flags 2 and guard counts 3 and 4 take effect. The test therefore has to restore them before
    // it ends.
    EXPECT_EQ(ossMemSetDebug(0x2, 0, 3, 4), ECF_MEM_CANNOT_TOGGLE_MEM_DEBUG_AFTER_ALLOC);
    EXPECT_EQ(memDebugCB.mode, before) << "the mode stays";
    EXPECT_EQ(memDebugCB.flags, 0x2u) << "the other values are stored";
    EXPECT_EQ(memDebugCB.frontPadUnits, 3u);
    EXPECT_EQ(memDebugCB.backPadUnits, 4u);
    EXPECT_EQ(ossMemSetDebug(0, OSS_MEM_MODE_OFF, 2, 2), 0u);
    EXPECT_EQ(ossMemFree(&p), 0u);
}

TEST(OssMemArguments, FileBaseName)
{
    struct Case {
        const char* path;
        const char* base;
    };
    const Case cases[] = {
        {"/a/b/file.cpp", "file.cpp"}, {"file.cpp", "file.cpp"}, {"dir/", ""}, {"", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const char* base = nullptr;
        // Starts at a length no case produces, so a call that fails to write it is noticed, also
        // for the two cases whose base name is empty.
        uint32_t length = 99;
        ossMemGetFileBaseName(c.path, &base, &length);
        EXPECT_STREQ(base, c.base);
        EXPECT_EQ(length, strlen(c.base));
    }
}

// --- corruption ----------------------------------------------------------

TEST(OssMemCorruption, EachDamageGivesOneReportAndTheBlockIsReleased)
{
    struct Case {
        const char* name;
        uint32_t mode;
        // For 5 requested bytes the slack is at 5 to 7. In light mode the trailer follows at 8 to
        // 23, with its size at 16 and mode at 20. In tracking mode the back units are at 8 to 23,
        // with the end size at 24 and end mode at 28.
        ptrdiff_t offset;  // from the caller's pointer of a 5-byte block
        bool wholeWord;    // overwrite a word (else one byte)
        const char* report;
    };
    // The second-back-unit report shows how a guard unit is read: as one 64-bit number. Zeroing
    // the word at p+16 clears the low half on a little-endian machine and leaves 0xFEEDFACE in the
    // high half, hence 0xFEEDFACE00000000.
    const Case cases[] = {
        {"light slack byte", OSS_MEM_MODE_LIGHT, 6, false, "Back memory pad corruption found at:"},
        {"light front guard", OSS_MEM_MODE_LIGHT, -32, true, "Front memory pad corruption found at:"},
        {"light trailer mode", OSS_MEM_MODE_LIGHT, 20, true, "Back memory pad corruption found at:"},
        {"light trailer size", OSS_MEM_MODE_LIGHT, 16, true, "Memory pad size corruption found at:"},
        {"tracking slack byte", OSS_MEM_MODE_TRACKING, 7, false,
         "Back Uint8 memory pad corruption found at:"},
        {"tracking first front unit", OSS_MEM_MODE_TRACKING, -16 - kRecordSize - 16, true,
         "Front pad corruption found at:"},
        {"tracking second back unit", OSS_MEM_MODE_TRACKING, 16, true,
         "Back pad corruption (0xFEEDFACE00000000) found at:"},
        {"tracking end mode", OSS_MEM_MODE_TRACKING, 28, true, "Back pad mode (0x0)found at:"},
        {"tracking end size", OSS_MEM_MODE_TRACKING, 24, true,
         "Allocation size does not match between front and back pad structures found at:"},
        {"header eye-catcher", OSS_MEM_MODE_OFF, -16, true,
         "Invalid block eye-catcher (0x0) found at:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so the constructor empties the report list and the count of
        // one below applies to this case alone.
        AllocatorMode mode(c.mode, 0xF);
        void* p = nullptr;
        ASSERT_EQ(_ossMemAlloc(&p, 0, 5, 0, __FILE__, __LINE__), 0u);
        // Zero differs from each guard, size, mode and eye-catcher word aimed at, and 0x11 differs
        // from the 0xCC slack fill, so each write is real damage. The zero also appears as 0x0 in
        // the texts that print the bad value.
        if (c.wholeWord) {
            setWord(p, c.offset, 0);
        } else {
            static_cast<unsigned char*>(p)[c.offset] = 0x11;
        }
        // In tracking mode this is the record of the block just allocated. It is used below for a
        // pointer comparison only, as the block is gone by then.
        OSSMemTrackingRecord* head = memDebugCB.head;
        // Damage does not make the free fail: it goes to the assertion callback, and the caller
        // still gets 0 and a cleared pointer.
        EXPECT_EQ(_ossMemFree(&p, 0, 0, __FILE__, __LINE__), 0u);
        EXPECT_EQ(p, nullptr);
        ASSERT_EQ(reports().size(), 1u);
        EXPECT_EQ(reports()[0], c.report);
        if (c.mode == OSS_MEM_MODE_TRACKING) {
            EXPECT_NE(memDebugCB.head, head) << "the damaged block left the list";
        }
    }
}

TEST(OssMemCorruption, UnknownModeWordIsReportedAndNotReleased)
{
    AllocatorMode mode(OSS_MEM_MODE_OFF, 0);
    void* p = nullptr;
    ASSERT_EQ(_ossMemAlloc(&p, 0, 8, 0, __FILE__, __LINE__), 0u);
    // An off-mode block begins with its pre-header, 32 bytes before p. The address is worked out
    // here from that layout because the mode word, which identifies the layout, is about to be
    // overwritten.
    void* base = static_cast<char*>(p) - 32;
    setWord(p, -20, 0x12345678u);
    // The last argument false asks for a check without a release. The result is 0 here, whereas
    // the next test gets the block's size from a block with a known mode.
    EXPECT_EQ(_ossMemAllocCheck(&p, __FILE__, __LINE__, false), 0u);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0], "Invalid pad type (0x12345678) found at:");
    // Released by hand: the allocator cannot know where such a block starts.
    free(base);
}

TEST(OssMemCorruption, CheckWithoutFreeReportsAndKeepsTheBlock)
{
    AllocatorMode mode(OSS_MEM_MODE_LIGHT, 0xB);
    void* p = nullptr;
    ASSERT_EQ(_ossMemAlloc(&p, 0, 3, 0, __FILE__, __LINE__), 0u);
    // With 3 requested bytes the slack runs from 3 to 7, so these two writes damage the first two
    // slack bytes and leave the trailer at 8 alone.
    static_cast<unsigned char*>(p)[3] = 0;
    static_cast<unsigned char*>(p)[4] = 0;
    // A copy is passed because the function takes the pointer's address; comparing it with p
    // afterwards shows that a pure check leaves the pointer as it was.
    void* same = p;
    // The result is the requested size, 3, even though damage was found. Damage has to be read
    // from the reports, not from the return value.
    EXPECT_EQ(_ossMemAllocCheck(&same, __FILE__, __LINE__, false), 3u);
    EXPECT_EQ(same, p);
    EXPECT_EQ(reports().size(), 2u) << "one report per damaged slack byte";
    // The pattern is put back and the list emptied so that the free below, which checks the block
    // again, can be expected to report nothing.
    static_cast<unsigned char*>(p)[3] = 0xCC;
    static_cast<unsigned char*>(p)[4] = 0xCC;
    reports().clear();
    EXPECT_EQ(_ossMemFree(&p, 0, 0, __FILE__, __LINE__), 0u);
    EXPECT_TRUE(reports().empty());
}

// --- the unfreed-block list ----------------------------------------------

TEST(OssMemList, FileListsUnfreedBlocksNewestFirst)
{
    struct Case {
        const char* name;
        uint32_t flags;
        bool longForm;
    };
    const Case cases[] = {
        {"long form (flags bit 5)", 0x2F, true},
        {"short form", 0xF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = tempDir();
        ASSERT_FALSE(dir.empty());
        // Sends the list file to a private directory, so the exact file name can be predicted and
        // nothing else can be in the way.
        ossSnprintf(g_szMemDebugLogPath, sizeof g_szMemDebugLogPath, "%s", dir.c_str());
        AllocatorMode mode(OSS_MEM_MODE_TRACKING, c.flags);
        void* a = nullptr;
        void* b = nullptr;
        void* d = nullptr;
        ASSERT_EQ(_ossMemAlloc(&a, 0, 10, 0, "x/first.cpp", 1), 0u);
        ASSERT_EQ(_ossMemAlloc(&b, 0, 20, OSS_MEM_FLAG2, "x/second.cpp", 2), 0u);
        ASSERT_EQ(_ossMemAlloc(&d, 0, 30, 0, "x/third.cpp", 3), 0u);
        // Freeing the middle one of three blocks tests unlinking inside the list: newest first it
        // was d, b, a, and it must become d, a.
        ASSERT_EQ(_ossMemFree(&b, 0, 0, __FILE__, __LINE__), 0u);
        EXPECT_EQ(_ossMemAllocList(__FILE__, __LINE__, 1), 0u);

        char name[512];
        // Bit 5 of the flags changes the file name as well as the heading. Both names contain the
        // process and thread id, so the list must be written by the same thread that builds the
        // name here.
        if (c.longForm) {
            ossSnprintf(name, sizeof name, "%s/%u.%llu.mem_leaks.txt", dir.c_str(), ossProcessID(),
                        static_cast<unsigned long long>(ossThreadIDAsInt()));
        } else {
            ossSnprintf(name, sizeof name, "%s/p%ut%llu.mem", dir.c_str(), ossProcessID(),
                        static_cast<unsigned long long>(ossThreadIDAsInt()));
        }
        // Builds one expected entry. The address printed is that of the block header, 16 bytes
        // before the caller's pointer. The code is fixed because the only block allocated with
        // OSS_MEM_FLAG2 has been freed before the list is written.
        auto line = [](void* block, uint32_t size, uint32_t l, const char* file) {
            char text[200];
            // Two hex digits per address byte: 16 digits in a 64-bit build, 8 in a 32-bit one,
            // padded with zeros.
            const int width = static_cast<int>(2 * sizeof(void*));
            ossSnprintf(text, sizeof text, "Addr: %0*llx Code: 0x%x Size: %u Line: %u File: %s\n",
                        width,
                        static_cast<unsigned long long>(
                            reinterpret_cast<uintptr_t>(static_cast<char*>(block) - 16)),
                        0xC4F055E0u, size, l, file);
            return std::string(text);
        };
        const std::string stars(76, '*');
        const std::string equals(76, '=');
        std::string expected;
        if (c.longForm) {
            expected = stars + "\n" +
                       "ZUR Support and Development can generate a report of possible memory "
                       "leaks\nusing the following command from any uselvl'd build:\n"
                       "perl -S zurreportleaks -path " + dir + "\n\n" +
                       "To display all available options, run \"perl -S zurreportleaks -help\"\n" +
                       stars + "\n" +
                       "Legend:\n-------\nAddr - block address\nCode - block eye-catcher with "
                       "flags\nSize - size of the block\nLine - line of code in a file\nFile - "
                       "file name\n" +
                       equals + "\nZIDe Unfreed Memory Blocks :\n" + equals + "\n";
        } else {
            expected = stars + "\nZIDe Unfreed Memory Blocks :\n" + equals + "\n";
        }
        // Newest first, so d with 30 bytes comes before a with 10, and b must be absent. The file
        // names have lost their "x/" directory.
        expected += line(d, 30, 3, "third.cpp") + line(a, 10, 1, "first.cpp") + equals + "\n";
        EXPECT_EQ(readAll(name), expected);
        struct stat st;
        // lstat does not follow links, so this proves that the name itself is a regular file and
        // not a link to one.
        ASSERT_EQ(lstat(name, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));

        EXPECT_EQ(_ossMemFree(&a, 0, 0, __FILE__, __LINE__), 0u);
        EXPECT_EQ(_ossMemFree(&d, 0, 0, __FILE__, __LINE__), 0u);
        EXPECT_TRUE(reports().empty());
        // The path is a process-wide setting; left in place it would point later lists at a
        // directory that is removed just below.
        g_szMemDebugLogPath[0] = '\0';
        unlink(name);
        // rmdir removes only an empty directory, so the list file has to be unlinked first.
        rmdir(dir.c_str());
    }
}

TEST(OssMemList, NothingOutsideTrackingMode)
{
    AllocatorMode mode(OSS_MEM_MODE_LIGHT, 0xB);
    // Light-mode blocks carry no tracking record and so cannot be listed; asking for the list is
    // still answered with success.
    EXPECT_EQ(_ossMemAllocList(__FILE__, __LINE__, 1), 0u);
}

TEST(OssMemList, LeakFileIsNotWrittenThroughASymbolicLink)
{
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    ossSnprintf(g_szMemDebugLogPath, sizeof g_szMemDebugLogPath, "%s", dir.c_str());
    // Bit 5 is set in 0x2F, so the long-form name is used, and the link created below must have
    // exactly that name.
    AllocatorMode mode(OSS_MEM_MODE_TRACKING, 0x2F);
    void* a = nullptr;
    ASSERT_EQ(_ossMemAlloc(&a, 0, 10, 0, __FILE__, __LINE__), 0u);
    char name[512];
    ossSnprintf(name, sizeof name, "%s/%u.%llu.mem_leaks.txt", dir.c_str(), ossProcessID(),
                static_cast<unsigned long long>(ossThreadIDAsInt()));
    const std::string target = dir + "/target";
    // The link dangles, since its target was never created. Opening the name for creation in the
    // ordinary way would follow the link and create the target, which is what the access check
    // looks for.
    ASSERT_EQ(symlink(target.c_str(), name), 0);
    // The list goes to standard output instead; the link's target stays absent.
    EXPECT_EQ(_ossMemAllocList(__FILE__, __LINE__, 1), 0u);
    EXPECT_NE(access(target.c_str(), F_OK), 0);
    EXPECT_EQ(_ossMemFree(&a, 0, 0, __FILE__, __LINE__), 0u);
    g_szMemDebugLogPath[0] = '\0';
    // unlink acts on the link itself, not on its target, and so leaves the directory empty for
    // rmdir.
    unlink(name);
    rmdir(dir.c_str());
}

}  // namespace
