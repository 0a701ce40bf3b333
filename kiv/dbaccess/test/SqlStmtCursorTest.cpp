// SqlStmtCursorTest.cpp - the statement manager's cursors (execFetch,
// cancelFetch, execFetchOne) over a real table of a stand-in instance, with
// the failures that SQLite cannot give coming from the instance's fault
// rules.
#include <gtest/gtest.h>

#include <algorithm>

#include "SqlStmtTestSupport.h"
#include "kivzursqcall.h"

using stmttest::Row;
using stmttest::StmtDb;

namespace {

// The ORDER BY fixes the order of the rows, so the tests can expect exact keys from one call to
// the next. Several tests use this one text with different handle variables and still get separate
// cursors.
constexpr const char* kQuery = "SELECT K, V FROM S.T ORDER BY K";

// Each test builds its own StmtDb and manager; the fixture holds only what every execFetch call
// needs besides them, the status record and the output row. Both keep their contents between
// calls, so a value left by an earlier call can look like a result of the next one.
class SqlStmtCursor : public ::testing::Test {
protected:
    void SetUp() override { dbtest::captureReports(); }
    // The trace mask and the debug switch are global settings that single tests turn on. Without
    // this reset a later test in the same process would run with them and see reports or printed
    // text it does not expect.
    void TearDown() override {
        dbtest::traceMask() = 0;
        dbtest::debugSwitch() = false;
        kivDbResetReportHooks();
    }
    // Reads with one handle variable until a result other than 0; the keys
    // read, then "=rc".
    std::string readAll(zurSqlStmtMgr& mgr, sqlStmtHandle*& h, KIVBOOL withHold = 0) {
        // With three rows the loop appends "1 ", "2 " and "3 ", and the fourth call makes it
        // return "1 2 3 =414". The string therefore checks the keys, their order and the closing
        // result at once.
        std::string out;
        // Only a result other than 0 ends the loop. An execFetch that went on giving 0 at the end
        // of the rows would make the test hang instead of fail.
        for (int rc = 0;;) {
            rc = mgr.execFetch(kQuery, &h, info_, *row_.da, nullptr, withHold, 3);
            if (rc != 0) return out + "=" + std::to_string(rc);
            out += std::to_string(row_.k) + " ";
        }
    }
    sqlStmtInfoStruct info_;
    // Its da describes the fields k and v to execFetch as output areas, so a successful call
    // changes row_.k and row_.v directly.
    Row row_;
};

// The parameter is the alias given to StmtDb. Everything expected below holds for both aliases, so
// a difference between the local and the remote path shows as a failure of one instance only.
class CursorOnAlias : public SqlStmtCursor, public ::testing::WithParamInterface<const char*> {};

TEST_P(CursorOnAlias, FirstCallPreparesOpensAndFetchesLaterCallsOnlyFetch) {
    StmtDb db(3, GetParam());
    // The mask must be set before the first call, because the PREPARE and EXEC FETCH reports
    // examined below are written while the calls run.
    dbtest::traceMask() = 0x11;
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    EXPECT_EQ(readAll(mgr, h), "1 2 3 =414");
    // SQLCODE 100 from the FETCH becomes result 414. This is the normal end of the rows and not a
    // failure: the handle stays set, and execFetch itself has closed the cursor, as the flag of
    // the slot shows.
    EXPECT_EQ(info_.sqlcode, 100);
    EXPECT_EQ(info_.rowCount, 0);
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(mgr.cached[h->id].cursorOpen, 0);
    EXPECT_EQ(stmttest::prepareCount(), 1u);
    const auto fetches = dbtest::reportsStartingWith("data 39 12 EXEC FETCH");
    // One report comes from each execFetch call: three for the rows and one for the call that
    // found the end.
    ASSERT_EQ(fetches.size(), 4u);
    // The report gives the state of the cursor as the call finds it. The first call therefore
    // shows N although it goes on to open the cursor, and the second shows Y.
    EXPECT_NE(fetches[0].find("cursoropen=N numretry=3 withhold=N"), std::string::npos) << fetches[0];
    EXPECT_NE(fetches[1].find("cursoropen=Y numretry=3 withhold=N"), std::string::npos) << fetches[1];
    EXPECT_NE(fetches[1].find("state='OK'"), std::string::npos);
    // The next call opens the cursor again and returns the first row.
    EXPECT_EQ(mgr.execFetch(kQuery, &h, info_, *row_.da, nullptr, 0, 3), 0);
    EXPECT_EQ(row_.k, 1);
    EXPECT_EQ(row_.v.str(), "row1");
    EXPECT_EQ(info_.sqlcode, 0);
    // The count is still 1, so opening the cursor again after the end of the rows reuses the
    // prepared statement.
    EXPECT_EQ(stmttest::prepareCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(LocalAndRemote, CursorOnAlias, ::testing::Values("SAMPLE", "REMOTE"));

// The table holds keys 1 to 5. The cursor is opened with 3 and gives 3, 4 and 5, although the
// input variable is 1 from the first row on. Had each FETCH looked at the input again, the keys
// would differ from "345".
TEST_F(SqlStmtCursor, InputValuesAreReadAtOpen) {
    StmtDb db(5);
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    stmttest::IntInput in(3);
    std::string keys;
    int rc;
    while ((rc = mgr.execFetch("SELECT K, V FROM S.T WHERE K >= ? ORDER BY K", &h, info_, *row_.da, in.da.get(),
                               0, 3)) == 0) {
        keys += std::to_string(row_.k);
        in.value = 1;  // not read again until the next OPEN
    }
    EXPECT_EQ(rc, 414);
    EXPECT_EQ(keys, "345");
    // The 414 closed the cursor, so this call opens it again and now takes up the value 1, which
    // makes key 1 the first row.
    EXPECT_EQ(mgr.execFetch("SELECT K, V FROM S.T WHERE K >= ? ORDER BY K", &h, info_, *row_.da, in.da.get(), 0, 3), 0);
    EXPECT_EQ(row_.k, 1);
}

// Two handle variables read the same text, one with hold and one without, and a single COMMIT
// separates them. Each has its own slot and its own position, so the held one goes on with key 2
// whatever happens to the other.
TEST_F(SqlStmtCursor, HeldCursorKeepsFetchingAcrossCommitPlainOneDoesNot) {
    StmtDb db;
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* held = nullptr;
    sqlStmtHandle* plain = nullptr;
    ASSERT_EQ(mgr.execFetch(kQuery, &held, info_, *row_.da, nullptr, 1, 3), 0);
    ASSERT_EQ(mgr.execFetch(kQuery, &plain, info_, *row_.da, nullptr, 0, 3), 0);
    ASSERT_EQ(stmttest::commitNow(), 0);
    EXPECT_EQ(mgr.execFetch(kQuery, &held, info_, *row_.da, nullptr, 1, 3), 0);
    EXPECT_EQ(row_.k, 2);
    // The COMMIT has closed the plain cursor on the server while the manager still believes it
    // open. The call therefore sends a FETCH, gets -501, returns 905 and clears the handle; it
    // does not quietly open the cursor again and start over at the first row.
    EXPECT_EQ(mgr.execFetch(kQuery, &plain, info_, *row_.da, nullptr, 0, 3), 905);
    EXPECT_EQ(info_.sqlcode, -501);
    EXPECT_EQ(plain, nullptr);
    // cancelFetch closes the held cursor: the slot was prepared with hold.
    EXPECT_EQ(mgr.cancelFetch(&held, info_), 0);
    EXPECT_EQ(mgr.cached[held->id].cursorOpen, 0);
    sqlca ca;
    // This CLOSE goes past the manager, straight to the section the slot uses for cursors with
    // hold. The answer -501 proves that cancelFetch closed that cursor itself and did not merely
    // reset its own flag.
    kivzursq::call(SQLA_CLOSE, kivzursq::holdSection(held->id), nullptr, nullptr, ca);
    EXPECT_EQ(ca.sqlcode, -501);
}

struct FetchFaultCase {
    const char* name;
    const char* rules;
    // Counts the repeats after the first attempt. With 2, two lock timeouts are survived by the
    // third attempt, while three of them use up all attempts and give 915.
    int numRetry;
    // Results of three calls with one handle variable, and the key of each
    // row read (0 for none).
    int rc[3];
    // A key of 1 after an earlier row means that the cursor was opened afresh, and the next higher
    // key that the read went on. A failed call that cleared the handle thus shows as 1, 0, 1.
    int key[3];
    int sqlcode;        // in the status record after the second call
    bool handleKept;    // after the second call
    size_t prepares;    // over the three calls
};

class FetchFault : public SqlStmtCursor, public ::testing::WithParamInterface<FetchFaultCase> {};

// Three calls in a row show not only how one SQLCODE is classed but also what it leaves behind:
// whether the handle survives, whether the statement is prepared again and at which row reading
// continues.
TEST_P(FetchFault, ClassesTheSqlcode) {
    const FetchFaultCase& c = GetParam();
    StmtDb db;
    db.faults(c.rules);
    dbtest::traceMask() = 0x10;
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    for (int i = 0; i < 3; ++i) {
        // A call that delivers no row leaves the old key in place, so the key is zeroed first to
        // tell "no row" from "the same row again".
        row_.k = 0;
        EXPECT_EQ(mgr.execFetch(kQuery, &h, info_, *row_.da, nullptr, 0, c.numRetry), c.rc[i]) << "call " << i;
        EXPECT_EQ(row_.k, c.key[i]) << "call " << i;
        // The second call is where most cases place their fault. In the case where the first OPEN
        // fails it is the recovery that is checked here, with SQLCODE 0 and a new handle.
        if (i == 1) {
            EXPECT_EQ(info_.sqlcode, c.sqlcode);
            EXPECT_EQ(h != nullptr, c.handleKept);
        }
    }
    // Every new start with a null handle adds one PREPARE, and so does every repair of a lost
    // statement. In the case with four -518, the first call prepares once, the second three times
    // more before it gives up with 905, and the third once again: 5 in all. In the case of the
    // lost connection the PREPARE that fails in the third call counts as well, which makes 2.
    EXPECT_EQ(stmttest::prepareCount(), c.prepares);
}

// FETCH faults hit the second FETCH of the handle (its second call), unless
// the case says otherwise.  A rule that fires hides the call from the rules
// after it: "times=1 sqlcode=0" lets the first FETCH through untouched, so
// the next rule's count starts at the second.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchFault,
    ::testing::Values(
        FetchFaultCase{"lock_timeout_retried_twice",
                       "package=KIV2Q140 call=25 times=1 sqlcode=0\n"
                       "package=KIV2Q140 call=25 times=2 sqlcode=-913 tokens=\"80\"\n",
                       2, {0, 0, 0}, {1, 2, 3}, 0, true, 1},
        FetchFaultCase{"lock_timeout_past_the_retries",
                       "package=KIV2Q140 call=25 times=1 sqlcode=0\n"
                       "package=KIV2Q140 call=25 times=3 sqlcode=-913 tokens=\"80\"\n",
                       2, {0, 915, 0}, {1, 0, 1}, -913, false, 2},
        FetchFaultCase{"lock_timeout_other_reason", "package=KIV2Q140 call=25 nth=2 sqlcode=-913 tokens=\"68\"\n",
                       2, {0, 915, 0}, {1, 0, 1}, -913, false, 2},
        FetchFaultCase{"deadlock", "package=KIV2Q140 call=25 nth=2 sqlcode=-911 tokens=\"2\"\n", 2, {0, 915, 0},
                       {1, 0, 1}, -911, false, 2},
        FetchFaultCase{"statement_no_longer_prepared", "package=KIV2Q140 call=25 nth=2 sqlcode=-514\n", 2,
                       {0, 0, 0}, {1, 1, 2}, 0, true, 2},
        FetchFaultCase{"reprepared_at_most_three_times",
                       "package=KIV2Q140 call=25 times=1 sqlcode=0\npackage=KIV2Q140 call=25 times=4 sqlcode=-518\n",
                       2, {0, 905, 0}, {1, 0, 1}, -518, false, 5},
        // The connection is gone after the failure: the next call's
        // PREPARE finds none (-900) and gives 928 again.
        FetchFaultCase{"connection_lost", "package=KIV2Q140 call=25 nth=2 sqlcode=-30081\n", 2, {0, 928, 928},
                       {1, 0, 0}, -30081, false, 2},
        FetchFaultCase{"warning_438_ends_the_read", "package=KIV2Q140 call=25 nth=2 sqlcode=438 tokens=\"X\"\n", 2,
                       {0, 414, 0}, {1, 2, 1}, 438, true, 1},
        FetchFaultCase{"error_438_ends_the_read", "package=KIV2Q140 call=25 nth=2 sqlcode=-438 tokens=\"X\"\n", 2,
                       {0, 414, 0}, {1, 0, 1}, -438, true, 1},
        FetchFaultCase{"other_warning", "package=KIV2Q140 call=25 nth=2 sqlcode=466\n", 2, {0, 905, 0}, {1, 2, 1},
                       466, false, 2},
        FetchFaultCase{"open_warning_ignored", "package=KIV2Q140 call=26 sqlcode=466\n", 2, {0, 0, 0}, {1, 2, 3}, 0,
                       true, 1},
        FetchFaultCase{"open_failed", "package=KIV2Q140 call=26 nth=1 sqlcode=-204 tokens=\"S.T\"\n", 2,
                       {905, 0, 0}, {0, 1, 2}, 0, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The handle variable is null after these failures, so the caller can no longer reach the cursor
// through it. The manager must have closed the cursor before that, or a later user of the slot
// would find it open.
TEST_F(SqlStmtCursor, FailureAfterOpenClosesTheCursorBeforeClearingTheHandle) {
    struct Case {
        const char* rule;
        int rc;
    };
    // With nth=2 the first FETCH succeeds and leaves an open cursor behind. The three cases cover
    // a plain error, a deadlock and a lost connection.
    for (const Case& c : {Case{"package=KIV2Q140 call=25 nth=2 sqlcode=466\n", 905},
                          Case{"package=KIV2Q140 call=25 nth=2 sqlcode=-911 tokens=\"2\"\n", 915},
                          Case{"package=KIV2Q140 call=25 nth=2 sqlcode=-30081\n", 928}}) {
        StmtDb db;
        db.faults(c.rule);
        zurSqlStmtMgr mgr(nullptr);
        sqlStmtHandle* h = nullptr;
        ASSERT_EQ(mgr.execFetch(kQuery, &h, info_, *row_.da, nullptr, 0, 3), 0);
        // The slot number must be saved now, since the failing call sets h to null.
        const int slot = h->id;
        EXPECT_EQ(mgr.execFetch(kQuery, &h, info_, *row_.da, nullptr, 0, 3), c.rc) << c.rule;
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(mgr.cached[slot].cursorOpen, 0);
        // The stand-in's cursor is closed too (for 928 no CLOSE was sent:
        // the connection is gone, and a CLOSE finds none).
        sqlca ca;
        kivzursq::call(SQLA_CLOSE, kivzursq::plainSection(slot), nullptr, nullptr, ca);
        EXPECT_EQ(ca.sqlcode, c.rc == 928 ? -900 : -501) << c.rule;
    }
}

// The only row is read by the first call. The second meets the end of the rows and must close the
// cursor, and there the rule gives -501. cancelFetch accepts the same SQLCODE as closed, but here
// it turns the normal 414 into 905.
TEST_F(SqlStmtCursor, CloseFailingAtTheEndOfTheRowsGives905) {
    StmtDb db(1);
    db.faults("package=KIV2Q140 call=20 sqlcode=-501\n");
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    ASSERT_EQ(mgr.execFetch(kQuery, &h, info_, *row_.da, nullptr, 0, 3), 0);
    const int slot = h->id;
    EXPECT_EQ(mgr.execFetch(kQuery, &h, info_, *row_.da, nullptr, 0, 3), 905);
    // The status record holds the SQLCODE of the failed CLOSE and not the 100 that the FETCH gave
    // before it.
    EXPECT_EQ(info_.sqlcode, -501);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(mgr.cached[slot].cursorOpen, 0);
}

// Both rounds give key 1, because each call closes the cursor after its row and the next has to
// open it again. With a cursor left open the second round would give key 2.
TEST_F(SqlStmtCursor, FetchOneReadsOneRowAndClosesTheCursor) {
    StmtDb db;
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(mgr.execFetchOne(kQuery, &h, info_, *row_.da, nullptr, 3), 0);
        EXPECT_EQ(row_.k, 1);
        EXPECT_EQ(mgr.cached[h->id].cursorOpen, 0);
        EXPECT_EQ(info_.sqlcode, 0);
    }
    sqlStmtHandle* none = nullptr;
    EXPECT_EQ(mgr.execFetchOne("SELECT K, V FROM S.T WHERE K > 9", &none, info_, *row_.da, nullptr, 3), 414);
    // The 100 of the FETCH is still in the status record although a CLOSE came after it. As with
    // execFetch, finding no row keeps the handle and its slot.
    EXPECT_EQ(info_.sqlcode, 100);
    EXPECT_NE(none, nullptr);
    EXPECT_EQ(mgr.cached[none->id].cursorOpen, 0);
}

// The row has already been fetched when the CLOSE fails, yet the call does not give 0. The result
// is 902, the same that cancelFetch gives for this SQLCODE.
TEST_F(SqlStmtCursor, FetchOneGivesTheCloseFailure) {
    StmtDb db;
    db.faults("package=KIV2Q140 call=20 sqlcode=-204 tokens=\"X\"\n");
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    EXPECT_EQ(mgr.execFetchOne(kQuery, &h, info_, *row_.da, nullptr, 3), 902);
    EXPECT_EQ(info_.sqlcode, -204);
}

struct CancelCase {
    const char* name;
    const char* rule;  // for the CLOSE; empty: none
    // Result of the first cancelFetch. The cases with -501 and -514 give 0, because in both there
    // is no cursor left to close.
    int rc;
    // Expected in the status record after that call. For the two SQLCODEs taken as closed it is 0,
    // so the caller does not see them at all.
    int sqlcode;
};

class CancelFetch : public SqlStmtCursor, public ::testing::WithParamInterface<CancelCase> {};

// Unlike a failing execFetch, cancelFetch leaves the handle variable as it was, even after a
// deadlock or a lost connection. Only the flag for the open cursor is cleared, which is why the
// second call has nothing to do.
TEST_P(CancelFetch, ClosesAndClearsTheFlagWhateverTheClose) {
    const CancelCase& c = GetParam();
    StmtDb db;
    db.faults(c.rule);
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    ASSERT_EQ(mgr.execFetch(kQuery, &h, info_, *row_.da, nullptr, 0, 3), 0);
    sqlStmtHandle* const kept = h;
    EXPECT_EQ(mgr.cancelFetch(&h, info_), c.rc);
    EXPECT_EQ(info_.sqlcode, c.sqlcode);
    EXPECT_EQ(mgr.cached[h->id].cursorOpen, 0);
    EXPECT_EQ(h, kept);
    // Nothing open: 0 without SQL (a CLOSE would meet the fault again).
    EXPECT_EQ(mgr.cancelFetch(&h, info_), 0);
    EXPECT_EQ(info_.sqlcode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CancelFetch,
    ::testing::Values(CancelCase{"closed", "", 0, 0},
                      CancelCase{"not_open", "package=KIV2Q140 call=20 sqlcode=-501\n", 0, 0},
                      CancelCase{"not_prepared", "package=KIV2Q140 call=20 sqlcode=-514\n", 0, 0},
                      CancelCase{"deadlock", "package=KIV2Q140 call=20 sqlcode=-911 tokens=\"2\"\n", 915, -911},
                      CancelCase{"connection_lost", "package=KIV2Q140 call=20 sqlcode=-30081\n", 928, -30081},
                      CancelCase{"other", "package=KIV2Q140 call=20 sqlcode=-204 tokens=\"X\"\n", 902, -204}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SqlStmtCursor, BadArgumentsAreRefusedWithTheirMessages) {
    StmtDb db;
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    info_.reset();
    // An arbitrary mark that no call here would produce. If it is still there after both refusals,
    // execFetch checked its arguments before touching the status record.
    info_.sqlcode = 77;  // untouched by the refusals of execFetch
    EXPECT_EQ(mgr.execFetch(nullptr, &h, info_, *row_.da, nullptr, 0, 3), 6005);
    EXPECT_EQ(mgr.execFetch(kQuery, nullptr, info_, *row_.da, nullptr, 0, 3), 6005);
    EXPECT_EQ(info_.sqlcode, 77);
    // Here the address is valid but the handle in it is null; the next call passes no address at
    // all. Both get the same result and the same message.
    EXPECT_EQ(mgr.cancelFetch(&h, info_), 6005);
    EXPECT_EQ(mgr.cancelFetch(nullptr, info_), 6005);
    // The reports are compared whole and in the order of the calls, so a change to the wording of
    // a message in the manager has to be made here too.
    EXPECT_EQ(dbtest::reportsStartingWith("msg 569"),
              (std::vector<std::string>{
                  "msg 569 zurSqlStmtMgr::execFetch 0 | SQLMGR: Statement text not specified",
                  "msg 569 zurSqlStmtMgr::execFetch 0 | SQLMGR: No Statement handl;e provided.",
                  "msg 569 zurSqlStmtMgr::cancelFetch 0 | SQLMGR: Statement handle was not provided.",
                  "msg 569 zurSqlStmtMgr::cancelFetch 0 | SQLMGR: Statement handle was not provided."}));
}

// The titled dump of da as printSqlda writes it.
std::string dumpText(const char* title, const sqlda& da) {
    char area[kSqldaDumpCapacity];
    uint16_t length = 0;
    // The buffer keeps the address of length and counts there what is added, so the text can be
    // taken by its length below and needs no closing zero.
    StmtBuffer b(area, &length, kSqldaDumpCapacity);
    b.addSqlda(&da, 0, -1);
    return std::string("Dump of sqlda '") + title + "':\n\n" + std::string(area, length) + "\n\n";
}

// The rule fails the first two FETCHes and numRetry is 2, so the third attempt delivers the row
// and the call gives 0. The output must hold the statement once, since it is printed per call, and
// the dumps twice, once per failed attempt.
TEST_F(SqlStmtCursor, DebugPrintsEachFailedAttemptOnceAndNothingAtTheEndOfTheRows) {
    StmtDb db(2);
    db.faults("package=KIV2Q140 call=25 times=2 sqlcode=-913 sqlstate=57033 tokens=\"80\"\n");
    dbtest::debugSwitch() = true;
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* h = nullptr;
    stmttest::IntInput in(0);
    const char* text = "SELECT K, V FROM S.T WHERE K > ? ORDER BY K";
    // What one failed attempt adds to standard output: the input SQLDA first, then the output
    // SQLDA.
    const std::string attempt = dumpText("INPUTDA", *in.da) + dumpText("OUTPUTDA", *row_.da);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mgr.execFetch(text, &h, info_, *row_.da, in.da.get(), 0, 2), 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    const std::string now = std::string("[zurSqlStmtMgr::execFetch] NOW executing: ") + text + "\n";
    EXPECT_EQ(out, now + attempt + attempt);
    // The reason code and the SQLSTATE in this text are those of the rule above, so the two must
    // be changed together.
    const std::string clientText =
        "SQL0913N  The statement failed because of a deadlock or timeout. Reason code \"80\".  SQLSTATE=57033\n";
    EXPECT_EQ(err, clientText + clientText);
    // The rest of the rows and their normal end print only the statements.
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mgr.execFetch(text, &h, info_, *row_.da, in.da.get(), 0, 2), 0);
    // The table has two rows, so this third call meets the end. Its SQLCODE 100 is no failed
    // attempt and must print neither dumps nor client text.
    EXPECT_EQ(mgr.execFetch(text, &h, info_, *row_.da, in.da.get(), 0, 2), 414);
    out = ::testing::internal::GetCapturedStdout();
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, now + now);
    EXPECT_EQ(err, "");
}

}  // namespace
