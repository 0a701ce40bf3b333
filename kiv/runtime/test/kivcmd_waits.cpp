// kivcmd_waits.cpp - a test-only setting of the test command program kivcmd
// (never linked into a shipped program): the environment variable
// KIVCMD_TEST_REPLY_BOUND="BASE_MS MS_PER_64K" shortens the client's whole
// wait for its replies (the shipped values: 38,000 ms and 1,000 ms for each
// 64 KB declared), so that the suite can show the bound without waiting for
// the shipped one.  Read while the program is set up, before main runs;
// kivIpcWaits holds its shipped values from the start (constant
// initialisation), so the order of the two cannot matter.
#include <cstdio>
#include <cstdlib>

#include "kivipc.h"

namespace {

struct ReplyBoundFromEnvironment {
    ReplyBoundFromEnvironment() {
        const char* v = std::getenv("KIVCMD_TEST_REPLY_BOUND");
        unsigned base = 0, per64K = 0;
        if (v && std::sscanf(v, "%u %u", &base, &per64K) == 2) {
            kivIpcWaits.replyBoundBaseMs = base;
            kivIpcWaits.replyBoundMsPer64K = per64K;
        }
    }
} replyBoundFromEnvironment;

}  // namespace
