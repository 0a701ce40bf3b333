// ossLatch.h - the one-byte latch of the operating-system services.
//
// A latch is one byte anywhere in memory (static, inside a record, or in a
// segment shared between processes): 0 is free, any other value is held.  It
// records no owner, is not recursive and needs no initialisation beyond being
// zero.  Taking a free latch costs one atomic exchange; only when that finds
// the latch held does the caller enter ossLockGetConflict, which spins, yields
// and sleeps in a fixed pattern (tuned by g_OSSspinTune) until it holds it.
//
// The protocol, which every user writes inline (ossLatchAcquire and
// ossLatchRelease below spell it out):
//   acquire: ossLinuxIA32AtomicTryLock8Internal(latch) == 0, else
//            ossLockGetConflict(latch);
//   release: ossLinuxIA32AtomicExchange8Internal(latch, 0).
// A holder must never take the same latch again: it would wait for itself.
#ifndef ZIDE_LINUX_OSSLATCH_H
#define ZIDE_LINUX_OSSLATCH_H

#include <stdint.h>

#include "ossAtomic.h"

// Waiting pattern of the contended path.  Only the first three counts are
// read; the other two are carried for callers that save and restore the set.
struct OSSSpinTune {
    uint32_t cycles;  // spin-and-yield cycles before a 1 ms sleep
    uint32_t spins;   // spin iterations per cycle
    uint32_t delay;   // delay steps per spin iteration
    uint32_t spare1;  // not read
    uint32_t spare2;  // not read
};
static_assert(sizeof(OSSSpinTune) == 20, "OSSSpinTune is five 32-bit counts");

// The process-wide tuning, {5, 15, 120, 0, 0} until OSSLatch::ossOneTimeInit
// runs.  Read without a lock on every conflict; written with plain stores by
// OSSLatch::updateSpinCounts (a waiter may see a half-applied update, which
// only changes the pattern of that one pass).
extern OSSSpinTune g_OSSspinTune;

// The sleep of the contended path: 0 seconds and 1,000 microseconds.
struct OSSOneTick {
    uint32_t seconds;
    uint32_t microseconds;
};
extern const OSSOneTick one_tick;

// Acquires a latch that a first try-lock found held.  Returns only when the
// caller holds it.  There is no limit on the passes and no fairness.
void ossLockGetConflict(volatile uint8_t* latch);

class OSSLatch {
public:
    // Sets g_OSSspinTune from the number of configured processors: exactly
    // one gives {1, 0, 0, 0, 0} (no spinning), any other answer (an error
    // included) {5, 15, 120, 0, 0}.
    static void ossOneTimeInit();
    // Copies the five counts of g_OSSspinTune into *out.
    static void getSpinCounts(OSSSpinTune* out);
    // Copies the five counts of *in into g_OSSspinTune (plain stores, no lock).
    static void updateSpinCounts(const OSSSpinTune* in);
    // Does nothing.
    static void SANITY_CHECK();
};

// The tuning that OSSLatch::ossOneTimeInit chooses for a given answer of the
// processor count query (negative for an error).
OSSSpinTune ossLatchTuneForProcessors(long configuredProcessors);

// Returns 0.
uint32_t ossLockWordAuxData(uint32_t);

// One delay step: returns 2n + 2.  Always a real call, so that a delay loop
// built from it is not optimised away.
uint32_t ossWasteAFewInstructions(uint32_t n);

// Busy loop: for i from 1 to n - 1 adds i * n to an accumulator that starts at
// 77; returns the accumulator (77 for n below 2).
uint32_t ossWasteTime(uint32_t n);

// --- the inline protocol -----------------------------------------------------

inline void ossLatchAcquire(volatile uint8_t* latch)
{
    if (ossLinuxIA32AtomicTryLock8Internal(latch) != 0) {
        ossLockGetConflict(latch);
    }
}

inline void ossLatchRelease(volatile uint8_t* latch)
{
    ossLinuxIA32AtomicExchange8Internal(latch, 0);
}

// Holds a latch for the life of the object, so that every way out of a
// block releases it.
class OSSLatchHolder {
public:
    explicit OSSLatchHolder(volatile uint8_t* latch) : latch_(latch) { ossLatchAcquire(latch_); }
    ~OSSLatchHolder() { ossLatchRelease(latch_); }
    OSSLatchHolder(const OSSLatchHolder&) = delete;
    OSSLatchHolder& operator=(const OSSLatchHolder&) = delete;

private:
    volatile uint8_t* latch_;
};

#endif
