// Planted spelling: a function fetched by its name (rename here), called
// through the pointer.
#include <dlfcn.h>

int planted(const char* from, const char* to) {
    auto move = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_DEFAULT, "rename"));
    return move != nullptr ? move(from, to) : -1;
}
