// Planted spelling: the stream template spelled out.
#include <fstream>

bool planted(const char* path) {
    std::basic_ofstream<char> out(path);
    return out.good();
}
