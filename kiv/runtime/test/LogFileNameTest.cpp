// LogFileNameTest.cpp - getZurLogFileName with the stand-in log-lookup tool
// installed in a test instance's bin folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "TestValues.h"
#include "ZurTest.h"
#include "kivenv.h"
#include "kivutil.h"

namespace {

class LogFileName : public testing::Test {
protected:
    void SetUp() override {
        std::memcpy(savedPath_, pKivEnv->instPath, sizeof savedPath_);
        pKivParm = makeUtilParms();
        ASSERT_NE(pKivParm, nullptr);
        ASSERT_EQ(pKivParm->setParm(0, "SOURCEDB", PO_COMMANDLINE), 0);
        bin_ = dir_.path() + "/bin/";
        mkdir(bin_.c_str(), 0700);
        const std::string tool = zurtest::readFile(zurtest::buildPath("kiv/runtime/test/zurflsn"));
        ASSERT_FALSE(tool.empty());
        zurtest::writeFile(bin_ + "zurflsn", tool);
        chmod((bin_ + "zurflsn").c_str(), 0700);
        std::snprintf(pKivEnv->instPath, sizeof pKivEnv->instPath, "%s/", dir_.path().c_str());
    }
    void TearDown() override {
        std::memcpy(pKivEnv->instPath, savedPath_, sizeof savedPath_);
        pKivParm = nullptr;
    }
    void rules(const std::string& text) { zurtest::writeFile(bin_ + "zurflsn.rules", text); }
    std::string args() { return zurtest::readFile(bin_ + "zurflsn.args"); }
    std::string call(const char* position, int* rc) {
        char fileName[1024];
        std::memset(fileName, '#', sizeof fileName);
        std::string p = position;
        *rc = getZurLogFileName(p.data(), fileName);
        return std::string(fileName, strnlen(fileName, sizeof fileName));
    }

    zurtest::TempDir dir_;
    std::string bin_;
    char savedPath_[4096];
};

TEST_F(LogFileName, ResultsByHowTheToolEnds) {
    struct Case {
        const char* name;
        std::string rules;
        int rc;
        std::string expect;
    };
    const std::string longLine(1500, 'L');
    const Case cases[] = {
        {"first line and 0", "print S0000123.LOG\nprint second line\nexit 0\n", 0, "S0000123.LOG"},
        {"no output", "exit 0\n", 0, ""},
        {"exit code 4", "print S0000001.LOG\nexit 4\n", 826, "*ERROR* (zurflsn rc=4)"},
        {"exit code 99", "exit 99\n", 826, "*ERROR* (zurflsn rc=99)"},
        {"exit code 100 reads as -156", "exit 100\n", 826, "*ERROR* (zurflsn rc=-156)"},
        {"exit code 255 reads as -1", "exit 255\n", 826, "*ERROR* (zurflsn rc=-1)"},
        {"killed by a signal keeps its line", "print S0000007.LOG\nsignal 9\n", 826, "S0000007.LOG"},
        {"terminated by a signal", "print S0000008.LOG\nsignal 15\n", 826, "S0000008.LOG"},
        {"aborted with core files allowed", "print S0000010.LOG\ncore 6\n", 826, "S0000010.LOG"},
        {"a megabyte after the first line", "print S0000009.LOG\nflood 1048576\nexit 0\n", 0, "S0000009.LOG"},
        {"a line longer than 1023 is cut", "print " + longLine + "\nexit 0\n", 0, std::string(1023, 'L')},
    };
    for (const Case& c : cases) {
        rules(c.rules);
        int rc = -1;
        EXPECT_EQ(call("0000:0000:1234:5678:9abc", &rc), c.expect) << c.name;
        EXPECT_EQ(rc, c.rc) << c.name;
    }
}

TEST_F(LogFileName, EveryValueArrivesAsOneLiteralArgument) {
    rules("print S0000002.LOG\n");
    ASSERT_EQ(pKivParm->setParm(0, "MY DB;echo $(id)", PO_COMMANDLINE), 0);
    int rc = -1;
    EXPECT_EQ(call("0000 1234; touch pwned $(touch pwned2) `id`", &rc), "S0000002.LOG");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(args(), "4\n-q\n-db\nMY DB;echo $(id)\n0000 1234; touch pwned $(touch pwned2) `id`\n");
    EXPECT_FALSE(zurtest::fileExists(bin_ + "pwned"));
    EXPECT_FALSE(zurtest::fileExists("pwned2"));
}

TEST_F(LogFileName, MissingToolGives827) {
    unlink((bin_ + "zurflsn").c_str());
    int rc = -1;
    EXPECT_EQ(call("0000:0000:0000:0000:0001", &rc), "*ERROR* (popen errno=" + std::to_string(ENOENT) + ")");
    EXPECT_EQ(rc, 827);
}

TEST_F(LogFileName, AToolThatCannotBeRunGives827) {
    chmod((bin_ + "zurflsn").c_str(), 0600);
    int rc = -1;
    EXPECT_EQ(call("0000:0000:0000:0000:0001", &rc), "*ERROR* (popen errno=" + std::to_string(EACCES) + ")");
    EXPECT_EQ(rc, 827);
}

}  // namespace
