// LevelsTest.cpp - what zurupdv97 runs by the catalogue's level, under
// restricted access, and with -i.
#include <gtest/gtest.h>

#include <string>

#include "UpdTestSupport.h"

namespace {

using updtest::kSuccessLine;
using updtest::UpdInstance;

// Output is compared as a whole, so the spaces before some of the line ends belong to the expected
// text. An editor that strips trailing blanks inside strings would break the cases that use it.
const std::string kNcharWarning =
    "MESSAGE: User defined type \"NCHAR\" found!\n  This type name collides with the built-in type \"NCHAR\".\n"
    "  It is recommended to either remove/rename this type or \n  to disable national character support with: \n"
    "  zurset ZUR_NCHAR_SUPPORT=false\n";
// Expected when no level can be read from the version table. The run goes on after it, so the
// success line still follows.
const std::string kLevelWarning =
    "MESSAGE: Failed to fetch versionnumber\n"
    "MESSAGE: WARNING: Failed to identify current database release level.\n"
    "All zurupdv97 updates will be made instead of only current  fixpak specific updates.\n";

// One starting catalogue and what a run on it must print and do. The exit status is not a field
// because each case must end with 0, warnings included.
struct LevelCase {
    const char* name;
    int level;          // 0: empty version table
    bool ncharType;     // a user type named NCHAR exists
    std::string out;    // standard output
    bool stepsRan;      // the 9.7.4 group ran
};

class UpdLevels : public testing::TestWithParam<LevelCase> {};

TEST_P(UpdLevels, RunTheirSteps) {
    const LevelCase& c = GetParam();
    UpdInstance inst(c.level);
    // The row goes straight into the catalogue table, before the run, so that the check can find a
    // type that collides with the built-in name.
    if (c.ncharType)
        inst.sql("INSERT INTO RURORU.SYSDATATYPES (NAME, SCHEMA, METATYPE, LENGTH, SCALE, CODEPAGE) "
                 "VALUES ('NCHAR', 'ADM', 'T', 10, 0, 0)");
    zurtest::ProcessResult r = inst.upd({"-d", "SAMPLE"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, c.out);
    // GET_SAR stands as the witness for the whole group: the routine is in the catalogue only if
    // the group's steps ran.
    EXPECT_EQ(inst.sql("SELECT COUNT(*) FROM SYSCAT.ROUTINES WHERE SPECIFICNAME = 'GET_SAR'"), c.stepsRan ? "1\n" : "0\n");
    // The same for each case: a run from a lower level or an empty table adds the row, and a run
    // at 9070400 leaves the one it found without adding a second.
    EXPECT_EQ(inst.sql("SELECT COUNT(*) FROM RURORU.SYSVERSIONS WHERE VERSIONNUMBER = 9070400"), "1\n");
}

// The NCHAR type is present at 9070100 and at 9070200, but only the lower level prints the
// warning. At 9070400 the group is skipped as well. With an empty table both warnings appear, the
// one about the level first, because the level is read before the steps are chosen.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdLevels,
    testing::Values(LevelCase{"BelowNationalCheckWithNcharType", 9070100, true, kNcharWarning + kSuccessLine, true},
                    LevelCase{"BelowNationalCheck", 9070100, false, kSuccessLine, true},
                    LevelCase{"AtNationalCheckLevelSkipsIt", 9070200, true, kSuccessLine, true},
                    LevelCase{"CurrentLevelOnlyIndexAndVersion", 9070400, true, kSuccessLine, false},
                    LevelCase{"EmptyVersionTableRunsEverything", 0, true, kLevelWarning + kNcharWarning + kSuccessLine,
                              true}),
    [](const testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

// An empty version table is logged but is no failure: the run exits with 0 and reaches its
// completion record. SQLCODE 100 is the code for no row found, which tells this case from a query
// that went wrong.
TEST(UpdLevelLog, EmptyVersionTableLogsTheFetchFailureWithItsSqlca) {
    UpdInstance inst(0);
    ASSERT_EQ(inst.upd({"-d", "SAMPLE"}).exitCode, 0);
    std::string log = inst.diagLog();
    EXPECT_EQ(updtest::probes(log), (std::vector<int>{568, 2388, 2388, 748, 973}));
    EXPECT_NE(log.find("sqlcode: 100"), std::string::npos) << log;
}

class UpdRestricted : public testing::Test {
protected:
    // The setting and both views must be in place before the run. The second view's privilege is
    // inserted by hand because a GRANT statement would record the connected user as grantor, and
    // the test needs a row whose grantor is RURORU.
    void SetUp() override {
        inst.setConfig("RESTRICT_ACCESS=1");
        // A restricted monitoring view that a user granted to PUBLIC, and one
        // whose PUBLIC grant came from the system.
        inst.sql("CREATE VIEW RURORUADM.MON_DB_SUMMARY (X) AS SELECT 1 FROM RURORU.SYSDUMMY1;"
                 "GRANT SELECT ON RURORUADM.MON_DB_SUMMARY TO PUBLIC;"
                 "CREATE VIEW RURORUADM.MON_BP_UTILIZATION (X) AS SELECT 1 FROM RURORU.SYSDUMMY1;"
                 "INSERT INTO RURORU.SYSTABAUTH (GRANTOR, GRANTEE, GRANTEETYPE, TCREATOR, TTNAME, SELECTAUTH) "
                 "VALUES ('RURORU', 'PUBLIC', 'G', 'RURORUADM', 'MON_BP_UTILIZATION', 'Y')");
        run = inst.upd({"-d", "SAMPLE"});
    }
    UpdInstance inst;
    zurtest::ProcessResult run;
};

TEST_F(UpdRestricted, GrantsOnlyWhatRestrictedAccessAllows) {
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // Under restricted access PUBLIC gets nothing on SYSPROC routines or on the catalogue views,
    // but keeps its grants on the SYSFUN and RURORU routines and on the module. The last two rows
    // show that revoking goes by grantor: the grant by ZURADM stays and the one by RURORU goes.
    struct {
        const char* name;
        std::string query;
        const char* expected;
    } cases[] = {
        {"NewSysprocRoutine",
         "SELECT COUNT(*) FROM SYSCAT.ROUTINEAUTH WHERE GRANTEE = 'PUBLIC' AND SCHEMA = 'SYSPROC'", "0\n"},
        {"NewSysfunRoutine",
         "SELECT EXECUTEAUTH FROM SYSCAT.ROUTINEAUTH WHERE GRANTEE = 'PUBLIC' AND SPECIFICNAME = 'GET_SAR'", "G\n"},
        {"NewRuroruRoutine",
         "SELECT EXECUTEAUTH FROM SYSCAT.ROUTINEAUTH WHERE GRANTEE = 'PUBLIC' AND SPECIFICNAME = 'SQLCAMESSAGE'", "G\n"},
        {"NoViewForPublic",
         "SELECT COUNT(*) FROM SYSCAT.TABAUTH WHERE GRANTEE = 'PUBLIC' AND TABSCHEMA IN ('SYSCAT', 'SYSSTAT', 'RURORU')",
         "0\n"},
        {"ModuleInRuroruadm",
         "SELECT EXECUTEAUTH FROM SYSCAT.MODULEAUTH WHERE GRANTEE = 'PUBLIC' AND MODULENAME = 'DBMS_OUTPUT'", "G\n"},
        {"UserGrantOnRestrictedViewKept",
         "SELECT GRANTOR, SELECTAUTH FROM SYSCAT.TABAUTH WHERE GRANTEE = 'PUBLIC' AND TABNAME = 'MON_DB_SUMMARY'",
         "ZURADM|Y\n"},
        {"SystemGrantOnRestrictedViewRevoked",
         "SELECT COUNT(*) FROM SYSCAT.TABAUTH WHERE GRANTEE = 'PUBLIC' AND TABNAME = 'MON_BP_UTILIZATION'", "0\n"},
    };
    // The name is printed because all cases share one test, and EXPECT lets the loop go on after a
    // mismatch.
    for (const auto& c : cases) EXPECT_EQ(inst.sql(c.query), c.expected) << c.name;
}

struct FixCase {
    const char* name;
    const char* rows;  // rows of RURORU.SYSDATAPARTITIONS before the run
    std::string out;
    const char* after;  // INDEX_TBSPACEID by table after the run
};

class UpdFixOnly : public testing::TestWithParam<FixCase> {};

TEST_P(UpdFixOnly, RepairsOnlyTheDataPartitions) {
    const FixCase& c = GetParam();
    UpdInstance inst;
    inst.sql(std::string("INSERT INTO RURORU.SYSDATAPARTITIONS (TABSCHEMA, TABNAME, DATAPARTITIONID, TBSPACEID, "
                         "INDEX_TBSPACEID) VALUES ") + c.rows);
    zurtest::ProcessResult r = inst.upd({"-d", "SAMPLE", "-i"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(inst.sql("SELECT TABSCHEMA, TABNAME, INDEX_TBSPACEID FROM RURORU.SYSDATAPARTITIONS ORDER BY 1, 2"),
              c.after);
    // No other step ran: no routine, no index, no version row.
    EXPECT_EQ(inst.sql("SELECT COUNT(*) FROM SYSCAT.ROUTINES WHERE SPECIFICNAME = 'GET_SAR'"), "0\n");
    // The single row is the one the instance started with; a version step would have made it two.
    EXPECT_EQ(inst.sql("SELECT COUNT(*) FROM RURORU.SYSVERSIONS"), "1\n");
    EXPECT_EQ(updtest::probes(inst.diagLog()), (std::vector<int>{568, 791, 973}));
}

// Of the four rows only ADM.T1 changes: its index space is 0 and its table space is 3, so it
// becomes 3. T2 has no table space to copy and stays 0, T3 already has 7, and X is left alone for
// its SYSCAT schema. Hence the message counts 1 row.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdFixOnly,
    testing::Values(
        FixCase{"RowsToFix",
                "('ADM', 'T1', 0, 3, 0), ('ADM', 'T2', 0, NULL, 0), ('ADM', 'T3', 0, 5, 7), ('SYSCAT', 'X', 0, 4, 0)",
                "MESSAGE: SYSCAT.DATAPARTITIONS had 1 rows successfully updated.\n" + kSuccessLine,
                "ADM|T1|3\nADM|T2|0\nADM|T3|7\nSYSCAT|X|0\n"},
        FixCase{"NothingToFix", "('ADM', 'T3', 0, 5, 7)",
                "MESSAGE: SYSCAT.DATAPARTITIONS had 0 rows successfully updated.\n" + kSuccessLine, "ADM|T3|7\n"}),
    [](const testing::TestParamInfo<FixCase>& info) { return std::string(info.param.name); });

}  // namespace
