// Planted spelling: std::filesystem::rename.
#include <filesystem>

void planted(const char* from, const char* to) { std::filesystem::rename(from, to); }
