// ossFileLinux.cpp - OSSHFile, ossPathTest and ossFileSetPermissions on Linux.
//
// Every operation follows the same pattern: trace entry, check the parameter
// record, call the system, and on failure hand the error number to
// ossSystemErrorHandler (which maps it, writes the one log record and starts
// the self-diagnosis) or, for failures found by this code itself, write one
// log record at the probe of that failure point.  Interrupted calls are
// repeated for open, write, fcntl, fsync and access, never for read or close.
//
// The file is built with 64-bit file offsets, so the 32-bit build handles
// files and locks beyond 2 GiB exactly as the 64-bit build does.
#define _FILE_OFFSET_BITS 64

#include "ossFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossError.h"
#include "ossFileInternal.h"
#include "ossLog.h"
#include "ossLogItems.h"
#include "ossParam.h"
#include "ossSafeOpen.h"
#include "ossFuncTrace.h"
#include "ossUser.h"

namespace {

const uint32_t kLevel = OSS_FILE_LOG_LEVEL;
// How many leading bytes of a buffer that failed to be written are shown.
const uint32_t kWritePrefixBytes = 8;

// The first bytes of a buffer as hexadecimal digits, terminated.
void formatHexPrefix(const void* buffer, uint32_t length, char* out)
{
    static const char digits[] = "0123456789ABCDEF";
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    const uint32_t shown = length < kWritePrefixBytes ? length : kWritePrefixBytes;
    for (uint32_t i = 0; i < shown; ++i) {
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 0xF];
    }
    *out = '\0';
}

// Switches a root process to its non-root user for the life of the object and
// switches back on every way out.  ossSetEffectiveUID answers 0 when it
// switched, ECF_SEC_INVALID_USER when no switch is needed (the open goes on
// as the current user), anything else when it failed.
class EffectiveUserSwitch {
public:
    EffectiveUserSwitch() = default;
    EffectiveUserSwitch(const EffectiveUserSwitch&) = delete;
    EffectiveUserSwitch& operator=(const EffectiveUserSwitch&) = delete;

    // Returns 0 when the open may go on (switched or not needed), else the
    // code of the failed switch.
    EcfErrorCode begin()
    {
        const EcfErrorCode rc = ossSetEffectiveUID(&m_saved);
        if (rc == 0) {
            m_switched = true;
            return 0;
        }
        return rc == ECF_SEC_INVALID_USER ? 0 : rc;
    }

    ~EffectiveUserSwitch()
    {
        if (!m_switched) {
            return;
        }
        const EcfErrorCode rc = ossRestoreEffectiveUID(m_saved);
        if (rc != 0) {
            // A failed restore does not change the open's result.
            ossLog(nullptr, ECF_FID_OSSHFile_open, rc, 130, OSS_LOG_LEVEL_WARNING, 1,
                   OSS_ITEM_UINT(m_saved));
        }
    }

private:
    uint32_t m_saved = 0;
    bool m_switched = false;
};

// fsync, repeated while interrupted, traced and reported under the
// identifier of OSSHFile::sync.
EcfErrorCode syncDescriptor(int32_t fd)
{
    OSSFuncTrace trc(ECF_FID_OSSHFile_sync);
    int result;
    do {
        result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return trc.exit(0);
    }
    return trc.exit(ossFileFdFail(trc, ECF_FID_OSSHFile_sync, ECF_SYSCALL_fsync, errno, 10, fd));
}

}  // namespace

EcfErrorCode OSSHFile::open(const OSSFileOpenParam* param)
{
    const EcfFunctionId fid = ECF_FID_OSSHFile_open;
    OSSFuncTrace trc(fid);
    EcfErrorCode rc = ossFileEnter(trc, fid, param);
    if (rc != 0) {
        return trc.exit(rc);
    }

    int openFlags = 0;
    bool creating = false;
    switch (param->disposition) {
    case OSS_FILE_OPEN_EXISTING: break;
    case OSS_FILE_OPEN_ALWAYS: openFlags |= O_CREAT; creating = true; break;
    case OSS_FILE_TRUNCATE_EXISTING: openFlags |= O_TRUNC; break;
    case OSS_FILE_CREATE_NEW: openFlags |= O_CREAT | O_EXCL; creating = true; break;
    case OSS_FILE_CREATE_ALWAYS: openFlags |= O_CREAT | O_TRUNC; creating = true; break;
    default: return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 40));
    }
    switch (param->access) {
    case OSS_FILE_ACCESS_READ: openFlags |= O_RDONLY; break;
    case OSS_FILE_ACCESS_WRITE: openFlags |= O_WRONLY; break;
    case OSS_FILE_ACCESS_READWRITE: openFlags |= O_RDWR; break;
    default: return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 50));
    }
    if (param->disposition == OSS_FILE_TRUNCATE_EXISTING && param->access == OSS_FILE_ACCESS_READ) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 60));
    }
    if (creating && param->permissions == 0) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 70));
    }
    const char* path = param->path;
    if (path == nullptr) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 20));
    }
    trc.text(30, path);

    // Whether the path exists decides the two pre-checks and whether this
    // open creates the file.  A link to a missing file counts as missing.
    const OSSPathTestParam test = {OSS_PARAM_VERSION, path, OSS_PATH_TEST_EXISTS, 0};
    const bool existed = ossPathTest(&test) == 0;
    if (!existed && param->disposition == OSS_FILE_OPEN_EXISTING) {
        return trc.exit(ossFileFail(trc, fid, ECF_FILE_DOESNT_EXIST, 80, OSS_ITEM_STRING(path)));
    }
    if (existed && param->disposition == OSS_FILE_CREATE_NEW) {
        return trc.exit(ossFileFail(trc, fid, ECF_FILE_EXISTS, 90, OSS_ITEM_STRING(path)));
    }

    if (param->flags & OSS_FILE_FLAG_SYNC) {
        openFlags |= O_SYNC;
    }

    // Declared before the open so that its destructor restores the effective
    // user after every return below.
    EffectiveUserSwitch userSwitch;
    if (param->flags & OSS_FILE_FLAG_AS_SAFE_USER) {
        rc = userSwitch.begin();
        if (rc != 0) {
            trc.error(120, rc);
            return trc.exit(rc);
        }
    }

    // A file this open creates or empties may sit in a folder that others
    // write: the safe open (never through a link, never into another user's
    // file, never blocking on a FIFO, a new file created exclusively).  An
    // existing file that is only opened is opened without blocking, so that
    // a FIFO at the name cannot hang the caller; a reader that needs a
    // regular file checks the descriptor (ossFileCopy does).  An open as the
    // safe user runs with a non-root user's rights on a file that users
    // share (the diagnostic log): the file's mode decides who may write it.
    int fd;
    if (param->disposition != OSS_FILE_OPEN_EXISTING) {
        const uint32_t options = (param->flags & OSS_FILE_FLAG_AS_SAFE_USER) ? static_cast<uint32_t>(OSS_SAFE_SHARED) : 0u;
        fd = ossSafeOpen(path, openFlags, static_cast<mode_t>(param->permissions), options);
    } else {
        do {
            fd = ::open(path, openFlags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        } while (fd < 0 && errno == EINTR);
        const int status = fd < 0 ? 0 : fcntl(fd, F_GETFL);
        if (fd >= 0 && (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)) {
            const int error = errno;
            (void)::close(fd);
            fd = -1;
            errno = error;
        }
    }
    if (fd < 0) {
        const int error = errno;
        const OSSErrorAnalysisHints hints =
            ossFileHints(OSS_ERROR_HINT_PATH | OSS_ERROR_HINT_IO, path, -1, 0);
        const uint32_t shownFlags = static_cast<uint32_t>(openFlags);
        return trc.exit(ossFileSysFail(
            trc, fid, ECF_SYSCALL_open, error, 100, 0, &hints, OSS_ITEM_STRING(path),
            OSS_ITEM_HEX(param->disposition), OSS_ITEM_HEX(param->access),
            OSS_ITEM_HEX(param->flags), OSS_ITEM_HEX(param->permissions),
            OSS_ITEM_HEX(param->reserved), OSS_ITEM_HEX(shownFlags)));
    }

    // A file this open created gets exactly the requested mode, whatever the
    // creation mask.  The mode is set on the descriptor, so that nothing can
    // swap the path for another file in between.
    if (creating && !existed) {
        if (fchmod(fd, static_cast<mode_t>(param->permissions)) != 0) {
            const int error = errno;
            (void)unlink(path);
            (void)::close(fd);
            const OSSErrorAnalysisHints hints =
                ossFileHints(OSS_ERROR_HINT_PATH | OSS_ERROR_HINT_IO, path, -1, 0);
            return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_fchmod, error, 110, 0, &hints,
                                           OSS_ITEM_STRING(path),
                                           OSS_ITEM_HEX(param->permissions)));
        }
    }

    m_fd = fd;

    if (param->flags & OSS_FILE_FLAG_REMOVE_NAME) {
        if (unlink(path) != 0) {
            // Some file systems refuse to remove the name of a file with
            // unwritten data; force it out and try once more.
            (void)syncDescriptor(fd);
            if (unlink(path) != 0) {
                const int32_t error = errno;
                uint32_t severity = kLevel;
                const EcfErrorCode mapped =
                    ossErrorMapSystem(fid, 105, ECF_SYSCALL_unlink, error, &severity);
                const uint32_t shownFlags = static_cast<uint32_t>(openFlags);
                ossLog(nullptr, fid, 0, 105, severity, 5, OSS_ITEM_SINT(error),
                       OSS_ITEM_HEX(mapped), OSS_ITEM_STRING(path),
                       OSS_ITEM_HEX(param->permissions), OSS_ITEM_HEX(shownFlags));
                trc.error(105, mapped);
                // The handle keeps its descriptor; the caller closes it.
                return trc.exit(mapped);
            }
        }
    }
    return trc.exit(0);
}

EcfErrorCode OSSHFile::read(const OSSFileReadParam* param, void* buffer, uint32_t* count)
{
    const EcfFunctionId fid = ECF_FID_OSSHFile_read;
    OSSFuncTrace trc(fid);
    uint32_t ignored = 0;
    if (count == nullptr) {
        count = &ignored;
    }
    *count = 0;
    EcfErrorCode rc = ossFileEnter(trc, fid, param);
    if (rc != 0) {
        return trc.exit(rc);
    }

    const uint32_t length = param->length;
    const ssize_t got = ::read(m_fd, buffer, length);
    if (got >= 0) {
        *count = static_cast<uint32_t>(got);
        if (*count < length) {
            // End of file: a normal outcome for the callers, not logged.
            trc.data(50, count, sizeof *count, &length, sizeof length);
            return trc.exit(ECF_FILE_EOF);
        }
        return trc.exit(0);
    }

    const int error = errno;
    const int32_t fd = m_fd;
    struct stat st;
    if (error == EBADF && fstat(fd, &st) == 0) {
        // The descriptor is valid, so it is not open for reading.
        rc = ECF_ACCESS_DENIED;
        ossLogRC(nullptr, fid, ECF_SYSCALL_read, rc, 0, 30, kLevel, OSS_LOG_ARGS(1),
                 OSS_ITEM_SINT(fd));
        trc.error(30, rc);
        return trc.exit(rc);
    }
    const OSSErrorAnalysisHints hints =
        ossFileHints(OSS_ERROR_HINT_FD | OSS_ERROR_HINT_TRANSFER, nullptr, fd, length);
    return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_read, error, 40, 0, &hints,
                                   OSS_ITEM_SINT(fd), OSS_ITEM_UINT(length)));
}

EcfErrorCode OSSHFile::write(const OSSFileWriteParam* param, uint32_t* count)
{
    const EcfFunctionId fid = ECF_FID_OSSHFile_write;
    OSSFuncTrace trc(fid);
    uint32_t ignored = 0;
    if (count == nullptr) {
        count = &ignored;
    }
    *count = 0;
    EcfErrorCode rc = ossFileEnter(trc, fid, param);
    if (rc != 0) {
        return trc.exit(rc);
    }

    const uint32_t length = param->length;
    if (length == 0) {
        return trc.exit(0);
    }
    const char* next = static_cast<const char*>(param->buffer);
    uint32_t remaining = length;
    uint32_t total = 0;
    int error = 0;
    while (remaining > 0) {
        errno = 0;
        const ssize_t put = ::write(m_fd, next, remaining);
        if (put > 0) {
            next += put;
            remaining -= static_cast<uint32_t>(put);
            total += static_cast<uint32_t>(put);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        error = errno;  // 0: the system took nothing and reported nothing
        break;
    }

    if (error != 0) {
        // The buffer may hold secrets (password files are written through
        // here), so the record shows its length and the first bytes only as
        // hexadecimal digits, never as text.
        const int32_t fd = m_fd;
        char prefix[2 * kWritePrefixBytes + 1];
        formatHexPrefix(param->buffer, length, prefix);
        const OSSErrorAnalysisHints hints =
            ossFileHints(OSS_ERROR_HINT_FD | OSS_ERROR_HINT_TRANSFER, nullptr, fd, length);
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_write, error, 40, 0, &hints,
                                       OSS_ITEM_SINT(fd), OSS_ITEM_STRING(prefix),
                                       OSS_ITEM_UINT(length), OSS_ITEM_HEX(param->reserved)));
    }

    *count = total;
    if (total < length) {
        return trc.exit(ossFileFail(trc, fid, ECF_FILE_INCOMPLETE_WRITE, 60,
                                    OSS_ITEM_UINT(length), OSS_ITEM_UINT(total)));
    }
    return trc.exit(0);
}

EcfErrorCode OSSHFile::seek(const OSSFileSeekParam* param, uint64_t* position)
{
    const EcfFunctionId fid = ECF_FID_OSSHFile_seek;
    OSSFuncTrace trc(fid);
    EcfErrorCode rc = ossFileEnter(trc, fid, param);
    if (rc != 0) {
        return trc.exit(rc);
    }

    const int32_t fd = m_fd;
    int64_t base = 0;
    if (param->origin == OSS_FILE_SEEK_CURRENT || param->origin == OSS_FILE_SEEK_END) {
        const off_t at = lseek(fd, 0, param->origin == OSS_FILE_SEEK_CURRENT ? SEEK_CUR : SEEK_END);
        if (at < 0) {
            return trc.exit(ossFileFdFail(trc, fid, ECF_SYSCALL_lseek, errno, 50, fd));
        }
        base = at;
    } else if (param->origin != OSS_FILE_SEEK_BEGIN) {
        return trc.exit(
            ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 40, OSS_ITEM_UINT(param->origin)));
    }

    int64_t target = base + param->offset;
    if (target < 0) {
        target = 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return trc.exit(ossFileFdFail(trc, fid, ECF_SYSCALL_fstat, errno, 60, fd));
    }
    if (target > static_cast<int64_t>(st.st_size)) {
        return trc.exit(
            ossFileFail(trc, fid, ECF_FILE_SEEK_BEYOND_EOF, 70, OSS_ITEM_SINT(target)));
    }
    const off_t at = lseek(fd, static_cast<off_t>(target), SEEK_SET);
    if (at < 0) {
        return trc.exit(ossFileFdFail(trc, fid, ECF_SYSCALL_lseek, errno, 80, fd));
    }
    const uint64_t reached = static_cast<uint64_t>(at);
    if (position != nullptr) {
        *position = reached;
    }
    trc.data(80, &reached, sizeof reached);
    return trc.exit(0);
}

EcfErrorCode OSSHFile::getSize(uint64_t* size)
{
    const EcfFunctionId fid = ECF_FID_OSSHFile_getSize;
    OSSFuncTrace trc(fid);
    const int32_t fd = m_fd;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return trc.exit(ossFileFdFail(trc, fid, ECF_SYSCALL_fstat, errno, 10, fd));
    }
    const uint64_t bytes = static_cast<uint64_t>(st.st_size);
    if (size != nullptr) {
        *size = bytes;
    }
    trc.data(30, &bytes, sizeof bytes);
    return trc.exit(0);
}

EcfErrorCode OSSHFile::setSize(const OSSFileSetSizeParam* param)
{
    const EcfFunctionId fid = ECF_FID_OSSHFile_setSize;
    OSSFuncTrace trc(fid);
    EcfErrorCode rc = ossFileEnter(trc, fid, param);
    if (rc != 0) {
        return trc.exit(rc);
    }
    if (param->flags != 0) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 30));
    }

    const int32_t fd = m_fd;
    const uint64_t newSize = param->size;
    const OSSErrorAnalysisHints hints = ossFileHints(OSS_ERROR_HINT_FD, nullptr, fd, 0);
    auto handler = [&](EcfFunctionId sysCall, int error, uint32_t probe) {
        return trc.exit(ossFileSysFail(trc, fid, sysCall, error, probe, 0, &hints,
                                       OSS_ITEM_SINT(fd), OSS_ITEM_UINT(newSize),
                                       OSS_ITEM_HEX(param->flags)));
    };

    struct stat st;
    if (fstat(fd, &st) != 0) {
        return handler(ECF_SYSCALL_fstat, errno, 40);
    }
    const uint64_t current = static_cast<uint64_t>(st.st_size);
    if (newSize == current) {
        return trc.exit(0);
    }
    if (newSize > current) {
        // Grow by writing one zero byte at the new last position; the
        // position is left at the new end.
        if (lseek(fd, static_cast<off_t>(newSize - 1), SEEK_SET) < 0) {
            return handler(ECF_SYSCALL_lseek, errno, 70);
        }
        const char zero = 0;
        ssize_t put;
        do {
            put = ::write(fd, &zero, 1);
        } while (put < 0 && errno == EINTR);
        if (put != 1) {
            return handler(ECF_SYSCALL_write, put < 0 ? errno : EIO, 80);
        }
        return trc.exit(0);
    }
    if (ftruncate(fd, static_cast<off_t>(newSize)) != 0) {
        const int error = errno == EACCES ? EBADF : errno;
        return handler(ECF_SYSCALL_ftruncate, error, 90);
    }
    return trc.exit(0);
}

EcfErrorCode OSSHFile::lock(const OSSFileLockParam* param)
{
    const EcfFunctionId fid = ECF_FID_OSSHFile_lock;
    OSSFuncTrace trc(fid);
    EcfErrorCode rc = ossFileEnter(trc, fid, param);
    if (rc != 0) {
        return trc.exit(rc);
    }

    struct flock region = {};
    if (param->kind == OSS_FILE_LOCK_EXCLUSIVE) {
        region.l_type = F_WRLCK;
    } else if (param->kind == OSS_FILE_LOCK_SHARED) {
        region.l_type = F_RDLCK;
    } else {
        return trc.exit(
            ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 40, OSS_ITEM_UINT(param->kind)));
    }
    int command;
    if (param->waitMode == OSS_FILE_LOCK_WAIT) {
        command = F_SETLKW;
    } else if (param->waitMode == OSS_FILE_LOCK_NOWAIT) {
        command = F_SETLK;
    } else {
        return trc.exit(
            ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 50, OSS_ITEM_UINT(param->waitMode)));
    }
    // The whole file, including later growth.
    region.l_whence = SEEK_SET;
    region.l_start = 0;
    region.l_len = 0;

    const int32_t fd = m_fd;
    int result;
    do {
        result = fcntl(fd, command, &region);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int32_t shownCommand = command;
        const OSSErrorAnalysisHints hints = ossFileHints(OSS_ERROR_HINT_FD, nullptr, fd, 0);
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_fcntl, errno, 60, 0, &hints,
                                       OSS_ITEM_SINT(fd), OSS_ITEM_SINT(shownCommand),
                                       OSS_ITEM_UINT(param->kind),
                                       OSS_ITEM_UINT(param->waitMode)));
    }
    return trc.exit(0);
}

EcfErrorCode OSSHFile::unlock()
{
    const EcfFunctionId fid = ECF_FID_OSSHFile_unlock;
    OSSFuncTrace trc(fid);
    struct flock region = {};
    region.l_type = F_UNLCK;
    region.l_whence = SEEK_SET;
    region.l_start = 0;
    region.l_len = 0;
    const int32_t fd = m_fd;
    int result;
    do {
        result = fcntl(fd, F_SETLK, &region);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        return trc.exit(ossFileFdFail(trc, fid, ECF_SYSCALL_fcntl, errno, 10, fd));
    }
    return trc.exit(0);
}

EcfErrorCode OSSHFile::map(const OSSFileMapParam* param, void** address)
{
    const EcfFunctionId fid = ECF_FID_OSSHFile_map;
    OSSFuncTrace trc(fid);
    EcfErrorCode rc = ossFileEnter(trc, fid, param);
    if (rc != 0) {
        return trc.exit(rc);
    }

    int protection;
    int mapFlags;
    switch (param->mode) {
    case OSS_FILE_MAP_READ_SHARED: protection = PROT_READ; mapFlags = MAP_SHARED; break;
    case OSS_FILE_MAP_READWRITE_SHARED:
        protection = PROT_READ | PROT_WRITE;
        mapFlags = MAP_SHARED;
        break;
    case OSS_FILE_MAP_COPY_ON_WRITE:
        protection = PROT_READ | PROT_WRITE;
        mapFlags = MAP_PRIVATE;
        break;
    default:
        return trc.exit(
            ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 30, OSS_ITEM_UINT(param->mode)));
    }
    void* wanted = address != nullptr ? *address : nullptr;
    if (wanted != nullptr) {
        mapFlags |= MAP_FIXED;
    }

    const int32_t fd = m_fd;
    void* mapped = mmap(wanted, param->length, protection, mapFlags, fd, 0);
    if (mapped == MAP_FAILED) {
        const int error = errno;
        if (address != nullptr) {
            *address = nullptr;
        }
        const int32_t shownProtection = protection;
        const int32_t shownFlags = mapFlags;
        const OSSErrorAnalysisHints hints = ossFileHints(OSS_ERROR_HINT_FD, nullptr, fd, 0);
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_mmap, error, 40, 0, &hints,
                                       OSS_ITEM_SINT(fd), OSS_ITEM_UINT(param->length),
                                       OSS_ITEM_UINT(param->mode), OSS_ITEM_HEX(param->reserved),
                                       OSS_ITEM_HEX(shownProtection), OSS_ITEM_HEX(shownFlags)));
    }
    m_mapLength = param->length;
    m_mapAddress = mapped;
    trc.data(50, &m_mapLength, sizeof m_mapLength);
    trc.data(90, &m_mapAddress, sizeof m_mapAddress);
    if (address != nullptr) {
        *address = mapped;
    }
    return trc.exit(0);
}

EcfErrorCode OSSHFile::unmap(void* address)
{
    const EcfFunctionId fid = ECF_FID_OSSHFile_unmap;
    OSSFuncTrace trc(fid);
    if (address == nullptr) {
        address = m_mapAddress;
    }
    if (munmap(address, m_mapLength) != 0) {
        const int32_t fd = m_fd;
        const uint32_t length = m_mapLength;
        const OSSErrorAnalysisHints hints = ossFileHints(OSS_ERROR_HINT_FD, nullptr, fd, 0);
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_munmap, errno, 20, 0, &hints,
                                       OSS_ITEM_SINT(fd), OSS_ITEM_UINT(length),
                                       OSS_ITEM_HEX(address)));
    }
    m_mapLength = 0;
    m_mapAddress = nullptr;
    return trc.exit(0);
}

EcfErrorCode OSSHFile::sync()
{
    return syncDescriptor(m_fd);
}

EcfErrorCode OSSHFile::close()
{
    const EcfFunctionId fid = ECF_FID_OSSHFile_close;
    OSSFuncTrace trc(fid);
    const int32_t fd = m_fd;
    // Closed once: after an interruption the descriptor is already released.
    if (::close(fd) != 0) {
        return trc.exit(ossFileFdFail(trc, fid, ECF_SYSCALL_close, errno, 10, fd));
    }
    m_fd = -1;
    // The mapping stays usable; the handle only forgets it.
    m_mapLength = 0;
    m_mapAddress = nullptr;
    return trc.exit(0);
}

EcfErrorCode ossPathTest(const OSSPathTestParam* param)
{
    const EcfFunctionId fid = ECF_FID_ossPathTest;
    OSSFuncTrace trc(fid);
    EcfErrorCode rc = ossFileEnter(trc, fid, param);
    if (rc != 0) {
        return trc.exit(rc);
    }
    trc.text(10, param->path);

    int mode = 0;
    if (param->testBits & OSS_PATH_TEST_READ) mode |= R_OK;
    if (param->testBits & OSS_PATH_TEST_WRITE) mode |= W_OK;
    if (param->testBits & OSS_PATH_TEST_EXECUTE) mode |= X_OK;
    if (mode == 0) mode = F_OK;

    int result;
    do {
        result = access(param->path, mode);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return trc.exit(0);
    }
    const int32_t error = errno;
    if (error == ENOENT) {
        trc.data(20, &error, sizeof error);
        return trc.exit(ECF_FILE_DOESNT_EXIST);
    }
    if (error == EACCES) {
        trc.data(30, &error, sizeof error);
        return trc.exit(ECF_ACCESS_DENIED);
    }
    const int32_t shownMode = mode;
    return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_access, error, 40,
                                   OSS_SYSERR_NO_ANALYSIS, nullptr, OSS_ITEM_STRING(param->path),
                                   OSS_ITEM_HEX(param->testBits), OSS_ITEM_HEX(param->reserved),
                                   OSS_ITEM_HEX(shownMode)));
}

EcfErrorCode ossFileSetPermissions(const char* path, uint32_t permissions)
{
    const EcfFunctionId fid = ECF_FID_ossFileSetPermissions;
    OSSFuncTrace trc(fid);
    if (permissions == 0) {
        permissions = 0640;
    }
    trc.text(10, path);
    trc.data(10, &permissions, sizeof permissions);
    if (chmod(path, static_cast<mode_t>(permissions)) != 0) {
        const OSSErrorAnalysisHints hints =
            ossFileHints(OSS_ERROR_HINT_PATH | OSS_ERROR_HINT_IO, path, -1, 0);
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_chmod, errno, 20, 0, &hints,
                                       OSS_ITEM_STRING(path), OSS_ITEM_HEX(permissions)));
    }
    return trc.exit(0);
}
