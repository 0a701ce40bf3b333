// UpdSql.cpp - the catalogue updater's package call sequences and its
// diagnostic-log records.
#include "UpdSql.h"

#include <cstdio>
#include <cstring>

#include "zursql.h"

#ifndef ZURUPDV_CONSISTENCY_TOKEN
#error "the build gives the package's consistency token"
#endif

// Runs SQL through hand-written runtime call sequences and writes diagnostic-log records. A Call
// object brackets each sequence: it starts on construction, the function then supplies a statement
// text or data area where one is needed, sqlacall performs one operation, and the destructor stops
// the sequence. The sequences share updSqlca, so an outcome must be read or logged before the next
// one replaces it. queryOneInteger chains prepare, open, fetch and close and reports the stage
// that failed.
struct sqlca updSqlca;

namespace {

// The function identifier of every record of the program (sqlrl_zurupdv).
constexpr uint32_t kFunctionId = 0x1C900067u;
constexpr uint32_t kLogLevel = 3;
constexpr size_t kPrepareBufferSize = 32000;

// The program identifier that the bound package must match.
const sqla_program_id& programId() {
    // Built once, on first use; the static storage keeps the address given to sqlastrt valid for
    // every later sequence.
    static const sqla_program_id id = [] {
        sqla_program_id p;
        zurMakeProgramId(&p, "NULLID", "ZURUPDV", ZURUPDV_CONSISTENCY_TOKEN);
        return p;
    }();
    return id;
}

sqla_rtinfo runtimeInfo{};

// One call sequence: started on construction, stopped on destruction.
class Call {
public:
    Call() { sqlastrt(&programId(), &runtimeInfo, &updSqlca); }
    // A wrapper's return statement copies sqlcode before this destructor runs, so callers get the
    // value that stood before sqlastop.
    ~Call() { sqlastop(nullptr); }
    // A copy would stop the same sequence a second time.
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
};

void record(uint32_t type, const void* data, size_t length, int probe, int64_t rc, uint32_t level) {
    pdLog(1, kFunctionId, rc, static_cast<uint32_t>(probe), level, 1, type, length, data);
}

}  // namespace

void dumpMessage(const char* text, int sqlcaFlag, int probe, bool print) {
    record(kItemText, text, std::strlen(text), probe, 0, kLogLevel);
    if (print) {
        std::printf("MESSAGE: %s\n", text);
        std::fflush(stdout);
    }
    // Logs updSqlca as it stands at this moment, so a failure has to be reported before another
    // statement runs.
    if (sqlcaFlag != 0) record(kItemSqlca, &updSqlca, sizeof updSqlca, probe, 0, kLogLevel);
}

void dumpMessage(char* text, int sqlcaFlag, int probe, bool print) {
    // The cast selects the const overload; without it the call would resolve to this same function
    // and recurse without end.
    dumpMessage(static_cast<const char*>(text), sqlcaFlag, probe, print);
}

void logText(const char* text, int probe, int64_t returnCode) {
    record(kItemText, text, std::strlen(text), probe, returnCode, kLogLevel);
}

void logStatement(const char* text, int probe, int64_t returnCode, uint32_t level) {
    record(kItemStatement, text, std::strlen(text), probe, returnCode, level);
}

int32_t sqlExecuteImmediate(const char* text) {
    Call call;
    sqlastls(static_cast<uint16_t>(std::strlen(text)), text, nullptr);
    sqlacall(SQLA_EXECUTE_IMMEDIATE, kSectionExecute, 0, 0, nullptr);
    return updSqlca.sqlcode;
}

int32_t sqlPrepare(UpdSection section, const char* text) {
    static char buffer[kPrepareBufferSize];
    // Keeps at most 31999 characters. strncpy writes no terminator when the text fills that space,
    // so the last byte is set separately.
    std::strncpy(buffer, text, kPrepareBufferSize - 1);
    buffer[kPrepareBufferSize - 1] = '\0';
    Call call;
    sqlastls(static_cast<uint16_t>(std::strlen(buffer)), buffer, nullptr);
    sqlacall(SQLA_PREPARE, section, 0, 0, nullptr);
    return updSqlca.sqlcode;
}

int32_t sqlOpen(UpdSection section) {
    Call call;
    sqlacall(SQLA_OPEN, section, 0, 0, nullptr);
    return updSqlca.sqlcode;
}

int32_t sqlFetchInteger(UpdSection section, int32_t* value, int16_t* indicator) {
    Call call;
    // The nullable type code goes with an indicator; without one the column is described as a
    // plain INTEGER.
    sqla_setdata_list var{value, indicator,
                          static_cast<int16_t>(indicator ? SQL_TYP_NULLABLE(SQL_TYP_INTEGER) : SQL_TYP_INTEGER),
                          sizeof(int32_t)};
    sqlaaloc(SQLA_OUTPUT_DA, 1, section, nullptr);
    sqlasetdata(SQLA_OUTPUT_DA, 0, 1, &var, nullptr, nullptr);
    sqlacall(SQLA_FETCH, section, 0, SQLA_OUTPUT_DA, nullptr);
    return updSqlca.sqlcode;
}

int32_t sqlClose(UpdSection section) {
    Call call;
    sqlacall(SQLA_CLOSE, section, 0, 0, nullptr);
    return updSqlca.sqlcode;
}

int32_t sqlExecuteVersionInsert(int32_t version, const char* buildLevel) {
    static char level[33];
    // A build level of 40 characters is cut to its first 32; byte 33 is kept for the terminator.
    std::strncpy(level, buildLevel, 32);
    level[32] = '\0';
    Call call;
    sqla_setdata_list vars[2] = {
        {&version, nullptr, SQL_TYP_INTEGER, sizeof(int32_t)},
        {level, nullptr, SQL_TYP_CSTR, sizeof level},
    };
    // Room for both variables must exist before sqlasetdata fills entries 0 and 1.
    sqlaaloc(SQLA_INPUT_DA, 2, kSectionInsertVersion, nullptr);
    sqlasetdata(SQLA_INPUT_DA, 0, 2, vars, nullptr, nullptr);
    sqlacall(SQLA_EXECUTE, kSectionInsertVersion, SQLA_INPUT_DA, 0, nullptr);
    return updSqlca.sqlcode;
}

int32_t sqlCommit() {
    Call call;
    sqlacall(SQLA_COMMIT, 0, 0, 0, nullptr);
    return updSqlca.sqlcode;
}

int32_t sqlRollback() {
    Call call;
    sqlacall(SQLA_ROLLBACK, 0, 0, 0, nullptr);
    return updSqlca.sqlcode;
}

bool queryOneInteger(UpdSection section, const char* text, int32_t* value, const QueryStages& stages,
                     int16_t* indicator) {
    // The fetch goes into a local, so the caller's value stays untouched until the close has
    // succeeded as well.
    int32_t fetched = 0;
    int stage;
    // Every stage must return exactly 0: a warning, such as 100 for no row, fails the query just
    // as an error does.
    if (sqlPrepare(section, text) != 0) {
        stage = 0;
    } else if (sqlOpen(section) != 0) {
        stage = 1;
    } else if (sqlFetchInteger(section, &fetched, indicator) != 0) {
        stage = 2;
    } else if (sqlClose(section) != 0) {
        stage = 3;
    } else {
        *value = fetched;
        return true;
    }
    dumpMessage(stages.messages[stage], 1, stages.probes[stage], true);
    if (stage == 2) {
        // Closing the cursor overwrites updSqlca, so the fetch's outcome is saved and put back for
        // the caller, who reads the SQLCODE there.
        struct sqlca failed = updSqlca;
        sqlClose(section);
        updSqlca = failed;
    }
    return false;
}
