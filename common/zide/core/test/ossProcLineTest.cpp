// ossProcLineTest.cpp - one value from a one-line /proc file.
#include "ossProcLine.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "ZurTest.h"
#include "ecfCodes.h"

namespace {

using zurtest::TempDir;

TEST(OssGetProcLineValue, FieldTable)
{
    struct Case {
        const char* name;
        const char* content;
        uint32_t index;
        uint32_t size;
        EcfErrorCode rc;
        // The probe tells the paths apart: 50 a field was found among several, 60 the index is
        // beyond them, 70 a single value was asked for with another index. A single value read
        // normally leaves it alone.
        uint32_t probe;  // 99: left unchanged
        const char* text;
    };
    // The size counts the terminator, so "123456" with size 4 gives "123".
    const Case cases[] = {
        {"one value", "123\n", 0, 16, 0, 99, "123"},
        {"one value, other index", "123\n", 1, 16, ECF_FAILED, 70, "#"},
        {"one value cut to the area", "123456\n", 0, 4, 0, 99, "123"},
        {"empty file", "", 0, 16, 0, 99, ""},
        {"area of size 0 gets nothing", "123\n", 0, 0, 0, 99, "#"},
        {"third of three fields", "1\t2\t3\n", 2, 16, 0, 50, "3"},
        {"first of three fields", "1\t2\t3\n", 0, 16, 0, 50, "1"},
        {"middle field", "alpha\tbeta\tgamma\n", 1, 16, 0, 50, "beta"},
        {"index beyond the fields", "1\t2\t3\n", 3, 16, ECF_FAILED, 60, "#"},
        {"the last field ends at the newline", "1\t2\t3\nmore\n", 2, 16, 0, 50, "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        zurtest::writeFile(dir.file("value"), c.content);
        char text[16];
        memset(text, 0, sizeof text);
        // The marker in an otherwise zeroed buffer reads as "#" when the call stores nothing,
        // which differs from an empty value stored by the call.
        text[0] = '#';
        uint32_t probe = 99;
        EXPECT_EQ(ossGetProcLineValue(dir.file("value").c_str(), c.index, c.size, &probe, text),
                  c.rc);
        EXPECT_EQ(probe, c.probe);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(OssGetProcLineValue, LongFileAndMissingFile)
{
    TempDir dir;
    zurtest::writeFile(dir.file("long"), std::string(300, '7') + "\n");
    char text[400];
    uint32_t probe = 99;
    EXPECT_EQ(ossGetProcLineValue(dir.file("long").c_str(), 0, sizeof text, &probe, text), 0u);
    // The newline lies beyond the bytes read, so the byte dropped in its place is a digit: 255 - 1
    // = 254.
    EXPECT_EQ(std::string(text), std::string(254, '7')) << "255 bytes read, the last dropped";

    EXPECT_EQ(ossGetProcLineValue(dir.file("absent").c_str(), 0, sizeof text, &probe, text),
              ECF_FILE_DOESNT_EXIST);
    EXPECT_EQ(probe, 10u);
}

TEST(OssGetProcLineValue, KernelSetting)
{
    char text[64];
    uint32_t probe = 99;
    ASSERT_EQ(ossGetProcLineValue("/proc/sys/fs/file-max", 0, sizeof text, &probe, text), 0u);
    // Needed beside the digit check, which an empty text would pass with 0 equal to 0.
    EXPECT_GT(strlen(text), 0u);
    EXPECT_EQ(strspn(text, "0123456789"), strlen(text)) << text;
}

}  // namespace
