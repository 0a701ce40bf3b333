// DatabaseFiles.cpp - who may open a database's files, and the connection
// lock that lets a database's owner narrow files an earlier build made.
//
// A database's files (NAME.db, and SQLite's -wal and -shm, which SQLite
// makes with the database file's mode) are the owner's and the instance
// group's only: create-db makes NAME.db 0660 with the instance folder's
// group.  A user who may open -shm may take SQLite's locks in it, and a
// read lock on the log's lock bytes, taken through a read-only descriptor,
// holds every writer of the database until it is given up; a user who may
// read NAME.db reads every table.
//
// An earlier build made NAME.db 0644 (every user may read it, and so its
// -wal and -shm).  Such files are made afresh by the owner's connection,
// never narrowed in place: a read-only descriptor that another user opened
// while the mode let them would keep its locks and keep reading.  A file
// that every user may write as well is left as it stands: that is an
// administrator's share with every user, who may then write the database
// anyway.  Replacing a database file that another connection holds would
// split the database in two, so every connection holds a read lock (an
// open-file-description lock) on connect.lock in the database's folder for
// as long as it is open, and the owner makes the files afresh only while it
// holds the write lock there.  A connection of the earlier build takes no
// connect.lock, so the owner looks at SQLite's own locks too: every open
// SQLite connection of a database in WAL mode holds a read lock on -shm's
// DMS byte (128, after the eight WAL-index lock bytes from 120; SQLITE_SHM_NLOCK)
// and, while idle, one on the database file's shared bytes (from
// 0x40000002, after the pending and reserved bytes at 0x40000000 and
// 0x40000001), more while it reads or writes.  A connection seen there by
// a process that could write the files (the owner's, root's, or any while
// the files' group may write them) keeps the files as they are: made
// afresh under it, its next commit would go into the replaced files and be
// lost.  The owner then connects to the files as they are, as it does
// while a connection of this build is open, and a later connection makes
// them afresh.  A lock there by another user's process while the files
// let it only read them is no connection that can commit: that is the
// read-only descriptor the making afresh is for (a read lock on the log's
// write byte stops every writer of the database).  connect.lock is made by the owner (mode
// 0640, the database file's group), exclusively, so no other user holds a
// descriptor of it from before; a connection of another user to a database
// whose owner has not made it yet is refused rather than left unguarded.
// A connect.lock that every user may write is refused (any user could take
// its write lock and hold every connection), and a connection waits for its
// read lock a bounded time (a group member whom the administrator let write
// the file could hold it as long).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "Engine.h"
#include "ossSafeOpen.h"

namespace zur {

namespace {

constexpr mode_t kLockFileMode = 0640;

// Every user may read the file but not write it: what an earlier build's
// create-db left (0644), for the file itself or for SQLite's files made
// with its mode.
bool othersMayOnlyRead(const struct stat& st) {
    return (st.st_mode & S_IROTH) != 0 && (st.st_mode & S_IWOTH) == 0;
}

// Tries, without waiting, an open-file-description lock of kind on the
// whole of connect.lock (lockWithin's range).
bool tryConnectLock(int fd, short kind) {
    struct flock fl {};
    fl.l_type = kind;
    fl.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// The bytes of SQLite's unix locks (its VFS's layout, which every release
// keeps so that releases can share a database): -shm's WAL-index locks and DMS byte, the database file's
// pending, reserved and shared bytes.
constexpr unsigned long long kShmLocksFirst = 120;
constexpr unsigned long long kShmLocksLast = 128;
constexpr unsigned long long kDatabaseLocksFirst = 0x40000000ULL;
constexpr unsigned long long kDatabaseLocksLast = 0x40000000ULL + 2 + 510 - 1;

// Whether a process that could write the database's files holds one of
// SQLite's locks on the database file or its -shm: a connection of the
// database is open (one of an earlier build, which takes no connect.lock).
// True, too, when the kernel's table of locks cannot be read.
bool sqliteConnectionOpen(int folder, const std::string& base) {
    const struct {
        std::string name;
        unsigned long long first, last;
    } files[] = {{base, kDatabaseLocksFirst, kDatabaseLocksLast}, {base + "-shm", kShmLocksFirst, kShmLocksLast}};
    for (const auto& f : files) {
        struct stat st;
        if (fstatat(folder, f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        std::vector<LockHolderInfo> holders;
        if (!recordLockHolders(st, f.first, f.last, holders)) return true;
        for (const LockHolderInfo& h : holders)
            if (h.uid == geteuid() || h.uid == 0 || (st.st_mode & S_IWGRP) != 0) return true;
    }
    return false;
}

}  // namespace

bool databaseFilesNeedNarrowing(int folder, const std::string& base) {
    for (const std::string& name : {base, base + "-wal", base + "-shm"}) {
        struct stat st;
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == geteuid() && othersMayOnlyRead(st))
            return true;
    }
    return false;
}

// Makes each of the database's files that every user may only read afresh,
// with the other users' bits taken away and its group kept: the content is
// copied into a new file renamed over the name (the safe open's exact
// mode), so that a descriptor opened on the old file reaches nothing of the
// database any more.  -shm is made afresh empty: SQLite's first connection
// builds it again from -wal.  Runs under connect.lock's write lock (no
// connection of this build is open) when no connection is seen in SQLite's
// locks either.  False when a file could not be
// made afresh; those made stay made, the others are tried again at the next
// connection.
static bool narrowDatabaseFiles(int folder, const std::string& base) {
    bool all = true;
    for (const std::string& name : {base, base + "-wal", base + "-shm"}) {
        struct stat st;
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid() || !othersMayOnlyRead(st))
            continue;
        const bool shm = name.size() > 4 && name.compare(name.size() - 4, 4, "-shm") == 0;
        const int fd = ossSafeOpenAt(folder, name.c_str(), O_RDWR | (shm ? O_TRUNC : 0), st.st_mode & 0770,
                                     OSS_SAFE_EXACT_MODE);
        if (fd < 0) {
            all = false;
            continue;
        }
        // The new file is the process's group's: the old file's group keeps
        // its access.
        struct stat made;
        if (fstat(fd, &made) != 0 || (made.st_gid != st.st_gid && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0))
            all = false;
        ::close(fd);
    }
    return all;
}

int takeDatabaseConnectLock(int folder, const std::string& base, const struct stat& database,
                            const std::string& label, std::string& why) {
    const bool owner = database.st_uid == geteuid();
    int fd;
    if (owner) {
        fd = ossSafeOpenAt(folder, kDatabaseConnectLock, O_RDWR | O_CREAT, kLockFileMode, 0);
        if (fd >= 0) {
            struct stat st;
            if (fstat(fd, &st) == 0 && st.st_size == 0 && st.st_gid != database.st_gid &&
                (st.st_mode & 07777) == kLockFileMode)
                (void)fchown(fd, static_cast<uid_t>(-1), database.st_gid);
        }
    } else {
        fd = ossSafeOpenReadAt(folder, kDatabaseConnectLock);
        if (fd >= 0) {
            struct stat st;
            if (fstat(fd, &st) != 0 || st.st_uid != database.st_uid) {
                ::close(fd);
                why = label + "/" + kDatabaseConnectLock + ": " + kRefusedOtherUser;
                return -1;
            }
        }
    }
    if (fd < 0) {
        const int error = errno;
        why = label + "/" + kDatabaseConnectLock + ": " +
              (error == ENOENT && !owner ? std::string(kRefusedNoConnectLock) : writeRefusalTextAt(folder, kDatabaseConnectLock, error));
        return -1;
    }
    // A lock file that every user may write (an administrator's chmod) lets
    // any user take its write lock and hold every connection of the
    // database: refused, for its owner too, naming the mode to change.
    struct stat st;
    if (fstat(fd, &st) != 0 || (st.st_mode & S_IWOTH) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        why = label + "/" + kDatabaseConnectLock + ": " + kRefusedLockOpenToAll + " (mode " + mode + ")";
        ::close(fd);
        return -1;
    }
    // Waited for while the owner makes the files afresh (a moment); a lock
    // held for longer is held by a process that does not let go.  The text
    // is short: the message's token keeps 70 characters, the label included.
    const int rc = lockWithin(fd, F_RDLCK);
    if (rc != 0) {
        why = label + "/" + kDatabaseConnectLock + ": " +
              (rc == EAGAIN ? "held by another process for " + std::to_string(kLockWaitSeconds) + " s"
                            : refusalText(rc));
        ::close(fd);
        return -1;
    }
    // The owner makes the files afresh when no other connection is open:
    // none of this build (the write lock is to be had at once) and none of
    // SQLite's seen on the files; else at a later connection.
    if (owner && databaseFilesNeedNarrowing(folder, base) && tryConnectLock(fd, F_WRLCK)) {
        if (!sqliteConnectionOpen(folder, base)) (void)narrowDatabaseFiles(folder, base);
        (void)tryConnectLock(fd, F_RDLCK);
    }
    return fd;
}

}  // namespace zur
