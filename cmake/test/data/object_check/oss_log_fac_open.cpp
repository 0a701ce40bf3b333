// Planted spelling: the services' log facility opened on the file its caller
// names.
#include <cstdint>
typedef uint32_t EcfErrorCode;
struct OSSLogFacOpenParam;
struct OSSLogFac;
EcfErrorCode ossLogFacOpen(const OSSLogFacOpenParam* param, OSSLogFac* fac);

EcfErrorCode planted(const OSSLogFacOpenParam* param, OSSLogFac* fac) { return ossLogFacOpen(param, fac); }
