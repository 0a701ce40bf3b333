// ossTimeLinuxTest.cpp - tests of the clock, the broken-down time and the sleeps.
#include "ossTime.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <thread>

#include "ecfCodes.h"
#include "ossLogCapture.h"

namespace {

using osstest::LogCapture;

// Checks the clock, the calendar conversions and the sleeps against the C library and fixed
// values. The clock and UTC tests first fill the record with a byte pattern, so that a field left
// unwritten shows. The signal test shares a counter with its handler, which must be installed
// before the helper thread starts signalling.
TEST(OssTimeGetUTC, FillsSecondsMillisecondsAndMicroseconds)
{
    const time_t before = time(nullptr);
    OSSTime t;
    memset(&t, 0xFF, sizeof t);
    const long seconds = ossTimeGetUTC(&t);
    const time_t after = time(nullptr);
    EXPECT_EQ(t.seconds, seconds);
    EXPECT_GE(seconds, static_cast<long>(before));
    EXPECT_LE(seconds, static_cast<long>(after));
    EXPECT_LT(t.microseconds, 1000000u);
    EXPECT_EQ(t.milliseconds, t.microseconds / 1000);  // the milliseconds of the whole part
    // A null record is accepted and the seconds still come back; they may be larger because the
    // clock can tick between the two calls.
    EXPECT_GE(ossTimeGetUTC(nullptr), seconds);
}

TEST(OssTimeConversions, GmTimeAndLocalTimeFillTheCallersRecord)
{
    // Values follow struct tm: years from 1900, months and days of the year from 0. So 951782400,
    // 29 February 2000, gives year 100, month 1 and day of the year 31 + 28 = 59.
    struct Case {
        const char* name;
        long seconds;
        int year, mon, mday, hour, min, sec, wday, yday;
    };
    const Case cases[] = {
        {"the epoch", 0, 70, 0, 1, 0, 0, 0, 4, 0},
        {"a leap day", 951782400, 100, 1, 29, 0, 0, 0, 2, 59},
        {"end of a day", 86399, 70, 0, 1, 23, 59, 59, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct tm record;
        memset(&record, 0x7F, sizeof record);
        EXPECT_EQ(ossTimeGmTime(c.seconds, &record), &record);
        EXPECT_EQ(record.tm_year, c.year);
        EXPECT_EQ(record.tm_mon, c.mon);
        EXPECT_EQ(record.tm_mday, c.mday);
        EXPECT_EQ(record.tm_hour, c.hour);
        EXPECT_EQ(record.tm_min, c.min);
        EXPECT_EQ(record.tm_sec, c.sec);
        EXPECT_EQ(record.tm_wday, c.wday);
        EXPECT_EQ(record.tm_yday, c.yday);
    }
    // Local time in UTC is the same record.
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ before the conversion.
    tzset();
    struct tm local;
    EXPECT_EQ(ossTimeLocalTime(951782400, &local), &local);
    EXPECT_EQ(local.tm_mday, 29);
    EXPECT_EQ(local.tm_mon, 1);
}

TEST(OssSleep, ZeroAndShortSleepsSucceedWithoutLogging)
{
    LogCapture log;
    EXPECT_EQ(ossSleep(0), 0u);
    EXPECT_EQ(ossSleep(1), 0u);
    ossYield();
    EXPECT_TRUE(log.records().empty());
}

std::atomic<int> g_signalsTaken{0};
void countSignal(int)
{
    ++g_signalsTaken;
}

TEST(OssSleep, CutShortByASignalReturnsSignalInterruptUnlogged)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = countSignal;  // no SA_RESTART: the sleep is interrupted
    sigemptyset(&action.sa_mask);
    struct sigaction previous;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    LogCapture log;
    std::atomic<bool> returned{false};
    const pthread_t sleeper = pthread_self();
    // Signal the sleeping thread until its sleep has returned; the first
    // signal that lands inside the sleep ends it.
    std::thread signaller([&] {
        // One signal could arrive before the sleep starts and be counted without cutting it short,
        // so it is sent again after each 20 ms pause.
        while (!returned) {
            pthread_kill(sleeper, SIGUSR1);
            struct timespec pause = {0, 20 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    });
    const EcfErrorCode rc = ossSleep(2000);
    returned = true;
    // Joined before the old action is restored, since a late SIGUSR1 under the default action
    // would end the process.
    signaller.join();
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(rc, 0x9000000fu);
    EXPECT_GE(g_signalsTaken.load(), 1);
    EXPECT_TRUE(log.records().empty());
}

}  // namespace
