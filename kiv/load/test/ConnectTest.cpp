// ConnectTest.cpp - getPasswords and connect_db against the client library
// stand-in, and the SQL message texts of prt_err.  Each test makes its own
// instance with two databases and an instance user.
#include "kivload_connect.h"
#include "kivload_files.h"
#include "kivload_state.h"
#include "kivpwd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PwdFileWriter.h"
#include "RunStateFixture.h"
#include "ZurTest.h"
#include "zurenv.h"
#include "zursql.h"

using namespace kivload;

namespace {

// SetUp creates this user in each test's instance. An entry with this pair lets the CONNECT
// succeed, and the same user with another password ends in SQL30082N. Both values stay under the
// connect field's limit of 18 characters.
const char* const kUser = "kivuser";
const char* const kPassword = "Secret_pw1";

// Prepares encryption once for the whole test program, before the first test writes or reads a
// password file. A negative result is a fatal failure here, and googletest then runs none of the
// tests.
class CryptoContext : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_GE(initCryptContext(), 0); }
};
// The variable exists for its initialiser, which registers the environment before RUN_ALL_TESTS
// starts. Googletest owns the object from then on and deletes it itself.
const auto* const kCryptoEnv = ::testing::AddGlobalTestEnvironment(new CryptoContext);

// Gives each test its own directory, instance, databases and output files, and resets the
// program's globals on both sides of the test, so that no test depends on what another left
// behind.
class KivloadDb : public ::testing::Test {
protected:
    void SetUp() override {
        resetRunState();
        instance = dir.path() + "/inst";
        zuradm({"create-instance", instance});
        // The code under test runs in this process and needs the variable here. The zuradm child
        // processes get it through their own options, which is why create-instance can already run
        // before this line.
        setenv("ZUR_INSTANCE", instance.c_str(), 1);
        zuradm({"create-db", "SRCDB"});
        zuradm({"create-db", "TGTDB"});
        zuradm({"user", kUser}, std::string(kPassword) + "\n");
        // The slash at the end belongs to the value: the password file my.aut is reported as this
        // text with the name put directly behind it.
        apply_path = dir.path() + "/";
        // The tests read this file by name while the stream is still open, so they see just what
        // the writer has already flushed. The same holds for the trace file.
        floadxmsg = std::fopen(dir.file("m.msg").c_str(), "a+");
        ftrc = std::fopen(dir.file("t.trc").c_str(), "a+");
        trc = 1;
    }
    // The files are closed before the reset, while the globals still refer to the open streams.
    void TearDown() override {
        closeFiles();
        resetRunState();
    }
    void closeFiles() { kivloadtest::closeRunFiles(); }

    // Runs the administration tool with the given arguments and standard input. A failed ASSERT
    // leaves this helper but not its caller, so the test goes on with its failure recorded, and
    // lastOut then still holds the output of the last successful call.
    void zuradm(const std::vector<std::string>& args, const std::string& input = "") {
        std::vector<std::string> argv = {zurtest::buildPath("platform/libzur/zuradm")};
        argv.insert(argv.end(), args.begin(), args.end());
        zurtest::ProcessOptions options;
        options.env["ZUR_INSTANCE"] = instance;
        options.stdinText = input;
        zurtest::ProcessResult r = zurtest::runProcess(argv, options);
        ASSERT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
        lastOut = r.out;
    }

    // Writes kivpwd.aut, the name that getPasswords finds in apply_path when no file name was
    // given. It has to run before getPasswords. As in zuradm, a failed ASSERT ends just this
    // helper.
    void writePasswords(const std::vector<zurpwd::Entry>& entries,
                        zurpwd::Variant variant = zurpwd::Variant::allEncrypted) {
        std::string error;
        ASSERT_TRUE(zurpwd::writePasswordFile(dir.file("kivpwd.aut"), variant, entries,
                                              zurpwd::defaultKeySettings(), error))
            << error;
    }

    std::string messages() { return zurtest::readFile(dir.file("m.msg")); }
    std::string traced() { return zurtest::readFile(dir.file("t.trc")); }

    zurtest::TempDir dir;
    std::string instance;
    std::string lastOut;
};

// The texts of the client library's catalogue, as prt_err shows them.
const std::string kSecurityError =
    "\n  *** KIVLOAD ERROR ***:  SQL30082N  The security check failed (reason \"24\": \"USERNAME AND/OR "
    "PASSWORD\nINVALID\").  SQLSTATE=08001\n";
const std::string kNoAlias =
    "\n  *** KIVLOAD ERROR ***:  SQL1013N  The alias or database \"NODB\" is not in the database directory.\n"
    "SQLSTATE=42705\n";

// One row of the table for connect_db. The name also becomes part of the test's name, so it must
// be unique and consist of letters and digits.
struct ConnectCase {
    const char* name;
    std::vector<zurpwd::Entry> file;  // empty: no password file
    const char* alias;
    int rc;
    // An empty text is a check of its own: the trace must then hold no CONNECT at all.
    std::string connectLine;          // the CONNECT line of the trace ("" none)
    std::string sqlMessage;           // the SQL message in the message file
    // This line comes before the SQL message and the closing line of connect_db in the message
    // file.
    std::string errLine;              // an ERR line of the message file
};

// Googletest finds this by argument lookup, so it must stay in the namespace of ConnectCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

// The failure codes tell how the user was looked up: 100 when an entry was found for the alias,
// 101 when there is no password file, 102 when there is a file without an entry for the alias. The
// two cases with tooLong use values of 19 characters, one more than the limit of 18, and expect a
// refusal with code 100 instead of a shortened value.
std::vector<ConnectCase> connectCases() {
    const std::string tooLong =
        "  ERR: The user id or password of alias SRCDB in the password file is longer than 18 "
        "characters, the connect is not tried.\n";
    return {
        {"withoutPasswordFile", {}, "srcdb", 0, "  CONNECT TO srcdb", "", ""},
        {"withPasswordEntry", {{"SRCDB", kUser, kPassword}}, "srcdb", 0,
         "  CONNECT TO SRCDB USER kivuser USING ********", "", ""},
        {"fileWithoutEntryConnectsWithoutUser", {{"TGTDB", kUser, kPassword}}, "srcdb", 0,
         "  CONNECT TO SRCDB", "", ""},
        {"wrongPasswordGives100", {{"SRCDB", kUser, "not-the-one"}}, "SRCDB", 100,
         "  CONNECT TO SRCDB USER kivuser USING ********", kSecurityError, ""},
        {"unknownAliasWithoutFileGives101", {}, "NODB", 101, "  CONNECT TO NODB", kNoAlias, ""},
        {"unknownAliasWithoutEntryGives102", {{"SRCDB", kUser, kPassword}}, "nodb", 102, "  CONNECT TO NODB",
         kNoAlias, ""},
        {"passwordLongerThanConnectFieldIsNotCut", {{"SRCDB", kUser, "nineteen-characters"}}, "SRCDB", 100, "",
         "", tooLong},
        {"userLongerThanConnectFieldIsNotCut", {{"SRCDB", "user-of-19-letters-", kPassword}}, "SRCDB", 100, "",
         "", tooLong},
    };
}

// KivloadDb already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class Connect : public KivloadDb, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(Connect, GivesItsCodeAndLines) {
    const ConnectCase& c = GetParam();
    if (!c.file.empty())
        writePasswords(c.file);
    // Eight characters of alias and the terminating null. The arrays must be writable because
    // getPasswords changes the aliases in place.
    char src[9], trg[9], cntl[9], alias[9];
    std::snprintf(src, sizeof src, "%s", "srcdb");
    std::snprintf(trg, sizeof trg, "%s", "tgtdb");
    std::snprintf(cntl, sizeof cntl, "%s", "cntldb");
    // This must come before connect_db, which takes user and password from the entries read here.
    // It returns 0 without a password file too, as long as no file was named.
    ASSERT_EQ(getPasswords(src, trg, cntl), 0);
    std::snprintf(alias, sizeof alias, "%s", c.alias);
    // With a file present, getPasswords turns its three aliases into upper case, even those
    // without an entry. The alias of the case is a separate copy, so the test does the same to it.
    // Without a file "srcdb" stays as it is, and the trace shows CONNECT TO srcdb.
    if (!c.file.empty())
        for (char* p = alias; *p; ++p)
            *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));

    EXPECT_EQ(connect_db(alias), c.rc);
    EXPECT_EQ(rc, c.rc);

    // The whole message file is compared, so an additional line fails the case too. For srcdb
    // without a file it is just " Connect to database srcdb - connect successful" and an empty
    // line.
    std::string expectMsg = c.errLine + c.sqlMessage + " Connect to database " + alias + " - connect " +
                            (c.rc == 0 ? "successful" : "failed") + "\n\n";
    EXPECT_EQ(messages(), expectMsg);

    std::string t = traced();
    // The trace also holds the lines of getPasswords, so this part is searched for. The line break
    // behind the CONNECT line matters: "CONNECT TO SRCDB" does not match when a USER clause
    // follows it.
    std::string expectTrace = "\n Connecting (connect_db):\n";
    if (!c.connectLine.empty())
        expectTrace += c.connectLine + "\n";
    EXPECT_NE(t.find(expectTrace), std::string::npos) << t;
    // A refusal for length has neither of the two lines, since there is no SQLCODE to report when
    // no connect was tried.
    if (c.rc == 0) {
        EXPECT_NE(t.find(std::string("  INF: CONNECT to server ") + alias + " successful.\n"), std::string::npos);
    } else if (!c.sqlMessage.empty()) {
        EXPECT_NE(t.find("  ERR: Connect failed, sqlcode is "), std::string::npos) << t;
    }
    if (c.connectLine.empty()) {
        EXPECT_EQ(t.find("CONNECT TO"), std::string::npos) << "no connect is tried";
    }
    EXPECT_NE(t.find(" Exiting connect_db with return code " + std::to_string(c.rc) + "\n\n"), std::string::npos);
    // The password appears nowhere.
    for (const zurpwd::Entry& e : c.file) {
        EXPECT_EQ(t.find(e.password), std::string::npos);
        EXPECT_EQ(messages().find(e.password), std::string::npos);
    }
}

// The lambda makes each case visible by name, for example
// Outcomes/Connect.GivesItsCodeAndLines/withPasswordEntry, instead of by its index.
INSTANTIATE_TEST_SUITE_P(Outcomes, Connect, ::testing::ValuesIn(connectCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KivloadDb, PositiveSqlcodeAtConnectIsAFailure) {
    // The client library reads its fault rules at every CONNECT: the second
    // one returns a warning.
    char alias[] = "SRCDB";
    // Shows that the alias works while there are no fault rules, so the later failure comes from
    // the rule alone.
    ASSERT_EQ(connect_db(alias), 0);
    zurtest::writeFile(instance + "/faults", "call=29 section=4 sqlcode=863 sqlstate=01539 warn=\"W\"\n");
    // SQLCODE 863 is positive and printed in the warning form, yet connect_db counts it as a
    // failure. The code is 101 because no password file is in use.
    EXPECT_EQ(connect_db(alias), 101);
    EXPECT_EQ(messages(),
              " Connect to database SRCDB - connect successful\n\n"
              "\n  *** KIVLOAD WARNING ***:  SQL0863W  The connection works, but only single-byte characters may "
              "be used.\nSQLSTATE=01539\n"
              " Connect to database SRCDB - connect failed\n\n");
    EXPECT_NE(traced().find("  ERR: Connect failed, sqlcode is 863, sqlstate is 01539\n"), std::string::npos);
}

TEST_F(KivloadDb, EveryConnectCommitsFirst) {
    char src[] = "SRCDB", trg[] = "TGTDB";
    ASSERT_EQ(connect_db(src), 0);
    // A change in the source's unit of work, made as another statement of the
    // program would make it.
    struct sqlca ca {};
    // The table is created in the same unit of work as the row, so both are lost together if
    // nothing commits them.
    const char* text = "CREATE TABLE KIV.T (A INTEGER)";
    for (const char* statement : {text, "INSERT INTO KIV.T VALUES (7)"}) {
        // The result area is named at the start of the call sequence, so the outcome arrives in
        // the local ca, which is checked once sqlastop has ended the sequence. No terminator is
        // counted in the statement's length.
        sqlastrt(nullptr, nullptr, &ca);
        sqlastls(static_cast<uint16_t>(std::strlen(statement)), statement, nullptr);
        sqlacall(SQLA_EXECUTE_IMMEDIATE, 0, 0, 0, nullptr);
        sqlastop(nullptr);
        ASSERT_EQ(ca.sqlcode, 0) << statement;
    }
    // Without the commit the client library refuses a CONNECT inside a unit
    // of work with changes (and the row would be lost with it).
    EXPECT_EQ(connect_db(trg), 0);
    // A separate process reads the source database, so it finds the 7 only if connect_db committed
    // the row before it went to the target.
    zuradm({"sql", "SRCDB"}, "SELECT A FROM KIV.T");
    EXPECT_NE(lastOut.find("7"), std::string::npos) << lastOut;
}

// Compares the complete trace of a lookup that finds all three aliases. The entries are reported
// in the reverse order of the arguments: control, target, source.
TEST_F(KivloadDb, PasswordLookupTraceAndUpperCasedAliases) {
    writePasswords({{"SRCDB", kUser, kPassword}, {"TGTDB", "tuser", "tpass"}, {"CNTLDB", "cuser", "cpass"}},
                   zurpwd::Variant::headerless);
    char src[9] = "srcdb", trg[9] = "tgtdb", cntl[9] = "cntldb";
    ASSERT_EQ(getPasswords(src, trg, cntl), 0);
    EXPECT_STREQ(src, "SRCDB");
    EXPECT_STREQ(trg, "TGTDB");
    EXPECT_STREQ(cntl, "CNTLDB");
    EXPECT_EQ(traced(), " Receiving the passwords (getPasswords)\n"
                        "  PWE: passwordfile used is: '" + dir.file("kivpwd.aut") + "'\n"
                        "  PWE: Entry found for alias CNTLDB\n"
                        "  PWE: Entry found for alias TGTDB\n"
                        "  PWE: Entry found for alias SRCDB\n"
                        " Exiting getPasswords with return code 0\n\n");
    EXPECT_EQ(messages(), "");
}

// A missing password file is an error only when a name was given: code 99 with my.aut, code 0
// without a name. In both cases the aliases keep their lower case.
TEST_F(KivloadDb, PasswordLookupOutcomes) {
    struct Row {
        const char* name;
        const char* pwdfileArgument;  // "" none given
        bool writeFile;               // kivpwd.aut (or the named file) with an entry of another alias
        int rc;
        std::string trace;
        const char* srcAfter;
    } rows[] = {
        {"noFileNoName", "", false, 0,
         " Receiving the passwords (getPasswords)\n  PWE: no password file supplied and found\n"
         " Exiting getPasswords with return code 0\n\n",
         "srcdb"},
        {"namedFileMissing", "my.aut", false, 99,
         " Receiving the passwords (getPasswords)\n  PWE: no password file supplied and found\n"
         " Exiting getPasswords with return code 99\n\n",
         "srcdb"},
        {"fileWithoutEntries", "my.aut", true, 0,
         " Receiving the passwords (getPasswords)\n  PWE: passwordfile used is: 'DIR/my.aut',\n"
         "       but no entries found\n Exiting getPasswords with return code 0\n\n",
         "SRCDB"},
    };
    for (const Row& r : rows) {
        // SetUp runs once for the whole test, so each row has to close the files, reset the
        // globals and set its own paths again. Each row also gets a trace file of its own.
        closeFiles();
        resetRunState();
        std::string traceFile = dir.file(std::string(r.name) + ".trc");
        ftrc = std::fopen(traceFile.c_str(), "a+");
        trc = 1;
        apply_path = dir.path() + "/";
        pwdfile = r.pwdfileArgument;
        // Makes sure that the row for the missing file really finds none; the result is ignored
        // because there is usually nothing to remove.
        std::remove(dir.file("my.aut").c_str());
        // The entry is for none of the three aliases. The file is found and read all the same,
        // which is enough to turn "srcdb" into "SRCDB".
        if (r.writeFile) {
            std::string error;
            ASSERT_TRUE(zurpwd::writePasswordFile(dir.file("my.aut"), zurpwd::Variant::v80,
                                                  {{"OTHER", "u", "p"}}, zurpwd::defaultKeySettings(), error));
        }
        char src[9] = "srcdb", trg[9] = "tgtdb", cntl[9] = "cntldb";
        EXPECT_EQ(getPasswords(src, trg, cntl), r.rc) << r.name;
        EXPECT_EQ(rc, r.rc) << r.name;
        std::string expect = r.trace;
        // The directory is known only at run time, so the table writes DIR/ in its place.
        if (expect.find("DIR/") != std::string::npos)
            expect.replace(expect.find("DIR/"), 4, dir.path() + "/");
        EXPECT_EQ(zurtest::readFile(traceFile), expect) << r.name;
        EXPECT_STREQ(src, r.srcAfter) << r.name;
    }
}

// Source and target may be the same database. Each then gets an entry of its own in the list at
// pw, and cntldb, which is not in the file, adds none, so the list ends after two.
TEST_F(KivloadDb, SameAliasTwiceGivesTwoEntries) {
    writePasswords({{"SRCDB", kUser, kPassword}});
    char src[9] = "srcdb", trg[9] = "srcdb", cntl[9] = "cntldb";
    ASSERT_EQ(getPasswords(src, trg, cntl), 0);
    ASSERT_NE(pw, nullptr);
    ASSERT_NE(pw->next, nullptr);
    EXPECT_EQ(pw->next->next, nullptr);
    EXPECT_STREQ(pw->alias, "SRCDB");
    EXPECT_STREQ(pw->next->alias, "SRCDB");
    EXPECT_EQ(connect_db(src), 0);
    EXPECT_STREQ(cUsrid, kUser);
}

// prt_err: the client library's text for the shared or a given area.
TEST_F(KivloadDb, SqlMessagesInWarningAndErrorForm) {
    struct Row {
        const char* name;
        int sqlcode;
        const char* tokens;
        const char* state;
        bool tracing;
        std::string expect;  // message file and, when tracing, the trace
    } rows[] = {
        {"errorForm", -204, "SRC.TAB", "42704", true,
         "\n  *** KIVLOAD ERROR ***:  SQL0204N  \"SRC.TAB\" is not an object that this database knows.  "
         "SQLSTATE=42704\n"},
        {"warningForm", 863, "", "01539", false,
         "\n  *** KIVLOAD WARNING ***:  SQL0863W  The connection works, but only single-byte characters may "
         "be used.\nSQLSTATE=01539\n"},
        // The client library wraps its text at blanks within 80; the
        // writer keeps those lines, each within its 130 characters, and
        // cuts no word.
        {"longTextKeepsItsLinesWhole", -204, "SCHEMA_WITH_A_LONG_NAME_OF_THIRTY_ONE.TABLE_WITH_A_LONG_NAME_OF_THIRTY",
         "42704", true,
         "\n  *** KIVLOAD ERROR ***:  SQL0204N\n\"SCHEMA_WITH_A_LONG_NAME_OF_THIRTY_ONE.TABLE_WITH_A_LONG_NAME_OF_THIRTY\""
         " is not\nan object that this database knows.  SQLSTATE=42704\n"},
    };
    for (const Row& r : rows) {
        closeFiles();
        resetRunState();
        std::string msgFile = dir.file(std::string(r.name) + ".msg");
        std::string trcFile = dir.file(std::string(r.name) + ".trc");
        floadxmsg = std::fopen(msgFile.c_str(), "a+");
        ftrc = std::fopen(trcFile.c_str(), "a+");
        // The trace file is open in each row, so an empty one shows that trc alone keeps the text
        // out of it.
        trc = r.tracing ? 1 : 0;
        struct sqlca own {};
        own.sqlcode = r.sqlcode;
        // The tokens are passed by length, without a terminator. The longest one here has 70
        // characters; memcpy checks nothing, so a longer token must first be held against the size
        // of sqlerrmc.
        own.sqlerrml = static_cast<int16_t>(std::strlen(r.tokens));
        std::memcpy(own.sqlerrmc, r.tokens, std::strlen(r.tokens));
        std::memcpy(own.sqlstate, r.state, 5);
        // The shared area by default; the same text for a named one.
        kivload::sqlca = own;
        prt_err();
        EXPECT_EQ(zurtest::readFile(msgFile), r.expect) << r.name;
        EXPECT_EQ(zurtest::readFile(trcFile), r.tracing ? r.expect : "") << r.name;
        // With the shared area cleared, the second text can come only from the area that is passed
        // in.
        kivload::sqlca = {};
        prt_err(&own);
        // The file is opened for appending, so the second call adds its text behind the first and
        // the expected text appears twice.
        EXPECT_EQ(zurtest::readFile(msgFile), r.expect + r.expect) << r.name;
    }
}

}  // namespace
