// NameAndGroupingTest.cpp - the names a subselect's clauses see and the
// values a grouped subselect gives, answered when the statement is prepared
// with the dialect's codes: a column outside the GROUP BY keys and column
// functions of a grouped subselect (-119, -122), a GROUP BY key that is an
// integer (a constant, no column's number), a select item's name outside
// ORDER BY (no column: a name there reads the tables, or the enclosing
// query's, else -206).  Each case on every road: zuradm sql, embedded SQL
// (PREPARE and the rows fetched) and the call-level interface (SQLPrepare
// and SQLExecDirect), over a table of rows, the same with an index on each
// column, and an empty one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CliCalls.h"
#include "CliColumn.h"
#include "UtilityCalls.h"
#include "ZuradmRun.h"

namespace {

using NameAndGrouping = utiltest::ConnectedTwoDatabaseTest<int>;

// A statement ({T} standing for the table) and its answer: a refusal (its
// SQLCODE and tokens), or its rows over the tables of rows and over the
// empty one.
struct Case {
    const char* name;
    const char* statement;
    int sqlcode;
    const char* tokens;
    std::vector<std::string> rows, emptyRows;
};

// The SQLSTATE of a refusal, and the text zuradm writes for it: its message
// with its token.
std::string stateOf(int sqlcode) {
    switch (sqlcode) {
        case -104: return "42601";
        case -112: return "42607";
        case -119: return "42803";
        case -120: return "42903";
        case -122: return "42803";
        case -203: return "42702";
        case -204: return "42704";
        case -206: return "42703";
        case -412: return "42823";
        case -612: return "42711";
        case -153: return "42908";
        case -542: return "42831";
        case -574: return "42894";
        default: return "unexpected code " + std::to_string(sqlcode);
    }
}
std::string refusalText(int sqlcode, const std::string& token) {
    const std::string state = "  SQLSTATE=" + stateOf(sqlcode) + "\n";
    switch (sqlcode) {
        case -104:
            return "SQL0104N  The token \"" + token + "\" is not expected at this place in the statement." + state;
        case -112:
            return "SQL0112N  The operand of the column function \"" + token + "\" holds a column function." + state;
        case -119:
            return "SQL0119N  The expression beginning with \"" + token +
                   "\" in a select list, HAVING or ORDER BY clause is not among the GROUP BY keys." + state;
        case -120:
            return "SQL0120N  A column function or window function stands where none is allowed: in WHERE, in a "
                   "GROUP BY key, or a window function in HAVING." + state;
        case -122:
            return "SQL0122N  The select list holds the column \"" + token +
                   "\", which is not within a column function, while a column function or HAVING makes the rows "
                   "one group without a GROUP BY clause." + state;
        case -203:
            return "SQL0203N  The column reference \"" + token + "\" could refer to more than one column." + state;
        case -204:
            return "SQL0204N  \"" + token + "\" is not an object that this database knows." + state;
        case -206:
            return "SQL0206N  \"" + token + "\" does not name a column of any table in the statement." + state;
        case -612:
            return "SQL0612N  \"" + token + "\" is a duplicate column name." + state;
        case -412:
            return "SQL0412N  The subquery gives more than one column where one value is taken." + state;
        case -153:
            return "SQL0153N  The view needs a list of its column names: two of its result columns have the name \"" +
                   token + "\"." + state;
        case -542:
            return "SQL0542N  The column \"" + token +
                   "\" cannot be a column of a primary key because it can hold null values." + state;
        case -574: {
            const size_t at = token.find('\xFF');
            return "SQL0574N  The DEFAULT value of the column \"" + token.substr(0, at) + "\" of the table \"" +
                   token.substr(at + 1) + "\" is not valid for the column's data type." + state;
        }
        default:
            return "unexpected code " + std::to_string(sqlcode);
    }
}

// Each case over the table of rows, the indexed one and the empty one, on
// every road.  zuradm runs each over the table of rows and the empty one.
void expectOnEveryRoad(esql::Module& m, CliSession& cli, const std::string& instance, const std::vector<Case>& cases) {
    for (const char* table : {"KIV.G", "KIV.GI", "KIV.GE"}) {
        const bool empty = std::string(table) == "KIV.GE";
        for (const Case& c : cases) {
            std::string text = c.statement;
            for (size_t at = text.find("{T}"); at != std::string::npos; at = text.find("{T}", at))
                text.replace(at, 3, table);
            SCOPED_TRACE(std::string(c.name) + ": " + text);
            const std::vector<std::string>& rows = empty ? c.emptyRows : c.rows;
            // Embedded SQL: PREPARE answers the refusal, whatever the rows.
            const sqlca ca = m.prepare(1, text);
            EXPECT_EQ(ca.sqlcode, c.sqlcode);
            EXPECT_EQ(utiltest::tokens(ca), c.tokens);
            if (c.sqlcode) {
                EXPECT_EQ(std::string(ca.sqlstate, 5), stateOf(c.sqlcode));
                EXPECT_EQ(utiltest::rowsOrCode(m, text), std::vector<std::string>{"SQL" + std::to_string(c.sqlcode)});
            } else {
                EXPECT_EQ(utiltest::rowsOrCode(m, text), rows);
            }
            ASSERT_EQ(m.rollback().sqlcode, 0);
            // The call-level interface: SQLPrepare, then the rows.
            SQLHSTMT st = cli.stmt();
            const SQLRETURN prepared = SQLPrepare(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
            if (c.sqlcode) {
                EXPECT_EQ(prepared, SQL_ERROR);
                const DiagRecord d = diag(SQL_HANDLE_STMT, st);
                EXPECT_EQ(d.native, c.sqlcode);
                EXPECT_EQ(d.state, stateOf(c.sqlcode));
            } else {
                EXPECT_EQ(prepared, SQL_SUCCESS);
            }
            SQLFreeHandle(SQL_HANDLE_STMT, st);
            EXPECT_EQ(cliColumn(cli, text),
                      c.sqlcode ? std::vector<std::string>{"SQL" + std::to_string(c.sqlcode)} : rows);
            // zuradm sql: the message's text, or the rows.
            if (std::string(table) == "KIV.GI") continue;
            const zurtest::ProcessResult run = zuradmtest::runZuradm({"sql", "TGT", "-"}, instance, text + "\n");
            if (c.sqlcode) {
                EXPECT_EQ(run.exitCode, 1);
                EXPECT_EQ(run.out, "");
                EXPECT_EQ(run.err, refusalText(c.sqlcode, c.tokens));
            } else {
                std::string lines;
                for (const std::string& r : rows) lines += r + "\n";
                EXPECT_EQ(run.exitCode, 0);
                EXPECT_EQ(run.out, lines);
                EXPECT_EQ(run.err, "");
            }
        }
    }
}

class NameAndGroupingTables : public NameAndGrouping {
protected:
    void SetUp() override {
        NameAndGrouping::SetUp();
        std::vector<std::string> make;
        for (const char* table : {"KIV.G", "KIV.GI", "KIV.GE"})
            make.push_back(std::string("CREATE TABLE ") + table + " (K INTEGER, I INTEGER, D DECIMAL(5,2), DT DATE)");
        for (const char* table : {"KIV.G", "KIV.GI"})
            make.push_back(std::string("INSERT INTO ") + table +
                           " VALUES (1, 7, 1.50, '2024-01-01'), (2, 3, 0.50, '2024-01-02'), (3, NULL, 999.99, NULL)");
        for (const char* column : {"K", "I", "D", "DT"})
            make.push_back(std::string("CREATE INDEX KIV.GI_") + column + " ON KIV.GI (" + column + ")");
        make.push_back("CREATE TABLE KIV.ONE (Z INTEGER)");
        make.push_back("INSERT INTO KIV.ONE VALUES (1)");
        ASSERT_EQ(utiltest::runAll(m, make).sqlcode, 0);
    }
};

// A grouped subselect (GROUP BY, HAVING, or a column function among its
// select items) gives one row of each group: a column of its rows outside
// the GROUP BY keys and the column functions is -119 (-122 in a select list
// without GROUP BY), naming it, when the statement is prepared, where SQLite
// would give the value of an arbitrary row.  A GROUP BY key that is an
// integer is that constant (one group), never a column's number.
TEST_F(NameAndGroupingTables, AColumnOutsideTheGroupIsRefusedAtPrepare) {
    CliSession cli("TGT");
    const std::vector<std::string> counts{"3"};
    expectOnEveryRoad(m, cli, inst.path(), {
        {"a select item outside GROUP BY", "SELECT I, COUNT(*) FROM {T} GROUP BY K", -119, "I", {}, {}},
        {"a qualified one", "SELECT X.I FROM {T} X GROUP BY X.K", -119, "X.I", {}, {}},
        {"within an expression", "SELECT K + I FROM {T} GROUP BY K", -119, "I", {}, {}},
        {"an expression other than the key", "SELECT K * 2 FROM {T} GROUP BY K + 1", -119, "K", {}, {}},
        {"a qualified expression other than the key", "SELECT X.K + 2 FROM {T} X GROUP BY K + 1", -119, "X.K", {}, {}},
        {"in HAVING", "SELECT K FROM {T} GROUP BY K HAVING I > 1", -119, "I", {}, {}},
        {"in HAVING without GROUP BY", "SELECT COUNT(*) FROM {T} HAVING K > 1", -119, "K", {}, {}},
        {"beside a column function, no GROUP BY", "SELECT K, COUNT(*) FROM {T}", -122, "K", {}, {}},
        {"after a column function", "SELECT MAX(K), I FROM {T}", -122, "I", {}, {}},
        {"an integer GROUP BY key is no column's number", "SELECT I, COUNT(*) FROM {T} GROUP BY 1", -119, "I", {}, {}},
        // A subquery of a select item or of HAVING reads the group's values.
        {"in a select item's subquery", "SELECT K, (SELECT COUNT(*) FROM KIV.ONE WHERE Z = I) FROM {T} GROUP BY K",
         -119, "I", {}, {}},
        {"in HAVING's EXISTS", "SELECT K FROM {T} GROUP BY K HAVING EXISTS (SELECT 1 FROM KIV.ONE WHERE Z = I)", -119,
         "I", {}, {}},
        {"in HAVING's quantified comparison",
         "SELECT X.K FROM {T} X GROUP BY X.K HAVING 1 = ANY (SELECT Z FROM KIV.ONE WHERE Z = X.I)", -119, "X.I", {},
         {}},
        {"in a subquery beside a column function", "SELECT COUNT(*), (SELECT Z FROM KIV.ONE WHERE Z = K) FROM {T}",
         -122, "K", {}, {}},
        // ORDER BY orders the groups; a * gives every column of its tables.
        {"ORDER BY a column outside GROUP BY", "SELECT K, COUNT(*) FROM {T} GROUP BY K ORDER BY I", -119, "I", {}, {}},
        {"ORDER BY an expression of one", "SELECT K FROM {T} X GROUP BY K ORDER BY X.I + K", -119, "X.I", {}, {}},
        {"ORDER BY beside a column function", "SELECT COUNT(*) FROM {T} ORDER BY K", -119, "K", {}, {}},
        {"ORDER BY a subquery of one",
         "SELECT K FROM {T} GROUP BY K ORDER BY (SELECT MAX(Z) FROM KIV.ONE WHERE Z = I)", -119, "I", {}, {}},
        {"* of a grouped subselect", "SELECT * FROM {T} GROUP BY K", -119, "I", {}, {}},
        {"a qualified *", "SELECT X.* FROM {T} X GROUP BY X.K, X.I, X.D", -119, "DT", {}, {}},
        // Super-groups are not supported: the word is refused, never read
        // as a function's call over the keys.
        {"ROLLUP", "SELECT K FROM {T} GROUP BY ROLLUP(K, I)", -104, "ROLLUP", {}, {}},
        {"CUBE after a key", "SELECT K FROM {T} GROUP BY I, CUBE (K)", -104, "CUBE", {}, {}},
        {"GROUPING SETS", "SELECT K FROM {T} GROUP BY GROUPING SETS ((K), ())", -104, "GROUPING", {}, {}},
        {"GROUPING SETS after a key", "SELECT K FROM {T} GROUP BY I, GROUPING SETS ((K))", -104, "GROUPING", {},
         {}},
        // The names are resolved first: a name of no column, of two tables'
        // columns or of no table is refused for that, whatever the grouping.
        {"a name of no column beside a column outside the group", "SELECT I, NOPE FROM {T} GROUP BY K", -206,
         "NOPE", {}, {}},
        {"... in HAVING", "SELECT I FROM {T} GROUP BY K HAVING NOPE > 1", -206, "NOPE", {}, {}},
        {"... qualified", "SELECT X.I FROM {T} X GROUP BY X.K HAVING X.NOPE > 1", -206, "X.NOPE", {}, {}},
        {"... in ORDER BY", "SELECT I FROM {T} GROUP BY K ORDER BY NOPE", -206, "NOPE", {}, {}},
        {"a name of two tables' columns", "SELECT I FROM {T} X, {T} Y GROUP BY X.K", -203, "I", {}, {}},
        {"a table the database lacks", "SELECT X.I FROM {T} X, KIV.NOPE Y GROUP BY X.K", -204, "KIV.NOPE", {},
         {}},
        {"a special register is no name of a column", "SELECT I, USER FROM {T} GROUP BY K", -119, "I", {}, {}},
        {"an ORDER BY key's name of a select item is no name of a column",
         "SELECT K AS A, I FROM {T} GROUP BY K ORDER BY A", -119, "I", {}, {}},
        // A CAST of another length, precision or scale is another value.
        {"a CAST of another length than the key", "SELECT CAST(K AS CHAR(4)) FROM {T} GROUP BY CAST(K AS CHAR(3))",
         -119, "K", {}, {}},
        {"a CAST of another scale", "SELECT CAST(D AS DECIMAL(5,1)) FROM {T} GROUP BY CAST(D AS DECIMAL(5,0))", -119,
         "D", {}, {}},
        {"a CAST of another precision in HAVING",
         "SELECT COUNT(*) FROM {T} GROUP BY CAST(D AS DECIMAL(5,0)) HAVING CAST(D AS DECIMAL(6,0)) > 1", -119, "D", {},
         {}},
        {"a CAST of another length in ORDER BY",
         "SELECT COUNT(*) FROM {T} GROUP BY CAST(K AS VARCHAR(3)) ORDER BY CAST(K AS VARCHAR(4))", -119, "K", {}, {}},
        {"* beside HAVING, no GROUP BY", "SELECT * FROM {T} HAVING COUNT(*) > 0", -122, "K", {}, {}},
        // The columns of a derived table's set operation (its first
        // branch's), of a * in it; a column no key can name (VALUES, a
        // table function, an item without a name) is never a key.
        {"* of a set operation", "SELECT * FROM (SELECT K, I FROM {T} UNION ALL SELECT K, I FROM {T}) X GROUP BY K",
         -119, "I", {}, {}},
        {"* of EXCEPT", "SELECT * FROM (SELECT K, I FROM {T} EXCEPT SELECT K, I FROM {T} WHERE 1 = 0) X GROUP BY K",
         -119, "I", {}, {}},
        {"* of a derived table's *", "SELECT * FROM (SELECT * FROM (SELECT K, I FROM {T}) A) B GROUP BY K", -119, "I",
         {}, {}},
        {"* of VALUES", "SELECT * FROM (VALUES (1, 2), (1, 3)) X GROUP BY 1", -119, "*", {}, {}},
        {"a qualified * of a table function", "SELECT X.* FROM TABLE(DB_PARTITIONS()) X GROUP BY 1", -119, "X.*", {},
         {}},
        {"* of an item without a name", "SELECT * FROM (SELECT K + 1 FROM {T}) B GROUP BY 1", -119, "*", {}, {}},
        // A column function of a subquery's own rows (its argument reads
        // the subquery's columns) reads a column of the groups' rows as one
        // value, as the rest of the subquery does.
        {"a column of the rows within a subquery's column function",
         "SELECT K, (SELECT MAX(Z + X.I) FROM KIV.ONE) FROM {T} X GROUP BY K", -119, "X.I", {}, {}},
        {"... in HAVING", "SELECT K FROM {T} X GROUP BY K HAVING (SELECT SUM(Z * X.I) FROM KIV.ONE) > 0", -119,
         "X.I", {}, {}},
        {"... two subqueries deep",
         "SELECT K FROM {T} X GROUP BY K HAVING 1 IN (SELECT Z FROM KIV.ONE W WHERE W.Z < "
         "(SELECT MAX(X.I + V.Z) FROM KIV.ONE V))", -119, "X.I", {}, {}},
        {"... beside a column function, no GROUP BY",
         "SELECT (SELECT MAX(Z + X.I) FROM KIV.ONE) FROM {T} X HAVING COUNT(*) > 0", -122, "X.I", {}, {}},
        {"a key within a subquery's column function",
         "SELECT (SELECT MAX(Z + X.K) FROM KIV.ONE) FROM {T} X GROUP BY K ORDER BY 1", 0, "", {"2", "3", "4"}, {}},
        // A window's PARTITION BY and ORDER BY keys read the groups.
        {"a window's ORDER BY outside the keys", "SELECT K, RANK() OVER (ORDER BY I) FROM {T} GROUP BY K", -119, "I",
         {}, {}},
        {"a window's PARTITION BY outside the keys", "SELECT K, COUNT(*) OVER (PARTITION BY I) FROM {T} GROUP BY K",
         -119, "I", {}, {}},
        {"a window in ORDER BY", "SELECT K FROM {T} GROUP BY K ORDER BY ROW_NUMBER() OVER (ORDER BY X.I)", -206,
         "X.I", {}, {}},
        {"... its key a column of the rows", "SELECT K FROM {T} X GROUP BY K ORDER BY ROW_NUMBER() OVER (ORDER BY X.I)",
         -119, "X.I", {}, {}},
        {"a window beside a column function", "SELECT COUNT(*), RANK() OVER (ORDER BY K) FROM {T}", -122, "K", {},
         {}},
        {"a window over the keys", "SELECT RANK() OVER (PARTITION BY K + 1 ORDER BY MAX(I), K DESC) * 10 + K FROM {T} "
         "GROUP BY K ORDER BY 1", 0, "", {"11", "12", "13"}, {}},
        {"a window of no grouped subselect", "SELECT RANK() OVER (ORDER BY I DESC) FROM {T} ORDER BY 1", 0, "",
         {"1", "2", "3"}, {}},
        // A * of a common table expression gives its columns.
        {"* of a common table expression", "WITH W AS (SELECT K, I FROM {T}) SELECT * FROM W GROUP BY K", -119, "I",
         {}, {}},
        {"... of its list of names", "WITH W (A, B) AS (SELECT K, I FROM {T}) SELECT * FROM W GROUP BY A", -119,
         "B", {}, {}},
        {"... of its *, qualified", "WITH W AS (SELECT * FROM {T}) SELECT W.* FROM W GROUP BY K, I, D", -119, "DT",
         {}, {}},
        {"... beside a table", "WITH W AS (SELECT K, I FROM {T}) SELECT * FROM W X, KIV.ONE Y GROUP BY X.K, Y.Z",
         -119, "I", {}, {}},
        {"... every column a key",
         "WITH W AS (SELECT K, I FROM {T}) SELECT COUNT(*) FROM (SELECT * FROM W X, KIV.ONE Y GROUP BY X.I, X.K, Y.Z) Q",
         0, "", {"3"}, {"0"}},
        // Prepared, and their rows.
        {"an integer GROUP BY key: one group", "SELECT COUNT(*) FROM {T} GROUP BY 1", 0, "", counts, {}},
        {"... in parentheses", "SELECT COUNT(*) FROM {T} GROUP BY (2)", 0, "", counts, {}},
        {"... beside another key", "SELECT K FROM {T} GROUP BY 1, K ORDER BY K", 0, "", {"1", "2", "3"}, {}},
        {"a column function of no GROUP BY", "SELECT COUNT(*) FROM {T}", 0, "", counts, {"0"}},
        // HAVING, or a column function in ORDER BY, without GROUP BY: all
        // the rows (none too) are one group, whatever the items.
        {"HAVING alone over a constant item", "SELECT 1 FROM {T} HAVING COUNT(*) > 0", 0, "", {"1"}, {}},
        {"... false", "SELECT 'x' FROM {T} HAVING MAX(K) > 5", 0, "", {}, {}},
        {"... true of no row", "SELECT 1 FROM {T} WHERE K > 5 HAVING COUNT(*) = 0", 0, "", {"1"}, {"1"}},
        {"... in a subquery",
         "SELECT K FROM {T} WHERE K IN (SELECT 2 FROM KIV.ONE X HAVING COUNT(X.Z) = 1) ORDER BY K", 0, "", {"2"}, {}},
        {"... ordered by a column function", "SELECT 1 FROM {T} HAVING COUNT(*) > 0 ORDER BY MAX(I)", 0, "", {"1"},
         {}},
        {"a column function in ORDER BY alone", "SELECT 1 FROM {T} ORDER BY MAX(I)", 0, "", {"1"}, {"1"}},
        {"... beside a column of the rows", "SELECT K FROM {T} ORDER BY MAX(I)", -122, "K", {}, {}},
        {"a key's expression", "SELECT K + 1 FROM {T} GROUP BY K + 1 ORDER BY 1", 0, "", {"2", "3", "4"}, {}},
        {"a key's expression in parentheses", "SELECT (K + 1) * 2 FROM {T} GROUP BY K + 1 ORDER BY 1", 0, "",
         {"4", "6", "8"}, {}},
        {"a key qualified, the item not", "SELECT K FROM {T} X GROUP BY X.K ORDER BY K", 0, "", {"1", "2", "3"}, {}},
        {"a key's expression qualified, the item not", "SELECT K + 1 FROM {T} X GROUP BY X.K + 1 ORDER BY 1", 0, "",
         {"2", "3", "4"}, {}},
        {"an item's expression qualified, the key not", "SELECT X.K + 1 FROM {T} X GROUP BY K + 1 ORDER BY 1", 0, "",
         {"2", "3", "4"}, {}},
        {"a qualified function's argument", "SELECT ABS(X.K) FROM {T} X GROUP BY ABS(K) ORDER BY 1", 0, "",
         {"1", "2", "3"}, {}},
        // A CAST's target is matched by its type, whatever its spelling.
        {"a CAST to DEC of the key's DECIMAL",
         "SELECT CAST(D AS DEC(5,0)) FROM {T} GROUP BY CAST(D AS DECIMAL(5)) ORDER BY 1", 0, "",
         {"0", "1", "999"}, {}},
        {"a CAST to INT of the key's INTEGER", "SELECT CAST(D AS INT) FROM {T} GROUP BY CAST(D AS INTEGER) ORDER BY 1",
         0, "", {"0", "1", "999"}, {}},
        {"a CAST to CHAR of the key's CHARACTER",
         "SELECT CAST(K AS CHAR(3)) FROM {T} GROUP BY CAST(K AS CHARACTER(3)) ORDER BY 1", 0, "",
         {"1  ", "2  ", "3  "}, {}},
        {"a CAST to NUMERIC in HAVING", "SELECT COUNT(*) FROM {T} GROUP BY CAST(D AS DECIMAL(5,0)) "
         "HAVING CAST(D AS NUMERIC(5)) > 1 ORDER BY 1", 0, "", {"1"}, {}},
        {"a CAST to CHAR of the key's VARCHAR", "SELECT CAST(K AS CHAR(3)) FROM {T} GROUP BY CAST(K AS VARCHAR(3))",
         -119, "K", {}, {}},
        {"a CAST to REAL of the key's DOUBLE", "SELECT CAST(K AS REAL) FROM {T} GROUP BY CAST(K AS DOUBLE)", -119, "K",
         {}, {}},
        {"a CAST written as the key", "SELECT CAST(D AS DECIMAL(5, 1)) FROM {T} GROUP BY CAST(D AS DECIMAL(5,1)) ORDER BY 1",
         0, "", {"0.5", "1.5", "999.9"}, {}},
        {"a column within a column function", "SELECT SUM(I) FROM {T} GROUP BY K HAVING MAX(D) > 1 ORDER BY 1", 0,
         "", {"7", "-"}, {}},
        {"the enclosing query's column is one value",
         "SELECT (SELECT COUNT(*) + X.K FROM KIV.ONE) FROM {T} X ORDER BY 1", 0, "", {"2", "3", "4"}, {}},
        {"a subquery's own columns", "SELECT K FROM {T} WHERE K IN (SELECT MAX(K) FROM {T} GROUP BY I) ORDER BY K",
         0, "", {"1", "2", "3"}, {}},
        {"a constant item", "SELECT 5 FROM {T} GROUP BY K ORDER BY 1", 0, "", {"5", "5", "5"}, {}},
        {"a key in a select item's subquery",
         "SELECT (SELECT COUNT(*) FROM KIV.ONE WHERE Z = K) + K * 10 FROM {T} GROUP BY K ORDER BY 1", 0, "",
         {"11", "20", "30"}, {}},
        {"ORDER BY a select item's name, a column's too", "SELECT K AS I FROM {T} GROUP BY K ORDER BY I DESC", 0,
         "", {"3", "2", "1"}, {}},
        {"ORDER BY a column function", "SELECT K FROM {T} GROUP BY K ORDER BY MAX(I), K", 0, "", {"2", "1", "3"},
         {}},
        {"* of the keys", "SELECT * FROM (SELECT K FROM {T}) X GROUP BY K ORDER BY K", 0, "", {"1", "2", "3"}, {}},
        {"* of a set operation, every column a key",
         "SELECT * FROM (SELECT K FROM {T} UNION ALL SELECT I FROM {T}) X GROUP BY K ORDER BY K", 0, "",
         {"1", "2", "3", "7", "-"}, {}},
        {"* of a derived table's *, every column a key",
         "SELECT * FROM (SELECT * FROM (SELECT K FROM {T}) A) B GROUP BY K ORDER BY 1", 0, "", {"1", "2", "3"}, {}},
        {"* of every column a key", "SELECT COUNT(*) FROM (SELECT * FROM {T} GROUP BY DT, D, I, K) X", 0, "", {"3"},
         {"0"}},
        {"a subquery of WHERE reads the rows before grouping",
         "SELECT COUNT(*) FROM {T} WHERE EXISTS (SELECT 1 FROM KIV.ONE WHERE Z + 6 = I)", 0, "", {"1"}, {"0"}},
    });
}

// The name of a select item (AS) is no column outside ORDER BY: in its own
// WHERE, GROUP BY and HAVING a name reads the subselect's tables or,
// correlated, the enclosing query's, whatever item has that name; a name of
// no column but an item is -206 naming it.  SQLite would read the item.
TEST_F(NameAndGroupingTables, ASelectItemsNameIsNoColumnOutsideOrderBy) {
    CliSession cli("TGT");
    expectOnEveryRoad(m, cli, inst.path(), {
        {"an item's name in WHERE", "SELECT K AS A FROM {T} WHERE A > 1", -206, "A", {}, {}},
        {"... in HAVING", "SELECT K + 1 AS A FROM {T} GROUP BY K HAVING A > 1", -206, "A", {}, {}},
        {"... in GROUP BY", "SELECT K + 1 AS A, COUNT(*) FROM {T} GROUP BY A", -206, "A", {}, {}},
        {"... in a subquery's WHERE", "SELECT K AS A FROM {T} WHERE EXISTS (SELECT 1 FROM KIV.ONE WHERE Z = A)", -206,
         "A", {}, {}},
        {"... without AS", "SELECT K B FROM {T} WHERE B = 1", -206, "B", {}, {}},
        // Prepared, and their rows.
        {"in ORDER BY it is the item", "SELECT K AS A FROM {T} ORDER BY A DESC", 0, "", {"3", "2", "1"}, {}},
        {"an item named as a column reads the column", "SELECT K AS I FROM {T} WHERE I = 7", 0, "", {"1"}, {}},
        {"a correlated name that an inner item has",
         "SELECT K FROM {T} X WHERE EXISTS (SELECT Z AS I FROM KIV.ONE WHERE I = 7)", 0, "", {"1"}, {}},
        {"... the item of another type", "SELECT K FROM {T} X WHERE EXISTS (SELECT DT AS I FROM KIV.ONE WHERE I = 3)",
         0, "", {"2"}, {}},
        {"... in a scalar subquery",
         "SELECT COALESCE((SELECT Z * 100 AS D FROM KIV.ONE WHERE D > 1), 0) FROM {T} ORDER BY K", 0, "",
         {"100", "0", "100"}, {}},
        {"... in HAVING", "SELECT K FROM {T} X WHERE EXISTS (SELECT COUNT(*) AS K FROM KIV.ONE HAVING K = 2)", 0, "",
         {"2"}, {}},
        {"an unaliased table's column", "SELECT K FROM {T} WHERE EXISTS (SELECT Z AS K FROM KIV.ONE WHERE K = 3)", 0,
         "", {"3"}, {}},
    });
}

// A statement the engine does not run is refused with the dialect's code
// where the tree knows the form (a column function where none is allowed
// -120, one within another's argument -112, a subquery of several columns
// where one value is taken -412, FETCH FIRST of no integer or twice -104
// naming the token), and otherwise -104 naming a token of the statement
// itself: never SQLite's words, nor a piece of the translated text.
TEST_F(NameAndGroupingTables, SqlitesWordsNeverNameTheToken) {
    CliSession cli("TGT");
    expectOnEveryRoad(m, cli, inst.path(), {
        {"a column function in WHERE", "SELECT K FROM {T} WHERE COUNT(*) > 1", -120, "", {}, {}},
        {"... against a column", "SELECT K FROM {T} WHERE K = MAX(K)", -120, "", {}, {}},
        {"a window function in WHERE", "SELECT K FROM {T} WHERE ROW_NUMBER() OVER () > 1", -120, "", {}, {}},
        {"a window function as a GROUP BY key", "SELECT COUNT(*) FROM {T} GROUP BY ROW_NUMBER() OVER ()", -120, "",
         {}, {}},
        {"a column function as a GROUP BY key", "SELECT COUNT(*) FROM {T} GROUP BY MAX(K)", -120, "", {}, {}},
        {"a window function in HAVING", "SELECT K FROM {T} GROUP BY K HAVING RANK() OVER (ORDER BY K) > 1", -120,
         "", {}, {}},
        {"a column function within another", "SELECT MAX(COUNT(*)) FROM {T}", -112, "MAX", {}, {}},
        {"... in HAVING", "SELECT K FROM {T} GROUP BY K HAVING K = MAX(SUM(K))", -112, "MAX", {}, {}},
        {"a scalar subquery of two columns", "SELECT (SELECT K, I FROM {T}) FROM KIV.ONE", -412, "", {}, {}},
        {"IN of a subquery of two columns", "SELECT K FROM {T} WHERE K IN (SELECT K, I FROM {T})", -412, "", {}, {}},
        {"FETCH FIRST of a decimal", "SELECT K FROM {T} FETCH FIRST 1.5 ROWS ONLY", -104, "1.5", {}, {}},
        {"... in a subquery", "SELECT K FROM {T} WHERE K IN (SELECT K FROM {T} FETCH FIRST 1.5 ROWS ONLY)", -104,
         "1.5", {}, {}},
        {"FETCH FIRST twice", "SELECT K FROM {T} FETCH FIRST 2 ROWS ONLY FETCH FIRST 3 ROWS ONLY", -104, "FETCH", {},
         {}},
        // SQLite's own schema name is no part of a name shown.
        {"two tables of one correlation name", "SELECT X.* FROM {T} X, {T} X", -203, "X.K", {}, {}},
        // Forms the engine does not run, named by the token where the text
        // stops being one of the dialect's, rather than SQLite's words.
        {"a row compared with a row", "SELECT K FROM {T} WHERE (I, K) = (7, 1)", -104, "=", {}, {}},
        {"EXCEPT ALL", "SELECT K FROM {T} EXCEPT ALL SELECT K FROM {T}", -104, "ALL", {}, {}},
        {"INTERSECT ALL", "SELECT K FROM {T} INTERSECT ALL SELECT K FROM {T}", -104, "ALL", {}, {}},
        {"a set operation ordered by an expression", "SELECT K FROM {T} UNION SELECT I FROM {T} ORDER BY K + 0",
         -104, "SELECT", {}, {}},
        // Prepared, and their rows.
        {"column functions in HAVING and the select list",
         "SELECT MAX(K) FROM {T} GROUP BY I HAVING COUNT(*) = 1 ORDER BY 1", 0, "", {"1", "2", "3"}, {}},
        {"a window function in the select list", "SELECT RANK() OVER (ORDER BY K) FROM {T} ORDER BY 1", 0, "",
         {"1", "2", "3"}, {}},
        {"a column function in a subquery of WHERE",
         "SELECT K FROM {T} WHERE K = (SELECT MAX(K) FROM {T})", 0, "", {"3"}, {}},
        {"FETCH FIRST of an integer", "SELECT K FROM {T} ORDER BY K FETCH FIRST 2 ROWS ONLY", 0, "", {"1", "2"}, {}},
        {"a row IN a subquery of two columns", "SELECT K FROM {T} WHERE (K, I) IN (SELECT K, I FROM {T}) ORDER BY K",
         0, "", {"1", "2"}, {}},
    });
}

// UPDATE and DELETE read the names of their WHERE as a query does: a
// correlated name in a subquery is the target's column whatever select item
// has the name, and an item's name of no column is -206; the rows changed
// are those the dialect reads.
// A delimited schema or table name may hold a ".": schema "KIV.X" table
// "Y" and schema "KIV" table "X.Y" are two names, and only the one the
// catalogue has is an object (-204 naming the other), however the
// statement reads, changes or locks it.
TEST_F(NameAndGroupingTables, ANameHoldingADotIsNoOtherObject) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE \"KIV.X\".\"Y\" (K INTEGER)",
                                   "INSERT INTO \"KIV.X\".\"Y\" VALUES (42)"})
                  .sqlcode,
              0);
    CliSession cli("TGT");
    const char* other = "KIV.X.Y";
    expectOnEveryRoad(m, cli, inst.path(), {
        {"read", "SELECT K FROM \"KIV\".\"X.Y\"", -204, other, {}, {}},
        {"read FOR UPDATE", "SELECT K FROM \"KIV\".\"X.Y\" FOR UPDATE", -204, other, {}, {}},
        {"in a subquery", "SELECT K FROM {T} WHERE K IN (SELECT K FROM \"KIV\".\"X.Y\")", -204, other, {}, {}},
        {"inserted into", "INSERT INTO \"KIV\".\"X.Y\" VALUES (7)", -204, other, {}, {}},
        {"updated", "UPDATE \"KIV\".\"X.Y\" SET K = 1", -204, other, {}, {}},
        {"deleted from", "DELETE FROM \"KIV\".\"X.Y\"", -204, other, {}, {}},
        {"locked", "LOCK TABLE \"KIV\".\"X.Y\" IN SHARE MODE", -204, other, {}, {}},
        {"the object itself", "SELECT K FROM \"KIV.X\".\"Y\"", 0, "", {"42"}, {"42"}},
        {"the object with its name undelimited", "SELECT K FROM \"KIV.X\".Y FOR UPDATE", 0, "", {"42"}, {"42"}},
    });
    EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT K FROM \"KIV.X\".\"Y\""), std::vector<std::string>{"42"});
}

TEST_F(NameAndGroupingTables, UpdateAndDeleteReadTheColumnsOfTheirNames) {
    CliSession cli("TGT");
    ASSERT_EQ(SQLSetConnectAttr(cli.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    const char* const all = "SELECT K || ':' || COALESCE(RTRIM(CHAR(I)), '-') FROM KIV.G ORDER BY K";
    const struct {
        const char* statement;
        int sqlcode;
        const char* tokens;
        std::vector<std::string> rows;
    } cases[] = {
        {"UPDATE KIV.G SET I = I + 100 WHERE EXISTS (SELECT Z AS K FROM KIV.ONE WHERE K = 2)", 0, "",
         {"1:7", "2:103", "3:-"}},
        {"UPDATE KIV.G X SET I = 0 WHERE EXISTS (SELECT Z AS I FROM KIV.ONE WHERE I = 7)", 0, "",
         {"1:0", "2:3", "3:-"}},
        {"DELETE FROM KIV.G WHERE EXISTS (SELECT Z AS K FROM KIV.ONE WHERE K = 3)", 0, "", {"1:7", "2:3"}},
        {"UPDATE KIV.G SET I = 1 WHERE EXISTS (SELECT Z AS A FROM KIV.ONE WHERE A = 1)", -206, "A",
         {"1:7", "2:3", "3:-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        // Embedded SQL, then the call-level interface, each rolled back.
        const sqlca ca = m.immediate(c.statement);
        EXPECT_EQ(ca.sqlcode, c.sqlcode);
        EXPECT_EQ(utiltest::tokens(ca), c.tokens);
        EXPECT_EQ(utiltest::rowsOrCode(m, all), c.rows);
        ASSERT_EQ(m.rollback().sqlcode, 0);
        SQLHSTMT st = cli.stmt();
        std::string text = c.statement;
        const SQLRETURN r = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
        if (c.sqlcode) {
            EXPECT_EQ(r, SQL_ERROR);
            EXPECT_EQ(diag(SQL_HANDLE_STMT, st).native, c.sqlcode);
        } else {
            EXPECT_EQ(r, SQL_SUCCESS);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        EXPECT_EQ(cliColumn(cli, all), c.rows);
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_ROLLBACK), SQL_SUCCESS);
        // zuradm sql, of a refusal (which changes nothing).
        if (!c.sqlcode) continue;
        const zurtest::ProcessResult run = zuradmtest::runZuradm({"sql", "TGT", "-"}, inst.path(), text + "\n");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, refusalText(c.sqlcode, c.tokens));
        EXPECT_EQ(utiltest::rowsOrCode(m, all), c.rows);
    }
}

// A DDL statement SQLite refuses is answered so too: a column named twice
// in a table -612 naming it, anything else -104 naming a token of the
// statement, never SQLite's words; by EXECUTE IMMEDIATE, SQLExecDirect and
// zuradm sql alike, nothing made.
TEST_F(NameAndGroupingTables, ADdlStatementIsRefusedInTheDialectsWords) {
    CliSession cli("TGT");
    const struct {
        const char* statement;
        int sqlcode;
        const char* tokens;
    } cases[] = {
        {"CREATE TABLE KIV.ZZ (A INTEGER, A INTEGER)", -612, "A"},
        {"ALTER TABLE KIV.G ADD COLUMN K INTEGER", -612, "K"},
        {"CREATE VIEW KIV.ZV (A) AS SELECT K, I FROM KIV.G", -104, "CREATE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        const sqlca ca = m.immediate(c.statement);
        EXPECT_EQ(ca.sqlcode, c.sqlcode);
        EXPECT_EQ(utiltest::tokens(ca), c.tokens);
        EXPECT_EQ(std::string(ca.sqlstate, 5), stateOf(c.sqlcode));
        ASSERT_EQ(m.rollback().sqlcode, 0);
        SQLHSTMT st = cli.stmt();
        std::string text = c.statement;
        EXPECT_EQ(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_ERROR);
        const DiagRecord d = diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(d.native, c.sqlcode);
        EXPECT_EQ(d.state, stateOf(c.sqlcode));
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        const zurtest::ProcessResult run = zuradmtest::runZuradm({"sql", "TGT", "-"}, inst.path(), text + "\n");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, refusalText(c.sqlcode, c.tokens));
    }
    // Nothing was made or changed.
    EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT COUNT(*) FROM KIV.ZZ"), std::vector<std::string>{"SQL-204"});
    EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT COUNT(*) FROM KIV.ZV"), std::vector<std::string>{"SQL-204"});
    EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT COUNT(*) FROM KIV.G"), std::vector<std::string>{"3"});
}

// A view whose table was dropped is refused naming that table as the
// dialect writes it (-204), never with SQLite's own schema name before it;
// by EXECUTE IMMEDIATE, SQLExecDirect and zuradm sql alike.
TEST_F(NameAndGroupingTables, AViewOfADroppedTableNamesTheTableAsWritten) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.VB0 (K INTEGER)", "CREATE VIEW KIV.VB AS SELECT K FROM KIV.VB0",
                                   "DROP TABLE KIV.VB0"})
                  .sqlcode,
              0);
    const char* text = "SELECT K FROM KIV.VB";
    const sqlca ca = m.immediate(text);
    EXPECT_EQ(ca.sqlcode, -204);
    EXPECT_EQ(utiltest::tokens(ca), "KIV.VB0");
    ASSERT_EQ(m.rollback().sqlcode, 0);
    CliSession cli("TGT");
    SQLHSTMT st = cli.stmt();
    std::string statement = text;
    EXPECT_EQ(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(statement.data()), SQL_NTS), SQL_ERROR);
    const DiagRecord d = diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(d.native, -204);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    const zurtest::ProcessResult run = zuradmtest::runZuradm({"sql", "TGT", "-"}, inst.path(), statement + "\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, refusalText(-204, "KIV.VB0"));
}

// A statement that makes an object, on each road (embedded SQL, the
// call-level interface, zuradm): {N} in its text is the road's number, so
// that each road makes its own.  The SQLCODE, SQLSTATE and tokens, and
// zuradm's message text; then a query's rows after each road.
struct MakeCase {
    const char* name;
    const char* statement;
    int sqlcode;
    const char* tokens;
    const char* query;
    std::vector<std::string> rows;
};

void expectMadeOnEveryRoad(esql::Module& m, CliSession& cli, const std::string& instance,
                           const std::vector<MakeCase>& cases) {
    for (int road = 0; road < 3; ++road)
        for (const MakeCase& c : cases) {
            std::string text = c.statement, query = c.query, tokens = c.tokens;
            for (std::string* s : {&text, &query, &tokens})
                for (size_t at = s->find("{N}"); at != std::string::npos; at = s->find("{N}", at))
                    s->replace(at, 3, std::to_string(road));
            SCOPED_TRACE(std::string(c.name) + " (road " + std::to_string(road) + "): " + text);
            if (road == 0) {
                const sqlca ca = m.immediate(text);
                EXPECT_EQ(ca.sqlcode, c.sqlcode);
                EXPECT_EQ(utiltest::tokens(ca), tokens);
                if (c.sqlcode) {
                    EXPECT_EQ(std::string(ca.sqlstate, 5), stateOf(c.sqlcode));
                }
                ASSERT_EQ(m.commit().sqlcode, 0);
            } else if (road == 1) {
                SQLHSTMT st = cli.stmt();
                const SQLRETURN r = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
                EXPECT_EQ(r, c.sqlcode ? SQL_ERROR : SQL_SUCCESS);
                if (c.sqlcode) {
                    const DiagRecord d = diag(SQL_HANDLE_STMT, st);
                    EXPECT_EQ(d.native, c.sqlcode);
                    EXPECT_EQ(d.state, stateOf(c.sqlcode));
                    EXPECT_EQ(d.text + "\n", refusalText(c.sqlcode, tokens));
                }
                SQLFreeHandle(SQL_HANDLE_STMT, st);
                EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_COMMIT), SQL_SUCCESS);
            } else {
                const zurtest::ProcessResult run = zuradmtest::runZuradm({"sql", "TGT", "-"}, instance, text + "\n");
                EXPECT_EQ(run.exitCode, c.sqlcode ? 1 : 0);
                EXPECT_EQ(run.err, c.sqlcode ? refusalText(c.sqlcode, tokens) : "");
            }
            EXPECT_EQ(utiltest::rowsOrCode(m, query), c.rows);
            ASSERT_EQ(m.rollback().sqlcode, 0);
        }
}

// A view without a list of column names is named by its query's result
// columns: two of one name (a column and an unnamed item's position, the
// key of each table of a join, a * over both) are refused (-153), never
// recorded under a name SQLite makes up ("K:1"); one name each is a view.
TEST_F(NameAndGroupingTables, AViewOfTwoColumnsOfOneNameNeedsItsList) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.N (\"1\" INTEGER, K INTEGER)", "INSERT INTO KIV.N VALUES (7, 1)",
                                   "CREATE TABLE KIV.B (K INTEGER, W INTEGER)", "INSERT INTO KIV.B VALUES (1, 5)"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    CliSession cli("TGT");
    const char* const columns = "SELECT COUNT(*) FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'KIV' AND TABNAME = 'V{N}'";
    expectMadeOnEveryRoad(m, cli, inst.path(), {
        {"a column named as an unnamed item's position", "CREATE VIEW KIV.V{N} AS SELECT K + 100, \"1\" FROM KIV.N",
         -153, "1", columns, {"0"}},
        {"the key of each table of a join",
         "CREATE VIEW KIV.V{N} AS SELECT A.K, B.K FROM KIV.N A JOIN KIV.B B ON A.K = B.K", -153, "K", columns, {"0"}},
        {"a * over a join", "CREATE VIEW KIV.V{N} AS SELECT * FROM KIV.N A, KIV.B B WHERE A.K = B.K", -153, "K",
         columns, {"0"}},
        {"over an empty table", "CREATE VIEW KIV.V{N} AS SELECT K, K FROM KIV.GE", -153, "K", columns, {"0"}},
        {"one name each", "CREATE VIEW KIV.V{N} AS SELECT A.K, B.K AS BK, A.K + 100 FROM KIV.N A JOIN KIV.B B ON "
                          "A.K = B.K",
         0, "", "SELECT K || ':' || BK || ':' || \"3\" FROM KIV.V{N}", {"1:1:101"}},
        {"a list of names", "CREATE VIEW KIV.W{N} (X, Y) AS SELECT K, K FROM KIV.N", 0, "",
         "SELECT X + Y FROM KIV.W{N}", {"2"}},
    });
}

// A primary key's columns hold no NULL: a key given after the columns over
// a column that is not NOT NULL is refused when the table is made (-542),
// and one whose default is NULL as the column's own key is (-574); the
// table is not made.
TEST_F(NameAndGroupingTables, APrimaryKeyOfANullableColumnIsRefused) {
    CliSession cli("TGT");
    const char* const made = "SELECT COUNT(*) FROM SYSCAT.TABLES WHERE TABSCHEMA = 'KIV' AND TABNAME LIKE 'P_{N}'";
    expectMadeOnEveryRoad(m, cli, inst.path(), {
        {"a key after the columns", "CREATE TABLE KIV.PA{N} (K INTEGER, PRIMARY KEY (K))", -542, "K", made, {"0"}},
        {"a character key", "CREATE TABLE KIV.PB{N} (V VARCHAR(3), PRIMARY KEY (V))", -542, "V", made, {"0"}},
        {"the second column of a key",
         "CREATE TABLE KIV.PC{N} (K INTEGER NOT NULL, J INTEGER, CONSTRAINT PK PRIMARY KEY (K, J))", -542, "J", made,
         {"0"}},
        {"a default of NULL", "CREATE TABLE KIV.PD{N} (K INTEGER DEFAULT NULL, PRIMARY KEY (K))", -574,
         "K\xFFKIV.PD{N}", made, {"0"}},
        {"a default of NULL in the column's key", "CREATE TABLE KIV.PE{N} (K INTEGER DEFAULT NULL PRIMARY KEY)", -574,
         "K\xFFKIV.PE{N}", made, {"0"}},
        {"NOT NULL columns", "CREATE TABLE KIV.PF{N} (K INTEGER NOT NULL, V VARCHAR(3) NOT NULL, PRIMARY KEY (K, V))",
         0, "", made, {"1"}},
        {"a nullable column beside the key", "CREATE TABLE KIV.PG{N} (K INTEGER NOT NULL PRIMARY KEY, J INTEGER)", 0,
         "", made, {"2"}},
    });
}

}  // namespace
