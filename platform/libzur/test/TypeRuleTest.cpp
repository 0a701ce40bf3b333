// TypeRuleTest.cpp - the type rules of a table's columns on every write
// path (INSERT, UPDATE, import, load) and the one stored form of CHAR values.
#include <gtest/gtest.h>

#include "IxfReader.h"
#include "IxfWriter.h"
#include "UtilityCalls.h"
#include "zurcli.h"

using esql::Module;
using esql::var;
using esql::VarChar;
using utiltest::ExportCall;
using utiltest::ImportCall;
using utiltest::LoadCall;
using utiltest::utf16;

namespace {

// One entry drives both halves of the test: the SQL fields describe what INSERT and UPDATE answer,
// the IXF fields what import and load meet. The codes of the two halves may differ for the same
// value: 70000 into SMALLINT gives -406 from a statement but SQL0302N in a utility's message file.
struct Refusal {
    const char* name;
    const char* type;          // the column X of KIV.R
    // Pasted into the statement text as it stands, so character, date and time values bring their
    // own quotes and an expression such as a sum is allowed.
    const char* literal;       // the value as an SQL literal or expression
    int sqlcode;               // by INSERT and UPDATE
    const char* sqlstate;
    // Compared exactly. The -404 entries expect the column name X here, the others an empty token.
    const char* tokens;
    // Able to hold the value, so that the target column is what refuses it: 1000.00 fits the
    // file's DECIMAL(7,2) but not the table's DECIMAL(5,2).
    zurixf::IxfColumn ixf;     // the IXF column of the value for import and load
    zurixf::IxfValue ixfValue;
    int utilityCode;           // the SQLCODE in the utilities' rejected-row line
};

// GoogleTest finds this overload by the argument's type and prints the short name for a failing
// parameter instead of the bytes of the struct.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

// The low bit of an SQL type number marks a nullable column, and the first flag says the same, so
// both are set together. The column must be nullable because the test writes NULL into it for the
// rows that have to survive. The cast is needed since the OR yields an int, which brace
// initialization would not narrow.
zurixf::IxfColumn ixfColumn(uint16_t type, uint32_t length = 0, uint8_t precision = 0, uint8_t scale = 0) {
    return zurixf::IxfColumn{"X", static_cast<uint16_t>(type | 1), length, precision, scale, true, false};
}

using zurixf::IxfValue;

// The names become test names, so each must be unique and made of letters and digits. Graphic byte
// strings are built with an explicit length because their zero bytes would otherwise end them at
// once. In VargraphicTooLong the third character is a blank but the fourth is a 'c', so the excess
// is not just blanks and cannot be cut away.
const Refusal kRefusals[] = {
    {"SmallintAbove", "SMALLINT", "70000", -406, "22003", "", ixfColumn(zurixf::kTypeInteger),
     IxfValue::makeInteger(70000), -302},
    {"SmallintBelow", "SMALLINT", "-32769", -406, "22003", "", ixfColumn(zurixf::kTypeInteger),
     IxfValue::makeInteger(-32769), -302},
    {"IntegerAbove", "INTEGER", "2147483648", -406, "22003", "", ixfColumn(zurixf::kTypeBigint),
     IxfValue::makeInteger(2147483648LL), -302},
    {"BigintOverflowOfTheSum", "BIGINT", "9223372036854775807 + 1", -802, "22003", "",
     ixfColumn(zurixf::kTypeDecimal, 0, 19, 0), IxfValue::makeBytes("9223372036854775808"), -302},
    {"DecimalOverItsPrecision", "DECIMAL(5,2)", "1000.00", -406, "22003", "", ixfColumn(zurixf::kTypeDecimal, 0, 7, 2),
     IxfValue::makeBytes("1000.00"), -413},
    {"Decimal31OverItsPrecision", "DECIMAL(31,0)", "10000000000000000000000000000000", -406, "22003", "",
     ixfColumn(zurixf::kTypeFloat, 8), IxfValue::makeReal(2e31), -413},
    {"DecimalNegativeOverItsPrecision", "DECIMAL(5,2)", "-1000", -406, "22003", "",
     ixfColumn(zurixf::kTypeDecimal, 0, 7, 2), IxfValue::makeBytes("-1000.00"), -413},
    {"VarcharTooLong", "VARCHAR(5)", "'abcdefgh'", -404, "22001", "X", ixfColumn(zurixf::kTypeVarchar, 20),
     IxfValue::makeBytes("abcdefgh"), -302},
    {"CharTooLong", "CHAR(4)", "'abcde'", -404, "22001", "X", ixfColumn(zurixf::kTypeChar, 5),
     IxfValue::makeBytes("abcde"), -302},
    // Graphic values are UTF-16 bytes, two a character.
    {"GraphicTooLong", "GRAPHIC(2)", "X'006100620063'", -404, "22001", "X", ixfColumn(zurixf::kTypeVargraphic, 3),
     IxfValue::makeBytes(std::string("\0a\0b\0c", 6)), -302},
    {"VargraphicTooLong", "VARGRAPHIC(2)", "X'0061006200200063'", -404, "22001", "X",
     ixfColumn(zurixf::kTypeVargraphic, 4), IxfValue::makeBytes(std::string("\0a\0b\0 \0c", 8)), -302},
    {"DbclobTooLong", "DBCLOB(2)", "X'006100620063'", -404, "22001", "X", ixfColumn(zurixf::kTypeDbclob, 3),
     IxfValue::makeBytes(std::string("\0a\0b\0c", 6)), -302},
    {"BlobTooLong", "BLOB(4)", "X'0102030405'", -404, "22001", "X", ixfColumn(zurixf::kTypeBlob, 5),
     IxfValue::makeBytes("\x01\x02\x03\x04\x05"), -302},
    {"DateOfNoDay", "DATE", "'2026-02-30'", -181, "22007", "", ixfColumn(zurixf::kTypeDate),
     IxfValue::makeBytes("2026-02-30"), -181},
    {"DateOfNoForm", "DATE", "'notadate'", -180, "22007", "", ixfColumn(zurixf::kTypeDate),
     IxfValue::makeBytes("notadate!!"), -180},
    {"TimeOfNoHour", "TIME", "'25:61:00'", -181, "22007", "", ixfColumn(zurixf::kTypeTime),
     IxfValue::makeBytes("25.61.00"), -181},
    {"TimestampOfNoMonth", "TIMESTAMP", "'2026-13-01-00.00.00.000000'", -181, "22007", "",
     ixfColumn(zurixf::kTypeTimestamp), IxfValue::makeBytes("2026-13-01-00.00.00.000000"), -181},
    {"TimestampOfNoForm", "TIMESTAMP", "'2026-01-01 noon'", -180, "22007", "", ixfColumn(zurixf::kTypeTimestamp),
     IxfValue::makeBytes("2026-01-01-xx.00.00.000000"), -180},
};

// Each test gets one Refusal through GetParam(), and from the base a connected module m and a
// directory prefix, files, for its IXF and message files.
class TypeRuleRefusal : public utiltest::ConnectedTwoDatabaseTest<Refusal> {};

// Builds the message identifier of a negative SQLCODE: -302 is negated and padded to four digits,
// giving "SQL0302N". The code must be negative, or a minus sign would end up in the word.
std::string sqlcodeWord(int code) {
    char b[16];
    std::snprintf(b, sizeof b, "SQL%04dN", -code);
    return b;
}

// Runs in two stages on one table: first the statements, which must leave it as it was, then the
// utilities, which replace its content from a three-row file whose middle row holds the bad value.
TEST_P(TypeRuleRefusal, EveryWritePathRefusesTheValue) {
    const Refusal& r = GetParam();
    // Row 0 has a NULL X and gives the UPDATE below a row to work on; on an empty table the UPDATE
    // would have nothing to assign the value to.
    ASSERT_EQ(utiltest::runAll(m, {std::string("CREATE TABLE KIV.R (K INTEGER NOT NULL, X ") + r.type + ")",
                                   "INSERT INTO KIV.R (K) VALUES (0)"})
                  .sqlcode,
              0);
    // INSERT and UPDATE refuse the value and change nothing.
    for (const std::string& stmt : {std::string("INSERT INTO KIV.R VALUES (1, ") + r.literal + ")",
                                    std::string("UPDATE KIV.R SET X = ") + r.literal}) {
        // Names the statement in any failure inside the loop, since INSERT and UPDATE share the
        // same expectations.
        SCOPED_TRACE(stmt);
        sqlca ca = m.immediate(stmt);
        EXPECT_EQ(ca.sqlcode, r.sqlcode);
        // The SQLSTATE field of an sqlca is five characters with no terminator, hence the explicit
        // length.
        EXPECT_EQ(std::string(ca.sqlstate, 5), r.sqlstate);
        EXPECT_EQ(utiltest::tokens(ca), r.tokens);
    }
    // Ends the unit of work of the statements, so the table and row 0 are committed before import
    // and load work on it.
    ASSERT_EQ(m.commit().sqlcode, 0);
    // Covers both statements at once: an inserted row 1 or a changed row 0 would each show up as a
    // non-null X.
    EXPECT_EQ(m.column(1, "SELECT COUNT(*) FROM KIV.R WHERE X IS NOT NULL"), std::vector<std::string>{"0"});

    // Import and load reject that row and keep the others.
    const std::string file = files + "r.ixf";
    zurixf::IxfWriter w;
    // K is written with the plain type number and a false nullable flag, matching its NOT NULL
    // column in the table.
    ASSERT_TRUE(w.open(file, "R", {zurixf::IxfColumn{"K", zurixf::kTypeInteger, 0, 0, 0, false, false}, r.ixf}).ok());
    // The bad value sits in row 2, between two good ones, so the test shows that a utility both
    // keeps what came before a rejected row and goes on after it.
    for (int k = 1; k <= 3; ++k) {
        IxfValue v = k == 2 ? r.ixfValue : IxfValue::makeNull();
        ASSERT_TRUE(w.appendRow({IxfValue::makeInteger(k), v}).ok()) << k;
    }
    ASSERT_TRUE(w.close().ok());
    // Both utilities read the same file with REPLACE, so the load does not depend on what the
    // import left, and each must end with the same two rows.
    for (bool load : {false, true}) {
        SCOPED_TRACE(load ? "load" : "import");
        sqlca ca;
        // Each utility has its own message file, so the search below cannot find the line of the
        // other one.
        std::string msgFile = files + (load ? "load.msg" : "import.msg");
        uint64_t rejected = 0;
        if (load) {
            LoadCall l;
            l.file = file;
            l.action = "REPLACE INTO \"KIV\".\"R\"";
            l.msgFile = msgFile;
            l.tempPath = files;
            ca = l.run();
            rejected = l.out.oRowsRejected;
        } else {
            ImportCall i;
            i.file = file;
            i.action = "REPLACE INTO \"KIV\".\"R\"";
            i.msgFile = msgFile;
            ca = i.run();
            rejected = i.out.oRowsRejected;
        }
        // A rejected row is not an error of the whole call: zero or a positive warning code is
        // accepted, a negative one is not.
        EXPECT_GE(ca.sqlcode, 0) << utiltest::tokens(ca);
        EXPECT_EQ(rejected, 1u);
        std::string msg = zurtest::readFile(msgFile);
        // The number is the row's position in the file, which here equals its K.
        EXPECT_NE(msg.find("Row 2 was rejected: " + sqlcodeWord(r.utilityCode)), std::string::npos) << msg;
        // The exact list also shows that REPLACE removed row 0, which the statements had left
        // behind.
        EXPECT_EQ(m.column(1, "SELECT K FROM KIV.R ORDER BY K"), (std::vector<std::string>{"1", "3"}));
    }
}

// Uses the entry's name as the test suffix in place of an index, so a single case can be picked by
// a filter.
INSTANTIATE_TEST_SUITE_P(TypeRules, TypeRuleRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// Values at the limits of their types pass every write path unchanged.
TEST(TypeRuleLimits, ValuesAtTheLimitsAreKept) {
    zurtest::TempInstance inst;
    inst.createDatabase("TGT");
    Module m;
    ASSERT_EQ(m.connect("TGT").sqlcode, 0);
    // The first two rows hold the lower and upper limits, such as -999.99 and 999.99 for
    // DECIMAL(5,2), and 24.00.00, which must not turn into 00.00.00. The third holds leap days of
    // 2024 and 2000 and leaves S null, so the query below skips it; for that row the test only
    // asks that it is accepted.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.L (S SMALLINT, I INTEGER, B BIGINT, N DECIMAL(5,2), "
                                   "V VARCHAR(5), D DATE, T TIME, TS TIMESTAMP)",
                                   "INSERT INTO KIV.L VALUES (-32768, -2147483648, -9223372036854775808, -999.99, "
                                   "'abcde', '0001-01-01', '00.00.00', '0001-01-01-00.00.00.000000')",
                                   "INSERT INTO KIV.L VALUES (32767, 2147483647, 9223372036854775807, 999.99, "
                                   "'ab   ', '9999-12-31', '24.00.00', '9999-12-31-23.59.59.999999')",
                                   "INSERT INTO KIV.L (D, TS) VALUES ('2024-02-29', '2000-02-29 12:30:00')"})
                  .sqlcode,
              0);
    // Joins all columns into one string per row, so a single comparison covers the text form of
    // each type. Ordering by S puts the row of lower limits first.
    EXPECT_EQ(m.column(1, "SELECT S || '|' || I || '|' || B || '|' || N || '|' || V || '|' || D || '|' || T || '|' || "
                          "TS FROM KIV.L WHERE S IS NOT NULL ORDER BY S"),
              (std::vector<std::string>{
                  "-32768|-2147483648|-9223372036854775808|-999.99|abcde|0001-01-01|00.00.00|0001-01-01-00.00.00.000000",
                  "32767|2147483647|9223372036854775807|999.99|ab   |9999-12-31|24.00.00|9999-12-31-23.59.59.999999"}));
    // A VARCHAR keeps its trailing blanks; blanks beyond its length are cut.
    ASSERT_EQ(m.immediate("UPDATE KIV.L SET V = 'xy       ' WHERE S = 32767").sqlcode, 0);
    // The bar after V makes the trailing blanks visible in the result.
    EXPECT_EQ(m.column(1, "SELECT V || '|' FROM KIV.L WHERE S = 32767"), std::vector<std::string>{"xy   |"});
    // The table and its rows were never committed, so the open unit of work is rolled back before
    // the connection is reset.
    m.rollback();
    m.reset();
}

// A CHAR value has one stored form, blank-padded to the column's length,
// whichever path wrote it.
// The tests of one stored form: a module connected to TGT.
using TypeRuleChar = utiltest::ConnectedTwoDatabaseTest<int>;
using TypeRuleGraphic = utiltest::ConnectedTwoDatabaseTest<int>;

// The int parameter of the fixture is not read here. Each of the rows 1 to 4 comes from a
// different path (literal INSERT, UPDATE, host variable, load), and all are then compared in one
// list.
TEST_F(TypeRuleChar, EveryPathStoresThePaddedForm) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.C (K INTEGER, B CHAR(8))",
                                   "INSERT INTO KIV.C VALUES (1, 'ab')",
                                   "INSERT INTO KIV.C VALUES (2, 'x')",
                                   "UPDATE KIV.C SET B = 'cd' WHERE K = 2"})
                  .sqlcode,
              0);
    VarChar text("ef");
    // A parameter marker takes the value from a host variable, a path of its own beside the
    // literals above.
    ASSERT_EQ(m.prepare(5, "INSERT INTO KIV.C VALUES (3, ?)").sqlcode, 0);
    // The variable is declared with length 10, more than the column's 8. What counts is the value
    // in it, two characters here, so it is accepted and padded.
    ASSERT_EQ(m.execute(5, {var(&text, SQL_TYP_VARCHAR, 10)}).sqlcode, 0);
    // The load writes the padded values of an IXF CHAR column.
    zurixf::IxfWriter w;
    ASSERT_TRUE(w.open(files + "c.ixf", "C",
                     {zurixf::IxfColumn{"K", zurixf::kTypeInteger | 1, 0, 0, 0, true, false},
                      zurixf::IxfColumn{"B", zurixf::kTypeChar | 1, 8, 0, 0, true, false}})
                    .ok());
    // Eight bytes, the full width of the file's CHAR(8) column: this value arrives already padded
    // and must not change.
    ASSERT_TRUE(w.appendRow({IxfValue::makeInteger(4), IxfValue::makeBytes("gh      ")}).ok());
    ASSERT_TRUE(w.close().ok());
    LoadCall l;
    l.file = files + "c.ixf";
    // INSERT and not REPLACE, so that rows 1 to 3 are still there for the comparison.
    l.action = "INSERT INTO \"KIV\".\"C\"";
    l.msgFile = files + "c.msg";
    l.tempPath = files;
    ASSERT_EQ(l.run().sqlcode, 0) << zurtest::readFile(l.msgFile);
    // Commits before tableRows, which is given the instance path and not this connection.
    ASSERT_EQ(m.commit().sqlcode, 0);

    // A length of 8 in front and the bar behind show that the blanks belong to the value.
    EXPECT_EQ(m.column(1, "SELECT LENGTH(B) || ' ' || B || '|' FROM KIV.C ORDER BY K"),
              (std::vector<std::string>{"8 ab      |", "8 cd      |", "8 ef      |", "8 gh      |"}));
    // Comparison ignores the padding either way.
    EXPECT_EQ(m.column(1, "SELECT K FROM KIV.C WHERE B = 'ab' OR B = 'cd      '"),
              (std::vector<std::string>{"1", "2"}));
    // Checks below the SQL level: the stored value itself carries the blanks, so the padding is
    // not merely added when a query returns it.
    EXPECT_EQ(utiltest::tableRows(inst.path(), "TGT", "KIV.C", "K"),
              (std::vector<std::string>{"integer:1 | text:'ab      '", "integer:2 | text:'cd      '",
                                        "integer:3 | text:'ef      '", "integer:4 | text:'gh      '"}));
}

// A VARGRAPHIC or GRAPHIC host variable: the length word (VARGRAPHIC) and
// the capacity count double-byte characters.
struct VarGraphic {
    // Must stay the first member, directly before data: the address of the whole struct is passed
    // as the VARGRAPHIC variable, whose length word comes first.
    uint16_t chars = 0;
    // Room for 32 characters of two bytes each.
    char data[64] = {};
    // Takes UTF-16 bytes, not characters: the four bytes of utf16("cc") give a length word of 2.
    // The input must have an even number of bytes and at most 64.
    explicit VarGraphic(const std::string& bytes = "") {
        chars = static_cast<uint16_t>(bytes.size() / 2);
        std::memcpy(data, bytes.data(), bytes.size());
    }
    // Takes the length from the length word, so after a fetch it returns just what was delivered:
    // a word of 4 gives 8 bytes.
    std::string bytes() const { return std::string(data, 2u * chars); }
};

// A GRAPHIC value has one stored form, padded with double-byte blanks to the
// column's length, whichever path wrote it; fetch, concatenation,
// comparison and export see that length.  VARGRAPHIC keeps its trailing
// double-byte blanks up to its length and loses those beyond it.
TEST_F(TypeRuleGraphic, EveryPathStoresThePaddedForm) {
    // Row 1 has a V of 'a' and one blank, which must stay two characters long. The UPDATE gives
    // row 2 a V of six characters, 'bb' and four blanks; the last two lie beyond VARGRAPHIC(4) and
    // are cut, leaving 0062006200200020.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.G (K INTEGER, G GRAPHIC(4), V VARGRAPHIC(4))",
                                   "INSERT INTO KIV.G VALUES (1, X'0061', X'00610020')",
                                   "INSERT INTO KIV.G VALUES (2, X'0078', X'0078')",
                                   "UPDATE KIV.G SET G = X'00620062', V = X'006200620020002000200020' WHERE K = 2"})
                  .sqlcode,
              0);
    // Host variables: a VARGRAPHIC of two characters and a GRAPHIC of three.
    VarGraphic two(utf16("cc")), three(utf16("ddd"));
    // Prepared once and executed twice, the second time with another host variable type for G.
    ASSERT_EQ(m.prepare(5, "INSERT INTO KIV.G VALUES (?, ?, ?)").sqlcode, 0);
    int32_t k = 3;
    ASSERT_EQ(m.execute(5, {var(&k, SQL_TYP_INTEGER, 4), var(&two, SQL_TYP_VARGRAPH, 4), var(&two, SQL_TYP_VARGRAPH, 4)})
                  .sqlcode,
              0);
    k = 4;
    // A GRAPHIC variable has no length word, so the address of the characters themselves is passed
    // and the 3 alone tells how many there are.
    ASSERT_EQ(m.execute(5, {var(&k, SQL_TYP_INTEGER, 4), var(three.data, SQL_TYP_GRAPHIC, 3),
                            var(&two, SQL_TYP_VARGRAPH, 4)})
                  .sqlcode,
              0);
    // Import and load: shorter values, and values with double-byte blanks
    // beyond the length.
    zurixf::IxfWriter w;
    // Both graphic columns of the file are six characters wide, more than the table's four, so the
    // width of the file column alone must not cause a refusal.
    ASSERT_TRUE(w.open(files + "g.ixf", "G",
                       {zurixf::IxfColumn{"K", zurixf::kTypeInteger | 1, 0, 0, 0, true, false},
                        zurixf::IxfColumn{"G", zurixf::kTypeVargraphic | 1, 6, 0, 0, true, false},
                        zurixf::IxfColumn{"V", zurixf::kTypeVargraphic | 1, 6, 0, 0, true, false}})
                    .ok());
    // G is shorter than its column and has to be padded; V is 'e' and five blanks and has to be
    // cut to four characters. Both end up as 0065002000200020.
    ASSERT_TRUE(w.appendRow({IxfValue::makeInteger(5), IxfValue::makeBytes(utf16("e")),
                             IxfValue::makeBytes(utf16("e     "))})
                    .ok());
    ASSERT_TRUE(w.close().ok());
    ImportCall im;
    im.file = files + "g.ixf";
    im.action = "INSERT INTO \"KIV\".\"G\"";
    im.msgFile = files + "gi.msg";
    ASSERT_EQ(im.run().sqlcode, 0) << zurtest::readFile(im.msgFile);
    // The same file is loaded next and brings K = 5 again. Moving the imported row to 6 keeps the
    // two apart: from here on 6 is the import's row and 5 the load's.
    ASSERT_EQ(m.immediate("UPDATE KIV.G SET K = 6 WHERE K = 5").sqlcode, 0);
    LoadCall l;
    l.file = files + "g.ixf";
    l.action = "INSERT INTO \"KIV\".\"G\"";
    l.msgFile = files + "gl.msg";
    l.tempPath = files;
    ASSERT_EQ(l.run().sqlcode, 0) << zurtest::readFile(l.msgFile);
    ASSERT_EQ(m.commit().sqlcode, 0);

    // HEX shows each double-byte blank as 0020, so padding in G and kept or cut blanks in V can be
    // told apart. Rows 3 and 4 have a V of two characters with nothing added.
    EXPECT_EQ(m.column(1, "SELECT HEX(G) || ' ' || HEX(V) FROM KIV.G ORDER BY K"),
              (std::vector<std::string>{"0061002000200020 00610020", "0062006200200020 0062006200200020",
                                        "0063006300200020 00630063", "0064006400640020 00630063",
                                        "0065002000200020 0065002000200020", "0065002000200020 0065002000200020"}));
    // Held as texts (the storage class read from the database file).
    for (const std::string& row : utiltest::tableRows(inst.path(), "TGT", "KIV.G", "K"))
        EXPECT_EQ(row.find(" | text:"), row.find(" | ")) << row;
    // LENGTH counts double-byte characters: a GRAPHIC value has its
    // column's length; an INTEGER has its type's four bytes.
    EXPECT_EQ(m.column(1, "SELECT LENGTH(G) || ' ' || LENGTH(KIV.G.V) || ' ' || LENGTH(K) FROM KIV.G ORDER BY K"),
              (std::vector<std::string>{"4 2 4", "4 4 4", "4 2 4", "4 2 4", "4 4 4", "4 4 4"}));
    // So does LENGTH of a graphic expression that is no column.
    EXPECT_EQ(m.column(1, "SELECT LENGTH(G || V) || ' ' || LENGTH((V || KIV.G.V) || G) FROM KIV.G ORDER BY K"),
              (std::vector<std::string>{"6 8", "8 12", "6 8", "6 8", "8 12", "8 12"}));
    // Concatenation sees the padded value.
    EXPECT_EQ(m.column(1, "SELECT HEX(G || X'0021') FROM KIV.G WHERE K = 1"),
              std::vector<std::string>{"00610020002000200021"});

    // Fetch: the GRAPHIC column into a VARGRAPHIC variable has its four
    // characters; the VARGRAPHIC value into a GRAPHIC variable is padded
    // with double-byte blanks.  Comparison ignores trailing double-byte
    // blanks either way.
    ASSERT_EQ(m.prepare(6, "SELECT G, V FROM KIV.G WHERE G = ? ORDER BY K").sqlcode, 0);
    // Two characters against a stored value of four: the row is found only if the comparison
    // disregards the trailing blanks.
    VarGraphic key(utf16("cc"));
    ASSERT_EQ(m.open(6, {var(&key, SQL_TYP_VARGRAPH, 4)}).sqlcode, 0);
    VarGraphic g;
    char fixed[12];
    // Capacities are in characters, so the 6 for fixed means its 12 bytes.
    ASSERT_EQ(m.fetch(6, {var(&g, SQL_TYP_VARGRAPH, 6), var(fixed, SQL_TYP_GRAPHIC, 6)}).sqlcode, 0);
    EXPECT_EQ(g.bytes(), utf16("cc  "));
    // The explicit length is needed because every second byte or so is zero in UTF-16 text of this
    // kind.
    EXPECT_EQ(std::string(fixed, 12), utf16("cc    "));
    // SQLCODE 100 means no further row: only row 3 has this G.
    EXPECT_EQ(m.fetch(6, {var(&g, SQL_TYP_VARGRAPH, 6), var(fixed, SQL_TYP_GRAPHIC, 6)}).sqlcode, 100);
    m.close(6);
    // Row 4 is missing because 'ddd' and 'cc' differ in more than blanks; the other rows differ at
    // most in trailing ones.
    EXPECT_EQ(m.column(1, "SELECT K FROM KIV.G WHERE G = V ORDER BY K"), (std::vector<std::string>{"1", "2", "3", "5", "6"}));

    // Export writes the padded value.
    ExportCall ex;
    ex.file = files + "ge.ixf";
    ex.select = "SELECT G FROM KIV.G WHERE K = 3";
    ex.msgFile = files + "ge.msg";
    ASSERT_EQ(ex.run().sqlcode, 0) << zurtest::readFile(ex.msgFile);
    zurixf::IxfReader r;
    ASSERT_TRUE(r.open(ex.file).ok());
    std::vector<IxfValue> row;
    ASSERT_TRUE(r.readRow(row).ok());
    // Four characters although the host variable that wrote row 3 held two.
    EXPECT_EQ(row[0].bytes(), utf16("cc  "));

    // Half a character is no graphic value; more than the length is too long.
    sqlca ca = m.immediate("INSERT INTO KIV.G (K, V) VALUES (9, X'006100')");
    // Three bytes make one and a half characters. This is answered as a value of the wrong type,
    // not as one that is too long.
    EXPECT_EQ(ca.sqlcode, -408);
    EXPECT_EQ(std::string(ca.sqlstate, 5), "42821");
    // Five characters without a blank among them, so nothing may be cut to fit GRAPHIC(4).
    EXPECT_EQ(m.immediate("UPDATE KIV.G SET G = X'00610062006300640065' WHERE K = 1").sqlcode, -404);
}

// The call-level interface meets the same rules: a parameter value and a
// literal that do not fit give SQL_ERROR with the rule's SQLSTATE and code.
TEST(TypeRuleCli, ParametersAndLiteralsAreRefused) {
    zurtest::TempInstance inst;
    inst.createDatabase("TGT");
    SQLHENV env = 0;
    SQLHDBC dbc = 0;
    SQLHSTMT st = 0;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    // A named string, since SQLConnect takes a pointer to non-const characters, which a literal
    // does not give.
    std::string alias = "TGT";
    ASSERT_EQ(SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(alias.data()), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
    // Takes the text by value to have a modifiable copy for the non-const SQLCHAR pointer; the
    // copy lives until the call returns.
    auto direct = [&](std::string text) {
        return SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    };
    // Returns the first diagnostic record as SQLSTATE and native code, such as "22007 -181". It
    // has to run straight after the failing call, because the next function on the same statement
    // handle discards the records.
    auto diag = [&]() {
        SQLCHAR state[6] = {}, text[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        SQLGetDiagRec(SQL_HANDLE_STMT, st, 1, state, &native, text, sizeof text, &len);
        return std::string(reinterpret_cast<char*>(state)) + " " + std::to_string(native);
    };
    ASSERT_EQ(direct("CREATE TABLE KIV.Q (V VARCHAR(5), D DATE, S SMALLINT)"), SQL_SUCCESS);
    EXPECT_EQ(direct("INSERT INTO KIV.Q (D) VALUES ('2026-02-30')"), SQL_ERROR);
    EXPECT_EQ(diag(), "22007 -181");
    EXPECT_EQ(direct("INSERT INTO KIV.Q (S) VALUES (70000)"), SQL_ERROR);
    EXPECT_EQ(diag(), "22003 -406");
    std::string insert = "INSERT INTO KIV.Q (V) VALUES (?)";
    ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(insert.data()), SQL_NTS), SQL_SUCCESS);
    char value[16] = "abcdefgh";
    SQLLEN length = SQL_NTS;
    // Binding stores the addresses of value and length; their contents are read at each
    // SQLExecute, so both must outlive the executions. The declared size of 10 admits the eight
    // characters, which leaves the refusal to the VARCHAR(5) column.
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, value, sizeof value, &length),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(st), SQL_ERROR);
    EXPECT_EQ(diag(), "22001 -404");
    // Changes the bound buffer in place. The next execution sends five characters without a new
    // bind or prepare, which also shows that the statement is still usable after an error.
    std::strcpy(value, "abcde");
    EXPECT_EQ(SQLExecute(st), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    // A connection cannot be closed while a transaction is open on it, so this comes before
    // SQLDisconnect. The handles are then freed from the inside out: statement, connection,
    // environment.
    SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// A DATALINK(n) column keeps its URLs through INSERT, fetch, export (IXF
// type 396 with the column's length), import and load.
TEST(DatalinkColumn, RoundTripsThroughExportImportAndLoad) {
    zurtest::TempInstance inst;
    inst.createDatabase("TGT");
    const std::string files = inst.path() + "/";
    Module m;
    ASSERT_EQ(m.connect("TGT").sqlcode, 0);
    // Shared by three tables so that their columns are identical: DL is the source, DI receives
    // the import and DD the load.
    const std::string table = " (K INTEGER NOT NULL, L DATALINK(60) LINKTYPE URL FILE LINK CONTROL INTEGRITY ALL "
                              "READ PERMISSION DB WRITE PERMISSION BLOCKED RECOVERY NO ON UNLINK RESTORE)";
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.DL" + table, "CREATE TABLE KIV.DI" + table,
                                   "CREATE TABLE KIV.DD" + table,
                                   "INSERT INTO KIV.DL VALUES (1, 'http://host/a/one.pdf'), (2, NULL), "
                                   "(3, 'file:///data/three  ')"})
                  .sqlcode,
              0);
    EXPECT_EQ(m.column(1, "SELECT TYPENAME || ' ' || LENGTH FROM SYSCAT.COLUMNS WHERE TABNAME = 'DL' AND "
                          "COLNAME = 'L'"),
              std::vector<std::string>{"DATALINK 60"});
    // COALESCE is needed because joining a NULL with the bar would give NULL again. The bar shows
    // that the two blanks at the end of the third URL are kept.
    EXPECT_EQ(m.column(1, "SELECT COALESCE(L, '-') || '|' FROM KIV.DL ORDER BY K"),
              (std::vector<std::string>{"http://host/a/one.pdf|", "-|", "file:///data/three  |"}));
    // One character more than DATALINK(60) allows, and none of them blank.
    sqlca ca = m.immediate("INSERT INTO KIV.DL VALUES (4, '" + std::string(61, 'u') + "')");
    EXPECT_EQ(ca.sqlcode, -404);
    // Commits the three good rows before the export and the later tableRows calls read them.
    ASSERT_EQ(m.commit().sqlcode, 0);

    ExportCall ex;
    ex.file = files + "dl.ixf";
    ex.select = "SELECT K, L FROM KIV.DL";
    ex.msgFile = files + "dl.msg";
    ASSERT_EQ(ex.run().sqlcode, 0) << zurtest::readFile(ex.msgFile);
    zurixf::IxfReader r;
    ASSERT_TRUE(r.open(ex.file).ok());
    ASSERT_EQ(r.columns().size(), 2u);
    // The type is compared with the plain number, without the nullable bit; nullability is checked
    // through its own field.
    EXPECT_EQ(r.columns()[1].sqlType, zurixf::kTypeDatalink);
    EXPECT_TRUE(r.columns()[1].nullable);
    EXPECT_EQ(r.columns()[1].length, 60u);
    std::vector<IxfValue> row;
    ASSERT_TRUE(r.readRow(row).ok());
    EXPECT_EQ(row[1].bytes(), "http://host/a/one.pdf");

    // An empty string is the helper's sign of success; otherwise the assertion prints the text it
    // returned.
    ASSERT_EQ(utiltest::importAndLoad(ex.file, "\"KIV\".\"DI\"", "\"KIV\".\"DD\"", files), "");
    const std::vector<std::string> source = utiltest::tableRows(inst.path(), "TGT", "KIV.DL", "K");
    // Makes sure the comparisons below do not pass merely because all the lists are empty.
    ASSERT_EQ(source.size(), 3u);
    // Compares stored rows, not query results, so the NULL and the trailing blanks must have come
    // through the file as well.
    EXPECT_EQ(utiltest::tableRows(inst.path(), "TGT", "KIV.DI", "K"), source);
    EXPECT_EQ(utiltest::tableRows(inst.path(), "TGT", "KIV.DD", "K"), source);
    m.rollback();
    m.reset();
}

}  // namespace
