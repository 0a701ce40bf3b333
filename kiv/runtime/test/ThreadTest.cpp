// ThreadTest.cpp - thread objects in the process: the health-check table,
// command interest, names, the status block and its messages, and the
// scope of the runtime's own writes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
// is taken at the scope's end, so the process (at the signal's default
// action, which would end it) goes on.  The same signal sent to the process
// meanwhile (kill) is not the write's: it stays pending and, unblocked at
// the scope's end, ends the process.  Each case runs in a child process of
// one thread.
TEST(OwnWriteScope, TakesTheSignalOfItsFailedWriteOnlyAndLeavesASentOne) {
    const struct {
        const char* name;
        int sig;
        bool sentMeanwhile;
    } cases[] = {
        {"a closed pipe", SIGPIPE, false},
        {"a closed pipe, SIGPIPE sent meanwhile", SIGPIPE, true},
        {"the file-size limit", SIGXFSZ, false},
        {"the file-size limit, SIGXFSZ sent meanwhile", SIGXFSZ, true},
    };
    zurtest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("limited");
        const int r = zurtest::runInChild([&]() -> int {
            signal(c.sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            int fd = -1;
            if (c.sig == SIGPIPE) {
                int ends[2];
                if (pipe(ends) != 0) return 2;
                close(ends[0]);
                fd = ends[1];
            } else {
                const struct rlimit limit {16, RLIM_INFINITY};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
                fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd < 0 || write(fd, "0123456789abcdef", 16) != 16) return 2;
            }
            int failure = 0;
            {
                kivOwnWriteScope ownWrite;
                if (c.sentMeanwhile && kill(getpid(), c.sig) != 0) return 3;
                if (write(fd, "x", 1) != -1) return 4;
                failure = errno;
            }
            return failure == (c.sig == SIGPIPE ? EPIPE : EFBIG) ? 0 : 5;
        });
        EXPECT_EQ(r, c.sentMeanwhile ? 128 + c.sig : 0);
    }
}

}  // namespace
