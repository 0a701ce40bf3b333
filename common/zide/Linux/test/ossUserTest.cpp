// ossUserTest.cpp - tests of the effective-user switch, the user information
// queries and the password prompt.
//
// The switch tests run in forked children (the switch is process-wide) and
// need root; the prompt tests drive ossgetpass in a child on a pseudo-terminal,
// as a person at a terminal would.
#include "ossUser.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "ZurTest.h"
#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossError.h"
#include "ossLogCapture.h"
#include "ossParam.h"

namespace {

using osstest::CapturedRecord;
using osstest::LogCapture;

constexpr uid_t kSafeUser = 65534;  // nobody

// Runs body in a forked child; returns its exit status (or 128 + signal) and
// what it wrote to the report pipe.
template <typename Body>
std::pair<int, std::string> inChild(Body body)
{
    // Runs in the parent up to the fork. A body that returns has its report sent in one write just
    // before the child exits, so a child that dies or execs another program early yields an empty
    // report.
    int fds[2];
    if (pipe(fds) != 0) {
        return {-1, "pipe failed"};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string report;
        const int status = body(report);
        (void)!write(fds[1], report.data(), report.size());
        // _exit skips the exit handlers and the flushing of stdio buffers inherited from the test
        // process, which would otherwise run or print a second time.
        _exit(status);
    }
    // The parent has to drop its own write end, or the read loop below would never see the end of
    // the pipe.
    close(fds[1]);
    std::string report;
    char buffer[512];
    ssize_t n;
    // Reading to the end comes before waitpid: a child whose report overfilled the pipe would
    // block in write and never exit if the parent waited first.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        report.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by SIGABRT (6) comes back as 134, which no status used by the bodies here can
    // be mistaken for.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return {code, report};
}

std::string describeFile(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return "missing";
    }
    return "owner=" + std::to_string(st.st_uid);
}

// A folder anyone may create files in.
struct SharedFolder {
    zurtest::TempDir dir;
    // The folder is made by root, so without this the safe user could not create a file in it. An
    // explicit chmod is not reduced by the umask, as a mode given at creation would be.
    SharedFolder() { chmod(dir.path().c_str(), 01777); }
};

TEST(OssSetEffectiveUID, RootSwitchesToTheSafeUserAndBack)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    SharedFolder folder;
    const std::string file = folder.dir.file("as-safe-user");
    auto [status, report] = inChild([&](std::string& out) {
        ossInitStartingUid();
        ossSaveSafeUID(kSafeUser);
        // The odd start value shows that the switch really stores the previous effective user:
        // saved=0 in the report cannot be left over from initialisation.
        uint32_t saved = 12345;
        const EcfErrorCode rc = ossSetEffectiveUID(&saved);
        const uid_t during = geteuid();
        // The owner of a new file is the kernel's own evidence of the effective user, independent
        // of geteuid. The parent looks at it after the child has ended.
        const int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0600);
        if (fd >= 0) {
            close(fd);
        }
        const EcfErrorCode back = ossRestoreEffectiveUID(saved);
        out = "rc=" + std::to_string(rc) + " saved=" + std::to_string(saved) +
              " during=" + std::to_string(during) + " back=" + std::to_string(back) +
              " after=" + std::to_string(geteuid()) + " real=" + std::to_string(getuid());
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(report, "rc=0 saved=0 during=65534 back=0 after=0 real=0");
    EXPECT_EQ(describeFile(file), "owner=65534");
}

TEST(OssSetEffectiveUID, TheSwitchObjectRestoresOnEveryWayOut)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    SharedFolder folder;
    const std::string file = folder.dir.file("early-return");
    // Both ways out run in one child, and the effective user is read once after them, so a block
    // that failed to switch back would show up in "after".
    auto [status, report] = inChild([&](std::string& out) {
        ossInitStartingUid();
        ossSaveSafeUID(kSafeUser);
        uid_t inside = 0;
        // A block left early, as a failed operation would leave it.
        auto operation = [&]() -> bool {
            OSSEffectiveUserSwitch asSafeUser;
            if (!asSafeUser.mayProceed()) {
                return false;
            }
            inside = geteuid();
            const int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0600);
            if (fd >= 0) {
                close(fd);
            }
            return false;  // early return: the destructor switches back
        };
        operation();
        // An exception leaves the block too.
        try {
            // The object lives inside the try block, so unwinding destroys it before the catch
            // clause is entered.
            OSSEffectiveUserSwitch asSafeUser;
            throw 1;
        } catch (int) {
        }
        out = "inside=" + std::to_string(inside) + " after=" + std::to_string(geteuid());
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(report, "inside=65534 after=0");
    EXPECT_EQ(describeFile(file), "owner=65534");
}

TEST(OssSetEffectiveUID, NoSwitchCases)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    struct Case {
        const char* name;
        bool becomeNobodyFirst;  // effective user not root
        std::string expected;
    };
    // The codes are in decimal because to_string prints them so: 0x90000000 is 2415919104, and
    // 0x316 adds 790, giving 2415919894.
    const Case cases[] = {
        {"started as root, no safe user: stays root", false, "rc=2415919894 euid=0"},
        {"effective user not root: nothing to do", true, "rc=2415919894 euid=65534"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [status, report] = inChild([&](std::string& out) {
            ossInitStartingUid();
            // Real and effective user become the safe user while the saved user stays 0, so the
            // process could still regain root but is not acting as root. Status 3 marks a failed
            // set-up.
            if (c.becomeNobodyFirst && setresuid(kSafeUser, kSafeUser, 0) != 0) {
                return 3;
            }
            uint32_t saved = 0;
            OSSEffectiveUserSwitch attempt;
            const EcfErrorCode rc = ossSetEffectiveUID(&saved);
            out = "rc=" + std::to_string(rc) + " euid=" + std::to_string(geteuid());
            // The code for "no switch made" must not stop the caller: the object has to allow the
            // operation although nothing was switched. Status 4 reports a refusal.
            return attempt.mayProceed() ? 0 : 4;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(report, c.expected);  // 0x90000316
    }
}

TEST(OssSetEffectiveUID, RootWithoutSafeUserThatDidNotStartAsRootEnds)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    // The starting user is recorded before main, so the case needs a process
    // that really starts as another user and only then becomes root: a
    // set-user-id-root copy of a small program, started as the safe user.
    zurtest::TempDir dir;
    // The child has given up root by the time it runs the copy, so other users need search
    // permission on the folder.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    struct statvfs fs;
    ASSERT_EQ(statvfs(dir.path().c_str(), &fs), 0);
    // On such a mount the kernel ignores the set-user-id bit. The program could not become root
    // and would end with 5, which says nothing about the switch.
    if (fs.f_flag & ST_NOSUID) {
        GTEST_SKIP() << dir.path() << " is on a file system mounted nosuid";
    }
    const std::string copy = dir.file("ossUidChild");
    // A copy is used so that the owner and mode of the built program stay as they are.
    zurtest::writeFile(copy, zurtest::readFile(zurtest::buildPath("common/zide/Linux/test/ossUidChild")));
    // The owner is set before the mode because Linux clears the set-user-id bit of an executable
    // when its owner changes; the other order would lose the bit.
    ASSERT_EQ(chown(copy.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(copy.c_str(), 04755), 0);
    auto [status, report] = inChild([&](std::string&) {
        // The groups go first: once the user ids are no longer root, the process may not change
        // its group ids.
        if (setresgid(kSafeUser, kSafeUser, kSafeUser) != 0 ||
            setresuid(kSafeUser, kSafeUser, kSafeUser) != 0) {
            return 3;
        }
        // The exec sets the effective and saved user to 0 and leaves the real user at 65534, which
        // is what lets the program call setresuid(0, 0, 0). Status 4 is reached only if the exec
        // fails.
        execl(copy.c_str(), copy.c_str(), static_cast<char*>(nullptr));
        return 4;
    });
    // The status tells the outcomes apart: 0 means the switch returned, 3 or 4 that the set-up
    // here failed, 5 that the program could not become root.
    EXPECT_EQ(status, 255) << report;
}

TEST(OssGetStartingUid, RecordedOnceBeforeMain)
{
    // The one-time set-up recorded the starting user before main; later
    // calls do not record it again, whatever the process has become since.
    const uint32_t expected = getuid() == 0 ? OSS_STARTING_UID_ROOT : OSS_STARTING_UID_NOT_ROOT;
    auto [status, report] = inChild([&](std::string& out) {
        const uint32_t before = ossGetStartingUid();
        if (getuid() == 0 && setresuid(kSafeUser, kSafeUser, 0) != 0) {
            return 3;
        }
        // Called on purpose after the user has changed: a second recording would now store "not
        // root", and the two values in the report would differ for a test run as root.
        ossInitStartingUid();
        out = std::to_string(before) + "," + std::to_string(ossGetStartingUid());
        ossSaveSafeUID(77);
        out += "," + std::to_string(ossGetSafeUID());
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(report, std::to_string(expected) + "," + std::to_string(expected) + ",77");
}

// --- user information ---------------------------------------------------------

TEST(OssGetCurrentUserDisplay, CopiesOrRefuses)
{
    // The size counts the terminator, so the 10 characters of "host:10.00" need 11 bytes. A
    // refusal must leave the area as it was and log exactly one record, whose probe tells the
    // reasons apart.
    struct Case {
        const char* name;
        const char* display;  // nullptr: unset
        uint32_t size;
        EcfErrorCode rc;
        const char* text;     // what the area holds afterwards
        uint32_t probe;       // 0: no record
    };
    const Case cases[] = {
        {"10 characters into 11 bytes", "host:10.00", 11, 0, "host:10.00", 0},
        {"10 characters into 10 bytes", "host:10.00", 10, 0x90000008u, "untouched", 40},
        {"empty value", "", 1, 0, "", 0},
        {"not set", nullptr, 64, 0x90000402u, "untouched", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.display != nullptr) {
            setenv("DISPLAY", c.display, 1);
        } else {
            unsetenv("DISPLAY");
        }
        // A new capture for each case keeps the records of earlier cases out of the count.
        LogCapture log;
        char area[64];
        strcpy(area, "untouched");
        OSSUserInfoParam param = {OSS_PARAM_VERSION, c.size};
        EXPECT_EQ(ossGetCurrentUserDisplay(&param, area), c.rc);
        EXPECT_STREQ(area, c.text);
        const std::vector<CapturedRecord> records = log.records();
        if (c.probe == 0) {
            EXPECT_TRUE(records.empty());
        } else {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].funcId, ECF_FID_ossGetCurrentUserDisplay);
            EXPECT_EQ(records[0].code, c.rc);
            EXPECT_EQ(records[0].probe, c.probe);
            EXPECT_EQ(records[0].level, 5u);
        }
    }
    LogCapture log;
    // The structure carries a version the query does not accept, while its size is fine, so only
    // the version can cause the refusal.
    OSSUserInfoParam old = {20040701u, 64};
    char area[64];
    EXPECT_EQ(ossGetCurrentUserDisplay(nullptr, area), 0x9000000cu);
    EXPECT_EQ(ossGetCurrentUserDisplay(&old, area), 0x90000004u);
    ASSERT_EQ(log.records().size(), 2u);
    EXPECT_EQ(log.records()[0].probe, 1111u);
    EXPECT_EQ(log.records()[1].probe, 1112u);
}

TEST(OssGetCurrentUserName, AnswersAsTheLoginLookupDoes)
{
    LogCapture log;
    char expected[256];
    // The test asks the system the same question first, so it holds both on machines with a login
    // name and in sessions that have none.
    const int error = getlogin_r(expected, sizeof expected);
    char area[256];
    OSSUserInfoParam param = {OSS_PARAM_VERSION, sizeof area};
    const EcfErrorCode rc = ossGetCurrentUserName(&param, area);
    if (error == 0) {
        EXPECT_EQ(rc, 0u);
        EXPECT_STREQ(area, expected);
        EXPECT_TRUE(log.records().empty());
    } else {
        // No login name here (no controlling terminal): the mapped failure.
        EXPECT_EQ(rc, ossErrorMapSystem(0, 0, ECF_SYSCALL_getlogin_r, error, nullptr));
        const std::vector<CapturedRecord> records = log.records();
        ASSERT_EQ(records.size(), 1u);
        const CapturedRecord& r = records[0];
        EXPECT_EQ(r.funcId, ECF_FID_ossGetCurrentUserName);
        EXPECT_EQ(r.calledId, ECF_SYSCALL_getlogin_r);
        EXPECT_EQ(r.rcOrErrno, static_cast<uint32_t>(error));
        EXPECT_EQ(r.probe, 30u);
        ASSERT_EQ(r.items.size(), 1u);
        EXPECT_EQ(r.items[0].type, OSS_LOG_ITEM_HEX);
        EXPECT_EQ(r.items[0].number(), sizeof area);
    }
    // This comes after the record checks, so a record logged for the null parameter cannot upset
    // their counts.
    EXPECT_EQ(ossGetCurrentUserName(nullptr, area), 0x9000000cu);
}

// --- the password prompt on a pseudo-terminal -----------------------------------------

// A child process running on a new pseudo-terminal, reporting through a pipe.
class TerminalChild {
public:
    template <typename Body>
    explicit TerminalChild(Body body)
    {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        // forkpty makes the new terminal the child's controlling terminal and its standard input,
        // output and error. That is why a typed Ctrl-C reaches the child as SIGINT.
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            close(fds[0]);
            std::string report;
            const int status = body(report);
            (void)!write(fds[1], report.data(), report.size());
            close(fds[1]);
            _exit(status);
        }
        close(fds[1]);
        report_ = fds[0];
    }
    ~TerminalChild()
    {
        // Covers a test that left early through a failed ASSERT. A status of 0 or more means the
        // child was already reaped, and its process id may by then belong to another process.
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            finish();
        }
        if (master_ >= 0) {
            close(master_);
        }
        if (report_ >= 0) {
            close(report_);
        }
    }
    bool started() const { return pid_ > 0 && master_ >= 0; }

    // Reads the terminal until text has appeared (or 10 s without output).
    bool waitForOutput(const std::string& text)
    {
        // The search covers everything read since the start, so text that has already appeared is
        // found at once without waiting for a second occurrence.
        while (screen_.find(text) == std::string::npos) {
            if (!readScreen(10000)) {
                return false;
            }
        }
        return true;
    }
    // Waits until the terminal's echo is switched off (or on), up to 30 s.
    bool waitForEcho(bool on)
    {
        // 6,000 rounds of 5 ms make up the 30 s. Settings asked for through the master side are
        // those of the child's terminal, and no output is consumed here.
        for (int i = 0; i < 6000; ++i) {
            struct termios t;
            if (tcgetattr(master_, &t) == 0 && ((t.c_lflag & ECHO) != 0) == on) {
                return true;
            }
            usleep(5000);
        }
        return false;
    }
    void type(const std::string& keys) { (void)!write(master_, keys.data(), keys.size()); }
    bool echoOn()
    {
        struct termios t;
        return tcgetattr(master_, &t) == 0 && (t.c_lflag & ECHO) != 0;
    }
    // Reads the report pipe up to its first newline.
    std::string reportLine()
    {
        std::string line;
        char c;
        while (read(report_, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }
    // Waits for the child; returns its exit status or 128 + signal, and
    // collects what remains on the terminal.
    int finish()
    {
        // A child can be reaped only once, so later calls, including the destructor's check, rely
        // on the stored status.
        if (status_ >= 0) {
            return status_;
        }
        // Drain the terminal while waiting; a child still running after 30 s
        // is stuck and is killed.
        int status = 0;
        pid_t done = 0;
        for (int i = 0; i < 3000 && done == 0; ++i) {
            // Output has to be taken while waiting: a child that filled the terminal's buffer
            // would block in write and never exit.
            readScreen(10);
            done = waitpid(pid_, &status, WNOHANG);
        }
        if (done == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        while (readScreen(0)) {
        }
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }
    // Reads until the last write end of the report pipe is closed, so it blocks while the child
    // still runs; call it after finish(). The short reports fit into the pipe, so the child does
    // not need a reader to exit.
    std::string rest()
    {
        std::string all;
        char buffer[256];
        ssize_t n;
        while ((n = read(report_, buffer, sizeof buffer)) > 0) {
            all.append(buffer, static_cast<size_t>(n));
        }
        return all;
    }
    const std::string& screen() const { return screen_; }

private:
    bool readScreen(int timeoutMs)
    {
        struct pollfd p = {master_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) {
            return false;
        }
        char buffer[256];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        // On Linux, reading the master fails once the child's side is closed and its output used
        // up; this is treated like the end of output.
        if (n <= 0) {
            return false;
        }
        screen_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    int report_ = -1;
    // Stays -1 until finish() has reaped the child; real results are 0 or more.
    int status_ = -1;
    std::string screen_;
};

// Runs in the child right after the prompt returns, so the echo flag shows the state ossgetpass
// left behind on standard input.
std::string promptReport(EcfErrorCode rc, const char* text)
{
    struct termios t;
    const bool echo = tcgetattr(STDIN_FILENO, &t) == 0 && (t.c_lflag & ECHO) != 0;
    char line[200];
    snprintf(line, sizeof line, "rc=0x%08X text=[%s] echo=%d\n", rc, text, echo ? 1 : 0);
    return line;
}

TEST(OssGetpass, ReadsWithEchoOffAndRestoresIt)
{
    TerminalChild child([](std::string& out) {
        char secret[64];
        const EcfErrorCode rc = ossgetpass("Password: ", secret, sizeof secret);
        out = promptReport(rc, secret);
        return 0;
    });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForOutput("Password: "));
    // Seeing the prompt does not prove that echo is already off. Keys sent too early would be
    // echoed by the terminal and make the check on the secret fail.
    ASSERT_TRUE(child.waitForEcho(false));
    child.type("s3cret\n");
    EXPECT_EQ(child.finish(), 0);
    EXPECT_EQ(child.rest(), "rc=0x00000000 text=[s3cret] echo=1\n");
    // The prompt and the closing newline reached the terminal, the secret never.
    EXPECT_NE(child.screen().find("Password: "), std::string::npos);
    EXPECT_EQ(child.screen().find("s3cret"), std::string::npos);
}

TEST(OssGetpass, LineEndsAndOverLongLines)
{
    struct Case {
        const char* name;
        unsigned int size;
        std::string keys;
        std::string expected;
    };
    // The longest accepted text is two characters shorter than the area: with 8 bytes, "abcdef"
    // passes and "abcdefg" is refused. On a terminal that reads by lines, the first Ctrl-D only
    // hands over the pending "abc"; the second then reads as end of file.
    const Case cases[] = {
        {"carriage return ends the line", 64, "abc\r", "rc=0x00000000 text=[abc] echo=1"},
        {"end of file before a newline keeps what was typed", 64, "abc\x04\x04",
         "rc=0x00000000 text=[abc] echo=1"},
        {"over-long line is refused with an empty text", 8, "abcdefghij\n",
         "rc=0x90000008 text=[] echo=1"},
        {"seven characters fill an 8-byte area: refused", 8, "abcdefg\n",
         "rc=0x90000008 text=[] echo=1"},
        {"six characters fit an 8-byte area", 8, "abcdef\n", "rc=0x00000000 text=[abcdef] echo=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned int size = c.size;
        TerminalChild child([size](std::string& out) {
            char secret[64];
            // The fill proves that an empty text was written by the call. The array keeps its 64
            // bytes even when the call is told 8.
            memset(secret, 'X', sizeof secret);
            const EcfErrorCode rc = ossgetpass("Password: ", secret, size);
            out = promptReport(rc, secret);
            // The next reader gets the next line, not the rest of a refused one.
            (void)!write(STDOUT_FILENO, "ready\n", 6);
            char next[64] = {0};
            // For the refused "abcdefghij" this read must return "next" and its newline; a tail
            // such as "hij" here would mean the rest of the line was left for the next reader.
            const ssize_t n = read(STDIN_FILENO, next, sizeof next - 1);
            out += "next=[" + std::string(next, n > 0 ? static_cast<size_t>(n) : 0) + "]";
            return 0;
        });
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.waitForOutput("Password: "));
        ASSERT_TRUE(child.waitForEcho(false));
        child.type(c.keys);
        // The second line is typed only after the prompt has returned, so it can neither be read
        // as part of the password nor be lost if pending input is discarded.
        ASSERT_TRUE(child.waitForOutput("ready"));
        child.type("next\n");
        EXPECT_EQ(child.finish(), 0);
        EXPECT_EQ(child.rest(), c.expected + "\nnext=[next\n]");
        EXPECT_EQ(child.screen().find("abc"), std::string::npos);  // never echoed
    }
}

// -1 means the handler has not run; afterwards both flags are 0 or 1.
volatile sig_atomic_t g_echoWhenHandled = -1;
volatile sig_atomic_t g_actionRestoredWhenHandled = -1;
// A signal handler receives no user data, so the child leaves the pipe's write end here before it
// installs the handler.
int g_reportFd = -1;

void ownInterruptHandler(int)
{
    struct termios t;
    g_echoWhenHandled = tcgetattr(STDIN_FILENO, &t) == 0 && (t.c_lflag & ECHO) != 0;
    struct sigaction current;
    // A null new action only queries. The answer is this very handler only if the action in force
    // before the prompt is back in place.
    sigaction(SIGINT, nullptr, &current);
    g_actionRestoredWhenHandled = current.sa_handler == ownInterruptHandler;
    char line[64];
    const int n = snprintf(line, sizeof line, "handled echo=%d restored=%d\n",
                           static_cast<int>(g_echoWhenHandled),
                           static_cast<int>(g_actionRestoredWhenHandled));
    (void)!write(g_reportFd, line, static_cast<size_t>(n));
    // Status 7 shows that the process ended here and not by returning from the prompt.
    _exit(7);
}

TEST(OssGetpass, CtrlCRestoresTheTerminalBeforeThePreviousActionRuns)
{
    // A separate pipe is needed because the handler ends the process before TerminalChild can send
    // its own report.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    TerminalChild child([&fds](std::string&) {
        close(fds[0]);
        g_reportFd = fds[1];
        struct sigaction own;
        memset(&own, 0, sizeof own);
        own.sa_handler = ownInterruptHandler;
        sigemptyset(&own.sa_mask);
        // Installed before the prompt starts, so this is the previous action that ossgetpass has
        // to put back.
        sigaction(SIGINT, &own, nullptr);
        char secret[64];
        ossgetpass("Password: ", secret, sizeof secret);
        return 0;  // not reached: the handler ends the process
    });
    // Without this the read loop at the end would wait for ever on the parent's own write end.
    close(fds[1]);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForOutput("Password: "));
    ASSERT_TRUE(child.waitForEcho(false));
    child.type("ab\x03");
    EXPECT_EQ(child.finish(), 7);
    std::string report;
    char buffer[128];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        report.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    EXPECT_EQ(report, "handled echo=1 restored=1\n");
}

TEST(OssGetpass, CtrlCWithTheDefaultActionEndsTheProcessWithEchoBackOn)
{
    TerminalChild child([](std::string&) {
        // Set explicitly because an ignored SIGINT would be inherited from whatever started the
        // tests.
        signal(SIGINT, SIG_DFL);
        char secret[64];
        ossgetpass("Password: ", secret, sizeof secret);
        return 0;  // not reached
    });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForOutput("Password: "));
    ASSERT_TRUE(child.waitForEcho(false));
    child.type("\x03");
    // The terminal outlives the child's settings change, so an echo left off by the dying process
    // would still be visible here and fail the wait.
    ASSERT_TRUE(child.waitForEcho(true));
    EXPECT_EQ(child.finish(), 128 + SIGINT);
}

TEST(OssGetpass, StandardInputNotATerminalReadsNothing)
{
    auto [status, report] = inChild([](std::string& out) {
        int in[2];
        if (pipe(in) != 0) {
            return 3;
        }
        (void)!write(in[1], "secret\n", 7);
        // With the write end closed, a read finds the 7 bytes and then the end of file, so nothing
        // in this test can block on the pipe.
        close(in[1]);
        dup2(in[0], STDIN_FILENO);
        close(in[0]);
        // No controlling terminal either: the prompt goes to standard output.
        setsid();
        int devnull = open("/dev/null", O_WRONLY);
        // Keeps the prompt out of the test program's own output.
        dup2(devnull, STDOUT_FILENO);
        char secret[16];
        memset(secret, 'X', sizeof secret);
        const EcfErrorCode rc = ossgetpass("Password: ", secret, sizeof secret);
        char left[16] = {0};
        // All 7 bytes of "secret" and its newline must still be there, which shows that the
        // refusal came before any read.
        const ssize_t n = read(STDIN_FILENO, left, sizeof left - 1);
        char line[128];
        snprintf(line, sizeof line, "rc=0x%08X text=[%s] left=%zd", rc, secret, n);
        out = line;
        return 0;
    });
    EXPECT_EQ(status, 0);
    // Not a terminal: refused, the text empty, the input untouched.
    EXPECT_EQ(report, "rc=0x900004FB text=[] left=7");
}

TEST(OssGetpass, SizeZero)
{
    char area[4] = {'a', 'b', 'c', 0};
    EXPECT_EQ(ossgetpass("", area, 0), 0x90000008u);
    EXPECT_EQ(area[0], '\0');
    // A null area must get the same refusal without being written to.
    EXPECT_EQ(ossgetpass("", nullptr, 0), 0x90000008u);
}

}  // namespace
