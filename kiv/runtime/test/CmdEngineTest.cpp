// CmdEngineTest.cpp - command messages process against process: the sample
// program runs the command engine with a worker that answers 60 to 62, the
// test command program kivcmd sends commands over the real queues, and a raw
// sender puts hand-made messages on the program's receive queue.  Each test
// has its own instance, TMPDIR and logs; the waits are shortened through
// the test programs' own settings.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "IpcTestSupport.h"
#include "SampleInstance.h"
#include "ZurTest.h"
#include "kivipc.h"
#include "kivtrcrec.h"
#include "ossIPC.h"
#include "ossParam.h"

namespace {

const std::string kCmd = zurtest::buildPath("kiv/runtime/test/kivcmd");
using sampletest::count;
using sampletest::kSample;
using sampletest::kZuradm;

class CmdEngine : public sampletest::SampleInstance {
protected:
    void SetUp() override {
        SampleInstance::SetUp();
        if (!HasFatalFailure()) createDbWithStatusPackage();
    }
    // Starts the sample program with the script's start, then the engine in
    // the mode given; returns once the engine runs.
    void start(const std::string& workers, int mode = 0, const std::string& stopWait = "2 4",
               const std::string& afterEngine = "") {
        zurtest::PipedProcessOptions o;
        o.env["ZUR_INSTANCE"] = inst;
        o.env["TMPDIR"] = tmp;
        o.workDir = dir.path();
        sample = std::make_unique<zurtest::PipedProcess>(
            std::vector<std::string>{kSample, "SAMPLE", "QUALIFIER=q1", "LOGDIR=" + dir.path(),
                                     "PATH=" + dir.path(), "LOGSTDOUT=Y"},
            o);
        std::string script = "startup\nmainconn SAMPLE\nqueue\nwaits 100 300 " + stopWait + "\n" +
                             workers + "engine " + std::to_string(mode) + "\n" + afterEngine +
                             "exit 0\n";
        ASSERT_TRUE(sample->writeOnce(script));
        sample->closeInput();
        out = readUntil("engine started\n");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, std::regex("name (\\S+)\n"))) << out;
        prefix = m[1];
    }
    std::string readUntil(const std::string& what, int seconds = 30) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (got.find(what) == std::string::npos && std::chrono::steady_clock::now() < end) {
            std::string piece = sample->read(1, 1);
            if (piece.empty() && !sample->running()) break;
            got += piece;
        }
        return got;
    }
    // The rest of the sample program's output once it has ended.
    std::string finish() {
        std::string rest = sample->readToEnd(60);
        result = sample->wait(10);
        return rest;
    }
    // Runs kivcmd; shippedWaits keeps the client's own sleep between reply
    // polls instead of the short one of the tests.
    zurtest::ProcessResult cmd(std::vector<std::string> args, const std::string& target = "",
                               bool shippedWaits = false) {
        std::vector<std::string> argv{kCmd, dir.path(), target.empty() ? prefix : target};
        argv.insert(argv.end(), args.begin(), args.end());
        zurtest::ProcessOptions o;
        o.env["ZUR_INSTANCE"] = inst;
        o.env["TMPDIR"] = tmp;
        if (!shippedWaits) o.env["KIVCMD_SLEEP_MS"] = "100";
        o.workDir = dir.path();
        o.timeoutSeconds = 60;
        return zurtest::runProcess(argv, o);
    }
    // Attaches q to the program's receive queue.
    void attachReceiveQueue(OSSHIPCQueue& q) {
        std::string key = tmp + "/" + prefix + ".IPC";
        OSSIPCQueResID id;
        unsigned int code = 0;
        ASSERT_TRUE(kivIpcQueueId(key.c_str(), &id, &code)) << code;
        ASSERT_EQ(q.attach(&id), 0u);
    }
    // Puts a hand-made message on the program's receive queue.
    void rawPut(const void* data, size_t size) {
        OSSHIPCQueue q;
        attachReceiveQueue(q);
        ASSERT_EQ(q.put(data, size), 0u);
        q.detach();
    }
    kivIpcSendMsg request(uint32_t code, uint32_t pid, const std::string& text) {
        kivIpcSendMsg m{};
        std::memcpy(m.eyeCatcher, "IPC:", 4);
        m.kind = 1;
        m.code = code;
        m.pid = pid;
        std::memcpy(m.payload, text.c_str(), text.size() + 1);
        m.size = static_cast<uint32_t>(KIV_IPC_HEADER + text.size() + 1);
        return m;
    }
    std::string log(const std::string& name = "kivsample.log") {
        std::string p = dir.file(name);
        return zurtest::fileExists(p) ? zurtest::readFile(p) : "";
    }
    // Another start of the sample program under the same unique name, with
    // its log in logDir: its result and its log.
    std::pair<zurtest::ProcessResult, std::string> startAgain(const std::string& logDir,
                                                              const std::string& script) {
        mkdir(logDir.c_str(), 0700);
        zurtest::ProcessOptions o;
        o.stdinText = script;
        o.env["ZUR_INSTANCE"] = inst;
        o.env["TMPDIR"] = tmp;
        o.workDir = dir.path();
        o.timeoutSeconds = 60;
        auto r = zurtest::runProcess({kSample, "SAMPLE", "QUALIFIER=q1", "LOGDIR=" + logDir,
                                      "PATH=" + logDir},
                                     o);
        std::string l = logDir + "/kivsample.log";
        return std::make_pair(r, zurtest::fileExists(l) ? zurtest::readFile(l) : std::string());
    }
    std::string prefix, out;
    zurtest::ProcessResult result;
};

const char kWorkers[] =
    "worker cmd w1\nworker run r1\nwaitstate w1 4\nwaitstate r1 4\n";

TEST_F(CmdEngine, StatusQueryChangeAndStopBetweenProcesses) {
    start(kWorkers);
    auto s = cmd({"STATUS"});
    EXPECT_EQ(s.exitCode, 0) << s.out;
    EXPECT_NE(s.out.find("KIV0520I \"@A\" : \"\" : \"Initial\" : The thread \"w1\" is in state "
                         "\"is doing work\"."),
              std::string::npos)
        << s.out;
    EXPECT_NE(s.out.find("The thread \"r1\" is in state"), std::string::npos);
    EXPECT_EQ(count(s.out, "KIV0520I"), 2);

    auto c = cmd({"CHGPARMS", "RETRIES=7", "DEBUG=yes"});
    EXPECT_EQ(c.exitCode, 0) << c.out;
    EXPECT_NE(c.out.find("The parameter \"RETRIES\" was changed to \"7\"."), std::string::npos)
        << c.out;
    EXPECT_NE(c.out.find("The parameter \"DEBUG\" was changed to \"yes\"."), std::string::npos);

    auto q = cmd({"QRYPARMS"});
    EXPECT_EQ(q.exitCode, 0);
    EXPECT_NE(q.out.find("Parameter \"DATABASE\" has the value \"SAMPLE\", set by "
                         "\"COMMANDLINE\"."),
              std::string::npos)
        << q.out;
    EXPECT_NE(q.out.find("Parameter \"RETRIES\" has the value \"7\", set by \"CHGPARMS COMMAND\"."),
              std::string::npos)
        << q.out;
    EXPECT_NE(q.out.find("Parameter \"DEBUG\" has the value \"Y\""), std::string::npos);

    auto stop = cmd({"STOP"});
    EXPECT_EQ(stop.exitCode, 0);
    EXPECT_NE(stop.out.find("The command \"STOP\" was received."), std::string::npos) << stop.out;
    std::string rest = finish();
    // w1 takes the stop element; r1 does not, so the stop wait ends the
    // engine.
    EXPECT_NE(rest.find("w1: element 14 sub 0 pid set"), std::string::npos) << rest;
    EXPECT_NE(rest.find("The command \"14\" was received."), std::string::npos);
    EXPECT_NE(rest.find("engine 0 stopping 1\n"), std::string::npos) << rest;
}

TEST_F(CmdEngine, SeveralCommandProgramsAtOnceAreAllServed) {
    start(kWorkers);
    std::vector<zurtest::ProcessResult> results(4);
    std::vector<std::thread> clients;
    for (auto& r : results) clients.emplace_back([this, &r] { r = cmd({"STATUS"}); });
    for (auto& t : clients) t.join();
    for (const auto& r : results) {
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(count(r.out, "KIV0520I"), 2) << r.out;
    }
    cmd({"STOP"});
    std::string rest = finish();
    EXPECT_EQ(count(rest, "was not sent by that process"), 0) << rest;
}

TEST_F(CmdEngine, WorkerRepliesInPartsAndTheEngineOwnCodes) {
    start(kWorkers);
    struct Case {
        std::string code, text, expect;
    } cases[] = {
        {"60", "4052", "raw pid other length 4052\npattern ok\nrc 0\n"},
        {"61", "4053", "raw pid other length 4053\npattern ok\nrc 0\n"},
        {"62", "9000", "raw pid other length 9000\npattern ok\nrc 0\n"},
        {"59", "", "raw pid other length 16\nsize kivSISize:  2\nrc 0\n"},
        {"70", "", "raw pid other length 0\nrc 0\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> a{"raw", c.code};
        if (!c.text.empty()) a.push_back(c.text);
        auto r = cmd(a);
        EXPECT_EQ(r.exitCode, 0) << c.code << r.out;
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.code << "\n" << r.out;
    }
    // Code 70 through the client: message 522 with the code.
    auto r = cmd({"code", "70"});
    EXPECT_NE(r.out.find("The command \"70\" was received."), std::string::npos) << r.out;
    // -1 only proves that the queue exists.
    EXPECT_EQ(cmd({"NONE"}).exitCode, 0);
    // The same reply whose output cannot be written: the command fails,
    // saying so.
    for (const char* code : {"70", "60"}) {
        zurtest::ProcessOptions o;
        o.env["ZUR_INSTANCE"] = inst;
        o.env["TMPDIR"] = tmp;
        o.env["KIVCMD_SLEEP_MS"] = "100";
        o.workDir = dir.path();
        o.timeoutSeconds = 60;
        auto full = zurtest::runProcess(
            {"/bin/sh", "-c", "exec \"$0\" \"$@\" > /dev/full", kCmd, dir.path(), prefix, "raw", code, "9000"}, o);
        EXPECT_EQ(full.exitCode, 1) << code;
        EXPECT_EQ(full.err, "The output of kivcmd could not be written whole.\n") << code;
    }
    cmd({"STOP"});
    finish();
}

// The bytes the sample program's worker answers code with: the pattern of
// kivcmd's check, computed here again.
std::string workerReply(int code, size_t bytes) {
    std::string r(bytes, '\0');
    for (size_t k = 0; k < bytes; ++k) r[k] = static_cast<char>((k * 7 + code) % 251);
    return r;
}

// Replies of a megabyte and more travel in hundreds of parts through a
// reply queue that holds a few: the client reads them on as they come, with
// its shipped waits, alone and with a second client at once, and every byte
// arrives in order.
TEST_F(CmdEngine, LongRepliesArriveWholeAlsoToTwoClientsAtOnce) {
    start(kWorkers);
    struct Request {
        int code;
        size_t bytes;
    };
    // Each kivcmd run's time is printed, for docs/performance-notes-runtime.md
    // (only printed: the test asserts on the bytes, not on times).
    auto ask = [this](const Request& q, const std::string& file) {
        auto begin = std::chrono::steady_clock::now();
        auto r = cmd({"raw", std::to_string(q.code), std::to_string(q.bytes), file}, "", true);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        std::printf("reply of %zu bytes: %.2f s\n", q.bytes, took.count());
        return r;
    };
    auto check = [this](const Request& q, const zurtest::ProcessResult& r,
                        const std::string& file) {
        EXPECT_EQ(r.exitCode, 0) << q.code << "\n" << r.out.substr(0, 2000);
        EXPECT_NE(r.out.find("raw pid other length " + std::to_string(q.bytes) +
                             "\npattern ok\nfile written\nrc 0\n"),
                  std::string::npos)
            << q.code << "\n" << r.out.substr(0, 2000);
        std::string got = zurtest::fileExists(file) ? zurtest::readFile(file) : "";
        EXPECT_EQ(got.size(), q.bytes) << q.code;
        EXPECT_TRUE(got == workerReply(q.code, q.bytes)) << q.code << ": the bytes differ";
    };

    // One client: a megabyte, and 16 MiB, which the bound of the client's
    // whole wait (38 s and 256 s for its 256 times 64 KB) lets arrive whole.
    for (const Request& one : {Request{60, 1000000}, Request{60, 16777216}}) {
        std::string oneFile = dir.file("reply60.bin");
        check(one, ask(one, oneFile), oneFile);
    }

    const Request both[] = {{61, 1048576}, {62, 1000001}};
    zurtest::ProcessResult results[2];
    std::string files[2] = {dir.file("reply61.bin"), dir.file("reply62.bin")};
    auto begin = std::chrono::steady_clock::now();
    std::thread second([&] { results[1] = ask(both[1], files[1]); });
    results[0] = ask(both[0], files[0]);
    second.join();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    std::printf("two replies at once: %.2f s for both\n", took.count());
    for (int k = 0; k < 2; ++k) check(both[k], results[k], files[k]);

    cmd({"STOP"});
    std::string rest = finish();
    EXPECT_NE(rest.find("w1: replied 0 bytes 1000000\n"), std::string::npos) << rest;
    EXPECT_NE(rest.find("w1: replied 0 bytes 16777216\n"), std::string::npos) << rest;
    EXPECT_NE(rest.find("w1: replied 0 bytes 1048576\n"), std::string::npos) << rest;
    EXPECT_NE(rest.find("w1: replied 0 bytes 1000001\n"), std::string::npos) << rest;
}

TEST_F(CmdEngine, RefusedRequestsChangeNothing) {
    start(kWorkers);
    // One character over the limit: refused before anything is sent.
    std::string longText(4052, 'a');
    auto big = cmd({"CHGPARMS", "LOGDIR=" + longText});
    EXPECT_EQ(big.exitCode, 805 & 255);
    EXPECT_NE(big.out.find("of length \"4052\" for parameter \"LOGDIR\" is longer than the limit "
                           "\"4051\"."),
              std::string::npos)
        << big.out.substr(0, 300);
    auto bigCmd = cmd({"code", "70", longText});
    EXPECT_EQ(bigCmd.exitCode, 805 & 255);
    EXPECT_NE(bigCmd.out.find("for parameter \"70\" is longer than the limit \"4051\"."),
              std::string::npos);
    // The largest text that fits is carried whole and echoed.
    auto fits = cmd({"CHGPARMS", "LOGDIR=" + std::string(4051, 'b')});
    EXPECT_EQ(fits.exitCode, 0) << fits.out.substr(0, 300);
    // Not changeable, outside the table, a wrong word: echoed, unchanged.
    auto no = cmd({"CHGPARMS", "QUALIFIER=zz", "#40=1", "DEBUG=maybe", "RETRIES=7x"});
    EXPECT_EQ(no.exitCode, 0);
    EXPECT_NE(no.out.find("The parameter \"QUALIFIER\" was changed to \"zz\"."), std::string::npos);
    EXPECT_NE(no.out.find("The parameter \"40\" was changed to \"1\"."), std::string::npos);
    auto q = cmd({"QRYPARMS"});
    EXPECT_NE(q.out.find("Parameter \"QUALIFIER\" has the value \"Q1\""), std::string::npos);
    EXPECT_NE(q.out.find("Parameter \"DEBUG\" has the value \"N\""), std::string::npos);
    EXPECT_NE(q.out.find("Parameter \"RETRIES\" has the value \"3\""), std::string::npos);
    cmd({"STOP"});
    std::string rest = finish();
    EXPECT_NE(rest.find("The change request for parameter index 2 is refused"), std::string::npos);
    EXPECT_NE(rest.find("The change request for parameter index 40 is refused"), std::string::npos);
    EXPECT_EQ(count(rest, "LOGDIR"), 0);
}

// The longest text a command carries, 4,051 characters, into the sample
// program's text parameter NOTE (row 18, up to 4,096; the command program
// names it by its row): the program applies it whole, and a query of the
// parameters, whose reply no longer fits one message, brings it back whole
// in parts.  (Its echo in the command's messages is cut to the message
// length.)
TEST_F(CmdEngine, LongestCommandTextIsApplied) {
    start(kWorkers, 0, "2 4", "parm 18\n");
    std::string note(4051, 'n');
    for (size_t k = 0; k < note.size(); k += 97) note[k] = static_cast<char>('a' + k % 26);
    auto c = cmd({"CHGPARMS", "#18=" + note});
    EXPECT_EQ(c.exitCode, 0) << c.out.substr(0, 300);
    EXPECT_NE(c.out.find("The parameter \"18\" was changed to \"" + note.substr(0, 100)),
              std::string::npos)
        << c.out.substr(0, 300);
    // Read back: the query's entries as received, and the client's messages.
    auto raw = cmd({"raw", "17"});
    EXPECT_EQ(raw.exitCode, 0) << raw.out.substr(0, 300);
    EXPECT_NE(raw.out.find("entry NOTE origin 3 length 4051 " + note + "\n"), std::string::npos)
        << raw.out.substr(0, 600);
    EXPECT_NE(raw.out.find("entry QUALIFIER origin 2 length 2 Q1\n"), std::string::npos)
        << raw.out.substr(0, 600);
    EXPECT_EQ(raw.out.find("entries bad"), std::string::npos);
    auto q = cmd({"QRYPARMS"});
    EXPECT_EQ(q.exitCode, 0) << q.out.substr(0, 300);
    EXPECT_NE(q.out.find("Parameter \"NOTE\" has the value \"" + note.substr(0, 100)),
              std::string::npos)
        << q.out.substr(0, 600);
    EXPECT_NE(q.out.find("Parameter \"QUALIFIER\" has the value \"Q1\""), std::string::npos);
    cmd({"STOP"});
    std::string rest = finish();
    EXPECT_EQ(rest.find("The change request for parameter index 18 is refused"),
              std::string::npos);
    // Origin 3: set by a change command.
    EXPECT_NE(rest.find("parm 18 origin 3 length 4051 " + note + "\n"), std::string::npos)
        << rest.substr(0, 300);
}

// A second start under the same unique name finds the running program's
// lock on the key file: it fails with that cause and leaves the queue, which
// still serves the first.  Once the first is killed, its queue is left over
// and the next start takes it over.
TEST_F(CmdEngine, SecondStartLeavesARunningProgramsQueue) {
    start(kWorkers);
    const std::string key = tmp + "/" + prefix + ".IPC";
    auto again = [this](const std::string& logDir, const std::string& script) {
        return startAgain(logDir, script);
    };
    auto [second, secondLog] = again(dir.file("second"), "startup\nqueue\nexit 0\n");
    EXPECT_NE(second.out.find("queue 804\n"), std::string::npos) << second.out;
    EXPECT_EQ(count(secondLog, "KIV0592W"), 0) << secondLog;
    EXPECT_EQ(count(secondLog, "KIV0595I"), 0);
    const size_t at = secondLog.find("KIV0596E");
    ASSERT_NE(at, std::string::npos) << secondLog;
    const std::string line = secondLog.substr(at, secondLog.find('\n', at) - at);
    EXPECT_NE(line.find(key), std::string::npos) << line;
    EXPECT_NE(line.find("Process cannot access the file because another process has a lock on "
                        "the file"),
              std::string::npos)
        << line;
    EXPECT_NE(secondLog.find("KIV0507E"), std::string::npos);
    EXPECT_TRUE(zurtest::fileExists(key));
    // The first still answers.
    auto q = cmd({"QRYPARMS"});
    EXPECT_EQ(q.exitCode, 0) << q.out;
    EXPECT_NE(q.out.find("Parameter \"QUALIFIER\" has the value \"Q1\""), std::string::npos)
        << q.out;

    // Killed, the first leaves its queue and key file without a lock.
    ASSERT_EQ(kill(sample->pid(), SIGKILL), 0);
    sample->wait(30);
    ASSERT_TRUE(zurtest::fileExists(key));
    auto [third, thirdLog] = again(dir.file("third"), "startup\nqueue\ndelqueue\nexit 0\n");
    EXPECT_NE(third.out.find("queue 0\n"), std::string::npos) << third.out;
    EXPECT_EQ(count(thirdLog, "KIV0592W"), 1) << thirdLog;
    EXPECT_EQ(count(thirdLog, "KIV0595I"), 2) << "the left-over and the final removal";
    EXPECT_EQ(count(thirdLog, "KIV0594I"), 1);
    EXPECT_FALSE(zurtest::fileExists(key));
}

// A running program's key file whose mode has become wider than 0600 (its
// owner's chmod, or a file an earlier build made that a program of that
// build still holds): a second start under the same unique name takes the
// lock of the file as it finds it first, so it finds the running program's
// lock and fails as for any queue in use; it makes no new key file over
// the running program's, whose queue keeps answering.  Once the running
// program is gone, the next start makes the wide file afresh and runs.
TEST_F(CmdEngine, ASecondStartMakesNoKeyFileAfreshUnderARunningProgram) {
    start(kWorkers);
    const std::string key = tmp + "/" + prefix + ".IPC";
    struct stat first {};
    ASSERT_EQ(stat(key.c_str(), &first), 0);
    for (const mode_t mode : {mode_t{0644}, mode_t{0640}, mode_t{0666}, mode_t{0604}}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(key.c_str(), mode), 0);
        const std::string logDir = dir.file("again" + std::to_string(mode));
        auto [second, secondLog] = startAgain(logDir, "startup\nqueue\nexit 0\n");
        EXPECT_NE(second.out.find("queue 804\n"), std::string::npos) << second.out;
        const size_t at = secondLog.find("KIV0596E");
        ASSERT_NE(at, std::string::npos) << secondLog;
        const std::string line = secondLog.substr(at, secondLog.find('\n', at) - at);
        EXPECT_NE(line.find("Process cannot access the file because another process has a lock on "
                            "the file"),
                  std::string::npos)
            << line;
        struct stat now {};
        ASSERT_EQ(stat(key.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, first.st_ino) << "the running program's key file was made afresh";
        EXPECT_EQ(now.st_mode & 07777, mode);
        auto q = cmd({"QRYPARMS"});
        EXPECT_EQ(q.exitCode, 0) << q.out;
        EXPECT_NE(q.out.find("Parameter \"QUALIFIER\" has the value \"Q1\""), std::string::npos)
            << q.out;
    }
    // Gone without its clean-up: its wide key file holds no lock, and the
    // next start makes it afresh and gets its queue.  (The new file's queue
    // key is another: the first program's queue is removed here.)
    OSSHIPCQueue firstQueue;
    attachReceiveQueue(firstQueue);
    ASSERT_EQ(kill(sample->pid(), SIGKILL), 0);
    sample->wait(30);
    ASSERT_EQ(chmod(key.c_str(), 0644), 0);
    auto [third, thirdLog] = startAgain(dir.file("third"), "startup\nqueue\ndelqueue\nexit 0\n");
    EXPECT_NE(third.out.find("queue 0\n"), std::string::npos) << third.out;
    EXPECT_EQ(count(thirdLog, "KIV0594I"), 1) << thirdLog;
    EXPECT_EQ(firstQueue.destroy(), 0u);
}

// A child that the program forked lives on after the program is killed:
// it does not hold the key file's lock, so the next start finds the queue
// left over and takes it over.
TEST_F(CmdEngine, ForkedChildDoesNotKeepTheProgramsQueue) {
    start("forkchild\n" + std::string(kWorkers));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("child (\\d+)\n"))) << out;
    const pid_t child = static_cast<pid_t>(std::stoi(m[1]));
    ASSERT_GT(child, 0);
    struct KillAtEnd {
        pid_t pid;
        ~KillAtEnd() { kill(pid, SIGKILL); }
    } killChild{child};
    const std::string key = tmp + "/" + prefix + ".IPC";

    ASSERT_EQ(kill(sample->pid(), SIGKILL), 0);
    sample->wait(30);
    ASSERT_EQ(kill(child, 0), 0) << "the child lives on";
    ASSERT_TRUE(zurtest::fileExists(key));
    auto [next, nextLog] = startAgain(dir.file("next"), "startup\nqueue\ndelqueue\nexit 0\n");
    EXPECT_NE(next.out.find("queue 0\n"), std::string::npos) << next.out;
    EXPECT_EQ(count(nextLog, "KIV0592W"), 1) << nextLog;
    EXPECT_EQ(count(nextLog, "KIV0595I"), 2) << "the left-over and the final removal";
    EXPECT_EQ(count(nextLog, "KIV0594I"), 1);
    EXPECT_EQ(count(nextLog, "KIV0596E"), 0);
    EXPECT_FALSE(zurtest::fileExists(key));
}

TEST_F(CmdEngine, RawMessagesShortForgedAndWithoutReply) {
    start(kWorkers);
    // A message shorter than a header, then one whose size field lies: one
    // 525 for the run; the next good command gives 517 and is served.
    char shortMsg[20] = "IPC:";
    rawPut(shortMsg, sizeof shortMsg);
    kivIpcSendMsg lie = request(70, 0, "x");
    lie.size = 300;
    rawPut(&lie, KIV_IPC_HEADER + 2);
    // Claims process 1, which did not send it: dropped unacted.
    kivIpcSendMsg forged = request(14, 1, "");
    rawPut(&forged, forged.size);
    // No reply wanted: handed to the thread, which cannot answer.
    kivIpcSendMsg quiet = request(60, 0, "10");
    rawPut(&quiet, quiet.size);
    std::string got = readUntil("w1: no reply possible\n");
    EXPECT_NE(got.find("w1: element 60 sub 0 pid 0 text 10\n"), std::string::npos) << got;
    auto s = cmd({"STATUS"});
    EXPECT_EQ(s.exitCode, 0);
    EXPECT_EQ(count(s.out, "KIV0520I"), 2);
    cmd({"STOP"});
    std::string all = got + finish();
    EXPECT_EQ(count(all, "KIV0525E"), 1) << all;
    EXPECT_EQ(count(all, "KIV0517I"), 1);
    EXPECT_NE(all.find("claiming process 1 was not sent by that process"), std::string::npos);
    EXPECT_EQ(count(all, "element 14"), 1) << all;  // only the real stop
}

// The sender check: a message claiming a process that has a reply queue is
// refused when the kernel names another last sender, which it can only when
// the message was the last on the queue.  A message followed by others is
// taken on its word: every writer the queue admits (its owner and group) is
// trusted alike.
TEST_F(CmdEngine, ClaimedSenderIsCheckedOnlyForTheLastMessage) {
    start(kWorkers);
    // A process that sent nothing, with a reply queue as a command process has.
    zurtest::PipedProcess other({"/bin/sleep", "120"});
    const std::string pid = std::to_string(other.pid());
    const std::string replyKey = tmp + "/" + prefix + ".IPC.CMD" + pid;
    OSSHIPCQueue reply;
    ASSERT_NO_FATAL_FAILURE(sampletest::makeQueue(reply, replyKey));
    const kivIpcSendMsg forged = request(60, static_cast<uint32_t>(other.pid()), "5");

    // Alone on the queue: refused, nothing handed on.
    rawPut(&forged, forged.size);
    std::string got = readUntil("claiming process " + pid + " was not sent by that process");
    EXPECT_NE(got.find("claiming process " + pid + " was not sent by that process"),
              std::string::npos)
        << got;
    EXPECT_EQ(got.find("w1: element 60"), std::string::npos);

    // Followed by another message (both put while the program is held):
    // served, and the reply goes to the claimed process's queue.
    ASSERT_EQ(kill(sample->pid(), SIGSTOP), 0);
    rawPut(&forged, forged.size);
    const kivIpcSendMsg quiet = request(60, 0, "7");
    rawPut(&quiet, quiet.size);
    ASSERT_EQ(kill(sample->pid(), SIGCONT), 0);
    got = readUntil("w1: no reply possible\n");
    EXPECT_NE(got.find("w1: element 60 sub 0 pid set text 5\n"), std::string::npos) << got;
    EXPECT_NE(got.find("w1: replied 0 bytes 5\n"), std::string::npos) << got;
    EXPECT_EQ(got.find("was not sent by that process"), std::string::npos) << got;
    EXPECT_TRUE(reply.hasMessage());

    reply.destroy();
    std::remove(replyKey.c_str());
    kill(other.pid(), SIGKILL);
    other.wait(10);
    cmd({"STOP"});
    finish();
}

TEST_F(CmdEngine, NoReplyAndNoProgram) {
    start("worker run r1\nwaitstate r1 4\n");
    // Nobody answers 60: fifteen sleeps, 510, 824.
    auto r = cmd({"code", "60", "10"});
    EXPECT_EQ(r.exitCode, 824 & 255);
    EXPECT_NE(r.out.find("The reply to the command did not arrive in time."), std::string::npos);
    cmd({"STOP"});
    finish();
    // The program is gone: a status probe is 0 after 506, 815 with a buffer.
    struct Case {
        std::vector<std::string> args;
        std::string target;
        int rc;
        std::string text;
    } cases[] = {
        {{"mon"}, "inst1.SAMPLE.CAP", 0, "The command cannot reach the program \"Capture\"."},
        {{"mon", "buffer"}, "inst1.SAMPLE.APP", 815,
         "buffer: KIV0597E"},
        {{"NONE"}, "inst1.SAMPLE.X", 815, "The command cannot reach the program \"*\"."},
    };
    for (const Case& c : cases) {
        auto m = cmd(c.args, c.target);
        EXPECT_EQ(m.exitCode, c.rc & 255) << m.out;
        EXPECT_NE(m.out.find(c.text), std::string::npos) << m.out;
    }
}

TEST_F(CmdEngine, GlobalSignalStopsTheProgram) {
    start("blockglobal\nworker wait s1\nworker cmd w1\nwaitstate w1 4\nwaittasks 3\n");
    kill(sample->pid(), SIGTERM);
    std::string rest = finish();
    EXPECT_NE(rest.find("A global signal was received by \""), std::string::npos) << rest;
    EXPECT_NE(rest.find(". Stop cmdsEngine(), stop all threads and exit."), std::string::npos);
    EXPECT_NE(rest.find("w1: element 14 sub 0 pid 0"), std::string::npos);
    EXPECT_NE(rest.find("engine "), std::string::npos);
    EXPECT_NE(rest.find(" stopping 1\n"), std::string::npos);
}

TEST_F(CmdEngine, UnavailableDatabaseEndsWith929) {
    // The status probe and the reconnect fail; the last status query's text
    // is shown.
    struct Case {
        std::string sqlcode, status;
    } cases[] = {{"-1035", "QUIESCED"}, {"-30081", "TERMINATED"}};
    for (const Case& c : cases) {
        start(kWorkers);
        zurtest::writeFile(inst + "/faults", "text=\"SYSDUMMY1\" sqlcode=" + c.sqlcode +
                                                 "\ncall=29 sqlcode=" + c.sqlcode + "\n");
        std::string rest = finish();
        EXPECT_NE(rest.find("engine 929 stopping 1\n"), std::string::npos) << rest;
        EXPECT_NE(rest.find("The database \"SAMPLE\" is not available: \"" + c.status + "\"."),
                  std::string::npos)
            << rest;
        EXPECT_NE(rest.find("w1: element 14 sub 0 pid 0"), std::string::npos);
        unlink((inst + "/faults").c_str());
    }
}

TEST_F(CmdEngine, WaitModesEndWhenTheDatabaseAnswers) {
    // Mode 1 waits while the database is quiesced, returns once it answers
    // and removes the receive queue; mode 2 keeps it.
    zurtest::writeFile(inst + "/faults", "text=\"SYSDUMMY1\" sqlcode=-1035\ncall=29 sqlcode=-1035\n");
    start("", 1);
    unlink((inst + "/faults").c_str());
    std::string rest = finish();
    EXPECT_NE(rest.find("engine 0 stopping 0\n"), std::string::npos) << rest;
    EXPECT_FALSE(zurtest::fileExists(tmp + "/" + prefix + ".IPC"));
    start("", 2);
    rest = finish();
    EXPECT_NE(rest.find("engine 0 stopping 0\n"), std::string::npos) << rest;
    EXPECT_TRUE(zurtest::fileExists(tmp + "/" + prefix + ".IPC"));
    // The queue is still there: remove it as the next run would.
    OSSHIPCQueue q;
    attachReceiveQueue(q);
    EXPECT_EQ(q.destroy(), 0u);
    unlink((tmp + "/" + prefix + ".IPC").c_str());
}

// Polls the control block until pred holds (bounded).
template <typename P>
bool waitFor(P pred) {
    for (int k = 0; k < 600 && !pred(); ++k) usleep(50000);
    return pred();
}

TEST_F(CmdEngine, TraceAttachRecordsAndStopDetaches) {
    start("trcwait 0\n" + std::string(kWorkers));
    // The trace segment of the program's prefix, entry and exit level on.
    trcInit();
    ASSERT_EQ(_trcStart(131072, (tmp + "/").c_str(), prefix.c_str(), nullptr, 0, 3, 1), 0);
    trcTraceCB* cb = pTrc->controlBlock;
    auto a = cmd({"TRCATTACH"});
    EXPECT_EQ(a.exitCode, 0) << a.out;
    ASSERT_TRUE(waitFor([cb] { return cb->attachedMarker == 0xFFFF; }));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(cb->rib)), "kivsample");
    EXPECT_EQ(cb->moduleCount, 24);
    // Commands run traced functions of the program.
    cmd({"STATUS"});
    EXPECT_TRUE(waitFor([cb] { return cb->count > 0; }));
    // The engine's record of each message it takes.
    EXPECT_TRUE(waitFor([cb] {
        const unsigned char* data = reinterpret_cast<const unsigned char*>(cb) + cb->dataOffset;
        for (uint32_t at = 0; at < cb->end;) {
            auto* r = reinterpret_cast<const trcTraceRecord*>(data + at);
            if (r->length == 0) break;
            if (r->component == 19 && r->kind == TRC_KIND_DATA && r->objects == 6 &&
                std::string(reinterpret_cast<const char*>(r->name)) == "Got IPC Message")
                return true;
            at += r->length;
        }
        return false;
    }));
    bool named = false;
    for (const TrcThreadInfo& t : cb->threads) named = named || std::string(t.name) == "w1";
    EXPECT_TRUE(named);
    // Stop: the program goes Stopping, detaches and removes the segment.
    cb->state = TRC_STATE_STOP;
    EXPECT_TRUE(waitFor([cb] { return cb->attachedMarker == 0; }));
    EXPECT_TRUE(waitFor([this] { return !zurtest::fileExists(tmp + "/" + prefix + ".TRC"); }));
    pTrc->segment->detach();
    delete pTrc->segment;
    pTrc->segment = nullptr;
    pTrc->controlBlock = nullptr;
    cmd({"STOP"});
    finish();
}

}  // namespace
