// ConnTest.cpp - a thread's connections: the node list, the current
// connection, swaps with their swap back, disconnect and the clean-up
// order (with connections that record their calls), then real stand-in
// connections in the context mode this binary is built for
// (KIV_ONE_CTX: one context per thread, else one context per connection).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "RecordingLogger.h"
#include "ZurTest.h"
#include "kivenv.h"
#include "kivthread.h"

namespace {

// One list for all fake connections, so the order of calls across different connections can be
// compared. Destructors write to it as well, so it must outlive every fake.
std::vector<std::string> calls;

// A connection that records its calls and fails where told.
class FakeConn : public dbConn {
public:
    // The name goes into the alias of the base class, which is still valid when the destructor
    // below records it.
    FakeConn(const char* n, char type = 'X') {
        std::snprintf(alias, sizeof alias, "%s", n);
        rib.dbPlatform = type;
    }
    ~FakeConn() override { calls.push_back(std::string("delete ") + alias); }
    // Records the call and passes rc through, so an override can log and return its result in one
    // expression.
    int rec(const char* what, int rc) {
        calls.push_back(std::string(what) + " " + alias);
        return rc;
    }
    int dbCleanup() override { return rec("cleanup", 0); }
    // Any nonzero failConnect is returned as the result and leaves the connection marked as not
    // connected.
    int dbConnect(kivEnv*) override {
        connected = failConnect ? 0 : 1;
        return rec("connect", failConnect);
    }
    int dbDisconnect() override {
        connected = 0;
        return rec("disconnect", 0);
    }
    // Detaching leaves connected unchanged, unlike dbDisconnect. The swap back in SwapCases relies
    // on this.
    int dbCtxDetach() override { return rec("detach", 0); }
    int dbCtxAttach() override { return rec("attach", failAttach); }
    int dbCommit() override { return 0; }
    int dbRollback() override { return 0; }
    sqlStmtMgr* getSqlStmtMgr() override { return nullptr; }
    void dbMsg(const char*, const char*, const char*, sqlStmtInfoStruct&, int, int, const char*, sqlda*) override {}
    int dbQueryStatus(char*) override { return 0; }
    int chkDbMsgConnErr(sqlStmtInfoStruct&) override { return 0; }
    int failAttach = 0;
    int failConnect = 0;
};

// Adds conn at the list start as initConn does.
void addConn(kivThread& t, dbConn* c) {
    auto* n = new dbConnNode{c, t.listStart, nullptr};
    if (t.listStart) t.listStart->prev = n;
    t.listStart = n;
    // Set by the first node and not moved by later ones, so the connection added first is the
    // thread's control connection.
    if (!t.ctlEnd) t.ctlEnd = n;
}

class Conn : public testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        // The flag is static and shared by all thread objects, so it is set again before each
        // test.
        kivThread::oneCtx4Thread = KIV_ONE_CTX;
    }
};

// The expected calls depend on the context mode. With one context per thread the old connection
// must be disconnected before the new one connects; with one context each, the old one is detached
// and stays connected.
TEST_F(Conn, SwapCases) {
    kivThread t;
    auto* a = new FakeConn("A");
    auto* b = new FakeConn("B");
    addConn(t, a);
    addConn(t, b);
    EXPECT_EQ(t.connect(a, nullptr), 0);
    EXPECT_EQ(t.getCurDbConn(), a);
    calls.clear();
    EXPECT_EQ(t.swapTo(b), 0);
    EXPECT_EQ(t.getCurDbConn(), b);
    if (KIV_ONE_CTX) {
        EXPECT_EQ(calls, (std::vector<std::string>{"disconnect A", "connect B"}));
    } else {
        EXPECT_EQ(calls, (std::vector<std::string>{"detach A", "attach B", "connect B"}));
        // A kept its connection while detached, so going back to it needs an attach but no
        // connect.
        calls.clear();
        EXPECT_EQ(t.swapTo(a), 0);
        EXPECT_EQ(calls, (std::vector<std::string>{"detach B", "attach A"}))
            << "a connected connection is not connected again";
    }
    // A failed swap makes the previous connection current again.
    t.swapTo(a);
    // A is current in both modes now. With one context B was still current, and the swap above
    // went back to A.
    calls.clear();
    (KIV_ONE_CTX ? b->failConnect : b->failAttach) = -1;
    // B fails at connect with one context and at attach otherwise. Either way swapTo returns the
    // -1 of the failing step.
    EXPECT_EQ(t.swapTo(b), -1);
    EXPECT_EQ(t.getCurDbConn(), a);
    // Connect of a connection that is not the thread's connects nothing.
    FakeConn stranger("S");
    calls.clear();
    EXPECT_EQ(t.connect(&stranger, nullptr), 907);
    EXPECT_EQ(t.connect(nullptr, nullptr), 907);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(t.getCurDbConn(), a);
    // Disconnect of a connection that is not current leaves none current.
    EXPECT_EQ(t.disconnect(b), 0);
    EXPECT_EQ(t.getCurDbConn(), nullptr);
    EXPECT_EQ(t.getThrdCtlConn(), a);
    t.cleanupConns();
}

TEST_F(Conn, CleanupClosesNewestFirstAndTheControlConnectionLast) {
    kivThread t;
    auto* ctl = new FakeConn("CTL");
    auto* second = new FakeConn("SECOND");
    auto* third = new FakeConn("THIRD");
    addConn(t, ctl);
    addConn(t, second);
    addConn(t, third);
    EXPECT_EQ(t.getThrdCtlConn(), ctl);
    t.connect(ctl, nullptr);
    // Makes the newest connection current, so the clean-up starts with a current connection that
    // is not the control connection.
    t.connect(third, nullptr);
    calls.clear();
    t.cleanupConns();
    std::vector<std::string> del;
    // Keeps the entries that begin with "delete". The disconnect and detach calls around them are
    // not part of this check.
    for (const auto& c : calls)
        if (c.rfind("delete", 0) == 0) del.push_back(c);
    EXPECT_EQ(del, (std::vector<std::string>{"delete THIRD", "delete SECOND", "delete CTL"}));
    EXPECT_EQ(t.getThrdCtlConn(), nullptr);
    EXPECT_EQ(t.getCurDbConn(), nullptr);
}

class StandIn : public testing::Test {
protected:
    // Runs once for the suite, so the database instance is shared by its tests, and a test that
    // changes its files must restore them.
    static void SetUpTestSuite() {
        inst = new zurtest::TempInstance;
        inst->createDatabase("SAMPLE");
        // The program's own version, the reference of the server version
        // check: the stand-in's servers are version 9.
        pKivEnv->rib.version = 9;
        if (!KIV_ONE_CTX) {
            char sub[] = "SAMP";
            ASSERT_EQ(mainThread.setConnVars(sub, "PLAN", 0), 0);
        }
        kivThread::oneCtx4Thread = KIV_ONE_CTX;
    }
    // The test's thread object, bound to the calling thread for the test.
    void SetUp() override {
        t.ctxHandle.shared = KIV_ONE_CTX;
        ASSERT_EQ(kivBindThread(&t), 0);
    }
    // Runs before the members are destroyed, so the calling thread does not stay bound to a dead
    // thread object.
    void TearDown() override { kivBindThread(nullptr); }
    static zurtest::TempInstance* inst;
    // Declared before scope, which takes its address, and before t. Members are destroyed in
    // reverse order, so the logger outlasts both.
    Recording<msgLoggerU> log;
    LoggerScope scope{&log};
    kivThread t;
};
zurtest::TempInstance* StandIn::inst = nullptr;

TEST_F(StandIn, FindConnectSwapAndStatus) {
    char db[] = "sample";
    dbConn* a = t.initConn('D', db, nullptr, 0, -1);
    ASSERT_NE(a, nullptr);
    // A second initConn with the same key returns the existing connection. Partition 2 below
    // differs from -1 and gives a new one.
    EXPECT_EQ(t.initConn('D', db, nullptr, 0, -1), a) << "found by letter, name, user, partition";
    dbConn* p2 = t.initConn('D', db, nullptr, 0, 2);
    EXPECT_NE(p2, a);
    // The name was given as "sample" and is found as "SAMPLE", so the lookup does not depend on
    // the case used at initConn.
    EXPECT_EQ(t.findConn('D', "SAMPLE", 0, 2), p2);
    EXPECT_EQ(t.initConn('Z', nullptr, nullptr, 0, -1), nullptr);
    EXPECT_EQ(t.initConn('O', db, nullptr, 0, -1), nullptr);
    // Neither the later connection for partition 2 nor the two refused ones took the place of the
    // first.
    EXPECT_EQ(t.getThrdCtlConn(), a);
    EXPECT_EQ(t.connect(a, pKivEnv), 0);
    EXPECT_EQ(a->connected, 1);
    char status[32] = "";
    EXPECT_EQ(a->dbQueryStatus(status), 0);
    EXPECT_STREQ(status, "CONNECTED");
    EXPECT_EQ(t.swapTo(p2), 0);
    EXPECT_EQ(t.getCurDbConn(), p2);
    EXPECT_EQ(p2->connected, 1);
    EXPECT_EQ(t.swapTo(a), 0);
    // Takes no thread argument; it finds the connection through the thread object bound in SetUp.
    EXPECT_EQ(findCurDbConn(), a);
    t.cleanupConns();
    EXPECT_EQ(findCurDbConn(), nullptr);
}

TEST_F(StandIn, ConnectFailureTable) {
    char db[] = "SAMPLE";
    // The test reads state through the concrete class. The cast gives null if initConn made
    // another type.
    auto* c = dynamic_cast<pvnDbConn*>(t.initConn('D', db, nullptr, 0, -1));
    ASSERT_NE(c, nullptr);
    struct Case {
        const char* rule;
        int result;
        const char* state;
        int unavailable;  // the environment's flag afterwards (-1: unchanged)
    };
    // Result 929 goes with state QUIESCED and sets the flag to 1, also when sqlcode is 0 and the
    // warning alone tells it. Result 928 covers the other unavailable states and leaves the flag
    // alone, as does 907. A success clears the flag, and the positive sqlcode 863 still counts as
    // one.
    const Case cases[] = {
        {"call=29 sqlcode=-1035 sqlstate=57019", 929, "QUIESCED", 1},
        {"", 0, "CONNECTED", 0},
        {"call=29 sqlcode=-30081 sqlstate=08001", 928, "TERMINATED", -1},
        {"call=29 sqlcode=-1117 sqlstate=57019", 928, "ROLLFORWARD PENDING", -1},
        {"call=29 sqlcode=-1776 sqlstate=08004", 928, "PAXR STANDBY", -1},
        {"call=29 sqlcode=-1044 sqlstate=57019", 928, "UNAVAILABLE", -1},
        {"call=29 sqlcode=-1224 sqlstate=57011", 928, "UNAVAILABLE", -1},
        {"call=29 sqlcode=-20157 sqlstate=08004", 929, "QUIESCED", 1},
        {"call=29 sqlcode=0 warn=\"W D\"", 929, "QUIESCED", 1},
        {"call=29 sqlcode=-551 sqlstate=42501", 907, nullptr, -1},
        {"call=29 sqlcode=863", 0, "CONNECTED", 0},
    };
    for (const Case& k : cases) {
        zurtest::writeFile(inst->path() + "/faults", std::string(k.rule) + "\n");
        // No row expects 7, so an untouched flag can be told from one set to 0 or 1.
        pKivEnv->dbUnavailable = 7;
        EXPECT_EQ(t.connect(c, pKivEnv), k.result) << k.rule;
        if (k.state) { EXPECT_STREQ(c->state, k.state) << k.rule; }
        EXPECT_EQ(pKivEnv->dbUnavailable, k.unavailable < 0 ? 7 : k.unavailable) << k.rule;
        // The conditional binds weaker than ||, so the whole test before the question mark picks 1
        // or 0.
        EXPECT_EQ(c->connected, k.result == 0 || std::string(k.rule).find("863") != std::string::npos ? 1 : 0)
            << k.rule;
    }
    // Empties the rules, because the instance is shared and later tests must connect without
    // faults.
    zurtest::writeFile(inst->path() + "/faults", "");
    t.cleanupConns();
}

TEST_F(StandIn, OlderModelRecordOnItsContextList) {
    // Set before init, which then prepares the context record, and reset at the end because the
    // flag is static.
    kivThread::useOldConnections = 1;
    kivThread old;
    old.init(nullptr, "old", "SAMPLE", nullptr, nullptr, 0, 0);
    // Hides the fixture's t, so the lines below work on the thread object set up for the older
    // model.
    kivThread& t = old;
    EXPECT_EQ(t.ctxList.head(), &t.ctxRecord);
    EXPECT_STREQ(t.ctxRecord.dbName, "SAMPLE");
    EXPECT_STREQ(t.ctxRecord.eyeCatcher, "KivCtxE");
    EXPECT_EQ(t.ctxRecord.partition, 0xFFFF);
    ASSERT_EQ(kivBindThread(&t), 0);
    EXPECT_EQ(queryZURStatus(nullptr, nullptr), 602) << "no current record yet";
    // Makes the record current. The status query returned 602 before this call and 0 after it, and
    // commit and rollback follow it for the same reason.
    EXPECT_EQ(t.ctxRecord.dbConnectCtx(pKivEnv, nullptr, 0), 0);
    char status[32] = "";
    EXPECT_EQ(queryZURStatus(status, nullptr), 0);
    EXPECT_STREQ(status, "CONNECTED");
    EXPECT_EQ(dbCommit(), 0);
    EXPECT_EQ(dbRollback(), 0);
    // Unbinds before old goes out of scope; the second unbinding in TearDown then finds nothing
    // bound.
    kivBindThread(nullptr);
    kivThread::useOldConnections = 0;
}

}  // namespace
