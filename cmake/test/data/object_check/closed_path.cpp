// Planted use: a product function that takes a path and removes the file
// it names.  Marked 'closed' on the list, it would let every new caller
// hand it names unreviewed: the check refuses that mark for a function
// whose parameters carry names (a std::filesystem path).
#include <filesystem>
#include <unistd.h>

int plantedRemovePath(const std::filesystem::path& path) { return unlink(path.c_str()); }
