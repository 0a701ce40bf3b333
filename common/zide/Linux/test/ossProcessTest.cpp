// ossProcessTest.cpp - starting programs: plain, detached and waited starts,
// waiting, and the parameter checks.
#include "ossProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "ZurTest.h"
#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossLogCapture.h"
#include "ossParam.h"

namespace {

using osstest::LogCapture;

// An argument block: the strings, each terminated, then an empty string.
std::string block(std::initializer_list<const char*> strings)
{
    // Builds the packed form that the arguments and environment fields take: {"-c", "exit 3"}
    // becomes "-c", NUL, "exit 3", NUL, NUL, 11 bytes in all. std::string keeps the embedded NULs,
    // so c_str() hands over the whole block. The records hold only that pointer, so the returned
    // string must outlive the start.
    std::string b;
    for (const char* s : strings) {
        b += s;
        b += '\0';
    }
    // This NUL is the empty string that ends the block. With no strings at all it is the only
    // byte, which means "no arguments".
    b += '\0';
    return b;
}

std::string linkOf(const std::string& path)
{
    // readlink writes no terminator, so the text is built from the returned length. Any failure
    // gives "", and the detached test relies on that to see that a descriptor does not exist.
    char target[PATH_MAX];
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n < 0 ? "" : std::string(target, static_cast<size_t>(n));
}

// True once process pid, a started `sleep`, is asleep in its nanosleep:
// its start-up (the loader, the locale files it opens and closes) is over.
// The kernel tells by the function the process waits in, or by the system
// call it is in (35 nanosleep, 230 clock_nanosleep of a 64-bit program).
bool asleepInNanosleep(pid_t pid)
{
    // If the process is already gone, neither file opens and the result is false.
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream wchan(proc + "/wchan");
    std::string function;
    // A substring search, because the kernel function's name carries a prefix, as in
    // hrtimer_nanosleep. When the file is unreadable or names no function, the system call number
    // below decides.
    if (std::getline(wchan, function) && function.find("nanosleep") != std::string::npos) {
        return true;
    }
    std::ifstream syscall(proc + "/syscall");
    std::string number;
    // The first field is compared as text, so the word "running", which the kernel puts there for
    // a process that is not blocked, simply does not match.
    return (syscall >> number) && (number == "35" || number == "230");
}

pid_t parentOf(pid_t pid)
{
    // Reads the parent from /proc because getppid() answers only for the calling process. Gives -1
    // when the process is gone.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // rfind with position 0 tests only the start of the line. "PPid:" is 5 characters long, so
        // substr(5) leaves the tab and the number, and stol skips the tab.
        if (line.rfind("PPid:", 0) == 0) {
            return static_cast<pid_t>(std::stol(line.substr(5)));
        }
    }
    return -1;
}

TEST(OssProcess, WaitedStartsTable)
{
    // One waited start: what to run, the code create must return, and the status it must fill in.
    // In the table, kind 257 goes with an exit code and 259 with a signal number.
    struct Case {
        const char* name;
        const char* program;
        std::string arguments;
        const char* environment;  // a block, or nullptr
        EcfErrorCode rc;
        OSSProcessStatus status;
    };
    // Kept in a named string because the table stores only its c_str() pointer.
    const std::string env = block({"ZIDE_PROCESS_TEST=yes"});
    // In the signal case "$$" is the shell's own pid, so the shell kills itself. The environment
    // case also tests that HOME is empty, which shows that the block replaces the inherited
    // environment instead of adding to it. A missing program gives both an error code and an exit
    // status.
    const Case cases[] = {
        {"exit code 3", "sh", block({"-c", "exit 3"}), nullptr, 0, {257, 3, 0}},
        {"exit code 0", "true", block({}), nullptr, 0, {257, 0, 0}},
        {"killed by a signal", "sh", block({"-c", "kill -9 $$"}), nullptr, 0, {259, 0, 9}},
        {"environment block with execve", "/bin/sh",
         block({"-c", "test \"$ZIDE_PROCESS_TEST\" = yes && test -z \"$HOME\""}), env.c_str(), 0,
         {257, 0, 0}},
        {"working directory is /", "sh", block({"-c", "test \"$(pwd)\" = /"}), nullptr, 0,
         {257, 0, 0}},
        {"missing program", "zide-no-such-program", block({}), nullptr, ECF_FILE_DOESNT_EXIST,
         {257, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OSSProcessParam param = {OSS_PARAM_VERSION, c.program, c.arguments.c_str(),
                                 c.environment, OSS_PROCESS_WAIT};
        OSSHProcess process;
        int32_t pid = 0;
        // No case expects a 7, so a field that create leaves unwritten shows up as a mismatch.
        OSSProcessStatus status = {7, 7, 7};
        EXPECT_EQ(process.create(&param, &pid, &status), c.rc);
        // Checked for the missing program too: a process was started for it before the program
        // could not be found.
        EXPECT_GT(pid, 0);
        EXPECT_EQ(status.kind, c.status.kind);
        EXPECT_EQ(status.exitCode, c.status.exitCode);
        EXPECT_EQ(status.signalNumber, c.status.signalNumber);
        // The program was waited for by the intermediate child.
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    }
}

TEST(OssProcess, WaitedStartIgnoresAnotherChildThatEnds)
{
    // Another child of the caller ends first and stays unwaited (a zombie);
    // the start must wait for its own child, not take this one.
    pid_t other = fork();
    ASSERT_NE(other, -1);
    if (other == 0) {
        // _exit skips the exit handlers and stdio buffers copied from the test process, which
        // would otherwise run and be flushed twice.
        _exit(42);
    }
    siginfo_t info;
    memset(&info, 0, sizeof info);
    // Blocks until the child has ended, and WNOWAIT leaves it waitable. The zombie therefore
    // certainly exists before the start below begins to wait.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(other), &info, WEXITED | WNOWAIT), 0);

    const std::string args = block({"-c", "exit 3"});
    OSSProcessParam param = {OSS_PARAM_VERSION, "sh", args.c_str(), nullptr, OSS_PROCESS_WAIT};
    OSSHProcess process;
    int32_t pid = 0;
    OSSProcessStatus status = {};
    EXPECT_EQ(process.create(&param, &pid, &status), 0u);
    EXPECT_EQ(status.kind, 257u);
    // A wait for any child could have picked up the zombie and reported 42 here.
    EXPECT_EQ(status.exitCode, 3u);

    int otherStatus = 0;
    // Fails with -1 if the start consumed the other child's status.
    ASSERT_EQ(waitpid(other, &otherStatus, 0), other) << "the other child is still ours to wait";
    EXPECT_EQ(WEXITSTATUS(otherStatus), 42);
}

TEST(OssProcess, DetachedStartIsNotOurChildAndHasNullDescriptors)
{
    // ownGroup tells whether the started program must lead its own process group.
    struct Case {
        const char* name;
        uint32_t flags;
        bool ownGroup;
    };
    const Case cases[] = {
        {"detached", OSS_PROCESS_DETACHED, false},
        {"detached in a new process group", OSS_PROCESS_DETACHED | OSS_PROCESS_NEW_GROUP, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs `sleep 30`, long enough to inspect the live process through /proc; it is killed at
        // the end of each case.
        const std::string args = block({"30"});
        OSSProcessParam param = {OSS_PARAM_VERSION, "sleep", args.c_str(), nullptr, c.flags};
        OSSHProcess process;
        int32_t pid = 0;
        // Starts at 7 so that the zero expected below proves create wrote the field.
        OSSProcessStatus status = {7, 7, 7};
        ASSERT_EQ(process.create(&param, &pid, &status), 0u);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(status.kind, 0u) << "no status for a detached start";
        // Signal 0 delivers nothing and only checks that the process exists.
        EXPECT_EQ(kill(pid, 0), 0) << "alive";
        EXPECT_NE(parentOf(pid), getpid());
        // Cleared so that ECHILD below can only come from this waitpid.
        errno = 0;
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
        // Wait until the program sleeps (up to 60 s: a loaded machine can be
        // slow to run the exec).  Before, its loader and its locale set-up
        // open files of their own for a moment; a descriptor the start left
        // open would still be there.
        bool asleep = false;
        // Polls every 10 ms, at most 6000 times, which makes the 60 s. The assignment inside the
        // condition keeps the last answer, so the loop ends without another pause once the program
        // sleeps.
        for (int i = 0; i < 6000 && !(asleep = asleepInNanosleep(pid)); ++i) {
            usleep(10000);
        }
        EXPECT_TRUE(asleep) << "the started program sleeps";
        // Shows that the exec has taken place: until then the link would still name the program
        // that did the fork.
        EXPECT_NE(linkOf("/proc/" + std::to_string(pid) + "/exe").find("sleep"), std::string::npos);
        for (int fd = 0; fd < 3; ++fd) {
            EXPECT_EQ(linkOf("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)),
                      "/dev/null")
                << "descriptor " << fd;
        }
        // New descriptors take the lowest free number, so 3 is the first place a leftover would be
        // seen.
        EXPECT_EQ(linkOf("/proc/" + std::to_string(pid) + "/fd/3"), "") << "nothing else open";
        // Compares two truth values, so the plain detached case also proves that the program does
        // not lead a group.
        EXPECT_EQ(getpgid(pid) == pid, c.ownGroup);
        // The program is not our child, so there is nothing to wait for afterwards.
        kill(pid, SIGKILL);
    }
}

TEST(OssProcess, PlainStartAndWait)
{
    // killIt makes the test end the program itself instead of letting it exit.
    struct Case {
        const char* name;
        std::string arguments;
        bool killIt;
        OSSProcessStatus status;
    };
    const Case cases[] = {
        {"exit code 5", block({"-c", "exit 5"}), false, {257, 5, 0}},
        {"killed with SIGKILL", block({"-c", "sleep 30"}), true, {259, 0, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Flags 0 leave the program a direct child of the test, which is why process.wait can
        // collect it below.
        OSSProcessParam param = {OSS_PARAM_VERSION, "sh", c.arguments.c_str(), nullptr, 0};
        OSSHProcess process;
        int32_t pid = 0;
        ASSERT_EQ(process.create(&param, &pid, nullptr), 0u);
        ASSERT_GT(pid, 0);
        if (c.killIt) {
            // The signal may arrive before or after the exec. SIGKILL cannot be caught, so the
            // status is the same either way.
            kill(pid, SIGKILL);
        }
        OSSProcessStatus status = {7, 7, 7};
        EXPECT_EQ(process.wait(pid, &status), 0u);
        EXPECT_EQ(status.kind, c.status.kind);
        EXPECT_EQ(status.exitCode, c.status.exitCode);
        EXPECT_EQ(status.signalNumber, c.status.signalNumber);
        // Waiting again: no such child, unlogged.
        LogCapture log;
        // The first wait already collected the child. The capture begins after that wait, so it
        // covers this call alone.
        EXPECT_EQ(process.wait(pid, &status), ECF_PROCESS_NO_CHILD);
        EXPECT_TRUE(log.records().empty());
    }
}

TEST(OssProcess, DescriptorsTheCallerDidNotPassAreClosed)
{
    int fds[2];
    // Descriptors from pipe() survive an exec, so their absence in the program shows that the
    // start closed them.
    ASSERT_EQ(pipe(fds), 0);  // not close-on-exec
    const std::string script = "test ! -e /proc/self/fd/" + std::to_string(fds[0]);
    const std::string args = block({"-c", script.c_str()});
    OSSProcessParam param = {OSS_PARAM_VERSION, "sh", args.c_str(), nullptr, OSS_PROCESS_WAIT};
    OSSHProcess process;
    int32_t pid = 0;
    OSSProcessStatus status = {};
    EXPECT_EQ(process.create(&param, &pid, &status), 0u);
    // `test ! -e` exits with 0 when the descriptor is absent and with 1 when it is there.
    EXPECT_EQ(status.exitCode, 0u) << "descriptor " << fds[0] << " reached the program";

    // With the keep flag the program gets them.
    const std::string keepScript = "test -e /proc/self/fd/" + std::to_string(fds[0]);
    const std::string keepArgs = block({"-c", keepScript.c_str()});
    OSSProcessParam keep = {OSS_PARAM_VERSION, "sh", keepArgs.c_str(), nullptr,
                            OSS_PROCESS_WAIT | OSS_PROCESS_KEEP_FILES};
    // The opposite script against the same open pipe, started through the same object.
    EXPECT_EQ(process.create(&keep, &pid, &status), 0u);
    EXPECT_EQ(status.exitCode, 0u);
    // Closed only now, because the second script must still find fds[0].
    close(fds[0]);
    close(fds[1]);
}

TEST(OssProcess, ParameterChecks)
{
    const std::string args = block({});
    // nullRecord passes no record at all; probe is the number the single log record must carry.
    struct Case {
        const char* name;
        bool nullRecord;
        uint32_t version;
        const char* program;
        uint32_t flags;
        EcfErrorCode rc;
        uint32_t probe;
    };
    const Case cases[] = {
        {"no record", true, OSS_PARAM_VERSION, "true", 0, ECF_INVALID_PARAMETER, 1111},
        {"old version", false, 20040701u, "true", 0, ECF_INVALID_VERSION, 1112},
        {"no program", false, OSS_PARAM_VERSION, nullptr, 0, ECF_INVALID_PARAMETER, 30},
        {"flags 8 alone", false, OSS_PARAM_VERSION, "true", 8, ECF_INVALID_PARAMETER, 30},
        {"flags 0x1B", false, OSS_PARAM_VERSION, "true", 0x1B, ECF_INVALID_PARAMETER, 30},
        {"flags 32", false, OSS_PARAM_VERSION, "true", 32, ECF_INVALID_PARAMETER, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        OSSProcessParam param = {c.version, c.program, args.c_str(), nullptr, c.flags};
        OSSHProcess process;
        int32_t pid = 0;
        // The record is built afresh for each case, since create may change its flags.
        EXPECT_EQ(process.create(c.nullRecord ? nullptr : &param, &pid, nullptr), c.rc);
        const auto records = log.recordsOf(ECF_FID_OSSHProcess_create);
        // An ASSERT, because the lines below index records[0].
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].probe, c.probe);
        EXPECT_EQ(records[0].level, 3u);
    }
    // A plain start keeps only the new-group bit in the caller's record.
    OSSProcessParam reduced = {OSS_PARAM_VERSION, "true", args.c_str(), nullptr, 0x14};
    OSSHProcess process;
    int32_t pid = 0;
    ASSERT_EQ(process.create(&reduced, &pid, nullptr), 0u);
    // 0x14 is 0x10 plus 0x04, and only 0x10 is left. The start writes to the caller's record, so a
    // record used again carries the reduced flags.
    EXPECT_EQ(reduced.flags, 0x10u);
    OSSProcessStatus status;
    // Collects the child so that no zombie is left for later tests.
    EXPECT_EQ(process.wait(pid, &status), 0u);
}

TEST(OssProcess, WaitBeforeAnyStart)
{
    LogCapture log;
    OSSHProcess process;
    OSSProcessStatus status;
    // The pid does not matter here, as this object has started nothing. The code differs from the
    // one for a child already waited for, and this case is logged while that one is not.
    EXPECT_EQ(process.wait(1, &status), ECF_PROCESS_NOT_CREATED);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].probe, 10u);
    EXPECT_EQ(records[0].level, 5u);
}

TEST(OssProcess, EnvironmentList)
{
    const std::string env = block({"A=1", "B=two"});
    // No arguments are given, since the list comes from the environment block alone.
    OSSProcessParam param = {OSS_PARAM_VERSION, "x", nullptr, env.c_str(), 0};
    char** list = nullptr;
    ASSERT_EQ(oss_createEnvironmentList(&param, &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list[0], "A=1");
    EXPECT_STREQ(list[1], "B=two");
    // The NULL entry ends the list, as execve requires.
    EXPECT_EQ(list[2], nullptr);
    // The caller owns the list and releases it with one free().
    free(list);
    param.environment = nullptr;
    ASSERT_EQ(oss_createEnvironmentList(&param, &list), 0);
    EXPECT_EQ(list[0], nullptr) << "one NULL entry for no block";
    free(list);
}

TEST(OssProcess, DaemonGetsRootNullDescriptorsAndNoParentOfOurs)
{
    zurtest::TempDir dir;
    const std::string report = dir.file("daemon");
    // The daemon is made from a child, so the test process keeps its own parent, folder and
    // descriptors.
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        OSSDaemonizeParam param = {OSS_PARAM_VERSION};
        // On failure the call returns here and exit code 3 reaches the test, unless the process
        // has already detached.
        if (ossDaemonizeProcess(&param) != 0) {
            _exit(3);
        }
        // Only the daemon gets here: it reports what it became.
        char cwd[PATH_MAX] = "";
        // An empty folder name leaves only six fields in the report, so the count of 7 below
        // fails.
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            cwd[0] = '\0';
        }
        std::string text = std::to_string(getpid()) + " " + std::to_string(getppid()) + " " +
                           std::to_string(getpgid(0)) + " " + cwd;
        for (int fd = 0; fd < 3; ++fd) {
            text += " " + linkOf("/proc/self/fd/" + std::to_string(fd));
        }
        // Written under another name and then renamed, which is atomic, so the polling test never
        // reads a half-written report.
        const std::string partial = report + ".part";
        zurtest::writeFile(partial, text + "\n");
        rename(partial.c_str(), report.c_str());
        // Keeps the daemon from returning into the test runner and running the remaining tests a
        // second time.
        _exit(0);
    }
    int status = 0;
    // The call ends this process while the daemon lives on, so the wait returns without waiting
    // for the report.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first parent ends with 0";
    // The detached grandchild writes its report when it runs: up to 30 s
    // on a loaded machine.
    for (int i = 0; i < 3000 && !zurtest::fileExists(report); ++i) {
        // 3000 pauses of 10 ms make the 30 s.
        usleep(10000);
    }
    ASSERT_TRUE(zurtest::fileExists(report));
    long pid = 0, ppid = 0, pgid = 0;
    char cwd[PATH_MAX], fd0[PATH_MAX], fd1[PATH_MAX], fd2[PATH_MAX];
    ASSERT_EQ(sscanf(zurtest::readFile(report).c_str(), "%ld %ld %ld %s %s %s %s", &pid, &ppid,
                     &pgid, cwd, fd0, fd1, fd2),
              7);
    // The daemon's parent must be neither the test nor the child that made the call.
    EXPECT_NE(ppid, static_cast<long>(getpid()));
    EXPECT_NE(ppid, static_cast<long>(child));
    EXPECT_EQ(pgid, pid) << "a process group of its own";
    EXPECT_STREQ(cwd, "/");
    EXPECT_STREQ(fd0, "/dev/null");
    EXPECT_STREQ(fd1, "/dev/null");
    EXPECT_STREQ(fd2, "/dev/null");
}

TEST(OssProcess, DaemonParameterChecks)
{
    // Both calls must return before anything is detached; otherwise the test process itself would
    // become the daemon. Each refusal logs one record.
    LogCapture log;
    EXPECT_EQ(ossDaemonizeProcess(nullptr), ECF_INVALID_PARAMETER);
    OSSDaemonizeParam old = {20040701u};
    EXPECT_EQ(ossDaemonizeProcess(&old), ECF_INVALID_VERSION);
    EXPECT_EQ(log.recordsOf(ECF_FID_ossDaemonizeProcess).size(), 2u);
}

TEST(OssProcess, Identifiers)
{
    // The casts match the unsigned type that the comparison uses for the process numbers.
    EXPECT_EQ(ossProcessID(), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(ossProcessParentID(), static_cast<uint32_t>(getppid()));
}

}  // namespace
