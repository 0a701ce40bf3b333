// StoredFormTest.cpp - one stored form per column type, and binary data held
// as bytes wherever the typing calls a value binary.
//
// A value assigned to a character column (not bit data) or a CLOB is held
// as a text, binary data as the text of its bytes; a value assigned to a FOR
// BIT DATA column or a BLOB is held as bytes, a character string as its
// bytes, a CHAR(n) FOR BIT DATA one padded with X'20' to n.  So the
// columns' own comparisons, DISTINCT, GROUP BY, ORDER BY and string
// functions meet one kind of value, whatever form and road wrote it:
// INSERT ... VALUES, INSERT ... SELECT (a set operation, a view's column,
// CASE, COALESCE, NULLIF, the scalar MAX, SUBSTR, REPEAT, ||), UPDATE ...
// SET from a subquery, a host variable or parameter marker, a default.  Each
// form is written by embedded SQL, the call-level interface and zuradm into
// a table and the same table with an index on each column; its rows are read
// back by embedded SQL, the call-level interface and zuradm (an empty table
// of the same columns too), and the database file holds texts and blobs as
// the columns' types say.
//
// Then every expression the typing calls binary data (CHAR of it, REPEAT,
// ||, CAST ... FOR BIT DATA, NULLIF, the scalar MAX and MIN, COALESCE of it
// among character strings) is a blob to SQLite, so that it is compared,
// counted by DISTINCT and ordered by its bytes, nothing padded, on every
// road, with and without an index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CliCalls.h"
#include "CliColumn.h"
#include "UtilityCalls.h"
#include "ZuradmRun.h"

namespace {

using StoredForm = utiltest::ConnectedTwoDatabaseTest<int>;

// text with every {T} replaced by table and every {N} by n.
std::string filled(std::string text, const std::string& table, int n = 0) {
    for (size_t at; (at = text.find("{T}")) != std::string::npos;) text.replace(at, 3, table);
    for (size_t at; (at = text.find("{N}")) != std::string::npos;) text.replace(at, 3, std::to_string(n));
    return text;
}

// A query over {T} and its rows over a table of rows and over an empty one.
struct Read {
    const char* query;
    std::vector<std::string> rows, emptyRows;
};

// Each query over the tables of rows and the empty one, by embedded SQL, the
// call-level interface and zuradm (zuradm over the table without an index
// and the empty one): the rows.
void expectReads(esql::Module& m, CliSession& cli, const std::string& instance, const std::vector<Read>& reads,
                 const std::vector<std::string>& tables, const std::string& empty) {
    std::vector<std::string> all(tables);
    all.push_back(empty);
    for (const Read& r : reads)
        for (const std::string& table : all) {
            const std::string query = filled(r.query, table);
            SCOPED_TRACE(query);
            const std::vector<std::string>& rows = table == empty ? r.emptyRows : r.rows;
            EXPECT_EQ(utiltest::rowsOrCode(m, query), rows);
            ASSERT_EQ(m.commit().sqlcode, 0);
            EXPECT_EQ(cliColumn(cli, query), rows);
            if (table != tables.front() && table != empty) continue;
            const zurtest::ProcessResult run = zuradmtest::runZuradm({"sql", "TGT", "-"}, instance, query + "\n");
            std::string lines;
            for (const std::string& row : rows) lines += row + "\n";
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.out, lines);
            EXPECT_EQ(run.err, "");
        }
}

// An assignment form: its statements over {T}, which write the row N = {N}.
struct Form {
    const char* name;
    std::vector<const char*> statements;
};

// Writes each form by the three roads (rows N 1, 2 and 3) into each table,
// reads the rows back and looks at the stored values in the database file
// (each row as utiltest::tableRows shows it), then empties the tables.
void expectForms(esql::Module& m, CliSession& cli, const std::string& instance, const std::vector<Form>& forms,
                 const std::vector<std::string>& tables, const std::string& empty, const std::vector<Read>& reads,
                 const std::vector<std::string>& stored) {
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        for (const std::string& table : tables) {
            for (const char* s : f.statements) ASSERT_EQ(m.immediate(filled(s, table, 1)).sqlcode, 0) << s;
            ASSERT_EQ(m.commit().sqlcode, 0);
            for (const char* s : f.statements) ASSERT_EQ(cli.exec(filled(s, table, 2)), SQL_SUCCESS) << s;
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_COMMIT), SQL_SUCCESS);
            std::string script;
            for (const char* s : f.statements) script += filled(s, table, 3) + ";\n";
            const zurtest::ProcessResult run = zuradmtest::runZuradm({"sql", "TGT", "-"}, instance, script);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(utiltest::tableRows(instance, "TGT", table, "N"), stored) << table;
        }
        expectReads(m, cli, instance, reads, tables, empty);
        for (const std::string& table : tables) ASSERT_EQ(m.immediate("DELETE FROM " + table).sqlcode, 0);
        ASSERT_EQ(m.commit().sqlcode, 0);
    }
}

class StoredFormTables : public StoredForm {
protected:
    void SetUp() override {
        StoredForm::SetUp();
        const std::string columns = " (N INTEGER, C VARCHAR(8), CC CHAR(4), CL CLOB(10), B VARCHAR(4) FOR BIT DATA, "
                                    "FB CHAR(3) FOR BIT DATA, BL BLOB(8))";
        std::vector<std::string> make = {"CREATE TABLE KIV.SRC (K INTEGER, B VARCHAR(4) FOR BIT DATA, C VARCHAR(4))",
                                         "INSERT INTO KIV.SRC VALUES (1, X'31', '1')",
                                         "CREATE VIEW KIV.SRCV (A) AS SELECT B FROM KIV.SRC"};
        for (const char* table : {"KIV.W", "KIV.WI", "KIV.WE"})
            make.push_back(std::string("CREATE TABLE ") + table + columns);
        for (const char* column : {"C", "CC", "B", "FB", "BL"})
            make.push_back(std::string("CREATE INDEX KIV.WI_") + column + " ON KIV.WI (" + column + ")");
        ASSERT_EQ(utiltest::runAll(m, make).sqlcode, 0);
        ASSERT_EQ(m.commit().sqlcode, 0);
        cli_ = std::make_unique<CliSession>("TGT");
    }
    const std::vector<std::string> tables_ = {"KIV.W", "KIV.WI"};
    std::unique_ptr<CliSession> cli_;
};

// The stored rows of the three roads' rows: N and the six columns.
std::vector<std::string> storedRows(const std::string& columns) {
    std::vector<std::string> rows;
    for (int n = 1; n <= 3; ++n) rows.push_back("integer:" + std::to_string(n) + " | " + columns);
    return rows;
}

// Binary data assigned to a character column or a CLOB is the text of its
// bytes, on every road: '1' finds it, DISTINCT and GROUP BY make one value
// of it and the character string '1', the string functions take it.
TEST_F(StoredFormTables, BinaryDataAssignedToACharacterColumnIsItsText) {
    const std::vector<Form> forms = {
        {"a hexadecimal literal", {"INSERT INTO {T} (N, C, CC, CL) VALUES ({N}, X'31', X'31', X'31')"}},
        {"a FOR BIT DATA column", {"INSERT INTO {T} (N, C, CC, CL) SELECT {N}, B, B, B FROM KIV.SRC"}},
        {"a set operation",
         {"INSERT INTO {T} (N, C, CC, CL) SELECT {N}, B, B, B FROM KIV.SRC UNION SELECT {N}, X'31', X'31', X'31' "
          "FROM KIV.SRC"}},
        {"a derived table joined to VALUES",
         {"INSERT INTO {T} (N, C, CC, CL) SELECT {N}, X, X, X FROM (SELECT B AS X FROM KIV.SRC UNION VALUES "
          "(X'31')) S"}},
        {"COALESCE, SUBSTR and NULLIF",
         {"INSERT INTO {T} (N, C, CC, CL) SELECT {N}, COALESCE(B, C), SUBSTR(B, 1), NULLIF(B, X'00') FROM KIV.SRC"}},
        {"CASE, the scalar MAX and REPEAT",
         {"INSERT INTO {T} (N, C, CC, CL) SELECT {N}, CASE WHEN K = 1 THEN B ELSE C END, MAX(B, C), REPEAT(B, 1) "
          "FROM KIV.SRC"}},
        {"a view's column", {"INSERT INTO {T} (N, C, CC, CL) SELECT {N}, A, A, A FROM KIV.SRCV"}},
        {"||", {"INSERT INTO {T} (N, C, CC, CL) SELECT {N}, B || '', '' || B, B || X'' FROM KIV.SRC"}},
        {"UPDATE from a subquery",
         {"INSERT INTO {T} (N, C, CC, CL) VALUES ({N}, 'x', 'x', 'x')",
          "UPDATE {T} SET C = (SELECT B FROM KIV.SRC), CC = X'31', CL = (SELECT MAX(B, C) FROM KIV.SRC) WHERE N = {N}"}},
        {"a character literal", {"INSERT INTO {T} (N, C, CC, CL) VALUES ({N}, '1', '1', '1')"}},
    };
    const std::vector<Read> reads = {
        {"SELECT COUNT(*) FROM {T} WHERE C = '1' AND CC = '1' AND CL = '1'", {"3"}, {"0"}},
        {"SELECT COUNT(*) FROM {T} WHERE C IN ('1', 'x') AND CC IN ('1', 'x')", {"3"}, {"0"}},
        {"SELECT COUNT(DISTINCT C) || ' ' || COUNT(DISTINCT CC) FROM {T}", {"1 1"}, {"0 0"}},
        {"SELECT COUNT(*) FROM (SELECT C FROM {T} GROUP BY C) G", {"1"}, {"0"}},
        {"SELECT COUNT(*) FROM {T} WHERE UPPER(C) = '1' AND LOWER(CC) = '1' AND RTRIM(CL) = '1'", {"3"}, {"0"}},
        {"SELECT DISTINCT HEX(C) || ' ' || HEX(CC) || ' ' || HEX(CL) FROM {T}", {"31 31202020 31"}, {}},
        {"SELECT N FROM {T} WHERE C = (SELECT C FROM KIV.SRC) ORDER BY N", {"1", "2", "3"}, {}},
    };
    expectForms(m, *cli_, inst.path(), forms, tables_, "KIV.WE", reads,
                storedRows("text:'1' | text:'1   ' | text:'1' | null:NULL | null:NULL | null:NULL"));
}

// Empty binary data assigned to a character column or a CLOB is the empty
// string (into a CHAR(4) four blanks), never NULL, on every road: NOT NULL
// columns take it whatever the rows, '' finds it, IS NULL does not.
TEST_F(StoredFormTables, EmptyBinaryDataAssignedToACharacterColumnIsTheEmptyString) {
    const std::vector<std::string> tables = {"KIV.ZN", "KIV.ZNI"};
    std::vector<std::string> make = {"CREATE TABLE KIV.Z (K INTEGER, B VARCHAR(4) FOR BIT DATA, BN VARCHAR(4) FOR BIT DATA)",
                                     "INSERT INTO KIV.Z VALUES (1, X'', NULL)"};
    for (const char* table : {"KIV.ZN", "KIV.ZNI", "KIV.ZNE"}) {
        make.push_back(std::string("CREATE TABLE ") + table +
                       " (N INTEGER, C VARCHAR(8) NOT NULL, CC CHAR(4) NOT NULL, CL CLOB(10) NOT NULL)");
        make.push_back(std::string("CREATE PROCEDURE ") + table + "_P (IN N INTEGER, IN A VARCHAR(4) FOR BIT DATA) " +
                       "LANGUAGE SQL INSERT INTO " + table + " VALUES (N, A, A, A)");
    }
    for (const char* column : {"C", "CC"})
        make.push_back(std::string("CREATE INDEX KIV.ZNI_") + column + " ON KIV.ZNI (" + column + ")");
    ASSERT_EQ(utiltest::runAll(m, make).sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    const std::vector<Form> forms = {
        {"a hexadecimal literal", {"INSERT INTO {T} VALUES ({N}, X'', X'', X'')"}},
        {"VALUES of several rows",
         {"INSERT INTO {T} VALUES ({N}, X'', X'', X''), (-{N}, '', X'', '')", "DELETE FROM {T} WHERE N < 0"}},
        {"a FOR BIT DATA column", {"INSERT INTO {T} SELECT {N}, B, B, B FROM KIV.Z"}},
        {"SUBSTR and ||", {"INSERT INTO {T} SELECT {N}, SUBSTR(X'31', 2), SUBSTR(B, 1), B || X'' FROM KIV.Z"}},
        {"'' in COALESCE, VALUE and CASE of binary data",
         {"INSERT INTO {T} SELECT {N}, COALESCE(BN, ''), VALUE(BN, ''), CASE WHEN K = 1 THEN '' ELSE BN END "
          "FROM KIV.Z"}},
        {"UPDATE from a subquery",
         {"INSERT INTO {T} VALUES ({N}, 'x', 'x', 'x')",
          "UPDATE {T} SET C = (SELECT B FROM KIV.Z), CC = (SELECT B FROM KIV.Z), CL = (SELECT B FROM KIV.Z) "
          "WHERE N = {N}"}},
        {"a procedure's parameter", {"CALL {T}_P({N}, X'')"}},
    };
    const std::vector<Read> reads = {
        {"SELECT COUNT(*) FROM {T} WHERE C = '' AND CC = '' AND CL = ''", {"3"}, {"0"}},
        {"SELECT COUNT(*) FROM {T} WHERE C IS NULL OR CC IS NULL OR CL IS NULL", {"0"}, {"0"}},
        {"SELECT DISTINCT LENGTH(C) || ' ' || HEX(CC) || ' ' || LENGTH(CL) FROM {T}", {"0 20202020 0"}, {}},
    };
    expectForms(m, *cli_, inst.path(), forms, tables, "KIV.ZNE", reads, storedRows("text:'' | text:'    ' | text:''"));

    // An empty BLOB host variable and an empty marker bound as binary data.
    struct {
        uint32_t len = 0;
        char data[4] = {};
    } blob;
    int32_t n = 1;
    ASSERT_EQ(m.prepare(2, "INSERT INTO KIV.ZN VALUES (?, ?, ?, ?)").sqlcode, 0);
    ASSERT_EQ(m.execute(2, {esql::var(&n, SQL_TYP_INTEGER, 4), esql::var(&blob, SQL_TYP_BLOB, 4),
                            esql::var(&blob, SQL_TYP_BLOB, 4), esql::var(&blob, SQL_TYP_BLOB, 4)})
                  .sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    SQLHSTMT st = cli_->stmt();
    std::string text = "INSERT INTO KIV.ZN VALUES (?, ?, ?, ?)";
    ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_SUCCESS);
    SQLINTEGER two = 2;
    SQLLEN none = 0;
    char bytes[1] = {};
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &two, 0, nullptr);
    for (SQLUSMALLINT k = 2; k <= 4; ++k)
        SQLBindParameter(st, k, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 4, 0, bytes, 0, &none);
    ASSERT_EQ(SQLExecute(st), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli_->dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(utiltest::tableRows(inst.path(), "TGT", "KIV.ZN", "N"),
              (std::vector<std::string>{"integer:1 | text:'' | text:'    ' | text:''",
                                        "integer:2 | text:'' | text:'    ' | text:''"}));
}

// A character string (a literal, a column, an expression, a set operation,
// an UPDATE's subquery) assigned to a FOR BIT DATA column or a BLOB is its
// bytes, a CHAR(3) FOR BIT DATA one padded with X'20': X'31' finds it,
// DISTINCT and GROUP BY make one value of it and X'31'.
TEST_F(StoredFormTables, ACharacterStringAssignedToBinaryDataIsItsBytes) {
    const std::vector<Form> forms = {
        {"a character literal", {"INSERT INTO {T} (N, B, FB, BL) VALUES ({N}, '1', '1', '1')"}},
        {"a character column", {"INSERT INTO {T} (N, B, FB, BL) SELECT {N}, C, C, C FROM KIV.SRC"}},
        {"character expressions",
         {"INSERT INTO {T} (N, B, FB, BL) SELECT {N}, UPPER(C), C || '', SUBSTR(C, 1) FROM KIV.SRC"}},
        {"a set operation of character strings",
         {"INSERT INTO {T} (N, B, FB, BL) SELECT {N}, C, C, C FROM KIV.SRC UNION SELECT {N}, '1', '1', '1' "
          "FROM KIV.SRC"}},
        {"UPDATE from a subquery",
         {"INSERT INTO {T} (N, B, FB, BL) VALUES ({N}, X'00', X'00', X'00')",
          "UPDATE {T} SET B = '1', FB = (SELECT C FROM KIV.SRC), BL = (SELECT C FROM KIV.SRC) WHERE N = {N}"}},
        {"a hexadecimal literal", {"INSERT INTO {T} (N, B, FB, BL) VALUES ({N}, X'31', X'31', X'31')"}},
        {"a FOR BIT DATA column", {"INSERT INTO {T} (N, B, FB, BL) SELECT {N}, B, B, B FROM KIV.SRC"}},
    };
    const std::vector<Read> reads = {
        {"SELECT COUNT(*) FROM {T} WHERE B = X'31' AND FB = X'312020' AND BL = X'31'", {"3"}, {"0"}},
        {"SELECT COUNT(*) FROM {T} WHERE B = '1' AND FB = '1  ' AND BL IN (X'31', X'32')", {"3"}, {"0"}},
        {"SELECT COUNT(*) FROM {T} WHERE FB = '1'", {"0"}, {"0"}},
        {"SELECT COUNT(DISTINCT B) || ' ' || COUNT(DISTINCT FB) FROM {T}", {"1 1"}, {"0 0"}},
        {"SELECT COUNT(*) FROM (SELECT FB FROM {T} GROUP BY FB) G", {"1"}, {"0"}},
        {"SELECT COUNT(*) FROM (SELECT DISTINCT B FROM {T}) D", {"1"}, {"0"}},
        {"SELECT DISTINCT HEX(B) || ' ' || HEX(FB) || ' ' || HEX(BL) || ' ' || LENGTH(FB) FROM {T}",
         {"31 312020 31 3"},
         {}},
    };
    expectForms(m, *cli_, inst.path(), forms, tables_, "KIV.WE", reads,
                storedRows("null:NULL | null:NULL | null:NULL | blob:X'31' | blob:X'312020' | blob:X'31'"));
}

// A FOR BIT DATA column written by character strings and by bytes is
// ordered by its bytes (SQLite would put every text before every blob).
TEST_F(StoredFormTables, ABinaryColumnIsOrderedByItsBytes) {
    for (const std::string& table : tables_)
        ASSERT_EQ(m.immediate("INSERT INTO " + table + " (N, B, FB) VALUES (1, X'31', X'31'), (2, '2', '2'), "
                              "(3, X'33', X'33'), (4, '0', '0'), (5, '1', '1 ')")
                      .sqlcode,
                  0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    expectReads(m, *cli_, inst.path(),
                {{"SELECT HEX(B) FROM {T} ORDER BY B, N", {"30", "31", "31", "32", "33"}, {}},
                 {"SELECT N FROM {T} ORDER BY FB DESC, N", {"3", "2", "1", "5", "4"}, {}},
                 {"SELECT HEX(B) || ' ' || COUNT(*) FROM {T} GROUP BY B ORDER BY B", {"30 1", "31 2", "32 1", "33 1"}, {}},
                 {"SELECT N FROM {T} WHERE B > X'31' ORDER BY N", {"2", "3"}, {}}},
                tables_, "KIV.WE");
}

// A default is stored as the column's type holds it: a hexadecimal literal
// in a character column as its text, a character string in a FOR BIT DATA
// column or a BLOB as its bytes, whether the INSERT leaves the column out
// or names DEFAULT.
TEST_F(StoredFormTables, ADefaultIsStoredInTheColumnsForm) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.D (N INTEGER, C VARCHAR(8) DEFAULT X'31', B VARCHAR(4) FOR BIT "
                                   "DATA DEFAULT '1', FB CHAR(3) FOR BIT DATA DEFAULT '1', BL BLOB(8) DEFAULT '1')",
                                   "INSERT INTO KIV.D (N) VALUES (1)",
                                   "INSERT INTO KIV.D VALUES (2, DEFAULT, DEFAULT, DEFAULT, DEFAULT)",
                                   "INSERT INTO KIV.D (N) VALUES (3)",
                                   "UPDATE KIV.D SET C = DEFAULT, B = DEFAULT, FB = DEFAULT, BL = DEFAULT WHERE N = 3"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    EXPECT_EQ(utiltest::tableRows(inst.path(), "TGT", "KIV.D", "N"),
              storedRows("text:'1' | blob:X'31' | blob:X'312020' | blob:X'31'"));
    EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT COUNT(*) FROM KIV.D WHERE C = '1' AND B = X'31' AND FB = X'312020' "
                                      "AND BL = X'31'"),
              std::vector<std::string>{"3"});
}

// A special register default of a FOR BIT DATA column or a BLOB (USER,
// CURRENT DATE, CURRENT TIMESTAMP) is stored as the register written out
// in an INSERT stores it, bytes, a CHAR(n) one padded with X'20' to n, on
// every road that takes the default: the column left out of INSERT ...
// VALUES, INSERT ... SELECT, import, load of a file or a cursor, DEFAULT
// written, and the rows an ALTER TABLE ... ADD COLUMN gives.
TEST_F(StoredFormTables, ARegisterDefaultIsStoredInTheColumnsForm) {
    const std::string columns = "U CHAR(12) FOR BIT DATA DEFAULT USER, V VARCHAR(12) FOR BIT DATA DEFAULT USER, "
                                "D CHAR(12) FOR BIT DATA DEFAULT CURRENT DATE, "
                                "TS CHAR(30) FOR BIT DATA DEFAULT CURRENT TIMESTAMP, BL BLOB(20) DEFAULT USER";
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.DR (N INTEGER, " + columns + ")",
                                   "INSERT INTO KIV.DR (N) VALUES (1)",
                                   "INSERT INTO KIV.DR VALUES (2, DEFAULT, DEFAULT, DEFAULT, DEFAULT, DEFAULT)",
                                   "INSERT INTO KIV.DR (N) SELECT 3 FROM KIV.SRC",
                                   "INSERT INTO KIV.DR VALUES (4, USER, USER, CURRENT DATE, CURRENT TIMESTAMP, USER)",
                                   "CREATE TABLE KIV.DA (N INTEGER)", "INSERT INTO KIV.DA VALUES (1)",
                                   "ALTER TABLE KIV.DA ADD COLUMN U CHAR(12) FOR BIT DATA DEFAULT USER",
                                   "INSERT INTO KIV.DA (N) VALUES (2)"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    utiltest::ExportCall ex;
    ex.file = files + "n.ixf";
    ex.select = "SELECT K + 4 FROM KIV.SRC";
    ex.msgFile = files + "export.msg";
    ASSERT_EQ(ex.run().sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    utiltest::ImportCall im = utiltest::importCall(ex.file, "INSERT INTO KIV.DR (N)", files);
    ASSERT_EQ(im.run().sqlcode, 0) << zurtest::readFile(im.msgFile);
    utiltest::LoadCall l = utiltest::loadCall(ex.file, "INSERT INTO KIV.DR (N)", files);
    ASSERT_EQ(l.run().sqlcode, 0) << zurtest::readFile(l.msgFile);
    utiltest::LoadCall cursor = utiltest::loadCall("", "INSERT INTO KIV.DR (N)", files);
    cursor.select = "SELECT K + 5 FROM KIV.SRC";
    ASSERT_EQ(cursor.run().sqlcode, 0) << zurtest::readFile(cursor.msgFile);
    ASSERT_EQ(m.commit().sqlcode, 0);
    // Every value stored is bytes, as row 4's registers written out are.
    for (const char* table : {"KIV.DR", "KIV.DA"})
        for (const std::string& row : utiltest::tableRows(inst.path(), "TGT", table, "N"))
            EXPECT_EQ(row.find("text:"), std::string::npos) << table << ": " << row;
    EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT N || ' ' || LENGTH(U) || ' ' || HEX(SUBSTR(D, 11)) || ' ' || "
                                      "LENGTH(TS) FROM KIV.DR ORDER BY N"),
              (std::vector<std::string>{"1 12 2020 30", "2 12 2020 30", "3 12 2020 30", "4 12 2020 30",
                                        "5 12 2020 30", "5 12 2020 30", "6 12 2020 30"}));
    EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT COUNT(DISTINCT U) || ' ' || COUNT(DISTINCT V) || ' ' || "
                                      "COUNT(DISTINCT BL) || ' ' || COUNT(DISTINCT D) FROM KIV.DR"),
              std::vector<std::string>{"1 1 1 1"});
    EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT COUNT(*) FROM KIV.DR WHERE U = (SELECT U FROM KIV.DR WHERE N = 4) AND "
                                      "V = USER AND HEX(BL) = HEX(USER)"),
              std::vector<std::string>{"7"});
    EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT N || ' ' || HEX(U) FROM KIV.DA ORDER BY N"),
              (std::vector<std::string>{"1 " + utiltest::rowsOrCode(m, "SELECT HEX(U) FROM KIV.DR WHERE N = 4")[0],
                                        "2 " + utiltest::rowsOrCode(m, "SELECT HEX(U) FROM KIV.DR WHERE N = 4")[0]}));
}

// Import and load store a CHAR(n) FOR BIT DATA value padded with X'20' to
// n, as an assignment does.
TEST_F(StoredFormTables, ImportAndLoadPadABitDataCharValue) {
    ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.U (K INTEGER, FB CHAR(3) FOR BIT DATA)",
                                   "CREATE TABLE KIV.UL (K INTEGER, FB CHAR(3) FOR BIT DATA)"})
                  .sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    utiltest::ExportCall ex;
    ex.file = files + "b.ixf";
    ex.select = "SELECT K, B FROM KIV.SRC";
    ex.msgFile = files + "export.msg";
    ASSERT_EQ(ex.run().sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    EXPECT_EQ(utiltest::importAndLoad(ex.file, "\"KIV\".\"U\"", "\"KIV\".\"UL\"", files), "");
    for (const char* table : {"KIV.U", "KIV.UL"})
        EXPECT_EQ(utiltest::tableRows(inst.path(), "TGT", table, "K"),
                  std::vector<std::string>{"integer:1 | blob:X'312020'"})
            << table;
}

// A host variable or parameter marker assigned to a FOR BIT DATA column is
// stored as its bytes, and a CHAR host variable holding those bytes finds
// the row it wrote, by embedded SQL and the call-level interface.
TEST_F(StoredFormTables, AHostVariableWritesAndFindsBinaryData) {
    const std::string insert = "INSERT INTO KIV.W (N, C, B, FB) VALUES (?, ?, ?, ?)";
    ASSERT_EQ(m.prepare(2, insert).sqlcode, 0);
    int32_t n = 1;
    char c[1] = {'1'};
    ASSERT_EQ(m.execute(2, {esql::var(&n, SQL_TYP_INTEGER, 4), esql::var(c, SQL_TYP_CHAR, 1),
                            esql::var(c, SQL_TYP_CHAR, 1), esql::var(c, SQL_TYP_CHAR, 1)})
                  .sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    SQLHSTMT st = cli_->stmt();
    std::string text = insert;
    ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_SUCCESS);
    SQLINTEGER two = 2;
    SQLLEN one = 1;
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &two, 0, nullptr);
    for (SQLUSMALLINT k = 2; k <= 4; ++k)
        SQLBindParameter(st, k, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 1, 0, c, 1, &one);
    ASSERT_EQ(SQLExecute(st), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli_->dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(utiltest::tableRows(inst.path(), "TGT", "KIV.W", "N"),
              (std::vector<std::string>{
                  "integer:1 | text:'1' | null:NULL | null:NULL | blob:X'31' | blob:X'312020' | null:NULL",
                  "integer:2 | text:'1' | null:NULL | null:NULL | blob:X'31' | blob:X'312020' | null:NULL"}));
    // The rows a CHAR host variable of those bytes finds.
    const std::string query = "SELECT N FROM KIV.W WHERE B = ? AND C = ? ORDER BY N";
    ASSERT_EQ(m.prepare(3, query).sqlcode, 0);
    ASSERT_EQ(m.open(3, {esql::var(c, SQL_TYP_CHAR, 1), esql::var(c, SQL_TYP_CHAR, 1)}).sqlcode, 0);
    std::vector<std::string> found;
    for (int32_t row = 0; m.fetch(3, {esql::var(&row, SQL_TYP_INTEGER, 4)}).sqlcode == 0;)
        found.push_back(std::to_string(row));
    ASSERT_EQ(m.close(3).sqlcode, 0);
    EXPECT_EQ(found, (std::vector<std::string>{"1", "2"}));
    st = cli_->stmt();
    text = query;
    ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_SUCCESS);
    for (SQLUSMALLINT k = 1; k <= 2; ++k)
        SQLBindParameter(st, k, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 1, 0, c, 1, &one);
    ASSERT_EQ(SQLExecute(st), SQL_SUCCESS);
    SQLINTEGER row = 0;
    SQLBindCol(st, 1, SQL_C_LONG, &row, 0, nullptr);
    found.clear();
    while (SQLFetch(st) == SQL_SUCCESS) found.push_back(std::to_string(row));
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    EXPECT_EQ(found, (std::vector<std::string>{"1", "2"}));
}

// The outcome of statement over each table with every marker given bytes as
// binary data: a BLOB host variable (embedded SQL) and a parameter bound
// SQL_C_BINARY (the call-level interface): a query's rows (its first
// column, an INTEGER), else the count of rows changed, each road's.
std::vector<std::string> withBinaryMarkers(esql::Module& m, CliSession& cli, const std::string& statement,
                                           const std::string& bytes) {
    const size_t markers = static_cast<size_t>(std::count(statement.begin(), statement.end(), '?'));
    const bool query = statement.rfind("SELECT", 0) == 0;
    std::vector<std::string> out;
    struct {
        uint32_t len;
        char data[8];
    } blob{};
    blob.len = static_cast<uint32_t>(bytes.size());
    std::memcpy(blob.data, bytes.data(), bytes.size());
    std::vector<sqla_setdata_list> in(markers, esql::var(&blob, SQL_TYP_BLOB, 8));
    if (m.prepare(2, statement).sqlcode != 0) return {"prepare failed"};
    if (query) {
        if (m.open(2, in).sqlcode != 0) return {"open failed"};
        for (int32_t row = 0; m.fetch(2, {esql::var(&row, SQL_TYP_INTEGER, 4)}).sqlcode == 0;)
            out.push_back("esql " + std::to_string(row));
        m.close(2);
    } else {
        const sqlca ca = m.execute(2, in);
        out.push_back("esql " + std::to_string(ca.sqlcode) + " " + std::to_string(ca.sqlerrd[2]));
    }
    m.commit();
    SQLHSTMT st = cli.stmt();
    std::string text = statement;
    SQLLEN length = static_cast<SQLLEN>(bytes.size());
    std::string buffer = bytes;
    if (SQLPrepare(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS) != SQL_SUCCESS) return {"cli prepare failed"};
    for (SQLUSMALLINT k = 1; k <= markers; ++k)
        SQLBindParameter(st, k, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 8, 0, buffer.data(), 0, &length);
    const SQLRETURN rc = SQLExecute(st);
    if (query) {
        SQLINTEGER row = 0;
        SQLBindCol(st, 1, SQL_C_LONG, &row, 0, nullptr);
        while (SQLFetch(st) == SQL_SUCCESS) out.push_back("cli " + std::to_string(row));
    } else {
        SQLLEN changed = -1;
        SQLRowCount(st, &changed);
        out.push_back("cli " + std::to_string(rc) + " " + std::to_string(changed));
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_COMMIT);
    return out;
}

// Binary data given for a marker that meets a character column or
// expression is the character string the marker is typed as, the text of
// its bytes: a program that writes rows with a binary variable finds,
// updates and deletes them with the same binding, with and without an
// index, on both roads; met with bit data it is read as its bytes.
TEST_F(StoredFormTables, ABinaryVariableFindsTheCharacterRowsItWrote) {
    const std::string one = "1";
    for (const std::string& table : tables_) {
        SCOPED_TRACE(table);
        ASSERT_EQ(m.immediate("INSERT INTO " + table + " (N, C) VALUES (3, 'x')").sqlcode, 0);
        ASSERT_EQ(m.commit().sqlcode, 0);
        EXPECT_EQ(withBinaryMarkers(m, *cli_, "INSERT INTO " + table + " (N, C, CC, CL, B, BL) VALUES (1, ?, ?, ?, ?, ?)", one),
                  (std::vector<std::string>{"esql 0 1", "cli 0 1"}));
        // (Each road wrote a row 1.)
        const std::vector<std::string> both = {"esql 1", "esql 1", "cli 1", "cli 1"};
        for (const char* query :
             {"SELECT N FROM {T} WHERE C = ? ORDER BY N", "SELECT N FROM {T} WHERE CC = ? ORDER BY N",
              "SELECT N FROM {T} WHERE CL = ? ORDER BY N", "SELECT N FROM {T} WHERE C IN (?, 'y') ORDER BY N",
              "SELECT N FROM {T} WHERE C BETWEEN ? AND ? ORDER BY N", "SELECT N FROM {T} WHERE RTRIM(CC) = ? ORDER BY N",
              "SELECT N FROM {T} WHERE B = ? AND BL = ? ORDER BY N", "SELECT N FROM {T} WHERE C = ? AND B = ? ORDER BY N"})
            EXPECT_EQ(withBinaryMarkers(m, *cli_, filled(query, table), one), both) << query;
        EXPECT_EQ(withBinaryMarkers(m, *cli_, filled("SELECT N FROM {T} WHERE C = ? ORDER BY N", table), "1 "),
                  both);
        EXPECT_EQ(withBinaryMarkers(m, *cli_, filled("SELECT N FROM {T} WHERE B = ? ORDER BY N", table), "1 "),
                  std::vector<std::string>{});
        EXPECT_EQ(withBinaryMarkers(m, *cli_, filled("UPDATE {T} SET N = N + 10 WHERE C = ?", table), one),
                  (std::vector<std::string>{"esql 0 2", "cli 0 2"}));
        EXPECT_EQ(withBinaryMarkers(m, *cli_, filled("DELETE FROM {T} WHERE CL = ?", table), one),
                  (std::vector<std::string>{"esql 0 2", "cli 100 0"}));
        EXPECT_EQ(utiltest::rowsOrCode(m, filled("SELECT N FROM {T}", table)), std::vector<std::string>{"3"});
    }
}

// The hexadecimal literal of bytes (X'...').
std::string hexLiteral(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "X'";
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out + "'";
}

// Executes the prepared statement st with its markers bound and appends
// "cli N" for each row's first column, or the message text, to out.
void executedRows(SQLHSTMT st, std::vector<std::string>& out) {
    if (SQLExecute(st) != SQL_SUCCESS) {
        out.push_back("cli execute: " + diag(SQL_HANDLE_STMT, st).text);
        return;
    }
    SQLINTEGER row = 0;
    SQLBindCol(st, 1, SQL_C_LONG, &row, 0, nullptr);
    SQLRETURN rc;
    while ((rc = SQLFetch(st)) == SQL_SUCCESS) out.push_back("cli " + std::to_string(row));
    if (rc != SQL_NO_DATA) out.push_back("cli fetch: " + diag(SQL_HANDLE_STMT, st).text);
}

// The rows a query finds through the call-level interface with every one
// of its markers given value as C type cType (SQL type sqlType): "cli N" for
// each row's first column, or the message text, appended to out.
void cliMarkerRows(CliSession& cli, const std::string& query, const std::string& value, SQLSMALLINT cType,
                   SQLSMALLINT sqlType, size_t markers, std::vector<std::string>& out) {
    SQLHSTMT st = cli.stmt();
    std::string statement = query, buffer = value;
    SQLLEN length = static_cast<SQLLEN>(value.size());
    if (SQLPrepare(st, reinterpret_cast<SQLCHAR*>(statement.data()), SQL_NTS) != SQL_SUCCESS) {
        out.push_back("cli prepare: " + diag(SQL_HANDLE_STMT, st).text);
    } else {
        for (SQLUSMALLINT k = 1; k <= markers; ++k)
            SQLBindParameter(st, k, SQL_PARAM_INPUT, cType, sqlType, 8, 0, buffer.data(), 0, &length);
        executedRows(st, out);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_COMMIT);
}

// The outcome of query with every marker given bytes as binary data, each
// road's: embedded SQL (a BLOB host variable) and the call-level interface
// (SQL_C_BINARY), its rows (the first column, an INTEGER) or its message
// text, at prepare, at open or execute, or at the first fetch; then zuradm's
// output of the query with the hexadecimal literal of the bytes for each
// marker.
std::vector<std::string> binaryMarkerOutcome(esql::Module& m, CliSession& cli, const std::string& instance,
                                             const std::string& query, const std::string& bytes) {
    const size_t markers = static_cast<size_t>(std::count(query.begin(), query.end(), '?'));
    std::vector<std::string> out;
    auto text = [](const sqlca& ca) {
        char t[512] = {};
        sqlaintp_api(t, sizeof t, 0, nullptr, &ca);
        return std::string(t);
    };
    struct {
        uint32_t len;
        char data[8];
    } blob{};
    blob.len = static_cast<uint32_t>(bytes.size());
    std::memcpy(blob.data, bytes.data(), bytes.size());
    const std::vector<sqla_setdata_list> in(markers, esql::var(&blob, SQL_TYP_BLOB, 8));
    if (sqlca ca = m.prepare(2, query); ca.sqlcode != 0) {
        out.push_back("esql prepare: " + text(ca));
    } else if (ca = m.open(2, in); ca.sqlcode != 0) {
        out.push_back("esql open: " + text(ca));
    } else {
        int32_t row = 0;
        for (; (ca = m.fetch(2, {esql::var(&row, SQL_TYP_INTEGER, 4)})).sqlcode == 0;)
            out.push_back("esql " + std::to_string(row));
        if (ca.sqlcode != 100) out.push_back("esql fetch: " + text(ca));
        m.close(2);
    }
    m.commit();
    cliMarkerRows(cli, query, bytes, SQL_C_BINARY, SQL_VARBINARY, markers, out);
    std::string literal = query;
    for (size_t at; (at = literal.find('?')) != std::string::npos;) literal.replace(at, 1, hexLiteral(bytes));
    const zurtest::ProcessResult run = zuradmtest::runZuradm({"sql", "TGT", "-"}, instance, literal + "\n");
    out.push_back("zuradm " + run.out + run.err);
    return out;
}

// A marker's value given in one of four forms: 'b' bytes as binary data (a
// BLOB host variable, SQL_C_BINARY), 'c' characters (a VARCHAR host
// variable, SQL_C_CHAR), 'g' characters of one byte as a graphic string (a
// VARGRAPHIC host variable, a character buffer of their UTF-16 bytes given
// SQL_VARGRAPHIC), 'i' an INTEGER (an INTEGER host variable, SQL_C_LONG);
// its literal is X'...', '...', G'...' or the number.
struct MarkerValue {
    char form;
    std::string value;
    std::string literal() const {
        return form == 'b' ? hexLiteral(value) : form == 'c' ? "'" + value + "'" : form == 'g' ? "G'" + value + "'" : value;
    }
    // The bytes a host variable holds: of a graphic string UTF-16, two a character.
    std::string bytes() const {
        if (form != 'g') return value;
        std::string out;
        for (char ch : value) out += std::string(1, '\0') + ch;
        return out;
    }
};

// The outcome of query with its markers given values, each road's, as
// binaryMarkerOutcome shows it; zuradm runs the query with each value's
// literal in its marker's place.
std::vector<std::string> markerOutcome(esql::Module& m, CliSession& cli, const std::string& instance,
                                       const std::string& query, const std::vector<MarkerValue>& values) {
    std::vector<std::string> out;
    auto text = [](const sqlca& ca) {
        char t[512] = {};
        sqlaintp_api(t, sizeof t, 0, nullptr, &ca);
        return std::string(t);
    };
    struct Blob {
        uint32_t len;
        char data[8];
    };
    struct Varying {
        uint16_t len;
        char data[8];
    };
    std::vector<Blob> blobs(values.size());
    std::vector<Varying> texts(values.size());
    std::vector<int32_t> numbers(values.size());
    std::vector<sqla_setdata_list> in;
    for (size_t k = 0; k < values.size(); ++k) {
        const MarkerValue& v = values[k];
        if (v.form == 'b') {
            blobs[k].len = static_cast<uint32_t>(v.value.size());
            std::memcpy(blobs[k].data, v.value.data(), v.value.size());
            in.push_back(esql::var(&blobs[k], SQL_TYP_BLOB, 8));
        } else if (v.form == 'c' || v.form == 'g') {
            const std::string b = v.bytes();
            texts[k].len = static_cast<uint16_t>(v.form == 'g' ? b.size() / 2 : b.size());  // (characters)
            std::memcpy(texts[k].data, b.data(), b.size());
            in.push_back(esql::var(&texts[k], v.form == 'g' ? SQL_TYP_VARGRAPH : SQL_TYP_VARCHAR, v.form == 'g' ? 4 : 8));
        } else {
            numbers[k] = std::stoi(v.value);
            in.push_back(esql::var(&numbers[k], SQL_TYP_INTEGER, 4));
        }
    }
    if (sqlca ca = m.prepare(2, query); ca.sqlcode != 0) {
        out.push_back("esql prepare: " + text(ca));
    } else if (ca = m.open(2, in); ca.sqlcode != 0) {
        out.push_back("esql open: " + text(ca));
    } else {
        int32_t row = 0;
        for (; (ca = m.fetch(2, {esql::var(&row, SQL_TYP_INTEGER, 4)})).sqlcode == 0;)
            out.push_back("esql " + std::to_string(row));
        if (ca.sqlcode != 100) out.push_back("esql fetch: " + text(ca));
        m.close(2);
    }
    m.commit();
    SQLHSTMT st = cli.stmt();
    std::string statement = query;
    std::vector<std::string> buffers(values.size());
    std::vector<SQLLEN> lengths(values.size());
    if (SQLPrepare(st, reinterpret_cast<SQLCHAR*>(statement.data()), SQL_NTS) != SQL_SUCCESS) {
        out.push_back("cli prepare: " + diag(SQL_HANDLE_STMT, st).text);
    } else {
        for (size_t k = 0; k < values.size(); ++k) {
            const auto number = static_cast<SQLUSMALLINT>(k + 1);
            buffers[k] = values[k].bytes();
            lengths[k] = static_cast<SQLLEN>(buffers[k].size());
            if (values[k].form == 'b')
                SQLBindParameter(st, number, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 8, 0, buffers[k].data(), 0,
                                 &lengths[k]);
            else if (values[k].form == 'c' || values[k].form == 'g')
                SQLBindParameter(st, number, SQL_PARAM_INPUT, SQL_C_CHAR,
                                 values[k].form == 'g' ? SQL_VARGRAPHIC : SQL_VARCHAR, 8, 0, buffers[k].data(), 0,
                                 &lengths[k]);
            else
                SQLBindParameter(st, number, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &numbers[k], 0, nullptr);
        }
        executedRows(st, out);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLEndTran(SQL_HANDLE_DBC, cli.dbc, SQL_COMMIT);
    std::string literal = query;
    for (const MarkerValue& v : values) {
        const size_t at = literal.find('?');
        if (at == std::string::npos) break;
        literal.replace(at, 1, v.literal());
    }
    const zurtest::ProcessResult run = zuradmtest::runZuradm({"sql", "TGT", "-"}, instance, literal + "\n");
    out.push_back("zuradm " + run.out + run.err);
    return out;
}

// Each road's outcome of a refusal, with text, at prepare for the literal.
std::vector<std::string> refusedOnEveryRoad(const std::string& esqlStep, const std::string& cliStep,
                                            const std::string& text) {
    return {"esql " + esqlStep + ": " + text, "cli " + cliStep + ": " + text, "zuradm " + text + "\n"};
}

// A marker is typed by its place in the statement, wherever it stands: one
// that a CASE, COALESCE (VALUE), NULLIF, the scalar MAX or MIN, SUBSTR,
// LEFT, RIGHT or a subquery's select list makes a character string takes
// binary data as the text of its bytes, so it finds the rows that a
// character string of those bytes and the hexadecimal literal find, and
// UPDATE and DELETE with it change them, on both roads, with and without an
// index.
TEST_F(StoredFormTables, ABinaryMarkerInACharacterExpressionIsTheTextOfItsBytes) {
    for (const std::string& table : tables_) {
        SCOPED_TRACE(table);
        ASSERT_EQ(m.immediate("INSERT INTO " + table + " (N, C, B) VALUES (1, 'ab', X'6162'), (2, 'zz', X'6162'), "
                              "(3, 'ab', X'7A7A')").sqlcode,
                  0);
        ASSERT_EQ(m.commit().sqlcode, 0);
        const std::vector<std::string> oneAndThree = {"esql 1", "esql 3", "cli 1", "cli 3", "zuradm 1\n3\n"};
        for (const char* query : {
                 "SELECT N FROM {T} WHERE C = COALESCE(?, 'x') ORDER BY N",
                 "SELECT N FROM {T} WHERE COALESCE(?, C) = C ORDER BY N",
                 "SELECT N FROM {T} WHERE VALUE(?, C) = C ORDER BY N",
                 "SELECT N FROM {T} WHERE NULLIF(C, ?) IS NULL ORDER BY N",
                 "SELECT N FROM {T} WHERE NULLIF(?, C) IS NULL ORDER BY N",
                 "SELECT N FROM {T} WHERE C = CASE WHEN N > 0 THEN ? ELSE 'x' END ORDER BY N",
                 "SELECT N FROM {T} WHERE C = CASE WHEN N > 0 THEN ? END ORDER BY N",
                 "SELECT N FROM {T} WHERE C = SUBSTR(?, 1) ORDER BY N",
                 "SELECT N FROM {T} WHERE C = MAX(?, 'a') ORDER BY N",
                 "SELECT N FROM {T} WHERE C = MIN(?, 'zz') ORDER BY N",
                 "SELECT N FROM {T} WHERE C = (SELECT ? FROM {T} WHERE N = 1) ORDER BY N",
                 "SELECT N FROM {T} WHERE C IN (SELECT ? FROM {T}) ORDER BY N",
                 "SELECT N FROM {T} WHERE C IN ((SELECT ? FROM {T} WHERE N = 1), 'q') ORDER BY N",
                 "SELECT N FROM {T} WHERE C = COALESCE(NULLIF(MAX(?, 'a'), 'q'), 'x') ORDER BY N",
             })
            EXPECT_EQ(binaryMarkerOutcome(m, *cli_, inst.path(), filled(query, table), "ab"), oneAndThree) << query;
        // (<> finds the other row, not every row.)
        EXPECT_EQ(binaryMarkerOutcome(m, *cli_, inst.path(), filled("SELECT N FROM {T} WHERE C <> MAX(?, 'a') ORDER BY N", table), "ab"),
                  (std::vector<std::string>{"esql 2", "cli 2", "zuradm 2\n"}));
        // Met with bit data it stays bytes.
        EXPECT_EQ(binaryMarkerOutcome(m, *cli_, inst.path(), filled("SELECT N FROM {T} WHERE B = COALESCE(?, B) AND N < 3 ORDER BY N", table), "ab"),
                  (std::vector<std::string>{"esql 1", "esql 2", "cli 1", "cli 2", "zuradm 1\n2\n"}));
        EXPECT_EQ(withBinaryMarkers(m, *cli_, filled("UPDATE {T} SET N = N + 10 WHERE C = COALESCE(?, 'x')", table), "ab"),
                  (std::vector<std::string>{"esql 0 2", "cli 0 2"}));
        EXPECT_EQ(withBinaryMarkers(m, *cli_, filled("DELETE FROM {T} WHERE C = CASE WHEN 1 = 1 THEN ? END", table), "ab"),
                  (std::vector<std::string>{"esql 0 2", "cli 100 0"}));
        EXPECT_EQ(utiltest::rowsOrCode(m, filled("SELECT N FROM {T}", table)), std::vector<std::string>{"2"});
    }
}

// The rows a query finds with every marker given text by the call-level
// interface as a character string (SQL_C_CHAR): "cli N" for each row's
// first column, or the message text.
std::vector<std::string> characterMarkerRows(CliSession& cli, const std::string& query, const std::string& text) {
    const size_t markers = static_cast<size_t>(std::count(query.begin(), query.end(), '?'));
    std::vector<std::string> out;
    cliMarkerRows(cli, query, text, SQL_C_CHAR, SQL_VARCHAR, markers, out);
    return out;
}

// The lines of the roads of binaryMarkerOutcome for rows (each an INTEGER),
// the same on every road.
std::vector<std::string> onEveryRoad(const std::vector<int>& rows) {
    std::vector<std::string> out;
    std::string lines;
    for (const char* road : {"esql ", "cli "})
        for (int n : rows) out.push_back(road + std::to_string(n));
    for (int n : rows) lines += std::to_string(n) + "\n";
    out.push_back("zuradm " + lines);
    return out;
}

// The same lines of the call-level road alone.
std::vector<std::string> cliRows(const std::vector<int>& rows) {
    std::vector<std::string> out;
    for (int n : rows) out.push_back("cli " + std::to_string(n));
    return out;
}

// A marker typed by where its value stands beyond its parent: the argument
// of the column functions MAX and MIN, a simple CASE's operand, a select item
// of a branch of UNION, INTERSECT or EXCEPT (typed by the other branches'
// column, or by where the set operation stands) and a derived table's item
// read by its name.  Binary data given for it is the text of its bytes
// where that place is a character string: the rows are those that the
// hexadecimal literal and a character string of the same bytes find, over
// a table of rows, the same with an index on each column, and an empty one.
TEST_F(StoredFormTables, ABinaryMarkerTakesTheTypeOfWhereItsValueStands) {
    for (const std::string& table : tables_) {
        ASSERT_EQ(m.immediate("INSERT INTO " + table + " (N, C) VALUES (1, 'ab'), (2, 'zz'), (3, 'ab')").sqlcode, 0);
    }
    ASSERT_EQ(m.commit().sqlcode, 0);
    const struct {
        const char* query;
        std::vector<int> rows, emptyRows;
    } cases[] = {
        {"SELECT N FROM {T} WHERE C = (SELECT MAX(?) FROM {T}) ORDER BY N", {1, 3}, {}},
        {"SELECT N FROM {T} WHERE C = (SELECT MIN(?) FROM {T}) ORDER BY N", {1, 3}, {}},
        {"SELECT N FROM {T} WHERE C <> (SELECT MAX(?) FROM {T}) ORDER BY N", {2}, {}},
        {"SELECT N FROM {T} WHERE C = CASE ? WHEN 'ab' THEN 'ab' ELSE 'no' END ORDER BY N", {1, 3}, {}},
        {"SELECT N FROM {T} WHERE CASE ? WHEN C THEN 1 ELSE 0 END = 1 ORDER BY N", {1, 3}, {}},
        {"SELECT N FROM {T} WHERE C IN (SELECT ? FROM {T} UNION SELECT ? FROM {T}) ORDER BY N", {1, 3}, {}},
        {"SELECT N FROM {T} WHERE C IN (SELECT ? FROM {T} INTERSECT SELECT C FROM {T}) ORDER BY N", {1, 3}, {}},
        {"SELECT N FROM {T} WHERE C NOT IN (SELECT C FROM {T} EXCEPT SELECT ? FROM {T}) ORDER BY N", {1, 3}, {}},
        {"SELECT N FROM {T} WHERE C = (SELECT ? FROM {T} WHERE N = 1 UNION SELECT 'ab' FROM {T}) ORDER BY N",
         {1, 3},
         {}},
        {"SELECT COUNT(*) FROM (SELECT ? AS P FROM {T} UNION SELECT C FROM {T}) D", {2}, {0}},
        {"SELECT COUNT(*) FROM (SELECT ? FROM {T} INTERSECT SELECT C FROM {T}) D", {1}, {0}},
        {"SELECT COUNT(*) FROM (SELECT C FROM {T} EXCEPT SELECT ? FROM {T}) D", {1}, {0}},
        {"SELECT N FROM (SELECT N, ? AS P FROM {T}) D WHERE P = 'ab' ORDER BY N", {1, 2, 3}, {}},
        {"SELECT T.N FROM {T} T, (SELECT DISTINCT ? AS P FROM {T}) D WHERE T.C = D.P ORDER BY 1", {1, 3}, {}},
        {"WITH W (P) AS (SELECT ? FROM {T} WHERE N = 1) SELECT N FROM {T}, W WHERE C = P ORDER BY N", {1, 3}, {}},
    };
    for (const auto& c : cases)
        for (const std::string& table : {tables_[0], tables_[1], std::string("KIV.WE")}) {
            const std::string query = filled(c.query, table);
            SCOPED_TRACE(query);
            const std::vector<int>& rows = table == "KIV.WE" ? c.emptyRows : c.rows;
            EXPECT_EQ(binaryMarkerOutcome(m, *cli_, inst.path(), query, "ab"), onEveryRoad(rows));
            EXPECT_EQ(characterMarkerRows(*cli_, query, "ab"), cliRows(rows));
        }
    // UPDATE and DELETE change the rows the character string finds.
    for (const std::string& table : tables_) {
        SCOPED_TRACE(table);
        EXPECT_EQ(withBinaryMarkers(m, *cli_, filled("UPDATE {T} SET N = N + 10 WHERE C <> (SELECT MAX(?) FROM {T})", table), "ab"),
                  (std::vector<std::string>{"esql 0 1", "cli 0 1"}));
        EXPECT_EQ(withBinaryMarkers(m, *cli_, filled("DELETE FROM {T} WHERE C = CASE ? WHEN 'ab' THEN 'ab' END", table), "ab"),
                  (std::vector<std::string>{"esql 0 2", "cli 100 0"}));
        EXPECT_EQ(utiltest::rowsOrCode(m, filled("SELECT N FROM {T}", table)), std::vector<std::string>{"22"});
    }
}

// A graphic column met with a marker given binary data takes the data as
// the graphic literal of its bytes does (X'00610062' is the graphic 'ab'),
// with and without an index, and over an empty table.
TEST_F(StoredForm, ABinaryMarkerMetWithAGraphicValueIsTheTextOfItsBytes) {
    std::vector<std::string> make;
    for (const char* table : {"KIV.GW", "KIV.GWI", "KIV.GWE"})
        make.push_back(std::string("CREATE TABLE ") + table + " (N INTEGER, G VARGRAPHIC(4), GF GRAPHIC(2))");
    make.push_back("CREATE INDEX KIV.GWI_G ON KIV.GWI (G)");
    make.push_back("CREATE INDEX KIV.GWI_GF ON KIV.GWI (GF)");
    for (const char* table : {"KIV.GW", "KIV.GWI"})
        make.push_back(std::string("INSERT INTO ") + table +
                       " VALUES (1, X'00610062', X'00610062'), (2, X'007A007A', X'007A007A')");
    ASSERT_EQ(utiltest::runAll(m, make).sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    CliSession cli("TGT");
    const std::string ab("\0a\0b", 4);
    const struct {
        const char* query;
        std::vector<int> rows;
    } cases[] = {
        {"SELECT N FROM {T} WHERE G = ? ORDER BY N", {1}},
        {"SELECT N FROM {T} WHERE ? = G ORDER BY N", {1}},
        {"SELECT N FROM {T} WHERE G <> ? ORDER BY N", {2}},
        {"SELECT N FROM {T} WHERE G IN (?) ORDER BY N", {1}},
        {"SELECT N FROM {T} WHERE G IN (?, ?) ORDER BY N", {1}},
        {"SELECT N FROM {T} WHERE GF = ? ORDER BY N", {1}},
        {"SELECT N FROM {T} WHERE G BETWEEN ? AND ? ORDER BY N", {1}},
        {"SELECT N FROM {T} WHERE CASE ? WHEN G THEN 1 ELSE 0 END = 1 ORDER BY N", {1}},
    };
    for (const auto& c : cases)
        for (const char* table : {"KIV.GW", "KIV.GWI", "KIV.GWE"}) {
            const std::string query = filled(c.query, table);
            SCOPED_TRACE(query);
            EXPECT_EQ(binaryMarkerOutcome(m, cli, inst.path(), query, ab),
                      onEveryRoad(std::string(table) == "KIV.GWE" ? std::vector<int>{} : c.rows));
        }
    EXPECT_EQ(withBinaryMarkers(m, cli, "UPDATE KIV.GW SET N = 11 WHERE G = ?", ab),
              (std::vector<std::string>{"esql 0 1", "cli 0 1"}));
    EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT N FROM KIV.GW ORDER BY N"), (std::vector<std::string>{"2", "11"}));
}

// A static SELECT ... INTO numbers its markers as its values are bound:
// its output host variables (and their indicators) are none of them, so
// binary data for an input marker is typed by that marker's own place, as
// a character string of the same bytes is, over a table of rows and an
// empty one.
TEST_F(StoredFormTables, SelectIntoNumbersOnlyItsInputMarkers) {
    for (const std::string& table : tables_)
        ASSERT_EQ(m.immediate("INSERT INTO " + table + " (N, C) VALUES (1, 'ab'), (2, 'zz'), (3, 'ab')").sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    const struct {
        const char* statement;  // :i an INTEGER 1, :v 'ab' as a BLOB or a CHAR
        int k;                  // over the table of rows
        int emptyCode, emptyK;  // over the empty table (emptyK -1: null)
    } cases[] = {
        {"SELECT N INTO :k FROM {T} WHERE N = :i AND C = :v", 1, 100, 0},
        {"SELECT N INTO :k :ki FROM {T} WHERE N = :i AND C = COALESCE(:v, 'x')", 1, 100, 0},
        {"SELECT N INTO :k INDICATOR :ki FROM {T} WHERE N = :i AND C = CASE WHEN N > 0 THEN :v END", 1, 100, 0},
        {"SELECT MAX(N) INTO :k FROM {T} WHERE N >= :i AND C = CASE WHEN N > 0 THEN :v END", 3, 0, -1},
        {"SELECT COUNT(*) INTO :k FROM {T} WHERE N >= :i AND C = (SELECT :v FROM {T} WHERE N = 1)", 2, 0, 0},
        {"SELECT COUNT(*) INTO :k FROM {T} WHERE N >= :i AND C = (SELECT MAX(:v) FROM {T})", 2, 0, 0},
    };
    std::string bnd = "ZURBND 1\nPACKAGE NULLID INTOPKG TESTTOKN\n";
    std::vector<std::string> tables(tables_);
    tables.push_back("KIV.WE");
    int section = 10;
    for (const auto& c : cases)
        for (const std::string& table : tables)
            bnd += "STATIC " + std::to_string(section++) + " " + filled(c.statement, table) + "\n";
    zurtest::writeFile(inst.path() + "/bnd/into.bnd", bnd);
    sqlca bound;
    sqlabndx("into.bnd", nullptr, nullptr, &bound);
    ASSERT_EQ(bound.sqlcode, 0);
    esql::Module pm("NULLID", "INTOPKG", "TESTTOKN");
    ASSERT_EQ(pm.connect("TGT").sqlcode, 0);
    section = 10;
    for (const auto& c : cases)
        for (const std::string& table : tables) {
            const uint16_t at = static_cast<uint16_t>(section++);
            SCOPED_TRACE(filled(c.statement, table));
            const bool empty = table == "KIV.WE";
            for (const bool blob : {true, false}) {
                SCOPED_TRACE(blob ? "BLOB" : "CHAR");
                struct {
                    uint32_t len;
                    char data[8];
                } b{2, "ab"};
                char chars[2] = {'a', 'b'};
                int32_t one = 1, k = -7;
                int16_t ki = 0;
                const sqlca ca = pm.execute(at,
                                            {esql::var(&one, SQL_TYP_INTEGER, 4),
                                             blob ? esql::var(&b, SQL_TYP_BLOB, 8) : esql::var(chars, SQL_TYP_CHAR, 2)},
                                            {esql::var(&k, SQL_TYP_INTEGER, 4, &ki)});
                EXPECT_EQ(ca.sqlcode, empty ? c.emptyCode : 0);
                if (ca.sqlcode != 0) continue;
                const int want = empty ? c.emptyK : c.k;
                EXPECT_EQ(ki, want < 0 ? -1 : 0);
                if (want >= 0) {
                    EXPECT_EQ(k, want);
                }
            }
        }
    pm.rollback();
    pm.reset();
}

// Binary data given for a marker that its place types as a number or a
// date/time, or as the argument of a function that changes characters, is
// refused when the statement is executed or opened, with the code and
// text that the statement with the hexadecimal literal there gets at
// prepare, whatever the rows: over a table of rows, over an empty one and
// under WHERE 1 = 0 alike.
TEST_F(StoredFormTables, BinaryDataForAMarkerOfAnotherTypeIsRefusedBeforeARow) {
    ASSERT_EQ(m.immediate("INSERT INTO KIV.W (N, C) VALUES (1, 'ab')").sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    auto function = [](const char* name, int argument = 1) {
        return std::string("SQL0171N  The data type, length or value of argument ") + std::to_string(argument) +
               " of the function \"" + name + "\" is not valid.  SQLSTATE=42815";
    };
    const std::string noCast = "SQL0461N  A value of data type \"VARCHAR\" cannot be CAST to the data type ";
    const struct {
        const char* expression;
        std::string text;
    } cases[] = {
        {"UPPER(?)", function("UPPER")},
        {"LOWER(?)", function("LOWER")},
        {"LCASE(?)", function("LCASE")},
        {"LTRIM(?)", function("LTRIM")},
        {"RTRIM(?)", function("RTRIM")},
        {"STRIP(?)", function("STRIP")},
        {"TRIM(?)", function("TRIM")},
        {"REPLACE(?, 'a', 'b')", function("REPLACE")},
        {"DATE(?)", function("DATE")},
        {"YEAR(?)", function("YEAR")},
        {"INTEGER(?)", function("INTEGER")},
        {"DIGITS(?)", function("DIGITS")},
        {"ABS(?)", function("ABS")},
        {"COALESCE(?, CURRENT DATE)", function("COALESCE")},
        {"COALESCE(?, 1)", function("COALESCE")},
        {"NULLIF(?, 1)", function("NULLIF")},
        {"CONCAT(?, 1)", function("CONCAT", 2)},
        {"CAST(? AS INTEGER)", noCast + "\"INTEGER\".  SQLSTATE=42846"},
        {"CAST(? AS DATE)", noCast + "\"DATE\".  SQLSTATE=42846"},
        {"? + 1", "SQL0402N  An arithmetic function or operator is applied to character or datetime data.  "
                  "SQLSTATE=42819"},
        {"CASE WHEN N = 1 THEN ? ELSE 1 END",
         "SQL0581N  The result expressions of a CASE expression have data types that are not compatible.  "
         "SQLSTATE=42804"},
    };
    for (const auto& c : cases)
        for (const char* form : {"SELECT N FROM KIV.W WHERE {E} IS NOT NULL", "SELECT N FROM KIV.WE WHERE {E} IS NOT NULL",
                                 "SELECT N FROM KIV.W WHERE 1 = 0 AND {E} IS NOT NULL"}) {
            std::string query = form;
            query.replace(query.find("{E}"), 3, c.expression);
            EXPECT_EQ(binaryMarkerOutcome(m, *cli_, inst.path(), query, "ab"), refusedOnEveryRoad("open", "execute", c.text))
                << query;
        }
    // A statement prepared in one schema is typed there when it runs in
    // another: its unqualified table is the one it named.
    ASSERT_EQ(cli_->exec("SET CURRENT SCHEMA KIV"), SQL_SUCCESS);
    SQLHSTMT st = cli_->stmt();
    std::string text = "SELECT N FROM W WHERE COALESCE(?, N) = 1";
    ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(cli_->exec("SET CURRENT SCHEMA NOSUCH"), SQL_SUCCESS);
    std::string bytes = "ab";
    SQLLEN length = 2;
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 8, 0, bytes.data(), 0, &length);
    EXPECT_EQ(SQLExecute(st), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, st).text, function("COALESCE"));
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    // Where the place takes binary data, it is not refused.
    EXPECT_EQ(binaryMarkerOutcome(m, *cli_, inst.path(), "SELECT N FROM KIV.W WHERE LOCATE(?, C) = 1", "ab"),
              (std::vector<std::string>{"esql 1", "cli 1", "zuradm 1\n"}));
    EXPECT_EQ(binaryMarkerOutcome(m, *cli_, inst.path(), "SELECT N FROM KIV.W WHERE LENGTH(?) = 2", "ab"),
              (std::vector<std::string>{"esql 1", "cli 1", "zuradm 1\n"}));
}

// Rows of VALUES give their column the common type of their values: binary
// data among character strings is binary data, compared with a character
// string by its bytes, in an IN subquery and through a common table
// expression's column alike, over a table of rows and an empty one.
TEST_F(StoredFormTables, RowsOfValuesOfBinaryDataAreComparedByTheirBytes) {
    ASSERT_EQ(m.immediate("INSERT INTO KIV.W (N, C) VALUES (1, 'ab'), (2, 'zz'), (3, 'ab')").sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    const struct {
        const char* query;
        std::vector<std::string> rows;
    } cases[] = {
        {"SELECT N FROM {T} WHERE C IN (VALUES (X'6162')) ORDER BY N", {"esql 1", "esql 3", "cli 1", "cli 3", "zuradm 1\n3\n"}},
        {"SELECT N FROM {T} WHERE C IN (VALUES (X'6162'), (X'7A7A')) ORDER BY N",
         {"esql 1", "esql 2", "esql 3", "cli 1", "cli 2", "cli 3", "zuradm 1\n2\n3\n"}},
        {"SELECT N FROM {T} WHERE C IN (VALUES (X'6162'), ('zz')) ORDER BY N",
         {"esql 1", "esql 2", "esql 3", "cli 1", "cli 2", "cli 3", "zuradm 1\n2\n3\n"}},
        {"SELECT N FROM {T} WHERE C NOT IN (VALUES (X'6162')) ORDER BY N", {"esql 2", "cli 2", "zuradm 2\n"}},
        {"WITH X (P) AS (VALUES (X'6162')) SELECT N FROM {T}, X WHERE C = P ORDER BY N",
         {"esql 1", "esql 3", "cli 1", "cli 3", "zuradm 1\n3\n"}},
        {"WITH X (P, Q) AS (VALUES (1, X'6162'), (2, 'zz')) SELECT N FROM {T}, X WHERE C = Q ORDER BY N",
         {"esql 1", "esql 2", "esql 3", "cli 1", "cli 2", "cli 3", "zuradm 1\n2\n3\n"}},
        {"WITH X (P) AS (VALUES (X'6162')) SELECT N FROM {T}, X WHERE CASE WHEN P = 'ab' THEN 1 END = 1 ORDER BY N",
         {"esql 1", "esql 2", "esql 3", "cli 1", "cli 2", "cli 3", "zuradm 1\n2\n3\n"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(binaryMarkerOutcome(m, *cli_, inst.path(), filled(c.query, "KIV.W"), ""), c.rows) << c.query;
        EXPECT_EQ(binaryMarkerOutcome(m, *cli_, inst.path(), filled(c.query, "KIV.WE"), ""),
                  std::vector<std::string>{"zuradm "})
            << c.query;
    }
    // Such a column is binary data, no number.
    for (const char* table : {"KIV.W", "KIV.WE"})
        EXPECT_EQ(binaryMarkerOutcome(m, *cli_, inst.path(),
                                      filled("WITH X (P) AS (VALUES (X'6162')) SELECT N, P + 1 FROM {T}, X", table), ""),
                  refusedOnEveryRoad("prepare", "prepare",
                                     "SQL0402N  An arithmetic function or operator is applied to character or "
                                     "datetime data.  SQLSTATE=42819"));
}

// Binary data and a number in one IN list have no comparison, whatever the
// operand: refused at prepare with the literals, at execute (before a row)
// with markers, over a table of rows and an empty one; binary data and
// character strings in the list compare by their bytes.
TEST_F(StoredFormTables, AnInListOfBinaryDataAndANumberIsRefused) {
    ASSERT_EQ(m.immediate("INSERT INTO KIV.W (N, C, B) VALUES (1, 'ab', X'6162'), (2, '6', X'36')").sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    const std::string noComparison =
        "SQL0401N  The data types of the operands of an operation are not compatible.  SQLSTATE=42818";
    const MarkerValue bytes{'b', "ab"}, six{'i', "6"}, text{'c', "zz"};
    const struct {
        const char* query;
        std::vector<MarkerValue> values;
        const char* step;  // where the markers' road refuses it
    } refused[] = {
        {"SELECT N FROM {T} WHERE C IN (?, ?)", {bytes, six}, "execute"},
        {"SELECT N FROM {T} WHERE C IN (?, ?)", {six, bytes}, "execute"},
        {"SELECT N FROM {T} WHERE C NOT IN (?, 'x', ?)", {bytes, six}, "execute"},
        {"SELECT N FROM {T} WHERE C IN (?, 6)", {bytes}, "execute"},
        {"SELECT N FROM {T} WHERE C IN (X'6162', ?)", {six}, "execute"},
        {"SELECT N FROM {T} WHERE C IN (X'6162', 6)", {}, "prepare"},
        {"SELECT N FROM {T} WHERE C IN (6, X'6162')", {}, "prepare"},
        {"SELECT N FROM {T} WHERE 1 = 0 AND C IN (X'6162', 6)", {}, "prepare"},
        {"SELECT N FROM {T} WHERE B IN (X'6162', 6)", {}, "prepare"},
        // (The first refusal in the order of the text is the statement's.)
        {"SELECT N FROM {T} WHERE C IN (X'6162', 6) OR B + 1 = 2", {}, "prepare"},
    };
    for (const auto& r : refused)
        for (const char* table : {"KIV.W", "KIV.WE"}) {
            const std::string query = filled(r.query, table);
            const std::string step = r.step;
            EXPECT_EQ(markerOutcome(m, *cli_, inst.path(), query, r.values),
                      refusedOnEveryRoad(step == "execute" ? "open" : "prepare", step, noComparison))
                << query;
        }
    const struct {
        const char* query;
        std::vector<MarkerValue> values;
        std::vector<std::string> rows;
    } found[] = {
        {"SELECT N FROM KIV.W WHERE C IN (?, ?) ORDER BY N", {bytes, text}, {"esql 1", "cli 1", "zuradm 1\n"}},
        {"SELECT N FROM KIV.W WHERE C IN (X'6162', ?) ORDER BY N", {text}, {"esql 1", "cli 1", "zuradm 1\n"}},
    };
    for (const auto& f : found) EXPECT_EQ(markerOutcome(m, *cli_, inst.path(), f.query, f.values), f.rows) << f.query;
}

// A marker cast to a graphic type takes a character value as the graphic
// string of its characters, as a character literal cast so is ('ab' is
// 0061 0062, whatever its length against the cast's), a graphic host
// variable as it is and binary data as its bytes, on every road; of a table
// of rows and of an empty one.
TEST_F(StoredFormTables, ACharacterMarkerCastToAGraphicTypeIsItsCharacters) {
    ASSERT_EQ(m.immediate("INSERT INTO KIV.W (N) VALUES (1)").sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    const struct {
        const char* query;
        MarkerValue value;
    } cases[] = {
        {"SELECT N FROM {T} WHERE HEX(CAST(? AS VARGRAPHIC(2))) = '00610062'", {'c', "ab"}},
        {"SELECT N FROM {T} WHERE HEX(CAST(? AS VARGRAPHIC(2))) = '00610062'", {'c', "abc"}},
        {"SELECT N FROM {T} WHERE HEX(CAST(? AS GRAPHIC(3))) = '006100620020'", {'c', "ab"}},
        {"SELECT N FROM {T} WHERE HEX(CAST(? AS VARGRAPHIC(4))) = '0031'", {'c', "1"}},
        {"SELECT N FROM {T} WHERE HEX(CAST(? AS VARGRAPHIC(2))) = '00610062'", {'g', "ab"}},
        {"SELECT N FROM {T} WHERE HEX(CAST(? AS VARGRAPHIC(2))) = '00610062'", {'g', "abc"}},
        {"SELECT N FROM {T} WHERE HEX(CAST(? AS VARGRAPHIC(2))) = '00610062'", {'b', std::string("\0a\0b", 4)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(markerOutcome(m, *cli_, inst.path(), filled(c.query, "KIV.W"), {c.value}),
                  (std::vector<std::string>{"esql 1", "cli 1", "zuradm 1\n"}))
            << c.query << " " << c.value.value;
        EXPECT_EQ(markerOutcome(m, *cli_, inst.path(), filled(c.query, "KIV.WE"), {c.value}),
                  std::vector<std::string>{"zuradm "})
            << c.query << " " << c.value.value;
    }
    // Bytes of an odd number are no graphic string: -461 naming binary
    // data's type, VARCHAR, when the value is met.
    const std::string odd = "SQL0461N  A value of data type \"VARCHAR\" cannot be CAST to the data type \"VARGRAPHIC\".  "
                            "SQLSTATE=42846";
    EXPECT_EQ(markerOutcome(m, *cli_, inst.path(), "SELECT N FROM KIV.W WHERE HEX(CAST(? AS VARGRAPHIC(2))) = ''",
                            {{'b', "123"}}),
              (std::vector<std::string>{"esql fetch: " + odd, "cli fetch: " + odd, "zuradm " + odd + "\n"}));
}

// A row of values IN a subquery compares each column of binary data and
// character strings by its bytes, as "=" does, on every road, over a table
// of rows and an empty one.
TEST_F(StoredFormTables, ARowInASubqueryComparesBinaryColumnsByTheirBytes) {
    ASSERT_EQ(m.immediate("INSERT INTO KIV.W (N, C, B) VALUES (1, 'ab', X'6162'), (2, 'zz', X'6162'), "
                          "(3, 'ab', X'7A7A')").sqlcode,
              0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    const std::vector<std::string> one = {"esql 1", "cli 1", "zuradm 1\n"};
    const struct {
        const char* query;
        std::vector<std::string> rows;
    } cases[] = {
        {"SELECT N FROM {T} WHERE (C, N) IN (SELECT X'6162', 1 FROM {T}) ORDER BY N", one},
        {"SELECT N FROM {T} WHERE (N, C) IN (SELECT N, B FROM {T}) ORDER BY N", one},
        {"SELECT N FROM {T} WHERE (B, N) IN (SELECT C, N FROM {T}) ORDER BY N", one},
        {"SELECT N FROM {T} WHERE (C, N) NOT IN (SELECT B, N FROM {T}) ORDER BY N",
         {"esql 2", "esql 3", "cli 2", "cli 3", "zuradm 2\n3\n"}},
        {"SELECT N FROM {T} WHERE (C, N) IN (VALUES (X'6162', 1), (X'7A7A', 3)) ORDER BY N", one},
        {"SELECT N FROM {T} WHERE (C, N) IN (SELECT 'ab', 1 FROM {T}) ORDER BY N", one},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(markerOutcome(m, *cli_, inst.path(), filled(c.query, "KIV.W"), {}), c.rows) << c.query;
        EXPECT_EQ(markerOutcome(m, *cli_, inst.path(), filled(c.query, "KIV.WE"), {}),
                  std::vector<std::string>{"zuradm "})
            << c.query;
    }
}

// An INSERT's query may begin with common table expressions: their names
// are the query's own, never tables of the current schema, on every road,
// with a literal or a marker in them.
TEST_F(StoredFormTables, AnInsertsQueryMayBeginWithCommonTableExpressions) {
    const char* const forms[] = {
        "INSERT INTO KIV.W (N, C) WITH X (P) AS (VALUES ('a')) SELECT {N}, P FROM X",
        "INSERT INTO KIV.W WITH X (P, Q) AS (SELECT {N}, 'b' FROM KIV.SRC) SELECT P, Q, NULL, NULL, NULL, NULL, NULL "
        "FROM X",
        "INSERT INTO KIV.W (N, C) WITH X (P) AS (VALUES (?)) SELECT {N}, P FROM X",
    };
    const std::vector<std::string> written[] = {{"1 a", "2 a", "3 a"}, {"1 b", "2 b", "3 b"}, {"1 c", "2 c", "3 c"}};
    for (size_t f = 0; f < std::size(forms); ++f) {
        SCOPED_TRACE(forms[f]);
        const bool marker = std::string(forms[f]).find('?') != std::string::npos;
        if (marker) {
            esql::VarChar c("c");
            ASSERT_EQ(m.prepare(2, filled(forms[f], "", 1)).sqlcode, 0);
            ASSERT_EQ(m.execute(2, {esql::var(&c, SQL_TYP_VARCHAR, 256)}).sqlcode, 0);
            ASSERT_EQ(m.commit().sqlcode, 0);
            SQLHSTMT st = cli_->stmt();
            std::string text = filled(forms[f], "", 2), value = "c";
            SQLLEN length = 1;
            ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_SUCCESS);
            SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, value.data(), 0, &length);
            EXPECT_EQ(SQLExecute(st), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st).text;
            SQLFreeHandle(SQL_HANDLE_STMT, st);
        } else {
            ASSERT_EQ(m.immediate(filled(forms[f], "", 1)).sqlcode, 0);
            ASSERT_EQ(m.commit().sqlcode, 0);
            EXPECT_EQ(cli_->exec(filled(forms[f], "", 2)), SQL_SUCCESS);
        }
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, cli_->dbc, SQL_COMMIT), SQL_SUCCESS);
        std::string script = filled(forms[f], "", 3);
        if (marker) script.replace(script.find('?'), 1, "'c'");
        const zurtest::ProcessResult run = zuradmtest::runZuradm({"sql", "TGT", "-"}, inst.path(), script + "\n");
        EXPECT_EQ(run.out + run.err, "");
        EXPECT_EQ(utiltest::rowsOrCode(m, "SELECT RTRIM(CHAR(N)) || ' ' || C FROM KIV.W ORDER BY N"), written[f]);
        ASSERT_EQ(m.immediate("DELETE FROM KIV.W").sqlcode, 0);
        ASSERT_EQ(m.commit().sqlcode, 0);
    }
}

// A BLOB and a character string that is not bit data have no common type:
// COALESCE (VALUE), NULLIF and the scalar MAX and MIN of them are -171
// naming the BLOB argument, a CASE of them -581, at prepare, whatever the
// rows; with bit data or a hexadecimal literal a BLOB has one.
TEST_F(StoredFormTables, ABlobAndACharacterStringHaveNoCommonType) {
    ASSERT_EQ(m.immediate("INSERT INTO KIV.W (N, C, B, BL) VALUES (1, 'ab', X'6162', X'6162')").sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    auto function = [](const char* name, int argument) {
        return std::string("SQL0171N  The data type, length or value of argument ") + std::to_string(argument) +
               " of the function \"" + name + "\" is not valid.  SQLSTATE=42815";
    };
    const std::string noCase =
        "SQL0581N  The result expressions of a CASE expression have data types that are not compatible.  "
        "SQLSTATE=42804";
    const struct {
        const char* item;
        std::string text;
    } cases[] = {
        {"COALESCE(BL, C)", function("COALESCE", 1)},
        {"COALESCE(C, CC, BL)", function("COALESCE", 3)},
        {"VALUE(CL, BL)", function("COALESCE", 2)},
        {"NULLIF(BL, C)", function("NULLIF", 1)},
        {"NULLIF(C, BL)", function("NULLIF", 2)},
        {"MAX(BL, C)", function("MAX", 1)},
        {"MIN(CC, BL)", function("MIN", 2)},
        {"CASE WHEN N = 1 THEN BL ELSE C END", noCase},
        {"CASE N WHEN 1 THEN C ELSE BL END", noCase},
        {"CASE WHEN N = 1 THEN BL WHEN N = 2 THEN 'ab' END", noCase},
    };
    for (const auto& c : cases)
        for (const char* table : {"KIV.W", "KIV.WE"})
            for (const char* where : {"", " WHERE 1 = 0"}) {
                const std::string query = std::string("SELECT N, HEX(") + c.item + ") FROM " + table + where;
                EXPECT_EQ(binaryMarkerOutcome(m, *cli_, inst.path(), query, ""),
                          refusedOnEveryRoad("prepare", "prepare", c.text))
                    << query;
            }
    for (const char* item : {"COALESCE(BL, B)", "NULLIF(BL, X'00')", "MAX(B, BL)", "CASE WHEN N = 1 THEN BL ELSE B END"})
        EXPECT_EQ(binaryMarkerOutcome(m, *cli_, inst.path(),
                                      std::string("SELECT N FROM KIV.W WHERE HEX(") + item + ") = '6162'", ""),
                  (std::vector<std::string>{"esql 1", "cli 1", "zuradm 1\n"}))
            << item;
}

// CHAR of a BLOB (no length given: a BLOB's values have no one length) and a
// function that changes characters of a CAST to BLOB are refused at
// prepare, whatever the rows.
TEST_F(StoredFormTables, CharOfABlobIsRefusedAtPrepare) {
    ASSERT_EQ(m.immediate("INSERT INTO KIV.W (N, BL) VALUES (1, X'6162')").sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    auto function = [](const char* name) {
        return std::string("SQL0171N  The data type, length or value of argument 1 of the function \"") + name +
               "\" is not valid.  SQLSTATE=42815";
    };
    for (const char* table : {"KIV.W", "KIV.WE"})
        for (const char* where : {"", " WHERE 1 = 0"}) {
            for (const auto& [item, name] : std::vector<std::pair<std::string, const char*>>{
                     {"CHAR(BL)", "CHAR"}, {"UPPER(CAST(NULL AS BLOB(4)))", "UPPER"}, {"CHAR(CAST(? AS BLOB(4)))", "CHAR"}}) {
                const std::string query = "SELECT N, " + item + " FROM " + std::string(table) + where;
                EXPECT_EQ(binaryMarkerOutcome(m, *cli_, inst.path(), query, "ab"),
                          refusedOnEveryRoad("prepare", "prepare", function(name)))
                    << query;
            }
        }
    // With a length, CHAR of a BLOB is that many bytes.
    EXPECT_EQ(binaryMarkerOutcome(m, *cli_, inst.path(), "SELECT N FROM KIV.W WHERE CHAR(BL, 3) = X'616220'", "ab"),
              (std::vector<std::string>{"esql 1", "cli 1", "zuradm 1\n"}));
}

// Expressions the typing calls binary data are compared, counted and
// ordered by their bytes: NULLIF of binary data and a character string is
// null where "=" finds the two equal, the scalar MAX of them is bytes, CHAR
// of binary data is its bytes padded with X'20', and REPEAT, || and CAST
// ... FOR BIT DATA give bytes, never a text SQLite pads or finds unequal to
// every blob.
TEST_F(StoredForm, BinaryExpressionsAreComparedByTheirBytes) {
    const std::string columns =
        " (K INTEGER, B VARCHAR(4) FOR BIT DATA, C VARCHAR(4), BL BLOB(8), FB CHAR(2) FOR BIT DATA)";
    std::vector<std::string> make;
    for (const char* table : {"KIV.MX", "KIV.MXI", "KIV.MXE"})
        make.push_back(std::string("CREATE TABLE ") + table + columns);
    for (const char* table : {"KIV.MX", "KIV.MXI"})
        make.push_back(std::string("INSERT INTO ") + table +
                       " VALUES (1, X'31', '1', X'31', X'3120'), (2, X'32', '2', X'32', X'3220'), "
                       "(3, X'00', 'a', X'00', X'0000'), (4, NULL, 'b', NULL, NULL), (5, X'61', 'A', X'61', X'6120')");
    for (const char* column : {"B", "C", "FB"})
        make.push_back(std::string("CREATE INDEX KIV.MXI_") + column + " ON KIV.MXI (" + column + ")");
    ASSERT_EQ(utiltest::runAll(m, make).sqlcode, 0);
    ASSERT_EQ(m.commit().sqlcode, 0);
    CliSession cli("TGT");
    expectReads(
        m, cli, inst.path(),
        {
            // NULLIF compares as "=" does: by the bytes.
            {"SELECT K FROM {T} WHERE NULLIF(B, C) IS NULL ORDER BY K", {"1", "2", "4"}, {}},
            {"SELECT K FROM {T} WHERE NULLIF(C, B) IS NULL ORDER BY K", {"1", "2"}, {}},
            {"SELECT HEX(NULLIF(C, X'31')) FROM {T} ORDER BY K", {"-", "32", "61", "62", "41"}, {}},
            {"SELECT K FROM {T} WHERE NULLIF(FB, '1 ') IS NULL ORDER BY K", {"1", "4"}, {}},
            // The scalar MAX and MIN of binary data and character strings.
            {"SELECT K FROM {T} WHERE MAX(FB, CAST(C AS VARCHAR(4) FOR BIT DATA)) = X'61'", {"3"}, {}},
            {"SELECT K FROM {T} WHERE MAX(X'31', C) = '1'", {"1"}, {}},
            {"SELECT K FROM {T} WHERE MIN(FB, B) = B ORDER BY K", {"1", "2", "3", "5"}, {}},
            {"SELECT K FROM {T} WHERE COALESCE(MAX(FB, B), '1 ') = '1'", {}, {}},
            // CHAR of binary data: CHAR(4) FOR BIT DATA, padded with X'20'.
            {"SELECT K FROM {T} WHERE CHAR(B) = X'61202020'", {"5"}, {}},
            {"SELECT K FROM {T} WHERE CHAR(B) = 'a'", {}, {}},
            {"SELECT K FROM {T} WHERE CHAR(B) = CAST(B AS CHAR(4) FOR BIT DATA) ORDER BY K", {"1", "2", "3", "5"}, {}},
            // CHAR of binary data whose length the typing knows, a CAST ...
            // FOR BIT DATA or a hexadecimal literal: that length, X'20' padded.
            {"SELECT HEX(CHAR(CAST(C AS VARCHAR(3) FOR BIT DATA))) || ' ' || LENGTH(CHAR(CAST(C AS VARCHAR(3) FOR BIT "
             "DATA))) FROM {T} ORDER BY K",
             {"312020 3", "322020 3", "612020 3", "622020 3", "412020 3"},
             {}},
            {"SELECT K FROM {T} WHERE CHAR(X'61') = X'61' AND CHAR(X'6100') = X'6100' AND K = 1", {"1"}, {}},
            {"SELECT K FROM {T} WHERE CHAR(CAST(C AS CHAR(2) FOR BIT DATA)) = X'6120'", {"3"}, {}},
            // REPEAT, || and CAST ... FOR BIT DATA: bytes, nothing padded.
            {"SELECT COUNT(DISTINCT REPEAT(COALESCE(FB, X'31'), 1)) FROM {T}", {"5"}, {"0"}},
            {"SELECT COUNT(DISTINCT X'61' || CASE K WHEN 1 THEN FB WHEN 2 THEN X'31' END) FROM {T}", {"2"}, {"0"}},
            {"SELECT K FROM {T} WHERE B || C = X'3131'", {"1"}, {}},
            {"SELECT K FROM {T} WHERE CAST(C AS VARCHAR(4) FOR BIT DATA) || '' = X'61'", {"3"}, {}},
            {"SELECT K FROM {T} WHERE REPEAT(FB, 1) = '1'", {}, {}},
            {"SELECT HEX(REPEAT(FB, 1)) FROM {T} ORDER BY REPEAT(FB, 1)", {"0000", "3120", "3220", "6120", "-"}, {}},
            {"SELECT COUNT(*) FROM {T} GROUP BY FB || X'' ORDER BY 1", {"1", "1", "1", "1", "1"}, {}},
            // A scalar subquery that is a set operation of binary data is
            // binary data, its value bytes wherever it stands.
            {"SELECT K FROM {T} WHERE (SELECT C FROM {T} WHERE K = 1 UNION ALL SELECT B FROM {T} WHERE 1 = 0) = '1' "
             "ORDER BY K",
             {"1", "2", "3", "4", "5"},
             {}},
            {"SELECT K FROM {T} WHERE C = (SELECT X'31' FROM {T} WHERE K = 1 UNION ALL SELECT '1' FROM {T} WHERE 1 = 0)",
             {"1"},
             {}},
            {"SELECT K FROM {T} WHERE B = VALUE('a', (SELECT X'3120' FROM {T} WHERE K = 1 UNION SELECT 'A' FROM {T} "
             "WHERE 1 = 0))",
             {"5"},
             {}},
            {"SELECT COUNT(*) FROM (SELECT C AS Z FROM {T} UNION SELECT (SELECT B FROM {T} WHERE K = 1 UNION ALL "
             "SELECT C FROM {T} WHERE 1 = 0) FROM {T} WHERE K = 1) W",
             {"5"},
             {"0"}},
            {"SELECT K FROM {T} WHERE CASE K WHEN 1 THEN (SELECT B FROM {T} WHERE K = 1 UNION ALL SELECT B FROM {T} "
             "WHERE 1 = 0) ELSE '1' END = '1 '",
             {},
             {}},
        },
        {"KIV.MX", "KIV.MXI"}, "KIV.MXE");
}

}  // namespace
