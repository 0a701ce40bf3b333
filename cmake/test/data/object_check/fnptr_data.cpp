// Planted use: the address of rename handed out as a pointer that any
// other source may call (no call of rename here).
#include <stdio.h>

extern int (*const plantedRenamer)(const char*, const char*);
int (*const plantedRenamer)(const char*, const char*) = rename;
