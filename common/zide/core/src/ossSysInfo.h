// ossSysInfo.h - system information: processors, memory, swap, virtual
// memory, kernel IPC limits, the operating system, the open-file limit, the
// load average and a derived processor usage.
//
// Every answer is a versioned result record whose fields each carry their
// own return code: 0 when the value is good, ECF_NOT_SUPPORTED when the
// platform does not supply it, ECF_FAILED when reading it failed.  The
// operation's result says whether the whole answer (0), part of it
// (ECF_PARTIAL_INFO) or nothing is good.  The operations log only their
// parameter checks (a NULL record: ECF_INVALID_PARAMETER at probe 1111; a
// version below 20040702: ECF_INVALID_VERSION at 1112); failures of the
// system are traced and reported through the codes.
#ifndef ZIDE_CORE_OSSSYSINFO_H
#define ZIDE_CORE_OSSSYSINFO_H

#include <stdint.h>

#include "ecf.h"
#include "ossParam.h"

// Gate of the shmall field of OSSKernInfo.
#define OSS_PARAM_VERSION_20050401 ((uint32_t)20050401u)

// --- value records: a value followed by its own code ----------------------

struct OSSSysInfoUint {
    uint32_t value;
    EcfErrorCode rc;
    OSSSysInfoUint() : value(0), rc(0) {}
};

struct OSSSysInfoSint {
    int32_t value;
    EcfErrorCode rc;
    OSSSysInfoSint() : value(0), rc(0) {}
};

struct OSSSysInfoSint64 {
    int64_t value;
    EcfErrorCode rc;
    OSSSysInfoSint64() : value(0), rc(0) {}
};

struct OSSSysInfoDouble {
    double value;
    EcfErrorCode rc;
    OSSSysInfoDouble() : value(0), rc(0) {}
};

#define OSS_SYSINFO_STR_SIZE 65u
struct OSSSysInfoStr {
    char value[OSS_SYSINFO_STR_SIZE];  // 64 characters and a terminator
    EcfErrorCode rc;
    OSSSysInfoStr() : value(), rc(0) {}
};

#define OSS_SYSINFO_MOUNT_POINT_SIZE 1024u
struct OSSSysInfoMountPoint {
    char value[OSS_SYSINFO_MOUNT_POINT_SIZE];
    EcfErrorCode rc;
    OSSSysInfoMountPoint() : value(), rc(0) {}
};

// --- result records (constructors stamp OSS_PARAM_VERSION) ----------------

struct OSSCPUInfo {
    uint32_t version;
    OSSSysInfoSint numProcessors;        // configured processors (same as numConfigured)
    OSSSysInfoSint numOnline;            // online processors
    OSSSysInfoSint numConfigured;        // configured processors
    OSSSysInfoSint speedMHz;             // processor speed
    OSSSysInfoSint threadingDegree;      // hardware threads per core
    OSSSysInfoUint coresPerSocket;       // filled from record version 20050715 on
    OSSCPUInfo() : version(OSS_PARAM_VERSION) {}
};

struct OSSMemInfo {
    uint32_t version;
    OSSSysInfoSint total;        // megabytes
    OSSSysInfoSint free;
    OSSSysInfoSint available;    // not supplied on Linux
    OSSSysInfoSint addressable;  // not supplied on Linux
    OSSMemInfo() : version(OSS_PARAM_VERSION) {}

    struct toStringParam {
        uint32_t version;  // at least 9.5, else nothing is written
        char text[200];
    };
    // "System RAM information (in megabytes) :\n  Total ..."; a field whose
    // code is not 0 prints as -1.  NULL does nothing.
    void toString(toStringParam* param) const;
};

struct OSSSwapInfo {
    uint32_t version;
    OSSSysInfoSint total;  // megabytes
    OSSSysInfoSint free;
    OSSSwapInfo() : version(OSS_PARAM_VERSION) {}

    struct toStringParam {
        uint32_t version;
        char text[108];
    };
    // "Swap space information (in megabytes) :\n  Total = ...".
    void toString(toStringParam* param) const;
};

struct OSSVirtMemInfo {
    uint32_t version;
    OSSSysInfoSint total;      // megabytes: memory and swap
    OSSSysInfoSint reserved;   // not supplied on Linux
    OSSSysInfoSint available;  // not supplied on Linux
    OSSSysInfoSint free;
    OSSVirtMemInfo() : version(OSS_PARAM_VERSION) {}

    struct toStringParam {
        uint32_t version;
        char text[196];
    };
    // "Virtual Memory Information (in megabytes) :\n  Total ...".
    void toString(toStringParam* param) const;
};

// Per-process figures; none is supplied on Linux.
struct OSSSysProcessInfo {
    uint32_t version;
    OSSSysInfoSint maxProcesses;
    OSSSysInfoSint maxProcessesPerUser;
    OSSSysInfoSint maxThreads;
    OSSSysInfoSint maxThreadsPerProcess;
    OSSSysInfoSint processCount;
    OSSSysProcessInfo() : version(OSS_PARAM_VERSION) {}
};

struct OSSSysFileInfo {
    uint32_t version;
    OSSSysInfoSint maxOpenFiles;        // /proc/sys/fs/file-max
    OSSSysInfoSint maxOpenFilesPerProcess;  // not supplied on Linux
    OSSSysInfoSint openFiles;           // not supplied on Linux
    OSSSysInfoSint maxInodes;           // not supplied on Linux
    OSSSysFileInfo() : version(OSS_PARAM_VERSION) {}
};

struct OSSOSInfo {
    uint32_t version;
    OSSSysInfoStr osName;
    OSSSysInfoStr nodeName;
    OSSSysInfoStr releaseMajor;  // first dot-separated part of the release
    OSSSysInfoStr releaseMinor;  // second part
    OSSSysInfoStr machine;
    OSSSysInfoStr releaseFix;    // third part up to its first "-" (version 20050715 on)
    OSSOSInfo() : version(OSS_PARAM_VERSION) {}
};

// The System V IPC limits; the comment names each field's source.
struct OSSKernInfo {
    uint32_t version;
    OSSSysInfoSint msgPool;    // not supplied
    OSSSysInfoSint msgMax;     // msgmax
    OSSSysInfoSint msgMnb;     // msgmnb
    OSSSysInfoSint msgMni;     // msgmni
    OSSSysInfoSint msgTql;     // msgmnb
    OSSSysInfoSint msgMap;     // msgmnb
    OSSSysInfoSint msgSsz;     // 16
    OSSSysInfoSint64 shmMax;   // shmmax
    OSSSysInfoSint64 shmMin;   // 1
    OSSSysInfoSint shmMni;     // shmmni
    OSSSysInfoSint shmSeg;     // shmmni
    OSSSysInfoSint semMns;     // sem value 1
    OSSSysInfoSint semMni;     // sem value 3
    OSSSysInfoSint semMnu;     // sem value 1
    OSSSysInfoSint semMap;     // sem value 1
    OSSSysInfoSint semMsl;     // sem value 0
    OSSSysInfoSint semOpm;     // sem value 2
    OSSSysInfoSint semUme;     // not supplied
    OSSSysInfoSint semUsz;     // 20
    OSSSysInfoSint semVmx;     // 32767
    OSSSysInfoSint semAem;     // 32767
    OSSSysInfoSint shmAll;     // shmall (record version 20050401 on)
    OSSKernInfo() : version(OSS_PARAM_VERSION) {}
};

struct OSSCPULoadAvg {
    uint32_t version;
    OSSSysInfoDouble oneMinute;
    OSSSysInfoDouble fiveMinutes;
    OSSSysInfoDouble fifteenMinutes;
    OSSCPULoadAvg() : version(OSS_PARAM_VERSION) {}
};

// Percentages: busy first, idle last; the three between are not supplied.
struct OSSCPUUsage {
    uint32_t version;
    OSSSysInfoDouble busy;
    OSSSysInfoDouble user;
    OSSSysInfoDouble system;
    OSSSysInfoDouble wait;
    OSSSysInfoDouble idle;
    OSSCPUUsage() : version(OSS_PARAM_VERSION) {}
};

// --- operations -----------------------------------------------------------

// Processors from sysconf, the one-time threading computation and
// /proc/cpuinfo ("cpu MHz", last line wins, cut to an integer).  Returns 0
// when the speed was read, ECF_PARTIAL_INFO otherwise.
EcfErrorCode ossGetCPUInfo(OSSCPUInfo* info);

// Physical memory from sysinfo, rounded up to whole megabytes.  Returns
// ECF_PARTIAL_INFO on success (available and addressable are not supplied),
// ECF_FAILED when sysinfo fails.
EcfErrorCode ossGetPhysMemInfo(OSSMemInfo* info);

// Swap from sysinfo.  Returns 0 or ECF_FAILED.
EcfErrorCode ossGetPhysSwapInfo(OSSSwapInfo* info);

// Memory plus swap.  Returns 0, or the failure of the read that failed
// (ECF_NOT_SUPPORTED stays, anything else becomes ECF_FAILED).
EcfErrorCode ossGetVirtualMemInfo(OSSVirtMemInfo* info);

// Returns ECF_NOT_SUPPORTED with every field ECF_NOT_SUPPORTED.
EcfErrorCode ossGetProcessInfo(OSSSysProcessInfo* info);

// The system-wide open-file limit.  Returns ECF_PARTIAL_INFO, or ECF_FAILED
// when the file cannot be read.
EcfErrorCode ossGetSystemFileInfo(OSSSysFileInfo* info);

// uname: names, machine and the release parts.  Returns 0 (records older
// than 20050715, or the third release part found), ECF_PARTIAL_INFO, or
// ECF_FAILED when uname fails.
EcfErrorCode ossGetOSInfo(OSSOSInfo* info);

// The IPC limits under /proc/sys/kernel.  Returns ECF_PARTIAL_INFO, or
// ECF_FAILED when every read attempted failed.
EcfErrorCode ossGetKernelIPCInfo(OSSKernInfo* info);

// The three load averages of /proc/loadavg.  Returns 0 or ECF_FAILED.
EcfErrorCode ossGetAvgCPULoad(OSSCPULoadAvg* info);

// Busy = 1-minute load / configured processors x 100, at most 100; idle =
// 100 - busy.  Returns 0, the failure of the processor or load query, or
// ECF_FAILED when the figures cannot be derived.
EcfErrorCode ossGetCPUUsage(OSSCPUUsage* info);

// Returns 0; does nothing on this platform.
EcfErrorCode ossGetSystemDirectory();

// The processor identification instruction for leaf (sub-leaf 0).
void ossCallCpuid(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx);
// The "siblings" value of /proc/cpuinfo; 1 when the file or line is missing.
int32_t ossGetNumSiblings();
// The computed cores per socket, code 0.
void ossGetCoresPerSocket(OSSSysInfoUint& cores);
// Computes the threading degree and the cores per socket.
void ossGetEffectiveProcessorThreadingDegree();
// Runs that computation once per process.  Not locked: the first run should
// happen before threads start.
void ossSysInfoOneTimeOnly();

// The figures of ossGetCPUUsage from a processor and a load record already
// read (the derivation alone).
EcfErrorCode ossCPUUsageFrom(const OSSCPUInfo& cpu, const OSSCPULoadAvg& load, OSSCPUUsage* info);

// For tests: reads the /proc files under root instead of "/" (NULL or ""
// restores), and takes release in place of uname's release (NULL restores).
// Process-wide and unlocked: set only while no other thread asks.
void ossSysInfoSetProcRoot(const char* root);
void ossSysInfoSetRelease(const char* release);

#endif
