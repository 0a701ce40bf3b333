// ThreadTest.cpp - thread objects in the process: the health-check table,
// command interest, names, the status block and its messages, and the
// scope of the runtime's own writes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "RecordingLogger.h"
#include "ZurTest.h"
#include "kivrecovery.h"
#include "kivthread.h"

namespace {

struct Row {
    int state;
    int exitCode;
    int restart;
    int health;
    bool running;  // a system thread runs it (handle set)
};

// A thread object as the health check finds it; STOP objects have ended.
kivThread* makeThread(OrdList& list, const Row& r, int n) {
    auto* t = new kivThread;
    char name[16];
    std::snprintf(name, sizeof name, "T%d", n);
    t->init([](void*) -> void* { return nullptr; }, name, nullptr, nullptr, nullptr, r.restart,
            r.health);
    t->state = r.state;
    t->exitCode = r.exitCode;
    if (r.running) t->handle = &t->tid;
    if (r.state == TS_STOP) t->ended = 1;
    list.putTail(t);
    return t;
}

TEST(Thread, HealthCheckCases) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        bool stopping;
        int expect;
        int highest;
        int left;  // threads still on the list
    };
    const Case cases[] = {
        {"empty list", {}, false, 2007, 0, 0},
        {"only a waiting thread counts as not alive", {{TS_WAIT, 0, 1, 0, true}}, false, 2007, 0, 1},
        {"running thread with the health flag", {{TS_RUN, 0, 1, 1, true}}, false, 0, 0, 1},
        {"running thread without the health flag", {{TS_RUN, 0, 1, 0, true}}, false, 415, 0, 1},
        {"a thread that does not run is not alive", {{TS_RUN, 0, 1, 1, false}}, false, 2007, 0, 1},
        {"restartable stopped with 2001", {{TS_STOP, 2001, 1, 0, false}}, false, 2001, 0, 1},
        {"restartable stopped with 2011 is reaped", {{TS_STOP, 2011, 1, 0, false}}, false, 2007, 0, 0},
        {"not restartable stopped with 5 beside a runner",
         {{TS_STOP, 5, 0, 0, false}, {TS_RUN, 0, 1, 1, true}}, false, 2006, 5, 1},
        {"stopping: 2012 beside a runner",
         {{TS_STOP, 2012, 1, 0, false}, {TS_RUN, 0, 1, 1, true}}, true, 2012, 2012, 1},
        {"stopped with 2012, nothing alive", {{TS_STOP, 2012, 0, 0, false}}, false, 2012, 2012, 0},
        {"stopped with 2011 is no failure", {{TS_STOP, 2011, 0, 0, false}, {TS_RUN, 0, 1, 0, true}},
         false, 415, 0, 1},
        {"restartable stopped with 7 runs again", {{TS_STOP, 7, 1, 0, false}}, false, 415, 0, 1},
    };
    Recording<msgLoggerU> log;
    LoggerScope scope(&log);
    for (const Case& c : cases) {
        OrdList list("health");
        std::vector<kivThread*> made;
        int n = 0;
        for (const Row& r : c.rows) made.push_back(makeThread(list, r, n++));
        int highest = 0;
        EXPECT_EQ(chkThreadHealth(&list, c.stopping, &highest), c.expect) << c.name;
        EXPECT_EQ(highest, c.highest) << c.name;
        EXPECT_EQ(list.count(), c.left) << c.name;
        // The restarted thread's body returns at once; wait for it before
        // the object goes.
        while (OrdListEntry* e = list.getHead()) {
            auto* t = static_cast<kivThread*>(e);
            if (t->handle == &t->tid && t->state == TS_EXIST) pthread_join(t->tid, nullptr);
            delete t;
        }
    }
    EXPECT_EQ(chkThreadHealth(nullptr, 0, nullptr), 0) << "null list";
}

TEST(Thread, RestartableStoppedWith2001IsReapedByTheNextCheck) {
    Recording<msgLoggerU> log;
    LoggerScope scope(&log);
    OrdList list("again");
    makeThread(list, {TS_STOP, 2001, 1, 0, false}, 0);
    EXPECT_EQ(chkThreadHealth(&list, 0, nullptr), 2001);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(static_cast<kivThread*>(list.head())->exitCode, 2011);
    EXPECT_EQ(chkThreadHealth(&list, 0, nullptr), 2007);
    EXPECT_EQ(list.count(), 0);
}

TEST(Thread, InterestNamesAndStatusBlock) {
    Recording<msgLoggerU> log;
    LoggerScope scope(&log);
    const char* ext[] = {"KIV8006W $1 $2 interest code $3 is not valid", nullptr};
    log.addMsgCatExtensions(ext);
    kivThread t;
    for (int code = 0; code < 64; ++code)
        EXPECT_EQ(t.interestedInCmd(code), code == 14 || code == 18 || code == 19 ? 1 : 0) << code;
    EXPECT_EQ(t.interestedInCmd(64), 0);
    EXPECT_EQ(t.interestedInCmd(-1), 0);
    t.setCmdInterest(70, 1);
    EXPECT_EQ(log.numbers(), (std::vector<int>{8006, 8006, 8006}));
    EXPECT_EQ(log.issued[0].values[2], "64");
    t.setCmdInterest(3, 1);
    EXPECT_EQ(t.interestedInCmd(3), 1);

    OrdList list("status");
    auto* a = new kivThread;
    a->init(nullptr, "ABCDEFGHIJKLMNOPQRST", nullptr, nullptr, nullptr, 1, 0);
    EXPECT_STREQ(a->name, "ABCDEFGHIJKLMN") << "a name keeps 14 characters";
    auto* b = new kivThread;
    b->init(nullptr, "second", nullptr, nullptr, nullptr, 1, 0);
    b->state = TS_WAIT;
    auto* h = new kivThread;
    h->init(nullptr, "hidden", nullptr, nullptr, nullptr, 1, 0);
    h->hidden = 1;
    list.putTail(a);
    list.putTail(h);
    list.putTail(b);
    alignas(8) unsigned char raw[12 + 3 * 20];
    std::memset(raw, 0xAA, sizeof raw);
    auto* block = reinterpret_cast<kivTSI*>(raw);
    block->count = 3;
    EXPECT_EQ(recState(&list, block), 0);
    std::string expect(8, '\xAA');
    int32_t two = 2, exist = TS_EXIST, wait = TS_WAIT;
    expect.append(reinterpret_cast<char*>(&two), 4);
    expect.append("ABCDEFGHIJKLMN\0\0", 16);
    expect.append(reinterpret_cast<char*>(&exist), 4);
    expect.append(std::string("second") + std::string(10, '\0'));
    expect.append(reinterpret_cast<char*>(&wait), 4);
    expect.append(20, '\xAA');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), sizeof raw), expect);
    EXPECT_EQ(recState(nullptr, block), 600);
    EXPECT_EQ(getThreadState(&list, "second"), TS_WAIT);
    EXPECT_EQ(getThreadState(&list, "none"), 0);
    log.issued.clear();
    EXPECT_EQ(printState(block), 0);
    ASSERT_EQ(log.issued.size(), 2u);
    EXPECT_EQ(log.issued[1].values[2], "second");
    EXPECT_EQ(log.issued[1].values[3], "is waiting");
    EXPECT_EQ(printState(nullptr), 400);
    while (OrdListEntry* e = list.getHead()) delete static_cast<kivThread*>(e);
}

// A write of the runtime's own into a pipe whose reader is gone, or past
// the file-size limit, inside kivOwnWriteScope: the write fails (EPIPE,
// EFBIG) and the system's signal for it, which goes to the writing thread,
// is taken, so the process (at the signal's default action, which would end
// it) goes on, also when errno at the scope's end no longer tells.  A signal
// sent meanwhile (kill to the process, tgkill to the thread before its
// write's merges into it) is not the write's: it stays a pending signal of
// the process and, unblocked at the outermost scope's end, ends the process,
// however often the scope is told that a write failed, however deep scopes
// are nested, and when a write failed without a signal.  Each case runs in a
// child process of one thread.
TEST(OwnWriteScope, TakesTheSignalOfItsFailedWriteOnlyAndLeavesASentOne) {
    zurtest::TempDir dir;
    const std::string file = dir.file("limited");
    auto closedPipe = []() -> int {
        int ends[2];
        if (pipe(ends) != 0) return -1;
        close(ends[0]);
        return ends[1];
    };
    auto limitedFile = [&file]() -> int {
        const struct rlimit limit {16, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return -1;
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || write(fd, "0123456789abcdef", 16) != 16) return -1;
        return fd;
    };
    auto sendProcess = [](int sig) { return kill(getpid(), sig) == 0; };
    // From another process to the calling thread (tgkill), as an outside
    // sender sends it.
    auto sendThread = [](int sig) {
        const pid_t pid = getpid();
        const auto tid = static_cast<pid_t>(syscall(SYS_gettid));
        const pid_t sender = fork();
        if (sender == 0) _exit(syscall(SYS_tgkill, pid, tid, sig) == 0 ? 0 : 1);
        int status = 0;
        return sender > 0 && waitpid(sender, &status, 0) == sender && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    };
    // Each body returns 0 when its writes failed as they should; the child
    // then ends with it, or by the signal left to it.
    const struct {
        const char* name;
        std::function<int()> body;
        int endedBy;  // 0: the child went on
    } cases[] = {
        {"a closed pipe",
         [&] {
             const int fd = closedPipe();
             kivOwnWriteScope w;
             return write(fd, "x", 1) == -1 && errno == EPIPE ? 0 : 4;
         },
         0},
        {"a closed pipe, SIGPIPE sent meanwhile",
         [&] {
             const int fd = closedPipe();
             kivOwnWriteScope w;
             if (!sendProcess(SIGPIPE)) return 3;
             return write(fd, "x", 1) == -1 && errno == EPIPE ? 0 : 4;
         },
         SIGPIPE},
        {"the file-size limit",
         [&] {
             const int fd = limitedFile();
             kivOwnWriteScope w;
             return write(fd, "x", 1) == -1 && errno == EFBIG ? 0 : 4;
         },
         0},
        {"the file-size limit, SIGXFSZ sent meanwhile",
         [&] {
             const int fd = limitedFile();
             kivOwnWriteScope w;
             if (!sendProcess(SIGXFSZ)) return 3;
             return write(fd, "x", 1) == -1 && errno == EFBIG ? 0 : 4;
         },
         SIGXFSZ},
        {"taken(SIGXFSZ) after a write that failed otherwise, SIGXFSZ sent",
         [&] {
             const int fd = open("/dev/null", O_RDONLY);
             kivOwnWriteScope w;
             if (!sendProcess(SIGXFSZ)) return 3;
             if (write(fd, "x", 1) != -1) return 4;
             w.taken(SIGXFSZ);
             return 0;
         },
         SIGXFSZ},
        {"taken(SIGXFSZ) with errno EFBIG at the end, SIGXFSZ sent",
         [&] {
             const int fd = limitedFile();
             kivOwnWriteScope w;
             if (!sendProcess(SIGXFSZ)) return 3;
             if (write(fd, "x", 1) != -1 || errno != EFBIG) return 4;
             w.taken(SIGXFSZ);
             w.taken(SIGXFSZ);
             errno = EFBIG;
             return 0;
         },
         SIGXFSZ},
        {"nested scopes, a closed pipe, SIGPIPE sent",
         [&] {
             const int fd = closedPipe();
             kivOwnWriteScope outer;
             if (!sendProcess(SIGPIPE)) return 3;
             {
                 kivOwnWriteScope inner;
                 if (write(fd, "x", 1) != -1) return 4;
             }
             {
                 kivOwnWriteScope inner;
                 errno = EPIPE;
             }
             errno = EPIPE;
             return 0;
         },
         SIGPIPE},
        {"nested scopes, a closed pipe, nothing sent",
         [&] {
             const int fd = closedPipe();
             kivOwnWriteScope outer;
             {
                 kivOwnWriteScope inner;
                 if (write(fd, "x", 1) != -1) return 4;
             }
             return write(fd, "x", 1) == -1 ? 0 : 4;
         },
         0},
        {"EPIPE that raised no signal, SIGPIPE sent",
         [&] {
             int sv[2];
             if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 2;
             close(sv[1]);
             kivOwnWriteScope w;
             if (!sendProcess(SIGPIPE)) return 3;
             return send(sv[0], "x", 1, MSG_NOSIGNAL) == -1 && errno == EPIPE ? 0 : 4;
         },
         SIGPIPE},
        {"SIGPIPE sent to the thread from outside before its write to a closed pipe",
         [&] {
             const int fd = closedPipe();
             kivOwnWriteScope w;
             if (!sendThread(SIGPIPE)) return 3;
             return write(fd, "x", 1) == -1 ? 0 : 4;
         },
         SIGPIPE},
        {"a closed pipe, then the file-size limit, nothing sent",
         [&] {
             const int p = closedPipe(), f = limitedFile();
             kivOwnWriteScope w;
             if (write(p, "x", 1) != -1 || write(f, "x", 1) != -1) return 4;
             return 0;
         },
         0},
        {"a closed pipe, then errno of another failure, nothing sent",
         [&] {
             const int fd = closedPipe();
             kivOwnWriteScope w;
             if (write(fd, "x", 1) != -1) return 4;
             return access("/nonexistent/x", F_OK) == -1 && errno == ENOENT ? 0 : 5;
         },
         0},
        {"a closed pipe written twice, taken between",
         [&] {
             const int fd = closedPipe();
             kivOwnWriteScope w;
             if (write(fd, "x", 1) != -1) return 4;
             w.taken(SIGPIPE);
             return write(fd, "x", 1) == -1 ? 0 : 4;
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int r = zurtest::runInChild([&]() -> int {
            signal(SIGPIPE, SIG_DFL);
            signal(SIGXFSZ, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            return c.body();
        });
        EXPECT_EQ(r, c.endedBy != 0 ? 128 + c.endedBy : 0);
    }
}

// With the descriptor table full the scope cannot read the thread's own
// pending set, and a pending SIGPIPE cannot be told from one that the
// process sent itself: it is taken only when the caller says that a write of
// the scope failed (taken), the thread's own first; otherwise nothing is
// taken and the signal ends the process, never lost.  Each case runs in a
// child process of one thread.
TEST(OwnWriteScope, WithNoDescriptorFreeTakesOnlyTheSignalOfAFailedWriteItIsTold) {
    auto closedPipe = []() -> int {
        int ends[2];
        if (pipe(ends) != 0) return -1;
        close(ends[0]);
        return ends[1];
    };
    // Fills the descriptor table (a low limit, every free descriptor taken).
    auto fillDescriptors = [] {
        const struct rlimit limit {64, 64};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
        while (open("/dev/null", O_RDONLY) >= 0) {
        }
        return errno == EMFILE;
    };
    const struct {
        const char* name;
        std::function<int()> body;
        int endedBy;  // 0: the child went on
    } cases[] = {
        {"SIGPIPE the process sent itself, no write failed",
         [&] {
             if (!fillDescriptors()) return 2;
             kivOwnWriteScope w;
             return kill(getpid(), SIGPIPE) == 0 ? 0 : 3;
         },
         SIGPIPE},
        {"SIGPIPE the process sent itself, then a failed write that is said",
         [&] {
             const int fd = closedPipe();
             if (!fillDescriptors()) return 2;
             kivOwnWriteScope w;
             if (kill(getpid(), SIGPIPE) != 0) return 3;
             if (write(fd, "x", 1) != -1) return 4;
             w.taken(SIGPIPE);
             return 0;
         },
         SIGPIPE},
        {"a failed write that is said, nothing sent",
         [&] {
             const int fd = closedPipe();
             if (!fillDescriptors()) return 2;
             kivOwnWriteScope w;
             if (write(fd, "x", 1) != -1) return 4;
             w.taken(SIGPIPE);
             return 0;
         },
         0},
        {"a failed write that is not said, nothing sent: left to end the process",
         [&] {
             const int fd = closedPipe();
             if (!fillDescriptors()) return 2;
             kivOwnWriteScope w;
             return write(fd, "x", 1) == -1 ? 0 : 4;
         },
         SIGPIPE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int r = zurtest::runInChild([&]() -> int {
            signal(SIGPIPE, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            return c.body();
        });
        EXPECT_EQ(r, c.endedBy != 0 ? 128 + c.endedBy : 0);
    }
}

// The message writers with the descriptor table full: a message line to a
// standard output or error whose reader is gone, or a log line to a log
// whose reader is gone, fails that line only and the program goes on (each
// writer says its failed write to its scope, which takes the signal the
// write raised).  Each case runs in a child process of one thread, SIGPIPE
// at its default action.
TEST(OwnWriteScope, WithNoDescriptorFreeAMessageLineToAClosedPipeFailsOnlyTheLine) {
    struct LogInto : msgLogger {
        LogInto() : msgLogger(1, 0) {}
        void logTo(FILE* f) { logFile = f; }
    };
    // A closed pipe's write end at descriptor fd (1 or 2), or a new one
    // (-1): the descriptor, -1 when it cannot be made.
    auto closedPipeAt = [](int fd) -> int {
        int ends[2];
        if (pipe(ends) != 0) return -1;
        close(ends[0]);
        if (fd < 0) return ends[1];
        if (dup2(ends[1], fd) != fd) return -1;
        close(ends[1]);
        return fd;
    };
    auto fillDescriptors = [] {
        const struct rlimit limit {64, 64};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
        while (open("/dev/null", O_RDONLY) >= 0) {
        }
        return errno == EMFILE;
    };
    const struct {
        const char* name;
        std::function<int()> body;
    } cases[] = {
        {"a message line to a standard output whose reader is gone",
         [&] {
             if (closedPipeAt(1) != 1 || !fillDescriptors()) return 2;
             msgLogger l(1, 0);
             l.putKivMsg(2002, MD_STDOUT, "f", "", "a message line", nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
             return std::ferror(stdout) ? 0 : 4;
         }},
        {"a message line to a standard error whose reader is gone",
         [&] {
             if (closedPipeAt(2) != 2 || !fillDescriptors()) return 2;
             msgLogger l(1, 0);
             kivMessage m(2002, "f", "t", nullptr, 64, 0);
             m.setText("a message line");
             l.writeStderr(&m);
             return std::ferror(stderr) ? 0 : 4;
         }},
        {"a log line to a log whose reader is gone",
         [&] {
             const int fd = closedPipeAt(-1);
             FILE* f = fd < 0 ? nullptr : fdopen(fd, "w");
             if (f == nullptr || !fillDescriptors()) return 2;
             LogInto l;
             l.logTo(f);
             char line[] = "a log line.";
             (void)l.writeKivLog(line, 10);
             return std::ferror(f) ? 0 : 4;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int r = zurtest::runInChild([&]() -> int {
            signal(SIGPIPE, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            return c.body();
        });
        EXPECT_EQ(r, 0) << (r == 128 + SIGPIPE ? "ended by SIGPIPE" : "");
    }
}

}  // namespace
