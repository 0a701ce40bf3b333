// Planted use: a product function that renames the files its caller names
// (its one rename reviewed), and a second function of the same source that
// calls it on names of its own.
#include <stdio.h>

__attribute__((noinline)) int plantedRenameNamed(const char* from, const char* to) { return rename(from, to); }

int plantedRotate() { return plantedRenameNamed("/tmp/shared/planted.log", "/tmp/shared/planted.log.1"); }
