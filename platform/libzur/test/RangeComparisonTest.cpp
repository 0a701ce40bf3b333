// RangeComparisonTest.cpp - the integer types' ranges on every road (INSERT,
// UPDATE, INSERT ... SELECT, packed, character and floating host variables,
// import, load, FETCH into each integer host variable, the functions and
// CAST) at the edges of 64 bits, for decimals of 16 to 31 digits and for
// doubles; TIMESTAMP, DATE and TIME compared with character values in every
// accepted form, with and without an index; the call-level interface's
// answer to a null name buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "IxfWriter.h"
#include "UtilityCalls.h"
#include "zurcli.h"

using esql::var;
using esql::VarChar;
using utiltest::ImportCall;
using utiltest::LoadCall;
using utiltest::packed;
using zurixf::IxfColumn;
using zurixf::IxfValue;

namespace {

// Counts the characters after the point: "12345678901234.56" has 17 characters with the point at
// index 14, which gives 2. A value without a point gives 0. An exponent would be counted as
// digits, so pass plain decimals.
int scaleOf(const std::string& v) {
    size_t dot = v.find('.');
    return dot == std::string::npos ? 0 : static_cast<int>(v.size() - dot - 1);
}

// The field has no terminator, so the length of five must be given.
std::string sqlstate(const sqlca& ca) { return std::string(ca.sqlstate, 5); }

using Ranges = utiltest::ConnectedTwoDatabaseTest<int>;

// One value into a column of a type: the integer kept, or "" when it does
// not fit.
struct RangeCase {
    const char* value;
    const char* type;
    const char* kept;
};

// Carries one value through the import, load, cast and fetch roads on a borrowed connection, which
// must outlive this object. It uses statements 8 and 9, while the tests here keep to 1, 2 and 3,
// so a helper call does not disturb a statement that a test has prepared.
class RangeRoads {
public:
    RangeRoads(esql::Module& m, const std::string& files) : m_(m), files_(files) {}

    // Imports (with REPLACE off: INSERT) and loads one row (K, X), X of the
    // IXF column x with value v; the rows each rejected.
    void utilities(const std::string& table, IxfColumn x, const IxfValue& v, int importKey, int loadKey,
                   uint64_t& importRejected, uint64_t& loadRejected) {
        // The same row is written twice, under a different key and into a different file, so the
        // final table shows which utility stored it. A failed assertion leaves this method early
        // with the counters as the caller set them.
        for (int key : {importKey, loadKey}) {
            const std::string file = files_ + "r" + std::to_string(key) + ".ixf";
            zurixf::IxfWriter w;
            x.name = "X";
            ASSERT_TRUE(w.open(file, "R", {IxfColumn{"K", zurixf::kTypeInteger, 0, 0, 0, false, false}, x}).ok());
            ASSERT_TRUE(w.appendRow({IxfValue::makeInteger(key), v}).ok());
            ASSERT_TRUE(w.close().ok());
            const std::string action = "INSERT INTO \"KIV\".\"" + table + "\"";
            if (key == importKey) {
                ImportCall i = utiltest::importCall(file, action, files_);
                // A row that does not fit must not fail the whole utility: the SQLCODE may be zero
                // or a warning, and the rejection shows in the row count.
                EXPECT_GE(i.run().sqlcode, 0);
                importRejected = i.out.oRowsRejected;
            } else {
                LoadCall l = utiltest::loadCall(file, action, files_);
                EXPECT_GE(l.run().sqlcode, 0);
                loadRejected = l.out.oRowsRejected;
            }
        }
    }

    // SELECT expression FROM RURORU.SYSDUMMY1 fetched into an integer host
    // variable of the type: its value as text, or the SQLCODE.
    std::string fetchInto(const std::string& expression, const std::string& type,
                          const std::string& from = "RURORU.SYSDUMMY1") {
        // Any nonzero SQLCODE here, even a warning, gives the word "prepare", which matches no
        // expected value and so fails the caller's comparison.
        if (m_.prepare(9, "SELECT " + expression + " FROM " + from).sqlcode) return "prepare";
        sqlca ca = m_.open(9);
        // An error at open is returned in the same form as one from the fetch, so callers cannot
        // tell the two apart.
        if (ca.sqlcode) return std::to_string(ca.sqlcode);
        int16_t s = 0;
        int32_t i = 0;
        int64_t b = 0;
        // The type name picks the variable and its length of 2, 4 or 8 bytes. The conversion into
        // that variable is what is being tested, so the query is not cast beforehand.
        if (type == "SMALLINT") ca = m_.fetch(9, {var(&s, SQL_TYP_SMALL, 2)});
        else if (type == "INTEGER") ca = m_.fetch(9, {var(&i, SQL_TYP_INTEGER, 4)});
        else ca = m_.fetch(9, {var(&b, SQL_TYP_BIGINT, 8)});
        // Closed before the result is judged, so statement 9 is free for the next call even after
        // a failed fetch.
        m_.close(9);
        // The returned text holds the SQLCODE alone, so the SQLSTATE of a range error is checked
        // here.
        if (ca.sqlcode == -304) {
            EXPECT_EQ(sqlstate(ca), "22003");
        }
        if (ca.sqlcode) return std::to_string(ca.sqlcode);
        // The conditional's operands share a common 64-bit type, so the narrower values are
        // widened without loss before they become text.
        return std::to_string(type == "SMALLINT" ? s : type == "INTEGER" ? i : b);
    }

    // The single value of a query, or its SQLCODE with its SQLSTATE.
    std::string value(const std::string& query) {
        // Errors come back as text such as "-413 22003", which lets one string comparison cover
        // both a value and a refusal. A result of more or fewer rows than one gives "rows" and the
        // count, which no case expects.
        sqlca ca;
        std::vector<std::string> rows = m_.column(8, query, &ca);
        if (ca.sqlcode < 0) return std::to_string(ca.sqlcode) + " " + sqlstate(ca);
        return rows.size() == 1 ? rows[0] : "rows " + std::to_string(rows.size());
    }

private:
    esql::Module& m_;
    std::string files_;
};

// A decimal of 16 to 31 digits, or an integer at the edges of the types,
// on every road: the fraction is dropped exactly and only the integer part
// must fit.  Refused: -406 by INSERT, UPDATE, INSERT ... SELECT and host
// variables, a rejected row by import and load, -304 by a FETCH, -413 by a
// CAST, -802 by the function of the type.
TEST_F(Ranges, DecimalsKeepTheirIntegerPartExactlyOnEveryRoad) {
    // The pairs sit on both sides of each edge. -9223372036854775808.9 fits because its fraction
    // is dropped before the range is checked, while 9223372036854775808.0 does not, although its
    // fraction is zero. Most of the values have more digits than a double can hold, so a detour
    // through floating point would change the last digits kept or the verdict.
    const RangeCase cases[] = {
        {"-9223372036854775808", "BIGINT", "-9223372036854775808"},
        {"9223372036854775807", "BIGINT", "9223372036854775807"},
        {"9223372036854775808", "BIGINT", ""},
        {"-9223372036854775809", "BIGINT", ""},
        {"12345678901234.56", "BIGINT", "12345678901234"},
        {"1234567890123456.7", "BIGINT", "1234567890123456"},
        {"1234567890123456789.9", "BIGINT", "1234567890123456789"},
        {"9223372036854775807.5", "BIGINT", "9223372036854775807"},
        {"-9223372036854775808.9", "BIGINT", "-9223372036854775808"},
        {"9223372036854775808.0", "BIGINT", ""},
        {"-123456789012345678.9012345678901", "BIGINT", "-123456789012345678"},
        {"0.1234567890123456789012345678901", "BIGINT", "0"},
        {"1234567890123456789012345678901", "BIGINT", ""},
        {"99999999999999999999.99", "BIGINT", ""},
        {"2147483647.9999999999999999", "INTEGER", "2147483647"},
        {"-2147483648.99999999999999999", "INTEGER", "-2147483648"},
        {"2147483648.0000000000000001", "INTEGER", ""},
        {"32767.99999999999999999", "SMALLINT", "32767"},
        {"-32769.0000000000000000001", "SMALLINT", ""},
    };
    RangeRoads roads(m, files);
    int n = 0;
    for (const RangeCase& c : cases) {
        // A numbered table for each case (KIV.R1, KIV.R2 and so on) keeps the rows of one case out
        // of the next, without drops. The same name with S added holds the source value.
        const std::string v = c.value, type = c.type, table = "R" + std::to_string(++n), t = "KIV." + table;
        // An empty kept text marks a value that must be refused.
        const bool refused = *c.kept == 0;
        const int s = scaleOf(v);
        SCOPED_TRACE(v + " into " + type);
        // The S table keeps the value as DECIMAL(31,s) with exactly the scale it was written with,
        // so nothing is rounded before the conversion under test. Row 3 starts at 0 to give the
        // UPDATE something to change.
        ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE " + t + " (K INTEGER, X " + type + ")",
                                       "CREATE TABLE " + t + "S (D DECIMAL(31," + std::to_string(s) + "))",
                                       "INSERT INTO " + t + "S VALUES (" + v + ")", "INSERT INTO " + t + " VALUES (3, 0)"})
                      .sqlcode,
                  0);
        ASSERT_EQ(m.commit().sqlcode, 0);
        // Checks one road that ends in an SQLCODE. Each road writes its own key from 1 to 6, so
        // the final query shows which of them stored a row.
        auto expectChange = [&](const sqlca& ca, const char* road) {
            SCOPED_TRACE(road);
            EXPECT_EQ(ca.sqlcode, refused ? -406 : 0) << utiltest::tokens(ca);
            if (refused) {
                EXPECT_EQ(sqlstate(ca), "22003");
            }
        };
        expectChange(m.immediate("INSERT INTO " + t + " VALUES (1, " + v + ")"), "INSERT literal");
        expectChange(m.immediate("INSERT INTO " + t + " (K, X) VALUES (2, '" + v + "')"), "INSERT text");
        expectChange(m.immediate("UPDATE " + t + " SET X = " + v + " WHERE K = 3"), "UPDATE");
        expectChange(m.immediate("INSERT INTO " + t + " SELECT 4, D FROM " + t + "S"), "INSERT ... SELECT");
        // Packed decimal with 31 digits. The length argument carries the precision in its low byte
        // and the scale in the next: for scale 2 it is 31 + 2 * 256 = 543. The shift binds tighter
        // than the bitwise or, so no parentheses are needed.
        std::string area = packed(v, 31, s);
        ASSERT_EQ(m.prepare(2, "INSERT INTO " + t + " VALUES (5, ?)").sqlcode, 0);
        expectChange(m.execute(2, {var(area.data(), SQL_TYP_DECIMAL, static_cast<uint32_t>(31 | s << 8))}),
                     "packed host variable");
        VarChar text(v);
        // The columns are named in reverse order, so the marker belongs to X although X is the
        // table's second column. The length 40 leaves room for the longest case, which has 33
        // characters.
        ASSERT_EQ(m.prepare(3, "INSERT INTO " + t + " (X, K) VALUES (?, 6)").sqlcode, 0);
        expectChange(m.execute(3, {var(&text, SQL_TYP_VARCHAR, 40)}), "character host variable");
        // Ends the transaction before import and load work on the same table.
        ASSERT_EQ(m.commit().sqlcode, 0);
        // With one row in a file the count can be 0 or 1, so 9 shows that a utility did not get as
        // far as setting it.
        uint64_t importRejected = 9, loadRejected = 9;
        // The low bit in the type marks a nullable column and goes with the true flag after the
        // scale. The length packs precision and scale in the same way as the host variable above.
        roads.utilities(table,
                        IxfColumn{"X", static_cast<uint16_t>(zurixf::kTypeDecimal | 1),
                                  static_cast<uint32_t>(31 | s << 8), 31, static_cast<uint8_t>(s), true, false},
                        IxfValue::makeBytes(v), 7, 8, importRejected, loadRejected);
        EXPECT_EQ(importRejected, refused ? 1u : 0u);
        EXPECT_EQ(loadRejected, refused ? 1u : 0u);
        std::vector<std::string> want;
        // For an accepted value all eight roads leave their row. For a refused one a single row
        // remains, "3 0", which proves that the failed UPDATE left the old value and that no
        // failed insert left a partial row.
        for (int k = 1; k <= 8; ++k)
            if (!refused) want.push_back(std::to_string(k) + " " + c.kept);
            else if (k == 3) want.push_back("3 0");
        EXPECT_EQ(m.column(1, "SELECT K || ' ' || X FROM " + t + " ORDER BY K"), want);

        // The functions, CAST and FETCH of the same value.
        EXPECT_EQ(roads.value("SELECT CAST(" + v + " AS " + type + ") FROM RURORU.SYSDUMMY1"),
                  refused ? "-413 22003" : c.kept);
        // The value as text must give the same answer as the numeric literal in the CAST above.
        EXPECT_EQ(roads.value("SELECT CAST('" + v + "' AS " + type + ") FROM RURORU.SYSDUMMY1"),
                  refused ? "-413 22003" : c.kept);
        // The function named after the type does the same conversion, but reports an overflow as
        // -802 where CAST reports -413.
        EXPECT_EQ(roads.value("SELECT " + type + "(" + v + ") FROM RURORU.SYSDUMMY1"), refused ? "-802 22003" : c.kept);
        // Here the query itself succeeds and the range is checked on the way into the host
        // variable, hence -304. The value is fetched first as a literal, then from the DECIMAL
        // column of the S table.
        EXPECT_EQ(roads.fetchInto(v, type), refused ? "-304" : c.kept);
        EXPECT_EQ(roads.fetchInto("D", type, t + "S"), refused ? "-304" : c.kept);
    }
}

// A double fits BIGINT only when -2^63 <= d < 2^63 (its fraction dropped
// toward zero); the edges, 2^63 itself and the nearest doubles on both
// sides, on every road that carries a double.
TEST_F(Ranges, DoublesFitBigintOnlyBelowTwoToTheSixtyThree) {
    // 2^63 is exact as a double, but 2^63 - 1 is not: it rounds up to 2^63. A check against the
    // largest BIGINT converted to double would therefore let 2^63 through, which is why the upper
    // bound must be exclusive.
    const double two63 = std::ldexp(1.0, 63);
    struct DoubleCase {
        double d;
        const char* type;
        const char* kept;
    };
    // Neighbouring doubles are 1024 apart just below 2^63, so the greatest one that fits is
    // 9223372036854775808 - 1024 = 9223372036854774784. Just above it they are 2048 apart. The
    // lower edge -2^63 is itself a BIGINT and is kept, while the next double below it is refused.
    const DoubleCase cases[] = {
        {-two63, "BIGINT", "-9223372036854775808"},
        {std::nextafter(-two63, 0.0), "BIGINT", "-9223372036854774784"},
        {std::nextafter(-two63, -HUGE_VAL), "BIGINT", ""},
        {two63, "BIGINT", ""},
        {std::nextafter(two63, 0.0), "BIGINT", "9223372036854774784"},
        {std::nextafter(two63, HUGE_VAL), "BIGINT", ""},
        {9.25e18, "BIGINT", ""},
        {-9.25e18, "BIGINT", ""},
        {1234567.75, "BIGINT", "1234567"},
        {-2147483648.75, "INTEGER", "-2147483648"},
        {2147483648.0, "INTEGER", ""},
        {32767.5, "SMALLINT", "32767"},
        {-32769.0, "SMALLINT", ""},
    };
    RangeRoads roads(m, files);
    int n = 0;
    for (const DoubleCase& c : cases) {
        char lit[64];
        // Seventeen significant digits bring back the same double. The suffix E0 makes a plain
        // number a floating literal instead of a decimal one: 1234567.75 becomes 1234567.75E0.
        std::snprintf(lit, sizeof lit, "%.17gE0", c.d);
        // Numbers as large as 2^63 are already printed with an exponent, such as 9.25e+18, and a
        // second one would spoil the literal, so they are printed again without the suffix. The
        // search is for a small e, so the E0 just added does not match.
        if (std::strchr(lit, 'e')) std::snprintf(lit, sizeof lit, "%.17g", c.d);
        const std::string v = lit, type = c.type, table = "F" + std::to_string(++n), t = "KIV." + table;
        const bool refused = *c.kept == 0;
        SCOPED_TRACE(v + " into " + type);
        // The source column is DOUBLE, so INSERT ... SELECT, the functions and the fetch below all
        // start from a stored double, not from a literal.
        ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE " + t + " (K INTEGER, X " + type + ")",
                                       "CREATE TABLE " + t + "S (D DOUBLE)", "INSERT INTO " + t + "S VALUES (" + v + ")",
                                       "INSERT INTO " + t + " VALUES (3, 0)"})
                      .sqlcode,
                  0);
        ASSERT_EQ(m.commit().sqlcode, 0);
        auto expectChange = [&](const sqlca& ca, const char* road) {
            SCOPED_TRACE(road);
            EXPECT_EQ(ca.sqlcode, refused ? -406 : 0) << utiltest::tokens(ca);
        };
        expectChange(m.immediate("INSERT INTO " + t + " VALUES (1, " + v + ")"), "INSERT literal");
        expectChange(m.immediate("UPDATE " + t + " SET X = " + v + " WHERE K = 3"), "UPDATE");
        expectChange(m.immediate("INSERT INTO " + t + " SELECT 4, D FROM " + t + "S"), "INSERT ... SELECT");
        // The case is const, so the host variable points to a copy.
        double d = c.d;
        ASSERT_EQ(m.prepare(2, "INSERT INTO " + t + " VALUES (5, ?)").sqlcode, 0);
        expectChange(m.execute(2, {var(&d, SQL_TYP_FLOAT, 8)}), "FLOAT host variable");
        ASSERT_EQ(m.commit().sqlcode, 0);
        // As in the decimal test, 9 cannot be a real count for a file of one row.
        uint64_t importRejected = 9, loadRejected = 9;
        roads.utilities(table, IxfColumn{"X", static_cast<uint16_t>(zurixf::kTypeFloat | 1), 8, 0, 0, true, false},
                        IxfValue::makeReal(c.d), 7, 8, importRejected, loadRejected);
        EXPECT_EQ(importRejected, refused ? 1u : 0u);
        EXPECT_EQ(loadRejected, refused ? 1u : 0u);
        std::vector<std::string> want;
        // Keys 2 and 6 are missing because the character roads are not run here. The other roads
        // keep the keys they have in the decimal test, so the two lists can be compared.
        for (int k : {1, 3, 4, 5, 7, 8})
            if (!refused) want.push_back(std::to_string(k) + " " + c.kept);
            else if (k == 3) want.push_back("3 0");
        EXPECT_EQ(m.column(1, "SELECT K || ' ' || X FROM " + t + " ORDER BY K"), want);

        EXPECT_EQ(roads.value("SELECT CAST(D AS " + type + ") FROM " + t + "S"), refused ? "-413 22003" : c.kept);
        EXPECT_EQ(roads.value("SELECT " + type + "(D) FROM " + t + "S"), refused ? "-802 22003" : c.kept);
        // The overflow must also surface inside a predicate. If it were taken as null, the row
        // would be filtered out and the count would be 0 instead of an error.
        EXPECT_EQ(roads.value("SELECT COUNT(*) FROM " + t + "S WHERE " + type + "(D) IS NOT NULL"),
                  refused ? "-802 22003" : "1");
        EXPECT_EQ(roads.fetchInto("D", type, t + "S"), refused ? "-304" : c.kept);
    }
}

// A FETCH into each integer host variable type at its edges; the integer
// CASTs and functions at theirs; MAX, MIN, ABS and COALESCE keep the type
// of their integer arguments.
TEST_F(Ranges, IntegerHostVariablesCastsAndFunctionsCheckTheirRange) {
    RangeRoads roads(m, files);
    struct FetchCase {
        const char* expression;
        const char* type;
        const char* want;
    };
    // The limit is that of the host variable, not of the expression: 32768 is a valid INTEGER but
    // cannot enter a SMALLINT variable. Character values are converted as well, dropping a
    // fraction, so '9223372036854775807.99' still fits. Text that is no number gives -420 instead
    // of the range error -304.
    const FetchCase fetches[] = {
        {"32767", "SMALLINT", "32767"},        {"32768", "SMALLINT", "-304"},
        {"-32768.9", "SMALLINT", "-32768"},    {"'-32769'", "SMALLINT", "-304"},
        {"2147483647", "INTEGER", "2147483647"}, {"2147483648", "INTEGER", "-304"},
        {"-2147483648.5", "INTEGER", "-2147483648"}, {"2.5E9", "INTEGER", "-304"},
        {"9223372036854775807", "BIGINT", "9223372036854775807"},
        {"'9223372036854775807.99'", "BIGINT", "9223372036854775807"},
        {"9223372036854775808", "BIGINT", "-304"}, {"9.25E18", "BIGINT", "-304"},
        {"-9.25E18", "BIGINT", "-304"},        {"'x'", "BIGINT", "-420"},
    };
    for (const FetchCase& f : fetches) {
        SCOPED_TRACE(std::string(f.expression) + " into " + f.type);
        EXPECT_EQ(roads.fetchInto(f.expression, f.type), f.want);
    }

    struct ValueCase {
        const char* query;
        const char* want;
    };
    // One row holds the greatest value of each type and the other the least, so I > 0 and I < 0
    // pick one edge each.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.N (S SMALLINT, I INTEGER, B BIGINT)",
                                   "INSERT INTO KIV.N VALUES (32767, 2147483647, 9223372036854775807)",
                                   "INSERT INTO KIV.N VALUES (-32768, -2147483648, -9223372036854775808)"})
                  .sqlcode,
              0);
    // The -802 results show which type an expression has. MAX(I) + 1 is 2147483648, which a BIGINT
    // could hold, so the overflow proves that MAX stays INTEGER. MAX(S) + 1 gives 32768 because
    // the literal 1 is an INTEGER and widens the sum, and adding 1.5 moves it to decimal.
    // ABS(MIN(I)) overflows because the least INTEGER has no positive counterpart.
    const ValueCase values[] = {
        {"CAST(3000000000 AS INTEGER)", "-413 22003"},
        {"CAST('3000000000' AS INTEGER)", "-413 22003"},
        {"INTEGER(3000000000)", "-802 22003"},
        {"CAST(40000 AS SMALLINT)", "-413 22003"},
        {"SMALLINT(40000)", "-802 22003"},
        {"CAST(9.25E18 AS BIGINT)", "-413 22003"},
        {"BIGINT(9.25E18)", "-802 22003"},
        {"CAST(2147483647 AS INTEGER)", "2147483647"},
        {"CAST('-32768' AS SMALLINT)", "-32768"},
        {"INTEGER('-2147483648.9')", "-2147483648"},
        {"MAX(CAST(I AS SMALLINT)) FROM KIV.N WHERE I < 0", "-413 22003"},
        {"MAX(CAST(B AS INTEGER)) FROM KIV.N", "-413 22003"},
        {"MAX(CAST(S AS INTEGER)) FROM KIV.N", "32767"},
        {"MAX(I) + 1 FROM KIV.N", "-802 22003"},
        {"MIN(I) - 1 FROM KIV.N", "-802 22003"},
        {"MAX(I) + 1 FROM KIV.N WHERE I < 0", "-2147483647"},
        {"ABS(MIN(I)) FROM KIV.N", "-802 22003"},
        {"COALESCE(I, 0) + 1 FROM KIV.N WHERE I > 0", "-802 22003"},
        {"VALUE(I, 0) + 1 FROM KIV.N WHERE I > 0", "-802 22003"},
        {"MAX(S) + 1 FROM KIV.N", "32768"},
        {"MAX(B) + 1 FROM KIV.N", "-802 22003"},
        {"MAX(I) + 1.5 FROM KIV.N", "2147483648.5"},
    };
    for (const ValueCase& c : values) {
        SCOPED_TRACE(c.query);
        const std::string q = c.query;
        // Expressions without a table of their own are completed with the one-row table, so that
        // value() finds its single row.
        EXPECT_EQ(roads.value("SELECT " + q + (q.find(" FROM ") == std::string::npos ? " FROM RURORU.SYSDUMMY1" : "")),
                  c.want);
    }
}

// TIMESTAMP, DATE and TIME columns compared with character values: every
// accepted form of the value against every stored row, each operator, with
// and without an index; a marker the same; a text of no value -180.
TEST_F(Ranges, DateTimeColumnsCompareWithEveryAcceptedForm) {
    struct Kind {
        const char* type;
        std::vector<std::string> rows;  // as written; equal rows share their stored value
        std::vector<std::string> forms;  // the accepted forms of one value
        std::string below, above;        // a stored value below it, and one above every row
        int belowRows;                   // the rows equal to below
    };
    // A date alone means midnight, so the six TIMESTAMP rows are four at noon and two at midnight;
    // below matches the two and above lies one microsecond after noon. For DATE and TIME, above
    // equals the highest row, which still covers all rows because BETWEEN includes its ends.
    const Kind kinds[] = {
        {"TIMESTAMP",
         {"2024-01-01T12:00:00", "2024-01-01 12:00:00", "2024-01-01-12.00.00.000000", "2024-01-01-12.00.00",
          "2024-01-01", "2024-01-01-00.00.00"},
         {"2024-01-01 12:00:00", "2024-01-01T12:00:00", "2024-01-01-12.00.00", "2024-01-01-12.00.00.000000",
          "2024-01-01 12:00:00.0", "2024-01-01 12.00.00"},
         "2024-01-01", "2024-01-01-12.00.00.000001", 2},
        {"DATE", {"2024-01-01", "2024-01-01", "2023-12-31", "2024-01-02"}, {"2024-01-01"}, "2023-12-31", "2024-01-02", 1},
        {"TIME", {"12:00:00", "12.00.00", "11.59.59", "12:00:01"}, {"12:00:00", "12.00.00"}, "11:59:59", "12.00.01", 1},
    };
    int n = 0;
    for (const Kind& k : kinds) {
        // The expected counts are the same in both passes, so an index lookup that compares the
        // value differently from a scan shows up as a wrong count.
        for (bool indexed : {false, true}) {
            // The number runs on across types and passes, so all six tables have their own names
            // and none has to be dropped.
            const std::string t = "KIV.C" + std::to_string(++n);
            SCOPED_TRACE(std::string(k.type) + (indexed ? " with an index" : " without an index"));
            std::vector<std::string> stmts = {"CREATE TABLE " + t + " (K INTEGER, V " + k.type + ")"};
            if (indexed) stmts.push_back("CREATE INDEX KIV.C" + std::to_string(n) + "X ON " + t + " (V)");
            // K is the position in the list, starting at 0, so a row can be found again by its
            // index.
            for (size_t r = 0; r < k.rows.size(); ++r)
                stmts.push_back("INSERT INTO " + t + " VALUES (" + std::to_string(r) + ", '" + k.rows[r] + "')");
            ASSERT_EQ(utiltest::runAll(m, stmts).sqlcode, 0);
            // The rows equal to the value, before and after it, by the
            // stored values (which the stored forms order as text).
            std::vector<std::string> stored = m.column(1, "SELECT V FROM " + t + " ORDER BY K");
            ASSERT_EQ(stored.size(), k.rows.size());
            // Picks a row that holds the moment the forms denote. In the TIMESTAMP list row 1 is
            // noon, in the other two lists row 0 already has the value.
            const std::string value = m.column(1, "SELECT V FROM " + t + " WHERE K = " +
                                                      std::to_string(k.type == std::string("TIMESTAMP") ? 1 : 0))[0];
            int eq = 0, lt = 0, gt = 0;
            // The conditional chooses one of the three counters and the increment applies to it.
            // For TIMESTAMP this gives eq 4, lt 2 and gt 0; for DATE and TIME it gives 2, 1 and 1.
            for (const std::string& s : stored) (s == value ? eq : s < value ? lt : gt)++;
            // Guards the counts themselves. If the four ways of writing noon were stored as
            // different texts, eq would shrink and the comparisons below would be measured against
            // wrong numbers.
            if (k.type == std::string("TIMESTAMP")) {
                ASSERT_EQ(eq, 4);
            }
            // A query that fails gives "failed", which equals no expected count, so an error
            // cannot pass as zero rows.
            auto count = [&](const std::string& where) {
                std::vector<std::string> r = m.column(2, "SELECT COUNT(*) FROM " + t + " WHERE " + where);
                return r.empty() ? std::string("failed") : r[0];
            };
            const std::string all = std::to_string(k.rows.size());
            for (const std::string& f : k.forms) {
                SCOPED_TRACE(f);
                const std::string q = "'" + f + "'";
                EXPECT_EQ(count("V = " + q), std::to_string(eq));
                // The same comparison with the character value on the left, where the conversion
                // has to follow the column on the other side.
                EXPECT_EQ(count(q + " = V"), std::to_string(eq));
                EXPECT_EQ(count("V <> " + q), std::to_string(lt + gt));
                EXPECT_EQ(count("V < " + q), std::to_string(lt));
                EXPECT_EQ(count("V <= " + q), std::to_string(lt + eq));
                EXPECT_EQ(count("V > " + q), std::to_string(gt));
                EXPECT_EQ(count("V >= " + q), std::to_string(gt + eq));
                EXPECT_EQ(count("V BETWEEN " + q + " AND " + q), std::to_string(eq));
                EXPECT_EQ(count("V NOT BETWEEN " + q + " AND " + q), std::to_string(lt + gt));
                // The list mixes the form under test with the lower value, so each element must be
                // converted by itself: 4 + 2 = 6 rows for TIMESTAMP and 2 + 1 = 3 for DATE.
                EXPECT_EQ(count("V IN (" + q + ", '" + k.below + "')"), std::to_string(eq + k.belowRows));
                EXPECT_EQ(count("V NOT IN (" + q + ")"), std::to_string(lt + gt));
                EXPECT_EQ(count("V BETWEEN '" + k.below + "' AND '" + k.above + "'"), all);
                // A character host variable in the same form, and a join
                // with a character column holding it.
                VarChar hv(f);
                // With a marker the text is not known at prepare time, so the conversion has to
                // happen with the value supplied at open.
                ASSERT_EQ(m.prepare(3, "SELECT COUNT(*) FROM " + t + " WHERE V = ?").sqlcode, 0);
                ASSERT_EQ(m.open(3, {var(&hv, SQL_TYP_VARCHAR, 40)}).sqlcode, 0);
                // Starts at -1, which no count can be, so a fetch that sets nothing fails the
                // comparison below.
                int32_t hits = -1;
                EXPECT_EQ(m.fetch(3, {var(&hits, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
                m.close(3);
                EXPECT_EQ(hits, eq);
                // In the join both sides are columns, so the character value comes from a row
                // rather than from the statement. The longest form has 26 characters and fits
                // VARCHAR(30).
                ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE " + t + "J (W VARCHAR(30))",
                                               "INSERT INTO " + t + "J VALUES ('" + f + "')"})
                              .sqlcode,
                          0);
                EXPECT_EQ(m.column(2, "SELECT COUNT(*) FROM " + t + " JOIN " + t + "J ON V = W"),
                          std::vector<std::string>{std::to_string(eq)});
                // The next form creates a table of the same name, so this one has to go first.
                ASSERT_EQ(m.immediate("DROP TABLE " + t + "J").sqlcode, 0);
            }
            // Fixed numbers for the same rows, independent of the counters: a date alone finds the
            // two midnight rows, and a value one microsecond before noon still lies below the four
            // noon rows.
            if (k.type == std::string("TIMESTAMP")) {
                EXPECT_EQ(count("V = '2024-01-01'"), "2");
                EXPECT_EQ(count("V IN ('2024-01-01 12:00:00', '2024-01-01')"), "6");
                EXPECT_EQ(count("V > '2024-01-01 11:59:59.999999'"), "4");
                EXPECT_EQ(count("V < '2024-01-01 12:00:00'"), "2");
            }
            // No separators, a time cut off after the hour, a word, and month 13. Both -180 and
            // -181 are accepted because the SQLCODE may depend on what is wrong with the text,
            // while the SQLSTATE must be 22007 in each case.
            for (const char* bad : {"20240101", "2024-01-01 12", "noon", "2024-13-01"}) {
                SCOPED_TRACE(bad);
                sqlca ca;
                m.column(2, "SELECT COUNT(*) FROM " + t + " WHERE V = '" + bad + "'", &ca);
                EXPECT_TRUE(ca.sqlcode == -180 || ca.sqlcode == -181) << ca.sqlcode;
                EXPECT_EQ(sqlstate(ca), "22007");
            }
            // Ends the transaction that created this table before the next type or pass begins.
            ASSERT_EQ(m.commit().sqlcode, 0);
        }
    }
}

}  // namespace

// SQLDescribeCol with a null name buffer and SQLColAttribute of SQL_DESC_NAME
// with a null text pointer and length 0 ask for the length only: SQL_SUCCESS
// with the length, no 01004.
TEST(RangesCli, NullNameBuffersAnswerTheLengthWithoutTruncation) {
    // Uses the call-level interface alone, so it sets up its own instance and does without the
    // fixture of the tests above.
    zurtest::TempInstance inst;
    inst.createDatabase("TGT");
    SQLHENV env = 0;
    SQLHDBC dbc = 0;
    SQLHSTMT st = 0;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    // Kept in a std::string because the interface takes a pointer to non-const characters. SQL_NTS
    // tells it to look for the terminator.
    std::string alias = "TGT";
    ASSERT_EQ(SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(alias.data()), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
    // The column name has 8 + 1 + 7 + 1 + 2 = 19 characters, the length expected below.
    std::string text = "SELECT 1 AS NINETEEN_LETTERS_XY FROM RURORU.SYSDUMMY1";
    // The statement is prepared but not executed, so the column must be describable from the
    // prepared state.
    ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_SUCCESS);

    // The length starts at -1 and is set back before the next calls, so a 19 left by an earlier
    // call cannot make a later check pass.
    SQLSMALLINT length = -1, type = 0, scale = 0, nullable = 0;
    SQLULEN size = 0;
    EXPECT_EQ(SQLDescribeCol(st, 1, nullptr, 0, &length, &type, &size, &scale, &nullable), SQL_SUCCESS);
    EXPECT_EQ(length, 19);
    length = -1;
    // A null pointer with a length of 64 is still a question for the length alone: the pointer
    // decides, not the size given. The other outputs are null too, so they must be optional.
    EXPECT_EQ(SQLDescribeCol(st, 1, nullptr, 64, &length, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(length, 19);
    length = -1;
    EXPECT_EQ(SQLColAttribute(st, 1, SQL_DESC_NAME, nullptr, 0, &length, nullptr), SQL_SUCCESS);
    EXPECT_EQ(length, 19);
    // No diagnostic record was left: the calls were no truncation.
    SQLCHAR state[6] = {}, message[256] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT messageLength = 0;
    // Asks for the first record, so SQL_NO_DATA means there is none at all.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, st, 1, state, &native, message, sizeof message, &messageLength),
              SQL_NO_DATA);
    // A buffer that is there but too short is still a truncation.
    SQLCHAR shortName[4] = {};
    // Four bytes hold three characters and the terminator, so the name is cut to "NIN" and the
    // call reports a warning rather than an error.
    EXPECT_EQ(SQLColAttribute(st, 1, SQL_DESC_NAME, shortName, sizeof shortName, &length, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(shortName)), "NIN");
    // Shows that the earlier SQL_NO_DATA had meaning: the same request on the same handle does
    // find a record once a name has been cut.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, st, 1, state, &native, message, sizeof message, &messageLength),
              SQL_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(state)), "01004");
    // Handles are released from the inside out: the statement first, then the connection after its
    // disconnect, and the environment last. The interface refuses to free a connection that is
    // still open or an environment that still has connections.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, st), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}
