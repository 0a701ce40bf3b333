// OdbcDriverTableTest.cpp - the ODBC driver table run through odbcdriver,
// with the dynamic loader finding the stand-in's drivers, variants without
// SQLGetLength, a file that is not a library, or nothing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ZurTest.h"

namespace {

// Splits text at line ends and returns, in their order, the lines that begin with start.
// rfind(start, 0) can match only at position 0, so it is a prefix test, and the default empty
// start keeps every line. The prefix "MSG" also takes in "MSG 606" and every other number, so a
// count on "MSG" covers all messages of a run.
std::vector<std::string> lines(const std::string& text, const std::string& start = "") {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.rfind(start, 0) == 0) out.push_back(l);
    return out;
}

bool has(const std::string& line, const std::string& part) {
    return line.find(part) != std::string::npos;
}

// Each run() starts the odbcdriver program as a new process, so what one scenario loads is not
// there for the next. The first argument names the scenario; the tests then check the exit code
// and the "find", "MSG" and other lines that the program prints.
class OdbcDriverTable : public testing::Test {
protected:
    // folder: the library search path of the run.
    zurtest::ProcessResult run(std::vector<std::string> args, const std::string& folder) {
        // The search path goes into the child's environment because the dynamic loader takes
        // LD_LIBRARY_PATH from there when the process starts; the folder thus decides which driver
        // files the child finds by name.
        zurtest::ProcessOptions o;
        o.env["LD_LIBRARY_PATH"] = folder;
        o.env["ZUR_INSTANCE"] = instance_.path();
        // The program path must come first in the command line, before the scenario name. args is
        // passed by value, so the caller's list stays as it was.
        args.insert(args.begin(), zurtest::buildPath("kiv/dbaccess/odbcdriver"));
        return zurtest::runProcess(args, o);
    }
    static std::string drivers() { return zurtest::buildPath("platform/libzur"); }
    static std::string lacking() { return zurtest::buildPath("kiv/dbaccess/odbclack"); }
    zurtest::TempInstance instance_;
    zurtest::TempDir dir_;
};

// Both kinds are asked for twice. All four requests give the same line, but there are only two 606
// messages, one for each library: the second request of a kind uses the table that the first one
// set up.
TEST_F(OdbcDriverTable, FirstUseLoadsResolvesAndSetsUpOnce) {
    zurtest::ProcessResult r = run({"first"}, drivers());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(lines(r.out, "find"),
              (std::vector<std::string>{
                  "find 0 rc=0 entry=table state=0x0 resolved=34 env=set",
                  "find 0 rc=0 entry=table state=0x0 resolved=34 env=set",
                  "find 1 rc=0 entry=table state=0x0 resolved=34 env=set",
                  "find 1 rc=0 entry=table state=0x0 resolved=34 env=set"}));
    std::vector<std::string> msgs = lines(r.out, "MSG");
    ASSERT_EQ(msgs.size(), 2u) << r.out;
    EXPECT_TRUE(has(msgs[0], "MSG 606 ") && has(msgs[0], "libzuro.so")) << msgs[0];
    EXPECT_TRUE(has(msgs[1], "MSG 606 ") && has(msgs[1], "libtuqsqlcli.so")) << msgs[1];
}

TEST_F(OdbcDriverTable, TheEnvironmentAsksForOdbc3) {
    // The stand-in answers the version attribute call with the rule's
    // error: the report names the call, so it was made on the new handle.
    zurtest::writeFile(instance_.path() + "/faults",
                       "call=SQLSetEnvAttr sqlcode=-99 sqlstate=HY024 tokens=\"ODBC3\"\n");
    zurtest::ProcessResult r = run({"twice"}, drivers());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<std::string> m625 = lines(r.out, "MSG 625");
    ASSERT_EQ(m625.size(), 2u) << r.out;  // once per kind, at its first use
    EXPECT_TRUE(has(m625[0], "SQLSetEnvAttr|SQL_ERROR|HY024|ffffff9d")) << m625[0];
    // The failed attribute call does not fail the first use.
    EXPECT_EQ(lines(r.out, "find 0 rc=0").size(), 3u) << r.out;
}

// The valid kinds are 0 and 1, so 2 and -1 test both sides of the range. Such a request gives a
// null entry and no message, unlike a library that does not load, where the table entry is still
// returned along with rc=-1.
TEST_F(OdbcDriverTable, UnknownKinds) {
    zurtest::ProcessResult r = run({"kinds"}, drivers());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(lines(r.out, "find"),
              (std::vector<std::string>{"find 2 rc=-1 entry=null", "find -1 rc=-1 entry=null"}));
    EXPECT_TRUE(lines(r.out, "MSG").empty()) << r.out;
}

TEST_F(OdbcDriverTable, LibrariesThatDoNotLoad) {
    struct Case {
        const char* what;
        bool junk;
        // The error text starts with the separator because it is joined to the library name below:
        // the check is for "libzuro.so|ENOEXEC", so the error has to follow the name directly.
        const char* errors;
    };
    const Case cases[] = {{"a file that is not a library", true, "|ENOEXEC"},
                          {"no file", false, "|2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps the junk files of the first case out of the second,
        // which needs an empty folder.
        zurtest::TempDir folder;
        if (c.junk) {
            zurtest::writeFile(folder.file("libzuro.so"), "not a library\n");
            zurtest::writeFile(folder.file("libtuqsqlcli.so"), "not a library\n");
        }
        zurtest::ProcessResult r = run({"twice"}, folder.path());
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        // The "twice" scenario asks for kind 0 three times and for kind 1 once. The later requests
        // for kind 0 return the same failure and state as the first, but add no message: four find
        // lines, two messages.
        EXPECT_EQ(lines(r.out, "find"),
                  (std::vector<std::string>{
                      "find 0 rc=-1 entry=table state=0x6000 resolved=0 env=none",
                      "find 0 rc=-1 entry=table state=0x6000 resolved=0 env=none",
                      "find 0 rc=-1 entry=table state=0x6000 resolved=0 env=none",
                      "find 1 rc=-1 entry=table state=0x6000 resolved=0 env=none"}));
        std::vector<std::string> msgs = lines(r.out, "MSG");
        ASSERT_EQ(msgs.size(), 2u) << r.out;  // one per kind, none for the later uses
        EXPECT_TRUE(has(msgs[0], "MSG 616 ") && has(msgs[0], std::string("libzuro.so") + c.errors))
            << msgs[0];
        EXPECT_TRUE(has(msgs[1], "MSG 616 ") &&
                    has(msgs[1], std::string("libtuqsqlcli.so") + c.errors))
            << msgs[1];
    }
}

TEST_F(OdbcDriverTable, DriversWithoutGetLength) {
    zurtest::ProcessResult r = run({"call22"}, lacking() + ":" + drivers());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // One entry point fewer than the 34 of a full driver, and still rc=0 and state 0x0: a missing
    // SQLGetLength does not fail the load. Kind 1 is asked for first here, which also fixes the
    // order of the messages below.
    EXPECT_EQ(lines(r.out, "find"),
              (std::vector<std::string>{
                  "find 1 rc=0 entry=table state=0x0 resolved=33 env=set",
                  "find 0 rc=0 entry=table state=0x0 resolved=33 env=set"}));
    EXPECT_EQ(lines(r.out, "call22"),
              (std::vector<std::string>{"call22 1 address=null", "call22 0 address=null"}));
    std::vector<std::string> msgs = lines(r.out, "MSG");
    // Five messages: a 606 for each library, a 617 for the client's library alone, and a 615 for
    // each of the two calls.
    ASSERT_EQ(msgs.size(), 5u) << r.out;
    // The federation server's load: no message for its optional entry point.
    EXPECT_TRUE(has(msgs[0], "MSG 606 ") && has(msgs[0], "libtuqsqlcli.so")) << msgs[0];
    EXPECT_TRUE(has(msgs[1], "MSG 606 ") && has(msgs[1], "libzuro.so")) << msgs[1];
    // The client's: 617 at load time.
    EXPECT_TRUE(has(msgs[2], "MSG 617 ") && has(msgs[2], "SQLGetLength|libzuro.so|0x")) << msgs[2];
    // The calls through index 22: 615 naming the entry point and the library.
    EXPECT_TRUE(has(msgs[3], "MSG 615 ") && has(msgs[3], "SQLGetLength|libtuqsqlcli.so")) << msgs[3];
    EXPECT_TRUE(has(msgs[4], "MSG 615 ") && has(msgs[4], "SQLGetLength|libzuro.so")) << msgs[4];
}

TEST_F(OdbcDriverTable, RacingThreadsLoadOnce) {
    zurtest::ProcessResult r = run({"race"}, drivers());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<std::string> race = lines(r.out, "race");
    ASSERT_EQ(race.size(), 8u);
    for (const std::string& l : race) EXPECT_TRUE(has(l, " rc=0")) << l;
    // Only one kind is used, so one load gives one 606. The count on plain "MSG" below includes
    // that same message and so shows that the race caused no other.
    EXPECT_EQ(lines(r.out, "MSG 606").size(), 1u) << r.out;
    EXPECT_EQ(lines(r.out, "MSG").size(), 1u) << r.out;
    EXPECT_EQ(lines(r.out, "find"),
              (std::vector<std::string>{"find 0 rc=0 entry=table state=0x0 resolved=34 env=set"}));
}

TEST_F(OdbcDriverTable, FailedCallReports) {
    // The database must exist before the run, since the scenario gets its name as an argument.
    instance_.createDatabase("DIAGDB");
    zurtest::ProcessResult r = run({"diag", "DIAGDB"}, drivers());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(lines(r.out, "fetch"), (std::vector<std::string>{"fetch rc=-1"}));
    std::vector<std::string> m625 = lines(r.out, "MSG 625");
    // The three messages come from the three reports checked below, in this order. In the first,
    // -99999 as a 32-bit value is 4294967296 - 99999 = 4294867297, which is fffe7961.
    ASSERT_EQ(m625.size(), 3u) << r.out;
    // Two records: the first one's native error (-99999) in hexadecimal,
    // the second one's SQLSTATE.
    EXPECT_TRUE(has(m625[0], "SQLFetch|SQL_ERROR|22002|fffe7961")) << m625[0];
    // No record: the printed line with SQL_NO_DATA, empty texts.
    EXPECT_NE(r.out.find("SQLGetDiagRec failed with return code 100\n"), std::string::npos) << r.out;
    // The three separators in a row stand around two empty values: the SQLSTATE and the native
    // error have no text when there is no diagnostic record.
    EXPECT_TRUE(has(m625[1], "|SQLFetch|SQL_ERROR|||")) << m625[1];
    // A result without a name is given in decimal.
    EXPECT_TRUE(has(m625[2], "SQLFetch|42|22002|fffe7961")) << m625[2];
}

TEST_F(OdbcDriverTable, FindsADataSourceByItsExactName) {
    instance_.createDatabase("SRCDB");
    // The second alias begins with the whole of the first, so a comparison over the length of one
    // name only would show up. SRCD tests the shorter name and srcdb the letter case.
    instance_.catalog("SRCDBX", "SRCDB");
    zurtest::ProcessResult r = run({"find", "SRCDB", "SRCD", "srcdb", "NODB"}, drivers());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(lines(r.out, "odbcFindDB"),
              (std::vector<std::string>{"odbcFindDB SRCDB rc=0 handle=none",
                                        "odbcFindDB SRCD rc=-1 handle=none",
                                        "odbcFindDB srcdb rc=-1 handle=none",
                                        "odbcFindDB NODB rc=-1 handle=none"}));
    std::vector<std::string> listed = lines(r.out, "SQLDataSource:");
    // SRCDB stops at the first source; the others read both.
    ASSERT_EQ(listed.size(), 2u + 4u * 3u) << r.out;
    // Entries 0 and 1 belong to SRCDB, and 2 to 5 to SRCD: entry 2 compares it with SRCDB, and
    // entry 5 is the length line for SRCDBX, 4 against 6.
    EXPECT_EQ(listed[0], "SQLDataSource: SRCDB compare SRCDB driver ZUR ");
    EXPECT_EQ(listed[1], "SQLDataSource: myDBnameLen=5 outDSN=SRCDB outDSNlen=5 ");
    EXPECT_EQ(listed[2], "SQLDataSource: SRCD compare SRCDB driver ZUR ");
    EXPECT_EQ(listed[5], "SQLDataSource: myDBnameLen=4 outDSN=SRCDBX outDSNlen=6 ");
    EXPECT_TRUE(lines(r.out, "MSG").size() == 1u) << r.out;  // 606 only
}

TEST_F(OdbcDriverTable, EnvironmentRelease) {
    zurtest::ProcessResult r = run({"delenv"}, drivers());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // The whole output is compared, not just selected lines, so this also shows that the scenario
    // prints no message, not even the 606 of a load.
    EXPECT_EQ(r.out, "delenv state=0x4000 env=0\n");
    r = run({"delenv0"}, drivers());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(lines(r.out, "MSG").size(), 1u) << r.out;  // the load's 606, no failure
    EXPECT_EQ(lines(r.out, "delenv"), (std::vector<std::string>{"delenv done"}));
}

}  // namespace
