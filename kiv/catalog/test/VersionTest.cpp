// VersionTest.cpp - the version control tables and the partition-history
// pruning over the control schema CTL"Q, in both connection models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "CatalogTestSupport.h"
#include "kivtabid.h"
#include "kivversion.h"

using namespace cattest;

namespace {

// Values made here differ in byte 9 alone, so a test can tell by that byte which insert an LSN
// came from.
snapLSN lsnOf(uint8_t last) {
    snapLSN l{};
    l.bytes[9] = last;
    l.bytes[5] = 0x41;
    return l;
}

class Version : public ModelTest {
protected:
    // A description of three columns of table S.PLAIN3 at version.
    decodeBase* three(int version) {
        // The caller owns the description and releases it with std::free; the inserts only read it
        // through table().
        decodeBase* d = kivNewDecodeBase(3, "test");
        d->version = version;
        const struct {
            // An odd type means the column is nullable: 485 is a nullable DECIMAL (base type 484)
            // and 449 a nullable VARCHAR (base type 448), while 496 is an INTEGER that takes no
            // nulls.
            const char* name;
            int type, length, scale, codepage;
        } cols[] = {{"ID", 496, 4, 0, 0}, {"AMOUNT", 485, 9, 2, 0}, {"NOTE", 449, 40, 0, 1208}};
        for (int i = 0; i < 3; ++i) {
            d->cols[i].name = v128(cols[i].name);
            d->cols[i].sqltype = cols[i].type;
            d->cols[i].length = cols[i].length;
            d->cols[i].scale = static_cast<int16_t>(cols[i].scale);
            d->cols[i].codepage = cols[i].codepage;
        }
        return d;
    }
    // Only the older model hands over the thread's context record; the object model passes null
    // there. A failed ASSERT leaves this helper alone, and the calling test runs on.
    void commit() { ASSERT_EQ(kivQryCommit(GetParam() == Model::older ? &thread.ctxRecord : nullptr, conn), 0); }
    // Version rows of a table written by the insert, whose CODEPAGE and
    // SCALE are then made null as rows of an older level hold them.
    void olderRows(const char* tableName, std::vector<std::pair<int, decodeBaseCol>> cols) {
        int n = 0;
        // The column count is the highest position plus one, so positions 0, 3 and 6 give a
        // description of 7 columns whose gaps keep what kivNewDecodeBase put there.
        for (auto& c : cols) n = std::max(n, c.first + 1);
        decodeBase* d = kivNewDecodeBase(n, "test");
        d->version = 1;
        for (auto& c : cols) d->cols[c.first] = c.second;
        baseTable t = table(d, 1, 2);
        t.sourceName = v128(tableName);
        ASSERT_EQ(insertIntoVersionTable(lsnOf(3), t, 1), 0) << describe();
        std::free(d);
        // Position 0 keeps its values, so a reader meets complete and incomplete rows in one
        // version. The update is not limited to one table and would also clear other version rows
        // already written.
        db()->query("UPDATE \"CTL\"\"Q\".HOZBRAX_COLVERSION SET CODEPAGE = NULL, SCALE = NULL WHERE POSITION > 0");
    }
    // Scale and codepage stay 0 here, so any other value read back later did not come from the
    // inserted description.
    static decodeBaseCol col(const char* name, int type, int length) {
        decodeBaseCol c{};
        c.name = v128(name);
        c.sqltype = type;
        c.length = length;
        return c;
    }
    // The result points at d without taking it over, so d must outlive the call that uses it. The
    // default ids 5 and 77 are the ones the read-back checks expect.
    baseTable table(decodeBase* d, uint16_t id1 = 5, uint16_t id2 = 77) {
        baseTable t{};
        t.sourceOwner = v128("S");
        t.sourceName = v128("PLAIN3");
        t.tableId = tableID{id1, id2, 0, 0};
        t.columns = d;
        return t;
    }
};

TEST_P(Version, InsertedDescriptionReadsBackEqual) {
    connect();
    decodeBase* d = three(4);
    ASSERT_EQ(insertIntoVersionTable(lsnOf(1), table(d), 1), 0) << describe();
    EXPECT_EQ(db()->query("SELECT TABLEID1, TABLEID2, VERSION, SOURCE_OWNER, SOURCE_NAME FROM \"CTL\"\"Q\".HOZBRAX_TABVERSION"),
              "5|77|4|S|PLAIN3\n");
    // The type is stored in its even form with nullability in a column of its own: 485 becomes 484
    // with Y, and 496 stays 496 with N.
    EXPECT_EQ(db()->query("SELECT POSITION, NAME, TYPE, LENGTH, NULLS, \"DEFAULT\", CODEPAGE, SCALE FROM "
                          "\"CTL\"\"Q\".HOZBRAX_COLVERSION ORDER BY POSITION"),
              "0|ID|496|4|N||0|0\n1|AMOUNT|484|9|Y||0|2\n2|NOTE|448|40|Y||1208|0\n");
    // Version -1 asks for the latest one. With version 4 alone in the tables, both requests must
    // give the same description.
    for (int asked : {-1, 4}) {
        int versionOut = 0;
        tableID id{};
        decodeBase* out = nullptr;
        ASSERT_EQ(descFromVersionTable(v128("S"), v128("PLAIN3"), asked, versionOut, id, &out), 0)
            << asked << describe();
        EXPECT_EQ(versionOut, 4);
        EXPECT_EQ(id.tableid1, 5);
        EXPECT_EQ(id.tableid2, 77);
        tableID expect{5, 77, 0, 0};
        // The expected hash is computed from the same ids, so the check holds whatever the hash
        // function yields.
        kivSetTableHash(expect);
        EXPECT_EQ(id.hash, expect.hash);
        ASSERT_EQ(out->numCols, 3);
        EXPECT_EQ(out->flag, 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(str(out->cols[i].name), str(d->cols[i].name));
            // The reader has to join type and null flag again: 484 with Y must come back as 485.
            EXPECT_EQ(out->cols[i].sqltype, d->cols[i].sqltype);
            EXPECT_EQ(out->cols[i].length, d->cols[i].length);
            EXPECT_EQ(out->cols[i].scale, d->cols[i].scale);
            EXPECT_EQ(out->cols[i].codepage, d->cols[i].codepage);
        }
        std::free(out);
    }
    // The latest of two versions; an unknown version gives 431.
    decodeBase* d5 = three(5);
    // The changed length tells version 5 from version 4, whose NOTE column has length 40.
    d5->cols[2].length = 80;
    ASSERT_EQ(insertIntoVersionTable(lsnOf(2), table(d5), 1), 0);
    int versionOut = 0;
    tableID id{};
    decodeBase* out = nullptr;
    ASSERT_EQ(descFromVersionTable(v128("S"), v128("PLAIN3"), -1, versionOut, id, &out), 0);
    EXPECT_EQ(versionOut, 5);
    EXPECT_EQ(out->cols[2].length, 80);
    std::free(out);
    snapLSN lsn{};
    EXPECT_EQ(getVersionLSN(v128("S"), v128("PLAIN3"), 9, lsn), 431);
    EXPECT_EQ(getVersionLSN(v128("S"), v128("PLAIN3"), 4, lsn), 0);
    // Version 4 was inserted with lsnOf(1) and version 5 with lsnOf(2), so a 1 here shows that the
    // LSN belongs to the version asked for and not to the latest.
    EXPECT_EQ(lsn.bytes[9], 1);
    // Deleting one version, then the table; a table with no rows gives 0.
    EXPECT_EQ(deleteVersionFromVersionTable(table(d), 4), 0) << describe();
    commit();
    EXPECT_EQ(db()->query("SELECT VERSION FROM \"CTL\"\"Q\".HOZBRAX_TABVERSION"), "5\n");
    EXPECT_EQ(deleteTableFromVersionTable(v128("S"), v128("PLAIN3")), 0) << describe();
    commit();
    // Deleting the table must take its column rows along with its version rows.
    EXPECT_EQ(db()->query("SELECT COUNT(*) FROM \"CTL\"\"Q\".HOZBRAX_COLVERSION"), "0\n");
    EXPECT_EQ(deleteTableFromVersionTable(v128("S"), v128("NOSUCH")), 0);
    EXPECT_EQ(getVersionAndVersionLSN(v128("S"), v128("PLAIN3"), versionOut, lsn), 431);
    std::free(d);
    std::free(d5);
}

TEST_P(Version, RowsWithNullCodepageAndScaleAreRepairedFromTheCatalogue) {
    connect();
    // C3 is a nullable DECIMAL and C6 a CHAR; their scale 2 and codepage 1208, expected below,
    // appear nowhere in this input and must come from the live table.
    olderRows("ALLTYPES", {{0, col("C0", 500, 2)}, {3, col("C3", 485, 7)}, {6, col("C6", 452, 4)}});
    int versionOut = 0;
    tableID id{};
    decodeBase* out = nullptr;
    ASSERT_EQ(descFromVersionTable(v128("S"), v128("ALLTYPES"), 1, versionOut, id, &out), 0) << describe();
    ASSERT_EQ(out->numCols, 7);
    EXPECT_EQ(out->cols[3].sqltype, 485);
    EXPECT_EQ(out->cols[3].scale, 2);
    EXPECT_EQ(out->cols[6].codepage, 1208);
    EXPECT_EQ(out->cols[6].scale, 0) << "not DECIMAL";
    std::free(out);
    kivQryCommit(GetParam() == Model::older ? &thread.ctxRecord : nullptr, conn);
    // The repair is written back as well as handed out: after the commit no row holds a null, not
    // even at the positions that olderRows left unnamed.
    EXPECT_EQ(db()->query("SELECT POSITION, CODEPAGE, SCALE FROM \"CTL\"\"Q\".HOZBRAX_COLVERSION ORDER BY POSITION"),
              "0|0|0\n1|0|0\n2|0|0\n3|0|2\n4|0|0\n5|0|0\n6|1208|0\n");
}

TEST_P(Version, RepairWithoutALiveColumnGives602AndUpdatesNothing) {
    connect();
    olderRows("PLAIN", {{0, col("A", 496, 4)}, {5, col("GONE", 496, 4)}});
    int versionOut = 0;
    tableID id{};
    // A marker that is neither null nor a real description, so the check below can show that a
    // failed call leaves the caller's pointer alone. It must never be read or freed.
    decodeBase* out = reinterpret_cast<decodeBase*>(0x10);
    EXPECT_EQ(descFromVersionTable(v128("S"), v128("PLAIN"), 1, versionOut, id, &out), 602);
    EXPECT_EQ(out, reinterpret_cast<decodeBase*>(0x10));
    EXPECT_TRUE(issuedWith(589, {"602", "descWubTable"})) << describe();
    commit();
    // The dash is how the query prints a null: the row is still as olderRows left it.
    EXPECT_EQ(db()->query("SELECT CODEPAGE FROM \"CTL\"\"Q\".HOZBRAX_COLVERSION WHERE NAME = 'GONE'"), "-\n");
}

TEST_P(Version, FailingInsertFollowsTheFailureRule) {
    struct Case {
        const char* rule;
        int result;
        int message;  // 8016 or the database message 552
    };
    // The first rule fails the insert into the version table, the second the one into the column
    // table, so both statements are covered, each with its own return code and message.
    const Case cases[] = {
        {"text=\"INTO \\\"CTL\\\"\\\"Q\\\".HOZBRAX_TABVERSION\" sqlcode=-911 sqlstate=40001 tokens=\"2\"", 915, 8016},
        {"text=\"INTO \\\"CTL\\\"\\\"Q\\\".HOZBRAX_COLVERSION\" sqlcode=-204 sqlstate=42704", 902, 552},
    };
    for (const Case& c : cases) {
        db()->faults(std::string(c.rule) + "\n");
        connect();
        // Without this, a message from the previous pass could satisfy the check of this one.
        log.issued.clear();
        decodeBase* d = three(1);
        // The SQLCA goes to stderr. Googletest allows one capture at a time, so each pass has to
        // end its own with GetCapturedStderr.
        testing::internal::CaptureStderr();
        EXPECT_EQ(insertIntoVersionTable(lsnOf(9), table(d), 1), c.result) << c.rule;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(issued(c.message)) << c.rule << describe();
        EXPECT_NE(err.find("SQL"), std::string::npos) << "the SQLCA printed: " << err;
        std::free(d);
    }
}

TEST_P(Version, PruneKeepsTheNewestOldRowOfEachTable) {
    std::string rows;
    // Table A: 1,200 old rows (LSN 0001 to 1200); table B: one old row and a
    // new one.
    for (int i = 1; i <= 1200; ++i) {
        char lsn[16];
        // Zero padding makes text order equal number order; unpadded, '999' would sort after
        // '1200'.
        std::snprintf(lsn, sizeof lsn, "%04d", i);
        rows += "INSERT INTO \"CTL\"\"Q\".HOZBRAX_PART_HIST VALUES ('" + std::string(lsn) +
                "', CURRENT TIMESTAMP - 2 HOURS, 'S', 'A');";
    }
    // B's old row stays although a newer row exists, because the rule keeps the newest among the
    // old rows. The other row is stamped in the future, so it cannot count as old.
    rows += "INSERT INTO \"CTL\"\"Q\".HOZBRAX_PART_HIST VALUES ('0005', CURRENT TIMESTAMP - 2 HOURS, 'S', 'B');"
            "INSERT INTO \"CTL\"\"Q\".HOZBRAX_PART_HIST VALUES ('0009', CURRENT TIMESTAMP + 2 HOURS, 'S', 'B')";
    db()->query(rows);
    ASSERT_EQ(pKivParm->setParm(25, 30, 3), 0);
    connect();
    EXPECT_EQ(prunePartHistTable(0), 0) << describe();
    EXPECT_EQ(db()->query("SELECT TABNAME, LSN FROM \"CTL\"\"Q\".HOZBRAX_PART_HIST ORDER BY TABNAME, LSN"),
              "A|1200\nB|0005\nB|0009\n");
    // Of A's 1,200 old rows the one with LSN 1200 stays, which leaves 1199 deletions to report.
    EXPECT_TRUE(issuedWith(567, {"1199", "\"CTL\"\"Q\".HOZBRAX_PART_HIST"})) << describe();
    EXPECT_EQ(log.destOf(567), 16) << "the message table only";
    EXPECT_EQ(count(567), 1u) << "no message for a group without deletions";
    // Verbose: by severity.
    db()->query("INSERT INTO \"CTL\"\"Q\".HOZBRAX_PART_HIST VALUES ('0001', CURRENT TIMESTAMP - 2 HOURS, 'S', 'A')");
    // Cleared so that the next check sees the destination of the second run alone. That run has
    // one row to delete, the new 0001 of A, since 1200 is still the newest.
    log.dests.clear();
    EXPECT_EQ(prunePartHistTable(1), 0);
    EXPECT_EQ(log.destOf(567), 1);
}

TEST_P(Version, FailedPruneDeleteGives566AndARollback) {
    // Two old rows are needed: with one, it would be the newest and there would be nothing to
    // delete.
    db()->query("INSERT INTO \"CTL\"\"Q\".HOZBRAX_PART_HIST VALUES ('0001', CURRENT TIMESTAMP - 2 HOURS, 'S', 'A');"
                "INSERT INTO \"CTL\"\"Q\".HOZBRAX_PART_HIST VALUES ('0002', CURRENT TIMESTAMP - 2 HOURS, 'S', 'A')");
    db()->faults("text=\"FOR UPDATE\" sqlcode=-204 sqlstate=42704\n");
    ASSERT_EQ(pKivParm->setParm(25, 0, 3), 0);
    connect();
    int rc = prunePartHistTable(0);
    EXPECT_NE(rc, 0);
    std::vector<std::string> v = valuesOf(566);
    ASSERT_EQ(v.size(), 2u) << describe();
    EXPECT_EQ(v[0], "\"CTL\"\"Q\".HOZBRAX_PART_HIST");
    EXPECT_EQ(v[1], "-204");
    // Both rows are still there, including 0001, which a successful prune would have removed.
    EXPECT_EQ(db()->query("SELECT COUNT(*) FROM \"CTL\"\"Q\".HOZBRAX_PART_HIST"), "2\n");
}

// Each test runs once per connection model, and GetParam() tells the helpers which one.
INSTANTIATE_TEST_SUITE_P(Models, Version, testing::Values(Model::older, Model::object), modelName);

}  // namespace
