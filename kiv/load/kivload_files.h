// kivload_files.h - work-file names, message and trace writers, clean-up.
//
// Every file kivload creates or names lies under the apply path.  The
// program reports through two writers: printkivloadmsg() for the message file
// the user reads and trace() for the optional trace file.  Both cut their
// output into lines of at most 130 characters and flush as they go, so the
// files show the progress of a run that is still going.
#ifndef KIV_LOAD_KIVLOAD_FILES_H
#define KIV_LOAD_KIVLOAD_FILES_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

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

// This run's own work folder, for a run that empties the target before it
// fills it again.  Made before the target is emptied: a folder of a name of
// its own (kRunFolderPrefix and eight random hexadecimal digits) inside the
// apply path as vetted, created exclusively with mode 0700, then opened
// without following a link and checked to be this user's empty folder of
// mode 0700 (a name already taken is tried again with other digits).  The
// names of every work file that a program other than kivload opens by name
// or that is made after the emptying then lie in it: the DATALINK lists
// (DLINFILE, DLOUTFILE), the second IXF file (DATAFILE2) and the load's and
// import's message files (sLMSGFILE, IMSGFILE); nobody else can put a
// link, a FIFO or a file of their own there.  0, or 98 with
// kMsgRunFolderRefused in the message file and the trace (the target is
// then left as it is).
int make_run_folder();

// The name under which a program other than kivload (the copy exit; the
// load or import for its data file) is given a file of the run folder: the
// folder reached through this process's descriptor of it
// ("/proc/<pid>/fd/<n>/" and the file's own name), so that the program
// opens a file of the very folder this run made even when another user who
// may rename the apply path's entries (its group, where it has no sticky
// bit) renames the folder away and puts one of their own at its name.  A
// name outside the run folder (no run folder made) is given as it is.
std::string pinned_name(const std::string& name);

// The name under which the copy exit is given a file of the run folder: the
// file's own name alone, for the exit is started with the run folder as its
// working folder (by kivload's descriptor of it, see run_folder_fd), so that
// the name leads into the very folder this run made whatever happens to
// the apply path's entries or to kivload meanwhile.  A name outside the run
// folder (no run folder made) is given as it is.
std::string exit_name(const std::string& name);

// kivload's descriptor of the run's own folder, or -1 when none was made.
int run_folder_fd();

// kivload's own opens, removals and looks at a work file by its name: a
// file of the run folder inside the run folder's descriptor (never by the
// folder's name, which others who may rename the apply path's entries could
// give to another folder; and the services' walk refuses a path through an
// apply path that its group may write without the sticky bit), any other in
// its folder as vetted (ossSafeOpenVetted, ossSafeOpenReadVetted,
// ossSafeRemoveVetted) or by lstat.  Results and errno as those.
int work_open(const char* name, int flags, mode_t mode, uint32_t options);
int work_open_read(const char* name);
int work_remove(const char* name);
int work_lstat(const char* name, struct stat* st);

// The end of the run folder, whatever the run's outcome: the utilities'
// message files in it are moved to their names in the apply path (this
// user's earlier file there is removed first; when something else holds the
// name, the lines of the message file are written into the program's own
// message file instead, after kMsgUtilityMessagesHere and the name on a line
// of its own), every other entry
// is removed through the safe removal inside the folder, and the folder
// itself, when it is still the folder made at its name, is removed.
// Nothing when the run made no folder.
void remove_run_folder();

// Writes text as the whole new content of the file name in the folder
// descriptor folder (a folder as vetted, or the run's own), whose earlier
// file, this user's own, is old (its fstat): into a new file beside it
// (name with ".new" added; this user's earlier such file removed first,
// anything else there refused) made exclusively with old's mode and group
// through the safe open, written whole and synced, then renamed over name.
// Until the rename the earlier file stays as it was, so that a write that
// fails part-way (a full file system, a file-size limit) or a run that ends
// meanwhile never leaves it cut.  False (the new file removed, the earlier
// one untouched) when any step fails.
bool replace_file_at(int folder, const char* name, const struct stat& old, const std::string& text);

// Texts of this component, shared by the code and its tests.
extern const char* const kMsgApplyPathRefused;  // "%s": the folder's refusal
extern const char* const kRunFolderPrefix;      // "kivload."
extern const char* const kMsgRunFolderRefused;  // "%s": why the run folder cannot be made or used
extern const char* const kMsgUtilityMessagesHere;  // "%s": what holds the name; the name's line follows
extern const char* const kFmtSqlWarning;   // "\n  *** KIVLOAD WARNING ***:  %s"
extern const char* const kFmtSqlError;     // "\n  *** KIVLOAD ERROR ***:  %s"
// A file's name on a line of its own, after the line that says what is
// wrong with it; the writers never break it (above).
extern const char* const kMsgFileName;     // "       %s"

}  // namespace kivload

#endif
