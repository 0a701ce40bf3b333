// Planted use: a product function that takes a command line as main does
// and removes the file it names.  Marked 'closed' on the list, it would let
// every new caller hand it names unreviewed: the check refuses that mark
// for a function whose parameters carry names (char**).
#include <unistd.h>

int plantedRunCommand(int argc, char** argv) { return argc > 1 ? unlink(argv[1]) : 0; }
