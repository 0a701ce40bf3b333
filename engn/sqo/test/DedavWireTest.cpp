// DedavWireTest.cpp - the cursor helpers, the bounded reader and writer and the error reply, in the 32-bit build.
#include "Dedav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Exercises the cluster wire format at three levels: raw cursor helpers that pass a position
// along, the reader and writer that check each step against an area's end, and the complete error
// reply built from a vendor record. The cursor test writes a chain of values and reads it back in
// the same order. The reader and writer tests centre on limits and on failure being sticky: once
// one step fails, later ones fail too. Expected positions are worked out by hand from the field
// widths.
TEST(DedavCursorHelpers, MoveValuesAndStopAtANullPointer) {
    unsigned char area[32] = {};
    uint32_t v32 = 0x11223344, r32 = 0;
    uint64_t v64 = 0x0102030405060708ull, r64 = 0;
    DedavHeader h{7, 35}, rh{};

    unsigned char* c = writeDedavHeader(area, &h);
    c = writeuint32(c, &v32);
    c = sqlhawriteUint64(c, &v64);
    c = writenString(c, "abc", 3);
    // Header 8, then 4, 8 and 3 bytes: the cursor ends at 23 of 32. writenString adds neither a
    // length nor a NUL.
    EXPECT_EQ(c, area + 8 + 4 + 8 + 3);

    c = readDedavHeader(area, &rh);
    c = readsqluint32(&r32, c);
    c = readuint64(&r64, c);
    char s[4] = {};
    c = readnString(s, c, 3);
    EXPECT_EQ(rh.callWord, 7u);
    EXPECT_EQ(rh.opcode, 35u);
    EXPECT_EQ(r32, v32);
    EXPECT_EQ(r64, v64);
    EXPECT_STREQ(s, "abc");

    // A chain that starts from a null cursor writes nothing and stays null.
    unsigned char before[32];
    std::memcpy(before, area, sizeof area);
    c = writeuint32(nullptr, &v32);
    c = writesqluint64(c, &v64);
    c = writeECFval(c, &v32);
    EXPECT_EQ(c, nullptr);
    // A null value pointer also yields a null cursor, so a missing source or destination ends the
    // chain just as a null position does.
    EXPECT_EQ(writeuint32(area, nullptr), nullptr);
    EXPECT_EQ(readuint32(nullptr, area), nullptr);
    EXPECT_EQ(readnString(nullptr, area, 3), nullptr);
    EXPECT_EQ(std::memcmp(before, area, sizeof area), 0);
}

TEST(DedavReader, StaysWithinTheArea) {
    struct Case {
        const char* name;
        std::vector<unsigned char> area;
        bool ok;
        std::string field;
    };
    auto le = [](uint32_t v) {
        return std::vector<unsigned char>{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    };
    auto cat = [](std::vector<unsigned char> a, const std::string& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The length counts the NUL. With length 3 and "abc", the third byte is overwritten by the
    // terminator, leaving "ab". The 513 case supplies all 513 bytes, so its refusal comes from the
    // length limit and not from the area's end; length 10 with 3 bytes left tests the area's end.
    const Case cases[] = {
        {"a string with its NUL", cat(le(3), std::string("ab\0", 3)), true, "ab"},
        {"the last byte becomes the NUL", cat(le(3), "abc"), true, "ab"},
        {"length 0 leaves the field empty", le(0), true, ""},
        {"length 513", cat(le(513), std::string(513, 'x')), false, ""},
        {"bytes past the area", cat(le(10), "abc"), false, ""},
        {"a length cut by the area's end", {3, 0}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char field[DEDAV_STRING_FIELD];
        // Zeroed first, because length 0 leaves the field as it was and the comparison below reads
        // it as a C string.
        std::memset(field, 0, sizeof field);
        DedavReader in(c.area.data(), static_cast<uint32_t>(c.area.size()), 0);
        EXPECT_EQ(in.string(field), c.ok);
        EXPECT_EQ(in.failed(), !c.ok);
        if (c.ok) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(field)), c.field);
        } else {
            // After a failure every read fails.
            uint32_t v;
            EXPECT_FALSE(in.u32(&v));
        }
    }
    const std::vector<unsigned char> counts[] = {{128, 0, 0, 0}, {129, 0, 0, 0}};
    uint32_t n = 0;
    // 128 is the largest count accepted. Each value gets its own reader, since a failed one
    // refuses everything after it.
    DedavReader ok(counts[0].data(), 4, 0), bad(counts[1].data(), 4, 0);
    EXPECT_TRUE(ok.count(&n));
    EXPECT_EQ(n, 128u);
    EXPECT_FALSE(bad.count(&n));
}

TEST(DedavWriter, WritesWholeValuesOrNothing) {
    unsigned char area[16];
    std::memset(area, 0xee, sizeof area);
    // The writer is told 12 bytes although the array has 16, so a write past its limit would show
    // in the 0xee fill.
    DedavWriter out(area, 12, 0);
    EXPECT_TRUE(out.text("ab"));           // 4 + 3 bytes
    EXPECT_FALSE(out.text("abc"));         // 4 + 4 would end at byte 15
    EXPECT_TRUE(out.failed());
    // Four bytes from position 7 would end at 11 and fit within 12, so this refusal can only come
    // from the earlier failure.
    EXPECT_FALSE(out.u32(1));
    EXPECT_EQ(out.position(), 7u);
    // Not even the length of the refused text was written: the space for length and text is
    // checked as a whole.
    EXPECT_EQ(area[7], 0xee);

    char unterminated[DEDAV_STRING_FIELD + 1];
    std::memset(unterminated, 'x', sizeof unterminated);
    unsigned char big[VENDOR_AREA_SIZE];
    DedavWriter w(big, sizeof big, 0);
    EXPECT_FALSE(w.text(unterminated));
    EXPECT_EQ(w.position(), 0u);
}

TEST(DedavErrorReply, SecondTextUnterminatedInItsFieldGoesAtItsCap) {
    std::vector<unsigned char> record(DEDAV_REC_FIELDS, 0);
    const uint32_t detail = 9;
    std::memcpy(&record[DEDAV_REC_DETAIL], &detail, 4);
    std::memcpy(&record[DEDAV_REC_TEXT1], "t1", 3);
    // The first text ends in a NUL and goes out as 3 bytes; this one fills its field, so its
    // length on the wire has to come from the cap.
    std::memset(&record[DEDAV_REC_TEXT2], 'z', DEDAV_REC_TEXT2_SIZE);   // no NUL in the field
    unsigned char response[VENDOR_AREA_SIZE] = {};
    EXPECT_EQ(_dedavProcessVendorError(20, response, record.data()), ECF_DEDAV_CLUSTER_NOT_FOUND);
    uint32_t v;
    std::memcpy(&v, response + 4, 4);
    EXPECT_EQ(v, detail);
    std::memcpy(&v, response + 8, 4);
    EXPECT_EQ(v, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(response + 12), 3), std::string("t1\0", 3));
    // Code at 0, detail at 4, first length at 8 and its 3 bytes at 12 put the second length at 15,
    // unaligned, hence the memcpy, and its text at 19.
    std::memcpy(&v, response + 15, 4);
    EXPECT_EQ(v, DEDAV_TEXT2_WIRE_CAP);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(response + 19), DEDAV_TEXT2_WIRE_CAP),
              std::string(DEDAV_TEXT2_WIRE_CAP, 'z'));
    EXPECT_EQ(response[19 + DEDAV_TEXT2_WIRE_CAP], 0);
}

}  // namespace
