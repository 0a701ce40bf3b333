// Planted spelling: a folder listed by name with scandirat in an object
// built with a 64-bit off_t (_FILE_OFFSET_BITS=64, set for this source by
// the build): a 32-bit object calls the C library's scandirat64 for it.
#include <dirent.h>
#include <fcntl.h>
#include <cstdlib>

int planted(const char* path) {
    struct dirent** list = nullptr;
    int n = scandirat(AT_FDCWD, path, &list, nullptr, nullptr);
    std::free(list);
    return n;
}
