// Planted spelling: a tree copied by name.
#include <filesystem>

void planted(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}
