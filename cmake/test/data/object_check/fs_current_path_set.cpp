// Planted spelling: std::filesystem::current_path given a path, which
// changes the working folder (every relative name after it moves).
#include <filesystem>

void planted(const char* path) { std::filesystem::current_path(path); }
