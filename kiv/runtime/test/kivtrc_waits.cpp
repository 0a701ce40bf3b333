// kivtrc_waits.cpp - test-only settings of the test build of the trace
// command, kivtrcw (never linked into the shipped kivtrc):
//  - KIVTRC_TEST_LOCK_WAIT_MS shortens the command's wait for a lock byte
//    of the control block (the shipped value: 60,000 ms), so that the suite
//    can show the bound and its message without waiting for the shipped
//    one;
//  - KIVTRC_TEST_STOP_AT_WAIT=A or B stops the command (SIGSTOP to itself)
//    as it begins its first wait for that lock byte (F: for the trace
//    file's own lock, whose wait the lock wait setting bounds too), so that a test sees
//    what it holds while it waits, and lets it go on with SIGCONT.
// Read while the program is set up, before main runs; the settings hold
// their shipped values from the start (constant initialisation), so the
// order of the two cannot matter.
#include <signal.h>

#include <cstdlib>
#include <cstring>

#include "kivtrccmd.h"
#include "kivtrcfile.h"

namespace {

const char* stopAt = nullptr;

void stopAtWait(const char* which) {
    if (stopAt != nullptr && std::strcmp(stopAt, which) == 0) {
        stopAt = nullptr;  // the first wait only
        raise(SIGSTOP);
    }
}

struct WaitsFromEnvironment {
    WaitsFromEnvironment() {
        if (const char* v = std::getenv("KIVTRC_TEST_LOCK_WAIT_MS")) {
            trcCommandLockWaitMs = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
            trcFileLockWaitMs = trcCommandLockWaitMs;
        }
        if (const char* v = std::getenv("KIVTRC_TEST_STOP_AT_WAIT")) {
            stopAt = v;
            trcCommandLockWait = stopAtWait;
            trcFileLockWait = [] { stopAtWait("F"); };
        }
    }
} waitsFromEnvironment;

}  // namespace
