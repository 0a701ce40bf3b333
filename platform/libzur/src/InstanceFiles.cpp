// InstanceFiles.cpp - how the stand-in reads, makes and removes the files
// and folders of an instance directory.
//
// Every read of an instance file (dbdir, users, registry, dbm.cfg, db.cfg,
// faults, partitions, the bind files and lists of bnd/, the catalogues of
// msg/) goes through readInstanceFile: the file is opened through the safe
// open without following a symbolic link at its name and without blocking
// on a FIFO or device, checked on the descriptor to be a regular file, and
// only then read.  Where the folder holding it may be written by other users
// (group or others write bit), a file that belongs to neither this user nor
// root is refused as well; in a folder only its owner writes, any owner's
// file is read, as the instance's files are read by every user that
// connects.  A link in a folder component before the final name is
// followed: the instance path itself is the administrator's choice.
//
// Folders of the instance (the instance folder, databases/, databases/NAME,
// bnd/, msg/) are made by makeInstanceFolder: mkdir with a fixed mode, which
// fails on any existing entry; an existing entry is accepted only when it is
// the caller's own real folder (zuradm create-instance is run again on an
// instance, and the tests' instances are made in a folder made for them); a
// link, a FIFO, a file or another user's folder is refused and left alone.
// An own folder that others may write is the owner's choice: what others
// plant in it is refused file by file (readInstanceFile, the safe open).
//
// The database file is opened by SQLite without following a link anywhere
// in its path below the instance folder (databaseOpenPath resolves the
// instance folder itself once; SQLITE_OPEN_NOFOLLOW refuses a link at any
// later component; SQLite opens the -wal and -shm files with O_NOFOLLOW).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Engine.h"
#include "ossSafeOpen.h"

namespace zur {

namespace {

// The folder part of path ("." for a bare name).
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// True when users other than the folder's owner may write into the folder
// holding path (or when it cannot be looked at: the open then decides).
bool folderWritableByOthers(const std::string& path) {
    struct stat st;
    if (stat(folderOf(path).c_str(), &st) != 0) return true;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

std::string refusalText(int error) {
    switch (error) {
        case ELOOP: return kRefusedLink;
        case ENXIO: return kRefusedNotRegular;
        case EPERM: return kRefusedOtherUser;
        default: return std::strerror(error);
    }
}

int openInstanceFile(const std::string& path, int& error) {
    error = 0;
    // OWN_ONLY: no link followed at the name.  In a folder others may write,
    // the owner must be this user or root; elsewhere any owner is read.
    const bool shared = folderWritableByOthers(path);
    const uint32_t options = OSS_SAFE_OWN_ONLY | (shared ? OSS_SAFE_ROOT_OK : OSS_SAFE_SHARED);
    const int fd = ossSafeOpen(path.c_str(), O_RDONLY, 0, options);
    if (fd < 0) {
        error = errno;
        // The safe open's EACCES is either the owner check or the kernel's
        // "permission denied": the owner check is told apart as EPERM.
        struct stat st;
        if (error == EACCES && shared && lstat(path.c_str(), &st) == 0 && st.st_uid != geteuid() && st.st_uid != 0)
            error = EPERM;
        if (error == ENOTDIR) error = ENOENT;
    }
    return fd;
}

FileRead readInstanceFile(const std::string& path, std::string& text, int& error) {
    text.clear();
    const int fd = openInstanceFile(path, error);
    if (fd < 0) return error == ENOENT ? FileRead::missing : FileRead::failed;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            ::close(fd);
            text.clear();
            return FileRead::failed;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return FileRead::ok;
}

FileRead readInstanceFile(const std::string& path, std::string& text, std::string& why, const std::string& name) {
    int error = 0;
    const FileRead r = readInstanceFile(path, text, error);
    why = r == FileRead::failed ? (name.empty() ? path : name) + ": " + refusalText(error) : std::string();
    return r;
}

bool makeInstanceFolder(const std::string& path, std::string& why) {
    why.clear();
    if (mkdir(path.c_str(), kInstanceFolderMode) == 0) return true;
    if (errno != EEXIST) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    // Something is there already: only this user's own real folder is taken.  O_DIRECTORY|O_NOFOLLOW opens
    // neither a link nor a FIFO (which would block without O_NONBLOCK).
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        struct stat lst;
        if (e == ELOOP || (lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)))
            why = path + ": " + kRefusedLink;
        else if (e == ENOTDIR)
            why = path + ": " + kRefusedNotFolder;
        else
            why = path + ": " + std::strerror(e);
        return false;
    }
    struct stat st;
    const bool statted = fstat(fd, &st) == 0;
    const int e = errno;
    ::close(fd);
    if (!statted) {
        why = path + ": " + std::strerror(e);
        return false;
    }
    if (st.st_uid != geteuid()) {
        why = path + ": " + kRefusedOtherUsersFolder;
        return false;
    }
    return true;
}

std::string databaseOpenPath(const std::string& dbname) {
    const std::string ip = instancePath();
    char resolved[PATH_MAX];
    const std::string base = !ip.empty() && realpath(ip.c_str(), resolved) ? std::string(resolved) : ip;
    return base + "/databases/" + dbname + "/" + dbname + ".db";
}

}  // namespace zur
