// kivload_datalink.h - copying the files that DATALINK values point to.
//
// When the target has DATALINK columns, the files those values name must be
// copied too before the target is filled.  copy_Datalink takes every
// DATALINK value out of the export's IXF file into a list file (.IN), runs
// the copy exit KIVDLCOPY (an outside program, started directly with an
// argument vector, never through a shell), which copies the files and
// writes the new values into a second list (.OUT), and then writes a second
// IXF file in which every DATALINK value is replaced by its new value; the
// load or import reads that second file.
//
// The IXF fields read here: every record starts with its length (six
// decimal digits, the bytes after the field) and a one-letter type; a
// column descriptor (C) holds the null flag at offset 266, the SQL type at
// 272 (3 digits, 396 DATALINK), the data record identifier at 290 (3
// digits) and the position at 293 (6 digits); a data record (D) holds its
// identifier at 7 and a column of position p at 13 + p: for a nullable
// column a 16-bit null indicator, then a 16-bit length with its most
// significant byte first, then the text.
#ifndef KIV_LOAD_KIVLOAD_DATALINK_H
#define KIV_LOAD_KIVLOAD_DATALINK_H

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "kivload_proctree.h"

namespace kivload {

constexpr int kDlBlockSize = 8192;        // the pass reads the IXF file in blocks of this size
constexpr int kDlOutLineWidth = 8191;     // longest .OUT line, without its newline
constexpr int kDlSqlType = 396;           // SQL type of a DATALINK column
constexpr int kDlMaxLength = 32767;       // longest DATALINK value
constexpr const char* kDlCopyExit = "KIVDLCOPY";

// Runs the DATALINK step: extract, copy exit, replace.  On success datafile
// names the second IXF file (DATAFILE2).  Returns the new rc: 0, 98 (a pass
// failed, or the run has no export file to take the values from) or 115
// (the copy exit could not be started or did not end with status 0).
int copy_Datalink();

// Whether the DATALINK step can run in this run: 0, or 98 with a message
// when the load type writes no export file (type 3), or when the name of
// the .OUT list holds anything but this user's own file (removed) or the
// .IN list cannot be made at its name as this user's own file
// (kMsgDlListNameHeld: a symbolic link, a FIFO, another user's file...).
// Called before the target is emptied, so that a run that cannot copy the
// DATALINK values leaves the target untouched; copy_Datalink calls it again
// after the emptying (afterEmptying true), when its refusal
// (kMsgDlListNameHeldLater) says nothing of the target being unchanged.
int check_Datalink(bool afterEmptying = false);

// One pass over ixfFile.  Mode 'r' writes the .IN list inList; mode 'w'
// reads the .OUT list outList and writes newIxfFile.  The names the mode
// does not use may be null.  Returns 0 or 98.
int output_DATALINK(const char* ixfFile, const char* inList, const char* newIxfFile,
                    const char* outList, char mode);

// The same pass over streams the caller has opened and keeps (none is
// closed here): mode 'r' reads ixf and writes the .IN list to list; mode
// 'w' reads ixf and the .OUT list list and writes newIxf.  The names are
// only shown in messages.  Returns 0 or 98, with the messages of
// output_DATALINK for a file it cannot read, but without its closing line.
// output_DATALINK runs exactly this pass; the fuzz target of the two files
// calls it directly.
int walkDatalinkStreams(FILE* ixf, FILE* list, FILE* newIxf, char mode, const char* ixfName,
                        const char* listName);

// What the stop of the processes that the copy exit left behind found and
// left (endLeftBehind).
struct LeftBehindEnd {
    int found = 0;                 // processes it found below kivload, ended or not
    std::vector<pid_t> survivors;  // those still there at the kill's bound
    bool stillChanging = false;    // at the kill's bound the tree was still replacing itself
    Unread unread;                 // what its last look at /proc could not read
    // Whether processes of the run may be left that survivors does not
    // name (the tree still changing, or not all of /proc read).
    bool mayBeLeft() const { return stillChanging || unread.count > 0; }
};

// One look at the processes below kivload but for those in except (and
// below them): fills tree and notes in *unread what it could not read.
using LeftBehindReader = void (*)(const std::vector<pid_t>& except, DescendantTree* tree, Unread* unread);

// The look of a real stop: the whole of /proc, then the walk from kivload.
void readLeftBehind(const std::vector<pid_t>& except, DescendantTree* tree, Unread* unread);

// The stop's bounds: SIGTERM's grace, and the bound of the freeze and of
// the kill after it.
struct StopBounds {
    int graceSeconds = 5;
    int killSeconds = 5;
};

// Ends the processes that the copy exit left behind (kivload a child
// subreaper while it ran): SIGTERM to kivload's children, then, past the
// grace, the freeze and the kill of the whole tree, each round looked at
// with read.  Every round, one that only reaped or could not see all of
// /proc included, keeps to its phase's bound and pauses before the next:
// the stop ends by grace plus twice the kill bound, reporting what may be
// left.  waiting is the mask to wait with (SIGCHLD let through).
LeftBehindEnd endLeftBehind(const std::vector<pid_t>& except, const sigset_t& waiting,
                            LeftBehindReader read = readLeftBehind, StopBounds bounds = {});

// Reads a decimal field of width characters into *value.  Returns 0, or -1
// (value untouched) when the field holds anything but digits.
int readint(const char* field, unsigned int width, int* value);
// Writes value as exactly width decimal digits, zero-padded on the left;
// digits beyond the width are dropped, a negative value writes zeros.
void writeint(int value, unsigned int width, char* field);
// Exchanges the two bytes of a 16-bit field.
void swap_byte(unsigned char* pair);

// Texts shared by the code and its tests.
extern const char* const kMsgDlExitFailed;      // "\n  ERR: copy_Datalink - KIVDLCOPY failed\n"
extern const char* const kMsgDlExitStatus;      // the copy exit's exit status
extern const char* const kMsgDlExitSignal;      // the signal that ended the copy exit
extern const char* const kMsgDlExitNotStarted;  // the copy exit could not be started, and why (%s)
extern const char* const kMsgDlExitStopped;     // kivload, asked to stop, ended the copy exit with SIGTERM
extern const char* const kMsgDlExitKilled;      // ... and with SIGKILL, as SIGTERM did not end it
extern const char* const kMsgDlExitNotStartedStop;  // asked to stop before the copy exit was started
extern const char* const kMsgDlExitStoppedStatus;  // asked to stop, the exit ended with this status (%d) after SIGTERM
extern const char* const kMsgDlExitStoppedSignal;  // asked to stop, the exit ended by this signal (%d) after SIGTERM
extern const char* const kMsgDlExitOutlived;    // the copy exit had not ended when SIGKILL's bound passed
extern const char* const kMsgDlLeftAlive;       // processes the copy exit left behind were not ended (%d)
extern const char* const kMsgDlMayBeLeft;       // ... may be left, and why (%s)
extern const char* const kMsgDlExtractFailed;   // closing line of a failed extracting pass
extern const char* const kMsgDlReplaceFailed;   // closing line of a failed replacing pass
extern const char* const kMsgDlNoExportFile;    // load type 3 with DATALINK columns
extern const char* const kMsgDlListNameHeld;    // what holds a list's name (%s); kMsgFileName follows
extern const char* const kMsgDlListNameHeldLater;  // the same after the target was emptied
extern const char* const kMsgDlTruncated;       // file, offset
extern const char* const kMsgDlBadRecord;       // offset, file
extern const char* const kMsgDlRecordGrown;     // offset, file

}  // namespace kivload

#endif
