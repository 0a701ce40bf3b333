// Type1CommandLineTest.cpp - zurIdentifyType1's command line as an
// administrator types it: the exact standard output and exit status of each
// well-formed and malformed line.  None of these lines reaches a database.
#include "Type1Test.h"

#include <sys/stat.h>

using namespace type1test;
using zurtest::ProcessResult;
using zurtest::runProcess;

namespace {

struct LineCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;  // without the final newline
    int status;
};

std::string msg(int number, const std::string& option) {
    switch (number) {
    case 101:
        return "HRK3101E No database name was specified for the -d parameter. Correct the syntax and run the "
               "command again.";
    case 102:
        return "HRK3102E No output file name was specified for the -o parameter. Correct the syntax and run the "
               "command again.";
    case 103:
        return "HRK3103E No value was specified for the following parameter: '-" + option +
               "'. Specify the missing value and run the command again.";
    case 104:
        return "HRK3104E The following parameter was specified more than once: '-" + option +
               "'. Remove the additional parameter or parameters, and run the command again.";
    case 105:
        return "HRK3105E The value for the following parameter is too long: '-" + option +
               "'. Provide a shorter value and run the command again.";
    case 106:
        return "HRK3106E The following parameter is not one of the valid parameters: '-" + option +
               "'. Specify a valid parameter and run the command again.";
    case 107:
        return "HRK3107E Only one value can be specified for the following parameter: '-" + option +
               "'. Remove the additional values and run the command again.";
    }
    return "";
}

const std::string k128(128, 's');
const std::string k129(129, 't');
const std::string k246(246, 'o');
const std::string k247(247, 'o');

const LineCase kCases[] = {
    {"BareDatabaseName", {"SAMPLE"}, msg(101, "") + kUsage, 255},
    {"NothingAtAll", {}, msg(101, "") + kUsage, 255},
    {"ExtraWordAfterDatabase", {"-d", "SAMPLE", "extra", "-o", "out.clp"}, msg(107, "d") + kUsage, 255},
    {"ExtraWordAfterOutput", {"-d", "SAMPLE", "-o", "out.clp", "more"}, msg(107, "o") + kUsage, 255},
    {"DatabaseOfNineCharacters", {"-d", "ABCDEFGHI", "-o", "out.clp"}, msg(105, "D"), 255},
    {"DatabaseGivenTwice", {"-d", "A", "-o", "out.clp", "-D", "B"}, msg(104, "D") + kUsage, 255},
    {"UnknownLetter", {"-d", "A", "-x", "-o", "out.clp"}, msg(106, "x") + kUsage, 255},
    {"TwoLetters", {"-dd", "A", "-o", "out.clp"}, msg(106, "dd") + kUsage, 255},
    {"BareDash", {"-d", "A", "-", "-o", "out.clp"}, msg(106, "") + kUsage, 255},
    {"HelpWithWellFormedOptions", {"-d", "A", "-h", "-o", "out.clp", "-s", "APP"}, kHelp, 0},
    {"HelpAlone", {"-h"}, kHelp, 0},
    {"HelpTwiceInBothCases", {"-H", "\\h"}, kHelp, 0},
    {"HelpWithMalformedOption", {"-h", "-q"}, msg(106, "q") + kUsage, 255},
    // Only the search for -h runs: the option beside it is well formed.
    {"HelpWithOptionLackingItsValue", {"-h", "-d"}, kHelp, 0},
    {"NoDatabaseOption", {"-o", "out.clp"}, msg(101, "") + kUsage, 255},
    {"NoOutputOption", {"-d", "SAMPLE"}, msg(102, "") + kUsage, 255},
    {"OutputWithoutValue", {"-D", "SAMPLE", "-o"}, msg(103, "o") + kUsage, 255},
    {"BackslashOptionAsWritten", {"\\d", "SAMPLE", "\\O"}, msg(103, "O") + kUsage, 255},
    {"ValueThatIsAnOption", {"-d", "-o", "out.clp"}, msg(103, "d") + kUsage, 255},
    {"SchemaTooLong", {"-d", "A", "-s", k128 + "x", "-o", "out.clp"}, msg(105, "S"), 255},
    {"TableTooLong", {"-d", "A", "-t", k129, "-o", "out.clp"}, msg(105, "T"), 255},
    {"OutputTooLong", {"-d", "A", "-o", k247}, msg(105, "O"), 255},
    {"SchemaGivenTwice", {"-s", "A", "-d", "B", "-S", "C", "-o", "x"}, msg(104, "S") + kUsage, 255},
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class Type1CommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(Type1CommandLine, PrintsItsMessageAndEnds) {
    const LineCase& c = GetParam();
    zurtest::TempDir work;
    std::vector<std::string> args{toolPath()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    zurtest::ProcessOptions o;
    o.workDir = work.path();
    // No instance: a line that got past its parsing would fail to connect.
    o.env["ZUR_INSTANCE"] = work.file("none");
    ProcessResult r = runProcess(args, o);
    EXPECT_EQ(r.out, c.out + "\n");
    EXPECT_EQ(r.exitCode, c.status);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(zurtest::fileExists(work.file("out.clp")));
}

INSTANTIATE_TEST_SUITE_P(Lines, Type1CommandLine, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// The longest values that fit are taken: the line goes on to the connection
// (which fails here, as no instance exists).
TEST(Type1CommandLineLimits, LongestValuesAreAccepted) {
    zurtest::TempDir work;
    zurtest::ProcessOptions o;
    o.workDir = work.path();
    o.env["ZUR_INSTANCE"] = work.file("none");
    ProcessResult r =
        runProcess({toolPath(), "-d", "abcdefgh", "-s", k128, "-t", std::string(128, 't'), "-o", k246}, o);
    EXPECT_EQ(r.out, msg203("ABCDEFGH") + "\n");
    EXPECT_EQ(r.exitCode, 255);
}

}  // namespace

namespace {

// The -o file's folder is vetted before anything is connected or written:
// a folder that every user may write without the sticky bit is refused with
// its reason; with the sticky bit, or writable by its group only, the line
// goes on to the connection (which fails here, as no instance exists).
TEST(Type1OutputFolder, RefusedFolderIsNamedWithItsReasonBeforeTheConnect) {
    struct Case {
        const char* name;
        mode_t mode;
        bool refused;
    };
    const Case cases[] = {
        {"every user writes, no sticky bit", 0777, true},
        {"every user writes, sticky bit", 01777, false},
        {"its group writes", 0775, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir work;
        const std::string folder = work.file("out");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        zurtest::ProcessOptions o;
        o.workDir = work.path();
        o.env["ZUR_INSTANCE"] = work.file("none");
        ProcessResult r = runProcess({toolPath(), "-d", "SAMPLE", "-o", folder + "/out.clp"}, o);
        if (c.refused) {
            EXPECT_EQ(r.out,
                      "HRK3209E The zurIdentifyType1 command does not write into the folder of the output file: "
                      "the folder " + folder + "/ is refused: every user may write it and it has no sticky bit "
                      "(mode 0777). Name an output file in a folder of your own or root's that other users cannot "
                      "write, or one with the sticky bit.\n");
        } else {
            EXPECT_EQ(r.out, msg203("SAMPLE") + "\n");
        }
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_FALSE(zurtest::fileExists(folder + "/out.clp"));
        EXPECT_EQ(zurtest::fileExists(folder + "/zurIdentifyType1.err"), !c.refused);
    }
}

// Every folder and link on the way to the -o file's folder is vetted as the
// folder is: a folder on the way that every user may write without the
// sticky bit, another user's folder there (left again by ".."), or another
// user's link in the middle of the path, refuses the line before the
// connection, naming what was refused on the way; the same path through
// the running user's own folders goes on to the connection.
TEST(Type1OutputFolder, FoldersAndLinksOnTheWayAreVetted) {
    struct Case {
        const char* name;
        bool needsRoot;
        const char* output;  // below the work folder
        std::string via;     // "" when the line goes on to the connection
        std::string reason;
    };
    const std::string open = "every user may write it and it has no sticky bit (mode 0777)";
    const Case cases[] = {
        {"a parent every user may write", false, "open/out/x.clp", "open", open},
        {"another user's link in the middle", true, "sticky/mid/own/x.clp", "sticky/mid",
         "it is a symbolic link of another user (uid 65534)"},
        {"out of another user's folder by ..", true, "sticky/theirs/../../own/x.clp", "sticky/theirs",
         "it belongs to another user (uid 65534)"},
        {"the running user's own folders", false, "own/x.clp", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0)
            continue;  // planting as another user needs root
        zurtest::TempDir work;
        for (const auto& [folder, mode] : std::vector<std::pair<std::string, mode_t>>{
                 {"open", 0777}, {"open/out", 0755}, {"sticky", 01777}, {"own", 0755}}) {
            ASSERT_EQ(mkdir(work.file(folder).c_str(), 0700), 0);
            ASSERT_EQ(chmod(work.file(folder).c_str(), mode), 0);
        }
        if (c.needsRoot) {
            ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);  // so that uid 65534 reaches sticky/
            ASSERT_EQ(zurtest::plantLinkAsOtherUser(work.file("sticky/mid"), work.path()), 0);
            ASSERT_EQ(zurtest::runInChild([&] {
                          if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
                          return mkdir(work.file("sticky/theirs").c_str(), 0755) == 0 ? 0 : 3;
                      }),
                      0);
        }
        const std::string output = work.file(c.output);
        zurtest::ProcessOptions o;
        o.workDir = work.path();
        o.env["ZUR_INSTANCE"] = work.file("none");
        const ProcessResult r = runProcess({toolPath(), "-d", "SAMPLE", "-o", output}, o);
        const std::string folder = output.substr(0, output.rfind('/') + 1);
        if (c.via.empty()) {
            EXPECT_EQ(r.out, msg203("SAMPLE") + "\n");
        } else {
            EXPECT_EQ(r.out,
                      "HRK3209E The zurIdentifyType1 command does not write into the folder of the output file: "
                      "the folder " + folder + " is refused: its path passes through " + work.file(c.via) + ": " +
                      c.reason + ". Name an output file in a folder of your own or root's that other users cannot "
                      "write, or one with the sticky bit.\n");
        }
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_FALSE(zurtest::fileExists(output));
    }
}

}  // namespace
