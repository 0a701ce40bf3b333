// InstanceFileCorpusTest.cpp - replays the seed corpus of the instance
// files' fuzz target in the normal suite.
#include <gtest/gtest.h>

#include "ZurTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(InstanceFileCorpus, EverySeedIsReadWithoutHarm) {
    EXPECT_GE(zurtest::replayCorpus(zurtest::sourcePath("platform/libzur/test/corpus/instancefiles"),
                                    LLVMFuzzerTestOneInput),
              21);
}
