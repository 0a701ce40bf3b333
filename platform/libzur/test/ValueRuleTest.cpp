// ValueRuleTest.cpp - one rule per value on every path: exact numeric
// literals, the fraction and range of integer columns and the one stored
// form of TIMESTAMP through INSERT, UPDATE, host variables, import and load;
// the engine's types of expression results, CAST to CHAR(n), and the
// call-level interface's refusal of a value that its C type does not hold.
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
using utiltest::ImportCall;
using utiltest::LoadCall;
using utiltest::packed;
using zurixf::IxfColumn;
using zurixf::IxfValue;

namespace {

using ValueRules = utiltest::ConnectedTwoDatabaseTest<int>;

// A literal with a decimal point is an exact decimal of its digits and
// scale, whatever its precision: selected it comes back as written, stored
// in a DECIMAL column of its precision and scale it keeps every digit.
TEST_F(ValueRules, NumericLiteralsAreExactAtEveryPrecisionAndScale) {
    // 31 digits, the highest precision the loop reaches. The leading 9 means that no shorter
    // prefix starts with a zero, so the text selected back can be compared with the literal
    // character by character.
    const std::string digits = "9876543210123456789012345678901";
    int cases = 0;
    for (int p = 1; p <= 31; ++p) {
        // The scale runs from no fraction up to all digits in the fraction. For p = 3 the digits
        // 987 become 987, 98.7, 9.87 and 0.987 before the sign is chosen.
        for (int s = 0; s <= p; ++s) {
            std::string lit = digits.substr(0, static_cast<size_t>(p));
            // With every digit in the fraction a zero stands before the point, because the result
            // is expected to show one too. At scale 0 neither branch runs and the literal stays
            // without a point.
            if (s == p) lit = "0." + lit;
            else if (s > 0) lit.insert(static_cast<size_t>(p - s), ".");
            // The sign alternates with p + s, so both signs occur among the precisions and the
            // scales: 98.7 (3 + 1, even) stays positive, 9.87 (3 + 2, odd) becomes -9.87.
            if ((p + s) % 2) lit = "-" + lit;
            SCOPED_TRACE(lit);
            EXPECT_EQ(m.column(1, "SELECT " + lit + " FROM RURORU.SYSDUMMY1"), std::vector<std::string>{lit});
            // The cast names exactly the literal's own precision and scale, so it has no room to
            // pad or drop a digit and must give the same text.
            EXPECT_EQ(m.column(1, "SELECT CAST(" + lit + " AS DECIMAL(" + std::to_string(p) + "," +
                                      std::to_string(s) + ")) FROM RURORU.SYSDUMMY1"),
                      std::vector<std::string>{lit});
            ++cases;
        }
    }
    // Each precision p has p + 1 scales, so the sum over 1 to 31 is 496 + 31 = 527. The count
    // catches a changed loop bound that would quietly test fewer literals.
    EXPECT_EQ(cases, 527);
    // Few significant digits among many: no double on the way.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.D (X DECIMAL(25,23))",
                                   "INSERT INTO KIV.D VALUES (0.00000000571977496822224)"})
                  .sqlcode,
              0);
    // The literal has 23 fraction digits, 8 zeros and then 15 significant ones, which fills the
    // column's scale exactly. The text must therefore come back without added or missing zeros.
    EXPECT_EQ(m.column(1, "SELECT X FROM KIV.D"), std::vector<std::string>{"0.00000000571977496822224"});
    EXPECT_EQ(m.column(1, "SELECT 0.00000000571977496822224 FROM RURORU.SYSDUMMY1"),
              std::vector<std::string>{"0.00000000571977496822224"});
    // Equality holds only if the literal in the predicate and the stored value are the same number
    // to the last digit.
    EXPECT_EQ(m.column(1, "SELECT COUNT(*) FROM KIV.D WHERE X = 0.00000000571977496822224"),
              std::vector<std::string>{"1"});
    // A literal with an exponent is a double; decimal literals compare as
    // numbers with values of other kinds.
    EXPECT_EQ(m.column(1, "SELECT 5.5E0 FROM RURORU.SYSDUMMY1"), std::vector<std::string>{"5.5E0"});
    // The row is counted only if both conditions hold between an integer and decimals: 3 > 2.5,
    // and 2.9 <= 3 <= 3.1.
    EXPECT_EQ(m.column(1, "SELECT COUNT(*) FROM RURORU.SYSDUMMY1 WHERE LENGTH('abc') > 2.5 AND 3 BETWEEN 2.9 AND 3.1"),
              std::vector<std::string>{"1"});
}

// One case: a value written into a column of a type; the stored value, or
// "" when every path refuses it.
struct PathCase {
    // Plain decimal text, used in three ways: put unquoted into the SQL statements, packed for the
    // host variable, and written as the bytes of the IXF cell.
    const char* value;
    const char* type;
    const char* stored;
};

// The value through INSERT, UPDATE, a packed-decimal host variable, import
// and load: one outcome for each value on every path.  A fraction is
// dropped and only the integer part must fit; BIGINT ends at -2^63.
TEST_F(ValueRules, IntegerColumnsTakeEveryValueAlikeOnEveryPath) {
    // The values sit on both sides of each limit after the fraction is cut towards zero: 32767.9
    // becomes 32767 and fits SMALLINT, -32768.9 becomes -32768 and fits, while 32768.1 becomes
    // 32768 and is refused.
    const PathCase cases[] = {
        {"-9223372036854775809", "BIGINT", ""},
        {"9223372036854775808", "BIGINT", ""},
        {"-9223372036854775808", "BIGINT", "-9223372036854775808"},
        {"1.9", "INTEGER", "1"},
        {"1.9", "BIGINT", "1"},
        {"-1.9", "SMALLINT", "-1"},
        {"32767.9", "SMALLINT", "32767"},
        {"-32768.9", "SMALLINT", "-32768"},
        {"32768.1", "SMALLINT", ""},
        {"2147483647.99", "INTEGER", "2147483647"},
        {"-2147483649.5", "INTEGER", ""},
    };
    int n = 0;
    for (const PathCase& c : cases) {
        const std::string value = c.value;
        // Each case has its own table, KIV.P1, KIV.P2 and so on, so the keys 1 to 4 can be reused.
        // The import and load action below builds the same name from n, which must not change in
        // between.
        const std::string table = "KIV.P" + std::to_string(++n);
        SCOPED_TRACE(value + " into " + c.type);
        ASSERT_EQ(m.immediate("CREATE TABLE " + table + " (K INTEGER, X " + c.type + ")").sqlcode, 0);
        // Row 2 is there for the UPDATE to find. Its 0 is no case's expected value, so a refused
        // update can be told from one that took effect.
        ASSERT_EQ(m.immediate("INSERT INTO " + table + " VALUES (2, 0)").sqlcode, 0);
        const bool refused = *c.stored == 0;
        // The rows a query by key must return: none after a refusal, otherwise the one stored
        // value.
        const std::vector<std::string> kept = refused ? std::vector<std::string>{} : std::vector<std::string>{c.stored};
        // Checks a path twice, by the SQLCA it returned and by the row with key k. The second
        // check matters because a statement could report an error and still have changed the
        // table.
        auto expectOutcome = [&](const sqlca& ca, int k, const char* path) {
            SCOPED_TRACE(path);
            if (refused) {
                EXPECT_EQ(ca.sqlcode, -406);
                // The sqlstate field is five characters without a terminating null, so the length
                // has to be given.
                EXPECT_EQ(std::string(ca.sqlstate, 5), "22003");
            } else {
                EXPECT_EQ(ca.sqlcode, 0) << utiltest::tokens(ca);
            }
            // A refused INSERT leaves no row, but a refused UPDATE leaves row 2 with its old 0.
            // That is why key 2 has its own expectation.
            EXPECT_EQ(m.column(1, "SELECT X FROM " + table + " WHERE K = " + std::to_string(k)),
                      k == 2 && refused ? std::vector<std::string>{"0"} : kept);
        };
        expectOutcome(m.immediate("INSERT INTO " + table + " VALUES (1, " + value + ")"), 1, "INSERT");
        expectOutcome(m.immediate("UPDATE " + table + " SET X = " + value + " WHERE K = 2"), 2, "UPDATE");
        // A packed DECIMAL(19,1) host variable (DECIMAL(19,0) for integers).
        const int scale = value.find('.') == std::string::npos ? 0 : 1;
        // Precision 20 leaves 19 integer digits even at scale 1, enough for the 19-digit values
        // around the BIGINT limits. The buffer must outlive the execute call, since the host
        // variable only points into it.
        std::string area = packed(value, 20, scale);
        ASSERT_EQ(m.prepare(2, "INSERT INTO " + table + " VALUES (3, ?)").sqlcode, 0);
        // The length word of a packed decimal carries the precision in its low byte and the scale
        // in the next: at scale 1 it is 20 + 256 = 276. The shift binds tighter than the |, so no
        // parentheses are needed.
        expectOutcome(m.execute(2, {var(area.data(), SQL_TYP_DECIMAL, static_cast<uint32_t>(20 | scale << 8))}), 3,
                      "host variable");
        // Ends the unit of work with the table and its first rows before import and load work on
        // the same table.
        ASSERT_EQ(m.commit().sqlcode, 0);

        // Import and load of the same value in an IXF decimal cell.
        const std::string file = files + "p.ixf";
        zurixf::IxfWriter w;
        // An odd type code marks a nullable column in the platform's type numbering, so the | 1
        // makes X nullable while K is not. The decimal's length word is built as for the host
        // variable above.
        ASSERT_TRUE(w.open(file, "P",
                           {IxfColumn{"K", zurixf::kTypeInteger, 0, 0, 0, false, false},
                            IxfColumn{"X", static_cast<uint16_t>(zurixf::kTypeDecimal | 1),
                                      static_cast<uint32_t>(20 | scale << 8), 20, static_cast<uint8_t>(scale), true,
                                      false}})
                        .ok());
        ASSERT_TRUE(w.appendRow({IxfValue::makeInteger(4), IxfValue::makeBytes(value)}).ok());
        ASSERT_TRUE(w.close().ok());
        // Import runs first and load adds to the same table from the same file, so the order
        // decides the row counts expected at the end of the loop body.
        for (bool load : {false, true}) {
            SCOPED_TRACE(load ? "load" : "import");
            sqlca ca;
            uint64_t rejected = 0;
            const std::string action = "INSERT INTO \"KIV\".\"P" + std::to_string(n) + "\"";
            if (load) {
                LoadCall l = utiltest::loadCall(file, action, files);
                ca = l.run();
                rejected = l.out.oRowsRejected;
            } else {
                ImportCall i = utiltest::importCall(file, action, files);
                ca = i.run();
                rejected = i.out.oRowsRejected;
            }
            // A row that does not fit is rejected and counted, but it does not fail the utility:
            // the code may be a positive warning, never a negative error.
            EXPECT_GE(ca.sqlcode, 0) << utiltest::tokens(ca);
            EXPECT_EQ(rejected, refused ? 1u : 0u);
            std::vector<std::string> rows = m.column(1, "SELECT X FROM " + table + " WHERE K = 4");
            // Both utilities write key 4, so an accepted value is there once after the import and
            // twice after the load. A refused one is there after neither.
            EXPECT_EQ(rows, refused ? std::vector<std::string>{} : std::vector<std::string>(load ? 2 : 1, c.stored));
        }
    }
}

// Every valid TIMESTAMP is stored as yyyy-mm-dd-hh.mm.ss.nnnnnn whatever
// path wrote it; a date alone is that date at midnight on every path; a
// string of no timestamp form is -180 (22007).
TEST_F(ValueRules, TimestampsHaveOneStoredFormOnEveryPath) {
    // Rows 4 and 9 start at midnight and are then updated to noon, so they end in the noon group
    // only if UPDATE normalises its value as INSERT does.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.T (K INTEGER, TS TIMESTAMP)",
                                   "INSERT INTO KIV.T VALUES (1, '2024-01-01-12.00.00.1')",
                                   "INSERT INTO KIV.T VALUES (2, '2024-01-01-12.00.00.100000')",
                                   "INSERT INTO KIV.T VALUES (3, '2024-01-01 12:00:00.100000')",
                                   "INSERT INTO KIV.T VALUES (4, '2024-01-01-00.00.00')",
                                   "UPDATE KIV.T SET TS = '2024-01-01T12:00:00.10' WHERE K = 4",
                                   "INSERT INTO KIV.T VALUES (10, '2024-01-01')",
                                   // In the stored form's separators and padded with
                                   // blanks to its length, as a CHAR(26) holds it.
                                   "INSERT INTO KIV.T VALUES (8, '2024-01-01-12.00.00.1     ')",
                                   "INSERT INTO KIV.T VALUES (9, '2024-01-01-00.00.00       ')",
                                   "UPDATE KIV.T SET TS = '2024-01-01-12.00.00.10    ' WHERE K = 9"})
                  .sqlcode,
              0);
    // Mixes the forms: a blank after the date, dots in the time and four fraction digits. The
    // declared length of 30 is a maximum, longer than the 24 characters of the text.
    VarChar ts("2024-01-01 12.00.00.1000");
    ASSERT_EQ(m.prepare(2, "INSERT INTO KIV.T VALUES (5, ?)").sqlcode, 0);
    ASSERT_EQ(m.execute(2, {var(&ts, SQL_TYP_VARCHAR, 30)}).sqlcode, 0);
    VarChar day("2024-01-01");
    ASSERT_EQ(m.prepare(3, "INSERT INTO KIV.T VALUES (11, ?)").sqlcode, 0);
    ASSERT_EQ(m.execute(3, {var(&day, SQL_TYP_VARCHAR, 30)}).sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);

    // Import and load of the other forms, and of a date alone.
    const std::string file = files + "t.ixf";
    zurixf::IxfWriter w;
    ASSERT_TRUE(w.open(file, "T",
                       {IxfColumn{"K", zurixf::kTypeInteger, 0, 0, 0, false, false},
                        IxfColumn{"TS", static_cast<uint16_t>(zurixf::kTypeTimestamp | 1), 26, 0, 0, true, false}})
                    .ok());
    ASSERT_TRUE(w.appendRow({IxfValue::makeInteger(6), IxfValue::makeBytes("2024-01-01 12:00:00.1")}).ok());
    ASSERT_TRUE(w.appendRow({IxfValue::makeInteger(12), IxfValue::makeBytes("2024-01-01")}).ok());
    // Eight digits without separators are no timestamp form, so this row must be rejected. It is
    // the third row of the file, and the message checked below counts file rows, not keys: it says
    // Row 3, not 7.
    ASSERT_TRUE(w.appendRow({IxfValue::makeInteger(7), IxfValue::makeBytes("20240101")}).ok());
    ASSERT_TRUE(w.close().ok());
    ImportCall i = utiltest::importCall(file, "INSERT INTO \"KIV\".\"T\"", files);
    EXPECT_GE(i.run().sqlcode, 0);
    EXPECT_EQ(i.out.oRowsRejected, 1u);
    // The rejection must reach the message file with the number of the row and the same SQL0180N
    // that a statement would give.
    EXPECT_NE(zurtest::readFile(files + "import.msg").find("Row 3 was rejected: SQL0180N"), std::string::npos);
    LoadCall l = utiltest::loadCall(file, "INSERT INTO \"KIV\".\"T\"", files);
    // Loads the same file after the import, so keys 6 and 12 are stored twice and key 7 not at
    // all.
    EXPECT_GE(l.run().sqlcode, 0);
    EXPECT_EQ(l.out.oRowsRejected, 1u);

    const std::string noon = "2024-01-01-12.00.00.100000", midnight = "2024-01-01-00.00.00.000000";
    // Nine rows at noon (keys 1 to 5, 6 twice, 8 and 9) and four at midnight (10, 11 and 12
    // twice). The sort is by the integer K, so 10 comes after 9.
    EXPECT_EQ(m.column(1, "SELECT K || ' ' || TS FROM KIV.T ORDER BY K"),
              (std::vector<std::string>{"1 " + noon, "2 " + noon, "3 " + noon, "4 " + noon, "5 " + noon, "6 " + noon,
                                        "6 " + noon, "8 " + noon, "9 " + noon, "10 " + midnight, "11 " + midnight, "12 " + midnight,
                                        "12 " + midnight}));
    // Keys below 10 are exactly the noon rows. One distinct value shows that their different
    // spellings became equal values, not only values that look alike when selected.
    EXPECT_EQ(m.column(1, "SELECT COUNT(DISTINCT TS) FROM KIV.T WHERE K < 10"), std::vector<std::string>{"1"});
    EXPECT_EQ(m.column(1, "SELECT COUNT(*) FROM KIV.T WHERE TS = '" + noon + "'"), std::vector<std::string>{"9"});
    EXPECT_EQ(m.column(1, "SELECT COUNT(*) FROM KIV.T WHERE TS = '" + midnight + "'"), std::vector<std::string>{"4"});

    // Exported alike.
    ExportCall ex;
    ex.file = files + "out.ixf";
    ex.select = "SELECT TS FROM KIV.T WHERE K < 10";
    ASSERT_EQ(ex.run().sqlcode, 0);
    zurixf::IxfReader r;
    ASSERT_TRUE(r.open(ex.file).ok());
    std::vector<IxfValue> row;
    int rows = 0;
    // The loop stops at the first read that is not ok, whether that is the end of the file or an
    // error. The row count after it is what shows that the reading did not stop early.
    while (r.readRow(row).ok()) {
        EXPECT_EQ(row[0].bytes(), noon);
        ++rows;
    }
    EXPECT_EQ(rows, 9);

    // No timestamp form: -180 on INSERT and UPDATE.
    for (const std::string& stmt : {std::string("INSERT INTO KIV.T VALUES (8, '20240101')"),
                                    std::string("UPDATE KIV.T SET TS = '20240101' WHERE K = 1"),
                                    std::string("INSERT INTO KIV.T VALUES (8, '2024-01-01 12')")}) {
        SCOPED_TRACE(stmt);
        sqlca ca = m.immediate(stmt);
        EXPECT_EQ(ca.sqlcode, -180);
        EXPECT_EQ(std::string(ca.sqlstate, 5), "22007");
    }
}

// Import and load store a date and a time in their one form too: a time
// written with ":" with ".", a value already in its form as it stands.
TEST_F(ValueRules, DatesAndTimesHaveOneStoredFormOnImportAndLoad) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.DT (K INTEGER, D DATE, T TIME, TS TIMESTAMP)"}).sqlcode, 0);
    struct Case {
        const char *time, *stamp;
    };
    // Four spellings of the same moment, mixing colons and dots in the time and a dash, a blank or
    // a T before the hour. All of them must end as one and the same row.
    const Case cases[] = {
        {"12:34:56", "2024-02-29-12.34.56.000001"},
        {"12.34.56", "2024-02-29 12:34:56.000001"},
        {"12:34:56", "2024-02-29T12.34.56.000001"},
        {"12.34.56", "2024-02-29-12.34.56.000001"},
    };
    const std::string file = files + "dt.ixf";
    zurixf::IxfWriter w;
    // Describes a nullable column (the | 1) with its length fields left at 0, since only the type
    // differs between the three date/time columns.
    const auto column = [](const char* name, uint16_t type) {
        return IxfColumn{name, static_cast<uint16_t>(type | 1), 0, 0, 0, true, false};
    };
    ASSERT_TRUE(w.open(file, "DT",
                       {IxfColumn{"K", zurixf::kTypeInteger, 0, 0, 0, false, false},
                        column("D", zurixf::kTypeDate), column("T", zurixf::kTypeTime),
                        column("TS", zurixf::kTypeTimestamp)})
                    .ok());
    int k = 0;
    for (const Case& c : cases)
        ASSERT_TRUE(w.appendRow({IxfValue::makeInteger(++k), IxfValue::makeBytes("2024-02-29"),
                                 IxfValue::makeBytes(c.time), IxfValue::makeBytes(c.stamp)})
                        .ok());
    ASSERT_TRUE(w.close().ok());
    ImportCall i = utiltest::importCall(file, "INSERT INTO \"KIV\".\"DT\"", files);
    EXPECT_EQ(i.run().sqlcode, 0);
    LoadCall l = utiltest::loadCall(file, "INSERT INTO \"KIV\".\"DT\"", files);
    EXPECT_EQ(l.run().sqlcode, 0);
    // DISTINCT leaves one row only if all imported and loaded rows agree in all three columns. The
    // brackets and bars would show a stray blank at either end of a value.
    EXPECT_EQ(m.column(1, "SELECT DISTINCT '[' || D || '|' || T || '|' || TS || ']' FROM KIV.DT"),
              std::vector<std::string>{"[2024-02-29|12.34.56|2024-02-29-12.34.56.000001]"});
    // Four rows from the import and four from the load. Without this count the DISTINCT above
    // would also pass if some rows were lost.
    EXPECT_EQ(m.column(1, "SELECT COUNT(*) FROM KIV.DT"), std::vector<std::string>{"8"});
}

// Import and load insert full batches of rows by one statement: every
// value of such a batch gets its stored form as a row alone does (time
// stamps of the other forms and dates alone, decimals of fewer fraction
// digits and a negative zero), by import, by load from a file and by load
// from a cursor; the last batch is a partial one.  The cursor's target
// holds two of the keys already: those rows are rejected, in order, and
// the rest of their batches go in row by row with the same values.
TEST_F(ValueRules, FullBatchesStoreEveryValueInItsOneForm) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.BI (K INTEGER, TS TIMESTAMP, D DECIMAL(9,2))",
                                   "CREATE TABLE KIV.BL (K INTEGER, TS TIMESTAMP, D DECIMAL(9,2))",
                                   "CREATE TABLE KIV.BC (K INTEGER NOT NULL PRIMARY KEY, TS TIMESTAMP, D DECIMAL(9,2))",
                                   "INSERT INTO KIV.BC VALUES (70, NULL, NULL), (130, NULL, NULL)"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    // The timestamp form repeats every 3 rows and the decimal form every 4, so each pairing of the
    // two comes up once in 12 rows and many times in 150.
    constexpr int kRows = 150;
    const std::string file = files + "batches.ixf";
    zurixf::IxfWriter w;
    ASSERT_TRUE(w.open(file, "B",
                       {IxfColumn{"K", zurixf::kTypeInteger, 0, 0, 0, false, false},
                        IxfColumn{"TS", static_cast<uint16_t>(zurixf::kTypeTimestamp | 1), 26, 0, 0, true, false},
                        IxfColumn{"D", static_cast<uint16_t>(zurixf::kTypeDecimal | 1),
                                  static_cast<uint32_t>(9 | 2 << 8), 9, 2, true, false}})
                    .ok());
    std::vector<std::string> keys, stamps, decimals;
    for (int k = 1; k <= kRows; ++k) {
        char in[40], stored[40], dec[24], decStored[24];
        // The ranges keep every timestamp valid: days 1 to 28, hours 0 to 23, minutes 0 to 59. For
        // k = 27 that is day 28, hour 3 and minute 27.
        const int day = 1 + k % 28, hour = k % 24, minute = k % 60;
        switch (k % 3) {
            case 0: std::snprintf(in, sizeof in, "2024-01-%02d %02d:%02d:00.5", day, hour, minute); break;
            case 1: std::snprintf(in, sizeof in, "2024-01-%02d", day); break;
            default: std::snprintf(in, sizeof in, "2024-01-%02d-%02d.%02d.00.000007", day, hour, minute); break;
        }
        // The expected text for the same k, so the cases must stay in step with the switch above:
        // 27 goes in as 2024-01-28 03:27:00.5 and must be stored as 2024-01-28-03.27.00.500000.
        // The default case is already in the stored form and is copied.
        switch (k % 3) {
            case 0: std::snprintf(stored, sizeof stored, "2024-01-%02d-%02d.%02d.00.500000", day, hour, minute); break;
            case 1: std::snprintf(stored, sizeof stored, "2024-01-%02d-00.00.00.000000", day); break;
            default: std::snprintf(stored, sizeof stored, "%s", in); break;
        }
        // Input and expected text side by side: k = 8 gives 8.5 stored as 8.50, k = 6 gives -0.00
        // stored as 0.00 without its sign, and the two other cases already have both fraction
        // digits and stay as written.
        switch (k % 4) {
            case 0: std::snprintf(dec, sizeof dec, "%d.5", k); std::snprintf(decStored, sizeof decStored, "%d.50", k); break;
            case 1: std::snprintf(dec, sizeof dec, "%d.25", k); std::snprintf(decStored, sizeof decStored, "%s", dec); break;
            case 2: std::snprintf(dec, sizeof dec, "-0.00"); std::snprintf(decStored, sizeof decStored, "0.00"); break;
            default: std::snprintf(dec, sizeof dec, "-%d.75", k); std::snprintf(decStored, sizeof decStored, "%s", dec); break;
        }
        ASSERT_TRUE(w.appendRow({IxfValue::makeInteger(k), IxfValue::makeBytes(in), IxfValue::makeBytes(dec)}).ok());
        // The expected values are kept in key order, with key k at index k - 1, to match the
        // queries that order by K.
        keys.push_back(std::to_string(k));
        stamps.push_back(stored);
        decimals.push_back(decStored);
    }
    ASSERT_TRUE(w.close().ok());

    ImportCall i = utiltest::importCall(file, "INSERT INTO \"KIV\".\"BI\"", files);
    EXPECT_EQ(i.run().sqlcode, 0);
    EXPECT_EQ(i.out.oRowsInserted, static_cast<uint64_t>(kRows));
    LoadCall l = utiltest::loadCall(file, "INSERT INTO \"KIV\".\"BL\"", files);
    EXPECT_EQ(l.run().sqlcode, 0);
    EXPECT_EQ(l.out.oRowsLoaded, static_cast<uint64_t>(kRows));
    LoadCall c;
    // The source is the table just loaded, so that load has to come first. Ordered by K from 1
    // without gaps, the number of a source row is its key, which is why the messages below name
    // rows 70 and 130.
    c.select = "SELECT K, TS, D FROM KIV.BL ORDER BY K";
    c.action = "INSERT INTO \"KIV\".\"BC\"";
    c.msgFile = files + "cursor.msg";
    c.tempPath = files;
    // A positive code: the load finishes with a warning although two rows were turned away as
    // duplicates of the primary key.
    EXPECT_EQ(c.run().sqlcode, 3107);
    EXPECT_EQ(c.out.oRowsLoaded, static_cast<uint64_t>(kRows - 2));
    EXPECT_EQ(c.out.oRowsRejected, 2u);
    const std::string msg = zurtest::readFile(files + "cursor.msg");
    // The positions of both messages in the file are compared below, so the rejections must be
    // reported in the order of the source rows.
    const size_t first = msg.find("Row 70 was rejected: SQL0803N"), second = msg.find("Row 130 was rejected: SQL0803N");
    EXPECT_NE(first, std::string::npos) << msg;
    EXPECT_NE(second, std::string::npos) << msg;
    EXPECT_LT(first, second) << msg;
    for (const char* table : {"KIV.BI", "KIV.BL"}) {
        SCOPED_TRACE(table);
        const std::string from = std::string(" FROM ") + table + " ORDER BY K";
        EXPECT_EQ(m.column(1, "SELECT K" + from), keys);
        EXPECT_EQ(m.column(1, "SELECT TS" + from), stamps);
        EXPECT_EQ(m.column(1, "SELECT D" + from), decimals);
    }
    // The cursor's target: the loaded rows alike, the two old rows kept.
    std::vector<std::string> oldStamps = stamps, oldDecimals = decimals;
    // Indexes 69 and 129 belong to keys 70 and 130. Their old rows hold NULL in both columns,
    // which the query helper shows as "-", so a loaded value that replaced an old row would be
    // noticed.
    oldStamps[69] = oldStamps[129] = oldDecimals[69] = oldDecimals[129] = "-";
    const std::string from = " FROM KIV.BC ORDER BY K";
    EXPECT_EQ(m.column(1, "SELECT K" + from), keys);
    EXPECT_EQ(m.column(1, "SELECT TS" + from), oldStamps);
    EXPECT_EQ(m.column(1, "SELECT D" + from), oldDecimals);
}

// Expression results have the engine's types.
TEST_F(ValueRules, ExpressionResultsHaveTheEnginesTypes) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.E (S SMALLINT, I INTEGER, B BIGINT, A DECIMAL(5,2))",
                                   "INSERT INTO KIV.E VALUES (1, 1, 1, 5.00)",
                                   "INSERT INTO KIV.E VALUES (2, 2, 2, 500.00)"})
                  .sqlcode,
              0);
    struct Case {
        const char* expression;
        std::vector<std::string> rows;
    };
    // AVG of 1 and 2 is 1, not 1.5, because the result keeps an integer type. A / 3 has 28
    // fraction digits, cut and not rounded: the last digit stays 6.
    const Case cases[] = {
        {"AVG(I)", {"1"}},
        {"AVG(S)", {"1"}},
        {"AVG(B)", {"1"}},
        {"SUM(I)", {"3"}},
        {"SUM(A)", {"505.00"}},
        {"A / 3", {"1.6666666666666666666666666666", "166.6666666666666666666666666666"}},
        {"S * I + 1", {"2", "5"}},
        {"CAST(I AS CHAR(4)) || '|'", {"1   |", "2   |"}},
        {"'[' || CAST('ab' AS CHAR(5)) || ']'", {"[ab   ]", "[ab   ]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        // Sorting by the first result column fixes the order of the rows for the plain
        // expressions; the aggregates return a single row.
        EXPECT_EQ(m.column(1, std::string("SELECT ") + c.expression + " FROM KIV.E ORDER BY 1"), c.rows);
    }
    // INTEGER with INTEGER is INTEGER: a result beyond 32 bits is -802,
    // also on its way into a BIGINT column.
    ASSERT_EQ(m.immediate("UPDATE KIV.E SET I = 2147483647 WHERE I = 2").sqlcode, 0);
    for (const std::string& stmt : {std::string("SELECT I * I FROM KIV.E WHERE S = 2"),
                                    std::string("SELECT I + 1 FROM KIV.E WHERE S = 2"),
                                    std::string("SELECT SUM(I) + 0 FROM KIV.E"),
                                    std::string("SELECT -(-I - 1) FROM KIV.E WHERE S = 2")}) {
        SCOPED_TRACE(stmt);
        sqlca ca{};
        EXPECT_TRUE(m.column(1, stmt, &ca).empty());
        EXPECT_EQ(ca.sqlcode, -802);
        EXPECT_EQ(std::string(ca.sqlstate, 5), "22003");
    }
    sqlca ca = m.immediate("UPDATE KIV.E SET B = I * I");
    EXPECT_EQ(ca.sqlcode, -802);
    // The failed UPDATE left B at 1 and 2, so row 2 gives 2 * 2147483647 = 4294967294. The same
    // query shows that BIGINT with INTEGER is computed beyond 32 bits.
    EXPECT_EQ(m.column(1, "SELECT B * I FROM KIV.E ORDER BY B"),
              (std::vector<std::string>{"1", "4294967294"}));
}

// The call-level interface: SQLDescribeCol gives the engine's types of
// expressions; a value that its bound C type does not hold is SQL_ERROR
// with 22003, the target left as it was.
TEST(ValueRulesCli, DescribesExpressionTypesAndRefusesWhatDoesNotFit) {
    zurtest::TempInstance inst;
    inst.createDatabase("TGT");
    SQLHENV env = 0;
    SQLHDBC dbc = 0;
    SQLHSTMT st = 0;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    std::string alias = "TGT";
    ASSERT_EQ(SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(alias.data()), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
    // Takes the text by value because the interface wants a writable buffer; the copy lives until
    // the call returns. All statements share the one handle st, so an open cursor must be closed
    // before the next call.
    auto direct = [&](std::string text) {
        return SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    };
    // Reads the first diagnostic record of the statement. It has to be called right after the
    // failing call, since the next call on the handle replaces the records. The state buffer holds
    // five characters and the null.
    auto diag = [&]() {
        SQLCHAR state[6] = {}, text[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        SQLGetDiagRec(SQL_HANDLE_STMT, st, 1, state, &native, text, sizeof text, &len);
        return std::string(reinterpret_cast<char*>(state));
    };
    ASSERT_EQ(direct("CREATE TABLE KIV.C (S SMALLINT, I INTEGER, B BIGINT, A DECIMAL(5,2), D DOUBLE)"), SQL_SUCCESS);
    ASSERT_EQ(direct("INSERT INTO KIV.C VALUES (1, 1, 3000000000, 5.00, 1.5E0)"), SQL_SUCCESS);

    struct Described {
        const char* expression;
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT scale;
    };
    const Described described[] = {
        {"SUM(I)", SQL_INTEGER, 10, 0},       {"SUM(S)", SQL_INTEGER, 10, 0},  {"SUM(B)", SQL_BIGINT, 19, 0},
        {"SUM(A)", SQL_DECIMAL, 31, 2},       {"AVG(I)", SQL_INTEGER, 10, 0},  {"AVG(S)", SQL_SMALLINT, 5, 0},
        {"AVG(B)", SQL_BIGINT, 19, 0},        {"AVG(A)", SQL_DECIMAL, 31, 2},  {"A / 3", SQL_DECIMAL, 31, 28},
        {"I * S", SQL_INTEGER, 10, 0},        {"B + I", SQL_BIGINT, 19, 0},    {"A * 2", SQL_DECIMAL, 15, 2},
        {"D * 2", SQL_DOUBLE, 15, 0},         {"CAST(I AS CHAR(3))", SQL_CHAR, 3, 0},
        {"CASE WHEN I = 0 THEN A ELSE I END AS X", SQL_DECIMAL, 12, 2}, {"CASE I WHEN 1 THEN S ELSE B END AS X", SQL_BIGINT, 19, 0},
        {"CASE WHEN I = 0 THEN A ELSE D END AS X", SQL_DOUBLE, 15, 0},
    };
    for (const Described& d : described) {
        SCOPED_TRACE(d.expression);
        std::string text = std::string("SELECT ") + d.expression + " FROM KIV.C";
        // The statement is only prepared: the description must be available without running it,
        // and no cursor is left to close.
        ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_SUCCESS);
        // The scale starts at -1, so a call that did not set it could not pass for the expected 0.
        SQLSMALLINT type = 0, scale = -1, nullable = 0;
        SQLULEN size = 0;
        SQLCHAR name[64];
        ASSERT_EQ(SQLDescribeCol(st, 1, name, sizeof name, nullptr, &type, &size, &scale, &nullable), SQL_SUCCESS);
        EXPECT_EQ(type, d.type);
        EXPECT_EQ(size, d.size);
        EXPECT_EQ(scale, d.scale);
    }

    // 3000000000 into SQL_C_LONG: SQL_ERROR, 22003; into SQL_C_SBIGINT it fits.
    ASSERT_EQ(direct("SELECT B, B FROM KIV.C"), SQL_SUCCESS);
    // The 7 is a marker: it differs from anything a cut-down 3000000000 would leave, so it shows
    // whether the failed fetch wrote to the target.
    int32_t small = 7;
    int64_t big = 0;
    SQLLEN ind = 0, bigInd = 0;
    ASSERT_EQ(SQLBindCol(st, 1, SQL_C_LONG, &small, 4, &ind), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(st, 2, SQL_C_SBIGINT, &big, 8, &bigInd), SQL_SUCCESS);
    // The second column would fit its 64-bit target, but one column that does not fit is enough to
    // fail the fetch of the row.
    EXPECT_EQ(SQLFetch(st), SQL_ERROR);
    EXPECT_EQ(diag(), "22003");
    EXPECT_EQ(small, 7);
    SQLCloseCursor(st);
    // Bindings outlive the cursor. Without this the next fetch on the handle would still write to
    // small and big.
    SQLFreeStmt(st, SQL_UNBIND);
    struct Fetched {
        const char* expression;
        SQLSMALLINT cType;
        SQLRETURN result;
        const char* sqlstate;
        int64_t value;
    };
    // Pairs on both sides of a limit: 3000000000 - 852516353 is 2147483647 and fits 32 bits, one
    // more does not. D is 1.5 and loses its fraction without an error, while text that is not
    // wholly a number gives 22018, even with leading digits.
    const Fetched fetched[] = {
        {"B", SQL_C_SBIGINT, SQL_SUCCESS, "", 3000000000LL},
        {"B - 852516353", SQL_C_LONG, SQL_SUCCESS, "", 2147483647},
        {"B - 852516352", SQL_C_LONG, SQL_ERROR, "22003", 0},
        {"I - 32769", SQL_C_SHORT, SQL_SUCCESS, "", -32768},
        {"I - 32770", SQL_C_SHORT, SQL_ERROR, "22003", 0},
        {"I - 32770", SQL_C_LONG, SQL_SUCCESS, "", -32769},
        {"A * 10", SQL_C_LONG, SQL_SUCCESS, "", 50},
        {"D", SQL_C_SHORT, SQL_SUCCESS, "", 1},
        {"D * 1E10", SQL_C_LONG, SQL_ERROR, "22003", 0},
        {"'abc'", SQL_C_LONG, SQL_ERROR, "22018", 0},
        {"'12abc'", SQL_C_DOUBLE, SQL_ERROR, "22018", 0},
    };
    for (const Fetched& f : fetched) {
        SCOPED_TRACE(f.expression);
        ASSERT_EQ(direct(std::string("SELECT ") + f.expression + " FROM KIV.C"), SQL_SUCCESS);
        // One zeroed 8-byte buffer serves every C type tested, as none is wider.
        int64_t target = 0;
        ASSERT_EQ(SQLBindCol(st, 1, f.cType, &target, 8, &ind), SQL_SUCCESS);
        EXPECT_EQ(SQLFetch(st), f.result);
        if (f.result == SQL_SUCCESS) {
            int32_t i32 = 0;
            int16_t i16 = 0;
            // Only the first 2 or 4 bytes are written for the narrower types, so the value is read
            // back at that width. Read as 64 bits, a SHORT of -32768 would lose its sign on a
            // little-endian machine and come out as 32768.
            std::memcpy(&i32, &target, 4);
            std::memcpy(&i16, &target, 2);
            int64_t got = f.cType == SQL_C_SBIGINT ? target : f.cType == SQL_C_LONG ? i32 : i16;
            EXPECT_EQ(got, f.value);
        } else {
            EXPECT_EQ(diag(), f.sqlstate);
        }
        // Closes the cursor and drops the binding on every pass, because target goes out of scope
        // here and the handle is used again for the next expression.
        SQLCloseCursor(st);
        SQLFreeStmt(st, SQL_UNBIND);
    }
    // Handles go in the reverse order of their allocation. The rollback comes before the
    // disconnect, since a connection with an open unit of work refuses to disconnect.
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

}  // namespace
