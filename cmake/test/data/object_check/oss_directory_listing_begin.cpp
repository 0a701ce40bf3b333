// Planted spelling: the services' directory listing, which opens the folder
// its caller names.
#include <cstdint>
typedef uint32_t EcfErrorCode;
struct OSSDirectoryListingParam;
class OSSDirectoryListing {
public:
    EcfErrorCode begin(const OSSDirectoryListingParam* param);
};

EcfErrorCode planted(OSSDirectoryListing& listing, const OSSDirectoryListingParam* param)
{
    return listing.begin(param);
}
