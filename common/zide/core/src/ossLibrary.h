// ossLibrary.h - loading shared libraries and finding their entry points.
//
// OSSHLibrary is the one way the programs load a library at run time: the
// replication runtime's message-queue client, the database-access drivers
// and the vendor process host's cluster library.  A handle is loaded once;
// lookups can be quiet; a batch lookup resolves a whole list and reports
// which names were missing.  There is no destructor that unloads: a library
// stays loaded when its handle goes away unless unload was called.
//
// ossQueryUnixSharedObjectBitNess tells from a file's ELF identification
// whether a library is 64-bit.
#ifndef ZIDE_CORE_OSSLIBRARY_H
#define ZIDE_CORE_OSSLIBRARY_H

#include <stdint.h>

#include "ecf.h"

// Load flags; other bits are accepted and ignored.
enum : uint32_t {
    OSS_LIB_GLOBAL = 0x1,  // make the library's symbols global
    OSS_LIB_QUIET = 0x2,   // log nothing
    OSS_LIB_LAZY = 0x8,    // resolve lazily (otherwise at once)
};

// Flags of OSSLibGetFuncAddressParam.
enum : uint32_t {
    OSS_LIB_LOOKUP_QUIET = 0x1,
};

// An entry point as the callers hold it.
typedef int (*OSSLibFunction)();

struct OSSLibGetFuncAddressParam {
    uint32_t version;
    const char* functionName;
    const char* symbolVersion;  // a symbol version to look for first, or NULL
    uint32_t flags;             // OSS_LIB_LOOKUP_QUIET
};

struct OSSLibGetFuncAddressInfo {
    uint32_t version;
    OSSLibFunction functionAddress;  // filled
};

struct OSSLibGetFunctionAddressesParam {
    uint32_t version;  // at least 20040702
    uint32_t count;
    const char* const* functionNames;  // count names
};

class OSSHLibrary {
public:
    OSSHLibrary() : m_handle(nullptr), m_loaded(0) {}

    // Loads path (NULL: the program itself).  Returns 0,
    // ECF_LIB_ALREADY_LOADED (the handle keeps its library) or
    // ECF_LIB_CANNOT_LOAD (errno as the loader left it).  Unless quiet, a
    // failure is logged: errno and the path, then the loader's text.
    EcfErrorCode load(const char* path, unsigned int flags);
    EcfErrorCode load(const char* path, unsigned long flags);
    // For flags written as plain int constants.
    EcfErrorCode load(const char* path, int flags)
    {
        return load(path, static_cast<unsigned int>(flags));
    }

    // Looks name up (never quiet).  Returns 0 and writes *function, or
    // ECF_LIB_NOT_LOADED / ECF_LIB_FUNC_NOT_FOUND with *function unchanged.
    EcfErrorCode getFuncAddress(const char* name, OSSLibFunction* function);

    // Looks param->functionName up, with param->symbolVersion first when it
    // is given.  Returns 0 with info->functionAddress set,
    // ECF_LIB_FUNC_NOT_FOUND with it NULL, or ECF_LIB_NOT_LOADED with info
    // untouched.
    EcfErrorCode getFuncAddress(const OSSLibGetFuncAddressParam* param,
                                OSSLibGetFuncAddressInfo* info);

    // Resolves every name of param into functions[index].  A missing name
    // gets NULL and the result ECF_PARTIAL_INFO (the others are still
    // resolved); ECF_LIB_NOT_LOADED stops at once, writing nothing from that
    // index on.  Record checks give ECF_INVALID_PARAMETER and
    // ECF_INVALID_VERSION.  0 when all were found (also for a count of 0).
    EcfErrorCode getFunctionAddresses(const OSSLibGetFunctionAddressesParam* param,
                                      OSSLibFunction* functions);

    // Unloads.  Returns 0, ECF_LIB_NOT_LOADED, or the mapped code of a failed
    // close (the handle then stays loaded).
    EcfErrorCode unload();

    bool isLoaded() const { return m_loaded != 0; }

private:
    void* m_handle;
    uint8_t m_loaded;
};

EcfErrorCode OSSHLibrary__load(OSSHLibrary* library, const char* path, unsigned long flags);

// Reads the ELF identification of path: *is64Bit becomes 1 for a 64-bit and
// 0 for a 32-bit object.  Returns 0, the code of the failed open or read
// (ECF_FILE_EOF for a file shorter than 16 bytes),
// ECF_NOT_RECOGNIZED_BINARY_TYPE (not a little-endian ELF file of version 1)
// or ECF_UNEXPECTED_CONTENTS_IN_BINARY (an unknown class).  Logs nothing of
// its own; *is64Bit is written only on success.
EcfErrorCode ossQueryUnixSharedObjectBitNess(const char* path, uint32_t* is64Bit);

#endif
