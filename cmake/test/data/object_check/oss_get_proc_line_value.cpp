// Planted spelling: the services' one-line read of a file its caller names.
#include <cstdint>
typedef uint32_t EcfErrorCode;
EcfErrorCode ossGetProcLineValue(const char* path, uint32_t index, uint32_t size, uint32_t* probe, char* out);

EcfErrorCode planted(const char* path, char* out, uint32_t size)
{
    uint32_t probe = 0;
    return ossGetProcLineValue(path, 0, size, &probe, out);
}
