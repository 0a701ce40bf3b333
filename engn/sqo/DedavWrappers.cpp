// DedavWrappers.cpp - the cluster-manager family's entry points of zurvend.
//
// This build does not yet bind a cluster manager's vendor library nor
// dispatch cluster operations.  Its cluster entry points therefore answer
// what the process answers when no vendor library is bound: the
// initialisation reports that the library cannot be loaded, and every
// cluster request reports that no library is loaded.  Neither calls any
// vendor code.  The result code goes in bytes 0 to 3 of the response area,
// in the host's byte order; the rest of the area stays zero.
#include "VendorWrappers.h"

#include "ecf.h"

#include <cstring>

namespace {

void answerCode(VendorProcessBlock* block, uint32_t code) {
    std::memcpy(block->response, &code, sizeof code);
}

}  // namespace

void dedavInitializeVendorProcess(VendorProcessBlock* block) {
    if (block == nullptr)
        return;
    answerCode(block, ECF_LIB_CANNOT_LOAD);
}

void dedavInvokeVendorFunction(VendorProcessBlock* block) {
    if (block == nullptr)
        return;
    answerCode(block, ECF_LIB_NOT_LOADED);
}

void dedavTerminateVendorProcess(VendorProcessBlock*) {}
