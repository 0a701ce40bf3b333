// SqlStmtSlotTest.cpp - the statement manager's slots, handle variables and
// preparation, the text check, the package-set switch and the client
// message print, against a stand-in instance.
#include <gtest/gtest.h>

#include "SqlStmtTestSupport.h"

using stmttest::StmtDb;

namespace {

class SqlStmtSlot : public ::testing::Test {
protected:
    void SetUp() override {
        dbtest::captureReports();
        dbtest::traceMask() = 0x11;  // exit records and the manager's data records
    }
    // The mask and the hooks are not part of the fixture object, so they have to be put back by
    // hand or they would reach the next test.
    void TearDown() override {
        dbtest::traceMask() = 0;
        kivDbResetReportHooks();
    }
};

// A manager has 100 slots, numbered 0 to 99. The 101st variable finds none unused and gets slot 0
// again, which is the i % 100 below.
TEST_F(SqlStmtSlot, NewManagerHandsOutSlotsInOrderAndReusesTheLeastRecentlyUsed) {
    StmtDb db;
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* vars[101] = {};
    sqlStmtInfoStruct info;
    info.reset();
    for (int i = 0; i < 101; ++i) {
        ASSERT_EQ(mgr.getPreparedStmt("SELECT K FROM S.T", &vars[i], info, 0, 0), 0) << i;
        ASSERT_NE(vars[i], nullptr);
        EXPECT_EQ(vars[i]->id, i % 100) << i;
        // The slot points back at the variable that holds it. A variable counts as current only
        // while this is so, which is how one whose slot was given away is found out.
        EXPECT_EQ(vars[i]->owner, &vars[i]);
    }
    EXPECT_EQ(stmttest::prepareCount(), 101u);
    // The first variable lost its slot to the 101st: a miss that takes slot
    // 1, the least recently used now, and prepares again.
    ASSERT_EQ(mgr.getPreparedStmt("SELECT K FROM S.T", &vars[0], info, 0, 0), 0);
    EXPECT_EQ(vars[0]->id, 1);
    EXPECT_EQ(vars[100]->id, 0);
    EXPECT_EQ(vars[100]->owner, &vars[100]);
    EXPECT_EQ(stmttest::prepareCount(), 102u);
}

// The slots form a list from the least recently used at the head to the most recently used at the
// tail, and a hit moves its slot to the tail without a PREPARE.
TEST_F(SqlStmtSlot, RepeatedHandleIssuesNoPrepareAndBecomesMostRecentlyUsed) {
    StmtDb db;
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* a = nullptr;
    sqlStmtHandle* b = nullptr;
    sqlStmtInfoStruct info;
    info.reset();
    ASSERT_EQ(mgr.getPreparedStmt("SELECT K FROM S.T", &a, info, 0, 0), 0);
    ASSERT_EQ(mgr.getPreparedStmt("SELECT K FROM S.T", &b, info, 0, 0), 0);
    EXPECT_EQ(mgr.lruTail, b);
    ASSERT_EQ(mgr.getPreparedStmt("SELECT K FROM S.T", &a, info, 0, 0), 0);
    EXPECT_EQ(stmttest::prepareCount(), 2u);  // two variables with one text: two slots
    EXPECT_EQ(mgr.lruTail, a);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(b->next, a);
    // a has slot 0 and b has slot 1, so after both have moved to the tail the unused slot 2 is
    // next in line.
    EXPECT_EQ(mgr.lruHead->id, 2);
}

// A filled variable stands for its statement, whatever text comes with it. A caller that changes
// the text must force a new preparation or start from a null variable.
TEST_F(SqlStmtSlot, ChangedTextKeepsTheOldStatementUnlessForced) {
    StmtDb db;
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    sqlStmtInfoStruct info;
    ASSERT_EQ(mgr.execDML("UPDATE S.T SET V = 'first' WHERE K = 1", &h, info, nullptr, 3), 0);
    const sqlStmtHandle* slot = h;
    // force FALSE: the text behind the variable is not compared.
    ASSERT_EQ(mgr.execDML("UPDATE S.T SET V = 'second' WHERE K = 2", &h, info, nullptr, 3), 0);
    EXPECT_EQ(stmttest::prepareCount(), 1u);
    ASSERT_EQ(stmttest::commitNow(), 0);
    EXPECT_EQ(db.query("SELECT K, V FROM S.T WHERE K <= 2 ORDER BY K"), "1|first\n2|row2\n");
    // force TRUE: the new text goes into the same slot.
    info.reset();
    // Forcing prepares again in the slot the variable already has, so h does not change and no
    // other variable loses its statement.
    ASSERT_EQ(mgr.getPreparedStmt("UPDATE S.T SET V = 'second' WHERE K = 2", &h, info, 1, 0), 0);
    EXPECT_EQ(h, slot);
    // The forced call only prepared the statement; the row changes here, by a hit on the new text.
    ASSERT_EQ(mgr.execDML("UPDATE S.T SET V = 'second' WHERE K = 2", &h, info, nullptr, 3), 0);
    ASSERT_EQ(stmttest::commitNow(), 0);
    EXPECT_EQ(db.query("SELECT K, V FROM S.T WHERE K <= 2 ORDER BY K"), "1|first\n2|second\n");
    EXPECT_EQ(stmttest::prepareCount(), 2u);
}

// A handle variable may hold anything, so the manager has to judge the pointer by its address
// before it reads the slot behind it.
TEST_F(SqlStmtSlot, VariableWhoseSlotWasTakenMissesAndForeignPointersAreNotFollowed) {
    StmtDb db;
    zurSqlStmtMgr mgr(nullptr);
    zurSqlStmtMgr other(nullptr);
    sqlStmtInfoStruct info;
    info.reset();
    sqlStmtHandle* vars[100] = {};
    // Fills all 100 slots, so that the next new variable must take slot 0 from vars[0].
    for (auto& v : vars)
        ASSERT_EQ(mgr.getPreparedStmt("SELECT K FROM S.T", &v, info, 0, 0), 0);
    // A stack variable, another manager's slot, any address: all misses.
    sqlStmtHandle* taker = nullptr;
    ASSERT_EQ(mgr.getPreparedStmt("SELECT K FROM S.T", &taker, info, 0, 0), 0);
    EXPECT_EQ(taker, &mgr.handles[0]);
    // A real slot, but in another manager's array; it must be neither used nor changed.
    sqlStmtHandle* foreign = &other.handles[5];
    // No object lives at this address, so reading an owner through it would normally crash.
    sqlStmtHandle* wild = reinterpret_cast<sqlStmtHandle*>(0x10);
    // Lies within the array but four bytes into slot 7, so a check of the array's bounds alone
    // would accept it.
    sqlStmtHandle* inside = reinterpret_cast<sqlStmtHandle*>(reinterpret_cast<char*>(&mgr.handles[7]) + 4);
    const size_t before = stmttest::prepareCount();
    for (sqlStmtHandle** v : {&vars[0], &foreign, &wild, &inside})
        ASSERT_EQ(mgr.getPreparedStmt("SELECT K FROM S.T", v, info, 0, 0), 0);
    EXPECT_EQ(stmttest::prepareCount(), before + 4);
    // The four misses took slots 1 to 4, the least recently used ones by then, so slot 0 was not
    // touched again.
    EXPECT_EQ(taker->owner, &taker);  // the taker keeps slot 0
    EXPECT_EQ(other.handles[5].owner, nullptr);
}

TEST_F(SqlStmtSlot, ToStringTellsCurrentFromStale) {
    StmtDb db;
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    sqlStmtInfoStruct info;
    info.reset();
    ASSERT_EQ(mgr.getPreparedStmt("SELECT K FROM S.T", &h, info, 0, 0), 0);
    char buf[256], expected[256];
    h->toString(sizeof buf, buf, nullptr);
    // The expected text is built at run time because the addresses differ from run to run. The
    // value after the arrow is what the owner variable holds, here the slot itself, and that match
    // makes the state OK.
    std::snprintf(expected, sizeof expected,
                  "handle this=0x%016lx owner=0x%016lx=>0x%016lx id=0, sqlmgr=0x%016lx state='OK'",
                  (unsigned long)(uintptr_t)h, (unsigned long)(uintptr_t)&h, (unsigned long)(uintptr_t)h,
                  (unsigned long)(uintptr_t)&mgr);
    EXPECT_STREQ(buf, expected);
    // Slot 1 has not been handed out: its owner is null, so the value behind the arrow is printed
    // as 0 and not read.
    const int n = mgr.handles[1].toString(sizeof buf, buf, nullptr);
    std::snprintf(expected, sizeof expected,
                  "handle this=0x%016lx owner=0x%016lx=>0x%016lx id=1, sqlmgr=0x%016lx state='STALE'",
                  (unsigned long)(uintptr_t)&mgr.handles[1], 0ul, 0ul, (unsigned long)(uintptr_t)&mgr);
    EXPECT_STREQ(buf, expected);
    EXPECT_EQ(n, static_cast<int>(std::strlen(expected)));
    // With room for 20 bytes the text is cut to 19 characters and a terminator. The result is the
    // length written, not the length the whole text would have had as with snprintf.
    EXPECT_EQ(mgr.handles[1].toString(20, buf, "PREPARED"), 19);
    EXPECT_EQ(std::strlen(buf), 19u);
}

struct PrepareCase {
    const char* name;
    const char* rule;  // fault rule of the PREPARE
    int result;
    int sqlcode;       // in the status record
    bool handleKept;
};

// Joins the fixture's set-up and tear-down with the parameter, so each case gets fresh reports and
// its own database.
class PrepareOutcome : public SqlStmtSlot, public ::testing::WithParamInterface<PrepareCase> {};

TEST_P(PrepareOutcome, ClassesTheSqlcode) {
    const PrepareCase& c = GetParam();
    StmtDb db;
    // The rule is limited to this package and call, so the statements that set up the database are
    // not hit.
    db.faults(std::string("package=KIV2Q140 call=27 ") + c.rule + "\n");
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    sqlStmtInfoStruct info;
    info.reset();
    EXPECT_EQ(mgr.getPreparedStmt("SELECT K FROM S.T", &h, info, 0, 0), c.result);
    EXPECT_EQ(info.sqlcode, c.sqlcode);
    EXPECT_EQ(info.sqlca.sqlcode, c.sqlcode);
    EXPECT_EQ(info.rowCount, 0);
    // After a refused preparation the variable is null, so a later call with it is a miss and
    // prepares again.
    EXPECT_EQ(h != nullptr, c.handleKept);
}

// Warning 437 is the one that still counts as success and keeps the handle; 466 is a warning too
// but is refused with 903 like an error. The case names use underscores because gtest does not
// allow spaces in them.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareOutcome,
    ::testing::Values(PrepareCase{"poor_performance_warning", "sqlcode=437 tokens=\"13\"", 0, 437, true},
                      PrepareCase{"other_warning", "sqlcode=466", 903, 466, false},
                      PrepareCase{"error", "sqlcode=-204 tokens=\"S.X\"", 903, -204, false},
                      PrepareCase{"deadlock", "sqlcode=-911 tokens=\"2\"", 915, -911, false},
                      PrepareCase{"lock_timeout", "sqlcode=-913 tokens=\"80\"", 915, -913, false},
                      PrepareCase{"connection_lost", "sqlcode=-30081", 928, -30081, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SqlStmtSlot, StatusRecordCopiesTokensWhole) {
    StmtDb db;
    // 70 bytes fill the token area of the SQLCA completely and leave no terminator there, so the
    // copy has to go by the length and add its own.
    const std::string seventy(70, 'x');
    db.faults("package=KIV2Q140 call=27 text=\"S.T\" sqlcode=-204 tokens=\"" + seventy + "\"\n"
              "package=KIV2Q140 call=27 sqlcode=-204 tokens=\"AB\\xFFC\"\n");
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    sqlStmtInfoStruct info;
    info.reset();
    EXPECT_EQ(mgr.getPreparedStmt("SELECT K FROM S.T", &h, info, 0, 0), 903);
    EXPECT_EQ(std::string(info.tokens), seventy);
    EXPECT_EQ(mgr.getPreparedStmt("VALUES 1", &h, info, 0, 0), 903);
    // The 0xFF that separates tokens is copied as it is, and nothing of the 70 characters before
    // it remains. The literal is split because "\xFFC" would be read as one longer hex escape.
    EXPECT_EQ(std::string(info.tokens), "AB\xFF" "C");
}

// There is no handle variable here, so there is nothing to hit: the same text takes slot 0 and
// then slot 1.
TEST_F(SqlStmtSlot, ValidateStmtPreparesIntoTheLeastRecentlyUsedSlotEveryTime) {
    StmtDb db;
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtInfoStruct info;
    char text[] = "SELECT K FROM S.T";
    EXPECT_EQ(mgr.validateStmt(text, info, 3), 0);
    EXPECT_EQ(mgr.lruTail->id, 0);
    EXPECT_EQ(mgr.validateStmt(text, info, 3), 0);
    EXPECT_EQ(mgr.lruTail->id, 1);
    EXPECT_EQ(stmttest::prepareCount(), 2u);
    char bad[] = "SELECT NOPE FROM S.T";
    EXPECT_EQ(mgr.validateStmt(bad, info, 3), 903);
    EXPECT_EQ(info.sqlcode, -206);
    EXPECT_EQ(mgr.validateStmt(nullptr, info, 3), 6005);
    // The failed text used up slot 2, whereas the null text was refused before a slot was chosen,
    // so the tail is still 2.
    EXPECT_EQ(mgr.lruTail->id, 2);
    EXPECT_EQ(dbtest::reportsStartingWith("msg 569"),
              std::vector<std::string>{"msg 569 zurSqlStmtMgr::validateStmt 0 | SQLMGR: Statement text not specified."});
}

// The limit is 20000 bytes inclusive. The fixed parts take 24 + 5 = 29 bytes, so 20000 blanks give
// 20029 and are refused, while 20000 - 29 blanks fit exactly.
TEST_F(SqlStmtSlot, TextOverTheHostVariableIsRefusedUnprepared) {
    StmtDb db;
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    sqlStmtInfoStruct info;
    const std::string longText = "SELECT K FROM S.T WHERE " + std::string(20000, ' ') + "K = 1";
    EXPECT_EQ(mgr.execFetchOne(longText.c_str(), &h, info, *stmttest::Row().da, nullptr, 3), 6005);
    // The refusal comes before any PREPARE and leaves the variable null, so the shorter text below
    // can use the same variable.
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(stmttest::prepareCount(), 0u);
    EXPECT_EQ(dbtest::reportsStartingWith("msg 569"),
              std::vector<std::string>{"msg 569 zurSqlStmtMgr::prepStmt 0 | SQLMGR: Statement text longer than 20000 bytes."});
    const std::string fits = "SELECT K FROM S.T WHERE " + std::string(20000 - 29, ' ') + "K = 1";
    ASSERT_EQ(fits.size(), 20000u);
    stmttest::Row row;
    EXPECT_EQ(mgr.execFetchOne(fits.c_str(), &h, info, *row.da, nullptr, 3), 0);
    EXPECT_EQ(row.k, 1);
}

// CURRENT PACKAGESET of the connection, read outside any package.
std::string currentPackageset() {
    sqlca ca;
    const std::string q = "VALUES CURRENT PACKAGESET";
    sqlastrt(nullptr, nullptr, &ca);
    sqlastls(static_cast<uint16_t>(q.size()), q.data(), nullptr);
    sqlacall(SQLA_PREPARE, 1, 0, 0, nullptr);
    sqlastop(nullptr);
    EXPECT_EQ(ca.sqlcode, 0);
    // The layout of a VARCHAR host variable: a length, then the bytes without a terminator, which
    // is why the result is built from both.
    struct {
        uint16_t len;
        char data[128];
    } v{};
    sqla_setdata_list out{&v, nullptr, SQL_TYP_VARCHAR, 128};
    sqlastrt(nullptr, nullptr, &ca);
    // The output descriptor has to be allocated and pointed at v before the EXECUTE that fills it.
    sqlaaloc(SQLA_OUTPUT_DA, 1, 1, nullptr);
    sqlasetdata(SQLA_OUTPUT_DA, 0, 1, &out, nullptr, nullptr);
    sqlacall(SQLA_EXECUTE, 1, 0, SQLA_OUTPUT_DA, nullptr);
    sqlastop(nullptr);
    EXPECT_EQ(ca.sqlcode, 0);
    return std::string(v.data, v.len);
}

// 36 characters go in and 29 come out, the 26 letters and "012". The cut is silent, and a null
// name sets the register back to empty.
TEST_F(SqlStmtSlot, PackageSetNameIsCutTo29Characters) {
    StmtDb db;
    EXPECT_EQ(switchCurrentPackageSet("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), 0);
    EXPECT_EQ(currentPackageset(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012");
    EXPECT_EQ(switchCurrentPackageSet(nullptr), 0);
    EXPECT_EQ(currentPackageset(), "");
    EXPECT_TRUE(dbtest::reportsStartingWith("msg -1").empty());
}

TEST_F(SqlStmtSlot, PackageBoundOnlyInTheNamedCollectionRuns) {
    zurtest::TempInstance inst;
    inst.createDatabase("SAMPLE");
    dbtest::installBindFiles(inst, {"kivzursq.bnd"});
    dbtest::query(inst, "SAMPLE", "CREATE TABLE S.T (K INTEGER NOT NULL, V VARCHAR(20));INSERT INTO S.T VALUES (4, 'x')");
    zurtest::ProcessOptions o;
    // The bind runs in a process of its own, which learns from this variable which instance to
    // use.
    o.env["ZUR_INSTANCE"] = inst.path();
    ASSERT_EQ(zurtest::runProcess({zurtest::buildPath("platform/libzur/zuradm"), "bind", "SAMPLE", "kivzursq.bnd",
                                   "REPLCOLL"}, o).exitCode, 0);
    ASSERT_EQ(dbtest::connectTo("SAMPLE"), 0);
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtInfoStruct info;
    stmttest::Row row;
    sqlStmtHandle* h = nullptr;
    // The package exists only in REPLCOLL, so the preparation fails with -805 until the switch
    // names that collection.
    EXPECT_EQ(mgr.execFetchOne("SELECT K, V FROM S.T", &h, info, *row.da, nullptr, 3), 903);
    EXPECT_EQ(info.sqlcode, -805);
    EXPECT_EQ(switchCurrentPackageSet("REPLCOLL"), 0);
    EXPECT_EQ(mgr.execFetchOne("SELECT K, V FROM S.T", &h, info, *row.da, nullptr, 3), 0);
    EXPECT_EQ(row.k, 4);
    EXPECT_EQ(switchCurrentPackageSet(nullptr), 0);
    // With the old handle the call would be a hit and issue no PREPARE; a null variable forces
    // one, which meets the missing package again.
    h = nullptr;
    EXPECT_EQ(mgr.execFetchOne("SELECT K, V FROM S.T", &h, info, *row.da, nullptr, 3), 903);
}

// The switch gives 0 even when its statement fails, so a caller learns of the failure only from
// the message.
TEST_F(SqlStmtSlot, FailedPackageSetSwitchIsReportedAndGivesZero) {
    StmtDb db;
    db.faults("call=43 sqlcode=-20 tokens=\"X\"\n");
    EXPECT_EQ(switchCurrentPackageSet("REPLCOLL"), 0);
    EXPECT_EQ(switchCurrentPackageSet(nullptr), 0);
    EXPECT_EQ(dbtest::reportsStartingWith("msg -1"),
              (std::vector<std::string>{
                  "msg -1 switchCurrentPackageSet 0 | Statement SET CURRENT PACKAGESET = 'REPLCOLL' failed with SQLCODE -20.",
                  "msg -1 switchCurrentPackageSet 0 | Statement SET CURRENT PACKAGESET = '' failed with SQLCODE -20."}));
}

TEST_F(SqlStmtSlot, PrnSqlErrWritesTheClientTextOrTheClientCode) {
    StmtDb db;  // the instance's message catalogue
    struct Case {
        int sqlcode;
        const char* tokens;
        const char* expected;
    };
    const Case cases[] = {
        {-204, "S.X", "SQL0204N  \"S.X\" is not an object that this database knows.  SQLSTATE=42704\n"},
        {-99999, "", "sqlaintp return code = -1\n"},
    };
    for (const Case& c : cases) {
        sqlca ca{};
        // The SQLCA is filled by hand as the server would: sqlerrmc has no terminator, so sqlerrml
        // must carry the length, which is 0 in the second case.
        ca.sqlcode = c.sqlcode;
        ca.sqlerrml = static_cast<int16_t>(std::strlen(c.tokens));
        std::memcpy(ca.sqlerrmc, c.tokens, std::strlen(c.tokens));
        std::memcpy(ca.sqlstate, "42704", 5);
        ::testing::internal::CaptureStderr();
        // With -204 the message text is found and the token is put into it. For -99999 there is
        // none, so the return code of sqlaintp is printed instead, without the SQLSTATE.
        prn_sql_err(&ca);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected) << c.sqlcode;
    }
}

}  // namespace
