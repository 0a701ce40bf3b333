// ProbeTest.cpp - package options and INSERT_BUF from real package rows,
// the architecture level of a control table, the XML white-space setting,
// and the acknowledgement of a signal row, in both connection models.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CatalogTestSupport.h"
#include "QueryTraceRecords.h"
#include "kivprobe.h"

using namespace cattest;

namespace {

const char* kTables =
    "CREATE TABLE \"CTL\"\"Q\".HOZBRAX_CAPPARMS (ARCH_LEVEL CHAR(4) NOT NULL);"
    "CREATE TABLE \"CTL\"\"Q\".\"ARCH\"\"T\" (ARCH_LEVEL CHAR(4) NOT NULL);"
    "INSERT INTO \"CTL\"\"Q\".\"ARCH\"\"T\" VALUES ('0907');"
    "CREATE TABLE \"CTL\"\"Q\".HOZBRAX_SIGNAL (SIGNAL_TIME TIMESTAMP NOT NULL, SIGNAL_STATE CHAR(1) NOT NULL, "
    "SIGNAL_LSN CHAR(10) FOR BIT DATA);"
    "INSERT INTO \"CTL\"\"Q\".HOZBRAX_SIGNAL VALUES ('2026-12-14-10.00.00.000001', 'P', NULL);"
    "INSERT INTO \"CTL\"\"Q\".HOZBRAX_SIGNAL VALUES ('2026-12-14-11.00.00.000002', 'P', NULL);"
    // A package of a two-letter prefix, its options null or blank.
    "INSERT INTO RURORU.SYSPACKAGES (PKGSCHEMA, PKGNAME, UNIQUE_ID, ISOLATION, INSERT_BUF) "
    "VALUES ('KIV', 'AB140', X'0102030405060708', NULL, 'N');"
    "INSERT INTO RURORU.SYSPACKAGES (PKGSCHEMA, PKGNAME, UNIQUE_ID, ISOLATION, INSERT_BUF) "
    "VALUES ('KIV', 'BLANK140', X'0102030405060708', 'CS', ' ');"
    "INSERT INTO RURORU.SYSPACKAGES (PKGSCHEMA, PKGNAME, UNIQUE_ID, ISOLATION, INSERT_BUF) "
    "VALUES ('KIV', 'YES140', X'0102030405060708', 'UR', 'Y')";

class Probe : public ModelTest {
protected:
    void fillDb() override { db()->query(kTables); }
    sigRecvd signal(const char* when) {
        sigRecvd s{};
        for (int i = 0; i < 10; ++i) s.signalLsn.bytes[i] = static_cast<uint8_t>(i == 3 ? 0 : 0xA0 + i);
        std::memcpy(s.signalTime, when, 26);
        return s;
    }
};

TEST_P(Probe, BoundOptionOfAPackageByPrefix) {
    connect();
    std::string isolation = db()->query("SELECT ISOLATION FROM SYSCAT.PACKAGES WHERE PKGNAME = 'KIV2Q140'");
    while (!isolation.empty() && (isolation.back() == '\n' || isolation.back() == ' ')) isolation.pop_back();
    ASSERT_FALSE(isolation.empty());
    struct Case {
        const char* prefix;
        int rc;
        std::string value;
    } cases[] = {
        {"KIV2QXYZ", 0, isolation},   // eight letters: the first five, then 140
        {"AB", 0, ""},                // AB140: a null option is the empty text
        {"BLANK", 0, "CS"},
        {"NOPKG", 414, "unchanged"},  // no such package: no message, value kept
    };
    for (const Case& c : cases) {
        var128 v = v128("unchanged");
        EXPECT_EQ(getPkgBoundOptionAsVarchar("ISOLATION", c.prefix, v), c.rc) << c.prefix << describe();
        EXPECT_EQ(str(v), c.value) << c.prefix;
    }
    EXPECT_TRUE(log.issued.empty()) << describe();
}

TEST_P(Probe, ColumnNamesAreOneDelimitedName) {
    connect();
    var128 v = v128("unchanged");
    // A double quote inside the name stays inside the one name: the server
    // does not know such a column.
    int rc = getPkgBoundOptionAsVarchar("ISOLATION\" FROM SYSCAT.PACKAGES --", "KIV2Q", v);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(str(v), "unchanged");
    // An empty name or one over 128 characters is refused before any statement.
    log.issued.clear();
    EXPECT_EQ(getPkgBoundOptionAsVarchar("", "KIV2Q", v), 6005);
    EXPECT_EQ(getPkgBoundOptionAsVarchar(std::string(129, 'A').c_str(), "KIV2Q", v), 6005);
    EXPECT_EQ(count(8999), 2u) << describe();
    EXPECT_EQ(str(v), "unchanged");
}

TEST_P(Probe, InsertBufferingOfAPackage) {
    connect();
    struct Case {
        const char* pkg;
        int rc;
        KIVBOOL value;
    } cases[] = {{"YES140", 0, 1}, {"AB140", 0, 0}, {"BLANK140", 0, 0}, {"NONE140", 414, 7}};
    sqlStmtHandle* handle = nullptr;
    for (const Case& c : cases) {
        KIVBOOL b = 7;
        EXPECT_EQ(getInsBufVal4Package(handle, c.pkg, b), c.rc) << c.pkg << describe();
        EXPECT_EQ(b, c.value) << c.pkg;
    }
    EXPECT_TRUE(log.issued.empty()) << describe();
}

TEST_P(Probe, ArchitectureLevel) {
    connect();
    char level[4] = {'x', 'x', 'x', 'x'};
    // An empty table: 414 with the FETCH message and four zero bytes.
    EXPECT_EQ(getParmsArchLevel(level, "HOZBRAX_CAPPARMS"), 414);
    EXPECT_EQ(std::string(level, 4), std::string(4, '\0'));
    EXPECT_TRUE(issued(552)) << describe();
    // A table name holding a double quote is one delimited name.
    EXPECT_EQ(getParmsArchLevel(level, "ARCH\"T"), 0) << describe();
    EXPECT_EQ(std::string(level, 4), "0907");
    // A missing table is reported by the server.
    EXPECT_NE(getParmsArchLevel(level, "NOSUCH"), 0);
    EXPECT_EQ(getParmsArchLevel(level, ""), 6005);
}

TEST_P(Probe, AFailedCommitReplacesTheResult) {
    db()->faults("call=21 sqlcode=-911 tokens=\"68\"\n");
    connect();
    char level[4] = {'x', 'x', 'x', 'x'};
    EXPECT_NE(getParmsArchLevel(level, "ARCH\"T"), 0) << describe();
    EXPECT_EQ(std::string(level, 4), "0907");  // the row was read
}

TEST_P(Probe, XmlParseSettingOnlyOnTheDatabaseOfVersionNineOrLater) {
    connect();
    dbConnection* c = nullptr;
    dbConn* d = nullptr;
    sqlStmtMgr* mgr = nullptr;
    ASSERT_EQ(getConnAndSqlStmtMgr(c, d, mgr), 0);
    kivDbRIB& rib = *kivQryRib(c, d);
    rib.dbPlatform = 'D';
    rib.version = 9;
    EXPECT_EQ(setXMLParsePreserveWS(mgr, rib), 0) << describe();
    EXPECT_TRUE(log.issued.empty()) << describe();
    // Version 8, or a mainframe server: nothing runs, even without a manager.
    rib.version = 8;
    EXPECT_EQ(setXMLParsePreserveWS(nullptr, rib), 0);
    rib.version = 10;
    rib.dbPlatform = 'Z';
    EXPECT_EQ(setXMLParsePreserveWS(nullptr, rib), 0);
    EXPECT_TRUE(log.issued.empty()) << describe();
    rib.dbPlatform = 'D';
    EXPECT_EQ(setXMLParsePreserveWS(nullptr, rib), 602);
    EXPECT_TRUE(issuedWith(589, {"602", "pvnDbConn::getSqlStmtMgr"})) << describe();
    // A failing SET: 8999 with its SQLCODE.
    db()->faults("text=\"IMPLICIT XMLPARSE\" sqlcode=-104 tokens=\"X\"\n");
    connect();
    ASSERT_EQ(getConnAndSqlStmtMgr(c, d, mgr), 0);
    kivDbRIB& rib2 = *kivQryRib(c, d);
    rib2.dbPlatform = 'D';
    rib2.version = 9;
    log.issued.clear();
    EXPECT_NE(setXMLParsePreserveWS(mgr, rib2), 0);
    bool found = false;
    for (const Issued& i : log.issued)
        for (const auto& v : i.values)
            found |= v.find("failed with SQLCODE -104.") != std::string::npos;
    EXPECT_TRUE(found) << describe();
}

TEST_P(Probe, SignalRowAcknowledgedAndCommitted) {
    connect();
    sigRecvd s = signal("2026-12-14-10.00.00.000001");
    EXPECT_EQ(commitSignal(&s, v128("HOZBRAX_SIGNAL"), "C"), 0) << describe();
    disconnect();  // a rollback now cannot undo the committed update
    EXPECT_EQ(db()->query("SELECT SIGNAL_STATE, HEX(SIGNAL_LSN) FROM \"CTL\"\"Q\".HOZBRAX_SIGNAL WHERE "
                          "SIGNAL_TIME = '2026-12-14-10.00.00.000001'"),
              "C|A0A1A200A4A5A6A7A8A9\n");
    // No row with that time: 0, nothing changed.
    connect();
    sigRecvd none = signal("2001-01-01-00.00.00.000000");
    EXPECT_EQ(commitSignal(&none, v128("HOZBRAX_SIGNAL"), "C"), 0);
    EXPECT_EQ(db()->query("SELECT COUNT(*) FROM \"CTL\"\"Q\".HOZBRAX_SIGNAL WHERE SIGNAL_STATE = 'C'"), "1\n");
    db()->query("UPDATE \"CTL\"\"Q\".HOZBRAX_SIGNAL SET SIGNAL_STATE = 'P'");
}

TEST_P(Probe, SignalFailures) {
    connect();
    sigRecvd s = signal("2026-12-14-11.00.00.000002");
    // A missing table: database message UPDATE, 902.
    EXPECT_EQ(commitSignal(&s, v128("NOSUCH"), "C"), 902);
    EXPECT_TRUE(issued(552)) << describe();
    // Empty name: refused before any statement.
    EXPECT_EQ(commitSignal(&s, v128(""), "C"), 6005);
    // A lost connection: 928, no commit.
    db()->faults("text=\"HOZBRAX_SIGNAL\" sqlcode=-30081 tokens=\"TCP/IP\"\n");
    connect();
    EXPECT_EQ(commitSignal(&s, v128("HOZBRAX_SIGNAL"), "C"), 928) << describe();
    db()->faults("");
    EXPECT_EQ(db()->query("SELECT SIGNAL_STATE FROM \"CTL\"\"Q\".HOZBRAX_SIGNAL WHERE SIGNAL_TIME = "
                          "'2026-12-14-11.00.00.000002'"),
              "P\n");
}

TEST_P(Probe, SignalOnAnotherServerLetterRunsNothing) {
    connect();
    if (GetParam() == Model::older) thread.ctxRecord.rib.dbPlatform = 'I';
    else conn->rib.dbPlatform = 'I';
    sigRecvd s = signal("2026-12-14-11.00.00.000002");
    EXPECT_EQ(commitSignal(&s, v128("HOZBRAX_SIGNAL"), "C"), 6005);
    EXPECT_EQ(count(8999), 1u) << describe();
}

// A row locked for the whole time: ten retries, each reported, rolled back
// and waited out; the eleventh lock ends with 542 and 915.  A thread in
// DBWAIT shows DBWAIT throughout.
TEST_P(Probe, SignalRowLockedThroughoutSlow) {
    db()->faults("text=\"HOZBRAX_SIGNAL\" sqlcode=-911 tokens=\"68\" rollback=yes\n");
    connect();
    thread.state = TS_DBWAIT;
    std::atomic<bool> done{false};
    std::atomic<int> other{0};
    std::thread watch([&] {
        while (!done) {
            int s = thread.state;
            if (s != TS_DBWAIT) other = s;
            std::this_thread::yield();
        }
    });
    sigRecvd s = signal("2026-12-14-11.00.00.000002");
    int rc = commitSignal(&s, v128("HOZBRAX_SIGNAL"), "C");
    done = true;
    watch.join();
    EXPECT_EQ(rc, 915);
    EXPECT_EQ(other.load(), 0);
    size_t deadlocks = 0;
    for (const Issued& i : log.issued)
        for (const auto& v : i.values) deadlocks += v == "deadlock during EXECUTE";
    EXPECT_EQ(deadlocks, 10u) << describe();
    EXPECT_EQ(count(542), 1u) << describe();
}

// The retry shows REST while it waits when the thread is not in DBWAIT.
TEST_P(Probe, SignalRetryShowsRestSlow) {
    db()->faults("text=\"HOZBRAX_SIGNAL\" sqlcode=-911 tokens=\"68\" rollback=yes times=1\n");
    connect();
    thread.state = TS_RUN;
    std::atomic<bool> done{false};
    std::atomic<bool> rest{false};
    std::thread watch([&] {
        while (!done) {
            if (thread.state == TS_REST) rest = true;
            std::this_thread::yield();
        }
    });
    sigRecvd s = signal("2026-12-14-11.00.00.000002");
    int rc = commitSignal(&s, v128("HOZBRAX_SIGNAL"), "R");
    done = true;
    watch.join();
    EXPECT_EQ(rc, 0) << describe();
    EXPECT_TRUE(rest.load());
    EXPECT_EQ(thread.state.load(), TS_RUN);
    db()->faults("");
    EXPECT_EQ(db()->query("SELECT SIGNAL_STATE FROM \"CTL\"\"Q\".HOZBRAX_SIGNAL WHERE SIGNAL_TIME = "
                          "'2026-12-14-11.00.00.000002'"),
              "R\n");
    db()->query("UPDATE \"CTL\"\"Q\".HOZBRAX_SIGNAL SET SIGNAL_STATE = 'P'");
}

// The data record of the signal acknowledgement: its statement text.
TEST_P(Probe, SignalTraceDataRecordHoldsTheStatement) {
    RunningTrace trace;
    ASSERT_TRUE(trace.started());
    connect();
    sigRecvd none = signal("2001-01-01-00.00.00.000000");
    EXPECT_EQ(commitSignal(&none, v128("HOZBRAX_SIGNAL"), "C"), 0) << describe();
    const std::vector<TraceData> want = {
        {"SQL statement", kQryTrcDetailed,
         {{3, "UPDATE \"CTL\"\"Q\".\"HOZBRAX_SIGNAL\" SET SIGNAL_STATE = ?, SIGNAL_LSN = ? WHERE SIGNAL_TIME = ?"}}}};
    EXPECT_EQ(trace.dataOf(10, 16), want);
}

INSTANTIATE_TEST_SUITE_P(Models, Probe, testing::Values(Model::older, Model::object), modelName);

}  // namespace
