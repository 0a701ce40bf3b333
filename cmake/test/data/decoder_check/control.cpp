// The control: copies and formats bytes already in memory; takes nothing in.
#include <cstdio>
#include <cstring>

int plantedControl(char* out, const char* in, unsigned long size) {
    std::memcpy(out, in, size);
    return std::snprintf(out, size, "%s", "text");
}
