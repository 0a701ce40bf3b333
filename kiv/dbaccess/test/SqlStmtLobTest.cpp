// SqlStmtLobTest.cpp - the statement manager's LOB transfer against a
// stand-in instance: values written through locators, inserted, selected
// again as locators and read back byte for byte, on the static road and on
// the mainframe road (a connection whose server letter is 'Z').
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "SqlStmtTestSupport.h"
#include "kivdbconn.h"

using namespace stmttest;

namespace {

// A connection of the given server letter that only carries its rib.
class LetterConn : public zurDbConn {
public:
    // The tests build one manager on letter 'D' and others on 'Z', and the letter is all that sets
    // the two roads apart. The overrides do nothing because the statements run on the connection
    // that StmtDb or dbtest::connectTo has opened.
    explicit LetterConn(char letter) { rib.dbPlatform = letter; }
    int dbCleanup() override { return 0; }
    int dbConnect(kivEnv*) override { return 0; }
    int dbDisconnect() override { return 0; }
    int dbQueryStatus(char*) override { return 0; }
};

// Capital letters in an order that repeats only after 676 bytes. With seed 1, byte 0 is 'B' and
// byte 1 is 'I', while byte 26 is 'C' because i / 26 shifts every run of 26 by one letter. A chunk
// put 32768 bytes off would land 320 bytes into the period (32768 = 48 * 676 + 320), so a plain
// comparison shows it.
std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + seed + i / 26) % 26);
    return s;
}

// Values go in through insert(), which fills a locator and binds it as the statement's parameter,
// and come out through select(), which leaves a new locator for the LOB readers to work on. Both
// use mgr, so the table is filled by the static road even when a test reads through another
// manager.
class Lob : public testing::Test {
protected:
    void SetUp() override {
        dbtest::captureReports();
        db.query("CREATE TABLE S.L (ID INTEGER NOT NULL, B BLOB(1M), C CLOB(100M), D DBCLOB(1M))");
    }
    // The value initialisation matters: a locator of 0 makes the first write create one, and a
    // bytesDone of 0 lets a refused read show that it moved nothing.
    sqlStmtLobColumn column(int16_t type) {
        sqlStmtLobColumn c{};
        c.columnType = type;
        return c;
    }
    // Writes value through a new locator and inserts it as row id.
    void insert(int id, int16_t type, const std::string& value) {
        sqlStmtLobColumn c = column(type);
        sqlStmtInfoStruct info;
        // Lengths are counted in characters of the column's type, and a DBCLOB character takes two
        // bytes: 40000 bytes are passed as 20000 units.
        const unsigned long units = type == SQL_TYP_DBCLOB ? value.size() / 2 : value.size();
        // A failing ASSERT leaves this helper but not the calling test, which then goes on without
        // the row.
        ASSERT_EQ(mgr.execWriteLOBData(nullptr, info, c, units, const_cast<char*>(value.data())), 0);
        ASSERT_NE(c.locator, 0u);
        const char* col = type == SQL_TYP_BLOB ? "B" : type == SQL_TYP_CLOB ? "C" : "D";
        int16_t locType = type == SQL_TYP_BLOB ? 960 : type == SQL_TYP_CLOB ? 964 : 968;
        std::string text = std::string("INSERT INTO S.L (ID, ") + col + ") VALUES (" + std::to_string(id) + ", ?)";
        TestDA in(1);
        // The INSERT is given the four-byte locator and not the bytes, so the locator must stay
        // valid until execDML has run. That is why it is freed last.
        in.set(0, locType, 4, &c.locator);
        sqlStmtHandle* h = nullptr;
        ASSERT_EQ(mgr.execDML(text.c_str(), &h, info, in.get(), 0), 0) << info.sqlcode;
        ASSERT_EQ(mgr.execFreeLocator(nullptr, info, c), 0);
    }
    // A locator of row id's column.
    sqlStmtLobColumn select(int id, int16_t type) {
        sqlStmtLobColumn c = column(type);
        const char* col = type == SQL_TYP_BLOB ? "B" : type == SQL_TYP_CLOB ? "C" : "D";
        int16_t locType = type == SQL_TYP_BLOB ? 960 : type == SQL_TYP_CLOB ? 964 : 968;
        std::string text = std::string("SELECT ") + col + " FROM S.L WHERE ID = " + std::to_string(id);
        TestDA out(1);
        out.set(0, locType, 4, &c.locator);
        sqlStmtInfoStruct info;
        // A null variable for every select, because the row id is part of the text and a variable
        // that still holds a statement would run that one without a look at the new text.
        selects.emplace_back(nullptr);
        // EXPECT and not ASSERT, since an ASSERT can only be used in a function that returns void.
        EXPECT_EQ(mgr.execFetchOne(text.c_str(), &selects.back(), info, *out, nullptr, 0), 0) << info.sqlcode;
        EXPECT_NE(c.locator, 0u);
        return c;
    }
    size_t substrings() { return dbtest::reportsStartingWith("data 39 32 GET LOB SUBSTR").size(); }

    // The order of these members counts: mgr keeps the address of dconn, so dconn has to be built
    // before it, and destruction in reverse order takes the manager down before the connection and
    // the database.
    StmtDb db{0};
    LetterConn dconn{'D'};
    zurSqlStmtMgr mgr{&dconn};
    std::vector<sqlStmtHandle*> selects = std::vector<sqlStmtHandle*>();
    // The mask outlives the fixture, so a test that turned records on must not leave them on for
    // the next one.
    void TearDown() override { dbtest::traceMask() = 0; }
};

// One substring moves at most 32768 bytes, so 70000 bytes take 32768 + 32768 + 4464, starting at
// positions 1, 32769 and 65537.
TEST_F(Lob, ClobOf70000BytesReadInThreeSubstringsThenFreed) {
    // Without the mask there are no data records, and the counts of substrings and frees below
    // would find nothing.
    dbtest::traceMask() = 0x11;
    const std::string value = pattern(70000, 1);
    insert(1, SQL_TYP_CLOB, value);
    sqlStmtLobColumn c = select(1, SQL_TYP_CLOB);
    sqlStmtInfoStruct info;
    // Starts at a wrong value so that the 70000 can only come from the call.
    unsigned long length = 99;
    ASSERT_EQ(mgr.execGetLOBLength(nullptr, info, c, length), 0);
    EXPECT_EQ(length, 70000u);
    std::string buf(70000, '\0');
    // Drops the records of the insert and the select, whose own FREE LOCATOR would otherwise be
    // counted below.
    dbtest::reports().clear();
    ASSERT_EQ(mgr.execFetchLOBData(nullptr, info, c, 70000, buf.data()), 0);
    EXPECT_EQ(buf, value);
    // A read of the whole value ends by freeing its locator, so the caller has nothing left to
    // free. The chunk reader differs: after a success it keeps the locator.
    EXPECT_EQ(c.locator, 0u);
    EXPECT_EQ(c.bytesDone, 70000);
    auto subs = dbtest::reportsStartingWith("data 39 32 GET LOB SUBSTR");
    ASSERT_EQ(subs.size(), 3u);
    EXPECT_NE(subs[0].find("len=32768 pos=1 "), std::string::npos) << subs[0];
    EXPECT_NE(subs[1].find("len=32768 pos=32769 "), std::string::npos) << subs[1];
    EXPECT_NE(subs[2].find("len=4464 pos=65537 "), std::string::npos) << subs[2];
    EXPECT_EQ(dbtest::reportsStartingWith("data 39 36 FREE LOCATOR").size(), 1u);
}

TEST_F(Lob, WritesInChunksAppendsAndEmptyValues) {
    struct Case {
        const char* name;
        int16_t type;
        size_t bytes;
    };
    // The empty CLOB still has to get a locator of its own, as insert() checks, and the read of no
    // characters must still free it. The DBCLOB goes in as 40000 bytes and must report a length of
    // 20000.
    const Case cases[] = {
        {"BLOB of 50000 bytes in three chunks", SQL_TYP_BLOB, 50000},
        {"CLOB of length 0", SQL_TYP_CLOB, 0},
        {"DBCLOB of 20000 characters", SQL_TYP_DBCLOB, 40000},
    };
    int id = 10;
    for (const Case& k : cases) {
        std::string value = pattern(k.bytes, static_cast<unsigned>(id));
        // A zero byte inside the value would cut it short if any step took the length from a
        // terminator.
        if (k.type == SQL_TYP_BLOB && k.bytes > 3) value[3] = '\0';  // bytes, not text
        insert(++id, k.type, value);
        sqlStmtLobColumn c = select(id, k.type);
        sqlStmtInfoStruct info;
        unsigned long length = 0;
        ASSERT_EQ(mgr.execGetLOBLength(nullptr, info, c, length), 0) << k.name;
        EXPECT_EQ(length, k.type == SQL_TYP_DBCLOB ? k.bytes / 2 : k.bytes) << k.name;
        // The pattern holds capitals only, so a small 'x' left in the buffer marks a byte that the
        // read did not fill.
        std::string buf(k.bytes, 'x');
        EXPECT_EQ(mgr.execFetchLOBData(nullptr, info, c, length, buf.data()), 0) << k.name;
        EXPECT_EQ(buf, value) << k.name;
        EXPECT_EQ(c.locator, 0u);
    }
    // Append at position 5: every chunk goes after the caller's value.
    sqlStmtLobColumn c = column(SQL_TYP_CLOB);
    sqlStmtInfoStruct info;
    char head[] = "abcd";
    // The column has no locator yet, so this chunk at position 1 creates the one that the next
    // call extends.
    ASSERT_EQ(mgr.execWriteLOBDataChunk(nullptr, info, c, 1, 4, head), 0);
    const std::string tail = pattern(30000, 3);
    // Position 5 is one past the four bytes already there, so nothing is overwritten and the
    // length becomes 4 + 30000 = 30004.
    ASSERT_EQ(mgr.execWriteLOBDataChunk(nullptr, info, c, 5, tail.size(), const_cast<char*>(tail.data())), 0);
    unsigned long length = 0;
    ASSERT_EQ(mgr.execGetLOBLength(nullptr, info, c, length), 0);
    EXPECT_EQ(length, 30004u);
    std::string buf(length, '\0');
    ASSERT_EQ(mgr.execFetchLOBData(nullptr, info, c, length, buf.data()), 0);
    EXPECT_EQ(buf, "abcd" + tail);
}

// 20000 characters are read as 16384 + 3616, because a substring of 32768 bytes holds half as many
// double-byte characters. The second one starts at character 16385 but belongs at byte 32768 of
// the buffer; using the character count as the byte offset would overwrite half of the first.
TEST_F(Lob, DbclobChunkPlacesCharactersAtByteOffsets) {
    dbtest::traceMask() = 0x11;
    const std::string value = pattern(40000, 9);
    insert(1, SQL_TYP_DBCLOB, value);
    sqlStmtLobColumn c = select(1, SQL_TYP_DBCLOB);
    sqlStmtInfoStruct info;
    std::string buf(40000, '\0');
    dbtest::reports().clear();
    ASSERT_EQ(mgr.execFetchLOBDataChunk(nullptr, info, c, 1, 20000, buf.data()), 0);
    EXPECT_EQ(buf, value);
    // bytesDone counts bytes even where the length is given in characters.
    EXPECT_EQ(c.bytesDone, 40000);
    EXPECT_NE(c.locator, 0u) << "a chunk read keeps the locator";
    auto subs = dbtest::reportsStartingWith("data 39 32 GET LOB SUBSTR");
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_NE(subs[0].find("len=16384 pos=1 "), std::string::npos) << subs[0];
    EXPECT_NE(subs[1].find("len=3616 pos=16385 "), std::string::npos) << subs[1];
    // From character 10: the buffer is filled from its first byte.
    std::string part(10, '\0');
    // Works on the locator that the previous chunk read left in place. Character 10 starts at byte
    // (10 - 1) * 2 = 18 of the value, and five characters are ten bytes, hence substr(18, 10).
    ASSERT_EQ(mgr.execFetchLOBDataChunk(nullptr, info, c, 10, 5, part.data()), 0);
    EXPECT_EQ(part, value.substr(18, 10));
}

TEST_F(Lob, ShortReadsFreesAndFailures) {
    const std::string value = pattern(100, 2);
    insert(1, SQL_TYP_BLOB, value);
    std::string buf(200, '\0');
    // Positions start at 1, and a read stays within the value: anything
    // else is the server's -138, which the chunk reader answers as any
    // failing statement (the locator freed, 902), placing nothing.
    struct Case {
        unsigned long position, length;
        int result;
        int sqlcode;
    };
    // The value has 100 bytes. Position 91 with length 10 ends exactly on byte 100 and is read;
    // position 100 with length 2 would need byte 101 and is refused whole, not shortened to the
    // one byte that exists.
    const Case cases[] = {
        {91, 10, 0, 0},      {1, 100, 0, 0},       {0, 5, 902, -138},  {51, 100, 902, -138},
        {101, 1, 902, -138}, {500, 10, 902, -138}, {100, 2, 902, -138},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.position) + "," + std::to_string(k.length));
        // Each case needs a new locator, since a refused read frees the one it was given.
        sqlStmtLobColumn c = select(1, SQL_TYP_BLOB);
        sqlStmtInfoStruct info;
        std::fill(buf.begin(), buf.end(), '#');
        EXPECT_EQ(mgr.execFetchLOBDataChunk(nullptr, info, c, k.position, k.length, buf.data()), k.result);
        EXPECT_EQ(info.sqlcode, k.sqlcode);
        if (k.result == 0) {
            EXPECT_EQ(buf.substr(0, k.length), value.substr(k.position - 1, k.length));
            EXPECT_EQ(c.bytesDone, static_cast<int>(k.length));
            EXPECT_NE(c.locator, 0u);
        } else {
            // sqlstate is five characters without a terminator, so the length has to be given.
            EXPECT_EQ(std::string(info.sqlca.sqlstate, 5), "22011");
            EXPECT_EQ(buf, std::string(200, '#')) << "nothing placed";
            EXPECT_EQ(c.bytesDone, 0);
            EXPECT_EQ(c.locator, 0u);
        }
        selects.clear();
    }
    sqlStmtLobColumn c = select(1, SQL_TYP_BLOB);
    sqlStmtInfoStruct info;
    // Free: the locator, then locator 0, then an unknown locator.
    EXPECT_EQ(mgr.execFreeLocator(nullptr, info, c), 0);
    EXPECT_EQ(c.locator, 0u);
    EXPECT_EQ(mgr.execFreeLocator(nullptr, info, c), 0);
    // An unknown locator gives 0 as well and is cleared, so the result does not tell a caller
    // whether the server knew it.
    c.locator = 987654;
    EXPECT_EQ(mgr.execFreeLocator(nullptr, info, c), 0);
    EXPECT_EQ(c.locator, 0u);
    // A type other than a LOB runs nothing.
    sqlStmtLobColumn other = column(SQL_TYP_INTEGER);
    other.locator = 5;
    unsigned long length = 7;
    EXPECT_EQ(mgr.execGetLOBLength(nullptr, info, other, length), 6005);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(mgr.execFetchLOBDataChunk(nullptr, info, other, 1, 10, buf.data()), 6005);
    EXPECT_EQ(mgr.execWriteLOBData(nullptr, info, other, 10, buf.data()), 6005);
    EXPECT_EQ(mgr.execWriteLOBDataChunk(nullptr, info, other, 1, 10, buf.data()), 6005);
    EXPECT_EQ(other.locator, 5u);
}

TEST_F(Lob, FailedStatementsByTheirSqlcodeClasses) {
    const std::string value = pattern(40000, 4);
    insert(1, SQL_TYP_CLOB, value);
    // A warning on the last substring, and failures, which the chunk
    // reader answers by freeing the locator.
    struct Case {
        const char* rule;
        int result;
    };
    // 40000 bytes are two substrings, so nth=2 strikes after the first 32768 bytes have arrived. A
    // warning ends the read with 902 just as the ordinary error -204 does, while -911 has its own
    // result 915 and -30081 has 928.
    const Case cases[] = {
        {"call=24 section=305 nth=2 sqlcode=12 warn=\"W\"", 902},
        {"call=24 section=305 nth=2 sqlcode=-911 tokens=\"68\"", 915},
        {"call=24 section=305 nth=2 sqlcode=-30081", 928},
        {"call=24 section=305 nth=1 sqlcode=-204", 902},
    };
    for (const Case& k : cases) {
        commitNow();
        db.faults(std::string(k.rule) + "\n");
        sqlStmtLobColumn c = select(1, SQL_TYP_CLOB);
        sqlStmtInfoStruct info;
        std::string buf(40000, '\0');
        EXPECT_EQ(mgr.execFetchLOBDataChunk(nullptr, info, c, 1, 40000, buf.data()), k.result) << k.rule;
        EXPECT_EQ(c.locator, 0u) << k.rule;
        EXPECT_NE(info.sqlcode, 0) << k.rule;
        selects.clear();
    }
    commitNow();
    db.faults("");
}

TEST_F(Lob, MainframeRoadChoosesTheTextByEncoding) {
    const std::string value = pattern(40000, 5);
    insert(1, SQL_TYP_CLOB, value);
    insert(2, SQL_TYP_BLOB, value);
    // A locator belongs to the database connection and not to the manager, so z can read the
    // locators that select() gets through mgr.
    LetterConn zconn('Z');
    zurSqlStmtMgr z(&zconn);
    struct Case {
        char encoding;
        const char* table;
        int handle;  // index of the handle variable among the nine
    };
    // Each encoding leads to its own table name and its own handle variable, so the three
    // statements can stay prepared side by side.
    const Case cases[] = {{'A', "SYSDUMMYA", 4}, {'U', "SYSDUMMYU", 5}, {'E', "SYSDUMMY1", 3}};
    for (const Case& k : cases) {
        // A rule on the text shows which one ran: its answer ends the read.
        commitNow();
        // The fault matches only a text that names this table, so getting -551 back proves that
        // the encoding chose it.
        db.faults(std::string("text=\"RURORU.") + k.table + "\" sqlcode=-551\n");
        sqlStmtLobColumn c = select(1, SQL_TYP_CLOB);
        c.encoding = k.encoding;
        sqlStmtInfoStruct info;
        std::string buf(40000, '\0');
        EXPECT_NE(z.execFetchLOBDataChunk(nullptr, info, c, 1, 40000, buf.data()), 0) << k.table;
        EXPECT_EQ(info.sqlcode, -551) << k.table;
        EXPECT_EQ(c.locator, 0u);
        commitNow();
        db.faults("");
        selects.clear();
        // The failed read has freed its locator, so the read without the fault needs a new one.
        c = select(1, SQL_TYP_CLOB);
        c.encoding = k.encoding;
        c.codePage = 1208;
        ASSERT_EQ(z.execFetchLOBDataChunk(nullptr, info, c, 1, 40000, buf.data()), 0) << k.table;
        EXPECT_EQ(buf, value) << k.table;
        EXPECT_EQ(c.bytesDone, 40000);
        // The successful read leaves its statement in the variable for this encoding.
        EXPECT_NE(z.lobSubstrHandles[k.handle], nullptr) << k.table;
        selects.clear();
    }
    // A BLOB on the mainframe road reads what the static road reads.
    sqlStmtLobColumn c = select(2, SQL_TYP_BLOB);
    sqlStmtInfoStruct info;
    std::string viaZ(40000, '\0');
    ASSERT_EQ(z.execFetchLOBDataChunk(nullptr, info, c, 1, 40000, viaZ.data()), 0);
    std::string viaStatic(40000, '\0');
    ASSERT_EQ(mgr.execFetchLOBDataChunk(nullptr, info, c, 1, 40000, viaStatic.data()), 0);
    EXPECT_EQ(viaZ, viaStatic);
    EXPECT_EQ(viaZ, value);
    // Past the end, or at position 0, on the mainframe road: the failing
    // FETCH of the substring query (905), nothing placed.
    for (unsigned long position : {39991ul, 0ul}) {
        SCOPED_TRACE(position);
        c = select(2, SQL_TYP_BLOB);
        std::fill(viaZ.begin(), viaZ.end(), '#');
        EXPECT_EQ(z.execFetchLOBDataChunk(nullptr, info, c, position, 50, viaZ.data()), 905);
        EXPECT_EQ(info.sqlcode, -138);
        EXPECT_EQ(c.bytesDone, 0);
        EXPECT_EQ(c.locator, 0u);
        EXPECT_EQ(viaZ, std::string(40000, '#'));
    }
}

// Many failing mainframe reads: both SQLDAs are released on every path (the
// leak checker of the sanitizer build reports any that is not).
TEST_F(Lob, FailingMainframeReadsReleaseTheirDescriptors) {
    insert(1, SQL_TYP_CLOB, pattern(100, 6));
    LetterConn zconn('Z');
    zurSqlStmtMgr z(&zconn);
    commitNow();
    db.faults("text=\"RURORU.SYSDUMMY1\" sqlcode=-551\n");
    for (int i = 0; i < 1000; ++i) {
        sqlStmtLobColumn c = column(SQL_TYP_CLOB);
        // A locator other than 0, so that the check below can see it cleared. The fault stops the
        // statement at its preparation, hence 903. The encoding is left at 0 by column(), which
        // leads to SYSDUMMY1 as 'E' does.
        c.locator = 1;
        sqlStmtInfoStruct info;
        char buf[100];
        ASSERT_EQ(z.execFetchLOBDataChunk(nullptr, info, c, 1, 100, buf), 903);
        ASSERT_EQ(c.locator, 0u);
    }
    commitNow();
    db.faults("");
}

// Two threads write LOB values at once on connections of their own.
TEST_F(Lob, TwoThreadsWriteAtOnce) {
    // Each thread writes through its own connection; the write variables
    // are per call, so the values do not mix.
    std::string results[2];
    auto work = [&](int n) {
        EXPECT_EQ(dbtest::connectTo("SAMPLE"), 0);
        LetterConn own('D');
        zurSqlStmtMgr m(&own);
        // Seeds 20 and 21 make the two values differ at every byte, so a chunk from the other
        // thread cannot pass unseen.
        const std::string value = pattern(60000, static_cast<unsigned>(20 + n));
        for (int round = 0; round < 5; ++round) {
            sqlStmtLobColumn c{};
            c.columnType = SQL_TYP_BLOB;
            sqlStmtInfoStruct info;
            // No row is inserted: the value lives in its locator alone and is read back from
            // there, and execFetchLOBData frees the locator before the next round.
            EXPECT_EQ(m.execWriteLOBData(nullptr, info, c, value.size(), const_cast<char*>(value.data())), 0);
            std::string back(value.size(), '\0');
            EXPECT_EQ(m.execFetchLOBData(nullptr, info, c, value.size(), back.data()), 0);
            if (back != value) results[n] = "mixed";
        }
        // The thread drops the connection it opened before it ends. The runtime calls go in this
        // order: start, the call itself, stop.
        sqlca ca;
        sqlastrt(nullptr, nullptr, &ca);
        sqlacall(SQLA_CONNECT, SQLA_CONNECT_RESET, 0, 0, nullptr);
        sqlastop(nullptr);
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    EXPECT_EQ(results[0], "");
    EXPECT_EQ(results[1], "");
}

}  // namespace
