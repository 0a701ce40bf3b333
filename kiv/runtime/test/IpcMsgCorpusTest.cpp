// IpcMsgCorpusTest.cpp - the command messages' fuzz target's seed corpus
// replayed in the normal suite, and the reply assembler's cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZurTest.h"
#include "kivipc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

kivIpcSendMsg part(uint32_t code, uint32_t count, uint32_t number, uint32_t total,
                   uint32_t bytes, char fill) {
    kivIpcSendMsg m{};
    std::memcpy(m.eyeCatcher, "IPC:", 4);
    m.kind = 1;
    m.code = code;
    m.size = KIV_IPC_HEADER + bytes;
    m.partCount = count;
    m.partNumber = number;
    m.payloadLength = total;
    std::memset(m.payload, fill, bytes);
    return m;
}

kivIpcSendMsg withSize(kivIpcSendMsg m, uint32_t size) {
    m.size = size;
    return m;
}

}  // namespace

TEST(IpcMsgCorpus, EverySeedRunsWithoutHarm) {
    EXPECT_GE(zurtest::replayCorpus(zurtest::sourcePath("kiv/runtime/test/corpus/ipcmsg"),
                                    LLVMFuzzerTestOneInput),
              8);
}

// The seed of a valid split reply stays one: three parts make an 8,200-byte
// reply, then a one-message reply follows.
TEST(IpcMsgCorpus, SplitReplySeedIsAValidReply) {
    std::string seed =
        zurtest::readFile(zurtest::sourcePath("kiv/runtime/test/corpus/ipcmsg/valid_split_reply"));
    kivIpcReplyAssembler a;
    std::vector<int> results;
    std::vector<uint32_t> lengths;
    for (size_t at = 0; at + 2 <= seed.size();) {
        size_t n = static_cast<uint8_t>(seed[at]) | static_cast<size_t>(static_cast<uint8_t>(seed[at + 1])) << 8;
        at += 2;
        ASSERT_LE(n, seed.size() - at);
        ASSERT_EQ(kivIpcCheckMsg(seed.data() + at, n), 0);
        kivIpcSendMsg m{};
        std::memcpy(&m, seed.data() + at, n);
        at += n;
        results.push_back(a.add(&m));
        lengths.push_back(a.length());
    }
    EXPECT_EQ(results, (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(lengths, (std::vector<uint32_t>{4052, 8104, 8200, 10}));
}

TEST(IpcMsgAssembler, PartsFitTheReplyOrAreRefused) {
    struct Case {
        const char* name;
        std::vector<kivIpcSendMsg> parts;
        std::vector<int> results;
        uint32_t length;
    } cases[] = {
        {"one message", {part(60, 1, 0, 0, 4052, 'a')}, {1}, 4052},
        {"two parts", {part(60, 2, 1, 4053, 4052, 'a'), part(60, 2, 2, 4053, 1, 'b')}, {0, 1}, 4053},
        {"last part too long", {part(60, 2, 1, 4053, 4052, 'a'), part(60, 2, 2, 4053, 2, 'b')},
         {0, -1}, 0},
        {"parts out of order", {part(60, 2, 2, 4053, 1, 'b')}, {-1}, 0},
        {"count too small for the length", {part(60, 2, 1, 9000, 4052, 'a')}, {-1}, 0},
        {"count too large for the length", {part(60, 3, 1, 5000, 4052, 'a')}, {-1}, 0},
        {"another code in between", {part(60, 2, 1, 4053, 4052, 'a'), part(61, 2, 2, 4053, 1, 'b')},
         {0, -1}, 0},
        // The room of "length + 1" wrapped to nothing in 32 bits.
        {"declared length that wrapped", {part(60, 1059963, 1, 0xFFFFFFFFu, 4052, 'a')}, {-1}, 0},
        {"declared past a sender's longest",
         {part(60, 1059963, 1, KIV_IPC_MAX_REPLY + 1, 4052, 'a')}, {-1}, 0},
        {"part count wraps in 32 bits", {part(60, 0x80000001u, 1, 8000, 4052, 'a')}, {-1}, 0},
        {"size field below a header", {withSize(part(60, 1, 0, 0, 0, 'a'), 43)}, {-1}, 0},
        {"size field past a message", {withSize(part(60, 1, 0, 0, 0, 'a'), 4097)}, {-1}, 0},
    };
    for (const Case& c : cases) {
        kivIpcReplyAssembler a;
        for (size_t k = 0; k < c.parts.size(); ++k)
            EXPECT_EQ(a.add(&c.parts[k]), c.results[k]) << c.name << " part " << k;
        EXPECT_EQ(a.length(), c.length) << c.name;
    }
}

// The raw result grows by each complete reply, its length counted in 64 bits
// and refused when it would not fit the result's 32-bit length field.
TEST(IpcMsgAssembler, RawResultHoldsEveryReplyInOrder) {
    kivIpcRecvMsg* raw = nullptr;
    const kivIpcSendMsg replies[] = {part(20, 1, 0, 0, 3, 'a'), part(20, 1, 0, 0, 4052, 'b'),
                                     part(20, 1, 0, 0, 0, 'c')};
    std::string want;
    for (const kivIpcSendMsg& m : replies) {
        kivIpcReplyAssembler a;
        ASSERT_EQ(a.add(&m), 1);
        ASSERT_TRUE(kivIpcAppendRaw(&raw, a));
        want.append(m.payload, m.size - KIV_IPC_HEADER);
    }
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->length, want.size());
    EXPECT_EQ(std::string(raw->data, raw->length), want);
    EXPECT_EQ(raw->data[raw->length], 0);
    // A result whose length would pass 32 bits is refused and kept as it was.
    raw->length = UINT32_MAX - 2;
    kivIpcReplyAssembler a;
    ASSERT_EQ(a.add(&replies[0]), 1);
    EXPECT_FALSE(kivIpcAppendRaw(&raw, a));
    EXPECT_EQ(raw->length, UINT32_MAX - 2);
    std::free(raw);
}

TEST(IpcMsgCheck, SizeFieldMustBeTheLengthReceived) {
    kivIpcSendMsg m = part(70, 1, 0, 0, 10, 'x');
    EXPECT_EQ(kivIpcCheckMsg(&m, KIV_IPC_HEADER + 10), 0);
    EXPECT_EQ(kivIpcCheckMsg(&m, KIV_IPC_HEADER + 9), -1);
    EXPECT_EQ(kivIpcCheckMsg(&m, 43), -1);
    EXPECT_EQ(kivIpcCheckMsg(&m, 4097), -1);
    char block[12 + 40] = {};
    int32_t n = 2;
    std::memcpy(block + 8, &n, 4);
    EXPECT_EQ(kivIpcStatusEntries(block, sizeof block), 2);
    EXPECT_EQ(kivIpcStatusEntries(block, sizeof block - 1), -1);
    n = -1;
    std::memcpy(block + 8, &n, 4);
    EXPECT_EQ(kivIpcStatusEntries(block, sizeof block), -1);
}
