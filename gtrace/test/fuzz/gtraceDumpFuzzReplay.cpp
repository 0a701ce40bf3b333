// gtraceDumpFuzzReplay.cpp - replays the dump readers' seed corpus through
// the fuzz target: every seed reads to the number of records its name gives,
// and reverse parsing gives exactly the forward records.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ZurTest.h"
#include "gtrace.h"
#include "gtraceDumpFuzz.h"
#include "ossFile.h"
#include "ossParam.h"
#include "rarez.h"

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

// A continuous dump is read while a trace may write on: the reverse parse
// reads each record's first slot again, and a seal found changed there is
// not trusted to size the copy into the record buffer (a count of 0 or one
// past the buffer ends the parse).  The file is longer than the parser's
// window, so that the slot is read from the file again.
TEST(GtraceDumpReader, SealChangedAfterTheWalkDoesNotSizeTheCopy)
{
    const uint16_t changed[] = {0, 3000, 0xFFFF};
    for (uint16_t slots : changed) {
        SCOPED_TRACE(slots);
        std::string content(sizeof(_GTDumpHeader), '\0');
        auto* header = reinterpret_cast<_GTDumpHeader*>(content.data());
        memcpy(header->eyeCatcher, "GTDUMP1", 8);
        header->options.size = 0x80000;
        header->options.kind = GTRACE_KIND_CHUNKS;
        RarezDumpHeader ring{};
        memcpy(ring.eyeCatcher, "@HEAD\n \0", 8);
        ring.size = 0x80000;
        ring.kind = RAREZ_DUMP_CONTINUOUS;
        ring.wrap = 1;
        content.append(reinterpret_cast<const char*>(&ring), sizeof ring);
        const size_t firstSlot = content.size();
        // One record of one slot, sequence 0, then 20,000 empty slots.
        std::string slot(RAREZ_SLOT_SIZE, '\1');
        const RarezSlotSeal seal{0, RAREZ_SEAL_MAGIC, 1};
        memcpy(slot.data(), &seal, sizeof seal);
        const uint32_t complement = ~0u;
        memcpy(slot.data() + RAREZ_SLOT_SIZE - 4, &complement, 4);
        content += slot;
        content.append(size_t{20000} * RAREZ_SLOT_SIZE, '\0');
        TempDir dir;
        const std::string path = dir.file("dump.bin");
        writeFile(path, content);

        OSSHFile file;
        OSSFileOpenParam param{OSS_PARAM_VERSION, path.c_str(), OSS_FILE_OPEN_EXISTING,
                               OSS_FILE_ACCESS_READ, 0, 0, 0};
        ASSERT_EQ(file.open(&param), 0u);
        GTDumpParser parser{};
        ASSERT_EQ(gtraceOpenDumpFileParser(&file, &parser, 0), 0u);
        // The trace writes another seal over the record's first slot.
        const RarezSlotSeal other{0, RAREZ_SEAL_MAGIC, slots};
        memcpy(content.data() + firstSlot, &other, sizeof other);
        writeFile(path, content);
        std::vector<unsigned char> record(131072);
        uint64_t offset = 0;
        EXPECT_EQ(gtraceParseRecords(&file, &parser, &offset, record.data(),
                                     static_cast<uint32_t>(record.size())),
                  0u);
        EXPECT_EQ(gtraceCloseDumpFileParser(&parser), 0u);
        file.close();
    }
}
