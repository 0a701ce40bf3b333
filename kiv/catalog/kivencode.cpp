// kivencode.cpp - the description of a foreign encoding (encodeInfo), the
// value readers that bring foreign numbers into host form, and the
// conversion of hexadecimal floating point into IEEE 754.
#include <cstdio>
#include <cstring>

#include "kivconv.h"
#include "kivmsg.h"
#include "kivtrace.h"

// Brings numbers of a foreign encoding into the form of a host that stores the lowest byte first.
// setup must run first: it turns the encoding number into flags and looks up the CCSIDs of both
// sides, and the readers choose their path by those flags alone. A reader returns the caller's own
// pointer when the bytes already fit the host, and otherwise a converted copy in storage of the
// ConvMgr. Hexadecimal floating point takes an extra step through sqlvhfx2flt, whose result is
// then reversed into host order.
int encodeInfo::setup(int enc, int codepage, int nativeCodepage) {
    kivTrcScope trc(23, 17);
    encoding = static_cast<uint32_t>(enc);
    if (enc == HOST_ENCODING) {
        flags = ENC_INT_REVERSED | ENC_FLOAT_IEEE_REVERSED;
    } else {
        flags = 0;
        // The lowest four bits describe integers, bits 8 to 11 floating point. 0x311, for example,
        // is odd and gives ENC_INT_NORMAL, and its 0x300 part gives ENC_FLOAT_HEX. The 0x300 test
        // must precede the 0x100 test, which would also accept it.
        if ((enc & 0xF) == 2) flags |= ENC_INT_REVERSED;
        else if (enc & 1) flags |= ENC_INT_NORMAL;
        if ((enc & 0xF00) == 0x200) flags |= ENC_FLOAT_IEEE_REVERSED;
        else if ((enc & 0x300) == 0x300) flags |= ENC_FLOAT_HEX;
        else if (enc & 0x100) flags |= ENC_FLOAT_IEEE_NORMAL;
        else flags |= ENC_FLOAT_OTHER;
    }
    if (nativeCodepage == codepage) flags |= ENC_SAME_CODEPAGE;
    int rc = getCCSIDDetails(nativeCodepage, nativeSbcsCcsid, nativeDbcsCcsid, nullptr);
    if (rc != 0) {
        ML_TrcBackMsg("encodingInfo::setup", "getCCSIDDetails", rc, "target");
        return trc.result(rc);
    }
    rc = getCCSIDDetails(codepage, msgSbcsCcsid, msgDbcsCcsid, nullptr);
    if (rc != 0) ML_TrcBackMsg("encodingInfo::setup", "getCCSIDDetails", rc, "source");
    return trc.result(rc);
}

namespace {

void msg543(const char* function, unsigned long size, const char* what) {
    char s[24];
    std::snprintf(s, sizeof s, "%lu", size);
    ML_MsgToLog(543, function, 1, nullptr, nullptr, 2, s, what);
}

}  // namespace

// The result may be the data pointer itself and so may be unaligned; callers should copy from it
// with memcpy. Null always comes with a nonzero rc.
const short* ConvMgr::readShortPtr(const char* data, const encodeInfo& enc, int& rc) {
    rc = 0;
    if (enc.flags & ENC_INT_REVERSED) return reinterpret_cast<const short*>(data);
    char* p = getPtr(2);
    if (!p) {
        msg543("readShortPtr", sizeof(short), "getPtr(sizeof(short))");
        rc = KIV_RC_NOSTORAGE;
        return nullptr;
    }
    const unsigned char* b = reinterpret_cast<const unsigned char*>(data);
    // The unsigned bytes prevent sign extension: 01 02 gives 258, and FF FE gives 65534, which
    // reads as -2 in a short.
    uint16_t v = static_cast<uint16_t>(b[0] * 256 + b[1]);
    std::memcpy(p, &v, 2);
    return reinterpret_cast<const short*>(p);
}

const int* ConvMgr::readIntPtr(const char* data, const encodeInfo& enc, int& rc) {
    rc = 0;
    if (enc.flags & ENC_INT_REVERSED) return reinterpret_cast<const int*>(data);
    char* p = getPtr4(4);
    if (!p) {
        msg543("readIntPtr", sizeof(int), "getPtr4(sizeof(int))");
        rc = KIV_RC_NOSTORAGE;
        return nullptr;
    }
    const unsigned char* b = reinterpret_cast<const unsigned char*>(data);
    // The bytes are widened to unsigned before shifting, so a high first byte does not run into a
    // sign bit.
    uint32_t v = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    std::memcpy(p, &v, 4);
    return reinterpret_cast<const int*>(p);
}

const long long* ConvMgr::readLongLongPtr(const char* data, const encodeInfo& enc, int& rc) {
    rc = 0;
    if (enc.flags & ENC_INT_REVERSED) return reinterpret_cast<const long long*>(data);
    char* p = getPtr8(8);
    if (!p) {
        msg543("readLongLongPtr", sizeof(double), "getPtr8(sizeof(double))");
        rc = KIV_RC_NOSTORAGE;
        return nullptr;
    }
    for (int i = 0; i < 8; ++i) p[i] = data[7 - i];
    return reinterpret_cast<const long long*>(p);
}

const void* ConvMgr::readFloatPtr(const char* data, int length, const encodeInfo& enc, int& rc) {
    rc = 0;
    // Every length other than 4 is handled as 8.
    const int len = length == 4 ? 4 : 8;
    if (enc.flags & ENC_FLOAT_IEEE_REVERSED) return data;
    if (enc.flags & ENC_FLOAT_HEX) {
        // Even a 4-byte value needs 8 bytes here, because the conversion yields a double first.
        char* p = getPtr8(8);
        if (!p) {
            msg543("readFloatPtr", 8, "getPtr8 2");
            rc = KIV_RC_NOSTORAGE;
            return nullptr;
        }
        unsigned char be[8];
        sqlvhfx2flt(reinterpret_cast<const unsigned char*>(data), len,
                    reinterpret_cast<unsigned char*>(be));
        // The double comes most significant byte first: always bring it
        // into host order.
        for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(be[7 - i]);
        // The narrowed float overwrites the first four bytes of the double.
        if (len == 4) {
            double d;
            std::memcpy(&d, p, 8);
            float f = static_cast<float>(d);
            std::memcpy(p, &f, 4);
        }
        return p;
    }
    if (enc.flags & (ENC_FLOAT_IEEE_NORMAL | ENC_FLOAT_OTHER)) {
        char* p = getPtr8(8);
        if (!p) {
            msg543("readFloatPtr", 8, "getPtr8 1");
            rc = KIV_RC_NOSTORAGE;
            return nullptr;
        }
        for (int i = 0; i < len; ++i) p[i] = data[len - 1 - i];
        return p;
    }
    // setup always sets one of the floating-point flags, so this is reached only with flags that
    // did not come from it.
    char f[16];
    std::snprintf(f, sizeof f, "%d", static_cast<int>(enc.flags));
    ML_MsgToLog(569, "readFloatPtr", 1, nullptr, nullptr, 1, f);
    rc = CONV_RC_BAD_FLOAT;
    return nullptr;
}

// A short source is padded with zero bytes, and the double is written most significant byte first.
// Byte 0 holds the sign and the power of 16, bytes 1 to 7 the fraction.
int sqlvhfx2flt(const unsigned char* src, int len, unsigned char* dst) {
    unsigned char w[8] = {0};
    std::memcpy(w, src, len < 0 ? 0 : len > 8 ? 8 : len);
    std::memset(dst, 0, 8);
    int k = 0;
    for (int i = 1; i < 8; ++i)
        if (w[i]) {
            k = i;
            break;
        }
    // A zero fraction gives plain zero; its sign and exponent are dropped.
    if (k == 0) return 0;
    int s = 1;
    while (!(w[k] & (0x80 >> (s - 1)))) ++s;
    const int e = w[0] & 0x7F;
    // The leading one is bit s of byte k, which makes the power of two 4 * (e - 64) - 8 * (k - 1)
    // - s; adding the bias 1023 gives this formula. For 41 10 00 00, e = 65, k = 1 and s = 4 give
    // 1023, the exponent of 1.0. E stays between 711 and 1274, so it neither overflows nor becomes
    // subnormal.
    const int E = 4 * e + 775 - 8 * k - s;
    // Gather the fraction bits behind the leading one into a 64-bit word.
    uint64_t frac = 0;
    int bits = 0;
    for (int i = k; i < 8; ++i) {
        int from = (i == k) ? (8 - s) : 8;  // bits available below the leading one
        for (int b = from - 1; b >= 0; --b) {
            // Up to 55 bits can follow the leading one; those beyond 52 are cut off, not rounded.
            if (bits == 52) break;
            frac = (frac << 1) | ((w[i] >> b) & 1);
            ++bits;
        }
    }
    frac <<= (52 - bits);
    uint64_t d = (uint64_t(w[0] & 0x80) << 56) | (uint64_t(E & 0x7FF) << 52) | frac;
    for (int i = 0; i < 8; ++i) dst[i] = static_cast<unsigned char>(d >> (56 - 8 * i));
    return 0;
}
