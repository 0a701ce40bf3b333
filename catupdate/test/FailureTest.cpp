// FailureTest.cpp - zurupdv97's failures, through fault rules and through
// real causes: each still runs the end sequence, prints the final line and
// exits with a non-zero status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>

#include <sqlite3.h>

#include "UpdTestSupport.h"

namespace {

using updtest::kFailureLine;
using updtest::UpdInstance;

using updtest::lowByte;

struct ViewFailureCase {
    const char* name;
    int sqlcode;
    int exitCode;
};

class UpdViewFailure : public testing::TestWithParam<ViewFailureCase> {};

// A view of the first view group fails: its group is rolled back, the
// routines committed before stay, later groups and the version row do not
// run, and the status is the SQLCODE.
TEST_P(UpdViewFailure, RollsBackItsGroupOnly) {
    const ViewFailureCase& c = GetParam();
    UpdInstance inst;
    inst.setFaults("text=\"VIEW RURORUADM.SNAPBP \" sqlcode=" + std::to_string(c.sqlcode) + " sqlstate=42501\n");
    zurtest::ProcessResult r = inst.upd({"-d", "SAMPLE"});
    EXPECT_EQ(r.exitCode, c.exitCode);
    std::string code = std::to_string(c.sqlcode);
    EXPECT_EQ(r.out, "MESSAGE: Error creating system view : RURORUADM.SNAPBP " + code +
                         "\nMESSAGE: Rolling back work due to sqlcode: " + code + " on line 883.\n" + kFailureLine);
    EXPECT_EQ(inst.sql("SELECT COUNT(*) FROM SYSCAT.ROUTINES WHERE SPECIFICNAME = 'GET_SAR'"), "1\n");
    EXPECT_EQ(inst.sql("SELECT COUNT(*) FROM SYSCAT.TABLES WHERE TABNAME IN ('SNAPAGENT', 'SNAPBP')"), "0\n");
    EXPECT_EQ(inst.sql("SELECT COUNT(*) FROM SYSCAT.MODULES"), "0\n");
    EXPECT_EQ(inst.sql("SELECT COUNT(*) FROM RURORU.SYSVERSIONS WHERE VERSIONNUMBER = 9070400"), "0\n");
    std::string log = inst.diagLog();
    EXPECT_EQ(updtest::probes(log), (std::vector<int>{568, 1615, 1615, 1622, 883, 883, 979, 979}));
    EXPECT_NE(log.find("CREATE VIEW RURORUADM.SNAPBP "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdViewFailure,
                         testing::Values(ViewFailureCase{"LowByteOfSqlcode", -551, lowByte(-551)},
                                         ViewFailureCase{"MultipleOf256ExitsWith255", -512, 255}),
                         [](const testing::TestParamInfo<ViewFailureCase>& info) { return std::string(info.param.name); });

// The authority check failed by a rule that leaves SQLCODE 0: the status is
// the call's result, whose low byte is 0, so the exit status is 255.
TEST(UpdAuthority, FailedByRuleWithSqlcodeZero) {
    UpdInstance inst;
    inst.setFaults("call=sqlex_get_user_authinfo result=0x40000000\n");
    zurtest::ProcessResult r = inst.upd({"-d", "SAMPLE"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "MESSAGE: User authority check failed.\n" + kFailureLine);
    // The end sequence ran: its unset and stop-using calls fail without a
    // connection and are logged.
    EXPECT_EQ(updtest::probes(inst.diagLog()), (std::vector<int>{534, 534, 953, 953, 960, 960, 979, 979}));
}

// Run by a user without the authority.
TEST(UpdAuthority, UserWithoutAuthority) {
    zurtest::OtherUserRun other(65534, 65534);
    if (!other.unavailable().empty()) GTEST_SKIP() << other.unavailable();
    UpdInstance inst;
    zurtest::TempDir work;
    ASSERT_EQ(zurtest::TempInstance::shareWithEveryUser(inst.path()), 0);
    ASSERT_EQ(zurtest::runProcess({"/bin/chmod", "-R", "a+rwX", work.path()}).exitCode, 0);
    for (const std::string& path : {inst.path(), work.path()}) {
        const std::string why = other.unreachable(path);
        if (!why.empty()) GTEST_SKIP() << why;
    }
    const std::string program = other.program("catupdate/zurupdv97");
    const std::string stdoutFile = work.file("stdout.txt");
    const std::string instance = inst.path();
    int status = zurtest::runInChild([&] {
        if (!other.becomeUser()) return 120;
        int fd = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) return 122;
        setenv("ZUR_INSTANCE", instance.c_str(), 1);
        return other.exec(program, {program, "-d", "SAMPLE"});
    });
    EXPECT_EQ(status, lowByte(-1092));
    // Standard error holds the banner first.
    std::string out = zurtest::readFile(stdoutFile);
    const std::string expected = "MESSAGE: User authority check failed.\n" + kFailureLine;
    ASSERT_GE(out.size(), expected.size());
    EXPECT_EQ(out.substr(out.size() - expected.size()), expected);
    EXPECT_EQ(inst.sql("SELECT COUNT(*) FROM SYSCAT.PACKAGES WHERE PKGNAME = 'ZURUPDV'"), "0\n");
}

// The bind file is not in the instance: both attempts fail, and a file of
// that name in the working folder is never bound.
TEST(UpdBind, MissingFileAndFilePlantedInWorkingFolder) {
    UpdInstance inst;
    std::remove((inst.path() + "/bnd/zurupdv97.bnd").c_str());
    for (bool planted : {false, true}) {
        zurtest::TempDir work;
        if (planted)
            zurtest::writeFile(work.file("zurupdv97.bnd"),
                               zurtest::readFile(zurtest::buildPath("catupdate/zurupdv97.bnd")));
        zurtest::ProcessOptions o;
        o.workDir = work.path();
        zurtest::ProcessResult r = inst.upd({"-d", "SAMPLE"}, o);
        EXPECT_EQ(r.exitCode, lowByte(-31)) << planted;
        EXPECT_EQ(r.out, "Binding zurupdv97.bnd failed with rc = -31 \n" + kFailureLine) << planted;
        EXPECT_EQ(inst.sql("SELECT COUNT(*) FROM SYSCAT.PACKAGES WHERE PKGNAME = 'ZURUPDV'"), "0\n");
    }
    std::string log = inst.diagLog();
    EXPECT_NE(log.find("Attempt #1 for binding zurupdv97.bnd to database 'SAMPLE' failed with rc = '-31' and SQLCA:"),
              std::string::npos);
    EXPECT_NE(log.find("Attempt #2 for binding zurupdv97.bnd to database 'SAMPLE' failed with rc = '-31' and SQLCA:"),
              std::string::npos);
}

// A wrong password fails the connect; the password shows nowhere.  The
// right one connects.
TEST(UpdConnect, WrongPasswordIsNeverShown) {
    UpdInstance inst;
    zurtest::ProcessOptions userOptions;
    userOptions.env["ZUR_INSTANCE"] = inst.path();
    userOptions.stdinText = "Right-Pw-42\n";
    ASSERT_EQ(zurtest::runProcess({zurtest::buildPath("platform/libzur/zuradm"), "user", "UPDADM"}, userOptions).exitCode,
              0);
    // The catalogue updater changes the catalogue: its user holds DBADM.
    inst.sql("GRANT DBADM ON DATABASE TO USER UPDADM");
    zurtest::ProcessResult r = inst.upd({"-d", "SAMPLE", "-u", "UPDADM", "-p", "Wrong-Pw-17"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("MESSAGE: Connect to database 'SAMPLE' failed with sqlcode = -", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(kFailureLine), std::string::npos);
    for (const std::string& text : {r.out, r.err, inst.diagLog()}) {
        EXPECT_EQ(text.find("Wrong-Pw-17"), std::string::npos);
        EXPECT_EQ(text.find("Right-Pw-42"), std::string::npos);
    }
    zurtest::ProcessResult good = inst.upd({"-d", "SAMPLE", "-u", "UPDADM", "-p", "Right-Pw-42"});
    EXPECT_EQ(good.exitCode, 0) << good.out;
    EXPECT_EQ(inst.diagLog().find("Right-Pw-42"), std::string::npos);
}

// The password's command-line copy is blanked as soon as the options are
// read, so that a process listing taken while the program runs no longer
// shows it.  The diagnostic log is made a FIFO: the program's first record,
// written after the options, blocks in the open until a reader comes, and
// the listing is read while it waits there.
// The program is held after its options are read by a write transaction
// that the test keeps open on the database (its first write then waits for
// the lock), so that its process listing is read while it runs: a zombie's
// listing would be empty and prove nothing.
TEST(UpdConnect, PasswordLeavesTheProcessListing) {
    UpdInstance inst;
    inst.setConfig("LOCKTIMEOUT=300");
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2((inst.path() + "/databases/SAMPLE/SAMPLE.db").c_str(), &holder, SQLITE_OPEN_READWRITE,
                              nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    zurtest::PipedProcessOptions o;
    o.env["ZUR_INSTANCE"] = inst.path();
    zurtest::PipedProcess p({zurtest::buildPath("catupdate/zurupdv97"), "-d", "SAMPLE", "-u", "UPDADM", "-p",
                             "Listed-Pw-99"},
                            o);
    const std::string proc = "/proc/" + std::to_string(p.pid());
    // Waits, by the clock, for the program's own listing (after its start,
    // the listing names the user) to lose the password while it runs; a
    // listing that keeps it for a minute fails below.
    std::string cmdline;
    bool running = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        cmdline = zurtest::readFile(proc + "/cmdline");
        running = p.running();
    } while (running && (cmdline.find("UPDADM") == std::string::npos || cmdline.find("Listed") != std::string::npos) &&
             std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(running) << "the program ended while the database was held";
    EXPECT_NE(cmdline.find("UPDADM"), std::string::npos);
    EXPECT_EQ(cmdline.find("Listed-Pw-99"), std::string::npos);
    EXPECT_EQ(cmdline.find("Listed"), std::string::npos);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    p.wait(120);
}

}  // namespace
