// ossLatchTest.cpp - tests of the one-byte latch and the atomic primitives.
//
// Built twice: 64-bit against libzurivorode.so and 32-bit against the static
// 32-bit library, so both builds show the same results.
#include "ossAtomic.h"
#include "ossLatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The 32-bit build of this file names its suites with a "32" suffix so that
// CTest tells the two builds apart.
#if defined(ZUR_BUILD_32)
static_assert(sizeof(void*) == 4, "the 32-bit test must be built with -m32");
// TEST passes its suite name on through another macro, so the rename takes effect before the name
// is made into text. The match is on the exact token, so the class OSSLatch and the ossLatch
// functions keep their names.
#define OssLatch OssLatch32
#define OssAtomic OssAtomic32
#else
static_assert(sizeof(void*) == 8, "the 64-bit test is built 64-bit");
#endif

namespace {

// A page shared by every process forked after it is mapped.
struct SharedCounterPage {
    // Both fields are volatile so that every access goes to the shared page. That gives neither
    // field atomicity: counter is protected only by holding latch.
    volatile uint8_t latch;
    volatile uint32_t counter;
};

// The latch has to work between processes, so all of its state must sit in the shared byte. The
// parent prepares the page, forks four children, waits for each of them and only then reads the
// total.
TEST(OssLatch, ForkedProcessesCountExactlyUnderTheLatchInSharedMemory)
{
    const int kProcesses = 4;
    const int kIncrements = 100000;
    // MAP_SHARED makes parent and children write the same memory. With MAP_PRIVATE each child
    // would count in its own copy and the parent would still read 0.
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    auto* shared = static_cast<SharedCounterPage*>(page);
    // The page must be in its starting state before the first fork, because a child begins
    // counting at once.
    shared->latch = 0;
    shared->counter = 0;

    pid_t children[kProcesses];
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < kIncrements; ++i) {
                ossLatchAcquire(&shared->latch);
                // A deliberately non-atomic read-modify-write: only the latch
                // keeps the four processes from losing increments.
                uint32_t value = shared->counter;
                // Without the latch two processes could both read 10 and both store 11, and one
                // increment would be gone.
                shared->counter = value + 1;
                ossLatchRelease(&shared->latch);
            }
            // The child must end here. Falling out of the branch would send it back into the fork
            // loop and then through the rest of the test run, and _exit also skips the exit
            // handlers inherited from the parent.
            _exit(0);
        }
        children[p] = pid;
    }
    for (int p = 0; p < kProcesses; ++p) {
        int status = 0;
        // Waiting for each child by its pid means that all the writes are finished before the
        // counter is checked.
        ASSERT_EQ(waitpid(children[p], &status, 0), children[p]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // 4 processes times 100000 increments. The total is a literal, so it has to change along with
    // either constant.
    EXPECT_EQ(shared->counter, 400000u);
    EXPECT_EQ(shared->latch, 0u);
    munmap(page, 4096);
}

TEST(OssLatch, FreeLatchIsTakenByTheFirstTryLockAndReleasedByExchange)
{
    volatile uint8_t latch = 0;
    // The try-lock returns the value it found: 0 means the caller now owns the latch, 1 means it
    // was already held.
    EXPECT_EQ(ossLinuxIA32AtomicTryLock8Internal(&latch), 0u);
    EXPECT_EQ(latch, 1u);
    EXPECT_EQ(ossLinuxIA32AtomicTryLock8Internal(&latch), 1u);  // held: not acquired
    // Swapping in 0 frees the latch, and the returned 1 shows that it was held until then.
    EXPECT_EQ(ossLinuxIA32AtomicExchange8Internal(&latch, 0), 1u);
    EXPECT_EQ(latch, 0u);
}

// A waiter that enters the contended path while another thread holds the
// latch gets it once the holder lets go, whatever the tuning.
TEST(OssLatch, ContendedWaiterAcquiresAfterTheHolderReleases)
{
    struct Case {
        const char* name;
        // The initializers below fill cycles, spins, delay, spare1 and spare2 in that order.
        OSSSpinTune tune;
    };
    const Case cases[] = {
        {"default tuning: spin, yield, sleep", {5, 15, 120, 0, 0}},
        {"one processor: try, yield, try, sleep", {1, 0, 0, 0, 0}},
        {"no cycles: straight to the 1 ms sleep", {0, 0, 0, 0, 0}},
    };
    // The tuning is shared by the whole process, so it is saved here and put back after the last
    // case. Otherwise later tests would run with the last row's values.
    OSSSpinTune saved;
    OSSLatch::getSpinCounts(&saved);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OSSLatch::updateSpinCounts(&c.tune);
        volatile uint8_t latch = 0;
        // The latch is taken before the waiter exists, so the waiter cannot find it free by
        // starting early.
        ASSERT_EQ(ossLinuxIA32AtomicTryLock8Internal(&latch), 0u);
        std::atomic<bool> waiting{false};
        std::atomic<bool> released{false};
        std::atomic<bool> sawReleaseBeforeAcquire{false};
        // The thread works on this pass's locals by reference, so it must be joined before the
        // pass ends.
        std::thread waiter([&] {
            waiting = true;
            ossLockGetConflict(&latch);
            // Read while the waiter owns the latch. If the conflict path returned while the holder
            // still had the latch, released would still be false here.
            sawReleaseBeforeAcquire = released.load();
            ossLatchRelease(&latch);
        });
        // This shows only that the thread is running, not that it has reached the conflict path,
        // which is why more yields follow. A waiter that arrives late still reads released as
        // true, so timing cannot fail the check.
        while (!waiting) {
            std::this_thread::yield();
        }
        // Give the waiter some passes through its pattern before releasing.
        for (int i = 0; i < 2000; ++i) {
            std::this_thread::yield();
        }
        // The flag has to be set before the latch is freed. In the other order the waiter could
        // acquire correctly and still read false.
        released = true;
        ossLatchRelease(&latch);
        waiter.join();
        EXPECT_TRUE(sawReleaseBeforeAcquire);
        EXPECT_EQ(latch, 0u);
    }
    OSSLatch::updateSpinCounts(&saved);
}

TEST(OssLatch, ThreadsCountExactlyWithTheHolderObject)
{
    // Static storage lets the lambda use both variables without capturing them.
    static volatile uint8_t latch = 0;
    static uint32_t counter = 0;
    const int kThreads = 4;
    const int kIncrements = 50000;
    std::thread threads[kThreads];
    for (auto& t : threads) {
        t = std::thread([] {
            for (int i = 0; i < kIncrements; ++i) {
                // The holder lives for one pass of the loop, so each thread takes and frees the
                // latch 50000 times and the threads keep competing for it.
                OSSLatchHolder hold(&latch);
                counter = counter + 1;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // 4 threads times 50000 passes gives 200000. A smaller total means that two threads were
    // inside the latch together.
    EXPECT_EQ(counter, static_cast<uint32_t>(kThreads * kIncrements));
    EXPECT_EQ(latch, 0u);
}

TEST(OssLatch, SpinTuningFollowsTheConfiguredProcessorCount)
{
    struct Case {
        const char* name;
        // The count is passed in, so each row can be tested on any machine. The value -1 is what
        // sysconf returns on failure, and it gets the same tuning as several processors, as does
        // 0.
        long processors;
        OSSSpinTune expected;
    };
    const Case cases[] = {
        {"one processor: no spinning", 1, {1, 0, 0, 0, 0}},
        {"two processors", 2, {5, 15, 120, 0, 0}},
        {"four processors", 4, {5, 15, 120, 0, 0}},
        {"query failed", -1, {5, 15, 120, 0, 0}},
        {"zero answered", 0, {5, 15, 120, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OSSSpinTune t = ossLatchTuneForProcessors(c.processors);
        EXPECT_EQ(t.cycles, c.expected.cycles);
        EXPECT_EQ(t.spins, c.expected.spins);
        EXPECT_EQ(t.delay, c.expected.delay);
        EXPECT_EQ(t.spare1, 0u);
        EXPECT_EQ(t.spare2, 0u);
    }
}

TEST(OssLatch, OneTimeInitAndSpinCountCopies)
{
    OSSSpinTune saved;
    OSSLatch::getSpinCounts(&saved);

    // Five different values, so that a swapped or skipped field shows up in the checks.
    OSSSpinTune custom = {7, 8, 9, 10, 11};
    OSSLatch::updateSpinCounts(&custom);
    OSSSpinTune read = {};
    OSSLatch::getSpinCounts(&read);
    EXPECT_EQ(read.cycles, 7u);
    EXPECT_EQ(read.spins, 8u);
    EXPECT_EQ(read.delay, 9u);
    EXPECT_EQ(read.spare1, 10u);
    EXPECT_EQ(read.spare2, 11u);

    // The one-time setup must replace the custom values with those for this machine, so the
    // expected record is worked out from the same sysconf query.
    OSSLatch::ossOneTimeInit();
    OSSLatch::getSpinCounts(&read);
    OSSSpinTune expected = ossLatchTuneForProcessors(sysconf(_SC_NPROCESSORS_CONF));
    EXPECT_EQ(read.cycles, expected.cycles);
    EXPECT_EQ(read.spins, expected.spins);
    EXPECT_EQ(read.delay, expected.delay);
    EXPECT_EQ(read.spare1, 0u);
    EXPECT_EQ(read.spare2, 0u);

    OSSLatch::updateSpinCounts(&saved);
}

TEST(OssLatch, DelayHelpers)
{
    struct Case {
        const char* name;
        uint32_t n;
        uint32_t wasteTime;
        // The listed results follow 2n + 2, for example 3 gives 8.
        uint32_t fewInstructions;
    };
    const Case cases[] = {
        {"zero", 0, 77, 2},
        {"one", 1, 77, 4},
        {"two: 77 + 2", 2, 79, 6},
        {"three: 77 + 3 + 6", 3, 86, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ossWasteTime(c.n), c.wasteTime);
        EXPECT_EQ(ossWasteAFewInstructions(c.n), c.fewInstructions);
    }
    EXPECT_EQ(ossLockWordAuxData(1234), 0u);
}

// --- atomic primitives -------------------------------------------------------

struct CasCase {
    const char* name;
    uint32_t initial;
    uint32_t expected;
    uint32_t replacement;
    // The function returns the value it found, so a result equal to expected means the swap took
    // place. In the mismatch row it finds 7, wanted 8, returns 7 and leaves 7 in memory.
    uint32_t returned;
    uint32_t after;
};

// Every value fits in 8 bits, so each row can drive the 32-, 16- and 8-bit functions without
// losing digits in the casts.
const CasCase kCasCases[] = {
    {"match stores the new value", 7, 7, 9, 7, 9},
    {"mismatch leaves memory alone", 7, 8, 9, 7, 7},
    {"zero to one", 0, 0, 1, 0, 1},
    {"same value written back", 5, 5, 5, 5, 5},
    {"top value", 0xFF, 0xFF, 0x80, 0xFF, 0x80},
};

TEST(OssAtomic, CompareAndSwapReturnsTheValueFound)
{
    for (const CasCase& c : kCasCases) {
        SCOPED_TRACE(c.name);
        volatile uint32_t w32 = c.initial;
        EXPECT_EQ(ossLinuxIA32CompareSwapAndReturn32Internal(&w32, c.expected, c.replacement),
                  c.returned);
        EXPECT_EQ(w32, c.after);

        volatile uint16_t w16 = static_cast<uint16_t>(c.initial);
        EXPECT_EQ(ossLinuxIA32CompareSwapAndReturn16Internal(
                      &w16, static_cast<uint16_t>(c.expected), static_cast<uint16_t>(c.replacement)),
                  c.returned);
        EXPECT_EQ(w16, c.after);

        volatile uint8_t w8 = static_cast<uint8_t>(c.initial);
        EXPECT_EQ(ossLinuxIA32CompareSwapAndReturn8Internal(
                      &w8, static_cast<uint8_t>(c.expected), static_cast<uint8_t>(c.replacement)),
                  c.returned);
        EXPECT_EQ(w8, c.after);
    }
}

TEST(OssAtomic, ExchangeTryLockReleaseAndFetchAndAdd)
{
    struct Case {
        const char* name;
        // The value is cut to each width before use. In the 16-bit row the byte starts as 0xFF,
        // and adding 2 gives 0x101, which is kept as 0x01.
        uint32_t initial;
        uint32_t operand;
        uint32_t exchangeAfter32;  // exchange stores operand
        uint32_t addAfter32;       // fetch-and-add of operand
        uint16_t addAfter16;
        uint8_t addAfter8;
    };
    const Case cases[] = {
        {"small values", 3, 4, 4, 7, 7, 7},
        {"zero operand", 9, 0, 0, 9, 9, 9},
        {"8-bit wraps", 0xFF, 1, 1, 0x100, 0x100, 0x00},
        {"16-bit wraps", 0xFFFF, 2, 2, 0x10001, 0x0001, 0x01},
        {"32-bit wraps", 0xFFFFFFFF, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        volatile uint32_t x32 = c.initial;
        EXPECT_EQ(ossLinuxIA32AtomicExchange32Internal(&x32, c.operand), c.initial);
        EXPECT_EQ(x32, c.exchangeAfter32);
        volatile uint16_t x16 = static_cast<uint16_t>(c.initial);
        EXPECT_EQ(ossLinuxIA32AtomicExchange16Internal(&x16, static_cast<uint16_t>(c.operand)),
                  static_cast<uint16_t>(c.initial));
        EXPECT_EQ(x16, static_cast<uint16_t>(c.operand));
        volatile uint8_t x8 = static_cast<uint8_t>(c.initial);
        EXPECT_EQ(ossLinuxIA32AtomicExchange8Internal(&x8, static_cast<uint8_t>(c.operand)),
                  static_cast<uint8_t>(c.initial));
        EXPECT_EQ(x8, static_cast<uint8_t>(c.operand));

        volatile uint32_t a32 = c.initial;
        // Fetch-and-add returns the value from before the addition, and the sum is read from
        // memory.
        EXPECT_EQ(ossLinuxIA32FetchAndAdd32Internal(&a32, c.operand), c.initial);
        EXPECT_EQ(a32, c.addAfter32);
        volatile uint16_t a16 = static_cast<uint16_t>(c.initial);
        EXPECT_EQ(ossLinuxIA32FetchAndAdd16Internal(&a16, static_cast<uint16_t>(c.operand)),
                  static_cast<uint16_t>(c.initial));
        EXPECT_EQ(a16, c.addAfter16);
        volatile uint8_t a8 = static_cast<uint8_t>(c.initial);
        EXPECT_EQ(ossLinuxIA32FetchAndAdd8Internal(&a8, static_cast<uint8_t>(c.operand)),
                  static_cast<uint8_t>(c.initial));
        EXPECT_EQ(a8, c.addAfter8);

        volatile uint32_t l32 = c.initial;
        // The try-lock stores 1 whatever it finds, so even 0xFFFFFFFF becomes 1. No row starts at
        // zero at any width, so these are all attempts on a word that is already held.
        EXPECT_EQ(ossLinuxIA32AtomicTryLock32Internal(&l32), c.initial);
        EXPECT_EQ(l32, 1u);
        ossLinuxIA32AtomicReleaseLock32Internal(&l32);
        EXPECT_EQ(l32, 0u);
        volatile uint16_t l16 = static_cast<uint16_t>(c.initial);
        EXPECT_EQ(ossLinuxIA32AtomicTryLock16Internal(&l16), static_cast<uint16_t>(c.initial));
        EXPECT_EQ(l16, 1u);
        ossLinuxIA32AtomicReleaseLock16Internal(&l16);
        EXPECT_EQ(l16, 0u);
        volatile uint8_t l8 = static_cast<uint8_t>(c.initial);
        EXPECT_EQ(ossLinuxIA32AtomicTryLock8Internal(&l8), static_cast<uint8_t>(c.initial));
        EXPECT_EQ(l8, 1u);
        ossLinuxIA32AtomicReleaseLock8Internal(&l8);
        EXPECT_EQ(l8, 0u);
    }
}

TEST(OssAtomic, SixtyFourBitCompareAndSwapAndLoad)
{
    struct Case {
        const char* name;
        uint64_t initial;
        uint64_t expected;
        uint64_t replacement;
        int stored;
        uint64_t after;
        uint64_t expectedAfter;  // what the caller's expected record holds
    };
    const Case cases[] = {
        {"match across the 32-bit halves", 0x00000001FFFFFFFFull, 0x00000001FFFFFFFFull,
         0x0000000200000000ull, 1, 0x0000000200000000ull, 0x00000001FFFFFFFFull},
        {"high half differs: fails, found value written back", 0x1234567800000000ull,
         0x1234567900000000ull, 5, 0, 0x1234567800000000ull, 0x1234567800000000ull},
        {"low half differs", 0xAAAAAAAA00000001ull, 0xAAAAAAAA00000002ull, 0, 0,
         0xAAAAAAAA00000001ull, 0xAAAAAAAA00000001ull},
        {"zero to all ones", 0, 0, ~0ull, 1, ~0ull, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        volatile uint64_t word = c.initial;
        // A copy is needed because a failed swap overwrites the caller's expected value with the
        // one it found.
        uint64_t expected = c.expected;
        EXPECT_EQ(ossLinuxIA32CompareAndSwap64Internal(&word, &expected, c.replacement), c.stored);
        EXPECT_EQ(word, c.after);
        EXPECT_EQ(expected, c.expectedAfter);
        EXPECT_EQ(ossLinuxIA32Load64on32Internal(&word), c.after);
        EXPECT_EQ(word, c.after);  // the load leaves the value as it was
    }
}

TEST(OssAtomic, SixtyFourBitCounterStaysExactAcrossThreads)
{
    // Each thread adds through a compare-and-swap loop; a torn 64-bit access
    // on the 32-bit build would lose carries between the two halves.
    static volatile uint64_t total = 0xFFFFFF00ull;  // crosses into the high half
    const int kThreads = 4;
    const int kAdds = 20000;
    std::thread threads[kThreads];
    for (auto& t : threads) {
        t = std::thread([] {
            for (int i = 0; i < kAdds; ++i) {
                uint64_t seen = ossLinuxIA32Load64on32Internal(&total);
                // A failed swap refreshes seen, so seen + 1 is worked out again on each try and
                // the loop needs no body.
                while (!ossLinuxIA32CompareAndSwap64Internal(&total, &seen, seen + 1)) {
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(ossLinuxIA32Load64on32Internal(&total), 0xFFFFFF00ull + kThreads * kAdds);
}

}  // namespace
