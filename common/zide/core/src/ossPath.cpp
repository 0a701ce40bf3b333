// ossPath.cpp - the portable path services: name splitting, comparison, the
// file-information report, and the file copy over OSSHFile.
//
// The system calls behind file information, deletion, renaming, ownership,
// the current directory and temporary names are in ossPathLinux.cpp.
#include "ossPath.h"

#include <string.h>
#include <sys/stat.h>

#include "ecfCodes.h"
#include "ossFile.h"
#include "ossFileInternal.h"
#include "ossLogItems.h"
#include "ossString.h"

namespace {

const uint32_t kLevel = OSS_FILE_LOG_LEVEL;
const uint32_t kCopyPiece = 4096;
// The permission bits a copy never passes on.
const uint32_t kSetIdBits = 04000 | 02000;

// A name-too-long failure of ossBaseName or ossDirectoryName at probe 30.
EcfErrorCode bufferTooSmall(const OSSFuncTrace& trc, EcfFunctionId funcId, uint32_t needed,
                            uint32_t given)
{
    return ossFileFail(trc, funcId, ECF_BUFFER_TOO_SMALL, 30, OSS_ITEM_UINT(needed),
                       OSS_ITEM_UINT(given));
}

}  // namespace

void OSSFileInfo::toString(toStringParam* param) const
{
    if (param == nullptr || param->version < OSS_PARAM_VERSION_V95) {
        return;
    }
    char rights[10];
    static const char letters[] = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) {
        rights[i] = (permissions & (0400u >> i)) ? letters[i] : '-';
    }
    rights[9] = '\0';
    const char* target =
        (linkTarget != nullptr && linkTarget[0] != '\0') ? linkTarget : "N/A";
    ossSnprintf(param->text, sizeof param->text,
                "Target File Information :\n"
                "  Size               = %llu\n"
                "  Link               = %.3s\n"
                "  Reference path     = %.30s\n"
                "  Type               = 0x%X\n"
                "  Permissions        = %.9s\n"
                "  UID                = %u\n"
                "  GID                = %u\n"
                "  Last modified time = %ld",
                static_cast<unsigned long long>(size), isLink ? "Yes" : "No", target, type,
                rights, uid, gid, static_cast<long>(modificationTime));
}

EcfErrorCode ossFileGetInfo(uint32_t version, const char* path, char* linkTarget,
                            uint32_t linkTargetSize, uint32_t flags, OSSFileInfo* info)
{
    const OSSFileGetInfoParam param = {version, path, linkTarget, linkTargetSize, flags, -1};
    return ossFileGetInfoV9(&param, info);
}

EcfErrorCode ossFileCopy(const char* source, const char* target)
{
    const EcfFunctionId fid = ECF_FID_ossFileCopy;
    OSSFuncTrace trc(fid);
    trc.text(10, source);
    trc.text(10, target);
    if (source == nullptr || target == nullptr || strcmp(source, target) == 0) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 10, OSS_ITEM_STRING(source),
                                    OSS_ITEM_STRING(target)));
    }
    const OSSPathTestParam test = {OSS_PARAM_VERSION, target, OSS_PATH_TEST_EXISTS, 0};
    if (ossPathTest(&test) == 0) {
        return trc.exit(ossFileFail(trc, fid, ECF_FILE_EXISTS, 20, OSS_ITEM_STRING(target)));
    }
    const EcfErrorCode rc = oss_copy(source, target);
    if (rc != 0) {
        ossLogRC(nullptr, fid, ECF_FID_oss_copy, rc, 0, 30, kLevel, 0);
        trc.error(30, rc);
    }
    return trc.exit(rc);
}

EcfErrorCode oss_copy(const char* source, const char* target)
{
    const EcfFunctionId fid = ECF_FID_oss_copy;
    OSSFuncTrace trc(fid);
    // A failure of a called service: one record naming it, its code returned.
    auto calledFailed = [&](EcfFunctionId called, EcfErrorCode rc, uint32_t probe,
                            const char* path) {
        if (path != nullptr) {
            ossLogRC(nullptr, fid, called, rc, 0, probe, kLevel, OSS_LOG_ARGS(1),
                     OSS_ITEM_STRING(path));
        } else {
            ossLogRC(nullptr, fid, called, rc, 0, probe, kLevel, 0);
        }
        trc.error(probe, rc);
        return rc;
    };

    OSSFileInfo info = {};
    const OSSFileGetInfoParam infoParam = {OSS_PARAM_VERSION, source, nullptr, 0,
                                           OSS_FILE_INFO_FOLLOW_LINK, -1};
    EcfErrorCode rc = ossFileGetInfoV9(&infoParam, &info);
    if (rc != 0) {
        return trc.exit(calledFailed(ECF_FID_ossFileGetInfoV9, rc, 10, source));
    }
    // Only the data of a file is copied: a FIFO would block the open or the
    // read for ever, a device (such as /dev/zero) would give data without
    // end, a socket cannot be opened.  They fail at once, before anything is
    // opened or created.
    if (info.type == OSS_FILE_TYPE_FIFO || info.type == OSS_FILE_TYPE_SOCKET ||
        info.type == OSS_FILE_TYPE_CHAR_DEVICE || info.type == OSS_FILE_TYPE_BLOCK_DEVICE) {
        return trc.exit(ossFileFail(trc, fid, ECF_FILE_NOT_REGULAR, 15, OSS_ITEM_STRING(source)));
    }
    // A copy is a new file of the caller's: it never becomes set-user-id or
    // set-group-id because the source was.
    const uint32_t permissions = info.permissions & ~kSetIdBits;

    OSSHFile in;
    const OSSFileOpenParam openSource = {OSS_PARAM_VERSION, source, OSS_FILE_OPEN_EXISTING,
                                         OSS_FILE_ACCESS_READ, 0, permissions, 0};
    rc = in.open(&openSource);
    if (rc != 0) {
        return trc.exit(calledFailed(ECF_FID_OSSHFile_open, rc, 20, source));
    }
    // The name may have been swapped for a FIFO or a device since the check
    // above: the opened descriptor (opened without blocking) decides, before
    // the target exists.
    struct stat opened;
    if (fstat(in.getFileHandle(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        (void)in.close();
        return trc.exit(ossFileFail(trc, fid, ECF_FILE_NOT_REGULAR, 25, OSS_ITEM_STRING(source)));
    }
    // The target was missing when the copy began: it is created exclusively,
    // so a file that someone else makes at the name meanwhile is neither
    // written nor removed.
    OSSHFile out;
    const OSSFileOpenParam openTarget = {OSS_PARAM_VERSION, target, OSS_FILE_CREATE_NEW,
                                         OSS_FILE_ACCESS_WRITE, 0, permissions, 0};
    rc = out.open(&openTarget);
    if (rc != 0) {
        calledFailed(ECF_FID_OSSHFile_open, rc, 30, target);
        (void)in.close();
        return trc.exit(rc);
    }

    char piece[kCopyPiece];
    const OSSFileReadParam readParam = {OSS_PARAM_VERSION, kCopyPiece, 0};
    for (;;) {
        uint32_t got = 0;
        const EcfErrorCode readRc = in.read(&readParam, piece, &got);
        if (readRc != 0 && readRc != ECF_FILE_EOF) {
            rc = calledFailed(ECF_FID_OSSHFile_read, readRc, 40, nullptr);
            break;
        }
        const bool last = readRc == ECF_FILE_EOF;
        if (got > 0) {
            const OSSFileWriteParam writeParam = {OSS_PARAM_VERSION, piece, got, 0};
            uint32_t written = 0;
            EcfErrorCode writeRc = out.write(&writeParam, &written);
            if (writeRc == 0 && written != got) {
                writeRc = ECF_FILE_INCOMPLETE_WRITE;
            }
            if (writeRc != 0) {
                rc = calledFailed(ECF_FID_OSSHFile_write, writeRc, last ? 60 : 50, nullptr);
                break;
            }
        }
        if (last) {
            break;
        }
    }
    if (rc != 0) {
        (void)ossFileDelete(target);
    }
    (void)out.close();
    (void)in.close();
    return trc.exit(rc);
}

EcfErrorCode ossBaseName(const char* path, char* out, uint32_t size)
{
    const EcfFunctionId fid = ECF_FID_ossBaseName;
    OSSFuncTrace trc(fid);
    if (path == nullptr || path[0] == '\0') {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 10));
    }
    trc.text(20, path);
    // A separator is a "/" followed by another character; a "/" at the very
    // end does not count.
    const size_t length = strlen(path);
    const char* tail = path;
    for (size_t i = 0; i + 1 < length; ++i) {
        if (path[i] == '/') {
            tail = path + i + 1;
        }
    }
    const uint32_t needed = static_cast<uint32_t>(strlen(tail)) + 1;
    if (needed > size) {
        return trc.exit(bufferTooSmall(trc, fid, needed, size));
    }
    if (strcmp(path, "/") == 0) {
        memcpy(out, "/", 2);
    } else {
        size_t at = 0;
        for (const char* c = tail; *c != '\0'; ++c) {
            if (*c != '/') {
                out[at++] = *c;
            }
        }
        out[at] = '\0';
    }
    trc.text(40, out);
    return trc.exit(0);
}

EcfErrorCode ossDirectoryName(const char* path, char* out, uint32_t size)
{
    const EcfFunctionId fid = ECF_FID_ossDirectoryName;
    OSSFuncTrace trc(fid);
    if (path == nullptr || path[0] == '\0') {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 10));
    }
    trc.text(20, path);
    // The cut: the last "/" followed by another character, or a "/" at
    // position 0.
    const size_t length = strlen(path);
    long cut = -1;
    for (size_t i = 0; i < length; ++i) {
        if (path[i] == '/' && (i + 1 < length || i == 0)) {
            cut = static_cast<long>(i);
        }
    }
    const char* result = path;
    size_t resultLength;
    if (cut < 0) {
        result = ".";
        resultLength = 1;
    } else if (cut == 0) {
        result = "/";
        resultLength = 1;
    } else {
        resultLength = static_cast<size_t>(cut);
    }
    const uint32_t needed = static_cast<uint32_t>(resultLength) + 1;
    if (needed > size) {
        if (size != 0) {
            out[0] = '\0';
        }
        return trc.exit(bufferTooSmall(trc, fid, needed, size));
    }
    memcpy(out, result, resultLength);
    out[resultLength] = '\0';
    trc.text(40, out);
    return trc.exit(0);
}

int ossComparePaths(const char* a, const char* b)
{
    OSSFuncTrace trc(ECF_FID_ossComparePaths);
    const int equal = (a != nullptr && b != nullptr && strcmp(a, b) == 0) ? 1 : 0;
    return static_cast<int>(trc.exit(static_cast<EcfErrorCode>(equal)));
}

int ossPathExists(const char* path)
{
    OSSFuncTrace trc(ECF_FID_ossPathExists);
    trc.text(10, path);
    const OSSPathTestParam test = {OSS_PARAM_VERSION, path, OSS_PATH_TEST_EXISTS, 0};
    const int exists = ossPathTest(&test) == 0 ? 1 : 0;
    return static_cast<int>(trc.exit(static_cast<EcfErrorCode>(exists)));
}

EcfErrorCode ossPathIsSetuidRoot(const char* path)
{
    OSSFuncTrace trc(ECF_FID_ossPathIsSetuidRoot);
    trc.text(10, path);
    OSSFileInfo info = {};
    const OSSFileGetInfoParam param = {OSS_PARAM_VERSION, path, nullptr, 0,
                                       OSS_FILE_INFO_FOLLOW_LINK, -1};
    const EcfErrorCode rc = ossFileGetInfoV9(&param, &info);
    if (rc != 0) {
        return trc.exit(rc);
    }
    if (info.uid == 0 && (info.permissions & 04000) != 0) {
        return trc.exit(0);
    }
    return trc.exit(ECF_PATH_MISSING_SETUID_ROOT_ATTRIBUTE);
}

int ossIsNTVolume(const char*)
{
    OSSFuncTrace trc(ECF_FID_ossIsNTVolume);
    return static_cast<int>(trc.exit(0));
}

EcfErrorCode ossGetLogicalDriveMap(uint32_t* driveMask)
{
    OSSFuncTrace trc(ECF_FID_ossGetLogicalDriveMap);
    if (driveMask != nullptr) {
        *driveMask = 0;
    }
    return trc.exit(0);
}
