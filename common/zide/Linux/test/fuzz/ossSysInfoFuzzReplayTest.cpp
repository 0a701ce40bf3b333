// ossSysInfoFuzzReplayTest.cpp - replays the seed corpus of the kernel-file
// and wildcard fuzz target.
//
// Every file of the corpus folder goes through LLVMFuzzerTestOneInput as a
// fuzzer would hand it over; the target aborts on an answer that breaks its
// rules.  The corpus holds well-formed files, empty and missing ones, over-long
// lines, numbers out of range and patterns with every wildcard.
#include <dirent.h>
#include <stdint.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(SysInfoFuzz, EverySeedIsRead)
{
    const std::string dir = ZIDE_SYSINFO_FUZZ_CORPUS;
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') {
                files.push_back(dir + "/" + e->d_name);
            }
        }
        closedir(d);
    }
    ASSERT_GE(files.size(), 6u) << dir;
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        std::ifstream in(f, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    }
}

}  // namespace
