// kivload_state.h - the run state of the load utility kivload.
//
// kivload keeps all state of its single pass in file-scope records that live
// for the whole process; every step of the utility reads and writes them
// directly.  This header declares those records with their widths, the
// argument copy that fills them (copy_arguments), and resetRunState(), which
// puts every record back to its state at process start.
//
// Widths: a record of "at most N characters" holds N characters and a
// terminating zero.  Every copy into a record is bounded: copy_arguments()
// refuses an over-long argument instead of cutting or overflowing it.
#ifndef KIV_LOAD_KIVLOAD_STATE_H
#define KIV_LOAD_KIVLOAD_STATE_H

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sqlca.h"

struct PasswordEntry;  // the password reader's result record (kivpwd.h)

namespace kivload {

// Widths of the positional arguments, in characters.
constexpr int kAliasWidth = 8;       // trg_srvr, src_srvr, cntl_srvr
constexpr int kNameWidth = 128;      // owners and table names
constexpr int kQualWidth = 18;       // app_qual, set_name
constexpr int kLoadTypeWidth = 6;    // loadx_type
// The apply path and the password file name have no width of their own; their
// lengths are kept in 16-bit records, which bounds them.
constexpr int kPathWidth = 32767;
constexpr int kArgumentCount = 14;   // positional arguments before the select words

// A counted statement text: a 16-bit length, up to N characters and a
// terminating zero byte.
template <int N>
struct varText {
    uint16_t length;
    char data[N + 1];
    static constexpr int capacity = N;
};

// Exit codes of the run (the caller acts on them).
constexpr int kRcOk = 0;
constexpr int kRcAlternateRefresh = 1;
constexpr int kRcGeneralError = 98;
constexpr int kRcPasswordFile = 99;
constexpr int kRcConnectWithEntry = 100;
constexpr int kRcConnectNoFile = 101;
constexpr int kRcConnectNoEntry = 102;

// ---- Positional arguments -------------------------------------------------
extern char trg_srvr[kAliasWidth + 1];    // 1: target alias
extern char trg_owner[kNameWidth + 1];    // 2
extern char trg_tbl[kNameWidth + 1];      // 3
extern int16_t trc;                       // 4: 1 unless the argument is exactly "no"
extern char src_srvr[kAliasWidth + 1];    // 5: source alias
extern char src_owner[kNameWidth + 1];    // 6
extern char src_table[kNameWidth + 1];    // 7
extern char cntl_srvr[kAliasWidth + 1];   // 8: control-server alias
extern char app_qual[kQualWidth + 1];     // 9
extern char set_name[kQualWidth + 1];     // 10
extern std::string apply_path;            // 11: with "/" appended unless empty
extern char loadx_type[kLoadTypeWidth + 1];  // 12
extern std::string pwdfile;               // 13: empty when none was named
extern int32_t numDatalinkCol;            // 14
extern uint16_t strlen_applypath;         // length of argument 11 as given
extern uint16_t strlen_pwdfile;           // length of pwdfile (0: none)

// ---- Return codes and buffers ----------------------------------------------
extern int32_t rc;           // the run's return code and so its exit code
extern int32_t xCryptRc;     // what starting the crypto context returned; not examined
// The ending signal (SIGTERM, SIGINT or SIGHUP) that asked the run to stop,
// or 0: set by kivload's handler of those signals, read by the driver
// between the steps and by the wait for the copy exit, which ends the run in
// order (the exit stopped, the work files removed, the end lines written).
extern volatile sig_atomic_t stopSignal;
extern varText<32767> sql;       // select words, then the refresh's own SELECT
extern varText<9001> sql_repl;   // load or import action text
extern varText<31999> temp_stmt; // work buffer for single statements
constexpr int kMsgBufferSize = 1024;
extern char msg_buffer[kMsgBufferSize];  // message texts of the client library
constexpr int kTimestampSize = 20;
extern char timestmpstr[kTimestampSize]; // "%Y/%m/%d %H:%M:%S"
extern int16_t num_stmt;     // passes: always 1
extern int16_t curr_stmt;    // the pass, 0 during it
extern struct ::sqlca sqlca; // the program's shared communication area

// ---- Work-file names and open files (kivload_files.h) ------------------------
extern std::string DATAFILE, datafile, DATAFILE2, DLINFILE, DLOUTFILE;
extern std::string EMSGFILE, IMSGFILE, sLMSGFILE, gLMSGFILE, trcname;
extern FILE* floadxmsg;      // the message file, or null (lines then go to stderr)
extern FILE* ftrc;           // the trace file, or null (lines then go to stdout)

// ---- Passwords and connects (kivload_connect.h) --------------------------------
extern PasswordEntry* pw;    // found entries, newest first
extern uint8_t fnd_pwd_file; // 1 while a password file could be read
extern int pwd_open_errno;   // why the password file could not be opened (0: it could)
extern std::string pwd_folder_refusal;  // the folder check's text when its folder was refused
extern uint8_t fnd_pwd;      // connect_db found an entry for its alias
constexpr int kConnectFieldWidth = 18;   // user id and password of CONNECT
extern char cServer[kAliasWidth + 1];
extern char cUsrid[kConnectFieldWidth + 1];
extern char cPwd[kConnectFieldWidth + 1];

// Puts every record back to its state at process start (closing nothing: the
// files stay open for the process, as the utility never closes them).
void resetRunState();

// Step 1 of the run: copies the fourteen positional arguments and the select
// words (argv[15] on) into their records.  Returns 0, or 98 when there are
// fewer than fourteen arguments, an argument is longer than its width, the
// DATALINK count does not fit 32 bits or the select words do not fit sql.
// On 98 nothing is copied, rc is 98, and a line saying what was wrong goes
// to standard error and, when the arguments name it (apply path and
// qualifier usable), to the program's message file, which is then open for
// the end lines of the run.
int copy_arguments(int argc, char** argv);

// The texts of copy_arguments' refusals.
extern const char* const kMsgTooFewArguments;   // "%s": "1 was", "13 were"
extern const char* const kMsgArgumentsDescribed;  // the line after it: where they are described
extern const char* const kMsgArgumentTooLong;   // position, name, length, width
extern const char* const kMsgDatalinkRange;     // the argument
extern const char* const kMsgSelectTooLong;     // length, width

}  // namespace kivload

#endif
