// IxfReaderCorpusTest.cpp - replays the seed corpus of the IXF reader's fuzz
// target in the normal suite.
#include <gtest/gtest.h>

#include "ZurTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(IxfReaderCorpus, EverySeedIsReadWithoutHarm) {
    EXPECT_GE(zurtest::replayCorpus(zurtest::sourcePath("platform/libzur/ixf/test/corpus/reader"),
                                    LLVMFuzzerTestOneInput),
              7);
}
