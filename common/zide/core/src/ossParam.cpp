// ossParam.cpp - the common check of versioned parameter records.
#include "ossParam.h"

#include <string.h>

#include "ecfCodes.h"
#include "ossLog.h"

// The bound is inclusive and there is no upper limit: 20040702 passes, 20040701 is logged and
// refused, and a stamp newer than OSS_PARAM_VERSION is accepted too.
EcfErrorCode ossCheckParamVersion(EcfFunctionId funcId, uint32_t version)
{
    if (version < OSS_PARAM_VERSION_MIN) {
        // The log call takes its items by address, so the constant needs a variable.
        const uint32_t minimum = OSS_PARAM_VERSION_MIN;
        ossLog(nullptr, funcId, ECF_INVALID_VERSION, OSS_PROBE_OLD_VERSION, OSS_LOG_LEVEL_ERROR, 2,
               static_cast<const void*>(&version), static_cast<uint32_t>(sizeof version),
               OSS_LOG_ITEM_UINT, static_cast<const void*>(&minimum),
               static_cast<uint32_t>(sizeof minimum), OSS_LOG_ITEM_UINT);
        return ECF_INVALID_VERSION;
    }
    return 0;
}

EcfErrorCode ossCheckParamRecord(EcfFunctionId funcId, const void* param)
{
    if (param == nullptr) {
        ossLog(nullptr, funcId, ECF_INVALID_PARAMETER, OSS_PROBE_NULL_PARAM, OSS_LOG_LEVEL_ERROR,
               0);
        return ECF_INVALID_PARAMETER;
    }
    uint32_t version = 0;
    // Copying the bytes assumes neither the record's type nor its alignment, but four bytes must
    // be readable.
    memcpy(&version, param, sizeof version);
    return ossCheckParamVersion(funcId, version);
}
