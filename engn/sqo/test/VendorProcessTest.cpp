// VendorProcessTest.cpp - the index parser and the serving loop of zurvend, in its 32-bit build.
//
// The loop is run in the test process against pipes that already hold the
// whole conversation, with a wrapper table that records what each call saw.
#include "VendorProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(ZurvendParseIndex, ReadsLeadingDigitsLikeTheUnsignedConversion) {
    struct Case {
        const char* name;
        const char* text;
        int32_t expected;
    };
    const Case cases[] = {
        {"plain digits", "7", 7},
        {"leading zeros", "00000010", 10},
        {"empty text", "", 0},
        {"no digits", "abc", 0},
        {"digits end at a non-digit", "12x3", 12},
        {"leading white space skipped", " \t 4", 4},
        {"plus sign", "+3", 3},
        {"minus one wraps to -1", "-1", -1},
        {"largest positive", "2147483647", 2147483647},
        {"2147483648 is negative", "2147483648", INT32_MIN},
        {"largest unsigned", "4294967295", -1},
        {"one above the largest saturates", "4294967296", -1},
        {"would wrap to 5 but saturates", "4294967301", -1},
        {"negative overflow saturates too", "-99999999999", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zurvendParseIndex(c.text), c.expected) << c.name;
}

// What a wrapper saw when it was called.
struct Call {
    int index;
    std::string request;       // the whole request area
    bool responseWasZero;      // the response area was all zeros
};
std::vector<Call> calls;

template <int I>
void recordingWrapper(VendorProcessBlock* block) {
    Call call;
    call.index = I;
    call.request.assign(reinterpret_cast<const char*>(block->request), VENDOR_AREA_SIZE);
    call.responseWasZero = true;
    for (unsigned char b : block->response)
        call.responseWasZero = call.responseWasZero && b == 0;
    calls.push_back(call);
    // Leave marks that the loop must clear before the next request.
    std::memset(block->response, 'R', VENDOR_AREA_SIZE);
    block->status = 0xDEADBEEF;
}

const VendorWrapper recordingTable[VENDOR_WRAPPER_COUNT] = {
    recordingWrapper<0>, recordingWrapper<1>, recordingWrapper<2>, recordingWrapper<3>,
    recordingWrapper<4>, recordingWrapper<5>, recordingWrapper<6>, recordingWrapper<7>,
    recordingWrapper<8>, recordingWrapper<9>, recordingWrapper<10>,
};

std::string indexText(const char* digits) {
    std::string text(digits);
    text.resize(VENDOR_INDEX_TEXT_SIZE, '\0');
    return text;
}

// Runs the loop over a request pipe that already holds all the writes and
// is then closed.  A pipe keeps no write boundaries, so every write but the
// last is exactly as long as the loop's read of it (an 8-byte index text or
// a whole area); only the last write may be a short area.
struct Conversation {
    int status;
    std::string replies;
};

Conversation serve(int32_t firstIndex, const std::vector<std::string>& writes) {
    int requestPipe[2], replyPipe[2];
    EXPECT_EQ(pipe(requestPipe), 0);
    EXPECT_EQ(pipe(replyPipe), 0);
    for (const auto& w : writes)
        EXPECT_EQ(write(requestPipe[1], w.data(), w.size()), static_cast<ssize_t>(w.size()));
    close(requestPipe[1]);
    auto* block = new VendorProcessBlock;
    std::memset(block, 0, sizeof *block);
    calls.clear();
    Conversation result;
    result.status = zurvendServe({requestPipe[0], replyPipe[1]}, block, firstIndex, recordingTable);
    delete block;
    close(requestPipe[0]);
    close(replyPipe[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(replyPipe[0], buf, sizeof buf)) > 0)
        result.replies.append(buf, static_cast<size_t>(n));
    close(replyPipe[0]);
    return result;
}

TEST(ZurvendServe, ZeroesBothAreasBeforeEachRequest) {
    std::string full(VENDOR_AREA_SIZE, 'F');
    std::string shortArea(100, 'S');
    // A full area, then a 100-byte area: its tail must not keep the F bytes.
    // The short area is the last write so that the loop's single read of it
    // cannot take anything more.
    auto result = serve(5, {full, indexText("6"), shortArea});
    EXPECT_EQ(result.status, VENDOR_EXIT_FAILED);   // input ended after the last request
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].index, 5);
    EXPECT_EQ(calls[0].request, full);
    EXPECT_TRUE(calls[0].responseWasZero);
    EXPECT_EQ(calls[1].index, 6);
    EXPECT_EQ(calls[1].request, shortArea + std::string(VENDOR_AREA_SIZE - 100, '\0'));
    EXPECT_TRUE(calls[1].responseWasZero);
    EXPECT_EQ(result.replies, std::string(2 * VENDOR_AREA_SIZE, 'R'));
}

TEST(ZurvendServe, EndsAsTheIndexSays) {
    struct Case {
        const char* name;
        int32_t first;
        std::vector<std::string> writes;
        int status;
        std::vector<int> called;
        std::string replies;
    };
    const std::string area(VENDOR_AREA_SIZE, '\0');
    const std::string answer(VENDOR_AREA_SIZE, 'R');
    const std::string term("0\0", 2);
    const Case cases[] = {
        {"termination first", 9, {area}, 0, {9}, term},
        {"out of range first", 11, {area}, 0, {}, ""},
        {"negative first", -1, {area}, 0, {}, ""},
        {"no first area", 0, {}, 255, {}, ""},
        {"termination later", 4, {area, indexText("10"), area}, 0, {4, 10}, answer + term},
        {"out of range later", 4, {area, indexText("11"), area}, 0, {4}, answer},
        {"input ends after the index", 4, {area, indexText("5")}, 255, {4}, answer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = serve(c.first, c.writes);
        EXPECT_EQ(result.status, c.status);
        std::vector<int> called;
        for (const auto& call : calls)
            called.push_back(call.index);
        EXPECT_EQ(called, c.called);
        EXPECT_EQ(result.replies, c.replies);
    }
}

}  // namespace
