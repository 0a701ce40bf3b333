// Planted spelling: a shell command run, its output read through a pipe.
#include <stdio.h>

FILE* planted(const char* command) { return popen(command, "r"); }
