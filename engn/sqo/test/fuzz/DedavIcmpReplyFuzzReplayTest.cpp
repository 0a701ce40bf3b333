// DedavIcmpReplyFuzzReplayTest.cpp - replays the seed corpus of the
// host-alive probe's packet reader in the normal suite, built 32-bit like
// the program; the target aborts on a packet counted wrongly.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(DedavIcmpReplyFuzz, EverySeedIsRead) {
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(DEDAV_ICMP_FUZZ_CORPUS)) {
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++seeds;
    }
    EXPECT_GE(seeds, 9);
}

}  // namespace
