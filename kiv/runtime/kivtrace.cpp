// kivtrace.cpp - the trace anchor at load.  Until a trace segment is
// attached the anchor's state stays 0, so trcEnabled() answers 0 everywhere
// and no trace point calls into the recorder (kivtrcrec.cpp).
#include "kivtrace.h"

_trcTheTrace theTrace{};
_trcTheTrace* pTrc = &theTrace;

// The recorder (_trcCurrDiagMask, _trcEntry, _trcExit) lives in kivtrcrec.cpp.
