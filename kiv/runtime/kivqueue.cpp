// kivqueue.cpp - the blocking queue.
#include "kivqueue.h"
#include "kivheldlocks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kivtrace.h"
#include "ossTime.h"

namespace {
// Implements a doubly linked list under one mutex and one condition variable. A put links its
// item, raises count_ and calls raiseCond before it unlocks; a get runs waitForCondition and then
// take, so what it returns depends on count_ after the wait, not on how the wait ended. head_ and
// tail_ are both null exactly when count_ is 0, and code that changes links has to keep that.
constexpr uint16_t kComp = 11;
}

OrdListItem::OrdListItem()
    : eyeCatcher{}, priority(0), size(sizeof(OrdListItem)), tailLink(nullptr), headLink(nullptr) {
    std::strcpy(eyeCatcher, "KivOLE:");
}

Queue::Queue() {
    pthread_mutex_init(&mutex_, nullptr);
    pthread_cond_init(&cond_, nullptr);
}

Queue::~Queue() {
    pthread_cond_destroy(&cond_);
    pthread_mutex_destroy(&mutex_);
}

void Queue::raiseCond() {
    // A signal is not stored, so a put with nobody waiting is only counted; count_ tells the next
    // consumer about the item. A woken consumer lowers waiters_ only once it has the mutex again,
    // so two quick puts with one waiter both signal and unheard_ stays the same.
    if (waiters_ == 0) ++unheard_;
    else pthread_cond_signal(&cond_);
}

int Queue::putTailAndNotify(OrdListItem* item) {
    kivTrcScope trc(kComp, 57);
    pthread_mutex_lock(&mutex_);
    kivRuntimeLockTaken();
    item->tailLink = nullptr;
    ++count_;
    // Has to read tail_ before it is moved to the new item below.
    item->headLink = tail_;
    if (tail_) tail_->tailLink = item;
    tail_ = item;
    if (head_ == nullptr) head_ = item;
    raiseCond();
    kivRuntimeLockReleased();
    pthread_mutex_unlock(&mutex_);
    return trc.result(0);
}

int Queue::putHeadAndNotify(OrdListItem* item) {
    kivTrcScope trc(kComp, 56);
    pthread_mutex_lock(&mutex_);
    kivRuntimeLockTaken();
    item->headLink = nullptr;
    ++count_;
    item->tailLink = head_;
    if (head_) head_->headLink = item;
    head_ = item;
    if (tail_ == nullptr) tail_ = item;
    raiseCond();
    kivRuntimeLockReleased();
    pthread_mutex_unlock(&mutex_);
    return trc.result(0);
}

int Queue::putHeadWithPriorityAndNotify(OrdListItem* item) {
    kivTrcScope trc(kComp, 58);
    pthread_mutex_lock(&mutex_);
    kivRuntimeLockTaken();
    item->tailLink = item->headLink = nullptr;
    // The scan stops at an equal priority, so a new item goes ahead of its equals: adding 3 to 1,
    // 3, 3 places it second.
    OrdListItem* at = head_;
    while (at && at->priority < item->priority) at = at->tailLink;
    if (at == nullptr) {  // append at the tail
        item->headLink = tail_;
        if (tail_) tail_->tailLink = item;
        tail_ = item;
        if (head_ == nullptr) head_ = item;
    } else {  // insert before (on the head side of) at
        item->tailLink = at;
        item->headLink = at->headLink;
        // Uses at's old headLink, so it must run before that link is overwritten below.
        if (at->headLink) at->headLink->tailLink = item;
        else head_ = item;
        at->headLink = item;
    }
    ++count_;
    raiseCond();
    kivRuntimeLockReleased();
    pthread_mutex_unlock(&mutex_);
    return trc.result(0);
}

void Queue::waitForCondition(long& ms) {
    // Zero or a negative time makes the get a plain poll, which does not count in immediateGets_
    // even when an item is there.
    if (ms < 1) {
        ms = 0;
        return;
    }
    if (count_ != 0) {
        ms = 0;
        ++immediateGets_;
        return;
    }
    ++waiters_;
    OSSTime start{}, now{};
    ossTimeGetUTC(&start);
    ossTimeGetUTC(&now);
    // The timed wait needs an absolute time with tv_nsec below one second, so whole seconds are
    // carried over: 1500 ms asked at .700 gives 2200, that is 2 s more and 200000000 ns.
    long total = ms + now.milliseconds;
    timespec deadline{};
    deadline.tv_sec = now.seconds + total / 1000;
    deadline.tv_nsec = (total % 1000) * 1000000L;
    // Waits once, without a loop: a spurious wake-up, or another consumer taking the item first,
    // makes the get return null before its time is up.
    int r = pthread_cond_timedwait(&cond_, &mutex_, &deadline);
    int kind = r == 0 ? 0 : r == ETIMEDOUT ? 1 : -1;
    --waiters_;
    ossTimeGetUTC(&now);
    ms = calculateLatency(kind, start, now);
}

long Queue::calculateLatency(int kind, const OSSTime& a, const OSSTime& b) {
    // The difference may be negative until the seconds are added: from 10 s 900 to 12 s 100 is
    // -800 + 2000 = 1200.
    long latency = static_cast<long>(b.milliseconds) - static_cast<long>(a.milliseconds);
    if (b.seconds > a.seconds) latency += 1000L * (b.seconds - a.seconds);
    if (kind == 0) {
        ++wakeUps_;
        wakeUpLatency_ += latency;
    } else if (kind == 1) {
        ++timeOuts_;
        timeOutLatency_ += latency;
    }
    return latency;
}

OrdListItem* Queue::take(bool fromHead) {
    // The caller holds the mutex. This test also guards the end pointers, which are dereferenced
    // below unchecked.
    if (count_ <= 0) return nullptr;
    OrdListItem* item;
    if (fromHead) {
        item = head_;
        head_ = item->tailLink;
        if (head_) head_->headLink = nullptr;
        else tail_ = nullptr;
    } else {
        item = tail_;
        tail_ = item->headLink;
        if (tail_) tail_->tailLink = nullptr;
        else head_ = nullptr;
    }
    --count_;
    item->tailLink = item->headLink = nullptr;
    return item;
}

OrdListItem* Queue::getHeadWithWait(long& ms) {
    kivTrcScope trc(kComp, 54);
    pthread_mutex_lock(&mutex_);
    kivRuntimeLockTaken();
    waitForCondition(ms);
    // An item put just as the wait timed out is still returned here.
    OrdListItem* item = take(true);
    kivRuntimeLockReleased();
    pthread_mutex_unlock(&mutex_);
    return item;
}

OrdListItem* Queue::getTailWithWait(long& ms) {
    kivTrcScope trc(kComp, 55);
    pthread_mutex_lock(&mutex_);
    kivRuntimeLockTaken();
    waitForCondition(ms);
    OrdListItem* item = take(false);
    kivRuntimeLockReleased();
    pthread_mutex_unlock(&mutex_);
    return item;
}

void Queue::printAverageLatency() {
    pthread_mutex_lock(&mutex_);
    kivRuntimeLockTaken();
    // Whole-number quotients, kept when there is nothing to divide by.
    if (wakeUps_ != 0) avgWakeUp_ = static_cast<double>(wakeUpLatency_ / wakeUps_);
    // Integer division drops the fraction: 250 ms over 4 time-outs prints as 62.00000.
    if (timeOuts_ != 0) avgTimeOut_ = static_cast<double>(timeOutLatency_ / timeOuts_);
    std::printf("<=== wakeup stats: %ld / %ld = %5.5f, timeout stats:     %ld / %ld = %5.5f ===>\n",
                static_cast<long>(wakeUpLatency_), static_cast<long>(wakeUps_), avgWakeUp_,
                static_cast<long>(timeOutLatency_), static_cast<long>(timeOuts_), avgTimeOut_);
    kivRuntimeLockReleased();
    pthread_mutex_unlock(&mutex_);
}

Queue::Stats Queue::stats() {
    pthread_mutex_lock(&mutex_);
    kivRuntimeLockTaken();
    // Filled by position, so the order must match the fields of Stats.
    Stats s{count_, waiters_, immediateGets_, unheard_, wakeUps_, wakeUpLatency_, timeOuts_,
            timeOutLatency_};
    kivRuntimeLockReleased();
    pthread_mutex_unlock(&mutex_);
    return s;
}
