// kivload_readback.h - the files that kivload writes and later reads again
// by name: they must be the files the run wrote.
//
// The export writes the IXF data file and the LOB files by name; the
// DATALINK pass reads the IXF file and writes the second IXF file; the load
// or import reads the data file and the LOB files by name again.  In an
// apply path that others may write, another user could swap an older copy in
// between.  The folder check (vet_apply_path) keeps out every user but the
// owner, root and, where the folder is group-writable, its group; this file
// checks the files themselves:
//
//   - the run makes the data file itself (this user's, 0600) before the
//     export and keeps its descriptor; after the export the file at the name
//     must be that file (device and inode), with one name, and not empty;
//   - the LOB files are those the data file refers to, each on the LOB path
//     the export writes it to; each must be there, written since the export
//     started, this user's, with one name; no LOB path before its own may
//     hold a file of its name (the load reads the first it finds);
//   - the run's own passes read the data file through the kept descriptor;
//     the second IXF file that the DATALINK pass writes is kept the same way;
//   - before the load or import, and again after it, every file it reads is
//     checked at its name against what was recorded (device, inode, size,
//     modification and change time: a rename changes the change time).  A
//     mismatch before fails the step with a message and nothing is loaded;
//     a mismatch after fails the step (a file swapped during the step).
#ifndef KIV_LOAD_KIVLOAD_READBACK_H
#define KIV_LOAD_KIVLOAD_READBACK_H

#include <cstdio>
#include <string>
#include <vector>

namespace kivload {

// Texts of the checks, shared by the code and its tests.
// Each is followed by a line of its own with the file's name (kMsgFileName of
// kivload_files.h, which the writers never break).
extern const char* const kMsgDataFileNotMade;    // "%s": why
extern const char* const kMsgNotTheFileWritten;  // "%s": what differs
extern const char* const kMsgChangedDuringStep;  // "%s": the step
extern const char* const kMsgLobReferencesUnread;   // "%s": why
extern const char* const kMsgLobNameOnEarlierPath;  // "%s": why

// Before the export: makes the data file afresh (this user's, exactly 0600)
// and keeps its descriptor; removes this user's LOB files left at the
// export's LOB names (another run's, which a later check could take for this
// export's).  0, or 108 after writing kMsgDataFileNotMade.
int prepare_export_files();

// After a successful export: checks the data file at its name against the
// kept descriptor and records it and the LOB files the export wrote: those
// its data file refers to, each at its own LOB path.  A file of such a name
// on an earlier LOB path (where the load would find it first) is removed
// when it is this user's.  0, or 108 after writing kMsgNotTheFileWritten
// (a LOB file missing or not written by the export), kMsgLobReferencesUnread
// or kMsgLobNameOnEarlierPath.
int record_export_files();

// The names of the LOB files (plain file names, each once, in the order of
// their first reference) that the IXF file read from ixf refers to.  0, or
// -1 with why set when the file is no valid IXF file.
int lob_file_references(FILE* ixf, std::vector<std::string>& names, std::string& why);

// After a failed export: removes the data file the run made (when it is
// still the file at the name) and forgets the records, so that a failed
// export leaves no data file behind.
void discard_export_file();

// Records a file that the run wrote itself through fd (which it keeps).
void record_written_file(const std::string& name, int fd);

// A stream reading the recorded file name from its start, through a second
// descriptor of the kept open file (so whatever is at the name now is not
// read).  Streams of one file share its offset: read them one after the
// other.  NULL when name is not recorded (the caller then reads by name).
FILE* open_written_file(const std::string& name);

// Checks the data file and the LOB files that the load or import reads
// (step names it in the message) at their names against the records.  0,
// or -1 after writing kMsgNotTheFileWritten (before) or
// kMsgChangedDuringStep (after).
int check_written_files(const char* step, bool after);

// Forgets every record and closes the kept descriptors (the tests run
// several refreshes in one process).
void forget_written_files();

}  // namespace kivload

#endif
