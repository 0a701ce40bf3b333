// ossLogFacTest.cpp - the log facility: opening, filtering, record texts,
// data items, destinations, callbacks and concurrent writers.
//
// Records are written to real files and read back with their position tags
// checked; standard error is caught on a file, syslog through interposed
// openlog/syslog/closelog below, which the library calls instead of the C
// library's.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZurTest.h"
#include "ecf.h"
#include "ossLog.h"
#include "ossLogFac.h"
#include "ossLogFileReader.h"
#include "ossLogItems.h"
#include "ossLogRecord.h"
#include "ossParam.h"
#include "ossString.h"

// ---- syslog listener ----------------------------------------------------------

namespace {

// One intercepted call of the syslog interface. The three functions below fill just the fields
// that belong to their call and leave the rest at zero or empty: "open" carries ident, option and
// facility, "log" carries priority and text, "close" carries nothing.
struct SyslogCall {
    std::string what;  // "open", "log" or "close"
    std::string ident;
    int option = 0;
    int facility = 0;
    int priority = 0;
    std::string text;
};
// Calls in the order they were made. No lock guards the vector, so records for syslog have to be
// written by one thread at a time, and a test that counts calls has to clear it first.
std::vector<SyslogCall> g_syslogCalls;

}  // namespace

// C linkage and the standard signature let this definition take the place of the C library's at
// link time. A null ident is stored as an empty string, because a std::string must not be built
// from a null pointer.
extern "C" void openlog(const char* ident, int option, int facility)
{
    g_syslogCalls.push_back({"open", ident != nullptr ? ident : "", option, facility, 0, ""});
}

// Expands the format as the real function would, so tests compare the finished text. vsnprintf
// cuts at 8191 characters, well above the 4095 to which a log record is limited.
extern "C" void syslog(int priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char text[8192];
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_syslogCalls.push_back({"log", "", 0, 0, priority, text});
}

extern "C" void closelog(void)
{
    g_syslogCalls.push_back({"close", "", 0, 0, 0, ""});
}

namespace {

using osstest::LogFile;
using osstest::LogRecord;
using osstest::parseLogFile;

const uint32_t kVersion = OSS_PARAM_VERSION;

// Builds an open request from a zeroed structure, so fields not set here are zero. Path and ident
// are copied into the structure's own arrays, bounded by their size, and the strings passed in
// need not outlive the call. Standard error and syslog tests pass an empty path.
OSSLogFacOpenParam openParam(const std::string& path, uint32_t level, uint32_t destination,
                             const char* ident = "zurtest", uint32_t permissions = 0644)
{
    OSSLogFacOpenParam param = {};
    param.version = kVersion;
    ossSnprintf(param.path, sizeof param.path, "%s", path.c_str());
    ossSnprintf(param.ident, sizeof param.ident, "%s", ident);
    param.level = level;
    param.destination = destination;
    param.permissions = permissions;
    return param;
}

// The second line of a record as the calling thread would produce it. Process and thread number
// are taken at the time of the call, so it has to run in the process and thread that wrote the
// record. The process number is padded to 21 columns, which puts "TID" at column 31 for a number
// of up to 21 digits.
std::string pidTidLine()
{
    char line[128];
    snprintf(line, sizeof line, "PID     : %-21luTID : %llu\n",
             static_cast<unsigned long>(getpid()),
             static_cast<unsigned long long>(ossThreadIDAsInt()));
    return line;
}

// The first line of a record: time, zone, position tag (only in files) and
// level.
void expectTimeLine(const LogRecord& record, const std::string& levelText, bool tagged = true)
{
    // The record's first character is left out of both the search and the copy, so a newline that
    // opens the record does not end the line at once. Columns in this function are therefore one
    // lower than the offsets into record.text used by other tests.
    const size_t end = record.text.find('\n', 1);
    const std::string line = record.text.substr(1, end - 1);
    // The time takes 26 characters and the zone 4. A tag follows after one blank at column 31 and
    // is padded; without a tag 20 blanks stand there instead. Both forms put "LEVEL:" at column
    // 50, as 30 + 20 shows. The patterns are static so that they are compiled once.
    static const std::regex withTag(
        "[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}\\.[0-9]{6}"
        "[+-][0-9]{3} I[0-9]+G[0-9]+ +LEVEL: .*");
    static const std::regex withoutTag(
        "[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}\\.[0-9]{6}"
        "[+-][0-9]{3} {20}LEVEL: .*");
    EXPECT_TRUE(std::regex_match(line, tagged ? withTag : withoutTag)) << line;
    // The patterns allow any number of blanks after the tag, so the fixed column is checked
    // separately: 49 is the blank before "LEVEL:", and 49 + 8 = 57 is where the level text starts.
    EXPECT_EQ(line.substr(49, 8), " LEVEL: ") << line;
    EXPECT_EQ(line.substr(57), levelText);
}

// Gives each test its own directory and log path. Most tests write through the default facility,
// which is selected by passing a null facility and is shared by the whole process. TearDown closes
// it so that the next test starts with none open; closing is also valid when the test opened
// nothing.
class LogFacTest : public ::testing::Test {
protected:
    void SetUp() override { path_ = dir_.file("diag.log"); }
    void TearDown() override { ossLogFacClose(nullptr); }

    // Opens the default facility on path_ as it stands at this moment. It may be called again
    // while the facility is open, as the table tests do for every case; the new request then takes
    // effect. A failed ASSERT leaves just this helper, not the test that called it.
    void openDefault(uint32_t level = OSS_LOG_LEVEL_INFO)
    {
        const OSSLogFacOpenParam param = openParam(path_, level, OSS_LOG_DEST_FILE);
        ASSERT_EQ(ossLogFacOpen(&param, nullptr), 0u);
    }
    LogFile readLog() const
    {
        // A missing file counts as an empty log. Tests whose records are all filtered out or sent
        // to a callback depend on this, since nothing may have created the file.
        if (!zurtest::fileExists(path_)) {
            return LogFile{};
        }
        return parseLogFile(zurtest::readFile(path_));
    }
    // Parses the log and reports a parse error as a test failure, but still returns the records
    // that were read, so the caller's own checks run and show more of what went wrong.
    std::vector<LogRecord> records() const
    {
        LogFile file = readLog();
        EXPECT_EQ(file.error, "");
        return file.records;
    }

    zurtest::TempDir dir_;
    // Read anew by openDefault and readLog on each call, so a test can point it elsewhere before
    // opening.
    std::string path_;
};

// ---- opening and closing ---------------------------------------------------------

TEST_F(LogFacTest, WithoutAFacilityNothingIsWritten)
{
    EXPECT_EQ(ossLog(nullptr, ECF_FID_ossSleep, 0, 10, OSS_LOG_LEVEL_ERROR, 0),
              ECF_INVALID_PARAMETER);
    // As a position mask, -1 has bits 0 to 30 set and so announces 31 items, yet none are passed.
    // The call has to be rejected before it reads any argument.
    EXPECT_EQ(ossLog(nullptr, ECF_FID_ossSleep, 0, 10, OSS_LOG_LEVEL_ERROR, -1),
              ECF_INVALID_PARAMETER);
    // A zeroed structure is a facility that is not open, and it is refused in the same way as a
    // missing default facility.
    OSSLogFac own = {};
    EXPECT_EQ(ossLogRC(&own, ECF_FID_ossSleep, ECF_FID_ossMemAlloc, ECF_NO_MEMORY, 0, 10,
                       OSS_LOG_LEVEL_ERROR, 0),
              ECF_INVALID_PARAMETER);
    EXPECT_EQ(ossLogFacSetLevel(nullptr, 3), ECF_INVALID_PARAMETER);
    EXPECT_EQ(ossLogFacClose(nullptr), 0u);
    EXPECT_EQ(ossGetDefaultLogFacPath(), nullptr);
    EXPECT_FALSE(zurtest::fileExists(path_));
}

TEST_F(LogFacTest, InvalidOpenRequestsChangeNothing)
{
    struct Case {
        const char* name;
        uint32_t version;
        uint32_t level;
        uint32_t destination;
        bool emptyPath;
        bool emptyIdent;
    };
    // Every row breaks one condition and keeps the other values valid, so a failure points at a
    // single check. Level 3 and the path are acceptable in the rows that test something else.
    const Case cases[] = {
        {"version one below the minimum", OSS_PARAM_VERSION_MIN - 1, 3, OSS_LOG_DEST_FILE, false, false},
        {"unknown destination", kVersion, 3, 3, false, false},
        {"level above 6", kVersion, 7, OSS_LOG_DEST_FILE, false, false},
        {"file without a path", kVersion, 3, OSS_LOG_DEST_FILE, true, false},
        {"file without an ident", kVersion, 3, OSS_LOG_DEST_FILE, false, true},
        {"standard error without an ident", kVersion, 3, OSS_LOG_DEST_STDERR, false, true},
        {"syslog without an ident", kVersion, 3, OSS_LOG_DEST_SYSLOG, false, true},
    };
    EXPECT_EQ(ossLogFacOpen(nullptr, nullptr), ECF_INVALID_PARAMETER);
    for (const Case& c : cases) {
        OSSLogFacOpenParam param =
            openParam(c.emptyPath ? "" : path_, c.level, c.destination, c.emptyIdent ? "" : "id");
        param.version = c.version;
        // Zeroed again for each case: open still 0 and an empty path afterwards show that the
        // request was rejected before anything was copied into the facility. The same request is
        // then tried on the default facility, whose path has to stay null.
        OSSLogFac fac = {};
        EXPECT_EQ(ossLogFacOpen(&param, &fac), ECF_INVALID_PARAMETER) << c.name;
        EXPECT_EQ(fac.open, 0) << c.name;
        EXPECT_EQ(fac.path[0], '\0') << c.name;
        EXPECT_EQ(ossLogFacOpen(&param, nullptr), ECF_INVALID_PARAMETER) << c.name;
        EXPECT_EQ(ossGetDefaultLogFacPath(), nullptr) << c.name;
    }
}

TEST_F(LogFacTest, OpenCopiesTheRequestAndCloseStopsWriting)
{
    // The mode differs from the helper's default of 0644, so the checks below prove that the
    // request's own value arrives in the facility and on the file.
    const OSSLogFacOpenParam param = openParam(path_, 4, OSS_LOG_DEST_FILE, "ident", 0600);
    OSSLogFac fac = {};
    ASSERT_EQ(ossLogFacOpen(&param, &fac), 0u);
    EXPECT_EQ(fac.open, 1);
    EXPECT_STREQ(fac.path, path_.c_str());
    EXPECT_STREQ(fac.ident, "ident");
    EXPECT_EQ(fac.level, 4u);
    EXPECT_EQ(fac.destination, OSS_LOG_DEST_FILE);
    EXPECT_EQ(fac.permissions, 0600u);
    EXPECT_EQ(fac.latch, 0);

    EXPECT_EQ(ossLog(&fac, ECF_FID_ossSleep, 0, 10, 4, 0), 0u);
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    // The mask 07777 removes the file type bits from st_mode. The usual umask of 022 clears no bit
    // of 0600, so the comparison does not depend on it.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The level drops to 1 and the record tried after closing has level 1 as well. It would pass
    // the filter, so its rejection can come from the closed facility alone, and the file keeps the
    // single record written before.
    EXPECT_EQ(ossLogFacSetLevel(&fac, 1), 0u);
    EXPECT_EQ(fac.level, 1u);
    EXPECT_EQ(ossLogFacClose(&fac), 0u);
    EXPECT_EQ(ossLog(&fac, ECF_FID_ossSleep, 0, 10, 1, 0), ECF_INVALID_PARAMETER);
    EXPECT_EQ(parseLogFile(zurtest::readFile(path_)).records.size(), 1u);

    ASSERT_EQ(ossLogFacOpen(&param, nullptr), 0u);
    ASSERT_NE(ossGetDefaultLogFacPath(), nullptr);
    EXPECT_STREQ(ossGetDefaultLogFacPath(), path_.c_str());
}

// ---- level filter ------------------------------------------------------------------

TEST_F(LogFacTest, LevelFilter)
{
    struct Case {
        uint32_t facilityLevel;
        uint32_t recordLevel;
        bool written;
        const char* levelText;
    };
    // At facility levels 1 to 5 a record passes if its level lies between 1 and the facility's: at
    // level 3, records 1 to 3 are written, 4 and 5 are not. Level 6 is an exception both ways. An
    // event record passes at each facility level listed, even 0, while a facility at level 6 takes
    // events and nothing else. Record levels 0 and 7 are dropped.
    const Case cases[] = {
        {3, 1, true, "Severe"},  {3, 2, true, "Error"},  {3, 3, true, "Error"},
        {3, 6, true, "Event"},   {3, 4, false, ""},      {3, 5, false, ""},
        {3, 0, false, ""},       {3, 7, false, ""},      {6, 6, true, "Event"},
        {6, 1, false, ""},       {6, 5, false, ""},      {5, 5, true, "Info"},
        {5, 4, true, "Warning"}, {5, 6, true, "Event"},  {1, 1, true, "Severe"},
        {1, 2, false, ""},       {0, 6, true, "Event"},  {0, 1, false, ""},
    };
    for (const Case& c : cases) {
        const std::string name = "facility level " + std::to_string(c.facilityLevel) +
                                 ", record level " + std::to_string(c.recordLevel);
        // Removing the file first makes the count below belong to this case alone.
        unlink(path_.c_str());
        openDefault(c.facilityLevel);
        // A record dropped by the filter returns 0 just like a written one, so the file has to be
        // read to tell them apart.
        EXPECT_EQ(ossLog(nullptr, ECF_FID_ossSleep, 0, 10, c.recordLevel, 0), 0u) << name;
        const std::vector<LogRecord> written = records();
        ASSERT_EQ(written.size(), c.written ? 1u : 0u) << name;
        if (c.written) {
            expectTimeLine(written[0], c.levelText);
        }
    }
}

TEST(LogLevelNames, EveryLevelHasItsName)
{
    // Levels 2 and 3 share the name "Error", so the text of a record does not tell which of them
    // it was written with. Numbers outside 1 to 6 give "Unknown".
    const std::map<uint32_t, std::string> names = {
        {0, "Unknown"}, {1, "Severe"}, {2, "Error"},  {3, "Error"},
        {4, "Warning"}, {5, "Info"},   {6, "Event"},  {7, "Unknown"},
    };
    for (const auto& [level, name] : names) {
        EXPECT_EQ(ossLogLevelName(level), name) << level;
    }
}

// ---- golden record texts ---------------------------------------------------------------

TEST_F(LogFacTest, MessageRecord)
{
    openDefault();
    const char* path = "/tmp/x";
    const uint32_t seven = 7;
    EXPECT_EQ(ossLog(nullptr, ECF_FID_OSSHFile_open, ECF_FILE_DOESNT_EXIST, 80,
                     OSS_LOG_LEVEL_INFO, 2, OSS_ITEM_STRING(path), OSS_ITEM_UINT(seven)),
              0u);
    const std::vector<LogRecord> written = records();
    ASSERT_EQ(written.size(), 1u);
    expectTimeLine(written[0], "Info");
    // A code other than zero adds the MESSAGE line with its hexadecimal value and text; records
    // written with code 0 in other tests lack that line. The string's length leaves out the
    // terminator: "/tmp/x" counts 6 bytes.
    EXPECT_EQ(written[0].body(), pidTidLine() +
                                     "FUNCTION: ZUR Common, ZIDe, OSSHFile::open, probe:80\n"
                                     "MESSAGE : ECF=0x9000001A File doesn't exist\n"
                                     "DATA #1 : String, 6 bytes\n/tmp/x\n"
                                     "DATA #2 : Uint32, 4 bytes\n7\n");
}

TEST_F(LogFacTest, PositionMaskRecord)
{
    openDefault();
    const uint32_t hex = 0xBEEF;
    const int32_t minusFive = -5;
    const int32_t mask = static_cast<int32_t>(0x80000005u);  // positions 1 and 3
    // The sign bit marks the count as a position mask, and every bit set below it stands for one
    // item passed. Bits 0 and 2 give two items, which are labelled ARG #1 and ARG #3, so the gap
    // shows that the second argument was not logged.
    EXPECT_EQ(ossLogRC(nullptr, ECF_FID_oss_copy, ECF_FID_OSSHFile_read, ECF_FILE_IO_ERROR, 0, 40,
                       OSS_LOG_LEVEL_ERROR2, mask, OSS_ITEM_HEX(hex), OSS_ITEM_SINT(minusFive)),
              0u);
    const std::vector<LogRecord> written = records();
    ASSERT_EQ(written.size(), 1u);
    expectTimeLine(written[0], "Error");
    // A return code record names the called function and prints its result as RETCODE, where a
    // message record has MESSAGE. The labels and their order are compared literally, so a change
    // to the layout has to be made here too.
    EXPECT_EQ(written[0].body(),
              pidTidLine() +
                  "FUNCTION: ZUR Common, ZIDe, oss_copy, probe:40\n"
                  "CALLED  : ZUR Common, ZIDe, OSSHFile::read\n"
                  "RETCODE : ECF=0x90000024 An input/output error occurred\n"
                  "ARG  #1 : Hex, 4 bytes\n0xBEEF\n"
                  "ARG  #3 : Sint32, 4 bytes\n-5\n");
}

TEST_F(LogFacTest, SystemCallRecords)
{
    openDefault();
    const char* path = "/no/such";
    EXPECT_EQ(ossLogSysRC(nullptr, ECF_FID_OSSHFile_open, ECF_SYSCALL_open, ENOENT,
                          ECF_FILE_DOESNT_EXIST, 100, OSS_LOG_LEVEL_INFO, 1, OSS_ITEM_STRING(path)),
              0u);
    // An error number without a name, and no items.
    EXPECT_EQ(ossLogSysRC(nullptr, ECF_FID_ossSleep, ECF_SYSCALL_nanosleep, 41, ECF_UNKNOWN, 30,
                          OSS_LOG_LEVEL_ERROR, 0),
              0u);
    // A called name of 50 characters or more is followed by one blank.
    EXPECT_EQ(ossLogSysRC(nullptr, ECF_FID_ossSleep,
                          ECF_FID_OSSHThreadSpecificDataInternal_destroy, EINVAL,
                          ECF_INVALID_PARAMETER, 50, OSS_LOG_LEVEL_INFO, 0),
              0u);
    const std::vector<LogRecord> written = records();
    ASSERT_EQ(written.size(), 3u);
    expectTimeLine(written[0], "Info (OS)");
    // "CALLED  : OS, -, open" has 21 characters and is followed by 29 blanks, which brings OSERR
    // to column 50. For nanosleep it is 26 + 24. The thread-specific-data name below makes 67
    // characters, past the column, and gets a single blank.
    EXPECT_EQ(written[0].body(), pidTidLine() +
                                     "FUNCTION: ZUR Common, ZIDe, OSSHFile::open, probe:100\n"
                                     "MESSAGE : ECF=0x9000001A File doesn't exist\n"
                                     "CALLED  : OS, -, open"
                                     "                             "
                                     "OSERR: ENOENT (2)\n"
                                     "DATA #1 : String, 8 bytes\n/no/such\n");
    expectTimeLine(written[1], "Error (OS)");
    EXPECT_EQ(written[1].body(), pidTidLine() +
                                     "FUNCTION: ZUR Common, ZIDe, ossSleep, probe:30\n"
                                     "MESSAGE : ECF=0x90000007 Unknown\n"
                                     "CALLED  : OS, -, nanosleep"
                                     "                        "
                                     "OSERR: 41\n");
    EXPECT_EQ(written[2].body(), pidTidLine() +
                                     "FUNCTION: ZUR Common, ZIDe, ossSleep, probe:50\n"
                                     "MESSAGE : ECF=0x9000000C Invalid parameter\n"
                                     "CALLED  : ZUR Common, ZIDe, "
                                     "OSSHThreadSpecificDataInternal::destroy "
                                     "OSERR: EINVAL (22)\n");
    // The OSERR column: the CALLED text padded to 50 characters.
    const std::string body = written[0].body();
    const size_t called = body.find("CALLED  : ");
    EXPECT_EQ(body.find("OSERR: ", called) - called, 50u);
}

TEST_F(LogFacTest, NestedItemListsContinueTheNumbering)
{
    openDefault();
    const uint32_t a = 1, b = 2, c = 3;
    const char* text = "after";
    // The length of a nested item is not a byte count but the number of items in its list, or a
    // position mask over them. Here 2 means both entries, and 0x80000002 below means one entry
    // that stands for position 2.
    const OSSLogItem counted[] = {{&a, 4, OSS_LOG_ITEM_UINT}, {&b, 4, OSS_LOG_ITEM_UINT}};
    const OSSLogItem masked[] = {{&c, 4, OSS_LOG_ITEM_UINT}};
    EXPECT_EQ(ossLog(nullptr, ECF_FID_ossSleep, 0, 10, OSS_LOG_LEVEL_INFO, 3,
                     OSS_ITEM(counted, 2, OSS_LOG_ITEM_NESTED),
                     OSS_ITEM(masked, 0x80000002u, OSS_LOG_ITEM_NESTED), OSS_ITEM_STRING(text)),
              0u);
    const std::vector<LogRecord> written = records();
    ASSERT_EQ(written.size(), 1u);
    // Numbers run on across the lists. The counted list takes 1 and 2; the masked entry has
    // position 2 after those two and becomes 4, leaving 3 unused; the string after it is 5. Masked
    // entries are labelled ARG, counted ones DATA.
    EXPECT_EQ(written[0].body(), pidTidLine() +
                                     "FUNCTION: ZUR Common, ZIDe, ossSleep, probe:10\n"
                                     "DATA #1 : Uint32, 4 bytes\n1\n"
                                     "DATA #2 : Uint32, 4 bytes\n2\n"
                                     "ARG  #4 : Uint32, 4 bytes\n3\n"
                                     "DATA #5 : String, 5 bytes\nafter\n");
}

TEST_F(LogFacTest, ZoneOffsetOfTheLocalTime)
{
    struct Case {
        const char* tz;
        const char* zone;
    };
    // POSIX zone strings count hours west of UTC, so their sign is the reverse of the printed one:
    // "-5:30" lies east and gives +330 minutes, "3" lies west and gives -180.
    const Case cases[] = {{"UTC0", "+000"}, {"<+0530>-5:30", "+330"}, {"<-03>3", "-180"}};
    const char* saved = getenv("TZ");
    // The value is copied because a later setenv may invalidate the pointer that getenv returned.
    // After the loop the pointer serves just to tell whether the variable was set at all.
    const std::string savedTz = saved != nullptr ? saved : "";
    for (const Case& c : cases) {
        setenv("TZ", c.tz, 1);
        // setenv changes only the environment; tzset makes the C library take over the new zone.
        tzset();
        unlink(path_.c_str());
        openDefault();
        ASSERT_EQ(ossLog(nullptr, ECF_FID_ossSleep, 0, 10, OSS_LOG_LEVEL_INFO, 0), 0u);
        const std::vector<LogRecord> written = records();
        ASSERT_EQ(written.size(), 1u) << c.tz;
        // Offset 27 skips the record's first character and the 26 characters of the time. Four
        // characters of zone and the blank after them are compared.
        EXPECT_EQ(written[0].text.substr(27, 5), std::string(c.zone) + " ") << c.tz;
    }
    // Later tests in this process print local times too, so the zone is put back. An unset
    // variable is removed again instead of being set to an empty string, which the C library
    // treats differently.
    if (saved != nullptr) {
        setenv("TZ", savedTz.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(LogZoneOffset, BroughtIntoHalfADayEitherWay)
{
    struct Case {
        int local;
        int utc;
        int minutes;
    };
    // Both times are seconds within a day, so their difference can be off by a whole day when
    // local time and UTC fall on different dates. For 0 and 82800 it is -1380 minutes, and adding
    // 1440 gives 60; 82800 and 0 give 1380 - 1440 = -60. Exactly half a day comes out as +720 from
    // either side.
    const Case cases[] = {
        {3600, 0, 60},        {0, 82800, 60},      {82800, 0, -60},
        {43200, 0, 720},      {0, 43200, 720},     {19800 + 3600, 3600, 330},
        {0, 0, 0},            {1000, 1060, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ossLogZoneOffsetMinutes(c.local, c.utc), c.minutes) << c.local << " " << c.utc;
    }
}

// ---- data items -----------------------------------------------------------------------

TEST_F(LogFacTest, DataItemRenderings)
{
    const uint8_t u8 = 200;
    const int8_t s8 = -5;
    const uint16_t u16 = 65535;
    const int16_t s16 = -300;
    const uint64_t u64 = 18446744073709551615ull;
    const int64_t s64 = -9000000000ll;
    const uint8_t h8 = 0xAB;
    const uint16_t h16 = 0xBEEF;
    const uint64_t h64 = 0x1122334455667788ull;
    // Neither 0 nor 1, to show that a value other than zero counts as true.
    const uint32_t yes = 4;
    const uint8_t no = 0;
    const char c = 'x';
    // No integer or boolean has three bytes, so items of this size fall back to a hex dump
    // whatever their type says.
    const char three[3] = {1, 2, 3};
    const char* sixteen = "ABCDEFGHIJKLMNOP";
    const char five[5] = {'a', 'b', 1, 'c', 'd'};
    struct Case {
        const char* name;
        OSSLogItem item;
        std::string text;
    };
    // A dump line prints four groups of four bytes, 32 digits and 3 gaps of two blanks, then four
    // blanks, so the characters start at column 42. Shorter data is padded to it: 6 digits + 36
    // blanks, or 12 characters + 30 blanks for five bytes. Bytes that cannot be printed appear as
    // dots. The last row uses type 7, which is dumped like raw bytes. Null data shows neither type
    // nor length.
    const Case cases[] = {
        {"Uint8", {&u8, 1, OSS_LOG_ITEM_UINT}, "Uint8, 1 bytes\n200\n"},
        {"Sint8", {&s8, 1, OSS_LOG_ITEM_SINT}, "Sint8, 1 bytes\n-5\n"},
        {"Uint16", {&u16, 2, OSS_LOG_ITEM_UINT}, "Uint16, 2 bytes\n65535\n"},
        {"Sint16", {&s16, 2, OSS_LOG_ITEM_SINT}, "Sint16, 2 bytes\n-300\n"},
        {"Uint64", {&u64, 8, OSS_LOG_ITEM_UINT}, "Uint64, 8 bytes\n18446744073709551615\n"},
        {"Sint64", {&s64, 8, OSS_LOG_ITEM_SINT}, "Sint64, 8 bytes\n-9000000000\n"},
        {"Hex 1", {&h8, 1, OSS_LOG_ITEM_HEX}, "Hex, 1 bytes\n0xAB\n"},
        {"Hex 2", {&h16, 2, OSS_LOG_ITEM_HEX}, "Hex, 2 bytes\n0xBEEF\n"},
        {"Hex 8", {&h64, 8, OSS_LOG_ITEM_HEX}, "Hex, 8 bytes\n0x1122334455667788\n"},
        {"Bool true", {&yes, 4, OSS_LOG_ITEM_BOOL}, "Bool, 4 bytes\ntrue\n"},
        {"Bool false", {&no, 1, OSS_LOG_ITEM_BOOL}, "Bool, 1 bytes\nfalse\n"},
        {"Char", {&c, 1, OSS_LOG_ITEM_CHAR}, "Char, 1 bytes\nx\n"},
        {"NULL data", {nullptr, 4, OSS_LOG_ITEM_UINT}, "\nNULL\n"},
        {"integer of three bytes is dumped",
         {three, 3, OSS_LOG_ITEM_UINT},
         "<hexdump>, 3 bytes\n010203" + std::string(36, ' ') + "...\n"},
        {"boolean of three bytes is dumped",
         {three, 3, OSS_LOG_ITEM_BOOL},
         "<hexdump>, 3 bytes\n010203" + std::string(36, ' ') + "...\n"},
        {"one full dump line",
         {sixteen, 16, OSS_LOG_ITEM_RAW},
         "<hexdump>, 16 bytes\n"
         "41424344  45464748  494A4B4C  4D4E4F50    ABCDEFGHIJKLMNOP\n"},
        {"part of a dump line",
         {five, 5, 7},
         "<hexdump>, 5 bytes\n61620163  64" + std::string(30, ' ') + "ab.cd\n"},
    };
    for (const Case& k : cases) {
        unlink(path_.c_str());
        openDefault();
        ASSERT_EQ(ossLog(nullptr, ECF_FID_ossSleep, 0, 10, OSS_LOG_LEVEL_INFO, 1,
                         OSS_ITEM(k.item.data, k.item.length, k.item.type)),
                  0u)
            << k.name;
        const std::vector<LogRecord> written = records();
        ASSERT_EQ(written.size(), 1u) << k.name;
        EXPECT_EQ(written[0].body(), pidTidLine() +
                                         "FUNCTION: ZUR Common, ZIDe, ossSleep, probe:10\n"
                                         "DATA #1 : " +
                                         k.text)
            << k.name;
    }
}

TEST_F(LogFacTest, DataItemsAreCutAtTheirLimits)
{
    openDefault();
    // Longer than the limit on purpose. Both items below point at it, and the one given as 400
    // bytes also shows 511 characters: the length passed affects the printed number, not how much
    // of the text appears.
    const std::string longText(600, 'T');
    std::string bytes(1000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Each byte holds the low eight bits of its offset, so a dump line reveals which part of
        // the data it came from.
        bytes[i] = static_cast<char>(i);
    }
    // A text is cut to 511 characters; its length is printed capped at 512.
    ASSERT_EQ(ossLog(nullptr, ECF_FID_ossSleep, 0, 10, OSS_LOG_LEVEL_INFO, 2,
                     OSS_ITEM(longText.c_str(), 600, OSS_LOG_ITEM_STRING),
                     OSS_ITEM(longText.c_str(), 400, OSS_LOG_ITEM_STRING)),
              0u);
    // Raw bytes are dumped up to 512, with the full length after "of".
    ASSERT_EQ(ossLog(nullptr, ECF_FID_ossSleep, 0, 20, OSS_LOG_LEVEL_INFO, 1,
                     OSS_ITEM_RAW(bytes.data(), 1000)),
              0u);
    const std::vector<LogRecord> written = records();
    ASSERT_EQ(written.size(), 2u);

    const std::string head = pidTidLine() + "FUNCTION: ZUR Common, ZIDe, ossSleep, probe:10\n";
    EXPECT_EQ(written[0].body(), head + "DATA #1 : String, 512 bytes\n" + std::string(511, 'T') +
                                     "\nDATA #2 : String, 400 bytes\n" + std::string(511, 'T') +
                                     "\n");

    const std::string dump = written[1].body();
    // The number before "of" is what was dumped and the one after it what was passed. The missing
    // blank in "bytesof" is part of the text compared.
    const std::string first = "DATA #1 : <hexdump>, 512 bytesof 1000\n";
    const size_t at = dump.find(first);
    ASSERT_NE(at, std::string::npos);
    const std::string lines = dump.substr(at + first.size());
    // 512 bytes at 16 to a line make 32 lines of 59 characters each, newline included. The last
    // one starts at 31 * 59 and shows offsets 496 to 511, whose low bytes are F0 to FF.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 32);
    EXPECT_EQ(lines.substr(0, 59),
              "00010203  04050607  08090A0B  0C0D0E0F    ................\n");
    EXPECT_EQ(lines.substr(31 * 59, 59),
              "F0F1F2F3  F4F5F6F7  F8F9FAFB  FCFDFEFF    ................\n");
}

TEST_F(LogFacTest, ARecordIsCutAt4095Characters)
{
    openDefault();
    // One item of 512 bytes takes 32 * 59 = 1888 characters. Two of them use 3776 of the 4095, so
    // the limit falls within the third, and the fourth cannot appear.
    std::string bytes(512, 'x');
    ASSERT_EQ(ossLog(nullptr, ECF_FID_ossSleep, 0, 10, OSS_LOG_LEVEL_INFO, 4,
                     OSS_ITEM_RAW(bytes.data(), 512), OSS_ITEM_RAW(bytes.data(), 512),
                     OSS_ITEM_RAW(bytes.data(), 512), OSS_ITEM_RAW(bytes.data(), 512)),
              0u);
    const std::vector<LogRecord> written = records();
    ASSERT_EQ(written.size(), 1u);
    const std::string& text = written[0].text;
    EXPECT_EQ(text.size(), 4095u);
    const std::string line = "78787878  78787878  78787878  78787878    xxxxxxxxxxxxxxxx\n";
    std::string whole;
    for (int i = 0; i < 32; ++i) {
        whole += line;
    }
    // The second item still fits whole.
    EXPECT_NE(text.find("DATA #2 : <hexdump>, 512 bytes\n" + whole + "DATA #3"),
              std::string::npos);
    // The third shows only the lines reckoned to fit, so its first line names
    // the full length; what does not fit in the record is cut off.
    const std::string thirdHead = "DATA #3 : <hexdump>, 512 bytesof 512\n";
    const size_t third = text.find(thirdHead);
    ASSERT_NE(third, std::string::npos);
    const std::string rest = text.substr(third + thirdHead.size());
    // The rest may be shorter than one dump line, so only the part present is compared. Without
    // this check an empty rest would pass that comparison unnoticed.
    ASSERT_FALSE(rest.empty());
    const size_t shown = std::min(rest.size(), line.size());
    EXPECT_EQ(rest.substr(0, shown), line.substr(0, shown));
}

// ---- file destination -------------------------------------------------------------------

TEST_F(LogFacTest, PositionTagsNameEachRecordsPlace)
{
    openDefault();
    for (uint32_t i = 0; i < 5; ++i) {
        ASSERT_EQ(ossLog(nullptr, ECF_FID_ossSleep, 0, 10 * (i + 1), OSS_LOG_LEVEL_INFO, 1,
                         OSS_ITEM_UINT(i)),
                  0u);
    }
    const std::string content = zurtest::readFile(path_);
    const LogFile file = parseLogFile(content);
    EXPECT_EQ(file.error, "");
    ASSERT_EQ(file.records.size(), 5u);
    // Where the next record has to start, built up from the sizes of those before it. At the end
    // it equals the file size, which shows that nothing lies between or after the records.
    uint64_t offset = 0;
    for (size_t i = 0; i < file.records.size(); ++i) {
        const LogRecord& r = file.records[i];
        EXPECT_EQ(r.offset, offset);
        const std::string tag =
            "I" + std::to_string(offset + 1) + "G" + std::to_string(r.text.size() - 1);
        EXPECT_EQ(r.text.substr(32, tag.size()), tag);
        // The tag's field runs from offset 32 to 49 of the text, 18 characters. "I1G199" takes 6
        // of them and leaves 12 blanks, so the level stays in its column as the offsets grow
        // longer.
        EXPECT_EQ(r.text.substr(32 + tag.size(), 49 - 32 - tag.size() + 1),
                  std::string(49 - 32 - tag.size() + 1, ' '));
        EXPECT_EQ(r.probe, 10 * (i + 1));
        offset += r.text.size();
    }
    EXPECT_EQ(offset, content.size());
}

TEST_F(LogFacTest, AFailingFileIsReportedAndTheFacilityStaysOpen)
{
    const std::string missingDir = dir_.file("later");
    path_ = missingDir + "/diag.log";
    // Opening succeeds although the directory does not exist: the file itself is not opened until
    // a record is written, and that is where the failure shows.
    openDefault();
    // Opening the file fails; the file layer's own failure record cannot be
    // written either and is dropped instead of recursing.
    EXPECT_EQ(ossLog(nullptr, ECF_FID_ossSleep, 0, 10, OSS_LOG_LEVEL_INFO, 0), ECF_FAILED);
    // Once the directory exists, the same facility writes without being opened again. The earlier
    // record is not made up for, so probe 20 is the only one in the file.
    ASSERT_EQ(mkdir(missingDir.c_str(), 0700), 0);
    EXPECT_EQ(ossLog(nullptr, ECF_FID_ossSleep, 0, 20, OSS_LOG_LEVEL_INFO, 0), 0u);
    const std::vector<LogRecord> written = records();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].probe, 20u);
}

// Three processes append 200 records each to one file; every record stays
// whole and sits where its tag says.
TEST_F(LogFacTest, ThreeProcessesShareOneFile)
{
    openDefault();
    const int kProcesses = 3;
    const uint32_t kRecords = 200;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // The child inherits the open default facility, so all three processes write through the
        // same request to the same path.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Failures are counted and passed on as the exit status, because a test assertion that
            // fails in the child would not reach the parent's results.
            int failures = 0;
            const uint32_t writer = static_cast<uint32_t>(p);
            for (uint32_t i = 0; i < kRecords; ++i) {
                const char* text = "a text that makes each record a few lines long";
                if (ossLog(nullptr, ECF_FID_ossSleep, 0, 10, OSS_LOG_LEVEL_INFO, 3,
                           OSS_ITEM_UINT(writer), OSS_ITEM_UINT(i), OSS_ITEM_STRING(text)) != 0) {
                    ++failures;
                }
            }
            // _exit runs no destructors and no exit handlers, so the child does not tear down the
            // fixture, whose directory the parent and the other children still use.
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        // The log is read after every child has ended; otherwise records could still be on their
        // way.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<LogRecord> written = records();
    // The total alone would not reveal one record written twice in place of another. The set of
    // writer and number pairs closes that gap: 600 records with 600 different pairs mean each one
    // arrived exactly once.
    ASSERT_EQ(written.size(), kProcesses * kRecords);
    std::set<std::pair<std::string, std::string>> seen;
    for (const LogRecord& r : written) {
        const std::regex item("DATA #1 : Uint32, 4 bytes\n([0-9]+)\nDATA #2 : Uint32, 4 bytes\n"
                              "([0-9]+)\nDATA #3 : String, 46 bytes\n"
                              "a text that makes each record a few lines long\n$");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.text, m, item)) << r.text;
        seen.insert({m[1].str(), m[2].str()});
    }
    EXPECT_EQ(seen.size(), kProcesses * kRecords);
}

// Threads of one process wait for each other; no record is lost.
TEST_F(LogFacTest, ThreadsLoggingAtOnceLoseNothing)
{
    openDefault();
    const uint32_t kThreads = 8;
    const uint32_t kRecords = 100;
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread changes just its own element, so no lock is
    // needed. The elements are read after the joins.
    std::vector<int> failures(kThreads, 0);
    for (uint32_t t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since the loop variable changes while earlier
        // threads are still running.
        threads.emplace_back([t, &failures]() {
            for (uint32_t i = 0; i < kRecords; ++i) {
                if (ossLog(nullptr, ECF_FID_ossSleep, 0, 10, OSS_LOG_LEVEL_INFO, 2,
                           OSS_ITEM_UINT(t), OSS_ITEM_UINT(i)) != 0) {
                    ++failures[t];
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (uint32_t t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << t;
    }
    const std::vector<LogRecord> written = records();
    ASSERT_EQ(written.size(), kThreads * kRecords);
    std::set<std::string> seen;
    for (const LogRecord& r : written) {
        const size_t at = r.text.find("DATA #1");
        ASSERT_NE(at, std::string::npos);
        // Keeps the items and drops the time and thread lines above them. Thread number and
        // counter then identify a record, so a record written twice would collapse into one entry
        // and make the set smaller than 800.
        seen.insert(r.text.substr(at));
    }
    EXPECT_EQ(seen.size(), kThreads * kRecords);
}

// ---- standard error and syslog ----------------------------------------------------------

TEST_F(LogFacTest, StandardErrorDestination)
{
    const OSSLogFacOpenParam param = openParam("", OSS_LOG_LEVEL_INFO, OSS_LOG_DEST_STDERR);
    ASSERT_EQ(ossLogFacOpen(&param, nullptr), 0u);
    const std::string caught = dir_.file("stderr.txt");
    // Empties the stream before descriptor 2 is swapped, so text buffered earlier goes to the real
    // standard error and not into the file.
    fflush(stderr);
    const int saved = dup(2);
    const int fd = open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Descriptor 2 now refers to the file, and the first descriptor can be closed. The copy in
    // saved is the way back.
    dup2(fd, 2);
    close(fd);
    const uint32_t value = 9;
    const EcfErrorCode rc =
        ossLog(nullptr, ECF_FID_ossSleep, ECF_TIMEOUT, 30, OSS_LOG_LEVEL_WARNING, 1,
               OSS_ITEM_UINT(value));
    // Flushed before the original is restored, so output still held in the stream reaches the
    // file. The checks follow after the restore and cannot add to the caught text.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(rc, 0u);
    const std::string text = zurtest::readFile(caught);
    ASSERT_GT(text.size(), 50u);
    // Built by hand, because this output has no position tag for the file parser to check. The
    // helpers work on the text alone.
    LogRecord record;
    record.text = text;
    // No position tag: only the file destination writes one.
    expectTimeLine(record, "Warning", false);
    EXPECT_EQ(record.body(), pidTidLine() +
                                 "FUNCTION: ZUR Common, ZIDe, ossSleep, probe:30\n"
                                 "MESSAGE : ECF=0x90000013 Time out\n"
                                 "DATA #1 : Uint32, 4 bytes\n9\n");
}

TEST_F(LogFacTest, SyslogDestination)
{
    // Level 5 lets all six record levels of the table through, events included.
    const OSSLogFacOpenParam param = openParam("", 5, OSS_LOG_DEST_SYSLOG, "zurtest-ident");
    ASSERT_EQ(ossLogFacOpen(&param, nullptr), 0u);
    struct Case {
        uint32_t level;
        int priority;
    };
    // The priorities do not follow the numbers: levels 2 and 3 both become LOG_ERR, and an event,
    // though it has the highest number, is sent as LOG_NOTICE, which ranks above LOG_INFO.
    const Case cases[] = {{1, LOG_CRIT}, {2, LOG_ERR},  {3, LOG_ERR},
                          {4, LOG_WARNING}, {5, LOG_INFO}, {6, LOG_NOTICE}};
    for (const Case& c : cases) {
        g_syslogCalls.clear();
        ASSERT_EQ(ossLog(nullptr, ECF_FID_ossSleep, 0, 10, c.level, 0), 0u) << c.level;
        // Every record opens and closes the connection for itself, so one call to ossLog makes
        // exactly three calls in this order. The ident is passed anew each time.
        ASSERT_EQ(g_syslogCalls.size(), 3u) << c.level;
        EXPECT_EQ(g_syslogCalls[0].what, "open");
        EXPECT_EQ(g_syslogCalls[0].ident, "zurtest-ident");
        EXPECT_EQ(g_syslogCalls[0].option, LOG_PID | LOG_CONS | LOG_NDELAY | LOG_NOWAIT);
        EXPECT_EQ(g_syslogCalls[0].facility, LOG_USER);
        EXPECT_EQ(g_syslogCalls[1].what, "log");
        EXPECT_EQ(g_syslogCalls[1].priority, c.priority) << c.level;
        LogRecord record;
        record.text = g_syslogCalls[1].text;
        expectTimeLine(record, ossLogLevelName(c.level), false);
        EXPECT_EQ(record.body(),
                  pidTidLine() + "FUNCTION: ZUR Common, ZIDe, ossSleep, probe:10\n");
        EXPECT_EQ(g_syslogCalls[2].what, "close");
    }
}

// ---- callbacks -------------------------------------------------------------------------------

std::vector<std::string> g_callbackRecords;

// Writes its arguments and the first item's value as one line of text, so a test can compare a
// whole call at once. An item has to point to at least four bytes, because that many are copied
// from it.
EcfErrorCode recordingCallback(OSSLogFac* fac, EcfFunctionId funcId, EcfFunctionId calledId,
                               uint32_t rcOrErrno, EcfErrorCode code, uint32_t probe,
                               uint32_t level, uint32_t kind, int32_t count, va_list items)
{
    char line[256];
    uint32_t first = 0;
    if (count != 0) {
        va_list args;
        // Reads from a copy so that the caller's argument list stays where it was. Length and type
        // are fetched too, since an item consists of three arguments.
        va_copy(args, items);
        const void* data = va_arg(args, const void*);
        (void)va_arg(args, unsigned int);
        (void)va_arg(args, int);
        va_end(args);
        memcpy(&first, data, sizeof first);
    }
    snprintf(line, sizeof line, "%d %X %X %u %X %u %u %u %d %u", fac != nullptr, funcId, calledId,
             rcOrErrno, code, probe, level, kind, count, first);
    g_callbackRecords.push_back(line);
    // A value no log function would give by itself, so a test can see that the callback's result
    // is handed back to the caller.
    return 0x1234;
}

EcfErrorCode otherCallback(OSSLogFac*, EcfFunctionId, EcfFunctionId, uint32_t, EcfErrorCode,
                           uint32_t, uint32_t, uint32_t, int32_t, va_list)
{
    return 0;
}

TEST_F(LogFacTest, ALogCallbackTakesEveryRecordAndCanOnlyBeCleared)
{
    openDefault();
    ASSERT_EQ(ossGetZIDeLogCallback(), nullptr);
    // Setting a callback returns the one in place before. While one is installed, another is
    // refused: the second call returns the first callback and changes nothing. To replace it, the
    // callback has to be cleared with null first.
    EXPECT_EQ(ossSetZIDeLogCallback(&recordingCallback), nullptr);
    EXPECT_EQ(ossSetZIDeLogCallback(&otherCallback), &recordingCallback);
    EXPECT_EQ(ossGetZIDeLogCallback(), &recordingCallback);

    const uint32_t value = 77;
    g_callbackRecords.clear();
    EXPECT_EQ(ossLog(nullptr, ECF_FID_ossSleep, ECF_TIMEOUT, 10, 4, 1, OSS_ITEM_UINT(value)),
              0x1234u);
    EXPECT_EQ(ossLogRC(nullptr, ECF_FID_oss_copy, ECF_FID_OSSHFile_read, ECF_FILE_EOF, 0, 40, 5,
                       0),
              0x1234u);
    EXPECT_EQ(ossLogSysRC(nullptr, ECF_FID_OSSHFile_open, ECF_SYSCALL_open, ENOENT,
                          ECF_FILE_DOESNT_EXIST, 100, 5, -1 & static_cast<int32_t>(0x80000001u),
                          OSS_ITEM_UINT(value)),
              0x1234u);
    // The fields are: facility given, function, called function, return code or error number,
    // code, probe, level, kind, count, first item. The first field is 0 because the null facility
    // is passed on as it is. The kind is 1, 2 or 6 depending on the log function used. 2415919137
    // is 0x90000021 in decimal, and -2147483647 is the mask 0x80000001, which announces one item.
    EXPECT_EQ(g_callbackRecords,
              (std::vector<std::string>{"0 81A0085 0 0 90000013 10 4 1 1 77",
                                        "0 81A0024 81A0007 2415919137 0 40 5 2 0 0",
                                        "0 81A0002 814002B 2 9000001A 100 5 6 -2147483647 77"}));
    EXPECT_EQ(ossSetZIDeLogCallback(nullptr), &recordingCallback);
    EXPECT_EQ(ossGetZIDeLogCallback(), nullptr);
    // Without the callback the records go to the facility again.
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(ossLog(nullptr, ECF_FID_ossSleep, 0, 10, 4, 0), 0u);
    EXPECT_EQ(records().size(), 1u);
}

uint32_t nodeSeven()
{
    return 7;
}
uint32_t nodeNine()
{
    return 9;
}
// Read through diagLevel, so changing it between two records changes the level the second one is
// filtered by.
uint16_t g_diagLevel = 0;
void diagLevel(uint16_t* level)
{
    *level = g_diagLevel;
}

TEST_F(LogFacTest, TheFirstNodeAndDiagnosticLevelCallbacksWin)
{
    // These callbacks stay for the life of a process: set them in a child.
    const std::string path = path_;
    // Every step returns its own number on failure, so the result seen by the parent names the
    // step that went wrong. The path is captured by value as a local copy, since a lambda cannot
    // capture the fixture's member directly.
    const int result = zurtest::runInChild([path]() {
        if (ossGetNodeNum() != 0) return 1;
        ossSetNodeNumCallback(&nodeSeven);
        ossSetNodeNumCallback(&nodeNine);
        // Null does not clear this callback, unlike the log callback; the first one set,
        // nodeSeven, stays in force.
        ossSetNodeNumCallback(nullptr);
        if (ossGetNodeNum() != 7) return 2;

        OSSLogFac fac = {};
        // Opened at level 1, at which a record of level 5 would be dropped. If it appears in the
        // file, the callback's level was used.
        const OSSLogFacOpenParam param = openParam(path, 1, OSS_LOG_DEST_FILE);
        if (ossLogFacOpen(&param, &fac) != 0) return 3;
        g_diagLevel = 5;
        ossSetDiagLevelCallback(&diagLevel);
        ossSetDiagLevelCallback(nullptr);
        // The callback's level replaces the facility's before filtering.
        if (ossLog(&fac, ECF_FID_ossSleep, 0, 10, 5, 0) != 0) return 4;
        if (fac.level != 5) return 5;
        g_diagLevel = 3;
        // Returns 0 although level 3 now filters the record out. That is why the parent reads the
        // file afterwards and expects probe 10 alone.
        if (ossLog(&fac, ECF_FID_ossSleep, 0, 20, 5, 0) != 0) return 6;
        if (fac.level != 3) return 7;
        return 0;
    });
    EXPECT_EQ(result, 0);
    const std::vector<LogRecord> written = records();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].probe, 10u);
}

// ---- hex dumps outside records -----------------------------------------------------------

TEST(HexDump, LinesByFlags)
{
    const unsigned char data[16] = {'A', 'B', 0, 'C', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 'y', 'z'};
    // The bytes of 0x12345678 as a little-endian machine stores them. Dumped as a value they are
    // printed from the last to the first, and the first two alone give 0x5678.
    const unsigned char word[4] = {0x78, 0x56, 0x34, 0x12};
    struct Case {
        const char* name;
        const unsigned char* data;
        uint32_t count;
        uint32_t flags;
        std::string line;
    };
    const std::string pad43(43, ' ');
    // Outside records the bytes are grouped in pairs: 8 * 4 digits + 7 blanks = 39, and four more
    // blanks put the characters at column 43. "4142 00" is 7 long and gets 36 blanks, "0x12345678"
    // is 10 long and gets 33. The characters keep memory order even when the number is reversed.
    // Three bytes form no value, so the flag has no effect on them.
    const Case cases[] = {
        {"sixteen bytes", data, 16, 0,
         "4142 0043 0102 0304 0506 0708 090A 797A    AB.C..........yz\n"},
        {"three bytes", data, 3, 0, "4142 00" + std::string(36, ' ') + "AB.\n"},
        {"no characters", data, 3, OSS_HEXDUMP_NO_CHARS, "4142 00\n"},
        {"four-byte value", word, 4, OSS_HEXDUMP_VALUE,
         "0x12345678" + std::string(33, ' ') + "xV4.\n"},
        {"two-byte value", word, 2, OSS_HEXDUMP_VALUE | OSS_HEXDUMP_NO_CHARS, "0x5678\n"},
        {"one-byte value", word, 1, OSS_HEXDUMP_VALUE | OSS_HEXDUMP_NO_CHARS, "0x78\n"},
        {"value flag with three bytes", word, 3, OSS_HEXDUMP_VALUE | OSS_HEXDUMP_NO_CHARS,
         "7856 34\n"},
        {"nothing", data, 0, 0, "\n"},
    };
    for (const Case& c : cases) {
        char line[OSS_HEXDUMP_LINE_SIZE];
        const uint32_t length = ossHexDumpLine(line, c.data, c.count, c.flags);
        EXPECT_EQ(std::string(line), c.line) << c.name;
        // The returned length includes the newline but not the terminator.
        EXPECT_EQ(length, c.line.size()) << c.name;
    }
    const uint64_t eight = 0x0102030405060708ull;
    char line[OSS_HEXDUMP_LINE_SIZE];
    ossHexDumpLine(line, &eight, 8, OSS_HEXDUMP_VALUE | OSS_HEXDUMP_NO_CHARS);
    EXPECT_STREQ(line, "0x0102030405060708\n");
}

TEST(HexDump, AddressPrefixAtFullWidth)
{
    const unsigned char data[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
                                    'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};
    char line[OSS_HEXDUMP_LINE_SIZE];
    const uint32_t length = ossHexDumpLine(line, data, 16, OSS_HEXDUMP_ADDRESS);
    char address[32];
    // Two digits for each byte of a pointer, padded with zeros: 16 digits in a 64-bit build make a
    // prefix of 2 + 16 + 3 = 21 characters, so the characters start at column 64 there.
    snprintf(address, sizeof address, "0x%0*llX : ", static_cast<int>(2 * sizeof(void*)),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(data)));
    const std::string expected = std::string(address) +
                                 "6162 6364 6566 6768 696A 6B6C 6D6E 6F70    abcdefghijklmnop\n";
    EXPECT_EQ(std::string(line), expected);
    EXPECT_EQ(length, expected.size());
    // The characters start at column 43 after the prefix (56 in the 32-bit build).
    EXPECT_EQ(expected.find("abcdefghijklmnop"), 43 + strlen(address));
    EXPECT_LE(length, OSS_HEXDUMP_LINE_COLUMNS);
}

TEST(HexDump, ToBufferStopsBeforeALineThatDoesNotFit)
{
    // Forty bytes give two full lines of 60 characters and one of 52 for the remaining eight, in
    // which 24 blanks keep the characters in column 43.
    const std::string data(40, 'Q');
    const std::string line16 = "5151 5151 5151 5151 5151 5151 5151 5151    QQQQQQQQQQQQQQQQ\n";
    const std::string line8 = "5151 5151 5151 5151" + std::string(24, ' ') + "QQQQQQQQ\n";
    struct Case {
        const char* name;
        uint32_t length;
        uint32_t size;
        const char* prefix;
        std::string text;
    };
    // Lines are written whole or not at all. A size of 62 leaves 2 after the first line, so the
    // output ends there. At 121 one line is expected as well, although two lines and a terminator
    // add up to that number, so a second line needs still more room.
    const Case cases[] = {
        {"all lines", 40, 4096, nullptr, line16 + line16 + line8},
        {"with a prefix", 40, 4096, ">> ", ">> " + line16 + ">> " + line16 + ">> " + line8},
        {"room for one line and two more characters", 40,
         static_cast<uint32_t>(line16.size() + 2), nullptr, line16},
        {"one character short of a second line", 40,
         static_cast<uint32_t>(2 * line16.size() + 1), nullptr, line16},
        {"no room at all", 40, 10, nullptr, ""},
        {"nothing to dump", 0, 4096, nullptr, ""},
    };
    for (const Case& c : cases) {
        // Filled with a visible character, so the empty results show that a terminator is written
        // even when no line fits.
        std::vector<char> out(c.size, 'Z');
        ossHexDumpToBuffer(data.data(), c.length, out.data(), c.size, c.prefix, 0);
        EXPECT_EQ(std::string(out.data()), c.text) << c.name;
    }
    ossHexDumpToBuffer(data.data(), 40, nullptr, 100, nullptr, 0);  // does nothing
    char one = 'Z';
    // With a size of 0 not even the terminator may be written, so the byte has to keep its value.
    ossHexDumpToBuffer(data.data(), 40, &one, 0, nullptr, 0);
    EXPECT_EQ(one, 'Z');
}

}  // namespace
