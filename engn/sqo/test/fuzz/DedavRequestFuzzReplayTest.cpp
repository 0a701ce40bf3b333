// DedavRequestFuzzReplayTest.cpp - replays the seed corpus of the cluster request fuzz target.
//
// Every file of the corpus folder goes through LLVMFuzzerTestOneInput as a
// fuzzer would hand it over; the target aborts on a broken answer, and the
// checking allocator and the bounded reader and writer keep every file
// within the two areas.  The corpus holds a valid request of each opcode
// and sub-kind and the bounds cases (made by make_seeds.py).
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(DedavRequestFuzz, EverySeedIsServed) {
    const std::string dir = DEDAV_FUZZ_CORPUS;
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.')
                files.push_back(dir + "/" + e->d_name);
        }
        closedir(d);
    }
    ASSERT_GE(files.size(), 40u) << dir;
    for (const auto& f : files) {
        SCOPED_TRACE(f);
        std::ifstream in(f, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    }
}

}  // namespace
