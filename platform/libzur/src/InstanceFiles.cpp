// InstanceFiles.cpp - how the stand-in reads, makes, rewrites and removes
// the files and folders of an instance directory.
//
// The file is organised as: the folder rules (which folders the instance's
// files may be read from and written in), the reads, the folders it makes,
// the lock and the rewrites, and the database file's path.
//
// Folders first.  A per-file check holds only where nobody but trusted
// users can rename or remove the file checked, so every read of an instance
// file through its named form (readInstanceFile with a why) vets the folders
// on its way (folderRefusal): the instance folder, databases/, bnd/ and msg/
// are refused when every user may write them and they lack the sticky bit
// (with it, only an entry's owner may rename or remove it, and the per-file
// rules hold); a folder its group may write stays the administrator's choice
// of whom to trust.  A database folder (databases/NAME) is refused when
// anyone but its owner may write it, group included: SQLite makes the -wal
// and -shm files beside the database by name, and no check of ours stands
// between SQLite and those names.  For the same reason the folders on the
// way to a database folder (the instance folder and databases/) are
// refused, for a database's files, when a user other than their owner may
// rename their entries (its group may write it and it lacks the sticky
// bit): that user could exchange databases/ or databases/NAME for a folder
// of its own between the checks and SQLite's opens.  A database folder, and a database file,
// must belong to the caller, to the instance folder's owner or to root
// (trustedDatabaseOwner): every user of an instance trusts its owner with
// its databases, but not another user who made a folder in a databases/
// that others may write.
//
// The instance folder's whole path is vetted by the services' one folder
// check (instanceFolderRefusal, ossSafeFolderCheck) before any of its files
// is read or its lock taken: it must belong to the caller or to root, and
// every folder and link on the way from "/" must be one that no other user
// can rename entries of (the caller's or root's, with the sticky bit where
// every user may write it).  Otherwise another user could swap the whole
// instance (rename it away in an open parent folder, or make the instance
// at a free name in /tmp that the caller's ZUR_INSTANCE names) and hand the
// caller that user's directory, users and databases.
//
// Every read of an instance file (dbdir, users, registry, dbm.cfg, db.cfg,
// faults, partitions, the bind files and lists of bnd/, the catalogues of
// msg/) goes through readInstanceFile: the file is opened through the
// services' read-open (ossSafeOpenRead: inside its folder's descriptor,
// without following a symbolic link at its name and without blocking on a
// FIFO or device), checked on the descriptor to be a regular file, and only
// then read.  Where the folder holding it may be written by other users
// (group or others write bit), a file that belongs to neither this user nor
// root is refused, and so is a file with a second name (a hard link); in a
// folder only its owner writes, any owner's file is read, as the instance's
// files are read by every user that connects.  A link in a folder component
// before the final name is followed: the instance path itself has been
// vetted whole.
//
// Folders of the instance (the instance folder, databases/, databases/NAME,
// bnd/, msg/) are made by makeInstanceFolder: mkdir with a fixed mode, which
// fails on any existing entry; an existing entry is accepted only when it is
// the caller's own real folder that the folder rules above accept (zuradm
// create-instance is run again on an instance, and the tests' instances are
// made in a folder made for them); a link, a FIFO, a file, another user's
// folder or a folder the rules refuse is refused and left alone.
//
// Files that several processes rewrite (dbdir, users, the catalogues of
// msg/, db.cfg) are written whole under a name of their own (NAME.tmp) and
// renamed over the old file, so that a reader sees the old file or the new
// one, never half of one; dbdir and users are read, changed and rewritten
// under the instance's lock (InstanceLock: a record lock of the open file on
// instance.lock), so that concurrent writers lose no update and never share
// a NAME.tmp.
//
// The database file is opened by SQLite without following a link anywhere
// in its path below the instance folder (databaseOpenPath resolves the
// instance folder itself once; SQLITE_OPEN_NOFOLLOW refuses a link at any
// later component; SQLite opens the -wal and -shm files with O_NOFOLLOW), in
// a database folder that only its owner may write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// True when users other than the folder's owner may make, rename or remove
// entries in it: a group or other write bit (an access control list that
// lets a named user write shows in the group bits).  The one rule of a
// database folder, and the rule the read-open applies to a file's folder.
bool folderWritableByOthers(const struct stat& folder) { return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// True when every user may make entries in the folder and the sticky bit
// does not keep them from renaming or removing the entries of others.
bool folderOpenToAll(const struct stat& folder) {
    return (folder.st_mode & S_IWOTH) != 0 && (folder.st_mode & S_ISVTX) == 0;
}

// A folder on the way to a database folder whose entries others may rename.
constexpr const char* kRefusedRenamableFolder = "others than its owner may write it, no sticky bit";

// True when users other than the folder's owner may rename or remove its
// entries: they may write it (group or others write bit) and the sticky bit
// does not keep them to their own entries.
bool entriesRenamableByOthers(const struct stat& folder) {
    return folderWritableByOthers(folder) && (folder.st_mode & S_ISVTX) == 0;
}

// Why the folder may not hold instance files ("" when it may, or when
// nothing or no folder is at the name: the read of the file then answers).
// database: the rule of a database folder, else the instance folders' rule.
std::string folderRule(const std::string& folder, bool database) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    if (database ? folderWritableByOthers(st) : folderOpenToAll(st))
        return database ? kRefusedSharedDatabaseFolder : kRefusedFolderOpenToAll;
    // A database folder of a user the caller does not trust with its
    // databases: made by another user in a databases/ folder that others may
    // write, it would hand that user's database (and its -wal) to the caller.
    if (database && !trustedDatabaseOwner(st.st_uid)) return kRefusedOtherUsersFolder;
    return "";
}

// What the lock is taken on, in the instance folder.
constexpr const char kLockFile[] = "instance.lock";

}  // namespace

bool trustedDatabaseOwner(uid_t owner) {
    if (owner == 0 || owner == geteuid()) return true;
    struct stat instance;
    return stat(instancePath().c_str(), &instance) == 0 && instance.st_uid == owner;
}

bool instanceStopped() {
    const std::string ip = instancePath();
    struct stat st;
    return !ip.empty() && lstat((ip + "/stopped").c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           trustedDatabaseOwner(st.st_uid);
}

std::string refusalText(int error) {
    switch (error) {
        case ELOOP: return kRefusedLink;
        case ENXIO: return kRefusedNotRegular;
        case EPERM: return kRefusedOtherUser;
        case EMLINK: return kRefusedSecondName;
        default: return std::strerror(error);
    }
}

std::string writeRefusalText(const std::string& path, int error) {
    // The safe open refuses another user's file and a file with a second
    // name alike with EACCES (and a removal that the sticky bit forbids,
    // which only another user's file meets): the entry at the name tells
    // which.
    struct stat st;
    if (error == EACCES && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (st.st_uid != geteuid()) return kRefusedOtherUser;
        if (st.st_nlink > 1) return kRefusedSecondName;
    }
    return refusalText(error);
}

std::string folderRefusal(const std::string& path) {
    const std::string ip = instancePath();
    const std::string folder = folderOf(path);
    if (ip.empty() || path.compare(0, ip.size() + 1, ip + "/") != 0) {
        const std::string why = folderRule(folder, false);
        return why.empty() ? why : folder + ": " + why;
    }
    std::string why = instanceFolderRefusal(ip);
    if (!why.empty()) return why;
    // A file of a database folder (the database, its db.cfg): SQLite opens
    // the database's -wal and -shm by name, through the instance folder and
    // databases/.  Where a user other than the owner may rename the entries
    // of either (a folder its group may write, without the sticky bit), that
    // user could exchange databases/ or databases/NAME for a folder of its
    // own between the checks and SQLite's opens, and have the connection
    // write the database's log there, or replay that user's log onto it.
    const std::string below = path.substr(ip.size() + 1);
    const bool databaseFile = below.compare(0, 10, "databases/") == 0 && below.find('/', 10) != std::string::npos;
    struct stat st;
    if (databaseFile && stat(ip.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && entriesRenamableByOthers(st))
        return std::string("instance folder: ") + kRefusedRenamableFolder;
    // The folders between the instance folder and the file, each by its rule:
    // databases/NAME by a database folder's, databases/ for a database's
    // file as above.
    for (size_t slash = below.find('/'); slash != std::string::npos; slash = below.find('/', slash + 1)) {
        const std::string sub = below.substr(0, slash);
        const bool database = sub.compare(0, 10, "databases/") == 0 && sub.find('/', 10) == std::string::npos;
        why = folderRule(ip + "/" + sub, database);
        if (why.empty() && databaseFile && sub == "databases" && stat((ip + "/" + sub).c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode) && entriesRenamableByOthers(st))
            why = kRefusedRenamableFolder;
        if (!why.empty()) return sub + ": " + why;
    }
    return "";
}

std::string instanceFolderRefusal(const std::string& ip) {
    // The folder's own rule first, in the words of the folders below it.
    std::string why = folderRule(ip, false);
    if (!why.empty()) return "instance folder: " + why;
    // Then the services' one folder check of the whole path: the instance
    // folder must be the caller's or root's, and no folder or link on the
    // way may let another user swap it.  Nothing at the name is no refusal:
    // the reads then find no instance.
    char message[PATH_MAX + 512];
    if (ossSafeFolderCheck(ip.c_str(), message, sizeof message) == 0 || errno == ENOENT) return "";
    // "the folder NAME is refused: REASON": the instance folder is named as
    // such (the tokens of a message have room for the reason, not for the
    // instance's whole path twice).
    const std::string text = message;
    const size_t at = text.find(" is refused: ");
    return "instance folder: " + (at == std::string::npos ? text : text.substr(at + 13));
}

std::string databaseFolderRefusal(const std::string& dbname) {
    return folderRefusal(instancePath() + "/databases/" + dbname + "/" + dbname + ".db");
}

int openInstanceFile(const std::string& path, int& error) {
    error = 0;
    // The read-open: no link followed at the name, a regular file only; in a
    // folder others may write, only a file of this user or root with one
    // name.  A folder component that is no folder (a file at
    // databases/NAME) means the file is not there.
    const int fd = ossSafeOpenRead(path.c_str());
    if (fd < 0) {
        error = errno;
        if (error == ENOTDIR) error = ENOENT;
    }
    return fd;
}

namespace {

// Reads descriptor fd whole into text and closes it.
FileRead readWhole(int fd, std::string& text, int& error) {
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

}  // namespace

FileRead readVettedFile(const std::string& path, std::string& text, int& error, std::string& folderWhy) {
    text.clear();
    folderWhy.clear();
    error = 0;
    char message[PATH_MAX + 512];
    const int fd = ossSafeOpenReadVetted(path.c_str(), message, sizeof message);
    if (fd < 0) {
        error = errno == ENOTDIR ? ENOENT : errno;
        if (error == ENOENT) return FileRead::missing;
        folderWhy = message;
        return FileRead::failed;
    }
    return readWhole(fd, text, error);
}

FileRead readInstanceFile(const std::string& path, std::string& text, int& error) {
    text.clear();
    const int fd = openInstanceFile(path, error);
    if (fd < 0) return error == ENOENT ? FileRead::missing : FileRead::failed;
    return readWhole(fd, text, error);
}

FileRead readInstanceFile(const std::string& path, std::string& text, std::string& why, const std::string& name) {
    text.clear();
    why = folderRefusal(path);
    if (!why.empty()) return FileRead::failed;
    int error = 0;
    const FileRead r = readInstanceFile(path, text, error);
    why = r == FileRead::failed ? (name.empty() ? path : name) + ": " + refusalText(error) : std::string();
    return r;
}

bool makeInstanceFolder(const std::string& path, std::string& why, bool database) {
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
    // The caller's own folder, which the folder rules must accept as well:
    // one that would refuse every later read is refused now.
    if (database ? folderWritableByOthers(st) : folderOpenToAll(st)) {
        why = path + ": " + (database ? kRefusedSharedDatabaseFolder : kRefusedFolderOpenToAll);
        return false;
    }
    return true;
}

InstanceLock::InstanceLock(const std::string& instance) {
    const std::string& ip = instance;
    const std::string path = ip + "/" + kLockFile;
    why_ = folderRefusal(path);
    if (!why_.empty()) return;
    // Opened for writing, as a write lock needs: only a writer of the file
    // can hold it.  In a folder others may write, only this user's or
    // root's file; in the owner's folder, whoever of the owner and root made
    // it first.  A link, a FIFO or a second name is refused.
    struct stat folder;
    const bool shared = stat(ip.c_str(), &folder) != 0 || folderWritableByOthers(folder);
    // Readable by its owner only: a lock of the file can be taken through
    // any descriptor of it, a read lock through a read-only one, and a
    // reader's lock would hold every writer of the instance waiting.
    int fd = ossSafeOpen(path.c_str(), O_RDWR | O_CREAT, 0600, shared ? OSS_SAFE_ROOT_OK : OSS_SAFE_SHARED);
    if (fd < 0) {
        const int e = errno;
        why_ = std::string(kLockFile) + ": " + writeRefusalText(path, e);
        return;
    }
    // Made by root in another user's instance: the owner's, so that the
    // owner can take the lock too.
    struct stat st;
    if (geteuid() == 0 && fstat(fd, &st) == 0 && st.st_uid == 0 && !shared && folder.st_uid != 0)
        (void)fchown(fd, folder.st_uid, folder.st_gid);
    // A lock file made before with a wider mode is narrowed to its owner.
    if (fstat(fd, &st) == 0 && (st.st_mode & 077) != 0 && (st.st_uid == geteuid() || geteuid() == 0))
        (void)fchmod(fd, 0600);
    // A lock of the open file description (not of the process), so that two
    // threads of one process exclude each other as two processes do; it goes
    // with the descriptor however the process ends.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int rc;
    do {
        rc = fcntl(fd, F_OFD_SETLKW, &lock);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        why_ = std::string(kLockFile) + ": " + std::strerror(errno);
        ::close(fd);
        return;
    }
    fd_ = fd;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
}

bool replaceInstanceFile(const std::string& path, const std::string& data, unsigned mode, std::string& why,
                         const std::string& name) {
    why.clear();
    const std::string tmp = path + ".tmp";
    if (!writeFileAfresh(tmp, data, mode)) {
        const int e = errno;
        why = name + ".tmp: " + writeRefusalText(tmp, e);
        errno = e;
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        (void)ossSafeRemove(tmp.c_str());
        why = name + ": " + refusalText(e);
        errno = e;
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
