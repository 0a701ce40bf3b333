// UtilityLoadTest.cpp - import and load modes and counts, the cross-load
// over a nickname of another alias, commit count, rejected rows, the copy
// target, the export's packages, fault rules and the load query.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "IxfReader.h"
#include "UtilityCalls.h"

using esql::Module;
using utiltest::ExportCall;
using utiltest::ImportCall;
using utiltest::LoadCall;

namespace {

// The tests run import, load, export and load query calls against two databases and compare table
// contents as text. Both SRC and TGT get this table, so a row that crosses over must read the same
// on either side. SetUp exports the SRC rows to t.ixf and leaves the module connected to TGT,
// where a typical test runs its utility, checks the sqlca and the counts, then the rows and the
// message file. The primary key on K lets a second insert of the same key fail, and V and C accept
// nulls.
const char* const kTable = "CREATE TABLE KIV.T (K INTEGER NOT NULL PRIMARY KEY, V VARCHAR(20), C CLOB(1M))";

// Holds one connection module and the rows that the tests start from. A test that needs SRC must
// connect to it itself and go back to TGT before it touches the target through m.
class LoadTest : public utiltest::TwoDatabaseTest {
protected:
    // The base class runs first because inst and files, used below, come from it. A fatal failure
    // here makes googletest skip the test body, so a test never runs on half-built tables.
    void SetUp() override {
        TwoDatabaseTest::SetUp();
        ASSERT_EQ(m.connect("SRC").sqlcode, 0);
        // The five rows mix values and nulls on purpose: row 2 is null in V and C, row 5 only in
        // C. Several tests count on these exact keys and text lengths.
        ASSERT_EQ(utiltest::runAll(m, {kTable, "INSERT INTO KIV.T VALUES (1, 'one', 'c1'), (2, NULL, NULL), "
                                               "(3, 'three', 'c3'), (4, 'four', 'c4'), (5, 'five', NULL)"})
                      .sqlcode,
                  0);
        // The export has to happen while m is still connected to SRC. It writes t.ixf, the input
        // file of the file-based tests below.
        ASSERT_EQ(exportWithLobFiles("t.ixf", "SELECT \"K\", \"V\", \"C\" FROM \"KIV\".\"T\"", "KIVLOB").sqlcode, 0);
        ASSERT_EQ(m.connect("TGT").sqlcode, 0);
        // Keys 100 and 101 do not collide with 1 to 5 and sort after them. An INSERT of the file
        // therefore ends with 7 rows and a REPLACE deletes 2.
        ASSERT_EQ(utiltest::runAll(m, {kTable, "INSERT INTO KIV.T VALUES (100, 'old', 'x'), (101, 'older', NULL)"})
                      .sqlcode,
                  0);
    }
    // Gives one text per row in the order of K. The alias is passed by name instead of using m, so
    // the result does not depend on the database m is connected to.
    std::vector<std::string> target() { return utiltest::tableRows(inst.path(), "TGT", "KIV.T", "K"); }
    std::vector<std::string> source() { return utiltest::tableRows(inst.path(), "SRC", "KIV.T", "K"); }

    Module m;
};

TEST_F(LoadTest, ReplaceLeavesTheSourceRowsAndInsertAddsThem) {
    struct Case { const char* name; bool load; bool replace; uint64_t deleted; };
    const Case cases[] = {{"import REPLACE", false, true, 2},
                          {"import INSERT", false, false, 0},
                          {"load REPLACE", true, true, 2},
                          {"load INSERT", true, false, 0}};
    // Taken before the first case, while the table still holds the rows of SetUp. The reset inside
    // the loop puts the same two rows back, so the copy stays valid for every case.
    const std::vector<std::string> old = target();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset the rows 1 to 5 of the case before would still be there, and an
        // INSERT case would meet its own keys again.
        ASSERT_EQ(utiltest::runAll(m, {"DELETE FROM KIV.T", "INSERT INTO KIV.T VALUES (100, 'old', 'x'), (101, 'older', NULL)"})
                      .sqlcode,
                  0);
        std::string action = std::string(c.replace ? "REPLACE" : "INSERT") + " INTO \"KIV\".\"T\"(\"K\", \"V\", \"C\")";
        zurImportOut counts{};
        sqlca ca;
        if (c.load) {
            LoadCall l = utiltest::loadCall(files + "t.ixf", action, files);
            l.lobPaths = {files};
            ca = l.run();
            // A bytewise copy, so it holds only as long as the load's output structure starts with
            // the same six counts, in the same order and of the same size, as zurImportOut. It
            // lets one set of checks serve both utilities.
            std::memcpy(&counts, &l.out, sizeof counts);  // the same six counts
        } else {
            ImportCall i = utiltest::importCall(files + "t.ixf", action, files);
            i.lobPaths = {files};
            ca = i.run();
            counts = i.out;
        }
        ASSERT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca);
        EXPECT_EQ(counts.oRowsRead, 5u);
        EXPECT_EQ(counts.oRowsSkipped, 0u);
        EXPECT_EQ(counts.oRowsInserted, 5u);
        EXPECT_EQ(counts.oRowsRejected, 0u);
        // Only REPLACE deletes, and it counts the two old rows 100 and 101. The five rows from the
        // file are read, inserted and committed in either mode.
        EXPECT_EQ(counts.oRowsDeleted, c.deleted);
        EXPECT_EQ(counts.oRowsCommitted, 5u);
        std::vector<std::string> expected = source();
        // The old rows go at the end because target() sorts by K: 1 to 5 from the file, then 100
        // and 101.
        if (!c.replace) expected.insert(expected.end(), old.begin(), old.end());
        EXPECT_EQ(target(), expected);
        std::string msg = zurtest::readFile(files + (c.load ? "load.msg" : "import.msg"));
        EXPECT_NE(msg.find("Rows committed: 5\n"), std::string::npos) << msg;
        EXPECT_NE(msg.find("ended with SQLCODE 0 at"), std::string::npos) << msg;
    }
}

TEST_F(LoadTest, CursorLoadReadsAnotherAliasThroughANickname) {
    // Three catalogue rows make up the nickname: NICK.T_SRC names the server SRCSVR and the remote
    // table KIV.T, and the server's DBNAME option names the alias SRC. LOCALSRC is an ordinary
    // table in TGT and gives the second case its single row.
    ASSERT_EQ(utiltest::runAll(m, {"INSERT INTO RURORU.SYSSERVERS (SERVERNAME, SERVERTYPE, SERVERVERSION, WRAPNAME) "
                                   "VALUES ('SRCSVR', 'ZUR/LINUX', '9.7', 'DRDA')",
                                   "INSERT INTO RURORU.SYSSERVEROPTIONS (SERVERNAME, OPTION, SETTING) "
                                   "VALUES ('SRCSVR', 'DBNAME', 'SRC')",
                                   "INSERT INTO RURORU.SYSNICKNAMES (TABSCHEMA, TABNAME, SERVERNAME, REMOTE_SCHEMA, "
                                   "REMOTE_TABLE) VALUES ('NICK', 'T_SRC', 'SRCSVR', 'KIV', 'T')",
                                   "CREATE TABLE KIV.LOCALSRC (K INTEGER, V VARCHAR(20), C CLOB(1M))",
                                   "INSERT INTO KIV.LOCALSRC VALUES (7, 'seven', 'c7')"})
                  .sqlcode,
              0);
    struct Case { const char* name; const char* select; const char* action; uint64_t rows; uint64_t deleted; int total; };
    // The order of the cases matters. The first replaces the rows 100 and 101 by the five remote
    // rows, total 5; the second adds row 7 to what the first left, total 6.
    const Case cases[] = {
        {"nickname of another alias, REPLACE", "SELECT \"K\", \"V\", \"C\" FROM \"NICK\".\"T_SRC\" WHERE K > 0",
         "REPLACE INTO \"KIV\".\"T\"(\"K\", \"V\", \"C\")", 5, 2, 5},
        {"table of the target database, INSERT", "SELECT K, V, C FROM KIV.LOCALSRC",
         "INSERT INTO \"KIV\".\"T\"(\"K\", \"V\", \"C\")", 1, 0, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call gets a select and no input file, so the rows come from a query. A fresh
        // LoadCall for each case keeps the counts of one run out of the next.
        LoadCall l;
        l.select = c.select;
        l.action = c.action;
        l.msgFile = files + "cross.msg";
        sqlca ca = l.run();
        ASSERT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca) << zurtest::readFile(l.msgFile);
        EXPECT_EQ(l.out.oRowsRead, c.rows);
        EXPECT_EQ(l.out.oRowsLoaded, c.rows);
        EXPECT_EQ(l.out.oRowsCommitted, c.rows);
        EXPECT_EQ(l.out.oRowsDeleted, c.deleted);
        EXPECT_EQ(target().size(), static_cast<size_t>(c.total));
    }
    // The rows of the other alias arrived whole (the local row came after).
    std::vector<std::string> t = target(), s = source();
    // Row 7 from LOCALSRC has the highest key and so is the last one. Without it, what remains
    // must equal the five rows of SRC.
    t.pop_back();
    EXPECT_EQ(t, s);
    // Statistics were taken: the catalogue's cardinality is the row count.
    EXPECT_EQ(m.column(1, "SELECT CARD FROM SYSCAT.TABLES WHERE TABSCHEMA = 'KIV' AND TABNAME = 'T'"),
              std::vector<std::string>{"6"});
}

TEST_F(LoadTest, ImportIntoANicknameWritesTheRemoteTable) {
    // The remote table is created in SRC, with row 9 already in it, so that the test can tell an
    // INSERT that adds rows from one that replaces them.
    ASSERT_EQ(m.connect("SRC").sqlcode, 0);
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.T2 (K INTEGER NOT NULL, V VARCHAR(20), C CLOB(1M))",
                                   "INSERT INTO KIV.T2 VALUES (9, 'nine', NULL)"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.connect("TGT").sqlcode, 0);
    // These rows go into the catalogue of TGT, since the import runs there. The nickname leads to
    // SRCSVR, and the server's DBNAME option leads on to SRC.
    ASSERT_EQ(utiltest::runAll(m, {"INSERT INTO RURORU.SYSSERVEROPTIONS (SERVERNAME, OPTION, SETTING) "
                                   "VALUES ('SRCSVR', 'DBNAME', 'SRC')",
                                   "INSERT INTO RURORU.SYSNICKNAMES (TABSCHEMA, TABNAME, SERVERNAME, REMOTE_SCHEMA, "
                                   "REMOTE_TABLE) VALUES ('NICK', 'REMOTE', 'SRCSVR', 'KIV', 'T2')"})
                  .sqlcode,
              0);
    // Kept to show at the end that the import did not touch KIV.T in TGT, the database it was
    // called from.
    const std::vector<std::string> before = target();
    // As a program imports into a nickname: no LOB paths, no LOBSINFILE,
    // write access, INSERT.
    ImportCall i;
    i.file = files + "t.ixf";
    i.action = "INSERT INTO \"NICK\".\"REMOTE\"(\"K\", \"V\", \"C\")";
    i.msgFile = files + "nick.msg";
    i.accessLevel = 2;
    i.lobsInFile = false;
    sqlca ca = i.run();
    ASSERT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca) << zurtest::readFile(i.msgFile);
    EXPECT_EQ(i.out.oRowsInserted, 5u);
    EXPECT_EQ(i.out.oRowsCommitted, 5u);
    // The five rows of SRC.KIV.T must arrive in T2 with their CLOB values, although the call names
    // no LOB paths. Row 9 sorts behind them and must have survived.
    std::vector<std::string> expected = source();
    expected.push_back("integer:9 | text:'nine' | null:NULL");
    EXPECT_EQ(utiltest::tableRows(inst.path(), "SRC", "KIV.T2", "K"), expected);
    EXPECT_EQ(target(), before);
    // The message file names the table behind the nickname and its alias, not the nickname that
    // the action text used.
    EXPECT_NE(zurtest::readFile(i.msgFile).find("Target: \"KIV\".\"T2\" on SRC"), std::string::npos);
}

TEST_F(LoadTest, ImportCommitsAfterEveryCommitCountRows) {
    struct Case { const char* name; int32_t commitCount; int points; };
    // With five rows and a count of 2, commit points are reported after rows 2 and 4. The fifth
    // row is committed at the end without such a line, which gives 2 points but still 5 committed
    // rows. A count of 0 reports none, and a count of 1 reports five.
    const Case cases[] = {{"every 2 rows", 2, 2}, {"no count: once at the end", 0, 0}, {"every row", 1, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportCall i;
        i.file = files + "t.ixf";
        // REPLACE lets each case start over without clearing the table first. With INSERT the
        // second case would run into the keys of the first.
        i.action = "REPLACE INTO \"KIV\".\"T\"";
        i.msgFile = files + "commit.msg";
        i.commitCount = c.commitCount;
        ASSERT_EQ(i.run().sqlcode, 0);
        EXPECT_EQ(i.out.oRowsCommitted, 5u);
        std::string msg = zurtest::readFile(i.msgFile);
        int points = 0;
        // Counts how often the text occurs. The search goes on one character after the last hit,
        // so the same hit is not found twice and the loop ends at npos.
        for (size_t at = msg.find("Commit point: "); at != std::string::npos; at = msg.find("Commit point: ", at + 1))
            ++points;
        EXPECT_EQ(points, c.points) << msg;
        EXPECT_EQ(target(), source());
    }
}

TEST_F(LoadTest, RowsThatTheTargetRefusesAreRejectedAndNamed) {
    // V holds at most 4 characters and no null, and key 4 is taken. Of the file's rows, 'one' and
    // 'five' fit; 'three' has 5 characters, row 2 has a null V, and row 4 has a key that exists
    // already.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.P (K INTEGER NOT NULL PRIMARY KEY, V VARCHAR(4) NOT NULL, C CLOB(1M))",
                                   "INSERT INTO KIV.P VALUES (4, 'x', NULL)"})
                  .sqlcode,
              0);
    ImportCall i;
    i.file = files + "t.ixf";
    i.action = "INSERT INTO \"KIV\".\"P\"";
    i.msgFile = files + "reject.msg";
    i.lobPaths = {files};
    sqlca ca = i.run();
    // Rejected rows do not make the call fail: the code is positive, the state is the warning
    // 01000 and the return value stays 0. A caller that looks only at the return value does not
    // see that rows are left out.
    EXPECT_EQ(ca.sqlcode, 3107);
    EXPECT_EQ(i.result, 0);
    EXPECT_EQ(std::string(ca.sqlstate, 5), "01000");
    EXPECT_EQ(i.out.oRowsRead, 5u);
    EXPECT_EQ(i.out.oRowsInserted, 2u);   // rows 1 and 5
    EXPECT_EQ(i.out.oRowsRejected, 3u);   // 2: NULL into NOT NULL, 3: too long, 4: duplicate key
    EXPECT_EQ(i.out.oRowsCommitted, 2u);
    std::string msg = zurtest::readFile(i.msgFile);
    EXPECT_NE(msg.find("Row 2 was rejected: SQL0407N"), std::string::npos) << msg;
    EXPECT_NE(msg.find("Row 3 was rejected: SQL0302N"), std::string::npos) << msg;
    EXPECT_NE(msg.find("Row 4 was rejected: SQL0803N"), std::string::npos) << msg;
    // Row 4, which was there before, plus the rows 1 and 5.
    EXPECT_EQ(utiltest::tableRows(inst.path(), "TGT", "KIV.P", "K").size(), 3u);
}

// Rows go in by batches of many rows a statement: a batch with a row that
// the table refuses goes in row by row, so only the refused rows are
// rejected, named in the order of the file, by import and load alike.
TEST_F(LoadTest, RefusedRowsAmongManyAreRejectedInOrder) {
    ASSERT_EQ(m.connect("SRC").sqlcode, 0);
    std::string values;
    // Builds one INSERT with 300 rows. Row 70 gets an 8-character text and row 130 a null, both
    // refused later by M2. The others run from 'v1' to 'v300', at most 4 characters, which just
    // fits VARCHAR(4).
    for (int k = 1; k <= 300; ++k) {
        if (k > 1) values += ", ";
        std::string v = k == 70 ? "'too long'" : k == 130 ? "NULL" : "'v" + std::to_string(k % 1000) + "'";
        values += "(" + std::to_string(k) + ", " + v + ")";
    }
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.M (K INTEGER NOT NULL, V VARCHAR(20))",
                                   "INSERT INTO KIV.M VALUES " + values})
                  .sqlcode,
              0);
    ExportCall ex;
    ex.file = files + "m.ixf";
    ex.select = "SELECT K, V FROM KIV.M ORDER BY K";
    ASSERT_EQ(ex.run().sqlcode, 0);
    ASSERT_EQ(ex.rows, 300u);
    ASSERT_EQ(m.connect("TGT").sqlcode, 0);
    // Rows 70 and 130 are refused for their values, rows 100, 200 and 299 because their keys are
    // put into M2 beforehand. The list is in file order, which the search below relies on.
    const char* const rejected[] = {"Row 70 was rejected: SQL0302N", "Row 100 was rejected: SQL0803N",
                                    "Row 130 was rejected: SQL0407N", "Row 200 was rejected: SQL0803N",
                                    "Row 299 was rejected: SQL0803N"};
    ASSERT_EQ(m.immediate("CREATE TABLE KIV.M2 (K INTEGER NOT NULL PRIMARY KEY, V VARCHAR(4) NOT NULL)").sqlcode, 0);
    for (bool load : {false, true}) {
        SCOPED_TRACE(load ? "load" : "import");
        // Import and load must start from the same three keys. Otherwise the load would find the
        // rows that the import has just inserted and reject nearly all of its own.
        ASSERT_EQ(utiltest::runAll(m, {"DELETE FROM KIV.M2",
                                       "INSERT INTO KIV.M2 VALUES (100, 'old'), (200, 'old'), (299, 'old')"})
                      .sqlcode,
                  0);
        const std::string msgFile = files + "many.msg";
        sqlca ca;
        uint64_t inserted, rejectedCount;
        if (load) {
            LoadCall l;
            l.file = ex.file;
            l.action = "INSERT INTO \"KIV\".\"M2\"";
            l.msgFile = msgFile;
            ca = l.run();
            inserted = l.out.oRowsLoaded;
            rejectedCount = l.out.oRowsRejected;
        } else {
            ImportCall i;
            i.file = ex.file;
            i.action = "INSERT INTO \"KIV\".\"M2\"";
            i.msgFile = msgFile;
            ca = i.run();
            inserted = i.out.oRowsInserted;
            rejectedCount = i.out.oRowsRejected;
        }
        EXPECT_EQ(ca.sqlcode, 3107) << utiltest::tokens(ca);
        // 300 rows in the file less the 5 refused ones. One bad row must not take its neighbours
        // with it.
        EXPECT_EQ(inserted, 295u);
        EXPECT_EQ(rejectedCount, 5u);
        const std::string msg = zurtest::readFile(msgFile);
        size_t last = 0;
        for (const char* line : rejected) {
            size_t at = msg.find(line);
            ASSERT_NE(at, std::string::npos) << line << "\n" << msg;
            // Each message has to stand further down the file than the one before, which proves
            // the order and not just the presence.
            EXPECT_GT(at, last) << line;
            last = at;
        }
        const std::vector<std::string> rows = utiltest::tableRows(inst.path(), "TGT", "KIV.M2", "K");
        // 295 inserted rows and the 3 old ones. Key 100 sits at index 98, because 99 keys are
        // smaller and row 70 is missing from them; it must still say 'old'. Row 300 shows that
        // rows after the last refused one went in.
        ASSERT_EQ(rows.size(), 298u);
        EXPECT_NE(rows.front().find("'v1'"), std::string::npos) << rows.front();
        EXPECT_NE(rows[98].find("'old'"), std::string::npos) << rows[98];
        EXPECT_NE(rows.back().find("'v300'"), std::string::npos) << rows.back();
    }
}

TEST_F(LoadTest, CopyTargetNeedsALogArchive) {
    const std::vector<std::string> before = target();
    std::string copies = files + "copies/";
    mkdir(copies.c_str(), 0755);
    LoadCall l;
    l.file = files + "t.ixf";
    l.action = "REPLACE INTO \"KIV\".\"T\"";
    l.msgFile = files + "copy.msg";
    l.copyPath = copies;
    // The first run meets LOGRETAIN=0 and must fail before REPLACE has deleted anything, so the
    // target rows stay as they were. The return value and the sqlca carry the same code.
    sqlca ca = l.run();
    EXPECT_EQ(ca.sqlcode, -3522);
    EXPECT_EQ(l.result, -3522);
    EXPECT_EQ(target(), before);
    EXPECT_NE(zurtest::readFile(l.msgFile).find("SQL3522N"), std::string::npos);

    std::string cfg = inst.path() + "/databases/TGT/db.cfg";
    std::string text = zurtest::readFile(cfg);
    // Both texts are 11 characters long, so the rest of the file keeps its place. The entry has to
    // be in db.cfg: if find gave npos, replace would throw std::out_of_range.
    text.replace(text.find("LOGRETAIN=0"), 11, "LOGRETAIN=1");
    zurtest::writeFile(cfg, text);
    // The same call again, without a new CONNECT, so the changed setting has to take effect on the
    // connection that is already open.
    ca = l.run();
    ASSERT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca);
    EXPECT_EQ(target(), source());
    // The copy image holds the loaded rows.
    std::vector<std::string> images;
    // Looking backwards from position 0 makes rfind match only at the start of a name, so other
    // entries of the folder are passed over. An image is named after database, schema and table,
    // followed by a further part.
    DIR* d = opendir(copies.c_str());
    while (dirent* e = readdir(d))
        if (std::string(e->d_name).rfind("TGT.KIV.T.", 0) == 0) images.push_back(e->d_name);
    closedir(d);
    ASSERT_EQ(images.size(), 1u);
    // The image is itself an IXF file, so the ordinary reader opens it. Reading goes on until
    // readRow is no longer ok, and the count must be the 5 loaded rows.
    zurixf::IxfReader r;
    ASSERT_TRUE(r.open(copies + images[0]).ok());
    std::vector<zurixf::IxfValue> row;
    uint64_t n = 0;
    while (r.readRow(row).ok()) ++n;
    EXPECT_EQ(n, 5u);
}

TEST_F(LoadTest, ExportUnderAPackageSetNeedsItsPackagesThere) {
    ASSERT_EQ(m.connect("SRC").sqlcode, 0);
    // The list joins the names of two bind files with a plus sign. Each of the bind files names
    // the collection NULLID, its package and a token.
    zurtest::writeFile(inst.path() + "/bnd/zurubind.lst", "zurexpu.bnd+zurimpu.bnd\n");
    zurtest::writeFile(inst.path() + "/bnd/zurexpu.bnd", "ZURBND 1\nPACKAGE NULLID ZUREXPU EXPTOKEN\n");
    zurtest::writeFile(inst.path() + "/bnd/zurimpu.bnd", "ZURBND 1\nPACKAGE NULLID ZURIMPU IMPTOKEN\n");
    ExportCall ex;
    ex.file = files + "pk.ixf";
    ex.select = "SELECT \"K\" FROM \"KIV\".\"T\"";
    ex.msgFile = files + "pk.msg";
    // From here on the export looks for its packages in the collection KIV. Nothing is bound there
    // yet, so the run ends with -2019, names KIV as the token and creates no output file.
    ASSERT_EQ(m.immediate("SET CURRENT PACKAGESET = 'KIV'").sqlcode, 0);
    sqlca ca = ex.run();
    EXPECT_EQ(ca.sqlcode, -2019);
    EXPECT_EQ(utiltest::tokens(ca), "KIV");
    struct stat st;
    EXPECT_NE(stat(ex.file.c_str(), &st), 0);
    // Bound into the collection with WAIT FOR OUTCOME, the export runs.
    struct { sqlopt_header h; sqlopt_option o[2]; } opts{};
    // The name is given by length and needs no terminating null. Only the address of coll goes
    // into the options, so it has to live until the bind call has returned.
    pkgCollection coll{};
    coll.length = 3;
    std::memcpy(coll.name, "KIV", 3);
    // The local structure has the layout of sqlopt with room for two options. Both counts in the
    // header must match that number, as the cast to sqlopt hides the real array size from the
    // callee.
    opts.h.allocated = 2;
    opts.h.used = 2;
    opts.o[0] = {SQL_CONCURRENTACCESSRESOLUTION_OPT, 0, 1};
    opts.o[1] = {SQL_COLLECTION_OPT, 0, reinterpret_cast<uint64_t>(&coll)};
    // The @ marks the name as a list of bind files, so one call binds both packages. The
    // collection option puts them into KIV instead of the NULLID written in the files.
    ASSERT_EQ(sqlabndx("@zurubind.lst", nullptr, reinterpret_cast<sqlopt*>(&opts), &ca), 0);
    ca = ex.run();
    EXPECT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca);
    EXPECT_EQ(ex.rows, 5u);
    // Under NULLID nothing is checked.
    ASSERT_EQ(m.immediate("SET CURRENT PACKAGESET = 'NULLID'").sqlcode, 0);
    EXPECT_EQ(ex.run().sqlcode, 0);
}

TEST_F(LoadTest, FaultRulesAnswerForTheUtilities) {
    struct Case { const char* name; const char* rule; bool load; int sqlcode; const char* state; };
    // Each rule picks the call by another property: number, package name, entry point or action
    // text. Only the second rule gives a state itself; for the others the expected state has to
    // follow from the code, such as 40001 for -911 and 08001 for -30081.
    const Case cases[] = {
        {"load by call number", "call=103 sqlcode=-3522", true, -3522, "58004"},
        {"import by name", "package=zurImport sqlcode=-911 sqlstate=40001 tokens=\"68\"", false, -911, "40001"},
        {"load by its entry point as the call", "call=zurLoad sqlcode=-911", true, -911, "40001"},
        {"load by action text", "text=\"INTO \\\"KIV\\\"\" sqlcode=-30081", true, -30081, "08001"}};
    const std::vector<std::string> before = target();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writing the file anew leaves a single rule in force for each case, so the rule of the
        // case before cannot answer.
        zurtest::writeFile(inst.path() + "/faults", std::string(c.rule) + "\n");
        ASSERT_EQ(m.connect("TGT").sqlcode, 0);  // the rules are read at CONNECT
        sqlca ca;
        if (c.load) {
            LoadCall l;
            l.file = files + "t.ixf";
            l.action = "REPLACE INTO \"KIV\".\"T\"";
            ca = l.run();
            EXPECT_EQ(l.result, c.sqlcode);
        } else {
            ImportCall i;
            i.file = files + "t.ixf";
            i.action = "REPLACE INTO \"KIV\".\"T\"";
            ca = i.run();
            EXPECT_EQ(i.result, c.sqlcode);
        }
        EXPECT_EQ(ca.sqlcode, c.sqlcode);
        EXPECT_EQ(std::string(ca.sqlstate, 5), c.state);
        // The actions are all REPLACE, so a utility that did any work before the fault would show
        // here as missing or new rows.
        EXPECT_EQ(target(), before);
    }
}

TEST_F(LoadTest, LoadQueryTellsTheTableState) {
    // The UPDATE turns TX1 into a type-1 index directly in the catalogue, and KIV.U keeps an index
    // as CREATE INDEX made it. The two tables therefore differ in the state that the query
    // reports.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE INDEX KIV.TX1 ON KIV.T (V)", "CREATE TABLE KIV.U (K INTEGER)",
                                   "CREATE INDEX KIV.UX1 ON KIV.U (K)",
                                   "UPDATE RURORU.SYSINDEXES SET INDEXTYPE = 'TYP1' WHERE NAME = 'TX1'"})
                  .sqlcode,
              0);
    struct Case { const char* name; const char* table; int sqlcode; uint32_t state; };
    const Case cases[] = {{"type-1 index", "KIV.T", 0, 0x400}, {"regular indexes only", "KIV.U", 0, 0},
                          {"no such table", "KIV.NONE", -204, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurLoadQueryOut out{};
        // Filled with a value that no case expects, so the call has to write the field itself.
        // That includes the missing table, where 0 is expected next to -204.
        out.oTableState = 0xFFFF;
        std::string msgFile = files + "zurIdentifyType1.OUT";
        // The structure holds only pointers to out and to the text of msgFile. Both are locals
        // that outlive the call, which a temporary string would not.
        zurLoadQueryStruct q{0, c.table, 0, &out, msgFile.c_str()};
        sqlca ca;
        zurLoadQuery(ZUR_UTIL_VERSION_8010000, &q, &ca);
        EXPECT_EQ(ca.sqlcode, c.sqlcode);
        EXPECT_EQ(out.oTableState, c.state);
    }
}

}  // namespace
