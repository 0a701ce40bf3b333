// IxfRoundTripTest.cpp - every column type written and read back, with
// NULLs, extreme and long values; value conversions and refusals.
#include "IxfTestTables.h"

#include "ZurTest.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using namespace ixftest;
using zurixf::IxfErrc;

// The order of these 25 columns is relied on elsewhere: allTypeRows() lists its values by
// position, and EveryTypeRoundTrips checks columns 6, 16 and 18 by index. An odd type number marks
// a nullable column, so ID (496) and NN (448) are the only two that refuse NULL.
std::vector<IxfColumn> allTypes() {
    return {
        col("ID", 496),
        col("S", 501),
        col("I", 497),
        col("BI", 493),
        col("RE", 481, 4),
        col("DO", 481, 8),
        col("D1", 485, 0, 7, 2),
        col("D2", 485, 0, 12, 0),
        col("D3", 485, 0, 31, 10),
        col("DF", 997, 16),
        col("CH", 453, 10),
        col("VC", 449, 32767),
        col("LV", 457, 32700),
        col("GR", 469, 4),
        col("VG", 465, 100),
        col("LG", 473, 16350),
        col("DT", 385),
        col("TM", 389),
        col("TS", 393),
        col("DL", 397, 200),
        col("BL", 405, 1048576),
        col("CL", 409),
        col("DB", 413, 1000),
        col("XM", 989),
        col("NN", 448, 5),
    };
}

// Builds a string of n bytes that runs through all 256 byte values, zero bytes included, so a
// value that is cut at a zero byte or converted as text shows up as a difference.
std::string allBytes(size_t n) {
    std::string s(n, '\0');
    // Because 7 is odd, i * 7 meets every byte value once in each run of 256; i / 256 then shifts
    // the next run by one. Byte 0 is 0 and byte 256 is (1792 + 1) & 0xFF = 1, so a block repeated
    // or lost at a multiple of 256 does not go unseen.
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
}

// Rows in the form the reader gives them back.
std::vector<Row> allTypeRows() {
    std::vector<Row> rows;
    // Ordinary values, already in the form in which they are read back: CH is padded to its 10
    // characters, and GR holds 4 two-byte characters, which makes 8 bytes. The graphic strings
    // pass their length explicitly because they begin with a zero byte, where a plain literal
    // would end.
    rows.push_back({I(1), I(12), I(-345), I(1234567890123LL), R(1.5), R(-2.25), B("123.45"), B("42"),
                    B("3.1415926535"), B("1.25E+3"), B("chars     "), B("a varchar"), B("long varchar"),
                    B(std::string("\0G\0r", 4) + std::string("\0a\0 ", 4)), B(std::string("\0v\0g", 4)),
                    B(std::string("\0l\0g", 4)), B("2024-02-29"), B("23.59.58"),
                    B("2024-02-29-23.59.58.123456"), B("http://host/file.dat"), B(allBytes(1000)),
                    B("clob text"), B(std::string("\0d\0b", 4)), B("<doc/>"), B("nn")});
    // NULL in every column that allows it. ID and NN are NOT NULL and need real values; the empty
    // string in NN also checks that a value of length zero does not come back as NULL.
    Row nulls(25, N());
    nulls[0] = I(2);
    nulls[24] = B("");
    rows.push_back(nulls);
    // The low ends of the number ranges, and values that fill their columns. D3 uses all 31
    // digits, 21 before the point and 10 after it. Graphic lengths count two-byte characters, so
    // VG (100) is full at 200 bytes, LG (16350) at 32700 and DB (1000) at 2000.
    rows.push_back({I(3), I(INT16_MIN), I(INT32_MIN), I(INT64_MIN), R(-0.0), R(1e308), B("-99999.99"),
                    B("999999999999"), B("-123456789012345678901.0123456789"), B("-1.5E-300"),
                    B("x         "), B(allBytes(32767)), B(std::string(32700, 'L')),
                    B(allBytes(8)), B(allBytes(200)), B(allBytes(32700)), B("0001-01-01"), B("00.00.00"),
                    B("0001-01-01-00.00.00.000000"), B(std::string(200, 'd')), B(allBytes(300000)),
                    B(std::string(500000, 'c')), B(allBytes(2000)), B("<x>" + std::string(70000, 'y') + "</x>"),
                    B("abcde")});
    // The high ends of the ranges, the largest float and the smallest positive double, with empty
    // strings in the varying-length columns, which must stay distinct from NULL. CH and GR are all
    // blanks at full width, as a fixed-length column has no shorter form. Hour 24 must come back
    // as written and not as 00 of the next day.
    rows.push_back({I(4), I(INT16_MAX), I(INT32_MAX), I(INT64_MAX), R(3.4028234663852886e38),
                    R(std::numeric_limits<double>::denorm_min()), B("0.01"), B("0"), B("0.0000000001"),
                    B("0"), B("          "), B(""), B(""), B(std::string("\0 \0 \0 \0 ", 8)), B(""), B(""),
                    B("9999-12-31"), B("24.00.00"), B("9999-12-31-24.00.00.000000"), B(""), B(""), B(""),
                    B(""), B(""), B("")});
    return rows;
}

// Writes the same rows twice, once with the LOB values inside the IXF file and once in separate
// LOB files. The expected rows are the same for both, since the place where a LOB is stored must
// not change its value.
TEST(IxfRoundTripTest, EveryTypeRoundTrips) {
    struct Case {
        const char* name;
        bool lobsInFile;
    } cases[] = {{"LOBs inline", false}, {"LOBs in files", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir dir;
        zurixf::IxfWriteOptions wo;
        zurixf::IxfReadOptions ro;
        if (c.lobsInFile) {
            wo.lobsInFile = true;
            wo.lobPaths = {dir.path() + "/"};
            wo.lobFileNames = {"LOB"};
            // The reader gets the same folder as the writer, as the LOB values are then outside
            // t.ixf.
            ro.lobPaths = wo.lobPaths;
        }
        const std::vector<Row> rows = allTypeRows();
        writeTable(dir.file("t.ixf"), allTypes(), rows, wo);
        std::vector<Row> back;
        std::vector<IxfColumn> columns;
        zurixf::IxfStatus s = readTable(dir.file("t.ixf"), back, &columns, ro);
        // endOfData is the successful outcome here: reading goes on until there is no further row,
        // so another code means that it stopped early.
        ASSERT_EQ(s.code(), IxfErrc::endOfData) << s.message();
        expectSameRows(rows, back);

        // The columns come back in their even form with nullability apart.
        std::vector<IxfColumn> expected = allTypes();
        for (IxfColumn& e : expected) {
            // Nullability has to be taken from the low bit before the next line clears it: 501
            // becomes type 500 with nullable set, while 448 stays 448 and not nullable.
            e.nullable = e.sqlType & 1;
            e.sqlType &= ~1;
            e.lobInFile = c.lobsInFile && zurixf::ixfIsLob(e.sqlType);
        }
        // Stops the test on a wrong count, because the loop and the fixed indexes below would
        // otherwise read past the end of columns.
        ASSERT_EQ(columns.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(expected[i].name);
            EXPECT_EQ(columns[i].name, expected[i].name);
            EXPECT_EQ(columns[i].sqlType, expected[i].sqlType);
            EXPECT_EQ(columns[i].nullable, expected[i].nullable);
            EXPECT_EQ(columns[i].lobInFile, expected[i].lobInFile);
            EXPECT_EQ(columns[i].precision, expected[i].precision);
            EXPECT_EQ(columns[i].scale, expected[i].scale);
        }
        // The low byte is the precision and the next byte the scale, so DECIMAL(7,2) gives 7 + 2 *
        // 256 = 519.
        EXPECT_EQ(columns[6].length, 7u | (2u << 8));  // DECIMAL keeps the SQLDA length word
        EXPECT_EQ(columns[16].length, 10u);           // DATE's default width
        // 26 is the length of a text such as 2024-02-29-23.59.58.123456, with six digits of
        // fraction.
        EXPECT_EQ(columns[18].length, 26u);           // TIMESTAMP's default width
    }
}

// Uses a table name of 256 bytes; the test of refused columns below shows a column name of 257
// bytes being turned down. No row is read, as the name is known once open() has succeeded.
TEST(IxfRoundTripTest, KeepsTheTableName) {
    zurtest::TempDir dir;
    const std::string name = std::string(256, 'N');
    writeTable(dir.file("t.ixf"), {col("A", 496)}, {{I(1)}}, {}, name);
    zurixf::IxfReader r;
    ASSERT_TRUE(r.open(dir.file("t.ixf")).ok());
    EXPECT_EQ(r.tableName(), name);
}

// Values that the writer accepts in another form than it gives back.
TEST(IxfRoundTripTest, ConvertsValuesToTheColumnsForm) {
    // Each case writes the value "in" to a one-column table and expects "out" back. Excess decimal
    // digits are cut and not rounded: 123.456 in DECIMAL(5,2) gives 123.45. CHAR(3) takes "abc"
    // with three more blanks because only blanks are lost. DECFLOAT values come back as text even
    // when a number went in, and a 4-byte float returns 0.1 as the nearest float, not as the
    // double 0.1.
    struct Case {
        const char* name;
        IxfColumn column;
        IxfValue in;
        IxfValue out;
    } cases[] = {
        {"decimal padded to its scale", col("D", 484, 0, 5, 2), B("1.5"), B("1.50")},
        {"decimal fraction cut at the scale", col("D", 484, 0, 5, 2), B("123.456"), B("123.45")},
        {"decimal leading zeros and plus", col("D", 484, 0, 5, 2), B("+000012.3"), B("12.30")},
        {"decimal negative zero", col("D", 484, 0, 5, 2), B("-0.00"), B("0.00")},
        {"decimal without integer digits", col("D", 484, 0, 5, 2), B("-.5"), B("-0.50")},
        {"decimal from an integer", col("D", 484, 0, 9, 2), I(-1234567), B("-1234567.00")},
        {"decimal from a double", col("D", 484, 0, 6, 3), R(2.5), B("2.500")},
        {"decimal of scale 0 from a double", col("D", 484, 0, 4, 0), R(-17), B("-17")},
        {"decimal of 31 nines", col("D", 484, 0, 31, 0), B(std::string(31, '9')), B(std::string(31, '9'))},
        {"decimal all fraction", col("D", 484, 0, 3, 3), B("0.125"), B("0.125")},
        {"decimal zero of scale 0", col("D", 484, 0, 4, 0), B("-0"), B("0")},
        {"decimal of an even precision, all digits", col("D", 484, 0, 12, 2), B("-9999999999.99"),
         B("-9999999999.99")},
        {"char blank-padded", col("C", 452, 5), B("ab"), B("ab   ")},
        {"char trailing blanks beyond its length", col("C", 452, 3), B("abc   "), B("abc")},
        {"graphic padded with the two-byte blank", col("G", 468, 2), B(std::string("\0a", 2)),
         B(std::string("\0a\0 ", 4))},
        {"timestamp of 19 characters", col("T", 392), B("2024-01-02-03.04.05"), B("2024-01-02-03.04.05")},
        {"real keeps float precision", col("F", 480, 4), R(0.1), R(static_cast<float>(0.1))},
        {"double from an integer", col("F", 480, 8), I(3), R(3.0)},
        {"decfloat from an integer", col("F", 996, 8), I(7), B("7")},
        {"decfloat from a double", col("F", 996, 16), R(0.5), B("0.5")},
        {"decfloat from a double by its shortest digits", col("F", 996, 16), R(0.1), B("0.1")},
        {"decfloat from a large double", col("F", 996, 8), R(1e300), B("1e+300")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir dir;
        writeTable(dir.file("t.ixf"), {c.column}, {{c.in}});
        std::vector<Row> back;
        ASSERT_EQ(readTable(dir.file("t.ixf"), back).code(), IxfErrc::endOfData);
        expectSameRows({{c.out}}, back);
    }
}

// A refused value leaves no trace: the rows around it are read back alone.
TEST(IxfRoundTripTest, RefusesValuesThatDoNotFit) {
    // The messages are compared in full, and all name row 2 because a good row is written first.
    // Examples of the limits: DECIMAL(3,1) has room for 3 - 1 = 2 integer digits, so 123.4 fails;
    // 1LL << 31 is one more than the largest INTEGER; VARGRAPHIC(2) holds 4 bytes, so 6 are too
    // many. The inline LOB of 1000000 bytes is by itself already longer than a data record's
    // 999999.
    struct Case {
        const char* name;
        IxfColumn column;
        IxfValue value;
        IxfErrc code;
        const char* message;
    } cases[] = {
        {"smallint out of range", col("S", 500), I(40000), IxfErrc::badValue,
         "row 2, column 1 (S): 40000 is out of range for SMALLINT"},
        {"integer out of range", col("I", 496), I(1LL << 31), IxfErrc::badValue,
         "row 2, column 1 (I): 2147483648 is out of range for INTEGER"},
        {"text for an integer", col("I", 496), B("12"), IxfErrc::badValue,
         "row 2, column 1 (I): cannot store a byte string in INTEGER"},
        {"null in a NOT NULL column", col("V", 448, 5), N(), IxfErrc::badValue,
         "row 2, column 1 (V): NULL in a NOT NULL column"},
        {"varchar too long", col("V", 448, 3), B("abcd"), IxfErrc::badValue,
         "row 2, column 1 (V): VARCHAR value of 4 bytes is longer than the column's 3"},
        {"char too long", col("C", 452, 2), B("abc"), IxfErrc::badValue,
         "row 2, column 1 (C): CHAR value of 3 bytes is longer than the column's 2"},
        {"decimal too many integer digits", col("D", 484, 0, 3, 1), B("123.4"), IxfErrc::badValue,
         "row 2, column 1 (D): '123.4' does not fit DECIMAL(3,1)"},
        {"decimal not a number", col("D", 484, 0, 5, 0), B("1e5"), IxfErrc::badValue,
         "row 2, column 1 (D): '1e5' is not a decimal number"},
        {"decimal of a lone sign", col("D", 484, 0, 5, 0), B("-"), IxfErrc::badValue,
         "row 2, column 1 (D): '-' is not a decimal number"},
        {"decimal from infinity", col("D", 484, 0, 5, 0), R(INFINITY), IxfErrc::badValue,
         "row 2, column 1 (D): a DECIMAL value must be finite"},
        {"graphic of odd length", col("G", 468, 2), B("abc"), IxfErrc::badValue,
         "row 2, column 1 (G): a GRAPHIC value has an even number of bytes"},
        {"vargraphic too long", col("G", 464, 2), B("abcdef"), IxfErrc::badValue,
         "row 2, column 1 (G): VARGRAPHIC value of 6 bytes is longer than the column's 4"},
        {"blob beyond its length", col("B", 404, 10), B(std::string(11, 'b')), IxfErrc::badValue,
         "row 2, column 1 (B): BLOB value of 11 bytes is longer than the column's 10"},
        {"empty decfloat", col("F", 996, 16), B(""), IxfErrc::badValue,
         "row 2, column 1 (F): a DECFLOAT value is a number text of 1 to 64 characters"},
        {"text for a float", col("F", 480, 8), B("1.5"), IxfErrc::badValue,
         "row 2, column 1 (F): cannot store a byte string in FLOAT"},
        {"inline LOB larger than a record", col("L", 408), B(std::string(1000000, 'x')), IxfErrc::badValue,
         "row 2, column 1 (L): the value makes data record 1 longer than 999999 bytes; write LOBs to LOB files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir dir;
        zurixf::IxfWriter w;
        ASSERT_TRUE(w.open(dir.file("t.ixf"), "T", {c.column}).ok());
        // Picks a value that the case's column accepts. FLOAT needs a number, since text is
        // refused there, and graphic columns need an even number of bytes, so "ab" is one
        // character. The comparisons use even type numbers only; a nullable (odd) type added to
        // the cases would fall through to "a".
        IxfValue good = c.column.sqlType == 496 || c.column.sqlType == 500 ? I(5)
                        : c.column.sqlType == 480                          ? R(5)
                        : c.column.sqlType == 484                          ? B("5")
                        : c.column.sqlType == 996                          ? B("5")
                        : c.column.sqlType == 468 || c.column.sqlType == 464 ? B("ab")
                                                                           : B("a");
        ASSERT_TRUE(w.appendRow({good}).ok());
        zurixf::IxfStatus s = w.appendRow({c.value});
        EXPECT_EQ(s.code(), c.code);
        EXPECT_EQ(s.message(), c.message);
        // The writer must still be usable after a refusal, so the same good row is added again and
        // the file is closed normally.
        ASSERT_TRUE(w.appendRow({good}).ok());
        ASSERT_TRUE(w.close().ok());
        std::vector<Row> back;
        ASSERT_EQ(readTable(dir.file("t.ixf"), back).code(), IxfErrc::endOfData);
        // Two rows, not three: the refused one must not have been counted or partly written.
        // Reading to endOfData above also shows that the file stayed well-formed.
        EXPECT_EQ(back.size(), 2u);
    }
}

// These faults are found by open(), before a row is given. The limits are tested one step outside:
// VARCHAR 32768 against 32767, VARGRAPHIC 16384 against 16383 characters, precision 32 against 31.
TEST(IxfRoundTripTest, RefusesColumnsTheFormatCannotHold) {
    struct Case {
        const char* name;
        std::vector<IxfColumn> columns;
        // The cases fill this by position as lobsInFile, lobPaths, lobFileNames, so a change in
        // the order of those members would change what the last two cases test.
        zurixf::IxfWriteOptions options;
        const char* message;
    } cases[] = {
        {"no columns", {}, {}, "a table needs at least one column"},
        {"unknown type", {col("X", 123)}, {}, "column 1 (X): SQL type 123 is not supported"},
        {"type of four digits", {col("X", 2448)}, {}, "column 1 (X): SQL type 2448 is not supported"},
        {"float of length 5", {col("X", 480, 5)}, {}, "column 1 (X): FLOAT length 5 is not 4 or 8"},
        {"decimal precision 32", {col("X", 484, 0, 32, 0)}, {},
         "column 1 (X): DECIMAL(32,0) is not a precision of 1 to 31 with a scale of 0 to the precision"},
        {"decimal scale above precision", {col("X", 484, 0, 3, 4)}, {},
         "column 1 (X): DECIMAL(3,4) is not a precision of 1 to 31 with a scale of 0 to the precision"},
        {"varchar of 32768", {col("X", 448, 32768)}, {}, "column 1 (X): VARCHAR length 32768 is not 1 to 32767"},
        {"vargraphic of 16384", {col("X", 464, 16384)}, {},
         "column 1 (X): VARGRAPHIC length 16384 is not 1 to 16383"},
        {"name of 257 bytes", {col(std::string(257, 'n'), 496)}, {},
         "the name is longer than 256 bytes"},
        {"LOB files without paths", {col("X", 404)}, {true, {}, {"B"}},
         "LOB files need at least one LOB path and one base name"},
        {"LOB files without base names", {col("X", 404)}, {true, {"/tmp/"}, {}},
         "LOB files need at least one LOB path and one base name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir dir;
        zurixf::IxfWriter w;
        zurixf::IxfStatus s = w.open(dir.file("t.ixf"), "T", c.columns, c.options);
        EXPECT_EQ(s.code(), IxfErrc::badArgument);
        // Looks for the text anywhere in the message, unlike the refused values above, so a case
        // may give only part of it.
        EXPECT_NE(s.message().find(c.message), std::string::npos) << s.message();
        // A refused open() must not leave a file behind.
        EXPECT_FALSE(zurtest::fileExists(dir.file("t.ixf")));
    }
}

// Takes one writer through its states: not yet open, open, closed. The order of the calls matters,
// as each expectation depends on the state that the earlier calls left.
TEST(IxfRoundTripTest, WriterRefusesCallsOutOfOrder) {
    zurtest::TempDir dir;
    zurixf::IxfWriter w;
    EXPECT_EQ(w.appendRow({I(1)}).code(), IxfErrc::badArgument);
    EXPECT_EQ(w.close().code(), IxfErrc::badArgument);
    ASSERT_TRUE(w.open(dir.file("t.ixf"), "T", {col("A", 496)}).ok());
    // Two values for a one-column table are refused, but the writer stays open.
    EXPECT_EQ(w.appendRow({I(1), I(2)}).code(), IxfErrc::badArgument);
    // A second open() is refused while a table is open and must not disturb that table, which the
    // successful close() on the next line confirms.
    EXPECT_EQ(w.open(dir.file("u.ixf"), "T", {col("A", 496)}).code(), IxfErrc::badArgument);
    EXPECT_TRUE(w.close().ok());
    // After close() the writer accepts open() again: the error is now ioError, from the folder
    // that does not exist, and not the badArgument given for a call out of order.
    EXPECT_EQ(w.open(dir.file("no/such/folder.ixf"), "T", {col("A", 496)}).code(), IxfErrc::ioError);
}

// discard() abandons a table that was not closed, and has to remove the LOB file as well as the
// IXF file.
TEST(IxfRoundTripTest, DiscardRemovesTheFiles) {
    zurtest::TempDir dir;
    zurixf::IxfWriter w;
    ASSERT_TRUE(w.open(dir.file("t.ixf"), "T", {col("A", 496), col("L", 405)},
                       {true, {dir.path() + "/"}, {"LOB"}}).ok());
    ASSERT_TRUE(w.appendRow({I(1), B("lob")}).ok());
    // Confirms that the LOB file exists before discard(); without this the check for its absence
    // below would pass even if it had never been written.
    ASSERT_TRUE(zurtest::fileExists(dir.file("LOB.001")));
    w.discard();
    EXPECT_FALSE(zurtest::fileExists(dir.file("t.ixf")));
    EXPECT_FALSE(zurtest::fileExists(dir.file("LOB.001")));
    // After discard() the writer is no longer open, so appendRow() gives the same code as it does
    // before the first open().
    EXPECT_EQ(w.appendRow({I(2), B("x")}).code(), IxfErrc::badArgument);
}

}  // namespace
