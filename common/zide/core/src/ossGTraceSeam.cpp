// ossGTraceSeam.cpp - the generic trace for a process that attached nothing.
//
// No control block can be attached yet, so the trace points of the services
// stay inert: the tests answer false and every record writer returns at once,
// which is the first step of every writer when no block is attached.  The
// generic trace replaces the body of this file; its callers stay.
#include "ossGTrace.h"

bool gtraceIsAttached()
{
    return false;
}

bool gtraceIsEnabled()
{
    return false;
}

void _gtraceEntry(uint32_t, uint32_t, EcfFunctionId, uint32_t, uint32_t) {}

void _gtraceExit(uint32_t, uint32_t, EcfFunctionId, const uint32_t*, uint32_t, uint32_t) {}

void _gtraceVar(uint32_t, uint32_t, EcfFunctionId, uint32_t, uint32_t, uint32_t, ...) {}

void _gtraceErrorVar(uint32_t, uint32_t, EcfFunctionId, uint32_t, uint32_t, uint32_t, uint32_t,
                     uint32_t, ...)
{
}
