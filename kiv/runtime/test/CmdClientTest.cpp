// CmdClientTest.cpp - the command client against a peer that this test
// plays: the test owns the receive queue of a program "PEER", takes the
// request of the test command program kivcmd off it and puts hand-made
// replies on the client's reply queue, as any process that may write that
// queue can.  Each case checks the client's result and messages and that
// it leaves neither its reply queue nor its key file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "IpcTestSupport.h"
#include "SampleInstance.h"
#include "ZurTest.h"
#include "kivipc.h"
#include "ossIPC.h"
#include "ossParam.h"

namespace {

const std::string kCmd = zurtest::buildPath("kiv/runtime/test/kivcmd");
using Clock = std::chrono::steady_clock;

// One reply message as a sender puts it.
kivIpcSendMsg part(uint32_t count, uint32_t number, uint32_t total, uint32_t bytes) {
    kivIpcSendMsg m{};
    std::memcpy(m.eyeCatcher, "IPC:", 4);
    m.kind = 1;
    m.code = 60;
    m.pid = static_cast<uint32_t>(getpid());
    m.size = KIV_IPC_HEADER + bytes;
    m.partCount = count;
    m.partNumber = number;
    m.payloadLength = total;
    std::memset(m.payload, 'p', bytes);
    return m;
}

class CmdClient : public testing::Test {
protected:
    void SetUp() override {
        tmp = dir.path() + "/tmp";
        ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
        receiveKey = tmp + "/PEER.IPC";
        zurtest::writeFile(receiveKey, "");
        ipctest::createQueue(receiveKey, receive);
    }
    // The peer's own queue goes; nothing else may be left in TMPDIR (the
    // client's reply key file, and with it its queue's name).
    void TearDown() override {
        if (client.joinable()) client.join();
        if (reply.isAttached()) reply.detach();
        receive.destroy();
        std::remove(receiveKey.c_str());
        std::vector<std::string> left = sampletest::namesIn(tmp);
        EXPECT_TRUE(left.empty()) << left.front();
    }

    // Starts kivcmd with args on a thread of its own; env adds to its
    // environment.  shell: run it through /bin/sh -c with that text before it.
    void startClient(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {},
                     const std::string& shell = "") {
        std::vector<std::string> argv{kCmd, dir.path(), "PEER"};
        argv.insert(argv.end(), args.begin(), args.end());
        if (!shell.empty()) {
            std::string line = shell + "; exec";
            for (const std::string& a : argv) line += " '" + a + "'";
            argv = {"/bin/sh", "-c", line};
        }
        zurtest::ProcessOptions o;
        o.env["TMPDIR"] = tmp;
        for (const auto& [k, v] : env) o.env[k] = v;
        o.timeoutSeconds = 300;
        started = Clock::now();
        client = std::thread([this, argv, o] {
            result = zurtest::runProcess(argv, o);
            ended = Clock::now();
        });
    }
    // Takes the client's request off the receive queue and attaches to the
    // client's reply queue.
    void takeRequest() {
        kivIpcSendMsg m{};
        unsigned long length = 0;
        ASSERT_EQ(receive.get(&m, sizeof m, &length, 60000), 0u) << "no request came";
        ASSERT_EQ(kivIpcCheckMsg(&m, length), 0);
        clientPid = static_cast<int>(m.pid);
        replyKey = tmp + "/PEER.IPC.CMD" + std::to_string(clientPid);
        OSSIPCQueResID id;
        unsigned int code = 0;
        ASSERT_TRUE(kivIpcQueueId(replyKey.c_str(), &id, &code)) << code;
        ASSERT_EQ(reply.attach(&id), 0u);
    }
    void put(const kivIpcSendMsg& m) { ASSERT_EQ(reply.put(&m, m.size), 0u); }
    // Waits for the client to end; its run time in seconds.
    double finish() {
        client.join();
        return std::chrono::duration<double>(ended - started).count();
    }
    // The client has removed its reply queue and its key file.
    void expectNothingLeft() {
        kivIpcSendMsg m = part(1, 0, 0, 1);
        EXPECT_NE(reply.put(&m, m.size), 0u) << "the reply queue is still there";
        EXPECT_FALSE(zurtest::fileExists(replyKey)) << replyKey;
    }

    zurtest::TempDir dir;
    std::string tmp, receiveKey, replyKey;
    OSSHIPCQueue receive, reply;
    std::thread client;
    zurtest::ProcessResult result;
    Clock::time_point started, ended;
    int clientPid = 0;
};

// A first part that declares more payload than any sender can (a reply's
// size field covers its header too) is refused before anything is sized by
// it; with 0xFFFFFFFF bytes the room of "length + 1" wrapped to nothing in
// 32 bits and the part's 4,052 bytes were written past it.
TEST_F(CmdClient, FirstPartDeclaringMoreThanASenderCanIsRefused) {
    const uint32_t kParts = 1059963;  // covers 0xFFFFFFFF bytes in parts of 4,052
    struct Case {
        const char* name;
        std::vector<std::string> args;
        uint32_t declared;
    } cases[] = {
        {"raw result, the length that wrapped", {"raw", "60", "x"}, 0xFFFFFFFFu},
        {"printed reply, the length that wrapped", {"code", "60", "x"}, 0xFFFFFFFFu},
        {"raw result, one byte past a sender's longest", {"raw", "60", "x"},
         KIV_IPC_MAX_REPLY + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startClient(c.args);
        takeRequest();
        put(part(kParts, 1, c.declared, KIV_IPC_MAX_PAYLOAD));
        finish();
        EXPECT_EQ(result.exitCode, 816 & 255) << result.out << result.err;
        EXPECT_NE(result.out.find("A command message could not be received."), std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find("rc 816\n"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("raw pid"), std::string::npos) << result.out;
        expectNothingLeft();
        reply.detach();
    }
}

// Another user who plants the client's reply key file (its own file at
// "<prefix>.IPC.CMD<pid>") in a TMPDIR that every user may write, with the
// sticky bit, gets nothing of the client: the client makes no queue under
// it, says what is at the name (message 596 with the refusal), ends with
// 804 and leaves the plant as it was.  (Run by root only, which can play
// another user.)
TEST_F(CmdClient, ReplyKeyFileThatAnotherUserPlantedIsRefusedSayingWhatIsThere) {
    if (geteuid() != 0) GTEST_SKIP() << "playing another user needs root";
    zurtest::TempDir shared;
    ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
    const std::string key = shared.path() + "/PEER.IPC";
    zurtest::writeFile(key, "");
    OSSHIPCQueue peer;
    ipctest::createQueue(key, peer);
    // The client stops before it starts, so that its process id (the shell's,
    // which exec keeps) is known and its name planted first.
    const std::string pidFile = shared.file("client.pid");
    startClient({"STATUS"}, {{"TMPDIR", shared.path()}},
                "echo $$ > '" + pidFile + "'; kill -STOP $$");
    pid_t pid = 0;
    ASSERT_TRUE(sampletest::waitFor([&] {
        const std::string text = zurtest::fileExists(pidFile) ? zurtest::readFile(pidFile) : "";
        pid = text.empty() ? 0 : static_cast<pid_t>(std::stoi(text));
        return pid > 0 && sampletest::mainThreadState(pid) == 'T';
    }));
    const std::string planted = key + ".CMD" + std::to_string(pid), victim = shared.file("victim");
    ASSERT_EQ(zurtest::plantAsOtherUser(planted, victim, "file", "another user's data\n"), 0);
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    finish();
    EXPECT_EQ(result.exitCode, 804 & 255) << result.out << result.err;
    EXPECT_NE(result.out.find("for the key file \"" + planted + "\" could not be created: \"the key "
                              "file " + planted + " is refused: it is a file of another user (uid "
                              "65534)\""),
              std::string::npos)
        << result.out;
    EXPECT_EQ(zurtest::plantedChange(planted, victim, "file", "another user's data\n"), "");
    peer.destroy();
    ASSERT_EQ(zurtest::runInChild([&] {
                  if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
                  return unlink(planted.c_str()) == 0 && unlink(victim.c_str()) == 0 ? 0 : 3;
              }),
              0);
}

// A reply whose room cannot be grown ends the client with 1003 after
// message 543: its address space is capped at 60 MB, and the sender puts
// the parts of a reply declared as 2,000,000,000 bytes as fast as the queue
// takes them, until the room the parts have earned can no longer be had.
TEST_F(CmdClient, RoomThatCannotBeAllocatedEndsWith1003) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under the address-space limit this test sets";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer cannot run under the address-space limit this test sets";
#endif
#endif
    const uint32_t kDeclared = 2000000000u;
    const uint32_t kParts = kDeclared / KIV_IPC_MAX_PAYLOAD + 1;
    startClient({"raw", "60", "x"}, {}, "ulimit -v 60000");
    takeRequest();
    for (uint32_t k = 1; k <= kParts; ++k) {
        kivIpcSendMsg m = part(kParts, k, kDeclared, KIV_IPC_MAX_PAYLOAD);
        if (reply.put(&m, m.size) != 0) break;  // the client has ended
    }
    finish();
    EXPECT_EQ(result.exitCode, 1003 & 255) << result.out << result.err;
    EXPECT_TRUE(std::regex_search(result.out,
                                  std::regex("The program could not get \"[0-9]+\" bytes of "
                                             "storage for \"IPC reply\"\\.")))
        << result.out;
    EXPECT_NE(result.out.find("rc 1003\n"), std::string::npos) << result.out;
    expectNothingLeft();
}

// A sender that declares the longest reply a sender can declare
// (4,294,967,251 bytes) and trickles its parts, each well within the
// client's wait for the next part, never lets the client count an idle
// wait: the bound of the whole wait ends the request, the base plus a share
// for each 64 KB that has actually arrived, with the time-out's message 510
// and 824.  What the first part declares neither lengthens the wait nor
// reserves room: the client's address space stays far below the declared
// length while it waits.
class CmdClientBound : public CmdClient {
protected:
    // Puts a part every `every` until the client's queue is gone (and at
    // most `most` parts); returns how many parts were put.  While it does,
    // it notes the client's largest address space.
    uint32_t trickleParts(std::chrono::milliseconds every, uint32_t most) {
        const uint32_t declared = KIV_IPC_MAX_REPLY;
        const uint32_t parts = declared / KIV_IPC_MAX_PAYLOAD + 1;
        uint32_t put = 0;
        auto next = Clock::now();
        for (uint32_t k = 1; k <= most; ++k) {
            kivIpcSendMsg m = part(parts, k, declared, KIV_IPC_MAX_PAYLOAD);
            if (reply.put(&m, m.size) != 0) break;  // the client has ended
            ++put;
            largestVm = std::max(largestVm, vmSizeKb(clientPid));
            next += every;
            std::this_thread::sleep_until(next);
        }
        finish();
        return put;
    }
    // The address space of process pid in KB (VmSize), 0 once it is gone.
    static long vmSizeKb(int pid) {
        const std::string status = "/proc/" + std::to_string(pid) + "/status";
        if (!zurtest::fileExists(status)) return 0;
        const std::string text = zurtest::readFile(status);
        size_t at = text.find("VmSize:");
        return at == std::string::npos ? 0 : std::atol(text.c_str() + at + 7);
    }
    void expectTimeOut() {
        EXPECT_EQ(result.exitCode, 824 & 255) << result.out << result.err;
        EXPECT_NE(result.out.find("The reply to the command did not arrive in time."),
                  std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find("rc 824\n"), std::string::npos) << result.out;
        expectNothingLeft();
    }
    long largestVm = 0;
};

// The bound shortened through the test program's own setting: 2 s and
// 1,000 ms for each 64 KB received, the client's idle wait 300 ms; a part of
// 4,052 bytes every 100 ms.  By the rule of what arrives the client ends
// after about 5 s, some 50 parts (each part earns 62 ms of the 100 ms it
// takes); by a rule of what is declared it would wait 65,536 s more.  The
// test stops trickling at 2,000 parts, which only a client bound by the
// declared length would still take.
TEST_F(CmdClientBound, TricklingSenderEndsAtTheBoundOfWhatItSent) {
    startClient({"raw", "60", "x"},
                {{"KIVCMD_TEST_REPLY_BOUND", "2000 1000"}, {"KIVCMD_SLEEP_MS", "300"}});
    takeRequest();
    const uint32_t put = trickleParts(std::chrono::milliseconds(100), 2000);
    expectTimeOut();
    EXPECT_LT(put, 2000u) << "the client waited by the declared length";
    // Room for what came (at most about 4 MB by then), never for the 4 GiB
    // declared.  (AddressSanitizer reserves terabytes of address space for
    // its own bookkeeping: there the assembler's own test shows the room.)
    EXPECT_GT(largestVm, 0);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(largestVm, 1024L * 1024) << "KB of address space while it waited";
#endif
}

// The shipped bound: 38 s for the first part, 1 s for each 64 KB received.
TEST(CmdClientWaits, ShippedBoundIsOfWhatArrives) {
    const kivIpcWaitTimes shipped;
    EXPECT_EQ(shipped.replyBoundBaseMs, 38000u);
    EXPECT_EQ(shipped.replyBoundMsPer64K, 1000u);
    EXPECT_EQ(shipped.clientSleepMs, 2001u);
}

}  // namespace
