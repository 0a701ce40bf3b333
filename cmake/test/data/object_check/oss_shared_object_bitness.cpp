// Planted spelling: the services' question of a shared object's word size,
// which opens the file its caller names.
#include <cstdint>
typedef uint32_t EcfErrorCode;
EcfErrorCode ossQueryUnixSharedObjectBitNess(const char* path, uint32_t* is64Bit);

EcfErrorCode planted(const char* path, uint32_t* is64Bit) { return ossQueryUnixSharedObjectBitNess(path, is64Bit); }
