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

// The references of a file of many blocks' worth of records: a record
// that runs across the blocks the file is read in is read whole, and the
// offsets of a failure count every byte before it (the names read before a
// failure are kept).
TEST(DatalinkCorpus, TheLobFileReferencesOfALongFileAreRead) {
    std::string seed = zurtest::readFile(zurtest::sourcePath("kiv/load/test/corpus/datalink/lob_references"));
    ASSERT_GT(seed.size(), 1u);
    seed.erase(0, 1);
    // The seed's records: its head and column descriptors (624 bytes), a
    // data record of the first LOB column (35 bytes), then the rest.
    const size_t dataStart = 624, secondRecord = dataStart + 35;
    ASSERT_EQ(seed.substr(dataStart + 6, 4), "D001");
    const std::string nullRow("000012D002   \0\xff\xff\0\0", 18);
    const std::string third("000029D001   \0\0\x13KIVLOBQ_0.003.0.16/", 35);
    std::string file = seed.substr(0, secondRecord);
    for (int k = 0; k < 150000; ++k) file += nullRow;  // 2.7 MB
    const size_t thirdAt = file.size();
    file += third + seed.substr(secondRecord);
    struct Case {
        size_t size;
        int result;
        std::vector<std::string> names;
        std::string why;
    };
    const Case cases[] = {
        {file.size(), 0, {"KIVLOBQ_0.001", "KIVLOBQ_0.003", "KIVLOBQ_0.002"}, ""},
        {thirdAt + third.size() - 1, -1, {"KIVLOBQ_0.001"}, "it ends inside the record at byte " + std::to_string(thirdAt)},
        {thirdAt + 3, -1, {"KIVLOBQ_0.001"}, "the record at byte " + std::to_string(thirdAt) + " is not a valid IXF record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        FILE* f = fmemopen(file.data(), c.size, "rb");
        ASSERT_NE(f, nullptr);
        std::vector<std::string> names;
        std::string why;
        EXPECT_EQ(kivload::lob_file_references(f, names, why), c.result);
        std::fclose(f);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(why, c.why);
    }
}
