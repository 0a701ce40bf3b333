// ColumnAndRowFormTest.cpp - the answers a statement gets for the form and
// the types of its columns and rows, alike on every road: a value of an odd
// number of bytes cast to a graphic type (-461 naming its type), a row of
// values out of its place (-104 naming the token where the text stops being
// one), a BLOB and a character string as one column of a set operation
// (-415, as they are not compared), a NOT NULL column whose default is NULL
// (-574 when the table or column is made), the names of result columns
// without one of their own (their position), and a view's * (the columns
// its tables had when it was made).  Each case runs through embedded SQL,
// the call-level interface and zuradm sql, over a table of rows and an
// empty one, and compares the code, the tokens and the message's text.
#include <gtest/gtest.h>

#include <cctype>

#include <string>
#include <vector>

#include "CliCalls.h"
#include "CliColumn.h"
#include "IxfReader.h"
#include "UtilityCalls.h"
#include "ZuradmRun.h"

namespace {

using ColumnAndRowForm = utiltest::ConnectedTwoDatabaseTest<int>;

// The table of rows and the empty one ({T} in a case's statement).
const char* const kTables[] = {"KIV.F", "KIV.FE"};

std::string withTable(std::string text, const std::string& table) {
    for (size_t at = text.find("{T}"); at != std::string::npos; at = text.find("{T}", at)) text.replace(at, 3, table);
    return text;
}

// A statement ({T} standing for the table) and what it answers: its
// SQLCODE, tokens and message (0, "" and "" when it runs), over the table of
// rows and over the empty one (where a refusal that depends on a value is
// not met), and its first column's rows when it runs.  atPrepare: the
// refusal comes when the statement is prepared, whatever the rows.
struct Case {
    const char* name;
    const char* statement;
    bool atPrepare;
    int sqlcode;
    const char* tokens;
    const char* message;
    std::vector<std::string> rows, emptyRows;
    int emptySqlcode;  // over the empty table
};

// A refusal's SQLSTATE and message text, as each road gives it.
std::string stateOf(int sqlcode) {
    switch (sqlcode) {
        case -104: return "42601";
        case -206: return "42703";
        case -401: return "42818";
        case -415: return "42825";
        case -461: return "42846";
        case -574: return "42894";
        default: return "unexpected code " + std::to_string(sqlcode);
    }
}
std::string messageText(int sqlcode, const std::string& message) {
    const std::string number = std::to_string(-sqlcode);
    return "SQL" + std::string(4 - number.size(), '0') + number + "N  " + message + "  SQLSTATE=" + stateOf(sqlcode);
}

const char* const kSetOperationText =
    "The data types of corresponding columns are not compatible in a fullselect that includes a set operator or in "
    "the multiple rows of a VALUES clause of an INSERT or fullselect.";

void expectOnEveryRoad(esql::Module& m, CliSession& cli, const std::string& instance, const std::vector<Case>& cases) {
    for (const char* table : kTables) {
        const bool empty = std::string(table) == "KIV.FE";
        for (const Case& c : cases) {
            const std::string text = withTable(c.statement, table);
            SCOPED_TRACE(std::string(c.name) + ": " + text);
            const int code = empty ? c.emptySqlcode : c.sqlcode;
            const std::vector<std::string>& rows = empty ? c.emptyRows : c.rows;
            const std::string message = code ? messageText(code, c.message) : "";
            // Embedded SQL: PREPARE (and, past it, OPEN and FETCH).
            const sqlca prepared = m.prepare(7, text);
            EXPECT_EQ(prepared.sqlcode, code && c.atPrepare ? code : 0);
            sqlca last{};
            const std::vector<std::string> fetched = m.column(7, text, &last);
            if (code) {
                EXPECT_EQ(last.sqlcode, code);
                EXPECT_EQ(utiltest::tokens(last), c.tokens);
                EXPECT_EQ(std::string(last.sqlstate, 5), stateOf(code));
            } else {
                EXPECT_EQ(last.sqlcode, 100);
                EXPECT_EQ(fetched, rows);
            }
            ASSERT_EQ(m.rollback().sqlcode, 0);
            // The call-level interface: SQLPrepare, then the rows.
            SQLHSTMT st = cli.stmt();
            std::string cliText = text;
            const SQLRETURN r = SQLPrepare(st, reinterpret_cast<SQLCHAR*>(cliText.data()), SQL_NTS);
            if (code && c.atPrepare) {
                EXPECT_EQ(r, SQL_ERROR);
                const DiagRecord d = diag(SQL_HANDLE_STMT, st);
                EXPECT_EQ(d.native, code);
                EXPECT_EQ(d.state, stateOf(code));
                EXPECT_EQ(d.text, message);
            } else {
                EXPECT_EQ(r, SQL_SUCCESS);
            }
            SQLFreeHandle(SQL_HANDLE_STMT, st);
            EXPECT_EQ(cliColumn(cli, text), code ? std::vector<std::string>{"SQL" + std::to_string(code)} : rows);
            // zuradm sql: the message's text, or the rows.
            const zurtest::ProcessResult run = zuradmtest::runZuradm({"sql", "TGT", "-"}, instance, text + "\n");
            if (code) {
                EXPECT_EQ(run.exitCode, 1);
                EXPECT_EQ(run.out, "");
                EXPECT_EQ(run.err, message + "\n");
            } else {
                std::string lines;
                for (const std::string& row : rows) lines += row + "\n";
                EXPECT_EQ(run.exitCode, 0);
                EXPECT_EQ(run.out, lines);
                EXPECT_EQ(run.err, "");
            }
        }
    }
}

class ColumnAndRowFormTables : public ColumnAndRowForm {
protected:
    void SetUp() override {
        ColumnAndRowForm::SetUp();
        std::vector<std::string> make;
        for (const char* table : kTables)
            make.push_back(std::string("CREATE TABLE ") + table +
                           " (K INTEGER, V VARCHAR(10), C CHAR(3), B VARCHAR(3) FOR BIT DATA, BL BLOB(10))");
        make.push_back("INSERT INTO KIV.F VALUES (1, 'a', 'x', X'31', X'31')");
        ASSERT_EQ(utiltest::runAll(m, make).sqlcode, 0);
    }
};

// A value of an odd number of bytes is no graphic string: its CAST to
// GRAPHIC or VARGRAPHIC is -461 naming the value's type (a hexadecimal
// literal's and a FOR BIT DATA string's VARCHAR, a BLOB's) and the
// target's, when the value is met.
TEST_F(ColumnAndRowFormTables, AnOddByteCastToAGraphicTypeNamesTheValuesType) {
    CliSession cli("TGT");
    const char* varcharToVargraphic = "A value of data type \"VARCHAR\" cannot be CAST to the data type \"VARGRAPHIC\".";
    expectOnEveryRoad(m, cli, inst.path(), {
        {"a hexadecimal literal to VARGRAPHIC", "VALUES CAST(X'31' AS VARGRAPHIC(2))", false, -461,
         "VARCHAR\xFFVARGRAPHIC", varcharToVargraphic, {}, {}, -461},
        {"a hexadecimal literal to GRAPHIC", "VALUES CAST(X'31' AS GRAPHIC(2))", false, -461, "VARCHAR\xFFGRAPHIC",
         "A value of data type \"VARCHAR\" cannot be CAST to the data type \"GRAPHIC\".", {}, {}, -461},
        {"a cast to VARCHAR FOR BIT DATA", "VALUES CAST(CAST('1' AS VARCHAR(2) FOR BIT DATA) AS VARGRAPHIC(2))", false,
         -461, "VARCHAR\xFFVARGRAPHIC", varcharToVargraphic, {}, {}, -461},
        {"a FOR BIT DATA column", "SELECT CAST(B AS VARGRAPHIC(2)) FROM {T}", false, -461, "VARCHAR\xFFVARGRAPHIC",
         varcharToVargraphic, {}, {}, 0},
        {"a BLOB column", "SELECT CAST(BL AS GRAPHIC(2)) FROM {T}", false, -461, "BLOB\xFFGRAPHIC",
         "A value of data type \"BLOB\" cannot be CAST to the data type \"GRAPHIC\".", {}, {}, 0},
        // An even number of bytes is a graphic string of them.
        {"two bytes", "SELECT HEX(CAST(X'3132' AS VARGRAPHIC(2))) FROM {T}", false, 0, "", "", {"3132"}, {}, 0},
        {"a character string", "SELECT HEX(CAST(V AS VARGRAPHIC(2))) FROM {T}", false, 0, "", "", {"0061"}, {}, 0},
    });
}

// A row of values stands as an operand of IN and as a row of VALUES or
// SET: anywhere else it is -104 naming the operator after it (until then
// it may yet be IN's) or the "," after its first value, never a token
// elsewhere in the statement.
TEST_F(ColumnAndRowFormTables, ARowOfValuesOutOfItsPlaceNamesWhereTheTextStopsBeingOne) {
    CliSession cli("TGT");
    auto notExpected = [](const std::string& token) {
        return "The token \"" + token + "\" is not expected at this place in the statement.";
    };
    const std::string equals = notExpected("="), comma = notExpected(","), is = notExpected("IS");
    expectOnEveryRoad(m, cli, inst.path(), {
        {"a row compared with a row", "SELECT K FROM {T} WHERE (V, K) = ('a', 1)", true, -104, "=", equals.c_str(), {},
         {}, -104},
        {"with a marker", "SELECT K FROM {T} WHERE (V, K) = (?, 1)", true, -104, "=", equals.c_str(), {}, {}, -104},
        {"a row on the right", "SELECT K FROM {T} WHERE K = (1, 2)", true, -104, ",", comma.c_str(), {}, {}, -104},
        {"a row as a select item", "SELECT (V, K) FROM {T}", true, -104, ",", comma.c_str(), {}, {}, -104},
        {"a row's null test", "SELECT K FROM {T} WHERE (K, 1) IS NULL", true, -104, "IS", is.c_str(), {}, {}, -104},
        {"a quantified comparison of a row", "SELECT K FROM {T} WHERE (V, K) = ANY (SELECT V, K FROM {T})", true, -104,
         "=", equals.c_str(), {}, {}, -104},
        {"a row inside CASE", "SELECT K FROM {T} WHERE CASE WHEN (V, K) = ('a', 1) THEN 1 END = 1", true, -104, "=",
         equals.c_str(), {}, {}, -104},
        {"an argument", "SELECT ABS((K, 1)) FROM {T}", true, -104, ",", comma.c_str(), {}, {}, -104},
        {"a GROUP BY key", "SELECT K FROM {T} GROUP BY (K, V)", true, -104, ",", comma.c_str(), {}, {}, -104},
        // Its places.
        {"a row IN a subquery", "SELECT K FROM {T} WHERE (V, K) IN (SELECT V, K FROM {T})", false, 0, "", "", {"1"},
         {}, 0},
        {"a row NOT IN VALUES", "SELECT K FROM {T} WHERE (V, K) NOT IN (VALUES ('b', 1))", false, 0, "", "", {"1"}, {},
         0},
        {"an IN list", "SELECT K FROM {T} WHERE K IN (1, 2)", false, 0, "", "", {"1"}, {}, 0},
        {"rows of VALUES", "SELECT COUNT(*) FROM (VALUES (1, 2), (3, 4)) AS W", false, 0, "", "", {"2"}, {"2"}, 0},
    });
    // UPDATE's SET of a list of columns takes a row.
    ASSERT_EQ(m.immediate("UPDATE KIV.F SET (K, V) = (2, 'b') WHERE K = 1").sqlcode, 0);
    EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT V || RTRIM(CHAR(K)) FROM KIV.F"), std::vector<std::string>{"b2"});
}

// A BLOB has no common type with a character string that is not bit data
// (it is not compared with one either): as one column of a set operation
// they are -415 when the statement is prepared, whatever the rows; FOR BIT
// DATA and a BLOB are one column of bytes.
TEST_F(ColumnAndRowFormTables, ABlobAndACharacterStringAreNoColumnOfASetOperation) {
    CliSession cli("TGT");
    expectOnEveryRoad(m, cli, inst.path(), {
        {"UNION", "SELECT BL FROM {T} UNION SELECT C FROM {T}", true, -415, "", kSetOperationText, {}, {}, -415},
        {"UNION ALL", "SELECT BL FROM {T} UNION ALL SELECT V FROM {T}", true, -415, "", kSetOperationText, {}, {}, -415},
        {"INTERSECT, the string first", "SELECT C FROM {T} INTERSECT SELECT BL FROM {T}", true, -415, "",
         kSetOperationText, {}, {}, -415},
        {"EXCEPT, a literal", "SELECT BL FROM {T} EXCEPT SELECT 'a' FROM {T}", true, -415, "", kSetOperationText, {}, {},
         -415},
        {"a derived table of one", "SELECT COUNT(*) FROM (SELECT BL AS X FROM {T} UNION ALL SELECT V FROM {T}) D", true,
         -415, "", kSetOperationText, {}, {}, -415},
        {"the comparison", "SELECT K FROM {T} WHERE BL = C", true, -401, "",
         "The data types of the operands of an operation are not compatible.", {}, {}, -401},
        // Bytes with bytes, and bit data with a character string.
        {"a BLOB and FOR BIT DATA", "SELECT COUNT(*) FROM (SELECT BL FROM {T} UNION SELECT B FROM {T}) D", false, 0, "",
         "", {"1"}, {"0"}, 0},
        {"FOR BIT DATA and a character string", "SELECT COUNT(*) FROM (SELECT B FROM {T} UNION SELECT C FROM {T}) D",
         false, 0, "", "", {"2"}, {"0"}, 0},
    });
}

// A NOT NULL column (a primary key's too) whose default is NULL has a
// default that no INSERT could store: CREATE TABLE and ALTER TABLE ... ADD
// COLUMN are -574 naming the column and the table, over a table of rows and
// an empty one alike, and nothing is made; a column that takes nulls takes
// that default.
TEST_F(ColumnAndRowFormTables, ANotNullColumnWhoseDefaultIsNullIsRefusedWhenMade) {
    CliSession cli("TGT");
    struct Refusal {
        const char* name;
        const char* statement;
        const char* column;
        const char* table;
    };
    const Refusal refusals[] = {
        {"NOT NULL DEFAULT NULL", "CREATE TABLE KIV.N1 (A INTEGER, K INTEGER NOT NULL DEFAULT NULL)", "K", "KIV.N1"},
        {"DEFAULT NULL NOT NULL", "CREATE TABLE KIV.N2 (K VARCHAR(4) DEFAULT NULL NOT NULL)", "K", "KIV.N2"},
        {"WITH DEFAULT NULL, a primary key", "CREATE TABLE KIV.N3 (K DATE WITH DEFAULT NULL PRIMARY KEY)", "K",
         "KIV.N3"},
        {"added to a table of rows", "ALTER TABLE KIV.F ADD COLUMN Z INTEGER NOT NULL DEFAULT NULL", "Z", "KIV.F"},
        {"added to an empty table", "ALTER TABLE KIV.FE ADD COLUMN Z DECIMAL(5,2) DEFAULT NULL NOT NULL", "Z",
         "KIV.FE"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(std::string(r.name) + ": " + r.statement);
        const std::string tokens = std::string(r.column) + '\xFF' + r.table;
        const std::string message = messageText(-574, std::string("The DEFAULT value of the column \"") + r.column +
                                                          "\" of the table \"" + r.table +
                                                          "\" is not valid for the column's data type.");
        // (Each road finds nothing made by the one before: a table made
        // would answer -601 to the next CREATE, a column -612 to the next ADD.)
        const sqlca ca = m.immediate(r.statement);
        EXPECT_EQ(ca.sqlcode, -574);
        EXPECT_EQ(utiltest::tokens(ca), tokens);
        EXPECT_EQ(std::string(ca.sqlstate, 5), "42894");
        ASSERT_EQ(m.commit().sqlcode, 0);
        SQLHSTMT st = cli.stmt();
        std::string text = r.statement;
        EXPECT_EQ(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_ERROR);
        const DiagRecord d = diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(d.native, -574);
        EXPECT_EQ(d.state, "42894");
        EXPECT_EQ(d.text, message);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        const zurtest::ProcessResult run = zuradmtest::runZuradm({"sql", "TGT", "-"}, inst.path(), text + "\n");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, message + "\n");
    }
    EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT COUNT(*) FROM SYSCAT.TABLES WHERE TABSCHEMA = 'KIV' AND TABNAME LIKE 'N_'"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT COUNT(*) FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'KIV' AND COLNAME = 'Z'"),
              std::vector<std::string>{"0"});
    // A column that takes nulls takes NULL as its default, over rows too.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.N4 (A INTEGER, K INTEGER DEFAULT NULL)",
                                   "INSERT INTO KIV.N4 (A) VALUES (1)",
                                   "ALTER TABLE KIV.F ADD COLUMN Z INTEGER DEFAULT NULL"})
                  .sqlcode,
              0);
    EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT COALESCE(K, -1) FROM KIV.N4"), std::vector<std::string>{"-1"});
    EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT COALESCE(Z, -1) FROM KIV.F"), std::vector<std::string>{"-1"});
}

// A result column without a name of its own (an expression without AS) is
// named by its position, "1", "2", ..., as this kind of database names it:
// in the call-level describe (SQLDescribeCol, SQLColAttribute), in an
// export's column records, in a view's columns and through a derived table
// or common table expression, never by the text it is written as for the
// engine.
TEST_F(ColumnAndRowFormTables, AColumnWithoutANameIsNamedByItsPosition) {
    CliSession cli("TGT");
    const struct {
        const char* name;
        const char* statement;
        std::vector<std::string> names;
    } cases[] = {
        {"expressions among named items", "SELECT UPPER(V), K, K + 1 AS X, K * 2 FROM {T}", {"1", "K", "X", "4"}},
        {"a cast of bytes", "SELECT CHAR(B), CAST(X'31' AS VARCHAR(2) FOR BIT DATA) FROM {T}", {"1", "2"}},
        {"a set operation", "SELECT UPPER(V) FROM {T} UNION SELECT 'a' FROM {T}", {"1"}},
        {"* of a derived table", "SELECT * FROM (SELECT K + 1, UPPER(V) FROM {T}) D", {"1", "2"}},
        {"Q.* of a derived table", "SELECT D.* FROM (SELECT K + 1 FROM {T}) D", {"1"}},
        {"a common table expression", "WITH W AS (SELECT K * 3 FROM {T}) SELECT * FROM W", {"1"}},
        {"a list of names", "WITH W (A) AS (SELECT K * 3 FROM {T}) SELECT * FROM W", {"A"}},
        {"VALUES", "VALUES (1, 'a')", {"1", "2"}},
    };
    for (const char* table : kTables)
        for (const auto& c : cases) {
            const std::string text = withTable(c.statement, table);
            SCOPED_TRACE(std::string(c.name) + ": " + text);
            SQLHSTMT st = cli.stmt();
            std::string prepared = text;
            ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(prepared.data()), SQL_NTS), SQL_SUCCESS);
            SQLSMALLINT count = 0;
            ASSERT_EQ(SQLNumResultCols(st, &count), SQL_SUCCESS);
            std::vector<std::string> described, attributes;
            for (SQLUSMALLINT k = 1; k <= count; ++k) {
                SQLCHAR name[256] = {};
                SQLSMALLINT length = 0, type = 0, scale = 0, nullable = 0;
                SQLULEN size = 0;
                ASSERT_EQ(SQLDescribeCol(st, k, name, sizeof name, &length, &type, &size, &scale, &nullable), SQL_SUCCESS);
                described.emplace_back(reinterpret_cast<char*>(name));
                char label[256] = {};
                SQLSMALLINT got = 0;
                ASSERT_EQ(SQLColAttribute(st, k, SQL_DESC_NAME, label, sizeof label, &got, nullptr), SQL_SUCCESS);
                attributes.emplace_back(label);
            }
            EXPECT_EQ(described, c.names);
            EXPECT_EQ(attributes, c.names);
            SQLFreeHandle(SQL_HANDLE_STMT, st);
        }
    // An export's column records hold them.
    zurtest::TempDir files;
    utiltest::ExportCall ex;
    ex.file = files.file("names.ixf");
    ex.select = "SELECT UPPER(V), K, K * 2 FROM KIV.F";
    ex.msgFile = files.file("names.msg");
    ASSERT_EQ(ex.run().sqlcode, 0) << zurtest::readFile(ex.msgFile);
    zurixf::IxfReader r;
    ASSERT_TRUE(r.open(ex.file).ok());
    std::vector<std::string> exported;
    for (const auto& column : r.columns()) exported.push_back(column.name);
    EXPECT_EQ(exported, (std::vector<std::string>{"1", "K", "3"}));
    // A view records the names, and is read by them.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE VIEW KIV.FV AS SELECT UPPER(V), K, K * 2 FROM KIV.F"}).sqlcode, 0);
    EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT COLNAME FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'KIV' AND TABNAME = 'FV' "
                                      "ORDER BY COLNO"),
              (std::vector<std::string>{"1", "K", "3"}));
    EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT \"3\" FROM KIV.FV"), std::vector<std::string>{"2"});
}

// A column without a name of its own never hides one that has the name of
// its position ("1" of an item K AS "1" beside an unnamed first item): the
// name reads the column, in a derived table, a common table expression,
// WHERE and ORDER BY.  Beside a * or Q.* such a column is named by its
// position in the result too, and has the type it has without the *: in
// the call-level describe, an export's column records and a view's columns.
TEST_F(ColumnAndRowFormTables, AColumnWithoutANameNeitherHidesOneNorShowsItsText) {
    CliSession cli("TGT");
    expectOnEveryRoad(m, cli, inst.path(), {
        {"a derived table", "SELECT \"1\" FROM (SELECT K + 100, K AS \"1\" FROM {T}) D", false, 0, "", "", {"1"}, {},
         0},
        {"the column first", "SELECT \"1\" FROM (SELECT K AS \"1\", K + 100 FROM {T}) D", false, 0, "", "", {"1"}, {},
         0},
        {"a common table expression", "WITH W AS (SELECT K + 100, K AS \"1\" FROM {T}) SELECT \"1\" FROM W", false, 0,
         "", "", {"1"}, {}, 0},
        {"WHERE over a derived table",
         "SELECT V FROM (SELECT K * 0, K AS \"1\", V FROM {T}) D WHERE \"1\" = 1", false, 0, "", "", {"a"}, {}, 0},
    });
    // Rows of several columns: embedded SQL and the call-level interface
    // (the first column), zuradm (every column).
    const struct {
        const char* statement;
        std::vector<std::string> lines;
    } wide[] = {
        {"SELECT K + 100, K AS \"1\" FROM KIV.F UNION ALL SELECT 1, 2 FROM KIV.F ORDER BY \"1\" DESC",
         {"1|2", "101|1"}},
        {"SELECT * FROM (SELECT K + 100, K AS \"1\" FROM KIV.F) D", {"101|1"}},
        {"SELECT K * 2, D.* FROM (SELECT K, V FROM KIV.F) D", {"2|1|a"}},
    };
    for (const auto& c : wide) {
        SCOPED_TRACE(c.statement);
        std::vector<std::string> first;
        std::string lines;
        for (const std::string& line : c.lines) {
            first.push_back(line.substr(0, line.find('|')));
            lines += line + "\n";
        }
        EXPECT_EQ(utiltest::rowsOrCode(m, c.statement), first);
        EXPECT_EQ(cliColumn(cli, c.statement), first);
        const zurtest::ProcessResult run = zuradmtest::runZuradm({"sql", "TGT", "-"}, inst.path(), std::string(c.statement) + "\n");
        EXPECT_EQ(run.out, lines);
        EXPECT_EQ(run.err, "");
    }
    struct Described {
        std::string name;
        SQLSMALLINT type;
        SQLULEN size;
        bool operator==(const Described&) const = default;
    };
    const struct {
        const char* name;
        const char* statement;
        std::vector<std::string> names;
        SQLSMALLINT firstType;  // the unnamed column's (the first of names that is a number)
    } cases[] = {
        {"an integer before a *", "SELECT K * 2, D.* FROM (SELECT K, V FROM KIV.F) D", {"1", "K", "V"}, SQL_INTEGER},
        {"an integer after a *", "SELECT D.*, K * 2 FROM (SELECT K, V FROM KIV.F) D", {"K", "V", "3"}, SQL_INTEGER},
        {"a decimal after a * of a table", "SELECT F.*, K + 0.5 FROM KIV.F F", {"K", "V", "C", "B", "BL", "6"},
         SQL_DECIMAL},
        {"the position of a column's name", "SELECT K + 100, K AS \"1\" FROM KIV.F", {"1", "1"}, SQL_INTEGER},
        {"* over it", "SELECT D.* FROM (SELECT K + 100, K AS \"1\" FROM KIV.F) D", {"1", "1"}, SQL_INTEGER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.statement);
        SQLHSTMT st = cli.stmt();
        std::string prepared = c.statement;
        ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(prepared.data()), SQL_NTS), SQL_SUCCESS);
        SQLSMALLINT count = 0;
        ASSERT_EQ(SQLNumResultCols(st, &count), SQL_SUCCESS);
        std::vector<std::string> described;
        SQLSMALLINT firstType = 0;
        for (SQLUSMALLINT k = 1; k <= count; ++k) {
            SQLCHAR name[256] = {};
            SQLSMALLINT length = 0, type = 0, scale = 0, nullable = 0;
            SQLULEN size = 0;
            ASSERT_EQ(SQLDescribeCol(st, k, name, sizeof name, &length, &type, &size, &scale, &nullable), SQL_SUCCESS);
            described.emplace_back(reinterpret_cast<char*>(name));
            if (!firstType && std::isdigit(name[0])) firstType = type;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        EXPECT_EQ(described, c.names);
        EXPECT_EQ(firstType, c.firstType);
    }
    // An export's column records: the names, and the integer beside a * an
    // INTEGER as it is without it.
    zurtest::TempDir files;
    auto exported = [&](const std::string& select) {
        utiltest::ExportCall ex;
        ex.file = files.file("unnamed.ixf");
        ex.select = select;
        ex.msgFile = files.file("unnamed.msg");
        EXPECT_EQ(ex.run().sqlcode, 0) << zurtest::readFile(ex.msgFile);
        zurixf::IxfReader r;
        EXPECT_TRUE(r.open(ex.file).ok());
        std::vector<std::string> columns;
        for (const auto& column : r.columns())
            columns.push_back(column.name + ":" + std::to_string(column.sqlType | 1) + ":" + std::to_string(column.length));
        return columns;
    };
    const std::vector<std::string> alone = exported("SELECT K * 2 FROM KIV.F");
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0], "1:497:4");
    EXPECT_EQ(exported("SELECT K * 2, D.* FROM (SELECT K, V FROM KIV.F) D"),
              (std::vector<std::string>{"1:497:4", "K:497:4", "V:449:10"}));
    EXPECT_EQ(exported("SELECT D.*, K * 2 FROM (SELECT K, V FROM KIV.F) D"),
              (std::vector<std::string>{"K:497:4", "V:449:10", "3:497:4"}));
    // A view records them, and is read by them.
    ASSERT_EQ(utiltest::runAll(m, {"CREATE VIEW KIV.UW AS SELECT K * 2, D.* FROM (SELECT K, V FROM KIV.F) D",
                                   "CREATE VIEW KIV.UX AS SELECT D.*, K * 2 FROM (SELECT K, V FROM KIV.F) D"})
                  .sqlcode,
              0);
    EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT TABNAME || ':' || COLNAME || ':' || TYPENAME FROM SYSCAT.COLUMNS "
                                      "WHERE TABSCHEMA = 'KIV' AND TABNAME IN ('UW', 'UX') ORDER BY TABNAME, COLNO"),
              (std::vector<std::string>{"UW:1:INTEGER", "UW:K:INTEGER", "UW:V:VARCHAR", "UX:K:INTEGER",
                                        "UX:V:VARCHAR", "UX:3:INTEGER"}));
    EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT \"1\" + \"K\" FROM KIV.UW"), std::vector<std::string>{"3"});
    EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT \"3\" FROM KIV.UX"), std::vector<std::string>{"2"});
}

// A view's * and Q.* stand for the columns its tables had when it was made:
// a column that ALTER TABLE ... ADD COLUMN adds later is none of the view's,
// on every road, as the catalogue lists it (plain, joined and through
// another view alike; over a table of rows and an empty one).
TEST_F(ColumnAndRowFormTables, AViewsStarKeepsTheColumnsOfWhenItWasMade) {
    CliSession cli("TGT");
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.P (K INTEGER, V VARCHAR(5))", "CREATE TABLE KIV.PE (K INTEGER, V VARCHAR(5))",
                                   "CREATE TABLE KIV.U (K INTEGER, W INTEGER)", "INSERT INTO KIV.P VALUES (1, 'a')",
                                   "INSERT INTO KIV.U VALUES (1, 9)"})
                  .sqlcode,
              0);
    const struct {
        const char* name;
        const char* view;  // {T} standing for the table
        std::vector<std::string> columns;
        const char* row;  // over the table of rows
    } views[] = {
        {"*", "SELECT * FROM {T}", {"K", "V"}, "1|a"},
        {"Q.* and an expression", "SELECT X.*, K + 1 AS P FROM {T} X", {"K", "V", "P"}, "1|a|2"},
        {"* of a join", "SELECT * FROM {T} JOIN KIV.U USING (K)", {"K", "V", "W"}, "1|a|9"},
        {"* of a derived table", "SELECT * FROM (SELECT * FROM {T}) D", {"K", "V"}, "1|a"},
    };
    for (const char* table : {"KIV.P", "KIV.PE"}) {
        const std::string base = std::string(table) == "KIV.P" ? "VP" : "VE";
        std::vector<std::string> made;
        for (size_t n = 0; n < std::size(views); ++n) {
            const std::string name = base + std::to_string(n);
            made.push_back("CREATE VIEW KIV." + name + " AS " + withTable(views[n].view, table));
            made.push_back("CREATE VIEW KIV." + name + "B AS SELECT * FROM KIV." + name);  // a view of the view
        }
        made.push_back(std::string("ALTER TABLE ") + table + " ADD COLUMN Z INTEGER DEFAULT 5");
        ASSERT_EQ(utiltest::runAll(m, made).sqlcode, 0);
        for (size_t n = 0; n < std::size(views); ++n)
            for (const std::string& view : {base + std::to_string(n), base + std::to_string(n) + "B"}) {
                SCOPED_TRACE(std::string(views[n].name) + " of " + table + ": " + view);
                const bool empty = std::string(table) == "KIV.PE";
                const std::string query = "SELECT * FROM KIV." + view;
                EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT COLNAME FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'KIV' AND "
                                                  "TABNAME = '" + view + "' ORDER BY COLNO"),
                          views[n].columns);
                // Embedded SQL: the added column is no column of the view.
                EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT Z FROM KIV." + view), std::vector<std::string>{"SQL-206"});
                // The call-level interface: as many columns as the catalogue lists.
                SQLHSTMT st = cli.stmt();
                std::string text = query;
                ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_SUCCESS);
                SQLSMALLINT count = 0;
                ASSERT_EQ(SQLNumResultCols(st, &count), SQL_SUCCESS);
                EXPECT_EQ(static_cast<size_t>(count), views[n].columns.size());
                SQLFreeHandle(SQL_HANDLE_STMT, st);
                // zuradm sql: the view's rows, of its own columns.
                const zurtest::ProcessResult run = zuradmtest::runZuradm({"sql", "TGT", "-"}, inst.path(), query + "\n");
                EXPECT_EQ(run.exitCode, 0);
                EXPECT_EQ(run.out, empty ? "" : std::string(views[n].row) + "\n");
                EXPECT_EQ(run.err, "");
            }
    }
}

}  // namespace
