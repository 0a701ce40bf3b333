// CatalogToolTest.cpp - what the type-1 index tool and the catalogue
// updater read and call besides their SQL: the index-type catalogue with a
// typed-table hierarchy (the tool's queries sent unchanged through the
// call-level interface), the catalogue-index request off the catalogue
// partition, the bind-file lookup, fault rules on the instance calls, and
// zuradm start and stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include <cstring>
#include <string>
#include <vector>

#include "EsqlCalls.h"
#include "ZurTest.h"
#include "zurcli.h"
#include "zurenv.h"

namespace {

// A database with type-1 indexes and a typed-table hierarchy whose
// hierarchy table has one: APP.ORDERS (type-1 index), APP.ITEMS (type-2),
// APP.NOTES (no index), the hierarchy APP.PERSON > APP.EMP stored in the
// hierarchy table APP.PERSON_H, and B.ORDERS (type-1 index).
class Type1CatalogTest : public ::testing::Test {
protected:
    // An ASSERT that fails here ends SetUp and skips the test body, but TearDown still runs. The
    // script goes through inst_.run and must have finished before the call-level connection is
    // made, because the tests read its catalogue rows through that connection.
    void SetUp() override {
        inst_.createDatabase("T1DB");
        // The UPDATE of SYSINDEXES selects by index name alone, so it marks ORDERS_X1 in both APP
        // and B, along with PERSON_HX; ITEMS_X1 keeps the type it was created with. Both hierarchy
        // rows name PERSON as the root, and both name mappings lead to PERSON_H, which ties the
        // index on PERSON_H to the typed tables.
        auto r = inst_.run("T1DB",
            "CREATE TABLE APP.ORDERS (ID INTEGER NOT NULL, C VARCHAR(10));"
            "CREATE INDEX APP.ORDERS_X1 ON APP.ORDERS (ID);"
            "CREATE TABLE APP.ITEMS (ID INTEGER);"
            "CREATE INDEX APP.ITEMS_X1 ON APP.ITEMS (ID);"
            "CREATE TABLE APP.NOTES (ID INTEGER);"
            "CREATE TABLE APP.PERSON_H (TYPEID INTEGER, OID INTEGER, NAME VARCHAR(20), SALARY INTEGER);"
            "CREATE INDEX APP.PERSON_HX ON APP.PERSON_H (OID);"
            "CREATE TABLE B.ORDERS (ID INTEGER);"
            "CREATE INDEX B.ORDERS_X1 ON B.ORDERS (ID);"
            // The fixture's typed tables and hierarchy: catalogue rows.
            "UPDATE RURORU.SYSINDEXES SET INDEXTYPE = 'TYP1' WHERE NAME IN ('ORDERS_X1', 'PERSON_HX');"
            "UPDATE RURORU.SYSTABLES SET TYPE = 'H' WHERE CREATOR = 'APP' AND NAME = 'PERSON_H';"
            "INSERT INTO RURORU.SYSTABLES (NAME, CREATOR, TYPE, OWNER, COLCOUNT) VALUES ('PERSON', 'APP', 'U', 'X', 3), "
            "('EMP', 'APP', 'U', 'X', 4);"
            "INSERT INTO RURORU.SYSHIERARCHIES VALUES ('U', 'APP', 'PERSON', 'APP', 'PERSON', 'APP', 'PERSON'), "
            "('U', 'APP', 'EMP', 'APP', 'PERSON', 'APP', 'PERSON');"
            "INSERT INTO RURORU.SYSNAMEMAPPINGS VALUES ('U', 'APP', 'PERSON', NULL, 'APP', 'PERSON_H', NULL), "
            "('U', 'APP', 'EMP', NULL, 'APP', 'PERSON_H', NULL)");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The connection handle is allocated from the environment handle, so the environment comes
        // first; TearDown releases them in the opposite order.
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        ASSERT_EQ(SQLSetConnection(dbc_), SQL_SUCCESS);
        char db[] = "T1DB";
        // The length 4 is that of "T1DB" and must change with the name. Null user and password
        // make this a connect without credentials.
        ASSERT_EQ(SQLConnect(dbc_, reinterpret_cast<SQLCHAR*>(db), 4, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    }
    // Runs before inst_ is destroyed, so the connection is closed while the instance's folder
    // still exists. The disconnect has to come before the connection handle is freed.
    void TearDown() override {
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    // Runs text with the texts bound to its markers in order (VARCHAR 129,
    // NUL-terminated, no length indicator) and returns the rows, columns
    // as 32-bit integers (ints = true) or as two character columns.
    std::vector<std::string> query(const std::string& text, std::vector<std::string> params, bool ints) {
        SQLHSTMT st = 0;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st), SQL_SUCCESS);
        // Sized once and not resized afterwards: SQLBindParameter stores the address of each
        // buffer, and the driver reads the text only at SQLExecDirect. Growing the vector in
        // between would leave the earlier bindings dangling.
        std::vector<std::array<char, 129>> buf(params.size());
        for (size_t k = 0; k < params.size(); ++k) {
            std::snprintf(buf[k].data(), 129, "%s", params[k].c_str());
            // Markers are numbered from 1, hence k + 1. The null last argument means that the
            // value is read up to its NUL, which snprintf guarantees even for a text cut at 128
            // characters.
            EXPECT_EQ(SQLBindParameter(st, static_cast<SQLUSMALLINT>(k + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 129, 0,
                                       buf[k].data(), 129, nullptr), SQL_SUCCESS);
        }
        char sql[1024] = {};
        // Copied because the call takes a writable SQLCHAR pointer. The buffer holds 1023
        // characters and the NUL; a longer statement would be cut, so enlarge it if the queries
        // grow.
        std::snprintf(sql, sizeof sql, "%s", text.c_str());
        SQLRETURN r = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(sql), SQL_NTS);
        EXPECT_TRUE(r == SQL_SUCCESS || r == SQL_NO_DATA) << text;
        std::vector<std::string> rows;
        int32_t n = 0;
        char a[129], b[129];
        SQLLEN ia = 0, ib = 0;
        // The columns are bound after execution but before the first fetch, and each SQLFetch then
        // overwrites the same buffers. That is why a row is turned into a string at once. With
        // ints only column 1 is read; otherwise the two columns are joined as "APP.ORDERS".
        if (ints) {
            SQLBindCol(st, 1, SQL_C_LONG, &n, 4, &ia);
        } else {
            SQLBindCol(st, 1, SQL_C_CHAR, a, sizeof a, &ia);
            SQLBindCol(st, 2, SQL_C_CHAR, b, sizeof b, &ib);
        }
        while ((r = SQLFetch(st)) == SQL_SUCCESS) rows.push_back(ints ? std::to_string(n) : std::string(a) + "." + b);
        // The loop ends on any result other than SQL_SUCCESS, so this check tells the normal end
        // of the rows from an error or a truncated column.
        EXPECT_EQ(r, SQL_NO_DATA);
        // Closes the cursor and drops the bindings while the local buffers they point to still
        // exist.
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, st), SQL_SUCCESS);
        return rows;
    }
    // Declared as a member so that each test gets its own instance, constructed before SetUp and
    // destroyed after TearDown.
    zurtest::TempInstance inst_;
    SQLHENV env_ = 0;
    SQLHDBC dbc_ = 0;
};

// The listing of version 9 servers, built as the tool builds it.
std::string listing(bool table, bool schema) {
    // The first half leaves out hierarchy tables, and the second half reports them under the name
    // of their root table. In the fixture the first half gives APP.ORDERS and B.ORDERS, and the
    // second turns APP.PERSON_H into APP.PERSON. The hierarchy rows of PERSON and EMP both reach
    // that root, and DISTINCT keeps it once.
    std::string s = "SELECT DISTINCT TABSCHEMA, TABNAME FROM RURORUADM.ADMINTABINFO          WHERE TABTYPE != 'H' AND "
                    "INDEX_TYPE = 1 ";
    // Each filter adds one marker here and one in the second half, so the caller binds every value
    // twice. With both filters the order is table, schema, table, schema; with one, the same value
    // goes into markers 1 and 2.
    if (table) s += "AND TABNAME = ? ";
    s += schema ? "AND TABSCHEMA = ? " : "AND TABSCHEMA != 'RURORU' ";
    s += "UNION SELECT DISTINCT ROOT_SCHEMA, ROOT_NAME          FROM SYSCAT.HIERARCHIES H, SYSCAT.NAMEMAPPINGS N,"
         "          RURORUADM.ADMINTABINFO T          WHERE METATYPE='U' AND N.LOGICAL_NAME=H.ROOT_NAME          "
         "AND N.LOGICAL_SCHEMA = H.ROOT_SCHEMA          AND T.TABNAME=N.IMPL_NAME AND T.TABSCHEMA = N.IMPL_SCHEMA   "
         "       AND INDEX_TYPE=1 ";
    if (table) s += "AND H.ROOT_NAME = ? ";
    // Filters on the schema of the hierarchy table, not on that of the root; in the fixture both
    // are APP. No blank follows the marker, so the closing clause brings its own.
    if (schema) s += "AND T.TABSCHEMA = ?";
    return s + " WITH UR";
}

TEST_F(Type1CatalogTest, AdminTabInfoHierarchiesAndNameMappingsAnswerTheToolsQueries) {
    // Read directly, the view shows the hierarchy table itself, PERSON_H. APP.ITEMS is absent
    // because its index is type-2, and APP.NOTES because it has no index.
    EXPECT_EQ(query("SELECT TABSCHEMA, TABNAME FROM RURORUADM.ADMINTABINFO WHERE TABSCHEMA IN ('APP', 'B') AND "
                    "INDEX_TYPE = 1 ORDER BY TABSCHEMA, TABNAME", {}, false),
              (std::vector<std::string>{"APP.ORDERS", "APP.PERSON_H", "B.ORDERS"}));
    EXPECT_EQ(query("SELECT COUNT(*) FROM RURORUADM.ADMINTABINFO WHERE TABTYPE = 'H'", {}, true),
              (std::vector<std::string>{"1"}));
    // The params are given in marker order, and the rows as "schema.name" in ascending order,
    // because the result is sorted before it is compared.
    struct Case { const char* name; bool table, schema; std::vector<std::string> params, rows; };
    const Case cases[] = {
        {"whole database", false, false, {}, {"APP.ORDERS", "APP.PERSON", "B.ORDERS"}},
        {"one schema", false, true, {"B", "B"}, {"B.ORDERS"}},
        {"a table name in every schema", true, false, {"ORDERS", "ORDERS"}, {"APP.ORDERS", "B.ORDERS"}},
        {"table and schema: 1 table, 2 schema, 3 table, 4 schema", true, true, {"PERSON", "APP", "PERSON", "APP"},
         {"APP.PERSON"}},
        {"a table with a type-2 index", true, true, {"ITEMS", "APP", "ITEMS", "APP"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = query(listing(c.table, c.schema), c.params, false);
        // The statement has no ORDER BY, so the order of its rows is not defined.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.rows);
    }
    // The existence checks, the index check under autocommit, then a commit.
    EXPECT_EQ(query("SELECT COUNT(*) FROM SYSCAT.TABLES WHERE TABSCHEMA = ? WITH UR ", {"APP"}, true),
              (std::vector<std::string>{"6"}));
    // The count of 6 above is made up of the four tables created in APP (ORDERS, ITEMS, NOTES,
    // PERSON_H) and the two inserted as catalogue rows (PERSON, EMP).
    EXPECT_EQ(query("SELECT COUNT(*) FROM SYSCAT.TABLES WHERE TABNAME = ? AND TABSCHEMA = ? WITH UR ", {"NOTES", "APP"}, true),
              (std::vector<std::string>{"1"}));
    // The attribute is an integer passed in the pointer argument itself, not the address of one.
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    // The four are ORDERS_X1, ITEMS_X1 and PERSON_HX in APP and ORDERS_X1 in B: the count takes in
    // both index types.
    EXPECT_EQ(query("SELECT COUNT(*) FROM SYSCAT.INDEXES          WHERE USER_DEFINED = 1 AND TABSCHEMA != 'RURORU' WITH UR ",
                    {}, true),
              (std::vector<std::string>{"4"}));
    // Under autocommit no work is left open at this point, and the commit must still succeed.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
}

TEST(CatalogIndexRequest, OffTheCatalogPartitionAnswersMinus270) {
    zurtest::TempInstance inst;
    inst.createDatabase("PDB");
    // The connection's partition is the first of the file: 1.
    zurtest::writeFile(inst.path() + "/partitions", "1 hosta 0\n0 hosta 1\n");
    esql::Module m;
    ASSERT_EQ(m.connect("PDB").sqlcode, 0);
    ASSERT_EQ(m.immediate("CREATE UNIQUE INDEX RURORU.INDROUTINES12 on  RURORU.SYSROUTINES  (ROUTINEMODULEID ASC, "
                          "ROUTINE_ID ASC) DISALLOW REVERSE SCANS COMPRESS NO").sqlcode, 0);
    esql::CatalogIndexDescriptor desc("RURORU", "INDROUTINES12");
    // The request holds the pointer obtained from desc, so desc has to stay alive through all the
    // calls in the loop.
    sqleRDSdiagInfo req{ZUR_RDS_ADD_CATALOG_INDEX, 1, 128, desc.get()};
    sqlca ca;
    struct Case { const char* name; const char* nodegroup; int sqlcode; };
    // The cases build on each other: the second inserts the HOZCATGROUP row for partition 1, and
    // the third changes that same row to 0. Reordered, the UPDATE would find no row to move.
    const Case cases[] = {
        {"catalogue on partition 0", "", -270},
        {"catalogue on this partition", "INSERT INTO RURORU.SYSNODEGROUPDEF VALUES ('HOZCATGROUP', 1, 'Y')", 0},
        {"catalogue moved to partition 0", "UPDATE RURORU.SYSNODEGROUPDEF SET NODENUM = 0 WHERE NGNAME = 'HOZCATGROUP'", -270},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.nodegroup) { ASSERT_EQ(m.immediate(c.nodegroup).sqlcode, 0); }
        // A refused request still returns 0; the error is found only in the sqlca.
        EXPECT_EQ(sqlerds(&req, &ca), 0);
        EXPECT_EQ(ca.sqlcode, c.sqlcode);
        // The state is taken by its length of five characters, without relying on a closing NUL.
        if (c.sqlcode) { EXPECT_EQ(std::string(ca.sqlstate, 5), "42997"); }
    }
    // Ends the transaction before the connection is dropped, so that the index and the node group
    // row are not kept.
    m.rollback();
    m.reset();
}

TEST(BindFileLookup, ABareNameIsTakenFromTheInstanceBndFolderOnly) {
    zurtest::TempInstance inst;
    inst.createDatabase("BDB");
    zurtest::TempDir work;
    const std::string bnd = "ZURBND 1\nPACKAGE NULLID ZURUPDV ABCDEFGH\n";
    zurtest::writeFile(work.path() + "/zurupdv97.bnd", bnd);
    char cwd[4096];
    // The working folder belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that follow.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    esql::Module m;
    ASSERT_EQ(m.connect("BDB").sqlcode, 0);
    sqlopt opts{{1, 0}, {{27, 0, 0}}};
    sqlca ca;
    struct Case { const char* name; std::string file; bool inInstance; int sqlcode; };
    // The same file is in the working folder in all three cases, so the -31 shows that a bare name
    // is not looked up there. The case that writes into the instance's folder comes last, because
    // its file stays and would let the first case succeed.
    const Case cases[] = {
        {"bare name, file only in the working folder", "zurupdv97.bnd", false, -31},
        {"a name with a folder is taken as given", "./zurupdv97.bnd", false, 0},
        {"bare name, file in the instance's bnd folder", "zurupdv97.bnd", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inInstance) zurtest::writeFile(inst.path() + "/bnd/zurupdv97.bnd", bnd);
        sqlabndx(c.file.c_str(), nullptr, &opts, &ca);
        EXPECT_EQ(ca.sqlcode, c.sqlcode);
    }
    m.reset();
    ASSERT_EQ(chdir(cwd), 0);
}

// The instance and environment calls of the catalogue updater, each made
// to fail by a fault rule naming it, with the result that the updater tests.
TEST(InstanceCallFaults, EveryCallCanBeMadeToFail) {
    zurtest::TempInstance inst;
    inst.createDatabase("FDB");
    // A rule's result= becomes the return value, and its sqlcode= goes into the sqlca. Some calls
    // also return the sqlcode (sqleInitApplicationEnvironment, zurCfgGet, sqluadau), while
    // sqleStartUsingDatabase, DQP_EnableDisableTrap_api and sqlestpd return 0, so their callers
    // must look at the sqlca. nth= picks one call by its count, and times= limits how often a rule
    // fires.
    zurtest::writeFile(inst.path() + "/faults",
                       "call=sqlo_create_init_app_data result=-1\n"
                       "call=sqleInitApplicationEnvironment sqlcode=-1390\n"
                       "call=sqlex_get_user_authinfo times=1 sqlcode=-1092 tokens=\"SYSADM\"\n"
                       "call=sqlestar_api result=-1032\n"
                       "call=sqloInstancePath result=1\n"
                       "call=sqlerds nth=2 result=-7\n"
                       "call=DQP_EnableDisableTrap_api sqlcode=-902\n"
                       "call=zurCfgGet sqlcode=-2032 tokens=\"852\"\n"
                       "call=sqleGetLevelInfo result=-1\n"
                       "call=sqlestpd sqlcode=-1024\n"
                       "call=sqluadau sqlcode=-1092\n"
                       "call=sqleStartUsingDatabase nth=1 sqlcode=-1013 tokens=\"BY RULE\"\n");
    sqlca ca;
    EXPECT_EQ(sqlo_create_init_app_data(0x8E8215), -1);
    EXPECT_EQ(sqleInitApplicationEnvironment(nullptr, nullptr, nullptr, &ca), -1390);
    EXPECT_EQ(ca.sqlcode, -1390);
    // Only the failure bit is tested, as the result is a set of flags.
    EXPECT_NE(sqlex_get_user_authinfo(1, 1, 1, 1, nullptr, &ca) & ZUR_AUTH_CHECK_FAILED, 0u);
    EXPECT_EQ(ca.sqlcode, -1092);
    EXPECT_EQ(sqlex_get_user_authinfo(1, 1, 1, 1, nullptr, &ca) & ZUR_AUTH_CHECK_FAILED, 0u);  // times=1
    EXPECT_EQ(sqlestar_api(), -1032);
    char path[1024];
    EXPECT_EQ(sqloInstancePath(-1, path), 1);
    EXPECT_EQ(std::string(path), inst.path());  // the caller goes on with the path
    EXPECT_EQ(sqleStartUsingDatabase("FDB", 'S', 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &ca, nullptr, 0), 0);
    EXPECT_EQ(ca.sqlcode, -1013);
    // The message tokens are read by sqlerrml, 7 characters here. The quotes in the rules file let
    // a token contain a blank.
    EXPECT_EQ(std::string(ca.sqlerrmc, static_cast<size_t>(ca.sqlerrml)), "BY RULE");
    // An unchanged rules file keeps its counts across connects: the rule
    // fired once; a removed file ends the rules, a new one counts anew.
    sqleStartUsingDatabase("FDB", 'S', 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &ca, nullptr, 0);
    EXPECT_EQ(ca.sqlcode, 0);
    // Kept before the file is removed, so that the same rules can be written again. The connects
    // then give -1013, 0, 0 with no file, and -1013 once more, because with the new file the next
    // connect counts as the first.
    const std::string rules = zurtest::readFile(inst.path() + "/faults");
    unlink((inst.path() + "/faults").c_str());
    sqleStartUsingDatabase("FDB", 'S', 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &ca, nullptr, 0);
    EXPECT_EQ(ca.sqlcode, 0);
    zurtest::writeFile(inst.path() + "/faults", rules);
    sqleStartUsingDatabase("FDB", 'S', 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &ca, nullptr, 0);
    EXPECT_EQ(ca.sqlcode, -1013);  // read again; the connection made before stays
    sqleRDSdiagInfo set{ZUR_RDS_SET, 0, 0, nullptr};
    // The rule has nth=2, so the first request passes and only the second returns -7.
    EXPECT_EQ(sqlerds(&set, &ca), 0);
    EXPECT_EQ(sqlerds(&set, &ca), -7);
    EXPECT_EQ(DQP_EnableDisableTrap_api(3, &ca), 0);
    EXPECT_EQ(ca.sqlcode, -902);
    int32_t restrict = 0;
    // The item points to restrict and cfg points to the item, so all three must outlive the call.
    zurCfgParam item{852, reinterpret_cast<char*>(&restrict), 0};
    char db[] = "FDB";
    zurCfgStruct cfg{1, &item, ZUR_CFG_DATABASE, db};
    EXPECT_EQ(zurCfgGet(9070000, &cfg, &ca), -2032);
    sqlLevelInfo level;
    EXPECT_EQ(sqleGetLevelInfo(0x09010000, &level), -1);
    zurAuthorizations auth{};
    auth.length = 58;
    EXPECT_EQ(sqluadau(&auth, &ca), -1092);
    EXPECT_EQ(sqlestpd(&ca), 0);
    EXPECT_EQ(ca.sqlcode, -1024);
}

TEST(ZuradmStartStop, StartsAndStopsTheInstance) {
    zurtest::TempInstance inst;
    inst.createDatabase("SDB");
    zurtest::ProcessOptions o;
    // Directs the child process to this temporary instance.
    o.env["ZUR_INSTANCE"] = inst.path();
    const std::string zuradm = zurtest::buildPath("platform/libzur/zuradm");
    struct Step { const char* cmd; int exit; const char* err; bool stopped; };
    // Each step starts from the state the one before it left. Repeating a command gives a message
    // on the error output but still exits with 0.
    const Step steps[] = {
        {"stop", 0, "", true},
        {"stop", 0, "SQL1032N  The database manager is not started (", true},
        {"start", 0, "", false},
        {"start", 0, "SQL1026N  The database manager is already active.", false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.cmd);
        auto r = zurtest::runProcess({zuradm, s.cmd}, o);
        EXPECT_EQ(r.exitCode, s.exit);
        // Only the beginning is compared, since the text of the stop message goes on after the
        // opening bracket.
        EXPECT_EQ(r.err.substr(0, std::strlen(s.err)), s.err);
        EXPECT_EQ(zurtest::fileExists(inst.path() + "/stopped"), s.stopped);
        sqlca ca;
        // Checks from this process what zuradm did in its own: a connect is refused with -1032
        // while the instance is stopped and works again after the start.
        sqleStartUsingDatabase("SDB", 'S', 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &ca, nullptr, 0);
        EXPECT_EQ(ca.sqlcode, s.stopped ? -1032 : 0);
        // Ends the connection made in this step before the next command runs. The result is not
        // checked, because in a stopped step there is no connection to end.
        sqlestpd(&ca);
    }
}

}  // namespace
