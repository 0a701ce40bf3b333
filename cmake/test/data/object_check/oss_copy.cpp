// Planted spelling: the services' plain file copy between names its caller
// gives.
#include <cstdint>
typedef uint32_t EcfErrorCode;
EcfErrorCode oss_copy(const char* source, const char* target);

EcfErrorCode planted(const char* source, const char* target) { return oss_copy(source, target); }
