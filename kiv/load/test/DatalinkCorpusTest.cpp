// DatalinkCorpusTest.cpp - replays the seed corpus of the DATALINK passes'
// fuzz target in the normal suite.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ZurTest.h"
#include "kivload_readback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(DatalinkCorpus, EverySeedIsReadWithoutHarm) {
    EXPECT_GE(zurtest::replayCorpus(zurtest::sourcePath("kiv/load/test/corpus/datalink"),
                                    LLVMFuzzerTestOneInput),
              16);
}

// The LOB file references of an IXF file (the seeds' bytes after the first):
// the names each once, in the order of their first reference, a null value
// skipped; a reference that is no plain file name fails the read.
TEST(DatalinkCorpus, TheLobFileReferencesOfTheSeedsAreRead) {
    struct Case {
        const char* seed;
        int result;
        std::vector<std::string> names;
        std::string why;
    };
    const Case cases[] = {
        {"lob_references", 0, {"KIVLOBQ_0.001", "KIVLOBQ_0.002"}, ""},
        {"lob_reference_bad", -1, {}, "the LOB file reference in the record at byte 325 is not valid"},
        {"extract_one", 0, {}, ""},
        {"truncated_record", -1, {}, "it ends inside the record at byte 325"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        std::string bytes = zurtest::readFile(zurtest::sourcePath("kiv/load/test/corpus/datalink/") + c.seed);
        ASSERT_GT(bytes.size(), 1u);
        bytes.erase(0, 1);
        FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<std::string> names;
        std::string why;
        EXPECT_EQ(kivload::lob_file_references(f, names, why), c.result);
        std::fclose(f);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(why, c.why);
    }
}
