// ossFileInternal.h - helpers shared by the file and path services.
//
// The failure pattern of these services: check the parameter record, write
// one log record where a failure is first seen, and put an error record into
// the trace at the same probe.
#ifndef ZIDE_CORE_OSSFILEINTERNAL_H
#define ZIDE_CORE_OSSFILEINTERNAL_H

#include <stdint.h>

#include "ecf.h"
#include "ossError.h"
#include "ossLog.h"
#include "ossParam.h"
#include "ossFuncTrace.h"

// The services log their failures at level 5 unless said otherwise.
#define OSS_FILE_LOG_LEVEL OSS_LOG_LEVEL_INFO

// The parameter check of a record-taking operation, with its trace record.
inline EcfErrorCode ossFileCheckRecord(const OSSFuncTrace& trc, EcfFunctionId funcId,
                                       const void* param)
{
    const EcfErrorCode rc = ossCheckParamRecord(funcId, param);
    if (rc != 0) {
        trc.error(param == nullptr ? OSS_PROBE_NULL_PARAM : OSS_PROBE_OLD_VERSION, rc);
    }
    return rc;
}

// A failure found by the code itself, without data items: one message record
// and its trace record.  Returns rc.
inline EcfErrorCode ossFileFail(const OSSFuncTrace& trc, EcfFunctionId funcId, EcfErrorCode rc,
                                uint32_t probe)
{
    ossLog(nullptr, funcId, rc, probe, OSS_FILE_LOG_LEVEL, 0);
    trc.error(probe, rc);
    return rc;
}

// Analysis hints naming a path and/or a descriptor and a transfer length.
inline OSSErrorAnalysisHints ossFileHints(uint64_t mask, const char* path, int32_t fd,
                                          uint32_t transfer)
{
    OSSErrorAnalysisHints hints = {};
    hints.version = OSS_PARAM_VERSION;
    hints.mask = mask;
    hints.targetPath = path;
    hints.targetFd = fd;
    hints.transferValue = transfer;
    return hints;
}

#endif
