// Type1Test.h - what the tests of zurIdentifyType1 share: the program, its
// message texts as an administrator sees them, and an instance holding the
// catalogue that the tool reads.
#ifndef ZUR_ENGN_TOOL_TEST_TYPE1TEST_H
#define ZUR_ENGN_TOOL_TEST_TYPE1TEST_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZurTest.h"

namespace type1test {

inline std::string toolPath() { return zurtest::buildPath("engn/tool/zurIdentifyType1"); }

// The usage text (messages 2 and 4) and the detailed help (2 to 6).
inline const std::string kTitle = "\nzurIdentifyType1 Tool - Type-1 index identification tool command\n";
inline const std::string kSyntax =
    "\nSYNTAX: zurIdentifyType1 -d <database>\n"
    "                         -o <file name>\n"
    "                        [-s <schema name>]\n"
    "                        [-t <table name>]\n"
    "        or\n"
    "        zurIdentifyType1 -h\n";
// Holds what usage() prints for messages 2 and 4, which follow each other with no separator. The
// blank line that finish() adds after every run is not part of it. kTitle and kSyntax must stay
// defined above, because these strings are built in order of definition.
inline const std::string kUsage = kTitle + kSyntax;
// detailhelp() prints messages 2 to 6 back to back, so the only line breaks are those inside the
// pieces: message 5 follows the last syntax line directly.
inline const std::string kHelp =
    kTitle +
    "zurIdentifyType1 is used to identify type-1 indexes. It generates into an output file the appropriate "
    "REORG INDEXES ALL commands with the ALLOW WRITE ACCESS and CONVERT clauses that you can use to convert "
    "type-1 indexes to type-2 indexes for a specified database." +
    kSyntax +
    "A database name and file name are required. If the -h option is specified, this help information is "
    "displayed."
    "\nREORG INDEXES statements can be created for all tables in the database, all tables with a specified "
    "schema, or all tables with a specified name.";

// The tool inserts the -o value as it was given, so a bare file name is expected here without its
// folder. The two spaces before "Indexes" are part of the message.
inline std::string msg7(const std::string& file) {
    return "HRK3007I Type-1 indexes were found in the inspected tables. REORG INDEXES ALL commands with the ALLOW "
           "WRITE ACCESS and CONVERT clauses were generated in the file " +
           file + ".  Indexes on typed tables in Version 8 databases were not checked.";
}
inline const std::string kMsg8 =
    "HRK3008I The indexes in the specified database, schema or table are already type-2 indexes. Indexes on "
    "typed tables in Version 8 databases were not checked. No output was generated.";
inline const std::string kMsg9 =
    "HRK3009I There are no indexes on the inspected tables. No index conversion is required.";
inline std::string msg109(const std::string& schema) {
    return "HRK3109E The following schema could not be found: '" + schema +
           "'. Correct the schema name and run the command again.";
}
inline std::string msg110(const std::string& table) {
    return "HRK3110E The following table could not be found: '" + table +
           "'. Correct the table name and run the command again.";
}
// Names no log, since main returns at this point without calling dumpCLIerror.
inline const std::string kMsg201 =
    "HRK3201E The zurIdentifyType1 command was unable to allocate an environment handle.";
inline const std::string kMsg202 =
    "HRK3202E The zurIdentifyType1 command was unable to allocate a connection handle. Review the "
    "zurIdentifyType1.err log file for more information.";
// main upper-cases the database name before connecting, so a run with "-d sample" needs "SAMPLE"
// here.
inline std::string msg203(const std::string& db) {
    return "HRK3203E A problem was encountered during an attempt to connect to the following database: '" + db +
           "'. Review the zurIdentifyType1.err log file for more information.";
}
inline const std::string kMsg204 =
    "HRK3204E Unable to determine user authorization. Review the zurIdentifyType1.err log file for more "
    "information.";
// Starts with ZUR, unlike its neighbours, and messageText has the same spelling; the two must
// change together.
inline const std::string kMsg205 = "ZUR3205E The command must be run by a user ID with DBADM or SYSADM authority.";
inline std::string msg206(const std::string& db) {
    return "HRK3206E The zurIdentifyType1 command encountered a problem while communicating with the following "
           "database: '" +
           db + "'. Review the zurIdentifyType1.err log file for more information.";
}
// The file is either the output file or the log. A folder part of 227 characters plus the 20 of
// the log name reaches the limit of 247, and dumpCLIerror then names the log path in this message.
inline std::string msg207(const std::string& file) {
    return "HRK3207E The zurIdentifyType1 command could not write to the file named '" + file + "'.";
}
// Comes from authorityByQuery, which main uses for servers later than 9.1, so the aliases S8 and
// S91 do not lead to it.
inline const std::string kMsg208 =
    "HRK3208E The zurIdentifyType1 command was unable to allocate a statement handle. Review the "
    "zurIdentifyType1.err log file for more information.";

// One conversion command of the script.
inline std::string reorg(const std::string& delimitedName) {
    // The name is inserted unchanged, so the caller passes it already quoted, with inner quotes
    // doubled: "HR"."PAY""ROLL". The line break and six spaces belong to the command.
    return "REORG INDEXES ALL FOR TABLE \n      " + delimitedName + " ALLOW WRITE ACCESS CONVERT;\n";
}

// The catalogue of database SAMPLE: tables in schemas APP and HR, type-1
// indexes on APP.ORDERS, HR.ORDERS and HR.PAY"ROLL, a type-2 index on
// APP.ITEMS, a table without index (APP.NOIDX), and a typed-table hierarchy
// rooted at APP.EMP whose hierarchy table APP.EMP_HIER has a type-1 index.
// Aliases: SAMPLE (9.7), S91 (9.1) and S8 (8.2).
inline const char* const kFixtureSql =
    "CREATE TABLE APP.ORDERS (ID INTEGER NOT NULL, NAME VARCHAR(20));\n"
    "CREATE INDEX APP.ORDX ON APP.ORDERS (ID);\n"
    "CREATE TABLE APP.ITEMS (ID INTEGER);\n"
    "CREATE INDEX APP.ITX ON APP.ITEMS (ID);\n"
    "CREATE TABLE APP.NOIDX (ID INTEGER);\n"
    "CREATE TABLE HR.ORDERS (ID INTEGER);\n"
    "CREATE INDEX HR.ORDX ON HR.ORDERS (ID);\n"
    "CREATE TABLE \"HR\".\"PAY\"\"ROLL\" (ID INTEGER);\n"
    "CREATE INDEX HR.PX ON \"HR\".\"PAY\"\"ROLL\" (ID);\n"
    "CREATE TABLE APP.EMP (ID INTEGER);\n"
    "CREATE TABLE APP.MGR (ID INTEGER);\n"
    "CREATE TABLE APP.EMP_HIER (ID INTEGER);\n"
    "CREATE INDEX APP.EHX ON APP.EMP_HIER (ID);\n"
    "UPDATE RURORU.SYSTABLES SET TYPE = 'H' WHERE CREATOR = 'APP' AND NAME = 'EMP_HIER';\n"
    "UPDATE RURORU.SYSINDEXES SET INDEXTYPE = 'TYP1' WHERE NAME IN ('ORDX', 'PX', 'EHX');\n"
    "INSERT INTO RURORU.SYSHIERARCHIES VALUES ('U', 'APP', 'MGR', 'APP', 'EMP', 'APP', 'EMP');\n"
    "INSERT INTO RURORU.SYSNAMEMAPPINGS VALUES ('T', 'APP', 'EMP', NULL, 'APP', 'EMP_HIER', NULL), "
    "('T', 'APP', 'MGR', NULL, 'APP', 'EMP_HIER', NULL)\n";

// An instance with the database SAMPLE of kFixtureSql; the test's files go
// to work().
class Type1Instance : public ::testing::Test {
protected:
    // SAMPLE is created before the aliases that refer to it. A failed assertion here keeps the
    // test body from running against a half-filled catalogue.
    void SetUp() override {
        instance_.createDatabase("SAMPLE");
        instance_.catalog("S91", "SAMPLE", "", "SQL09010");
        instance_.catalog("S8", "SAMPLE", "", "SQL08020");
        zurtest::ProcessResult r = instance_.run("SAMPLE", kFixtureSql);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    // Runs the tool with args in the work folder.
    zurtest::ProcessResult tool(const std::vector<std::string>& args) {
        // The program path becomes argv[0], which parse_line also scans as a plain argument. With
        // args of just {"SAMPLE"}, two plain arguments stand in a row at index 0, and message 101
        // results.
        std::vector<std::string> all{toolPath()};
        all.insert(all.end(), args.begin(), args.end());
        zurtest::ProcessOptions o;
        // A bare -o name resolves against this folder, and so does the log, because getPath then
        // yields an empty directory.
        o.workDir = work_.path();
        return zurtest::runProcess(all, o);
    }
    // A failed assertion leaves only this helper; the calling test goes on unless it checks for
    // the fatal failure itself.
    void sql(const std::string& text) {
        zurtest::ProcessResult r = instance_.run("SAMPLE", text);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    void faults(const std::string& rules) { zurtest::writeFile(instance_.path() + "/faults", rules); }
    // Finds what tool() left behind: a run with "-o x.sql" is read back through work("x.sql").
    std::string work(const std::string& name) const { return work_.file(name); }

    // GoogleTest builds a new fixture object for each test, so changes made through sql() or
    // faults() stay within one test.
    zurtest::TempInstance instance_;
    zurtest::TempDir work_;
};

}  // namespace type1test

#endif
