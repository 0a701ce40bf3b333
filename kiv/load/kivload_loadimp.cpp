// kivload_loadimp.cpp - the action text, invoke_LOAD and invoke_IMPORT.
#include "kivload_loadimp.h"

#include <cstring>
#include <string>
#include <vector>

#include "kivload_control.h"
#include "kivload_exec.h"
#include "kivload_export.h"
#include "kivload_files.h"
#include "kivload_probes.h"
#include "kivload_readback.h"
#include "kivload_state.h"
#include "kivload_util.h"
#include "ossSafeOpen.h"

namespace kivload {

// Builds the action text for the target table and fills that table by a load or an import.
// build_action_text has to succeed first, because both invoke functions wrap the text it leaves in
// sql_repl. Each of them fills a request structure made of pointers, calls the utility, and judges
// the outcome by its return code and the sqlcode. Input files are checked before and after the
// call, and a failed check counts as a failed run. Results go into the global rc as well as to the
// caller.
const char* const kMsgActionTooLong =
    "  ERR: The load or import action text is longer than %d characters (target column list too long)";
const char* const kMsgCopyPathRefused = "  ERR: The copy folder of the ini file cannot be used:";
const char* const kMsgCopyPathTooLong =
    "  ERR: The copy target path %s is longer than %d characters";
const char* const kMsgDataFileTooLong =
    "  ERR: The data file name %s is longer than %d characters";

namespace {

constexpr const char* kLobsInFile = "LOBSINFILE";

// A counted text with a 16-bit length as the utilities take it.
class counted {
public:
    // Lays out the length in native byte order, the text, and a terminator that is not counted: 10
    // characters take 2 + 10 + 1 = 13 bytes. The length must not exceed 32767, the largest value
    // the 16-bit field can hold.
    explicit counted(const char* text, size_t length)
        : bytes_(sizeof(int16_t) + length + 1, '\0') {
        const int16_t n = static_cast<int16_t>(length);
        std::memcpy(bytes_.data(), &n, sizeof n);
        std::memcpy(bytes_.data() + sizeof n, text, length);
    }
    // The pointer leads into the vector, so the object has to live until the utility returns.
    sqlchar* get() { return reinterpret_cast<sqlchar*>(bytes_.data()); }

private:
    std::vector<char> bytes_;
};

// Makes no choice of its own: it returns the section already chosen, or the common one when none
// is set.
LoadIniSection* sectionInEffect() { return ifv ? ifv : point_to_common; }

}  // namespace

// Assembles the text in a local buffer as large as sql_repl.data and copies it at the end, so a
// refusal leaves sql_repl as it was. Owner S, table T and the column list "A","B" give INSERT INTO
// "S"."T"("A","B").
int build_action_text() {
    const repl_srvr_config* target = ptrgtConfig ? ptrgtConfig : &tConfig;
    // REPLACE empties the table before it fills it, so it is limited to the first pass; a later
    // pass would remove the rows of the earlier ones.
    const bool replace =
        curr_stmt == 0 && numDatalinkCol == 0 && target->sameProduct == 1 && target->nickname == 0;
    char text[sizeof sql_repl.data] = "";
    std::strcat(text, replace ? "REPLACE INTO " : "INSERT INTO ");
    bool fits = appendQuoted(text, sizeof text, trg_owner, '"');
    if (fits && std::strlen(text) + 1 < sizeof text)
        std::strcat(text, ".");
    fits = fits && appendQuoted(text, sizeof text, trg_tbl, '"');
    // The 2 stands for the brackets, and the strict comparison keeps a byte for the terminator. In
    // a buffer of 100 bytes with 20 used, a column list of 77 gives 99 and fits, while one of 78
    // is refused.
    fits = fits && std::strlen(text) + std::strlen(tcolnames) + 2 < sizeof text;
    if (!fits) {
        trace(kMsgActionTooLong, sql_repl.capacity);
        printkivloadmsg(kMsgActionTooLong, sql_repl.capacity);
        rc = kRcGeneralError;
        return rc;
    }
    std::strcat(text, "(");
    std::strcat(text, tcolnames);
    std::strcat(text, ")");
    // The terminator is copied for the traces that print the text with %s, but the length leaves
    // it out.
    std::memcpy(sql_repl.data, text, std::strlen(text) + 1);
    sql_repl.length = static_cast<uint16_t>(std::strlen(text));
    rc = 0;
    return rc;
}

// The request keeps addresses of locals and globals and no copies, so whatever it names must stay
// alive and unchanged until zurLoad returns. Each refusal on the way returns before the utility is
// called.
int invoke_LOAD() {
    rc = 0;
    // Only the first character is looked at: 3 means the cursor, and any other value takes the
    // path of the IXF file.
    const bool crossLoad = loadx_type[0] == '3';
    trace(" *** ");
    trace(" LOAD (invoke_LOAD):");
    printkivloadmsg(" Load");
    printkivloadmsg("  -- Started at: \"%s\"", timestmpstr);
    if (crossLoad) {
        trace("  INF: LOAD - using crossloader:");
        printkivloadmsg("  INF: LOAD - using crossloader");
    } else {
        trace("\n LOAD - using conventional load");
        printkivloadmsg("  INF: LOAD - using conventional load");
    }
    const LoadIniSection& section = *chooseIniSection();

    // Source: the IXF file, or the program's SELECT.  A data file name that
    // does not fit its entry is refused, never cut to the name of another file.
    // A data file of the run's own folder is named through this process's
    // descriptor of the folder, so the load reads the file of the very
    // folder the run made, whatever is renamed in the apply path meanwhile.
    const std::string dataName = pinned_name(datafile);
    sqlu_location_entry file{};
    // The entry needs a byte for the terminator, so a name as long as the entry is already too
    // long. A cross-load reads no data file and skips the test.
    if (!crossLoad && dataName.size() >= sizeof file.name) {
        trace(kMsgDataFileTooLong, dataName.c_str(), static_cast<int>(sizeof file.name - 1));
        printkivloadmsg(kMsgDataFileTooLong, dataName.c_str(), static_cast<int>(sizeof file.name - 1));
        printkivloadmsg(" LOAD failed");
        rc = kRcGeneralError;
        trace(" Exiting invoke_LOAD with return code %d", rc);
        trace(" *** \n");
        return rc;
    }
    std::snprintf(file.name, sizeof file.name, "%s", dataName.c_str());
    file.length = 0;
    // The entry points at the global sql, the same buffer alterstmnt rewrites, so a nickname put
    // in there is what the cursor selects from.
    sqlu_statement_entry statement{sql.length, sql.data};
    sqlu_media_list source{};
    source.count = 1;
    if (crossLoad) {
        source.kind = SQLU_SQL_STMT;
        source.entries.statement = &statement;
    } else {
        // With a client location the file is read on this side and sent to the server; with a
        // server location the server opens it itself.
        source.kind = push_load ? SQLU_CLIENT_LOCATION : SQLU_SERVER_LOCATION;
        source.entries.location = &file;
    }

    // Kept in named locals because get() returns a pointer into them; temporaries would be gone
    // before the call.
    counted action(sql_repl.data, sql_repl.length);
    counted modifier(kLobsInFile, std::strlen(kLobsInFile));
    sqldcol descriptor{SQL_METH_D, 0};

    zurLoadIn in{};
    in.iDataBufferSize = static_cast<uint32_t>(section.data_buffer_size);
    in.iCpuParallelism = static_cast<uint16_t>(section.cpu_parallelism);
    in.iDiskParallelism = static_cast<uint16_t>(section.disk_parallelism);
    // Copy off and copy not given both make the load nonrecoverable; only copy on gives 0.
    in.iNonrecoverable = section.copy == kCopyOn ? 0 : 1;
    in.iRestartphase = 'L';
    in.iStatsOpt = section.statistics ? 'A' : ' ';
    zurLoadOut out{};

    zurLoadStruct request{};
    request.piSourceList = &source;
    // LOB files are handed over only when the server reads the IXF file itself; a cursor and a
    // push load get no path list.
    request.piLobPathList = (crossLoad || push_load) ? nullptr : &LobPathList;
    request.piDataDescriptor = &descriptor;
    request.piActionString = action.get();
    request.piFileType = crossLoad ? "CURSOR" : "IXF";
    request.piFileTypeMod = crossLoad ? nullptr : modifier.get();
    // The pointer stays valid only while the global string is not changed.
    request.piLocalMsgFileName = sLMSGFILE.c_str();
    request.piTempFilesPath = push_load ? nullptr : apply_path.c_str();
    request.piLoadInfoIn = &in;
    request.poLoadInfoOut = &out;
    request.iCallerAction = SQLU_INITIATE;

    // Copy option.
    sqlu_media_entry copyEntry{};
    // Declared at this level and not inside the branch below, because the request points to both
    // the list and its entry until the load has run.
    sqlu_media_list copyTarget{};
    if (section.copy == kCopyNotGiven) {
        trace("  INF: No Copyoption specified");
    } else if (section.copy == kCopyOn) {
        trace("  INF: User has set Copy on");
        printkivloadmsg("INF:  User has set Copy on ");
    } else {
        trace("  INF: User has set Copy off");
        printkivloadmsg("INF:  User has set Copy off ");
    }
    if (section.copy == kCopyOn) {
        trace("  Copy to: %s", section.copyto);
        // The entry holds at most 215 characters; a longer path is refused,
        // never cut to another folder.
        // The load writes its copy image there by name: the folder is
        // vetted as the apply path and the LOB paths are.
        char why[kLobPathWidth + 200] = "";
        // The length is tested first, so the folder check is not run for a path that could not be
        // used anyway. It also tells the two messages apart, since why is filled by the folder
        // check alone.
        const bool tooLong = std::strlen(section.copyto) > static_cast<size_t>(kLobPathWidth);
        if (tooLong || ossSafeFolderCheck(section.copyto, why, sizeof why) != 0) {
            if (tooLong) {
                trace(kMsgCopyPathTooLong, section.copyto, kLobPathWidth);
                printkivloadmsg(kMsgCopyPathTooLong, section.copyto, kLobPathWidth);
            } else {
                trace("%s", kMsgCopyPathRefused);
                trace("       %s", why);
                printkivloadmsg("%s", kMsgCopyPathRefused);
                printkivloadmsg("       %s", why);
            }
            printkivloadmsg(" LOAD failed");
            rc = kRcGeneralError;
            trace(" Exiting invoke_LOAD with return code %d", rc);
            trace(" *** \n");
            return rc;
        }
        setLobPath(copyEntry, section.copyto);
        copyTarget.kind = SQLU_LOCAL_MEDIA;
        copyTarget.count = 1;
        copyTarget.entries.media = &copyEntry;
        // The list is attached only after the folder has passed. In the other cases the zeroed
        // request keeps a null pointer here.
        request.piCopyTargetList = &copyTarget;
    }

    trace("\n   messagefile is: %s", sLMSGFILE.c_str());
    if (crossLoad) {
        trace("   Select stmnt used for crossload is: ");
        trace("      %s ", sql.data);
    } else {
        trace("   datafile is: %s", datafile.c_str());
    }
    trace("   Actionstring is: %s", sql_repl.data);
    trace("   Tempfilespath: %s", request.piTempFilesPath ? request.piTempFilesPath : "");
    trace("   Relevant LoadIn values ");
    trace("     - DataBufferSize:  %d", section.data_buffer_size);
    trace("     - CpuParallelism:  %d", section.cpu_parallelism);
    trace("     - DiskParallelism: %d\n", section.disk_parallelism);

    // The data file and the LOB files are read by name: each must still be
    // the file this run wrote, before the load and after it.
    if (!crossLoad && check_written_files("load", false) != 0) {
        // The code is the one for a failed load from the file; a cross-load never enters this
        // branch.
        rc = 109;
        printkivloadmsg(" LOAD failed");
        trace(" Exiting invoke_LOAD with return code %d", rc);
        trace(" *** \n");
        return rc;
    }
    rc = zurLoad(kUtilVersion, &request, &sqlca);
    trace("  INF:  Return from LOAD: Rc is %d:", rc);
    // Runs whatever the load returned, so a file that changed during the load turns even a good
    // result into a failure. A cross-load has no files to compare.
    const bool swapped = !crossLoad && check_written_files("load", true) != 0;
    if (rc == 0 && sqlca.sqlcode >= 0 && !swapped) {
        // A positive sqlcode is a warning: it is printed, the load still counts as successful, and
        // rc stays 0.
        if (sqlca.sqlcode > 0) {
            trace("  WARNING: rc is %d, sqlcode is %d,  sqlstate is %.5s.", rc, sqlca.sqlcode, sqlca.sqlstate);
            prt_err();
        }
        const int loaded = static_cast<int>(out.oRowsLoaded);
        const int committed = static_cast<int>(out.oRowsCommitted);
        trace("  LSTAT: Rows loaded %d, Rows committed %d", loaded, committed);
        printkivloadmsg("  LSTAT: Rows loaded %d, Rows committed %d", loaded, committed);
        trace(" LOAD successful\n");
        printkivloadmsg(" LOAD successful\n");
    } else {
        trace("  ERR: LOAD failed rc is %d, sqlcode is %d, sqlstate is %.5s.", rc, sqlca.sqlcode, sqlca.sqlstate);
        // When only the file check failed, sqlca holds no error, so there is nothing to print from
        // it.
        if (rc != 0 || sqlca.sqlcode < 0)
            prt_err();
        if (sqlca.sqlcode == -3522)
            printkivloadmsg("  Check all nodes for either LOGRETAIN or USEREXIT enabled or turn copy off with "
                            "the inifile.");
        // Replaces the utility's own return code, which the caller never sees; it stands in the
        // trace written above.
        rc = crossLoad ? 110 : 109;
        printkivloadmsg(" LOAD failed");
    }
    trace(" Exiting invoke_LOAD with return code %d", rc);
    trace(" *** \n");
    return rc;
}

// Follows the course of invoke_LOAD without its copy target and push load. An import always reads
// the IXF file, so both file checks run unconditionally.
int invoke_IMPORT() {
    rc = 0;
    trace(" *** ");
    trace(" IMPORT (invoke_IMPORT):");
    trace("  Datafile is   : %s", datafile.c_str());
    trace("  Messagefile is: %s", IMSGFILE.c_str());
    printkivloadmsg(" Import");
    gettimestamp(timestmpstr, sizeof timestmpstr);
    printkivloadmsg("  -- Started at: \"%s\"", timestmpstr);

    // The section the export chose.
    LoadIniSection& section = *sectionInEffect();
    const repl_srvr_config* target = ptrgtConfig ? ptrgtConfig : &tConfig;
    const bool nickname = target->nickname != 0;

    counted action(sql_repl.data, sql_repl.length);
    counted modifier(kLobsInFile, std::strlen(kLobsInFile));
    sqldcol descriptor{SQL_METH_D, 0};
    // This copy serves the trace only; the utility gets a pointer to the value itself. With
    // COMMIT_COUNT 0 and 5000 rows exported the count is 5000, so all rows fall into a single
    // commit.
    int32_t commitCount = section.COMMIT_COUNT > 0 ? section.COMMIT_COUNT : totalRowsExported;
    zurImportIn in{};
    // The address must belong to a variable that outlives the call, hence the section's field or
    // the global row count and no computed value.
    in.piCommitcount = section.COMMIT_COUNT > 0 ? &section.COMMIT_COUNT : &totalRowsExported;
    in.iAccessLevel = nickname ? 2 : 0;
    zurImportOut out{};

    zurImportStruct request{};
    // As for the load: a data file of the run's own folder through this
    // process's descriptor of the folder.
    const std::string dataName = pinned_name(datafile);
    // The name is passed by pointer and not copied into an entry of fixed size, so it needs no
    // length test as in the load. dataName has to live until zurImport returns.
    request.piDataFileName = dataName.c_str();
    // For a nickname both the LOB paths and the matching file type modifier are left out; the two
    // settings belong together.
    request.piLobPathList = nickname ? nullptr : &LobPathList;
    request.piDataDescriptor = &descriptor;
    request.piActionString = action.get();
    request.piFileType = "IXF";
    request.piFileTypeMod = nickname ? nullptr : modifier.get();
    request.piMsgFileName = IMSGFILE.c_str();
    request.iCallerAction = SQLU_INITIATE;
    request.piImportInfoIn = &in;
    request.poImportInfoOut = &out;

    trace("  tcolstring is: %s", sql_repl.data);
    trace("  Filetype is %s", request.piFileType);
    trace("invoke_IMPORT: commitcnt = %d", commitCount);

    // As for the load: the files read by name must be the run's own.
    if (check_written_files("import", false) != 0) {
        rc = 107;
        printkivloadmsg(" Import failed\n");
        trace(" Exiting invoke_IMPORT with return code %d", rc);
        trace(" *** \n");
        return rc;
    }
    rc = zurImport(kUtilVersion, &request, &sqlca);
    trace("  INF: Return from IMPORT: Rc is %d:", rc);
    // Evaluated before rc is judged and also after a failed import, so the check always gets its
    // second run.
    const bool swapped = check_written_files("import", true) != 0;
    if (rc == 0 && sqlca.sqlcode >= 0 && !swapped) {
        if (sqlca.sqlcode > 0) {
            trace("  WARNING: rc is %d, sqlcode is %d,  sqlstate is %.5s.", rc, sqlca.sqlcode, sqlca.sqlstate);
            prt_err();
        }
        const int inserted = static_cast<int>(out.oRowsInserted);
        const int committed = static_cast<int>(out.oRowsCommitted);
        trace("  ISTAT: Rows imported %d, rows committed %d", inserted, committed);
        printkivloadmsg("  ISTAT: Rows imported %d, Rows committed %d", inserted, committed);
        printkivloadmsg(" Import successful\n");
    } else {
        trace("  ERR: IMPORT failed rc is %d, sqlcode is %d, sqlstate is %.5s.", rc, sqlca.sqlcode,
              sqlca.sqlstate);
        // As in the load, sqlca is printed only when the utility itself reported an error, not
        // when the file check alone failed.
        if (rc != 0 || sqlca.sqlcode < 0)
            prt_err();
        // Import has this one failure code, whether the utility or a file check caused it.
        rc = 107;
        printkivloadmsg(" Import failed\n");
    }
    trace(" Exiting invoke_IMPORT with return code %d", rc);
    trace(" *** \n");
    return rc;
}

}  // namespace kivload
