// ossMemoryProcessTest.cpp - the allocator as a program sees it: OSSEMEMDBG
// read before main, the settings log, corruption reports in the memory
// directory and the unfreed-block list written at exit.
//
// Each case runs the helper program ossMemChild with its own temporary
// directory in OSSEMEMDBG and compares the files it leaves there.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "ZurTest.h"

namespace {

using zurtest::ProcessResult;
using zurtest::TempDir;

std::string childPath()
{
    return zurtest::buildPath("common/zide/core/test/ossMemChild");
}

// Passes the setting on unchanged, so a caller builds the whole "<dir>,<level>" text itself. The
// child exits with 2 for an unknown scenario, 3 for a failed allocation and 4 for a failed free,
// which is why the tests assert exit code 0 before they parse its output.
ProcessResult runChild(const std::string& scenario, const std::string& setting)
{
    zurtest::ProcessOptions options;
    options.env["OSSEMEMDBG"] = setting;
    return zurtest::runProcess({childPath(), scenario}, options);
}

// A newline at the end of the text adds no empty last element, so the three lines the child prints
// for "leaks" or "corrupt" give exactly three elements.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// The child's first output line: "pid tid".
struct Ids {
    // Both stay 0 when the text doesn't start with two decimal numbers.
    unsigned pid = 0;
    unsigned long long tid = 0;
};
// Fits the output of "leaks" and "corrupt", which print the ids first; "mode" prints none.
Ids idsOf(const std::string& out)
{
    Ids ids;
    sscanf(out.c_str(), "%u %llu", &ids.pid, &ids.tid);
    return ids;
}

// Upper-case digits without prefix or padding, the way the settings log writes the pid: 4660
// becomes "1234".
std::string hex(unsigned value)
{
    char text[16];
    snprintf(text, sizeof text, "%X", value);
    return text;
}

size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search resumes one character after the last hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(OssMemProcess, SettingsChooseTheMode)
{
    struct Case {
        const char* name;
        const char* level;  // appended to "<dir>," (nullptr: the variable is unset)
        const char* mode;   // what the child prints
    };
    // The unset and the rejected settings share one mode word and zero flags; only the pad counts,
    // 0 against 2, tell them apart. The last row makes three tokens because the directory is put
    // in front of "FULL,extra".
    const Case cases[] = {
        {"unset: off, no pads", nullptr, "0x1D1EC0DE 0x0 0 0"},
        {"leaks in lower case: tracking", "leaks", "0xA110CA7E 0x2F 2 2"},
        {"ALL: tracking", "ALL", "0xA110CA7E 0x2F 2 2"},
        {"FULL: tracking", "FULL", "0xA110CA7E 0xF 2 2"},
        {"Corruptions: tracking", "Corruptions", "0xA110CA7E 0xF 2 2"},
        {"LIGHT: light", "LIGHT", "0xE7AC011A 0xB 2 2"},
        {"unknown level: off with pads", "MOST", "0x1D1EC0DE 0x0 2 2"},
        {"three tokens: off with pads", "FULL,extra", "0x1D1EC0DE 0x0 2 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        zurtest::ProcessOptions options;
        if (c.level != nullptr) {
            options.env["OSSEMEMDBG"] = dir.path() + "," + c.level;
        } else {
            // An explicit nullopt asks for the variable to be absent, which an empty string would
            // not. runChild always sets it, so this test starts the process itself.
            options.env["OSSEMEMDBG"] = std::nullopt;
        }
        ProcessResult r = zurtest::runProcess({childPath(), "mode"}, options);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.mode) + "\n");
    }
}

TEST(OssMemProcess, ValidSettingWritesTheSettingsLog)
{
    TempDir dir;
    ProcessResult r = runChild("leaks", dir.path() + ",leaks");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Ids ids = idsOf(r.out);
    // The log gives the pid in hex, while the child prints it in decimal and the leak file's name
    // uses decimal. The whole file is compared, so an added line or a changed space fails the
    // test.
    const std::string expected = "PID            = 0x" + hex(ids.pid) + "\n" +
                                 std::string(33, '-') + "\n" +
                                 "mode           = leaks\n"
                                 "flags          = 0x2F\n"
                                 "Front pad size = 2\n"
                                 "Back pad size  = 2\n"
                                 "\n";
    EXPECT_EQ(zurtest::readFile(dir.file("ossememdbg.log")), expected);
}

TEST(OssMemProcess, InvalidSettingRewritesTheSettingsLog)
{
    // With the directory in front, these make one token and three tokens; neither has the
    // <PATH>,<LEVEL> form.
    const char* const levels[] = {"", ",FULL,third"};
    for (const char* level : levels) {
        SCOPED_TRACE(level);
        TempDir dir;
        // Content put there beforehand shows whether the log is replaced or appended to.
        zurtest::writeFile(dir.file("ossememdbg.log"), "older content\n");
        const std::string setting = dir.path() + level;
        ProcessResult r = runChild("leaks", setting);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Ids ids = idsOf(r.out);
        const std::string log = zurtest::readFile(dir.file("ossememdbg.log"));
        const std::string head = "PID = 0x" + hex(ids.pid) + "\n" + std::string(52, '-') + "\n" +
                                 "Original Debug String is " + setting + "\n" +
                                 "Invalid OSSEMEMDBG string detected.\n\nUsage : export "
                                 "OSSEMEMDBG=<PATH>,<LEVEL>\n   where <PATH> is the path to "
                                 "store ossememdbg.log\n";
        EXPECT_EQ(log.substr(0, head.size()), head);
        EXPECT_EQ(log.find("older content"), std::string::npos) << "the log was rewritten";
        EXPECT_EQ(log.substr(log.size() - 2), "\n\n");
        // The scenario leaves two blocks unfreed, so with tracking on this file would exist; its
        // absence therefore means something.
        EXPECT_FALSE(zurtest::fileExists(dir.file(std::to_string(ids.pid) + "." +
                                                  std::to_string(ids.tid) + ".mem_leaks.txt")))
            << "an invalid setting tracks nothing";
    }
}

// The debug folder is vetted when the setting is read: in a folder where
// another user may rename files (every user writes it, no sticky bit), a
// file of this user's moved in at the settings log's name would be emptied
// by an invalid setting.  Such a folder gets no debug file, and standard
// error says why.
TEST(OssMemProcess, AFolderOthersMayRenameInGetsNoDebugFile)
{
    // One unknown level and one valid level: the folder is refused in both cases, whatever the
    // level says.
    const char* const levels[] = {",bogus", ",leaks"};
    for (const char* level : levels) {
        SCOPED_TRACE(level);
        TempDir dir;
        const std::string folder = dir.file("open");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        // mkdir applies the umask to its mode, so 0777 given there could end up as 0755; chmod
        // sets the exact bits the check has to see.
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        zurtest::writeFile(folder + "/precious.dat", "this user's data\n");
        ASSERT_EQ(rename((folder + "/precious.dat").c_str(), (folder + "/ossememdbg.log").c_str()), 0);
        ProcessResult r = runChild("leaks", folder + level);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Standard error is compared in full, so the refusal must be printed once and with nothing
        // else beside it.
        EXPECT_EQ(r.err, "OSSEMEMDBG: the folder " + folder +
                             " is refused: every user may write it and it has no sticky bit (mode 0777); "
                             "no debug file is written.\n");
        EXPECT_EQ(zurtest::readFile(folder + "/ossememdbg.log"), "this user's data\n");
        const Ids ids = idsOf(r.out);
        EXPECT_FALSE(zurtest::fileExists(folder + "/" + std::to_string(ids.pid) + "." +
                                         std::to_string(ids.tid) + ".mem_leaks.txt"));
    }
}

TEST(OssMemProcess, LeakFileListsExactlyTheUnfreedBlocksNewestFirst)
{
    TempDir dir;
    ProcessResult r = runChild("leaks", dir.path() + ",leaks");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    // The id line, then the header address of the third block, then that of the first.
    ASSERT_EQ(out.size(), 3u) << r.out;
    const Ids ids = idsOf(r.out);
    // The child prints %p; the file prints the same address as full-width hex.
    auto addr = [](const std::string& p) {
        // Base 16 lets stoull accept the "0x" prefix that %p prints, so "0x55d0c0a2b2a0" becomes
        // "000055d0c0a2b2a0".
        unsigned long long value = std::stoull(p, nullptr, 16);
        char text[40];
        snprintf(text, sizeof text, "%016llx", value);
        return std::string(text);
    };
    const std::string leakFile =
        dir.file(std::to_string(ids.pid) + "." + std::to_string(ids.tid) + ".mem_leaks.txt");
    const std::string text = zurtest::readFile(leakFile);
    // The addresses are those of the block headers, 16 bytes before the pointers the child
    // received, and the sizes are the requested ones. The file names appear without their "child/"
    // directory. The code of the block allocated with OSS_MEM_FLAG2 differs from the other in its
    // lowest bit.
    const std::string blocks = std::string(76, '=') + "\nZIDe Unfreed Memory Blocks :\n" +
                               std::string(76, '=') + "\n" +
                               "Addr: " + addr(out[1]) +
                               " Code: 0xc4f055e1 Size: 30 Line: 103 File: third.cpp\n" +
                               "Addr: " + addr(out[2]) +
                               " Code: 0xc4f055e0 Size: 10 Line: 101 File: first.cpp\n" +
                               std::string(76, '=') + "\n";
    // Stops here if the file is too short, since the unsigned subtraction below would wrap and
    // substr would throw.
    ASSERT_GE(text.size(), blocks.size());
    EXPECT_EQ(text.substr(text.size() - blocks.size()), blocks);
    const std::string help = "ZUR Support and Development can generate a report of possible "
                             "memory leaks\nusing the following command from any uselvl'd "
                             "build:\nperl -S zurreportleaks -path " +
                             dir.path() + "\n\n";
    // Offset 77 leaves room for a line of 76 characters and its newline.
    EXPECT_EQ(text.find(help), 77u) << "the long banner follows the first line of stars";
}

// The child writes to index 4998 of a block of 4,997 bytes, whose last requested byte has index
// 4996. The damage is noticed when the block is freed, and the two levels word the report
// differently.
TEST(OssMemProcess, OneDamagedPadByteGivesOneReportAndTheBlockIsFreed)
{
    struct Case {
        const char* level;
        const char* report;
    };
    const Case cases[] = {
        {"LIGHT", "Expr       = Back memory pad corruption found at:\n"},
        {"LEAKS", "Expr       = Back Uint8 memory pad corruption found at:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        TempDir dir;
        ProcessResult r = runChild("corrupt", dir.path() + "," + c.level);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> out = lines(r.out);
        ASSERT_EQ(out.size(), 3u) << r.out;
        // Damage doesn't make the free fail: it returns 0, clears the caller's pointer, and the
        // heap's bytes in use drop back to the count taken before the block was allocated.
        EXPECT_EQ(out[1], "free=0x0 pointer=null released=yes");
        const Ids ids = idsOf(r.out);
        const std::string report = zurtest::readFile(
            dir.file("p" + std::to_string(ids.pid) + "t" + std::to_string(ids.tid) + ".mem"));
        // The shorter text is also part of "NON-FATAL ASSERTION FAILED!!!", so a count of 1 rules
        // out a second report of either kind.
        EXPECT_EQ(countOf(report, "ASSERTION FAILED!!!"), 1u) << report;
        // With start position 0, rfind can match only at the beginning, so this checks that the
        // report opens with the line.
        EXPECT_EQ(report.rfind("NON-FATAL ASSERTION FAILED!!!\n", 0), 0u);
        EXPECT_EQ(countOf(report, c.report), 1u) << report;
        EXPECT_NE(report.find("File       = child/damaged.cpp\nLine       = 203\n"),
                  std::string::npos);
        EXPECT_NE(report.find("Stacktrace = \n"), std::string::npos);
        if (std::string(c.level) == "LEAKS") {
            // Only the keeper is left at exit: the damaged block left the list.
            const std::string leaks = zurtest::readFile(dir.file(
                std::to_string(ids.pid) + "." + std::to_string(ids.tid) + ".mem_leaks.txt"));
            EXPECT_EQ(countOf(leaks, "Addr: "), 1u) << leaks;
            EXPECT_NE(leaks.find("Size: 16 Line: 201 File: keeper.cpp"), std::string::npos);
        }
    }
}

}  // namespace
