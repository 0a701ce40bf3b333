// kivload_export.cpp - the export step, the package-set switch and the bind
// of the export utility's packages.
//
// Organisation: the section in effect and the LOB lists, then the package
// set and the bind, then invoke_EXPORT.
#include "kivload_export.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kivbind.h"
#include "kivload_exec.h"
#include "kivload_files.h"
#include "kivload_probes.h"
#include "kivload_readback.h"
#include "kivload_state.h"
#include "kivload_util.h"
#include "ossSafeOpen.h"
#include "ossString.h"

namespace kivload {

// Set on every return from invoke_EXPORT; it is 0 when the run failed before zurExport was called.
int32_t totalRowsExported;
const char* const kExportBindList = "@zurubind.lst";
const char* const kExportCollection = "KIV";
const char* const kMsgLobPathRefused = "  ERR: A LOB path of the ini file cannot be used:";

namespace {

// One base name is counted as good for 1000 LOB files; the number of default names and the test of
// the section's own names both rest on this figure.
constexpr int kLobNamesPerBase = 1000;
constexpr const char* kLobsInFile = "LOBSINFILE";

}  // namespace

// ---- section in effect and LOB lists ------------------------------------------

LoadIniSection* chooseIniSection() {
    // The common section stays in effect when no section carries the target server's name. With
    // several of that name, the first in the list wins.
    ifv = point_to_common;
    for (LoadIniSection* s = point_to_common; s != nullptr; s = s->next) {
        if (std::strcmp(s->name, trg_srvr) == 0) {
            ifv = s;
            trace("  INF: The targetserver %s was specified in the inifile ", trg_srvr);
            trace("  ---  Using these values...");
            printkivloadmsg("  INF: Targetserver %s was specified in the inifile ", trg_srvr);
            printkivloadmsg("  ---  Using thes values");
            break;
        }
    }
    return ifv;
}

// The number n is what tells the names of one run apart: qualifier Q, set S and control server C
// give KIVLOBQSC_0, KIVLOBQSC_1 and so on.
void defaultLobFileName(int n, char* out, size_t size) {
    ossSnprintf(out, static_cast<unsigned>(size), "KIVLOB%s%s%s_%d", app_qual, set_name, cntl_srvr, n);
}

namespace {

// LobFileList from the section: its own names when they can number maxlobs
// files, else default names.  Returns 0 or 98 (no memory).
int setLobFileList(const LoadIniSection& s) {
    // Whole thousands plus one: maxlobs 999 gives 1 name, 1000 gives 2, 2500 gives 3. The test
    // below is the same bound seen from the other side, so two names of the section serve up to
    // 1999 LOBs and 2000 falls back to default names.
    int64_t names = static_cast<int64_t>(s.maxlobs) / kLobNamesPerBase + 1;
    if (names < 1)
        names = 1;  // a negative maxlobs still gets one name
    LobFileList.kind = SQLU_CLIENT_LOCATION;
    if (s.lobfileCount > 0 && s.lobfile != nullptr &&
        static_cast<int64_t>(s.maxlobs) < static_cast<int64_t>(s.lobfileCount) * kLobNamesPerBase) {
        // The list borrows the section's array without copying it, so the ini sections must
        // outlive every use of LobFileList.
        LobFileList.count = s.lobfileCount;
        LobFileList.entries.location = s.lobfile;
        return 0;
    }
    // The nothrow form turns a shortage of memory into return code 98 instead of an exception that
    // would bypass the end sequence.
    auto* entries = new (std::nothrow) sqlu_location_entry[static_cast<size_t>(names)];
    if (entries == nullptr) {
        trace("  ERR: No memory for %lld LOB file names", static_cast<long long>(names));
        return kRcGeneralError;
    }
    for (int64_t i = 0; i < names; ++i) {
        char name[sizeof entries[i].name];
        defaultLobFileName(static_cast<int>(i), name, sizeof name);
        setLobFile(entries[i], name);
    }
    // Count and pointer are set only once every entry has its name.
    LobFileList.count = static_cast<int32_t>(names);
    LobFileList.entries.location = entries;
    // Reached with names given but too few. A section without names gets the default ones
    // silently.
    if (s.lobfileCount > 0) {
        trace("  INF: %d provided lobfilebasenames are not sufficient ", s.lobfileCount);
        trace("       for a maximum of %d Lobs for target server '%s', using ", s.maxlobs, trg_srvr);
        trace("       default names. Add more basefilenames or reduce the maxlobnumber in the inifile");
        printkivloadmsg("  INF: Couldn't use the user provided lobfilenamelist, ");
        printkivloadmsg("       because it doesn't have enough lobfilebasenames for ");
        printkivloadmsg("       the number of %d maxlobs", s.maxlobs);
        printkivloadmsg("  ---  Using default lobfilenames KIVLOB%% ");
    }
    return 0;
}

// LobPathList from the section, or the apply path alone.  Returns 0 or 98.
int setLobPathList(const LoadIniSection& s) {
    LobPathList.kind = SQLU_LOCAL_MEDIA;
    if (s.lobpathCount > 0 && s.lobpath != nullptr) {
        // The export writes the LOB files there and the load reads them
        // back: each folder is vetted as the apply path is.
        for (int32_t k = 0; k < s.lobpathCount; ++k) {
            char why[kLobPathWidth + 200];
            // The first refused folder ends the step with 98, before count and entries of
            // LobPathList are touched. No export has run by then.
            if (ossSafeFolderCheck(lobPathText(s.lobpath[k]), why, sizeof why) != 0) {
                trace("%s", kMsgLobPathRefused);
                trace("       %s", why);
                printkivloadmsg("%s", kMsgLobPathRefused);
                printkivloadmsg("       %s", why);
                return kRcGeneralError;
            }
        }
        LobPathList.count = s.lobpathCount;
        LobPathList.entries.media = s.lobpath;
        return 0;
    }
    // A path of exactly kLobPathWidth characters still passes; a longer one is refused, since a
    // shortened path would name another folder.
    if (apply_path.size() > static_cast<size_t>(kLobPathWidth)) {
        trace("  ERR: Applypath is longer than %d characters - thus cannot initalize the Lobpath for the "
              "export API",
              kLobPathWidth);
        return kRcGeneralError;
    }
    auto* entry = new (std::nothrow) sqlu_media_entry[1];
    if (entry == nullptr)
        return kRcGeneralError;
    setLobPath(entry[0], apply_path.c_str());
    LobPathList.count = 1;
    LobPathList.entries.media = entry;
    return 0;
}

}  // namespace

// ---- package set and bind -------------------------------------------------------

int changePackageSet(const char* collection) {
    // A local communication area keeps the switch from overwriting the global sqlca, which holds
    // the outcome of the export. A failed switch is only a warning: invoke_EXPORT ignores the
    // return value and carries on under the collection in effect.
    struct sqlca ca{};
    const int sqlcode = setPackageSet(collection, ca);
    if (sqlcode != 0) {
        printkivloadmsg("  WARNING: Statement SET CURRENT PACKAGESET = '%s' ", collection ? collection : "");
        printkivloadmsg("           failed with SQLCODE %d.", sqlcode);
    }
    return sqlcode;
}

int bindThisPkg(const char* bindFile, int tries, int optionFlags, const char* collection) {
    char instance[1024] = "";
    // 918 means the instance path could not be found, so no bind was tried. The other failures are
    // 914 and 915, set in the loop below.
    if (sqloInstancePath(-1, instance) != 0)
        return 918;
    char path[kBindPathWidth + 1];
    ossSnprintf(path, sizeof path, "%s%s%s", instance, "/bnd/", bindFile);

    kivBindOptions options{};
    options.header.allocated = kBindOptionsAllocated;
    pkgCollection pkg{};
    // Without a collection the package name stays empty and prepareSqlOpts receives a null pointer
    // in its place.
    if (collection != nullptr) {
        ossSnprintf(pkg.name, sizeof pkg.name, "%s", collection);
        pkg.length = static_cast<uint16_t>(std::strlen(pkg.name));
    }
    prepareSqlOpts(asSqlopt(options), optionFlags, collection ? &pkg : nullptr);

    // The bind reports through its own communication area, never the program's.
    struct sqlca bindCa{};
    // This value stands if tries is zero or negative and the loop never runs.
    int result = 914;
    for (int t = 0; t < tries; ++t) {
        sqlabndx(path, nullptr, asSqlopt(options), &bindCa);
        const int sqlcode = bindCa.sqlcode;
        if (sqlcode != 0) {
            // sqlerrmc holds 70 bytes and need not be terminated, so the length is held between 0
            // and 70. A negative precision would make the format ignore the limit and read on.
            const int tokens = bindCa.sqlerrml < 0 ? 0 : bindCa.sqlerrml > 70 ? 70 : bindCa.sqlerrml;
            printkivloadmsg("  %s: sqlabndx() returned sqlcode %d sqlerrml: %.*s.", sqlcode < 0 ? " ERR" : "WARN",
                            sqlcode, tokens, bindCa.sqlerrmc);
        }
        // The warnings 20 and 25 count as success although they have been reported above. Another
        // positive code is treated like an error and tried again.
        if (sqlcode == 0 || sqlcode == 20 || sqlcode == 25) {
            result = 0;
            break;
        }
        // The last attempt decides: -911 followed by 0 returns 0, while -911 on all tries returns
        // 915. The codes -911 and -913 report a deadlock or lock timeout.
        result = (sqlcode == -1392 || sqlcode == -913 || sqlcode == -911) ? 915 : 914;
    }
    if (result != 0) {
        printkivloadmsg("  ERR: The program was not able to execute the autobind");
        printkivloadmsg("       operation successfully on package %s", bindFile);
        printkivloadmsg("       from the file %s.", path);
        printkivloadmsg("       The SQLCODE \"%d\" was returned.", bindCa.sqlcode);
    }
    return result;
}

// ---- the export ------------------------------------------------------------------

int invoke_EXPORT() {
    rc = 0;
    trace(" *** ");
    trace(" EXPORT (invoke_EXPORT):");
    trace("  datafile is %s", datafile.c_str());
    trace("  msgfile is  %s", EMSGFILE.c_str());

    printkivloadmsg(" Export ");
    gettimestamp(timestmpstr, sizeof timestmpstr);
    printkivloadmsg("  -- Started at: \"%s\"", timestmpstr);

    // Must come before the two list setters, which take the LOB names, paths and maxlobs from this
    // section.
    LoadIniSection* section = chooseIniSection();
    trace("  Select string is %s", sql.data);

    // Records that zurExport was really called; without it the row count is reported as 0.
    bool exported = false;
    zurExportOut out{};
    // The second setter runs only if the first succeeded. A failure here keeps its own code 98,
    // and as neither the package set nor the data file has been touched, nothing needs undoing.
    if ((rc = setLobFileList(*section)) == 0 && (rc = setLobPathList(*section)) == 0) {
        sqldcol descriptor{SQL_METH_D, 0};
        // The select text as a counted text with a 32-bit length.
        std::vector<char> action(sizeof(uint32_t) + sql.length + 1);
        const uint32_t actionLength = sql.length;
        // The count and text are copied bytewise because a char vector has no 32-bit member to
        // assign to. A select of 200 bytes occupies bytes 4 to 203, after the count.
        std::memcpy(action.data(), &actionLength, sizeof actionLength);
        std::memcpy(action.data() + sizeof actionLength, sql.data, sql.length);
        // The length is 10, the size of LOBSINFILE, and data has no room for a terminator: the
        // count alone ends the text.
        struct {
            int16_t length;
            char data[10];
        } modifier{10, {}};
        std::memcpy(modifier.data, kLobsInFile, 10);
        // Guards the cast to sqlchar below: the text must start at the same offset in both
        // structures.
        static_assert(offsetof(decltype(modifier), data) == offsetof(sqlchar, data));

        // The request holds pointers only. Everything it points to is declared outside the loop,
        // so a second attempt can reuse it unchanged.
        zurExportStruct request{};
        request.piDataFileName = datafile.c_str();
        request.piLobPathList = &LobPathList;
        request.piLobFileList = &LobFileList;
        request.piDataDescriptor = &descriptor;
        request.piActionString = reinterpret_cast<sqllob*>(action.data());
        request.piFileType = "IXF";
        request.piFileTypeMod = reinterpret_cast<sqlchar*>(&modifier);
        request.piMsgFileName = EMSGFILE.c_str();
        request.iCallerAction = SQLU_INITIATE;
        request.poExportInfoOut = &out;

        // Level 9.7 and later of this product: the export's packages run
        // under the collection KIV, where they can carry WAIT FOR OUTCOME.
        const repl_srvr_config& src = sConfig;
        // The release matters only within version 9: 9.5 leaves the switch off, 9.7 and 10.1 turn
        // it on. The same flag decides later whether the package set is put back.
        const bool switchOn =
            src.sameProduct && (src.version > 9 || (src.version == 9 && src.releaseNo >= 7));
        bool rebindTried = false;
        bool madeFile = true;
        // Runs at most twice: rebindTried allows a single rebind, and whatever the second export
        // returns is final.
        for (;;) {
            if (switchOn)
                changePackageSet(kExportCollection);
            // Cleared for each attempt, so that a count left by the first call cannot pass for the
            // result of the second.
            out.oRowsExported = 0;
            // The run makes the data file itself and keeps its descriptor,
            // so that what is read back later can be checked to be it.
            if ((rc = prepare_export_files()) != 0) {
                madeFile = false;
                break;
            }
            // There are two outcomes to examine: rc tells whether the call itself worked,
            // sqlca.sqlcode how the export went. Success needs rc 0 and a code that is not
            // negative.
            rc = zurExport(kUtilVersion, &request, &sqlca);
            exported = true;
            if (!(switchOn && sqlca.sqlcode == -2019 && !rebindTried))
                break;
            printkivloadmsg("  INF: The program requires zurExport packages to be");
            printkivloadmsg("       bound with 'WAIT FOR OUTCOME' to guarantee that");
            printkivloadmsg("       rows from in-flight transactions at the source ");
            printkivloadmsg("       are loaded.");
            printkivloadmsg("  INF: The program attempts to rebind package list ");
            printkivloadmsg("       '@zurubind.lst' in package collection 'KIV'.");
            // Up to three attempts. If they fail, rc carries the bind's code and sqlca still holds
            // -2019 from the export, so the failure branch below reports both before rc becomes
            // 108.
            rc = bindThisPkg(kExportBindList, 3, kBindFlagWaitForOutcome, kExportCollection);
            rebindTried = true;
            if (rc != 0)
                break;
        }

        // The file at the data file's name must be the one the export
        // wrote into, and the LOB files written by it.
        if (madeFile && rc == 0 && sqlca.sqlcode >= 0 && record_export_files() != 0)
            madeFile = false;
        // This exit covers a data file that could not be prepared as well as one that failed the
        // check after a good export. It returns early, so it has to restore the package set, set
        // the row count and write the closing lines itself.
        if (!madeFile) {
            discard_export_file();
            rc = 108;
            if (switchOn)
                changePackageSet("NULLID");
            totalRowsExported = exported ? static_cast<int32_t>(static_cast<uint32_t>(out.oRowsExported)) : 0;
            printkivloadmsg(" Export failed\n");
            trace(" Exiting invoke_EXPORT with return code %d", rc);
            trace(" *** \n");
            return rc;
        }
        trace("  INF: Return from EXPORT: rc is %d", rc);
        printkivloadmsg("  INF: Return from EXPORT: rc is %d, sqlcode is %d", rc, sqlca.sqlcode);
        const int rows = static_cast<int>(static_cast<uint32_t>(out.oRowsExported));
        // A positive SQLCODE is a warning: prt_err reports it, but rc stays 0 and the exported
        // rows are used.
        if (rc == 0 && sqlca.sqlcode == 0) {
            trace("  ESTAT: Rows exported: %d.", rows);
        } else if (rc == 0 && sqlca.sqlcode > 0) {
            trace("  WARNING: rc is %d, sqlcode is %d,  sqlstate is %.5s.", rc, sqlca.sqlcode, sqlca.sqlstate);
            trace("  ESTAT: Rows exported: %d.", rows);
            prt_err();
        } else {
            trace("  ERR: EXPORT failed rc is %d, sqlcode is %d,  sqlstate is %.5s.", rc, sqlca.sqlcode,
                  sqlca.sqlstate);
            prt_err();
            // Whatever the cause, the caller sees 108, since the detailed codes are already
            // written. The data file is discarded so that a partial export is not left behind.
            rc = 108;
            discard_export_file();
        }
        // The package set belongs to the connection and would otherwise stay KIV for the
        // statements that follow on it.
        if (switchOn)
            changePackageSet("NULLID");
    }

    // Also reached when a LOB list failed; exported is then false and the total is 0, not a figure
    // from an earlier call.
    totalRowsExported = exported ? static_cast<int32_t>(static_cast<uint32_t>(out.oRowsExported)) : 0;
    if (rc == 0) {
        printkivloadmsg("  ESTAT: %d Rows exported", totalRowsExported);
        printkivloadmsg(" Export successful\n");
    } else {
        printkivloadmsg(" Export failed\n");
    }
    trace(" Exiting invoke_EXPORT with return code %d", rc);
    trace(" *** \n");
    return rc;
}

}  // namespace kivload
