// Planted spelling: a program run through a descriptor opened by name.
#include <unistd.h>

int planted(int fd, char* const* argv, char* const* envp) { return fexecve(fd, argv, envp); }
