// SymbolProbe.cpp - a library that exports an internal function beside its
// interface, as libzur did before it was built with hidden visibility: the
// exported-symbol test must name that function.
#include "SymbolProbe.h"

namespace probe {
int internalTwice(int value) { return 2 * value; }
}  // namespace

extern "C" int zurProbeInternalHelper(int value) { return value + 1; }

int zurProbePublic(int value) { return probe::internalTwice(zurProbeInternalHelper(value)); }
