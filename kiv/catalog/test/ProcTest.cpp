// ProcTest.cpp - the description of a stored procedure that stands as a
// subscription target, chosen by the subscription's column count, on 'D'
// and mainframe servers in both connection models.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CatalogTestSupport.h"
#include "kivproc.h"

using namespace cattest;

namespace {

// Creates procedures and subscription rows in the test database, asks descStoredProc for the
// description and compares the columns, parameter modes and messages that come back. The rows and
// faults have to be in place before connect(), and run() then works over that connection. The
// description and the mode array are kept in the Proc fixture, so they are released even when an
// assertion ends a test early. A separate fixture covers a server letter that the query does not
// support.
template <int N>
kivVarChar<N> var(const std::string& s) {
    kivVarChar<N> v{};
    // The text must fit in N characters; the copy adds no terminating zero, since the length field
    // alone marks the end.
    v.length = static_cast<uint16_t>(s.size());
    std::memcpy(v.data, s.data(), s.size());
    return v;
}

// Both versions share the name S.APPLYP and differ in their specific names, which lets a test
// change the catalogue rows of one version only.
const char* kProc7 =
    "CREATE PROCEDURE S.APPLYP (IN OP CHAR(1), OUT RC INTEGER, INOUT X VARCHAR(10), IN A INTEGER, "
    "IN B DECIMAL(7,2), IN C TIMESTAMP, IN D CLOB(1M)) SPECIFIC APPLYP7 LANGUAGE SQL BEGIN END;";
// The extra parameter XA is the before image of key column A. With three columns and one key, the
// subscription matches this version and not the one with seven parameters.
const char* kProc8 =
    "CREATE PROCEDURE S.APPLYP (IN OP CHAR(1), OUT RC INTEGER, INOUT X VARCHAR(10), IN A INTEGER, "
    "IN B DECIMAL(7,2), IN C TIMESTAMP, IN D CLOB(1M), IN XA INTEGER) SPECIFIC APPLYP8 LANGUAGE SQL BEGIN END;";
// Subscription SUB1 on queue Q1: three columns, one of them a key.
const char* kSubscription =
    "INSERT INTO \"CTL\"\"Q\".HOZBRAX_TARGETS VALUES ('SUB1', 'Q1', 'S', 'APPLYP');"
    "INSERT INTO \"CTL\"\"Q\".HOZBRAX_TRG_COLS VALUES ('SUB1', 'Q1', 'A', 'Y');"
    "INSERT INTO \"CTL\"\"Q\".HOZBRAX_TRG_COLS VALUES ('SUB1', 'Q1', 'B', 'N');"
    "INSERT INTO \"CTL\"\"Q\".HOZBRAX_TRG_COLS VALUES ('SUB1', 'Q1', 'C', 'N');";

class Proc : public ModelTest {
protected:
    int run(const std::string& proc = "APPLYP", const std::string& sub = "SUB1") {
        var48 q = var<48>("Q1");
        var128 report = var<128>("REPORTQMAP");
        var132 s = var<132>(sub);
        var128 owner = var<128>("S"), name = var<128>(proc);
        // The results go to the fixture's members. A test may call this again after a failed run,
        // which leaves both pointers null, but a second successful run would lose the first
        // blocks.
        return descStoredProc(&q, &report, &s, &owner, &name, &out, &modes, 3);
    }
    void TearDown() override {
        // The caller owns both blocks and releases them with free. After a failed run they are
        // null, which free accepts.
        std::free(out);
        std::free(modes);
        ModelTest::TearDown();
    }
    decodeBase* out = nullptr;
    int* modes = nullptr;
};

TEST_P(Proc, EightParameterVersionIsDescribed) {
    // Both versions exist, so eight columns in the result prove that the choice was made by count.
    db()->query(std::string(kProc7) + kProc8 + kSubscription +
                // An unknown type, an empty name and an unknown mode.
                "UPDATE RURORU.SYSPARMS SET TYPENAME = 'BOOLEAN' WHERE SPECIFICNAME = 'APPLYP8' AND ORDINAL = 8;"
                "UPDATE RURORU.SYSPARMS SET PARMNAME = '' WHERE SPECIFICNAME = 'APPLYP8' AND ORDINAL = 4;"
                "UPDATE RURORU.SYSPARMS SET PARM_MODE = 'BOTH' WHERE SPECIFICNAME = 'APPLYP8' AND ORDINAL = 5");
    connect();
    ASSERT_EQ(run(), 0) << describe();
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->numCols, 8);
    struct Case {
        const char* name;
        int type, length, codepage, mode;
    };
    // Modes are 0 for IN, 1 for OUT and 2 for INOUT. The altered rows show the fallbacks: the
    // unknown type gives -1 but keeps length 4, the empty name stays empty, and the mode BOTH
    // counts as 0. CLOB(1M) gives 1048576, and only the character types carry a code page.
    const Case cases[] = {
        {"OP", 452, 1, 1208, 0}, {"RC", 496, 4, 0, 1}, {"X", 448, 10, 1208, 2}, {"", 496, 4, 0, 0},
        {"B", 484, 7, 0, 0},     {"C", 392, 10, 0, 0}, {"D", 408, 1048576, 1208, 0}, {"XA", -1, 4, 0, 0},
    };
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(str(out->cols[i].name), cases[i].name) << i;
        EXPECT_EQ(out->cols[i].sqltype, cases[i].type) << i;
        EXPECT_EQ(out->cols[i].length, cases[i].length) << i;
        EXPECT_EQ(out->cols[i].codepage, cases[i].codepage) << i;
        // The scale is 0 even for B, declared DECIMAL(7,2); its precision 7 is found in the
        // length.
        EXPECT_EQ(out->cols[i].scale, 0) << i;
        EXPECT_EQ(modes[i], cases[i].mode) << i;
    }
    // The unknown type and mode are accepted without a message.
    EXPECT_TRUE(log.issued.empty()) << describe();
}

TEST_P(Proc, SingleVersionWithAnotherCountGivesTheBeforeImageText) {
    // The procedure is found, but its seven parameters do not fit the subscription, so the message
    // points at the key settings and not at a missing procedure.
    db()->query(std::string(kProc7) + kSubscription);
    connect();
    EXPECT_EQ(run(), 906);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(modes, nullptr);
    EXPECT_TRUE(issuedWith(8999, {"Parameters of stored procedure 'S'.'APPLYP' do not match entries in "
                                  "HOZBRAX_TRG_COLS table. Check all before_image parameters (with X prefix) "
                                  "have IS_KEY set to 'Y' in HOZBRAX_TRG_COLS table."}))
        << describe();
}

TEST_P(Proc, MissingProcedureOrSubscriptionGives7584) {
    db()->query(kSubscription);
    connect();
    EXPECT_EQ(run("NOPROC"), 906);
    EXPECT_TRUE(issuedWith(7584, {"SUB1", "Q1", "REPORTQMAP", "'S'.'NOPROC'"})) << describe();
    EXPECT_EQ(log.destOf(7584), 1);
    // Without this, the first run's message would still be in the log during the second check.
    log.issued.clear();
    EXPECT_EQ(run("APPLYP", "NOSUB"), 906);
    EXPECT_TRUE(issuedWith(7584, {"NOSUB", "Q1", "REPORTQMAP", "'S'.'APPLYP'"})) << describe();
    EXPECT_EQ(out, nullptr);
}

TEST_P(Proc, DeadlockIsSilent) {
    db()->query(std::string(kProc8) + kSubscription);
    // The fault is placed by call number and not by statement text, so a change in the number of
    // calls made before it moves the point of failure.
    db()->faults("call=25 sqlcode=-911 sqlstate=40001 tokens=\"2\"\n");
    connect();
    EXPECT_EQ(run(), 915);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(issued(8016)) << describe();
    EXPECT_FALSE(issued(552)) << describe();
}

TEST_P(Proc, MainframeCataloguesGiveCodePageZeroAndModeIn) {
    // The mainframe catalogue's ROWTYPE and SUBTYPE are never null.
    db()->query(std::string(kProc8) + kSubscription +
                "UPDATE RURORU.SYSPARMS SET ROWTYPE = 'P', SUBTYPE = ' ' WHERE SPECIFICNAME = 'APPLYP8'");
    connect("MAINF");
    ASSERT_EQ(run(), 0) << describe();
    ASSERT_EQ(out->numCols, 8);
    // The same procedure gives code page 1208 and modes 1 and 2 on a 'D' server; here RC and X
    // also come back as 0.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out->cols[i].codepage, 0) << i;
        EXPECT_EQ(modes[i], 0) << i;
    }
    EXPECT_EQ(out->cols[2].sqltype, 448);
    EXPECT_EQ(str(out->cols[7].name), "XA");
}

INSTANTIATE_TEST_SUITE_P(Models, Proc, testing::Values(Model::older, Model::object), modelName);

// A fixture of its own lets this test run for the connection object alone, while the Proc tests
// run in both models.
class ProcOther : public ModelTest {};

TEST_P(ProcOther, OtherServerLetterGives6005AndNothing) {
    connectOtherVendor();
    var48 q = var<48>("Q1");
    var128 report = var<128>("R"), owner = var<128>("S"), name = var<128>("APPLYP");
    var132 s = var<132>("SUB1");
    decodeBase* out = nullptr;
    int* modes = nullptr;
    EXPECT_EQ(descStoredProc(&q, &report, &s, &owner, &name, &out, &modes, 1), 6005);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(modes, nullptr);
    std::vector<std::string> v = valuesOf(8999);
    ASSERT_EQ(v.size(), 1u) << describe();
    // The message has to quote the server letter that was refused.
    EXPECT_NE(v[0].find("'O'"), std::string::npos) << v[0];
}

INSTANTIATE_TEST_SUITE_P(Object, ProcOther, testing::Values(Model::object), modelName);

}  // namespace
