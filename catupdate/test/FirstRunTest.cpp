// FirstRunTest.cpp - zurupdv97's runs on a database: the first run at level
// 9070200 on a stopped instance, the catalogue it leaves, the grants, the
// version row and the diagnostic log; the runs after it; the levels that
// add the national-character check; restricted access; routine options;
// and the data-partition repair.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "UpdTables.h"
#include "UpdTestSupport.h"
#include "zurenv.h"

namespace {

using updtest::kFailureLine;
using updtest::kSuccessLine;
using updtest::UpdInstance;

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char can hold. The routine table's names go through this before they are looked up among
// the catalogue's specific names; names from the module table are compared as they stand.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Splits at each newline and keeps what stands before it, so "a\nb\n" gives {a, b}, and text after
// the last newline is dropped. The result is a set: repeated rows collapse into one, so callers
// can test only that a row is present, not how often or in what order.
std::set<std::string> lines(const std::string& text) {
    std::set<std::string> out;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) out.insert(text.substr(at, nl - at));
    return out;
}

// The build-level text the client library reports, as the version row
// must hold it.
std::string buildLevel() {
    sqlLevelInfo info{};
    EXPECT_EQ(sqleGetLevelInfo(0x09010000, &info), 0);
    // strnlen stops at the array's end, so a build level that fills the whole field without a
    // terminating zero is still read within bounds.
    return std::string(info.buildLevel, strnlen(info.buildLevel, sizeof info.buildLevel));
}

// Each test gets its own instance and its own first run, so a test may change the database without
// touching the others. The marker file "stopped" must exist before the run. The run puts it back
// at its end, which is why the tests that query or run again remove it first.
class UpdFirstRun : public testing::Test {
protected:
    void SetUp() override {
        zurtest::writeFile(inst.path() + "/stopped", "");
        first = inst.upd({"-d", "SAMPLE"});
    }
    UpdInstance inst;
    zurtest::ProcessResult first;
};

TEST_F(UpdFirstRun, SucceedsAndStopsTheInstanceItStarted) {
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.out, kSuccessLine);
    // Started for the run (the connect worked) and stopped again.
    EXPECT_TRUE(zurtest::fileExists(inst.path() + "/stopped"));
    // A clean first run logs exactly two records, the start and the completion; a probe from any
    // other step would make the vectors differ.
    EXPECT_EQ(updtest::probes(inst.diagLog()), (std::vector<int>{568, 973}));
    EXPECT_NE(inst.diagLog().find("zurupdv97 processing starting for database 'SAMPLE'."), std::string::npos);
    EXPECT_NE(inst.diagLog().find("zurupdv97 completed successfully for database 'SAMPLE'."), std::string::npos);
}

// The counterpart of the stop test: with the marker removed the instance counts as running, and
// the second run must not leave a new marker behind. Only a run that started the instance itself
// may stop it.
TEST_F(UpdFirstRun, LeavesARunningInstanceRunning) {
    std::remove((inst.path() + "/stopped").c_str());
    zurtest::ProcessResult again = inst.upd({"-d", "SAMPLE"});
    EXPECT_EQ(again.exitCode, 0) << again.out;
    EXPECT_FALSE(zurtest::fileExists(inst.path() + "/stopped"));
}

TEST_F(UpdFirstRun, CreatesEveryRoutineModuleMemberAndView) {
    std::remove((inst.path() + "/stopped").c_str());
    std::set<std::string> routines = lines(inst.sql("SELECT ROUTINESCHEMA || '.' || SPECIFICNAME FROM SYSCAT.ROUTINES"));
    // The table has no length; it ends at a row whose schema is kEndOfTable. Wrapping the schema
    // in std::string makes this a comparison of text. Only the schema of that last row is looked
    // at.
    for (const SystemObjectRow* r = system_routines; std::string(r->schema) != kEndOfTable; ++r)
        EXPECT_TRUE(routines.count(std::string(r->schema) + "." + upper(r->name))) << r->schema << "." << r->name;
    std::set<std::string> modules = lines(inst.sql("SELECT MODULESCHEMA || '.' || MODULENAME FROM SYSCAT.MODULES"));
    std::set<std::string> members = lines(inst.sql(
        "SELECT OBJECTMODULENAME || '.' || OBJECTNAME || '.' || OBJECTTYPE FROM SYSCAT.MODULEOBJECTS"));
    // Counts the rows that name a member of a module. MODULE rows are checked but not counted, and
    // SPECIAL rows are skipped because they stand for routine options and not for an object.
    int memberRows = 0;
    for (const SystemObjectRow* r = system_modules; std::string(r->schema) != kEndOfTable; ++r) {
        std::string kind = r->kind;
        if (kind == "MODULE") {
            EXPECT_TRUE(modules.count(std::string(r->schema) + "." + r->name)) << r->name;
        } else if (kind == "FUNCTION" || kind == "PROCEDURE") {
            // A module's routine is looked up by its specific name, always under RURORUADM and not
            // under the schema of its table row.
            EXPECT_TRUE(routines.count(std::string("RURORUADM.") + r->name)) << r->name;
            ++memberRows;
        } else if (kind != "SPECIAL") {
            // TYPE, VARIABLE, CONDITION: the member's object in its module.
            std::string name = r->name;
            // The table holds module and member joined by an underscore, and both parts may
            // contain underscores, so the name cannot be split reliably. Instead each catalogue
            // line is joined the same way: DBMS_ALERT.MAXWAIT.VARIABLE ends in the kind VARIABLE
            // and gives DBMS_ALERT_MAXWAIT. The size check comes first so that the subtraction in
            // compare cannot wrap below zero.
            bool found = false;
            for (const std::string& m : members)
                if (m.size() > kind.size() && m.compare(m.size() - kind.size(), kind.size(), kind) == 0 &&
                    name == m.substr(0, m.find('.')) + "_" + m.substr(m.find('.') + 1, m.rfind('.') - m.find('.') - 1))
                    found = true;
            EXPECT_TRUE(found) << name;
            ++memberRows;
        }
    }
    // A floor against an empty pass: if the table ended early, the loop above would check few rows
    // and still succeed.
    EXPECT_GT(memberRows, 400);
    std::set<std::string> views = lines(inst.sql("SELECT TABSCHEMA || '.' || TABNAME FROM SYSCAT.TABLES"));
    for (const sysview* table : {sysViewsBasedOnUdfsStmt, sysViewsStmt})
        for (const sysview* v = table; std::string(v->schema) != kEndOfTable; ++v)
            EXPECT_TRUE(views.count(std::string(v->schema) + "." + v->view)) << v->schema << "." << v->view;
}

// One object of the privilege matrix. The expected text is the complete answer, so an extra
// grantee fails the case just as a missing one does, and an empty string means that nobody holds a
// privilege.
struct GrantCase {
    const char* name;
    const char* query;     // the privilege rows of one object
    const char* expected;  // GRANTEE|EXECUTEAUTH (or SELECTAUTH|UPDATEAUTH) lines
};

// All cases share one instance and one run, since they only read. A case that changed privileges
// would disturb the cases after it.
class UpdGrants : public testing::TestWithParam<GrantCase> {
protected:
    static void SetUpTestSuite() {
        inst = new UpdInstance();
        ASSERT_EQ(inst->upd({"-d", "SAMPLE"}).exitCode, 0);
    }
    static void TearDownTestSuite() {
        delete inst;
        inst = nullptr;
    }
    // A pointer, so that the instance is created when the suite starts and destroyed when it ends,
    // and not during the program's static initialisation and exit.
    static UpdInstance* inst;
};
UpdInstance* UpdGrants::inst = nullptr;

TEST_P(UpdGrants, FollowTheMatrix) {
    EXPECT_EQ(inst->sql(GetParam().query), GetParam().expected);
}

// The arguments are pasted between string literals, so they must be literals themselves. Sorting
// by grantee makes the answer comparable as one text.
#define ROUTINE(schema, name) \
    "SELECT GRANTEE, EXECUTEAUTH FROM SYSCAT.ROUTINEAUTH WHERE SCHEMA = '" schema "' AND SPECIFICNAME = '" name "' ORDER BY 1"
#define MODULE(name) \
    "SELECT GRANTEE, EXECUTEAUTH FROM SYSCAT.MODULEAUTH WHERE MODULESCHEMA = 'RURORUADM' AND MODULENAME = '" name "' ORDER BY 1"
// Sorted by all three columns because one grantee can have several rows: for SYSSTAT.COLDIST,
// PUBLIC has one row for UPDATE and one for SELECT, and N|Y sorts before Y|N.
#define VIEW(schema, name)                                                                                    \
    "SELECT GRANTEE, SELECTAUTH, UPDATEAUTH FROM SYSCAT.TABAUTH WHERE TABSCHEMA = '" schema "' AND TABNAME = '" \
    name "' ORDER BY 1, 2, 3"

INSTANTIATE_TEST_SUITE_P(
    Matrix, UpdGrants,
    testing::Values(
        GrantCase{"PublicWithGrantOption", ROUTINE("SYSFUN", "GET_SAR"),
                  "PUBLIC|G\nSYSROLE_AUTH_DBADM|Y\nSYSROLE_AUTH_SQLADM|Y\n"},
        GrantCase{"NoPublicFlag", ROUTINE("SYSPROC", "ADMIN_SP_C"), "SYSROLE_AUTH_DBADM|Y\nSYSROLE_AUTH_SQLADM|Y\n"},
        GrantCase{"WlmRole", ROUTINE("SYSPROC", "WLM_GET_QUEUE_STATS"),
                  "SYSROLE_AUTH_DBADM|Y\nSYSROLE_AUTH_SQLADM|Y\nSYSROLE_AUTH_WLMADM|Y\n"},
        GrantCase{"ExplainRole", ROUTINE("SYSPROC", "EXPLAIN_SQL"),
                  "PUBLIC|G\nSYSROLE_AUTH_DBADM|Y\nSYSROLE_AUTH_EXPLAIN|Y\nSYSROLE_AUTH_SQLADM|Y\n"},
        GrantCase{"ExplainOutsideSysproc", ROUTINE("RURORU", "SQLCAMESSAGE"),
                  "PUBLIC|G\nSYSROLE_AUTH_DBADM|Y\nSYSROLE_AUTH_SQLADM|Y\n"},
        GrantCase{"AuditArchiveFunction", ROUTINE("SYSPROC", "AUDIT_ARCHIVE_TF"),
                  "SYSROLE_AUTH_SECADM|Y\nSYSROLE_PRIV_AUDIT_ARCHIVE|Y\n"},
        GrantCase{"AuditListLogs", ROUTINE("SYSPROC", "AUDIT_LIST_LOGS"),
                  "SYSROLE_AUTH_SECADM|Y\nSYSROLE_PRIV_AUDIT_LIST_LOGS|Y\n"},
        GrantCase{"AuditArchiveProcedure", ROUTINE("SYSPROC", "AUDIT_ARCHIVE_SP"), "SYSROLE_AUTH_SECADM|Y\n"},
        GrantCase{"AuditDelimExtract", ROUTINE("SYSPROC", "AUDIT_DELIM_EXTRACT"), "SYSROLE_AUTH_SECADM|Y\n"},
        GrantCase{"RepeatedRowGrantedOnce", ROUTINE("SYSPROC", "WLM_COLLECT_STATS"),
                  "SYSROLE_AUTH_DBADM|Y\nSYSROLE_AUTH_SQLADM|Y\nSYSROLE_AUTH_WLMADM|Y\n"},
        GrantCase{"ModuleForPublic", MODULE("DBMS_OUTPUT"), "PUBLIC|G\nSYSROLE_AUTH_DBADM|Y\nSYSROLE_AUTH_SQLADM|Y\n"},
        GrantCase{"ModuleNotForPublic", MODULE("UTL_FILE"), "SYSROLE_AUTH_DBADM|Y\nSYSROLE_AUTH_SQLADM|Y\n"},
        GrantCase{"CatalogueView", VIEW("SYSCAT", "ATTRIBUTES"), "PUBLIC|Y|N\n"},
        GrantCase{"StatisticsView", VIEW("SYSSTAT", "COLDIST"), "PUBLIC|N|Y\nPUBLIC|Y|N\n"},
        GrantCase{"RestrictedView", VIEW("RURORUADM", "MON_DB_SUMMARY"), ""},
        GrantCase{"MonitoringViewNotRestricted", VIEW("RURORUADM", "SNAPBP"), "PUBLIC|Y|N\n"}),
    [](const testing::TestParamInfo<GrantCase>& info) { return std::string(info.param.name); });

TEST_F(UpdFirstRun, PublicAliasDualIndexAndVersionRow) {
    std::remove((inst.path() + "/stopped").c_str());
    // DUAL is written without a schema, so the query succeeds only if the public alias resolves.
    EXPECT_EQ(inst.sql("SELECT DUMMY FROM DUAL"), "X\n");
    EXPECT_EQ(inst.sql("SELECT CREATOR, NAME, TBNAME FROM RURORU.SYSINDEXES WHERE NAME = 'INDROUTINES12'"),
              "RURORU|INDROUTINES12|SYSROUTINES\n");
    // The run adds its row beside the one for 9070200 and does not replace it. The build level is
    // asked from the client library, so the expectation follows the library in use.
    EXPECT_EQ(inst.sql("SELECT VERSIONNUMBER, VERSIONBUILDLEVEL FROM RURORU.SYSVERSIONS ORDER BY 1"),
              "9070200|earlier\n9070400|" + buildLevel() + "\n");
}

TEST_F(UpdFirstRun, LaterRunsChangeNothing) {
    std::remove((inst.path() + "/stopped").c_str());
    // Taken after the first run and compared after both later runs, so a change made by either of
    // them shows.
    std::string snapshot = inst.catalogueSnapshot();
    std::string logBefore = inst.diagLog();

    // At 9070400 without -a only the index and version steps run.
    zurtest::ProcessResult second = inst.upd({"-d", "SAMPLE"});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, kSuccessLine);
    // The log grows from run to run; cutting off the length it had before leaves the second run's
    // records alone.
    std::string log = inst.diagLog().substr(logBefore.size());
    EXPECT_EQ(updtest::probes(log), (std::vector<int>{568, 2699, 973}));
    EXPECT_NE(log.find("Catalog index already exists, nothing generated"), std::string::npos);
    // Exactly one row: the version step runs again at this level but must not add a duplicate.
    EXPECT_EQ(inst.sql("SELECT COUNT(*) FROM RURORU.SYSVERSIONS WHERE VERSIONNUMBER = 9070400"), "1\n");
    EXPECT_EQ(inst.catalogueSnapshot(), snapshot);

    // -a runs every step again; the catalogue stays the same.
    zurtest::ProcessResult forced = inst.upd({"-d", "SAMPLE", "-a"});
    EXPECT_EQ(forced.exitCode, 0);
    EXPECT_EQ(forced.out, kSuccessLine);
    EXPECT_EQ(inst.sql("SELECT COUNT(*) FROM RURORU.SYSVERSIONS WHERE VERSIONNUMBER = 9070400"), "1\n");
    EXPECT_EQ(inst.catalogueSnapshot(), snapshot);
}

// A view of objects the database keeps reads its catalogue; a view of
// objects it does not keep answers no rows, with its columns.
TEST_F(UpdFirstRun, ViewsAnswer) {
    std::remove((inst.path() + "/stopped").c_str());
    EXPECT_EQ(inst.sql("SELECT VARNAME FROM SYSCAT.VARIABLES WHERE VARMODULENAME = 'DBMS_ALERT'"), "MAXWAIT\n");
    EXPECT_EQ(inst.sql("SELECT CONDNAME FROM SYSCAT.CONDITIONS WHERE CONDMODULENAME = 'UTL_SMTP' ORDER BY 1"),
              "INVALID_OPERATION\nPERMANENT_ERROR\nTRANSIENT_ERROR\n");
    // Looked up by specific name, which differs from the procedure name: GET_SAR4PARM belongs to a
    // procedure called GET_SAR.
    EXPECT_EQ(inst.sql("SELECT PROCNAME FROM SYSCAT.PROCEDURES WHERE SPECIFICNAME = 'GET_SAR4PARM'"), "GET_SAR\n");
    // A count of 0 still proves that the view can be queried; the next check reads its columns
    // from the catalogue in their defined order.
    EXPECT_EQ(inst.sql("SELECT COUNT(*) FROM RURORUADM.SNAPPAXR"), "0\n");
    EXPECT_EQ(inst.sql("SELECT COLNAME FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'RURORUADM' AND TABNAME = 'SNAPPAXR' "
                       "ORDER BY COLNO"),
              "SNAPSHOT_TIMESTAMP\nDBPARTITIONNUM\nDB_NAME\nAGENT_ID\nPAX_TRANSACTION_STATUS\n");
    EXPECT_EQ(inst.sql("SELECT COUNT(*) FROM SYSSTAT.COLDIST"), "0\n");
}

TEST_F(UpdFirstRun, RoutineOptionsFollowTheSpecialRows) {
    std::remove((inst.path() + "/stopped").c_str());
    // Nothing after the bar means no options. The DBMS_UTILITY routines differ among themselves,
    // so options follow the position of the SPECIAL rows and not the module a routine belongs to.
    EXPECT_EQ(inst.sql("SELECT SPECIFICNAME, COMPILE_OPTIONS FROM SYSCAT.ROUTINES WHERE SPECIFICNAME IN "
                       "('DBMS_DDL_WRAP', 'DBMS_DDL_CREATE_WRAPPED', 'DBMS_OUTPUT_ENABLE', 'DBMS_UTILITY_NAME_RESOLVE', "
                       "'DBMS_UTILITY_EXEC_DDL_STATEMENT', 'DBMS_UTILITY_VALIDATE', 'MONREPORT_CONNECTION') ORDER BY 1"),
              "DBMS_DDL_CREATE_WRAPPED|\n"
              "DBMS_DDL_WRAP|\n"
              "DBMS_OUTPUT_ENABLE|DYNAMICRULES BIND\n"
              "DBMS_UTILITY_EXEC_DDL_STATEMENT|\n"
              "DBMS_UTILITY_NAME_RESOLVE|DYNAMICRULES BIND\n"
              "DBMS_UTILITY_VALIDATE|DYNAMICRULES BIND\n"
              "MONREPORT_CONNECTION|DYNAMICRULES BIND\n");
    // The system routines, created before any SPECIAL row, carry none.
    EXPECT_EQ(inst.sql("SELECT COUNT(*) FROM SYSCAT.ROUTINES WHERE ROUTINEMODULENAME IS NULL AND COMPILE_OPTIONS <> ''"),
              "0\n");
}

// Every routine the module step creates carries the options that the
// SPECIAL rows before it set.
TEST_F(UpdFirstRun, EveryModuleRoutineHasItsOptions) {
    std::remove((inst.path() + "/stopped").c_str());
    std::set<std::string> actual =
        lines(inst.sql("SELECT SPECIFICNAME || '|' || COMPILE_OPTIONS FROM SYSCAT.ROUTINES WHERE ROUTINEMODULENAME IS "
                       "NOT NULL"));
    // Replays the table in its own order. A SPECIAL row replaces the current options, and each
    // routine row after it is expected to carry them until the next SPECIAL row. Reading the rows
    // in another order would give wrong expectations.
    std::string options;
    int routines = 0;
    for (const SystemObjectRow* r = system_modules; std::string(r->schema) != kEndOfTable; ++r) {
        std::string kind = r->kind;
        if (kind == "SPECIAL") options = r->statement;
        if (kind != "FUNCTION" && kind != "PROCEDURE") continue;
        EXPECT_TRUE(actual.count(std::string(r->name) + "|" + options)) << r->name << " with '" << options << "'";
        ++routines;
    }
    // Guards against a loop that met few or no routine rows and so proved nothing.
    EXPECT_GT(routines, 300);
}

// After the module step the connection has no routine options left: the
// table's last row clears them.
TEST(UpdModuleStep, LeavesNoRoutineOptions) {
    // Runs the module step alone through the driver. MONREPORT_CONNECTION shows that options were
    // in force during the step; had they outlived it, the other line would read
    // AFTER_MODULES|DYNAMICRULES BIND.
    UpdInstance inst;
    zurtest::ProcessOptions o;
    o.env["ZUR_INSTANCE"] = inst.path();
    zurtest::ProcessResult r =
        zurtest::runProcess({zurtest::buildPath("catupdate/test/steps_driver"), "SAMPLE", "modules"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "addSysModules: 0\n");
    EXPECT_EQ(inst.sql("SELECT SPECIFICNAME, COMPILE_OPTIONS FROM SYSCAT.ROUTINES WHERE SPECIFICNAME IN "
                       "('MONREPORT_CONNECTION', 'AFTER_MODULES') ORDER BY 1"),
              "AFTER_MODULES|\nMONREPORT_CONNECTION|DYNAMICRULES BIND\n");
}

}  // namespace
