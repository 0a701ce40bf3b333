// Planted spelling: a folder listed by name through the large-file name of
// scandirat, called as such.
#include <dirent.h>
#include <fcntl.h>
#include <cstdlib>

int planted(const char* path) {
    struct dirent64** list = nullptr;
    int n = scandirat64(AT_FDCWD, path, &list, nullptr, nullptr);
    std::free(list);
    return n;
}
