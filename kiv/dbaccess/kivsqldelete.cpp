// kivsqldelete.cpp - deletion through the slot's held cursor: the caller's
// SELECT opened WITH HOLD as "PREP<n>CURSWH" (section n+101), each fetched
// row deleted by the positioned DELETE of section n+201, and a COMMIT
// after every rowsPerCommit rows while the cursor stays open.
#include <cstdio>
#include <cstring>

#include "kivdbreport.h"
#include "kivsqlstmt.h"
#include "kivzursqcall.h"
#include "ossString.h"
#include "zursql.h"

using namespace kivzursq;

namespace {

// Names passed to badArgument and badSlot so that their reports carry the public method.
constexpr const char* kDeleteFn = "zurSqlStmtMgr::execDeleteWithCursor";
constexpr const char* kGetDeleteFn = "zurSqlStmtMgr::getDeleteWithCurStmt";

}  // namespace

// Gives one slot two statements that belong together: the SELECT, prepared first with the flags 1,
// 0, and the positioned DELETE, prepared with 0, 1. On a cache hit without force neither is
// prepared again and the call returns 0 with the slot linked. A bad argument or slot number gives
// 6005; otherwise the result is that of the prepStmt that ran last.
int zurSqlStmtMgr::getDeleteWithCurStmt(const char* selectText, sqlStmtHandle** handleVar,
                                        sqlStmtInfoStruct& info, const char* table, KIVBOOL force) {
    const unsigned mask = kivDbTrcEntry(kTrc, kFnGetDeleteWithCurStmt);
    int result = 0;
    if (!selectText || !table || !handleVar) {
        badArgument(kGetDeleteFn, "SQLMGR: Statement textor table name  not specified.");
        result = 6005;
    } else {
        // Asked before the slot is linked, because the assignment to *handleVar below changes the
        // very handle that isHit is given.
        const bool hit = isHit(handleVar);
        sqlStmtHandle* slot = lookupSlot(handleVar);
        // Slot and handle variable point at each other from here on, and both prepStmt calls below
        // find the slot through handleVar.
        slot->owner = handleVar;
        *handleVar = slot;
        const int n = slot->id;
        if (slotIdBad(n)) {
            badSlot(kGetDeleteFn, n);
            result = 6005;
        } else if (!hit || force) {
            // Clears what the entry recorded for an earlier statement, including cursorOpen,
            // before the slot takes a new pair of statements.
            cached[n] = cachedZurSqlStmt{0, 0};
            result = prepStmt(selectText, handleVar, info, 1, 0);
            if (result == 0) {
                // 41 fixed characters, the slot number and a table name of
                // at most 212 characters (checked by the caller) fit.
                char text[256];
                // The cursor name must match the one the SELECT of the same slot is opened under.
                // For slot 3 and table T the text is "DELETE FROM T WHERE CURRENT OF PREP3CURSWH
                // ". The longest table name with a two-digit slot takes 41 + 212 + 2 = 255
                // characters, which with the terminator fills the buffer.
                std::snprintf(text, sizeof text, "DELETE FROM %s WHERE CURRENT OF PREP%dCURSWH ", table, n);
                if (kivDbDebug()) {
                    std::printf("[zurSqlStmtMgr::getDeleteWithCurStmt] DELETE statement : %s\n", text);
                    std::fflush(stdout);
                }
                result = prepStmt(text, handleVar, info, 0, 1);
            }
            // If either preparation failed, the caller gets a null handle and cannot run a slot
            // that has just one of its two statements.
            if (result != 0) *handleVar = nullptr;
        }
    }
    if (mask & kTrcLevelExit) kivDbTrcExit(kTrc, kFnGetDeleteWithCurStmt, result);
    return result;
}

// Checks the arguments, then makes attempts until one succeeds or fails for good. An attempt gets
// both statements, runs the fetch and delete pass, and classifies the last SQLCODE. Results are 0,
// 6005 for refused input, 915 for deadlock or timeout, 952 for -925, 928 for a lost connection,
// 902 for other codes, or the code of a failed preparation. With every result but 0, a handle
// variable that was passed in ends up null.
int zurSqlStmtMgr::execDeleteWithCursor(const char* selectText, sqlStmtHandle** handleVar,
                                        sqlStmtInfoStruct& info, sqlda& outDA, sqlda* inDA,
                                        const char* table, int rowsPerCommit, int numRetry) {
    unsigned mask = kivDbTrcEntry(kTrc, kFnExecDeleteWithCursor);
    sqlca ca;
    ca.sqlcode = 0;
    int result = 0;
    const char* refusal = nullptr;
    if (!selectText || !table) {
        badArgument(kDeleteFn, "SQLMGR: Statement textor table name  not specified.");
        if (handleVar) *handleVar = nullptr;
        result = 6005;
    } else if (!handleVar) {
        refusal = "SQLMGR: Statement was not provided.";
    } else if (std::strlen(selectText) > static_cast<size_t>(kSqlStmtTextMax)) {
        refusal = "SQLMGR: Statement text longer than 20000 bytes.";
    } else if (rowsPerCommit < 1) {
        // A value of 0 would keep the inner loop from ever fetching, so no end of rows would be
        // seen and the outer loop would go on committing nothing.
        refusal = "SQLMGR: Rows per commit below 1.";
    } else if (std::strlen(table) > static_cast<size_t>(kSqlStmtTableMax)) {
        refusal = "SQLMGR: Table name longer than 212 characters.";
    }
    if (refusal) {
        badArgument(kDeleteFn, refusal);
        info.reset();
        if (handleVar) *handleVar = nullptr;
        result = 6005;
    }
    if (result != 0) {
        if (mask & kTrcLevelExit) kivDbTrcExit(kTrc, kFnExecDeleteWithCursor, result);
        return result;
    }

    // Declared outside the attempt loop, so a restart adds to the units that earlier attempts have
    // committed, and a success reports the sum.
    unsigned committed = 0;  // rows deleted in committed units
    bool force = false;
    int reprepared = 0;
    int retries = numRetry;
    // Each turn is a complete attempt. A restart is the one way to another turn; every other path
    // breaks out.
    for (;;) {
        info.reset();
        // After a lock timeout force is unchanged, so cached statements may be used again; once a
        // new preparation was required it stays true for all later attempts.
        result = getDeleteWithCurStmt(selectText, handleVar, info, table, force);
        if (result != 0) {
            *handleVar = nullptr;
            break;
        }
        if (kivDbDebug()) {
            std::printf("[zurSqlStmtMgr::execDeleteWithCursor] SELECT statement : %s\n", selectText);
            std::fflush(stdout);
        }
        const sqlStmtHandle* slot = *handleVar;
        const int n = slot->id;
        // The number indexes cached[] and selects the sections below, so it is checked before
        // either use.
        if (slotIdBad(n)) {
            badSlot(kDeleteFn, n);
            *handleVar = nullptr;
            result = 6005;
            break;
        }
        if (mask & kTrcLevelSqlData) {
            char second[256];
            ossSnprintf(second, sizeof second,
                        "table='%s' rows/commit=%d numretry=%d outda=0x%p inda=0x%p sqlcode=%d", table,
                        rowsPerCommit, retries, static_cast<void*>(&outDA), static_cast<void*>(inDA),
                        ca.sqlcode);
            traceHandle(kFnExecDeleteWithCursor, "EXEC DELETEWITHCURSOR", slot, second);
        }

        // One pass of the deletion; a negative SQLCODE leaves it at once.
        bool endFlag = false;
        // A lambda lets an error leave both nested loops with one return while ca keeps the
        // failing call's SQLCODE for the classification below.
        [&] {
            call(SQLA_OPEN, holdSection(n), inDA, nullptr, ca);
            if (ca.sqlcode < 0) return;
            cached[n].cursorOpen = 1;
            while (!endFlag) {
                // With rowsPerCommit 100 and 250 rows the units are 100, 100 and 50, and the 251st
                // FETCH ends the pass. With exactly 200 rows a third unit of 0 rows is still
                // committed.
                unsigned unitRows = 0;
                while (unitRows < static_cast<unsigned>(rowsPerCommit) && ca.sqlcode == 0) {
                    call(SQLA_FETCH, holdSection(n), nullptr, &outDA, ca);
                    if (ca.sqlcode < 0) return;
                    if (ca.sqlcode != 0) break;
                    // Deletes the row the cursor stands on, so it has to follow a successful FETCH
                    // directly.
                    call(SQLA_EXECUTE, deleteSection(n), nullptr, nullptr, ca);
                    if (ca.sqlcode < 0) return;
                    ++unitRows;
                }
                // Must be read before the COMMIT, which overwrites ca and with it the +100 of the
                // FETCH.
                if (ca.sqlcode != 0) endFlag = true;
                call(SQLA_COMMIT, 0, nullptr, nullptr, ca);
                if (ca.sqlcode < 0) return;
                // Added after the COMMIT has succeeded, so rows of a failed unit do not enter the
                // count.
                committed += unitRows;
            }
            call(SQLA_CLOSE, holdSection(n), nullptr, nullptr, ca);
            if (ca.sqlcode < 0) return;
            cached[n].cursorOpen = 0;
        }();

        // The outcome by the SQLCODE of the last call.
        bool restart = false;
        // Normally runs once. It turns again when the COMMIT before a new preparation fails, so
        // that this newer SQLCODE is classified instead.
        for (;;) {
            if (ca.sqlcode == 0) {
                setSqlStmtInfo(info, ca, static_cast<int>(committed));
                result = 0;
            } else if (lockTimeoutRetryable(ca) && retries > 0) {
                // The new attempt opens the cursor again: close it first.
                --retries;
                // cancelFetch reports into a scratch structure, which keeps its outcome out of the
                // caller's info.
                sqlStmtInfoStruct scratch;
                cancelFetch(handleVar, scratch);
                restart = true;
            } else if (ca.sqlcode == -913 || ca.sqlcode == -911) {
                cached[n].cursorOpen = 0;
                result = 915;
            } else if ((ca.sqlcode == -518 || ca.sqlcode == -514) && reprepared < kSqlStmtMaxReprepare) {
                call(SQLA_COMMIT, 0, nullptr, nullptr, ca);
                if (ca.sqlcode < 0) continue;  // that COMMIT's SQLCODE decides
                ++reprepared;
                sqlStmtInfoStruct scratch;
                cancelFetch(handleVar, scratch);
                force = true;
                restart = true;
            } else if (ca.sqlcode == -925) {
                result = 952;
            } else if (lostDbConn(ca.sqlcode)) {
                result = 928;
            } else {
                result = 902;
            }
            break;
        }
        if (restart) continue;
        if (result != 0) {
            if (result != 915) debugFailure(ca, inDA, &outDA);
            // The pass broke off before the end of the rows, so the cursor may still be open. A
            // failure in the last COMMIT or in the CLOSE comes with endFlag set and skips this.
            if (!endFlag) {
                sqlStmtInfoStruct scratch;
                cancelFetch(handleVar, scratch);
            }
            // The count passed on is 0 even if earlier units were committed; those rows stay
            // deleted.
            info.reset();
            setSqlStmtInfo(info, ca, 0);
            *handleVar = nullptr;
        }
        break;
    }
    if (mask & kTrcLevelExit) kivDbTrcExit(kTrc, kFnExecDeleteWithCursor, result);
    return result;
}
