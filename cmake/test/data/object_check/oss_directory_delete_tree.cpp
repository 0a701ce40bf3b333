// Planted spelling: the services' public tree delete of a name its caller
// gives (OSS_DIR_DELETE_TREE removes everything below it).
#include <cstdint>
typedef uint32_t EcfErrorCode;
struct OSSDirectoryDeleteParam {
    uint32_t version;
    const char* path;
    uint32_t flags;
};
EcfErrorCode ossDirectoryDelete(const OSSDirectoryDeleteParam* param);

EcfErrorCode planted(const char* path)
{
    const OSSDirectoryDeleteParam param = {20040702, path, 0x1u};
    return ossDirectoryDelete(&param);
}
