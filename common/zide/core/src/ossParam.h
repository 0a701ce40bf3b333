// ossParam.h - versioned parameter records of the operating-system services.
//
// Every request or result record of the services begins with an unsigned
// 32-bit version word.  Callers and the services' own record builders stamp
// OSS_PARAM_VERSION; a checking entry point accepts any version at or above
// OSS_PARAM_VERSION_MIN (an unsigned comparison).  Two probe numbers are
// reserved for these checks in log and trace records: OSS_PROBE_NULL_PARAM
// for a missing record and OSS_PROBE_OLD_VERSION for an outdated one.
#ifndef ZIDE_CORE_OSSPARAM_H
#define ZIDE_CORE_OSSPARAM_H

#include <stdint.h>

#include "ecf.h"

// The version every caller stamps (9.7).
#define OSS_PARAM_VERSION ((uint32_t)0x09070000u)
// The lowest version a checking entry point accepts (0x0131CBFE).
#define OSS_PARAM_VERSION_MIN ((uint32_t)20040702u)
// Gates of newer fields in some records.
#define OSS_PARAM_VERSION_V95 ((uint32_t)0x09050000u)
#define OSS_PARAM_VERSION_20050715 ((uint32_t)20050715u)

#define OSS_PROBE_NULL_PARAM 1111u
#define OSS_PROBE_OLD_VERSION 1112u

// The common parameter check of the services' entry points.  param points at
// a record whose first field is the version word.
//  - NULL: logs ECF_INVALID_PARAMETER at probe 1111, level 3, no data items,
//    and returns ECF_INVALID_PARAMETER.
//  - version below OSS_PARAM_VERSION_MIN: logs ECF_INVALID_VERSION at probe
//    1112, level 3, with two unsigned 32-bit items (the version found and the
//    minimum) and returns ECF_INVALID_VERSION.
//  - otherwise returns 0 and logs nothing.
// Records go to the default log facility under funcId.
EcfErrorCode ossCheckParamRecord(EcfFunctionId funcId, const void* param);

// The version check alone (no NULL check), with the same log record.
EcfErrorCode ossCheckParamVersion(EcfFunctionId funcId, uint32_t version);

#endif
