// Planted spelling: the services' temporary name, taken by creating the file
// in the temporary folder.
#include <cstdint>
typedef uint32_t EcfErrorCode;
EcfErrorCode osstmpnam(char* buffer, uint32_t size);

EcfErrorCode planted(char* buffer, uint32_t size) { return osstmpnam(buffer, size); }
