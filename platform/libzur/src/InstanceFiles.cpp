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
// on its way (folderRefusal): databases/, bnd/ and msg/ are refused when
// every user may write them and they lack the sticky bit (with it, only an
// entry's owner may rename or remove it, and the per-file rules hold); the
// instance folder is refused when every user may write it, sticky bit or
// not, since its files are read by fixed names (dbdir, users, faults,
// partitions, writers.lock, instance.lock) and a file that any user planted at one of
// them would be refused and stop every connection of the instance; a folder
// its group may write stays the administrator's choice of whom to trust.  A database folder (databases/NAME) is refused when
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
// The instance folder's whole path is walked by the services' folder walk
// (openInstanceFolder, ossSafeFolderOpen) before any of its files is read,
// made or renamed, or its lock taken: it must be there (a folder missing at
// the walk could be another user's at the use), belong to the caller or to
// root, and
// every folder and link on the way from "/" must be one that no other user
// can rename entries of (the caller's or root's, with the sticky bit where
// its group or every user may write it).  Otherwise another user could swap the whole
// instance (rename it away in an open parent folder, or make the instance
// at a free name in /tmp that the caller's ZUR_INSTANCE names) and hand the
// caller that user's directory, users and databases.
//
// The folder is used as vetted: the walk ends on the instance folder's
// descriptor, each folder below it (databases/, databases/NAME, bnd/, msg/)
// is opened inside the one before without following a link and decided by
// its rule on its own descriptor (openInstanceFileFolder), and the file is
// then read, made or renamed inside the last descriptor.  A folder
// exchanged after its check is never read from or written into.
//
// Every read of an instance file (dbdir, users, registry, dbm.cfg, db.cfg,
// faults, partitions, the bind files and lists of bnd/, the catalogues of
// msg/) goes through readInstanceFile: the file is opened through the
// services' read-open inside its folder's descriptor (ossSafeOpenReadAt:
// without following a symbolic link at its name and without blocking on a
// FIFO or device), checked on the descriptor to be a regular file, and only
// then read.  Where the folder holding it may be written by other users
// (group or others write bit), a file that belongs to neither this user nor
// root is refused, and so is a file with a second name (a hard link); in a
// folder only its owner writes, any owner's file is read, as the instance's
// files are read by every user that connects.  A link below the instance
// folder is refused; links on the way to the instance folder are followed
// only as the services' walk allows.
//
// Folders of the instance (the instance folder, databases/, databases/NAME,
// bnd/, msg/) are made by makeInstanceFolderAt inside the descriptor of the
// folder vetted (or made) before them: mkdirat with a fixed mode, which
// fails on any existing entry, and the folder then opened inside that
// descriptor without following a link and checked on its own descriptor,
// in which the caller goes on; an existing entry is accepted only when it is
// the caller's own real folder that the folder rules above accept (zuradm
// create-instance is run again on an instance, and the tests' instances are
// made in a folder made for them); a link, a FIFO, a file, another user's
// folder or a folder the rules refuse is refused and left alone.
//
// Files that several processes rewrite (dbdir, users, the catalogues of
// msg/, db.cfg) are written whole under a name of their own (NAME.tmp) and
// renamed over the old file, so that a reader sees the old file or the new
// one, never half of one; dbdir and users are read, changed and rewritten
// under the instance's lock (InstanceLock: a write lock of the open file on
// writers.lock and a read lock of instance.lock, which earlier builds lock
// for writing), so that concurrent writers lose no update and never share
// a NAME.tmp.
//
// The database file is opened by SQLite without following a link anywhere
// in its path below the instance folder (databaseOpenPath resolves the
// instance folder itself once; SQLITE_OPEN_NOFOLLOW refuses a link at any
// later component; SQLite opens the -wal and -shm files with O_NOFOLLOW), in
// a database folder that only its owner may write, right after the folder
// was opened and the file checked as vetted.  SQLite opens by name; once it
// has opened the database, its -wal and its -shm, sqliteOpenedVetted checks
// that the file SQLite holds is the file vetted and that SQLite's path leads
// to the folder vetted.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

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

// True when every user may make entries in the instance folder, sticky bit
// or not: its files are read by fixed names (dbdir, users, faults,
// partitions, instance.lock...), so any user could plant one that is
// refused and stop every connection of the instance.  A folder its group
// may write stays the administrator's choice of whom to trust.
bool instanceFolderOpenToAll(const struct stat& folder) { return (folder.st_mode & S_IWOTH) != 0; }

// Why the instance folder is refused when instanceFolderOpenToAll.
const char* instanceFolderOpenToAllText(const struct stat& folder) {
    return folderOpenToAll(folder) ? kRefusedFolderOpenToAll : kRefusedInstanceOpenToAll;
}

// A folder on the way to a database folder whose entries others may rename.
constexpr const char* kRefusedRenamableFolder = "others than its owner may write it, no sticky bit";

// True when users other than the folder's owner may rename or remove its
// entries: they may write it (group or others write bit) and the sticky bit
// does not keep them to their own entries.  The services' rule of a folder
// on the way, which the walk applies to every folder above the instance
// folder.
bool entriesRenamableByOthers(const struct stat& folder) { return ossSafeFolderEntriesRenamable(folder.st_mode); }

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

// What the instance's lock is taken on, in the instance folder (see
// InstanceLock::take): the writers' lock, and the lock file of earlier builds.
constexpr const char kWriterLockFile[] = "writers.lock";
constexpr const char kLockFile[] = "instance.lock";

}  // namespace

bool trustedDatabaseOwner(uid_t owner) {
    if (owner == 0 || owner == geteuid()) return true;
    struct stat instance;
    return stat(instancePath().c_str(), &instance) == 0 && instance.st_uid == owner;
}

bool instanceStopped() {
    const std::string ip = instancePath();
    if (ip.empty()) return false;
    // Looked at in the instance folder as vetted; where others may write
    // the folder, a second name (a hard link another user made to a file of
    // root's) stops nothing either.
    std::string base, why;
    int error = 0;
    const int folder = openInstanceFileFolder(ip + "/stopped", base, why, error);
    if (folder < 0) return false;
    struct stat st, folderStat;
    const bool stopped = fstatat(folder, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                         trustedDatabaseOwner(st.st_uid) && fstat(folder, &folderStat) == 0 &&
                         (st.st_nlink == 1 || !folderWritableByOthers(folderStat));
    ::close(folder);
    return stopped;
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
    return writeRefusalTextAt(AT_FDCWD, path, error);
}

std::string writeRefusalTextAt(int folder, const std::string& name, int error) {
    // The safe open refuses another user's file and a file with a second
    // name alike with EACCES (and a removal that the sticky bit forbids,
    // which only another user's file meets): the entry at the name tells
    // which.
    struct stat st;
    if (error == EACCES && fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        if (st.st_uid != geteuid()) return kRefusedOtherUser;
        if (st.st_nlink > 1) return kRefusedSecondName;
    }
    // A folder at the name (anyone's: the safe open neither writes nor
    // removes one) is named as the other refusals are, not by errno's text.
    if (error == EISDIR) return kRefusedFolder;
    return refusalText(error);
}

namespace {

// Owns a descriptor for a scope.
struct ScopedFd {
    int fd = -1;
    explicit ScopedFd(int f = -1) : fd(f) {}
    ~ScopedFd() {
        if (fd >= 0) ::close(fd);
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

// The instance folder's refusal in the services' words, cut to "instance
// folder: REASON" (the tokens of a message have room for the reason, not
// for the instance's whole path twice).
std::string instanceFolderWords(const char* message) {
    const std::string text = message;
    const size_t at = text.find(" is refused: ");
    return "instance folder: " + (at == std::string::npos ? text : text.substr(at + 13));
}

// Opens the instance folder ip by the services' walk (every folder and link
// on the way from "/" vetted on its descriptor, the instance folder the
// caller's or root's; a folder missing at the walk refused), then checks the
// instance folders' rule on the descriptor the walk ended on.  The
// descriptor (O_PATH), or -1 with why and error.
int openInstanceFolder(const std::string& ip, std::string& why, int& error) {
    // The folder's own rule first, in the words of the folders below it.
    why = folderRule(ip, false);
    if (!why.empty()) {
        why = "instance folder: " + why;
        error = EACCES;
        return -1;
    }
    char message[PATH_MAX + 512];
    ScopedFd folder(ossSafeFolderOpen(ip.c_str(), message, sizeof message));
    if (folder.fd < 0) {
        error = errno;
        why = instanceFolderWords(message);
        return -1;
    }
    struct stat st;
    if (fstat(folder.fd, &st) != 0) {
        error = errno;
        why = std::string("instance folder: ") + std::strerror(error);
        return -1;
    }
    if (instanceFolderOpenToAll(st)) {
        error = EACCES;
        why = std::string("instance folder: ") + instanceFolderOpenToAllText(st);
        return -1;
    }
    return folder.release();
}

}  // namespace

int openInstanceFileFolder(const std::string& path, std::string& base, std::string& why, int& error) {
    why.clear();
    error = 0;
    const std::string ip = instancePath();
    const size_t slash = path.rfind('/');
    base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (ip.empty() || path.compare(0, ip.size() + 1, ip + "/") != 0) {
        // A file outside the instance: its folder walked by the services'
        // rules and held to the instance folders' rule.
        char message[PATH_MAX + 512];
        const int folder = ossSafeFileFolderOpen(path.c_str(), nullptr, message, sizeof message);
        if (folder < 0) {
            // "FOLDER: REASON": a message's tokens have room for little more.
            error = errno;
            why = message;
            const std::string prefix = "the folder ";
            const size_t at = why.find(" is refused: ");
            if (why.compare(0, prefix.size(), prefix) == 0 && at != std::string::npos)
                why = why.substr(prefix.size(), at - prefix.size()) + ": " + why.substr(at + 13);
        }
        return folder;
    }
    ScopedFd folder(openInstanceFolder(ip, why, error));
    if (folder.fd < 0) return -1;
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
    if (databaseFile && fstat(folder.fd, &st) == 0 && entriesRenamableByOthers(st)) {
        error = EACCES;
        why = std::string("instance folder: ") + kRefusedRenamableFolder;
        return -1;
    }
    // The same holds for every folder above the instance folder on the path
    // SQLite is given (databaseOpenPath: the instance folder's real path):
    // a user who may rename entries of one of them could exchange the whole
    // instance for a folder of its own between the checks and SQLite's
    // opens by name of the -wal, the -shm or a rollback journal, which
    // SQLite plays back into the database on its first read, before any
    // check after the open could see it.  The services' walk in
    // openInstanceFolder has refused such a folder already, with every other
    // folder on the way (and through the target of every link): it holds a
    // folder on the way to the rule of ossSafeFolderEntriesRenamable, which
    // is this rule, so it is not checked a second time here.
    // Each folder between the instance folder and the file is opened inside
    // the one before it, without following a link, and decided by its rule
    // on its descriptor: what the file is then opened in is the folder
    // vetted, whatever is renamed meanwhile.
    for (size_t from = 0, at = below.find('/'); at != std::string::npos; from = at + 1, at = below.find('/', from)) {
        const std::string sub = below.substr(0, at);
        const std::string name = below.substr(from, at - from);
        if (name.empty() || name == "." || name == "..") {
            error = EINVAL;
            why = sub + ": " + std::strerror(error);
            return -1;
        }
        int next;
        do {
            next = openat(folder.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        } while (next < 0 && errno == EINTR);
        ScopedFd step(next);
        // Nothing at a folder's name, or no folder there (a file at
        // databases/NAME): the file is not there.
        if (step.fd < 0 || fstat(step.fd, &st) != 0) {
            error = errno == ENOTDIR ? ENOENT : errno;
            if (error != ENOENT) why = sub + ": " + std::strerror(error);
            return -1;
        }
        if (S_ISLNK(st.st_mode)) {
            error = ELOOP;
            why = sub + ": " + kRefusedLink;
            return -1;
        }
        if (!S_ISDIR(st.st_mode)) {
            error = ENOENT;
            return -1;
        }
        const bool database = sub.compare(0, 10, "databases/") == 0 && sub.find('/', 10) == std::string::npos;
        // A folder of a user the caller does not trust with the instance
        // (made by another user in a folder that others may write) would
        // hand that user's files to the caller.
        if (!trustedDatabaseOwner(st.st_uid)) why = kRefusedOtherUsersFolder;
        else if (database ? folderWritableByOthers(st) : folderOpenToAll(st))
            why = database ? kRefusedSharedDatabaseFolder : kRefusedFolderOpenToAll;
        else if (databaseFile && sub == "databases" && entriesRenamableByOthers(st))
            why = kRefusedRenamableFolder;
        if (!why.empty()) {
            error = EACCES;
            why = sub + ": " + why;
            return -1;
        }
        ::close(folder.fd);
        folder.fd = step.release();
    }
    return folder.release();
}

std::string folderRefusal(const std::string& path) {
    std::string base, why;
    int error = 0;
    const int folder = openInstanceFileFolder(path, base, why, error);
    if (folder >= 0) ::close(folder);
    return why;
}

std::string instanceFolderRefusal(const std::string& ip) {
    // Nothing at the name is refused as well: a folder missing at the check
    // could be another user's by the time it is used.
    std::string why;
    int error = 0;
    const int folder = openInstanceFolder(ip, why, error);
    if (folder >= 0) ::close(folder);
    return why;
}

std::string databaseFolderRefusal(const std::string& dbname) {
    return folderRefusal(instancePath() + "/databases/" + dbname + "/" + dbname + ".db");
}

int openInstanceFile(const std::string& path, int& error, std::string& why) {
    error = 0;
    why.clear();
    std::string base;
    ScopedFd folder(openInstanceFileFolder(path, base, why, error));
    if (folder.fd < 0) return -1;
    // The read-open inside the folder vetted: no link followed at the name,
    // a regular file only; in a folder others may write, only a file of
    // this user or root with one name.
    const int fd = ossSafeOpenReadAt(folder.fd, base.c_str());
    if (fd < 0) {
        error = errno;
        if (error == ENOTDIR) error = ENOENT;
    }
    return fd;
}

int openInstanceFile(const std::string& path, int& error) {
    std::string why;
    return openInstanceFile(path, error, why);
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
    std::string base;
    int error = 0;
    ScopedFd folder(openInstanceFileFolder(path, base, why, error));
    if (folder.fd < 0) {
        // A folder refused (or the instance folder missing) is named by the
        // folder's refusal; a folder below it missing is a file missing.
        if (!why.empty()) return FileRead::failed;
        if (error == ENOENT) return FileRead::missing;
        why = (name.empty() ? path : name) + ": " + refusalText(error);
        return FileRead::failed;
    }
    return readInstanceFileAt(folder.fd, base, text, why, name.empty() ? path : name);
}

FileRead readInstanceFileAt(int folder, const std::string& base, std::string& text, std::string& why,
                            const std::string& name) {
    text.clear();
    why.clear();
    // The read-open inside the folder vetted: no link followed at the name,
    // a regular file only; in a folder others may write, only a file of
    // this user or root with one name.  A file missing is no failure.
    const int fd = ossSafeOpenReadAt(folder, base.c_str());
    if (fd < 0) {
        const int error = errno == ENOTDIR ? ENOENT : errno;
        if (error == ENOENT) return FileRead::missing;
        why = name + ": " + refusalText(error);
        return FileRead::failed;
    }
    int error = 0;
    const FileRead r = readWhole(fd, text, error);
    if (r == FileRead::failed) why = name + ": " + refusalText(error);
    return r;
}

bool callerInGroup(gid_t group) {
    if (group == getegid()) return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int k = 0; k < got; ++k)
        if (groups[static_cast<size_t>(k)] == group) return true;
    return false;
}

gid_t callerGroupFor(gid_t group) { return callerInGroup(group) ? group : getegid(); }

bool giveCallersGroup(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    if (st.st_uid != geteuid() || callerInGroup(st.st_gid)) return true;
    return fchown(fd, static_cast<uid_t>(-1), getegid()) == 0;
}

int makeInstanceFolderAt(int parent, const std::string& name, const std::string& shown, std::string& why,
                         FolderKind kind) {
    why.clear();
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        why = shown + ": " + std::strerror(EINVAL);
        return -1;
    }
    const bool made = mkdirat(parent, name.c_str(), kInstanceFolderMode) == 0;
    if (!made && errno != EEXIST) {
        why = shown + ": " + std::strerror(errno);
        return -1;
    }
    // Made now or there already, the folder is taken only as what is at the
    // name in parent: opened there without following a link (O_PATH opens
    // neither a FIFO's other end nor a device), and only this user's own
    // real folder that its rule accepts.
    int fd;
    do {
        fd = openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    ScopedFd folder(fd);
    struct stat st;
    if (folder.fd < 0 || fstat(folder.fd, &st) != 0) {
        why = shown + ": " + std::strerror(errno);
        return -1;
    }
    if (S_ISLNK(st.st_mode)) {
        why = shown + ": " + kRefusedLink;
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = shown + ": " + kRefusedNotFolder;
        return -1;
    }
    if (st.st_uid != geteuid()) {
        why = shown + ": " + kRefusedOtherUsersFolder;
        return -1;
    }
    // A folder made in a set-group-id folder takes that folder's group,
    // which may be one the caller is no member of (a shared drop folder, a
    // user's own group): the files made in it would take it too, and the
    // database files give their group read and write.  A folder made here
    // gets the caller's own group then (the descriptor's, not the name's).
    if (made && !callerInGroup(st.st_gid) &&
        (fchownat(folder.fd, "", static_cast<uid_t>(-1), getegid(), AT_EMPTY_PATH) != 0 || fstat(folder.fd, &st) != 0)) {
        why = shown + ": " + std::strerror(errno);
        return -1;
    }
    // The caller's own folder, which the folder rules must accept as well:
    // one that would refuse every later read is refused now.
    switch (kind) {
        case FolderKind::instance:
            if (instanceFolderOpenToAll(st)) why = shown + ": " + instanceFolderOpenToAllText(st);
            break;
        case FolderKind::below:
            if (folderOpenToAll(st)) why = shown + ": " + kRefusedFolderOpenToAll;
            break;
        case FolderKind::database:
            if (folderWritableByOthers(st)) why = shown + ": " + kRefusedSharedDatabaseFolder;
            break;
    }
    return why.empty() ? folder.release() : -1;
}

InstanceLock::InstanceLock(const std::string& instance) {
    const std::string& ip = instance;
    std::string base;
    int error = 0;
    // The lock file is opened in the instance folder as vetted (its
    // descriptor), never by the instance folder's name again.
    ScopedFd instanceFolder(openInstanceFileFolder(ip + "/" + kLockFile, base, why_, error));
    if (instanceFolder.fd < 0) {
        if (why_.empty()) why_ = std::string(kLockFile) + ": " + std::strerror(error);
        return;
    }
    take(instanceFolder.fd);
}

InstanceLock::InstanceLock(int instanceFolder) { take(instanceFolder); }

namespace {

// How long a taker waits for the instance's lock before it gives up with a
// message: the lock is held only while dbdir or users is read, changed and
// rewritten, so a lock held for longer is held by a process that does not
// let go (one stopped, or one that keeps a descriptor of the file on purpose).
// kLockWaitSeconds; ZUR_INSTANCE_LOCK_WAIT (whole seconds, 1 to 3600) sets
// another bound for the stand-in, anything else in it is ignored.
int lockWaitSeconds() {
    const char* text = std::getenv("ZUR_INSTANCE_LOCK_WAIT");
    if (text == nullptr || *text == '\0') return kLockWaitSeconds;
    char* end = nullptr;
    errno = 0;
    const long seconds = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || seconds < 1 || seconds > 3600) return kLockWaitSeconds;
    return static_cast<int>(seconds);
}

}  // namespace

int lockWithin(int fd, short kind, int waitSeconds) {
    struct flock lock {};
    lock.l_type = kind;
    lock.l_whence = SEEK_SET;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    long pauseNs = 1000000;  // 1 ms, doubled up to 100 ms
    for (;;) {
        if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return errno;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long waitedNs =
            (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
        if (waitedNs >= waitSeconds * 1000000000LL) return EAGAIN;
        struct timespec pause {0, pauseNs};
        nanosleep(&pause, nullptr);
        pauseNs = pauseNs * 2 > 100000000 ? 100000000 : pauseNs * 2;
    }
}

namespace {

// Why the lock file name of owner (neither the caller, nor the instance
// folder's owner, nor root) is refused: who made it, and who removes it.
// The user is named when its name fits the SQLCA's token, else its uid.
//
// The file is refused, never taken over: a writer could remove it only by
// its name, and between its look at the file and the removal the name may
// come to hold another file.  Two writers that both find the foreign file
// would both take over: the first removes it and locks a file of its own
// at the name, the second then removes that file by the name and locks
// another, and both go on.  No call removes "this inode at this name", and
// an exchange of names (RENAME_EXCHANGE) only moves the question to the
// file it takes out, which may be the other writer's by then.  The
// instance folder's owner removes it once, knowing no writer runs.
std::string foreignLockFileText(const char* name, uid_t owner) {
    const std::string head = std::string(name) + ": " + kRefusedLockFileMadeBy;
    const std::string user = printableUserName(owner);
    const std::string byName = head + user + kRefusedLockFileRemedy;
    if (!user.empty() && byName.size() <= sizeof(sqlca::sqlerrmc)) return byName;
    return head + "uid " + std::to_string(owner) + kRefusedLockFileRemedy;
}

// Opens the lock file name in the instance folder for writing, as a write
// lock needs (only a writer of the file can hold one); never replaced.  The
// lock files are the instance's own: only a file of this user, of the
// instance folder's owner or of root is taken, in any folder (another
// user's file, left from a time the folder was shared or planted where its
// group may write, would let that user hold every writer out at will), and
// only root and the instance folder's owner make one where none is (a
// member of the instance's group, who cannot write the instance's files
// anyway, would otherwise leave a lock file of its own that root's writers
// refuse).  A link, a FIFO or a second name is refused.  -1 with why.
int openLockFile(int instanceFolder, const char* name, std::string& why) {
    struct stat folder;
    if (fstat(instanceFolder, &folder) != 0) {
        why = std::string(name) + ": " + std::strerror(errno);
        return -1;
    }
    const uid_t me = geteuid();
    // Any owner's regular file passes the open (its owner is decided
    // below, on the descriptor); a missing one is made by a maker only.
    const int create = me == 0 || me == folder.st_uid ? O_CREAT : 0;
    int fd = ossSafeOpenAt(instanceFolder, name, O_RDWR | create, 0600, OSS_SAFE_SHARED);
    if (fd < 0) {
        const int e = errno;
        why = std::string(name) + ": " + (e == ENOENT && create == 0 ? std::string(kRefusedNoLockFile)
                                                                       : writeRefusalTextAt(instanceFolder, name, e));
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        why = std::string(name) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (st.st_uid != me && st.st_uid != folder.st_uid && st.st_uid != 0) {
        why = foreignLockFileText(name, st.st_uid);
        ::close(fd);
        return -1;
    }
    // Made by root in another user's instance: the owner's, so that the
    // owner can take the lock too.
    if (me == 0 && st.st_uid == 0 && folder.st_uid != 0)
        (void)fchown(fd, folder.st_uid, folder.st_gid);
    else
        (void)giveCallersGroup(fd);  // a lock file: its group has no access either way
    // Readable by its owner only: a lock of the file can be taken through
    // any descriptor of it, a read lock through a read-only one.  A lock
    // file made before with a wider mode (instance.lock of an earlier build)
    // is narrowed in place, never replaced: a taker that locked the old file
    // and one that locked a new one would both go on.
    if (fstat(fd, &st) == 0 && (st.st_mode & 077) != 0 && (st.st_uid == me || me == 0))
        (void)fchmod(fd, 0600);
    return fd;
}

// Why a lock of kind on the lock file name (open as fd) was not had within
// waitSeconds: the process that holds it, where it can be found (its pid
// and user), else "another process"; never longer than -1032's tokens.
std::string lockHeldText(const char* name, int fd, short kind, int waitSeconds) {
    const std::string head = std::string(name) + ": held by ";
    const std::string tail = " for " + std::to_string(waitSeconds) + (waitSeconds == 1 ? " second" : " seconds");
    LockHolderInfo holder;
    if (lockHolder(fd, kind, holder)) {
        const std::string pid = "pid " + std::to_string(holder.pid);
        const std::string byName = holder.user.empty() ? "" : head + pid + " (user " + holder.user + ")" + tail;
        if (!byName.empty() && byName.size() <= sizeof(sqlca::sqlerrmc)) return byName;
        const std::string byUid = head + pid + " (uid " + std::to_string(holder.uid) + ")" + tail;
        if (byUid.size() <= sizeof(sqlca::sqlerrmc)) return byUid;
    }
    return head + "another process" + tail;
}

// Takes the lock of kind on the lock file name (open as fd) within
// waitSeconds; false with why.  A lock of the open file description (not
// of the process), so that two threads of one process exclude each other
// as two processes do; it goes with the descriptor however the process ends.
bool lockFile(int fd, const char* name, short kind, int waitSeconds, std::string& why) {
    const int rc = lockWithin(fd, kind, waitSeconds);
    if (rc == 0) return true;
    why = rc == EAGAIN ? lockHeldText(name, fd, kind, waitSeconds) : std::string(name) + ": " + std::strerror(rc);
    return false;
}

}  // namespace

void InstanceLock::take(int instanceFolder) {
    // Two files.  writers.lock excludes the writers of this build from each
    // other: its write lock, on a file that no build ever made wider than
    // 0600, so that no other user can hold a descriptor of it.  instance.lock
    // is the file that earlier builds lock for writing, and made 0644 at
    // first: any user may still hold a read-only descriptor of one made
    // then, and through it a read lock, which would keep every write lock of
    // the file out for good.  This build takes a read lock of it: a stale
    // read lock is no obstacle to that, while a writer of an earlier build,
    // which takes the write lock, is kept out (and keeps this build's
    // writers out) as before.  Taken in this order by every writer of this
    // build; an earlier build takes instance.lock alone, so no two takers
    // wait for each other in a circle.
    const int waitSeconds = lockWaitSeconds();
    int writers = openLockFile(instanceFolder, kWriterLockFile, why_);
    if (writers < 0) return;
    if (!lockFile(writers, kWriterLockFile, F_WRLCK, waitSeconds, why_)) {
        ::close(writers);
        return;
    }
    int earlier = openLockFile(instanceFolder, kLockFile, why_);
    if (earlier < 0 || !lockFile(earlier, kLockFile, F_RDLCK, waitSeconds, why_)) {
        if (earlier >= 0) ::close(earlier);
        ::close(writers);
        return;
    }
    fd_ = writers;
    earlierFd_ = earlier;
}

InstanceLock::~InstanceLock() {
    // Closing releases the locks.
    if (earlierFd_ >= 0) ::close(earlierFd_);
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// Writes data as the whole of a file made afresh at name in the folder
// descriptor folder with mode, through the safe open (never through a
// link, never into another user's file).  With exclusive, an existing file
// is kept and false returned (EEXIST).  A file this call made but could not
// write whole is removed.  False with errno.
bool writeAfreshAt(int folder, const std::string& name, const std::string& data, unsigned mode, bool exclusive) {
    int fd = ossSafeOpenAt(folder, name.c_str(), O_WRONLY | O_CREAT | (exclusive ? O_EXCL : 0),
                           static_cast<mode_t>(mode),
                           (exclusive ? 0u : static_cast<uint32_t>(OSS_SAFE_REPLACE)) | OSS_SAFE_EXACT_MODE);
    if (fd < 0) return false;
    // Made in a set-group-id folder, the file took that folder's group.
    const bool grouped = giveCallersGroup(fd);
    const int groupError = errno;
    size_t done = 0;
    while (grouped && done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bool ok = grouped && done == data.size();
    int error = ok ? 0 : grouped ? errno : groupError;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        (void)unlinkat(folder, name.c_str(), 0);
        errno = error;
    }
    return ok;
}

}  // namespace

bool writeFileAfresh(const std::string& path, const std::string& data, unsigned mode, bool exclusive) {
    std::string base, why;
    int error = 0;
    ScopedFd folder(openInstanceFileFolder(path, base, why, error));
    if (folder.fd < 0) {
        errno = error;
        return false;
    }
    return writeAfreshAt(folder.fd, base, data, mode, exclusive);
}

bool writeFileAfreshAt(int folder, const std::string& base, const std::string& data, unsigned mode, bool exclusive) {
    return writeAfreshAt(folder, base, data, mode, exclusive);
}

bool removeOwnInstanceFile(const std::string& path, int& error, std::string& why) {
    std::string base;
    error = 0;
    ScopedFd folder(openInstanceFileFolder(path, base, why, error));
    if (folder.fd < 0) return false;
    // Only this user's own regular file, looked at and removed inside the
    // folder as vetted; anything else at the name is left in place.
    struct stat st;
    if (fstatat(folder.fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        error = S_ISLNK(st.st_mode) ? ELOOP : S_ISREG(st.st_mode) ? EPERM : ENXIO;
        return false;
    }
    if (unlinkat(folder.fd, base.c_str(), 0) != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool replaceInstanceFile(const std::string& path, const std::string& data, unsigned mode, std::string& why,
                         const std::string& name) {
    why.clear();
    // The new copy is made and renamed into place inside the folder as
    // vetted (its descriptor): both names are entries of that folder,
    // whatever its name holds meanwhile.
    std::string base;
    int error = 0;
    ScopedFd folder(openInstanceFileFolder(path, base, why, error));
    if (folder.fd < 0) {
        if (why.empty()) why = name + ": " + std::strerror(error);
        errno = error;
        return false;
    }
    return replaceInstanceFileAt(folder.fd, base, data, mode, why, name);
}

bool replaceInstanceFileAt(int folder, const std::string& base, const std::string& data, unsigned mode,
                           std::string& why, const std::string& name) {
    why.clear();
    const std::string tmp = base + ".tmp";
    if (!writeAfreshAt(folder, tmp, data, mode, false)) {
        const int e = errno;
        why = name + ".tmp: " + writeRefusalTextAt(folder, tmp, e);
        errno = e;
        return false;
    }
    if (renameat(folder, tmp.c_str(), folder, base.c_str()) != 0) {
        const int e = errno;
        (void)unlinkat(folder, tmp.c_str(), 0);
        why = name + ": " + refusalText(e);
        errno = e;
        return false;
    }
    return true;
}

bool sqliteOpenedVetted(sqlite3* db, int folder, const std::string& base, const struct stat& vetted,
                        const std::string& openPath) {
    // SQLite's own descriptor of the database is compared with the file
    // that its path names now (SQLITE_FCNTL_HAS_MOVED: false only when the
    // path names the inode SQLite has open)...
    int moved = 1;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0) return false;
    // ...the file at the last name in the folder vetted is the file vetted...
    struct stat now;
    if (fstatat(folder, base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != vetted.st_dev ||
        now.st_ino != vetted.st_ino)
        return false;
    // ...and SQLite's path leads to that folder and that file, so that
    // SQLite's descriptor, and the -wal and -shm it made by name beside it,
    // are in the folder vetted.
    struct stat named, folderNow, namedFolder;
    const std::string namedFolderPath = folderOf(openPath);
    return stat(openPath.c_str(), &named) == 0 && named.st_dev == vetted.st_dev && named.st_ino == vetted.st_ino &&
           fstat(folder, &folderNow) == 0 && stat(namedFolderPath.c_str(), &namedFolder) == 0 &&
           namedFolder.st_dev == folderNow.st_dev && namedFolder.st_ino == folderNow.st_ino;
}

std::string databaseOpenPath(const std::string& dbname) {
    const std::string ip = instancePath();
    char resolved[PATH_MAX];
    const std::string base = !ip.empty() && realpath(ip.c_str(), resolved) ? std::string(resolved) : ip;
    return base + "/databases/" + dbname + "/" + dbname + ".db";
}

}  // namespace zur
