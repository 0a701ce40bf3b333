// IxfLayoutTest.cpp - the fields that other programs read, checked byte by
// byte at their offsets, and a DATALINK pass over the file done the way the
// load utility does it (extract, then replace with values of other lengths).
#include "IxfFormat.h"
#include "IxfTestTables.h"

#include "ZurTest.h"

#include <string>
#include <vector>

namespace {

using namespace ixftest;
using zurixf::IxfErrc;

// One record as the file holds it.
struct RawRecord {
    size_t offset;
    std::string bytes;  // the whole record, length field included
};

// Splits a file into records using only the 6-digit length field.
std::vector<RawRecord> splitRecords(const std::string& file) {
    std::vector<RawRecord> out;
    size_t at = 0;
    while (at < file.size()) {
        EXPECT_LE(at + 6, file.size());
        size_t length = std::stoul(file.substr(at, 6));
        EXPECT_EQ(file.substr(at, 6).find_first_not_of("0123456789"), std::string::npos);
        out.push_back({at, file.substr(at, 6 + length)});
        at += 6 + length;
    }
    EXPECT_EQ(at, file.size());
    return out;
}

unsigned be16(const std::string& s, size_t at) {
    return (static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]);
}

std::vector<IxfColumn> layoutTable() {
    return {col("ID", 496),       col("NAME", 449, 20), col("LINK", 397, 200),
            col("AMOUNT", 485, 0, 7, 2), col("LINK2", 396, 100), col("DOC", 409)};
}

std::vector<Row> layoutRows() {
    return {{I(1), B("alpha"), B("http://a/1"), B("12.34"), B("file:///x/1"), B("doc1")},
            {I(258), N(), N(), N(), B("file:///x/2"), N()},
            {I(-2), B(""), B("http://c/3"), B("-0.05"), B(""), B("doc3")}};
}

std::string twoBytes(unsigned v) {
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}

TEST(IxfLayoutTest, FieldsSitAtTheirOffsets) {
    zurtest::TempDir dir;
    writeTable(dir.file("t.ixf"), layoutTable(), layoutRows(), {true, {dir.path() + "/"}, {"LOBS"}});
    const std::string file = zurtest::readFile(dir.file("t.ixf"));
    std::vector<RawRecord> recs = splitRecords(file);
    // H, T, six C, three rows of four D, E.
    ASSERT_EQ(recs.size(), 1u + 1 + 6 + 3 * 4 + 1);
    EXPECT_EQ(recs[0].bytes.substr(0, 10), "000040HIXF");
    EXPECT_EQ(recs[1].bytes[6], 'T');
    EXPECT_EQ(recs.back().bytes, "000013E000000000003");

    // Column descriptors: null flag at 266, SQL type at 272 (3 digits), data
    // record id at 290 (3 digits), position at 293 (6 digits).
    struct Descriptor {
        const char* name;
        char nullable;
        const char* type;
        const char* recordId;
        const char* position;
    } descriptors[] = {
        {"ID", 'N', "496", "001", "000001"},     {"NAME", 'Y', "448", "001", "000011"},
        {"LINK", 'Y', "396", "002", "000001"},   {"AMOUNT", 'Y', "484", "001", "000005"},
        {"LINK2", 'N', "396", "003", "000001"},  {"DOC", 'Y', "408", "004", "000001"},
    };
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(descriptors[i].name);
        const std::string& r = recs[2 + i].bytes;
        EXPECT_EQ(r.substr(0, 7), "000293C");
        EXPECT_EQ(r.substr(10, std::string(descriptors[i].name).size()), descriptors[i].name);
        EXPECT_EQ(r[266], descriptors[i].nullable);
        EXPECT_EQ(r.substr(272, 3), descriptors[i].type);
        EXPECT_EQ(r.substr(290, 3), descriptors[i].recordId);
        EXPECT_EQ(r.substr(293, 6), descriptors[i].position);
    }

    // Data records: id at 7, the column of position p at 13 + p; a nullable
    // column starts with its 16-bit null indicator; VARCHAR-like values have a
    // 16-bit length, most significant byte first.
    const std::string notNull = twoBytes(0), null = twoBytes(0xFFFF);
    struct Cell {
        size_t row;
        const char* column;
        size_t record;  // index of the data record within the row, from 1
        size_t position;
        std::string bytes;  // from offset 13 + position to the end of the record
    } cells[] = {
        {1, "ID", 1, 1, std::string("\0\0\0\1", 4) + notNull + std::string("\0\x01\x23\x4c", 4) +
                            notNull + twoBytes(5) + "alpha"},
        {1, "AMOUNT", 1, 5, notNull + std::string("\0\x01\x23\x4c", 4) + notNull + twoBytes(5) + "alpha"},
        {1, "NAME", 1, 11, notNull + twoBytes(5) + "alpha"},
        {1, "LINK", 2, 1, notNull + twoBytes(10) + "http://a/1"},
        {1, "LINK2", 3, 1, twoBytes(11) + "file:///x/1"},
        {1, "DOC", 4, 1, notNull + twoBytes(13) + "LOBS.001.0.4/"},
        {2, "ID", 1, 1, std::string("\0\0\x01\x02", 4) + null + std::string(4, '\0') + null + twoBytes(0)},
        {2, "LINK", 2, 1, null + twoBytes(0)},
        {2, "LINK2", 3, 1, twoBytes(11) + "file:///x/2"},
        {2, "DOC", 4, 1, null + twoBytes(0)},
        {3, "ID", 1, 1, std::string("\xff\xff\xff\xfe", 4) + notNull + std::string("\0\0\x00\x5d", 4) +
                            notNull + twoBytes(0)},
        {3, "LINK", 2, 1, notNull + twoBytes(10) + "http://c/3"},
        {3, "LINK2", 3, 1, twoBytes(0)},
        {3, "DOC", 4, 1, notNull + twoBytes(13) + "LOBS.001.4.4/"},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(std::string("row ") + std::to_string(c.row) + " " + c.column);
        const std::string& r = recs[8 + (c.row - 1) * 4 + (c.record - 1)].bytes;
        EXPECT_EQ(r[6], 'D');
        EXPECT_EQ(r.substr(7, 3), std::string("00") + std::to_string(c.record));
        EXPECT_EQ(std::stoul(r.substr(0, 6)), r.size() - 6);
        EXPECT_EQ(r.substr(13 + c.position), c.bytes);
    }
}

// The DATALINK pass of the load utility: the DATALINK columns in descriptor
// order, the data records walked with a cyclic index into them.
struct DatalinkColumn {
    unsigned recordId;
    unsigned position;
    char nullable;
};

std::vector<DatalinkColumn> datalinkColumns(const std::vector<RawRecord>& recs) {
    std::vector<DatalinkColumn> cols;
    for (const RawRecord& r : recs)
        if (r.bytes[6] == 'C' && r.bytes.substr(272, 3) == "396")
            cols.push_back({static_cast<unsigned>(std::stoul(r.bytes.substr(290, 3))),
                            static_cast<unsigned>(std::stoul(r.bytes.substr(293, 6))), r.bytes[266]});
    return cols;
}

// Extracts the values (mode r) or, with replacements, rewrites the file (mode w).
std::string datalinkPass(const std::string& file, std::vector<std::string>& values, bool replace) {
    std::vector<RawRecord> recs = splitRecords(file);
    std::vector<DatalinkColumn> cols = datalinkColumns(recs);
    std::string out;
    size_t k = 0, next = 0;
    for (RawRecord& rec : recs) {
        std::string r = rec.bytes;
        if (r[6] == 'D' && !cols.empty() && std::stoul(r.substr(7, 3)) == cols[k].recordId) {
            size_t at = 13 + cols[k].position;
            bool isNull = false;
            if (cols[k].nullable == 'Y') {
                isNull = be16(r, at) != 0;
                at += 2;
            }
            if (!isNull) {
                unsigned len = be16(r, at);
                if (len > 0) {
                    if (!replace) {
                        values.push_back(r.substr(at + 2, len));
                    } else {
                        const std::string& nv = values.at(next++);
                        size_t total = r.size() - 6 - len + nv.size();
                        char digits[8];
                        std::snprintf(digits, sizeof digits, "%06zu", total);
                        r = std::string(digits, 6) + r.substr(6, at - 6) + twoBytes(nv.size()) + nv +
                            r.substr(at + 2 + len);
                    }
                }
            }
            k = (k + 1) % cols.size();
        }
        out += r;
    }
    return out;
}

// A DECIMAL cell holds its digits a nibble each, right-aligned at the
// scale, with a leading zero nibble for an even precision and the sign in
// the last nibble (D below zero, C otherwise, also for a negative zero);
// read back, the text has no leading zeros and all the scale's digits.
TEST(IxfLayoutTest, DecimalsArePackedNibbleByNibble) {
    struct Case {
        const char* text;
        unsigned precision, scale;
        std::string packed;
        const char* read;
    };
    const Case cases[] = {
        {"123.45", 5, 2, std::string("\x12\x34\x5C", 3), "123.45"},
        {"-1.5", 5, 2, std::string("\x00\x15\x0D", 3), "-1.50"},
        {"-0.00", 5, 2, std::string("\x00\x00\x0C", 3), "0.00"},
        {"-9999999999.99", 12, 2, std::string("\x09\x99\x99\x99\x99\x99\x9D", 7), "-9999999999.99"},
        {"0.125", 3, 3, std::string("\x12\x5C", 2), "0.125"},
        {"-0", 4, 0, std::string("\x00\x00\x0C", 3), "0"},
        {"7", 1, 0, std::string("\x7C", 1), "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char out[16];
        ASSERT_TRUE(zurixf::format::packDecimal(c.text, c.precision, c.scale, out).ok());
        EXPECT_EQ(std::string(out, c.packed.size()), c.packed);
        std::string text;
        ASSERT_TRUE(zurixf::format::unpackDecimal(c.packed.data(), c.precision, c.scale, text));
        EXPECT_EQ(text, c.read);
    }
    // A nibble above 9 in a digit, a sign below A, a non-zero extra nibble.
    std::string text;
    EXPECT_FALSE(zurixf::format::unpackDecimal("\x1A\x3C", 3, 0, text));
    EXPECT_FALSE(zurixf::format::unpackDecimal("\x12\x39", 3, 0, text));
    EXPECT_FALSE(zurixf::format::unpackDecimal("\x11\x2C", 2, 0, text));
}

TEST(IxfLayoutTest, DatalinkPassExtractsAndReplacesValues) {
    zurtest::TempDir dir;
    const std::vector<Row> rows = layoutRows();
    zurixf::IxfWriteOptions wo{true, {dir.path() + "/"}, {"LOBS"}};
    writeTable(dir.file("t.ixf"), layoutTable(), rows, wo);
    std::vector<std::string> extracted;
    datalinkPass(zurtest::readFile(dir.file("t.ixf")), extracted, false);
    EXPECT_EQ(extracted, (std::vector<std::string>{"http://a/1", "file:///x/1", "file:///x/2", "http://c/3"}));

    // Longer, shorter and empty new values.
    std::vector<std::string> replacements = {"https://new.example/a/much/longer/path/1", "f:1",
                                             "file:///moved/2", ""};
    zurtest::writeFile(dir.file("t2.ixf"),
                       datalinkPass(zurtest::readFile(dir.file("t.ixf")), replacements, true));
    std::vector<Row> expected = rows;
    expected[0][2] = B(replacements[0]);
    expected[0][4] = B(replacements[1]);
    expected[1][4] = B(replacements[2]);
    expected[2][2] = B(replacements[3]);
    std::vector<Row> back;
    zurixf::IxfStatus s = readTable(dir.file("t2.ixf"), back, nullptr, {wo.lobPaths});
    ASSERT_EQ(s.code(), IxfErrc::endOfData) << s.message();
    expectSameRows(expected, back);
}

}  // namespace
