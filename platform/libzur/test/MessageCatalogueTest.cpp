// MessageCatalogueTest.cpp - the numbers of a message catalogue as
// sqlogmsg_noconv reads them: a number beyond an int names no message, and
// never another message's number by wrapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZurTest.h"
#include "zursql.h"

namespace {

TEST(MessageCatalogue, NumbersBeyondAnIntNameNoMessage) {
    struct Case {
        const char* name;
        std::string catalogue;
        int number;
        std::string text;  // what sqlogmsg_noconv gives for number
    };
    const std::vector<Case> cases = {
        {"a plain number", "1\tone &1\n", 1, "one A"},
        {"the largest int", "2147483647\tlast\n", 2147483647, "last"},
        {"the smallest int", "-2147483648\tfirst\n", -2147483648, "first"},
        {"2^32 + 1 does not wrap onto 1", "4294967297\twrapped\n", 1,
         "RC:  4 Message 1 is not in catalogue @.mo."},
        {"a number past a long does not wrap either", "99999999999999999999\twrapped\n2\ttwo\n", 2, "two"},
        {"one past the largest int", "2147483648\twrapped\n", -2147483648,
         "RC:  4 Message -2147483648 is not in catalogue @.mo."},
    };
    zurtest::TempDir dir;
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A name of its own per case: the stand-in keeps a catalogue once read.
        const std::string path = dir.file("cat" + std::to_string(++k));
        zurtest::writeFile(path + ".mo", c.catalogue);
        const char* values[9] = {"A"};
        const int lengths[9] = {1, -1, -1, -1, -1, -1, -1, -1, -1};
        char text[256] = {};
        sqlogmsg_noconv((path + ".mo").c_str(), c.number, lengths, values, text, sizeof text, nullptr, 0, 0, 0);
        std::string want = c.text;
        if (const size_t at = want.find('@'); at != std::string::npos)
            want.replace(at, 1, path);
        EXPECT_EQ(std::string(text), want);
    }
}

}  // namespace
