// ossTick.cpp - tick arithmetic and conversions, broken-down time helpers.
//
// Ticks are {microseconds, seconds} pairs; the arithmetic here is exact and
// needs no clock.  The module's flags are single bytes, zero at start; the
// conversion-factor flag is written under its own one-byte latch.
#include <stdio.h>
#include <string.h>

#include "ecfCodes.h"
#include "ossLatch.h"
#include "ossTime.h"

// Set by OSSTick::oneTimeInitialization without a latch, unlike the conversion-factor flag below.
volatile uint8_t OSSTick::m_initialized = 0;
volatile uint8_t OSSTickConversionFactor::m_tickConversionFactorCacheInitialized = 0;
// Held by OSSTickConversionFactor::initialize around its test and store of the flag above.
volatile uint8_t OSSTickConversionFactor::m_tickConversionFactorCacheLatch = 0;
// While this is zero, as at start, ossCanUseRegister returns false.
volatile uint8_t g_ossCanUseRegister = 0;

namespace {

constexpr uint32_t kMicrosPerSecond = 1000000u;
constexpr uint64_t kNanosPerSecond = 1000000000ull;
// (2^32 - 1) x 10^9: the largest time value whose seconds fit 32 bits.
constexpr uint64_t kMaxTimeValue = 4294967295ull * kNanosPerSecond;

// Works on packed ticks, with seconds in the high 32 bits and microseconds in the low 32. Both
// microsecond parts must be below 1000000, because one carry or one borrow is all that is applied.
// OSS_TICK_ADD is tested first, so it wins over the subtract path, and the clamp flag has no
// effect on an addition.
uint64_t tickAddOrSubtract(uint64_t a, uint64_t b, uint32_t flags)
{
    const uint32_t aMicros = static_cast<uint32_t>(a);
    const uint32_t aSeconds = static_cast<uint32_t>(a >> 32);
    const uint32_t bMicros = static_cast<uint32_t>(b);
    const uint32_t bSeconds = static_cast<uint32_t>(b >> 32);
    uint32_t seconds;
    uint32_t micros;
    if (flags & OSS_TICK_ADD) {
        seconds = aSeconds + bSeconds;  // modulo 2^32
        uint64_t sum = static_cast<uint64_t>(aMicros) + bMicros;
        // Carries into seconds: 1 s 700000 plus 2 s 600000 sums to 1300000 microseconds, which
        // leaves 300000 and makes the seconds 4.
        if (sum >= kMicrosPerSecond) {
            sum -= kMicrosPerSecond;
            seconds += 1;
        }
        micros = static_cast<uint32_t>(sum);
    } else {
        // Signed 64-bit arithmetic keeps a negative difference visible for the clamp test; 32-bit
        // unsigned subtraction would wrap it to a large positive number.
        int64_t secondsDiff = static_cast<int64_t>(aSeconds) - static_cast<int64_t>(bSeconds);
        micros = aMicros - bMicros;
        // The unsigned subtraction above has wrapped when a borrow is needed, and adding a million
        // wraps it back into range: 5 s 200000 minus 3 s 500000 gives 700000 microseconds and 1
        // second.
        if (aMicros < bMicros) {
            micros += kMicrosPerSecond;
            secondsDiff -= 1;
        }
        // Must follow the borrow: for 3 s 100000 minus 3 s 200000 the seconds are equal, and only
        // the borrow makes the difference negative. The clamp returns zero for both halves, so no
        // microseconds are left over.
        if ((flags & OSS_TICK_CLAMP) && secondsDiff < 0) {
            return 0;
        }
        seconds = static_cast<uint32_t>(secondsDiff);  // a negative difference keeps its low half
    }
    return (static_cast<uint64_t>(seconds) << 32) | micros;
}

// Splits nanoseconds into whole seconds and whole microseconds, dropping the remainder below a
// microsecond: 1500000999 gives 1 second and 500000 microseconds. Both outputs are written on
// every path, and are zero when an error is returned.
EcfErrorCode tickFromTimeValue(uint64_t nanoseconds, uint32_t* micros, uint32_t* seconds)
{
    // The limit itself is accepted and gives 4294967295 seconds with 0 microseconds; one
    // nanosecond more is refused, so the narrowing of the seconds below loses nothing.
    if (nanoseconds > kMaxTimeValue) {
        *micros = 0;
        *seconds = 0;
        return ECF_OSSTICK_TIME_VALUE_TOO_BIG;
    }
    // Less than one microsecond would come out as a zero tick, so it is refused, and that includes
    // an input of 0.
    if (nanoseconds < 1000) {
        *micros = 0;
        *seconds = 0;
        return ECF_OSSTICK_TIME_VALUE_TOO_SMALL;
    }
    *seconds = static_cast<uint32_t>(nanoseconds / kNanosPerSecond);
    *micros = static_cast<uint32_t>((nanoseconds % kNanosPerSecond) / 1000);
    if (*seconds == 0 && *micros == 0) {
        return ECF_OSSTICK_TIME_VALUE_TOO_SMALL;  // excluded by the check above
    }
    return 0;
}

// The product is formed in 32 bits before it is converted to T. That is enough while micros is
// below 1000000, as the largest result is then 999999000. The template serves the unsigned int and
// unsigned long overloads alike.
template <typename T>
void tickToTime(uint32_t micros, uint32_t seconds, T* secondsOut, T* nanosecondsOut)
{
    *secondsOut = seconds;
    *nanosecondsOut = static_cast<T>(micros * 1000u);
}

}  // namespace

// --- OSSTick -----------------------------------------------------------------

uint64_t OSSTick::addOrSubtract(uint64_t a, uint64_t b, uint32_t, uint32_t flags)
{
    // The unnamed third argument has no influence on the result.
    return tickAddOrSubtract(a, b, flags);
}

void OSSTick::convertToTime(const OSSTickConversionFactor&, unsigned int* secondsOut,
                            unsigned int* nanosecondsOut) const
{
    tickToTime(microseconds, seconds, secondsOut, nanosecondsOut);
}

void OSSTick::convertToTime(const OSSTickConversionFactor&, unsigned long* secondsOut,
                            unsigned long* nanosecondsOut) const
{
    tickToTime(microseconds, seconds, secondsOut, nanosecondsOut);
}

EcfErrorCode OSSTick::initFromTimeValue(const OSSTickConversionFactor&, unsigned int nanoseconds)
{
    // A 32-bit count ends at 4294967295 nanoseconds, about 4.29 seconds, so the too-big error
    // cannot occur through this overload where unsigned int has 32 bits.
    return tickFromTimeValue(nanoseconds, &microseconds, &seconds);
}

EcfErrorCode OSSTick::initFromTimeValue(const OSSTickConversionFactor&, unsigned long nanoseconds)
{
    return tickFromTimeValue(nanoseconds, &microseconds, &seconds);
}

// Repeated calls leave the flag at 1 and store nothing more.
void OSSTick::oneTimeInitialization()
{
    if (m_initialized == 0) {
        m_initialized = 1;
    }
}

// Plain-function form of the member call. Both pointers are dereferenced, so factor must be valid
// too, although the conversion does not use it.
void OSSTick__convertToTime(const OSSTick* tick, const OSSTickConversionFactor* factor,
                            unsigned long* secondsOut, unsigned long* nanosecondsOut)
{
    tick->convertToTime(*factor, secondsOut, nanosecondsOut);
}

EcfErrorCode OSSTick__initFromTimeValue(OSSTick* tick, const OSSTickConversionFactor* factor,
                                        unsigned long nanoseconds)
{
    return tick->initFromTimeValue(*factor, nanoseconds);
}

// --- OSSTickDelta and OSSTickStorage -------------------------------------------

void OSSTickDelta::convertToTime(const OSSTickConversionFactor&, unsigned int* secondsOut,
                                 unsigned int* nanosecondsOut) const
{
    tickToTime(microseconds, seconds, secondsOut, nanosecondsOut);
}

void OSSTickDelta::convertToTime(const OSSTickConversionFactor&, unsigned long* secondsOut,
                                 unsigned long* nanosecondsOut) const
{
    tickToTime(microseconds, seconds, secondsOut, nanosecondsOut);
}

EcfErrorCode OSSTickDelta::initFromTimeValue(const OSSTickConversionFactor&,
                                             unsigned int nanoseconds)
{
    return tickFromTimeValue(nanoseconds, &microseconds, &seconds);
}

EcfErrorCode OSSTickDelta::initFromTimeValue(const OSSTickConversionFactor&,
                                             unsigned long nanoseconds)
{
    return tickFromTimeValue(nanoseconds, &microseconds, &seconds);
}

// The parameter is 64 bits wide in every build, whereas unsigned long in the overload above has
// only 32 bits in a 32-bit build and ends near 4.29 seconds there.
EcfErrorCode OSSTickDelta::initFromTimeValue64(const OSSTickConversionFactor&, uint64_t nanoseconds)
{
    return tickFromTimeValue(nanoseconds, &microseconds, &seconds);
}

uint64_t OSSTickStorage::addOrSubtract(uint64_t a, uint64_t b, uint32_t, uint32_t flags)
{
    return tickAddOrSubtract(a, b, flags);
}

// --- conversion factor -----------------------------------------------------------

void OSSTickConversionFactor::initialize()
{
    volatile uint8_t* latch = &m_tickConversionFactorCacheLatch;
    // A nonzero result means the latch was not obtained at the first try, and the conflict routine
    // is then called with it. Both ways lead to the single release at the end, so a return added
    // in between would leave the latch held.
    if (ossLinuxIA32AtomicTryLock8Internal(latch) != 0) {
        ossLockGetConflict(latch);
    }
    if (m_tickConversionFactorCacheInitialized == 0) {
        m_tickConversionFactorCacheInitialized = 1;
    }
    ossLinuxIA32AtomicReleaseLock8Internal(latch);
}

void OSSTickConversionFactor::oneTimeInitialization() {}

bool ossCanUseRegister()
{
    return g_ossCanUseRegister != 0;
}

// --- broken-down time ----------------------------------------------------------------

int differenceInSeconds(const struct tm* a, const struct tm* b)
{
    // The day of the month is not compared.
    if (a->tm_mon != b->tm_mon || a->tm_year != b->tm_year || a->tm_wday != b->tm_wday ||
        a->tm_yday != b->tm_yday) {
        return -1;
    }
    // The hour term is brought into 0 to 23, while minutes and seconds keep their signs and
    // correct it: 10:05:10 against 09:50:40 gives 3600 - 2700 - 30 = 870.
    return ((a->tm_hour - b->tm_hour + 24) % 24) * 3600 + (a->tm_min - b->tm_min) * 60 +
           a->tm_sec - b->tm_sec;
}

// Writes to standard output. The numbers are the raw members, so tm_year counts from 1900 and the
// year 2024 shows as 124.
void dumpTM(const struct tm* tm)
{
    char text[1024];
    memset(text, 0, sizeof text);
    if (tm == nullptr) {
        printf("pTM is NULL !\n");
        return;
    }
    printf("tm_sec   = %d\n", tm->tm_sec);
    printf("tm_min   = %d\n", tm->tm_min);
    printf("tm_hour  = %d\n", tm->tm_hour);
    printf("tm_mday  = %d\n", tm->tm_mday);
    printf("tm_year  = %d\n", tm->tm_year);
    printf("tm_wday  = %d\n", tm->tm_wday);
    printf("tm_yday  = %d\n", tm->tm_yday);
    printf("tm_isdst = %d\n", tm->tm_isdst);
    // "%c" follows the current locale, so the layout of this last line can differ between
    // processes.
    strftime(text, sizeof text, "%c", tm);
    printf("time = %s\n", text);
}
