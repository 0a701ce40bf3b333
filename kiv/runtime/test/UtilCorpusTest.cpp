// UtilCorpusTest.cpp - replays the utility readers' fuzz seed corpus in the
// normal suite.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>

#include "ZurTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(UtilCorpus, EverySeedIsReadWithoutHarm) {
    const std::string dir = zurtest::sourcePath("kiv/runtime/test/corpus/util");
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    int seeds = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string bytes = zurtest::readFile(dir + "/" + e->d_name);
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0)
            << e->d_name;
        ++seeds;
    }
    closedir(d);
    EXPECT_GE(seeds, 12);
}
