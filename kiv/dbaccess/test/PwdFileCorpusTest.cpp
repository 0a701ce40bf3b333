// PwdFileCorpusTest.cpp - replays the seed corpus of the password file
// reader's fuzz target in the normal suite.
#include <gtest/gtest.h>

#include "ZurTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(PwdFileCorpus, EverySeedIsReadWithoutHarm) {
    EXPECT_GE(zurtest::replayCorpus(zurtest::sourcePath("kiv/dbaccess/test/corpus/pwdfile"),
                                    LLVMFuzzerTestOneInput),
              11);
}
