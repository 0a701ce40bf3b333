// Planted spelling: the services' file copy between names its caller gives.
#include <cstdint>
typedef uint32_t EcfErrorCode;
EcfErrorCode ossFileCopy(const char* source, const char* target);

EcfErrorCode planted(const char* from, const char* to) { return ossFileCopy(from, to); }
