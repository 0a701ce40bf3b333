// ProcessTreeTest.cpp - DescendantTree: a process number that passes to an
// unrelated process while the tree is read is not taken in, and the tree's
// signals reach the processes it holds and no other.
//
// The reuse is made to happen, not waited for: the case runs in a pid
// namespace of its own, where the next number is chosen through
// /proc/sys/kernel/ns_last_pid (so it needs root), with a /proc of its own
// in a mount namespace of its own.  Its processes:
//   init (pid 1 of the namespace) - the "unrelated" side: it starts U;
//   K, init's child - plays kivload: it reads and signals the tree;
//   P, K's child, and Q, P's child - the tree.
// K takes P and Q in; Q ends and P reaps it; init then starts U on Q's
// number and U starts X, whose parent number is Q's.  K offers X to the
// tree (as a walk of /proc that read Q before and X after would) and then
// signals the tree with SIGUSR1.  P and X each tell the first signal they
// take; K sends each SIGUSR2 after the tree's signals, so that a process
// the tree did not signal tells 12.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "kivload_datalink.h"
#include "kivload_proctree.h"

namespace {

using kivload::DescendantTree;
using kivload::ProcessEntry;

// Writes all of text to fd.
void put(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// Reads one number written to fd by put (as text ending in '\n'); -1 at
// the end of the pipe.
long takeNumber(int fd) {
    std::string text;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        if (c == '\n')
            return std::strtol(text.c_str(), nullptr, 10);
        text += c;
    }
}

// Waits, looking every millisecond for at most 20 seconds, until holds()
// is true; returns whether it came true.
template <class Holds>
bool waitUntil(Holds holds) {
    for (int i = 0; i < 20000; ++i) {
        if (holds())
            return true;
        struct timespec ms {0, 1000000L};
        nanosleep(&ms, nullptr);
    }
    return false;
}

// The clock ticks since boot, as /proc/PID/stat counts a start time.
unsigned long long ticksNow() {
    struct timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const unsigned long long perTick = 1000000000ULL / static_cast<unsigned long long>(sysconf(_SC_CLK_TCK));
    return (static_cast<unsigned long long>(now.tv_sec) * 1000000000ULL + static_cast<unsigned long long>(now.tv_nsec)) /
           perTick;
}

// The body of a process that tells the first of SIGUSR1 and SIGUSR2 it
// takes (both held since before it was made) on told, then waits to be
// ended with its namespace.
[[noreturn]] void tellFirstSignal(int told) {
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGUSR1);
    sigaddset(&both, SIGUSR2);
    int sig = 0;
    while ((sig = sigwaitinfo(&both, nullptr)) < 0 && errno == EINTR) {
    }
    put(told, std::to_string(sig) + "\n");
    for (;;)
        pause();
}

const char* yesNo(bool b) { return b ? "yes" : "no"; }

// K: the kivload side.  Returns the report, line by line.
// askReuse and toldReuse lead to init and back; X tells its signal on
// xTold.
std::string playKivload(DescendantTree::Pinning pinning, int askReuse, int toldReuse, int xTold) {
    int qPid[2], qEnd[2], pTold[2];
    if (pipe(qPid) != 0 || pipe(qEnd) != 0 || pipe(pTold) != 0)
        return "pipes: " + std::string(std::strerror(errno)) + "\n";
    const pid_t p = fork();
    if (p == 0) {
        ::close(qEnd[1]);  // Q ends when K closes the last writing end
        const pid_t q = fork();
        if (q == 0) {
            char c;
            while (::read(qEnd[0], &c, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        put(qPid[1], std::to_string(q) + "\n");
        waitpid(q, nullptr, 0);
        tellFirstSignal(pTold[1]);
    }
    ::close(qEnd[0]);
    const pid_t q = static_cast<pid_t>(takeNumber(qPid[0]));
    ProcessEntry eP, eQ, eX;
    if (!kivload::readProcessEntry(p, &eP) || !kivload::readProcessEntry(q, &eQ))
        return "P or Q not found in /proc\n";

    DescendantTree tree(pinning);
    std::string report = std::string("P taken: ") + yesNo(tree.adopt(eP)) + "\n";
    report += std::string("Q taken: ") + yesNo(tree.adopt(eQ)) + "\n";

    // Q ends and P reaps it; U, made after at least one clock tick, takes
    // its number (so that even a start time tells them apart).
    ::close(qEnd[1]);
    if (!waitUntil([&] { return !kivload::readProcessEntry(q, &eX); }) ||
        !waitUntil([&] { return ticksNow() > eQ.started; }))
        return report + "Q did not end\n";
    put(askReuse, std::to_string(q) + "\n");
    const long u = takeNumber(toldReuse);
    const long x = takeNumber(toldReuse);
    if (u != q)
        return report + "Q's number went to " + std::to_string(u) + ", not to U\n";
    if (!waitUntil([&] { return kivload::readProcessEntry(static_cast<pid_t>(x), &eX) && eX.parent == q; }))
        return report + "X not found below Q's number\n";
    report += std::string("X taken: ") + yesNo(tree.adopt(eX)) + "\n";

    for (size_t i = 0; i < tree.size(); ++i)
        tree.signal(i, SIGUSR1);
    ::kill(p, SIGUSR2);
    ::kill(static_cast<pid_t>(x), SIGUSR2);
    report += "P's first signal: " + std::to_string(takeNumber(pTold[0])) + "\n";
    report += "X's first signal: " + std::to_string(takeNumber(xTold)) + "\n";
    return report;
}

// init of the namespace: starts K, and U on the number K asks for.
// Returns the exit status for the namespace's maker.
int runNamespace(DescendantTree::Pinning pinning, int reportFd) {
    // /proc of this namespace, in a mount namespace of its own, so that
    // the numbers read there are this namespace's.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        put(reportFd, "no namespace: mounting /proc: " + std::string(std::strerror(errno)) + "\n");
        return 1;
    }
    int ask[2], told[2], xTold[2];
    if (pipe(ask) != 0 || pipe(told) != 0 || pipe(xTold) != 0)
        return 1;
    const pid_t k = fork();
    if (k == 0) {
        // K's end at the latest then (the namespace's init, which the
        // kernel shields from its own alarm, then sees the end of ask).
        alarm(60);
        ::close(ask[0]);
        put(reportFd, playKivload(pinning, ask[1], told[0], xTold[0]));
        _exit(0);
    }
    ::close(ask[1]);
    const long q = takeNumber(ask[0]);
    if (q > 0) {
        const int last = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
        if (last >= 0) {
            put(last, std::to_string(q - 1));
            ::close(last);
        }
        const pid_t u = fork();
        if (u == 0) {
            const pid_t x = fork();
            if (x == 0)
                tellFirstSignal(xTold[1]);
            put(told[1], std::to_string(getpid()) + "\n" + std::to_string(x) + "\n");
            for (;;)
                pause();
        }
    }
    waitpid(k, nullptr, 0);
    return 0;
}

// Runs the case in a new pid namespace; returns K's report, or a line
// beginning "no namespace:" when none can be made here.
std::string reportOfReuse(DescendantTree::Pinning pinning) {
    int report[2];
    if (pipe(report) != 0)
        return "no pipe\n";
    const pid_t maker = fork();
    if (maker == 0) {
        ::close(report[0]);
        sigset_t both;
        sigemptyset(&both);
        sigaddset(&both, SIGUSR1);
        sigaddset(&both, SIGUSR2);
        sigprocmask(SIG_BLOCK, &both, nullptr);
        if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
            put(report[1], "no namespace: " + std::string(std::strerror(errno)) + "\n");
            _exit(0);
        }
        const pid_t init = fork();
        if (init == 0)
            _exit(runNamespace(pinning, report[1]));
        ::close(report[1]);
        int status = 0;
        waitpid(init, &status, 0);
        _exit(0);
    }
    ::close(report[1]);
    std::string text;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(report[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(report[0]);
    waitpid(maker, nullptr, 0);
    return text;
}

struct ReuseCase {
    const char* name;
    DescendantTree::Pinning pinning;
};

void PrintTo(const ReuseCase& c, std::ostream* os) { *os << c.name; }

class DescendantTreeReuse : public ::testing::TestWithParam<ReuseCase> {};

TEST_P(DescendantTreeReuse, AChildOfAReusedNumberIsNotTakenInNorSignalled) {
    if (geteuid() != 0)
        GTEST_SKIP() << "choosing the next process number of a namespace needs root";
    const std::string report = reportOfReuse(GetParam().pinning);
    if (report.rfind("no namespace:", 0) == 0)
        GTEST_SKIP() << report;
    EXPECT_EQ(report,
              "P taken: yes\n"
              "Q taken: yes\n"
              "X taken: no\n"
              "P's first signal: 10\n"
              "X's first signal: 12\n");
}

const ReuseCase kReuseCases[] = {
    {"ProcessDescriptor", DescendantTree::Pinning::ProcessDescriptor},
    {"StartTime", DescendantTree::Pinning::StartTime},
};

INSTANTIATE_TEST_SUITE_P(Kivload, DescendantTreeReuse, ::testing::ValuesIn(kReuseCases),
                         [](const ::testing::TestParamInfo<ReuseCase>& info) { return std::string(info.param.name); });


// ---- the stop's rounds ------------------------------------------------------

// A look that finds only a child of the test's that has just ended: a
// zombie, which the round reaps and nothing else (as a tree whose
// processes end and replace each other faster than a look at /proc).
void onlyAZombie(const std::vector<pid_t>&, DescendantTree* tree, kivload::Unread*) {
    const pid_t z = fork();
    if (z == 0)
        _exit(0);
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(z), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    tree->adopt(ProcessEntry{z, getpid(), 'Z', 0});
}

// A look that can read no entry of /proc (every open refused with EMFILE).
void nothingReadable(const std::vector<pid_t>&, DescendantTree*, kivload::Unread* unread) {
    unread->note("/proc/1/stat", EMFILE);
}

// Runs the stop with look and bounds of 1 second in a child process; its
// report, or "still running" when it has not ended within 60 seconds (it
// is then killed).
std::string reportOfStop(kivload::LeftBehindReader look) {
    int report[2];
    if (pipe(report) != 0)
        return "no pipe\n";
    const pid_t stopper = fork();
    if (stopper == 0) {
        ::close(report[0]);
        sigset_t waiting;
        sigprocmask(SIG_SETMASK, nullptr, &waiting);
        sigdelset(&waiting, SIGCHLD);
        const kivload::LeftBehindEnd end = kivload::endLeftBehind({}, waiting, look, kivload::StopBounds{1, 1});
        put(report[1], "survivors: " + std::to_string(end.survivors.size()) + "\n" +
                           "still changing: " + yesNo(end.stillChanging) + "\n" +
                           "unread: " + end.unread.what + "\n" + "may be left: " + yesNo(end.mayBeLeft()) + "\n");
        _exit(0);
    }
    ::close(report[1]);
    struct pollfd in {report[0], POLLIN, 0};
    std::string text;
    char buffer[256];
    for (;;) {
        if (poll(&in, 1, 60000) <= 0) {
            ::kill(stopper, SIGKILL);
            text = "still running\n";
            break;
        }
        const ssize_t n = ::read(report[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(report[0]);
    waitpid(stopper, nullptr, 0);
    return text;
}

// A stop whose every round only reaps, or can read nothing of /proc, is
// not taken for "none left": it keeps to its bounds, ends, and says that
// processes may be left, and why.
TEST(DescendantTreeStop, RoundsThatOnlyReapOrReadNothingEndByTheBoundAndSayProcessesMayBeLeft) {
    struct Case {
        const char* name;
        kivload::LeftBehindReader look;
        std::string report;
    };
    const Case cases[] = {
        {"only a zombie each round", onlyAZombie,
         "survivors: 0\nstill changing: yes\nunread: \nmay be left: yes\n"},
        {"nothing readable", nothingReadable,
         "survivors: 0\nstill changing: no\nunread: /proc/1/stat: Too many open files\nmay be left: yes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reportOfStop(c.look), c.report);
    }
}


// With no descriptor free for /proc/PID/stat (the limit of open files
// just above what the listing of /proc takes), the entries that cannot be
// read are not taken for processes that are gone: the table says what it
// could not read.
TEST(DescendantTreeStop, AnEntryThatCannotBeReadIsNotTakenForAProcessGone) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t reader = fork();
    if (reader == 0) {
        ::close(report[0]);
        const int lowest = ::dup(0);  // the lowest descriptor free: the listing's
        ::close(lowest);
        const struct rlimit few {static_cast<rlim_t>(lowest + 1), static_cast<rlim_t>(lowest + 1)};
        kivload::Unread unread;
        std::vector<ProcessEntry> table;
        if (lowest < 0 || setrlimit(RLIMIT_NOFILE, &few) != 0)
            put(report[1], "no limit\n");
        else
            table = kivload::processTable(&unread);
        const bool stat = unread.what.rfind("/proc/", 0) == 0 &&
                          unread.what.find("/stat: Too many open files") != std::string::npos;
        put(report[1], "read: " + std::to_string(table.size()) + "\nunread: " + yesNo(unread.count > 0) +
                           "\nfirst: " + (stat ? "a stat entry, EMFILE" : unread.what) + "\n");
        _exit(0);
    }
    ::close(report[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    ::close(report[0]);
    waitpid(reader, nullptr, 0);
    EXPECT_EQ(text, "read: 0\nunread: yes\nfirst: a stat entry, EMFILE\n");
}

}  // namespace
