// kivload_readback.cpp - the records of the files that the run wrote and the
// checks that a file read back by name is one of them.
//
// Organisation: the record of one file and its comparison, then the data
// file around the export, then the checks around the load or import.
#include "kivload_readback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "kivload_files.h"
#include "kivload_lob.h"
#include "kivload_state.h"
#include "ossSafeOpen.h"
#include "zurutil.h"

namespace kivload {

const char* const kMsgDataFileNotMade = "  ERR: The data file cannot be made (%s):";
const char* const kMsgNotTheFileWritten =
    "  ERR: A file is not the file that this run wrote (%s); nothing is read from it:";
const char* const kMsgChangedDuringStep =
    "  ERR: A file was replaced or changed during the %s; the step counts as failed:";
const char* const kMsgLobReferencesUnread =
    "  ERR: The LOB files of the export cannot be told from its data file (%s):";
const char* const kMsgLobNameOnEarlierPath =
    "  ERR: A LOB path before the export's own holds a file of a LOB file's name (%s); the load would read it:";

namespace {

// A file as the run wrote it.
struct Written {
    std::string name;
    int fd = -1;  // kept for the run's own reads; -1 for a file found by name
    struct stat st {};
    // A LOB file's names on the LOB paths before its own: the load would
    // read a file there instead, so nothing may be at them.
    std::vector<std::string> shadows;
};

std::vector<Written> written;

// The time at which the export started, from the clock that stamps files
// (the coarse clock, never ahead of a stamp made after it).
struct timespec exportStart {};

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool notBefore(const struct timespec& t, const struct timespec& start) {
    return t.tv_sec > start.tv_sec || (t.tv_sec == start.tv_sec && t.tv_nsec >= start.tv_nsec);
}

// What differs between the entry now at the name (lstat) and the record;
// empty when nothing does.
std::string difference(const Written& w) {
    struct stat now {};
    if (lstat(w.name.c_str(), &now) != 0)
        return errno == ENOENT ? "nothing is at the name" : std::strerror(errno);
    if (!S_ISREG(now.st_mode))
        return S_ISLNK(now.st_mode) ? "a symbolic link is at the name" : "no regular file is at the name";
    if (now.st_dev != w.st.st_dev || now.st_ino != w.st.st_ino)
        return "another file is at the name";
    if (now.st_nlink != 1)
        return "the file has a second name";
    if (now.st_size != w.st.st_size)
        return "its size changed";
    if (!sameTime(now.st_mtim, w.st.st_mtim))
        return "it was written since";
    if (!sameTime(now.st_ctim, w.st.st_ctim))
        return "it was renamed or changed since";
    return "";
}

Written* find(const std::string& name) {
    for (Written& w : written)
        if (w.name == name)
            return &w;
    return nullptr;
}

// The line with the reason (kept short, so that no reason is cut at the
// writers' line width) and the file's name on a line of its own.
void report(const char* format, const char* name, const std::string& why) {
    trace(format, why.c_str());
    trace(kMsgFileName, name);
    printkivloadmsg(format, why.c_str());
    printkivloadmsg(kMsgFileName, name);
}

}  // namespace

void forget_written_files() {
    for (Written& w : written)
        if (w.fd >= 0)
            ::close(w.fd);
    written.clear();
}

void record_written_file(const std::string& name, int fd) {
    Written w;
    w.name = name;
    w.fd = fd;
    if (fstat(fd, &w.st) != 0)
        w.st = {};
    if (Written* old = find(name)) {
        if (old->fd >= 0)
            ::close(old->fd);
        *old = w;
        return;
    }
    written.push_back(w);
}

FILE* open_written_file(const std::string& name) {
    const Written* w = find(name);
    if (w == nullptr || w->fd < 0)
        return nullptr;
    // A second descriptor of the kept open file, at its start: the run's
    // passes read one after the other, and the kept descriptor itself is
    // only looked at (fstat), never read.
    const int fd = ::fcntl(w->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr)
        ::close(fd);
    return f;
}

int prepare_export_files() {
    forget_written_files();
    // This user's LOB files of an earlier run at this export's names: their
    // stamps would be older than this export's start, and a LOB file found
    // there after the export would count as not written by it.
    visitLobFiles([](const char* name) { return ossSafeRemoveVetted(name, nullptr, 0) == 0 || errno != ENOENT; });
    // Made in the apply path as vetted (walked again, the file made inside
    // the descriptor the walk ended on).
    const int fd = ossSafeOpenVetted(DATAFILE.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600, OSS_SAFE_EXACT_MODE,
                                     nullptr, 0);
    if (fd < 0) {
        const int error = errno;
        const char* why = error == ELOOP    ? "a symbolic link"
                          : error == ENXIO  ? "not a regular file"
                          : error == EACCES ? "a file of another user or with a second name"
                                            : std::strerror(error);
        report(kMsgDataFileNotMade, DATAFILE.c_str(), why);
        return 108;
    }
    record_written_file(DATAFILE, fd);
    clock_gettime(CLOCK_REALTIME_COARSE, &exportStart);
    return 0;
}

void discard_export_file() {
    // Only the file this run made, if it is still at the name.
    Written* data = find(DATAFILE);
    if (data != nullptr && data->fd >= 0) {
        struct stat held {}, now {};
        if (fstat(data->fd, &held) == 0 && lstat(DATAFILE.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
            held.st_ino == now.st_ino)
            (void)ossSafeRemoveVetted(DATAFILE.c_str(), nullptr, 0);
    }
    forget_written_files();
}

namespace {

// ---- the LOB file references of the export's IXF file ----------------------
//
// Every record starts with its length (six decimal digits, the bytes after
// the field) and a one-letter type.  A column descriptor (C) says at 266
// whether the column is nullable, at 267 whether its values lie in LOB files,
// and holds its data record identifier at 290 (3 digits) and its position at
// 293 (6 digits).  A value in a LOB file is the last cell of its data record
// (D, identifier at 7), at 13 + position: a 16-bit null indicator for a
// nullable column, a 16-bit length (most significant byte first) and the
// reference "name.offset.length/", name a plain file name.

constexpr size_t kRecLengthWidth = 6;
constexpr size_t kRecType = 6;
constexpr size_t kColNullable = 266;
constexpr size_t kColLobInFile = 267;
constexpr size_t kColRecordId = 290;
constexpr size_t kColPosition = 293;
constexpr size_t kColMinSize = 299;
constexpr size_t kDataRecordId = 7;
constexpr size_t kDataHeadEnd = 13;

bool digits(const char* at, size_t width, size_t& value) {
    value = 0;
    for (size_t i = 0; i < width; ++i) {
        if (at[i] < '0' || at[i] > '9')
            return false;
        value = value * 10 + static_cast<size_t>(at[i] - '0');
    }
    return true;
}

struct LobColumn {
    size_t recordId;
    size_t position;
    bool nullable;
};

// The file name of a LOB file reference, or "" when it is malformed.
std::string referencedName(std::string_view ref) {
    if (ref.size() < 6 || ref.back() != '/')
        return "";
    const std::string_view body = ref.substr(0, ref.size() - 1);
    const size_t dot2 = body.rfind('.');
    if (dot2 == std::string_view::npos || dot2 == 0)
        return "";
    const size_t dot1 = body.rfind('.', dot2 - 1);
    if (dot1 == std::string_view::npos || dot1 == 0)
        return "";
    const std::string_view name = body.substr(0, dot1);
    if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos || name == "." ||
        name == "..")
        return "";
    return std::string(name);
}

}  // namespace

int lob_file_references(FILE* ixf, std::vector<std::string>& names, std::string& why) {
    names.clear();
    std::vector<LobColumn> columns;
    // The records are read in blocks and looked at where they lie in the
    // block (a data record without LOB columns only stepped over): the file
    // holds a record or more for every row.
    constexpr size_t kBlock = 1 << 20;
    std::string buffer(kBlock, '\0');
    size_t begin = 0, end = 0;
    bool atEnd = false;
    // At least `want` bytes from begin on in the buffer, unless the file ends
    // before: the bytes there.
    auto have = [&](size_t want) {
        if (end - begin >= want || atEnd)
            return end - begin;
        buffer.erase(0, begin);
        end -= begin;
        begin = 0;
        if (buffer.size() < want)
            buffer.resize(want);
        if (buffer.size() < kBlock)
            buffer.resize(kBlock);
        while (end < want && !atEnd) {
            const size_t got = std::fread(buffer.data() + end, 1, buffer.size() - end, ixf);
            end += got;
            atEnd = got == 0;
        }
        return end - begin;
    };
    long long offset = 0;
    for (;;) {
        const size_t got = end - begin >= kRecLengthWidth ? end - begin : have(kRecLengthWidth);
        if (got == 0 && std::feof(ixf))
            return 0;
        size_t length = 0;
        if (got < kRecLengthWidth || !digits(buffer.data() + begin, kRecLengthWidth, length) || length < 1) {
            why = "the record at byte " + std::to_string(offset) + " is not a valid IXF record";
            return -1;
        }
        if (end - begin < kRecLengthWidth + length && have(kRecLengthWidth + length) < kRecLengthWidth + length) {
            why = "it ends inside the record at byte " + std::to_string(offset);
            return -1;
        }
        const std::string_view rec(buffer.data() + begin, kRecLengthWidth + length);
        begin += rec.size();
        const char type = rec[kRecType];
        if (type == 'C') {
            size_t recordId = 0, position = 0;
            if (rec.size() < kColMinSize || !digits(rec.data() + kColRecordId, 3, recordId) ||
                !digits(rec.data() + kColPosition, 6, position)) {
                why = "the record at byte " + std::to_string(offset) + " is not a valid IXF record";
                return -1;
            }
            if (rec[kColLobInFile] == 'Y')
                columns.push_back({recordId, position, rec[kColNullable] == 'Y'});
        } else if (type == 'D' && !columns.empty()) {
            size_t id = 0;
            if (rec.size() < kDataHeadEnd || !digits(rec.data() + kDataRecordId, 3, id)) {
                why = "the record at byte " + std::to_string(offset) + " is not a valid IXF record";
                return -1;
            }
            for (const LobColumn& c : columns) {
                if (c.recordId != id)
                    continue;
                size_t at = kDataHeadEnd + c.position;
                auto bad = [&] {
                    why = "the LOB file reference in the record at byte " + std::to_string(offset) +
                          " is not valid";
                    return -1;
                };
                if (c.nullable) {
                    if (at + 2 > rec.size())
                        return bad();
                    if (rec[at] != 0 || rec[at + 1] != 0)
                        continue;  // a null value
                    at += 2;
                }
                if (at + 2 > rec.size())
                    return bad();
                const size_t refLength = (static_cast<size_t>(static_cast<unsigned char>(rec[at])) << 8) |
                                         static_cast<unsigned char>(rec[at + 1]);
                at += 2;
                if (at + refLength > rec.size())
                    return bad();
                const std::string name = referencedName(rec.substr(at, refLength));
                if (name.empty())
                    return bad();
                bool known = false;
                for (const std::string& n : names)
                    known = known || n == name;
                if (!known)
                    names.push_back(name);
            }
        }
        offset += static_cast<long long>(rec.size());
    }
}

int record_export_files() {
    Written* data = find(DATAFILE);
    if (data == nullptr) {
        report(kMsgNotTheFileWritten, DATAFILE.c_str(), "the run did not make it");
        return 108;
    }
    // The export wrote into the file the run made: the descriptor's file
    // holds its records and is the file at the name.
    if (fstat(data->fd, &data->st) != 0) {
        report(kMsgNotTheFileWritten, DATAFILE.c_str(), std::strerror(errno));
        return 108;
    }
    std::string why = data->st.st_size == 0 ? "the export wrote into another file" : difference(*data);
    if (!why.empty()) {
        report(kMsgNotTheFileWritten, DATAFILE.c_str(), why);
        return 108;
    }
    // The LOB files that the export wrote are those its data file refers
    // to (and no other: a file at a later number is none of them, whoever
    // put it there).  Each lies at its path of the export, written since
    // the export started, with one name, this user's.
    std::vector<std::string> references;
    FILE* ixf = open_written_file(DATAFILE);
    if (ixf == nullptr) {
        report(kMsgNotTheFileWritten, DATAFILE.c_str(), std::strerror(errno));
        return 108;
    }
    const int read = lob_file_references(ixf, references, why);
    std::fclose(ixf);
    if (read != 0) {
        report(kMsgLobReferencesUnread, DATAFILE.c_str(), why);
        return 108;
    }
    // Each LOB file as the export's own descriptor saw it: the file at the
    // name must be that one (others who may rename entries of a LOB path
    // could have put another of the run's own files there).
    struct LobWritten {
        std::string name;
        uint64_t device, inode, size;
    };
    std::vector<LobWritten> lobsWritten;
    (void)zurExportLobFilesWritten(
        [](void* context, const char* name, uint64_t device, uint64_t inode, uint64_t size) {
            static_cast<std::vector<LobWritten>*>(context)->push_back({name, device, inode, size});
        },
        &lobsWritten);
    for (const std::string& reference : references) {
        const int32_t p = lobPathIndexOf(reference);
        if (p < 0) {
            report(kMsgLobReferencesUnread, DATAFILE.c_str(), "it refers to a LOB file the export does not name");
            return 108;
        }
        Written w;
        w.name = std::string(lobPathText(lobPaths(LobPathList)[p])) + reference;
        std::string lobWhy;
        if (lstat(w.name.c_str(), &w.st) != 0)
            lobWhy = errno == ENOENT ? "nothing is at the name" : std::strerror(errno);
        else if (!S_ISREG(w.st.st_mode))
            lobWhy = "no regular file is at the name";
        else if (w.st.st_uid != geteuid() || w.st.st_nlink != 1)
            lobWhy = "not a file of this user with one name";
        else if (!notBefore(w.st.st_mtim, exportStart))
            lobWhy = "it was not written by this export";
        if (lobWhy.empty()) {
            const LobWritten* made = nullptr;
            for (const LobWritten& l : lobsWritten)
                if (l.name == w.name)
                    made = &l;
            if (made == nullptr)
                lobWhy = "the export did not write it";
            else if (static_cast<uint64_t>(w.st.st_dev) != made->device ||
                     static_cast<uint64_t>(w.st.st_ino) != made->inode)
                lobWhy = "another file is at the name";
            else if (static_cast<uint64_t>(w.st.st_size) != made->size)
                lobWhy = "its size changed";
        }
        if (!lobWhy.empty()) {
            report(kMsgNotTheFileWritten, w.name.c_str(), lobWhy);
            return 108;
        }
        // The load looks for the file on the LOB paths in their order and
        // reads the first one it finds: no path before the file's own may
        // hold a file of its name.  This user's own (an older run's) is
        // removed; what another user put there fails the step.
        for (int32_t q = 0; q < p; ++q) {
            std::string shadow = std::string(lobPathText(lobPaths(LobPathList)[q])) + reference;
            struct stat st {};
            if (lstat(shadow.c_str(), &st) == 0 && ossSafeRemoveVetted(shadow.c_str(), nullptr, 0) != 0 && errno != ENOENT) {
                report(kMsgLobNameOnEarlierPath, shadow.c_str(),
                       ossSafeOpenRefused(errno) || errno == EISDIR ? "not a file of this user"
                                                                     : std::strerror(errno));
                return 108;
            }
            w.shadows.push_back(std::move(shadow));
        }
        written.push_back(w);
    }
    return 0;
}

int check_written_files(const char* step, bool after) {
    // The data file that the step reads (the export's or the DATALINK
    // pass's) and every LOB file; the DATALINK lists are not read by it.
    for (const Written& w : written) {
        const bool lob = w.fd < 0;
        if (!lob && w.name != datafile)
            continue;
        std::string why = difference(w);
        const std::string* shown = &w.name;
        for (const std::string& shadow : w.shadows) {
            struct stat st {};
            if (why.empty() && lstat(shadow.c_str(), &st) == 0) {
                why = "a file of its name lies on an earlier LOB path";
                shown = &shadow;
            }
        }
        if (why.empty() && w.fd >= 0) {
            // The kept descriptor sees the same size: nothing was written
            // into the file since it was recorded.
            struct stat held {};
            if (fstat(w.fd, &held) != 0 || held.st_size != w.st.st_size || !sameTime(held.st_mtim, w.st.st_mtim))
                why = "it was written since";
        }
        if (!why.empty()) {
            if (after) {
                report(kMsgChangedDuringStep, shown->c_str(), step);
            } else {
                report(kMsgNotTheFileWritten, shown->c_str(), why);
            }
            return -1;
        }
    }
    if (find(datafile) == nullptr) {
        report(kMsgNotTheFileWritten, datafile.c_str(), "the run did not write it");
        return -1;
    }
    return 0;
}

}  // namespace kivload
