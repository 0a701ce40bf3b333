// LockHolder.cpp - who holds the lock that a taker of an instance's lock
// waited for in vain, for the message that names it.
//
// A record lock (fcntl F_SETLK) names its process: F_OFD_GETLK answers its
// pid.  A lock of an open file description (F_OFD_SETLK, which the stand-in
// and most tools take) belongs to no process: the kernel answers pid -1,
// and only the open files of the processes tell who holds it (each
// /proc/PID/fdinfo/FD lists the locks held through that descriptor, with
// the device and inode of the file).  The caller may look at its own
// processes only, root at every process: a lock held by another user's
// process is named to root, and to anyone else as "another process".
// Only the kernel's fixed files below /proc are opened here, read-only.
//
// recordLockHolders lists every process that holds a record lock on some
// bytes of a file, from the kernel's table of locks (/proc/locks): a probe
// with F_GETLK answers one conflicting lock only, so one process's lock
// would hide another's on the same byte.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine.h"

namespace zur {

namespace {

// The lock that the kernel reported as keeping the taker's out (F_OFD_GETLK's
// answer), as an fdinfo lock line shows it: its kind of lock ("OFDLCK" for a
// lock of an open file description, which the kernel reports with pid -1,
// else "POSIX", a record lock of a process), its type ("READ", "WRITE") and
// its range (the first byte and the last, or "EOF").
struct ReportedLock {
    const char* kind;
    const char* type;
    std::string start;
    std::string end;
};

ReportedLock reportedLock(const struct flock& lock) {
    ReportedLock r;
    r.kind = lock.l_pid < 0 ? "OFDLCK" : "POSIX";
    r.type = lock.l_type == F_WRLCK ? "WRITE" : "READ";
    r.start = std::to_string(static_cast<long long>(lock.l_start));
    r.end = lock.l_len == 0 ? std::string("EOF") : std::to_string(static_cast<long long>(lock.l_start + lock.l_len - 1));
    return r;
}

// True when a line of an fdinfo file ("lock:\t1: OFDLCK ADVISORY  READ -1
// fe:00:1234 0 EOF") is the lock reported on the file whose identity is id
// ("MAJ:MIN:INO", as the kernel prints it): of its kind, its type and its
// range.  Only such a lock keeps the taker out: a flock() lock (FLOCK) or a
// lease never conflicts with the record and open file description locks
// the writers take, and another user may hold one on any file it can open.
bool reportedLockLine(const char* line, const char* id, const ReportedLock& reported) {
    if (std::strncmp(line, "lock:", 5) != 0) return false;
    // "lock:" N: [->] KIND MODE TYPE PID MAJ:MIN:INO START END
    char number[16], kind[16], mode[16], type[16], pid[24], device[80], start[32], end[32];
    if (std::sscanf(line + 5, "%15s %15s %15s %15s %23s %79s %31s %31s", number, kind, mode, type, pid, device, start,
                    end) != 8)
        return false;  // a line of another layout (a waiter's "->" among them) holds nothing
    return std::strcmp(kind, reported.kind) == 0 && std::strcmp(type, reported.type) == 0 &&
           std::strcmp(device, id) == 0 && reported.start == start && reported.end == end;
}

// The pid of a process that holds, through one of its descriptors, the lock
// reported on the file id; 0 when none that the caller may look at does.
pid_t findHolder(const char* id, const ReportedLock& reported) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    pid_t found = 0;
    while (found == 0) {
        const dirent* e = readdir(proc);
        if (e == nullptr) break;
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        const std::string fdinfo = std::string(e->d_name) + "/fdinfo";
        const int infoFolder = openat(dirfd(proc), fdinfo.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (infoFolder < 0) continue;  // ended meanwhile, or another user's process
        DIR* infos = fdopendir(infoFolder);
        if (infos == nullptr) {
            ::close(infoFolder);
            continue;
        }
        while (found == 0) {
            const dirent* d = readdir(infos);
            if (d == nullptr) break;
            if (!std::isdigit(static_cast<unsigned char>(d->d_name[0]))) continue;
            const int info = openat(infoFolder, d->d_name, O_RDONLY | O_CLOEXEC);
            if (info < 0) continue;
            char text[4096];
            const ssize_t n = read(info, text, sizeof text - 1);
            ::close(info);
            if (n <= 0) continue;
            text[n] = '\0';
            for (char* line = text; line != nullptr && found == 0;) {
                char* end = std::strchr(line, '\n');
                if (end != nullptr) *end = '\0';
                if (reportedLockLine(line, id, reported)) found = static_cast<pid_t>(std::atol(e->d_name));
                line = end != nullptr ? end + 1 : nullptr;
            }
        }
        closedir(infos);
    }
    closedir(proc);
    return found;
}

// The lines of /proc/locks read whole ("1: POSIX  ADVISORY  READ 4711
// fe:00:1234 128 128", "2: -> POSIX ..." for a taker still waiting); false
// when the table cannot be read.
bool readLockTable(std::string& table) {
    const int fd = open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char chunk[8192];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) table.append(chunk, static_cast<size_t>(n));
    ::close(fd);
    return n == 0;
}

}  // namespace

bool recordLockHolders(const struct stat& file, unsigned long long first, unsigned long long last,
                       std::vector<LockHolderInfo>& holders) {
    std::string table;
    if (!readLockTable(table)) return false;
    char id[80];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    size_t at = 0;
    while (at < table.size()) {
        size_t end = table.find('\n', at);
        if (end == std::string::npos) end = table.size();
        const std::string line = table.substr(at, end - at);
        at = end + 1;
        // "N:" [->] TYPE ADVISORY|MANDATORY READ|WRITE PID MAJ:MIN:INO START END|EOF
        char kind[16], mode[16], access[16], device[80], start[32], stop[32];
        long pid = 0;
        if (line.find(" -> ") != std::string::npos) continue;  // waiting, holds nothing
        const size_t colon = line.find(':');
        if (colon == std::string::npos ||
            std::sscanf(line.c_str() + colon + 1, "%15s %15s %15s %ld %79s %31s %31s", kind, mode, access, &pid, device,
                        start, stop) != 7)
            continue;
        if (std::strcmp(device, id) != 0 || pid <= 0) continue;  // another file, or a lock of no process
        if (std::strcmp(kind, "POSIX") != 0 && std::strcmp(kind, "FLOCK") != 0) continue;
        const unsigned long long from = std::strtoull(start, nullptr, 10);
        const bool toEnd = std::strcmp(stop, "EOF") == 0;
        const unsigned long long to = toEnd ? 0 : std::strtoull(stop, nullptr, 10);
        if (from > last || (!toEnd && to < first)) continue;
        LockHolderInfo holder;
        holder.pid = static_cast<pid_t>(pid);
        // The owner of /proc/PID is the process's effective user (root's
        // for a process that may not be looked at).
        struct stat process;
        const std::string folder = "/proc/" + std::to_string(pid);
        if (stat(folder.c_str(), &process) != 0) continue;  // ended meanwhile
        holder.uid = process.st_uid;
        holders.push_back(holder);
    }
    return true;
}

bool lockHolder(int fd, short kind, LockHolderInfo& holder) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    struct flock lock {};
    lock.l_type = kind;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return false;  // let go meanwhile
    // A record lock names its process (0: one in a pid namespace the caller
    // cannot see); a lock of an open file description is looked for in the
    // descriptors of the processes, as the lock reported and no other.
    pid_t pid = lock.l_pid > 0 ? lock.l_pid : 0;
    if (pid == 0) {
        char id[80];
        std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino));
        pid = findHolder(id, reportedLock(lock));
    }
    if (pid == 0) return false;
    holder.pid = pid;
    // The owner of /proc/PID is the process's effective user.
    struct stat process;
    const std::string folder = "/proc/" + std::to_string(pid);
    if (stat(folder.c_str(), &process) != 0) return false;  // ended meanwhile
    holder.uid = process.st_uid;
    holder.user = printableUserName(process.st_uid);
    return true;
}

std::string printableUserName(uid_t uid) {
    struct passwd entry;
    struct passwd* result = nullptr;
    char buffer[1024];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &result) != 0 || result == nullptr) return "";
    const std::string name = result->pw_name;
    for (const char c : name)
        if (!std::isgraph(static_cast<unsigned char>(c))) return "";
    return name;
}

}  // namespace zur
