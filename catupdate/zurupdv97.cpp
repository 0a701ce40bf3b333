// zurupdv97.cpp - the catalogue updater: brings one database's system
// catalogue up to fix-pack level 9070400.
//
// The driver checks the user's authority, starts the instance when it is
// down, connects, binds the program's package, reads the catalogue's level
// and then either repairs the data-partition rows (-i) or runs the ordered
// step groups, each its own unit of work, before recording the version
// row.  Every run that got past the instance start ends with the end
// sequence: unset the service request, stop using the database, stop an
// instance started here, and print the final line.  The status is the exit
// status.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "UpdSql.h"
#include "UpdSteps.h"
#include "ossString.h"
#include "sqlda.h"
#include "zurenv.h"
#include "zursql.h"

namespace {

// Databases below this level also get the national character check. One at 9070300 skips the check
// but still runs the routine, view and module groups, which are bound to kLevelCurrent.
constexpr int32_t kLevelNationalCheck = 9070200;
constexpr int32_t kLevelCurrent = 9070400;
constexpr const char kBindFile[] = "zurupdv97.bnd";
constexpr size_t kPathSize = 1024;
constexpr size_t kMessageSize = 1024;

// Run state, held for the life of the process (one thread).
struct RunState {
    // Each of the three sizes includes the terminator, so a database name has at most 8
    // characters. takeValue enforces the limits through sizeof.
    char dbname[9] = "";
    char userid[31] = "";
    char password[65] = "";
    bool haveUser = false;
    bool havePassword = false;
    bool force = false;
    bool fixOnly = false;
    bool startedHere = false;
    int32_t currentLevel = kLevelCurrent;
    int32_t restrictAccess = 0;
    // Zero means success. Whatever stands here when endSequence runs selects the final line, and
    // main turns the same value into the exit status.
    int32_t status = 0;
};
RunState run;

const char* const kUsage[] = {
    "",
    "  zurupdv97 -d <dbname> [-u <userid> -p <password>] [-a] [-i] [-h] ",
    "",
    "     -d <dbname>   : database name (maximum of 8 characters) ",
    "     -u <userid>   : userid for database connection; must be used with -p ",
    "     -p <password> : password for database connection; must be used with -u ",
    "     -a            : forces all functions to be run",
    "     -i            : fix INDEX_TBSPACEID column in SYSCAT.DATAPARTITIONS",
    "                     (no other database updates will be applied)",
    "     -h            : display help information",
    "",
};

void printUsage() {
    for (const char* line : kUsage) std::printf("%s\n", line);
    std::fflush(stdout);
}

// The banner goes to standard error, which keeps standard output to the messages, the usage text
// and the final line.
void printBanner() {
    std::fprintf(stderr,
                 "+--------------------------------------------------------------+\n"
                 "| zurupdv97 - system catalogue updater                         |\n"
                 "| Brings a database's system catalogue to fix-pack level 9.7.4 |\n"
                 "+--------------------------------------------------------------+\n"
                 "| Part of the ZUR server tools. All rights reserved.           |\n"
                 "+--------------------------------------------------------------+\n");
}

// Formats the text and hands it to dumpMessage; with print set it also appears on standard output
// behind "MESSAGE: ". Arguments are taken by value, so arrays such as run.dbname arrive as
// pointers. The compiler does not check them against the format here, hence the casts to long
// where callers use %ld.
template <typename... Args>
void message(int sqlcaFlag, int probe, bool print, const char* format, Args... args) {
    char text[kMessageSize];
    ossSnprintf(text, sizeof text, format, args...);
    dumpMessage(text, sqlcaFlag, probe, print);
}

// The status of a failure whose report names the SQLCODE: a failure never
// reads as success, so a zero SQLCODE gives the call's own non-zero
// result, or -1.
int32_t failureStatus(int32_t sqlcode, int64_t result) {
    // For example, SQLCODE -901 with result 9 gives -901, SQLCODE 0 with result -5 gives -5, and 0
    // with 0 gives -1.
    if (sqlcode != 0) return sqlcode;
    if (result != 0) return static_cast<int32_t>(result);
    return -1;
}

// Copies a value into a field of capacity bytes; false when it is empty,
// begins with "-" or does not fit.
bool takeValue(const char* value, char* field, size_t capacity) {
    size_t length = std::strlen(value);
    // With the 9-byte database field, "SAMPLE" copies 7 bytes including the terminator, while a
    // name of 9 characters is refused. Refusing a leading "-" stops "-d -a" from taking the next
    // option as the name.
    if (length == 0 || value[0] == '-' || length > capacity - 1) return false;
    std::memcpy(field, value, length + 1);
    return true;
}

enum class Options { Run, Usage, Help };

// Reads the command line into the run state.  The password's command-line
// copy is blanked as soon as it is read, so that process listings no longer
// show it.
Options readOptions(int argc, char** argv) {
    bool haveDb = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Options are exactly one letter, so "-ai" is refused. The tests run left to right and
        // stop at the terminator, so no byte behind the end of a short argument is read.
        if (arg[0] != '-' || arg[1] == '\0' || arg[2] != '\0') return Options::Usage;
        char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])));
        switch (letter) {
        case 'a': run.force = true; break;
        case 'i': run.fixOnly = true; break;
        // Letters count in either case: -D is the same as -d. The cast to unsigned char is needed
        // because tolower is undefined for other negative values.
        case 'h': return Options::Help;
        case 'd':
        case 'u':
        case 'p': {
            // One pointer lets the three options with a value share this block. A repeated option,
            // or one that is last on the line and has no value, is refused; the flag is set only
            // after the value was accepted.
            bool* seen = letter == 'd' ? &haveDb : letter == 'u' ? &run.haveUser : &run.havePassword;
            if (*seen || i + 1 >= argc) return Options::Usage;
            char* value = argv[++i];
            bool ok = letter == 'd'   ? takeValue(value, run.dbname, sizeof run.dbname)
                      : letter == 'u' ? takeValue(value, run.userid, sizeof run.userid)
                                      : takeValue(value, run.password, sizeof run.password);
            // This has to come after takeValue has copied the value and before the check of ok, so
            // that a password refused for its length is blanked as well.
            if (letter == 'p') std::memset(value, 0, std::strlen(value));
            if (!ok) return Options::Usage;
            *seen = true;
            break;
        }
        default: return Options::Usage;
        }
    }
    // A database name is required, and -u and -p are valid only together.
    if (!haveDb || run.haveUser != run.havePassword) return Options::Usage;
    return Options::Run;
}

// Rolls back a failed step's work (status non-zero) or commits it; true
// when the run must stop.
bool commitWork(int* status, int step) {
    // The caller's status is an output too: when the commit fails it receives the SQLCODE, so
    // passing &run.status makes that failure the result of the run.
    if (*status != 0) {
        // This is reported before the rollback, which sets updSqlca anew. The number printed after
        // "on line" is the step constant from the caller, such as 924 for the catalogue index, and
        // the tests compare it literally.
        message(1, step, true, "Rolling back work due to sqlcode: %d on line %d.", updSqlca.sqlcode, step);
        // A failing rollback is only reported; the status keeps the step's own failure.
        if (sqlRollback() < 0) message(1, 2153, true, "rollback with sqlcode: %d.", updSqlca.sqlcode);
        return true;
    }
    if (sqlCommit() < 0) {
        message(1, 2164, true, "commit work with sqlcode: %d.", updSqlca.sqlcode);
        *status = updSqlca.sqlcode;
        return true;
    }
    return false;
}

// Sends a service request of code with count and descriptor; returns the
// call's result.
int serviceRequest(int16_t code, int16_t count, int32_t length, sqlda* da) {
    sqleRDSdiagInfo request{code, count, length, da};
    return sqlerds(&request, &updSqlca);
}

// Finds the highest recorded level by sorting descending on the absolute value, so a row of
// -9070300 counts as 9070300. A failure here does not stop the run but widens it to all step
// groups.
void readLevel() {
    static const QueryStages kStages = {{"Failed to prepare statement", "Failed to open cursor",
                                         "Failed to fetch versionnumber", "Failed to close the cursor"},
                                        {2366, 2376, 2388, 2398}};
    bool ok;
    // This looks at the SQLCODE left by the trap call at the end of connectAndBind. That method
    // stops only on negative codes, so a positive one gets here and takes the failure path.
    if (updSqlca.sqlcode != 0) {
        dumpMessage("Failed to declare FETCH_FIXPAK cursor", 1, 2352, true);
        ok = false;
    } else {
        ok = queryOneInteger(kSectionLevel,
                             "WITH ABSTABLE AS (SELECT ABS(VERSIONNUMBER) AS VERSION FROM RURORU.SYSVERSIONS) "
                             "SELECT VERSION FROM ABSTABLE ORDER BY VERSION DESC",
                             &run.currentLevel, kStages);
    }
    // The level is reset because the failed query may have touched it. With force set runSteps no
    // longer depends on it, and the zero status keeps the failed read from becoming the run's
    // result.
    if (!ok) {
        run.currentLevel = kLevelCurrent;
        dumpMessage("WARNING: Failed to identify current database release level.\nAll zurupdv97 updates will be "
                    "made instead of only current  fixpak specific updates.",
                    0, 748, true);
        run.status = 0;
        run.force = true;
    }
}

// Gives partitions whose index table space is 0 the table space of their data, leaving out the
// catalogue schemas listed. It replaces the step groups under -i, and the level row is not
// touched.
void fixDataPartitions() {
    sqlExecuteImmediate(
        "UPDATE RURORU.SYSDATAPARTITIONS SET    INDEX_TBSPACEID = TBSPACEID WHERE  INDEX_TBSPACEID  = 0          "
        "AND TBSPACEID       IS NOT NULL   AND TABSCHEMA NOT IN ('RURORU', 'SYSCAT', 'SYSSTAT', 'RURORUADM', "
        "'SYSCATV82')");
    // The row count has to be saved now, because the commit inside commitWork overwrites updSqlca.
    int32_t rows = updSqlca.sqlerrd[2];
    // SQLCODE 100 means that no row matched. That is a success here, so a second run with -i
    // commits and reports its count instead of failing.
    int status = updSqlca.sqlcode == 100 ? 0 : updSqlca.sqlcode;
    run.status = status;
    if (!commitWork(&status, 782)) message(0, 791, true, "SYSCAT.DATAPARTITIONS had %d rows successfully updated.", rows);
    // Taken again after commitWork, which stores the SQLCODE of a failed commit in the local
    // status.
    run.status = status;
}

// zurCfgGet writes the value through the pointer in param straight into run.restrictAccess, which
// runSteps later passes to the routine, view and module steps. Any non-zero SQLCODE counts as a
// failure, positive ones included.
int readRestrictAccess() {
    zurCfgParam param{852, reinterpret_cast<char*>(&run.restrictAccess), 0};
    zurCfgStruct request{1, &param, ZUR_CFG_DATABASE, run.dbname};
    int rc = zurCfgGet(9070000, &request, &updSqlca);
    if (rc != 0 || updSqlca.sqlcode != 0) {
        message(1, 815, true, "Error getting RESTRICT_ACCESS DB Configuration parm, with rc=%d", rc);
        run.status = failureStatus(updSqlca.sqlcode, rc);
        return run.status;
    }
    return 0;
}

// Creates the index and then announces it by a service request. Nothing is committed in between,
// so a non-zero return makes commitWork undo the CREATE INDEX as well. An index that already
// exists ends the step with success, which makes repeated runs harmless.
int addCatalogIndexes() {
    char stmt[512];
    ossSnprintf(stmt, sizeof stmt, "SELECT COUNT(*) FROM RURORU.SYSINDEXES WHERE CREATOR = '%s' AND NAME = '%s'",
                "RURORU", "INDROUTINES12");
    bool exists = false;
    int rc = checkObjectExist("RURORU", "INDROUTINES12", stmt, &exists);
    if (rc != 0) {
        message(0, 2628, true, "Error checking existence of system index : %s.%s", "RURORU", "INDROUTINES12");
        return rc;
    }
    if (exists) {
        logText("Catalog index already exists, nothing generated", 2699);
        return 0;
    }
    if (sqlExecuteImmediate("CREATE UNIQUE INDEX RURORU.INDROUTINES12 on  RURORU.SYSROUTINES  (ROUTINEMODULEID "
                            "ASC, ROUTINE_ID ASC) DISALLOW REVERSE SCANS COMPRESS NO") != 0) {
        dumpMessage("Error issuing CREATE INDEX statement", 1, 2639, true);
        // The step's own code, not the SQLCODE: after SQLCODE -551 the rollback message shows -551
        // while the run exits with 253.
        return -3;
    }
    // Ties the literal 128 in sqldabc and in the request's length to the real size of a
    // two-variable descriptor; a changed layout stops the build.
    static_assert(SQLDASIZE(2) == 128, "the index descriptor is 128 bytes");
    sqlda* da = static_cast<sqlda*>(std::calloc(1, SQLDASIZE(2)));
    if (da == nullptr) {
        dumpMessage("Unable to allocate memory for sqlda.", 1, 2649, true);
        return -3;
    }
    // The descriptor holds pointers to these arrays and no copies, so they must outlive the
    // request. Indicators of 0 mark both values as not null, and the lengths set below are 6 and
    // 13, without terminators.
    static char creator[] = "RURORU";
    static char index[] = "INDROUTINES12";
    static int16_t indicators[2] = {0, 0};
    std::memcpy(da->sqldaid, "SQLDA   ", 8);
    da->sqldabc = 128;
    da->sqln = 2;
    da->sqld = 2;
    da->sqlvar[0].sqltype = SQL_TYP_VARCHAR;
    da->sqlvar[0].sqllen = static_cast<int16_t>(std::strlen(creator));
    da->sqlvar[0].sqldata = creator;
    da->sqlvar[0].sqlind = &indicators[0];
    // The second entry begins where a descriptor for one variable ends, so its offset is
    // SQLDASIZE(1).
    sqlvar* second = reinterpret_cast<sqlvar*>(reinterpret_cast<char*>(da) + SQLDASIZE(1));
    second->sqltype = SQL_TYP_VARCHAR;
    second->sqllen = static_cast<int16_t>(std::strlen(index));
    second->sqldata = index;
    second->sqlind = &indicators[1];
    int result = serviceRequest(21, 1, 128, da);
    // Released before the outcome is examined, so none of the returns below has to do it.
    std::free(da);
    // Tested ahead of the result, so this SQLCODE gets its own message even when the call returned
    // 0.
    if (updSqlca.sqlcode == -270) {
        dumpMessage("Not supported from non-catalog node.", 1, 2682, true);
        return -270;
    }
    if (result != 0) {
        message(1, 2689, true, "failed to add catalog indexes: rc = %d ", result);
        return failureStatus(updSqlca.sqlcode, result);
    }
    return 0;
}

// Records level 9070400 with the build level, but only when no row is that high yet. It runs last,
// so a run stopped earlier keeps its old level and the next run repeats the step groups.
int updateVersionNumber() {
    static const QueryStages kStages = {{"failed to prepare statement", "failed to open cursor",
                                         "failed to fetch versionnumber", "failed to close the cursor"},
                                        {2473, 2483, 2495, 2505}};
    if (updSqlca.sqlcode != 0) {
        dumpMessage("failed to declare cursor", 1, 2450, true);
        return updSqlca.sqlcode;
    }
    // An empty version table has no highest version (null): the row is
    // then written like for any older level.
    int32_t highest = 0;
    int16_t isNull = 0;
    if (!queryOneInteger(kSectionMaxVersion, "SELECT MAX(VERSIONNUMBER) FROM RURORU.SYSVERSIONS", &highest, kStages,
                         &isNull))
        return failureStatus(updSqlca.sqlcode, -1);
    if (isNull < 0) highest = 0;
    // Stops repeated runs, forced ones too, from adding a second row. Unlike readLevel this
    // compares signed numbers: a table holding only -9070400 reads as current there, yet is below
    // the limit here and gets the new row.
    if (highest >= kLevelCurrent) return 0;
    sqlLevelInfo info{};
    int rc = sqleGetLevelInfo(0x09010000, &info);
    if (rc != 0) {
        dumpMessage("Failed to retrieve build level", 0, 2522, true);
        return rc;
    }
    // Copies exactly 32 bytes and adds the terminator itself, so the field need not be terminated.
    char buildLevel[33];
    std::memcpy(buildLevel, info.buildLevel, 32);
    buildLevel[32] = '\0';
    // The first marker takes the level and the second the build level, in the order of the
    // arguments to sqlExecuteVersionInsert.
    if (sqlPrepare(kSectionInsertVersion, "INSERT INTO RURORU.SYSVERSIONS VALUES(?, CURRENT TIMESTAMP, USER, ?)") != 0) {
        dumpMessage("Failed to prepare statement", 1, 2537, true);
        return updSqlca.sqlcode;
    }
    if (sqlExecuteVersionInsert(kLevelCurrent, buildLevel) != 0) {
        dumpMessage("Failed to execute statement", 1, 2547, true);
        return updSqlca.sqlcode;
    }
    // The row is committed here already; the commitWork call that follows in runSteps then commits
    // again with no new change.
    sqlCommit();
    return updSqlca.sqlcode < 0 ? updSqlca.sqlcode : 0;
}

// The update steps; returns when a step stops the run.
void runSteps() {
    // The status is already set and no update has been made, so there is nothing to roll back.
    if (readRestrictAccess() != 0) return;
    if (run.force || run.currentLevel < kLevelNationalCheck) {
        run.status = checkNationalCharacterTypes();
        if (commitWork(&run.status, 848)) return;
    }
    if (run.force || run.currentLevel < kLevelCurrent) {
        run.status = addSysRoutines(run.restrictAccess);
        if (commitWork(&run.status, 870)) return;
        run.status = addSysViews(sysViewsBasedOnUdfsStmt, run.restrictAccess);
        if (commitWork(&run.status, 883)) return;
        run.status = addSysModules(run.restrictAccess);
        if (commitWork(&run.status, 896)) return;
        run.status = addSysViews(sysViewsStmt, run.restrictAccess);
        if (commitWork(&run.status, 909)) return;
    }
    // Not bound to the level: a database already at 9070400 still gets the index if it lacks it.
    run.status = addCatalogIndexes();
    if (commitWork(&run.status, 924)) return;
    run.status = updateVersionNumber();
    commitWork(&run.status, 935);
}

// The authority check; false (status set) when it failed.
bool checkAuthority() {
    uint32_t auth = sqlex_get_user_authinfo(1, 1, 1, 1, nullptr, &updSqlca);
    // Only this bit decides. If the SQLCODE is 0 the status becomes the returned value itself,
    // which cannot be zero because the bit is set.
    if (auth & 0x40000000u) {
        dumpMessage("User authority check failed.", 1, 534, true);
        run.status = failureStatus(updSqlca.sqlcode, static_cast<int32_t>(auth));
        return false;
    }
    return true;
}

// Starts the instance when it is down; false (status set) when it could
// not be started, which ends the run at once.
bool startInstance() {
    int rc = sqlestar_api();
    if (rc == 0) {
        run.status = 0;
        run.startedHere = true;
        return true;
    }
    // These two results let the run go on, but startedHere stays false, so endSequence will not
    // stop an instance that this run did not start.
    if (rc == -1026 || rc == -1092) {
        run.status = 0;
        return true;
    }
    dumpMessage("Starting database manager failed.", 0, 558, true);
    run.status = rc;
    return false;
}

// Connect, bind, service request and trap setting.  False when the run
// goes to the end sequence.
bool connectAndBind() {
    message(0, 568, false, "zurupdv97 processing starting for database '%s'.", run.dbname);
    int rc = sqleStartUsingDatabase(run.dbname, 'S', 10, 0, run.haveUser ? run.userid : nullptr,
                                    run.haveUser ? run.password : nullptr, nullptr, nullptr, nullptr, &updSqlca,
                                    nullptr, 0);
    // The password has served its one purpose.
    std::memset(run.password, 0, sizeof run.password);
    // Either sign of failure is enough. A result of 7 with SQLCODE 0 prints sqlcode = 0 and ends
    // with status 7.
    if (rc != 0 || updSqlca.sqlcode < 0) {
        message(1, 611, true, "Connect to database '%s' failed with sqlcode = %ld. \n", run.dbname,
                static_cast<long>(updSqlca.sqlcode));
        run.status = failureStatus(updSqlca.sqlcode, rc);
        return false;
    }
    char instancePath[kPathSize] = "";
    // A failure here is only logged, because the second bind attempt below does not use the path.
    int pathRc = sqloInstancePath(-1, instancePath);
    if (pathRc != 0) {
        message(0, 631, false, "Problem with the instance/install path, rc = %ld", static_cast<long>(pathRc));
        message(0, 634, false, "Instance/Install path found : %.*s", 1023, instancePath);
    }
    char bindPath[kPathSize] = "";
    // Appends each piece at the current end within the space that remains, and skips it once the
    // buffer is full. The cast gives all pieces the type const char*, which the braced list needs
    // to deduce one element type.
    for (const char* piece : {static_cast<const char*>(instancePath), "/", "bnd", "/", kBindFile}) {
        size_t used = std::strlen(bindPath);
        if (used < kPathSize - 1) ossSnprintf(bindPath + used, kPathSize - used, "%s", piece);
    }
    bindPath[kPathSize - 1] = '\0';
    sqlopt options{};
    options.header.allocated = 1;
    options.header.used = 0;
    options.option[0].type = 27;
    rc = sqlabndx(bindPath, nullptr, &options, &updSqlca);
    if (updSqlca.sqlcode < 0) {
        if (rc != 0)
            message(1, 664, false, "Attempt #1 for binding %s to database '%s' failed with rc = '%d' and SQLCA:",
                    kBindFile, run.dbname, rc);
        else
            message(1, 664, false, "Attempt #1 for binding %s to database '%s' failed with SQLCA:", kBindFile,
                    run.dbname);
        // The second attempt passes the bare file name. The first failure went only to the log; if
        // this one fails too, it is also printed.
        rc = sqlabndx(kBindFile, nullptr, &options, &updSqlca);
        if (updSqlca.sqlcode < 0) {
            if (rc != 0) {
                std::printf("Binding %s failed with rc = %d \n", kBindFile, rc);
                message(1, 693, false, "Attempt #2 for binding %s to database '%s' failed with rc = '%d' and SQLCA:",
                        kBindFile, run.dbname, rc);
                // Here the call's result goes before the SQLCODE, the reverse of failureStatus.
                run.status = rc;
            } else {
                std::printf("Binding %s failed with sqlcode = %ld \n", kBindFile, static_cast<long>(updSqlca.sqlcode));
                message(1, 693, false, "Attempt #2 for binding %s to database '%s' failed with SQLCA:", kBindFile,
                        run.dbname);
                run.status = updSqlca.sqlcode;
            }
            std::fflush(stdout);
            return false;
        }
    }
    // Code 2 sets the service request and code 3 in endSequence unsets it. Failures are logged
    // without being printed, so the user sees only the final line.
    rc = serviceRequest(2, 0, 0, nullptr);
    if (rc != 0) {
        message(1, 723, false, "Failed to submit RDS set service request with rc = '%d'.", rc);
        run.status = rc;
        return false;
    }
    if (updSqlca.sqlcode < 0) {
        dumpMessage("Failed to submit RDS set service request", 1, 723, false);
        run.status = updSqlca.sqlcode;
        return false;
    }
    DQP_EnableDisableTrap_api(3, &updSqlca);
    if (updSqlca.sqlcode < 0) {
        dumpMessage("DQP_EnableDisableTrap_api failed", 1, 732, true);
        run.status = updSqlca.sqlcode;
        return false;
    }
    return true;
}

// Also runs after failures that came before the connection, or before the options were read, when
// the database name is still empty. Its own failures are logged and leave run.status alone, so a
// finished update is not reported as failed.
void endSequence() {
    int rc = serviceRequest(3, 0, 0, nullptr);
    if (rc != 0 || updSqlca.sqlcode < 0) dumpMessage("Failed to submit RDS unset service request.", 1, 953, false);
    sqlestpd(&updSqlca);
    if (updSqlca.sqlcode < 0) dumpMessage("Stop using database failed with SQLCA:", 1, 960, false);
    if (run.startedHere) {
        // A separate sqlca leaves updSqlca as sqlestpd set it.
        sqlca stopCa{};
        sqlestop_api(&stopCa);
    }
    char text[kMessageSize];
    if (run.status == 0) {
        ossSnprintf(text, sizeof text, "zurupdv97 completed successfully for database '%s'.", run.dbname);
        dumpMessage(text, 0, 973, false);
    } else {
        ossSnprintf(text, sizeof text, "zurupdv97 processing failed for database '%s'.", run.dbname);
        dumpMessage(text, 1, 979, false);
    }
    // Printed directly and not through dumpMessage, so the line has no "MESSAGE: " prefix. The
    // tests expect the blank before the newline.
    std::printf("%s \n", text);
    std::fflush(stdout);
}

// The exit status: the status's low eight bits, except that a failure
// whose low eight bits are 0 exits with 255 so that it never reads as
// success.
int exitStatus(int32_t status) {
    // The unsigned cast gives the two's complement bits: -1042 becomes 238 and -1 becomes 255. A
    // status of -1024 has low bits of 0 and is raised to 255.
    int low = static_cast<int>(static_cast<uint32_t>(status) & 0xFFu);
    return status != 0 && low == 0 ? 255 : low;
}

// Returns the full status; main narrows it. Usage and help return without the end sequence, and so
// does a failed instance start, while every other path goes through endSequence.
int runProgram(int argc, char** argv) {
    printBanner();
    int rc = sqlo_create_init_app_data(0x8E8215);
    if (rc < 0) {
        message(0, 286, true, "Failed to intialize application data, rc = %d", rc);
        run.status = rc;
        endSequence();
        return run.status;
    }
    rc = sqleInitApplicationEnvironment(nullptr, nullptr, nullptr, &updSqlca);
    if (rc < 0 || updSqlca.sqlcode < 0) {
        message(1, 294, true, "Failed to intialize application environment, rc = %d", rc);
        run.status = failureStatus(updSqlca.sqlcode, rc);
        endSequence();
        return run.status;
    }
    // Checked after the two initialisation calls, so their failures are reported even when there
    // are no arguments.
    if (argc < 2) {
        printUsage();
        return 1;
    }
    switch (readOptions(argc, argv)) {
    case Options::Usage: printUsage(); return 1;
    case Options::Help: printUsage(); return 0;
    case Options::Run: break;
    }
    if (!checkAuthority()) {
        endSequence();
        return run.status;
    }
    if (!startInstance()) return run.status;
    // readLevel must follow a successful bind, as its query runs in a section of the program's
    // package. A false return has already set the status, so the flow falls through to the end
    // sequence.
    if (connectAndBind()) {
        readLevel();
        if (run.fixOnly)
            fixDataPartitions();
        else
            runSteps();
    }
    endSequence();
    return run.status;
}

}  // namespace

int main(int argc, char** argv) {
    return exitStatus(runProgram(argc, argv));
}
