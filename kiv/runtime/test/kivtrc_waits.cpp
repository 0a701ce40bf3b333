// kivtrc_waits.cpp - a test-only setting of the test build of the trace
// command, kivtrcw (never linked into the shipped kivtrc): the environment
// variable KIVTRC_TEST_LOCK_WAIT_MS shortens the command's wait for a lock
// byte of the control block (the shipped value: 60,000 ms), so that the
// suite can show the bound and its message without waiting for the shipped
// one.  Read while the program is set up, before main runs;
// trcCommandLockWaitMs holds its shipped value from the start (constant
// initialisation), so the order of the two cannot matter.
#include <cstdlib>

#include "kivtrccmd.h"

namespace {

struct LockWaitFromEnvironment {
    LockWaitFromEnvironment() {
        if (const char* v = std::getenv("KIVTRC_TEST_LOCK_WAIT_MS"))
            trcCommandLockWaitMs = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    }
} lockWaitFromEnvironment;

}  // namespace
