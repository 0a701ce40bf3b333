// UtilityRoundTripTest.cpp - export to IXF and import into another
// database: every column type with nulls, long strings and LOBs; the IXF
// fields at their fixed offsets; LOB values packed into LOB files, and LOB
// files of one value each read back alike.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "IxfReader.h"
#include "IxfWriter.h"
#include "UtilityCalls.h"

using esql::Module;
using utiltest::ExportCall;
using utiltest::ImportCall;

namespace {

// The tests write rows to IXF files, read them back and compare the results as text or byte by
// byte. Most connect to SRC, create and export a table, then connect to TGT, create the same table
// and import into it; others open the file itself and check its fields. This table, used by the
// first test, covers the column types in one row. Every column but K may be null, which allows a
// row that consists of the key alone.
const char* const kAllTypesTable =
    "CREATE TABLE KIV.ALLT (K INTEGER NOT NULL PRIMARY KEY, S SMALLINT, B BIGINT, D DECIMAL(12,2), "
    "D0 DECIMAL(10,0), DL DECIMAL(31,10), R REAL, F DOUBLE, DF DECFLOAT, C CHAR(8), VC VARCHAR(32000), "
    "LV LONG VARCHAR, CB CLOB(1M), BB BLOB(1M), DB DBCLOB(1000), G GRAPHIC(4), VG VARGRAPHIC(20), "
    "DT DATE, TM TIME, TS TIMESTAMP, X XML, CBD CHAR(4) FOR BIT DATA, VBD VARCHAR(10) FOR BIT DATA)";

// Serves the INSERT statements, the export's select and the import's column list, so all three
// agree on the order. The value lists in fill() follow it position by position; a column added
// here needs a value in both full rows.
const char* const kAllColumns =
    "K, S, B, D, D0, DL, R, F, DF, C, VC, LV, CB, BB, DB, G, VG, DT, TM, TS, X, CBD, VBD";

// Gives n bytes as 2n hexadecimal digits for use in an X'' literal. Byte i is (i * 7 + 3) modulo
// 256, so the text starts 030A11. As 7 is odd, the pattern runs through all 256 byte values before
// it repeats, and a shifted or cut value is noticed.
std::string hexBytes(size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (size_t i = 0; i < n; ++i) {
        unsigned v = static_cast<unsigned>((i * 7 + 3) & 0xFF);
        h += digits[v >> 4];
        h += digits[v & 15];
    }
    return h;
}

class RoundTripTest : public utiltest::TwoDatabaseTest {
protected:
    // Creates the table in SRC and fills three rows. Row 1 has ordinary and extreme values, such
    // as the smallest SMALLINT and a leap day. Row 2 is null except for its key. Row 3 has long
    // values, empty strings, blanks and the first and last dates. A failed ASSERT leaves only this
    // method, not the test that called it.
    void fill(Module& m) {
        ASSERT_EQ(m.connect("SRC").sqlcode, 0);
        // The 32000 characters in VC fill that column to its declared limit, and the CLOB of
        // 200000 is far longer than any VARCHAR here. They test how long values are carried,
        // inline as well as in LOB files.
        sqlca ca = utiltest::runAll(
            m, {kAllTypesTable,
                "INSERT INTO KIV.ALLT (" + std::string(kAllColumns) +
                    ") VALUES (1, -32768, 9223372036854775807, -12.5, 42, 123456789012345678901.0123456789, 1.5, "
                    "0.1, 1.25, 'ABCDEFGH', 'short', 'long varchar', 'clob text', X'00FF10', 'd b c l ', "
                    "'grä', 'v g ', '2024-02-29', '12.34.56', '2024-02-29-12.34.56.123456', '<a>x</a>', "
                    "X'01020304', X'FF00')",
                "INSERT INTO KIV.ALLT (K) VALUES (2)",
                "INSERT INTO KIV.ALLT (" + std::string(kAllColumns) +
                    ") VALUES (3, 7, -1, 0, -7, 0.5, -2.25, 1e300, -3, '        ', REPEAT('v', 32000), "
                    "REPEAT('L', 30000), REPEAT('c', 200000), X'" + hexBytes(3000) + "', '', '    ', '', "
                    "'0001-01-01', '00.00.00', '9999-12-31-23.59.59.999999', '', X'00000000', X'')"});
        ASSERT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca);
    }
};

TEST_F(RoundTripTest, EveryColumnTypeWithNullsAndLongValuesComesBackIdentical) {
    struct Case { const char* name; bool lobsInFile; };
    const Case cases[] = {{"LOBs inline", false}, {"LOBs in files", true}};
    Module m;
    fill(m);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before ended with a connection to TGT, so the export has to go back to SRC
        // first.
        ASSERT_EQ(m.connect("SRC").sqlcode, 0);
        ExportCall ex;
        ex.file = files + (c.lobsInFile ? "lobs.ixf" : "inline.ixf");
        ex.select = std::string("SELECT ") + kAllColumns + " FROM \"KIV\".\"ALLT\"";
        ex.msgFile = files + "export.msg";
        ex.lobsInFile = c.lobsInFile;
        // Paths and base names for LOB files are given only when the values leave the IXF file. In
        // the other case the LOB values travel inside it.
        if (c.lobsInFile) {
            ex.lobPaths = {files};
            ex.lobNames = {"ALLT"};
        }
        sqlca ca = ex.run();
        ASSERT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca) << zurtest::readFile(ex.msgFile);
        EXPECT_EQ(ex.rows, 3u);
        EXPECT_NE(zurtest::readFile(ex.msgFile).find("Rows exported: 3\n"), std::string::npos);

        ASSERT_EQ(m.connect("TGT").sqlcode, 0);
        // The result is ignored on purpose, as the first pass has no such table to drop. From the
        // second pass on, the drop makes room for the CREATE below.
        m.immediate("DROP TABLE KIV.ALLT");  // left by the case before, if any
        ASSERT_EQ(utiltest::runAll(m, {kAllTypesTable}).sqlcode, 0);
        ImportCall im = utiltest::importCall(ex.file, "INSERT INTO \"KIV\".\"ALLT\"(" + std::string(kAllColumns) + ")", files);
        // The import needs the folder that the export wrote to, or it could not find the LOB files
        // that the cells refer to.
        if (c.lobsInFile) im.lobPaths = {files};
        ca = im.run();
        ASSERT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca) << zurtest::readFile(im.msgFile);
        EXPECT_EQ(im.out.oRowsRead, 3u);
        EXPECT_EQ(im.out.oRowsInserted, 3u);
        EXPECT_EQ(im.out.oRowsCommitted, 3u);
        EXPECT_EQ(im.out.oRowsRejected, 0u);
        auto source = utiltest::tableRows(inst.path(), "SRC", "KIV.ALLT", "K");
        auto target = utiltest::tableRows(inst.path(), "TGT", "KIV.ALLT", "K");
        // Checked with ASSERT because source[1] is read below. It also keeps two empty results
        // from passing as equal.
        ASSERT_EQ(source.size(), 3u);
        EXPECT_EQ(source, target);
        // Index 1 is the row with key 2. This makes sure that the nulls were really there to be
        // carried.
        EXPECT_NE(source[1].find("null:NULL"), std::string::npos);
    }
}

// Walks the records of an IXF file: (offset, length field, type).
struct Record { size_t at; size_t length; char type; };
// The six digits of the length do not count themselves, but do count the type character after
// them. A record with length 21 therefore takes 27 bytes, and the next one starts 27 further on.
// The loop needs 7 bytes to go on; a shorter rest, or a length that points past the end, fails the
// final comparison with the file size.
std::vector<Record> records(const std::string& f) {
    std::vector<Record> r;
    size_t at = 0;
    while (at + 7 <= f.size()) {
        size_t len = std::stoul(f.substr(at, 6));
        r.push_back({at, len, f[at + 6]});
        at += 6 + len;
    }
    EXPECT_EQ(at, f.size());
    return r;
}

TEST_F(RoundTripTest, IxfFieldsSitAtTheirOffsets) {
    Module m;
    ASSERT_EQ(m.connect("SRC").sqlcode, 0);
    // V may be null and N may not, so the two VARCHAR columns show both layouts: with and without
    // a null indicator. The second row has a null V and an empty N.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.DL (K INTEGER NOT NULL, V VARCHAR(20), N VARCHAR(5) NOT NULL)",
                                   "INSERT INTO KIV.DL VALUES (7, 'hello', 'abc'), (8, NULL, '')"})
                  .sqlcode,
              0);
    ExportCall ex;
    ex.file = files + "dl.ixf";
    ex.select = "SELECT \"K\", \"V\", \"N\" FROM \"KIV\".\"DL\" ORDER BY K";
    ASSERT_EQ(ex.run().sqlcode, 0);
    std::string f = zurtest::readFile(ex.file);
    std::vector<Record> recs = records(f);
    // Column descriptors: nullable flag at 266, SQL type at 272, data record
    // id at 290, position at 293.
    struct Col { const char* name; char nullable; const char* type; const char* record; const char* position; };
    // K takes the 4 bytes at positions 1 to 4 of the first data record, so V starts at 5. N is
    // placed in data record 002 and counts from 1 again. V and N share the type 448, so only the
    // flag tells which of them may be null.
    const Col cols[] = {{"K", 'N', "496", "001", "000001"},
                        {"V", 'Y', "448", "001", "000005"},
                        {"N", 'N', "448", "002", "000001"}};
    std::vector<Record> cdesc, data;
    // Each record must start with a digit, the first of its length field. The walk also sorts out
    // the column descriptors and data records and keeps their file order, which the indexes below
    // depend on.
    for (const auto& r : recs) {
        ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(f[r.at])));
        if (r.type == 'C') cdesc.push_back(r);
        if (r.type == 'D') data.push_back(r);
    }
    ASSERT_EQ(cdesc.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(cols[i].name);
        const char* c = f.data() + cdesc[i].at;
        EXPECT_EQ(c[266], cols[i].nullable);
        EXPECT_EQ(std::string(c + 272, 3), cols[i].type);
        EXPECT_EQ(std::string(c + 290, 3), cols[i].record);
        EXPECT_EQ(std::string(c + 293, 6), cols[i].position);
    }
    // Rows: two data records each; a column at position p starts at 13 + p.
    ASSERT_EQ(data.size(), 4u);
    // Positions count from 1, behind 14 bytes of length, type, id and reserved space, hence the 13
    // + p. V at position 5 has its null indicator at offset 18, its length at 20 and its text at
    // 22 to 26, and so ends the 27 bytes of the record.
    const char* d1 = f.data() + data[0].at;
    EXPECT_EQ(std::string(d1 + 7, 3), "001");
    // The expected bytes contain nulls, so the string is built with an explicit length. Without it
    // the text would end at the first zero byte.
    EXPECT_EQ(std::string(d1 + 14, 4), std::string("\0\0\0\x07", 4));           // K = 7, big-endian
    EXPECT_EQ(std::string(d1 + 13 + 5, 2), std::string("\0\0", 2));             // V not null
    EXPECT_EQ(std::string(d1 + 13 + 7, 2), std::string("\0\x05", 2));          // length 5, MSB first
    EXPECT_EQ(std::string(d1 + 13 + 9, 5), "hello");
    EXPECT_EQ(data[0].length, 21u);  // type, id, reserved (8), K (4), V: indicator, length, "hello" (9)
    const char* d2 = f.data() + data[1].at;
    EXPECT_EQ(std::string(d2 + 7, 3), "002");
    // The length of N stands at offset 14 right away, where V has its indicator first. The literal
    // is split after \x03 because a, b and c are hexadecimal digits and would otherwise become
    // part of the escape.
    EXPECT_EQ(std::string(d2 + 14, 5), std::string("\0\x03" "abc", 5));        // N: no null indicator
    // The third data record is the first one of the second row, as each row takes two.
    const char* d3 = f.data() + data[2].at;
    EXPECT_NE(std::string(d3 + 13 + 5, 2), std::string("\0\0", 2));             // V is null
}

// Expression columns are described by the engine's types, whatever their
// first row holds: the column records of the file say INTEGER for SUM and
// AVG of INTEGER, DECIMAL(31,s) for SUM and AVG of DECIMAL(p,s), and
// DECIMAL(31,31-p+s) for a DECIMAL(p,s) divided by an integer, also over an
// empty table and when the first row is null.
TEST_F(RoundTripTest, ExpressionColumnsAreDescribedByTheirDerivedTypes) {
    Module m;
    ASSERT_EQ(m.connect("SRC").sqlcode, 0);
    // Row 1 is null in all columns but K, so the type of a column cannot be read off its first
    // value. EMPTY offers no value at all.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.E (K INTEGER NOT NULL, I INTEGER, S SMALLINT, B BIGINT, "
                                   "D DECIMAL(9,2), A DECIMAL(5,2))",
                                   "CREATE TABLE KIV.EMPTY (I INTEGER, S SMALLINT, B BIGINT, D DECIMAL(9,2))",
                                   "INSERT INTO KIV.E VALUES (1, NULL, NULL, NULL, NULL, NULL), "
                                   "(2, 1, 1, 1, 1.25, 5.00), (3, 2, 4, 2, 2.50, 500.00)"})
                  .sqlcode,
              0);
    // Column descriptors: nullable flag at 266, SQL type at 272, length at
    // 275 (10 digits; of a decimal scale * 256 + precision), precision at
    // 285, scale at 288.
    struct Col { const char* type; const char* length; const char* precision; const char* scale; };
    // For these types the length field is the size in bytes, and precision and scale are zero.
    // Only the decimal columns in the cases below use the last two fields.
    const Col integer{"496", "0000000004", "000", "00"}, smallint{"500", "0000000002", "000", "00"},
        bigint{"492", "0000000008", "000", "00"};
    struct Case {
        const char* select;
        std::vector<Col> cols;
        std::vector<std::string> firstRow;  // the values of the first row as text ("-" null)
    };
    // The decimal length 543 is 2 * 256 + 31, for precision 31 and scale 2. For A/3 the scale is
    // 31 - 5 + 2 = 28, so the length is 28 * 256 + 31 = 7199. The averages skip nulls and are cut,
    // not rounded: (1 + 2) / 2 gives 1, and 3.75 / 2 gives 1.87. COUNT(*) includes the null row
    // and gives 3.
    const Case cases[] = {
        {"SELECT SUM(I), AVG(I), SUM(B), AVG(S), SUM(D), AVG(D), COUNT(*) FROM KIV.EMPTY",
         {integer, integer, bigint, smallint, {"484", "0000000543", "031", "02"}, {"484", "0000000543", "031", "02"},
          integer},
         {"-", "-", "-", "-", "-", "-", "0"}},
        {"SELECT SUM(I), AVG(I), SUM(B), AVG(S), SUM(D), AVG(D), COUNT(*) FROM KIV.E",
         {integer, integer, bigint, smallint, {"484", "0000000543", "031", "02"}, {"484", "0000000543", "031", "02"},
          integer},
         {"3", "1", "3", "2", "3.75", "1.87", "3"}},
        {"SELECT A/3, I*2, S+S FROM KIV.E ORDER BY K",
         {{"484", "0000007199", "031", "28"}, integer, integer},
         {"-", "-", "-"}},
    };
    // Numbers the output files from 1. The check after the loop opens expr3.ixf, so the division
    // has to stay the third case.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        ExportCall ex;
        ex.file = files + "expr" + std::to_string(++n) + ".ixf";
        ex.select = c.select;
        sqlca ca = ex.run();
        ASSERT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca);
        std::string f = zurtest::readFile(ex.file);
        std::vector<Record> cdesc;
        for (const auto& r : records(f))
            if (r.type == 'C') cdesc.push_back(r);
        ASSERT_EQ(cdesc.size(), c.cols.size());
        for (size_t i = 0; i < cdesc.size(); ++i) {
            SCOPED_TRACE(i);
            const char* d = f.data() + cdesc[i].at;
            // Every column is expected to be marked as nullable here, COUNT(*) included, although
            // its value is never null.
            EXPECT_EQ(d[266], 'Y');
            EXPECT_EQ(std::string(d + 272, 3), c.cols[i].type);
            EXPECT_EQ(std::string(d + 275, 10), c.cols[i].length);
            EXPECT_EQ(std::string(d + 285, 3), c.cols[i].precision);
            EXPECT_EQ(std::string(d + 288, 2), c.cols[i].scale);
        }
        zurixf::IxfReader r;
        ASSERT_TRUE(r.open(ex.file).ok());
        std::vector<zurixf::IxfValue> row;
        ASSERT_TRUE(r.readRow(row).ok());
        ASSERT_EQ(row.size(), c.firstRow.size());
        for (size_t i = 0; i < row.size(); ++i) {
            // Integers are turned into digits, and other kinds are taken as the bytes they carry,
            // which for decimals is already text. The dash stands for null and keeps it apart from
            // an empty value.
            std::string v = row[i].isNull() ? "-"
                            : row[i].kind() == zurixf::IxfValue::Kind::integer ? std::to_string(row[i].integer())
                                                                               : row[i].bytes();
            EXPECT_EQ(v, c.firstRow[i]) << "column " << i;
        }
    }
    // One scale for the whole column: 5.00/3 and 500.00/3 both have 28
    // fraction digits.
    zurixf::IxfReader r;
    ASSERT_TRUE(r.open(files + "expr3.ixf").ok());
    std::vector<zurixf::IxfValue> row;
    std::vector<std::string> quotients;
    while (r.readRow(row).ok()) quotients.push_back(row[0].isNull() ? "-" : row[0].bytes());
    // 500.00/3 has 3 digits before the point and 28 after it, which uses up the precision of 31
    // exactly. Both quotients end in 6, so the last digit is cut and not rounded up.
    EXPECT_EQ(quotients, (std::vector<std::string>{"-", "1.6666666666666666666666666666",
                                                   "166.6666666666666666666666666666"}));
}

TEST_F(RoundTripTest, LobValuesArePackedIntoALobFileAndComeBack) {
    Module m;
    ASSERT_EQ(m.connect("SRC").sqlcode, 0);
    // Nulls are spread over both LOB columns, so the packed file has to skip them without leaving
    // gaps or moving the values that follow.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.L (K INTEGER NOT NULL, C CLOB(1M), B BLOB(1M))",
                                   "INSERT INTO KIV.L VALUES (1, 'one', X'01'), (2, NULL, X'0202'), "
                                   "(3, 'three', NULL), (4, 'four', X'04040404')"})
                  .sqlcode,
              0);
    std::string a = files + "a/", b = files + "b/";
    mkdir(a.c_str(), 0755);
    mkdir(b.c_str(), 0755);
    ExportCall ex;
    ex.file = files + "l.ixf";
    ex.select = "SELECT \"K\", \"C\", \"B\" FROM \"KIV\".\"L\" ORDER BY K";
    ex.lobsInFile = true;
    // Two paths and two base names are offered, but the few bytes of this table all go to the
    // first of each. The check further down confirms that nothing was started on the second path.
    ex.lobPaths = {a, b};
    ex.lobNames = {"KIVLOB0", "KIVLOB1"};
    ASSERT_EQ(ex.run().sqlcode, 0);
    // The non-null LOB values in row order, one after the other in the first
    // LOB file on the first path; each cell names its offset and length.
    EXPECT_EQ(zurtest::readFile(a + "KIVLOB0.001"), "one\x01\x02\x02three" "four\x04\x04\x04\x04");
    struct stat st;
    EXPECT_NE(stat((b + "KIVLOB0.002").c_str(), &st), 0);
    const std::string ixf = zurtest::readFile(ex.file);
    // A reference reads file, offset, length and a slash. The values are 3, 1, 2, 5, 4 and 4 bytes
    // long, so the offsets are 0, 3, 4, 6, 11 and 15, each the sum of the lengths before it.
    for (const char* ref : {"KIVLOB0.001.0.3/", "KIVLOB0.001.3.1/", "KIVLOB0.001.4.2/", "KIVLOB0.001.6.5/",
                            "KIVLOB0.001.11.4/", "KIVLOB0.001.15.4/"})
        EXPECT_NE(ixf.find(ref), std::string::npos) << ref;

    ASSERT_EQ(m.connect("TGT").sqlcode, 0);
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.L (K INTEGER NOT NULL, C CLOB(1M), B BLOB(1M))"}).sqlcode, 0);
    ImportCall im;
    im.file = ex.file;
    im.action = "INSERT INTO \"KIV\".\"L\"(\"K\", \"C\", \"B\")";
    im.lobPaths = {a, b};
    ASSERT_EQ(im.run().sqlcode, 0);
    EXPECT_EQ(utiltest::tableRows(inst.path(), "TGT", "KIV.L", "K"),
              utiltest::tableRows(inst.path(), "SRC", "KIV.L", "K"));
}

// Import and load read LOB files of both forms: many values a file (as the
// export writes them) and one value a file (older exports), and give the
// same table from either.
TEST_F(RoundTripTest, ImportAndLoadOfPackedAndOneLobAFileGiveTheSameTable) {
    Module m;
    ASSERT_EQ(m.connect("SRC").sqlcode, 0);
    // This local list hides the fixture's fill() for the rest of the test.
    std::vector<std::string> fill = {"CREATE TABLE KIV.L (K INTEGER NOT NULL, C CLOB(1M), B BLOB(1M))"};
    // C is null for every fourth key and B for every fifth, so 30 CLOBs and 32 BLOBs remain, and
    // rows 20 and 40 have neither. The lengths grow with the key: row 3 gets 'c3c3c3' and three
    // bytes. A value read from a wrong offset or with a wrong length therefore shows up.
    for (int k = 1; k <= 40; ++k)
        fill.push_back("INSERT INTO KIV.L VALUES (" + std::to_string(k) + ", " +
                       (k % 4 ? "REPEAT('c" + std::to_string(k) + "', " + std::to_string(k) + ")" : "NULL") +
                       ", " + (k % 5 ? "X'" + hexBytes(static_cast<size_t>(k)) + "'" : "NULL") + ")");
    ASSERT_EQ(utiltest::runAll(m, fill).sqlcode, 0);
    const std::string packedDir = files + "packed/", singleDir = files + "single/";
    mkdir(packedDir.c_str(), 0700);
    mkdir(singleDir.c_str(), 0700);
    ExportCall ex;
    ex.file = files + "packed.ixf";
    ex.select = "SELECT \"K\", \"C\", \"B\" FROM \"KIV\".\"L\" ORDER BY K";
    ex.lobsInFile = true;
    ex.lobPaths = {packedDir};
    ex.lobNames = {"P"};
    ASSERT_EQ(ex.run().sqlcode, 0);
    EXPECT_EQ(ex.rows, 40u);
    // The same rows as an older export wrote them: a LOB file per value.
    {
        // Opened with the folder of the LOB files, so that the rows come out with their values.
        // The writer below takes table name and columns from this reader, which keeps both files
        // alike apart from how the LOBs are stored.
        zurixf::IxfReader r;
        ASSERT_TRUE(r.open(ex.file, {{packedDir}}).ok());
        zurixf::IxfWriteOptions o{true, {singleDir}, {"S"}};
        // A limit of 0 bytes makes the writer start a new LOB file for every value, as the count
        // of 62 files below shows.
        o.lobFileBytes = 0;
        zurixf::IxfWriter w;
        ASSERT_TRUE(w.open(files + "single.ixf", r.tableName(), r.columns(), o).ok());
        std::vector<zurixf::IxfValue> row;
        zurixf::IxfStatus s;
        // The loop stops at any status that is not ok. The check after it therefore has to tell
        // the regular end of the data from a read error, which would otherwise just give a shorter
        // file.
        while ((s = r.readRow(row)).ok())
            ASSERT_TRUE(w.appendRow(row).ok());
        ASSERT_EQ(s.code(), zurixf::IxfErrc::endOfData) << s.message();
        ASSERT_TRUE(w.close().ok());
        EXPECT_EQ(w.lobFilesWritten(), 62u);  // 30 CLOBs, 32 BLOBs
    }
    // The packed export has the same 62 values in a single file. Looking for a second file as well
    // shows that no new one was begun.
    size_t packedFiles = 0;
    for (const char* n : {"P.001", "P.002"})
        packedFiles += zurtest::fileExists(packedDir + n) ? 1 : 0;
    EXPECT_EQ(packedFiles, 1u);

    const std::vector<std::string> expected = utiltest::tableRows(inst.path(), "SRC", "KIV.L", "K");
    ASSERT_EQ(expected.size(), 40u);
    ASSERT_EQ(m.connect("TGT").sqlcode, 0);
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.L (K INTEGER NOT NULL, C CLOB(1M), B BLOB(1M))"}).sqlcode, 0);
    struct Case {
        const char* name;
        std::string file, lobPath;
        bool load;
    } cases[] = {{"import, packed", files + "packed.ixf", packedDir, false},
                 {"import, one LOB a file", files + "single.ixf", singleDir, false},
                 {"load, packed", files + "packed.ixf", packedDir, true},
                 {"load, one LOB a file", files + "single.ixf", singleDir, true}};
    // All four cases replace the whole table, so each is measured against the 40 source rows
    // alone, whatever the case before left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sqlca ca;
        if (c.load) {
            utiltest::LoadCall ld;
            ld.file = c.file;
            ld.action = "REPLACE INTO \"KIV\".\"L\"";
            // Each case gets only the folder that belongs to its file, so the packed values cannot
            // stand in for the single ones, or the other way round.
            ld.lobPaths = {c.lobPath};
            ca = ld.run();
        } else {
            ImportCall im;
            im.file = c.file;
            im.action = "REPLACE INTO \"KIV\".\"L\"";
            im.lobPaths = {c.lobPath};
            ca = im.run();
        }
        ASSERT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca);
        EXPECT_EQ(utiltest::tableRows(inst.path(), "TGT", "KIV.L", "K"), expected);
    }
}

TEST_F(RoundTripTest, AnEmptyLobPathIsTheCurrentDirectory) {
    Module m;
    ASSERT_EQ(m.connect("SRC").sqlcode, 0);
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.L (K INTEGER NOT NULL, C CLOB(1M))",
                                   "INSERT INTO KIV.L VALUES (1, 'one'), (2, 'two')"})
                  .sqlcode,
              0);
    // The test runs in a process of its own, so changing folder is safe.
    char previous[4096];
    // The folder is remembered first, as the test goes back to it before it compares the tables.
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(files.c_str()), 0);
    ExportCall ex;
    // A relative name, so the IXF file and, through the empty LOB path, the LOB file both land in
    // the folder that chdir chose.
    ex.file = "e.ixf";
    ex.select = "SELECT \"K\", \"C\" FROM \"KIV\".\"L\" ORDER BY K";
    ex.lobsInFile = true;
    ex.lobPaths = {""};
    ex.lobNames = {"KIVLOB0"};
    // The result is kept and judged only after the return to the previous folder, so that a failed
    // export does not end the test in the wrong one. The import is handled the same way.
    const sqlca exported = ex.run();
    // Both CLOBs stand back to back with no separator, three bytes each. The file is looked up by
    // its path under files, which proves where the empty path led.
    EXPECT_EQ(zurtest::readFile(files + "KIVLOB0.001"), "onetwo");

    ASSERT_EQ(m.connect("TGT").sqlcode, 0);
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.L (K INTEGER NOT NULL, C CLOB(1M))"}).sqlcode, 0);
    ImportCall im;
    im.file = "e.ixf";
    im.action = "INSERT INTO \"KIV\".\"L\"(\"K\", \"C\")";
    im.lobPaths = {""};
    const sqlca imported = im.run();
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_EQ(exported.sqlcode, 0) << utiltest::tokens(exported);
    ASSERT_EQ(imported.sqlcode, 0) << utiltest::tokens(imported);
    EXPECT_EQ(utiltest::tableRows(inst.path(), "TGT", "KIV.L", "K"),
              utiltest::tableRows(inst.path(), "SRC", "KIV.L", "K"));
}

}  // namespace
