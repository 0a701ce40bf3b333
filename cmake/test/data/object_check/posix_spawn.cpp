// Planted spelling: a program started by its path.
#include <spawn.h>

int planted(pid_t* pid, const char* path, char* const argv[], char* const envp[]) {
    return posix_spawn(pid, path, nullptr, nullptr, argv, envp);
}
