// EncodeTest.cpp - the CCSID details table, converter opening, the foreign
// encoding record, the value readers and hexadecimal floating point.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ConvTestSupport.h"
#include "RecordingLogger.h"
#include "TestValues.h"
#include "kivconv.h"

namespace {

// Checks how a CCSID is split into its single-byte and double-byte parts, how ICU converters are
// opened for it, and how foreign numbers are read. An encodeInfo is the link: setup turns an
// encoding number and two code pages into flags and CCSIDs, and the ConvMgr readers take the byte
// order and float format from it. Failures show up as a return code plus issued messages, which a
// Recording collects while its LoggerScope is alive.
struct DetailCase {
    const char* name;
    int ccsid, sbcs, dbcs, rc;
};

// Code 823 goes with a missing single-byte part, yet both outputs are still filled: 834 gives 0
// and 933. A CCSID that is not in the table is no error and comes back as both parts, as 12345
// shows.
TEST(CcsidDetails, Table) {
    const DetailCase cases[] = {
        {"undefined 65535", 65535, 0, 1200, 0},  {"zero", 0, 0, 0, 0},
        {"outside the table", 12345, 12345, 12345, 0},
        {"Korean graphic", 834, 0, 933, 823},     {"UTF-16", 1200, 0, 1200, 823},
        {"UCS-2", 13488, 0, 1200, 823},          {"euro form of 37", 1140, 37, 37, 0},
        {"single-byte 37", 37, 37, 1200, 0},     {"UTF-8", 1208, 1208, 1200, 0},
        {"mixed 943", 943, 943, 941, 0},         {"Korean mixed", 933, 933, 933, 0},
        {"Japanese mixed 930", 930, 1390, 1390, 0}, {"last of a kind", 62251, 425, 425, 0},
        {"UTF-16 host form", 1202, 0, 1200, 823},
    };
    for (const auto& c : cases) {
        // Starting from -1 exposes an output that the call leaves unset, because 0 is a valid
        // answer.
        int s = -1, d = -1;
        EXPECT_EQ(getCCSIDDetails(c.ccsid, s, d, nullptr), c.rc) << c.name;
        EXPECT_EQ(s, c.sbcs) << c.name;
        EXPECT_EQ(d, c.dbcs) << c.name;
    }
}

TEST(CcsidDetails, RowCountAndKeys) {
    ASSERT_EQ(ccsidTableSize(), 272u);
    // The strict comparison rejects equal neighbours as well as wrong order, so a new row has to
    // go in at its sorted place and the count above has to be raised with it.
    for (size_t i = 1; i < ccsidTableSize(); ++i)
        EXPECT_LT(ccsidTableKey(i - 1), ccsidTableKey(i)) << "keys unique and sorted at " << i;
    EXPECT_EQ(ccsidTableKey(0), 0);
    EXPECT_EQ(ccsidTableKey(ccsidTableSize() - 1), 65535);
}

TEST(CcsidDetails, IcuNames) {
    int s, d;
    const char* n = nullptr;
    getCCSIDDetails(1208, s, d, &n);
    EXPECT_STREQ(n, "UTF-8");
    EXPECT_EQ(s, 1208);
    EXPECT_EQ(d, 1200);
    // A CCSID without a usable ICU name yields the text "unknown", not a null pointer.
    getCCSIDDetails(850, s, d, &n);
    EXPECT_STREQ(n, "unknown");
    // Round trip through ICU: the name must open a converter that reports the CCSID it was looked
    // up for.
    for (int c : {37, 500, 1047}) {
        getCCSIDDetails(c, s, d, &n);
        UErrorCode st = U_ZERO_ERROR;
        UConverter* cv = ucnv_open(n, &st);
        EXPECT_TRUE(U_SUCCESS(st)) << c << " " << n;
        if (cv) {
            EXPECT_EQ(ucnv_getCCSID(cv, &st), c);
            ucnv_close(cv);
        }
    }
}

// The double-byte CCSID 834 resolves to the mixed 933, so opening either one must end at the same
// ICU converter name.
TEST(OpenConverter, FamiliesShareTheMixedConverter) {
    Recording<msgLoggerU> log;
    LoggerScope scope(&log);
    int rc = -1;
    UConverter* a = openConverter(834, rc, 546);
    ASSERT_EQ(rc, 0);
    UConverter* b = openConverter(933, rc, 546);
    ASSERT_EQ(rc, 0);
    UErrorCode st = U_ZERO_ERROR;
    EXPECT_STREQ(ucnv_getName(a, &st), ucnv_getName(b, &st));
    UConverter* t = openConverter(1373, rc, 546);
    ASSERT_EQ(rc, 0);
    EXPECT_NE(std::string(ucnv_getName(t, &st)).find("P100-2002"), std::string::npos);
    ucnv_close(a);
    ucnv_close(b);
    ucnv_close(t);
    EXPECT_TRUE(log.issued.empty());
}

TEST(OpenConverter, UnknownCcsidGives5000And568) {
    const int unknown[] = {4711, 1380, 1381};
    for (int c : unknown) {
        Recording<msgLoggerU> log;
        LoggerScope scope(&log);
        // Starts at 0 so that the 5000 must come from the call itself.
        int rc = 0;
        UConverter* cv = openConverter(c, rc, 546);
        EXPECT_EQ(rc, 5000) << c;
        EXPECT_EQ(cv, nullptr);
        // Exactly one message is expected. This has to be an ASSERT because the next lines index
        // the first element.
        ASSERT_EQ(issuedNumbers(log), std::vector<int>{568}) << c;
        EXPECT_TRUE(carries(log.issued[0], "ucnv_open"));
        EXPECT_TRUE(carries(log.issued[0], std::to_string(c)));
    }
}

struct SetupCase {
    const char* name;
    int encoding, codepage, native;
    int rc;
    uint32_t flags;
};

// The encoding numbers are easier to follow in hex: 546 is 0x222, 273 is 0x111 and 785 is 0x311.
// In these cases the last digit decides the integer order, with 2 meaning reversed and 1 or 3
// normal, while the first digit picks the float format and 0 there gives ENC_FLOAT_OTHER. The
// plain flag values are sums of bits, for example 69 = 64 + 4 + 1.
TEST(EncodeInfo, Setup) {
    const SetupCase cases[] = {
        {"host, same code page", 546, 1208, 1208, 0, 69},
        {"big-endian IEEE", 273, 500, 1208, 0, 130},
        {"hexadecimal float", 785, 500, 1208, 0, 34},
        {"low bits 3", 0x113, 500, 1208, 0, ENC_INT_NORMAL | ENC_FLOAT_IEEE_NORMAL},
        {"no float format", 0x001, 500, 1208, 0, ENC_INT_NORMAL | ENC_FLOAT_OTHER},
        {"IEEE reversed only", 0x202, 37, 1208, 0, ENC_INT_REVERSED | ENC_FLOAT_IEEE_REVERSED},
    };
    for (const auto& c : cases) {
        encodeInfo e;
        EXPECT_EQ(e.setup(c.encoding, c.codepage, c.native), c.rc) << c.name;
        EXPECT_EQ(e.flags, c.flags) << c.name;
        EXPECT_EQ(e.encoding, static_cast<uint32_t>(c.encoding));
    }
    encodeInfo e;
    e.setup(546, 1208, 1208);
    EXPECT_EQ(e.nativeSbcsCcsid, 1208);
    EXPECT_EQ(e.nativeDbcsCcsid, 1200);
    EXPECT_EQ(e.msgSbcsCcsid, 1208);
    EXPECT_EQ(e.msgDbcsCcsid, 1200);
}

// CCSID 1200 has no single-byte part, so setup passes on the 823 of the details lookup. The native
// side is filled in all the same.
TEST(EncodeInfo, PureDoubleByteSourceReportsSource) {
    Recording<msgLoggerU> log;
    LoggerScope scope(&log);
    encodeInfo e;
    EXPECT_EQ(e.setup(546, 1200, 1208), 823);
    EXPECT_EQ(e.nativeSbcsCcsid, 1208);
    ASSERT_FALSE(log.issued.empty());
    bool named = false;
    for (const auto& i : log.issued)
        for (const auto& v : i.values) named |= v == "source";
    EXPECT_TRUE(named);
}

// The same bytes are read under two encodings: {0, 0, 1, 2} is 1 * 256 + 2 = 258 in big-endian
// order and 0x02010000 = 33619968 in host order.
TEST(ValueReaders, IntegersAndFloats) {
    ConvMgr cm(2);
    encodeInfo big, host;
    big.setup(273, 500, 1208);
    host.setup(546, 1208, 1208);
    int rc = -1;
    const char i4[] = {0, 0, 1, 2};
    EXPECT_EQ(*cm.readIntPtr(i4, big, rc), 258);
    EXPECT_EQ(rc, 0);
    const int* own = cm.readIntPtr(i4, host, rc);
    // When the encoding matches the host, the reader returns the caller's own address without a
    // copy, so the result lives only as long as the input.
    EXPECT_EQ(reinterpret_cast<const char*>(own), i4);
    EXPECT_EQ(*own, 33619968);
    const char s2[] = {1, 2};
    EXPECT_EQ(*cm.readShortPtr(s2, big, rc), 258);
    EXPECT_EQ(*cm.readShortPtr(s2, host, rc), 513);
    const char l8[] = {0, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(*cm.readLongLongPtr(l8, big, rc), 256);
    const unsigned char d8[] = {0x3F, 0xF8, 0, 0, 0, 0, 0, 0};  // 1.5 big-endian
    const double* d = static_cast<const double*>(
        cm.readFloatPtr(reinterpret_cast<const char*>(d8), 8, big, rc));
    EXPECT_EQ(*d, 1.5);
    encodeInfo hex;
    hex.setup(785, 500, 1208);
    // 0xC1 is the sign bit plus exponent 65, and 65 - 64 = 1 gives a factor of 16. The fraction
    // 0x18 / 256 = 0.09375 times 16 is 1.5, made negative by the sign.
    const unsigned char h8[] = {0xC1, 0x18, 0, 0, 0, 0, 0, 0};  // -1.5
    d = static_cast<const double*>(
        cm.readFloatPtr(reinterpret_cast<const char*>(h8), 8, hex, rc));
    EXPECT_EQ(*d, -1.5);
    const unsigned char h4[] = {0x41, 0x10, 0, 0};  // 1.0 short
    const float* f = static_cast<const float*>(
        cm.readFloatPtr(reinterpret_cast<const char*>(h4), 4, hex, rc));
    EXPECT_EQ(*f, 1.0f);
    encodeInfo none;
    // Setting the flags by hand leaves out every float format, so the reader has nothing to choose
    // from and returns null with 5004 and message 569.
    none.flags = ENC_INT_NORMAL;
    Recording<msgLoggerU> log;
    LoggerScope scope(&log);
    EXPECT_EQ(cm.readFloatPtr(reinterpret_cast<const char*>(d8), 8, none, rc), nullptr);
    EXPECT_EQ(rc, 5004);
    EXPECT_EQ(issuedNumbers(log), std::vector<int>{569});
}

struct HexCase {
    const char* name;
    std::vector<unsigned char> in;
    double out;
};

// The output is always an 8-byte big-endian IEEE double, also for the 4-byte input. For 100 the
// exponent byte 0x42 means 16 squared, and 0x64 / 256 * 256 = 100.
TEST(HexFloat, Table) {
    const HexCase cases[] = {
        {"one", {0x41, 0x10, 0, 0, 0, 0, 0, 0}, 1.0},
        {"minus one", {0xC1, 0x10, 0, 0, 0, 0, 0, 0}, -1.0},
        {"zero", {0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        {"zero fraction", {0x41, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        {"short one", {0x41, 0x10, 0, 0}, 1.0},
        {"100", {0x42, 0x64, 0, 0, 0, 0, 0, 0}, 100.0},
        {"one tenth truncated", {0x40, 0x19, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A},
         0.1},
    };
    for (const auto& c : cases) {
        unsigned char be[8];
        EXPECT_EQ(sqlvhfx2flt(c.in.data(), static_cast<int>(c.in.size()), be), 0);
        unsigned char le[8];
        // The bytes are turned round because the test copies them into a double of a little-endian
        // host.
        for (int i = 0; i < 8; ++i) le[i] = be[7 - i];
        double d;
        std::memcpy(&d, le, 8);
        if (std::string(c.name) == "one tenth truncated")
            EXPECT_NEAR(d, c.out, 1e-16) << c.name;
        else
            EXPECT_EQ(d, c.out) << c.name;
        // A comparison with 0.0 also accepts minus zero, so the sign needs a check of its own.
        if (c.out == 0.0) {
            EXPECT_FALSE(std::signbit(d)) << c.name;
        }
    }
    // Compares the raw bytes, which pins the big-endian output order without relying on the swap
    // in the loop above.
    const unsigned char one[] = {0x41, 0x10, 0, 0, 0, 0, 0, 0};
    unsigned char be[8];
    sqlvhfx2flt(one, 8, be);
    const unsigned char want[] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(be, want, 8), 0);
}

}  // namespace
