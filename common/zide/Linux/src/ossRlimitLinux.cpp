// ossRlimitLinux.cpp - reading the process's resource limits.
//
// Built without 64-bit file offsets on purpose: the record holds the
// platform's own resource-limit type, 32 bits wide in the 32-bit build.
#include "ossRlimit.h"

#include <errno.h>
#include <sys/resource.h>

#include "ecfCodes.h"
#include "ossError.h"
#include "ossFileInternal.h"

static_assert(sizeof(rlim_t) == sizeof(OSSRlimit), "the record holds the platform's rlim_t");
static_assert(RLIM_INFINITY == OSS_RLIMIT_UNLIMITED, "unlimited is all bits set");

EcfErrorCode ossResourceGetRlimit(const OSSResourceGetRlimitParam* param, OSSRlimitInfo* info)
{
    const EcfFunctionId fid = ECF_FID_ossResourceGetRlimit;
    OSSFuncTrace trc(fid);
    EcfErrorCode rc = ossFileCheckRecord(trc, fid, param);
    if (rc == 0 && info == nullptr) {
        rc = ossFileCheckRecord(trc, fid, info);
    }
    if (rc != 0) {
        return trc.exit(rc);
    }
    if (param->version < OSS_PARAM_VERSION_V95) {
        // Records before 9.5 ask for nothing; not an error.
        return trc.exit(0);
    }
    trc.data(10, param, sizeof *param);

    struct Resource {
        uint64_t bit;
        int resource;
        OSSRlimitPair* pair;
    };
    const Resource resources[8] = {
        {OSS_RLIMIT_AS, RLIMIT_AS, &info->as},
        {OSS_RLIMIT_CORE, RLIMIT_CORE, &info->core},
        {OSS_RLIMIT_CPU, RLIMIT_CPU, &info->cpu},
        {OSS_RLIMIT_DATA, RLIMIT_DATA, &info->data},
        {OSS_RLIMIT_FSIZE, RLIMIT_FSIZE, &info->fsize},
        {OSS_RLIMIT_NOFILE, RLIMIT_NOFILE, &info->nofile},
        {OSS_RLIMIT_STACK, RLIMIT_STACK, &info->stack},
        {OSS_RLIMIT_RSS, RLIMIT_RSS, &info->rss},
    };
    // OSS_RLIMIT_ALL is exactly the eight bits, so it needs no case of its own.
    const uint64_t which = param->which;
    for (int i = 0; i < 8; ++i) {
        if ((which & resources[i].bit) == 0) {
            continue;
        }
        struct rlimit limit;
        if (getrlimit(static_cast<__rlimit_resource_t>(resources[i].resource), &limit) != 0) {
            const int32_t error = errno;
            const uint32_t probe = 30 + 10 * static_cast<uint32_t>(i);
            uint32_t severity = OSS_LOG_LEVEL_ERROR;
            rc = ossErrorMapSystem(fid, probe, ECF_SYSCALL_getrlimit, error, &severity);
            if ((param->flags & OSS_RLIMIT_QUIET) == 0) {
                ossLogSysRC(nullptr, fid, ECF_SYSCALL_getrlimit, error, rc, probe, severity, 0);
            }
            trc.error(probe, rc);
            return trc.exit(rc);
        }
        resources[i].pair->soft = limit.rlim_cur;
        resources[i].pair->hard = limit.rlim_max;
    }
    return trc.exit(0);
}
