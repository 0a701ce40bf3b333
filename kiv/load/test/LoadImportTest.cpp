// LoadImportTest.cpp - the action text, the load from the IXF file, the load
// from a cursor and the import, on the target database of the stand-in.
#include "MoveTestSupport.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kivload_control.h"
#include "kivload_export.h"
#include "kivload_loadimp.h"

namespace {

using kivloadtest::MoveEnv;
using kivloadtest::startingWith;

// Serves the export on the source and also the cursor load, where it reads a table of the same
// name on the target.
const char* const kSelect = "SELECT \"ID\", \"NAME\" FROM \"SRCOWN\".\"SRCTAB\" OPTIMIZE FOR 50000 ROWS";

// The target server's record as the probes leave it.
void targetIs(uint8_t sameProduct, uint8_t nickname) {
    kivload::tConfig.sameProduct = sameProduct;
    kivload::tConfig.nickname = nickname;
    // The action text depends on these two flags, so this has to run before build_action_text.
    kivload::ptrgtConfig = &kivload::tConfig;
    kivload::psrcConfig = &kivload::sConfig;
}

// Exports the source rows into the IXF file (load types 4 and 5).
void exportSource() {
    kivloadtest::sourceLevel(1, 9, 5);
    // The statement must be in place before invoke_EXPORT runs it on the source connection.
    kivloadtest::setSql(kSelect);
    ASSERT_EQ(kivload::connect_db(kivload::src_srvr), 0);
    ASSERT_EQ(kivload::invoke_EXPORT(), 0);
}

// Connects to the target and builds the action text of the load or import
// into its columns ID and NAME.
void connectAndBuildAction() {
    // An ASSERT in a helper ends only the helper, so the tests wrap this call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(kivload::connect_db(kivload::trg_srvr), 0);
    // This list goes unchanged between the parentheses of the action text.
    std::snprintf(kivload::tcolnames, sizeof kivload::tcolnames, "%s", "ID, NAME");
    ASSERT_EQ(kivload::build_action_text(), 0);
}

// Gives one "1|a" line per row, sorted by ID so that the order of storage does not matter, and an
// empty string for an empty table.
std::string targetRows(MoveEnv& env, const std::string& table = "TOWN.TTAB") {
    return env.sql("TGT", "SELECT ID, NAME FROM " + table + " ORDER BY ID;");
}

// REPLACE needs all four conditions at once: same product, no nickname, no DATALINK columns and
// pass 0. If one is missing the text says INSERT, which keeps the rows already there.
TEST(ActionText, ReplaceOnlyWhereTheTargetReplacesItsRows) {
    struct Case {
        const char* name;
        uint8_t sameProduct, nickname;
        int32_t datalinks;
        int16_t pass;
        std::string owner, table;
        std::string expected;
    };
    // The four INSERT cases each break just one condition of the first case. The last case shows a
    // double quote in a name being doubled: T"O becomes "T""O".
    const Case cases[] = {
        {"table of this product", 1, 0, 0, 0, "TOWN", "TTAB", "REPLACE INTO \"TOWN\".\"TTAB\"(ID, NAME)"},
        {"nickname", 1, 1, 0, 0, "TOWN", "TTAB", "INSERT INTO \"TOWN\".\"TTAB\"(ID, NAME)"},
        {"another edition", 0, 0, 0, 0, "TOWN", "TTAB", "INSERT INTO \"TOWN\".\"TTAB\"(ID, NAME)"},
        {"DATALINK columns", 1, 0, 2, 0, "TOWN", "TTAB", "INSERT INTO \"TOWN\".\"TTAB\"(ID, NAME)"},
        {"not the first pass", 1, 0, 0, 1, "TOWN", "TTAB", "INSERT INTO \"TOWN\".\"TTAB\"(ID, NAME)"},
        {"double quotes in the names", 1, 0, 0, 0, "T\"O", "T\"T", "REPLACE INTO \"T\"\"O\".\"T\"\"T\"(ID, NAME)"},
    };
    for (const Case& c : cases) {
        using namespace kivload;
        // The run state is global and would carry over from the case before, so it is reset before
        // the fields are set.
        resetRunState();
        targetIs(c.sameProduct, c.nickname);
        numDatalinkCol = c.datalinks;
        curr_stmt = c.pass;
        std::snprintf(trg_owner, sizeof trg_owner, "%s", c.owner.c_str());
        std::snprintf(trg_tbl, sizeof trg_tbl, "%s", c.table.c_str());
        std::snprintf(tcolnames, sizeof tcolnames, "%s", "ID, NAME");
        EXPECT_EQ(build_action_text(), 0) << c.name;
        EXPECT_EQ(std::string(sql_repl.data), c.expected) << c.name;
        // The length is kept next to the text and must agree with it.
        EXPECT_EQ(sql_repl.length, c.expected.size()) << c.name;
    }
}

TEST(ActionText, TooLongForTheBufferIsRefused) {
    using namespace kivload;
    resetRunState();
    targetIs(1, 0);
    std::snprintf(trg_owner, sizeof trg_owner, "%s", "TOWN");
    std::snprintf(trg_tbl, sizeof trg_tbl, "%s", "TTAB");
    // The fixed part, with its quotes and parentheses, takes 28 characters, which leaves 8,973 for
    // the columns to reach 9,001 in all.
    const std::string columns(9001 - std::string("REPLACE INTO \"TOWN\".\"TTAB\"()").size(), 'C');
    std::snprintf(tcolnames, sizeof tcolnames, "%s", columns.c_str());
    EXPECT_EQ(build_action_text(), 0);  // exactly 9,001 characters fit
    EXPECT_EQ(sql_repl.length, 9001);
    // One more column character makes 9,002. The test relies on tcolnames holding 8,974 characters
    // and a null, since snprintf would otherwise cut the list and the text would still fit.
    std::snprintf(tcolnames, sizeof tcolnames, "%s", (columns + "C").c_str());
    EXPECT_EQ(build_action_text(), 98);
    // The code is returned and also kept in the global rc.
    EXPECT_EQ(rc, 98);
}

// Load from the IXF file and import, each in both forms of the action text.
TEST(LoadAndImport, FillTheTargetAndCountTheRows) {
    struct Case {
        const char* name;
        const char* loadType;
        // Selects the form of the action text: 1 gives REPLACE, 0 gives INSERT.
        uint8_t sameProduct;
        std::string ini;
        std::vector<std::string> lines;  // the step's message lines
        std::string rows;                // the target's rows afterwards
        // Empty for the loads, where it is not checked.
        std::string commitTrace;         // the import's commit count line
    };
    // The target starts with row 9, so the rows afterwards show which form ran: REPLACE removes
    // "9|z" and INSERT keeps it. Without an ini entry the import's commit count is 3, equal to the
    // number of rows; COMMIT_COUNT=2 overrides it.
    const Case cases[] = {
        {"load, REPLACE form", "4", 1, "",
         {" Load", "@", "  INF: LOAD - using conventional load", "  LSTAT: Rows loaded 3, Rows committed 3",
          " LOAD successful", ""},
         "1|a\n2|b\n3|c\n", ""},
        {"load, INSERT form", "4", 0, "",
         {" Load", "@", "  INF: LOAD - using conventional load", "  LSTAT: Rows loaded 3, Rows committed 3",
          " LOAD successful", ""},
         "1|a\n2|b\n3|c\n9|z\n", ""},
        {"import, REPLACE form, committed once", "5", 1, "",
         {" Import", "@", "  ISTAT: Rows imported 3, Rows committed 3", " Import successful", ""},
         "1|a\n2|b\n3|c\n", "invoke_IMPORT: commitcnt = 3"},
        {"import, INSERT form, commit count of the ini file", "5", 0, "COMMIT_COUNT=2\n;\n",
         {" Import", "@", "  ISTAT: Rows imported 3, Rows committed 3", " Import successful", ""},
         "1|a\n2|b\n3|c\n9|z\n", "invoke_IMPORT: commitcnt = 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveEnv env(c.ini, c.loadType);
        using namespace kivload;
        env.sql("TGT", "INSERT INTO TOWN.TTAB VALUES (9, 'z');");
        // The export comes first because it uses the source connection; connectAndBuildAction then
        // connects to the target.
        exportSource();
        targetIs(c.sameProduct, 0);
        ASSERT_NO_FATAL_FAILURE(connectAndBuildAction());
        // Set right before the step, so that stepLines gives the step's own lines without those of
        // the export.
        env.mark();
        EXPECT_EQ(c.loadType[0] == '5' ? invoke_IMPORT() : invoke_LOAD(), 0);
        std::vector<std::string> lines = env.stepLines();
        // Has to stop the case on a mismatch, as lines[1] is used next.
        ASSERT_EQ(lines.size(), c.lines.size());
        EXPECT_TRUE(lines[1].rfind("  -- Started at: \"", 0) == 0);
        // The start time differs from run to run, so once its prefix is checked the line is
        // replaced by the table's "@".
        lines[1] = "@";
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(targetRows(env), c.rows);
        if (!c.commitTrace.empty()) {
            EXPECT_EQ(env.traced("invoke_IMPORT:"), std::vector<std::string>{c.commitTrace});
        }
    }
}

TEST(LoadAndImport, PushLoadHandsNoLobPathsAndNoTemporaryPath) {
    MoveEnv env("", "4");
    using namespace kivload;
    exportSource();
    // Set after the export, so it affects only the target side of this run.
    push_load = 1;  // the subscription has no LOB column
    targetIs(1, 0);
    ASSERT_NO_FATAL_FAILURE(connectAndBuildAction());
    EXPECT_EQ(invoke_LOAD(), 0);
    // The label alone, with nothing after it, means that the path handed over was empty.
    EXPECT_EQ(env.traced("   Tempfilespath:"), std::vector<std::string>{"   Tempfilespath: "});
    EXPECT_EQ(targetRows(env), "1|a\n2|b\n3|c\n");
    // A global that later tests would otherwise find switched on.
    push_load = 0;
}

// Nothing is exported here: the select runs on the target database, and its rows go straight into
// the target table.
TEST(LoadAndImport, LoadFromACursor) {
    struct Case {
        const char* name;
        std::string select;
        std::string setup;  // SQL on the target
    };
    // The first case puts its rows into the target database. The second adds none: the server
    // option names SRC as the database behind the nickname, so the same three rows come from the
    // source.
    const Case cases[] = {
        {"a table of the target database", kSelect,
         "INSERT INTO SRCOWN.SRCTAB VALUES (1, 'a'), (2, 'b'), (3, 'c');"},
        {"a nickname over the source",
         "SELECT \"ID\", \"NAME\" FROM \"NOWN\".\"NTAB\" OPTIMIZE FOR 50000 ROWS",
         "INSERT INTO RURORU.SYSSERVEROPTIONS (WRAPNAME, SERVERNAME, SERVERTYPE, SERVERVERSION, OPTION, SETTING)"
         " VALUES ('DRDA', 'FEDSRV', 'ZUR/LINUX', '9.7', 'DBNAME', 'SRC');"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveEnv env("", "3");
        using namespace kivload;
        // Each setup ends with a semicolon so that the second statement can follow it directly.
        // Row 9 must be gone afterwards, as the action text says REPLACE.
        env.sql("TGT", c.setup + "INSERT INTO TOWN.TTAB VALUES (9, 'z');");
        targetIs(1, 0);
        kivloadtest::setSql(c.select);
        ASSERT_NO_FATAL_FAILURE(connectAndBuildAction());
        env.mark();
        EXPECT_EQ(invoke_LOAD(), 0);
        const std::vector<std::string> lines = env.stepLines();
        EXPECT_EQ(startingWith(lines, "  INF: LOAD"), std::vector<std::string>{"  INF: LOAD - using crossloader"});
        EXPECT_EQ(startingWith(lines, "  LSTAT:"),
                  std::vector<std::string>{"  LSTAT: Rows loaded 3, Rows committed 3"});
        EXPECT_EQ(targetRows(env), "1|a\n2|b\n3|c\n");
        // The traced statement is the given select with a blank after it, which the comparison has
        // to include.
        EXPECT_EQ(env.traced("      SELECT"), std::vector<std::string>{"      " + c.select + " "});
        EXPECT_FALSE(zurtest::fileExists(datafile));  // no work file
    }
}

TEST(LoadAndImport, FailuresLeaveTheTargetUnchanged) {
    struct Case {
        const char* name;
        const char* loadType;
        std::string ini;
        // Describes the utility call that is to fail and the codes it gives; empty where the file
        // or the settings cause the failure.
        std::string faults;
        bool truncateFile;   // the IXF file is cut short before the step
        // 109 for a load from the file, 110 for a load from a cursor, 107 for an import.
        int expected;
        std::vector<std::string> failureLines;  // lines that the message file must hold
    };
    // The truncated file is tried with both load and import, because each step has to refuse it by
    // itself.
    const Case cases[] = {
        {"load of a truncated IXF file", "4", "", "", true, 109, {" LOAD failed"}},
        {"load with copy on, no log archive", "4", "copy=y\n;\n", "", false, 109,
         {"  Check all nodes for either LOGRETAIN or USEREXIT enabled or turn copy off with the inifile.",
          " LOAD failed"}},
        {"load from a cursor fails", "3", "", "call=103 sqlcode=-911 sqlstate=40001\n", false, 110,
         {" LOAD failed"}},
        {"import of a truncated IXF file", "5", "", "", true, 107, {" Import failed", ""}},
        {"import refused by the utility", "5", "", "call=102 sqlcode=-3303\n", false, 107,
         {" Import failed", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveEnv env(c.ini, c.loadType);
        using namespace kivload;
        env.sql("TGT", "INSERT INTO TOWN.TTAB VALUES (9, 'z');");
        // Load type 3 reads through a cursor and has no file, so it needs only the select.
        if (c.loadType[0] != '3') {
            exportSource();
        } else {
            kivloadtest::setSql(kSelect);
        }
        if (c.truncateFile) {
            const std::string bytes = zurtest::readFile(datafile);
            // Cutting 30 bytes off the end changes the size, which is what the step compares with
            // the file that the export wrote.
            zurtest::writeFile(datafile, bytes.substr(0, bytes.size() - 30));
        }
        // Set after the export, so that the export itself cannot run into the fault.
        env.faults(c.faults);
        targetIs(1, 0);
        ASSERT_NO_FATAL_FAILURE(connectAndBuildAction());
        env.mark();
        EXPECT_EQ(c.loadType[0] == '5' ? invoke_IMPORT() : invoke_LOAD(), c.expected);
        EXPECT_EQ(rc, c.expected);
        const std::vector<std::string> lines = env.stepLines();
        // Guards the next comparison, which would otherwise step back past the first line.
        ASSERT_GE(lines.size(), c.failureLines.size());
        // Compares the tail only, since the lines before it differ from case to case. For an
        // import the last two lines must be " Import failed" and an empty one.
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.failureLines.size()), lines.end()),
                  c.failureLines);
        if (c.truncateFile) {
            // The file was changed after the export wrote it: the step
            // refuses it before the utility reads anything.
            EXPECT_EQ(startingWith(lines, "  ERR: A file is not the file that this run wrote (its size "
                                          "changed); nothing is read from it:").size(),
                      1u);
            EXPECT_EQ(startingWith(lines, "       " + kivload::datafile).size(), 1u);
            // A file refused up front gives no error block, while a failure reported by the
            // utility gives exactly one.
            EXPECT_TRUE(startingWith(lines, "  *** KIVLOAD ERROR ***").empty());
        } else {
            EXPECT_EQ(startingWith(lines, "  *** KIVLOAD ERROR ***").size(), 1u);
        }
        EXPECT_TRUE(startingWith(lines, "  LSTAT").empty());
        // The action text says REPLACE here, yet the old row must survive a failed step.
        EXPECT_EQ(targetRows(env), "9|z\n");
    }
}

TEST(LoadAndImport, CopyImageWhenTheDatabaseKeepsItsLog) {
    MoveEnv env("copy=y\n;\n", "4");
    using namespace kivload;
    // The target database keeps a log archive.
    const std::string cfg = env.path() + "/databases/TGTDB/db.cfg";
    std::string text = zurtest::readFile(cfg);
    // The 11 is the length of "LOGRETAIN=0". If the setting were not in the file, replace would
    // throw and end the test here.
    text.replace(text.find("LOGRETAIN=0"), 11, "LOGRETAIN=1");
    // Written before the connection to the target is made. The failure case with copy=y shows what
    // happens without it: code 109 and a hint about LOGRETAIN.
    zurtest::writeFile(cfg, text);
    const std::string copyFolder = apply_path + "copy/";
    // The folder is made before the load, which is to write its image there.
    mkdir(copyFolder.c_str(), 0755);
    // Set directly in the shared record, because the folder lies under apply_path while the ini
    // text is handed over when the environment is built.
    std::snprintf(point_to_common->copyto, sizeof point_to_common->copyto, "%s", copyFolder.c_str());
    exportSource();
    targetIs(1, 0);
    ASSERT_NO_FATAL_FAILURE(connectAndBuildAction());
    env.mark();
    EXPECT_EQ(invoke_LOAD(), 0);
    EXPECT_EQ(startingWith(env.stepLines(), "INF:  User has set Copy on "),
              std::vector<std::string>{"INF:  User has set Copy on "});
    EXPECT_EQ(env.traced("  Copy to: "), std::vector<std::string>{"  Copy to: " + copyFolder});
    EXPECT_EQ(targetRows(env), "1|a\n2|b\n3|c\n");
    // The copy image lies in the copy folder.
    bool image = false;
    // Compares only the start of the file name, made of database, owner and table; whatever
    // follows the last dot is left open.
    for (const auto& entry : std::filesystem::directory_iterator(copyFolder))
        image = image || entry.path().filename().string().rfind("TGTDB.TOWN.TTAB.", 0) == 0;
    EXPECT_TRUE(image);
}

TEST(LoadAndImport, CopyPathTooLongForItsEntryIsRefused) {
    // With its two slashes the path has 222 characters.
    MoveEnv env("copy=y\ncopyto=/" + std::string(220, 'c') + "/\n;\n", "4");
    using namespace kivload;
    exportSource();
    targetIs(1, 0);
    ASSERT_NO_FATAL_FAILURE(connectAndBuildAction());
    env.mark();
    EXPECT_EQ(invoke_LOAD(), 98);
    EXPECT_EQ(startingWith(env.stepLines(), "  ERR: The copy target path").size(), 1u);
    // No row was put into the target beforehand, so an empty result shows that the refusal came
    // before anything was loaded.
    EXPECT_EQ(targetRows(env), "");
}

TEST(LoadAndImport, ImportIntoANickname) {
    MoveEnv env("", "5");
    using namespace kivload;
    env.sql("TGT", "INSERT INTO RURORU.SYSSERVEROPTIONS (WRAPNAME, SERVERNAME, SERVERTYPE, SERVERVERSION, OPTION, "
                   "SETTING) VALUES ('DRDA', 'FEDSRV', 'ZUR/LINUX', '9.7', 'DBNAME', 'SRC');");
    exportSource();
    // Both flags are 1: the nickname alone is enough to turn REPLACE into INSERT.
    targetIs(1, 1);
    // The names must be set before connectAndBuildAction, which puts them into the action text.
    std::snprintf(trg_owner, sizeof trg_owner, "%s", "NOWN");
    std::snprintf(trg_tbl, sizeof trg_tbl, "%s", "NTAB");
    ASSERT_NO_FATAL_FAILURE(connectAndBuildAction());
    EXPECT_EQ(std::string(sql_repl.data), "INSERT INTO \"NOWN\".\"NTAB\"(ID, NAME)");
    env.mark();
    EXPECT_EQ(invoke_IMPORT(), 0);
    EXPECT_EQ(startingWith(env.stepLines(), "  ISTAT:"),
              std::vector<std::string>{"  ISTAT: Rows imported 3, Rows committed 3"});
    // The nickname's rows are the source table's: three more there.
    EXPECT_EQ(env.sql("SRC", "SELECT COUNT(*) FROM SRCOWN.SRCTAB;"), "6\n");
}

}  // namespace
