// Planted spelling: the services' tree delete of a name its caller gives.
// Declared as the services' header declares it (the object is not linked).
#include <cstdint>
typedef uint32_t EcfErrorCode;
EcfErrorCode oss_directory_delete(const char* path);

EcfErrorCode planted(const char* path) { return oss_directory_delete(path); }
