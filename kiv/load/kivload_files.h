// kivload_files.h - work-file names, message and trace writers, clean-up.
//
// Every file kivload creates or names lies under the apply path.  The
// program reports through two writers: printkivloadmsg() for the message file
// the user reads and trace() for the optional trace file.  Both cut their
// output into lines of at most 130 characters and flush as they go, so the
// files show the progress of a run that is still going.
#ifndef KIV_LOAD_KIVLOAD_FILES_H
#define KIV_LOAD_KIVLOAD_FILES_H

#include <cstddef>

struct sqlca;

namespace kivload {

constexpr int kLineWidth = 130;          // output lines are broken at blanks within this width
constexpr int kWriterBufferSize = 65534; // a formatted message holds at most 65,533 characters

// Builds the work-file names from apply_path, app_qual, set_name and
// cntl_srvr (all but trcname) and sets datafile to DATAFILE.
void init();

// Builds gLMSGFILE alone (init() builds it too).
void build_msgfile_name();

// Vets the apply path as a folder to work in (ossSafeFolderCheck: this
// user's or root's, and with the sticky bit when every user may write it;
// every folder above it with the sticky bit as well when its group may
// write it, since the load names its files by the whole path again),
// before any file is opened there.  0 when it may be used; otherwise writes
// kMsgApplyPathRefused with the folder and the reason to standard error and
// returns 98.
int vet_apply_path();

// Why a file of the apply path was not read, when that was a refusal of the
// safe read (ossSafeOpenReason) or a folder at the file's name ("a folder");
// NULL for any other error (a missing file).
const char* refusal_reason(int error);

// Builds trcname and opens the trace file for reading and appending.  When it
// cannot be opened ftrc stays null and trace lines go to standard output.
void open_tracefile();

// Opens gLMSGFILE for reading and appending (created when missing).  When it
// cannot be opened floadxmsg stays null and message lines go to standard
// error, so that nothing the user is to see is lost; the run goes on.
void open_msgfile();

// Writes a formatted message to the message file (or standard error) in
// lines of at most 130 characters and flushes it.  An empty message writes
// nothing but still flushes.  A message of kMsgFileName (a file's name on a
// line of its own) is written whole on its line, never broken, whatever the
// name holds and however long it is: the name can be copied from the file.
void printkivloadmsg(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same for the trace file (or standard output) when tracing is on;
// nothing when it is off.  A kMsgFileName line is written whole here too.  Standard output is not flushed by the writer.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports the client library's message text for a communication area (the
// program's shared sqlca when ca is null): the WARNING form for a positive
// SQLCODE, else the ERROR form; to the trace first when tracing, then always
// to the message file.  Nothing when the library has no text for it.
void prt_err(struct sqlca* ca = nullptr);

// Writes the local time as "%Y/%m/%d %H:%M:%S" into buffer (at most size
// bytes with the terminating zero).
void gettimestamp(char* buffer, size_t size);

// Removes DATAFILE and the LOB files of the export.  Failed removals are
// never reported and never change rc.
void file_cleanup();

// Texts of this component, shared by the code and its tests.
extern const char* const kMsgApplyPathRefused;  // "%s": the folder's refusal
extern const char* const kFmtSqlWarning;   // "\n  *** KIVLOAD WARNING ***:  %s"
extern const char* const kFmtSqlError;     // "\n  *** KIVLOAD ERROR ***:  %s"
// A file's name on a line of its own, after the line that says what is
// wrong with it; the writers never break it (above).
extern const char* const kMsgFileName;     // "       %s"

}  // namespace kivload

#endif
