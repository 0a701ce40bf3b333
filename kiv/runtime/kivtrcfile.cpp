// kivtrcfile.cpp - the trace file writer and the record cursor.
#include "kivtrcfile.h"
#include "kivenv.h"
#include "ossSafeOpen.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

FILE* trcOut() { return pTrc && pTrc->output ? pTrc->output : stdout; }

void trcSayRecordDamaged(uint32_t number, uint32_t written, const char* name, FILE* out) {
    std::fprintf(out,
                 "Record %u of the trace buffer is damaged: %u records before it are written to "
                 "file \"%.*s\", none from it on.\n",
                 static_cast<unsigned>(number), static_cast<unsigned>(written),
                 static_cast<int>(strnlen(name, sizeof(trcTraceCB::fileName))), name);
}

char trcUnfinishedFile[sizeof(trcTraceCB::fileName)] = {};
volatile int trcUnfinishedFileSet = 0;
void (*volatile trcRecordsInTheFile)() = nullptr;
bool (*volatile trcMayWriteTheRecords)() = nullptr;
uint32_t trcFileLockWaitMs = 60000;
void (*trcFileLockWait)() = nullptr;
std::atomic<uint64_t> trcWrapFileWalks{0};
std::atomic<uint64_t> trcWrapFileGrowthWalks{0};

int _trcTidsEqual(uint64_t a, uint64_t b) { return std::memcmp(&a, &b, 8) == 0 ? 1 : 0; }

namespace {

constexpr size_t kIdentityBytes = 2264;  // platform texts, RIBs, start time, modules

const unsigned char* dataStart(const trcTraceCB* cb, const trcView& v) {
    return reinterpret_cast<const unsigned char*>(cb) + v.dataOffset;
}

// The records of cb's buffer as the listings' cursor reads them, each run
// contiguous: those before the cursor wrapped from end to offset 0 (from
// oldest) and those after it (from 0).  The walk ends where a listing of
// the buffer ends; damaged is the number of the record that it found
// damaged (0: none), as a listing names it.  A dump or a wrap copies these
// records and no byte past them.
struct CheckedRecords {
    uint32_t beforeBytes = 0, beforeRecords = 0;
    uint32_t afterBytes = 0, afterRecords = 0;
    uint32_t damaged = 0;
};
CheckedRecords checkedRecords(const trcTraceCB* cb) {
    CheckedRecords r;
    trcIterator it = trcIteratorOver(const_cast<trcTraceCB*>(cb), 0);
    it.quiet = 1;
    while (_trcIterate(&it)) {
        if (it.wrapped) {
            r.afterBytes += it.length;
            ++r.afterRecords;
        } else {
            r.beforeBytes += it.length;
            ++r.beforeRecords;
        }
    }
    r.damaged = it.damaged;
    return r;
}

// Takes the open-file lock of the trace file open at fd over the whole
// file (type F_WRLCK for a writer, F_RDLCK for a dump that replaces the
// file or a listing that reads it), waiting at most waitMs from since (from
// now when null; a wait of 0 tries once): refused (said when verbose) when
// another process held it all that while.  The holder is named where the
// lock says it (a classic record lock carries its process id; an open-file
// lock carries none).  A file system that keeps no such locks (none) is
// written without (nothing else could be had there).  No allocation: a
// signal handler may dump.  A reader (reading) says that it could not read
// the file.
enum class FileLock { held, refused, none };
// The process id that the lock named when it was last refused (0: none
// named, as an open-file lock names none).
std::atomic<int> lockHolderRefusing{0};
FileLock takeTraceFileLock(int fd, short type, uint32_t waitMs, const char* name, int verbose,
                           FILE* out, const struct timespec* since, bool reading = false) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    fl.l_pid = 0;
    struct timespec start {}, now {};
    if (since != nullptr)
        start = *since;
    else
        clock_gettime(CLOCK_MONOTONIC, &start);
    for (bool waited = false;; waited = true) {
        if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return FileLock::held;
        if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP) return FileLock::none;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) break;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long ms = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (ms >= static_cast<long long>(waitMs)) break;
        if (!waited && trcFileLockWait) trcFileLockWait();
        struct timespec tick {0, 1000000L};
        nanosleep(&tick, nullptr);
    }
    struct flock holder {};
    holder.l_type = type;
    holder.l_whence = SEEK_SET;
    const bool named =
        fcntl(fd, F_OFD_GETLK, &holder) == 0 && holder.l_type != F_UNLCK && holder.l_pid > 0;
    lockHolderRefusing.store(named ? static_cast<int>(holder.l_pid) : 0, std::memory_order_relaxed);
    if (verbose) {
        const char* verb = reading ? "read" : "write";
        if (named)
            std::fprintf(out, "Unable to %s file \"%s\": process %d held the trace file's lock for %u ms.\n",
                         verb, name, static_cast<int>(holder.l_pid), static_cast<unsigned>(waitMs));
        else
            std::fprintf(out,
                         "Unable to %s file \"%s\": another process held the trace file's lock for %u ms.\n",
                         verb, name, static_cast<unsigned>(waitMs));
    }
    return FileLock::refused;
}

bool lockTraceFile(int fd, short type, uint32_t waitMs, const char* name, int verbose, FILE* out,
                   const struct timespec* since = nullptr) {
    return takeTraceFileLock(fd, type, waitMs, name, verbose, out, since) != FileLock::refused;
}

// Whether the file open at fd lets its group or others open it (*mode: its
// permission bits).  Its lock may then be held by any of them, for as long
// as they like, and a descriptor they opened reads whatever is written: a
// writer neither waits for its lock nor writes it.
bool openToOthers(int fd, mode_t* mode) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    *mode = st.st_mode & 07777;
    return (st.st_mode & 077) != 0;
}

void sayOpenToOthers(const char* name, mode_t mode, FILE* out) {
    std::fprintf(out,
                 "Unable to write file \"%s\": its mode (%04o) lets other users open it; the "
                 "records are written only to a trace file that its owner alone can open.\n",
                 name, static_cast<unsigned>(mode));
}

// Whether the locked file open at fd is still the file at name (the same
// device and inode, not removed): another writer (a dump put in its place)
// may have replaced it while the lock was awaited.
bool stillAtName(int fd, const char* name) {
    struct stat held {}, there {};
    if (fstat(fd, &held) != 0 || held.st_nlink == 0) return false;
    if (lstat(name, &there) != 0) return false;
    return held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

// Takes the write lock of the trace file open as *fp and makes sure that
// it is the file at the name once held: a file that was replaced at the
// name meanwhile is let go and the name opened again (a few times, all
// within waitMs), so that the records go to the file that is there.
// False, said when verbose, when the lock was not had, the file at the
// name lets others open it, or the name kept being replaced; *cause says
// which.  *fp is always the stream to close.
bool lockAtName(FILE** fp, const char* name, uint32_t waitMs, int verbose, FILE* out,
                trcDumpCause* cause) {
    struct timespec since {};
    clock_gettime(CLOCK_MONOTONIC, &since);
    for (int opens = 1;; ++opens) {
        const int fd = fileno(*fp);
        if (!lockTraceFile(fd, F_WRLCK, waitMs, name, verbose, out, &since)) {
            *cause = trcDumpCause::lockHeld;
            return false;
        }
        if (stillAtName(fd, name)) return true;
        if (opens == 4) {
            if (verbose)
                std::fprintf(out,
                             "Unable to write file \"%s\": the file at the name was replaced "
                             "while its lock was awaited.\n",
                             name);
            *cause = trcDumpCause::replaced;
            return false;
        }
        const int again = ossSafeOpenVetted(name, O_RDWR, 0, 0, nullptr, 0);
        FILE* g = again >= 0 ? fdopen(again, "rb+") : nullptr;
        if (g == nullptr) {
            const int e = errno;
            if (again >= 0) close(again);
            if (verbose) {
                char why[200];
                std::fprintf(out, "Unable to update file \"%s\": %s.\n", name,
                             kivRefusedFileReason(name, e, why, sizeof why));
            }
            *cause = trcDumpCause::replaced;
            return false;
        }
        std::fclose(*fp);
        *fp = g;
        mode_t mode = 0;
        if (openToOthers(again, &mode)) {
            if (verbose) sayOpenToOthers(name, mode, out);
            *cause = trcDumpCause::openToOthers;
            return false;
        }
    }
}

void seekFailed(FILE* out, const char* text, const char* name) {
    int e = errno;
    std::fprintf(out, text, name, e, std::strerror(e));
}

// Marks name as the unfinished new file (or none), in an order that a
// signal handler never sees a half-copied path.
void markUnfinished(const char* name) {
    trcUnfinishedFileSet = 0;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    if (name == nullptr) return;
    std::snprintf(trcUnfinishedFile, sizeof(trcTraceCB::fileName), "%s", name);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    trcUnfinishedFileSet = 1;
}

// trcMayWriteTheRecords's answer (yes when unset), errno as it was.
bool mayWriteTheRecords() {
    bool (*ask)() = trcMayWriteTheRecords;
    if (ask == nullptr) return true;
    const int saved = errno;
    const bool yes = ask();
    errno = saved;
    return yes;
}

bool writeAll(FILE* f, const void* p, size_t n) { return n == 0 || std::fwrite(p, 1, n, f) == n; }

// Holds off, for the rest of a dump that reports its records in the file
// (trcRecordsInTheFile set), every signal that ends the program and is not
// a processor fault, from just before the write that puts the records in
// the file for good; the mask as it was comes back when the dump ends.
class SignalsHeldToTheEnd {
public:
    void hold() {
        if (held_ || trcRecordsInTheFile == nullptr) return;
        sigset_t set;
        sigfillset(&set);
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
            sigdelset(&set, sig);
        held_ = pthread_sigmask(SIG_BLOCK, &set, &old_) == 0;
    }
    ~SignalsHeldToTheEnd() {
        if (held_) pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    bool held_ = false;
    sigset_t old_{};
};

// Opens a write of src to the file given: there must be a block, the name
// is taken as the block's field holds it (ended within the field whatever
// the block holds past it), and storage is taken for the local copy of the
// header.  The copy, or null with the reason said on out.
trcTraceCB* dumpOpening(const trcTraceCB* src, const char* given,
                        char (&name)[sizeof trcTraceCB::fileName], FILE* out) {
    if (src == nullptr) {
        std::fprintf(out, "Trace buffer not specified, no action taken.\n");
        return nullptr;
    }
    const size_t length = strnlen(given, sizeof name - 1);
    std::memcpy(name, given, length);
    name[length] = '\0';
    auto* hdr = static_cast<trcTraceCB*>(std::malloc(sizeof(trcTraceCB)));
    if (hdr == nullptr) {
        std::fprintf(out,
                     "Unable to allocate storage for local copy of trace control block for file "
                     "\"%s\".\n",
                     name);
        return nullptr;
    }
    return hdr;
}

// The name a dump writes is vetted at every write as kivtrc vets a name
// given on its command line: a live block's name may have been written by
// any process that can write the segment.  It must be absolute (a relative
// name would be taken from whatever folder the writer runs in) and lie in
// a folder that the folder check accepts, so that no other user can swap
// the file or the folder between the checks and the write.
bool nameVetted(const char* name, int verbose, FILE* out) {
    if (name[0] != '/') {
        if (verbose)
            std::fprintf(out, "The trace file \"%s\" is not written: its name is not absolute.\n",
                         name);
        return false;
    }
    char refusal[sizeof(trcTraceCB::fileName) + 200];
    if (ossSafeFileFolderCheck(name, refusal, sizeof refusal) != 0) {
        if (verbose) std::fprintf(out, "The trace file \"%s\" is not written: %s.\n", name, refusal);
        return false;
    }
    return true;
}

// Reads the header of the existing file f into hdr: false (with the message
// when verbose) when f is not a trace file of this layout, which is then
// left as it is, neither appended to nor written anew.
bool readTraceHeader(FILE* f, trcTraceCB* hdr, const char* name, int verbose, FILE* out) {
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        if (verbose)
            seekFailed(out,
                       "Unable to set file position to start of existing file \"%s\" to read "
                       "trace control block,\nfseek() error:  \"%d\", reason:  \"%s\".\n",
                       name);
        return false;
    }
    if (std::fread(hdr, 1, sizeof *hdr, f) != sizeof *hdr) {
        if (verbose) {
            std::fprintf(out,
                         "File \"%s\" is not a trace file: it is shorter than a trace file's "
                         "header. It is left as it is.\n",
                         name);
            // A new trace file gets a header as its first write: an empty
            // one of this user is most likely a trace file whose writer was
            // killed before that write.
            struct stat st {};
            if (fstat(fileno(f), &st) == 0 && st.st_size == 0)
                std::fprintf(out,
                             "The file is empty: if it is a trace file whose writer ended "
                             "before it wrote anything, remove it (or move it away), and the "
                             "records are written to a new file at the name.\n");
        }
        return false;
    }
    return _trcCompatibleFileHeader(hdr, name, verbose) != 0;
}

// Walks the records of the trace file f from the first to next, reading
// each record's length from the file (in chunks, never past the file's
// end): true when every record is sound as the listings read it, the last
// one ends exactly at next and they are as many as count.  A next that
// lies inside a record, or between the end of the records and the file's
// end, is no place to append: the records written there, and the one cut,
// would list no more; nor is a file that holds more or fewer records than
// its header counts, as the listings stop at the count.
// The walk may begin at from, the end of records found sound before, with
// count the records from there on.
//
// A whole walk (from 0) may note in witnesses the starts and length fields
// of a few records: the first kWitnessesFirst, and the first record at or
// past each of kWitnessesSpread even steps through the records.
constexpr unsigned kWitnessesFirst = 4, kWitnessesSpread = 4;
struct RecordWitnesses {
    unsigned n = 0;
    uint32_t at[kWitnessesFirst + kWitnessesSpread] = {};
    uint32_t length[kWitnessesFirst + kWitnessesSpread] = {};
};
bool recordsEndAtNext(FILE* f, uint32_t dataOffset, uint32_t from, uint32_t next, uint32_t count,
                      RecordWitnesses* witnesses = nullptr) {
    if (witnesses) witnesses->n = 0;
    uint64_t nextStep = 0;  // the next even step a witness is taken at
    const int fd = fileno(f);
    std::vector<unsigned char> chunk(64 * 1024);
    uint64_t chunkAt = 0;
    size_t chunkBytes = 0;
    uint32_t at = from, walked = 0;
    while (at < next) {
        if (next - at < sizeof(trcTraceRecord)) return false;
        if (at < chunkAt || at + uint64_t{4} > chunkAt + chunkBytes) {
            ssize_t r;
            do {
                r = pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(dataOffset) + at);
            } while (r < 0 && errno == EINTR);
            if (r < 4) return false;
            chunkAt = at;
            chunkBytes = static_cast<size_t>(r);
        }
        uint32_t length;
        std::memcpy(&length, chunk.data() + (at - chunkAt), 4);
        if (length < sizeof(trcTraceRecord) || (length & 3u) != 0 || length > next - at) return false;
        if (witnesses && (walked < kWitnessesFirst || at >= nextStep) &&
            witnesses->n < kWitnessesFirst + kWitnessesSpread) {
            witnesses->at[witnesses->n] = at;
            witnesses->length[witnesses->n++] = length;
            if (walked >= kWitnessesFirst || nextStep == 0)
                nextStep = (static_cast<uint64_t>(at) / (next / kWitnessesSpread + 1) + 1) *
                           (next / kWitnessesSpread + 1);
        }
        at += length;
        if (walked++ == count) return false;
    }
    return walked == count;
}

// A trace file's status as one writer left it: the file (device and
// inode), its size and its times of modification and of change (the change
// time follows every write, truncation and hole, and no user can set it
// back).
struct FileState {
    unsigned long long dev = 0, ino = 0;
    long long size = 0;
    long long blocks = 0, blockSize = 0;  // allocated 512-byte blocks; the allocation unit
    long long mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
};

FileState stateOf(const struct stat& st) {
    FileState s;
    s.dev = static_cast<unsigned long long>(st.st_dev);
    s.ino = static_cast<unsigned long long>(st.st_ino);
    s.size = static_cast<long long>(st.st_size);
    s.blocks = static_cast<long long>(st.st_blocks);
    s.blockSize = static_cast<long long>(st.st_blksize);
    s.mtimeSec = static_cast<long long>(st.st_mtim.tv_sec);
    s.mtimeNsec = static_cast<long long>(st.st_mtim.tv_nsec);
    s.ctimeSec = static_cast<long long>(st.st_ctim.tv_sec);
    s.ctimeNsec = static_cast<long long>(st.st_ctim.tv_nsec);
    return s;
}

bool sameState(const FileState& a, const FileState& b) {
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtimeSec == b.mtimeSec &&
           a.mtimeNsec == b.mtimeNsec && a.ctimeSec == b.ctimeSec && a.ctimeNsec == b.ctimeNsec;
}

// What the wraps of this process know of their trace file, kept across
// wraps (the wraps write one at a time, under lock B, so nothing else
// guards it):
// - checked: the file's status as this process's own last append (or its
//   last walk, or a failed append cut back) left it, with the data offset,
//   where its records end and how many they are, all found sound.  While
//   the file's status is still exactly that, nobody else has written it,
//   and a wrap appends without a walk.  Where the same file has only grown
//   since (its size, its header's end and count no smaller; another
//   program tracing into it appended), the wrap walks only the records
//   from where it found them sound to the new end, so that two programs
//   tracing into one file each read what the other appended, not the whole
//   file at every wrap.  The status cannot tell whether the bytes before
//   that end were written over meanwhile, so a wrap walks the records whole
//   again once the file's records have grown by as many bytes as they held
//   at the last whole walk (a read of at most twice what was appended,
//   whatever the file's size).  Before that, two cheap witnesses of the
//   bytes before the end send a growth to a whole walk at once: the file's
//   allocated blocks must have grown with its size (a hole punched before
//   the end frees blocks; an append never does, short of less than one
//   allocation unit at the old end), and the length fields of a few
//   records noted at the last whole walk (the first ones and some spread
//   through the file) must read as they did.  Damage elsewhere before the
//   end is still found only at the next whole walk.  Once anything else differs (a record
//   written over, the file cut or regrown, a hole punched, another file put
//   at the name), or the records appended are not sound, the wrap walks
//   the file's records whole, as off does.
// - refused: the status of a file whose walk found its records damaged: a
//   wrap refuses the same file in the same status without walking it again,
//   so that a file that stays damaged costs one walk, not one per wrap.
struct WrapChecked {
    bool valid = false;
    FileState state;
    uint32_t dataOffset = 0, next = 0, count = 0;
    uint32_t wholeNext = 0;  // where the records ended at the last whole walk
    RecordWitnesses witnesses;  // noted at the last whole walk
};
WrapChecked wrapChecked;
struct WrapRefused {
    bool valid = false;
    FileState state;
};
WrapRefused wrapRefused;

// Notes the records of the file open at fd as sound up to next, count of
// them, in the status the file has now.
void noteWrapChecked(int fd, uint32_t dataOffset, uint32_t next, uint32_t count) {
    struct stat st {};
    wrapChecked.valid = false;
    if (fstat(fd, &st) != 0) return;
    wrapChecked.state = stateOf(st);
    wrapChecked.dataOffset = dataOffset;
    wrapChecked.next = next;
    wrapChecked.count = count;
    wrapChecked.valid = true;
}

// Whether the bytes before the end found sound look as they were: the file's
// allocated blocks grew with its size, and every witness record's length
// field reads as noted.
bool witnessesHold(FILE* f, const WrapChecked& c, const FileState& now) {
    const long long unit = now.blockSize > 0 ? now.blockSize : 4096;
    if (now.blocks * 512 + unit - 1 < c.state.blocks * 512 + (now.size - c.state.size)) return false;
    const int fd = fileno(f);
    for (unsigned k = 0; k < c.witnesses.n; ++k) {
        uint32_t length = 0;
        ssize_t r;
        do {
            r = pread(fd, &length, 4, static_cast<off_t>(c.dataOffset) + c.witnesses.at[k]);
        } while (r < 0 && errno == EINTR);
        if (r != 4 || length != c.witnesses.length[k]) return false;
    }
    return true;
}

// A wrap's check of its trace file f (st: its status, read under its write
// lock), whose header says that count records end at next: no walk while
// the file is exactly as this process last found it sound, none either
// while it is exactly as this process last found it damaged; otherwise its
// records are walked whole, as off walks them.
bool wrapFileSound(FILE* f, const struct stat& st, uint32_t dataOffset, uint32_t next, uint32_t count) {
    const FileState now = stateOf(st);
    const WrapChecked& c = wrapChecked;
    if (c.valid && sameState(c.state, now) && c.dataOffset == dataOffset && c.next == next &&
        c.count == count)
        return true;
    if (wrapRefused.valid && sameState(wrapRefused.state, now)) return false;
    if (c.valid && c.state.dev == now.dev && c.state.ino == now.ino && c.dataOffset == dataOffset &&
        next > c.next && count >= c.count && now.size >= c.state.size &&
        static_cast<uint64_t>(now.size) >= static_cast<uint64_t>(dataOffset) + next &&
        next - c.wholeNext < c.wholeNext && witnessesHold(f, c, now)) {
        // Grown past the end found sound: the records appended alone.
        trcWrapFileGrowthWalks.fetch_add(1, std::memory_order_relaxed);
        if (recordsEndAtNext(f, dataOffset, c.next, next, count - c.count)) {
            wrapRefused.valid = false;
            wrapChecked.state = now;
            wrapChecked.next = next;
            wrapChecked.count = count;
            return true;
        }
    }
    wrapChecked.valid = false;
    trcWrapFileWalks.fetch_add(1, std::memory_order_relaxed);
    if (!recordsEndAtNext(f, dataOffset, 0, next, count, &wrapChecked.witnesses)) {
        wrapRefused.state = now;
        wrapRefused.valid = true;
        return false;
    }
    wrapRefused.valid = false;
    wrapChecked.state = now;
    wrapChecked.dataOffset = dataOffset;
    wrapChecked.next = next;
    wrapChecked.count = count;
    wrapChecked.wholeNext = next;
    wrapChecked.valid = true;
    return true;
}

// Writes n bytes from p at offset at of fd (no stream: a write that fails
// leaves nothing buffered for a later flush to write).
bool pwriteAll(int fd, const void* p, size_t n, off_t at) {
    const char* b = static_cast<const char*>(p);
    while (n > 0) {
        const ssize_t w = pwrite(fd, b, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        b += w;
        n -= static_cast<size_t>(w);
        at += w;
    }
    return true;
}

// Appends src's records to f, an existing trace file whose header hdr was
// read and found compatible: written, failed, or dropped whole (the file
// left as it was) because they would take the file past src's maximum
// size; *records is the number of records appended or dropped.
// With walk, the file's records are walked first (recordsEndAtNext): a
// trace command does it when it opens the file to append (off, dmp), once;
// a wrap of the traced program walks only the records that its process
// has not found sound before (wrapFileSound).  A damaged file sets *cause
// to damaged.
trcDumpResult appendTo(const trcTraceCB* srcCb, const trcView& src, trcTraceCB* hdr, FILE* f,
                       const char* name, int verbose, FILE* out, uint32_t* records,
                       SignalsHeldToTheEnd* signals, bool walk, uint32_t* damaged, trcDumpCause* cause) {
    constexpr trcDumpResult failed = trcDumpResult::failed;
    // The file's header through the checked view of the bytes the file
    // holds: its records must lie within them, and the records appended must
    // keep every offset within 32 bits.  A header that says otherwise is
    // damaged and sizes no seek or write.
    struct stat st {};
    const uint32_t fileBytes =
        fstat(fileno(f), &st) != 0 || st.st_size < 0 ? 0
        : static_cast<uint64_t>(st.st_size) > UINT32_MAX ? UINT32_MAX
                                                         : static_cast<uint32_t>(st.st_size);
    // A file's records end at next, which its writers also store as end: a
    // next that is not a multiple of 4, not the end, or too small for the
    // records counted cannot be where its records end, and records appended
    // there would make every record of the file unreadable.
    const trcView file = trcViewOf(hdr, fileBytes);
    if (!file.sized || file.next > file.capacity || file.next % 4 != 0 || hdr->end != hdr->next ||
        static_cast<uint64_t>(hdr->count) * sizeof(trcTraceRecord) > file.next ||
        static_cast<uint64_t>(file.dataOffset) + file.next + src.next > UINT32_MAX ||
        (walk ? !recordsEndAtNext(f, file.dataOffset, 0, file.next, file.count)
              : !wrapFileSound(f, st, file.dataOffset, file.next, file.count))) {
        if (verbose) std::fprintf(out, "File \"%s\" is damaged, no records appended.\n", name);
        *cause = trcDumpCause::damaged;
        return failed;
    }
    // The records appended: all of them when the buffer has not wrapped,
    // else those written since the last wrap (from 0 to next), as the
    // listings' cursor reads them: none from a damaged one on.
    const CheckedRecords walked = checkedRecords(srcCb);
    *damaged = walked.damaged;
    const bool bufferWrapped = src.next <= src.oldest;
    const uint32_t from = bufferWrapped ? 0 : src.oldest;
    const uint32_t bytes = bufferWrapped ? walked.afterBytes : walked.beforeBytes;
    const uint32_t added = bufferWrapped ? walked.afterRecords : walked.beforeRecords;
    *records = added;
    if (static_cast<uint64_t>(bytes) + file.next > srcCb->maxFileSize &&
        std::strncmp(name, "//'", 3) != 0)
        return trcDumpResult::pastMaximumSize;
    // The last moment before the file is written: a caller whose right to
    // write these records has ended meanwhile writes nothing.
    if (!mayWriteTheRecords()) return trcDumpResult::withdrawn;
    std::memcpy(static_cast<void*>(hdr), srcCb, kIdentityBytes);
    hdr->lockBPid = 0;  // no holder of lock B in a file, nor of Stopping
    hdr->lockBStartLow = 0;
    hdr->ownerStart[0] = hdr->ownerStart[1] = 0;
    std::memcpy(hdr->threads, srcCb->threads, sizeof hdr->threads);
    std::memcpy(hdr->collisions, srcCb->collisions, sizeof hdr->collisions);
    // The records and the header are written straight to the file, past
    // the stream (which only read the header): nothing is left buffered.
    const int fd = fileno(f);
    if (!pwriteAll(fd, dataStart(srcCb, src) + from, bytes,
                   static_cast<off_t>(file.dataOffset) + file.next)) {
        if (verbose) std::fprintf(out, "Error writing data to file \"%s\"\n", name);
        // A write that failed (a full disk, a quota, a file-size limit)
        // wrote past next only: the file is cut back to its size before it,
        // and its records, which the header still ends at next, stay as
        // sound as they were found.
        const bool cutBack = ftruncate(fd, st.st_size) == 0;
        if (!walk) {
            if (cutBack)
                noteWrapChecked(fd, file.dataOffset, file.next, file.count);
            else
                wrapChecked.valid = false;
        }
        return failed;
    }
    hdr->dataOffset = file.dataOffset;
    hdr->next = file.next + bytes;
    hdr->end = hdr->next;
    hdr->count = static_cast<uint32_t>(
        std::min<uint64_t>(static_cast<uint64_t>(file.count) + added, UINT32_MAX));
    // The header that counts the appended records puts them in the file.
    signals->hold();
    if (!pwriteAll(fd, hdr, sizeof *hdr, 0)) {
        if (verbose) std::fprintf(out, "Error updating header for file \"%s\"\n", name);
        if (!walk) wrapChecked.valid = false;
        return failed;
    }
    // The records just appended are sound (the cursor's): the next wrap
    // walks none of them while the file stays as this write left it.
    if (!walk) noteWrapChecked(fd, file.dataOffset, hdr->next, hdr->count);
    return trcDumpResult::written;
}

// Writes src (srcCb through its checked view) into the empty file f as a
// new trace file named name; true when it was written whole.
bool writeNew(const trcTraceCB* srcCb, const trcView& src, trcTraceCB* hdr, FILE* f,
              const char* name, int verbose, FILE* out, uint32_t* records, uint32_t* damaged) {
    // The records as the listings' cursor reads them: from oldest to end,
    // then, in a buffer that has wrapped, from 0; none from a damaged one on.
    const CheckedRecords walked = checkedRecords(srcCb);
    const uint32_t total = walked.beforeRecords + walked.afterRecords;
    *records = total;
    *damaged = walked.damaged;
    std::memset(static_cast<void*>(hdr), 0, sizeof *hdr);
    std::memcpy(static_cast<void*>(hdr), srcCb, kIdentityBytes);
    hdr->lockBPid = 0;  // no holder of lock B in a file, nor of Stopping
    hdr->lockBStartLow = 0;
    hdr->ownerStart[0] = hdr->ownerStart[1] = 0;
    hdr->dataOffset = src.dataOffset;
    hdr->count = total;
    std::snprintf(hdr->fileName, sizeof hdr->fileName, "%s", name);
    std::memcpy(hdr->threads, srcCb->threads, sizeof hdr->threads);
    std::memcpy(hdr->collisions, srcCb->collisions, sizeof hdr->collisions);
    if (total > 0) {
        // The header goes first as that of a trace file without records and
        // is written again once the records are: a writer that ends midway
        // (killed by a signal no handler sees) leaves a whole trace file of
        // no records, to which the next write appends, never a file whose
        // header is zeros.
        hdr->count = 0;
        if (!writeAll(f, hdr, sizeof *hdr) || std::fflush(f) != 0) {
            if (verbose) std::fprintf(out, "Error writing header for file \"%s\"\n", name);
            return false;
        }
        hdr->count = total;
        if (std::fseek(f, src.dataOffset, SEEK_SET) != 0) {
            if (verbose)
                seekFailed(out,
                           "Unable to set file position in file \"%s\" to start of data buffer "
                           "to write next data record,\nfseek() error:  \"%d\", reason:  \"%s\".\n",
                           name);
            return false;
        }
        if (!writeAll(f, dataStart(srcCb, src) + src.oldest, walked.beforeBytes)) {
            if (verbose) std::fprintf(out, "Error writing data to file \"%s\"\n", name);
            return false;
        }
        hdr->next = walked.beforeBytes;
        if (walked.afterBytes > 0) {
            // The buffer has wrapped: its newer records lie from 0 to next.
            if (!writeAll(f, dataStart(srcCb, src), walked.afterBytes)) {
                if (verbose) std::fprintf(out, "Error writing data to file \"%s\"\n", name);
                return false;
            }
            hdr->next += walked.afterBytes;
        }
    }
    hdr->end = hdr->next;
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        if (verbose)
            seekFailed(out,
                       "Unable to set file position to start of new file \"%s\" to update "
                       "trace control block,\nfseek() error:  \"%d\", reason:  \"%s\".\n",
                       name);
        return false;
    }
    if (!writeAll(f, hdr, sizeof *hdr)) {
        if (verbose) std::fprintf(out, "Error writing header for file \"%s\"\n", name);
        return false;
    }
    if (src.dataOffset > TRC_DATA_OFFSET &&
        !writeAll(f, reinterpret_cast<const unsigned char*>(srcCb) + TRC_DATA_OFFSET,
                  src.dataOffset - TRC_DATA_OFFSET)) {
        if (verbose) std::fprintf(out, "Error writing service info for file \"%s\"\n", name);
        return false;
    }
    return true;
}

// Writes the records of src to the file name: appended to an existing trace
// file of this layout; a name where nothing is makes a new file.  Any other file at the name (not a
// trace file, shorter than a header, another user's, a link, FIFO or device)
// is left as it is.  Written, failed, or dropped for the maximum file size
// (*records: the records appended or dropped).
trcDumpResult dump(trcTraceCB* src, const char* given, int verbose, uint32_t* records, bool walk, uint32_t* damaged, uint32_t lockWaitMs,
                   trcDumpCause* cause) {
    constexpr trcDumpResult failed = trcDumpResult::failed;
    *records = 0;
    *damaged = 0;
    *cause = trcDumpCause::other;
    FILE* out = trcOut();
    char name[sizeof trcTraceCB::fileName];
    trcTraceCB* const hdr = dumpOpening(src, given, name, out);
    if (hdr == nullptr) return failed;
    // Every offset and count written or used to size a write comes from the
    // checked view of src, read once.
    const trcView v = trcViewOf(src);
    if (!v.sound() || !v.counted) {
        if (verbose) std::fprintf(out, "Trace buffer is damaged, no action taken.\n");
        std::free(hdr);
        return failed;
    }
    if (!nameVetted(name, verbose, out)) {
        std::free(hdr);
        return failed;
    }
    // An empty buffer has nothing to append: whatever is at the name (a
    // trace file, or anything else) is neither opened nor changed.  Only
    // where nothing is does the dump make a new trace file, without records.
    struct stat there {};
    if (v.count == 0 && lstat(name, &there) == 0) {
        if (verbose && verbose != TRC_DUMP_FAILURES)
            std::fprintf(out, "Trace buffer is empty, no action taken.\n");
        std::free(hdr);
        if (!mayWriteTheRecords()) return trcDumpResult::withdrawn;
        if (trcRecordsInTheFile) {
            SignalsHeldToTheEnd signals;
            signals.hold();
            trcRecordsInTheFile();
        }
        return trcDumpResult::written;
    }
    trcDumpResult result = failed;
    bool ok = false;  // a new file was written whole
    SignalsHeldToTheEnd signals;
    // An existing file is opened as it is (never through a link, never
    // another user's file) and only ever written through that open, once
    // its header shows a trace file of this layout.
    // Both opens are made in the folder as vetted (nameVetted's folder,
    // walked again without allocating: a signal handler may dump).
    int fd = ossSafeOpenVetted(name, O_RDWR, 0, 0, nullptr, 0);
    if (fd >= 0) {
        FILE* f = fdopen(fd, "rb+");
        mode_t mode = 0;
        if (f == nullptr) {
            close(fd);
            if (verbose) std::fprintf(out, "Unable to update file \"%s\"\n", name);
        } else if (v.count == 0) {
            // Made at the name since it was looked at: still nothing to add.
            result = trcDumpResult::written;
        } else if (openToOthers(fd, &mode)) {
            // Neither its lock awaited nor a record written: see openToOthers.
            // Its header is read as it is, only to say what the file is: a
            // file that is not a trace file is left as it is, as ever.
            if (readTraceHeader(f, hdr, name, verbose, out)) {
                if (verbose) sayOpenToOthers(name, mode, out);
                *cause = trcDumpCause::openToOthers;
            }
        } else if (!lockAtName(&f, name, lockWaitMs, verbose, out, cause)) {
            // Another writer's: its header is read only under the lock,
            // which is held until the file is closed.
        } else if (!readTraceHeader(f, hdr, name, verbose, out)) {
        } else {
            result = appendTo(src, v, hdr, f, name, verbose, out, records, &signals, walk, damaged, cause);
        }
        if (result == trcDumpResult::written) signals.hold();
        if (f != nullptr && std::fclose(f) != 0 && result == trcDumpResult::written) {
            result = failed;
            if (!walk) wrapChecked.valid = false;
        }
        if (result == trcDumpResult::written && f != nullptr && trcRecordsInTheFile)
            trcRecordsInTheFile();
    } else if (errno == ENOENT && !mayWriteTheRecords()) {
        // Not even made: the caller may no longer write these records.
        result = trcDumpResult::withdrawn;
    } else if (errno == ENOENT) {
        // A new file is made exclusively and marked unfinished with the
        // signals held off, so that a handler that ends the program finds it
        // marked once it is there.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old);
        fd = ossSafeOpenVetted(name, O_RDWR | O_CREAT | O_EXCL, 0600, 0, nullptr, 0);
        if (fd >= 0) markUnfinished(name);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (f == nullptr) {
            if (fd >= 0) close(fd);
            if (verbose) std::fprintf(out, "Unable to create file \"%s\"\n", name);
        } else if (lockTraceFile(fd, F_WRLCK, lockWaitMs, name, verbose, out)) {
            ok = writeNew(src, v, hdr, f, name, verbose, out, records, damaged);
            // Until it is no longer marked unfinished, a signal that ends
            // the program removes the new file.
            if (ok) signals.hold();
            if (std::fclose(f) != 0) ok = false;
        } else {
            std::fclose(f);
        }
        if (fd >= 0) {
            markUnfinished(nullptr);
            if (!ok) (void)ossSafeRemoveVetted(name, nullptr, 0);
        }
        if (ok) {
            result = trcDumpResult::written;
            if (trcRecordsInTheFile) trcRecordsInTheFile();
        }
    } else if (verbose) {
        // Something this command does not write is at the name: says what.
        char why[200];
        std::fprintf(out, "Unable to update file \"%s\": %s.\n", name,
                     kivRefusedFileReason(name, errno, why, sizeof why));
    }
    std::free(hdr);
    return result;
}

void cleanUp(trcIterator* it) {
    if (it->file) {
        if (it->file != it->given) std::fclose(it->file);
        it->file = nullptr;
        std::free(it->current);
    }
    it->current = nullptr;
    it->capacity = 0;
}

}  // namespace

int trcLockTraceFileToRead(FILE* f, const char* name, FILE* out) {
    switch (takeTraceFileLock(fileno(f), F_RDLCK, trcFileLockWaitMs, name, 1, out, nullptr, true)) {
    case FileLock::held:
        return 1;
    case FileLock::none:
        return 2;
    case FileLock::refused:
        break;
    }
    return 0;
}

void trcUnlockTraceFile(FILE* f) {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    (void)fcntl(fileno(f), F_OFD_SETLK, &fl);
}

void _trcDumpToFile(trcTraceCB* src, int verbose) {
    uint32_t records = 0, damaged = 0;
    trcDumpCause cause{};
    (void)dump(src, src ? src->fileName : "", verbose, &records, false, &damaged,
               trcFileLockWaitMs, &cause);
}

trcDumpResult trcWrapToFile(trcTraceCB* src, uint32_t* records, uint32_t* damagedRecord,
                            trcDumpCause* why, int* lockHolder) {
    uint32_t written = 0, damaged = 0;
    trcDumpCause cause{};
    lockHolderRefusing.store(0, std::memory_order_relaxed);
    // The file's lock is tried once, never awaited: a traced program's
    // trace points do not stall on another command's lock.
    const trcDumpResult r = dump(src, src ? src->fileName : "", 0, &written, false, &damaged, 0, &cause);
    if (why) *why = cause;
    if (lockHolder) *lockHolder = cause == trcDumpCause::lockHeld ? lockHolderRefusing.load() : 0;
    if (records) *records = written;
    if (damagedRecord) *damagedRecord = damaged;
    return r;
}

trcDumpResult trcDumpToFileResult(trcTraceCB* src, int verbose, uint32_t* records,
                                  uint32_t* damagedRecord) {
    uint32_t damaged = 0;
    trcDumpCause cause{};
    const trcDumpResult r = dump(src, src ? src->fileName : "", verbose, records, true,
                                 &damaged, trcFileLockWaitMs, &cause);
    if (damagedRecord) *damagedRecord = damaged;
    return r;
}


namespace {

bool sameEntry(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A short name of the dump's own in its folder, which nobody can take in
// advance: the process id and 64 random bits.
void ownShortName(char* out, size_t size) {
    uint64_t r = 0;
    if (getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
        struct timespec t {};
        clock_gettime(CLOCK_MONOTONIC, &t);
        r = (static_cast<uint64_t>(t.tv_sec) << 32) ^ static_cast<uint64_t>(t.tv_nsec) ^
            reinterpret_cast<uintptr_t>(&r);
    }
    std::snprintf(out, size, ".kivtrc-new.%u.%016llx", static_cast<unsigned>(getpid()),
                  static_cast<unsigned long long>(r));
}

// Says why the dump was not put at name (base in the folder dir), where
// something came to be while the dump was written.  newTrace: the file was
// a new trace's (on), not a dump's.
void sayTaken(int dir, const char* base, const char* name, bool newTrace, FILE* out) {
    struct stat st {};
    if (fstatat(dir, base, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        std::fprintf(out, "Unable to create file \"%s\": %s.\n", name, std::strerror(errno));
        return;
    }
    const int error = S_ISLNK(st.st_mode) ? ELOOP
                      : !S_ISREG(st.st_mode) ? ENXIO
                      : st.st_uid != geteuid() || st.st_nlink > 1 ? EACCES
                                                                   : 0;
    if (error == 0) {
        if (newTrace)
            std::fprintf(out,
                         "Unable to create file \"%s\": a file was made at the name while the new "
                         "trace file was made. It is left as it is.\n",
                         name);
        else
            std::fprintf(out,
                         "Unable to update file \"%s\": a file was made at the name while the dump "
                         "was written. It is left as it is.\n",
                         name);
        return;
    }
    // A new trace's file is made, never an update of what came: on says
    // so in the words of a creation, a dump in those of an update.
    char why[200];
    std::fprintf(out, "Unable to %s file \"%s\": %s.\n", newTrace ? "create" : "update", name,
                 kivRefusedFileReason(name, error, why, sizeof why));
}

// Whether an open with O_TMPFILE failed with error because the folder's
// file system makes no file without a name (a network, removable or
// user-space file system): EOPNOTSUPP, or EISDIR and EINVAL where the
// kernel or the file system does not know the flag.
bool noUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Makes a new file of the program's own in the folder dir, under a short
// name of its own (own, of size bytes): made afresh (never one that was
// there, never through a link), 0600, open to read and write.  Its
// descriptor, or -1 with errno set.
int openOwn(int dir, char* own, size_t size) {
    int fd = -1;
    for (int tries = 0; tries < 16; ++tries) {
        ownShortName(own, size);
        fd = openat(dir, own, O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) own[0] = '\0';
    return fd;
}

// Puts the new file of status made (of short name own in the folder dir)
// at base, where nothing is, never over anything that is there or comes
// meanwhile: renamed without replacing; where the file system takes no
// such rename, linked there and the short name removed; where it keeps no
// second names either, renamed in the ordinary way once nothing is found
// at base (the one road that cannot exclude a file that comes at base in
// the moment between the look and the rename).  On failure own goes and
// the reason is said, in the words of an update (a file was at the name
// when the dump began) or of a creation.
bool takeFreeName(int dir, const char* own, const char* base, const char* name, const struct stat& made,
                  bool update, bool newTrace, FILE* out) {
    int error = 0;
    if (renameat2(dir, own, dir, base, RENAME_NOREPLACE) == 0) return true;
    error = errno;
    if (error == EINVAL || error == ENOSYS) {
        if (linkat(dir, own, dir, base, 0) == 0) {
            struct stat st {};
            if (fstatat(dir, own, &st, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(st, made))
                (void)unlinkat(dir, own, 0);
            return true;
        }
        error = errno;
        if (error == EPERM || error == EOPNOTSUPP || error == EMLINK) {
            struct stat st {};
            if (fstatat(dir, base, &st, AT_SYMLINK_NOFOLLOW) == 0)
                error = EEXIST;
            else if (errno != ENOENT)
                error = errno;
            else if (renameat(dir, own, dir, base) == 0)
                return true;
            else
                error = errno;
        }
    }
    struct stat st {};
    if (fstatat(dir, own, &st, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(st, made)) (void)unlinkat(dir, own, 0);
    if (error == EEXIST)
        sayTaken(dir, base, name, newTrace, out);
    else
        std::fprintf(out, "Unable to %s file \"%s\": %s.\n", update ? "update" : "create", name,
                     std::strerror(error));
    return false;
}

// Puts the whole new dump (the file tmp, of status made: without a name,
// or under the short name named of its own in the folder) at base in the
// folder dir, in one step: where nothing is, linked or renamed there, never
// over anything that came meanwhile; over the earlier dump (of status
// earlier, when there is one), under a short name of its own and exchanged
// with it, and the earlier dump then removed under that name (where the
// file system exchanges no names, renamed over the earlier dump once that
// is found still at the name).  Every signal that can end the program is
// held off meanwhile, so that the name holds the earlier dump or the new
// one, whole.  A file without a name leaves no other name; a named one's
// short name is left for the caller to remove when it was not put.
// newTrace: the file is a new trace's (on), said so in the reason a file
// that came meanwhile is left.
bool putInPlace(int dir, const char* base, const char* name, int tmp, const char* named,
                const struct stat& made, const struct stat* earlier, bool newTrace, FILE* out) {
    sigset_t all, old;
    sigfillset(&all);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&all, sig);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    char unnamed[64];
    std::snprintf(unnamed, sizeof unnamed, "/proc/self/fd/%d", tmp);
    bool placed = false;
    if (earlier == nullptr && named == nullptr) {
        if (linkat(AT_FDCWD, unnamed, dir, base, AT_SYMLINK_FOLLOW) == 0)
            placed = true;
        else if (errno == EEXIST)
            sayTaken(dir, base, name, newTrace, out);
        else
            std::fprintf(out, "Unable to create file \"%s\": %s.\n", name, std::strerror(errno));
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return placed;
    }
    char own[64];
    int error = 0;
    if (named != nullptr) {
        std::snprintf(own, sizeof own, "%s", named);
    } else {
        error = EEXIST;
        for (int tries = 0; tries < 16 && error == EEXIST; ++tries) {
            ownShortName(own, sizeof own);
            error = linkat(AT_FDCWD, unnamed, dir, own, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
        }
    }
    if (error != 0) {
        std::fprintf(out, "Unable to create file \"%s\": %s.\n", name, std::strerror(error));
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return false;
    }
    if (earlier == nullptr) {
        placed = takeFreeName(dir, own, base, name, made, false, newTrace, out);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return placed;
    }
    // own names the new dump; it goes only while it does.
    auto removeOwn = [&](const struct stat& expected) {
        struct stat st {};
        if (fstatat(dir, own, &st, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(st, expected))
            (void)unlinkat(dir, own, 0);
    };
    if (renameat2(dir, own, dir, base, RENAME_EXCHANGE) == 0) {
        struct stat st {};
        if (fstatat(dir, own, &st, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(st, *earlier)) {
            // The earlier dump, now under the short name, goes.
            (void)unlinkat(dir, own, 0);
            placed = true;
        } else {
            // Not the earlier dump that was read: what was at the name goes
            // back there, and the new dump goes.
            if (renameat2(dir, own, dir, base, RENAME_EXCHANGE) == 0) removeOwn(made);
            sayTaken(dir, base, name, newTrace, out);
        }
    } else if (errno == EINVAL || errno == ENOSYS) {
        // The file system (or the kernel) exchanges no names: the new dump is renamed over
        // the earlier one while that is found at the name.
        struct stat st {};
        if (fstatat(dir, base, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!sameEntry(st, *earlier)) {
                removeOwn(made);
                sayTaken(dir, base, name, newTrace, out);
            } else if (renameat(dir, own, dir, base) == 0) {
                placed = true;
            } else {
                error = errno;
                removeOwn(made);
                std::fprintf(out, "Unable to update file \"%s\": %s.\n", name, std::strerror(error));
            }
        } else if (errno == ENOENT) {
            placed = takeFreeName(dir, own, base, name, made, true, newTrace, out);
        } else {
            error = errno;
            removeOwn(made);
            std::fprintf(out, "Unable to update file \"%s\": %s.\n", name, std::strerror(error));
        }
    } else if (errno == ENOENT) {
        // The earlier dump went meanwhile: the new one takes its name only
        // where nothing came since.
        placed = takeFreeName(dir, own, base, name, made, true, newTrace, out);
    } else {
        error = errno;
        removeOwn(made);
        std::fprintf(out, "Unable to update file \"%s\": %s.\n", name, std::strerror(error));
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return placed;
}

}  // namespace

trcDumpPlace::~trcDumpPlace() {
    if (earlier != nullptr) std::fclose(earlier);
    if (dir >= 0) close(dir);
}

bool trcDumpPlaceTake(trcDumpPlace* place, const char* given, bool awaitWriters) {
    FILE* out = trcOut();
    char (&name)[sizeof trcTraceCB::fileName] = place->name;
    const size_t length = strnlen(given, sizeof name - 1);
    std::memcpy(name, given, length);
    name[length] = '\0';
    if (!nameVetted(name, 1, out)) return false;
    // Everything happens inside the folder as vetted, by the last name
    // alone, whatever the length of the whole name.
    char why[sizeof name + 200];
    place->dir = ossSafeFileFolderOpen(name, &place->base, why, sizeof why);
    if (place->dir < 0) {
        std::fprintf(out, "The trace file \"%s\" is not written: %s.\n", name, why);
        return false;
    }
    // What is at the name: nothing, or an earlier trace file of this user
    // (opened as it is, never through a link, never another user's file),
    // which the dump replaces.  Anything else is left as it is.
    const int fd = ossSafeOpenAt(place->dir, place->base, O_RDONLY, 0, OSS_SAFE_OWN_ONLY);
    if (fd >= 0) {
        place->earlier = fdopen(fd, "rb");
        if (place->earlier == nullptr) {
            close(fd);
            std::fprintf(out, "Unable to update file \"%s\"\n", name);
            return false;
        }
        // Replaced only while no writer of it (a trace's off or wrap) is in
        // its write: the lock is held until the new dump is in its place.
        // A new trace's file takes the name without it (see trcDumpToNewFile).
        if (awaitWriters && !lockTraceFile(fd, F_RDLCK, trcFileLockWaitMs, name, 1, out)) return false;
        auto* hdr = static_cast<trcTraceCB*>(std::malloc(sizeof(trcTraceCB)));
        struct stat earlier {};
        const bool traceFile = hdr != nullptr && fstat(fd, &earlier) == 0 &&
                               readTraceHeader(place->earlier, hdr, name, 1, out);
        std::free(hdr);
        if (!traceFile) return false;
        place->earlierDev = earlier.st_dev;
        place->earlierIno = earlier.st_ino;
        place->replacing = true;
    } else if (errno != ENOENT) {
        char reason[200];
        std::fprintf(out, "Unable to update file \"%s\": %s.\n", name,
                     kivRefusedFileReason(name, errno, reason, sizeof reason));
        return false;
    }
    return true;
}

bool trcDumpInPlace(trcTraceCB* src, const char* given) {
    if (src == nullptr) {
        std::fprintf(trcOut(), "Trace buffer not specified, no action taken.\n");
        return false;
    }
    trcDumpPlace place;
    if (!trcDumpPlaceTake(&place, given)) return false;
    return trcDumpInPlace(src, &place);
}

namespace {

// trcDumpInPlace at a place taken, with the header of src and the records
// of from (src itself, or a copy of its header that holds none).
bool placeNew(trcTraceCB* src, trcTraceCB* from, trcDumpPlace* place) {
    FILE* out = trcOut();
    const char* const name = place->name;
    char copied[sizeof trcTraceCB::fileName];
    trcTraceCB* const hdr = dumpOpening(src, name, copied, out);
    if (hdr == nullptr) return false;
    struct Freed {
        trcTraceCB* hdr;
        FILE* f = nullptr;
        ~Freed() {
            if (f != nullptr) std::fclose(f);
            std::free(hdr);
        }
    } held{hdr};
    const trcView v = from == src ? trcViewOf(src) : trcViewOf(from, TRC_DATA_OFFSET);
    if (!v.sound() || !v.counted) {
        std::fprintf(out, "Trace buffer is damaged, no action taken.\n");
        return false;
    }
    if (place->dir < 0) return false;
    struct stat earlier {};
    earlier.st_dev = static_cast<dev_t>(place->earlierDev);
    earlier.st_ino = static_cast<ino_t>(place->earlierIno);
    // The new dump is written whole, and flushed to disk, before it takes
    // the name: into a file of the folder that has no name (gone with the
    // process whatever ends it), or, where the folder's file system makes
    // none, into a new file of the dump's own under a short name of its
    // own, which goes whatever fails (and, through the trace command's
    // signal handler, when a signal ends the command before it is placed).
    struct Own {
        int dir;
        char name[64] = {};
        struct stat made {};
        bool keep = false;
        ~Own() {
            markUnfinished(nullptr);
            struct stat st {};
            if (name[0] != '\0' && !keep && fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                sameEntry(st, made))
                (void)unlinkat(dir, name, 0);
        }
    } own{place->dir};
    int tmp = openat(place->dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (tmp < 0 && noUnnamedFiles(errno)) {
        // Made and marked unfinished with the signals held off, so that a
        // handler that ends the program finds it marked once it is there.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old);
        tmp = openOwn(place->dir, own.name, sizeof own.name);
        if (tmp >= 0 && fstat(tmp, &own.made) != 0) {
            const int error = errno;
            (void)unlinkat(place->dir, own.name, 0);
            own.name[0] = '\0';
            close(tmp);
            tmp = -1;
            errno = error;
        }
        // The short name in the folder as the command names it, for the
        // handler, where that path fits.
        const size_t folder = static_cast<size_t>(place->base - name);
        char path[sizeof trcTraceCB::fileName];
        if (tmp >= 0 && folder + std::strlen(own.name) < sizeof path) {
            std::snprintf(path, sizeof path, "%.*s%s", static_cast<int>(folder), name, own.name);
            markUnfinished(path);
        }
        const int error = errno;
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        errno = error;
    }
    if (tmp < 0) {
        std::fprintf(out, "Unable to create file \"%s\": %s.\n", name, std::strerror(errno));
        return false;
    }
    held.f = fdopen(tmp, "w+b");
    if (held.f == nullptr) {
        close(tmp);
        std::fprintf(out, "Unable to create file \"%s\": %s.\n", name, std::strerror(errno));
        return false;
    }
    uint32_t records = 0, damaged = 0;
    if (!writeNew(from, v, hdr, held.f, name, 1, out, &records, &damaged)) return false;
    struct stat made {};
    if (std::fflush(held.f) != 0 || fsync(tmp) != 0 || fstat(tmp, &made) != 0) {
        std::fprintf(out, "Error writing data to file \"%s\"\n", name);
        return false;
    }
    const bool newTrace = from != src;
    if (!putInPlace(place->dir, place->base, name, tmp, own.name[0] != '\0' ? own.name : nullptr, made,
                    place->replacing ? &earlier : nullptr, newTrace, out))
        return false;
    own.keep = true;
    if (damaged != 0) {
        trcSayRecordDamaged(damaged, records, name, out);
        return false;
    }
    return true;
}

}  // namespace

bool trcDumpInPlace(trcTraceCB* src, trcDumpPlace* place) { return placeNew(src, src, place); }

bool trcDumpToNewFile(trcTraceCB* src) {
    if (src == nullptr) {
        std::fprintf(trcOut(), "Trace buffer not specified, no action taken.\n");
        return false;
    }
    // The earlier trace file's lock is not awaited: whoever holds it, or
    // could take it through a descriptor opened while the file's mode was
    // wider, holds it on that file alone, which leaves the name.
    trcDumpPlace place;
    if (!trcDumpPlaceTake(&place, src->fileName, false)) return false;
    auto* empty = static_cast<trcTraceCB*>(std::malloc(sizeof(trcTraceCB)));
    if (empty == nullptr) {
        std::fprintf(trcOut(), "Unable to create file \"%s\": %s.\n", place.name, std::strerror(ENOMEM));
        return false;
    }
    std::memcpy(static_cast<void*>(empty), src, sizeof *empty);
    empty->next = empty->oldest = empty->end = empty->count = 0;
    empty->dataOffset = TRC_DATA_OFFSET;
    empty->segmentSize = TRC_DATA_OFFSET;
    const bool placed = placeNew(src, empty, &place);
    std::free(empty);
    return placed;
}

trcEarlierTraceFile::~trcEarlierTraceFile() {
    drop();
    if (dir_ >= 0) close(dir_);
}

bool trcEarlierTraceFile::keep(const char* given) {
    const size_t length = strnlen(given, sizeof name_ - 1);
    std::memcpy(name_, given, length);
    name_[length] = '\0';
    char why[sizeof name_ + 200];
    dir_ = ossSafeFileFolderOpen(name_, &base_, why, sizeof why);
    if (dir_ < 0) return false;
    const int fd = ossSafeOpenAt(dir_, base_, O_RDONLY, 0, OSS_SAFE_OWN_ONLY);
    if (fd < 0) return false;
    struct stat earlier {};
    const bool seen = fstat(fd, &earlier) == 0;
    close(fd);
    if (!seen) return false;
    // The second name is made to what is at the name now; it is kept only
    // while it names the file that was opened and vetted there.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    int error = EEXIST;
    for (int tries = 0; tries < 16 && error == EEXIST; ++tries) {
        ownShortName(own_, sizeof own_);
        error = linkat(dir_, base_, dir_, own_, 0) == 0 ? 0 : errno;
    }
    struct stat st {};
    if (error != 0) {
        own_[0] = '\0';
    } else if (fstatat(dir_, own_, &st, AT_SYMLINK_NOFOLLOW) != 0 || !sameEntry(st, earlier)) {
        (void)unlinkat(dir_, own_, 0);
        own_[0] = '\0';
    } else {
        earlierDev_ = static_cast<unsigned long long>(earlier.st_dev);
        earlierIno_ = static_cast<unsigned long long>(earlier.st_ino);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return own_[0] != '\0';
}

void trcEarlierTraceFile::newFilePlaced() {
    if (own_[0] == '\0') return;
    struct stat st {};
    if (fstatat(dir_, base_, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        !(static_cast<unsigned long long>(st.st_dev) == earlierDev_ &&
          static_cast<unsigned long long>(st.st_ino) == earlierIno_)) {
        newDev_ = static_cast<unsigned long long>(st.st_dev);
        newIno_ = static_cast<unsigned long long>(st.st_ino);
        newPlaced_ = true;
    }
    // The second name in the folder as the command names it, for the
    // signal handler, where that path fits.
    const size_t folder = static_cast<size_t>(base_ - name_);
    char path[sizeof trcTraceCB::fileName];
    if (folder + std::strlen(own_) < sizeof path) {
        std::snprintf(path, sizeof path, "%.*s%s", static_cast<int>(folder), name_, own_);
        markUnfinished(path);
    }
}

bool trcEarlierTraceFile::restore() {
    if (own_[0] == '\0' || !newPlaced_) return false;
    struct stat made {};
    made.st_dev = static_cast<dev_t>(newDev_);
    made.st_ino = static_cast<ino_t>(newIno_);
    sigset_t all, old;
    sigfillset(&all);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&all, sig);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    bool restored = false;
    struct stat st {};
    if (renameat2(dir_, own_, dir_, base_, RENAME_EXCHANGE) == 0) {
        if (fstatat(dir_, own_, &st, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(st, made)) {
            // The new trace's file, now under the second name, goes.
            (void)unlinkat(dir_, own_, 0);
            own_[0] = '\0';
            restored = true;
        } else {
            // Something else had come to the name: it goes back there.
            (void)renameat2(dir_, own_, dir_, base_, RENAME_EXCHANGE);
        }
    } else if ((errno == EINVAL || errno == ENOSYS) &&
               fstatat(dir_, base_, &st, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(st, made)) {
        // The file system exchanges no names: renamed over the new trace's
        // file while that is found at the name.
        if (renameat(dir_, own_, dir_, base_) == 0) {
            own_[0] = '\0';
            restored = true;
        }
    }
    if (restored) markUnfinished(nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return restored;
}

void trcEarlierTraceFile::drop() {
    if (own_[0] == '\0') return;
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    struct stat earlier {}, st {};
    earlier.st_dev = static_cast<dev_t>(earlierDev_);
    earlier.st_ino = static_cast<ino_t>(earlierIno_);
    if (fstatat(dir_, own_, &st, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(st, earlier))
        (void)unlinkat(dir_, own_, 0);
    own_[0] = '\0';
    markUnfinished(nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

trcIterator trcIteratorOver(trcTraceCB* cb, int fromFile, FILE* file) {
    trcIterator it{};
    it.cb = cb;
    it.fromFile = fromFile;
    it.given = file;
    return it;
}

void trcIteratorClose(trcIterator* it) { cleanUp(it); }

namespace {

// The bytes a trace file holds past its header's data offset.
uint32_t fileDataBytes(FILE* f, uint32_t dataOffset) {
    struct stat st {};
    if (f == nullptr || fstat(fileno(f), &st) != 0 || st.st_size < 0) return 0;
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size <= dataOffset) return 0;
    return size - dataOffset > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size - dataOffset);
}

}  // namespace

uint32_t trcRecordRoom(const trcTraceCB* cb, int fromFile, FILE* file) {
    if (cb == nullptr) return 0;
    if (fromFile && cb->fileName[0] != '\0') {
        FILE* f = file ? file : ossSafeFopenReadVetted(cb->fileName, nullptr, 0);
        uint32_t held = fileDataBytes(f, cb->dataOffset);
        if (f && f != file) std::fclose(f);
        return held / static_cast<uint32_t>(sizeof(trcTraceRecord));
    }
    return trcViewOf(cb).maxRecords();
}

namespace {

// The first step's set-up of a cursor: the file opened with a record
// buffer of it->capacity bytes (*buf) and the view of its header against
// the bytes it holds, or the view of the buffer.  False when the file
// cannot be opened or memory is short.
bool openCursor(trcIterator* it, bool file, trcTraceRecord** buf) {
    trcTraceCB* cb = it->cb;
    if (file) {
        it->file = it->given ? it->given : ossSafeFopenReadVetted(cb->fileName, nullptr, 0);
        if (it->file == nullptr) return false;
        it->capacity = 1024;
        *buf = static_cast<trcTraceRecord*>(std::malloc(it->capacity));
        if (*buf == nullptr) {
            if (it->file != it->given) std::fclose(it->file);
            it->file = nullptr;
            return false;
        }
        // A file header is read against the bytes the file holds: its
        // records lie from 0 to end, oldest first.
        const uint32_t dataOffset = cb->dataOffset;
        const uint32_t held = fileDataBytes(it->file, dataOffset);
        it->view = trcViewOf(cb, static_cast<uint32_t>(std::min<uint64_t>(
                                     uint64_t{dataOffset} + held, UINT32_MAX)));
        it->view.oldest = 0;
        it->view.offsets = it->view.sized;
        it->limit = std::min(it->view.end, it->view.capacity);
    } else {
        it->view = trcViewOf(cb);
        it->limit = it->view.end;
    }
    it->wrapped = 0;
    return true;
}

// A buffer's record number is damaged: the listing's message, or, for a
// quiet cursor (a dump or a wrap copying records), its number kept.
void bufferRecordDamaged(trcIterator* it, uint32_t number, FILE* out) {
    it->damaged = number;
    if (!it->quiet)
        std::fprintf(out, "Record %d is damaged, the listing ends here.\n", static_cast<int>(number));
}

// Makes a file cursor's record buffer at least len bytes; false (with the
// message) when memory is short.
bool recordRoom(trcIterator* it, trcTraceRecord** buf, uint32_t len) {
    if (len <= it->capacity) return true;
    uint32_t want = len > 2 * it->capacity ? len : 2 * it->capacity;
    auto* bigger = static_cast<trcTraceRecord*>(std::realloc(*buf, want));
    if (bigger == nullptr) {
        it->reported = 1;
        std::printf("Unable to get memory to read record %d.\n", static_cast<int>(it->number));
        return false;
    }
    *buf = it->current = bigger;
    it->capacity = want;
    return true;
}

}  // namespace

int _trcIterate(trcIterator* it) {
    trcTraceCB* cb = it->cb;
    if (cb == nullptr) return 0;
    FILE* out = trcOut();
    bool file = it->fromFile && cb->fileName[0] != '\0';
    auto* buf = file ? it->current : nullptr;  // a file's record buffer
    const trcView& v = it->view;
    if (it->current == nullptr) {
        if (!openCursor(it, file, &buf)) return 0;
        if (v.count == 0) {
            if (file && it->limit > 0) {
                // Records that a header counting none would never list.
                it->reported = 1;
                std::fprintf(out,
                             "File \"%.*s\" is damaged: its records go on past the %u that its "
                             "header counts.\n",
                             static_cast<int>(strnlen(cb->fileName, sizeof cb->fileName)),
                             cb->fileName, 0u);
            }
            it->current = buf;
            cleanUp(it);
            return 0;
        }
        if (!v.sound()) {
            it->reported = 1;
            if (file)
                std::fprintf(out, "Error reading record %d.\n", 1);
            else
                bufferRecordDamaged(it, 1, out);
            it->current = buf;
            cleanUp(it);
            return 0;
        }
        it->offset = v.oldest;
        it->number = 1;
    } else {
        // A live buffer is read afresh at every step (it changes under lock
        // A between the steps of a caller that holds it in turns); each
        // value read is checked again.  A private copy (a listing's, a
        // dump's, a wrap's) cannot change: its view taken at the first step
        // holds.
        if (!file && pTrc != nullptr && cb == pTrc->controlBlock) {
            it->view = trcViewOf(cb);
            it->limit = it->view.end;
            if (!v.sound()) {
                it->reported = 1;
                bufferRecordDamaged(it, it->number + 1, out);
                cleanUp(it);
                return 0;
            }
        }
        // The count ends the listing, and so does the room of the data: a
        // count that the data cannot hold lists each record once.  A file
        // whose records go on past the count its header gives is damaged
        // (its header was not written for the records it holds): the records
        // left would never be listed, so the listing says so and fails.
        if (it->number >= v.count || it->number >= v.maxRecords()) {
            if (file && it->number >= v.count && it->offset + it->length < it->limit) {
                it->reported = 1;
                std::fprintf(out,
                             "File \"%.*s\" is damaged: its records go on past the %u that its "
                             "header counts.\n",
                             static_cast<int>(strnlen(cb->fileName, sizeof cb->fileName)),
                             cb->fileName, static_cast<unsigned>(v.count));
            }
            cleanUp(it);
            return 0;
        }
        it->number += 1;
        it->offset += it->length;
        if (it->offset >= it->limit) {
            if (file || it->wrapped || v.next > v.oldest) {
                // A file holds its records from 0 to end; a buffer that has
                // wrapped (next not past oldest) is walked from oldest to
                // end once, then from 0; one that has not holds its records
                // from oldest to end alone.
                if (file) {
                    it->reported = 1;
                    std::fprintf(out, "Error reading record %d.\n", static_cast<int>(it->number));
                }
                cleanUp(it);
                return 0;
            }
            it->offset = 0;
            it->wrapped = 1;
        }
        // Back at the oldest record, or, in a buffer that has wrapped, at the
        // end of its newer records: every record has been listed.
        if (it->wrapped && (it->offset >= v.oldest || (v.next <= v.oldest && it->offset >= v.next))) {
            cleanUp(it);
            return 0;
        }
    }
    if (!file) {
        // A buffer: the record must lie within the valid data.
        uint32_t len = trcRecordLengthAt(reinterpret_cast<const unsigned char*>(cb) + v.dataOffset,
                                         it->offset, it->limit);
        if (len == 0) {
            it->reported = 1;
            bufferRecordDamaged(it, it->number, out);
            cleanUp(it);
            return 0;
        }
        it->current = reinterpret_cast<trcTraceRecord*>(
            reinterpret_cast<unsigned char*>(cb) + v.dataOffset + it->offset);
        it->length = len;
        return 1;
    }
    it->current = buf;
    if (std::fseek(it->file, static_cast<long>(v.dataOffset) + it->offset, SEEK_SET) != 0) {
        it->reported = 1;
        seekFailed(out,
                   "Unable to set file position in file \"%s\" to read next data record,\n"
                   "fseek() error:  \"%d\", reason:  \"%s\".\n",
                   cb->fileName);
        cleanUp(it);
        return 0;
    }
    // The record must lie within the records the header counts and the
    // bytes the file holds.
    const uint32_t limit = it->limit;
    uint32_t len = 0;
    if (std::fread(buf, 1, sizeof(trcTraceRecord), it->file) != sizeof(trcTraceRecord) ||
        (len = buf->length) < sizeof(trcTraceRecord) || (len & 3u) || it->offset > limit ||
        len > limit - it->offset) {
        it->reported = 1;
        std::fprintf(out, "Error reading record %d.\n", static_cast<int>(it->number));
        cleanUp(it);
        return 0;
    }
    if (len > sizeof(trcTraceRecord)) {
        if (!recordRoom(it, &buf, len)) {
            cleanUp(it);
            return 0;
        }
        if (std::fread(reinterpret_cast<unsigned char*>(buf) + sizeof(trcTraceRecord), 1,
                       len - sizeof(trcTraceRecord),
                       it->file) != len - sizeof(trcTraceRecord)) {
            it->reported = 1;
            std::fprintf(out, "Error reading record %d.\n", static_cast<int>(it->number));
            cleanUp(it);
            return 0;
        }
    }
    it->length = len;
    return 1;
}

int trcIterateAt(trcIterator* it, uint32_t offset, uint32_t number, uint32_t length) {
    trcTraceCB* cb = it->cb;
    if (cb == nullptr) return 0;
    FILE* out = trcOut();
    const bool file = it->fromFile && cb->fileName[0] != '\0';
    auto* buf = file ? it->current : nullptr;
    if (it->current == nullptr && it->file == nullptr) {
        if (!openCursor(it, file, &buf)) return 0;
        if (file) it->current = buf;
    }
    it->number = number;
    it->offset = offset;
    const trcView& v = it->view;
    if (!file) {
        // A live buffer is read afresh, as at every step of the cursor.
        it->view = trcViewOf(cb);
        it->limit = it->view.end;
        const uint32_t len =
            v.sound() ? trcRecordLengthAt(reinterpret_cast<const unsigned char*>(cb) + v.dataOffset,
                                          offset, it->limit)
                      : 0;
        if (len == 0 || len != length) {
            it->reported = 1;
            std::fprintf(out, "Record %d is damaged, the listing ends here.\n",
                         static_cast<int>(number));
            cleanUp(it);
            return 0;
        }
        it->current = reinterpret_cast<trcTraceRecord*>(reinterpret_cast<unsigned char*>(cb) +
                                                        v.dataOffset + offset);
        it->length = len;
        return 1;
    }
    // A file's record is read whole with one pread at its offset, so that a
    // record read out of the file's order costs its own bytes only.
    if (length < sizeof(trcTraceRecord) || offset > it->limit || length > it->limit - offset ||
        !recordRoom(it, &buf, length) ||
        pread(fileno(it->file), buf, length, static_cast<off_t>(v.dataOffset) + offset) !=
            static_cast<ssize_t>(length) ||
        buf->length != length) {
        it->reported = 1;
        std::fprintf(out, "Error reading record %d.\n", static_cast<int>(number));
        cleanUp(it);
        return 0;
    }
    it->length = length;
    return 1;
}

const unsigned char* _trcRecordGetNextObject(const trcTraceRecord* record, uint32_t recordLength,
                                             uint32_t* offset, uint32_t* index, uint16_t* type,
                                             uint16_t* length) {
    // The object count is a field of the record's header, within the
    // checked length; a count that changes under a live listing changes only
    // how many objects are listed, each within recordLength.
    if (*index >= record->objects) return nullptr;
    if (*index == 0) *offset = sizeof(trcTraceRecord);
    if (*offset > recordLength || recordLength - *offset < 4) return nullptr;
    const auto* at = reinterpret_cast<const unsigned char*>(record) + *offset;
    uint16_t header[2];
    std::memcpy(header, at, 4);
    uint32_t room = (static_cast<uint32_t>(header[1]) + 3u) & ~3u;
    if (recordLength - *offset - 4 < room) return nullptr;
    *index += 1;
    *offset += 4 + room;
    *type = header[0];
    *length = header[1];
    return at + 4;
}
