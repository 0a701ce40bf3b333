// ossStackWalk.h - frame-pointer stack walk and address-to-symbol lookup.
//
// The walk follows the chain of saved frame pointers (the system is built
// with frame pointers), so it needs no unwinding tables and allocates
// nothing: it serves the assertion report and the trap files, both of which
// run while something else has failed.  Stack words are read only through a
// check that the memory is readable, so a damaged chain ends the walk
// instead of faulting.
#ifndef ZIDE_CORE_OSSSTACKWALK_H
#define ZIDE_CORE_OSSSTACKWALK_H

#include <stddef.h>
#include <stdint.h>

// Fills addresses[0..count) with return addresses of the calling thread's
// stack, zero-padded.  The first skip addresses are dropped; with skip 0 the
// first entry is the return address into the walker's caller.  The walk
// stops at a frame pointer of 4,095 or below, at a next frame below the
// current one, at a step of more than 1 MiB and at a return address below
// 4,096.
void ossWalkStackCollect(uint32_t skip, void** addresses, uint32_t count);
// The same walk.
void ossWalkStackCollectEx(uint32_t skip, void** addresses, uint32_t count);

// The frame pointer of the function that called it.  The argument is not read.
void* ossGetCurrentFramePointer(uint32_t unused);

// Names what holds address: "?unknown" for 0; the symbol name (offset from
// the symbol) or, without one, the object's path (offset from its load
// address) when the dynamic loader knows the address; else the address as
// hexadecimal text (offset 0).  The text is cut to size - 1 characters
// (nothing is stored for a size of 0); the offset is stored when offset is
// not NULL.  Returns text.
char* ossSymbolNameForAddress(const void* address, char* text, uint32_t size, uintptr_t* offset);

// Writes the four bytes of word in memory order as "%02X%02X%02X%02X" into
// text (at least 16 bytes) and returns text.
char* ossMCode(uint32_t word, char* text);

// Copies up to length bytes from address into buffer when that memory is
// readable.  Returns true when all of it was copied.  Usable in a signal
// handler.
bool ossSafeMemoryRead(const void* address, void* buffer, size_t length);

#endif
