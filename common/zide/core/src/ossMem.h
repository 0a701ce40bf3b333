// ossMem.h - the allocation entry points of the operating-system services.
//
// Every allocation of the services goes through _ossMemAlloc and _ossMemFree
// with the caller's source file name and line (normally through the macros
// below).  They are the checking allocator of ossMemory.h (block headers,
// guard words, leak lists).
#ifndef ZIDE_CORE_OSSMEM_H
#define ZIDE_CORE_OSSMEM_H

#include <stdint.h>

#include "ecf.h"

// Allocation flags.
#define OSS_MEM_ZERO 0x1u    // zero-fill the block
#define OSS_MEM_FLAG2 0x2u   // recorded in the block eye-catcher by the checking allocator

// Allocates size bytes into *out.  unused is not read (callers pass 0).
// Returns 0; ECF_INVALID_PARAMETER for a NULL out, a size of 0 or unknown
// flag bits; the mapped code of the failed allocation (*out is then left
// as it was).
EcfErrorCode _ossMemAlloc(void** out, void* unused, uint32_t size, uint32_t flags,
                          const char* file, uint32_t line);

// Checks and frees *pointer and sets it to NULL.  The two unused arguments
// are not read (callers pass 0).  Returns 0; ECF_MEM_NULL_POINTER (logged)
// when *pointer is NULL, which also refuses a second free through the same
// pointer.
EcfErrorCode _ossMemFree(void** pointer, void* unused1, uint32_t unused2, const char* file,
                         uint32_t line);

#define ossMemAlloc(out, size, flags) \
    _ossMemAlloc((void**)(out), 0, (size), (flags), __FILE__, __LINE__)
#define ossMemFree(pointer) _ossMemFree((void**)(pointer), 0, 0, __FILE__, __LINE__)

#endif
