// TraceRecordTest.cpp - the trace records of the catalogue queries, in both
// connection models: for each traced query every record it writes under its
// own (component, function), compared field by field with the record layout
// (kind, level bit, label, objects with their types and bytes; the header's
// length, process, thread and padding checked by the reader).  Queries with
// data records show them between their entry and exit records; the others
// show their entry and exit records alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "CatalogTestSupport.h"
#include "QueryTraceRecords.h"
#include "kivdesc.h"
#include "kivigncrit.h"
#include "kivlock.h"
#include "kivprobe.h"
#include "kivproc.h"
#include "kivstoredparm.h"
#include "kivtabid.h"

using namespace cattest;

namespace {

// The signal table, a control table with an architecture level, and a
// stored procedure standing as the target of subscription SUB1 on queue Q1.
const char* kRows =
    "CREATE TABLE \"CTL\"\"Q\".HOZBRAX_CAPPARMS (ARCH_LEVEL CHAR(4) NOT NULL);"
    "INSERT INTO \"CTL\"\"Q\".HOZBRAX_CAPPARMS VALUES ('0907');"
    "CREATE TABLE \"CTL\"\"Q\".HOZBRAX_SIGNAL (SIGNAL_TIME TIMESTAMP NOT NULL, SIGNAL_STATE CHAR(1) NOT NULL, "
    "SIGNAL_LSN CHAR(10) FOR BIT DATA);"
    "INSERT INTO \"CTL\"\"Q\".HOZBRAX_SIGNAL VALUES ('2026-12-14-10.00.00.000001', 'P', NULL);"
    "CREATE PROCEDURE S.APPLYP (IN OP CHAR(1), OUT RC INTEGER, INOUT X VARCHAR(10), IN A INTEGER, "
    "IN B DECIMAL(7,2), IN C TIMESTAMP, IN D CLOB(1M), IN XA INTEGER) SPECIFIC APPLYP8 LANGUAGE SQL BEGIN END;"
    "INSERT INTO \"CTL\"\"Q\".HOZBRAX_TARGETS VALUES ('SUB1', 'Q1', 'S', 'APPLYP');"
    "INSERT INTO \"CTL\"\"Q\".HOZBRAX_TRG_COLS VALUES ('SUB1', 'Q1', 'A', 'Y');"
    "INSERT INTO \"CTL\"\"Q\".HOZBRAX_TRG_COLS VALUES ('SUB1', 'Q1', 'B', 'N');"
    "INSERT INTO \"CTL\"\"Q\".HOZBRAX_TRG_COLS VALUES ('SUB1', 'Q1', 'C', 'N');"
    "CREATE TABLE \"CTL\"\"Q\".HOZBRAX_IGNTRAN (AUTHID CHAR(128), AUTHTOKEN CHAR(30), PLANNAME CHAR(8), "
    "IGNTRANTRC CHAR(1) NOT NULL WITH DEFAULT 'N');"
    "INSERT INTO RURORU.SYSPACKAGES (PKGSCHEMA, PKGNAME, UNIQUE_ID, ISOLATION, INSERT_BUF) "
    "VALUES ('KIV', 'YES140', X'0102030405060708', 'UR', 'Y');";

template <int N>
kivVarChar<N> var(const std::string& s) {
    kivVarChar<N> v{};
    v.length = static_cast<uint16_t>(s.size());
    std::memcpy(v.data, s.data(), s.size());
    return v;
}

// Records as the layout gives them: entry (kind 1), exit with the 16-bit
// return code as a type-13 object (kind 4), exit without a value (kind 2),
// and data records (kind 3) with their label, level bit and objects.  The
// record holds at most 15 characters of a label: "LOCK TABLE timeout" is
// recorded as "LOCK TABLE time".
TraceRecord entry() { return {TRC_KIND_ENTRY, 1, "", {}}; }
TraceRecord exitWith(int16_t rc) { return {TRC_KIND_EXITVALUE, 1, "", {{13, bytesOf(rc)}}}; }
TraceRecord exitPlain() { return {TRC_KIND_EXIT, 1, "", {}}; }
TraceRecord data(const std::string& label, uint16_t level, std::vector<TraceObject> objects) {
    return {TRC_KIND_DATA, level, label.substr(0, 15), std::move(objects)};
}
TraceObject text(const std::string& s) { return {3, s}; }

class TraceRecords : public ModelTest {
protected:
    void fillDb() override { db()->query(kRows); }
    void TearDown() override {
        std::free(procDesc);
        std::free(procModes);
        ModelTest::TearDown();
    }
    decodeBase* procDesc = nullptr;
    int* procModes = nullptr;
};

TEST_P(TraceRecords, EachQueryWritesItsRecords) {
    struct Case {
        const char* query;
        uint16_t component, function;
        std::function<int()> run;  // the query's result
        int result;
        // The records expected, made after the run (a record may hold
        // what the query handed out).
        std::function<std::vector<TraceRecord>()> want;
    };
    const sigRecvd signal = [] {
        sigRecvd s{};
        std::memcpy(s.signalTime, "2026-12-14-10.00.00.000001", 26);
        return s;
    }();
    decodeBase* desc = nullptr;
    const Case cases[] = {
        {"checkTableExist", 10, 17,
         [] {
             var128 owner = v128("S"), name = v128("PLAIN");
             int rc = -1;
             int exists = checkTableExist(&owner, &name, rc);
             return rc == 0 ? exists : -rc;
         },
         1,
         [] {
             return std::vector<TraceRecord>{entry(), data("tabname", kQryTrcDetailed, {text("S"), text("PLAIN")}),
                                             data("checkTableExist", kQryTrcDetailed, {{1, bytesOf(int32_t{1})}}),
                                             exitWith(0)};
         }},
        {"readTabID: entry and exit only", 38, 44,
         [] {
             tableID id{};
             return readTabID(v128("S"), v128("NOSUCH"), id);
         },
         414, [] { return std::vector<TraceRecord>{entry(), exitWith(414)}; }},
        {"getTableStatus: an exit without a value", 10, 15,
         [] {
             char status = ' ';
             var30 state{};
             return getTableStatus(v128("S"), v128("PLAIN"), status, state);
         },
         0, [] { return std::vector<TraceRecord>{entry(), exitPlain()}; }},
        {"descTable", 10, 2,
         [&desc] {
             var128 owner = v128("S"), name = v128("ALLTYPES");
             return descTable(&owner, &name, &desc, 20);
         },
         0,
         [] {
             return std::vector<TraceRecord>{
                 entry(), data("tabname numCols", kQryTrcDetailed, {text("S"), text("ALLTYPES"), {1, bytesOf(int16_t{20})}}),
                 exitWith(0)};
         }},
        {"getParmsArchLevel: entry and exit only", 10, 18,
         [] {
             char level[4] = {};
             return getParmsArchLevel(level, "HOZBRAX_CAPPARMS");
         },
         0, [] { return std::vector<TraceRecord>{entry(), exitWith(0)}; }},
        {"getInsBufVal4Package: entry and exit only", 10, 24,
         [] {
             sqlStmtHandle* handle = nullptr;
             KIVBOOL buffered = 7;
             const int rc = getInsBufVal4Package(handle, "YES140", buffered);
             return rc == 0 ? buffered : -rc;
         },
         1, [] { return std::vector<TraceRecord>{entry(), exitWith(0)}; }},
        {"readIgnTransCriteria: entry and exit only", 6, 45,
         [] {
             ignTranCriteria* list = nullptr;
             const int rc = readIgnTransCriteria(&list);
             return list == nullptr ? rc : -1;
         },
         0, [] { return std::vector<TraceRecord>{entry(), exitWith(0)}; }},
        {"commitSignal", 10, 16, [&signal] { return commitSignal(&signal, v128("HOZBRAX_SIGNAL"), "C"); }, 0,
         [] {
             return std::vector<TraceRecord>{
                 entry(),
                 data("SQL statement", kQryTrcDetailed,
                      {text("UPDATE \"CTL\"\"Q\".\"HOZBRAX_SIGNAL\" SET SIGNAL_STATE = ?, SIGNAL_LSN = ? WHERE "
                            "SIGNAL_TIME = ?")}),
                 exitWith(0)};
         }},
        {"isColInTable: entry and exit only", 10, 14,
         [] {
             int rc = -1;
             bool found = isColInTable(v128("B"), v128("S"), v128("PLAIN"), rc);
             return rc == 0 ? (found ? 1 : 0) : -rc;
         },
         1, [] { return std::vector<TraceRecord>{entry(), exitWith(0)}; }},
        {"lockTableExclusive", 10, 1, [] { return lockTableExclusive("CTL\"Q", "HOZBRAX_SIGNAL"); }, 0,
         [] {
             return std::vector<TraceRecord>{
                 entry(),
                 data("SQL statement", kQryTrcBasic, {text("LOCK TABLE \"CTL\"\"Q\".\"HOZBRAX_SIGNAL\" IN EXCLUSIVE MODE")}),
                 exitWith(0)};
         }},
        {"descStoredProc", 10, 13,
         [this] {
             var48 q = var<48>("Q1");
             var128 report = var<128>("REPORTQMAP"), owner = var<128>("S"), name = var<128>("APPLYP");
             var132 s = var<132>("SUB1");
             return descStoredProc(&q, &report, &s, &owner, &name, &procDesc, &procModes, 3);
         },
         0,
         [this] {
             // The whole description handed out, as its bytes.
             const std::string described(reinterpret_cast<const char*>(procDesc),
                                         procDesc ? decodeBaseSize(procDesc->numCols) : 0);
             return std::vector<TraceRecord>{
                 entry(), data("tabname numCols", kQryTrcBasic, {text("S"), text("APPLYP"), {1, bytesOf(int16_t{3})}}),
                 data("describe decodeBase", kQryTrcBasic, {{0, described}}), exitWith(0)};
         }},
    };
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        RunningTrace trace;
        ASSERT_TRUE(trace.started());
        EXPECT_EQ(c.run(), c.result) << describe();
        EXPECT_EQ(trace.recordsOf(c.component, c.function), c.want());
    }
    std::free(desc);
}

// Detailed data records need the detailed level: with entry, exit and basic
// data on, the existence test writes its entry and exit records alone.
TEST_P(TraceRecords, DetailedRecordsOnlyAtTheDetailedLevel) {
    connect();
    RunningTrace trace(0x3);
    ASSERT_TRUE(trace.started());
    var128 owner = v128("S"), name = v128("PLAIN");
    int rc = -1;
    EXPECT_EQ(checkTableExist(&owner, &name, rc), 1);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(trace.recordsOf(10, 17), (std::vector<TraceRecord>{entry(), exitWith(0)}));
}

// A LOCK TABLE that times out: the statement, then the SQLCODE as a 32-bit
// integer under "LOCK TABLE timeout", and 915 without a message.
TEST_P(TraceRecords, LockTableTimeout) {
    db()->faults("text=\"LOCK TABLE\" sqlcode=-911 sqlstate=40001 tokens=\"68\"\n");
    connect();
    RunningTrace trace;
    ASSERT_TRUE(trace.started());
    EXPECT_EQ(lockTableExclusive("CTL\"Q", "HOZBRAX_SIGNAL"), 915) << describe();
    const std::vector<TraceRecord> want = {
        entry(),
        data("SQL statement", kQryTrcBasic, {text("LOCK TABLE \"CTL\"\"Q\".\"HOZBRAX_SIGNAL\" IN EXCLUSIVE MODE")}),
        data("LOCK TABLE timeout", kQryTrcBasic, {{1, bytesOf(int32_t{-911})}}), exitWith(915)};
    EXPECT_EQ(trace.recordsOf(10, 1), want);
    EXPECT_TRUE(log.issued.empty()) << describe();
}

INSTANTIATE_TEST_SUITE_P(Models, TraceRecords, testing::Values(Model::older, Model::object), modelName);

}  // namespace
