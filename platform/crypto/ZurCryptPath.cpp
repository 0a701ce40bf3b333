// ZurCryptPath.cpp - the crypto library path lookup.
//
// The path is the folder that holds the crypto library: the value of
// ZUR_CRYPT_PATH when it is set and not empty (an installation whose crypto
// library lies elsewhere, or a test that points it at a wrong folder),
// otherwise the folder that the dynamic loader loaded this library from.
#include "ZurCrypt.h"
#include "ZurCryptPath.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace zurcrypt {

bool ownLibraryFolder(std::string& folder) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&sqlexGetVYTPath), &info) == 0 || !info.dli_fname)
        return false;
    char resolved[PATH_MAX];
    if (!realpath(info.dli_fname, resolved))
        return false;
    const char* slash = std::strrchr(resolved, '/');
    if (!slash)
        return false;
    folder.assign(resolved, slash == resolved ? 1 : static_cast<size_t>(slash - resolved));
    return true;
}

}  // namespace zurcrypt

extern "C" int sqlexGetVYTPath(char* buffer) {
    if (!buffer)
        return -1;
    std::string path;
    const char* env = std::getenv(ZURCRYPT_PATH_ENV);
    if (env && *env)
        path = env;
    else if (!zurcrypt::ownLibraryFolder(path))
        return -2;
    if (path.size() >= ZURCRYPT_PATH_BUFFER_SIZE)
        return -3;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 0;
}
