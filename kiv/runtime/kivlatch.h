// kivlatch.h - kivLatch, the runtime's recursive mutex latch.
//
// Ownership is by thread object (findThread()), not by system thread: a
// thread without a thread object cannot nest the latch.
#ifndef KIV_RUNTIME_KIVLATCH_H
#define KIV_RUNTIME_KIVLATCH_H

#include <pthread.h>

#include <atomic>
#include <cstdint>

class kivThread;

class kivLatch {
public:
    // Static state: count 0, no resource (no mutex initialised yet), no owner.
    kivLatch();
    // Destroys the mutex when init() made one.
    ~kivLatch();
    kivLatch(const kivLatch&) = delete;
    kivLatch& operator=(const kivLatch&) = delete;

    // Initialises the mutex (default attributes) for the guarded resource.
    // Returns 0 or the error number of pthread_mutex_init.
    int init(void* resource);

    // Takes the latch: the owner of a recursive latch only counts up.
    // Returns 0, or 1001 when the mutex call failed (its error number in
    // lastError()).
    int lock();
    // Releases one hold.  Returns 0; 1005 when the latch is recursive and
    // the caller does not own it (the mutex stays as it is); 1001 when the
    // mutex call failed (its error number in lastError()).
    int unlock();

    int32_t count() const { return count_; }
    int32_t lastError() const { return lastError_.load(std::memory_order_relaxed); }
    kivThread* owner() const { return owner_.load(std::memory_order_relaxed); }

private:
    int32_t count_ = 0;
    void* resource_ = nullptr;
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    // Read by threads that do not hold the mutex (the recursion test, the
    // error of the last call), so both are atomic; only the holder writes
    // owner_.
    std::atomic<kivThread*> owner_{nullptr};
    std::atomic<int32_t> lastError_{0};
    int32_t recursive_ = 1;
};

#endif
