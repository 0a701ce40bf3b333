// kivtrace.cpp - the trace anchor at load.  Until a trace segment is
// attached the anchor's state stays 0, so trcEnabled() answers 0 everywhere
// and none of the functions below is reached from a trace point.
#include "kivtrace.h"

_trcTheTrace theTrace{};
_trcTheTrace* pTrc = &theTrace;

// Without an attached control block no level is on.
unsigned _trcCurrDiagMask(uint16_t, uint16_t) { return 0; }

// No segment can be attached yet, so there is nothing to record into.
unsigned _trcEntry(uint16_t component, uint16_t function) {
    return _trcCurrDiagMask(component, function);
}
void _trcExit(uint16_t, uint16_t, int, uint16_t, int, void*) {}
