// OldRecordTest.cpp - the older model's record list and the module-level
// calls on the current record, driven by a thread with its thread object
// against a stand-in instance.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "OdbcSearchPath.h"
#include "RecordingLogger.h"
#include "TestParms.h"
#include "TestValues.h"
#include "ZurTest.h"
#include "kivdbconn.h"
#include "kivodbdl.h"
#include "kivenv.h"
#include "kivparm.h"
#include "kivthread.h"
#include "kivthreadkey.h"
#include "zurenv.h"
#include "zursql.h"

namespace {

// The texts the catalogue gives the messages of these tests, as the logger
// writes them for the program "Capture" (no qualifier) on a thread.
std::string said(const char* id, const std::string& body, const char* thread = "old") {
    return std::string(id) + " \"Capture\" : \"\" : \"" + thread + "\" : " + body;
}

// Message 552: an SQL request that failed, with the SQLCA's values.
std::string sqlFailed(const std::string& statement, const std::string& request, const std::string& object,
                      const std::string& sqlcode, const std::string& sqlstate, const std::string& tokens = "") {
    return said("KIV0552E", "The statement \"" + statement + "\" failed in request \"" + request + "\" on \"" +
                                object + "\": SQLCODE \"" + sqlcode + "\", SQLSTATE \"" + sqlstate +
                                "\", tokens \"" + tokens + "\", product \"\".");
}

// Message 534: the state of a database that cannot be used.
std::string notAvailable(const std::string& database, const std::string& state) {
    return said("KIV0534W", "The database \"" + database + "\" is not available: \"" + state + "\".");
}

using Texts = std::vector<std::string>;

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
        // The test's fault rules end with its body: ending a record swaps to
        // it, and a swap that reconnects under a refusing rule (a quiesced
        // database) leaves its context attached to the thread.
        zurtest::writeFile(instance_.path() + "/faults", "");
        // The thread's records end with it: no context stays attached, so
        // that the next test in this process begins its own.
        if (findThread() == &thread_) dbCtxListEnd(&thread_.ctxList);
        void* left = nullptr;
        sqlca ca{};
        sqleGetCurrentCtx(&left, nullptr, &ca);
        EXPECT_EQ(left, nullptr) << "a context stays attached to the thread after the test";
        kivBindThread(nullptr);
        kivThread::useOldConnections = 0;
        kivThread::connectionTypeSet = 0;
    }
    // The texts of the messages written since the last clear, in order.
    Texts texts() const {
        Texts out;
        for (const Issued& i : logger_.issued) out.push_back(i.text);
        return out;
    }
    zurtest::TempInstance instance_;
    Recording<msgLoggerU> logger_;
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
    EXPECT_EQ(texts(), Texts{said("KIV0589E", "The call \"findThread\" failed with return code \"602\".", "")});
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
    EXPECT_EQ(texts(), Texts{sqlFailed("", "COMMIT", "N/A", "-901", "58004")});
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
    EXPECT_EQ(texts(), Texts{});
    // The list's end frees all but the thread's own record and ends them.
    EXPECT_EQ(dbCtxListEnd(&thread_.ctxList), 0);
    EXPECT_EQ(thread_.ctxList.head(), &thread_.ctxRecord);
    EXPECT_EQ(thread_.ctxList.tail(), &thread_.ctxRecord);
    EXPECT_EQ(findCurDbConnection(), nullptr);
    EXPECT_EQ(thread_.ctxRecord.ctx, nullptr);
    // No connection is left: the register cannot be read.
    EXPECT_EQ(server(), "unchanged");
    EXPECT_EQ(texts(), Texts{sqlFailed("", "VALUES", "CURRENT SERVER REGISTER", "-1024", "08003")});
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
    EXPECT_EQ(texts(), Texts{});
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
        Texts first;
        Texts second;
        int unavailable;
    };
    const std::string refused =
        said("KIV0530E", "The program could not connect to the database \"SAMPLE\" with the user id \"N/A\"; "
                         "SQLCODE \"-1013\".");
    const Case cases[] = {
        {"call=29 sqlcode=-1035", 929,
         {sqlFailed("SAMPLE", "CONNECT", "N/A", "-1035", "57019"), notAvailable("SAMPLE", "QUIESCED")}, {}, 1},
        {"call=29 sqlcode=-30081 tokens=\"TCP/IP\"", 928,
         {sqlFailed("SAMPLE", "CONNECT", "N/A", "-30081", "08001", "TCP/IP"), notAvailable("SAMPLE", "TERMINATED")},
         {}, 0},
        {"call=29 sqlcode=-1013", 907, {sqlFailed("SAMPLE", "CONNECT", "N/A", "-1013", "42705"), refused},
         {sqlFailed("SAMPLE", "CONNECT", "N/A", "-1013", "42705"), refused}, 0},
        // A CONNECT that succeeded with the quiesce warning.
        {"call=29 sqlcode=0 warn=\"W I\"", 929, {notAvailable("SAMPLE", "QUIESCED")}, {}, 1},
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
        EXPECT_EQ(texts(), c.first);
        EXPECT_EQ(r->connected, 0);
        EXPECT_EQ(pKivEnv->dbUnavailable, c.unavailable);
        logger_.issued.clear();
        EXPECT_EQ(r->dbConnectCtx(), c.result);
        EXPECT_EQ(texts(), c.second);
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
    EXPECT_EQ(texts(), Texts{said("KIV0598W", "The database \"SAMPLE\" has a single-byte code page; double-byte "
                                              "and multi-byte data may not be converted correctly.")});
    logger_.issued.clear();
    EXPECT_EQ(r->dbConnectCtx(), 0);
    EXPECT_EQ(texts(), Texts{});
    EXPECT_EQ(autobinds, 1) << "the autobind runs once";
}

TEST_F(ConnectRecords, ServerVersionOutsideTheTolerance) {
    pKivEnv->rib.version = 3;
    dbConnection* r = dbCtxAdd("SAMPLE", 0, -1, -1);
    EXPECT_EQ(r->dbConnectCtx(), 931);
    EXPECT_EQ(texts(), Texts{said("KIV0532E", "The database server level \"9.7.4\" is not supported.")});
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

// A parameter table with the rows that the connect reads: 1 debug, 5 the
// main thread's state message, 6 and 7 the password file and its path
// (empty: none), 8 the server version tolerance.  The table lives for the
// process, as a program's does; the fixture's TearDown lets it go.
void useParms(bool stateMessage, int tolerance) {
    std::vector<parmStruct> rows = testParmRows(9);
    rows[5].type = PT_BOOLEAN;
    int rc = -1;
    pKivParm = new kivParmClass(rows.data(), 9, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(pKivParm->setParmBool(5, stateMessage ? 1 : 0, PO_COMMANDLINE), 0);
    ASSERT_EQ(pKivParm->setParm(8, tolerance, PO_COMMANDLINE), 0);
}

// The SQLCODE of a statement on the thread's current context, outside any
// package: -1024 when the context holds no connection.
int statementSqlcode() {
    sqlca ca{};
    const char text[] = "VALUES 1";
    sqlastrt(nullptr, nullptr, &ca);
    sqlastls(sizeof text - 1, text, nullptr);
    sqlacall(SQLA_EXECUTE_IMMEDIATE, 0, 0, 0, nullptr);
    sqlastop(nullptr);
    return ca.sqlcode;
}

// Connects with the parameter table, and the instance's aliases of other
// servers and code pages.
class ConnectChecks : public ConnectRecords {
protected:
    void SetUp() override {
        ConnectRecords::SetUp();
        instance_.catalog("MIDRANGE", "SAMPLE", "NODEI", "JWB03010");
        instance_.catalog("MIDNEW", "SAMPLE", "NODEI", "JWB04010");
        zurtest::ProcessOptions o;
        o.env["ZUR_INSTANCE"] = instance_.path();
        ASSERT_EQ(zurtest::runProcess({zurtest::buildPath("platform/libzur/zuradm"), "create-db", "LATIN", "819"}, o)
                      .exitCode, 0);
    }
    void TearDown() override {
        pKivParm = nullptr;
        mainThread.ctxRecord.msgFlags = 0;
        ConnectRecords::TearDown();
    }
    // The record's context detached, so that the next record can begin its own.
    void release(dbConnection* r) {
        sqlca ca{};
        sqleDetachFromCtx(r->ctx, nullptr, &ca);
        thread_.ctxList.current = nullptr;
    }
    // How often the text was written since the last clear.
    int count(const std::string& text) const {
        int n = 0;
        for (const std::string& t : texts()) n += t == text ? 1 : 0;
        return n;
    }
};

TEST_F(ConnectChecks, QuiesceWarningOnASuccessfulConnectResetsIt) {
    struct Case {
        const char* rule;
        int result;
        int connected;
        int sqlcodeAfter;  // of a statement on the record's context afterwards
        int unavailable;
    };
    const Case cases[] = {
        {"call=29 section=4 sqlcode=0 warn=\"W I\"", 929, 0, -1024, 1},
        {"call=29 section=4 sqlcode=0 warn=\"W D\"", 929, 0, -1024, 1},
        {"call=29 section=4 sqlcode=0 warn=\"W  \"", 0, 1, 0, 0},
    };
    unsigned short n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        faults(std::string(c.rule) + "\n");
        pKivEnv->dbUnavailable = 0;
        logger_.issued.clear();
        dbConnection* r = dbCtxAdd("SAMPLE", ++n, -1, -1);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->dbConnectCtx(), c.result);
        EXPECT_EQ(r->connected, c.connected);
        EXPECT_EQ(statementSqlcode(), c.sqlcodeAfter);
        EXPECT_EQ(pKivEnv->dbUnavailable, c.unavailable);
        if (c.result == 929) EXPECT_EQ(texts(), Texts{notAvailable("SAMPLE", "QUIESCED")});
        else EXPECT_EQ(texts(), Texts{});
        release(r);
    }
}

TEST_F(ConnectChecks, StateMessageOfTheMainThreadsRecordOnlyWithParameter5) {
    struct Case {
        const char* what;
        bool mainRecord;
        bool parameter5;
        int messages534;
    };
    const Case cases[] = {
        {"the main thread's record without parameter 5", true, false, 0},
        {"the main thread's record with parameter 5", true, true, 1},
        {"another record without parameter 5", false, false, 1},
    };
    faults("call=29 sqlcode=-1035\n");
    unsigned short n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useParms(c.parameter5, 99);
        dbConnection* r = &mainThread.ctxRecord;
        if (c.mainRecord) {
            std::snprintf(r->dbName, sizeof r->dbName, "SAMPLE");
            r->msgFlags = 0;
        } else {
            r = dbCtxAdd("SAMPLE", ++n, -1, -1);
            ASSERT_NE(r, nullptr);
        }
        logger_.issued.clear();
        EXPECT_EQ(r->dbConnectCtx(), 929);
        EXPECT_EQ(count(notAvailable("SAMPLE", "QUIESCED")), c.messages534);
        EXPECT_EQ(count(sqlFailed("SAMPLE", "CONNECT", "N/A", "-1035", "57019")), 1)
            << "the failure itself is reported for every record";
        EXPECT_EQ(texts().size(), static_cast<size_t>(1 + c.messages534));
        EXPECT_EQ(pKivEnv->dbUnavailable, 1);
        release(r);
    }
}

TEST_F(ConnectChecks, ServerVersionTolerance) {
    struct Case {
        const char* what;
        const char* alias;
        int ownVersion;
        int tolerance;  // -1: no parameter table (tolerance 2)
        int result;
        const char* refused;  // the version of message 532, or null
    };
    const Case cases[] = {
        {"tolerance 99 accepts a version far from the program's", "SAMPLE", 3, 99, 0, nullptr},
        {"without parameters the tolerance is 2", "SAMPLE", 3, -1, 931, "9.7.4"},
        {"within the tolerance", "SAMPLE", 7, 2, 0, nullptr},
        {"just outside the tolerance", "SAMPLE", 6, 2, 931, "9.7.4"},
        {"a midrange server of version 3 is refused", "MIDRANGE", 9, 2, 931, "3.1.0"},
        {"whatever the program's own version", "MIDRANGE", 3, 2, 931, "3.1.0"},
        {"unless the tolerance is 99", "MIDRANGE", 9, 99, 0, nullptr},
        {"a midrange server of version 4 is accepted", "MIDNEW", 9, 2, 0, nullptr},
    };
    unsigned short n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pKivEnv->rib.version = static_cast<uint16_t>(c.ownVersion);
        if (c.tolerance >= 0) useParms(false, c.tolerance);
        else pKivParm = nullptr;
        logger_.issued.clear();
        dbConnection* r = dbCtxAdd(c.alias, ++n, -1, -1);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->dbConnectCtx(), c.result);
        EXPECT_EQ(r->connected, 1) << "a refused version leaves the connection";
        if (c.refused)
            EXPECT_EQ(texts(), Texts{said("KIV0532E", std::string("The database server level \"") + c.refused +
                                                          "\" is not supported.")});
        else
            EXPECT_EQ(texts(), Texts{});
        release(r);
    }
}

TEST_F(ConnectChecks, CodePagesOfTheDatabaseAndTheApplication) {
    struct Case {
        const char* what;
        const char* alias;
        int kind;
        int serverCodePage;
        Texts messages;
    };
    const std::string differ = said("KIV0561W", "The application code page \"1208\" differs from the code page "
                                                "\"819\" of the database \"LATIN\".");
    const Case cases[] = {
        {"embedded CONNECT, equal code pages", "SAMPLE", -1, 1208, {}},
        {"embedded CONNECT, a database of code page 819", "LATIN", -1, 819, {differ}},
        {"client library driver, a database of code page 819", "LATIN", 0, 819, {differ}},
    };
    unsigned short n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dbConnection* r = dbCtxAdd(c.alias, ++n, -1, c.kind);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->dbConnectCtx(), 0);
        EXPECT_EQ(r->rib.serverCodePage, c.serverCodePage);
        EXPECT_EQ(r->rib.applCodePage, 1208);
        logger_.issued.clear();
        r->chkAppDbCodePage();
        EXPECT_EQ(texts(), c.messages);
        if (c.kind == -1) release(r);
        else EXPECT_EQ(r->dbCtxEnd(), 0);
    }
}

// A second database at a node, with the statement manager's package bound
// for the status probe, and an instance user.
class InstanceRecords : public ConnectRecords {
protected:
    void SetUp() override {
        ConnectRecords::SetUp();
        instance_.createDatabase("OTHER");
        instance_.catalog("REMOTE", "OTHER", "NODE1");
        zurtest::writeFile(instance_.path() + "/bnd/kivzursq.bnd",
                           zurtest::readFile(zurtest::buildPath("kiv/dbaccess/bnd/kivzursq.bnd")));
        zurtest::ProcessOptions o;
        o.env["ZUR_INSTANCE"] = instance_.path();
        const std::string zuradm = zurtest::buildPath("platform/libzur/zuradm");
        ASSERT_EQ(zurtest::runProcess({zuradm, "bind", "OTHER", "kivzursq.bnd"}, o).exitCode, 0);
        o.stdinText = "secret\n";
        ASSERT_EQ(zurtest::runProcess({zuradm, "user", "alice"}, o).exitCode, 0);
    }
    // The attachment of the thread's current context, ended: 0, or -1427
    // when there was none.
    static int detachNow() {
        sqlca ca{};
        return sqledtin_api(&ca);
    }
};

TEST_F(InstanceRecords, RemoteDatabaseIsProbedAndReconnectedAfterALostConnection) {
    // The second probe finds the connection lost; the reconnect after it
    // finds the database quiesced; the one after that succeeds.
    faults("call=27 text=\"SELECT 1 FROM RURORU.SYSDUMMY1\" nth=2 sqlcode=-30081 tokens=\"TCP/IP\" rollback=yes\n"
           "call=29 section=4 nth=2 sqlcode=-1035\n");
    dbConnection* r = dbCtxAdd("remote", 0, -1, -1);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->dbConnectCtx(), 0);
    EXPECT_EQ(r->rib.dirEntryType, '1');
    EXPECT_STREQ(r->rib.nodeName, "NODE1");
    struct Step {
        const char* what;
        int result;
        const char* state;
        int connected;
    };
    const Step steps[] = {
        {"probed: the connection answers", 0, "CONNECTED", 1},
        {"the probe finds it lost: the state of the reconnect", 929, "QUIESCED", 0},
        {"not connected: connected again", 0, "CONNECTED", 1},
        {"probed again", 0, "CONNECTED", 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        char state[20] = "";
        EXPECT_EQ(queryZURStatus(state, r), s.result);
        EXPECT_STREQ(state, s.state);
        EXPECT_EQ(r->connected, s.connected);
    }
    EXPECT_NE(r->stmtMgr, nullptr);
}

TEST_F(InstanceRecords, AttachDbInstAttachesAndTheEndDetaches) {
    // Read at the first CONNECT: the detach fails while NODE1 is attached;
    // NODE7 is a server that cannot attach.
    faults("call=sqledtin_api text=NODE1 sqlcode=-30081 tokens=\"TCP/IP\"\n"
           "call=sqleatin_api text=NODE7 sqlcode=-1651\n");
    dbConnection* local = dbCtxAdd("SAMPLE", 0, -1, -1);
    ASSERT_NE(local, nullptr);
    ASSERT_EQ(local->dbConnectCtx(), 0);
    ASSERT_EQ(local->rib.dirEntryType, '0');
    ASSERT_NE(local->rib.instanceName[0], '\0');
    // A local database's instance by its name.
    EXPECT_EQ(local->attachDbInst(nullptr, nullptr), 0);
    EXPECT_EQ(local->instanceAttached, 1);
    EXPECT_EQ(detachNow(), 0);
    EXPECT_EQ(detachNow(), -1427);
    EXPECT_EQ(local->attachDbInst(nullptr, nullptr), 0);

    // A database at a node: by the node, with the user's password.  The
    // swap to it ended the local record's attachment with its context.
    dbConnection* remote = dbCtxAdd("REMOTE", 0, -1, -1);
    ASSERT_EQ(remote->dbSwapCtx(), 0);
    EXPECT_EQ(remote->attachDbInst("alice", "secret"), 0);
    EXPECT_EQ(remote->instanceAttached, 1);
    EXPECT_EQ(texts(), Texts{});
    // The swap back detaches the remote record's instance: the failure is
    // reported and changes nothing else.
    EXPECT_EQ(local->dbSwapCtx(), 0);
    EXPECT_EQ(texts(), Texts{sqlFailed("", "ZUR:sqledtin", "N/A", "-30081", "08001", "TCP/IP")});
    EXPECT_EQ(detachNow(), -1427) << "the first swap ended the local record's attachment";
    EXPECT_EQ(local->instanceAttached, 1) << "the record's flag is never cleared";
    EXPECT_EQ(local->attachDbInst(nullptr, nullptr), 0);

    // Failures: a wrong password and a node the directory does not hold are
    // reported and give 918; the password appears in no message (the texts
    // are compared whole).
    struct Failure {
        const char* what;
        const char* node;
        const char* password;
        std::string text;
    };
    const Failure failures[] = {
        {"wrong password", "NODE1", "guessed", sqlFailed("", "sqleatin", "N/A", "-30082", "08001", "24\xFF" "USERNAME AND/OR PASSWORD INVALID")},
        {"unknown node", "NOWHERE", "secret", sqlFailed("", "sqleatin", "N/A", "-1097", "58004", "NOWHERE")}};
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        dbConnection probe;
        probe.rib.dirEntryType = '1';
        std::snprintf(probe.rib.nodeName, sizeof probe.rib.nodeName, "%s", f.node);
        logger_.issued.clear();
        EXPECT_EQ(probe.attachDbInst("alice", f.password), 918);
        EXPECT_EQ(probe.instanceAttached, 0);
        EXPECT_EQ(texts(), Texts{f.text});
    }
    // A server that cannot attach (-1651) is no failure, and attaches nothing.
    logger_.issued.clear();
    dbConnection other;
    other.rib.dirEntryType = '1';
    std::snprintf(other.rib.nodeName, sizeof other.rib.nodeName, "NODE7");
    EXPECT_EQ(other.attachDbInst(nullptr, nullptr), 0);
    EXPECT_EQ(other.instanceAttached, 0);
    EXPECT_EQ(texts(), Texts{});

    // The ends: the remote record's detach fails (reported, 913) and its
    // context is ended all the same; the local record's succeeds.
    logger_.issued.clear();
    EXPECT_EQ(remote->dbCtxEnd(), 913);
    EXPECT_EQ(remote->ctx, nullptr);
    EXPECT_EQ(remote->connected, 0);
    EXPECT_EQ(texts(), Texts{sqlFailed("", "ZUR:sqledtin", "N/A", "-30081", "08001", "TCP/IP")});
    logger_.issued.clear();
    EXPECT_EQ(local->dbCtxEnd(), 0);
    EXPECT_EQ(local->ctx, nullptr);
    EXPECT_EQ(texts(), Texts{});
    // A record whose context holds no attachment ends without a message.
    dbConnection* plain = dbCtxAdd("REMOTE", 1, -1, -1);
    ASSERT_EQ(plain->dbConnectCtx(), 0);
    EXPECT_EQ(plain->dbCtxEnd(), 0);
    EXPECT_EQ(texts(), Texts{});
}

}  // namespace
