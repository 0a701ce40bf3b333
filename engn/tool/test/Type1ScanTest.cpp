// Type1ScanTest.cpp - zurIdentifyType1 end to end against a database of the
// stand-in: the script's exact bytes, the filters, the outcomes without
// type-1 indexes or without indexes, the server versions with their
// authority methods and listings, and the failures of each call with the
// diagnostic log.
#include "Type1Test.h"
#include "ZurGroupShare.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace type1test;
using zurtest::fileExists;
using zurtest::ProcessResult;
using zurtest::readFile;

namespace {

const std::string kAppEmp = reorg("\"APP\".\"EMP\"");
const std::string kAppOrders = reorg("\"APP\".\"ORDERS\"");
const std::string kHrOrders = reorg("\"HR\".\"ORDERS\"");
const std::string kHrPayroll = reorg("\"HR\".\"PAY\"\"ROLL\"");

std::string script(const std::string& db, const std::string& commands) {
    return "CONNECT TO " + db + ";\n" + commands + "CONNECT RESET;\n";
}

using Type1Scan = Type1Instance;

TEST_F(Type1Scan, WritesTheScriptOfEveryTableWithTypeOneIndexes) {
    const std::string out = work("out.clp");
    ProcessResult r = tool({"-d", "sample", "-o", out});
    EXPECT_EQ(r.out, msg7(out) + "\n");
    EXPECT_EQ(r.exitCode, 0);
    // The database name as upper-cased; the typed-table hierarchy by its
    // root; the double quote of a name doubled.
    EXPECT_EQ(readFile(out), script("SAMPLE", kAppEmp + kAppOrders + kHrOrders + kHrPayroll));
    EXPECT_FALSE(fileExists(work("zurIdentifyType1.err")));
}

TEST_F(Type1Scan, ReplacesAnEarlierScript) {
    const std::string out = work("out.clp");
    zurtest::writeFile(out, std::string(5000, 'x'));
    ProcessResult r = tool({"-d", "SAMPLE", "-o", out, "-s", "HR"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(readFile(out), script("SAMPLE", kHrOrders + kHrPayroll));
}

struct FilterCase {
    const char* name;
    std::vector<std::string> filters;
    std::string message;   // empty: message 7 and the script below
    std::string commands;  // the script's commands
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

const FilterCase kFilters[] = {
    {"SchemaHR", {"-s", "HR"}, "", kHrOrders + kHrPayroll},
    {"SchemaAppWithItsHierarchy", {"-s", "APP"}, "", kAppEmp + kAppOrders},
    {"TableInEverySchema", {"-t", "ORDERS"}, "", kAppOrders + kHrOrders},
    {"TableInOneSchema", {"-t", "ORDERS", "-s", "HR"}, "", kHrOrders},
    {"TableWithAQuote", {"-t", "PAY\"ROLL"}, "", kHrPayroll},
    {"OnlyTypeTwoIndexes", {"-t", "ITEMS"}, kMsg8, ""},
    {"NoIndexes", {"-t", "NOIDX"}, kMsg9, ""},
    {"UnknownSchema", {"-s", "NOSUCH"}, msg109("NOSUCH"), ""},
    {"UnknownSchemaBeforeTable", {"-s", "NOSUCH", "-t", "ORDERS"}, msg109("NOSUCH"), ""},
    {"UnknownTable", {"-t", "NOSUCH"}, msg110("NOSUCH"), ""},
    {"TableNotInThatSchema", {"-t", "PAY\"ROLL", "-s", "APP"}, msg110("PAY\"ROLL"), ""},
};

class Type1Filter : public Type1Instance, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(Type1Filter, ListsWhatTheFilterSelects) {
    const FilterCase& c = GetParam();
    const std::string out = work("out.clp");
    std::vector<std::string> args{"-d", "sample", "-o", out};
    args.insert(args.end(), c.filters.begin(), c.filters.end());
    ProcessResult r = tool(args);
    EXPECT_EQ(r.exitCode, 0);
    if (c.message.empty()) {
        EXPECT_EQ(r.out, msg7(out) + "\n");
        EXPECT_EQ(readFile(out), script("SAMPLE", c.commands));
    } else {
        EXPECT_EQ(r.out, c.message + "\n");
        EXPECT_FALSE(fileExists(out));
    }
}

INSTANTIATE_TEST_SUITE_P(Filters, Type1Filter, ::testing::ValuesIn(kFilters),
                         [](const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

TEST_F(Type1Scan, NothingToConvertLeavesAnExistingFileAlone) {
    const std::string out = work("out.clp");
    zurtest::writeFile(out, "earlier content\n");
    for (const char* alias : {"SAMPLE", "S8"}) {
        ProcessResult r = tool({"-d", alias, "-o", out, "-t", "ITEMS"});
        EXPECT_EQ(r.out, kMsg8 + "\n") << alias;
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(readFile(out), "earlier content\n");
    }
}

TEST_F(Type1Scan, OutputFileThatCannotBeWritten) {
    // /dev/full takes the open and refuses the data.
    ProcessResult r = tool({"-d", "SAMPLE", "-o", "/dev/full"});
    EXPECT_EQ(r.out, msg207("/dev/full") + "\n");
    EXPECT_EQ(r.exitCode, 255);
    // A folder that does not exist: refused with the reason before the
    // connect.
    const std::string out = work("missing/out.clp");
    r = tool({"-d", "SAMPLE", "-o", out});
    EXPECT_EQ(r.out, "HRK3209E The zurIdentifyType1 command does not write into the folder of the output file: "
                     "the folder " + work("missing/") + " is refused: it does not exist. Name an output file in a "
                     "folder of your own or root's that other users cannot write, or one with the sticky bit.\n");
    EXPECT_EQ(r.exitCode, 255);
}

// A symbolic link given as the output file, to a file or to nothing, is
// refused: message 207, exit status 255, the link's target neither written
// nor made.
TEST_F(Type1Scan, OutputFileThatIsALinkIsRefused) {
    const std::string target = work("target.txt");
    for (bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
        const std::string out = work(dangling ? "dangling.clp" : "link.clp");
        if (!dangling) zurtest::writeFile(target, "not a script\n");
        ASSERT_EQ(symlink(target.c_str(), out.c_str()), 0);
        ProcessResult r = tool({"-d", "SAMPLE", "-o", out});
        EXPECT_EQ(r.out, msg207(out) + "\n");
        EXPECT_EQ(r.exitCode, 255);
        if (dangling) {
            EXPECT_FALSE(fileExists(target));
        } else {
            EXPECT_EQ(readFile(target), "not a script\n");
            ASSERT_EQ(unlink(target.c_str()), 0);
        }
        struct stat st {};
        ASSERT_EQ(lstat(out.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

// The diagnostic log has a name anyone can foresee: a symbolic link planted
// there is refused (message 207 with the log's path, after the failure's own
// message) and its target untouched; an earlier file there, even a second
// name of another file, is replaced by a new file and the other file keeps
// its content.
TEST_F(Type1Scan, LogIsCreatedAfreshAndNeverThroughALink) {
    faults("call=SQLConnect sqlcode=-1031 sqlstate=58031\n");
    ASSERT_EQ(mkdir(work("sub").c_str(), 0755), 0);
    const std::string log = work("sub/zurIdentifyType1.err");
    const std::string target = work("target.txt");
    struct Case {
        const char* name;
        bool link;      // a symbolic link at the log's name, else a hard link
        bool dangling;  // the symbolic link's target does not exist
    };
    const Case cases[] = {{"link to a file", true, false},
                          {"dangling link", true, true},
                          {"second name of a file", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.dangling) zurtest::writeFile(target, "someone else's file\n");
        if (c.link) {
            ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
        } else {
            ASSERT_EQ(link(target.c_str(), log.c_str()), 0);
        }
        ProcessResult r = tool({"-d", "SAMPLE", "-o", work("sub/out.clp")});
        EXPECT_EQ(r.exitCode, 255);
        if (c.link) {
            EXPECT_EQ(r.out, msg203("SAMPLE") + msg207(log) + "\n");
            struct stat st {};
            ASSERT_EQ(lstat(log.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        } else {
            EXPECT_EQ(r.out, msg203("SAMPLE") + "\n");
            EXPECT_EQ(readFile(log), "SQL1031N  SQLSTATE=58031\n");
        }
        if (c.dangling) {
            EXPECT_FALSE(fileExists(target));
        } else {
            EXPECT_EQ(readFile(target), "someone else's file\n");
        }
        EXPECT_FALSE(fileExists(work("sub/out.clp")));
        unlink(log.c_str());
        unlink(target.c_str());
    }
}

// Run by root on an instance folder that the group of uid 65534 may write: a FIFO that
// uid 65534 plants at the instance's partitions file makes the connection
// fail at once (message 203, exit status 255) instead of blocking the run on
// the FIFO; the log names the refused file, and the FIFO is left in place.
TEST_F(Type1Scan, AFifoAtTheInstancePartitionsFileEndsTheRun) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: a child switches to uid 65534 to plant files as another user";
    }
    const char kPlanted[] = "another user's data\n";
    ASSERT_EQ(zurtest::shareWithOtherUsersGroup(instance_.path()), 0);
    const std::string name = instance_.path() + "/partitions";
    const std::string victim = instance_.path() + "/victim";
    ASSERT_EQ(zurtest::plantAsOtherUser(name, victim, "fifo", kPlanted), 0);
    // runProcess kills a run still going after its time-out; a run blocked
    // on the FIFO would end by that signal.
    const ProcessResult r = tool({"-d", "SAMPLE", "-o", work("out.clp")});
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, msg203("SAMPLE") + "\n");
    const std::string log = readFile(work("zurIdentifyType1.err"));
    EXPECT_NE(log.find("partitions: not a regular file"), std::string::npos) << log;
    EXPECT_FALSE(fileExists(work("out.clp")));
    EXPECT_EQ(zurtest::plantedChange(name, victim, "fifo", kPlanted), "");
}

// The server's version, from the product of the alias, picks the authority
// method and the listing.  A fault rule that breaks one method or one
// listing shows which one ran.
struct VersionCase {
    const char* name;
    const char* alias;
    std::string rule;  // the faults file
    std::string out;   // standard output, the final newline included
    int status;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

const std::string kV9ListingBroken = "call=SQLExecDirect text=\"ADMINTABINFO\" sqlcode=-911 tokens=\"68\"\n";
const std::string kV8ListingBroken = "call=zurLoadQuery sqlcode=-2310 sqlstate=58004\n";
const std::string kMethod1Broken = "call=sqluadau sqlcode=-1092\n";
const std::string kMethod2Broken = "call=SQLExecDirect text=\"AUTH_LIST_AUTHORITIES_FOR_AUTHID\" sqlcode=-551\n";

const VersionCase kVersions[] = {
    {"V97Method2", "SAMPLE", kMethod2Broken, kMsg204 + "\n", 255},
    {"V97NotMethod1", "SAMPLE", kMethod1Broken, msg7("out.clp") + "\n", 0},
    {"V97Version9Listing", "SAMPLE", kV9ListingBroken, msg206("SAMPLE") + "\n", 255},
    {"V97NoLoadQuery", "SAMPLE", kV8ListingBroken, msg7("out.clp") + "\n", 0},
    {"V91Method1", "S91", kMethod1Broken, kMsg204 + "\n", 255},
    {"V91NotMethod2", "S91", kMethod2Broken, msg7("out.clp") + "\n", 0},
    {"V91Version9Listing", "S91", kV9ListingBroken, msg206("S91") + "\n", 255},
    {"V91NoLoadQuery", "S91", kV8ListingBroken, msg7("out.clp") + "\n", 0},
    {"V8Method1", "S8", kMethod1Broken, kMsg204 + "\n", 255},
    {"V8NotMethod2", "S8", kMethod2Broken, msg7("out.clp") + "\n", 0},
    {"V8LoadQueryListing", "S8", kV8ListingBroken, msg206("S8") + "\n", 255},
    {"V8NotVersion9Listing", "S8", kV9ListingBroken, msg7("out.clp") + "\n", 0},
};

class Type1Version : public Type1Instance, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(Type1Version, TakesTheVersionsWay) {
    const VersionCase& c = GetParam();
    faults(c.rule);
    ProcessResult r = tool({"-d", c.alias, "-o", "out.clp"});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exitCode, c.status);
}

INSTANTIATE_TEST_SUITE_P(Versions, Type1Version, ::testing::ValuesIn(kVersions),
                         [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

TEST_F(Type1Scan, VersionScriptsOfEachServer) {
    // Version 9 servers list the hierarchy's root; version 8 servers ask the
    // load query about each table and leave typed tables out.
    ProcessResult r = tool({"-d", "s91", "-o", "out.clp"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(readFile(work("out.clp")), script("S91", kAppEmp + kAppOrders + kHrOrders + kHrPayroll));
    EXPECT_FALSE(fileExists(work("zurIdentifyType1.OUT")));
    r = tool({"-d", "s8", "-o", "out8.clp"});
    EXPECT_EQ(r.out, msg7("out8.clp") + "\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(readFile(work("out8.clp")), script("S8", kAppOrders + kHrOrders + kHrPayroll));
    // The load query's own message file, in the current folder.
    EXPECT_TRUE(fileExists(work("zurIdentifyType1.OUT")));
}

TEST_F(Type1Scan, Version8TableThatCannotBeCheckedFailsTheScanAtItsEnd) {
    faults("call=zurLoadQuery text=\"APP.ORDERS\" sqlcode=-2310 sqlstate=58004\n");
    ProcessResult r = tool({"-d", "S8", "-o", "out.clp"});
    EXPECT_EQ(r.out, msg206("S8") + "\n");
    EXPECT_EQ(r.exitCode, 255);
    // The tables found are written, and the script is complete.
    EXPECT_EQ(readFile(work("out.clp")), script("S8", kHrOrders + kHrPayroll));
    EXPECT_EQ(readFile(work("zurIdentifyType1.err")), "\"APP\".\"ORDERS\": SQLCODE -2310, SQLSTATE 58004\n");
}

TEST_F(Type1Scan, Version8NeverSaysNothingToConvertWhenATableWasNotChecked) {
    faults("call=zurLoadQuery text=\"APP.ITEMS\" sqlcode=-911 sqlstate=40001 tokens=\"68\"\n");
    ProcessResult r = tool({"-d", "S8", "-o", "out.clp", "-t", "ITEMS"});
    EXPECT_EQ(r.out, msg206("S8") + "\n");
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_FALSE(fileExists(work("out.clp")));
    EXPECT_EQ(readFile(work("zurIdentifyType1.err")), "\"APP\".\"ITEMS\": SQLCODE -911, SQLSTATE 40001\n");
}

// Failures of the calls, each through a fault rule: the message, the exit
// status and the diagnostic log (connection's text, then the
// environment's), written beside the output file.
struct FailureCase {
    const char* name;
    std::string rule;
    std::vector<std::string> args;  // after -d SAMPLE
    std::string out;
    std::string logName;  // relative to the work folder; empty: no log
    std::string log;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailures[] = {
    {"EnvironmentHandle", "call=SQLAllocHandle nth=1 sqlcode=-1042\n", {"-o", "out.clp"}, kMsg201, "", ""},
    {"ConnectionHandle",
     "call=SQLAllocHandle nth=2 sqlcode=-1042\n",
     {"-o", "sub/out.clp"},
     kMsg202,
     "sub/zurIdentifyType1.err",
     "SQL1042N  SQLSTATE=58004\n"},
    {"ConnectBesideTheOutputFile",
     "call=SQLConnect sqlcode=-1031 sqlstate=58031\n",
     {"-o", "sub/out.clp"},
     msg203("SAMPLE"),
     "sub/zurIdentifyType1.err",
     "SQL1031N  SQLSTATE=58031\n"},
    {"ConnectInTheCurrentFolder",
     "call=SQLConnect sqlcode=-1031 sqlstate=58031\n",
     {"-o", "out.clp"},
     msg203("SAMPLE"),
     "zurIdentifyType1.err",
     "SQL1031N  SQLSTATE=58031\n"},
    {"AuthorityStatementHandle",
     "call=SQLAllocHandle text=STMT nth=1 sqlcode=-1042\n",
     {"-o", "out.clp"},
     kMsg208,
     "zurIdentifyType1.err",
     "SQL1042N  SQLSTATE=58004\n"},
    {"ScanStatementHandle",
     "call=SQLAllocHandle text=STMT nth=3 sqlcode=-1042\n",
     {"-o", "out.clp", "-t", "ORDERS"},
     msg206("SAMPLE"),
     "zurIdentifyType1.err",
     "SQL1042N  SQLSTATE=58004\n"},
    {"AuthorityStatement",
     "call=SQLExecDirect text=\"AUTH_LIST\" sqlcode=-551 sqlstate=42501\n",
     {"-o", "out.clp"},
     kMsg204,
     "zurIdentifyType1.err",
     ""},
    {"ListingStatement",
     "call=SQLExecDirect text=\"ADMINTABINFO\" sqlcode=-911 sqlstate=40001 tokens=\"68\"\n",
     {"-o", "out.clp"},
     msg206("SAMPLE"),
     "zurIdentifyType1.err",
     ""},
    {"CheckStatement",
     "call=SQLExecDirect text=\"SYSCAT.INDEXES\" sqlcode=-904 sqlstate=57011\n",
     {"-o", "out.clp"},
     msg206("SAMPLE"),
     "zurIdentifyType1.err",
     ""},
    {"FailingFree",
     "call=SQLFreeHandle nth=1 sqlcode=-99999\n",
     {"-o", "out.clp", "-s", "HR"},
     msg206("SAMPLE"),
     "zurIdentifyType1.err",
     ""},
};

class Type1Failure : public Type1Instance, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Type1Failure, ReportsAndLogs) {
    const FailureCase& c = GetParam();
    ASSERT_EQ(mkdir(work("sub").c_str(), 0755), 0);
    faults(c.rule);
    std::vector<std::string> args{"-d", "SAMPLE"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult r = tool(args);
    EXPECT_EQ(r.out, c.out + "\n");
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_FALSE(fileExists(work("out.clp")));
    if (c.logName.empty()) {
        EXPECT_FALSE(fileExists(work("zurIdentifyType1.err")));
    } else {
        EXPECT_EQ(readFile(work(c.logName)), c.log);
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, Type1Failure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(Type1Scan, LogPathThatDoesNotFitIsNamedAndNotWritten) {
    // A folder of 226 characters with its "/" leaves room for the log's
    // name; one character more does not.
    faults("call=SQLConnect sqlcode=-1031 sqlstate=58031\n");
    for (size_t length : {226u, 227u}) {
        std::string folder = work("");
        while (folder.size() < length - 1) {
            folder += std::string(std::min<size_t>(100, length - 1 - folder.size()), 'd');
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
            if (folder.size() < length - 1) folder += "/";
        }
        folder += "/";
        ASSERT_EQ(folder.size(), length);
        const std::string log = folder + "zurIdentifyType1.err";
        ProcessResult r = tool({"-d", "SAMPLE", "-o", folder + "out.clp"});
        EXPECT_EQ(r.exitCode, 255);
        if (log.size() <= 246) {
            EXPECT_EQ(r.out, msg203("SAMPLE") + "\n");
            EXPECT_EQ(readFile(log), "SQL1031N  SQLSTATE=58031\n");
        } else {
            EXPECT_EQ(r.out, msg203("SAMPLE") + msg207(log) + "\n");
            EXPECT_FALSE(fileExists(log));
        }
        ASSERT_EQ(system(("rm -rf '" + work("") + "d'*").c_str()), 0);
    }
}

}  // namespace

// Run by root with the -o name in a shared folder: a FIFO or a link planted
// there is refused at once (message 207 naming the file, exit status 255)
// and left as it is; another user's regular file is replaced by a new script
// of root's, 0666 less the mask, and the planted file's data stays as it was
// (it is never written, nor can its owner edit the script).
TEST_F(Type1Scan, OutputNameThatAnotherUserPlantedIsNeverWrittenThrough) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: a child switches to uid 65534 to plant files as another user";
    }
    ASSERT_EQ(chmod(work("").c_str(), 01777), 0);
    for (const std::string kind : {"fifo", "link", "file"}) {
        SCOPED_TRACE(kind);
        const std::string out = work(kind + ".clp");
        const std::string victim = work(kind + ".victim");
        // uid 65534 plants at the -o name: a FIFO, a link to its own file,
        // or its own regular file.
        ASSERT_EQ(zurtest::plantAsOtherUser(out, victim, kind, "another user's data\n"), 0)
            << "planting as uid 65534 failed";
        // Root keeps a second name of the planted file, so that a write into
        // it would show after the name is replaced.
        const std::string kept = work(kind + ".kept");
        if (kind == "file") {
            ASSERT_EQ(link(out.c_str(), kept.c_str()), 0);
        }
        std::vector<std::string> all{toolPath(), "-d", "SAMPLE", "-o", out};
        zurtest::ProcessOptions o;
        o.workDir = work("");
        o.timeoutSeconds = 20;
        ProcessResult r = zurtest::runProcess(all, o);
        EXPECT_EQ(readFile(victim), "another user's data\n");
        struct stat st {};
        ASSERT_EQ(lstat(out.c_str(), &st), 0);
        if (kind == "file") {
            EXPECT_EQ(r.out, msg7(out) + "\n");
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_EQ(readFile(kept), "another user's data\n");
        } else {
            EXPECT_EQ(r.out, msg207(out) + "\n");
            EXPECT_EQ(r.exitCode, 255);
            EXPECT_TRUE(kind == "fifo" ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
            EXPECT_EQ(st.st_uid, 65534u);
        }
    }
}
