// Planted spelling: a wide-character output stream.
#include <fstream>

bool planted(const char* path) {
    std::wofstream out(path);
    return out.good();
}
