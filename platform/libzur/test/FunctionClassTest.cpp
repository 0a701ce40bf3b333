// FunctionClassTest.cpp - a statement calls only the dialect's functions:
// every function that the SQLite library on the machine has built in and
// that the engine has not reviewed (ReviewedFunctions.h) answers -440, on
// every road a statement takes; the reviewed lists name only functions the
// library has; the reviewed string functions give the dialect's values.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ReviewedFunctions.h"
#include "UtilityCalls.h"

namespace {

using FunctionClass = utiltest::ConnectedTwoDatabaseTest<int>;

// The built-in functions of the SQLite library (name, number of arguments;
// -1 for any number), read from a connection of its own.
std::vector<std::pair<std::string, int>> sqliteFunctions() {
    std::vector<std::pair<std::string, int>> out;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT DISTINCT name, narg FROM pragma_function_list ORDER BY 1, 2", -1, &st, nullptr),
              SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_int(st, 1));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

std::string upperCase(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

// "SQL<code> <state> <tokens with | between>" of a call's outcome.
std::string failure(const sqlca& ca) {
    std::string tokens = utiltest::tokens(ca);
    for (char& ch : tokens)
        if (ch == SQL_TOKEN_SEPARATOR) ch = '|';
    return "SQL" + std::to_string(ca.sqlcode) + " " + std::string(ca.sqlstate, 5) + " " + tokens;
}

// A query's failure as failure() writes it, else its single value.
std::string outcome(esql::Module& m, const std::string& query) {
    sqlca ca{};
    std::vector<std::string> rows = m.column(3, query, &ca);
    if (ca.sqlcode < 0) return failure(ca);
    return rows.size() == 1 ? rows[0] : "rows " + std::to_string(rows.size());
}

bool reviewedForUsers(const std::string& name) {
    for (const zur::ReviewedFunction& f : zur::kUserFunctions)
        if (name == f.name) return true;
    return false;
}

// Every SQLite function that users may not call, called with its number
// of arguments in a query, in a statement run at once, in the body of a
// view and in the body of a user's SQL function: -440 naming it, as
// written (upper case).  Operators (->, ->>) are no calls in the dialect.
TEST_F(FunctionClass, EverySqliteFunctionOutsideTheReviewedListIsRefused) {
    ASSERT_EQ(m.immediate("CREATE TABLE KIV.T (I INTEGER)").sqlcode, 0);
    std::set<std::string> called;
    for (const auto& [name, narg] : sqliteFunctions()) {
        if (reviewedForUsers(name) || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
            continue;
        const std::string upper = upperCase(name);
        std::string args;
        for (int k = 0; k < (narg < 0 ? 1 : narg); ++k) args += k ? ", 1" : "1";
        const std::string call = upper + "(" + args + ")";
        const std::string want = "SQL-440 42884 " + upper + "|FUNCTION";
        SCOPED_TRACE(call);
        called.insert(name);
        EXPECT_EQ(outcome(m, "SELECT " + call + " FROM KIV.T"), want);
        EXPECT_EQ(failure(m.immediate("INSERT INTO KIV.T SELECT " + call + " FROM KIV.T")), want);
        EXPECT_EQ(failure(m.immediate("CREATE VIEW KIV.V AS SELECT " + call + " AS X FROM KIV.T")), want);
        EXPECT_EQ(failure(m.immediate("UPDATE KIV.T SET I = 1 WHERE " + call + " IS NULL")), want);
    }
    // The library has many: the walk did not go past them.
    EXPECT_GT(called.size(), 60u);
    EXPECT_TRUE(called.count("random") && called.count("typeof") && called.count("printf")) << called.size();
    for (const char* op : {"->", "->>"}) {
        SCOPED_TRACE(op);
        EXPECT_EQ(outcome(m, std::string("SELECT '[1]' ") + op + " '$[0]' FROM KIV.T").substr(0, 13), "SQL-104 42601");
    }
    // A user's SQL function whose body calls one: refused where it is
    // created or where it is called, never run.
    const sqlca created = m.immediate("CREATE FUNCTION KIV.F (X INTEGER) RETURNS INTEGER LANGUAGE SQL RETURN RANDOM()");
    if (created.sqlcode == 0) EXPECT_EQ(outcome(m, "SELECT KIV.F(1) FROM RURORU.SYSDUMMY1"), "SQL-440 42884 RANDOM|FUNCTION");
    else EXPECT_EQ(failure(created), "SQL-440 42884 RANDOM|FUNCTION");
}

// Each entry of the reviewed lists names a function the library has.
TEST_F(FunctionClass, ReviewedListsHoldNoStaleEntry) {
    std::set<std::string> names;
    for (const auto& [name, narg] : sqliteFunctions()) names.insert(name);
    for (const zur::ReviewedFunction& f : zur::kUserFunctions) EXPECT_TRUE(names.count(f.name)) << f.name;
    for (const zur::ReviewedFunction& f : zur::kEngineFunctions) EXPECT_TRUE(names.count(f.name)) << f.name;
}

// The calls that the translator does not see as the user's: a window
// function's SUM (SQLite's own sum, where SUM is otherwise zur_sum), a
// delimited name, an engine function, LIKE as a function; and the
// operators of SQLite that the dialect lacks.
TEST_F(FunctionClass, CallsThatNoNameShowsAreRefusedToo) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.T (I INTEGER, V VARCHAR(10))", "INSERT INTO KIV.T VALUES (1, 'ABC')"})
                  .sqlcode,
              0);
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT SUM(I) OVER () FROM KIV.T", "SQL-440 42884 SUM|FUNCTION"},
        {"SELECT AVG(I) OVER () FROM KIV.T", "SQL-440 42884 AVG|FUNCTION"},
        {"SELECT \"random\"() FROM KIV.T", "SQL-440 42884 random|FUNCTION"},
        {"SELECT ZUR_ADD(I, 1) FROM KIV.T", "SQL-440 42884 ZUR_ADD|FUNCTION"},
        {"SELECT zur_fail(1) FROM KIV.T", "SQL-440 42884 ZUR_FAIL|FUNCTION"},
        {"SELECT SYSFUN.RANDOM() FROM KIV.T", "SQL-440 42884 RANDOM|FUNCTION"},
        {"SELECT LIKE('a', V) FROM KIV.T", "SQL-440 42884 LIKE|FUNCTION"},
        {"SELECT COUNT(*) FROM KIV.T WHERE V GLOB 'A*'", "SQL-104 42601 GLOB"},
        {"SELECT COUNT(*) FROM KIV.T WHERE V NOT REGEXP 'A'", "SQL-104 42601 REGEXP"},
        {"SELECT CURRENT_DATE() FROM KIV.T", "SQL-440 42884 CURRENT_DATE|FUNCTION"},
        {"SELECT POW(2, 3) FROM KIV.T", "SQL-440 42884 POW|FUNCTION"},
        // The dialect's LIKE compares letters by their case.
        {"SELECT COUNT(*) FROM KIV.T WHERE V LIKE 'abc'", "0"},
        {"SELECT COUNT(*) FROM KIV.T WHERE V LIKE ('AB%')", "1"},
        {"SELECT COUNT(*) FROM KIV.T WHERE V NOT LIKE ('ab%')", "1"},
        {"SELECT COUNT(*) OVER () FROM KIV.T", "1"},
    };
    for (const auto& [query, want] : cases) EXPECT_EQ(outcome(m, query), want) << query;
}

// The reviewed string functions: the dialect's value, of every letter of
// Unicode, in bytes, with the STRIP forms, a double by its character form.
TEST_F(FunctionClass, ReviewedStringFunctionsGiveTheDialectsValue) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.S (V VARCHAR(20), F DOUBLE, D DECIMAL(5,2), G VARGRAPHIC(4))",
                                   "INSERT INTO KIV.S VALUES ('straße Ä', 2.5E0, 1.50, X'00E900610020')"})
                  .sqlcode,
              0);
    const std::pair<const char*, const char*> cases[] = {
        {"UPPER(V)", "STRAßE Ä"},
        {"UCASE('àéî')", "ÀÉÎ"},
        {"LOWER('ÀÉÎ ÄB')", "àéî äb"},
        {"LCASE(V)", "straße ä"},
        {"UPPER(F)", "2.5E0"},
        {"LENGTH(V)", "10"},
        {"LENGTH('é')", "2"},
        {"LENGTH(D)", "3"},
        {"LENGTH(CASE WHEN V = 'x' THEN RAND() ELSE 1 END)", "8"},  // a DOUBLE
        {"'[' || STRIP('  a b  ') || ']'", "[a b]"},
        {"'[' || STRIP('xxaxx', B, 'x') || ']'", "[a]"},
        {"'[' || STRIP('xxaxx', L, 'x') || ']'", "[axx]"},
        {"'[' || STRIP('xxaxx', TRAILING, 'x') || ']'", "[xxa]"},
        {"'[' || TRIM('  a  ') || ']'", "[a]"},
        {"'[' || LTRIM('  a  ') || ']'", "[a  ]"},
        {"'[' || RTRIM('  a  ') || ']'", "[  a]"},
        {"LTRIM('xa', 'x')", "SQL-440 42884 LTRIM|FUNCTION"},
        {"STRIP('xa', L, 'xy')", "SQL-171 42815 3|STRIP"},
        {"HEX(UPPER(G)) || ' ' || HEX(LOWER(UPPER(G)))", "00C900410020 00E900610020"},
        // Of a graphic string: its double-byte blanks, its double-byte
        // characters (a literal the graphic string of its characters).
        {"HEX(STRIP(G))", "00E90061"},
        {"HEX(REPLACE(G, SUBSTR(G, 2, 1), SUBSTR(G, 1, 1)))", "00E900E90020"},
        {"HEX(REPLACE(G, 'a', 'bc'))", "00E9006200630020"},
        {"UPPER('a', 'b')", "SQL-440 42884 UPPER|FUNCTION"},
        {"REPLACE('abcabc', 'b', 'xy')", "axycaxyc"},
        {"REPLACE('abc', '', 'x')", "abc"},
        {"REPLACE(F, '.', ',')", "2,5E0"},
        {"HEX('Aé')", "41C3A9"},
        {"HEX(CAST('A' AS CHAR(1) FOR BIT DATA))", "41"},
        {"HEX(D)", "SQL-171 42815 1|HEX"},
        {"HEX(5)", "SQL-171 42815 1|HEX"},
        {"CASE WHEN RAND() BETWEEN 0 AND 1 THEN 'in' ELSE 'out' END", "in"},
        {"CASE WHEN RAND(7) = RAND(7) THEN 'same' ELSE 'other' END", "same"},
    };
    for (const auto& [expression, want] : cases)
        EXPECT_EQ(outcome(m, std::string("SELECT ") + expression + " FROM KIV.S"), want) << expression;
}

}  // namespace
