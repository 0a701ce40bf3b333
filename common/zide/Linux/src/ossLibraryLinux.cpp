// ossLibraryLinux.cpp - OSSHLibrary over the dynamic loader, and the ELF
// bitness check.
//
// The loader's own error texts (dlerror) go into the log records; quiet
// requests keep every record out but return the same codes.
#include "ossLibrary.h"

#include <dlfcn.h>
#include <errno.h>
#include <string.h>

#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossError.h"
#include "ossFile.h"
#include "ossGTrace.h"
#include "ossLog.h"
#include "ossLogItems.h"
#include "ossParam.h"
#include "ossTracePoints.h"

namespace {

// A null text is skipped, so callers can pass an unchecked path or name. The length given is
// strlen without the terminator, and the 64-bit thread id is passed as its low and then its high
// 32 bits: 0x100000002 goes out as 2 and 1.
void traceText(EcfFunctionId funcId, uint32_t probe, const char* text)
{
    if (ossGTraceActive() && text != nullptr) {
        const uint64_t tid = ossThreadIDAsInt();
        _gtraceVar(static_cast<uint32_t>(tid), static_cast<uint32_t>(tid >> 32), funcId, probe,
                   GTRACE_TYPE_DATA, 1, 0u, static_cast<uint32_t>(strlen(text)),
                   static_cast<const void*>(text));
    }
}

// Unlike traceText, the value itself travels in the pointer argument; it is not an address and
// must not be dereferenced.
void traceWord(EcfFunctionId funcId, uint32_t probe, uint32_t value)
{
    if (ossGTraceActive()) {
        const uint64_t tid = ossThreadIDAsInt();
        _gtraceVar(static_cast<uint32_t>(tid), static_cast<uint32_t>(tid >> 32), funcId, probe,
                   GTRACE_TYPE_DATA, 1, 1u, 4u,
                   reinterpret_cast<const void*>(static_cast<uintptr_t>(value)));
    }
}

// Logs the loader's text, when it has one, as one text item.
void logLoaderText(EcfFunctionId funcId, EcfErrorCode code, uint32_t probe)
{
    // dlerror clears its pending error when read, so the text is fetched once and kept; a second
    // call would return null.
    const char* text = dlerror();
    if (text != nullptr) {
        ossLog(nullptr, funcId, code, probe, OSS_LOG_LEVEL_ERROR, 1, OSS_ITEM_STRING(text));
    }
}

// Every return after ossTraceEntry goes through here, which pairs each entry record with one exit
// record carrying the returned code.
EcfErrorCode leave(EcfFunctionId funcId, EcfErrorCode rc)
{
    ossTraceExit(funcId, rc);
    return rc;
}

}  // namespace

// An object holds at most one library: a second load is refused and the current handle stays. A
// null path is not rejected; dlopen then yields a handle for the main program.
EcfErrorCode OSSHLibrary::load(const char* path, unsigned int flags)
{
    const EcfFunctionId fid = ECF_FID_OSSHLibrary_load;
    ossTraceEntry(fid);
    traceText(fid, 10, path);
    traceWord(fid, 10, flags);
    const bool quiet = (flags & OSS_LIB_QUIET) != 0;
    if (m_loaded) {
        if (!quiet) {
            ossLog(nullptr, fid, ECF_LIB_ALREADY_LOADED, 20, OSS_LOG_LEVEL_INFO, 0);
        }
        ossTraceError(fid, 20, ECF_LIB_ALREADY_LOADED);
        return leave(fid, ECF_LIB_ALREADY_LOADED);
    }
    m_handle = nullptr;
    m_loaded = 0;
    // Without OSS_LIB_LAZY, unresolved functions make the load fail here instead of surfacing at
    // their first call.
    int mode = (flags & OSS_LIB_LAZY) ? RTLD_LAZY : RTLD_NOW;
    if (flags & OSS_LIB_GLOBAL) {
        mode |= RTLD_GLOBAL;
    }
    // Discards any older loader error, so the text logged below belongs to this dlopen.
    dlerror();
    void* handle = dlopen(path, mode);
    if (handle != nullptr) {
        m_handle = handle;
        m_loaded = 1;
        return leave(fid, 0);
    }
    // Saved at once, because the logging and tracing calls below may overwrite errno.
    const int err = errno;
    if (!quiet) {
        ossLog(nullptr, fid, ECF_LIB_CANNOT_LOAD, 80, OSS_LOG_LEVEL_ERROR, 2, OSS_ITEM_HEX(err),
               OSS_ITEM_STRING(path));
        logLoaderText(fid, ECF_LIB_CANNOT_LOAD, 90);
    }
    ossTraceError(fid, 80, ECF_LIB_CANNOT_LOAD);
    errno = err;  // callers report the system error of the failed open
    return leave(fid, ECF_LIB_CANNOT_LOAD);
}

EcfErrorCode OSSHLibrary::load(const char* path, unsigned long flags)
{
    // The cast selects the unsigned int overload; without it this method would call itself
    // forever. Flag bits above the low 32 are dropped.
    return load(path, static_cast<unsigned int>(flags));
}

EcfErrorCode OSSHLibrary__load(OSSHLibrary* library, const char* path, unsigned long flags)
{
    return library->load(path, static_cast<unsigned int>(flags));
}

// Tries the requested symbol version first, if one is given, then the default lookup. A missing
// version is therefore no failure, and the caller is not told which lookup succeeded.
EcfErrorCode OSSHLibrary::getFuncAddress(const OSSLibGetFuncAddressParam* param,
                                         OSSLibGetFuncAddressInfo* info)
{
    const EcfFunctionId fid = ECF_FID_OSSHLibrary_getFuncAddress;
    ossTraceEntry(fid);
    if (param == nullptr || info == nullptr) {
        return leave(fid, ECF_INVALID_PARAMETER);
    }
    traceText(fid, 10, param->functionName);
    const bool quiet = (param->flags & OSS_LIB_LOOKUP_QUIET) != 0;
    if (!m_loaded) {
        if (!quiet) {
            ossLog(nullptr, fid, ECF_LIB_NOT_LOADED, 20, OSS_LOG_LEVEL_INFO, 0);
        }
        ossTraceError(fid, 20, ECF_LIB_NOT_LOADED);
        return leave(fid, ECF_LIB_NOT_LOADED);
    }
    // Cleared only after the loaded check: a failed lookup leaves null here, while
    // ECF_LIB_NOT_LOADED leaves the caller's old value.
    info->functionAddress = nullptr;
    void* address = nullptr;
    dlerror();
    if (param->symbolVersion != nullptr) {
        address = dlvsym(m_handle, param->functionName, param->symbolVersion);
    }
    if (address == nullptr) {
        // Drops the text of a failed dlvsym, so that only the dlsym error can be logged.
        dlerror();
        address = dlsym(m_handle, param->functionName);
    }
    // Success is judged by the address alone, so a symbol whose value is null counts as not found.
    if (address != nullptr) {
        info->functionAddress = reinterpret_cast<OSSLibFunction>(address);
        return leave(fid, 0);
    }
    if (!quiet) {
        logLoaderText(fid, 0, 60);
        ossLog(nullptr, fid, ECF_LIB_FUNC_NOT_FOUND, 70, OSS_LOG_LEVEL_INFO, 0);
    }
    ossTraceError(fid, 70, ECF_LIB_FUNC_NOT_FOUND);
    return leave(fid, ECF_LIB_FUNC_NOT_FOUND);
}

// Looks up without a version and with flags 0, so failures are logged. The output is written only
// on success, and a null function pointer turns the call into a test for existence.
EcfErrorCode OSSHLibrary::getFuncAddress(const char* name, OSSLibFunction* function)
{
    OSSLibGetFuncAddressParam param = {OSS_PARAM_VERSION, name, nullptr, 0};
    OSSLibGetFuncAddressInfo info = {OSS_PARAM_VERSION, nullptr};
    EcfErrorCode rc = getFuncAddress(&param, &info);
    if (rc == 0 && function != nullptr) {
        *function = info.functionAddress;
    }
    return rc;
}

// Resolves the names in order and carries on past missing ones. With three names and the second
// missing, functions becomes {address, null, address} and the result is ECF_PARTIAL_INFO, as it
// also is when no name is found.
EcfErrorCode OSSHLibrary::getFunctionAddresses(const OSSLibGetFunctionAddressesParam* param,
                                               OSSLibFunction* functions)
{
    const EcfFunctionId fid = ECF_FID_OSSHLibrary_getFunctionAddresses;
    ossTraceEntry(fid);
    EcfErrorCode rc = ossCheckParamRecord(fid, param);
    if (rc != 0) {
        return leave(fid, rc);
    }
    traceWord(fid, 10, param->count);
    // A count of 0 permits null arrays and returns 0, even with no library loaded.
    if (param->count != 0 && (param->functionNames == nullptr || functions == nullptr)) {
        return leave(fid, ECF_INVALID_PARAMETER);
    }
    bool missing = false;
    for (uint32_t i = 0; i < param->count; ++i) {
        const char* name = param->functionNames[i];
        OSSLibFunction function = nullptr;
        rc = getFuncAddress(name, &function);
        if (rc == 0) {
            functions[i] = function;
        } else if (rc == ECF_LIB_FUNC_NOT_FOUND) {
            // The nested lookup's own not-found record carries no name item, so this one adds it.
            ossLog(nullptr, fid, ECF_LIB_FUNC_NOT_FOUND, 40, OSS_LOG_LEVEL_INFO, 1, OSS_ITEM_STRING(name));
            ossTraceError(fid, 40, rc);
            functions[i] = nullptr;
            missing = true;
        } else {
            // Any other error, such as ECF_LIB_NOT_LOADED, ends the loop; entries from i onwards
            // stay unwritten.
            ossLog(nullptr, fid, rc, 50, OSS_LOG_LEVEL_INFO, 0);
            ossTraceError(fid, 50, rc);
            return leave(fid, rc);
        }
    }
    return leave(fid, missing ? ECF_PARTIAL_INFO : 0);
}

// The handle is forgotten only once dlclose succeeds. After a failure the object still counts as
// loaded, so unload can be called again.
EcfErrorCode OSSHLibrary::unload()
{
    const EcfFunctionId fid = ECF_FID_OSSHLibrary_unload;
    ossTraceEntry(fid);
    if (!m_loaded) {
        ossLog(nullptr, fid, ECF_LIB_NOT_LOADED, 10, OSS_LOG_LEVEL_INFO, 0);
        ossTraceError(fid, 10, ECF_LIB_NOT_LOADED);
        return leave(fid, ECF_LIB_NOT_LOADED);
    }
    if (dlclose(m_handle) == 0) {
        m_handle = nullptr;
        m_loaded = 0;
        return leave(fid, 0);
    }
    const int err = errno;
    uint32_t severity = OSS_LOG_LEVEL_INFO;
    // Severity is passed by address, so INFO is only its starting value.
    const EcfErrorCode rc = ossErrorMapSystem(fid, 40, ECF_SYSCALL_dlclose, err, &severity);
    ossLogSysRC(nullptr, fid, ECF_SYSCALL_dlclose, err, rc, 40, severity, 1, &m_handle,
                static_cast<uint32_t>(sizeof m_handle), OSS_LOG_ITEM_HEX);
    ossTraceError(fid, 40, rc);
    return leave(fid, rc);
}

// Decides from the 16-byte ELF identification alone. The output is written only when the result is
// 0, so callers must check the code first.
EcfErrorCode ossQueryUnixSharedObjectBitNess(const char* path, uint32_t* is64Bit)
{
    const EcfFunctionId fid = ECF_FID_ossQueryUnixSharedObjectBitNess;
    ossTraceEntry(fid);
    traceText(fid, 10, path);
    OSSHFile file;
    OSSFileOpenParam open = {OSS_PARAM_VERSION, path, OSS_FILE_OPEN_EXISTING,
                             OSS_FILE_ACCESS_READ, 0, 0, 0};
    EcfErrorCode rc = file.open(&open);
    if (rc != 0) {
        return leave(fid, rc);
    }
    unsigned char ident[16];
    uint32_t count = 0;
    OSSFileReadParam read = {OSS_PARAM_VERSION, sizeof ident, 0};
    rc = file.read(&read, ident, &count);
    // A read can succeed with fewer bytes: a count of 10 becomes ECF_FILE_EOF. Without this check,
    // unset bytes of ident would be examined.
    if (rc == 0 && count < sizeof ident) {
        rc = ECF_FILE_EOF;
    }
    if (rc == 0) {
        static const unsigned char kMagic[4] = {0x7F, 'E', 'L', 'F'};
        // Byte 5 is the ELF data encoding and byte 6 the ident version, so a big-endian ELF file
        // is rejected as unrecognised. Byte 4, the class, is examined only afterwards: 2 gives 1,
        // 1 gives 0.
        if (memcmp(ident, kMagic, sizeof kMagic) != 0 || ident[5] != 1 || ident[6] != 1) {
            rc = ECF_NOT_RECOGNIZED_BINARY_TYPE;
        } else if (ident[4] == 2) {
            *is64Bit = 1;
        } else if (ident[4] == 1) {
            *is64Bit = 0;
        } else {
            rc = ECF_UNEXPECTED_CONTENTS_IN_BINARY;
        }
    }
    // Reached on every path after a successful open; the result of close does not alter rc.
    file.close();
    return leave(fid, rc);
}
