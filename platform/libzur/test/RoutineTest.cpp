// RoutineTest.cpp - routines, modules, roles, public aliases and the
// privileges on them, run as the catalogue updater runs them: EXECUTE
// IMMEDIATE of the definitions and grants, existence counts, the routine
// options of the thread, and the catalogue views after each statement.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EsqlCalls.h"
#include "ZurTest.h"

using esql::Module;

namespace {

// A statement, the SQLCODE it answers, and the rows a query of the
// catalogue then gives.
struct StatementCase {
    // Goes into SCOPED_TRACE, so a failing row of a table is reported under this text.
    const char* name;
    std::string text;
    int sqlcode;
    // The query that is run after the statement, also when the statement is expected to fail. It
    // has to select a single text column, because its result is compared as a list of strings.
    std::string view;
    // Compared in order and in full: a missing, extra or differently sorted row fails the case. An
    // empty list means that the query must find nothing.
    std::vector<std::string> after;
};

// Gives each test an instance and a CATDB of its own, so module ids and catalogue rows start
// afresh. Statements go through the one connection in m_, and the tests do not commit between
// them.
class RoutineTest : public ::testing::Test {
protected:
    // The ASSERT is fatal: when the connect fails, GoogleTest skips the test body but still runs
    // TearDown.
    void SetUp() override {
        inst_.createDatabase("CATDB");
        ASSERT_EQ(m_.connect("CATDB").sqlcode, 0);
    }
    // Rolls back before the reset, so that no open unit of work is left when the module is reset.
    void TearDown() override {
        m_.rollback();
        m_.reset();
        // The options belong to the thread and not to the fixture. A test that stops at an ASSERT
        // between setting and clearing them would otherwise hand them on to the next test, whose
        // COMPILE_OPTIONS would then differ.
        sqlo_get_static_data_reentrant()->routineOptions[0] = 0;
    }
    // Keeps only the SQLCODE. A test that needs the SQLSTATE or the message tokens calls m_
    // directly and reads the sqlca itself.
    int exec(const std::string& text) { return m_.immediate(text).sqlcode; }
    // Returns the single column that the query selects. Warnings and the end of data (+100) pass;
    // a negative code is reported together with the query text, but the rows read so far are still
    // returned. A query that is meant to fail therefore cannot go through here.
    std::vector<std::string> rows(const std::string& query) {
        sqlca last;
        auto r = m_.column(2, query, &last);
        EXPECT_GE(last.sqlcode, 0) << query;
        return r;
    }
    // N is deduced from the array, so a case can be added without keeping a count. The cases share
    // one connection and build on each other: a row's expected result depends on the rows above
    // it, and moving or removing one changes what the later ones must find.
    template <size_t N>
    void runCases(const StatementCase (&cases)[N]) {
        for (const StatementCase& c : cases) {
            SCOPED_TRACE(c.name);
            // EXPECT and not ASSERT, so that the catalogue is still compared after a wrong code
            // and the remaining cases still run.
            EXPECT_EQ(exec(c.text), c.sqlcode);
            EXPECT_EQ(rows(c.view), c.after);
        }
    }
    // A COUNT(*) without grouping gives one row even over nothing, so -1 stands for a query that
    // returned no row at all and cannot be mistaken for a count of 0.
    int64_t count(const std::string& query) {
        auto r = rows(query);
        return r.empty() ? -1 : std::atoll(r[0].c_str());
    }
    // Declared before m_ because members are destroyed in reverse order: the connection goes
    // first, then the instance under it.
    zurtest::TempInstance inst_;
    Module m_;
};

// A table function with one parameter and two result columns, which makes three rows in
// ROUTINEPARMS. It is external, so it can be recorded and granted on, but a call of it answers
// -444.
const char* kFunction =
    "CREATE FUNCTION SYSPROC.SNAPSHOT_DBM (DBPARTITIONNUM INTEGER) RETURNS TABLE (SNAPSHOT_TIMESTAMP TIMESTAMP, "
    "POOL VARCHAR(20)) SPECIFIC SNAPSHOT_DBM EXTERNAL NAME 'zursnap!snapshot_dbm' LANGUAGE C PARAMETER STYLE SQL "
    "DETERMINISTIC FENCED CALLED ON NULL INPUT NO SQL NO EXTERNAL ACTION";
// An SQL procedure whose body has a declaration and sets an OUT parameter. Creating it answers 0;
// calling it answers -444, since such a body is recorded but not run.
const char* kProcedure =
    "CREATE PROCEDURE SYSFUN.GET_SAR (IN HOSTNAME VARCHAR(255), IN STARTTIME TIMESTAMP, OUT SAR CLOB(2M)) "
    "SPECIFIC GET_SAR DYNAMIC RESULT SETS 0 LANGUAGE SQL BEGIN DECLARE X INTEGER; SET SAR = ''; END";

// Records routines first, then checks what identifies them: the signature, the specific name and
// the id. The later steps call, wrap in a view and replace the routines made at the top, so the
// order of the blocks matters.
TEST_F(RoutineTest, RoutinesAreRecordedWithParametersOptionsAndIds) {
    // Set for the first CREATE only and cleared before the next, so that the catalogue must show
    // DYNAMICRULES BIND for SNAPSHOT_DBM and an empty COMPILE_OPTIONS for the others: the value is
    // taken when the routine is created.
    std::strcpy(sqlo_get_static_data_reentrant()->routineOptions, "DYNAMICRULES BIND");
    ASSERT_EQ(exec(kFunction), 0);
    sqlo_get_static_data_reentrant()->routineOptions[0] = 0;
    ASSERT_EQ(exec(kProcedure), 0);
    // Two routines of one name that differ in their parameter types.
    ASSERT_EQ(exec("CREATE FUNCTION SYSPROC.SQLERRM (SQLCODE INTEGER) RETURNS VARCHAR(70) SPECIFIC SQLERRM "
                   "LANGUAGE SQL RETURN 'x'"), 0);
    // Shares the name SQLERRM with the function above but takes five parameters instead of one.
    // The specific name has to differ, because it must be unique on its own.
    ASSERT_EQ(exec("CREATE FUNCTION SYSPROC.SQLERRM (MSGID VARCHAR(9), TOKENS VARCHAR(70), TOKEN_DELIMITER VARCHAR(1), "
                   "LOCALE VARCHAR(33), SHORTMSG INTEGER) RETURNS VARCHAR(32672) SPECIFIC SQLERRM_EXT "
                   "EXTERNAL NAME 'zurerrm!sqlerrm' LANGUAGE C"), 0);
    // The run of blanks inside the statement must make no difference to the result.
    EXPECT_EQ(count("SELECT COUNT(*) FROM RURORU.SYSROUTINES WHERE               ROUTINESCHEMA = 'SYSPROC' "
                    "AND SPECIFICNAME = 'SNAPSHOT_DBM'"), 1);
    // ROUTINE_ID follows the order of creation, which fixes the order of the expected rows, and
    // ORIGIN 'B' leaves out the built-in routines. VALUE turns a null IMPLEMENTATION into '-', as
    // a null in a concatenation would make the whole row null. FUNCTIONTYPE is T for a table
    // function, S for a scalar one and blank for a procedure.
    EXPECT_EQ(rows("SELECT ROUTINESCHEMA || '|' || ROUTINENAME || '|' || ROUTINETYPE || '|' || FUNCTIONTYPE || '|' || "
                   "ORIGIN || '|' || LANGUAGE || '|' || VALUE(IMPLEMENTATION, '-') || '|' || COMPILE_OPTIONS "
                   "FROM SYSCAT.ROUTINES WHERE ROUTINESCHEMA IN ('SYSPROC', 'SYSFUN') AND ORIGIN <> 'B' "
                   "ORDER BY ROUTINE_ID"),
              (std::vector<std::string>{"SYSPROC|SNAPSHOT_DBM|F|T|E|C|zursnap!snapshot_dbm|DYNAMICRULES BIND",
                                        "SYSFUN|GET_SAR|P| |Q|SQL|-|",
                                        "SYSPROC|SQLERRM|F|S|Q|SQL|-|",
                                        "SYSPROC|SQLERRM|F|S|E|C|zurerrm!sqlerrm|"}));
    // ORDINAL counts separately for parameters (P) and result columns (R): SNAPSHOT_DBM has P 1
    // and then R 1 and R 2. Hence ROWTYPE is sorted before ORDINAL. An OUT parameter such as SAR
    // is a P row too; its direction shows in PARM_MODE.
    EXPECT_EQ(rows("SELECT SPECIFICNAME || ':' || RTRIM(CHAR(ORDINAL)) || ':' || ROWTYPE || ':' || VALUE(PARMNAME, '-') || ':' || "
                   "TYPENAME FROM SYSCAT.ROUTINEPARMS WHERE ROUTINESCHEMA IN ('SYSPROC', 'SYSFUN') "
                   "AND SPECIFICNAME IN ('SNAPSHOT_DBM', 'GET_SAR') ORDER BY SPECIFICNAME, ROWTYPE, ORDINAL"),
              (std::vector<std::string>{"GET_SAR:1:P:HOSTNAME:VARCHAR", "GET_SAR:2:P:STARTTIME:TIMESTAMP",
                                        "GET_SAR:3:P:SAR:CLOB", "SNAPSHOT_DBM:1:P:DBPARTITIONNUM:INTEGER",
                                        "SNAPSHOT_DBM:1:R:SNAPSHOT_TIMESTAMP:TIMESTAMP", "SNAPSHOT_DBM:2:R:POOL:VARCHAR"}));
    EXPECT_EQ(rows("SELECT PARM_MODE FROM SYSCAT.PROCPARMS WHERE SPECIFICNAME = 'GET_SAR' ORDER BY ORDINAL"),
              (std::vector<std::string>{"IN", "IN", "OUT"}));

    // Repeats: the same signature, then only the same specific name.
    struct Case { const char* name; std::string text; int sqlcode; };
    // A taken signature answers -454, a taken specific name -456, and a statement that repeats
    // both, like the first two, answers -454. For functions the parameter types count and their
    // names do not: SQLERRM (CODE INT) equals SQLERRM (SQLCODE INTEGER). For procedures only the
    // number of parameters counts, so GET_SAR with three INTEGERs collides with the one that takes
    // VARCHAR, TIMESTAMP and CLOB. SQLERRM (INTEGER, INTEGER) is a new signature and fails on its
    // specific name alone.
    const Case cases[] = {
        {"same function again", kFunction, -454},
        {"same procedure again", kProcedure, -454},
        {"same signature, other specific name",
         "CREATE FUNCTION SYSPROC.SQLERRM (CODE INT) RETURNS VARCHAR(70) SPECIFIC SQLERRM_OTHER LANGUAGE SQL RETURN 'y'", -454},
        {"procedure with as many parameters",
         "CREATE PROCEDURE SYSFUN.GET_SAR (IN A INTEGER, IN B INTEGER, IN C INTEGER) SPECIFIC GET_SAR3 LANGUAGE C "
         "EXTERNAL NAME 'x!y'", -454},
        {"existing specific name",
         "CREATE FUNCTION SYSPROC.SQLERRM (A INTEGER, B INTEGER) RETURNS INTEGER SPECIFIC SQLERRM LANGUAGE SQL RETURN 1", -456},
        {"the built-in table function",
         "CREATE FUNCTION SYSPROC.DB_PARTITIONS () RETURNS TABLE (PARTITION_NUMBER SMALLINT) SPECIFIC DB_PARTITIONS "
         "EXTERNAL NAME 'zurpart!db_partitions' LANGUAGE C", -454},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exec(c.text), c.sqlcode);
    }
    // The catalogue index of the updater can be created over module and routine ids.
    EXPECT_EQ(exec("CREATE UNIQUE INDEX RURORU.INDROUTINES12 on  RURORU.SYSROUTINES  (ROUTINEMODULEID ASC, "
                   "ROUTINE_ID ASC) DISALLOW REVERSE SCANS COMPRESS NO"), 0);
    // Running a routine the engine has no body for: a server's code, no crash.
    sqlca ca = m_.immediate("CALL SYSFUN.GET_SAR('h', CURRENT TIMESTAMP, ?)");
    EXPECT_EQ(ca.sqlcode, -444);
    // The SQLSTATE in the sqlca is five characters without a terminating zero, so the length has
    // to be given.
    EXPECT_EQ(std::string(ca.sqlstate, 5), "42724");
    // -440 means that no routine fits the call, whereas the -444 above comes from a routine that
    // was found but cannot be run.
    EXPECT_EQ(exec("CALL SYSPROC.NO_SUCH_PROC()"), -440);
    // The built-in table functions run and are listed like any routine.
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE(SYSPROC.DB_PARTITIONS()) AS P"), 1);
    // One row for each of the three names, so a built-in that is missing or listed twice changes
    // the count.
    EXPECT_EQ(count("SELECT COUNT(*) FROM SYSCAT.ROUTINES WHERE ROUTINENAME IN ('DB_PARTITIONS', "
                    "'AUTH_LIST_AUTHORITIES_FOR_AUTHID', 'ADMIN_GET_TAB_INFO') AND ROUTINESCHEMA = 'SYSPROC'"), 3);
    // A view over a recorded table function is made with its result
    // columns; reading it answers the routine's failure.
    ASSERT_EQ(exec("CREATE VIEW SYSCAT.DBMSNAP AS SELECT POOL, SNAPSHOT_TIMESTAMP FROM "
                   "TABLE(SYSPROC.SNAPSHOT_DBM(CAST(NULL AS INTEGER))) AS T"), 0);
    // The columns follow the select list of the view, POOL first, and not the order in which the
    // function declares its result columns.
    EXPECT_EQ(rows("SELECT COLNAME FROM SYSCAT.COLUMNS WHERE TABNAME = 'DBMSNAP' ORDER BY COLNO"),
              (std::vector<std::string>{"POOL", "SNAPSHOT_TIMESTAMP"}));
    // Reads with its own sqlca because the query is expected to fail, which rows() would report as
    // an error.
    sqlca last;
    m_.column(3, "SELECT COUNT(*) FROM SYSCAT.DBMSNAP", &last);
    EXPECT_EQ(last.sqlcode, -444);
    // The message tokens are separated by the byte 0xFF and are not terminated, so sqlerrml gives
    // their length. The hex escape in the literal ends at the z only because z is no hex digit; a
    // library name starting with a digit or with a to f would be swallowed by it and would need a
    // split literal.
    EXPECT_EQ(std::string(last.sqlerrmc, static_cast<size_t>(last.sqlerrml)), "SYSPROC.SNAPSHOT_DBM\xffzursnap!snapshot_dbm");
    // Both an unknown function and, in the next statement, a known one with too many arguments
    // answer -440 when the view is created, not when it is read.
    EXPECT_EQ(exec("CREATE VIEW SYSCAT.NOSNAP AS SELECT * FROM TABLE(SYSPROC.SNAPSHOT_NONE(-1)) AS T"), -440);
    EXPECT_EQ(exec("CREATE VIEW SYSCAT.BADSNAP AS SELECT * FROM TABLE(SYSPROC.SNAPSHOT_DBM(1, 2)) AS T"), -440);
    // OR REPLACE replaces the routine of that signature, its privileges stay.
    ASSERT_EQ(exec("GRANT EXECUTE ON SPECIFIC PROCEDURE SYSFUN.GET_SAR TO PUBLIC"), 0);
    // The replacement names its parameters differently and gives no SPECIFIC clause. It still
    // finds the old routine by its signature and keeps the specific name GET_SAR, while ORIGIN
    // changes from Q to E.
    EXPECT_EQ(exec("CREATE OR REPLACE PROCEDURE SYSFUN.GET_SAR (IN H VARCHAR(255), IN S TIMESTAMP, OUT R CLOB(2M)) "
                   "LANGUAGE C EXTERNAL NAME 'zursar!get_sar'"), 0);
    EXPECT_EQ(rows("SELECT SPECIFICNAME || ':' || ORIGIN FROM SYSCAT.ROUTINES WHERE ROUTINENAME = 'GET_SAR'"),
              (std::vector<std::string>{"GET_SAR:E"}));
    // The grant to PUBLIC was made on the routine before it was replaced and must still be there
    // once.
    EXPECT_EQ(count("SELECT COUNT(*) FROM SYSCAT.ROUTINEAUTH WHERE SPECIFICNAME = 'GET_SAR'"), 1);
    // Three and not six: the parameter rows of the old definition are replaced, not added to.
    EXPECT_EQ(count("SELECT COUNT(*) FROM SYSCAT.ROUTINEPARMS WHERE SPECIFICNAME = 'GET_SAR'"), 3);
}

// Builds one module from all kinds of members, checks how they are listed, then repeats the
// definitions to see which code each kind of member answers.
TEST_F(RoutineTest, ModulesMembersAndTheirRepeats) {
    std::strcpy(sqlo_get_static_data_reentrant()->routineOptions, "DYNAMICRULES BIND");
    // The repeat cases below pick statements from this list by index (0 the module, 1 and 3
    // routines, 4 the type, 5 the variable, 6 the condition), so a statement inserted in the
    // middle shifts them.
    const std::vector<std::string> module = {
        "CREATE MODULE RURORUADM.UTL_DIR",
        "ALTER MODULE RURORUADM.UTL_DIR PUBLISH PROCEDURE CREATE_DIRECTORY(IN ALIAS VARCHAR(128), IN PATH VARCHAR(1024)) "
        "SPECIFIC UTL_DIR_CREATE_DIRECTORY LANGUAGE SQL BEGIN END",
        "ALTER MODULE RURORUADM.UTL_DIR PUBLISH FUNCTION GET_DIRECTORY_PATH(ALIAS VARCHAR(128)) RETURNS VARCHAR(1024) "
        "SPECIFIC UTL_DIR_GET_DIRECTORY_PATH LANGUAGE SQL RETURN ''",
        "ALTER MODULE RURORUADM.UTL_DIR ADD PROCEDURE INIT() SPECIFIC UTL_DIR_INIT LANGUAGE C EXTERNAL NAME 'zurdir!init'",
        "ALTER MODULE RURORUADM.UTL_DIR PUBLISH TYPE DIR_REC AS ROW (ALIAS VARCHAR(128), PATH VARCHAR(1024))",
        "ALTER MODULE RURORUADM.UTL_DIR ADD VARIABLE DIRCOUNT INTEGER DEFAULT 0",
        "ALTER MODULE RURORUADM.UTL_DIR PUBLISH CONDITION INVALID_PATH FOR SQLSTATE '58UDE'",
    };
    for (const auto& s : module) EXPECT_EQ(exec(s), 0) << s;
    // Cleared before CLEAR is published, which is why UTL_DIR_CLEAR is the one member listed with
    // empty COMPILE_OPTIONS.
    sqlo_get_static_data_reentrant()->routineOptions[0] = 0;
    // A published prototype gets its body later without a repeat.
    EXPECT_EQ(exec("ALTER MODULE RURORUADM.UTL_DIR PUBLISH PROCEDURE CLEAR() SPECIFIC UTL_DIR_CLEAR"), 0);
    // Names no specific name and uses ADD, yet it matches the prototype by its signature. The
    // routine therefore stays a single row, keeps UTL_DIR_CLEAR and stays published (Y), where a
    // plain ADD such as INIT gives N.
    EXPECT_EQ(exec("ALTER MODULE RURORUADM.UTL_DIR ADD PROCEDURE CLEAR() LANGUAGE SQL BEGIN END"), 0);

    // Module ids start at 1 in a new database, and the routine query below relies on the same
    // number.
    EXPECT_EQ(rows("SELECT MODULESCHEMA || '.' || MODULENAME || ':' || RTRIM(CHAR(MODULEID)) FROM SYSCAT.MODULES"),
              (std::vector<std::string>{"RURORUADM.UTL_DIR:1"}));
    // ROUTINEMODULEID is null for a routine outside a module, so this condition leaves just the
    // members, in the order they were made.
    EXPECT_EQ(rows("SELECT SPECIFICNAME || '|' || RTRIM(CHAR(ROUTINEMODULEID)) || '|' || ROUTINEMODULENAME || '|' || PUBLISHED || "
                   "'|' || ORIGIN || '|' || COMPILE_OPTIONS FROM SYSCAT.ROUTINES WHERE ROUTINEMODULEID IS NOT NULL "
                   "ORDER BY ROUTINE_ID"),
              (std::vector<std::string>{"UTL_DIR_CREATE_DIRECTORY|1|UTL_DIR|Y|Q|DYNAMICRULES BIND",
                                        "UTL_DIR_GET_DIRECTORY_PATH|1|UTL_DIR|Y|Q|DYNAMICRULES BIND",
                                        "UTL_DIR_INIT|1|UTL_DIR|N|E|DYNAMICRULES BIND",
                                        "UTL_DIR_CLEAR|1|UTL_DIR|Y|Q|"}));
    // The routine members are left out because the query above already covers them. DIRCOUNT sorts
    // before DIR_REC, as C comes before the underscore.
    EXPECT_EQ(rows("SELECT OBJECTTYPE || ':' || OBJECTNAME || ':' || PUBLISHED FROM SYSCAT.MODULEOBJECTS "
                   "WHERE OBJECTTYPE NOT IN ('FUNCTION', 'PROCEDURE') ORDER BY OBJECTNAME"),
              (std::vector<std::string>{"VARIABLE:DIRCOUNT:N", "TYPE:DIR_REC:Y", "CONDITION:INVALID_PATH:Y"}));
    // Routine ids are unique together with the module id.
    EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT ROUTINEMODULEID, ROUTINE_ID FROM RURORU.SYSROUTINES "
                    "GROUP BY ROUTINEMODULEID, ROUTINE_ID HAVING COUNT(*) > 1) AS D"), 0);

    struct Case { const char* name; std::string text; int sqlcode; };
    // A repeated routine answers -454, like one outside a module; other repeated members and the
    // module itself answer -601. OTHER has a signature of its own and fails with -456 on the
    // specific name that INIT took. Adding to a module that does not exist answers -204.
    const Case cases[] = {
        {"module again", module[0], -601},
        {"published routine again", module[1], -454},
        {"added routine again", module[3], -454},
        {"other routine, existing specific name",
         "ALTER MODULE RURORUADM.UTL_DIR ADD FUNCTION OTHER(A INTEGER) RETURNS INTEGER SPECIFIC UTL_DIR_INIT "
         "LANGUAGE SQL RETURN 1", -456},
        {"type again", module[4], -601},
        {"variable again", module[5], -601},
        {"condition again", module[6], -601},
        {"member of an unknown module", "ALTER MODULE RURORUADM.NO_MODULE ADD VARIABLE V INTEGER", -204},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exec(c.text), c.sqlcode);
    }
}

// One table of grants and revokes with the catalogue views after each.
TEST_F(RoutineTest, GrantsAndRevokesOnRoutinesModulesViewsDatabaseAndRoles) {
    ASSERT_EQ(exec(kFunction), 0);
    ASSERT_EQ(exec(kProcedure), 0);
    ASSERT_EQ(exec("CREATE MODULE RURORUADM.DBMS_OUTPUT"), 0);
    // The only object in SYSSTAT that is granted on here, so the TABAUTH query can select by
    // schema alone.
    ASSERT_EQ(exec("CREATE VIEW SYSSTAT.ROUTINES2 AS SELECT ROUTINENAME FROM SYSCAT.ROUTINES"), 0);
    // GRANTEETYPE is U for a user, G for a group and R for a role, and PUBLIC is listed as G.
    // EXECUTEAUTH is G when held with grant option and Y without. GET_SAR sorts before
    // SNAPSHOT_DBM, so its grantees come first in the lists below.
    const std::string routineAuth =
        "SELECT GRANTEE || ':' || GRANTEETYPE || ':' || SCHEMA || '.' || SPECIFICNAME || ':' || EXECUTEAUTH "
        "FROM SYSCAT.ROUTINEAUTH ORDER BY SPECIFICNAME, GRANTEE";
    const std::string moduleAuth =
        "SELECT GRANTEE || ':' || GRANTEETYPE || ':' || MODULENAME || ':' || EXECUTEAUTH FROM SYSCAT.MODULEAUTH ORDER BY GRANTEE";
    // SELECT and UPDATE granted together are recorded as two rows, YN and NY, and N sorts first.
    // Revoking SELECT can thus remove the YN row and leave NY untouched.
    const std::string tabAuth =
        "SELECT GRANTEE || ':' || TABNAME || ':' || SELECTAUTH || UPDATEAUTH FROM SYSCAT.TABAUTH "
        "WHERE TABSCHEMA = 'SYSSTAT' ORDER BY GRANTEE, SELECTAUTH";
    // The current user is left out, so that the expected rows hold just the grants made below,
    // whoever runs the test.
    const std::string dbAuth = "SELECT GRANTEE || ':' || GRANTEETYPE FROM SYSCAT.DBAUTH WHERE GRANTEE <> "
                               "(SELECT CURRENT USER FROM RURORU.SYSDUMMY1) ORDER BY GRANTEE";
    const std::string roleAuth = "SELECT GRANTEE || ':' || ROLENAME FROM SYSCAT.ROLEAUTH ORDER BY GRANTEE";
    // The grants add up from row to row. For SNAPSHOT_DBM the list goes from PUBLIC to ALICE, OPS
    // and PUBLIC, and back to OPS and PUBLIC after the revoke. Repeating a grant answers 0 and
    // adds no row. Revoking what is not held answers -556, and an unknown role or routine -204,
    // with the rows unchanged in either case. The unknown routine is checked against MODULEAUTH,
    // which must still be empty at that point.
    const StatementCase cases[] = {
        {"PUBLIC on a specific function with grant option",
         " GRANT EXECUTE ON SPECIFIC FUNCTION SYSPROC.SNAPSHOT_DBM TO PUBLIC WITH GRANT OPTION", 0, routineAuth,
         {"PUBLIC:G:SYSPROC.SNAPSHOT_DBM:G"}},
        {"the same grant again changes nothing",
         " GRANT EXECUTE ON SPECIFIC FUNCTION SYSPROC.SNAPSHOT_DBM TO PUBLIC WITH GRANT OPTION", 0, routineAuth,
         {"PUBLIC:G:SYSPROC.SNAPSHOT_DBM:G"}},
        {"system roles on a specific procedure",
         " GRANT EXECUTE ON SPECIFIC PROCEDURE SYSFUN.GET_SAR TO ROLE SYSROLE_AUTH_DBADM, ROLE SYSROLE_AUTH_SQLADM", 0,
         routineAuth,
         {"SYSROLE_AUTH_DBADM:R:SYSFUN.GET_SAR:Y", "SYSROLE_AUTH_SQLADM:R:SYSFUN.GET_SAR:Y",
          "PUBLIC:G:SYSPROC.SNAPSHOT_DBM:G"}},
        {"an unknown role", " GRANT EXECUTE ON SPECIFIC PROCEDURE SYSFUN.GET_SAR TO ROLE NO_SUCH_ROLE", -204, routineAuth,
         {"SYSROLE_AUTH_DBADM:R:SYSFUN.GET_SAR:Y", "SYSROLE_AUTH_SQLADM:R:SYSFUN.GET_SAR:Y",
          "PUBLIC:G:SYSPROC.SNAPSHOT_DBM:G"}},
        {"a routine by name to a user and a group",
         "GRANT EXECUTE ON FUNCTION SYSPROC.SNAPSHOT_DBM TO USER ALICE, GROUP OPS", 0, routineAuth,
         {"SYSROLE_AUTH_DBADM:R:SYSFUN.GET_SAR:Y", "SYSROLE_AUTH_SQLADM:R:SYSFUN.GET_SAR:Y",
          "ALICE:U:SYSPROC.SNAPSHOT_DBM:Y", "OPS:G:SYSPROC.SNAPSHOT_DBM:Y", "PUBLIC:G:SYSPROC.SNAPSHOT_DBM:G"}},
        {"revoke from the user", "REVOKE EXECUTE ON SPECIFIC FUNCTION SYSPROC.SNAPSHOT_DBM FROM USER ALICE", 0, routineAuth,
         {"SYSROLE_AUTH_DBADM:R:SYSFUN.GET_SAR:Y", "SYSROLE_AUTH_SQLADM:R:SYSFUN.GET_SAR:Y",
          "OPS:G:SYSPROC.SNAPSHOT_DBM:Y", "PUBLIC:G:SYSPROC.SNAPSHOT_DBM:G"}},
        {"revoke what is not held", "REVOKE EXECUTE ON SPECIFIC FUNCTION SYSPROC.SNAPSHOT_DBM FROM USER ALICE", -556,
         routineAuth,
         {"SYSROLE_AUTH_DBADM:R:SYSFUN.GET_SAR:Y", "SYSROLE_AUTH_SQLADM:R:SYSFUN.GET_SAR:Y",
          "OPS:G:SYSPROC.SNAPSHOT_DBM:Y", "PUBLIC:G:SYSPROC.SNAPSHOT_DBM:G"}},
        {"an unknown routine", "GRANT EXECUTE ON SPECIFIC FUNCTION SYSPROC.NOPE TO PUBLIC", -204, moduleAuth, {}},
        {"a module to PUBLIC", " GRANT EXECUTE ON MODULE RURORUADM.DBMS_OUTPUT TO PUBLIC WITH GRANT OPTION", 0,
         moduleAuth, {"PUBLIC:G:DBMS_OUTPUT:G"}},
        {"a module to system roles",
         " GRANT EXECUTE ON MODULE RURORUADM.DBMS_OUTPUT TO ROLE SYSROLE_AUTH_DBADM, ROLE SYSROLE_AUTH_SQLADM", 0,
         moduleAuth, {"PUBLIC:G:DBMS_OUTPUT:G", "SYSROLE_AUTH_DBADM:R:DBMS_OUTPUT:Y", "SYSROLE_AUTH_SQLADM:R:DBMS_OUTPUT:Y"}},
        {"revoke a module from PUBLIC", "REVOKE EXECUTE ON MODULE RURORUADM.DBMS_OUTPUT FROM PUBLIC", 0, moduleAuth,
         {"SYSROLE_AUTH_DBADM:R:DBMS_OUTPUT:Y", "SYSROLE_AUTH_SQLADM:R:DBMS_OUTPUT:Y"}},
        {"select and update on a view", "GRANT SELECT, UPDATE ON SYSSTAT.ROUTINES2 TO PUBLIC", 0, tabAuth,
         {"PUBLIC:ROUTINES2:NY", "PUBLIC:ROUTINES2:YN"}},
        {"select on a view again", "GRANT SELECT ON SYSSTAT.ROUTINES2 TO PUBLIC", 0, tabAuth,
         {"PUBLIC:ROUTINES2:NY", "PUBLIC:ROUTINES2:YN"}},
        {"a view is replaced, its privileges stay",
         "CREATE OR REPLACE VIEW SYSSTAT.ROUTINES2 AS SELECT ROUTINENAME, SPECIFICNAME FROM SYSCAT.ROUTINES", 0, tabAuth,
         {"PUBLIC:ROUTINES2:NY", "PUBLIC:ROUTINES2:YN"}},
        {"revoke select from PUBLIC", "REVOKE SELECT ON SYSSTAT.ROUTINES2 FROM PUBLIC", 0, tabAuth, {"PUBLIC:ROUTINES2:NY"}},
        {"revoke select again", "REVOKE SELECT ON SYSSTAT.ROUTINES2 FROM PUBLIC", -556, tabAuth, {"PUBLIC:ROUTINES2:NY"}},
        {"a table privilege to an unknown role", "GRANT SELECT ON SYSSTAT.ROUTINES2 TO ROLE NO_SUCH_ROLE", -204, tabAuth,
         {"PUBLIC:ROUTINES2:NY"}},
        {"a new role", "CREATE ROLE OPERATORS", 0, roleAuth, {}},
        {"the role again", "CREATE ROLE OPERATORS", -601, roleAuth, {}},
        {"the role to a user", "GRANT ROLE OPERATORS TO USER BOB", 0, roleAuth, {"BOB:OPERATORS"}},
        {"DBADM to a group", "GRANT DBADM ON DATABASE TO GROUP OPS", 0, dbAuth, {"OPS:G"}},
        {"DBADM to the role", "GRANT DBADM WITH DATAACCESS ON DATABASE TO ROLE OPERATORS", 0, dbAuth,
         {"OPERATORS:R", "OPS:G"}},
        {"DBADM to the group again", "GRANT DBADM ON DATABASE TO GROUP OPS", 0, dbAuth, {"OPERATORS:R", "OPS:G"}},
        {"revoke DBADM from the group", "REVOKE DBADM ON DATABASE FROM GROUP OPS", 0, dbAuth, {"OPERATORS:R"}},
        {"revoke DBADM not held", "REVOKE DBADM ON DATABASE FROM USER CAROL", -556, dbAuth, {"OPERATORS:R"}},
    };
    runCases(cases);
}

// Shows how an unqualified name is resolved: a table of the current schema first, then the public
// alias. A synonym is recorded in the same way as an alias.
TEST_F(RoutineTest, PublicAliasesAndSynonyms) {
    // Written in lower case and with trailing line ends on purpose: the names must fold to
    // RURORU.DUAL for the alias in the next statement to find the view.
    ASSERT_EQ(exec("create view ruroru.dual (dummy) as values (char('X')) \n\n"), 0);
    ASSERT_EQ(exec("CREATE PUBLIC ALIAS DUAL FOR TABLE RURORU.DUAL"), 0);
    EXPECT_EQ(exec("CREATE PUBLIC ALIAS DUAL FOR TABLE RURORU.DUAL"), -601);
    // An unqualified name that no table of the current schema has.
    EXPECT_EQ(rows("SELECT DUMMY FROM DUAL"), (std::vector<std::string>{"X"}));
    // Goes into the current schema, where it hides the public alias of the same name; the same
    // SELECT now gives 'own' instead of 'X'.
    ASSERT_EQ(exec("CREATE TABLE DUAL (DUMMY VARCHAR(3))"), 0);
    ASSERT_EQ(exec("INSERT INTO DUAL VALUES ('own')"), 0);
    EXPECT_EQ(rows("SELECT DUMMY FROM DUAL"), (std::vector<std::string>{"own"}));
    ASSERT_EQ(exec("CREATE TABLE APP.PARTS (ID INTEGER)"), 0);
    ASSERT_EQ(exec("INSERT INTO APP.PARTS VALUES (7)"), 0);
    ASSERT_EQ(exec("CREATE PUBLIC SYNONYM PARTLIST FOR APP.PARTS "), 0);
    EXPECT_EQ(exec("CREATE PUBLIC SYNONYM PARTLIST FOR APP.PARTS "), -601);
    // With OR REPLACE the existing name is no error, unlike the plain repeat just before it.
    EXPECT_EQ(exec("CREATE OR REPLACE PUBLIC SYNONYM PARTLIST FOR APP.PARTS "), 0);
    EXPECT_EQ(rows("SELECT RTRIM(CHAR(ID)) FROM PARTLIST"), (std::vector<std::string>{"7"}));
    // Both kinds are stored under the schema SYSPUBLIC with type A and the table they stand for.
    // The table DUAL of the current schema is not selected, since its schema differs.
    EXPECT_EQ(rows("SELECT TABNAME || ':' || TYPE || ':' || BASE_TABSCHEMA || '.' || BASE_TABNAME FROM SYSCAT.TABLES "
                   "WHERE TABSCHEMA = 'SYSPUBLIC' ORDER BY TABNAME"),
              (std::vector<std::string>{"DUAL:A:RURORU.DUAL", "PARTLIST:A:APP.PARTS"}));
}


// DROP of each kind of object, with the catalogue after each: what it owned
// and what was granted on it go with it; what is missing answers -204.
TEST_F(RoutineTest, DropsOfRoutinesModulesRolesAndAliases) {
    // The order of these statements sets the routine ids and with them the order of the rows
    // expected below. The two TWICE functions differ only in type, which makes the bare name
    // ambiguous, and the module has a TWICE of its own in the same schema.
    const std::vector<std::string> setup = {
        kFunction,
        kProcedure,
        "CREATE FUNCTION APP.TWICE (N INTEGER) RETURNS INTEGER SPECIFIC TWICE_I LANGUAGE SQL RETURN N * 2",
        "CREATE FUNCTION APP.TWICE (N DOUBLE) RETURNS DOUBLE SPECIFIC TWICE_D LANGUAGE SQL RETURN N * 2",
        "GRANT EXECUTE ON SPECIFIC FUNCTION APP.TWICE_I TO PUBLIC",
        "CREATE MODULE APP.TOOLS",
        "ALTER MODULE APP.TOOLS PUBLISH FUNCTION TWICE(N INTEGER) RETURNS INTEGER SPECIFIC TOOLS_TWICE LANGUAGE SQL "
        "RETURN N * 2",
        "ALTER MODULE APP.TOOLS ADD VARIABLE COUNTER INTEGER",
        "GRANT EXECUTE ON MODULE APP.TOOLS TO PUBLIC",
        "CREATE ROLE OPERATORS",
        "GRANT ROLE OPERATORS TO USER BOB",
        "GRANT DBADM ON DATABASE TO ROLE OPERATORS",
        "GRANT EXECUTE ON SPECIFIC PROCEDURE SYSFUN.GET_SAR TO ROLE OPERATORS",
        "CREATE TABLE APP.PARTS (ID INTEGER)",
        "GRANT SELECT ON APP.PARTS TO ROLE OPERATORS",
        "CREATE PUBLIC ALIAS PARTLIST FOR TABLE APP.PARTS",
    };
    // ASSERT ends the test at the first failure, because the drops make no sense without the
    // complete setup.
    for (const auto& s : setup) ASSERT_EQ(exec(s), 0) << s;
    // VALUE shows '-' for a routine outside a module, which tells APP.TWICE_I apart from the
    // module member TOOLS_TWICE.
    const std::string routines =
        "SELECT ROUTINESCHEMA || '.' || SPECIFICNAME || ':' || VALUE(ROUTINEMODULENAME, '-') FROM SYSCAT.ROUTINES "
        "WHERE ORIGIN <> 'B' ORDER BY ROUTINE_ID";
    // Built-in routines in SYSPROC are left out except for SNAPSHOT_DBM, which the setup makes.
    // The count includes the result of a scalar function: TOOLS_TWICE has 2 rows for one parameter
    // and its result, GET_SAR 3 for its three parameters.
    const std::string parms = "SELECT SPECIFICNAME || ':' || RTRIM(CHAR(COUNT(*))) FROM SYSCAT.ROUTINEPARMS "
                              "WHERE ROUTINESCHEMA <> 'SYSPROC' OR SPECIFICNAME = 'SNAPSHOT_DBM' "
                              "GROUP BY SPECIFICNAME ORDER BY SPECIFICNAME";
    const std::string routineAuth = "SELECT GRANTEE || ':' || SPECIFICNAME FROM SYSCAT.ROUTINEAUTH ORDER BY SPECIFICNAME";
    // The prefix tells which view a leftover row came from. There is no ORDER BY, so this query
    // suits only cases that expect no rows or a single one; the same holds for the one over the
    // roles.
    const std::string modules =
        "SELECT 'M:' || MODULENAME FROM SYSCAT.MODULES UNION ALL SELECT 'O:' || OBJECTNAME FROM SYSCAT.MODULEOBJECTS "
        "UNION ALL SELECT 'A:' || GRANTEE FROM SYSCAT.MODULEAUTH";
    // Looks for the role itself and for its traces as a grantee of type R or as a role granted to
    // somebody. The system roles exist in every new database and are filtered out by their prefix.
    const std::string roles =
        "SELECT 'ROLE:' || ROLENAME FROM SYSCAT.ROLES WHERE ROLENAME NOT LIKE 'SYSROLE%' UNION ALL "
        "SELECT 'ROLEAUTH:' || GRANTEE FROM SYSCAT.ROLEAUTH UNION ALL "
        "SELECT 'DBAUTH:' || GRANTEE FROM SYSCAT.DBAUTH WHERE GRANTEETYPE = 'R' UNION ALL "
        "SELECT 'TABAUTH:' || GRANTEE FROM SYSCAT.TABAUTH WHERE GRANTEETYPE = 'R' UNION ALL "
        "SELECT 'ROUTINEAUTH:' || GRANTEE FROM SYSCAT.ROUTINEAUTH WHERE GRANTEETYPE = 'R'";
    // PARTLIST sorts before PARTS, so the alias is listed ahead of the table it stands for.
    const std::string aliases = "SELECT TABSCHEMA || '.' || TABNAME || ':' || TYPE FROM SYSCAT.TABLES "
                                "WHERE TABSCHEMA IN ('SYSPUBLIC', 'APP') ORDER BY TABNAME";
    // The code tells why a drop is refused: -476 for a name that fits two functions, -204 for a
    // missing object, -607 for a built-in one, -104 for text that is no name. Once TWICE_D is
    // gone, APP.TWICE is unique and can be dropped by name; its grant to PUBLIC goes too, leaving
    // OPERATORS:GET_SAR. From then on DROP FUNCTION APP.TWICE answers -204, although TOOLS_TWICE
    // is still there, because a module member is not found by its schema and name.
    const StatementCase cases[] = {
        {"a name of two functions", "DROP FUNCTION APP.TWICE", -476, routines,
         {"SYSPROC.SNAPSHOT_DBM:-", "SYSFUN.GET_SAR:-", "APP.TWICE_I:-", "APP.TWICE_D:-", "APP.TOOLS_TWICE:TOOLS"}},
        {"one of them by its types", "DROP FUNCTION APP.TWICE (DOUBLE)", 0, routines,
         {"SYSPROC.SNAPSHOT_DBM:-", "SYSFUN.GET_SAR:-", "APP.TWICE_I:-", "APP.TOOLS_TWICE:TOOLS"}},
        {"the same again", "DROP FUNCTION APP.TWICE (DOUBLE)", -204, routines,
         {"SYSPROC.SNAPSHOT_DBM:-", "SYSFUN.GET_SAR:-", "APP.TWICE_I:-", "APP.TOOLS_TWICE:TOOLS"}},
        {"the other by name with its privileges", "DROP FUNCTION APP.TWICE RESTRICT", 0, routineAuth,
         {"OPERATORS:GET_SAR"}},
        {"its parameters are gone", "DROP SPECIFIC FUNCTION SYSPROC.SNAPSHOT_DBM", 0, parms,
         {"GET_SAR:3", "TOOLS_TWICE:2"}},
        {"a procedure by its specific name", "DROP SPECIFIC PROCEDURE SYSFUN.GET_SAR", 0, routines,
         {"APP.TOOLS_TWICE:TOOLS"}},
        {"a procedure that does not exist", "DROP PROCEDURE SYSFUN.GET_SAR", -204, routines, {"APP.TOOLS_TWICE:TOOLS"}},
        {"a module's routine is not dropped by name", "DROP FUNCTION APP.TWICE", -204, routines,
         {"APP.TOOLS_TWICE:TOOLS"}},
        {"a built-in function", "DROP FUNCTION SYSPROC.ADMIN_GET_TAB_INFO", -607, routines, {"APP.TOOLS_TWICE:TOOLS"}},
        {"every routine of a schema is no name", "DROP FUNCTION APP.*", -104, routines, {"APP.TOOLS_TWICE:TOOLS"}},
        {"a module with its members and privileges", "DROP MODULE APP.TOOLS", 0, modules, {}},
        {"its routines are gone", "DROP MODULE APP.TOOLS", -204, routines, {}},
        {"a role", "DROP ROLE OPERATORS", 0, roles, {}},
        {"the role again", "DROP ROLE OPERATORS", -204, roles, {}},
        {"a system role", "DROP ROLE SYSROLE_AUTH_DBADM", -607, roles, {}},
        {"a public alias", "DROP PUBLIC ALIAS PARTLIST", 0, aliases, {"APP.PARTS:T"}},
        {"the alias again", "DROP PUBLIC ALIAS PARTLIST", -204, aliases, {"APP.PARTS:T"}},
        {"a table is not an alias", "DROP ALIAS APP.PARTS", -204, aliases, {"APP.PARTS:T"}},
        {"a public synonym", "CREATE PUBLIC SYNONYM PARTLIST FOR APP.PARTS", 0, aliases,
         {"SYSPUBLIC.PARTLIST:A", "APP.PARTS:T"}},
        {"dropped as a synonym", "DROP PUBLIC SYNONYM PARTLIST", 0, aliases, {"APP.PARTS:T"}},
    };
    runCases(cases);
    // A name freed by a DROP can be used again.
    EXPECT_EQ(exec("CREATE ROLE OPERATORS"), 0);
    EXPECT_EQ(exec("CREATE MODULE APP.TOOLS"), 0);
    // Uses the signature and the specific name of a dropped function again, so a leftover of
    // either would answer -454 or -456.
    EXPECT_EQ(exec("CREATE FUNCTION APP.TWICE (N DOUBLE) RETURNS DOUBLE SPECIFIC TWICE_D LANGUAGE SQL RETURN N * 2"), 0);
}


// SQL bodies run: a procedure of INSERT, UPDATE and DELETE statements with
// IN parameters, a function whose body is RETURN expression; other bodies
// and external routines answer -444 as before.
TEST_F(RoutineTest, SqlBodiesOfProceduresAndFunctionsRun) {
    // In ADDPAIR the parameters are named like the columns: N and S mean columns in the column
    // list and parameters in VALUES. BROKEN can be created although APP.NOSUCH does not exist,
    // since the table is first looked up when the body runs. DROPABOVE has a single statement
    // without BEGIN and END.
    const std::vector<std::string> setup = {
        "CREATE TABLE APP.LOG (N INTEGER, S VARCHAR(10))",
        "CREATE PROCEDURE APP.ADDPAIR (IN N INTEGER, IN S VARCHAR(10)) LANGUAGE SQL "
        "BEGIN INSERT INTO APP.LOG (N, S) VALUES (N, S); INSERT INTO APP.LOG (N, S) VALUES (N + 1, S || '!'); END",
        "CREATE PROCEDURE APP.DROPABOVE (IN LIMIT INTEGER) LANGUAGE SQL DELETE FROM APP.LOG WHERE N > LIMIT",
        "CREATE PROCEDURE APP.BROKEN () LANGUAGE SQL BEGIN INSERT INTO APP.NOSUCH VALUES (1); END",
        "CREATE PROCEDURE APP.EMPTY () LANGUAGE SQL BEGIN END",
        kProcedure,
        "CREATE PROCEDURE APP.EXT (IN N INTEGER) SPECIFIC APP_EXT LANGUAGE C EXTERNAL NAME 'zurapp!ext'",
        "CREATE FUNCTION APP.TWICE (N INTEGER) RETURNS INTEGER LANGUAGE SQL RETURN N * 2",
        "CREATE FUNCTION APP.TAG (S VARCHAR(10), N INTEGER) RETURNS VARCHAR(20) LANGUAGE SQL RETURN S || '-' || RTRIM(CHAR(N))",
    };
    for (const auto& s : setup) ASSERT_EQ(exec(s), 0) << s;
    const std::string log = "SELECT RTRIM(CHAR(N)) || ':' || S FROM APP.LOG ORDER BY N";
    // Has no view of its own, unlike StatementCase, because these cases all look at the same
    // table.
    struct Case {
        const char* name;
        std::string text;
        int sqlcode;
        std::vector<std::string> after;
    };
    // ADDPAIR (5, 'x') inserts 5:x and then 5 + 1 with 'x' || '!', so 6:x!. With expressions the
    // arguments are worked out first: 1 + 1 and 'a' || 'b' give 2:ab and 3:ab!. DROPABOVE(5)
    // deletes 6 but keeps 5, as the comparison is strict. The -204 of BROKEN is the code of the
    // INSERT in its body, handed on to the caller. ADDPAIR(1) answers -440 because no ADDPAIR
    // takes one argument.
    const Case cases[] = {
        {"a compound body with IN parameters", "CALL APP.ADDPAIR (5, 'x')", 0, {"5:x", "6:x!"}},
        {"again with expressions as arguments", "CALL APP.ADDPAIR(1 + 1, 'a' || 'b')", 0, {"2:ab", "3:ab!", "5:x", "6:x!"}},
        {"one statement as the body", "CALL APP.DROPABOVE(5)", 0, {"2:ab", "3:ab!", "5:x"}},
        {"a statement of the body fails", "CALL APP.BROKEN", -204, {"2:ab", "3:ab!", "5:x"}},
        {"an empty body", "CALL APP.EMPTY()", 0, {"2:ab", "3:ab!", "5:x"}},
        {"a body of declarations and OUT parameters", "CALL SYSFUN.GET_SAR('h', CURRENT TIMESTAMP, NULL)", -444,
         {"2:ab", "3:ab!", "5:x"}},
        {"an external procedure", "CALL APP.EXT(1)", -444, {"2:ab", "3:ab!", "5:x"}},
        {"the wrong number of arguments", "CALL APP.ADDPAIR(1)", -440, {"2:ab", "3:ab!", "5:x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exec(c.text), c.sqlcode);
        EXPECT_EQ(rows(log), c.after);
    }
    // The rows left by the calls have N 2, 3 and 5, which double to 4, 6 and 10.
    EXPECT_EQ(rows("SELECT RTRIM(CHAR(APP.TWICE(N))) FROM APP.LOG ORDER BY N"), (std::vector<std::string>{"4", "6", "10"}));
    // The function is called without its schema and nested: for N = 2 the inner call gives 4, plus
    // 1 is 5, and the outer call gives 10.
    EXPECT_EQ(rows("SELECT RTRIM(CHAR(TWICE(TWICE(N) + 1))) FROM APP.LOG WHERE N = 2"), (std::vector<std::string>{"10"}));
    // Functions run in the WHERE clause as well. N = 2 doubles to 4, which is not above 4, so just
    // the rows of 3 and 5 remain.
    EXPECT_EQ(rows("SELECT APP.TAG(S, TWICE(N)) FROM APP.LOG WHERE APP.TWICE(N) > 4 ORDER BY N"),
              (std::vector<std::string>{"ab!-6", "x-10"}));
    // Moves the row of 5 to 10, so the log now holds 2, 3 and 10, the state the last check starts
    // from.
    ASSERT_EQ(exec("UPDATE APP.LOG SET N = APP.TWICE(N) WHERE N = 5"), 0);
    EXPECT_EQ(rows(log), (std::vector<std::string>{"2:ab", "3:ab!", "10:x"}));
    // A CALL prepared in a section and executed later runs its text.
    ASSERT_EQ(m_.prepare(3, "CALL APP.ADDPAIR (7, 'p')").sqlcode, 0);
    EXPECT_EQ(m_.execute(3).sqlcode, 0);
    // The rows 7:p and 8:p! appear once, so preparing the CALL did not run it; only the execute
    // did.
    EXPECT_EQ(rows(log), (std::vector<std::string>{"2:ab", "3:ab!", "7:p", "8:p!", "10:x"}));
}

}  // namespace
