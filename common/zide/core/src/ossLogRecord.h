// ossLogRecord.h - the text of one diagnostic log record.
//
// A record is formatted into a zero-filled text of OSS_LOG_RECORD_SIZE bytes,
// every piece through the bounded formatter, so what does not fit is cut: the
// header (lines 2 to 6) to 4,094 characters, the whole record to 4,095.  The
// layout, in order:
//
//   "\n"
//   "%s%-23s LEVEL: %s%s\n"   time stamp, zone offset in minutes ("%+.3d"),
//                             level name, " (OS)" for a system-call record
//   "PID     : %-21luTID : %llu\n"
//   "FUNCTION: %.40s, %.40s, %.40s, probe:%u\n"
//   "MESSAGE : ECF=0x%X %.128s\n"                       when code is not 0
//   "CALLED  : %.40s, %.40s, %.40s" + spaces to column 50 + "OSERR: ..."
//                                                      (system-call record)
//   "CALLED  : ...\nRETCODE : ECF=0x%X %.128s\n"        (other records)
//   "DATA #%-2u: " or "ARG  #%-2u: " and the rendering of each data item
//
// Log files are read by people and tools alike; the texts are stored as they
// are written here and must not change.
#ifndef ZIDE_CORE_OSSLOGRECORD_H
#define ZIDE_CORE_OSSLOGRECORD_H

#include <stdarg.h>
#include <stdint.h>

#include "ecf.h"

#define OSS_LOG_RECORD_SIZE 4096u
// Where the file destination writes the position tag into the first line,
// over the blanks after the zone offset: bytes 32 to 48, byte 49 a blank.
#define OSS_LOG_TAG_OFFSET 32u
#define OSS_LOG_TAG_SIZE 17u

// The values of a record's first two lines.
struct OSSLogRecordStamp {
    int year, month, day, hour, minute, second, microsecond;
    int zoneMinutes;       // local time of day minus UTC, in minutes
    uint64_t processId;
    uint64_t threadId;
};

// The stamp of a record written now by the calling thread.  The time is all
// zeros when the time of day cannot be read.
void ossLogRecordStampNow(OSSLogRecordStamp* stamp);

// Local minus UTC time of day, both in seconds of the day, brought into
// (-43,200, +43,200] by adding or subtracting 86,400, in minutes.
int ossLogZoneOffsetMinutes(int localSecondsOfDay, int utcSecondsOfDay);

// The level's name in records: "Severe", "Error", "Warning", "Info", "Event"
// or "Unknown".
const char* ossLogLevelName(uint32_t level);

// Formats one record into text (OSS_LOG_RECORD_SIZE bytes, zero-filled by the
// caller) and returns its length.  level is the record's level after level 2
// became 3.  items are the caller's data items (count of them, or a position
// mask when kind has OSS_LOG_KIND_POSITIONAL).
uint32_t ossLogFormatRecord(char* text, const OSSLogRecordStamp& stamp, EcfFunctionId funcId,
                            EcfFunctionId calledId, uint32_t rcOrErrno, EcfErrorCode code,
                            uint32_t probe, uint32_t level, uint32_t kind, int32_t count,
                            va_list items);

#endif
