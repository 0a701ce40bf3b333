// ossPath.h - path-level services: file information and its text, copy,
// delete, rename, ownership, the current directory, base and directory names,
// temporary names and a few predicates.
//
// All of these work on paths given as terminated texts; the descriptor-level
// work is done by OSSHFile (ossFile.h), whose ossPathTest serves here as the
// existence test.  Paths are held in buffers of OSS_PATH_BUFFER_SIZE bytes.
#ifndef ZIDE_CORE_OSSPATH_H
#define ZIDE_CORE_OSSPATH_H

#include <stdint.h>

#include "ecf.h"

#define OSS_PATH_BUFFER_SIZE 4096u

// Flags of OSSFileGetInfoParam.
enum : uint32_t {
    OSS_FILE_INFO_FOLLOW_LINK = 0x1,  // describe the target of a symbolic link
    OSS_FILE_INFO_QUIET = 0x2,        // map failures without logging (version 9.5 on)
};

// File types of OSSFileInfo::type: the system's file-mode type values.
enum : uint32_t {
    OSS_FILE_TYPE_FIFO = 0010000,
    OSS_FILE_TYPE_CHAR_DEVICE = 0020000,
    OSS_FILE_TYPE_DIRECTORY = 0040000,
    OSS_FILE_TYPE_BLOCK_DEVICE = 0060000,
    OSS_FILE_TYPE_REGULAR = 0100000,
    OSS_FILE_TYPE_SYMLINK = 0120000,
    OSS_FILE_TYPE_SOCKET = 0140000,
};

// The request of ossFileGetInfoV9.  Records older than version 9.5
// (OSS_PARAM_VERSION_V95) end before the descriptor and know no quiet flag.
struct OSSFileGetInfoParam {
    uint32_t version;
    const char* path;
    char* linkTarget;         // receives the target of a link that is not followed
    uint32_t linkTargetSize;  // size of that buffer
    uint32_t flags;           // OSS_FILE_INFO_*
    int32_t fd;               // described instead of the path unless -1 (version 9.5 on)
};

// The result of ossFileGetInfoV9.  Callers zero the whole record first: the
// type is derived only while it is still 0, and the link fields are written
// only for links.
struct OSSFileInfo {
    uint64_t size;
    uint8_t isLink;           // 1 when the path names a symbolic link; never cleared
    const char* linkTarget;   // the caller's buffer, for a link that is not followed
    uint32_t type;            // OSS_FILE_TYPE_*
    uint32_t permissions;     // mode bits 07777
    uint32_t uid;
    uint32_t gid;
    int32_t modificationTime; // seconds since 1970
    uint32_t reserved[2];     // not filled

    struct toStringParam {
        uint32_t version;  // at least 9.5, else nothing is written
        char text[384];
    };

    // Writes the report "Target File Information :\n  Size ..." into
    // param->text.  Nothing happens for a NULL request or a version below 9.5.
    void toString(toStringParam* param) const;
};

// The request of ossFileSetOwnership.
struct OSSFileSetOwnershipParam {
    uint32_t version;
    const char* path;
    uint32_t uid;
    uint32_t gid;
    uint32_t reserved;  // reported in the failure record only
};

// Describes param->path (or, from version 9.5, the open descriptor param->fd
// when it is not -1) into *info.  Returns 0, ECF_INVALID_PARAMETER /
// ECF_INVALID_VERSION (record checks), ECF_FILE_UNKNOWN_FILE_TYPE, or the
// mapped code of the failed lstat, fstat, stat or readlink.  With
// OSS_FILE_INFO_QUIET failures of the system calls and the unknown type are
// not logged.  A link that is not followed needs a target buffer of at least
// 2 bytes (else ECF_BUFFER_TOO_SMALL); a longer target is cut to fit.
EcfErrorCode ossFileGetInfoV9(const OSSFileGetInfoParam* param, OSSFileInfo* info);

// The older form: the first five fields of OSSFileGetInfoParam by value; no
// descriptor.
EcfErrorCode ossFileGetInfo(uint32_t version, const char* path, char* linkTarget,
                            uint32_t linkTargetSize, uint32_t flags, OSSFileInfo* info);

// Copies the file source to the new path target, with the source's permission
// bits less set-user-id and set-group-id (ownership and times are not
// copied).  Returns 0, ECF_INVALID_PARAMETER (the same path), ECF_FILE_EXISTS
// (target exists), or the code of the failed step.  A failed copy leaves no
// target behind once the target was opened.
EcfErrorCode ossFileCopy(const char* source, const char* target);
// The copy itself, used by ossFileCopy only.
EcfErrorCode oss_copy(const char* source, const char* target);

// Removes a file or a symbolic link (never the link's target).  Returns 0, the
// code of the existence test (ECF_FILE_DOESNT_EXIST for a missing path or a
// link to a missing target; not logged here), ECF_FILE_IS_A_DIRECTORY, or
// the mapped code of the failed unlink.
EcfErrorCode ossFileDelete(const char* path);

// Renames oldPath to newPath.  Returns 0 or the mapped code of rename.
EcfErrorCode ossFileRename(const char* oldPath, const char* newPath);

// Changes the owner and group of param->path.  A symbolic link is changed
// itself, never followed.  Returns 0, the record checks' codes, or the mapped
// code of the failed change.
EcfErrorCode ossFileSetOwnership(const OSSFileSetOwnershipParam* param);

// Changes the process's current directory (for every thread).
EcfErrorCode ossDirectorySetCurrent(const char* path);

// The current directory into buffer; *size is the buffer's size on entry and
// the text's length plus one on return.  A buffer too small returns
// ECF_BUFFER_TOO_SMALL with *size set to 4097.
EcfErrorCode ossDirectoryGetCurrent(char* buffer, uint32_t* size);

// The last component of path ("/usr/lib/" gives "lib", "/" gives "/") into
// out (size bytes).  Returns 0, ECF_INVALID_PARAMETER (NULL or empty path) or
// ECF_BUFFER_TOO_SMALL.
EcfErrorCode ossBaseName(const char* path, char* out, uint32_t size);

// Everything before the last component ("/usr/lib" gives "/usr", "lib" gives
// ".", "/usr" gives "/") into out.  Returns 0, ECF_INVALID_PARAMETER or
// ECF_BUFFER_TOO_SMALL (out is then empty when size is not 0).
EcfErrorCode ossDirectoryName(const char* path, char* out, uint32_t size);

// Creates a new, empty file with a unique name in the temporary directory,
// exclusively and with mode 0600, and stores its name in buffer (size bytes).
// The caller owns the file.  Returns 0, ECF_BUFFER_TOO_SMALL (size below 20
// or the name does not fit), or ECF_FAILED (no file could be created).
// Nothing is logged.
EcfErrorCode osstmpnam(char* buffer, uint32_t size);

// 1 when the two paths are equal byte for byte, else 0.
int ossComparePaths(const char* a, const char* b);

// 1 when the path exists (a link to a missing target does not), else 0.
int ossPathExists(const char* path);

// 0 when the file (links followed) is owned by user 0 and has the
// set-user-id bit; ECF_PATH_MISSING_SETUID_ROOT_ATTRIBUTE when not; or the
// code of the failed information query.  Nothing is logged here.
EcfErrorCode ossPathIsSetuidRoot(const char* path);

// Predicates; a failing query gives false and is neither logged nor traced.
bool ossIsFile(const char* path);          // regular file, links followed
bool ossIsDirectory(const char* path);     // directory, links followed
bool ossIsSymbolicLink(const char* path);  // the path itself is a link

// 0 (false) on this platform.
int ossIsNTVolume(const char* path);

// Stores 0 and returns 0 on this platform.
EcfErrorCode ossGetLogicalDriveMap(uint32_t* driveMask);

#endif
