// RibTest.cpp - the server information block, the server letters and the
// partition list read from a server's catalogue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DbTestSupport.h"
#include "kivbind.h"
#include "kivrib.h"

namespace {

// Checks the server information block from its construction to a filled partition list. The first
// tests make no connection: they compare a fresh block field by field, derive the server letter
// from a product identifier, and cover calls of getY7NodeList that return early. The fixture tests
// then connect to a partitioned database whose answers are steered by a rule file, so the rules
// have to be written before the connect. Reports, debug switch and trace mask are reached through
// dbtest and outlive a single call, which is why the tests clear or reset them around what they
// measure.
std::string bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

TEST(KivDbRIB, ConstructionFollowsTheHolder) {
    struct Case {
        const char* name;
        kivRibHolder holder;
        uint16_t numListEntries;
        const char* instanceName;     // as text up to its terminator
        const char* groupAttachName;
    };
    const Case cases[] = {
        {"connection class", kivRibHolder::connectionClass, 0, "         ", "     "},
        // The older records leave the entry count blank, as it always was.
        {"older record", kivRibHolder::olderRecord, 0x2020, "", ""},
    };
    for (const Case& c : cases) {
        kivDbRIB rib(c.holder);
        EXPECT_EQ(rib.dbPlatform, ' ') << c.name;
        EXPECT_EQ(rib.numPartitions, 1) << c.name;
        EXPECT_EQ(rib.partitionList, nullptr) << c.name;
        EXPECT_EQ(rib.applCodePage, 0) << c.name;
        EXPECT_EQ(rib.partition, 0) << c.name;
        EXPECT_EQ(rib.catalogPartition, 0) << c.name;
        EXPECT_EQ(rib.numListEntries, c.numListEntries) << c.name;
        // Two blanks read as one 16-bit number give 0x2020 in either byte order, so this value
        // shows a field that is still blank-filled.
        EXPECT_EQ(rib.version, 0x2020) << c.name;
        EXPECT_EQ(rib.mode, ' ') << c.name;
        // strnlen stops at the field's size because the connection class fills all nine bytes with
        // blanks and leaves no terminator. In the older record the first byte is already zero, so
        // the text is empty.
        EXPECT_EQ(bytes(rib.instanceName, strnlen(rib.instanceName, 9)), c.instanceName) << c.name;
        EXPECT_EQ(bytes(rib.groupAttachName, strnlen(rib.groupAttachName, 5)), c.groupAttachName) << c.name;
        EXPECT_EQ(bytes(rib.dbName, 17), std::string(17, ' ')) << c.name;
        EXPECT_EQ(bytes(rib.nodeName, 9), std::string(9, ' ')) << c.name;
        EXPECT_EQ(bytes(rib.authId, 9), std::string(9, ' ')) << c.name;
        EXPECT_EQ(bytes(rib.serverType, 17), std::string(17, ' ')) << c.name;
        EXPECT_EQ(rib.dirEntryType, ' ') << c.name;
        EXPECT_EQ(bytes(rib.reserved, 54), std::string(54, ' ')) << c.name;
    }
}

TEST(KivDbRIB, ServerLetterFromTheProductIdentifier) {
    struct Case {
        const char* sqlerrp;
        char letter;
        uint16_t serverCodePage;  // 0x2020: left blank
    };
    const Case cases[] = {
        {"XQT10010", 'Z', 37}, {"SQL09074", 'D', 0x2020}, {"JWB07010", 'I', 0x2020},
        {"GZP01000", 'V', 0x2020}, {"ORA11000", ' ', 0x2020}, {"SQ", ' ', 0x2020},
    };
    for (const Case& c : cases) {
        // An eight-character identifier fills the array completely, so the functions under test
        // get no terminator to rely on. "SQ" leaves six zero bytes behind it and must give a
        // blank, although "SQL09074" gives D.
        char sqlerrp[8] = {};
        std::memcpy(sqlerrp, c.sqlerrp, std::strlen(c.sqlerrp));
        EXPECT_EQ(kivServerLetter(sqlerrp), c.letter) << c.sqlerrp;
        kivDbRIB rib;
        kivRibSetPlatform(rib, sqlerrp);
        EXPECT_EQ(rib.dbPlatform, c.letter) << c.sqlerrp;
        EXPECT_EQ(rib.serverCodePage, c.serverCodePage) << c.sqlerrp;
    }
}

TEST(GetY7NodeList, NothingToDo) {
    EXPECT_EQ(getY7NodeList(nullptr), 0);
    kivDbRIB none;
    none.numPartitions = 0;
    EXPECT_EQ(getY7NodeList(&none), 0);
    EXPECT_EQ(none.partitionList, nullptr);
    kivDbRIB single;  // one partition, list not read
    // Both counts are set by hand, since construction leaves 0 or 0x2020 in numListEntries. With
    // the counts equal the call returns 0 and allocates nothing.
    single.numPartitions = 1;
    single.numListEntries = 1;
    EXPECT_EQ(getY7NodeList(&single), 0);
    EXPECT_EQ(single.partitionList, nullptr);
}

// A partitioned database of the stand-in: the catalogue partition is node 2
// of the catalogue's node group.  The partition query's failures come from
// fault rules; RibPartitionListTest reads real partition rows.
class NodeListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT inside a helper only leaves that helper; the wrapper makes SetUp stop as well
        // when the database cannot be created.
        ASSERT_NO_FATAL_FAILURE(dbtest::createPartitionedDatabase(inst_));
        dbtest::captureReports();
    }
    // Runs after a failed test too, so a debug switch left on does not reach the next test. The
    // trace mask is not reset here; a test that sets it has to clear it itself.
    void TearDown() override {
        kivDbResetReportHooks();
        dbtest::debugSwitch() = false;
    }
    // Writes the fault rules and connects (the rules are read at CONNECT).
    void connectWithRules(const std::string& rules) {
        zurtest::writeFile(inst_.path() + "/faults", rules);
        ASSERT_EQ(dbtest::connectTo("PARTDB"), 0);
    }

    zurtest::TempInstance inst_;
};

// Rules under which the partition query answers no rows.
const char* const kPartitionsEmpty =
    "call=27 section=4 package=KIVDD140 sqlcode=0\n"
    "call=26 section=4 package=KIVDD140 sqlcode=0\n"
    "call=25 section=4 package=KIVDD140 sqlcode=100\n"
    "call=20 section=4 package=KIVDD140 sqlcode=0\n";

// Each row disturbs at most one step. Errors give 903 at PREPARE, 904 at OPEN, 905 at FETCH and
// 908 at CLOSE, while the lock codes -911 and -913 give 915. In the rules these steps are calls
// 27, 26, 25 and 20; section 3 is the catalogue query and section 4 the partition query. Of the
// lock rows, only those at OPEN expect a report.
TEST_F(NodeListTest, OutcomesOfTheCatalogueQueries) {
    struct Case {
        const char* name;
        std::string rules;  // in front of kPartitionsEmpty (the first match wins)
        int expected;
        std::vector<std::string> reports;
        uint16_t catalogPartition;
    };
    const Case cases[] = {
        {"catalogue partition read, no further partitions", "", 0, {}, 2},
        {"PREPARE of the catalogue query: lock", "call=27 section=3 sqlcode=-911\n", 915, {}, 0},
        {"PREPARE of the catalogue query: error", "call=27 section=3 sqlcode=-204\n", 903,
         {"db getY7NodeList | Get Node List | PREPARE | -204 | 1"}, 0},
        {"OPEN of the catalogue query: lock", "call=26 section=3 sqlcode=-913\n", 915,
         {"db getY7NodeList | Deadlock SYSCAT.NODEGROUPDEF | OPEN | -913 | 1"}, 0},
        {"OPEN of the catalogue query: error", "call=26 section=3 sqlcode=-551\n", 904,
         {"db getY7NodeList | SYSCAT.NODEGROUPDEF | OPEN | -551 | 1"}, 0},
        {"FETCH of the catalogue query: lock", "call=25 section=3 sqlcode=-911\n", 915, {}, 0},
        {"FETCH of the catalogue query: error", "call=25 section=3 sqlcode=-302\n", 905,
         {"db getY7NodeList | SYSCAT.NODEGROUPDEF | FETCH | -302 | 1"}, 0},
        {"FETCH of the catalogue query: no row", "call=25 section=3 sqlcode=100\n", 0, {}, 0},
        {"CLOSE of the catalogue query fails, the list is still read", "call=20 section=3 sqlcode=-501\n",
         908, {"db getY7NodeList | SYSCAT.NODEGROUPDEF | CLOSE | -501 | 1"}, 2},
        {"PREPARE of the partition query: lock", "call=27 section=4 sqlcode=-913\n", 915, {}, 2},
        {"PREPARE of the partition query: error", "call=27 section=4 sqlcode=-104\n", 903,
         {"db getY7NodeList | Get Node List | PREPARE | -104 | 1"}, 2},
        {"OPEN of the partition query: lock", "call=26 section=4 sqlcode=-911\n", 915,
         {"db getY7NodeList | Deadlock SYSCAT.NODEGROUPDEF | OPEN | -911 | 1"}, 2},
        {"partition FETCH: two locks are retried", "call=25 section=4 sqlcode=-911 times=2\n", 0, {}, 2},
        {"partition FETCH: a third lock gives up", "call=25 section=4 sqlcode=-913 times=3\n", 915, {}, 2},
        {"partition FETCH: error", "call=25 section=4 sqlcode=-302\n", 905,
         {"db getY7NodeList | SYSCAT.NODEGROUPDEF | FETCH | -302 | 1"}, 2},
        {"CLOSE of the partition query fails", "call=20 section=4 sqlcode=-501\n", 908,
         {"db getY7NodeList | SYSCAT.NODEGROUPDEF | CLOSE | -501 | 1"}, 2},
    };
    for (const Case& c : cases) {
        // The base rules catch whatever the row's own rule no longer matches. With times=2 the
        // first two partition FETCHes answer -911 and the third gets 100, no row, so the result is
        // 0; with times=3 the third lock ends the call with 915.
        connectWithRules(c.rules + kPartitionsEmpty);
        dbtest::reports().clear();
        kivDbRIB rib;
        rib.numPartitions = 4;
        EXPECT_EQ(getY7NodeList(&rib), c.expected) << c.name;
        EXPECT_EQ(dbtest::reports(), c.reports) << c.name;
        EXPECT_EQ(rib.catalogPartition, c.catalogPartition) << c.name;
        EXPECT_EQ(rib.numListEntries, 4) << c.name;
        // The list exists at full size after a failed read as well, so these checks hold for every
        // row.
        ASSERT_NE(rib.partitionList, nullptr) << c.name;
        if (c.expected == 0) {
            EXPECT_EQ(rib.partitionList[0], c.catalogPartition) << c.name;
        }
        // A list of the right size is not read again.
        dbtest::reports().clear();
        uint16_t* list = rib.partitionList;
        // The entry count already equals numPartitions, so the second call returns 0 and keeps the
        // pointer, even in rows where the first call failed.
        EXPECT_EQ(getY7NodeList(&rib), 0) << c.name;
        EXPECT_EQ(rib.partitionList, list) << c.name;
    }
}

TEST_F(NodeListTest, DebugPrintsAFailedPrepare) {
    // The base rules are not needed, because the failed PREPARE of the first query ends the call
    // before the partition query.
    connectWithRules("call=27 section=3 sqlcode=-204\n");
    dbtest::debugSwitch() = true;
    kivDbRIB rib;
    rib.numPartitions = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(getY7NodeList(&rib), 903);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SQL prepare error= -204\n");
}

TEST_F(NodeListTest, TraceRecordsTheResult) {
    connectWithRules(kPartitionsEmpty);
    // Switched on after the connect, so that the exact comparison below sees only the exit of
    // getY7NodeList, whose line ends with the returned 0.
    dbtest::traceMask() = kTrcLevelExit;
    kivDbRIB rib;
    rib.numPartitions = 3;
    EXPECT_EQ(getY7NodeList(&rib), 0);
    EXPECT_EQ(dbtest::reports(), std::vector<std::string>{"exit 11 24 0"});
    dbtest::traceMask() = 0;
}

}  // namespace
