// TableIdTest.cpp - table identity, change capture, existence and the
// mainframe table status, read from real catalogue rows in both connection
// models.
#include <gtest/gtest.h>

#include "CatalogTestSupport.h"
#include "QueryTraceRecords.h"
#include "kivdesc.h"
#include "kivtabid.h"

using namespace cattest;

namespace {

class TableId : public ModelTest {
protected:
    // FID and TID (or OBID and DBID) of a table as the catalogue holds them.
    std::pair<int, int> ids(const std::string& cols, const std::string& table) {
        // The values are read past the code under test, straight from the catalogue row, so the
        // tests need no fixed ids.
        std::string out = db()->query("SELECT " + cols + " FROM RURORU.SYSTABLES WHERE CREATOR = 'S' AND NAME = '" +
                                      table + "'");
        size_t bar = out.find('|');
        EXPECT_NE(bar, std::string::npos) << out;
        // The pair keeps the order of cols: for "FID, TID" an answer of "3|17" gives {3, 17}, the
        // FID first.
        return {std::stoi(out.substr(0, bar)), std::stoi(out.substr(bar + 1))};
    }
};

TEST_P(TableId, ReadTabIDOfARealTableAndOfAnUnknownOne) {
    connect();
    var128 owner = v128("S"), name = v128("ALLTYPES");
    // Every field starts at 7, so each must really be written; objectId, for one, has to go from 7
    // to 0.
    tableID id{7, 7, 7, 7};
    ASSERT_EQ(readTabID(owner, name, id), 0) << describe();
    auto [fid, tid] = ids("FID, TID", "ALLTYPES");
    // The order is crossed: tableid1 takes the TID and tableid2 the FID, although the FID is
    // selected first. Swapping them would also change the hash.
    EXPECT_EQ(id.tableid1, tid);
    EXPECT_EQ(id.tableid2, fid);
    EXPECT_EQ(id.objectId, 0u);
    tableID expect{static_cast<uint16_t>(tid), static_cast<uint16_t>(fid), 0, 0};
    kivSetTableHash(expect);
    EXPECT_EQ(id.hash, expect.hash);
    // Unknown table: 414, the record untouched, no message.
    tableID untouched{1, 2, 3, 4};
    var128 missing = v128("NOSUCH");
    EXPECT_EQ(readTabID(owner, missing, untouched), 414);
    EXPECT_EQ(untouched.tableid1, 1);
    EXPECT_EQ(untouched.tableid2, 2);
    EXPECT_EQ(untouched.objectId, 3u);
    EXPECT_EQ(untouched.hash, 4u);
    EXPECT_TRUE(log.issued.empty()) << describe();
}

TEST_P(TableId, RetrieveCDCAndTableIdFromDB) {
    connect();
    var128 owner = v128("S");
    // '?' is neither of the two answers, 'Y' and 'N', so it shows whether the flag was written.
    char cdc = '?';
    tableID id{};
    ASSERT_EQ(retrieveCDCAndTableIdFromDB(owner, v128("ALLTYPES"), cdc, id), 0) << describe();
    EXPECT_EQ(cdc, 'Y');
    EXPECT_EQ(id.tableid1, ids("FID, TID", "ALLTYPES").second);
    ASSERT_EQ(retrieveCDCAndTableIdFromDB(owner, v128("PLAIN"), cdc, id), 0);
    EXPECT_EQ(cdc, 'N');
    // Unknown table: 589 naming retrieveTableIdFromDB with 414; nothing written.
    char untouched = '?';
    tableID keep{9, 9, 9, 9};
    // A failure leaves both outputs alone. readTabID by itself returns 414 without a message; the
    // combined read adds the 589.
    EXPECT_EQ(retrieveCDCAndTableIdFromDB(owner, v128("NOSUCH"), untouched, keep), 414);
    EXPECT_EQ(untouched, '?');
    EXPECT_EQ(keep.tableid1, 9);
    std::vector<std::string> m = valuesOf(589);
    ASSERT_GE(m.size(), 2u) << describe();
    EXPECT_EQ(m[0], "414");
    EXPECT_EQ(m[1], "retrieveTableIdFromDB");
}

TEST_P(TableId, CheckTableExistForATableANicknameAMissingTableAndANullOwner) {
    // The nickname gets a row in SYSTABLES too, with type N. The existence test counts rows of
    // that table, so a nickname counts as existing like a real table.
    db()->query("INSERT INTO RURORU.SYSSERVERS (SERVERNAME, SERVERTYPE, SERVERVERSION, WRAPNAME) VALUES "
                "('REMSRV', 'QZUR/LINUX', '9.7', 'DRDA');"
                "INSERT INTO RURORU.SYSNICKNAMES (TABSCHEMA, TABNAME, SERVERNAME, REMOTE_SCHEMA, REMOTE_TABLE) "
                "VALUES ('S', 'NICK', 'REMSRV', 'R', 'T');"
                "INSERT INTO RURORU.SYSTABLES (CREATOR, NAME, TYPE, COLCOUNT) VALUES ('S', 'NICK', 'N', 2)");
    connect();
    struct Case {
        const char* name;
        int exists;
    };
    const Case cases[] = {{"PLAIN", 1}, {"NICK", 1}, {"NOSUCH", 0}};
    var128 owner = v128("S");
    for (const Case& c : cases) {
        var128 name = v128(c.name);
        int rc = -1;
        EXPECT_EQ(checkTableExist(&owner, &name, rc), c.exists) << c.name;
        EXPECT_EQ(rc, 0) << c.name;
    }
    // Each call ended its unit of work: a row inserted before is committed.
    {
        dbConnection* c;
        dbConn* d;
        sqlStmtMgr* mgr;
        ASSERT_EQ(getConnAndSqlStmtMgr(c, d, mgr), 0);
        sqlStmtHandle* h = nullptr;
        sqlStmtInfoStruct info;
        info.reset();
        char text[] = "INSERT INTO S.PLAIN VALUES (41, 'kept')";
        // The insert runs on the connection the lookup returns and is left uncommitted here; the
        // next checkTableExist has to end that unit of work.
        ASSERT_EQ(mgr->execDDL(text, &h, info, 0), 0) << info.sqlcode;
    }
    var128 name = v128("PLAIN");
    int rc = -1;
    EXPECT_EQ(checkTableExist(&owner, &name, rc), 1);
    // db() reads over a connection of its own, so it sees the row only once it is committed.
    EXPECT_EQ(db()->query("SELECT B FROM S.PLAIN WHERE A = 41"), "kept\n") << "committed by checkTableExist";
    // A null owner: 603, no message, nothing run.
    log.issued.clear();
    // The null check covers either argument. The return value is 0 as for a missing table, so a
    // caller must look at rc, here 603, before trusting it.
    EXPECT_EQ(checkTableExist(nullptr, &name, rc), 0);
    EXPECT_EQ(rc, 603);
    EXPECT_EQ(checkTableExist(&owner, nullptr, rc), 0);
    EXPECT_EQ(rc, 603);
    EXPECT_TRUE(log.issued.empty()) << describe();
}

TEST_P(TableId, FailedFetchGivesTheDatabaseMessageWithTheModelsSelector) {
    // The rule fails the statement that contains this text. If the wording of the query changes,
    // the rule no longer matches and the test sees no error.
    db()->faults("text=\"COUNT(*) FROM RURORU.SYSTABLES\" sqlcode=-204 sqlstate=42704\n");
    connect();
    var128 owner = v128("S"), name = v128("PLAIN");
    int rc = 0;
    EXPECT_EQ(checkTableExist(&owner, &name, rc), 0);
    EXPECT_EQ(rc, 903);
    ASSERT_TRUE(issued(552)) << describe();
    bool found = false;
    // The log holds pairs of message number and selector, and the selector of 552 must be the one
    // dbDest() gives for the model under test.
    for (const auto& d : log.dests)
        if (d.first == 552 && d.second == dbDest()) found = true;
    EXPECT_TRUE(found) << "database message with the selector of the model";
}

TEST_P(TableId, MainframeAliasReadsObidDbidAndTheTableStatus) {
    if (!inProcessOfItsOwn()) return;
    db()->query("UPDATE RURORU.SYSTABLES SET STATUS = 'X', TABLESTATUS = 'L' WHERE CREATOR = 'S' AND NAME = 'PLAIN'");
    connect("MAINF");
    var128 owner = v128("S"), name = v128("PLAIN");
    tableID id{};
    ASSERT_EQ(readTabID(owner, name, id), 0) << describe();
    auto [obid, dbid] = ids("OBID, DBID", "PLAIN");
    // On this server the identity comes from other columns, but crossed in the same way: tableid1
    // takes the second one read, DBID, and tableid2 the first, OBID.
    EXPECT_EQ(id.tableid1, dbid);
    EXPECT_EQ(id.tableid2, obid);
    char status = '?';
    var30 tableStatus{};
    ASSERT_EQ(getTableStatus(owner, name, status, tableStatus), 0) << describe();
    EXPECT_EQ(status, 'X');
    EXPECT_EQ(str(tableStatus), "L");
    // Unknown table: 414 and nothing written.
    char keep = '?';
    EXPECT_EQ(getTableStatus(owner, v128("NOSUCH"), keep, tableStatus), 414);
    EXPECT_EQ(keep, '?');
    char cdc = '?';
    EXPECT_EQ(retrieveCDCFromDB(owner, v128("ALLTYPES"), cdc), 0);
    EXPECT_EQ(cdc, 'Y');
}

TEST_P(TableId, DebugPrintsAndTheCommitOfTheProgramZqpub) {
    connect();
    {
        // The inner block ends q's life before readTabID runs; the insert stays uncommitted until
        // then.
        kivQryConn q;
        ASSERT_EQ(q.find("test"), 0);
        sqlStmtHandle* h = nullptr;
        sqlStmtInfoStruct info;
        info.reset();
        char text[] = "INSERT INTO S.PLAIN VALUES (42, 'zq')";
        ASSERT_EQ(q.mgr->execDDL(text, &h, info, 0), 0) << info.sqlcode;
    }
    std::snprintf(pKivEnv->rib.programName, sizeof pKivEnv->rib.programName, "zqpub");
    // Parameter 1 is DEBUG; it switches on the lines captured below.
    ASSERT_EQ(pKivParm->setParmBool(1, 1, 3), 0);
    testing::internal::CaptureStdout();
    tableID id{};
    int rc = readTabID(v128("S"), v128("PLAIN"), id);
    std::string out = testing::internal::GetCapturedStdout();
    // The environment block is shared by the whole process, so the program name is cleared before
    // any check can leave the test early.
    pKivEnv->rib.programName[0] = 0;
    ASSERT_EQ(rc, 0);
    // The statement manager's own debug line comes between the two.
    EXPECT_EQ(out, "[readTabID] \"SELECT FID, TID FROM RURORU.SYSTABLES WHERE CREATOR = ? AND NAME = ?\"\n"
                   "[zurSqlStmtMgr::execFetch] NOW executing: SELECT FID, TID FROM RURORU.SYSTABLES WHERE CREATOR = ? AND NAME = ?\n"
                   "[readTabID] Table ID:" + std::to_string(id.tableid2) + " Tablespace ID:" +
                       std::to_string(id.tableid1) + "\n");
    EXPECT_EQ(db()->query("SELECT B FROM S.PLAIN WHERE A = 42"), "zq\n") << "committed for zqpub";
}

TEST_P(TableId, FailedCommitReplacesTheResult) {
    // The rule picks the failing call by its number, not by its text. If the connect or the query
    // makes more or fewer calls before the commit, the fault hits another call and the number has
    // to follow.
    db()->faults("call=21 sqlcode=-30081 sqlstate=08001\n");
    connect();
    var128 owner = v128("S"), name = v128("PLAIN");
    int rc = 0;
    // The table was found, so the return value stays 1; only rc turns from success into 928, the
    // result of the failed commit.
    EXPECT_EQ(checkTableExist(&owner, &name, rc), 1);
    EXPECT_EQ(rc, 928) << describe();
}

// The data records of the existence test: the owner and name texts, then
// the 4-byte flag under the function's name.
TEST_P(TableId, ExistenceTraceDataRecords) {
    // The trace has to run before the query is made, and it stops when this object goes out of
    // scope.
    RunningTrace trace;
    ASSERT_TRUE(trace.started());
    connect();
    var128 owner = v128("S"), name = v128("PLAIN");
    int rc = -1;
    EXPECT_EQ(checkTableExist(&owner, &name, rc), 1) << describe();
    // The comparison is exact in number, order, level and bytes. "checkTableExist" has 15
    // characters and so fills the label completely, leaving no blank to drop; "tabname" is padded.
    const std::vector<TraceData> want = {{"tabname", kQryTrcDetailed, {{3, "S"}, {3, "PLAIN"}}},
                                         {"checkTableExist", kQryTrcDetailed, {{1, bytesOf(int32_t{1})}}}};
    EXPECT_EQ(trace.dataOf(10, 17), want);
}

INSTANTIATE_TEST_SUITE_P(Models, TableId, testing::Values(Model::older, Model::object), modelName);

}  // namespace

namespace {

// The other vendor's texts reach the client (the stand-in answers them
// through a rule matching a part of each text, as it runs none of that
// server's catalogue).
class OtherVendor : public ModelTest {};

TEST_P(OtherVendor, TextsOfTheOtherServer) {
    if (!inProcessOfItsOwn()) return;
    // Each rule makes one text of the other server fail, so the 903 results below show that the
    // matching text was really sent.
    db()->faults("text=\"FROM ALL_OBJECTS WHERE OWNER = :1 AND OBJECT_NAME = :2\" sqlcode=-204 sqlstate=42704\n"
                 "text=\"ALG.LOG_GROUP_TYPE = 'ALL COLUMN LOGGING' AND ALG.ALWAYS = 'ALWAYS'\" sqlcode=-204 sqlstate=42704\n"
                 "text=\"SELECT COUNT(*) FROM ALL_TABLES WHERE OWNER = :1 AND TABLE_NAME = :2\" sqlcode=-204 sqlstate=42704\n");
    connectOtherVendor();
    var128 owner = v128("S"), name = v128("PLAIN");
    tableID id{1, 1, 1, 1};
    EXPECT_EQ(readTabID(owner, name, id), 903);
    // A failed read leaves the identity as it was: objectId is still the 1 it started with.
    EXPECT_EQ(id.objectId, 1u);
    char cdc = '?';
    EXPECT_EQ(retrieveCDCFromDB(owner, name, cdc), 903);
    EXPECT_TRUE(issuedWith(589, {"903", "execFetchOne"})) << describe();
    int rc = 0;
    EXPECT_EQ(checkTableExist(&owner, &name, rc), 0);
    EXPECT_EQ(rc, 903);
    std::string all = describe();
    EXPECT_NE(all.find("ALL_OBJECTS"), std::string::npos) << all;
    EXPECT_NE(all.find("ALL_TABLES"), std::string::npos) << all;
    EXPECT_EQ(all.find("S.PLAIN"), std::string::npos) << "no database message for the CDC query: " << all;
    // The junk pointer shows that descTable writes its output: it returns 0 here and yet sets the
    // pointer to null, so a caller must test the pointer as well as the result.
    decodeBase* d = reinterpret_cast<decodeBase*>(0x10);
    EXPECT_EQ(descTable(&owner, &name, &d, 2), 0);
    EXPECT_EQ(d, nullptr);
}

// These tests reach the other vendor through the object model alone, so the older model is not in
// the list.
INSTANTIATE_TEST_SUITE_P(Object, OtherVendor, testing::Values(Model::object), modelName);

}  // namespace
