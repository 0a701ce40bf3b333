// Planted spelling: the services' change of the working folder to a name its
// caller gives (every relative name opened after it is resolved there).
#include <cstdint>
typedef uint32_t EcfErrorCode;
EcfErrorCode ossDirectorySetCurrent(const char* path);

EcfErrorCode planted(const char* path) { return ossDirectorySetCurrent(path); }
