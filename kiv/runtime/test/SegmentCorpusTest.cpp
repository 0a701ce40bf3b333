// SegmentCorpusTest.cpp - the trace segment's fuzz target (SegmentFuzz.cpp)
// over its seed corpus, and over images of real segments made here: a trace
// started by the recorder, with records that have not wrapped, that have
// wrapped, and with thread names.  The seeds in corpus/segment are such
// images, written by this test when ZUR_WRITE_SEGMENT_SEEDS names a folder
// (that is how they were made), and some damaged from them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZurTest.h"
#include "kivtrcrec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The bytes of a real segment of size bytes after records data records
// (each of one object of 24 bytes) and, when named, a thread name.
std::vector<uint8_t> realImage(uint32_t size, int records, bool named) {
    std::vector<uint8_t> image;
    zurtest::TempDir dir;
    std::string directory = dir.path() + "/";
    trcInit();
    if (_trcStart(size, directory.c_str(), "seed", nullptr, 0x7FFFFFFF, 0x7FFF, 1) != 0) return image;
    if (named) {
        TrcThreadInfo info;
        info.setTID(0x51);
        info.key = 0x51;
        info.setThreadName("seeder");
        trcThrData(0, 0, &info);
    }
    char text[24];
    for (int k = 0; k < records; ++k) {
        std::snprintf(text, sizeof text, "record %016d", k);
        _trcEntry(11, 3);
        _trcData(11, 3, "seed", 2, 1, 3, 24, text);
        _trcExit(11, 3, 1, 0, 0, nullptr);
    }
    const auto* at = reinterpret_cast<const uint8_t*>(pTrc->controlBlock);
    image.assign(at, at + size);
    _trcStop();
    return image;
}

TEST(SegmentCorpus, EverySeedRunsWithoutHarm) {
    EXPECT_GE(zurtest::replayCorpus(zurtest::sourcePath("kiv/runtime/test/corpus/segment"),
                                    LLVMFuzzerTestOneInput),
              6);
}

TEST(SegmentCorpus, ImagesOfRealSegmentsRunWithoutHarm) {
    struct Case {
        const char* name;
        uint32_t size;
        int records;
        bool named;
    } cases[] = {
        {"empty", 131072, 0, false},
        {"some_records", 131072, 20, true},
        {"wrapped", 131072, 300, true},
    };
    const char* seeds = std::getenv("ZUR_WRITE_SEGMENT_SEEDS");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image = realImage(c.size, c.records, c.named);
        ASSERT_EQ(image.size(), c.size);
        if (seeds && *seeds)
            zurtest::writeFile(std::string(seeds) + "/real_" + c.name,
                               std::string(image.begin(), image.end()));
        EXPECT_EQ(LLVMFuzzerTestOneInput(image.data(), image.size()), 0);
    }
}

}  // namespace
