// CliEntryPointTest.cpp - the describe, catalogue, cursor, attribute and
// LOB locator entry points of the call-level interface, through the built
// library: SQLColAttribute, SQLColumns, SQLStatistics, SQLSpecialColumns,
// SQLForeignKeys, SQLDescribeParam, SQLExtendedFetch, SQLCancel,
// SQLSetCursorName with positioned statements, SQLSetStmtAttr,
// SQLSetEnvAttr, SQLSetConnectAttr, SQLBindParameter of parameter kinds,
// and SQLGetLength, SQLGetPosition and SQLGetSubString over locators.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CliCalls.h"
#include "ZurTest.h"
#include "zurcli.h"

namespace {

// Runs the text on the handle with SQLExecDirect and returns the raw return code, so a caller can
// expect an error as well as a success and then read the reason with diag on the same handle. The
// entry point takes a non-const SQLCHAR pointer, hence the local copy; std::string ends its data
// with a NUL, which SQL_NTS needs to find the length.
SQLRETURN execText(SQLHSTMT st, const std::string& text) {
    std::string t = text;
    return SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(t.data()), SQL_NTS);
}

// Every row of the statement's result set, each column as text ("-" for
// null), columns separated by "|".
std::vector<std::string> allRows(SQLHSTMT st) {
    // EXPECT and not ASSERT throughout this helper: GoogleTest's ASSERT macros return without a
    // value, which a function that returns a vector cannot do. If the count cannot be read, n
    // stays 0 and nothing is bound.
    SQLSMALLINT n = 0;
    EXPECT_EQ(SQLNumResultCols(st, &n), SQL_SUCCESS);
    std::vector<std::string> out;
    // Both vectors get their final size before the binding below. SQLBindCol keeps the addresses
    // of the buffers and indicators and SQLFetch writes through them, so growing either vector
    // afterwards would leave the statement writing to freed memory.
    std::vector<std::vector<char>> bufs(static_cast<size_t>(n), std::vector<char>(300));
    std::vector<SQLLEN> inds(static_cast<size_t>(n));
    // Result columns are numbered from 1, the vectors from 0, hence k + 1. The 300 passed here
    // must match the size the buffers were made with; a value of up to 299 characters fits with
    // its NUL.
    for (SQLSMALLINT k = 0; k < n; ++k)
        EXPECT_EQ(SQLBindCol(st, static_cast<SQLUSMALLINT>(k + 1), SQL_C_CHAR, bufs[k].data(), 300, &inds[k]), SQL_SUCCESS);
    // Reads until SQL_NO_DATA. Another result than SQL_SUCCESS is reported and ends the loop too,
    // so SQL_SUCCESS_WITH_INFO, as for a value cut to its buffer, fails the test instead of
    // passing as a shortened row, and an error cannot loop for ever.
    for (;;) {
        SQLRETURN r = SQLFetch(st);
        if (r == SQL_NO_DATA) break;
        EXPECT_EQ(r, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st).text;
        if (r != SQL_SUCCESS) break;
        std::string row;
        for (SQLSMALLINT k = 0; k < n; ++k) {
            if (k) row += "|";
            // The indicator is tested before the buffer is read: for a NULL the text in the buffer
            // is no value of this row and may be left from the row before.
            row += inds[k] == SQL_NULL_DATA ? std::string("-") : std::string(bufs[k].data());
        }
        out.push_back(row);
    }
    // The buffers and indicators are locals, so their bindings are dropped before they go; a later
    // fetch on this handle would otherwise write into them.
    EXPECT_EQ(SQLFreeStmt(st, SQL_UNBIND), SQL_SUCCESS);
    // Closing the cursor lets the caller run the next statement on the same handle. A success is
    // expected, so the cursor must still be open here: callers pass a statement with an open
    // result set and do not close it again with SQLCloseCursor.
    EXPECT_EQ(SQLCloseCursor(st), SQL_SUCCESS);
    return out;
}

// Passes a literal to entry points that declare their input text as plain SQLCHAR pointers. The
// const_cast holds only while the callee just reads the text, so this must not be used for an
// output buffer: writing to a string literal is undefined behaviour.
SQLCHAR* sz(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

// Fixture of all tests here. GoogleTest makes a new fixture object for each test, so SetUp builds
// ENTRYDB and its rows anew and a test may change, delete or drop them without a thought for the
// others.
class CliEntryPoints : public ::testing::Test {
protected:
    // Expected values across the tests rest on this data: APP.ITEMS has the three rows 1 pen, 2
    // ink and 3 pad, APP.LOG is empty, so counts over it give 0, and OTHER.ITEMS gives the
    // catalogue patterns a second table of the same name. The GDOC of row 1 is eight bytes that
    // spell abcdwxyz, four double-byte characters.
    void SetUp() override {
        inst_.createDatabase("ENTRYDB");
        auto r = inst_.run("ENTRYDB",
                           "CREATE TABLE APP.ITEMS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), "
                           "PRICE DECIMAL(7,2) NOT NULL, CODE CHAR(3) NOT NULL, BORN DATE, DOC CLOB(1M), "
                           "GDOC DBCLOB(1000));"
                           "CREATE UNIQUE INDEX APP.ITEMS_CODE ON APP.ITEMS (CODE DESC);"
                           "CREATE INDEX APP.ITEMS_NP ON APP.ITEMS (NAME, PRICE);"
                           "CREATE TABLE APP.LOG (N INTEGER, TEXT VARCHAR(10));"
                           "CREATE TABLE OTHER.ITEMS (K SMALLINT);"
                           "INSERT INTO APP.ITEMS VALUES (1, 'pen', 1.50, 'P01', '2024-01-02', "
                           "'0123456789abcdef', X'616263647778797A'), (2, 'ink', 12.00, 'I02', NULL, 'x', X'7778'), "
                           "(3, 'pad', 3.25, 'D03', NULL, NULL, NULL)");
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so a script that
        // fails is reported once, with its own message, and not as a series of failed
        // expectations.
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // Besides creating the database, the tests use it to run statements through zuradm while a
    // CliSession is connected. The sessions are locals of the test bodies, so they are gone before
    // this member is destroyed.
    zurtest::TempInstance inst_;
};

// Runs one query and asks for its describe data field by field, without fetching a row. The table
// of cases covers both the SQL_DESC_ fields and the older SQL_COLUMN_ ones, which are answered in
// the same call form.
TEST_F(CliEntryPoints, ColAttributeAnswersTheDescribeData) {
    CliSession s("ENTRYDB");
    SQLHSTMT st = s.stmt();
    // The columns are numbered 1 to 6 in this order. DOUBLED is an expression, so it has a label
    // and a scale but no base column: its SQL_DESC_BASE_COLUMN_NAME is expected to be empty.
    ASSERT_EQ(execText(st, "SELECT ID, NAME, PRICE, CODE, BORN, PRICE * 2 AS DOUBLED FROM APP.ITEMS"), SQL_SUCCESS);
    // One field of one column. The text pointer decides which output is compared: when it is null
    // the numeric attribute is, and otherwise the character buffer with its length.
    struct Case {
        SQLUSMALLINT column, field;
        SQLLEN number;      // numeric fields
        const char* text;   // text fields (null: numeric)
    };
    // PRICE is DECIMAL(7,2): precision 7 and scale 2, but length and display size 9, for seven
    // digits, a sign and a decimal point. ID shows in 11 characters, ten digits and a sign. BORN
    // has the concise type SQL_TYPE_DATE and the general type SQL_DATETIME. The column count
    // belongs to the whole result, so column 0 and column 1 both give 6.
    const Case cases[] = {
        {1, SQL_DESC_COUNT, 6, nullptr},
        {0, SQL_COLUMN_COUNT, 6, nullptr},
        {1, SQL_DESC_NAME, 0, "ID"},
        {1, SQL_COLUMN_NAME, 0, "ID"},
        {6, SQL_DESC_LABEL, 0, "DOUBLED"},
        {2, SQL_DESC_BASE_COLUMN_NAME, 0, "NAME"},
        {2, SQL_DESC_TABLE_NAME, 0, "ITEMS"},
        {2, SQL_DESC_BASE_TABLE_NAME, 0, "ITEMS"},
        {2, SQL_DESC_SCHEMA_NAME, 0, "APP"},
        {2, SQL_DESC_CATALOG_NAME, 0, ""},
        {6, SQL_DESC_BASE_COLUMN_NAME, 0, ""},
        {1, SQL_DESC_TYPE_NAME, 0, "INTEGER"},
        {3, SQL_DESC_LOCAL_TYPE_NAME, 0, "DECIMAL"},
        {4, SQL_DESC_LITERAL_PREFIX, 0, "'"},
        {1, SQL_DESC_LITERAL_SUFFIX, 0, ""},
        {1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER, nullptr},
        {2, SQL_DESC_TYPE, SQL_VARCHAR, nullptr},
        {5, SQL_DESC_CONCISE_TYPE, SQL_TYPE_DATE, nullptr},
        {5, SQL_DESC_TYPE, SQL_DATETIME, nullptr},
        {3, SQL_DESC_PRECISION, 7, nullptr},
        {3, SQL_DESC_SCALE, 2, nullptr},
        {6, SQL_DESC_SCALE, 2, nullptr},
        {2, SQL_DESC_LENGTH, 20, nullptr},
        {4, SQL_DESC_OCTET_LENGTH, 3, nullptr},
        {1, SQL_DESC_OCTET_LENGTH, 4, nullptr},
        {3, SQL_COLUMN_LENGTH, 9, nullptr},
        {1, SQL_DESC_DISPLAY_SIZE, 11, nullptr},
        {3, SQL_DESC_DISPLAY_SIZE, 9, nullptr},
        {1, SQL_DESC_NULLABLE, SQL_NO_NULLS, nullptr},
        {2, SQL_COLUMN_NULLABLE, SQL_NULLABLE, nullptr},
        {1, SQL_DESC_UNSIGNED, SQL_FALSE, nullptr},
        {2, SQL_DESC_UNSIGNED, SQL_TRUE, nullptr},
        {2, SQL_DESC_CASE_SENSITIVE, SQL_TRUE, nullptr},
        {1, SQL_DESC_CASE_SENSITIVE, SQL_FALSE, nullptr},
        {1, SQL_DESC_SEARCHABLE, SQL_PRED_SEARCHABLE, nullptr},
        {1, SQL_DESC_UPDATABLE, SQL_ATTR_READWRITE_UNKNOWN, nullptr},
        {1, SQL_DESC_UNNAMED, SQL_NAMED, nullptr},
        {3, SQL_DESC_NUM_PREC_RADIX, 10, nullptr},
        {2, SQL_DESC_NUM_PREC_RADIX, 0, nullptr},
        {1, SQL_DESC_AUTO_UNIQUE_VALUE, SQL_FALSE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + "/" + std::to_string(c.field));
        // The three outputs start with values no case expects. A call that returns success without
        // writing its output then fails the comparison, also in cases that expect an empty text or
        // a 0.
        char text[64] = "unchanged";
        SQLSMALLINT len = -5;
        SQLLEN number = -12345;
        ASSERT_EQ(SQLColAttribute(st, c.column, c.field, text, sizeof text, &len, &number), SQL_SUCCESS);
        // The length is that of the text without its NUL, so DOUBLED gives 7 and an empty name
        // gives 0.
        if (c.text) {
            EXPECT_STREQ(text, c.text);
            EXPECT_EQ(len, static_cast<SQLSMALLINT>(std::strlen(c.text)));
        } else {
            EXPECT_EQ(number, c.number);
        }
    }
    // Refusals: a column out of range, an unknown field, a cut name.
    EXPECT_EQ(SQLColAttribute(st, 7, SQL_DESC_NAME, nullptr, 0, nullptr, nullptr), SQL_ERROR);
    // The diagnostics belong to the latest call on the handle, so each refusal is read before the
    // next call is made on it. Column 7 is one past the six of the query.
    EXPECT_EQ(diag(SQL_HANDLE_STMT, st).state, "07009");
    EXPECT_EQ(SQLColAttribute(st, 1, 999, nullptr, 0, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, st).state, "HY091");
    // Three bytes hold two characters and the NUL, so DOUBLED arrives as DO. The returned length
    // is still the full 7, which is how a caller learns the size it needs, and the cut is reported
    // as a warning and not as an error.
    char small[3];
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLColAttribute(st, 6, SQL_DESC_NAME, small, sizeof small, &len, nullptr), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(small, "DO");
    EXPECT_EQ(len, 7);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, st).state, "01004");
    // A new handle has nothing prepared or executed on it, so there is nothing to describe: the
    // answer is the sequence error HY010, not the column error 07009.
    SQLHSTMT fresh = s.stmt();
    EXPECT_EQ(SQLColAttribute(fresh, 1, SQL_DESC_NAME, nullptr, 0, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, fresh).state, "HY010");
}

// Calls the catalogue functions one after another on a single handle and compares column names and
// rows as text. In between it checks what the handle may do next: after a catalogue call there is
// nothing to execute, while a statement prepared later runs as usual. The refused arguments come
// last.
TEST_F(CliEntryPoints, CatalogueFunctionsAnswerTheStandardResultSets) {
    CliSession s("ENTRYDB");
    SQLHSTMT st = s.stmt();
    // The call is stored as a function taking the handle, so calls with different parameter lists
    // fit one table. The rows are in the form allRows gives, with - for a NULL; a row that ends in
    // |SQL is compared as a prefix.
    struct Case {
        const char* name;
        std::vector<std::string> columns;
        std::vector<std::string> rows;
        std::function<SQLRETURN(SQLHSTMT)> call;
    };
    // The expected rows follow this order of columns. In the row of PRICE, 3|DECIMAL|7|9|2|10|0 is
    // therefore data type 3, type name, column size 7, buffer length 9, two decimal digits, radix
    // 10 and not nullable.
    const std::vector<std::string> columnsColumns = {
        "TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE",
        "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF", "SQL_DATA_TYPE",
        "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"};
    // A statistics row describes one column of one index, with ORDINAL_POSITION as its place in
    // the key. The row with TYPE 0 is about the table itself and leaves the index columns NULL.
    const std::vector<std::string> statisticsColumns = {
        "TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER", "INDEX_NAME", "TYPE",
        "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC", "CARDINALITY", "PAGES", "FILTER_CONDITION"};
    const std::vector<std::string> specialColumns = {"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME",
                                                     "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS", "PSEUDO_COLUMN"};
    const std::vector<std::string> foreignKeyColumns = {
        "PKTABLE_CAT", "PKTABLE_SCHEM", "PKTABLE_NAME", "PKCOLUMN_NAME", "FKTABLE_CAT", "FKTABLE_SCHEM",
        "FKTABLE_NAME", "FKCOLUMN_NAME", "KEY_SEQ", "UPDATE_RULE", "DELETE_RULE", "FK_NAME", "PK_NAME",
        "DEFERRABILITY"};
    // Traces worth knowing: the pattern _D%K is passed with length 2, so it is _D, which matches
    // ID alone among the columns of both ITEMS tables. GDOC counts 1000 characters but 2000 bytes.
    // In the statistics the table's row comes first, then the unique indexes, then the others;
    // ITEMS_NP has two rows, as its key has two columns.
    const Case cases[] = {
        {"columns of APP.ITEMS",
         columnsColumns,
         {"-|APP|ITEMS|ID|4|INTEGER|10|4|0|10|0|-|-|4|-|-|1|NO",
          "-|APP|ITEMS|NAME|12|VARCHAR|20|20|-|-|1|-|-|12|-|20|2|YES",
          "-|APP|ITEMS|PRICE|3|DECIMAL|7|9|2|10|0|-|-|3|-|-|3|NO",
          "-|APP|ITEMS|CODE|1|CHARACTER|3|3|-|-|0|-|-|1|-|3|4|NO",
          "-|APP|ITEMS|BORN|91|DATE|10|6|-|-|1|-|-|9|1|-|5|YES",
          "-|APP|ITEMS|DOC|-99|CLOB|1048576|1048576|-|-|1|-|-|-99|-|1048576|6|YES",
          "-|APP|ITEMS|GDOC|-350|DBCLOB|1000|2000|-|-|1|-|-|-350|-|2000|7|YES"},
         [](SQLHSTMT h) { return SQLColumns(h, nullptr, 0, sz("APP"), SQL_NTS, sz("ITEMS"), SQL_NTS, nullptr, 0); }},
        {"patterns over schemas, a pattern cut by its length",
         columnsColumns,
         {"-|APP|ITEMS|ID|4|INTEGER|10|4|0|10|0|-|-|4|-|-|1|NO"},
         [](SQLHSTMT h) { return SQLColumns(h, nullptr, 0, sz("%"), SQL_NTS, sz("IT_MS"), SQL_NTS, sz("_D%K"), 2); }},
        {"one-character column names",
         columnsColumns,
         {"-|OTHER|ITEMS|K|5|SMALLINT|5|2|0|10|1|-|-|5|-|-|1|YES"},
         [](SQLHSTMT h) { return SQLColumns(h, nullptr, 0, nullptr, 0, sz("ITEMS"), SQL_NTS, sz("_"), SQL_NTS); }},
        {"an escaped underscore matches only itself",
         columnsColumns,
         {},
         [](SQLHSTMT h) { return SQLColumns(h, nullptr, 0, nullptr, 0, sz("IT\\_MS"), SQL_NTS, nullptr, 0); }},
        {"a catalog name matches nothing",
         columnsColumns,
         {},
         [](SQLHSTMT h) { return SQLColumns(h, sz("X"), SQL_NTS, nullptr, 0, sz("ITEMS"), SQL_NTS, nullptr, 0); }},
        {"statistics, all indexes",
         statisticsColumns,
         {"-|APP|ITEMS|-|-|-|0|-|-|-|-|-|-",
          "-|APP|ITEMS|0|APP|ITEMS_CODE|3|1|CODE|D|-|-|-",
          "-|APP|ITEMS|0|APP|SQL" ,  // the primary key's generated name: compared by prefix below
          "-|APP|ITEMS|1|APP|ITEMS_NP|3|1|NAME|A|-|-|-",
          "-|APP|ITEMS|1|APP|ITEMS_NP|3|2|PRICE|A|-|-|-"},
         [](SQLHSTMT h) { return SQLStatistics(h, nullptr, 0, sz("APP"), SQL_NTS, sz("ITEMS"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK); }},
        {"statistics, unique indexes",
         statisticsColumns,
         {"-|APP|ITEMS|-|-|-|0|-|-|-|-|-|-", "-|APP|ITEMS|0|APP|ITEMS_CODE|3|1|CODE|D|-|-|-", "-|APP|ITEMS|0|APP|SQL"},
         [](SQLHSTMT h) { return SQLStatistics(h, nullptr, 0, sz("APP"), SQL_NTS, sz("ITEMS"), SQL_NTS, SQL_INDEX_UNIQUE, SQL_ENSURE); }},
        {"best row id: the primary key",
         specialColumns,
         {"2|ID|4|INTEGER|10|4|0|1"},
         [](SQLHSTMT h) { return SQLSpecialColumns(h, SQL_BEST_ROWID, nullptr, 0, sz("APP"), SQL_NTS, sz("ITEMS"), SQL_NTS, SQL_SCOPE_CURROW, SQL_NO_NULLS); }},
        {"row version columns: none",
         specialColumns,
         {},
         [](SQLHSTMT h) { return SQLSpecialColumns(h, SQL_ROWVER, nullptr, 0, sz("APP"), SQL_NTS, sz("ITEMS"), SQL_NTS, SQL_SCOPE_CURROW, SQL_NULLABLE); }},
        {"best row id of a table without a key",
         specialColumns,
         {},
         [](SQLHSTMT h) { return SQLSpecialColumns(h, SQL_BEST_ROWID, nullptr, 0, sz("APP"), SQL_NTS, sz("LOG"), SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE); }},
        {"foreign keys: none are kept",
         foreignKeyColumns,
         {},
         [](SQLHSTMT h) { return SQLForeignKeys(h, nullptr, 0, sz("APP"), SQL_NTS, sz("ITEMS"), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fatal, because the comparisons below need an open result set. The handle is shared by
        // all cases, which works only because each round leaves it without an open cursor.
        ASSERT_EQ(c.call(st), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st).text;
        // The names are read while the cursor is open; allRows on the next line closes it.
        EXPECT_EQ(columnNames(st), c.columns);
        std::vector<std::string> rows = allRows(st);
        // Fatal as well: the loop below indexes the expected rows by the position in the actual
        // ones, so the two lists must have the same length.
        ASSERT_EQ(rows.size(), c.rows.size());
        for (size_t k = 0; k < rows.size(); ++k) {
            // The length is tested first because size() - 4 of a shorter string would wrap round
            // to a huge number and substr would throw. The entry -|APP|ITEMS|0|APP|SQL has 21
            // characters, so just the first 21 of the actual row are compared and the generated
            // rest of the index name is free.
            if (c.rows[k].size() > 4 && c.rows[k].substr(c.rows[k].size() - 4) == "|SQL")
                EXPECT_EQ(rows[k].substr(0, c.rows[k].size()), c.rows[k]);
            else
                EXPECT_EQ(rows[k], c.rows[k]);
        }
        // Its rows are no prepared statement: SQLExecute has none to run,
        // after the rows were read and closed as while they are open.
        EXPECT_EQ(SQLExecute(st), SQL_ERROR);
        // State and text are compared together: HY010 must come with the driver's own sequence
        // message.
        DiagRecord d = diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(d.state + " " + d.text, "HY010 [ZUR/CLI] Function sequence error.");
        // allRows has closed the cursor already. SQLFreeStmt with SQL_CLOSE is fine with that,
        // where SQLCloseCursor would report an invalid cursor state. The second SQLExecute then
        // shows that closing does not turn the catalogue call into something that can be executed.
        ASSERT_EQ(SQLFreeStmt(st, SQL_CLOSE), SQL_SUCCESS);
        EXPECT_EQ(SQLExecute(st), SQL_ERROR);
        d = diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(d.state + " " + d.text, "HY010 [ZUR/CLI] Function sequence error.");
    }
    // A statement prepared on the handle afterwards runs.
    SQLCHAR again[] = "SELECT ID FROM APP.ITEMS";
    // SQLPrepare puts a real statement on the handle that has just served all the catalogue calls;
    // its three rows show that nothing of them is left over.
    ASSERT_EQ(SQLPrepare(st, again, SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(st), SQL_SUCCESS);
    EXPECT_EQ(allRows(st).size(), 3u);
    ASSERT_EQ(SQLFreeStmt(st, SQL_CLOSE), SQL_SUCCESS);
    // The primary key's row of the statistics names its column.
    ASSERT_EQ(SQLStatistics(st, nullptr, 0, sz("APP"), SQL_NTS, sz("ITEMS"), SQL_NTS, SQL_INDEX_UNIQUE, SQL_QUICK), SQL_SUCCESS);
    std::vector<std::string> rows = allRows(st);
    // The three rows are the table's own, ITEMS_CODE and the primary key's index. The count must
    // hold before rows[2] is read.
    ASSERT_EQ(rows.size(), 3u);
    // Cuts the row from its TYPE column on, which drops the generated index name in front of it.
    // What stays says: type 3, first key column, named ID, ascending.
    EXPECT_EQ(rows[2].substr(rows[2].find("|3|")), "|3|1|ID|A|-|-|-");
    // The result sets describe their columns with the standard types.
    ASSERT_EQ(SQLColumns(st, nullptr, 0, sz("APP"), SQL_NTS, sz("LOG"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    // Column 5 is DATA_TYPE and column 3 is TABLE_NAME. Outputs that are not wanted are passed as
    // null pointers.
    SQLSMALLINT type = 0;
    SQLCHAR name[32];
    EXPECT_EQ(SQLDescribeCol(st, 5, name, sizeof name, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_SMALLINT);
    EXPECT_EQ(SQLDescribeCol(st, 3, name, sizeof name, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_VARCHAR);
    // The cursor must be closed before the refusals below: they reuse the handle, and an open
    // cursor would be answered with 24000, as the end of this test shows, and hide the state that
    // belongs to the argument.
    EXPECT_EQ(SQLCloseCursor(st), SQL_SUCCESS);

    // Refusals with their standard states.
    struct Refusal { const char* name; std::function<SQLRETURN()> call; const char* state; };
    // The calls capture the handle by reference and take no arguments. The unwanted value is the
    // one the name tells: uniqueness 7, accuracy 9, kind 9, scope 5, nullable 4, or a length of
    // -7, which is negative without being SQL_NTS. A missing table name is HY009.
    const Refusal refusals[] = {
        {"statistics without a table", [&] { return SQLStatistics(st, nullptr, 0, nullptr, 0, nullptr, 0, SQL_INDEX_ALL, SQL_QUICK); }, "HY009"},
        {"statistics uniqueness", [&] { return SQLStatistics(st, nullptr, 0, nullptr, 0, sz("ITEMS"), SQL_NTS, 7, SQL_QUICK); }, "HY100"},
        {"statistics accuracy", [&] { return SQLStatistics(st, nullptr, 0, nullptr, 0, sz("ITEMS"), SQL_NTS, SQL_INDEX_ALL, 9); }, "HY101"},
        {"special column kind", [&] { return SQLSpecialColumns(st, 9, nullptr, 0, nullptr, 0, sz("ITEMS"), SQL_NTS, 0, 0); }, "HY097"},
        {"special column scope", [&] { return SQLSpecialColumns(st, 1, nullptr, 0, nullptr, 0, sz("ITEMS"), SQL_NTS, 5, 0); }, "HY098"},
        {"special column nullable", [&] { return SQLSpecialColumns(st, 1, nullptr, 0, nullptr, 0, sz("ITEMS"), SQL_NTS, 0, 4); }, "HY099"},
        {"special columns without a table", [&] { return SQLSpecialColumns(st, 1, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0); }, "HY009"},
        {"foreign keys without tables", [&] { return SQLForeignKeys(st, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }, "HY009"},
        {"columns with a bad length", [&] { return SQLColumns(st, nullptr, 0, sz("APP"), -7, nullptr, 0, nullptr, 0); }, "HY090"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.call(), SQL_ERROR);
        // Only the state is compared, since that is what the standard fixes for these errors.
        EXPECT_EQ(diag(SQL_HANDLE_STMT, st).state, r.state);
    }
    // A cursor that is open refuses a catalogue result set.
    ASSERT_EQ(execText(st, "SELECT ID FROM APP.ITEMS"), SQL_SUCCESS);
    // The arguments are good here, so the refusal is due to the open cursor alone.
    EXPECT_EQ(SQLColumns(st, nullptr, 0, nullptr, 0, sz("ITEMS"), SQL_NTS, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, st).state, "24000");
}

// Takes one prepared query with two markers through description, execution, row by row reading
// with SQLExtendedFetch, and SQLCancel at two moments: before anything has run and while the
// cursor is open.
TEST_F(CliEntryPoints, DescribeParamExtendedFetchAndCancel) {
    CliSession s("ENTRYDB");
    SQLHSTMT st = s.stmt();
    std::string q = "SELECT ID FROM APP.ITEMS WHERE ID > ? AND NAME <> ? ORDER BY ID";
    ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS), SQL_SUCCESS);
    // Both markers get the same answer, although the first is compared with an INTEGER column: the
    // description is a VARCHAR of 32672 with unknown nullability and does not depend on the
    // context. The outputs start at values other than the expected ones, so an unwritten output is
    // noticed.
    for (SQLUSMALLINT k : {1, 2}) {
        SQLSMALLINT type = 0, digits = -1, nullable = -1;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeParam(st, k, &type, &size, &digits, &nullable), SQL_SUCCESS);
        EXPECT_EQ(type, SQL_VARCHAR);
        EXPECT_EQ(size, 32672u);
        EXPECT_EQ(digits, 0);
        EXPECT_EQ(nullable, SQL_NULLABLE_UNKNOWN);
    }
    // The query has two markers, so number 3 is out of range. The null outputs are no reason for
    // the error: the state is that of a bad number.
    EXPECT_EQ(SQLDescribeParam(st, 3, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, st).state, "07009");
    EXPECT_EQ(SQLCancel(st), SQL_SUCCESS);  // nothing runs

    // SQLExtendedFetch: one row a call, with its count and status.
    int32_t low = 1;
    // No item has this name, so the second condition keeps every row with a name; with low at 1
    // the query returns the ids 2 and 3. SQLBindParameter stores addresses and the values are read
    // at SQLExecute, so both variables must stay alive until then.
    char name[8] = "none";
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &low, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, name, 8, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(st), SQL_SUCCESS);
    int32_t id = 0;
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, &ind), SQL_SUCCESS);
    // A fetch direction other than next is refused and does not move the cursor: the first step
    // below still receives id 2, the first row.
    EXPECT_EQ(SQLExtendedFetch(st, SQL_FETCH_FIRST, 0, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, st).state, "HY106");
    // The status and the id are what the variables hold after the call, not necessarily something
    // the call has written.
    struct Step { SQLRETURN r; SQLULEN rows; SQLUSMALLINT status; int id; };
    // At the end of the rows the count becomes 0, while the status keeps the 99 it was given
    // before the call and id keeps the 3 of the last row. The step is repeated to show that
    // fetching past the end gives the same answer again.
    const Step steps[] = {{SQL_SUCCESS, 1, SQL_ROW_SUCCESS, 2}, {SQL_SUCCESS, 1, SQL_ROW_SUCCESS, 3},
                          {SQL_NO_DATA, 0, 99, 3}, {SQL_NO_DATA, 0, 99, 3}};
    for (const Step& step : steps) {
        SQLULEN rows = 77;
        SQLUSMALLINT status = 99;
        EXPECT_EQ(SQLExtendedFetch(st, SQL_FETCH_NEXT, 0, &rows, &status), step.r);
        EXPECT_EQ(rows, step.rows);
        EXPECT_EQ(status, step.status);
        EXPECT_EQ(id, step.id);
    }
    // Cancelling with no call in progress leaves the cursor open: the SQLCloseCursor that follows
    // still has one to close and succeeds.
    EXPECT_EQ(SQLCancel(st), SQL_SUCCESS);
    EXPECT_EQ(SQLCloseCursor(st), SQL_SUCCESS);
}

// First a table of single settings with their return codes, then the attributes whose effect shows
// in later calls: the row limit, the fetch reports and the treatment of catalogue arguments. All
// use one handle, so a setting that was accepted stays in force for what follows.
TEST_F(CliEntryPoints, StatementAttributes) {
    CliSession s("ENTRYDB");
    SQLHSTMT st = s.stmt();
    // Integer attributes travel in the pointer argument itself. The cast goes through uintptr_t so
    // that the integer has the width of a pointer before it is reinterpreted.
    auto iv = [](SQLULEN v) { return reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(v)); };
    struct Case { const char* name; SQLINTEGER attribute; SQLPOINTER value; SQLRETURN r; const char* state; };
    // There are three kinds of answer. A supported value succeeds; a value replaced by a supported
    // one gives the warning 01S02, as a row array of 10 does; the rest is an error that tells why:
    // HY024 for an invalid value such as a row array of 0, HYC00 for an option that is not
    // offered, HY092 for an attribute that cannot be set and HY017 for an implementation
    // descriptor.
    const Case cases[] = {
        {"query time-out 0", SQL_ATTR_QUERY_TIMEOUT, iv(0), SQL_SUCCESS, ""},
        {"query time-out 30", SQL_ATTR_QUERY_TIMEOUT, iv(30), SQL_SUCCESS_WITH_INFO, "01S02"},
        {"max length 10", SQL_ATTR_MAX_LENGTH, iv(10), SQL_SUCCESS_WITH_INFO, "01S02"},
        {"noscan on", SQL_ATTR_NOSCAN, iv(SQL_NOSCAN_ON), SQL_SUCCESS, ""},
        {"noscan 7", SQL_ATTR_NOSCAN, iv(7), SQL_ERROR, "HY024"},
        {"forward-only cursor", SQL_ATTR_CURSOR_TYPE, iv(SQL_CURSOR_FORWARD_ONLY), SQL_SUCCESS, ""},
        {"static cursor", SQL_ATTR_CURSOR_TYPE, iv(3), SQL_SUCCESS_WITH_INFO, "01S02"},
        {"read-only", SQL_ATTR_CONCURRENCY, iv(SQL_CONCUR_READ_ONLY), SQL_SUCCESS, ""},
        {"locking concurrency", SQL_ATTR_CONCURRENCY, iv(2), SQL_SUCCESS_WITH_INFO, "01S02"},
        {"row array 1", SQL_ATTR_ROW_ARRAY_SIZE, iv(1), SQL_SUCCESS, ""},
        {"row array 10", SQL_ATTR_ROW_ARRAY_SIZE, iv(10), SQL_SUCCESS_WITH_INFO, "01S02"},
        {"row array 0", SQL_ATTR_ROW_ARRAY_SIZE, iv(0), SQL_ERROR, "HY024"},
        {"rowset 5", SQL_ROWSET_SIZE, iv(5), SQL_SUCCESS_WITH_INFO, "01S02"},
        {"param set 1", SQL_ATTR_PARAMSET_SIZE, iv(1), SQL_SUCCESS, ""},
        {"param set 4", SQL_ATTR_PARAMSET_SIZE, iv(4), SQL_ERROR, "HYC00"},
        {"asynchronous", SQL_ATTR_ASYNC_ENABLE, iv(1), SQL_ERROR, "HYC00"},
        {"bookmarks", SQL_ATTR_USE_BOOKMARKS, iv(1), SQL_ERROR, "HYC00"},
        {"scrollable", SQL_ATTR_CURSOR_SCROLLABLE, iv(1), SQL_ERROR, "HYC00"},
        {"retrieve data off", SQL_ATTR_RETRIEVE_DATA, iv(0), SQL_ERROR, "HYC00"},
        {"row bind type", SQL_ATTR_ROW_BIND_TYPE, iv(64), SQL_SUCCESS, ""},
        {"row bind offset", SQL_ATTR_ROW_BIND_OFFSET_PTR, iv(0x1000), SQL_ERROR, "HYC00"},
        {"implicit row descriptor", SQL_ATTR_APP_ROW_DESC, iv(0), SQL_SUCCESS, ""},
        {"unknown row descriptor", SQL_ATTR_APP_ROW_DESC, iv(12), SQL_ERROR, "HY024"},
        {"implementation descriptor", SQL_ATTR_IMP_ROW_DESC, iv(0), SQL_ERROR, "HY017"},
        {"row number (read-only)", SQL_ATTR_ROW_NUMBER, iv(1), SQL_ERROR, "HY092"},
        {"unknown attribute", 4711, iv(1), SQL_ERROR, "HY092"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SQLSetStmtAttr(st, c.attribute, c.value, 0), c.r);
        // When the call left no diagnostic, the result inside the record is SQL_NO_DATA. For a
        // success this also proves that the record of the case before it has been cleared.
        DiagRecord d = diag(SQL_HANDLE_STMT, st);
        if (*c.state) {
            EXPECT_EQ(d.state, c.state);
        } else {
            EXPECT_EQ(d.result, SQL_NO_DATA);
        }
    }
    // SQL_ATTR_MAX_ROWS ends the cursor; the rows-fetched and row-status
    // attributes report each fetch.
    SQLULEN fetched = 9;
    // The statement keeps the addresses of both variables and reports later fetches through them
    // too, those inside allRows included, so they must stay in scope while the handle is still
    // fetched from. The 9 is neither a count nor a status expected here.
    SQLUSMALLINT status = 9;
    // The table has three rows and the limit is two, so the third fetch is SQL_NO_DATA, with 0
    // rows fetched and the status SQL_ROW_NOROW. Here the status is written at the end of the
    // rows, unlike in the SQLExtendedFetch test.
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_MAX_ROWS, iv(2), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);
    ASSERT_EQ(execText(st, "SELECT ID FROM APP.ITEMS ORDER BY ID"), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(st), SQL_SUCCESS);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(status, SQL_ROW_SUCCESS);
    EXPECT_EQ(SQLFetch(st), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(st), SQL_NO_DATA);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(status, SQL_ROW_NOROW);
    EXPECT_EQ(SQLCloseCursor(st), SQL_SUCCESS);
    // The value 0 removes the limit, and the same table gives its three rows again. Without this
    // the catalogue query for seven columns below would be cut as well.
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_MAX_ROWS, iv(0), 0), SQL_SUCCESS);
    ASSERT_EQ(execText(st, "SELECT ID FROM APP.ITEMS"), SQL_SUCCESS);
    EXPECT_EQ(allRows(st).size(), 3u);
    // SQL_ATTR_METADATA_ID: catalogue arguments are names, not patterns.
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_METADATA_ID, iv(SQL_TRUE), 0), SQL_SUCCESS);
    // As a plain name IT% matches no table, so the result set is there but empty. With the
    // attribute off again the same argument is a pattern that finds APP.ITEMS, and its seven
    // columns come back.
    ASSERT_EQ(SQLColumns(st, nullptr, 0, sz("APP"), SQL_NTS, sz("IT%"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(allRows(st).size(), 0u);
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_METADATA_ID, iv(SQL_FALSE), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLColumns(st, nullptr, 0, sz("APP"), SQL_NTS, sz("IT%"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(allRows(st).size(), 7u);
}

// Allocates its handles itself instead of using CliSession, so the attributes are set on an
// environment and on a connection handle that has not been connected. The cases share the two
// handles and run in order.
TEST_F(CliEntryPoints, EnvironmentAndConnectionAttributes) {
    SQLHENV env = 0;
    SQLHDBC dbc = 0;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    // The same trick as for statement attributes: the integer is carried in the pointer argument,
    // here from a signed type as wide as a pointer.
    auto iv = [](intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); };
    struct Case { const char* name; bool env; SQLINTEGER attribute; intptr_t value; SQLRETURN r; const char* state; };
    // The flag picks between the environment and the connection. A time-out of 10 is a warning,
    // since the value is replaced, whereas pooling and output without a NUL are errors, since
    // there is nothing to put in their place; 4711 is unknown to both kinds of handle.
    const Case cases[] = {
        {"ODBC 3", true, SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3, SQL_SUCCESS, ""},
        {"ODBC 9", true, SQL_ATTR_ODBC_VERSION, 9, SQL_ERROR, "HY024"},
        {"output NTS", true, SQL_ATTR_OUTPUT_NTS, SQL_TRUE, SQL_SUCCESS, ""},
        {"output without NUL", true, SQL_ATTR_OUTPUT_NTS, SQL_FALSE, SQL_ERROR, "HYC00"},
        {"no pooling", true, SQL_ATTR_CONNECTION_POOLING, SQL_CP_OFF, SQL_SUCCESS, ""},
        {"pooling", true, SQL_ATTR_CONNECTION_POOLING, 1, SQL_ERROR, "HYC00"},
        {"unknown environment attribute", true, 4711, 0, SQL_ERROR, "HY092"},
        {"read-only access", false, SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY, SQL_SUCCESS, ""},
        {"access mode 5", false, SQL_ATTR_ACCESS_MODE, 5, SQL_ERROR, "HY024"},
        {"login time-out 0", false, SQL_ATTR_LOGIN_TIMEOUT, 0, SQL_SUCCESS, ""},
        {"login time-out 10", false, SQL_ATTR_LOGIN_TIMEOUT, 10, SQL_SUCCESS_WITH_INFO, "01S02"},
        {"connection time-out 10", false, SQL_ATTR_CONNECTION_TIMEOUT, 10, SQL_SUCCESS_WITH_INFO, "01S02"},
        {"current catalog", false, SQL_ATTR_CURRENT_CATALOG, 0, SQL_ERROR, "HYC00"},
        {"unknown connection attribute", false, 4711, 0, SQL_ERROR, "HY092"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SQLRETURN r = c.env ? SQLSetEnvAttr(env, c.attribute, iv(c.value), 0)
                            : SQLSetConnectAttr(dbc, c.attribute, iv(c.value), 0);
        EXPECT_EQ(r, c.r);
        // The diagnostic must be read from the handle the call was made on, so handle type and
        // handle are chosen by the same flag as the call.
        DiagRecord d = diag(c.env ? SQL_HANDLE_ENV : SQL_HANDLE_DBC, c.env ? env : dbc);
        if (*c.state) {
            EXPECT_EQ(d.state, c.state);
        } else {
            EXPECT_EQ(d.result, SQL_NO_DATA);
        }
    }
    // The connection goes first: an environment cannot be freed while a connection handle
    // allocated on it still exists.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

// Binds the first marker of an INSERT with each parameter kind and checks where a wrong one is
// refused: an unknown kind when it is bound, an output parameter when the INSERT is executed.
TEST_F(CliEntryPoints, ParameterKinds) {
    CliSession s("ENTRYDB");
    SQLHSTMT st = s.stmt();
    int32_t n = 5;
    char text[11] = "five";
    // Both return codes are given because the refusal may come at either call. Where bind is an
    // error the loop does not get as far as the execution, so exec is not looked at.
    struct Case { const char* name; SQLSMALLINT io; SQLRETURN bind; SQLRETURN exec; const char* state; };
    const Case cases[] = {
        {"input", SQL_PARAM_INPUT, SQL_SUCCESS, SQL_SUCCESS, ""},
        {"input-output, read as input", SQL_PARAM_INPUT_OUTPUT, SQL_SUCCESS, SQL_SUCCESS, ""},
        {"output of an INSERT", SQL_PARAM_OUTPUT, SQL_SUCCESS, SQL_ERROR, "HY105"},
        {"unknown kind", 3, SQL_ERROR, SQL_ERROR, "HY105"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string q = "INSERT INTO APP.LOG VALUES (?, ?)";
        ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS), SQL_SUCCESS);
        // Drops the bindings of the round before. Without it the first marker could still carry
        // the earlier binding when the new one is refused, and the case would not stand on its
        // own.
        ASSERT_EQ(SQLFreeStmt(st, SQL_RESET_PARAMS), SQL_SUCCESS);
        // The second marker is a plain input in all rounds, so a refusal can come only from the
        // first one. The buffer is 11 bytes for a VARCHAR(10) and its NUL.
        ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, text, 11, nullptr), SQL_SUCCESS);
        SQLRETURN b = SQLBindParameter(st, 1, c.io, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, nullptr);
        EXPECT_EQ(b, c.bind);
        // A refused binding leaves the first marker without a value, so there is nothing to
        // execute and the round ends here.
        if (b != SQL_SUCCESS) {
            EXPECT_EQ(diag(SQL_HANDLE_STMT, st).state, c.state);
            continue;
        }
        EXPECT_EQ(SQLExecute(st), c.exec);
        if (*c.state) { EXPECT_EQ(diag(SQL_HANDLE_STMT, st).state, c.state); }
    }
    ASSERT_EQ(execText(st, "SELECT N, TEXT FROM APP.LOG"), SQL_SUCCESS);
    // Two equal rows: one from the input case and one from the input-output case, whose value is
    // read as input. The output case and the unknown kind have inserted nothing. Since the rows
    // are equal, the query needs no ORDER BY.
    EXPECT_EQ(allRows(st), (std::vector<std::string>{"5|five", "5|five"}));
    // An output parameter of a CALL: the CALL runs as any CALL does.
    std::string call = "CALL APP.NOSUCH(?)";
    ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(call.data()), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(st, SQL_RESET_PARAMS), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, nullptr), SQL_SUCCESS);
    // The procedure does not exist, and that is the point: the error is -440, about the routine,
    // and not the HY105 that the INSERT above gets for the same parameter kind.
    EXPECT_EQ(SQLExecute(st), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, st).native, -440);
}

// Follows a named cursor through its life: naming, use before it is open, before its first row, on
// a row, on a deleted row, and finally a cursor that goes by its generated name. Each stage has
// its own native error.
TEST_F(CliEntryPoints, CursorNamesAndPositionedStatements) {
    CliSession s("ENTRYDB");
    // Three handles, because a positioned statement runs on another handle than its cursor: cur
    // holds the named cursor, upd runs the changes, and other first tries to take the same name
    // and later keeps its generated one.
    SQLHSTMT cur = s.stmt(), upd = s.stmt(), other = s.stmt();
    struct Name { const char* name; SQLRETURN r; const char* state; };
    // Names that begin like the generated ones, SQLCUR or SQL_CUR, are refused in either case of
    // letters, and so is an empty name. The refused ones come after the good one on purpose:
    // ITEMCUR is still the name in the statements below.
    const Name names[] = {
        {"ITEMCUR", SQL_SUCCESS, ""},
        {"SQLCUR7", SQL_ERROR, "34000"},
        {"sql_cur1", SQL_ERROR, "34000"},
        {"", SQL_ERROR, "34000"},
    };
    for (const Name& n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(SQLSetCursorName(cur, sz(n.name), SQL_NTS), n.r);
        if (*n.state) { EXPECT_EQ(diag(SQL_HANDLE_STMT, cur).state, n.state); }
    }
    // An unquoted name is folded to upper case, so itemcur is the ITEMCUR that cur holds already.
    // The name is taken from the moment it is set; the cursor has not been opened yet.
    EXPECT_EQ(SQLSetCursorName(other, sz("itemcur"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, other).state, "3C000");

    // Positioned statements before the cursor is open or on a row.
    const std::string del = "DELETE FROM APP.ITEMS WHERE CURRENT OF ITEMCUR";
    // The name is known but its cursor is not open: -501.
    EXPECT_EQ(execText(upd, del), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, upd).native, -501);
    ASSERT_EQ(execText(cur, "SELECT ID, NAME FROM APP.ITEMS ORDER BY ID FOR UPDATE"), SQL_SUCCESS);
    // An open cursor cannot be renamed. The change is refused with the state of an open cursor,
    // and ITEMCUR goes on to work below.
    EXPECT_EQ(SQLSetCursorName(cur, sz("OTHERNAME"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, cur).state, "24000");
    // The cursor is open now but no row has been fetched, which is -508. A name that no cursor has
    // is -504 in the statement after it.
    EXPECT_EQ(execText(upd, del), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, upd).native, -508);
    EXPECT_EQ(execText(upd, "DELETE FROM APP.ITEMS WHERE CURRENT OF NOSUCH"), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, upd).native, -504);

    // Row 1 updated through a marker, row 2 deleted.
    ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
    char name[11] = "quill";
    // The marker is bound before the text is executed, since execText prepares and executes in one
    // call. The binding stays on the handle; the later statements on it have no marker and take no
    // notice of it.
    ASSERT_EQ(SQLBindParameter(upd, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, name, 11, nullptr), SQL_SUCCESS);
    EXPECT_EQ(execText(upd, "UPDATE APP.ITEMS SET NAME = ? WHERE CURRENT OF itemcur"), SQL_SUCCESS);
    SQLLEN rows = 0;
    EXPECT_EQ(SQLRowCount(upd, &rows), SQL_SUCCESS);
    // One row, as a positioned change is about the row its cursor stands on, here id 1.
    EXPECT_EQ(rows, 1);
    // APP.LOG is not the table the cursor reads, so the change is -510 although the cursor stands
    // on a valid row.
    EXPECT_EQ(execText(upd, "UPDATE APP.LOG SET N = 1 WHERE CURRENT OF ITEMCUR"), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, upd).native, -510);
    ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
    EXPECT_EQ(execText(upd, del), SQL_SUCCESS);
    EXPECT_EQ(execText(upd, del), SQL_ERROR);  // the row is gone: the cursor stands on none
    EXPECT_EQ(diag(SQL_HANDLE_STMT, upd).native, -508);
    EXPECT_EQ(SQLCloseCursor(cur), SQL_SUCCESS);
    // A generated name works as well.
    ASSERT_EQ(execText(other, "SELECT ID FROM APP.ITEMS WHERE ID = 3 FOR UPDATE"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(other), SQL_SUCCESS);
    // The generated name is SQL_CUR followed by the handle's number; handles are integers in this
    // interface, so std::to_string can build it. No SQLSetCursorName call on this handle has
    // succeeded.
    EXPECT_EQ(execText(upd, "DELETE FROM APP.ITEMS WHERE CURRENT OF SQL_CUR" + std::to_string(other)), SQL_SUCCESS);
    EXPECT_EQ(SQLCloseCursor(other), SQL_SUCCESS);
    ASSERT_EQ(execText(cur, "SELECT ID, NAME FROM APP.ITEMS ORDER BY ID"), SQL_SUCCESS);
    // Id 1 has its new name, id 2 was deleted through ITEMCUR and id 3 through the generated name.
    EXPECT_EQ(allRows(cur), std::vector<std::string>{"1|quill"});
}

// A positioned change changes the one row its cursor fetched, or none with
// -508: the cursor's row id is read by a name no column of the table hides
// (a column named ROWID, _ROWID_ or OID; a table of all three has no FOR
// UPDATE cursor, -511), and a row deleted under the cursor by a searched
// DELETE leaves the cursor on no row, whatever row takes its row id later.
TEST_F(CliEntryPoints, PositionedChangesChangeTheFetchedRowOnly) {
    CliSession s("ENTRYDB");
    SQLHSTMT cur = s.stmt(), upd = s.stmt();
    ASSERT_EQ(SQLSetCursorName(cur, sz("C1"), SQL_NTS), SQL_SUCCESS);
    // One statement run on the second handle while the cursor stands on its row. With a native
    // code other than 0 the row count is not looked at.
    struct Step {
        std::string text;
        SQLINTEGER native;  // 0: success
        SQLLEN rows;        // of a success
    };
    // A case builds APP.PT, opens the cursor and fetches once, runs the steps and compares the
    // whole table. Comparing all rows, and not just the changed one, shows a change that hit the
    // wrong row or too many.
    struct Case {
        const char* name;
        std::vector<std::string> setup;
        std::string cursor;  // fetched once; a code instead when refused
        SQLINTEGER cursorNative;
        std::vector<Step> steps;
        std::vector<std::string> after;  // SELECT * of APP.PT ordered by its first column
    };
    const std::string pdel = "DELETE FROM APP.PT WHERE CURRENT OF C1";
    const std::string pupd = "UPDATE APP.PT SET V = -1 WHERE CURRENT OF C1";
    // The column ROWID holds the 7 three times. A positioned change that took this column for the
    // row id would hit the rows 1, 2 and 5, or none for the NULL of row 3; the cases expect
    // exactly one changed row.
    const std::vector<std::string> rowidColumn = {"CREATE TABLE APP.PT (V INTEGER, \"ROWID\" INTEGER)",
                                                  "INSERT INTO APP.PT VALUES (1, 7), (2, 7), (3, NULL), (4, 8), (5, 7)"};
    const std::vector<std::string> plain = {"CREATE TABLE APP.PT (K INTEGER, V INTEGER)",
                                            "INSERT INTO APP.PT VALUES (1, 10), (2, 20), (3, 30)"};
    // SQLite gives a new row the highest row id plus one. With K = 3 deleted, the insert of (7,
    // 70) gets row id 3 again, the very id the cursor has fetched; with all rows deleted it gets
    // 1. The steps expect -508 there and the new row unchanged. A row whose key a searched UPDATE
    // has changed is still the same row, so a change through the cursor finds it.
    const Case cases[] = {
        {"a column ROWID: DELETE", rowidColumn, "SELECT V FROM APP.PT ORDER BY V FOR UPDATE", 0, {{pdel, 0, 1}},
         {"2|7", "3|-", "4|8", "5|7"}},
        {"a column ROWID: UPDATE", rowidColumn, "SELECT V FROM APP.PT WHERE V >= 3 ORDER BY V FOR UPDATE", 0,
         {{pupd, 0, 1}}, {"-1|-", "1|7", "2|7", "4|8", "5|7"}},
        {"columns ROWID and _ROWID_ added, a correlation name",
         {"CREATE TABLE APP.PT (V INTEGER)", "INSERT INTO APP.PT VALUES (1), (2), (3)",
          "ALTER TABLE APP.PT ADD COLUMN ROWID INTEGER DEFAULT 1", "ALTER TABLE APP.PT ADD COLUMN \"_ROWID_\" INTEGER DEFAULT 1"},
         "SELECT X.V FROM APP.PT AS X WHERE X.V = 3 FOR UPDATE OF V", 0, {{pdel, 0, 1}}, {"1|1|1", "2|1|1"}},
        {"columns ROWID, _ROWID_ and OID: no row id to change by",
         {"CREATE TABLE APP.PT (V INTEGER, ROWID INTEGER, \"_ROWID_\" INTEGER, OID INTEGER)",
          "INSERT INTO APP.PT VALUES (1, 1, 1, 1), (2, 1, 1, 1)"},
         "SELECT V FROM APP.PT FOR UPDATE", -511, {{pdel, -501, 0}}, {"1|1|1|1", "2|1|1|1"}},
        {"row deleted, its row id given to a new row: UPDATE", plain, "SELECT K FROM APP.PT WHERE K = 3 FOR UPDATE", 0,
         {{"DELETE FROM APP.PT WHERE K = 3", 0, 1}, {"INSERT INTO APP.PT VALUES (7, 70)", 0, 1}, {pupd, -508, 0}},
         {"1|10", "2|20", "7|70"}},
        {"row deleted, its row id given to a new row: DELETE", plain, "SELECT K FROM APP.PT WHERE K = 3 FOR UPDATE", 0,
         {{"DELETE FROM APP.PT WHERE K = 3", 0, 1}, {"INSERT INTO APP.PT VALUES (7, 70)", 0, 1}, {pdel, -508, 0}},
         {"1|10", "2|20", "7|70"}},
        {"every row deleted, the row id given again", plain, "SELECT K FROM APP.PT WHERE K = 1 FOR UPDATE", 0,
         {{"DELETE FROM APP.PT", 0, 3}, {"INSERT INTO APP.PT VALUES (7, 70)", 0, 1}, {pupd, -508, 0}}, {"7|70"}},
        {"row deleted, no new row", plain, "SELECT K FROM APP.PT WHERE K = 2 FOR UPDATE", 0,
         {{"DELETE FROM APP.PT WHERE K = 2", 0, 1}, {pupd, -508, 0}, {pdel, -508, 0}}, {"1|10", "3|30"}},
        {"row's primary key changed by a searched UPDATE: still the row",
         {"CREATE TABLE APP.PT (K INTEGER NOT NULL, V INTEGER, PRIMARY KEY (K))",
          "INSERT INTO APP.PT VALUES (1, 10), (2, 20), (3, 30)"},
         "SELECT K FROM APP.PT WHERE K = 2 FOR UPDATE", 0,
         {{"UPDATE APP.PT SET K = 20 WHERE K = 2", 0, 1}, {pupd, 0, 1}, {pdel, 0, 1}}, {"1|10", "3|30"}},
        {"row's key changed by a searched UPDATE: still the row", plain, "SELECT K FROM APP.PT WHERE K = 2 FOR UPDATE", 0,
         {{"UPDATE APP.PT SET K = 20 WHERE K = 2", 0, 1}, {pupd, 0, 1}}, {"1|10", "3|30", "20|-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& q : c.setup) ASSERT_EQ(execText(upd, q), SQL_SUCCESS) << q << diag(SQL_HANDLE_STMT, upd).text;
        // A refused cursor is not open afterwards, which is why the step of that case expects -501
        // from the positioned DELETE.
        if (c.cursorNative) {
            EXPECT_EQ(execText(cur, c.cursor), SQL_ERROR);
            EXPECT_EQ(diag(SQL_HANDLE_STMT, cur).native, c.cursorNative);
        } else {
            ASSERT_EQ(execText(cur, c.cursor), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, cur).text;
            ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
        }
        for (const Step& st : c.steps) {
            SCOPED_TRACE(st.text);
            const SQLRETURN r = execText(upd, st.text);
            if (st.native) {
                EXPECT_EQ(r, SQL_ERROR);
                EXPECT_EQ(diag(SQL_HANDLE_STMT, upd).native, st.native);
            } else {
                EXPECT_EQ(r, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, upd).text;
                // Starts at -1 so that a count which was not written differs from the expected
                // numbers.
                SQLLEN rows = -1;
                EXPECT_EQ(SQLRowCount(upd, &rows), SQL_SUCCESS);
                EXPECT_EQ(rows, st.rows);
            }
        }
        // The result is not checked: in the refused case there is no open cursor to close. Where
        // there is one it has to be closed before the DROP below, as a DROP of a table that an
        // open cursor reads is refused.
        SQLCloseCursor(cur);
        ASSERT_EQ(execText(upd, "SELECT * FROM APP.PT ORDER BY 1"), SQL_SUCCESS);
        EXPECT_EQ(allRows(upd), c.after);
        // The cases build a table of the same name, so it must be gone before the next setup.
        ASSERT_EQ(execText(upd, "DROP TABLE APP.PT"), SQL_SUCCESS);
    }
    // A searched UPDATE whose values read its table (computed from the rows
    // as they were) finds its rows by their row id too, never by a column
    // ROWID: one row changed.
    SQLCloseCursor(cur);
    // The ROWID column with its repeated 7 is used once more, now against a searched UPDATE.
    for (const std::string& q : rowidColumn) ASSERT_EQ(execText(upd, q), SQL_SUCCESS) << q;
    // The subquery is computed from the table as it was: the largest V is 5, so the row with V = 1
    // becomes 6. The three rows that share ROWID 7 would all change if the rows were looked up by
    // that column, which the count of 1 and the final rows rule out.
    ASSERT_EQ(execText(upd, "UPDATE APP.PT SET V = (SELECT MAX(V) FROM APP.PT) + V WHERE V = 1"), SQL_SUCCESS)
        << diag(SQL_HANDLE_STMT, upd).text;
    SQLLEN rows = -1;
    EXPECT_EQ(SQLRowCount(upd, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 1);
    ASSERT_EQ(execText(upd, "SELECT * FROM APP.PT ORDER BY 1"), SQL_SUCCESS);
    EXPECT_EQ(allRows(upd), (std::vector<std::string>{"2|7", "3|-", "4|8", "5|7", "6|7"}));
}

// The next row of the statement's cursor, each column as text ("-" for
// null), columns separated by "|"; the cursor stays open on it.
std::string fetchOne(SQLHSTMT st) {
    // Works as allRows does for a single row, but leaves the cursor open, so that a positioned
    // statement can follow. The caller closes it.
    SQLSMALLINT n = 0;
    EXPECT_EQ(SQLNumResultCols(st, &n), SQL_SUCCESS);
    std::vector<std::vector<char>> bufs(static_cast<size_t>(n), std::vector<char>(300));
    std::vector<SQLLEN> inds(static_cast<size_t>(n));
    for (SQLSMALLINT k = 0; k < n; ++k)
        EXPECT_EQ(SQLBindCol(st, static_cast<SQLUSMALLINT>(k + 1), SQL_C_CHAR, bufs[k].data(), 300, &inds[k]), SQL_SUCCESS);
    const SQLRETURN r = SQLFetch(st);
    EXPECT_EQ(r, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st).text;
    std::string row;
    // The condition on r keeps the buffers from being read when the fetch has failed; the function
    // then returns an empty string, which no caller expects.
    for (SQLSMALLINT k = 0; r == SQL_SUCCESS && k < n; ++k) {
        if (k) row += "|";
        row += inds[k] == SQL_NULL_DATA ? std::string("-") : std::string(bufs[k].data());
    }
    // The cursor outlives this call but the buffers do not, so the bindings go before the return;
    // the next SQLFetch on the handle would otherwise write to freed memory.
    EXPECT_EQ(SQLFreeStmt(st, SQL_UNBIND), SQL_SUCCESS);
    return row;
}

// A statement prepared before the schema changes (by this connection or by
// another process) is translated again before it runs: its * takes the
// columns there are now, its cursor reads the row id SQLite has now, its
// FOR UPDATE is judged and its types taken on what the names name now.  A
// positioned change changes the row its cursor fetched, never another.
TEST_F(CliEntryPoints, StatementsPreparedBeforeASchemaChangeAreTranslatedAgain) {
    CliSession s("ENTRYDB");
    // The handle prep holds the statement under test, pos the positioned statement that goes
    // through its cursor, and other does the setup, the schema changes and the final reading, so
    // that neither prepared text is replaced.
    SQLHSTMT prep = s.stmt(), pos = s.stmt(), other = s.stmt();
    ASSERT_EQ(SQLSetCursorName(prep, sz("C1"), SQL_NTS), SQL_SUCCESS);
    const std::vector<std::string> rows = {"CREATE TABLE APP.S (K INTEGER, V INTEGER)",
                                           "INSERT INTO APP.S VALUES (1, 10), (2, 20), (3, 30)"};
    // The order of a case is fixed: setup, prepare, change, execute. The fields tell what the
    // execute must answer after the change.
    struct Case {
        const char* name;
        std::vector<std::string> setup;
        std::string prepared;   // a cursor is fetched once
        std::string positioned; // "" none; prepared before the change too
        std::vector<std::string> change;
        bool otherProcess;      // the change made by zuradm
        SQLINTEGER native;      // of the execute of prepared
        std::string fetched;    // the cursor's first row
        SQLLEN changed;         // rows of positioned (or of prepared, a change)
        std::vector<std::string> after;  // SELECT * FROM APP.S ordered by its first column
    };
    // Some numbers traced: W is set to 4 - K, so row 3 gets 1 and the star query gives 3|30|1. The
    // searched UPDATE sums the old values of 1 up to its key, giving 1, 2, 3 and 4; sums over rows
    // already changed would grow faster, and all rows share ROWID 1, so that column cannot tell
    // them apart. The new type DECIMAL(5,2) makes 7.5 / 2 a decimal 3.75 and 7.5 * 1.5 the value
    // 11.250.
    const Case cases[] = {
        {"* and a column added: UPDATE", rows, "SELECT * FROM APP.S WHERE K = 3 FOR UPDATE",
         "UPDATE APP.S SET V = -1 WHERE CURRENT OF C1", {"ALTER TABLE APP.S ADD COLUMN W INTEGER DEFAULT 1"}, false, 0,
         "3|30|1", 1, {"1|10|1", "2|20|1", "3|-1|1"}},
        {"* and a column added by another process: DELETE", rows, "SELECT * FROM APP.S WHERE K = 3 FOR UPDATE",
         "DELETE FROM APP.S WHERE CURRENT OF C1",
         {"ALTER TABLE APP.S ADD COLUMN W INTEGER", "UPDATE APP.S SET W = 4 - K"}, true, 0, "3|30|1", 1,
         {"1|10|3", "2|20|2"}},
        {"a column ROWID added: UPDATE", rows, "SELECT V FROM APP.S WHERE V = 20 FOR UPDATE",
         "UPDATE APP.S SET V = -1 WHERE CURRENT OF C1", {"ALTER TABLE APP.S ADD COLUMN ROWID INTEGER DEFAULT 1"}, false,
         0, "20", 1, {"1|10|1", "2|-1|1", "3|30|1"}},
        {"a column ROWID added by another process: DELETE", rows, "SELECT V FROM APP.S WHERE V = 20 FOR UPDATE",
         "DELETE FROM APP.S WHERE CURRENT OF C1", {"ALTER TABLE APP.S ADD COLUMN ROWID INTEGER DEFAULT 1"}, true, 0,
         "20", 1, {"1|10|1", "3|30|1"}},
        {"a searched UPDATE from the rows as they were, a column ROWID added",
         {"CREATE TABLE APP.S (K INTEGER, V INTEGER)", "INSERT INTO APP.S VALUES (1, 1), (2, 1), (3, 1), (4, 1)"},
         "UPDATE APP.S SET V = (SELECT SUM(V) FROM APP.S X WHERE X.K <= APP.S.K)", "",
         {"ALTER TABLE APP.S ADD COLUMN ROWID INTEGER DEFAULT 1"}, true, 0, "", 4,
         {"1|1|1", "2|2|1", "3|3|1", "4|4|1"}},
        {"a table replaced by a view of DISTINCT rows: FOR UPDATE refused", rows, "SELECT K FROM APP.S FOR UPDATE", "",
         {"CREATE TABLE APP.B (K INTEGER, V INTEGER)", "INSERT INTO APP.B VALUES (1, 10), (1, 10)", "DROP TABLE APP.S",
          "CREATE VIEW APP.S AS SELECT DISTINCT K, V FROM APP.B"},
         false, -511, "", 0, {"1|10"}},
        {"a column's type changed: the quotient typed anew", rows, "SELECT K, V / 2, V * 1.5 FROM APP.S WHERE K = 1", "",
         {"DROP TABLE APP.S", "CREATE TABLE APP.S (K INTEGER, V DECIMAL(5,2))", "INSERT INTO APP.S VALUES (1, 7.5)"},
         true, 0, "1|3.7500000000000000000000000000|11.250", 0, {"1|7.50"}},
        {"a table dropped: its name answered at the execute", rows, "SELECT K FROM APP.S", "", {"DROP TABLE APP.S"},
         true, -204, "", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& q : c.setup) ASSERT_EQ(execText(other, q), SQL_SUCCESS) << q;
        std::string text = c.prepared;
        ASSERT_EQ(SQLPrepare(prep, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_SUCCESS)
            << diag(SQL_HANDLE_STMT, prep).text;
        // Preparing a positioned statement does not need its cursor to be open; that is checked
        // when it runs. So this text too is from before the schema change.
        std::string ptext = c.positioned;
        if (!ptext.empty()) {
            ASSERT_EQ(SQLPrepare(pos, reinterpret_cast<SQLCHAR*>(ptext.data()), SQL_NTS), SQL_SUCCESS)
                << diag(SQL_HANDLE_STMT, pos).text;
        }
        // For the other process the statements are joined into one script, each ended by a
        // semicolon. Otherwise they run one by one on a handle of the same connection.
        if (c.otherProcess) {
            std::string script;
            for (const std::string& q : c.change) script += q + ";";
            auto r = inst_.run("ENTRYDB", script);
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        } else {
            for (const std::string& q : c.change) ASSERT_EQ(execText(other, q), SQL_SUCCESS) << q;
        }
        // This is where the stale text is met: the statement was prepared against the old schema
        // and must answer for the new one.
        const SQLRETURN r = SQLExecute(prep);
        if (c.native) {
            EXPECT_EQ(r, SQL_ERROR);
            EXPECT_EQ(diag(SQL_HANDLE_STMT, prep).native, c.native) << diag(SQL_HANDLE_STMT, prep).text;
        } else {
            ASSERT_EQ(r, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, prep).text;
        }
        if (!c.fetched.empty()) { EXPECT_EQ(fetchOne(prep), c.fetched); }
        SQLLEN changed = 0;
        // The positioned statement runs after fetchOne, since it needs a cursor that is open and
        // on a row.
        if (!ptext.empty()) {
            EXPECT_EQ(SQLExecute(pos), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, pos).text;
            EXPECT_EQ(SQLRowCount(pos, &changed), SQL_SUCCESS);
            EXPECT_EQ(changed, c.changed);
        } else if (!c.native && c.fetched.empty()) {
            // Reached without a positioned statement, an error or a fetched row, which is the
            // searched UPDATE: its own row count is the one to compare.
            EXPECT_EQ(SQLRowCount(prep, &changed), SQL_SUCCESS);
            EXPECT_EQ(changed, c.changed);
        }
        // Unchecked, because a refused or a searched statement has left no cursor. An open one
        // must go before the table is dropped below.
        SQLCloseCursor(prep);
        // An empty list stands for the dropped table: there is nothing to select from and nothing
        // to clean up.
        if (c.after.empty()) continue;
        ASSERT_EQ(execText(other, "SELECT * FROM APP.S ORDER BY 1"), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, other).text;
        EXPECT_EQ(allRows(other), c.after);
        // (APP.S is a table or a view; APP.B is there for one case.)
        for (const char* q : {"DROP VIEW APP.S", "DROP TABLE APP.S", "DROP TABLE APP.B"}) execText(other, q);
    }
    // A column added by the connection between the execute and the first
    // fetch: SQLite prepares the text again at that fetch, which the cursor
    // never reads; it is closed with -514.  Executed again, it is translated
    // anew and its positioned change changes the row it fetched.
    for (const std::string& q : rows) ASSERT_EQ(execText(other, q), SQL_SUCCESS) << q;
    // From here on the change comes after the execute, not before it. The same two texts are
    // prepared once and then executed several times.
    std::string text = "SELECT * FROM APP.S WHERE K = 3 FOR UPDATE";
    std::string ptext = "UPDATE APP.S SET V = -1 WHERE CURRENT OF C1";
    ASSERT_EQ(SQLPrepare(prep, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(pos, reinterpret_cast<SQLCHAR*>(ptext.data()), SQL_NTS), SQL_SUCCESS);
    // (A change elsewhere leaves the cursor as it is.)
    ASSERT_EQ(SQLExecute(prep), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, prep).text;
    // The schema changes, but not the table the cursor reads; the fetch after it still works. The
    // cursor is then closed and opened again for the real case.
    ASSERT_EQ(execText(other, "CREATE TABLE APP.ELSEWHERE (A INTEGER)"), SQL_SUCCESS);
    EXPECT_EQ(fetchOne(prep), "3|30");
    SQLCloseCursor(prep);
    ASSERT_EQ(SQLExecute(prep), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, prep).text;
    ASSERT_EQ(execText(other, "ALTER TABLE APP.S ADD COLUMN W INTEGER DEFAULT 1"), SQL_SUCCESS);
    ASSERT_EQ(execText(other, "UPDATE APP.S SET W = 4 - K"), SQL_SUCCESS);
    // The open cursor was translated when the table had two columns. Giving its row now would
    // leave out W, or read it unasked, so the fetch is an error and the cursor is closed; that is
    // why the positioned statement gets -501 next.
    EXPECT_EQ(SQLFetch(prep), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, prep).text,
              "SQL0514N  The statement of section C1 has not been prepared.  SQLSTATE=26501");
    EXPECT_EQ(SQLExecute(pos), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, pos).native, -501);
    // No new SQLPrepare is needed: executing the same handle translates the text again. W is 4 - 3
    // = 1 in the fetched row, and the positioned UPDATE works on it.
    ASSERT_EQ(SQLExecute(prep), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, prep).text;
    EXPECT_EQ(fetchOne(prep), "3|30|1");
    EXPECT_EQ(SQLExecute(pos), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, pos).text;
    SQLCloseCursor(prep);
    ASSERT_EQ(execText(other, "SELECT * FROM APP.S ORDER BY 1"), SQL_SUCCESS);
    EXPECT_EQ(allRows(other), (std::vector<std::string>{"1|10|3", "2|20|2", "3|-1|1"}));
}

// A FOR UPDATE cursor fetches each row of its result once, however its
// positioned UPDATEs move the rows (an index on the changed key, a key that
// is the table's row id): "add 10 to every key" ends after the rows there
// were, with the same result by any road.
TEST_F(CliEntryPoints, ForUpdateCursorFetchesEachRowOnce) {
    CliSession s("ENTRYDB");
    SQLHSTMT cur = s.stmt(), upd = s.stmt();
    ASSERT_EQ(SQLSetCursorName(cur, sz("C1"), SQL_NTS), SQL_SUCCESS);
    // Three ways SQLite may walk the table: by row id, by an index whose key the updates change,
    // and with an INTEGER primary key. The expected result is the same for all, which is what the
    // test is about.
    const struct {
        const char* name;
        std::vector<std::string> setup;
        const char* cursor;
    } cases[] = {
        {"no index", {"CREATE TABLE APP.MV (K INTEGER NOT NULL, V INTEGER)"}, "SELECT K FROM APP.MV WHERE K > 0 FOR UPDATE OF K, V"},
        {"an index on the key",
         {"CREATE TABLE APP.MV (K INTEGER NOT NULL, V INTEGER)", "CREATE INDEX APP.MVX ON APP.MV (K)"},
         "SELECT K FROM APP.MV WHERE K > 0 FOR UPDATE OF K, V"},
        {"the key the table's primary key", {"CREATE TABLE APP.MV (K INTEGER NOT NULL, V INTEGER, PRIMARY KEY (K))"},
         "SELECT K FROM APP.MV FOR UPDATE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& q : c.setup) ASSERT_EQ(execText(upd, q), SQL_SUCCESS) << q;
        ASSERT_EQ(execText(upd, "INSERT INTO APP.MV VALUES (1, 10), (2, 20), (3, 30)"), SQL_SUCCESS);
        ASSERT_EQ(execText(cur, c.cursor), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, cur).text;
        int32_t k = 0;
        // Bound once for the whole cursor, so each SQLFetch puts its key into k.
        ASSERT_EQ(SQLBindCol(cur, 1, SQL_C_SLONG, &k, 0, nullptr), SQL_SUCCESS);
        std::vector<int32_t> fetched;
        // The bound of 20 is there for the failing case: if moved rows came up again, 1 would
        // return as 11, then 21, and the loop would not end. With the right behaviour it stops
        // after three rows.
        for (int n = 0; n < 20 && SQLFetch(cur) == SQL_SUCCESS; ++n) {
            fetched.push_back(k);
            // Moves the row the cursor stands on from K to K + 10, ahead of the rows still to be
            // fetched.
            EXPECT_EQ(execText(upd, "UPDATE APP.MV SET K = K + 10 WHERE CURRENT OF C1"), SQL_SUCCESS)
                << diag(SQL_HANDLE_STMT, upd).text;
            // The row changed again, through its new row id where the key is it.
            EXPECT_EQ(execText(upd, "UPDATE APP.MV SET V = V + 1 WHERE CURRENT OF C1"), SQL_SUCCESS)
                << diag(SQL_HANDLE_STMT, upd).text;
        }
        // The fetched keys are the ones from before the updates; 11, 12 or 13 in the list would
        // mean that a moved row was fetched again.
        EXPECT_EQ(fetched, (std::vector<int32_t>{1, 2, 3}));
        // The variable k ends with this round of the loop while the handle goes on, so the binding
        // must be removed.
        ASSERT_EQ(SQLFreeStmt(cur, SQL_UNBIND), SQL_SUCCESS);
        SQLCloseCursor(cur);
        ASSERT_EQ(execText(upd, "SELECT K, V FROM APP.MV ORDER BY K"), SQL_SUCCESS);
        // Each row was changed twice: row 1 went from 1|10 to 11|11, that is K + 10 and V + 1,
        // each applied once.
        EXPECT_EQ(allRows(upd), (std::vector<std::string>{"11|11", "12|21", "13|31"}));
        ASSERT_EQ(execText(upd, "DROP TABLE APP.MV"), SQL_SUCCESS);
    }
}

// FOR READ ONLY and FOR UPDATE end the outermost query, one of them: a
// second one, or one in a subquery or derived table, is -104 naming its FOR
// (nothing runs, no cursor may change rows).  A positioned UPDATE sets only
// the columns its cursor's FOR UPDATE OF names (-503 naming the first other).
TEST_F(CliEntryPoints, ForClausesAndTheColumnsACursorMayChange) {
    CliSession s("ENTRYDB");
    SQLHSTMT cur = s.stmt(), upd = s.stmt();
    ASSERT_EQ(SQLSetCursorName(cur, sz("C1"), SQL_NTS), SQL_SUCCESS);
    // Both orders of the two clauses, a repeated clause, and the clause inside a derived table and
    // a subquery. The last text has a valid FOR UPDATE at its end, but the one in the subquery is
    // enough to refuse it.
    const char* const refused[] = {
        "SELECT ID FROM APP.ITEMS FOR UPDATE FOR READ ONLY",
        "SELECT ID FROM APP.ITEMS FOR READ ONLY FOR UPDATE",
        "SELECT ID FROM APP.ITEMS FOR UPDATE OF NAME FOR UPDATE",
        "SELECT ID FROM APP.ITEMS FOR FETCH ONLY FOR READ ONLY",
        "SELECT * FROM (SELECT ID FROM APP.ITEMS FOR UPDATE) X",
        "SELECT ID FROM APP.ITEMS WHERE ID IN (SELECT N FROM APP.LOG FOR UPDATE)",
        "SELECT ID FROM APP.ITEMS WHERE ID IN (SELECT N FROM APP.LOG FOR READ ONLY) FOR UPDATE",
    };
    for (const char* q : refused) {
        SCOPED_TRACE(q);
        EXPECT_EQ(execText(cur, q), SQL_ERROR);
        const DiagRecord d = diag(SQL_HANDLE_STMT, cur);
        EXPECT_EQ(d.native, -104);
        EXPECT_EQ(d.state, "42601");
        // Only this part of the message is compared. It names the token, which shows that the
        // error is about a FOR and not about another word of the text.
        EXPECT_NE(d.text.find("The token \"FOR\" is not expected at this place in the statement."), std::string::npos)
            << d.text;
        // The refused query has opened no cursor under the name C1, so the positioned UPDATE has
        // nothing to go through. No item may be called gone at the end.
        EXPECT_EQ(execText(upd, "UPDATE APP.ITEMS SET NAME = 'gone' WHERE CURRENT OF C1"), SQL_ERROR);
        EXPECT_EQ(diag(SQL_HANDLE_STMT, upd).native, -501);
    }
    // The token is the column the message must name. In the second and third text NAME is allowed
    // and the other column is not, and the whole UPDATE is refused. In the fourth, columns read
    // inside the subquery do not count as set, so N and ID need not be listed. Without OF any
    // column may be set.
    const struct {
        const char* cursor;
        const char* change;
        SQLINTEGER native;
        const char* token;
    } changes[] = {
        {"SELECT ID FROM APP.ITEMS WHERE ID = 1 FOR UPDATE OF NAME", "UPDATE APP.ITEMS SET PRICE = 9 WHERE CURRENT OF C1",
         -503, "PRICE"},
        {"SELECT ID FROM APP.ITEMS WHERE ID = 1 FOR UPDATE OF NAME",
         "UPDATE APP.ITEMS SET NAME = 'a', PRICE = 9 WHERE CURRENT OF C1", -503, "PRICE"},
        {"SELECT ID FROM APP.ITEMS WHERE ID = 1 FOR UPDATE OF NAME",
         "UPDATE APP.ITEMS SET (NAME, CODE) = ('a', 'Z01') WHERE CURRENT OF C1", -503, "CODE"},
        {"SELECT ID FROM APP.ITEMS WHERE ID = 1 FOR UPDATE OF NAME, PRICE",
         "UPDATE APP.ITEMS SET PRICE = (SELECT COUNT(*) FROM APP.LOG WHERE N = ID), NAME = 'a' WHERE CURRENT OF C1", 0,
         ""},
        {"SELECT ID FROM APP.ITEMS WHERE ID = 1 FOR UPDATE", "UPDATE APP.ITEMS SET CODE = 'Z01' WHERE CURRENT OF C1", 0, ""},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        // The cursor is opened and fetched anew for each change, so a refused change cannot
        // influence the next one.
        ASSERT_EQ(execText(cur, c.cursor), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
        if (c.native) {
            EXPECT_EQ(execText(upd, c.change), SQL_ERROR);
            const DiagRecord d = diag(SQL_HANDLE_STMT, upd);
            EXPECT_EQ(d.native, c.native);
            EXPECT_EQ(d.state, "42912");
            EXPECT_NE(d.text.find(std::string("The column \"") + c.token +
                                  "\" cannot be updated, because it is not named in the FOR UPDATE clause of the cursor."),
                      std::string::npos)
                << d.text;
        } else {
            EXPECT_EQ(execText(upd, c.change), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, upd).text;
        }
        EXPECT_EQ(SQLCloseCursor(cur), SQL_SUCCESS);
    }
    ASSERT_EQ(execText(cur, "SELECT ID, NAME, PRICE, CODE FROM APP.ITEMS ORDER BY ID"), SQL_SUCCESS);
    // Row 1 shows the two accepted changes: NAME a with PRICE 0.00, as APP.LOG has no rows to
    // count, and CODE Z01. A PRICE of 9 would mean that a refused UPDATE had been carried out in
    // part.
    EXPECT_EQ(allRows(cur), (std::vector<std::string>{"1|a|0.00|Z01", "2|ink|12.00|I02", "3|pad|3.25|D03"}));
}

// A DDL statement that meets an open cursor of the connection (a DROP of
// the table it reads, the rebuild of an ALTER TABLE ... ADD COLUMN over
// rows) is -911, reason 68 (a DROP of another table is -913 and fails
// alone: DropOfAnotherObjectUnderAnOpenCursorFailsAlone): the unit of work is rolled back
// as the code says (its INSERT is gone) and every cursor is closed (a
// FETCH is 24000, a positioned UPDATE through it -501); the tables stay.
TEST_F(CliEntryPoints, DropUnderAnOpenCursorRollsTheUnitOfWorkBack) {
    CliSession s("ENTRYDB");
    // With autocommit off the INSERT and the DDL statement share one unit of work; otherwise the
    // INSERT would be committed at once and a rollback could not be seen.
    ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    SQLHSTMT cur = s.stmt(), upd = s.stmt();
    ASSERT_EQ(SQLSetCursorName(cur, sz("C1"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(execText(upd, "CREATE TABLE APP.DD (K INTEGER)"), SQL_SUCCESS);
    ASSERT_EQ(execText(upd, "CREATE TABLE APP.DO (K INTEGER)"), SQL_SUCCESS);
    ASSERT_EQ(execText(upd, "INSERT INTO APP.DD VALUES (1), (2), (3)"), SQL_SUCCESS);
    // Commits tables and rows first, so that the rollbacks below go back to this state and not to
    // a database without them.
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    // (A cursor opened and not fetched from yet reads its table too, though
    // SQLite would drop it then.)
    const struct {
        const char* ddl;
        bool fetched;
    } cases[] = {{"DROP TABLE APP.DD", true},
                 {"DROP TABLE APP.DD", false},
                 {"ALTER TABLE APP.DD ADD COLUMN TS TIMESTAMP WITH DEFAULT", true},
                 {"ALTER TABLE APP.DD ADD COLUMN TS TIMESTAMP WITH DEFAULT", false}};
    for (const auto& c : cases) {
        const char* ddl = c.ddl;
        SCOPED_TRACE(std::string(ddl) + (c.fetched ? " after a FETCH" : " before any FETCH"));
        ASSERT_EQ(execText(cur, "SELECT K FROM APP.DD FOR UPDATE"), SQL_SUCCESS);
        if (c.fetched) {
            ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
        }
        // The row 50 is the mark of the unit of work: it is inserted but not committed when the
        // DDL statement fails.
        ASSERT_EQ(execText(upd, "INSERT INTO APP.DD VALUES (50)"), SQL_SUCCESS);
        EXPECT_EQ(execText(upd, ddl), SQL_ERROR);
        const DiagRecord d = diag(SQL_HANDLE_STMT, upd);
        // The code says that the unit of work has been rolled back, and the next checks hold it to
        // that: the cursor is closed, a change through it finds no cursor, and the 50 is gone.
        EXPECT_EQ(d.native, -911);
        EXPECT_EQ(d.state, "40001");
        EXPECT_EQ(SQLFetch(cur), SQL_ERROR);
        EXPECT_EQ(diag(SQL_HANDLE_STMT, cur).state, "24000");
        EXPECT_EQ(execText(upd, "UPDATE APP.DD SET K = 99 WHERE CURRENT OF C1"), SQL_ERROR);
        EXPECT_EQ(diag(SQL_HANDLE_STMT, upd).native, -501);
        // A COMMIT here has nothing left to commit. If the INSERT had survived the error, this
        // would make it permanent and the SELECT below would show the 50.
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
        ASSERT_EQ(execText(upd, "SELECT K FROM APP.DD ORDER BY K"), SQL_SUCCESS);
        EXPECT_EQ(allRows(upd), (std::vector<std::string>{"1", "2", "3"}));
        // Both tables have one column each, so the count of 2 says two things at once: neither
        // table was dropped, and TS was not added to APP.DD.
        ASSERT_EQ(execText(upd, "SELECT COUNT(*) FROM SYSCAT.COLUMNS WHERE TABNAME IN ('DD', 'DO')"), SQL_SUCCESS);
        EXPECT_EQ(allRows(upd), std::vector<std::string>{"2"});
        SQLCloseCursor(cur);
    }
}

// A cursor reads its table as it was at its OPEN, in its unit of work: a
// table that another process drops and makes again with other rows before
// the first FETCH gives the rows of the table that was opened, and a
// positioned change through the cursor is -911 (its row is gone), never a
// change of a row of the new table.
TEST_F(CliEntryPoints, ACursorReadsItsTableAsItWasAtItsOpen) {
    CliSession s("ENTRYDB");
    ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    SQLHSTMT cur = s.stmt(), upd = s.stmt();
    ASSERT_EQ(SQLSetCursorName(cur, sz("C1"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(execText(upd, "CREATE TABLE APP.RT (K INTEGER, V INTEGER)"), SQL_SUCCESS);
    ASSERT_EQ(execText(upd, "INSERT INTO APP.RT VALUES (1, 10), (2, 20)"), SQL_SUCCESS);
    // The commit makes the table visible to the other process, which drops it below.
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    ASSERT_EQ(execText(cur, "SELECT K, V FROM APP.RT FOR UPDATE"), SQL_SUCCESS);
    // Runs after the cursor is open and before its first fetch. The new table has the same name
    // and the same columns, so only the values tell which one is read.
    auto r = inst_.run("ENTRYDB", "DROP TABLE APP.RT;CREATE TABLE APP.RT (K INTEGER, V INTEGER);"
                                  "INSERT INTO APP.RT VALUES (7, 70);");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // The row is that of the opened table. The new table would give 7|70.
    EXPECT_EQ(fetchOne(cur), "1|10");
    EXPECT_EQ(execText(upd, "UPDATE APP.RT SET V = -1 WHERE CURRENT OF C1"), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, upd).native, -911);
    SQLCloseCursor(cur);
    // Ends the unit of work, so that the SELECT below sees the table the other process has made.
    // Its row still has V = 70: the refused UPDATE has not touched it.
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    ASSERT_EQ(execText(upd, "SELECT K, V FROM APP.RT"), SQL_SUCCESS);
    EXPECT_EQ(allRows(upd), std::vector<std::string>{"7|70"});
}

// A DROP of a table or index that no open cursor reads, while a cursor of
// the connection reads another table (which SQLite's DROP refuses all the
// same), fails alone: -913 reason 68, the unit of work (its INSERT) and the
// cursor kept; run again after the cursor is closed, it drops.  A DROP of an
// index of the table the cursor reads is -911 as a DROP of the table is.
TEST_F(CliEntryPoints, DropOfAnotherObjectUnderAnOpenCursorFailsAlone) {
    CliSession s("ENTRYDB");
    ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    SQLHSTMT cur = s.stmt(), upd = s.stmt();
    // Two tables with an index each, a view on APP.DR and a view on that view, so the cursor can
    // read APP.DR directly or through one or two views. APP.WORK just counts the units of work
    // that were kept.
    for (const char* q : {"CREATE TABLE APP.DR (K INTEGER)", "INSERT INTO APP.DR VALUES (1), (2), (3)",
                          "CREATE INDEX APP.DRX ON APP.DR (K)", "CREATE TABLE APP.OTHER (A INTEGER)",
                          "CREATE INDEX APP.OTHERX ON APP.OTHER (A)", "CREATE TABLE APP.WORK (A INTEGER)",
                          "CREATE VIEW APP.DRV AS SELECT K FROM APP.DR", "CREATE VIEW APP.DRV2 AS SELECT K FROM APP.DRV"})
        ASSERT_EQ(execText(upd, q), SQL_SUCCESS) << q;
    // Committed first, because the rollbacks in the loop must bring these objects back and not
    // remove them.
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    // What decides is whether the dropped object belongs to what the cursor reads. Through a view
    // the table beneath it counts, and so does an index of that table; both are -911. An object
    // the cursor has nothing to do with is -913.
    const struct {
        const char* name;
        const char* cursor;
        const char* drop;
        SQLINTEGER native;
        const char* state;
    } cases[] = {
        {"another table, a read-only cursor", "SELECT K FROM APP.DR", "DROP TABLE APP.OTHER", -913, "57033"},
        {"another table's index, a FOR UPDATE cursor", "SELECT K FROM APP.DR FOR UPDATE", "DROP INDEX APP.OTHERX", -913,
         "57033"},
        {"an index of the cursor's table", "SELECT K FROM APP.DR", "DROP INDEX APP.DRX", -911, "40001"},
        {"the table of the cursor's view", "SELECT K FROM APP.DRV", "DROP TABLE APP.DR", -911, "40001"},
        {"the table of a view under the cursor's view", "SELECT K FROM APP.DRV2", "DROP TABLE APP.DR", -911, "40001"},
        {"an index of the table of the cursor's view", "SELECT K FROM APP.DRV", "DROP INDEX APP.DRX", -911, "40001"},
        {"another table, a cursor on a view", "SELECT K FROM APP.DRV", "DROP TABLE APP.OTHER", -913, "57033"},
    };
    // Rows APP.WORK should have: one more after each -913 case and unchanged after a -911 case.
    // Over the cases it goes 1, 2, stays at 2 for the four -911 ones and ends at 3.
    int work = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(execText(cur, c.cursor), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, cur).text;
        ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
        ASSERT_EQ(execText(upd, "INSERT INTO APP.WORK VALUES (1)"), SQL_SUCCESS);
        EXPECT_EQ(execText(upd, c.drop), SQL_ERROR);
        const DiagRecord d = diag(SQL_HANDLE_STMT, upd);
        EXPECT_EQ(d.native, c.native) << d.text;
        EXPECT_EQ(d.state, c.state);
        if (c.native == -913) {
            ++work;
            // The cursor has survived the error and gives its next row. Once it is closed, the
            // same DROP on the same handle succeeds.
            EXPECT_EQ(SQLFetch(cur), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, cur).text;
            EXPECT_EQ(SQLCloseCursor(cur), SQL_SUCCESS);
            EXPECT_EQ(execText(upd, c.drop), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, upd).text;
            // The rollback undoes the DROP, which later cases need, but with it the INSERT from
            // the top of this round. That is why the row is inserted a second time and committed:
            // exactly one row stays for the round.
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_ROLLBACK), SQL_SUCCESS);  // the object back
            ASSERT_EQ(execText(upd, "INSERT INTO APP.WORK VALUES (1)"), SQL_SUCCESS);
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
        } else {
            // After a -911 the cursor is closed and the INSERT of this round is rolled back, so
            // the counter is left as it was.
            EXPECT_EQ(SQLFetch(cur), SQL_ERROR);
            EXPECT_EQ(diag(SQL_HANDLE_STMT, cur).state, "24000");
        }
        ASSERT_EQ(execText(upd, "SELECT COUNT(*) FROM APP.WORK"), SQL_SUCCESS);
        EXPECT_EQ(allRows(upd), (std::vector<std::string>{std::to_string(work)}));
        // Ends the unit of work that the SELECT began, so the next case starts with a new one.
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    }
}

// FOR UPDATE of a result whose rows are not each one row of one table (a
// column function, DISTINCT, GROUP BY, HAVING, a join, a set operation, a
// derived table, a common table expression, VALUES) is refused when it is
// prepared (-511), OF a name of no column -206; a positioned UPDATE then
// has no cursor to go through and changes nothing.  A cursor that may
// change rows shows its select items, never its hidden row id.
TEST_F(CliEntryPoints, ForUpdateOfAReadOnlyResultIsRefused) {
    CliSession s("ENTRYDB");
    SQLHSTMT cur = s.stmt(), upd = s.stmt();
    ASSERT_EQ(SQLSetCursorName(cur, sz("ROCUR"), SQL_NTS), SQL_SUCCESS);
    // The result is judged by the outermost query. A subquery among the items or in the WHERE does
    // not decide it, and its columns cannot be named after OF. In the text with ID and HAVING but
    // no GROUP BY another rule is broken as well, and the answer is that one's -122.
    const struct {
        const char* query;
        SQLINTEGER native;
        const char* state;
    } cases[] = {
        {"SELECT COUNT(*) FROM APP.ITEMS FOR UPDATE", -511, "42829"},
        {"SELECT MAX(ID) FROM APP.ITEMS FOR UPDATE OF NAME", -511, "42829"},
        {"SELECT DISTINCT PRICE / 100 FROM APP.ITEMS FOR UPDATE", -511, "42829"},
        {"SELECT PRICE / 100 FROM APP.ITEMS GROUP BY PRICE / 100 FOR UPDATE", -511, "42829"},
        {"SELECT 1 FROM APP.ITEMS HAVING COUNT(*) > 0 FOR UPDATE", -511, "42829"},
        {"SELECT ID FROM APP.ITEMS HAVING COUNT(*) > 0 FOR UPDATE", -122, "42803"},
        {"SELECT ID FROM APP.ITEMS, APP.LOG FOR UPDATE", -511, "42829"},
        {"SELECT ID FROM APP.ITEMS JOIN APP.LOG ON ID = N FOR UPDATE", -511, "42829"},
        {"SELECT ID FROM APP.ITEMS UNION SELECT N FROM APP.LOG FOR UPDATE", -511, "42829"},
        {"SELECT ID FROM (SELECT ID FROM APP.ITEMS) D FOR UPDATE", -511, "42829"},
        {"WITH W AS (SELECT ID FROM APP.ITEMS) SELECT ID FROM W FOR UPDATE", -511, "42829"},
        {"VALUES 1 FOR UPDATE", -511, "42829"},
        {"SELECT ID FROM APP.ITEMS FOR UPDATE OF NOPE", -206, "42703"},
        {"SELECT ID FROM APP.ITEMS FOR UPDATE OF NAME, NOPE", -206, "42703"},
        // The cursor's table is its outermost FROM's, never a subquery's.
        {"SELECT (SELECT MAX(N) FROM APP.LOG) AS O, ID FROM APP.ITEMS FOR UPDATE OF N", -206, "42703"},
        {"SELECT ID FROM APP.ITEMS WHERE ID IN (SELECT N FROM APP.LOG) FOR UPDATE OF TEXT", -206, "42703"},
        {"SELECT (SELECT COUNT(*) FROM APP.ITEMS) AS O, N FROM APP.LOG, APP.ITEMS FOR UPDATE", -511, "42829"},
        {"SELECT (SELECT ID FROM APP.ITEMS WHERE ID = 1) AS O FROM (VALUES 1) X FOR UPDATE", -511, "42829"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        std::string q = c.query;
        // Each text is tried twice: SQLPrepare alone must refuse it, without waiting for the
        // execution, and SQLExecDirect must refuse it too. The cursor name is still set but no
        // cursor is open under it, so the UPDATE is -501.
        EXPECT_EQ(SQLPrepare(cur, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS), SQL_ERROR);
        const DiagRecord d = diag(SQL_HANDLE_STMT, cur);
        EXPECT_EQ(d.native, c.native);
        EXPECT_EQ(d.state, c.state);
        EXPECT_EQ(execText(cur, c.query), SQL_ERROR);
        EXPECT_EQ(execText(upd, "UPDATE APP.ITEMS SET NAME = 'gone' WHERE CURRENT OF ROCUR"), SQL_ERROR);
        EXPECT_EQ(diag(SQL_HANDLE_STMT, upd).native, -501);
    }
    // A lambda called on the spot: it runs the query and reads the diagnostic, so the record can
    // be a const initialised in one go.
    const DiagRecord text = [&] {
        EXPECT_EQ(execText(cur, "SELECT COUNT(*) FROM APP.ITEMS FOR UPDATE"), SQL_ERROR);
        return diag(SQL_HANDLE_STMT, cur);
    }();
    EXPECT_NE(text.text.find("The FOR UPDATE clause is not valid, because the result table of the cursor cannot be changed."),
              std::string::npos)
        << text.text;
    // Cursors that may change rows: a window function, a scalar MAX, a
    // subquery of another table, OF columns of the table.  Each shows its
    // items alone, and a positioned UPDATE changes the row it stands on.
    const struct {
        // One-row values traced: COUNT(*) OVER () is 3 on each row; MAX(ID, 2) with two arguments
        // is the scalar function and gives 2, 2, 3; counts over the empty APP.LOG are 0, so no ID
        // is in that subquery and all three rows stay.
        const char* query;
        std::vector<std::string> rows;
    } changeable[] = {
        {"SELECT ID, COUNT(*) OVER () FROM APP.ITEMS ORDER BY ID FOR UPDATE", {"1|3", "2|3", "3|3"}},
        {"SELECT MAX(ID, 2) FROM APP.ITEMS ORDER BY ID FOR UPDATE OF NAME, PRICE", {"2", "2", "3"}},
        {"SELECT ID FROM APP.ITEMS WHERE ID NOT IN (SELECT COUNT(*) FROM APP.LOG) ORDER BY ID FOR UPDATE", {"1", "2", "3"}},
        {"SELECT (SELECT COUNT(*) FROM APP.LOG) AS O, ID FROM APP.ITEMS ORDER BY ID FOR UPDATE OF NAME",
         {"0|1", "0|2", "0|3"}},
        {"SELECT ID, (SELECT COUNT(*) FROM APP.LOG WHERE N = ID) AS C FROM APP.ITEMS ORDER BY ID FOR UPDATE",
         {"1|0", "2|0", "3|0"}},
        {"SELECT ID, (SELECT COUNT(*) FROM APP.LOG) + 1 AS C FROM APP.ITEMS ORDER BY ID FOR UPDATE",
         {"1|1", "2|1", "3|1"}},
    };
    for (const auto& c : changeable) {
        SCOPED_TRACE(c.query);
        ASSERT_EQ(execText(cur, c.query), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, cur).text;
        SQLSMALLINT columns = 0;
        EXPECT_EQ(SQLNumResultCols(cur, &columns), SQL_SUCCESS);
        // The expected number of columns is taken from the first expected row: without a | it is
        // one, otherwise two. A hidden row id among the result columns would make it one more.
        EXPECT_EQ(static_cast<size_t>(columns), c.rows.front().find('|') == std::string::npos ? 1u : 2u);
        EXPECT_EQ(allRows(cur), c.rows);
    }
    // Uses OF NAME and changes NAME, so the column rule is met and the change of row 2 must
    // succeed.
    ASSERT_EQ(execText(cur, "SELECT ID FROM APP.ITEMS WHERE ID = 2 FOR UPDATE OF NAME"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
    EXPECT_EQ(execText(upd, "UPDATE APP.ITEMS SET NAME = 'nib' WHERE CURRENT OF ROCUR"), SQL_SUCCESS);
    EXPECT_EQ(SQLCloseCursor(cur), SQL_SUCCESS);
    // A cursor whose first select item is a subquery of another table
    // stands on the rows of its own FROM's table.
    ASSERT_EQ(execText(cur, "SELECT (SELECT COUNT(*) FROM APP.LOG) AS O, ID FROM APP.ITEMS WHERE ID = 3 FOR UPDATE"),
              SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
    // APP.LOG is read by the subquery only; the cursor stands on a row of APP.ITEMS, so the first
    // UPDATE is -510 and the second, of APP.ITEMS, succeeds. Its PRICE is a count over the empty
    // table, 0.00 in the column's type.
    EXPECT_EQ(execText(upd, "UPDATE APP.LOG SET N = 1 WHERE CURRENT OF ROCUR"), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, upd).native, -510);
    EXPECT_EQ(execText(upd, "UPDATE APP.ITEMS SET NAME = 'pot', PRICE = (SELECT COUNT(*) FROM APP.LOG) "
                            "WHERE CURRENT OF ROCUR"),
              SQL_SUCCESS)
        << diag(SQL_HANDLE_STMT, upd).text;
    EXPECT_EQ(SQLCloseCursor(cur), SQL_SUCCESS);
    ASSERT_EQ(execText(cur, "SELECT ID, NAME FROM APP.ITEMS ORDER BY ID"), SQL_SUCCESS);
    EXPECT_EQ(allRows(cur), (std::vector<std::string>{"1|pen", "2|nib", "3|pot"}));
    ASSERT_EQ(execText(cur, "SELECT PRICE FROM APP.ITEMS WHERE ID = 3"), SQL_SUCCESS);
    EXPECT_EQ(allRows(cur), std::vector<std::string>{"0.00"});
}

// FOR UPDATE over a view is refused as over its query (-511 when the cursor
// is prepared) where the view's rows are not each one row of one table: a
// column function, DISTINCT, GROUP BY, a join, a set operation, a derived
// table or VALUES in its FROM, or a view over such a view as that one is
// now, whatever it was when the view was made (a subquery among
// the items neither makes a view read-only nor a read-only one changeable); over a table of rows and an empty one, without and
// with an index, by the call-level interface and zuradm alike.  A view of
// one table's rows keeps its cursor; a change through it is refused with
// the code of any change of a view (-150 naming it: no view is the target
// of a change here), and the cursor changes no row of its table (-510).
TEST_F(CliEntryPoints, ForUpdateOverAReadOnlyViewIsRefused) {
    // All views are made by zuradm before the session connects. The order inside the script
    // matters at its end: VSB is made over a table SB that later becomes a DISTINCT view, and VRX
    // over a DISTINCT view RX that later becomes a table, so each changes sides after its
    // creation.
    auto made = inst_.run("ENTRYDB",
                          "CREATE VIEW APP.VCOUNT AS SELECT COUNT(*) AS N FROM APP.ITEMS;"
                          "CREATE VIEW APP.VSUMLOG AS SELECT SUM(N) AS S FROM APP.LOG;"
                          "CREATE VIEW APP.VDIST AS SELECT DISTINCT CODE FROM APP.ITEMS;"
                          "CREATE VIEW APP.VGROUP AS SELECT NAME, MAX(PRICE) AS P FROM APP.ITEMS GROUP BY NAME;"
                          "CREATE VIEW APP.VJOIN AS SELECT ID, N FROM APP.ITEMS, APP.LOG;"
                          "CREATE VIEW APP.VON AS SELECT ID, N FROM APP.ITEMS JOIN APP.LOG ON ID = N;"
                          "CREATE VIEW APP.VSET AS SELECT ID FROM APP.ITEMS UNION SELECT N FROM APP.LOG;"
                          "CREATE VIEW APP.VOFV AS SELECT N FROM APP.VCOUNT;"
                          "CREATE VIEW APP.VPLAIN AS SELECT ID, NAME FROM APP.ITEMS WHERE ID > 1;"
                          "CREATE VIEW APP.VVIEW AS SELECT ID FROM APP.VPLAIN;"
                          "CREATE VIEW APP.VWIN AS SELECT ID, ROW_NUMBER() OVER (ORDER BY ID) AS R FROM APP.ITEMS;"
                          "CREATE VIEW APP.VSCALAR AS SELECT ID, MAX(ID, 2) AS M, (SELECT COUNT(*) FROM APP.LOG) AS C "
                          "FROM APP.ITEMS;"
                          // Views whose FROM is a derived table or VALUES,
                          // and views with a subquery among their items.
                          "CREATE VIEW APP.VDCOUNT AS SELECT N FROM (SELECT COUNT(*) AS N FROM APP.ITEMS) X;"
                          "CREATE VIEW APP.VDDIST AS SELECT C FROM (SELECT DISTINCT CODE AS C FROM APP.ITEMS) X;"
                          "CREATE VIEW APP.VDSET AS SELECT ID FROM (SELECT ID FROM APP.ITEMS UNION SELECT N FROM APP.LOG) X;"
                          "CREATE VIEW APP.VDJOIN AS SELECT ID FROM (SELECT ID FROM APP.ITEMS, APP.LOG) X;"
                          "CREATE VIEW APP.VDPLAIN AS SELECT ID FROM (SELECT ID FROM APP.ITEMS) X;"
                          "CREATE VIEW APP.VDLOG AS SELECT N FROM (SELECT N FROM APP.LOG) X;"
                          "CREATE VIEW APP.VVALUES AS VALUES (1), (2);"
                          "CREATE VIEW APP.VOFD AS SELECT N FROM APP.VDCOUNT;"
                          "CREATE VIEW APP.VSUBRO AS SELECT (SELECT MAX(N) FROM APP.LOG) AS O, CODE FROM APP.VDIST;"
                          "CREATE VIEW APP.VSUB AS SELECT (SELECT N FROM APP.VCOUNT) AS O, ID FROM APP.ITEMS;"
                          "CREATE VIEW APP.VLOG AS SELECT N, TEXT FROM APP.LOG;"
                          // The objects under views dropped and made again
                          // of the other kind: a view is judged by what it
                          // reads now.
                          "CREATE TABLE APP.SB (K INTEGER, V INTEGER);"
                          "CREATE VIEW APP.VSB AS SELECT K, V FROM APP.SB;"
                          "CREATE VIEW APP.VSBB AS SELECT K, V FROM APP.VSB;"
                          "DROP TABLE APP.SB;"
                          "CREATE TABLE APP.SB0 (K INTEGER, V INTEGER);"
                          "INSERT INTO APP.SB0 VALUES (1, 10), (1, 10), (2, 20);"
                          "CREATE VIEW APP.SB AS SELECT DISTINCT K, V FROM APP.SB0;"
                          "CREATE VIEW APP.RX AS SELECT DISTINCT K, V FROM APP.SB0;"
                          "CREATE VIEW APP.VRX AS SELECT K, V FROM APP.RX;"
                          "CREATE VIEW APP.VRXD AS SELECT DISTINCT K FROM APP.RX;"
                          "DROP VIEW APP.RX;"
                          "CREATE TABLE APP.RX (K INTEGER, V INTEGER);"
                          "INSERT INTO APP.RX VALUES (5, 50), (6, 60)");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The views at the end of the list are the ones whose base has changed: VSB and VSBB are
    // refused now because SB has become a DISTINCT view, while VRXD is refused for its own
    // DISTINCT, even though RX is a table now.
    const char* const readOnly[] = {
        "SELECT N FROM APP.VCOUNT FOR UPDATE",
        "SELECT S FROM APP.VSUMLOG FOR UPDATE",
        "SELECT CODE FROM APP.VDIST FOR UPDATE",
        "SELECT NAME FROM APP.VGROUP FOR UPDATE OF NAME",
        "SELECT ID FROM APP.VJOIN FOR UPDATE",
        "SELECT ID FROM APP.VON FOR UPDATE",
        "SELECT ID FROM APP.VSET FOR UPDATE",
        "SELECT N FROM APP.VOFV FOR UPDATE",
        "SELECT N FROM APP.VDCOUNT FOR UPDATE",
        "SELECT C FROM APP.VDDIST FOR UPDATE",
        "SELECT ID FROM APP.VDSET FOR UPDATE",
        "SELECT ID FROM APP.VDJOIN FOR UPDATE",
        "SELECT ID FROM APP.VDPLAIN FOR UPDATE OF ID",
        "SELECT N FROM APP.VDLOG FOR UPDATE",
        "SELECT * FROM APP.VVALUES FOR UPDATE",
        "SELECT N FROM APP.VOFD FOR UPDATE",
        "SELECT O FROM APP.VSUBRO FOR UPDATE",
        "SELECT (SELECT MAX(N) FROM APP.LOG) AS O, S FROM APP.VSUMLOG FOR UPDATE",
        "SELECT (SELECT ID FROM APP.ITEMS WHERE ID = 1) AS O, CODE FROM APP.VDIST FOR UPDATE",
        "SELECT K, V FROM APP.VSB FOR UPDATE",
        "SELECT K, V FROM APP.VSBB FOR UPDATE",
        "SELECT K FROM APP.VRXD FOR UPDATE",
    };
    // VRX is in this list because RX is a table of rows now. VSUB and the query over VPLAIN show 3
    // from a counting subquery on each row; that subquery alone does not make the result
    // read-only. VLOG has no rows and still gets its cursor.
    const struct {
        const char* query;
        std::vector<std::string> rows;
    } changeable[] = {
        {"SELECT ID, NAME FROM APP.VPLAIN ORDER BY ID FOR UPDATE", {"2|ink", "3|pad"}},
        {"SELECT ID FROM APP.VVIEW ORDER BY ID FOR UPDATE OF ID", {"2", "3"}},
        {"SELECT ID, R FROM APP.VWIN ORDER BY ID FOR UPDATE", {"1|1", "2|2", "3|3"}},
        {"SELECT ID, M FROM APP.VSCALAR ORDER BY ID FOR UPDATE", {"1|2", "2|2", "3|3"}},
        {"SELECT O, ID FROM APP.VSUB ORDER BY ID FOR UPDATE", {"3|1", "3|2", "3|3"}},
        {"SELECT (SELECT N FROM APP.VDCOUNT) AS O, ID FROM APP.VPLAIN ORDER BY ID FOR UPDATE OF NAME", {"3|2", "3|3"}},
        {"SELECT N, TEXT FROM APP.VLOG FOR UPDATE", {}},
        {"SELECT K, V FROM APP.VRX ORDER BY K FOR UPDATE", {"5|50", "6|60"}},
    };
    // The whole output of zuradm for a refused query, line end included, compared character by
    // character.
    const std::string refused =
        "SQL0511N  The FOR UPDATE clause is not valid, because the result table of the cursor cannot be changed.  "
        "SQLSTATE=42829\n";
    CliSession s("ENTRYDB");
    SQLHSTMT cur = s.stmt(), upd = s.stmt();
    ASSERT_EQ(SQLSetCursorName(cur, sz("VCUR"), SQL_NTS), SQL_SUCCESS);
    // Runs all checks twice, the second time with indexes on both tables, since the answers must
    // not depend on how SQLite reads them. Nothing is changed in the first round, so the same rows
    // are expected in the second.
    for (int indexed = 0; indexed < 2; ++indexed) {
        if (indexed) {
            ASSERT_EQ(execText(upd, "CREATE INDEX APP.LOG_N ON APP.LOG (N)"), SQL_SUCCESS);
            ASSERT_EQ(execText(upd, "CREATE INDEX APP.ITEMS_ID ON APP.ITEMS (ID, CODE)"), SQL_SUCCESS);
        }
        for (const char* query : readOnly) {
            SCOPED_TRACE(std::string(indexed ? "indexed: " : "") + query);
            std::string q = query;
            EXPECT_EQ(SQLPrepare(cur, reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS), SQL_ERROR);
            const DiagRecord d = diag(SQL_HANDLE_STMT, cur);
            EXPECT_EQ(d.native, -511);
            EXPECT_EQ(d.state, "42829");
            EXPECT_EQ(execText(cur, query), SQL_ERROR);
            EXPECT_EQ(diag(SQL_HANDLE_STMT, cur).native, -511);
            const auto r = inst_.run("ENTRYDB", query);
            EXPECT_EQ(r.exitCode, 1);
            // The two streams are joined, so the test asks for this message and nothing else
            // without fixing which stream carries it.
            EXPECT_EQ(r.out + r.err, refused);
        }
        for (const auto& c : changeable) {
            SCOPED_TRACE(std::string(indexed ? "indexed: " : "") + c.query);
            ASSERT_EQ(execText(cur, c.query), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, cur).text;
            EXPECT_EQ(allRows(cur), c.rows);
            // The expected output of zuradm: each row followed by a line end. For the empty
            // APP.VLOG this is an empty string, so zuradm must print nothing at all.
            std::string shown;
            for (const std::string& row : c.rows) shown += row + "\n";
            const auto r = inst_.run("ENTRYDB", c.query);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out, shown);
        }
        // A change through a view's cursor: the view is no target, its table
        // is not the cursor's; nothing is changed.
        ASSERT_EQ(execText(cur, "SELECT ID, NAME FROM APP.VPLAIN WHERE ID = 2 FOR UPDATE"), SQL_SUCCESS);
        // The cursor stands on the row of id 2 in the view. The changes below name first the view
        // and then the table under it, and both must be refused for different reasons.
        ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
        EXPECT_EQ(execText(upd, "UPDATE APP.VPLAIN SET NAME = 'gone' WHERE CURRENT OF VCUR"), SQL_ERROR);
        DiagRecord d = diag(SQL_HANDLE_STMT, upd);
        EXPECT_EQ(d.native, -150);
        EXPECT_NE(d.text.find("The object \"APP.VPLAIN\" cannot be the target of an insert, update or delete."),
                  std::string::npos)
            << d.text;
        EXPECT_EQ(execText(upd, "DELETE FROM APP.VPLAIN WHERE CURRENT OF VCUR"), SQL_ERROR);
        EXPECT_EQ(diag(SQL_HANDLE_STMT, upd).native, -150);
        // The table is a valid target, but the cursor was opened on the view and does not count as
        // a cursor of this table.
        EXPECT_EQ(execText(upd, "UPDATE APP.ITEMS SET NAME = 'gone' WHERE CURRENT OF VCUR"), SQL_ERROR);
        EXPECT_EQ(diag(SQL_HANDLE_STMT, upd).native, -510);
        EXPECT_EQ(SQLCloseCursor(cur), SQL_SUCCESS);
        ASSERT_EQ(execText(cur, "SELECT ID, NAME FROM APP.ITEMS ORDER BY ID"), SQL_SUCCESS);
        EXPECT_EQ(allRows(cur), (std::vector<std::string>{"1|pen", "2|ink", "3|pad"}));
    }
}

// Takes locators of three kinds from one row and puts them through the length, position and
// substring functions, then uses a new locator as a parameter, and ends by committing, after which
// the locators are no longer valid.
TEST_F(CliEntryPoints, LocatorLengthPositionAndSubstring) {
    CliSession s("ENTRYDB");
    // Locators live until the unit of work ends, so it must stay open through the whole test.
    ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    // The cursor that delivers the locators stays open on st, while use runs the functions on
    // them.
    SQLHSTMT st = s.stmt(), use = s.stmt();
    // The third column is the CLOB's text as a BLOB, so that the same 16 bytes can be looked at
    // through both kinds of locator.
    ASSERT_EQ(execText(st, "SELECT DOC, GDOC, CAST(DOC AS BLOB(1M)) FROM APP.ITEMS WHERE ID = 1"), SQL_SUCCESS);
    SQLINTEGER clob = 0, dbclob = 0, blob = 0;
    ASSERT_EQ(SQLBindCol(st, 1, SQL_C_CLOB_LOCATOR, &clob, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(st, 2, SQL_C_DBCLOB_LOCATOR, &dbclob, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(st, 3, SQL_C_BLOB_LOCATOR, &blob, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
    EXPECT_NE(clob, 0);

    // Lengths: bytes of a BLOB, characters of a CLOB, double-byte
    // characters of a DBCLOB (the bytes "abcdwxyz" are four).
    struct Length { SQLSMALLINT type; SQLINTEGER loc; SQLINTEGER length; };
    for (const Length& l : {Length{SQL_C_CLOB_LOCATOR, clob, 16}, Length{SQL_C_DBCLOB_LOCATOR, dbclob, 4},
                            Length{SQL_C_BLOB_LOCATOR, blob, 16}}) {
        // The indicator starts at -1, the value of SQL_NULL_DATA, so the expected 0 shows that it
        // was written and that the value is not NULL.
        SQLINTEGER length = -1, ind = -1;
        EXPECT_EQ(SQLGetLength(use, l.type, l.loc, &length, &ind), SQL_SUCCESS);
        EXPECT_EQ(length, l.length);
        EXPECT_EQ(ind, 0);
    }
    // Positions from a start, 0 when not found.
    // The search literal's length in bytes (a double-byte one ends with
    // two NULs under SQL_NTS).
    struct Position { SQLSMALLINT type; SQLINTEGER loc; const char* search; SQLINTEGER length; SQLUINTEGER start;
                      SQLRETURN r; SQLUINTEGER at; };
    // In 0123456789abcdef the text 345 begins at position 4, and from start 5 it is not found. 9ab
    // with length 2 is just 9a, at 10. In the DBCLOB ab, cd, wx, yz the answer counts characters,
    // so wx is at 3, and dw, which lies across two of them, is not found. A start of 0, or of 18
    // for 16 characters, is an error.
    const Position positions[] = {
        {SQL_C_CLOB_LOCATOR, clob, "345", SQL_NTS, 1, SQL_SUCCESS, 4},
        {SQL_C_CLOB_LOCATOR, clob, "345", SQL_NTS, 5, SQL_SUCCESS, 0},
        {SQL_C_CLOB_LOCATOR, clob, "0", SQL_NTS, 1, SQL_SUCCESS, 1},
        {SQL_C_CLOB_LOCATOR, clob, "f", SQL_NTS, 16, SQL_SUCCESS, 16},
        {SQL_C_CLOB_LOCATOR, clob, "9ab", 2, 1, SQL_SUCCESS, 10},
        {SQL_C_CLOB_LOCATOR, clob, "0", SQL_NTS, 0, SQL_ERROR, 99},
        {SQL_C_CLOB_LOCATOR, clob, "0", SQL_NTS, 18, SQL_ERROR, 99},
        {SQL_C_BLOB_LOCATOR, blob, "abc", SQL_NTS, 2, SQL_SUCCESS, 11},
        {SQL_C_DBCLOB_LOCATOR, dbclob, "wx", 2, 1, SQL_SUCCESS, 3},
        {SQL_C_DBCLOB_LOCATOR, dbclob, "wx\0\0", SQL_NTS, 1, SQL_SUCCESS, 3},
        {SQL_C_DBCLOB_LOCATOR, dbclob, "dw", 2, 1, SQL_SUCCESS, 0},  // across two characters: no match
        {SQL_C_DBCLOB_LOCATOR, dbclob, "yz", 2, 4, SQL_SUCCESS, 4},
    };
    for (const Position& p : positions) {
        SCOPED_TRACE(std::string(p.search) + " from " + std::to_string(p.start));
        // An error must leave the output alone, so its cases expect the 99 back.
        SQLUINTEGER at = 99;
        SQLINTEGER ind = -1;
        EXPECT_EQ(SQLGetPosition(use, p.type, p.loc, 0, sz(p.search), p.length, p.start, &at, &ind), p.r);
        EXPECT_EQ(at, p.at);
        if (p.r == SQL_ERROR) { EXPECT_EQ(diag(SQL_HANDLE_STMT, use).state, "22011"); }
    }
    // The search string may be another locator's value.
    SQLUINTEGER at = 0;
    // With a locator to search for, the literal is null and its length 0. The value searched for
    // is the CLOB itself, so it is found at position 1.
    EXPECT_EQ(SQLGetPosition(use, SQL_C_CLOB_LOCATOR, clob, clob, nullptr, 0, 1, &at, nullptr), SQL_SUCCESS);
    EXPECT_EQ(at, 1u);
    // Substrings into characters, bytes, double-byte characters and new
    // locators; positions outside the value are -138.
    struct Sub { SQLSMALLINT type; SQLINTEGER loc; SQLUINTEGER pos, len; SQLSMALLINT target; SQLINTEGER size;
                 SQLRETURN r; std::string value; SQLINTEGER length; const char* state; };
    // Position 17 with length 0 is allowed, just behind the 16 characters; 18 is not, and neither
    // is 10 with length 8, which would end at 17. Five bytes of SQL_C_CHAR take four characters
    // and a NUL. Five bytes of SQL_C_DBCHAR must keep two for the terminator, and of the three
    // left only one whole character fits, so ab arrives, with the full length 8.
    const Sub subs[] = {
        {SQL_C_CLOB_LOCATOR, clob, 3, 4, SQL_C_CHAR, 20, SQL_SUCCESS, "2345", 4, ""},
        {SQL_C_CLOB_LOCATOR, clob, 1, 16, SQL_C_CHAR, 5, SQL_SUCCESS_WITH_INFO, "0123", 16, "01004"},
        {SQL_C_CLOB_LOCATOR, clob, 17, 0, SQL_C_CHAR, 5, SQL_SUCCESS, "", 0, ""},
        {SQL_C_CLOB_LOCATOR, clob, 0, 5, SQL_C_CHAR, 20, SQL_ERROR, "", 0, "22011"},
        {SQL_C_CLOB_LOCATOR, clob, 18, 0, SQL_C_CHAR, 20, SQL_ERROR, "", 0, "22011"},
        {SQL_C_CLOB_LOCATOR, clob, 10, 8, SQL_C_CHAR, 20, SQL_ERROR, "", 0, "22011"},
        {SQL_C_BLOB_LOCATOR, blob, 11, 3, SQL_C_BINARY, 3, SQL_SUCCESS, "abc", 3, ""},
        {SQL_C_BLOB_LOCATOR, blob, 1, 2, SQL_C_CHAR, 20, SQL_ERROR, "", 0, "07006"},
        {SQL_C_DBCLOB_LOCATOR, dbclob, 2, 2, SQL_C_DBCHAR, 20, SQL_SUCCESS, "cdwx", 4, ""},
        {SQL_C_DBCLOB_LOCATOR, dbclob, 4, 2, SQL_C_DBCHAR, 20, SQL_ERROR, "", 0, "22011"},
        {SQL_C_DBCLOB_LOCATOR, dbclob, 1, 4, SQL_C_DBCHAR, 5, SQL_SUCCESS_WITH_INFO, "ab", 8, "01004"},
        {SQL_C_CLOB_LOCATOR, 12345, 1, 1, SQL_C_CHAR, 20, SQL_ERROR, "", 0, "0F001"},
    };
    for (const Sub& c : subs) {
        SCOPED_TRACE(std::to_string(c.pos) + "," + std::to_string(c.len) + " of " + std::to_string(c.type));
        char buf[32];
        // Filling the buffer with Z makes it visible whether anything was written on an error, and
        // whether the terminator was put there by the call.
        std::memset(buf, 'Z', sizeof buf);
        SQLINTEGER length = -1, ind = -1;
        EXPECT_EQ(SQLGetSubString(use, c.type, c.loc, c.pos, c.len, c.target, buf, c.size, &length, &ind), c.r);
        if (*c.state) { EXPECT_EQ(diag(SQL_HANDLE_STMT, use).state, c.state); }
        if (c.r == SQL_ERROR) {
            EXPECT_EQ(buf[0], 'Z');  // nothing placed
            continue;
        }
        // Compares as many bytes as expected and not up to a NUL, as a binary result has no
        // terminator.
        EXPECT_EQ(std::string(buf, c.value.size()), c.value);
        // Character targets end with one zero byte and double-byte ones with two; both are checked
        // right behind the value, so also where it was cut.
        if (c.target == SQL_C_CHAR) { EXPECT_EQ(buf[c.value.size()], 0); }
        if (c.target == SQL_C_DBCHAR) { EXPECT_EQ(buf[c.value.size()] | buf[c.value.size() + 1], 0); }
        // The length is that of the whole substring in bytes, even when the buffer took less: 16
        // for the cut 0123.
        EXPECT_EQ(length, c.length);
    }
    // A substring as a new locator, read through SQL with the locator as a
    // parameter.
    SQLINTEGER part = 0;
    // Positions 11 to 16 are abcdef. The target is a locator, so the buffer is the integer itself
    // and its size is 4.
    ASSERT_EQ(SQLGetSubString(use, SQL_C_CLOB_LOCATOR, clob, 11, 6, SQL_C_CLOB_LOCATOR, &part, 4, nullptr, nullptr),
              SQL_SUCCESS);
    SQLINTEGER length = 0;
    EXPECT_EQ(SQLGetLength(use, SQL_C_CLOB_LOCATOR, part, &length, nullptr), SQL_SUCCESS);
    EXPECT_EQ(length, 6);
    ASSERT_EQ(SQLBindParameter(use, 1, SQL_PARAM_INPUT, SQL_C_CLOB_LOCATOR, SQL_CLOB, 0, 0, &part, 0, nullptr), SQL_SUCCESS);
    // The bound locator stands for its value: characters 2 to 4 of abcdef are bcd. Binding the
    // locator's C type is what keeps the integer from being taken as the text.
    ASSERT_EQ(execText(use, "SELECT SUBSTR(CAST(? AS CLOB(1M)), 2, 3) FROM RURORU.SYSDUMMY1"), SQL_SUCCESS);
    EXPECT_EQ(allRows(use), std::vector<std::string>{"bcd"});
    // The locator is still good here; the type 77 is what is refused.
    EXPECT_EQ(SQLGetLength(use, 77, part, &length, nullptr), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, use).state, "HY003");
    // The locators end with the unit of work.
    EXPECT_EQ(SQLCloseCursor(st), SQL_SUCCESS);
    // After the COMMIT the same clob that worked above is unknown: -423, with the same state 0F001
    // that the invented locator 12345 got.
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLGetLength(use, SQL_C_CLOB_LOCATOR, clob, &length, nullptr), SQL_ERROR);
    DiagRecord d = diag(SQL_HANDLE_STMT, use);
    EXPECT_EQ(d.state, "0F001");
    EXPECT_EQ(d.native, -423);
}

}  // namespace

namespace {

// The SQL functions count a DBCLOB locator's value in double-byte
// characters, as CAST(... AS DBCLOB) makes it one: SUBSTR, LENGTH, POSSTR
// and LOCATE (the bytes "abcdwxyz" are the four characters ab, cd, wx, yz,
// which hexadecimal literals write).
TEST_F(CliEntryPoints, SqlFunctionsCountADbclobLocatorInCharacters) {
    CliSession s("ENTRYDB");
    // As in the test before, autocommit is off so that the two locators outlive the statement that
    // delivered them and serve all cases.
    ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    SQLHSTMT st = s.stmt(), use = s.stmt();
    ASSERT_EQ(execText(st, "SELECT GDOC, DOC FROM APP.ITEMS WHERE ID = 1"), SQL_SUCCESS);
    SQLINTEGER dbclob = 0, clob = 0;
    ASSERT_EQ(SQLBindCol(st, 1, SQL_C_DBCLOB_LOCATOR, &dbclob, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(st, 2, SQL_C_CLOB_LOCATOR, &clob, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
    // A null value marks a case that must fail with the given code. The type says which of the two
    // locators is bound.
    struct Case { const char* expression; SQLSMALLINT type; const char* value; int sqlcode; };
    // With the cast to DBCLOB, positions count the four characters, so SUBSTR from 2 for 2 is cdwx
    // and from 5 for 0 is the empty end, while 6 is outside. X'6477' are the bytes dw across two
    // characters, so 0. As a BLOB the same value has 8 bytes and SUBSTR from 2 for 2 is bc.
    const Case cases[] = {
        {"SUBSTR(CAST(? AS DBCLOB(1000)), 2, 2)", SQL_C_DBCLOB_LOCATOR, "cdwx", 0},
        {"SUBSTR(CAST(? AS DBCLOB), 4)", SQL_C_DBCLOB_LOCATOR, "yz", 0},
        {"SUBSTR(CAST(? AS DBCLOB), 5, 0)", SQL_C_DBCLOB_LOCATOR, "", 0},
        {"SUBSTR(CAST(? AS DBCLOB), 4, 2)", SQL_C_DBCLOB_LOCATOR, nullptr, -138},
        {"SUBSTR(CAST(? AS DBCLOB), 6, 0)", SQL_C_DBCLOB_LOCATOR, nullptr, -138},
        {"SUBSTR(CAST(? AS DBCLOB), 0, 1)", SQL_C_DBCLOB_LOCATOR, nullptr, -138},
        {"LENGTH(CAST(? AS DBCLOB(1000)))", SQL_C_DBCLOB_LOCATOR, "4", 0},
        {"POSSTR(CAST(? AS DBCLOB), X'7778')", SQL_C_DBCLOB_LOCATOR, "3", 0},
        {"POSSTR(CAST(? AS DBCLOB), X'6477')", SQL_C_DBCLOB_LOCATOR, "0", 0},
        {"LOCATE(X'797A', CAST(? AS DBCLOB))", SQL_C_DBCLOB_LOCATOR, "4", 0},
        {"LOCATE(X'6162', CAST(? AS DBCLOB), 2)", SQL_C_DBCLOB_LOCATOR, "0", 0},
        {"LOCATE(X'6364', CAST(? AS VARGRAPHIC(100)), 2)", SQL_C_DBCLOB_LOCATOR, "2", 0},
        // A character literal met with it is the graphic string of its
        // characters, none of which it holds.
        {"POSSTR(CAST(? AS DBCLOB), 'wx')", SQL_C_DBCLOB_LOCATOR, "0", 0},
        // Bytes of the same value without the cast; a CLOB counts characters.
        {"LENGTH(CAST(? AS BLOB))", SQL_C_DBCLOB_LOCATOR, "8", 0},
        {"SUBSTR(CAST(? AS BLOB), 2, 2)", SQL_C_DBCLOB_LOCATOR, "bc", 0},
        {"SUBSTR(CAST(? AS CLOB), 2, 2)", SQL_C_CLOB_LOCATOR, "12", 0},
        {"POSSTR(CAST(? AS CLOB), '9a')", SQL_C_CLOB_LOCATOR, "10", 0},
        {"LENGTH(CAST(? AS CLOB))", SQL_C_CLOB_LOCATOR, "16", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        SQLINTEGER loc = c.type == SQL_C_DBCLOB_LOCATOR ? dbclob : clob;
        // The marker is bound anew in each round, as the locator and its C type change from case
        // to case. The variable loc lives for the round, which covers the execution that reads it.
        ASSERT_EQ(SQLFreeStmt(use, SQL_RESET_PARAMS), SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(use, 1, SQL_PARAM_INPUT, c.type, SQL_CLOB, 0, 0, &loc, 0, nullptr), SQL_SUCCESS);
        SQLRETURN r = execText(use, std::string("SELECT ") + c.expression + " FROM RURORU.SYSDUMMY1");
        if (c.value) {
            ASSERT_EQ(r, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, use).text;
            EXPECT_EQ(allRows(use), std::vector<std::string>{c.value});
            continue;
        }
        // The error may come from the execution or from the first row, so a successful execution
        // is followed by a fetch, and either may deliver the expected code.
        if (r == SQL_SUCCESS) r = SQLFetch(use);
        EXPECT_EQ(r, SQL_ERROR);
        EXPECT_EQ(diag(SQL_HANDLE_STMT, use).native, c.sqlcode);
        // Unchecked: a cursor is open only if the execution succeeded. Closing it frees the handle
        // for the next case.
        SQLFreeStmt(use, SQL_CLOSE);
    }
    // A character literal cast to a graphic type is the graphic string of
    // its characters, counted the same way.
    ASSERT_EQ(execText(use, "SELECT POSSTR(CAST('abcdwxyz' AS DBCLOB), 'wx'), LENGTH(CAST('abcdwxyz' AS GRAPHIC(8))), "
                            "HEX(SUBSTR(CAST('abcdwxyz' AS DBCLOB), 3, 1)) FROM RURORU.SYSDUMMY1"),
              SQL_SUCCESS);
    // Here each letter is a character of its own, unlike the byte pairs above: w is the fifth, the
    // length is 8, and the third character c is 0063 in two bytes.
    EXPECT_EQ(allRows(use), std::vector<std::string>{"5|8|0063"});
}

}  // namespace
