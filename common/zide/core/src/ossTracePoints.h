// ossTracePoints.h - the trace points of the services' own functions.
//
// Each helper tests whether a generic trace is attached and enabled and only
// then calls the record writer with the calling thread's id (low and high
// word) and the function's identifier, in the pattern every service uses:
// entry, exit with the return code, and a failure record carrying the return
// code under the same probe as the failure's log record.
#ifndef ZIDE_CORE_OSSTRACEPOINTS_H
#define ZIDE_CORE_OSSTRACEPOINTS_H

#include "ossGTrace.h"
#include "ossString.h"

inline void ossTraceEntry(EcfFunctionId funcId)
{
    if (ossGTraceActive()) {
        const uint64_t tid = ossThreadIDAsInt();
        _gtraceEntry(static_cast<uint32_t>(tid), static_cast<uint32_t>(tid >> 32), funcId, 0,
                     1000000);
    }
}

inline void ossTraceExit(EcfFunctionId funcId, uint32_t rc)
{
    if (ossGTraceActive()) {
        const uint64_t tid = ossThreadIDAsInt();
        _gtraceExit(static_cast<uint32_t>(tid), static_cast<uint32_t>(tid >> 32), funcId, &rc, 0,
                    0);
    }
}

inline void ossTraceError(EcfFunctionId funcId, uint32_t probe, uint32_t rc)
{
    if (ossGTraceActive()) {
        const uint64_t tid = ossThreadIDAsInt();
        _gtraceErrorVar(static_cast<uint32_t>(tid), static_cast<uint32_t>(tid >> 32), funcId,
                        probe, GTRACE_TYPE_ERROR, 0, 0, 1, 0u, 4u, static_cast<const void*>(&rc));
    }
}

#endif
