// kivheldlocks.h - the count of the runtime's own mutexes (an OrdList's, a
// kivLatch's, a Queue's, the message table's and the parameters') and of
// the trace buffer's lock byte A that the calling thread holds.  A program
// error that the processor raises while the count is above 0 cannot be
// followed by the recovery: the jump would leave the lock held, and the
// recovery's own messages and clean-ups, or any thread after it, would
// wait for it for ever.  The handler then ends the process as it does for
// a fault inside the C or C++ runtime libraries (signalHandler).
#ifndef KIV_RUNTIME_KIVHELDLOCKS_H
#define KIV_RUNTIME_KIVHELDLOCKS_H

#include <signal.h>

// Read by the signal handler of the same thread.
extern thread_local volatile sig_atomic_t kivRuntimeLocksHeld;

inline void kivRuntimeLockTaken() { kivRuntimeLocksHeld = kivRuntimeLocksHeld + 1; }
inline void kivRuntimeLockReleased() {
    if (kivRuntimeLocksHeld > 0) kivRuntimeLocksHeld = kivRuntimeLocksHeld - 1;
}

// Counts a mutex held by a scope (a std::lock_guard taken right after it,
// released right before it ends).
struct kivHeldLock {
    kivHeldLock() { kivRuntimeLockTaken(); }
    ~kivHeldLock() { kivRuntimeLockReleased(); }
    kivHeldLock(const kivHeldLock&) = delete;
    kivHeldLock& operator=(const kivHeldLock&) = delete;
};

#endif
