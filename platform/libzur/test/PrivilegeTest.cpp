// PrivilegeTest.cpp - the privileges and authorities that statements need,
// as a user who is neither the instance owner nor DBADM meets them: each
// refusal names the user, the operation and the object; grants to the
// user, to PUBLIC and to a role held by the user let the statement run, a
// revoke takes it back, and DBADM passes everything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EsqlCalls.h"
#include "ZurTest.h"

using esql::Module;

namespace {

// ALICE starts with no ownership and no grants, because the instance owner creates all the APP
// objects. Two identities are at work: owner() runs scripts through a separate process, while m_
// stays connected as ALICE. gtest builds a new fixture for each test, so grants made in one test
// do not reach the other.
class PrivilegeTest : public ::testing::Test {
protected:
    void SetUp() override {
        inst_.createDatabase("PRIVDB");
        zurtest::ProcessOptions o;
        o.env["ZUR_INSTANCE"] = inst_.path();
        // This line becomes ALICE's password and must match the one given to connect below. The
        // connect uses the name in lower case, yet refusals report it as ALICE.
        o.stdinText = "alice-pw\n";
        ASSERT_EQ(zurtest::runProcess({zurtest::buildPath("platform/libzur/zuradm"), "user", "ALICE"}, o).exitCode, 0);
        owner("CREATE TABLE APP.T (K INTEGER); INSERT INTO APP.T VALUES (1); "
              "CREATE VIEW APP.V AS SELECT K FROM APP.T; "
              "CREATE PROCEDURE APP.P () SPECIFIC APP_P LANGUAGE C EXTERNAL NAME 'zurapp!p'; "
              "CREATE FUNCTION APP.F (N INTEGER) RETURNS INTEGER LANGUAGE SQL RETURN N + 1");
        // A failed assertion inside owner() returns from owner() alone, so this connect is still
        // tried; gtest then skips the test body because SetUp had a fatal failure.
        ASSERT_EQ(m_.connect("PRIVDB", "alice", "alice-pw").sqlcode, 0);
    }
    void TearDown() override {
        m_.rollback();
        m_.reset();
    }
    // A script run by the instance owner (zuradm sql), committed.
    void owner(const std::string& script) {
        // The script runs under its own connection, so it meets ALICE's work as another
        // transaction would. That is why the case loop commits after each statement.
        zurtest::ProcessResult r = inst_.run("PRIVDB", script);
        ASSERT_EQ(r.exitCode, 0) << script << ": " << r.err;
    }
    // Declared before m_, so it is destroyed after it: the module goes away while its instance
    // still exists.
    zurtest::TempInstance inst_;
    Module m_;
};

TEST_F(PrivilegeTest, StatementsNeedTheirPrivilegesAndAuthorities) {
    struct Case {
        const char* name;
        std::string ownerFirst;  // run by the owner before the statement ("" none)
        std::string text;        // run by ALICE
        int sqlcode;
        std::string tokens;      // of a refusal, separated by '|'
    };
    // The cases are one sequence and their order matters, since grants and objects carry over.
    // ALICE can already read APP.T through PUBLIC when the view refuses her, which shows that the
    // view is checked by itself. READERS must exist before the refused GRANT ROLE and DROP ROLE,
    // and ALICE.MINE is created, filled, granted and dropped in turn. Codes 100 and -444 also
    // prove that the privilege check was passed: no row has K = 99, and the permitted CALL gets as
    // far as the external name.
    const Case cases[] = {
        {"select without a grant", "", "SELECT K FROM APP.T", -551, "ALICE|SELECT|APP.T"},
        {"the catalogue is readable", "", "SELECT COUNT(*) FROM SYSCAT.TABLES", 0, ""},
        {"select in a subquery", "", "SELECT 1 FROM RURORU.SYSDUMMY1 WHERE EXISTS (SELECT 1 FROM APP.T)", -551,
         "ALICE|SELECT|APP.T"},
        {"select granted to PUBLIC", "GRANT SELECT ON APP.T TO PUBLIC", "SELECT K FROM APP.T", 0, ""},
        {"a view needs its own grant", "", "SELECT K FROM APP.V", -551, "ALICE|SELECT|APP.V"},
        {"select on the view through a role",
         "CREATE ROLE READERS; GRANT SELECT ON APP.V TO ROLE READERS; GRANT ROLE READERS TO USER ALICE",
         "SELECT K FROM APP.V", 0, ""},
        {"insert", "", "INSERT INTO APP.T VALUES (2)", -551, "ALICE|INSERT|APP.T"},
        {"update", "", "UPDATE APP.T SET K = 3", -551, "ALICE|UPDATE|APP.T"},
        {"delete", "", "DELETE FROM APP.T", -551, "ALICE|DELETE|APP.T"},
        {"delete granted to the user", "GRANT DELETE ON APP.T TO USER ALICE", "DELETE FROM APP.T WHERE K = 99", 100,
         ""},
        {"the catalogue is not writable", "", "UPDATE SYSSTAT.TABLES SET CARD = 1", -551,
         "ALICE|UPDATE|SYSSTAT.TABLES"},
        {"drop of another's table", "", "DROP TABLE APP.T", -551, "ALICE|DROP|APP.T"},
        {"alter", "", "ALTER TABLE APP.T ADD COLUMN C INTEGER", -551, "ALICE|ALTER|APP.T"},
        {"comment", "", "COMMENT ON TABLE APP.T IS 'x'", -551, "ALICE|COMMENT|APP.T"},
        {"create index", "", "CREATE INDEX ALICE.TX ON APP.T (K)", -551, "ALICE|CREATE INDEX|APP.T"},
        {"grant on another's table", "", "GRANT SELECT ON APP.T TO USER BOB", -551, "ALICE|GRANT|APP.T"},
        {"create in another's schema", "", "CREATE TABLE APP.MINE (K INTEGER)", -551, "ALICE|CREATEIN|APP"},
        {"create in the own schema", "", "CREATE TABLE ALICE.MINE (K INTEGER)", 0, ""},
        {"the owner writes its table", "", "INSERT INTO ALICE.MINE VALUES (1)", 0, ""},
        {"the owner grants on it", "", "GRANT SELECT ON ALICE.MINE TO PUBLIC", 0, ""},
        {"the owner drops it", "", "DROP TABLE ALICE.MINE", 0, ""},
        {"call without EXECUTE", "", "CALL APP.P", -551, "ALICE|EXECUTE|APP.P"},
        {"call with EXECUTE through PUBLIC", "GRANT EXECUTE ON PROCEDURE APP.P TO PUBLIC", "CALL APP.P", -444,
         "APP_P|zurapp!p"},
        {"grant of EXECUTE without the grant option", "", "GRANT EXECUTE ON PROCEDURE APP.P TO USER BOB", -551,
         "ALICE|GRANT|APP.P"},
        {"drop of another's procedure", "", "DROP PROCEDURE APP.P", -551, "ALICE|DROP|APP.P"},
        {"an SQL function without EXECUTE", "", "SELECT APP.F(1) FROM RURORU.SYSDUMMY1", -551, "ALICE|EXECUTE|APP.F"},
        {"an SQL function with EXECUTE", "GRANT EXECUTE ON FUNCTION APP.F TO USER ALICE",
         "SELECT APP.F(1) FROM RURORU.SYSDUMMY1", 0, ""},
        {"grant of DBADM", "", "GRANT DBADM ON DATABASE TO USER ALICE", -552, "ALICE|GRANT DBADM"},
        {"create role", "", "CREATE ROLE WRITERS", -552, "ALICE|CREATE ROLE"},
        {"grant of a role not held with admin option", "", "GRANT ROLE READERS TO USER BOB", -552, "ALICE|GRANT ROLE"},
        {"drop role", "", "DROP ROLE READERS", -552, "ALICE|DROP ROLE"},
        {"DBADM passes", "GRANT DBADM ON DATABASE TO USER ALICE", "INSERT INTO APP.T VALUES (5)", 0, ""},
        {"DBADM creates a role", "", "CREATE ROLE WRITERS", 0, ""},
        {"a revoke takes it back", "REVOKE DBADM ON DATABASE FROM USER ALICE", "INSERT INTO APP.T VALUES (6)", -551,
         "ALICE|INSERT|APP.T"},
        {"a revoked role no longer counts", "REVOKE ROLE READERS FROM USER ALICE", "SELECT K FROM APP.V", -551,
         "ALICE|SELECT|APP.V"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.ownerFirst.empty()) owner(c.ownerFirst);
        // A query cannot be run by EXECUTE IMMEDIATE, so text that starts with SELECT is prepared
        // instead. It is not opened, so its refusal has to come from the prepare itself.
        sqlca ca = c.text.rfind("SELECT", 0) == 0 ? m_.prepare(5, c.text) : m_.immediate(c.text);
        EXPECT_EQ(ca.sqlcode, c.sqlcode) << std::string(ca.sqlerrmc, static_cast<size_t>(ca.sqlerrml));
        // The -444 of the permitted CALL is checked here too, with the specific name and the
        // external name as its tokens. Codes 0 and 100 have no tokens to compare.
        if (c.sqlcode < 0) {
            std::string tokens(ca.sqlerrmc, static_cast<size_t>(ca.sqlerrml));
            // The tokens in sqlerrmc are separated by the byte 0xFF, so ALICE, INSERT and APP.T
            // compare as "ALICE|INSERT|APP.T".
            for (char& ch : tokens)
                if (ch == '\xff') ch = '|';
            EXPECT_EQ(tokens, c.tokens);
        }
        // A missing privilege on an object gives 42501, a missing authority such as DBADM 42502.
        // The field holds five characters without a terminator, hence the explicit length.
        if (c.sqlcode == -551) {
            EXPECT_EQ(std::string(ca.sqlstate, 5), "42501");
        }
        if (c.sqlcode == -552) {
            EXPECT_EQ(std::string(ca.sqlstate, 5), "42502");
        }
        // Makes ALICE's changes last for later cases and ends her transaction before the next
        // owner script touches the same objects.
        m_.commit();
    }
}

// The message of a refusal names the user, the operation and the object.
TEST_F(PrivilegeTest, TheRefusalsMessageNamesUserOperationAndObject) {
    // Nothing was granted in this fresh database, so the refusal is certain and fills the SQLCA
    // that the message is built from.
    sqlca ca = m_.immediate("DELETE FROM APP.T");
    ASSERT_EQ(ca.sqlcode, -551);
    char text[512];
    // A positive result is the length of the message. Line width 0 asks for text without line
    // breaks, so the comparison below can be exact.
    ASSERT_GT(sqlaintp_api(text, sizeof text, 0, nullptr, &ca), 0);
    EXPECT_EQ(std::string(text),
              "SQL0551N  \"ALICE\" does not have the privilege to perform operation \"DELETE\" on object \"APP.T\".  "
              "SQLSTATE=42501");
}

}  // namespace
