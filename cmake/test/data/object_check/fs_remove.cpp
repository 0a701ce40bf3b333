// Planted spelling: std::filesystem::remove.
#include <filesystem>

bool planted(const char* path) { return std::filesystem::remove(path); }
