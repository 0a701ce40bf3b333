// LsnTimeTest.cpp - log positions and identifiers as texts, the time texts
// under fixed time zones, and the unpacking of packed dates and times.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "TestValues.h"
#include "ZurTest.h"
#include "kivenv.h"
#include "kivlsn.h"
#include "ossAssert.h"

namespace {

// Runs the formatting and unpacking helpers over tables of cases and compares the resulting bytes,
// including those that must stay untouched. Output buffers are filled with '#' first, so a refused
// call or a write past the end can be told from a correct result. sixteen() supplies the 16-byte
// log position shared by several LsnText tests. State that outlives a call is confined: ZoneScope
// brackets TZ, a child process takes the assertion that aborts, and the database version in
// pKivEnv is saved and put back.
kivLSN sixteen() {
    kivLSN l{};
    // The texts expected of this value show the data bytes alone; 7 and 9 appear in none of them.
    l.word1 = 7;
    l.word2 = 9;
    l.length = 16;
    // Each byte equals its index, so an expected text shows directly which bytes were taken: the
    // low half reads 08 to 0f.
    for (int k = 0; k < 16; ++k) l.data[k] = static_cast<uint8_t>(k);
    return l;
}

TEST(LsnText, FormatTable) {
    // The two numbers are printed in decimal with four digits: 17 gives 0017, where hexadecimal
    // would give 0011. The last two members have no place in the text.
    tableID tid{2, 17, 0, 0};
    transID trans{{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x00, 0xff}};
    snapLSN lsn{{0x00, 0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}};
    kivLSN v98 = sixteen();
    struct Case {
        const char* name;
        // One signature for the format methods of different types, so that a single loop can run
        // them: buffer, size, prefix, suffix.
        std::function<unsigned(char*, unsigned, const char*, const char*)> format;
        unsigned size;
        const char* prefix;
        const char* suffix;
        std::string expect;
    };
    using namespace std::placeholders;
    // The size a format call demands is a margin above the real need. "LSN=" and 24 characters
    // would fit in 29 bytes, yet 40 is refused and 41 accepted. A refused call writes "...buffer
    // full\n" instead, which takes 15 characters and a terminator; at size 17 that still appears,
    // at 16 nothing is written and the result is 0. The margins differ by type: 55 for the 16-byte
    // kivLSN, 25 for tableID, 41 for transID.
    const Case cases[] = {
        {"maxLSN", [](char* b, unsigned s, const char* p, const char* x) { return maxLSN.format(b, s, p, x); },
         64, "", "", "0000:ffff:ffff:ffff:ffff"},
        {"zeroLSN", [](char* b, unsigned s, const char* p, const char* x) { return zeroLSN.format(b, s, p, x); },
         64, "", "", "0000:0000:0000:0000:0000"},
        {"snapLSN with prefix and suffix",
         [&](char* b, unsigned s, const char* p, const char* x) { return lsn.format(b, s, p, x); }, 64,
         "LSN=", "\n", "LSN=0001:1020:3040:5060:7080\n"},
        {"snapLSN one above the margin",
         [&](char* b, unsigned s, const char* p, const char* x) { return lsn.format(b, s, p, x); }, 41,
         "LSN=", "", "LSN=0001:1020:3040:5060:7080"},
        {"snapLSN at the margin is full",
         [&](char* b, unsigned s, const char* p, const char* x) { return lsn.format(b, s, p, x); }, 40,
         "LSN=", "", "...buffer full\n"},
        {"snapLSN size 20", [&](char* b, unsigned s, const char* p, const char* x) { return lsn.format(b, s, p, x); },
         20, "", "", "...buffer full\n"},
        {"snapLSN size 17", [&](char* b, unsigned s, const char* p, const char* x) { return lsn.format(b, s, p, x); },
         17, "", "", "...buffer full\n"},
        {"snapLSN size 16 writes nothing",
         [&](char* b, unsigned s, const char* p, const char* x) { return lsn.format(b, s, p, x); }, 16, "", "", ""},
        {"maxSEQ", [](char* b, unsigned s, const char* p, const char* x) { return maxSEQ.format(b, s, p, x); },
         64, "", "", "ffff:ffff:ffff:ffff:0000"},
        {"zeroSEQ", [](char* b, unsigned s, const char* p, const char* x) { return zeroSEQ.format(b, s, p, x); },
         64, "(", ")", "(0000:0000:0000:0000:0000)"},
        {"16-byte kivLSN", [&](char* b, unsigned s, const char* p, const char* x) { return v98.format(b, s, p, x); },
         64, "", "", "0001:0203:0405:0607:0809:0a0b:0c0d:0e0f"},
        {"16-byte kivLSN at its margin 55",
         [&](char* b, unsigned s, const char* p, const char* x) { return v98.format(b, s, p, x); }, 55, "", "",
         "...buffer full\n"},
        {"zeroLSN_V98", [](char* b, unsigned s, const char* p, const char* x) { return zeroLSN_V98.format(b, s, p, x); },
         64, "", "", "0000:0000:0000:0000:0000:0000:0000:0000"},
        {"tableID", [&](char* b, unsigned s, const char* p, const char* x) { return tid.format(b, s, p, x); }, 64,
         "T(", ")", "T(0002:0017)"},
        {"tableID at its margin 25",
         [&](char* b, unsigned s, const char* p, const char* x) { return tid.format(b, s, p, x); }, 25, "", "",
         "...buffer full\n"},
        {"transID", [&](char* b, unsigned s, const char* p, const char* x) { return trans.format(b, s, p, x); },
         64, "", "", "0123:4567:89ab:cdef:00ff"},
        {"transID at its margin 41",
         [&](char* b, unsigned s, const char* p, const char* x) { return trans.format(b, s, p, x); }, 41, "", "",
         "...buffer full\n"},
        {"null prefix and suffix",
         [&](char* b, unsigned s, const char* p, const char* x) { return trans.format(b, s, p, x); }, 64,
         nullptr, nullptr, "0123:4567:89ab:cdef:00ff"},
    };
    for (const Case& c : cases) {
        // Eight bytes more than the size told to format, so that a write past the end lands in
        // memory the test owns and can inspect.
        std::vector<char> buffer(c.size + 8, '#');
        // Ends the string for the reads below even if format left no terminator of its own.
        buffer[c.size + 7] = 0;
        unsigned n = c.format(buffer.data(), c.size, c.prefix, c.suffix);
        // The result counts prefix, text and suffix without the terminator: "T(0002:0017)" gives
        // 12.
        EXPECT_EQ(n, c.expect.size()) << c.name;
        // With nothing written the buffer still holds filler, so the first byte is checked instead
        // of comparing the text.
        if (c.expect.empty()) {
            EXPECT_EQ(buffer[0], '#') << c.name;
        } else {
            EXPECT_EQ(std::string(buffer.data()), c.expect) << c.name;
        }
        EXPECT_EQ(buffer[c.size], '#') << c.name << ": nothing beyond the buffer";
    }
}

// The expected output has one newline, after the suffix of the transID call, which comes last; the
// other four calls add none, so their texts run together.
TEST(LsnText, PrintWritesTheFormattedTextToStandardOutput) {
    transID trans{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
    tableID tid{3, 4, 0, 0};
    testing::internal::CaptureStdout();
    maxLSN.print("L ", "|");
    maxSEQ.print("S ", "|");
    sixteen().print("K ", "|");
    tid.print("T ", "|");
    trans.print("X ", "|");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "L 0000:ffff:ffff:ffff:ffff|S ffff:ffff:ffff:ffff:0000|"
              "K 0001:0203:0405:0607:0809:0a0b:0c0d:0e0f|T 0003:0004|X 0102:0304:0506:0708:090a|\n");
}

// flsn gives the last eight bytes as 16 lower-case digits without colons and needs 17 bytes for
// them. hexify and formatHex write upper-case digits, also without colons.
TEST(LsnText, LowPartsAndHexadecimal) {
    char b[40];
    std::memset(b, '#', sizeof b);
    EXPECT_EQ(maxLSN.flsn(b, 17), 16u);
    EXPECT_STREQ(b, "ffffffffffffffff");
    kivLSN v98 = sixteen();
    EXPECT_EQ(v98.flsn(b, sizeof b), 16u);
    EXPECT_STREQ(b, "08090a0b0c0d0e0f");
    // Removes the previous result, so that the '#' check after the refused call proves something.
    std::memset(b, '#', sizeof b);
    EXPECT_EQ(v98.flsn(b, 16), 0u) << "too small: nothing written";
    EXPECT_EQ(b[0], '#');

    struct Case {
        int count;
        std::string bytes;
        std::string expect;
    };
    // The lengths are given explicitly because a zero byte would end a plain literal. A count of
    // zero or below must leave the output alone, without even a terminator.
    const Case cases[] = {{3, std::string("\x01\xab\xff", 3), "01ABFF"},
                          {1, std::string("\x00", 1), "00"},
                          {0, "ab", "#"},
                          {-1, "ab", "#"}};
    for (const Case& c : cases) {
        std::memset(b, '#', sizeof b);
        // Makes an untouched buffer read as "#", the text expected for the counts 0 and -1.
        b[1] = 0;
        hexify(c.count, c.bytes.data(), b);
        EXPECT_EQ(std::string(b), c.expect) << c.count;
    }
    std::memset(b, '#', sizeof b);
    // 33 is the exact need: two digits for each of the 16 bytes and the terminator.
    v98.formatHex(b, 33);
    EXPECT_STREQ(b, "000102030405060708090A0B0C0D0E0F");
}

// Filled by keepReport and read in the same child process.
std::string gReport;
// Joins the expression, file, line and fatal flag with '|' so that one comparison covers them. It
// returns normally, which lets formatHex carry on after the failed assertion.
void keepReport(const char* expr, const char* file, uint32_t line, const char*, uint8_t fatal, va_list) {
    gReport = std::string(expr) + "|" + file + "|" + std::to_string(line) + "|" + std::to_string(fatal);
}

// Two children cover the two ways the assertion can go: the first ends by SIGABRT, the second
// survives because its callback returns, and reports by exit code which of its checks failed.
TEST(LsnText, FormatHexIntoASmallBufferIsAFatalAssertion) {
    zurtest::TempDir dir;
    const std::string err = dir.file("report.txt");
    // Without a callback the report is written and the process ends.
    int status = zurtest::runInChild([&] {
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Sends standard error to a file the parent can read after the child has died.
        dup2(fd, 2);
        // Points the assertion log into the temporary directory too; the parent searches both
        // files together.
        setenv("OSS_DEBUG_LOG_FILE", (dir.path() + "/assert.log").c_str(), 1);
        // One byte short of the 33 that formatHex needs here.
        char b[32];
        sixteen().formatHex(b, sizeof b);
        // Reached only if the assertion did not end the process; the status would then be 0 and
        // the parent's check would fail.
        return 0;
    });
    EXPECT_EQ(status, 128 + SIGABRT);
    std::string text = zurtest::readFile(err) + zurtest::readFile(dir.path() + "/assert.log");
    EXPECT_NE(text.find("Buffer passed to formatHex is too small"), std::string::npos) << text;

    // With a callback that returns, nothing goes beyond the buffer.
    status = zurtest::runInChild([] {
        ossSetAssertionCallback(keepReport);
        char b[40];
        std::memset(b, '#', sizeof b);
        sixteen().formatHex(b, 32);
        if (gReport != "Buffer passed to formatHex is too small|kivutil|508|1") return 1;
        // The refused call leaves an empty string: a terminator in the first byte, the second
        // untouched, and the byte just past the stated size of 32 untouched as well.
        if (b[0] != 0 || b[1] != '#' || b[32] != '#') return 2;
        std::memset(b, '#', sizeof b);
        // With size 0 there is no room even for the terminator, so the first byte must stay as it
        // was.
        sixteen().formatHex(b, 0);
        if (b[0] != '#') return 3;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

// Sets TZ for one test and puts the old value back.
class ZoneScope {
public:
    explicit ZoneScope(const char* tz) {
        const char* old = std::getenv("TZ");
        // An unset TZ and an empty one mean different things to the C library, so the destructor
        // has to know which it was.
        had_ = old != nullptr;
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        // Makes the C library read the new TZ now; not every conversion function does so by
        // itself.
        tzset();
    }
    ~ZoneScope() {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool had_;
    std::string old_;
};

// A POSIX rule, so no time zone database is needed: five hours behind UTC, four from the second
// Sunday in March to the first Sunday in November. 1700000000 is 22:13:20 UTC in November and
// gives 17:13:20; 1688000000 is 00:53:20 UTC on 29 June and gives 20:53:20 on the 28th.
constexpr const char* kEastern = "EST5EDT,M3.2.0,M11.1.0";

TEST(TimeText, LocalAndUtcTexts) {
    struct Case {
        const char* zone;
        const char* what;
        long seconds;
        int micro;
        // Holds the ISO flag for "local" and the style character for "gm"; "stamp" uses neither
        // this nor micro.
        int isoOrStyle;
        std::string expect;
    };
    // Zero seconds read as "Un-initialized" in the plain styles (0 and 'C') but as the real epoch
    // in the ISO ones (1 and 'X'). Microseconds are added only when not zero, padded to six
    // digits: 5 gives .000005. Style 'D' drops them, and the unknown style 'Q' leaves the buffer
    // untouched.
    const Case cases[] = {
        {"UTC", "local", 0, 0, 0, "Un-initialized"},
        {"UTC", "local", 0, 0, 1, "1970-01-01T00:00:00"},
        {"UTC", "local", 1700000000, 0, 0, "11-14-2023 22:13:20"},
        {"UTC", "local", 1700000000, 5, 0, "11-14-2023 22:13:20.000005"},
        {"UTC", "local", 1700000000, 123456, 1, "2023-11-14T22:13:20.123456"},
        {kEastern, "local", 1700000000, 0, 1, "2023-11-14T17:13:20"},
        {kEastern, "local", 1688000000, 0, 0, "06-28-2023 20:53:20"},
        {kEastern, "local", 0, 0, 0, "Un-initialized"},
        {kEastern, "local", 0, 0, 1, "1969-12-31T19:00:00"},
        {kEastern, "stamp", 1700000000, 0, 0, "2023-11-14-17.13.20"},
        {kEastern, "stamp", 1688000000, 0, 0, "2023-06-28-20.53.20"},
        {"UTC", "stamp", 1700000000, 0, 0, "2023-11-14-22.13.20"},
        {kEastern, "gm", 0, 0, 'C', "Un-initialized"},
        {kEastern, "gm", 1700000000, 0, 'C', "11-14-2023 22:13:20"},
        {kEastern, "gm", 1700000000, 42, 'C', "11-14-2023 22:13:20.000042"},
        {kEastern, "gm", 0, 0, 'X', "1970-01-01T00:00:00"},
        {kEastern, "gm", 1688000000, 7, 'X', "2023-06-29T00:53:20.000007"},
        {kEastern, "gm", 1688000000, 7, 'D', "2023-06-29-00.53.20"},
        {kEastern, "gm", 1688000000, 0, 'Q', "#"},
    };
    for (const Case& c : cases) {
        ZoneScope zone(c.zone);
        char out[64];
        std::memset(out, '#', sizeof out);
        out[1] = 0;
        char* r = nullptr;
        if (std::string(c.what) == "local") r = timeSTRING(c.seconds, c.micro, out, c.isoOrStyle);
        else if (std::string(c.what) == "stamp") r = timestampSTRING(c.seconds, out);
        else r = gmtimeSTRING(c.seconds, c.micro, out, static_cast<char>(c.isoOrStyle));
        // The caller's own buffer comes back, even for the unknown style that writes nothing.
        EXPECT_EQ(r, out);
        EXPECT_EQ(std::string(out), c.expect) << c.zone << " " << c.what << " " << c.seconds;
    }
}

TEST(TimeText, TimestampToSeconds) {
    Recording<msgLoggerU> log;
    log.addMsgCatExtensionString(kFreeTextExtension);
    LoggerScope scope(&log);
    struct Case {
        const char* zone;
        std::string text;
        int rc;
        unsigned seconds;
        unsigned micro;
    };
    const Case cases[] = {
        {"UTC", "2023-11-14-22.13.20", 0, 1700000000u, 0},
        {"UTC", "2023-11-14-22.13.20.123456", 0, 1700000000u, 123456},
        {kEastern, "2023-06-28-20.53.20", 0, 1688000000u, 0},
        {kEastern, "2023-11-14-17.13.20.000001", 0, 1700000000u, 1},
    };
    for (const Case& c : cases) {
        ZoneScope zone(c.zone);
        // 99 differs from the expected results, so an output that was not set is noticed.
        unsigned s = 99, m = 99;
        std::string t = c.text;
        EXPECT_EQ(timestamp2seconds(t.data(), &s, &m), c.rc) << c.text;
        EXPECT_EQ(s, c.seconds) << c.text;
        EXPECT_EQ(m, c.micro) << c.text;
    }
    EXPECT_TRUE(log.issued.empty());
    // Lengths 20 and 10, both outside the accepted 19 and 26. The call must return -1, leave the
    // seconds alone and name the received length in message 8999.
    for (std::string bad : {std::string("2023-11-14-22.13.20."), std::string("2023-11-14")}) {
        unsigned s = 99, m = 99;
        EXPECT_EQ(timestamp2seconds(bad.data(), &s, &m), -1);
        EXPECT_EQ(s, 99u);
        // Must stop the test here, since back() on an empty list is undefined.
        ASSERT_FALSE(log.issued.empty());
        EXPECT_EQ(log.issued.back().number, 8999);
        EXPECT_TRUE(carries(log.issued.back(), "Expected timestamp len of 19 or 26. Received " +
                                                   std::to_string(bad.size()) + "\n"))
            << log.issued.back().text;
    }
}

// Takes ints so that the tables can list plain hexadecimal constants. When the result is a
// temporary, its data() is valid only until the end of the full expression, which covers the calls
// below that use it directly.
std::vector<unsigned char> packed(std::initializer_list<int> bytes) {
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

TEST(Unpack, DateTimeAndTimestampByDatabaseVersion) {
    char out[64];
    std::memset(out, '#', sizeof out);
    // Two decimal digits per byte: 0x20 0x23 0x11 0x14 becomes 2023-11-14. No terminator is
    // written, so the eleventh character is still '#'.
    unpackDate(packed({0x20, 0x23, 0x11, 0x14}).data(), out);
    EXPECT_EQ(std::string(out, 11), "2023-11-14#");
    std::memset(out, '#', sizeof out);
    unpackTime(packed({0x22, 0x13, 0x20}).data(), out);
    EXPECT_EQ(std::string(out, 9), "22.13.20#");

    // Seven bytes of date and time, then six bytes holding the twelve fraction digits
    // 123456789012.
    auto ts = packed({0x20, 0x24, 0x02, 0x29, 0x23, 0x59, 0x58, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12});
    struct Case {
        int16_t version, release;
        int precision, length;
        int rc;
        std::string expect;
    };
    // precision is the number of fraction digits stored, length the number wanted and also the
    // result. Under 9.5 the digits after the sixth come out as zeros, under 9.7 and 10.1 all
    // twelve appear. Precision 3 with length 6 pads 123 to 123000; length 0 drops the point as
    // well.
    const Case cases[] = {
        {9, 5, 12, 12, 12, "2024-02-29-23.59.58.123456000000"},
        {9, 7, 12, 12, 12, "2024-02-29-23.59.58.123456789012"},
        {10, 1, 12, 12, 12, "2024-02-29-23.59.58.123456789012"},
        {11, 0, 3, 6, 6, "2024-02-29-23.59.58.123000"},
        {9, 1, 12, 3, 3, "2024-02-29-23.59.58.123"},
        {10, 5, 6, 0, 0, "2024-02-29-23.59.58"},
    };
    kivExtRIB saved = pKivEnv->rib;
    for (const Case& c : cases) {
        pKivEnv->rib.dbVersion = c.version;
        pKivEnv->rib.dbRelease = c.release;
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(unpackTimeStamp(ts.data(), out, c.precision, c.length), c.rc);
        EXPECT_EQ(std::string(out, c.expect.size() + 1), c.expect + "#") << c.version << "." << c.release;
    }
    // Reached even after a mismatch, because EXPECT does not leave the function. An ASSERT in the
    // loop could skip this and leave a changed version for later tests.
    pKivEnv->rib = saved;
}

// The bytes hold UTC, and the last two give the zone's hours and minutes, with 0x80 in the hour
// byte marking a negative offset: 0x85 0x00 is -05:00. The text shows the shifted local time, so
// 03:00 on 1 January becomes 22.00 on 31 December of the year before.
TEST(Unpack, TimestampWithTimeZoneShiftsAcrossMonthYearAndLeapDays) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        int precision, length;
        std::string expect;
    };
    // 2100 is not a leap year and 2000 is, so the same shift back from 1 March ends on the 28th in
    // one and the 29th in the other. An odd precision leaves half a byte over: 0x12 0x34 with
    // precision 3 gives 123, and the 4 is not shown.
    const Case cases[] = {
        {"1 January 03:00 -05:00, leap year", packed({0x20, 0x24, 0x01, 0x01, 0x03, 0x00, 0x00, 0x85, 0x00}),
         0, 0, "2023-12-31-22.00.00-05:00"},
        {"1 January 03:00 -05:00, ordinary year", packed({0x20, 0x23, 0x01, 0x01, 0x03, 0x00, 0x00, 0x85, 0x00}),
         0, 0, "2022-12-31-22.00.00-05:00"},
        {"31 December 23:30 +01:00", packed({0x20, 0x23, 0x12, 0x31, 0x23, 0x30, 0x15, 0x01, 0x00}), 0, 0,
         "2024-01-01-00.30.15+01:00"},
        {"1 March 2100 -05:00", packed({0x21, 0x00, 0x03, 0x01, 0x03, 0x00, 0x00, 0x85, 0x00}), 0, 0,
         "2100-02-28-22.00.00-05:00"},
        {"1 March 2000 -05:00", packed({0x20, 0x00, 0x03, 0x01, 0x03, 0x00, 0x00, 0x85, 0x00}), 0, 0,
         "2000-02-29-22.00.00-05:00"},
        {"28 February 2100 +01:00", packed({0x21, 0x00, 0x02, 0x28, 0x23, 0x30, 0x00, 0x01, 0x00}), 0, 0,
         "2100-03-01-00.30.00+01:00"},
        {"28 February 2024 +01:00", packed({0x20, 0x24, 0x02, 0x28, 0x23, 0x30, 0x00, 0x01, 0x00}), 0, 0,
         "2024-02-29-00.30.00+01:00"},
        {"mid-day -05:30 stays on its day", packed({0x20, 0x23, 0x06, 0x15, 0x10, 0x45, 0x00, 0x85, 0x30}), 0, 0,
         "2023-06-15-05.15.00-05:30"},
        {"precision 6, all digits", packed({0x20, 0x23, 0x06, 0x15, 0x10, 0x45, 0x00, 0x12, 0x34, 0x56, 0x02, 0x00}),
         6, 6, "2023-06-15-12.45.00.123456+02:00"},
        {"precision 6, three digits", packed({0x20, 0x23, 0x06, 0x15, 0x10, 0x45, 0x00, 0x12, 0x34, 0x56, 0x02, 0x00}),
         6, 3, "2023-06-15-12.45.00.123+02:00"},
        {"precision 3, six digits", packed({0x20, 0x23, 0x06, 0x15, 0x10, 0x45, 0x00, 0x12, 0x34, 0x02, 0x00}), 3, 6,
         "2023-06-15-12.45.00.123000+02:00"},
        {"precision 3, none", packed({0x20, 0x23, 0x06, 0x15, 0x10, 0x45, 0x00, 0x12, 0x34, 0x02, 0x00}), 3, 0,
         "2023-06-15-12.45.00+02:00"},
    };
    for (const Case& c : cases) {
        char out[80];
        std::memset(out, '#', sizeof out);
        int n = unpackTimeZone(c.bytes.data(), out, c.precision, c.length);
        EXPECT_EQ(n, static_cast<int>(c.expect.size())) << c.name;
        uint16_t l16;
        // The text is preceded by its length as a 16-bit number in the machine's byte order.
        // memcpy avoids an unaligned read from a char array. The returned length leaves out these
        // two bytes.
        std::memcpy(&l16, out, 2);
        EXPECT_EQ(l16, c.expect.size()) << c.name;
        EXPECT_EQ(std::string(out + 2), c.expect) << c.name;
        // The terminator sits at 2 + size; the byte after it must be untouched.
        EXPECT_EQ(out[2 + c.expect.size() + 1], '#') << c.name;
    }
}

}  // namespace
