// Planted spelling: a program run by its name in a folder.
#include <fcntl.h>
#include <unistd.h>

int planted(const char* path, char* const* argv, char* const* envp) {
    return execveat(AT_FDCWD, path, argv, envp, 0);
}
