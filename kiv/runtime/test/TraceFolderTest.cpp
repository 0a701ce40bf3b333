// TraceFolderTest.cpp - kivtrc vets the folders of the files it is named
// (-fn, dmp's file, -ofn) before it opens anything there: a folder that every
// user may write without the sticky bit is refused with its name and reason
// on standard error, no file is made in it, and kivtrc ends with 1.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "ZurTest.h"

namespace {

const std::string kTrc = zurtest::buildPath("kiv/runtime/kivtrc");

TEST(TraceFolder, FolderThatEveryUserWritesWithoutStickyBitIsRefused) {
    zurtest::TempDir work;
    const std::string open = work.file("open");
    const std::string own = work.file("own");
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    const std::string refusal =
        "kivtrc: the folder " + open + " is refused: every user may write it and it has no sticky bit (mode 0777)\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string made;  // a file that must not be made
    };
    const Case cases[] = {
        {"-fn", {"fmt", "-fn", open + "/t.trc", "-ofn", own + "/out.txt"}, own + "/out.txt"},
        {"-ofn", {"fmt", "-fn", own + "/t.trc", "-ofn", open + "/out.txt"}, open + "/out.txt"},
        {"dmp", {"dmp", open + "/t.dmp", "-ofn", own + "/out.txt"}, open + "/t.dmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{kTrc};
        args.insert(args.end(), c.args.begin(), c.args.end());
        zurtest::ProcessOptions o;
        o.workDir = work.path();
        const zurtest::ProcessResult r = zurtest::runProcess(args, o);
        EXPECT_EQ(r.err, refusal);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(zurtest::fileExists(c.made));
    }
}

// The folders on the way are vetted too: a file named in a folder of the
// running user's own that lies in a folder every user may write without the
// sticky bit (where another user could swap the whole folder) is refused,
// naming that folder.
TEST(TraceFolder, FolderOnTheWayThatEveryUserWritesIsRefused) {
    zurtest::TempDir work;
    const std::string open = work.file("open");
    const std::string inner = open + "/inner";
    const std::string own = work.file("own");
    for (const auto& [folder, mode] : std::vector<std::pair<std::string, mode_t>>{
             {open, 0777}, {inner, 0755}, {own, 0755}}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chmod(folder.c_str(), mode), 0);
    }
    const std::string refusal = "kivtrc: the folder " + inner + " is refused: its path passes through " + open +
                                ": every user may write it and it has no sticky bit (mode 0777)\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string made;  // a file that must not be made
    };
    const Case cases[] = {
        {"-fn", {"fmt", "-fn", inner + "/t.trc", "-ofn", own + "/out.txt"}, own + "/out.txt"},
        {"-ofn", {"fmt", "-fn", own + "/t.trc", "-ofn", inner + "/out.txt"}, inner + "/out.txt"},
        {"dmp", {"dmp", inner + "/t.dmp", "-ofn", own + "/out.txt"}, inner + "/t.dmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{kTrc};
        args.insert(args.end(), c.args.begin(), c.args.end());
        zurtest::ProcessOptions o;
        o.workDir = work.path();
        const zurtest::ProcessResult r = zurtest::runProcess(args, o);
        EXPECT_EQ(r.err, refusal);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(zurtest::fileExists(c.made));
    }
}

}  // namespace
