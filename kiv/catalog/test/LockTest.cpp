// LockTest.cpp - the single-instance lock run for real: the program
// kivlockprog started as separate processes on one stand-in instance, in
// both connection models, with real termination signals.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "DbTestSupport.h"
#include "ZurTest.h"

namespace {

enum class Model { older, object };
std::string modelName(const testing::TestParamInfo<Model>& i) {
    return i.param == Model::older ? "OlderRecord" : "ConnectionObject";
}

class Lock : public testing::TestWithParam<Model> {
protected:
    void SetUp() override {
        inst.createDatabase("LOCKDB");
        // The statement manager's package bound, as a program's installation has it.
        dbtest::installBindFiles(inst, {"kivzursq.bnd"});
        zurtest::ProcessOptions o;
        o.env["ZUR_INSTANCE"] = inst.path();
        ASSERT_EQ(zurtest::runProcess({zurtest::buildPath("platform/libzur/zuradm"), "bind", "LOCKDB", "kivzursq.bnd"},
                                      o).exitCode, 0);
        ASSERT_EQ(inst.run("LOCKDB", "CREATE TABLE \"CTL\"\"Q\".HOZBRAX_CAPPARMS (ARCH_LEVEL CHAR(4))").exitCode, 0);
    }
    void lockTimeout(int seconds) {
        zurtest::writeFile(inst.path() + "/databases/LOCKDB/db.cfg", "LOCKTIMEOUT=" + std::to_string(seconds) + "\n");
    }
    // The program's key files go to a TMPDIR of the test's own: in /tmp
    // their names would be those of every other run on the machine.
    std::unique_ptr<zurtest::PipedProcess> start(const std::string& table) {
        const std::string tmp = inst.path() + "/tmp";
        mkdir(tmp.c_str(), 0700);
        zurtest::PipedProcessOptions o;
        o.env["TMPDIR"] = tmp;
        return std::make_unique<zurtest::PipedProcess>(
            std::vector<std::string>{zurtest::buildPath("kiv/catalog/test/kivlockprog"), "LOCKDB",
                                     "CTL\"Q", table, GetParam() == Model::older ? "old" : "new"},
            o);
    }
    // The output up to and including the whole "<word> <rc>" line: a line
    // that begins with the word and has ended, however the output arrives.
    static std::string untilResult(zurtest::PipedProcess& p, int timeout = 60, const std::string& word = "lock ") {
        std::string out;
        auto complete = [&] {
            for (size_t at = 0; at < out.size(); at = out.find('\n', at) + 1) {
                if (out.compare(at, word.size(), word) == 0) return out.find('\n', at) != std::string::npos;
                if (out.find('\n', at) == std::string::npos) break;
            }
            return false;
        };
        while (!complete()) {
            std::string c = p.read(1, timeout);
            if (c.empty()) break;
            out += c;
        }
        return out;
    }
    static bool hasLine(const std::string& out, const std::string& line) {
        return out.find(line + "\n") != std::string::npos;
    }
    static bool hasMessage(const std::string& out, int number, const std::vector<std::string>& values) {
        size_t pos = 0;
        const std::string head = "msg " + std::to_string(number);
        while ((pos = out.find(head, pos)) != std::string::npos) {
            size_t end = out.find('\n', pos);
            std::string line = out.substr(pos, end - pos);
            bool all = line.size() == head.size() || line[head.size()] == ' ';
            for (const auto& v : values) all = all && line.find("| " + v) != std::string::npos;
            if (all) return true;
            pos = end;
        }
        return false;
    }
    zurtest::TempInstance inst;
};

// The lock wait of a connection is the database's setting when it connects:
// the short wait is set only for the second start, which is to time out,
// so that neither the first nor the third start, which are to get the lock,
// can time out on a busy machine while the database is briefly held.
TEST_P(Lock, FirstHoldsSecondTimesOutThirdAfterTermination) {
    lockTimeout(60);
    auto first = start("HOZBRAX_CAPPARMS");
    std::string a = untilResult(*first);
    ASSERT_TRUE(hasLine(a, "lock 0")) << a;
    lockTimeout(1);
    auto second = start("HOZBRAX_CAPPARMS");
    std::string b = untilResult(*second);
    EXPECT_TRUE(hasLine(b, "lock 2004")) << b;
    EXPECT_TRUE(hasMessage(b, 8005, {"HoldLThread", "STOP"})) << b;
    EXPECT_TRUE(hasMessage(b, 544, {})) << b;
    EXPECT_EQ(second->wait(30).exitCode, 1);
    // SIGTERM to the holder: its lock thread disconnects, the lock goes.
    ASSERT_EQ(kill(first->pid(), SIGTERM), 0);
    std::string rest = first->readToEnd(30);
    EXPECT_NE(rest.find("stopped"), std::string::npos) << rest;
    const zurtest::ProcessResult ended = first->wait(30);
    EXPECT_EQ(ended.exitCode, 0) << "ended by signal " << ended.termSignal;
    lockTimeout(60);
    auto third = start("HOZBRAX_CAPPARMS");
    std::string c = untilResult(*third);
    EXPECT_TRUE(hasLine(c, "lock 0")) << c;
    kill(third->pid(), SIGTERM);
    EXPECT_EQ(third->wait(30).exitCode, 0);
}

TEST_P(Lock, MissingTable) {
    auto p = start("NOSUCH");
    std::string out = untilResult(*p);
    EXPECT_TRUE(hasLine(out, "lock 921")) << out;
    EXPECT_TRUE(hasMessage(out, 528, {"CTL\"Q", "NOSUCH"})) << out;
    EXPECT_TRUE(hasMessage(out, 8005, {"HoldLThread", "STOP"})) << out;
    EXPECT_EQ(p->wait(30).exitCode, 1);
}

TEST_P(Lock, NoTableOnlyWaitsForSignals) {
    auto p = start("-");
    std::string out = untilResult(*p);
    EXPECT_TRUE(hasLine(out, "lock 0")) << out;
    ASSERT_EQ(kill(p->pid(), SIGINT), 0);
    std::string rest = p->readToEnd(30);
    EXPECT_NE(rest.find("stopped"), std::string::npos) << rest;
    EXPECT_EQ(p->wait(30).exitCode, 0);
}

// With the database answering, the wait returns the command engine's
// result after message 538, its signal-waiting thread stopped.
TEST_P(Lock, WaitForTheDatabaseReturnsTheEngineResult) {
    auto p = start("=wait");
    std::string out = untilResult(*p, 60, "wait ");
    EXPECT_TRUE(hasLine(out, "wait 0")) << out;
    EXPECT_TRUE(hasMessage(out, 538, {})) << out;
    EXPECT_EQ(p->wait(30).exitCode, 0) << out;
}

// The second instance's lock wait outlasts the fifteen polls.
TEST_P(Lock, LongLockWaitSlow) {
    lockTimeout(120);
    auto first = start("HOZBRAX_CAPPARMS");
    std::string a = untilResult(*first);
    ASSERT_TRUE(hasLine(a, "lock 0")) << a;
    auto second = start("HOZBRAX_CAPPARMS");
    std::string b = untilResult(*second, 90);
    EXPECT_TRUE(hasLine(b, "lock 2004")) << b;
    EXPECT_TRUE(hasMessage(b, 8005, {"HoldLThread", "RUN"})) << b;
    EXPECT_TRUE(hasMessage(b, 544, {})) << b;
    // SIGTERM to the holder: its lock thread disconnects and it ends with 0.
    ASSERT_EQ(kill(first->pid(), SIGTERM), 0);
    const std::string rest = first->readToEnd(60);
    EXPECT_NE(rest.find("stopped"), std::string::npos) << rest;
    const zurtest::ProcessResult ended = first->wait(60);
    EXPECT_EQ(ended.exitCode, 0) << "ended by signal " << ended.termSignal << " after:\n" << rest;
    second->wait(60);
}

INSTANTIATE_TEST_SUITE_P(Models, Lock, testing::Values(Model::older, Model::object), modelName);

}  // namespace
