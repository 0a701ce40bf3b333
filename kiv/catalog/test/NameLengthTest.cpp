// NameLengthTest.cpp - counted names whose length field is over their
// capacity: every catalogue and control-table query that binds such a name
// as a host variable refuses it with 6005 and message 8999 before any
// statement runs, in both connection models.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "CatalogTestSupport.h"
#include "kivdesc.h"
#include "kivproc.h"
#include "kivstoredparm.h"
#include "kivtabid.h"
#include "kivversion.h"

using namespace cattest;

namespace {

// Hands over-long names to the queries one by one and checks that each refuses them itself. The
// fixture makes SELECT, INSERT and DELETE fail at the server, so a refusal with 6005 can be told
// from a query that got as far as a statement. The first test crosses the table of query lambdas
// with three lengths, the second varies the other counted names of one query, and the third sends
// a name of exactly the capacity and expects the planted failure instead. The calls of a test
// share one connection and one message log, so the loops clear the log before each call.
class NameLength : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Every statement fails: a query that ran one would answer with the
        // statement manager's code and the database message.
        db()->faults("text=\"SELECT\" sqlcode=-901 sqlstate=58004\n"
                     "text=\"INSERT\" sqlcode=-901 sqlstate=58004\n"
                     "text=\"DELETE\" sqlcode=-901 sqlstate=58004\n");
        // The faults are set before connecting, so they are in force for the first query of a
        // test.
        connect();
    }
};

// A name with a valid text whose length field says len.
var128 longName(uint16_t len) {
    // Only the count is changed; the five characters stay valid. Nothing but the length field can
    // therefore be the reason for a refusal.
    var128 v = v128("PLAIN");
    v.length = len;
    return v;
}

struct QueryCase {
    const char* function;  // the one that refuses the name
    size_t messages;       // 8999, and the caller's trace-back when it adds one
    // Runs the query with the long name in one place; returns its code.
    std::function<int(const var128& longOne)> run;
};

// The function text is the prefix expected in message 8999, which is not always the function the
// lambda calls: a combined query is refused by the step that checks the name. A new query that
// binds a counted name needs one row for each place where the name can go.
const QueryCase kQueries[] = {
    {"readTabID", 1,
     [](const var128& n) {
         // Non-zero values make a write visible: a refused query must leave the caller's record
         // alone.
         tableID id{1, 2, 3, 4};
         int rc = readTabID(v128("S"), n, id);
         EXPECT_EQ(id.tableid1, 1) << "untouched";
         return rc;
     }},
    {"readTabID", 1, [](const var128& n) { tableID id{}; return readTabID(n, v128("PLAIN"), id); }},
    {"retrieveCDCFromDB", 1,
     [](const var128& n) {
         char cdc = '?';
         int rc = retrieveCDCFromDB(v128("S"), n, cdc);
         EXPECT_EQ(cdc, '?') << "untouched";
         return rc;
     }},
    {"readTabID", 2,  // the first step of the combined query, then its trace-back
     [](const var128& n) {
         char cdc = '?';
         tableID id{};
         return retrieveCDCAndTableIdFromDB(v128("S"), n, cdc, id);
     }},
    {"checkTableExist", 1,
     [](const var128& n) {
         var128 owner = v128("S");
         int rc = -1;
         // The return value stays 0 even for a refusal; the code comes back through rc. Starting
         // rc at -1 shows that the call really set it.
         EXPECT_EQ(checkTableExist(&owner, &n, rc), 0);
         return rc;
     }},
    {"getTableStatus", 1,
     [](const var128& n) {
         char status = ' ';
         var30 ts{};
         return getTableStatus(n, v128("PLAIN"), status, ts);
     }},
    {"descTable", 1,
     [](const var128& n) {
         var128 owner = v128("S");
         // The address 1 is only a marker and is never dereferenced. With a null pointer at the
         // start, a query that reset the caller's pointer to null would go unnoticed.
         decodeBase* d = reinterpret_cast<decodeBase*>(1);
         int rc = descTable(&owner, &n, &d, 2);
         EXPECT_EQ(d, reinterpret_cast<decodeBase*>(1)) << "untouched";
         return rc;
     }},
    {"descLUWTable", 1,
     [](const var128& n) {
         decodeBase* d = nullptr;
         // Owner and table are both too long here, yet one message is expected, so the refusal is
         // reported once and not for each name.
         int rc = descLUWTable(&n, &n, d);
         EXPECT_EQ(d, nullptr);
         return rc;
     }},
    {"getVersionLSN", 1,
     [](const var128& n) {
         snapLSN lsn{};
         return getVersionLSN(v128("S"), n, 1, lsn);
     }},
    {"getVersionAndVersionLSN", 1,
     [](const var128& n) {
         int version = 0;
         snapLSN lsn{};
         return getVersionAndVersionLSN(n, v128("PLAIN"), version, lsn);
     }},
    {"descFromVersionTable", 1,
     [](const var128& n) {
         int versionOut = 0;
         tableID id{};
         decodeBase* d = nullptr;
         int rc = descFromVersionTable(v128("S"), n, -1, versionOut, id, &d);
         EXPECT_EQ(d, nullptr);
         return rc;
     }},
    {"deleteTableFromVersionTable", 1, [](const var128& n) { return deleteTableFromVersionTable(n, v128("PLAIN")); }},
    {"deleteVersionFromVersionTable", 1,
     [](const var128& n) {
         baseTable t{v128("S"), n, {}, nullptr};
         return deleteVersionFromVersionTable(t, 1);
     }},
    {"insertIntoVersionTable", 1,
     [](const var128& n) {
         // The column array lies at the end of the block, so the size depends on the column count.
         // calloc leaves the fields not set here at zero, and the test frees the block itself
         // after the call.
         decodeBase* cols = static_cast<decodeBase*>(std::calloc(1, decodeBaseSize(1)));
         cols->numCols = 1;
         cols->cols[0].name = v128("A");
         baseTable t{n, v128("PLAIN"), {}, cols};
         int rc = insertIntoVersionTable(snapLSN{}, t, 1);
         std::free(cols);
         return rc;
     }},
    {"insertIntoVersionTable", 1,  // a column name
     [](const var128& n) {
         decodeBase* cols = static_cast<decodeBase*>(std::calloc(1, decodeBaseSize(2)));
         cols->numCols = 2;
         cols->cols[0].name = v128("A");
         // The first column name is valid and the second is not, so a check that looked at the
         // first column alone would fail this row.
         cols->cols[1].name = n;
         baseTable t{v128("S"), v128("PLAIN"), {}, cols};
         int rc = insertIntoVersionTable(snapLSN{}, t, 1);
         std::free(cols);
         return rc;
     }},
    {"isColInTable", 1,
     [](const var128& n) {
         int rc = -1;
         EXPECT_FALSE(isColInTable(v128("A"), v128("S"), n, rc));
         return rc;
     }},
    {"descStoredProc", 1,
     [](const var128& n) {
         var48 q{};
         var132 sub{};
         var128 report = v128("R"), owner = v128("S");
         decodeBase* d = nullptr;
         int* modes = nullptr;
         return descStoredProc(&q, &report, &sub, &owner, &n, &d, &modes, 2);
     }},
};

TEST_P(NameLength, EveryQueryRefusesALengthOver128BeforeAnyStatement) {
    // 129 is the first length over the capacity. 300 would pass as 44 if it were cut to one byte,
    // and 65535, the largest value of the field, would pass as -1 if it were read as a signed
    // 16-bit number.
    for (uint16_t len : {uint16_t{129}, uint16_t{300}, uint16_t{65535}}) {
        const var128 n = longName(len);
        for (const QueryCase& c : kQueries) {
            log.issued.clear();
            EXPECT_EQ(c.run(n), 6005) << c.function << " " << len;
            // For readTabID and 129 this gives "readTabID: a name given with length 129 is longer
            // than 128 characters".
            const std::string want =
                std::string(c.function) + ": a name given with length " + std::to_string(len) +
                " is longer than 128 characters";
            ASSERT_EQ(log.issued.size(), c.messages) << c.function << " " << len << "\n" << describe();
            // The trace-back 589 carries the code first and then the name of the calling step. The
            // size is asserted before the two values are indexed.
            if (c.messages == 2) {
                const std::vector<std::string> m = valuesOf(589);
                ASSERT_GE(m.size(), 2u) << describe();
                EXPECT_EQ(m[0], "6005");
                EXPECT_EQ(m[1], "retrieveTableIdFromDB");
            }
            // Comparing the whole vector also proves that 8999 came exactly once, with this one
            // value.
            EXPECT_EQ(valuesOf(8999), std::vector<std::string>{want}) << describe();
            EXPECT_FALSE(issued(552)) << "no statement ran\n" << describe();
        }
    }
}

TEST_P(NameLength, OtherCountedNamesOfTheProcedureQueryAreCheckedToo) {
    // Each length is one over its own capacity, such as 49 for 48, so a check against a common
    // limit of 128 would miss the receive queue.
    struct Case {
        const char* what;
        int length;
        int capacity;
    } cases[] = {{"subscription", 133, 132}, {"receive queue", 49, 48}, {"report", 129, 128}};
    for (const Case& c : cases) {
        var48 q{};
        var132 sub{};
        var128 report = v128("R"), owner = v128("S"), name = v128("T");
        // The capacity tells which field to spoil; the report is chosen by its label. The other
        // names keep valid lengths, so the message can only be about the one under test.
        if (c.capacity == 132) sub.length = static_cast<uint16_t>(c.length);
        if (c.capacity == 48) q.length = static_cast<uint16_t>(c.length);
        if (std::string(c.what) == "report") report.length = static_cast<uint16_t>(c.length);
        decodeBase* d = nullptr;
        int* modes = nullptr;
        log.issued.clear();
        EXPECT_EQ(descStoredProc(&q, &report, &sub, &owner, &name, &d, &modes, 2), 6005) << c.what;
        EXPECT_EQ(valuesOf(8999), std::vector<std::string>{"descStoredProc: a name given with length " +
                                                           std::to_string(c.length) + " is longer than " +
                                                           std::to_string(c.capacity) + " characters"})
            << c.what << "\n" << describe();
        EXPECT_FALSE(issued(552)) << c.what;
    }
}

TEST_P(NameLength, ALengthOf128IsStillAName) {
    // 128 characters reach the statement (here the failing fault): the check
    // refuses only what is over the capacity.
    var128 n{};
    // Every byte of the data is filled, which leaves no terminating zero: the name has to be taken
    // by its length.
    n.length = 128;
    std::memset(n.data, 'N', sizeof n.data);
    tableID id{};
    // The query must fail, but with the server's error: message 552 shows that the statement was
    // reached.
    EXPECT_NE(readTabID(v128("S"), n, id), 6005);
    EXPECT_FALSE(issued(8999)) << describe();
    EXPECT_TRUE(issued(552)) << describe();
}

INSTANTIATE_TEST_SUITE_P(Models, NameLength, testing::Values(Model::older, Model::object), modelName);

}  // namespace
