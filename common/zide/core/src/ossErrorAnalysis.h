// ossErrorAnalysis.h - the error self-diagnosis of the operating-system services.
//
// After a failed system call has been logged by ossSystemErrorHandler, the
// self-diagnosis may write one more record (probe 100) that collects facts
// explaining the failure.  It never changes the failure's return code.
#ifndef ZIDE_CORE_OSSERRORANALYSIS_H
#define ZIDE_CORE_OSSERRORANALYSIS_H

#include "ossError.h"

// The dispatcher: kind 1 runs the input/output analysis, kind 2 the memory
// analysis, kind 0 the memory analysis when the error number is ENOMEM.
// Nothing for NULL.
void ossErrorAnalysis(const OSSErrorAnalysisParam* param);

#endif
