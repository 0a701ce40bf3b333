// ConvCorpusTest.cpp - replays the conversion fuzz seed corpus in the
// normal suite.
#include <gtest/gtest.h>

#include "ZurTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(ConvCorpus, EverySeedIsHandledWithoutHarm) {
    EXPECT_GE(zurtest::replayCorpus(zurtest::sourcePath("kiv/catalog/convtest/corpus/conv"),
                                    LLVMFuzzerTestOneInput),
              10);
}
