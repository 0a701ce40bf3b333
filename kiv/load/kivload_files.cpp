// kivload_files.cpp - work-file names, the message and trace writers, the
// time stamp and the removal of the work files.
#include "kivload_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kivload_state.h"
#include "ossSafeOpen.h"
#include "zursql.h"

namespace kivload {

const char* const kMsgApplyPathRefused = "  ERR: The apply path cannot be used: %s";
const char* const kFmtSqlWarning = "\n  *** KIVLOAD WARNING ***:  %s";
const char* const kFmtSqlError = "\n  *** KIVLOAD ERROR ***:  %s";
const char* const kMsgFileName = "       %s";
const char* const kRunFolderPrefix = "kivload.";
const char* const kMsgRunFolderRefused =
    "  ERR: The run's own work folder cannot be made in the apply path (%s); the target table is left unchanged";
const char* const kMsgUtilityMessagesHere =
    "  WRN: The utility's messages cannot be put at their name (%s); they follow the name here:";

namespace {

// The writers' formatting buffers (file scope; the writers are not reentrant).
char messagestring[kWriterBufferSize];
char tracestring[kWriterBufferSize];

// Formats into buffer; returns the length of the text kept.
size_t formatInto(char* buffer, const char* format, va_list args) {
    int n = std::vsnprintf(buffer, kWriterBufferSize, format, args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n) < static_cast<size_t>(kWriterBufferSize)
               ? static_cast<size_t>(n)
               : static_cast<size_t>(kWriterBufferSize - 1);
}

// Writes text as lines of at most 130 characters, each followed by a
// newline.  A newline inside the text ends its line; a longer line is broken
// at its last blank within the width (the blank gives way to the newline),
// never inside a word: a word longer than the width (a long file name) is
// written whole on a line of its own, so that it can be copied from the
// file.  An empty text writes nothing.
void writeLines(FILE* f, const char* text, size_t length) {
    if (length == 0)
        return;
    size_t pos = 0;
    for (;;) {
        const char* newline = static_cast<const char*>(std::memchr(text + pos, '\n', length - pos));
        const size_t end = newline ? static_cast<size_t>(newline - text) : length;
        size_t start = pos;
        while (end - start > static_cast<size_t>(kLineWidth)) {
            // The last blank at which the line can end within the width, or
            // else the first blank after it.
            size_t cut = start + static_cast<size_t>(kLineWidth);
            while (cut > start && text[cut] != ' ')
                --cut;
            if (cut == start) {
                cut = start + static_cast<size_t>(kLineWidth);
                while (cut < end && text[cut] != ' ')
                    ++cut;
                if (cut == end)
                    break;
            }
            std::fwrite(text + start, 1, cut - start, f);
            std::fputc('\n', f);
            start = cut + 1;
        }
        std::fwrite(text + start, 1, end - start, f);
        std::fputc('\n', f);
        if (!newline)
            return;
        pos = end + 1;
    }
}

// Writes a formatted message: a name line (the format kMsgFileName) whole
// on its line, whatever the name holds (its own blanks are part of it and
// no place to break it); any other text by writeLines.
void writeMessage(FILE* f, const char* format, const char* text, size_t length) {
    if (format == kMsgFileName) {
        std::fwrite(text, 1, length, f);
        std::fputc('\n', f);
        return;
    }
    writeLines(f, text, length);
}

}  // namespace

void build_msgfile_name() {
    gLMSGFILE = apply_path + "kivload" + app_qual + ".msg";
}

void init() {
    const std::string stem = apply_path + "KIVA" + app_qual + set_name + cntl_srvr;
    DATAFILE = stem + "." + "IXF";
    datafile = DATAFILE;
    DATAFILE2 = stem + "2." + "IXF";
    DLINFILE = stem + ".IN";
    DLOUTFILE = stem + ".OUT";
    EMSGFILE = apply_path + "kivaEXPT" + app_qual + ".msg";
    IMSGFILE = apply_path + "kivaIMPT" + app_qual + ".msg";
    sLMSGFILE = apply_path + "kivaLOAD" + app_qual + ".msg";
    build_msgfile_name();
}

const char* refusal_reason(int error) {
    if (error == EISDIR)
        return "a folder";
    return ossSafeOpenReason(error);
}

int vet_apply_path() {
    char why[kPathWidth + 200];
    if (ossSafeFolderCheck(apply_path.c_str(), why, sizeof why) == 0)
        return 0;
    std::fprintf(stderr, kMsgApplyPathRefused, why);
    std::fputc('\n', stderr);
    return kRcGeneralError;
}

namespace {

// The run report and the trace are appended to files in the apply path,
// which others may write, inside the apply path as vetted (walked again,
// the file opened in the descriptor the walk ended on): never through a
// link at the name, never into a file of another user, never blocking on a
// FIFO.  A refused file or folder is named on standard error and the run
// writes there instead.
FILE* openAppendFile(const std::string& name) {
    char folder[4096 + 160];
    FILE* f = ossSafeFopenVetted(name.c_str(), "a+", 0666, 0, folder, sizeof folder);
    if (!f)
        std::fprintf(stderr, "kivload: cannot open %s: %s\n", name.c_str(),
                     folder[0] != '\0' ? folder : std::strerror(errno));
    return f;
}

}  // namespace

void open_tracefile() {
    trcname = apply_path + "kivload" + app_qual + ".trc";
    ftrc = openAppendFile(trcname);
}

void open_msgfile() {
    floadxmsg = openAppendFile(gLMSGFILE);
}

void printkivloadmsg(const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t length = formatInto(messagestring, format, args);
    va_end(args);
    FILE* f = floadxmsg ? floadxmsg : stderr;
    writeMessage(f, format, messagestring, length);
    std::fflush(f);
}

void trace(const char* format, ...) {
    if (!trc)
        return;
    va_list args;
    va_start(args, format);
    size_t length = formatInto(tracestring, format, args);
    va_end(args);
    writeMessage(ftrc ? ftrc : stdout, format, tracestring, length);
    if (ftrc)
        std::fflush(ftrc);
}

void prt_err(struct sqlca* ca) {
    struct sqlca* area = ca ? ca : &sqlca;
    if (sqlaintp_api(msg_buffer, kMsgBufferSize, 80, "zursql.mo", area) < 0)
        return;
    const char* format = area->sqlcode > 0 ? kFmtSqlWarning : kFmtSqlError;
    if (trc)
        trace(format, msg_buffer);
    printkivloadmsg(format, msg_buffer);
}

void gettimestamp(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0)
        return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[64] = "";
    if (localtime_r(&now, &local) == nullptr ||
        std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local) == 0)
        text[0] = '\0';
    std::snprintf(buffer, size, "%s", text);
}

// ---- the run's own work folder --------------------------------------------

namespace {

int applyFolderFd = -1;      // the apply path as vetted when the run folder was made
int runFolderFd = -1;        // the run folder (read-only, a folder)
std::string runFolderName;   // its name in the apply path
std::string runFolderPath;   // apply_path, its name and "/"
struct stat runFolderStat {};

// Names of the run folder tried before the run gives up: each taken name
// was made by someone else between the draw and the mkdirat.
constexpr int kRunFolderTries = 32;

std::string randomSuffix() {
    unsigned char bytes[4] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        struct timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        const unsigned long v = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 12);
        std::memcpy(bytes, &v, sizeof bytes);
    }
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

void closeRunFolder() {
    for (int* fd : {&runFolderFd, &applyFolderFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    runFolderName.clear();
    runFolderPath.clear();
}

// The entries of the run folder, "." and ".." left out; false when it
// cannot be listed.
bool runFolderEntries(std::vector<std::string>& names) {
    names.clear();
    const int copy = ::openat(runFolderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return false;
    DIR* d = ::fdopendir(copy);
    if (d == nullptr) {
        ::close(copy);
        return false;
    }
    errno = 0;
    while (const struct dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    const bool listed = errno == 0;
    ::closedir(d);
    return listed;
}

// Why the folder just opened as the run folder is not the run's own, or
// NULL: it must be this user's folder, of mode 0700 (set on the
// descriptor: a creation mask may have narrowed it), with nothing in it,
// and the copy exit's way to it through this process's descriptor must
// lead to it.
const char* notOwnRunFolder() {
    if (fstat(runFolderFd, &runFolderStat) != 0)
        return "it cannot be examined";
    if (!S_ISDIR(runFolderStat.st_mode))
        return "not a folder";
    if (runFolderStat.st_uid != geteuid())
        return "a folder of another user is at its name";
    if ((runFolderStat.st_mode & 07777) != 0700 && fchmod(runFolderFd, 0700) != 0)
        return "its mode cannot be set to 0700";
    std::vector<std::string> names;
    if (!runFolderEntries(names))
        return "it cannot be listed";
    if (!names.empty())
        return "a folder that holds files is at its name";
    struct stat viaDescriptor {};
    const std::string way = pinned_name(runFolderPath);
    if (stat(way.c_str(), &viaDescriptor) != 0 || viaDescriptor.st_dev != runFolderStat.st_dev ||
        viaDescriptor.st_ino != runFolderStat.st_ino)
        return "the folder cannot be reached through this process's descriptor in /proc";
    return nullptr;
}

int refuseRunFolder(const char* why) {
    trace(kMsgRunFolderRefused, why);
    printkivloadmsg(kMsgRunFolderRefused, why);
    closeRunFolder();
    return kRcGeneralError;
}

// The name in the run folder of a work file named in the apply path.
void intoRunFolder(std::string& name) {
    if (name.compare(0, apply_path.size(), apply_path) == 0)
        name = runFolderPath + name.substr(apply_path.size());
}

// A utility's message file in the run folder is the user's to read: moved
// to its name in the apply path; when that name is held by anything but
// this user's own file (which is removed first), its lines go to the
// program's message file.
void keepMessageFile(std::string& name) {
    if (name.compare(0, runFolderPath.size(), runFolderPath) != 0)
        return;
    const std::string base = name.substr(runFolderPath.size());
    const std::string kept = apply_path + base;
    struct stat st {};
    if (fstatat(runFolderFd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;  // the utility did not run
    const int removed = ossSafeRemoveAt(applyFolderFd, base.c_str());
    const int removeError = errno;
    if ((removed == 0 || removeError == ENOENT) &&
        ::renameat2(runFolderFd, base.c_str(), applyFolderFd, base.c_str(), RENAME_NOREPLACE) == 0) {
        trace("  Utility message file kept: %s", kept.c_str());
        return;
    }
    const int error = removed != 0 && removeError != ENOENT ? removeError : errno;
    const char* held = error == ELOOP    ? "a symbolic link"
                       : error == ENXIO  ? "a FIFO, socket or device"
                       : error == EACCES ? "a file of another user"
                       : error == EISDIR ? "a folder"
                       : error == EEXIST ? "something put there meanwhile"
                                         : std::strerror(error);
    printkivloadmsg(kMsgUtilityMessagesHere, held);
    printkivloadmsg("       %s", kept.c_str());
    const int fd = ossSafeOpenReadAt(runFolderFd, base.c_str());
    if (fd < 0)
        return;
    FILE* f = ::fdopen(fd, "r");
    if (f == nullptr) {
        ::close(fd);
        return;
    }
    char line[kLineWidth * 8];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        line[std::strcspn(line, "\n")] = '\0';
        printkivloadmsg("%s", line);
    }
    std::fclose(f);
}

// The utilities are given the files of the run folder through this
// process's descriptor of it (pinned_name), and their message files name
// the data file that way: "/proc/<pid>/fd/<n>/NAME", which means nothing
// once the run has ended.  In the utility's message file (this user's own,
// at base in the folder open on folder) every such name at the start of a
// "Data file:" line is written again as the file's name in the run folder,
// as the trace names that folder ("<apply path>kivload.<hex>/NAME").  The
// file is replaced whole by a new one (replace_file_at), never rewritten in
// place; a file that cannot be opened as this user's own, or is unusually
// large, is left as it is.
void nameRunFilesInMessages(int folder, const char* base) {
    constexpr off_t kLargest = 1 << 20;
    const int fd = ossSafeOpenAt(folder, base, O_RDWR, 0, 0);
    if (fd < 0)
        return;
    struct stat st {};
    std::string text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kLargest) {
        text.resize(static_cast<size_t>(st.st_size));
        const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
        text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    const std::string pinned = "Data file: \"" + pinned_name(runFolderPath);
    const std::string shown = "Data file: \"" + runFolderPath;
    bool changed = false;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, pinned.size(), pinned) == 0) {
            text.replace(at, pinned.size(), shown);
            changed = true;
        }
        const size_t next = text.find('\n', at);
        at = next == std::string::npos ? text.size() : next + 1;
    }
    ::close(fd);
    if (changed && !replace_file_at(folder, base, st, text))
        trace("  The utility's message file could not be written again: %s", base);
}

}  // namespace

bool replace_file_at(int folder, const char* name, const struct stat& old, const std::string& text) {
    const std::string fresh = std::string(name) + ".new";
    // This user's own file left at the name by a run that ended before its
    // rename is removed; anything else there stays, and the open below
    // refuses it.
    (void)ossSafeRemoveAt(folder, fresh.c_str());
    const int fd = ossSafeOpenAt(folder, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL,
                                 static_cast<mode_t>(old.st_mode & 0777), OSS_SAFE_EXACT_MODE);
    if (fd < 0)
        return false;
    struct stat made {};
    bool ok = fstat(fd, &made) == 0 && (made.st_gid == old.st_gid || ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0);
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::renameat(folder, fresh.c_str(), folder, name) == 0)
        return true;
    (void)ossSafeRemoveAt(folder, fresh.c_str());
    return false;
}

int make_run_folder() {
    if (runFolderFd >= 0)
        return 0;
    char why[kPathWidth + 200] = "";
    applyFolderFd = ossSafeFolderOpen(apply_path.c_str(), why, sizeof why);
    if (applyFolderFd < 0)
        return refuseRunFolder(why);
    int error = EEXIST;
    for (int tried = 0; tried < kRunFolderTries && error == EEXIST; ++tried) {
        runFolderName = kRunFolderPrefix + randomSuffix();
        error = ::mkdirat(applyFolderFd, runFolderName.c_str(), 0700) == 0 ? 0 : errno;
    }
    if (error != 0) {
        std::snprintf(why, sizeof why, "%s",
                      error == EEXIST ? "every name tried was taken" : std::strerror(error));
        return refuseRunFolder(why);
    }
    runFolderPath = apply_path + runFolderName + "/";
    runFolderFd = ::openat(applyFolderFd, runFolderName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (runFolderFd < 0) {
        std::snprintf(why, sizeof why, "%s: %s", runFolderPath.c_str(),
                      errno == ENOTDIR || errno == ELOOP ? "not a folder" : std::strerror(errno));
        return refuseRunFolder(why);
    }
    if (const char* notOwn = notOwnRunFolder()) {
        std::snprintf(why, sizeof why, "%s: %s", runFolderPath.c_str(), notOwn);
        return refuseRunFolder(why);
    }
    for (std::string* name : {&DLINFILE, &DLOUTFILE, &DATAFILE2})
        intoRunFolder(*name);
    // The utilities open their message files by name in the folder as the
    // services' walk vets it, which refuses a path through a folder whose
    // entries others may rename: where only the apply path's owner may
    // rename them (no group or other write, or the sticky bit) the message
    // files go into the run folder too; where its group may, they stay at
    // their names in the apply path, where only that group can put anything
    // (which the utility's safe open refuses) and the group is trusted with
    // the folder's files.
    struct stat applyStat {};
    if (fstat(applyFolderFd, &applyStat) == 0 && !ossSafeFolderEntriesRenamable(applyStat.st_mode)) {
        for (std::string* name : {&sLMSGFILE, &IMSGFILE})
            intoRunFolder(*name);
    }
    trace("  Work folder of this run: %s", runFolderPath.c_str());
    return 0;
}

namespace {

// The name of a file of the run folder within it, or NULL for any other name.
const char* inRunFolder(const char* name) {
    if (runFolderFd < 0 || std::strncmp(name, runFolderPath.c_str(), runFolderPath.size()) != 0)
        return nullptr;
    return name + runFolderPath.size();
}

}  // namespace

int work_open(const char* name, int flags, mode_t mode, uint32_t options) {
    if (const char* base = inRunFolder(name))
        return ossSafeOpenAt(runFolderFd, base, flags, mode, options);
    return ossSafeOpenVetted(name, flags, mode, options, nullptr, 0);
}

int work_open_read(const char* name) {
    if (const char* base = inRunFolder(name))
        return ossSafeOpenReadAt(runFolderFd, base);
    return ossSafeOpenReadVetted(name, nullptr, 0);
}

int work_remove(const char* name) {
    if (const char* base = inRunFolder(name))
        return ossSafeRemoveAt(runFolderFd, base);
    return ossSafeRemoveVetted(name, nullptr, 0);
}

int work_lstat(const char* name, struct stat* st) {
    if (const char* base = inRunFolder(name))
        return fstatat(runFolderFd, base, st, AT_SYMLINK_NOFOLLOW);
    return lstat(name, st);
}

std::string exit_name(const std::string& name) {
    if (runFolderFd < 0 || name.compare(0, runFolderPath.size(), runFolderPath) != 0)
        return name;
    return name.substr(runFolderPath.size());
}

int run_folder_fd() {
    return runFolderFd;
}

std::string pinned_name(const std::string& name) {
    if (runFolderFd < 0 || name.compare(0, runFolderPath.size(), runFolderPath) != 0)
        return name;
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(runFolderFd) + "/" +
           name.substr(runFolderPath.size());
}

void remove_run_folder() {
    if (runFolderFd < 0)
        return;
    for (std::string* name : {&sLMSGFILE, &IMSGFILE}) {
        // In the run folder, or (where the apply path's group may rename
        // its entries) at its name in the apply path.
        if (name->compare(0, runFolderPath.size(), runFolderPath) == 0)
            nameRunFilesInMessages(runFolderFd, name->c_str() + runFolderPath.size());
        else if (name->compare(0, apply_path.size(), apply_path) == 0 &&
                 name->find('/', apply_path.size()) == std::string::npos)
            nameRunFilesInMessages(applyFolderFd, name->c_str() + apply_path.size());
        keepMessageFile(*name);
    }
    std::vector<std::string> names;
    runFolderEntries(names);
    for (const std::string& n : names) {
        if (ossSafeRemoveAt(runFolderFd, n.c_str()) != 0)
            trace("  Not removed, not a file of this user: %s%s", runFolderPath.c_str(), n.c_str());
    }
    // The folder itself, when the name still leads to the folder made.
    struct stat now {};
    if (fstatat(applyFolderFd, runFolderName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == runFolderStat.st_dev && now.st_ino == runFolderStat.st_ino &&
        ::unlinkat(applyFolderFd, runFolderName.c_str(), AT_REMOVEDIR) == 0) {
        trace("  Work folder removed: %s", runFolderPath.c_str());
    } else {
        trace("  Work folder not removed: %s", runFolderPath.c_str());
    }
    closeRunFolder();
}

}  // namespace kivload
