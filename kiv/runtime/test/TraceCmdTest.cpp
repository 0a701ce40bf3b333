// TraceCmdTest.cpp - the trace command kivtrc driving the trace of a
// running sample program, process against process on real queues and
// shared memory: on with a small buffer and a trace file that the tracing
// threads wrap into, a second on, status, filters, the three listings with
// thread names, dump, clear, resetlock, off while the program is attached,
// and the program's detach removing the segment.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "IpcTestSupport.h"
#include "SampleInstance.h"
#include "ZurTest.h"
#include "kivtrcrec.h"
#include "ossIPC.h"
#include "ossParam.h"

namespace {

using sampletest::kSample;
const std::string kCmd = zurtest::buildPath("kiv/runtime/test/kivcmd");
const std::string kTrc = zurtest::buildPath("kiv/runtime/kivtrc");
const std::vector<std::string> kKey{"-db", "sample", "-app", "-schema", "q1"};

int number(const std::string& text, const std::string& label) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(label + " *(-?[0-9]+)\n"))) return -1;
    return std::stoi(m[1]);
}

int lines(const std::string& text, const std::string& pattern) {
    std::regex re(pattern);
    return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), re),
                                          std::sregex_iterator()));
}

// Runs f when it goes out of scope: a test's clean-up (a stopped program
// let go on, a trace killed) that a failed assertion does not skip.
struct AtExit {
    std::function<void()> f;
    ~AtExit() { f(); }
};

// A message of another sender in a program's queue, of the type every
// queue message has by default.
struct ForeignMessage {
    long type;
    char text[8];
};

// The state letter of process pid (field 3 of /proc/<pid>/stat), '?' when
// it cannot be read.
char processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

// The messages waiting in queue qid, -1 when it cannot be read.
long messagesIn(long qid) {
    msqid_ds ds{};
    if (msgctl(static_cast<int>(qid), IPC_STAT, &ds) != 0) return -1;
    return static_cast<long>(ds.msg_qnum);
}

// Takes the first message of queue qid, without waiting: its text as a
// foreign message holds it, "" when there is none.
std::string takeForeign(long qid) {
    ForeignMessage m{};
    if (msgrcv(static_cast<int>(qid), &m, sizeof m.text, 0, IPC_NOWAIT | MSG_NOERROR) < 0) return "";
    return std::string(m.text, strnlen(m.text, sizeof m.text));
}

class TraceCmd : public sampletest::SampleInstance {
protected:
    void SetUp() override {
        SampleInstance::SetUp();
        if (!HasFatalFailure()) createDbWithStatusPackage();
    }
    void TearDown() override {
        if (stoppedPid > 0) kill(stoppedPid, SIGCONT);
        SampleInstance::TearDown();
        // A trace that a test which failed midway left on (the program is
        // killed by now) would outlive the private folder and its key file.
        const std::string token = prefix.empty() ? "inst1.SAMPLE.Q1.APP" : prefix;
        ipctest::removeSegmentAndKeyFile(tmp + "/" + token + ".TRC");
    }
    // Starts the traced program; it detaches from a stopped trace detach
    // seconds after it sees the Stop.  With fileLimitBlocks, it runs under
    // that file-size limit (the shell's ulimit -f, in blocks of 512 bytes),
    // its standard error joined to its output (as with stderrJoined).
    void start(int detach = 1, int fileLimitBlocks = 0, bool stderrJoined = false) {
        zurtest::PipedProcessOptions o;
        o.env["ZUR_INSTANCE"] = inst;
        o.env["TMPDIR"] = tmp;
        o.workDir = dir.path();
        std::vector<std::string> args{kSample, "SAMPLE", "QUALIFIER=Q1", "LOGDIR=" + dir.path(),
                                      "PATH=" + dir.path(), "LOGSTDOUT=Y"};
        if (fileLimitBlocks > 0)
            args.insert(args.begin(), {"/bin/sh", "-c",
                                       "ulimit -f " + std::to_string(fileLimitBlocks) +
                                           " && exec \"$0\" \"$@\" 2>&1"});
        else if (stderrJoined)
            args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
        sample = std::make_unique<zurtest::PipedProcess>(args, o);
        ASSERT_TRUE(sample->writeOnce(
            "startup\nprefix APP\nmainconn SAMPLE\nqueue\nwaits 100 300 2 4\ntrcwait " +
            std::to_string(detach) +
            "\nworker tracer t1\nworker tracer t2\nwaitstate t1 4\nwaitstate t2 4\nengine 0\n"
            "exit 0\n"));
        sample->closeInput();
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (got.find("engine started\n") == std::string::npos &&
               std::chrono::steady_clock::now() < end) {
            std::string piece = sample->read(1, 1);
            if (piece.empty() && !sample->running()) break;
            got += piece;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_search(got, m, std::regex("prefix 0 (\\S+)\n"))) << got;
        prefix = m[1];
    }
    // kivtrc with args (and the program's key), run in workDir (the traced
    // program's folder by default).
    // env: more of its environment.
    zurtest::ProcessResult trc(std::vector<std::string> args, bool key = true, const std::string& workDir = "",
                               const std::map<std::string, std::string>& env = {}) {
        args.insert(args.begin(), kTrc);
        if (key) args.insert(args.end(), kKey.begin(), kKey.end());
        zurtest::ProcessOptions o;
        for (const auto& [k, v] : env) o.env[k] = v;
        o.env["ZUR_INSTANCE"] = inst;
        o.env["TMPDIR"] = tmp;
        o.env["TZ"] = "UTC";
        o.workDir = workDir.empty() ? dir.path() : workDir;
        o.timeoutSeconds = 60;
        return zurtest::runProcess(args, o);
    }
    // The shared segment of the trace, or -1 when there is none.  Asked by
    // the key of the trace's key file, so only while that file is there: once
    // it is gone, another test's new key file may have its inode and key, and
    // the segment is checked by the id taken before (IpcTestSupport.h).
    int segment() {
        std::string key = tmp + "/" + prefix + ".TRC";
        if (!zurtest::fileExists(key)) return -1;
        OSSIPCResID id{};
        if (!ipctest::segmentIdUnder(key, &id)) return -1;
        return shmget(static_cast<key_t>(id.id), 0, 0);
    }
    // Turns the trace on with a buffer of 128 KB and waits until the
    // program has attached to the segment (the trace command has detached
    // again); *shm is the segment.
    void onAndAttached(int* shm, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args{"on", "-b", "128K"};
        args.insert(args.end(), more.begin(), more.end());
        const zurtest::ProcessResult on = trc(args);
        ASSERT_EQ(on.exitCode, 0) << on.out << on.err << traceAndProgram();
        *shm = segment();
        ASSERT_GE(*shm, 0) << on.out << traceAndProgram();
        ASSERT_TRUE(waitFor([&] {
            shmid_ds ds{};
            return shmctl(*shm, IPC_STAT, &ds) == 0 && ds.shm_nattch == 1u;
        })) << on.out << traceAndProgram();
    }
    // For a failure's message: the trace segment under the program's key
    // (its size, attachments and the block's state, marker and lock bytes),
    // the program's queue (what waits in it, who last put and took a
    // message), and the program's state, what it has written so far on its
    // standard output (read without waiting for more) and its log file.
    std::string traceAndProgram() {
        std::string said = "\nsegment: ";
        const int shm = segment();
        shmid_ds ds{};
        if (shm < 0 || shmctl(shm, IPC_STAT, &ds) != 0) {
            said += "none";
        } else {
            said += std::to_string(ds.shm_segsz) + " bytes, " + std::to_string(ds.shm_nattch) + " attached";
            void* at = ds.shm_segsz >= sizeof(trcTraceCB) ? shmat(shm, nullptr, SHM_RDONLY)
                                                           : reinterpret_cast<void*>(-1);
            if (at != reinterpret_cast<void*>(-1)) {
                const auto* b = static_cast<const trcTraceCB*>(at);
                said += ", state " + std::to_string(b->state) + ", attached marker " +
                        std::to_string(b->attachedMarker) + ", lock A " + std::to_string(b->lockA) +
                        ", lock B " + std::to_string(b->lockB);
                shmdt(at);
            }
        }
        const std::string queueKey = tmp + "/" + prefix + ".IPC";
        OSSIPCQueResID qid{};
        unsigned int code = 0;
        msqid_ds qs{};
        if (!prefix.empty() && zurtest::fileExists(queueKey) &&
            kivIpcQueueId(queueKey.c_str(), &qid, &code)) {
            const int q = msgget(static_cast<key_t>(qid.ids[0]), 0);
            if (q >= 0 && msgctl(q, IPC_STAT, &qs) == 0)
                said += "\nprogram's queue: " + std::to_string(qs.msg_qnum) + " waiting, last put by " +
                        std::to_string(qs.msg_lspid) + ", last taken by " + std::to_string(qs.msg_lrpid);
        }
        if (sample) {
            said += "\nprogram " + std::to_string(sample->pid()) + " " +
                    (sample->running() ? "running" : "ended") + ", state " + processState(sample->pid()) +
                    ", its output:\n" + sample->read(std::string::npos, 0);
            const std::string log = dir.file("kivsample.log");
            if (zurtest::fileExists(log)) said += "its log:\n" + zurtest::readFile(log);
        }
        return said;
    }
    // Starts the traced program and stops it (SIGSTOP, as a loaded machine
    // may hold it) so that it takes nothing from its queue, *qid; the test's
    // end lets it go on again, whatever the test did.
    void startStopped(long* qid) {
        ASSERT_NO_FATAL_FAILURE(start());
        *qid = ipctest::queueIdUnder(tmp + "/" + prefix + ".IPC");
        ASSERT_GE(*qid, 0);
        stoppedPid = sample->pid();
        ASSERT_EQ(kill(stoppedPid, SIGSTOP), 0);
        ASSERT_TRUE(waitFor([&] { return processState(stoppedPid) == 'T'; }));
    }
    // on ended with 1, having turned the trace on and then, for the reason
    // why (a pattern) says, off again: no segment of it is left.
    // An on whose program did not attach: it says why (a pattern), and not
    // that the trace is on; it ends with 1 and leaves nothing of the trace.
    void expectOnUndone(const zurtest::ProcessResult& on, const std::string& why) {
        EXPECT_EQ(on.exitCode, 1);
        EXPECT_TRUE(std::regex_match(on.out, std::regex(why))) << on.out;
        EXPECT_EQ(segment(), -1) << "the new trace was left";
    }
    // Stops the sample program with the stop command and waits for its end.
    void stopSample() {
        zurtest::ProcessOptions o;
        o.env["ZUR_INSTANCE"] = inst;
        o.env["TMPDIR"] = tmp;
        o.env["KIVCMD_SLEEP_MS"] = "100";
        o.workDir = dir.path();
        zurtest::runProcess({kCmd, dir.path(), prefix, "STOP"}, o);
        sample->readToEnd(60);
        sample->wait(30);
    }
    // The loops each tracing thread of the sample program has finished, by
    // thread name: the threads show them in their system names ("t1 41").
    std::map<std::string, long> tracerLoops() {
        std::map<std::string, long> loops;
        const std::string tasks = "/proc/" + std::to_string(sample->pid()) + "/task";
        DIR* d = opendir(tasks.c_str());
        if (d == nullptr) return loops;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            // A thread that ended since the listing has no name to read.
            std::ifstream in(tasks + "/" + e->d_name + "/comm");
            std::string comm;
            std::getline(in, comm);
            comm += "\n";
            std::smatch m;
            if (std::regex_match(comm, m, std::regex("(t[12]) ([0-9]+)\n"))) loops[m[1]] = std::stol(m[2]);
        }
        closedir(d);
        return loops;
    }
    template <typename P>
    static bool waitFor(P pred) {
        for (int k = 0; k < 600 && !pred(); ++k) usleep(50000);
        return pred();
    }
    std::string prefix;
    pid_t stoppedPid = -1;  // the program startStopped stopped
};

TEST_F(TraceCmd, TraceOfARunningProgramFromOnToItsDetach) {
    start();
    ASSERT_EQ(prefix, "inst1.SAMPLE.Q1.APP");
    const std::string file = dir.file("run.trc"), dump = dir.file("dump.trc");

    // on: the size raised to the smallest segment, a segment of mode 0600.
    auto on = trc({"on", "-b", "100K", "-fn", file});
    EXPECT_TRUE(std::regex_match(on.out, std::regex("Buffer size adjusted to 131072\n"
                                                    "Trace is turned on, with IPC key "
                                                    "'0x[0-9a-f]{8}'\n")))
        << on.out;
    int shm = segment();
    ASSERT_GE(shm, 0);
    shmid_ds ds{};
    ASSERT_EQ(shmctl(shm, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_segsz, 131072u);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0600);
    // The program attaches; its threads record until the buffer wraps into
    // the trace file.
    EXPECT_TRUE(waitFor([&] { return shmctl(shm, IPC_STAT, &ds) == 0 && ds.shm_nattch == 1u; }));
    // (The file's listing is checked once the program has ended and nothing
    // appends to it any more.)
    std::string fileStat;
    ASSERT_TRUE(waitFor([&] {
        fileStat = trc({"stat", "-fn", file}, false).out;
        return number(fileStat, "Num Entries:") > 0;
    })) << fileStat;
    int appended = number(fileStat, "Num Entries:");

    // A second on: nothing changes.
    EXPECT_EQ(trc({"on"}).out, "Trace is already on, no action taken.\n");

    auto st = trc({"stat"});
    EXPECT_TRUE(std::regex_search(st.out, std::regex("^Trace status from buffer with IPC key "
                                                     "'0x[0-9a-f]{8}'\n")))
        << st.out;
    EXPECT_NE(st.out.find("  Unique Name:       inst1.SAMPLE.Q1.APP\n"), std::string::npos);
    EXPECT_NE(st.out.find("Replication version info:\n  kivsample 9.7.4\n"), std::string::npos);
    EXPECT_NE(st.out.find("Buffer Size: 131072\n"), std::string::npos);
    EXPECT_NE(st.out.find("LogDiagLvl : 1,2,3,4,5,6\nStatus:      Running\n"), std::string::npos);
    EXPECT_EQ(st.out.find("Module-level"), std::string::npos);
    auto sl = trc({"statlong"});
    EXPECT_TRUE(std::regex_search(
        sl.out, std::regex("\nModule-level version information:\n"
                           "  name           apar      compiled\n"
                           "  ordlist        A000001   [A-Z][a-z]{2} [0-9 ]{2} [0-9]{4} "
                           "[0-9]{2}:[0-9]{2}:[0-9]{2}\n")))
        << sl.out;

    // The listings of the buffer, with -d for the output only.
    auto fmt = trc({"fmt", "-d", "2"});
    EXPECT_NE(fmt.out.find("----------- Thread Specific Data Begin -----------\n"),
              std::string::npos);
    EXPECT_TRUE(std::regex_search(fmt.out, std::regex("tid = 0x[0-9a-f]{16}, THREAD NAME:t1\n")));
    EXPECT_NE(fmt.out.find("         sampleStep2 fnc_data \"tracer         \" lvl 2\n"
                           "         Object 1 of type \"String\": \n         \"t1\"\n"),
              std::string::npos);
    EXPECT_EQ(fmt.out.find("fnc_entry"), std::string::npos);
    auto flw = trc({"flw"});
    EXPECT_TRUE(std::regex_search(flw.out, std::regex("\npid = [0-9]+, tid = 0x[0-9a-f]{16} thr = t2\n")));
    EXPECT_TRUE(std::regex_search(flw.out, std::regex("\n[0-9]+ +\\| sampleStep2 fnc_data \"tracer         \" lvl 2\n")));
    auto v7 = trc({"v7fmt"});
    EXPECT_GT(lines(v7.out, "\n *t[12]\n"), 0);
    EXPECT_NE(trc({"diag"}).out, "");
    EXPECT_NE(trc({"diag"}).out.find("Global filter = 1,2,3,4\n"), std::string::npos);

    // dmp: a new file from the whole buffer, copied under the buffer's lock.
    // The buffer holds records since the file took its first ones (a wrap
    // overwrites the oldest records, it never empties the buffer).  The dump
    // holds still: its listing has every record its header counts.
    EXPECT_EQ(trc({"dmp", dump}).out, "");
    const std::string dumpStat = trc({"stat", "-fn", dump}, false).out;
    EXPECT_GT(number(dumpStat, "Num Entries:"), 0) << dumpStat;
    EXPECT_EQ(lines(trc({"fmt", "-fn", dump}, false).out, "\n[0-9]+ +pid = [0-9]+, tid = 0x[0-9a-f]{16} thr = "),
              number(dumpStat, "Num Entries:"));
    EXPECT_EQ(trc({"dmp", file}).out, "Already tracing directly to file \"" + file + "\"\n");
    // A dump name in a folder that every user may write (run by root only):
    // what uid 65534 planted there (a FIFO, a link to its own file, its own
    // file) is neither written nor removed; the dump says it cannot update it.
    if (geteuid() == 0) {
        zurtest::TempDir shared;
        ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
        const std::pair<std::string, std::string> planted[] = {
            {"fifo", "it is not a regular file (a FIFO, socket or device)"},
            {"link", "it is a symbolic link"},
            {"file", "it is a file of another user (uid 65534)"},
        };
        for (const auto& [kind, why] : planted) {
            SCOPED_TRACE(kind);
            const std::string name = shared.file("dump." + kind), victim = shared.file("victim." + kind);
            ASSERT_EQ(zurtest::plantAsOtherUser(name, victim, kind, "another user's data\n"), 0);
            EXPECT_EQ(trc({"dmp", name}).out, "Unable to update file \"" + name + "\": " + why + ".\n");
            EXPECT_EQ(zurtest::plantedChange(name, victim, kind, "another user's data\n"), "");
        }
    }

    // Global level 0: nothing records; clr empties the buffer.
    EXPECT_EQ(trc({"-d", "0"}).out, "");
    // A record whose writer passed the level test just before the change may
    // still land.  Once each tracing thread has finished a loop that it began
    // after the change (two loops after a count taken now), every such record
    // has landed and nothing records any more.
    const std::map<std::string, long> loopsThen = tracerLoops();
    ASSERT_EQ(loopsThen.size(), 2u);
    ASSERT_TRUE(waitFor([&] {
        const std::map<std::string, long> now = tracerLoops();
        for (const auto& [thread, loops] : loopsThen)
            if (!now.count(thread) || now.at(thread) < loops + 2) return false;
        return true;
    }));
    EXPECT_EQ(trc({"clr"}).out, "");
    const std::string cleared = trc({"stat"}).out;
    EXPECT_NE(cleared.find("Num Entries: 0\n"), std::string::npos) << cleared;
    EXPECT_NE(cleared.find("LogDiagLvl : 0\n"), std::string::npos);
    // A filter of the data level for the sample component only.
    EXPECT_EQ(trc({"-df", "sample", "2"}).out, "");
    EXPECT_EQ(trc({"diag"}).out, "\nDiag Settings\n=============\nGlobal filter = 0\n"
                                 "Component: \"Sample\" = 2\n\n");
    // A record of a tracing thread that passed an earlier level test may
    // still land after the clear above; once both threads have written a
    // data record under the filter, each has written whatever it had begun
    // before it.  Cleared once more, the buffer then takes only data records.
    std::string filtered;
    auto dataOfBoth = [&] {
        filtered = trc({"fmt"}).out;
        auto of = [&](const std::string& thread) {
            return filtered.find("sampleStep2 fnc_data \"tracer         \" lvl 2\n"
                                 "         Object 1 of type \"String\": \n         \"" +
                                 thread + "\"\n") != std::string::npos;
        };
        return of("t1") && of("t2");
    };
    ASSERT_TRUE(waitFor(dataOfBoth)) << filtered;
    EXPECT_EQ(trc({"clr"}).out, "");
    ASSERT_TRUE(waitFor(dataOfBoth)) << filtered;
    EXPECT_EQ(filtered.find("fnc_entry"), std::string::npos);
    EXPECT_EQ(filtered.find("fnc_exit"), std::string::npos);

    EXPECT_EQ(trc({"resetlock"}).out, "");

    // off while the program is attached: the segment stays, in Stop.
    EXPECT_EQ(trc({"off"}).out,
              "Trace is turned off.\nUnable to free the trace buffer at this time.\nThe \"APP\" "
              "application will free the trace buffer while it is running or when it is "
              "restarted.\nUse the kivtrc \"kill\" option to free the trace buffer, if the "
              "\"APP\" application is stopped.\n");
    // The program sees Stop, detaches after its wait and removes the segment,
    // then its key file.
    EXPECT_TRUE(waitFor([&] { return shmctl(shm, IPC_STAT, &ds) != 0; }));
    EXPECT_TRUE(waitFor([&] { return !zurtest::fileExists(tmp + "/" + prefix + ".TRC"); }));
    EXPECT_EQ(trc({"stat"}).out, "Trace is not on.\n");
    stopSample();

    // The trace file kept its records, the last append among them.  Nothing
    // appends to it any more: its listing has every record its header
    // counts, with the names of both threads.
    fileStat = trc({"stat", "-fn", file}, false).out;
    EXPECT_GE(number(fileStat, "Num Entries:"), appended) << fileStat;
    EXPECT_EQ(number(fileStat, "Buffer Size:"), number(fileStat, "Buffer Used:")) << fileStat;
    EXPECT_NE(fileStat.find("LogDiagLvl : N/A\nStatus:      N/A\n"), std::string::npos) << fileStat;
    const std::string fromFile = trc({"fmt", "-fn", file}, false).out;
    EXPECT_EQ(lines(fromFile, "\n[0-9]+ +pid = [0-9]+, tid = 0x[0-9a-f]{16} thr = "),
              number(fileStat, "Num Entries:"));
    EXPECT_GT(lines(fromFile, "thr = t1\n"), 0);
    EXPECT_GT(lines(fromFile, "thr = t2\n"), 0);
}

// A program that ends detaches its trace: the segment stays for the trace
// command, and off or kill free it as after any detach.
// on with a relative -fn, given in a folder other than the traced
// program's: the program writes the file in the folder that kivtrc vetted
// (kivtrc's current folder), never a file of that name in its own folder.
TEST_F(TraceCmd, RelativeTraceFileIsWrittenInTheFolderKivtrcVetted) {
    start();
    const std::string admin = dir.file("admin");
    ASSERT_EQ(mkdir(admin.c_str(), 0700), 0);
    ASSERT_EQ(trc({"on", "-b", "128K", "-fn", "run.trc"}, true, admin).exitCode, 0);
    // The tracing threads wrap the buffer into the file.
    std::string fileStat;
    ASSERT_TRUE(waitFor([&] {
        fileStat = trc({"stat", "-fn", admin + "/run.trc"}, false).out;
        return number(fileStat, "Num Entries:") > 0;
    })) << fileStat;
    EXPECT_FALSE(zurtest::fileExists(dir.file("run.trc"))) << "written in the traced program's own folder";
    // A dump to the same relative name from kivtrc's folder is the file
    // traced to directly.
    EXPECT_EQ(trc({"dmp", "run.trc"}, true, admin).out, "Already tracing directly to file \"" + admin + "/run.trc\"\n");
    EXPECT_EQ(trc({"off"}).exitCode, 0);
    stopSample();
}

// The names in folder that a new trace file or dump of its own left
// behind (".kivtrc-new.*").
std::vector<std::string> leftBehind(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return {"(the folder cannot be read)"};
    while (dirent* e = readdir(d))
        if (std::strncmp(e->d_name, ".kivtrc-new.", 12) == 0) names.push_back(e->d_name);
    closedir(d);
    return names;
}

// A folder whose file system makes no file without a name (a network,
// removable or user-space file system), and may exchange no names and keep
// no second names either: on makes the trace file, new or over the earlier
// one, and dmp its dump, as a file of their own under a short name that
// then takes the name; each file is a trace file of mode 0600 and nothing
// else is left in the folder.
TEST_F(TraceCmd, TraceFileAndDumpAreMadeWhereTheFileSystemMakesNoUnnamedFile) {
    const std::string shim = zurtest::buildPath("testing/libzur_no_unnamed_files.so");
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
    };
    const std::vector<Case> cases{
        {"no unnamed files", {{"LD_PRELOAD", shim}}},
        {"no unnamed files, no rename flags", {{"LD_PRELOAD", shim}, {"ZUR_TEST_NO_RENAME_FLAGS", "1"}}},
        {"no unnamed files, no rename flags, no second names",
         {{"LD_PRELOAD", shim}, {"ZUR_TEST_NO_RENAME_FLAGS", "1"}, {"ZUR_TEST_NO_LINKS", "1"}}},
    };
    const std::string file = dir.file("nt.trc"), dump = dir.file("nt-dump.trc");
    auto inode = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    auto isTraceFile = [&](const std::string& path) {
        const std::string s = trc({"stat", "-fn", path}, false).out;
        struct stat st {};
        return stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == 0600 && number(s, "Num Entries:") >= 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ino_t earlier = inode(file);
        ASSERT_NO_FATAL_FAILURE(start());
        const zurtest::ProcessResult on = trc({"on", "-b", "128K", "-fn", file}, true, "", c.env);
        EXPECT_EQ(on.exitCode, 0) << on.out << on.err << traceAndProgram();
        EXPECT_TRUE(std::regex_match(on.out, std::regex("Trace is turned on, with IPC key '0x[0-9a-f]{8}'\n")))
            << on.out;
        EXPECT_TRUE(isTraceFile(file));
        EXPECT_NE(inode(file), earlier) << "the earlier trace file was not replaced";
        // A dump where nothing is, then over that dump.
        (void)unlink(dump.c_str());
        EXPECT_EQ(trc({"dmp", dump}, true, "", c.env).out, "");
        EXPECT_TRUE(isTraceFile(dump));
        const ino_t first = inode(dump);
        EXPECT_EQ(trc({"dmp", dump}, true, "", c.env).out, "");
        EXPECT_TRUE(isTraceFile(dump));
        EXPECT_NE(inode(dump), first) << "the earlier dump was not replaced";
        EXPECT_EQ(leftBehind(dir.path()), std::vector<std::string>{});
        EXPECT_EQ(trc({"kill"}).out, "Forcing trace off...\n");
        stopSample();
    }
}

// Where the folder makes no file without a name, a signal that ends dmp
// as it makes the new dump's own short-named file (held by the test pause
// library right after that file's open, the signal sent then) removes that
// file:
// nothing is left in the folder but the earlier dump, as it was.  (on makes
// its file with the ending signals held off: a signal ends it only after.)
TEST_F(TraceCmd, SignalThatEndsDmpLeavesNoFileOfItsOwnWhereTheFileSystemMakesNoUnnamedFile) {
    start();
    int shm = -1;
    ASSERT_NO_FATAL_FAILURE(onAndAttached(&shm));
    const std::string file = dir.file("nt.trc"), mark = dir.file("dmp.held"), go = dir.file("dmp.go");
    const std::string shim = zurtest::buildPath("testing/libzur_no_unnamed_files.so");
    zurtest::PipedProcessOptions po;
    po.env["ZUR_INSTANCE"] = inst;
    po.env["TMPDIR"] = tmp;
    po.env["TZ"] = "UTC";
    po.workDir = dir.path();
    po.env["LD_PRELOAD"] = shim + " " + zurtest::buildPath("testing/libzur_pause_at_open.so");
    po.env["ZUR_TEST_PAUSE_AFTER"] = ".kivtrc-new.*";
    po.env["ZUR_TEST_PAUSE_MARK"] = mark;
    po.env["ZUR_TEST_PAUSE_UNTIL"] = go;
    po.env["ZUR_TEST_PAUSE_MS"] = "60000";
    std::vector<std::string> args{kTrc, "dmp", file};
    args.insert(args.end(), kKey.begin(), kKey.end());
    for (const bool withEarlier : {false, true}) {
        SCOPED_TRACE(withEarlier ? "over an earlier dump" : "where nothing is");
        std::remove(mark.c_str());
        std::remove(go.c_str());
        std::string earlier;
        if (withEarlier) {
            ASSERT_EQ(trc({"dmp", file}, true, "", {{"LD_PRELOAD", shim}}).out, "");
            earlier = zurtest::readFile(file);
            ASSERT_FALSE(earlier.empty());
        }
        zurtest::PipedProcess p(args, po);
        p.closeInput();
        ASSERT_TRUE(waitFor([&] { return zurtest::fileExists(mark) || !p.running(); }));
        ASSERT_TRUE(zurtest::fileExists(mark)) << "dmp was not held at its own file's open";
        EXPECT_EQ(leftBehind(dir.path()).size(), 1u) << "dmp's own file is not there";
        // The signal comes while the file is just made (it may be held off
        // there), and the pause then ends.
        ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
        zurtest::writeFile(go, "");
        EXPECT_EQ(p.wait(30).termSignal, SIGTERM);
        EXPECT_EQ(leftBehind(dir.path()), std::vector<std::string>{});
        if (withEarlier)
            EXPECT_TRUE(zurtest::readFile(file) == earlier) << "the earlier dump is not as it was";
        else
            EXPECT_FALSE(zurtest::fileExists(file));
    }
    EXPECT_EQ(trc({"kill"}).out, "Forcing trace off...\n");
    stopSample();
}

// A file made at the trace file's name while on makes the new trace's
// file (on held, by the test pause library, right after it opened the file
// without a name: its only open of "."): on says so in its own words, the
// words of a creation (no earlier trace file was there), leaves that file
// as it is and nothing else in the folder, and turns no trace on.  The
// file is the user's own, or another user's in a folder that every user
// may write.
TEST_F(TraceCmd, OnSaysAFileMadeAtTheNameWhileItMadeTheTraceFile) {
    start();
    zurtest::TempDir shared;
    ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
    const std::string mark = dir.file("on.held"), go = dir.file("on.go");
    const std::string own = dir.file("race.trc"), others = shared.file("race.trc");
    const std::string victim = shared.file("victim"), text = "made meanwhile\n";
    const struct {
        const char* name;
        std::string file;
        std::string folder;
        bool otherUser;
        std::string said;
    } cases[] = {
        {"the user's own file", own, dir.path(), false,
         "Unable to create file \"" + own +
             "\": a file was made at the name while the new trace file was made. It is left as "
             "it is.\n"},
        {"another user's file", others, shared.path(), true,
         "Unable to create file \"" + others + "\": it is a file of another user (uid 65534).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherUser && geteuid() != 0) continue;  // playing another user needs root
        std::remove(mark.c_str());
        std::remove(go.c_str());
        zurtest::PipedProcessOptions po;
        po.env["ZUR_INSTANCE"] = inst;
        po.env["TMPDIR"] = tmp;
        po.env["TZ"] = "UTC";
        po.workDir = dir.path();
        po.env["LD_PRELOAD"] = zurtest::buildPath("testing/libzur_pause_at_open.so");
        po.env["ZUR_TEST_PAUSE_AFTER"] = ".";
        po.env["ZUR_TEST_PAUSE_MARK"] = mark;
        po.env["ZUR_TEST_PAUSE_UNTIL"] = go;
        po.env["ZUR_TEST_PAUSE_MS"] = "60000";
        std::vector<std::string> args{kTrc, "on", "-b", "128K", "-fn", c.file};
        args.insert(args.end(), kKey.begin(), kKey.end());
        zurtest::PipedProcess p(args, po);
        p.closeInput();
        ASSERT_TRUE(waitFor([&] { return zurtest::fileExists(mark) || !p.running(); }));
        ASSERT_TRUE(zurtest::fileExists(mark)) << "on was not held at its open of the new file";
        if (c.otherUser)
            ASSERT_EQ(zurtest::plantAsOtherUser(c.file, victim, "file", text), 0);
        else
            zurtest::writeFile(c.file, text);
        zurtest::writeFile(go, "");
        const std::string out = p.readToEnd(60);
        const zurtest::ProcessResult r = p.wait(30);
        EXPECT_EQ(out, c.said + "Trace failed to start with return code 3000.\n"
                           "Key token was '" + prefix + "'\nIPC key was   'UNKNOWN'\n");
        EXPECT_EQ(r.exitCode, 1);
        if (c.otherUser)
            EXPECT_EQ(zurtest::plantedChange(c.file, victim, "file", text), "");
        else
            EXPECT_EQ(zurtest::readFile(c.file), text);
        EXPECT_EQ(leftBehind(c.folder), std::vector<std::string>{});
        EXPECT_EQ(trc({"stat"}).out, "Trace is not on.\n");
    }
    stopSample();
}

TEST_F(TraceCmd, ProgramThatEndsLeavesItsTraceDetached) {
    const struct {
        const char* name;
        const char* command;
        const char* said;
    } cases[] = {
        {"off frees it", "off", "Trace is turned off.\n"},
        {"kill frees it", "kill", "Forcing trace off...\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        int shm = -1;
        ASSERT_NO_FATAL_FAILURE(onAndAttached(&shm));
        stopSample();
        shmid_ds ds{};
        ASSERT_EQ(shmctl(shm, IPC_STAT, &ds), 0) << "the segment outlives the program";
        EXPECT_EQ(ds.shm_nattch, 0u);
        EXPECT_EQ(trc({c.command}).out, c.said);
        EXPECT_NE(shmctl(shm, IPC_STAT, &ds), 0);
        EXPECT_FALSE(zurtest::fileExists(tmp + "/" + prefix + ".TRC"));
        EXPECT_EQ(trc({"stat"}).out, "Trace is not on.\n");
    }
}

// kill of a segment in Stop that a killed program left attached removes the
// segment's key file and no file of the working folder.
TEST_F(TraceCmd, KillOfAStopSegmentRemovesOnlyItsKeyFile) {
    zurtest::writeFile(dir.file(".TRC"), "not a key file");
    start();
    int shm = -1;
    ASSERT_NO_FATAL_FAILURE(onAndAttached(&shm));
    ASSERT_EQ(kill(sample->pid(), SIGKILL), 0);
    sample->wait(30);
    // Its tracing threads record under lock A: the kill may have caught one
    // holding it (likely on a busy machine, where a holder is often
    // preempted), and off would wait for it for ever.  resetlock frees the
    // lock the killed program leaked, as after any such kill.
    EXPECT_EQ(trc({"resetlock"}).out, "");
    // The killed program never detached: off leaves the segment in Stop.
    EXPECT_NE(trc({"off"}).out.find("Unable to free the trace buffer at this time.\n"),
              std::string::npos);
    shmid_ds ds{};
    ASSERT_EQ(shmctl(shm, IPC_STAT, &ds), 0);
    EXPECT_EQ(trc({"kill"}).out, "Forcing trace off...\n");
    EXPECT_NE(shmctl(shm, IPC_STAT, &ds), 0);
    EXPECT_FALSE(zurtest::fileExists(tmp + "/" + prefix + ".TRC"));
    EXPECT_EQ(zurtest::readFile(dir.file(".TRC")), "not a key file");
    // The next start takes the killed program's receive queue over and
    // removes it.
    zurtest::ProcessOptions o;
    o.stdinText = "startup\nprefix APP\nqueue\ndelqueue\nexit 0\n";
    o.env["ZUR_INSTANCE"] = inst;
    o.env["TMPDIR"] = tmp;
    o.workDir = dir.path();
    o.timeoutSeconds = 60;
    auto next = zurtest::runProcess({kSample, "SAMPLE", "QUALIFIER=Q1", "LOGDIR=" + dir.path(),
                                     "PATH=" + dir.path()},
                                    o);
    EXPECT_NE(next.out.find("queue 0\n"), std::string::npos) << next.out;
}

TEST_F(TraceCmd, KillEndsATraceWithoutSignallingAProgram) {
    start();
    const zurtest::ProcessResult on = trc({"on", "-b", "128K"});
    ASSERT_EQ(on.exitCode, 0) << on.out << on.err << traceAndProgram();
    const int shm = segment();
    ASSERT_GE(shm, 0);
    EXPECT_EQ(trc({"kill"}).out, "Forcing trace off...\n");
    // Removed: gone, or, while the program (which may have attached by
    // then) still maps it, marked to go with the last detach; either way no
    // longer under its key, whose file is gone too.
    shmid_ds ds{};
    EXPECT_TRUE(shmctl(shm, IPC_STAT, &ds) != 0 || (ds.shm_perm.mode & SHM_DEST) != 0);
    EXPECT_FALSE(zurtest::fileExists(tmp + "/" + prefix + ".TRC"));
    EXPECT_TRUE(sample->running());
    EXPECT_EQ(trc({"off"}).out, "Trace is already off, no action taken.\n");
    stopSample();
    EXPECT_NE(shmctl(shm, IPC_STAT, &ds), 0) << "the program's end was the last detach";
}

// Every process of the user can write the trace segment: a control block
// whose segment size claims more than the segment holds never sizes a copy,
// a write or a listing.  The program's tracers record nothing more into it
// (before, they wrote on past the segment's end), and the listings and the
// dump say that the buffer is damaged instead of copying past the mapping.
TEST_F(TraceCmd, SegmentSizePastTheSegmentSizesNothing) {
    start();
    int shm = -1;
    ASSERT_NO_FATAL_FAILURE(onAndAttached(&shm));
    void* at = shmat(shm, nullptr, 0);
    ASSERT_NE(at, reinterpret_cast<void*>(-1));
    auto* cb = static_cast<trcTraceCB*>(at);
    const uint32_t real = cb->segmentSize;
    cb->segmentSize = 64u << 20;
    const std::map<std::string, long> before = tracerLoops();
    ASSERT_EQ(before.size(), 2u);
    // Both tracers go on through several loops, each writing its records.
    EXPECT_TRUE(waitFor([&] {
        std::map<std::string, long> now = tracerLoops();
        return !sample->running() ||
               (now["t1"] > before.at("t1") + 3 && now["t2"] > before.at("t2") + 3);
    }));
    EXPECT_TRUE(sample->running()) << "a tracer wrote past the segment";
    const std::string damaged = "Trace buffer is damaged, no action taken.\n";
    for (const char* listing : {"flw", "fmt", "v7fmt"}) EXPECT_EQ(trc({listing}).out, damaged);
    const std::string dump = dir.file("damaged.trc");
    EXPECT_EQ(trc({"dmp", dump}).out, damaged);
    EXPECT_FALSE(zurtest::fileExists(dump));
    cb->segmentSize = real;
    ASSERT_EQ(shmdt(at), 0);
    EXPECT_EQ(trc({"kill"}).out, "Forcing trace off...\n");
    stopSample();
}

// The program still holds the trace turned off a moment ago (off could not
// free the buffer; the program keeps it for its detach delay, 120 s here)
// and refuses every attach meanwhile: on, which sees it attached, says so at
// once, makes no trace and sends no attach message (the earlier segment is
// the one under the key), and ends with 1.
TEST_F(TraceCmd, OnWhileTheProgramStillHoldsTheTraceTurnedOffFailsAtOnce) {
    start(120);
    int shm = -1;
    ASSERT_NO_FATAL_FAILURE(onAndAttached(&shm));
    const zurtest::ProcessResult off = trc({"off"});
    EXPECT_EQ(off.exitCode, 0);
    EXPECT_EQ(off.out.rfind("Trace is turned off.\nUnable to free the trace buffer at this time.\n", 0), 0u)
        << off.out;
    const zurtest::ProcessResult on = trc({"on", "-b", "256K"});
    EXPECT_EQ(on.out,
              "The program still holds the trace turned off less than a minute ago and takes no "
              "other until it lets that trace go: the trace is not turned on. Try again a minute "
              "after the off.\n");
    EXPECT_EQ(on.exitCode, 1);
    EXPECT_EQ(segment(), shm) << "a new trace was made";
    const std::string stat = trc({"stat"}).out;
    EXPECT_NE(stat.find("\nStatus:      Stop\n"), std::string::npos) << stat;
    EXPECT_TRUE(sample->running());
    stopSample();
}

// The program that held the trace turned off a moment ago was killed (its
// marker stays set in the segment) and started again as another process,
// which holds nothing: on is not refused, whether another process keeps the
// earlier segment attached (a monitor, a hung listing) or two ons run at
// once; the new program attaches to the trace that on makes, which the
// other of two ons leaves as it is.
TEST_F(TraceCmd, OnAfterTheHolderWasKilledAndStartedAgainIsNotRefused) {
    const std::string refused = "The program still holds the trace turned off less than a minute ago";
    struct Case {
        const char* name;
        bool otherAttached;
        int ons;
    };
    for (const Case& c : {Case{"another process keeps the segment attached", true, 1},
                          Case{"two ons at once", false, 2}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start(120));
        int shm = -1;
        ASSERT_NO_FATAL_FAILURE(onAndAttached(&shm));
        const zurtest::ProcessResult off = trc({"off"});
        ASSERT_EQ(off.out.rfind("Trace is turned off.\nUnable to free the trace buffer at this time.\n", 0), 0u)
            << off.out;
        ASSERT_EQ(kill(sample->pid(), SIGKILL), 0);
        sample->wait(30);
        ASSERT_NO_FATAL_FAILURE(start(120));
        // The killed program's marker stays set; the test's own attach
        // stays for the first case only.
        void* at = shmat(shm, nullptr, SHM_RDONLY);
        ASSERT_NE(at, reinterpret_cast<void*>(-1));
        const AtExit detach{[&] {
            if (at != reinterpret_cast<void*>(-1)) shmdt(at);
        }};
        ASSERT_EQ(static_cast<const trcTraceCB*>(at)->attachedMarker, 0xFFFF);
        if (!c.otherAttached) {
            ASSERT_EQ(shmdt(at), 0);
            at = reinterpret_cast<void*>(-1);
        }
        std::vector<std::unique_ptr<zurtest::PipedProcess>> ons;
        for (int k = 0; k < c.ons; ++k) {
            zurtest::PipedProcessOptions o;
            o.env["ZUR_INSTANCE"] = inst;
            o.env["TMPDIR"] = tmp;
            o.env["TZ"] = "UTC";
            o.workDir = dir.path();
            std::vector<std::string> args{kTrc, "on", "-b", "128K"};
            args.insert(args.end(), kKey.begin(), kKey.end());
            ons.push_back(std::make_unique<zurtest::PipedProcess>(args, o));
        }
        // Of two ons at once, one makes the trace; the other finds it made
        // (already on) or fails to make its own, and leaves the first one's
        // trace as it is.  Neither says that the program holds the trace.
        std::string said;
        int turnedOn = 0;
        for (auto& on : ons) {
            const std::string out = on->readToEnd(60);
            const zurtest::ProcessResult end = on->wait(30);
            said += out;
            EXPECT_EQ(out.find(refused), std::string::npos) << out;
            if (std::regex_match(out, std::regex("Trace is turned on, with IPC key '0x[0-9a-f]{8}'\n"))) {
                EXPECT_EQ(end.exitCode, 0) << out;
                ++turnedOn;
            }
        }
        EXPECT_EQ(turnedOn, 1) << said;
        // The program started again attaches to the new trace.
        const int now = segment();
        EXPECT_NE(now, shm);
        EXPECT_TRUE(waitFor([&] {
            shmid_ds ds{};
            return now >= 0 && shmctl(now, IPC_STAT, &ds) == 0 && ds.shm_nattch == 1u;
        })) << said << traceAndProgram();
        trc({"kill"});
        stopSample();
    }
}

// A running program that takes the trace's attach message but does not
// attach to the buffer for a reason that on cannot see beforehand (here it
// still holds the trace turned off a moment ago, but the segment no longer
// shows it attached): on says so after its bounded wait, without having
// said that the trace is on, turns the trace it made off again, and ends
// with 1; nothing of the new trace is left, and the earlier trace's file,
// with the records its off wrote, is at the name again as it was.
TEST_F(TraceCmd, OnWhoseTraceTheProgramDoesNotAttachToFails) {
    start(120);
    const std::string file = dir.file("held.trc");
    int shm = -1;
    ASSERT_NO_FATAL_FAILURE(onAndAttached(&shm, {"-fn", file}));
    const zurtest::ProcessResult off = trc({"off"});
    EXPECT_EQ(off.exitCode, 0);
    EXPECT_EQ(off.out.rfind("Trace is turned off.\nUnable to free the trace buffer at this time.\n", 0), 0u)
        << off.out;
    const std::string earlier = zurtest::readFile(file);
    ASSERT_GT(earlier.size(), size_t{TRC_DATA_OFFSET}) << "the off wrote no records";
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    void* at = shmat(shm, nullptr, 0);
    ASSERT_NE(at, reinterpret_cast<void*>(-1));
    static_cast<trcTraceCB*>(at)->attachedMarker = 0;
    ASSERT_EQ(shmdt(at), 0);
    const zurtest::ProcessResult on = trc({"on", "-b", "256K", "-fn", file});
    expectOnUndone(on,
                   "The program took the trace's attach message but did not attach to the "
                   "trace buffer within 30 s \\(a program that still holds a trace turned "
                   "off less than a minute ago takes no other\\): the trace is turned off "
                   "again.\n");
    EXPECT_TRUE(zurtest::readFile(file) == earlier) << "the earlier trace file was not kept";
    struct stat after {};
    EXPECT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 1u);
    EXPECT_EQ(leftBehind(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(trc({"stat"}).out, "Trace is not on.\n");
    EXPECT_TRUE(sample->running());
    stopSample();
}

// The program stopped (SIGSTOP, as a loaded machine may hold it) so that it
// does not take on's attach message within on's 10 s: on takes its message
// back, says so, turns the trace it made off again and ends with 1; the
// program, going on, finds no attach message to take late (a trace it would
// not attach to, unseen).  Another sender's message that waits before on's
// in the program's queue stays there: on takes back its own alone.
TEST_F(TraceCmd, OnWhoseAttachMessageTheProgramDoesNotTakeTakesItBackAndFails) {
    long qid = -1;
    ASSERT_NO_FATAL_FAILURE(startStopped(&qid));
    ForeignMessage other{1, "other"};
    ASSERT_EQ(msgsnd(static_cast<int>(qid), &other, sizeof other.text, IPC_NOWAIT), 0);
    const zurtest::ProcessResult on = trc({"on", "-b", "128K"});
    expectOnUndone(on,
                   "The program did not take the trace's attach message from its queue "
                   "within 10 s, and the message is taken back: the trace is turned off "
                   "again.\n");
    EXPECT_EQ(takeForeign(qid), "other") << "on took another sender's message";
    EXPECT_EQ(messagesIn(qid), 0) << "on's attach message was left";
    ASSERT_EQ(kill(sample->pid(), SIGCONT), 0);
    EXPECT_EQ(trc({"stat"}).out, "Trace is not on.\n");
    EXPECT_TRUE(sample->running());
    stopSample();
}

// The program takes on's attach message while another sender's message
// waits behind it, so the queue does not become empty (here the test takes
// it for the stopped program, and attaches in its stead): on cannot see the
// taking until its 10 s have passed, finds its message gone when it would
// take it back, and waits for the attach as for any program that took the
// message; the other message stays.
TEST_F(TraceCmd, OnWhoseAttachMessageIsTakenBeforeAnotherStillWaitsForTheAttach) {
    long qid = -1;
    ASSERT_NO_FATAL_FAILURE(startStopped(&qid));
    zurtest::PipedProcessOptions o;
    o.env["ZUR_INSTANCE"] = inst;
    o.env["TMPDIR"] = tmp;
    o.env["TZ"] = "UTC";
    o.workDir = dir.path();
    std::vector<std::string> args{kTrc, "on", "-b", "128K"};
    args.insert(args.end(), kKey.begin(), kKey.end());
    zurtest::PipedProcess on(args, o);
    const AtExit traceGoes{[&] { trc({"kill"}); }};
    ASSERT_TRUE(waitFor([&] { return messagesIn(qid) == 1; }));
    ForeignMessage other{1, "other"};
    ASSERT_EQ(msgsnd(static_cast<int>(qid), &other, sizeof other.text, IPC_NOWAIT), 0);
    struct {
        long type;
        char text[4096];
    } attach{};
    ASSERT_EQ(msgrcv(static_cast<int>(qid), &attach, sizeof attach.text, 0, IPC_NOWAIT),
              static_cast<ssize_t>(KIV_IPC_HEADER));
    ASSERT_EQ(std::string(attach.text, 4), "IPC:");
    const int shm = segment();
    ASSERT_GE(shm, 0);
    void* at = shmat(shm, nullptr, 0);
    ASSERT_NE(at, reinterpret_cast<void*>(-1));
    static_cast<trcTraceCB*>(at)->attachedMarker = 0xFFFF;
    const std::string out = on.readToEnd(60);
    const zurtest::ProcessResult end = on.wait(30);
    EXPECT_EQ(end.exitCode, 0) << out;
    EXPECT_TRUE(std::regex_match(out, std::regex("Trace is turned on, with IPC key '0x[0-9a-f]{8}'\n")))
        << out;
    EXPECT_EQ(takeForeign(qid), "other") << "on took another sender's message";
    static_cast<trcTraceCB*>(at)->attachedMarker = 0;
    ASSERT_EQ(shmdt(at), 0);
    ASSERT_EQ(kill(sample->pid(), SIGCONT), 0);
    EXPECT_EQ(trc({"kill"}).out, "Forcing trace off...\n");
    stopSample();
}

// A traced program started under a file-size limit (a user's ulimit -f, a
// service's limit) whose trace file reaches it at a wrap: the wrap's write
// fails (EFBIG) instead of ending the program, and the wrap's records are
// dropped, said once on the standard error.  The tracing threads go on, lock
// B is free for off to write the buffer, the file holds whole records only,
// and the program stops in order, its queue and key file removed.
TEST_F(TraceCmd, WrapPastTheFileSizeLimitDropsItsRecordsAndTheProgramGoesOn) {
    constexpr int kLimitBlocks = 600;  // 307,200 bytes: the header and about a wrap
    start(1, kLimitBlocks);
    const std::string file = dir.file("limit.trc");
    const zurtest::ProcessResult on = trc({"on", "-b", "128K", "-fn", file});
    const AtExit traceGoes{[&] { trc({"kill"}); }};
    ASSERT_EQ(on.exitCode, 0) << on.out << on.err << traceAndProgram();
    // Said with the number of records that wrap dropped.
    const std::string said =
        "Trace: the records of a wrap could not be written to the trace file \"" + file +
        "\" (a full disk, a quota, a file-size limit, or the file refused or damaged); trace "
        "records are dropped while they cannot be written (";
    const std::regex count("^[1-9][0-9]* at this wrap\\)\\.\n");
    const auto saidWhole = [&](const std::string& out) {
        const size_t at = out.find(said);
        return at != std::string::npos && std::regex_search(out.substr(at + said.size()), count);
    };
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!saidWhole(out) && sample->running() && std::chrono::steady_clock::now() < end)
        out += sample->read(65536, 1);
    ASSERT_TRUE(saidWhole(out)) << out;
    ASSERT_TRUE(sample->running());
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_LE(st.st_size, kLimitBlocks * 512);
    // The tracing threads go on through more wraps (the buffer's next
    // falls back), each failing, said no more.
    const int shm = segment();
    ASSERT_GE(shm, 0);
    void* at = shmat(shm, nullptr, SHM_RDONLY);
    ASSERT_NE(at, reinterpret_cast<void*>(-1));
    const auto* cb = static_cast<const volatile trcTraceCB*>(at);
    uint32_t last = cb->next;
    int wraps = 0;
    EXPECT_TRUE(waitFor([&] {
        const uint32_t next = cb->next;
        if (next < last) ++wraps;
        last = next;
        return !sample->running() || wraps >= 2;
    })) << wraps;
    ASSERT_EQ(shmdt(at), 0);
    EXPECT_TRUE(sample->running());
    EXPECT_LE(stat(file.c_str(), &st) == 0 ? st.st_size : -1, kLimitBlocks * 512);
    // Whole records only: the listing reads every record the header counts.
    const zurtest::ProcessResult fmt = trc({"fmt", "-fn", file}, false);
    EXPECT_EQ(fmt.exitCode, 0) << fmt.err;
    EXPECT_EQ(fmt.err, "");
    // off (not under the limit) takes lock B and writes the buffer.
    const zurtest::ProcessResult off = trc({"off"});
    EXPECT_EQ(off.exitCode, 0) << off.out;
    EXPECT_EQ(off.out.rfind("Trace is turned off.\nUnable to free the trace buffer at this time.\n", 0), 0u)
        << off.out;
    zurtest::ProcessOptions o;
    o.env["ZUR_INSTANCE"] = inst;
    o.env["TMPDIR"] = tmp;
    o.env["KIVCMD_SLEEP_MS"] = "100";
    o.workDir = dir.path();
    zurtest::runProcess({kCmd, dir.path(), prefix, "STOP"}, o);
    out += sample->readToEnd(60);
    const zurtest::ProcessResult ended = sample->wait(30);
    EXPECT_EQ(ended.termSignal, 0);
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_EQ(sampletest::count(out, said), 1) << out;
    EXPECT_FALSE(zurtest::fileExists(tmp + "/" + prefix + ".IPC"));
}

// A trace file whose first record's length was damaged (by another
// process of the user) while the program traces into it: the wraps append
// nothing to it, and the program says once on its standard error that the
// file is damaged, not the general words of a write that failed.
TEST_F(TraceCmd, WrapSaysATraceFileItFindsDamaged) {
    start(1, 0, true);
    const std::string file = dir.file("damaged.trc");
    const zurtest::ProcessResult on = trc({"on", "-b", "128K", "-fn", file});
    const AtExit traceGoes{[&] { trc({"kill"}); }};
    ASSERT_EQ(on.exitCode, 0) << on.out << on.err << traceAndProgram();
    std::string fileStat;
    ASSERT_TRUE(waitFor([&] {
        fileStat = trc({"stat", "-fn", file}, false).out;
        return number(fileStat, "Num Entries:") > 0;
    })) << fileStat;
    trcTraceCB hdr{};
    {
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in.read(reinterpret_cast<char*>(&hdr), sizeof hdr));
    }
    const int fd = open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const uint32_t length = 0x7ffffff0;
    ASSERT_EQ(pwrite(fd, &length, sizeof length, static_cast<off_t>(hdr.dataOffset)),
              static_cast<ssize_t>(sizeof length));
    close(fd);
    const std::string said =
        "Trace: the records of a wrap are not written to the trace file \"" + file +
        "\": the file is damaged (its records do not end where its header says, or are not as many "
        "as it counts), and nothing is appended to a damaged trace file; trace records are dropped "
        "while it stays so (";  // the records that wrap dropped follow
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (out.find(said) == std::string::npos && out.find("(a full disk, a quota") == std::string::npos &&
           sample->running() && std::chrono::steady_clock::now() < end)
        out += sample->read(65536, 1);
    EXPECT_NE(out.find(said), std::string::npos) << out;
    EXPECT_EQ(out.find("(a full disk, a quota"), std::string::npos) << out;
    EXPECT_TRUE(sample->running());
    const zurtest::ProcessResult off = trc({"off"});
    EXPECT_NE(off.out.find("File \"" + file + "\" is damaged, no records appended.\n"), std::string::npos)
        << off.out;
    stopSample();
}

// Lock byte B taken by a trace command that does not release it (a dump
// suspended with Ctrl-Z; here a stopped process is on record as its
// holder): the running program's wraps do not wait for it while holding
// lock A, so both tracing threads go on at speed.  A wait of 10 s per wrap would let them finish
// only some tens of loops per wait, far fewer than asked for here within
// the poll's bound.  The wraps' records do not reach the trace file while
// B is taken; once it is free, off writes the buffer to the file.
TEST_F(TraceCmd, LockBTakenDoesNotHoldUpTheTracingThreads) {
    start();
    const std::string file = dir.file("run.trc");
    const zurtest::ProcessResult on = trc({"on", "-b", "128K", "-fn", file});
    ASSERT_EQ(on.exitCode, 0) << on.out << on.err << traceAndProgram();
    const int shm = segment();
    ASSERT_GE(shm, 0);
    ASSERT_TRUE(waitFor([&] {
        shmid_ds ds{};
        return shmctl(shm, IPC_STAT, &ds) == 0 && ds.shm_nattch == 1u;
    }));
    void* at = shmat(shm, nullptr, 0);
    ASSERT_NE(at, reinterpret_cast<void*>(-1));
    auto* cb = static_cast<trcTraceCB*>(at);
    struct stat ns {};
    ASSERT_EQ(stat("/proc/self/ns/pid", &ns), 0);
    const uint32_t space = static_cast<uint32_t>(ns.st_ino);
    bool took = false;
    ASSERT_TRUE(waitFor([&] {
        return took || (took = __atomic_exchange_n(&cb->lockB, static_cast<uint8_t>(1),
                                                   __ATOMIC_ACQUIRE) == 0);
    }));
    zurtest::PipedProcess holder({"/bin/sleep", "600"});
    kill(holder.pid(), SIGSTOP);
    ASSERT_TRUE(waitFor([&] { return sampletest::mainThreadState(holder.pid()) == 'T'; }));
    cb->lockBPid = static_cast<uint32_t>(holder.pid());
    cb->lockBSpace[0] = static_cast<uint16_t>(space);
    cb->lockBSpace[1] = static_cast<uint16_t>(space >> 16);
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    const std::map<std::string, long> from = tracerLoops();
    ASSERT_EQ(from.size(), 2u);
    EXPECT_TRUE(waitFor([&] {
        std::map<std::string, long> now = tracerLoops();
        return !sample->running() ||
               (now["t1"] > from.at("t1") + 1000 && now["t2"] > from.at("t2") + 1000);
    })) << "t1 " << from.at("t1") << " -> " << tracerLoops()["t1"];
    EXPECT_TRUE(sample->running());
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size) << "a wrap wrote the file without lock B";
    EXPECT_EQ(cb->lockB, 1) << "the holder's lock was taken from it";
    cb->lockBPid = 0;
    __atomic_store_n(&cb->lockB, static_cast<uint8_t>(0), __ATOMIC_RELEASE);
    ASSERT_EQ(shmdt(at), 0);
    // The program is still attached: off says it frees the buffer later.
    const zurtest::ProcessResult off = trc({"off"});
    EXPECT_EQ(off.exitCode, 0);
    EXPECT_EQ(off.out.rfind("Trace is turned off.\nUnable to free the trace buffer at this time.\n", 0), 0u)
        << off.out;
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_GT(after.st_size, before.st_size);
    stopSample();
}

}  // namespace
