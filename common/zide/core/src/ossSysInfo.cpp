// ossSysInfo.cpp - the portable part of the system information: the memory
// reports, virtual memory derived from memory and swap, the processor usage
// derived from processors and load, and the answers that need no system.
//
// The queries of the system (sysconf, the identification instruction,
// sysinfo, uname, /proc) are in ossSysInfoLinux.cpp.
#include "ossSysInfo.h"

#include <initializer_list>
#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossFuncTrace.h"
#include "ossString.h"

namespace {

// The sign text and value of a field that may not be good: "-" and 1 when
// its code is not 0.
const char* signOf(const OSSSysInfoSint& field) { return field.rc == 0 ? "" : "-"; }
// Used together with signOf through a "%s%d" pair, so a field with a nonzero code prints as -1
// whatever its value holds, while a good field prints its own value with no added sign.
int32_t valueOf(const OSSSysInfoSint& field) { return field.rc == 0 ? field.value : 1; }

}  // namespace

void OSSMemInfo::toString(toStringParam* param) const
{
    // toStringParam has no constructor, so the caller must store a version before the call. When
    // the version is too low, text is left exactly as it was.
    if (param == nullptr || param->version < OSS_PARAM_VERSION_V95) {
        return;
    }
    // Even with four numbers of 11 characters each the text comes to 151 characters, so it fits
    // the 200-byte buffer uncut. Recheck that sum when a line is added.
    ossSnprintf(param->text, sizeof param->text,
                "System RAM information (in megabytes) :\n  Total       = %d\n  Free        = %d\n"
                "  Available   = %s%d\n  Addressable = %s%d",
                total.value, free.value, signOf(available), valueOf(available),
                signOf(addressable), valueOf(addressable));
}

void OSSSwapInfo::toString(toStringParam* param) const
{
    if (param == nullptr || param->version < OSS_PARAM_VERSION_V95) {
        return;
    }
    ossSnprintf(param->text, sizeof param->text,
                "Swap space information (in megabytes) :\n  Total = %d\n  Free  = %d", total.value,
                free.value);
}

void OSSVirtMemInfo::toString(toStringParam* param) const
{
    if (param == nullptr || param->version < OSS_PARAM_VERSION_V95) {
        return;
    }
    // The longest text is 147 characters with four 11-character numbers, against a buffer of 196
    // bytes.
    ossSnprintf(param->text, sizeof param->text,
                "Virtual Memory Information (in megabytes) :\n  Total     = %d\n"
                "  Reserved  = %s%d\n  Available = %s%d\n  Free      = %d",
                total.value, signOf(reserved), valueOf(reserved), signOf(available),
                valueOf(available), free.value);
}

// Adds the figures of two other queries, each read into a local record whose constructor stamps
// the current version; the version in the caller's record matters only to the parameter check.
// With 16000 MB of memory and 2000 MB of swap, total becomes 18000.
EcfErrorCode ossGetVirtualMemInfo(OSSVirtMemInfo* info)
{
    const EcfFunctionId fid = ECF_FID_ossGetVirtualMemInfo;
    OSSFuncTrace trc(fid);
    EcfErrorCode rc = ossCheckParamRecord(fid, info);
    if (rc != 0) {
        return trc.exit(rc);
    }
    // Set before the reads, so these two codes hold on the failure path as well as on success.
    info->reserved.rc = ECF_NOT_SUPPORTED;
    info->available.rc = ECF_NOT_SUPPORTED;
    // A read counts as good when its result is neither a failure nor "not
    // supplied" and both of its figures are good.
    auto failureOf = [](EcfErrorCode result, EcfErrorCode totalRc, EcfErrorCode freeRc) {
        // Tested first because the last condition below would otherwise turn this code into
        // ECF_FAILED.
        if (result == ECF_NOT_SUPPORTED) {
            return ECF_NOT_SUPPORTED;
        }
        // ECF_PARTIAL_INFO has to pass here: it is what ossGetPhysMemInfo returns on success,
        // since two of its fields are not supplied.
        if (result == ECF_FAILED || totalRc != 0 || freeRc != 0 ||
            (result != 0 && result != ECF_PARTIAL_INFO)) {
            return ECF_FAILED;
        }
        return EcfErrorCode{0};
    };
    OSSMemInfo memory;
    rc = failureOf(ossGetPhysMemInfo(&memory), memory.total.rc, memory.free.rc);
    if (rc == 0) {
        // Swap is queried only after memory was good, so a memory failure is reported without a
        // second query.
        OSSSwapInfo swap;
        rc = failureOf(ossGetPhysSwapInfo(&swap), swap.total.rc, swap.free.rc);
        if (rc == 0) {
            info->total.value = memory.total.value + swap.total.value;
            info->free.value = memory.free.value + swap.free.value;
            info->total.rc = 0;
            info->free.rc = 0;
            return trc.exit(0);
        }
    }
    // Both sums get the same code that is returned, whichever of the two reads failed; their
    // values are not written.
    info->total.rc = rc;
    info->free.rc = rc;
    trc.error(10, rc);
    return trc.exit(rc);
}

EcfErrorCode ossGetProcessInfo(OSSSysProcessInfo* info)
{
    const EcfFunctionId fid = ECF_FID_ossGetProcessInfo;
    OSSFuncTrace trc(fid);
    const EcfErrorCode rc = ossCheckParamRecord(fid, info);
    if (rc != 0) {
        return trc.exit(rc);
    }
    // Only the codes are set; the value members keep what the caller's record held.
    for (OSSSysInfoSint* field : {&info->maxProcesses, &info->maxProcessesPerUser,
                                  &info->maxThreads, &info->maxThreadsPerProcess,
                                  &info->processCount}) {
        field->rc = ECF_NOT_SUPPORTED;
    }
    return trc.exit(ECF_NOT_SUPPORTED);
}

// Makes no parameter check of its own, so info must be non-NULL. A load of 2.0 on 8 processors
// gives busy 25 and idle 75.
EcfErrorCode ossCPUUsageFrom(const OSSCPUInfo& cpu, const OSSCPULoadAvg& load, OSSCPUUsage* info)
{
    OSSSysInfoDouble* fields[] = {&info->busy, &info->user, &info->system, &info->wait,
                                  &info->idle};
    // On success only busy and idle are changed again, so user, system and wait keep this code.
    for (OSSSysInfoDouble* field : fields) {
        field->rc = ECF_NOT_SUPPORTED;
    }
    // The test for zero processors keeps the division below from dividing by zero.
    if (load.oneMinute.rc == 0 && cpu.numConfigured.rc == 0 && cpu.numConfigured.value != 0) {
        double busy = load.oneMinute.value / cpu.numConfigured.value * 100.0;
        // Load counts waiting work too and can exceed the processor count: 12.0 on 8 processors
        // gives 150, cut to 100, which keeps idle at 0 instead of -50.
        if (busy > 100.0) {
            busy = 100.0;
        }
        info->busy.value = busy;
        info->idle.value = 100.0 - busy;
        info->busy.rc = 0;
        info->idle.rc = 0;
        return 0;
    }
    for (OSSSysInfoDouble* field : fields) {
        field->rc = ECF_FAILED;
    }
    return ECF_FAILED;
}

EcfErrorCode ossGetCPUUsage(OSSCPUUsage* info)
{
    const EcfFunctionId fid = ECF_FID_ossGetCPUUsage;
    OSSFuncTrace trc(fid);
    EcfErrorCode rc = ossCheckParamRecord(fid, info);
    if (rc != 0) {
        return trc.exit(rc);
    }
    // Gives all five fields the code of the query that failed, so the record agrees with the
    // returned result.
    auto failAll = [&](EcfErrorCode failure) {
        for (OSSSysInfoDouble* field :
             {&info->busy, &info->user, &info->system, &info->wait, &info->idle}) {
            field->rc = failure;
        }
        trc.error(10, failure);
        return trc.exit(failure);
    };
    OSSCPUInfo cpu;
    rc = ossGetCPUInfo(&cpu);
    // ECF_PARTIAL_INFO is let through because it means only that the speed was not read, and the
    // usage needs just the processor count. ossCPUUsageFrom checks the codes of the fields it
    // uses.
    if (rc != 0 && rc != ECF_PARTIAL_INFO) {
        return failAll(rc);
    }
    OSSCPULoadAvg load;
    rc = ossGetAvgCPULoad(&load);
    if (rc != 0 && rc != ECF_PARTIAL_INFO) {
        return failAll(rc);
    }
    return trc.exit(ossCPUUsageFrom(cpu, load, info));
}

EcfErrorCode ossGetSystemDirectory()
{
    return 0;
}
