// ossErrorAnalysisSeam.cpp - the self-diagnosis entry point, analyses not yet present.
//
// The analyses (user identities, resource limits, memory, target file, path
// permissions, file system) write their record through the log facility; in
// a process without a facility that record is lost anyway.  Until they exist
// the dispatcher does nothing, which never changes a failure's return code.
// The self-diagnosis replaces the body of this file; its caller stays.
#include "ossErrorAnalysis.h"

void ossErrorAnalysis(const OSSErrorAnalysisParam*) {}
