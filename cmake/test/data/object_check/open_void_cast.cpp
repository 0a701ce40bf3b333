// Planted spelling: an open whose result is cast away.
#include <fcntl.h>

void planted(const char* path) { (void)open(path, O_WRONLY | O_CREAT, 0644); }
