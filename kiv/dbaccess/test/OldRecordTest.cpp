// OldRecordTest.cpp - the older model's record list and the module-level
// calls on the current record, driven by a thread with its thread object
// against a stand-in instance.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "OdbcSearchPath.h"
#include "RecordingLogger.h"
#include "ZurTest.h"
#include "kivdbconn.h"
#include "kivenv.h"
#include "kivthread.h"
#include "kivthreadkey.h"
#include "zurenv.h"
#include "zursql.h"

namespace {

class OldRecords : public testing::Test {
protected:
    void SetUp() override {
        instance_.createDatabase("SAMPLE");
        pKivEnv->rib.version = 9;  // the program's version: the stand-in's servers are version 9
        kivThread::useOldConnections = 1;
        thread_.init(nullptr, "old", "SAMPLE", nullptr, nullptr, 0, 0);
        ASSERT_EQ(kivBindThread(&thread_), 0);
    }
    void TearDown() override {
        // The thread's records end with it: no context stays attached.
        if (findThread() == &thread_) dbCtxListEnd(&thread_.ctxList);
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

// Two databases with the kivsqlcd package bound, for the swaps.
class SwappedRecords : public OldRecords {
protected:
    void SetUp() override {
        OldRecords::SetUp();
        instance_.createDatabase("OTHER");
        instance_.catalog("REMOTE", "OTHER", "NODE1");
        zurtest::writeFile(instance_.path() + "/bnd/kivsqlcd.bnd",
                           zurtest::readFile(zurtest::sourcePath("kiv/dbaccess/test/data/bnd/kivsqlcd.bnd")));
        zurtest::ProcessOptions o;
        o.env["ZUR_INSTANCE"] = instance_.path();
        for (const char* db : {"SAMPLE", "OTHER"})
            ASSERT_EQ(zurtest::runProcess({zurtest::buildPath("platform/libzur/zuradm"), "bind", db,
                                           "kivsqlcd.bnd"}, o).exitCode, 0);
    }
    std::string server() {
        char s[17] = "unchanged";
        getCurrentServer(s);
        return s;
    }
};

TEST_F(SwappedRecords, OneThreadSwapsBetweenTwoDatabases) {
    // Several contexts per process, as the older model sets up.
    ASSERT_EQ(thread_.ctxRecord.dbInit("SAMPLE", nullptr, nullptr), 0);
    dbConnection* a = dbCtxAdd("sample", 0, -1, -1);
    dbConnection* b = dbCtxAdd("other", 0, -1, -1);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->dbSwapCtx(), 0);
    EXPECT_EQ(findCurDbConnection(), a);
    EXPECT_EQ(server(), "SAMPLE");
    ASSERT_EQ(b->dbSwapCtx(), 0);
    EXPECT_EQ(findCurDbConnection(), b);
    EXPECT_EQ(server(), "OTHER");
    // Back to the first: its context is attached again, not reconnected.
    void* contextOfA = a->ctx;
    ASSERT_EQ(a->dbSwapCtx(), 0);
    EXPECT_EQ(a->ctx, contextOfA);
    EXPECT_EQ(findCurDbConnection(), a);
    EXPECT_EQ(server(), "SAMPLE");
    // The current, connected record: nothing to do.
    EXPECT_EQ(a->dbSwapCtx(), 0);
    EXPECT_TRUE(numbers().empty()) << numbers().size();
    // The list's end frees all but the thread's own record and ends them.
    EXPECT_EQ(dbCtxListEnd(&thread_.ctxList), 0);
    EXPECT_EQ(thread_.ctxList.head(), &thread_.ctxRecord);
    EXPECT_EQ(thread_.ctxList.tail(), &thread_.ctxRecord);
    EXPECT_EQ(findCurDbConnection(), nullptr);
    EXPECT_EQ(thread_.ctxRecord.ctx, nullptr);
    // No connection is left: the register cannot be read.
    EXPECT_EQ(server(), "unchanged");
    EXPECT_EQ(numbers(), std::vector<int>{552});
}

TEST_F(SwappedRecords, DirectoryEntries) {
    struct Case {
        const char* alias;
        const char* dbName;
        const char* nodeName;
        char type;
    };
    const Case cases[] = {{"sample", "SAMPLE", "", '0'}, {"REMOTE", "OTHER", "NODE1", '1'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        dbConnection r;
        std::snprintf(r.dbName, sizeof r.dbName, "%s", c.alias);
        r.dbGetDirEntry();
        EXPECT_STREQ(r.rib.dbName, c.dbName);
        EXPECT_STREQ(r.rib.nodeName, c.nodeName);
        EXPECT_EQ(r.rib.dirEntryType, c.type);
    }
    // An alias longer than 8 characters changes nothing.
    dbConnection r;
    dbConnection blank;
    std::snprintf(r.dbName, sizeof r.dbName, "%s", "SAMPLEXYZ");
    r.dbGetDirEntry();
    EXPECT_EQ(std::memcmp(&r.rib, &blank.rib, sizeof r.rib), 0);
    EXPECT_TRUE(numbers().empty());
}

// Connects of a record made by dbCtxAdd (not the main thread's own).
class ConnectRecords : public OldRecords {
protected:
    void SetUp() override {
        OldRecords::SetUp();
        ASSERT_EQ(thread_.ctxRecord.dbInit("SAMPLE", nullptr, nullptr), 0);
        pKivEnv->dbUnavailable = 0;
    }
    void TearDown() override {
        pKivEnv->dbUnavailable = 0;
        OldRecords::TearDown();
    }
    void faults(const std::string& rules) { zurtest::writeFile(instance_.path() + "/faults", rules); }
    static int autobind() {
        ++autobinds;
        return 0;
    }
    static int autobinds;
};
int ConnectRecords::autobinds = 0;

TEST_F(ConnectRecords, FailureTable) {
    struct Case {
        const char* rule;
        int result;
        std::vector<int> first;
        std::vector<int> second;
        int unavailable;
    };
    const Case cases[] = {
        {"call=29 sqlcode=-1035", 929, {552, 534}, {}, 1},
        {"call=29 sqlcode=-30081 tokens=\"TCP/IP\"", 928, {552, 534}, {}, 0},
        {"call=29 sqlcode=-1013", 907, {552, 530}, {552, 530}, 0},
        // A CONNECT that succeeded with the quiesce warning.
        {"call=29 sqlcode=0 warn=\"W I\"", 929, {534}, {}, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        dbConnection* r = dbCtxAdd("SAMPLE", static_cast<unsigned short>(++n), -1, -1);
        ASSERT_NE(r, nullptr);
        faults(std::string(c.rule) + "\n");
        pKivEnv->dbUnavailable = 0;
        logger_.issued.clear();
        EXPECT_EQ(r->dbConnectCtx(), c.result);
        EXPECT_EQ(numbers(), c.first);
        EXPECT_EQ(r->connected, 0);
        EXPECT_EQ(pKivEnv->dbUnavailable, c.unavailable);
        logger_.issued.clear();
        EXPECT_EQ(r->dbConnectCtx(), c.result);
        EXPECT_EQ(numbers(), c.second);
        // The record's context is detached for the next record's.
        sqlca ca{};
        EXPECT_EQ(sqleDetachFromCtx(r->ctx, nullptr, &ca), 0);
        thread_.ctxList.current = nullptr;
    }
    // A successful connect clears the record's report flags.
    faults("");
    dbConnection* r = dbCtxAdd("SAMPLE", 1, -1, -1);
    EXPECT_EQ(r->dbConnectCtx(), 0);
    EXPECT_EQ(r->connected, 1);
    EXPECT_EQ(r->msgFlags, 0);
}

TEST_F(ConnectRecords, WarningFillsTheBlockOnce) {
    faults("call=29 sqlcode=863 tokens=\"x\"\n");
    dbConnection* r = dbCtxAdd("SAMPLE", 0, -1, -1);
    autobinds = 0;
    EXPECT_EQ(r->dbConnectCtx(nullptr, &ConnectRecords::autobind, 0), 0);
    EXPECT_EQ(r->connected, 1);
    EXPECT_EQ(r->rib.dbPlatform, 'D');
    EXPECT_EQ(r->rib.version, 9);
    EXPECT_EQ(autobinds, 1);
    EXPECT_EQ(numbers(), std::vector<int>{598});
    logger_.issued.clear();
    EXPECT_EQ(r->dbConnectCtx(), 0);
    EXPECT_TRUE(numbers().empty());
    EXPECT_EQ(autobinds, 1) << "the autobind runs once";
}

TEST_F(ConnectRecords, ServerVersionOutsideTheTolerance) {
    pKivEnv->rib.version = 3;
    dbConnection* r = dbCtxAdd("SAMPLE", 0, -1, -1);
    EXPECT_EQ(r->dbConnectCtx(), 931);
    EXPECT_EQ(numbers(), std::vector<int>{532});
    EXPECT_EQ(r->connected, 1) << "the connection stays";
}

TEST_F(ConnectRecords, DriverRecords) {
    autobinds = 0;
    dbConnection* client = dbCtxAdd("SAMPLE", 0, -1, 0);
    ASSERT_EQ(client->dbConnectCtx(nullptr, &ConnectRecords::autobind, 0), 0);
    EXPECT_NE(client->odbcHandle, 0);
    EXPECT_EQ(client->rib.dbPlatform, 'D');
    EXPECT_STREQ(client->rib.serverType, "ZUR/LINUXX8664");
    EXPECT_EQ(client->rib.version, 9);
    EXPECT_EQ(autobinds, 1);
    EXPECT_EQ(client->dbCtxEnd(), 0);
    EXPECT_EQ(client->odbcHandle, 0);
    dbConnection* federation = dbCtxAdd("SAMPLE", 0, -1, 1);
    ASSERT_EQ(federation->dbConnectCtx(nullptr, &ConnectRecords::autobind, 0), 0);
    EXPECT_EQ(federation->rib.dbPlatform, 'C');
    EXPECT_EQ(federation->rib.serverCodePage, 37);
    EXPECT_EQ(federation->rib.applCodePage, 850);
    EXPECT_EQ(autobinds, 1) << "no autobind for a federation server";
}

TEST_F(ConnectRecords, StatusOfRecords) {
    char state[20] = "";
    EXPECT_EQ(queryZURStatus(state, nullptr), 602);
    EXPECT_STREQ(state, "UNDETERMINED");
    // A local database is connected again, not probed.
    dbConnection* r = dbCtxAdd("SAMPLE", 0, -1, -1);
    ASSERT_EQ(r->dbConnectCtx(), 0);
    EXPECT_EQ(r->rib.dirEntryType, '0');
    EXPECT_EQ(queryZURStatus(state, nullptr), 0);
    EXPECT_STREQ(state, "CONNECTED");
    faults("call=29 sqlcode=-1035\n");
    EXPECT_EQ(queryZURStatus(state, r), 929);
    EXPECT_STREQ(state, "QUIESCED");
}

}  // namespace
