// ossErrorAnalysis.h - the error self-diagnosis of the operating-system services.
//
// After a failed system call has been logged by ossSystemErrorHandler, the
// self-diagnosis may write one more record (probe 100) that collects facts
// explaining the failure: the process's identities, its resource limits,
// the memory situation, the target file, the permissions along the target's
// path and the target's file system.  Which facts are collected depends on
// the failed call and its error number.  Every query it makes runs quietly
// and starts no diagnosis of its own; it never changes the failure's code.
#ifndef ZIDE_CORE_OSSERRORANALYSIS_H
#define ZIDE_CORE_OSSERRORANALYSIS_H

#include <stdint.h>

#include "ossError.h"

// The analyses, as bits of the mask, in the order they are announced.
enum : uint64_t {
    OSS_ANALYSIS_USER_INFO = 0x01,
    OSS_ANALYSIS_ULIMIT_INFO = 0x02,
    OSS_ANALYSIS_MEMORY_INFO = 0x04,      // counts as four analyses
    OSS_ANALYSIS_TARGET_FILE_INFO = 0x08,
    OSS_ANALYSIS_IO_ATTEMPT = 0x10,
    OSS_ANALYSIS_PATH_PERMISSION = 0x20,
    OSS_ANALYSIS_FILE_SYSTEM = 0x40,
};

// Room of the texts.
#define OSS_ANALYSIS_ANNOUNCE_SIZE 4226u
#define OSS_ANALYSIS_IDENTITIES_SIZE 213u
#define OSS_ANALYSIS_BREAK_SIZE 45u
#define OSS_ANALYSIS_PATH_PERMISSION_SIZE 4507u
#define OSS_ANALYSIS_ALLOCATION_SIZE 200u

// The dispatcher: kind 1 runs the input/output analysis, kind 2 the memory
// analysis, kind 0 the memory analysis when the error number is ENOMEM.
// Nothing for NULL.
void ossErrorAnalysis(const OSSErrorAnalysisParam* param);

// The mask of analyses for an input/output failure (by error number and by
// system call) into *maskOut and the number announced into *countOut (the
// bits set, plus 3 for the memory bit).
void ossSetIOErrorAnalysisRequired(const OSSErrorAnalysisParam* param, uint64_t* maskOut,
                                   uint32_t* countOut);

// Collect the facts and write the record; nothing when no analysis applies.
void ossErrorIOAnalysis(const OSSErrorAnalysisParam* param);
void ossErrorMemoryAnalysis(const OSSErrorAnalysisParam* param);

// Writes the owners and modes along path, up to the first prefix that cannot
// be examined, into out (OSS_ANALYSIS_PATH_PERMISSION_SIZE bytes, always
// terminated) and returns the number of characters left out for want of room.
uint32_t ossErrorDiagnosePathPermission(const char* path, char* out);

// The allocation line of the memory analysis into out (size bytes) when
// freeMegabytes of free virtual memory are fewer bytes than allocSize;
// returns true when the line was written.
bool ossErrorAllocationLine(uint32_t allocSize, int64_t freeMegabytes, char* out, uint32_t size);

// The parts that ask the system directly (ossErrorAnalysisLinux.cpp): the
// real and effective user and group identities, and the line with the
// current program break (full width in the 64-bit build).
void ossErrorAnalysisIdentities(char* out, uint32_t size);
void ossErrorAnalysisProgramBreak(char* out, uint32_t size);

#endif
