// ossDiskInfoTest.cpp - the mount listing and the disk information on this
// machine's real mounts, a pipe and a FIFO, with the log records they leave.
// Built 64-bit and 32-bit: the inode-flags request differs between the two.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZurTest.h"
#include "ecf.h"
#include "ossDiskInfo.h"
#include "ossFileTestEnv.h"

namespace {

using osstest::FileEnv;
using osstest::kVersion;
using Probes = std::vector<std::pair<std::string, uint32_t>>;

// The type name of the first mount-table entry whose mount point has the
// device of path, as the test reads the table itself.
std::string mountTypeOf(const std::string& path)
{
    struct stat target;
    if (stat(path.c_str(), &target) != 0) {
        // An empty name stands for both a missing path and a device without a table entry, so
        // callers must check for it before comparing.
        return "";
    }
    std::ifstream in("/proc/mounts");
    std::string device, dir, type;
    std::string rest;
    // Blanks inside a name are written as octal escapes in this table, so reading by blanks keeps
    // the three fields apart. The rest of the line, options and two numbers, is dropped by
    // getline.
    while (in >> device >> dir >> type) {
        std::getline(in, rest);
        struct stat st;
        // An entry whose mount point cannot be examined, for lack of permission for instance, is
        // passed over.
        if (stat(dir.c_str(), &st) == 0 && st.st_dev == target.st_dev) {
            return type;
        }
    }
    return "";
}

// The table has one line per mount, which gives a count that is independent of the listing under
// test.
size_t mountTableLines()
{
    std::ifstream in("/proc/mounts");
    std::string line;
    size_t count = 0;
    while (std::getline(in, line)) {
        ++count;
    }
    return count;
}

OSSGetDiskInfoParam diskParam(uint32_t version, const char* path, uint32_t flags, int32_t fd = -1)
{
    // Starts from zeros so that fields not set here have a known value. A path goes with fd -1;
    // the pipe test passes a null path and a real descriptor instead. The path is only borrowed
    // and must outlive the parameter.
    OSSGetDiskInfoParam param = {};
    param.version = version;
    param.path = path;
    param.flags = flags;
    param.fd = fd;
    return param;
}

TEST(DiskInfo, BuildFolderFileHasTheKernelsType)
{
    // Uses a file of the build folder because it lies on one of the machine's real mounts.
    const std::string file = zurtest::buildPath("CMakeCache.txt");
    const std::string typeName = mountTypeOf(file);
    ASSERT_NE(typeName, "");
    struct statfs fs;
    ASSERT_EQ(statfs(file.c_str(), &fs), 0);

    for (const uint32_t version : {kVersion, OSS_PARAM_VERSION_V95}) {
        SCOPED_TRACE(version);
        const OSSGetDiskInfoParam param = diskParam(version, file.c_str(), OSS_DISKINFO_ALL);
        OSSDiskInfo info;
        // ECF_PARTIAL_INFO is the normal answer here: the device type comes back as not supported
        // while the other fields checked are filled.
        EXPECT_EQ(ossGetDiskInfo(&param, &info), ECF_PARTIAL_INFO);
        EXPECT_STREQ(info.fsTypeName.value, typeName.c_str());
        EXPECT_EQ(info.blockSize.value, static_cast<int32_t>(fs.f_bsize));
        // The block count is widened before multiplying. In a 32-bit build, 2,000,000 blocks of
        // 4096 bytes make 8,192,000,000, which no longer fits into 32 bits.
        EXPECT_EQ(info.totalSize.value, static_cast<int64_t>(fs.f_blocks) * fs.f_bsize);
        EXPECT_EQ(info.deviceType.rc, ECF_NOT_SUPPORTED);
        EXPECT_EQ(info.ioOption.value, 0u);
        EXPECT_NE(info.mountPoint.value[0], '\0');
        if (typeName == "ext4") {
            // ext3 and ext4 share this magic number, so only the type name can tell them apart.
            // Callers with the older parameter version get OSS_FS_EXT3 for an ext4 mount.
            EXPECT_EQ(static_cast<uint32_t>(fs.f_type), 0xEF53u);
            EXPECT_EQ(info.fsType.value, version >= kVersion ? OSS_FS_EXT4 : OSS_FS_EXT3);
            EXPECT_EQ(info.fsType.rc, 0u);
        }
    }
}

TEST(DiskInfo, SharedMemoryIsAnUnknownType)
{
    const OSSGetDiskInfoParam param = diskParam(kVersion, "/dev/shm", OSS_DISKINFO_ALL);
    OSSDiskInfo info;
    // The type name is found but has no matching type value, so fsType alone fails, with value 0,
    // and the call as a whole is still partly successful.
    EXPECT_EQ(ossGetDiskInfo(&param, &info), ECF_PARTIAL_INFO);
    EXPECT_STREQ(info.fsTypeName.value, "tmpfs");
    EXPECT_EQ(info.fsType.value, 0u);
    EXPECT_EQ(info.fsType.rc, ECF_FAILED);
    EXPECT_STREQ(info.mountPoint.value, "/dev/shm");
}

TEST(DiskInfo, PipeHasNoMountEntry)
{
    // Pipes live on a file system inside the kernel that has no line in the mount table, so the
    // search for the descriptor's device must come up empty.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "logged");
        FileEnv env;
        const OSSGetDiskInfoParam param = diskParam(
            kVersion, nullptr, OSS_DISKINFO_ALL | (quiet ? uint32_t{OSS_DISKINFO_QUIET} : 0u), fds[0]);
        OSSDiskInfo info;
        EXPECT_EQ(ossGetDiskInfo(&param, &info), ECF_FAILED);
        EXPECT_EQ(info.fsName.rc, ECF_FAILED);
        EXPECT_EQ(info.fsType.rc, ECF_FAILED);
        const std::vector<osstest::LogRecord> records = env.records();
        // The quiet flag holds back the log record only; the codes above are the same in both
        // rounds.
        if (quiet) {
            EXPECT_TRUE(records.empty());
        } else {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].function, "ossGetDiskInfo");
            EXPECT_EQ(records[0].probe, 160u);
            EXPECT_NE(records[0].text.find("Unable to find mount information."),
                      std::string::npos);
        }
    }
    close(fds[0]);
    close(fds[1]);
}

TEST(DiskInfo, FifoAnswersAtOnce)
{
    FileEnv env;
    const std::string fifo = env.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Killed by the alarm rather than hanging the suite, were the open to wait
    // for a writer.
    const int result = zurtest::runInChild([&]() {
        alarm(60);
        const OSSGetDiskInfoParam param = diskParam(kVersion, fifo.c_str(), OSS_DISKINFO_ALL);
        OSSDiskInfo info;
        return ossGetDiskInfo(&param, &info) == ECF_PARTIAL_INFO ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
}

struct FlagCase {
    const char* name;
    const char* path;  // "" for the test folder
    uint32_t flags;
    EcfErrorCode rc;
    bool blockSizeFilled;
    bool fsidFilled;
    // For the missing path the probe depends on the flags: 140 when everything is asked for, 150
    // when it is the identifier alone.
    Probes probes;
};

TEST(DiskInfo, FlagsSelectTheQueries)
{
    const FlagCase cases[] = {
        {"block size only", "", OSS_DISKINFO_BLOCK_SIZE, ECF_PARTIAL_INFO, true, false, {}},
        {"identifier only", "", OSS_DISKINFO_FSID, ECF_PARTIAL_INFO, false, true, {}},
        {"missing path", "/nonexistent/zidea", OSS_DISKINFO_ALL, ECF_FILE_DOESNT_EXIST,
         false, false, {{"ossGetDiskInfo", 140}}},
        {"missing path, quiet", "/nonexistent/zidea", OSS_DISKINFO_ALL | OSS_DISKINFO_QUIET,
         ECF_FILE_DOESNT_EXIST, false, false, {}},
        {"missing path, status only, quiet", "/nonexistent/zidea",
         OSS_DISKINFO_FSID | OSS_DISKINFO_QUIET, ECF_FILE_DOESNT_EXIST, false, false, {}},
        {"missing path, status only", "/nonexistent/zidea", OSS_DISKINFO_FSID,
         ECF_FILE_DOESNT_EXIST, false, false, {{"ossGetDiskInfo", 150}}},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        FileEnv env;
        // Kept in a local string because the parameter stores only its pointer.
        const std::string path = c.path[0] == '\0' ? env.folder() : c.path;
        const OSSGetDiskInfoParam param = diskParam(kVersion, path.c_str(), c.flags);
        OSSDiskInfo info;
        EXPECT_EQ(ossGetDiskInfo(&param, &info), c.rc);
        // A value that was not asked for, or could not be read, stays 0, so comparing with 0 shows
        // which query filled its field.
        EXPECT_EQ(info.blockSize.value != 0, c.blockSizeFilled);
        EXPECT_EQ(info.fsid.value != 0, c.fsidFilled);
        // Neither single flag fetches the type name, and the missing path has none, so it is empty
        // in every row.
        EXPECT_STREQ(info.fsTypeName.value, "");
        // A failed call puts its code into fields that were not even asked for: the last row wants
        // the identifier alone, yet block size and mount point carry ECF_FILE_DOESNT_EXIST.
        if (c.rc != ECF_PARTIAL_INFO) {
            EXPECT_EQ(info.blockSize.rc, c.rc);
            EXPECT_EQ(info.mountPoint.rc, c.rc);
        }
        EXPECT_EQ(env.probes(), c.probes);
    }
    OSSDiskInfo info;
    EXPECT_EQ(ossGetDiskInfo(nullptr, &info), ECF_INVALID_PARAMETER);
    const OSSGetDiskInfoParam param = diskParam(kVersion, "/", OSS_DISKINFO_ALL);
    EXPECT_EQ(ossGetDiskInfo(&param, nullptr), ECF_INVALID_PARAMETER);
}

TEST(DiskInfo, TypeNames)
{
    struct {
        const char* name;
        uint64_t type;
        EcfErrorCode rc;
    } const cases[] = {
        {"nfs4", OSS_FS_NFS, 0}, {"NFS", OSS_FS_NFS, 0}, {"ext4", OSS_FS_EXT4, 0},
        {"EXT3", OSS_FS_EXT3, 0}, {"reiserfs", OSS_FS_REISERFS, 0}, {"vxfs", OSS_FS_VXFS, 0},
        {"XFS", 0, ECF_FAILED},  {"ext", 0, ECF_FAILED},
    };
    // Case is ignored, as "NFS" and "EXT3" show, but a partial match must not count: "XFS" is not
    // "vxfs" and "ext" is not "ext3".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OSSDiskInfo info;
        ossSnprintf(info.fsTypeName.value, OSS_SYSINFO_STR_SIZE, "%s", c.name);
        ossSetFSType(&info);
        EXPECT_EQ(info.fsType.value, c.type);
        EXPECT_EQ(info.fsType.rc, c.rc);
    }
    struct {
        uint64_t magic;
        uint64_t type;
    } const magics[] = {{0xEF53, OSS_FS_EXT3}, {0x52654973, OSS_FS_REISERFS},
                        {0xA501FCF5, OSS_FS_VXFS}, {0x6969, OSS_FS_NFS}, {0x01021994, 0}};
    for (const auto& m : magics) {
        // A fresh object each round leaves the type name empty, so the number has to decide.
        OSSDiskInfo info;
        // The field is input and output at once: it goes in as the file system's magic number and
        // comes back as the type, or as 0 with ECF_FAILED when the number is not known.
        info.fsType.value = m.magic;
        ossSetFSType(&info);
        EXPECT_EQ(info.fsType.value, m.type);
        EXPECT_EQ(info.fsType.rc, m.type != 0 ? 0u : ECF_FAILED);
    }
}

TEST(DiskInfo, ReportText)
{
    OSSDiskInfo info;
    info.blockSize.value = 4096;
    info.totalSize.value = 270553174016LL;
    info.freeSize.value = 84673069056LL;
    info.inodes.value = 16777216;
    ossSnprintf(info.fsName.value, OSS_SYSINFO_STR_SIZE, "/dev/vda");
    ossSnprintf(info.mountPoint.value, OSS_SYSINFO_MOUNT_POINT_SIZE, "/");
    // The report prints this in decimal: 0xFE00 is 65024. The type further down is printed in
    // hexadecimal.
    info.fsid.value = 0xFE00;
    ossSnprintf(info.fsTypeName.value, OSS_SYSINFO_STR_SIZE, "ext4");
    info.deviceType.rc = ECF_NOT_SUPPORTED;
    info.fsType.value = OSS_FS_EXT4;
    OSSDiskInfo::toStringParam param = {kVersion, {}};
    info.toString(&param);
    EXPECT_STREQ(param.text,
                 "File System Information of the target file :\n"
                 "  Block size        = 4096 bytes\n"
                 "  Total size        = 270553174016 bytes\n"
                 "  Free size         = 84673069056 bytes\n"
                 "  Total # of inodes = 16777216\n"
                 "  FS name           = /dev/vda\n"
                 "  Mount point       = /\n"
                 "  FSID              = 65024\n"
                 "  FS type name      = ext4\n"
                 "  DIO/CIO mount opt = None\n"
                 "  Device type       = N/A\n"
                 "  FS type           = 0xf\n");

    // Failed sizes and counts print as -1 and a failed type as all ones, while a failed FSID still
    // prints as 0. Names that were never set print as N/A.
    OSSDiskInfo failed;
    for (EcfErrorCode* rc : {&failed.blockSize.rc, &failed.totalSize.rc, &failed.freeSize.rc,
                             &failed.inodes.rc, &failed.fsid.rc, &failed.fsType.rc}) {
        *rc = ECF_FAILED;
    }
    failed.ioOption.value = OSS_DISK_IO_CONCURRENT;
    failed.deviceType.value = OSS_DISK_DEVICE_REMOVABLE;
    // Reuses the parameter of the first report, so the new text must replace the old one, not
    // follow it.
    failed.toString(&param);
    EXPECT_STREQ(param.text,
                 "File System Information of the target file :\n"
                 "  Block size        = -1 bytes\n"
                 "  Total size        = -1 bytes\n"
                 "  Free size         = -1 bytes\n"
                 "  Total # of inodes = -1\n"
                 "  FS name           = N/A\n"
                 "  Mount point       = N/A\n"
                 "  FSID              = 0\n"
                 "  FS type name      = N/A\n"
                 "  DIO/CIO mount opt = CIO\n"
                 "  Device type       = Removable\n"
                 "  FS type           = 0xffffffffffffffff\n");
    // A version below the oldest supported one gets no text at all, and the buffer stays as it
    // was.
    OSSDiskInfo::toStringParam old = {OSS_PARAM_VERSION_V95 - 1, {}};
    info.toString(&old);
    EXPECT_STREQ(old.text, "");
}

TEST(MountListing, WalksTheTableAndChecksItsState)
{
    FileEnv env;
    OSSMountListing listing;
    const OSSMountListingGetParam param = {kVersion, 0};
    OSSMountInfo info = {};
    // The listing has to be opened before it is read or closed. Both calls out of order are
    // refused and logged.
    EXPECT_EQ(listing.getNext(&param, &info), ECF_INVALID_INVOCATION_SEQUENCE);
    EXPECT_EQ(listing.end(), ECF_INVALID_INVOCATION_SEQUENCE);
    ASSERT_EQ(listing.begin(), 0u);
    // A second begin is refused while the listing is open, and the first one stays usable for the
    // walk below.
    EXPECT_EQ(listing.begin(), ECF_INVALID_INVOCATION_SEQUENCE);
    // The nonzero second field is refused even though the listing is open, with the same code and
    // probe as a missing begin.
    const OSSMountListingGetParam bad = {kVersion, 1};
    EXPECT_EQ(listing.getNext(&bad, &info), ECF_INVALID_INVOCATION_SEQUENCE);
    size_t entries = 0;
    bool sawRoot = false;
    EcfErrorCode rc = 0;
    // Only ECF_FILE_EOF ends the walk. Entries that return another error are counted too,
    // otherwise the total could not match the lines of the table.
    while ((rc = listing.getNext(&param, &info)) != ECF_FILE_EOF) {
        ++entries;
        if (rc == 0 && strcmp(info.mountPoint, "/") == 0) {
            sawRoot = true;
            struct statfs fs;
            ASSERT_EQ(statfs("/", &fs), 0);
            EXPECT_EQ(info.blockSize, static_cast<uint32_t>(fs.f_bsize));
            // Megabytes are rounded up: 1048576 bytes give 1, and 1048577 bytes give 2.
            EXPECT_EQ(info.totalMB,
                      (static_cast<uint64_t>(fs.f_blocks) * fs.f_bsize + 1048575) / 1048576);
        }
        // Stops the test if the end of the table is never reported.
        ASSERT_LT(entries, 100000u);
    }
    EXPECT_TRUE(sawRoot);
    // Holds as long as nothing is mounted or unmounted between the two readings of the table.
    EXPECT_EQ(entries, mountTableLines());
    // Reading on at the end gives the same answer and logs probe 30 again. The listing remains
    // open until end is called.
    EXPECT_EQ(listing.getNext(&param, &info), ECF_FILE_EOF);
    EXPECT_EQ(listing.end(), 0u);
    EXPECT_EQ(listing.end(), ECF_INVALID_INVOCATION_SEQUENCE);
    EXPECT_EQ(listing.getNext(nullptr, &info), ECF_INVALID_PARAMETER);
    // One record for each refused call and each end of table, in call order. The last, 1111, comes
    // from the null parameter.
    const Probes expected = {{"OSSMountListing::getNext", 20}, {"OSSMountListing::end", 10},
                             {"OSSMountListing::begin", 10},   {"OSSMountListing::getNext", 20},
                             {"OSSMountListing::getNext", 30}, {"OSSMountListing::getNext", 30},
                             {"OSSMountListing::end", 10},     {"OSSMountListing::getNext", 1111}};
    Probes probes = env.probes();
    // Mount points that cannot be measured (probe 90) depend on the machine.
    probes.erase(std::remove_if(probes.begin(), probes.end(),
                                [](const auto& p) { return p.second == 90; }),
                 probes.end());
    EXPECT_EQ(probes, expected);
}

}  // namespace
