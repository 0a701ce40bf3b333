// gtraceInternal.h - what the parts of the generic trace share inside the
// library: the process-wide attach state and the option filters.
#ifndef GTRACE_GTRACEINTERNAL_H
#define GTRACE_GTRACEINTERNAL_H

#include <stdint.h>

#include "gtrace.h"

// The attached block, or null (process-wide, set by the host).
extern GTCB* g_pGTCB;

// The check every control call makes first: ECF_GTRACE_NOT_ATTACHED,
// ECF_GTRACE_NOT_INITIALIZED or 0.
inline EcfErrorCode gtraceCheckAttached()
{
    if (g_pGTCB == nullptr) {
        return ECF_GTRACE_NOT_ATTACHED;
    }
    if (g_pGTCB->initialized == 0) {
        return ECF_GTRACE_NOT_INITIALIZED;
    }
    return 0;
}

// The ring in a block's data area.
inline RarezControlBlock* gtraceRingOf(GTCB* block)
{
    return reinterpret_cast<RarezControlBlock*>(block->dataArea());
}

// The kind of a block, decided by the bits 0x88 together.
enum GTraceKind { GTRACE_RING, GTRACE_PERFCOUNT, GTRACE_CODEPATH };
inline GTraceKind gtraceKindOf(uint32_t kindBits)
{
    const uint32_t stats = kindBits & GTRACE_KIND_STATS_MASK;
    if (stats == GTRACE_KIND_PERFCOUNT) {
        return GTRACE_PERFCOUNT;
    }
    if (stats == GTRACE_KIND_CODEPATH) {
        return GTRACE_CODEPATH;
    }
    return GTRACE_RING;
}

// Runs the option filters of a record; true when it may be written.  With the
// time-stamp filter the clock is read into *microseconds and *seconds (else
// they are left alone).
bool gtracePreOptions(const GTCB* block, uint32_t type, uint32_t funcId, uint32_t probe,
                      uint32_t tidLow, uint32_t tidHigh, uint32_t* microseconds,
                      uint32_t* seconds);

// The performance-count entry and exit with both thread words.
void gptraceEntryThread(uint32_t tidLow, uint32_t tidHigh, uint32_t funcId, OSSTick time);
void gptraceExitThread(uint32_t tidLow, uint32_t tidHigh, uint32_t funcId, OSSTick time);

// Reads length bytes (several reads when the system gives fewer); *count
// receives the bytes read.  Returns 0, ECF_FILE_EOF when the file ended
// first, or the read's failure.
EcfErrorCode gtraceReadFull(OSSHFile* file, void* buffer, uint32_t length, uint32_t* count);

#endif
