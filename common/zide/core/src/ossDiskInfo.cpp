// ossDiskInfo.cpp - the portable part of the disk information: the table of
// file-system types, their recognition by name or magic number, and the
// report of OSSDiskInfo.  The mount table and the queries of the system are
// in ossDiskInfoLinux.cpp.
#include "ossDiskInfo.h"

#include <strings.h>

#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossFuncTrace.h"
#include "ossString.h"

// Indexes 3 to 6 are held for four further types; their names never match a
// mount table entry of this platform.
const char* const g_OSS_FILE_SYSTEM_NAMES[OSS_FS_TYPE_COUNT] = {
    "UNKNOWN",   "nfs",       "vxfs",      "RESERVED3", "RESERVED4", "RESERVED5",
    "RESERVED6", "NTFS",      "FAT32",     "ufs",       "zfs",       "AUTOFS",
    "hfs",       "ext2",      "ext3",      "ext4",      "reiserfs",
};

namespace {

// The recognised names, in the order they are tried.
const uint64_t kSupportedFS[] = {OSS_FS_EXT3, 16 /* reiserfs */, OSS_FS_EXT4, OSS_FS_EXT2,
                                 OSS_FS_NFS,  4,                 OSS_FS_VXFS, 3};

// Pairs a kernel magic number with the OSS_FS_* index that ossSetFSType stores in its place.
struct MagicRow {
    uint64_t magic;
    uint64_t type;
};
// The kernel's magic numbers the table knows (index 4 has none here).
const MagicRow kMagic[] = {
    {0xEF53u, OSS_FS_EXT3},
    {0x52654973u, OSS_FS_REISERFS},
    {0xA501FCF5u, OSS_FS_VXFS},
    {0x6969u, OSS_FS_NFS},
};

}  // namespace

// A type name, when present, decides alone: "xfs" matches no entry and ends in the failure below
// without a look at the magic number. Only an empty name leads to the magic table. fsType.value is
// both input and result there, so a second call with an empty name would find an index such as 14
// instead of a magic number and fail. info must not be null.
void ossSetFSType(OSSDiskInfo* info)
{
    const EcfFunctionId fid = ECF_FID_ossSetFSType;
    OSSFuncTrace trc(fid);
    const char* name = info->fsTypeName.value;
    if (name[0] != '\0') {
        for (uint64_t index : kSupportedFS) {
            const char* known = g_OSS_FILE_SYSTEM_NAMES[index];
            // NFS compares three characters only, so "nfs4" counts as nfs. The other names must
            // match whole, which keeps ext2, ext3 and ext4 apart. Case is ignored in both.
            const bool match = index == OSS_FS_NFS ? strncasecmp(name, known, 3) == 0
                                                   : strcasecmp(name, known) == 0;
            if (match) {
                info->fsType.value = index;
                info->fsType.rc = 0;
                trc.exit(0);
                return;
            }
        }
    } else {
        // ext2, ext3 and ext4 share the magic 0xEF53, so this path gives ext3 for all three;
        // ossCheckForEXT4FS tells ext4 apart.
        for (const MagicRow& row : kMagic) {
            if (row.magic == info->fsType.value) {
                info->fsType.value = row.type;
                info->fsType.rc = 0;
                trc.exit(0);
                return;
            }
        }
    }
    // This also overwrites an unmatched magic number, so a caller that still needs it must save it
    // before the call.
    info->fsType.value = 0;
    info->fsType.rc = ECF_FAILED;
    trc.exit(ECF_FAILED);
}

void OSSDiskInfo::toString(toStringParam* param) const
{
    // For a null or older record the text is left untouched, not emptied.
    if (param == nullptr || param->version < OSS_PARAM_VERSION_V95) {
        return;
    }
    auto text = [](const char* value) { return value[0] != '\0' ? value : "N/A"; };
    const char* io = ioOption.value == OSS_DISK_IO_DIRECT       ? "DIO"
                     : ioOption.value == OSS_DISK_IO_CONCURRENT ? "CIO"
                                                                : "None";
    // The code is tested before the value, which means nothing when the type is not supported.
    // Values are compared whole, not as bits, so 3 would print "Unknown".
    const char* device = deviceType.rc == ECF_NOT_SUPPORTED                  ? "N/A"
                         : deviceType.value == OSS_DISK_DEVICE_VALID     ? "Valid"
                         : deviceType.value == OSS_DISK_DEVICE_READY     ? "Ready"
                         : deviceType.value == OSS_DISK_DEVICE_REMOVABLE ? "Removable"
                                                                         : "Unknown";
    // The precisions, such as 80 characters for the mount point, keep a long name from crowding
    // out the lines after it. A file system type with a failed code prints as 0xffffffffffffffff.
    ossSnprintf(param->text, sizeof param->text,
                "File System Information of the target file :\n"
                "  Block size        = %d bytes\n"
                "  Total size        = %lld bytes\n"
                "  Free size         = %lld bytes\n"
                "  Total # of inodes = %d\n"
                "  FS name           = %.30s\n"
                "  Mount point       = %.80s\n"
                "  FSID              = %u\n"
                "  FS type name      = %.10s\n"
                "  DIO/CIO mount opt = %.4s\n"
                "  Device type       = %.9s\n"
                "  FS type           = 0x%llx\n",
                blockSize.rc == 0 ? blockSize.value : -1,
                totalSize.rc == 0 ? static_cast<long long>(totalSize.value) : -1LL,
                freeSize.rc == 0 ? static_cast<long long>(freeSize.value) : -1LL,
                inodes.rc == 0 ? inodes.value : -1, text(fsName.value), text(mountPoint.value),
                fsid.rc == 0 ? fsid.value : 0u, text(fsTypeName.value), io, device,
                fsType.rc == 0 ? static_cast<unsigned long long>(fsType.value)
                               : static_cast<unsigned long long>(-1LL));
}
