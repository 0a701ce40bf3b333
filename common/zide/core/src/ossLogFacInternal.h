// ossLogFacInternal.h - the parts of the log facility that other files of the
// services call: the record writer behind oss_log and the two system
// destinations, which live in the Linux part.
#ifndef ZIDE_CORE_OSSLOGFACINTERNAL_H
#define ZIDE_CORE_OSSLOGFACINTERNAL_H

#include <stdarg.h>
#include <stdint.h>

#include "ecf.h"
#include "ossLogFac.h"

// Writes one record to fac (NULL: the default facility): steps 2 to 9 of
// oss_log, after the host program's callback.  Returns 0 (also for a record
// filtered out, or reported while the calling thread writes another),
// ECF_INVALID_PARAMETER when the facility is not open or its destination is
// unknown, or ECF_FAILED when the destination failed.
EcfErrorCode ossLogFacWrite(OSSLogFac* fac, EcfFunctionId funcId, EcfFunctionId calledId,
                            uint32_t rcOrErrno, EcfErrorCode code, uint32_t probe,
                            uint32_t level, uint32_t kind, int32_t count, va_list items);

// Sends a record to syslog under ident at the priority of its level (1
// critical, 3 error, 4 warning, 5 info, 6 notice).  Returns 0, or ECF_FAILED
// for any other level.
EcfErrorCode ossLogSendToSyslog(const char* ident, uint32_t level, const char* text);

// Prints a record on standard error.  Returns 0 or ECF_FAILED.
EcfErrorCode ossLogSendToStandardError(const char* text);

#endif
