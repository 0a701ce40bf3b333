// Planted spelling: the services' tree copy between names its caller gives.
#include <cstdint>
typedef uint32_t EcfErrorCode;
EcfErrorCode ossDirectoryCopy(const char* source, const char* target);

EcfErrorCode planted(const char* from, const char* to) { return ossDirectoryCopy(from, to); }
