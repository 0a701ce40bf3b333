// CmdSignalTest.cpp - the test command program kivcmd stopped by SIGINT,
// SIGTERM and SIGUSR2, by SIGHUP, SIGPIPE, SIGQUIT and SIGALRM, and by every
// other signal whose default action ends a program, while it waits for a
// reply: at rest (the request sent, no answer yet) and in the
// middle of a reply in parts.  The test stands in
// for the running program: it makes the program's receive queue and key file
// in a private TMPDIR itself, takes the request off it and answers (or not)
// as each case wants.  kivcmd runs with its shipped waits, so that it waits
// about 30 seconds for a reply, far longer than any case needs.
#include <gtest/gtest.h>
#include <signal.h>
#include <dirent.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "IpcTestSupport.h"
#include "SampleInstance.h"
#include "ZurTest.h"
#include "kivipc.h"
#include "ossIPC.h"

namespace {

const std::string kCmd = zurtest::buildPath("kiv/runtime/test/kivcmd");
const std::string kPrefix = "inst1.SAMPLE.SIG";

// The System V message queue ids that /proc/sysvipc/msg (what ipcs reads)
// lists under key.  A key is only a name while its key file exists: the key
// derives from the file's inode, and once the file is gone another program's
// new key file may get that inode and so the same key.  So a queue is looked
// up by key only while its key file is held, and followed by its id after.
std::vector<long> queuesOfKey(uint32_t key) {
    std::vector<long> ids;
    std::istringstream in(zurtest::readFile("/proc/sysvipc/msg"));
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long k = 0;
        long id = -1;
        if (fields >> k >> id && static_cast<uint32_t>(k) == key) ids.push_back(id);
    }
    return ids;
}

// True while the queue of this id exists (a removed queue's id is not
// given again until the kernel's sequence numbers wrap).
bool queueExists(long id) {
    struct msqid_ds ds;
    return msgctl(static_cast<int>(id), IPC_STAT, &ds) == 0;
}

// True while process pid's main thread sleeps in a timed sleep, as the
// client does between its attach attempts and its looks for a reply (and
// never before its signal recovery is set up).
bool sleepingInItsWait(pid_t pid) {
    if (sampletest::mainThreadState(pid) != 'S') return false;
    std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
    return zurtest::fileExists(wchan) &&
           zurtest::readFile(wchan).find("nanosleep") != std::string::npos;
}

class CmdSignal : public sampletest::SampleInstance {
protected:
    void SetUp() override {
        SampleInstance::SetUp();
        if (HasFatalFailure()) return;
        engineKey = tmp + "/" + kPrefix + ".IPC";
        ASSERT_NO_FATAL_FAILURE(sampletest::makeQueue(engine, engineKey));
    }
    // The stand-in's queue and key file go; then nothing may be left in the
    // private TMPDIR (the command program's reply key file among them).
    void TearDown() override {
        if (client && client->running()) kill(client->pid(), SIGKILL);
        if (engine.isAttached()) engine.destroy();
        // A reply queue that a failing case left is removed here, after
        // its check: by the id seen while its key file was there, never by
        // key (another test's queue may have that key by now).
        for (long id : replyQueues) msgctl(static_cast<int>(id), IPC_RMID, nullptr);
        std::remove(engineKey.c_str());
        SampleInstance::TearDown();
    }
    // Starts kivcmd asking for code 60 with the raw result or with the
    // replies handled by the client.
    // TMPDIR is the private one unless tmpdir is given; the launcher's
    // words, when given, come first (it ends by running kivcmd in its own
    // process).
    void startClient(const std::string& mode, const std::string& prefix = kPrefix,
                     const std::string& workDir = "", const std::string& tmpdir = "",
                     const std::vector<std::string>& launcher = {}) {
        zurtest::PipedProcessOptions o;
        o.env["TMPDIR"] = tmpdir.empty() ? tmp : tmpdir;
        o.env["KIVCMD_SLEEP_MS"] = std::nullopt;
        o.workDir = workDir.empty() ? dir.path() : workDir;
        std::vector<std::string> argv = launcher;
        for (const std::string& w : {kCmd, dir.path(), prefix, mode, std::string("60"), std::string("12345")})
            argv.push_back(w);
        client = std::make_unique<zurtest::PipedProcess>(argv, o);
        client->closeInput();
    }
    // Takes the client's request off the stand-in's queue (bounded wait);
    // by then the client has made its reply queue and key file.
    bool takeRequest(kivIpcSendMsg& m) {
        unsigned long length = 0;
        bool got = sampletest::waitFor([&] {
            return engine.get(&m, sizeof m, &length, 0) == 0 || !client->running();
        });
        return got && client->running() && length == m.size && m.code == 60;
    }
    // Attaches reply to the client's reply queue; its queue id in *queue.
    // The key file is there (the client is waiting), so the key names the
    // client's queue alone.
    void attachReply(OSSHIPCQueue& reply, pid_t pid, long* queue) {
        replyKey = tmp + "/" + kPrefix + ".IPC.CMD" + std::to_string(pid);
        ASSERT_TRUE(zurtest::fileExists(replyKey));
        OSSIPCQueResID id;
        unsigned int code = 0;
        ASSERT_TRUE(kivIpcQueueId(replyKey.c_str(), &id, &code)) << code;
        ASSERT_EQ(reply.attach(&id), 0u);
        std::vector<long> ids = queuesOfKey(id.ids[0]);
        ASSERT_EQ(ids.size(), 1u);
        *queue = ids[0];
        replyQueues.push_back(*queue);
        // The reply queue is the user's alone: another user of its group
        // can neither answer for the program nor read it.
        EXPECT_EQ(ipctest::whatAnotherUserOfItsGroupMay(*queue), "");
    }
    // One part of a reply of `parts` full parts to code 60.
    static kivIpcSendMsg part(uint32_t number, uint32_t parts) {
        kivIpcSendMsg m{};
        std::memcpy(m.eyeCatcher, "IPC:", 4);
        m.kind = 1;
        m.size = KIV_IPC_MAX_MESSAGE;
        m.code = 60;
        m.pid = static_cast<uint32_t>(getpid());
        m.partCount = parts;
        m.partNumber = number;
        m.payloadLength = parts * KIV_IPC_MAX_PAYLOAD;
        std::memset(m.payload, 'p', sizeof m.payload);
        return m;
    }

    std::string engineKey, replyKey;
    OSSHIPCQueue engine;
    std::unique_ptr<zurtest::PipedProcess> client;
    std::vector<long> replyQueues;
};

// Each stop signal at each stage of a request, with the replies printed by
// the client and returned raw: while it tries to attach to a program that
// is not there, at rest (the request sent, no reply yet) and in the middle
// of a reply in parts.  The client's recovery reports the signal, removes
// its reply queue and gives up the program's queue, and the program prints
// "rc 2009" and ends with status 12; no crash, no reply queue and no reply
// key file left.
TEST_F(CmdSignal, StopSignalEndsTheClientCleanly) {
    const std::string rtMin = std::to_string(SIGRTMIN), rtMax = std::to_string(SIGRTMAX);
    enum Stage { kAttaching, kAtRest, kMidReply };
    struct Case {
        int sig;
        const char* name;
        Stage stage;
        const char* mode;
        int times = 1;  // sent that many times in a row
    } cases[] = {
        {SIGINT, "SIGINT", kAtRest, "code"},     {SIGTERM, "SIGTERM", kAtRest, "raw"},
        {SIGUSR2, "SIGUSR2", kAtRest, "code"},   {SIGINT, "SIGINT", kMidReply, "raw"},
        {SIGTERM, "SIGTERM", kMidReply, "code"}, {SIGUSR2, "SIGUSR2", kMidReply, "raw"},
        {SIGTERM, "SIGTERM", kAttaching, "code"}, {SIGINT, "SIGINT", kAttaching, "raw"},
        {SIGUSR2, "SIGUSR2", kAttaching, "code"},
        // The ends of a command-line client: a closed terminal, a closed
        // pipe, the quit key, an alarm.
        {SIGHUP, "SIGHUP", kAtRest, "code"},     {SIGHUP, "SIGHUP", kMidReply, "raw"},
        {SIGPIPE, "SIGPIPE", kAtRest, "raw"},    {SIGPIPE, "SIGPIPE", kMidReply, "code"},
        {SIGQUIT, "SIGQUIT", kAtRest, "code"},   {SIGQUIT, "SIGQUIT", kMidReply, "raw"},
        {SIGALRM, "SIGALRM", kAtRest, "raw"},    {SIGALRM, "SIGALRM", kMidReply, "code"},
        {SIGHUP, "SIGHUP", kAttaching, "raw"},   {SIGQUIT, "SIGQUIT", kAttaching, "code"},
        // Every other signal whose default action ends a program: limits of
        // the process (CPU time, file size), the timers, I/O possible, power
        // failure, the coprocessor's stack, the real-time signals.  The
        // report shows them by number.
        {SIGXCPU, "24", kAtRest, "code"},        {SIGXCPU, "24", kMidReply, "raw"},
        {SIGXFSZ, "25", kAtRest, "raw"},         {SIGXFSZ, "25", kAttaching, "code"},
        {SIGVTALRM, "26", kAtRest, "code"},      {SIGVTALRM, "26", kMidReply, "code"},
        {SIGPROF, "27", kAtRest, "raw"},         {SIGPROF, "27", kAttaching, "raw"},
        {SIGIO, "29", kAtRest, "code"},          {SIGIO, "29", kMidReply, "raw"},
        {SIGPWR, "30", kAtRest, "raw"},          {SIGSTKFLT, "16", kAtRest, "code"},
        {SIGRTMIN, rtMin.c_str(), kAtRest, "raw"}, {SIGRTMAX, rtMax.c_str(), kMidReply, "code"},
        // SIGABRT sent from outside (as a user or a supervisor asks for a
        // core) is an outside signal like SIGTERM, not an abort() of the
        // client's own: once, and many times in a row (the later ones come
        // during the recovery and are not taken again).
        {SIGABRT, "SIGIOT", kAtRest, "code"},    {SIGABRT, "SIGIOT", kMidReply, "raw", 50},
        {SIGABRT, "SIGIOT", kAtRest, "raw", 50},
    };
    const char* const stages[] = {" attaching ", " at rest ", " mid-reply "};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string(stages[c.stage]) + c.mode);
        long queue = -1;
        replyKey.clear();
        if (c.stage == kAttaching) {
            startClient(c.mode, kPrefix + "X");
        } else {
            startClient(c.mode);
            kivIpcSendMsg request;
            ASSERT_TRUE(takeRequest(request));
            EXPECT_EQ(request.pid, static_cast<uint32_t>(client->pid()));
            EXPECT_EQ(std::string(request.payload), "12345");
            OSSHIPCQueue reply;
            ASSERT_NO_FATAL_FAILURE(attachReply(reply, client->pid(), &queue));
            if (c.stage == kMidReply) {
                // The first two parts of three; the client takes them and
                // waits for the third.
                for (uint32_t k = 1; k <= 2; ++k) {
                    kivIpcSendMsg p = part(k, 3);
                    ASSERT_EQ(reply.put(&p, p.size), 0u);
                }
                EXPECT_TRUE(sampletest::waitFor([&] { return !reply.hasMessage(); }));
            }
            reply.detach();
        }
        // Signalled while it sleeps in its wait (not while it handles a part).
        ASSERT_TRUE(sampletest::waitFor([&] { return sleepingInItsWait(client->pid()); }));
        ASSERT_EQ(kill(client->pid(), c.sig), 0);
        for (int k = 1; k < c.times && kill(client->pid(), c.sig) == 0; ++k) {
        }
        std::string out = client->readToEnd(60);
        zurtest::ProcessResult r = client->wait(30);
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 12) << out;
        // The recovery's report: the signal, the reply queue destroyed and
        // the program's queue given up (once they are held), the recovery's
        // result; then the program's result line.
        std::string report =
            "(?:^|\\n)\\S+ KIV0591I \"@A\" : \"\" : \"Initial\" : The thread \"Initial\" received a "
            "signal: \"Handled\" \"" +
            std::string(c.name) + "\"\\.\\n";
        if (c.stage != kAttaching)
            report +=
                "\\S+ KIV0595I \"@A\" : \"\" : \"Initial\" : The queue \"[0-9a-f]{16}\" was "
                "destroyed\\.\\n"
                "\\S+ KIV0593I \"@A\" : \"\" : \"Initial\" : The queue handle \"[0-9a-f]{16}\" was "
                "detached\\.\\n";
        report +=
            "\\S+ KIV0589E \"@A\" : \"\" : \"Initial\" : The call \"setRecoveryPoint\" failed "
            "with return code \"2009\"\\.\\nrc 2009\\n$";
        EXPECT_TRUE(std::regex_search(out, std::regex(report))) << out;
        EXPECT_EQ(out.find("raw pid"), std::string::npos) << out;
        if (c.stage != kAttaching) {
            EXPECT_FALSE(queueExists(queue));
            EXPECT_FALSE(zurtest::fileExists(replyKey));
        }
        // The stand-in's queue holds nothing more from the client.
        EXPECT_FALSE(engine.hasMessage());
    }
}

// Each ending signal that a command-line client meets most often, sent
// while the client is inside the load of its message catalogue (the load of
// the request's first message, with the catalogue's lock held): held there
// by a preloaded library right after it opens the catalogue.  The signal is
// recorded and taken once the client is out of the load, at its next point
// safe to leave: the recovery reports it through the same catalogue, gives
// up the program's queue, and the client ends with status 12, nothing left.
TEST_F(CmdSignal, SignalInsideTheCatalogueLoadEndsTheClientCleanly) {
    const struct {
        int sig;
        const char* name;
    } cases[] = {{SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGUSR2, "SIGUSR2"},
                 {SIGHUP, "SIGHUP"},   {SIGPIPE, "SIGPIPE"}, {SIGQUIT, "SIGQUIT"},
                 {SIGALRM, "SIGALRM"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mark = dir.file(std::string("paused.") + c.name);
        zurtest::PipedProcessOptions o;
        o.env["TMPDIR"] = tmp;
        o.env["KIVCMD_SLEEP_MS"] = std::nullopt;
        o.env["LD_PRELOAD"] = zurtest::buildPath("testing/libzur_pause_at_open.so");
        o.env["ZUR_TEST_PAUSE_AFTER"] = "zurkiv.mo";
        o.env["ZUR_TEST_PAUSE_MARK"] = mark;
        o.env["ZUR_TEST_PAUSE_MS"] = "20000";
        o.workDir = dir.path();
        client = std::make_unique<zurtest::PipedProcess>(
            std::vector<std::string>{kCmd, dir.path(), kPrefix, "code", "60", "12345"}, o);
        client->closeInput();
        ASSERT_TRUE(sampletest::waitFor([&] { return zurtest::fileExists(mark); }));
        ASSERT_TRUE(client->running());
        ASSERT_EQ(kill(client->pid(), c.sig), 0);
        // Well inside the pause: the client ends because of the signal, not
        // because the pause ran out.
        std::string out = client->readToEnd(15);
        zurtest::ProcessResult r = client->wait(5);
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 12) << out;
        const std::string report =
            "(?:^|\\n)\\S+ KIV0591I \"@A\" : \"\" : \"Initial\" : The thread \"Initial\" received a "
            "signal: \"Handled\" \"" +
            std::string(c.name) +
            "\"\\.\\n(?:.*\\n)*\\S+ KIV0589E \"@A\" : \"\" : \"Initial\" : The call "
            "\"setRecoveryPoint\" failed with return code \"2009\"\\.\\nrc 2009\\n$";
        EXPECT_TRUE(std::regex_search(out, std::regex(report))) << out;
        // No reply key file, and no queue under the program's key but the
        // stand-in's own; a request that went out is taken off.
        const std::string replyFile = tmp + "/" + kPrefix + ".IPC.CMD" + std::to_string(client->pid());
        EXPECT_FALSE(zurtest::fileExists(replyFile));
        kivIpcSendMsg m;
        unsigned long length = 0;
        while (engine.get(&m, sizeof m, &length, 0) == 0) {
        }
        if (client->running()) kill(client->pid(), SIGKILL);
    }
}

// Two ending signals back to back while the client waits at rest (a closed
// terminal sends HUP and then often TERM; a shell sends TERM twice): the
// first one's recovery runs its clean-ups whole with the ending signals
// blocked, so the second neither jumps out of it (out of a lock it holds)
// nor finds the clean-ups counted as done.  Every run reports the first
// signal alone, removes the reply queue and key file, prints "rc 2009" and
// ends with status 12.  (Of two signals pending at once the system delivers
// the lower number first: each pair is in that order.)
TEST_F(CmdSignal, SecondEndingSignalWaitsForTheFirstOnesCleanUps) {
    const struct {
        int first, second;
        const char* name;
    } pairs[] = {{SIGHUP, SIGTERM, "SIGHUP"},
                 {SIGTERM, SIGTERM, "SIGTERM"},
                 {SIGINT, SIGTERM, "SIGINT"},
                 {SIGQUIT, SIGPIPE, "SIGQUIT"},
                 {SIGVTALRM, SIGPROF, "26"},
                 {SIGXCPU, SIGIO, "24"}};
    for (const auto& pair : pairs)
        for (int run = 0; run < 8; ++run) {
            SCOPED_TRACE(std::string(pair.name) + " then " + std::to_string(pair.second) +
                         ", run " + std::to_string(run));
            long queue = -1;
            startClient(run % 2 ? "raw" : "code");
            kivIpcSendMsg request;
            ASSERT_TRUE(takeRequest(request));
            OSSHIPCQueue reply;
            ASSERT_NO_FATAL_FAILURE(attachReply(reply, client->pid(), &queue));
            reply.detach();
            ASSERT_TRUE(sampletest::waitFor([&] { return sleepingInItsWait(client->pid()); }));
            ASSERT_EQ(kill(client->pid(), pair.first), 0);
            ASSERT_EQ(kill(client->pid(), pair.second), 0);
            std::string out = client->readToEnd(60);
            zurtest::ProcessResult r = client->wait(30);
            EXPECT_EQ(r.termSignal, 0);
            EXPECT_EQ(r.exitCode, 12) << out;
            std::string report =
                "(?:^|\\n)\\S+ KIV0591I \"@A\" : \"\" : \"Initial\" : The thread \"Initial\" "
                "received a signal: \"Handled\" \"" +
                std::string(pair.name) +
                "\"\\.\\n"
                "\\S+ KIV0595I \"@A\" : \"\" : \"Initial\" : The queue \"[0-9a-f]{16}\" was "
                "destroyed\\.\\n"
                "\\S+ KIV0593I \"@A\" : \"\" : \"Initial\" : The queue handle \"[0-9a-f]{16}\" "
                "was detached\\.\\n"
                "\\S+ KIV0589E \"@A\" : \"\" : \"Initial\" : The call \"setRecoveryPoint\" "
                "failed with return code \"2009\"\\.\\nrc 2009\\n$";
            EXPECT_TRUE(std::regex_search(out, std::regex(report))) << out;
            EXPECT_FALSE(queueExists(queue));
            EXPECT_FALSE(zurtest::fileExists(replyKey));
            EXPECT_FALSE(engine.hasMessage());
            if (HasFailure()) return;
        }
}

// The command program's output into a pipe whose reader is gone: behind
// `| head -1` (the first line read, then the pipe closed while the client
// still waits for its reply) and into a pipe closed before it starts.  The
// system's SIGPIPE for such a write is no stop signal: the write fails, the
// request goes on to its end (the reply taken, its queue and key file
// removed), and the lost output ends the program with 1 and its message on
// the standard error.
TEST_F(CmdSignal, OutputIntoAClosedPipeIsAnOutputFailure) {
    const struct {
        const char* name;
        const char* script;  // run by bash with kivcmd and its arguments
        bool firstLine;      // head -1 shows kivcmd's first line
    } cases[] = {
        {"| head -1",
         "\"$0\" \"$@\" 2>\"$ERR\" | { head -1 >\"$FIRST\"; exec 0<&-; : >\"$MARK\"; }; "
         "echo \"status ${PIPESTATUS[0]}\"",
         true},
        {"a closed pipe",
         "exec 3> >(:); wait $!; : >\"$MARK\"; \"$0\" \"$@\" >&3 2>\"$ERR\"; echo \"status $?\"",
         false},
    };
    for (const auto& c : cases) {
        for (const char* mode : {"code", "raw"}) {
            SCOPED_TRACE(c.name + std::string(" ") + mode);
            const std::string err = dir.file("err.txt"), first = dir.file("first.txt"),
                              mark = dir.file("closed.mark");
            for (const std::string& f : {err, first, mark}) std::remove(f.c_str());
            zurtest::PipedProcessOptions o;
            o.env["TMPDIR"] = tmp;
            o.env["KIVCMD_SLEEP_MS"] = std::nullopt;
            o.env["ERR"] = err;
            o.env["FIRST"] = first;
            o.env["MARK"] = mark;
            o.workDir = dir.path();
            client = std::make_unique<zurtest::PipedProcess>(
                std::vector<std::string>{"/bin/bash", "-c", c.script, kCmd, dir.path(), kPrefix,
                                         mode, "60", "12345"},
                o);
            client->closeInput();
            kivIpcSendMsg request;
            ASSERT_TRUE(takeRequest(request));
            const pid_t cmdPid = static_cast<pid_t>(request.pid);
            long queue = -1;
            OSSHIPCQueue reply;
            ASSERT_NO_FATAL_FAILURE(attachReply(reply, cmdPid, &queue));
            // The reader is gone before the reply comes: what the client
            // writes of it goes nowhere.
            ASSERT_TRUE(sampletest::waitFor([&] { return zurtest::fileExists(mark); }));
            kivIpcSendMsg answer = part(1, 1);
            answer.size = KIV_IPC_HEADER + 100;
            answer.payloadLength = 0;
            ASSERT_EQ(reply.put(&answer, answer.size), 0u);
            reply.detach();
            const std::string out = client->readToEnd(60);
            const zurtest::ProcessResult r = client->wait(30);
            EXPECT_EQ(r.exitCode, 0) << out;
            EXPECT_EQ(out, "status 1\n");
            EXPECT_EQ(zurtest::readFile(err), "The output of kivcmd could not be written whole.\n");
            if (c.firstLine) {
                EXPECT_TRUE(std::regex_match(zurtest::readFile(first),
                                             std::regex("\\S+ KIV0592W \"@A\" : \"\" : \"Initial\" : The queue "
                                                        "\"\\(0x[0-9a-f]{8}, [^\"]*\\)\" was left over and is "
                                                        "destroyed\\.\n")))
                    << zurtest::readFile(first);
            }
            // The request ended as any other: its reply taken, its queue
            // and key file gone, nothing more sent to the program.
            EXPECT_FALSE(queueExists(queue));
            EXPECT_FALSE(zurtest::fileExists(replyKey));
            EXPECT_FALSE(engine.hasMessage());
            if (HasFailure()) return;
        }
    }
}

// The names in folder that begin with start.
std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& start) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind(start, 0) == 0) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// A folder under base whose name, with "/" and name added, is exactly 4,095
// bytes (the longest path name): components of 200 bytes, as a real deep
// tree has them.  Made 0700.
std::string folderFilledUpTo(const std::string& base, const std::string& name) {
    std::string folder = base + "/deep";
    mkdir(folder.c_str(), 0700);
    const size_t room = 4095 - 1 - name.size();
    while (folder.size() + 1 + 200 + 1 < room) {
        folder += "/" + std::string(200, 'd');
        mkdir(folder.c_str(), 0700);
    }
    folder += "/" + std::string(room - folder.size() - 1, 'e');
    mkdir(folder.c_str(), 0700);
    return folder;
}

// A program-error signal sent to the command program, which has no path
// parameter: its stack dump goes to its working folder, or, when that is
// the root folder, to its temporary folder (TMPDIR), or, when that is the
// root folder too, however it is spelt, to /tmp; never to the root folder.
// A working folder in which the dump's whole name does not fit (a deep
// tree, the longest path name) is passed over the same way: a name cut
// short is some other file's name, here the user's own file, which the dump
// must leave alone.  The dump is the user's alone (0600), the message names
// it, and the client ends as for any ending signal.  Where no folder is
// left (/tmp mounted over by the root folder as well), no dump is written,
// and the log says why.
TEST_F(CmdSignal, ProgramErrorSignalDumpsIntoTheWorkingFolderNeverTheRoot) {
    // In a mount namespace of its own: the root folder mounted over /tmp,
    // the log folder (under /tmp) kept in sight at /media.
    const std::string bindRootOverTmp =
        "mount --bind \"$1\" /media && mount --bind / /tmp && shift && exec \"$0\" /media \"$@\"";
    const std::vector<std::string> noTmp = {"/usr/bin/unshare", "--mount", "--propagation", "private",
                                            "/bin/sh", "-c", bindRootOverTmp};
    const std::string prefix = kPrefix + "X";
    // The old cut: the working folder, "/" and the prefix make 4,095 bytes,
    // so the name stopped right after the prefix, at this file of the user.
    const std::string deep = folderFilledUpTo(dir.path(), prefix);
    const std::string usersFile = deep + "/" + prefix;
    const std::string usersText = "the user's own notes\n";
    const auto rootOnly = [](const std::string& t) {
        return "No dump file is written: the working folder is the root folder, and neither the temporary "
               "folder \"" + t + "\" nor /tmp is a folder other than the root folder";
    };
    const std::string tooLong = "No dump file is written: in the folder \"..." + deep.substr(deep.size() - 100) +
                                "\" (" + std::to_string(deep.size()) +
                                " bytes long) its whole name would be longer than 4095 bytes, and no other folder "
                                "it may go to holds it whole";
    const struct {
        const char* name;
        std::string workDir;
        std::string tmpdir;  // empty: the private one
        std::string folder;  // where the dump goes; empty: none
        std::vector<std::string> launcher;
        std::string noDump;  // the log's reason when no dump is written
    } cases[] = {
        {"working folder of its own", dir.path(), "", dir.path(), {}, ""},
        {"working folder the root", "/", "", tmp, {}, ""},
        {"TMPDIR spelt with repeated slashes and dots", "/", "/" + tmp + "/.//", tmp, {}, ""},
        {"TMPDIR /", "/", "/", "/tmp", {}, ""},
        {"TMPDIR //", "/", "//", "/tmp", {}, ""},
        {"TMPDIR /.", "/", "/.", "/tmp", {}, ""},
        {"TMPDIR /tmp/..", "/", "/tmp/..", "/tmp", {}, ""},
        {"TMPDIR / and /tmp the root folder", "/", "/", "", noTmp, rootOnly("/")},
        {"working folder too deep for the name", deep, "", tmp, {}, ""},
        {"working folder too deep, TMPDIR /", deep, "/", "/tmp", {}, ""},
        {"working folder too deep, TMPDIR / and /tmp the root folder", deep, "/", "", noTmp, tooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(dir.file("kivcmd.log").c_str());
        {
            std::FILE* f = std::fopen(usersFile.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(usersText.c_str(), f);
            std::fclose(f);
            ASSERT_EQ(chmod(usersFile.c_str(), 0600), 0);
        }
        startClient("code", prefix, c.workDir, c.tmpdir, c.launcher);
        const pid_t pid = client->pid();
        ASSERT_TRUE(sampletest::waitFor([&] { return sleepingInItsWait(pid); }));
        ASSERT_EQ(kill(pid, SIGSEGV), 0);
        std::string out = client->readToEnd(60);
        zurtest::ProcessResult r = client->wait(30);
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 12) << out;
        const std::string start = prefix + "." + std::to_string(pid) + ".";
        const std::vector<std::string> inRoot = namesStartingWith("/", start);
        EXPECT_EQ(inRoot, std::vector<std::string>{});
        for (const std::string& name : inRoot) std::remove(("/" + name).c_str());
        EXPECT_NE(out.find("rc 2009\n"), std::string::npos) << out;
        // Nothing of the dump in the user's file at the old cut name, and
        // nothing of it in the deep folder.
        EXPECT_EQ(zurtest::readFile(usersFile), usersText);
        EXPECT_EQ(namesStartingWith(deep, start), std::vector<std::string>{});
        if (c.folder.empty()) {
            const char* call = c.noDump == tooLong ? "dumpFileName" : "defaultDumpFolder";
            EXPECT_NE(out.find(std::string("KIV0589E \"@A\" : \"\" : \"Initial\" : The call \"") + call +
                               "\" failed with return code \"803\".\n"),
                      std::string::npos)
                << out;
            // The reason, in the log (the test program has no catalogue
            // text of its own for free text: the runtime shows it whole).
            const std::string l = zurtest::readFile(dir.file("kivcmd.log"));
            EXPECT_EQ(sampletest::count(l, c.noDump), 1) << l;
            EXPECT_EQ(out.find("KIV8053I"), std::string::npos) << out;
            EXPECT_EQ(namesStartingWith("/tmp", start), std::vector<std::string>{});
            if (HasFailure()) return;
            continue;
        }
        const std::vector<std::string> dumps = namesStartingWith(c.folder, start);
        ASSERT_EQ(dumps.size(), 1u) << out;
        const std::string dump = c.folder + "/" + dumps[0];
        EXPECT_TRUE(std::regex_match(dumps[0], std::regex(start + "[0-9]+\\.DUMP")))
            << dumps[0];
        EXPECT_NE(out.find("KIV8053I \"@A\" : \"\" : \"Initial\" : The signal \"SIGSEGV\" was "
                           "received; the stack trace was written to the file \"" +
                           dump + "\"."),
                  std::string::npos)
            << out;
        struct stat st {};
        ASSERT_EQ(stat(dump.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_NE(zurtest::readFile(dump).find("<KivDump>"), std::string::npos);
        std::remove(dump.c_str());
        if (HasFailure()) return;
    }
}

}  // namespace
