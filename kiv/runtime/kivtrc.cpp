// kivtrc.cpp - the trace command of the replication programs.
#include "kivtrccmd.h"

int main(int argc, char** argv) { return _kivTrace(argc, argv); }
