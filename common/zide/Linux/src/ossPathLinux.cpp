// ossPathLinux.cpp - the path services that call the system: file
// information, deletion, renaming, ownership, the current directory,
// temporary files and the file-type predicates.
//
// Built with 64-bit file offsets so that the 32-bit build describes files
// beyond 2 GiB with their true size.
#define _FILE_OFFSET_BITS 64

#include "ossPath.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "ecfCodes.h"
#include "ossFile.h"
#include "ossFileInternal.h"
#include "ossLogItems.h"

namespace {

const uint32_t kLevel = OSS_FILE_LOG_LEVEL;

// The file-type value of a mode, or 0 for a kind the services do not know.
uint32_t fileTypeOf(mode_t mode)
{
    if (S_ISREG(mode)) return OSS_FILE_TYPE_REGULAR;
    if (S_ISDIR(mode)) return OSS_FILE_TYPE_DIRECTORY;
    if (S_ISCHR(mode)) return OSS_FILE_TYPE_CHAR_DEVICE;
    if (S_ISFIFO(mode)) return OSS_FILE_TYPE_FIFO;
    if (S_ISBLK(mode)) return OSS_FILE_TYPE_BLOCK_DEVICE;
    if (S_ISSOCK(mode)) return OSS_FILE_TYPE_SOCKET;
    if (S_ISLNK(mode)) return OSS_FILE_TYPE_SYMLINK;
    // Zero is also what ossFileGetInfoV9 tests for to report an unknown file type, so no known
    // kind may have the value 0.
    return 0;
}

// The constants go to callers unchanged in info->type, and fileTypeOf pairs each with the matching
// S_IS macro. The equality lets a caller compare the type with st_mode & S_IFMT; a regular file is
// 0100000 in both. A changed constant stops the build here.
static_assert(OSS_FILE_TYPE_REGULAR == S_IFREG && OSS_FILE_TYPE_DIRECTORY == S_IFDIR &&
                  OSS_FILE_TYPE_CHAR_DEVICE == S_IFCHR && OSS_FILE_TYPE_FIFO == S_IFIFO &&
                  OSS_FILE_TYPE_BLOCK_DEVICE == S_IFBLK && OSS_FILE_TYPE_SOCKET == S_IFSOCK &&
                  OSS_FILE_TYPE_SYMLINK == S_IFLNK,
              "the file types are the system's mode values");

}  // namespace

// Describes an open descriptor with fstat when one is given, otherwise a path with lstat, and
// fills info from the resulting stat record. A symbolic link is either followed with a second stat
// or described as itself, with its target copied into the caller's buffer. An error return can
// leave info partly filled, so its fields count only when the result is 0.
EcfErrorCode ossFileGetInfoV9(const OSSFileGetInfoParam* param, OSSFileInfo* info)
{
    const EcfFunctionId fid = ECF_FID_ossFileGetInfoV9;
    OSSFuncTrace trc(fid);
    EcfErrorCode rc = ossFileCheckRecord(trc, fid, param);
    if (rc != 0) {
        return trc.exit(rc);
    }
    if (info == nullptr) {
        return trc.exit(ossFileCheckRecord(trc, fid, info));
    }
    const char* path = param->path;
    if (path != nullptr && path[0] != '\0') {
        trc.text(20, path);
    }
    // The quiet flag and the descriptor exist from version 9.5 on.
    const bool current = param->version >= OSS_PARAM_VERSION_V95;
    // Older records are taken as not quiet and without a descriptor, so their fd member is not
    // read and the path decides.
    const bool quiet = current && (param->flags & OSS_FILE_INFO_QUIET) != 0;
    const int32_t fd = current ? param->fd : -1;
    const uint32_t handlerFlags = quiet ? (OSS_SYSERR_NO_ANALYSIS | OSS_SYSERR_MAP_ONLY) : 0;

    // Shared exit for failed system calls: it builds the hints, reports the same four items and
    // closes the trace. The error arrives as a value, so errno is read at the call, before hint
    // building or logging can change it.
    auto handler = [&](EcfFunctionId sysCall, int error, uint32_t probe, uint64_t hintMask) {
        const OSSErrorAnalysisHints hints = ossFileHints(hintMask, path, fd, 0);
        return trc.exit(ossFileSysFail(trc, fid, sysCall, error, probe, handlerFlags, &hints,
                                       OSS_ITEM_STRING(path), OSS_ITEM_SINT(fd),
                                       OSS_ITEM_UINT(param->linkTargetSize),
                                       OSS_ITEM_HEX(param->flags)));
    };

    struct stat st;
    // A descriptor takes precedence: when both are given, the path serves just for tracing and
    // error reports.
    if (fd != -1) {
        if (fstat(fd, &st) != 0) {
            return handler(ECF_SYSCALL_fstat, errno, 40, OSS_ERROR_HINT_FD);
        }
        info->type = 0;
    } else {
        // lstat comes first because stat would describe the target straight away and a link could
        // no longer be recognised.
        if (lstat(path, &st) != 0) {
            return handler(ECF_SYSCALL_lstat, errno, 30, OSS_ERROR_HINT_PATH);
        }
        if (S_ISLNK(st.st_mode)) {
            info->isLink = 1;
            if (param->flags & OSS_FILE_INFO_FOLLOW_LINK) {
                // This overwrites st with the target's data, so type, size, permissions and owner
                // below belong to the target while isLink stays 1. A link whose target is missing
                // fails here with probe 50.
                if (stat(path, &st) != 0) {
                    return handler(ECF_SYSCALL_stat, errno, 50, OSS_ERROR_HINT_PATH);
                }
            } else {
                char* buffer = param->linkTarget;
                const uint32_t bufferSize = param->linkTargetSize;
                // Two bytes are the least that hold one character of the target and the
                // terminator. A link that is not followed therefore needs a buffer even if the
                // caller has no interest in the target.
                if (buffer == nullptr || bufferSize < 2) {
                    rc = ECF_BUFFER_TOO_SMALL;
                    if (!quiet) {
                        ossLog(nullptr, fid, rc, 60, kLevel, 2, OSS_ITEM_STRING(path),
                               OSS_ITEM_UINT(bufferSize));
                    }
                    trc.error(60, rc);
                    return trc.exit(rc);
                }
                info->type = OSS_FILE_TYPE_SYMLINK;
                info->linkTarget = buffer;
                // readlink writes no terminator, so one byte is held back for it. With a
                // bufferSize of 8 it may fill indexes 0 to 6, got is at most 7, and buffer[7] is
                // still inside the buffer.
                const ssize_t got = readlink(path, buffer, bufferSize - 1);
                if (got < 0) {
                    buffer[0] = '\0';
                    return handler(ECF_SYSCALL_readlink, errno, 60, OSS_ERROR_HINT_PATH);
                }
                buffer[got] = '\0';
            }
        }
    }

    // A link described as itself already has its type from the branch above, so it skips this
    // step.
    if (info->type == 0) {
        info->type = fileTypeOf(st.st_mode);
        if (info->type == 0) {
            rc = ECF_FILE_UNKNOWN_FILE_TYPE;
            const uint32_t mode = static_cast<uint32_t>(st.st_mode);
            if (!quiet) {
                ossLog(nullptr, fid, rc, 70, kLevel, 1, OSS_ITEM_HEX(mode));
            }
            trc.error(70, rc);
            return trc.exit(rc);
        }
    }
    info->size = static_cast<uint64_t>(st.st_size);
    // The mask keeps the permission, set-id and sticky bits and drops the file type: 0100644
    // becomes 0644.
    info->permissions = static_cast<uint32_t>(st.st_mode) & 07777u;
    info->uid = static_cast<uint32_t>(st.st_uid);
    info->gid = static_cast<uint32_t>(st.st_gid);
    info->modificationTime = static_cast<int32_t>(st.st_mtime);
    return trc.exit(0);
}

// Removes a file or a link in three steps: the existence test, the refusal of directories, then
// unlink. A failed existence test returns the code of ossPathTest unchanged.
EcfErrorCode ossFileDelete(const char* path)
{
    const EcfFunctionId fid = ECF_FID_ossFileDelete;
    OSSFuncTrace trc(fid);
    trc.text(10, path);
    // The existence test follows links: a link to a missing target counts as
    // missing and stays.
    const OSSPathTestParam test = {OSS_PARAM_VERSION, path, OSS_PATH_TEST_EXISTS, 0};
    EcfErrorCode rc = ossPathTest(&test);
    if (rc != 0) {
        trc.error(20, rc);
        return trc.exit(rc);
    }
    struct stat own;
    struct stat target;
    // A link skips the directory check, so a link to a directory is itself removed and the
    // directory stays. If lstat or stat fails, the condition is false and control goes on to
    // unlink, which reports its own error.
    if (lstat(path, &own) == 0 && !S_ISLNK(own.st_mode) && stat(path, &target) == 0 &&
        S_ISDIR(target.st_mode)) {
        return trc.exit(
            ossFileFail(trc, fid, ECF_FILE_IS_A_DIRECTORY, 30, OSS_ITEM_STRING(path)));
    }
    if (unlink(path) != 0) {
        const OSSErrorAnalysisHints hints = ossFileHints(OSS_ERROR_HINT_PATH, path, -1, 0);
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_unlink, errno, 40, 0, &hints,
                                       OSS_ITEM_STRING(path)));
    }
    return trc.exit(0);
}

// An existing file at newPath is replaced in one step, as rename defines it. A move to another
// file system fails with EXDEV; there is no fallback that copies. The hints name oldPath, while
// the report carries both paths.
EcfErrorCode ossFileRename(const char* oldPath, const char* newPath)
{
    const EcfFunctionId fid = ECF_FID_ossFileRename;
    OSSFuncTrace trc(fid);
    trc.text(10, oldPath);
    trc.text(10, newPath);
    if (rename(oldPath, newPath) != 0) {
        const OSSErrorAnalysisHints hints = ossFileHints(OSS_ERROR_HINT_PATH, oldPath, -1, 0);
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_rename, errno, 20, 0, &hints,
                                       OSS_ITEM_STRING(oldPath), OSS_ITEM_STRING(newPath)));
    }
    return trc.exit(0);
}

// The record is checked before its path is read. A uid or gid equal to the system's -1 leaves that
// id as it is, which is how lchown defines the value.
EcfErrorCode ossFileSetOwnership(const OSSFileSetOwnershipParam* param)
{
    const EcfFunctionId fid = ECF_FID_ossFileSetOwnership;
    OSSFuncTrace trc(fid);
    EcfErrorCode rc = ossFileEnter(trc, fid, param);
    if (rc != 0) {
        return trc.exit(rc);
    }
    trc.text(20, param->path);
    // A symbolic link gets the new owner itself: following it would hand
    // whatever file it points at to the new owner.
    if (lchown(param->path, static_cast<uid_t>(param->uid), static_cast<gid_t>(param->gid)) != 0) {
        const OSSErrorAnalysisHints hints = ossFileHints(OSS_ERROR_HINT_PATH, param->path, -1, 0);
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_lchown, errno, 30, 0, &hints,
                                       OSS_ITEM_STRING(param->path), OSS_ITEM_UINT(param->uid),
                                       OSS_ITEM_UINT(param->gid), OSS_ITEM_HEX(param->reserved)));
    }
    return trc.exit(0);
}

// The current directory belongs to the whole process, so the change also affects relative paths
// used by other threads.
EcfErrorCode ossDirectorySetCurrent(const char* path)
{
    const EcfFunctionId fid = ECF_FID_ossDirectorySetCurrent;
    OSSFuncTrace trc(fid);
    trc.text(10, path);
    if (chdir(path) != 0) {
        const OSSErrorAnalysisHints hints = ossFileHints(OSS_ERROR_HINT_PATH, path, -1, 0);
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_chdir, errno, 20, 0, &hints,
                                       OSS_ITEM_STRING(path)));
    }
    return trc.exit(0);
}

// On entry *size is the capacity of the buffer; on success it becomes the bytes used including the
// terminator, so "/tmp" gives 5. When the buffer is too small it becomes a size to retry with, not
// the exact length needed.
EcfErrorCode ossDirectoryGetCurrent(char* buffer, uint32_t* size)
{
    const EcfFunctionId fid = ECF_FID_ossDirectoryGetCurrent;
    OSSFuncTrace trc(fid);
    // getcwd would allocate a buffer of its own for a NULL one, which this
    // interface could neither return nor free.
    if (buffer == nullptr || size == nullptr) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 10));
    }
    // Kept apart because *size is overwritten before the too-small report, which shows the
    // capacity the caller gave.
    const uint32_t given = *size;
    // A capacity of 0 makes getcwd fail with EINVAL, not ERANGE, so it ends in the system-failure
    // report below and leaves *size alone.
    if (getcwd(buffer, given) == nullptr) {
        const int error = errno;
        if (error == ERANGE) {
            *size = OSS_PATH_BUFFER_SIZE + 1;
            return trc.exit(
                ossFileFail(trc, fid, ECF_BUFFER_TOO_SMALL, 20, OSS_ITEM_UINT(given)));
        }
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_getcwd, error, 30,
                                       OSS_SYSERR_NO_ANALYSIS, nullptr, OSS_ITEM_UINT(given)));
    }
    *size = static_cast<uint32_t>(strlen(buffer)) + 1;
    trc.text(40, buffer);
    return trc.exit(0);
}

// Returns the name of an empty file that already exists, so the caller has to open or replace that
// file and remove it when done. The buffer is left untouched on failure.
EcfErrorCode osstmpnam(char* buffer, uint32_t size)
{
    OSSFuncTrace trc(ECF_FID_osstmpnam);
    if (buffer == nullptr || size < 20) {
        return trc.exit(ECF_BUFFER_TOO_SMALL);
    }
    // The name is taken by creating the file exclusively, so no other
    // process can be handed the same name or slip a file or link under it.
    char name[] = P_tmpdir "/ossXXXXXX";
    // The limit of 20 above suffices for a P_tmpdir of "/tmp", where the name takes 15 bytes with
    // its terminator. This test covers systems with a longer directory.
    if (sizeof name > size) {
        return trc.exit(ECF_BUFFER_TOO_SMALL);
    }
    // mkstemp replaces the six X characters in place, so the name must be a writable array and its
    // length does not change.
    const int fd = mkstemp(name);
    if (fd < 0) {
        return trc.exit(ECF_FAILED);
    }
    (void)close(fd);
    memcpy(buffer, name, sizeof name);
    trc.text(10, buffer);
    return trc.exit(0);
}

// Follows links, so a link to a regular file counts as one. False also covers a null path and a
// failed stat, for example for lack of search permission, and so does not prove that the file is
// absent.
bool ossIsFile(const char* path)
{
    struct stat st;
    return path != nullptr && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Follows links in the same way as ossIsFile: a link to a directory is reported as a directory.
bool ossIsDirectory(const char* path)
{
    struct stat st;
    return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, so the link is examined and not its target. A link to a directory therefore gives
// true both here and in ossIsDirectory, and a link with a missing target still gives true.
bool ossIsSymbolicLink(const char* path)
{
    struct stat st;
    return path != nullptr && lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}
