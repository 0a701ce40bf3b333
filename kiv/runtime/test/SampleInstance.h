// SampleInstance.h - the private instance the tests of the sample program
// run against: an instance named inst1 (the instance name is the folder's
// name), a private TMPDIR for the program's queue key files, and, for the
// tests that need it, database SAMPLE with the status probe's package bound.
#pragma once

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZurTest.h"
#include "kivipc.h"
#include "ossIPC.h"
#include "ossParam.h"

namespace sampletest {

inline const std::string kSample = zurtest::buildPath("kiv/runtime/test/kivsample");
inline const std::string kZuradm = zurtest::buildPath("platform/libzur/zuradm");

// How often `what` stands in `text`.
inline int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Polls pred every 10 ms for at most 30 seconds; true once it holds.
template <typename P>
bool waitFor(P pred) {
    for (int k = 0; k < 3000; ++k) {
        if (pred()) return true;
        usleep(10000);
    }
    return pred();
}

// Makes a key file at key and a queue of this user under it (0600, the
// command messages' largest message), q attached to it; the queue's System
// V key in *sysvKey when asked.  A test stands in for a program or a
// command process with it.
inline void makeQueue(OSSHIPCQueue& q, const std::string& key, uint32_t* sysvKey = nullptr) {
    zurtest::writeFile(key, "");
    OSSIPCQueResID id;
    unsigned int code = 0;
    ASSERT_TRUE(kivIpcQueueId(key.c_str(), &id, &code)) << code;
    OSSIPCQueueCreateParam cp{};
    cp.version = OSS_PARAM_VERSION;
    cp.resID = id;
    cp.maxMessageSize = KIV_IPC_MAX_MESSAGE;
    cp.permissions = 0600;
    ASSERT_EQ(q.create(&cp), 0u);
    if (sysvKey) *sysvKey = id.ids[0];
}

// The state letter of process pid's main thread in /proc ('S' while it
// sleeps in a call, as a program at rest does), or 0 once it is gone.
inline char mainThreadState(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    if (!zurtest::fileExists(path)) return 0;
    std::string stat = zurtest::readFile(path);
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// The names in folder, "." and ".." and other dot names left out.
inline std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

class SampleInstance : public testing::Test {
protected:
    void SetUp() override {
        inst = dir.path() + "/inst1";
        tmp = dir.path() + "/tmp";
        ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
        ASSERT_EQ(zuradm({"create-instance", inst}), 0);
    }
    // A sample program still running is killed; unless a test turns the
    // check off, nothing is left in the private TMPDIR: no key file, so no
    // queue under it.
    void TearDown() override {
        if (sample) {
            if (sample->running()) kill(sample->pid(), SIGKILL);
            sample->wait(10);
        }
        if (!checkTmpLeftEmpty) return;
        std::vector<std::string> left = namesIn(tmp);
        EXPECT_TRUE(left.empty()) << left.front();
    }
    int zuradm(const std::vector<std::string>& args) {
        std::vector<std::string> argv{kZuradm};
        argv.insert(argv.end(), args.begin(), args.end());
        zurtest::ProcessOptions o;
        o.env["ZUR_INSTANCE"] = inst;
        return zurtest::runProcess(argv, o).exitCode;
    }
    void createDb() { ASSERT_EQ(zuradm({"create-db", "SAMPLE"}), 0); }
    // Database SAMPLE with the package of the status probe's statements.
    void createDbWithStatusPackage() {
        createDb();
        mkdir((inst + "/bnd").c_str(), 0700);
        zurtest::writeFile(inst + "/bnd/kivzursq.bnd",
                           zurtest::readFile(zurtest::buildPath("kiv/dbaccess/bnd/kivzursq.bnd")));
        ASSERT_EQ(zuradm({"bind", "SAMPLE", "kivzursq.bnd"}), 0);
    }

    zurtest::TempDir dir;
    std::string inst, tmp;
    std::unique_ptr<zurtest::PipedProcess> sample;
    bool checkTmpLeftEmpty = true;
};

}  // namespace sampletest
