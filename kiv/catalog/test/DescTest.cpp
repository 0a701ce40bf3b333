// DescTest.cpp - the table description from the catalogue on servers of
// three levels, a distinct type, XML, an unknown type, the mainframe alias
// and deadlocks on every fetch, in both connection models.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CatalogTestSupport.h"
#include "QueryTraceRecords.h"
#include "kivdesc.h"

using namespace cattest;

namespace {

// Checks the table description built from the catalogue against real tables of SRCDB, once in each
// connection model. A test connects to an alias, which sets the server level the description sees,
// asks for a description and compares columns, result code and recorded messages. Fault rules,
// where used, are written before the connect. The fixture frees the description kept in desc; a
// test that takes another one frees it itself. The last test needs no database.
class Desc : public ModelTest {
protected:
    // Describes S.<table>; the description is freed at the end of the test.
    int describeTable(const std::string& table, decodeBase*& out) {
        // The last argument is the number of retries after a deadlock or timeout: with 3, a fault
        // that stays gives four tries in all.
        var128 owner = v128("S"), name = v128(table);
        return descTable(&owner, &name, &out, 3);
    }
    void TearDown() override {
        std::free(desc);
        ModelTest::TearDown();
    }
    decodeBase* desc = nullptr;
};

// One expected column. An odd sqltype means the column accepts nulls: C0, SMALLINT NOT NULL, gives
// 500, while C1, a nullable INTEGER, gives 496 + 1 = 497. For DECIMAL(7,2) length holds the
// precision 7 and scale the 2.
struct ColCase {
    int colno;
    const char* name;
    int sqltype, length, scale, codepage;
};

// ALLTYPES has C0 to C19, hence numCols 20, but C5 and C14 to C19 are not compared. A timestamp's
// length is that of its text: 19 characters for TIMESTAMP(0), 19 + 1 + 12 = 32 for TIMESTAMP(12).
TEST_P(Desc, EveryColumnTypeAtVersion97) {
    connect();
    ASSERT_EQ(describeTable("ALLTYPES", desc), 0) << describe();
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->numCols, 20);
    EXPECT_EQ(desc->flag, ' ');
    EXPECT_EQ(desc->version, 0);
    const ColCase cases[] = {
        {0, "C0", 500, 2, 0, 0},      {1, "C1", 497, 4, 0, 0},     {2, "C2", 492, 8, 0, 0},
        {3, "C3", 485, 7, 2, 0},      {4, "C4", 481, 8, 0, 0},     {6, "C6", 452, 4, 0, 1208},
        {7, "C7", 449, 20, 0, 1208},  {8, "C8", 385, 10, 0, 0},    {9, "C9", 389, 8, 0, 0},
        {10, "C10", 393, 19, 0, 0},   {11, "C11", 393, 32, 12, 0}, {12, "C12", 989, 0, 0, 1208},
        {13, "C13", 405, 1048576, 0, 0},
    };
    for (const ColCase& c : cases) {
        const decodeBaseCol& e = desc->cols[c.colno];
        EXPECT_EQ(str(e.name), c.name);
        EXPECT_EQ(e.sqltype, c.sqltype) << c.name;
        EXPECT_EQ(e.length, c.length) << c.name;
        EXPECT_EQ(e.scale, c.scale) << c.name;
        EXPECT_EQ(e.codepage, c.codepage) << c.name;
        EXPECT_EQ(e.afterValue, nullptr);
        EXPECT_EQ(e.lobChanged, 0);
    }
    EXPECT_TRUE(log.issued.empty()) << describe();
}

// At these levels the declared precision does not show: C10 and C11 both give scale 6 and length
// 19 + 1 + 6 = 26.
TEST_P(Desc, TimestampOnVersion95And101TakesLength26Scale6) {
    for (const char* alias : {"SRC95", "SRC101"}) {
        connect(alias);
        decodeBase* d = nullptr;
        ASSERT_EQ(describeTable("ALLTYPES", d), 0) << alias << describe();
        EXPECT_EQ(d->cols[10].length, 26) << alias;
        EXPECT_EQ(d->cols[10].scale, 6) << alias;
        EXPECT_EQ(d->cols[11].length, 26) << alias;
        EXPECT_EQ(d->cols[11].scale, 6) << alias;
        EXPECT_EQ(d->cols[3].length, 7) << alias;
        std::free(d);
    }
}

TEST_P(Desc, DistinctTypeTakesItsSourceType) {
    connect();
    ASSERT_EQ(describeTable("MONEYT", desc), 0) << describe();
    ASSERT_EQ(desc->numCols, 2);
    EXPECT_EQ(str(desc->cols[1].name), "AMOUNT");
    // The code of a nullable INTEGER, reached through the type row of S.MONEY.
    EXPECT_EQ(desc->cols[1].sqltype, 497);
    EXPECT_EQ(desc->cols[1].length, 4);
}

TEST_P(Desc, BooleanGives629And6056AndNothing) {
    connect();
    // A marker address that is compared but never followed: finding it unchanged proves that the
    // failed call left the caller's pointer alone.
    decodeBase* out = reinterpret_cast<decodeBase*>(0x10);
    EXPECT_EQ(describeTable("BOOLT", out), 6056);
    EXPECT_EQ(out, reinterpret_cast<decodeBase*>(0x10));
    EXPECT_EQ(valuesOf(629), std::vector<std::string>{"BOOLEAN"}) << describe();
    EXPECT_EQ(log.destOf(629), 1);
    EXPECT_TRUE(issuedWith(589, {"6056", "descLUWTable"})) << describe();
    // The cursor was closed: the same query runs again at once.
    decodeBase* plain = nullptr;
    ASSERT_EQ(describeTable("PLAIN", plain), 0) << describe();
    std::free(plain);
}

TEST_P(Desc, MissingTableGives602WithoutADatabaseMessage) {
    connect();
    var128 owner = v128("S"), name = v128("NOSUCH");
    decodeBase* out = nullptr;
    EXPECT_EQ(descLUWTable(&owner, &name, out), 602);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(log.issued.empty()) << describe();
}

TEST_P(Desc, MainframeAliasGivesNoDescription) {
    connect("MAINF");
    decodeBase* out = reinterpret_cast<decodeBase*>(0x10);
    EXPECT_EQ(describeTable("ALLTYPES", out), 0);
    // Result 0 does not promise a description: the marker is replaced by null, so a caller has to
    // test the pointer as well.
    EXPECT_EQ(out, nullptr);
}

TEST_P(Desc, DeadlockOnEveryFetchIsRetriedThreeTimes) {
    db()->faults("call=25 sqlcode=-911 sqlstate=40001 tokens=\"2\"\n");
    connect();
    decodeBase* out = reinterpret_cast<decodeBase*>(0x10);
    EXPECT_EQ(describeTable("ALLTYPES", out), 915);
    EXPECT_EQ(out, reinterpret_cast<decodeBase*>(0x10));
    // The rule has no times limit, so the first try and the three retries all fail: 1 + 3 = 4
    // messages before 915 is returned.
    EXPECT_EQ(count(8016), 4u) << describe();
    EXPECT_EQ(log.destOf(8016), 12);
}

TEST_P(Desc, OtherFailuresGiveTheDatabaseMessageAndTheCode) {
    struct Case {
        const char* rule;
        int result;
    };
    const Case cases[] = {
        {"call=25 sqlcode=-204 sqlstate=42704", 905},
        {"call=25 sqlcode=-30081 sqlstate=08001", 928},
        {"text=\"FROM SYSCAT.COLUMNS A, SYSCAT.DATATYPES B\" sqlcode=-104 sqlstate=42601", 903},
    };
    for (const Case& c : cases) {
        db()->faults(std::string(c.rule) + "\n");
        // Each rule gets a new connection, and the log is emptied after it, so the 552 found below
        // comes from this description alone.
        connect();
        log.issued.clear();
        log.dests.clear();
        decodeBase* out = nullptr;
        var128 owner = v128("S"), name = v128("PLAIN");
        EXPECT_EQ(descLUWTable(&owner, &name, out), c.result) << c.rule;
        EXPECT_EQ(out, nullptr);
        bool found = false;
        for (const auto& d : log.dests) found = found || (d.first == 552 && d.second == dbDest());
        EXPECT_TRUE(found) << c.rule << describe();
        EXPECT_EQ(count(8016), 0u) << c.rule;
    }
}

TEST_P(Desc, LockTimeoutOnFetchIsRetriedLikeADeadlock) {
    // times=2 ends the fault after two failures; the third try succeeds, leaving two messages and
    // a complete description.
    db()->faults("call=25 times=2 sqlcode=-913 sqlstate=57033 tokens=\"68\"\n");
    connect();
    ASSERT_EQ(describeTable("PLAIN", desc), 0) << describe();
    EXPECT_EQ(desc->numCols, 2);
    EXPECT_EQ(count(8016), 2u) << describe();
}

// The data record of the description: owner, name and the 16-bit count.
TEST_P(Desc, DescriptionTraceDataRecord) {
    RunningTrace trace;
    ASSERT_TRUE(trace.started());
    connect();
    ASSERT_EQ(describeTable("ALLTYPES", desc), 0) << describe();
    const std::vector<TraceData> want = {{"tabname numCols", kQryTrcDetailed, {{3, "S"}, {3, "ALLTYPES"}, {1, bytesOf(int16_t{3})}}}};
    EXPECT_EQ(trace.dataOf(10, 2), want);
}

INSTANTIATE_TEST_SUITE_P(Models, Desc, testing::Values(Model::older, Model::object), modelName);

// The types are the even, not-null codes: TIMESTAMP gives 392 where a nullable column is described
// as 393. CHARACTERS, one letter longer than a known name, gives -1.
TEST(DescTypes, LeadingPartOfAListedName) {
    struct Case {
        const char* name;
        int type;
    };
    const Case cases[] = {{"CHAR", 452}, {"CHARACTER", 452}, {"TIMESTAMP", 392}, {"LONG VARCHAR", 456},
                          {"FLOAT", 480}, {"DBCLOB", 412}, {"BOOLEAN", -1}, {"CHARACTERS", -1}};
    for (const Case& c : cases) EXPECT_EQ(kivTypeOfName(c.name, std::strlen(c.name)), c.type) << c.name;
}

}  // namespace
