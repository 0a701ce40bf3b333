// LogFileNameTest.cpp - getZurLogFileName with the stand-in log-lookup tool
// installed in a test instance's bin folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "RecordingLogger.h"
#include "TestValues.h"
#include "ZurTest.h"
#include "kivenv.h"
#include "kivutil.h"

namespace {

// Runs getZurLogFileName against a zurflsn tool placed in a temporary instance's bin folder and
// checks both the text it leaves in the caller's buffer and its return code. SetUp installs the
// tool and points the shared pKivEnv->instPath and pKivParm at the test's own values, and TearDown
// puts the path back. In between, a test writes a rules file that tells the tool what to print and
// how to end, then goes through call(), and may read back the arguments the tool recorded. The
// test on planted programs replaces the tool with a small script that leaves a marker file when it
// runs.
class LogFileName : public testing::Test {
protected:
    void SetUp() override {
        // Saved before the first assertion, because gtest runs TearDown even after a fatal failure
        // in SetUp and would otherwise restore bytes that were never filled. Both copies take
        // sizeof savedPath_ (4096) bytes, so instPath must not be shorter than that.
        std::memcpy(savedPath_, pKivEnv->instPath, sizeof savedPath_);
        pKivParm = makeUtilParms();
        ASSERT_NE(pKivParm, nullptr);
        // This value reaches the tool as the argument after -db.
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
    // The recorded form is the number of arguments on the first line, then one argument per line.
    std::string args() { return zurtest::readFile(bin_ + "zurflsn.args"); }
    // The buffer is filled with '#' so that a result without its terminating zero shows up as
    // trailing '#' characters, and strnlen keeps the read inside the buffer even then. The
    // position is copied to a string because the function takes a writable pointer.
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
    // Longer than the 1024-byte buffer of call(): 1023 characters and the terminating zero fill it
    // exactly, so 477 of the 1500 are dropped.
    const std::string longLine(1500, 'L');
    // Exit codes up to 99 are reported as they are and those from 100 on less 256: 100 - 256 =
    // -156 and 255 - 256 = -1, with 99 and 100 on either side of the limit. A non-zero exit
    // replaces the printed line by an error text, whereas death by a signal keeps the line and
    // shows only in the return code 826.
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
        // No case expects -1, so a return code that was never set fails the check. It is compared
        // after call(), which fills it.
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
    // Four arguments: -q, -db, the database name and the position. Blanks, semicolons, backquotes
    // and $( ) arrive unchanged, which they would not if a shell had parsed them.
    EXPECT_EQ(args(), "4\n-q\n-db\nMY DB;echo $(id)\n0000 1234; touch pwned $(touch pwned2) `id`\n");
    EXPECT_FALSE(zurtest::fileExists(bin_ + "pwned"));
    EXPECT_FALSE(zurtest::fileExists("pwned2"));
}

// 827 means the tool could not be started, with the errno in the text; 826 is kept for a tool that
// ran and ended badly.
TEST_F(LogFileName, MissingToolGives827) {
    unlink((bin_ + "zurflsn").c_str());
    int rc = -1;
    EXPECT_EQ(call("0000:0000:0000:0000:0001", &rc), "*ERROR* (popen errno=" + std::to_string(ENOENT) + ")");
    EXPECT_EQ(rc, 827);
}

TEST_F(LogFileName, AToolThatCannotBeRunGives827) {
    // With no execute bit set at all, even root gets EACCES.
    chmod((bin_ + "zurflsn").c_str(), 0600);
    int rc = -1;
    EXPECT_EQ(call("0000:0000:0000:0000:0001", &rc), "*ERROR* (popen errno=" + std::to_string(EACCES) + ")");
    EXPECT_EQ(rc, 827);
}

// The tool runs with the program's rights (root's here), so it is run only
// from a bin/ folder and a file that nobody but root or the instance's owner
// could have put there; a refused one is not run at all (its marker file is
// never made) and the refusal says what was refused and why.
TEST_F(LogFileName, AToolOthersCouldPlantIsNotRun) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
    const uid_t other = 4242;
    const std::string tool = bin_ + "zurflsn";
    const std::string marker = dir_.path() + "/ran";
    const std::string planted = "#!/bin/sh\necho S0000001.LOG\ntouch " + marker + "\n";
    // The old file is unlinked first, so the new one belongs to the running user again after a
    // chown case, and the write does not go through a symbolic link or into a FIFO left at that
    // name.
    auto plant = [&](const std::string& at) {
        unlink(at.c_str());
        zurtest::writeFile(at, planted);
        chmod(at.c_str(), 0700);
    };
    const std::string binFolder = dir_.path() + "/bin";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int error;
        std::string message;
    };
    // The errno in the result tells the kind of refusal: EPERM for the owner, EACCES for write
    // permission, ELOOP for a link, ENXIO for something that is not a regular file. The sticky bit
    // does not excuse a folder open to everyone.
    const Case cases[] = {
        {"bin/ of another user", [&] { plant(tool); chown(binFolder.c_str(), other, other); }, EPERM,
         "zurflsn is not run: the folder " + binFolder + " is refused: it belongs to another user (uid 4242)"},
        {"bin/ its group may write", [&] { plant(tool); chmod(binFolder.c_str(), 0770); }, EACCES,
         "zurflsn is not run: the folder " + binFolder + " is refused: its group may write it (mode 0770)"},
        {"bin/ every user may write, sticky bit", [&] { plant(tool); chmod(binFolder.c_str(), 01777); }, EACCES,
         "zurflsn is not run: the folder " + binFolder + " is refused: every user may write it (mode 1777)"},
        {"the program of another user", [&] { plant(tool); chown(tool.c_str(), other, other); }, EPERM,
         "zurflsn is not run: the program " + tool +
             " is refused: it belongs to neither root nor the instance's owner (uid 4242)"},
        {"the program its group may write", [&] { plant(tool); chmod(tool.c_str(), 0770); }, EACCES,
         "zurflsn is not run: the program " + tool + " is refused: its group may write it (mode 0770)"},
        {"the program every user may write", [&] { plant(tool); chmod(tool.c_str(), 0707); }, EACCES,
         "zurflsn is not run: the program " + tool + " is refused: every user may write it (mode 0707)"},
        {"a symbolic link to a program", [&] {
             // The link's target is a program that would pass by itself, so the refusal can only
             // come from the link.
             plant(dir_.path() + "/elsewhere");
             unlink(tool.c_str());
             symlink((dir_.path() + "/elsewhere").c_str(), tool.c_str());
         }, ELOOP, "zurflsn is not run: the program " + tool + " is refused: a symbolic link"},
        {"a FIFO (never waited on)", [&] { unlink(tool.c_str()); mkfifo(tool.c_str(), 0700); }, ENXIO,
         "zurflsn is not run: the program " + tool + " is refused: not a regular file"},
    };
    Recording<msgLoggerU> log;
    log.addMsgCatExtensionString(kFreeTextExtension);
    LoggerScope scope(&log);
    for (const Case& c : cases) {
        // Undoes the owner and mode the previous case gave the folder, so that each case has a
        // single reason for refusal.
        chown(binFolder.c_str(), 0, 0);
        chmod(binFolder.c_str(), 0700);
        unlink(marker.c_str());
        log.issued.clear();
        c.arrange();
        int rc = -1;
        EXPECT_EQ(call("0000:0000:0000:0000:0001", &rc), "*ERROR* (popen errno=" + std::to_string(c.error) + ")")
            << c.name;
        EXPECT_EQ(rc, 827) << c.name;
        EXPECT_FALSE(zurtest::fileExists(marker)) << c.name << ": the planted program ran";
        std::string said;
        for (const Issued& i : log.issued)
            if (i.number == 8999 && !i.values.empty()) said = i.values[0];
        EXPECT_EQ(said, c.message) << c.name;
    }
    // The same program at the same place, root's and writable by root only,
    // is run (by the descriptor it was checked on: a script too).
    chown(binFolder.c_str(), 0, 0);
    chmod(binFolder.c_str(), 0700);
    plant(tool);
    int rc = -1;
    EXPECT_EQ(call("0000:0000:0000:0000:0001", &rc), "S0000001.LOG");
    EXPECT_EQ(rc, 0);
    // Shows that the planted script does make its marker when run, which is what gives the missing
    // markers above their meaning.
    EXPECT_TRUE(zurtest::fileExists(marker));
}

}  // namespace
