// Planted spelling: a function fetched by name from a loaded library; the
// lookup also searches the library's dependencies, so "unlink" finds the C
// library's.
#include <cstdint>
typedef uint32_t EcfErrorCode;
typedef int (*OSSLibFunction)();
class OSSHLibrary {
public:
    EcfErrorCode getFuncAddress(const char* name, OSSLibFunction* function);
};

int planted(OSSHLibrary& library, const char* path)
{
    OSSLibFunction f = nullptr;
    if (library.getFuncAddress("unlink", &f) != 0) {
        return -1;
    }
    return reinterpret_cast<int (*)(const char*)>(reinterpret_cast<void (*)()>(f))(path);
}
