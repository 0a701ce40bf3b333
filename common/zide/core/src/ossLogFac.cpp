// ossLogFac.cpp - log facilities and the writing of one record.
//
// ossLogFacWrite is the body of oss_log once a host program's callback has
// declined the record: it picks the facility, filters by level, formats the
// record and sends it to the facility's destination, all under the
// facility's latch.  The file destination is written here through OSSHFile;
// syslog and standard error are in the Linux part (ossLogDestLinux.cpp).
//
// Process-wide state, each with its rule:
//   g_defaultFacility   the default facility; its fields change only under
//                       its latch, after ossLogFacOpen reset the latch.
//   g_nodeNumCallback,  set once by the host program before its threads
//   g_diagLevelCallback start (first one wins); plain pointers.
//   t_writingRecord     per thread: set while this thread writes a record, so
//                       that a failure inside the file operations, which is
//                       itself logged, does not recurse into the facility.
//                       Another thread's record waits for the latch instead
//                       of being dropped.
#include "ossLogFac.h"

#include <string.h>

#include "ecfCodes.h"
#include "ossFile.h"
#include "ossLatch.h"
#include "ossLogFacInternal.h"
#include "ossLogRecord.h"
#include "ossParam.h"
#include "ossString.h"

namespace {

OSSLogFac g_defaultFacility;
OSSNodeNumCallback g_nodeNumCallback = nullptr;
OSSDiagLevelCallback g_diagLevelCallback = nullptr;
thread_local bool t_writingRecord = false;

OSSLogFac* facilityOrDefault(OSSLogFac* fac)
{
    return fac != nullptr ? fac : &g_defaultFacility;
}

// Sets the calling thread's guard for the life of the object.
class RecordGuard {
public:
    RecordGuard() { t_writingRecord = true; }
    ~RecordGuard() { t_writingRecord = false; }
    RecordGuard(const RecordGuard&) = delete;
    RecordGuard& operator=(const RecordGuard&) = delete;
};

// With facility level 6 only events pass; otherwise events always pass,
// level 0 never, and levels 1 up to the facility's level pass.
bool passesFilter(uint32_t facilityLevel, uint32_t recordLevel)
{
    if (facilityLevel == OSS_LOG_LEVEL_EVENT) {
        return recordLevel == OSS_LOG_LEVEL_EVENT;
    }
    if (recordLevel == OSS_LOG_LEVEL_EVENT) {
        return true;
    }
    return recordLevel >= 1 && recordLevel <= facilityLevel;
}

// Appends the record to the facility's file under an exclusive lock on the
// whole file, after writing its position tag into the first line.  Returns 0
// or ECF_FAILED; the lock is released and the file closed on every way out.
EcfErrorCode appendToFile(const OSSLogFac& fac, char* text, uint32_t length)
{
    OSSHFile file;
    const OSSFileOpenParam open = {OSS_PARAM_VERSION, fac.path,      OSS_FILE_OPEN_ALWAYS,
                                   OSS_FILE_ACCESS_WRITE, OSS_FILE_FLAG_AS_SAFE_USER,
                                   fac.permissions,   0};
    if (file.open(&open) != 0) {
        return ECF_FAILED;
    }
    EcfErrorCode rc = ECF_FAILED;
    const OSSFileLockParam lock = {OSS_PARAM_VERSION, OSS_FILE_LOCK_EXCLUSIVE, OSS_FILE_LOCK_WAIT};
    if (file.lock(&lock) == 0) {
        const OSSFileSeekParam toEnd = {OSS_PARAM_VERSION, 0, OSS_FILE_SEEK_END, 0};
        uint64_t size = 0;
        if (file.seek(&toEnd, nullptr) == 0 && file.getSize(&size) == 0) {
            // The tag replaces blanks of the first line; its terminator and
            // byte 49 become blanks again.
            const int tagLength =
                ossSnprintf(text + OSS_LOG_TAG_OFFSET, OSS_LOG_TAG_SIZE, "%c%llu%c%u", 'I',
                            static_cast<unsigned long long>(size + 1), 'G', length - 1);
            text[OSS_LOG_TAG_OFFSET + tagLength] = ' ';
            text[OSS_LOG_TAG_OFFSET + OSS_LOG_TAG_SIZE] = ' ';
            const OSSFileWriteParam write = {OSS_PARAM_VERSION, text, length, 0};
            uint32_t written = 0;
            if (file.write(&write, &written) == 0 && written == length) {
                rc = 0;
            }
        }
        (void)file.unlock();
    }
    (void)file.close();
    return rc;
}

}  // namespace

EcfErrorCode ossLogFacWrite(OSSLogFac* fac, EcfFunctionId funcId, EcfFunctionId calledId,
                            uint32_t rcOrErrno, EcfErrorCode code, uint32_t probe,
                            uint32_t level, uint32_t kind, int32_t count, va_list items)
{
    if (t_writingRecord) {
        // A record reported while this thread writes one: dropped, so that a
        // failing log file cannot recurse.
        return 0;
    }
    RecordGuard guard;

    OSSLogFac* facility = facilityOrDefault(fac);
    if (!facility->open) {
        return ECF_INVALID_PARAMETER;
    }
    OSSLatchHolder hold(&facility->latch);

    if (level == OSS_LOG_LEVEL_ERROR2) {
        level = OSS_LOG_LEVEL_ERROR;
    }
    if (g_diagLevelCallback != nullptr) {
        uint16_t diagLevel = 0;
        g_diagLevelCallback(&diagLevel);
        facility->level = diagLevel;
    }
    if (!passesFilter(facility->level, level)) {
        return 0;
    }

    char text[OSS_LOG_RECORD_SIZE];
    memset(text, 0, sizeof text);
    OSSLogRecordStamp stamp;
    ossLogRecordStampNow(&stamp);
    const uint32_t length = ossLogFormatRecord(text, stamp, funcId, calledId, rcOrErrno, code,
                                               probe, level, kind, count, items);

    switch (facility->destination) {
    case OSS_LOG_DEST_FILE: return appendToFile(*facility, text, length);
    case OSS_LOG_DEST_SYSLOG: return ossLogSendToSyslog(facility->ident, level, text);
    case OSS_LOG_DEST_STDERR: return ossLogSendToStandardError(text);
    default: return ECF_INVALID_PARAMETER;
    }
}

EcfErrorCode ossLogFacOpen(const OSSLogFacOpenParam* param, OSSLogFac* fac)
{
    if (param == nullptr || param->version < OSS_PARAM_VERSION_MIN) {
        return ECF_INVALID_PARAMETER;
    }
    const uint32_t destination = param->destination;
    if (destination != OSS_LOG_DEST_FILE && destination != OSS_LOG_DEST_SYSLOG &&
        destination != OSS_LOG_DEST_STDERR) {
        return ECF_INVALID_PARAMETER;
    }
    if (param->level > OSS_LOG_LEVEL_EVENT) {
        return ECF_INVALID_PARAMETER;
    }
    if (destination == OSS_LOG_DEST_FILE && param->path[0] == '\0') {
        return ECF_INVALID_PARAMETER;
    }
    if (param->ident[0] == '\0') {
        return ECF_INVALID_PARAMETER;
    }

    OSSLogFac* facility = facilityOrDefault(fac);
    facility->latch = 0;
    OSSLatchHolder hold(&facility->latch);
    // Bounded copies: the request's fields need not be terminated.
    const size_t pathLength = strnlen(param->path, OSS_LOG_PATH_SIZE - 1);
    memcpy(facility->path, param->path, pathLength);
    facility->path[pathLength] = '\0';
    const size_t identLength = strnlen(param->ident, OSS_LOG_IDENT_SIZE - 1);
    memcpy(facility->ident, param->ident, identLength);
    facility->ident[identLength] = '\0';
    facility->level = param->level;
    facility->destination = destination;
    facility->permissions = param->permissions;
    facility->open = 1;
    return 0;
}

EcfErrorCode ossLogFacSetLevel(OSSLogFac* fac, uint32_t level)
{
    OSSLogFac* facility = facilityOrDefault(fac);
    if (!facility->open) {
        return ECF_INVALID_PARAMETER;
    }
    OSSLatchHolder hold(&facility->latch);
    facility->level = level;
    return 0;
}

EcfErrorCode ossLogFacClose(OSSLogFac* fac)
{
    OSSLogFac* facility = facilityOrDefault(fac);
    OSSLatchHolder hold(&facility->latch);
    facility->open = 0;
    return 0;
}

const char* ossGetDefaultLogFacPath()
{
    return g_defaultFacility.path[0] != '\0' ? g_defaultFacility.path : nullptr;
}

void ossSetNodeNumCallback(OSSNodeNumCallback cb)
{
    if (g_nodeNumCallback == nullptr) {
        g_nodeNumCallback = cb;
    }
}

void ossSetDiagLevelCallback(OSSDiagLevelCallback cb)
{
    if (g_diagLevelCallback == nullptr) {
        g_diagLevelCallback = cb;
    }
}

uint32_t ossGetNodeNum()
{
    return g_nodeNumCallback != nullptr ? g_nodeNumCallback() : 0;
}
