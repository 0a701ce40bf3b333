// ZurCryptPath.h - where the crypto library lies (internal to libzurcrypt.so).
#ifndef ZUR_PLATFORM_CRYPTO_ZURCRYPTPATH_H
#define ZUR_PLATFORM_CRYPTO_ZURCRYPTPATH_H

#include <string>

namespace zurcrypt {

// Sets folder to the absolute folder this library was loaded from; false when
// the loader cannot tell.
bool ownLibraryFolder(std::string& folder);

}  // namespace zurcrypt

#endif
