// Planted spelling: functions fetched by their names from a loaded library,
// several at once.
#include <cstdint>
typedef uint32_t EcfErrorCode;
typedef int (*OSSLibFunction)();
struct OSSLibGetFunctionAddressesParam;
class OSSHLibrary {
public:
    EcfErrorCode getFunctionAddresses(const OSSLibGetFunctionAddressesParam* param, OSSLibFunction* functions);
};

EcfErrorCode planted(OSSHLibrary& library, const OSSLibGetFunctionAddressesParam* param, OSSLibFunction* out)
{
    return library.getFunctionAddresses(param, out);
}
