// ossTickTest.cpp - tests of tick arithmetic and conversions and of the
// broken-down time helpers.
#include <gtest/gtest.h>
#include <locale.h>

#include <string>

#include "ecfCodes.h"
#include "ossTime.h"

// The 32-bit build of this file names its suites with a "32" suffix so that
// CTest tells the two builds apart.
#if defined(ZUR_BUILD_32)
static_assert(sizeof(void*) == 4, "the 32-bit test must be built with -m32");
// The macro replaces whole tokens only, so it changes the suite name passed to TEST but leaves
// class names such as OSSTick alone, since case matters.
#define OssTick OssTick32
#define OssTime OssTime32
#endif

namespace {

// Packs a tick with the seconds in the high 32 bits and the microseconds in the low 32, so tick(1,
// 2) is 0x0000000200000001.
uint64_t tick(uint32_t micros, uint32_t seconds)
{
    // The cast must come before the shift: shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(seconds) << 32) | micros;
}

// Runs one table through both OSSTick and OSSTickStorage, so the two implementations must give
// identical results.
TEST(OssTick, AddOrSubtractCarriesBorrowsAndClamps)
{
    struct Case {
        const char* name;
        uint64_t a;
        uint64_t b;
        // OSS_TICK_ADD selects addition and 0 a plain subtraction; OSS_TICK_CLAMP matters only
        // when a difference would be negative.
        uint32_t flags;
        uint64_t expected;
    };
    // Microseconds carry at 1000000: 999999 + 999999 = 1999998, which leaves 999998 and one
    // second. A borrow works the other way: 0 - 1 becomes 999999 and the seconds go 5 - 1 - 2 = 2.
    // Unclamped, 2 - 10 seconds is -8, kept as 0xFFFFFFF8.
    const Case cases[] = {
        {"add carries into the seconds", tick(999999, 1), tick(1, 0), OSS_TICK_ADD, tick(0, 2)},
        {"add without carry", tick(250, 3), tick(500, 4), OSS_TICK_ADD, tick(750, 7)},
        {"add of two large halves carries once", tick(999999, 0), tick(999999, 0), OSS_TICK_ADD,
         tick(999998, 1)},
        {"add wraps the seconds modulo 2^32", tick(0, 0xFFFFFFFFu), tick(0, 2), OSS_TICK_ADD,
         tick(0, 1)},
        {"add with the clamp bit still adds", tick(600000, 1), tick(600000, 1),
         OSS_TICK_ADD | OSS_TICK_CLAMP, tick(200000, 3)},
        {"subtract borrows a second", tick(0, 5), tick(1, 2), 0, tick(999999, 2)},
        {"subtract without borrow", tick(700, 9), tick(200, 4), 0, tick(500, 5)},
        {"negative difference clamps to zero", tick(0, 1), tick(1, 1), OSS_TICK_CLAMP, tick(0, 0)},
        {"negative difference keeps its low 32 bits", tick(0, 1), tick(1, 1), 0,
         tick(999999, 0xFFFFFFFFu)},
        {"whole seconds negative, clamped", tick(5, 2), tick(5, 10), OSS_TICK_CLAMP, tick(0, 0)},
        {"whole seconds negative, unclamped", tick(5, 2), tick(5, 10), 0, tick(0, 0xFFFFFFF8u)},
        {"equal ticks give zero", tick(42, 42), tick(42, 42), OSS_TICK_CLAMP, tick(0, 0)},
        {"differences across the top of the range", tick(0, 0xFFFFFFFFu), tick(0, 0), 0,
         tick(0, 0xFFFFFFFFu)},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure message, because the expectations inside the loop all
        // share the same source lines.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OSSTick::addOrSubtract(c.a, c.b, 1000, c.flags), c.expected);
        EXPECT_EQ(OSSTickStorage::addOrSubtract(c.a, c.b, 1000, c.flags), c.expected);
    }
}

// Nanoseconds are split into whole seconds and truncated microseconds; results below one
// microsecond or beyond 32 bits of seconds are refused with an error code.
TEST(OssTick, TimeValueToTick)
{
    struct Case {
        const char* name;
        uint64_t nanoseconds;
        // Guards the unsigned int overloads: a larger value would be cut by the cast and test a
        // different number from the one in the row.
        bool fits32;  // representable as unsigned int
        // 0 is success. Rows with an error code expect both halves to be zero.
        EcfErrorCode rc;
        uint32_t micros;
        uint32_t seconds;
    };
    // For 4294967295 ns, 4 whole seconds leave 294967295 ns, which truncates to 294967
    // microseconds. The upper limit is 0xFFFFFFFF seconds exactly, so a single nanosecond more is
    // refused.
    const Case cases[] = {
        {"999 ns is too small", 999, true, 0x900004e7u, 0, 0},
        {"0 ns is too small", 0, true, 0x900004e7u, 0, 0},
        {"1000 ns is one microsecond", 1000, true, 0, 1, 0},
        {"1999 ns truncates to one microsecond", 1999, true, 0, 1, 0},
        {"2.5 s", 2500000000ull, true, 0, 500000, 2},
        {"largest unsigned int", 4294967295ull, true, 0, 294967, 4},
        {"largest representable value", 4294967295000000000ull, false, 0, 0, 0xFFFFFFFFu},
        {"one above the largest is too big", 4294967295000000001ull, false, 0x900004e6u, 0, 0},
    };
    const OSSTickConversionFactor factor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The nonzero start values prove that the call writes both halves, also when it returns an
        // error.
        OSSTickDelta delta = {123, 456};
        EXPECT_EQ(delta.initFromTimeValue64(factor, c.nanoseconds), c.rc);
        EXPECT_EQ(delta.microseconds, c.micros);
        EXPECT_EQ(delta.seconds, c.seconds);
        if (c.fits32) {
            OSSTick t = {123, 456};
            EXPECT_EQ(t.initFromTimeValue(factor, static_cast<unsigned int>(c.nanoseconds)), c.rc);
            EXPECT_EQ(t.microseconds, c.micros);
            EXPECT_EQ(t.seconds, c.seconds);
            OSSTickDelta d = {123, 456};
            EXPECT_EQ(d.initFromTimeValue(factor, static_cast<unsigned int>(c.nanoseconds)), c.rc);
            EXPECT_EQ(d.asUint64(), tick(c.micros, c.seconds));
        }
        // Where unsigned long has 4 bytes, the rows above 4294967295 are skipped, as the cast
        // would truncate them.
        if (sizeof(unsigned long) == 8 || c.fits32) {
            // The unsigned long forms: full 64-bit values in the 64-bit build.
            OSSTick t = {123, 456};
            EXPECT_EQ(t.initFromTimeValue(factor, static_cast<unsigned long>(c.nanoseconds)), c.rc);
            EXPECT_EQ(t.asUint64(), tick(c.micros, c.seconds));
            OSSTick f = {123, 456};
            // The free function takes the tick and the factor by pointer and must match the member
            // function in both code and value.
            EXPECT_EQ(OSSTick__initFromTimeValue(&f, &factor,
                                                 static_cast<unsigned long>(c.nanoseconds)),
                      c.rc);
            EXPECT_EQ(f.asUint64(), tick(c.micros, c.seconds));
        }
    }
}

// The reverse conversion: seconds pass through unchanged and microseconds are multiplied by 1000,
// so 250 becomes 250000 ns.
TEST(OssTick, TickToTimeValue)
{
    struct Case {
        const char* name;
        uint32_t micros;
        uint32_t seconds;
        // Even the largest row, 4294967295 s and 999999000 ns, fits 32 bits, so one table serves
        // both output widths and both builds.
        unsigned long expectSeconds;
        unsigned long expectNanos;
    };
    const Case cases[] = {
        {"250 us and 3 s", 250, 3, 3, 250000},
        {"zero", 0, 0, 0, 0},
        {"largest normalised", 999999, 0xFFFFFFFFu, 0xFFFFFFFFul, 999999000ul},
    };
    const OSSTickConversionFactor factor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OSSTick t = {c.micros, c.seconds};
        // Preset to 1 so that the all-zero row fails if an output is not written.
        unsigned int s32 = 1, ns32 = 1;
        t.convertToTime(factor, &s32, &ns32);
        EXPECT_EQ(s32, c.expectSeconds);
        EXPECT_EQ(ns32, c.expectNanos);
        unsigned long sl = 1, nsl = 1;
        t.convertToTime(factor, &sl, &nsl);
        EXPECT_EQ(sl, c.expectSeconds);
        EXPECT_EQ(nsl, c.expectNanos);
        // Reset, because the previous call left the expected values here and would hide a call
        // that writes nothing.
        sl = nsl = 1;
        OSSTick__convertToTime(&t, &factor, &sl, &nsl);
        EXPECT_EQ(sl, c.expectSeconds);
        EXPECT_EQ(nsl, c.expectNanos);
        const OSSTickDelta d = {c.micros, c.seconds};
        d.convertToTime(factor, &s32, &ns32);
        EXPECT_EQ(s32, c.expectSeconds);
        EXPECT_EQ(ns32, c.expectNanos);
    }
}

TEST(OssTick, LayoutAndSixtyFourBitForm)
{
    // Unpacks the 64-bit form into its halves; the byte copy below then checks the stored order
    // independently of the accessors.
    const OSSTick t = OSSTick::fromUint64(tick(7, 9));
    EXPECT_EQ(t.microseconds, 7u);
    EXPECT_EQ(t.seconds, 9u);
    uint64_t raw = 0;
    memcpy(&raw, &t, sizeof raw);
    // On this little-endian processor the stored layout is the 64-bit form.
    EXPECT_EQ(raw, tick(7, 9));
}

// The flags are static members, so they stay set for the rest of the process once this test has
// run.
TEST(OssTick, ModuleFlags)
{
    OSSTick::oneTimeInitialization();
    EXPECT_EQ(OSSTick::m_initialized, 1u);
    OSSTickConversionFactor::oneTimeInitialization();  // does nothing
    OSSTickConversionFactor::initialize();
    EXPECT_EQ(OSSTickConversionFactor::m_tickConversionFactorCacheInitialized, 1u);
    EXPECT_EQ(OSSTickConversionFactor::m_tickConversionFactorCacheLatch, 0u);  // released
    OSSTickConversionFactor::initialize();  // again: no change, latch free again
    EXPECT_EQ(OSSTickConversionFactor::m_tickConversionFactorCacheLatch, 0u);
    EXPECT_FALSE(ossCanUseRegister());
}

// Fields follow struct tm: years count from 1900, months and days of the year from 0. Thus 124, 5,
// 10 with day 161 is 10 June 2024. Values are stored as given, without normalising, which lets a
// row hold a contradictory date.
struct tm makeTm(int year, int mon, int mday, int hour, int min, int sec, int wday, int yday)
{
    struct tm t;
    // Zeroes the fields that are not parameters, among them tm_isdst, whose printed value is
    // checked below.
    memset(&t, 0, sizeof t);
    t.tm_year = year;
    t.tm_mon = mon;
    t.tm_mday = mday;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    t.tm_wday = wday;
    t.tm_yday = yday;
    return t;
}

// The result is the time-of-day difference when year, month, weekday and day of the year agree,
// and -1 otherwise. A negative difference gains a day: 01:00 less 02:00 is -3600 + 86400 = 82800.
TEST(OssTime, DifferenceInSeconds)
{
    struct Case {
        const char* name;
        struct tm a;
        struct tm b;
        int expected;
    };
    const Case cases[] = {
        {"30 seconds apart", makeTm(124, 5, 10, 10, 30, 15, 1, 161),
         makeTm(124, 5, 10, 10, 29, 45, 1, 161), 30},
        {"earlier a wraps the hours", makeTm(124, 5, 10, 1, 0, 0, 1, 161),
         makeTm(124, 5, 10, 2, 0, 0, 1, 161), 82800},
        {"same instant", makeTm(124, 5, 10, 0, 0, 0, 1, 161), makeTm(124, 5, 10, 0, 0, 0, 1, 161),
         0},
        {"different months", makeTm(124, 5, 10, 10, 0, 0, 1, 161),
         makeTm(124, 6, 10, 10, 0, 0, 1, 161), -1},
        {"different years", makeTm(124, 5, 10, 10, 0, 0, 1, 161),
         makeTm(123, 5, 10, 10, 0, 0, 1, 161), -1},
        {"different weekdays", makeTm(124, 5, 10, 10, 0, 0, 1, 161),
         makeTm(124, 5, 10, 10, 0, 0, 2, 161), -1},
        {"different days of the year", makeTm(124, 5, 10, 10, 0, 0, 1, 161),
         makeTm(124, 5, 10, 10, 0, 0, 1, 162), -1},
        {"day of the month is not compared", makeTm(124, 5, 10, 10, 0, 5, 1, 161),
         makeTm(124, 5, 11, 10, 0, 0, 1, 161), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(differenceInSeconds(&c.a, &c.b), c.expected);
    }
}

TEST(OssTime, DumpTmPrintsEveryFieldButTheMonth)
{
    // Fixes the language of the day and month names, which the expected text spells in English.
    setlocale(LC_TIME, "C");
    struct tm t = makeTm(70, 0, 1, 0, 0, 0, 4, 0);
    testing::internal::CaptureStdout();
    dumpTM(&t);
    // A null pointer must print a message instead of being dereferenced; its output follows the
    // first dump in the same capture.
    dumpTM(nullptr);
    // Pushes text still held in the stdio buffer out to the capture before it is read back.
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "tm_sec   = 0\n"
              "tm_min   = 0\n"
              "tm_hour  = 0\n"
              "tm_mday  = 1\n"
              "tm_year  = 70\n"
              "tm_wday  = 4\n"
              "tm_yday  = 0\n"
              "tm_isdst = 0\n"
              "time = Thu Jan  1 00:00:00 1970\n"
              "pTM is NULL !\n");
}

}  // namespace
