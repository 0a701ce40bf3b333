// IniFileCorpusTest.cpp - replays the seed corpus of kivload's ini file
// reader's fuzz target in the normal suite.
#include <gtest/gtest.h>

#include "ZurTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(IniFileCorpus, EverySeedIsReadWithoutHarm) {
    EXPECT_GE(zurtest::replayCorpus(zurtest::sourcePath("kiv/load/test/corpus/inifile"),
                                    LLVMFuzzerTestOneInput),
              12);
}
