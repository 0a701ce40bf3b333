// ossSysInfoLinux.cpp - the system information on Linux: sysconf, the
// processor identification instruction, sysinfo, uname and files under /proc.
//
// Every /proc file is named through procPath(), which puts the root prefix
// that only the tests set in front of it, so fixture files can stand in for
// the kernel's; uname's release can be replaced the same way.  The threading
// degree and the cores per socket are process-wide, computed once on the
// first ossGetCPUInfo and then only read.
#include "ossSysInfo.h"

#include <initializer_list>
#include <cpuid.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossFuncTrace.h"
#include "ossProcLine.h"
#include "ossString.h"

namespace {

// Test seams, process-wide and unlocked (see ossSysInfoSetProcRoot).
std::string g_procRoot;
std::string g_release;
// Kept apart from the text, so that an empty string still counts as a replacement and only null
// brings back uname's own release.
bool g_releaseSet = false;

// Process-wide processor figures, computed once; 1 until then.
int32_t g_threadingDegree = 1;
uint32_t g_coresPerSocket = 1;
bool g_oneTimeDone = false;

// Plain concatenation with no separator added: path has to begin with a slash. A root of "/tmp/fx"
// turns "/proc/loadavg" into "/tmp/fx/proc/loadavg", and an empty root leaves the kernel's own
// path.
std::string procPath(const char* path)
{
    return g_procRoot + path;
}

// One signed decimal value from a one-line /proc file (field index of a
// tab-separated line); false when the file cannot be read or holds no number.
bool readProcValue(const char* path, uint32_t index, int64_t* value)
{
    char text[256];
    uint32_t probe = 0;
    const std::string full = procPath(path);
    if (ossGetProcLineValue(full.c_str(), index, sizeof text, &probe, text) != 0) {
        return false;
    }
    char* end = nullptr;
    const long long number = strtoll(text, &end, 10);
    // strtoll leaves end at the start of the text when it finds no digits, which tells "no number"
    // from a real 0. Text after the number is ignored, and a number too large for 64 bits comes
    // back as the largest long long. On failure *value stays as the caller set it.
    if (end == text) {
        return false;
    }
    *value = number;
    return true;
}

// Megabytes of units of unitSize bytes, rounded up, in 64 bits.
int32_t megabytes(unsigned long units, unsigned int unitSize)
{
    // The cast comes before the multiplication, so the product is formed in 64 bits even where
    // unsigned long has 32. Example: 2,097,152 units of 4,096 bytes give 8,192; 1,048,577 bytes in
    // all give 2; zero units stay 0.
    const uint64_t bytes = static_cast<uint64_t>(units) * unitSize;
    return static_cast<int32_t>((bytes + 1048575u) / 1048576u);
}

// The end of a failed query: every field given gets ECF_FAILED, the failure
// is traced, and ECF_FAILED is the result.
template <typename... Fields>
EcfErrorCode queryFailed(const OSSFuncTrace& trc, Fields*... fields)
{
    ((fields->rc = ECF_FAILED), ...);
    trc.error(10, ECF_FAILED);
    return trc.exit(ECF_FAILED);
}

}  // namespace

void ossSysInfoSetProcRoot(const char* root)
{
    // Null counts as an empty prefix. Changing the root does not clear g_oneTimeDone, so a
    // fixture's "siblings" line reaches ossGetCPUInfo only if the root is set before the first
    // call of it.
    g_procRoot = root != nullptr ? root : "";
}

void ossSysInfoSetRelease(const char* release)
{
    g_releaseSet = release != nullptr;
    g_release = release != nullptr ? release : "";
}

void ossCallCpuid(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx)
{
    unsigned int a = 0, b = 0, c = 0, d = 0;
    // The subleaf is fixed at 0. Leaf 4 depends on it, since the answer there changes with the
    // subleaf passed in ECX.
    __cpuid_count(leaf, 0, a, b, c, d);
    *eax = a;
    *ebx = b;
    *ecx = c;
    *edx = d;
}

// Returns the number on the first "siblings" line of cpuinfo, or 1 when the file cannot be opened
// or has no such line, so the caller then keeps a threading degree of 1.
int32_t ossGetNumSiblings()
{
    const std::string path = procPath("/proc/cpuinfo");
    FILE* file = fopen(path.c_str(), "r");
    if (file == nullptr) {
        return 1;
    }
    int32_t siblings = 1;
    char line[1024];
    while (fgets(line, sizeof line, file) != nullptr) {
        if (strncmp(line, "siblings", 8) == 0) {
            const char* colon = strchr(line, ':');
            if (colon != nullptr) {
                siblings = static_cast<int32_t>(strtol(colon + 1, nullptr, 10));
            }
            break;
        }
    }
    fclose(file);
    return siblings;
}

// Works out cores per socket from the processor identification leaves and, on the GenuineIntel
// branch, the threading degree from the siblings count. It stores both in the process-wide figures
// and returns nothing.
void ossGetEffectiveProcessorThreadingDegree()
{
    // Both figures start again at 1, so every path that learns nothing more (one processor,
    // another vendor, leaves not offered) leaves usable values.
    g_threadingDegree = 1;
    g_coresPerSocket = 1;
    if (sysconf(_SC_NPROCESSORS_CONF) <= 1) {
        return;
    }
    uint32_t maxLeaf = 0, ebx = 0, ecx = 0, edx = 0;
    ossCallCpuid(0, &maxLeaf, &ebx, &ecx, &edx);
    char vendor[13];
    // Leaf 0 returns the vendor text in the order EBX, EDX, ECX, four characters each: "Genu",
    // "ineI", "ntel". The registers carry no terminator, so the thirteenth byte supplies it.
    memcpy(vendor, &ebx, 4);
    memcpy(vendor + 4, &edx, 4);
    memcpy(vendor + 8, &ecx, 4);
    vendor[12] = '\0';
    if (strcmp(vendor, "GenuineIntel") == 0) {
        if (maxLeaf >= 4) {
            uint32_t eax = 0;
            ossCallCpuid(4, &eax, &ebx, &ecx, &edx);
            // Bits 31 to 26 of EAX hold the number of core ids per package less one. Example:
            // 0x1C000121 shifted right by 26 is 7, which gives 8 cores.
            g_coresPerSocket = ((eax >> 26) & 0x3F) + 1;
        }
        const int32_t siblings = ossGetNumSiblings();
        // Siblings counts the logical processors of one package, so 16 siblings over 8 cores give
        // a degree of 2. The core figure counts ids and can exceed the siblings; the test then
        // keeps the degree at 1 where the division would give 0.
        if (siblings > static_cast<int32_t>(g_coresPerSocket)) {
            g_threadingDegree = siblings / static_cast<int32_t>(g_coresPerSocket);
        }
    } else if (strcmp(vendor, "AuthenticAMD") == 0) {
        // Extended leaves have their own maximum, returned in EAX of leaf 0x80000000, so it is
        // asked for before leaf 0x80000008 is used.
        uint32_t maxExtended = 0;
        ossCallCpuid(0x80000000u, &maxExtended, &ebx, &ecx, &edx);
        if (maxExtended >= 0x80000008u) {
            uint32_t eax = 0;
            ossCallCpuid(0x80000008u, &eax, &ebx, &ecx, &edx);
            // The low byte of ECX is the core count less one: 0x0F gives 16. The threading degree
            // stays at 1 on this branch.
            g_coresPerSocket = (ecx & 0xFF) + 1;
        }
    }
}

void ossSysInfoOneTimeOnly()
{
    if (!g_oneTimeDone) {
        ossGetEffectiveProcessorThreadingDegree();
        g_oneTimeDone = true;
    }
}

// Only copies the stored figure and reports success, so it gives 1 until ossSysInfoOneTimeOnly has
// run; ossGetCPUInfo makes that call first.
void ossGetCoresPerSocket(OSSSysInfoUint& cores)
{
    cores.value = g_coresPerSocket;
    cores.rc = 0;
}

EcfErrorCode ossGetCPUInfo(OSSCPUInfo* info)
{
    const EcfFunctionId fid = ECF_FID_ossGetCPUInfo;
    OSSFuncTrace trc(fid);
    const EcfErrorCode rc = ossCheckParamRecord(fid, info);
    if (rc != 0) {
        return trc.exit(rc);
    }
    ossSysInfoOneTimeOnly();
    info->threadingDegree.value = g_threadingDegree;
    info->threadingDegree.rc = 0;
    const int32_t configured = static_cast<int32_t>(sysconf(_SC_NPROCESSORS_CONF));
    info->numProcessors.value = configured;
    info->numProcessors.rc = 0;
    info->numConfigured.value = configured;
    info->numConfigured.rc = 0;
    info->numOnline.value = static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN));
    info->numOnline.rc = 0;
    // The field is filled only for records of this version or later; with an earlier version it is
    // left untouched.
    if (info->version >= OSS_PARAM_VERSION_20050715) {
        ossGetCoresPerSocket(info->coresPerSocket);
    }
    // Set in advance: this code stays if cpuinfo cannot be opened or has no "cpu MHz" line, and
    // the result is then ECF_PARTIAL_INFO although the counts above are valid.
    info->speedMHz.rc = ECF_NOT_SUPPORTED;
    const std::string path = procPath("/proc/cpuinfo");
    FILE* file = fopen(path.c_str(), "r");
    if (file == nullptr) {
        trc.error(10, ECF_PARTIAL_INFO);
        return trc.exit(ECF_PARTIAL_INFO);
    }
    char line[1024];
    while (fgets(line, sizeof line, file) != nullptr) {
        if (strncmp(line, "cpu MHz", 7) != 0) {
            continue;
        }
        // Skips the padding and the colon, so "cpu MHz\t\t: 2394.454" is read from the 2 on and
        // stored as 2394. The loop does not stop at a match, so the last such line decides both
        // value and code.
        const char* at = line + 7;
        while (*at == '\t' || *at == ' ' || *at == ':') {
            ++at;
        }
        // A value that is not finite or does not fit the field counts as a
        // failed read, like text that is no number.
        const double number = atof(at);
        // Converting a double outside the int32_t range is undefined, so the range is tested
        // first. The bounds are exclusive and one beyond the limits because the cast drops the
        // fraction: 2147483647.5 still fits.
        const int32_t speed = std::isfinite(number) && number > -2147483649.0 &&
                                      number < 2147483648.0
                                  ? static_cast<int32_t>(number)
                                  : 0;
        info->speedMHz.value = speed;
        info->speedMHz.rc = speed != 0 ? 0 : ECF_FAILED;
    }
    fclose(file);
    return trc.exit(info->speedMHz.rc == 0 ? 0 : ECF_PARTIAL_INFO);
}

EcfErrorCode ossGetPhysMemInfo(OSSMemInfo* info)
{
    const EcfFunctionId fid = ECF_FID_ossGetPhysMemInfo;
    OSSFuncTrace trc(fid);
    const EcfErrorCode rc = ossCheckParamRecord(fid, info);
    if (rc != 0) {
        return trc.exit(rc);
    }
    // Neither figure is taken from sysinfo. Their codes survive a successful call, which is why
    // that call ends with ECF_PARTIAL_INFO; if sysinfo fails, queryFailed overwrites them with
    // ECF_FAILED.
    info->available.rc = ECF_NOT_SUPPORTED;
    info->addressable.rc = ECF_NOT_SUPPORTED;
    struct sysinfo si;
    if (sysinfo(&si) != 0) {
        return queryFailed(trc, &info->total, &info->free, &info->available, &info->addressable);
    }
    info->total.value = megabytes(si.totalram, si.mem_unit);
    info->free.value = megabytes(si.freeram, si.mem_unit);
    info->total.rc = 0;
    info->free.rc = 0;
    return trc.exit(ECF_PARTIAL_INFO);
}

EcfErrorCode ossGetPhysSwapInfo(OSSSwapInfo* info)
{
    const EcfFunctionId fid = ECF_FID_ossGetPhysSwapInfo;
    OSSFuncTrace trc(fid);
    const EcfErrorCode rc = ossCheckParamRecord(fid, info);
    if (rc != 0) {
        return trc.exit(rc);
    }
    struct sysinfo si;
    if (sysinfo(&si) != 0) {
        return queryFailed(trc, &info->total, &info->free);
    }
    // A system without swap reports 0 for both fields with code 0, which is a valid answer and not
    // a failure.
    info->total.value = megabytes(si.totalswap, si.mem_unit);
    info->free.value = megabytes(si.freeswap, si.mem_unit);
    info->total.rc = 0;
    info->free.rc = 0;
    return trc.exit(0);
}

EcfErrorCode ossGetSystemFileInfo(OSSSysFileInfo* info)
{
    const EcfFunctionId fid = ECF_FID_ossGetSystemFileInfo;
    OSSFuncTrace trc(fid);
    const EcfErrorCode rc = ossCheckParamRecord(fid, info);
    if (rc != 0) {
        return trc.exit(rc);
    }
    // These three codes hold on both ways out: a failed read below marks only maxOpenFiles as
    // failed.
    info->maxOpenFilesPerProcess.rc = ECF_NOT_SUPPORTED;
    info->openFiles.rc = ECF_NOT_SUPPORTED;
    info->maxInodes.rc = ECF_NOT_SUPPORTED;
    int64_t value = 0;
    if (!readProcValue("/proc/sys/fs/file-max", 0, &value)) {
        return queryFailed(trc, &info->maxOpenFiles);
    }
    info->maxOpenFiles.value = static_cast<int32_t>(value);
    info->maxOpenFiles.rc = 0;
    return trc.exit(ECF_PARTIAL_INFO);
}

EcfErrorCode ossGetOSInfo(OSSOSInfo* info)
{
    const EcfFunctionId fid = ECF_FID_ossGetOSInfo;
    OSSFuncTrace trc(fid);
    const EcfErrorCode rc = ossCheckParamRecord(fid, info);
    if (rc != 0) {
        return trc.exit(rc);
    }
    info->releaseFix.rc = ECF_NOT_SUPPORTED;
    struct utsname names;
    if (uname(&names) != 0) {
        return queryFailed(trc, &info->osName, &info->nodeName, &info->releaseMajor,
                           &info->releaseMinor, &info->machine, &info->releaseFix);
    }
    if (g_releaseSet) {
        // The replacement goes into the uname buffer, cut to its size, so the splitting below
        // treats it exactly like the kernel's release.
        ossSnprintf(names.release, sizeof names.release, "%s", g_release.c_str());
    }
    // Takes a length because the parts of the release are not terminated where they end. Longer
    // text is cut to leave room for the terminator, and the field is marked good even then.
    auto copy = [](OSSSysInfoStr& field, const char* text, size_t length) {
        const size_t n = length < OSS_SYSINFO_STR_SIZE - 1 ? length : OSS_SYSINFO_STR_SIZE - 1;
        memcpy(field.value, text, n);
        field.value[n] = '\0';
        field.rc = 0;
    };
    copy(info->osName, names.sysname, strlen(names.sysname));
    copy(info->nodeName, names.nodename, strlen(names.nodename));
    copy(info->machine, names.machine, strlen(names.machine));
    // The release split at ".": first and second part, then the third part
    // up to its first "-".
    const char* release = names.release;
    // Example: "5.15.0-91-generic" gives major "5", minor "15" and fix "0".
    const char* firstDot = strchr(release, '.');
    const size_t firstLength = firstDot != nullptr ? static_cast<size_t>(firstDot - release)
                                                   : strlen(release);
    copy(info->releaseMajor, release, firstLength);
    // Without a dot the whole release is the major part, and second points at the terminator, so
    // the minor part becomes an empty string with code 0.
    const char* second = firstDot != nullptr ? firstDot + 1 : release + strlen(release);
    const char* secondDot = strchr(second, '.');
    const size_t secondLength = secondDot != nullptr ? static_cast<size_t>(secondDot - second)
                                                     : strlen(second);
    // Only a dot ends the second part, so "6.1-rc3" gives the minor part "1-rc3" and has no third
    // part.
    copy(info->releaseMinor, second, secondLength);
    // For an earlier record version the third part is not looked for, and its absence does not
    // make the result partial.
    if (info->version < OSS_PARAM_VERSION_20050715) {
        return trc.exit(0);
    }
    if (secondDot != nullptr) {
        const char* third = secondDot + 1;
        const size_t thirdLength = strcspn(third, ".-");
        if (thirdLength != 0) {
            copy(info->releaseFix, third, thirdLength);
            return trc.exit(0);
        }
    }
    return trc.exit(ECF_PARTIAL_INFO);
}

EcfErrorCode ossGetKernelIPCInfo(OSSKernInfo* info)
{
    const EcfFunctionId fid = ECF_FID_ossGetKernelIPCInfo;
    OSSFuncTrace trc(fid);
    const EcfErrorCode rc = ossCheckParamRecord(fid, info);
    if (rc != 0) {
        return trc.exit(rc);
    }
    // These count reads, not fields: one failed read may mark several fields but adds one to
    // failures.
    uint32_t attempts = 0;
    uint32_t failures = 0;
    // Reads one value into every field that takes it.
    auto source = [&](const char* path, uint32_t index,
                      std::initializer_list<OSSSysInfoSint*> fields) {
        int64_t value = 0;
        ++attempts;
        const bool good = readProcValue(path, index, &value);
        failures += good ? 0 : 1;
        for (OSSSysInfoSint* field : fields) {
            field->value = good ? static_cast<int32_t>(value) : 0;
            field->rc = good ? 0 : ECF_FAILED;
        }
    };
    source("/proc/sys/kernel/msgmnb", 0, {&info->msgMnb, &info->msgTql, &info->msgMap});
    source("/proc/sys/kernel/msgmax", 0, {&info->msgMax});
    source("/proc/sys/kernel/msgmni", 0, {&info->msgMni});
    {
        // Done outside the lambda because shmMax takes the 64-bit value whole, whereas source
        // narrows to 32 bits.
        int64_t value = 0;
        ++attempts;
        const bool good = readProcValue("/proc/sys/kernel/shmmax", 0, &value);
        failures += good ? 0 : 1;
        info->shmMax.value = good ? value : 0;
        info->shmMax.rc = good ? 0 : ECF_FAILED;
    }
    source("/proc/sys/kernel/shmmni", 0, {&info->shmMni, &info->shmSeg});
    if (info->version >= OSS_PARAM_VERSION_20050401) {
        source("/proc/sys/kernel/shmall", 0, {&info->shmAll});
    }
    // The one line of this file holds four numbers, picked by index. With "250 32000 32 128",
    // semMni gets 128, the next call puts 32000 into three fields, semMsl gets 250 and semOpm 32.
    source("/proc/sys/kernel/sem", 3, {&info->semMni});
    source("/proc/sys/kernel/sem", 1, {&info->semMns, &info->semMnu, &info->semMap});
    source("/proc/sys/kernel/sem", 0, {&info->semMsl});
    source("/proc/sys/kernel/sem", 2, {&info->semOpm});
    info->msgPool.rc = ECF_NOT_SUPPORTED;
    info->semUme.rc = ECF_NOT_SUPPORTED;
    // Constants that need no read, so they are reported with code 0 even when every read failed.
    info->msgSsz.value = 16;
    info->shmMin.value = 1;
    info->semUsz.value = 20;
    info->semVmx.value = 32767;
    info->semAem.value = 32767;
    info->msgSsz.rc = info->shmMin.rc = info->semUsz.rc = info->semVmx.rc = info->semAem.rc = 0;
    // The query fails only if no read succeeded, 10 out of 10, or 9 out of 9 for records too old
    // for shmAll. No fields are passed on, since each failed read has already marked its own.
    if (failures == attempts) {
        return queryFailed(trc);
    }
    return trc.exit(ECF_PARTIAL_INFO);
}

EcfErrorCode ossGetAvgCPULoad(OSSCPULoadAvg* info)
{
    const EcfFunctionId fid = ECF_FID_ossGetAvgCPULoad;
    OSSFuncTrace trc(fid);
    const EcfErrorCode rc = ossCheckParamRecord(fid, info);
    if (rc != 0) {
        return trc.exit(rc);
    }
    const std::string path = procPath("/proc/loadavg");
    FILE* file = fopen(path.c_str(), "r");
    double loads[3] = {0, 0, 0};
    // fscanf returns the number of values converted, or EOF for an empty file, so comparing with 3
    // also covers a file that did not open. The rest of the line is not read.
    const int read = file != nullptr ? fscanf(file, "%lf %lf %lf", &loads[0], &loads[1], &loads[2])
                                     : 0;
    if (file != nullptr) {
        fclose(file);
    }
    if (read != 3) {
        // All or nothing: if only two numbers could be read, they are dropped and all three fields
        // are marked failed.
        return queryFailed(trc, &info->oneMinute, &info->fiveMinutes, &info->fifteenMinutes);
    }
    OSSSysInfoDouble* fields[] = {&info->oneMinute, &info->fiveMinutes, &info->fifteenMinutes};
    for (int i = 0; i < 3; ++i) {
        fields[i]->value = loads[i];
        fields[i]->rc = 0;
    }
    return trc.exit(0);
}
