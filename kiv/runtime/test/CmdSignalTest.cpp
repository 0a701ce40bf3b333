// CmdSignalTest.cpp - the test command program kivcmd stopped by SIGINT,
// SIGTERM and SIGUSR2 while it waits for a reply: at rest (the request sent,
// no answer yet) and in the middle of a reply in parts.  The test stands in
// for the running program: it makes the program's receive queue and key file
// in a private TMPDIR itself, takes the request off it and answers (or not)
// as each case wants.  kivcmd runs with its shipped waits, so that it waits
// about 30 seconds for a reply, far longer than any case needs.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SampleInstance.h"
#include "ZurTest.h"
#include "kivipc.h"
#include "ossIPC.h"
#include "ossParam.h"

namespace {

const std::string kCmd = zurtest::buildPath("kiv/runtime/test/kivcmd");
const std::string kPrefix = "inst1.SAMPLE.SIG";

// Polls pred every 10 ms for at most 30 seconds; true once it holds.
template <typename P>
bool waitFor(P pred) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The System V message queue ids that /proc/sysvipc/msg (what ipcs reads)
// lists under key.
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

class CmdSignal : public testing::Test {
protected:
    void SetUp() override {
        tmp = dir.path() + "/tmp";
        ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
        engineKey = tmp + "/" + kPrefix + ".IPC";
        zurtest::writeFile(engineKey, "");
        OSSIPCQueResID id;
        unsigned int code = 0;
        ASSERT_TRUE(kivIpcQueueId(engineKey.c_str(), &id, &code)) << code;
        OSSIPCQueueCreateParam cp{};
        cp.version = OSS_PARAM_VERSION;
        cp.resID = id;
        cp.maxMessageSize = KIV_IPC_MAX_MESSAGE;
        cp.permissions = 0600;
        ASSERT_EQ(engine.create(&cp), 0u);
    }
    // The stand-in's queue and key file go; nothing else may be left in the
    // private TMPDIR (the command program's reply key file among them).
    void TearDown() override {
        if (client && client->running()) kill(client->pid(), SIGKILL);
        if (engine.isAttached()) engine.destroy();
        // A reply queue that a failing case left is removed here, after
        // its check.
        for (uint32_t key : replyKeys)
            for (long id : queuesOfKey(key)) msgctl(static_cast<int>(id), IPC_RMID, nullptr);
        std::remove(engineKey.c_str());
        std::vector<std::string> left;
        if (DIR* d = opendir(tmp.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') left.push_back(e->d_name);
            closedir(d);
        }
        EXPECT_TRUE(left.empty()) << left.front();
    }
    // Starts kivcmd asking for code 60 with the raw result or with the
    // replies handled by the client.
    void startClient(const std::string& mode) {
        zurtest::PipedProcessOptions o;
        o.env["TMPDIR"] = tmp;
        o.env["KIVCMD_SLEEP_MS"] = std::nullopt;
        o.workDir = dir.path();
        client = std::make_unique<zurtest::PipedProcess>(
            std::vector<std::string>{kCmd, dir.path(), kPrefix, mode, "60", "12345"}, o);
        client->closeInput();
    }
    // Takes the client's request off the stand-in's queue (bounded wait);
    // by then the client has made its reply queue and key file.
    bool takeRequest(kivIpcSendMsg& m) {
        unsigned long length = 0;
        bool got = waitFor([&] {
            return engine.get(&m, sizeof m, &length, 100) == 0 || !client->running();
        });
        return got && client->running() && length == m.size && m.code == 60;
    }
    // Attaches reply to the client's reply queue; its System V key in *key.
    void attachReply(OSSHIPCQueue& reply, pid_t pid, uint32_t* key) {
        replyKey = tmp + "/" + kPrefix + ".IPC.CMD" + std::to_string(pid);
        ASSERT_TRUE(zurtest::fileExists(replyKey));
        OSSIPCQueResID id;
        unsigned int code = 0;
        ASSERT_TRUE(kivIpcQueueId(replyKey.c_str(), &id, &code)) << code;
        ASSERT_EQ(reply.attach(&id), 0u);
        *key = id.ids[0];
        replyKeys.push_back(*key);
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

    zurtest::TempDir dir;
    std::string tmp, engineKey, replyKey;
    OSSHIPCQueue engine;
    std::unique_ptr<zurtest::PipedProcess> client;
    std::vector<uint32_t> replyKeys;
};

// Each stop signal, at rest and in the middle of a reply in parts, with the
// replies printed by the client and returned raw: the client's recovery
// reports the signal, removes its reply queue and gives up the program's
// queue, and the program prints "rc 2009" and ends with status 12; no crash,
// no reply queue and no reply key file left.
TEST_F(CmdSignal, StopSignalEndsTheClientCleanly) {
    struct Case {
        int sig;
        const char* name;
        bool midReply;
        const char* mode;
    } cases[] = {
        {SIGINT, "SIGINT", false, "code"},  {SIGTERM, "SIGTERM", false, "raw"},
        {SIGUSR2, "SIGUSR2", false, "code"}, {SIGINT, "SIGINT", true, "raw"},
        {SIGTERM, "SIGTERM", true, "code"}, {SIGUSR2, "SIGUSR2", true, "raw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.midReply ? " mid-reply " : " at rest ") + c.mode);
        startClient(c.mode);
        kivIpcSendMsg request;
        ASSERT_TRUE(takeRequest(request));
        EXPECT_EQ(request.pid, static_cast<uint32_t>(client->pid()));
        EXPECT_EQ(std::string(request.payload), "12345");
        OSSHIPCQueue reply;
        uint32_t key = 0;
        attachReply(reply, client->pid(), &key);
        ASSERT_EQ(queuesOfKey(key).size(), 1u);
        if (c.midReply) {
            // The first two parts of three; the client takes them and waits
            // for the third.
            for (uint32_t k = 1; k <= 2; ++k) {
                kivIpcSendMsg p = part(k, 3);
                ASSERT_EQ(reply.put(&p, p.size), 0u);
            }
            EXPECT_TRUE(waitFor([&] { return !reply.hasMessage(); }));
        }
        reply.detach();
        // Signalled while it sleeps in its wait (not while it handles a part).
        ASSERT_TRUE(waitFor([&] { return sampletest::mainThreadState(client->pid()) == 'S'; }));
        ASSERT_EQ(kill(client->pid(), c.sig), 0);
        std::string out = client->readToEnd(60);
        zurtest::ProcessResult r = client->wait(30);
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 12) << out;
        // The recovery's report: the signal, the reply queue destroyed, the
        // program's queue given up, the recovery's result; then the result.
        EXPECT_TRUE(std::regex_search(
            out, std::regex("\\n\\S+ KIV0591I \"@A\" : \"\" : \"Initial\" : The thread "
                            "\"Initial\" received a signal: \"Handled\" \"" +
                            std::string(c.name) +
                            "\"\\.\\n"
                            "\\S+ KIV0595I \"@A\" : \"\" : \"Initial\" : The queue "
                            "\"[0-9a-f]{16}\" was destroyed\\.\\n"
                            "\\S+ KIV0593I \"@A\" : \"\" : \"Initial\" : The queue handle "
                            "\"[0-9a-f]{16}\" was detached\\.\\n"
                            "\\S+ KIV0589E \"@A\" : \"\" : \"Initial\" : The call "
                            "\"setRecoveryPoint\" failed with return code \"2009\"\\.\\n"
                            "rc 2009\\n$")))
            << out;
        EXPECT_EQ(out.find("raw pid"), std::string::npos) << out;
        EXPECT_TRUE(queuesOfKey(key).empty());
        EXPECT_FALSE(zurtest::fileExists(replyKey));
        // The stand-in's queue holds nothing more from the client.
        EXPECT_FALSE(engine.hasMessage());
    }
}

}  // namespace
