// ConvFuzz.cpp - fuzz target of the conversion and formatting entry points:
// column bytes and CCSIDs from outside.
//
// Input: byte 0 selects the entry point, bytes 1-2 and 3-4 the source and
// target CCSID (a listed CCSID by index, or the raw number when the index
// is past the list), byte 5 flags, the rest the value bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "kivfmt.h"
#include "ossDecimal.h"

namespace {

const int kCcsids[] = {37, 273, 500, 1208, 1200, 1202, 13488, 933, 834, 930, 939, 943, 0, 850};
constexpr size_t kCount = sizeof kCcsids / sizeof kCcsids[0];

int ccsidOf(const uint8_t* p) {
    unsigned v = p[0] | (p[1] << 8);
    return v < kCount ? kCcsids[v] : static_cast<int>(v);
}

const unsigned short kTypes[] = {384, 388, 392, 404, 408, 412, 448, 452, 456, 460, 464, 468,
                                 472, 480, 484, 492, 496, 500, 504, 988, 996, 2448, 449, 485};

struct Init {
    Init() { ConvMgr::init(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Init once;
    if (size < 6) return 0;
    const int op = data[0] % 6;
    const int src = ccsidOf(data + 1), tgt = ccsidOf(data + 3);
    const uint8_t flags = data[5];
    std::vector<char> v(data + 6, data + size);
    if (v.size() > 70000) v.resize(70000);
    ConvMgr cm(flags % 3);
    switch (op) {
        case 0: {  // core conversion, allocated or supplied target
            const char* sp = v.data();
            std::vector<char> out(flags);
            char* tp = (flags & 1) ? out.data() : nullptr;
            cm.cpcv(src, &sp, v.data() + v.size(), tgt, &tp, (flags & 1) ? out.data() + out.size()
                                                                         : nullptr,
                    546, (flags >> 1) & 1, 1, (flags >> 2) & 1);
            break;
        }
        case 1: {  // length-prefixed and character data
            if (v.size() < 2) break;
            std::vector<char> rec(v.size() + 2 * 65536 + 4, 0);
            std::memcpy(rec.data(), v.data(), v.size());
            lpdata* targ = nullptr;
            cm.cpcvl(src, reinterpret_cast<lpdata*>(rec.data()), tgt, &targ, flags & 1,
                     (flags >> 1) & 1, (flags >> 2) & 1);
            std::vector<char> text(v.begin(), v.end());
            text.push_back(0);
            char* t = nullptr;
            short tl = 0;
            cm.cpcvc(src, text.data(), tgt, &tl, &t,
                     static_cast<short>(std::min<size_t>(v.size() / ((flags & 2) ? 2 : 1), 32767)),
                     flags & 1, (flags >> 1) & 1, 0);
            break;
        }
        case 2: {  // formatting of a value of any type
            const unsigned short type = kTypes[flags % (sizeof kTypes / sizeof kTypes[0])];
            short length = v.size() >= 2 ? static_cast<short>(v[0] | (v[1] << 8)) : 0;
            // The value carries as many bytes as its type and length need.
            std::vector<char> val(v.begin() + (v.size() >= 2 ? 2 : 0), v.end());
            val.resize(2 * 65536 + 16, 0);
            if ((type & ~1) == 484 || (type & ~1) == 504) length &= 0x1F1F;
            encodeInfo enc;
            enc.setup(flags & 0x80 ? 0x111 : 546, src, 1208);
            short ind = 0;
            char out[256];
            int outLen = 0;
            formatSqldata(out, outLen, static_cast<int>(sizeof out), &ind, val.data(), type,
                          length, &enc, &cm, static_cast<unsigned>(src));
            break;
        }
        case 3: {  // decimal text to packed and back
            char packed[20], text[80];
            const short p = static_cast<short>(1 + flags % 31);
            const short s = static_cast<short>((flags >> 5) % (p + 1));
            if (string2Decimal(v.data(), static_cast<int>(std::min<size_t>(v.size(), 64)), packed,
                               p, s) == 0)
                dec2String(p, s, packed, text);
            break;
        }
        case 4: {  // decimal floating point texts
            char text[OSS_DECIMAL128_STRLEN];
            unsigned char b[16] = {};
            // An empty vector's data may be null, which memcpy must not get.
            if (!v.empty()) std::memcpy(b, v.data(), std::min<size_t>(v.size(), 16));
            OSSDecimal64ToString(b, text, sizeof text);
            OSSDecimal128ToString(b, text, flags % sizeof text);
            char packed[16] = {};
            std::memcpy(packed, b, 16);
            dec2String(static_cast<short>(flags % 31), static_cast<short>(flags % 7), packed, text);
            break;
        }
        default: {  // CCSID details and names
            int sb, db;
            const char* name = nullptr;
            getCCSIDDetails(src | (tgt << 16), sb, db, &name);
            int rc = 0;
            cm.getName(src, rc, 546);
            break;
        }
    }
    return 0;
}
