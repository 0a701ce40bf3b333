// kivtrcfile.h - the trace file and the cursor over trace records.
//
// A trace file begins with a copy of the control block (its offsets
// rewritten: next = end = bytes of records, oldest 0, masks, state and sizes
// 0, the file name its own path), then the records oldest first.  A buffer
// copy and a file are read through one cursor, trcIterator, so that every
// listing has one code path.
//
// The file is outside input for the trace command: the cursor checks every
// record's length against the record header and the bytes the file or
// buffer holds, and _trcRecordGetNextObject checks every object against its
// record, so a damaged file ends a listing with a message and is never read
// past its data.
#ifndef KIV_RUNTIME_KIVTRCFILE_H
#define KIV_RUNTIME_KIVTRCFILE_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kivtrcrec.h"

// The cursor over the records of a buffer (a private copy or the live
// block under lock A) or of a file.
struct trcIterator {
    trcTraceCB* cb;           // the buffer's control block, or a file header read into memory
                              // whose fileName holds the file's path
    trcTraceRecord* current;  // null before the first step
    uint32_t capacity;        // bytes of the record buffer (file records)
    uint32_t offset;          // of the current record from the data start
    uint32_t number;          // of the current record, from 1
    FILE* file;               // open file, null when iterating a buffer
    int fromFile;
    // Taken at the first step and kept: the checked view of the buffer, or
    // of the file header against the bytes the file holds.
    trcView view;
    uint32_t limit;  // bytes of records that may be read (within end and the data held)
    int wrapped;     // the cursor went from end back to offset 0
    // The current record's length as the step read and checked it (within
    // the record's room); a live buffer's record is never read for it again.
    uint32_t length;
    // A file the caller opened and keeps for the cursor to read instead of
    // opening fileName (several passes over one file read the same file,
    // whatever is renamed over its name meanwhile); never closed here.
    FILE* given;
    // 1 once the cursor printed a message (a record it could not read or
    // found damaged), so that a caller ending on it says nothing more.
    int reported;
    // Set by a caller that copies records (a dump, a wrap): a buffer
    // cursor prints nothing, and a damaged record ends it with its number
    // in damaged, as a listing would name it.
    int quiet;
    uint32_t damaged;
};

// The records of the smallest size that cb's data can hold: of a buffer
// (fromFile 0) its data area, of a file (fromFile 1, cb a header naming
// its file) the bytes the file holds past the data offset.  A count above
// it is damage; every listing ends after at most this many records.  file,
// when given, is the open file whose header cb is (else cb's file name is
// opened).
uint32_t trcRecordRoom(const trcTraceCB* cb, int fromFile, FILE* file = nullptr);

// A fresh cursor over cb (fromFile 1: cb is a file header naming its file).
// file, when given, is the open file whose header cb is: the cursor reads
// it (and never closes it) instead of opening cb's file name.
trcIterator trcIteratorOver(trcTraceCB* cb, int fromFile, FILE* file = nullptr);

// Steps to the next record.  1 with it->current set; 0 at the end or on an
// error (a file that cannot be read, a record whose length does not fit the
// record header or the data held: a message is printed), and the cursor is
// cleaned up (file closed, record buffer freed).  Every iteration ends: after
// count records, after as many records as the data can hold, on coming back
// to the oldest record after a wrap, and, in a buffer that has wrapped, at
// next.
int _trcIterate(trcIterator* it);
// Reads again a record that a step of a cursor over the same block or file
// listed as record number, at offset with length: 1 with it->current,
// it->length, it->offset and it->number set.  Records may be read so in
// any order; a file's record is read with one read of its length at its
// offset.  0 when the record is no longer there with that length (a live
// buffer or a file changed since): a message is printed and the cursor is
// cleaned up, and a later call begins anew.
int trcIterateAt(trcIterator* it, uint32_t offset, uint32_t number, uint32_t length);
// Ends an iteration early: closes the file and frees the record buffer.
void trcIteratorClose(trcIterator* it);

// The next object of record, whose length the cursor checked as
// recordLength (the record's own length field is not read again): index 0
// starts at byte 48; *offset and *index advance past it.  The object's
// header is read once, into *type and *length; returns its data.  Null
// after the last object, or when the object's header or data would reach
// past recordLength.
const unsigned char* _trcRecordGetNextObject(const trcTraceRecord* record, uint32_t recordLength,
                                             uint32_t* offset, uint32_t* index, uint16_t* type,
                                             uint16_t* length);

// Writes the records of src to the file src->fileName names: appends to an
// existing trace file of this layout (at most src's maximum file size in
// all), or, where nothing is at the name, creates it exclusively (0600:
// the user's alone, as the segment whose records it holds).
// The name is vetted at every write as a name given on kivtrc's command
// line (absolute, in a folder that the folder check accepts), since any
// process that can write the segment can write it; a file that is not a
// trace file of this layout (shorter than a header, another layout), a
// link, FIFO or another user's file is left as it is.  An empty buffer has
// nothing to append: whatever is at the name is not even opened ("Trace
// buffer is empty, no action taken."); only where nothing is does it make
// a trace file without records.  Messages go to the anchor's output
// stream; beyond the first two only with verbose.
void _trcDumpToFile(trcTraceCB* src, int verbose);
// What a dump did with the buffer's records: written (or there were none to
// append); dropped whole, the file left as it was, because they would take
// the file past the trace's maximum size (-fs); failed: the file could not
// be written, was refused or src is damaged.
// withdrawn: trcMayWriteTheRecords said no, and nothing was written.
enum class trcDumpResult { written, pastMaximumSize, failed, withdrawn };
// Why a dump failed, where a wrap (which says nothing itself) tells it:
// the file's lock stayed held by another process, the file at the name
// lets others open it, the name was replaced while its lock was awaited,
// or anything else (a full disk, a quota, a file-size limit, the file
// refused or damaged).
// damaged: the trace file's header and records disagree (its records do
// not end where the header says, or are not as many as it counts), and no
// record is appended to it.
enum class trcDumpCause { other, lockHeld, openToOthers, replaced, damaged };
// A dump copies the records of the buffer only through the record cursor
// that the listings read them with: the records before one that the cursor
// finds damaged are written (and counted in the file's header), none from
// it on, and *damagedRecord (when given) is its number as a listing of the
// buffer names it (0: none damaged).  The result is then that of the
// records before it.
// As _trcDumpToFile, with what it did; *records is the number of records
// written or dropped.  An existing file's records are walked first, from
// the first to the header's end of records: a file whose records do not end
// exactly there, or are not as many as its header counts, is damaged and
// takes no append (a trace command's append, once per command; the traced
// program's wraps walk it only when another process wrote it, see
// trcWrapToFile).
trcDumpResult trcDumpToFileResult(trcTraceCB* src, int verbose, uint32_t* records,
                                  uint32_t* damagedRecord = nullptr);
// A traced program's wrap: as _trcDumpToFile quietly, with what it did.
// The file's lock is tried once and never awaited: a wrap that finds it
// held (a trace command writing or reading the file, or another program
// tracing into it) writes nothing and fails with *cause lockHeld, and
// *lockHolder the process id that the lock names (0 for an open-file lock,
// which names none), so that the program's trace points never stall on
// another process.  The file's records are walked whole, as a trace command
// walks them, unless the file's status (device, inode, size, modification
// and change times) is exactly as this process's own last append left it:
// a file that only this process writes is walked once, at its first wrap;
// one that another process only appended to has the records appended
// walked, and is walked whole again once its records have grown by as many
// bytes as they held at the last whole walk; one that another process wrote
// otherwise (wrote over, cut, regrew, punched, replaced) is walked whole
// again.  A file whose records
// are not sound takes no wrap, and is not walked again while its status
// stays the same.  A write that fails cuts the file back to its size
// before it; its records stay as found.  A direct _trcDumpToFile appends
// after the same check.
// *records: the records written; *damagedRecord as for a dump.
// The walks of the trace file's records that the wraps of this process
// made (each reads the file's records whole).
extern std::atomic<uint64_t> trcWrapFileWalks;
// The walks of only the records that another process appended to the trace
// file since this process last found its records sound (the file grown past
// their end and nothing else changed).
extern std::atomic<uint64_t> trcWrapFileGrowthWalks;
trcDumpResult trcWrapToFile(trcTraceCB* src, uint32_t* records = nullptr,
                            uint32_t* damagedRecord = nullptr, trcDumpCause* cause = nullptr,
                            int* lockHolder = nullptr);

// Every writer of a trace file (off, a wrap, dmp replacing an earlier dump)
// holds the file's open-file lock (F_OFD_SETLK,
// the whole file) from before it reads the header until the file is
// closed, so that no writer appends at an end that another has moved or
// emptied meanwhile.  A trace command waits for it at most
// trcFileLockWaitMs (60,000 ms in the product), a wrap not at all (it
// tries once); a writer that cannot have it writes nothing and
// says so ("Unable to write file "NAME": another process held the trace
// file's lock for N ms.", naming the process where the lock tells it).  Test programs only change the bound, and may set
// trcFileLockWait, called as a writer begins to wait.
// A writer never waits for the lock of a file that lets its group or others
// open it (any of them could hold that lock as long as they liked): off and
// a wrap write no record to such a file ("Unable to write file "NAME": its
// mode (0644) lets other users open it; ..."). on never uses the file at the
// name at all (trcDumpToNewFile), so a descriptor that another user opened
// while its mode was wider reaches only the old file.  Once it holds the lock,
// a writer checks that its file is still the one at the name (a dump of
// another trace may have been put there meanwhile) and opens the name again
// when not, within the same bound.
extern uint32_t trcFileLockWaitMs;
extern void (*trcFileLockWait)();
// A listing's hold of a trace file that it reads (fmt, flw, v7fmt with
// -fn), open as f: the file's lock taken shared, awaited at most
// trcFileLockWaitMs (trcFileLockWait called as the wait begins), so that no
// writer (off, a wrap, on starting the file anew, another trace's writers)
// is in the middle of writing the file while its header is read.  The
// records that header counts are whole then, and a writer's later append
// only adds records past them.  1 held; 2 the file system keeps no such
// locks; 0 another process held a conflicting lock all the while ("Unable
// to read file "NAME": another process held the trace file's lock for N
// ms.", naming the process where the lock tells it, said on out).
int trcLockTraceFileToRead(FILE* f, const char* name, FILE* out);
// Lets go of the lock that trcLockTraceFileToRead took.
void trcUnlockTraceFile(FILE* f);
// Writes the whole of src as a new trace file at name (kivtrc dmp), in
// place of an earlier trace file of this user there, in one step: the new
// dump is written whole into an unnamed file of name's folder as vetted,
// flushed, and only then put at the name (linked where nothing is,
// exchanged with the earlier dump, which then goes).  Whatever fails, or
// ends the program, before that step leaves the earlier dump at its name
// as it was and no other name in the folder.  A file of this user at the
// name that is not a trace file (shorter than a header, another layout) is
// left as it is ("File "NAME" is not a trace file: ... It is left as it
// is."); a link, FIFO, device, another user's file or a file with a second
// name is refused ("Unable to update file "NAME": REASON."), and so is
// whatever comes to be at the name while the dump is written.  Works by
// the folder's descriptor and the last name only, so the whole name's
// length does not matter.  Messages go to the anchor's output stream; true
// when the dump is at the name.
bool trcDumpInPlace(trcTraceCB* src, const char* name);
// The place of a dump, taken before the dump's trace buffer is locked: the
// folder as vetted and the earlier dump at the name, if any, open and
// read-locked (the wait for that lock, up to trcFileLockWaitMs, holds no
// lock of the trace buffer, whose wraps would drop their records
// meanwhile).  trcDumpPlaceTake says what it refuses, as trcDumpInPlace
// does, and returns false.
struct trcDumpPlace {
    char name[sizeof(trcTraceCB::fileName)] = {};
    const char* base = nullptr;  // the last name, in name
    int dir = -1;
    FILE* earlier = nullptr;  // the earlier dump at the name, locked
    bool replacing = false;
    unsigned long long earlierDev = 0, earlierIno = 0;
    trcDumpPlace() = default;
    trcDumpPlace(const trcDumpPlace&) = delete;
    trcDumpPlace& operator=(const trcDumpPlace&) = delete;
    ~trcDumpPlace();
};
// awaitWriters false: the earlier dump's lock is not taken (a new trace's
// file, which no writer of the earlier one can reach).
bool trcDumpPlaceTake(trcDumpPlace* place, const char* name, bool awaitWriters = true);
// trcDumpInPlace at a place taken: the whole of src is written and put at
// the place's name.
bool trcDumpInPlace(trcTraceCB* src, trcDumpPlace* place);
// A verbose value of the dump: the messages of a failure only (not that
// there was nothing to append).
constexpr int TRC_DUMP_FAILURES = 2;
// The path of a new trace file that a dump is writing and has not finished
// (trcUnfinishedFileSet 1), so that a signal handler that ends the program
// can remove it with unlink(2) as the dump's own failure does.
extern char trcUnfinishedFile[];
extern volatile int trcUnfinishedFileSet;
// Called, when set, the moment a dump's records are in the file for good
// (the appended file's header counting them is written and the file
// closed, or a new file is whole and closed), with every signal that can
// end the program held off from before that last write until it returns:
// a signal never ends the writer between the records reaching the file and
// the caller recording that they did.  Not called when nothing was written
// or the dump failed.
extern void (*volatile trcRecordsInTheFile)();
// Asked, when set, by a dump that has records to put in an existing trace
// file or a new one, once the file is open and found sound and right before
// the first byte is written (and by a dump with no records to append before
// it reports them in the file): false withdraws the dump, which then writes
// nothing, calls no trcRecordsInTheFile and returns withdrawn.  off sets it
// to ask whether its Stopping is still its own.
extern bool (*volatile trcMayWriteTheRecords)();
// Starts the trace file of src (an "on" with a file) as a new file without
// records: always a new file (0600, made without a name in the vetted folder
// and put at the name in one step, as trcDumpInPlace does), never the file
// at the name emptied.  A descriptor of that earlier file, of whatever user
// (opened while its mode was wider, say), so reaches nothing of the new
// trace, and its lock is never awaited.  An earlier trace file of this user
// at the name is replaced; anything else there is left as it is and false
// returned.  Failures are said on the anchor's output stream.
bool trcDumpToNewFile(trcTraceCB* src);

// The earlier trace file of this user at a new trace's name, kept under a
// second name of the command's own in the same folder (a hard link) while
// the new trace is not known to be taken by its program, so that an on
// whose program does not attach gives the name back to the earlier file
// and its records are not lost.  Nothing is kept where nothing of this
// user's is at the name, or where the folder's file system makes no second
// names.  While kept, the second name is marked as the unfinished file
// (trcUnfinishedFile), so that a signal that ends the command removes it
// (the trace is then on, with its new file at the name).
class trcEarlierTraceFile {
public:
    trcEarlierTraceFile() = default;
    trcEarlierTraceFile(const trcEarlierTraceFile&) = delete;
    trcEarlierTraceFile& operator=(const trcEarlierTraceFile&) = delete;
    // The second name goes, if it is still there.
    ~trcEarlierTraceFile();
    // Keeps the regular file of this user at name, before the new trace's
    // file replaces it.  False when nothing is kept.
    bool keep(const char* name);
    // The new trace's file is at the name now: noted, so that only it is
    // ever replaced by the earlier file.
    void newFilePlaced();
    // Puts the earlier file back at the name in one step, over the new
    // trace's file only (anything else there is left as it is).  True when
    // the earlier file is at the name again.
    bool restore();
    // The second name goes (the new trace was taken, or nothing was
    // replaced).
    void drop();

private:
    int dir_ = -1;
    const char* base_ = nullptr;  // in name_
    char name_[sizeof(trcTraceCB::fileName)] = {};
    char own_[64] = {};
    unsigned long long earlierDev_ = 0, earlierIno_ = 0;
    unsigned long long newDev_ = 0, newIno_ = 0;
    bool newPlaced_ = false;
};

// The stream every trace message goes to: the anchor's, else stdout.
FILE* trcOut();
// Says on out that record number of the trace buffer is damaged and that
// the written records before it are in file name, none from it on.
void trcSayRecordDamaged(uint32_t number, uint32_t written, const char* name, FILE* out);

// 1 when all eight bytes of the two ids are equal.
int _trcTidsEqual(uint64_t a, uint64_t b);

#endif
