// Type1AuthorityTest.cpp - zurIdentifyType1 run by a user other than the
// instance's owner: without DBADM or SYSADM it stops with message 205 by
// either authority method; DBADM granted to the user or to one of its
// groups lets it through.
#include "Type1Test.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace type1test;
using zurtest::readFile;

namespace {

const uid_t kNobody = 65534;
const gid_t kNogroup = 65534;

struct AuthorityCase {
    const char* name;
    const char* alias;  // SAMPLE: the catalogue's authority list; S91, S8: the administrative call
    const char* grant;  // run by the owner first, or empty
    bool authorised;
};

void PrintTo(const AuthorityCase& c, std::ostream* os) { *os << c.name; }

const AuthorityCase kCases[] = {
    {"NoAuthorityByList", "SAMPLE", "", false},
    {"NoAuthorityByCall91", "S91", "", false},
    {"NoAuthorityByCall8", "S8", "", false},
    {"UserDbadmByList", "SAMPLE", "GRANT DBADM ON DATABASE TO USER NOBODY", true},
    {"UserDbadmByCall", "S8", "GRANT DBADM ON DATABASE TO USER NOBODY", true},
    {"GroupDbadmByList", "SAMPLE", "GRANT DBADM ON DATABASE TO GROUP NOGROUP", true},
    {"GroupDbadmByCall", "S91", "GRANT DBADM ON DATABASE TO GROUP NOGROUP", true},
    {"OtherUsersDbadm", "SAMPLE", "GRANT DBADM ON DATABASE TO USER DAEMON", false},
};

class Type1Authority : public Type1Instance, public ::testing::WithParamInterface<AuthorityCase> {};

TEST_P(Type1Authority, AnotherUser) {
    zurtest::OtherUserRun other(kNobody, kNogroup);
    if (!other.unavailable().empty()) GTEST_SKIP() << other.unavailable();
    const AuthorityCase& c = GetParam();
    if (*c.grant) sql(c.grant);
    // The other user reaches the instance, the database's files and the
    // work folder, and a copy of the program.
    ASSERT_EQ(zurtest::TempInstance::shareWithEveryUser(instance_.path()), 0);
    // The work folder is root's: the other user may write there only with
    // the sticky bit, which keeps the folder usable for the tool.
    ASSERT_EQ(chmod(work_.path().c_str(), 01777), 0);
    for (const std::string& path : {instance_.path(), work_.path()}) {
        const std::string why = other.unreachable(path);
        if (!why.empty()) GTEST_SKIP() << why;
    }

    const std::string program = other.program("engn/tool/zurIdentifyType1");
    const std::string stdoutFile = work("stdout.txt");
    const std::string out = work("out.clp");
    const std::string alias = c.alias;
    const int status = zurtest::runInChild([&] {
        if (!other.becomeUser()) return 120;
        if (chdir(work_.path().c_str()) != 0) return 121;
        int fd = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0) return 122;
        return other.exec(program, {program, "-d", alias, "-o", out});
    });
    if (c.authorised) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(readFile(stdoutFile), msg7(out) + "\n");
        EXPECT_TRUE(zurtest::fileExists(out));
    } else {
        EXPECT_EQ(status, 255);
        EXPECT_EQ(readFile(stdoutFile), kMsg205 + "\n");
        EXPECT_FALSE(zurtest::fileExists(out));
        EXPECT_FALSE(zurtest::fileExists(work("zurIdentifyType1.err")));
    }
}

INSTANTIATE_TEST_SUITE_P(Users, Type1Authority, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AuthorityCase>& info) { return info.param.name; });

}  // namespace
