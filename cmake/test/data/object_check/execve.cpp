// Planted spelling: a program run by its path with an environment.
#include <unistd.h>

int planted(const char* path, char* const argv[], char* const envp[]) { return execve(path, argv, envp); }
