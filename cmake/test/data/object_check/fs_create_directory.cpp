// Planted spelling: a folder created by name.
#include <filesystem>

bool planted(const std::filesystem::path& p) { return std::filesystem::create_directory(p); }
