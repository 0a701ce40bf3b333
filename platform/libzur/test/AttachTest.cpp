// AttachTest.cpp - the instance attach and detach of an application
// context, and the database code page that a CONNECT reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EsqlCalls.h"
#include "ZurTest.h"
#include "zurcli.h"

namespace {

using esql::Module;

std::string zuradm() { return zurtest::buildPath("platform/libzur/zuradm"); }

// Gives each test its own instance with the database SAMPLE, the node NODE1 in its directory
// through the alias REMOTE, and a user alice whose password is "secret".
class AttachTest : public testing::Test {
protected:
    void SetUp() override {
        inst_.createDatabase("SAMPLE");
        inst_.catalog("REMOTE", "SAMPLE", "NODE1");
        zurtest::ProcessOptions o;
        o.env["ZUR_INSTANCE"] = inst_.path();
        o.stdinText = "secret\n";
        // The password goes in through standard input, not the argument list. A failed ASSERT in
        // SetUp keeps the test body from running without the user.
        ASSERT_EQ(zurtest::runProcess({zuradm(), "user", "alice"}, o).exitCode, 0);
    }
    std::string instanceName() const { return inst_.path().substr(inst_.path().rfind('/') + 1); }
    // The name that sqlegins_api reports: at most 8 characters, blank-padded.
    std::string reported() const {
        char name[9] = {};
        sqlca ca;
        // An ASSERT cannot stand here, because it returns without a value and this function
        // returns a string.
        EXPECT_EQ(sqlegins_api(name, &ca), 0);
        return name;
    }
    zurtest::TempInstance inst_;
};

// Each case attaches, checks the code, and then detaches twice, so that no attachment is carried
// into the next case.
TEST_F(AttachTest, ByInstanceOrNodeWithTheConnectsUserCheck) {
    const std::string own = instanceName();
    std::string lower = own;
    // The cast to unsigned char is needed because tolower is undefined for a negative char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A std::string cannot be null, so nullNode tells a null node name from an empty one.
    struct Case {
        const char* name;
        std::string node;
        bool nullNode;
        const char* user;
        const char* password;
        int sqlcode;
    };
    const Case cases[] = {
        {"the instance by its name", own, false, nullptr, nullptr, 0},
        {"the instance in another letter case", lower, false, nullptr, nullptr, 0},
        {"the instance as sqlegins_api names it", reported(), false, nullptr, nullptr, 0},
        {"a node of the directory", "node1", false, nullptr, nullptr, 0},
        {"a blank-padded node name", "NODE1   ", false, nullptr, nullptr, 0},
        {"no name: the instance itself", "", true, nullptr, nullptr, 0},
        {"user and password", "NODE1", false, "alice", "secret", 0},
        {"wrong password", "NODE1", false, "alice", "guess", -30082},
        {"unknown user", own, false, "bob", "secret", -30082},
        {"a node not in the directory", "NODE9", false, nullptr, nullptr, -1097},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sqlca ca;
        // The code comes back twice, as the return value and in the SQLCA, and the two must agree.
        EXPECT_EQ(sqleatin_api(c.nullNode ? nullptr : c.node.c_str(), c.user, c.password, &ca), c.sqlcode);
        EXPECT_EQ(ca.sqlcode, c.sqlcode);
        // A row that expects -30082 must have a password, because the search below cannot take a
        // null. The message tokens are separated by the byte 0xFF, so "24" and a separator is a
        // complete first token; the text after it is left open.
        if (c.sqlcode == -30082) {
            EXPECT_EQ(std::string(ca.sqlerrmc, ca.sqlerrml).substr(0, 3), "24\xff");
            // Nothing of the password reaches the SQLCA.
            EXPECT_EQ(std::string(ca.sqlerrmc, ca.sqlerrml).find(c.password), std::string::npos);
        }
        if (c.sqlcode == -1097) { EXPECT_EQ(std::string(ca.sqlerrmc, ca.sqlerrml), "NODE9"); }
        // A successful attach is ended once; a failed one attached nothing.
        EXPECT_EQ(sqledtin_api(&ca), c.sqlcode == 0 ? 0 : -1427);
        EXPECT_EQ(sqledtin_api(&ca), -1427);
        EXPECT_EQ(std::string(ca.sqlstate, 5), "58004");
    }
    // A stopped instance takes no attach.
    zurtest::ProcessOptions o;
    o.env["ZUR_INSTANCE"] = inst_.path();
    // The stop runs in another process, yet the attach below must notice it, so whether the
    // instance is started cannot be state of this process alone.
    ASSERT_EQ(zurtest::runProcess({zuradm(), "stop"}, o).exitCode, 0);
    sqlca ca;
    EXPECT_EQ(sqleatin_api(own.c_str(), nullptr, nullptr, &ca), -1032);
    EXPECT_EQ(sqledtin_api(&ca), -1427);
}

// The first context attaches to the instance and is set aside while the second shows that it has
// no attachment; then the first is taken up again with its own still in place.
TEST_F(AttachTest, TheAttachmentBelongsToTheContext) {
    ASSERT_EQ(sqleSetTypeCtx(1), 0);
    sqlca ca;
    void* first = nullptr;
    void* second = nullptr;
    // The new context is current as soon as it begins: the attaches that follow need no
    // sqleAttachToCtx.
    ASSERT_EQ(sqleBeginCtx(&first, ZUR_CTX_BEGIN_ALL, nullptr, &ca), 0);
    ASSERT_EQ(sqleatin_api("NODE1", "alice", "secret", &ca), 0);
    // An attach replaces the context's earlier one.
    ASSERT_EQ(sqleatin_api(instanceName().c_str(), nullptr, nullptr, &ca), 0);
    // This parts the thread from the context but does not end the context or its instance
    // attachment, which the detach after sqleAttachToCtx still finds.
    ASSERT_EQ(sqleDetachFromCtx(first, nullptr, &ca), 0);
    ASSERT_EQ(sqleBeginCtx(&second, ZUR_CTX_BEGIN_ALL, nullptr, &ca), 0);
    EXPECT_EQ(sqledtin_api(&ca), -1427) << "the second context has no attachment";
    ASSERT_EQ(sqleDetachFromCtx(second, nullptr, &ca), 0);
    ASSERT_EQ(sqleAttachToCtx(first, nullptr, &ca), 0);
    EXPECT_EQ(sqledtin_api(&ca), 0);
    // Two attaches were made and one detach ended them, so attachments are replaced and not
    // stacked.
    EXPECT_EQ(sqledtin_api(&ca), -1427);
    EXPECT_EQ(sqleEndCtx(&first, ZUR_CTX_END_ALL, nullptr, &ca), 0);
    EXPECT_EQ(sqleEndCtx(&second, ZUR_CTX_END_ALL, nullptr, &ca), 0);
}

// The test follows two rules, each limited to one use, through failed and successful calls to show
// when a rule is spent.
TEST_F(AttachTest, FaultRulesByName) {
    // The attach's text is the node named; the detach's the node attached to.
    zurtest::writeFile(inst_.path() + "/faults",
                       "call=sqleatin_api text=NODE1 times=1 sqlcode=-30081 tokens=\"TCP/IP\"\n"
                       "call=sqledtin_api text=NODE1 times=1 sqlcode=-1224\n");
    sqlca ca;
    // The rule's text is NODE1 and the call passes "node1", so the name is compared without regard
    // to letter case.
    EXPECT_EQ(sqleatin_api("node1", nullptr, nullptr, &ca), -30081);
    EXPECT_EQ(std::string(ca.sqlerrmc, ca.sqlerrml), "TCP/IP");
    // With nothing attached there is no node name for the detach rule to match, so the answer is
    // the ordinary -1427 and the rule's one use is kept for the detach after the next attach.
    EXPECT_EQ(sqledtin_api(&ca), -1427) << "the failed attach attached nothing";
    // The rule fired once: the next attach runs.
    EXPECT_EQ(sqleatin_api("NODE1", nullptr, nullptr, &ca), 0);
    EXPECT_EQ(sqledtin_api(&ca), -1224);
    EXPECT_EQ(sqledtin_api(&ca), 0) << "the replaced detach left the attachment";
    EXPECT_EQ(sqledtin_api(&ca), -1427);
}

TEST(DatabaseCodePageTest, ReachesTheConnectTokensAndTheCallLevelInterface) {
    zurtest::TempInstance inst;
    inst.createDatabase("SAMPLE");
    zurtest::ProcessOptions o;
    o.env["ZUR_INSTANCE"] = inst.path();
    // The optional last argument of create-db is the code page, which is recorded in the new
    // database's db.cfg.
    ASSERT_EQ(zurtest::runProcess({zuradm(), "create-db", "LATIN", "819"}, o).exitCode, 0);
    // MAINF leads to the same database as LATIN but with another node and product. It must report
    // code page 37 and not 819, so the directory entry has a say as well as db.cfg.
    inst.catalog("MAINF", "LATIN", "NODEZ", "XQT10015");
    // The line ends on both sides make the search match the whole line, not a longer key or
    // number.
    EXPECT_NE(zurtest::readFile(inst.path() + "/databases/LATIN/db.cfg").find("\nCODEPAGE=819\n"), std::string::npos);
    struct Bad {
        const char* codePage;
    };
    // The values are one below the range, one above it, a number with a letter after it, and an
    // empty argument.
    for (const Bad& b : {Bad{"0"}, Bad{"65536"}, Bad{"8x"}, Bad{""}}) {
        SCOPED_TRACE(b.codePage);
        zurtest::ProcessResult r = zurtest::runProcess({zuradm(), "create-db", "BAD", b.codePage}, o);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, std::string("zuradm: the code page \"") + b.codePage + "\" is not a number from 1 to 65535\n");
    }
    // The refusal must come before anything is created, so none of the four attempts may leave a
    // directory.
    EXPECT_FALSE(zurtest::fileExists(inst.path() + "/databases/BAD"));

    // Tokens 2 (the server's code page) and 9 (the client's).
    struct Case {
        const char* alias;
        const char* server;
    };
    const Case cases[] = {{"SAMPLE", "1208"}, {"LATIN", "819"}, {"MAINF", "37"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        Module m;
        sqlca ca = m.connect(c.alias);
        ASSERT_EQ(ca.sqlcode, 0);
        // The list starts with one empty token and each 0xFF opens another, so nine separators
        // give ten tokens and empty ones keep their place. The cast matters where char is signed,
        // since 0xFF would then compare as -1.
        std::vector<std::string> tokens(1);
        for (int k = 0; k < ca.sqlerrml; ++k) {
            if (static_cast<unsigned char>(ca.sqlerrmc[k]) == 0xFF) tokens.emplace_back();
            else tokens.back() += ca.sqlerrmc[k];
        }
        // This has to be an ASSERT, because the lines below index the list; token 2 is at index 1
        // and token 9 at index 8.
        ASSERT_EQ(tokens.size(), 10u);
        EXPECT_EQ(tokens[1], c.server);
        EXPECT_EQ(tokens[8], "1208");
        EXPECT_EQ(m.reset().sqlcode, 0);
    }

    // The call-level interface's database and application code pages.
    SQLHENV env = 0;
    SQLHDBC dbc = 0;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    std::string alias = "LATIN";
    // The alias is held in a std::string because the call takes a pointer to characters that are
    // not const. User and password are null, so the connection is made without them.
    ASSERT_EQ(SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(alias.data()), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    SQLUINTEGER database = 0, application = 0;
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DATABASE_CODEPAGE, &database, sizeof database, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLGetInfo(dbc, SQL_APPLICATION_CODEPAGE, &application, sizeof application, nullptr), SQL_SUCCESS);
    // These are the same two numbers that the CONNECT tokens gave for LATIN.
    EXPECT_EQ(database, 819u);
    EXPECT_EQ(application, 1208u);
    // The order is fixed by the interface: disconnect first, then free the connection, then the
    // environment it was allocated from.
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

}  // namespace
