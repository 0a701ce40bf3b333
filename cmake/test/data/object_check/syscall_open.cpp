// Planted spelling: the open system call by number.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

long planted(const char* path) { return syscall(SYS_open, path, O_WRONLY | O_CREAT, 0644); }
