// kivload_target.cpp - the UPDANY signal row and the DELETE of the target.
//
// The signal row and the DELETE form one unit of work on the target: the
// connect of updany_signal_table commits what came before, the INSERT opens
// the unit and the COMMIT after the DELETE ends it.  When the DELETE fails,
// nothing commits the signal row; it stays uncommitted until the process
// ends.
#include "kivload_target.h"

#include <cstring>

#include "kivload_connect.h"
#include "kivload_control.h"
#include "kivload_datalink.h"
#include "kivload_exec.h"
#include "kivload_files.h"
#include "kivload_state.h"

namespace kivload {

const char* const kSignalTimeQuery = "SELECT COUNT(*), CURRENT TIMESTAMP FROM RURORU.SYSDUMMY1";

namespace {

const sqla_rtinfo kRuntimeInfo{};

constexpr size_t kStmtCapacity = sizeof temp_stmt.data;

// One call of the time-stamp cursor on ca (its own communication area).
void timeCursorCall(uint16_t callType, struct sqlca& ca, int32_t* count = nullptr,
                    char* stamp = nullptr, size_t stampSize = 0) {
    sqlastrt(kivloadProgramId(), &kRuntimeInfo, &ca);
    if (callType == SQLA_PREPARE)
        sqlastls(static_cast<uint16_t>(std::strlen(temp_stmt.data)), temp_stmt.data, nullptr);
    if (callType == SQLA_FETCH) {
        sqla_setdata_list vars[2] = {
            {count, nullptr, SQL_TYP_INTEGER, sizeof *count},
            {stamp, nullptr, SQL_TYP_CSTR, static_cast<uint32_t>(stampSize)},
        };
        sqlaaloc(SQLA_OUTPUT_DA, 2, 21, nullptr);
        sqlasetdata(SQLA_OUTPUT_DA, 0, 2, vars, nullptr, nullptr);
    }
    sqlacall(callType, kSectSignalTime, 0, callType == SQLA_FETCH ? SQLA_OUTPUT_DA : 0, nullptr);
    sqlastop(nullptr);
}

// Puts text into temp_stmt; false when it does not fit.
bool setStatement(const char* text) {
    const size_t n = std::strlen(text);
    if (n >= kStmtCapacity)
        return false;
    std::memcpy(temp_stmt.data, text, n + 1);
    temp_stmt.length = static_cast<uint16_t>(n);
    return true;
}

void finishStatement() { temp_stmt.length = static_cast<uint16_t>(std::strlen(temp_stmt.data)); }

}  // namespace

int updany_signal_table() {
    rc = 0;
    trace("\n Entering updany_signal_table\n");

    // The target is already the current connection; connecting again
    // commits whatever came before the signal row.
    int connectRc = connect_db(trg_srvr);
    if (connectRc != 0) {
        trace(" Exiting updany_signal_table with return code %d\n", connectRc);
        rc = connectRc;
        return rc;
    }

    trace("  Obtaining current timestamp\n");
    struct sqlca signalCa{};
    int32_t count = 0;
    // 26 characters and the terminator; stays empty when the fetch fails,
    // and the INSERT's own checks then decide.
    char sigTm[27] = "";
    setStatement(kSignalTimeQuery);
    timeCursorCall(SQLA_PREPARE, signalCa);
    timeCursorCall(SQLA_OPEN, signalCa);
    timeCursorCall(SQLA_FETCH, signalCa, &count, sigTm, sizeof sigTm);
    timeCursorCall(SQLA_CLOSE, signalCa);
    sigTm[sizeof sigTm - 1] = '\0';

    const char* sigType = "CMD";
    const char* sigSubType = "UPDANY";
    const char* sigInp = app_qual;
    const char sigState = 'P';
    trace("  UPDANY: tgtCapSchema = %s\n", tgtCapSchema);
    trace("  UPDANY: sigTm        = %s\n", sigTm);
    trace("  UPDANY: sigType      = %s\n", sigType);
    trace("  UPDANY: sigSubType   = %s\n", sigSubType);
    trace("  UPDANY: sigInp       = %s\n", sigInp);
    trace("  UPDANY: sigState     = %c\n", sigState);

    // The schema is a name from the control tables and the values come from
    // the command line and the server: quoted, never pasted in as SQL.
    const char state[2] = {sigState, '\0'};
    bool fits = setStatement("INSERT INTO ") &&
                appendQuoted(temp_stmt.data, kStmtCapacity, tgtCapSchema, '"');
    if (fits) {
        std::strcat(temp_stmt.data,
                    ".VIDOZUR_SIGNAL (SIGNAL_TIME, SIGNAL_TYPE, SIGNAL_SUBTYPE, SIGNAL_INPUT_IN, "
                    "SIGNAL_STATE) VALUES (");
        const char* values[] = {sigTm, sigType, sigSubType, sigInp, state};
        for (size_t i = 0; fits && i < sizeof values / sizeof values[0]; ++i) {
            if (i > 0)
                std::strcat(temp_stmt.data, ", ");
            fits = appendQuoted(temp_stmt.data, kStmtCapacity - 2, values[i], '\'');
        }
        std::strcat(temp_stmt.data, ")");
    }
    finishStatement();

    // The schema has at most 128 characters and the values at most 26, so
    // the statement fits the buffer; a statement cut short is never run.
    if (!fits) {
        trace("  ERR: the signal INSERT does not fit its statement buffer");
        rc = kRcGeneralError;
    } else if (execImmediate(temp_stmt.data, signalCa) != 0) {
        // Any non-zero SQLCODE, a warning too, fails the signal.
        trace("  ERR: %s failed, sqlcode is %d, sqlstate is %.5s", temp_stmt.data, signalCa.sqlcode,
              signalCa.sqlstate);
        trace("  Statement: %s", temp_stmt.data);
        prt_err(&signalCa);
        rc = kRcGeneralError;
    }
    trace(" Exiting updany_signal_table with return code %d\n", rc);
    return rc;
}

int delete_target() {
    rc = 0;
    trace("\n Empty the target table (delete_target)");

    // DATALINK values can only come from an export file: a target that the
    // DATALINK step could not fill afterwards is left as it is.
    if (numDatalinkCol > 0 && check_Datalink() != 0) {
        rc = kRcGeneralError;
        trace(" Exiting delete_target with return code %d\n", rc);
        return rc;
    }

    const int signalRc = updany_signal_table();
    if (signalRc != 0) {
        rc = signalRc;
        trace(" Exiting delete_target with return code %d\n", rc);
        return rc;
    }

    setStatement("DELETE FROM ");
    appendQuoted(temp_stmt.data, kStmtCapacity, trg_owner, '"');
    std::strcat(temp_stmt.data, ".");
    appendQuoted(temp_stmt.data, kStmtCapacity, trg_tbl, '"');
    finishStatement();

    execImmediate(temp_stmt.data, sqlca);
    if (sqlca.sqlcode == 0 || sqlca.sqlcode == 100) {
        // 100: the table was already empty.  The COMMIT's outcome is not examined.
        commitWork(sqlca);
    } else {
        trace("  ERR: %s failed, sqlcode is %d, sqlstate is %.5s", temp_stmt.data, sqlca.sqlcode,
              sqlca.sqlstate);
        trace("  Statement: %s", temp_stmt.data);
        prt_err();
        rc = kRcGeneralError;
    }
    trace(" Exiting delete_target with return code %d\n", rc);
    return rc;
}

}  // namespace kivload
