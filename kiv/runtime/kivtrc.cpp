// kivtrc.cpp - the trace command of the replication programs.
#include "kivtrccmd.h"

int main(int argc, char** argv) { return kivTraceRun(argc, argv); }
