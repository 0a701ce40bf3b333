// kivqueue.h - Queue, the thread-safe queue of OrdListItem records with a
// timed blocking get and wait statistics, and OrdListItem, the header of
// every queued record.
//
// Every operation holds the queue's mutex for its whole work; a consumer
// releases it only inside its one timed wait.  A consumer checks the count
// before it waits and puts run under the same mutex, so a put made before a
// consumer starts waiting is never missed.  The queue never frees items.
#ifndef KIV_RUNTIME_KIVQUEUE_H
#define KIV_RUNTIME_KIVQUEUE_H

#include <pthread.h>

#include <cstddef>
#include <cstdint>

struct OSSTime;

struct OrdListItem {
    OrdListItem();
    char eyeCatcher[12];     // "KivOLE:"
    int32_t priority;        // order key of putHeadWithPriorityAndNotify
    uint64_t size;           // 40, the header's size
    OrdListItem* tailLink;   // neighbour toward the tail
    OrdListItem* headLink;   // neighbour toward the head
};
static_assert(sizeof(OrdListItem) == 40 && offsetof(OrdListItem, priority) == 12 &&
                  offsetof(OrdListItem, tailLink) == 24,
              "OrdListItem is a 40-byte header");

class Queue {
public:
    // Empty queue, zero statistics, mutex and condition initialised.
    Queue();
    ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // Puts; each wakes one waiting consumer (or counts an unheard
    // notification).  Always 0.
    int putTailAndNotify(OrdListItem* item);
    int putHeadAndNotify(OrdListItem* item);
    // Inserts before the first item of greater or equal priority (ascending
    // from the head), or at the tail.  Always 0.
    int putHeadWithPriorityAndNotify(OrdListItem* item);

    // Takes the head / tail item, waiting at most ms milliseconds for one.
    // On return ms holds the time actually waited, 0 when no wait took
    // place.  Null when the queue is still empty.
    OrdListItem* getHeadWithWait(long& ms);
    OrdListItem* getTailWithWait(long& ms);

    // Mutex held by the caller: signal one waiter, or count an unheard put.
    void raiseCond();
    // Mutex held by the caller: the one timed wait (see the .cpp).
    void waitForCondition(long& ms);
    // Milliseconds from a to b; kind 0 counts a wake-up, 1 a time-out.
    long calculateLatency(int kind, const OSSTime& a, const OSSTime& b);
    // Recomputes the averages and prints the statistics line.
    void printAverageLatency();

    // Statistics snapshot (under the mutex).
    struct Stats {
        int32_t count, waiters, immediateGets, unheardNotifications;
        int64_t wakeUps, wakeUpLatency, timeOuts, timeOutLatency;
    };
    Stats stats();

private:
    OrdListItem* take(bool fromHead);

    int32_t count_ = 0;
    OrdListItem* tail_ = nullptr;
    OrdListItem* head_ = nullptr;
    pthread_mutex_t mutex_;
    pthread_cond_t cond_;
    int32_t waiters_ = 0;
    int32_t immediateGets_ = 0;
    int32_t unheard_ = 0;
    int64_t wakeUps_ = 0;
    int64_t wakeUpLatency_ = 0;
    int64_t timeOuts_ = 0;
    int64_t timeOutLatency_ = 0;
    double avgWakeUp_ = 0;
    double avgTimeOut_ = 0;
};

#endif
