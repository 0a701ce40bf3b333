// ossSafeOpenLinux.cpp - ossSafeOpen, ossSafeFopen, ossSafeRemove and the
// read-open ossSafeOpenRead on Linux.
//
// Uses the C library only (no log, no trace, no allocation), so that the
// services of both builds and the platform's stand-ins compile this one
// source.
#define _FILE_OFFSET_BITS 64

#include "ossSafeOpen.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often a name that another process removes or makes between two calls
// is tried again before the open gives up.
constexpr int kTries = 16;

int openRetrying(const char* path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int failClosing(int fd, int error)
{
    ::close(fd);
    errno = error;
    return -1;
}

bool writes(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

// Opens the file already at path without blocking, checks it on the
// descriptor and only then empties it (O_TRUNC) and makes it blocking.
int openExisting(const char* path, int flags, mode_t mode, uint32_t options)
{
    const bool writing = writes(flags);
    const bool checkOwner = writing || (options & OSS_SAFE_OWN_ONLY) != 0;
    int systemFlags = (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (checkOwner) {
        systemFlags |= O_NOFOLLOW;
    }
    const int fd = openRetrying(path, systemFlags, 0);
    if (fd < 0) {
        return -1;  // ELOOP for a link; ENXIO for a FIFO without a reader
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return failClosing(fd, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return failClosing(fd, ENXIO);
    }
    const uid_t me = geteuid();
    if (checkOwner && st.st_uid != me && !((options & OSS_SAFE_ROOT_OK) && st.st_uid == 0) &&
        !(options & OSS_SAFE_SHARED)) {
        return failClosing(fd, EACCES);
    }
    // A second name of a file (a hard link made into a shared folder) would
    // let this open write a file that lives elsewhere.
    if (writing && st.st_nlink != 1) {
        return failClosing(fd, EACCES);
    }
    if ((flags & O_TRUNC) && ftruncate(fd, 0) != 0) {
        return failClosing(fd, errno);
    }
    if (writing && (options & OSS_SAFE_EXACT_MODE) && st.st_uid == me &&
        (st.st_mode & 07777) != mode && fchmod(fd, mode) != 0) {
        return failClosing(fd, errno);
    }
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        return failClosing(fd, errno);
    }
    return fd;
}

// 0 when the entry that lstat described is a regular file; else -1 with
// the errno of a refusal: ELOOP (a symbolic link), EISDIR (a folder) or
// ENXIO (a FIFO, socket or device).
int regularOnly(const struct stat& st)
{
    if (S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = ENXIO;
        return -1;
    }
    return 0;
}

// unlink(2), with a removal that the folder forbids (EPERM in a folder with
// the sticky bit) reported as the refusal EACCES.
int unlinkName(const char* path)
{
    if (unlink(path) != 0) {
        if (errno == EPERM) {
            errno = EACCES;
        }
        return -1;
    }
    return 0;
}

// Removes the regular file at path (of any user) so that the file can be
// made afresh.  Anything else is refused and left alone: a symbolic link, a
// FIFO, a socket or a device (a caller's name such as /dev/null must never
// remove the device), and a folder fails.
int removeForReplace(const char* path)
{
    struct stat st;
    if (lstat(path, &st) != 0) {
        return errno == ENOENT ? 0 : -1;
    }
    if (regularOnly(st) != 0) {
        return -1;
    }
    if (unlinkName(path) != 0 && errno != ENOENT) {
        return -1;
    }
    return 0;
}

}  // namespace

int ossSafeOpen(const char* path, int flags, mode_t mode, uint32_t options)
{
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return -1;
    }
    if (!(flags & O_CREAT)) {
        return openExisting(path, flags, mode, options);
    }
    const int createFlags = (flags & (O_ACCMODE | O_APPEND)) | O_CREAT | O_EXCL | O_NOFOLLOW |
                            O_CLOEXEC | O_NOCTTY;
    for (int tries = 0; tries < kTries; ++tries) {
        if ((options & OSS_SAFE_REPLACE) && removeForReplace(path) != 0) {
            return -1;
        }
        const int fd = openRetrying(path, createFlags, mode);
        if (fd >= 0) {
            if ((options & OSS_SAFE_EXACT_MODE) && fchmod(fd, mode) != 0) {
                const int error = errno;
                (void)unlink(path);
                return failClosing(fd, error);
            }
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
        if (options & OSS_SAFE_REPLACE) {
            continue;  // made again since the removal: remove it again
        }
        if (flags & O_EXCL) {
            return -1;
        }
        const int existing = openExisting(path, flags, mode, options);
        if (existing >= 0 || errno != ENOENT) {
            return existing;
        }
        // Removed since the exclusive create failed: create again.
    }
    errno = EEXIST;
    return -1;
}

FILE* ossSafeFopen(const char* path, const char* fmode, mode_t mode, uint32_t options)
{
    if (fmode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const bool update = strchr(fmode, '+') != nullptr;
    int flags;
    switch (fmode[0]) {
    case 'r': flags = update ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
    }
    if (strchr(fmode, 'x') != nullptr) {
        flags |= O_EXCL;
    }
    const int fd = ossSafeOpen(path, flags, mode, options);
    if (fd < 0) {
        return nullptr;
    }
    // fdopen does not take 'x'; the descriptor already carries every flag.
    char streamMode[4] = {fmode[0], 0, 0, 0};
    size_t at = 1;
    if (strchr(fmode, 'b') != nullptr) {
        streamMode[at++] = 'b';
    }
    if (update) {
        streamMode[at++] = '+';
    }
    FILE* f = fdopen(fd, streamMode);
    if (f == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return f;
}

int ossSafeRemove(const char* path)
{
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return -1;
    }
    struct stat st;
    if (lstat(path, &st) != 0) {
        return -1;
    }
    if (regularOnly(st) != 0) {
        return -1;
    }
    if (st.st_uid != geteuid()) {
        errno = EACCES;
        return -1;
    }
    return unlinkName(path);
}

bool ossSafeOpenRefused(int error)
{
    return error == ELOOP || error == ENXIO || error == EACCES;
}

// ---- Reading by name in a folder that others may write ----------------------

namespace {

// Opens the folder part of path for lookups only (O_PATH: search right is
// enough) and points base at the final name.  The final name is then looked
// at and opened relative to this descriptor, so that the folder whose mode
// decides the checks is the folder the file is read from, even if the
// folder's own name is swapped meanwhile.
int openFolderOf(const char* path, const char** base)
{
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) {
        *base = path;
        return openRetrying(".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    }
    *base = slash + 1;
    const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    char folder[PATH_MAX];
    if (length >= sizeof folder) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(folder, path, length);
    folder[length] = '\0';
    return openRetrying(folder, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
}

// Whether users other than the folder's owner may make entries in it.  An
// access control list that lets a named user write shows in the group bits
// (they hold the list's mask), so it counts too.
bool othersMayWrite(const struct stat& folder)
{
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// 0 when the entry st describes may be read; else -1 with the refusal's
// errno (see ossSafeOpenRead).
int readable(const struct stat& st, bool sharedFolder)
{
    if (regularOnly(st) != 0) {
        return -1;
    }
    if (sharedFolder) {
        if (st.st_uid != geteuid() && st.st_uid != 0) {
            errno = EPERM;
            return -1;
        }
        if (st.st_nlink != 1) {
            errno = EMLINK;
            return -1;
        }
    }
    return 0;
}

}  // namespace

int ossSafeOpenRead(const char* path)
{
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return -1;
    }
    const char* base = nullptr;
    const int folder = openFolderOf(path, &base);
    if (folder < 0) {
        return -1;
    }
    if (*base == '\0') {
        return failClosing(folder, EISDIR);
    }
    struct stat folderStat;
    if (fstat(folder, &folderStat) != 0) {
        return failClosing(folder, errno);
    }
    const bool shared = othersMayWrite(folderStat);
    // The entry as it is at the name: a FIFO, socket or device is refused
    // before any open (opening a device can act on it).
    struct stat entry;
    if (fstatat(folder, base, &entry, AT_SYMLINK_NOFOLLOW) != 0 || readable(entry, shared) != 0) {
        return failClosing(folder, errno);
    }
    int fd;
    do {
        fd = openat(folder, base, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    const int openError = errno;
    ::close(folder);
    if (fd < 0) {
        errno = openError;  // ELOOP: a link made at the name since the look
        return -1;
    }
    // What was opened is what is read: checked again on the descriptor, as
    // another entry may have been put at the name since the look.
    struct stat st;
    if (fstat(fd, &st) != 0 || readable(st, shared) != 0) {
        return failClosing(fd, errno);
    }
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        return failClosing(fd, errno);
    }
    return fd;
}

FILE* ossSafeFopenRead(const char* path)
{
    const int fd = ossSafeOpenRead(path);
    if (fd < 0) {
        return nullptr;
    }
    FILE* f = fdopen(fd, "r");
    if (f == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return f;
}

const char* ossSafeOpenReason(int error)
{
    switch (error) {
    case ELOOP: return "a symbolic link";
    case ENXIO: return "not a regular file";
    case EPERM: return "a file of another user in a folder that others may write";
    case EMLINK: return "a file with more than one name in a folder that others may write";
    default: return nullptr;
    }
}

// ---- Vetting the folder a program works in ----------------------------------

namespace {

// Fills message (when given) with the refusal of the folder shown, sets errno
// to error and returns -1.  The reasons, one per errno:
//   ENOENT   it does not exist
//   ENOTDIR  it is not a folder
//   EPERM    it belongs to another user (uid N)
//   EACCES   every user may write it and it has no sticky bit (mode NNNN)
//   ELOOP    it is a symbolic link of another user (uid N)
// and strerror's text for any other error of stat.
int refuseFolder(const char* shown, int error, const struct stat* st, char* message, size_t size)
{
    if (message != nullptr && size > 0) {
        char reason[128];
        switch (error) {
        case ENOENT: snprintf(reason, sizeof reason, "it does not exist"); break;
        case ENOTDIR: snprintf(reason, sizeof reason, "it is not a folder"); break;
        case EPERM:
            snprintf(reason, sizeof reason, "it belongs to another user (uid %u)",
                     static_cast<unsigned>(st->st_uid));
            break;
        case EACCES:
            snprintf(reason, sizeof reason,
                     "every user may write it and it has no sticky bit (mode %04o)",
                     static_cast<unsigned>(st->st_mode & 07777));
            break;
        case ELOOP:
            snprintf(reason, sizeof reason, "it is a symbolic link of another user (uid %u)",
                     static_cast<unsigned>(st->st_uid));
            break;
        default: snprintf(reason, sizeof reason, "%s", strerror(error)); break;
        }
        snprintf(message, size, "the folder %s is refused: %s", shown, reason);
    }
    errno = error;
    return -1;
}

}  // namespace

int ossSafeFolderCheck(const char* path, char* message, size_t size)
{
    char current[PATH_MAX];
    const char* shown = path;
    if (path == nullptr || *path == '\0') {
        path = ".";
        shown = getcwd(current, sizeof current) != nullptr ? current : ".";
    }
    // Without its trailing slashes, so that a link at the name is seen as a
    // link ("/a/link/" would be resolved by lstat).
    char name[PATH_MAX];
    size_t length = strlen(path);
    if (length >= sizeof name) {
        return refuseFolder(shown, ENAMETOOLONG, nullptr, message, size);
    }
    memcpy(name, path, length + 1);
    while (length > 1 && name[length - 1] == '/') {
        name[--length] = '\0';
    }
    struct stat st;
    if (lstat(name, &st) != 0) {
        return refuseFolder(shown, errno, nullptr, message, size);
    }
    const uid_t me = geteuid();
    if (S_ISLNK(st.st_mode)) {
        if (st.st_uid != me && st.st_uid != 0) {
            return refuseFolder(shown, ELOOP, &st, message, size);
        }
        if (stat(name, &st) != 0) {
            return refuseFolder(shown, errno, nullptr, message, size);
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        return refuseFolder(shown, ENOTDIR, &st, message, size);
    }
    if (st.st_uid != me && st.st_uid != 0) {
        return refuseFolder(shown, EPERM, &st, message, size);
    }
    if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0) {
        return refuseFolder(shown, EACCES, &st, message, size);
    }
    return 0;
}

int ossSafeFileFolderCheck(const char* path, char* message, size_t size)
{
    if (path == nullptr) {
        return ossSafeFolderCheck(nullptr, message, size);
    }
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) {
        return ossSafeFolderCheck("", message, size);
    }
    char folder[PATH_MAX];
    const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= sizeof folder) {
        return refuseFolder(path, ENAMETOOLONG, nullptr, message, size);
    }
    memcpy(folder, path, length);
    folder[length] = '\0';
    return ossSafeFolderCheck(folder, message, size);
}
