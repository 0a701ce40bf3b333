// Planted spelling: the time of a name set.
#include <filesystem>

void planted(const std::filesystem::path& p) {
    std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now());
}
