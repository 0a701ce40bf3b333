// ZurEmulation.h - which way the 32-bit programs of the tests run.
//
// Where configure found that the kernel cannot run 32-bit programs (or was
// told to behave as if, with ZUR_FORCE_EMULATOR), every 32-bit program runs
// through a user-mode emulator: CTest starts the 32-bit test programs
// through it and gives every test ZUR_RUN32, the emulator's path (empty
// where 32-bit programs run natively).  Without the variable, as when a test
// program is started by hand, the choice made at configure time holds
// (ZUR_DEFAULT_RUN32, compiled into every test program).
//
// Header only, so that the 32-bit tests, which do not link the shared test
// helpers, can use it too.
#ifndef ZUR_TESTING_ZUREMULATION_H
#define ZUR_TESTING_ZUREMULATION_H

#include <cstdlib>
#include <string>

#ifndef ZUR_DEFAULT_RUN32
#define ZUR_DEFAULT_RUN32 ""
#endif

namespace zurtest {

// The emulator that runs 32-bit programs here; empty where they run natively.
inline std::string emulator32() {
    const char* v = std::getenv("ZUR_RUN32");
    return v ? v : ZUR_DEFAULT_RUN32;
}

// True when the 32-bit programs that tests start run through the emulator
// (so do the 32-bit test programs themselves).
inline bool underEmulation() { return !emulator32().empty(); }

// True when this test program itself runs under the emulator: a 32-bit test
// (built with ZUR_BUILD_32) where 32-bit programs are emulated.
inline bool selfEmulated() {
#if defined(ZUR_BUILD_32) && ZUR_BUILD_32
    return underEmulation();
#else
    return false;
#endif
}

}  // namespace zurtest

// Skip the rest of a test that checks something the emulator does not
// reproduce (a kernel-enforced limit of the 32-bit process, the signal
// dispositions the kernel shows for it); reason names what that is.  The
// skip shows in the test's output and in the summary of scripts/test.sh.
// ZUR_SKIP_IF_EMULATED: when this (32-bit) test program runs emulated.
// ZUR_SKIP_IF_PROGRAMS32_EMULATED: when the 32-bit programs it starts do.
#define ZUR_SKIP_WHEN(condition, reason)                                                    \
    do {                                                                                    \
        if (condition)                                                                      \
            GTEST_SKIP() << "not reproducible under user-mode emulation: " << (reason);     \
    } while (0)
#define ZUR_SKIP_IF_EMULATED(reason) ZUR_SKIP_WHEN(::zurtest::selfEmulated(), reason)
#define ZUR_SKIP_IF_PROGRAMS32_EMULATED(reason) \
    ZUR_SKIP_WHEN(::zurtest::underEmulation(), reason)

#endif
