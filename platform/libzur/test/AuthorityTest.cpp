// AuthorityTest.cpp - SYSADM and DBADM as the catalogue updater and the
// type-1 index tool check them: sqlex_get_user_authinfo, sqluadau on the
// call-level connection, and the tool's query over
// AUTH_LIST_AUTHORITIES_FOR_AUTHID, each run in a child process with the
// user's own uid, so that the three answers can be compared.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ZurTest.h"
#include "zurcli.h"
#include "zurenv.h"

namespace {

// The authority query of the type-1 index tool, as it sends it.
const char* kAuthQuery =
    "SELECT MAX(POSSTR(D_USER || D_GROUP || D_PUBLIC ||       ROLE_USER || ROLE_GROUP || ROLE_PUBLIC || D_ROLE,'Y')) AS "
    "      AUTH_AMT FROM TABLE(SYSPROC.AUTH_LIST_AUTHORITIES_FOR_AUTHID(       (SELECT CURRENT USER FROM "
    "RURORU.SYSDUMMY1)       ,'U') ) WHERE AUTHORITY IN ('SYSADM','DBADM')";

// What one user's process sees: "authinfo=<bits> uadau=<sysadm><dbadm><sysadm group><dbadm group> query=<value>".
std::string seenBy(const std::string& alias) {
    char text[160];
    sqlca ca;
    // Asked before any connection exists, since this call reports authority over the instance and
    // not over a database.
    uint32_t bits = sqlex_get_user_authinfo(1, 1, 1, 1, nullptr, &ca);
    SQLHENV env = 0;
    SQLHDBC dbc = 0;
    SQLHSTMT st = 0;
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) || SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))
        return "no handles";
    // sqluadau takes no connection handle, so dbc is first made the connection that such calls
    // use.
    SQLSetConnection(dbc);
    std::string a = alias;
    // Only negative codes are failures; a connect that succeeds with a warning returns a positive
    // code and goes on.
    if (SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(a.data()), SQL_NTS, nullptr, 0, nullptr, 0) < 0) {
        SQLCHAR msg[512] = {};
        SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, nullptr, nullptr, msg, sizeof msg, nullptr);
        return std::string("connect failed: ") + reinterpret_cast<char*>(msg);
    }
    zurAuthorizations auth{};
    // The caller states the size of the structure before the call fills it.
    auth.length = sizeof auth;
    int rc = sqluadau(&auth, &ca);
    // A value still at -1 in the report means that the fetch stored no number; -2 means that one
    // of the statement calls failed.
    int32_t value = -1;
    SQLLEN ind = 0;
    std::string q = kAuthQuery;
    // The calls run from left to right and stop at the first that does not return 0. The column
    // must be bound before SQLFetch, which writes the number into value.
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st) || SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS) ||
        SQLBindCol(st, 1, SQL_C_LONG, &value, 4, &ind) || SQLFetch(st))
        value = -2;
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    // The structure is read as 16-bit slots, where 1 and 2 are the user's own SYSADM and DBADM and
    // 6 and 7 those from a group. A field added in front would shift them.
    const auto* f = reinterpret_cast<const int16_t*>(&auth);
    // The query returns the position of the first 'Y', for example 2 when only D_GROUP has it, and
    // 0 when none has. Any position is reported as 1, so the text says only whether an authority
    // is held.
    std::snprintf(text, sizeof text, "authinfo=%x uadau=%d:%d%d%d%d query=%d", bits, rc, f[1], f[2], f[6], f[7],
                  value > 0 ? 1 : value);
    return text;
}

// seenBy in a child that runs with uid and gid (-1: this process's).
std::string seenAs(uid_t uid, gid_t gid, const std::string& alias) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    // The parent reads only after runInChild has returned the child's exit status, so the text
    // must fit into the pipe's buffer. The report and the connect message are both well below
    // that.
    int rc = zurtest::runInChild([&] {
        close(fds[0]);
        if (uid != static_cast<uid_t>(-1)) {
            // The order matters: setgroups and setgid need root, which setuid gives up. Emptying
            // the supplementary groups keeps those of root from counting in the group checks.
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) return 3;
        }
        std::string s = seenBy(alias);
        // A short write ends the child with 4 and a failed change of user with 3, so the parent's
        // text tells the two apart.
        return write(fds[1], s.data(), s.size()) == static_cast<ssize_t>(s.size()) ? 0 : 4;
    });
    // The parent must close its own write end, or the read loop would never see the end of the
    // data and would block.
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    return rc == 0 ? out : "child ended with " + std::to_string(rc);
}

// Each case compares one text that holds all three answers, so a source that disagrees with the
// others shows at once. The cases share a database, and grants stay in force from one to the next.
TEST(AuthorityTest, AuthinfoAuthorizationsAndTheAuthorityQueryAgree) {
    if (geteuid() != 0) GTEST_SKIP() << "switching to other users needs root";
    zurtest::TempInstance inst;
    inst.createDatabase("AUTHDB");  // created by root: root holds DBADM
    // Every user may reach the instance and write the database's files.
    ASSERT_EQ(zurtest::TempInstance::shareWithEveryUser(inst.path()), 0);
    // The cases give ids as numbers but name users and groups in SYSADM_GROUP and the grants, so
    // the system must know 65534 as nobody and nogroup and 1 as daemon.
    const uid_t nobody = 65534, daemonUid = 1;
    const gid_t nogroup = 65534, daemonGid = 1;
    struct Case {
        const char* name;
        const char* dbmCfg;  // the instance's SYSADM group
        const char* grants;  // run as root before the check
        uid_t uid;
        gid_t gid;
        const char* seen;
    };
    // The REVOKE case has to stand before the role case: with the group's grant gone, the role
    // alone gives nobody DBADM. A role granted to the user is reported in the group digit, as
    // 0001.
    const Case cases[] = {
        {"root: SYSADM directly, DBADM as the creator", "", "", static_cast<uid_t>(-1), 0,
         "authinfo=1 uadau=0:1100 query=1"},
        {"a user in the SYSADM group", "SYSADM_GROUP=nogroup\n", "", nobody, nogroup,
         "authinfo=3 uadau=0:0010 query=1"},
        {"a user outside the SYSADM group", "SYSADM_GROUP=nogroup\n", "", daemonUid, daemonGid,
         "authinfo=40000000 uadau=0:0000 query=0"},
        {"DBADM granted to the user", "SYSADM_GROUP=nogroup\n", "GRANT DBADM ON DATABASE TO USER DAEMON", daemonUid,
         daemonGid, "authinfo=40000000 uadau=0:0100 query=1"},
        {"DBADM granted to a group of the user", "", "GRANT DBADM ON DATABASE TO GROUP NOGROUP", nobody, nogroup,
         "authinfo=40000000 uadau=0:0001 query=1"},
        {"DBADM revoked from the group", "", "REVOKE DBADM ON DATABASE FROM GROUP NOGROUP", nobody, nogroup,
         "authinfo=40000000 uadau=0:0000 query=0"},
        {"DBADM through a role", "",
         "CREATE ROLE TOOLADM;GRANT DBADM ON DATABASE TO ROLE TOOLADM;GRANT ROLE TOOLADM TO USER NOBODY", nobody, nogroup,
         "authinfo=40000000 uadau=0:0001 query=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written for every case, so an empty text also removes the SYSADM group that the case
        // before had set.
        zurtest::writeFile(inst.path() + "/dbm.cfg", c.dbmCfg);
        if (*c.grants) {
            // The grants run as this process's user, root, who holds DBADM as the creator of the
            // database.
            auto r = inst.run("AUTHDB", c.grants);
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }
        EXPECT_EQ(seenAs(c.uid, c.gid, "AUTHDB"), c.seen);
    }
}

// The rows of the table function for each kind of authorization id.
TEST(AuthorityTest, AuthorityListRowsForUsersGroupsAndRoles) {
    // This test needs no root, because the function answers for the id passed to it and not for
    // the user of the process.
    zurtest::TempInstance inst;
    inst.createDatabase("AUTHDB");
    zurtest::writeFile(inst.path() + "/dbm.cfg", "SYSADM_GROUP=admins\n");
    auto r = inst.run("AUTHDB",
                      "CREATE ROLE R1;GRANT DBADM ON DATABASE TO ROLE R1;GRANT ROLE R1 TO GROUP OPS;"
                      "GRANT DBADM ON DATABASE TO GROUP OPS;GRANT DBADM ON DATABASE TO PUBLIC");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The output columns follow this order. For OPS the DBADM row is N|Y|Y|N|Y|N|N: granted to the
    // group directly, to PUBLIC, and to the group through R1.
    const std::string cols = "SELECT AUTHORITY, D_USER, D_GROUP, D_PUBLIC, ROLE_USER, ROLE_GROUP, ROLE_PUBLIC, D_ROLE FROM ";
    struct Case { const char* name; const char* args; const char* out; };
    const Case cases[] = {
        {"a user without grants of its own", "'NOSUCHUSER', 'U'", "SYSADM|N|N|N|N|N|N|N\nDBADM|N|N|Y|N|N|N|N\n"},
        {"the group named as SYSADM group", "'ADMINS', 'G'", "SYSADM|N|Y|N|N|N|N|N\nDBADM|N|N|Y|N|N|N|N\n"},
        {"a group with DBADM directly and through a role", "'OPS', 'G'", "SYSADM|N|N|N|N|N|N|N\nDBADM|N|Y|Y|N|Y|N|N\n"},
        {"a role", "'R1', 'R'", "SYSADM|*|*|*|*|*|*|*\nDBADM|N|N|N|N|N|N|Y\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The descending order puts the SYSADM row before the DBADM row, as the expected texts
        // have it.
        auto q = inst.run("AUTHDB", cols + "TABLE(SYSPROC.AUTH_LIST_AUTHORITIES_FOR_AUTHID(" + c.args +
                                        ")) AS A WHERE AUTHORITY IN ('SYSADM', 'DBADM') ORDER BY AUTHORITY DESC");
        EXPECT_EQ(q.out, c.out) << q.err;
    }
    // The function is called with one argument where the other calls pass two, so no routine fits
    // and the statement is refused.
    auto bad = inst.run("AUTHDB", "SELECT * FROM TABLE(SYSPROC.AUTH_LIST_AUTHORITIES_FOR_AUTHID('X')) AS A");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("SQL0440N"), std::string::npos) << bad.err;
}

}  // namespace
