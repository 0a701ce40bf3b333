// StartupFailureTest.cpp - zurupdv97's failures at each call of its
// start-up and of its driver's own steps, made by fault rules of the
// instance: the message, the final line (absent only after the instance
// start), and the exit status.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "UpdTestSupport.h"

namespace {

using updtest::kFailureLine;

// Before the options are read the run has no database name yet.
const std::string kEarlyFailureLine = "zurupdv97 processing failed for database ''. \n";
using updtest::UpdInstance;

using updtest::lowByte;

// The name becomes the test's suffix through the generator below, so it must be unique and use
// only letters, digits and underscores, as GoogleTest demands. The out text is the whole expected
// standard output, compared exactly; the banner is absent from it because the program writes that
// to standard error.
struct StartupCase {
    const char* name;
    // Number of the version row inserted before the run. At 9070400 the program skips its
    // level-dependent step groups, so the index and version steps are reached directly after the
    // start-up.
    int level;
    const char* faults;
    std::string out;
    int exitCode;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure reports
// in place of the object's raw bytes.
void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }

class UpdStartupFailure : public testing::TestWithParam<StartupCase> {};

// The constructor creates the database and its version row before the rules are written, so the
// preparation runs without them and only later calls can meet a fault.
TEST_P(UpdStartupFailure, EndsAsTheDriverSays) {
    const StartupCase& c = GetParam();
    UpdInstance inst(c.level);
    inst.setFaults(c.faults);
    zurtest::ProcessResult r = inst.upd({"-d", "SAMPLE"});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exitCode, c.exitCode);
    // A failed run must leave the version table alone: the 9070400 row from the constructor stays
    // the only one, and the case that starts at 9070300 must not gain one.
    EXPECT_EQ(inst.sql("SELECT COUNT(*) FROM RURORU.SYSVERSIONS WHERE VERSIONNUMBER = 9070400"),
              c.level == 9070400 ? "1\n" : "0\n");
}

// The cases follow the order of the run. nth=2 picks the index request, because connectAndBind
// makes the first sqlerds call. BuildLevel starts at 9070300 since updateVersionNumber returns
// early at 9070400, before sqleGetLevelInfo; its result -1 exits as 255. CatalogueIndexStatement
// reports SQLCODE -551 but exits with the low byte of -3, which is 253, because addCatalogIndexes
// returns its own code there.
INSTANTIATE_TEST_SUITE_P(
    Calls, UpdStartupFailure,
    testing::Values(
        StartupCase{"ApplicationData", 9070400, "call=sqlo_create_init_app_data result=-1390\n",
                    "MESSAGE: Failed to intialize application data, rc = -1390\n" + kEarlyFailureLine, lowByte(-1390)},
        StartupCase{"ApplicationEnvironment", 9070400, "call=sqleInitApplicationEnvironment sqlcode=-1390\n",
                    "MESSAGE: Failed to intialize application environment, rc = -1390\n" + kEarlyFailureLine,
                    lowByte(-1390)},
        // SQLCODE 0 with a failing result: the status is the result.
        StartupCase{"ApplicationEnvironmentResultOnly", 9070400, "call=sqleInitApplicationEnvironment result=-5\n",
                    "MESSAGE: Failed to intialize application environment, rc = -5\n" + kEarlyFailureLine, lowByte(-5)},
        // The instance start ends the program at once: no end sequence.
        StartupCase{"InstanceStart", 9070400, "call=sqlestar_api result=-1042\n",
                    "MESSAGE: Starting database manager failed.\n", lowByte(-1042)},
        StartupCase{"ConnectResultOnly", 9070400, "call=sqleStartUsingDatabase result=7\n",
                    "MESSAGE: Connect to database 'SAMPLE' failed with sqlcode = 0. \n\n" + kFailureLine, 7},
        StartupCase{"ServiceRequestSet", 9070400, "call=sqlerds times=1 result=5\n", kFailureLine, 5},
        StartupCase{"TrapSetting", 9070400, "call=DQP_EnableDisableTrap_api sqlcode=-901\n",
                    "MESSAGE: DQP_EnableDisableTrap_api failed\n" + kFailureLine, lowByte(-901)},
        StartupCase{"RestrictAccessParameter", 9070400, "call=zurCfgGet sqlcode=-1013\n",
                    "MESSAGE: Error getting RESTRICT_ACCESS DB Configuration parm, with rc=-1013\n" + kFailureLine,
                    lowByte(-1013)},
        StartupCase{"CatalogueIndexStatement", 9070400, "text=\"CREATE UNIQUE INDEX RURORU.INDROUTINES12\" sqlcode=-551\n",
                    "MESSAGE: Error issuing CREATE INDEX statement\n"
                    "MESSAGE: Rolling back work due to sqlcode: -551 on line 924.\n" +
                        kFailureLine,
                    lowByte(-3)},
        StartupCase{"NonCatalogNode", 9070400, "call=sqlerds nth=2 sqlcode=-270\n",
                    "MESSAGE: Not supported from non-catalog node.\n"
                    "MESSAGE: Rolling back work due to sqlcode: -270 on line 924.\n" +
                        kFailureLine,
                    lowByte(-270)},
        StartupCase{"CatalogueIndexRequest", 9070400, "call=sqlerds nth=2 result=9 sqlcode=-901\n",
                    "MESSAGE: failed to add catalog indexes: rc = 9 \n"
                    "MESSAGE: Rolling back work due to sqlcode: -901 on line 924.\n" +
                        kFailureLine,
                    lowByte(-901)},
        StartupCase{"BuildLevel", 9070300, "call=sqleGetLevelInfo result=-1\n",
                    "MESSAGE: Failed to retrieve build level\n"
                    "MESSAGE: Rolling back work due to sqlcode: 0 on line 935.\n" +
                        kFailureLine,
                    255}),
    [](const testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

}  // namespace
