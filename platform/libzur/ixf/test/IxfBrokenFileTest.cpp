// IxfBrokenFileTest.cpp - truncated and corrupt IXF files end the read with
// a clear error, never a crash and never a short read taken for the whole.
#include "IxfTestTables.h"

#include "ZurTest.h"

#include <cstdio>
#include <functional>
#include <random>

namespace {

using namespace ixftest;
using zurixf::IxfErrc;

// Damages a small, well-formed IXF file in many ways and checks how the reader ends. SetUp()
// writes the table of brokenTable() and brokenRows() once per test, keeps its bytes in good and
// the start of each record in recs. Most tests change a copy of those bytes and pass it to
// readBytes(), which reads it back and reports the final status and the rows delivered before it.
// The byte offsets in the tests depend on these columns and rows, so a change to either moves
// them.
std::vector<IxfColumn> brokenTable() {
    return {col("ID", 496), col("NAME", 449, 50), col("AMOUNT", 485, 0, 5, 2), col("DATA", 405)};
}

// Row 3 has the NULL name. DATA grows by ten bytes a row, from 10 to 50, so the records differ in
// length.
std::vector<Row> brokenRows() {
    std::vector<Row> rows;
    for (int i = 1; i <= 5; ++i)
        rows.push_back({I(i), i == 3 ? N() : B("name " + std::to_string(i)), B(std::to_string(i) + ".25"),
                        B(std::string(static_cast<size_t>(i) * 10, static_cast<char>('a' + i)))});
    return rows;
}

// Offsets of the records of a well-formed file.
std::vector<size_t> recordOffsets(const std::string& file) {
    // The length field does not count its own six bytes: a header that starts with "000040" takes
    // 46 bytes, so the next record starts at offset 46.
    std::vector<size_t> out;
    for (size_t at = 0; at < file.size(); at += 6 + std::stoul(file.substr(at, 6)))
        out.push_back(at);
    return out;
}

class IxfBrokenFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeTable(dir.file("good.ixf"), brokenTable(), brokenRows());
        good = zurtest::readFile(dir.file("good.ixf"));
        recs = recordOffsets(good);
        // Header, table, four column descriptors, two data records for each of five rows and the
        // end record: 17 in all. dataRecord() relies on this order.
        ASSERT_EQ(recs.size(), 1u + 1 + 4 + 5 * 2 + 1);
    }
    // Each damaged copy gets a new name: replacing a file's content in place
    // makes the file system flush it, which would slow the test down.
    zurixf::IxfStatus readBytes(const std::string& bytes, size_t& rows) {
        const std::string name = dir.file("bad" + std::to_string(++copies) + ".ixf");
        zurtest::writeFile(name, bytes);
        std::vector<Row> back;
        zurixf::IxfStatus s = readTable(name, back);
        std::remove(name.c_str());
        // Set on failure too: the count of rows that were read before the error.
        rows = back.size();
        return s;
    }
    // Row and record count from 1. The six records before the data are skipped, so dataRecord(4,
    // 1) is recs[12].
    size_t dataRecord(size_t row, size_t record) const { return recs[6 + (row - 1) * 2 + (record - 1)]; }

    zurtest::TempDir dir;
    std::string good;
    std::vector<size_t> recs;
    int copies = 0;
};

TEST_F(IxfBrokenFileTest, EveryTruncationFails) {
    // Cuts between two records are included. There every record left is whole, and only the absent
    // end record shows that the file is short.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        size_t rows = 0;
        zurixf::IxfStatus s = readBytes(good.substr(0, cut), rows);
        ASSERT_EQ(s.code(), IxfErrc::truncated) << "cut at " << cut << ": " << s.message();
        ASSERT_NE(s.message().find(".ixf, offset "), std::string::npos) << s.message();
    }
}

TEST_F(IxfBrokenFileTest, CorruptionsFailCleanly) {
    // The descriptors start at recs[2], so c2 and c3 belong to columns 2 and 3, NAME and AMOUNT.
    const size_t h = recs[0], t = recs[1], c2 = recs[3], c3 = recs[4], e = recs.back();
    const size_t r2 = dataRecord(2, 1), r4v = dataRecord(4, 1), r1 = dataRecord(1, 1);
    // The offsets are those of the undamaged file. In a data record, position p lies at 13 + p.
    // For the value that runs past its record, 13 + 1 + 4 (ID) + 2 + 3 (null indicator and
    // decimal) + 2 (null indicator) + 1 reaches the low byte of NAME's length; adding 5 turns the
    // 6 of "name 4" into 11. A case that inserts or erases bytes also sets the length field where
    // the record must still be framed correctly, so that the intended check is the one that fails.
    struct Case {
        const char* name;
        std::function<void(std::string&)> spoil;
        IxfErrc code;
        std::string message;
    } cases[] = {
        {"length field not digits", [&](std::string& f) { f.replace(r2, 6, "00a012"); }, IxfErrc::badFormat,
         "the record length '00a012' is not six decimal digits"},
        {"record of length 0", [&](std::string& f) { f.insert(r2, "000000"); }, IxfErrc::badFormat,
         "a record of length 0"},
        {"end record longer than the file", [&](std::string& f) { f.replace(e, 6, "999999"); },
         IxfErrc::truncated, "the record declares 999999 bytes after its length field but the file ends after 13"},
        {"not an IXF header", [&](std::string& f) { f.replace(h + 7, 3, "IXG"); }, IxfErrc::badFormat,
         "not an IXF file (identifier 'IXG')"},
        {"other format version", [&](std::string& f) { f.replace(h + 10, 4, "0002"); }, IxfErrc::badFormat,
         "unsupported IXF format version '0002'"},
        {"header of another size", [&](std::string& f) { f.replace(h, 6, "000041"); f.insert(h + 46, " "); },
         IxfErrc::badFormat, "the header record has 47 bytes, not 46"},
        {"table record missing", [&](std::string& f) { f.erase(t, 274); }, IxfErrc::badFormat,
         "record type 'C' where the table record belongs"},
        {"column count changed", [&](std::string& f) { f.replace(t + 266, 5, "00005"); }, IxfErrc::badFormat,
         "record type 'D' where the column descriptor record belongs"},
        {"column position moved", [&](std::string& f) { f.replace(c2 + 293, 6, "000002"); },
         IxfErrc::badFormat, "column 2 lies at data record 1, position 2; its type places it at data record 1"},
        {"column type unsupported", [&](std::string& f) { f.replace(c3 + 272, 3, "122"); }, IxfErrc::badFormat,
         "SQL type 122 is not supported"},
        {"null flag neither Y nor N", [&](std::string& f) { f[c2 + 266] = 'X'; }, IxfErrc::badFormat,
         "bad null or LOB file flag in the descriptor of column 2"},
        {"data record out of sequence", [&](std::string& f) { f.replace(r2 + 7, 3, "002"); },
         IxfErrc::badFormat, "data record 2 where data record 1 of row 2 belongs"},
        {"unknown record type among the data", [&](std::string& f) { f[r2 + 6] = 'X'; }, IxfErrc::badFormat,
         "record type 'X' where data record 1 of row 2 belongs"},
        {"variable value runs past its record",
         [&](std::string& f) { f[r4v + 13 + 1 + 4 + 2 + 3 + 2 + 1] += 5; }, IxfErrc::badFormat,
         "row 4, column 2 (NAME): a value of 11 bytes in a data record with 6 bytes left"},
        {"record shorter than its fixed columns",
         [&](std::string& f) { f.replace(r1, 6, "000016"); f.erase(r1 + 22, 11); },
         IxfErrc::badFormat, "data record 1 of row 1 has 22 bytes, its fixed-width columns need 23"},
        {"malformed packed decimal", [&](std::string& f) { f[r2 + 13 + 5 + 2] = '\xA0'; }, IxfErrc::badFormat,
         "row 2, column 3 (AMOUNT): the packed decimal is malformed"},
        {"end record counts other rows", [&](std::string& f) { f.replace(e + 7, 12, "000000000004"); },
         IxfErrc::badFormat, "the end record counts 4 rows, the file holds 5"},
        {"data after the end record", [&](std::string& f) { f += "000001X"; }, IxfErrc::badFormat,
         "a record follows the end record"},
        {"end record missing", [&](std::string& f) { f.erase(e); }, IxfErrc::truncated,
         "the file ends after 5 rows without its end record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, since spoil changes the bytes in place and may shift all
        // that follows.
        std::string bytes = good;
        c.spoil(bytes);
        size_t rows = 0;
        zurixf::IxfStatus s = readBytes(bytes, rows);
        EXPECT_EQ(s.code(), c.code);
        // A substring is enough because the message also names the file and the offset.
        EXPECT_NE(s.message().find(c.message), std::string::npos) << s.message();
    }
}

// Whatever bytes are spoiled, the reader ends: with all five rows and the end
// record checked, or with an error.
TEST_F(IxfBrokenFileTest, RandomDamageNeverPassesForAShortFile) {
    // The fixed seed gives the same damage on every run, so a reported round can be repeated.
    std::mt19937 random(20240229);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes = good;
        int flips = 1 + static_cast<int>(random() % 3);
        // A byte may be hit twice or get the value it already had, so a round can leave the file
        // intact.
        for (int i = 0; i < flips; ++i)
            bytes[random() % bytes.size()] = static_cast<char>(random() & 0xFF);
        size_t rows = 0;
        zurixf::IxfStatus s = readBytes(bytes, rows);
        // Reaching the end is allowed, as damage inside a value can go unnoticed; the row count
        // must still be right. The values themselves are not compared.
        if (s.code() == IxfErrc::endOfData)
            ASSERT_EQ(rows, 5u) << "round " << round;
        else
            ASSERT_FALSE(s.message().empty()) << "round " << round;
    }
}

TEST_F(IxfBrokenFileTest, FailureIsFinal) {
    std::string bytes = good;
    // The record id of row 3's first data record becomes 007 where 001 belongs, so rows 1 and 2
    // still read well.
    bytes.replace(dataRecord(3, 1) + 7, 3, "007");
    zurtest::writeFile(dir.file("bad.ixf"), bytes);
    zurixf::IxfReader r;
    ASSERT_TRUE(r.open(dir.file("bad.ixf")).ok());
    Row row;
    ASSERT_TRUE(r.readRow(row).ok());
    ASSERT_TRUE(r.readRow(row).ok());
    zurixf::IxfStatus first = r.readRow(row);
    EXPECT_EQ(first.code(), IxfErrc::badFormat);
    // A further call must repeat the first error, not go on with the next record or report the end
    // of the data; the failed row is not counted either.
    zurixf::IxfStatus again = r.readRow(row);
    EXPECT_EQ(again.code(), first.code());
    EXPECT_EQ(again.message(), first.message());
    EXPECT_EQ(r.rowsRead(), 2u);
}

TEST_F(IxfBrokenFileTest, MissingFileIsAnIoError) {
    zurixf::IxfReader r;
    zurixf::IxfStatus s = r.open(dir.file("none.ixf"));
    EXPECT_EQ(s.code(), IxfErrc::ioError);
    // The system's own error text is part of the expected message.
    EXPECT_EQ(s.message(), "cannot open " + dir.file("none.ixf") + ": No such file or directory");
}

}  // namespace
