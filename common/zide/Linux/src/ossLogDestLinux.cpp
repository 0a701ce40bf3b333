// ossLogDestLinux.cpp - what the log facility takes from the system: the
// stamp of a record (clock, process and thread) and the syslog and
// standard-error destinations.
//
// syslog is opened and closed around every record, so the facility's ident
// is used exactly while it is valid and no connection stays open between
// records.
#include "ossLogFacInternal.h"

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <syslog.h>

#include "ecfCodes.h"
#include "ossLog.h"
#include "ossLogRecord.h"
#include "ossProcess.h"
#include "ossString.h"
#include "ossTime.h"

EcfErrorCode ossLogSendToSyslog(const char* ident, uint32_t level, const char* text)
{
    int priority;
    switch (level) {
    case OSS_LOG_LEVEL_SEVERE: priority = LOG_CRIT; break;
    case OSS_LOG_LEVEL_ERROR: priority = LOG_ERR; break;
    case OSS_LOG_LEVEL_WARNING: priority = LOG_WARNING; break;
    case OSS_LOG_LEVEL_INFO: priority = LOG_INFO; break;
    case OSS_LOG_LEVEL_EVENT: priority = LOG_NOTICE; break;
    default: return ECF_FAILED;
    }
    openlog(ident, LOG_PID | LOG_CONS | LOG_NDELAY | LOG_NOWAIT, LOG_USER);
    syslog(priority, "%s", text);
    closelog();
    return 0;
}

EcfErrorCode ossLogSendToStandardError(const char* text)
{
    return fprintf(stderr, "%s", text) < 0 ? ECF_FAILED : 0;
}

void ossLogRecordStampNow(OSSLogRecordStamp* stamp)
{
    memset(stamp, 0, sizeof *stamp);
    OSSTime now = {};
    ossTimeGetUTC(&now);
    struct tm local = {};
    struct tm utc = {};
    if (now.seconds > 0 && ossTimeLocalTime(now.seconds, &local) != nullptr &&
        ossTimeGmTime(now.seconds, &utc) != nullptr) {
        stamp->year = local.tm_year + 1900;
        stamp->month = local.tm_mon + 1;
        stamp->day = local.tm_mday;
        stamp->hour = local.tm_hour;
        stamp->minute = local.tm_min;
        stamp->second = local.tm_sec;
        stamp->microsecond = static_cast<int>(now.microseconds);
        stamp->zoneMinutes =
            ossLogZoneOffsetMinutes(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec,
                                    utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec);
    }
    stamp->processId = ossProcessID();
    stamp->threadId = ossThreadIDAsInt();
}
