// ossError.h - mapping of system errors and the common failure path.
//
// A failed system call inside the services is translated into an
// error-catalogue code through one table (ossErrorMapSystem), named for the
// log (ossErrorNameMapSystem), and reported once through the common failure
// path ossSystemErrorHandler, which maps, logs and starts the self-diagnosis.
//
// System-call identifiers are product 1, component 2 (COMP_SYSFUNCS),
// category 4: 0x08140000 plus the index of the call's name in the catalogue's
// system-call list (ECF_SYSCALL_* in ecfFunctionIds.h).
#ifndef ZIDE_CORE_OSSERROR_H
#define ZIDE_CORE_OSSERROR_H

#include <stdint.h>

#include "ecf.h"

// Mask bits of OSSErrorAnalysisHints (only the low six are read).
#define OSS_ERROR_HINT_PATH 0x01u        // targetPath is given
#define OSS_ERROR_HINT_FD 0x02u          // targetFd is given
#define OSS_ERROR_HINT_TRANSFER 0x04u    // transferValue is given
#define OSS_ERROR_HINT_POSITION 0x08u    // positionValue is given
#define OSS_ERROR_HINT_IO 0x10u          // an I/O operation failed, no further data
#define OSS_ERROR_HINT_ALLOC_SIZE 0x20u  // allocSize is given

// Optional guidance for the self-diagnosis, passed by a caller of
// ossSystemErrorHandler.
struct OSSErrorAnalysisHints {
    uint32_t version;
    uint64_t mask;
    const char* targetPath;   // read with OSS_ERROR_HINT_PATH
    int32_t targetFd;         // read with OSS_ERROR_HINT_FD
    uint32_t transferValue;   // read with OSS_ERROR_HINT_TRANSFER
    uint64_t positionValue;   // read with OSS_ERROR_HINT_POSITION
    uint32_t reserved;        // not read
    uint32_t allocSize;       // read with OSS_ERROR_HINT_ALLOC_SIZE
};

// Kinds of OSSErrorAnalysisParam.
#define OSS_ERROR_ANALYSIS_NONE 0u
#define OSS_ERROR_ANALYSIS_IO 1u
#define OSS_ERROR_ANALYSIS_MEMORY 2u

// Details of an input/output failure (kind 1).
struct OSSErrorIOAnalysisDetails {
    uint32_t version;         // OSS_PARAM_VERSION
    const char* targetPath;   // NULL when not given
    int32_t targetFd;         // -1 when not given
    uint64_t positionValue;   // 0 when not given
    uint32_t transferValue;   // 0 when not given
    uint32_t reserved[2];     // 0
};

// Details of a memory failure (kind 2).
struct OSSErrorMemoryAnalysisDetails {
    uint32_t version;     // OSS_PARAM_VERSION
    uint32_t allocSize;   // requested allocation size
    uint32_t reserved[2]; // 0
};

// What ossSystemErrorHandler hands to the self-diagnosis.
struct OSSErrorAnalysisParam {
    uint32_t version;         // OSS_PARAM_VERSION
    uint32_t kind;            // OSS_ERROR_ANALYSIS_*
    const void* details;      // the kind's details, NULL for kind 0
    EcfFunctionId funcId;     // the reporting function
    uint32_t probe;           // probe of the failure
    EcfFunctionId sysCallId;  // the failed system call
    int32_t sysErrno;         // its error number
    uint32_t level;           // log level chosen for the failure record
    uint32_t reserved[2];     // 0
};

// Flags of ossSystemErrorHandler.
#define OSS_SYSERR_NO_ANALYSIS 0x1u  // no self-diagnosis
#define OSS_SYSERR_MAP_ONLY 0x2u     // no log record, no self-diagnosis

// Returns the code for the pair (system call, error number) and stores its
// severity (3 or 5) in *severityOut when severityOut is not NULL.  funcId and
// probe only go into a trace record.  Never fails: unknown error numbers give
// ECF_UNKNOWN with severity 3.
EcfErrorCode ossErrorMapSystem(EcfFunctionId funcId, uint32_t probe, EcfFunctionId sysCallId,
                               int32_t sysErrno, uint32_t* severityOut);

// The symbolic name of a system error number ("ENOENT"), or NULL for a number
// the table does not know.  funcId is not used.
const char* ossErrorNameMapSystem(EcfFunctionId funcId, int32_t sysErrno);

// The common failure path of a failed system call: maps the error, writes one
// failure record with ossLogSysRC to the default facility (unless flags has
// OSS_SYSERR_MAP_ONLY) and, with hints and without OSS_SYSERR_NO_ANALYSIS,
// runs the self-diagnosis.  The items are the caller's log data items as
// triples (const void* data, uint32_t length, int32_t type), itemCount of
// them.  Returns the mapped code whatever the log call answered.  Callers
// pass level 5 and flags 0 as a rule.
EcfErrorCode ossSystemErrorHandler(EcfFunctionId funcId, EcfFunctionId sysCallId, int32_t sysErrno,
                                   uint32_t probe, uint32_t level, uint32_t flags,
                                   const OSSErrorAnalysisHints* hints, uint32_t itemCount, ...);

// The text item that points a reader of the log at the self-diagnosis record.
extern const char* const OSS_ERROR_ANALYSIS_HINT_TEXT;

// For tests: replaces the self-diagnosis routine that ossSystemErrorHandler
// calls (NULL restores ossErrorAnalysis) and returns the previous replacement.
// Process-wide and unlocked: set it only while no other thread reports errors.
typedef void (*OSSErrorAnalysisRoutine)(const OSSErrorAnalysisParam* param);
OSSErrorAnalysisRoutine ossSystemErrorHandlerSetAnalysisRoutine(OSSErrorAnalysisRoutine routine);

#endif
