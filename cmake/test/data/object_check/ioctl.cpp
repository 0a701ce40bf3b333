// Planted use: a descriptor's control request, which the symbol cannot
// tell (some create or remove an entry by a name inside the folder of the
// descriptor).
#include <sys/ioctl.h>

int planted(int folder, unsigned long request, void* arguments) { return ioctl(folder, request, arguments); }
