// LockTest.cpp - the recursive locks by thread object: kivLatch and the
// named OrdList, with threads bound to thread objects through the key.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "RecordingLogger.h"
#include "kivlatch.h"
#include "kivthread.h"
#include "ordlist.h"

namespace {

// Thread objects of the test's threads (the locks compare them and the
// messages show their names).
kivThread* fakeThread(int n) {
    static kivThread threads[4];
    return &threads[n];
}

// Waits (bounded) until the thread tid of this process, once named, is
// asleep: true when it is (at least 30 s, as a loaded machine can keep a
// thread from running for seconds).
bool sleeping(const std::atomic<pid_t>& tid) {
    for (int k = 0; k < 60000; ++k) {
        if (pid_t t = tid.load()) {
            std::ifstream in("/proc/self/task/" + std::to_string(t) + "/stat");
            std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The state follows the command name in parentheses.
            const size_t close = stat.rfind(')');
            if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S')
                return true;
        }
        std::this_thread::yield();
        usleep(500);
    }
    return false;
}

TEST(KivLatch, RecursiveByThreadObject) {
    kivLatch latch;
    ASSERT_EQ(latch.init(&latch), 0);
    ASSERT_EQ(kivBindThread(fakeThread(0)), 0);
    EXPECT_EQ(latch.lock(), 0);
    EXPECT_EQ(latch.lock(), 0);
    EXPECT_EQ(latch.count(), 2);
    int foreign = -1;
    std::thread other([&] {
        kivBindThread(fakeThread(1));
        foreign = latch.unlock();
    });
    other.join();
    EXPECT_EQ(foreign, 1005);
    EXPECT_EQ(latch.owner(), fakeThread(0)) << "the mutex stays with its owner";
    EXPECT_EQ(latch.unlock(), 0);
    EXPECT_EQ(latch.unlock(), 0);
    EXPECT_EQ(latch.owner(), nullptr);
    EXPECT_EQ(latch.lastError(), 0);
    kivBindThread(nullptr);
}

TEST(OrdListLock, ThreeLocksReleasedAtTheThirdUnlock) {
    Recording<msgLoggerU> log;
    LoggerScope scope(&log);
    OrdList l("recursive");
    ASSERT_EQ(kivBindThread(fakeThread(2)), 0);
    EXPECT_EQ(l.lock(), 0);
    EXPECT_EQ(l.lock(), 0);
    EXPECT_EQ(l.lock(), 0);
    EXPECT_EQ(l.depth(), 3);
    std::atomic<bool> gotIt{false};
    std::atomic<pid_t> waiter{0};
    std::thread other([&] {
        kivBindThread(fakeThread(3));
        EXPECT_EQ(l.unlock(), 1005);
        waiter = static_cast<pid_t>(syscall(SYS_gettid));
        EXPECT_EQ(l.lock(), 0);  // blocks until the owner's third unlock
        gotIt = true;
        EXPECT_EQ(l.unlock(), 0);
    });
    // The other thread's foreign unlock has been reported before it blocks.
    while (log.issued.empty()) std::this_thread::yield();
    EXPECT_EQ(log.issued[0].number, 624);
    EXPECT_EQ(log.issued[0].values[5], "Thread does not hold lock");
    EXPECT_EQ(l.unlock(), 0);
    EXPECT_EQ(l.unlock(), 0);
    // The other thread has gone to sleep in its lock.
    EXPECT_TRUE(sleeping(waiter));
    EXPECT_FALSE(gotIt) << "held until the third unlock";
    EXPECT_EQ(l.unlock(), 0);
    other.join();
    EXPECT_TRUE(gotIt);
    EXPECT_EQ(log.issued.size(), 1u);
    kivBindThread(nullptr);
}

}  // namespace
