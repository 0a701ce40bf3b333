// ossDirectoryLinux.cpp - reading a directory into an OSSDirectoryListing.
//
// begin splits the path into directory and pattern, opens the directory and
// reads its entries with readdir (the stream's own entry buffer has the
// platform's entry size in each build), keeping those that pass the type
// filter (judged with an lstat relative to the open directory, so a link is
// judged as a link) and the pattern.  The tree operations read a directory
// through the same code from a descriptor they hold, naming the directory
// literally whatever characters its name holds.
#define _FILE_OFFSET_BITS 64

#include "ossDirectory.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossFileInternal.h"
#include "ossPath.h"

namespace {

// Whether an entry of this mode passes the type filter (a bit test for the
// regular-file and socket filters, an exact test otherwise).
bool keptByFilter(uint32_t filter, mode_t mode)
{
    switch (filter) {
    case OSS_DIR_FILTER_REGULAR:
        return (mode & 0100000) != 0;
    case OSS_DIR_FILTER_SOCKET:
        return (mode & 0040000) != 0 || (mode & 0100000) != 0;
    case OSS_DIR_FILTER_SYMLINK:
        return S_ISLNK(mode);
    case OSS_DIR_FILTER_SYMLINK_OR_DIRECTORY:
        return S_ISLNK(mode) || S_ISDIR(mode);
    case OSS_DIR_FILTER_DIRECTORY:
        return S_ISDIR(mode);
    case OSS_DIR_FILTER_BLOCK_DEVICE:
        return S_ISBLK(mode);
    case OSS_DIR_FILTER_CHAR_DEVICE:
        return S_ISCHR(mode);
    case OSS_DIR_FILTER_FIFO:
        return S_ISFIFO(mode);
    default:
        return false;
    }
}

// The three path buffers of one begin, off the stack.
struct ListingBuffers {
    char pattern[OSS_PATH_BUFFER_SIZE];
    char directory[OSS_PATH_BUFFER_SIZE];
};

struct DirCloser {
    void operator()(DIR* dir) const { (void)closedir(dir); }
};

}  // namespace

// The body of begin.  dirFd -1 opens the directory named by param->path (or
// by its part before the pattern); another descriptor is read instead (it
// stays open and owned by the caller).  literalDirectory takes the whole path
// as the directory and lists it with the pattern "*".
EcfErrorCode ossDirectoryListingRead(OSSDirectoryListing* listing, int32_t dirFd,
                                     const OSSDirectoryListingParam* param,
                                     bool literalDirectory)
{
    const EcfFunctionId fid = ECF_FID_OSSDirectoryListing_begin;
    OSSFuncTrace trc(fid);
    EcfErrorCode rc = ossFileEnter(trc, fid, param);
    if (rc != 0) {
        return trc.exit(rc);
    }
    const char* path = param->path != nullptr ? param->path : "";
    const uint32_t filter = param->typeFilter;
    trc.text(30, path);
    if (filter == OSS_DIR_FILTER_INVALID) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 110, OSS_ITEM_HEX(filter)));
    }
    if (listing->m_begun) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_INVOCATION_SEQUENCE, 40));
    }
    // A failed begin may have left names behind: start from an empty list so
    // that no name is listed twice.
    if (listing->m_firstEntry != nullptr || listing->m_fileList != nullptr) {
        rc = listing->freeAll(true);
        if (rc != 0) {
            return trc.exit(rc);
        }
    }
    listing->reset();
    if (strlen(path) >= OSS_PATH_BUFFER_SIZE) {
        return trc.exit(ossFileFail(trc, fid, ECF_FILE_PATH_TOO_LONG, 20, OSS_ITEM_STRING(path)));
    }

    std::unique_ptr<ListingBuffers> buffers(new (std::nothrow) ListingBuffers);
    if (buffers == nullptr) {
        return trc.exit(ossFileFail(trc, fid, ECF_NO_MEMORY, 20, OSS_ITEM_STRING(path)));
    }
    char* pattern = buffers->pattern;
    char* directory = buffers->directory;
    pattern[0] = '\0';
    if (!literalDirectory) {
        // A failed split is logged by ossBaseName; the pattern stays empty.
        (void)ossBaseName(path, pattern, OSS_PATH_BUFFER_SIZE);
    }
    if (literalDirectory || (strchr(pattern, '*') == nullptr && strchr(pattern, '?') == nullptr)) {
        memcpy(pattern, "*", 2);
        memcpy(directory, path, strlen(path) + 1);
    } else {
        const char* slash = strrchr(path, '/');
        if (slash == nullptr) {
            memcpy(directory, ".", 2);
        } else if (slash == path) {
            memcpy(directory, "/", 2);
        } else {
            memcpy(directory, path, static_cast<size_t>(slash - path));
            directory[slash - path] = '\0';
        }
    }

    const uint32_t reserved = param->reserved;
    const OSSErrorAnalysisHints hints = ossFileHints(OSS_ERROR_HINT_PATH, path, -1, 0);
    DIR* opened = nullptr;
    int openError = 0;
    if (dirFd == -1) {
        do {
            opened = opendir(directory);
        } while (opened == nullptr && errno == EINTR);
        openError = errno;
    } else {
        const int own = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
        opened = own == -1 ? nullptr : fdopendir(own);
        openError = errno;
        if (opened == nullptr && own != -1) {
            ::close(own);
        } else if (opened != nullptr) {
            rewinddir(opened);
        }
    }
    if (opened == nullptr) {
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_opendir, openError, 50, 0, &hints,
                                       OSS_ITEM_STRING(path), OSS_ITEM_STRING(directory),
                                       OSS_ITEM_HEX(filter), OSS_ITEM_UINT(reserved)));
    }
    std::unique_ptr<DIR, DirCloser> dir(opened);
    const int fd = dirfd(dir.get());

    for (;;) {
        ossTraceEntry(ECF_FID_oss_readdir);
        errno = 0;
        // readdir64: in the 32-bit build the plain call fails with EOVERFLOW
        // on a directory whose entry offsets need 64 bits (hashed directory
        // indexes, a 64-bit kernel read through user-mode emulation).
        const struct dirent64* entry = readdir64(dir.get());
        const int readError = errno;
        ossTraceExit(ECF_FID_oss_readdir, entry == nullptr ? static_cast<uint32_t>(readError) : 0);
        if (entry == nullptr) {
            if (readError != 0) {
                const uint32_t count = listing->m_numberOfFiles;
                return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_readdir_r, readError, 70, 0,
                                               &hints, OSS_ITEM_STRING(path),
                                               OSS_ITEM_STRING(directory), OSS_ITEM_HEX(filter),
                                               OSS_ITEM_UINT(reserved), OSS_ITEM_UINT(count)));
            }
            break;
        }
        if (filter != OSS_DIR_FILTER_ALL) {
            struct stat st;
            if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            if (!keptByFilter(filter, st.st_mode) ||
                !OSSDirectoryListing::patternMatch(pattern, entry->d_name)) {
                continue;
            }
        }
        rc = listing->appendName(entry->d_name);
        if (rc == 0) {
            continue;
        }
        // Out of memory: the listing is not begun and holds no names.
        ossFileCalleeFail(fid, ECF_FID__ossMemAlloc, rc, 80, OSS_ITEM_STRING(path));
        (void)listing->freeAll(false);
        return trc.exit(rc);
    }
    rc = listing->buildFileList();
    if (rc != 0) {
        ossFileCalleeFail(fid, ECF_FID__ossMemAlloc, rc, 90, OSS_ITEM_STRING(path));
        (void)listing->freeAll(false);
        return trc.exit(rc);
    }
    listing->m_begun = true;
    listing->m_atStart = true;
    return trc.exit(0);
}

EcfErrorCode OSSDirectoryListing::begin(const OSSDirectoryListingParam* param)
{
    return ossDirectoryListingRead(this, -1, param, false);
}
