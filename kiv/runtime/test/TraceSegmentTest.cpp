// TraceSegmentTest.cpp - the trace segment as kivtrc and a traced program
// meet it, process against process: a segment under the trace key that is
// smaller than a control block is refused by every action and by the
// program's attach, with nothing read or written in it; counts that the
// buffer cannot hold end every listing with each record listed once; a lock
// byte that another process holds bounds kivtrc's wait and names
// resetlock; a signal that ends kivtrc releases the lock byte it holds; the
// files kivtrc reads and writes by name; and its exit status.
//
// The test process plays the traced program's side: it makes the segment
// (a real trace started by the recorder, or a bare segment) under the key
// of program inst1.SAMPLE.Q1.APP in its private TMPDIR.
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IpcTestSupport.h"
#include "SampleInstance.h"
#include "ZurTest.h"
#include "kivtrcfile.h"
#include "kivtrcrec.h"
#include "ossIPC.h"
#include "ossParam.h"

namespace {

const std::string kTrc = zurtest::buildPath("kiv/runtime/kivtrc");
// kivtrc with its lock wait shortened through a test-only setting.
const std::string kTrcW = zurtest::buildPath("kiv/runtime/test/kivtrcw");
const std::vector<std::string> kKey{"-db", "sample", "-app", "-schema", "q1"};
const char* const kPrefix = "inst1.SAMPLE.Q1.APP";
const std::string kDamaged = "Trace buffer is damaged, no action taken.\n";
// What a traced program said of a wrap's records, the number of records
// that wrap dropped written as N.
std::string countAsN(const std::string& said) {
    return std::regex_replace(said, std::regex("\\([0-9]+ at this wrap\\)"), "(N at this wrap)");
}
// The number of records a wrap said it dropped, -1 where none is said.
long long saidCount(const std::string& said) {
    std::smatch m;
    return std::regex_search(said, m, std::regex("\\(([0-9]+) at this wrap\\)")) ? std::stoll(m[1]) : -1;
}
// What off adds while the program still holds the buffer it turned off.
const std::string kUnableToFree =
    "Unable to free the trace buffer at this time.\n"
    "The \"APP\" application will free the trace buffer while it is running or when it is "
    "restarted.\n"
    "Use the kivtrc \"kill\" option to free the trace buffer, if the \"APP\" application is "
    "stopped.\n";
const std::string kTurnedOffHeld = "Trace is turned off.\n" + kUnableToFree;
// What every action but kill adds for a segment too small for a control
// block: the way to remove it.
const std::string kWayOut =
    "Its segment is smaller than a trace control block: \"kivtrc kill\" with the same key removes it.\n";

class TraceSegment : public sampletest::SampleInstance {
protected:
    void TearDown() override {
        if (pTrc && pTrc->controlBlock) _trcStop();
        if (bare.isAttached()) bare.destroy();
        // A trace that kivtrc made, or that this process no longer knows
        // (a test that failed midway), goes with the key file.
        ipctest::removeSegmentAndKeyFile(keyFile());
        SampleInstance::TearDown();
    }
    std::string keyFile() const { return tmp + "/" + kPrefix + ".TRC"; }
    zurtest::ProcessOptions options() const {
        zurtest::ProcessOptions o;
        o.env["ZUR_INSTANCE"] = inst;
        o.env["TMPDIR"] = tmp;
        o.env["TZ"] = "UTC";
        o.workDir = dir.path();
        o.timeoutSeconds = 120;
        return o;
    }
    zurtest::ProcessResult trc(std::vector<std::string> args, bool key = true,
                               const std::string& program = kTrc) {
        args.insert(args.begin(), program);
        if (key) args.insert(args.end(), kKey.begin(), kKey.end());
        return zurtest::runProcess(args, options());
    }
    OSSIPCResID segmentId() {
        OSSIPCResID id{};
        EXPECT_TRUE(ipctest::segmentIdUnder(keyFile(), &id));
        return id;
    }
    // A bare segment of size bytes under the trace key, every byte 0xA5.
    unsigned char* makeBare(uint64_t size) {
        zurtest::writeFile(keyFile(), "");
        OSSIPCMemoryCreateParam cp{};
        cp.version = OSS_PARAM_VERSION;
        cp.resID = segmentId();
        cp.size = size;
        cp.permissions = 0600;
        EXPECT_EQ(bare.create(&cp), 0u);
        void* at = nullptr;
        EXPECT_EQ(bare.getAddress(&at), 0u);
        if (at) std::memset(at, 0xA5, size);
        return static_cast<unsigned char*>(at);
    }
    // A real trace of size bytes started by the recorder in this process,
    // with a trace file (made anew, without records) when one is named.
    void startTrace(uint32_t size, const std::string& file = "",
                    uint32_t maxFileSize = 0x7FFFFFFF) {
        trcInit();
        ASSERT_EQ(_trcStart(size, (tmp + "/").c_str(), kPrefix, file.empty() ? nullptr : file.c_str(),
                            maxFileSize, 0x7FFF, 1),
                  0);
        cb = pTrc->controlBlock;
    }
    // Traces on in a child from record first until a wrap drops records: 0
    // then, 4 when none did, 2 when err (the child's standard error, kept
    // when named) cannot be opened.  setUp runs first in the child.
    int traceInChildUntilDropped(const std::string& err, int first, const std::function<void()>& setUp = {}) {
        const uint64_t droppedBefore = trcRecordsDropped.load();
        return zurtest::runInChild([&] {
            if (!err.empty()) {
                const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd < 0 || dup2(fd, 2) < 0) return 2;
            }
            if (setUp) setUp();
            for (int k = first; k < 200000; ++k) {
                write(k, 1);
                const uint64_t dropped = trcRecordsDropped.load() - droppedBefore;
                if (dropped == 0) continue;
                // The first wrap that dropped its records says how many
                // where it says anything.
                const long long said = err.empty() ? -1 : saidCount(zurtest::readFile(err));
                return said < 0 || static_cast<uint64_t>(said) == dropped ? 0 : 5;
            }
            return 4;
        });
    }
    // Data records "record NNNNN" from first on.
    void write(int first, int count) {
        for (int k = first; k < first + count; ++k) {
            char text[32];
            std::snprintf(text, sizeof text, "record %05d", k % 100000);
            _trcData(0, 1, "rec", 2, 1, 3, 12, text);
        }
    }
    // A 16 MB trace started in this process, with the records 0 to 249,999
    // written to it.
    void startTraceWithRecords() {
        startTrace(16u << 20);
        if (HasFatalFailure()) return;
        write(0, 250000);
    }
    // The record texts a listing shows, in order.
    static std::vector<std::string> listed(const std::string& out) {
        std::vector<std::string> v;
        std::regex re("record [0-9]{5}");
        for (auto i = std::sregex_iterator(out.begin(), out.end(), re); i != std::sregex_iterator(); ++i)
            v.push_back(i->str());
        return v;
    }
    // Starts kivtrc on, which waits for a program that never takes its
    // message (its queue under programKey), until its sender key file names
    // a queue: the process, its sender key file and that queue's id (-1
    // when none appeared within the poll's bound).
    std::unique_ptr<zurtest::PipedProcess> onWaitingForTheProgram(const std::string& programKey,
                                                                  std::string* sender, long* queue) {
        zurtest::PipedProcessOptions po;
        po.env["ZUR_INSTANCE"] = inst;
        po.env["TMPDIR"] = tmp;
        po.workDir = dir.path();
        std::vector<std::string> args{kTrc, "on", "-b", "128K"};
        args.insert(args.end(), kKey.begin(), kKey.end());
        auto p = std::make_unique<zurtest::PipedProcess>(args, po);
        p->closeInput();
        *sender = programKey + ".CMD" + std::to_string(p->pid());
        *queue = -1;
        sampletest::waitFor([&] {
            if (!zurtest::fileExists(*sender)) return false;
            *queue = ipctest::queueIdUnder(*sender);
            return *queue >= 0;
        });
        return p;
    }
    // Runs program with args and the key (po: in the instance and its
    // folder by default), up to five times, and stops (SIGSTOP) a run as
    // soon as reached(its pid) holds: the process stopped there, or null
    // when no attempt caught it.  before, when given, runs before each
    // attempt; late, when given, tells of a stopped run that it had already
    // gone past the place wanted, and such a run is let finish and tried
    // again.
    std::unique_ptr<zurtest::PipedProcess> stoppedWhen(
        std::vector<std::string> args, const std::string& program, zurtest::PipedProcessOptions po,
        const std::function<bool(pid_t)>& reached, const std::function<void()>& before = {},
        const std::function<bool()>& late = {}) {
        if (po.env.empty()) {
            po.env["ZUR_INSTANCE"] = inst;
            po.env["TMPDIR"] = tmp;
            po.workDir = dir.path();
        }
        args.insert(args.begin(), program);
        args.insert(args.end(), kKey.begin(), kKey.end());
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (before) before();
            auto p = std::make_unique<zurtest::PipedProcess>(args, po);
            p->closeInput();
            bool seen = false;
            for (int k = 0; k < 300000 && !(seen = reached(p->pid())) && p->running(); ++k) usleep(100);
            if (!seen) continue;
            kill(p->pid(), SIGSTOP);
            if (!sampletest::waitFor([&] { return sampletest::mainThreadState(p->pid()) == 'T'; }))
                continue;
            if (late && late()) {
                kill(p->pid(), SIGCONT);  // finished: not a case
                p->wait(30);
                continue;
            }
            return p;
        }
        return nullptr;
    }
    // Starts program (kivtrc) with args and the key and stops it (SIGSTOP)
    // as soon as file appears (with atLeast bytes), while it has not yet
    // written the file's header with its count (which a new file gets
    // last): the process stopped midway, or null when no attempt of five
    // caught it there.  again, when given, sets
    // the block up before each attempt (one that finished may have changed
    // it).
    std::unique_ptr<zurtest::PipedProcess> stoppedMidway(
        std::vector<std::string> args, const std::string& file,
        const std::function<void()>& again = {}, const std::string& program = kTrc,
        zurtest::PipedProcessOptions po = {}, off_t atLeast = 0) {
        return stoppedWhen(
            std::move(args), program, std::move(po),
            [&](pid_t) {
                struct stat st {};
                return stat(file.c_str(), &st) == 0 && st.st_size >= atLeast;
            },
            [&] {
                std::remove(file.c_str());
                if (again) again();
            },
            [&] {
                // A new file's header is written first counting no records,
                // and again, with its count, once the records are in.
                trcTraceCB head{};
                FILE* f = std::fopen(file.c_str(), "rb");
                size_t got = f ? std::fread(&head, 1, sizeof head, f) : 0;
                if (f) std::fclose(f);
                return got == sizeof head && std::memcmp(head.platform, "Linux", 5) == 0 &&
                       head.count != 0;
            });
    }
    // The unnamed file (O_TMPFILE) that process pid writes in folder: its
    // size, or -1 when it has none open.
    static off_t unnamedFileBytes(pid_t pid, const std::string& folder) {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        off_t size = -1;
        if (DIR* d = opendir(fds.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string fd = fds + "/" + e->d_name;
                char target[8192];
                const ssize_t n = readlink(fd.c_str(), target, sizeof target - 1);
                if (n <= 0) continue;
                target[n] = '\0';
                struct stat st {};
                if (std::string(target).rfind(folder + "/#", 0) == 0 && stat(fd.c_str(), &st) == 0)
                    size = st.st_size;
            }
            closedir(d);
        }
        return size;
    }
    // A trace started anew in a buffer of size bytes (file and mark gone
    // first) holding records records, marked as a program attached so that
    // off leaves the segment.
    void freshAttachedTrace(uint32_t size, const std::string& file, const std::string& mark, int records) {
        if (pTrc && pTrc->controlBlock) _trcStop();
        std::remove(file.c_str());
        std::remove(mark.c_str());
        ASSERT_NO_FATAL_FAILURE(startTrace(size, file));
        write(0, records);
        cb->attachedMarker = 0xFFFF;  // as a program attached: the segment stays
    }
    // The settings of o for a kivtrc held for ms milliseconds after it opens
    // off.trc, mark made once it is held.
    static zurtest::PipedProcessOptions heldAtOffFile(const zurtest::ProcessOptions& o, const std::string& mark,
                                                      const char* ms) {
        zurtest::PipedProcessOptions po;
        for (const auto& [name, value] : o.env)
            if (value) po.env[name] = *value;
        po.workDir = o.workDir;
        po.env["LD_PRELOAD"] = zurtest::buildPath("testing/libzur_pause_at_open.so");
        po.env["ZUR_TEST_PAUSE_AFTER"] = "off.trc";
        po.env["ZUR_TEST_PAUSE_MARK"] = mark;
        po.env["ZUR_TEST_PAUSE_MS"] = ms;
        return po;
    }
    void expectRefusedByEveryone(const unsigned char* at, uint64_t size, bool undersized);
    OSSHIPCMemory bare;
    trcTraceCB* cb = nullptr;
};

// Every kivtrc action on the segment at `at` (size bytes) under the trace
// key refuses it with the damaged-buffer message and exit status 1, without
// reading or writing a byte of it; a traced program's attach refuses it
// (1004), traces nowhere and leaves no mapping of it.  An undersized one
// (smaller than a control block) is refused by every action but kill, each
// naming kill as the way to remove it; kill is not tried here (it removes
// it).
void TraceSegment::expectRefusedByEveryone(const unsigned char* at, uint64_t size,
                                           bool undersized) {
    std::vector<std::vector<std::string>> actions = {
        {"on"},    {"off"},  {"clr"},  {"resetlock"}, {"dmp", dir.file("d.trc")},
        {"flw"},   {"fmt"},  {"v7fmt"},    {"stat"}, {"statlong"},  {"statg"},
        {"diag"},  {"-d", "3"},
    };
    if (!undersized) actions.push_back({"kill"});
    // One that others may write names its removal by its id.
    const int id = shmget(static_cast<key_t>(segmentId().id), 0, 0);
    const std::string said =
        "Unable to attach to trace\n" + kDamaged +
        (undersized ? kWayOut
                    : "Its segment may be written by users other than its owner, so no action "
                      "uses it: remove it with \"ipcrm -m " + std::to_string(id) + "\".\n");
    const std::string before(reinterpret_cast<const char*>(at), size);
    for (const auto& action : actions) {
        SCOPED_TRACE(action[0]);
        zurtest::ProcessResult r = trc(action);
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, said);
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(at), size) == before)
            << "the segment was written";
    }
    EXPECT_FALSE(zurtest::fileExists(dir.file("d.trc")));
    const std::string d = tmp + "/";
    EXPECT_EQ(zurtest::runInChild([d] {
                  trcInit();
                  int rc = trcAttach(d.c_str(), kPrefix, nullptr, nullptr, 0);
                  _trcEntry(0, 1);
                  trcDetach();
                  return rc == 1004 && pTrc->controlBlock == nullptr ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(at), size) == before)
        << "the program wrote into the segment";
    shmid_ds ds{};
    ASSERT_EQ(shmctl(shmget(static_cast<key_t>(segmentId().id), 0, 0), IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_nattch, 1u) << "a refused attach left a mapping";
}

// A segment under the trace key that is smaller than a control block: a
// page, 64 KB and one byte less than the block.  Everyone refuses it.
TEST_F(TraceSegment, SegmentSmallerThanAControlBlockIsRefusedByEveryone) {
    for (uint64_t size : {uint64_t{4096}, uint64_t{65536}, uint64_t{sizeof(trcTraceCB) - 1}}) {
        SCOPED_TRACE(size);
        unsigned char* at = makeBare(size);
        ASSERT_NE(at, nullptr);
        expectRefusedByEveryone(at, size, true);
        ASSERT_EQ(bare.destroy(), 0u);
    }
}

// Such a segment of this user is removed by kill, with its key file,
// without a byte of it read or written, and kill says what it removed; the
// trace can then be turned on again.  One of another user under the key is
// refused and left as it is, with its key file.
TEST_F(TraceSegment, KillRemovesThisUsersSegmentSmallerThanAControlBlock) {
    for (uint64_t size : {uint64_t{4096}, uint64_t{sizeof(trcTraceCB) - 1}}) {
        SCOPED_TRACE(size);
        unsigned char* at = makeBare(size);
        ASSERT_NE(at, nullptr);
        const key_t key = static_cast<key_t>(segmentId().id);
        const int shmid = shmget(key, 0, 0);
        ASSERT_GE(shmid, 0);
        const std::string before(reinterpret_cast<const char*>(at), size);
        zurtest::ProcessResult r = trc({"kill"});
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "Unable to attach to trace\nTrace buffer is damaged: its segment of " +
                             std::to_string(size) +
                             " bytes is smaller than a trace control block.  The segment and its key "
                             "file \"" + keyFile() + "\" are removed.\n");
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(at), size) == before)
            << "kill wrote into the segment";
        // Removed: no longer under its key, marked to go once this test's
        // mapping ends; the key file gone.  (Asked by the segment's id: with
        // the key file gone, another test's new key file may have its inode
        // and so its key, and a segment of that test under the key is not
        // this one.)
        shmid_ds ds{};
        ASSERT_EQ(shmctl(shmid, IPC_STAT, &ds), 0);
        EXPECT_NE(ds.shm_perm.mode & SHM_DEST, 0u);
        EXPECT_EQ(ds.shm_perm.__key, IPC_PRIVATE) << "the segment is still under its key";
        EXPECT_NE(shmget(key, 0, 0), shmid) << "the segment is still under its key";
        EXPECT_FALSE(zurtest::fileExists(keyFile()));
        ASSERT_EQ(bare.detach(), 0u);
        if (shmctl(shmid, IPC_STAT, &ds) == 0) {
            ADD_FAILURE() << "the segment is still there";
            shmctl(shmid, IPC_RMID, nullptr);
        }
        // Nothing under the key blocks a new trace.
        zurtest::ProcessResult on = trc({"on", "-b", "200K"});
        EXPECT_EQ(on.exitCode, 0) << on.out;
        EXPECT_EQ(trc({"kill"}).out, "Forcing trace off...\n");
        EXPECT_FALSE(zurtest::fileExists(keyFile()));
    }
    // Another user's segment under the key (made in a child as uid 65534):
    // every action, kill too, says what is there and whose it is, ends
    // with 1, and leaves it and its key file.
    ZUR_SKIP_UNLESS_ROOT();
    const uint64_t size = 4096;
    zurtest::writeFile(keyFile(), "");
    const key_t key = static_cast<key_t>(segmentId().id);
    ASSERT_EQ(zurtest::runInChild([key, size] {
                  if (setgid(65534) != 0 || setuid(65534) != 0) return 1;
                  return shmget(key, size, IPC_CREAT | IPC_EXCL | 0600) >= 0 ? 0 : 2;
              }),
              0);
    const int shmid = shmget(key, 0, 0);
    ASSERT_GE(shmid, 0);
    struct Removed {
        int id;
        ~Removed() { shmctl(id, IPC_RMID, nullptr); }
    } removed{shmid};
    void* at = shmat(shmid, nullptr, SHM_RDONLY);
    ASSERT_NE(at, reinterpret_cast<void*>(-1));
    const std::string before(static_cast<const char*>(at), size);
    for (const std::vector<std::string>& action :
         {std::vector<std::string>{"kill"}, {"off"}, {"on"}, {"stat"}, {"resetlock"}}) {
        SCOPED_TRACE(action[0]);
        zurtest::ProcessResult r = trc(action);
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "Unable to attach to trace\nThe trace key \"" + keyFile() +
                             "\" names a segment of 4096 bytes of another user (uid 65534): no "
                             "action taken, it is left as it is.\n");
    }
    EXPECT_EQ(shmget(key, 0, 0), shmid) << "another user's segment was removed";
    shmid_ds ds{};
    ASSERT_EQ(shmctl(shmid, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_perm.mode & SHM_DEST, 0u);
    EXPECT_EQ(ds.shm_perm.uid, 65534u);
    EXPECT_TRUE(std::string(static_cast<const char*>(at), size) == before);
    EXPECT_TRUE(zurtest::fileExists(keyFile()));
    // The removal itself refuses it by its owner, as it refuses a segment
    // that holds a control block (exactly one, here): both are left.
    uint64_t bytes = 1;
    EXPECT_EQ(trcRemoveUndersizedSegment((tmp + "/").c_str(), kPrefix, &bytes), ECF_ACCESS_DENIED);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(shmget(key, 0, 0), shmid);
    EXPECT_TRUE(zurtest::fileExists(keyFile()));
    shmdt(at);
    ASSERT_EQ(shmctl(shmid, IPC_RMID, nullptr), 0);
    ASSERT_NE(makeBare(sizeof(trcTraceCB)), nullptr);
    const int whole = shmget(key, 0, 0);
    EXPECT_EQ(trcRemoveUndersizedSegment((tmp + "/").c_str(), kPrefix, &bytes),
              TRC_SEGMENT_NOT_UNDERSIZED);
    EXPECT_EQ(shmget(key, 0, 0), whole);
    EXPECT_TRUE(zurtest::fileExists(keyFile()));
}

// A trace segment that users other than its owner may write (as an earlier
// build made it, 0660, or with write permission for others): another user
// could choose the file that off and every wrap write.  Everyone refuses it
// as a damaged one; a segment that others may only read is taken.
TEST_F(TraceSegment, SegmentThatOthersMayWriteIsRefusedByEveryone) {
    const struct {
        unsigned mode;
        bool refused;
    } cases[] = {{0660, true}, {0620, true}, {0602, true},  {0666, true},
                 {0600, false}, {0640, false}, {0604, false}};
    startTrace(131072);
    write(0, 10);
    const int id = shmget(static_cast<key_t>(segmentId().id), 0, 0);
    ASSERT_GE(id, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode));
        shmid_ds ds{};
        ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
        ds.shm_perm.mode = static_cast<unsigned short>(c.mode);
        ASSERT_EQ(shmctl(id, IPC_SET, &ds), 0);
        if (c.refused) {
            expectRefusedByEveryone(reinterpret_cast<const unsigned char*>(cb), cb->segmentSize,
                                    false);
        } else {
            zurtest::ProcessResult r = trc({"stat"});
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_NE(r.out.find("Num Entries: 10\n"), std::string::npos) << r.out;
        }
    }
}

// Counts that the buffer cannot hold, or that are more than its records:
// each listing lists each record once and ends; a count above what the
// data area can hold is said to be damage, and kivtrc ends with 1.
TEST_F(TraceSegment, EveryListingEndsWithEachRecordOnce) {
    startTrace(131072);
    struct Case {
        const char* name;
        int records;  // written: 20 fit without a wrap, 700 wrap
    } layouts[] = {{"not wrapped", 20}, {"wrapped", 700}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        cb->next = cb->oldest = cb->end = cb->count = 0;
        write(0, layout.records);
        if (layout.records > 100) {
            ASSERT_LE(cb->next, cb->oldest) << "not wrapped";
        }
        const uint32_t real = cb->count;
        const std::vector<std::string> all = listed(trc({"fmt"}).out);
        ASSERT_EQ(all.size(), real);
        const uint32_t room = (cb->segmentSize - cb->dataOffset) / 48;
        for (uint32_t count : {2 * real, 0xFFFFFFFFu}) {
            SCOPED_TRACE(count);
            cb->count = count;
            const bool damage = count > room;
            for (const char* listing : {"fmt", "flw", "v7fmt"}) {
                SCOPED_TRACE(listing);
                zurtest::ProcessResult r = trc({listing});
                // The flow listing shows the records' labels, the others
                // their texts.
                if (std::string(listing) == "flw")
                    EXPECT_EQ(sampletest::count(r.out, "fnc_data \"rec            \" lvl 2\n"),
                              static_cast<int>(all.size()));
                else
                    EXPECT_EQ(listed(r.out), all);
                EXPECT_EQ(r.out.find("Record count " + std::to_string(count) +
                                     " is more than the trace can hold (" + std::to_string(room) +
                                     "): the trace is damaged; each record is listed once.\n") !=
                              std::string::npos,
                          damage)
                    << r.out;
                EXPECT_EQ(r.exitCode, damage ? 1 : 0);
            }
            // A dump is refused for a count the buffer cannot hold.
            const std::string file = dir.file("count.trc");
            std::remove(file.c_str());
            zurtest::ProcessResult d = trc({"dmp", file});
            EXPECT_EQ(d.out, damage ? kDamaged : "");
            EXPECT_EQ(zurtest::fileExists(file), !damage);
        }
        cb->count = real;
        // A file whose header counts more records than it holds.
        const std::string file = dir.file("file.trc");
        std::remove(file.c_str());
        ASSERT_EQ(trc({"dmp", file}).out, "");
        std::string bytes = zurtest::readFile(file);
        for (uint32_t count : {2 * real, 0xFFFFFFFFu}) {
            SCOPED_TRACE(count);
            std::memcpy(&bytes[offsetof(trcTraceCB, count)], &count, 4);
            zurtest::writeFile(file, bytes);
            EXPECT_EQ(listed(trc({"fmt", "-fn", file}, false).out), all);
        }
    }
}

// off writes the buffer's records to the trace's file before it frees
// the buffer.  A file there that is not a trace file of this layout (here
// a header of zeros, as a dump ended midway may leave) cannot take them:
// off says so with the file's message, ends with 1 and leaves the trace on
// with its records, the file as it was; a dump to another file then takes
// them all.  A file that can take them gets them and off turns the trace
// off.
TEST_F(TraceSegment, OffThatCannotWriteTheRecordsLeavesTheTraceOn) {
    startTrace(131072);
    write(0, 100);
    const std::string file = dir.file("off.trc");
    std::snprintf(cb->fileName, sizeof cb->fileName, "%s", file.c_str());
    const std::string zeros(sizeof(trcTraceCB), '\0');
    zurtest::writeFile(file, zeros);
    zurtest::ProcessResult r = trc({"off"});
    EXPECT_EQ(r.out, "File " + file + " was generated by an incompatible Trace version.\n"
                     "It uses: platform , trace structure , and symbol table  (0x0)\n"
                     "This is: platform Linux, trace structure 0012, and symbol table 0024 "
                     "(54x250)\n"
                     "The trace is not turned off: its records could not be written to file \"" +
                         file + "\".\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(cb->state, static_cast<uint32_t>(TRC_STATE_STOP));
    EXPECT_EQ(cb->count, 100u);
    EXPECT_EQ(zurtest::readFile(file), zeros);
    const std::string other = dir.file("other.trc");
    ASSERT_EQ(trc({"dmp", other}).out, "");
    EXPECT_EQ(listed(trc({"fmt", "-fn", other}, false).out).size(), 100u);
    // The same trace with the file gone: off writes it and turns off.
    ASSERT_EQ(std::remove(file.c_str()), 0);
    r = trc({"off"});
    EXPECT_EQ(r.out.rfind("Trace is turned off.\n", 0), 0u) << r.out;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOP));
    EXPECT_EQ(listed(trc({"fmt", "-fn", file}, false).out).size(), 100u);
}

// Records that would take the trace file past its maximum size (-fs) are
// kept out of it, the file left as it was (the trace's own rule): off turns
// the trace off all the same, says how many records the file did not take
// and why, and ends with 1; the segment and its key file go.  So when the
// buffer's records alone pass the size, and when an earlier write filled
// the file up to it.
TEST_F(TraceSegment, OffPastTheFilesMaximumSizeTurnsTheTraceOffAndSaysSo) {
    const struct {
        const char* name;
        bool filledBefore;
    } cases[] = {{"the buffer alone passes the size", false}, {"the file is at its size", true}};
    const std::string file = dir.file("t.trc");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(file.c_str());
        ASSERT_NO_FATAL_FAILURE(startTrace(131072, file));
        write(0, 100);
        const uint32_t bytes = cb->next;
        if (c.filledBefore) {
            // A wrap's write of these records, then the buffer emptied and
            // as many records again, which the file has no room left for.
            _trcDumpToFile(cb, 0);
            cb->next = cb->oldest = cb->end = cb->count = 0;
            write(100, 100);
            cb->maxFileSize = bytes + bytes / 2;
        } else {
            cb->maxFileSize = bytes - 4;
        }
        const std::string before = zurtest::readFile(file);
        ASSERT_EQ(before.size(), sizeof(trcTraceCB) + (c.filledBefore ? bytes : 0));
        zurtest::ProcessResult r = trc({"off"});
        EXPECT_EQ(r.out, "Trace is turned off.\n100 records were not written to file \"" + file +
                             "\": they would take it past its maximum size of " +
                             std::to_string(cb->maxFileSize) + " bytes.\n");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOP));
        EXPECT_EQ(zurtest::readFile(file), before) << "the file was changed";
        EXPECT_FALSE(zurtest::fileExists(keyFile())) << "the segment was not freed";
        _trcStop();
    }
}

// An empty buffer has no records to append: off turns the trace off
// without opening what is at the trace file's name, whatever it is (the
// trace file that on made, a link to it, a FIFO), and leaves it as it was;
// the system's own file events (inotify) show that nothing opened it.
TEST_F(TraceSegment, OffOfAnEmptyBufferLeavesWhatIsAtTheNameUnopened) {
    const std::string file = dir.file("t.trc"), link = dir.file("link.trc"),
                      fifo = dir.file("fifo.trc");
    const struct {
        const char* name;
        std::string traced;   // the name in the segment
        std::string watched;  // the file whose events are read
    } cases[] = {
        {"the trace file", file, file}, {"a link to it", link, file}, {"a FIFO", fifo, fifo}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(file.c_str());
        std::remove(link.c_str());
        std::remove(fifo.c_str());
        ASSERT_NO_FATAL_FAILURE(startTrace(131072, file));
        ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::snprintf(cb->fileName, sizeof cb->fileName, "%s", c.traced.c_str());
        const std::string before = zurtest::readFile(file);
        ASSERT_EQ(before.size(), sizeof(trcTraceCB));
        const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(events, 0);
        ASSERT_GE(inotify_add_watch(events, c.watched.c_str(), IN_ALL_EVENTS), 0);
        zurtest::ProcessResult r = trc({"off"});
        EXPECT_EQ(r.out, "Trace is turned off.\n");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOP));
        // Every event of the command's calls is queued by the time it ended.
        alignas(inotify_event) char buffer[4096];
        const ssize_t got = read(events, buffer, sizeof buffer);
        EXPECT_EQ(got, -1) << "the file had "
                           << (got > 0 ? reinterpret_cast<inotify_event*>(buffer)->mask : 0)
                           << " as its first event";
        close(events);
        EXPECT_EQ(zurtest::readFile(file), before);
        struct stat st {};
        EXPECT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        _trcStop();
    }
}

// Another process holds lock byte A: kivtrc waits for it as long as its
// bound (shortened here to 300 ms), then says which lock and names
// resetlock, and ends with 1; resetlock frees it and the next stat runs.
TEST_F(TraceSegment, LockHeldElsewhereBoundsTheWaitAndNamesResetlock) {
    startTrace(131072);
    write(0, 3);
    cb->lockA = 1;
    zurtest::ProcessOptions o = options();
    o.env["KIVTRC_TEST_LOCK_WAIT_MS"] = "300";
    for (const char* action : {"stat", "fmt", "diag", "clr", "off"}) {
        SCOPED_TRACE(action);
        std::vector<std::string> args{kTrcW, action};
        args.insert(args.end(), kKey.begin(), kKey.end());
        zurtest::ProcessResult r = zurtest::runProcess(args, o);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find("Unable to lock the trace buffer: its lock byte A stayed taken for "
                             "300 ms.\nIf no program and no trace command is using the trace "
                             "buffer (one may have ended while holding the lock), free the lock "
                             "with \"kivtrc resetlock\".\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("Num Entries"), std::string::npos);
    }
    EXPECT_EQ(cb->state, TRC_STATE_RUNNING) << "off went on without the lock";
    EXPECT_EQ(cb->count, 3u) << "clr went on without the lock";
    EXPECT_EQ(trc({"resetlock"}).exitCode, 0);
    EXPECT_EQ(cb->lockA, 0);
    zurtest::ProcessResult st = trc({"stat"});
    EXPECT_EQ(st.exitCode, 0);
    EXPECT_NE(st.out.find("Num Entries: 3\n"), std::string::npos) << st.out;
}

// Lock byte A left taken, as a kivtrc killed while holding it leaves it:
// the traced program's trace point waits for it no longer than the
// recorder's bound (shortened here to 300 ms), drops its record, counts it
// and says so once; later trace points drop theirs without waiting again;
// once the byte is free the records are saved again.
TEST_F(TraceSegment, LockLeftTakenBoundsTheProgramsWaitAndDropsItsRecords) {
    startTrace(131072);
    write(0, 3);
    const uint32_t shipped = trcRecorderLockWaitMs;
    trcRecorderLockWaitMs = 300;
    const uint64_t dropped = trcRecordsDropped.load();
    cb->lockA = 1;
    testing::internal::CaptureStderr();
    std::atomic<bool> done{false};
    std::thread program([&] {
        write(3, 3);
        done = true;
    });
    const bool ended = sampletest::waitFor([&] { return done.load(); });
    if (!ended) cb->lockA = 0;  // lets the waiting thread end, to be joined
    program.join();
    const std::string said = testing::internal::GetCapturedStderr();
    trcRecorderLockWaitMs = shipped;
    ASSERT_TRUE(ended) << "the trace point kept waiting for the lock";
    EXPECT_EQ(trcRecordsDropped.load() - dropped, 3u);
    EXPECT_EQ(said,
              "Trace: a lock byte of the trace buffer stayed taken for 300 ms; trace records are "
              "dropped while it stays taken. If no trace command is using the trace buffer (one "
              "may have ended while holding the lock), free the lock with \"kivtrc "
              "resetlock\".\n");
    EXPECT_EQ(cb->count, 3u);
    cb->lockA = 0;
    write(6, 2);
    EXPECT_EQ(cb->count, 5u);
    EXPECT_EQ(trcRecordsDropped.load() - dropped, 3u);
    EXPECT_EQ(listed(trc({"fmt"}).out),
              (std::vector<std::string>{"record 00000", "record 00001", "record 00002",
                                        "record 00006", "record 00007"}));
}

// kivtrc formatting a file takes lock B of the buffer only to read the
// file's header: while it waits to write its output (the test reads only
// its first bytes) it holds no lock, so that no wrap of the traced program
// waits for a reader.  Ended by a signal then, it ends with the signal's
// own action and leaves no lock taken.
TEST_F(TraceSegment, SignalThatEndsKivtrcReleasesItsLock) {
    startTrace(1u << 20);
    write(0, 5000);
    const std::string file = dir.file("big.trc");
    ASSERT_EQ(trc({"dmp", file}).out, "");
    // A signal once; and the same signal twice, the second a few
    // microseconds after the first (a double Ctrl-C), which comes while the
    // first one's release runs, many times over.
    struct Case {
        int sig;
        const char* name;
        bool twice = false;
    };
    std::vector<Case> cases = {{SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},
                               {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},
                               {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}};
    for (int k = 0; k < 40; ++k) cases.push_back({k % 2 ? SIGINT : SIGTERM, "twice", true});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.sig));
        zurtest::PipedProcessOptions po;
        po.env["ZUR_INSTANCE"] = inst;
        po.env["TMPDIR"] = tmp;
        po.workDir = dir.path();
        std::vector<std::string> args{kTrc, "fmt", "-fn", file};
        args.insert(args.end(), kKey.begin(), kKey.end());
        zurtest::PipedProcess p(args, po);
        p.closeInput();
        // Listing: its output fills the pipe, and it holds no lock meanwhile.
        ASSERT_FALSE(p.read(1, 30).empty());
        ASSERT_TRUE(sampletest::waitFor([&] { return sampletest::mainThreadState(p.pid()) == 'S'; }));
        EXPECT_EQ(cb->lockB, 0) << "the listing holds lock B while it writes";
        ASSERT_EQ(kill(p.pid(), c.sig), 0);
        if (c.twice) {
            const auto first = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - first < std::chrono::microseconds(15)) {
            }
            kill(p.pid(), c.sig);
        }
        zurtest::ProcessResult r = p.wait(30);
        EXPECT_EQ(r.termSignal, c.sig);
        EXPECT_EQ(cb->lockB, 0) << "the lock stayed taken";
        EXPECT_EQ(cb->lockBPid, 0u);
        cb->lockB = 0;
        cb->lockBPid = 0;
    }
}

// A file-size limit that a dump to a new file reaches ends no program: the
// write fails, and the dump says so and leaves no file and no lock byte
// taken.  (Signals that end a dump: EveryEndingSignalDuringADumpLeavesTheNameAsItWas.)
TEST_F(TraceSegment, FileSizeLimitDuringADumpLeavesNoFileAndNoLock) {
    startTraceWithRecords();
    const std::string file = dir.file("signalled.trc");
    // The file-size limit (in blocks of the shell's ulimit, far below 16 MB).
    std::remove(file.c_str());
    std::vector<std::string> args{"/bin/sh", "-c", "ulimit -f 4096 && exec \"$0\" \"$@\"", kTrc,
                                  "dmp", file};
    args.insert(args.end(), kKey.begin(), kKey.end());
    zurtest::ProcessResult r = zurtest::runProcess(args, options());
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Error writing data to file \"" + file + "\"\n");
    EXPECT_FALSE(zurtest::fileExists(file));
    EXPECT_EQ(cb->lockA, 0);
    EXPECT_EQ(cb->lockB, 0);
}

// off writes the records with the block saying Stopping, not Stop, so
// that an attached program (which reacts to Stop) keeps tracing should the
// write fail; a signal that ends off midway puts the state back, removes
// the new file and releases the locks: the trace runs on with its records.
TEST_F(TraceSegment, SignalThatEndsOffMidwayLeavesTheTraceOnWithItsRecords) {
    startTraceWithRecords();
    const uint32_t count = cb->count;
    const std::string file = dir.file("off.trc");
    std::snprintf(cb->fileName, sizeof cb->fileName, "%s", file.c_str());
    // As a program attached: an off that finished leaves the segment.
    cb->attachedMarker = 0xFFFF;
    auto running = [&] { cb->state = TRC_STATE_RUNNING; };
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        std::unique_ptr<zurtest::PipedProcess> p = stoppedMidway({"off"}, file, running);
        ASSERT_TRUE(p) << "no off was caught midway";
        EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOPPING))
            << "Stop was set before the records were written";
        ASSERT_EQ(kill(p->pid(), sig), 0);
        ASSERT_EQ(kill(p->pid(), SIGCONT), 0);
        zurtest::ProcessResult r = p->wait(30);
        EXPECT_EQ(r.termSignal, sig);
        EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_RUNNING));
        EXPECT_EQ(cb->count, count);
        EXPECT_EQ(cb->lockA, 0);
        EXPECT_EQ(cb->lockB, 0);
        EXPECT_FALSE(zurtest::fileExists(file));
        EXPECT_TRUE(zurtest::fileExists(keyFile())) << "the segment was destroyed";
    }
    // Records are taken again.
    const uint32_t next = cb->next;
    write(0, 1);
    EXPECT_NE(cb->next, next) << "no record was taken";
    cb->attachedMarker = 0;
}

// The record texts of trace file `file` in file order, read from its bytes
// (each record's first object), and the count its header gives.
std::vector<std::string> fileRecords(const std::string& file, uint32_t* count) {
    const std::string bytes = zurtest::readFile(file);
    std::vector<std::string> v;
    *count = 0;
    if (bytes.size() < sizeof(trcTraceCB)) return v;
    uint32_t dataOffset = 0, next = 0;
    std::memcpy(&dataOffset, bytes.data() + offsetof(trcTraceCB, dataOffset), 4);
    std::memcpy(&next, bytes.data() + offsetof(trcTraceCB, next), 4);
    std::memcpy(count, bytes.data() + offsetof(trcTraceCB, count), 4);
    const size_t end = static_cast<size_t>(dataOffset) + next;
    if (end > bytes.size()) return v;
    for (size_t at = dataOffset; at + sizeof(trcTraceRecord) + 4 <= end;) {
        uint32_t length = 0;
        uint16_t size = 0;
        std::memcpy(&length, bytes.data() + at, 4);
        std::memcpy(&size, bytes.data() + at + sizeof(trcTraceRecord) + 2, 2);
        if (length < sizeof(trcTraceRecord) + 4 + size || at + length > end) break;
        v.push_back(bytes.substr(at + sizeof(trcTraceRecord) + 4, size));
        at += length;
    }
    return v;
}

// Two offs of one trace: one writes the buffer's records to the trace file
// and turns the trace off; the other never writes them a second time.
// While the first holds the block in Stopping (it writes the records) the
// second is refused, names it and ends with 1; once the trace is off the
// second finds it already off, writes nothing and ends with 0.  So for an
// off after an off, for a second off while the first is stopped midway, and
// for many pairs started together, with and without a program attached (in
// which case the first off frees the buffer): each record is in the file
// once, in order.
TEST_F(TraceSegment, TwoOffsWriteEachRecordOnce) {
    const std::string file = dir.file("off.trc");
    constexpr int kRecords = 100000;
    std::vector<std::string> expected;
    for (int k = 0; k < kRecords; ++k) {
        char text[32];
        std::snprintf(text, sizeof text, "record %05d", k);
        expected.push_back(text);
    }
    const std::string alreadyOff = "Trace is already off, no action taken.\n";
    auto refused = [](pid_t writer) {
        return "Trace is being turned off by another trace command (process " +
               std::to_string(writer) + "), no action taken.\n";
    };
    // A trace of 16 MB started anew with an empty trace file and the records.
    auto fresh = [&](bool attached) {
        if (pTrc && pTrc->controlBlock) _trcStop();
        std::remove(file.c_str());
        ASSERT_NO_FATAL_FAILURE(startTrace(16u << 20, file));
        write(0, kRecords);
        cb->attachedMarker = attached ? 0xFFFF : 0;
    };
    auto expectOnce = [&] {
        uint32_t count = 0;
        const std::vector<std::string> records = fileRecords(file, &count);
        EXPECT_EQ(count, static_cast<uint32_t>(kRecords));
        EXPECT_EQ(records.size(), expected.size());
        EXPECT_TRUE(records == expected) << "the file does not hold each record once, in order";
    };
    // The second off's lock wait is short: an off that waited for the
    // first's lock B would fail by its bound, not hang the test.
    zurtest::ProcessOptions o = options();
    o.env["KIVTRC_TEST_LOCK_WAIT_MS"] = "2000";
    std::vector<std::string> offArgs{kTrcW, "off"};
    offArgs.insert(offArgs.end(), kKey.begin(), kKey.end());

    {
        SCOPED_TRACE("an off after an off");
        ASSERT_NO_FATAL_FAILURE(fresh(true));
        zurtest::ProcessResult r = zurtest::runProcess(offArgs, o);
        EXPECT_EQ(r.out, kTurnedOffHeld);
        EXPECT_EQ(r.exitCode, 0);
        r = zurtest::runProcess(offArgs, o);
        EXPECT_EQ(r.out, alreadyOff);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOP));
        expectOnce();
        // fmt of the file lists them once too.
        EXPECT_TRUE(listed(trc({"fmt", "-fn", file}, false).out).size() ==
                    static_cast<size_t>(kRecords));
    }
    {
        SCOPED_TRACE("a second off while the first is stopped midway");
        ASSERT_NO_FATAL_FAILURE(fresh(true));
        // stoppedMidway removes the file before each attempt: the first
        // off writes a new one.
        std::unique_ptr<zurtest::PipedProcess> first = stoppedMidway({"off"}, file, [&] {
            cb->state = TRC_STATE_RUNNING;
            cb->ownerPid = 0;
        });
        ASSERT_TRUE(first) << "no off was caught midway";
        EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOPPING));
        zurtest::ProcessResult r = zurtest::runProcess(offArgs, o);
        EXPECT_EQ(r.out, refused(first->pid()));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOPPING));
        ASSERT_EQ(kill(first->pid(), SIGCONT), 0);
        EXPECT_EQ(first->readToEnd(60), kTurnedOffHeld);
        EXPECT_EQ(first->wait(60).exitCode, 0);
        EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOP));
        expectOnce();
    }
    // Pairs started together: which one writes, and whether the other finds
    // the block Stopping or Stop, is the machine's choice; the rest is not.
    std::map<std::string, int> seen;
    for (int run = 0; run < 16; ++run) {
        const bool attached = run % 2 == 0;
        SCOPED_TRACE("pair " + std::to_string(run) + (attached ? ", attached" : ", none attached"));
        ASSERT_NO_FATAL_FAILURE(fresh(attached));
        zurtest::PipedProcessOptions po;
        for (const auto& [name, value] : o.env)
            if (value) po.env[name] = *value;
        po.workDir = o.workDir;
        std::unique_ptr<zurtest::PipedProcess> offs[2] = {
            std::make_unique<zurtest::PipedProcess>(offArgs, po),
            std::make_unique<zurtest::PipedProcess>(offArgs, po)};
        std::string out[2];
        int code[2];
        for (int k = 0; k < 2; ++k) {
            offs[k]->closeInput();
            out[k] = offs[k]->readToEnd(60);
            code[k] = offs[k]->wait(60).exitCode;
        }
        const std::string turnedOff = "Trace is turned off.\n" + (attached ? kUnableToFree : "");
        const int writer = out[0] == turnedOff ? 0 : 1;
        const int other = 1 - writer;
        EXPECT_EQ(out[writer], turnedOff) << "neither off turned the trace off: " << out[0] << "|"
                                          << out[1];
        EXPECT_EQ(code[writer], 0);
        if (out[other] == refused(offs[writer]->pid())) {
            EXPECT_EQ(code[other], 1);
            ++seen["refused"];
        } else {
            EXPECT_EQ(out[other], alreadyOff);
            EXPECT_EQ(code[other], 0);
            ++seen["already off"];
        }
        expectOnce();
        if (attached) {
            EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOP));
        }
        EXPECT_EQ(zurtest::fileExists(keyFile()), attached);
    }
    std::printf("second offs: %d refused, %d found the trace already off\n", seen["refused"],
                seen["already off"]);
    if (pTrc && pTrc->controlBlock) cb->attachedMarker = 0;
}

// An off ended by SIGKILL while it writes the records (no handler sees that
// signal) leaves the block Stopping, which takes no record and refuses on,
// and lock B taken.  While that off lives (stopped here) the block stays
// Stopping; once it has ended, the traced program's next status check, or
// the next kivtrc action (which says so), puts Running back, and records
// are taken again.
TEST_F(TraceSegment, OffKilledMidwayLeavesNoStoppingBehind) {
    startTraceWithRecords();
    const std::string file = dir.file("off.trc");
    std::snprintf(cb->fileName, sizeof cb->fileName, "%s", file.c_str());
    cb->attachedMarker = 0xFFFF;
    // Each attempt starts from a running trace whose lock B is free.
    auto running = [&] {
        cb->state = TRC_STATE_RUNNING;
        cb->ownerPid = 0;
        cb->lockB = 0;
        cb->lockBPid = 0;
    };
    const struct {
        const char* name;
        bool program;
    } cases[] = {{"the traced program's status check", true}, {"kivtrc stat", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<zurtest::PipedProcess> p = stoppedMidway({"off"}, file, running);
        ASSERT_TRUE(p) << "no off was caught midway";
        const pid_t off = p->pid();
        EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOPPING));
        EXPECT_EQ(cb->ownerPid, static_cast<uint32_t>(off));
        trcCheckStatus();
        EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOPPING)) << "its writer lives";
        ASSERT_EQ(kill(off, SIGKILL), 0);
        EXPECT_EQ(p->wait(30).termSignal, SIGKILL);
        EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOPPING));
        if (c.program) {
            trcCheckStatus();
        } else {
            zurtest::ProcessResult r = trc({"stat"});
            EXPECT_EQ(r.out.rfind("The trace command (process " + std::to_string(off) +
                                      ") that was turning the trace off ended before it had "
                                      "written the records: the trace is running again.\n",
                                  0),
                      0u)
                << r.out;
            EXPECT_NE(r.out.find("Status:      Running\n"), std::string::npos) << r.out;
            EXPECT_EQ(r.exitCode, 0);
        }
        EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_RUNNING));
        EXPECT_EQ(cb->ownerPid, 0u);
        const uint32_t next = cb->next;
        write(0, 1);
        EXPECT_NE(cb->next, next) << "no record was taken";
    }
    std::remove(file.c_str());
    cb->lockB = 0;
    cb->lockBPid = 0;
    cb->attachedMarker = 0;
}

// The count that the header of trace file `file` gives (0 while it is
// shorter than a header).
uint32_t headerCount(const std::string& file) {
    trcTraceCB head{};
    FILE* f = std::fopen(file.c_str(), "rb");
    const size_t got = f ? std::fread(&head, 1, sizeof head, f) : 0;
    if (f) std::fclose(f);
    return got == sizeof head ? head.count : 0u;
}

// An off whose records are in the trace file has turned the trace off,
// whatever happens to it afterwards.  Each off is held by the pause
// library right after it opened the trace file (Stopping set, lock A let
// go, lock B held) while lock A is taken meanwhile, as another trace
// command (a -holdlock listing) takes it; then it writes the records.  It
// ends without waiting for lock A again, or a signal (SIGINT, handled;
// SIGKILL, which no handler sees) sent once the file counts the records
// finds the trace off: the block says Stop, the next off finds it already
// off, and the file holds each record once.
TEST_F(TraceSegment, OffWhoseRecordsAreInTheFileHasTurnedTheTraceOff) {
    const std::string file = dir.file("off.trc");
    const std::string mark = dir.file("paused");
    constexpr int kRecords = 100000;
    std::vector<std::string> expected;
    for (int k = 0; k < kRecords; ++k) {
        char text[32];
        std::snprintf(text, sizeof text, "record %05d", k);
        expected.push_back(text);
    }
    zurtest::ProcessOptions o = options();
    o.env["KIVTRC_TEST_LOCK_WAIT_MS"] = "2000";
    std::vector<std::string> offArgs{kTrcW, "off"};
    offArgs.insert(offArgs.end(), kKey.begin(), kKey.end());
    const struct {
        const char* name;
        int sig;
    } cases[] = {{"no signal", 0}, {"SIGINT", SIGINT}, {"SIGKILL", SIGKILL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(freshAttachedTrace(16u << 20, file, mark, kRecords));
        const zurtest::PipedProcessOptions po = heldAtOffFile(o, mark, "4000");
        auto off = std::make_unique<zurtest::PipedProcess>(offArgs, po);
        off->closeInput();
        ASSERT_TRUE(sampletest::waitFor([&] { return zurtest::fileExists(mark); }))
            << "off was not held at its trace file";
        EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOPPING));
        cb->lockA = 1;  // another trace command holds lock A
        EXPECT_TRUE(sampletest::waitFor([&] {
            return headerCount(file) == static_cast<uint32_t>(kRecords) || !off->running();
        }));
        if (c.sig != 0) kill(off->pid(), c.sig);
        const std::string out = off->readToEnd(60);
        const zurtest::ProcessResult r = off->wait(60);
        if (c.sig == 0) {
            EXPECT_EQ(out, kTurnedOffHeld);
            EXPECT_EQ(r.exitCode, 0);
        }
        EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOP));
        EXPECT_EQ(cb->lockA, 1) << "off let go a lock A it did not hold";
        cb->lockA = 0;
        EXPECT_EQ(cb->lockB, 0);
        const zurtest::ProcessResult again = zurtest::runProcess(offArgs, o);
        EXPECT_EQ(again.out, "Trace is already off, no action taken.\n");
        EXPECT_EQ(again.exitCode, 0);
        uint32_t count = 0;
        const std::vector<std::string> records = fileRecords(file, &count);
        EXPECT_EQ(count, static_cast<uint32_t>(kRecords));
        EXPECT_TRUE(records == expected) << "the file does not hold each record once, in order ("
                                         << records.size() << " records)";
    }
    cb->attachedMarker = 0;
}

// A process that has ended (forked, then reaped): its id names no process.
pid_t endedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// This process's id space as the block records it: the low 32 bits of its
// pid namespace's inode.
uint32_t ownIdSpace() {
    struct stat st {};
    return stat("/proc/self/ns/pid", &st) == 0 ? static_cast<uint32_t>(st.st_ino) : 0u;
}

// A process stopped by SIGSTOP, as a trace command suspended with Ctrl-Z
// is; killed when the object goes.
struct StoppedProcess {
    StoppedProcess() {
        kill(process.pid(), SIGSTOP);
        EXPECT_TRUE(sampletest::waitFor([&] { return sampletest::mainThreadState(process.pid()) == 'T'; }));
    }
    pid_t pid() const { return process.pid(); }
    zurtest::PipedProcess process{{"/bin/sleep", "600"}};
};

// Lock B taken, with pid of id space space as its holder on record.
void holdLockB(trcTraceCB* cb, pid_t pid, uint32_t space) {
    cb->lockB = 1;
    cb->lockBPid = static_cast<uint32_t>(pid);
    cb->lockBSpace[0] = static_cast<uint16_t>(space);
    cb->lockBSpace[1] = static_cast<uint16_t>(space >> 16);
}

// A listing whose output cannot be written whole (a file-size limit stands
// in for a full disk or a quota) fails: the standard error says so and
// kivtrc ends with 1, whether the output goes to -ofn or to its standard
// output; the same listing without the limit ends with 0.
TEST_F(TraceSegment, ListingThatCannotBeWrittenWholeFails) {
    ASSERT_NO_FATAL_FAILURE(startTrace(1u << 20));
    write(0, 5000);
    const std::string file = dir.file("big.trc");
    ASSERT_EQ(trc({"dmp", file}).out, "");
    const std::string listing = dir.file("listing.txt");
    const std::string limited = "ulimit -f 20 && exec \"$0\" \"$@\"";
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"to -ofn", {"/bin/sh", "-c", limited + " >/dev/null", kTrc, "fmt", "-fn", file, "-ofn", listing}},
        {"to its standard output", {"/bin/sh", "-c", limited + " >" + listing, kTrc, "fmt", "-fn", file}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(listing.c_str());
        zurtest::ProcessResult r = zurtest::runProcess(c.args, options());
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "The output of kivtrc could not be written whole.\n");
        EXPECT_EQ(zurtest::readFile(listing).size(), 20u * 512);  // the shell counts 512-byte blocks
    }
    zurtest::ProcessResult r = trc({"fmt", "-fn", file, "-ofn", listing}, false);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_GT(zurtest::readFile(listing).size(), 20u * 512);
}

// A flow listing of more records than its window holds keeps their places
// in a work file in TMPDIR; when that file cannot take them all (a full
// folder or a quota; a file-size limit stands in here, the listing going
// to a pipe, which the limit does not touch), the threads are listed in
// groups instead: the same listing, and kivtrc ends with 0.
TEST_F(TraceSegment, FlowListingWhoseWorkFileCannotBeFilledListsInGroups) {
    ASSERT_NO_FATAL_FAILURE(startTrace(16u << 20));
    write(0, 70000);
    const std::string file = dir.file("flow.trc");
    ASSERT_EQ(trc({"dmp", file}).out, "");
    zurtest::ProcessResult whole = trc({"flw", "-fn", file}, false);
    ASSERT_EQ(whole.exitCode, 0);
    ASSERT_EQ(sampletest::count(whole.out, "fnc_data \"rec            \" lvl 2\n"), 70000);
    zurtest::ProcessResult r = zurtest::runProcess(
        {"/bin/sh", "-c", "ulimit -f 20 && exec \"$0\" \"$@\"", kTrc, "flw", "-fn", file},
        options());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == whole.out) << "the listing differs: " << r.out.substr(0, 2000);
}

// A traced program that stays attached to a stopped trace (it detaches a
// while after the Stop) while "kivtrc on" destroys that segment and starts
// a new trace under the same name: the program's late detach leaves the new
// trace's key file, and the new trace stays reachable; once that trace is
// ended too, its own key file goes.
TEST_F(TraceSegment, LateDetachLeavesTheNewTracesKeyFile) {
    ASSERT_NO_FATAL_FAILURE(startTrace(131072));
    // This process as the attached program of the stopped trace.
    cb->attachedMarker = 0xFFFF;
    cb->state = TRC_STATE_STOP;
    zurtest::ProcessResult r = trc({"on", "-b", "256K"});
    EXPECT_NE(r.out.find("Trace is turned on, with IPC key '"), std::string::npos) << r.out;
    ASSERT_TRUE(zurtest::fileExists(keyFile()));
    trcDetach();  // the program's detach from the stopped segment
    EXPECT_TRUE(zurtest::fileExists(keyFile())) << "the new trace's key file was removed";
    r = trc({"stat"});
    EXPECT_NE(r.out.find("Buffer Size: 262144\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Status:      Running\n"), std::string::npos) << r.out;
    r = trc({"off"});
    EXPECT_EQ(r.out, "Trace is turned off.\n");
    EXPECT_FALSE(zurtest::fileExists(keyFile()));
    OSSIPCResID id{};
    EXPECT_FALSE(ipctest::segmentIdUnder(keyFile(), &id));
}

// Lock byte B held by a process that will not let it go soon (a kivtrc
// stopped while it writes the trace file; one of another pid namespace,
// whose state cannot be told from here): the traced program's wraps, which
// hold lock A, never wait for B (no wait runs out, whatever the recorder's
// bound): each tries it and goes on at once (its records do not reach the
// file), however often lock A is taken between them; once B is free, a
// wrap writes the trace file again.
TEST_F(TraceSegment, LockBHeldElsewhereCostsTheProgramNoWaitAtAnyWrap) {
  for (const bool stopped : {true, false}) {
    SCOPED_TRACE(stopped ? "a stopped holder" : "a holder of another id space");
    const std::string file = dir.file(stopped ? "wraps1.trc" : "wraps2.trc");
    ASSERT_NO_FATAL_FAILURE(startTrace(131072, file));
    const uint32_t shipped = trcRecorderLockWaitMs;
    trcRecorderLockWaitMs = 50;
    StoppedProcess stoppedHolder;
    zurtest::PipedProcess runningHolder({"/bin/sleep", "600"});
    holdLockB(cb, stopped ? stoppedHolder.pid() : runningHolder.pid(),
              stopped ? ownIdSpace() : ownIdSpace() + 1);
    const uint64_t before = trcLockWaitsRunOut.load();
    // Records of 64 bytes: a wrap every perWrap records, four of them.
    const int perWrap = static_cast<int>((131072 - sizeof(trcTraceCB)) / 64);
    testing::internal::CaptureStderr();
    write(0, perWrap * 5);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(trcLockWaitsRunOut.load() - before, 0u) << "a wrap waited for lock B";
    EXPECT_EQ(cb->lockB, 1);
    EXPECT_EQ(cb->lockBPid, static_cast<uint32_t>(stopped ? stoppedHolder.pid() : runningHolder.pid()));
    uint32_t count = 0;
    EXPECT_EQ(fileRecords(file, &count).size(), 0u);
    // B free: the next wrap writes the records written since the last one.
    cb->lockB = 0;
    cb->lockBPid = 0;
    write(0, perWrap + 1);
    EXPECT_EQ(trcLockWaitsRunOut.load() - before, 0u);
    EXPECT_GT(fileRecords(file, &count).size(), 0u);
    EXPECT_EQ(cb->lockB, 0);
    trcRecorderLockWaitMs = shipped;
    _trcStop();
  }
}

// Lock byte B held by this process, alive and running (another thread's
// wrap writing the file): a wrap waits for it, within the recorder's bound,
// and its records reach the file once B is let go: none is dropped, nothing
// is said.
TEST_F(TraceSegment, LockBHeldByARunningHolderIsWaitedFor) {
    const std::string file = dir.file("waits.trc");
    ASSERT_NO_FATAL_FAILURE(startTrace(131072, file));
    ASSERT_EQ(trcRecorderLockWaitMs, 10000u);
    holdLockB(cb, getpid(), ownIdSpace());
    auto sizeOf = [](const std::string& name) {
        struct stat st {};
        return stat(name.c_str(), &st) == 0 ? st.st_size : off_t(-1);
    };
    const off_t fileBefore = sizeOf(file);
    const uint64_t dropped = trcRecordsDropped.load();
    const uint64_t runOut = trcLockWaitsRunOut.load();
    // Records of 64 bytes: two wraps' worth.
    const int perWrap = static_cast<int>((131072 - sizeof(trcTraceCB)) / 64);
    std::atomic<int> written{0};
    testing::internal::CaptureStderr();
    std::thread writer([&] {
        for (int k = 0; k < 2 * perWrap + 2; ++k) {
            write(k, 1);
            written.fetch_add(1);
        }
    });
    // The writer comes to its first wrap and waits there, holding lock A:
    // seen as lock A taken with no record written over many polls (or the
    // writer done, when it did not wait).
    int still = 0, last = -1;
    const bool waits = sampletest::waitFor([&] {
        const int now = written.load();
        if (now == 2 * perWrap + 2) return true;
        still = now == last && cb->lockA == 1 ? still + 1 : 0;
        last = now;
        return still >= 20;
    });
    const bool writerDone = written.load() == 2 * perWrap + 2;
    cb->lockBPid = 0;
    __atomic_store_n(&cb->lockB, static_cast<uint8_t>(0), __ATOMIC_RELEASE);
    writer.join();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(waits);
    EXPECT_FALSE(writerDone) << "the writer did not wait for lock B";
    EXPECT_EQ(trcRecordsDropped.load() - dropped, 0u);
    EXPECT_EQ(trcLockWaitsRunOut.load() - runOut, 0u);
    EXPECT_EQ(said, "");
    EXPECT_GT(sizeOf(file), fileBefore) << "the wrap that waited wrote nothing";
    EXPECT_EQ(cb->lockB, 0);
}

// The block held Stopping by a process whose id names no process here is
// put back to Running only when that process is of this process id space,
// or its space is not on record (an earlier build's off): an off in
// another pid namespace sharing the segment may still be writing.
TEST_F(TraceSegment, StoppingOfAnOwnerOfAnotherIdSpaceIsNotTakenBack) {
    startTrace(131072);
    const struct {
        const char* name;
        uint32_t space;
        bool putBack;
    } cases[] = {
        {"this id space", ownIdSpace(), true},
        {"another id space", ownIdSpace() + 1, false},
        {"no id space on record", 0, true},
    };
    for (const auto& c : cases) {
        for (const bool program : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (program ? ", the program" : ", kivtrc stat"));
            cb->state = TRC_STATE_STOPPING;
            cb->ownerPid = static_cast<uint32_t>(endedProcess());
            cb->ownerSpaceLow = static_cast<uint16_t>(c.space);
            cb->ownerSpaceHigh = static_cast<uint16_t>(c.space >> 16);
            EXPECT_EQ(trcStoppingWriterGone(cb), c.putBack);
            if (program) {
                trcCheckStatus();
            } else {
                zurtest::ProcessResult r = trc({"stat"});
                EXPECT_NE(r.out.find(c.putBack ? "Status:      Running\n" : "Status:      Stopping\n"),
                          std::string::npos)
                    << r.out;
            }
            EXPECT_EQ(cb->state,
                      static_cast<uint32_t>(c.putBack ? TRC_STATE_RUNNING : TRC_STATE_STOPPING));
        }
    }
    cb->state = TRC_STATE_RUNNING;
    cb->ownerPid = 0;
}

// A Stopping is this process's own while the block says Stopping with this
// process's id, id space and start time as trcSetBlockState wrote them;
// any of them changed (another state, another process, one of another id
// space, or a process of another start time under this id) it is not.
TEST_F(TraceSegment, StoppingIsOwnOnlyAsThisProcessSetIt) {
    startTrace(131072);
    const struct {
        const char* name;
        std::function<void()> change;
        bool own;
    } cases[] = {
        {"as set", [] {}, true},
        {"put to Stop", [&] { cb->state = TRC_STATE_STOP; }, false},
        {"put back to Running", [&] { cb->state = TRC_STATE_RUNNING; }, false},
        {"another process", [&] { cb->ownerPid = static_cast<uint32_t>(getppid()); }, false},
        {"another id space", [&] { cb->ownerSpaceLow ^= 1; }, false},
        {"another start time", [&] { cb->ownerStart[0] ^= 1; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trcSetBlockState(cb, TRC_STATE_STOPPING);
        c.change();
        EXPECT_EQ(trcStoppingIsOwn(cb), c.own);
    }
    trcSetBlockState(cb, TRC_STATE_RUNNING);
}

// The block held Stopping by a trace command of another process id space,
// whose end cannot be seen from here: off and on refuse, each saying so and
// naming kill; resetlock frees the lock bytes but leaves the Stopping (that
// command may be alive and still writing: put back to Running, the next off
// and it would both write the same records), saying so and naming kill,
// which forces the trace off.  A Stopping held by a live trace command of
// this id space is left as it is by resetlock, silently; one whose writer of
// this id space has ended is put back to Running.
TEST_F(TraceSegment, StoppingOfAWriterThatCannotBeSeenHasAWayOut) {
    startTrace(131072);
    const uint32_t foreign = ownIdSpace() + 1;
    const std::string unseen =
        " by a trace command of another process id namespace (process 1 there), whose end "
        "cannot be seen from here: no action taken.\n"
        "If no trace command is turning the trace off (one may have ended while it wrote the "
        "records), force the trace off with \"kivtrc kill\".\n";
    auto stopping = [&](pid_t pid, uint32_t space) {
        cb->state = TRC_STATE_STOPPING;
        cb->ownerPid = static_cast<uint32_t>(pid);
        cb->ownerSpaceLow = static_cast<uint16_t>(space);
        cb->ownerSpaceHigh = static_cast<uint16_t>(space >> 16);
        cb->lockB = 1;
    };

    // A live writer of this id space (this process) keeps its Stopping.
    stopping(getpid(), ownIdSpace());
    zurtest::ProcessResult r = trc({"resetlock"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOPPING));
    EXPECT_EQ(cb->lockB, 0);
    r = trc({"on"});
    EXPECT_EQ(r.out, "The trace cannot be turned on: it is being turned off by another trace "
                     "command (process " + std::to_string(getpid()) + "), no action taken.\n");
    EXPECT_EQ(r.exitCode, 1);

    // An ended writer of this id space: back to Running.
    const pid_t ended = endedProcess();
    stopping(ended, ownIdSpace());
    r = trc({"resetlock"});
    EXPECT_EQ(r.out, "The trace command (process " + std::to_string(ended) +
                         ") that was turning the trace off ended before it had written the "
                         "records: the trace is running again.\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_RUNNING));
    EXPECT_EQ(cb->lockB, 0);

    // A writer of another id space.
    stopping(1, foreign);
    const struct {
        const char* action;
        std::string out;
    } refusals[] = {
        {"off", "Trace is being turned off" + unseen},
        {"on", "The trace cannot be turned on: it is being turned off" + unseen},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.action);
        r = trc({c.action});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOPPING));
    }
    cb->lockA = 1;
    r = trc({"resetlock"});
    EXPECT_EQ(r.out,
              "The trace is being turned off by a trace command of another process id namespace "
              "(process 1 there), whose end cannot be seen from here: it is left being turned "
              "off, as that command may still be writing the records.\n"
              "If no trace command is turning the trace off, force the trace off with \"kivtrc "
              "kill\".\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOPPING));
    EXPECT_EQ(cb->ownerPid, 1u);
    EXPECT_EQ(cb->lockA, 0);
    EXPECT_EQ(cb->lockB, 0);
    const uint32_t next = cb->next;
    write(0, 1);
    EXPECT_EQ(cb->next, next) << "a record was taken by a trace being turned off";
    // kill, the way out named, forces the trace off: its segment and key
    // file go, and a new trace can be turned on.
    r = trc({"kill"});
    EXPECT_EQ(r.out, "Forcing trace off...\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOP));
    EXPECT_FALSE(zurtest::fileExists(keyFile()));
    r = trc({"on", "-b", "200K"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(trc({"kill"}).out, "Forcing trace off...\n");
}

// The process id of a child of process parent (the first /proc lists), or
// -1 when it has none.
pid_t childOf(pid_t parent) {
    const std::string children = zurtest::readFile("/proc/" + std::to_string(parent) + "/task/" +
                                                   std::to_string(parent) + "/children");
    return children.empty() ? -1 : static_cast<pid_t>(std::stol(children));
}

// An off whose Stopping another trace command ends while it is between its
// open of the trace file and its write (held there by the pause library,
// then stopped): kill sets Stop and removes the segment.  The off, run in
// another pid namespace (unshare, a container sharing the IPC namespace and
// the folders: kill cannot see whether it lives) or in this one, then finds
// the block no longer says Stopping as it set it: it writes nothing, says
// so and ends with 1, and leaves the state as kill set it.  resetlock,
// which leaves a Stopping of another namespace as it is, takes nothing from
// that off: it writes the records once and turns the trace off.
TEST_F(TraceSegment, OffWhoseStoppingAnotherCommandEndedWritesNothing) {
    std::string unshare;
    for (const char* at : {"/usr/bin/unshare", "/bin/unshare"})
        if (access(at, X_OK) == 0) unshare = at;
    if (unshare.empty()) GTEST_SKIP() << "no unshare program to make a pid namespace with";
    const zurtest::ProcessResult ns =
        zurtest::runProcess({unshare, "-p", "-f", "--mount-proc", "/bin/true"});
    if (ns.exitCode != 0)
        GTEST_SKIP() << "no pid namespace can be made here (unshare: " << ns.err << ")";
    const std::string file = dir.file("off.trc");
    const std::string mark = dir.file("paused");
    constexpr int kRecords = 1000;
    const std::string nothingWritten =
        "The trace is no longer being turned off by this command: another trace command (such "
        "as \"kivtrc kill\") changed its state before the records were written, so nothing was "
        "written to file \"" + file + "\".\n";
    const struct {
        const char* name;
        bool otherNamespace;
        const char* action;  // of the other trace command
        std::string out;     // the off's
        int exitCode;
        uint32_t records;  // in the file afterwards
    } cases[] = {
        {"another pid namespace, kill", true, "kill", nothingWritten, 1, 0},
        {"this pid namespace, kill", false, "kill", nothingWritten, 1, 0},
        {"another pid namespace, resetlock", true, "resetlock", kTurnedOffHeld, 0, kRecords},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The off is held past its pause, whatever the load, until the
        // other command is done: stopped while it pauses.  An attempt
        // whose off got past the pause and wrote before it was stopped is
        // tried again.
        std::unique_ptr<zurtest::PipedProcess> off;
        pid_t held = -1;
        for (int attempt = 0; attempt < 5 && held < 0; ++attempt) {
            if (off) {
                kill(held, SIGCONT);
                off->wait(60);
            }
            ASSERT_NO_FATAL_FAILURE(freshAttachedTrace(1u << 20, file, mark, kRecords));
            const zurtest::PipedProcessOptions po = heldAtOffFile(options(), mark, "3000");
            std::vector<std::string> args;
            // The leak check of a sanitizer build (which the pause library
            // carries into unshare too) cannot stop the threads of a process
            // that made a pid namespace or lives in one: it is off for that
            // run (the setting means nothing to the shipped build).
            if (c.otherNamespace)
                args = {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", unshare, "-p", "-f", "--mount-proc"};
            args.push_back(kTrc);
            args.push_back("off");
            args.insert(args.end(), kKey.begin(), kKey.end());
            off = std::make_unique<zurtest::PipedProcess>(args, po);
            off->closeInput();
            ASSERT_TRUE(sampletest::waitFor([&] { return zurtest::fileExists(mark); }))
                << "off was not held at its trace file";
            pid_t p = off->pid();
            if (c.otherNamespace) {
                ASSERT_TRUE(sampletest::waitFor([&] { return (p = childOf(off->pid())) > 0; }));
            }
            kill(p, SIGSTOP);
            ASSERT_TRUE(sampletest::waitFor([&] {
                return sampletest::mainThreadState(p) == 'T' || !off->running();
            }));
            held = p;
            if (!off->running() || zurtest::readFile(file).size() != size_t{TRC_DATA_OFFSET}) held = -1;
        }
        ASSERT_GT(held, 0) << "no attempt held the off before its write";
        ASSERT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOPPING));
        const uint32_t space = static_cast<uint32_t>(cb->ownerSpaceLow) |
                               static_cast<uint32_t>(cb->ownerSpaceHigh) << 16;
        EXPECT_EQ(space != ownIdSpace(), c.otherNamespace) << "the off's id space";
        // kill waits for lock B, which the stopped off holds, up to its
        // bound (shortened here), then forces the trace off all the same.
        zurtest::ProcessOptions ko = options();
        ko.env["KIVTRC_TEST_LOCK_WAIT_MS"] = "300";
        std::vector<std::string> other{kTrcW, c.action};
        other.insert(other.end(), kKey.begin(), kKey.end());
        const zurtest::ProcessResult forced = zurtest::runProcess(other, ko);
        if (std::string(c.action) == "kill") {
            EXPECT_EQ(forced.out, "Forcing trace off...\nLock byte B of the trace buffer stayed "
                                  "taken for 300 ms: the trace is forced off without it.\n");
        }
        EXPECT_EQ(cb->state,
                  static_cast<uint32_t>(c.exitCode == 0 ? TRC_STATE_STOPPING : TRC_STATE_STOP));
        kill(held, SIGCONT);
        EXPECT_EQ(off->readToEnd(60), c.out);
        EXPECT_EQ(off->wait(60).exitCode, c.exitCode);
        EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOP));
        uint32_t count = 0;
        EXPECT_EQ(fileRecords(file, &count).size(), size_t{c.records});
        EXPECT_EQ(count, c.records);
        if (c.records == 0) {
            EXPECT_EQ(zurtest::readFile(file).size(), size_t{TRC_DATA_OFFSET}) << "bytes were written";
        }
        cb->attachedMarker = 0;
    }
}

// The start time of process pid as /proc gives it (field 22 of its stat,
// after the command name in parentheses), its low 32 bits; 0 unknown.
uint32_t startTimeOf(pid_t pid) {
    const std::string stat = zurtest::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int k = 3; k <= 22 && fields >> field; ++k)
        if (k == 22) return static_cast<uint32_t>(std::stoull(field));
    return 0;
}

// A holder on record (of the block in Stopping, or of lock B) whose id
// names a live process that is not the holder: one of another start time
// than the one on record (the id was reused) has ended, and the next action
// takes over, saying so; one of the start time on record, or with none on
// record (an earlier build's), is the holder and lives: the block stays
// Stopping, and off waits its bound for lock B and names resetlock.
TEST_F(TraceSegment, HolderWhoseIdWasReusedIsTakenForEnded) {
    const std::string file = dir.file("reuse.trc");
    ASSERT_NO_FATAL_FAILURE(startTrace(131072, file));
    write(0, 10);
    cb->attachedMarker = 0xFFFF;
    // A live process unrelated to the trace, under the id on record.
    zurtest::PipedProcess sleeper({"/bin/sleep", "600"});
    const pid_t other = sleeper.pid();
    ASSERT_TRUE(sampletest::waitFor([&] { return startTimeOf(other) != 0; }));
    const uint32_t started = startTimeOf(other);
    ASSERT_NE(started, 0u);
    const struct {
        const char* name;
        uint32_t start;  // on record
        bool ended;
    } cases[] = {
        {"another start time", started + 1, true},
        {"its own start time", started, false},
        {"no start time on record", 0, false},
    };
    zurtest::ProcessOptions o = options();
    o.env["KIVTRC_TEST_LOCK_WAIT_MS"] = "300";
    std::vector<std::string> offArgs{kTrcW, "off"};
    offArgs.insert(offArgs.end(), kKey.begin(), kKey.end());
    const std::string resumed = "The trace command (process " + std::to_string(other) +
                                ") that was turning the trace off ended before it had written "
                                "the records: the trace is running again.\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("the block held Stopping");
            cb->state = TRC_STATE_STOPPING;
            cb->ownerPid = static_cast<uint32_t>(other);
            cb->ownerSpaceLow = static_cast<uint16_t>(ownIdSpace());
            cb->ownerSpaceHigh = static_cast<uint16_t>(ownIdSpace() >> 16);
            cb->ownerStart[0] = static_cast<uint16_t>(c.start);
            cb->ownerStart[1] = static_cast<uint16_t>(c.start >> 16);
            EXPECT_EQ(trcStoppingWriterGone(cb), c.ended);
            zurtest::ProcessResult r = trc({"stat"});
            EXPECT_EQ(r.out.rfind(resumed, 0) == 0, c.ended) << r.out;
            EXPECT_NE(r.out.find(c.ended ? "Status:      Running\n" : "Status:      Stopping\n"),
                      std::string::npos)
                << r.out;
            EXPECT_EQ(cb->state,
                      static_cast<uint32_t>(c.ended ? TRC_STATE_RUNNING : TRC_STATE_STOPPING));
            if (c.ended) {
                EXPECT_EQ(cb->ownerPid, 0u);
                EXPECT_EQ(cb->ownerStart[0] | cb->ownerStart[1], 0) << "the start time stayed";
            }
        }
        {
            SCOPED_TRACE("lock B held");
            cb->state = TRC_STATE_RUNNING;
            cb->ownerPid = 0;
            std::remove(file.c_str());
            holdLockB(cb, other, ownIdSpace());
            cb->lockBStartLow = static_cast<uint16_t>(c.start);
            cb->lockBStartHigh = static_cast<uint16_t>(c.start >> 16);
            // The traced program's side.
            EXPECT_EQ(trcTakeLockBFromEnded(cb), c.ended ? static_cast<uint32_t>(other) : 0u);
            if (c.ended) {
                // This process holds it now, on record with its own start time.
                EXPECT_EQ(cb->lockB, 1);
                EXPECT_EQ(cb->lockBPid, static_cast<uint32_t>(getpid()));
                EXPECT_EQ(static_cast<uint32_t>(cb->lockBStartLow | cb->lockBStartHigh << 16),
                          startTimeOf(getpid()));
                holdLockB(cb, other, ownIdSpace());
                cb->lockBStartLow = static_cast<uint16_t>(c.start);
                cb->lockBStartHigh = static_cast<uint16_t>(c.start >> 16);
            }
            // kivtrc's side: off takes it over and turns the trace off, or
            // waits its bound.
            zurtest::ProcessResult r = zurtest::runProcess(offArgs, o);
            if (c.ended) {
                EXPECT_EQ(r.out,
                          "Lock byte B of the trace buffer was held by process " +
                              std::to_string(other) +
                              ", which has ended: the lock is taken over.\n" +
                              kTurnedOffHeld);
                EXPECT_EQ(r.exitCode, 0);
                EXPECT_EQ(cb->lockB, 0);
                EXPECT_EQ(cb->lockBPid, 0u);
                EXPECT_EQ(cb->lockBStartLow | cb->lockBStartHigh, 0) << "the start time stayed";
                uint32_t count = 0;
                EXPECT_EQ(fileRecords(file, &count).size(), 10u);
            } else {
                // Its live holder is named, and resetlock not advised.
                EXPECT_EQ(r.out,
                          "Unable to lock the trace buffer: its lock byte B stayed taken for 300 "
                          "ms by process " + std::to_string(other) +
                              ", which has not ended (a traced program writing its trace file, "
                              "or a trace command). Try again once that process has let the lock "
                              "go; \"kivtrc resetlock\" is not for a lock that a live process "
                              "holds.\n"
                              "The trace is not turned off: its records could not be written to file "
                              "\"" + file + "\".\n");
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_EQ(cb->lockB, 1);
                EXPECT_EQ(cb->lockBPid, static_cast<uint32_t>(other));
            }
            EXPECT_TRUE(sleeper.running()) << "the live process was signalled";
            cb->lockB = 0;
            cb->lockBPid = 0;
            cb->lockBStartLow = cb->lockBStartHigh = 0;
            cb->state = TRC_STATE_RUNNING;
        }
    }
    std::remove(file.c_str());
    cb->attachedMarker = 0;
}

// An off ended by SIGKILL while it writes a new trace file leaves lock B
// taken with its own process on record, and the file a whole trace file of
// no records (its header is written first, counting none).  The next action
// that needs lock B takes it over from the ended holder without resetlock
// and says so: a second off appends the buffer's records to that file and
// turns the trace off; a traced program's wrap writes its records.  A
// holder of another process id space is never taken for ended.  A
// writer killed before its first write leaves an empty file, which off
// refuses, saying what it most likely is and what to do; once it is
// removed, off writes the records anew.
TEST_F(TraceSegment, LockBOfAnEndedHolderIsTakenOverAndItsFileCompleted) {
    startTraceWithRecords();
    const uint32_t count = cb->count;
    const std::string file = dir.file("off.trc");
    std::snprintf(cb->fileName, sizeof cb->fileName, "%s", file.c_str());
    cb->attachedMarker = 0xFFFF;
    zurtest::ProcessOptions o = options();
    o.env["KIVTRC_TEST_LOCK_WAIT_MS"] = "2000";  // far shorter than the test's bound
    std::vector<std::string> offArgs{kTrcW, "off"};
    offArgs.insert(offArgs.end(), kKey.begin(), kKey.end());
    auto takenOver = [](pid_t pid) {
        return "Lock byte B of the trace buffer was held by process " + std::to_string(pid) +
               ", which has ended: the lock is taken over.\n";
    };
    auto expectWhole = [&] {
        zurtest::ProcessResult r = trc({"stat", "-fn", file}, false);
        EXPECT_NE(r.out.find("Num Entries: " + std::to_string(count) + "\n"), std::string::npos)
            << r.out;
        const std::vector<std::string> records = listed(trc({"fmt", "-fn", file}, false).out);
        ASSERT_EQ(records.size(), static_cast<size_t>(count));
        EXPECT_EQ(records.back(), "record 49999");
    };

    // Killed after the file's header.
    std::unique_ptr<zurtest::PipedProcess> p = stoppedMidway(
        {"off"}, file,
        [&] {
            cb->state = TRC_STATE_RUNNING;
            cb->ownerPid = 0;
            cb->lockB = 0;
            cb->lockBPid = 0;
        },
        kTrc, {}, static_cast<off_t>(sizeof(trcTraceCB)));
    ASSERT_TRUE(p) << "no off was caught midway";
    const pid_t off = p->pid();
    ASSERT_EQ(kill(off, SIGKILL), 0);
    EXPECT_EQ(p->wait(30).termSignal, SIGKILL);
    EXPECT_EQ(cb->lockB, 1);
    EXPECT_EQ(cb->lockBPid, static_cast<uint32_t>(off));
    zurtest::ProcessResult r = trc({"stat", "-fn", file}, false);
    EXPECT_NE(r.out.find("Num Entries: 0\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.exitCode, 0) << r.out;
    r = zurtest::runProcess(offArgs, o);
    EXPECT_EQ(r.out, "The trace command (process " + std::to_string(off) +
                         ") that was turning the trace off ended before it had written the "
                         "records: the trace is running again.\n" +
                         takenOver(off) + kTurnedOffHeld);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(cb->lockB, 0);
    EXPECT_EQ(cb->lockBPid, 0u);
    expectWhole();

    // Killed before its first write: an empty file of the user's.
    std::remove(file.c_str());
    zurtest::writeFile(file, "");
    cb->state = TRC_STATE_RUNNING;
    const pid_t ended = endedProcess();
    holdLockB(cb, ended, ownIdSpace());
    r = zurtest::runProcess(offArgs, o);
    EXPECT_EQ(r.out, takenOver(ended) + "File \"" + file +
                         "\" is not a trace file: it is shorter than a trace file's header. It is "
                         "left as it is.\n"
                         "The file is empty: if it is a trace file whose writer ended before it "
                         "wrote anything, remove it (or move it away), and the records are written "
                         "to a new file at the name.\n"
                         "The trace is not turned off: its records could not be written to file \"" +
                         file + "\".\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(cb->lockB, 0);
    EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_RUNNING));
    std::remove(file.c_str());
    r = zurtest::runProcess(offArgs, o);
    EXPECT_EQ(r.out, kTurnedOffHeld);
    EXPECT_EQ(r.exitCode, 0);
    expectWhole();

    // A holder of another id space (a trace command in another pid
    // namespace sharing the segment), or of one not on record, is never
    // taken for ended, whatever its id names here: off waits its bound and
    // names resetlock.
    for (const uint32_t space : {ownIdSpace() + 1, 0u}) {
        SCOPED_TRACE("id space " + std::to_string(space));
        cb->state = TRC_STATE_RUNNING;  // an off found off writes nothing
        holdLockB(cb, endedProcess(), space);
        EXPECT_EQ(trcTakeLockBFromEnded(cb), 0u);
        r = zurtest::runProcess(offArgs, o);
        EXPECT_EQ(r.out.rfind("Unable to lock the trace buffer: its lock byte B stayed taken for "
                              "2000 ms.\n",
                              0),
                  0u)
            << r.out;
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(cb->lockB, 1);
    }

    // The traced program's wrap, lock B held by a holder that has ended.
    std::remove(file.c_str());
    cb->state = TRC_STATE_RUNNING;
    holdLockB(cb, endedProcess(), ownIdSpace());
    write(0, 250000);
    EXPECT_EQ(cb->lockB, 0) << "the wrap did not take lock B over";
    EXPECT_EQ(cb->lockBPid, 0u);
    r = trc({"stat", "-fn", file}, false);
    EXPECT_EQ(r.out.find("Num Entries: 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Num Entries: "), std::string::npos) << r.out;
    std::remove(file.c_str());
    cb->attachedMarker = 0;
}

// on refuses to start a trace that could not do what it was asked, and
// leaves nothing behind: where another user planted the trace file's name
// (its own file, a FIFO, a link) in a folder that every user may write with
// the sticky bit, or the trace's key file in such a TMPDIR, on says what it
// found and why the trace cannot start, ends with 1, and leaves no segment
// and no key file; the next on, with the name free, starts the trace.  (Run
// by root only, which can play another user.)
TEST_F(TraceSegment, OnRefusesANameAnotherUserPlantedAndLeavesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "playing another user needs root";
    zurtest::TempDir shared;
    ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
    const std::string file = shared.file("t.trc");
    const std::string sharedKey = shared.path() + "/" + kPrefix + ".TRC";
    const std::string failed = "Trace failed to start with return code 3000.\n"
                               "Key token was 'inst1.SAMPLE.Q1.APP'\n";
    const struct {
        const char* name;
        std::string planted;  // the name another user plants
        const char* kind;
        bool keyFile;         // TMPDIR is the shared folder
        std::string said;
    } cases[] = {
        {"trace file: another user's file", file, "file", false,
         "Unable to update file \"" + file + "\": it is a file of another user (uid 65534).\n"},
        {"trace file: a FIFO", file, "fifo", false,
         "Unable to update file \"" + file +
             "\": it is not a regular file (a FIFO, socket or device).\n"},
        {"trace file: a link", file, "link", false,
         "Unable to update file \"" + file + "\": it is a symbolic link.\n"},
        {"key file: another user's file", sharedKey, "file", true,
         "The trace cannot start: the key file " + sharedKey +
             " is refused: it is a file of another user (uid 65534).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string victim = shared.file("victim");
        ASSERT_EQ(zurtest::plantAsOtherUser(c.planted, victim, c.kind, "another user's data\n"), 0);
        zurtest::ProcessOptions o = options();
        if (c.keyFile) o.env["TMPDIR"] = shared.path();
        std::vector<std::string> args{kTrc, "on", "-fn", file};
        args.insert(args.end(), kKey.begin(), kKey.end());
        zurtest::ProcessResult r = zurtest::runProcess(args, o);
        EXPECT_EQ(r.out.rfind(c.said + failed + "IPC key was   '", 0), 0u) << r.out;
        EXPECT_EQ(r.out.find("Trace is turned on"), std::string::npos) << r.out;
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(zurtest::plantedChange(c.planted, victim, c.kind, "another user's data\n"), "");
        // Nothing left: no segment under either key, no key file of ours.
        EXPECT_FALSE(zurtest::fileExists(keyFile()));
        std::vector<std::string> stat{kTrc, "stat"};
        stat.insert(stat.end(), kKey.begin(), kKey.end());
        r = zurtest::runProcess(stat, o);
        EXPECT_EQ(r.out, "Trace is not on.\n");
        // The plant gone (its owner removed it), on starts the trace.
        ASSERT_EQ(zurtest::runInChild([&] {
                      if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
                      return unlink(c.planted.c_str()) == 0 && unlink(victim.c_str()) == 0 ? 0 : 3;
                  }),
                  0);
        r = zurtest::runProcess(args, o);
        EXPECT_EQ(r.out.rfind("Trace is turned on, with IPC key '", 0), 0u) << r.out;
        EXPECT_EQ(r.exitCode, 0);
        std::vector<std::string> kill{kTrc, "kill"};
        kill.insert(kill.end(), kKey.begin(), kKey.end());
        EXPECT_EQ(zurtest::runProcess(kill, o).exitCode, 0);
        std::remove(file.c_str());
    }
}

// off that cannot take lock B (another process holds it) has not turned
// the trace off: it says why, puts the state back, keeps the buffer and ends
// with 1, never saying "Trace is turned off.".  One whose records are in
// the file has turned the trace off, and needs lock A no more: lock A taken
// by another process meanwhile neither holds it up nor puts the trace back
// on with those records.
TEST_F(TraceSegment, OffWithoutItsLocksLeavesTheTraceOn) {
    startTraceWithRecords();
    const uint32_t count = cb->count;
    const std::string file = dir.file("t.trc");
    std::snprintf(cb->fileName, sizeof cb->fileName, "%s", file.c_str());
    const std::string notOff =
        "The trace is not turned off: its records could not be written to file \"" + file +
        "\".\n";
    auto stayed = [](const char* which) {
        return std::string("Unable to lock the trace buffer: its lock byte ") + which +
               " stayed taken for 300 ms.\nIf no program and no trace command is using the "
               "trace buffer (one may have ended while holding the lock), free the lock with "
               "\"kivtrc resetlock\".\n";
    };
    zurtest::ProcessOptions o = options();
    o.env["KIVTRC_TEST_LOCK_WAIT_MS"] = "300";
    // Lock B held elsewhere.
    cb->lockB = 1;
    std::vector<std::string> args{kTrcW, "off"};
    args.insert(args.end(), kKey.begin(), kKey.end());
    zurtest::ProcessResult r = zurtest::runProcess(args, o);
    EXPECT_EQ(r.out, stayed("B") + notOff);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_RUNNING));
    EXPECT_EQ(cb->count, count);
    EXPECT_EQ(cb->lockA, 0);
    EXPECT_FALSE(zurtest::fileExists(file));
    EXPECT_TRUE(zurtest::fileExists(keyFile())) << "the segment was destroyed";
    cb->lockB = 0;
    // Lock A taken by another process while off writes the records.
    const std::string said = dir.file("said.txt");
    zurtest::PipedProcessOptions po;
    po.env["ZUR_INSTANCE"] = inst;
    po.env["TMPDIR"] = tmp;
    po.env["KIVTRC_TEST_LOCK_WAIT_MS"] = "300";
    po.workDir = dir.path();
    cb->attachedMarker = 0xFFFF;
    std::unique_ptr<zurtest::PipedProcess> p = stoppedMidway(
        {"off", "-ofn", said}, file,
        [&] {
            cb->state = TRC_STATE_RUNNING;
            std::remove(said.c_str());
        },
        kTrcW, po);
    ASSERT_TRUE(p) << "no off was caught midway";
    cb->lockA = 1;
    ASSERT_EQ(kill(p->pid(), SIGCONT), 0);
    EXPECT_EQ(p->wait(60).exitCode, 0);
    EXPECT_EQ(zurtest::readFile(said), kTurnedOffHeld);
    EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOP));
    EXPECT_EQ(cb->lockA, 1) << "off let go a lock A it did not hold";
    EXPECT_EQ(cb->lockB, 0);
    EXPECT_TRUE(zurtest::fileExists(keyFile())) << "the segment was destroyed";
    cb->lockA = 0;
    cb->attachedMarker = 0;
}

// The trace file's name in the segment is vetted when off writes to it as
// a name given on kivtrc's command line, and only a trace file of this
// layout is written: a name that is not absolute, one in a folder that
// every user may write without the sticky bit, and a file of the user that
// is not a trace file (shorter than a header) are refused with the reason;
// off then leaves the trace on with its records, the file as it was.
TEST_F(TraceSegment, OffWritesOnlyAVettedTraceFile) {
    startTrace(131072);
    write(0, 100);
    const std::string open = dir.file("open"), precious = dir.file("keys");
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    const std::string content = "a line the user keeps\n";
    zurtest::writeFile(precious, content);
    const struct {
        const char* name;
        std::string path;
        std::string why;
    } cases[] = {
        {"not absolute", "keys", "The trace file \"keys\" is not written: its name is not absolute.\n"},
        {"folder open to all", open + "/t.trc",
         "The trace file \"" + open + "/t.trc\" is not written: the folder " + open +
             " is refused: "},
        {"not a trace file", precious,
         "File \"" + precious + "\" is not a trace file: it is shorter than a trace file's "
                                "header. It is left as it is.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::snprintf(cb->fileName, sizeof cb->fileName, "%s", c.path.c_str());
        zurtest::ProcessResult r = trc({"off"});
        EXPECT_EQ(r.out.rfind(c.why, 0), 0u) << r.out;
        EXPECT_NE(r.out.find("The trace is not turned off: its records could not be written to "
                             "file \"" + c.path + "\".\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("Trace is turned off."), std::string::npos) << r.out;
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_RUNNING));
        EXPECT_EQ(cb->count, 100u);
        EXPECT_EQ(zurtest::readFile(precious), content);
        EXPECT_FALSE(zurtest::fileExists(open + "/t.trc"));
    }
    cb->fileName[0] = '\0';
}

// dmp replaces only an earlier trace file of the user at its name, as on
// appends to or empties only one: any other file of the user there (a
// configuration file, an empty file, a file as long as a header of another
// layout) is left as it is, with the reason, and dmp ends with 1.  An
// earlier trace file is replaced by the dump.
TEST_F(TraceSegment, DumpReplacesOnlyAnEarlierTraceFile) {
    startTrace(131072);
    write(0, 7);
    const std::string name = dir.file("d.trc");
    const std::string shortText = "a line the user keeps\n";
    const std::string notTrace = "File \"" + name + "\" is not a trace file: it is shorter than a trace "
                                 "file's header. It is left as it is.\n";
    const std::string longText(sizeof(trcTraceCB) + 100, 'x');
    const struct {
        const char* name;
        std::string content;
        std::string said;
    } cases[] = {
        {"a configuration file", shortText, notTrace},
        {"an empty file", "",
         notTrace + "The file is empty: if it is a trace file whose writer ended before it wrote "
                    "anything, remove it (or move it away), and the records are written to a new "
                    "file at the name.\n"},
        {"a file of another layout", longText,
         "File " + name +
             " was generated by an incompatible Trace version.\nIt uses: platform xxxxxxxxxxxxxxxx, "
             "trace structure xxxxxxxx, and symbol table xxxxxxxx (30840x30840)\nThis is: "
             "platform Linux, trace structure 0012, and symbol table 0024 (54x250)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::writeFile(name, c.content);
        const zurtest::ProcessResult r = trc({"dmp", name});
        EXPECT_EQ(r.out, c.said);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(zurtest::readFile(name), c.content);
    }
    // An earlier trace file (a dump of fewer records) is replaced.
    std::remove(name.c_str());
    ASSERT_EQ(trc({"dmp", name}).out, "");
    write(7, 3);
    const zurtest::ProcessResult again = trc({"dmp", name});
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(listed(trc({"fmt", "-fn", name}, false).out).size(), 10u);
    // A dump that cannot be written whole (a file-size limit below a
    // header stands in for a full disk) fails and leaves the earlier dump
    // as it was, and nothing else in the folder.
    const std::string earlier = zurtest::readFile(name);
    const std::vector<std::string> namesBefore = sampletest::namesIn(dir.path());
    write(10, 3);
    std::vector<std::string> args{"/bin/sh", "-c", "ulimit -f 20 && exec \"$0\" \"$@\"", kTrc, "dmp", name};
    args.insert(args.end(), kKey.begin(), kKey.end());
    const zurtest::ProcessResult limited = zurtest::runProcess(args, options());
    EXPECT_EQ(limited.exitCode, 1) << limited.out << limited.err;
    EXPECT_EQ(limited.out, "Error writing header for file \"" + name + "\"\n");
    EXPECT_TRUE(zurtest::readFile(name) == earlier) << "the earlier dump was not kept";
    EXPECT_EQ(sampletest::namesIn(dir.path()), namesBefore);
}

// dmp refuses to write into the running trace's own file under any
// spelling that names the same file: with "./", "//", "sub/..", through a
// linked folder, or by a second name; the file keeps its records.
TEST_F(TraceSegment, DumpIntoTheTracesOwnFileIsRefusedUnderEverySpelling) {
    startTrace(131072);
    write(0, 10);
    const std::string file = dir.file("t.trc");
    std::snprintf(cb->fileName, sizeof cb->fileName, "%s", file.c_str());
    _trcDumpToFile(cb, 0);
    write(10, 5);
    const std::string bytes = zurtest::readFile(file);
    ASSERT_EQ(listed(trc({"fmt", "-fn", file}, false).out).size(), 10u);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink(dir.path().c_str(), dir.file("linked").c_str()), 0);
    ASSERT_EQ(link(file.c_str(), dir.file("second.trc").c_str()), 0);
    for (const std::string& spelling :
         {std::string("./t.trc"), std::string("t.trc"), dir.path() + "//t.trc",
          dir.path() + "/./t.trc", dir.path() + "/sub/../t.trc", dir.file("linked") + "/t.trc",
          dir.file("second.trc")}) {
        SCOPED_TRACE(spelling);
        zurtest::ProcessResult r = trc({"dmp", spelling});
        EXPECT_EQ(r.out.rfind("Already tracing directly to file \"", 0), 0u) << r.out;
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(zurtest::readFile(file), bytes);
    }
    // With the trace's file gone, the same name under another spelling.
    ASSERT_EQ(std::remove(dir.file("second.trc").c_str()), 0);
    ASSERT_EQ(std::remove(file.c_str()), 0);
    for (const std::string& spelling : {dir.path() + "/./t.trc", dir.file("linked") + "/t.trc"}) {
        SCOPED_TRACE(spelling);
        zurtest::ProcessResult r = trc({"dmp", spelling});
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_FALSE(zurtest::fileExists(file));
    }
    // Another file is dumped.
    EXPECT_EQ(trc({"dmp", dir.file("other.trc")}).exitCode, 0);
    cb->fileName[0] = '\0';
}

// kivtrc on, ended by a signal while it waits for the program to take its
// message, removes its sender queue and key file as at its normal end.
TEST_F(TraceSegment, SignalThatEndsOnWhileItWaitsRemovesItsSenderQueue) {
    // The program's queue, which nobody reads.
    OSSHIPCQueue program;
    const std::string programKey = tmp + "/" + kPrefix + ".IPC";
    sampletest::makeQueue(program, programKey);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        std::string sender;
        long queue = -1;
        const std::unique_ptr<zurtest::PipedProcess> on = onWaitingForTheProgram(programKey, &sender, &queue);
        ASSERT_GE(queue, 0) << "no sender queue under " << sender;
        zurtest::PipedProcess& p = *on;
        EXPECT_EQ(ipctest::whatAnotherUserOfItsGroupMay(queue), "");
        ASSERT_EQ(kill(p.pid(), sig), 0);
        EXPECT_EQ(p.wait(30).termSignal, sig);
        EXPECT_FALSE(zurtest::fileExists(sender));
        EXPECT_FALSE(ipctest::queueIdExists(queue));
        // The trace it turned on is ended here.
        trcInit();
        ASSERT_EQ(trcAttach((tmp + "/").c_str(), kPrefix, nullptr, nullptr, 1), 0);
        ASSERT_NE(pTrc->controlBlock, nullptr);
        _trcStop();
    }
    program.destroy();
    std::remove(programKey.c_str());
}

// The size of the file at path, or -1.
off_t sizeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// What a traced program says of a wrap that found lock B held: by a
// stopped or unknown process, and by a running one (%u: its process id;
// .. the trace file's name), N the records that wrap dropped.
const std::string kLockBStoppedSaid =
    "Trace: lock byte B of the trace buffer was held by a stopped or unknown process when the "
    "buffer wrapped; the records of such a wrap are not written to the trace file (N at this "
    "wrap). If no trace command is using the trace buffer (one may have ended while holding the "
    "lock), free the lock with \"kivtrc resetlock\".\n";
std::string lockBRunningSaid(const std::string& file) {
    return "Trace: the records of a wrap could not be written to the trace file \"" + file +
           "\": process %u held lock byte B of the trace buffer; a wrap does not wait for "
           "another process's hold of it, and the records of a wrap that finds it held are "
           "dropped (N at this wrap).\n";
}

// Lock byte B taken by another process that does not release it soon: a
// trace command suspended (a stopped process on record as its holder), or
// one that runs (a dump or a listing of the trace file; a running process
// on record): a wrap of a trace with a file does not wait for it while
// holding lock A, so the program keeps tracing at speed; the records of
// each such wrap are not written to the file and are counted as dropped,
// and the first such wrap says so, once.  Waiting for B (10 s in the
// product, kept here) would let the writer wrap only once per wait, far
// fewer times than the poll's bound allows.  Once B is free, the next wrap
// writes the file again.
TEST_F(TraceSegment, LockBTakenDoesNotHoldUpTheProgramsWraps) {
    const std::string file = dir.file("wraps.trc");
    startTrace(131072, file);
    ASSERT_EQ(trcRecorderLockWaitMs, 10000u);
    write(0, 10);
    const struct {
        const char* name;
        bool stopped;
        std::string said;  // %u: the holder's process id
    } cases[] = {
        {"a stopped holder", true,
         kLockBStoppedSaid},
        {"a running holder of another process", false, lockBRunningSaid(file)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::PipedProcess holder({"/bin/sleep", "600"});
        if (c.stopped) {
            kill(holder.pid(), SIGSTOP);
            ASSERT_TRUE(sampletest::waitFor([&] { return sampletest::mainThreadState(holder.pid()) == 'T'; }));
        } else {
            ASSERT_TRUE(sampletest::waitFor([&] {
                const char st = sampletest::mainThreadState(holder.pid());
                return st == 'S' || st == 'R';
            }));
        }
        holdLockB(cb, holder.pid(), ownIdSpace());
        const off_t fileBefore = sizeOf(file);
        const uint64_t dropped = trcRecordsDropped.load();
        const uint64_t runOut = trcLockWaitsRunOut.load();
        std::atomic<bool> stop{false};
        std::atomic<int> wraps{0};
        std::atomic<uint64_t> written{0};
        testing::internal::CaptureStderr();
        std::thread writer([&] {
            uint32_t last = cb->next;
            for (int k = 0; !stop.load(); ++k) {
                write(k, 1);
                written.fetch_add(1);
                const uint32_t now = cb->next;
                if (now < last) wraps.fetch_add(1);
                last = now;
            }
        });
        const bool wrapped = sampletest::waitFor([&] { return wraps.load() >= 8; });
        stop.store(true);
        writer.join();
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(wrapped) << "only " << wraps.load() << " wraps while lock B was taken";
        char expected[1024];
        std::snprintf(expected, sizeof expected, c.said.c_str(), static_cast<unsigned>(holder.pid()));
        EXPECT_EQ(countAsN(said), expected);
        EXPECT_EQ(sizeOf(file), fileBefore) << "a wrap wrote the file without lock B";
        EXPECT_EQ(trcLockWaitsRunOut.load() - runOut, 0u) << "a wrap waited for lock B";
        // Each wrap's records: the data area of the 131,072-byte segment
        // (what the control block leaves) holds some hundreds of these
        // 64-byte records, and every wrap seen dropped at least half of
        // them.  No more were dropped than were in the buffer: those written
        // here and those written before B was taken.
        const uint64_t perWrap = (131072 - sizeof(trcTraceCB)) / 64;
        EXPECT_GE(trcRecordsDropped.load() - dropped,
                  static_cast<uint64_t>(wraps.load()) * (perWrap / 2));
        EXPECT_LE(trcRecordsDropped.load() - dropped, written.load() + perWrap);
        EXPECT_EQ(cb->lockB, 1) << "the holder's lock was taken from it";
        EXPECT_EQ(cb->lockBPid, static_cast<uint32_t>(holder.pid()));
        // B free: the next wrap writes the file again.
        cb->lockB = 0;
        cb->lockBPid = 0;
        const uint32_t start = cb->next;
        for (int k = 0; k < 100000 && cb->next >= start; ++k) write(k, 1);
        EXPECT_GT(sizeOf(file), fileBefore) << "the wrap after B was freed wrote nothing";
        EXPECT_EQ(cb->lockB, 0);
        if (c.stopped) kill(holder.pid(), SIGCONT);
    }
}

// A wrap that finds lock B held says, as every wrap that drops records
// does, how many that wrap dropped: a stopped holder and a running one of
// another process.  Each case traces in a child until a wrap drops its
// records; the number said is the number dropped.
TEST_F(TraceSegment, AWrapThatFindsLockBHeldSaysHowManyRecordsItDropped) {
    const std::string file = dir.file("b.trc");
    ASSERT_NO_FATAL_FAILURE(startTrace(131072, file));
    StoppedProcess stopped;
    zurtest::PipedProcess running({"/bin/sleep", "600"});
    ASSERT_TRUE(sampletest::waitFor([&] {
        const char st = sampletest::mainThreadState(running.pid());
        return st == 'S' || st == 'R';
    }));
    const struct {
        const char* name;
        pid_t holder;
        std::string said;  // %u: the holder
    } cases[] = {
        {"a stopped holder", stopped.pid(), kLockBStoppedSaid},
        {"a running holder of another process", running.pid(), lockBRunningSaid(file)},
    };
    int first = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        holdLockB(cb, c.holder, ownIdSpace());
        const std::string err = dir.file("lockb.err");
        const off_t fileBefore = sizeOf(file);
        EXPECT_EQ(traceInChildUntilDropped(err, first), 0) << "no wrap dropped its records, or said another number";
        first += 10000;
        char expected[1024];
        std::snprintf(expected, sizeof expected, c.said.c_str(), static_cast<unsigned>(c.holder));
        const std::string said = zurtest::readFile(err);
        EXPECT_EQ(countAsN(said), expected);
        EXPECT_GT(saidCount(said), 0);
        EXPECT_EQ(sizeOf(file), fileBefore) << "a wrap wrote the file without lock B";
        cb->lockB = 0;
        cb->lockBPid = 0;
    }
}

// Every message that a traced program's recorder writes to its standard
// error (a wrap's records dropped, lock B held, a lock byte that stayed
// taken) is a write of its own: with the standard error's reader gone, the
// message fails and the program goes on, SIGPIPE at its default action,
// whether its descriptor table is full (its own-write scope then cannot
// read the thread's pending signals, and takes the write's SIGPIPE only as
// the failed write is told to it) or not.  Each case runs in a child that
// traces until a wrap (or a trace point) drops its records.
TEST_F(TraceSegment, ARecorderMessageToAStandardErrorWhoseReaderIsGoneFailsOnlyTheMessage) {
    const std::string file = dir.file("m.trc");
    ASSERT_NO_FATAL_FAILURE(startTrace(131072, file));
    StoppedProcess stopped;
    zurtest::PipedProcess running({"/bin/sleep", "600"});
    ASSERT_TRUE(sampletest::waitFor([&] {
        const char st = sampletest::mainThreadState(running.pid());
        return st == 'S' || st == 'R';
    }));
    auto fillDescriptors = [] {
        const struct rlimit limit {64, 64};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
        while (::open("/dev/null", O_RDONLY) >= 0) {
        }
        return errno == EMFILE;
    };
    const struct {
        const char* name;
        bool full;          // the descriptor table filled
        pid_t lockBHolder;  // 0: lock B free
        bool lockA;         // lock A left taken
    } cases[] = {
        {"a wrap that cannot open the trace file, descriptors full", true, 0, false},
        {"lock B held by a running process", false, running.pid(), false},
        {"lock B held by a stopped process", false, stopped.pid(), false},
        {"lock B held, descriptors full", true, stopped.pid(), false},
        {"lock A left taken", false, 0, true},
        {"lock A left taken, descriptors full", true, 0, true},
    };
    int first = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.lockBHolder != 0) holdLockB(cb, c.lockBHolder, ownIdSpace());
        if (c.lockA) cb->lockA = 1;
        const uint64_t droppedBefore = trcRecordsDropped.load();
        const int r = zurtest::runInChild([&] {
            int ends[2];
            if (pipe(ends) != 0) return 2;
            close(ends[0]);
            if (dup2(ends[1], 2) != 2) return 2;
            close(ends[1]);
            signal(SIGPIPE, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            trcRecorderLockWaitMs = 50;
            if (c.full && !fillDescriptors()) return 3;
            for (int k = first; k < first + 200000; ++k) {
                write(k, 1);
                if (trcRecordsDropped.load() != droppedBefore)
                    return std::ferror(stderr) ? 0 : 5;  // 5: nothing was said
            }
            return 4;
        });
        EXPECT_EQ(r, 0) << "the child ended with " << r << " (141: SIGPIPE)";
        first += 10000;
        cb->lockA = 0;
        cb->lockB = 0;
        cb->lockBPid = 0;
    }
}

// dmp and off of a trace with a file while lock B is held elsewhere (a
// dump, a listing of the trace file, a suspended command; here this test
// process, alive, on record as its holder): the command waits for B
// holding no lock, so the traced program's trace points take lock A and
// save their records meanwhile (a trace point that found A taken would drop
// its record after the recorder's bound, 300 ms here).  Once B is free the
// command takes A and B again and writes every record, those saved during
// its wait too.  The test build of kivtrc stops itself as it begins to
// wait for B, for the test to look, and goes on when continued.
TEST_F(TraceSegment, CommandWaitsForLockBHoldingNoLock) {
    const std::string file = dir.file("t.trc");
    ASSERT_NO_FATAL_FAILURE(startTrace(1u << 20, file));
    write(0, 10);
    const uint32_t shipped = trcRecorderLockWaitMs;
    trcRecorderLockWaitMs = 300;
    const std::string dump = dir.file("d.trc");
    const struct {
        std::vector<std::string> args;
        std::string file, said;
    } cases[] = {{{"dmp", dump}, dump, ""}, {{"off"}, file, "Trace is turned off.\n"}};
    int first = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        holdLockB(cb, getpid(), ownIdSpace());
        zurtest::PipedProcessOptions po;
        po.env["ZUR_INSTANCE"] = inst;
        po.env["TMPDIR"] = tmp;
        po.env["KIVTRC_TEST_STOP_AT_WAIT"] = "B";
        po.env["KIVTRC_TEST_LOCK_WAIT_MS"] = "120000";
        po.workDir = dir.path();
        std::vector<std::string> args{kTrcW};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), kKey.begin(), kKey.end());
        zurtest::PipedProcess p(args, po);
        p.closeInput();
        ASSERT_TRUE(sampletest::waitFor([&] { return sampletest::mainThreadState(p.pid()) == 'T'; }))
            << p.readToEnd(1);
        EXPECT_EQ(cb->lockA, 0) << "the command waits for lock B holding lock A";
        ASSERT_EQ(kill(p.pid(), SIGCONT), 0);
        const uint32_t count = cb->count;
        const uint64_t dropped = trcRecordsDropped.load();
        testing::internal::CaptureStderr();
        write(first, 5);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(cb->count, count + 5);
        EXPECT_EQ(trcRecordsDropped.load(), dropped) << "a trace point found lock A taken";
        EXPECT_TRUE(p.running()) << "the command did not wait for lock B";
        cb->lockBPid = 0;
        __atomic_store_n(&cb->lockB, static_cast<uint8_t>(0), __ATOMIC_RELEASE);
        std::string out = p.readToEnd(60);
        const zurtest::ProcessResult r = p.wait(60);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(out, c.said);
        uint32_t n = 0;
        const std::vector<std::string> in = fileRecords(c.file, &n);
        ASSERT_EQ(in.size(), static_cast<size_t>(first + 5)) << c.file;
        char last[16];
        std::snprintf(last, sizeof last, "record %05d", first + 4);
        EXPECT_EQ(in.back(), last);
        first += 5;
    }
    trcRecorderLockWaitMs = shipped;
}

// The same ending signal many times (a double Ctrl-C, a script's storm)
// still releases everything kivtrc holds: a second one that comes while
// the first one's handler runs waits until the release is done.  kivtrc is
// stopped (SIGSTOP) where it holds something, the signal is sent four
// times, then kivtrc goes on: a real-time signal queues each time, so the
// second one is there as soon as the handler of the first has begun; the
// ordinary signals are kept once, and must end it the same way.  Held:
// no lock, the state as found (off waiting for lock B, which this process
// holds), lock B and a new file (a dump, stopped while the test pause
// library holds it right after it opened its unnamed file), the sender
// queue and key file (on waiting for the program).
TEST_F(TraceSegment, SameSignalManyTimesStillReleasesEverything) {
    startTraceWithRecords();
    const uint32_t count = cb->count;
    const std::string file = dir.file("storm.trc");
    cb->attachedMarker = 0xFFFF;
    const std::vector<std::pair<int, std::string>> signals = {
        {SIGRTMIN, "SIGRTMIN"}, {SIGRTMAX, "SIGRTMAX"}, {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
    auto storm = [](pid_t pid, int sig) {
        for (int k = 0; k < 4; ++k) ASSERT_EQ(kill(pid, sig), 0);
        ASSERT_EQ(kill(pid, SIGCONT), 0);
    };
    // The dump's pause follows its open of "." in the dump's folder (its
    // unnamed file, O_TMPFILE): its only open of that name.
    const std::string mark = dir.file("held");
    zurtest::PipedProcessOptions held = heldAtOffFile(options(), mark, "60000");
    held.env["ZUR_TEST_PAUSE_AFTER"] = ".";
    std::vector<std::string> dumpArgs{kTrc, "dmp", file};
    dumpArgs.insert(dumpArgs.end(), kKey.begin(), kKey.end());
    for (const auto& [sig, name] : signals) {
        SCOPED_TRACE(name);
        {
            SCOPED_TRACE("off waiting for lock B");
            holdLockB(cb, getpid(), ownIdSpace());  // this process: a live holder
            std::snprintf(cb->fileName, sizeof cb->fileName, "%s", file.c_str());
            zurtest::PipedProcessOptions po;
            po.env["ZUR_INSTANCE"] = inst;
            po.env["TMPDIR"] = tmp;
            po.env["KIVTRC_TEST_STOP_AT_WAIT"] = "B";
            po.workDir = dir.path();
            std::vector<std::string> args{kTrcW, "off"};
            args.insert(args.end(), kKey.begin(), kKey.end());
            zurtest::PipedProcess p(args, po);
            p.closeInput();
            ASSERT_TRUE(sampletest::waitFor([&] { return sampletest::mainThreadState(p.pid()) == 'T'; }));
            storm(p.pid(), sig);
            EXPECT_EQ(p.wait(30).termSignal, sig);
            EXPECT_EQ(cb->lockA, 0) << "lock A was left taken";
            EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_RUNNING));
            EXPECT_EQ(cb->count, count);
            EXPECT_FALSE(zurtest::fileExists(file));
            cb->lockB = 0;
            cb->lockBPid = 0;
            cb->fileName[0] = '\0';
        }
        {
            SCOPED_TRACE("a dump to a new file");
            // Held (by the test pause library) right after dmp opened the
            // unnamed file that the dump is written into, under lock B, and
            // stopped there: a point surely inside the write, however loaded
            // the machine.
            std::remove(mark.c_str());
            zurtest::PipedProcess p(dumpArgs, held);
            p.closeInput();
            ASSERT_TRUE(sampletest::waitFor([&] { return zurtest::fileExists(mark) || !p.running(); }));
            ASSERT_TRUE(zurtest::fileExists(mark)) << "the dump did not open its unnamed file";
            EXPECT_EQ(unnamedFileBytes(p.pid(), dir.path()), 0) << "the dump was held outside its unnamed file";
            EXPECT_EQ(cb->lockB, 1);
            ASSERT_EQ(kill(p.pid(), SIGSTOP), 0);
            ASSERT_TRUE(sampletest::waitFor([&] { return sampletest::mainThreadState(p.pid()) == 'T'; }));
            storm(p.pid(), sig);
            EXPECT_EQ(p.wait(30).termSignal, sig);
            EXPECT_EQ(cb->lockA, 0);
            EXPECT_EQ(cb->lockB, 0);
            EXPECT_FALSE(zurtest::fileExists(file)) << "a part of the file was left";
        }
    }
    cb->attachedMarker = 0;
    _trcStop();
    // on waiting for a program that never takes its message.
    OSSHIPCQueue program;
    const std::string programKey = tmp + "/" + kPrefix + ".IPC";
    sampletest::makeQueue(program, programKey);
    for (const auto& [sig, name] : signals) {
        SCOPED_TRACE(name);
        SCOPED_TRACE("on waiting for the program");
        std::string sender;
        long queue = -1;
        const std::unique_ptr<zurtest::PipedProcess> on = onWaitingForTheProgram(programKey, &sender, &queue);
        ASSERT_GE(queue, 0) << "no sender queue under " << sender;
        zurtest::PipedProcess& p = *on;
        ASSERT_EQ(kill(p.pid(), SIGSTOP), 0);
        ASSERT_TRUE(sampletest::waitFor([&] { return sampletest::mainThreadState(p.pid()) == 'T'; }));
        storm(p.pid(), sig);
        EXPECT_EQ(p.wait(30).termSignal, sig);
        EXPECT_FALSE(zurtest::fileExists(sender)) << "the sender key file was left";
        EXPECT_FALSE(ipctest::queueIdExists(queue)) << "the sender queue was left";
        trcInit();
        ASSERT_EQ(trcAttach((tmp + "/").c_str(), kPrefix, nullptr, nullptr, 1), 0);
        ASSERT_NE(pTrc->controlBlock, nullptr);
        EXPECT_EQ(pTrc->controlBlock->lockA, 0);
        _trcStop();
    }
    program.destroy();
    std::remove(programKey.c_str());
}

// kivtrc on makes the segment, holds its lock A and writes the new trace
// file with the ending signals held off: a signal that comes meanwhile ends
// it once the trace is on (Running, lock A free, the file whole), never with
// a segment half made and its lock taken.  kivtrc is stopped as soon as the
// segment is there, and some attempts must find it still being made.
TEST_F(TraceSegment, SignalDuringOnEndsItOnceTheTraceIsOn) {
    const std::string file = dir.file("on.trc");
    int midway = 0;
    for (int attempt = 0; attempt < 20 && midway < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        std::remove(file.c_str());
        zurtest::PipedProcessOptions po;
        po.env["ZUR_INSTANCE"] = inst;
        po.env["TMPDIR"] = tmp;
        po.workDir = dir.path();
        std::vector<std::string> args{kTrc, "on", "-b", "128K", "-fn", file};
        args.insert(args.end(), kKey.begin(), kKey.end());
        zurtest::PipedProcess p(args, po);
        p.closeInput();
        int shm = -1;
        for (int k = 0; k < 300000 && shm < 0 && p.running(); ++k) {
            OSSIPCResID id{};
            if (zurtest::fileExists(keyFile()) && ipctest::segmentIdUnder(keyFile(), &id))
                shm = shmget(static_cast<key_t>(id.id), 0, 0);
            if (shm < 0) usleep(100);
        }
        ASSERT_GE(shm, 0) << "no segment was made";
        kill(p.pid(), SIGSTOP);
        ASSERT_TRUE(sampletest::waitFor([&] { return sampletest::mainThreadState(p.pid()) == 'T'; }));
        void* at = shmat(shm, nullptr, SHM_RDONLY);
        ASSERT_NE(at, reinterpret_cast<void*>(-1));
        const bool made = static_cast<const trcTraceCB*>(at)->state == TRC_STATE_RUNNING;
        midway += made ? 0 : 1;
        ASSERT_EQ(kill(p.pid(), made ? SIGCONT : SIGTERM), 0);
        if (!made) {
            ASSERT_EQ(kill(p.pid(), SIGCONT), 0);
            EXPECT_EQ(p.wait(30).termSignal, SIGTERM);
        } else {
            EXPECT_EQ(p.wait(30).exitCode, 0);
        }
        const auto* seen = static_cast<const trcTraceCB*>(at);
        EXPECT_EQ(seen->state, static_cast<uint32_t>(TRC_STATE_RUNNING));
        EXPECT_EQ(seen->lockA, 0);
        EXPECT_EQ(zurtest::fileExists(file) ? zurtest::readFile(file).substr(0, 5) : "", "Linux")
            << "the trace file is not whole";
        ASSERT_EQ(shmdt(at), 0);
        // The trace turned on is ended here.
        trcInit();
        ASSERT_EQ(trcAttach((tmp + "/").c_str(), kPrefix, nullptr, nullptr, 1), 0);
        ASSERT_NE(pTrc->controlBlock, nullptr);
        _trcStop();
    }
    EXPECT_GT(midway, 0) << "no on was caught while it made the segment";
}

// A -holdlock listing or dump (the buffer could not be copied: here an
// address-space limit that lets kivtrc map the segment but not copy it)
// works on the live block.  The listing's output filters replace the
// block's own only while it lists, and a signal that ends it puts them
// back; a dump never writes its name into the block.
TEST_F(TraceSegment, HoldlockStepEndedBySignalLeavesTheLiveBlockAsItWas) {
    startTrace(64u << 20);
    write(0, 1000000);
    const std::string traced = dir.file("t.trc");
    std::snprintf(cb->fileName, sizeof cb->fileName, "%s", traced.c_str());
    cb->globalMask = 0x7;
    cb->functionMasks[0][1] = 0x8003;
    const std::string byLimit = "ulimit -v \"$ZUR_TEST_VMEM_KB\" && exec \"$0\" \"$@\"";
    auto limited = [&](uint64_t kb, std::vector<std::string> args) {
        args.insert(args.begin(), {"/bin/sh", "-c", byLimit, kTrc});
        args.insert(args.end(), kKey.begin(), kKey.end());
        zurtest::ProcessOptions o = options();
        o.env["ZUR_TEST_VMEM_KB"] = std::to_string(kb);
        return zurtest::runProcess(args, o);
    };
    const std::string noCopy =
        "Unable to obtain memory to copy buffer for formatting.\nEither make more memory "
        "available or use the '-holdlock' option\n(this will impact the performance of the "
        "running application.)\n";
    // The smallest limit (in KB) under which a listing copies the buffer;
    // 32 MB less maps the 64 MB segment but cannot copy it.
    uint64_t low = 0, high = 4u << 20;
    auto copies = [&](uint64_t kb) { return limited(kb, {"fmt", "-d", "0"}).exitCode == 0; };
    if (!copies(high)) GTEST_SKIP() << "no limit lets kivtrc list the buffer here";
    while (high - low > 1024) {
        const uint64_t mid = (low + high) / 2;
        (copies(mid) ? high : low) = mid;
    }
    const uint64_t limit = high - (32u << 10);
    if (limited(limit, {"fmt", "-d", "0"}).out != noCopy)
        GTEST_SKIP() << "no limit maps the segment without room for its copy (a sanitizer?)";
    zurtest::PipedProcessOptions po;
    po.env["ZUR_INSTANCE"] = inst;
    po.env["TMPDIR"] = tmp;
    po.env["ZUR_TEST_VMEM_KB"] = std::to_string(limit);
    po.workDir = dir.path();
    // The listing, its output not read, ended while it waits to write.
    {
        std::vector<std::string> args{"/bin/sh", "-c", byLimit, kTrc, "fmt", "-holdlock", "-d", "2"};
        args.insert(args.end(), kKey.begin(), kKey.end());
        zurtest::PipedProcess p(args, po);
        p.closeInput();
        ASSERT_TRUE(sampletest::waitFor([&] {
            return cb->lockA == 1 && cb->globalMask == 2 &&
                   sampletest::mainThreadState(p.pid()) == 'S';
        }));
        ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
        EXPECT_EQ(p.wait(30).termSignal, SIGTERM);
        EXPECT_EQ(cb->globalMask, 0x7);
        EXPECT_EQ(cb->functionMasks[0][1], 0x8003);
        EXPECT_EQ(cb->lockA, 0);
    }
    // The dump, ended midway: held (by the test pause library) right after
    // it opened the unnamed file that the dump is written into, under lock
    // B, a point surely inside its write however loaded the machine.  (The
    // pause follows its open of "." in the dump's folder, O_TMPFILE: its
    // only open of that name.)
    const std::string file = dir.file("d.trc");
    const std::string mark = dir.file("held");
    po.env["LD_PRELOAD"] = zurtest::buildPath("testing/libzur_pause_at_open.so");
    po.env["ZUR_TEST_PAUSE_AFTER"] = ".";
    po.env["ZUR_TEST_PAUSE_MARK"] = mark;
    po.env["ZUR_TEST_PAUSE_MS"] = "60000";
    std::vector<std::string> args{"/bin/sh", "-c", byLimit, kTrc, "dmp", file, "-holdlock"};
    args.insert(args.end(), kKey.begin(), kKey.end());
    zurtest::PipedProcess p(args, po);
    p.closeInput();
    ASSERT_TRUE(sampletest::waitFor([&] { return zurtest::fileExists(mark) || !p.running(); }));
    ASSERT_TRUE(zurtest::fileExists(mark)) << "the dump did not open its unnamed file";
    EXPECT_EQ(unnamedFileBytes(p.pid(), dir.path()), 0) << "the dump was held outside its unnamed file";
    EXPECT_EQ(cb->lockB, 1) << "the dump was held outside its write";
    EXPECT_EQ(cb->lockA, 1) << "the dump does not write the live block";
    EXPECT_EQ(std::string(cb->fileName), traced) << "the dump's name was written into the block";
    ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
    EXPECT_EQ(p.wait(30).termSignal, SIGTERM);
    EXPECT_EQ(std::string(cb->fileName), traced);
    EXPECT_FALSE(zurtest::fileExists(file));
    EXPECT_EQ(cb->lockA, 0);
    EXPECT_EQ(cb->lockB, 0);
    cb->fileName[0] = '\0';
}

// kivtrc reads a trace file given by name with the safe read: a symbolic
// link that another user planted at the name in a folder that every user
// may write is refused, and nothing is written from it.  Its output file is
// made with the trace file's mode, 0600.
TEST_F(TraceSegment, FileGivenByNameIsReadSafelyAndOutputIsNotForOthers) {
    startTrace(131072);
    write(0, 5);
    const std::string file = dir.file("mine.trc"), out = dir.file("out.txt");
    ASSERT_EQ(trc({"dmp", file}).out, "");
    zurtest::ProcessResult f = trc({"fmt", "-fn", file, "-ofn", out}, false);
    EXPECT_EQ(f.exitCode, 0);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0007, 0u) << "the output is readable by others";
    EXPECT_EQ(listed(zurtest::readFile(out)).size(), 5u);
    if (geteuid() != 0) return;  // planting as another user needs root
    zurtest::TempDir shared;
    ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
    const std::string planted = shared.file("planted.trc");
    ASSERT_EQ(zurtest::plantLinkAsOtherUser(planted, file), 0);
    for (const char* action : {"fmt", "stat"}) {
        SCOPED_TRACE(action);
        const std::string output = shared.file(std::string("out.") + action);
        zurtest::ProcessResult r = trc({action, "-fn", planted, "-ofn", output}, false);
        EXPECT_EQ(r.exitCode, 1);
        const std::string said = zurtest::readFile(output);
        EXPECT_NE(said.find("The file \"" + planted + "\" is not read: it is a symbolic link.\n"),
                  std::string::npos)
            << said;
        EXPECT_TRUE(listed(said).empty()) << said;
        ASSERT_EQ(stat(output.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0007, 0u);
    }
}

// Every file that holds the trace's records or their listing is the
// user's alone (0600), as the segment is, whatever the umask: the trace
// file made by on and started anew over an older one readable by others,
// made by a wrap and by off, a dump, and a listing's output file.
TEST_F(TraceSegment, TraceFilesAreTheUsersAlone) {
    const mode_t umaskWas = umask(0);
    struct RestoreUmask {
        mode_t was;
        ~RestoreUmask() { umask(was); }
    } restore{umaskWas};
    auto modeOf = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777u;
    };
    const std::string onFile = dir.file("on.trc"), older = dir.file("older.trc");
    startTrace(131072, onFile);
    EXPECT_EQ(modeOf(onFile), 0600u) << "on";
    write(0, 100);
    ASSERT_EQ(trc({"dmp", older}).out, "");
    EXPECT_EQ(modeOf(older), 0600u) << "dmp";
    const std::string out = dir.file("out.txt");
    EXPECT_EQ(trc({"fmt", "-fn", older, "-ofn", out}, false).exitCode, 0);
    EXPECT_EQ(modeOf(out), 0600u) << "-ofn";
    ASSERT_EQ(chmod(out.c_str(), 0644), 0);
    EXPECT_EQ(trc({"fmt", "-fn", older, "-ofn", out}, false).exitCode, 0);
    EXPECT_EQ(modeOf(out), 0600u) << "-ofn over an older output";
    _trcStop();
    ASSERT_EQ(chmod(older.c_str(), 0664), 0);
    startTrace(131072, older);
    EXPECT_EQ(modeOf(older), 0600u) << "on over an older trace file";
    const std::string wrapFile = dir.file("wrap.trc");
    std::snprintf(cb->fileName, sizeof cb->fileName, "%s", wrapFile.c_str());
    write(0, 3000);  // wraps
    EXPECT_EQ(modeOf(wrapFile), 0600u) << "a wrap";
    const std::string offFile = dir.file("off.trc");
    std::snprintf(cb->fileName, sizeof cb->fileName, "%s", offFile.c_str());
    cb->attachedMarker = 0xFFFF;
    EXPECT_EQ(trc({"off"}).exitCode, 0);
    EXPECT_EQ(modeOf(offFile), 0600u) << "off";
    cb->attachedMarker = 0;
}

// kivtrc ends with 1 when it cannot do what it was asked, 0 otherwise; a
// missing instance says that ZUR_INSTANCE must name it.
TEST_F(TraceSegment, ExitStatusSaysWhetherItWorked) {
    zurtest::ProcessOptions o = options();
    o.env["ZUR_INSTANCE"] = std::nullopt;
    std::vector<std::string> args{kTrc, "stat"};
    args.insert(args.end(), kKey.begin(), kKey.end());
    zurtest::ProcessResult noInstance = zurtest::runProcess(args, o);
    EXPECT_EQ(noInstance.exitCode, 1);
    EXPECT_EQ(noInstance.out,
              "Error (918) constructing IPC prefix.\nZUR_INSTANCE is not set: it must name the "
              "instance (its folder) of the program whose trace is meant.\nTry 'kivtrc -help' "
              "for usage instructions\n");
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool key;
        int exitCode;
    } cases[] = {
        {"usage error", {"stat", "-bogus"}, true, 1},
        {"no trace", {"stat"}, true, 1},
        {"already off", {"off"}, true, 0},
        {"no file", {"fmt", "-fn", "/nonexistent/x.trc"}, false, 1},
        {"help", {"-help"}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trc(c.args, c.key).exitCode, c.exitCode);
    }
    startTrace(131072);
    EXPECT_EQ(trc({"stat"}).exitCode, 0);
}

}  // namespace

// The names in folder, but "." and "..", sorted.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A path of total bytes in folder root whose last name is "d", its folders
// made (200 bytes each, then one of what is left).
static std::string longDumpPath(const std::string& root, size_t total) {
    std::string p = root;
    while (total - p.size() > 254) {
        p += "/" + std::string(200, 'x');
        if (mkdir(p.c_str(), 0700) != 0) return "";
    }
    p += "/" + std::string(total - p.size() - 3, 'y');
    if (mkdir(p.c_str(), 0700) != 0) return "";
    return p + "/d";
}

// A dump that fails (here a file-size limit the dump runs into) leaves the
// earlier dump at its name as it was and nothing else in the folder,
// whatever the length of the dump's last name or of its whole name (4,089
// bytes, within the 4,096 a name may have); a dump that succeeds replaces
// the earlier one.
TEST_F(TraceSegment, FailedDumpLeavesTheEarlierDumpWhateverItsNameLength) {
    startTrace(4u << 20);
    write(0, 50000);
    struct {
        const char* what;
        size_t last, whole;  // the last name's length, or the whole name's
    } cases[] = {{"last name of 9", 9, 0}, {"last name of 250", 250, 0}, {"whole name of 4089", 0, 4089}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zurtest::TempDir top;
        const std::string name = c.whole ? longDumpPath(top.path(), c.whole)
                                         : top.file(std::string(c.last - 4, 'd') + ".trc");
        ASSERT_EQ(name.size(), c.whole ? c.whole : top.path().size() + 1 + c.last);
        const std::string folder = name.substr(0, name.rfind('/'));
        zurtest::ProcessResult r = trc({"dmp", name});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const std::string earlier = zurtest::readFile(name);
        ASSERT_GT(earlier.size(), 150u * 512);
        r = trc({"-c", "ulimit -f 150; exec " + std::string(kTrc) + " dmp \"$0\" \"$@\"", name},
                true, "/bin/sh");
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_EQ(r.out, "Error writing header for file \"" + name + "\"\n");
        ASSERT_TRUE(zurtest::fileExists(name)) << "the earlier dump is not at its name";
        EXPECT_TRUE(zurtest::readFile(name) == earlier) << "the earlier dump is not as it was";
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{name.substr(name.rfind('/') + 1)});
        // Replaced by a dump that succeeds: the records of both.
        write(50000, 10);
        r = trc({"dmp", name});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(listed(trc({"fmt", "-fn", name}, false).out).size(), 50010u);
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{name.substr(name.rfind('/') + 1)});
        cb->next = cb->oldest = cb->end = cb->count = 0;
        write(0, 50000);
    }
}

// Every signal whose default action ends a program and that can be caught,
// the real-time ones too, ending dmp in its dump (held, by the test pause
// library, right after it opened the unnamed file that the new dump is
// written into, under lock B: a state that is surely before the new dump
// takes the name, however loaded the machine; a stop sent once the file
// had grown could land after the whole write, with the signals held for
// the exchange, and the name then rightly held the new dump): kivtrc ends
// with the signal, the dump's name holds what it held before (the earlier
// dump as it was, or nothing), nothing else is left in the folder and no
// lock byte stays taken.  (The signals of a fault are left out, as above.)
TEST_F(TraceSegment, EveryEndingSignalDuringADumpLeavesTheNameAsItWas) {
    startTraceWithRecords();
    std::vector<std::pair<int, std::string>> signals = {
        {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},
        {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"}, {SIGPIPE, "SIGPIPE"},
        {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"},
        {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGSYS, "SIGSYS"},
        {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},   {SIGSTKFLT, "SIGSTKFLT"},
    };
    for (int rt = SIGRTMIN; rt <= SIGRTMAX; ++rt)
        if (rt == SIGRTMIN || rt == SIGRTMIN + 1 || rt == SIGRTMAX - 1 || rt == SIGRTMAX)
            signals.emplace_back(rt, "SIGRTMIN+" + std::to_string(rt - SIGRTMIN));
    zurtest::TempDir folder;
    const std::string name = folder.file("d.trc");
    ASSERT_EQ(trc({"dmp", name}).exitCode, 0);
    const std::string earlier = zurtest::readFile(name);
    auto inode = [&] {
        struct stat st {};
        return stat(name.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const ino_t earlierInode = inode();
    // The pause follows dmp's open of "." in the dump's folder (its
    // unnamed file, O_TMPFILE): its only open of that name.
    const std::string mark = dir.file("held");
    zurtest::PipedProcessOptions po = heldAtOffFile(options(), mark, "60000");
    po.env["ZUR_TEST_PAUSE_AFTER"] = ".";
    std::vector<std::string> args{kTrc, "dmp", name};
    args.insert(args.end(), kKey.begin(), kKey.end());
    for (const bool withEarlier : {true, false}) {
        for (const auto& [sig, signalName] : signals) {
            SCOPED_TRACE(signalName + (withEarlier ? " over the earlier dump" : " where nothing is"));
            if (!withEarlier) std::remove(name.c_str());
            std::remove(mark.c_str());
            zurtest::PipedProcess p(args, po);
            p.closeInput();
            ASSERT_TRUE(sampletest::waitFor([&] { return zurtest::fileExists(mark) || !p.running(); }));
            ASSERT_TRUE(zurtest::fileExists(mark)) << "the dump did not open its unnamed file";
            EXPECT_EQ(unnamedFileBytes(p.pid(), folder.path()), 0) << "the dump was held outside its unnamed file";
            EXPECT_EQ(cb->lockB, 1) << "the dump was held outside its write";
            ASSERT_EQ(kill(p.pid(), sig), 0);
            zurtest::ProcessResult r = p.wait(30);
            EXPECT_EQ(r.termSignal, sig);
            if (withEarlier) {
                EXPECT_EQ(inode(), earlierInode) << "the earlier dump is not at its name";
                EXPECT_TRUE(zurtest::readFile(name) == earlier) << "the earlier dump is not as it was";
                EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"d.trc"});
            } else {
                EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{});
            }
            EXPECT_EQ(cb->lockA, 0);
            EXPECT_EQ(cb->lockB, 0);
        }
    }
}

// dmp never lets go of its name: in a folder that every user may write
// (1777), what another user puts at the name, before dmp looks at it or
// while dmp writes the new dump (held right after it opened its unnamed
// file), is refused with the reason and left as it is, dmp ends with 1
// and nothing else is left in the folder; an earlier dump of the user that
// was taken away from the name meanwhile (as a member of the folder's group
// could, where its group may write it) is left where it went, and what came
// to its name is left there.  An earlier dump that went meanwhile leaves
// the name to the new dump.
TEST_F(TraceSegment, DumpNeverLetsGoOfItsName) {
    ZUR_SKIP_UNLESS_ROOT();
    startTrace(131072);
    write(0, 20);
    zurtest::TempDir shared;
    ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
    const std::string name = shared.file("d.trc"), victim = shared.file("victim"),
                      moved = shared.file("moved.trc"), mark = dir.file("dmp.mark"),
                      go = dir.file("dmp.go"), text = "another user's data\n";
    auto clear = [&] {
        for (const std::string& n : namesIn(shared.path())) std::remove(shared.file(n).c_str());
        std::remove(mark.c_str());
        std::remove(go.c_str());
    };
    // dmp held after the open of its unnamed file until go is made.
    auto heldDmp = [&] {
        zurtest::PipedProcessOptions po;
        po.env["ZUR_INSTANCE"] = inst;
        po.env["TMPDIR"] = tmp;
        po.workDir = dir.path();
        po.env["LD_PRELOAD"] = zurtest::buildPath("testing/libzur_pause_at_open.so");
        po.env["ZUR_TEST_PAUSE_AFTER"] = ".";
        po.env["ZUR_TEST_PAUSE_MARK"] = mark;
        po.env["ZUR_TEST_PAUSE_UNTIL"] = go;
        po.env["ZUR_TEST_PAUSE_MS"] = "60000";
        std::vector<std::string> args{kTrc, "dmp", name};
        args.insert(args.end(), kKey.begin(), kKey.end());
        auto p = std::make_unique<zurtest::PipedProcess>(args, po);
        p->closeInput();
        return p;
    };
    const std::map<std::string, std::string> reason = {
        {"file", "it is a file of another user (uid 65534)"},
        {"link", "it is a symbolic link"},
        {"fifo", "it is not a regular file (a FIFO, socket or device)"}};
    for (const bool empty : {false, true}) {
        for (const char* when : {"before dmp looks", "while dmp writes"}) {
            for (const auto& [kind, why] : reason) {
                SCOPED_TRACE(std::string(kind) + " " + when + (empty ? ", the buffer empty" : ""));
                clear();
                if (empty) cb->next = cb->oldest = cb->end = cb->count = 0;
                const bool before = when[0] == 'b';
                if (before) {
                    ASSERT_EQ(zurtest::plantAsOtherUser(name, victim, kind, text), 0);
                }
                auto p = heldDmp();
                if (!before) {
                    ASSERT_TRUE(sampletest::waitFor([&] { return zurtest::fileExists(mark); }))
                        << "dmp was not held";
                    ASSERT_GE(unnamedFileBytes(p->pid(), shared.path()), 0)
                        << "dmp was not held at its unnamed file's open";
                    ASSERT_EQ(zurtest::plantAsOtherUser(name, victim, kind, text), 0);
                    zurtest::writeFile(go, "");
                }
                const std::string out = p->readToEnd(60);
                const zurtest::ProcessResult r = p->wait(60);
                EXPECT_EQ(out, "Unable to update file \"" + name + "\": " + why + ".\n");
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_EQ(zurtest::plantedChange(name, victim, kind, text), "");
                EXPECT_EQ(namesIn(shared.path()), (std::vector<std::string>{"d.trc", "victim"}));
                if (empty) write(0, 20);
            }
        }
    }
    // An earlier dump taken away while dmp writes, another user's file put
    // at its name: the new dump goes, both stay where they are.
    clear();
    ASSERT_EQ(trc({"dmp", name}).exitCode, 0);
    const std::string earlier = zurtest::readFile(name);
    {
        auto p = heldDmp();
        ASSERT_TRUE(sampletest::waitFor([&] { return zurtest::fileExists(mark); }));
        ASSERT_GE(unnamedFileBytes(p->pid(), shared.path()), 0);
        ASSERT_EQ(std::rename(name.c_str(), moved.c_str()), 0);
        ASSERT_EQ(zurtest::plantAsOtherUser(name, victim, "file", text), 0);
        zurtest::writeFile(go, "");
        const std::string out = p->readToEnd(60);
        EXPECT_EQ(p->wait(60).exitCode, 1);
        EXPECT_EQ(out, "Unable to update file \"" + name + "\": " + reason.at("file") + ".\n");
        EXPECT_EQ(zurtest::plantedChange(name, victim, "file", text), "");
        EXPECT_TRUE(zurtest::readFile(moved) == earlier) << "the earlier dump was changed";
        EXPECT_EQ(namesIn(shared.path()), (std::vector<std::string>{"d.trc", "moved.trc", "victim"}));
    }
    // An earlier dump removed while dmp writes: the new dump takes the name.
    clear();
    ASSERT_EQ(trc({"dmp", name}).exitCode, 0);
    {
        auto p = heldDmp();
        ASSERT_TRUE(sampletest::waitFor([&] { return zurtest::fileExists(mark); }));
        ASSERT_GE(unnamedFileBytes(p->pid(), shared.path()), 0);
        ASSERT_EQ(std::remove(name.c_str()), 0);
        zurtest::writeFile(go, "");
        const std::string out = p->readToEnd(60);
        EXPECT_EQ(p->wait(60).exitCode, 0);
        EXPECT_EQ(out, "");
        EXPECT_EQ(listed(trc({"fmt", "-fn", name}, false).out).size(), 20u);
        EXPECT_EQ(namesIn(shared.path()), std::vector<std::string>{"d.trc"});
    }
    // An earlier dump that stays is replaced, by an empty buffer's dump too
    // (a trace file of no records).
    cb->next = cb->oldest = cb->end = cb->count = 0;
    const zurtest::ProcessResult r = trc({"dmp", name});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(zurtest::readFile(name).size(), sizeof(trcTraceCB));
    EXPECT_EQ(trc({"stat", "-fn", name}, false).out.find("Num Entries: 0\n") != std::string::npos, true);
    EXPECT_EQ(namesIn(shared.path()), std::vector<std::string>{"d.trc"});
}

// A trace file whose header counts fewer records than the file holds (its
// count field lowered, standing in for a header not written for the
// records that follow) is damaged: off appends nothing to it and says why,
// leaving the file and the trace as they were; each listing of it lists
// the records the header counts, says the file is damaged and ends with 1.
// The file as written lists every record and takes the append.
TEST_F(TraceSegment, TraceFileCountingFewerRecordsThanItHoldsIsDamaged) {
    const std::string file = dir.file("t.trc"), dump = dir.file("d.trc");
    startTrace(131072, file);
    write(0, 10);
    ASSERT_EQ(trc({"dmp", dump}).out, "");
    const std::string good = zurtest::readFile(dump);
    auto withCount = [&](uint32_t count) {
        std::string bad = good;
        std::memcpy(&bad[offsetof(trcTraceCB, count)], &count, 4);
        return bad;
    };
    for (const uint32_t count : {9u, 1u, 0u}) {
        SCOPED_TRACE(count);
        zurtest::writeFile(dump, withCount(count));
        const std::string damaged = "File \"" + dump + "\" is damaged: its records go on past the " +
                                    std::to_string(count) + " that its header counts.\n";
        for (const char* action : {"fmt", "flw", "v7fmt"}) {
            SCOPED_TRACE(action);
            const zurtest::ProcessResult r = trc({action, "-fn", dump}, false);
            EXPECT_EQ(r.exitCode, 1) << r.out;
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n') > 0 &&
                          r.out.find(damaged) != std::string::npos,
                      true)
                << r.out;
            if (std::string(action) == "fmt") {
                EXPECT_EQ(listed(r.out).size(), count);
                EXPECT_EQ(r.out.substr(r.out.size() - damaged.size()), damaged);
            }
        }
        // off: the trace's own file, with its count lowered, takes no append.
        zurtest::writeFile(file, withCount(count));
        const zurtest::ProcessResult off = trc({"off"});
        EXPECT_EQ(off.out, "File \"" + file + "\" is damaged, no records appended.\n"
                           "The trace is not turned off: its records could not be written to file \"" +
                               file + "\".\n");
        EXPECT_EQ(off.exitCode, 1);
        EXPECT_EQ(zurtest::readFile(file), withCount(count));
        EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_RUNNING));
        EXPECT_EQ(cb->count, 10u);
    }
    zurtest::writeFile(dump, good);
    const zurtest::ProcessResult whole = trc({"fmt", "-fn", dump}, false);
    EXPECT_EQ(whole.exitCode, 0) << whole.out;
    EXPECT_EQ(listed(whole.out).size(), 10u);
    zurtest::writeFile(file, good);
    const zurtest::ProcessResult off = trc({"off"});
    EXPECT_EQ(off.out, "Trace is turned off.\n");
    EXPECT_EQ(off.exitCode, 0);
    EXPECT_EQ(listed(trc({"fmt", "-fn", file}, false).out).size(), 20u);
}

// Runs f when it goes out of scope: a process stopped by a test let go on,
// whatever the test's assertions did.
struct AtExit {
    std::function<void()> f;
    ~AtExit() { f(); }
};

// The record after the first two of the live buffer (record 3 of a listing)
// given the length word length.
void damageThirdRecord(trcTraceCB* cb, uint32_t length) {
    unsigned char* data = reinterpret_cast<unsigned char*>(cb) + cb->dataOffset;
    uint32_t at = cb->oldest;
    for (int k = 0; k < 2; ++k) {
        uint32_t len = 0;
        std::memcpy(&len, data + at, 4);
        at += len;
    }
    std::memcpy(data + at, &length, 4);
}

// A record of the buffer that every listing calls damaged is copied by no
// writer: dmp, off and a traced program's wrap write the records before it
// (which list whole from the file), none from it on, and dmp and off end
// with 1 naming it as the listings do; the wrap says so on the program's
// standard error and counts the records it dropped.
TEST_F(TraceSegment, RecordThatTheListingsCallDamagedIsCopiedByNoWriter) {
    const std::string file = dir.file("off.trc"), dump = dir.file("d.trc");
    const std::string mark = dir.file("unused");
    const auto damagedIn = [](const std::string& name) {
        return "Record 3 of the trace buffer is damaged: 2 records before it are written to file \"" +
               name + "\", none from it on.\n";
    };
    for (const uint32_t length : {0x7ffffff0u, 2u}) {
        SCOPED_TRACE(length);
        ASSERT_NO_FATAL_FAILURE(freshAttachedTrace(1u << 20, file, mark, 100));
        damageThirdRecord(cb, length);
        const zurtest::ProcessResult fmt = trc({"fmt"});
        EXPECT_EQ(fmt.exitCode, 1);
        EXPECT_NE(fmt.out.find("Record 3 is damaged, the listing ends here.\n"), std::string::npos);
        EXPECT_EQ(listed(fmt.out).size(), 2u);

        std::remove(dump.c_str());
        const zurtest::ProcessResult dmp = trc({"dmp", dump});
        EXPECT_EQ(dmp.out, damagedIn(dump));
        EXPECT_EQ(dmp.exitCode, 1);
        const zurtest::ProcessResult dumped = trc({"fmt", "-fn", dump}, false);
        EXPECT_EQ(dumped.exitCode, 0) << dumped.out;
        EXPECT_EQ(listed(dumped.out), (std::vector<std::string>{"record 00000", "record 00001"}));

        const zurtest::ProcessResult off = trc({"off"});
        EXPECT_EQ(off.out, "Trace is turned off.\n" + damagedIn(file) + kUnableToFree);
        EXPECT_EQ(off.exitCode, 1);
        EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOP));
        const zurtest::ProcessResult listedFile = trc({"fmt", "-fn", file}, false);
        EXPECT_EQ(listedFile.exitCode, 0) << listedFile.out;
        EXPECT_EQ(listed(listedFile.out), (std::vector<std::string>{"record 00000", "record 00001"}));
        cb->attachedMarker = 0;

        // The wrap: this process traces on until the buffer wraps into the
        // trace file, in a child whose standard error is kept.
        ASSERT_NO_FATAL_FAILURE(freshAttachedTrace(131072, file, mark, 100));
        damageThirdRecord(cb, length);
        const std::string err = dir.file("wrap.err");
        const uint64_t droppedBefore = trcRecordsDropped.load();
        const int wrapped = zurtest::runInChild([&] {
            const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, 2) < 0) return 2;
            struct stat st {};
            for (int k = 100; k < 200000; ++k) {
                write(k, 1);
                if (stat(file.c_str(), &st) == 0 && st.st_size > static_cast<off_t>(sizeof(trcTraceCB)))
                    return trcRecordsDropped.load() - droppedBefore >= 98 ? 0 : 3;
            }
            return 4;
        });
        EXPECT_EQ(wrapped, 0);
        EXPECT_EQ(countAsN(zurtest::readFile(err)),
                  "Trace: record 3 of the trace buffer was damaged when the buffer wrapped: the "
                  "records before it are written to the trace file \"" + file +
                      "\", it and those after it are dropped (N at this wrap).\n");
        const zurtest::ProcessResult wrapFile = trc({"fmt", "-fn", file}, false);
        EXPECT_EQ(wrapFile.exitCode, 0) << wrapFile.out;
        EXPECT_EQ(listed(wrapFile.out), (std::vector<std::string>{"record 00000", "record 00001"}));
        cb->attachedMarker = 0;
    }
}

// kill waits for lock B, which off holds for its whole write of the
// records: an off held after it opened the trace file (by the pause
// library) finishes its write and turns the trace off; kill, stopped as it
// began to wait for B, ends the trace only then.
TEST_F(TraceSegment, KillWaitsForTheOffThatWritesTheRecords) {
    const std::string file = dir.file("off.trc"), mark = dir.file("paused"), go = dir.file("go");
    ASSERT_NO_FATAL_FAILURE(freshAttachedTrace(1u << 20, file, mark, 1000));
    zurtest::PipedProcessOptions po = heldAtOffFile(options(), mark, "60000");
    po.env["ZUR_TEST_PAUSE_UNTIL"] = go;
    std::vector<std::string> args{kTrc, "off"};
    args.insert(args.end(), kKey.begin(), kKey.end());
    zurtest::PipedProcess off(args, po);
    off.closeInput();
    ASSERT_TRUE(sampletest::waitFor([&] { return zurtest::fileExists(mark); }));
    ASSERT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOPPING));
    zurtest::PipedProcessOptions ko = heldAtOffFile(options(), mark, "0");
    ko.env.erase("LD_PRELOAD");
    ko.env["KIVTRC_TEST_STOP_AT_WAIT"] = "B";
    std::vector<std::string> killArgs{kTrcW, "kill"};
    killArgs.insert(killArgs.end(), kKey.begin(), kKey.end());
    zurtest::PipedProcess killer(killArgs, ko);
    killer.closeInput();
    AtExit letGo{[&] {
        kill(killer.pid(), SIGCONT);
        zurtest::writeFile(go, "");
    }};
    ASSERT_TRUE(sampletest::waitFor([&] {
        return sampletest::mainThreadState(killer.pid()) == 'T' || !killer.running();
    }));
    EXPECT_TRUE(killer.running()) << "kill did not wait for lock B";
    EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOPPING)) << "kill ended the off's Stopping";
    kill(killer.pid(), SIGCONT);
    zurtest::writeFile(go, "");
    EXPECT_EQ(off.readToEnd(60), kTurnedOffHeld);
    EXPECT_EQ(off.wait(60).exitCode, 0);
    EXPECT_EQ(killer.readToEnd(60), "Forcing trace off...\n");
    EXPECT_EQ(killer.wait(60).exitCode, 0);
    EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOP));
    uint32_t count = 0;
    EXPECT_EQ(fileRecords(file, &count).size(), 1000u);
    EXPECT_EQ(count, 1000u);
    const zurtest::ProcessResult listedFile = trc({"fmt", "-fn", file}, false);
    EXPECT_EQ(listedFile.exitCode, 0) << listedFile.out;
    cb->attachedMarker = 0;
}

// on starts its trace file as a new file (0600, another inode), never the
// file at the name emptied: a lock on the earlier file, held by another
// user through a descriptor opened while the file's mode let them (the
// mode narrowed since), is not awaited (the test build stops kivtrc as it
// begins to wait), and a descriptor of the earlier file reads it as it was,
// nothing of the new trace.
TEST_F(TraceSegment, OnMakesItsFileAfreshAndAwaitsNoLockOfTheEarlierFile) {
    ZUR_SKIP_UNLESS_ROOT();
    zurtest::TempDir folder;  // one the other user may enter
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const std::string file = folder.file("on.trc");
    startTrace(1u << 20, file);
    write(0, 100);
    _trcDumpToFile(cb, 1);
    _trcStop();
    std::remove(keyFile().c_str());
    const std::string before = zurtest::readFile(file);
    uint32_t count = 0;
    ASSERT_EQ(fileRecords(file, &count).size(), 100u);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    struct stat earlier {};
    ASSERT_EQ(stat(file.c_str(), &earlier), 0);
    const int earlierFd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(earlierFd, 0);
    AtExit closed{[&] { close(earlierFd); }};
    // Another user opens the file while any user may read it and takes a
    // read lock, which it keeps; the owner then narrows the mode.
    zurtest::OtherUserLock holder(file, F_RDLCK);
    ASSERT_TRUE(holder.locked()) << "the other user's lock was not taken";
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    zurtest::PipedProcessOptions po = heldAtOffFile(options(), dir.file("unused"), "0");
    po.env.erase("LD_PRELOAD");
    po.env["KIVTRC_TEST_STOP_AT_WAIT"] = "F";
    std::vector<std::string> args{kTrcW, "on", "-b", "128K", "-fn", file};
    args.insert(args.end(), kKey.begin(), kKey.end());
    zurtest::PipedProcess on(args, po);
    on.closeInput();
    AtExit letGo{[&] { kill(on.pid(), SIGCONT); }};
    ASSERT_TRUE(sampletest::waitFor([&] {
        return sampletest::mainThreadState(on.pid()) == 'T' || !on.running();
    }));
    EXPECT_FALSE(on.running()) << "on waited for the earlier file's lock";
    kill(on.pid(), SIGCONT);
    const std::string out = on.readToEnd(60);
    EXPECT_TRUE(std::regex_match(out, std::regex("Trace is turned on, with IPC key '0x[0-9a-f]{8}'\n"))) << out;
    EXPECT_EQ(on.wait(60).exitCode, 0);
    struct stat made {};
    ASSERT_EQ(lstat(file.c_str(), &made), 0);
    EXPECT_NE(made.st_ino, earlier.st_ino) << "the earlier file was used";
    EXPECT_EQ(made.st_mode & 07777, 0600u);
    EXPECT_EQ(made.st_size, off_t{TRC_DATA_OFFSET});
    EXPECT_EQ(fileRecords(file, &count).size(), 0u);
    EXPECT_EQ(count, 0u);
    std::string seen(before.size() + 1, '\0');
    EXPECT_EQ(pread(earlierFd, seen.data(), seen.size(), 0), static_cast<ssize_t>(before.size()));
    seen.resize(before.size());
    EXPECT_TRUE(seen == before) << "the earlier file's descriptor reads something else";
    EXPECT_EQ(trc({"kill"}).exitCode, 0);
    EXPECT_TRUE(holder.release());
}

// A traced program's wrap appends to its trace file without walking its
// records, but not to one whose first record is not sound (a hole of
// zeros where it should be, as a late write at an emptied file's old end
// left): the file stays as it is, and the wrap's records are dropped and
// said once.
TEST_F(TraceSegment, WrapTakesNoFileWhoseFirstRecordIsNotSound) {
    const std::string file = dir.file("w.trc"), mark = dir.file("unused");
    ASSERT_NO_FATAL_FAILURE(freshAttachedTrace(131072, file, mark, 0));
    std::string holed = zurtest::readFile(file);
    ASSERT_EQ(holed.size(), size_t{TRC_DATA_OFFSET});
    const uint32_t next = 6400, count = 100;
    std::memcpy(&holed[offsetof(trcTraceCB, next)], &next, 4);
    std::memcpy(&holed[offsetof(trcTraceCB, end)], &next, 4);
    std::memcpy(&holed[offsetof(trcTraceCB, count)], &count, 4);
    holed += std::string(next, '\0');
    zurtest::writeFile(file, holed);
    const std::string err = dir.file("wrap.err");
    const int wrapped = traceInChildUntilDropped(err, 0);
    EXPECT_EQ(wrapped, 0) << "no wrap dropped its records";
    EXPECT_TRUE(zurtest::readFile(file) == holed) << "the wrap wrote into the file";
    EXPECT_EQ(countAsN(zurtest::readFile(err)),
              "Trace: the records of a wrap are not written to the trace file \"" + file +
                  "\": the file is damaged (its records do not end where its header says, or are "
                  "not as many as it counts), and nothing is appended to a damaged trace file; "
                  "trace records are dropped while it stays so (N at this wrap).\n");
    cb->attachedMarker = 0;
}

// An off whose Stopping kill forced off while off wrote the records (kill's
// wait for lock B ran out: off was stopped in its write) finishes its write
// under the file's lock, so that the file is whole, but does not say that
// it turned the trace off: it says what happened and ends with 1.
TEST_F(TraceSegment, OffForcedOffWhileItWroteFails) {
    const std::string file = dir.file("off.trc"), mark = dir.file("unused");
    constexpr int kRecords = 250000;
    std::unique_ptr<zurtest::PipedProcess> off = stoppedMidway(
        {"off"}, file, [&] { freshAttachedTrace(16u << 20, file, mark, kRecords); }, kTrc, {},
        static_cast<off_t>(sizeof(trcTraceCB)) + 1);
    ASSERT_NE(off, nullptr) << "no off was stopped in its write";
    AtExit letGo{[&] { kill(off->pid(), SIGCONT); }};
    ASSERT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_STOPPING));
    zurtest::ProcessOptions ko = options();
    ko.env["KIVTRC_TEST_LOCK_WAIT_MS"] = "300";
    std::vector<std::string> args{kTrcW, "kill"};
    args.insert(args.end(), kKey.begin(), kKey.end());
    const zurtest::ProcessResult forced = zurtest::runProcess(args, ko);
    EXPECT_EQ(forced.out, "Forcing trace off...\nLock byte B of the trace buffer stayed taken for "
                          "300 ms: the trace is forced off without it.\n");
    EXPECT_EQ(forced.exitCode, 0);
    kill(off->pid(), SIGCONT);
    EXPECT_EQ(off->readToEnd(60),
              "The records were written to file \"" + file +
                  "\", but another trace command (such as \"kivtrc kill\") forced the trace off "
                  "while they were written: the trace was not turned off by this command.\n");
    EXPECT_EQ(off->wait(60).exitCode, 1);
    uint32_t count = 0;
    EXPECT_EQ(fileRecords(file, &count).size(), size_t{kRecords});
    EXPECT_EQ(count, static_cast<uint32_t>(kRecords));
    cb->attachedMarker = 0;
}

// The other writers of a trace file hold its lock too: dmp replaces an
// earlier dump at its name only under it, and a traced program's wrap
// appends only under it; while another writer (this process, through an
// open of its own) holds it past their bound, the file stays as it was,
// dmp ends with 1 saying so, the wrap's records are dropped and counted.
TEST_F(TraceSegment, DumpAndWrapWriteOnlyUnderTheFilesLock) {
    const std::string file = dir.file("w.trc"), dump = dir.file("d.trc"), mark = dir.file("unused");
    ASSERT_NO_FATAL_FAILURE(freshAttachedTrace(131072, file, mark, 100));
    ASSERT_EQ(trc({"dmp", dump}).exitCode, 0);
    const auto lockOf = [](const std::string& name) {
        const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
        return fd;
    };
    {
        SCOPED_TRACE("dmp");
        const std::string before = zurtest::readFile(dump);
        const int fd = lockOf(dump);
        zurtest::ProcessOptions o = options();
        o.env["KIVTRC_TEST_LOCK_WAIT_MS"] = "300";
        std::vector<std::string> args{kTrcW, "dmp", dump};
        args.insert(args.end(), kKey.begin(), kKey.end());
        const zurtest::ProcessResult r = zurtest::runProcess(args, o);
        EXPECT_EQ(r.out, "Unable to write file \"" + dump +
                             "\": another process held the trace file's lock for 300 ms.\n");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(zurtest::readFile(dump) == before) << "the dump was replaced";
        close(fd);
        EXPECT_EQ(trc({"dmp", dump}).exitCode, 0) << "the lock let go";
    }
    {
        SCOPED_TRACE("wrap");
        const std::string before = zurtest::readFile(file);
        const int fd = lockOf(file);
        const int wrapped = traceInChildUntilDropped("", 100, [] { trcRecorderLockWaitMs = 200; });
        EXPECT_EQ(wrapped, 0) << "no wrap dropped its records";
        EXPECT_TRUE(zurtest::readFile(file) == before) << "the wrap wrote into the file";
        close(fd);
    }
    cb->attachedMarker = 0;
}

namespace {
// Set in a child before its wrap: replaceAndLetGo puts the replacement at
// the name and lets the lock go, as a dump of another trace does.
const char* gReplacement = nullptr;
const char* gReplaced = nullptr;
int gLockFd = -1;
void replaceAndLetGo() {
    if (gReplacement != nullptr) (void)std::rename(gReplacement, gReplaced);
    if (gLockFd >= 0) close(gLockFd);
    gLockFd = -1;
}
// An open-file write lock of name through a descriptor of this process:
// another writer's, as the trace's writers see it.
int lockedByThisProcess(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
    return fd;
}
ino_t inodeOf(const std::string& name) {
    struct stat st {};
    return stat(name.c_str(), &st) == 0 ? st.st_ino : 0;
}
}  // namespace

// A trace file whose mode lets others open it: another user (uid 65534)
// who opened it holds its lock as long as they like, so no writer waits
// for that lock.  A wrap and off write no record to it and say why (the
// wrap once, off ending with 1, the trace left on); on makes it afresh, a
// new 0600 file at the name, locking only that, whatever lock the other
// user holds on the old one (open-file or classic record lock).
TEST_F(TraceSegment, NoWriterWaitsForTheLockOfAFileOthersCanOpen) {
    ZUR_SKIP_UNLESS_ROOT();
    zurtest::TempDir folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const std::string file = folder.file("wide.trc"), mark = dir.file("unused");
    ASSERT_NO_FATAL_FAILURE(freshAttachedTrace(131072, file, mark, 100));
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    const std::string before = zurtest::readFile(file);
    const std::string openToOthers =
        "Unable to write file \"" + file +
        "\": its mode (0644) lets other users open it; the records are written only to a trace "
        "file that its owner alone can open.\n";
    {
        SCOPED_TRACE("a wrap");
        zurtest::OtherUserLock holder(file, F_RDLCK);
        ASSERT_TRUE(holder.locked());
        const std::string err = dir.file("wrap.err");
        // A wait for the lock ends the child.
        const int wrapped = traceInChildUntilDropped(err, 100, [] { trcFileLockWait = [] { _exit(7); }; });
        EXPECT_EQ(wrapped, 0) << "no wrap dropped its records (7: the wrap waited for the lock)";
        EXPECT_TRUE(zurtest::readFile(file) == before) << "the wrap wrote into the file";
        EXPECT_EQ(countAsN(zurtest::readFile(err)),
                  "Trace: the records of a wrap are not written to the trace file \"" + file +
                      "\": its mode lets other users open it, and the records are written only to "
                      "a trace file that its owner alone can open; trace records are dropped while "
                      "it does (N at this wrap).\n");
        EXPECT_TRUE(holder.release());
    }
    {
        SCOPED_TRACE("off");
        zurtest::OtherUserLock holder(file, F_RDLCK);
        ASSERT_TRUE(holder.locked());
        zurtest::ProcessOptions o = options();
        o.env["KIVTRC_TEST_LOCK_WAIT_MS"] = "300";
        std::vector<std::string> args{kTrcW, "off"};
        args.insert(args.end(), kKey.begin(), kKey.end());
        const zurtest::ProcessResult r = zurtest::runProcess(args, o);
        EXPECT_EQ(r.out, openToOthers + "The trace is not turned off: its records could not be written to file \"" +
                             file + "\".\n");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(cb->state, static_cast<uint32_t>(TRC_STATE_RUNNING));
        EXPECT_EQ(cb->lockB, 0);
        EXPECT_TRUE(zurtest::readFile(file) == before) << "off wrote into the file";
        EXPECT_TRUE(holder.release());
    }
    cb->attachedMarker = 0;
    _trcStop();
    std::remove(keyFile().c_str());
    for (const auto way : {zurtest::LockWay::openFile, zurtest::LockWay::record}) {
        SCOPED_TRACE(way == zurtest::LockWay::record ? "on, a classic record lock" : "on, an open-file lock");
        zurtest::writeFile(file, before);
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
        const ino_t old = inodeOf(file);
        zurtest::OtherUserLock holder(file, F_RDLCK, 0, 0, 65534, 65534, way);
        ASSERT_TRUE(holder.locked());
        zurtest::ProcessOptions o = options();
        o.env["KIVTRC_TEST_LOCK_WAIT_MS"] = "300";
        std::vector<std::string> args{kTrcW, "on", "-b", "128K", "-fn", file};
        args.insert(args.end(), kKey.begin(), kKey.end());
        const zurtest::ProcessResult r = zurtest::runProcess(args, o);
        EXPECT_TRUE(std::regex_match(r.out, std::regex("Trace is turned on, with IPC key '0x[0-9a-f]{8}'\n"))) << r.out;
        EXPECT_EQ(r.exitCode, 0);
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_NE(st.st_ino, old) << "narrowed in place";
        EXPECT_EQ(st.st_size, static_cast<off_t>(TRC_DATA_OFFSET));
        EXPECT_EQ(trc({"kill"}).exitCode, 0);
        EXPECT_TRUE(holder.release());
    }
}

// A writer that cannot have the file's lock names its holder where the
// lock tells it: a classic record lock carries its process id.
TEST_F(TraceSegment, AWriterThatCannotHaveTheLockNamesItsHolder) {
    ZUR_SKIP_UNLESS_ROOT();
    const std::string file = dir.file("w.trc"), dump = dir.file("d.trc"), mark = dir.file("unused");
    ASSERT_NO_FATAL_FAILURE(freshAttachedTrace(131072, file, mark, 100));
    ASSERT_EQ(trc({"dmp", dump}).exitCode, 0);
    const std::string before = zurtest::readFile(dump);
    zurtest::OtherUserLock holder(dump, F_WRLCK, 0, 0, 0, 0, zurtest::LockWay::record);
    ASSERT_TRUE(holder.locked());
    zurtest::ProcessOptions o = options();
    o.env["KIVTRC_TEST_LOCK_WAIT_MS"] = "300";
    std::vector<std::string> args{kTrcW, "dmp", dump};
    args.insert(args.end(), kKey.begin(), kKey.end());
    const zurtest::ProcessResult r = zurtest::runProcess(args, o);
    EXPECT_EQ(r.out, "Unable to write file \"" + dump + "\": process " + std::to_string(holder.pid()) +
                         " held the trace file's lock for 300 ms.\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(zurtest::readFile(dump) == before) << "the dump was replaced";
    EXPECT_TRUE(holder.release());
    cb->attachedMarker = 0;
}

// A writer that waited for the file's lock while another trace's dump was
// put at the name (the file it opened replaced, nameless) writes, once it
// holds the lock, to the file at the name, never to the replaced one: off
// (stopped at its wait meanwhile).  The traced program's wrap does not wait
// for the lock: held, its records are dropped (a wait ends the child with
// 7); once the dump is at the name and the lock let go, the next wrap
// writes to the file at the name, none to the replaced one.
TEST_F(TraceSegment, AWriterThatWaitedWritesToTheFileAtTheName) {
    const std::string file = dir.file("w.trc"), other = dir.file("other.trc"), mark = dir.file("unused");
    {
        SCOPED_TRACE("off");
        ASSERT_NO_FATAL_FAILURE(freshAttachedTrace(131072, file, mark, 100));
        zurtest::writeFile(other, zurtest::readFile(file));
        ASSERT_EQ(chmod(other.c_str(), 0600), 0);
        const int replaced = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        const int lockFd = lockedByThisProcess(file);
        zurtest::PipedProcessOptions po = heldAtOffFile(options(), mark, "0");
        po.env.erase("LD_PRELOAD");
        po.env["KIVTRC_TEST_STOP_AT_WAIT"] = "F";
        std::vector<std::string> args{kTrcW, "off"};
        args.insert(args.end(), kKey.begin(), kKey.end());
        zurtest::PipedProcess off(args, po);
        off.closeInput();
        AtExit letGo{[&] { kill(off.pid(), SIGCONT); }};
        ASSERT_TRUE(sampletest::waitFor([&] {
            return sampletest::mainThreadState(off.pid()) == 'T' || !off.running();
        }));
        ASSERT_TRUE(off.running()) << "off did not wait for the file's lock";
        ASSERT_EQ(std::rename(other.c_str(), file.c_str()), 0);
        close(lockFd);
        kill(off.pid(), SIGCONT);
        EXPECT_EQ(off.readToEnd(60), kTurnedOffHeld);
        EXPECT_EQ(off.wait(60).exitCode, 0);
        uint32_t count = 0;
        EXPECT_EQ(fileRecords(file, &count).size(), 100u) << "the records are not in the file at the name";
        EXPECT_EQ(count, 100u);
        struct stat st {};
        ASSERT_EQ(fstat(replaced, &st), 0);
        EXPECT_EQ(st.st_size, static_cast<off_t>(TRC_DATA_OFFSET)) << "off wrote into the replaced file";
        close(replaced);
    }
    {
        SCOPED_TRACE("a wrap");
        ASSERT_NO_FATAL_FAILURE(freshAttachedTrace(131072, file, mark, 0));
        zurtest::writeFile(other, zurtest::readFile(file));
        ASSERT_EQ(chmod(other.c_str(), 0600), 0);
        const ino_t replacement = inodeOf(other);
        const int replaced = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        const std::string err = dir.file("wrap.err");
        const int wrapped = zurtest::runInChild([&] {
            const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, 2) < 0) return 2;
            gReplacement = other.c_str();
            gReplaced = file.c_str();
            gLockFd = lockedByThisProcess(file);
            trcFileLockWait = [] { _exit(7); };
            const uint64_t dropped = trcRecordsDropped.load();
            int k = 0;
            for (; k < 200000 && trcRecordsDropped.load() == dropped; ++k) write(k, 1);
            if (trcRecordsDropped.load() == dropped) return 3;
            replaceAndLetGo();
            for (; k < 400000; ++k) {
                write(k, 1);
                struct stat st {};
                if (stat(file.c_str(), &st) == 0 && st.st_size > static_cast<off_t>(TRC_DATA_OFFSET))
                    return 0;
            }
            return 4;
        });
        EXPECT_EQ(wrapped, 0) << "no wrap reached the file at the name (3: none dropped its records while "
                                 "the lock was held; 7: a wrap waited for the lock)";
        EXPECT_EQ(inodeOf(file), replacement);
        uint32_t count = 0;
        EXPECT_GT(fileRecords(file, &count).size(), 0u);
        struct stat st {};
        ASSERT_EQ(fstat(replaced, &st), 0);
        EXPECT_EQ(st.st_size, static_cast<off_t>(TRC_DATA_OFFSET)) << "the wrap wrote into the replaced file";
        EXPECT_EQ(countAsN(zurtest::readFile(err)),
                  "Trace: the records of a wrap could not be written to the trace file \"" + file +
                      "\": another process (such as a trace command, or another program tracing "
                      "into the same file) held the trace file's lock; a wrap does not wait for it, "
                      "and the records of a wrap that finds it held are dropped (N at this wrap).\n");
        close(replaced);
    }
    cb->attachedMarker = 0;
}

// dmp waits for the lock of the earlier dump it replaces before it takes
// the trace buffer's lock B: while it waits, the traced program's wraps
// write their records as ever.
TEST_F(TraceSegment, DumpWaitsForTheEarlierDumpsLockWithoutTheBuffersLocks) {
    const std::string file = dir.file("w.trc"), dump = dir.file("d.trc"), mark = dir.file("unused");
    ASSERT_NO_FATAL_FAILURE(freshAttachedTrace(131072, file, mark, 100));
    ASSERT_EQ(trc({"dmp", dump}).exitCode, 0);
    const int lockFd = lockedByThisProcess(dump);
    zurtest::PipedProcessOptions po = heldAtOffFile(options(), mark, "0");
    po.env.erase("LD_PRELOAD");
    po.env["KIVTRC_TEST_STOP_AT_WAIT"] = "F";
    std::vector<std::string> args{kTrcW, "dmp", dump};
    args.insert(args.end(), kKey.begin(), kKey.end());
    zurtest::PipedProcess dmp(args, po);
    dmp.closeInput();
    AtExit letGo{[&] { kill(dmp.pid(), SIGCONT); }};
    ASSERT_TRUE(sampletest::waitFor([&] {
        return sampletest::mainThreadState(dmp.pid()) == 'T' || !dmp.running();
    }));
    ASSERT_TRUE(dmp.running()) << "dmp did not wait for the earlier dump's lock";
    EXPECT_EQ(cb->lockB, 0) << "dmp holds lock B while it waits";
    EXPECT_EQ(cb->lockA, 0) << "dmp holds lock A while it waits";
    close(lockFd);
    kill(dmp.pid(), SIGCONT);
    EXPECT_EQ(dmp.readToEnd(60), "");
    EXPECT_EQ(dmp.wait(60).exitCode, 0);
    uint32_t count = 0;
    EXPECT_EQ(fileRecords(dump, &count).size(), 100u);
    cb->attachedMarker = 0;
}

namespace {
// What the next wrap of the trace attached in this process (a child of the
// test) does with the trace file: 1 it appended (the file grew), 2 it
// dropped its records, 0 neither within the bound.  Records "record NNNNN"
// are written one at a time from first on.
int nextWrap(const std::string& file, int* first) {
    struct stat st {};
    const off_t size = stat(file.c_str(), &st) == 0 ? st.st_size : -1;
    const uint64_t dropped = trcRecordsDropped.load();
    for (int k = 0; k < 100000; ++k, ++*first) {
        char text[32];
        std::snprintf(text, sizeof text, "record %05d", *first % 100000);
        _trcData(0, 1, "rec", 2, 1, 3, 12, text);
        if (trcRecordsDropped.load() > dropped) return 2;
        if (stat(file.c_str(), &st) == 0 && st.st_size != size) return 1;
    }
    return 0;
}
// Sets the header of the trace file bytes to count records ending at next.
void setExtent(std::string* bytes, uint32_t next, uint32_t count) {
    std::memcpy(&(*bytes)[offsetof(trcTraceCB, next)], &next, 4);
    std::memcpy(&(*bytes)[offsetof(trcTraceCB, end)], &next, 4);
    std::memcpy(&(*bytes)[offsetof(trcTraceCB, count)], &count, 4);
}
uint32_t extentOf(const std::string& bytes, size_t field) {
    uint32_t v = 0;
    std::memcpy(&v, &bytes[field], 4);
    return v;
}
// A record of length bytes (its header's length field set, the rest 0).
std::string rawRecord(uint32_t length, uint32_t room) {
    std::string r(room, '\0');
    std::memcpy(&r[0], &length, 4);
    return r;
}
}  // namespace

// A traced program's wrap never waits for the trace file's lock: held by
// another process of the user (an open-file lock taken for writing or for
// reading, a classic record lock), the wrap tries it once, drops its
// records and says so once; the file stays as it was.  Once the lock is let
// go, the next wrap appends again.
TEST_F(TraceSegment, AWrapDoesNotWaitForTheFilesLock) {
    const std::string file = dir.file("w.trc"), mark = dir.file("unused");
    ASSERT_NO_FATAL_FAILURE(freshAttachedTrace(131072, file, mark, 100));
    const std::string said =
        "Trace: the records of a wrap could not be written to the trace file \"" + file +
        "\": another process (such as a trace command, or another program tracing into the same "
        "file) held the trace file's lock; a wrap does not wait for it, and the records of a wrap that "
        "finds it held are dropped (N at this wrap).\n";
    // A classic record lock names its holder.
    const auto saidOf = [&](pid_t holder) {
        return "Trace: the records of a wrap could not be written to the trace file \"" + file +
               "\": process " + std::to_string(holder) +
               " held the trace file's lock; a wrap does not wait for it, and the records of a wrap "
               "that finds it held are dropped (N at this wrap).\n";
    };
    const struct {
        const char* name;
        short kind;
        bool classic;
    } holders[] = {{"a writer's open-file lock", F_WRLCK, false},
                   {"a reader's open-file lock", F_RDLCK, false},
                   {"a classic record lock", F_RDLCK, true}};
    for (const auto& h : holders) {
        SCOPED_TRACE(h.name);
        if (h.classic && geteuid() != 0) continue;  // the holding child drops its groups: root only
        const std::string before = zurtest::readFile(file);
        std::unique_ptr<zurtest::OtherUserLock> other;
        int fd = -1;
        if (h.classic) {
            other = std::make_unique<zurtest::OtherUserLock>(file, h.kind, 0, 0, getuid(), getgid(),
                                                             zurtest::LockWay::record);
            ASSERT_TRUE(other->locked());
        } else {
            fd = ::open(file.c_str(), h.kind == F_WRLCK ? O_RDWR | O_CLOEXEC : O_RDONLY | O_CLOEXEC);
            struct flock fl {};
            fl.l_type = h.kind;
            fl.l_whence = SEEK_SET;
            ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
        }
        const std::string err = dir.file("wrap.err");
        // A wait for the lock ends the child with 7.
        const int wrapped = traceInChildUntilDropped(err, 100, [] { trcFileLockWait = [] { _exit(7); }; });
        EXPECT_EQ(wrapped, 0) << "no wrap dropped its records (7: the wrap waited for the lock)";
        EXPECT_TRUE(zurtest::readFile(file) == before) << "the wrap wrote into the file";
        EXPECT_EQ(countAsN(zurtest::readFile(err)), other ? saidOf(other->pid()) : said);
        if (other) {
            EXPECT_TRUE(other->release());
        }
        if (fd >= 0) close(fd);
        const int after = zurtest::runInChild([&] {
            int first = 0;
            return nextWrap(file, &first);
        });
        EXPECT_EQ(after, 1) << "the lock let go, a wrap did not append";
    }
    cb->attachedMarker = 0;
}

// A wrap appends to its trace file only after its records are walked as
// off walks them (at the first wrap, and whenever another process wrote the
// file since): a record past the first one that is damaged (in the file
// before the program's first wrap, or appended by another process after one
// of its wraps) takes no wrap, the file left as it was; a file rewritten at
// the same inode (started anew) whose records pass the end that the process
// found sound, on other boundaries, is walked whole again and takes the
// wrap.
TEST_F(TraceSegment, AWrapWalksTheRecordsItHasNotFoundSound) {
    const std::string file = dir.file("w.trc"), mark = dir.file("unused");
    ASSERT_NO_FATAL_FAILURE(freshAttachedTrace(131072, file, mark, 0));
    const std::string empty = zurtest::readFile(file);
    ASSERT_EQ(empty.size(), size_t{TRC_DATA_OFFSET});
    {
        SCOPED_TRACE("a damaged second record before the first wrap");
        std::string damaged = empty + rawRecord(48, 48) + rawRecord(44, 48) + rawRecord(48, 48);
        setExtent(&damaged, 144, 3);
        zurtest::writeFile(file, damaged);
        const std::string err = dir.file("wrap.err");
        EXPECT_EQ(traceInChildUntilDropped(err, 0), 0) << "no wrap dropped its records";
        EXPECT_TRUE(zurtest::readFile(file) == damaged) << "the wrap wrote into the file";
        EXPECT_EQ(countAsN(zurtest::readFile(err)),
                  "Trace: the records of a wrap are not written to the trace file \"" + file +
                      "\": the file is damaged (its records do not end where its header says, or "
                      "are not as many as it counts), and nothing is appended to a damaged trace "
                      "file; trace records are dropped while it stays so (N at this wrap).\n");
    }
    // Both in one process: the second wrap begins where the first left.
    const struct {
        const char* name;
        bool damage;  // else: the file written anew on other boundaries
        int expected;
    } cases[] = {{"a damaged record appended by another after a wrap", true, 2},
                 {"the file written anew past the end found sound", false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::writeFile(file, empty);
        const int outcome = zurtest::runInChild([&] {
            int first = 0;
            if (nextWrap(file, &first) != 1) return 10;
            std::string bytes = zurtest::readFile(file);
            const uint32_t next = extentOf(bytes, offsetof(trcTraceCB, next));
            const uint32_t count = extentOf(bytes, offsetof(trcTraceCB, count));
            if (next == 0 || bytes.size() != TRC_DATA_OFFSET + next) return 11;
            if (c.damage) {
                bytes += rawRecord(44, 48);
                setExtent(&bytes, next + 48, count + 1);
            } else {
                // The same records behind a first one of 52 bytes: no record
                // begins where the records found sound ended.
                bytes.insert(TRC_DATA_OFFSET, rawRecord(52, 52));
                setExtent(&bytes, next + 52, count + 1);
            }
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << bytes;
            out.close();
            if (!out) return 12;
            return nextWrap(file, &first);
        });
        EXPECT_EQ(outcome, c.expected);
        if (c.damage) {
            uint32_t count = 0;
            fileRecords(file, &count);
            EXPECT_EQ(extentOf(zurtest::readFile(file), offsetof(trcTraceCB, count)), count);
        }
    }
    cb->attachedMarker = 0;
}

namespace {
// Waits (bounded) until the clock that stamps a file's times has passed
// the change time of file: a write made then gives the file another one.
bool clockPassed(const std::string& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return false;
    return sampletest::waitFor([&] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return now.tv_sec > st.st_ctim.tv_sec ||
               (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec);
    });
}
}  // namespace

// A wrap appends without walking the trace file's records only while the
// file is exactly as its process's own last append left it: once another
// process wrote it anywhere (a record's length changed in place, the file
// cut and regrown with its last bytes written back, a hole punched in its
// records), the next wrap walks the file whole, finds the damage, drops
// its records and leaves the file as it is.
TEST_F(TraceSegment, AWrapWalksTheFileWholeOnceAnotherProcessWroteIt) {
    const std::string file = dir.file("w.trc"), mark = dir.file("unused");
    ASSERT_NO_FATAL_FAILURE(freshAttachedTrace(131072, file, mark, 0));
    const std::string empty = zurtest::readFile(file);
    enum Damage { none, length, cutAndRegrown, hole };
    const struct {
        const char* name;
        Damage damage;
        int expected;  // nextWrap's: 1 appended, 2 dropped
    } cases[] = {{"nothing written by another process", none, 1},
                 {"the second record's length changed in place", length, 2},
                 {"the file cut and regrown, its last 64 bytes written back", cutAndRegrown, 2},
                 {"a hole punched in its records", hole, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::writeFile(file, empty);
        // 10 to 13: the set-up failed; 14: the wrap wrote into the damaged
        // file; 20 + N: N walks of the file (one expected after damage,
        // none without).
        const int outcome = zurtest::runInChild([&] {
            int first = 0;
            for (int k = 0; k < 3; ++k)
                if (nextWrap(file, &first) != 1) return 10;
            const uint64_t walks = trcWrapFileWalks.load();
            if (!clockPassed(file)) return 11;
            const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
            struct stat st {};
            if (fd < 0 || fstat(fd, &st) != 0) return 12;
            const off_t size = st.st_size;
            bool done = true;
            switch (c.damage) {
            case none:
                break;
            case length: {
                uint32_t firstLength = 0;
                const uint32_t bad = 0x7ffffff0;
                done = pread(fd, &firstLength, 4, TRC_DATA_OFFSET) == 4 &&
                       pwrite(fd, &bad, 4, static_cast<off_t>(TRC_DATA_OFFSET) + firstLength) == 4;
                break;
            }
            case cutAndRegrown: {
                char tail[64];
                done = pread(fd, tail, sizeof tail, size - 64) == 64 &&
                       ftruncate(fd, static_cast<off_t>(TRC_DATA_OFFSET) + 200) == 0 &&
                       ftruncate(fd, size) == 0 && pwrite(fd, tail, sizeof tail, size - 64) == 64;
                break;
            }
            case hole: {
                const off_t at = (static_cast<off_t>(TRC_DATA_OFFSET) / 4096 + 2) * 4096;
                done = size > at + 8192 &&
                       fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at, 8192) == 0;
                break;
            }
            }
            close(fd);
            if (!done) return 13;
            const std::string before = zurtest::readFile(file);
            const int wrap = nextWrap(file, &first);
            if (c.damage != none && zurtest::readFile(file) != before) return 14;
            const uint64_t walked = trcWrapFileWalks.load() - walks;
            if (walked != (c.damage == none ? 0u : 1u))
                return 20 + static_cast<int>(std::min<uint64_t>(walked, 9));
            return wrap;
        });
        EXPECT_EQ(outcome, c.expected);
    }
    cb->attachedMarker = 0;
}

// Another program tracing into the same file appends to it between this
// program's wraps: a wrap then walks only the records appended since it
// last found the file's records sound, not the whole file, as long as the
// file has only grown; it walks the file whole again once the records have
// grown by as many bytes as they held at its last whole walk, and whenever
// the records appended are not sound.  Damage written before the end while
// the file grows is found by that later whole walk.
TEST_F(TraceSegment, AWrapWalksOnlyWhatAnotherProcessAppended) {
    const std::string file = dir.file("w.trc"), mark = dir.file("unused");
    ASSERT_NO_FATAL_FAILURE(freshAttachedTrace(131072, file, mark, 0));
    const std::string empty = zurtest::readFile(file);
    // The file holds 2,000 records (96,000 bytes) before the first wrap,
    // which walks them whole; each wrap of this trace appends about 30 KB.
    constexpr uint32_t kHeld = 2000;
    std::string start = empty;
    for (uint32_t k = 0; k < kHeld; ++k) start += rawRecord(48, 48);
    setExtent(&start, kHeld * 48, kHeld);
    // Appends n records of 48 bytes as another writer does (records past
    // the end, then the header's end and count); with badLast the last one's
    // length says 40.  Before that, the length of record number damaged
    // (counted from 1; 0: none) is written over, and with punch a hole of
    // 8 KiB is punched at byte 106,496, among the first records.  False
    // when the file could not be written.
    const auto append = [&](uint32_t n, bool badLast, uint32_t damaged, bool punch = false) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        uint32_t next = 0, count = 0;
        bool ok = pread(fd, &next, 4, offsetof(trcTraceCB, next)) == 4 &&
                  pread(fd, &count, 4, offsetof(trcTraceCB, count)) == 4;
        std::string records;
        for (uint32_t k = 0; k < n; ++k) records += rawRecord(badLast && k + 1 == n ? 40 : 48, 48);
        const uint32_t bad = 0x7ffffff0;
        ok = ok && (damaged == 0 ||
                    pwrite(fd, &bad, 4, static_cast<off_t>(TRC_DATA_OFFSET) + (damaged - 1) * 48) == 4);
        ok = ok && (!punch || fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 106496, 8192) == 0);
        ok = ok && pwrite(fd, records.data(), records.size(), static_cast<off_t>(TRC_DATA_OFFSET) + next) ==
                       static_cast<ssize_t>(records.size());
        next += n * 48;
        count += n;
        ok = ok && pwrite(fd, &next, 4, offsetof(trcTraceCB, next)) == 4 &&
             pwrite(fd, &next, 4, offsetof(trcTraceCB, end)) == 4 &&
             pwrite(fd, &count, 4, offsetof(trcTraceCB, count)) == 4;
        close(fd);
        return ok;
    };
    const struct {
        const char* name;
        uint32_t appended;
        bool badLast;
        int expected;  // 1 appended, 2 dropped
        uint64_t whole, growth;  // walks of the next wrap
    } cases[] = {{"a few sound records appended", 10, false, 1, 0, 1},
                 {"the last record appended damaged", 10, true, 2, 1, 1},
                 {"as many bytes appended as the file held", kHeld + 100, false, 1, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::writeFile(file, start);
        // 10: a wrap before the append did not append; 11: the clock did
        // not pass; 12: the file could not be written; 100 * whole + 10 *
        // growth + outcome otherwise.
        const int outcome = zurtest::runInChild([&] {
            int first = 0;
            for (int k = 0; k < 2; ++k)
                if (nextWrap(file, &first) != 1) return 10;
            if (!clockPassed(file)) return 11;
            if (!append(c.appended, c.badLast, 0)) return 12;
            const uint64_t whole = trcWrapFileWalks.load(), growth = trcWrapFileGrowthWalks.load();
            const int wrap = nextWrap(file, &first);
            return static_cast<int>(std::min<uint64_t>(trcWrapFileWalks.load() - whole, 9) * 100 +
                                    std::min<uint64_t>(trcWrapFileGrowthWalks.load() - growth, 9) * 10) +
                   wrap;
        });
        EXPECT_EQ(outcome, static_cast<int>(c.whole * 100 + c.growth * 10) + c.expected);
    }
    // Bytes before the end changed while the file grows: a hole punched
    // (its blocks freed) or the length of one of the first records written
    // over is seen at the next wrap, which walks the file whole and refuses
    // it; a record written over elsewhere (record 1,000 is none of those
    // the wrap notes) is seen once the file has grown past its bound, by one
    // whole walk.
    const struct {
        const char* name;
        uint32_t damaged;
        bool punch;
        bool atOnce;
    } changed[] = {{"the second record's length written over", 2, false, true},
                   {"a hole punched among the first records", 0, true, true},
                   {"record 1,000's length written over", 1000, false, false}};
    for (const auto& c : changed) {
        SCOPED_TRACE(c.name);
        zurtest::writeFile(file, start);
        // 10 to 12 as above; 13: the wrap after the change did not do as
        // expected (N whole walks, its outcome: 30 + 10 * N + outcome);
        // 20 + N: the wrap after the file grew past its bound was not
        // refused by one whole walk.
        const int outcome = zurtest::runInChild([&] {
            int first = 0;
            for (int k = 0; k < 2; ++k)
                if (nextWrap(file, &first) != 1) return 10;
            if (!clockPassed(file)) return 11;
            if (!append(10, false, c.damaged, c.punch)) return 12;
            uint64_t whole = trcWrapFileWalks.load();
            int wrap = nextWrap(file, &first);
            uint64_t walked = trcWrapFileWalks.load() - whole;
            if (c.atOnce) return wrap == 2 && walked == 1 ? 0 : 30 + 10 * static_cast<int>(std::min<uint64_t>(walked, 5)) + wrap;
            if (wrap != 1 || walked != 0) return 13;
            if (!append(kHeld + 100, false, 0)) return 12;
            whole = trcWrapFileWalks.load();
            wrap = nextWrap(file, &first);
            walked = trcWrapFileWalks.load() - whole;
            return wrap == 2 && walked == 1 ? 0 : 20 + static_cast<int>(std::min<uint64_t>(walked, 9));
        });
        EXPECT_EQ(outcome, 0);
    }
    cb->attachedMarker = 0;
}

// A wrap whose write fails (past a file-size limit, as on a full disk)
// cuts the file back to its size before it and keeps its records as found
// sound: the wraps after it walk nothing while the file stays as that wrap
// left it, and append again, still without a walk, once the write can be
// made.  A file whose records are damaged is walked once: the wraps after
// it refuse it without walking it again while it stays as it is, and walk
// it again once it was written.
TEST_F(TraceSegment, AWrapDoesNotWalkTheSameFileAgainAfterAFailure) {
    const std::string file = dir.file("w.trc"), mark = dir.file("unused");
    ASSERT_NO_FATAL_FAILURE(freshAttachedTrace(131072, file, mark, 0));
    const std::string empty = zurtest::readFile(file);
    {
        SCOPED_TRACE("a write past the file-size limit");
        // 10, 11: the set-up failed; 12: a failed wrap appended or left the
        // file other than it was; 13: the next wrap did not append;
        // 20 + N: N walks after the first failed write.
        const int outcome = zurtest::runInChild([&] {
            int first = 0;
            for (int k = 0; k < 2; ++k)
                if (nextWrap(file, &first) != 1) return 10;
            const std::string before = zurtest::readFile(file);
            const uint64_t walks = trcWrapFileWalks.load();
            struct rlimit limit {static_cast<rlim_t>(before.size()) + 100, RLIM_INFINITY};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 11;
            for (int k = 0; k < 3; ++k)
                if (nextWrap(file, &first) != 2 || zurtest::readFile(file) != before) return 12;
            limit.rlim_cur = RLIM_INFINITY;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 11;
            if (nextWrap(file, &first) != 1) return 13;
            const uint64_t walked = trcWrapFileWalks.load() - walks;
            return walked == 0 ? 0 : 20 + static_cast<int>(std::min<uint64_t>(walked, 9));
        });
        EXPECT_EQ(outcome, 0);
        uint32_t count = 0;
        const size_t records = fileRecords(file, &count).size();
        EXPECT_EQ(records, count);
        EXPECT_EQ(extentOf(zurtest::readFile(file), offsetof(trcTraceCB, count)), count);
    }
    {
        SCOPED_TRACE("a file whose second record is damaged");
        std::string damaged = empty + rawRecord(48, 48) + rawRecord(44, 48) + rawRecord(48, 48);
        setExtent(&damaged, 144, 3);
        zurtest::writeFile(file, damaged);
        // 10: a wrap was not dropped; 11: the clock did not pass; 12: the
        // file could not be written; 20 + N: N walks by three wraps; 30 +
        // N: N walks by the wrap after the file was written again.
        const int outcome = zurtest::runInChild([&] {
            int first = 0;
            const uint64_t walks = trcWrapFileWalks.load();
            for (int k = 0; k < 3; ++k)
                if (nextWrap(file, &first) != 2) return 10;
            const uint64_t walked = trcWrapFileWalks.load() - walks;
            if (walked != 1) return 20 + static_cast<int>(std::min<uint64_t>(walked, 9));
            if (!clockPassed(file)) return 11;
            const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
            const bool rewritten =
                fd >= 0 && pwrite(fd, damaged.data(), damaged.size(), 0) ==
                               static_cast<ssize_t>(damaged.size());
            if (fd >= 0) close(fd);
            if (!rewritten) return 12;
            if (nextWrap(file, &first) != 2) return 10;
            const uint64_t again = trcWrapFileWalks.load() - walks - 1;
            return again == 1 ? 0 : 30 + static_cast<int>(std::min<uint64_t>(again, 9));
        });
        EXPECT_EQ(outcome, 0);
        EXPECT_TRUE(zurtest::readFile(file) == damaged) << "a wrap wrote into the damaged file";
    }
    cb->attachedMarker = 0;
}

// Records that a wrap cannot append because they would take the trace file
// past its maximum size are dropped, counted and said once on the standard
// error; the file is left as it is.
TEST_F(TraceSegment, AWrapPastTheFilesMaximumSizeIsCountedAndSaid) {
    const std::string file = dir.file("w.trc"), mark = dir.file("unused"), err = dir.file("wrap.err");
    ASSERT_NO_FATAL_FAILURE(freshAttachedTrace(131072, file, mark, 0));
    const uint32_t maxFileSize = cb->maxFileSize;
    uint32_t limit = 0;
    // 2: err not opened; 10: the first wrap did not append; 11: a wrap past
    // the maximum was not dropped, 12: nor counted its records; 13:
    // it changed the file.
    const int outcome = zurtest::runInChild([&] {
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 2) < 0) return 2;
        int first = 0;
        if (nextWrap(file, &first) != 1) return 10;
        const std::string before = zurtest::readFile(file);
        // The records of one wrap, as many as each wrap holds.
        const uint32_t appended = extentOf(before, offsetof(trcTraceCB, count));
        cb->maxFileSize = static_cast<uint32_t>(before.size() - TRC_DATA_OFFSET) + 100;
        for (int k = 0; k < 2; ++k) {
            const uint64_t dropped = trcRecordsDropped.load();
            const int wrap = nextWrap(file, &first);
            if (wrap != 2) return 11;
            if (trcRecordsDropped.load() - dropped != appended) return 12;
            if (zurtest::readFile(file) != before) return 13;
        }
        return 0;
    });
    limit = cb->maxFileSize;
    cb->maxFileSize = maxFileSize;
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(countAsN(zurtest::readFile(err)),
              "Trace: the records of a wrap are not written to the trace file \"" + file +
                  "\": they would take it past its maximum size of " + std::to_string(limit) +
                  " bytes; trace records are dropped while it is full (N at this wrap).\n");
    cb->attachedMarker = 0;
}

// A listing of a trace file (fmt, flw, v7fmt with -fn; stat -fn too) reads
// its header under the file's lock, taken shared: while a writer holds it (an
// open-file lock, or a classic record lock, which names its process), the
// listing waits, then says so and ends with 1; another reader's lock keeps
// no listing out; a listing that waited for a writer in the middle of its
// write (the file emptied, as a new trace's on starts it anew) lists the
// file as the writer left it, whole.
TEST_F(TraceSegment, AListingReadsTheFileUnderItsLock) {
    const std::string file = dir.file("w.trc"), dump = dir.file("d.trc"), mark = dir.file("unused");
    ASSERT_NO_FATAL_FAILURE(freshAttachedTrace(131072, file, mark, 100));
    ASSERT_EQ(trc({"dmp", dump}).exitCode, 0);
    const std::string whole = zurtest::readFile(dump);
    const auto listedByW = [&](const char* action, const std::string& wait) {
        zurtest::ProcessOptions o = options();
        o.env["KIVTRC_TEST_LOCK_WAIT_MS"] = wait;
        std::vector<std::string> args{kTrcW, action, "-fn", dump};
        args.insert(args.end(), kKey.begin(), kKey.end());
        return zurtest::runProcess(args, o);
    };
    const auto ofdLock = [&](short kind) {
        const int fd = ::open(dump.c_str(), kind == F_WRLCK ? O_RDWR | O_CLOEXEC : O_RDONLY | O_CLOEXEC);
        struct flock fl {};
        fl.l_type = kind;
        fl.l_whence = SEEK_SET;
        EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
        return fd;
    };
    for (const char* action : {"fmt", "flw", "v7fmt"}) {
        SCOPED_TRACE(action);
        const zurtest::ProcessResult unlocked = listedByW(action, "300");
        ASSERT_EQ(unlocked.exitCode, 0) << unlocked.out;
        if (std::string(action) != "flw") {
            EXPECT_EQ(listed(unlocked.out).size(), 100u);
        }
        {
            SCOPED_TRACE("a writer's open-file lock");
            const int fd = ofdLock(F_WRLCK);
            const zurtest::ProcessResult r = listedByW(action, "300");
            EXPECT_EQ(r.out, "Unable to read file \"" + dump +
                                 "\": another process held the trace file's lock for 300 ms.\n");
            EXPECT_EQ(r.exitCode, 1);
            close(fd);
        }
        if (geteuid() == 0) {  // the holding child drops its groups: root only
            SCOPED_TRACE("a writer's classic record lock");
            zurtest::OtherUserLock other(dump, F_WRLCK, 0, 0, getuid(), getgid(), zurtest::LockWay::record);
            ASSERT_TRUE(other.locked());
            const zurtest::ProcessResult r = listedByW(action, "300");
            EXPECT_EQ(r.out, "Unable to read file \"" + dump + "\": process " + std::to_string(other.pid()) +
                                 " held the trace file's lock for 300 ms.\n");
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(other.release());
        }
        {
            SCOPED_TRACE("a reader's lock");
            const int fd = ofdLock(F_RDLCK);
            const zurtest::ProcessResult r = listedByW(action, "300");
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_EQ(r.out, unlocked.out);
            close(fd);
        }
    }
    {
        SCOPED_TRACE("stat of the file, a writer's lock held");
        const int fd = ofdLock(F_WRLCK);
        const zurtest::ProcessResult r = listedByW("stat", "300");
        EXPECT_EQ(r.out, "Trace status from file '" + dump + "'\nUnable to read file \"" + dump +
                             "\": another process held the trace file's lock for 300 ms.\n");
        EXPECT_EQ(r.exitCode, 1);
        close(fd);
        EXPECT_EQ(listedByW("stat", "300").exitCode, 0) << "the lock let go";
    }
    {
        SCOPED_TRACE("a writer midway");
        const int fd = ofdLock(F_WRLCK);
        ASSERT_EQ(truncate(dump.c_str(), 0), 0);
        zurtest::PipedProcessOptions po = heldAtOffFile(options(), dir.file("unused"), "0");
        po.env.erase("LD_PRELOAD");
        po.env["KIVTRC_TEST_STOP_AT_WAIT"] = "F";
        std::vector<std::string> args{kTrcW, "fmt", "-fn", dump};
        args.insert(args.end(), kKey.begin(), kKey.end());
        zurtest::PipedProcess fmt(args, po);
        fmt.closeInput();
        AtExit letGo{[&] { kill(fmt.pid(), SIGCONT); }};
        ASSERT_TRUE(sampletest::waitFor([&] {
            return sampletest::mainThreadState(fmt.pid()) == 'T' || !fmt.running();
        }));
        EXPECT_TRUE(fmt.running()) << "the listing did not wait for the writer";
        // The writer finishes: the file whole again, its lock let go.
        ASSERT_EQ(pwrite(fd, whole.data(), whole.size(), 0), static_cast<ssize_t>(whole.size()));
        close(fd);
        kill(fmt.pid(), SIGCONT);
        EXPECT_EQ(listed(fmt.readToEnd(60)).size(), 100u);
        EXPECT_EQ(fmt.wait(60).exitCode, 0);
    }
    cb->attachedMarker = 0;
}
