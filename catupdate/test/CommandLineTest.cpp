// CommandLineTest.cpp - zurupdv97's command line: the usage text, its exit
// status, and that nothing connects.
#include <gtest/gtest.h>

#include "UpdTestSupport.h"

namespace {

using updtest::kUsageText;

// Runs the updater with command lines that must end in the usage text, and checks the exit status,
// the output streams and the absence of side effects. Each case is one row of data fed to a single
// parameterised test, which creates an instance, runs the program once and inspects what it left
// behind. A separate test checks that the banner goes to standard error.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
};

class UpdCommandLine : public testing::TestWithParam<CommandLineCase> {};

// The output is compared whole, so an additional line on standard output fails the case. The
// package query runs after the program has ended and would therefore reveal a bind made during the
// run.
TEST_P(UpdCommandLine, PrintsUsageAndConnectsNothing) {
    const CommandLineCase& c = GetParam();
    updtest::UpdInstance inst;
    zurtest::ProcessResult r = inst.upd(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, kUsageText);
    // Nothing was logged, so nothing connected; the package was not bound.
    EXPECT_EQ(inst.diagLog(), "");
    EXPECT_EQ(inst.sql("SELECT COUNT(*) FROM SYSCAT.PACKAGES WHERE PKGNAME = 'ZURUPDV'"), "0\n");
}

// Lengths that must be rejected, 31 for a user and 65 for a password; the longest accepted lengths
// are not tested here.
const std::string k31(31, 'u');
const std::string k65(65, 'p');

// Requested help exits with 0, even after a valid database option, while a wrong command line
// prints the same text and exits with 1. The names become test names, so they must be unique and
// consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdCommandLine,
    testing::Values(CommandLineCase{"NoArguments", {}, 1}, CommandLineCase{"Help", {"-h"}, 0},
                    CommandLineCase{"HelpUpperCase", {"-H"}, 0},
                    CommandLineCase{"HelpAfterDatabase", {"-d", "SAMPLE", "-h"}, 0},
                    CommandLineCase{"NameOfNineCharacters", {"-d", "SAMPLEDB9"}, 1},
                    CommandLineCase{"TwoLettersAfterDash", {"-dd", "SAMPLE"}, 1},
                    CommandLineCase{"ValueBeginsWithDash", {"-d", "-a"}, 1},
                    CommandLineCase{"EmptyValue", {"-d", ""}, 1}, CommandLineCase{"MissingValue", {"-d"}, 1},
                    CommandLineCase{"UserWithoutPassword", {"-d", "SAMPLE", "-u", "adm"}, 1},
                    CommandLineCase{"PasswordWithoutUser", {"-d", "SAMPLE", "-p", "secret"}, 1},
                    CommandLineCase{"DatabaseTwice", {"-d", "SAMPLE", "-D", "SAMPLE"}, 1},
                    CommandLineCase{"UserTwice", {"-d", "SAMPLE", "-u", "a", "-u", "b", "-p", "x"}, 1},
                    CommandLineCase{"MissingDatabase", {"-a", "-i"}, 1},
                    CommandLineCase{"UnknownOption", {"-d", "SAMPLE", "-x"}, 1},
                    CommandLineCase{"ArgumentWithoutDash", {"SAMPLE"}, 1},
                    CommandLineCase{"LoneDash", {"-"}, 1},
                    CommandLineCase{"UserTooLong", {"-d", "SAMPLE", "-u", k31, "-p", "x"}, 1},
                    CommandLineCase{"PasswordTooLong", {"-d", "SAMPLE", "-u", "adm", "-p", k65}, 1}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

// The banner goes to standard error, the usage text alone to standard output.
TEST(UpdCommandLineBanner, GoesToStandardError) {
    updtest::UpdInstance inst;
    zurtest::ProcessResult r = inst.upd({"-h"});
    // Looks for fragments, so the rest of the banner can change freely; on failure the whole error
    // stream is shown.
    EXPECT_NE(r.err.find("zurupdv97"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("catalogue updater"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ZUR server tools"), std::string::npos) << r.err;
}

}  // namespace
