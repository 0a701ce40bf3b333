// ossLogSeam.cpp - the log entry points.
//
// Records go to the host program's callback when one is installed, and
// otherwise to the log facility (ossLogFac.cpp), which refuses them with
// ECF_INVALID_PARAMETER while no facility is open.
#include "ossLog.h"

#include "ecfCodes.h"
#include "ossLogFacInternal.h"

namespace {

// Process-wide, set by the host program before its threads start (plain
// pointer, no lock, as the facility defines it).
OSSLogCallback g_logCallback = nullptr;

}  // namespace

EcfErrorCode oss_log(OSSLogFac* fac, EcfFunctionId funcId, EcfFunctionId calledId,
                     uint32_t rcOrErrno, EcfErrorCode code, uint32_t probe, uint32_t level,
                     uint32_t kind, int32_t count, va_list items)
{
    if (g_logCallback != nullptr) {
        return g_logCallback(fac, funcId, calledId, rcOrErrno, code, probe, level, kind, count,
                             items);
    }
    return ossLogFacWrite(fac, funcId, calledId, rcOrErrno, code, probe, level, kind, count,
                          items);
}

EcfErrorCode ossLog(OSSLogFac* fac, EcfFunctionId funcId, EcfErrorCode code, uint32_t probe,
                    uint32_t level, int32_t count, ...)
{
    if (count < 0) {
        return ECF_INVALID_PARAMETER;
    }
    va_list items;
    va_start(items, count);
    EcfErrorCode rc = oss_log(fac, funcId, 0, 0, code, probe, level, OSS_LOG_KIND_MESSAGE, count,
                              items);
    va_end(items);
    return rc;
}

EcfErrorCode ossLogRC(OSSLogFac* fac, EcfFunctionId funcId, EcfFunctionId calledFuncId,
                      EcfErrorCode rc, EcfErrorCode code, uint32_t probe, uint32_t level,
                      int32_t count, ...)
{
    const uint32_t kind = count > 0 ? 0u : OSS_LOG_KIND_POSITIONAL;
    va_list items;
    va_start(items, count);
    EcfErrorCode result = oss_log(fac, funcId, calledFuncId, rc, code, probe, level, kind, count,
                                  items);
    va_end(items);
    return result;
}

EcfErrorCode ossLogSysRC(OSSLogFac* fac, EcfFunctionId funcId, EcfFunctionId sysCallId,
                         int32_t sysErrno, EcfErrorCode rc, uint32_t probe, uint32_t level,
                         int32_t count, ...)
{
    const uint32_t kind =
        OSS_LOG_KIND_SYSCALL | (count > 0 ? 0u : OSS_LOG_KIND_POSITIONAL);
    va_list items;
    va_start(items, count);
    EcfErrorCode result = oss_log(fac, funcId, sysCallId, static_cast<uint32_t>(sysErrno), rc,
                                  probe, level, kind, count, items);
    va_end(items);
    return result;
}

OSSLogCallback ossSetZIDeLogCallback(OSSLogCallback cb)
{
    OSSLogCallback previous = g_logCallback;
    if (!(previous != nullptr && cb != nullptr)) {
        g_logCallback = cb;
    }
    return previous;
}

OSSLogCallback ossGetZIDeLogCallback()
{
    return g_logCallback;
}
