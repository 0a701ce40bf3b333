// ValueTableTest.cpp - every value of one table written four ways (an INSERT
// typed into zuradm, a host variable, import and load) and NULL the same
// four ways, then fetched into the host variable's type and exported: every
// value comes back exactly, bit for bit.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "IxfReader.h"
#include "IxfWriter.h"
#include "UtilityCalls.h"

using esql::Module;
using esql::var;
using utiltest::ExportCall;
using utiltest::ImportCall;
using utiltest::LoadCall;
using utiltest::packed;
using utiltest::utf16;
using zurixf::IxfColumn;
using zurixf::IxfValue;

namespace {

// A host variable's type, its declared length (sqllen) and its bytes as the
// program holds them (a VARCHAR with its length word, a LOB with its 32-bit
// length word); a fetch into the same declaration gives the same bytes.
struct HostValue {
    // The SQL type code passed to var() together with len and area, for the insert in row 2 and
    // for the later fetch, so the three must describe the same declaration.
    int16_t type;
    // Its meaning follows the type: a byte count for numbers, precision and scale packed as p | s
    // << 8 for a decimal, and characters for strings. A graphic string counts two-byte characters,
    // so GRAPHIC(4) has len 4 and an area of 8 bytes.
    uint32_t len;
    std::string area;
};

// One value in the forms the test needs. The literal, the host area and the IXF value are built
// separately and must denote the same value, since rows written from any of them are compared with
// host.area and value.
struct ValueCase {
    std::string name;
    std::string type;     // the column X of KIV.V
    std::string literal;  // the value as an SQL literal
    HostValue host;
    IxfColumn ixf;        // the IXF column of X, as export writes it
    IxfValue value;       // the value in that column
};

// gtest finds this by argument-dependent lookup when it prints a parameter. Printing only the name
// keeps values of three megabytes out of the test output.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

// Sets the low bit of the type code, which marks the nullable form, because X also takes NULL. The
// test clears that bit again before it compares the code with the one the reader reports.
IxfColumn ixfColumn(uint16_t type, uint32_t length = 0, uint8_t precision = 0, uint8_t scale = 0) {
    return IxfColumn{"X", static_cast<uint16_t>(type | 1), length, precision, scale, true, false};
}

// Copies the object's memory in the machine's byte order. The width is that of T, so callers cast
// first: raw(static_cast<int16_t>(v)) gives the 2 bytes that a len of 2 promises.
template <typename T>
std::string raw(T v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// A type other than SMALLINT or INTEGER is treated as BIGINT. For the two narrower types v must be
// in range, since the cast would otherwise make the host bytes differ from the literal.
ValueCase integerCase(const std::string& name, const std::string& type, int64_t v) {
    if (type == "SMALLINT")
        return {name, type, std::to_string(v), {SQL_TYP_SMALL, 2, raw(static_cast<int16_t>(v))},
                ixfColumn(zurixf::kTypeSmallint, 2), IxfValue::makeInteger(v)};
    if (type == "INTEGER")
        return {name, type, std::to_string(v), {SQL_TYP_INTEGER, 4, raw(static_cast<int32_t>(v))},
                ixfColumn(zurixf::kTypeInteger, 4), IxfValue::makeInteger(v)};
    return {name, type, std::to_string(v), {SQL_TYP_BIGINT, 8, raw(v)}, ixfColumn(zurixf::kTypeBigint, 8),
            IxfValue::makeInteger(v)};
}

// DECIMAL(5,2) gives a length of 5 | 2 << 8 = 517, for the host variable and the IXF column alike.
// The text serves as literal and as expected export value, so it must be spelled just as the
// reader returns it, leading zero and sign included.
ValueCase decimalCase(const std::string& name, int p, int s, const std::string& text) {
    return {name,
            "DECIMAL(" + std::to_string(p) + "," + std::to_string(s) + ")",
            text,
            {SQL_TYP_DECIMAL, static_cast<uint32_t>(p | s << 8), packed(text, p, s)},
            ixfColumn(zurixf::kTypeDecimal, static_cast<uint32_t>(p | s << 8), static_cast<uint8_t>(p), static_cast<uint8_t>(s)),
            IxfValue::makeBytes(text)};
}

// Seventeen significant digits are enough for any finite double to be read back as the same
// double. The longest results, such as -1.7976931348623157e+308, have 24 characters and fit the
// buffer.
std::string exact(double d) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", d);
    return b;
}

// The engine keeps REAL values as doubles; export writes them in eight
// bytes, which hold every stored value exactly.
ValueCase realCase(const std::string& name, float f) {
    // Widening a float to double loses nothing, so the literal and the IXF value hold f exactly.
    // The host variable shares its type code with DOUBLE; the length of 4 alone tells them apart.
    return {name, "REAL", exact(f), {SQL_TYP_FLOAT, 4, raw(f)}, ixfColumn(zurixf::kTypeFloat, 8),
            IxfValue::makeReal(f)};
}

ValueCase doubleCase(const std::string& name, double d) {
    return {name, "DOUBLE", exact(d), {SQL_TYP_FLOAT, 8, raw(d)}, ixfColumn(zurixf::kTypeFloat, 8),
            IxfValue::makeReal(d)};
}

// A DATE or TIMESTAMP: its text in a host variable and an IXF column of
// the text's width.
ValueCase textCase(const std::string& name, const std::string& type, int16_t hostType, uint16_t ixfType,
                   const std::string& literal, const std::string& v) {
    // The length comes from v, not from the literal with its quotes: 10 for a date, 26 for a
    // timestamp with microseconds.
    return {name, type, literal, {hostType, static_cast<uint32_t>(v.size()), v},
            ixfColumn(ixfType, static_cast<uint32_t>(v.size())),
            IxfValue::makeBytes(v)};
}

// Quotes inside v are not doubled, so v must have none; the large CLOB text passed here consists
// of the letters a to z.
std::string quoted(const std::string& v) { return "'" + v + "'"; }

// The loop variable is unsigned so that bytes from 0x80 up give an index of 8 to 15 for the high
// digit instead of a negative one.
std::string hexOf(const std::string& v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char ch : v) {
        h += digits[ch >> 4];
        h += digits[ch & 15];
    }
    return h;
}

// A variable-length string: the length word (characters for a graphic
// string) and the bytes.
ValueCase varyingCase(const std::string& name, const std::string& type, int16_t hostType, uint16_t ixfType,
                      uint32_t maxLength, const std::string& literal, const std::string& v) {
    const bool lob = hostType == SQL_TYP_BLOB || hostType == SQL_TYP_CLOB;
    // For example, "ab " in UTF-16 is 6 bytes but 3 units.
    const uint32_t units = static_cast<uint32_t>(hostType == SQL_TYP_VARGRAPH ? v.size() / 2 : v.size());
    // The type handed to raw() sets the width of the length word: 4 bytes for a LOB, 2 for the
    // others, whose length must therefore stay within 65535.
    std::string area = lob ? raw(units) : raw(static_cast<uint16_t>(units));
    // The host length is that of this value, not the column's maximum, so a fetch with the same
    // declaration has exactly the room it needs. An empty LOB has length 0 and an area of just its
    // length word.
    return {name, type, literal, {hostType, units, area + v}, ixfColumn(ixfType, maxLength), IxfValue::makeBytes(v)};
}

// Bytes of every value, in an order that is not the bytes' own.
std::string pattern(size_t n, bool text) {
    std::string s(n, '\0');
    // Binary bytes run 3, 10, 17 and so on; as 7 is odd, 256 consecutive bytes hold each byte
    // value once. Text steps by 7 letters, and i / 26 shifts each group of 26 by one: index 0
    // gives 'a', index 26 gives 'b'.
    for (size_t i = 0; i < n; ++i)
        s[i] = text ? static_cast<char>('a' + (i * 7 + i / 26) % 26) : static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
}

// 3145745 bytes: too long for a 16-bit length word, below the 4M of the columns, and odd, so that
// copying in pieces of any even size ends with a partly filled piece.
const size_t kBigLob = 3 * 1024 * 1024 + 17;

std::vector<ValueCase> valueCases() {
    const std::string nines31(31, '9');
    const std::string bigText = pattern(kBigLob, true), bigBytes = pattern(kBigLob, false);
    // Mostly the ends of each type's range, plus blanks and empty LOBs. CHAR and GRAPHIC expect
    // the value padded to the column's length, while VARCHAR and VARGRAPHIC expect just the blanks
    // that were written.
    return {
        decimalCase("Decimal31Largest", 31, 0, nines31),
        decimalCase("Decimal31Smallest", 31, 0, "-" + nines31),
        decimalCase("Decimal31AllFraction", 31, 31, "0." + std::string(30, '9') + "7"),
        decimalCase("Decimal31AllFractionNegative", 31, 31, "-0.0000000000000000000000000000001"),
        decimalCase("Decimal5Largest", 5, 2, "999.99"),
        decimalCase("Decimal5Smallest", 5, 2, "-999.99"),
        integerCase("SmallintLargest", "SMALLINT", 32767),
        integerCase("SmallintSmallest", "SMALLINT", -32768),
        integerCase("IntegerLargest", "INTEGER", 2147483647),
        integerCase("IntegerSmallest", "INTEGER", -2147483647 - 1),
        integerCase("BigintLargest", "BIGINT", INT64_MAX),
        integerCase("BigintSmallest", "BIGINT", INT64_MIN),
        realCase("RealLargest", FLT_MAX),
        realCase("RealSmallestNegative", -FLT_MAX),
        realCase("RealSmallestPositive", FLT_MIN),
        doubleCase("DoubleLargest", DBL_MAX),
        doubleCase("DoubleSmallestNegative", -DBL_MAX),
        doubleCase("DoubleSmallestPositive", DBL_MIN),
        doubleCase("DoubleSmallestSubnormal", 4.9406564584124654e-324),
        textCase("DateFirst", "DATE", SQL_TYP_DATE, zurixf::kTypeDate, "'0001-01-01'", "0001-01-01"),
        textCase("DateLast", "DATE", SQL_TYP_DATE, zurixf::kTypeDate, "'9999-12-31'", "9999-12-31"),
        textCase("TimestampWithMicroseconds", "TIMESTAMP", SQL_TYP_STAMP, zurixf::kTypeTimestamp,
                 "'2026-12-14-23.59.58.123456'", "2026-12-14-23.59.58.123456"),
        {"CharWithTrailingBlanks", "CHAR(8)", "'ab  '", {SQL_TYP_CHAR, 8, "ab      "},
         ixfColumn(zurixf::kTypeChar, 8), IxfValue::makeBytes("ab      ")},
        varyingCase("VarcharKeepsTrailingBlanks", "VARCHAR(10)", SQL_TYP_VARCHAR, zurixf::kTypeVarchar, 10,
                    "'ab  '", "ab  "),
        {"GraphicPadded", "GRAPHIC(4)", "X'00610062'", {SQL_TYP_GRAPHIC, 4, utf16("ab  ")},
         ixfColumn(zurixf::kTypeGraphic, 4), IxfValue::makeBytes(utf16("ab  "))},
        varyingCase("VargraphicKeepsTrailingBlanks", "VARGRAPHIC(6)", SQL_TYP_VARGRAPH, zurixf::kTypeVargraphic, 6,
                    "X'" + hexOf(utf16("ab ")) + "'", utf16("ab ")),
        varyingCase("ClobEmpty", "CLOB(4M)", SQL_TYP_CLOB, zurixf::kTypeClob, 4 * 1024 * 1024, "''", ""),
        varyingCase("ClobOfThreeMegabytes", "CLOB(4M)", SQL_TYP_CLOB, zurixf::kTypeClob, 4 * 1024 * 1024,
                    quoted(bigText), bigText),
        varyingCase("BlobEmpty", "BLOB(4M)", SQL_TYP_BLOB, zurixf::kTypeBlob, 4 * 1024 * 1024, "X''", ""),
        varyingCase("BlobOfThreeMegabytes", "BLOB(4M)", SQL_TYP_BLOB, zurixf::kTypeBlob, 4 * 1024 * 1024,
                    "X'" + hexOf(bigBytes) + "'", bigBytes),
    };
}

class EveryValue : public utiltest::TwoDatabaseTest, public ::testing::WithParamInterface<ValueCase> {
protected:
    void TearDown() override {
        // Ends the unit of work that the final SELECT, or a test stopped early by an ASSERT,
        // leaves open, before the module is reset.
        m.rollback();
        m.reset();
    }

    // Writes an IXF file of (K, X) rows, LOBs in LOB files beside it.
    void writeFile(const std::string& name, const ValueCase& c, int64_t k) {
        zurixf::IxfWriteOptions o;
        o.lobsInFile = true;
        o.lobPaths = {files};
        // The LOB files take their base name from the IXF file, so the files for import and for
        // load stay apart in the one folder.
        o.lobFileNames = {name};
        zurixf::IxfWriter w;
        ASSERT_TRUE(w.open(files + name, "V", {IxfColumn{"K", zurixf::kTypeInteger, 0, 0, 0, false, false}, c.ixf}, o)
                        .ok());
        ASSERT_TRUE(w.appendRow({IxfValue::makeInteger(k), c.value}).ok());
        ASSERT_TRUE(w.appendRow({IxfValue::makeInteger(k + 10), IxfValue::makeNull()}).ok());
        // The file must be closed before import or load reads it.
        ASSERT_TRUE(w.close().ok());
    }

    Module m;
};

// Rows 1 to 4 hold the value, rows 11 to 14 NULL; the row number tells the
// path: 1 INSERT, 2 host variable, 3 import, 4 load.
TEST_P(EveryValue, ComesBackExactlyWhateverPathWroteIt) {
    const ValueCase& c = GetParam();
    ASSERT_EQ(m.connect("SRC").sqlcode, 0);
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.V (K INTEGER NOT NULL, X " + c.type + ")"}).sqlcode, 0);

    zurtest::ProcessResult typed =
        inst.run("SRC", "INSERT INTO KIV.V VALUES (1, " + c.literal + "); INSERT INTO KIV.V VALUES (11, NULL)");
    // The message is cut because it may quote the statement, and the large BLOB's literal alone
    // has over six million characters.
    ASSERT_EQ(typed.exitCode, 0) << typed.err.substr(0, 500);

    // The host variables point into this copy, so it has to outlive both executions.
    std::string in = c.host.area;
    int16_t ind = 0;
    int32_t k = 2;
    ASSERT_EQ(m.prepare(5, "INSERT INTO KIV.V VALUES (?, ?)").sqlcode, 0);
    sqlca ca = m.execute(5, {var(&k, SQL_TYP_INTEGER, 4), var(in.data(), c.host.type, c.host.len, &ind)});
    ASSERT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca);
    // The same prepared statement runs again with new contents in k and ind. The indicator of -1
    // makes X NULL although the area still holds the value.
    k = 12;
    ind = -1;
    ASSERT_EQ(m.execute(5, {var(&k, SQL_TYP_INTEGER, 4), var(in.data(), c.host.type, c.host.len, &ind)}).sqlcode, 0);
    // Makes rows 2 and 12 permanent and releases their locks before import and load write to the
    // same table.
    ASSERT_EQ(m.commit().sqlcode, 0);

    writeFile("import.ixf", c, 3);
    ImportCall im = utiltest::importCall(files + "import.ixf", "INSERT INTO \"KIV\".\"V\"", files);
    im.lobPaths = {files};
    ca = im.run();
    ASSERT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca) << zurtest::readFile(im.msgFile);
    EXPECT_EQ(im.out.oRowsInserted, 2u) << zurtest::readFile(im.msgFile);
    writeFile("load.ixf", c, 4);
    LoadCall l = utiltest::loadCall(files + "load.ixf", "INSERT INTO \"KIV\".\"V\"", files);
    l.lobPaths = {files};
    ca = l.run();
    ASSERT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca) << zurtest::readFile(l.msgFile);
    EXPECT_EQ(l.out.oRowsLoaded, 2u) << zurtest::readFile(l.msgFile);

    // Fetched into the host variable's own declaration.
    ASSERT_EQ(m.prepare(6, "SELECT K, X FROM KIV.V ORDER BY K").sqlcode, 0);
    ASSERT_EQ(m.open(6).sqlcode, 0);
    std::vector<int32_t> keys;
    for (;;) {
        // A fresh fill for each row, so that bytes the fetch leaves unwritten show up as a
        // difference rather than as the previous row's value.
        std::string out(c.host.area.size(), '\xEE');
        // Neither 0 nor -1, so an indicator the fetch does not set fails both checks below.
        ind = 7;
        ca = m.fetch(6, {var(&k, SQL_TYP_INTEGER, 4), var(out.data(), c.host.type, c.host.len, &ind)});
        // Stops on errors and warnings as well as at the end of the rows; the check for 100 after
        // the loop tells them apart.
        if (ca.sqlcode != 0) break;
        keys.push_back(k);
        SCOPED_TRACE("fetched row " + std::to_string(k));
        if (k > 10) {
            EXPECT_EQ(ind, -1);
        } else {
            EXPECT_EQ(ind, 0);
            // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps gtest from printing whole LOBs;
            // the message shows the first 64 bytes in hexadecimal.
            EXPECT_TRUE(out == c.host.area) << "fetched " << hexOf(out.substr(0, 64)) << ", written "
                                            << hexOf(c.host.area.substr(0, 64));
        }
    }
    EXPECT_EQ(ca.sqlcode, 100) << utiltest::tokens(ca);
    m.close(6);
    // Shows that each path wrote both of its rows, once each.
    EXPECT_EQ(keys, (std::vector<int32_t>{1, 2, 3, 4, 11, 12, 13, 14}));

    // Exported: the table's IXF column and the value, LOBs in LOB files.
    ExportCall ex;
    ex.file = files + "export.ixf";
    ex.select = "SELECT K, X FROM KIV.V ORDER BY K";
    ex.msgFile = files + "export.msg";
    ex.lobsInFile = true;
    ex.lobPaths = {files};
    ex.lobNames = {"EXPORT"};
    ca = ex.run();
    ASSERT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca) << zurtest::readFile(ex.msgFile);
    zurixf::IxfReader r;
    ASSERT_TRUE(r.open(ex.file).ok());
    ASSERT_EQ(r.columns().size(), 2u);
    EXPECT_EQ(r.columns()[1].sqlType, c.ixf.sqlType & ~1);
    EXPECT_EQ(r.columns()[1].length, c.ixf.length);
    EXPECT_EQ(r.columns()[1].precision, c.ixf.precision);
    EXPECT_EQ(r.columns()[1].scale, c.ixf.scale);
    std::vector<IxfValue> row;
    size_t rows = 0;
    // The loop ends on any status that is not ok, a read error included, so the row count
    // afterwards is what reveals an export cut short.
    while (r.readRow(row).ok()) {
        ++rows;
        SCOPED_TRACE("exported row " + std::to_string(row[0].integer()));
        if (row[0].integer() > 10) EXPECT_TRUE(row[1].isNull());
        else EXPECT_TRUE(row[1] == c.value) << (row[1].kind() == IxfValue::Kind::bytes ? row[1].bytes().substr(0, 80)
                                                                                        : exact(row[1].real()));
    }
    // Four paths, each with one value and one NULL.
    EXPECT_EQ(rows, 8u);
}

// The case name becomes the last part of the test's name, so gtest needs it to be unique and made
// of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(TypeRules, EveryValue, ::testing::ValuesIn(valueCases()),
                         [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

}  // namespace
