// DbConnTest.cpp - the context-based connections made as the thread code
// makes them, in a stand-in instance with a local database, the same
// database catalogued at a node, under a mainframe product identifier and
// as a second database, an instance user and a password file: connect
// outcomes with their messages, the server information, contexts switched,
// shared and interrupted from another thread, commit, rollback,
// disconnect, the SQL failure messages and the status probe.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DbTestSupport.h"
#include "PwdFileWriter.h"
#include "RecordingLogger.h"
#include "kivdbconn.h"
#include "kivdbhooks.h"
#include "kivenv.h"
#include "kivparm.h"
#include "kivpwd.h"
#include "kivsqlda.h"
#include "kivsqlstmt.h"

namespace {

// The parameter rows the connections read: 1 debug, 6 the password file,
// 7 the program's path, 8 the server version tolerance.
kivParmClass* parms() {
    // The filler rows keep each parameter at the position equal to its number, which is how
    // setParm addresses it. The rows are static because the table built over them lives until the
    // program ends.
    static parmStruct rows[9] = {
        {0, "DBNAME", 2, PT_STRING, 0, 512, 0, nullptr, 0, 0, 1, 1},
        {1, "DEBUG", 2, PT_BOOLEAN, 0, 1, 0, nullptr, 0, 0, 1, 1},
        {2, "FILLA", 5, PT_INTEGER, 0, 1, 0, nullptr, 0, 0, 1, 1},
        {3, "FILLB", 5, PT_INTEGER, 0, 1, 0, nullptr, 0, 0, 1, 1},
        {4, "FILLC", 5, PT_INTEGER, 0, 1, 0, nullptr, 0, 0, 1, 1},
        {5, "FILLD", 5, PT_INTEGER, 0, 1, 0, nullptr, 0, 0, 1, 1},
        {6, "PWDFILE", 2, PT_STRING, 0, 512, 0, nullptr, 0, 0, 1, 1},
        {7, "PATH", 2, PT_STRING, 0, 1024, 0, nullptr, 0, 0, 1, 1},
        {8, "TOLERANCE", 2, PT_INTEGER, 0, 99, 2, nullptr, 0, 0, 1, 1},
    };
    // Declared before the table, whose constructor writes its outcome here. Both are set up at the
    // first call and shared afterwards, so values set by one test are still there in the next;
    // SetUp sets the ones that matter again. A failed construction gives null, which SetUp checks.
    static int rc = 0;
    static kivParmClass* t = new kivParmClass(rows, 9, &rc);
    return rc == 0 ? t : nullptr;
}

// The runtime's issuer of the password lookup's messages.
void issuer(int msgNo, const char* function, int whereTo, int count, const char* const* v) {
    // The call below passes four values whatever the count is. Copying them into an array filled
    // with nulls avoids reading beyond v when there are fewer.
    const char* x[4] = {};
    for (int k = 0; k < count && k < 4; ++k) x[k] = v[k];
    ML_MsgToLog(msgNo, function, whereTo, nullptr, nullptr, count, x[0], x[1], x[2], x[3]);
}

// An output SQLDA of one INTEGER host variable.
struct IntOut {
    int32_t n = 0;
    sqlda da{};
    // sqldata points at the n of this same object, so a copy would still write into the original;
    // use the object where it was made. One variable is enough for sqln and sqldabc, since the
    // sqlda structure already holds one sqlvar. The type is the one without nulls, so no indicator
    // is set.
    IntOut() {
        std::memcpy(da.sqldaid, "SQLDA   ", 8);
        da.sqldabc = sizeof da;
        da.sqln = 1;
        da.sqld = 1;
        da.sqlvar[0].sqltype = SQL_TYP_INTEGER;
        da.sqlvar[0].sqllen = 4;
        da.sqlvar[0].sqldata = reinterpret_cast<char*>(&n);
    }
};


// The texts the catalogue gives the messages of these tests, as the logger
// writes them for the program "Capture" (no qualifier, no thread name).
std::string said(const char* id, const std::string& body) {
    // For example, id KIV0534W with body X gives: KIV0534W "Capture" : "" : "" : X. The comparison
    // is with the full text, so a change in the catalogue's wording fails these tests.
    return std::string(id) + " \"Capture\" : \"\" : \"\" : " + body;
}

// Message 552: an SQL request that failed, with the SQLCA's values.
std::string sqlFailed(const std::string& database, const std::string& request, const std::string& object,
                      const std::string& sqlcode, const std::string& sqlstate, const std::string& tokens = "") {
    // The product is fixed as empty, while tokens can be given, as the -30082 case does with 24.
    return said("KIV0552E", "The statement \"" + database + "\" failed in request \"" + request + "\" on \"" +
                                object + "\": SQLCODE \"" + sqlcode + "\", SQLSTATE \"" + sqlstate +
                                "\", tokens \"" + tokens + "\", product \"\".");
}

using Texts = std::vector<std::string>;

// The instance is built once for all tests of the suite, and so are its databases, user and
// password file. What a test changes there, in pKivEnv or in the parameter table, is seen by the
// next one unless SetUp resets it or the test undoes it. The logger is new for each test.
class Conn : public testing::Test {
protected:
    static void SetUpTestSuite() {
        inst = new zurtest::TempInstance;
        inst->createDatabase("SAMPLE");
        inst->createDatabase("SECOND");
        // REMOTE and MAINF are both further names for SAMPLE, so they reach the same tables. The
        // product identifier given to MAINF is what makes the connection report platform Z in
        // ServerInformation.
        inst->catalog("REMOTE", "SAMPLE", "NODE1");
        inst->catalog("MAINF", "SAMPLE", "NODE2", "XQT09074");
        dbtest::installBindFiles(*inst, {"kivzursq.bnd"});
        // The connections below are REPLUSR's (the password file): it reads
        // and writes the tables by the grants an administrator gives it.
        dbtest::query(*inst, "SAMPLE", "CREATE TABLE S.ONLYSAMPLE (K INTEGER)");
        dbtest::query(*inst, "SAMPLE", "GRANT SELECT, INSERT ON S.ONLYSAMPLE TO USER REPLUSR");
        dbtest::query(*inst, "SECOND", "CREATE TABLE S.ONLYSECOND (K INTEGER)");
        dbtest::query(*inst, "SECOND", "GRANT SELECT, INSERT ON S.ONLYSECOND TO USER REPLUSR");
        // The statement manager needs its package in each database it works in. The connections of
        // these tests do not bind it themselves, so it is bound here in both.
        for (const char* db : {"SAMPLE", "SECOND"}) {
            zurtest::ProcessOptions o;
            o.env["ZUR_INSTANCE"] = inst->path();
            ASSERT_EQ(zurtest::runProcess({zurtest::buildPath("platform/libzur/zuradm"), "bind", db,
                                           "kivzursq.bnd"}, o).exitCode, 0);
        }
        zurtest::ProcessOptions u;
        u.env["ZUR_INSTANCE"] = inst->path();
        // The password arrives through standard input and has to match the one written to the
        // password file below, or the connects with a user would fail.
        u.stdinText = "secret7\n";
        ASSERT_EQ(zurtest::runProcess({zurtest::buildPath("platform/libzur/zuradm"), "user", "REPLUSR"}, u).exitCode,
                  0);
        std::string error;
        // REMOTE is left out on purpose: ConnectOutcomes uses it to show a connect without a user
        // and the lookup messages that follow when such a connect fails.
        ASSERT_TRUE(zurpwd::writePasswordFile(inst->path() + "/pwd.aut", zurpwd::Variant::unencrypted,
                                              {{"SAMPLE", "REPLUSR", "secret7"}, {"MAINF", "REPLUSR", "secret7"}},
                                              zurpwd::defaultKeySettings(), error))
            << error;
        kivInstallDbReportHooks();
        kivSetMsgIssuer(issuer);
    }
    void SetUp() override {
        pKivParm = parms();
        ASSERT_NE(pKivParm, nullptr);
        pKivParm->setParm(6, "pwd.aut", 0);
        // The slash at the end is needed because the password file's name is joined directly to
        // this path; the messages in ConnectOutcomes quote the result.
        pKivParm->setParm(7, (inst->path() + "/").c_str(), 0);
        pKivParm->setParm(8, 2, 0);
        pKivParm->setParmBool(1, 0, 0);
        // Level 9 with a tolerance of 2 fits the 9.7.4 server, so connects succeed unless a test
        // changes one of the two.
        pKivEnv->rib.version = 9;
        // Removes rules that a test stopped by a failed assertion may have left in the shared
        // instance.
        faults("");
    }
    void TearDown() override {
        faults("");
        pKivParm = nullptr;
    }
    // Replaces the whole rule file, one rule on each line; an empty text ends all faults. The
    // rules act on connections already open, so a test can change them between two calls.
    void faults(const std::string& rules) { zurtest::writeFile(inst->path() + "/faults", rules); }
    std::vector<std::string> texts() {
        std::vector<std::string> t;
        for (const auto& i : log.issued) t.push_back(i.text);
        return t;
    }
    // The rows of a query through a connection's statement manager: 0 or the
    // manager's result.
    static int count(dbConn& c, const char* table) {
        // Not the number of rows but whether the table can be read. S.ONLYSAMPLE and S.ONLYSECOND
        // each exist in one database, so the result tells which database the connection is working
        // in.
        sqlStmtMgr* m = c.getSqlStmtMgr();
        std::string text = std::string("SELECT COUNT(*) FROM ") + table;
        IntOut out;
        sqlStmtInfoStruct info;
        sqlStmtHandle* h = nullptr;
        return m->execFetchOne(text.c_str(), &h, info, out.da, nullptr, 0);
    }
    static zurtest::TempInstance* inst;
    // Has to be declared before scope, which holds its address: members are destroyed in reverse
    // order, so the scope ends while the logger still exists.
    Recording<msgLoggerU> log;
    LoggerScope scope{&log};
};
zurtest::TempInstance* Conn::inst = nullptr;

// Global because the autobind callback is a plain function without arguments and has no other way
// to hand back its count. VersionToleranceAndAutobind relies on it starting at 0.
int autobindCalls = 0;
int autobindResult = 0;
int countingAutobind() {
    ++autobindCalls;
    return autobindResult;
}

// Runs one list of connects over two lasting connections, changing the fault rules between them.
// The answers fall into groups: 929 for a quiesced database, by SQLCODE or by warning flags, 928
// for one lost or unavailable for another reason, 907 for a refused CONNECT, and 0 for +863, which
// is a warning.
TEST_F(Conn, ConnectOutcomes) {
    struct Case {
        const char* name;
        const char* alias;
        const char* rule;
        int result;
        const char* state;
        Texts messages;
    };
    const std::string pwdFile = inst->path() + "/pwd.aut";
    const std::string quiesced = said("KIV0534W", "The database \"SAMPLE\" is not available: \"QUIESCED\".");
    const std::string sqlQuiesced = sqlFailed("SAMPLE", "CONNECT", "N/A", "-1035", "57019");
    // One connection per alias, connected in this order: the repeats depend
    // on what the case before left (reportConnFail, sbcsWarned).
    const Case cases[] = {
        {"user from the password file", "SAMPLE", "", 0, "CONNECTED", {}},
        {"alias not in the file connects without user", "REMOTE", "", 0, "CONNECTED", {}},
        {"that CONNECT failing", "REMOTE", "call=29 section=4 sqlcode=-30082 tokens=\"24\"", 907, nullptr, 
         {sqlFailed("REMOTE", "CONNECT", "N/A", "-30082", "08001", "24"),
          said("KIV0530E", "The program could not connect to the database \"REMOTE\" with the user id \"N/A\"; "
                           "SQLCODE \"-30082\"."),
          said("KIV8013W", "The password lookup ended with code \"-9\" for the user id \"N/A\", the alias \"REMOTE\" "
                           "and the password file \"" + pwdFile + "\"."),
          said("KIV1982E", "The alias \"REMOTE\" was not found in the password file \"" + pwdFile + "\".")}},
        {"quiesced", "SAMPLE", "call=29 section=5 sqlcode=-1035 sqlstate=57019", 929, "QUIESCED", {sqlQuiesced, quiesced}},
        {"quiesced again: silent", "SAMPLE", "call=29 section=5 sqlcode=-1035 sqlstate=57019", 929, "QUIESCED", {}},
        {"back", "SAMPLE", "", 0, "CONNECTED", {}},
        {"quiesced after a success: reported", "SAMPLE", "call=29 section=5 sqlcode=-1035 sqlstate=57019", 929, "QUIESCED", {sqlQuiesced, quiesced}},
        {"-30081", "SAMPLE", "call=29 section=5 sqlcode=-30081", 928, "TERMINATED", {}},
        {"-1032", "SAMPLE", "call=29 section=5 sqlcode=-1032", 928, "TERMINATED", {}},
        {"-1776", "SAMPLE", "call=29 section=5 sqlcode=-1776", 928, "PAXR STANDBY", {}},
        {"-1117", "SAMPLE", "call=29 section=5 sqlcode=-1117", 928, "ROLLFORWARD PENDING", {}},
        {"57011", "SAMPLE", "call=29 section=5 sqlcode=-1 sqlstate=57011", 928, "UNAVAILABLE", {}},
        {"warning W I", "SAMPLE", "call=29 section=5 sqlcode=0 warn=\"W I\"", 929, "QUIESCED", {}},
        {"warning W D", "SAMPLE", "call=29 section=5 sqlcode=0 warn=\"W D\"", 929, "QUIESCED", {}},
        {"+863", "SAMPLE", "call=29 section=5 sqlcode=863", 0, "CONNECTED",
         {said("KIV0598W", "The database \"SAMPLE\" has a single-byte code page; double-byte and multi-byte data may "
                           "not be converted correctly.")}},
        {"+863 again", "SAMPLE", "call=29 section=5 sqlcode=863", 0, "CONNECTED", {}},
    };
    // Given in lower case, while the messages and the password lookup use SAMPLE: the alias is
    // turned into upper case.
    pvnDbConn sample("sample", nullptr, nullptr, 0, -1);
    pvnDbConn remote("remote", nullptr, nullptr, 0, -1);
    for (const Case& k : cases) {
        pvnDbConn& c = std::strcmp(k.alias, "SAMPLE") == 0 ? sample : remote;
        faults(k.rule[0] ? std::string(k.rule) + "\n" : "");
        log.issued.clear();
        EXPECT_EQ(c.dbConnect(pKivEnv), k.result) << k.name;
        // The refused CONNECT has no expected state, so the state is not looked at there.
        if (k.state) { EXPECT_STREQ(c.state, k.state) << k.name; }
        EXPECT_EQ(texts(), k.messages) << k.name;
        EXPECT_EQ(c.connAttempted, 1);
        // A success has to clear dbUnavailable again, as the row "back" shows after the two
        // quiesced rows have set it.
        if (k.result == 0) {
            EXPECT_EQ(c.connected, 1) << k.name;
            EXPECT_EQ(c.rib.version, 9) << k.name;
            EXPECT_EQ(pKivEnv->dbUnavailable, 0);
        }
        if (k.result == 929) { EXPECT_EQ(pKivEnv->dbUnavailable, 1) << k.name; }
        // These extra checks are picked by the text of the case name. Renaming a case without
        // changing the text here would drop its check without any failure.
        if (std::string(k.name) == "user from the password file") { EXPECT_STREQ(c.rib.authId, "REPLUSR"); }
        if (std::string(k.name) == "alias not in the file connects without user") {
            EXPECT_STRNE(c.rib.authId, "REPLUSR");
        }
        if (k.result == 929) { EXPECT_EQ(c.connected, 0) << k.name; }
    }
    faults("");
    sample.dbDisconnect();
    remote.dbDisconnect();
    sample.dbCleanup();
    remote.dbCleanup();
}

// The tolerance is the distance allowed between the program's level and the server's, which is 9
// here. Level 3 is 6 away and refused with a tolerance of 2, while level 11 is exactly 2 away and
// accepted. The value 99 lets even level 3 through.
TEST_F(Conn, VersionToleranceAndAutobind) {
    pvnDbConn c("SAMPLE", nullptr, countingAutobind, 0, -1);
    pKivParm->setParm(8, 99, 0);
    pKivEnv->rib.version = 3;
    EXPECT_EQ(c.dbConnect(nullptr), 0) << "99 accepts any server";
    pKivParm->setParm(8, 2, 0);
    log.issued.clear();
    EXPECT_EQ(c.dbConnect(nullptr), 931);
    EXPECT_EQ(texts(), Texts{said("KIV0532E", "The database server level \"9.7.4\" is not supported.")});
    // 931 does not close the connection, so the caller still has to disconnect.
    EXPECT_EQ(c.connected, 1) << "the connection stays up";
    pKivEnv->rib.version = 11;
    EXPECT_EQ(c.dbConnect(nullptr), 0) << "11 - 2 reaches 9";
    pKivEnv->rib.version = 9;
    // Three connects have been made by now, one of them refused for its level, and the callback
    // ran in the first.
    EXPECT_EQ(autobindCalls, 1) << "after the first successful connect only";
    EXPECT_EQ(c.dbConnect(nullptr), 0);
    EXPECT_EQ(autobindCalls, 1);
    pvnDbConn failing("SAMPLE", nullptr, countingAutobind, 1, -1);
    // A failing callback turns the result into 912 but leaves the connection up. It counts as run
    // all the same: the next connect does not call it again and answers 0, although autobindResult
    // is still 5.
    autobindResult = 5;
    EXPECT_EQ(failing.dbConnect(nullptr), 912);
    EXPECT_EQ(failing.connected, 1);
    EXPECT_EQ(failing.dbConnect(nullptr), 0) << "run once";
    // The variable is global, so it is put back for whatever test runs next.
    autobindResult = 0;
    for (pvnDbConn* p : {&c, &failing}) {
        p->dbDisconnect();
        p->dbCleanup();
    }
}

TEST_F(Conn, ServerInformation) {
    pvnDbConn local("SAMPLE", nullptr, nullptr, 0, -1);
    ASSERT_EQ(local.dbConnect(pKivEnv), 0);
    // A reference into the connection, so the values are those of its latest connect.
    const kivDbRIB& r = local.rib;
    EXPECT_EQ(r.dbPlatform, 'D');
    EXPECT_EQ(r.version, 9);
    EXPECT_EQ(r.release, 7);
    EXPECT_EQ(r.modification, 4);
    EXPECT_EQ(r.mode, 'U');
    EXPECT_EQ(r.serverCodePage, 1208);
    EXPECT_EQ(r.applCodePage, 1208);
    EXPECT_STREQ(r.authId, "REPLUSR");
    EXPECT_STRNE(r.serverType, "");
    EXPECT_NE(local.agentId, 0);
    EXPECT_EQ(r.numPartitions, 1);
    EXPECT_EQ(r.dirEntryType, '0');
    EXPECT_STREQ(r.dbName, "SAMPLE");
    EXPECT_STRNE(r.instanceName, "") << "a local database names its instance";
    // The whole block in the run-information block's database part.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&pKivEnv->rib) + 232, &r, sizeof r), 0);

    pvnDbConn remote("REMOTE", nullptr, nullptr, 0, -1);
    ASSERT_EQ(remote.dbConnect(nullptr), 0);
    // The directory entry type tells the two kinds of alias apart: '0' for the local SAMPLE, which
    // names its instance, and '1' for an alias at a node, which names the node and leaves the
    // instance empty.
    EXPECT_EQ(remote.rib.dirEntryType, '1');
    EXPECT_STREQ(remote.rib.nodeName, "NODE1");
    EXPECT_STREQ(remote.rib.instanceName, "");

    // The same database as SAMPLE, but the product identifier of the alias changes what is
    // reported: platform Z and code page 37 in place of D and 1208.
    pvnDbConn mainframe("MAINF", nullptr, nullptr, 0, -1);
    EXPECT_EQ(mainframe.dbConnect(nullptr), 0);
    EXPECT_EQ(mainframe.rib.dbPlatform, 'Z');
    EXPECT_EQ(mainframe.rib.serverCodePage, 37);
    mainframe.dbDisconnect();
    mainframe.dbCleanup();

    // A partitioned instance: the list is read from the catalogue.
    dbtest::createPartitionedDatabase(*inst);
    // One partition on each line, beginning with its number. The file's order 0, 2, 5 becomes 2,
    // 0, 5 in the list, since the catalogue partition is put first and the others follow in order.
    zurtest::writeFile(inst->path() + "/partitions", "0 hosta 0\n2 hosta 1\n5 hostb 0\n");
    pvnDbConn part("PARTDB", nullptr, nullptr, 0, -1);
    EXPECT_EQ(part.dbConnect(nullptr), 0);
    EXPECT_EQ(part.rib.numPartitions, 3);
    // An assertion that ends the test, because the lines below index the list.
    ASSERT_EQ(part.rib.numListEntries, 3);
    EXPECT_EQ(part.rib.partitionList[0], 2) << "the catalogue partition first";
    EXPECT_EQ(part.rib.partitionList[1], 0);
    EXPECT_EQ(part.rib.partitionList[2], 5);
    // The instance is shared, so without this the tests that follow would find it partitioned.
    std::remove((inst->path() + "/partitions").c_str());
    for (pvnDbConn* p : {&local, &remote, &part}) {
        p->dbDisconnect();
        p->dbCleanup();
    }
}

// Given a null handle, each connection makes its own context. A thread works in one context at a
// time, so one connection is detached before the other connects or attaches. The readable table
// then proves which database is current.
TEST_F(Conn, OwnContextsSwitchedByDetachAndAttach) {
    pvnDbConn a("SAMPLE", nullptr, nullptr, 0, -1);
    pvnDbConn b("SECOND", nullptr, nullptr, 0, -1);
    ASSERT_EQ(a.dbConnect(nullptr), 0);
    ASSERT_EQ(a.dbCtxDetach(), 0);
    ASSERT_EQ(b.dbConnect(nullptr), 0);
    EXPECT_NE(*a.ctx.cell, *b.ctx.cell);
    EXPECT_EQ(count(b, "S.ONLYSECOND"), 0);
    EXPECT_NE(count(b, "S.ONLYSAMPLE"), 0);
    ASSERT_EQ(b.dbCtxDetach(), 0);
    ASSERT_EQ(a.dbCtxAttach(), 0);
    log.issued.clear();
    EXPECT_EQ(a.dbCtxAttach(), 0) << "attached already (-1443)";
    EXPECT_TRUE(log.issued.empty());
    EXPECT_EQ(count(a, "S.ONLYSAMPLE"), 0);
    EXPECT_NE(count(a, "S.ONLYSECOND"), 0);
    for (pvnDbConn* p : {&a, &b}) {
        // The disconnect needs the connection's own context to be current. For a it is attached
        // already, which is accepted; b can attach because the round before has detached a. The
        // detach comes before the clean-up for the same reason, so that the context is no longer
        // in use when it ends.
        p->dbCtxAttach();
        p->dbDisconnect();
        p->dbCtxDetach();
        EXPECT_EQ(p->dbCleanup(), 0);
    }
}

// Follows the use count of a shared context: the thread's own handle counts 1 and each connection
// made with it adds 1, which gives 3. The clean-ups take it down again, and the context ends when
// the last connection has gone, although the handle itself still counts.
TEST_F(Conn, SharedContextEndsWithItsLastConnection) {
    dbPVNCtxHandle thread;
    ASSERT_TRUE(dbCtxHandleInit(thread, 1));
    auto* a = new pvnDbConn("SAMPLE", &thread, nullptr, 0, -1);
    auto* b = new pvnDbConn("SAMPLE", &thread, nullptr, 0, 1);
    EXPECT_EQ(*thread.count, 3);
    ASSERT_EQ(a->dbConnect(nullptr), 0);
    void* context = *thread.cell;
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(a->dbCleanup(), 0);
    EXPECT_EQ(*thread.cell, context) << "the first clean-up leaves the context";
    EXPECT_EQ(*thread.count, 2);
    // b never connected, yet its share has to be given back like any other; the context would stay
    // otherwise.
    EXPECT_EQ(b->dbCleanup(), 0);
    EXPECT_EQ(*thread.cell, nullptr) << "the second ends it";
    delete a;
    delete b;
    // Still 1 after the deletes, so a connection already cleaned up does not give its share back a
    // second time. The handle is released last, once no connection refers to it.
    EXPECT_EQ(*thread.count, 1);
    dbCtxHandleRelease(thread);
}

TEST_F(Conn, InterruptFromAnotherThread) {
    pvnDbConn c("SAMPLE", nullptr, nullptr, 0, -1);
    // Set by the worker after its connect, so the main thread does not interrupt a context that
    // does not exist yet.
    std::atomic<int> started{0};
    std::atomic<bool> done{false};
    int result = 0;
    sqlStmtInfoStruct info;
    std::thread worker([&] {
        ASSERT_EQ(c.dbConnect(nullptr), 0);
        sqlStmtMgr* m = c.getSqlStmtMgr();
        // The recursion has no end condition, so the statement can end only through an interrupt.
        const char* text =
            "WITH R(N) AS (SELECT 1 FROM RURORU.SYSDUMMY1 UNION ALL SELECT N + 1 FROM R) SELECT COUNT(*) FROM R";
        IntOut out;
        sqlStmtHandle* h = nullptr;
        started = 1;
        result = m->execFetchOne(text, &h, info, out.da, nullptr, 0);
        done = true;
        // Cleared so that the check after the join sees nothing but what dbMsg writes for -952.
        log.issued.clear();
        c.dbMsg("test", "N/A", "FETCH", info, 0, 0, nullptr, nullptr);
        // Disconnect and detach belong in the worker, the thread to which the context is attached;
        // the clean-up can follow from the main thread.
        c.dbDisconnect();
        c.dbCtxDetach();
    });
    while (!started) std::this_thread::yield();
    // Interrupt until the statement has ended (the first may come before
    // it runs; the query never ends on its own, and a loaded machine may
    // take seconds to reach it: up to a minute).
    for (int k = 0; k < 12000 && !done; ++k) {
        c.dbCtxInterrupt();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // result, info and the log are not atomic, so they may be read only after the worker has
    // ended.
    worker.join();
    EXPECT_NE(result, 0);
    EXPECT_EQ(info.sqlcode, -952);
    EXPECT_TRUE(log.issued.empty()) << "-952 is not reported";
    c.dbCleanup();
}

// The SQLCODE decides the answer: -30081 means a lost connection and gives 928 without a message,
// -925 on a commit gives 952, also without one, and other failures give 911 for a commit and 932
// for a rollback, each with message 552.
TEST_F(Conn, CommitRollbackDisconnectBySqlcodeClass) {
    pvnDbConn c("SAMPLE", nullptr, nullptr, 0, -1);
    struct Case {
        const char* rule;
        int commit;
        int rollback;
        Texts messages;
    };
    const Case cases[] = {
        {"", 0, 0, {}},
        {"call=21 sqlcode=-30081\ncall=28 sqlcode=-30081", 928, 928, {}},
        {"call=21 sqlcode=-925", 952, 0, {}},
        {"call=21 sqlcode=-551\ncall=28 sqlcode=-551", 911, 932,
         {sqlFailed("SAMPLE", "COMMIT", "N/A", "-551", "42501"), sqlFailed("SAMPLE", "ROLLBACK", "N/A", "-551", "42501")}},
    };
    for (const Case& k : cases) {
        faults(std::string(k.rule) + "\n");
        // Works with the rules in place because they name calls 21 and 28, the commit and the
        // rollback, and leave the CONNECT alone. It also brings the connection back after the
        // -30081 case.
        ASSERT_EQ(c.dbConnect(nullptr), 0) << k.rule;
        log.issued.clear();
        EXPECT_EQ(c.dbCommit(), k.commit) << k.rule;
        EXPECT_EQ(c.dbRollback(), k.rollback) << k.rule;
        EXPECT_EQ(texts(), k.messages) << k.rule;
    }
    // CONNECT and DISCONNECT share call 29 and differ in the section, so this rule lets the
    // connect below succeed and hits the disconnect.
    faults("call=29 section=3 sqlcode=-1\n");
    ASSERT_EQ(c.dbConnect(nullptr), 0);
    log.issued.clear();
    EXPECT_EQ(c.disconnect(), 908);
    // The failed disconnect still marks the connection as closed. That is why the second one
    // returns 0 with the rule still active.
    EXPECT_EQ(c.connected, 0);
    EXPECT_EQ(texts(), Texts{sqlFailed("SAMPLE", "DISCONNECT", "N/A", "-1", "58004")});
    log.issued.clear();
    EXPECT_EQ(c.disconnect(), 0) << "not connected: not reported";
    EXPECT_TRUE(log.issued.empty());
    faults("");
    c.dbCleanup();
}

sqlStmtInfoStruct infoOf(int sqlcode, const char* state = "00000") {
    sqlStmtInfoStruct i;
    // The code is kept twice, in the structure and in its SQLCA, and both are set so that a reader
    // of either sees the same failure. SQLSTATE is five characters without a terminator, so state
    // must be at least that long.
    i.reset();
    i.sqlcode = sqlcode;
    i.sqlca.sqlcode = sqlcode;
    std::memcpy(i.sqlca.sqlstate, state, 5);
    return i;
}

TEST_F(Conn, FailureMessagesAndLostConnections) {
    pvnDbConn c("SAMPLE", nullptr, nullptr, 0, -1);
    ASSERT_EQ(c.dbConnect(nullptr), 0);
    pKivEnv->dbUnavailable = 0;
    auto i952 = infoOf(-952);
    c.dbMsg("f", "T", "FETCH", i952, 0, 0, nullptr, nullptr);
    EXPECT_TRUE(log.issued.empty());
    EXPECT_EQ(c.connected, 1);
    // The full log gives two messages: the general one with the SQLCA's values and a second one of
    // its own.
    auto i964 = infoOf(-964, "57011");
    c.dbMsg("f", "T", "INSERT", i964, 0, 0, nullptr, nullptr);
    // The seven values of the failure in the catalogue's order: the database,
    // the request, the table, SQLCODE, SQLSTATE, tokens and product.
    EXPECT_EQ(texts(), (Texts{sqlFailed("SAMPLE", "INSERT", "T", "-964", "57011"),
                              said("KIV0554E", "The transaction log of the database is full; the statement "
                                               "\"SAMPLE\" cannot go on.")}));
    // The state 57011 counts as a lost connection, as the test further down shows, so the next
    // part starts from a new connect.
    ASSERT_EQ(c.dbConnect(nullptr), 0);
    log.issued.clear();
    auto lost = infoOf(-30081, "08001");
    c.dbMsg("f", "T", "FETCH", lost, 0, 0, nullptr, nullptr);
    c.dbMsg("f", "T", "FETCH", lost, 0, 0, nullptr, nullptr);
    EXPECT_EQ(texts(), Texts{sqlFailed("SAMPLE", "FETCH", "T", "-30081", "08001")})
        << "a known lost connection is reported once";
    EXPECT_EQ(c.lastLostSqlcode, -30081);
    // The lost-connection test.
    auto state = infoOf(-1, "57011");
    // Set by hand so that the change to 0 can be seen. This case is recognised by its SQLSTATE, as
    // -1 alone says nothing of a lost connection.
    c.connected = 1;
    EXPECT_EQ(c.chkDbMsgConnErr(state), 1);
    EXPECT_EQ(c.connected, 0);
    auto other = infoOf(-204, "42704");
    EXPECT_EQ(c.chkDbMsgConnErr(other), 0);
    // Here the SQLSTATE is 00000, so the SQLCODE alone decides. It also raises dbUnavailable,
    // which is cleared again for the tests that follow.
    auto i1224 = infoOf(-1224);
    EXPECT_EQ(c.chkDbMsgConnErr(i1224), 1);
    EXPECT_EQ(pKivEnv->dbUnavailable, 1);
    pKivEnv->dbUnavailable = 0;
    // With the debug switch the statement goes to standard output.
    pKivParm->setParmBool(1, 1, 0);
    auto failed = infoOf(-204, "42704");
    testing::internal::CaptureStdout();
    // The 9 is the length of the statement text: "SELECT 1X" has nine characters.
    c.dbMsg("f", "T", "PREPARE", failed, 0, 9, "SELECT 1X", nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\n--< start sql stmt >--\nSELECT 1X\n--< end sql stmt>--\n");
    // With an SQLDA its dump follows the statement.
    IntOut host;
    testing::internal::CaptureStdout();
    c.dbMsg("f", "T", "FETCH", failed, 0, 9, "SELECT 1X", &host.da);
    out = testing::internal::GetCapturedStdout();
    char area[16000];
    uint16_t length = 0;
    StmtBuffer dump(area, &length, sizeof area);
    // The expected dump comes from the same StmtBuffer code, so this checks that dbMsg adds it in
    // the right place and not what it looks like. The check of length keeps an empty dump from
    // passing.
    dump.addSqlda(&host.da, 0, -1);
    EXPECT_EQ(out, "\n--< start sql stmt >--\nSELECT 1X\n--< end sql stmt>--\n" + std::string(area, length) + "\n");
    EXPECT_GT(length, 0);
    // The switch lives in the shared parameter table and would otherwise stay on for the rest of
    // this test.
    pKivParm->setParmBool(1, 0, 0);
    // The statement manager, once.
    sqlStmtMgr* m = c.getSqlStmtMgr();
    ASSERT_NE(m, nullptr);
    // The same pointer has to come back, since callers keep it, as the next test does across a
    // reconnect.
    EXPECT_EQ(c.getSqlStmtMgr(), m);
    c.dbDisconnect();
    c.dbCleanup();
}

// A communication failure on a FETCH (a fault rule without rollback=yes)
// is a real loss: the manager answers 928, the next call finds no
// connection (-900), the connection reconnects through dbConnect without
// -752, and the rows that the lost unit of work inserted are gone.
TEST_F(Conn, SimulatedLostConnectionReconnectsWithoutItsUnitOfWork) {
    pvnDbConn c("SAMPLE", nullptr, nullptr, 0, -1);
    // The text picks out the fetch: "SELECT K FROM S.ONLYSAMPLE" contains it, while "SELECT
    // COUNT(*) FROM S.ONLYSAMPLE" does not.
    faults("call=25 text=\"K FROM S.ONLYSAMPLE\" sqlcode=-30081 sqlstate=08001 tokens=\"TCP/IP\"\n");
    ASSERT_EQ(c.dbConnect(nullptr), 0);
    sqlStmtMgr* m = c.getSqlStmtMgr();
    ASSERT_NE(m, nullptr);
    sqlStmtInfoStruct info;
    sqlStmtHandle* insert = nullptr;
    // Left uncommitted on purpose; these two rows are what the loss has to undo.
    ASSERT_EQ(m->execDML("INSERT INTO S.ONLYSAMPLE VALUES (1), (2)", &insert, info, nullptr, 0), 0) << info.sqlcode;
    IntOut out;
    sqlStmtHandle* read = nullptr;
    EXPECT_EQ(m->execFetch("SELECT K FROM S.ONLYSAMPLE", &read, info, out.da, nullptr, false, 3), 928);
    EXPECT_EQ(info.sqlcode, -30081);
    sqlStmtHandle* probe = nullptr;
    EXPECT_EQ(m->execFetchOne("SELECT COUNT(*) FROM S.ONLYSAMPLE", &probe, info, out.da, nullptr, 0), 928);
    // No rule matches this statement, so -900 shows that the connection is really gone and that
    // the failure was not just simulated for one call.
    EXPECT_EQ(info.sqlcode, -900);
    EXPECT_EQ(std::string(info.sqlca.sqlstate, 5), "08003");
    faults("");
    log.issued.clear();
    ASSERT_EQ(c.dbConnect(nullptr), 0);
    EXPECT_TRUE(log.issued.empty());
    EXPECT_EQ(c.connected, 1);
    // A value that no count can give, so the 0 checked below must come from the fetch.
    out.n = -1;
    // The handle used before belongs to the lost connection; null makes the manager start with a
    // new one.
    probe = nullptr;
    ASSERT_EQ(m->execFetchOne("SELECT COUNT(*) FROM S.ONLYSAMPLE", &probe, info, out.da, nullptr, 0), 0) << info.sqlcode;
    EXPECT_EQ(out.n, 0) << "the lost unit of work was rolled back";
    c.dbDisconnect();
    c.dbCleanup();
}

// A local database is probed by connecting again, so a fault on call 29 shows up there. A remote
// one is probed over its open connection with call 27, and a reconnect follows when that fails.
TEST_F(Conn, StatusProbe) {
    char state[32];
    pvnDbConn local("SAMPLE", nullptr, nullptr, 0, -1);
    ASSERT_EQ(local.dbConnect(nullptr), 0);
    EXPECT_EQ(local.dbQueryStatus(state), 0);
    EXPECT_STREQ(state, "CONNECTED");
    faults("call=29 sqlcode=-1035 sqlstate=57019\n");
    EXPECT_EQ(local.dbQueryStatus(state), 929) << "a local database is probed by connecting again";
    EXPECT_STREQ(state, "QUIESCED");
    faults("");
    pvnDbConn remote("REMOTE", nullptr, nullptr, 0, -1);
    ASSERT_EQ(remote.dbConnect(nullptr), 0);
    EXPECT_EQ(remote.dbQueryStatus(state), 0);
    EXPECT_STREQ(state, "CONNECTED");
    // Lost: the probe fails and so does the reconnect.
    faults("call=27 sqlcode=-30081\ncall=29 section=4 sqlcode=-30081\ncall=29 section=5 sqlcode=-30081\n");
    remote.dbConnect(nullptr);
    EXPECT_EQ(remote.dbQueryStatus(state), 928);
    EXPECT_STREQ(state, "TERMINATED");
    // Lifted before the closing loop, so that the disconnects and clean-ups meet no fault.
    faults("");
    for (pvnDbConn* p : {&local, &remote}) {
        p->dbDisconnect();
        p->dbCleanup();
    }
}

}  // namespace
