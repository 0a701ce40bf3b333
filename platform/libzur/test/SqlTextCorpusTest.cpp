// SqlTextCorpusTest.cpp - replays the statement-text fuzz target's seed
// corpus in the normal suite.
#include <gtest/gtest.h>

#include "ZurTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(SqlTextCorpus, EverySeedRunsWithoutHarm) {
    EXPECT_GE(zurtest::replayCorpus(zurtest::sourcePath("platform/libzur/test/corpus/sqltext"),
                                    LLVMFuzzerTestOneInput),
              10);
}
