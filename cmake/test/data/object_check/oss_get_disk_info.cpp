// Planted spelling: the services' disk information, which opens the name its
// caller gives to ask its file system.
#include <cstdint>
typedef uint32_t EcfErrorCode;
struct OSSGetDiskInfoParam;
struct OSSDiskInfo;
EcfErrorCode ossGetDiskInfo(const OSSGetDiskInfoParam* param, OSSDiskInfo* info);

EcfErrorCode planted(const OSSGetDiskInfoParam* param, OSSDiskInfo* info) { return ossGetDiskInfo(param, info); }
