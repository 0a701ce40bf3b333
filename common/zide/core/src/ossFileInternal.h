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
#include "ossLogItems.h"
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

// The opening of a record-taking operation: the parameter check and, when
// the record is good, the record itself traced at probe 10.
template <typename Param>
inline EcfErrorCode ossFileEnter(const OSSFuncTrace& trc, EcfFunctionId funcId,
                                 const Param* param)
{
    const EcfErrorCode rc = ossFileCheckRecord(trc, funcId, param);
    if (rc == 0) {
        trc.data(10, param, sizeof *param);
    }
    return rc;
}

// A failure found by the code itself: one message record with the data items
// given (each OSS_ITEM_... is three arguments) and its trace record at the
// same probe.  Returns rc.
template <typename... Items>
inline EcfErrorCode ossFileFail(const OSSFuncTrace& trc, EcfFunctionId funcId, EcfErrorCode rc,
                                uint32_t probe, Items... items)
{
    static_assert(sizeof...(Items) % 3 == 0, "each data item is three arguments");
    ossLog(nullptr, funcId, rc, probe, OSS_FILE_LOG_LEVEL,
           static_cast<int32_t>(sizeof...(Items) / 3), items...);
    trc.error(probe, rc);
    return rc;
}

// A failed call of another service, whose code is passed on: one ossLogRC
// record naming the called function, with the data items given, and the
// trace record at the same probe.  Returns rc.
template <typename... Items>
inline EcfErrorCode ossFileCalleeFail(EcfFunctionId funcId, EcfFunctionId calledId,
                                      EcfErrorCode rc, uint32_t probe, Items... items)
{
    static_assert(sizeof...(Items) % 3 == 0, "each data item is three arguments");
    ossLogRC(nullptr, funcId, calledId, rc, 0, probe, OSS_FILE_LOG_LEVEL,
             static_cast<int32_t>(sizeof...(Items) / 3), items...);
    ossTraceError(funcId, probe, rc);
    return rc;
}

// A failed system call: ossSystemErrorHandler maps the error number, writes
// the one log record with the data items given and starts the
// self-diagnosis; the trace record follows at the same probe.  Returns the
// mapped code.
template <typename... Items>
inline EcfErrorCode ossFileSysFail(const OSSFuncTrace& trc, EcfFunctionId funcId,
                                   EcfFunctionId sysCallId, int32_t error, uint32_t probe,
                                   uint32_t flags, const OSSErrorAnalysisHints* hints,
                                   Items... items)
{
    static_assert(sizeof...(Items) % 3 == 0, "each data item is three arguments");
    const EcfErrorCode rc =
        ossSystemErrorHandler(funcId, sysCallId, error, probe, OSS_FILE_LOG_LEVEL, flags, hints,
                              static_cast<uint32_t>(sizeof...(Items) / 3), items...);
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

// A failed system call on a descriptor, logged with the descriptor as its one
// data item.
inline EcfErrorCode ossFileFdFail(const OSSFuncTrace& trc, EcfFunctionId funcId,
                                  EcfFunctionId sysCallId, int32_t error, uint32_t probe,
                                  int32_t fd)
{
    const OSSErrorAnalysisHints hints = ossFileHints(OSS_ERROR_HINT_FD, nullptr, fd, 0);
    return ossFileSysFail(trc, funcId, sysCallId, error, probe, 0, &hints, OSS_ITEM_SINT(fd));
}

#endif
