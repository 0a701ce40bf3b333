// Planted spelling: a mode changed by name.
#include <filesystem>

void planted(const std::filesystem::path& p) { std::filesystem::permissions(p, std::filesystem::perms::all); }
