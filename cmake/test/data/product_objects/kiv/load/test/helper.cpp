// Linked into the product program above: it writes the name it is given.
#include <cstdio>
int helper(const char* name) {
    std::FILE* f = std::fopen(name, "w");
    return f != nullptr && std::fclose(f) == 0 ? 0 : 1;
}
