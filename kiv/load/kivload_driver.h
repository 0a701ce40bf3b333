// kivload_driver.h - the main routine of the load utility kivload.
//
// The replication apply program starts kivload when one target table of a
// subscription set must be refilled from scratch.  kivloadMain() takes the
// fourteen positional arguments and the select words, runs the steps of the
// full refresh in their fixed order (passwords, ini file, control tables,
// source, the refresh's SELECT, load-type choice, export, target emptying,
// DATALINK copy, load or import) and ends every run, successful or not,
// with the same end sequence: the work files are removed (not for load type
// 3, which writes none), the end lines are written, and rc is the exit code.
//
// The texts the driver itself writes live here, so that the program and its
// tests read the same source.
#ifndef KIV_LOAD_KIVLOAD_DRIVER_H
#define KIV_LOAD_KIVLOAD_DRIVER_H

namespace kivload {

// Runs one full refresh from the command line and returns its exit code:
// 0 refreshed; 1 the caller must refresh the table itself; 98 to 115 a
// failure (the message file tells which step failed).
int kivloadMain(int argc, char** argv);

// Message-file lines at the start of the run, in this order.
inline constexpr const char* kMsgStartBanner = " *** KIVLOAD Exit ***";
inline constexpr const char* kMsgStartedAt = "  -- Started at    : \"%s\"";
inline constexpr const char* kMsgApplyQualifier = "  -- Applyqualifier: %s";
inline constexpr const char* kMsgSubsetName = "  -- Subset name   : %s";
inline constexpr const char* kMsgTargetServer = "  -- Target Server : %s";
inline constexpr const char* kMsgTargetTable = "  -- Target Table  : %s.%s \n ";

// Written before the end lines when a run fails after it emptied the target
// (a target of another product, a nickname, a DATALINK run): the target has
// no rows now, and only a rerun refills it.
inline constexpr const char* kMsgTargetLeftEmpty =
    "  ERR: The target table was emptied but the refresh did not complete; rerun the full refresh";

// Written when an ending signal (SIGTERM, SIGINT, SIGHUP) stopped the run
// before its last step ended (the run then ends with 98), or came while
// its last step ran, which completed the refresh: the number and name of
// the signal.
inline constexpr const char* kMsgStoppedBySignal =
    "  ERR: kivload was stopped by signal %d (%s) before the refresh completed";
inline constexpr const char* kMsgSignalAfterLastStep =
    "  WRN: kivload received signal %d (%s) while its last step ran; that step completed the run";

// Message-file lines at the end of the run.
inline constexpr const char* kMsgExiting = " *** Exiting KIVLOAD : Return Code is: %d";
inline constexpr const char* kMsgEndedAt = "  -- Ended at: \"%s\"\n\n";

// Trace lines of the driver (only when tracing).
inline constexpr const char* kTrcStars = "\n ***************************************\n";
inline constexpr const char* kTrcCompiled = "KIVLOAD program compiled at \"%s on %s\" ";
inline constexpr const char* kTrcArgc = "\nargc = %d";
inline constexpr const char* kTrcSelectWords = "sql       = %s\n";
inline constexpr const char* kTrcActionText = "load/import string: %s";
inline constexpr const char* kTrcExiting = "Exiting KIVLOAD : Return Code is: %d\n\n\n";

// The names under which the start trace lists arguments 0 to 14, each
// written as "<name>= <argument>".
inline constexpr const char* kTrcArgumentNames[15] = {
    "pgmname   ", "trg_srvr  ", "trg_owner ", "trg_tbl   ", "trc       ",
    "src_srvr  ", "src_owner ", "src_table ", "cntl_srvr ", "app_qual  ",
    "set_name  ", "apply_path", "loadx_type", "pwdfile   ", "dl_flag   ",
};

}  // namespace kivload

#endif
