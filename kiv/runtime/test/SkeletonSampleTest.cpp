// SkeletonSampleTest.cpp - the process skeleton as a replication program
// runs it: the sample program's workers fault, restart, stop and wait for
// signals; the environment's key file and receive queue; the start-up
// values.  Each test has its own instance, TMPDIR and log.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "SampleInstance.h"
#include "ZurTest.h"

namespace {

using sampletest::count;
using sampletest::kSample;
using sampletest::kZuradm;

// The number of dump files (".DUMP" in the name) in folder; -1 when it
// cannot be listed.
int dumpFilesIn(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return -1;
    int dumps = 0;
    while (dirent* e = readdir(d))
        if (std::strstr(e->d_name, ".DUMP") != nullptr) ++dumps;
    closedir(d);
    return dumps;
}

// Sends sig to process pid (to its thread tid when given) with sigqueue, the
// sender's process id in the signal's information given as claimedPid: a
// process may name any id there (SI_QUEUE).
int sendQueued(pid_t pid, int sig, pid_t claimedPid, pid_t tid = 0) {
    siginfo_t si{};
    si.si_signo = sig;
    si.si_code = SI_QUEUE;
    si.si_pid = claimedPid;
    si.si_uid = getuid();
    return static_cast<int>(tid != 0 ? syscall(SYS_rt_tgsigqueueinfo, pid, tid, sig, &si)
                                     : syscall(SYS_rt_sigqueueinfo, pid, sig, &si));
}

// How forgeFromOwnId ended.
enum class Forged { sent, noGroup, noPidNamespace, noLastPid, otherId, notSent };

// Sends sig with kill() to the process group of process pid from a sender
// whose process id in its own (child) pid namespace is pid: the signal then
// arrives marked SI_USER, naming pid, the receiver's own id, as the
// sender.  The sender joins pid's process group (pid leads it), makes a pid
// namespace, sets the namespace's last id to pid - 1 and forks; as root, no
// network.  The senders ignore sig.
Forged forgeFromOwnId(pid_t pid, int sig) {
    const int r = zurtest::runInChild([&]() -> int {
        signal(sig, SIG_IGN);
        if (setpgid(0, pid) != 0) return 1;
        if (unshare(CLONE_NEWPID) != 0) return 2;
        const pid_t init = fork();
        if (init < 0) return 5;
        if (init == 0) {
            const int f = open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
            const std::string last = std::to_string(pid - 1);
            if (f < 0 || write(f, last.data(), last.size()) != static_cast<ssize_t>(last.size()) || close(f) != 0)
                _exit(3);
            const pid_t sender = fork();
            if (sender == 0) _exit(getpid() != pid ? 4 : kill(0, sig) != 0 ? 5 : 0);
            int st = 0;
            if (sender < 0 || waitpid(sender, &st, 0) != sender || !WIFEXITED(st)) _exit(5);
            _exit(WEXITSTATUS(st));
        }
        int st = 0;
        if (waitpid(init, &st, 0) != init || !WIFEXITED(st)) return 5;
        return WEXITSTATUS(st);
    });
    switch (r) {
    case 0: return Forged::sent;
    case 1: return Forged::noGroup;
    case 2: return Forged::noPidNamespace;
    case 3: return Forged::noLastPid;
    case 4: return Forged::otherId;
    default: return Forged::notSent;
    }
}

using ipctest::queueIdExists;

// The id of the receive queue under the program's key file keyFile, which
// the log named by its key keyHex; -1 when there is none.  Looked up while
// the key file exists (IpcTestSupport.h): once it is gone, the queue is
// known by this id only.
long receiveQueueId(const std::string& keyFile, const std::string& keyHex) {
    const long id = ipctest::queueIdUnder(keyFile);
    long key = 0;
    std::istringstream(ipctest::queueRowOfId(id)) >> key;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(key));
    EXPECT_EQ(text, keyHex) << "the queue under " << keyFile << " is not the logged one";
    return id;
}

// The system thread ids of process pid other than its main thread's.
std::vector<pid_t> otherThreads(pid_t pid) {
    std::vector<pid_t> tids;
    for (const std::string& name : sampletest::namesIn("/proc/" + std::to_string(pid) + "/task"))
        if (std::stol(name) != pid) tids.push_back(static_cast<pid_t>(std::stol(name)));
    return tids;
}

// Whether signal sig is pending for thread tid of process pid.
bool pendingFor(pid_t pid, pid_t tid, int sig) {
    std::istringstream in(zurtest::readFile("/proc/" + std::to_string(pid) + "/task/" +
                                            std::to_string(tid) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigPnd:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

// The private instance; some tests end the program without its clean-up,
// so what is left in TMPDIR is not checked here.
class Skeleton : public sampletest::SampleInstance {
protected:
    Skeleton() { checkTmpLeftEmpty = false; }
    zurtest::ProcessResult run(const std::string& script, std::vector<std::string> extra = {},
                               bool withTmpdir = true) {
        std::vector<std::string> argv{kSample, "SAMPLE", "QUALIFIER=" + qualifier,
                                      "LOGDIR=" + dir.path(), "PATH=" + dir.path()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        zurtest::ProcessOptions o;
        o.stdinText = script;
        o.workDir = dir.path();
        o.env["ZUR_INSTANCE"] = inst;
        o.env["TMPDIR"] = withTmpdir ? std::optional<std::string>(tmp) : std::nullopt;
        o.timeoutSeconds = 60;
        return zurtest::runProcess(argv, o);
    }
    // A start of the sample program under the unique name of startPiped's,
    // with its log and dump in folder logDir, for the script that starts its
    // queue and ends: its result.
    zurtest::ProcessResult runBeside(const std::string& logDir) {
        zurtest::ProcessOptions o;
        o.stdinText = "startup\nqueue\nexit 0\n";
        o.workDir = dir.path();
        o.env["ZUR_INSTANCE"] = inst;
        o.env["TMPDIR"] = tmp;
        o.timeoutSeconds = 60;
        return zurtest::runProcess({kSample, "SAMPLE", "QUALIFIER=q1", "LOGDIR=" + logDir, "PATH=" + logDir}, o);
    }
    // The sample program started with pipes, for a conversation.
    // (started through `launcher` when one is given, as nohup).
    std::unique_ptr<zurtest::PipedProcess> startPiped(const std::string& launcher = "") {
        zurtest::PipedProcessOptions o;
        o.env["ZUR_INSTANCE"] = inst;
        o.env["TMPDIR"] = tmp;
        o.workDir = dir.path();
        std::vector<std::string> argv{kSample, "SAMPLE", "QUALIFIER=q1", "LOGDIR=" + dir.path()};
        if (!launcher.empty()) argv.insert(argv.begin(), launcher);
        return std::make_unique<zurtest::PipedProcess>(argv, o);
    }
    // Reads p's output into out until it holds what; false when the output
    // ends first (or stays silent for 30 s).
    static bool readUntil(zurtest::PipedProcess& p, std::string& out, const std::string& what) {
        while (out.find(what) == std::string::npos) {
            std::string more = p.read(1, 30);
            if (more.empty()) return false;
            out += more;
        }
        return true;
    }
    // Writes the script's last lines, reads the rest of the output into out
    // and waits for the program's end: its result.
    static zurtest::ProcessResult endPiped(zurtest::PipedProcess& p, const std::string& last,
                                           std::string& out) {
        if (!p.writeOnce(last)) ADD_FAILURE() << "the script's end was not taken";
        p.closeInput();
        out += p.readToEnd(60);
        return p.wait(30);
    }
    std::string log() {
        return zurtest::fileExists(dir.file("kivsample.log")) ? zurtest::readFile(dir.file("kivsample.log"))
                                                              : "";
    }
    // Part of the unique name; a run outside the private TMPDIR takes one of
    // its own so that no other test run on the machine shares its key file.
    std::string qualifier = "q1";
};

TEST_F(Skeleton, SegmentationFaultRecoversWithDumpMessagesAndCleanups) {
    auto r = run("startup\nworker fault f1 SEGV 4\nwaittasks 1\nexit 0\n");
    EXPECT_NE(r.out.find("tasks 1\n"), std::string::npos);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Clean-ups newest first, once; then 2009, 2010, 2010; the fourth
    // fault ends the thread without a dump.
    EXPECT_NE(r.out.find("f1: faulting\n"), std::string::npos);
    size_t m2 = r.out.find("cleanup mark 2\n"), m1 = r.out.find("cleanup mark 1\n");
    ASSERT_NE(m2, std::string::npos);
    ASSERT_NE(m1, std::string::npos);
    EXPECT_LT(m2, m1);
    EXPECT_EQ(count(r.out, "cleanup mark"), 2);
    EXPECT_NE(r.out.find("f1: recovered 2009 (count 1)\nf1: faulting\n"), std::string::npos);
    EXPECT_NE(r.out.find("f1: recovered 2010 (count 2)\nf1: faulting\n"), std::string::npos);
    EXPECT_NE(r.out.find("f1: recovered 2010 (count 3)\nf1: faulting\n"), std::string::npos);
    EXPECT_EQ(count(r.out, "f1: recovered"), 3);
    std::string l = log();
    EXPECT_EQ(count(l, "<erDumpStackTraceInfo> KIV8053E"), 3);
    EXPECT_EQ(count(l, "<recoveryMgr::erWhatSignal> KIV0569E \"Sample\" : \"Q1\" : \"f1\" : \"SIGSEGV\"."), 3);
    EXPECT_EQ(count(l, "The thread \"f1\" received a signal: \"Handled\" \"SIGSEGV\"."), 3);
    // "<path>/<prefix>.<pid>.<tid>.DUMP", 0600, one XML document.
    std::smatch m;
    std::regex dumpName("dumped into \"(" + dir.path() + "/inst1\\.SAMPLE\\.Q1\\.kivsample\\.[0-9]+\\.[0-9]+\\.DUMP)\"");
    ASSERT_TRUE(std::regex_search(l, m, dumpName)) << l;
    struct stat st {};
    ASSERT_EQ(stat(m[1].str().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(count(zurtest::readFile(m[1].str()), "<Trap>"), 3);
    auto x = zurtest::runProcess({"/usr/bin/xmllint", "--noout", m[1].str()});
    EXPECT_EQ(x.exitCode, 0) << x.err;
}

// The folders the runtime writes in by name are vetted where they are
// named, as every work folder is: a dump folder (PATH) or log folder
// (LOGDIR) that every user may write without the sticky bit gets no dump
// file and no log file, and the reason is given in the runtime's messages
// (589 with 803 and the refusal in the log for the dump; 514 with the
// refusal on standard error for the log).  The fault still recovers.
TEST_F(Skeleton, RefusedDumpAndLogFoldersGetNoFileAndAreNamed) {
    const std::string open = dir.file("open");
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    const std::string reason = " is refused: every user may write it and it has no sticky bit (mode 0777)";
    struct Case {
        const char* name;
        std::vector<std::string> extra;  // the folders given
        bool dumpRefused;
    };
    const Case cases[] = {
        {"dump folder", {"PATH=" + open}, true},
        {"log folder", {"LOGDIR=" + open, "PATH=" + dir.path()}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = run("startup\nworker fault f1 SEGV 1\nwaitstate f1 6\nexit 0\n", c.extra);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("f1: recovered 2009 (count 1)"), std::string::npos) << r.out;
        DIR* d = opendir(open.c_str());
        ASSERT_NE(d, nullptr);
        std::vector<std::string> made;
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) made.push_back(e->d_name);
        closedir(d);
        EXPECT_EQ(made, std::vector<std::string>{}) << "a file was made in the refused folder";
        if (c.dumpRefused) {
            const std::string l = log();
            EXPECT_EQ(count(l, "<erDumpStackTraceInfo> KIV0589E"), 1) << l;
            EXPECT_EQ(count(l, "\"ossSafeFolderCheck\""), 1) << l;
            EXPECT_EQ(count(l, "<erDumpStackTraceInfo> KIV8999I No dump file is written: the folder " + open +
                                   reason + "\n"),
                      1)
                << l;
            EXPECT_EQ(count(l, "KIV8053E"), 0) << l;
        } else {
            EXPECT_EQ(count(r.err, "KIV0514E \"Sample\" : \"Q1\" : \"Initial\" :  The program could not open the "
                                   "log file named \"" + open + "/kivsample.log\", reason: \"the folder " + open +
                                   reason + "\"\n"),
                      1)
                << r.err;
            // The dump folder was accepted: the dump was written there.
            EXPECT_EQ(dumpFilesIn(dir.path()), 1);
        }
    }
}

// A dump cut short by the file-size limit (its writes fail with EFBIG; the
// scope takes their SIGXFSZ) is reported as incomplete, not as written; a
// dump without a limit is reported as written, whole, in "<folder>/<name>"
// (one '/', although the path parameter is kept with one at its end).  The
// program recovers and goes on either way.  The log lines are read from the
// standard output (LOGSTDOUT): under a limit of 0 the log file stays empty.
TEST_F(Skeleton, ADumpCutShortByTheFileSizeLimitIsReportedIncomplete) {
    const struct {
        const char* limit;  // ulimit -f, in KiB
        bool whole;
    } cases[] = {{"unlimited", true}, {"8", false}, {"0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const std::string folder = dir.file(std::string("dumps") + c.limit);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        zurtest::ProcessOptions o;
        o.stdinText = "startup\nfaultmain\nexit 0\n";
        o.workDir = dir.path();
        o.env["ZUR_INSTANCE"] = inst;
        o.env["TMPDIR"] = tmp;
        o.timeoutSeconds = 60;
        const auto r = zurtest::runProcess({"/bin/sh", "-c", std::string("ulimit -f ") + c.limit + " && exec \"$0\" \"$@\"",
                                            kSample, "SAMPLE", "QUALIFIER=q1", "LOGDIR=" + folder,
                                            "PATH=" + folder, "LOGSTDOUT=Y"},
                                           o);
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("main recovered 2009\n"), std::string::npos) << r.out;
        std::smatch m;
        const std::string name = "(" + folder + "/inst1\\.SAMPLE\\.Q1\\.kivsample\\.[0-9]+\\.[0-9]+\\.DUMP)";
        if (c.whole) {
            ASSERT_TRUE(std::regex_search(r.out, m, std::regex("KIV8053E \"Sample\" : \"Q1\" : \"Initial\" : The thread "
                                                               "received the signal \"SIGSEGV\"; its stack is dumped "
                                                               "into \"" + name + "\"\\.\n")))
                << r.out;
            EXPECT_NE(zurtest::readFile(m[1].str()).find("</Trap>\n</KivDump>\n"), std::string::npos);
        } else {
            EXPECT_EQ(r.out.find("KIV8053E"), std::string::npos) << r.out;
            // The reason in the log file, which a limit of 0 leaves empty
            // (the dump is then found by its folder).
            const std::string l = zurtest::readFile(folder + "/kivsample.log");
            const std::regex incomplete("<erDumpStackTraceInfo> KIV8999I The dump file \"" + name +
                                        "\" is incomplete: a write into it failed: File too large\n");
            std::string dumpFile;
            if (std::string(c.limit) != "0") {
                ASSERT_TRUE(std::regex_search(l, m, incomplete)) << l;
                dumpFile = m[1].str();
            } else {
                EXPECT_EQ(l, "");
                for (const std::string& entry : zurtest::folderEntries(folder))
                    if (entry.find(".DUMP") != std::string::npos) dumpFile = folder + "/" + entry;
                ASSERT_TRUE(std::regex_match(dumpFile, std::regex(name))) << dumpFile;
            }
            EXPECT_NE(r.out.find("KIV0589E \"Sample\" : \"Q1\" : \"Initial\" : The call \"OSSTrapFile::write\" "
                                 "failed with return code \"803\".\n"),
                      std::string::npos)
                << r.out;
            // Cut at the limit (the shell's unit is 512 or 1,024 bytes).
            const std::string cut = zurtest::readFile(dumpFile);
            EXPECT_LE(cut.size(), std::stoul(c.limit) * 1024);
            EXPECT_EQ(cut.size() % 512, 0u);
            EXPECT_EQ(cut.find("</KivDump>"), std::string::npos);
        }
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        if (HasFailure()) return;
    }
}

// The log line of a dump whose whole name fits in no folder names the
// folder by its length and its last 100 bytes, control bytes escaped: a
// folder name holding a newline and a terminal's escape sequence starts no
// log line of its own and sends nothing to a terminal.  Format characters
// are shown as they are.
TEST_F(Skeleton, NoDumpLineShowsTheFoldersControlBytesEscaped) {
    const std::string tail = "X\nKIV0000I forged line %s%n$1 ~1 \\ \x1b[31m\x7f";
    std::string path;
    while (path.size() + 201 < 3990 - tail.size()) path += "/" + std::string(199, 'a');
    path += "/" + std::string(3990 - tail.size() - path.size() - 1, 'b') + tail;
    ASSERT_EQ(path.size(), 3990u);
    zurtest::ProcessOptions o;
    o.stdinText = "startup\nfaultmain\nexit 0\n";
    o.workDir = dir.path();
    o.env["ZUR_INSTANCE"] = inst;
    o.env["TMPDIR"] = tmp;
    o.timeoutSeconds = 60;
    const auto r = zurtest::runProcess({kSample, "SAMPLE", "QUALIFIER=" + std::string(128, 'q'),
                                        "LOGDIR=" + dir.path(), "PATH=" + path},
                                       o);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("main recovered 2009\n"), std::string::npos) << r.out;
    const std::string shown = std::string(100 - tail.size(), 'b') +
                              "X\\nKIV0000I forged line %s%n$1 ~1 \\\\ \\x1b[31m\\x7f";
    const std::string l = log();
    EXPECT_EQ(count(l, "<erDumpStackTraceInfo> KIV8999I No dump file is written: in the folder \"..." + shown +
                           "\" (3990 bytes long) its whole name would be longer than 4095 bytes, and no other "
                           "folder it may go to holds it whole\n"),
              1)
        << l;
    EXPECT_EQ(l.find("\nKIV0000I"), std::string::npos) << l;
    EXPECT_EQ(l.find('\x1b'), std::string::npos) << l;
}

// A dump folder's name reaches the dump's log lines with its control bytes
// escaped, as in the line above: the line of a dump written into it
// (KIV8053E, log and standard output) and the line of a folder refused
// (every user may write it, no sticky bit).
TEST_F(Skeleton, DumpLinesShowTheFoldersControlBytesEscaped) {
    const std::string raw = "dump\nKIV0000I forged line \x1b[31mx";
    const std::string shown = "dump\\nKIV0000I forged line \\x1b[31mx";
    struct Case {
        const char* name;
        mode_t mode;
        std::string expected;  // the line, the dump's name as a pattern
    };
    const std::string folder = dir.path() + "/" + shown;
    const std::vector<Case> cases{
        {"written", 0700,
         "<erDumpStackTraceInfo> KIV8053E \"Sample\" : \"Q1\" : \"Initial\" : The thread received the "
         "signal \"SIGSEGV\"; its stack is dumped into \"" + folder +
             "/inst1.SAMPLE.Q1.kivsample.[0-9]+.[0-9]+.DUMP\".\n"},
        {"refused", 0777,
         "<erDumpStackTraceInfo> KIV8999I No dump file is written: the folder " + folder +
             " is refused: every user may write it and it has no sticky bit \\(mode 0777\\)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(dir.file("kivsample.log").c_str());
        const std::string path = dir.path() + "/" + raw;
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        zurtest::ProcessOptions o;
        o.stdinText = "startup\nfaultmain\nexit 0\n";
        o.workDir = dir.path();
        o.env["ZUR_INSTANCE"] = inst;
        o.env["TMPDIR"] = tmp;
        o.timeoutSeconds = 60;
        const auto r = zurtest::runProcess(
            {kSample, "SAMPLE", "QUALIFIER=q1", "LOGDIR=" + dir.path(), "LOGSTDOUT=Y", "PATH=" + path}, o);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("main recovered 2009\n"), std::string::npos) << r.out;
        // The expected line with the regex's own characters of the name
        // escaped (its brackets and dots).
        std::string pattern;
        for (size_t k = 0; k < c.expected.size(); ++k) {
            const char ch = c.expected[k];
            if (ch == '[' && c.expected.compare(k, 6, "[0-9]+") == 0) {
                pattern += "[0-9]+";
                k += 5;
            } else if (ch == '\\' && k + 1 < c.expected.size() &&
                       (c.expected[k + 1] == '(' || c.expected[k + 1] == ')')) {
                pattern += c.expected.substr(k, 2);
                ++k;
            } else if (std::strchr("[]().\\$^*+?{}|", ch) != nullptr) {
                pattern += std::string("\\") + ch;
            } else {
                pattern += ch;
            }
        }
        const std::string l = log();
        EXPECT_TRUE(std::regex_search(l, std::regex(pattern))) << l << "\npattern: " << pattern;
        EXPECT_EQ(l.find("\nKIV0000I"), std::string::npos) << l;
        EXPECT_EQ(l.find('\x1b'), std::string::npos) << l;
        EXPECT_EQ(r.out.find("\nKIV0000I"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        if (HasFailure()) return;
    }
}

// The dump is created inside the dump folder as its check vetted it: the
// folder exchanged for another user's right after the fault's check of it
// (the moment made exact by the test library zur_folder_exchange, preloaded
// to act on the folder's open while SIGSEGV is held, in the handler) gets
// nothing, and the dump lies in the folder vetted, whatever name that folder
// has by then.
TEST_F(Skeleton, TheDumpIsWrittenInTheFolderVetted) {
    ZUR_SKIP_UNLESS_ROOT();
    const std::string dumps = dir.file("dumps"), other = dir.file("other");
    ASSERT_EQ(mkdir(dumps.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
    zurtest::ProcessOptions o;
    o.stdinText = "startup\nworker fault f1 SEGV 1\nwaitstate f1 6\nexit 0\n";
    o.workDir = dir.path();
    o.env["ZUR_INSTANCE"] = inst;
    o.env["TMPDIR"] = tmp;
    o.env["LD_PRELOAD"] = zurtest::buildPath("testing/libzur_folder_exchange.so");
    o.env["ZUR_TEST_EXCHANGE_A"] = dumps;
    o.env["ZUR_TEST_EXCHANGE_B"] = other;
    o.env["ZUR_TEST_EXCHANGE_AFTER"] = "dumps";
    o.env["ZUR_TEST_EXCHANGE_IN_SIGNAL"] = std::to_string(SIGSEGV);
    o.timeoutSeconds = 60;
    const auto r = zurtest::runProcess(
        {kSample, "SAMPLE", "QUALIFIER=" + qualifier, "LOGDIR=" + dir.path(), "PATH=" + dumps}, o);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("f1: recovered 2009 (count 1)"), std::string::npos) << r.out;
    // The exchange happened: the other user's folder is at the dump
    // folder's name, root's at the other's.
    struct stat st {};
    ASSERT_EQ(stat(dumps.c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, 65534u) << "the folders were not exchanged in the handler";
    auto dumpsIn = [](const std::string& folder) {
        std::vector<std::string> found;
        DIR* d = opendir(folder.c_str());
        if (d == nullptr) return found;
        while (dirent* e = readdir(d))
            if (std::strstr(e->d_name, ".DUMP") != nullptr) found.push_back(e->d_name);
        closedir(d);
        return found;
    };
    EXPECT_EQ(dumpsIn(dumps), std::vector<std::string>{}) << "the dump was written into the other user's folder";
    EXPECT_EQ(dumpsIn(other).size(), 1u) << "the dump is not in the folder vetted";
}

// The PATH folder (parameter 7) holds the password file that the start and
// every connection read by name: it is vetted at the start.  In a folder that
// every user may write without the sticky bit, the default kivpwd.aut there
// is not taken (parameter 6 is empty, as for a missing file), and a password
// file named by PWDFILE fails the start with 806; in the user's own folder
// the same file is taken.
TEST_F(Skeleton, PasswordFileInARefusedPathFolderIsNotRead) {
    const std::string open = dir.file("open"), own = dir.file("own");
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        int exitCode;
        std::string out, err;
    };
    const Case cases[] = {
        {"default file, refused folder", {"PATH=" + open}, 0, "parm 6 origin 0 length 0 \n", ""},
        {"named file, refused folder", {"PATH=" + open, "PWDFILE=kivpwd.aut"}, 806 & 255, "",
         "kivsample: command line result 806\n"},
        {"default file, own folder", {"PATH=" + own}, 0, "parm 6 origin 0 length 10 kivpwd.aut\n", ""},
    };
    for (const std::string& folder : {open, own}) zurtest::writeFile(folder + "/kivpwd.aut", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run("parm 6\nexit 0\n", c.extra);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(Skeleton, BusErrorIsNonHandled) {
    auto r = run("startup\nworker fault b1 BUS 1\nwaitstate b1 6\nexit 0\n");
    EXPECT_NE(r.out.find("b1: recovered 2009 (count 1)"), std::string::npos);
    std::string l = log();
    EXPECT_EQ(count(l, "The thread \"b1\" received a signal: \"Non-handled\" \"SIGBUS\"."), 1);
    EXPECT_EQ(count(l, "KIV0569E"), 0);
}

// A fault inside the C library, with one of its locks held (standard
// output's in printf; the allocator's, its heap damaged by a write after a
// free), or one in the program's own code while it holds one of the
// runtime's own mutexes (an ordered list's, a latch's), cannot be followed
// by the recovery, whose messages, clean-ups and thread end take those
// locks again, as would every later taker of the runtime's (a jump from
// there left the thread hung in its clean-up, or went on with the
// library's state broken):
// the handler writes the dump, then message 591 to standard error, and ends
// the program with status 12 at once, without clean-ups and within the
// run's bound.
TEST_F(Skeleton, FaultInsideTheCLibraryEndsTheProgramWithItsMessage) {
    const struct {
        const char* name;
        const char* kind;
        const char* signal;  // as message 591 names it
        int dumps;
    } cases[] = {{"in printf, standard output's lock held", "STDIO", "SIGSEGV", 1},
                 {"in the allocator, its lock held", "HEAP", "SIGSEGV", 1},
                 {"abort(), as the allocator calls it", "ABRT", "SIGIOT", 0},
                 {"in the program's code, an ordered list's mutex held", "LIST", "SIGSEGV", 1},
                 {"in the program's code, a latch's mutex held", "LATCH", "SIGSEGV", 1}};
    // The message is composed from the catalogue once the program has
    // issued one from it; before that, its number and words alone.
    const struct {
        const char* name;
        const char* first;  // script lines before the fault
        const char* head;   // of message 591
    } issued[] = {{"after a message of the catalogue", "msg 595 1 0000000000000001\n",
                   "KIV0591I \"Sample\" : \"Q1\" : \"f1\" : "},
                  {"after a free text only", "free 1 starting\n", "KIV0591I "},
                  {"before any message", "", "KIV0591I "}};
    for (const auto& c : cases) {
        for (const auto& i : issued) {
            SCOPED_TRACE(std::string(c.name) + ", " + i.name);
#if defined(__SANITIZE_ADDRESS__)
            // The sanitizer's allocator reports the write after the free
            // itself.
            if (std::strcmp(c.kind, "HEAP") == 0) continue;
#endif
            std::remove(dir.file("kivsample.log").c_str());
            auto r = run(std::string("startup\n") + i.first + "worker fault f1 " + c.kind +
                         " 1\nwaitstate f1 6\nexit 0\n");
            EXPECT_EQ(r.termSignal, 0) << "the program hung or died by its signal";
            EXPECT_EQ(r.exitCode, 12) << r.out;
            EXPECT_EQ(r.err, std::string(i.head) +
                                 "The thread \"f1\" received a signal: \"Handled\" \"" +
                                 c.signal + "\".\n");
            EXPECT_NE(r.out.find("f1: faulting\n"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("recovered"), std::string::npos) << r.out;
            EXPECT_EQ(count(r.out, "cleanup mark"), 0) << r.out;
            EXPECT_EQ(count(log(), "The thread \"f1\" received a signal"), 0);
            // The dump of a program error was written before the end (SIGABRT
            // has none).
            DIR* d = opendir(dir.path().c_str());
            ASSERT_NE(d, nullptr);
            int dumps = 0;
            while (dirent* e = readdir(d))
                if (std::strstr(e->d_name, ".DUMP") != nullptr) {
                    ++dumps;
                    std::remove((dir.path() + "/" + e->d_name).c_str());
                }
            closedir(d);
            EXPECT_EQ(dumps, c.dumps);
        }
    }
}

// The main thread's fourth recovery ends it at once (the recovery count is
// above 2): that ends the program, with status 12, rather than leave a
// process without its main thread.  Here the recoveries come from SIGUSR1,
// or SIGSEGV, sent to the main thread from outside while it waits for its
// next line (a sent program-error signal is taken as a recovery and writes
// its dump, as a fault does).  The first recovery's clean-ups destroy the
// receive queue; the key file and its lock stay while the program lives,
// so a second start under the same unique name is refused meanwhile.  The
// program's end without its stop removes the key file: nothing of them is
// left in the temporary folder.
TEST_F(Skeleton, FourthRecoveryOfTheMainThreadEndsTheProgram) {
    for (const int sig : {SIGUSR1, SIGSEGV}) {
        SCOPED_TRACE(sig == SIGUSR1 ? "SIGUSR1" : "SIGSEGV");
        std::remove(dir.file("kivsample.log").c_str());
        auto p = startPiped();
        ASSERT_TRUE(p->writeOnce("startup\nqueue\nworker run rr\nwaitstate rr 4\n"));
        std::string out;
        ASSERT_TRUE(readUntil(*p, out, "state rr 4\n")) << out;
        const std::string keyFile = tmp + "/inst1.SAMPLE.Q1.kivsample.IPC";
        std::smatch m;
        const std::string l = log();
        ASSERT_TRUE(std::regex_search(l, m, std::regex("The queue \"\\((0x[0-9a-f]{8}),"))) << l;
        const long queueId = receiveQueueId(keyFile, m[1].str());
        ASSERT_GE(queueId, 0);
        for (int k = 1; k <= 3; ++k) {
            ASSERT_EQ(syscall(SYS_tgkill, p->pid(), p->pid(), sig), 0);
            while (count(out, "main recovered") < k) {
                const std::string more = p->read(1, 30);
                ASSERT_FALSE(more.empty()) << out;
                out += more;
            }
            if (k == 1) {
                EXPECT_FALSE(queueIdExists(queueId));
                EXPECT_TRUE(zurtest::fileExists(keyFile)) << "the name stays claimed";
                const std::string secondLog = dir.file("second");
                ASSERT_EQ(mkdir(secondLog.c_str(), 0700), 0);
                const auto second = runBeside(secondLog);
                EXPECT_NE(second.out.find("queue 804\n"), std::string::npos) << second.out;
                const std::string l2 = zurtest::readFile(secondLog + "/kivsample.log");
                EXPECT_TRUE(std::regex_search(
                    l2, std::regex("KIV0596E \"Sample\" : \"Q1\" : \"Initial\" : The queue "
                                   "\"\\[NOT SET\\]\" for the key file \"" +
                                   tmp + "/inst1\\.SAMPLE\\.Q1\\.kivsample\\.IPC\" could not be created: "
                                         "\"Process cannot access the file because another process has a lock "
                                         "on the file\"\\.\n")))
                    << l2;
                EXPECT_EQ(count(l2, "KIV0594I"), 0) << l2;
                EXPECT_TRUE(zurtest::fileExists(keyFile)) << "the first program's key file stays";
                std::error_code ec;
                std::filesystem::remove_all(secondLog, ec);
            }
        }
        ASSERT_EQ(syscall(SYS_tgkill, p->pid(), p->pid(), sig), 0);
        out += p->readToEnd(30);
        const zurtest::ProcessResult r = p->wait(30);
        EXPECT_EQ(r.termSignal, 0) << "the program did not end";
        EXPECT_EQ(r.exitCode, 12);
        EXPECT_EQ(count(out, "main recovered"), 3) << out;
        if (queueIdExists(queueId)) msgctl(static_cast<int>(queueId), IPC_RMID, nullptr);
        EXPECT_EQ(zurtest::folderEntries(tmp), std::vector<std::string>{});
        EXPECT_EQ(dumpFilesIn(dir.path()), sig == SIGSEGV ? 1 : 0);
        for (const std::string& name : zurtest::folderEntries(dir.path()))
            if (name.find(".DUMP") != std::string::npos) std::remove(dir.file(name).c_str());
        if (HasFailure()) return;
    }
}

// A program-error signal sent to a thread away from a safe point is set
// aside for the next one: the first writes its dump, the ones sent while it
// is set aside write none, and the thread recovers once at its safe point.
TEST_F(Skeleton, SentProgramErrorsWriteOneDumpWhileSetAside) {
    auto p = startPiped();
    ASSERT_TRUE(p->writeOnce("startup\nworker spin sp\nwaitstate sp 4\n"));
    std::string out;
    ASSERT_TRUE(readUntil(*p, out, "state sp 4\n")) << out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("sp: spinning tid ([0-9]+) thread [0-9]+\n"))) << out;
    const pid_t tid = static_cast<pid_t>(std::stol(m[1].str()));
    for (int k = 0; k < 6; ++k) {
        // Each one delivered before the next is sent.
        ASSERT_TRUE(sampletest::waitFor([&] { return !pendingFor(p->pid(), tid, SIGSEGV); }));
        ASSERT_EQ(syscall(SYS_tgkill, p->pid(), tid, SIGSEGV), 0);
    }
    ASSERT_TRUE(sampletest::waitFor([&] { return !pendingFor(p->pid(), tid, SIGSEGV); }));
    ASSERT_TRUE(p->writeOnce("release\n"));
    ASSERT_TRUE(readUntil(*p, out, "sp: recovered 2009 (count 1)\n")) << out;
    const zurtest::ProcessResult r = endPiped(*p, "waittasks 1\nexit 0\n", out);
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_EQ(count(out, "released"), 0) << out;
    std::string dumps;
    for (const std::string& name : sampletest::namesIn(dir.path()))
        if (name.find(".DUMP") != std::string::npos) dumps += zurtest::readFile(dir.file(name));
    EXPECT_EQ(count(dumps, "</Trap>"), 1);
    EXPECT_EQ(count(log(), "The thread \"sp\" received a signal: \"Handled\" \"SIGSEGV\"."), 1);
}

// A dump file of the thread's name already there, root's own but readable
// by others (an earlier build's, a process id used again), with a
// descriptor held open on it: the dump goes into a file made afresh at 0600
// that holds the earlier content, and the held descriptor reads nothing of
// the dump (registers, stack, environment).
TEST_F(Skeleton, AWiderOwnDumpFileIsMadeAfreshNotAppendedTo) {
    auto p = startPiped();
    ASSERT_TRUE(p->writeOnce("startup\nworker spin sp\nwaitstate sp 4\n"));
    std::string out;
    ASSERT_TRUE(readUntil(*p, out, "state sp 4\n")) << out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("sp: spinning tid ([0-9]+) thread ([0-9]+)\n"))) << out;
    const pid_t tid = static_cast<pid_t>(std::stol(m[1].str()));
    // "<working folder>/<unique name>.<pid>.<thread>.DUMP"
    const std::string name = dir.path() + "/inst1.SAMPLE.Q1.kivsample." + std::to_string(p->pid()) + "." +
                             m[2].str() + ".DUMP";
    const std::string earlier = "an earlier dump\n";
    zurtest::writeFile(name, earlier);
    ASSERT_EQ(chmod(name.c_str(), 0644), 0);
    const int held = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    char buffer[4096];
    ASSERT_EQ(read(held, buffer, sizeof buffer), static_cast<ssize_t>(earlier.size()));

    ASSERT_EQ(syscall(SYS_tgkill, p->pid(), tid, SIGSEGV), 0);
    ASSERT_TRUE(sampletest::waitFor([&] { return !pendingFor(p->pid(), tid, SIGSEGV); }));
    ASSERT_TRUE(p->writeOnce("release\n"));
    ASSERT_TRUE(readUntil(*p, out, "sp: recovered 2009 (count 1)\n")) << out;
    const zurtest::ProcessResult r = endPiped(*p, "waittasks 1\nexit 0\n", out);
    EXPECT_EQ(r.exitCode, 0) << out;

    EXPECT_EQ(read(held, buffer, sizeof buffer), 0) << "the held descriptor reads the dump";
    struct stat heldStat {}, nameStat {};
    ASSERT_EQ(fstat(held, &heldStat), 0);
    ASSERT_EQ(stat(name.c_str(), &nameStat), 0);
    close(held);
    EXPECT_EQ(heldStat.st_size, static_cast<off_t>(earlier.size()));
    EXPECT_NE(heldStat.st_ino, nameStat.st_ino);
    EXPECT_EQ(nameStat.st_mode & 07777, 0600u);
    const std::string dump = zurtest::readFile(name);
    EXPECT_EQ(dump.substr(0, earlier.size()), earlier);
    EXPECT_EQ(count(dump, "</Trap>"), 1) << dump;
    EXPECT_EQ(count(log(), "KIV8053E"), 1) << log();
}

// A thread that waited for termination and goes on working afterwards is
// stopped as every working thread is (SIGUSR1): the wait left that signal
// as it found it.
TEST_F(Skeleton, ThreadThatWaitedIsStoppedAfterwards) {
    auto p = startPiped();
    ASSERT_TRUE(p->writeOnce("startup\nworker waitrun wr\nwaitstate wr 7\n"));
    std::string out;
    ASSERT_TRUE(readUntil(*p, out, "state wr 7\n")) << out;
    const std::vector<pid_t> waiter = otherThreads(p->pid());
    ASSERT_EQ(waiter.size(), 1u);
    ASSERT_EQ(syscall(SYS_tgkill, p->pid(), waiter[0], SIGUSR2), 0);
    ASSERT_TRUE(readUntil(*p, out, "wr: woken\n")) << out;
    const zurtest::ProcessResult r = endPiped(*p, "waitstate wr 4\nstop wr\nwaittasks 1\nexit 0\n", out);
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_NE(out.find("wr: recovered 2009 (count 1)\n"), std::string::npos) << out;
    EXPECT_EQ(count(log(), "The thread \"wr\" received a signal: \"Handled\" \"SIGUSR1\"."), 1);
}

TEST_F(Skeleton, RestartableThreadRunsAgain) {
    // The health check restarts it; the second run ends in STOP again.
    // (Its state right after the restart may still be that of the first
    // run's end: the test waits for the second run itself.)
    auto r = run("startup\nworker exit w7 7 1\nwaitruns w7 1\nhealth\nwaitruns w7 2\nexit 0\n");
    EXPECT_NE(r.out.find("w7: run 1\n"), std::string::npos);
    EXPECT_NE(r.out.find("runs w7 1 state 6\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("health 415 highest 0\n"), std::string::npos);
    EXPECT_NE(r.out.find("w7: run 2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("runs w7 2 state 6\n"), std::string::npos) << r.out;
}

// A real division by zero: the thread's recovery handles SIGFPE.
TEST_F(Skeleton, DivisionByZeroIsRecovered) {
    auto r = run("startup\nworker fault f1 FPE 1\nwaitstate f1 6\nexit 0\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The fault, the clean-ups newest first, the recovery (the main thread's
    // lines may come between them).
    const size_t faulting = r.out.find("f1: faulting\n"), m2 = r.out.find("cleanup mark 2\n"),
                 m1 = r.out.find("cleanup mark 1\n"),
                 recovered = r.out.find("f1: recovered 2009 (count 1)\n");
    ASSERT_NE(faulting, std::string::npos) << r.out;
    ASSERT_NE(recovered, std::string::npos) << r.out;
    EXPECT_LT(faulting, m2) << r.out;
    EXPECT_LT(m2, m1) << r.out;
    EXPECT_LT(m1, recovered) << r.out;
    EXPECT_EQ(count(log(), "The thread \"f1\" received a signal: \"Handled\" \"SIGFPE\"."), 1);
}

// Ten stops of a waiting thread give the same result and message each time.
TEST_F(Skeleton, StopOfAWaitingThreadIsTheSameEveryTime) {
    std::string script = "startup\n";
    for (int k = 0; k < 10; ++k) {
        const std::string name = "w" + std::to_string(k);
        script += "worker wait " + name + "\nwaitstate " + name + " 7\nstop " + name + "\n";
    }
    auto r = run(script + "exit 0\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string l = log();
    for (int k = 0; k < 10; ++k) {
        const std::string name = "w" + std::to_string(k);
        EXPECT_NE(r.out.find("stop " + name + " 0\n"), std::string::npos) << r.out;
        EXPECT_EQ(count(l, "The thread \"" + name + "\" received a signal: \"Handled\" \"SIGUSR2\"."),
                  1)
            << name;
    }
}

TEST_F(Skeleton, StopProtocolCases) {
    auto r = run("startup\nworker wait ww\nwaitstate ww 7\nstop ww\nworker run rr\nwaitstate rr 4\n"
                 "stop rr\nworker ignore ig\nwaitstate ig 4\nstop ig\nhealth\nexit 0\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string l = log();
    // A waiting thread gets SIGUSR2 and wakes.
    EXPECT_NE(r.out.find("ww: woken\n"), std::string::npos);
    EXPECT_EQ(count(l, "The thread \"ww\" received a signal: \"Handled\" \"SIGUSR2\"."), 1);
    // A running thread: the 2001 ms rest, then SIGUSR1 and its recovery.
    EXPECT_NE(r.out.find("rr: recovered 2009 (count 1)\n"), std::string::npos);
    EXPECT_EQ(count(l, "The thread \"rr\" received a signal: \"Handled\" \"SIGUSR1\"."), 1);
    EXPECT_EQ(count(l, "The thread \"Initial\" stops the thread \"rr\""), 1);
    // A thread that ignores the stop is hidden: stop gives 2009.
    EXPECT_NE(r.out.find("stop ig 2009\n"), std::string::npos);
}

TEST_F(Skeleton, ThreadExitEndsTheProcess) {
    EXPECT_EQ(run("startup\nexit 0\n").exitCode, 0);
    EXPECT_EQ(run("startup\nexit 5\n").exitCode, 12);
}

// SIGTERM, SIGINT and SIGUSR2 sent to the program from outside are
// termination requests for the whole program: the waiting thread takes one
// and wakes, the poll loop sees the stop, the threads stop in order and
// the program ends with 0.  (SIGUSR2 that the program sends one of its
// threads is that thread's stop alone; one sent with sigqueue naming the
// program's own process id as its sender is still from outside.  SIGUSR1,
// SIGSEGV or SIGBUS sent from outside to the waiting thread, as many times
// as would end a thread's recoveries, neither wakes nor ends it: each is
// reported, no dump is written, and the thread still takes the next
// SIGTERM.)
TEST_F(Skeleton, TerminationSignalStopsInOrder) {
    const struct {
        int sig;
        const char* name;
        bool queuedAsOwn;     // sent with sigqueue, naming the program's pid
        int toWaiter;         // signal sent to the waiting thread before
        const char* toWaiterReport;  // its report, once per signal
        bool toWaiterQueued;  // sent with sigqueue naming the program's pid
    } cases[] = {{SIGTERM, "SIGTERM", false, 0, nullptr, false},
                 {SIGINT, "SIGINT", false, 0, nullptr, false},
                 {SIGUSR2, "SIGUSR2", false, 0, nullptr, false},
                 {SIGUSR2, "SIGUSR2", true, 0, nullptr, false},
                 {SIGTERM, "SIGTERM", false, SIGUSR1, "\"Handled\" \"SIGUSR1\"", false},
                 {SIGTERM, "SIGTERM", false, SIGSEGV, "\"Handled\" \"SIGSEGV\"", false},
                 {SIGTERM, "SIGTERM", false, SIGBUS, "\"Non-handled\" \"SIGBUS\"", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.queuedAsOwn ? " queued as the program's own" : "") +
                     (c.toWaiter ? std::string(" after ") + c.toWaiterReport + " to the waiter" : ""));
        std::remove(dir.file("kivsample.log").c_str());
        const std::unique_ptr<zurtest::PipedProcess> piped = startPiped();
        zurtest::PipedProcess& p = *piped;
        ASSERT_TRUE(p.writeOnce("startup\nworker wait ww\nwaitstate ww 7\nblockglobal\npoll\n"));
        std::string out;
        ASSERT_TRUE(readUntil(p, out, "blockglobal 0\n")) << out;
        if (c.toWaiter != 0) {
            const std::vector<pid_t> waiter = otherThreads(p.pid());
            ASSERT_EQ(waiter.size(), 1u);
            // One more than the recoveries a thread survives.
            for (int k = 1; k <= 4; ++k) {
                if (c.toWaiterQueued) ASSERT_EQ(sendQueued(p.pid(), c.toWaiter, p.pid(), waiter[0]), 0);
                else ASSERT_EQ(syscall(SYS_tgkill, p.pid(), waiter[0], c.toWaiter), 0);
                // Taken and reported, the thread still there.
                ASSERT_TRUE(sampletest::waitFor([&] {
                    return count(log(), std::string("The thread \"ww\" received a signal: ") + c.toWaiterReport +
                                            ".") == k;
                })) << log();
                EXPECT_EQ(otherThreads(p.pid()), waiter);
            }
            EXPECT_EQ(count(out, "recovered"), 0) << out;
            // No dump: nothing faulted (the folder is the program's
            // working folder, where a dump would go).
            EXPECT_EQ(dumpFilesIn(dir.path()), 0);
        }
        if (c.queuedAsOwn) ASSERT_EQ(sendQueued(p.pid(), c.sig, p.pid()), 0);
        else ASSERT_EQ(kill(p.pid(), c.sig), 0);
        out += p.readToEnd(30);
        auto r = p.wait(30);
        EXPECT_EQ(r.exitCode, 0);
        // The stop runs in order.  The waiter takes the signal and wakes
        // while the poll loop sees the stop request on its next pass: these
        // two lines come from two threads, in either order.  Only then does
        // the main thread finish stopping the worker (which waits for the
        // worker's end), then remove its receive queue, then end the program
        // with 0.
        size_t after = out.find("blockglobal 0\n");
        ASSERT_NE(after, std::string::npos) << out;
        after += std::strlen("blockglobal 0\n");
        // SIGSEGV sent to the waiter is also reported on the standard
        // output (569), once for each signal, before the stop.
        if (c.toWaiter == SIGSEGV) {
            const std::string line = "KIV0569E \"Sample\" : \"Q1\" : \"ww\" : \"SIGSEGV\".\n";
            EXPECT_EQ(count(out, line), 4) << out;
            const size_t last = out.rfind(line);
            ASSERT_NE(last, std::string::npos) << out;
            after = last + line.size();
        }
        const std::string stop = out.substr(after);
        EXPECT_TRUE(stop == "ww: woken\nstopping\nthreads stopped\nqueue removed\n" ||
                    stop == "stopping\nww: woken\nthreads stopped\nqueue removed\n")
            << out;
        EXPECT_EQ(count(log(), std::string("The thread \"ww\" received a signal: \"Handled\" \"") +
                                   c.name + "\"."),
                  1);
        EXPECT_EQ(count(log(), "The thread \"Initial\" stops the thread \"ww\""), 1);
    }
}

// The state letter of thread tid of process pid (field 3 of its stat), '?'
// when it cannot be read.
char threadState(pid_t pid, pid_t tid) {
    const std::string all = zurtest::readFile("/proc/" + std::to_string(pid) + "/task/" +
                                              std::to_string(tid) + "/stat");
    const size_t close = all.rfind(')');
    return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

// Signals from outside that reach the waiting thread together (here while
// the program is stopped, as a loaded machine may hold the thread between
// two of them) are each reported once: SIGBUS sent with sigqueue naming the
// program's pid and SIGSEGV sent with tgkill, both pending when the program
// goes on.  No dump, no recovery, and the thread still takes SIGTERM: the
// program stops in order and ends with 0.
TEST_F(Skeleton, SignalsPendingTogetherAtTheWaiterAreEachReported) {
    std::remove(dir.file("kivsample.log").c_str());
    const std::unique_ptr<zurtest::PipedProcess> piped = startPiped();
    zurtest::PipedProcess& p = *piped;
    ASSERT_TRUE(p.writeOnce("startup\nworker wait ww\nwaitstate ww 7\nblockglobal\npoll\n"));
    std::string out;
    ASSERT_TRUE(readUntil(p, out, "blockglobal 0\n")) << out;
    const std::vector<pid_t> waiter = otherThreads(p.pid());
    ASSERT_EQ(waiter.size(), 1u);
    ASSERT_EQ(kill(p.pid(), SIGSTOP), 0);
    ASSERT_TRUE(sampletest::waitFor([&] { return threadState(p.pid(), waiter[0]) == 'T'; }));
    ASSERT_EQ(sendQueued(p.pid(), SIGBUS, p.pid(), waiter[0]), 0);
    ASSERT_EQ(syscall(SYS_tgkill, p.pid(), waiter[0], SIGSEGV), 0);
    EXPECT_TRUE(pendingFor(p.pid(), waiter[0], SIGBUS));
    EXPECT_TRUE(pendingFor(p.pid(), waiter[0], SIGSEGV));
    ASSERT_EQ(kill(p.pid(), SIGCONT), 0);
    const std::string bus = "The thread \"ww\" received a signal: \"Non-handled\" \"SIGBUS\".";
    const std::string segv = "The thread \"ww\" received a signal: \"Handled\" \"SIGSEGV\".";
    EXPECT_TRUE(sampletest::waitFor([&] {
        const std::string l = log();
        return count(l, bus) == 1 && count(l, segv) == 1;
    })) << log();
    EXPECT_EQ(otherThreads(p.pid()), waiter);
    ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
    out += p.readToEnd(30);
    auto r = p.wait(30);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(count(out, "recovered"), 0) << out;
    const size_t after = out.find("KIV0569E \"Sample\" : \"Q1\" : \"ww\" : \"SIGSEGV\".\n");
    ASSERT_NE(after, std::string::npos) << out;
    const std::string stop = out.substr(out.find('\n', after) + 1);
    EXPECT_TRUE(stop == "ww: woken\nstopping\nthreads stopped\nqueue removed\n" ||
                stop == "stopping\nww: woken\nthreads stopped\nqueue removed\n")
        << out;
    const std::string l = log();
    EXPECT_EQ(count(l, bus), 1) << l;
    EXPECT_EQ(count(l, segv), 1) << l;
    EXPECT_EQ(count(l, "The thread \"ww\" received a signal: \"Handled\" \"SIGTERM\"."), 1) << l;
    EXPECT_EQ(dumpFilesIn(dir.path()), 0);
}

// A signal sent from outside to the main thread while it stops the
// program's threads (here during its rest before it signals the running
// worker, a point safe to leave) does not take it out of the stop: the
// worker is stopped by the program's own SIGUSR1, the receive queue and its
// key file go and the program ends in order with 0.  Sent with tgkill to
// the main thread: SIGUSR1 (the stop signal, when the program sends it),
// and SIGABRT.
TEST_F(Skeleton, SignalFromOutsideDoesNotCutTheStopShort) {
    const struct {
        int sig;
        const char* name;
    } cases[] = {{SIGUSR1, "SIGUSR1"}, {SIGABRT, "SIGABRT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(dir.file("kivsample.log").c_str());
        const std::unique_ptr<zurtest::PipedProcess> piped = startPiped();
        zurtest::PipedProcess& p = *piped;
        ASSERT_TRUE(p.writeOnce("startup\nqueue\nworker run rr\nwaitstate rr 4\nworker wait ww\n"
                                "waitstate ww 7\nblockglobal\npoll\n"));
        std::string out;
        ASSERT_TRUE(readUntil(p, out, "blockglobal 0\n")) << out;
        ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
        // The stop of the running worker begins with its message, then the
        // 2001 ms rest.
        ASSERT_TRUE(sampletest::waitFor(
            [&] { return log().find("The thread \"Initial\" stops the thread \"rr\"") != std::string::npos; }))
            << log();
        ASSERT_EQ(syscall(SYS_tgkill, p.pid(), p.pid(), c.sig), 0);
        p.closeInput();
        out += p.readToEnd(60);
        const zurtest::ProcessResult r = p.wait(30);
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 0) << out;
        EXPECT_NE(out.find("threads stopped\nqueue removed\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("main recovered"), std::string::npos) << out;
        const std::string l = log();
        EXPECT_EQ(count(l, "The thread \"rr\" received a signal: \"Handled\" \"SIGUSR1\"."), 1) << l;
        EXPECT_EQ(count(l, "The thread \"Initial\" received a signal"), 0) << l;
        EXPECT_FALSE(zurtest::fileExists(tmp + "/inst1.SAMPLE.Q1.kivsample.IPC"));
    }
}

// The polling main loop stopped by a termination signal removes its receive
// queue and key file, as the engine's stop path does.  Every signal whose
// default action ends a program is such a request, not only SIGTERM and
// SIGINT: a closed terminal (SIGHUP), SIGPIPE sent to the program, the quit
// key, an alarm.  At rest, the waiting thread takes it and the program
// stops in order with 0; sent while the program already stops (during the
// rest of its stop of a running worker), it does not cut the stop short.
// A signal the program was started with ignored (nohup) stays ignored: the
// program runs on until SIGTERM.  SIGPIPE sent with sigqueue naming the
// program's own process id is from outside all the same, and ends it as the
// others.
TEST_F(Skeleton, PollLoopRemovesItsQueueOnATerminationSignal) {
    enum When { kAtRest, kDuringTheStop, kIgnoredFromTheStart, kQueuedAsOwn };
    const struct {
        int sig;
        const char* name;
        When when;
    } cases[] = {{SIGTERM, "SIGTERM", kAtRest},         {SIGINT, "SIGINT", kAtRest},
                 {SIGHUP, "SIGHUP", kAtRest},           {SIGPIPE, "SIGPIPE", kAtRest},
                 {SIGALRM, "SIGALRM", kAtRest},         {SIGQUIT, "SIGQUIT", kAtRest},
                 {SIGHUP, "SIGHUP", kDuringTheStop},    {SIGPIPE, "SIGPIPE", kDuringTheStop},
                 {SIGALRM, "SIGALRM", kDuringTheStop},  {SIGQUIT, "SIGQUIT", kDuringTheStop},
                 {SIGHUP, "SIGHUP", kIgnoredFromTheStart},
                 {SIGPIPE, "SIGPIPE", kQueuedAsOwn}};
    const char* const whens[] = {" at rest", " during the stop", " ignored from the start",
                                 " queued naming the program's own id"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string(whens[c.when]));
        std::remove(dir.file("kivsample.log").c_str());
        const std::unique_ptr<zurtest::PipedProcess> piped =
            startPiped(c.when == kIgnoredFromTheStart ? "/usr/bin/nohup" : "");
        zurtest::PipedProcess& p = *piped;
        ASSERT_TRUE(p.writeOnce(std::string("startup\nqueue\n") +
                                (c.when == kDuringTheStop ? "worker run rr\nwaitstate rr 4\n" : "") +
                                "worker wait ww\nwaitstate ww 7\nblockglobal\npoll\n"));
        std::string out;
        ASSERT_TRUE(readUntil(p, out, "blockglobal 0\n")) << out;
        ASSERT_NE(out.find("queue 0\n"), std::string::npos) << out;
        std::smatch m;
        std::string l = log();
        ASSERT_TRUE(std::regex_search(l, m, std::regex("The queue \"\\((0x[0-9a-f]{8}),"))) << l;
        const std::string keyFile = tmp + "/inst1.SAMPLE.Q1.kivsample.IPC";
        const long queueId = receiveQueueId(keyFile, m[1].str());
        ASSERT_GE(queueId, 0);
        const char* taken = c.name;
        if (c.when == kDuringTheStop) {
            // SIGTERM first; the signal comes during the 2001 ms rest of the
            // stop of the running worker.
            ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
            ASSERT_TRUE(sampletest::waitFor([&] {
                return log().find("The thread \"Initial\" stops the thread \"rr\"") != std::string::npos;
            })) << log();
            taken = "SIGTERM";
        }
        if (c.when == kQueuedAsOwn) ASSERT_EQ(sendQueued(p.pid(), c.sig, p.pid()), 0);
        else ASSERT_EQ(kill(p.pid(), c.sig), 0);
        if (c.when == kIgnoredFromTheStart) {
            // An ignored signal is dropped when it is sent: the program
            // still runs, and SIGTERM ends it.
            EXPECT_TRUE(p.running());
            ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
            taken = "SIGTERM";
        }
        out += p.readToEnd(60);
        const zurtest::ProcessResult r = p.wait(30);
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 0) << out;
        EXPECT_NE(out.find("stopping\n"), std::string::npos) << out;
        EXPECT_NE(out.find("threads stopped\nqueue removed\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("main recovered"), std::string::npos) << out;
        EXPECT_FALSE(queueIdExists(queueId));
        // A queue that a failing case left goes by its id, after the check.
        if (queueIdExists(queueId)) msgctl(static_cast<int>(queueId), IPC_RMID, nullptr);
        EXPECT_FALSE(zurtest::fileExists(keyFile));
        l = log();
        EXPECT_EQ(count(l, "<Kivenv:delEnvIpcQRcvHdl> KIV0595I"), 1) << l;
        // The waiting thread reports the one signal it took; no other
        // thread took a signal.
        EXPECT_EQ(count(l, std::string("The thread \"ww\" received a signal: \"Handled\" \"") + taken + "\"."), 1)
            << l;
        EXPECT_EQ(count(l, "received a signal"), c.when == kDuringTheStop ? 2 : 1) << l;
        if (HasFailure()) return;
    }
}

// SIGPIPE or SIGXFSZ sent from outside that names the program's own process
// id as its sender, SI_USER as the system's signal for a failed write of
// the program's own is marked: a sender in a pid namespace of its own whose
// id there is the program's, in the program's process group (as a
// pipeline's other members are), sends it with kill(0, ...).  The
// program's own writes never let such a signal reach the handler (they
// hold it off and take it), so this one is a termination request as any
// other: the program stops in order with 0, its queue and key file
// removed, the waiting thread reporting the signal.  Where no pid namespace
// can be made (no privilege for it), the test says so and is skipped.
TEST_F(Skeleton, OutsideSignalNamingTheProgramAsItsSenderEndsIt) {
    const struct {
        int sig;
        const char* name;
    } cases[] = {{SIGPIPE, "SIGPIPE"}, {SIGXFSZ, "25"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(dir.file("kivsample.log").c_str());
        const std::unique_ptr<zurtest::PipedProcess> piped = startPiped();
        zurtest::PipedProcess& p = *piped;
        ASSERT_TRUE(p.writeOnce("startup\nqueue\nworker wait ww\nwaitstate ww 7\nownpgrp\nblockglobal\npoll\n"));
        std::string out;
        ASSERT_TRUE(readUntil(p, out, "blockglobal 0\n")) << out;
        ASSERT_NE(out.find("ownpgrp 0\n"), std::string::npos) << out;
        const std::string keyFile = tmp + "/inst1.SAMPLE.Q1.kivsample.IPC";
        ASSERT_TRUE(zurtest::fileExists(keyFile));
        const Forged f = forgeFromOwnId(p.pid(), c.sig);
        if (f == Forged::noPidNamespace || f == Forged::noLastPid) {
            kill(p.pid(), SIGTERM);
            p.readToEnd(60);
            p.wait(30);
            GTEST_SKIP() << (f == Forged::noPidNamespace
                                 ? "no pid namespace can be made here (unshare(CLONE_NEWPID) refused)"
                                 : "the last id of a new pid namespace cannot be set here (ns_last_pid)");
        }
        ASSERT_EQ(f, Forged::sent);
        out += p.readToEnd(60);
        const zurtest::ProcessResult r = p.wait(30);
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 0) << out;
        EXPECT_NE(out.find("stopping\n"), std::string::npos) << out;
        EXPECT_NE(out.find("threads stopped\nqueue removed\n"), std::string::npos) << out;
        EXPECT_FALSE(zurtest::fileExists(keyFile));
        const std::string l = log();
        EXPECT_EQ(count(l, std::string("The thread \"ww\" received a signal: \"Handled\" \"") + c.name + "\"."), 1)
            << l;
        EXPECT_EQ(count(l, "received a signal"), 1) << l;
        if (HasFailure()) return;
    }
}

TEST_F(Skeleton, ReceiveQueueCreatedLeftOverAndRemoved) {
    auto first = run("startup\nqueue\nenv\nexit 0\n");
    ASSERT_NE(first.out.find("queue 0\n"), std::string::npos) << first.out;
    std::smatch m;
    std::string l = log();
    ASSERT_TRUE(std::regex_search(l, m, std::regex("The queue \"\\((0x[0-9a-f]{8}),")));
    const std::string keyFile = tmp + "/inst1.SAMPLE.Q1.kivsample.IPC";
    EXPECT_TRUE(zurtest::fileExists(keyFile));
    const long id = receiveQueueId(keyFile, m[1].str());
    ASSERT_GE(id, 0);
    std::istringstream f(ipctest::queueRowOfId(id));
    long k, shownId;
    int perms = 0;
    f >> k >> shownId >> perms;
    EXPECT_EQ(perms, 600);
    // The user's alone: another user of its group can put no command in it.
    EXPECT_EQ(ipctest::whatAnotherUserOfItsGroupMay(id), "");
    EXPECT_NE(first.out.find("  IpcQId is " + std::to_string(id) + "\n"), std::string::npos);
    // The queue left behind is destroyed and made again (a new id), then
    // removed with its key file.
    auto second = run("startup\nqueue\nenv\ndelqueue\nexit 0\n");
    EXPECT_NE(second.out.find("queue 0\n"), std::string::npos);
    std::smatch made;
    ASSERT_TRUE(std::regex_search(second.out, made, std::regex("  IpcQId is ([0-9]+)\n"))) << second.out;
    const long madeAgain = std::stol(made[1].str());
    EXPECT_NE(madeAgain, id);
    l = log();
    EXPECT_EQ(count(l, "KIV0592W"), 1);
    EXPECT_EQ(count(l, "KIV0595I"), 2) << "the leftover and the final removal";
    EXPECT_EQ(count(l, "KIV0594I"), 2);
    EXPECT_FALSE(queueIdExists(id));
    EXPECT_FALSE(queueIdExists(madeAgain));
    EXPECT_FALSE(zurtest::fileExists(keyFile));
}

TEST_F(Skeleton, RecoveryOfTheMainThreadDestroysTheReceiveQueue) {
    // (env shows the queue's id, by which it is looked for once the program
    // has ended.)
    auto r = run("startup\nqueue\nenv\nfaultmain\nexit 0\n");
    EXPECT_NE(r.out.find("main recovered 2009\n"), std::string::npos) << r.out;
    std::string l = log();
    ASSERT_TRUE(std::regex_search(l, std::regex("The queue \"\\((0x[0-9a-f]{8}),")));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("  IpcQId is ([0-9]+)\n"))) << r.out;
    EXPECT_FALSE(queueIdExists(std::stol(m[1].str()))) << "destroyed by the clean-up";
    EXPECT_TRUE(std::regex_search(l, std::regex("<erOSSIPCQdestroy> KIV0595I .*\"[0-9a-f]{16}\"")));
    EXPECT_FALSE(zurtest::fileExists(tmp + "/inst1.SAMPLE.Q1.kivsample.IPC")) << "removed with the queue";
}

// After a recovery of the main thread the key file stays claimed; the
// stop (delEnvIpcQRcvHdl) then removes it, while the program still runs.
TEST_F(Skeleton, TheStopAfterARecoveryRemovesTheKeyFile) {
    auto p = startPiped();
    ASSERT_TRUE(p->writeOnce("startup\nqueue\nfaultmain\n"));
    std::string out;
    ASSERT_TRUE(readUntil(*p, out, "main recovered 2009\n")) << out;
    const std::string keyFile = tmp + "/inst1.SAMPLE.Q1.kivsample.IPC";
    EXPECT_TRUE(zurtest::fileExists(keyFile));
    ASSERT_TRUE(p->writeOnce("delqueue\n"));
    ASSERT_TRUE(readUntil(*p, out, "delqueue\n")) << out;
    EXPECT_FALSE(zurtest::fileExists(keyFile)) << "removed by the stop";
    const zurtest::ProcessResult r = endPiped(*p, "exit 0\n", out);
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_EQ(zurtest::folderEntries(tmp), std::vector<std::string>{});
}

// A key file removed or replaced at its name while its program runs (a
// clean-up of the temporary folder) no longer claims the unique name: a
// second program of that name starts and makes or takes over the file.
// The first program's stop then leaves that file to its new holder, whose
// claim keeps refusing a third start.
TEST_F(Skeleton, TheStopLeavesAKeyFileThatAnotherProgramHolds) {
    const std::string keyFile = tmp + "/inst1.SAMPLE.Q1.kivsample.IPC";
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced by a copy" : "removed");
        auto first = startPiped();
        ASSERT_TRUE(first->writeOnce("startup\nqueue\n"));
        std::string out1;
        ASSERT_TRUE(readUntil(*first, out1, "queue 0\n")) << out1;
        if (replaced) {
            zurtest::writeFile(keyFile + ".new", zurtest::readFile(keyFile));
            ASSERT_EQ(chmod((keyFile + ".new").c_str(), 0600), 0);
            ASSERT_EQ(rename((keyFile + ".new").c_str(), keyFile.c_str()), 0);
        } else {
            ASSERT_EQ(unlink(keyFile.c_str()), 0);
        }
        auto second = startPiped();
        ASSERT_TRUE(second->writeOnce("startup\nqueue\n"));
        std::string out2;
        ASSERT_TRUE(readUntil(*second, out2, "queue 0\n")) << out2;
        struct stat held {};
        ASSERT_EQ(stat(keyFile.c_str(), &held), 0);
        ASSERT_TRUE(first->writeOnce("delqueue\n"));
        ASSERT_TRUE(readUntil(*first, out1, "delqueue\n")) << out1;
        struct stat after {};
        ASSERT_EQ(stat(keyFile.c_str(), &after), 0) << "the second program's key file was removed";
        EXPECT_EQ(after.st_ino, held.st_ino);
        const std::string thirdLog = dir.file("third");
        ASSERT_EQ(mkdir(thirdLog.c_str(), 0700), 0);
        const auto third = runBeside(thirdLog);
        EXPECT_NE(third.out.find("queue 804\n"), std::string::npos) << third.out;
        std::error_code ec;
        std::filesystem::remove_all(thirdLog, ec);
        EXPECT_EQ(endPiped(*first, "exit 0\n", out1).exitCode, 0) << out1;
        ASSERT_TRUE(second->writeOnce("delqueue\n"));
        EXPECT_EQ(endPiped(*second, "exit 0\n", out2).exitCode, 0) << out2;
        EXPECT_EQ(zurtest::folderEntries(tmp), std::vector<std::string>{});
        if (HasFailure()) return;
    }
}

// A termination signal that reaches the main thread at rest (no thread
// waits for it and the global set is not blocked) brings it back to its
// recovery point as a program error does: the signal is reported, the
// main thread's clean-ups run (the receive queue is destroyed) and the
// script goes on.  SIGABRT sent from outside is taken the same way, also
// when sent with sigqueue naming the program's own process id (only the
// program's own abort() ends it at once).
TEST_F(Skeleton, TerminationSignalOnTheMainThreadRecoversIt) {
    const struct {
        int sig;
        std::string name;
        bool queuedAsOwn;
    } signals[] = {{SIGINT, "SIGINT", false},  {SIGTERM, "SIGTERM", false},
                   {SIGUSR2, "SIGUSR2", false}, {SIGUSR2, "SIGUSR2", true},
                   {SIGABRT, "SIGIOT", false},  {SIGABRT, "SIGIOT", true}};
    for (const auto& [sig, name, queuedAsOwn] : signals) {
        SCOPED_TRACE(name + (queuedAsOwn ? " queued as the program's own" : ""));
        std::remove(dir.file("kivsample.log").c_str());
        auto piped = startPiped();
        zurtest::PipedProcess& p = *piped;
        ASSERT_TRUE(p.writeOnce("startup\nqueue\n"));
        std::string out;
        ASSERT_TRUE(readUntil(p, out, "queue 0\n")) << out;
        std::smatch m;
        std::string l = log();
        ASSERT_TRUE(std::regex_search(l, m, std::regex("The queue \"\\((0x[0-9a-f]{8}),"))) << l;
        const long queueId = receiveQueueId(tmp + "/inst1.SAMPLE.Q1.kivsample.IPC", m[1].str());
        ASSERT_TRUE(queueIdExists(queueId));
        // Signalled while it waits for the next line of its script.
        ASSERT_TRUE(sampletest::waitFor([&p] { return sampletest::mainThreadState(p.pid()) == 'S'; }));
        if (queuedAsOwn) ASSERT_EQ(sendQueued(p.pid(), sig, p.pid()), 0);
        else ASSERT_EQ(kill(p.pid(), sig), 0);
        ASSERT_TRUE(readUntil(p, out, "main recovered 2009\n")) << out;
        zurtest::ProcessResult r = endPiped(p, "exit 0\n", out);
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 0) << out;
        l = log();
        EXPECT_EQ(count(l, "The thread \"Initial\" received a signal: \"Handled\" \"" + name +
                               "\"."),
                  1)
            << l;
        EXPECT_TRUE(std::regex_search(l, std::regex("<erOSSIPCQdestroy> KIV0595I .*\"[0-9a-f]{16}\"")));
        EXPECT_EQ(count(l, "The call \"setRecoveryPoint\" failed with return code \"2009\"."), 1);
        EXPECT_FALSE(queueIdExists(queueId)) << "destroyed by the clean-up";
    }
}

// A worker stopped in the middle of a reply in parts (the command process
// takes none of it, so the sender waits on a full queue): its recovery
// gives up the reply queue through the registered clean-up, which frees
// the queue's handle, and the thread ends with the first recovery's 2009.
TEST_F(Skeleton, ReplySenderStoppedMidReplyRecoversOnce) {
    auto piped = startPiped();
    zurtest::PipedProcess& p = *piped;
    ASSERT_TRUE(p.writeOnce("startup\n"));
    std::string out;
    ASSERT_TRUE(readUntil(p, out, "name inst1.SAMPLE.Q1.kivsample\n")) << out;
    // This process stands in for the command process: its reply queue.
    const std::string replyKey = tmp + "/inst1.SAMPLE.Q1.kivsample.IPC.CMD" + std::to_string(getpid());
    OSSHIPCQueue reply;
    struct RemoveAtEnd {
        OSSHIPCQueue& q;
        std::string key;
        ~RemoveAtEnd() {
            if (q.isAttached()) q.destroy();
            std::remove(key.c_str());
        }
    } removeAtEnd{reply, replyKey};
    ASSERT_NO_FATAL_FAILURE(sampletest::makeQueue(reply, replyKey));

    ASSERT_TRUE(p.writeOnce("worker reply rp " + std::to_string(getpid()) + " 1000000\n"));
    ASSERT_TRUE(readUntil(p, out, "rp: replying\n")) << out;
    ASSERT_TRUE(sampletest::waitFor([&reply] { return reply.hasMessage(); }));
    zurtest::ProcessResult r = endPiped(p, "stop rp\nexit 0\n", out);
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_NE(out.find("rp: recovered 2009 (count 1)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("rp: replied"), std::string::npos) << out;
    EXPECT_NE(out.find("stop rp 0\n"), std::string::npos) << out;
    std::string l = log();
    EXPECT_EQ(count(l, "The thread \"rp\" received a signal: \"Handled\" \"SIGUSR1\"."), 1) << l;
    EXPECT_EQ(count(l, "received a signal"), 1) << l;
    EXPECT_TRUE(std::regex_search(l, std::regex("<erOSSIPCQdetach> KIV0593I .*\"[0-9a-f]{16}\"")))
        << l;
}

TEST_F(Skeleton, KeyFileCases) {
    // Without TMPDIR the key file goes to /tmp/.
    qualifier = "K" + std::to_string(getpid());
    auto r = run("startup\nqueue\ndelqueue\nexit 0\n", {"DEBUG"}, false);
    EXPECT_NE(r.out.find("keyPath to contruct IPC = /tmp/inst1.SAMPLE." + qualifier +
                         ".kivsample.IPC\nqueue 0\n"),
              std::string::npos) << r.out;
    qualifier = "q1";
    EXPECT_NE(log().find("<Kivenv:setEnvIpcQRcvHdl> KIV0594I"), std::string::npos);
    // A symbolic link planted at the key path is left alone and refused.
    std::string key = tmp + "/inst1.SAMPLE.Q1.kivsample.IPC";
    std::string victim = dir.file("victim");
    zurtest::writeFile(victim, "keep me");
    ASSERT_EQ(symlink(victim.c_str(), key.c_str()), 0);
    auto s = run("startup\nqueue\nexit 0\n");
    EXPECT_NE(s.out.find("queue 804\n"), std::string::npos) << s.out;
    EXPECT_EQ(zurtest::readFile(victim), "keep me");
    std::string l = log();
    EXPECT_NE(l.find("KIV0596E"), std::string::npos);
    EXPECT_NE(l.find("KIV0507E"), std::string::npos);
    // Another user's file at the key path is neither truncated nor used.
    ASSERT_EQ(unlink(key.c_str()), 0);
    zurtest::writeFile(key, "other user");
    ASSERT_EQ(chown(key.c_str(), 65534, 65534), 0);
    auto o = run("startup\nqueue\nexit 0\n");
    EXPECT_NE(o.out.find("queue 804\n"), std::string::npos) << o.out;
    EXPECT_EQ(zurtest::readFile(key), "other user");
}

TEST_F(Skeleton, StartupValues) {
    createDb();
    auto r = run("startup\nenv\nlogcheck\nprefix monitor\nv81\nlogcheck\nexit 0\n");
    EXPECT_NE(r.out.find("prefix 0 inst1.SAMPLE.Q1.monitor\n"), std::string::npos) << r.out;
    // A version 8.1 database is asked for no archive methods: no 539, and
    // the log path is completed.
    EXPECT_NE(r.out.find("logcheck 0 logpath "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("startup inst 0 prefix 0 path " + inst + "/ name inst1.SAMPLE.Q1.kivsample\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("module list 1068 bytes\n"), std::string::npos);
    EXPECT_NE(r.out.find("  Program is kivsample 9.7.4\n"), std::string::npos);
    EXPECT_NE(r.out.find("  IpcQId is -1\n"), std::string::npos);
    // Log retain and user exit 0 and both archive methods OFF.
    EXPECT_NE(r.out.find("logcheck 2003 logpath"), std::string::npos);
    EXPECT_EQ(count(log(), "KIV0539E \"Sample\" : \"Q1\" : \"Initial\" : The database \"SAMPLE\""), 1);
}

}  // namespace

namespace {

TEST_F(Skeleton, StopInterruptsALongStatementInEveryModel) {
    createDb();
    const std::string never =
        "WITH R(N) AS (SELECT 1 FROM RURORU.SYSDUMMY1 UNION ALL SELECT N + 1 FROM R) SELECT COUNT(*) FROM R";
    const std::vector<std::vector<std::string>> modes = {
        {"ONECTX=Y"}, {"ONECTX=N"}, {"OLDCONN", "ONECTX=Y"}, {"OLDCONN", "ONECTX=N"}};
    for (const auto& mode : modes) {
        std::remove(dir.file("kivsample.log").c_str());
        auto r = run("startup\nworker conn cc SAMPLE " + never + "\nwaitstate cc 4\nwaitbusy cc 300\nstop cc\nwaittasks 1\nexit 0\n",
                     mode);
        const std::string name = mode.size() == 1 ? mode[0] : mode[0] + " " + mode[1];
        EXPECT_NE(r.out.find("cc: connect 0\n"), std::string::npos) << name << r.out;
        // The stop is given once the statement runs: one that has not yet
        // reached the database would miss the interrupt and meet the signal.
        ASSERT_NE(r.out.find("busy cc 1\n"), std::string::npos) << name << r.out;
        EXPECT_NE(r.out.find("cc: statement -952\n"), std::string::npos) << name << r.out;
        EXPECT_NE(r.out.find("cc: recovered 2009 (count 1)\n"), std::string::npos) << name;
        EXPECT_EQ(count(log(), "The thread \"cc\" received a signal: \"Handled\" \"SIGUSR1\"."), 1) << name;
    }
}

}  // namespace

namespace {

// The load utility creates no message logger, parameter table, receive
// queue, key file or thread: a run leaves its temporary directory
// and working folder as they were.
TEST(KivloadAtLoad, CreatesNoQueueKeyFileOrFile) {
    zurtest::TempDir dir;
    const std::string tmp = dir.path() + "/tmp", work = dir.path() + "/work";
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    zurtest::ProcessOptions o;
    o.env["TMPDIR"] = tmp;
    o.workDir = work;
    auto r = zurtest::runProcess({zurtest::buildPath("kiv/load/kivload")}, o);
    EXPECT_EQ(r.exitCode, 98);
    auto entries = [](const std::string& path) {
        int n = 0;
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') ++n;
            closedir(d);
        }
        return n;
    };
    EXPECT_EQ(entries(tmp), 0);
    EXPECT_EQ(entries(work), 0);
}

}  // namespace
