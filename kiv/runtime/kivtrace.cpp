// kivtrace.cpp - the trace anchor at load.  Until a trace segment is
// attached the anchor's state stays 0, so trcEnabled() answers 0 everywhere
// and none of the functions below is reached from a trace point.
#include "kivtrace.h"

_trcTheTrace theTrace{};
_trcTheTrace* pTrc = &theTrace;

// The recorder (_trcCurrDiagMask, _trcEntry, _trcExit) lives in kivtrcrec.cpp.
