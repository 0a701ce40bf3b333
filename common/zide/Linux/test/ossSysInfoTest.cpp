// ossSysInfoTest.cpp - the system information against fixture /proc trees
// (test/data/sysinfo) and against this machine, and the exact texts of the
// memory reports.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ZurEmulation.h"
#include "ZurTest.h"
#include "ecf.h"
#include "ossSysInfo.h"

namespace {

// Points the /proc reads at a fixture tree for the life of the object.
class ProcRoot {
public:
    explicit ProcRoot(const char* name)
    {
        const std::string root =
            zurtest::sourcePath(std::string("common/zide/Linux/test/data/sysinfo/") + name);
        ossSysInfoSetProcRoot(root.c_str());
    }
    // Passes null rather than the root that was set before, so when two of these objects overlap,
    // the end of the inner one does not bring back the outer tree.
    ~ProcRoot() { ossSysInfoSetProcRoot(nullptr); }
};

// A value of /proc/meminfo in kB.
long long meminfoKb(const char* key)
{
    // Opens the real file directly, so a ProcRoot in force has no effect on this value.
    std::ifstream in("/proc/meminfo");
    std::string line;
    // The colon makes the whole key match, so a key that is only the beginning of a longer one is
    // not taken for it.
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line)) {
        // With a start position of 0, rfind can match only at the beginning of the line, which
        // makes this a prefix test without a search through the rest.
        if (line.rfind(prefix, 0) == 0) {
            // atoll skips the blanks after the colon and stops at the unit behind the digits.
            return atoll(line.c_str() + prefix.size());
        }
    }
    // Reached when no line has the key, and also when the file did not open, as the loop then
    // reads nothing.
    return -1;
}

// Converts kB to megabytes, rounding up: 1024 kB gives 1, while 1025 kB gives 2098175 / 1048576 =
// 2. The product is formed in long long, and only the result is narrowed to 32 bits.
int32_t roundedMegabytes(long long kb)
{
    return static_cast<int32_t>((kb * 1024 + 1048575) / 1048576);
}

TEST(SysInfoCPU, SecondSpeedLineWinsCutTowardsZero)
{
    ProcRoot root("full");
    OSSCPUInfo info;
    EXPECT_EQ(ossGetCPUInfo(&info), 0u);
    EXPECT_EQ(info.speedMHz.value, 2394);
    EXPECT_EQ(info.speedMHz.rc, 0u);
    // The processor counts are compared with sysconf and not with the fixture, so the expected
    // numbers depend on the machine, while the speed above is fixed.
    const int32_t configured = static_cast<int32_t>(sysconf(_SC_NPROCESSORS_CONF));
    EXPECT_EQ(info.numProcessors.value, configured);
    EXPECT_EQ(info.numConfigured.value, configured);
    EXPECT_EQ(info.numOnline.value, static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
    // Threading degree and cores per socket differ between machines, so only a lower bound of 1
    // can be asked for.
    EXPECT_GE(info.threadingDegree.value, 1);
    EXPECT_EQ(info.coresPerSocket.rc, 0u);
    EXPECT_GE(info.coresPerSocket.value, 1u);
}

struct CPUCase {
    const char* root;
    uint32_t version;
    EcfErrorCode rc;
    int32_t speed;
    EcfErrorCode speedRc;
    // True when the call is expected to write coresPerSocket at all, which depends on the
    // requested version and not on the fixture.
    bool coresFilled;
};

TEST(SysInfoCPU, SpeedAndVersionCases)
{
    // A speed that cannot be supplied lowers the overall result to partial, since other fields are
    // still filled. The two "full" rows sit on both sides of version 20050715, where
    // coresPerSocket joins the record. "largest" is the highest value an int32_t can hold and must
    // still be accepted.
    const CPUCase cases[] = {
        {"zero", OSS_PARAM_VERSION, ECF_PARTIAL_INFO, 0, ECF_FAILED, true},
        {"empty", OSS_PARAM_VERSION, ECF_PARTIAL_INFO, 0, ECF_NOT_SUPPORTED, true},
        {"full", OSS_PARAM_VERSION_20050715 - 1, 0, 2394, 0, false},
        {"full", OSS_PARAM_VERSION_20050715, 0, 2394, 0, true},
        // Values that do not fit the field or are no finite number: a failed
        // read, never a converted value.
        {"huge", OSS_PARAM_VERSION, ECF_PARTIAL_INFO, 0, ECF_FAILED, true},
        {"negative", OSS_PARAM_VERSION, ECF_PARTIAL_INFO, 0, ECF_FAILED, true},
        {"infinite", OSS_PARAM_VERSION, ECF_PARTIAL_INFO, 0, ECF_FAILED, true},
        {"notanumber", OSS_PARAM_VERSION, ECF_PARTIAL_INFO, 0, ECF_FAILED, true},
        {"largest", OSS_PARAM_VERSION, 0, 2147483647, 0, true},
    };
    for (const CPUCase& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " " + std::to_string(c.version));
        ProcRoot root(c.root);
        OSSCPUInfo info;
        info.version = c.version;
        // Marker values set before the call. They show whether the field was left alone for an
        // older version, because a written field would have an rc of 0.
        info.coresPerSocket.value = 77;
        info.coresPerSocket.rc = 0x5a5a5a5au;
        EXPECT_EQ(ossGetCPUInfo(&info), c.rc);
        EXPECT_EQ(info.speedMHz.value, c.speed);
        EXPECT_EQ(info.speedMHz.rc, c.speedRc);
        if (c.coresFilled) {
            EXPECT_EQ(info.coresPerSocket.rc, 0u);
        } else {
            EXPECT_EQ(info.coresPerSocket.value, 77u);
            EXPECT_EQ(info.coresPerSocket.rc, 0x5a5a5a5au);
        }
    }
}

TEST(SysInfoKernel, FixtureValuesAndUnreadableMsgmnb)
{
    ProcRoot root("full");
    OSSKernInfo info;
    EXPECT_EQ(ossGetKernelIPCInfo(&info), ECF_PARTIAL_INFO);
    EXPECT_EQ(info.msgPool.rc, ECF_NOT_SUPPORTED);
    // msgTql and msgMap are expected to fail together with msgMnb, although only one file is
    // unreadable.
    for (const OSSSysInfoSint* field : {&info.msgMnb, &info.msgTql, &info.msgMap}) {
        EXPECT_EQ(field->rc, ECF_FAILED);
    }
    EXPECT_EQ(info.msgMax.value, 8192);
    EXPECT_EQ(info.msgMni.value, 32000);
    EXPECT_EQ(info.msgSsz.value, 16);
    // This value needs more than 32 bits, so the check also shows that it is not cut on the way
    // into the field.
    EXPECT_EQ(info.shmMax.value, 68719476736LL);
    EXPECT_EQ(info.shmMin.value, 1);
    EXPECT_EQ(info.shmMni.value, 4096);
    EXPECT_EQ(info.shmSeg.value, 4096);
    // semMnu and semMap below are expected to repeat this number, just as shmSeg repeats shmMni
    // and semAem repeats semVmx.
    EXPECT_EQ(info.semMns.value, 256000);
    EXPECT_EQ(info.semMni.value, 128);
    EXPECT_EQ(info.semMnu.value, 256000);
    EXPECT_EQ(info.semMap.value, 256000);
    EXPECT_EQ(info.semMsl.value, 250);
    EXPECT_EQ(info.semOpm.value, 32);
    EXPECT_EQ(info.semUme.rc, ECF_NOT_SUPPORTED);
    EXPECT_EQ(info.semUsz.value, 20);
    EXPECT_EQ(info.semVmx.value, 32767);
    EXPECT_EQ(info.semAem.value, 32767);
    EXPECT_EQ(info.shmAll.value, 2097152);
    // The values alone do not prove a successful read, so the rc of a selection of fields is
    // checked as well.
    for (const OSSSysInfoSint* field :
         {&info.msgMax, &info.msgMni, &info.shmMni, &info.semMns, &info.semMsl, &info.shmAll}) {
        EXPECT_EQ(field->rc, 0u);
    }
}

struct KernCase {
    const char* root;
    uint32_t version;
    EcfErrorCode rc;
};

// The call reports failure only if every read it tried failed; one success makes the result
// partial. The same "onlyshmall" tree therefore gives partial for the current version and failure
// for the version just before 20050401.
TEST(SysInfoKernel, ResultCountsTheReadsAttempted)
{
    const KernCase cases[] = {
        {"empty", OSS_PARAM_VERSION, ECF_FAILED},
        {"empty", OSS_PARAM_VERSION_20050401 - 1, ECF_FAILED},
        {"onlyshmall", OSS_PARAM_VERSION, ECF_PARTIAL_INFO},
        // Below 20050401 shmall is not read, so all nine reads failed.
        {"onlyshmall", OSS_PARAM_VERSION_20050401 - 1, ECF_FAILED},
    };
    for (const KernCase& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " " + std::to_string(c.version));
        ProcRoot root(c.root);
        OSSKernInfo info;
        // Must be set before the call, because it decides which reads are attempted.
        info.version = c.version;
        EXPECT_EQ(ossGetKernelIPCInfo(&info), c.rc);
    }
}

TEST(SysInfoLoad, AveragesAndUnreadableFile)
{
    {
        ProcRoot root("full");
        OSSCPULoadAvg load;
        EXPECT_EQ(ossGetAvgCPULoad(&load), 0u);
        // An exact comparison is fine here, since 3.0, 2.0 and 1.0 have exact binary
        // representations.
        EXPECT_EQ(load.oneMinute.value, 3.0);
        EXPECT_EQ(load.fiveMinutes.value, 2.0);
        EXPECT_EQ(load.fifteenMinutes.value, 1.0);
    }
    for (const char* name : {"zero", "empty"}) {
        SCOPED_TRACE(name);
        ProcRoot root(name);
        OSSCPULoadAvg load;
        EXPECT_EQ(ossGetAvgCPULoad(&load), ECF_FAILED);
        EXPECT_EQ(load.oneMinute.rc, ECF_FAILED);
        EXPECT_EQ(load.fiveMinutes.rc, ECF_FAILED);
        EXPECT_EQ(load.fifteenMinutes.rc, ECF_FAILED);
    }
}

// load, loadRc and processors are the input; rc, busy and idle are the expected outcome. busy and
// idle are compared only in rows whose rc is 0.
struct UsageCase {
    const char* name;
    double load;
    EcfErrorCode loadRc;
    int32_t processors;
    EcfErrorCode rc;
    double busy;
    double idle;
};

TEST(SysInfoUsage, DerivedFromLoadAndProcessors)
{
    // Busy is load / processors * 100, capped at 100, and idle is the remainder: 3.0 / 2 gives
    // 150, cut to 100 and 0, while 0.5 / 4 gives 12.5 and 87.5. Zero processors would be a
    // division by zero and must fail. In the last row the load has a usable value, but its failed
    // rc must win.
    const UsageCase cases[] = {
        {"load 3.0 on 2 is capped", 3.0, 0, 2, 0, 100.0, 0.0},
        {"load 0.5 on 4", 0.5, 0, 4, 0, 12.5, 87.5},
        {"no processors", 0.5, 0, 0, ECF_FAILED, 0, 0},
        {"load unread", 0.5, ECF_FAILED, 4, ECF_FAILED, 0, 0},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.name);
        OSSCPUInfo cpu;
        cpu.numConfigured.value = c.processors;
        OSSCPULoadAvg load;
        load.oneMinute.value = c.load;
        load.oneMinute.rc = c.loadRc;
        OSSCPUUsage usage;
        EXPECT_EQ(ossCPUUsageFrom(cpu, load, &usage), c.rc);
        if (c.rc == 0) {
            EXPECT_DOUBLE_EQ(usage.busy.value, c.busy);
            EXPECT_DOUBLE_EQ(usage.idle.value, c.idle);
            // These three are never derived from the load, yet they do not turn the overall result
            // into partial.
            EXPECT_EQ(usage.user.rc, ECF_NOT_SUPPORTED);
            EXPECT_EQ(usage.system.rc, ECF_NOT_SUPPORTED);
            EXPECT_EQ(usage.wait.rc, ECF_NOT_SUPPORTED);
        } else {
            EXPECT_EQ(usage.busy.rc, ECF_FAILED);
            EXPECT_EQ(usage.idle.rc, ECF_FAILED);
        }
    }
    // Through the fixture: a load of 3.0 on this machine's processors.
    ProcRoot root("full");
    OSSCPUUsage usage;
    EXPECT_EQ(ossGetCPUUsage(&usage), 0u);
    const double processors = static_cast<double>(sysconf(_SC_NPROCESSORS_CONF));
    // Repeats the cap because the processor count varies: with 2 processors busy is 100, with 8 it
    // is 37.5 and idle 62.5.
    const double busy = 3.0 / processors * 100.0 > 100.0 ? 100.0 : 3.0 / processors * 100.0;
    EXPECT_DOUBLE_EQ(usage.busy.value, busy);
    EXPECT_DOUBLE_EQ(usage.idle.value, 100.0 - busy);
    // Takes over from the "full" root, which is still in scope. The usage record is reused, so the
    // checks below also show that a failing call replaces the earlier return codes.
    ProcRoot unreadable("empty");
    EXPECT_EQ(ossGetCPUUsage(&usage), ECF_FAILED);
    EXPECT_EQ(usage.busy.rc, ECF_FAILED);
    EXPECT_EQ(usage.idle.rc, ECF_FAILED);
}

struct ReleaseCase {
    const char* release;
    uint32_t version;
    EcfErrorCode rc;
    const char* major;
    const char* minor;
    const char* fix;  // NULL: not supplied
};

TEST(SysInfoOS, ReleaseParts)
{
    // Each part ends at the first character that does not belong to it, so "2.6.32-5-amd64" gives
    // 32 as its third part. A third part absent from the text makes the result partial, but one
    // left out because of an older version does not. With "7" the minor part is an empty string.
    const ReleaseCase cases[] = {
        {"2.6.16.60-0.21-smp", OSS_PARAM_VERSION, 0, "2", "6", "16"},
        {"2.6.32-5-amd64", OSS_PARAM_VERSION, 0, "2", "6", "32"},
        {"2.6.32-5-amd64", OSS_PARAM_VERSION_20050715 - 1, 0, "2", "6", nullptr},
        {"5.10", OSS_PARAM_VERSION, ECF_PARTIAL_INFO, "5", "10", nullptr},
        {"7", OSS_PARAM_VERSION, ECF_PARTIAL_INFO, "7", "", nullptr},
    };
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.release);
        ossSysInfoSetRelease(c.release);
        OSSOSInfo info;
        info.version = c.version;
        EXPECT_EQ(ossGetOSInfo(&info), c.rc);
        EXPECT_STREQ(info.releaseMajor.value, c.major);
        EXPECT_STREQ(info.releaseMinor.value, c.minor);
        if (c.fix != nullptr) {
            EXPECT_EQ(info.releaseFix.rc, 0u);
            EXPECT_STREQ(info.releaseFix.value, c.fix);
        } else {
            EXPECT_EQ(info.releaseFix.rc, ECF_NOT_SUPPORTED);
        }
    }
    // Ends the override, so that the next test sees the release of the running kernel. The checks
    // in the loop do not abort the test, so a mismatch still gets here.
    ossSysInfoSetRelease(nullptr);
}

TEST(SysInfoOS, ThisMachine)
{
    struct utsname names;
    ASSERT_EQ(uname(&names), 0);
    OSSOSInfo info;
    const EcfErrorCode rc = ossGetOSInfo(&info);
    // Both results are valid, because the running kernel's release may or may not have a third
    // part.
    EXPECT_TRUE(rc == 0 || rc == ECF_PARTIAL_INFO);
    EXPECT_STREQ(info.osName.value, names.sysname);
    EXPECT_STREQ(info.machine.value, names.machine);
    const std::string release = names.release;
    // Joins the parts again, with the third only if it was supplied. The result must be a prefix
    // of the real release; whatever follows, such as a build suffix, is ignored.
    const std::string parts = std::string(info.releaseMajor.value) + "." + info.releaseMinor.value +
                              (rc == 0 ? std::string(".") + info.releaseFix.value : "");
    EXPECT_EQ(release.compare(0, parts.size(), parts), 0) << release << " vs " << parts;
}

TEST(SysInfoMemory, ThisMachine)
{
    ZUR_SKIP_IF_EMULATED("the user-mode emulator cuts the totals of sysinfo() to 32 bits");
    OSSMemInfo memory;
    // Partial is the best result here, because available and addressable memory are not supported.
    EXPECT_EQ(ossGetPhysMemInfo(&memory), ECF_PARTIAL_INFO);
    EXPECT_EQ(memory.total.value, roundedMegabytes(meminfoKb("MemTotal")));
    OSSSwapInfo swap;
    EXPECT_EQ(ossGetPhysSwapInfo(&swap), 0u);
    EXPECT_EQ(swap.total.value, roundedMegabytes(meminfoKb("SwapTotal")));
    OSSVirtMemInfo virt;
    EXPECT_EQ(ossGetVirtualMemInfo(&virt), 0u);
    // The total is the sum of two figures already rounded up, which can exceed the rounded sum:
    // 1.5 and 1.5 megabytes give 2 + 2 = 4, not 3.
    EXPECT_EQ(virt.total.value, memory.total.value + swap.total.value);
}

TEST(SysInfoMemory, Reports)
{
    OSSMemInfo memory;
    EXPECT_EQ(ossGetPhysMemInfo(&memory), ECF_PARTIAL_INFO);
    EXPECT_EQ(memory.available.rc, ECF_NOT_SUPPORTED);
    EXPECT_EQ(memory.addressable.rc, ECF_NOT_SUPPORTED);
    OSSSwapInfo swap;
    EXPECT_EQ(ossGetPhysSwapInfo(&swap), 0u);
    OSSVirtMemInfo virt;
    EXPECT_EQ(ossGetVirtualMemInfo(&virt), 0u);
    EXPECT_EQ(virt.reserved.rc, ECF_NOT_SUPPORTED);
    EXPECT_EQ(virt.available.rc, ECF_NOT_SUPPORTED);

    OSSMemInfo::toStringParam memoryText = {OSS_PARAM_VERSION, {}};
    // Fixed numbers replace the machine's own, so that the whole text can be compared. The return
    // codes stay as the call left them, and a field with a nonzero rc is printed as -1.
    memory.total.value = 3072;
    memory.free.value = 1024;
    memory.toString(&memoryText);
    EXPECT_STREQ(memoryText.text,
                 "System RAM information (in megabytes) :\n  Total       = 3072\n"
                 "  Free        = 1024\n  Available   = -1\n  Addressable = -1");
    // Clearing the rc is what makes the report show the value instead of -1.
    memory.available.rc = 0;
    memory.available.value = 512;
    memory.toString(&memoryText);
    EXPECT_NE(strstr(memoryText.text, "  Available   = 512\n"), nullptr);

    OSSSwapInfo::toStringParam swapText = {OSS_PARAM_VERSION, {}};
    swap.total.value = 2048;
    swap.free.value = 1000;
    swap.toString(&swapText);
    EXPECT_STREQ(swapText.text,
                 "Swap space information (in megabytes) :\n  Total = 2048\n  Free  = 1000");

    OSSVirtMemInfo::toStringParam virtText = {OSS_PARAM_VERSION, {}};
    virt.total.value = 5120;
    virt.free.value = 2024;
    virt.toString(&virtText);
    EXPECT_STREQ(virtText.text,
                 "Virtual Memory Information (in megabytes) :\n  Total     = 5120\n"
                 "  Reserved  = -1\n  Available = -1\n  Free      = 2024");

    // An old request writes nothing.
    OSSSwapInfo::toStringParam old = {OSS_PARAM_VERSION_V95 - 1, {}};
    // The text starts out zeroed, so it stays an empty string if nothing is written.
    swap.toString(&old);
    EXPECT_STREQ(old.text, "");
    // A null request must simply return; there is no output to check.
    swap.toString(nullptr);
}

TEST(SysInfoOther, FilesProcessesAndRecordChecks)
{
    {
        ProcRoot root("full");
        OSSSysFileInfo files;
        EXPECT_EQ(ossGetSystemFileInfo(&files), ECF_PARTIAL_INFO);
        EXPECT_EQ(files.maxOpenFiles.value, 1048576);
        EXPECT_EQ(files.maxOpenFilesPerProcess.rc, ECF_NOT_SUPPORTED);
    }
    {
        ProcRoot root("empty");
        OSSSysFileInfo files;
        // The only file read failed, so the result is a failure and not partial, even though the
        // other field is merely unsupported.
        EXPECT_EQ(ossGetSystemFileInfo(&files), ECF_FAILED);
        EXPECT_EQ(files.maxOpenFiles.rc, ECF_FAILED);
    }
    OSSSysProcessInfo processes;
    EXPECT_EQ(ossGetProcessInfo(&processes), ECF_NOT_SUPPORTED);
    EXPECT_EQ(processes.processCount.rc, ECF_NOT_SUPPORTED);
    EXPECT_EQ(ossGetSystemDirectory(), 0u);

    EXPECT_EQ(ossGetCPUInfo(nullptr), ECF_INVALID_PARAMETER);
    EXPECT_EQ(ossGetKernelIPCInfo(nullptr), ECF_INVALID_PARAMETER);
    OSSMemInfo old;
    // One below the oldest accepted version gets an error of its own, distinct from the one for a
    // null record.
    old.version = OSS_PARAM_VERSION_MIN - 1;
    EXPECT_EQ(ossGetPhysMemInfo(&old), ECF_INVALID_VERSION);
}

}  // namespace
