// QueryLayerTest.cpp - the connection and statement-manager lookup in both
// connection models, the server type table and the table-identity hash.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "CatalogTestSupport.h"
#include "kivsrvtype.h"
#include "kivtabid.h"

using namespace cattest;

namespace {

// Makes the allocation of one statement manager fail while set.
std::atomic<bool> failManagerAllocation{false};

}  // namespace

// The replaced allocation functions pair malloc with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    // The failure is chosen by size alone: while the flag is set, every allocation of exactly
    // sizeof(zurSqlStmtMgr) bytes fails, whatever object it is for. So the flag belongs around a
    // single lookup.
    if (failManagerAllocation && size == sizeof(zurSqlStmtMgr)) throw std::bad_alloc();
    // malloc(0) may return null, which would look like a failed allocation; asking for 1 byte
    // instead gives a zero-size new a real pointer.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// The code allocates the manager with new (std::nothrow): replaced too, so
// that it reaches the function above (a sanitizer's own nothrow form would
// not, and would pair its allocation with the free above).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The function is noexcept, so a bad_alloc leaving it would end the process. Catching it here
    // turns the forced failure into the null pointer a nothrow new promises.
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

class Lookup : public ModelTest {};

TEST_P(Lookup, ConnectedThreadFindsItsConnectionAndManager) {
    connect();
    // Both pointers start as a non-null junk value, so the checks below show that the lookup
    // writes both: the one its model uses and the other, which must become null.
    dbConnection* conn = reinterpret_cast<dbConnection*>(1);
    dbConn* dbc = reinterpret_cast<dbConn*>(1);
    sqlStmtMgr* mgr = nullptr;
    ASSERT_EQ(getConnAndSqlStmtMgr(conn, dbc, mgr), 0) << describe();
    ASSERT_NE(mgr, nullptr);
    if (GetParam() == Model::older) {
        EXPECT_EQ(conn, &thread.ctxRecord);
        EXPECT_EQ(dbc, nullptr);
        EXPECT_EQ(mgr, thread.ctxRecord.stmtMgr);
    } else {
        EXPECT_EQ(conn, nullptr);
        // The local conn hides the fixture's member of the same name, hence this->conn for the
        // connection object.
        EXPECT_EQ(dbc, conn == nullptr ? this->conn : nullptr);
        EXPECT_EQ(mgr, this->conn->getSqlStmtMgr());
    }
    // A second lookup finds the same manager; getConnOnly creates nothing.
    sqlStmtMgr* again = nullptr;
    ASSERT_EQ(getConnAndSqlStmtMgr(conn, dbc, again), 0);
    EXPECT_EQ(again, mgr);
    EXPECT_EQ(getConnOnly(conn, dbc), 0);
    EXPECT_TRUE(log.issued.empty()) << describe();
}

TEST_P(Lookup, NoConnectionGivesNullTextAnd6005) {
    dbConnection* conn;
    dbConn* dbc;
    // The value 8 is a marker that tells an untouched mgr from one set to null. conn and dbc start
    // without a value, because the lookup writes them even when it fails.
    sqlStmtMgr* mgr = reinterpret_cast<sqlStmtMgr*>(8);
    // The older model reaches its record through the bound thread object, so the thread is
    // unbound. In the object model leaving out connect() is enough.
    if (GetParam() == Model::older) kivBindThread(nullptr);  // no thread object, no record
    EXPECT_EQ(getConnAndSqlStmtMgr(conn, dbc, mgr), 6005);
    EXPECT_EQ(mgr, reinterpret_cast<sqlStmtMgr*>(8)) << "mgr is written only when a connection is found";
    EXPECT_EQ(conn, nullptr);
    EXPECT_EQ(dbc, nullptr);
    ASSERT_EQ(log.issued.size(), 1u) << describe();
    ASSERT_EQ(valuesOf(8999), std::vector<std::string>{GetParam() == Model::older ? "Null dbConnection" : "Null dbConn"});
    EXPECT_EQ(log.destOf(8999), 12) << "selector 0";
    EXPECT_EQ(getConnOnly(conn, dbc), 6005);
    ASSERT_EQ(log.issued.size(), 2u);
    // A query passes the code on after message 589 naming the lookup.
    log.issued.clear();
    int rc = -1;
    var128 s = v128("S"), t = v128("PLAIN");
    // The return value 0 alone does not separate a missing table from a failed lookup; rc does,
    // here with the lookup's own 6005.
    EXPECT_EQ(checkTableExist(&s, &t, rc), 0);
    EXPECT_EQ(rc, 6005);
    std::vector<std::string> m = valuesOf(589);
    ASSERT_GE(m.size(), 2u) << describe();
    EXPECT_EQ(m[0], "6005");
    EXPECT_EQ(m[1], "getConnAndSqlStmtMgr");
}

INSTANTIATE_TEST_SUITE_P(Models, Lookup, testing::Values(Model::older, Model::object), modelName);

class OlderLookup : public ModelTest {};

TEST_P(OlderLookup, ThreadWithoutCurrentRecordUsesItsOwnAndCreatesTheManager) {
    // Both conditions must hold at the start. With a current record or an existing manager, the
    // lookups below would find it and prove nothing about creation.
    ASSERT_EQ(thread.ctxList.current, nullptr);
    ASSERT_EQ(thread.ctxRecord.stmtMgr, nullptr);
    dbConnection* conn;
    dbConn* dbc;
    sqlStmtMgr* mgr = nullptr;
    EXPECT_EQ(getConnOnly(conn, dbc), 0);
    EXPECT_EQ(conn, &thread.ctxRecord);
    EXPECT_EQ(thread.ctxRecord.stmtMgr, nullptr) << "getConnOnly creates no manager";
    EXPECT_EQ(getConnAndSqlStmtMgr(conn, dbc, mgr), 0) << describe();
    EXPECT_EQ(conn, &thread.ctxRecord);
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(thread.ctxRecord.stmtMgr, mgr);
}

TEST_P(OlderLookup, FailedManagerAllocationGives543NullSqlStmtMgrAnd6005) {
    dbConnection* conn;
    dbConn* dbc;
    sqlStmtMgr* mgr = nullptr;
    failManagerAllocation = true;
    int rc = getConnAndSqlStmtMgr(conn, dbc, mgr);
    // The flag is cleared before the first check, so that no allocation made by the checks
    // themselves can fail.
    failManagerAllocation = false;
    EXPECT_EQ(rc, 6005);
    EXPECT_EQ(mgr, nullptr);
    EXPECT_EQ(thread.ctxRecord.stmtMgr, nullptr);
    // The first value is the size that was asked for, the same sizeof the replaced operator new
    // compares with; the second is the class name.
    EXPECT_EQ(valuesOf(543), (std::vector<std::string>{std::to_string(sizeof(zurSqlStmtMgr)), "zurSqlStmtMgr"}))
        << describe();
    EXPECT_EQ(log.destOf(543), 1);
    EXPECT_EQ(valuesOf(8999), std::vector<std::string>{"Null sqlStmtMgr"});
    // The next lookup creates it.
    EXPECT_EQ(getConnAndSqlStmtMgr(conn, dbc, mgr), 0);
    EXPECT_NE(mgr, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Older, OlderLookup, testing::Values(Model::older), modelName);

TEST(ServerType, TextsAndNumbers) {
    struct Case {
        const char* text;
        unsigned short type;
    };
    // The whole text must match, case included: "qzur/linux" and "QZUR/LINUXX" both give 0, while
    // "QZUR/Windows" is known only in its mixed case.
    const Case cases[] = {
        {"QZUR/LINUX", 6}, {"qzur/linux", 0}, {"", 0}, {"QZUR", 1}, {"QZUR/PYX64", 8},
        {"QORACLE", 9}, {"QZUR/LINUXX", 0}, {"QZUR/Windows", 7}, {"QZUR/TOLV", 2},
    };
    for (const Case& c : cases) {
        // getDBServerType takes no argument and reads the text from the environment block, so each
        // case is written there first.
        std::snprintf(pKivEnv->rib.serverType, sizeof pKivEnv->rib.serverType, "%s", c.text);
        EXPECT_EQ(getDBServerType(), c.type) << c.text;
    }
    EXPECT_STREQ(dbServerTypeSTRING(8), "QZUR/PYX64");
    EXPECT_STREQ(dbServerTypeSTRING(0), "Unknown");
    // 10 lies one above the highest type in the table, 9, and gets the same text as 0.
    EXPECT_STREQ(dbServerTypeSTRING(10), "Unknown");
    char out[32];
    EXPECT_STREQ(releaseSTRING(kivRel{9, 7, 4}, out), "9.7.4");
    // The result is the caller's own buffer, so it lives only as long as that buffer.
    EXPECT_EQ(releaseSTRING(kivRel{9, 7, 4}, out), out);
}

TEST(TableHash, Vectors) {
    struct Case {
        uint16_t id1, id2;
        uint32_t objectId;
        uint32_t hash;
    };
    const Case cases[] = {
        {0, 0, 0, 0xef056a}, {2, 4, 0, 0x331732}, {3, 17, 0, 0x8e558e},
        {0, 1, 0, 0}, {0, 0, 74565, 0x184c90},
    };
    for (const Case& c : cases) {
        // The hash starts with all bits set, so a hash that is never written fails even in the
        // case that expects 0.
        tableID id{c.id1, c.id2, c.objectId, 0xffffffffu};
        kivSetTableHash(id);
        EXPECT_EQ(id.hash, c.hash) << c.id1 << ":" << c.id2 << " object " << c.objectId;
    }
    const uint8_t first157[] = {0x00, 0x9d, 0x4b, 0xd6, 0x96, 0x0b, 0xdd, 0x40};
    const uint8_t first90[] = {0x00, 0x5a, 0xb4, 0xee, 0x19, 0x43, 0xad, 0xf7};
    const uint8_t first51[] = {0x00, 0x33, 0x66, 0x55, 0xcc, 0xff, 0xaa, 0x99};
    // Only the first eight entries of each table are compared; a change in a later entry passes
    // this loop.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(hashPoly157[i], first157[i]);
        EXPECT_EQ(hashPoly90[i], first90[i]);
        EXPECT_EQ(hashPoly51[i], first51[i]);
    }
}

}  // namespace
