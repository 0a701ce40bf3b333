// kivsqldml.cpp - the statement manager's DML and DDL: one EXECUTE of the
// slot's plain section per call, with lock-timeout retries and a new
// preparation when the server no longer holds the statement.
#include <cstdio>

#include "kivdbreport.h"
#include "kivsqlstmt.h"
#include "kivzursqcall.h"
#include "ossString.h"
#include "zursql.h"

using namespace kivzursq;

// execDML (dml true) and execDDL share every step; they differ in the
// SQLDA, the 414 class of +100 and what a success leaves in info.
int zurSqlStmtMgr::execStatement(bool dml, const char* text, sqlStmtHandle** handleVar,
                                 sqlStmtInfoStruct& info, sqlda* inDA, int numRetry) {
    const uint16_t fn = dml ? kFnExecDML : kFnExecDDL;
    const char* function = dml ? "zurSqlStmtMgr::execDML" : "zurSqlStmtMgr::execDDL";
    const unsigned mask = kivDbTrcEntry(kTrc, fn);
    int result = 0;
    // A missing text also clears the caller's handle, so a handle left from an earlier call cannot
    // be mistaken for this statement's.
    if (!text) {
        badArgument(function, "SQLMGR: Statement text not specified.");
        if (handleVar) *handleVar = nullptr;
        result = 6005;
    } else if (!handleVar) {
        badArgument(function, "SQLMGR: Statement was not provided.");
        result = 6005;
    }
    if (result != 0) {
        if (mask & kTrcLevelExit) kivDbTrcExit(kTrc, fn, result);
        return result;
    }
    sqlca ca;
    // The trace below prints ca.sqlcode before the first EXECUTE, so it needs a value. On later
    // turns it shows the code that caused the repetition.
    ca.sqlcode = 0;
    bool force = false;
    int reprepared = 0;
    // A turn prepares or finds the statement and executes it once. The two continue statements
    // below repeat it for different reasons and have separate limits: numRetry for lock timeouts
    // and reprepared for lost statements.
    for (;;) {
        info.reset();
        // Called again on each turn, since force may have changed and the handle has to name a
        // prepared slot before the EXECUTE.
        result = getPreparedStmt(text, handleVar, info, force, 0);
        if (result != 0) break;
        if (kivDbDebug()) {
            std::printf("[%s] NOW executing: %s\n", function, text);
            std::fflush(stdout);
        }
        const sqlStmtHandle* slot = *handleVar;
        const int n = slot->id;
        if (slotIdBad(n)) {
            badSlot(function, n);
            result = 6005;
            break;
        }
        if (mask & kTrcLevelSqlData) {
            char second[256];
            if (dml)
                ossSnprintf(second, sizeof second, "numretry=%d inda=0x%p sqlcode=%d", numRetry,
                            static_cast<void*>(inDA), ca.sqlcode);
            else
                ossSnprintf(second, sizeof second, "numretry=%d sqlcode=%d", numRetry, ca.sqlcode);
            traceHandle(fn, dml ? "EXEC DML" : "EXEC DDL", slot, second);
        }
        // DDL takes no parameter markers here, so its input SQLDA is passed as null.
        call(SQLA_EXECUTE, plainSection(n), dml ? inDA : nullptr, nullptr, ca);

        if (ca.sqlcode == 0) {
            // sqlerrd[2] is where Db2 puts the number of rows affected. For DDL a success leaves
            // info as reset.
            if (dml) setSqlStmtInfo(info, ca, ca.sqlerrd[2]);
            break;
        }
        // With numRetry 2 and a lasting lock timeout the statement is executed three times; then
        // the code falls through to the checks below.
        if (lockTimeoutRetryable(ca) && numRetry > 0) {
            --numRetry;
            continue;
        }
        // force makes the next turn prepare the text anew instead of accepting the cached
        // statement, which the server would refuse again.
        if ((ca.sqlcode == -518 || ca.sqlcode == -514) && reprepared < kSqlStmtMaxReprepare) {
            ++reprepared;
            force = true;
            continue;
        }
        // Reached when the code is not retryable or the retries are used up. The caller sees 915
        // and can tell lock trouble from other failures.
        if (ca.sqlcode == -913 || ca.sqlcode == -911) {
            result = 915;
        } else if (dml && ca.sqlcode == 100) {
            // No row matched. This is an answer and not a failure, so info is filled as for a
            // success and the handle survives the cleanup after the loop.
            setSqlStmtInfo(info, ca, ca.sqlerrd[2]);
            result = 414;
            break;
        } else {
            // Takes all other nonzero codes, positive warnings included, and for DDL also +100.
            result = lostDbConn(ca.sqlcode) ? 928 : 902;
            if (kivDbDebug()) debugFailure(ca, dml ? inDA : nullptr, nullptr);
        }
        setSqlStmtInfo(info, ca, 0);
        break;
    }
    // A null handle makes the next call start without this slot. Result 414 is exempt because the
    // statement ran and can be executed again.
    if (result != 0 && result != 414) *handleVar = nullptr;
    if (mask & kTrcLevelExit) kivDbTrcExit(kTrc, fn, result);
    return result;
}

// Returns 0 when rows were affected, 414 when none matched, and otherwise an error code with the
// handle cleared.
int zurSqlStmtMgr::execDML(const char* text, sqlStmtHandle** handleVar, sqlStmtInfoStruct& info,
                           sqlda* inDA, int numRetry) {
    return execStatement(true, text, handleVar, info, inDA, numRetry);
}

// Passes no SQLDA, and a success is recognised by the return value 0 alone.
int zurSqlStmtMgr::execDDL(const char* text, sqlStmtHandle** handleVar, sqlStmtInfoStruct& info,
                           int numRetry) {
    return execStatement(false, text, handleVar, info, nullptr, numRetry);
}
