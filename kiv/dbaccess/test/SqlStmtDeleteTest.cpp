// SqlStmtDeleteTest.cpp - deletion through the statement manager's held
// cursor against a real table of a stand-in instance, committing every N
// rows, with fault rules for the SQLCODEs SQLite never gives.
#include <gtest/gtest.h>

#include "SqlStmtTestSupport.h"

using stmttest::StmtDb;

namespace {

// FOR UPDATE is what allows the positioned DELETE on the cursor's current row. With the fixture's
// input value 0 the condition takes in every row of the table.
constexpr const char* kSelect = "SELECT K FROM S.T WHERE K > ? FOR UPDATE";
constexpr const char* kTable = "S.T";

// The fixture owns the areas for input and output that the SQLDAs point to, so they live as long
// as the test does. The tests themselves vary the rows, the size of a unit and the fault rules.
class SqlStmtDelete : public ::testing::Test {
protected:
    void SetUp() override {
        dbtest::captureReports();
        // Binds key_ as the only output column. The SQLDA keeps its address, and each FETCH of the
        // deletion writes the key there.
        out_.set(0, SQL_TYP_INTEGER, 4, &key_);
    }
    void TearDown() override {
        dbtest::traceMask() = 0;
        dbtest::debugSwitch() = false;
        kivDbResetReportHooks();
    }
    // Fills in the arguments that are the same in most tests, so that a call shows just the size
    // of the unit and, where it matters, the retries or the table.
    int run(zurSqlStmtMgr& mgr, sqlStmtHandle*& h, int rowsPerCommit, int numRetry = 3,
            const char* table = kTable) {
        return mgr.execDeleteWithCursor(kSelect, &h, info_, *out_, in_.da.get(), table, rowsPerCommit, numRetry);
    }
    sqlStmtInfoStruct info_;
    int32_t key_ = 0;
    stmttest::TestDA out_{1};
    stmttest::IntInput in_{0};
};

struct DeleteCase {
    const char* name;
    int rows;
    // Rows deleted between two COMMITs. Since the end of the rows is found only by a further
    // FETCH, 3 rows in units of 3 take two COMMITs: one for the full unit and one at the end.
    int perCommit;
    const char* rules;     // with "%C" for the first COMMIT that must not come
    int commits;           // the COMMITs the deletion makes
    int rc;
    // Stays 0 when the call fails, even if earlier units were committed: the deadlock case has
    // lost keys 1 to 4 for good and still reports 0. Warnings on a statement before the CLOSE end
    // the deletion early with result 0 and the true count.
    int rowCount;
    int sqlcode;           // in the status record
    const char* left;      // the keys left, as zuradm prints them
};

class DeleteRun : public SqlStmtDelete, public ::testing::WithParamInterface<DeleteCase> {};

// Each case is judged by the result, the status record and the rows left in the table. For the
// deadlock with 7 rows in units of 2, FETCHes 1 to 4 fill two units, the fifth fails, and keys 5,
// 6 and 7 remain.
TEST_P(DeleteRun, DeletesAndCommitsAsTheUnitsEnd) {
    const DeleteCase& c = GetParam();
    StmtDb db(c.rows);
    // A COMMIT beyond the expected ones would fail the deletion.
    std::string rules = c.rules;
    // For 7 rows in units of 3 the COMMITs come after rows 3 and 6 and at the end, so commits is 3
    // and this rule waits for a fourth. It is added last, behind the rules of the case.
    rules += "package=KIV2Q140 call=21 nth=" + std::to_string(c.commits + 1) + " sqlcode=-204 tokens=\"EXTRA\"\n";
    db.faults(rules);
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    EXPECT_EQ(run(mgr, h, c.perCommit), c.rc);
    EXPECT_EQ(info_.rowCount, c.rowCount);
    EXPECT_EQ(info_.sqlcode, c.sqlcode);
    // The handle is kept exactly when the result is 0, which includes the runs that a warning cut
    // short.
    EXPECT_EQ(h != nullptr, c.rc == 0);
    EXPECT_EQ(db.query("SELECT K FROM S.T ORDER BY K"), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteRun,
    ::testing::Values(
        DeleteCase{"no_rows", 0, 3, "", 1, 0, 0, 0, ""},
        DeleteCase{"exactly_one_unit", 3, 3, "", 2, 0, 3, 0, ""},
        DeleteCase{"two_units_and_one_row", 7, 3, "", 3, 0, 7, 0, ""},
        DeleteCase{"deadlock_in_the_third_unit", 7, 2,
                   "package=KIV2Q140 call=25 nth=5 sqlcode=-911 tokens=\"2\" rollback=yes\n", 2, 915, 0, -911,
                   "5\n6\n7\n"},
        DeleteCase{"lock_timeout_on_a_positioned_delete", 5, 2,
                   "package=KIV2Q140 call=24 nth=3 sqlcode=-913 tokens=\"80\"\n", 3, 0, 5, 0, ""},
        DeleteCase{"warning_at_open", 3, 2, "package=KIV2Q140 call=26 sqlcode=466\n", 1, 0, 0, 0, "1\n2\n3\n"},
        DeleteCase{"warning_at_fetch", 3, 5, "package=KIV2Q140 call=25 nth=2 sqlcode=466\n", 1, 0, 1, 0, "2\n3\n"},
        DeleteCase{"warning_at_delete", 3, 5, "package=KIV2Q140 call=24 nth=2 sqlcode=466\n", 1, 0, 2, 0, "3\n"},
        DeleteCase{"warning_at_commit", 5, 2, "package=KIV2Q140 call=21 nth=1 sqlcode=466\n", 2, 0, 2, 0,
                   "3\n4\n5\n"},
        DeleteCase{"warning_at_close", 3, 2, "package=KIV2Q140 call=20 sqlcode=466\n", 2, 902, 0, 466, ""},
        DeleteCase{"commit_not_allowed", 3, 2, "package=KIV2Q140 call=21 sqlcode=-925\n", 1, 952, 0, -925,
                   "1\n2\n3\n"},
        DeleteCase{"connection_lost_at_the_last_commit", 2, 2,
                   "package=KIV2Q140 call=21 nth=2 sqlcode=-30081\n", 2, 928, 0, -30081, ""},
        DeleteCase{"not_prepared_any_more", 4, 2, "package=KIV2Q140 call=25 nth=3 sqlcode=-514\n", 4, 0, 4, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With units of 2, keys 1 and 2 are deleted and committed. The DELETE for key 3 times out, and so
// does the single repeat that numRetry 1 allows, which gives 915 and clears the handle.
TEST_F(SqlStmtDelete, LockTimeoutPastTheRetriesGives915WithEarlierUnitsDeleted) {
    StmtDb db(6);
    // The first two DELETEs run; the third and its retry time out.
    db.faults("package=KIV2Q140 call=24 times=2 sqlcode=0\n"
              "package=KIV2Q140 call=24 times=2 sqlcode=-913 tokens=\"80\"\n");
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    EXPECT_EQ(run(mgr, h, 2, 1), 915);
    EXPECT_EQ(info_.sqlcode, -913);
    EXPECT_EQ(info_.rowCount, 0);
    EXPECT_EQ(h, nullptr);
    // Ends the unit in which the DELETE failed. No row was deleted in it, so keys 3 to 6 are still
    // there after this COMMIT.
    ASSERT_EQ(stmttest::commitNow(), 0);
    EXPECT_EQ(db.query("SELECT K FROM S.T ORDER BY K"), "3\n4\n5\n6\n");
}

// The first run takes keys 3 and 4, the second, with input 0, the remaining 1 and 2. Both use the
// same handle, and so the same pair of prepared statements.
TEST_F(SqlStmtDelete, SecondCallReusesTheStatementsOfTheSlot) {
    StmtDb db(4);
    dbtest::traceMask() = 0x10;
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    in_.value = 2;
    EXPECT_EQ(run(mgr, h, 10), 0);
    EXPECT_EQ(info_.rowCount, 2);
    EXPECT_EQ(stmttest::prepareCount(), 2u);  // the SELECT and the DELETE
    const auto prepares = dbtest::reportsStartingWith("data 39 19 PREPARE SQL");
    ASSERT_EQ(prepares.size(), 2u);
    // The SELECT is prepared with hold because its cursor must stay open across the COMMITs
    // between the units.
    EXPECT_NE(prepares[0].find("| SELECT K FROM S.T WHERE K > ? FOR UPDATE | withHold=Y, isDeleteWhere=N"),
              std::string::npos) << prepares[0];
    // The DELETE names the cursor of its slot, here slot 0, in its text. It is therefore tied to
    // that slot and cannot serve a cursor of another one.
    EXPECT_NE(prepares[1].find("| DELETE FROM S.T WHERE CURRENT OF PREP0CURSWH  | withHold=N, isDeleteWhere=Y"),
              std::string::npos) << prepares[1];
    EXPECT_EQ(mgr.cached[h->id].withHold, 1);
    in_.value = 0;
    // Another table name with the same handle: the slot's statements stay.
    EXPECT_EQ(run(mgr, h, 10, 3, "S.NONE"), 0);
    EXPECT_EQ(info_.rowCount, 2);
    EXPECT_EQ(stmttest::prepareCount(), 2u);
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM S.T"), "0\n");
}

// A double quote inside a quoted name is written twice. The caller passes the table name already
// quoted in that way, and both the SELECT and the DELETE built from it must reach the same table.
TEST_F(SqlStmtDelete, TableWhoseSchemaHoldsADoubleQuote) {
    StmtDb db(0);
    db.query("CREATE TABLE \"A\"\"B\".HIST (LSN VARCHAR(10) NOT NULL, TABSCHEMA VARCHAR(128), TABNAME VARCHAR(128));"
             "INSERT INTO \"A\"\"B\".HIST VALUES ('0001', 'S', 'T'), ('0002', 'S', 'T'), ('0003', 'S', 'T'),"
             " ('0002', 'S', 'U')");
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    // A VARCHAR host variable is a two-byte length followed by the characters. The 4 is the
    // present length, while the 10 given to the SQLDA below is the greatest one.
    struct {
        uint16_t len;
        char data[10];
    } lsn{4, {'0', '0', '0', '3'}};
    struct {
        uint16_t len;
        char data[128];
    } schema{1, {'S'}}, table{1, {'T'}};
    stmttest::TestDA in(3);
    in.set(0, SQL_TYP_VARCHAR, 10, &lsn);
    in.set(1, SQL_TYP_VARCHAR, 128, &schema);
    in.set(2, SQL_TYP_VARCHAR, 128, &table);
    char stamp[26];
    stmttest::TestDA out(1);
    out.set(0, SQL_TYP_STAMP, 26, stamp);
    // Of the four rows, 0001 and 0002 of table T match; 0003 is not below the limit and the other
    // 0002 belongs to table U. A unit of 500 is never filled, so the only COMMIT due is the one at
    // the end.
    EXPECT_EQ(mgr.execDeleteWithCursor(
                  "SELECT LSN FROM \"A\"\"B\".HIST WHERE LSN < ? AND TABSCHEMA = ? AND TABNAME = ? FOR UPDATE", &h,
                  info_, *out, in.get(), "\"A\"\"B\".HIST", 500, 3),
              0);
    EXPECT_EQ(info_.rowCount, 2);
    EXPECT_EQ(db.query("SELECT LSN, TABNAME FROM \"A\"\"B\".HIST ORDER BY TABNAME"), "0003|T\n0002|U\n");
}

TEST_F(SqlStmtDelete, BadArgumentsAreRefusedBeforeAnyStatement) {
    StmtDb db(2);
    db.faults("package=KIV2Q140 sqlcode=-204 tokens=\"ANY\"\n");  // any statement would fail
    zurSqlStmtMgr mgr(nullptr);
    const std::string longTable(213, 'X');
    // The blanks alone make up 20000 bytes, so the text is too long by the length of the SELECT.
    // Trailing blanks count towards the limit.
    const std::string longText = std::string(kSelect) + std::string(20000, ' ');
    struct Case {
        const char* select;
        const char* table;
        int perCommit;
        // If false, the call gets a null pointer in place of the address of h.
        bool handle;
        const char* message;
    };
    const Case cases[] = {
        {nullptr, kTable, 1, true, "SQLMGR: Statement textor table name  not specified."},
        {kSelect, nullptr, 1, true, "SQLMGR: Statement textor table name  not specified."},
        {kSelect, kTable, 1, false, "SQLMGR: Statement was not provided."},
        {longText.c_str(), kTable, 1, true, "SQLMGR: Statement text longer than 20000 bytes."},
        {kSelect, kTable, 0, true, "SQLMGR: Rows per commit below 1."},
        {kSelect, longTable.c_str(), 1, true, "SQLMGR: Table name longer than 212 characters."},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the comparison below also proves that the refusal wrote
        // one message and nothing else.
        dbtest::reports().clear();
        // Starts as a non-null value so that the null found afterwards can only come from the
        // call. Where no address was passed, h must keep this value.
        sqlStmtHandle* h = &mgr.handles[0];
        EXPECT_EQ(mgr.execDeleteWithCursor(c.select, c.handle ? &h : nullptr, info_, *out_, nullptr, c.table,
                                           c.perCommit, 3),
                  6005);
        EXPECT_EQ(h == nullptr, c.handle) << c.message;
        EXPECT_EQ(dbtest::reports(),
                  std::vector<std::string>{std::string("msg 569 zurSqlStmtMgr::execDeleteWithCursor 0 | ") +
                                           c.message});
    }
    // 212 characters are taken: the call goes on to its first statement,
    // which the rule fails.
    const std::string table212(212, 'X');
    sqlStmtHandle* h = nullptr;
    EXPECT_EQ(run(mgr, h, 1, 3, table212.c_str()), 903);
    // The token comes from the rule, which shows that the call failed at a statement and was not
    // refused for its arguments.
    EXPECT_EQ(std::string(info_.tokens), "ANY");
}

}  // namespace
