// EcfGeneratorTest.cpp - the table generator refuses inconsistent source lists.
//
// Each case copies the checked-in lists into a temporary folder, spoils them
// with one added line, runs genEcfTables.py as the build does and expects it
// to stop with exit status 1 and a message naming the problem, writing no
// table.  The untouched lists must generate cleanly.
#include "ZurTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct SpoilCase {
    const char* name;
    const char* file;       // under the data folder
    const char* addedLine;  // appended to it
    const char* message;    // part of the expected error text
};

const SpoilCase kSpoilCases[] = {
    {"two names for one identifier", "function_ids.txt", "0x081A0085 ossOther",
     "slot already holds 'ossSleep'"},
    {"one name at two identifiers", "function_ids.txt", "0x081A0090 ossSleep",
     "'ossSleep' already placed at index 133"},
    {"category other than the component's", "function_ids.txt", "0x08180090 ossOther",
     "category 0, component COMP_ZIDE uses 2"},
    {"index beyond the component", "function_ids.txt", "0x081A00CD ossOther",
     "index 205 outside 1..204"},
    {"component that does not exist", "function_ids.txt", "0x089A0001 ossOther",
     "no component 19 in product 1"},
    {"alias of an unplaced identifier", "function_ids.txt", "alias 0x081A0011 ossOther",
     "which the registry does not place"},
    {"more names than free slots", "names/ecf.txt",
     "a\nb\nc\nd\ne\nf\ng\nh\ni\nj", "no free slot left for 'j' in COMP_ECF"},
    {"error row given twice", "error_codes.txt", "0x90000001 1 1 ECF_OTHER Other",
     "row 1 given twice"},
    {"error name used twice", "error_codes.txt", "0x90000010 1 1 ECF_ACCESS_DENIED Other",
     "names used twice"},
    {"error row outside the set", "error_codes.txt", "0x900005F7 1 1 ECF_OTHER Other",
     "row outside 1..1526"},
    {"product slot totals", "components.txt", "1 19 COMP_EXTRA 2 ext - - extra",
     "product 1 has 20 component slots"},
};

std::string generator() { return zurtest::sourcePath("common/ecf/src/genEcfTables.py"); }

std::string copyData(const zurtest::TempDir& dir) {
    const std::string data = dir.file("data");
    fs::copy(zurtest::sourcePath("common/ecf/src/data"), data, fs::copy_options::recursive);
    return data;
}

TEST(EcfGenerator, CheckedInListsGenerate) {
    zurtest::TempDir dir;
    const std::string data = copyData(dir);
    const zurtest::ProcessResult r = zurtest::runProcess(
        {ECF_PYTHON, generator(), "--data", data, "--out", dir.file("out")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* f : {"ecfCodes.h", "ecfFunctionIds.h", "ecfTables.h", "ecfTables.cpp"})
        EXPECT_TRUE(zurtest::fileExists(dir.file("out/") + f)) << f;
}

TEST(EcfGenerator, InconsistentListsStopTheBuild) {
    for (const SpoilCase& c : kSpoilCases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir dir;
        const std::string data = copyData(dir);
        const std::string path = data + "/" + c.file;
        zurtest::writeFile(path, zurtest::readFile(path) + c.addedLine + "\n");
        const zurtest::ProcessResult r = zurtest::runProcess(
            {ECF_PYTHON, generator(), "--data", data, "--out", dir.file("out")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.rfind("genEcfTables: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(zurtest::fileExists(dir.file("out/ecfTables.cpp")));
    }
}

}  // namespace
