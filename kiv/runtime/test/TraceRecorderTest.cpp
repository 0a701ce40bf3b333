// TraceRecorderTest.cpp - the trace recorder on a real shared segment: the
// segment and its key file, the effective masks, the records of entry, exit
// and data points with their objects, the circular buffer's wrap, the
// thread-name tables with their collisions, and a second process attaching.
#include <gtest/gtest.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "IpcTestSupport.h"
#include "ZurTest.h"
#include "kivdbhooks.h"
#include "kivdbreport.h"
#include "kivthread.h"
#include "kivthreadkey.h"
#include "kivtrcfmt.h"
#include "kivtrcrec.h"
#include "ossIPC.h"
#include "ossParam.h"

namespace {

class TraceRecorder : public testing::Test {
protected:
    void start(uint32_t size, uint16_t mask = 0) {
        trcInit();
        ASSERT_EQ(_trcStart(size, directory.c_str(), "tok", nullptr, 0, mask, 1), 0);
        cb = pTrc->controlBlock;
        ASSERT_NE(cb, nullptr);
    }
    void TearDown() override {
        if (pTrc->controlBlock) _trcStop();
        EXPECT_FALSE(zurtest::fileExists(keyFile()));
    }
    std::string keyFile() const { return directory + "tok.TRC"; }
    // The records from oldest on, as the buffer holds them.
    std::vector<const trcTraceRecord*> records() const {
        std::vector<const trcTraceRecord*> v;
        const unsigned char* data = reinterpret_cast<const unsigned char*>(cb) + cb->dataOffset;
        uint32_t at = cb->oldest;
        for (uint32_t k = 0; k < cb->count; ++k) {
            if (at >= cb->end) at = 0;
            auto* r = reinterpret_cast<const trcTraceRecord*>(data + at);
            v.push_back(r);
            at += r->length;
        }
        return v;
    }
    static std::string object(const trcTraceRecord* r, unsigned index) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(r) + 48;
        for (unsigned k = 0;; ++k) {
            uint16_t type, length;
            std::memcpy(&type, p, 2);
            std::memcpy(&length, p + 2, 2);
            if (k == index)
                return std::to_string(type) + ":" +
                       std::string(reinterpret_cast<const char*>(p + 4), length);
            p += 4 + ((length + 3u) & ~3u);
        }
    }
    zurtest::TempDir dir;
    std::string directory = dir.path() + "/";
    trcTraceCB* cb = nullptr;
};

// The segment is the user's alone (0600): its block names the file that off
// and every wrap write, so no other user may write it.
TEST_F(TraceRecorder, SegmentIsMode0600WithItsKeyFile) {
    start(131072);
    EXPECT_TRUE(zurtest::fileExists(keyFile()));
    OSSIPCResID id{};
    ASSERT_TRUE(ipctest::segmentIdUnder(keyFile(), &id));
    int shm = shmget(static_cast<key_t>(id.id), 0, 0);
    ASSERT_GE(shm, 0);
    shmid_ds ds{};
    ASSERT_EQ(shmctl(shm, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
    EXPECT_EQ(ds.shm_segsz, 131072u);
    EXPECT_EQ(std::string(cb->platform), "Linux");
    EXPECT_EQ(cb->dataOffset, TRC_DATA_OFFSET);
    EXPECT_EQ(cb->state, TRC_STATE_RUNNING);
    // A second start over a live segment is refused.
    EXPECT_EQ(_trcStart(131072, directory.c_str(), "tok", nullptr, 0, 0, 1), 3000);
    _trcStop();
    // Gone, by its id: the stop removed the key file too, and a new key file
    // of another test may already have its inode and so its key.
    EXPECT_NE(shmctl(shm, IPC_STAT, &ds), 0);
}

TEST_F(TraceRecorder, EffectiveMaskFromFunctionComponentOrGlobal) {
    start(131072);
    struct Case {
        uint16_t global, component, function;
        uint16_t c, f;
        unsigned expect;
    } cases[] = {
        {0x0010, 0, 0, 3, 4, 16},          // global carries levels 5 and 6
        {0x0010, 0x8010, 0, 3, 4, 0},      // a set component mask keeps 4 bits
        {0x0001, 0, 0x8010, 3, 4, 0},      // so does a set function mask
        {0x0000, 0x8003, 0, 3, 4, 3},
        {0x0003, 0x8001, 0x8006, 3, 4, 6}, // the function mask first
        {0x0003, 0x0001, 0, 3, 4, 3},      // a component mask without bit 15
        {0xFFFF, 0, 0, 54, 4, 0},          // component out of range
        {0xFFFF, 0, 0, 3, 250, 0},         // function out of range
    };
    for (const Case& k : cases) {
        cb->globalMask = k.global;
        cb->componentMasks[3] = k.component;
        cb->functionMasks[3][4] = k.function;
        EXPECT_EQ(trcEnabled(k.c, k.f), k.expect) << k.global << " " << k.component;
    }
    // Not running: nothing.
    cb->globalMask = 1;
    cb->componentMasks[3] = cb->functionMasks[3][4] = 0;
    pTrc->state = TRC_STATE_STOPPING;
    EXPECT_EQ(trcEnabled(3, 4), 0u);
    EXPECT_EQ(_trcEntry(3, 4), 0u);
    EXPECT_EQ(cb->count, 0u);
    pTrc->state = TRC_STATE_RUNNING;
}

TEST_F(TraceRecorder, EntryExitAndDataRecords) {
    start(131072, 0x3);
    EXPECT_EQ(_trcEntry(11, 20), 3u);
    _trcExit(11, 20, 1, 805, 0, nullptr);
    _trcExit(11, 20, 0, 0, 0, nullptr);
    int n = 7;
    char five[5] = {'a', 'b', 'c', 'd', 'e'};
    _trcData(11, 20, "abc", 2, 3, 1, 4, &n, 0, 5, five, 3, 9, nullptr);
    // 40 objects: 32 recorded.
    std::vector<int> many(40, 1);
    _trcData(11, 21, "a label longer than fifteen", 2, 40, 1, 4, &many[0], 1, 4, &many[1], 1, 4,
             &many[2], 1, 4, &many[3], 1, 4, &many[4], 1, 4, &many[5], 1, 4, &many[6], 1, 4,
             &many[7], 1, 4, &many[8], 1, 4, &many[9], 1, 4, &many[10], 1, 4, &many[11], 1, 4,
             &many[12], 1, 4, &many[13], 1, 4, &many[14], 1, 4, &many[15], 1, 4, &many[16], 1, 4,
             &many[17], 1, 4, &many[18], 1, 4, &many[19], 1, 4, &many[20], 1, 4, &many[21], 1, 4,
             &many[22], 1, 4, &many[23], 1, 4, &many[24], 1, 4, &many[25], 1, 4, &many[26], 1, 4,
             &many[27], 1, 4, &many[28], 1, 4, &many[29], 1, 4, &many[30], 1, 4, &many[31], 1, 4,
             &many[32], 1, 4, &many[33], 1, 4, &many[34], 1, 4, &many[35], 1, 4, &many[36], 1, 4,
             &many[37], 1, 4, &many[38], 1, 4, &many[39]);
    // Level 4 is off: nothing.
    _trcData(11, 20, "off", 4, 1, 1, 4, &n);
    auto r = records();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0]->kind, TRC_KIND_ENTRY);
    EXPECT_EQ(r[0]->length, 48u);
    EXPECT_EQ(r[0]->component, 11);
    EXPECT_EQ(r[0]->function, 20);
    EXPECT_EQ(r[0]->pid, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(r[1]->kind, TRC_KIND_EXITVALUE);
    uint16_t rc = 805;
    EXPECT_EQ(object(r[1], 0), "13:" + std::string(reinterpret_cast<char*>(&rc), 2));
    EXPECT_EQ(r[2]->kind, TRC_KIND_EXIT);
    EXPECT_EQ(r[2]->objects, 0);
    EXPECT_EQ(r[3]->kind, TRC_KIND_DATA);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r[3]->name), 16),
              std::string("abc") + std::string(12, ' ') + '\0');
    // 4+4, 4+8 (five bytes padded), 4+4 (the null object with the type).
    EXPECT_EQ(r[3]->length, 48u + 8 + 12 + 8);
    EXPECT_EQ(object(r[3], 1), "0:abcde");
    uint16_t callerType = 3;
    EXPECT_EQ(object(r[3], 2), "15:" + std::string(reinterpret_cast<char*>(&callerType), 2));
    EXPECT_EQ(r[4]->objects, 32);
    EXPECT_EQ(r[4]->length, 48u + 32 * 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r[4]->name)), "a label longer ");
}

// The last named parameter of a variadic function type.
template <typename F>
struct LastNamed;
template <typename R, typename... A>
struct LastNamed<R(A..., ...)> {
    using type = std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>;
};

// _trcData as callers write it (a 16-bit count, objects of 16-bit types
// and lengths as the database hooks pass them) reaches the variadic
// function that reads the objects through a count of its own promoted
// type, as va_start requires, and records the objects as given.
TEST_F(TraceRecorder, DataObjectsAreReadAfterACountOfItsPromotedType) {
    using Count = LastNamed<decltype(_trcDataObjects)>::type;
    EXPECT_TRUE((std::is_same_v<Count, decltype(+std::declval<Count>())>))
        << "va_start after a parameter whose type is promoted";
    start(131072, 0x3);
    const uint16_t count = 2, type = 16, length = 2, value = 0xBEEF;
    const int n = -5;
    EXPECT_EQ(_trcData(11, 20, "typed", 2, count, type, length, &value, 1, 4, &n), 3u);
    const uint16_t none = 0;
    _trcData(11, 20, "none", 2, none);
    auto r = records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]->kind, TRC_KIND_DATA);
    EXPECT_EQ(r[0]->objects, 2);
    EXPECT_EQ(r[0]->length, 48u + 8 + 8);
    EXPECT_EQ(object(r[0], 0), "16:" + std::string(reinterpret_cast<const char*>(&value), 2));
    EXPECT_EQ(object(r[0], 1), "1:" + std::string(reinterpret_cast<const char*>(&n), 4));
    EXPECT_EQ(r[1]->objects, 0);
    EXPECT_EQ(r[1]->length, 48u);
}

// True when the kernel reports the processor's counter as invariant (the
// "nonstop_tsc" flag of /proc/cpuinfo).
bool counterInvariant() {
    std::string info = zurtest::fileExists("/proc/cpuinfo") ? zurtest::readFile("/proc/cpuinfo")
                                                            : "";
    return info.find(" nonstop_tsc") != std::string::npos;
}

// The clock-source file decides: only a first line of exactly "tsc" lets
// the stamps extrapolate from the counter.
TEST_F(TraceRecorder, CounterStampsOnlyWhereTheKernelClockIsTheCounter) {
    struct Case {
        const char* text;  // null: no file
        bool counter;
    } cases[] = {{"tsc\n", true},       {"tsc", true},         {"kvm-clock\n", false},
                 {"hpet\n", false},     {"acpi_pm\n", false}, {"tsc-early\n", false},
                 {"tscx\n", false},     {"\ntsc\n", false},   {"", false},
                 {nullptr, false}};
    for (const Case& c : cases) {
        std::string file = dir.file("clocksource");
        std::remove(file.c_str());
        if (c.text) zurtest::writeFile(file, c.text);
        EXPECT_EQ(trcKernelClockIsCounter(file.c_str()), c.counter)
            << (c.text ? c.text : "(no file)");
    }
    EXPECT_FALSE(trcKernelClockIsCounter(nullptr));
    // The choice made at load follows this machine's own clock source.
#if defined(__x86_64__) || defined(__i386__)
    bool kernelCounter = zurtest::fileExists(kTrcClockSourceFile) &&
                         zurtest::readFile(kTrcClockSourceFile) == "tsc\n";
    EXPECT_EQ(trcStampsFromCounter(), counterInvariant() && kernelCounter ? 1 : 0);
#else
    EXPECT_EQ(trcStampsFromCounter(), 0);
#endif
}

// The time of entry and exit records: 64-bit seconds, 16-bit milliseconds,
// two zero bytes and 32-bit microseconds of the real-time clock, read
// between the clock's readings just before and after the trace point, and
// never going back within a thread.  The records are written for a tenth of
// a second of the clock, long enough for the recorder to take its clock's
// rate and extrapolate between readings.  Both ways of stamping are
// checked: with the counter (the kernel's clock source named "tsc", where
// the processor's counter is invariant) and with the clock read every time.
class RecordTimes : public TraceRecorder, public testing::WithParamInterface<const char*> {
protected:
    void TearDown() override {
        trcChooseStampSource(kTrcClockSourceFile);
        TraceRecorder::TearDown();
    }
};

TEST_P(RecordTimes, FollowTheClock) {
    std::string source = dir.file("clocksource");
    zurtest::writeFile(source, std::string(GetParam()) + "\n");
    int counter = trcChooseStampSource(source.c_str());
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(counter, std::string(GetParam()) == "tsc" && counterInvariant() ? 1 : 0);
#else
    EXPECT_EQ(counter, 0);
#endif
    EXPECT_EQ(trcStampsFromCounter(), counter);
    start(TRC_DATA_OFFSET + 65536, 0x1);
    const unsigned char* data = reinterpret_cast<const unsigned char*>(cb) + cb->dataOffset;
    auto micros = [] {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
    };
    const int64_t first = micros();
    int64_t last = 0, records = 0;
    for (int64_t before = first; before - first < 100000; ++records) {
        before = micros();
        if (records % 2 == 0)
            _trcEntry(3, 4);
        else
            _trcExit(3, 4, 1, 7, 0, nullptr);
        const int64_t after = micros();
        ASSERT_GE(cb->next, 48u);
        auto* r = reinterpret_cast<const trcTraceRecord*>(data + cb->next - (records % 2 == 0 ? 48u : 56u));
        int64_t seconds;
        uint16_t ms, pad;
        uint32_t us;
        std::memcpy(&seconds, r->name, 8);
        std::memcpy(&ms, r->name + 8, 2);
        std::memcpy(&pad, r->name + 10, 2);
        std::memcpy(&us, r->name + 12, 4);
        ASSERT_EQ(ms, us / 1000) << records;
        ASSERT_EQ(pad, 0) << records;
        ASSERT_LT(us, 1000000u) << records;
        const int64_t when = seconds * 1000000 + us;
        // The clock and the stamp each drop their nanoseconds: one
        // microsecond either way.
        ASSERT_GE(when, before - 1) << records;
        ASSERT_LE(when, after + 1) << records;
        ASSERT_GE(when, last) << records;
        last = when;
    }
    EXPECT_GT(records, 1000);
}

INSTANTIATE_TEST_SUITE_P(ClockSources, RecordTimes, testing::Values("tsc", "kvm-clock"));

TEST_F(TraceRecorder, FullBufferDropsOldestAndOversizedRecords) {
    // A data area of 512 bytes: eight 64-byte records.
    start(TRC_DATA_OFFSET + 512, 0x2);
    for (int k = 0; k < 11; ++k) {
        char twelve[12] = {};
        std::snprintf(twelve, sizeof twelve, "%d", k);
        _trcData(1, 1, "n", 2, 1, 0, 12, twelve);
    }
    auto r = records();
    ASSERT_EQ(r.size(), 8u);
    for (size_t k = 0; k < r.size(); ++k)
        EXPECT_EQ(std::string(object(r[k], 0).c_str()), "0:" + std::to_string(k + 3)) << k;
    // Larger than the whole data area: dropped, nothing else changes.
    uint32_t next = cb->next, oldest = cb->oldest, count = cb->count;
    std::vector<char> big(600, 'x');
    _trcData(1, 1, "big", 2, 1, 0, 600, big.data());
    EXPECT_EQ(cb->next, next);
    EXPECT_EQ(cb->oldest, oldest);
    EXPECT_EQ(cb->count, count);
    // A damaged length at the oldest record empties the buffer instead of
    // walking past the data.
    uint32_t zero = 0;
    std::memcpy(reinterpret_cast<unsigned char*>(cb) + cb->dataOffset + cb->oldest, &zero, 4);
    for (int k = 0; k < 9; ++k) _trcData(1, 1, "n", 2, 1, 0, 12, big.data());
    EXPECT_LE(cb->count, 8u);
    EXPECT_LE(cb->end, 512u);
    count = cb->count;
    // Stopped, or Stopping while the trace command writes the records to
    // the trace file: nothing more is recorded.
    for (uint32_t state : {TRC_STATE_STOP, TRC_STATE_STOPPING}) {
        cb->state = state;
        _trcData(1, 1, "n", 2, 1, 0, 12, big.data());
        EXPECT_EQ(cb->count, count) << std::hex << state;
    }
    cb->state = TRC_STATE_RUNNING;
}

// An attached program that saw Stop goes Stopping; when the block is
// Running again before its detach (an off that could not write the records
// took its Stop back), the program records again and stays attached.
TEST_F(TraceRecorder, ProgramTracesAgainWhenAStopIsTakenBack) {
    start(131072, 1);
    std::string d = directory;
    EXPECT_EQ(zurtest::runInChild([d]() {
                  trcInit();
                  if (trcAttach(d.c_str(), "tok", nullptr, nullptr, 0) != 0) return 1;
                  trcTraceCB* c = pTrc->controlBlock;
                  c->state = TRC_STATE_STOP;
                  trcCheckStatus();
                  if (pTrc->state != TRC_STATE_STOPPING) return 2;
                  _trcEntry(5, 6);
                  if (c->count != 0) return 3;
                  c->state = TRC_STATE_RUNNING;
                  trcCheckStatus();
                  if (pTrc->state != TRC_STATE_RUNNING || pTrc->controlBlock != c) return 4;
                  _trcEntry(5, 6);
                  if (c->count != 1) return 5;
                  trcDetach();
                  return 0;
              }),
              0);
    EXPECT_EQ(cb->count, 1u);
    EXPECT_EQ(cb->state, TRC_STATE_RUNNING);
}

TEST_F(TraceRecorder, ThreadNamesWithCollisions) {
    // Process-wide tables: in a child of their own.
    std::string d = directory;
    EXPECT_EQ(zurtest::runInChild([d]() {
                  trcInit();
                  if (_trcStart(131072, d.c_str(), "tok", nullptr, 0, 0, 1) != 0) return 1;
                  trcTraceCB* c = pTrc->controlBlock;
                  // 152 keys of home slot 7: the first at home, 149 in the
                  // collision slots, the 151st and 152nd both into slot 149.
                  for (uint32_t k = 0; k < 152; ++k) {
                      TrcThreadInfo info;
                      info.setTID(7 + 150ull * k);
                      info.key = static_cast<uint32_t>(info.tid);
                      info.setThreadName(("t" + std::to_string(k)).c_str());
                      trcThrData(0, 0, &info);
                  }
                  // A known key is not updated in the collision table.
                  TrcThreadInfo again;
                  again.setTID(157);
                  again.key = 157;
                  again.setThreadName("renamed");
                  trcThrData(0, 0, &again);
                  // Bit 31 set: slot by the unsigned value.
                  TrcThreadInfo high;
                  high.setTID(0x80000001u);
                  high.key = 0x80000001u;
                  high.setThreadName("high");
                  trcThrData(0, 0, &high);
                  int bad = 0;
                  bad += std::strcmp(c->threads[7].name, "t0") != 0;
                  bad += std::strcmp(c->collisions[0].name, "t1") != 0;
                  bad += std::strcmp(c->collisions[148].name, "t149") != 0;
                  bad += std::strcmp(c->collisions[149].name, "t151") != 0;
                  bad += std::strcmp(memCollThreadInfoHash[0].name, "t1") != 0;
                  bad += std::strcmp(c->threads[0x80000001u % 150].name, "high") != 0;
                  bad += std::strncmp(c->threads[7].tidText, "tid = 0x0700000000000000", 24) != 0;
                  _trcStop();
                  return bad == 0 ? 0 : 10 + bad;
              }),
              0);
}

// Threads of a program that name themselves to the trace at once (its
// workers starting together) leave the thread tables free: each naming
// returns, and the tables can be taken and let go again afterwards, as a
// trace's attach takes them to copy them into the block.  (Their latch was
// made by the first naming, unguarded: a second naming could make it again
// under a first one's hold, and it then stayed taken, so that the program's
// next attach hung its command loop.)  Each round is a child of its own,
// whose tables are not made yet; a naming or a taking that does not return
// within the poll's bound fails the round.
TEST_F(TraceRecorder, ThreadsThatNameThemselvesAtOnceLeaveTheThreadTablesFree) {
    trcInit();
    constexpr int kThreads = 4;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const int rc = zurtest::runInChild([] {
            trcInit();
            if (trcHaveThreadInfo()) return 4;  // made before: nothing to show
            std::atomic<int> ready{0}, named{0};
            std::atomic<bool> go{false}, taken{false};
            std::vector<std::thread> threads;
            for (int k = 0; k < kThreads; ++k)
                threads.emplace_back([&, k] {
                    // A runtime thread, as the program's workers are: the
                    // latch knows each holder by its thread object.
                    kivThread self;
                    kivBindThread(&self);
                    TrcThreadInfo info;
                    info.setTID(100u + static_cast<unsigned>(k));
                    info.key = 100u + static_cast<unsigned>(k);
                    info.setThreadName(("n" + std::to_string(k)).c_str());
                    ++ready;
                    while (!go.load()) sched_yield();
                    trcThrData(0, 0, &info);
                    ++named;
                    kivBindThread(nullptr);
                });
            while (ready.load() < kThreads) sched_yield();
            go = true;
            for (int k = 0; k < 2000 && named.load() < kThreads; ++k) usleep(10000);
            if (named.load() < kThreads) _exit(2);
            std::thread taker([&] {
                trcUnlockThreadTables(trcLockThreadTables());
                taken = true;
            });
            for (int k = 0; k < 2000 && !taken.load(); ++k) usleep(10000);
            if (!taken.load()) _exit(3);
            taker.join();
            for (std::thread& t : threads) t.join();
            return 0;
        });
        ASSERT_NE(rc, 2) << "a thread's naming never returned";
        ASSERT_NE(rc, 3) << "the thread tables stayed taken";
        ASSERT_EQ(rc, 0);
    }
}

// Names the calling thread to the trace under key.
void nameThread(uint32_t key, const char* name) {
    TrcThreadInfo info;
    info.setTID(key);
    info.key = key;
    info.setThreadName(name);
    trcThrData(0, 0, &info);
}

// Waits, at most about 20 s (a bound that only a hang reaches), until
// done() holds.
template <typename Done>
bool pollUntil(Done done) {
    for (int k = 0; k < 1000; ++k) {
        if (done()) return true;
        sched_yield();
    }
    for (int k = 0; k < 20000; ++k) {
        if (done()) return true;
        usleep(1000);
    }
    return done();
}

// The thread tables taken before any thread named itself are held by the
// claim: a first naming waits for it and makes the latch only once it is let
// go.  What the lock took is what the unlock lets go: a thread that holds
// the tables takes nothing more, and a later taking is the latch's.  In a
// child of its own, whose tables are not made yet.
TEST_F(TraceRecorder, TheThreadTablesAreLetGoAsTheyWereTaken) {
    const int rc = zurtest::runInChild([] {
        trcInit();
        if (trcHaveThreadInfo()) return 10;  // made before: nothing to show
        const trcTablesHold first = trcLockThreadTables();
        if (first != TRC_TABLES_CLAIM) return 11;
        // Taken again by the thread that holds them: nothing more.
        const trcTablesHold nested = trcLockThreadTables();
        if (nested != TRC_TABLES_NONE) return 12;
        trcUnlockThreadTables(nested);
        std::atomic<bool> starting{false}, named{false};
        std::thread namer([&] {
            kivThread self;
            kivBindThread(&self);
            starting = true;
            nameThread(77, "namer");
            named = true;
            kivBindThread(nullptr);
        });
        while (!starting.load()) sched_yield();
        for (int k = 0; k < 20000; ++k) sched_yield();
        // The naming has not passed the claim: no latch, nothing written.
        const bool heldOut = !named.load() && trcHaveThreadInfo() == 0 &&
                             memThreadInfoHash[77].key == 0xFFFFFFFFu;
        trcUnlockThreadTables(first);
        if (!pollUntil([&] { return named.load(); })) _exit(13);
        namer.join();
        if (!heldOut) return 14;
        if (trcHaveThreadInfo() != 1 || std::strcmp(memThreadInfoHash[77].name, "namer") != 0)
            return 15;
        const trcTablesHold later = trcLockThreadTables();
        trcUnlockThreadTables(later);
        if (later != TRC_TABLES_LATCH) return 16;
        // Let go: another thread takes them.
        std::atomic<bool> taken{false};
        std::thread taker([&] {
            trcUnlockThreadTables(trcLockThreadTables());
            taken = true;
        });
        if (!pollUntil([&] { return taken.load(); })) _exit(17);
        taker.join();
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

// A listing loads a block's thread tables into the process tables only while
// no thread of the process has named itself, and under the claim: a load
// that finds the tables taken waits, and once a thread has named itself a
// load changes nothing.  In a child of its own, whose tables are not made.
TEST_F(TraceRecorder, ABlocksThreadTablesAreLoadedUnderTheClaim) {
    const int rc = zurtest::runInChild([] {
        trcInit();
        if (trcHaveThreadInfo()) return 10;
        auto* block = static_cast<trcTraceCB*>(std::calloc(1, sizeof(trcTraceCB)));
        if (block == nullptr) return 11;
        for (unsigned k = 0; k < TRC_THREAD_SLOTS; ++k)
            block->threads[k] = block->collisions[k] = TrcThreadInfo();
        block->threads[5].setTID(5);
        block->threads[5].key = 5;
        block->threads[5].setThreadName("loaded");
        const trcTablesHold held = trcLockThreadTables();
        std::atomic<bool> starting{false}, loaded{false};
        std::thread loader([&] {
            starting = true;
            _trcLoadThrInfo(block, 0);
            loaded = true;
        });
        while (!starting.load()) sched_yield();
        for (int k = 0; k < 20000; ++k) sched_yield();
        const bool waited = !loaded.load() && memThreadInfoHash[5].key == 0xFFFFFFFFu;
        trcUnlockThreadTables(held);
        if (!pollUntil([&] { return loaded.load(); })) _exit(12);
        loader.join();
        if (!waited) return 13;
        if (std::strcmp(memThreadInfoHash[5].name, "loaded") != 0) return 14;
        nameThread(5, "named");
        block->threads[5].setThreadName("again");
        _trcLoadThrInfo(block, 0);
        const bool kept = std::strcmp(memThreadInfoHash[5].name, "named") == 0;
        std::free(block);
        return kept ? 0 : 15;
    });
    EXPECT_EQ(rc, 0);
}

// A child forked (without exec) while another thread names itself, first
// while that thread makes the tables' latch and then while it holds it,
// names itself and takes the tables at once: the fork handlers hand it whole
// tables, free.  Each round is a child of its own, whose tables are not made
// yet; a grandchild that does not end within the poll's bound has hung.
TEST_F(TraceRecorder, AChildForkedWhileAThreadNamesItselfNamesItselfAndEnds) {
    constexpr int kRounds = 8;
    constexpr int kForks = 40;
    ASSERT_EQ(trcTablesForkHandlers(), 0);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const int rc = zurtest::runInChild([] {
            trcInit();
            if (trcHaveThreadInfo()) return 4;  // made before: nothing to show
            std::atomic<bool> stop{false}, started{false};
            std::thread worker([&] {
                kivThread self;
                kivBindThread(&self);
                started = true;
                while (!stop.load()) nameThread(100, "worker");
                kivBindThread(nullptr);
            });
            while (!started.load()) sched_yield();
            int result = 0;
            for (int k = 0; k < kForks && result == 0; ++k) {
                const pid_t child = fork();
                if (child < 0) {
                    result = 5;
                    break;
                }
                if (child == 0) {
                    kivThread self;
                    kivBindThread(&self);
                    nameThread(300, "child");
                    const trcTablesHold hold = trcLockThreadTables();
                    const bool whole = hold == TRC_TABLES_LATCH &&
                                       std::strcmp(memThreadInfoHash[300 % TRC_THREAD_SLOTS].name, "child") == 0 &&
                                       (memThreadInfoHash[100].key == 0xFFFFFFFFu ||
                                        std::strcmp(memThreadInfoHash[100].name, "worker") == 0);
                    trcUnlockThreadTables(hold);
                    _exit(whole ? 0 : 1);
                }
                int status = 0;
                pid_t ended = 0;
                pollUntil([&] { return (ended = waitpid(child, &status, WNOHANG)) == child; });
                if (ended != child) {
                    kill(child, SIGKILL);
                    waitpid(child, &status, 0);
                    result = 2;
                } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                    result = 3;
                }
            }
            stop = true;
            worker.join();
            return result;
        });
        ASSERT_NE(rc, 2) << "a forked child hung at its naming or its taking of the tables";
        ASSERT_NE(rc, 3) << "a forked child found its tables held or not whole";
        ASSERT_EQ(rc, 0);
    }
}

std::atomic<long> handlerNamings{0};

void nameFromHandler(int) {
    const int savedErrno = errno;
    nameThread(200, "handler");
    handlerNamings.fetch_add(1);
    errno = savedErrno;
}

// A thread that names itself over and over is signalled again and again;
// its handler names the thread too.  A handler that interrupts the thread's
// own hold of the tables does not wait for it (it would wait for ever): its
// naming is made as the thread lets the tables go.  Every signal's handler
// returns, the thread keeps naming itself, and both names are in the tables.
TEST_F(TraceRecorder, ANamingFromASignalHandlerDoesNotWaitForItsOwnThread) {
    constexpr int kRounds = 4;
    constexpr int kSignals = 3000;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const int rc = zurtest::runInChild([] {
            trcInit();
            struct sigaction sa {};
            sa.sa_handler = nameFromHandler;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART;
            if (sigaction(SIGUSR1, &sa, nullptr) != 0) return 4;
            std::atomic<bool> stop{false}, started{false};
            std::atomic<long> namings{0};
            std::thread worker([&] {
                kivThread self;
                kivBindThread(&self);
                started = true;
                while (!stop.load()) {
                    nameThread(100, "worker");
                    namings.fetch_add(1);
                }
                kivBindThread(nullptr);
            });
            while (!started.load()) sched_yield();
            for (int k = 0; k < kSignals; ++k) {
                const long before = handlerNamings.load();
                if (pthread_kill(worker.native_handle(), SIGUSR1) != 0) _exit(5);
                if (!pollUntil([&] { return handlerNamings.load() > before; })) _exit(2);
            }
            const long now = namings.load();
            if (!pollUntil([&] { return namings.load() > now + 10; })) _exit(3);
            stop = true;
            worker.join();
            if (std::strcmp(memThreadInfoHash[100].name, "worker") != 0) return 6;
            if (std::strcmp(memThreadInfoHash[200 % TRC_THREAD_SLOTS].name, "handler") != 0) return 7;
            return 0;
        });
        ASSERT_NE(rc, 2) << "a handler's naming never returned";
        ASSERT_NE(rc, 3) << "the signalled thread stopped naming itself";
        ASSERT_EQ(rc, 0);
    }
}

TEST_F(TraceRecorder, SecondProcessAttachesOrRefusesAnIncompatibleBlock) {
    start(131072, 1);
    std::string d = directory;
    kivExtRIB rib{};
    std::memcpy(rib.programName, "child", 5);
    EXPECT_EQ(zurtest::runInChild([d, rib]() {
                  trcInit();
                  int rc = trcAttach(d.c_str(), "tok", &rib, nullptr, 0);
                  if (rc != 0 || pTrc->state != TRC_STATE_RUNNING) return 1;
                  if (pTrc->controlBlock->attachedMarker != 0xFFFF) return 2;
                  _trcEntry(5, 6);
                  trcDetach();
                  return 0;
              }),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(cb->rib)), "child");
    EXPECT_EQ(cb->attachedMarker, 0);
    ASSERT_EQ(cb->count, 1u);
    EXPECT_NE(records()[0]->pid, static_cast<uint32_t>(getpid()));
    cb->components = 55;
    EXPECT_EQ(zurtest::runInChild([d]() {
                  trcInit();
                  return trcAttach(d.c_str(), "tok", nullptr, nullptr, 0) == 1004 &&
                                 pTrc->controlBlock == nullptr
                             ? 0
                             : 1;
              }),
              0);
    cb->components = 54;
}

TEST_F(TraceRecorder, DatabaseAccessTracePointsRecord) {
    start(131072, 0x3);
    kivInstallDbReportHooks();
    EXPECT_EQ(kivDbTrcEntry(40, 2), 3u);
    kivDbTrcData(40, 2, "stmt", "SELECT 1", 8);
    kivDbTrcExit(40, 2, -911);
    kivDbResetReportHooks();
    auto r = records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]->kind, TRC_KIND_ENTRY);
    EXPECT_EQ(object(r[1], 0), "3:SELECT 1");
    EXPECT_EQ(r[2]->kind, TRC_KIND_EXITVALUE);
}

// The live block's segment size counts only between a control block and the
// bytes mapped, each bound to the byte; a copy's is its own.
TEST_F(TraceRecorder, BlockBytesAreBoundToTheMappingByTheByte) {
    start(131072);
    const uint32_t real = cb->segmentSize;
    struct Case {
        uint32_t size, expect;
    } cases[] = {
        {131072, 131072},          {131072 + 1, 0},         {131072 - 4, 131072 - 4},
        {TRC_DATA_OFFSET, TRC_DATA_OFFSET}, {TRC_DATA_OFFSET - 1, 0}, {0, 0},
        {0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases) {
        cb->segmentSize = c.size;
        EXPECT_EQ(trcBlockBytes(cb), c.expect) << c.size;
        bool damaged = false;
        trcTraceCB* copy = trcCopyBlock(cb, &damaged);
        EXPECT_EQ(damaged, c.expect == 0) << c.size;
        EXPECT_EQ(copy != nullptr, c.expect != 0) << c.size;
        if (copy) {
            EXPECT_EQ(trcBlockBytes(copy), c.expect) << c.size;
        }
        std::free(copy);
    }
    cb->segmentSize = real;
}

}  // namespace
