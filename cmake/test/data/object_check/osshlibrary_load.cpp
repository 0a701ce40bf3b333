// Planted spelling: the services' library load of a path its caller gives
// (loading a library runs it).
#include <cstdint>
typedef uint32_t EcfErrorCode;
class OSSHLibrary {
public:
    EcfErrorCode load(const char* path, unsigned int flags);
};

EcfErrorCode planted(OSSHLibrary& library, const char* path) { return library.load(path, 0); }
