// ossTime.h - wall clock, broken-down time, sleep and ticks.
//
// A tick is one microsecond.  OSSTick, OSSTickDelta and OSSTickStorage share
// one 8-byte layout {u32 microseconds, u32 seconds}, which trace records and
// dump files store; as one unsigned 64-bit value the low half is the
// microseconds and the high half the seconds.  Sums and differences carry
// exactly between the halves.  ossSleep is the only sleep of the services
// and of the programs that import them.
#ifndef ZIDE_CORE_OSSTIME_H
#define ZIDE_CORE_OSSTIME_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "ecf.h"

// Filled by ossTimeGetUTC.
struct OSSTime {
    long seconds;           // since the epoch; the platform's time value
    uint16_t milliseconds;  // 0 to 999
    uint32_t microseconds;  // the whole sub-second part, 0 to 999,999
};

// Reads the clock; returns the seconds and fills *time when it is given.
long ossTimeGetUTC(OSSTime* time);
// Converts as localtime_r / gmtime_r into the caller's record and returns it.
struct tm* ossTimeLocalTime(long seconds, struct tm* out);
struct tm* ossTimeGmTime(long seconds, struct tm* out);

// Sleeps ms milliseconds; an interrupted sleep is not resumed.  Returns 0,
// ECF_SIGNAL_INTERRUPT (unlogged) when a signal cut it short, or ECF_UNKNOWN
// (logged) for any other failure.
EcfErrorCode ossSleep(uint32_t ms);
// Sleeps 1,000 nanoseconds so that other threads run.
void ossYield();

// Signed seconds from b to a within one day, or -1 when they differ in month,
// year, day of the week or day of the year.  The hours wrap: a at 01:00:00 and
// b at 02:00:00 of one day give 82,800.
int differenceInSeconds(const struct tm* a, const struct tm* b);
// Prints the record (or "pTM is NULL !") to standard output.
void dumpTM(const struct tm* tm);

// addOrSubtract flags.
#define OSS_TICK_ADD 0x1u    // add; else subtract
#define OSS_TICK_CLAMP 0x2u  // a negative difference becomes zero

// Passed to every tick conversion; the conversions do not read it.
class OSSTickConversionFactor {
public:
    // Under m_tickConversionFactorCacheLatch, sets
    // m_tickConversionFactorCacheInitialized if it is clear.
    static void initialize();
    // Does nothing.
    static void oneTimeInitialization();

    static volatile uint8_t m_tickConversionFactorCacheInitialized;
    static volatile uint8_t m_tickConversionFactorCacheLatch;

    uint32_t reserved = 0;
};

struct OSSTick {
    uint32_t microseconds;
    uint32_t seconds;

    uint64_t asUint64() const { return (static_cast<uint64_t>(seconds) << 32) | microseconds; }
    static OSSTick fromUint64(uint64_t value)
    {
        return OSSTick{static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
    }

    // The sum (flags OSS_TICK_ADD) or difference a - b, as a 64-bit tick
    // value.  resolution is not used (callers pass 1000).
    static uint64_t addOrSubtract(uint64_t a, uint64_t b, uint32_t resolution, uint32_t flags);

    // seconds = the tick's seconds; nanoseconds = its microseconds x 1000.
    void convertToTime(const OSSTickConversionFactor& factor, unsigned int* secondsOut,
                       unsigned int* nanosecondsOut) const;
    void convertToTime(const OSSTickConversionFactor& factor, unsigned long* secondsOut,
                       unsigned long* nanosecondsOut) const;

    // Sets the tick from a value in nanoseconds.  Returns 0,
    // ECF_OSSTICK_TIME_VALUE_TOO_SMALL (below 1,000) or
    // ECF_OSSTICK_TIME_VALUE_TOO_BIG (above (2^32 - 1) x 10^9, reachable only
    // through a 64-bit unsigned long); the tick is zeroed on failure.
    EcfErrorCode initFromTimeValue(const OSSTickConversionFactor& factor, unsigned int nanoseconds);
    EcfErrorCode initFromTimeValue(const OSSTickConversionFactor& factor, unsigned long nanoseconds);

    // Sets m_initialized if it is clear.
    static void oneTimeInitialization();
    static volatile uint8_t m_initialized;
};

struct OSSTickDelta {
    uint32_t microseconds;
    uint32_t seconds;

    uint64_t asUint64() const { return (static_cast<uint64_t>(seconds) << 32) | microseconds; }

    void convertToTime(const OSSTickConversionFactor& factor, unsigned int* secondsOut,
                       unsigned int* nanosecondsOut) const;
    void convertToTime(const OSSTickConversionFactor& factor, unsigned long* secondsOut,
                       unsigned long* nanosecondsOut) const;
    EcfErrorCode initFromTimeValue(const OSSTickConversionFactor& factor, unsigned int nanoseconds);
    EcfErrorCode initFromTimeValue(const OSSTickConversionFactor& factor, unsigned long nanoseconds);
    EcfErrorCode initFromTimeValue64(const OSSTickConversionFactor& factor, uint64_t nanoseconds);
};

struct OSSTickStorage {
    uint32_t microseconds;
    uint32_t seconds;

    static uint64_t addOrSubtract(uint64_t a, uint64_t b, uint32_t resolution, uint32_t flags);
};

// Stored in trace records and dump files: the layout is fixed.
static_assert(sizeof(OSSTick) == 8 && sizeof(OSSTickDelta) == 8 && sizeof(OSSTickStorage) == 8);
static_assert(offsetof(OSSTick, microseconds) == 0 && offsetof(OSSTick, seconds) == 4);
static_assert(offsetof(OSSTickDelta, seconds) == 4 && offsetof(OSSTickStorage, seconds) == 4);

// Free forms that take the tick first.
void OSSTick__convertToTime(const OSSTick* tick, const OSSTickConversionFactor* factor,
                            unsigned long* secondsOut, unsigned long* nanosecondsOut);
EcfErrorCode OSSTick__initFromTimeValue(OSSTick* tick, const OSSTickConversionFactor* factor,
                                        unsigned long nanoseconds);

// The value of g_ossCanUseRegister, which nothing in the services sets.
extern volatile uint8_t g_ossCanUseRegister;
bool ossCanUseRegister();

#endif
