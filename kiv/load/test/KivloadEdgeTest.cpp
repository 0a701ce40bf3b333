// KivloadEdgeTest.cpp - the kivload program's command-line edge cases and
// the failure of each step, as one table: every row runs the program as the
// apply program does and checks its exit code, the lines of its message
// file in order (ending with the end lines and the code), and the clean-up
// of the end sequence: a data file left in the apply path by an earlier run
// is removed, except when the load type is 3.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "KivloadLines.h"
#include "KivloadRunEnv.h"
#include "ZurGroupShare.h"
#include "PwdFileWriter.h"
#include "kivload_driver.h"

namespace kivloadtest {
namespace {

// What a row may change before the run.
struct RunSetup {
    KivloadArgs args;
    int positional = 14;      // positional arguments passed (the rest dropped)
    std::string workDir;      // the program's working directory
    bool childSignalIgnored = false;  // started with SIGCHLD ignored
    std::map<std::string, std::optional<std::string>> env;
};

// What the run left, for a row's own checks.
struct RunOutcome {
    zurtest::ProcessResult result;
    std::string dir;          // where the work files are
    std::string messages;     // the message file
    std::string trace;        // the trace file ("" when there is none)
};

struct EdgeCase {
    const char* name;
    std::function<void(KivloadRunEnv&, RunSetup&)> prepare;
    int exitCode;
    std::vector<std::string> lines;  // message-file lines in order; a trailing * matches any rest
    bool removesDataFile;            // the end sequence removed the data file
    std::function<void(KivloadRunEnv&, const RunOutcome&)> check;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

const char* const kUser = "REPL";
const char* const kPassword = "s3cret";

// A password file with entries for the three aliases of the run.
void writePasswordFile(const std::string& path, const std::string& sourcePassword = kPassword) {
    std::string error;
    ASSERT_TRUE(zurpwd::writePasswordFile(path, zurpwd::Variant::unencrypted,
                                          {{"SRC", kUser, sourcePassword},
                                           {"TGT", kUser, kPassword},
                                           {"CNTL", kUser, kPassword}},
                                          zurpwd::defaultKeySettings(), error))
        << error;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The run's own work folder as its trace names it ("" when the run made
// none); it ends in "/".
std::string runFolderOf(const std::string& trace) {
    const std::string mark = "  Work folder of this run: ";
    const size_t at = trace.find(mark);
    if (at == std::string::npos)
        return "";
    const size_t from = at + mark.size();
    return trace.substr(from, trace.find('\n', from) - from);
}

// Whether name is a file of the run folder as kivload hands it to the copy
// exit: its own name alone, for the exit runs in the run folder.
bool inTheExitsWorkingFolder(const std::string& name, const std::string& base) {
    return std::regex_match(name, std::regex(base));
}

// The run folder was made in the apply path and is gone again.
void expectRunFolderMadeAndRemoved(const std::string& applyPath, const std::string& trace) {
    const std::string folder = runFolderOf(trace);
    ASSERT_EQ(folder.rfind(applyPath + "/kivload.", 0), 0u) << trace;
    EXPECT_EQ(folder.size(), applyPath.size() + 1 + 8 + 8 + 1) << folder;
    EXPECT_TRUE(contains(trace, "  Work folder removed: " + folder + "\n")) << trace;
    EXPECT_FALSE(zurtest::fileExists(folder)) << folder;
}

// The utility's message file at path holds exactly one "Data file:" line,
// naming the second IXF file in the run folder (folder ends in "/").
void expectDataFileNamedInRunFolder(const std::string& path, const std::string& folder) {
    const std::string text = zurtest::readFile(path);
    std::vector<std::string> named;
    for (const std::string& line : splitLines(text))
        if (line.rfind("Data file: ", 0) == 0)
            named.push_back(line);
    EXPECT_EQ(named, std::vector<std::string>{"Data file: \"" + folder + "KIVADEMOQUALDEMOSETCNTL2.IXF\""})
        << text;
}

void expectTraceFile(const RunOutcome& o, const std::string& trcSwitch) {
    EXPECT_TRUE(contains(o.trace, "\n ***************************************\n")) << o.trace;
    EXPECT_TRUE(contains(o.trace, "\ntrc       = " + trcSwitch + "\n")) << o.trace;
    EXPECT_TRUE(contains(o.trace, "Exiting KIVLOAD : Return Code is: 0\n\n\n\n")) << o.trace;
}

std::vector<std::string> lines(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

const std::vector<std::string> kNoStepLines;

// A run whose subscription has DATALINK columns, with the test's copy exit
// on the search path writing its arguments to dlcopy.log in the apply path.
void withCopyExit(KivloadRunEnv& env, RunSetup& s) {
    s.args.loadxType = "4";
    s.args.dlCount = "1";
    s.env["PATH"] = zurtest::buildPath("kiv/load/test/dlcopy") + ":/usr/bin:/bin";
    s.env["KIVDLCOPY_LOG"] = env.applyFile("dlcopy.log");
}

const EdgeCase kCases[] = {
    // ---- The trace switch: only exactly "no" switches tracing off.
    {"TraceSwitchNoWritesNoTraceFile", [](KivloadRunEnv&, RunSetup& s) { s.args.trc = "no"; }, 0, kNoStepLines, true,
     [](KivloadRunEnv& env, const RunOutcome& o) {
         EXPECT_FALSE(zurtest::fileExists(env.applyFile("kivloadDEMOQUAL.trc")));
         EXPECT_EQ(o.result.out, "");
     }},
    {"TraceSwitchUpperCaseNOTraces", [](KivloadRunEnv&, RunSetup& s) { s.args.trc = "NO"; }, 0, kNoStepLines, true,
     [](KivloadRunEnv&, const RunOutcome& o) { expectTraceFile(o, "NO"); }},
    {"TraceSwitchMixedCaseNoTraces", [](KivloadRunEnv&, RunSetup& s) { s.args.trc = "No"; }, 0, kNoStepLines, true,
     [](KivloadRunEnv&, const RunOutcome& o) { expectTraceFile(o, "No"); }},
    {"TraceSwitchYesTraces", [](KivloadRunEnv&, RunSetup& s) { s.args.trc = "yes"; }, 0, kNoStepLines, true,
     [](KivloadRunEnv&, const RunOutcome& o) {
         expectTraceFile(o, "yes");
         // The start trace lists the arguments as given, then the select words.
         EXPECT_TRUE(contains(o.trace, "\nargc = 19\n")) << o.trace;
         EXPECT_TRUE(contains(o.trace, "\ntrg_srvr  = TGT\ntrg_owner = DEMOTGT\ntrg_tbl   = ITEMS\n")) << o.trace;
         EXPECT_TRUE(contains(o.trace, "\nloadx_type= NULL\npwdfile   = -\ndl_flag   = 0\n"
                                       "sql       =   SELECT * FROM DEMO.ITEMS\n\n"))
             << o.trace;
         EXPECT_TRUE(contains(o.trace, "\n" + asWritten("export string: SELECT \"ID\", \"NAME\", \"CODE\", "
                                                         "\"PRICE\", \"RATIO\", \"CREATED\", \"CHANGED\", \"NOTE\" "
                                                         "FROM \"DEMO\".\"ITEMS\" OPTIMIZE FOR 50000 ROWS")))
             << o.trace;
         EXPECT_TRUE(contains(o.trace, "\nload/import string: REPLACE INTO \"DEMOTGT\".\"ITEMS\"(")) << o.trace;
     }},

    // ---- The apply path: "/" appended when missing; empty means the
    // working directory.
    {"ApplyPathWithoutSlashGetsOne", [](KivloadRunEnv&, RunSetup&) {}, 0, kNoStepLines, true,
     [](KivloadRunEnv& env, const RunOutcome& o) {
         EXPECT_TRUE(contains(o.trace, "\napply_path= " + env.applyPath() + "\n")) << o.trace;
         EXPECT_TRUE(contains(o.trace, "  datafile is " + env.applyPath() + "/KIVADEMOQUALDEMOSETCNTL.IXF\n"))
             << o.trace;
     }},
    {"ApplyPathWithSlashKeepsIt", [](KivloadRunEnv& env, RunSetup& s) { s.args.applyPath = env.applyPath() + "/"; },
     0, kNoStepLines, true,
     [](KivloadRunEnv& env, const RunOutcome& o) {
         EXPECT_TRUE(contains(o.trace, "\napply_path= " + env.applyPath() + "/\n")) << o.trace;
         EXPECT_TRUE(contains(o.trace, "  datafile is " + env.applyPath() + "/KIVADEMOQUALDEMOSETCNTL.IXF\n"))
             << o.trace;
     }},
    {"ApplyPathEmptyExportsIntoTheWorkingDirectory",
     [](KivloadRunEnv& env, RunSetup& s) {
         s.args.applyPath = "";
         s.args.loadxType = "4";
         s.workDir = env.applyFile("work");
         mkdir(s.workDir.c_str(), 0755);
     },
     0, lines({"  ESTAT: 30 Rows exported", " Export successful", "  LSTAT: Rows loaded 30, Rows committed 30"}),
     true,
     [](KivloadRunEnv&, const RunOutcome& o) {
         EXPECT_TRUE(contains(o.trace, "\napply_path= \n")) << o.trace;
         EXPECT_TRUE(contains(o.trace, "  datafile is KIVADEMOQUALDEMOSETCNTL.IXF\n")) << o.trace;
     }},
    {"ApplyPathEmptyUsesTheWorkingDirectory",
     [](KivloadRunEnv& env, RunSetup& s) {
         s.args.applyPath = "";
         s.args.srcSrvr = "TGT";
         s.workDir = env.applyFile("work");
         mkdir(s.workDir.c_str(), 0755);
     },
     0, lines({"  INF: KIVLOAD has set loadx_type to 3 (crossload)", " LOAD successful"}), false,
     [](KivloadRunEnv&, const RunOutcome& o) {
         EXPECT_TRUE(contains(o.trace, "\napply_path= \n")) << o.trace;
         EXPECT_TRUE(contains(o.trace, "\n   messagefile is: kivaLOADDEMOQUAL.msg\n")) << o.trace;
         EXPECT_TRUE(contains(o.trace, "  PWE: no password file supplied and found\n")) << o.trace;
     }},
    {"ApplyPathEmptyFindsThePasswordFileInTheWorkingDirectory",
     [](KivloadRunEnv& env, RunSetup& s) {
         env.addUser(kUser, kPassword);
         s.args.applyPath = "";
         s.args.srcSrvr = "TGT";
         s.workDir = env.applyFile("work");
         mkdir(s.workDir.c_str(), 0755);
         writePasswordFile(s.workDir + "/kivpwd.aut");
     },
     0, kNoStepLines, false,
     [](KivloadRunEnv&, const RunOutcome& o) {
         EXPECT_TRUE(contains(o.trace, "  PWE: passwordfile used is: 'kivpwd.aut'\n")) << o.trace;
         EXPECT_TRUE(contains(o.trace, "  CONNECT TO TGT USER REPL USING ********\n")) << o.trace;
     }},

    // ---- The password file argument.
    {"PasswordFileDashUsesTheDefaultFile",
     [](KivloadRunEnv& env, RunSetup& s) {
         env.addUser(kUser, kPassword);
         s.args.pwdfile = "-";
         writePasswordFile(env.applyFile("kivpwd.aut"));
     },
     0, kNoStepLines, true,
     [](KivloadRunEnv& env, const RunOutcome& o) {
         EXPECT_TRUE(contains(o.trace, "  PWE: passwordfile used is: '" + env.applyPath() +
                                           "/kivpwd.aut'\n  PWE: Entry found for alias CNTL\n"
                                           "  PWE: Entry found for alias TGT\n  PWE: Entry found for alias SRC\n"))
             << o.trace;
         EXPECT_FALSE(contains(o.trace, kPassword));
         EXPECT_FALSE(contains(o.messages, kPassword));
     }},
    {"PasswordFileDashXUsesTheDefaultFile",
     [](KivloadRunEnv& env, RunSetup& s) {
         env.addUser(kUser, kPassword);
         s.args.pwdfile = "-x";
         writePasswordFile(env.applyFile("kivpwd.aut"), "wrong");
     },
     100, lines({" Connect to database CNTL - connect successful", "  *** KIVLOAD ERROR ***:  SQL30082N*",
                 " Connect to database SRC - connect failed"}),
     true, nullptr},
    {"PasswordFileNamedAndMissingEndsWith99",
     [](KivloadRunEnv&, RunSetup& s) { s.args.pwdfile = "nosuch.aut"; }, 99, kNoStepLines, true,
     [](KivloadRunEnv& env, const RunOutcome& o) {
         EXPECT_FALSE(contains(o.messages, "Parsing the inifile")) << o.messages;
         EXPECT_TRUE(contains(o.trace, "  PWE: no password file supplied and found\n Exiting getPasswords with "
                                       "return code 99\n"))
             << o.trace;
         // The message file names the file and the system's reason.
         EXPECT_TRUE(contains(o.messages, asWritten("  ERR: Cannot open the password file " + env.applyPath() +
                                                    "/nosuch.aut: No such file or directory")))
             << o.messages;
     }},
    // A password file name with "/" reaches another folder than the apply
    // path: that folder is vetted as the apply path is (and read through the
    // descriptor vetted).  One that every user may write without the sticky
    // bit is refused, naming it; the file there is not read.
    {"PasswordFileNameIntoARefusedFolderEndsWith99",
     [](KivloadRunEnv& env, RunSetup& s) {
         env.addUser(kUser, kPassword);
         ASSERT_EQ(mkdir(env.applyFile("open").c_str(), 0755), 0);
         writePasswordFile(env.applyFile("open/kivpwd.aut"));
         ASSERT_EQ(chmod(env.applyFile("open").c_str(), 0777), 0);
         s.args.pwdfile = "open/kivpwd.aut";
     },
     99, kNoStepLines, true,
     [](KivloadRunEnv& env, const RunOutcome& o) {
         EXPECT_TRUE(contains(o.trace, "  PWE: no password file supplied and found\n Exiting getPasswords with "
                                       "return code 99\n"))
             << o.trace;
         EXPECT_TRUE(contains(o.messages, asWritten("  ERR: Cannot open the password file " + env.applyPath() +
                                                    "/open/kivpwd.aut: the folder " + env.applyPath() +
                                                    "/open is refused: every user may write it and it has no "
                                                    "sticky bit (mode 0777)")))
             << o.messages;
     }},
    {"AliasesInLowerCaseAreUpperCasedByThePasswordLookup",
     [](KivloadRunEnv& env, RunSetup& s) {
         env.addUser(kUser, kPassword);
         writePasswordFile(env.applyFile("kivpwd.aut"));
         s.args.srcSrvr = "src";
         s.args.trgSrvr = "tgt";
         s.args.cntlSrvr = "cntl";
     },
     // The start lines come before the lookup and show the alias as given.
     0, lines({"  -- Target Server : tgt", " Connect to database CNTL - connect successful",
               " Connect to database SRC - connect successful"}),
     true, nullptr},

    // ---- The number of arguments.
    {"ExactlyFourteenArgumentsTraceASingleBlank", [](KivloadRunEnv&, RunSetup& s) { s.args.selectWords.clear(); }, 0,
     kNoStepLines, true,
     [](KivloadRunEnv&, const RunOutcome& o) {
         EXPECT_TRUE(contains(o.trace, "\nargc = 15\n")) << o.trace;
         EXPECT_TRUE(contains(o.trace, "\ndl_flag   = 0\nsql       =  \n\n")) << o.trace;
     }},
    {"ThirteenArgumentsAreRefused", [](KivloadRunEnv&, RunSetup& s) { s.positional = 13; }, 98,
     lines({"  ERR: kivload needs 14 arguments before the select text; 13 were given.",
            "       The README's section \"kivload's command line\" describes them."}), false,
     [](KivloadRunEnv&, const RunOutcome& o) {
         EXPECT_EQ(splitLines(o.messages).size(), 6u) << o.messages;  // the error lines, the end lines
         EXPECT_TRUE(contains(o.result.err, "kivload needs 14 arguments")) << o.result.err;
     }},

    // ---- Names with a double quote are written doubled into the SELECT.
    {"SourceTableNameWithADoubleQuote",
     [](KivloadRunEnv& env, RunSetup& s) {
         env.sql("SRC",
                 "CREATE TABLE DEMO.\"IT\"\"EMS\" (ID INTEGER NOT NULL, NAME VARCHAR(40) NOT NULL, CODE CHAR(8), "
                 "PRICE DECIMAL(9,2), RATIO DOUBLE, CREATED DATE, CHANGED TIMESTAMP, NOTE CLOB(1M));"
                 "INSERT INTO DEMO.\"IT\"\"EMS\" SELECT * FROM DEMO.ITEMS WHERE ID <= 12;"
                 "UPDATE KIVCAP.VIDOZUR_REGISTER SET SOURCE_TABLE = 'IT\"EMS'");
         env.sql("CNTL", "UPDATE KIV.VIDOZUR_SUBS_MEMBR SET SOURCE_TABLE = 'IT\"EMS'");
         s.args.srcTable = "IT\"EMS";
     },
     0, lines({"  ESTAT: 12 Rows exported", "  LSTAT: Rows loaded 12, Rows committed 12"}), true,
     [](KivloadRunEnv& env, const RunOutcome& o) {
         EXPECT_TRUE(contains(o.trace, "\n" + asWritten("export string: SELECT \"ID\", \"NAME\", \"CODE\", "
                                                         "\"PRICE\", \"RATIO\", \"CREATED\", \"CHANGED\", \"NOTE\" "
                                                         "FROM \"DEMO\".\"IT\"\"EMS\" OPTIMIZE FOR 50000 ROWS")))
             << o.trace;
         EXPECT_EQ(env.rows("TGT", "SELECT COUNT(*), MAX(ID) FROM DEMOTGT.ITEMS"), "12|12\n");
     }},

    // ---- A failure at each step ends with its code, the end lines and the
    // clean-up.
    {"IniFileErrorEndsWith98",
     [](KivloadRunEnv& env, RunSetup& s) {
         s.args.loadxType = "4";
         zurtest::writeFile(env.applyFile("kivload.ini"), "[COMMON]\nstatistics = x\n;\n");
     },
     98, lines({" Parsing the inifile", "  ERR: Valid values are only: y,Y,n,N. Line: *",
                " An error occured when parsing the inifile, rc is 98", " Exiting Parsing the inifile"}),
     true, nullptr},
    {"UnknownSubscriptionSetEndsWith98", [](KivloadRunEnv&, RunSetup& s) { s.args.setName = "NOSUCH"; }, 98,
     lines({" Connect to database CNTL - connect successful", "  *** KIVLOAD WARNING ***:  SQL0100W*",
            "  ERR: Subscription set DEMOQUAL/NOSUCH was not found in KIV.VIDOZUR_SUBS_SET"}),
     true, nullptr},
    {"UnknownMemberEndsWith98",
     [](KivloadRunEnv& env, RunSetup&) { env.sql("CNTL", "UPDATE KIV.VIDOZUR_SUBS_MEMBR SET SOURCE_TABLE = 'OTHER'"); },
     98,
     lines({" Connect to database CNTL - connect successful", "  *** KIVLOAD WARNING ***:  SQL0100W*",
            "  ERR: No member of subscription set DEMOQUAL/DEMOSET copies DEMO.ITEMS into DEMOTGT.ITEMS "
            "(KIV.VIDOZUR_SUBS_MEMBR)"}),
     true, nullptr},
    {"UnknownTargetTableEndsWith98",
     [](KivloadRunEnv& env, RunSetup& s) {
         env.sql("CNTL", "UPDATE KIV.VIDOZUR_SUBS_MEMBR SET TARGET_TABLE = 'NOSUCH';"
                         "UPDATE KIV.VIDOZUR_SUBS_COLS SET TARGET_TABLE = 'NOSUCH'");
         s.args.trgTbl = "NOSUCH";
     },
     98,
     lines({" Verifying input parameter loadx_type: NULL", "  *** KIVLOAD WARNING ***:  SQL0100W*",
            "  ERR: Table DEMOTGT.NOSUCH was not found in the catalogue of TGT"}),
     true, nullptr},
    {"ControlServerConnectFailsWith101", [](KivloadRunEnv&, RunSetup& s) { s.args.cntlSrvr = "NOCNTL"; }, 101,
     lines({"  *** KIVLOAD ERROR ***:  SQL1013N*", " Connect to database NOCNTL - connect failed"}), true, nullptr},
    {"SourceConnectFailsWith101", [](KivloadRunEnv&, RunSetup& s) { s.args.srcSrvr = "NOSRC"; }, 101,
     lines({" Connect to database CNTL - connect successful", "  *** KIVLOAD ERROR ***:  SQL1013N*",
            " Connect to database NOSRC - connect failed"}),
     true, nullptr},
    {"NoUsableColumnEndsWith98",
     [](KivloadRunEnv& env, RunSetup&) { env.sql("CNTL", "UPDATE KIV.VIDOZUR_SUBS_COLS SET COL_TYPE = 'B'"); }, 98,
     lines({" Connect to database CNTL - connect successful", " Connect to database SRC - connect successful",
            " Connect to database CNTL - connect successful",
            "  ERR: No column of subscription set DEMOQUAL/DEMOSET was selected for DEMOTGT.ITEMS "
            "(KIV.VIDOZUR_SUBS_COLS)"}),
     true,
     [](KivloadRunEnv&, const RunOutcome& o) {
         EXPECT_TRUE(contains(o.trace, "  ERR: there is no column defined in subs_cols table\n")) << o.trace;
     }},
    {"LoadType1EndsWith1ForAnAlternateFullRefresh", [](KivloadRunEnv&, RunSetup& s) { s.args.loadxType = "1"; }, 1,
     lines({" Verifying input parameter loadx_type: 1",
            " Kivload will exit with return code 1 for an ALTERNATE FULL REFRESH"}),
     true, nullptr},
    {"LoadType2EndsWith106", [](KivloadRunEnv&, RunSetup& s) { s.args.loadxType = "2"; }, 106,
     lines({"  ERR: Could not verify loadx_type 2", "       User has set loadxtype 2 but no logic provided",
            " An error occurred when verifying the passed loadx_type"}),
     true, nullptr},
    {"LoadType6EndsWith111", [](KivloadRunEnv&, RunSetup& s) { s.args.loadxType = "6"; }, 111,
     lines({"  ERR: Valid loadx_types are only NULL,1,2,3,4,5",
            " An error occurred when verifying the passed loadx_type"}),
     true, nullptr},
    {"LoadType4IntoAnotherProductEndsWith113",
     [](KivloadRunEnv&, RunSetup& s) {
         s.args.loadxType = "4";
         s.args.trgSrvr = "TGTX";
     },
     113, lines({"  ERR: User has set loadx_type to 4 (export/load) but",
                 "       this loadx_type is invalid for this target table"}),
     true, nullptr},
    {"ExportFailureEndsWith108",
     [](KivloadRunEnv& env, RunSetup& s) {
         s.args.loadxType = "4";
         env.faults("call=101 sqlcode=-3305 tokens=\"NOTE\"\n");
     },
     108, lines({" Export ", "  INF: Return from EXPORT: rc is -3305, sqlcode is -3305",
                 "  *** KIVLOAD ERROR ***:  SQL3305N*", " Export failed"}),
     true,
     [](KivloadRunEnv& env, const RunOutcome&) {
         EXPECT_EQ(env.rows("TGT", "SELECT COUNT(*) FROM DEMOTGT.ITEMS"), "2\n");  // untouched
     }},
    {"TargetConnectAfterTheExportFailsWith101",
     [](KivloadRunEnv& env, RunSetup& s) {
         s.args.loadxType = "4";
         // The load-type checks connect to TGT first; the second CONNECT to
         // it is the one after the export.
         env.faults("call=29 text=\"TGT\" nth=2 sqlcode=-30081 sqlstate=08001 tokens=\"TCP/IP\"\n");
     },
     101, lines({" Export successful", "  *** KIVLOAD ERROR ***:  SQL30081N*", " Connect to database TGT - connect failed"}),
     true,
     [](KivloadRunEnv& env, const RunOutcome& o) {
         EXPECT_EQ(env.rows("TGT", "SELECT ID, NAME FROM DEMOTGT.ITEMS ORDER BY ID"), "900|stale\n901|stale\n");
         EXPECT_FALSE(contains(o.messages, " Load")) << o.messages;
     }},
    {"SignalRowFailureEndsWith98AndKeepsTheTarget",
     [](KivloadRunEnv& env, RunSetup& s) {
         s.args.loadxType = "5";
         s.args.trgSrvr = "TGTX";
         env.sql("TGT", "DROP TABLE KIVCAP.VIDOZUR_SIGNAL");
     },
     98, lines({" Export successful", " Connect to database TGTX - connect successful",
                "  *** KIVLOAD ERROR ***:  SQL0204N*"}),
     true,
     [](KivloadRunEnv& env, const RunOutcome& o) {
         EXPECT_EQ(env.rows("TGT", "SELECT COUNT(*) FROM DEMOTGT.ITEMS"), "2\n");
         EXPECT_FALSE(contains(o.messages, " Import")) << o.messages;
     }},
    {"DatalinkCopyExitFailureEndsWith115",
     [](KivloadRunEnv& env, RunSetup& s) {
         s.args.loadxType = "4";
         s.args.dlCount = "1";
         // No KIVDLCOPY on the search path.
         s.env["PATH"] = env.applyPath();
     },
     115,
     lines({" Export successful", "  ERR: copy_Datalink - KIVDLCOPY failed", "", "  ERR: KIVDLCOPY could not be started: No such file or directory",
            "  ERR: The target table was emptied but the refresh did not complete; rerun the full refresh"}),
     true,
     [](KivloadRunEnv& env, const RunOutcome& o) {
         // With DATALINK columns the target was emptied after a signal row.
         EXPECT_EQ(env.rows("TGT", "SELECT COUNT(*) FROM DEMOTGT.ITEMS"), "0\n");
         // The run's own folder went with the failed run too.
         expectRunFolderMadeAndRemoved(env.applyPath(), o.trace);
         EXPECT_EQ(env.rows("TGT", "SELECT SIGNAL_SUBTYPE, SIGNAL_INPUT_IN FROM KIVCAP.VIDOZUR_SIGNAL"),
                   "UPDANY|DEMOQUAL\n");
     }},
    {"DatalinkColumnsEmptyTheTargetAndRunTheCopyExit",
     [](KivloadRunEnv& env, RunSetup& s) {
         withCopyExit(env, s);
     },
     0, lines({" Export successful", " Connect to database TGT - connect successful", " Load",
               "  LSTAT: Rows loaded 30, Rows committed 30", " LOAD successful"}),
     true,
     [](KivloadRunEnv& env, const RunOutcome& o) {
         // The target was emptied after a signal row, then filled from the
         // second IXF file; the copy exit got its fourteen arguments.
         EXPECT_EQ(env.rows("TGT", "SELECT SIGNAL_SUBTYPE, SIGNAL_INPUT_IN FROM KIVCAP.VIDOZUR_SIGNAL"),
                   "UPDANY|DEMOQUAL\n");
         EXPECT_EQ(env.rows("TGT", "SELECT COUNT(*) FROM DEMOTGT.ITEMS"), "30\n");
         // The lists are named through kivload's descriptor of the run's
         // own folder; the apply path is the apply path.
         std::vector<std::string> args = splitLines(zurtest::readFile(env.applyFile("dlcopy.log")));
         ASSERT_EQ(args.size(), 15u);
         EXPECT_TRUE(inTheExitsWorkingFolder(args[9], "KIVADEMOQUALDEMOSETCNTL\\.IN")) << args[9];
         EXPECT_TRUE(inTheExitsWorkingFolder(args[10], "KIVADEMOQUALDEMOSETCNTL\\.OUT")) << args[10];
         args[9] = args[10] = "";
         EXPECT_EQ(args, (std::vector<std::string>{"14", "KIVASET", "DEMOQUAL", "SRCSVR", "SRCOWN", "SRC", "ITEMS",
                                                   "DEMOTGT", "TGT", "", "", "yes", "SQL09074", "SQL09074",
                                                   env.applyPath() + "/"}));
         EXPECT_TRUE(contains(o.trace, "\nload/import string: INSERT INTO \"DEMOTGT\".\"ITEMS\"(")) << o.trace;
         const std::string folder = runFolderOf(o.trace);
         EXPECT_TRUE(contains(o.trace, "   datafile is: " + folder + "KIVADEMOQUALDEMOSETCNTL2.IXF\n")) << o.trace;
         expectRunFolderMadeAndRemoved(env.applyPath(), o.trace);
         // The load's message file, written in the run folder, is kept in
         // the apply path and names the data file by its name in the run
         // folder, as the trace does (not by the descriptor the load was
         // given it through, which is gone with the run).
         expectDataFileNamedInRunFolder(env.applyFile("kivaLOADDEMOQUAL.msg"), folder);
     }},
    {"DatalinkColumnsWithTheImportNameTheDataFileInTheRunFolder",
     [](KivloadRunEnv& env, RunSetup& s) {
         withCopyExit(env, s);
         s.args.loadxType = "5";
     },
     0, lines({" Export successful", " Connect to database TGT - connect successful", " Import"}),
     true,
     [](KivloadRunEnv& env, const RunOutcome& o) {
         EXPECT_EQ(env.rows("TGT", "SELECT COUNT(*) FROM DEMOTGT.ITEMS"), "30\n");
         const std::string folder = runFolderOf(o.trace);
         expectRunFolderMadeAndRemoved(env.applyPath(), o.trace);
         expectDataFileNamedInRunFolder(env.applyFile("kivaIMPTDEMOQUAL.msg"), folder);
     }},
    // Started with SIGCHLD ignored (as a caller's shell or service may start
    // it), kivload still learns how its copy exit ended.
    {"DatalinkCopyExitOfAProgramStartedWithChildSignalsIgnored",
     [](KivloadRunEnv& env, RunSetup& s) {
         withCopyExit(env, s);
         s.childSignalIgnored = true;
     },
     0, lines({" Export successful", " Connect to database TGT - connect successful", " Load",
               "  LSTAT: Rows loaded 30, Rows committed 30", " LOAD successful"}),
     true,
     [](KivloadRunEnv& env, const RunOutcome& o) {
         EXPECT_EQ(env.rows("TGT", "SELECT COUNT(*) FROM DEMOTGT.ITEMS"), "30\n");
         EXPECT_FALSE(contains(o.messages, "could not be started")) << o.messages;
         expectRunFolderMadeAndRemoved(env.applyPath(), o.trace);
     }},
    {"DatalinkColumnOfARealTableIsRewrittenAndLoaded",
     [](KivloadRunEnv& env, RunSetup& s) {
         // A DATALINK column in source and target, part of the subscription;
         // three rows hold a URL, the others NULL.
         env.sql("SRC", "ALTER TABLE DEMO.ITEMS ADD COLUMN DOC DATALINK(100) LINKTYPE URL FILE LINK CONTROL;"
                        "UPDATE DEMO.ITEMS SET DOC = 'http://srchost/docs/' || ID || '.pdf' "
                        "WHERE ID IN (SELECT ID FROM DEMO.ITEMS ORDER BY ID FETCH FIRST 3 ROWS ONLY)");
         env.sql("TGT", "ALTER TABLE DEMOTGT.ITEMS ADD COLUMN DOC DATALINK(100) LINKTYPE URL FILE LINK CONTROL");
         env.sql("CNTL", "INSERT INTO KIV.VIDOZUR_SUBS_COLS (APPLY_QUAL, SET_NAME, WHOS_ON_FIRST, TARGET_OWNER, "
                         "TARGET_TABLE, COL_TYPE, TARGET_NAME, IS_KEY, COLNO, EXPRESSION) VALUES ('DEMOQUAL', "
                         "'DEMOSET', 'S', 'DEMOTGT', 'ITEMS', 'A', 'DOC', 'N', 9, 'DOC')");
         withCopyExit(env, s);
         s.env["KIVDLCOPY_FROM"] = "srchost";
         s.env["KIVDLCOPY_TO"] = "tgthost";
         s.env["KIVDLCOPY_KEEP"] = env.applyFile("kept.IN");
     },
     0, lines({" Export successful", " Connect to database TGT - connect successful", " Load",
               "  LSTAT: Rows loaded 30, Rows committed 30", " LOAD successful"}),
     true,
     [](KivloadRunEnv& env, const RunOutcome& o) {
         EXPECT_EQ(env.rows("TGT", "SELECT SIGNAL_SUBTYPE, SIGNAL_INPUT_IN FROM KIVCAP.VIDOZUR_SIGNAL"),
                   "UPDANY|DEMOQUAL\n");
         const std::string ids = env.rows("SRC", "SELECT ID FROM DEMO.ITEMS WHERE DOC IS NOT NULL ORDER BY ID");
         const std::vector<std::string> idList = splitLines(ids);
         ASSERT_EQ(idList.size(), 3u) << ids;
         // The copy exit got every value; the target holds the new ones.
         std::string in, target;
         for (const std::string& id : idList) {
             const std::string oldUrl = "http://srchost/docs/" + id + ".pdf";
             in += std::to_string(oldUrl.size()) + " " + oldUrl + " Y\n";
             target += id + "|http://tgthost/docs/" + id + ".pdf\n";
         }
         EXPECT_EQ(zurtest::readFile(env.applyFile("kept.IN")), in);
         EXPECT_EQ(env.rows("TGT", "SELECT ID, DOC FROM DEMOTGT.ITEMS WHERE DOC IS NOT NULL ORDER BY ID"), target);
         EXPECT_EQ(env.rows("TGT", "SELECT COUNT(*) FROM DEMOTGT.ITEMS WHERE DOC IS NULL"), "27\n");
         // The load read the second IXF file, with the new values.
         EXPECT_TRUE(contains(o.trace, "   datafile is: " + runFolderOf(o.trace) + "KIVADEMOQUALDEMOSETCNTL2.IXF\n"))
             << o.trace;
         const std::vector<std::string> args = splitLines(zurtest::readFile(env.applyFile("dlcopy.log")));
         ASSERT_EQ(args.size(), 15u);
         EXPECT_TRUE(inTheExitsWorkingFolder(args[9], "KIVADEMOQUALDEMOSETCNTL\\.IN")) << args[9];
         EXPECT_TRUE(inTheExitsWorkingFolder(args[10], "KIVADEMOQUALDEMOSETCNTL\\.OUT")) << args[10];
         expectRunFolderMadeAndRemoved(env.applyPath(), o.trace);
         // Everything else arrived unchanged.
         EXPECT_EQ(env.rows("TGT", std::string("SELECT ") + kItemColumns + " FROM DEMOTGT.ITEMS ORDER BY ID"),
                   env.rows("SRC", std::string("SELECT ") + kItemColumns + " FROM DEMO.ITEMS ORDER BY ID"));
     }},
    {"LoadFailureEndsWith109",
     [](KivloadRunEnv& env, RunSetup& s) {
         s.args.loadxType = "4";
         env.faults("call=103 sqlcode=-3522\n");
     },
     109, lines({" Export successful", " Load", "  *** KIVLOAD ERROR ***:  SQL3522N*",
                 "  Check all nodes for either LOGRETAIN or USEREXIT enabled or turn copy off with the inifile.",
                 " LOAD failed"}),
     true, nullptr},
    {"ImportFailureEndsWith107",
     [](KivloadRunEnv& env, RunSetup& s) {
         s.args.loadxType = "5";
         env.faults("call=102 sqlcode=-911 sqlstate=40001 tokens=\"68\"\n");
     },
     107, lines({" Export successful", " Import", "  *** KIVLOAD ERROR ***:  SQL0911N*", " Import failed"}), true,
     nullptr},
    {"CrossLoadFailureEndsWith110AndRemovesNothing",
     [](KivloadRunEnv& env, RunSetup& s) {
         s.args.loadxType = "3";
         s.args.srcSrvr = "TGT";
         env.faults("call=103 sqlcode=-911 sqlstate=40001 tokens=\"68\"\n");
     },
     110, lines({" Load", "  INF: LOAD - using crossloader", "  *** KIVLOAD ERROR ***:  SQL0911N*", " LOAD failed"}),
     false, nullptr},
    {"ChosenCrossLoadFailureRemovesNothing",
     [](KivloadRunEnv& env, RunSetup& s) {
         s.args.srcSrvr = "TGT";
         env.faults("call=103 sqlcode=-911 sqlstate=40001 tokens=\"68\"\n");
     },
     110, lines({"  INF: KIVLOAD has set loadx_type to 3 (crossload)", " LOAD failed"}), false, nullptr},
};

class KivloadEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(KivloadEdge, EndsWithItsCodeTheEndLinesAndTheCleanUp) {
    const EdgeCase& c = GetParam();
    KivloadRunEnv env;
    // Rows that only a successful refresh replaces.
    env.sql("TGT", "INSERT INTO DEMOTGT.ITEMS (ID, NAME) VALUES (900, 'stale'), (901, 'stale')");
    RunSetup s;
    s.args = env.args();
    s.workDir = env.applyPath();
    c.prepare(env, s);

    std::string dir = s.args.applyPath.empty() ? s.workDir : s.args.applyPath;
    if (dir.back() == '/')
        dir.pop_back();
    // A data file of an earlier run of the same set.
    const std::string dataFile = dir + "/KIVA" + s.args.appQual + s.args.setName + s.args.cntlSrvr + ".IXF";
    zurtest::writeFile(dataFile, "left by an earlier run");

    std::vector<std::string> commandLine = s.args.commandLine();
    if (s.positional < 14)
        commandLine.resize(1 + s.positional);
    if (s.childSignalIgnored)
        commandLine.insert(commandLine.begin(), {"/usr/bin/env", "--ignore-signal=CHLD"});
    RunOutcome o;
    o.result = env.run(commandLine, s.workDir, s.env);
    o.dir = dir;
    o.messages = zurtest::readFile(dir + "/kivload" + s.args.appQual + ".msg");
    const std::string traceFile = dir + "/kivload" + s.args.appQual + ".trc";
    o.trace = zurtest::fileExists(traceFile) ? zurtest::readFile(traceFile) : "";

    EXPECT_EQ(o.result.exitCode, c.exitCode) << o.messages << o.result.err;
    std::vector<std::string> want = c.lines;
    want.push_back(" *** Exiting KIVLOAD : Return Code is: " + std::to_string(c.exitCode));
    want.push_back("  -- Ended at: \"*");
    EXPECT_EQ(missingInOrder(splitLines(o.messages), want), "") << o.messages;
    ASSERT_GE(o.messages.size(), 4u);
    EXPECT_EQ(o.messages.substr(o.messages.size() - 4), "\"\n\n\n") << o.messages;
    if (c.exitCode != 0 && !o.trace.empty()) {
        EXPECT_TRUE(contains(o.trace, "Exiting KIVLOAD : Return Code is: " + std::to_string(c.exitCode) + "\n\n\n"))
            << o.trace;
    }
    // A run that emptied the target never says it left it unchanged.
    if (contains(o.messages, "The target table was emptied")) {
        EXPECT_FALSE(contains(o.messages, "left unchanged")) << o.messages;
    }
    EXPECT_EQ(zurtest::fileExists(dataFile), !c.removesDataFile);
    if (c.exitCode == 0) {
        EXPECT_EQ(env.rows("TGT", "SELECT COUNT(*) FROM DEMOTGT.ITEMS WHERE ID >= 900"), "0\n");
    }
    if (c.check)
        c.check(env, o);
}

INSTANTIATE_TEST_SUITE_P(Kivload, KivloadEdge, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return info.param.name; });

// Run by root with an apply path that every user may write: what uid 65534
// plants at the names the DATALINK step's work files had in the apply path
// (the .IN and .OUT lists, the second IXF file) and at the load's message
// file - a FIFO, a link to its own file, its own regular file - no longer
// meets the run: those files lie in the run's own folder, the copy exit is
// given their names there, the refresh succeeds and the planted entries are
// left as they were.  The load's messages, whose name in the apply path is
// held, are written into the program's message file instead.
TEST(KivloadPlanted, PlantsAtTheApplyPathNamesOfTheDatalinkWorkFilesDoNotMeetTheRun) {
    ZUR_SKIP_UNLESS_ROOT();
    const char kPlanted[] = "another user's data\n";
    for (const std::string which : {".IN", ".OUT", "2.IXF", "load messages"}) {
        for (const std::string kind : {"fifo", "link", "file"}) {
            SCOPED_TRACE(which + " " + kind);
            KivloadRunEnv env;
            ASSERT_EQ(chmod(env.applyPath().c_str(), 01777), 0);
            const std::string name = which == "load messages" ? env.applyFile("kivaLOADDEMOQUAL.msg")
                                                              : env.applyPath() + "/KIVADEMOQUALDEMOSETCNTL" + which;
            const std::string victim = env.applyFile("victim");
            ASSERT_EQ(zurtest::plantAsOtherUser(name, victim, kind, kPlanted), 0);
            KivloadArgs a = env.args();
            a.loadxType = "4";
            a.dlCount = "1";
            const std::map<std::string, std::optional<std::string>> vars = {
                {"PATH", zurtest::buildPath("kiv/load/test/dlcopy") + ":/usr/bin:/bin"},
                {"KIVDLCOPY_LOG", env.applyFile("dlcopy.log")}};
            const zurtest::ProcessResult r = env.run(a.commandLine(), "", vars);
            const std::string messages = zurtest::readFile(env.applyFile("kivloadDEMOQUAL.msg"));
            const std::string trace = zurtest::readFile(env.applyFile("kivloadDEMOQUAL.trc"));
            EXPECT_EQ(r.termSignal, 0);
            EXPECT_EQ(r.exitCode, 0) << messages << r.err;
            EXPECT_EQ(env.rows("TGT", "SELECT COUNT(*) FROM DEMOTGT.ITEMS"), "30\n");
            EXPECT_FALSE(contains(messages, "ERR:")) << messages;
            EXPECT_EQ(zurtest::plantedChange(name, victim, kind, kPlanted), "");
            const std::vector<std::string> args = splitLines(zurtest::readFile(env.applyFile("dlcopy.log")));
            ASSERT_EQ(args.size(), 15u);
            EXPECT_TRUE(inTheExitsWorkingFolder(args[9], "KIVADEMOQUALDEMOSETCNTL\\.IN")) << args[9];
            EXPECT_TRUE(inTheExitsWorkingFolder(args[10], "KIVADEMOQUALDEMOSETCNTL\\.OUT")) << args[10];
            expectRunFolderMadeAndRemoved(env.applyPath(), trace);
            if (which == "load messages") {
                const std::string held = kind == "fifo"   ? "a FIFO, socket or device"
                                         : kind == "link" ? "a symbolic link"
                                                          : "a file of another user";
                EXPECT_EQ(missingInOrder(splitLines(messages),
                                         {" LOAD successful", "",
                                          "  WRN: The utility's messages cannot be put at their name (" + held +
                                              "); they follow the name here:",
                                          "       " + name,
                                          "LOAD started at *", "Rows loaded: 30", "LOAD ended with SQLCODE 0 at *",
                                          " *** Exiting KIVLOAD : Return Code is: 0"}),
                          "")
                    << messages;
            } else {
                EXPECT_TRUE(contains(zurtest::readFile(env.applyFile("kivaLOADDEMOQUAL.msg")), "Rows loaded: 30\n"));
            }
        }
    }
}

// Run by root: while the copy exit runs, another user (uid 65534) cannot put
// a symbolic link, a FIFO or a file of its own into the run's own folder,
// which is root's, of mode 0700, whatever the apply path lets others do.
// Where the apply path's group may write it without the sticky bit, a
// member can still rename the run folder away and put a folder of its own
// with a link to root's file at the .OUT list's name: the exit, which opens
// its lists through kivload's descriptor of the run folder, never reaches
// that link, root's file stays as it was, and the refresh, which finds
// another folder at the run folder's name, fails after the emptying with a
// message that says so.
TEST(KivloadPlanted, NobodyElsePutsAnythingIntoTheRunFolder) {
    ZUR_SKIP_UNLESS_ROOT();
    struct Case {
        const char* name;
        mode_t mode;   // of the apply path
        gid_t group;   // of the apply path
        bool swap;     // the member renames the run folder away
    };
    const Case cases[] = {
        {"every user may write the apply path (1777)", 01777, 0, false},
        {"its group may write it (0770)", 0770, 65534, false},
        {"its group may write it (0770) and a member renames the run folder", 0770, 65534, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KivloadRunEnv env;
        ASSERT_EQ(chown(env.applyPath().c_str(), 0, c.group), 0);
        ASSERT_EQ(chmod(env.applyPath().c_str(), c.mode), 0);
        zurtest::TempDir rootOnly;
        ASSERT_EQ(chmod(rootOnly.path().c_str(), 0755), 0);
        const std::string victim = rootOnly.file("victim");
        zurtest::writeFile(victim, "root:config:line\n");
        ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
        const std::string otherLog = rootOnly.file("other.log");
        KivloadArgs a = env.args();
        a.loadxType = "4";
        a.dlCount = "1";
        std::map<std::string, std::optional<std::string>> vars = {
            {"PATH", zurtest::buildPath("kiv/load/test/dlcopy") + ":/usr/bin:/bin"},
            {"KIVDLCOPY_LOG", env.applyFile("dlcopy.log")},
            {"KIVDLCOPY_OTHER", otherLog}};
        if (c.swap)
            vars["KIVDLCOPY_OTHER_LINK"] = victim;
        const zurtest::ProcessResult r = env.run(a.commandLine(), "", vars);
        const std::string messages = zurtest::readFile(env.applyFile("kivloadDEMOQUAL.msg"));
        const std::string trace = zurtest::readFile(env.applyFile("kivloadDEMOQUAL.trc"));
        EXPECT_EQ(r.termSignal, 0);
        std::vector<std::string> tries = {"folder: 700 0", "link: Permission denied", "fifo: Permission denied",
                                          "file: Permission denied"};
        if (c.swap)
            tries.push_back("swap: done");
        EXPECT_EQ(splitLines(zurtest::readFile(otherLog)), tries);
        struct stat st {};
        ASSERT_EQ(lstat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(zurtest::readFile(victim), "root:config:line\n");
        const std::string folder = runFolderOf(trace);
        ASSERT_FALSE(folder.empty()) << trace;
        if (!c.swap) {
            EXPECT_EQ(r.exitCode, 0) << messages << r.err;
            EXPECT_EQ(env.rows("TGT", "SELECT COUNT(*) FROM DEMOTGT.ITEMS"), "30\n");
            expectRunFolderMadeAndRemoved(env.applyPath(), trace);
            // Moved from the run folder (1777) or written at its name (0770),
            // the load's message file names the data file in the run folder.
            expectDataFileNamedInRunFolder(env.applyFile("kivaLOADDEMOQUAL.msg"), folder);
            continue;
        }
        // The member's folder and link are left as they are; root's own run
        // folder, renamed away, was emptied (its name leads elsewhere, so it
        // is not removed).
        const std::string own = folder.substr(0, folder.size() - 1);
        EXPECT_EQ(zurtest::folderEntries(own),
                  (std::vector<std::string>{"KIVADEMOQUALDEMOSETCNTL.IN", "KIVADEMOQUALDEMOSETCNTL.OUT"}));
        EXPECT_EQ(zurtest::folderEntries(own + ".away"), std::vector<std::string>{});
        EXPECT_TRUE(contains(trace, "  Work folder not removed: " + folder + "\n")) << trace;
        EXPECT_EQ(r.exitCode, 109) << messages << r.err;
        EXPECT_EQ(missingInOrder(splitLines(messages),
                                 {" LOAD failed",
                                  "  ERR: The target table was emptied but the refresh did not complete; rerun the "
                                  "full refresh"}),
                  "")
            << messages;
        EXPECT_FALSE(contains(messages, "left unchanged")) << messages;
    }
}

// Run by root with an apply path that every user may write: what uid 65534
// plants at the IXF file or at the first LOB file (a FIFO, a link to its own
// file, its own regular file) makes the export fail (108), and the end
// sequence leaves it in place, naming it in the trace, instead of removing
// another user's entry.
TEST(KivloadPlanted, EndSequenceLeavesWhatAnotherUserPlantedAtAWorkFile) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: a child switches to uid 65534 to plant files as another user";
    }
    const char kPlanted[] = "another user's data\n";
    for (const std::string which : {"KIVADEMOQUALDEMOSETCNTL.IXF", "KIVLOBDEMOQUALDEMOSETCNTL_0.001"}) {
        for (const std::string kind : {"fifo", "link", "file"}) {
            SCOPED_TRACE(which + " " + kind);
            KivloadRunEnv env;
            // LOB values, so that the export writes a LOB file.
            env.sql("SRC", "UPDATE DEMO.ITEMS SET NOTE = 'note ' || RTRIM(CHAR(ID))");
            ASSERT_EQ(chmod(env.applyPath().c_str(), 01777), 0);
            const std::string name = env.applyFile(which);
            const std::string victim = env.applyFile("victim");
            ASSERT_EQ(zurtest::plantAsOtherUser(name, victim, kind, kPlanted), 0);
            KivloadArgs a = env.args();
            a.loadxType = "4";
            const zurtest::ProcessResult r = env.run(a);
            const std::string messages = zurtest::readFile(env.applyFile("kivloadDEMOQUAL.msg"));
            const std::string trace = zurtest::readFile(env.applyFile("kivloadDEMOQUAL.trc"));
            EXPECT_EQ(r.termSignal, 0);
            EXPECT_EQ(r.exitCode, 108) << messages << r.err;
            EXPECT_EQ(missingInOrder(splitLines(messages), {" Export failed", " *** Exiting KIVLOAD : Return Code is: 108"}),
                      "")
                << messages;
            EXPECT_EQ(zurtest::plantedChange(name, victim, kind, kPlanted), "");
            EXPECT_TRUE(contains(trace, "  Not removed, not a file of this user: " + name + "\n")) << trace;
            // Nothing of the run's own is left: the failed export removed
            // what it had made, the end sequence found nothing more.
            std::vector<std::string> left;
            for (const auto& e : std::filesystem::directory_iterator(env.applyPath())) {
                const std::string file = e.path().filename().string();
                if (file != which && file != "victim" && (file.rfind("KIVA", 0) == 0 || file.rfind("KIVLOB", 0) == 0))
                    left.push_back(file);
            }
            EXPECT_TRUE(left.empty()) << left.size() << " work files left, first " << left.front();
        }
    }
}

// Run by root on an instance folder that the group of uid 65534 may write: a FIFO that
// uid 65534 plants at the instance's partitions file makes the first
// CONNECT fail at once, naming the file, instead of blocking the run on the
// FIFO; kivload ends with 101 and the FIFO is left as it was.
TEST(KivloadPlanted, AFifoAtTheInstancePartitionsFileEndsTheRunWith101) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: a child switches to uid 65534 to plant files as another user";
    }
    const char kPlanted[] = "another user's data\n";
    KivloadRunEnv env;
    ASSERT_EQ(zurtest::shareWithOtherUsersGroup(env.instancePath()), 0);
    const std::string name = env.instancePath() + "/partitions";
    const std::string victim = env.instancePath() + "/victim";
    ASSERT_EQ(zurtest::plantAsOtherUser(name, victim, "fifo", kPlanted), 0);
    // runProcess kills a run still going after its time-out; a run blocked
    // on the FIFO would end by that signal.
    const zurtest::ProcessResult r = env.run(env.args());
    const std::string messages = zurtest::readFile(env.applyFile("kivloadDEMOQUAL.msg"));
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitCode, 101) << messages << r.err;
    EXPECT_EQ(missingInOrder(splitLines(messages),
                             {"  *** KIVLOAD ERROR ***:  SQL1032N  The database manager is not started (partitions: "
                              "not a regular file).*",
                              " Connect to database CNTL - connect failed", " *** Exiting KIVLOAD : Return Code is: 101"}),
              "")
        << messages;
    EXPECT_EQ(zurtest::plantedChange(name, victim, "fifo", kPlanted), "");
}

// A file's name on a line of its own in the message file and the trace is
// written whole, its blanks and all, however long the line: the name can be
// copied from the file.  The run is refused its data file (root's own FIFO
// at the IXF name) in an apply path whose folders' names hold blanks; the
// line before the name keeps the rule of other lines.
TEST(KivloadMessages, AFileNameOnALineOfItsOwnIsNeverBroken) {
    KivloadRunEnv env;
    const struct {
        const char* name;
        std::string folder;  // below the environment's apply path
    } cases[] = {
        {"a short name with a blank", "my runs"},
        {"a blank within the width of a longer line", "Replication runs/" + std::string(80, 'x')},
        {"blanks before and after the width", "Replication runs/" + std::string(100, 'y') + "/second run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = env.applyPath() + "/" + c.folder;
        std::filesystem::create_directories(folder);
        const std::string name = folder + "/KIVADEMOQUALDEMOSETCNTL.IXF";
        ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
        KivloadArgs a = env.args();
        a.applyPath = folder;
        const zurtest::ProcessResult r = env.run(a.commandLine(), folder);
        const std::string messages = zurtest::readFile(folder + "/kivloadDEMOQUAL.msg");
        const std::string trace = zurtest::readFile(folder + "/kivloadDEMOQUAL.trc");
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 108) << messages << r.err;
        const std::string refused = asWritten("  ERR: The data file cannot be made (not a regular file):") +
                                    nameLineAsWritten(name);
        EXPECT_TRUE(contains(messages, refused)) << messages;
        EXPECT_TRUE(contains(trace, refused)) << trace;
        // The whole name is found on one line of each file.
        for (const std::string* text : {&messages, &trace}) {
            const std::vector<std::string> lines = splitLines(*text);
            EXPECT_NE(std::find(lines.begin(), lines.end(), "       " + name), lines.end()) << *text;
        }
    }
}

}  // namespace
}  // namespace kivloadtest
