// kivlatch.cpp - the recursive mutex latch.
#include "kivlatch.h"
#include "kivheldlocks.h"

#include "kivthreadkey.h"

// Nests a default-attribute mutex by keeping an owner and a hold count beside it: lock() by the
// owner only counts up, and unlock() frees the mutex on the last hold.
kivLatch::kivLatch() = default;

kivLatch::~kivLatch() {
    if (resource_ != nullptr) pthread_mutex_destroy(&mutex_);
}

int kivLatch::init(void* resource) {
    int rc = pthread_mutex_init(&mutex_, nullptr);
    if (rc == 0) resource_ = resource;
    return rc;
}

int kivLatch::lock() {
    kivThread* self = findThread();
    lastError_ = 0;
    if (recursive_ && self != nullptr && owner_ == self) {
        ++count_;
        return 0;
    }
    int rc = pthread_mutex_lock(&mutex_);
    if (rc != 0) {
        lastError_ = rc;
        return 1001;
    }
    kivRuntimeLockTaken();
    ++count_;
    owner_ = self;
    return 0;
}

int kivLatch::unlock() {
    kivThread* self = findThread();
    lastError_ = 0;
    if (recursive_ && owner_ != self) return 1005;
    if (--count_ > 0) return 0;
    count_ = 0;
    // The owner is cleared while the mutex is still held; clearing it after the unlock could wipe
    // out what the next holder wrote.
    owner_ = nullptr;
    kivRuntimeLockReleased();
    int rc = pthread_mutex_unlock(&mutex_);
    if (rc != 0) {
        lastError_ = rc;
        return 1001;
    }
    return 0;
}
