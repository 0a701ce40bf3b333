// QueueTest.cpp - the blocking queue: waits, priorities, statistics and many
// producers and consumers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kivqueue.h"

namespace {

struct Msg : OrdListItem {
    // The priority goes into the inherited field in the body, since the base class has no place in
    // this initializer list; items made without one have priority 0.
    explicit Msg(int v, int prio = 0) : value(v) { priority = prio; }
    int value;
};

TEST(Queue, WaitCases) {
    {
        Queue q;
        long ms = 0;
        EXPECT_EQ(q.getHeadWithWait(ms), nullptr) << "0 ms on an empty queue";
        EXPECT_EQ(ms, 0);
        // A call that may not wait at all is not counted as a timeout.
        EXPECT_EQ(q.stats().timeOuts, 0);
    }
    {
        Queue q;
        // ms is passed in as the longest wait and comes back as the time actually waited.
        long ms = 500;
        EXPECT_EQ(q.getHeadWithWait(ms), nullptr) << "500 ms on an empty queue";
        // The bound leaves 50 ms of slack for a wait that ends a little early.
        EXPECT_GE(ms, 450);
        auto s = q.stats();
        EXPECT_EQ(s.timeOuts, 1);
        // With a single timeout, the summed latency must equal that one wait.
        EXPECT_EQ(s.timeOutLatency, ms);
        EXPECT_EQ(s.waiters, 0);
    }
    {
        Queue q;
        Msg m(7);
        q.putTailAndNotify(&m);
        long ms = 500;
        EXPECT_EQ(q.getHeadWithWait(ms), &m) << "an immediate get";
        EXPECT_EQ(ms, 0);
        auto s = q.stats();
        EXPECT_EQ(s.immediateGets, 1);
        EXPECT_EQ(s.unheardNotifications, 1) << "the put found nobody waiting";
        // An item taken out keeps no links to its former neighbours.
        EXPECT_EQ(m.tailLink, nullptr);
        EXPECT_EQ(m.headLink, nullptr);
    }
}

TEST(Queue, PrioritiesComeOutInOrder) {
    Queue q;
    Msg first5(1, 5), one(2, 1), second5(3, 5), three(4, 3);
    // A lower number comes out first, and a new item goes ahead of those with its own priority:
    // after three puts the order is 2, 3, 1, and value 4 with priority 3 then lands behind 2.
    for (Msg* m : {&first5, &one, &second5, &three}) q.putHeadWithPriorityAndNotify(m);
    std::vector<int> got;
    long ms = 0;
    while (OrdListItem* i = q.getHeadWithWait(ms)) got.push_back(static_cast<Msg*>(i)->value);
    EXPECT_EQ(got, (std::vector<int>{2, 4, 3, 1}));  // 1, 3, second 5, first 5
}

TEST(Queue, HeadAndTailEnds) {
    Queue q;
    Msg a(1), b(2), c(3);
    q.putTailAndNotify(&a);
    q.putTailAndNotify(&b);
    q.putHeadAndNotify(&c);
    long ms = 0;
    EXPECT_EQ(q.getTailWithWait(ms), &b);
    EXPECT_EQ(q.getHeadWithWait(ms), &c);
    EXPECT_EQ(q.getHeadWithWait(ms), &a);
    EXPECT_EQ(q.getTailWithWait(ms), nullptr);
}

TEST(Queue, WaitingConsumerIsWokenAndStatisticsLine) {
    Queue q;
    Msg m(1);
    std::atomic<bool> got{false};
    std::thread consumer([&] {
        // The limit is far longer than the test needs, so the get ends by the notification and not
        // by a timeout.
        long ms = 60000;
        OrdListItem* i = q.getHeadWithWait(ms);
        got = i == &m;
    });
    while (q.stats().waiters == 0) std::this_thread::yield();
    // The put comes only once the statistics show a waiter; earlier, it could count as an unheard
    // notification and an immediate get.
    q.putTailAndNotify(&m);
    consumer.join();
    EXPECT_TRUE(got);
    auto s = q.stats();
    EXPECT_EQ(s.wakeUps, 1);
    EXPECT_EQ(s.unheardNotifications, 0);
    testing::internal::CaptureStdout();
    q.printAverageLatency();
    std::string out = testing::internal::GetCapturedStdout();
    char expect[256];
    // With one wake-up the average equals the total latency, so the same number is printed twice.
    std::snprintf(expect, sizeof expect,
                  "<=== wakeup stats: %ld / 1 = %5.5f, timeout stats:     0 / 0 = 0.00000 ===>\n",
                  static_cast<long>(s.wakeUpLatency), static_cast<double>(s.wakeUpLatency));
    EXPECT_EQ(out, expect);
}

TEST(Queue, ManyProducersAndConsumersLoseAndDuplicateNothing) {
    Queue q;
    constexpr int kProducers = 4, kPer = 2500;
    std::vector<Msg> items;
    items.reserve(kProducers * kPer);
    // Each value is the item's own index, which lets a consumer find its counter in seen;
    // priorities run from 0 to 6.
    for (int k = 0; k < kProducers * kPer; ++k) items.emplace_back(k, k % 7);
    std::vector<std::atomic<int>> seen(items.size());
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            for (int k = 0; k < kPer; ++k) {
                // Producers use separate slices, so each item is put once: p = 2, k = 10 gives
                // item 5010.
                Msg* m = &items[static_cast<size_t>(p * kPer + k)];
                if (k % 3 == 0) q.putHeadWithPriorityAndNotify(m);
                else if (k % 3 == 1) q.putTailAndNotify(m);
                else q.putHeadAndNotify(m);
            }
        });
    for (int c = 0; c < 4; ++c)
        threads.emplace_back([&, c] {
            while (taken.load() < static_cast<int>(items.size())) {
                // Set anew each round because the call overwrites it; the short wait lets a
                // consumer facing an empty queue look at taken again and finish.
                long ms = 20;
                OrdListItem* i = c % 2 ? q.getHeadWithWait(ms) : q.getTailWithWait(ms);
                if (i) {
                    seen[static_cast<size_t>(static_cast<Msg*>(i)->value)]++;
                    taken++;
                }
            }
        });
    for (auto& t : threads) t.join();
    for (auto& s : seen) EXPECT_EQ(s.load(), 1);
    EXPECT_EQ(q.stats().count, 0);
}

}  // namespace
