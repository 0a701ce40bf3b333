// Planted road: a service's entry point (ossFileDelete) called, and its
// address put in a table, by a function beside it in its own source, which
// hands its caller's name on: each is a use of the entry point to review,
// and the function beside it carries it (see service_own_caller.cpp).
#include <unistd.h>

__attribute__((noinline)) int ossFileDelete(const char* name) { return unlink(name); }

int plantedDeleteDirect(const char* name) { return ossFileDelete(name); }

extern int (*const plantedDeleteTable[1])(const char*);
int (*const plantedDeleteTable[1])(const char*) = {ossFileDelete};
