// Planted spelling: a file cut or grown by name.
#include <filesystem>

void planted(const std::filesystem::path& p) { std::filesystem::resize_file(p, 0); }
