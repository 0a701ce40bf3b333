// QueryMsgCorpusTest.cpp - replays the query payload fuzz target's seed
// corpus in the normal suite.
#include <gtest/gtest.h>

#include "ZurTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(QueryMsgCorpus, EverySeedDecodesWithoutHarm) {
    EXPECT_GE(zurtest::replayCorpus(zurtest::sourcePath("kiv/runtime/test/corpus/querymsg"),
                                    LLVMFuzzerTestOneInput),
              6);
}
