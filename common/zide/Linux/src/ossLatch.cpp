// ossLatch.cpp - the contended path of the one-byte latch and its tuning.
//
// The uncontended acquire is inline at every user (ossLatch.h).  This file
// holds what runs only on a conflict: a fixed pattern of spinning (with the
// processor's spin-wait hint and a delay made of real calls), yielding and a
// 1 ms sleep, repeated until the latch is taken.  While spinning, waiters
// read the latch byte with plain loads and write it only through the atomic
// try-lock, so the latch's memory is not written while it is held; this also
// keeps the latch usable in memory shared between processes.
#include "ossLatch.h"

#include <sched.h>
#include <sys/select.h>
#include <unistd.h>

// Process-wide; see ossLatch.h for its (lock-free) access rules.
OSSSpinTune g_OSSspinTune = {5, 15, 120, 0, 0};

const OSSOneTick one_tick = {0, 1000};

namespace {

inline void spinWaitHint()
{
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

// One spin iteration: the spin-wait hint, then `delay` delay steps.  The
// results go to a volatile sink so that the calls stay.
void spinOnce(uint32_t delay)
{
    spinWaitHint();
    volatile uint32_t sink = 0;
    for (uint32_t d = delay; d > 0; --d) {
        sink = sink + ossWasteAFewInstructions(d);
    }
}

void sleepOneTick()
{
    struct timeval tv;
    tv.tv_sec = one_tick.seconds;
    tv.tv_usec = one_tick.microseconds;
    // Interrupted or not, the caller tries the latch again afterwards.
    (void)select(0, nullptr, nullptr, nullptr, &tv);
}

inline bool tryLock(volatile uint8_t* latch)
{
    return ossLinuxIA32AtomicTryLock8Internal(latch) == 0;
}

inline bool looksFree(volatile uint8_t* latch)
{
    return *latch == 0;  // plain load, no write while the latch is held
}

}  // namespace

void ossLockGetConflict(volatile uint8_t* latch)
{
    if (tryLock(latch)) {
        return;
    }
    for (;;) {
        // Read afresh on every pass: updateSpinCounts may change it.
        const uint32_t cycles = g_OSSspinTune.cycles;
        const uint32_t spins = g_OSSspinTune.spins;
        const uint32_t delay = g_OSSspinTune.delay;

        for (uint32_t cycle = 0; cycle < cycles; ++cycle) {
            if (tryLock(latch)) {
                return;
            }
            if (spins != 0) {
                bool sawFree = looksFree(latch);
                uint32_t spent = 0;
                while (!sawFree) {
                    spinOnce(delay);
                    ++spent;
                    if (spent >= spins) {
                        break;  // go and yield without trying
                    }
                    sawFree = looksFree(latch);
                }
                if (sawFree && tryLock(latch)) {
                    return;
                }
            }
            sched_yield();
        }

        if (tryLock(latch)) {
            return;
        }
        sleepOneTick();
        if (tryLock(latch)) {
            return;
        }
    }
}

OSSSpinTune ossLatchTuneForProcessors(long configuredProcessors)
{
    if (configuredProcessors == 1) {
        return OSSSpinTune{1, 0, 0, 0, 0};
    }
    return OSSSpinTune{5, 15, 120, 0, 0};
}

void OSSLatch::ossOneTimeInit()
{
    g_OSSspinTune = ossLatchTuneForProcessors(sysconf(_SC_NPROCESSORS_CONF));
}

void OSSLatch::getSpinCounts(OSSSpinTune* out)
{
    out->cycles = g_OSSspinTune.cycles;
    out->spins = g_OSSspinTune.spins;
    out->delay = g_OSSspinTune.delay;
    out->spare1 = g_OSSspinTune.spare1;
    out->spare2 = g_OSSspinTune.spare2;
}

void OSSLatch::updateSpinCounts(const OSSSpinTune* in)
{
    g_OSSspinTune.cycles = in->cycles;
    g_OSSspinTune.spins = in->spins;
    g_OSSspinTune.delay = in->delay;
    g_OSSspinTune.spare1 = in->spare1;
    g_OSSspinTune.spare2 = in->spare2;
}

void OSSLatch::SANITY_CHECK() {}

uint32_t ossLockWordAuxData(uint32_t)
{
    return 0;
}

__attribute__((noinline)) uint32_t ossWasteAFewInstructions(uint32_t n)
{
    return 2 * n + 2;
}

__attribute__((noinline)) uint32_t ossWasteTime(uint32_t n)
{
    volatile uint32_t accumulator = 77;
    for (uint32_t i = 1; i < n; ++i) {
        accumulator = accumulator + i * n;
    }
    return accumulator;
}
