// UtilCorpusTest.cpp - replays the utility readers' fuzz seed corpus in the
// normal suite.
#include <gtest/gtest.h>

#include "ZurTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(UtilCorpus, EverySeedIsReadWithoutHarm) {
    EXPECT_GE(zurtest::replayCorpus(zurtest::sourcePath("kiv/runtime/test/corpus/util"),
                                    LLVMFuzzerTestOneInput),
              17);
}
