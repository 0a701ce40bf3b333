// OldRecordTest.cpp - the older model's record list and the module-level
// calls on the current record, driven by a thread with its thread object
// against a stand-in instance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingLogger.h"
#include "ZurTest.h"
#include "kivdbconn.h"
#include "kivenv.h"
#include "kivthread.h"
#include "kivthreadkey.h"
#include "zursql.h"

namespace {

class OldRecords : public testing::Test {
protected:
    void SetUp() override {
        instance_.createDatabase("SAMPLE");
        kivThread::useOldConnections = 1;
        thread_.init(nullptr, "old", "SAMPLE", nullptr, nullptr, 0, 0);
        ASSERT_EQ(kivBindThread(&thread_), 0);
    }
    void TearDown() override {
        kivBindThread(nullptr);
        kivThread::useOldConnections = 0;
        kivThread::connectionTypeSet = 0;
    }
    std::vector<int> numbers() {
        std::vector<int> out;
        for (const Issued& i : logger_.issued) out.push_back(i.requested);
        return out;
    }
    zurtest::TempInstance instance_;
    Recording<msgLogger> logger_;
    LoggerScope scope_{&logger_};
    kivThread thread_;
};

TEST_F(OldRecords, AddFindsByUpperCasedAliasAndKey) {
    dbConnection* a = dbCtxAdd("srcdb", 3, -1, -1);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->dbName, "SRCDB");
    EXPECT_EQ(a->uid, 3);
    EXPECT_EQ(a->isOdbc, 0);
    EXPECT_STREQ(a->eyeCatcher, "KivCtxE");
    EXPECT_EQ(dbCtxAdd("SrcDb", 3, -1, -1), a);
    struct Case {
        const char* what;
        unsigned short uid;
        short node;
        int kind;
    };
    const Case others[] = {{"another node", 3, 1, -1}, {"another kind", 3, -1, 0},
                           {"another number", 4, -1, -1}};
    std::vector<dbConnection*> made{a};
    for (const Case& c : others) {
        SCOPED_TRACE(c.what);
        dbConnection* r = dbCtxAdd("SRCDB", c.uid, c.node, c.kind);
        ASSERT_NE(r, nullptr);
        for (dbConnection* m : made) EXPECT_NE(r, m);
        EXPECT_EQ(r->isOdbc, c.kind != -1 ? 1 : 0);
        EXPECT_EQ(r->getCurThrdCtx(), &thread_.ctxRecord);
        made.push_back(r);
    }
    // The records follow the thread's own record on its list.
    EXPECT_EQ(thread_.ctxList.head(), &thread_.ctxRecord);
    EXPECT_EQ(thread_.ctxList.tail(), made.back());
    for (dbConnection* m : made) {
        ordListDeChain(m);
        delete m;
    }
}

TEST_F(OldRecords, AddWithoutThreadObject) {
    kivBindThread(nullptr);
    EXPECT_EQ(dbCtxAdd("SRCDB", 0, -1, -1), nullptr);
    ASSERT_EQ(logger_.issued.size(), 1u);
    EXPECT_EQ(logger_.issued[0].requested, 589);
    EXPECT_EQ(findCurDbConnection(), nullptr);
}

TEST_F(OldRecords, CommitResults) {
    // The rules are read again at each CONNECT.
    auto rule = [&](const std::string& text) {
        zurtest::writeFile(instance_.path() + "/faults", text);
        ASSERT_EQ(thread_.ctxRecord.dbConnectCtx(pKivEnv, nullptr, 0), 0);
        logger_.issued.clear();
    };
    rule("");
    dbConnection* r = findCurDbConnection();
    ASSERT_EQ(r, &thread_.ctxRecord);
    EXPECT_EQ(dbCommit(), 0);
    rule("call=21 times=1 sqlcode=-925\n");
    EXPECT_EQ(dbCommit(), 952);
    EXPECT_TRUE(logger_.issued.empty());
    rule("call=21 times=1 sqlcode=-30081 tokens=\"TCP/IP\"\ncall=21 sqlcode=-900\n");
    EXPECT_EQ(dbCommit(), 928);
    EXPECT_EQ(r->lostSqlcode, -30081);
    EXPECT_EQ(r->connected, 0);
    // Only the first loss marks the record.
    EXPECT_EQ(dbCommit(), 928);
    EXPECT_EQ(r->lostSqlcode, -30081);
    EXPECT_TRUE(logger_.issued.empty());
    // Any other failure is reported and is a failure for the caller.
    rule("call=21 times=1 sqlcode=-901 sqlstate=58004\n");
    EXPECT_EQ(dbCommit(), 911);
    EXPECT_EQ(numbers(), std::vector<int>{552});
}

TEST_F(OldRecords, LostConnectionCodes) {
    sqlca ca{};
    ca.sqlcode = -1224;
    pKivEnv->dbUnavailable = 0;
    // No current record: the flag is set all the same, the answer is 0.
    EXPECT_EQ(curDbConError(&ca), 0);
    EXPECT_EQ(pKivEnv->dbUnavailable, 1);
    pKivEnv->dbUnavailable = 0;
    ASSERT_EQ(thread_.ctxRecord.dbConnectCtx(pKivEnv, nullptr, 0), 0);
    ca.sqlcode = -204;
    EXPECT_EQ(curDbConError(&ca), 0);
    EXPECT_EQ(thread_.ctxRecord.connected, 1);
    ca.sqlcode = -1224;
    EXPECT_EQ(curDbConError(&ca), 1);
    EXPECT_EQ(pKivEnv->dbUnavailable, 1);
    EXPECT_EQ(thread_.ctxRecord.lostSqlcode, -1224);
    EXPECT_EQ(thread_.ctxRecord.connected, 0);
    pKivEnv->dbUnavailable = 0;
}

TEST_F(OldRecords, InitChoosesTheOlderModel) {
    kivThread::useOldConnections = 0;
    kivThread::connectionTypeSet = 0;
    dbConnection r;
    EXPECT_EQ(r.dbInit("lower", nullptr, nullptr), 0);
    EXPECT_STREQ(r.dbName, "lower");
    EXPECT_EQ(kivThread::useOldConnections, 1);
    EXPECT_EQ(kivThread::connectionTypeSet, 1);
    // A model already chosen stays.
    kivThread::useOldConnections = 0;
    EXPECT_EQ(r.dbInit("lower", nullptr, nullptr), 0);
    EXPECT_EQ(kivThread::useOldConnections, 0);
}

}  // namespace
