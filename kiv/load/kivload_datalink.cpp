// kivload_datalink.cpp - the DATALINK step: the passes over the IXF file and
// the copy exit.
//
// Organisation: the field operations, then one pass over the IXF file
// (output_DATALINK: block reading, column descriptors, data records), then
// the copy exit and copy_Datalink.
//
// Both passes make the same choices in the same order: every data record
// is matched against every DATALINK column of its data record identifier,
// in ascending position, so the n-th .OUT line always meets the n-th value
// that the extracting pass listed.
#include "kivload_datalink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kivload_files.h"
#include "kivload_probes.h"
#include "kivload_proctree.h"
#include "kivload_readback.h"
#include "kivload_state.h"
#include "ossSafeOpen.h"

namespace kivload {

const char* const kMsgDlExitFailed = "\n  ERR: copy_Datalink - KIVDLCOPY failed\n";
const char* const kMsgDlExitStatus = "  ERR: KIVDLCOPY ended with exit status %d";
const char* const kMsgDlExitSignal = "  ERR: KIVDLCOPY was ended by signal %d";
const char* const kMsgDlExitNotStarted = "  ERR: KIVDLCOPY could not be started: %s";
const char* const kMsgDlExitStopped = "  ERR: KIVDLCOPY was stopped with SIGTERM, as kivload was asked to stop";
const char* const kMsgDlExitKilled =
    "  ERR: KIVDLCOPY was stopped with SIGKILL, as kivload was asked to stop and it outlived SIGTERM by 5 seconds";
const char* const kMsgDlExitNotStartedStop = "  ERR: KIVDLCOPY was not started, as kivload was asked to stop";
const char* const kMsgDlExitStoppedStatus =
    "  ERR: KIVDLCOPY ended with exit status %d after kivload, asked to stop, sent it SIGTERM";
const char* const kMsgDlExitStoppedSignal =
    "  ERR: KIVDLCOPY was ended by signal %d after kivload, asked to stop, sent it SIGTERM";
const char* const kMsgDlExitOutlived =
    "  ERR: KIVDLCOPY had not ended 5 seconds after SIGKILL, as kivload was asked to stop; kivload ends "
    "without it";
const char* const kMsgDlLeftAlive =
    "  WRN: %d process(es) that KIVDLCOPY left behind could not be ended (still there 5 seconds after the "
    "first SIGKILL); they run on after kivload";
const char* const kMsgDlMayBeLeft =
    "  WRN: process(es) that KIVDLCOPY left behind may still be there after kivload's stop of them; they may "
    "run on after kivload\n       (%s)";
const char* const kMsgDlExtractFailed =
    "\n  ERR: output_DATALINK - An error occured when extracting the DATALINK value\n";
const char* const kMsgDlReplaceFailed =
    "\n  ERR: output_DATALINK - An error occured when replacing the DATALINK value\n";
const char* const kMsgDlNoExportFile =
    "  ERR: copy_Datalink - load type 3 writes no export file to copy the DATALINK values "
    "from; the target table is left unchanged";
const char* const kMsgDlTruncated =
    "  ERR: output_DATALINK - the file %s ends inside the record at byte %lld";
const char* const kMsgDlBadRecord =
    "  ERR: output_DATALINK - the record at byte %lld of %s is not a valid IXF record";
const char* const kMsgDlListNameHeld =
    "  ERR: copy_Datalink - the name of a DATALINK list holds %s; the target table is left unchanged:";
const char* const kMsgDlListNameHeldLater = "  ERR: copy_Datalink - the name of a DATALINK list holds %s:";
const char* const kMsgDlRecordGrown =
    "  ERR: output_DATALINK - the record at byte %lld of %s would be too long with its new "
    "DATALINK values";

// ---- field operations ------------------------------------------------------

int readint(const char* field, unsigned int width, int* value) {
    int v = 0;
    for (unsigned int i = 0; i < width; ++i) {
        if (field[i] < '0' || field[i] > '9')
            return -1;
        v = v * 10 + (field[i] - '0');
    }
    *value = v;
    return 0;
}

void writeint(int value, unsigned int width, char* field) {
    unsigned long long v = value < 0 ? 0 : static_cast<unsigned long long>(value);
    for (unsigned int i = width; i > 0; --i) {
        field[i - 1] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
}

void swap_byte(unsigned char* pair) { std::swap(pair[0], pair[1]); }

namespace {

// ---- IXF offsets read by the passes ------------------------------------------

constexpr int kLengthWidth = 6;
constexpr int kTypeOffset = 6;
constexpr int kColNullable = 266;
constexpr int kColSqlType = 272;
constexpr int kColRecordId = 290;
constexpr int kColPosition = 293;
constexpr int kColMinSize = 299;    // bytes a descriptor needs for the fields above
constexpr int kDataRecordId = 7;
constexpr int kDataHeadEnd = 13;    // a column of position p begins at 13 + p
constexpr int kMaxRecordLength = 999999;

// A 16-bit field stored with its most significant byte first.
int16_t getBigEndian16(const char* at) {
    unsigned char pair[2];
    std::memcpy(pair, at, 2);
    if constexpr (std::endian::native == std::endian::little)
        swap_byte(pair);
    int16_t v;
    std::memcpy(&v, pair, 2);
    return v;
}

void putBigEndian16(std::string& out, uint16_t v) {
    unsigned char pair[2];
    std::memcpy(pair, &v, 2);
    if constexpr (std::endian::native == std::endian::little)
        swap_byte(pair);
    out.append(reinterpret_cast<const char*>(pair), 2);
}

// One DATALINK column of the IXF file.
struct dlColumn {
    int recordId;
    int position;
    bool nullable;
};

struct dlPass {
    char mode;
    const char* ixfName;
    const char* outListName;
    FILE* ixf = nullptr;
    FILE* newIxf = nullptr;
    FILE* inList = nullptr;
    FILE* outList = nullptr;
    std::vector<dlColumn> columns;  // in file order
    std::string record;             // mode w: the rewritten record

    ~dlPass() {
        for (FILE* f : {ixf, newIxf, inList, outList})
            if (f)
                std::fclose(f);
    }
};

// A failure that the message file must show, not only the trace: the file
// itself is not what the pass can read.
int refuseFile(const char* format, auto... values) {
    trace(format, values...);
    printkivloadmsg(format, values...);
    return kRcGeneralError;
}

bool writeAll(FILE* f, const char* data, size_t n) { return std::fwrite(data, 1, n, f) == n; }

// Mode w: the next .OUT line as the new length and text.  False for a
// missing or malformed line.
bool readOutLine(dlPass& p, int& newLength, std::string& newText) {
    char line[kDlOutLineWidth + 2];
    if (std::fgets(line, sizeof line, p.outList) == nullptr)
        return false;
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n')
        line[--n] = '\0';
    else if (!std::feof(p.outList))
        return false;  // longer than a .OUT line may be
    const char* s = line;
    if (*s < '0' || *s > '9')
        return false;  // no number (a sign is no number either)
    long value = 0;
    while (*s >= '0' && *s <= '9') {
        value = value * 10 + (*s++ - '0');
        if (value > kDlMaxLength)
            return false;
    }
    if (*s != ' ')
        return false;
    while (*s == ' ')
        ++s;
    if (std::strlen(s) < static_cast<size_t>(value))
        return false;
    newLength = static_cast<int>(value);
    newText.assign(s, static_cast<size_t>(value));
    return true;
}

// One data record that holds DATALINK columns.  Returns 0 or 98.
int dataRecord(dlPass& p, const char* rec, int size, long long at) {
    int recordId = 0;
    if (size < kDataRecordId + 3 || readint(rec + kDataRecordId, 3, &recordId) != 0)
        return refuseFile(kMsgDlBadRecord, at, p.ixfName);

    std::vector<const dlColumn*> mine;
    for (const dlColumn& c : p.columns)
        if (c.recordId == recordId)
            mine.push_back(&c);
    std::stable_sort(mine.begin(), mine.end(),
                     [](const dlColumn* a, const dlColumn* b) { return a->position < b->position; });

    if (p.mode == 'w')
        p.record.clear();
    int copied = 0;     // mode w: bytes of rec already in p.record
    int examined = 0;   // end of the last cell looked at; cells must not overlap
    int changed = 0;    // the values replaced in this record
    for (const dlColumn* c : mine) {
        int off = kDataHeadEnd + c->position;
        if (off < examined || off + (c->nullable ? 2 : 0) + 2 > size)
            return refuseFile(kMsgDlBadRecord, at, p.ixfName);
        if (c->nullable) {
            examined = off + 2;
            if (getBigEndian16(rec + off) != 0)
                continue;  // null: not listed, nothing consumed
            off += 2;
        }
        const int oldLength = getBigEndian16(rec + off);
        examined = off + 2;
        if (oldLength <= 0)
            continue;  // empty: not listed
        if (off + 2 + oldLength > size)
            return refuseFile(kMsgDlBadRecord, at, p.ixfName);
        examined = off + 2 + oldLength;
        if (p.mode == 'r') {
            std::fprintf(p.inList, "%d ", oldLength);
            writeAll(p.inList, rec + off + 2, static_cast<size_t>(oldLength));
            std::fputs(" Y\n", p.inList);
            continue;
        }
        int newLength = 0;
        std::string newText;
        if (!readOutLine(p, newLength, newText)) {
            trace("  ERR: Invalid output file format (%s)", p.outListName);
            return kRcGeneralError;
        }
        p.record.append(rec + copied, static_cast<size_t>(off - copied));
        putBigEndian16(p.record, static_cast<uint16_t>(newLength));
        p.record.append(newText);
        copied = off + 2 + oldLength;
        ++changed;
    }
    if (p.mode == 'r')
        return 0;
    if (changed == 0)
        return writeAll(p.newIxf, rec, static_cast<size_t>(size)) ? 0 : kRcGeneralError;
    p.record.append(rec + copied, static_cast<size_t>(size - copied));
    if (p.record.size() - kLengthWidth > static_cast<size_t>(kMaxRecordLength))
        return refuseFile(kMsgDlRecordGrown, at, p.ixfName);
    writeint(static_cast<int>(p.record.size() - kLengthWidth), kLengthWidth, p.record.data());
    return writeAll(p.newIxf, p.record.data(), p.record.size()) ? 0 : kRcGeneralError;
}

// One whole record of size bytes that starts at file offset at.
int handleRecord(dlPass& p, const char* rec, int size, long long at) {
    if (rec[kTypeOffset] == 'C') {
        if (size < kColMinSize)
            return refuseFile(kMsgDlBadRecord, at, p.ixfName);
        int sqlType = 0;
        if (readint(rec + kColSqlType, 3, &sqlType) != 0)
            return refuseFile(kMsgDlBadRecord, at, p.ixfName);
        if (sqlType == kDlSqlType) {
            dlColumn c{0, 0, rec[kColNullable] == 'Y'};
            if (readint(rec + kColRecordId, 3, &c.recordId) != 0 ||
                readint(rec + kColPosition, 6, &c.position) != 0)
                return refuseFile(kMsgDlBadRecord, at, p.ixfName);
            p.columns.push_back(c);
        }
    } else if (rec[kTypeOffset] == 'D' && !p.columns.empty()) {
        return dataRecord(p, rec, size, at);
    }
    if (p.mode == 'w' && !writeAll(p.newIxf, rec, static_cast<size_t>(size)))
        return kRcGeneralError;
    return 0;
}

// Reads the file block by block; a record that does not lie whole in the
// block is read again from its start with the next block, and a record
// longer than the block makes the block grow to hold it (up to the longest
// record the format allows).  Every step either handles a whole record,
// grows the block or moves the next read forward, so the walk always ends.
int walkFile(dlPass& p) {
    std::vector<char> block(kDlBlockSize);
    long long blockStart = 0;
    for (;;) {
        if (fseeko(p.ixf, blockStart, SEEK_SET) != 0)
            return kRcGeneralError;
        const size_t got = std::fread(block.data(), 1, block.size(), p.ixf);
        if (got == 0)
            return std::ferror(p.ixf) ? kRcGeneralError : 0;
        const bool lastBlock = got < block.size();
        size_t off = 0;
        while (off < got) {
            const long long at = blockStart + static_cast<long long>(off);
            if (got - off < static_cast<size_t>(kLengthWidth) + 1) {
                if (lastBlock)
                    return refuseFile(kMsgDlTruncated, p.ixfName, at);
                break;  // the next block starts with this record
            }
            int length = 0;
            if (readint(block.data() + off, kLengthWidth, &length) != 0 || length < 1)
                return refuseFile(kMsgDlBadRecord, at, p.ixfName);
            const size_t size = static_cast<size_t>(length) + kLengthWidth;
            if (size > block.size() && !lastBlock) {
                // Read again from this record, with room for all of it.
                if (off == 0)
                    block.resize(size);
                break;
            }
            if (got - off < size) {
                if (lastBlock)
                    return refuseFile(kMsgDlTruncated, p.ixfName, at);
                break;
            }
            if (int r = handleRecord(p, block.data() + off, static_cast<int>(size), at); r != 0)
                return r;
            off += size;
        }
        blockStart += static_cast<long long>(off);
    }
}

}  // namespace

namespace {

// Creates (or empties) a work file of the pass for writing: it holds table
// data, so it is owner-only (0600) whatever the file-creation mask; never
// through a symbolic link at its name, never blocking on a FIFO, and never
// into a file of another user (such a file is refused).
// Traces why the read-open refused a work file, when it was a refusal; the
// caller's line that follows names the file.
void traceRefusedRead(int error) {
    if (const char* refused = ossSafeOpenReason(error))
        trace("  ERR: Refused to read a work file: %s", refused);
}

// When the copy exit was started; its .OUT list must have been written
// since (a list of an earlier run is removed before the exit starts).
struct timespec exitStart {};

// The .IN list this run wrote for the copy exit: a second descriptor of the
// one it was written through, or -1.  Its own .IN list moved to the .OUT
// name may carry a time in the exit's first clock tick, so the time alone
// cannot tell it from a list the exit wrote; its device and inode can.  The
// descriptor is held until the .OUT list is checked, so that an exit that
// removes the .IN list cannot get that inode back for its .OUT list.
int inListKept = -1;

// The .IN list as this run wrote it (device, inode, size, modification and
// change time), taken once it was closed; the copy exit reads it by name, so
// after the exit the file at the name must still be this one, unchanged: in
// an apply path its group may write, a member could rename it away and put
// another list (an older one of this user's, or one of its own) under the
// exit meanwhile, or move it back after the exit read another one (a rename
// changes the change time).
struct stat inListWritten {};
uint64_t inListDigest = 0;  // of its content as written (FNV-1a, 64 bits)
bool inListRecorded = false;

// The 64-bit FNV-1a digest of the content of the file open on fd, read from
// its start; false when it cannot be read.  The exit is given the list to
// read, not to change: the content seen after it must be what was written.
bool contentDigest(int fd, uint64_t& digest) {
    digest = 14695981039346656037ull;
    // A second descriptor of the file, read from its start as a stream; the
    // bytes only go into the digest (nothing is taken from them).
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return false;
    FILE* f = ::fdopen(copy, "rb");
    if (f == nullptr) {
        ::close(copy);
        return false;
    }
    bool read = std::fseek(f, 0, SEEK_SET) == 0;
    char buffer[65536];
    for (size_t got; read && (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        for (size_t i = 0; i < got; ++i)
            digest = (digest ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
    read = read && !std::ferror(f);
    std::fclose(f);
    return read;
}

void forgetInList() {
    if (inListKept >= 0)
        ::close(inListKept);
    inListKept = -1;
    inListRecorded = false;
}

// Records the .IN list held by inListKept, then waits until the clock that
// stamps files has passed its change time (at most a few clock ticks), so
// that any rename or write of it from now on shows in its times.
bool recordInList() {
    if (inListKept < 0 || fstat(inListKept, &inListWritten) != 0 || !contentDigest(inListKept, inListDigest))
        return false;
    inListRecorded = true;
    for (int tick = 0; tick < 1000; ++tick) {
        struct timespec now {};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > inListWritten.st_ctim.tv_sec ||
            (now.tv_sec == inListWritten.st_ctim.tv_sec && now.tv_nsec > inListWritten.st_ctim.tv_nsec))
            break;
        const struct timespec pause {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// What differs between the .IN list at its name now and the list this run
// wrote; NULL when nothing does.
const char* inListDifference(const char* name) {
    if (!inListRecorded)
        return "the run did not write it";
    struct stat now {};
    if (work_lstat(name, &now) != 0)
        return errno == ENOENT ? "nothing is at the name" : "it cannot be examined";
    if (!S_ISREG(now.st_mode))
        return S_ISLNK(now.st_mode) ? "a symbolic link is at the name" : "no regular file is at the name";
    if (now.st_dev != inListWritten.st_dev || now.st_ino != inListWritten.st_ino)
        return "another file is at the name";
    if (now.st_nlink != 1)
        return "the file has a second name";
    if (now.st_size != inListWritten.st_size)
        return "its size changed";
    // The same file (the kept descriptor's): what it holds now.
    uint64_t digest = 0;
    if (!contentDigest(inListKept, digest))
        return "it cannot be read";
    if (digest != inListDigest)
        return "its content changed";
    if (!sameTime(now.st_mtim, inListWritten.st_mtim))
        return "it was written since";
    if (!sameTime(now.st_ctim, inListWritten.st_ctim))
        return "it was renamed or changed since";
    return nullptr;
}

// What is at a name that this user's removal left in place, for a message.
const char* heldBy(int error) {
    switch (error) {
        case ELOOP: return "a symbolic link";
        case ENXIO: return "a FIFO, socket or device";
        case EACCES: return "a file of another user";
        case EISDIR: return "a folder";
        default: return "something this run cannot remove";
    }
}

// Clears the name of a list for this run: this user's own file there is
// removed; whatever else is there (a symbolic link, a FIFO, another user's
// file, a folder), or is there again, is left and named.  NULL when the
// name is free.
const char* clearListName(const char* name) {
    if (work_remove(name) != 0 && errno != ENOENT)
        return heldBy(errno);
    struct stat st {};
    if (work_lstat(name, &st) == 0)
        return S_ISLNK(st.st_mode) ? "a symbolic link" : S_ISREG(st.st_mode) ? "a file made again" : heldBy(ENXIO);
    return nullptr;
}

// The .OUT list file this run made (exclusively, empty, 0600) before it
// started the copy exit, which writes its list into it by name: a second
// descriptor of it, or -1.  The list read back must be that very file
// (device and inode), not another file of this user with one name that
// was written in the clock tick of the exit's start.
int outListKept = -1;

void forgetOutList() {
    if (outListKept >= 0)
        ::close(outListKept);
    outListKept = -1;
}

// Whether fd's file is the .IN list this run wrote.
bool isInListWritten(const struct stat& st) {
    struct stat in {};
    return inListKept >= 0 && fstat(inListKept, &in) == 0 && st.st_dev == in.st_dev &&
           st.st_ino == in.st_ino;
}

// Why the .OUT list open on fd is not the one this run's copy exit wrote,
// or NULL: it must be this user's, with one name, not the .IN list this run
// wrote, and written since the exit started.  (The exit is started without
// its start time only by tests that call the pass directly; their list is
// taken as it is.)
const char* notFromThisExit(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return "it cannot be examined";
    if (st.st_uid != geteuid() || st.st_nlink != 1)
        return "not a file of this user with one name";
    if (isInListWritten(st))
        return "the list written for the copy exit, not one it wrote";
    struct stat made {};
    if (outListKept >= 0 &&
        (fstat(outListKept, &made) != 0 || made.st_dev != st.st_dev || made.st_ino != st.st_ino))
        return "not the list file made for the copy exit";
    if (exitStart.tv_sec != 0 &&
        (st.st_mtim.tv_sec < exitStart.tv_sec ||
         (st.st_mtim.tv_sec == exitStart.tv_sec && st.st_mtim.tv_nsec < exitStart.tv_nsec)))
        return "not written by this run's copy exit";
    return nullptr;
}

// A work file opened for reading as a stream (work_open_read), or NULL.
FILE* openReadStream(const char* path) {
    const int fd = work_open_read(path);
    if (fd < 0)
        return nullptr;
    FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr)
        ::close(fd);
    return f;
}

FILE* createPrivate(const char* path) {
    // In the run's own folder through its descriptor, or (no run folder)
    // in the apply path as vetted (walked again, the file made inside the
    // descriptor the walk ended on).  Open for reading too: the .IN list is
    // read back through its kept descriptor for the digest of its content.
    int fd = work_open(path, O_RDWR | O_CREAT | O_TRUNC, 0600, OSS_SAFE_EXACT_MODE);
    if (fd < 0)
        return nullptr;
    FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr)
        ::close(fd);
    return f;
}

}  // namespace

int walkDatalinkStreams(FILE* ixf, FILE* list, FILE* newIxf, char mode, const char* ixfName,
                        const char* listName) {
    dlPass p;
    p.mode = mode;
    p.ixfName = ixfName;
    p.outListName = listName ? listName : "";
    p.ixf = ixf;
    if (mode == 'w') {
        p.outList = list;
        p.newIxf = newIxf;
    } else {
        p.inList = list;
    }
    const int result = walkFile(p);
    p.ixf = p.newIxf = p.inList = p.outList = nullptr;  // the caller's to close
    return result;
}

int output_DATALINK(const char* ixfFile, const char* inList, const char* newIxfFile,
                    const char* outList, char mode) {
    trace(mode == 'r' ? "\n Extract the DATALINK value (output_DATALINK)"
                      : "\n Replace the DATALINK value (output_DATALINK)");
    int result = 0;
    {
        dlPass p;
        p.mode = mode;
        p.ixfName = ixfFile;
        p.outListName = outList ? outList : "";
        // Read by name from the apply path, which other users may write: the
        // export's file and the copy exit's list are this user's own, so
        // the read-open refuses whatever else is found at their names.
        // The export's file is read through the descriptor the run kept,
        // never through whatever is at its name now.
        p.ixf = open_written_file(ixfFile);
        if (p.ixf == nullptr)
            p.ixf = ossSafeFopenReadVetted(ixfFile, nullptr, 0);
        int keep = -1;  // the new IXF file, kept for the check before the load
        if (p.ixf == nullptr) {
            traceRefusedRead(errno);
            trace("  ERR: Cannot open the file %s", ixfFile);
            result = kRcGeneralError;
        } else if (mode == 'w') {
            p.newIxf = createPrivate(newIxfFile);
            if (p.newIxf != nullptr)
                keep = ::fcntl(fileno(p.newIxf), F_DUPFD_CLOEXEC, 0);
            if (p.newIxf == nullptr || keep < 0) {
                trace("  ERR: Cannot open the file (%s)", newIxfFile);
                result = kRcGeneralError;
            } else if ((p.outList = openReadStream(outList)) == nullptr) {
                traceRefusedRead(errno);
                trace("  ERR: Cannot open the file (%s)", outList);
                result = kRcGeneralError;
            } else if (const char* why = notFromThisExit(fileno(p.outList))) {
                trace("  ERR: Refused to read a work file: %s", why);
                trace("  ERR: Cannot open the file (%s)", outList);
                result = kRcGeneralError;
            }
        } else {
            forgetInList();
            p.inList = createPrivate(inList);
            if (p.inList != nullptr)
                inListKept = ::fcntl(fileno(p.inList), F_DUPFD_CLOEXEC, 0);
            if (p.inList == nullptr || inListKept < 0) {
                trace("  ERR: Cannot open the file (%s)", inList);
                result = kRcGeneralError;
            }
        }
        if (result == 0)
            result = walkDatalinkStreams(p.ixf, mode == 'w' ? p.outList : p.inList, p.newIxf,
                                         mode, ixfFile, p.outListName);
        // Closing the written file can fail too (a full disk).
        for (FILE** f : {&p.newIxf, &p.inList}) {
            if (*f && std::fclose(*f) != 0 && result == 0)
                result = kRcGeneralError;
            *f = nullptr;
        }
        // The .IN list is held from its writing to the .OUT list's check.
        if (mode == 'r' && result == 0 && !recordInList()) {
            trace("  ERR: Cannot open the file (%s)", inList);
            result = kRcGeneralError;
        }
        if (mode == 'w' || result != 0)
            forgetInList();
        if (keep >= 0) {
            if (result == 0)
                record_written_file(newIxfFile, keep);
            else
                ::close(keep);
        }
    }
    trace(" Exiting output_DATALINK with return code %d\n", result);
    if (result != 0)
        printkivloadmsg("%s", mode == 'r' ? kMsgDlExtractFailed : kMsgDlReplaceFailed);
    return result;
}

int check_Datalink(bool afterEmptying) {
    if (loadx_type[0] == '3') {
        // After the emptying, the text without its last clause.
        const int length = static_cast<int>(std::strlen(kMsgDlNoExportFile)) -
                           (afterEmptying ? static_cast<int>(std::strlen("; the target table is left unchanged")) : 0);
        trace("%.*s", length, kMsgDlNoExportFile);
        printkivloadmsg("%.*s", length, kMsgDlNoExportFile);
        return kRcGeneralError;
    }
    // The names of both lists, before anything is emptied: the .OUT name is
    // cleared (the exit writes it by name, and must never write through a
    // link or into a FIFO that another user put there) and the .IN list is
    // made now, this user's own 0600 file (in a folder with the sticky bit
    // nobody else can then take its name).  A name held by anything else
    // fails the step here, while the target is still as it was.
    const char* held = clearListName(DLOUTFILE.c_str());
    const std::string* name = &DLOUTFILE;
    if (held == nullptr) {
        name = &DLINFILE;
        const int fd =
            work_open(DLINFILE.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600, OSS_SAFE_EXACT_MODE);
        if (fd >= 0)
            ::close(fd);
        else
            held = errno == ENOENT || errno == ENOTDIR ? "no folder to make the list in" : heldBy(errno);
    }
    if (held != nullptr) {
        const char* text = afterEmptying ? kMsgDlListNameHeldLater : kMsgDlListNameHeld;
        trace(text, held);
        trace(kMsgFileName, name->c_str());
        printkivloadmsg(text, held);
        printkivloadmsg(kMsgFileName, name->c_str());
        return kRcGeneralError;
    }
    return 0;
}

namespace {

// How the copy exit ended, as its wait status told.
struct CopyExitEnd {
    int status = 0;     // exit status, 128 plus the signal, or -1: not started
    int signal = 0;     // the signal that ended it, or 0
    bool started = true;
    int error = 0;      // why it could not be started (an errno value), or 0
    bool stopped = false;  // ended by kivload, which was asked to stop
    bool killed = false;   // it outlived kStopGraceSeconds after SIGTERM: SIGKILL was sent
    bool outlived = false; // it had not ended kKillBoundSeconds after SIGKILL: not reaped
    int leftAlive = 0;     // processes it left behind that could not be ended
    std::string mayBeLeft; // why processes it left behind may be there still, or empty
};

// The soft limit of open files raised to the hard one for as long as it
// lives (and put back then): a look at /proc takes a descriptor per
// process, which a caller's low limit may leave none for.  The copy exit
// is started with the caller's limit.
class DescriptorRoom {
public:
    DescriptorRoom() {
        if (getrlimit(RLIMIT_NOFILE, &before_) == 0 && before_.rlim_cur < before_.rlim_max) {
            struct rlimit raised = before_;
            raised.rlim_cur = before_.rlim_max;
            raised_ = setrlimit(RLIMIT_NOFILE, &raised) == 0;
        }
    }
    ~DescriptorRoom() {
        if (raised_)
            setrlimit(RLIMIT_NOFILE, &before_);
    }
    DescriptorRoom(const DescriptorRoom&) = delete;
    DescriptorRoom& operator=(const DescriptorRoom&) = delete;

private:
    struct rlimit before_ {};
    bool raised_ = false;
};

// Why processes may be left that the stop could not name.
std::string mayBeLeftReason(const LeftBehindEnd& left) {
    std::string why;
    if (left.stillChanging)
        why = "they kept replacing each other until its bound";
    if (left.unread.count > 0) {
        if (!why.empty())
            why += "; ";
        why += std::to_string(left.unread.count) + " entr" + (left.unread.count == 1 ? "y" : "ies") +
               " of /proc could not be read, the first " + left.unread.what;
    }
    return why;
}

// How long an exit that kivload stops (it was asked to stop itself) has
// from SIGTERM to its end before it and its process group get SIGKILL.
constexpr int kStopGraceSeconds = 5;
// How long kivload waits for a process to end after SIGKILL: it ends at
// once, unless the kernel holds it in a wait that no signal breaks.
constexpr int kKillBoundSeconds = 5;

// A SIGCHLD handler that only wakes the wait below: with SIGCHLD ignored (as
// a caller may start kivload) the kernel would reap the exit itself and its
// status would be lost; at its default action it would not end the wait.
void onChildSignal(int) {}

// Seconds and nanoseconds from now to deadline (zero once it has passed).
struct timespec untilDeadline(const struct timespec& deadline) {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    struct timespec left {deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
        left.tv_nsec += 1000000000L;
        --left.tv_sec;
    }
    if (left.tv_sec < 0)
        left = {0, 0};
    return left;
}

struct timespec secondsFromNow(int seconds) {
    struct timespec at {};
    clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_sec += seconds;
    return at;
}

bool passed(const struct timespec& left) { return left.tv_sec == 0 && left.tv_nsec == 0; }

bool listed(const std::vector<pid_t>& pids, pid_t p) { return std::find(pids.begin(), pids.end(), p) != pids.end(); }

bool cannotFork(char state) { return state == 'T' || state == 't' || state == 'Z' || state == 'X'; }

// How many passes the freeze makes at most before it kills what it has,
// frozen or not (a tree whose processes another of them keeps continuing).
constexpr int kFreezePasses = 200;

}  // namespace

void readLeftBehind(const std::vector<pid_t>& except, DescendantTree* tree, Unread* unread) {
    readDescendants(processTable(unread), except, tree);
    if (tree->unread().count > 0 && unread->count == 0)
        *unread = tree->unread();
    else
        unread->count += tree->unread().count;
}

// Ends the processes that the copy exit's descendants left behind: kivload,
// a child subreaper while the exit runs, is the parent of every one of
// them whose own parent ended (a child that made its own session or
// group, which the group's signals do not reach), and every other process
// of the run is below one of those.  Each of kivload's children gets
// SIGTERM; those still there bounds.graceSeconds later, and everything
// below them, are then frozen and killed as one tree.  The freeze: every
// process whose parent chain reaches kivload is sent SIGSTOP, pass after
// pass, until a pass finds none that is not stopped (a stopped process
// makes no child, so a tree whose processes keep replacing each other
// cannot grow back), for at most kFreezePasses passes and
// bounds.killSeconds (processes that keep continuing the others may keep
// it from ever holding).  Then the kill, frozen or not: each round reads
// the tree again, sends SIGKILL to every process of it and reaps what
// came to kivload, until the tree is empty or bounds.killSeconds after the
// first round.  A killed process forks and continues none, and those
// below it become kivload's children, which the next round finds.
//
// Every round reads its phase's deadline, also one that finds nothing to
// signal: one that only reaped (a tree whose processes end and replace
// each other faster than a look at /proc) or one that could not read all
// of /proc (no descriptor free: a process not read may be there).  Such a
// round is not taken for "none left"; it pauses and looks again until the
// bound, where the stop ends and says what may be left.  Processes in
// except (the children kivload had before the exit, an exit that is not
// reaped) and those below them are left alone.
LeftBehindEnd endLeftBehind(const std::vector<pid_t>& except, const sigset_t& waiting,
                            LeftBehindReader read, StopBounds bounds) {
    enum class Phase { Term, Freeze, Kill };
    LeftBehindEnd end;
    std::vector<pid_t> seen, sentTerm;
    Phase phase = Phase::Term;
    int freezePasses = 0;
    struct timespec deadline = secondsFromNow(bounds.graceSeconds);
    for (;;) {
        // Each round's tree holds only processes that are certainly below
        // kivload (a number read from /proc that another process took
        // meanwhile is not taken in), and signals reach only those.
        DescendantTree tree;
        Unread unread;
        read(except, &tree, &unread);
        bool reaped = false;
        std::vector<size_t> alive;
        for (size_t i = 0; i < tree.size(); ++i) {
            const ProcessEntry& e = tree.entry(i);
            if (!listed(seen, e.pid))
                seen.push_back(e.pid);
            if (e.parent == ::getpid() && ::waitpid(e.pid, nullptr, WNOHANG) == e.pid)
                reaped = true;
            else
                alive.push_back(i);
        }
        // Done only when a round read all of /proc, found none and reaped
        // none (the children of one just reaped were kivload's before it
        // ended: one more look finds them).
        if (alive.empty() && !reaped && unread.count == 0)
            break;
        struct timespec left = untilDeadline(deadline);
        auto atTheKillBound = [&] {
            for (size_t i : alive)
                end.survivors.push_back(tree.entry(i).pid);
            end.stillChanging = reaped;
            end.unread = unread;
        };
        if (alive.empty()) {
            // Nothing to signal this round, but its phase's bound holds.
            if (passed(left)) {
                if (phase == Phase::Kill) {
                    atTheKillBound();
                    break;
                }
                phase = phase == Phase::Term ? Phase::Freeze : Phase::Kill;
                deadline = secondsFromNow(bounds.killSeconds);
            }
            left = {0, 10000000L};
        } else if (phase == Phase::Term) {
            for (size_t i : alive) {
                const ProcessEntry& e = tree.entry(i);
                if (e.parent == ::getpid() && !listed(sentTerm, e.pid)) {
                    sentTerm.push_back(e.pid);
                    tree.signal(i, SIGTERM);
                }
            }
            if (passed(left)) {
                phase = Phase::Freeze;
                deadline = secondsFromNow(bounds.killSeconds);
                continue;
            }
        } else if (phase == Phase::Freeze) {
            // A zombie gets SIGSTOP too: its state is its first thread's,
            // and the process's other threads may still run.
            bool running = false;
            for (size_t i : alive) {
                const char state = tree.entry(i).state;
                if (!cannotFork(state))
                    running = true;
                if (state != 'T' && state != 't')
                    tree.signal(i, SIGSTOP);
            }
            if (!running || ++freezePasses >= kFreezePasses || passed(left)) {
                // The kill has a bound of its own, whatever the freeze took.
                phase = Phase::Kill;
                deadline = secondsFromNow(bounds.killSeconds);
                for (size_t i : alive)
                    tree.signal(i, SIGKILL);
                continue;
            }
            // A stop takes effect when the process next runs: the states
            // are read again soon.
            left = {0, 10000000L};
        } else {
            if (passed(left)) {
                atTheKillBound();
                break;
            }
            // Every process still in the tree gets SIGKILL again: those
            // that came to kivload when their parent ended, and any that
            // was made or continued after the last round.
            for (size_t i : alive)
                tree.signal(i, SIGKILL);
            left = {0, 10000000L};
        }
        // A process whose parent ends becomes kivload's child without a
        // signal to say so: the children are looked at again every 100 ms.
        if (left.tv_sec > 0 || left.tv_nsec > 100000000L)
            left = {0, 100000000L};
        ppoll(nullptr, 0, &left, &waiting);  // wakes on SIGCHLD or the bound
    }
    end.found = static_cast<int>(seen.size());
    return end;
}

namespace {

// Starts the copy exit through the search path with args (no shell: every
// value is one argument, whatever it holds) and waits for it.  Returns its
// exit status, 128 plus the signal that ended it, or -1 when it could not
// be started; end (when given) tells which, and why it was not started.
// posix_spawnp reports a program that cannot be run (not found, not
// executable) as its own error, not as an exit status of the child.  With
// folderFd given, the exit starts in that folder (its descriptor, not its
// name), so that the bare names of the run folder's files given to it lead
// into that folder for as long as the exit runs.
//
// The exit runs in a process group of its own, with the signal mask kivload
// was started with.  kivload waits with the ending signals and SIGCHLD held
// and takes each in one atomic wait (ppoll), so none is missed between the
// check and the wait: when kivload is asked to stop (stopSignal), the exit
// (through its pidfd, so that a group it left does not shield it) and its
// group get SIGTERM, and SIGKILL when the exit has not ended
// kStopGraceSeconds later.  The exit is waited for without being reaped
// (WNOWAIT): while it is kivload's unreaped child its pid, and so its
// group's id, cannot be taken by another process, so that the last SIGKILL
// to what is left of its group can reach no other.  Then it is reaped.  An
// exit still there kKillBoundSeconds after SIGKILL is left (outlived).
//
// kivload is a child subreaper while the exit runs (set before the exit is
// started, so that none of its descendants is ever outside it): a
// descendant that leaves the exit's group and whose parent ends becomes
// kivload's child, and at the exit's end (stopped or not) those are ended
// and reaped too (endLeftBehind), so that no process of the run outlives
// kivload's end.  An exit that is not started because a stop was asked
// first counts as stopped.
int runCopyExit(const std::vector<std::string>& args, CopyExitEnd* end = nullptr, int folderFd = -1) {
    CopyExitEnd local;
    CopyExitEnd& e = end ? *end : local;
    e = CopyExitEnd{-1, 0, false, 0, false, false, false, 0, {}};
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kDlCopyExit));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    sigset_t held, before;
    sigemptyset(&held);
    for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &before);
    sigset_t waiting = before;  // the mask while waiting: those four let through
    for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigdelset(&waiting, sig);
    struct sigaction childWakes {}, childBefore {};
    childWakes.sa_handler = onChildSignal;
    sigemptyset(&childWakes.sa_mask);
    sigaction(SIGCHLD, &childWakes, &childBefore);
    int subreaperBefore = 0;
    prctl(PR_GET_CHILD_SUBREAPER, &subreaperBefore, 0, 0, 0);
    auto restore = [&] {
        prctl(PR_SET_CHILD_SUBREAPER, subreaperBefore, 0, 0, 0);
        sigaction(SIGCHLD, &childBefore, nullptr);
        sigprocmask(SIG_SETMASK, &before, nullptr);
    };
    if (stopSignal != 0) {
        restore();
        e.stopped = true;
        return -1;
    }
    // Children that kivload had before (a caller's, kept across its exec)
    // are none of the exit's.
    Unread notRead;
    std::vector<pid_t> notTheExits;
    {
        const DescriptorRoom room;
        notTheExits = ownChildren({}, &notRead);
    }
    if (notRead.count > 0) {
        // A child of kivload's that was not seen would be taken for one
        // of the exit's leftovers and ended by the stop: no exit is run.
        restore();
        trace("  ERR: Cannot read kivload's processes before KIVDLCOPY (%s)", notRead.what.c_str());
        e.error = notRead.error;
        return -1;
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);

    std::fflush(nullptr);  // nothing buffered is written twice
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (int err = posix_spawn_file_actions_init(&actions); err != 0) {
        restore();
        e.error = err;
        return -1;
    }
    int setupError = posix_spawnattr_init(&attributes);
    if (setupError == 0) {
        setupError = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
        if (setupError == 0)
            setupError = posix_spawnattr_setpgroup(&attributes, 0);
        if (setupError == 0)
            setupError = posix_spawnattr_setsigmask(&attributes, &before);
    }
    if (setupError == 0 && folderFd >= 0)
        setupError = posix_spawn_file_actions_addfchdir_np(&actions, folderFd);
    pid_t pid = -1;
    const int spawnError = setupError != 0 ? setupError
                                           : posix_spawnp(&pid, kDlCopyExit, &actions, &attributes,
                                                          argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    int status = 0;
    int waitError = 0;
    if (spawnError == 0) {
        // The exit is kivload's unreaped child: the pidfd is its, not a
        // later process's with its number.
        const int pidfd = pidfd_open(pid, 0);
        auto signalExit = [&](int sig) {
            if (pidfd >= 0)
                pidfd_send_signal(pidfd, sig, nullptr, 0);
            else
                ::kill(pid, sig);  // still safe: kivload has not reaped it
            ::kill(-pid, sig);
        };
        struct pollfd ends {pidfd, POLLIN, 0};
        struct timespec deadline {};
        bool ended = false;
        for (;;) {
            siginfo_t info {};
            const int got = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
            if (got == 0 && info.si_pid == pid) {
                ended = true;
                break;
            }
            if (got < 0 && errno != EINTR) {
                waitError = errno;
                break;
            }
            if (stopSignal != 0 && !e.stopped) {
                e.stopped = true;
                trace("  INF: Stopping KIVDLCOPY (process %d) on signal %d", static_cast<int>(pid),
                      static_cast<int>(stopSignal));
                signalExit(SIGTERM);
                deadline = secondsFromNow(kStopGraceSeconds);
            }
            struct timespec left {};
            if (e.stopped) {
                left = untilDeadline(deadline);
                if (passed(left) && !e.killed) {
                    e.killed = true;
                    signalExit(SIGKILL);
                    deadline = secondsFromNow(kKillBoundSeconds);
                    left = untilDeadline(deadline);
                } else if (passed(left)) {
                    e.outlived = true;
                    break;
                }
            }
            // Wakes on the exit's end, SIGCHLD, an ending signal or the deadline.
            ppoll(&ends, pidfd >= 0 ? 1 : 0, e.stopped ? &left : nullptr, &waiting);
        }
        if (ended) {
            // What is left of the exit's group once it has been stopped;
            // the exit, a zombie now, still holds the group's id.
            if (e.stopped)
                ::kill(-pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (pidfd >= 0)
            ::close(pidfd);
        if (e.outlived || waitError != 0)
            notTheExits.push_back(pid);
        LeftBehindEnd left;
        {
            const DescriptorRoom room;
            left = endLeftBehind(notTheExits, waiting);
        }
        const int still = static_cast<int>(left.survivors.size());
        if (left.found > 0)
            trace("  INF: Ended %d process(es) that KIVDLCOPY left behind", left.found - still);
        if (still > 0) {
            trace(kMsgDlLeftAlive, still);
            // Their pids, ten to a line.
            for (size_t at = 0; at < left.survivors.size(); at += 10) {
                std::string pids;
                for (size_t i = at; i < left.survivors.size() && i < at + 10; ++i)
                    pids += " " + std::to_string(left.survivors[i]);
                trace("  WRN: Still there:%s", pids.c_str());
            }
        }
        e.leftAlive = still;
        if (left.mayBeLeft()) {
            e.mayBeLeft = mayBeLeftReason(left);
            trace(kMsgDlMayBeLeft, e.mayBeLeft.c_str());
        }
    }
    restore();
    if (spawnError != 0 || waitError != 0) {
        e.error = spawnError != 0 ? spawnError : waitError;
        return -1;
    }
    e.started = true;
    if (e.outlived)
        return -1;
    if (WIFEXITED(status))
        return e.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        e.signal = WTERMSIG(status);
        return e.status = 128 + e.signal;
    }
    return -1;
}

std::string prodIdText(const repl_srvr_config* cfg) {
    return cfg ? std::string(cfg->prodId, strnlen(cfg->prodId, sizeof cfg->prodId)) : std::string();
}

}  // namespace

int copy_Datalink() {
    rc = 0;
    trace("\n Replicate DATALINK data by preparing and invoking KIVDLCOPY user exit (copy_Datalink)");

    // Called after the target was emptied: a refusal here says nothing of
    // the target being left unchanged.
    if (check_Datalink(true) != 0) {
        rc = kRcGeneralError;
    } else if (int r = output_DATALINK(datafile.c_str(), DLINFILE.c_str(), nullptr, nullptr, 'r');
               r != 0) {
        rc = r;
    } else {
        const std::vector<std::string> args = {
            "KIVASET",   app_qual,         "SRCSVR",           "SRCOWN",
            src_srvr,    trg_tbl,          trg_owner,          trg_srvr,
            exit_name(DLINFILE),        exit_name(DLOUTFILE),
            trc ? "yes" : "no",            prodIdText(psrcConfig),
            prodIdText(ptrgtConfig),       apply_path,
        };
        CopyExitEnd end;
        // A list of an earlier run at the .OUT name (this user's) goes first;
        // a name that still holds anything (a link or FIFO put there since
        // the check before the target was emptied) is never handed to the
        // exit.  Then the list file is made here, exclusively and empty, for
        // the exit to write into: nothing planted at the name meanwhile is
        // written through, and the list read back must be this file.
        const char* held = clearListName(DLOUTFILE.c_str());
        std::string why;
        int status = -1;
        int outListError = 0;
        forgetOutList();
        if (held != nullptr) {
            why = std::string("its list name ") + DLOUTFILE + " holds " + held;
            end = CopyExitEnd{-1, 0, false, 0, false, false, false, 0, {}};
        } else {
            outListKept = work_open(DLOUTFILE.c_str(), O_RDONLY | O_CREAT | O_EXCL, 0600, OSS_SAFE_EXACT_MODE);
            if (outListKept < 0) {
                outListError = errno;
            } else {
                clock_gettime(CLOCK_REALTIME_COARSE, &exitStart);
                status = runCopyExit(args, &end, run_folder_fd());
                if (end.leftAlive > 0)
                    printkivloadmsg(kMsgDlLeftAlive, end.leftAlive);
                if (!end.mayBeLeft.empty())
                    printkivloadmsg(kMsgDlMayBeLeft, end.mayBeLeft.c_str());
                if (!end.started)
                    why = std::strerror(end.error);
            }
        }
        const char* changed = status == 0 ? inListDifference(DLINFILE.c_str()) : nullptr;
        if (outListError != 0) {
            traceRefusedRead(outListError);
            trace("  ERR: Cannot open the file (%s)", DLOUTFILE.c_str());
            printkivloadmsg("%s", kMsgDlReplaceFailed);
            rc = kRcGeneralError;
            forgetInList();
        } else if (changed != nullptr) {
            // The exit was given another list than this run wrote (or its
            // list was changed): what it wrote is not loaded.
            trace(kMsgNotTheFileWritten, changed);
            trace(kMsgFileName, DLINFILE.c_str());
            printkivloadmsg(kMsgNotTheFileWritten, changed);
            printkivloadmsg(kMsgFileName, DLINFILE.c_str());
            rc = 108;
            forgetInList();
        } else if (end.stopped) {
            // kivload was asked to stop: the exit was stopped with it (or
            // not started); what it wrote is not loaded.
            trace(" ERR: KIVDLCOPY stopped (%d)", status);
            printkivloadmsg("%s", kMsgDlExitFailed);
            // What ended the exit, as its wait status says.
            if (!end.started)
                printkivloadmsg("%s", kMsgDlExitNotStartedStop);
            else if (end.outlived)
                printkivloadmsg("%s", kMsgDlExitOutlived);
            else if (end.signal == SIGTERM)
                printkivloadmsg("%s", kMsgDlExitStopped);
            else if (end.signal == SIGKILL && end.killed)
                printkivloadmsg("%s", kMsgDlExitKilled);
            else if (end.signal != 0)
                printkivloadmsg(kMsgDlExitStoppedSignal, end.signal);
            else
                printkivloadmsg(kMsgDlExitStoppedStatus, end.status);
            rc = 115;
            forgetInList();
        } else if (status != 0) {
            trace(" ERR: KIVDLCOPY failed with (%d)", status);
            printkivloadmsg("%s", kMsgDlExitFailed);
            if (!end.started)
                printkivloadmsg(kMsgDlExitNotStarted, why.c_str());
            else if (end.signal != 0)
                printkivloadmsg(kMsgDlExitSignal, end.signal);
            else
                printkivloadmsg(kMsgDlExitStatus, end.status);
            rc = 115;
            forgetInList();
        } else if (int w = output_DATALINK(datafile.c_str(), nullptr, DATAFILE2.c_str(),
                                           DLOUTFILE.c_str(), 'w');
                   w != 0) {
            rc = w;
        } else {
            datafile = DATAFILE2;
        }
    }
    forgetOutList();
    trace(" Exiting copy_Datalink with return code %d\n", rc);
    return rc;
}

}  // namespace kivload
