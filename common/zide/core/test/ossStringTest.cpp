// ossStringTest.cpp - tests of the bounded formatter and the string helpers.
#include "ossString.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossLogCapture.h"
#include "ZurEmulation.h"

// The 32-bit build of this file names its suites with a "32" suffix so that
// CTest tells the two builds apart.
#if defined(ZUR_BUILD_32)
static_assert(sizeof(void*) == 4, "the 32-bit test must be built with -m32");
// These must come before the first TEST, whose suite name they replace. Macro names are
// case-sensitive, so calls to ossSnprintf and the other functions, spelled with a small "o", are
// not affected.
#define OssSnprintf OssSnprintf32
#define OssStrCompWithPads OssStrCompWithPads32
#define OssStrToBoolean OssStrToBoolean32
#define OssStrNCopy OssStrNCopy32
#define OssStringWrappers OssStringWrappers32
#define OssStrTok OssStrTok32
#endif

namespace {

using osstest::CapturedRecord;
using osstest::LogCapture;

TEST(OssSnprintf, TruncationTable)
{
    struct Case {
        const char* name;
        unsigned int size;
        const char* text;  // formatted with "%s"
        const char* stored;
        // The number of characters stored, without the terminator. Standard snprintf would return
        // the untruncated length instead: 15 for the first case, where 9 is expected here.
        int result;
    };
    const Case cases[] = {
        {"15 characters into 10 bytes keep 9", 10, "ABCDEFGHIJKLMNO", "ABCDEFGHI", 9},
        {"9 characters fit 10 bytes exactly", 10, "ABCDEFGHI", "ABCDEFGHI", 9},
        {"10 characters into 10 bytes keep 9", 10, "ABCDEFGHIJ", "ABCDEFGHI", 9},
        {"3 characters", 10, "ABC", "ABC", 3},
        {"empty text", 10, "", "", 0},
        {"one byte holds only the terminator", 1, "ABC", "", 0},
        {"two bytes hold one character", 2, "ABC", "A", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char area[32];
        // The area is larger than any size in the table and filled with a marker, so a write past
        // the stated size is visible without leaving the array.
        memset(area, '#', sizeof area);
        EXPECT_EQ(ossSnprintf(area, c.size, "%s", c.text), c.result);
        EXPECT_STREQ(area, c.stored);
        // Nothing beyond the buffer is touched.
        for (size_t i = c.size; i < sizeof area; ++i) {
            ASSERT_EQ(area[i], '#') << "byte " << i;
        }
    }
}

TEST(OssSnprintf, FormatsLikePrintfAndRunningPositionsStayInside)
{
    char area[16];
    EXPECT_EQ(ossSnprintf(area, sizeof area, "%d-%s-%04X", 42, "ab", 0xBEEFu), 10);
    EXPECT_STREQ(area, "42-ab-BEEF");

    // A caller that adds results to a running position never leaves the buffer.
    char line[12];
    unsigned int used = 0;
    for (int i = 0; i < 5; ++i) {
        // Two rounds store 5 characters each, which leaves 2 of 12 bytes: room for "1" and the
        // terminator, so used becomes 11. The last two rounds store nothing and add 0. If
        // untruncated lengths were returned, used would reach 15 and the remaining size would
        // wrap.
        used += static_cast<unsigned int>(ossSnprintf(line + used, sizeof line - used, "%d,", 1000 + i));
        ASSERT_LT(used, sizeof line);
    }
    EXPECT_STREQ(line, "1000,1001,1");
}

TEST(OssSnprintf, ZeroSizeWritesNothing)
{
    char area[4] = {'x', 'y', 'z', 'w'};
    // With size 0 there is no room even for a terminator, so the first byte must keep its value.
    EXPECT_EQ(ossSnprintf(area, 0, "%s", "text"), 0);
    EXPECT_EQ(area[0], 'x');
}

TEST(OssStrCompWithPads, BlankPaddedComparison)
{
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        // Mode 1 compares case-sensitively and gives exactly -1, 0 or 1. The other modes used
        // here, 0 and 2, ignore case.
        int mode;
        int expected;  // for modes other than 1 only the sign is compared
    };
    // The shorter text is compared as if filled up with blanks. "A\x01" against "A" thus compares
    // 0x01 with 0x20 and is smaller. "\xE9" against "e" compares 233 with 101; as signed
    // characters the first would be negative and the order would turn round.
    const Case cases[] = {
        {"trailing blanks are equal, case-sensitive", "ABC", "ABC   ", 1, 0},
        {"trailing blanks are equal, case-insensitive", "ABC", "ABC   ", 0, 0},
        {"first longer with blanks", "AB  ", "AB", 1, 0},
        {"lower than, mode 1", "ABC", "ABD", 1, -1},
        {"greater than, mode 1", "ABD", "ABC", 1, 1},
        {"two empty texts", "", "", 1, 0},
        {"empty against blanks", "", "   ", 1, 0},
        {"'A B' against 'A' compares with 'A  '", "A B", "A", 1, 1},
        {"case differs, insensitive", "ab", "AB ", 0, 0},
        {"case differs, sensitive", "ab", "AB ", 1, 1},
        {"case-insensitive order", "abc", "ABD", 2, -1},
        {"bytes compare unsigned", "\xE9", "e", 1, 1},
        {"shorter text smaller than a blank", "A\x01", "A", 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int r = ossStrCompWithPads(c.first, c.second, c.mode);
        if (c.mode == 1) {
            EXPECT_EQ(r, c.expected);
        } else {
            // Reduces any positive or negative result to 1 or -1, because only the sign is relied
            // on in these modes.
            EXPECT_EQ((r > 0) - (r < 0), c.expected);
        }
    }
}

// The scratch copy cannot be allocated: the comparison answers -1 and logs
// once with the probe of the branch taken.  Run in a child whose address
// space is capped just above what it already uses.
TEST(OssStrCompWithPads, FailedScratchAllocationIsLoggedOnce)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under the address-space limit this test sets";
#endif
    ZUR_SKIP_IF_EMULATED("the emulator does not apply the address-space limit (RLIMIT_AS) "
                             "to the program, so the scratch allocation does not fail");
    struct Case {
        const char* name;
        bool firstLonger;
        uint32_t probe;
    };
    const Case cases[] = {
        {"first text longer: probe 10", true, 10},
        {"second text longer: probe 20", false, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The limit lowered below includes the hard limit, which an ordinary process cannot raise
        // again, so it is applied in a child that ends right after the comparison.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // Inside the child no ASSERT is used: it would merely return from the test body and let
        // the child carry on with the rest of the test run. Each path ends in _exit instead.
        if (pid == 0) {
            close(fds[0]);
            const size_t kLength = 64u << 20;
            // The 64 MiB text and the log capture must exist before the cap is set. Only the
            // comparison's own scratch copy should fail.
            std::string big(kLength, 'a');
            LogCapture log;
            log.clear();
            // Cap the address space a little above its current size.
            long pages = 0;
            // The first number in statm is the total size of the address space, counted in pages.
            FILE* statm = fopen("/proc/self/statm", "r");
            if (statm == nullptr || fscanf(statm, "%ld", &pages) != 1) {
                _exit(3);
            }
            fclose(statm);
            struct rlimit limit;
            // The cap leaves 8 MiB of headroom: enough for small allocations such as the log
            // record, but far too little for another 64 MiB copy.
            limit.rlim_cur = limit.rlim_max =
                static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (8u << 20);
            if (setrlimit(RLIMIT_AS, &limit) != 0) {
                _exit(4);
            }
            // Which text is longer decides the branch, and with it the probe expected in the log.
            const int r = c.firstLonger ? ossStrCompWithPads(big.c_str(), "b", 1)
                                        : ossStrCompWithPads("b", big.c_str(), 1);
            std::vector<CapturedRecord> records = log.recordsOf(ECF_FID_ossStrCompWithPads);
            // The result travels to the parent as text in a fixed buffer, so the parent can check
            // all values with one comparison. Any other number of records or items gives a short
            // text that cannot match.
            char report[256];
            if (records.size() != 1 || records[0].items.size() != 1) {
                snprintf(report, sizeof report, "r=%d records=%zu", r, records.size());
            } else {
                const CapturedRecord& rec = records[0];
                snprintf(report, sizeof report,
                         "r=%d called=0x%08X rc=0x%08X code=%u probe=%u level=%u type=%d len=%u "
                         "value=%llu",
                         r, rec.calledId, rec.rcOrErrno, rec.code, rec.probe, rec.level,
                         rec.items[0].type, rec.items[0].length,
                         static_cast<unsigned long long>(rec.items[0].number()));
            }
            (void)!write(fds[1], report, strlen(report));
            // _exit skips exit handlers and does not flush stdio buffers copied from the parent,
            // so the test output is not printed twice.
            _exit(0);
        }
        // The parent has to close its own write end; otherwise the read loop below would never see
        // end of file.
        close(fds[1]);
        std::string report;
        char buffer[256];
        ssize_t n;
        // Reads until the child's end of the pipe is closed, and only then is the child collected
        // with waitpid.
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
            report.append(buffer, static_cast<size_t>(n));
        }
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        char expected[256];
        // The logged number is the size that could not be served: 64u << 20, or 67108864, the
        // length of the longer text.
        snprintf(expected, sizeof expected,
                 "r=-1 called=0x081A0058 rc=0x9000000D code=0 probe=%u level=3 type=-3 len=4 "
                 "value=%u",
                 c.probe, 64u << 20);
        EXPECT_EQ(report, expected);
    }
}

TEST(OssStrToBoolean, TrueAndFalseWords)
{
    struct Case {
        const char* text;
        bool value;
        EcfErrorCode rc;
    };
    // Case is ignored, but the whole text has to match: a blank before or after the word, a longer
    // word or a shortened one is refused. A refused text sets the flag to false in addition to
    // returning the error.
    const Case cases[] = {
        {"1", true, 0},       {"ON", true, 0},     {"on", true, 0},       {"Y", true, 0},
        {"yes", true, 0},     {"YeS", true, 0},    {"t", true, 0},        {"TRUE", true, 0},
        {"0", false, 0},      {"OFF", false, 0},   {"n", false, 0},       {"No", false, 0},
        {"F", false, 0},      {"false", false, 0},
        {"2", false, 0x900003f1u},     {" ON", false, 0x900003f1u}, {"ON ", false, 0x900003f1u},
        {"", false, 0x900003f1u},      {"yess", false, 0x900003f1u}, {"tru", false, 0x900003f1u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // Starting from the opposite of the expected value makes a missing write show up, also on
        // the error path.
        bool flag = !c.value;  // the flag is written in every case
        EXPECT_EQ(ossStrToBoolean(c.text, &flag), c.rc);
        EXPECT_EQ(flag, c.value);
    }
}

TEST(OssStrToBoolean, WordTablesInOrder)
{
    const char* const expectedTrue[] = {"1", "ON", "Y", "YES", "T", "TRUE"};
    const char* const expectedFalse[] = {"0", "OFF", "N", "NO", "F", "FALSE"};
    for (int i = 0; i < 6; ++i) {
        // Both tables are read by the same index, so words at equal positions form pairs such as
        // "ON" and "OFF"; reordering one table alone would break this.
        EXPECT_STREQ(trueValues[i], expectedTrue[i]);
        EXPECT_STREQ(falseValues[i], expectedFalse[i]);
    }
}

TEST(OssStrNCopy, CopyAndTerminate)
{
    struct Case {
        const char* name;
        const char* source;
        // Counts the terminator, so at most n - 1 characters are kept: "abcdef" with n = 6 gives
        // "abcde". With n = 0 there is no room for a terminator, and the result is null.
        unsigned int n;
        const char* stored;   // nullptr: result NULL and destination untouched
        size_t zeroedUpTo;    // bytes from the copy's end up to n that must be 0
    };
    const Case cases[] = {
        {"n 0 copies nothing", "abc", 0, nullptr, 0},
        {"n 1 stores only a terminator", "abc", 1, "", 1},
        {"shorter source is zero-padded", "ab", 6, "ab", 6},
        {"source of n characters keeps n - 1", "abcdef", 6, "abcde", 6},
        {"longer source keeps n - 1", "abcdefghij", 4, "abc", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char area[16];
        memset(area, '#', sizeof area);
        char* r = ossStrNCopyInternal(area, c.source, c.n, __FILE__, __LINE__);
        if (c.stored == nullptr) {
            EXPECT_EQ(r, nullptr);
            EXPECT_EQ(area[0], '#');
            continue;
        }
        EXPECT_EQ(r, area);
        EXPECT_STREQ(area, c.stored);
        // Checks that the rest of the n bytes is cleared, not just terminated: "ab" with n = 6
        // must leave zeros at 2 to 5, where the '#' fill stood before.
        for (size_t i = strlen(c.stored); i < c.zeroedUpTo; ++i) {
            EXPECT_EQ(area[i], '\0') << "byte " << i;
        }
        EXPECT_EQ(area[c.n], '#');  // nothing past n
    }
}

TEST(OssStringWrappers, BehaveAsThePlatformFunctions)
{
    EXPECT_EQ(ossStrlenAllowNull(nullptr), 0u);
    EXPECT_EQ(ossStrlenAllowNull("abcd"), 4u);
    // The two texts differ only in their fourth character, so a limit of 3 finds them equal and a
    // limit of 4 in the next call does not.
    EXPECT_EQ(ossStrCompNInternal("abcX", "abcY", 3, __FILE__, __LINE__), 0);
    EXPECT_LT(ossStrCompNInternal("abcX", "abcY", 4, __FILE__, __LINE__), 0);
    EXPECT_EQ(ossStrCaseCompInternal("HeLLo", "hello", __FILE__, __LINE__), 0);
    // Six characters cover "HELLO-" and stop just before the differing digits.
    EXPECT_EQ(ossStrCaseCompNInternal("HELLO-1", "hello-2", 6, __FILE__, __LINE__), 0);
    EXPECT_EQ(ossStrToSint32("-42xyz", nullptr, 10), -42);
    char* end = nullptr;
    // Parsing stops at the first character that is not a hex digit, and end is left pointing at
    // it: "ff" is 255 and ";" remains.
    EXPECT_EQ(ossStrToUint32("ff;", &end, 16), 255u);
    EXPECT_STREQ(end, ";");
    char area[4];
    EXPECT_EQ(ossMemSetInternal(area, 'z', sizeof area, __FILE__, __LINE__), area);
    EXPECT_EQ(area[3], 'z');
    // An id with its top 32-bit bit set must widen with zeros; sign extension would turn it into
    // 0xFFFFFFFFFFFFFFFF.
    EXPECT_EQ(ossThreadIDToInt(static_cast<OSSThreadID>(0xFFFFFFFFul)), 0xFFFFFFFFull);
    EXPECT_EQ(ossThreadIDAsInt(), static_cast<uint64_t>(ossThreadID()));
}

TEST(OssStrTok, StateLivesInTheCallersRecord)
{
    char first[] = "a,b,,c";
    char second[] = "x y";
    // Each scan begins with a null record and its text; later calls pass a null text and continue
    // from the record alone.
    OSS_STRTOK_DATA s1 = nullptr;
    OSS_STRTOK_DATA s2 = nullptr;
    // Two scans interleaved: neither disturbs the other.
    EXPECT_STREQ(ossStrTok(first, ",", &s1), "a");
    EXPECT_STREQ(ossStrTok(second, " ", &s2), "x");
    EXPECT_STREQ(ossStrTok(nullptr, ",", &s1), "b");
    EXPECT_STREQ(ossStrTok(nullptr, " ", &s2), "y");
    // The empty field between the two commas is skipped, so the token after "b" is "c" and not an
    // empty text.
    EXPECT_STREQ(ossStrTok(nullptr, ",", &s1), "c");
    EXPECT_EQ(ossStrTok(nullptr, ",", &s1), nullptr);
    EXPECT_EQ(ossStrTok(nullptr, " ", &s2), nullptr);
}

}  // namespace
