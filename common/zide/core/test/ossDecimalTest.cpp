// ossDecimalTest.cpp - the text of decimal64 and decimal128 values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ossDecimal.h"

namespace {

// Renders the value into a buffer of the declared maximum size and checks that the returned count
// equals the text's length. The count therefore leaves out the terminator.
std::string text64(uint64_t bits) {
    char b[OSS_DECIMAL64_STRLEN];
    size_t n = OSSDecimal64ToString(&bits, b, sizeof b);
    EXPECT_EQ(n, std::strlen(b));
    return b;
}

struct Case64 {
    const char* name;
    uint64_t bits;
    const char* text;
};

TEST(OssDecimal64, Table) {
    // The exponent bias is 398. 0x2238 at the top encodes 398, so exponent 0, and 0x2234 encodes
    // 397, so exponent -1; the low bits 0x15 are the digits 15, which gives 1.5. The two small
    // values sit on either side of the switch to E notation: 123 with exponent -6 stays plain, 1
    // with exponent -7 does not.
    const Case64 cases[] = {
        {"zero", 0x2238000000000000ull, "0"},
        {"negative zero", 0xA238000000000000ull, "-0"},
        {"one", 0x2238000000000001ull, "1"},
        {"one and a half", 0x2234000000000015ull, "1.5"},
        {"one thousand, exponent 3", 0x2244000000000001ull, "1E+3"},
        {"three nines in one declet", 0x22380000000000FFull, "999"},
        {"small plain", 0x22200000000000A3ull, "0.000123"},
        {"below plain range", 0x221C000000000001ull, "1E-7"},
        {"leading digit nine", 0x6E38000000000000ull, "9000000000000000"},
        {"infinity", 0x7800000000000000ull, "Infinity"},
        {"negative infinity", 0xF800000000000000ull, "-Infinity"},
        {"quiet NaN", 0x7C00000000000000ull, "NaN"},
        {"signalling NaN with payload", 0x7E00000000000012ull, "sNaN12"},
        {"negative and fractional", 0xA234000000000015ull, "-1.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(text64(c.bits), c.text) << c.name;
}

TEST(OssDecimal64, CutsToTheBuffer) {
    uint64_t v = 0x2234000000000015ull;
    char b[3] = {'x', 'x', 'x'};
    // Three bytes hold two characters and the terminator, so "1.5" is cut to "1.". With size 0
    // nothing is written, not even a terminator, so the '1' of the first call must still be there.
    EXPECT_EQ(OSSDecimal64ToString(&v, b, sizeof b), 2u);
    EXPECT_STREQ(b, "1.");
    EXPECT_EQ(OSSDecimal64ToString(&v, b, 0), 0u);
    EXPECT_EQ(b[0], '1');
}

// A decimal128 value from sign, 14-bit biased exponent and a coefficient
// of at most 33 digits below 8 each (plain declets).
void make128(bool neg, int biased, const char* digits, uint64_t out[2]) {
    out[0] = out[1] = 0;
    // Bit 0 is the lowest bit of out[0] and bit 127 the highest of out[1], so the low word comes
    // first.
    auto set = [&](int bit) { out[bit / 64] |= 1ull << (bit % 64); };
    if (neg) set(127);
    // Combination field: exponent high bits, then leading digit 0.
    unsigned g = static_cast<unsigned>(biased >> 12) << 3;
    // The exponent's top two bits sit above the three bits of the leading digit, which stay 0. For
    // a biased 6176, 6176 >> 12 is 1, g is 8 and only bit 125 is set.
    for (int i = 0; i < 5; ++i)
        if (g & (1u << i)) set(122 + i);
    for (int i = 0; i < 12; ++i)
        if (biased & (1 << i)) set(110 + i);
    int len = static_cast<int>(std::strlen(digits));
    for (int k = 0; k * 3 < len; ++k) {
        unsigned d = 0;
        for (int j = 2; j >= 0; --j) {
            // Digits are taken from the right: j = 2 is the units digit, 1 the tens, 0 the
            // hundreds, and positions before the string count as 0. "15" gives 5 | 1 << 4 = 0x15.
            int idx = len - 1 - (k * 3 + (2 - j));
            unsigned digit = idx >= 0 ? static_cast<unsigned>(digits[idx] - '0') : 0;
            d |= digit << (j == 2 ? 0 : j == 1 ? 4 : 7);
        }
        for (int i = 0; i < 10; ++i)
            if (d & (1u << i)) set(10 * k + i);
    }
}

TEST(OssDecimal128, Table) {
    struct Case {
        const char* name;
        bool neg;
        int exponent;
        const char* digits;
        const char* text;
    } cases[] = {
        {"one and a half", false, -1, "15", "1.5"},
        {"negative zero", true, 0, "0", "-0"},
        {"one thousand", false, 3, "1", "1E+3"},
        {"long coefficient", false, -2, "123456701234567", "1234567012345.67"},
        {"large exponent", false, 100, "12", "1.2E+101"},
    };
    for (const auto& c : cases) {
        uint64_t v[2];
        // 6176 is the decimal128 exponent bias, so exponent -1 is stored as 6175.
        make128(c.neg, c.exponent + 6176, c.digits, v);
        char b[OSS_DECIMAL128_STRLEN];
        OSSDecimal128ToString(v, b, sizeof b);
        EXPECT_STREQ(b, c.text) << c.name;
    }
    uint64_t inf[2] = {0, 0x7800000000000000ull};
    char b[OSS_DECIMAL128_STRLEN];
    OSSDecimal128ToString(inf, b, sizeof b);
    EXPECT_STREQ(b, "Infinity");
    uint64_t nan[2] = {0, 0xFC00000000000000ull};
    OSSDecimal128ToString(nan, b, sizeof b);
    EXPECT_STREQ(b, "-NaN");
}

}  // namespace
