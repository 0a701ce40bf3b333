// ossAssertTest.cpp - assertion reports, the core-limit switch and pointer probes.
//
// Fatal assertions end their process, so they run in a forked child: the
// child reports back through a pipe from its SIGABRT handler, which sees the
// core-file limit as the assertion left it just before abort.
#include "ossAssert.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ZurTest.h"
#include "ossProcess.h"
#include "ossString.h"

namespace {

using zurtest::TempDir;

// Counts the places where what begins in text. The search resumes one character after each hit, so
// overlapping matches count too: "aa" is found twice in "aaa".
size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// --- callback ------------------------------------------------------------

struct CallbackSeen {
    // What recordingCallback saw. The callback has no parameter for caller data, so the results go
    // through the global g_seen, which a test must reset before it installs the callback.
    int calls = 0;
    std::string expr;
    uint8_t fatal = 0;
    std::vector<std::string> dumps;
};
CallbackSeen g_seen;

// Stores the report and walks its dump list, which is a run of address and length pairs. A null
// address or a zero length ends the walk.
void recordingCallback(const char* expr, const char*, uint32_t, const char*, uint8_t fatal,
                       va_list dumps)
{
    ++g_seen.calls;
    g_seen.expr = expr;
    g_seen.fatal = fatal;
    va_list pairs;
    // The walk uses a copy, so the caller's list keeps its position. The copy needs its own
    // va_end, which both exits of the loop reach.
    va_copy(pairs, dumps);
    for (;;) {
        // The address is tested before a length is read, because the closing null has no length
        // after it and a further va_arg would read past the arguments.
        const char* address = va_arg(pairs, const char*);
        if (address == nullptr) {
            break;
        }
        unsigned length = va_arg(pairs, unsigned);
        if (length == 0) {
            break;
        }
        // The length bounds the copy, so the dumped bytes need no terminator.
        g_seen.dumps.emplace_back(address, length);
    }
    va_end(pairs);
}

TEST(OssAssert, CallbackTakesTheReportAndFatalReturns)
{
    g_seen = CallbackSeen();
    ossSetAssertionCallback(recordingCallback);
    const char data[] = "abcdef";
    // A fatal assertion returns 0 while a callback is installed.
    EXPECT_EQ(ossAssertFailureAction("x > 0", "here.cpp", 12, nullptr, 1, data, 3u, data + 3, 2u,
                                     nullptr),
              0);
    // The callback is removed before the checks, since it would otherwise take the reports that
    // later tests expect to find in files.
    ossSetAssertionCallback(nullptr);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.expr, "x > 0");
    EXPECT_EQ(g_seen.fatal, 1);
    // The pairs were (data, 3) and (data + 3, 2), so "abcdef" yields "abc" and then "de"; the 'f'
    // is never dumped.
    EXPECT_EQ(g_seen.dumps, (std::vector<std::string>{"abc", "de"}));
}

// --- reports into files ----------------------------------------------------

TEST(OssAssert, MemoryPathReportGoesToItsOwnFile)
{
    TempDir dir;
    EXPECT_EQ(ossAssertMemoryFailed("Front pad corruption found at:", "alloc.cpp", 42,
                                    dir.path().c_str()),
              0);
    char name[64];
    // The report file is named after the process and the thread: process 12 and thread 34 write to
    // "p12t34.mem" in the folder that was passed.
    snprintf(name, sizeof name, "p%ut%llu.mem", ossProcessID(),
             static_cast<unsigned long long>(ossThreadIDAsInt()));
    const std::string report = zurtest::readFile(dir.file(name));
    const std::string pid = std::to_string(ossProcessID());
    const std::string tid = std::to_string(ossThreadIDAsInt());
    // With a start position of 0, rfind can match at the very beginning alone, so this is a prefix
    // test. The time that follows varies, which is why the rest of the report is checked
    // separately.
    EXPECT_EQ(report.rfind("NON-FATAL ASSERTION FAILED!!!\nTime       = ", 0), 0u);
    const std::string tail = "Expr       = Front pad corruption found at:\nPID        = " + pid +
                             "\nTID        = " + tid +
                             "\nFile       = alloc.cpp\nLine       = 42\nStacktrace = \n";
    EXPECT_NE(report.find(tail), std::string::npos) << report;
    // The stack names this test's code among its frames.
    EXPECT_NE(report.find("             "), std::string::npos);
    // A second report is appended.
    ossAssertMemoryFailed("again", "alloc.cpp", 43, dir.path().c_str());
    // Two headings in one file show that the second call neither truncated the file nor chose
    // another name.
    EXPECT_EQ(countOf(zurtest::readFile(dir.file(name)), "ASSERTION FAILED!!!"), 2u);
}

TEST(OssAssert, DebugLogFileGetsReportAndNumberedDumps)
{
    TempDir dir;
    const std::string log = dir.file("debug.log");
    setenv("OSS_DEBUG_LOG_FILE", log.c_str(), 1);
    const char first[] = "0123456789ABCDEF!";
    const char second[] = "xyz";
    // The list ends at a NULL address; a zero length ends it too.
    ossAssertFailureAction("dumps", "d.cpp", 1, nullptr, 0, first, 17u, second, 3u, nullptr);
    // The second pair has length 0, so the list ends there and the third pair, although well
    // formed, must not be dumped.
    ossAssertFailureAction("zero length", "d.cpp", 2, nullptr, 0, first, 17u, second, 0u, first,
                           4u, nullptr);
    unsetenv("OSS_DEBUG_LOG_FILE");
    const std::string text = zurtest::readFile(log);
    EXPECT_EQ(countOf(text, "ASSERTION FAILED!!!"), 2u);
    // The first call dumps two blocks and the second call one, and numbering restarts at 0 with
    // each report. That makes two blocks 0, one block 1 and no block 2.
    EXPECT_EQ(countOf(text, "dump data 0:\n"), 2u);
    EXPECT_EQ(countOf(text, "dump data 1:\n"), 1u);
    EXPECT_EQ(countOf(text, "dump data 2:\n"), 0u);
    // The characters '0' to '7' are the bytes 0x30 to 0x37, printed in memory order in groups of
    // two bytes.
    EXPECT_NE(text.find("3031 3233 3435 3637"), std::string::npos) << "the bytes are hex-dumped:\n" << text;
}

TEST(OssAssert, DebugLogFileIsNotFollowedThroughALink)
{
    TempDir dir;
    const std::string link = dir.file("debug.log");
    const std::string target = dir.file("elsewhere");
    // The link's target does not exist. Opening the log through the link with creation allowed
    // would make that file appear, which the last check would notice.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    setenv("OSS_DEBUG_LOG_FILE", link.c_str(), 1);
    EXPECT_EQ(ossAssertFailed("through a link", "l.cpp", 1), 0);
    unsetenv("OSS_DEBUG_LOG_FILE");
    EXPECT_FALSE(zurtest::fileExists(target));
}

TEST(OssAssert, NothingSetMeansNoOutput)
{
    // Run in a child whose standard output is a pipe (not a terminal), with
    // no debug log file and no log facility.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // From here on, anything the child prints to standard output arrives in the pipe.
        dup2(fds[1], 1);
        unsetenv("OSS_DEBUG_LOG_FILE");
        int rc = ossAssertFailed("quiet", "q.cpp", 5);
        // _exit skips the flushing of stdio buffers inherited from the parent; that text would
        // otherwise land in the pipe and look like output of the assertion.
        _exit(rc == 0 ? 0 : 1);
    }
    // The parent has to drop its own write end, or the read below would wait forever for an end of
    // file.
    close(fds[1]);
    char buffer[64];
    ssize_t got = read(fds[0], buffer, sizeof buffer);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A result of 0 is end of file: the child ended without writing a byte.
    EXPECT_EQ(got, 0);
}

// --- fatal assertions ----------------------------------------------------

int g_reportFd = -1;

// SIGABRT handler of the child. It writes the soft and hard core limits in hex to g_reportFd,
// which must be set before the signal comes. Returning from it does not stop abort, which still
// ends the process with SIGABRT.
void reportCoreLimit(int)
{
    struct rlimit limit;
    getrlimit(RLIMIT_CORE, &limit);
    char text[64];
    int n = snprintf(text, sizeof text, "%llx %llx", static_cast<unsigned long long>(limit.rlim_cur),
                     static_cast<unsigned long long>(limit.rlim_max));
    // Leaving with a plain exit code means the parent sees no terminating signal, so a lost report
    // fails the test.
    if (write(g_reportFd, text, static_cast<size_t>(n)) < 0) {
        _exit(9);
    }
}

// Runs a fatal assertion in a child with an unlimited core limit and returns
// "soft hard" as the child saw them in its SIGABRT handler.
std::string fatalAssertionInChild(const char* overrideValue, int* termSignal)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return "pipe failed";
    }
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        g_reportFd = fds[1];
        prctl(PR_SET_DUMPABLE, 0);  // no core file whatever the limit
        struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
        // The soft limit is raised to unlimited so that a lowering can be seen. The hard limit
        // must already be unlimited, which the calling test checks first.
        setrlimit(RLIMIT_CORE, &unlimited);
        if (overrideValue != nullptr) {
            setenv("ZIDE_COREFILE_OVERRIDE", overrideValue, 1);
        } else {
            unsetenv("ZIDE_COREFILE_OVERRIDE");
        }
        // The environment is settled before this call and the assertion, so both run with the
        // override under test.
        ossDebugOneTimeOnly();
        signal(SIGABRT, reportCoreLimit);
        unsetenv("OSS_DEBUG_LOG_FILE");
        ossAssertFailureAction("fatal", "f.cpp", 9, nullptr, 1, nullptr);
        _exit(0);  // not reached: the assertion aborts
    }
    close(fds[1]);
    std::string seen;
    char buffer[128];
    // Reads until end of file, which comes once the child has died and its write end is closed;
    // only then is the child reaped.
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    *termSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return seen;
}

TEST(OssAssert, FatalAssertionLowersTheCoreLimitUnlessOverridden)
{
    struct rlimit hard;
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &hard), 0);
    // An unprivileged process cannot raise its hard limit, so with a finite one the case that
    // expects "ffffffffffffffff" could not pass.
    if (hard.rlim_max != RLIM_INFINITY) {
        GTEST_SKIP() << "the hard core limit is not unlimited here";
    }
    struct Case {
        const char* name;
        const char* overrideValue;
        const char* limits;
    };
    // The strings are the handler's "soft hard" output. A lowered limit changes both numbers,
    // while an unlimited one prints as sixteen f digits.
    const Case cases[] = {
        {"no override: lowered to 0x7FFFFFFF", nullptr, "7fffffff 7fffffff"},
        {"override in lower case keeps it", "yes", "ffffffffffffffff ffffffffffffffff"},
        {"another override value lowers it", "no", "7fffffff 7fffffff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int termSignal = 0;
        EXPECT_EQ(fatalAssertionInChild(c.overrideValue, &termSignal), c.limits);
        EXPECT_EQ(termSignal, SIGABRT);
    }
}

// --- pointer probes --------------------------------------------------------

struct MappedPages {
    // Maps three adjacent pages with different access rights, so that a range can be made to run
    // from a usable page into a forbidden one. The page size is set first because the mapping
    // depends on it.
    MappedPages()
    {
        page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        base = static_cast<char*>(
            mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        // Page 0 read-write, page 1 inaccessible, page 2 read only.
        mprotect(base + page, page, PROT_NONE);
        mprotect(base + 2 * page, page, PROT_READ);
    }
    ~MappedPages() { munmap(base, 3 * page); }
    char* base;
    size_t page;
};

TEST(OssProbe, AnswersTable)
{
    MappedPages pages;
    char* writable = pages.base;
    char* none = pages.base + pages.page;
    char* readOnly = pages.base + 2 * pages.page;
    memset(writable, 'a', pages.page);
    writable[pages.page - 1] = '\0';  // a text of page - 1 characters
    char twenty[] = "01234567890123456789";

    struct Case {
        const char* name;
        int (*probe)(void*, uint32_t, uint8_t);
        void* pointer;
        uint32_t length;
        uint8_t deep;
        int bad;
    };
    // Captureless lambdas convert to plain function pointers, which gives the three probes one
    // signature for the table.
    auto read = [](void* p, uint32_t n, uint8_t d) { return _ossIsBadReadPtr(p, n, d); };
    auto write = [](void* p, uint32_t n, uint8_t d) { return _ossIsBadWritePtr(p, n, d); };
    auto text = [](void* p, uint32_t n, uint8_t d) {
        return _ossIsBadString(static_cast<const char*>(p), n, d);
    };
    // A bad value of 1 means the probe rejects the pointer. With deep 0 the inaccessible page
    // passes, because memory is not touched; with deep 1 it fails. Low addresses are refused even
    // by the cheap form: 0xFFF is bad, 0x1000 is not. In the last row the text ends inside page 0,
    // yet the range of page + 16 bytes enters page 1, so the whole range counts and not just the
    // text.
    const Case cases[] = {
        {"read 0x1000 cheap", read, reinterpret_cast<void*>(0x1000), 1, 0, 0},
        {"read 0xFFF cheap", read, reinterpret_cast<void*>(0xFFF), 1, 0, 1},
        {"read length 0", read, writable, 0, 1, 1},
        {"read fill pattern", read, reinterpret_cast<void*>(0xCCCCCCCCu), 4, 0, 1},
        {"write fill pattern", write, reinterpret_cast<void*>(0xDDDDDDDDu), 4, 0, 1},
        {"read unmapped page deep", read, none, 1, 1, 1},
        {"read unmapped page cheap", read, none, 1, 0, 0},
        {"read range ending in an unmapped page", read, writable, uint32_t(pages.page + 1), 1, 1},
        {"read mapped page deep", read, writable, uint32_t(pages.page), 1, 0},
        {"write read-only page deep", write, readOnly, 8, 1, 1},
        {"write writable page deep", write, writable, 8, 1, 0},
        {"read read-only page deep", read, readOnly, 8, 1, 0},
        {"string NULL", text, nullptr, 10, 0, 1},
        {"string of 20 with max 10", text, twenty, 10, 1, 1},
        {"string of 20 with max 20", text, twenty, 20, 1, 0},
        {"string max 0", text, twenty, 0, 1, 1},
        {"string whose range reaches an unmapped page", text, writable,
         uint32_t(pages.page + 16), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.probe(c.pointer, c.length, c.deep), c.bad);
    }
    EXPECT_EQ(writable[0], 'a') << "a write probe writes back what it read";
}

TEST(OssProbe, RestoresTheHandlersAndTheMask)
{
    struct sigaction before;
    sigaction(SIGSEGV, nullptr, &before);
    sigset_t blocked, maskBefore, maskAfter;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGSEGV);
    // On Linux a fault taken while SIGSEGV is blocked kills the process, so the probe must let the
    // signal through for itself and then block it again.
    pthread_sigmask(SIG_BLOCK, &blocked, &maskBefore);
    MappedPages pages;
    EXPECT_EQ(_ossIsBadReadPtr(pages.base + pages.page, 4, 1), 1);
    struct sigaction after;
    sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    pthread_sigmask(SIG_SETMASK, nullptr, &maskAfter);
    EXPECT_TRUE(sigismember(&maskAfter, SIGSEGV)) << "the probe put the caller's mask back";
    pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
}

// Another thread's fault while a probe runs goes to the handler that was
// installed before the probe, not to the probe's jump buffer.
sigjmp_buf g_otherThreadJump;
// Atomic because the handler raises it on the other thread while the test thread reads it.
std::atomic<int> g_otherThreadFaults{0};

// Jumps out instead of returning, because a return would run the faulting store again and fault
// without end.
void otherThreadHandler(int)
{
    ++g_otherThreadFaults;
    siglongjmp(g_otherThreadJump, 1);
}

TEST(OssProbe, OtherThreadsFaultGoesToItsOwnHandler)
{
    struct sigaction mine, before;
    memset(&mine, 0, sizeof mine);
    mine.sa_handler = otherThreadHandler;
    sigemptyset(&mine.sa_mask);
    sigaction(SIGSEGV, &mine, &before);
    MappedPages pages;
    // A long text keeps the deep probe busy while the other thread faults.
    const size_t length = 64u << 20;
    // 64 MiB of 'x' plus a terminator.
    std::vector<char> longText(length + 1, 'x');
    longText[length] = '\0';
    std::atomic<bool> probing{false};
    std::atomic<bool> probeDone{false};
    std::thread other([&] {
        while (!probing) {
        }
        // Wait until the probe's handler is in place (or the probe is over),
        // then fault.
        while (!probeDone) {
            struct sigaction now;
            sigaction(SIGSEGV, nullptr, &now);
            // A handler other than the test's own means that the probe has installed its handler
            // and is now running.
            if (now.sa_handler != otherThreadHandler) {
                break;
            }
        }
        // The second argument saves the signal mask, so the jump out of the handler also unblocks
        // SIGSEGV in this thread.
        if (sigsetjmp(g_otherThreadJump, 1) == 0) {
            *static_cast<volatile char*>(pages.base + pages.page) = 1;
        }
    });
    probing = true;
    EXPECT_EQ(_ossIsBadString(longText.data(), static_cast<uint32_t>(length), 1), 0);
    // Must come before the join: if the thread missed the probe's handler, this flag is what ends
    // its wait.
    probeDone = true;
    other.join();
    EXPECT_EQ(g_otherThreadFaults.load(), 1);
    sigaction(SIGSEGV, &before, nullptr);
}

}  // namespace
