// DedavWrappers.cpp - the cluster request dispatcher of zurvend (function index 7).
//
// The dispatcher copies the request's header, chooses the operation by
// opcode and lets it answer.  Opcodes 14, 36 and 39 to 42 answer code 0
// without a vendor call, opcode 43 is the host-alive probe, and opcodes
// above 43 leave the response zero.  An operation whose vendor entry point
// is not bound answers a code alone and calls nothing (DedavOperations.cpp).
#include "Dedav.h"
#include "VendorWrappers.h"
#include "ossMem.h"

#include <cstring>

void dedavInvokeVendorFunction(VendorProcessBlock* block) {
    if (block == nullptr)
        return;
    DedavHeader* header = nullptr;
    EcfErrorCode code = ossMemAlloc(&header, sizeof(DedavHeader), OSS_MEM_ZERO);
    if (code != 0) {
        block->status = code;
        std::memcpy(block->response, &code, sizeof code);
        return;
    }
    readDedavHeader(block->request, header);
    const uint32_t opcode = header->opcode;
    if (opcode == DEDAV_OP_GET_SUPPORTED_TYPES) {
        _dedavGetSupportedTypes(header->callWord, block);
    } else if (opcode == DEDAV_OP_IS_NODE_ALIVE) {
        _dedavIsClusterNodeAlive(header->callWord, block);
    } else if (DedavOperation operation = dedavOperationFor(opcode)) {
        operation(header->callWord, block);
    }
    // Every other opcode (36, 39 to 42, above 43) leaves the response zero.
    ossMemFree(&header);
}
