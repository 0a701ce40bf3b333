// AdminTest.cpp - the zuradm command, and the instance, directory,
// configuration, registry and diagnostic-log calls.
#include <gtest/gtest.h>

#include "EsqlCalls.h"
#include "ZurTest.h"

namespace {

using zurtest::ProcessOptions;
using zurtest::runProcess;

// Each step is a separate zuradm process run against one instance directory, so what a step leaves
// for the next must outlive its process. The steps depend on their order: the first "sql" step
// creates APP.T, which later ones query, and every use of TGT needs the "catalog" step before it.
TEST(AdminCommandTest, CreateCatalogRunBindShow) {
    zurtest::TempDir dir;
    std::string zuradm = zurtest::buildPath("platform/libzur/zuradm");
    std::string ipath = dir.path() + "/inst1";
    ProcessOptions o;
    // The variable names a directory that does not exist yet; the first step passes the same path
    // to create-instance, and the later steps find the instance through the environment alone.
    o.env["ZUR_INSTANCE"] = ipath;
    // The exit status is 0 for success, 1 for a statement or name that is refused with a message
    // on standard error, and 2 for wrong usage. Both output texts are compared whole, with their
    // line ends.
    struct Step { const char* name; std::vector<std::string> args; std::string in; int exit; std::string out; std::string err; };
    // Some expected texts hold a rule of the output format. A null shows as "-", and the semicolon
    // inside 'a;b' does not end its statement. CHAR(D) of a DECIMAL(5,2) is 7 characters wide, for
    // five digits, a sign and a point, so -1.50 is followed by two blanks.
    const std::vector<Step> steps = {
        {"create instance", {"create-instance", ipath}, "", 0, "", ""},
        {"create database", {"create-db", "demo"}, "", 0, "", ""},
        {"database exists", {"create-db", "DEMO"}, "", 1, "", "SQL1005N  The alias or database \"DEMO\" exists already.  SQLSTATE=42710\n"},
        {"catalog alias", {"catalog", "tgt", "demo", "-", "SQL09074"}, "", 0, "", ""},
        {"run SQL from standard input", {"sql", "TGT"},
         "CREATE TABLE APP.T (K INTEGER, V VARCHAR(5));\nINSERT INTO APP.T VALUES (1, 'a;b'), (2, NULL);\n"
         "SELECT K, V FROM APP.T ORDER BY K;\n", 0, "1|a;b\n2|-\n", ""},
        {"values in the forms a FETCH gives them", {"sql", "TGT"},
         "CREATE TABLE NUM.N (F DOUBLE, R REAL, D DECIMAL(5,2));\nINSERT INTO NUM.N VALUES (1E0 / 3, 1E0 / 3, -1.5);\n"
         "SELECT F, R, D, F * 2, CHAR(D) FROM NUM.N", 0,
         "3.333333333333333E-1|3.3333334E-1|-1.50|6.666666666666666E-1|-1.50  \n", ""},
        {"failing statement", {"sql", "TGT"}, "SELECT NOPE FROM APP.T", 1, "",
         "SQL0206N  \"NOPE\" does not name a column of any table in the statement.  SQLSTATE=42703\n"},
        {"a function that the dialect lacks", {"sql", "TGT"}, "SELECT TYPEOF(K) FROM APP.T", 1, "",
         "SQL0440N  No routine \"TYPEOF\" of kind \"FUNCTION\" has arguments that fit.  SQLSTATE=42884\n"},
        // A code's message is its sentence with its tokens, never the code
        // alone or SQLite's own text.
        {"a value too long for its type", {"sql", "TGT"}, "SELECT CAST(K * 1000 AS CHAR(3)) FROM APP.T WHERE K = 1", 1,
         "", "SQL0433N  The value \"1000\" is too long for its result type.  SQLSTATE=22001\n"},
        {"a signed ORDER BY key", {"sql", "TGT"}, "SELECT K FROM APP.T ORDER BY (- 3)", 1, "",
         "SQL0104N  The token \"-\" is not expected at this place in the statement.  SQLSTATE=42601\n"},
        {"a signed GROUP BY key", {"sql", "TGT"}, "SELECT K FROM APP.T GROUP BY (- 3)", 1, "",
         "SQL0104N  The token \"-\" is not expected at this place in the statement.  SQLSTATE=42601\n"},
        {"an untyped parameter marker", {"sql", "TGT"}, "SELECT K FROM APP.T WHERE ? = ?", 1, "",
         "SQL0418N  A parameter marker stands where the statement gives it no data type.  SQLSTATE=42610\n"},
        // A FOR UPDATE query shows its select items, not the row id it
        // carries; one whose rows no cursor could change is refused.
        {"rows of a cursor that may change them", {"sql", "TGT"}, "SELECT K FROM APP.T ORDER BY K FOR UPDATE OF V", 0,
         "1\n2\n", ""},
        {"FOR UPDATE of a count", {"sql", "TGT"}, "SELECT COUNT(*) FROM APP.T FOR UPDATE", 1, "",
         "SQL0511N  The FOR UPDATE clause is not valid, because the result table of the cursor cannot be changed.  "
         "SQLSTATE=42829\n"},
        {"FOR UPDATE OF no column", {"sql", "TGT"}, "SELECT K FROM APP.T FOR UPDATE OF NOPE", 1, "",
         "SQL0206N  \"NOPE\" does not name a column of any table in the statement.  SQLSTATE=42703\n"},
        {"show catalogue of a schema", {"show", "TGT", "APP"}, "", 0, "APP|T|T|2\n", ""},
        {"bind", {"bind", "TGT", "p.bnd"}, "", 0, "", ""},
        {"unknown alias", {"sql", "NOPE"}, "VALUES 1", 1, "", "SQL1013N  The alias \"NOPE\" is not in the database directory.\n"},
        {"usage", {"frobnicate"}, "", 2, "", ""},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // The bind file can only be written once create-instance has run. The step's name selects
        // this, not its command, so renaming the "bind" step would leave p.bnd unwritten.
        if (std::string(s.name) == "bind") zurtest::writeFile(ipath + "/bnd/p.bnd", "ZURBND 1\nPACKAGE NULLID DEMOPKG ABCDEFGH\n");
        std::vector<std::string> args{zuradm};
        args.insert(args.end(), s.args.begin(), s.args.end());
        // Assigned on every pass, even when empty, so that the SQL of one step is not fed to the
        // next.
        o.stdinText = s.in;
        auto r = runProcess(args, o);
        EXPECT_EQ(r.exitCode, s.exit);
        EXPECT_EQ(r.out, s.out);
        // The wording of the usage text is left open; for that step only the exit status and the
        // empty standard output are checked.
        if (std::string(s.name) != "usage") { EXPECT_EQ(r.err, s.err); }
    }
    // Names given in lower case are stored in upper case, and "-" stands for no node. create-db
    // adds an entry for the database itself, and the refused second create-db leaves no duplicate.
    EXPECT_EQ(zurtest::readFile(ipath + "/dbdir"), "# alias database node product\nDEMO DEMO - SQL09074\nTGT DEMO - SQL09074\n");
    // The lambda changes a copy of o, so this query has its own input but keeps the instance
    // variable. The single row shows that the bind step recorded its package in the catalogue.
    zurtest::ProcessResult r = runProcess({zuradm, "sql", "TGT"}, [&] { ProcessOptions p = o; p.stdinText = "SELECT PKGNAME FROM SYSCAT.PACKAGES"; return p; }());
    EXPECT_EQ(r.out, "DEMOPKG\n");
}

// The calls run in this process and find the instance through ZUR_INSTANCE, which the test removes
// in its last block; a check that needs the instance has to come before that. Files are written
// between calls to show that the later call reads the new content.
TEST(InstanceCallsTest, PathNameDirectoryConfigurationRegistryLog) {
    zurtest::TempInstance inst;
    inst.createDatabase("SAMPLE");
    inst.catalog("FAR", "SAMPLE", "NODE7", "SQL10050");
    char path[1024];
    ASSERT_EQ(sqloInstancePath(-1, path), 0);
    EXPECT_EQ(std::string(path), inst.path());
    sqlca ca;
    char name[9];
    ASSERT_EQ(sqlegins_api(name, &ca), 0);
    std::string base = inst.path().substr(inst.path().rfind('/') + 1);
    // The reported name is the last part of the path at exactly 8 characters: "inst1" becomes
    // "inst1" and three blanks, and a longer name is cut.
    std::string expect = (base + "        ").substr(0, 8);
    EXPECT_EQ(std::string(name), base.size() >= 8 ? base.substr(0, 8) : expect);

    // A scan is opened, read entry by entry and closed, all with the handle that the open returns.
    // The open also gives the number of entries, which bounds the loop below.
    zurDbDirOpenScanStruct open{nullptr, 0, 0};
    ASSERT_EQ(zurDbDirOpenScan(9000000, &open, &ca), 0);
    EXPECT_EQ(open.oNumEntries, 2);
    std::vector<std::string> seen;
    for (int k = 0; k < open.oNumEntries; ++k) {
        zurDbDirNextEntryStruct next{open.oHandle, nullptr};
        ASSERT_EQ(zurDbDirGetNextEntry(9000000, &next, &ca), 0);
        // The alias and node name are blank-padded fields of 8 characters, so they are copied by
        // length and not up to a terminator.
        seen.push_back(std::string(next.poDbDirEntry->alias, 8) + "|" + std::string(next.poDbDirEntry->nodename, 8) + "|" +
                       next.poDbDirEntry->type);
    }
    // Entries come in the order they were catalogued, not by name, since FAR would sort before
    // SAMPLE. The type is 0 for the entry without a node and 1 for the one with a node.
    EXPECT_EQ(seen, (std::vector<std::string>{"SAMPLE  |        |0", "FAR     |NODE7   |1"}));
    zurDbDirCloseScanStruct close{open.oHandle};
    EXPECT_EQ(zurDbDirCloseScan(9000000, &close, &ca), 0);
    // The first close ends the handle, so a second close of it is answered with -1014.
    EXPECT_EQ(zurDbDirCloseScan(9000000, &close, &ca), -1014);

    zurtest::writeFile(inst.path() + "/databases/SAMPLE/db.cfg", "LOGRETAIN=1\nLOGARCHMETH1=DISK:/arch/\nRESTRICT_ACCESS=1\n");
    int16_t logretain = 0;
    // Both buffers start with "x", so a call that returned 0 without filling them would fail the
    // comparisons.
    char meth1[256] = "x", meth2[256] = "x";
    int32_t restrict = 0;
    // Each item pairs a parameter number with the address that receives its value. The variable
    // must have the width written for that number: 16 bits for 23, 32 bits for 852, and a
    // character buffer for 822 and 823.
    zurCfgParam items[] = {{23, reinterpret_cast<char*>(&logretain), 0}, {822, meth1, 0}, {823, meth2, 0},
                           {852, reinterpret_cast<char*>(&restrict), 0}};
    char db[] = "sample";
    // The 4 must equal the number of elements in items. The database is named in lower case and
    // still found as SAMPLE.
    zurCfgStruct req{4, items, ZUR_CFG_DATABASE | ZUR_CFG_DELAYED, db};
    ASSERT_EQ(zurCfgGet(8010000, &req, &ca), 0);
    EXPECT_EQ(logretain, 1);
    EXPECT_STREQ(meth1, "DISK:/arch/");
    // db.cfg has no line for the second method, so its default comes back.
    EXPECT_STREQ(meth2, "OFF");
    EXPECT_EQ(restrict, 1);
    zurCfgParam bad[] = {{9999, meth1, 0}};
    zurCfgStruct badReq{1, bad, ZUR_CFG_DATABASE, db};
    EXPECT_EQ(zurCfgGet(8010000, &badReq, &ca), -2032);

    // Starting from a pointer that is not null shows that the call clears it for an unset
    // variable. The return code is 0 here too, so the pointer alone tells unset from set.
    char* value = reinterpret_cast<char*>(1);
    EXPECT_EQ(sqloGetEnvInternal(45, &value), 0);
    EXPECT_EQ(value, nullptr);
    zurtest::writeFile(inst.path() + "/registry", "45=SAMPLE\n579=ORA\n");
    // The registry file was written after the first lookup, so this shows that an earlier miss is
    // not remembered.
    sqloGetEnvInternal(45, &value);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "SAMPLE");

    const char* text = "zurupdv97 processing starting";
    sqlca logged{};
    logged.sqlcode = -204;
    // After the fixed arguments come two groups of type, length and data, and the 2 before them
    // matches their number. The text's length leaves out its terminator.
    ASSERT_EQ(pdLog(1, 0x1C900067u, 0, 568, 3, 2, PD_TYPE_TEXT, std::strlen(text), text, PD_TYPE_SQLCA, sizeof logged, &logged), 0);
    std::string log = zurtest::readFile(inst.path() + "/zurdiag.log");
    EXPECT_NE(log.find("FUNCTION: 0x1C900067, probe:568"), std::string::npos);
    EXPECT_NE(log.find("zurupdv97 processing starting"), std::string::npos);
    EXPECT_NE(log.find("sqlcode: -204"), std::string::npos);

    // Without the variable there is no instance to name, so both calls must fail.
    unsetenv("ZUR_INSTANCE");
    EXPECT_NE(sqloInstancePath(-1, path), 0);
    EXPECT_EQ(sqlegins_api(name, &ca), -1390);
}

// The calls build on one another: the instance is stopped and started again, then the database is
// taken into use, and the index and request checks run on that connection until sqlestpd ends it.
TEST(EnvironmentCallsTest, StartStopUseDatabaseServiceRequestsLevel) {
    zurtest::TempInstance inst;
    inst.createDatabase("SAMPLE");
    sqlca ca;
    EXPECT_EQ(sqlo_create_init_app_data(0x8E8215), 0);
    EXPECT_EQ(sqleInitApplicationEnvironment(nullptr, nullptr, nullptr, &ca), 0);
    // Only the bit for a failed check is tested; the other authority bits may have any value.
    EXPECT_EQ(sqlex_get_user_authinfo(1, 1, 1, 1, nullptr, &ca) & ZUR_AUTH_CHECK_FAILED, 0u);  // tests run as the owner
    EXPECT_EQ(sqlestar_api(), -1026);  // a new instance is started
    ASSERT_EQ(sqlestop_api(&ca), 0);
    EXPECT_EQ(sqlestop_api(&ca), -1032);
    // The outcome is read from the SQLCA. The stopped instance refuses with -1032, and the same
    // call succeeds once sqlestar_api has run.
    sqleStartUsingDatabase("SAMPLE", 'S', 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &ca, nullptr, 0);
    EXPECT_EQ(ca.sqlcode, -1032);
    ASSERT_EQ(sqlestar_api(), 0);
    sqleStartUsingDatabase("SAMPLE", 'S', 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &ca, nullptr, 0);
    ASSERT_EQ(ca.sqlcode, 0);
    EXPECT_EQ(std::string(ca.sqlerrp, 8), "SQL09074");

    // The module makes no CONNECT of its own; its statement runs on the connection that
    // sqleStartUsingDatabase opened.
    esql::Module m;
    ASSERT_EQ(m.immediate("CREATE UNIQUE INDEX RURORU.INDROUTINES12 on  RURORU.SYSROUTINES  (ROUTINEMODULEID ASC, "
                          "ROUTINE_ID ASC) DISALLOW REVERSE SCANS COMPRESS NO").sqlcode, 0);
    esql::CatalogIndexDescriptor desc("RURORU", "INDROUTINES12");
    struct Case { const char* name; int16_t code; int16_t count; bool known; int sqlcode; };
    const Case cases[] = {
        {"set", ZUR_RDS_SET, 0, true, 0},
        {"catalogue index present", ZUR_RDS_ADD_CATALOG_INDEX, 1, true, 0},
        {"catalogue index missing", ZUR_RDS_ADD_CATALOG_INDEX, 1, false, -204},
        {"unset", ZUR_RDS_UNSET, 0, true, 0},
        {"unknown request", 99, 0, true, -2032},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The descriptor is refilled on each pass, so the name of the missing index does not carry
        // over to the next request.
        desc.set("RURORU", c.known ? "INDROUTINES12" : "NOINDEX");
        sqleRDSdiagInfo req{c.code, c.count, 128, desc.get()};
        // The return value is 0 even for a request that fails, so the SQLCA has to be checked: a
        // missing index returns 0 with sqlcode -204.
        EXPECT_EQ(sqlerds(&req, &ca), 0);
        EXPECT_EQ(ca.sqlcode, c.sqlcode);
    }
    EXPECT_EQ(DQP_EnableDisableTrap_api(3, &ca), 0);
    sqlLevelInfo level;
    ASSERT_EQ(sqleGetLevelInfo(0x09010000, &level), 0);
    // Reading at byte 52 instead of through a member fixes the layout of the structure as well as
    // the text.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&level) + 52), "zur-standin-9.7.4");
    EXPECT_EQ(sqleGetLevelInfo(0x08000000, &level), -1);
    // The options are written through one call's pointer and read through another's, so both calls
    // must give this thread the same storage.
    std::strcpy(sqlo_get_static_data_reentrant()->routineOptions, "-O2");
    EXPECT_STREQ(sqlo_get_static_data_reentrant()->routineOptions, "-O2");
    unsigned char hex[4];
    // Eight digits make four bytes, leftmost pair first: "0000040a" gives 00 00 04 0A. A character
    // that is no hex digit, such as the O in "0000ORA0", is answered with -1.
    EXPECT_EQ(sqlv_hexchars2hex("0000040a", hex), 0);
    EXPECT_EQ(hex[2], 0x04);
    EXPECT_EQ(hex[3], 0x0A);
    EXPECT_EQ(sqlv_hexchars2hex("0000ORA0", hex), -1);
    EXPECT_EQ(sqlestpd(&ca), 0);
    EXPECT_EQ(ca.sqlcode, 0);
    // The first call ended the connection. The second still returns 0 and reports the missing
    // connection only as sqlcode -1024.
    EXPECT_EQ(sqlestpd(&ca), 0);
    EXPECT_EQ(ca.sqlcode, -1024);
}

}  // namespace
