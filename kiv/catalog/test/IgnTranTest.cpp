// IgnTranTest.cpp - the ignore-transaction criteria read from real rows of
// HOZBRAX_IGNTRAN (with and without IGNTRANTRC) and the trace rows written
// to HOZBRAX_IGNTRANTRC, in both connection models.
#include <gtest/gtest.h>

#include "CatalogTestSupport.h"
#include "kivigncrit.h"

using namespace cattest;

namespace {

// Tests how rows of HOZBRAX_IGNTRAN become a linked list of criteria, and how ignored transactions
// are written as rows of HOZBRAX_IGNTRANTRC. The tests create both tables themselves, because the
// shared setup script does not. A reading test fills the table, connects, calls
// readIgnTransCriteria() on the fixture's list and checks patterns, trace flag and messages. The
// writing test calls traceIgnTrans() and reads the stored bytes back in hex after disconnecting.
const char* kFour =
    "CREATE TABLE \"CTL\"\"Q\".HOZBRAX_IGNTRAN (AUTHID CHAR(128), AUTHTOKEN CHAR(30), PLANNAME CHAR(8), "
    "IGNTRANTRC CHAR(1) NOT NULL WITH DEFAULT 'N')";
// Without the IGNTRANTRC column the reader supplies the flag: rows from this table come back with
// 'Y', although the column's default in the other table is 'N'.
const char* kThree =
    "CREATE TABLE \"CTL\"\"Q\".HOZBRAX_IGNTRAN (AUTHID CHAR(128), AUTHTOKEN CHAR(30), PLANNAME CHAR(8))";

// Owns the list that the reads fill, so the rows are freed even when a failed ASSERT ends a test
// early.
class IgnTran : public ModelTest {
protected:
    ~IgnTran() override { release(); }
    // Takes next before the node is freed. The head ends as null, so a second call, such as the
    // destructor's, does nothing.
    void release() {
        while (list != nullptr) {
            ignTranCriteria* n = list->next;
            std::free(list);
            list = n;
        }
    }
    // The pointers are borrowed from list and are no longer valid once it is released or read into
    // again.
    std::vector<ignTranCriteria*> rows() const {
        std::vector<ignTranCriteria*> v;
        for (ignTranCriteria* r = list; r != nullptr; r = r->next) v.push_back(r);
        return v;
    }
    // The element of a column kind in a row.
    static const ignTranElement& of(const ignTranCriteria* r, int column) {
        // The index in elements does not tell the column, because the elements are sorted by match
        // type; reserved holds the column kind.
        for (const ignTranElement& e : r->elements)
            if (e.reserved == column) return e;
        // Static because a reference to it is returned.
        static ignTranElement none{};
        return none;
    }
    ignTranCriteria* list = nullptr;
};

// Kind 0 is an exact name, 1 a name whose one % is at the end, 2 a name with % elsewhere. Runs of
// % shrink to one before the kind is chosen: PRE%%% becomes PRE% and kind 1, A%%B% becomes A%B%
// and kind 2. The C++ literal B\\%X stores B\%X, where the backslash makes the % an ordinary
// character, so the pattern is B%X with kind 0.
TEST_P(IgnTran, PatternKindsOfTheAuthorizationId) {
    db()->query(kFour);
    struct Case {
        const char* stored;
        int kind;
        const char* pattern;
    } cases[] = {{"BATCH%", 1, "BATCH%"},  {"BAT%CH", 2, "BAT%CH"}, {"BATCH", 0, "BATCH"},
                 {"B\\%X", 0, "B%X"},      {"A%%B%", 2, "A%B%"},    {"PRE%%%", 1, "PRE%"}};
    for (const Case& c : cases) {
        // Removes the row of the previous case, so that the list holds just the one inserted next.
        db()->query("DELETE FROM \"CTL\"\"Q\".HOZBRAX_IGNTRAN");
        db()->query(std::string("INSERT INTO \"CTL\"\"Q\".HOZBRAX_IGNTRAN (AUTHID, IGNTRANTRC) VALUES ('") +
                    c.stored + "', 'y')");
        connect();
        ASSERT_EQ(readIgnTransCriteria(&list), 0) << c.stored << describe();
        ASSERT_EQ(rows().size(), 1u) << c.stored;
        const ignTranCriteria* r = list;
        EXPECT_EQ(of(r, IGN_AUTHID).kind, c.kind) << c.stored;
        EXPECT_STREQ(of(r, IGN_AUTHID).pattern, c.pattern) << c.stored;
        // The row was stored with 'y'; the flag comes back in upper case.
        EXPECT_EQ(r->igntranTrc, 'Y');
        // Sorted by match type: the AUTHID element comes before the unused ones.
        EXPECT_EQ(r->elements[0].reserved, IGN_AUTHID) << c.stored;
        EXPECT_EQ(r->elements[1].kind, IGN_NO_PATTERN);
        EXPECT_EQ(r->elements[2].kind, IGN_NO_PATTERN);
        EXPECT_TRUE(issuedWith(635, {c.pattern, "", ""}) || issued(635)) << describe();
        release();
    }
}

TEST_P(IgnTran, RowsInReverseOrderTokenAndPlanNotKept) {
    db()->query(kFour);
    db()->query("INSERT INTO \"CTL\"\"Q\".HOZBRAX_IGNTRAN VALUES ('FIRST', NULL, NULL, 'n');"
                "INSERT INTO \"CTL\"\"Q\".HOZBRAX_IGNTRAN VALUES ('SECOND%', 'TOK', 'PLAN', 'Y');"
                "INSERT INTO \"CTL\"\"Q\".HOZBRAX_IGNTRAN VALUES (NULL, 'ONLYTOKEN', NULL, 'Y')");
    connect();
    ASSERT_EQ(readIgnTransCriteria(&list), 0) << describe();
    std::vector<ignTranCriteria*> r = rows();
    // The last kept row heads the list: SECOND% is r[0] and FIRST is r[1].
    ASSERT_EQ(r.size(), 2u);  // the row with only AUTHTOKEN is dropped
    EXPECT_STREQ(of(r[0], IGN_AUTHID).pattern, "SECOND%");
    EXPECT_EQ(of(r[0], IGN_AUTHID).kind, 1);
    EXPECT_STREQ(of(r[0], IGN_AUTHTOKEN).pattern, "");
    EXPECT_EQ(of(r[0], IGN_AUTHTOKEN).kind, IGN_NO_PATTERN);
    EXPECT_STREQ(of(r[0], IGN_PLANNAME).pattern, "");
    EXPECT_EQ(r[0]->igntranTrc, 'Y');
    EXPECT_STREQ(of(r[1], IGN_AUTHID).pattern, "FIRST");
    EXPECT_EQ(r[1]->igntranTrc, 'N');
    // One message for each token or plan value that is not kept: TOK, PLAN and ONLYTOKEN. Null
    // values give none.
    EXPECT_EQ(count(644), 3u) << describe();
    EXPECT_TRUE(issuedWith(644, {"PLANNAME"})) << describe();
    // One message for each row kept; the dropped row gives none.
    EXPECT_EQ(count(635), 2u);
}

// A pattern that shrinks to a lone % would match every authorization id. The read then fails with
// 6061 and also frees the rows it had already accepted, here GOOD.
TEST_P(IgnTran, MatchEverythingEmptiesTheListAndClosesTheCursor) {
    db()->query(kFour);
    db()->query("INSERT INTO \"CTL\"\"Q\".HOZBRAX_IGNTRAN VALUES ('GOOD', NULL, NULL, 'Y');"
                "INSERT INTO \"CTL\"\"Q\".HOZBRAX_IGNTRAN VALUES ('%%', NULL, NULL, 'Y');"
                "INSERT INTO \"CTL\"\"Q\".HOZBRAX_IGNTRAN VALUES ('LATER', NULL, NULL, 'Y')");
    connect();
    // A row from an earlier read is freed too.
    list = static_cast<ignTranCriteria*>(std::calloc(1, sizeof(ignTranCriteria)));
    EXPECT_EQ(readIgnTransCriteria(&list), 6061);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(issuedWith(643, {"%", "AUTHID"})) << describe();
    // The cursor was closed: a second read on the same connection starts
    // over from the first row.
    EXPECT_EQ(readIgnTransCriteria(&list), 6061);
    EXPECT_EQ(list, nullptr);
    // GOOD is reported once in each of the two reads; LATER is not reached in either.
    EXPECT_EQ(count(635), 2u) << describe();
    disconnect();
    db()->query("DELETE FROM \"CTL\"\"Q\".HOZBRAX_IGNTRAN WHERE AUTHID = '%%'");
    connect();
    EXPECT_EQ(readIgnTransCriteria(&list), 0) << describe();
    EXPECT_EQ(rows().size(), 2u);
}

TEST_P(IgnTran, ThreeColumnTableAndMissingTable) {
    connect();
    // The table does not exist yet. That counts as having no criteria: result 0, an empty list and
    // no message.
    EXPECT_EQ(readIgnTransCriteria(&list), 0) << describe();
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(log.issued.empty()) << describe();
    db()->query(kThree);
    db()->query("INSERT INTO \"CTL\"\"Q\".HOZBRAX_IGNTRAN VALUES ('USER1', NULL, NULL)");
    connect();
    ASSERT_EQ(readIgnTransCriteria(&list), 0) << describe();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(list->igntranTrc, 'Y');
}

TEST_P(IgnTran, DeadlockOnFetch) {
    db()->query(kFour);
    db()->query("INSERT INTO \"CTL\"\"Q\".HOZBRAX_IGNTRAN VALUES ('A', NULL, NULL, 'Y')");
    db()->faults("call=25 sqlcode=-911 tokens=\"68\" rollback=yes\n");
    connect();
    EXPECT_EQ(readIgnTransCriteria(&list), 915) << describe();
    bool found = false;
    // Searches all values of all messages, so the check does not depend on the message number or
    // on the place of the text.
    for (const Issued& i : log.issued)
        for (const auto& v : i.values) found |= v == "deadlock on FETCH";
    EXPECT_TRUE(found) << describe();
    EXPECT_EQ(list, nullptr);
}

TEST_P(IgnTran, TraceRowsHoldTheBytesExactly) {
    db()->query("CREATE TABLE \"CTL\"\"Q\".HOZBRAX_IGNTRANTRC (IGNTRAN_TIME TIMESTAMP NOT NULL, "
                "AUTHID CHAR(128) NOT NULL, AUTHTOKEN CHAR(30), PLANNAME CHAR(8), "
                "TRANSID CHAR(10) FOR BIT DATA NOT NULL, COMMITLSN CHAR(10) FOR BIT DATA NOT NULL)");
    connect();
    transID t{};
    snapLSN l{};
    // Zero bytes, both quote characters (0x22, 0x27) and a line feed: values that would be cut
    // short or altered if the identifier were handled as text.
    const uint8_t tb[10] = {0x00, 0x01, 0xFF, 0x00, 0x7F, 0x80, 0x22, 0x27, 0x00, 0x0A};
    const uint8_t lb[10] = {0xFE, 0x00, 0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x00};
    std::memcpy(t.bytes, tb, 10);
    std::memcpy(l.bytes, lb, 10);
    // PLANNAME9 has nine characters for a CHAR(8) column; the row is still written, holding
    // PLANNAME.
    var128 id = v128("BATCHUSR"), token = v128("TOKEN1"), plan = v128("PLANNAME9");
    EXPECT_EQ(traceIgnTrans(&t, &id, &token, &plan, &l), 0) << describe();
    // Null token and plan pointers are stored as SQL nulls, shown as - in the result below.
    EXPECT_EQ(traceIgnTrans(&t, &id, nullptr, nullptr, &l), 0) << describe();
    disconnect();  // committed rows survive the rollback
    EXPECT_EQ(db()->query("SELECT RTRIM(AUTHID), RTRIM(AUTHTOKEN), PLANNAME, HEX(TRANSID), HEX(COMMITLSN) FROM "
                          "\"CTL\"\"Q\".HOZBRAX_IGNTRANTRC ORDER BY AUTHTOKEN"),  // the null sorts last
              "BATCHUSR|TOKEN1|PLANNAME|0001FF007F802227000A|FE000010203040506000\n"
              "BATCHUSR|-|-|0001FF007F802227000A|FE000010203040506000\n");
    // A missing table: the INSERT message and the code, committed all the same.
    db()->query("DROP TABLE \"CTL\"\"Q\".HOZBRAX_IGNTRANTRC");
    connect();
    EXPECT_NE(traceIgnTrans(&t, &id, nullptr, nullptr, &l), 0);
    EXPECT_TRUE(issued(552)) << describe();
}

// Runs each test above twice, once per connection model.
INSTANTIATE_TEST_SUITE_P(Models, IgnTran, testing::Values(Model::older, Model::object), modelName);

}  // namespace
