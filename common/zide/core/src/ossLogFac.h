// ossLogFac.h - log facilities: where the diagnostic log records go.
//
// A facility sends records to a file, to syslog or to standard error and
// filters them by level.  The process has one default facility, a static
// record that is closed until ossLogFacOpen opens it; every log call that
// names no facility uses it.  The record writers themselves (ossLog,
// ossLogRC, ossLogSysRC, oss_log) and the host program's log callback are
// declared in ossLog.h.
//
// A record is a block of text lines (ossLogRecord.h has the layout).  The
// file destination opens, locks, appends to and closes the file for every
// record, under an exclusive record lock on the whole file, so several
// processes can share one log file and their records interleave whole.
// Each record carries a position tag in its first line: "I<offset+1>G<length
// -1>", where offset is the file size before the record and length its size
// in bytes, so a reader can check every record against its place.
#ifndef ZIDE_CORE_OSSLOGFAC_H
#define ZIDE_CORE_OSSLOGFAC_H

#include <stddef.h>
#include <stdint.h>

#include "ecf.h"
#include "ossLog.h"

#define OSS_LOG_PATH_SIZE 4097   // path field, terminator included
#define OSS_LOG_IDENT_SIZE 51    // syslog identity field, terminator included

// Destinations.
#define OSS_LOG_DEST_FILE 1u
#define OSS_LOG_DEST_SYSLOG 2u
#define OSS_LOG_DEST_STDERR 4u

// One facility.  A zero-filled record is a closed facility.  The latch is
// held while a record is filtered, formatted and written and while the fields
// change.
struct OSSLogFac {
    char path[OSS_LOG_PATH_SIZE];    // file destination
    char ident[OSS_LOG_IDENT_SIZE];  // syslog identity
    volatile uint8_t latch;
    uint32_t level;        // 0 to 6
    uint32_t destination;  // OSS_LOG_DEST_*
    uint32_t permissions;  // mode of a newly created log file (must not be 0)
    uint8_t open;          // 1 while open
};
static_assert(offsetof(OSSLogFac, ident) == 4097 && offsetof(OSSLogFac, latch) == 4148 &&
                  offsetof(OSSLogFac, level) == 4152 && offsetof(OSSLogFac, open) == 4164,
              "facility fields in their order");

struct OSSLogFacOpenParam {
    uint32_t version;
    char path[OSS_LOG_PATH_SIZE];
    char ident[OSS_LOG_IDENT_SIZE];
    uint32_t level;
    uint32_t destination;
    uint32_t permissions;
};
static_assert(offsetof(OSSLogFacOpenParam, path) == 4 &&
                  offsetof(OSSLogFacOpenParam, ident) == 4101 &&
                  offsetof(OSSLogFacOpenParam, level) == 4152,
              "open request fields in their order");

// Opens fac (NULL: the default facility) with the request's path, ident,
// level, destination and permissions.  Returns 0, or ECF_INVALID_PARAMETER
// with no record and no change when param is NULL, its version is below
// 20040702, the destination is not one of the three, the level is above 6,
// the destination is a file and the path is empty, or the ident is empty
// (required for every destination).  Open a facility before any thread logs
// to it: its latch is reset here.
EcfErrorCode ossLogFacOpen(const OSSLogFacOpenParam* param, OSSLogFac* fac);

// Sets the level of an open facility (no range check).  Returns 0, or
// ECF_INVALID_PARAMETER when the facility is not open.
EcfErrorCode ossLogFacSetLevel(OSSLogFac* fac, uint32_t level);

// Closes the facility; returns 0, also for a facility that was not open.
EcfErrorCode ossLogFacClose(OSSLogFac* fac);

// The default facility's path, or NULL when it has none.
const char* ossGetDefaultLogFacPath();

// Returns the process's node number.
typedef uint32_t (*OSSNodeNumCallback)();
// Fills in the diagnostic level that every facility takes before filtering.
typedef void (*OSSDiagLevelCallback)(uint16_t* level);

// Install the callback only when none is installed yet: the first one wins;
// later calls, NULL included, change nothing.  Set them before threads start.
void ossSetNodeNumCallback(OSSNodeNumCallback cb);
void ossSetDiagLevelCallback(OSSDiagLevelCallback cb);

// The node-number callback's result, or 0 without a callback.
uint32_t ossGetNodeNum();

// Flags of ossHexDumpLine and ossHexDumpToBuffer.
#define OSS_HEXDUMP_VALUE 0x1u     // 1, 2, 4 or 8 bytes shown as one value
#define OSS_HEXDUMP_ADDRESS 0x2u   // the data's address first
#define OSS_HEXDUMP_NO_CHARS 0x4u  // no character column

// Columns of one dump line.  The address prefix prints the address at its
// full width, so the 64-bit build moves the character column 8 places to the
// right of the 32-bit one.
#define OSS_HEXDUMP_ADDRESS_WIDTH (2u * (uint32_t)sizeof(void*))
#define OSS_HEXDUMP_LINE_COLUMNS (73u + OSS_HEXDUMP_ADDRESS_WIDTH - 8u)
// A buffer that holds any dump line, its newline and terminator.
#define OSS_HEXDUMP_LINE_SIZE (OSS_HEXDUMP_LINE_COLUMNS + 2u)

// Formats up to 16 bytes into one line (line must hold OSS_HEXDUMP_LINE_SIZE
// bytes): optionally the address ("0x%08X : ", full width), then the bytes as
// "%02X" with a space after every second byte (or, with OSS_HEXDUMP_VALUE and
// a count of 1, 2, 4 or 8, one value "0x%0*X"), then the bytes as characters
// from column 43 (after the address prefix: 43 plus its length), printable
// ones as they are, others as ".", then a newline.  Returns the line's length.
uint32_t ossHexDumpLine(char* line, const void* data, uint32_t count, uint32_t flags);

// Dumps length bytes as consecutive lines of 16 into out, each line preceded
// by prefix (may be NULL); stops before a line that would not leave room for
// two more characters.  out is always terminated (empty for length 0).
// Nothing happens when out is NULL or outSize is 0.
void ossHexDumpToBuffer(const void* data, uint32_t length, char* out, uint32_t outSize,
                        const char* prefix, uint32_t flags);

#endif
