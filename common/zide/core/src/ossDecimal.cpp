// ossDecimal.cpp - decoding of decimal64 and decimal128 values (combination
// field, exponent continuation, densely packed declets) and their text.
#include "ossDecimal.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Three digits of one densely packed declet.
void declet(unsigned d, char* out) {
    // The letters name the bits from p at bit 9 down to y at bit 0. Bit 3 is set when at least one
    // digit is 8 or 9.
    auto b = [d](int i) { return (d >> i) & 1u; };
    const unsigned pqr = (d >> 7) & 7u, stu = (d >> 4) & 7u, wxy = d & 7u;
    const unsigned p = b(9), q = b(8), r = b(7), s = b(6), t = b(5), u = b(4), y = b(0);
    unsigned d1, d2, d3;
    if (!b(3)) {
        d1 = pqr, d2 = stu, d3 = wxy;
    } else {
        // A large digit needs only its lowest bit; the bits it frees hold part of a small digit or
        // select the case. So 0x009 gives 009 and 0x00A gives 080.
        switch ((d >> 1) & 3u) {  // w x
            case 0: d1 = pqr, d2 = stu, d3 = 8 + y; break;
            case 1: d1 = pqr, d2 = 8 + u, d3 = (s << 2) | (t << 1) | y; break;
            case 2: d1 = 8 + r, d2 = stu, d3 = (p << 2) | (q << 1) | y; break;
            default:
                switch ((d >> 5) & 3u) {  // s t
                    case 0: d1 = 8 + r, d2 = 8 + u, d3 = (p << 2) | (q << 1) | y; break;
                    case 1: d1 = 8 + r, d2 = (p << 2) | (q << 1) | u, d3 = 8 + y; break;
                    case 2: d1 = pqr, d2 = 8 + u, d3 = 8 + y; break;
                    // Here p and q are ignored, so 0x0FF and 0x3FF both give 999.
                    default: d1 = 8 + r, d2 = 8 + u, d3 = 8 + y; break;
                }
        }
    }
    out[0] = static_cast<char>('0' + d1);
    out[1] = static_cast<char>('0' + d2);
    out[2] = static_cast<char>('0' + d3);
}

// Bits [from, from + n) of a little-endian multi-word value (bit 0 = LSB).
unsigned bits(const uint64_t* w, int from, int n) {
    unsigned v = 0;
    for (int i = n - 1; i >= 0; --i) {
        // Going bit by bit lets a field cross a word boundary: declet 6 of a decimal128 covers
        // bits 60 to 69.
        int k = from + i;
        v = (v << 1) | static_cast<unsigned>((w[k / 64] >> (k % 64)) & 1u);
    }
    return v;
}

// The digits of the coefficient continuation's declets, most significant
// first.
std::string continuation(const uint64_t* w, int declets) {
    std::string digits;
    for (int k = declets - 1; k >= 0; --k) {
        char d[3];
        declet(bits(w, 10 * k, 10), d);
        digits.append(d, 3);
    }
    return digits;
}

// totalBits 64 or 128; expCont the exponent continuation width; bias.
std::string text(const uint64_t* w, int totalBits, int expCont, int bias) {
    // From the top: sign, 5 combination bits, exponent continuation, declets. For decimal64 that
    // leaves (64 - 6 - 8) / 10 = 5 declets, 15 digits behind the leading one.
    const int top = totalBits - 1;
    const bool neg = bits(w, top, 1);
    const unsigned g = bits(w, top - 5, 5);
    std::string out = neg ? "-" : "";
    unsigned msd, expHigh;
    if ((g >> 3) == 3u) {
        // 11110 is infinity and 11111 a NaN; the first bit of the exponent continuation then marks
        // it as signalling.
        if (((g >> 1) & 3u) == 3u) {
            if (!(g & 1u)) return out + "Infinity";
            const bool signalling = bits(w, top - 6, 1);
            out += signalling ? "sNaN" : "NaN";
            // The payload: the coefficient continuation's digits.
            const std::string digits = continuation(w, (totalBits - 6 - expCont) / 10);
            size_t nz = digits.find_first_not_of('0');
            if (nz != std::string::npos) out += digits.substr(nz);
            return out;
        }
        // A leading digit of 8 or 9 moves the exponent's two high bits down: 11011 gives high bits
        // 01 and digit 9.
        expHigh = (g >> 1) & 3u;
        msd = 8 + (g & 1u);
    } else {
        expHigh = g >> 3;
        msd = g & 7u;
    }
    // A decimal64 with high bits 01 and continuation 142 has 256 + 142 - 398 = 0.
    const int exponent =
        static_cast<int>((expHigh << expCont) | bits(w, top - 5 - expCont, expCont)) - bias;
    std::string digits =
        static_cast<char>('0' + msd) + continuation(w, (totalBits - 6 - expCont) / 10);
    size_t nz = digits.find_first_not_of('0');
    // Zero keeps one digit and its exponent, so a zero with exponent -2 prints as 0.00.
    digits = nz == std::string::npos ? "0" : digits.substr(nz);
    const int len = static_cast<int>(digits.size());
    const int adjusted = exponent + len - 1;
    if (exponent <= 0 && adjusted >= -6) {
        if (exponent == 0) return out + digits;
        const int frac = -exponent;
        if (len > frac) return out + digits.substr(0, len - frac) + "." + digits.substr(len - frac);
        // Digits 123 with exponent -6 get 6 - 3 = 3 zeros: 0.000123.
        return out + "0." + std::string(frac - len, '0') + digits;
    }
    out += digits[0];
    if (len > 1) out += "." + digits.substr(1);
    char e[16];
    std::snprintf(e, sizeof e, "E%c%d", adjusted < 0 ? '-' : '+', adjusted < 0 ? -adjusted : adjusted);
    return out + e;
}

size_t put(const std::string& t, char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    size_t n = t.size() < size ? t.size() : size - 1;
    std::memcpy(buffer, t.data(), n);
    buffer[n] = 0;
    // After a cut this is size - 1, the characters stored, not the full length.
    return n;
}

}  // namespace

size_t OSSDecimal64ToString(const void* value, char* buffer, size_t size) {
    uint64_t w[1];
    // Copying first means value needs no particular alignment.
    std::memcpy(w, value, 8);
    return put(text(w, 64, 8, 398), buffer, size);
}

size_t OSSDecimal128ToString(const void* value, char* buffer, size_t size) {
    uint64_t w[2];
    std::memcpy(w, value, 16);  // host order: the low word first
    return put(text(w, 128, 12, 6176), buffer, size);
}
