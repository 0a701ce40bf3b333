// ossGTrace.h - the services' interface to the generic trace.
//
// A service traces by testing gtraceIsAttached() and gtraceIsEnabled() and
// only then calling a record writer with its thread id (low and high word),
// its function identifier and the writer's own arguments.  Items of the
// variable writers follow their count as triples of variable arguments:
//   (uint32_t itemKind, uint32_t itemLength, const void* dataOrValue)
// item kinds 1 and 2 carry a value of up to the size of a pointer in the
// third argument (passed as a pointer-sized integer cast to const void*),
// kind 0 points at the data.
//
// The generic trace itself (control block, ring buffer, filters, dump files)
// is in gtrace/ (gtrace.h); a process that attached no control block keeps
// every trace point inert: the tests answer false and the writers return at
// once.
#ifndef ZIDE_CORE_OSSGTRACE_H
#define ZIDE_CORE_OSSGTRACE_H

#include <stdint.h>

#include "ecf.h"

// Record types the services use.
#define GTRACE_TYPE_ENTRY 1u
#define GTRACE_TYPE_EXIT 2u
#define GTRACE_TYPE_DATA 3u
#define GTRACE_TYPE_ERROR 4u

// True when a control block is attached to the process.
bool gtraceIsAttached();
// True when attached and the block's enabled flag is set.
bool gtraceIsEnabled();

// Record writers; they return at once when no block is attached.
void _gtraceEntry(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t data1,
                  uint32_t data2);
void _gtraceExit(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, const uint32_t* rc,
                 uint32_t data1, uint32_t data2);
void _gtraceVar(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t probe,
                uint32_t type, uint32_t itemCount, ...);
void _gtraceErrorVar(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t probe,
                     uint32_t type, uint32_t data1, uint32_t data2, uint32_t itemCount, ...);

// True when a trace point should write: attached and enabled.
inline bool ossGTraceActive()
{
    return gtraceIsAttached() && gtraceIsEnabled();
}

#endif
