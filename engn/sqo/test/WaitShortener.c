/* WaitShortener.c - a test-only preload library that shortens long waits of zurvend.
 *
 * zurvend waits up to 1200 seconds for the engine's next request.  Tests of
 * that timeout run the shipped program with this 32-bit library preloaded
 * (LD_PRELOAD) and the environment variable ZURVEND_TEST_WAIT_MS set: every
 * poll() whose timeout is longer than that many milliseconds (or infinite)
 * waits only that long.  Without the variable it changes nothing.  The
 * program itself has no test switch.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <poll.h>
#include <stdlib.h>

typedef int (*PollFunction)(struct pollfd*, nfds_t, int);

int poll(struct pollfd* fds, nfds_t count, int timeout) {
    static PollFunction realPoll;
    if (realPoll == NULL)
        realPoll = (PollFunction)dlsym(RTLD_NEXT, "poll");
    const char* cap = getenv("ZURVEND_TEST_WAIT_MS");
    if (cap != NULL && *cap != '\0') {
        long limit = strtol(cap, NULL, 10);
        if (limit >= 0 && (timeout < 0 || timeout > limit))
            timeout = (int)limit;
    }
    return realPoll(fds, count, timeout);
}
