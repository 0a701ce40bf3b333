// LikeAndSyntaxTest.cpp - the LIKE predicate on every road a predicate
// takes (WHERE, NOT LIKE, HAVING, CASE WHEN, a join's ON, the pattern and
// escape as host variables): characters compared exactly (case, blanks of a
// CHAR value, one UTF-8 character for '_'), strings only (-132) and valid
// escapes only (-130 with its two SQLSTATEs); and SQLite's own syntax,
// which the dialect does not have, refused with -104 naming the token.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "UtilityCalls.h"

using esql::var;
using esql::VarChar;

namespace {

using LikeAndSyntax = utiltest::ConnectedTwoDatabaseTest<int>;

// The rows of a query (first column, joined by ","), or "SQL<code>
// <state>" alone when it fails.
std::string outcome(esql::Module& m, const std::string& query, const std::vector<sqla_setdata_list>& in = {}) {
    sqlca ca = m.prepare(6, query);
    std::string rows;
    if (ca.sqlcode >= 0 && (ca = m.open(6, in)).sqlcode >= 0) {
        for (;;) {
            VarChar v;
            int16_t ind = 0;
            ca = m.fetch(6, {var(&v, SQL_TYP_VARCHAR, 250, &ind)});
            if (ca.sqlcode != 0) break;
            rows += (rows.empty() ? "" : ",") + (ind < 0 ? std::string("-") : v.str());
        }
        m.close(6);
    }
    if (ca.sqlcode < 0) return "SQL" + std::to_string(ca.sqlcode) + " " + std::string(ca.sqlstate, 5);
    return rows;
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

// The value of an SQL character literal.
std::string literalValue(const std::string& literal) {
    return replaced(literal.substr(1, literal.size() - 2), "''", "'");
}

struct LikeCase {
    const char* subject;  // a column of KIV.L
    const char* pattern;  // an SQL literal
    const char* escape;   // an SQL literal, "" for none
    const char* want;     // the keys K of the rows that match, or "SQL<code> <state>"
};

// KIV.L: K, V VARCHAR(10), C CHAR(6), N INTEGER, D DECIMAL(5,2), T
// TIMESTAMP, DT DATE, TM TIME; the rows' V and C:
//   1 'ab'  2 'Ab'  3 'aé_x'  4 'a%b'  5 'a_b'  6 'ab ' (V; C 'xy')  7 null.
const LikeCase kLikeCases[] = {
    {"V", "'a%'", "", "1,3,4,5,6"},
    {"V", "'A%'", "", "2"},             // the case counts
    {"V", "'ab'", "", "1"},             // no blank padding: 'ab ' is not 'ab'
    {"V", "'ab_'", "", "6"},            // the blank is a character
    {"V", "'a__x'", "", "3"},           // 'é' is one character, two bytes
    {"V", "'a___x'", "", ""},
    {"V", "'%'", "", "1,2,3,4,5,6"},    // a null matches nothing
    {"V", "'%b'", "", "1,2,4,5"},
    {"V", "'a!%b'", "'!'", "4"},
    {"V", "'a!_b'", "'!'", "5"},
    {"V", "'%!_%'", "'!'", "3,5"},
    {"V", "'%!!%'", "'!'", ""},          // the escape character itself
    {"V", "'a\\%b'", "'\\'", "4"},
    {"V", "'aéb%'", "'é'", "SQL-130 22025"},  // 'é' before a character it does not escape
    {"V", "'aéé%'", "'é'", "3"},         // a two-byte escape character escaping itself
    {"C", "'ab'", "", ""},              // a CHAR value keeps its blanks
    {"C", "'ab%'", "", "1"},
    {"C", "'ab    '", "", "1"},
    {"C", "'_b%'", "", "1,2"},
    {"C", "'xy____'", "", "6"},
    {"C", "'xy_____'", "", ""},
    {"C", "'a__x%'", "", "3"},
    // Strings only.
    {"N", "'1%'", "", "SQL-132 42824"},
    {"D", "'1%'", "", "SQL-132 42824"},
    {"T", "'2024%'", "", "SQL-132 42824"},
    {"DT", "'2024%'", "", "SQL-132 42824"},
    {"TM", "'10%'", "", "SQL-132 42824"},
    {"N + 1", "'1%'", "", "SQL-132 42824"},
    {"V", "1", "", "SQL-132 42824"},
    {"V", "'a%'", "1", "SQL-132 42824"},
    // One escape character, escaping '_', '%' or itself.
    {"V", "'a%'", "'!!'", "SQL-130 22019"},
    {"V", "'a%'", "''", "SQL-130 22019"},
    {"V", "'a!'", "'!'", "SQL-130 22025"},
    {"V", "'a!b%'", "'!'", "SQL-130 22025"},
};

// The keys of rows 1 to 6 whose subject is not null, but those in want:
// what NOT LIKE gives.
std::string complement(const std::string& want) {
    std::set<std::string> in;
    std::stringstream s(want);
    for (std::string k; std::getline(s, k, ',');) in.insert(k);
    std::string out;
    for (int k = 1; k <= 6; ++k)
        if (!in.count(std::to_string(k))) out += (out.empty() ? "" : ",") + std::to_string(k);
    return out;
}

TEST_F(LikeAndSyntax, LikeComparesCharactersExactlyOnEveryRoad) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.L (K INTEGER, V VARCHAR(10), C CHAR(6), N INTEGER, D DECIMAL(5,2), "
                                   "T TIMESTAMP, DT DATE, TM TIME)",
                                   "INSERT INTO KIV.L VALUES (1, 'ab', 'ab', 15, 1.50, '2024-01-01-10.00.00', "
                                   "'2024-01-01', '10.00.00'), (2, 'Ab', 'Ab', 2, 2, NULL, NULL, NULL), "
                                   "(3, 'aé_x', 'aé_x', 3, 3, NULL, NULL, NULL), (4, 'a%b', 'a%b', 4, 4, NULL, NULL, NULL), "
                                   "(5, 'a_b', 'a_b', 5, 5, NULL, NULL, NULL), (6, 'ab ', 'xy', 6, 6, NULL, NULL, NULL), "
                                   "(7, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"})
                  .sqlcode,
              0);
    for (const LikeCase& c : kLikeCases) {
        const std::string escape = *c.escape ? std::string(" ESCAPE ") + c.escape : "";
        const std::string like = std::string(" LIKE ") + c.pattern + escape, want = c.want;
        const bool refused = want.rfind("SQL", 0) == 0;
        SCOPED_TRACE(std::string(c.subject) + like);
        const std::string p = std::string(c.subject) + like;
        EXPECT_EQ(outcome(m, "SELECT K FROM KIV.L WHERE " + p + " ORDER BY K"), want) << "WHERE";
        EXPECT_EQ(outcome(m, "SELECT K FROM KIV.L WHERE " + std::string(c.subject) + " NOT" + like + " ORDER BY K"),
                  refused ? want : complement(want))
            << "NOT LIKE";
        EXPECT_EQ(outcome(m, "SELECT K FROM KIV.L GROUP BY K, V, C, N, D, T, DT, TM HAVING " + p + " ORDER BY K"), want)
            << "HAVING";
        EXPECT_EQ(outcome(m, "SELECT K FROM KIV.L WHERE CASE WHEN " + p + " THEN 1 ELSE 0 END = 1 ORDER BY K"), want)
            << "CASE WHEN";
        EXPECT_EQ(outcome(m, "SELECT A.K FROM KIV.L A JOIN KIV.L B ON A.K = B.K AND A." + p + " ORDER BY A.K"), want)
            << "ON";
        // The pattern and the escape as VARCHAR host variables (a number as
        // an INTEGER host variable).
        std::string text = "SELECT K FROM KIV.L WHERE " + std::string(c.subject) + " LIKE ?";
        VarChar pattern, escapeValue;
        int32_t number = 1;
        std::vector<sqla_setdata_list> in;
        if (c.pattern[0] == '\'') {
            pattern.set(literalValue(c.pattern));
            in.push_back(var(&pattern, SQL_TYP_VARCHAR, 250));
        } else {
            in.push_back(var(&number, SQL_TYP_INTEGER, 4));
        }
        if (*c.escape) {
            text += " ESCAPE ?";
            if (c.escape[0] == '\'') {
                escapeValue.set(literalValue(c.escape));
                in.push_back(var(&escapeValue, SQL_TYP_VARCHAR, 250));
            } else {
                in.push_back(var(&number, SQL_TYP_INTEGER, 4));
            }
        }
        EXPECT_EQ(outcome(m, text + " ORDER BY K", in), want) << "host variables";
    }
}

// A CHAR host variable as the pattern keeps its blanks ('ab%   ' needs
// three at the end), as a CHAR value does; the texts of -130 and -132 are the catalogue's.
TEST_F(LikeAndSyntax, CharPatternsKeepTheirBlanksAndTheMessagesAreTheCatalogues) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.P (K INTEGER, V VARCHAR(10), C CHAR(6), N INTEGER)",
                                   "INSERT INTO KIV.P VALUES (1, 'ab', 'ab', 1), (2, 'ab   ', 'abc', 2)"})
                  .sqlcode,
              0);
    char fixed[6];
    std::memcpy(fixed, "ab%   ", 6);
    EXPECT_EQ(outcome(m, "SELECT K FROM KIV.P WHERE C LIKE ? ORDER BY K", {var(fixed, SQL_TYP_CHAR, 6)}), "1,2");
    EXPECT_EQ(outcome(m, "SELECT K FROM KIV.P WHERE V LIKE ? ORDER BY K", {var(fixed, SQL_TYP_CHAR, 6)}), "2");
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT K FROM KIV.P WHERE N LIKE '1%'",
         "SQL0132N  A LIKE predicate or POSSTR scalar function is not valid because the first operand is not a string "
         "expression or the second operand is not a string.  SQLSTATE=42824"},
        {"SELECT K FROM KIV.P WHERE V LIKE 'a%' ESCAPE '!!'",
         "SQL0130N  The ESCAPE clause is not a single character, or the pattern string contains an invalid occurrence "
         "of the escape character.  SQLSTATE=22019"},
        {"SELECT K FROM KIV.P WHERE V LIKE 'a!' ESCAPE '!'",
         "SQL0130N  The ESCAPE clause is not a single character, or the pattern string contains an invalid occurrence "
         "of the escape character.  SQLSTATE=22025"},
    };
    for (const auto& [query, want] : cases) {
        SCOPED_TRACE(query);
        sqlca ca{};
        m.column(7, query, &ca);
        // An escape and a pattern written as literals are refused where the
        // statement is prepared, rows or none.
        if (std::string(query).find("ESCAPE") != std::string::npos) {
            const sqlca prepared = m.prepare(8, std::string(query) + " AND 1 = 0");
            EXPECT_EQ(prepared.sqlcode, -130);
            EXPECT_EQ(std::string(prepared.sqlstate, 5), std::string(ca.sqlstate, 5));
        }
        char text[512] = {};
        ASSERT_GT(sqlaintp_api(text, sizeof text, 0, nullptr, &ca), 0);
        EXPECT_EQ(std::string(text), want);
    }
}

// Each form of SQLite's grammar that the dialect does not have is refused
// where the statement is prepared, with -104 (42601) naming the token; its
// valid neighbours in the dialect still run.
TEST_F(LikeAndSyntax, SqliteOnlySyntaxIsRefusedNamingTheToken) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.S (N INTEGER, V VARCHAR(10), GLOB INTEGER, MATCH INTEGER)",
                                   "INSERT INTO KIV.S VALUES (15, 'ab', 1, 2)"})
                  .sqlcode,
              0);
    struct Form {
        const char* statement;
        const char* token;  // "" : the statement runs and gives rows
        const char* rows;
    };
    const Form forms[] = {
        {"SELECT N & 3 FROM KIV.S", "&", ""},
        {"SELECT N | 4 FROM KIV.S", "|", ""},
        {"SELECT ~N FROM KIV.S", "~", ""},
        {"SELECT N << 1 FROM KIV.S", "<<", ""},
        {"SELECT N >> 1 FROM KIV.S", ">>", ""},
        {"SELECT N FROM KIV.S WHERE N == 15", "==", ""},
        {"SELECT N FROM KIV.S WHERE N < < 1", "<", ""},  // two operators, the second unexpected
        {"SELECT V -> '$.a' FROM KIV.S", "->", ""},
        {"SELECT V ->> '$.a' FROM KIV.S", "->>", ""},
        {"SELECT N FROM KIV.S WHERE N IS 15", "15", ""},
        {"SELECT N FROM KIV.S WHERE N IS NOT 16", "16", ""},
        {"SELECT N FROM KIV.S WHERE V IS 'ab'", "'ab'", ""},
        {"SELECT N FROM KIV.S WHERE N IS TRUE", "TRUE", ""},
        {"SELECT N FROM KIV.S WHERE V GLOB 'a*'", "GLOB", ""},
        {"SELECT N FROM KIV.S WHERE V NOT GLOB 'x*'", "GLOB", ""},
        {"SELECT N FROM KIV.S WHERE V REGEXP 'a'", "REGEXP", ""},
        {"SELECT N FROM KIV.S WHERE V MATCH 'a'", "MATCH", ""},
        {"SELECT N FROM KIV.S WHERE N ISNULL", "ISNULL", ""},
        {"SELECT N FROM KIV.S WHERE N NOTNULL", "NOTNULL", ""},
        {"SELECT N FROM KIV.S WHERE N NOT NULL", "NULL", ""},
        {"SELECT N FROM KIV.S WHERE V COLLATE NOCASE = 'AB'", "COLLATE", ""},
        {"SELECT N FROM KIV.S ORDER BY V COLLATE BINARY", "COLLATE", ""},
        {"SELECT N FROM KIV.S WHERE N IN ()", ")", ""},
        {"SELECT N FROM KIV.S WHERE N NOT IN ()", ")", ""},
        {"SELECT [N] FROM KIV.S", "[", ""},
        {"SELECT `N` FROM KIV.S", "`", ""},
        {"INSERT OR REPLACE INTO KIV.S (N) VALUES (1)", "OR", ""},
        {"UPDATE OR IGNORE KIV.S SET N = 1", "OR", ""},
        {"INSERT INTO KIV.S (N) VALUES (1) ON CONFLICT DO NOTHING", "CONFLICT", ""},
        {"INSERT INTO KIV.S DEFAULT VALUES", "DEFAULT", ""},
        {"INSERT INTO KIV.S (N) VALUES (1) RETURNING N", "RETURNING", ""},
        {"SELECT N FROM KIV.S INDEXED BY X", "INDEXED", ""},
        {"SELECT N FROM KIV.S NOT INDEXED", "INDEXED", ""},
        {"SELECT COUNT(*) FILTER (WHERE N > 1) FROM KIV.S", "FILTER", ""},
        {"WITH RECURSIVE X (A) AS (SELECT 1 FROM KIV.S) SELECT A FROM X", "RECURSIVE", ""},
        {"WITH X AS MATERIALIZED (SELECT N FROM KIV.S) SELECT N FROM X", "MATERIALIZED", ""},
        {"WITH X AS NOT MATERIALIZED (SELECT N FROM KIV.S) SELECT N FROM X", "NOT", ""},
        {"SELECT SUM(N) OVER W FROM KIV.S WINDOW W AS (ORDER BY N)", "WINDOW", ""},
        // The dialect's forms beside them.
        {"SELECT N FROM KIV.S WHERE N IS NOT NULL AND V IS NOT DISTINCT FROM 'ab'", "", "15"},
        {"SELECT N FROM KIV.S WHERE N IS DISTINCT FROM 16 AND V LIKE 'a%' ESCAPE '!'", "", "15"},
        {"SELECT N FROM KIV.S WHERE N IS NOT DISTINCT FROM 15 AND N IN (SELECT N FROM KIV.S)", "", "15"},
        {"SELECT (GLOB) + (MATCH) FROM KIV.S WHERE GLOB = 1 AND NOT MATCH = 3", "", "3"},
        {"SELECT N FROM KIV.S WHERE N IN (15) AND NOT N IS NULL AND N <> 1 AND N != 2", "", "15"},
        {"SELECT V || '|' || 'x&y' FROM KIV.S", "", "ab|x&y"},
        {"SELECT X.M FROM (SELECT N AS M, V AS MATERIALIZED FROM KIV.S) X", "", "15"},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.statement);
        sqlca ca = m.prepare(8, f.statement);
        if (!*f.token) {
            EXPECT_EQ(outcome(m, f.statement), f.rows);
            continue;
        }
        EXPECT_EQ(ca.sqlcode, -104);
        EXPECT_EQ(std::string(ca.sqlstate, 5), "42601");
        EXPECT_EQ(utiltest::tokens(ca), f.token);
    }
    // Nothing of the refused changes was made.
    EXPECT_EQ(outcome(m, "SELECT COUNT(*) FROM KIV.S"), "1");
}

// A CAST to a type that the dialect does not have is -204 (42704) naming
// it; names of the dialect that SQLite would read as something else are
// names: @X, #X and $X (parameters to SQLite), TRUE and FALSE (values).
TEST_F(LikeAndSyntax, UnknownCastTypesAndNamesThatSqliteReadsOtherwise) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.Q (N INTEGER)", "INSERT INTO KIV.Q VALUES (15)"}).sqlcode, 0);
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT CAST(N AS TEXT) FROM KIV.Q", "SQL-204 42704 TEXT"},
        {"SELECT CAST(N AS ANY) FROM KIV.Q", "SQL-204 42704 ANY"},
        {"SELECT CAST(N AS STRING) FROM KIV.Q", "SQL-204 42704 STRING"},
        {"SELECT CAST(N AS KIV.MONEY) FROM KIV.Q", "SQL-204 42704 KIV.MONEY"},
        {"SELECT @X FROM KIV.Q", "SQL-206 42703 @X"},
        {"SELECT N FROM KIV.Q WHERE #X = 1", "SQL-206 42703 #X"},
        {"SELECT $X FROM KIV.Q", "SQL-206 42703 $X"},
        {"SELECT TRUE FROM KIV.Q", "SQL-206 42703 TRUE"},
        {"SELECT N FROM KIV.Q WHERE FALSE = 0", "SQL-206 42703 FALSE"},
        {"SELECT CAST(N AS NUM(5,1)) FROM KIV.Q", "15.0"},
        {"SELECT CAST(N AS CHARACTER VARYING(4)) || CAST('x' AS CHAR LARGE OBJECT) FROM KIV.Q", "15x"},
        {"SELECT CAST(N AS DOUBLE PRECISION) FROM KIV.Q", "1.5E1"},
    };
    for (const auto& [query, want] : cases) {
        SCOPED_TRACE(query);
        sqlca ca{};
        std::vector<std::string> rows = m.column(7, query, &ca);
        const std::string got = ca.sqlcode < 0 ? "SQL" + std::to_string(ca.sqlcode) + " " + std::string(ca.sqlstate, 5) +
                                                     " " + utiltest::tokens(ca)
                                               : rows.empty() ? "" : rows[0];
        EXPECT_EQ(got, want);
    }
    // A column of such a name is a column.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.A (\"@X\" INTEGER, \"TRUE\" INTEGER)",
                                   "INSERT INTO KIV.A VALUES (7, 8)"})
                  .sqlcode,
              0);
    EXPECT_EQ(outcome(m, "SELECT @X + TRUE FROM KIV.A"), "15");
}

}  // namespace
