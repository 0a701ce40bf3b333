// Planted spelling: std::filesystem::copy_file.
#include <filesystem>

bool planted(const char* from, const char* to) { return std::filesystem::copy_file(from, to); }
