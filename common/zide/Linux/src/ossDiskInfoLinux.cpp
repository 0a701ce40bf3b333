// ossDiskInfoLinux.cpp - the mount listing and the disk information on Linux:
// /proc/mounts through the mntent functions, statfs64 and stat64, and the
// inode-flags request that tells ext4 from ext3.
//
// Built with 64-bit file offsets so that the 32-bit build reports sizes and
// device numbers of large file systems whole.
#define _FILE_OFFSET_BITS 64
// Makes the explicit 64-bit names used below (statfs64, fstatfs64, stat64, fstat64) visible. Like
// the define above it, it has to stay ahead of the first include, because the C library reads
// these macros when its first header is pulled in.
#define _LARGEFILE64_SOURCE 1

#include "ossDiskInfo.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <mntent.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossError.h"
#include "ossFuncTrace.h"
#include "ossLog.h"
#include "ossLogItems.h"
#include "ossString.h"

namespace {

const char kMountTable[] = "/proc/mounts";

// The inode-flags request of this build's ABI: the size in the request is
// that of a long.  The 32-bit value is what a 32-bit program must send; the
// 64-bit one is the native request, which the 32-bit value does not match.
#if defined(ZUR_BUILD_32)
const unsigned long kGetFlagsRequest = 0x80046601ul;
#else
const unsigned long kGetFlagsRequest = 0x80086601ul;
#endif
// Stops the build when ZUR_BUILD_32 and the compiler's target disagree about the size of a long.
// With the wrong request the ioctl would merely fail at run time, and ext4 would quietly be
// reported as ext3.
static_assert(kGetFlagsRequest == FS_IOC_GETFLAGS, "the request of this build's ABI");
const unsigned long kExtentsFlag = 0x80000ul;

// Rounds up, so a partly filled megabyte counts as a whole one: 256 blocks of 4096 bytes give 1,
// 257 blocks give 2, and 0 blocks stay 0. The byte product must fit in 64 bits.
uint64_t roundedMegabytes(uint64_t blocks, uint64_t blockSize)
{
    return (blocks * blockSize + 1048575u) / 1048576u;
}

void copyText(char* out, size_t size, const char* text)
{
    // The text goes through "%s" and is never the format itself, so a percent sign in a mount path
    // or device name is copied literally. A null text becomes an empty string.
    ossSnprintf(out, static_cast<unsigned int>(size), "%s", text != nullptr ? text : "");
}

}  // namespace

// --- mount listing ------------------------------------------------------------

OSSMountListing::~OSSMountListing()
{
    // end() reports a sequence error on a closed listing, so it is called only when a stream is
    // still held. A destructor has no way to hand on the result, hence the discard.
    if (m_open) {
        (void)end();
    }
}

// Opens the mount table for a begin, getNext, end sequence. A second begin without an end in
// between is refused, which keeps the stream already held from being overwritten and leaked.
EcfErrorCode OSSMountListing::begin()
{
    const EcfFunctionId fid = ECF_FID_OSSMountListing_begin;
    OSSFuncTrace trc(fid);
    if (m_open) {
        ossLog(nullptr, fid, ECF_INVALID_INVOCATION_SEQUENCE, 10, OSS_LOG_LEVEL_INFO, 0);
        trc.error(10, ECF_INVALID_INVOCATION_SEQUENCE);
        return trc.exit(ECF_INVALID_INVOCATION_SEQUENCE);
    }
    FILE* stream = setmntent(kMountTable, "re");
    if (stream == nullptr) {
        // errno is saved first because the mapping and logging calls that follow may change it.
        const int error = errno;
        const EcfErrorCode rc = ossErrorMapSystem(fid, 20, ECF_SYSCALL_fopen, error, nullptr);
        ossLogSysRC(nullptr, fid, ECF_SYSCALL_fopen, error, rc, 20, OSS_LOG_LEVEL_INFO,
                    OSS_LOG_ARGS(1), OSS_ITEM_STRING(kMountTable));
        trc.error(20, rc);
        return trc.exit(rc);
    }
    // The members change only after the open succeeded, so a failed begin leaves the listing
    // closed and it can be tried again.
    m_stream = stream;
    m_open = true;
    return trc.exit(0);
}

// Delivers one mount table row per call, with its sizes. ECF_FILE_EOF is the normal end of the
// loop, although it is logged and traced like an error.
EcfErrorCode OSSMountListing::getNext(const OSSMountListingGetParam* param, OSSMountInfo* info)
{
    const EcfFunctionId fid = ECF_FID_OSSMountListing_getNext;
    OSSFuncTrace trc(fid);
    EcfErrorCode rc = ossCheckParamRecord(fid, param);
    // A null info is passed to the same check as param only to obtain the matching error code. A
    // non-null info is not checked here.
    if (rc == 0 && info == nullptr) {
        rc = ossCheckParamRecord(fid, info);
    }
    if (rc != 0) {
        trc.error(param == nullptr || info == nullptr ? 1111 : 1112, rc);
        return trc.exit(rc);
    }
    if (!m_open || param->reserved != 0) {
        ossLog(nullptr, fid, ECF_INVALID_INVOCATION_SEQUENCE, 20, OSS_LOG_LEVEL_INFO, 0);
        trc.error(20, ECF_INVALID_INVOCATION_SEQUENCE);
        return trc.exit(ECF_INVALID_INVOCATION_SEQUENCE);
    }
    struct mntent entry;
    // The strings in entry point into this buffer and die with the call, which is why they are
    // copied into info.
    char buffer[4096];
    if (getmntent_r(m_stream, &entry, buffer, sizeof buffer) == nullptr) {
        ossLog(nullptr, fid, ECF_FILE_EOF, 30, OSS_LOG_LEVEL_INFO, 0);
        trc.error(30, ECF_FILE_EOF);
        return trc.exit(ECF_FILE_EOF);
    }
    // The texts are copied before the statfs64 call. If that call fails, the caller still learns
    // which mount was affected, while the size fields keep their previous contents. The row has
    // been consumed by then, so the next getNext moves on to the following mount.
    copyText(info->mountPoint, sizeof info->mountPoint, entry.mnt_dir);
    copyText(info->device, sizeof info->device, entry.mnt_fsname);
    copyText(info->fsType, sizeof info->fsType, entry.mnt_type);
    struct statfs64 fs;
    if (statfs64(entry.mnt_dir, &fs) != 0) {
        const int error = errno;
        rc = ossErrorMapSystem(fid, 90, ECF_SYSCALL_statvfs, error, nullptr);
        ossLogSysRC(nullptr, fid, ECF_SYSCALL_statvfs, error, rc, 90, OSS_LOG_LEVEL_INFO,
                    OSS_LOG_ARGS(1), OSS_ITEM_STRING(entry.mnt_dir));
        trc.error(90, rc);
        return trc.exit(rc);
    }
    info->blockSize = static_cast<uint32_t>(fs.f_bsize);
    info->totalMB = roundedMegabytes(fs.f_blocks, fs.f_bsize);
    // f_bavail counts the blocks open to unprivileged users, so space reserved for root is not
    // included.
    info->availableMB = roundedMegabytes(fs.f_bavail, fs.f_bsize);
    return trc.exit(0);
}

EcfErrorCode OSSMountListing::end()
{
    const EcfFunctionId fid = ECF_FID_OSSMountListing_end;
    OSSFuncTrace trc(fid);
    if (!m_open) {
        ossLog(nullptr, fid, ECF_INVALID_INVOCATION_SEQUENCE, 10, OSS_LOG_LEVEL_INFO, 0);
        trc.error(10, ECF_INVALID_INVOCATION_SEQUENCE);
        return trc.exit(ECF_INVALID_INVOCATION_SEQUENCE);
    }
    if (fclose(m_stream) != 0) {
        const int error = errno;
        const EcfErrorCode rc = ossErrorMapSystem(fid, 20, ECF_SYSCALL_fclose, error, nullptr);
        const void* handle = m_stream;
        ossLogSysRC(nullptr, fid, ECF_SYSCALL_fclose, error, rc, 20, OSS_LOG_LEVEL_INFO,
                    OSS_LOG_ARGS(1), OSS_ITEM_HEX(handle));
        trc.error(20, rc);
        return trc.exit(rc);
    }
    // Clearing both members returns the listing to its initial state: the destructor has nothing
    // left to do and begin may be called again.
    m_stream = nullptr;
    m_open = false;
    return trc.exit(0);
}

// --- disk information ---------------------------------------------------------

void ossCheckForEXT4FS(const OSSGetDiskInfoParam* param, OSSDiskInfo* info, bool useDescriptor)
{
    // ext3 and ext4 report the same type number through statfs, so the type is refined by looking
    // for the extents flag on the file itself. Any failure is silent and leaves fsType as the
    // caller set it.
    int fd = -1;
    if (useDescriptor) {
        fd = param->fd;
    } else {
        // Never blocks on a FIFO and never becomes a controlling terminal.
        do {
            fd = open(param->path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            return;
        }
    }
    unsigned long flags = 0;
    if (ioctl(fd, kGetFlagsRequest, &flags) == 0 && (flags & kExtentsFlag) != 0) {
        info->fsType.value = OSS_FS_EXT4;
    }
    // Only a descriptor opened here is closed; the one in param still belongs to the caller.
    if (!useDescriptor) {
        ::close(fd);
    }
}

EcfErrorCode ossGetDiskInfo(const OSSGetDiskInfoParam* param, OSSDiskInfo* info)
{
    const EcfFunctionId fid = ECF_FID_ossGetDiskInfo;
    OSSFuncTrace trc(fid);
    EcfErrorCode rc = ossCheckParamRecord(fid, param);
    if (rc != 0) {
        trc.error(param == nullptr ? 1111 : 1112, rc);
        return trc.exit(rc);
    }
    if (info == nullptr) {
        return trc.exit(ECF_INVALID_PARAMETER);
    }
    // The two versions are judged separately: param's decides which inputs are read and which
    // outputs are produced, info's decides whether failAll touches fsType and mountPoint.
    const bool current = param->version >= OSS_PARAM_VERSION_V95;
    const bool recordCurrent = info->version >= OSS_PARAM_VERSION_V95;
    const uint32_t flags = param->flags;
    const char* path = param->path;
    // -1 means that path is used; any other descriptor takes precedence over path. A param older
    // than V95 is treated as having no descriptor.
    const int32_t fd = current ? param->fd : -1;
    const bool quiet = current && (flags & OSS_DISKINFO_QUIET) != 0;

    // Values are cleared, but an rc is preset only for deviceType and fsType. The rc of a field
    // that was not requested may therefore still be what the caller passed in.
    info->blockSize.value = 0;
    info->totalSize.value = 0;
    info->freeSize.value = 0;
    info->inodes.value = 0;
    info->fsid.value = 0;
    info->ioOption.value = 0;
    info->deviceType.value = 0;
    info->deviceType.rc = ECF_NOT_SUPPORTED;
    if (current) {
        info->fsType.value = 0;
        info->fsType.rc = ECF_NOT_SUPPORTED;
    }
    // This is the ordinary result, not a failure: deviceType is not determined by the steps below,
    // so the answer stays partial. Callers have to look at the rc of each field.
    EcfErrorCode result = ECF_PARTIAL_INFO;

    const bool all = (flags & OSS_DISKINFO_ALL) != 0;
    auto selected = [&](uint32_t bit) { return all || (flags & bit) != 0; };
    const bool wantType = current && (all || (flags & OSS_DISKINFO_FS_TYPE) != 0);

    // Marks every field with a failure's code.
    auto failAll = [&](EcfErrorCode code) {
        // This also overwrites the rc of fields filled by an earlier step. If the mount search
        // fails after statfs succeeded, the sizes keep their values but are marked as failed.
        info->blockSize.rc = code;
        info->totalSize.rc = code;
        info->freeSize.rc = code;
        info->inodes.rc = code;
        info->fsName.rc = code;
        info->mountPointShort.rc = code;
        info->fsid.rc = code;
        info->fsTypeName.rc = code;
        info->ioOption.rc = code;
        info->deviceType.rc = code;
        if (recordCurrent) {
            info->fsType.rc = code;
            info->mountPoint.rc = code;
        }
    };
    // A failed system call: mapped, logged unless quiet (or forced), every
    // field marked.
    auto sysFail = [&](EcfFunctionId sysCall, int error, uint32_t probe, bool logAlways) {
        const EcfErrorCode code = ossErrorMapSystem(fid, probe, sysCall, error, nullptr);
        if (!quiet || logAlways) {
            if (probe == 130) {
                ossLogSysRC(nullptr, fid, sysCall, error, code, probe, OSS_LOG_LEVEL_ERROR,
                            OSS_LOG_ARGS(3), OSS_ITEM_STRING(kMountTable), OSS_ITEM_STRING(path),
                            OSS_ITEM_HEX(flags));
            } else {
                ossLogSysRC(nullptr, fid, sysCall, error, code, probe, OSS_LOG_LEVEL_ERROR,
                            OSS_LOG_ARGS(2), OSS_ITEM_STRING(path), OSS_ITEM_HEX(flags));
            }
        }
        failAll(code);
        trc.error(probe, code);
        return trc.exit(code);
    };

    // One statfs call supplies all of these, so asking for one of the four numeric fields fills
    // the other three as well.
    if (selected(OSS_DISKINFO_BLOCK_SIZE) || selected(OSS_DISKINFO_TOTAL_SIZE) ||
        selected(OSS_DISKINFO_FREE_SIZE) || selected(OSS_DISKINFO_INODES) || wantType) {
        struct statfs64 fs;
        const int failed = fd != -1 ? fstatfs64(fd, &fs) : statfs64(path, &fs);
        if (failed != 0) {
            return sysFail(ECF_SYSCALL_statfs, errno, 140, false);
        }
        info->blockSize.value = static_cast<int32_t>(fs.f_bsize);
        // Sizes here are in bytes, unlike the megabytes of the mount listing: 2000000 blocks of
        // 4096 bytes give 8192000000, which needs the 64-bit product.
        info->totalSize.value = static_cast<int64_t>(fs.f_blocks) * fs.f_bsize;
        info->freeSize.value = static_cast<int64_t>(fs.f_bavail) * fs.f_bsize;
        info->inodes.value = static_cast<int32_t>(fs.f_files);
        info->blockSize.rc = info->totalSize.rc = info->freeSize.rc = info->inodes.rc = 0;
        if (current) {
            // Passing through uint32_t prevents sign extension where f_type is a signed 32-bit
            // field: 0x9123683E would otherwise become 0xFFFFFFFF9123683E and match no known type.
            info->fsType.value = static_cast<uint64_t>(static_cast<uint32_t>(fs.f_type));
            info->fsType.rc = 0;
            ossSetFSType(info);
            if (param->version >= OSS_PARAM_VERSION && info->fsType.value == OSS_FS_EXT3) {
                ossCheckForEXT4FS(param, info, fd != -1);
            }
        }
    }

    const bool wantMount = selected(OSS_DISKINFO_FS_NAME) || selected(OSS_DISKINFO_MOUNT_POINT) ||
                           selected(OSS_DISKINFO_FS_TYPE_NAME) || selected(OSS_DISKINFO_IO_OPTION);
    // The mount fields need this step even when the fsid was not requested, because the device
    // number is the key for the table search below.
    if (wantMount || selected(OSS_DISKINFO_FSID)) {
        struct stat64 st;
        const int failed = fd != -1 ? fstat64(fd, &st) : stat64(path, &st);
        if (failed != 0) {
            return sysFail(ECF_SYSCALL_stat, errno, 150, false);
        }
        info->fsid.value = static_cast<uint32_t>(st.st_dev);
        info->fsid.rc = 0;
    }
    if (!wantMount) {
        return trc.exit(result);
    }

    FILE* table = setmntent(kMountTable, "re");
    if (table == nullptr) {
        return sysFail(ECF_SYSCALL_fopen, errno, 130, true);
    }
    bool found = false;
    struct mntent entry;
    char line[512];
    while (getmntent_r(table, &entry, line, sizeof line) != nullptr) {
        struct stat64 st;
        if (stat64(entry.mnt_dir, &st) != 0) {
            continue;
        }
        // The device number must fit the 32-bit identifier to match.
        if ((static_cast<uint64_t>(st.st_dev) >> 32) != 0 ||
            static_cast<uint32_t>(st.st_dev) != info->fsid.value) {
            continue;
        }
        // The first row whose mount point lies on the same device wins, so a device mounted in
        // several places is reported with its earliest matching entry.
        copyText(info->fsName.value, OSS_SYSINFO_STR_SIZE, entry.mnt_fsname);
        info->fsName.rc = 0;
        if (current) {
            copyText(info->mountPoint.value, OSS_SYSINFO_MOUNT_POINT_SIZE, entry.mnt_dir);
            info->mountPoint.rc = 0;
        } else {
            copyText(info->mountPointShort.value, OSS_SYSINFO_STR_SIZE, entry.mnt_dir);
            info->mountPointShort.rc = 0;
        }
        copyText(info->fsTypeName.value, OSS_SYSINFO_STR_SIZE, entry.mnt_type);
        info->fsTypeName.rc = 0;
        // The type is still 0 when the statfs step was skipped, as in a request for the mount
        // point alone. fsTypeName is already filled at this point.
        if (current && info->fsType.value == 0) {
            ossSetFSType(info);
        }
        info->ioOption.value = 0;
        info->ioOption.rc = 0;
        found = true;
        break;
    }
    // The loop is left by break rather than return so that the table is closed whether or not a
    // row matched.
    endmntent(table);
    if (!found) {
        result = ECF_FAILED;
        if (!quiet) {
            static const char kNoMount[] = "Unable to find mount information.";
            ossLog(nullptr, fid, 0, 160, OSS_LOG_LEVEL_ERROR, 2, OSS_ITEM_STRING(kNoMount),
                   OSS_ITEM_STRING(path));
        }
        failAll(ECF_FAILED);
        trc.error(160, ECF_FAILED);
    }
    return trc.exit(result);
}
