// Planted spelling: a tree walked by name.
#include <filesystem>

int planted(const std::filesystem::path& folder) {
    int n = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) n += entry.path().empty() ? 0 : 1;
    return n;
}
