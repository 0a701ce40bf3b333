// DecimalTest.cpp - exact DECIMAL values up to 31 digits on every path
// (literals, packed host variables, character host variables, comparison,
// ORDER BY, SUM, export, import, load) and checked arithmetic (overflow and
// division by zero instead of a double).
#include <gtest/gtest.h>

#include <cstring>

#include "IxfReader.h"
#include "IxfWriter.h"
#include "UtilityCalls.h"
#include "zurcli.h"

using esql::Module;
using esql::var;
using esql::VarChar;
using utiltest::ExportCall;

namespace {

// Packed decimal of precision p of a canonical decimal text.
std::vector<unsigned char> pack(const std::string& text, int p) {
    // Reads the first character before any length check, so the text must not be empty. The sign
    // is kept aside here because the digit loop drops it.
    bool neg = text[0] == '-';
    std::string digits;
    // Drops the sign, the point and leading zeros: "-999.99" gives "99999" and "0.01" gives "1".
    // The scale is not known here, so the text must already carry as many fraction digits as the
    // column's scale.
    for (char c : text)
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
    // One nibble per digit plus one for the sign, rounded up to whole bytes: precision 5 takes 3
    // bytes and precision 31 takes 16. An even precision leaves one spare leading digit.
    int bytes = p / 2 + 1;
    int nibbles = bytes * 2 - 1;
    // Pads with zeros on the left, so "1" at precision 5 becomes "00001". The digits must not
    // outnumber the nibbles, because the subtraction is unsigned and would wrap.
    std::string all = std::string(static_cast<size_t>(nibbles) - digits.size(), '0') + digits;
    std::vector<unsigned char> out(static_cast<size_t>(bytes), 0);
    // Even positions go to the high nibble and odd ones to the low. The nibble count is odd, so
    // the last digit lands in a high nibble and leaves the low half of the last byte free for the
    // sign.
    for (int k = 0; k < nibbles; ++k) out[k / 2] |= static_cast<unsigned char>((all[k] - '0') << (k % 2 ? 0 : 4));
    // The sign nibble is D for negative and C otherwise, so "0.01" at precision 5 ends up as the
    // bytes 00 00 1C.
    out[bytes - 1] |= neg ? 0x0D : 0x0C;
    return out;
}

// The text of a packed decimal of precision p, scale s.
std::string unpack(const unsigned char* in, int p, int s) {
    int bytes = p / 2 + 1;
    std::string digits;
    // Mirrors the nibble order of pack and stops one nibble short, so the sign is not taken for a
    // digit. A nibble above 9 turns into a character that is no digit, which makes the text
    // comparison fail.
    for (int k = 0; k < bytes * 2 - 1; ++k) digits += static_cast<char>('0' + ((k % 2 ? in[k / 2] : in[k / 2] >> 4) & 0x0F));
    bool neg = (in[bytes - 1] & 0x0F) == 0x0D;
    // Splits the digits s places from the right, which needs s to be no larger than the digit
    // count. "00001" with scale 2 gives "000" and "01".
    std::string ip = digits.substr(0, digits.size() - static_cast<size_t>(s)), fp = digits.substr(digits.size() - static_cast<size_t>(s));
    size_t nz = ip.find_first_not_of('0');
    // An integer part that is all zeros, or empty as with scale 31 of precision 31, becomes a
    // single "0", matching the canonical "0.01" form.
    ip = nz == std::string::npos ? "0" : ip.substr(nz);
    return (neg ? "-" : "") + ip + (s ? "." + fp : "");
}

// One parameter of the round-trip test. The text doubles as SQL literal, as input to pack and as
// expected output, so it has to be written exactly as the column would return it, with the full
// number of fraction digits.
struct DecimalValue {
    const char* name;
    int precision, scale;
    const char* text;  // the canonical text, also the INSERT literal
};

// GoogleTest finds this by argument-dependent lookup, so it stays in the namespace of
// DecimalValue. Without it a failing case would print the struct's raw bytes.
void PrintTo(const DecimalValue& v, std::ostream* os) { *os << v.name; }

// Covers the largest and smallest values of a precision, a scale equal to the precision, which
// leaves no integer digits, and long values with digits on both sides of the point. Names must be
// unique and alphanumeric, since they become test names.
const DecimalValue kValues[] = {
    {"Dec31Max", 31, 0, "9999999999999999999999999999999"},
    {"Dec31Min", 31, 0, "-9999999999999999999999999999999"},
    {"Dec31AllFraction", 31, 31, "0.1234567890123456789012345678901"},
    {"Dec31AllFractionNegative", 31, 31, "-0.9999999999999999999999999999999"},
    {"Dec31Scale2", 31, 2, "12345678901234567890123456789.01"},
    {"Dec31Scale6", 31, 6, "-1234567890123456789012345.000001"},
    {"Dec5Max", 5, 2, "999.99"},
    {"Dec5Min", 5, 2, "-999.99"},
    {"Dec5Small", 5, 2, "0.01"},
};

class DecimalValues : public utiltest::ConnectedTwoDatabaseTest<DecimalValue> {
protected:
    // Builds the column type of the current parameter, for example "DECIMAL(31,2)", so the tables
    // match the precision and scale used for packing.
    std::string type() const {
        return "DECIMAL(" + std::to_string(GetParam().precision) + "," + std::to_string(GetParam().scale) + ")";
    }
};

// Row 1 is written from a literal and row 2 from a packed host variable. From then on both must
// look the same on every read, and the two further tables receive the exported rows by import and
// by load.
TEST_P(DecimalValues, EveryPathKeepsTheValueExactly) {
    const DecimalValue& v = GetParam();
    const int p = v.precision, s = v.scale;
    const std::string t = type(), text = v.text;
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.D (K INTEGER NOT NULL, X " + t + ")",
                                   "CREATE TABLE KIV.DI (K INTEGER NOT NULL, X " + t + ")",
                                   "CREATE TABLE KIV.DL (K INTEGER NOT NULL, X " + t + ")",
                                   "INSERT INTO KIV.D VALUES (1, " + text + ")"})
                  .sqlcode,
              0);
    // A packed host variable writes it.
    std::vector<unsigned char> in = pack(text, p);
    // The length of a decimal host variable carries the precision in the low byte and the scale in
    // the next: DECIMAL(5,2) gives 5 + 2 * 256 = 517.
    const uint32_t ps = static_cast<uint32_t>(p | (s << 8));
    ASSERT_EQ(m.prepare(5, "INSERT INTO KIV.D VALUES (2, ?)").sqlcode, 0);
    ASSERT_EQ(m.execute(5, {var(in.data(), SQL_TYP_DECIMAL, ps)}).sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);

    // Both rows fetch exactly into packed and character host variables.
    ASSERT_EQ(m.prepare(6, "SELECT X, X FROM KIV.D ORDER BY K").sqlcode, 0);
    ASSERT_EQ(m.open(6).sqlcode, 0);
    for (int row = 1; row <= 2; ++row) {
        SCOPED_TRACE(row);
        // Sixteen bytes hold the largest precision, 31. Filling them with 0xFF makes digits that
        // the fetch leaves unwritten show up in the unpacked text, where zeros could pass for real
        // digits.
        std::vector<unsigned char> out(16, 0xFF);
        VarChar chars;
        ASSERT_EQ(m.fetch(6, {var(out.data(), SQL_TYP_DECIMAL, ps), var(&chars, SQL_TYP_VARCHAR, 60)}).sqlcode, 0);
        EXPECT_EQ(unpack(out.data(), p, s), text);
        EXPECT_EQ(chars.str(), text);
    }
    // Two rows were read, so the third fetch must report 100, the end of the result.
    EXPECT_EQ(m.fetch(6, {}).sqlcode, 100);
    m.close(6);
    // Stored as the one canonical text, compared exactly.
    EXPECT_EQ(utiltest::tableRows(inst.path(), "TGT", "KIV.D", "K"),
              (std::vector<std::string>{"integer:1 | text:'" + text + "'", "integer:2 | text:'" + text + "'"}));
    // Both rows must match the literal, which shows that the literal and the packed path stored
    // equal values.
    EXPECT_EQ(m.column(1, "SELECT K FROM KIV.D WHERE X = " + text + " ORDER BY K"),
              (std::vector<std::string>{"1", "2"}));

    // Export, import and load bring back the same texts.
    ExportCall ex;
    ex.file = files + "d.ixf";
    ex.select = "SELECT K, X FROM KIV.D";
    ex.msgFile = files + "d.msg";
    // A failed export adds its message file to the test output.
    ASSERT_EQ(ex.run().sqlcode, 0) << zurtest::readFile(ex.msgFile);
    zurixf::IxfReader r;
    ASSERT_TRUE(r.open(ex.file).ok());
    // Clears the low bit, which marks a nullable column in this type numbering. X is declared
    // without NOT NULL, so its code may be the odd one of the pair.
    EXPECT_EQ(r.columns()[1].sqlType & ~1, zurixf::kTypeDecimal);
    EXPECT_EQ(r.columns()[1].precision, p);
    EXPECT_EQ(r.columns()[1].scale, s);
    std::vector<zurixf::IxfValue> cells;
    // The export has no ORDER BY, but either row will do here because both hold the same X.
    ASSERT_TRUE(r.readRow(cells).ok());
    EXPECT_EQ(cells[1].bytes(), text);
    // An empty string is the success result; otherwise the returned text appears in the failure
    // message.
    ASSERT_EQ(utiltest::importAndLoad(ex.file, "\"KIV\".\"DI\"", "\"KIV\".\"DL\"", files), "");
    // Import and load are compared with the rows of the source table rather than with the
    // parameter text, so K has to survive as well.
    const std::vector<std::string> source = utiltest::tableRows(inst.path(), "TGT", "KIV.D", "K");
    EXPECT_EQ(utiltest::tableRows(inst.path(), "TGT", "KIV.DI", "K"), source);
    EXPECT_EQ(utiltest::tableRows(inst.path(), "TGT", "KIV.DL", "K"), source);
}

INSTANTIATE_TEST_SUITE_P(Decimal, DecimalValues, ::testing::ValuesIn(kValues),
                         [](const ::testing::TestParamInfo<DecimalValue>& info) { return info.param.name; });

// Gives each test its own temporary instance with an empty database TGT and one connection. A
// failed connect in SetUp is a fatal failure, so the test body is then skipped.
class DecimalEngine : public ::testing::Test {
protected:
    void SetUp() override {
        inst.createDatabase("TGT");
        ASSERT_EQ(m.connect("TGT").sqlcode, 0);
    }
    // Rolls back before the reset, so work a test left uncommitted is ended first.
    void TearDown() override {
        m.rollback();
        m.reset();
    }
    // Declared before the module, so it is destroyed after it and the instance outlives the module
    // that uses it.
    zurtest::TempInstance inst;
    Module m;
};

// Values that one double cannot tell apart order, compare, group and sum
// exactly; MIN and MAX pick them exactly.
TEST_F(DecimalEngine, OrderComparisonAndAggregatesAreExact) {
    // Rows 1 and 2 differ in A only in the 31st digit, far beyond the 15 to 17 digits of a double.
    // Rows 2 and 5 are equal in A, which tests ties, grouping and DISTINCT, and row 5 has a NULL
    // in B. A is also indexed.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.O (K INTEGER, A DECIMAL(31,2), B DECIMAL(31,6))",
                                   "CREATE INDEX KIV.OA ON KIV.O (A)",
                                   "INSERT INTO KIV.O VALUES (1, 12345678901234567890123456789.02, "
                                   "1234567890123456789012345.000001)",
                                   "INSERT INTO KIV.O VALUES (2, 12345678901234567890123456789.01, "
                                   "1234567890123456789012345.000002)",
                                   "INSERT INTO KIV.O VALUES (3, -5, 0.000003)",
                                   "INSERT INTO KIV.O VALUES (4, 100.5, -0.000001)",
                                   "INSERT INTO KIV.O VALUES (5, 12345678901234567890123456789.01, NULL)"})
                  .sqlcode,
              0);
    EXPECT_EQ(m.column(1, "SELECT K FROM KIV.O ORDER BY A, K"),
              (std::vector<std::string>{"3", "4", "2", "5", "1"}));
    // DESC applies to A alone, so the tied rows still come in ascending K, 2 before 5.
    EXPECT_EQ(m.column(1, "SELECT K FROM KIV.O ORDER BY A DESC, K"),
              (std::vector<std::string>{"1", "2", "5", "4", "3"}));
    // Against integer, double and long literals, and another column.
    EXPECT_EQ(m.column(1, "SELECT K FROM KIV.O WHERE A > 100 AND A < 1E30 ORDER BY K"),
              (std::vector<std::string>{"1", "2", "4", "5"}));
    // A trailing zero in the literal must not matter: .010 equals the stored .01.
    EXPECT_EQ(m.column(1, "SELECT K FROM KIV.O WHERE A = 12345678901234567890123456789.010 ORDER BY K"),
              (std::vector<std::string>{"2", "5"}));
    EXPECT_EQ(m.column(1, "SELECT K FROM KIV.O WHERE A >= 100.50 AND A <= 100.5"), std::vector<std::string>{"4"});
    // Row 3 qualifies with -5 < 0.000003. Row 5 drops out because comparing with NULL is not true.
    EXPECT_EQ(m.column(1, "SELECT K FROM KIV.O WHERE A < B ORDER BY K"), (std::vector<std::string>{"3"}));
    EXPECT_EQ(m.column(1, "SELECT K FROM KIV.O WHERE A < K ORDER BY K"), (std::vector<std::string>{"3"}));
    EXPECT_EQ(m.column(1, "SELECT COUNT(DISTINCT A) FROM KIV.O"), std::vector<std::string>{"4"});
    // ORDER BY 1 sorts by the count. Rows 2 and 5 form the group of two, the other rows a group
    // each.
    EXPECT_EQ(m.column(1, "SELECT COUNT(*) FROM KIV.O GROUP BY A ORDER BY 1 DESC"),
              (std::vector<std::string>{"2", "1", "1", "1"}));
    // SUM of DECIMAL(p,s) has scale s; AVG truncates at it.
    EXPECT_EQ(m.column(1, "SELECT SUM(B) FROM KIV.O"), std::vector<std::string>{"2469135780246913578024690.000005"});
    // The two long values add up to 24691357802469135780246913578.03, and 100.5 brings the end to
    // 678.53.
    EXPECT_EQ(m.column(1, "SELECT SUM(A) FROM KIV.O WHERE K IN (1, 2, 4)"),
              std::vector<std::string>{"24691357802469135780246913678.53"});
    // The NULL of row 5 is not counted, so the sum is divided by 4. The exact quotient ends in
    // .50000125 and is cut to .500001.
    EXPECT_EQ(m.column(1, "SELECT AVG(B) FROM KIV.O"), std::vector<std::string>{"617283945061728394506172.500001"});
    EXPECT_EQ(m.column(1, "SELECT MAX(A) FROM KIV.O"), std::vector<std::string>{"12345678901234567890123456789.02"});
    EXPECT_EQ(m.column(1, "SELECT MIN(B) FROM KIV.O"), std::vector<std::string>{"-0.000001"});
    // No row has K above 9, so the sum is NULL, which the column helper shows as "-".
    EXPECT_EQ(m.column(1, "SELECT SUM(A) FROM KIV.O WHERE K > 9"), std::vector<std::string>{"-"});
    // An ordering and a comparison of computed values.
    EXPECT_EQ(m.column(1, "SELECT K FROM KIV.O WHERE A + 0.01 > 12345678901234567890123456789.02 ORDER BY K"),
              std::vector<std::string>{"1"});
    // Ascending order of the negated value is descending order of A, hence the same sequence as
    // ORDER BY A DESC, K.
    EXPECT_EQ(m.column(1, "SELECT K FROM KIV.O WHERE A IS NOT NULL ORDER BY A * -1, K"),
              (std::vector<std::string>{"1", "2", "5", "4", "3"}));
    // Each K is a group of one row, and only the 100.5 of row 4 lies between 100 and 101.
    EXPECT_EQ(m.column(1, "SELECT K FROM KIV.O GROUP BY K HAVING SUM(A) BETWEEN 100 AND 101"),
              std::vector<std::string>{"4"});
}

struct Expression {
    const char* name;
    const char* expression;  // over KIV.E: S SMALLINT, I INTEGER, B BIGINT, D DECIMAL(5,2), L DECIMAL(31,2)
    const char* result;      // the text fetched, or "" when the statement fails
    int sqlcode;
    const char* sqlstate;
};

void PrintTo(const Expression& e, std::ostream* os) { *os << e.name; }

// Evaluated against a single row that holds the maximum of S, I, B and D, so a small step such as
// B + 1 already overflows. The scale follows the operands: D + 0.005 keeps three places, 999.995.
// A narrowing cast cuts instead of rounding: 789.01 at the end of L becomes 789.0.
const Expression kExpressions[] = {
    // Within range: unchanged results.
    {"IntegerDivisionTruncates", "7 / 2", "3", 0, "00000"},
    {"NegativeDivisionTruncates", "-7 / 2", "-3", 0, "00000"},
    {"Precedence", "2 * 3 + 4 * 5 - 6 / 3", "24", 0, "00000"},
    {"Parentheses", "(1 + 2) * -(3 - 5)", "6", 0, "00000"},
    {"DoubleStaysDouble", "1.5E0 * 2", "3.0E0", 0, "00000"},
    {"BigintMinLiteral", "-9223372036854775808", "-9223372036854775808", 0, "00000"},
    {"SmallintSum", "S - 1", "32766", 0, "00000"},
    {"CountStarTimesTwo", "COUNT(*) * 2", "2", 0, "00000"},
    {"CaseIsOneOperand", "CASE WHEN I > 0 THEN D ELSE 0 END * 2 - 1", "1998.98", 0, "00000"},
    // Decimal results: exact, with the result scale.
    {"DecimalSumScale", "D + 0.005", "999.995", 0, "00000"},
    {"DecimalLiteralsExact", "0.1 + 0.2", "0.3", 0, "00000"},
    {"DecimalProductScale", "D * 2.5", "2499.975", 0, "00000"},
    {"DecimalQuotient", "1.50 / 3", "0.500000000000000000000000000000", 0, "00000"},
    {"Long", "L - 0.01", "12345678901234567890123456789.00", 0, "00000"},
    {"LongNegated", "-L", "-12345678901234567890123456789.01", 0, "00000"},
    {"LongTimesOneMinusItself", "L * 1 - L", "0.00", 0, "00000"},
    {"CastToDecimal", "CAST(L AS DECIMAL(31,1))", "12345678901234567890123456789.0", 0, "00000"},
    {"DecimalFunction", "DECIMAL('-12.349', 5, 2)", "-12.34", 0, "00000"},
    {"CastDecimalToVarchar", "CAST(D AS VARCHAR(10))", "999.99", 0, "00000"},
    {"CastDecimalToInteger", "CAST(D AS INTEGER)", "999", 0, "00000"},
    {"CastDecimalToDouble", "CAST(D AS DOUBLE)", "9.9999E2", 0, "00000"},
    {"CastCharToDecimal", "CAST('-12345678901234567890123456789.019' AS DECIMAL(31,2))",
     "-12345678901234567890123456789.01", 0, "00000"},
    {"CastBigintToDecimal", "CAST(B AS DECIMAL(19,0))", "9223372036854775807", 0, "00000"},
    {"CastDoubleToDecimal", "CAST(1.5E0 AS DECIMAL(5,2))", "1.50", 0, "00000"},
    // Overflow and division by zero.
    {"BigintMaxPlusOne", "B + 1", "", -802, "22003"},
    {"BigintLiteralsPlusOne", "9223372036854775807 + 1", "", -802, "22003"},
    {"BigintMinMinusOne", "-B - 2", "", -802, "22003"},
    {"BigintProduct", "B * 2", "", -802, "22003"},
    {"NegatedBigintMinOfAColumn", "-(-B - 1)", "", -802, "22003"},
    {"NegatedBigintMinOverflows", "-(-9223372036854775808)", "", -802, "22003"},
    {"DecimalBeyond31Digits", "L * 100", "", -802, "22003"},
    {"IntegerDivisionByZero", "I / 0", "", -801, "22012"},
    {"DecimalDivisionByZero", "D / 0.00", "", -801, "22012"},
    {"CastOverflows", "CAST(L AS DECIMAL(5,2))", "", -413, "22003"},
};

// DecimalEngine is a plain fixture, so the parameter interface is mixed in here to let TEST_P
// reuse its database setup.
class DecimalExpressions : public DecimalEngine, public ::testing::WithParamInterface<Expression> {};

TEST_P(DecimalExpressions, ComputeExactlyOrFailWithTheSqlstate) {
    const Expression& e = GetParam();
    // Exactly one row is inserted: each expression then yields one value, and COUNT(*) * 2 is 2.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.E (S SMALLINT, I INTEGER, B BIGINT, D DECIMAL(5,2), "
                                   "L DECIMAL(31,2))",
                                   "INSERT INTO KIV.E VALUES (32767, 2147483647, 9223372036854775807, 999.99, "
                                   "12345678901234567890123456789.01)"})
                  .sqlcode,
              0);
    sqlca ca{};
    // The sqlca receives the code that ended the query: 100 after the last row on success, or the
    // error of the expression.
    std::vector<std::string> rows = m.column(1, std::string("SELECT ") + e.expression + " FROM KIV.E", &ca);
    if (e.sqlcode == 0) {
        EXPECT_EQ(ca.sqlcode, 100);
        EXPECT_EQ(rows, std::vector<std::string>{e.result});
    } else {
        EXPECT_EQ(ca.sqlcode, e.sqlcode);
        // The sqlstate is a five-character field without a terminating zero, so the length is
        // given explicitly.
        EXPECT_EQ(std::string(ca.sqlstate, 5), e.sqlstate);
        // A failing expression must not deliver a row along with its error.
        EXPECT_TRUE(rows.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Decimal, DecimalExpressions, ::testing::ValuesIn(kExpressions),
                         [](const ::testing::TestParamInfo<Expression>& info) { return info.param.name; });

// Results that leave their column's type are refused where they are
// assigned, an INTEGER result that leaves 32 bits and a BIGINT one that
// leaves 64 bits where they are computed: all 22003.
TEST_F(DecimalEngine, OverflowingResultsAreRefusedWithSqlstate22003) {
    // The second row holds small values for which most of the statements below would succeed. The
    // later SELECT can thus show that a statement failing on the first row left the second
    // unchanged too.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.V (S SMALLINT, I INTEGER, B BIGINT, D DECIMAL(5,2))",
                                   "INSERT INTO KIV.V VALUES (32767, 2147483647, 9223372036854775807, 999.99)",
                                   "INSERT INTO KIV.V VALUES (1, 1, 1, 0.01)"})
                  .sqlcode,
              0);
    struct Case {
        const char* statement;
        int sqlcode;
    };
    // The code tells where the value was refused. I * 2 leaves INTEGER while being computed, so it
    // gives -802 even when the target is a BIGINT. B * 1 is a valid BIGINT that does not fit I,
    // and D * 10 = 9999.90 does not fit DECIMAL(5,2); both fail on assignment with -406.
    const Case cases[] = {{"UPDATE KIV.V SET I = I * 2", -802},
                          {"UPDATE KIV.V SET B = I * 2", -802},
                          {"UPDATE KIV.V SET B = I * 2 + B - B", -802},
                          {"UPDATE KIV.V SET I = B * 1", -406},
                          {"UPDATE KIV.V SET S = S + 1", -406},
                          {"UPDATE KIV.V SET B = B + 1", -802},
                          {"UPDATE KIV.V SET D = D * 10", -406},
                          {"INSERT INTO KIV.V (S) SELECT S * 2 FROM KIV.V", -406}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        sqlca ca = m.immediate(c.statement);
        EXPECT_EQ(ca.sqlcode, c.sqlcode);
        EXPECT_EQ(std::string(ca.sqlstate, 5), "22003");
    }
    sqlca ca{};
    // 9223372036854775807 + 1 exceeds 64 bits, so the sum fails rather than turning into a double.
    EXPECT_TRUE(m.column(1, "SELECT SUM(B) FROM KIV.V", &ca).empty());
    EXPECT_EQ(ca.sqlcode, -802);
    EXPECT_EQ(std::string(ca.sqlstate, 5), "22003");
    // An INTEGER host variable refuses a BIGINT result beyond 32 bits.
    ASSERT_EQ(m.prepare(2, "SELECT B / 2 FROM KIV.V WHERE S = 32767").sqlcode, 0);
    // Prepare and open succeed because 9223372036854775807 / 2 is a valid BIGINT. The error
    // belongs to the fetch, where the value meets the 32-bit variable.
    ASSERT_EQ(m.open(2).sqlcode, 0);
    int32_t i = 0;
    ca = m.fetch(2, {var(&i, SQL_TYP_INTEGER, 4)});
    EXPECT_EQ(ca.sqlcode, -304);
    EXPECT_EQ(std::string(ca.sqlstate, 5), "22003");
    m.close(2);
    // Nothing was changed; arithmetic within range still writes.
    ASSERT_EQ(m.immediate("UPDATE KIV.V SET I = I - 1, D = D / 2, S = -S WHERE B = 1").sqlcode, 0);
    // The row with B = 1 sorts first and holds the results of the update: 0.01 / 2 is 0.005, cut
    // to 0.00. The other row still has its initial values after the refused statements.
    EXPECT_EQ(m.column(1, "SELECT S || ' ' || I || ' ' || B || ' ' || D FROM KIV.V ORDER BY B"),
              (std::vector<std::string>{"-1 0 1 0.00", "32767 2147483647 9223372036854775807 999.99"}));
    // Extra fraction digits are truncated on assignment.
    ASSERT_EQ(m.immediate("UPDATE KIV.V SET D = 1.999 WHERE B = 1").sqlcode, 0);
    EXPECT_EQ(m.column(1, "SELECT D FROM KIV.V WHERE B = 1"), std::vector<std::string>{"1.99"});
}

// Defaults of DECIMAL columns have the column's form, also in the rows that
// an added column gives them.
TEST_F(DecimalEngine, DefaultsHaveTheColumnsForm) {
    // Row 1 exists before C is added and gets its C from the ALTER TABLE; row 2 gets it from the
    // INSERT. Both must read the same.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.F (K INTEGER, A DECIMAL(7,2) WITH DEFAULT, "
                                   "B DECIMAL(31,3) DEFAULT -1.5)",
                                   "INSERT INTO KIV.F (K) VALUES (1)",
                                   "ALTER TABLE KIV.F ADD COLUMN C DECIMAL(5,1) NOT NULL WITH DEFAULT 2",
                                   "INSERT INTO KIV.F (K) VALUES (2)"})
                  .sqlcode,
              0);
    // A default without a value gives 0.00, while -1.5 and 2 are padded to their column's scale as
    // -1.500 and 2.0.
    EXPECT_EQ(m.column(1, "SELECT K || ' ' || A || ' ' || B || ' ' || C FROM KIV.F ORDER BY K"),
              (std::vector<std::string>{"1 0.00 -1.500 2.0", "2 0.00 -1.500 2.0"}));
}

// Numbers written in other forms are stored in the column's canonical text,
// extra fraction digits cut.
TEST_F(DecimalEngine, OtherFormsAreStoredCanonically) {
    // Covers blanks, a plus sign, leading zeros, exponents, and a missing integer or fraction
    // part, both as strings and as numeric literals.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.G (K INTEGER, A DECIMAL(5,2), B DECIMAL(7,0))",
                                   "INSERT INTO KIV.G VALUES (1, '  +001.5 ', '0012')",
                                   "INSERT INTO KIV.G VALUES (2, '-0.001', '-0.9')",
                                   "INSERT INTO KIV.G VALUES (3, '1.5E1', 1.25E3)",
                                   "INSERT INTO KIV.G VALUES (4, '-.5', '-7.')",
                                   "INSERT INTO KIV.G VALUES (5, 12.345, '12.5')"})
                  .sqlcode,
              0);
    // Digits are cut, not rounded: 12.345 becomes 12.34. A negative value cut down to zero loses
    // its sign, so '-0.001' reads 0.00 and '-0.9' reads 0.
    EXPECT_EQ(m.column(1, "SELECT K || ' ' || A || ' ' || B FROM KIV.G ORDER BY K"),
              (std::vector<std::string>{"1 1.50 12", "2 0.00 0", "3 15.00 1250", "4 -0.50 -7", "5 12.34 12"}));
    // Text that is not a number is refused with -408 instead of being cut at the second point.
    EXPECT_EQ(m.immediate("INSERT INTO KIV.G VALUES (6, '1.2.3', 0)").sqlcode, -408);
}

// A DECIMAL column's rules and stored form need nothing but SQLite itself:
// a plain SQLite connection writes the table (as the benchmarks fill theirs).
TEST_F(DecimalEngine, APlainSqliteConnectionWritesTheTable) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.P (K INTEGER, A DECIMAL(12,2))"}).sqlcode, 0);
    // Gives up the module's connection before the file is opened directly; the test has to connect
    // again before it can read the result.
    m.reset();
    sqlite3* db = nullptr;
    // The database is a single SQLite file below the instance path, and schema and table together
    // form one quoted SQLite name, "KIV.P".
    ASSERT_EQ(sqlite3_open((inst.path() + "/databases/TGT/TGT.db").c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, "INSERT INTO \"KIV.P\" VALUES (1, '3.01'), (2, 1.5), (3, '-0.001'); "
                               "UPDATE \"KIV.P\" SET A = '7' WHERE K = 1",
                           nullptr, nullptr, &error),
              SQLITE_OK)
        << (error ? error : "");
    // SQLite allocates the message, so it is released with sqlite3_free, which does nothing for a
    // null pointer.
    sqlite3_free(error);
    // 12345678901.5 has eleven integer digits, while DECIMAL(12,2) leaves room for ten, so the
    // table itself must refuse the row.
    EXPECT_NE(sqlite3_exec(db, "INSERT INTO \"KIV.P\" VALUES (4, 12345678901.5)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_EQ(m.connect("TGT").sqlcode, 0);
    // Row 1 shows that an UPDATE is brought to canonical form as well: '7' is read back as 7.00.
    EXPECT_EQ(m.column(1, "SELECT K || ' ' || A FROM KIV.P ORDER BY K"),
              (std::vector<std::string>{"1 7.00", "2 1.50", "3 0.00"}));
}

// The call-level interface describes a DECIMAL(31,2) column with its
// precision and scale and hands its exact text to a character target.
TEST_F(DecimalEngine, CallLevelInterfaceDescribesAndFetchesTheText) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.C (A DECIMAL(31,2))",
                                   "INSERT INTO KIV.C VALUES (-12345678901234567890123456789.01)"})
                  .sqlcode,
              0);
    SQLHENV env = 0;
    SQLHDBC dbc = 0;
    SQLHSTMT st = 0;
    // Handles are allocated from the outside in: the environment, then the connection, and the
    // statement only once connected.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    // Non-const strings, because the interface takes non-const character pointers. SQL_NTS lets it
    // find the length from the terminating zero.
    std::string alias = "TGT", query = "SELECT A FROM KIV.C";
    ASSERT_EQ(SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(alias.data()), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(query.data()), SQL_NTS), SQL_SUCCESS);
    SQLCHAR name[32] = {};
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    // For a decimal column the size is the precision in digits, not a byte length, and the digits
    // value is the scale.
    ASSERT_EQ(SQLDescribeCol(st, 1, name, sizeof name, &nameLength, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_DECIMAL);
    EXPECT_EQ(size, 31u);
    EXPECT_EQ(digits, 2);
    // The text has 33 characters, so 64 bytes leave room for the terminating zero.
    char text[64] = {};
    SQLLEN length = 0;
    // Binding stores the addresses, and SQLFetch writes through them later, so both variables must
    // stay alive until the fetch is done.
    ASSERT_EQ(SQLBindCol(st, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
    EXPECT_STREQ(text, "-12345678901234567890123456789.01");
    // Released in the reverse order of allocation; a connection must be disconnected before its
    // handle can be freed.
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

}  // namespace
