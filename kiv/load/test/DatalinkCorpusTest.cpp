// DatalinkCorpusTest.cpp - replays the seed corpus of the DATALINK passes'
// fuzz target in the normal suite.
#include <gtest/gtest.h>

#include "ZurTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(DatalinkCorpus, EverySeedIsReadWithoutHarm) {
    EXPECT_GE(zurtest::replayCorpus(zurtest::sourcePath("kiv/load/test/corpus/datalink"),
                                    LLVMFuzzerTestOneInput),
              16);
}
