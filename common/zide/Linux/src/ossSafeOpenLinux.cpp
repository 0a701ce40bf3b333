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
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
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

// openat(2) retried on EINTR: dir is AT_FDCWD for a name as given, or a
// folder's descriptor for a name inside that folder.
int openAtRetrying(int dir, const char* name, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::openat(dir, name, flags, mode);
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

// Copies the bytes [at, end) of from into to at the same offsets; false
// with errno when a read or write fails.  A file that ends early (cut
// meanwhile) ends the copy.
bool copyRange(int from, int to, off_t at, off_t end)
{
    char buffer[16384];
    while (at < end) {
        const size_t want = end - at < static_cast<off_t>(sizeof buffer) ? static_cast<size_t>(end - at)
                                                                         : sizeof buffer;
        ssize_t got;
        do {
            got = pread(from, buffer, want, at);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = pwrite(to, buffer + done, static_cast<size_t>(got - done), at + done);
            if (put < 0 && errno != EINTR) {
                return false;
            }
            done += put > 0 ? put : 0;
        }
        at += got;
    }
    return true;
}

// Copies the content of from into to (offset 0 on, to opened without
// O_APPEND), no further than size, the size from had when it was opened: a
// file that another descriptor keeps growing is not followed.  Only the
// parts that hold data are copied (SEEK_DATA, SEEK_HOLE), and the copy is
// given the size with its holes left as holes, so that a file made large
// and sparse by one ftruncate through another user's descriptor costs no
// space and no time to copy.  Where the file system cannot tell the holes,
// the whole size is copied.  False with errno when a read or write fails.
bool copyAll(int from, int to, off_t size)
{
    off_t at = 0;
    while (at < size) {
        const off_t data = lseek(from, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) {
                break;  // no data from at to the end: a hole
            }
            if (errno == EINVAL || errno == EOPNOTSUPP) {
                if (!copyRange(from, to, at, size)) {
                    return false;
                }
                break;
            }
            return false;
        }
        if (data >= size) {
            break;
        }
        off_t hole = lseek(from, data, SEEK_HOLE);
        if (hole < 0 || hole > size) {
            hole = size;
        }
        if (!copyRange(from, to, data, hole)) {
            return false;
        }
        at = hole;
    }
    return ftruncate(to, size) == 0;
}

// Copies the content of the file open on old (which may be open for
// writing only: it is read through a read-only open of name in dir that
// must meet the same file) into to, from offset 0 on, as copyAll does,
// bounded by the size old had at the open; false with errno when a read or
// write fails or the name no longer holds that file.
bool copyContent(int old, int to, int dir, const char* name, off_t size)
{
    const int from = openAtRetrying(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
    if (from < 0) {
        return false;
    }
    struct stat held, seen;
    if (fstat(old, &held) != 0 || fstat(from, &seen) != 0 || held.st_dev != seen.st_dev ||
        held.st_ino != seen.st_ino) {
        ::close(from);
        errno = EAGAIN;
        return false;
    }
    const bool copied = copyAll(from, to, size);
    const int error = errno;
    ::close(from);
    errno = error;
    return copied;
}

void (*afreshTestHook)(int fd) = nullptr;

// Writes "/proc/self/fd/N" for fd into out (no formatting call).
void procFdPath(int fd, char (&out)[40])
{
    memcpy(out, "/proc/self/fd/", 14);
    char digits[16];
    int n = 0;
    unsigned rest = static_cast<unsigned>(fd);
    do {
        digits[n++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    char* at = out + 14;
    while (n > 0) {
        *at++ = digits[--n];
    }
    *at = '\0';
}

// Makes the file at name (in dir), this user's and open on old, afresh with
// exactly mode: a new file in the same folder, holding old's content (as
// large as old was at the open, its holes kept) unless flags empty it
// (O_TRUNC), is renamed over name.  A descriptor that another user opened on
// the old file while its mode let them keeps the old file only: nothing
// written through the result reaches it.  The new file is made without a
// name (O_TMPFILE) and given one only once it is complete, just before the
// rename and with the signals blocked, so that a run killed while it copies
// leaves nothing behind; where the file system cannot make such a file, it
// is made under a name of its own (".new." and three numbers), created
// exclusively, never through a link.  The descriptor of the new file
// (flags' access and O_APPEND), or -1 with errno.
int replaceAfresh(int dir, const char* name, int old, int flags, mode_t mode)
{
    const char* slash = strrchr(name, '/');
    const int folderLength = slash != nullptr ? static_cast<int>(slash - name + 1) : 0;
    const bool copy = (flags & O_TRUNC) == 0;
    int access = flags & O_ACCMODE;
    if (access == O_RDONLY) {
        access = O_RDWR;
    }
    struct stat oldStat;
    if (fstat(old, &oldStat) != 0) {
        return -1;
    }
    char temp[PATH_MAX];
    if (static_cast<size_t>(folderLength) + 80 > sizeof temp) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(temp, name, static_cast<size_t>(folderLength));
    // Written without O_APPEND (the copy writes at the old offsets); the
    // caller's O_APPEND is set once the copy is done.
    auto finish = [&](int fd) {
        if (fchmod(fd, mode) != 0 || (copy && !copyContent(old, fd, dir, name, oldStat.st_size))) {
            return false;
        }
        if (afreshTestHook != nullptr) {
            afreshTestHook(fd);
        }
        if ((flags & O_APPEND) != 0) {
            const int status = fcntl(fd, F_GETFL);
            if (status < 0 || fcntl(fd, F_SETFL, status | O_APPEND) != 0) {
                return false;
            }
        }
        return true;
    };
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The folder part of name ("." for none) for the file without a name.
    if (folderLength == 0) {
        memcpy(temp, ".", 2);
    } else {
        temp[folderLength] = '\0';
    }
    int unnamed = openAtRetrying(dir, temp, access | O_TMPFILE | O_CLOEXEC, mode);
    if (unnamed >= 0 && !finish(unnamed)) {
        return failClosing(unnamed, errno);
    }
    for (int tries = 0; tries < kTries; ++tries) {
        // The folder part of name, then ".new." and three numbers (no
        // formatting call: a signal handler may get here).
        char* at = temp + folderLength;
        memcpy(at, ".new", 4);
        at += 4;
        const unsigned long numbers[] = {static_cast<unsigned long>(getpid()),
                                         static_cast<unsigned long>(now.tv_nsec),
                                         static_cast<unsigned long>(tries)};
        for (const unsigned long number : numbers) {
            char digits[24];
            int n = 0;
            unsigned long rest = number;
            do {
                digits[n++] = static_cast<char>('0' + rest % 10);
                rest /= 10;
            } while (rest != 0);
            *at++ = '.';
            while (n > 0) {
                *at++ = digits[--n];
            }
        }
        *at = '\0';
        if (unnamed >= 0) {
            // The complete file gets its temporary name and the final one
            // with the signals blocked: no ending signal falls between.
            sigset_t all, before;
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, &before);
            char self[40];
            procFdPath(unnamed, self);
            int error = 0;
            if (linkat(AT_FDCWD, self, dir, temp, AT_SYMLINK_FOLLOW) != 0) {
                error = errno;
            } else if (renameat(dir, temp, dir, name) != 0) {
                error = errno;
                (void)unlinkat(dir, temp, 0);
            }
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            if (error == EEXIST) {
                continue;  // another file at that name: take the next
            }
            if (error != 0) {
                return failClosing(unnamed, error);
            }
            return unnamed;
        }
        const int fd = openAtRetrying(dir, temp, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                      mode);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;  // another file at that name: take the next
            }
            return -1;
        }
        if (!finish(fd) || renameat(dir, temp, dir, name) != 0) {
            const int error = errno;
            (void)unlinkat(dir, temp, 0);
            return failClosing(fd, error);
        }
        return fd;
    }
    if (unnamed >= 0) {
        ::close(unnamed);
    }
    errno = EEXIST;
    return -1;
}

// Opens the file already at name (in dir) without blocking, checks it on the
// descriptor and only then empties it (O_TRUNC) and makes it blocking.
// With OSS_SAFE_EXACT_MODE, a file of this user whose mode has any bit the
// caller's lacks (its group or others could read or write it) is made
// afresh rather than narrowed in place (replaceAfresh): a mode change does
// not take back a descriptor opened while the mode allowed it.
int openExisting(int dir, const char* name, int flags, mode_t mode, uint32_t options)
{
    const bool writing = writes(flags);
    const bool checkOwner = writing || (options & OSS_SAFE_OWN_ONLY) != 0;
    int systemFlags = (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (checkOwner) {
        systemFlags |= O_NOFOLLOW;
    }
    const int fd = openAtRetrying(dir, name, systemFlags, 0);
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
    if (writing && (options & OSS_SAFE_EXACT_MODE) && st.st_uid == me && (st.st_mode & 07777 & ~mode) != 0) {
        const int fresh = replaceAfresh(dir, name, fd, flags, mode);
        if (fresh < 0) {
            return failClosing(fd, errno);
        }
        ::close(fd);
        return fresh;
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

// unlinkat(2), with a removal that the folder forbids (EPERM in a folder
// with the sticky bit) reported as the refusal EACCES.
int unlinkName(int dir, const char* name)
{
    if (unlinkat(dir, name, 0) != 0) {
        if (errno == EPERM) {
            errno = EACCES;
        }
        return -1;
    }
    return 0;
}

// Removes name in dir (AT_FDCWD: a path as given) when it is a regular file
// of this user, never following a link: the entry checks of ossSafeRemove
// and ossSafeRemoveAt.  -1 with lstat's errno, regularOnly's refusal, or
// EACCES for another user's file or a removal the folder forbids.
int removeOwnRegularFile(int dir, const char* name)
{
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return -1;
    }
    if (regularOnly(st) != 0) {
        return -1;
    }
    if (st.st_uid != geteuid()) {
        errno = EACCES;
        return -1;
    }
    return unlinkName(dir, name);
}

// Removes the regular file at name in dir (of any user) so that the file
// can be made afresh.  Anything else is refused and left alone: a symbolic
// link, a FIFO, a socket or a device (a caller's name such as /dev/null must
// never remove the device), and a folder fails.
int removeForReplace(int dir, const char* name)
{
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? 0 : -1;
    }
    if (regularOnly(st) != 0) {
        return -1;
    }
    if (unlinkName(dir, name) != 0 && errno != ENOENT) {
        return -1;
    }
    return 0;
}

// ossSafeOpen of name in dir (AT_FDCWD: name as given).
int safeOpenIn(int dir, const char* name, int flags, mode_t mode, uint32_t options)
{
    if (name == nullptr || *name == '\0') {
        errno = ENOENT;
        return -1;
    }
    if (!(flags & O_CREAT)) {
        return openExisting(dir, name, flags, mode, options);
    }
    const int createFlags = (flags & (O_ACCMODE | O_APPEND)) | O_CREAT | O_EXCL | O_NOFOLLOW |
                            O_CLOEXEC | O_NOCTTY;
    for (int tries = 0; tries < kTries; ++tries) {
        if ((options & OSS_SAFE_REPLACE) && removeForReplace(dir, name) != 0) {
            return -1;
        }
        const int fd = openAtRetrying(dir, name, createFlags, mode);
        if (fd >= 0) {
            if ((options & OSS_SAFE_EXACT_MODE) && fchmod(fd, mode) != 0) {
                const int error = errno;
                (void)unlinkat(dir, name, 0);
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
        const int existing = openExisting(dir, name, flags, mode, options);
        if (existing >= 0 || errno != ENOENT) {
            return existing;
        }
        // Removed since the exclusive create failed: create again.
    }
    errno = EEXIST;
    return -1;
}

// The open(2) flags of an fopen mode and the mode fdopen is given for them;
// false (EINVAL) for a mode that is none of fopen's.
bool streamFlags(const char* fmode, int& flags, char (&streamMode)[4])
{
    if (fmode == nullptr) {
        errno = EINVAL;
        return false;
    }
    const bool update = strchr(fmode, '+') != nullptr;
    switch (fmode[0]) {
    case 'r': flags = update ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return false;
    }
    if (strchr(fmode, 'x') != nullptr) {
        flags |= O_EXCL;
    }
    // fdopen does not take 'x'; the descriptor already carries every flag.
    streamMode[0] = fmode[0];
    streamMode[1] = streamMode[2] = streamMode[3] = 0;
    size_t at = 1;
    if (strchr(fmode, 'b') != nullptr) {
        streamMode[at++] = 'b';
    }
    if (update) {
        streamMode[at++] = '+';
    }
    return true;
}

// The stream of descriptor fd (closed on failure); NULL with errno.
FILE* streamOf(int fd, const char* streamMode)
{
    if (fd < 0) {
        return nullptr;
    }
    FILE* f = fdopen(fd, streamMode);
    if (f == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return f;
}

}  // namespace

int ossSafeOpen(const char* path, int flags, mode_t mode, uint32_t options)
{
    return safeOpenIn(AT_FDCWD, path, flags, mode, options);
}

FILE* ossSafeFopen(const char* path, const char* fmode, mode_t mode, uint32_t options)
{
    int flags = 0;
    char streamMode[4];
    if (!streamFlags(fmode, flags, streamMode)) {
        return nullptr;
    }
    return streamOf(ossSafeOpen(path, flags, mode, options), streamMode);
}

int ossSafeRemove(const char* path)
{
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return -1;
    }
    return removeOwnRegularFile(AT_FDCWD, path);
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

namespace {

// The read-open of base inside the folder descriptor folder (left open).
int openReadIn(int folder, const char* base)
{
    if (*base == '\0' || strcmp(base, ".") == 0 || strcmp(base, "..") == 0) {
        errno = EISDIR;
        return -1;
    }
    struct stat folderStat;
    if (fstat(folder, &folderStat) != 0) {
        return -1;
    }
    const bool shared = othersMayWrite(folderStat);
    // The entry as it is at the name: a FIFO, socket or device is refused
    // before any open (opening a device can act on it).
    struct stat entry;
    if (fstatat(folder, base, &entry, AT_SYMLINK_NOFOLLOW) != 0 || readable(entry, shared) != 0) {
        return -1;
    }
    const int fd = openAtRetrying(folder, base, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) {
        return -1;  // ELOOP: a link made at the name since the look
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

// Closes folder keeping errno.
void closeKeepingErrno(int folder)
{
    const int error = errno;
    ::close(folder);
    errno = error;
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
    const int fd = openReadIn(folder, base);
    closeKeepingErrno(folder);
    return fd;
}

FILE* ossSafeFopenRead(const char* path)
{
    return streamOf(ossSafeOpenRead(path), "r");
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

bool ossSafeAfreshRefusal(const char* path, int error, mode_t mode, char* text, size_t size)
{
    struct stat st;
    if (error != EACCES || path == nullptr || lstat(path, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid() || st.st_nlink != 1 || (st.st_mode & 07777 & ~mode) == 0) {
        return false;
    }
    char folder[PATH_MAX];
    const char* slash = strrchr(path, '/');
    const size_t length = slash == nullptr ? 0 : (slash == path ? 1 : static_cast<size_t>(slash - path));
    if (length >= sizeof folder) {
        return false;
    }
    memcpy(folder, slash == nullptr ? "." : path, slash == nullptr ? 2 : length);
    folder[slash == nullptr ? 1 : length] = '\0';
    if (faccessat(AT_FDCWD, folder, W_OK, AT_EACCESS) == 0) {
        return false;
    }
    const char* who = (st.st_mode & 07) != 0 ? "every user" : "its group";
    snprintf(text, size,
             "its mode (%04o) lets %s read or write it, so it would be made afresh as a new file "
             "of mode %04o, which needs a folder you may write, and you may not write %s "
             "(chmod %o it, or name a file in a folder of yours)",
             static_cast<unsigned>(st.st_mode & 07777), who, static_cast<unsigned>(mode), folder,
             static_cast<unsigned>(mode));
    return true;
}

// ---- Vetting the folder a program works in ----------------------------------

namespace {

// How many symbolic links one walk follows before it gives up (ELOOP), as
// the kernel's own path walk does.
constexpr int kMaxLinks = 40;

// Writes the reason of a refusal, one per errno, into reason:
//   ENOENT   it does not exist
//   ENOTDIR  it is not a folder
//   EPERM    it belongs to another user (uid N)
//   EACCES   every user may write it and it has no sticky bit (mode NNNN),
//            or, for a folder on the way, its group may write it and it
//            has no sticky bit (mode NNNN)
//   ELOOP    it is a symbolic link of another user (uid N)
// and strerror's text for any other error, or for EPERM, EACCES and ELOOP
// when st is NULL (an error of a system call rather than a refusal).
void folderReason(int error, const struct stat* st, char* reason, size_t size)
{
    switch (error) {
    case ENOENT: snprintf(reason, size, "it does not exist"); return;
    case ENOTDIR: snprintf(reason, size, "it is not a folder"); return;
    default: break;
    }
    if (st != nullptr) {
        switch (error) {
        case EPERM:
            snprintf(reason, size, "it belongs to another user (uid %u)", static_cast<unsigned>(st->st_uid));
            return;
        case EACCES:
            snprintf(reason, size, "%s may write it and it has no sticky bit (mode %04o)",
                     (st->st_mode & S_IWOTH) != 0 ? "every user" : "its group",
                     static_cast<unsigned>(st->st_mode & 07777));
            return;
        case ELOOP:
            snprintf(reason, size, "it is a symbolic link of another user (uid %u)",
                     static_cast<unsigned>(st->st_uid));
            return;
        default: break;
        }
    }
    snprintf(reason, size, "%s", strerror(error));
}

// Fills message (when given) with the refusal of the folder shown, sets errno
// to error and returns -1: "the folder SHOWN is refused: REASON" for the
// folder itself, and, when the refused entry is a folder or link on the way
// to it (via is its path), "the folder SHOWN is refused: its path passes
// through VIA: REASON".
int refuseFolder(const char* shown, int error, const struct stat* st, char* message, size_t size,
                 const char* via = nullptr)
{
    if (message != nullptr && size > 0) {
        char reason[128];
        folderReason(error, st, reason, sizeof reason);
        if (via != nullptr) {
            snprintf(message, size, "the folder %s is refused: its path passes through %s: %s", shown, via, reason);
        } else {
            snprintf(message, size, "the folder %s is refused: %s", shown, reason);
        }
    }
    errno = error;
    return -1;
}

bool trustedOwner(uid_t owner)
{
    return owner == 0 || owner == geteuid();
}

// The refusal (EPERM, EACCES) of a folder by the rule, or 0 when it passes:
// it must belong to the effective user or root, and a folder every user may
// write must have the sticky bit.  The folder the walk ends on may be one
// its group may write (whom the group holds is the administrator's choice);
// a folder on the way to it (onTheWay) may not, unless it has the sticky
// bit: a member of the group could rename the folder below it away and put
// a folder of its own at its name between the walk and any later use of the
// whole path, which no check of the folder at the end can see.
int folderRule(const struct stat& st, bool onTheWay)
{
    if (!trustedOwner(st.st_uid)) {
        return EPERM;
    }
    if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0) {
        return EACCES;
    }
    if (onTheWay && ossSafeFolderEntriesRenamable(st.st_mode)) {
        return EACCES;
    }
    return 0;
}

// Writes a, b and c one after the other into out (size bytes, always
// ended); false when they do not fit.  Plain copies, so that the walk can
// run in a signal handler (message NULL).
bool joinText(char* out, size_t size, const char* a, const char* b = "", const char* c = "")
{
    size_t at = 0;
    const char* const parts[] = {a, b, c};
    for (const char* part : parts) {
        const size_t length = strlen(part);
        if (at + length >= size) {
            out[0] = '\0';
            return false;
        }
        memcpy(out + at, part, length);
        at += length;
    }
    out[at] = '\0';
    return true;
}

// Takes the next component of *rest (skipping slashes) into component and
// advances *rest past it; false when none is left.
bool nextComponent(const char** rest, char* component, size_t size)
{
    const char* p = *rest;
    while (*p == '/') {
        ++p;
    }
    if (*p == '\0') {
        *rest = p;
        return false;
    }
    size_t length = 0;
    while (p[length] != '\0' && p[length] != '/') {
        ++length;
    }
    if (length >= size) {
        length = size - 1;  // longer than NAME_MAX: the open then fails
    }
    memcpy(component, p, length);
    component[length] = '\0';
    *rest = p + length;
    while (**rest != '\0' && **rest != '/') {
        ++*rest;
    }
    return true;
}

// Whether rest names anything but the folder reached so far ("", slashes and
// "." components name that folder).
bool moreComponents(const char* rest)
{
    char component[NAME_MAX + 1];
    while (nextComponent(&rest, component, sizeof component)) {
        if (strcmp(component, ".") != 0) {
            return true;
        }
    }
    return false;
}

// walked, the path of the folder reached, with component appended ("..":
// its last component taken away).
void stepWalked(char* walked, size_t size, const char* component)
{
    size_t length = strlen(walked);
    if (strcmp(component, "..") == 0) {
        while (length > 1 && walked[length - 1] != '/') {
            --length;
        }
        if (length > 1) {
            --length;  // the slash before the removed component
        }
        walked[length] = '\0';
        return;
    }
    (void)joinText(walked + length, size - length, length > 1 ? "/" : "", component);
}

}  // namespace

namespace {

// The walk of ossSafeFolderCheck.  keep: on success the descriptor of the
// folder the walk ended on (O_PATH, close-on-exec) is returned instead of 0,
// so that what is then opened in it is opened in the folder vetted.
int walkFolder(const char* path, char* message, size_t size, bool keep)
{
    char current[PATH_MAX];
    const char* shown = path;
    if (path == nullptr || *path == '\0') {
        path = ".";
        shown = getcwd(current, sizeof current) != nullptr ? current : ".";
    }
    // What remains to walk, from "/": a relative path after the current
    // folder's own (getcwd names it without links), so that the folders
    // above the current folder are vetted as well.
    char rest[PATH_MAX];
    if (path[0] == '/') {
        if (!joinText(rest, sizeof rest, path)) {
            return refuseFolder(shown, ENAMETOOLONG, nullptr, message, size);
        }
    } else {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            return refuseFolder(shown, errno, nullptr, message, size);
        }
        if (!joinText(rest, sizeof rest, cwd, "/", path)) {
            return refuseFolder(shown, ENAMETOOLONG, nullptr, message, size);
        }
    }
    // Each component is opened relative to the folder before it, without
    // following a link (O_PATH: search right is enough), and checked on its
    // descriptor, so that what is vetted is what the walk passes through.
    char walked[PATH_MAX] = "/";
    int folder = openRetrying("/", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (folder < 0) {
        return refuseFolder(shown, errno, nullptr, message, size, "/");
    }
    struct stat st;
    bool rootPending = true;  // "/" (where an absolute link leads) not vetted yet
    int links = 0;
    const char* at = rest;
    for (;;) {
        const bool last = !moreComponents(at);
        if (rootPending) {
            rootPending = false;
            if (fstat(folder, &st) != 0) {
                const int error = errno;
                ::close(folder);
                return refuseFolder(shown, error, nullptr, message, size, "/");
            }
            const int refusal = folderRule(st, !last);
            if (refusal != 0) {
                ::close(folder);
                return refuseFolder(shown, refusal, &st, message, size, last ? nullptr : "/");
            }
        }
        char component[NAME_MAX + 1];
        if (!nextComponent(&at, component, sizeof component)) {
            break;
        }
        if (strcmp(component, ".") == 0) {
            continue;
        }
        const bool final = !moreComponents(at);
        char here[PATH_MAX];
        (void)joinText(here, sizeof here, walked);
        stepWalked(here, sizeof here, component);
        int next;
        do {
            next = openat(folder, component, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        } while (next < 0 && errno == EINTR);
        if (next < 0) {
            const int error = errno;
            ::close(folder);
            // Nothing at a name on the way, or no folder there: the folder
            // named does not exist (or is no folder) as the kernel sees it.
            const bool own = final || error == ENOENT || error == ENOTDIR;
            return refuseFolder(shown, error, nullptr, message, size, own ? nullptr : here);
        }
        if (fstat(next, &st) != 0) {
            const int error = errno;
            ::close(next);
            ::close(folder);
            return refuseFolder(shown, error, nullptr, message, size, final ? nullptr : here);
        }
        if (S_ISLNK(st.st_mode)) {
            // Followed only when it is this user's or root's (another user's
            // link could be pointed elsewhere after the check); what it
            // leads to is walked by the same rules.
            if (!trustedOwner(st.st_uid)) {
                ::close(next);
                ::close(folder);
                return refuseFolder(shown, ELOOP, &st, message, size, final ? nullptr : here);
            }
            char target[PATH_MAX];
            const ssize_t length = ++links > kMaxLinks ? -1 : readlinkat(next, "", target, sizeof target);
            const int error = links > kMaxLinks ? ELOOP : errno;
            ::close(next);
            if (length <= 0 || static_cast<size_t>(length) >= sizeof target) {
                ::close(folder);
                return refuseFolder(shown, length < 0 ? error : ENAMETOOLONG, nullptr, message, size, here);
            }
            target[length] = '\0';
            char joined[PATH_MAX];
            if (!joinText(joined, sizeof joined, target, "/", at)) {
                ::close(folder);
                return refuseFolder(shown, ENAMETOOLONG, nullptr, message, size, here);
            }
            memcpy(rest, joined, strlen(joined) + 1);
            at = rest;
            if (target[0] == '/') {
                ::close(folder);
                folder = openRetrying("/", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
                if (folder < 0) {
                    return refuseFolder(shown, errno, nullptr, message, size, "/");
                }
                (void)joinText(walked, sizeof walked, "/");
                rootPending = true;
            }
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            ::close(next);
            ::close(folder);
            return refuseFolder(shown, ENOTDIR, &st, message, size);
        }
        const int refusal = folderRule(st, !final);
        if (refusal != 0) {
            ::close(next);
            ::close(folder);
            return refuseFolder(shown, refusal, &st, message, size, final ? nullptr : here);
        }
        ::close(folder);
        folder = next;
        (void)joinText(walked, sizeof walked, here);
    }
    if (keep) {
        return folder;
    }
    ::close(folder);
    return 0;
}

// The folder part of the file name path into folder: the part before its
// last "/" ("/" for a name directly under it, "" - the current folder - for
// a name without a "/"); *base points at the final name.  False
// (ENAMETOOLONG) when it does not fit.
bool fileFolder(const char* path, char (&folder)[PATH_MAX], const char** base)
{
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) {
        folder[0] = '\0';
        *base = path;
        return true;
    }
    *base = slash + 1;
    const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= sizeof folder) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(folder, path, length);
    folder[length] = '\0';
    return true;
}

}  // namespace

bool ossSafeFolderEntriesRenamable(mode_t mode)
{
    return (mode & (S_IWGRP | S_IWOTH)) != 0 && (mode & S_ISVTX) == 0;
}

int ossSafeFolderCheck(const char* path, char* message, size_t size)
{
    return walkFolder(path, message, size, false);
}

int ossSafeFolderOpen(const char* path, char* message, size_t size)
{
    return walkFolder(path, message, size, true);
}

int ossSafeFileFolderCheck(const char* path, char* message, size_t size)
{
    const char* base = nullptr;
    const int folder = ossSafeFileFolderOpen(path, &base, message, size);
    if (folder < 0) {
        return -1;
    }
    ::close(folder);
    return 0;
}

int ossSafeFileFolderOpen(const char* path, const char** base, char* message, size_t size)
{
    const char* ignored = nullptr;
    const char** name = base != nullptr ? base : &ignored;
    if (path == nullptr) {
        *name = "";
        return ossSafeFolderOpen(nullptr, message, size);
    }
    char folder[PATH_MAX];
    if (!fileFolder(path, folder, name)) {
        return refuseFolder(path, ENAMETOOLONG, nullptr, message, size);
    }
    return ossSafeFolderOpen(folder, message, size);
}

// ---- Opening a file in the folder vetted ------------------------------------

namespace {

void (*vettedOpenTestHook)(const char* path) = nullptr;

// A name inside a folder descriptor: one component, never "." or "..",
// which would leave the folder vetted.
bool oneName(const char* name)
{
    if (name == nullptr || *name == '\0') {
        errno = ENOENT;
        return false;
    }
    if (strchr(name, '/') != nullptr) {
        errno = EINVAL;
        return false;
    }
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        errno = EISDIR;
        return false;
    }
    return true;
}

void clearMessage(char* message, size_t size)
{
    if (message != nullptr && size > 0) {
        message[0] = '\0';
    }
}

}  // namespace

void ossSafeSetVettedOpenTestHook(void (*hook)(const char* path))
{
    vettedOpenTestHook = hook;
}

void ossSafeSetAfreshTestHook(void (*hook)(int fd))
{
    afreshTestHook = hook;
}

namespace {

// True when folder may be a folder descriptor: never AT_FDCWD (or any
// other negative number), which would open the name in the current folder,
// vetted by nobody, as the opens by name do (EBADF).
bool folderDescriptor(int folder)
{
    if (folder < 0) {
        errno = EBADF;
        return false;
    }
    return true;
}

}  // namespace

int ossSafeOpenAt(int folder, const char* name, int flags, mode_t mode, uint32_t options)
{
    if (!folderDescriptor(folder) || !oneName(name)) {
        return -1;
    }
    return safeOpenIn(folder, name, flags, mode, options);
}

int ossSafeOpenReadAt(int folder, const char* name)
{
    if (!folderDescriptor(folder) || !oneName(name)) {
        return -1;
    }
    return openReadIn(folder, name);
}

int ossSafeRemoveAt(int folder, const char* name)
{
    if (!folderDescriptor(folder) || !oneName(name)) {
        return -1;
    }
    return removeOwnRegularFile(folder, name);
}

namespace {

// Vets the folder of path, then opens its last name in the folder the walk
// ended on (openIn(folder, name)), so that the check and the open meet
// the same folder whatever is renamed meanwhile.
template <typename OpenIn>
int openInVettedFolder(const char* path, char* message, size_t size, OpenIn openIn)
{
    clearMessage(message, size);
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return -1;
    }
    const char* base = nullptr;
    const int folder = ossSafeFileFolderOpen(path, &base, message, size);
    if (folder < 0) {
        return -1;
    }
    if (vettedOpenTestHook != nullptr) {
        vettedOpenTestHook(path);
    }
    const int fd = openIn(folder, base);
    closeKeepingErrno(folder);
    return fd;
}

}  // namespace

int ossSafeOpenVetted(const char* path, int flags, mode_t mode, uint32_t options, char* message, size_t size)
{
    return openInVettedFolder(path, message, size, [&](int folder, const char* base) {
        return ossSafeOpenAt(folder, base, flags, mode, options);
    });
}

FILE* ossSafeFopenVetted(const char* path, const char* fmode, mode_t mode, uint32_t options, char* message,
                         size_t size)
{
    clearMessage(message, size);
    int flags = 0;
    char streamMode[4];
    if (!streamFlags(fmode, flags, streamMode)) {
        return nullptr;
    }
    return streamOf(ossSafeOpenVetted(path, flags, mode, options, message, size), streamMode);
}

int ossSafeRemoveVetted(const char* path, char* message, size_t size)
{
    return openInVettedFolder(path, message, size,
                              [](int folder, const char* base) { return ossSafeRemoveAt(folder, base); });
}

int ossSafeOpenReadVetted(const char* path, char* message, size_t size)
{
    return openInVettedFolder(path, message, size,
                              [](int folder, const char* base) { return ossSafeOpenReadAt(folder, base); });
}

FILE* ossSafeFopenReadVetted(const char* path, char* message, size_t size)
{
    return streamOf(ossSafeOpenReadVetted(path, message, size), "r");
}
