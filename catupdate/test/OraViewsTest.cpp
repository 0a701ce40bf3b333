// OraViewsTest.cpp - the dictionary-view step, run by its test driver:
// the compatibility vector absent, invalid, or selecting it; the four views
// it handles replaced and commented, with their public synonyms.
#include <gtest/gtest.h>

#include <string>

#include "UpdTestSupport.h"

namespace {

using updtest::UpdInstance;

// One setting of the compatibility vector and its outcome. The probes are the complete list
// expected in the diagnostic log, so an empty list means that the step logged nothing.
struct VectorCase {
    const char* name;
    const char* registry;  // the instance's registry file; null: none
    std::string out;
    bool replaced;
    std::vector<int> probes;
};

// GoogleTest finds this through the namespace of VectorCase and prints the case's name. Without it
// a failure would show the struct's raw bytes.
void PrintTo(const VectorCase& c, std::ostream* os) { *os << c.name; }

class UpdOraViews : public testing::TestWithParam<VectorCase> {};

// ALL_CATALOG, ALL_SYNONYMS and ALL_PROCEDURES exist beforehand; ALL_OBJECTS
// does not and is not created; USER_CATALOG, not handled, stays as it was.
TEST_P(UpdOraViews, ReplaceTheViewsTheVectorAsksFor) {
    const VectorCase& c = GetParam();
    UpdInstance inst;
    inst.sql("CREATE VIEW RURORUADM.ALL_CATALOG (X) AS SELECT 1 FROM RURORU.SYSDUMMY1;"
             "CREATE VIEW RURORUADM.ALL_SYNONYMS (X) AS SELECT 1 FROM RURORU.SYSDUMMY1;"
             "CREATE VIEW RURORUADM.ALL_PROCEDURES (X) AS SELECT 1 FROM RURORU.SYSDUMMY1;"
             "CREATE VIEW RURORUADM.USER_CATALOG (X) AS SELECT 1 FROM RURORU.SYSDUMMY1");
    // A null registry writes no file at all, which is a different case from a file whose entry is
    // empty.
    if (c.registry) zurtest::writeFile(inst.path() + "/registry", c.registry);
    zurtest::ProcessOptions o;
    o.env["ZUR_INSTANCE"] = inst.path();
    zurtest::ProcessResult r = zurtest::runProcess({zurtest::buildPath("catupdate/test/steps_driver"), "SAMPLE", "ora"}, o);
    // An invalid vector is reported but does not fail the step, so the status is 0 for each case.
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(updtest::probes(inst.diagLog()), c.probes);
    // The pattern ALL% would also catch ALL_OBJECTS, so its absence from the expected list proves
    // that the step did not create it.
    const std::string columns = inst.sql(
        "SELECT TABNAME, COLNAME FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'RURORUADM' AND (TABNAME LIKE 'ALL%' OR "
        "TABNAME = 'USER_CATALOG') ORDER BY TABNAME, COLNO");
    const std::string remarks = inst.sql(
        "SELECT TABNAME, REMARKS FROM SYSCAT.TABLES WHERE TABSCHEMA = 'RURORUADM' AND REMARKS IS NOT NULL ORDER BY 1");
    // Leaving out RURORUADM hides the views themselves and shows only what the step made
    // elsewhere; type A is an alias.
    const std::string synonyms = inst.sql(
        "SELECT TABSCHEMA, TABNAME, TYPE FROM SYSCAT.TABLES WHERE TABNAME LIKE 'ALL%' AND TABSCHEMA <> 'RURORUADM' "
        "ORDER BY 1, 2");
    if (c.replaced) {
        EXPECT_EQ(columns,
                  "ALL_CATALOG|OWNER\nALL_CATALOG|TABLE_NAME\nALL_CATALOG|TABLE_TYPE\n"
                  "ALL_PROCEDURES|OWNER\nALL_PROCEDURES|OBJECT_NAME\nALL_PROCEDURES|PROCEDURE_NAME\n"
                  "ALL_SYNONYMS|OWNER\nALL_SYNONYMS|SYNONYM_NAME\nALL_SYNONYMS|TABLE_OWNER\nALL_SYNONYMS|TABLE_NAME\n"
                  "USER_CATALOG|X\n");
        EXPECT_EQ(remarks,
                  "ALL_CATALOG|Tables, views and synonyms of the database\n"
                  "ALL_PROCEDURES|Functions and procedures of the database\n"
                  "ALL_SYNONYMS|Synonyms of the database\n");
        EXPECT_EQ(synonyms, "SYSPUBLIC|ALL_CATALOG|A\nSYSPUBLIC|ALL_PROCEDURES|A\nSYSPUBLIC|ALL_SYNONYMS|A\n");
        // The replaced views answer through their synonyms.
        EXPECT_EQ(inst.sql("SELECT OWNER, TABLE_NAME FROM ALL_CATALOG WHERE TABLE_NAME = 'USER_CATALOG'"),
                  "RURORUADM|USER_CATALOG\n");
    } else {
        // Without the request nothing may change: the views keep their column X, and there are no
        // remarks and no synonyms.
        EXPECT_EQ(columns, "ALL_CATALOG|X\nALL_PROCEDURES|X\nALL_SYNONYMS|X\nUSER_CATALOG|X\n");
        EXPECT_EQ(remarks, "");
        EXPECT_EQ(synonyms, "");
    }
}

const std::string kDone = "createOraViews: 0\n";

// The deciding bit is hexadecimal 400: 3FF sets all the bits below it and changes nothing, while
// 400 alone replaces the views. Eight digits are accepted and nine are refused. A vector that is
// too long and one with a wrong digit print the same message but log different probes, 1881 and
// 1873. The word form is accepted in mixed case.
INSTANTIATE_TEST_SUITE_P(
    Vectors, UpdOraViews,
    testing::Values(VectorCase{"Absent", nullptr, kDone, false, {}},
                    VectorCase{"Empty", "579=\n", kDone, false, {}},
                    VectorCase{"TooLong", "579=123456789\n",
                               "MESSAGE: Compatibility vector 123456789 is invalid\n" + kDone, false, {1881}},
                    VectorCase{"NotHexadecimal", "579=4G0\n", "MESSAGE: Compatibility vector 4G0 is invalid\n" + kDone,
                               false, {1873}},
                    VectorCase{"BitClear", "579=3FF\n", kDone, false, {}},
                    VectorCase{"BitSet", "579=400\n", kDone, true, {}},
                    VectorCase{"AllBits", "579=FFFFFFFF\n", kDone, true, {}},
                    VectorCase{"OraAnyCase", "579=oRa\n", kDone, true, {}}),
    [](const testing::TestParamInfo<VectorCase>& info) { return std::string(info.param.name); });

}  // namespace
