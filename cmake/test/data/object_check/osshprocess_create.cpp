// Planted spelling: the services' process start, which runs the program its
// caller names.
#include <cstdint>
typedef uint32_t EcfErrorCode;
struct OSSProcessParam;
struct OSSProcessStatus;
class OSSHProcess {
public:
    EcfErrorCode create(OSSProcessParam* param, int32_t* pid, OSSProcessStatus* status);
};

EcfErrorCode planted(OSSHProcess& process, OSSProcessParam* param, int32_t* pid, OSSProcessStatus* status)
{
    return process.create(param, pid, status);
}
