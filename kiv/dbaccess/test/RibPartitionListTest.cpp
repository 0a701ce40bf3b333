// RibPartitionListTest.cpp - the partition list of the server information
// block read from a partitioned database's own catalogue and partition
// table function, without fault rules standing in for the answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DbTestSupport.h"
#include "kivrib.h"

namespace {

// A database whose catalogue partition is node 2 of the catalogue's node
// group, in an instance that declares the partitions of the case.
class RibPartitionListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(dbtest::createPartitionedDatabase(inst_));
        dbtest::captureReports();
    }
    void TearDown() override { kivDbResetReportHooks(); }

    zurtest::TempInstance inst_;
};

TEST_F(RibPartitionListTest, CataloguePartitionFirstThenTheOthersInOrder) {
    struct Case {
        const char* name;
        std::string partitions;          // the instance's partitions file
        uint16_t numPartitions;          // entries the list has room for
        std::vector<uint16_t> list;      // the filled list
    };
    const Case cases[] = {
        {"four partitions, catalogue on 2", "3 hostb 1\n1 hostb 0\n2 hosta 0\n0 hosta 1\n", 4, {2, 0, 1, 3}},
        {"more rows than entries: the list stops when full", "0 h 0\n1 h 1\n2 h 2\n3 h 3\n4 h 4\n", 3, {2, 0, 1}},
        {"fewer rows than entries: the rest stays 0", "2 h 0\n5 h 1\n", 4, {2, 5, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::writeFile(inst_.path() + "/partitions", c.partitions);
        ASSERT_EQ(dbtest::connectTo("PARTDB"), 0);  // the partitions are read at CONNECT
        dbtest::reports().clear();
        kivDbRIB rib;
        rib.numPartitions = c.numPartitions;
        EXPECT_EQ(getY7NodeList(&rib), 0);
        EXPECT_EQ(dbtest::reports(), std::vector<std::string>{});
        EXPECT_EQ(rib.catalogPartition, 2);
        ASSERT_EQ(rib.numListEntries, c.numPartitions);
        ASSERT_NE(rib.partitionList, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(rib.partitionList, rib.partitionList + rib.numListEntries), c.list);
    }
}

}  // namespace
