// kivsqlcursor.cpp - the statement manager's cursors: execFetch (one row per
// call, the cursor opened on the first), cancelFetch and execFetchOne.
//
// A cursor is named only by its section: n+1 for the slot's plain cursor,
// n+101 for its cursor WITH HOLD.  The slot's cursorOpen flag follows the
// cursor; a read that ends in a failure closes the cursor it opened before
// the caller's handle variable is cleared, so no open cursor is left that
// no caller can reach.
#include <cstdio>

#include "kivdbreport.h"
#include "kivsqlstmt.h"
#include "kivzursqcall.h"
#include "ossString.h"
#include "zursql.h"

using namespace kivzursq;

int zurSqlStmtMgr::closeCursor(int section, sqlca& ca) {
    call(SQLA_CLOSE, static_cast<uint16_t>(section), nullptr, nullptr, ca);
    return ca.sqlcode;
}

void zurSqlStmtMgr::traceHandle(uint16_t function, const char* label, const sqlStmtHandle* slot,
                                const char* second) {
    char desc[256];
    slot->toString(sizeof desc, desc, nullptr);
    char text[256];
    ossSnprintf(text, sizeof text, "%s", second);
    kivDbTrcData2(kTrc, function, label, kTrcLevelSqlData, {kTrcObjText, sizeof desc, desc},
                  {kTrcObjText, sizeof text, text});
}

int zurSqlStmtMgr::execFetch(const char* text, sqlStmtHandle** handleVar, sqlStmtInfoStruct& info,
                             sqlda& outDA, sqlda* inDA, KIVBOOL withHold, int numRetry) {
    const unsigned mask = kivDbTrcEntry(kTrc, kFnExecFetch);
    int result = 0;
    if (!text) {
        badArgument("zurSqlStmtMgr::execFetch", "SQLMGR: Statement text not specified");
        result = 6005;
    } else if (!handleVar) {
        badArgument("zurSqlStmtMgr::execFetch", "SQLMGR: No Statement handl;e provided.");
        result = 6005;
    }
    if (result != 0) {
        if (mask & kTrcLevelExit) kivDbTrcExitNoValue(kTrc, kFnExecFetch);
        return result;
    }
    if (kivDbDebug()) {
        std::printf("[zurSqlStmtMgr::execFetch] NOW executing: %s\n", text);
        std::fflush(stdout);
    }
    sqlca ca;
    ca.sqlcode = 0;
    bool force = false;
    int reprepared = 0;
    for (;;) {
        info.reset();
        // The rows after the first find the handle owning the most recently
        // used slot, which the first row prepared: nothing is looked up,
        // moved or prepared again (getPreparedStmt would change nothing).
        if (force || *handleVar != lruTail || lruTail->owner != handleVar) {
            result = getPreparedStmt(text, handleVar, info, force, withHold);
            if (result != 0) break;
        }
        sqlStmtHandle* slot = *handleVar;
        const int n = slot->id;
        if (slotIdBad(n)) {
            badSlot("zurSqlStmtMgr::execFetch", n);
            result = 6005;
            break;
        }
        bool cursorOpen = cached[n].cursorOpen != 0;
        if (mask & kTrcLevelSqlData) {
            char second[256];
            ossSnprintf(second, sizeof second,
                        "cursoropen=%s numretry=%d withhold=%s outda=0x%p inda=0x%p sqlcode=%d",
                        cursorOpen ? "Y" : "N", numRetry, withHold ? "Y" : "N",
                        static_cast<void*>(&outDA), static_cast<void*>(inDA), ca.sqlcode);
            traceHandle(kFnExecFetch, "EXEC FETCH", slot, second);
        }
        const int section = withHold ? holdSection(n) : plainSection(n);
        bool decided = false;  // the SQLCODE in ca is the one to judge
        if (!cursorOpen) {
            call(SQLA_OPEN, static_cast<uint16_t>(section), inDA, nullptr, ca);
            if (ca.sqlcode < 0) decided = true;
            else cursorOpen = true;  // an OPEN warning is not reported
        }
        if (!decided) {
            call(SQLA_FETCH, static_cast<uint16_t>(section), nullptr, &outDA, ca);
            if (ca.sqlcode == 100) {
                // End of the rows: the FETCH's SQLCA is the status; the
                // CLOSE's SQLCODE is judged below.
                setSqlStmtInfo(info, ca, 0);
                cursorOpen = false;
                result = 414;
                closeCursor(section, ca);
            }
        }
        cached[n].cursorOpen = cursorOpen ? 1 : 0;
        if (ca.sqlcode == 0) break;

        debugFailure(ca, inDA, &outDA);
        if (lockTimeoutRetryable(ca) && numRetry > 0) {
            --numRetry;
            continue;
        }
        if ((ca.sqlcode == -518 || ca.sqlcode == -514) && reprepared < kSqlStmtMaxReprepare) {
            ++reprepared;
            force = true;
            continue;
        }
        if (ca.sqlcode == -913 || ca.sqlcode == -911) result = 915;
        else if (lostDbConn(ca.sqlcode)) result = 928;
        else if (ca.sqlcode == 438 || ca.sqlcode == -438) result = 414;
        else result = 905;
        setSqlStmtInfo(info, ca, 0);
        // The cursor does not outlive this read: +438 and -438 end it as the
        // end of the rows does, and a failure closes it before the caller's
        // handle variable is cleared (a lost connection has nothing left to
        // close).
        if (cached[n].cursorOpen) {
            if (result != 928) {
                sqlca closeCa;
                closeCursor(section, closeCa);
            }
            cached[n].cursorOpen = 0;
        }
        break;
    }
    if (result != 0 && result != 414) *handleVar = nullptr;
    if (mask & kTrcLevelExit) kivDbTrcExitNoValue(kTrc, kFnExecFetch);
    return result;
}

int zurSqlStmtMgr::cancelFetch(sqlStmtHandle** handleVar, sqlStmtInfoStruct& info) {
    const unsigned mask = kivDbTrcEntry(kTrc, kFnCancelFetch);
    info.reset();
    int result = 0;
    if (!handleVar || !*handleVar) {
        badArgument("zurSqlStmtMgr::cancelFetch", "SQLMGR: Statement handle was not provided.");
        result = 6005;
    } else if (slotIdBad((*handleVar)->id)) {
        badSlot("zurSqlStmtMgr::cancelFetch", (*handleVar)->id);
        result = 6005;
    } else {
        const sqlStmtHandle* slot = *handleVar;
        const int n = slot->id;
        if (mask & kTrcLevelSqlData) {
            char second[256];
            ossSnprintf(second, sizeof second, "cursoropen=%s, withhold=%s",
                        cached[n].cursorOpen ? "Y" : "N", cached[n].withHold ? "Y" : "N");
            traceHandle(kFnCancelFetch, "CANCEL FETCH", slot, second);
        }
        if (cached[n].cursorOpen) {
            sqlca ca;
            closeCursor(cached[n].withHold ? holdSection(n) : plainSection(n), ca);
            if (ca.sqlcode != 0) {
                if (kivDbDebug()) prn_sql_err(&ca);
                if (ca.sqlcode == -514 || ca.sqlcode == -501) {
                    result = 0;
                } else {
                    if (ca.sqlcode == -913 || ca.sqlcode == -911) result = 915;
                    else if (lostDbConn(ca.sqlcode)) result = 928;
                    else result = 902;
                    setSqlStmtInfo(info, ca, 0);
                }
            }
            cached[n].cursorOpen = 0;
        }
    }
    if (mask & kTrcLevelExit) kivDbTrcExitNoValue(kTrc, kFnCancelFetch);
    return result;
}

int zurSqlStmtMgr::execFetchOne(const char* text, sqlStmtHandle** handleVar,
                                sqlStmtInfoStruct& info, sqlda& outDA, sqlda* inDA, int numRetry) {
    const unsigned mask = kivDbTrcEntry(kTrc, kFnExecFetchOne);
    int result = execFetch(text, handleVar, info, outDA, inDA, 0, numRetry);
    if (result == 0) result = cancelFetch(handleVar, info);
    if (mask & kTrcLevelExit) kivDbTrcExit(kTrc, kFnExecFetchOne, result);
    return result;
}
