// Opens and removals that the scan must name (a fixture of the scan's own test).
#include <fcntl.h>
#include <cstdio>
#include <fstream>

void planted(const char* path, int flags) {
    int a = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int b = ::open(path,
                   flags);
    FILE* c = std::fopen(path, "a+");
    FILE* d = fopen(path, "w");
    std::ofstream e(path);
    int f = creat(path, 0600);
    int g = openat(AT_FDCWD, path, O_RDWR | O_APPEND);
    // Not findings: plain reads, and a comment naming fopen(path, "w").
    int h = open(path, O_RDONLY | O_NOFOLLOW);
    FILE* i = std::fopen(path, "rb");
    (void)a; (void)b; (void)c; (void)d; (void)f; (void)g; (void)h; (void)i;
}

// Removals by name that the scan must name.
void plantedRemovals(const char* path, int dirFd) {
    unlink(path);
    (void)std::remove(path);
    if (::remove(path) != 0) return;
    unlinkat(dirFd, "x", 0);
    (void)rename(path, "y");
    // Not findings: the safe removal, the algorithm, and unlink(path) here.
    (void)ossSafeRemove(path);
    int v[3] = {1, 2, 3};
    (void)std::remove(v, v + 3, 2);
}
