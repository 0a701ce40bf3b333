// ossTimeLinux.cpp - the clock and the sleeps of the services on Linux.
#include <errno.h>
#include <sys/time.h>
#include <time.h>

#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossLog.h"
#include "ossTime.h"
#include "ossTracePoints.h"

// Reads the wall clock, converts seconds to calendar fields and suspends the calling thread. The
// conversions fill the caller's structure and return that same pointer, so no static buffer is
// shared between threads. Sleeping ends early when a signal arrives, and the caller then decides
// whether to sleep again.
long ossTimeGetUTC(OSSTime* time)
{
    struct timeval now = {0, 0};
    (void)gettimeofday(&now, nullptr);  // a failure leaves the zeroed value
    if (time != nullptr) {
        time->seconds = now.tv_sec;
        // Both fields describe the same fraction of a second and must not be added: 123456
        // microseconds are stored as 123 and 123456.
        time->milliseconds = static_cast<uint16_t>(now.tv_usec / 1000);
        time->microseconds = static_cast<uint32_t>(now.tv_usec);
    }
    return now.tv_sec;
}

struct tm* ossTimeLocalTime(long seconds, struct tm* out)
{
    const time_t value = static_cast<time_t>(seconds);
    (void)localtime_r(&value, out);
    return out;
}

struct tm* ossTimeGmTime(long seconds, struct tm* out)
{
    const time_t value = static_cast<time_t>(seconds);
    (void)gmtime_r(&value, out);
    return out;
}

EcfErrorCode ossSleep(uint32_t ms)
{
    struct timespec request;
    request.tv_sec = static_cast<time_t>(ms / 1000);
    // nanosleep needs a nanosecond part below one second: 1500 ms becomes 1 s and 500000000 ns.
    request.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    struct timespec remaining;
    if (nanosleep(&request, &remaining) == 0) {
        return 0;
    }
    const int error = errno;
    const uint32_t probe = 30;
    ossTraceError(ECF_FID_ossSleep, probe, static_cast<uint32_t>(error));
    if (error == EINTR) {
        return ECF_SIGNAL_INTERRUPT;  // not resumed, not logged
    }
    ossLogSysRC(nullptr, ECF_FID_ossSleep, ECF_SYSCALL_nanosleep, error, ECF_UNKNOWN, probe,
                OSS_LOG_LEVEL_ERROR, 1, static_cast<const void*>(&request),
                static_cast<uint32_t>(sizeof request), OSS_LOG_ITEM_RAW);
    return ECF_UNKNOWN;
}

void ossYield()
{
    struct timespec request = {0, 1000};
    (void)nanosleep(&request, nullptr);
}
