// IpcMsgCorpusTest.cpp - the command messages' fuzz target's seed corpus
// replayed in the normal suite, and the reply assembler's cases.
#include <gtest/gtest.h>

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

}  // namespace

TEST(IpcMsgCorpus, EverySeedRunsWithoutHarm) {
    EXPECT_GE(zurtest::replayCorpus(zurtest::sourcePath("kiv/runtime/test/corpus/ipcmsg"),
                                    LLVMFuzzerTestOneInput),
              4);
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
    };
    for (const Case& c : cases) {
        kivIpcReplyAssembler a;
        for (size_t k = 0; k < c.parts.size(); ++k)
            EXPECT_EQ(a.add(&c.parts[k]), c.results[k]) << c.name << " part " << k;
        EXPECT_EQ(a.length(), c.length) << c.name;
    }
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
