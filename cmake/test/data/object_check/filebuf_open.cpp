// Planted spelling: a file buffer opened by name.
#include <fstream>

bool planted(const char* path) {
    std::filebuf buf;
    return buf.open(path, std::ios::out) != nullptr;
}
