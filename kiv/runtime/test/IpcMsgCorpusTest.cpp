// IpcMsgCorpusTest.cpp - the command messages' fuzz target's seed corpus
// replayed in the normal suite, and the reply assembler's cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZurTest.h"
#include "IpcTestSupport.h"
#include "kivipc.h"
#include "ossIPC.h"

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
        // An exact multiple of 4,052 bytes is that many parts, not one more.
        {"exact multiple in its parts",
         {part(60, 2, 1, 8104, 4052, 'a'), part(60, 2, 2, 8104, 4052, 'b')}, {0, 1}, 8104},
        {"exact multiple declaring one part too many", {part(60, 3, 1, 8104, 4052, 'a')}, {-1}, 0},
        {"one byte past a multiple in one part too few", {part(60, 2, 1, 8105, 4052, 'a')}, {-1}, 0},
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
// and refused when it would not fit the result's 32-bit length field.  It
// starts here as a block of stale bytes (as a reused heap block would be),
// so the NUL after the payload is there only because the append wrote it.
TEST(IpcMsgAssembler, RawResultHoldsEveryReplyInOrder) {
    auto* raw = static_cast<kivIpcRecvMsg*>(std::malloc(16384));
    ASSERT_NE(raw, nullptr);
    std::memset(static_cast<void*>(raw), 'x', 16384);
    raw->pid = 0;
    raw->length = 0;
    const kivIpcSendMsg replies[] = {part(20, 1, 0, 0, 3, 'a'), part(20, 1, 0, 0, 4052, 'b'),
                                     part(20, 1, 0, 0, 0, 'c')};
    std::string want;
    for (const kivIpcSendMsg& m : replies) {
        kivIpcReplyAssembler a;
        ASSERT_EQ(a.add(&m), 1);
        ASSERT_TRUE(kivIpcAppendRaw(&raw, a));
        want.append(m.payload, m.size - KIV_IPC_HEADER);
        EXPECT_EQ(raw->data[raw->length], 0) << "no NUL after " << raw->length << " bytes";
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

// The room of a reply in parts grows with the parts received: a first part
// that declares the longest reply a sender can declare reserves room for
// what it brought, not for what it declared.
TEST(IpcMsgAssembler, RoomGrowsWithThePartsReceived) {
    const uint32_t declared = KIV_IPC_MAX_REPLY;
    const uint32_t count = declared / KIV_IPC_MAX_PAYLOAD + 1;
    kivIpcReplyAssembler a;
    for (uint32_t k = 1; k <= 100; ++k) {
        kivIpcSendMsg m = part(60, count, k, declared, 4052, 'a');
        ASSERT_EQ(a.add(&m), 0) << k;
        EXPECT_LE(a.room(), 2 * (uint64_t{a.length()} + 1)) << k;
        EXPECT_GE(a.room(), uint64_t{a.length()} + 1) << k;
    }
    // A reply that ends takes no more room than itself and its NUL.
    kivIpcReplyAssembler b;
    kivIpcSendMsg first = part(60, 3, 1, 8105, 4052, 'a'), second = part(60, 3, 2, 8105, 4052, 'b'),
                  last = part(60, 3, 3, 8105, 1, 'c');
    ASSERT_EQ(b.add(&first), 0);
    ASSERT_EQ(b.add(&second), 0);
    ASSERT_EQ(b.add(&last), 1);
    EXPECT_EQ(b.room(), 8106u);
    EXPECT_EQ(b.payload()[8105], 0);
}

// The sender splits a reply into as many parts as its payload needs: an
// exact multiple of 4,052 bytes gets no empty last part, and every part
// carries the count, its number and the whole length.
TEST(IpcMsgSender, ReplyIsSplitIntoTheFewestParts) {
    zurtest::TempDir dir;
    const std::string key = dir.file("split.IPC");
    zurtest::writeFile(key, "");
    OSSHIPCQueue q;
    ipctest::createQueue(key, q);
    struct Case {
        uint32_t payload;
        std::vector<uint32_t> sizes;  // of the messages put, in order
    } cases[] = {
        {0, {44}},
        {4052, {4096}},
        {4053, {4096, 45}},
        {8104, {4096, 4096}},
        {8105, {4096, 4096, 45}},
        {3 * 4052, {4096, 4096, 4096}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        std::vector<char> block(KIV_IPC_HEADER + c.payload);
        auto* msg = reinterpret_cast<kivIpcSendMsg*>(block.data());
        msg->code = 60;
        msg->size = KIV_IPC_HEADER + c.payload;
        for (uint32_t k = 0; k < c.payload; ++k) block[KIV_IPC_HEADER + k] = static_cast<char>(k % 251);
        unsigned int code = 0;
        ASSERT_EQ(kivIpcPutReply(q, msg, &code), 0);
        std::vector<uint32_t> sizes;
        kivIpcReplyAssembler a;
        int got = 0;
        kivIpcSendMsg m{};
        unsigned long length = 0;
        while (q.get(&m, sizeof m, &length, 0) == 0) {
            sizes.push_back(static_cast<uint32_t>(length));
            const uint32_t n = static_cast<uint32_t>(c.sizes.size());
            EXPECT_EQ(m.partCount, n);
            if (n > 1) {
                EXPECT_EQ(m.payloadLength, c.payload);
            }
            got = a.add(&m);
        }
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(got, 1);
        EXPECT_EQ(a.length(), c.payload);
        EXPECT_EQ(std::string(a.payload(), a.length()),
                  std::string(block.data() + KIV_IPC_HEADER, c.payload));
    }
    q.destroy();
}

