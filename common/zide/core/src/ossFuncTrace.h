// ossFuncTrace.h - the trace points of one traced file or path service.
//
// An object marks the function's entry when it is made; exit() marks the
// return with its code, error() a failure at the probe of its log record,
// data() and text() values worth seeing.  Entry, exit and error records are
// those of ossTracePoints.h; every point first tests that a trace is
// attached and enabled, so a process without a trace pays two tests.
//
// Usage:
//   OSSFuncTrace trc(ECF_FID_OSSHFile_open);
//   ...  trc.error(80, rc); return trc.exit(rc);
#ifndef ZIDE_CORE_OSSFUNCTRACE_H
#define ZIDE_CORE_OSSFUNCTRACE_H

#include <stdint.h>
#include <string.h>

#include "ecf.h"
#include "ossGTrace.h"
#include "ossString.h"
#include "ossTracePoints.h"

class OSSFuncTrace {
public:
    explicit OSSFuncTrace(EcfFunctionId funcId) : m_funcId(funcId) { ossTraceEntry(m_funcId); }
    OSSFuncTrace(const OSSFuncTrace&) = delete;
    OSSFuncTrace& operator=(const OSSFuncTrace&) = delete;

    // The exit record with the returned value; returns rc for the caller's return.
    EcfErrorCode exit(EcfErrorCode rc) const
    {
        ossTraceExit(m_funcId, rc);
        return rc;
    }

    // The error record of a failure, at the probe of its log record.
    void error(uint32_t probe, EcfErrorCode rc) const { ossTraceError(m_funcId, probe, rc); }

    // A data record of one item of length bytes.
    void data(uint32_t probe, const void* value, uint32_t length) const
    {
        if (ossGTraceActive()) {
            const uint64_t tid = ossThreadIDAsInt();
            _gtraceVar(static_cast<uint32_t>(tid), static_cast<uint32_t>(tid >> 32), m_funcId,
                       probe, GTRACE_TYPE_DATA, 1, 0u, length, value);
        }
    }

    // A data record of two items.
    void data(uint32_t probe, const void* value1, uint32_t length1, const void* value2,
              uint32_t length2) const
    {
        if (ossGTraceActive()) {
            const uint64_t tid = ossThreadIDAsInt();
            _gtraceVar(static_cast<uint32_t>(tid), static_cast<uint32_t>(tid >> 32), m_funcId,
                       probe, GTRACE_TYPE_DATA, 2, 0u, length1, value1, 0u, length2, value2);
        }
    }

    // A data record of a terminated text (its bytes, without the terminator).
    void text(uint32_t probe, const char* value) const
    {
        if (value != nullptr) {
            data(probe, value, static_cast<uint32_t>(strlen(value)));
        }
    }

private:
    EcfFunctionId m_funcId;
};

#endif
