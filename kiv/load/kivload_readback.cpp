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
#include <vector>

#include "kivload_files.h"
#include "kivload_lob.h"
#include "kivload_state.h"
#include "ossSafeOpen.h"

namespace kivload {

const char* const kMsgDataFileNotMade = "  ERR: The data file cannot be made (%s):";
const char* const kMsgNotTheFileWritten =
    "  ERR: A file is not the file that this run wrote (%s); nothing is read from it:";
const char* const kMsgChangedDuringStep =
    "  ERR: A file was replaced or changed during the %s; the step counts as failed:";
const char* const kMsgFileName = "       %s";

namespace {

// A file as the run wrote it.
struct Written {
    std::string name;
    int fd = -1;  // kept for the run's own reads; -1 for a file found by name
    struct stat st {};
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
    visitLobFiles([](const char* name) { return ossSafeRemove(name) == 0 || errno != ENOENT; });
    const int fd = ossSafeOpen(DATAFILE.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600, OSS_SAFE_EXACT_MODE);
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
            (void)ossSafeRemove(DATAFILE.c_str());
    }
    forget_written_files();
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
    // The LOB files at the export's names: written since it started, with
    // one name, this user's.
    bool ok = true;
    visitLobFiles([&](const char* name) {
        if (!ok)
            return false;
        struct stat st {};
        if (lstat(name, &st) != 0)
            return false;
        Written w;
        w.name = name;
        w.st = st;
        std::string lobWhy;
        if (!S_ISREG(st.st_mode))
            lobWhy = "no regular file is at the name";
        else if (st.st_uid != geteuid() || st.st_nlink != 1)
            lobWhy = "not a file of this user with one name";
        else if (!notBefore(st.st_mtim, exportStart))
            lobWhy = "it was not written by this export";
        if (!lobWhy.empty()) {
            report(kMsgNotTheFileWritten, name, lobWhy);
            ok = false;
            return false;
        }
        written.push_back(w);
        return true;
    });
    return ok ? 0 : 108;
}

int check_written_files(const char* step, bool after) {
    // The data file that the step reads (the export's or the DATALINK
    // pass's) and every LOB file; the DATALINK lists are not read by it.
    for (const Written& w : written) {
        const bool lob = w.fd < 0;
        if (!lob && w.name != datafile)
            continue;
        std::string why = difference(w);
        if (why.empty() && w.fd >= 0) {
            // The kept descriptor sees the same size: nothing was written
            // into the file since it was recorded.
            struct stat held {};
            if (fstat(w.fd, &held) != 0 || held.st_size != w.st.st_size || !sameTime(held.st_mtim, w.st.st_mtim))
                why = "it was written since";
        }
        if (!why.empty()) {
            if (after) {
                report(kMsgChangedDuringStep, w.name.c_str(), step);
            } else {
                report(kMsgNotTheFileWritten, w.name.c_str(), why);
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
