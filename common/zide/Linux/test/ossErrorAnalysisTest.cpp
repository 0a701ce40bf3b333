// ossErrorAnalysisTest.cpp - the self-diagnosis after real failures: which
// analyses a failure gets, the path-permission walk, and the records written
// behind the failure record by a child acting as an unprivileged user with a
// log facility on a file.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZurTest.h"
#include "ecf.h"
#include "ossErrorAnalysis.h"
#include "ossFile.h"
#include "ossFileTestEnv.h"

namespace {

using osstest::FileEnv;
using osstest::kNobody;
using osstest::kVersion;
using osstest::LogRecord;

const uint64_t U = OSS_ANALYSIS_USER_INFO;
const uint64_t L = OSS_ANALYSIS_ULIMIT_INFO;
// Counts as four in the announced total, where each other bit counts as one: U | L | M gives 1 + 1
// + 4 = 6.
const uint64_t M = OSS_ANALYSIS_MEMORY_INFO;
const uint64_t T = OSS_ANALYSIS_TARGET_FILE_INFO;
const uint64_t IO = OSS_ANALYSIS_IO_ATTEMPT;
const uint64_t P = OSS_ANALYSIS_PATH_PERMISSION;
const uint64_t FS = OSS_ANALYSIS_FILE_SYSTEM;

struct MaskCase {
    const char* name;
    EcfFunctionId call;
    int32_t error;
    uint64_t mask;
    uint32_t count;
};

// Feeds each pair of call and error to ossSetIOErrorAnalysisRequired and compares both results.
// Neither half of a pair decides alone: EACCES picks U | P for open, T for mmap and nothing for
// opendir, and EBADF picks three analyses for pwrite but none for close.
TEST(ErrorAnalysisChoice, MaskAndCountRules)
{
    const MaskCase cases[] = {
        {"open EACCES", ECF_SYSCALL_open, EACCES, U | P, 2},
        {"unlink EPERM", ECF_SYSCALL_unlink, EPERM, U | P, 2},
        {"stat ENOTDIR", ECF_SYSCALL_stat, ENOTDIR, U | T | P, 3},
        {"realpath ENOTDIR", ECF_SYSCALL_realpath, ENOTDIR, U | T | P, 3},
        {"lstat EOVERFLOW", ECF_SYSCALL_lstat, EOVERFLOW, L | T, 2},
        {"open ENOENT", ECF_SYSCALL_open, ENOENT, 0, 0},
        {"read EIO", ECF_SYSCALL_read, EIO, U | T | IO, 3},
        {"pwrite EBADF", ECF_SYSCALL_pwrite, EBADF, U | T | IO, 3},
        {"write ENOSPC", ECF_SYSCALL_write, ENOSPC, U | L | T | IO | FS, 5},
        {"write EFBIG", ECF_SYSCALL_write, EFBIG, U | L | T | IO | FS, 5},
        {"open ENOMEM", ECF_SYSCALL_open, ENOMEM, U | L | M, 6},
        {"write ENOMEM", ECF_SYSCALL_write, ENOMEM, U | L | M | T | IO, 8},
        {"open EMFILE", ECF_SYSCALL_open, EMFILE, U | L | T, 3},
        {"close ENFILE", ECF_SYSCALL_close, ENFILE, U | L | T, 3},
        {"fork EAGAIN", ECF_SYSCALL_fork, EAGAIN, U | L, 2},
        {"fork ENOMEM", ECF_SYSCALL_fork, ENOMEM, U | L | M, 6},
        {"ftruncate EACCES", ECF_SYSCALL_ftruncate, EACCES, U | P, 2},
        {"ftruncate EINVAL", ECF_SYSCALL_ftruncate, EINVAL, U | T, 2},
        {"mmap EACCES", ECF_SYSCALL_mmap, EACCES, T, 1},
        {"mmap EINVAL", ECF_SYSCALL_mmap, EINVAL, 0, 0},
        {"opendir EACCES", ECF_SYSCALL_opendir, EACCES, 0, 0},
        {"close EBADF", ECF_SYSCALL_close, EBADF, 0, 0},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        OSSErrorAnalysisParam param = {};
        param.version = kVersion;
        param.kind = OSS_ERROR_ANALYSIS_IO;
        param.sysCallId = c.call;
        param.sysErrno = c.error;
        // No row expects this value, so a call that picks nothing passes only if it stores 0 in
        // both places.
        uint64_t mask = 0xdead;
        uint32_t count = 0xdead;
        ossSetIOErrorAnalysisRequired(&param, &mask, &count);
        EXPECT_EQ(mask, c.mask);
        EXPECT_EQ(count, c.count);
    }
}

// The line of the walk for one prefix, from the test's own lstat.
std::string walkLine(const std::string& prefix)
{
    struct stat st;
    // lstat looks at the last component itself, so a link shows its own owner and mode and not
    // those of its target.
    EXPECT_EQ(lstat(prefix.c_str(), &st), 0) << prefix;
    const size_t slash = prefix.rfind('/');
    // The root is the one prefix with nothing behind its last slash, so it is shown whole;
    // /tmp/locked is shown as locked.
    const std::string last = prefix == "/" ? prefix : prefix.substr(slash + 1);
    char line[4200];
    // The mode is in octal without the file type: a directory of mode 0 owned by 0:0 gives 0:0:0
    // (locked) behind three blanks.
    snprintf(line, sizeof line, "   %u:%u:%o (%s%s)\n", static_cast<unsigned>(st.st_uid),
             static_cast<unsigned>(st.st_gid), static_cast<unsigned>(st.st_mode & 07777),
             last.c_str(), S_ISLNK(st.st_mode) ? " is a link" : "");
    return line;
}

const char kWalkHeader[] =
    "Information of each subdirectory leading up to the first inaccessible one is shown in the "
    "format below :\n   <UID>:<GID>:<permissions> (subdirectories)\n\n";
// Expected only when a deeper component could not be examined. It brings its own newline in front
// and has none behind.
const char kCannotDescend[] = "\n Cannot descend any further than the above subdirectory.";

// Every prefix of an absolute path, the leading "/" in the first.
std::vector<std::string> prefixesOf(const std::string& path)
{
    std::vector<std::string> out;
    // Starting at 1 skips the leading slash, so the root itself is no entry: /tmp/a/b gives /tmp
    // and /tmp/a here, and /tmp/a/b from the push after the loop.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        out.push_back(path.substr(0, at));
    }
    out.push_back(path);
    return out;
}

// Walks a path blocked by a directory without permissions, then an existing path that ends in a
// link. The parent builds the expected texts beforehand; the child compares them with what an
// unprivileged user gets.
TEST(ErrorAnalysisPath, WalkStopsAtTheFirstPrefixThatCannotBeExamined)
{
    FileEnv env;
    const std::string locked = env.file("locked");
    // Mode 0 denies search permission even to the owner, so the test also works without root,
    // where the child keeps its own user.
    ASSERT_EQ(mkdir(locked.c_str(), 0), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    ASSERT_EQ(symlink(locked.c_str(), env.file("link").c_str()), 0);
    // inner is never created. The last line shown is that of locked, because examining it needs
    // search permission only on its parent.
    const std::string target = locked + "/inner/file";
    std::string expected = kWalkHeader;
    for (const std::string& prefix : prefixesOf(locked)) {
        expected += walkLine(prefix);
    }
    expected += kCannotDescend;
    std::string linkExpected = kWalkHeader;
    for (const std::string& prefix : prefixesOf(env.file("link"))) {
        linkExpected += walkLine(prefix);
    }
    const std::string viaLink = env.file("link") + "/";
    const int result = zurtest::runInChild([&]() {
        // The group has to go first, because after setuid the process may no longer change it.
        // Root must step down since it may search a directory of mode 0.
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            return 100;
        }
        std::vector<char> out(OSS_ANALYSIS_PATH_PERMISSION_SIZE);
        if (ossErrorDiagnosePathPermission(target.c_str(), out.data()) != 0) {
            return 1;
        }
        if (std::string(out.data()) != expected) {
            // An EXPECT in the child would not reach the parent's results, so the texts go to
            // standard error and the return code tells which comparison failed.
            fprintf(stderr, "%s\n---\n%s\n", out.data(), expected.c_str());
            return 2;
        }
        // A trailing "/" is dropped; the link is shown as a link and the walk
        // of an existing path ends without the closing sentence.
        if (ossErrorDiagnosePathPermission(viaLink.c_str(), out.data()) != 0) {
            return 3;
        }
        if (std::string(out.data()) != linkExpected) {
            fprintf(stderr, "%s\n---\n%s\n", out.data(), linkExpected.c_str());
            return 4;
        }
        return 0;
    });
    EXPECT_EQ(result, 0);
}

// Overfills the buffer with the walk of a very deep tree and checks which lines are kept, how many
// bytes are reported as dropped, and that nothing is written behind the room.
TEST(ErrorAnalysisPath, TextKeepsItsTerminatorInsideItsRoom)
{
    FileEnv env;
    // A tree deep enough that its walk does not fit 4507 bytes.
    std::string path = env.folder();
    std::vector<std::string> prefixes = prefixesOf(path);
    // Each level adds two characters to the path but a whole line to the walk. From a folder path
    // of 40 characters this makes 1980 levels, and at 15 bytes a line, as for 0:0:755 (d), about
    // 29700 bytes. Stopping at 4000 keeps the path below the Linux limit of 4096.
    while (path.size() < 4000) {
        path += "/d";
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        prefixes.push_back(path);
    }
    std::string lines = kWalkHeader;
    uint32_t dropped = 0;
    for (const std::string& prefix : prefixes) {
        const std::string line = walkLine(prefix);
        // The 1 is the terminator's byte. A line that does not fit is left out whole and its
        // length counted; the loop goes on, so a shorter line further down may still be taken.
        if (lines.size() + line.size() + 1 <= OSS_ANALYSIS_PATH_PERMISSION_SIZE) {
            lines += line;
        } else {
            dropped += static_cast<uint32_t>(line.size());
        }
    }
    // Without a dropped line the comparisons below would pass without testing the limit.
    ASSERT_GT(dropped, 0u);
    std::vector<char> out(OSS_ANALYSIS_PATH_PERMISSION_SIZE + 16, 'X');
    EXPECT_EQ(ossErrorDiagnosePathPermission(path.c_str(), out.data()), dropped);
    EXPECT_EQ(std::string(out.data()), lines);
    EXPECT_LT(strlen(out.data()), OSS_ANALYSIS_PATH_PERMISSION_SIZE);
    EXPECT_EQ(out[OSS_ANALYSIS_PATH_PERMISSION_SIZE], 'X');
    // Left for the tree's removal by the folder.
}

// The second argument is free memory in megabytes: 10 means 10 * 1048576 = 10485760 bytes. The
// line is made only for a larger request, so one of exactly 10485760 bytes returns false.
TEST(ErrorAnalysisMemory, AllocationLine)
{
    char line[OSS_ANALYSIS_ALLOCATION_SIZE] = "";
    EXPECT_FALSE(ossErrorAllocationLine(100, 3000, line, sizeof line));
    EXPECT_STREQ(line, "");
    EXPECT_TRUE(ossErrorAllocationLine(20000000, 10, line, sizeof line));
    EXPECT_STREQ(line, "Attempt to allocate 20000000 bytes when only 10485760 bytes is available.");
    EXPECT_FALSE(ossErrorAllocationLine(10485760, 10, line, sizeof line));
}

// The records that the analysis wrote, in order.
std::vector<LogRecord> analysisRecords(const FileEnv& env)
{
    std::vector<LogRecord> out;
    for (const LogRecord& r : env.allRecords()) {
        // With position 0 rfind can match only at the start, so this tests for a prefix.
        if (r.function.rfind("ossError", 0) == 0) {
            out.push_back(r);
        }
    }
    return out;
}

// The program-break line of this build.
const std::regex kBreakLine(sizeof(void*) == 8 ? "current sbrk\\(0\\) value: 0x[0-9a-f]{16}"
                                               : "current sbrk\\(0\\) value: 0x[0-9a-f]{8}");

// Follows one real failure through the log: an unprivileged child opens a file below a directory
// of mode 0, and the parent reads the failure record and the analysis behind it. The choice for
// open with EACCES is U | P, hence two announced analyses.
TEST(ErrorAnalysisRecords, OpenUnderALockedDirectory)
{
    FileEnv env;
    const std::string locked = env.file("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    const std::string target = locked + "/new.dat";
    std::string walk = kWalkHeader;
    for (const std::string& prefix : prefixesOf(locked)) {
        walk += walkLine(prefix);
    }
    walk += kCannotDescend;
    const int result = zurtest::runInChild([&]() {
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            return 100;
        }
        OSSHFile file;
        const OSSFileOpenParam param = {kVersion, target.c_str(), OSS_FILE_OPEN_ALWAYS,
                                        OSS_FILE_ACCESS_READWRITE, 0, 0600, 0};
        // The diagnosis leaves the failure's own code alone.
        return file.open(&param) == ECF_ACCESS_DENIED ? 0 : 1;
    });
    ASSERT_EQ(result, 0);
    const std::vector<LogRecord> all = env.allRecords();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].function, "OSSHFile::open");
    EXPECT_NE(all[0].text.find(OSS_ERROR_ANALYSIS_HINT_TEXT), std::string::npos);
    const LogRecord& analysis = all[1];
    EXPECT_EQ(analysis.function, "ossErrorIOAnalysis");
    EXPECT_EQ(analysis.probe, 100u);
    const std::string& text = analysis.text;
    const std::string announce = "A total of 2 analysis will be performed :\n - User info\n"
                                 " - Path access permission\n\n Target file = " +
                                 target + "\n";
    EXPECT_NE(text.find(announce), std::string::npos) << text;
    // The child acts as the unprivileged user when the test runs as root.
    const unsigned uid = geteuid() == 0 ? kNobody : getuid();
    const unsigned gid = geteuid() == 0 ? kNobody : getgid();
    char identities[300];
    snprintf(identities, sizeof identities,
             "  Real user ID of current process       = %u\n"
             "  Effective user ID of current process  = %u\n"
             "  Real group ID of current process      = %u\n"
             "  Effective group ID of current process = %u\n",
             uid, uid, gid, gid);
    EXPECT_NE(text.find(identities), std::string::npos) << text;
    // The address differs between runs, so only its form is checked.
    EXPECT_TRUE(std::regex_search(text, kBreakLine)) << text;
    EXPECT_NE(text.find(walk), std::string::npos) << text;
    // In their order: announcement, identities, break, walk.
    EXPECT_LT(text.find(announce), text.find(identities));
    EXPECT_LT(text.find(identities), text.find("current sbrk(0)"));
    EXPECT_LT(text.find("current sbrk(0)"), text.find(kWalkHeader));
    EXPECT_EQ(text.find("ulimit"), std::string::npos);
}

// A write to /dev/full fails with ENOSPC, which picks the five analyses U | L | T | IO | FS
// without the need to fill a disk. The write works on an open handle, so the record names a handle
// as its target.
TEST(ErrorAnalysisRecords, WriteToAFullDevice)
{
    FileEnv env;
    OSSHFile file;
    const OSSFileOpenParam open = {kVersion, "/dev/full", OSS_FILE_OPEN_EXISTING,
                                   OSS_FILE_ACCESS_WRITE, 0, 0, 0};
    ASSERT_EQ(file.open(&open), 0u);
    const char data[] = "data";
    const OSSFileWriteParam write = {kVersion, data, 4, 0};
    uint32_t count = 0;
    EXPECT_EQ(file.write(&write, &count), ECF_FILE_NO_SPACE);
    EXPECT_EQ(file.close(), 0u);
    const std::vector<LogRecord> records = analysisRecords(env);
    ASSERT_EQ(records.size(), 1u);
    const std::string& text = records[0].text;
    EXPECT_NE(text.find("A total of 5 analysis will be performed :\n - User info\n"
                        " - ulimit info\n - Target file info\n - I/O attempt\n - File system\n"
                        "\n Target file handle = "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Current process limits"), std::string::npos);
    EXPECT_TRUE(std::regex_search(text, kBreakLine));
    EXPECT_NE(text.find("Target File Information :"), std::string::npos);
    EXPECT_NE(text.find("I/O attempt not implemented yet.\n"), std::string::npos);
    EXPECT_NE(text.find("File System Information of the target file :\n"), std::string::npos);
    EXPECT_NE(text.find("  FS type name      = devtmpfs\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Information of each subdirectory"), std::string::npos);
}

// mmap refuses a length of 0 with EINVAL, for which the mask table gives 0. The failure itself is
// still logged, so the log holds one record in all.
TEST(ErrorAnalysisRecords, MapWithZeroLengthWritesNoAnalysis)
{
    FileEnv env;
    env.make("mapped", "content");
    const std::string path = env.file("mapped");
    OSSHFile file;
    const OSSFileOpenParam open = {kVersion, path.c_str(), OSS_FILE_OPEN_EXISTING,
                                   OSS_FILE_ACCESS_READ, 0, 0, 0};
    ASSERT_EQ(file.open(&open), 0u);
    const OSSFileMapParam map = {kVersion, 0, OSS_FILE_MAP_READ_SHARED, 0};
    void* address = nullptr;
    EXPECT_NE(file.map(&map, &address), 0u);
    EXPECT_EQ(file.close(), 0u);
    const std::vector<LogRecord> all = env.allRecords();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].function, "OSSHFile::map");
    EXPECT_TRUE(analysisRecords(env).empty());
}

// One call of ossErrorAnalysis. kind and error together decide whether a record is written;
// allocationLine allows the line about the request, which then still depends on the machine's free
// memory.
struct MemoryCase {
    const char* name;
    uint32_t kind;
    int32_t error;
    uint32_t allocSize;
    const char* announce;  // NULL: no record
    bool allocationLine;
};

// Calls ossErrorAnalysis directly, without a real failure. Kind 0 gets the memory analysis for
// ENOMEM but nothing for EMFILE, while the memory kind handles both and ignores EINVAL. With
// ENOMEM the total is 5, one for the ulimit information and four for the memory part.
TEST(ErrorAnalysisRecords, MemoryAnalysis)
{
    const MemoryCase cases[] = {
        {"ENOMEM with a huge request", OSS_ERROR_ANALYSIS_MEMORY, ENOMEM, 0xFFFFFFFFu,
         "A total of 5 analysis will be performed :\n - ulimit info\n - Memory info\n", true},
        {"EMFILE", OSS_ERROR_ANALYSIS_MEMORY, EMFILE, 16,
         "A total of 1 analysis will be performed :\n - ulimit info\n", false},
        {"kind 0 with ENOMEM, no details", OSS_ERROR_ANALYSIS_NONE, ENOMEM, 0,
         "A total of 5 analysis will be performed :\n - ulimit info\n - Memory info\n", false},
        {"kind 0 with EMFILE", OSS_ERROR_ANALYSIS_NONE, EMFILE, 0, nullptr, false},
        {"EINVAL", OSS_ERROR_ANALYSIS_MEMORY, EINVAL, 16, nullptr, false},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        FileEnv env;
        OSSErrorMemoryAnalysisDetails details = {kVersion, c.allocSize, {0, 0}};
        OSSErrorAnalysisParam param = {};
        param.version = kVersion;
        param.kind = c.kind;
        param.details = c.kind == OSS_ERROR_ANALYSIS_MEMORY ? &details : nullptr;
        param.funcId = ECF_FID_ossMemAlloc;
        param.probe = 10;
        param.sysCallId = ECF_SYSCALL_mmap;
        param.sysErrno = c.error;
        param.level = OSS_LOG_LEVEL_ERROR;
        ossErrorAnalysis(&param);
        const std::vector<LogRecord> records = analysisRecords(env);
        if (c.announce == nullptr) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        const std::string& text = records[0].text;
        EXPECT_EQ(records[0].function, "ossErrorMemoryAnalysis");
        EXPECT_NE(text.find(c.announce), std::string::npos) << text;
        // These sections are expected in each record, also for EMFILE, whose announcement lists
        // the ulimit information alone.
        EXPECT_NE(text.find("System RAM information (in megabytes) :"), std::string::npos);
        EXPECT_NE(text.find("Swap space information (in megabytes) :"), std::string::npos);
        EXPECT_NE(text.find("Virtual Memory Information (in megabytes) :"), std::string::npos);
        // The allocation line appears when the free virtual memory the
        // record reports is smaller than the request.
        std::smatch free;
        ASSERT_TRUE(std::regex_search(text, free, std::regex("  Free      = (-?[0-9]+)")));
        // The machine's own figure decides what to expect. The request of 4294967295 bytes is one
        // byte short of 4096 megabytes, so 4095 free megabytes (4293918720 bytes) are too little
        // and the line must be there, while with 4096 it must not.
        const bool tooLittle = std::stoll(free[1]) * 1048576LL < static_cast<long long>(c.allocSize);
        EXPECT_EQ(text.find("Attempt to allocate 4294967295 bytes when only " +
                            std::to_string(std::stoll(free[1]) * 1048576LL) +
                            " bytes is available.") != std::string::npos,
                  c.allocationLine && tooLittle)
            << text;
    }
    ossErrorAnalysis(nullptr);
}

}  // namespace
