// ossDiskInfo.h - the mount listing and the description of the file system
// that holds a path or an open descriptor.
//
// OSSMountListing walks the system's mount table and reports each mounted
// file system (mount point, device, type, sizes).  ossGetDiskInfo describes
// the file system of one path or descriptor: block size, sizes, inodes,
// device, mount point and type, the type identified both from its name in
// the mount table and from the magic number the kernel reports, with a test
// of the inode flags that tells ext4 from ext3.  Value records and codes are
// those of ossSysInfo.h.
#ifndef ZIDE_CORE_OSSDISKINFO_H
#define ZIDE_CORE_OSSDISKINFO_H

#include <stdint.h>
#include <stdio.h>

#include "ecf.h"
#include "ossSysInfo.h"

// --- mount listing ----------------------------------------------------------

struct OSSMountListingGetParam {
    uint32_t version;
    uint32_t reserved;  // must be 0
};

struct OSSMountInfo {
    uint32_t version;
    char mountPoint[1024];
    uint64_t totalMB;      // rounded up to whole megabytes
    uint64_t availableMB;  // blocks available to unprivileged users
    char fsType[100];
    char device[1024];
    uint32_t blockSize;
};

class OSSMountListing {
public:
    OSSMountListing() : m_stream(nullptr), m_open(false) {}
    // An open listing is ended.
    ~OSSMountListing();
    OSSMountListing(const OSSMountListing&) = delete;
    OSSMountListing& operator=(const OSSMountListing&) = delete;

    // Opens the mount table.  Returns 0; ECF_INVALID_INVOCATION_SEQUENCE when
    // already open (probe 10); or the mapped code of the failed open (probe
    // 20).
    EcfErrorCode begin();
    // The next mounted file system into *info.  Returns 0; the record checks'
    // codes; ECF_FILE_EOF after the last one (probe 30);
    // ECF_INVALID_INVOCATION_SEQUENCE when not open or param->reserved is not
    // 0 (probe 20); or the mapped code of the failed size query of the mount
    // point (probe 90; the text fields are filled).
    EcfErrorCode getNext(const OSSMountListingGetParam* param, OSSMountInfo* info);
    // Closes the table.  Returns 0; ECF_INVALID_INVOCATION_SEQUENCE when not
    // open (probe 10); or the mapped code of the failed close (probe 20; the
    // listing stays open).
    EcfErrorCode end();

private:
    FILE* m_stream;
    bool m_open;
};

// --- disk information -------------------------------------------------------

// Flags of OSSGetDiskInfoParam: bit 0 selects every field, the others one
// field each, in record order.
enum : uint32_t {
    OSS_DISKINFO_ALL = 0x1,
    OSS_DISKINFO_BLOCK_SIZE = 0x2,
    OSS_DISKINFO_TOTAL_SIZE = 0x4,
    OSS_DISKINFO_FREE_SIZE = 0x8,
    OSS_DISKINFO_INODES = 0x10,
    OSS_DISKINFO_FS_NAME = 0x20,
    OSS_DISKINFO_MOUNT_POINT = 0x40,
    OSS_DISKINFO_FSID = 0x80,
    OSS_DISKINFO_FS_TYPE_NAME = 0x100,
    OSS_DISKINFO_IO_OPTION = 0x200,
    OSS_DISKINFO_DEVICE_TYPE = 0x400,
    OSS_DISKINFO_FS_TYPE = 0x800,        // parameter versions 9.5 on
    OSS_DISKINFO_QUIET = 0x100000,       // no records but for an unreadable mount table
};

struct OSSGetDiskInfoParam {
    uint32_t version;
    const char* path;
    uint32_t flags;  // OSS_DISKINFO_*
    int32_t fd;      // described instead of the path unless -1 (version 9.5 on)
};

// Indexes of g_OSS_FILE_SYSTEM_NAMES, stored in OSSDiskInfo::fsType.
enum : uint64_t {
    OSS_FS_UNKNOWN = 0,
    OSS_FS_NFS = 1,
    OSS_FS_VXFS = 2,
    OSS_FS_NTFS = 7,
    OSS_FS_FAT32 = 8,
    OSS_FS_UFS = 9,
    OSS_FS_ZFS = 10,
    OSS_FS_AUTOFS = 11,
    OSS_FS_HFS = 12,
    OSS_FS_EXT2 = 13,
    OSS_FS_EXT3 = 14,
    OSS_FS_EXT4 = 15,
    OSS_FS_REISERFS = 16,
};
#define OSS_FS_TYPE_COUNT 17u
// The type names by index; indexes 3 to 6 are reserved.
extern const char* const g_OSS_FILE_SYSTEM_NAMES[OSS_FS_TYPE_COUNT];

// Values of OSSDiskInfo::ioOption and deviceType.
enum : uint32_t {
    OSS_DISK_IO_DIRECT = 1,
    OSS_DISK_IO_CONCURRENT = 2,
    OSS_DISK_DEVICE_VALID = 1,
    OSS_DISK_DEVICE_READY = 2,
    OSS_DISK_DEVICE_REMOVABLE = 4,
};

struct OSSDiskFSType {
    uint64_t value;
    EcfErrorCode rc;
    OSSDiskFSType() : value(0), rc(0) {}
};

struct OSSDiskInfo {
    uint32_t version;
    OSSSysInfoSint blockSize;
    OSSSysInfoSint64 totalSize;    // bytes
    OSSSysInfoSint64 freeSize;     // bytes available to unprivileged users
    OSSSysInfoSint inodes;
    OSSSysInfoStr fsName;          // the mounted device
    OSSSysInfoStr mountPointShort; // filled for parameter versions below 9.5
    OSSSysInfoUint fsid;           // the device number of the path
    OSSSysInfoStr fsTypeName;
    OSSSysInfoUint ioOption;       // OSS_DISK_IO_*; always none on Linux
    OSSSysInfoUint deviceType;     // OSS_DISK_DEVICE_*; never supplied on Linux
    OSSDiskFSType fsType;          // OSS_FS_* (record versions 9.5 on)
    OSSSysInfoMountPoint mountPoint;  // record versions 9.5 on
    OSSDiskInfo() : version(OSS_PARAM_VERSION) {}

    struct toStringParam {
        uint32_t version;  // at least 9.5, else nothing is written
        char text[591];
    };
    // "File System Information of the target file :\n  Block size ...": a
    // numeric field whose code is not 0 prints -1 (the identifier 0), an
    // empty text "N/A".
    void toString(toStringParam* param) const;
};

// Describes the file system of param->path (or of param->fd) into *info for
// the fields the flags select.  Returns ECF_PARTIAL_INFO on full success (the
// device type is never supplied); the record checks' codes; a NULL info gives
// ECF_INVALID_PARAMETER without a record; the mapped code of the failed size
// query (probe 140) or status query (probe 150); the mapped code of an
// unreadable mount table (probe 130, logged even when quiet); ECF_FAILED when
// the mount table holds no entry for the device ("Unable to find mount
// information.", probe 160).  A failure marks every field with its code.
EcfErrorCode ossGetDiskInfo(const OSSGetDiskInfoParam* param, OSSDiskInfo* info);

// Fills info->fsType from the type name (when not empty) or from the magic
// number already in info->fsType; unknown gives 0 with ECF_FAILED.
void ossSetFSType(OSSDiskInfo* info);

// Changes info->fsType from ext3 to ext4 when the file system uses extents
// (the inode-flags request of the build's own ABI).  The path is opened
// without blocking and without taking a terminal; useDescriptor takes
// param->fd instead.
void ossCheckForEXT4FS(const OSSGetDiskInfoParam* param, OSSDiskInfo* info, bool useDescriptor);

#endif
