// ConvMgrTest.cpp - the conversion manager: conversions between real code
// pages, the private list, the failures, the silent-conversion rule, and
// instances used on several threads and made and destroyed by the
// thousand.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ConvTestSupport.h"
#include "RecordingLogger.h"
#include "TestValues.h"
#include "kivconv.h"
#include "kivenv.h"
#include "kivparm.h"

namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new ConvEnv);


// Reference bytes of a UTF-8 text in a code page, made by ICU directly.
std::string icuFromUtf8(const char* name, const std::string& utf8) {
    UErrorCode st = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name, &st);
    // Four bytes for each input byte plus eight leave room for the shift bytes that mixed code
    // pages add.
    std::vector<char> out(utf8.size() * 4 + 8);
    // ICU functions do nothing when the status passed in is already a failure, so an unknown name
    // ends in the "ICU failed" text and not in a crash.
    int32_t n = ucnv_convert(name, "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                             utf8.data(), static_cast<int32_t>(utf8.size()), &st);
    if (c) ucnv_close(c);
    return U_SUCCESS(st) ? std::string(out.data(), n) : std::string("ICU failed");
}

// Converts with an allocated result record; returns the data (length from
// the prefix) or "rc=<code>".
std::string convert(ConvMgr& cm, int from, const std::string& in, int to, bool graphic = false) {
    const char* sp = in.data();
    // A null target asks cpcv for a record of its own, with a two-byte length in front of the
    // data.
    char* out = nullptr;
    int rc = cm.cpcv(from, &sp, in.data() + in.size(), to, &out, nullptr, 546, 0, 0, graphic);
    if (rc != 0) return "rc=" + std::to_string(rc);
    uint16_t len;
    std::memcpy(&len, out, 2);
    // The bytes are copied out, so the returned string does not depend on the manager or on its
    // later conversions.
    return std::string(out + 2, len);
}

// The expected text is either the converted bytes or "rc=" with the code, as convert returns them,
// so failures fit in the same table.
struct ConvCase {
    const char* name;
    int from;
    std::string in;
    int to;
    std::string want;
    bool graphic;
};

TEST(ConvMgrConvert, Table) {
    const std::string hangul = icuFromUtf8("ibm-933", "\xEA\xB0\x80");  // SO xx yy SI
    // The size checks protect the substr calls below. The text "ICU failed" has ten characters, so
    // a missing code page stops the test here.
    ASSERT_EQ(hangul.size(), 4u);
    const std::string alphaHangul = icuFromUtf8("ibm-933", "\xCE\xB1\xEA\xB0\x80");
    ASSERT_EQ(alphaHangul.size(), 6u);
    // Shift-out, two characters of two bytes each and shift-in make six bytes; the middle four are
    // the pure double-byte text that 834 expects. In UTF-8 they become 2 + 3 = 5 bytes, and a
    // blank makes the count even. In UTF-16 they are already four bytes, so nothing is added.
    const std::string graphic834 = alphaHangul.substr(1, 4);  // without the shift bytes
    const ConvCase cases[] = {
        {"37 to UTF-8", 37, bytes({0xC8, 0x85, 0x93, 0x93, 0x96}), 1208, "Hello", false},
        {"UTF-8 to 37", 1208, "Hello", 37, bytes({0xC8, 0x85, 0x93, 0x93, 0x96}), false},
        {"37 cent sign", 37, bytes({0x4A}), 1208, "\xC2\xA2", false},
        {"273 umlaut", 273, bytes({0x4A}), 1208, "\xC3\x84", false},
        {"500 bracket", 500, bytes({0x4A}), 1208, "[", false},
        {"UTF-8 to 273", 1208, "\xC3\x84", 273, bytes({0x4A}), false},
        {"empty source", 37, "", 1208, "", false},
        {"933 well-formed", 933, hangul, 1208, "\xEA\xB0\x80", false},
        {"933 unclosed shift-out", 933, hangul.substr(0, 3), 1208, "\xEA\xB0\x80", false},
        {"933 lone shift-out at the end", 933, "\xC1" + bytes({0x0E}), 1208, "A", false},
        {"834 graphic padded for UTF-8", 834, graphic834, 1208, "\xCE\xB1\xEA\xB0\x80 ", true},
        {"834 graphic to UTF-16 not padded", 834, graphic834, 1200,
         bytes({0x03, 0xB1, 0xAC, 0x00}), true},
        {"37 to host UTF-16", 37, bytes({0xC1}), 1202, bytes({0x41, 0}), false},
        {"host UTF-16 to 37", 1202, bytes({0x41, 0}), 37, bytes({0xC1}), false},
        {"UTF-16 to UTF-16 copies", 1202, bytes({0x41, 0}), 13490, bytes({0x41, 0}), false},
        {"host UTF-16 cut in a character", 1202, bytes({0x41, 0, 0x42}), 1208, "rc=5001", false},
    };
    // One manager serves the whole table. The rows use more CCSIDs than its four slots, so the
    // later ones also run with a full pool.
    ConvMgr cm(4);
    for (const auto& c : cases) EXPECT_EQ(convert(cm, c.from, c.in, c.to, c.graphic), c.want) << c.name;
}

TEST(ConvMgrConvert, EmptySourceHasLengthZeroAndTerminator) {
    ConvMgr cm(2);
    const char* src = "";
    char* out = nullptr;
    ASSERT_EQ(cm.cpcv(37, &src, src, 1208, &out, nullptr, 546, 0, 0, 0), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    // The pointer must be null again, or the first record would be taken as a supplied target.
    out = nullptr;
    // With this flag set the length in front of the data has four bytes instead of two, so the
    // terminator moves from out[2] to out[4].
    ASSERT_EQ(cm.cpcv(37, &src, src, 1208, &out, nullptr, 546, 1, 0, 0), 0);
    uint32_t l;
    std::memcpy(&l, out, 4);
    EXPECT_EQ(l, 0u);
    EXPECT_EQ(out[4], 0);
}

// A supplied target gets no length prefix; the caller's pointer is moved to the end of the output
// instead. A terminator is written only if a whole one fits: after 4 bytes of UTF-16, a capacity
// of 5 leaves one byte, which stays untouched, while 6 leaves room for both zeros.
TEST(ConvMgrConvert, SuppliedTargetTerminatorRules) {
    ConvMgr cm(2);
    struct Case {
        const char* name;
        int cap;
        int to;
        int produced;
        std::string tail;  // bytes behind the output, '*' untouched
    } cases[] = {
        {"UTF-16 one byte longer", 5, 1202, 4, "*"},
        {"UTF-16 two bytes longer", 6, 1202, 4, std::string("\0\0", 2)},
        {"UTF-8 one byte longer", 3, 1208, 2, std::string("\0", 1)},
        {"UTF-8 exact", 2, 1208, 2, ""},
    };
    for (const auto& c : cases) {
        // The buffer is longer than any capacity in the table, so a write past the end given to
        // cpcv lands in memory the test owns.
        std::string buf(8, '*');
        const std::string in = bytes({0xC1, 0xC2});
        const char* sp = in.data();
        char* tp = buf.data();
        ASSERT_EQ(cm.cpcv(37, &sp, in.data() + 2, c.to, &tp, buf.data() + c.cap, 546, 0, 0, 0), 0)
            << c.name;
        EXPECT_EQ(tp - buf.data(), c.produced) << c.name;
        EXPECT_EQ(buf.substr(c.produced, c.tail.size()), c.tail) << c.name;
    }
    // Graphic padding never runs past a short target.
    const std::string g = icuFromUtf8("ibm-933", "\xCE\xB1\xEA\xB0\x80").substr(1, 4);
    std::string buf(8, '*');
    const char* sp = g.data();
    char* tp = buf.data();
    // The text needs 5 bytes and the padding blank would be the sixth. With a capacity of 5 the
    // blank is dropped and the call still succeeds.
    EXPECT_EQ(cm.cpcv(834, &sp, g.data() + 4, 1208, &tp, buf.data() + 5, 546, 0, 0, 1), 0);
    EXPECT_EQ(tp - buf.data(), 5);
    EXPECT_EQ(buf.substr(0, 6), "\xCE\xB1\xEA\xB0\x80*");
    // Too short a target: 5003 and what fit stays.
    buf.assign(8, '*');
    const std::string in = "Hello";
    sp = in.data();
    tp = buf.data();
    EXPECT_EQ(cm.cpcv(1208, &sp, in.data() + 5, 37, &tp, buf.data() + 3, 546, 0, 0, 0), 5003);
}

TEST(ConvMgrConvert, EqualCcsidsSkipConversion) {
    ConvMgr cm(2);
    // The length at the start of an lpdata is a 16-bit number, so the raw bytes must be aligned
    // for it.
    alignas(2) char raw[16] = {};
    lpdata* src = reinterpret_cast<lpdata*>(raw);
    src->length = 3;  // host order, read with bit 0 set
    std::memcpy(src->data, "abc", 3);
    lpdata* targ = nullptr;
    // Same CCSID, little-endian: the source record itself.
    ASSERT_EQ(cm.cpcvl(1208, src, 1208, &targ, ENC_INT_REVERSED, 0, 1), 0);
    EXPECT_EQ(targ, src);
    EXPECT_EQ(targ->length, 3);  // not halved
    // Source CCSID 0: copied.
    targ = nullptr;
    // On a little-endian host 0x0300 is stored as 00 03, which is 3 when read big-endian. The copy
    // carries its length in host order, so it reads as plain 3.
    src->length = 0x0300;  // big-endian 3
    ASSERT_EQ(cm.cpcvl(0, src, 1208, &targ, 0, 0, 0), 0);
    EXPECT_NE(targ, src);
    EXPECT_EQ(targ->length, 3);
    EXPECT_EQ(std::string(targ->data, 3), "abc");
    // UCS-2 big-endian received big-endian: converted even when equal.
    alignas(2) char u[8] = {0, 2, 0, 'A'};  // length 2 big-endian, then 'A' in UTF-16BE
    targ = nullptr;
    ASSERT_EQ(cm.cpcvl(13488, reinterpret_cast<lpdata*>(u), 13488, &targ, 0, 0, 0), 0);
    // The length comes back in host order, but the text stays big-endian, as CCSID 13488 demands.
    EXPECT_EQ(targ->length, 2);
    EXPECT_EQ(std::string(targ->data, 2), std::string("\0A", 2));
    // cpcvc with equal CCSIDs hands back the source itself.
    char text[] = "xyz";
    char* t = nullptr;
    short tl = 0;
    // A source length of -1 means that the text ends at its zero byte.
    ASSERT_EQ(cm.cpcvc(37, text, 37, &tl, &t, -1, 546, 0, 0), 0);
    EXPECT_EQ(t, text);
    EXPECT_EQ(tl, 3);
    // A supplied target that is too small: 5003, its length left alone.
    alignas(2) char small[8] = {};
    lpdata* st = reinterpret_cast<lpdata*>(small);
    // On the way in, the length of a supplied target is its capacity. Here 2 bytes are offered for
    // 3.
    st->length = 2;
    src->length = 3;
    EXPECT_EQ(cm.cpcvl(1208, src, 1208, &st, ENC_INT_REVERSED, 0, 0), 5003);
    EXPECT_EQ(st->length, 2);
}

TEST(ConvMgrConvert, CpcvcAndCpcvlConvert) {
    ConvMgr cm(2);
    char ebc[] = {char(0xC8), char(0x89), 0};
    char* t = nullptr;
    short tl = 0;
    ASSERT_EQ(cm.cpcvc(37, ebc, 1208, &tl, &t, 2, ENC_INT_REVERSED, 0, 0), 0);
    EXPECT_EQ(std::string(t, tl), "Hi");
    char buf[4];
    t = buf;
    // The length is the buffer's capacity on the way in and the length of the result on the way
    // out. The last argument asks for half of it: two bytes give 1.
    tl = sizeof buf;
    ASSERT_EQ(cm.cpcvc(37, ebc, 1208, &tl, &t, -1, ENC_INT_REVERSED, 0, 1), 0);
    EXPECT_EQ(tl, 1);  // halved
    alignas(2) char raw[8] = {2, 0, char(0xC8), char(0x89)};
    lpdata* targ = nullptr;
    ASSERT_EQ(cm.cpcvl(37, reinterpret_cast<lpdata*>(raw), 1208, &targ, ENC_INT_REVERSED, 0, 0),
              0);
    EXPECT_EQ(std::string(targ->data, targ->length), "Hi");
}

// The result may be longer than its length field can say. 40,000 cent signs become 80,000 bytes,
// more than the 65,535 of a two-byte prefix; 20,000 become 40,000, more than the 32,767 of a
// short. Both calls must hand out nothing and leave the caller's variables alone.
TEST(ConvMgrConvert, ValueTooLongForItsLengthGives5003) {
    Recording<msgLoggerU> log;
    LoggerScope scope(&log);
    ConvMgr cm(2);
    std::vector<char> raw(2 + 40000, static_cast<char>(0x4A));  // cent sign: 2 bytes in UTF-8
    uint16_t n = 40000;
    std::memcpy(raw.data(), &n, 2);
    lpdata* targ = nullptr;
    EXPECT_EQ(cm.cpcvl(37, reinterpret_cast<lpdata*>(raw.data()), 1208, &targ, ENC_INT_REVERSED,
                       0, 0),
              5003);
    EXPECT_EQ(targ, nullptr);
    char* t = nullptr;
    short tl = 0;
    EXPECT_EQ(cm.cpcvc(37, raw.data() + 2, 1208, &tl, &t, 20000, ENC_INT_REVERSED, 0, 0), 5003);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(tl, 0);
}

TEST(ConvMgrConvert, ZeroTerminatedSourceTooLongForTheLengthIsNeverCut) {
    Recording<msgLogger> log;
    LoggerScope scope(&log);
    ConvMgr cm(2);
    // 40,000 does not fit in a short and would wrap to -25,536, so the length found by the scan
    // has to be checked before it is narrowed.
    std::vector<char> text(40000, static_cast<char>(0xC1));
    text.push_back(0);
    struct Case {
        const char* name;
        int from, to;
        bool supplied;
    } cases[] = {
        {"37 to UTF-8, allocated", 37, 1208, false},
        {"37 to UTF-8, supplied target", 37, 1208, true},
        {"equal CCSIDs, source handed back", 37, 37, false},
        {"equal CCSIDs, supplied target", 37, 37, true},
    };
    std::vector<char> area(80000, '*');
    for (const Case& c : cases) {
        char* t = c.supplied ? area.data() : nullptr;
        // 32000 is the capacity offered. -7 is a value no conversion gives, so a length that was
        // written in spite of the error shows up.
        short tl = c.supplied ? 32000 : -7;
        EXPECT_EQ(cm.cpcvc(c.from, text.data(), c.to, &tl, &t, -1, ENC_INT_REVERSED, 0, 0), 5003) << c.name;
        EXPECT_EQ(t, c.supplied ? area.data() : nullptr) << c.name;
        EXPECT_EQ(tl, c.supplied ? 32000 : -7) << c.name;
        if (c.supplied) {
            EXPECT_EQ(std::count(area.begin(), area.end(), '*'), static_cast<long>(area.size()))
                << c.name << ": nothing written";
        }
    }
    // 32,767 bytes are the most the length says: converted whole.
    text[32767] = 0;
    char* t = nullptr;
    short tl = 0;
    ASSERT_EQ(cm.cpcvc(37, text.data(), 1208, &tl, &t, -1, ENC_INT_REVERSED, 0, 0), 0);
    EXPECT_EQ(tl, 32767);
    EXPECT_EQ(std::string(t, tl), std::string(32767, 'A'));
}

// Every UTF-16 CCSID refuses text of an odd number of bytes with 5001 and
// hands nothing out: as the source, into a single-byte, a UTF-8 and every
// UTF-16 target, and as the target of every UTF-16 source, its own CCSID
// included (where cpcvl and cpcvc copy rather than convert); through cpcv,
// cpcvl and cpcvc, with integers in either order.  The cut character is
// reported with the source's CCSID (message 568, ICU's code 11).  The same
// pairs convert text of an even length.
TEST(ConvMgrConvert, EveryUtf16CcsidRefusesAnOddByteCountAsSourceAndAsTarget) {
    Recording<msgLoggerU> log;
    LoggerScope scope(&log);
    ConvMgr cm(8);
    const std::vector<int> utf16 = {1200, 1202, 13488, 13490, 17584, 17586};
    std::vector<int> targets = {1208, 37};
    // Six sources, eight targets, three calls and two encodings make 288 combinations, each tried
    // with an odd and an even byte count.
    targets.insert(targets.end(), utf16.begin(), utf16.end());
    // The letter A in each target: big-endian for 1200, 13488 and 17584,
    // the host's order (ICU's own text) for the others.
    const auto letterA = [](int ccsid) -> std::string {
        if (ccsid == 1208) return "A";
        if (ccsid == 37) return "\xC1";
        return ccsid == 1200 || ccsid == 13488 || ccsid == 17584 ? bytes({0, 0x41}) : bytes({0x41, 0});
    };
    enum Call { viaCpcv, viaCpcvl, viaCpcvc };
    // Converts in through the call; the data handed out, or "rc=<code>"
    // (then also "+out" when something was handed out all the same).
    const auto run = [&](Call call, int from, const std::string& in, int to, int encoding) -> std::string {
        if (call == viaCpcv) {
            const char* sp = in.data();
            char* out = nullptr;
            const int rc = cm.cpcv(from, &sp, in.data() + in.size(), to, &out, nullptr, encoding, 0, 0, 0);
            if (rc != 0) return "rc=" + std::to_string(rc) + (out ? "+out" : "");
            uint16_t len;
            std::memcpy(&len, out, 2);
            return std::string(out + 2, len);
        }
        if (call == viaCpcvl) {
            std::vector<char> raw(2 + in.size());
            const uint16_t n = static_cast<uint16_t>(in.size());
            // The prefix must be in the order the encoding announces: a length of 3 is 03 00 when
            // the bit is set and 00 03 otherwise.
            raw[0] = static_cast<char>(encoding & ENC_INT_REVERSED ? n & 0xFF : n >> 8);
            raw[1] = static_cast<char>(encoding & ENC_INT_REVERSED ? n >> 8 : n & 0xFF);
            std::memcpy(raw.data() + 2, in.data(), in.size());
            lpdata* targ = nullptr;
            const int rc = cm.cpcvl(from, reinterpret_cast<lpdata*>(raw.data()), to, &targ, encoding, 0, 0);
            if (rc != 0) return "rc=" + std::to_string(rc) + (targ ? "+out" : "");
            return std::string(targ->data, targ->length);
        }
        // cpcvc takes a pointer to writable characters, so it gets a copy.
        std::string copy = in;
        char* t = nullptr;
        short tl = -7;
        // The length is passed explicitly, because UTF-16 text contains zero bytes and -1 would
        // end it at the first of them.
        const int rc = cm.cpcvc(from, copy.data(), to, &tl, &t, static_cast<short>(in.size()), encoding, 0, 0);
        if (rc != 0) return "rc=" + std::to_string(rc) + (t || tl != -7 ? "+out" : "");
        return std::string(t, static_cast<size_t>(tl));
    };
    for (int from : utf16)
        for (int to : targets)
            for (Call call : {viaCpcv, viaCpcvl, viaCpcvc})
                for (int encoding : {static_cast<int>(ENC_INT_REVERSED), 546}) {
                    const std::string where = std::to_string(from) + " to " + std::to_string(to) + " through " +
                                              (call == viaCpcv ? "cpcv" : call == viaCpcvl ? "cpcvl" : "cpcvc") +
                                              ", encoding " + std::to_string(encoding);
                    // Without this, a message from an earlier combination with the same source
                    // could pass for this one's.
                    log.issued.clear();
                    // The letter is two bytes and the "B" adds a third, so the text has one whole
                    // character followed by half of one.
                    EXPECT_EQ(run(call, from, letterA(from) + "B", to, encoding), "rc=5001") << where;
                    bool reported = false;
                    for (const Issued& i : log.issued)
                        if (i.number == 568 && carries(i, std::to_string(from)) && carries(i, "11")) reported = true;
                    EXPECT_TRUE(reported) << where;
                    EXPECT_EQ(run(call, from, letterA(from), to, encoding), letterA(to)) << where;
                }
}

// The free space must be at least the source length plus 2: three bytes need 5, so 4 is refused
// before anything changes. A success appends behind the used bytes and moves both counts by the
// length of the output, here from 2 and 14 to 5 and 11. The last case has the 5 bytes, but three
// cent signs need 6 in UTF-8.
TEST(ConvMgrConvert, MessageBuffer) {
    ConvMgr cm(2);
    char area[16];
    kivMsgBuffer b{area, 0, 4};
    EXPECT_EQ(cm.cpcvb(37, 1208, "\xC1\xC2\xC3", 3, b, 546), 6024);
    EXPECT_EQ(b.used, 0);
    EXPECT_EQ(b.free, 4);
    b = {area, 2, 14};
    ASSERT_EQ(cm.cpcvb(37, 1208, "\xC1\xC2\xC3", 3, b, 546), 0);
    EXPECT_EQ(b.used, 5);
    EXPECT_EQ(b.free, 11);
    EXPECT_EQ(std::string(area + 2, 3), "ABC");
    // Fits the +2 rule but not the output: 6024.
    b = {area, 0, 5};
    EXPECT_EQ(cm.cpcvb(37, 1208, "\x4A\x4A\x4A", 3, b, 546), 6024);
}

TEST(ConvMgrList, UnknownCcsidLeavesTheSlotFree) {
    Recording<msgLoggerU> log;
    LoggerScope scope(&log);
    ConvMgr cm(2);
    int rc = 0;
    EXPECT_EQ(cm.lookupAddConv(4711, rc, 546), nullptr);
    EXPECT_EQ(rc, 5000);
    bool named = false;
    for (const auto& i : log.issued)
        if (i.number == 568 && carries(i, "4711")) named = true;
    EXPECT_TRUE(named);
    // An unused slot has CCSID 0, so looking for 0 finds the first free one. A failed lookup must
    // leave it that way, and the next good lookup must take the same slot.
    ConvListItem* free0 = cm.isInList(0);
    ASSERT_NE(free0, nullptr);
    EXPECT_EQ(free0->conv, nullptr);
    ConvListItem* i37 = cm.lookupAddConv(37, rc, 546);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(i37, free0);
    EXPECT_EQ(cm.inUse(), 1);
    // Debian's ICU has no table for these two.
    for (int c : {1380, 1381}) {
        EXPECT_EQ(cm.lookupAddConv(c, rc, 546), nullptr);
        EXPECT_EQ(rc, 5000);
    }
    const char* sp = "A";
    char* out = nullptr;
    EXPECT_EQ(cm.cpcv(37, &sp, sp + 1, 4711, &out, nullptr, 546, 0, 0, 0), 5000);
    EXPECT_EQ(out, nullptr);
    // The failed lookup reports first; the last message is the one for the conversion as a whole.
    EXPECT_EQ(issuedNumbers(log).back(), 619);
}

// A lookup moves its item to the front: 37, 1208, 500 and 37 again give 37 500 1208. When the
// slots run out, further items are added behind the pool's count and take part in the same order,
// so one slot still lists both 37 and 1208.
TEST(ConvMgrList, OrderAndOverflow) {
    struct Case {
        const char* name;
        int slots;
        std::vector<int> lookups;
        std::string text;
    } cases[] = {
        {"empty pool", 0, {}, "No converters in the list.\n\n"},
        {"unused slots show 0", 3, {37}, "List: 37 0 0 \n"},
        {"most recent first", 3, {37, 1208, 500, 37}, "List: 37 500 1208 \n"},
        {"no slots: overflow items", 0, {37, 1208}, "List: 1208 37 \n"},
        {"pool then overflow", 1, {37, 1208, 37}, "List: 37 1208 \n"},
    };
    for (const auto& c : cases) {
        ConvMgr cm(c.slots);
        int rc = 0;
        for (int l : c.lookups) ASSERT_NE(cm.lookupAddConv(l, rc, 546), nullptr) << c.name;
        char buf[128];
        int n = cm.format(buf, sizeof buf);
        EXPECT_EQ(std::string(buf), c.text) << c.name;
        // The returned count is one less than the text written: "List: 37 0 0 \n" has 14
        // characters and gives 13.
        EXPECT_EQ(n, static_cast<int>(c.text.size()) - 1) << c.name;
        testing::internal::CaptureStdout();
        cm.print();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text) << c.name;
    }
    ConvMgr cm(3);
    int rc;
    cm.lookupAddConv(37, rc, 546);
    cm.lookupAddConv(1208, rc, 546);
    // The full text has 17 characters, so it must be cut. Building a std::string from the buffer
    // also relies on the terminator being inside it.
    char tiny[12];
    int n = cm.format(tiny, sizeof tiny);
    EXPECT_LT(n, 12);
    EXPECT_EQ(std::string(tiny).substr(0, 6), "List: ");
    const char* name = cm.getName(1208, rc, 546);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "UTF-8");
}

TEST(ConvMgrList, RepeatedPairsLeaveTheListAsTheLookupsWould) {
    // Each step converts one value (0x4A: the cent sign in 37, A-umlaut in
    // 273, a bracket in 500) or looks a CCSID up; the list after it is the
    // one the two lookups of every conversion give.
    struct Step {
        // A conversion looks up the source and then the target, so the target ends in front with
        // the source behind it: 273 to 1208 after 37 to 1208 gives 1208 273 37. Any shortcut for a
        // repeated pair must leave this same order, also after a lone lookup or a reversed pair
        // has come in between.
        int from, to;  // to 0: a lookup of from alone
        const char* want;
        const char* list;
    } steps[] = {
        {37, 1208, "\xC2\xA2", "List: 1208 37 0 0 \n"},
        {37, 1208, "\xC2\xA2", "List: 1208 37 0 0 \n"},
        {273, 1208, "\xC3\x84", "List: 1208 273 37 0 \n"},
        {37, 1208, "\xC2\xA2", "List: 1208 37 273 0 \n"},
        {500, 0, "", "List: 500 1208 37 273 \n"},
        {37, 1208, "\xC2\xA2", "List: 1208 37 500 273 \n"},
        {1208, 37, "", "List: 37 1208 500 273 \n"},
        {37, 1208, "\xC2\xA2", "List: 1208 37 500 273 \n"},
        {1208, 1208, "", "List: 1208 37 500 273 \n"},
        {37, 37, "", "List: 37 1208 500 273 \n"},
        {37, 1208, "\xC2\xA2", "List: 1208 37 500 273 \n"},
    };
    ConvMgr cm(4);
    const std::string cent = bytes({0x4A});
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        const Step& st = steps[i];
        int rc = 0;
        if (st.to == 0) {
            ASSERT_NE(cm.lookupAddConv(st.from, rc, 546), nullptr) << i;
        } else if (st.from == 1208 && st.to == 37) {
            EXPECT_EQ(convert(cm, 1208, "\xC2\xA2", 37), cent) << i;
        } else if (st.from == st.to) {
            // Equal CCSIDs through cpcv itself: both lookups find one item.
            const std::string in = st.from == 37 ? cent : std::string("\xC2\xA2");
            EXPECT_EQ(convert(cm, st.from, in, st.to), in) << i;
        } else {
            EXPECT_EQ(convert(cm, st.from, cent, st.to), st.want) << i;
        }
        char buf[128];
        cm.format(buf, sizeof buf);
        EXPECT_EQ(std::string(buf), st.list) << "after step " << i;
    }
    // Four different CCSIDs were used, so repeating them has filled the four slots without adding
    // duplicates.
    EXPECT_EQ(cm.inUse(), 4);
}

TEST(ConvMgrList, NotInitialisedGives1000) {
    Recording<msgLoggerU> log;
    LoggerScope scope(&log);
    // Takes the shared state away from every instance, so init must run again before another test
    // converts anything.
    ConvMgr::cleanup();
    int rc = 0;
    EXPECT_EQ(ConvMgr::getConverter(37, rc, 546), nullptr);
    EXPECT_EQ(rc, 1000);
    ASSERT_EQ(issuedNumbers(log), std::vector<int>{569});
    EXPECT_TRUE(carries(log.issued[0], "static ConvMgr not initialized"));
    ConvMgr::init();
}

TEST(ConvMgrSilent, UnconvertibleGives5001WithoutMessage) {
    static parmStruct rows[40];
    static char names[40][16];
    // Forty rows are made so that number 39, the one under test, exists.
    for (int k = 0; k < 40; ++k) {
        std::snprintf(names[k], sizeof names[k], "ROW%d", k);
        rows[k] = parmStruct{k, {}, 0, PT_BOOLEAN, 0, 1, 0, nullptr, 0, 0, 1, 1};
        std::strcpy(rows[k].name, names[k]);
        rows[k].minAbbrev = static_cast<int32_t>(std::strlen(names[k]));
    }
    int prc = 0;
    static kivParmClass* parms = new kivParmClass(rows, 40, &prc);
    ASSERT_EQ(prc, 0);
    kivParmClass* saved = pKivParm;
    pKivParm = parms;
    char savedName[10];
    std::memcpy(savedName, pKivEnv->rib.programName, 10);
    // Code page 37 has no euro sign. The result is therefore either 5001 or the substitute byte
    // 0x3F, and 5001 needs both the program name varered and parameter 39 set to Y. None of the
    // three cases may issue a message.
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        const char* name;
        const char* program;
        char p39;
        std::string result;
        bool messages;
    } cases[] = {
        {"queue apply with 39", "varered", 'Y', "rc=5001", false},
        {"queue apply without 39", "varered", 'N', "\x3F", false},
        {"other program with 39", "zqpub", 'Y', "\x3F", false},
    };
    for (const auto& c : cases) {
        // Clears the whole field first, so that the shorter "zqpub" leaves no letters of "varered"
        // behind it.
        std::memset(pKivEnv->rib.programName, 0, 10);
        std::strcpy(pKivEnv->rib.programName, c.program);
        // The parameter and the program name must both be in place before init, which opens the
        // masters under them.
        ASSERT_EQ(parms->setBool(39, c.p39, PO_SYSTEM), 0);
        ConvMgr::cleanup();  // masters are opened under the rule in force
        ConvMgr::init();
        Recording<msgLoggerU> log;
        LoggerScope scope(&log);
        ConvMgr cm(2);
        EXPECT_EQ(convert(cm, 1208, euro, 37), c.result) << c.name;
        EXPECT_EQ(!log.issued.empty(), c.messages) << c.name;
    }
    // The old name and parameters go back before the masters are reopened, so later tests get
    // converters opened under the usual rule.
    std::memcpy(pKivEnv->rib.programName, savedName, 10);
    pKivParm = saved;
    ConvMgr::cleanup();
    ConvMgr::init();
}

// Each thread has its own manager, as an instance is not shared here; what they have in common is
// the static state behind init. Zero, one or two slots for four CCSIDs make the threads work with
// overflow items as well.
TEST(ConvMgrThreads, EightInstancesConvertAtOnce) {
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed. The counts are read after the joins.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &failures] {
            ConvMgr cm(t % 3);
            const int cps[] = {37, 273, 500};
            for (int i = 0; i < 500; ++i) {
                // i * 8 + t differs for each thread and round, for example 19 for round 2 of
                // thread 3, so text that strayed in from another thread would not compare equal.
                std::string text = "Value " + std::to_string(i * 8 + t);
                int cp = cps[(i + t) % 3];
                std::string e = convert(cm, 1208, text, cp);
                if (convert(cm, cp, e, 1208) != text) ++failures[t];
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(ConvMgrMemory, TenThousandInstancesLeaveNothingBehind) {
    // Four CCSIDs go through two slots, so a cycle creates and destroys overflow items as well as
    // pooled ones.
    auto cycle = [] {
        ConvMgr cm(2);
        EXPECT_EQ(convert(cm, 37, "\xC1", 1208), "A");
        EXPECT_EQ(convert(cm, 1208, "A", 500), "\xC1");
        EXPECT_EQ(convert(cm, 273, "\xC1", 1208), "A");  // an overflow item
    };
    // The first hundred cycles let one-time allocations, such as ICU's cached tables, happen
    // before the baseline is taken.
    for (int i = 0; i < 100; ++i) cycle();
    size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 10000; ++i) cycle();
    size_t after = mallinfo2().uordblks;
    // The margin of 65,536 bytes absorbs allocator noise, yet a leak of 7 bytes per cycle would
    // already add up to 70,000 and fail.
    EXPECT_LT(after, before + 64 * 1024) << "memory grew by " << after - before;
}

}  // namespace
