// ossSysInfoFuzz.cpp - fuzz target of the readers of kernel files and of the
// listing's wildcard matcher.
//
// The input holds six parts separated by zero bytes: the texts of
// /proc/cpuinfo, /proc/loadavg, /proc/sys/kernel/sem and /proc/sys/fs/file-max,
// then a wildcard pattern and a name.  The texts are written into a private
// /proc tree that the system information reads through its root prefix; a
// missing part leaves its file out.  The target aborts when an answer breaks
// what every answer must satisfy: only the documented codes, a good speed is
// never 0, a failed load leaves every figure failed, "*" matches every name.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ecf.h"
#include "ossDirectory.h"
#include "ossSysInfo.h"

namespace {

std::string g_root;

void writePart(const std::string& path, const std::string& text)
{
    FILE* file = fopen(path.c_str(), "w");
    if (file == nullptr) {
        abort();
    }
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

// Removes the private tree when the process ends.
void removeRoot()
{
    for (const char* file : {"/proc/cpuinfo", "/proc/loadavg", "/proc/sys/kernel/sem",
                             "/proc/sys/fs/file-max"}) {
        unlink((g_root + file).c_str());
    }
    for (const char* dir : {"/proc/sys/kernel", "/proc/sys/fs", "/proc/sys", "/proc", ""}) {
        rmdir((g_root + dir).c_str());
    }
}

void check(bool condition)
{
    if (!condition) {
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_root.empty()) {
        char pattern[] = "/tmp/zide-sysinfo-fuzz.XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            abort();
        }
        g_root = pattern;
        for (const char* dir : {"/proc", "/proc/sys", "/proc/sys/kernel", "/proc/sys/fs"}) {
            mkdir((g_root + dir).c_str(), 0755);
        }
        atexit(removeRoot);
    }
    std::vector<std::string> parts;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && parts.size() < 5) {
            parts.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    parts.push_back(current);
    const char* const files[] = {"/proc/cpuinfo", "/proc/loadavg", "/proc/sys/kernel/sem",
                                 "/proc/sys/fs/file-max"};
    for (size_t i = 0; i < 4; ++i) {
        const std::string path = g_root + files[i];
        if (i < parts.size()) {
            writePart(path, parts[i]);
        } else {
            unlink(path.c_str());
        }
    }
    ossSysInfoSetProcRoot(g_root.c_str());

    OSSCPUInfo cpu;
    const EcfErrorCode cpuRc = ossGetCPUInfo(&cpu);
    check(cpuRc == 0 || cpuRc == ECF_PARTIAL_INFO);
    check((cpuRc == 0) == (cpu.speedMHz.rc == 0));
    check(cpu.speedMHz.rc != 0 || cpu.speedMHz.value != 0);
    check(cpu.speedMHz.rc == 0 || cpu.speedMHz.rc == ECF_FAILED ||
          cpu.speedMHz.rc == ECF_NOT_SUPPORTED);

    OSSCPULoadAvg load;
    const EcfErrorCode loadRc = ossGetAvgCPULoad(&load);
    check(loadRc == 0 || loadRc == ECF_FAILED);
    check(loadRc == 0 || (load.oneMinute.rc == ECF_FAILED && load.fifteenMinutes.rc == ECF_FAILED));

    OSSCPUUsage usage;
    const EcfErrorCode usageRc = ossGetCPUUsage(&usage);
    check(usageRc == 0 || usageRc == ECF_FAILED);
    check(usageRc != 0 || (usage.busy.value <= 100.0 && usage.idle.value >= 0.0) ||
          usage.busy.value != usage.busy.value /* NaN from a NaN load */);

    OSSKernInfo kern;
    const EcfErrorCode kernRc = ossGetKernelIPCInfo(&kern);
    check(kernRc == ECF_PARTIAL_INFO || kernRc == ECF_FAILED);

    OSSSysFileInfo fileInfo;
    const EcfErrorCode filesRc = ossGetSystemFileInfo(&fileInfo);
    check(filesRc == ECF_PARTIAL_INFO || filesRc == ECF_FAILED);

    if (parts.size() == 6) {
        std::vector<char> pattern(parts[4].begin(), parts[4].end());
        pattern.push_back('\0');
        (void)OSSDirectoryListing::patternMatch(pattern.data(), parts[5].c_str());
        char all[] = "*";
        check(OSSDirectoryListing::patternMatch(all, parts[5].c_str()));
    }
    ossSysInfoSetProcRoot(nullptr);
    return 0;
}
