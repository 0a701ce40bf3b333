// gtraceDumpFuzzReplay.cpp - replays the dump readers' seed corpus through
// the fuzz target: every seed reads to the number of records its name gives,
// and reverse parsing gives exactly the forward records.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ZurTest.h"
#include "gtraceDumpFuzz.h"

using namespace zurtest;

TEST(GtraceDumpFuzzReplay, SeedCorpus)
{
    const std::string folder = sourcePath("gtrace/test/fuzz/corpus");
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    ASSERT_NE(dir, nullptr) << folder;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".bin") {
            names.push_back(name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 9u);
    for (const std::string& name : names) {
        const std::string data = readFile(folder + "/" + name);
        const size_t dot = name.find('.');
        const size_t expected = std::stoul(name.substr(dot + 1));
        const FuzzOutcome outcome =
            gtraceFuzzDump(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        EXPECT_EQ(outcome.records, expected) << name;
        EXPECT_TRUE(outcome.reverseMatches) << name;
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
                  0)
            << name;
    }
}
