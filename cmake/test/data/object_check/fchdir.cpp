// Planted use: the working folder moved to a folder's descriptor (every
// relative name after it moves to wherever the name that opened it led).
#include <unistd.h>

int planted(int fd) { return fchdir(fd); }
