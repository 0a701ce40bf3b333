// ossMem.h - the allocation entry points of the operating-system services.
//
// Every allocation of the services goes through _ossMemAlloc and _ossMemFree
// with the caller's source file name and line (normally through the macros
// below).  The checking allocator (block headers, guard words, leak lists) is
// not part of this library yet; ossMemSeam.cpp passes the requests to the C
// library with the same results a caller relies on.
#ifndef ZIDE_CORE_OSSMEM_H
#define ZIDE_CORE_OSSMEM_H

#include <stdint.h>

#include "ecf.h"

// Allocation flags.
#define OSS_MEM_ZERO 0x1u    // zero-fill the block
#define OSS_MEM_FLAG2 0x2u   // recorded in the block eye-catcher by the checking allocator

// Allocates size bytes into *out.  unused is not read (callers pass 0).
// Returns 0, or ECF_NO_MEMORY with *out NULL.
EcfErrorCode _ossMemAlloc(void** out, void* unused, uint32_t size, uint32_t flags,
                          const char* file, uint32_t line);

// Frees *pointer (NULL is allowed) and sets it to NULL.  The two unused
// arguments are not read (callers pass 0).  Returns 0.
EcfErrorCode _ossMemFree(void** pointer, void* unused1, uint32_t unused2, const char* file,
                         uint32_t line);

#define ossMemAlloc(out, size, flags) \
    _ossMemAlloc((void**)(out), 0, (size), (flags), __FILE__, __LINE__)
#define ossMemFree(pointer) _ossMemFree((void**)(pointer), 0, 0, __FILE__, __LINE__)

#endif
