// DedavBinding.cpp - binding the cluster manager's vendor library (function index 3).
//
// The engine names the library by path in the request area.  It is loaded
// once per process, with immediate binding and local scope, and its 43
// entry points are resolved by name into vendorAPITable in row order; the
// first missing name stops the resolution and leaves the rows before it
// filled.  The library stays loaded until the process ends, and a second
// initialisation never loads again.  zurvend trusts the engine that holds
// its pipes: the path is loaded as sent.
#include "Dedav.h"
#include "VendorWrappers.h"
#include "ossLibrary.h"

#include <cstring>

DedavApiRow vendorAPITable[DEDAV_API_ROWS] = {
    {"zurhaOpenDomainHandle", nullptr},            // 0
    {"zurhaCloseDomainHandle", nullptr},           // 1
    {"zurhaCreateDomain", nullptr},                // 2
    {"zurhaDeleteDomain", nullptr},                // 3
    {"zurhaOnlineDomain", nullptr},                // 4
    {"zurhaOfflineDomain", nullptr},               // 5
    {"zurhaOnlineDomainNode", nullptr},            // 6
    {"zurhaOfflineDomainNode", nullptr},           // 7
    {"zurhaAddDomainNode", nullptr},               // 8
    {"zurhaDeleteDomainNode", nullptr},            // 9
    {"zurhaGetDomainName", nullptr},               // 10
    {"zurhaGetClusterVersion", nullptr},           // 11
    {"zurhaGetClusterManagerName", nullptr},       // 12
    {"zurhaGetDomainMaxParameters", nullptr},      // 13
    {"zurhaGetDomainSupportedTypes", nullptr},     // 14, never called
    {"zurhaAddResourceGroup", nullptr},            // 15
    {"zurhaDeleteResourceGroup", nullptr},         // 16
    {"zurhaGetMemberResourceGroup", nullptr},      // 17
    {"zurhaGetParentResourceGroup", nullptr},      // 18
    {"zurhaUpdateResourceGroup", nullptr},         // 19
    {"zurhaOnlineResourceGroup", nullptr},         // 20
    {"zurhaOfflineResourceGroup", nullptr},        // 21
    {"zurhaMoveResourceGroup", nullptr},           // 22
    {"zurhaResetResourceGroup", nullptr},          // 23
    {"zurhaEnableResourceGroup", nullptr},         // 24
    {"zurhaDisableResourceGroup", nullptr},        // 25
    {"zurhaAddResource", nullptr},                 // 26
    {"zurhaDeleteResource", nullptr},              // 27
    {"zurhaOnlineResource", nullptr},              // 28
    {"zurhaOfflineResource", nullptr},             // 29
    {"zurhaResetResource", nullptr},               // 30
    {"zurhaUpdateResource", nullptr},              // 31
    {"zurhaCreateResourceDependency", nullptr},    // 32
    {"zurhaDeleteResourceDependency", nullptr},    // 33
    {"zurhaGetObjectState", nullptr},              // 34
    {"zurhaGetObjectAttribute", nullptr},          // 35
    {"zurhaSetObjectAttribute", nullptr},          // 36, never called
    {"zurhaGetObjectNames", nullptr},              // 37
    {"zurhaQueryObjectUsingAttribute", nullptr},   // 38
    {"zurhaFreeObjectName", nullptr},              // 39, never called
    {"zurhaFreeObjectAttribute", nullptr},         // 40, never called
    {"zurhaFreeGroupMembers", nullptr},            // 41, never called
    {"zurhaRefreshZURResourceState", nullptr},     // 42, never called
};

namespace {

// The process-wide library object, created on the first initialisation and
// never destroyed.  Only the main thread touches it.
OSSHLibrary* vendorLibrary = nullptr;

void answerCode(VendorProcessBlock* block, EcfErrorCode code) {
    std::memcpy(block->response, &code, sizeof code);
}

}  // namespace

EcfErrorCode dedavUnboundCode() {
    return vendorLibrary != nullptr && vendorLibrary->isLoaded() ? ECF_LIB_FUNC_NOT_FOUND
                                                                 : ECF_LIB_NOT_LOADED;
}

void dedavInitializeVendorProcess(VendorProcessBlock* block) {
    if (block == nullptr)
        return;
    if (vendorLibrary == nullptr)
        vendorLibrary = new OSSHLibrary();

    // The path is text only within the request area.  No text, or an empty
    // one (which the loader would take for the program itself), binds
    // nothing.
    const char* path = reinterpret_cast<const char*>(block->request);
    if (memchr(path, '\0', VENDOR_AREA_SIZE) == nullptr || path[0] == '\0') {
        answerCode(block, ECF_LIB_CANNOT_LOAD);
        return;
    }
    // Any failure, a library loaded by an earlier request included, is
    // answered the same way.
    if (vendorLibrary->load(path, 0u) != 0) {
        answerCode(block, ECF_LIB_CANNOT_LOAD);
        return;
    }
    for (DedavApiRow& row : vendorAPITable) {
        OSSLibFunction entry = nullptr;
        if (vendorLibrary->getFuncAddress(row.name, &entry) != 0) {
            answerCode(block, ECF_LIB_FUNC_NOT_FOUND);
            return;
        }
        // The library exports each name with the vendor entry point's type.
        row.entry = reinterpret_cast<DedavVendorEntry>(reinterpret_cast<void*>(entry));
    }
    answerCode(block, 0);
}

void dedavTerminateVendorProcess(VendorProcessBlock*) {}
