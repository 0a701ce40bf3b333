// ossDirectoryTreeLinux.cpp - creating, copying and deleting directory trees.
//
// This file is organised in three divisions: the create walk, the delete
// (one empty directory, and the recursive walk behind the tree delete and the
// copy's clean-up), and the copy.
//
// The recursive delete holds a descriptor of every directory it walks and
// works relative to it (openat with O_NOFOLLOW|O_DIRECTORY, unlinkat): a
// symbolic link is removed as a link, and a directory swapped for a link
// while the walk runs is never entered.  Both walks keep their per-level path
// buffers on the heap and are bounded by the 4096-byte path limit, so no tree
// that the limit allows can overflow the stack.  The copy remembers the
// directories on its own path and refuses to enter one of them again (a link
// to an ancestor), which would otherwise never end.
#define _FILE_OFFSET_BITS 64

#include "ossDirectory.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossFile.h"
#include "ossFileInternal.h"
#include "ossPath.h"

EcfErrorCode ossDirectoryListingRead(OSSDirectoryListing* listing, int32_t dirFd,
                                     const OSSDirectoryListingParam* param,
                                     bool literalDirectory);

namespace {

const uint32_t kLevel = OSS_FILE_LOG_LEVEL;

// An open descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// parent, "/" and name into out; false when the result would not fit the
// 4096-byte path buffer.
bool childPath(std::string& out, const char* parent, const char* name)
{
    out.assign(parent);
    out.push_back('/');
    out.append(name);
    return out.size() < OSS_PATH_BUFFER_SIZE;
}

// A failed system call on path, reported as the service owner reports it
// (its handler record at its probe, the path as item); returns the mapped
// code for the caller to pass on.
EcfErrorCode pathCallFailed(EcfFunctionId owner, EcfFunctionId sysCall, int error,
                            uint32_t probe, const char* path)
{
    const OSSErrorAnalysisHints hints = ossFileHints(OSS_ERROR_HINT_PATH, path, -1, 0);
    return ossSystemErrorHandler(owner, sysCall, error, probe, kLevel, 0, &hints, 1,
                                 OSS_ITEM_STRING(path));
}

// Runs body and turns running out of memory inside it (the paths and lists
// of the walks live on the heap) into the services' code, logged once.
template <typename Body>
EcfErrorCode withoutThrowing(EcfFunctionId fid, Body body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        ossLog(nullptr, fid, ECF_NO_MEMORY, 900, kLevel, 0);
        ossTraceError(fid, 900, ECF_NO_MEMORY);
        return ECF_NO_MEMORY;
    }
}

bool isDotOrDotDot(const char* name)
{
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

}  // namespace

// --- create ---------------------------------------------------------------

namespace {

EcfErrorCode createDirectories(const OSSDirectoryCreateParam* param)
{
    const EcfFunctionId fid = ECF_FID_ossDirectoryCreate;
    OSSFuncTrace trc(fid);
    EcfErrorCode rc = ossFileEnter(trc, fid, param);
    if (rc != 0) {
        return trc.exit(rc);
    }
    const char* path = param->path != nullptr ? param->path : "";
    const uint32_t permissions = param->permissions;
    const uint32_t how = param->how;
    trc.text(15, path);
    const size_t length = strlen(path);
    if (length >= OSS_PATH_BUFFER_SIZE) {
        return trc.exit(ossFileFail(trc, fid, ECF_FILE_PATH_TOO_LONG, 10, OSS_ITEM_STRING(path)));
    }

    // The prefixes to create: the whole path for how 1, else every prefix
    // ending before or at a "/" and finally the whole path.
    std::vector<size_t> ends;
    if (how == OSS_DIR_CREATE_LAST_ONLY) {
        ends.push_back(length);
    } else {
        size_t at = path[0] == '/' ? 1 : 0;
        while (at < length) {
            const char* slash = strchr(path + at, '/');
            if (slash == nullptr) {
                ends.push_back(length);
                break;
            }
            at = static_cast<size_t>(slash - path) + 1;
            ends.push_back(at);
        }
    }

    std::string prefix;
    for (size_t end : ends) {
        prefix.assign(path, end);
        // A new directory starts closed to everyone else when exact
        // permissions follow, so it is never wider than asked.
        const mode_t initial = permissions != 0 ? 0700 : 0755;
        int result;
        do {
            result = mkdir(prefix.c_str(), initial);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            const int error = errno;
            if (how == OSS_DIR_CREATE_PARENTS) {
                if (error == EEXIST) {
                    continue;
                }
                if (error == ENOSYS) {
                    const OSSPathTestParam test = {OSS_PARAM_VERSION, prefix.c_str(),
                                                   OSS_PATH_TEST_EXISTS, 0};
                    if (ossPathTest(&test) == 0) {
                        continue;
                    }
                }
            }
            const OSSErrorAnalysisHints hints = ossFileHints(OSS_ERROR_HINT_PATH, path, -1, 0);
            return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_mkdir, error, 20, 0, &hints,
                                           OSS_ITEM_STRING(path), OSS_ITEM_STRING(prefix.c_str()),
                                           OSS_ITEM_HEX(permissions), OSS_ITEM_UINT(how)));
        }
        if (permissions == 0) {
            continue;
        }
        // The mode is set on the directory just made, opened without
        // following a link, not by its name.
        Fd dir(open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        int error = 0;
        EcfFunctionId sysCall = ECF_SYSCALL_open;
        if (dir.get() < 0) {
            error = errno;
        } else if (fchmod(dir.get(), permissions & 07777) != 0) {
            error = errno;
            sysCall = ECF_SYSCALL_fchmod;
        }
        if (error != 0) {
            const OSSErrorAnalysisHints hints =
                ossFileHints(OSS_ERROR_HINT_PATH, prefix.c_str(), -1, 0);
            rc = ossSystemErrorHandler(ECF_FID_ossFileSetPermissions, sysCall, error, 10, kLevel,
                                       0, &hints, 2, OSS_ITEM_STRING(prefix.c_str()),
                                       OSS_ITEM_HEX(permissions));
            return trc.exit(ossFileCalleeFail(fid, ECF_FID_ossFileSetPermissions, rc, 30,
                                              OSS_ITEM_STRING(prefix.c_str()),
                                              OSS_ITEM_HEX(permissions)));
        }
    }
    return trc.exit(0);
}

}  // namespace

EcfErrorCode ossDirectoryCreate(const OSSDirectoryCreateParam* param)
{
    return withoutThrowing(ECF_FID_ossDirectoryCreate, [&] { return createDirectories(param); });
}

// --- delete ---------------------------------------------------------------

EcfErrorCode oss_directory_delete(const char* path)
{
    const EcfFunctionId fid = ECF_FID_oss_directory_delete;
    OSSFuncTrace trc(fid);
    trc.text(10, path);
    if (rmdir(path) != 0) {
        const OSSErrorAnalysisHints hints = ossFileHints(OSS_ERROR_HINT_PATH, path, -1, 0);
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_rmdir, errno, 20, 0, &hints,
                                       OSS_ITEM_STRING(path)));
    }
    return trc.exit(0);
}

namespace {

// Removes the entries of the open directory dirFd (named path in records)
// that the filter keeps, depth first.  Directories are entered through
// descriptors opened relative to their parent without following links.
EcfErrorCode deleteBelow(int dirFd, const char* path, uint32_t filter)
{
    const EcfFunctionId fid = ECF_FID_oss_directory_delete_recursive;
    OSSDirectoryListing listing;
    const OSSDirectoryListingParam listParam = {OSS_PARAM_VERSION, path, filter, 0};
    EcfErrorCode rc = ossDirectoryListingRead(&listing, dirFd, &listParam, true);
    if (rc != 0) {
        return ossFileCalleeFail(fid, ECF_FID_OSSDirectoryListing_begin, rc, 50,
                                 OSS_ITEM_STRING(path));
    }
    std::string child;
    for (const char* name = listing.getNext(); name != nullptr; name = listing.getNext()) {
        if (isDotOrDotDot(name)) {
            continue;
        }
        if (!childPath(child, path, name)) {
            rc = ECF_FILE_PATH_TOO_LONG;
            ossLog(nullptr, fid, rc, 30, kLevel, 2, OSS_ITEM_STRING(path), OSS_ITEM_STRING(name));
            ossTraceError(fid, 30, rc);
            return rc;
        }
        struct stat st;
        const bool isDirectory =
            fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        if (isDirectory) {
            Fd sub(openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            const int openError = errno;
            if (sub.get() >= 0) {
                rc = deleteBelow(sub.get(), child.c_str(), filter);
                if (rc == 0 && filter == OSS_DIR_FILTER_ALL &&
                    unlinkat(dirFd, name, AT_REMOVEDIR) != 0) {
                    rc = pathCallFailed(ECF_FID_oss_directory_delete, ECF_SYSCALL_rmdir, errno,
                                        20, child.c_str());
                }
                if (rc != 0) {
                    return ossFileCalleeFail(fid, fid, rc, 20, OSS_ITEM_STRING(child.c_str()));
                }
                continue;
            }
            if (openError != ENOTDIR && openError != ELOOP) {
                // The directory cannot be read: what its listing would report.
                rc = pathCallFailed(ECF_FID_OSSDirectoryListing_begin, ECF_SYSCALL_opendir,
                                    openError, 50, child.c_str());
                return ossFileCalleeFail(fid, fid, rc, 20, OSS_ITEM_STRING(child.c_str()));
            }
            // Swapped for a link or a file since it was examined: removed as
            // what it is now, never entered.
        }
        if (unlinkat(dirFd, name, 0) != 0) {
            rc = pathCallFailed(ECF_FID_ossFileDelete, ECF_SYSCALL_unlink, errno, 40,
                                child.c_str());
            return ossFileCalleeFail(fid, ECF_FID_ossFileDelete, rc, 40,
                                     OSS_ITEM_STRING(child.c_str()));
        }
    }
    rc = listing.end();
    return rc == 0 ? 0 : ossFileCalleeFail(fid, ECF_FID_OSSDirectoryListing_end, rc, 60);
}

EcfErrorCode deleteRecursive(const char* path, uint32_t typeFilter)
{
    const EcfFunctionId fid = ECF_FID_oss_directory_delete_recursive;
    OSSFuncTrace trc(fid);
    if (path == nullptr || strcmp(path, "/dev/null") == 0) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 10, OSS_ITEM_STRING(path)));
    }
    trc.text(15, path);
    if (strlen(path) >= OSS_PATH_BUFFER_SIZE) {
        return trc.exit(ossFileFail(trc, fid, ECF_FILE_PATH_TOO_LONG, 30, OSS_ITEM_STRING(path)));
    }
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return trc.exit(
            ossFileFail(trc, fid, ECF_FILE_NOT_A_DIRECTORY, 70, OSS_ITEM_STRING(path)));
    }
    EcfErrorCode rc = 0;
    {
        Fd dir(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() < 0) {
            rc = pathCallFailed(ECF_FID_OSSDirectoryListing_begin, ECF_SYSCALL_opendir, errno,
                                50, path);
            return trc.exit(ossFileCalleeFail(fid, ECF_FID_OSSDirectoryListing_begin, rc, 50,
                                              OSS_ITEM_STRING(path)));
        }
        rc = deleteBelow(dir.get(), path, typeFilter);
    }
    if (rc != 0 || typeFilter != OSS_DIR_FILTER_ALL) {
        return trc.exit(rc);
    }
    return trc.exit(oss_directory_delete(path));
}

}  // namespace

EcfErrorCode oss_directory_delete_recursive(const char* path, uint32_t typeFilter)
{
    return withoutThrowing(ECF_FID_oss_directory_delete_recursive,
                           [&] { return deleteRecursive(path, typeFilter); });
}

EcfErrorCode ossDirectoryDelete(const OSSDirectoryDeleteParam* param)
{
    const EcfFunctionId fid = ECF_FID_ossDirectoryDelete;
    OSSFuncTrace trc(fid);
    const EcfErrorCode rc = ossFileEnter(trc, fid, param);
    if (rc != 0) {
        return trc.exit(rc);
    }
    const char* path = param->path;
    trc.text(15, path);
    if ((param->flags & OSS_DIR_DELETE_TREE) == 0) {
        return trc.exit(oss_directory_delete(path));
    }
    // First every symbolic link (none followed), then everything else.
    const EcfErrorCode links = oss_directory_delete_recursive(path, OSS_DIR_FILTER_SYMLINK_OR_DIRECTORY);
    if (links != 0) {
        trc.error(10, links);
        return trc.exit(links);
    }
    return trc.exit(oss_directory_delete_recursive(path, OSS_DIR_FILTER_ALL));
}

// --- copy -----------------------------------------------------------------

namespace {

// A directory on the copy's current path, by device and inode.
struct Ancestor {
    dev_t device;
    ino_t inode;
    const Ancestor* parent;
};

bool onPath(const Ancestor* chain, const struct stat& st)
{
    for (const Ancestor* a = chain; a != nullptr; a = a->parent) {
        if (a->device == st.st_dev && a->inode == st.st_ino) {
            return true;
        }
    }
    return false;
}

// The copy of one directory level; chain holds the source directories above.
EcfErrorCode copyTree(const char* source, const char* target, const Ancestor* chain)
{
    const EcfFunctionId fid = ECF_FID_ossDirectoryCopy;
    OSSFuncTrace trc(fid);
    trc.data(10, source, static_cast<uint32_t>(strlen(source)), target,
             static_cast<uint32_t>(strlen(target)));
    const OSSPathTestParam exists = {OSS_PARAM_VERSION, target, OSS_PATH_TEST_EXISTS, 0};
    if (strcmp(source, target) == 0 || ossPathTest(&exists) == 0) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 10, OSS_ITEM_STRING(source),
                                    OSS_ITEM_STRING(target)));
    }
    struct stat st;
    if (stat(source, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return trc.exit(
            ossFileFail(trc, fid, ECF_FILE_NOT_A_DIRECTORY, 70, OSS_ITEM_STRING(source)));
    }
    if (onPath(chain, st)) {
        return trc.exit(ossFileFail(trc, fid, ECF_FILE_TOO_MANY_SYMLINKS, 80,
                                    OSS_ITEM_STRING(source), OSS_ITEM_STRING(target)));
    }
    const Ancestor self = {st.st_dev, st.st_ino, chain};

    OSSFileGetInfoParam infoParam = {};
    infoParam.version = OSS_PARAM_VERSION;
    infoParam.path = source;
    infoParam.flags = OSS_FILE_INFO_FOLLOW_LINK;
    infoParam.fd = -1;
    OSSFileInfo info = {};
    EcfErrorCode rc = ossFileGetInfoV9(&infoParam, &info);
    if (rc != 0) {
        return trc.exit(
            ossFileCalleeFail(fid, ECF_FID_ossFileGetInfoV9, rc, 20, OSS_ITEM_STRING(source)));
    }
    const OSSDirectoryCreateParam create = {OSS_PARAM_VERSION, target, info.permissions,
                                            OSS_DIR_CREATE_LAST_ONLY};
    rc = ossDirectoryCreate(&create);
    if (rc != 0) {
        return trc.exit(
            ossFileCalleeFail(fid, ECF_FID_ossDirectoryCreate, rc, 30, OSS_ITEM_STRING(target)));
    }
    // From here on a failure removes the whole target tree again.
    auto undo = [&](EcfFunctionId called, uint32_t probe, EcfErrorCode failed, const char* from,
                    const char* to) {
        ossFileCalleeFail(fid, called, failed, probe, OSS_ITEM_STRING(from), OSS_ITEM_STRING(to));
        (void)oss_directory_delete_recursive(target, OSS_DIR_FILTER_ALL);
        return trc.exit(failed);
    };

    OSSDirectoryListing listing;
    const OSSDirectoryListingParam listParam = {OSS_PARAM_VERSION, source, OSS_DIR_FILTER_ALL, 0};
    rc = ossDirectoryListingRead(&listing, -1, &listParam, true);
    if (rc != 0) {
        return undo(ECF_FID_OSSDirectoryListing_begin, 40, rc, source, target);
    }
    std::string from;
    std::string to;
    for (const char* name = listing.getNext(); name != nullptr; name = listing.getNext()) {
        if (isDotOrDotDot(name)) {
            continue;
        }
        if (!childPath(from, source, name) || !childPath(to, target, name)) {
            ossLog(nullptr, fid, ECF_FILE_PATH_TOO_LONG, 45, kLevel, 2, OSS_ITEM_STRING(source),
                   OSS_ITEM_STRING(name));
            trc.error(45, ECF_FILE_PATH_TOO_LONG);
            (void)oss_directory_delete_recursive(target, OSS_DIR_FILTER_ALL);
            return trc.exit(ECF_FILE_PATH_TOO_LONG);
        }
        struct stat childStat;
        if (stat(from.c_str(), &childStat) == 0 && S_ISDIR(childStat.st_mode)) {
            rc = copyTree(from.c_str(), to.c_str(), &self);
            if (rc != 0) {
                return undo(ECF_FID_ossDirectoryCopy, 50, rc, from.c_str(), to.c_str());
            }
        } else {
            rc = ossFileCopy(from.c_str(), to.c_str());
            if (rc != 0) {
                return undo(ECF_FID_ossFileCopy, 60, rc, from.c_str(), to.c_str());
            }
        }
    }
    (void)listing.end();
    return trc.exit(0);
}

// The canonical form of a path that may not exist yet: its parent resolved,
// then its last component.  Empty when the parent cannot be resolved.
std::string resolveNew(const char* path)
{
    std::string text(path);
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    const size_t slash = text.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
    const std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
    char* resolved = realpath(parent.c_str(), nullptr);
    if (resolved == nullptr) {
        return std::string();
    }
    std::string out(resolved);
    free(resolved);
    if (last == "." || last == "..") {
        return std::string();
    }
    if (out != "/") {
        out.push_back('/');
    }
    return out + last;
}

EcfErrorCode copyDirectory(const char* source, const char* target)
{
    const EcfFunctionId fid = ECF_FID_ossDirectoryCopy;
    if (source == nullptr || target == nullptr) {
        OSSFuncTrace trc(fid);
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 10, OSS_ITEM_STRING(source),
                                    OSS_ITEM_STRING(target)));
    }
    if (strlen(source) >= OSS_PATH_BUFFER_SIZE || strlen(target) >= OSS_PATH_BUFFER_SIZE) {
        OSSFuncTrace trc(fid);
        return trc.exit(ossFileFail(trc, fid, ECF_FILE_PATH_TOO_LONG, 10, OSS_ITEM_STRING(source),
                                    OSS_ITEM_STRING(target)));
    }
    // A target inside the source would be copied into itself: refused before
    // anything is written.
    char* realSource = realpath(source, nullptr);
    if (realSource != nullptr) {
        const std::string inside = std::string(realSource) + (strcmp(realSource, "/") == 0 ? "" : "/");
        free(realSource);
        const std::string realTarget = resolveNew(target);
        if (!realTarget.empty() && realTarget.compare(0, inside.size(), inside) == 0) {
            OSSFuncTrace trc(fid);
            return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 10,
                                        OSS_ITEM_STRING(source), OSS_ITEM_STRING(target)));
        }
    }
    return copyTree(source, target, nullptr);
}

}  // namespace

EcfErrorCode ossDirectoryCopy(const char* source, const char* target)
{
    const bool targetWasThere = target != nullptr && ossPathExists(target) != 0;
    const EcfErrorCode rc = withoutThrowing(ECF_FID_ossDirectoryCopy,
                                            [&] { return copyDirectory(source, target); });
    // Memory ran out in the middle of the walk: nothing half-copied stays.
    if (rc == ECF_NO_MEMORY && !targetWasThere && ossPathExists(target) != 0) {
        (void)oss_directory_delete_recursive(target, OSS_DIR_FILTER_ALL);
    }
    return rc;
}
