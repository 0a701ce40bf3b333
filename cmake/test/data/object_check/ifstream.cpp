// Planted spelling: a stream read by name (a FIFO there blocks it).
#include <fstream>
#include <string>

bool planted(const std::string& path) {
    std::ifstream in(path);
    return in.good();
}
