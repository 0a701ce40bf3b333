// Planted spelling: a tree removed by name.
#include <filesystem>

std::uintmax_t planted(const std::filesystem::path& p) { return std::filesystem::remove_all(p); }
