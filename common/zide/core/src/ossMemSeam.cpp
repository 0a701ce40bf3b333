// ossMemSeam.cpp - allocation entry points over the C library.
//
// The checking allocator replaces the body of this file; its callers stay.
// Until then a block is a plain C-library block, zero-filled on request, and
// a failed allocation answers ECF_NO_MEMORY as the checking allocator does.
#include "ossMem.h"

#include <stdlib.h>

#include "ecfCodes.h"

EcfErrorCode _ossMemAlloc(void** out, void*, uint32_t size, uint32_t flags, const char*, uint32_t)
{
    if (out == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    // A request of 0 bytes still yields a distinct block.
    const size_t bytes = size == 0 ? 1 : size;
    void* block = (flags & OSS_MEM_ZERO) ? calloc(1, bytes) : malloc(bytes);
    *out = block;
    return block == nullptr ? ECF_NO_MEMORY : 0;
}

EcfErrorCode _ossMemFree(void** pointer, void*, uint32_t, const char*, uint32_t)
{
    if (pointer == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    free(*pointer);
    *pointer = nullptr;
    return 0;
}
