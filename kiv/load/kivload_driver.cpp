// kivload_driver.cpp - the main routine of kivload: the steps of a full
// refresh in their fixed order and the end sequence that every run reaches.
//
// The run is one pass on one thread.  Every step sets rc (0 for success) and
// a nonzero rc sends the run straight to the end sequence, which removes the
// work files (unless the load type is 3), writes the end lines and returns
// rc as the exit code.  The driver adds no lines of its own about a failure:
// the failing step has written them.
//
// Connections, in order: the control server (reading the capture schemas),
// the source (the CCD check), the control server again (the column lists),
// whatever the load-type checks connect to, the source again for the export,
// then the target, which stays current for the emptying, the DATALINK copy
// and the load or import.  Each connect commits the unit of work before it;
// the program issues no disconnect and no final commit.
#include "kivload_driver.h"

#include <signal.h>

#include <cstring>

#include "kivload_connect.h"
#include "kivload_control.h"
#include "kivload_datalink.h"
#include "kivload_export.h"
#include "kivload_files.h"
#include "kivload_ini.h"
#include "kivload_loadimp.h"
#include "kivload_loadtype.h"
#include "kivload_lob.h"
#include "kivload_probes.h"
#include "kivload_state.h"
#include "kivload_target.h"
#include "kivpwd.h"

namespace kivload {

namespace {

// Set once the target has been emptied by this run: a failure after that
// leaves the target without rows, and the message file says so.
bool targetEmptied = false;

bool loadTypeIs(const char* type) { return std::strcmp(loadx_type, type) == 0; }

// The ending signals a caller or an administrator stops a run with.  Their
// handler only records the signal: the run ends in order at its next step
// (a step under way - a connect, the export, the emptying, the load - is
// finished first; the copy exit is stopped at once, see runCopyExit).  The
// signal taken first is kept: it began the stop, and one taken later (a
// second Ctrl-C, a SIGTERM after it) changes nothing of it.  Two signals
// that are pending together (sent at nearly the same moment, or while
// kivload holds them around its wait for the copy exit) are taken lowest
// number first, whatever order they were sent in: the kernel keeps none
// among standard signals, so "taken first" is all kivload can know.  Each
// handler holds the other ending signals, so that no two of them
// interleave.
void onEndingSignal(int sig) {
    if (stopSignal == 0)
        stopSignal = sig;
}

// Installs the handler for each ending signal that the caller did not set
// to be ignored (as nohup does for SIGHUP, a shell for SIGINT of a
// background job), and lets them through should the caller have held them.
void catchEndingSignals() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
            continue;
        struct sigaction handler {};
        handler.sa_handler = onEndingSignal;
        sigemptyset(&handler.sa_mask);
        for (int other : {SIGTERM, SIGINT, SIGHUP})
            sigaddset(&handler.sa_mask, other);
        handler.sa_flags = SA_RESTART;
        sigaction(sig, &handler, nullptr);
        sigaddset(&ending, sig);
    }
    sigprocmask(SIG_UNBLOCK, &ending, nullptr);
}

const char* signalName(int sig) {
    return sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : sig == SIGHUP ? "SIGHUP" : "?";
}

// True (rc set to 98) when an ending signal has asked the run to stop.
bool stopAsked() {
    if (stopSignal == 0)
        return false;
    rc = kRcGeneralError;
    return true;
}

// Step 3: the start trace, before the work-file names are built.
void traceStart(int argc, char** argv) {
    trace("%s", kTrcStars);
    trace(kTrcCompiled, __TIME__, __DATE__);
    trace(kTrcArgc, argc);
    for (int i = 0; i <= kArgumentCount && i < argc; ++i)
        trace("%s= %s", kTrcArgumentNames[i], argv[i]);
    trace(kTrcSelectWords, sql.data);
}

// Step 4: the work-file names, the message file and its start lines.
void openMessageFile() {
    init();
    open_msgfile();
    gettimestamp(timestmpstr, sizeof timestmpstr);
    printkivloadmsg("%s", kMsgStartBanner);
    printkivloadmsg(kMsgStartedAt, timestmpstr);
    printkivloadmsg(kMsgApplyQualifier, app_qual);
    printkivloadmsg(kMsgSubsetName, set_name);
    printkivloadmsg(kMsgTargetServer, trg_srvr);
    printkivloadmsg(kMsgTargetTable, trg_owner, trg_tbl);
}

// Step 15: the single pass that moves the rows.  Returns the new rc.
int runPass() {
    // 15.1 The export-based load types export the source into the IXF file.
    if (loadTypeIs("4") || loadTypeIs("5")) {
        if (stopAsked() || (rc = connect_db(src_srvr)) != 0)
            return rc;
        if (stopAsked() || (rc = invoke_EXPORT()) != 0)
            return rc;
    }
    // 15.2 The target stays the current connection from here on.
    if (stopAsked() || (rc = connect_db(trg_srvr)) != 0)
        return rc;
    // 15.3 A target that the load or import cannot replace itself is emptied
    // first: a server of another edition, a nickname (the import can only
    // insert into its remote table), or a table with DATALINK columns.
    // The work files that a program other than kivload opens by name, or
    // that are made after the emptying, go into a folder of the run's own
    // first: nothing another user puts in the apply path can then fail the
    // refresh once the target is empty, or be written through by the exit.
    if (ptrgtConfig->sameProduct == 0 || ptrgtConfig->nickname != 0 || numDatalinkCol > 0) {
        if (stopAsked() || (rc = make_run_folder()) != 0)
            return rc;
        if (stopAsked() || (rc = delete_target()) != 0)
            return rc;
        targetEmptied = true;
    }
    // 15.4 The files the DATALINK values point to are copied.
    if (numDatalinkCol > 0) {
        if (stopAsked() || (rc = copy_Datalink()) != 0)
            return rc;
    }
    // 15.5 The action text of the load or import.
    if (stopAsked() || (rc = build_action_text()) != 0)
        return rc;
    if (trc)
        trace(kTrcActionText, sql_repl.data);
    // 15.6 Fill the target.
    if (stopAsked())
        return rc;
    rc = loadTypeIs("5") ? invoke_IMPORT() : invoke_LOAD();
    return rc;
}

// Steps 5 to 15.  Returns the run's rc.
int runSteps() {
    // 5. A failure to start the crypto context does not stop the run.
    if (stopAsked())
        return rc;
    xCryptRc = initCryptContext();
    rc = 0;
    // 6. Passwords of the three aliases (upper-cased in place when the
    // password file can be read).
    if (stopAsked() || (rc = getPasswords(src_srvr, trg_srvr, cntl_srvr)) != 0)
        return rc;
    // 7. The ini file.
    if (stopAsked() || (rc = parse_inifile(src_srvr, cntl_srvr, trg_srvr)) != 0)
        return rc;
    // 8. The capture schemas, on the control server.
    if (stopAsked() || (rc = get_CapSchema()) != 0)
        return rc;
    // 9. The source.
    if (stopAsked() || (rc = connect_db(src_srvr)) != 0)
        return rc;
    // 10. Whether the source is a CCD table.  Its return code is not
    // examined: an SQL error is reported by the step and only leaves the
    // flag other than 1; the next step sets rc afresh.
    isSrcCCD = static_cast<int16_t>(checkCCD());
    // 11. The control server again.
    if (stopAsked() || (rc = connect_db(cntl_srvr)) != 0)
        return rc;
    // 12. Column lists, target structure and predicates.
    if (stopAsked() || (rc = BuildSrcTgtCols()) != 0)
        return rc;
    // 13. The refresh's own SELECT replaces the select words in sql.
    if (stopAsked() || (rc = build_refresh_select()) != 0)
        return rc;
    // 14. Check or choose the load type; may rewrite sql for a cross-load
    // from a nickname.
    if (stopAsked() || (rc = runapplychecks()) != 0)
        return rc;
    // 15. The pass (there is exactly one).
    for (curr_stmt = 0; curr_stmt < num_stmt; ++curr_stmt) {
        if ((rc = runPass()) != 0)
            break;
    }
    return rc;
}

// Step 16.2: the end lines, the second with a fresh time stamp.
void writeEndLines() {
    if (trc)
        trace(kTrcExiting, rc);
    printkivloadmsg(kMsgExiting, rc);
    gettimestamp(timestmpstr, sizeof timestmpstr);
    printkivloadmsg(kMsgEndedAt, timestmpstr);
}

}  // namespace

int kivloadMain(int argc, char** argv) {
    rc = 0;
    stopSignal = 0;
    catchEndingSignals();
    clearMediaList(LobPathList);
    clearMediaList(LobFileList);

    // 1. The arguments.  An argument list that cannot be taken (fewer than
    // fourteen arguments, or one too wide for its record) has been reported
    // by the copy; no work-file name exists yet, so nothing is removed.
    if (copy_arguments(argc, argv) != 0) {
        writeEndLines();
        return rc;
    }

    // Every file of the run lies in the apply path: a folder where others
    // could rename or remove the run's files is refused before any file is
    // made there, and the run ends with 98 (its lines on standard error).
    if ((rc = vet_apply_path()) != 0) {
        writeEndLines();
        return rc;
    }

    // 2. and 3. Tracing is off only for exactly "no".
    if (trc) {
        open_tracefile();
        traceStart(argc, argv);
    }

    // 4. Work-file names and the message file.
    openMessageFile();

    targetEmptied = false;
    runSteps();
    // A run that an ending signal cut short ends with 98, whatever step it
    // was in; one whose last step ended meanwhile has done its work.
    if (const int sig = stopSignal; sig != 0) {
        if (rc != 0 && rc != kRcAlternateRefresh) {
            rc = kRcGeneralError;
            trace(kMsgStoppedBySignal, sig, signalName(sig));
            printkivloadmsg(kMsgStoppedBySignal, sig, signalName(sig));
        } else {
            trace(kMsgSignalAfterLastStep, sig, signalName(sig));
            printkivloadmsg(kMsgSignalAfterLastStep, sig, signalName(sig));
        }
    }
    if (rc != 0 && targetEmptied)
        printkivloadmsg("%s", kMsgTargetLeftEmpty);

    // 16. The end sequence, reached from every step.  Load type 3 (given or
    // chosen) writes no data file, and its run removes nothing.
    if (!loadTypeIs("3"))
        file_cleanup();
    remove_run_folder();
    writeEndLines();
    return rc;
}

}  // namespace kivload
