// Planted spelling: the services' folder creation of a name its caller
// gives, open to everyone.
#include <cstdint>
typedef uint32_t EcfErrorCode;
struct OSSDirectoryCreateParam {
    uint32_t version;
    const char* path;
    uint32_t permissions;
    uint32_t how;
};
EcfErrorCode ossDirectoryCreate(const OSSDirectoryCreateParam* param);

EcfErrorCode planted(const char* path)
{
    const OSSDirectoryCreateParam param = {20040702, path, 0777, 2};
    return ossDirectoryCreate(&param);
}
