// gtrace.h - the generic trace: control block, record writers, statistics
// kinds and the dump-file front end.
//
// A host allocates a trace control block (GTCB, usually in shared memory),
// initialises it from a GTOptions record, attaches its process and enables
// it; every traced service of every attached process then writes fixed
// binary records through the option filters into the ring buffer (rarez.h),
// or only counts calls and time (performance-count kind) or trace-point
// passes (code-path kind).  The writers the services call are declared in
// ossGTrace.h; this header adds the control calls, the other writers and
// the readers of dump files.
//
// Process-wide state (one per process, not shared, set by the host before
// tracing starts and read without a lock): the attach pointer, the process
// id, the two fixed-data words, the three callbacks and the random-sleep
// state.
#ifndef GTRACE_GTRACE_H
#define GTRACE_GTRACE_H

#include <stdarg.h>
#include <stdint.h>

#include "ecf.h"
#include "gtraceTypes.h"
#include "ossGTrace.h"
#include "ossTime.h"
#include "rarez.h"

class OSSHFile;

// Callbacks.  The application callback gets the record's type, function id,
// probe, the exit's return code (or null), the item count and the argument
// list positioned at the first item (or null); its result is ignored.  The
// pre-trace callback answers non-zero to drop the record.
typedef void (*GTAppCallback)(uint32_t type, uint32_t funcId, uint32_t probe, uint32_t* rc,
                              uint32_t itemCount, va_list* items);
typedef uint64_t (*GTPreTraceCallback)(uint32_t type, uint32_t funcId, uint32_t probe);
typedef void (*GTDisableCallback)();

// --- life cycle and control --------------------------------------------------
// The control calls answer ECF_GTRACE_NOT_ATTACHED when no block is attached
// and ECF_GTRACE_NOT_INITIALIZED when the attached block is not initialised,
// before they look at their arguments; a null argument is
// ECF_INVALID_PARAMETER.

// Bytes to allocate for a block whose ring has size bytes, or 0 when the size
// is not a valid ring size.
uint32_t gtraceGetAllocSize(uint32_t size);
// Initialises block from options (the kind decides ring, performance-count or
// code-path).  Returns 0, ECF_INVALID_PARAMETER, ECF_GTRACE_INVALID_BUFFER_SIZE,
// ECF_RAREZ_INVALID_BUFFER_SIZE or the statistics kinds' codes.
EcfErrorCode gtraceInitialize(GTCB* block, GTOptions* options);
// Attaches this process to block.  Returns 0 or ECF_INVALID_PARAMETER.
EcfErrorCode gtraceAttach(GTCB* block, uint32_t processId, GTAppCallback appCallback,
                          GTDisableCallback disableCallback, GTPreTraceCallback preTraceCallback);
EcfErrorCode gtraceDetach();
EcfErrorCode gtraceEnable();
EcfErrorCode gtraceDisable();
void gtraceDisableCallBack();
EcfErrorCode gtraceGetOptions(GTOptions* out);
EcfErrorCode gtraceGetOptionsPtr(GTOptions** out);
// Replaces the options from the filter bits on (size, kind and dump limit
// stay).  On a performance-count block the bits 0x2 and 0x400 are first
// cleared in the caller's record.
EcfErrorCode gtraceSetOptions(GTOptions* options);
// Empties the trace: counts, code-path table, or a new ring sequence.
EcfErrorCode gtraceClear();
void gtraceSetProcessID(uint32_t processId);
uint32_t gtraceGetProcessID();
void gtraceSetFixedData1(uint32_t value);
uint32_t gtraceGetFixedData1();
void gtraceSetFixedData2(uint32_t value);
uint32_t gtraceGetFixedData2();
GTAppCallback gtraceGetAppCallBackFnPtr();
GTPreTraceCallback gtraceGetAppPreTraceCallBackFnPtr();
bool gtraceIsInitialized();
// The attached block, or null.
GTCB* gtraceGetAttachedBlock();

// --- record writers (the four the services use are in ossGTrace.h) -----------
// Every writer returns at once when no block is attached; a record that
// cannot be written is dropped.  Items: n triples (u32 kind, u32 length,
// pointer-sized word): kind 1 and 2 carry a value of up to the word's size in
// the word, any other kind points at the data.
void _gtraceMarker(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t probe,
                   uint32_t type);
void _gtraceError(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t probe,
                  uint32_t type, uint32_t data1, uint32_t data2);
void _gtraceErrorRc(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t probe,
                    uint32_t type, uint32_t data1, uint32_t data2, uint32_t rc, uint32_t data4,
                    uint32_t data5);
void _gtraceErrorTrans(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t probe,
                       uint32_t data1, uint32_t data2, uint32_t data4, uint32_t data5);
void _gtraceEntryVar(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t data1,
                     uint32_t data2, uint32_t itemCount, ...);
void _gtraceExitVar(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, const uint32_t* rc,
                    uint32_t data1, uint32_t data2, uint32_t itemCount, ...);
void _gtraceMarkerVar(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t probe,
                      uint32_t type, uint32_t itemCount, ...);
void _gtraceErrorRcVar(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t probe,
                       uint32_t type, uint32_t data1, uint32_t data2, uint32_t rc, uint32_t data4,
                       uint32_t data5, uint32_t itemCount, ...);
void _gtraceCorrelatorVar(uint32_t tidLow, uint32_t tidHigh, EcfFunctionId funcId, uint32_t probe,
                          uint32_t a, uint32_t b, uint32_t c, uint32_t itemCount, ...);
void _gtraceEvent(...);
void _gtraceEventVar(...);
// One random-sleep step (kind 0x10).
void _gtraceRandSleep();

// --- dump front end ------------------------------------------------------------

// The performance-count record parser's state (process memory).
struct PerfCountParser {
    uint64_t startPosition;   // just after the _GTDumpHeader
    unsigned char* buffer;    // 16,384 bytes
    unsigned char* cursor;
    uint32_t consumed;
    uint32_t buffered;
    uint8_t open;
    uint32_t numRecords;      // size / 16
    uint32_t recordsPassed;
    uint8_t endOfFile;
};

// A dump parser: kind 1 ring, 2 performance-count.
struct GTDumpParser {
    uint32_t kind;
    RarezParser ring;
    PerfCountParser perf;
};

// Writes the eye-catcher and the options into header (followed by room for
// the 16-byte ring dump header); for a ring fills the ring dump header and
// gives the first slot and the size, for the statistics kinds the data area
// and its size.
EcfErrorCode gtraceGetDumpHeaderBuffer(uint8_t instant, _GTDumpHeader* header, void** data,
                                       uint32_t* size);
EcfErrorCode gtraceGetDumpTail(RarezDumpTail* out);
// Around the copy of the slots for an instant dump: the begin after the
// tail, the end with the copy, which marks in it the slots written while it
// was taken (see rarezInstantDumpBegin).  Nothing to do for other kinds.
EcfErrorCode gtraceInstantDumpBegin(RarezDumpGuard* guard);
EcfErrorCode gtraceInstantDumpEnd(RarezDumpGuard* guard, void* image, uint32_t size);
EcfErrorCode gtraceAutoDumpEnabled(uint8_t on);
EcfErrorCode gtraceInitializeChunkWalker(RarezChunkWalker* walker);
// Validates a dump file from its current position (expected kind 0 any, 1
// ring, 2 performance-count); the position is restored once the header has
// been read.  A code-path dump has no reader: ECF_NOT_SUPPORTED.
EcfErrorCode gtraceValidateDumpFile(OSSHFile* file, uint32_t expectedKind);
EcfErrorCode gtraceOpenDumpFileParser(OSSHFile* file, GTDumpParser* parser, uint8_t forward);
// The next record's length, 0 at the end.
uint32_t gtraceParseRecords(OSSHFile* file, GTDumpParser* parser, uint64_t* recordOffset,
                            void* out, uint32_t outLength);
EcfErrorCode gtraceCloseDumpFileParser(GTDumpParser* parser);

// --- performance-count and code-path kinds (gptrace.cpp) -----------------------

EcfErrorCode gptraceInitialize(GTCB* block, GTOptions* options);
EcfErrorCode gptraceInitializeFuncStack();
void _gptraceEntry(uint32_t threadId, uint32_t funcId, OSSTick time);
void _gptraceExit(uint32_t threadId, uint32_t funcId, OSSTick time);
EcfErrorCode gptraceClear();
EcfErrorCode gptraceOpenDumpFileParser(_GTDumpHeader* header, OSSHFile* file,
                                       PerfCountParser* parser);
uint32_t gptraceParseRecords(OSSHFile* file, PerfCountParser* parser, uint64_t* recordOffset,
                             void* out, uint32_t outLength);
EcfErrorCode gptraceCloseDumpFileParser(PerfCountParser* parser);

EcfErrorCode gctraceInitialize(GTCB* block, GTOptions* options);
EcfErrorCode gctraceClear();
void _gctraceProbe(uint32_t funcId, uint32_t probe, uint32_t type);
void _gctraceExit(uint32_t funcId, uint64_t bits);
EcfErrorCode gctraceValidateTraceType();
EcfErrorCode gctraceGetOffset(void** out);

#endif
