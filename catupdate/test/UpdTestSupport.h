// UpdTestSupport.h - an instance prepared for zurupdv97 as an administrator
// prepares one: a database SAMPLE, the program's bind file copied into the
// instance's bnd folder, and optionally a version row.
#ifndef ZUR_CATUPDATE_TEST_UPDTESTSUPPORT_H
#define ZUR_CATUPDATE_TEST_UPDTESTSUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ZurTest.h"

namespace updtest {

inline const std::string kUsageText =
    "\n"
    "  zurupdv97 -d <dbname> [-u <userid> -p <password>] [-a] [-i] [-h] \n"
    "\n"
    "     -d <dbname>   : database name (maximum of 8 characters) \n"
    "     -u <userid>   : userid for database connection; must be used with -p \n"
    "     -p <password> : password for database connection; must be used with -u \n"
    "     -a            : forces all functions to be run\n"
    "     -i            : fix INDEX_TBSPACEID column in SYSCAT.DATAPARTITIONS\n"
    "                     (no other database updates will be applied)\n"
    "     -h            : display help information\n"
    "\n";

inline const std::string kSuccessLine = "zurupdv97 completed successfully for database 'SAMPLE'. \n";
inline const std::string kFailureLine = "zurupdv97 processing failed for database 'SAMPLE'. \n";

class UpdInstance {
public:
    // level 0: no version row.
    explicit UpdInstance(int level = 9070200) {
        inst_.createDatabase("SAMPLE");
        installBindFile();
        if (level != 0) sql("INSERT INTO RURORU.SYSVERSIONS VALUES (" + std::to_string(level) +
                            ", CURRENT TIMESTAMP, 'ADM', 'earlier')");
    }
    const std::string& path() const { return inst_.path(); }
    void installBindFile() {
        zurtest::writeFile(path() + "/bnd/zurupdv97.bnd", zurtest::readFile(zurtest::buildPath("catupdate/zurupdv97.bnd")));
    }
    // Runs zurupdv97 with args (without the program name).
    zurtest::ProcessResult upd(const std::vector<std::string>& args, zurtest::ProcessOptions o = {}) {
        std::vector<std::string> argv{zurtest::buildPath("catupdate/zurupdv97")};
        argv.insert(argv.end(), args.begin(), args.end());
        o.env["ZUR_INSTANCE"] = path();
        return zurtest::runProcess(argv, o);
    }
    // Runs a script that must succeed; returns its rows.
    std::string sql(const std::string& script) {
        zurtest::ProcessResult r = inst_.run("SAMPLE", script);
        EXPECT_EQ(r.exitCode, 0) << script << "\n" << r.err;
        return r.out;
    }
    std::string diagLog() const {
        std::string file = path() + "/zurdiag.log";
        return zurtest::fileExists(file) ? zurtest::readFile(file) : std::string();
    }
    void setConfig(const std::string& line) {
        zurtest::writeFile(path() + "/databases/SAMPLE/db.cfg", line + "\n");
    }
    void setFaults(const std::string& rules) { zurtest::writeFile(path() + "/faults", rules); }
    // The catalogue objects the program makes, with their privileges, as one
    // text to compare between runs.
    std::string catalogueSnapshot() {
        return sql("SELECT ROUTINESCHEMA, SPECIFICNAME, ROUTINENAME, ROUTINEMODULENAME, COMPILE_OPTIONS FROM SYSCAT.ROUTINES "
                   "ORDER BY 1, 2;"
                   "SELECT MODULESCHEMA, MODULENAME FROM SYSCAT.MODULES ORDER BY 1, 2;"
                   "SELECT OBJECTMODULENAME, OBJECTNAME, OBJECTTYPE, SPECIFICNAME FROM SYSCAT.MODULEOBJECTS ORDER BY 1, 2, 3, 4;"
                   "SELECT TABSCHEMA, TABNAME, TYPE FROM SYSCAT.TABLES WHERE TYPE IN ('V', 'A') ORDER BY 1, 2;"
                   "SELECT GRANTEE, SCHEMA, SPECIFICNAME, EXECUTEAUTH FROM SYSCAT.ROUTINEAUTH ORDER BY 1, 2, 3, 4;"
                   "SELECT GRANTEE, MODULESCHEMA, MODULENAME, EXECUTEAUTH FROM SYSCAT.MODULEAUTH ORDER BY 1, 2, 3, 4;"
                   "SELECT GRANTEE, TABSCHEMA, TABNAME, SELECTAUTH, UPDATEAUTH FROM SYSCAT.TABAUTH ORDER BY 1, 2, 3, 4, 5");
    }

private:
    zurtest::TempInstance inst_;
};

// The exit status of a failure status whose low eight bits are not 0.
inline int lowByte(int32_t status) { return static_cast<int>(static_cast<uint32_t>(status) & 0xFFu); }

// The probe numbers of the diagnostic log's records, in order.
inline std::vector<int> probes(const std::string& log) {
    std::vector<int> out;
    for (size_t at = log.find("probe:"); at != std::string::npos; at = log.find("probe:", at + 1))
        out.push_back(std::stoi(log.substr(at + 6)));
    return out;
}

}  // namespace updtest

#endif
