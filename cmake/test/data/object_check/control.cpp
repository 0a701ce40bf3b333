// Not a finding: calls on descriptors and names that open, create, remove
// or change nothing, the working folder read (not set), and the algorithm
// std::remove.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

long planted(int fd, const char* path, std::vector<int>& v) {
    struct stat st;
    long sum = fstat(fd, &st) + lstat(path, &st) + access(path, R_OK);
    sum += std::filesystem::exists(path) ? 1 : 0;
    sum += static_cast<long>(std::filesystem::current_path().native().size());
    v.erase(std::remove(v.begin(), v.end(), 2), v.end());
    std::ostringstream text;
    text << sum;
    return static_cast<long>(text.str().size()) + close(fd);
}
