// SqlStmtDmlTest.cpp - the statement manager's DML and DDL over real tables
// of a stand-in instance, with fault rules for the SQLCODEs SQLite never
// gives.
#include <gtest/gtest.h>

#include "SqlStmtTestSupport.h"

using stmttest::StmtDb;

namespace {

// Unlike the cursor tests there is no output row here; what a statement did is seen from the row
// count in the status record and by querying the tables afterwards.
class SqlStmtDml : public ::testing::Test {
protected:
    void SetUp() override { dbtest::captureReports(); }
    void TearDown() override {
        dbtest::traceMask() = 0;
        dbtest::debugSwitch() = false;
        kivDbResetReportHooks();
    }
    sqlStmtInfoStruct info_;
};

// The first DELETE takes keys 1 and 2, the second, with the input raised to 4, keys 3 and 4. Both
// count 2 rows, so the count belongs to the single call and is not summed up over the handle.
TEST_F(SqlStmtDml, UpdateReportsTheRowsChangedAndRunsPreparedOnce) {
    StmtDb db(5);
    dbtest::traceMask() = 0x10;
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    EXPECT_EQ(mgr.execDML("UPDATE S.T SET V = 'x'", &h, info_, nullptr, 3), 0);
    EXPECT_EQ(info_.rowCount, 5);
    EXPECT_EQ(info_.sqlcode, 0);
    // The row count of the status record agrees with the third element of sqlerrd, where DB2 gives
    // the number of rows affected.
    EXPECT_EQ(info_.sqlca.sqlerrd[2], 5);
    stmttest::IntInput in(2);
    sqlStmtHandle* del = nullptr;
    EXPECT_EQ(mgr.execDML("DELETE FROM S.T WHERE K <= ?", &del, info_, in.da.get(), 3), 0);
    EXPECT_EQ(info_.rowCount, 2);
    in.value = 4;
    EXPECT_EQ(mgr.execDML("DELETE FROM S.T WHERE K <= ?", &del, info_, in.da.get(), 3), 0);
    EXPECT_EQ(info_.rowCount, 2);
    // Three executions need two PREPAREs, one for each handle variable. The second DELETE reuses
    // its statement and only reads the input value again.
    EXPECT_EQ(stmttest::prepareCount(), 2u);
    ASSERT_EQ(stmttest::commitNow(), 0);
    EXPECT_EQ(db.query("SELECT K, V FROM S.T"), "5|x\n");
}

// A DELETE without a match is not an error: the statement stays prepared under its handle and can
// be executed again with other values.
TEST_F(SqlStmtDml, DeleteFindingNoRowGives414AndKeepsTheHandle) {
    StmtDb db;
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    EXPECT_EQ(mgr.execDML("DELETE FROM S.T WHERE K > 100", &h, info_, nullptr, 3), 414);
    EXPECT_EQ(info_.sqlcode, 100);
    EXPECT_EQ(info_.rowCount, 0);
    EXPECT_NE(h, nullptr);
}

struct ExecFaultCase {
    const char* name;
    const char* rules;  // for the EXECUTE
    // Repeats after the first attempt. With 3, three lock timeouts end in success and a fourth
    // gives 915; with 0 the first one is final.
    int numRetry;
    int dml;            // result of execDML
    // Differs from dml in the case of SQLCODE 100 alone: for DML this means that no row was found
    // and gives 414, while for DDL it is an unexpected code and gives 902.
    int ddl;            // result of execDDL
    int sqlcode;        // in the status record
    size_t prepares;    // per operation
};

class ExecFault : public SqlStmtDml, public ::testing::WithParamInterface<ExecFaultCase> {};

// Every rule is run against an UPDATE and then against a CREATE TABLE, which must class the
// SQLCODEs alike except for 100.
TEST_P(ExecFault, ClassesTheSqlcode) {
    const ExecFaultCase& c = GetParam();
    for (bool dml : {true, false}) {
        // A new instance, rules and manager for each operation, so that a rule with a "times"
        // count acts on the DDL in full and is not already used up by the DML.
        StmtDb db;
        db.faults(c.rules);
        dbtest::captureReports();
        dbtest::traceMask() = 0x10;
        zurSqlStmtMgr mgr(nullptr);
        sqlStmtHandle* h = nullptr;
        const int rc = dml ? mgr.execDML("UPDATE S.T SET V = 'y' WHERE K = 1", &h, info_, nullptr, c.numRetry)
                           : mgr.execDDL("CREATE TABLE S.U (A INTEGER)", &h, info_, c.numRetry);
        const int expected = dml ? c.dml : c.ddl;
        EXPECT_EQ(rc, expected) << (dml ? "DML" : "DDL");
        EXPECT_EQ(info_.sqlcode, c.sqlcode) << (dml ? "DML" : "DDL");
        EXPECT_EQ(h != nullptr, expected == 0 || expected == 414) << (dml ? "DML" : "DDL");
        // Lock timeouts repeat only the EXECUTE, so the count stays 1. For -518 the statement is
        // prepared again: two failures make 3 PREPAREs, and an endless row of them stops at 4, the
        // first and three repeats, with 902.
        EXPECT_EQ(stmttest::prepareCount(), c.prepares) << (dml ? "DML" : "DDL");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExecFault,
    ::testing::Values(
        ExecFaultCase{"lock_timeout_retried", "package=KIV2Q140 call=24 times=3 sqlcode=-913 tokens=\"80\"\n", 3, 0,
                      0, 0, 1},
        ExecFaultCase{"lock_timeout_past_the_retries", "package=KIV2Q140 call=24 times=4 sqlcode=-913 tokens=\"80\"\n",
                      3, 915, 915, -913, 1},
        ExecFaultCase{"lock_timeout_no_retry", "package=KIV2Q140 call=24 times=1 sqlcode=-913 tokens=\"80\"\n", 0,
                      915, 915, -913, 1},
        ExecFaultCase{"deadlock", "package=KIV2Q140 call=24 sqlcode=-911 tokens=\"2\"\n", 3, 915, 915, -911, 1},
        ExecFaultCase{"not_prepared_any_more", "package=KIV2Q140 call=24 times=2 sqlcode=-518\n", 3, 0, 0, 0, 3},
        ExecFaultCase{"reprepared_at_most_three_times", "package=KIV2Q140 call=24 sqlcode=-518\n", 3, 902, 902, -518,
                      4},
        ExecFaultCase{"connection_lost", "package=KIV2Q140 call=24 sqlcode=-30081\n", 3, 928, 928, -30081, 1},
        ExecFaultCase{"warning_438", "package=KIV2Q140 call=24 sqlcode=438 tokens=\"X\"\n", 3, 902, 902, 438, 1},
        ExecFaultCase{"error_438", "package=KIV2Q140 call=24 sqlcode=-438 tokens=\"X\"\n", 3, 902, 902, -438, 1},
        ExecFaultCase{"no_row_100", "package=KIV2Q140 call=24 sqlcode=100\n", 3, 414, 902, 100, 1},
        ExecFaultCase{"other_warning", "package=KIV2Q140 call=24 sqlcode=466\n", 3, 902, 902, 466, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SqlStmtDml, SuccessfulDdlLeavesTheStatusRecordZeroUnlessPreparationWarned) {
    StmtDb db;
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    // Values left as if by an earlier call. They must be gone after the DDL, which shows that
    // success clears the record too.
    info_.sqlcode = 5;
    info_.rowCount = 9;
    EXPECT_EQ(mgr.execDDL("CREATE TABLE S.U (A INTEGER)", &h, info_, 3), 0);
    sqlStmtInfoStruct zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(info_.sqlcode, 0);
    EXPECT_EQ(info_.rowCount, 0);
    EXPECT_EQ(info_.tokens[0], '\0');
    // Compares the SQLCA byte by byte, so the call has to leave it wholly zero and not just with
    // SQLCODE 0.
    EXPECT_EQ(std::memcmp(&info_.sqlca, &zero.sqlca, sizeof zero.sqlca), 0);
    ASSERT_EQ(stmttest::commitNow(), 0);
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM SYSCAT.TABLES WHERE TABSCHEMA = 'S' AND TABNAME = 'U'"), "1\n");

    db.faults("package=KIV2Q140 call=27 sqlcode=437 tokens=\"13\"\n");
    // The new manager and the null handle make sure that the statement is prepared under the rule
    // just set.
    zurSqlStmtMgr warned(nullptr);
    sqlStmtHandle* w = nullptr;
    EXPECT_EQ(warned.execDDL("CREATE TABLE S.W (A INTEGER)", &w, info_, 3), 0);
    // The result above is 0 although the preparation gave a warning. The caller learns of it only
    // from the status record, which the successful EXECUTE does not clear.
    EXPECT_EQ(info_.sqlcode, 437);
}

// Every slot executes its own section: a fault on the EXECUTE of section
// n+1 fails only slot n.
TEST_F(SqlStmtDml, EverySlotExecutesItsOwnSectionWithAndWithoutInput) {
    StmtDb db(0);
    std::string rules;
    // Gives rules for slots 0, 33, 66 and 99, that is sections 1, 34, 67 and 100. Because of
    // times=1 each is used up in the first round, and the second round over the same slots
    // succeeds.
    for (int n = 0; n < 100; n += 33)
        rules += "package=KIV2Q140 call=24 section=" + std::to_string(n + 1) + " times=1 sqlcode=-204 tokens=\"S" +
                 std::to_string(n) + "\"\n";
    db.faults(rules);
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* vars[100] = {};
    sqlStmtHandle* plain[100] = {};
    std::vector<std::string> texts;
    // Each text names its slot in a literal, so a row in the table tells which statement inserted
    // it.
    for (int n = 0; n < 100; ++n)
        texts.push_back("INSERT INTO S.T VALUES (?, 'slot" + std::to_string(n) + "')");
    std::string failed;
    for (int n = 0; n < 100; ++n) {
        stmttest::IntInput in(n);
        const int rc = mgr.execDML(texts[n].c_str(), &vars[n], info_, in.da.get(), 3);
        if (rc != 0) {
            EXPECT_EQ(rc, 902);
            // The token of the rule names the slot it was meant for. The joined string thus shows
            // that the right calls failed, and that no other did.
            failed += info_.tokens + std::string(" ");
        }
    }
    EXPECT_EQ(failed, "S0 S33 S66 S99 ");
    // The same slots again, without an input SQLDA: each a new variable,
    // so the slots are taken in order again.
    for (int n = 0; n < 100; ++n) {
        const std::string text = "INSERT INTO S.T VALUES (" + std::to_string(1000 + n) + ", 'plain')";
        ASSERT_EQ(mgr.execDML(text.c_str(), &plain[n], info_, nullptr, 3), 0) << n;
        // The first round has used all 100 slots, so new variables take them over from slot 0
        // upwards.
        EXPECT_EQ(plain[n]->id, n);
    }
    ASSERT_EQ(stmttest::commitNow(), 0);
    // Of 100 inserts four failed, which leaves 96. Keys 0 and 99 are among the four, so the lowest
    // is 1 and the highest 98.
    EXPECT_EQ(db.query("SELECT COUNT(*), MIN(K), MAX(K) FROM S.T WHERE V LIKE 'slot%'"), "96|1|98\n");
    EXPECT_EQ(db.query("SELECT COUNT(*), MIN(K), MAX(K) FROM S.T WHERE V = 'plain'"), "100|1000|1099\n");
    // Key 42 came through the input SQLDA and the text from the statement; that they match shows
    // that slot 42 ran its own statement with its own value.
    EXPECT_EQ(db.query("SELECT V FROM S.T WHERE K = 42"), "slot42\n");
}

// A lost connection is not tried again, so the statement, the dump and the client text each appear
// once. DML has no output SQLDA, and only INPUTDA is dumped.
TEST_F(SqlStmtDml, DebugPrintsTheClientTextAndTheInputDump) {
    StmtDb db;
    db.faults("package=KIV2Q140 call=24 sqlcode=-30081 sqlstate=08001 tokens=\"TCP/IP\"\n");
    dbtest::debugSwitch() = true;
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    stmttest::IntInput in(1);
    char area[kSqldaDumpCapacity];
    uint16_t length = 0;
    StmtBuffer b(area, &length, kSqldaDumpCapacity);
    // Makes the expected dump with the same routine the other debug test uses, so the test checks
    // that the dump is printed and in what place, not its layout.
    b.addSqlda(in.da.get(), 0, -1);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mgr.execDML("DELETE FROM S.T WHERE K = ?", &h, info_, in.da.get(), 3), 928);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "[zurSqlStmtMgr::execDML] NOW executing: DELETE FROM S.T WHERE K = ?\n"
                   "Dump of sqlda 'INPUTDA':\n\n" + std::string(area, length) + "\n\n");
    // Only the start of the message is compared: rfind with position 0 finds the text at the very
    // beginning or not at all.
    EXPECT_EQ(err.rfind("SQL30081N", 0), 0u) << err;
}

TEST_F(SqlStmtDml, BadArgumentsAreRefusedWithTheirMessages) {
    StmtDb db;
    zurSqlStmtMgr mgr(nullptr);
    // Set to a real handle so that the null after the first refusal can only come from execDML,
    // which clears the variable even when it refuses the call.
    sqlStmtHandle* h = &mgr.handles[3];
    info_.reset();
    info_.sqlcode = 77;
    EXPECT_EQ(mgr.execDML(nullptr, &h, info_, nullptr, 3), 6005);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(mgr.execDML("DELETE FROM S.T", nullptr, info_, nullptr, 3), 6005);
    EXPECT_EQ(mgr.execDDL(nullptr, &h, info_, 3), 6005);
    EXPECT_EQ(info_.sqlcode, 77);
    EXPECT_EQ(dbtest::reportsStartingWith("msg 569"),
              (std::vector<std::string>{"msg 569 zurSqlStmtMgr::execDML 0 | SQLMGR: Statement text not specified.",
                                        "msg 569 zurSqlStmtMgr::execDML 0 | SQLMGR: Statement was not provided.",
                                        "msg 569 zurSqlStmtMgr::execDDL 0 | SQLMGR: Statement text not specified."}));
}

}  // namespace
