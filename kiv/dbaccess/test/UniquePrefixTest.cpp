// UniquePrefixTest.cpp - the program's unique prefix from the client's
// instance name, and the log file names made from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "DbTestSupport.h"
#include "kivprefix.h"

namespace {

// Checks two steps that turn an instance name into log file names: getUniquePrefix joins instance,
// alias, qualifier and program with dots, and genLogFileName makes a file name from such a prefix.
// The fixture points ZUR_INSTANCE at a fresh instance and captures reports, so a test can compare
// the return code, the buffer and the messages of one call. The log name cases run without the
// fixture, on literal prefixes.
class UniquePrefix : public ::testing::Test {
protected:
    void SetUp() override {
        dbtest::captureReports();
        instance_ = dir_.path() + "/inst1";
        ASSERT_EQ(zurtest::runProcess({zurtest::buildPath("platform/libzur/zuradm"), "create-instance", instance_})
                      .exitCode,
                  0);
        // The prefix starts with the last component of this path, inst1. The final 1 replaces a
        // value left by an earlier test.
        setenv("ZUR_INSTANCE", instance_.c_str(), 1);
    }
    void TearDown() override { kivDbResetReportHooks(); }
    zurtest::TempDir dir_;
    std::string instance_;
};

TEST_F(UniquePrefix, BuiltFromInstanceAliasQualifierAndProgram) {
    struct Case {
        const char* alias;
        const char* qualifier;
        const char* program;
        const char* expected;
    };
    // One trailing dot of the qualifier serves as the separator: Q1. and Q1 give the same prefix,
    // Q1.. keeps two dots, and an empty qualifier leaves two in a row.
    const Case cases[] = {
        {"SAMPLE", "Q1.", "monitor", "inst1.SAMPLE.Q1.monitor"},
        {"SAMPLE", "Q1", "monitor", "inst1.SAMPLE.Q1.monitor"},
        {"SAMPLE", "", "apply", "inst1.SAMPLE..apply"},
        {"SAMPLE", "Q1..", "apply", "inst1.SAMPLE.Q1..apply"},
    };
    for (const Case& c : cases) {
        char out[kUniquePrefixArea];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(getUniquePrefix(out, c.alias, c.qualifier, c.program), 0) << c.qualifier;
        EXPECT_STREQ(out, c.expected);
    }
    EXPECT_TRUE(dbtest::reports().empty());
}

TEST_F(UniquePrefix, LongestPrefixFitsTheAreaAndALongerOneIsRefused) {
    char out[kUniquePrefixArea + 8];
    // "inst1." (6) + alias + "." + "Q." + "p" = 160 characters with an alias of 150.
    const std::string alias(150, 'A');
    std::memset(out, 'x', sizeof out);
    ASSERT_EQ(getUniquePrefix(out, alias.c_str(), "Q", "p"), 0);
    EXPECT_EQ(std::strlen(out), 160u);
    // The 160 characters fill indexes 0 to 159 and the terminator 160, so 161 must keep its fill.
    EXPECT_EQ(out[161], 'x');
    const std::string longer(151, 'A');
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(getUniquePrefix(out, longer.c_str(), "Q", "p"), 918);
    EXPECT_STREQ(out, "");
    // A refusal writes just the terminator at index 0, with no truncated prefix behind it.
    EXPECT_EQ(out[1], 'x');
    EXPECT_EQ(dbtest::reports(),
              std::vector<std::string>{"msg -1 getUniquePrefix 1 | The unique prefix of instance 'inst1', alias '" +
                                       longer + "', qualifier 'Q' and program 'p' is longer than 160 characters."});
}

TEST_F(UniquePrefix, UnsetInstanceGivesMessage536And918) {
    unsetenv("ZUR_INSTANCE");
    char out[kUniquePrefixArea];
    EXPECT_EQ(getUniquePrefix(out, "SAMPLE", "Q1", "monitor"), 918);
    EXPECT_STREQ(out, "");
    ASSERT_EQ(dbtest::reports().size(), 1u);
    EXPECT_EQ(dbtest::reports()[0].rfind("msg 536 getUniquePrefix 1 | -", 0), 0u) << dbtest::reports()[0];
}

TEST(LogFileName, OrdinaryAndDoubleSlashPaths) {
    struct Case {
        const char* path;
        std::string prefix;
        std::string expected;
    };
    const std::string longPrefix = "a.b." + std::string(996, 'c');  // 1,000 characters
    // Under a // path underscores go, SAMPLEDB01 is cut to eight characters, and fewer than two
    // dots give an empty name. The length limit counts after underscores are removed: 999
    // characters pass, 1,000 fail, but 1,000 including one underscore pass.
    const Case cases[] = {
        {"/var/log", "inst1.SAMPLE.Q1.monitor", "inst1.SAMPLE.Q1.monitor.log"},
        {"//LOGS", "inst_one.SAMPLEDB01.APPLY_QUAL.apply", "instone.SAMPLEDB.APPLYQUAL.apply.LOG"},
        {"//LOGS", "inst1.SAMPLE.Q1.x.y", "inst1.SAMPLE.Q1.x.y.LOG"},
        {"//LOGS", "nodots", ""},
        {"//LOGS", "one.dot", ""},
        {"//LOGS", "a.b." + std::string(995, 'c'), "a.b." + std::string(995, 'c') + ".LOG"},
        {"//LOGS", longPrefix, ""},
        {"//LOGS", "_" + longPrefix.substr(1), ".b." + std::string(996, 'c') + ".LOG"},
    };
    for (const Case& c : cases) {
        // Four characters of extension and the terminator need five bytes beyond the prefix; the
        // sixth is spare.
        std::vector<char> out(c.prefix.size() + 6, 'x');
        EXPECT_EQ(genLogFileName(out.data(), c.path, c.prefix.c_str()), out.data());
        EXPECT_EQ(std::string(out.data()), c.expected) << c.prefix.substr(0, 40);
    }
}

}  // namespace
