// FormatTest.cpp - rendering of SQL values, packed decimals both ways, the
// data size of SQLDA variables, aligned copies and the separator search.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ConvTestSupport.h"
#include "RecordingLogger.h"
#include "TestValues.h"
#include "kivenv.h"
#include "kivfmt.h"

namespace {

// Drives the value formatters, the packed decimal conversions and the SQLDA helpers with small
// tables of raw bytes and expected text. formatSqldata writes into a caller's buffer and
// printSqldata to a stream. Most cases stand alone, but the program name in pKivEnv and the
// parameters in pKivParm are process-wide, so tests that depend on them set them first, and the
// timestamp sizes are taken in child processes.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new ConvEnv);


// Selects the encodeInfo of a case: NONE passes a null pointer, HOST sets up 546 and BIG sets up
// 0x111.
enum Enc { NONE, HOST, BIG };

// One call of formatSqldata and its outcome. For decimals length holds scale * 256 + precision, so
// 0x0205 is DECIMAL(5,2). capacity is the size told to the function, not the size of the real
// buffer, and messages lists the expected numbers in order.
struct FmtCase {
    const char* name;
    unsigned short type;
    std::string data;
    short length;
    Enc enc;
    unsigned codepage;
    int capacity;
    const char* text;
    std::vector<int> messages;
};

TEST(FormatSqldata, Table) {
    // DECFLOAT values: decimal64 1.5 and decimal128 -1E+3 in host order.
    const uint64_t d64 = 0x2234000000000015ull;
    // The exponent field of d64 is 397 against a bias of 398, so coefficient 15 becomes 15 * 10^-1
    // = 1.5.
    std::string df64(reinterpret_cast<const char*>(&d64), 8);
    // The low half comes first, as on a little-endian host, and holds the coefficient 1. The
    // exponent is 6179 against a bias of 6176, which gives 10^3; its top bits sit in 0xA208 and
    // the lower 12 are shifted in at bit 46.
    uint64_t d128[2] = {1, 0xA208000000000000ull | (uint64_t(6179 & 0xFFF) << 46)};
    std::string df128(reinterpret_cast<const char*>(d128), 16);
    // A text that does not fit with its terminating zero gives an empty string and return code 0:
    // "123.45" needs 7 bytes and gets 6. The two length bytes of a VARCHAR are in host order even
    // when its text is in code page 37. A BLOB gives no text but message 8031.
    const FmtCase cases[] = {
        {"SMALLINT big-endian", 500, bytes({1, 2}), 2, BIG, 37, 100, "258", {}},
        {"SMALLINT little-endian", 501, bytes({1, 2}), 2, HOST, 1208, 100, "513", {}},
        {"SMALLINT without encoding", 500, bytes({1, 2}), 2, NONE, 0, 100, "513", {}},
        {"INTEGER big-endian", 496, bytes({0, 0, 1, 2}), 4, BIG, 37, 100, "258", {}},
        {"BIGINT big-endian", 492, bytes({0, 0, 0, 0, 0, 0, 1, 0}), 8, BIG, 37, 100, "256", {}},
        {"REAL 1.5", 480, bytes({0, 0, 0xC0, 0x3F}), 4, HOST, 1208, 100, "1.50000E+00", {}},
        {"DOUBLE 1.5", 480, bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), 8, HOST, 1208, 100,
         "1.50000000000000E+00", {}},
        {"DOUBLE big-endian", 480, bytes({0x3F, 0xF8, 0, 0, 0, 0, 0, 0}), 8, BIG, 37, 100,
         "1.50000000000000E+00", {}},
        {"DECIMAL(5,2)", 484, bytes({0x12, 0x34, 0x5C}), 0x0205, HOST, 1208, 100, "123.45", {}},
        {"DECIMAL(1,0) negative zero", 485, bytes({0x0D}), 0x0001, HOST, 1208, 100, "-0", {}},
        {"DECIMAL too long for the buffer", 484, bytes({0x12, 0x34, 0x5C}), 0x0205, HOST, 1208, 6,
         "", {}},
        {"VARCHAR empty", 448, bytes({0, 0}), 10, NONE, 0, 100, "", {}},
        {"VARCHAR host", 449, bytes({3, 0, 'a', 'b', 'c'}), 10, HOST, 1208, 100, "abc", {}},
        {"VARCHAR in 37", 448, bytes({2, 0, 0xC8, 0x89}), 10, HOST, 37, 100, "Hi", {}},
        {"CHAR in 37", 452, bytes({0xC8, 0x85, 0x93, 0x93, 0x96}), 5, HOST, 37, 100, "Hello", {}},
        {"CHAR in 273", 452, bytes({0x4A}), 1, HOST, 273, 100, "\xC3\x84", {}},
        {"CHAR longer than the buffer", 452, "abcdef", 6, HOST, 1208, 6, "", {}},
        {"DATE from 500", 384, bytes({0xF2, 0xF0, 0xF2, 0xF6}), 4, HOST, 500, 100, "2026", {}},
        {"BLOB", 404, bytes({0xDE, 0xAD}), 2, HOST, 1208, 100, "", {8031}},
        {"DECFLOAT 8 bytes", 996, df64, 8, NONE, 0, 100, "1.5", {}},
        {"DECFLOAT 16 bytes", 996, df128, 16, NONE, 0, 100, "-1E+3", {}},
        {"DECFLOAT too long", 996, df64, 8, NONE, 0, 3, "", {}},
    };
    std::memset(pKivEnv->rib.programName, 0, sizeof pKivEnv->rib.programName);
    for (const auto& c : cases) {
        Recording<msgLoggerU> log;
        LoggerScope scope(&log);
        ConvMgr cm(4);
        encodeInfo enc;
        if (c.enc == HOST) {
            ASSERT_EQ(enc.setup(546, c.codepage, 1208), 0);
        }
        if (c.enc == BIG) {
            ASSERT_EQ(enc.setup(0x111, c.codepage, 1208), 0);
        }
        char out[128];
        // The filler makes a write past the given capacity visible at out[capacity]; the largest
        // capacity, 100, stays inside the 128 bytes.
        std::memset(out, '*', sizeof out);
        int outLen = -1;
        short ind = 0;
        int rc = formatSqldata(out, outLen, c.capacity, &ind, c.data.data(), c.type, c.length,
                               c.enc == NONE ? nullptr : &enc, &cm, c.codepage);
        EXPECT_EQ(rc, 0) << c.name;
        EXPECT_EQ(std::string(out), c.text) << c.name;
        EXPECT_EQ(outLen, static_cast<int>(std::strlen(c.text))) << c.name;
        EXPECT_EQ(out[c.capacity], '*') << c.name << ": wrote beyond its capacity";
        std::vector<int> got;
        for (const auto& i : log.issued) got.push_back(i.number);
        EXPECT_EQ(got, c.messages) << c.name;
    }
}

// Three separate ways to a null value: no indicator address, a negative indicator, and no data
// address despite indicator 0. No encoding or ConvMgr is needed for them, and the length excludes
// the terminating zero.
TEST(FormatSqldata, NullForms) {
    char out[16];
    int len = -1;
    short minus = -1, zero = 0;
    EXPECT_EQ(formatSqldata(out, len, 16, nullptr, "x", 452, 1, nullptr, nullptr, 0), 0);
    EXPECT_STREQ(out, "NULL");
    EXPECT_EQ(len, 4);
    EXPECT_EQ(formatSqldata(out, len, 16, &minus, "x", 452, 1, nullptr, nullptr, 0), 0);
    EXPECT_STREQ(out, "NULL");
    EXPECT_EQ(formatSqldata(out, len, 16, &zero, nullptr, 452, 1, nullptr, nullptr, 0), 0);
    EXPECT_STREQ(out, "NULL");
}

// No converter can be opened for 4711, and that 5000 must reach the caller. Unlike the case of a
// too small buffer, the length stays untouched, so callers must test the return code before using
// it.
TEST(FormatSqldata, FailedConversionIsReturned) {
    Recording<msgLoggerU> log;
    LoggerScope scope(&log);
    ConvMgr cm(2);
    encodeInfo enc;
    enc.setup(546, 1208, 1208);
    char out[16];
    int len = 7;
    short ind = 0;
    EXPECT_EQ(formatSqldata(out, len, 16, &ind, "ab", 452, 2, &enc, &cm, 4711), 5000);
    EXPECT_EQ(len, 7);
}

// Returns what printSqldata writes for a non-null value without encoding or ConvMgr. The stream is
// closed before the string is built, since buf and size are not final earlier, and the malloc'd
// buffer is freed after the copy.
std::string printed(unsigned short type, const std::string& data, unsigned length) {
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    short ind = 0;
    printSqldata(f, &ind, data.data(), type, length, nullptr, nullptr, 0);
    std::fclose(f);
    std::string s(buf, size);
    std::free(buf);
    return s;
}

TEST(PrintSqldata, Table) {
    EXPECT_EQ(printed(452, "abc", 3), "abc");
    EXPECT_EQ(printed(484, bytes({0x12, 0x34, 0x5C}), 0x0205), "123.45");
    EXPECT_EQ(printed(988, "<a/>", 4), "<a/>");
    std::string blob = printed(404, bytes({0xDE, 0xAD, 0xBE, 0xEF, 'z'}), 5);
    // The dump shows hex in groups of four bytes and then the characters, with a dot for each
    // unprintable one. Searching for the parts keeps the test independent of the rest of the line
    // layout.
    EXPECT_NE(blob.find("DEADBEEF 7A"), std::string::npos) << blob;
    EXPECT_NE(blob.find("....z"), std::string::npos) << blob;
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    printSqldata(f, nullptr, "x", 452, 1, nullptr, nullptr, 0);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, size), "NULL");
    std::free(buf);
    // A value longer than 32,767 bytes is dumped.
    std::string big(40000, 'q');
    std::string dump = printed(452, big, 40000);
    // 40000 bytes in 2000 lines means 20 bytes to a dump line.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 2000);
}

struct DecCase {
    short precision, scale;
    std::string packed;
    const char* text;
};

// At most one trailing zero of the fraction is dropped: 123.50 gives "123.5", but 12.00 gives
// "12.0". A missing integer part is written as 0, and a zero with sign nibble D keeps its minus.
// An even precision has an unused leading digit, so DECIMAL(4,2) also takes 3 bytes.
TEST(Dec2String, Examples) {
    const DecCase cases[] = {
        {5, 2, bytes({0x12, 0x34, 0x5C}), "123.45"}, {5, 2, bytes({0x12, 0x35, 0x0C}), "123.5"},
        {4, 2, bytes({0x01, 0x20, 0x0C}), "12.0"},   {3, 2, bytes({0x00, 0x0C}), "0.0"},
        {3, 3, bytes({0x12, 0x5C}), "0.125"},        {5, 0, bytes({0x00, 0x04, 0x2D}), "-42"},
        {1, 0, bytes({0x0D}), "-0"},                 {1, 0, bytes({0x0C}), "0"},
        {7, 2, bytes({0x00, 0x00, 0x00, 0x5D}), "-0.05"},
    };
    for (const auto& c : cases) {
        char out[40];
        EXPECT_STREQ(dec2String(c.precision, c.scale, c.packed.data(), out), c.text)
            << c.text;
    }
}

struct S2DCase {
    const char* text;
    short precision, scale;
    int rc;
    std::string packed;
};

// Digits are aligned on the decimal point: "123.4" with scale 2 is stored as 12340, and "42" is
// filled with zeros from the left. A stray character, a point without digits after it, or too many
// digits on either side gives 8003. "1234.5" fails because DECIMAL(5,2) has room for only 5 - 2 =
// 3 integer digits.
TEST(String2Decimal, ExamplesAndRoundTrips) {
    const S2DCase cases[] = {
        {"123.4", 5, 2, 0, bytes({0x12, 0x34, 0x0C})},
        {"-1.5", 3, 1, 0, bytes({0x01, 0x5D})},
        {"12.5", 4, 1, 0, bytes({0x00, 0x12, 0x5C})},
        {"42", 5, 0, 0, bytes({0x00, 0x04, 0x2C})},
        {"12a", 5, 0, 8003, bytes({0, 0, 0})},
        {"12.", 5, 2, 8003, bytes({0, 0, 0})},
        {"1234.5", 5, 2, 8003, bytes({0, 0, 0})},
        {"1.234", 5, 2, 8003, bytes({0, 0, 0})},
    };
    for (const auto& c : cases) {
        Recording<msgLoggerU> log;
        LoggerScope scope(&log);
        char out[8];
        std::memset(out, 0x77, sizeof out);
        // Packed size with one nibble per digit and one for the sign: precision 5 needs 3 bytes,
        // precision 3 needs 2.
        const int n = c.precision / 2 + 1;
        EXPECT_EQ(string2Decimal(c.text, static_cast<int>(std::strlen(c.text)), out, c.precision,
                                 c.scale),
                  c.rc)
            << c.text;
        // After a failure the whole field is binary zeros without a sign nibble, so it is not a
        // valid packed number.
        EXPECT_EQ(std::string(out, n), c.packed) << c.text;
        EXPECT_EQ(out[n], 0x77) << c.text << ": wrote beyond the packed size";
        if (c.rc) {
            ASSERT_EQ(log.issued.size(), 1u) << c.text;
            EXPECT_EQ(log.issued[0].number, 569);
        }
    }
    Recording<msgLoggerU> log;
    LoggerScope scope(&log);
    char out[8];
    EXPECT_EQ(string2Decimal(nullptr, 1, out, 5, 0), 6005);
    EXPECT_EQ(string2Decimal("1.5", 3, out, 5, 0), 8003);  // fraction digits with scale 0
    for (const char* t : {"123.45", "-0.05", "99999.99", "0.01", "-12345.67"}) {
        char p[8], back[40];
        ASSERT_EQ(string2Decimal(t, static_cast<int>(std::strlen(t)), p, 7, 2), 0) << t;
        std::string want = t;
        if (want.back() == '0' && want.find('.') != std::string::npos) want.pop_back();
        EXPECT_EQ(std::string(dec2String(7, 2, p, back)), want) << t;
    }
}

// Variable-length types are sized by their data, not by the declared maximum: a VARCHAR(100)
// holding 5 bytes takes 5 + 2 = 7. Graphic lengths count two-byte characters, so 3 of them take 6
// bytes, or 8 with the length field.
TEST(SqldataSize, Table) {
    struct Case {
        short type;
        short len;
        std::string data;
        unsigned size;
    } cases[] = {
        {452, 10, "", 10},         {497, 4, "", 4},  {449, 100, bytes({5, 0}), 7},
        {484, 0x0207, "", 4},      {468, 3, "", 6},  {464, 10, bytes({3, 0}), 8},
        {2448, 150, "", 28},       {996, 16, "", 16},
    };
    for (const auto& c : cases) {
        sqlvar v{};
        v.sqltype = c.type;
        v.sqllen = c.len;
        v.sqldata = const_cast<char*>(c.data.data());
        EXPECT_EQ(sqldataSize(&v), c.size) << c.type;
    }
    Recording<msgLoggerU> log;
    LoggerScope scope(&log);
    sqlvar v{};
    // An unsupported type gives size 0 and message 8029, so callers must not take 0 for an empty
    // value.
    v.sqltype = 404;
    EXPECT_EQ(sqldataSize(&v), 0u);
    ASSERT_EQ(log.issued.size(), 1u);
    EXPECT_EQ(log.issued[0].number, 8029);
}

// The compatibility answer is kept for the process: each answer in a child.
void timestampSizeExit(const char* level) {
    // Program name and level must be in place before sqldataSize is called, as the first answer
    // sticks.
    std::strcpy(pKivEnv->rib.programName, "zqpub");
    pKivParm = makeUtilParmsWithLevel(level);
    sqlvar v{};
    v.sqltype = 392;
    v.sqllen = 32;
    // The exit status carries the size to the parent process; both expected values fit into its 8
    // bits.
    std::exit(static_cast<int>(sqldataSize(&v)));
}

TEST(SqldataSize, TimestampUnderBothCompatibilityAnswers) {
    // With level 0905 the declared length 32 is ignored and 26 is returned; with 1105 the declared
    // length counts.
    EXPECT_EXIT(timestampSizeExit("0905"), ::testing::ExitedWithCode(26), "");
    EXPECT_EXIT(timestampSizeExit("1105"), ::testing::ExitedWithCode(32), "");
}

TEST(AlignAndSeparator, Table) {
    // The forced alignment guarantees that raw + 1 is misaligned for a 4-byte integer.
    alignas(8) char raw[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    char* a = nullptr;
    ASSERT_EQ(alignDataIfRequired(a, raw, 496, 4), 0);
    EXPECT_EQ(a, raw);
    // A misaligned INTEGER is copied to allocated storage that the caller must free. Aligned data
    // and CHAR data come back as the original address, so a caller has to compare the pointers
    // before freeing.
    ASSERT_EQ(alignDataIfRequired(a, raw + 1, 496, 4), 0);
    ASSERT_NE(a, raw + 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 4, 0u);
    EXPECT_EQ(std::memcmp(a, raw + 1, 4), 0);
    std::free(a);
    ASSERT_EQ(alignDataIfRequired(a, raw + 1, 452, 4), 0);
    EXPECT_EQ(a, raw + 1);
    // The result is the index behind the separator: ';' at 2 gives 3. Zero means that none was
    // found from the start position on, also when the start is already at the end.
    EXPECT_EQ(getPosAfterTokenSeparator("ab;cd", 0, 5), 3);
    EXPECT_EQ(getPosAfterTokenSeparator("abcd", 0, 4), 0);
    EXPECT_EQ(getPosAfterTokenSeparator("ab;cd", 3, 5), 0);
    EXPECT_EQ(getPosAfterTokenSeparator("ab;cd", 5, 5), 0);
}

}  // namespace
