// ParmTest.cpp - the parameter table and the command-line parsing as one
// table of argument vectors; setter precedence; identifier normalisation
// under a UTF-8 locale; the query payload.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RecordingLogger.h"
#include "ZurTest.h"
#include "kivparm.h"

namespace {

// An array and not a literal, because the row member it initialises takes a non-const char*.
char emptyText[] = "";

// Each row gives index, name, shortest abbreviation, type, lower and upper limit, integer default
// and text default; the ninth field is the BOOLEAN default and the last two say whether a query
// shows the row and whether it may be changed. An abbreviation of 0 demands the full name, so APP
// does not match APPID while DA matches DATABASE. A row's index must equal its position. The
// vector is returned by value, so a test can alter its own copy.
std::vector<parmStruct> rowsDef() {
    return {
        {0, "DATABASE", 2, PT_STRING, 0, 18, 0, nullptr, 0, 0, 1, 0},
        {1, "DEBUG", 0, PT_BOOLEAN, 0, 0, 0, nullptr, 0, 0, 1, 1},
        {2, "QUALIFIER", 1, PT_STRING, 0, 128, 0, nullptr, 0, 0, 1, 0},
        {3, "LOGDIR", 4, PT_STRING, 0, 4096, 0, nullptr, 0, 0, 1, 1},
        {4, "LOGSTDOUT", 4, PT_BOOLEAN, 0, 0, 0, nullptr, 0, 0, 1, 1},
        {5, "APPID", 0, PT_INTEGER, 0, 17, 17, nullptr, 0, 0, 1, 0},
        {6, "PWDFILE", 3, PT_STRING, 0, 256, 0, emptyText, 0, 0, 1, 0},
        {7, "PATH", 0, PT_STRING, 0, 4000, 0, nullptr, 0, 0, 1, 0},
        {8, "RETRIES", 3, PT_INTEGER, -2147483647, 100, 3, nullptr, 0, 0, 1, 1},
        {9, "STOP", 0, PT_COMMAND, 0, 0, 0, nullptr, 0, 0, 1, 0},
        {10, "STATUS", 0, PT_COMMAND, 0, 0, 0, nullptr, 0, 0, 0, 0},
        {11, "LIMITED", 0, PT_INTEGER, 1, 10, 5, nullptr, 0, 0, 1, 1},
    };
}

// One row's expected state after parsing. Origin 0 means the value is still a default, including a
// database name taken from the registry; 2 means that it came from the command line.
struct Expect {
    int index;
    std::string value;  // INTEGER in decimal, BOOLEAN "1"/"0", STRING its text
    int origin;
};

// Turns a value into text so that one table can hold the expectations for all types. The default
// branch reads strValue directly because it also serves COMMAND rows such as STOP, and getString()
// accepts STRING rows only.
std::string valueOf(kivParmClass& t, int i) {
    switch (t.getType(i)) {
    case PT_INTEGER: return std::to_string(t.getInt(i));
    case PT_BOOLEAN: return std::to_string(t.getBool(i));
    default: return t.rows[i].strValue ? t.rows[i].strValue : "(null)";
    }
}

// Parses args (without the program name) in folder as a program does: "?"
// first asks for the usage text alone; otherwise the positional database
// name is taken, then the whole command line.  Returns the first nonzero
// result; positional receives what getPositionalDBName found.
int parseIn(const std::string& folder, kivParmClass& t, std::vector<std::string> args, int* positional) {
    std::vector<char*> p;
    // The pointers lead into args, which is this function's own copy, so the parser gets writable
    // text as it would from main() and the caller's case table stays unchanged.
    for (auto& a : args) p.push_back(a.data());
    char oldCwd[4096];
    // PATH defaults to the current folder, and the password file is looked up there, so the folder
    // must be changed before any parsing. A result of -1 means that the folder could not be read
    // or changed, not that parsing failed.
    if (getcwd(oldCwd, sizeof oldCwd) == nullptr || chdir(folder.c_str()) != 0) return -1;
    int r = 0;
    if (p.empty() || std::strcmp(p[0], "?") != 0)
        r = t.getPositionalDBName(static_cast<long>(p.size()), p.data(), positional);
    std::vector<char*> full{const_cast<char*>("prog")};
    // A positional database name has already been consumed and is left out: DB1 Q=x becomes prog
    // Q=x. For "?" the positional step did not run, positional is still the caller's -1, and the
    // argument is passed on.
    for (size_t k = *positional == 1 ? 1 : 0; k < p.size(); ++k) full.push_back(p[k]);
    // Runs only if the positional step succeeded, so a missing database ends with that step's
    // result 2003. The old folder is restored below in either case.
    if (r == 0) r = t.processCommandLine(static_cast<long>(full.size()), full.data());
    if (chdir(oldCwd) != 0) return -1;
    return r;
}

class CommandLine : public testing::Test {
protected:
    // ZUR_INSTANCE leads the code to the registry file in the temporary folder, so the machine's
    // own settings cannot influence a test. The slash is added to cwd because the default PATH
    // value ends in one.
    void SetUp() override {
        setenv("ZUR_INSTANCE", dir.path().c_str(), 1);
        zurtest::writeFile(dir.file("registry"), "");
        cwd = dir.path() + "/";
    }
    // The environment belongs to the whole process, so a value left behind would reach the tests
    // that run later.
    void TearDown() override { unsetenv("ZUR_INSTANCE"); }
    zurtest::TempDir dir;
    std::string cwd;
};

TEST_F(CommandLine, ArgumentVectorCases) {
    // These two sit on either side of the command line's own limit. The LOGDIR row allows 4096
    // characters, yet a value of 4096 is refused with 502 and 4095 is the longest that passes. The
    // setter called directly does accept 4096, as the precedence test shows.
    const std::string long4095 = "LOGDIR=" + std::string(4095, 'd');
    const std::string long4096 = "LOGDIR=" + std::string(4096, 'd');
    struct Case {
        const char* name;
        std::vector<std::string> args;  // without the program name
        std::string defaultDb;          // registry item 45
        bool pwdFileExists;
        int rc;
        // Message numbers in the order of issue. The order matters: the specific message comes
        // first and 589 follows it.
        std::vector<int> messages;
        std::vector<Expect> values;
        // The expected value of positional: 1 when the first argument was taken as the database
        // name, 0 when it was not, and -1 when the positional step was not run at all.
        int positional = 0;
    };
    // Some outcomes depend on limits in rowsDef(). RETRIES=-2147483647 passes because that number
    // is the row's lower limit, while LIMITED=11 exceeds an upper limit of 10 and gives 503. DEBUG
    // as first argument is ambiguous: with a default database in the registry it is the parameter,
    // without one it is taken as the database name.
    const Case cases[] = {
        {"positional database name and defaults", {"mydb", "QUALIFIER=abc_1"}, "", false, 0, {},
         {{0, "MYDB", 2}, {2, "ABC_1", 2}, {6, "", 0}, {7, "@cwd", 0}, {5, "17", 0}}, 1},
        {"named database by abbreviation", {"QUAL=q", "DA=sample"}, "", false, 0, {},
         {{0, "SAMPLE", 2}, {2, "Q", 2}}},
        {"BOOLEAN Yes, bare BOOLEAN", {"DB1", "Q=x", "DEBUG=Yes", "LOGS"}, "", false, 0, {},
         {{1, "1", 2}, {4, "1", 2}}, 1},
        {"BOOLEAN word not known", {"DB1", "Q=x", "DEBUG=maybe"}, "", false, 2002, {501, 589}, {}, 1},
        {"bare INTEGER name", {"DB1", "Q=x", "RETRIES"}, "", false, 2002, {504, 589}, {}, 1},
        {"STRING name and = alone", {"DB1", "Q=x", "LOGDIR="}, "", false, 2002, {500, 589}, {}, 1},
        {"INTEGER 2147483647", {"DB1", "Q=x", "RETRIES=2147483647"}, "", false, 2002, {503, 589}, {}, 1},
        {"INTEGER -2147483647 reaches the row limits", {"DB1", "Q=x", "RETRIES=-2147483647"}, "",
         false, 0, {}, {{8, "-2147483647", 2}}, 1},
        {"INTEGER outside the row limits", {"DB1", "Q=x", "LIMITED=11"}, "", false, 2002,
         {503, 589, 589}, {}, 1},
        {"INTEGER with trailing characters", {"DB1", "Q=x", "RETRIES=12a"}, "", false, 2002,
         {500, 589}, {}, 1},
        {"name of 33 characters", {"DB1", "Q=x", "DEBUGDEBUGDEBUGDEBUGDEBUGDEBUGDEB=Y"}, "", false,
         2002, {504, 589}, {}, 1},
        {"full name only when the abbreviation is 0", {"DB1", "Q=x", "APP=3"}, "", false, 2002,
         {504, 589}, {}, 1},
        {"quoted qualifier keeps its case", {"DB1", "QUALIFIER=\"aBc\""}, "", false, 0, {},
         {{2, "aBc", 2}}, 1},
        {"qualifier with a hyphen", {"DB1", "QUALIFIER=a-b"}, "", false, 2002, {500, 589}, {}, 1},
        {"value of 4095 characters", {"DB1", "Q=x", long4095}, "", false, 0, {},
         {{3, std::string(4095, 'd'), 2}}, 1},
        {"value of 4096 characters", {"DB1", "Q=x", long4096}, "", false, 2002, {502, 589}, {}, 1},
        {"question mark", {"?"}, "", false, 416, {589}, {}, -1},
        {"second COMMAND", {"DB1", "Q=x", "STOP", "STATUS"}, "", false, 2002, {518, 589}, {}, 1},
        {"second COMMAND of the same name", {"DB1", "Q=x", "STOP=a", "STOP=b"}, "", false, 2002,
         {518, 589}, {}, 1},
        {"one COMMAND", {"DB1", "Q=x", "STOP=now"}, "", false, 0, {}, {{9, "now", 2}}, 1},
        {"placeholder name", {"DB1", "Q=x", "kivplaceholder=1"}, "", false, 2002, {504, 589}, {}, 1},
        {"no database at all", {"QUALIFIER=x"}, "", false, 2003, {524}, {}},
        {"default database from the client", {"QUALIFIER=x"}, "dflt", false, 0, {},
         {{0, "DFLT", 0}}},
        {"parameter name first with a default database", {"DEBUG", "QUALIFIER=x"}, "dflt", false,
         0, {}, {{0, "DFLT", 0}, {1, "1", 2}}},
        {"parameter name first without a default", {"DEBUG", "QUALIFIER=x"}, "", false, 0, {},
         {{0, "DEBUG", 2}}, 1},
        {"qualifier missing", {"DB1"}, "", false, 2002, {524, 589}, {}, 1},
        {"default password file present", {"DB1", "Q=x"}, "", true, 0, {}, {{6, "kivpwd.aut", 0}}, 1},
        {"named password file missing", {"DB1", "Q=x", "PWD=none.aut"}, "", false, 806, {545, 589},
         {}, 1},
    };
    for (const Case& c : cases) {
        zurtest::writeFile(dir.file("registry"), c.defaultDb.empty() ? "" : "45=" + c.defaultDb + "\n");
        // The file is created or removed for each case for the same reason. The result of remove()
        // is ignored because the file is usually not there.
        if (c.pwdFileExists) zurtest::writeFile(dir.file("kivpwd.aut"), "x");
        else std::remove(dir.file("kivpwd.aut").c_str());
        // A new table per case is needed because values keep their origin: a value set from the
        // command line in one case would still stand in the next.
        std::vector<parmStruct> defs = rowsDef();
        int rc = -1;
        kivParmClass t(defs.data(), static_cast<int>(defs.size()), &rc);
        ASSERT_EQ(rc, 0);
        t.usageText = "usage text\n";
        Recording<msgLoggerU> log;
        // Declared after log, so the scope ends before the logger it refers to is destroyed.
        LoggerScope scope(&log);
        int positional = -1;
        testing::internal::CaptureStdout();
        const int r = parseIn(dir.path(), t, c.args, &positional);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, c.rc) << c.name;
        EXPECT_EQ(log.numbers(), c.messages) << c.name;
        EXPECT_EQ(positional, c.positional) << c.name;
        for (const Expect& e : c.values) {
            // The temporary folder's name is known only at run time, so the static table uses the
            // marker @cwd for it.
            std::string want = e.value == "@cwd" ? cwd : e.value;
            EXPECT_EQ(valueOf(t, e.index), want) << c.name << " row " << e.index;
            EXPECT_EQ(t.getOrigin(e.index), e.origin) << c.name << " row " << e.index;
        }
        if (c.rc == 416) { EXPECT_EQ(out, "usage text\n"); }
        // A successful parse also hands the qualifier to the logger, so the text there must match
        // row 2 after upper-casing or quoting.
        if (c.rc == 0) { EXPECT_STREQ(log.qualifierText(), t.getString(2)) << c.name; }
    }
}

// The program's folder may be one that others write: what uid 65534 plants
// at the password file's name (a FIFO, a link to its own file, a link to a
// file of root, its own file) counts as no file.  The default name is then
// dropped (the connections go without passwords); a named file ends the
// check with 806 and message 545, as a missing one does.
TEST_F(CommandLine, PasswordFilePlantedByAnotherUserCountsAsMissing) {
    // Creating files as uid 65534 is possible only for root.
    ZUR_SKIP_UNLESS_ROOT();
    for (const std::string name : {"kivpwd.aut", "my.aut"}) {
        for (const char* kind : {"fifo", "link", "rootlink", "file"}) {
            SCOPED_TRACE(name + " " + kind);
            zurtest::TempDir folder;
            // The sticky bit lets the folder itself pass the folder check, so what is tested is
            // the refusal of the file. With 0777 the folder would be refused first, which is the
            // subject of the next test.
            ASSERT_EQ(chmod(folder.path().c_str(), 01777), 0);
            ASSERT_EQ(zurtest::plantAsOtherUser(folder.file(name), folder.file("victim"), kind, "x"), 0);
            std::vector<parmStruct> defs = rowsDef();
            int rc = -1;
            kivParmClass t(defs.data(), static_cast<int>(defs.size()), &rc);
            ASSERT_EQ(rc, 0);
            Recording<msgLoggerU> log;
            LoggerScope scope(&log);
            std::vector<std::string> args = {"DB1", "Q=x"};
            if (name != "kivpwd.aut") args.push_back("PWD=" + name);
            int positional = -1;
            // No PATH is given, so it defaults to the current folder, which is the one with the
            // planted file.
            const int r = parseIn(folder.path(), t, args, &positional);
            if (name == "kivpwd.aut") {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(valueOf(t, 6), "");
                // Dropping the default name is silent; only a name that the user gave leads to
                // messages.
                EXPECT_EQ(log.numbers(), std::vector<int>{});
            } else {
                EXPECT_EQ(r, 806);
                EXPECT_EQ(log.numbers(), (std::vector<int>{545, 589}));
            }
            EXPECT_EQ(zurtest::plantedChange(folder.file(name), folder.file("victim"), kind, "x"), "");
        }
    }
}

// A PATH folder that every user may write without the sticky bit is refused
// at the start, where it is named: 589 (ossSafeFolderCheck, 803) and the
// refusal's text, then no password file is read from it: the default
// name is dropped, a named file ends the check with 806 and 545.
TEST_F(CommandLine, PasswordFileInARefusedPathFolderIsNotRead) {
    zurtest::TempDir folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
    // The folder appears with a trailing slash although the argument is given without one, so the
    // PATH value is completed before it is checked.
    const std::string refusal = "No password file is read: the folder " + folder.path() +
                                "/ is refused: every user may write it and it has no sticky bit (mode 0777)";
    for (const std::string name : {"kivpwd.aut", "my.aut"}) {
        SCOPED_TRACE(name);
        // An ordinary file of the test's own user, so the folder's mode is the only possible
        // reason for the refusal.
        zurtest::writeFile(folder.file(name), "x");
        std::vector<parmStruct> defs = rowsDef();
        int rc = -1;
        kivParmClass t(defs.data(), static_cast<int>(defs.size()), &rc);
        ASSERT_EQ(rc, 0);
        Recording<msgLoggerU> log;
        LoggerScope scope(&log);
        std::vector<std::string> args = {"DB1", "Q=x", "PATH=" + folder.path()};
        if (name != "kivpwd.aut") args.push_back("PWD=" + name);
        int positional = -1;
        // Parsing runs in dir and not in folder, so the refused folder is reached through PATH
        // alone.
        const int r = parseIn(dir.path(), t, args, &positional);
        EXPECT_EQ(r, name == "kivpwd.aut" ? 0 : 806);
        // (8999 is issued as 553 here: no free-text extension is registered.)
        EXPECT_EQ(log.numbers(), name == "kivpwd.aut" ? (std::vector<int>{589, 553})
                                                      : (std::vector<int>{589, 553, 545, 589}));
        // The asserts on the sizes come before the indexing, so a missing message fails the test
        // instead of reading past the end.
        ASSERT_GE(log.issued.size(), 2u);
        ASSERT_GE(log.issued[0].values.size(), 4u);
        EXPECT_EQ(log.issued[0].values[2], "803");
        EXPECT_EQ(log.issued[0].values[3], "ossSafeFolderCheck");
        ASSERT_FALSE(log.issued[1].values.empty());
        EXPECT_EQ(log.issued[1].values[0], refusal);
        if (name == "kivpwd.aut") {
            EXPECT_EQ(valueOf(t, 6), "");
        }
    }
}

// A password file name with "/" or ".." reaches another folder than PATH:
// that folder, the one the file is actually read from, is vetted (and read
// through the descriptor vetted).  PATH is a good folder; the name leads
// into a folder every user may write without the sticky bit, or into
// another user's folder: 589 (803) with the folder's refusal, then the
// named file ends the check with 806 and 545; nothing is read from it.
TEST_F(CommandLine, PasswordFileNameLeadingToARefusedFolderIsNotRead) {
    struct Case {
        const char* folder;  // beside PATH
        mode_t mode;
        uid_t owner;  // 0: the test's own user
        const char* reason;
    };
    const Case cases[] = {
        {"open", 0777, 0, "every user may write it and it has no sticky bit (mode 0777)"},
        {"other", 0755, 65534, "it belongs to another user (uid 65534)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // Without root only this case is left out; the case with mode 0777 still runs.
        if (c.owner != 0 && geteuid() != 0) continue;  // chown to another user needs root
        zurtest::TempDir top;
        const std::string safe = top.file("safe");
        const std::string other = top.file(c.folder);
        ASSERT_EQ(mkdir(safe.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
        // Written before the folder changes owner and mode, so that the file exists and only its
        // folder can cause the refusal.
        zurtest::writeFile(other + "/my.aut", "x");
        if (c.owner != 0) {
            ASSERT_EQ(chown(other.c_str(), c.owner, c.owner), 0);
        }
        // A separate chmod is needed because mkdir() applies the umask: with 022, a requested 0777
        // would become 0755 and the folder would not be open to all.
        ASSERT_EQ(chmod(other.c_str(), c.mode), 0);
        std::vector<parmStruct> defs = rowsDef();
        int rc = -1;
        kivParmClass t(defs.data(), static_cast<int>(defs.size()), &rc);
        ASSERT_EQ(rc, 0);
        Recording<msgLoggerU> log;
        LoggerScope scope(&log);
        // Both folders lie side by side in top, so from safe this name climbs one level and goes
        // down into the other folder.
        const std::string name = std::string("../") + c.folder + "/my.aut";
        std::vector<std::string> args = {"DB1", "Q=x", "PATH=" + safe, "PWD=" + name};
        int positional = -1;
        EXPECT_EQ(parseIn(dir.path(), t, args, &positional), 806);
        EXPECT_EQ(log.numbers(), (std::vector<int>{589, 553, 545, 589}));
        ASSERT_GE(log.issued.size(), 2u);
        ASSERT_GE(log.issued[0].values.size(), 4u);
        EXPECT_EQ(log.issued[0].values[2], "803");
        ASSERT_FALSE(log.issued[1].values.empty());
        // The folder is reported as it was composed, with "/../" left in and without the file
        // name, so the expected text must not be shortened to the real path.
        EXPECT_EQ(log.issued[1].values[0], "No password file is read: the folder " + safe + "/../" + c.folder +
                                               " is refused: " + c.reason);
    }
}

TEST(ParmTable, DefinitionCases) {
    // One row more than a table may hold. The same array serves both limits: the first 64 rows are
    // accepted, and all 65 are refused.
    std::vector<parmStruct> many(65);
    for (int k = 0; k < 65; ++k) {
        many[static_cast<size_t>(k)] = {k, "", 0, PT_INTEGER, 0, 10, 1, nullptr, 0, 0, 1, 1};
        std::snprintf(many[static_cast<size_t>(k)].name, 32, "P%d", k);
    }
    int rc = -1;
    // Capturing starts before the first constructor because definition errors are printed to
    // standard output and not sent to the logger.
    testing::internal::CaptureStdout();
    kivParmClass ok64(many.data(), 64, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ok64.getInt(63), 1);
    kivParmClass bad65(many.data(), 65, &rc);
    EXPECT_EQ(rc, 2002);
    // A count out of range leaves a table without rows, so later calls find no valid index.
    EXPECT_EQ(bad65.parmCount, 0);
    // With two rows the valid indexes are 0 and 1, so index 2 is the first value beyond them.
    std::vector<parmStruct> two = {{0, "A", 0, PT_INTEGER, 0, 5, 1, nullptr, 0, 0, 1, 1},
                                   {2, "B", 0, PT_INTEGER, 0, 5, 1, nullptr, 0, 0, 1, 1}};
    kivParmClass idxEqCount(two.data(), 2, &rc);
    EXPECT_EQ(rc, 2002) << "a row whose index equals the count";
    // One character more than the 4096 that a text value may have.
    std::string longText(4097, 't');
    parmStruct full32{0, "", 0, PT_STRING, 0, 10, 0, nullptr, 0, 0, 1, 0};
    // 26 letters and 6 digits fill the 32-byte field exactly, which leaves no room for a NUL. Code
    // that treats the name as a C string would read on into the next member.
    std::memcpy(full32.name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 32);  // no NUL
    std::vector<parmStruct> strs = {full32,
                                    {1, "LONGDEFAULT", 0, PT_STRING, 0, 10, 0, longText.data(), 0, 0, 1, 1}};
    // A bad row does not undo the others: the constructor reports 2002, but row 0 is filled in and
    // only row 1 keeps the placeholder.
    kivParmClass s(strs.data(), 2, &rc);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 2002);
    EXPECT_EQ(s.rows[0].minAbbrev, 32) << "a 32-character name is read within its field";
    EXPECT_EQ(s.rows[1].index, -1) << "the refused row leaves the placeholder";
    EXPECT_STREQ(s.rows[1].name, "KIVPLACEHOLDER");
    EXPECT_EQ(s.rows[1].strValue, kivParmEmptyText);
    EXPECT_NE(printed.find("kivParmClass: Error: parameter count (65) is out of range (0-64).\n"),
              std::string::npos);
    EXPECT_NE(printed.find("kivParmClass: Error: length of parameter value "), std::string::npos);
    char name[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    // isValidCP() returns the row's index, or -1 for a name that is unknown or not changeable.
    // Since 0 is a valid index, a caller must compare with -1 and not test for zero.
    EXPECT_EQ(s.isValidCP(name), -1) << "row 0 is STRING, changeable, but named exactly";
    s.rows[0].changeable = 1;
    EXPECT_EQ(s.isValidCP(name), 0);
}

TEST(ParmTable, SetterPrecedenceAndValidation) {
    std::vector<parmStruct> defs = rowsDef();
    int rc = -1;
    kivParmClass t(defs.data(), static_cast<int>(defs.size()), &rc);
    Recording<msgLoggerU> log;
    LoggerScope scope(&log);
    EXPECT_EQ(t.setParm(3, "cmd", PO_COMMANDLINE), 0);
    EXPECT_EQ(t.setParm(3, "table", PO_TABLE), 0);
    EXPECT_STREQ(t.getString(3), "cmd") << "a lower origin leaves the value";
    // An equal origin does replace the value; only a lower one is ignored, and even then the
    // setter returns 0.
    EXPECT_EQ(t.setParm(3, "again", PO_COMMANDLINE), 0);
    EXPECT_STREQ(t.getString(3), "again");
    // Pointers returned by getString() must stay readable after a change, because a reader may
    // still hold one. This pointer is compared again after the next set.
    const char* before = t.getString(3);
    EXPECT_EQ(t.setParm(3, "chg", PO_CHGPARMS), 0);
    EXPECT_STREQ(t.getString(3), "chg");
    EXPECT_STREQ(before, "again") << "the replaced text is retired, not released";
    EXPECT_EQ(t.setParm(3, "\"\"", PO_CHGPARMS), 0);
    EXPECT_STREQ(t.getString(3), "");
    EXPECT_EQ(t.getOrigin(3), PO_CHGPARMS);
    // The stored text is 4098 characters long with its quotes, but only the 4096 between them
    // count against the row's limit. The quotes remain part of the stored value.
    std::string quoted = "\"" + std::string(4096, 'q') + "\"";
    EXPECT_EQ(t.setParm(3, quoted.c_str(), PO_CHGPARMS), 0) << "quotes are not counted";
    EXPECT_EQ(std::string(t.getString(3)), quoted);
    EXPECT_EQ(t.setParm(9, 1, "x", PO_SYSTEM), 0);
    EXPECT_EQ(t.setParm(9, 1, "y", PO_DEFAULT), 0);
    EXPECT_STREQ(t.rows[9].strValue, "y") << "the COMMAND setter ignores origins";
    EXPECT_EQ(t.setBool(4, 'y', PO_SYSTEM), 0);
    EXPECT_EQ(log.getStdoutFlag(), 1u) << "parameter 4 mirrors into the logger";
    // Three sets that must fail: a letter that is neither yes nor no, a 0 below the lower limit of
    // 1, and a 5 for a BOOLEAN.
    EXPECT_EQ(t.setBool(4, 'x', PO_TABLE), 2002);
    EXPECT_EQ(t.setParm(11, 0, PO_TABLE), 2002);
    EXPECT_EQ(t.setParm(1, 5, PO_SYSTEM), 2002);
    EXPECT_EQ(log.numbers(), (std::vector<int>{541, 541, 501}));
    EXPECT_EQ(log.issued[0].values[4], "PARAMETERS TABLE");
    EXPECT_TRUE(t.isValidParmValue(1, "yes"));
    EXPECT_TRUE(t.isValidParmValue(1, "No"));
    // The text must convert completely and then lie within the row's limits of 1 to 10: 12a fails
    // on the trailing letter, 11 on the range, and 7 passes.
    EXPECT_FALSE(t.isValidParmValue(11, "12a"));
    EXPECT_TRUE(t.isValidParmValue(11, "7"));
    EXPECT_FALSE(t.isValidParmValue(11, "11"));
    char debug[] = "DEBUG", app[] = "APPID", ph[] = "KIVPLACEHOLDER";
    EXPECT_EQ(t.isValidCP(debug), 1);
    EXPECT_EQ(t.isValidCP(app), -1) << "not changeable";
    EXPECT_EQ(t.isValidCP(ph), -1);
    // A wrong index or type goes to standard output and not to the logger, so this part needs the
    // capture.
    testing::internal::CaptureStdout();
    EXPECT_EQ(t.getInt(99), -1);
    EXPECT_EQ(t.getString(1), nullptr);
    EXPECT_EQ(t.isParm(3), 0);
    EXPECT_EQ(t.setParm(64, 1, PO_DEFAULT), 2002);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Parameter index 99 is out of range.\nParameter index 1 is not of type STRING.\n"
              "Parameter index 3 is not of type BOOLEAN.\nParameter index 64 is out of range.\n");
}

TEST(ParmTable, MultibyteQualifierUnderUtf8) {
    zurtest::TempDir dir;
    setenv("ZUR_INSTANCE", dir.path().c_str(), 1);
    // Must be set before processCommandLine() runs, as the upper-casing of the qualifier depends
    // on the locale.
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<parmStruct> defs = rowsDef();
    int rc = -1;
    kivParmClass t(defs.data(), static_cast<int>(defs.size()), &rc);
    Recording<msgLoggerU> log;
    LoggerScope scope(&log);
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break, the b and c of bc_ would become part of the escape.
    std::string q = "QUALIFIER=\xc3\xa4" "bc_\xc3\xb6";  // äbc_ö
    char db[] = "prog", dbn[] = "D=x";
    std::vector<char*> argv{db, dbn, q.data()};
    // processCommandLine() is called directly here, without the positional step, so the database
    // must be given as a named parameter.
    char dbArg[] = "DATABASE=x";
    argv[1] = dbArg;
    EXPECT_EQ(t.processCommandLine(3, argv.data()), 0);
    // The umlauts are two bytes each, and the second byte changes: C3 A4 becomes C3 84, and C3 B6
    // becomes C3 96. Upper-casing byte by byte with ASCII rules would leave them unchanged.
    EXPECT_STREQ(t.getString(2), "\xc3\x84" "BC_\xc3\x96");  // ÄBC_Ö
    unsetenv("LC_ALL");
    unsetenv("ZUR_INSTANCE");
    (void)dbn;
}

TEST(ParmTable, QueryPayload) {
    std::vector<parmStruct> defs = {
        {0, "NUM", 0, PT_INTEGER, 0, 100, 42, nullptr, 0, 0, 1, 1},
        {1, "FLAG", 0, PT_BOOLEAN, 0, 0, 0, nullptr, 1, 0, 1, 1},
        {2, "TEXT", 0, PT_STRING, 0, 10, 0, const_cast<char*>("abc"), 0, 0, 1, 1},
        {3, "HIDDEN", 0, PT_STRING, 0, 10, 0, const_cast<char*>("zz"), 0, 0, 0, 1},
    };
    int rc = -1;
    kivParmClass t(defs.data(), 4, &rc);
    // The text stays the same, but its origin becomes the command line, which gives the payload
    // one entry with an origin other than 0.
    ASSERT_EQ(t.setParm(2, "abc", PO_COMMANDLINE), 0);
    int size = t.getQueryMsgSize();
    // The header takes 10 bytes: a two-byte count and eight characters. Each entry takes 40 bytes
    // plus its value, so 42 gives 42 bytes, Y gives 41 and abc gives 43, 136 in all. The HIDDEN
    // row adds nothing.
    EXPECT_EQ(size, 10 + 42 + 41 + 43);
    // Filled with 0xEE so that a byte that setQueryMsg() fails to write shows up in the
    // comparison, above all the zero padding behind short names.
    std::vector<unsigned char> buf(static_cast<size_t>(size), 0xEE);
    EXPECT_EQ(t.setQueryMsg(buf.data()), 0);
    // Builds one entry independently of the class. Offset 0 holds the entry length, 2 the origin,
    // 4 the name length, 6 the name in 32 zero-padded bytes, 38 the value length, and 40 the value
    // without a NUL. The numbers are two bytes in the machine's own byte order.
    auto entry = [](int16_t origin, const std::string& name, const std::string& value) {
        std::string e(40 + value.size(), '\0');
        int16_t len = static_cast<int16_t>(40 + value.size()), nl = static_cast<int16_t>(name.size()),
                vl = static_cast<int16_t>(value.size());
        std::memcpy(&e[0], &len, 2);
        std::memcpy(&e[2], &origin, 2);
        std::memcpy(&e[4], &nl, 2);
        std::memcpy(&e[6], name.data(), name.size());
        std::memcpy(&e[38], &vl, 2);
        std::memcpy(&e[40], value.data(), value.size());
        return e;
    };
    int16_t three = 3;
    std::string expect(reinterpret_cast<char*>(&three), 2);
    expect += "KIVQRYMG" + entry(0, "NUM", "42") + entry(0, "FLAG", "Y") + entry(2, "TEXT", "abc");
    EXPECT_EQ(std::string(buf.begin(), buf.end()), expect);

    Recording<msgLoggerU> log;
    LoggerScope scope(&log);
    // Reads the payload back and issues one message per entry, so the third message belongs to
    // TEXT.
    EXPECT_EQ(t.getQueryMsg(buf.data(), buf.size()), 0);
    ASSERT_EQ(log.issued.size(), 3u);
    EXPECT_EQ(log.issued[2].values[2], "TEXT");
    EXPECT_EQ(log.issued[2].values[3], "abc");
    EXPECT_EQ(log.issued[2].values[4], "COMMANDLINE");
    // Every cut-short payload is refused without reading past its end.
    for (size_t n = 0; n < buf.size(); ++n) {
        // Copied into a vector of exactly n bytes, so that a read beyond n leaves the vector
        // instead of finding the rest of the valid payload.
        std::vector<unsigned char> cut(buf.begin(), buf.begin() + static_cast<long>(n));
        EXPECT_EQ(t.getQueryMsg(cut.data(), cut.size()), 2002) << n << " bytes";
    }
    std::vector<unsigned char> bad = buf;
    int16_t nameLen = 33;
    // The first entry begins after the 10-byte header, and its name length is at offset 4. A
    // length of 33 would run past the 32-byte name field into the value length.
    std::memcpy(&bad[10 + 4], &nameLen, 2);
    EXPECT_EQ(t.getQueryMsg(bad.data(), bad.size()), 2002) << "name length beyond 32";
    // Starts again from the good payload, so the value length is the only thing wrong.
    bad = buf;
    int16_t valueLen = 5000;
    std::memcpy(&bad[10 + 38], &valueLen, 2);
    EXPECT_EQ(t.getQueryMsg(bad.data(), bad.size()), 2002) << "value longer than 4096";

    // With no visible row the payload is the bare header with a count of 0, which fits the ten
    // bytes exactly.
    std::vector<parmStruct> none = {{0, "HIDDEN", 0, PT_INTEGER, 0, 1, 0, nullptr, 0, 0, 0, 1}};
    kivParmClass n(none.data(), 1, &rc);
    EXPECT_EQ(n.getQueryMsgSize(), 10);
    unsigned char ten[10];
    n.setQueryMsg(ten);
    // The length is given because the text starts with two NUL bytes; without it the string would
    // end at the first.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ten), 10), std::string("\0\0KIVQRYMG", 10));
}

}  // namespace
