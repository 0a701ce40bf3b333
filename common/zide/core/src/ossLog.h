// ossLog.h - the services' interface to the diagnostic log facility.
//
// Every operating-system service writes one record where a failure is first
// seen, through ossLog (a message record), ossLogRC (a failed call of another
// service) or ossLogSysRC (a failed system call).  All three funnel into
// oss_log.  A host program may divert every record to a callback of its own
// with ossSetZIDeLogCallback.
//
// The facility proper (facilities, files, syslog, record layout) is not part
// of this library yet: ossLogSeam.cpp holds the behaviour of a process that
// opened no facility, which is what the vendor process host always is.  There
// every record goes to the installed callback when there is one, and is
// otherwise refused with ECF_INVALID_PARAMETER and written nowhere.
//
// Data items are passed after the count as triples of variable arguments:
//   (const void* data, uint32_t length, int32_t type)
// with the types below.  Pass the pointer as a pointer (not an integer).
#ifndef ZIDE_CORE_OSSLOG_H
#define ZIDE_CORE_OSSLOG_H

#include <stdarg.h>
#include <stdint.h>

#include "ecf.h"

// A log facility; NULL means the process's default facility.
struct OSSLogFac;

// Levels of records and facilities.  Level 2 is handled as level 3.
#define OSS_LOG_LEVEL_SEVERE 1u
#define OSS_LOG_LEVEL_ERROR2 2u
#define OSS_LOG_LEVEL_ERROR 3u
#define OSS_LOG_LEVEL_WARNING 4u
#define OSS_LOG_LEVEL_INFO 5u
#define OSS_LOG_LEVEL_EVENT 6u

// Record kinds: bit 0 message record (ossLog), bit 1 items numbered by a
// position mask, bit 2 failed system call (ossLogSysRC).
#define OSS_LOG_KIND_MESSAGE 0x1u
#define OSS_LOG_KIND_POSITIONAL 0x2u
#define OSS_LOG_KIND_SYSCALL 0x4u

// Data item types.
#define OSS_LOG_ITEM_NESTED (-7)   // data: OSSLogItem array; length: its count
#define OSS_LOG_ITEM_BOOL (-6)     // 1, 2, 4 or 8 bytes
#define OSS_LOG_ITEM_STRING (-5)   // terminated text
#define OSS_LOG_ITEM_CHAR (-4)     // one character
#define OSS_LOG_ITEM_UINT (-3)     // unsigned integer of 1, 2, 4 or 8 bytes
#define OSS_LOG_ITEM_SINT (-2)     // signed integer of 1, 2, 4 or 8 bytes
#define OSS_LOG_ITEM_HEX (-1)      // hexadecimal integer of 1, 2, 4 or 8 bytes
#define OSS_LOG_ITEM_RAW 0         // 0 or more: raw bytes, shown as a hex dump

// One data item held in memory, the element of a nested item list.
struct OSSLogItem {
    const void* data;
    uint32_t length;
    int32_t type;
};

// The host program's log callback: receives every record's raw arguments and
// returns the record's result.  items is positioned at the first item; a
// callback that walks it more than once works on a va_copy.
typedef EcfErrorCode (*OSSLogCallback)(OSSLogFac* fac, EcfFunctionId funcId,
                                       EcfFunctionId calledId, uint32_t rcOrErrno,
                                       EcfErrorCode code, uint32_t probe, uint32_t level,
                                       uint32_t kind, int32_t count, va_list items);

// A message record: code (0 for none) is printed as the message line.  A
// negative count returns ECF_INVALID_PARAMETER without writing.
EcfErrorCode ossLog(OSSLogFac* fac, EcfFunctionId funcId, EcfErrorCode code, uint32_t probe,
                    uint32_t level, int32_t count, ...);

// A record about a failed call of another service: calledFuncId names it and
// rc is its return code; code is 0 as a rule.  A negative count is a position
// mask (items numbered by the positions whose bits 0 to 30 are set).
EcfErrorCode ossLogRC(OSSLogFac* fac, EcfFunctionId funcId, EcfFunctionId calledFuncId,
                      EcfErrorCode rc, EcfErrorCode code, uint32_t probe, uint32_t level,
                      int32_t count, ...);

// A record about a failed system call: sysCallId names it, sysErrno is its
// error number and rc the mapped code.  Counts as for ossLogRC.
EcfErrorCode ossLogSysRC(OSSLogFac* fac, EcfFunctionId funcId, EcfFunctionId sysCallId,
                         int32_t sysErrno, EcfErrorCode rc, uint32_t probe, uint32_t level,
                         int32_t count, ...);

// The common writer behind the three.  Without a facility open (always, until
// the facility exists) it returns ECF_INVALID_PARAMETER; with a callback
// installed it returns the callback's result.
EcfErrorCode oss_log(OSSLogFac* fac, EcfFunctionId funcId, EcfFunctionId calledId,
                     uint32_t rcOrErrno, EcfErrorCode code, uint32_t probe, uint32_t level,
                     uint32_t kind, int32_t count, va_list items);

// Returns the previous callback; installs cb unless both the previous callback
// and cb are non-NULL (an installed callback can be cleared, not replaced).
OSSLogCallback ossSetZIDeLogCallback(OSSLogCallback cb);
OSSLogCallback ossGetZIDeLogCallback();

#endif
