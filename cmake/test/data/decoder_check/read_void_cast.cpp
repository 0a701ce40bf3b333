// A new read of a descriptor, its result cast away.
#include <unistd.h>

void plantedRead(int fd, char* buffer, unsigned long size) { (void)::read(fd, buffer, size); }
