// ControlTest.cpp - reading the control tables and the SELECT the run exports.
//
// Each case runs the steps of a run in the run's order against the control,
// source and target databases of the fixture: the capture schemas on the
// control server, the CCD check on the source, the column lists with the
// member's structure and predicates on the control server, and the refresh's
// SELECT built from them.  The SELECT is then run on the source to show that
// it reads what the subscription asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KivloadDbEnv.h"
#include "kivload_connect.h"
#include "kivload_control.h"
#include "kivload_probes.h"
#include "kivload_state.h"
#include "kivload_stmt.h"

using namespace kivload;
using kivloadtest::KivloadDbEnv;

namespace {

// A string literal of SQL: in single quotes, inner quotes doubled.
std::string literal(const std::string& text) {
    // The doubling is needed for predicates that contain literals themselves: NAME <> 'b' becomes
    // 'NAME <> ''b'''.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out + "'";
}

// One row of the column table. The cases show how the type counts: A and D copy the column named
// in expression, put in double quotes; C and F take expression as SQL text; B and E are left out
// of both column lists.
struct Column {
    char type;
    std::string target;
    std::string expression;
};

// SQL that replaces the member QUAL1/SET1 of the fixture and its columns.
std::string memberSql(const std::string& owner, const std::string& table, int structure, const char* predicates,
                      const std::vector<Column>& columns) {
    // The old rows are deleted first, so the set has exactly one member and the columns given
    // here, whatever the fixture had put there.
    std::string s = "DELETE FROM KIV.VIDOZUR_SUBS_MEMBR WHERE APPLY_QUAL = 'QUAL1';\n"
                    "DELETE FROM KIV.VIDOZUR_SUBS_COLS WHERE APPLY_QUAL = 'QUAL1';\n";
    s += "INSERT INTO KIV.VIDOZUR_SUBS_MEMBR (APPLY_QUAL, SET_NAME, WHOS_ON_FIRST, SOURCE_OWNER, SOURCE_TABLE, "
         "SOURCE_VIEW_QUAL, TARGET_OWNER, TARGET_TABLE, TARGET_STRUCTURE, PREDICATES) VALUES ('QUAL1', 'SET1', 'S', " +
         literal(owner) + ", " + literal(table) + ", 0, 'TOWN', 'TTAB', " + std::to_string(structure) + ", " +
         (predicates ? literal(predicates) : std::string("NULL")) + ");\n";
    // COLNO follows the order of the vector, starting at 1, and the expected column lists rely on
    // that order.
    int colno = 1;
    for (const Column& c : columns)
        s += "INSERT INTO KIV.VIDOZUR_SUBS_COLS (APPLY_QUAL, SET_NAME, WHOS_ON_FIRST, TARGET_OWNER, TARGET_TABLE, "
             "COL_TYPE, TARGET_NAME, COLNO, EXPRESSION) VALUES ('QUAL1', 'SET1', 'S', 'TOWN', 'TTAB', '" +
             std::string(1, c.type) + "', " + literal(c.target) + ", " + std::to_string(colno++) + ", " +
             literal(c.expression) + ");\n";
    return s;
}

// Runs the exported SELECT on the source and returns the first column (an
// integer) of every row it reads.
std::vector<int> firstColumnOnSource(const char* select) {
    // The steps before this end on the control server, so the source must be connected again. The
    // checks are EXPECT and not ASSERT because ASSERT cannot be used in a function that returns a
    // value.
    std::vector<int> values;
    EXPECT_EQ(connect_db(src_srvr), 0);
    dynCursor cur(kSectCapSchema);
    EXPECT_EQ(cur.prepare(select), 0) << select;
    EXPECT_EQ(cur.open({}), 0);
    // Code 0 is a row and 100 the regular end. Another code is recorded as a failure and also ends
    // the loop, so an error cannot make it run on.
    for (;;) {
        int32_t v = 0;
        // One variable is enough even when the SELECT has more columns, since the rows are told
        // apart by their first column.
        int code = cur.fetch({intVar(&v)});
        if (code != 0) {
            EXPECT_EQ(code, 100);
            break;
        }
        values.push_back(v);
    }
    cur.close();
    return values;
}

struct SelectCase {
    const char* name;
    std::string owner, table;            // the source table (arguments 6 and 7)
    int structure;                       // TARGET_STRUCTURE of the member
    // Null is stored as SQL NULL and gives no predicate in the SELECT. It is not the same as an
    // empty string, which would be stored as a value.
    const char* predicates;              // PREDICATES, or null
    std::vector<Column> columns;         // the member's columns in COLNO order
    std::string setupSource;             // SQL on the source before the run
    std::string setupControl;            // more SQL on the control server
    // 1 when the register holds exactly one matching row for the source table. The SELECT then
    // leaves out rows whose operation is 'D'.
    int ccd;                             // isSrcCCD
    // The two lists belong together by position: ID * 10 in the first fills "TENFOLD" in the
    // second. An addition to one must therefore have its counterpart in the other.
    std::string scol, tcol, select;
    std::vector<int> rows;               // first column of the rows the SELECT reads
};

const Column kId{'A', "ID", "ID"};
const Column kName{'A', "NAME", "NAME"};
// Added to the column lists when the target structure is 3 or 9, but not when it is 8. A CCD
// source supplies the columns under these names. These strings must stay above kSelectCases, which
// is built from them, because objects at namespace scope are initialised in the order of their
// definition.
const std::string kCcdNames = ", VIDOZUR_COMMITSEQ, VIDOZUR_INTENTSEQ, VIDOZUR_OPERATION, VIDOZUR_LOGMARKER";
// Take the place of the four columns when the target needs them and the source is no CCD table.
// Their order must match kCcdNames, so 'I' lands in VIDOZUR_OPERATION.
const std::string kCcdConstants = ", X'00000000000000000001', X'00000000000000000000', 'I', CURRENT TIMESTAMP";

// The predicates are put in parentheses, so an OR inside them cannot change the meaning of the AND
// behind them. In CCDTAB the row with ID 2 is a deleted one: without predicates 1 and 3 remain,
// with ID < 3 only 1. A second register row makes the count 2, the table is then no CCD source,
// and all three rows are read. Names with a double quote have it doubled inside the delimited
// name: CO"L becomes "CO""L".
const std::vector<SelectCase> kSelectCases = {
    {"plainSource", "SRCOWN", "SRCTAB", 8, nullptr, {kId, kName, {'B', "BEFORE_NAME", "NAME"}}, "", "", 0,
     "\"ID\", \"NAME\"", "\"ID\", \"NAME\"",
     "SELECT \"ID\", \"NAME\" FROM \"SRCOWN\".\"SRCTAB\" OPTIMIZE FOR 50000 ROWS", {1, 2, 3}},
    {"ccdSourceWithoutPredicates", "SRCOWN", "CCDTAB", 3, nullptr, {kId, kName}, "", "", 1,
     "\"ID\", \"NAME\"" + kCcdNames, "\"ID\", \"NAME\"" + kCcdNames,
     "SELECT \"ID\", \"NAME\"" + kCcdNames +
         " FROM \"SRCOWN\".\"CCDTAB\" WHERE VIDOZUR_OPERATION <> 'D' OPTIMIZE FOR 50000 ROWS",
     {1, 3}},
    {"ccdSourceWithPredicates", "SRCOWN", "CCDTAB", 8, "ID < 3", {kId, kName}, "", "", 1, "\"ID\", \"NAME\"",
     "\"ID\", \"NAME\"",
     "SELECT \"ID\", \"NAME\" FROM \"SRCOWN\".\"CCDTAB\" WHERE (ID < 3) AND VIDOZUR_OPERATION <> 'D' "
     "OPTIMIZE FOR 50000 ROWS",
     {1}},
    {"columnExpressionsIntoCcdTarget", "SRCOWN", "SRCTAB", 9, "NAME <> 'b'",
     {kId, {'C', "TENFOLD", "ID * 10"}, {'F', "UNAME", "UCASE(NAME)"}, {'D', "NAME2", "NAME"}, {'E', "X", "X"}},
     "", "", 0, "\"ID\", ID * 10, UCASE(NAME), \"NAME\"" + kCcdConstants,
     "\"ID\", \"TENFOLD\", \"UNAME\", \"NAME2\"" + kCcdNames,
     "SELECT \"ID\", ID * 10, UCASE(NAME), \"NAME\"" + kCcdConstants +
         " FROM \"SRCOWN\".\"SRCTAB\" WHERE (NAME <> 'b') OPTIMIZE FOR 50000 ROWS",
     {1, 3}},
    {"ownerAndTableWithDoubleQuote", "SRC\"OWN", "TAB\"1", 8, nullptr, {{'A', "CO\"L", "CO\"L"}},
     "CREATE TABLE \"SRC\"\"OWN\".\"TAB\"\"1\" (\"CO\"\"L\" INTEGER NOT NULL);\n"
     "INSERT INTO \"SRC\"\"OWN\".\"TAB\"\"1\" VALUES (7);\n",
     "", 0, "\"CO\"\"L\"", "\"CO\"\"L\"",
     "SELECT \"CO\"\"L\" FROM \"SRC\"\"OWN\".\"TAB\"\"1\" OPTIMIZE FOR 50000 ROWS", {7}},
    {"twoRegisterRowsAreNoCcd", "SRCOWN", "CCDTAB", 8, nullptr, {kId},
     "INSERT INTO KIVCAP.VIDOZUR_REGISTER (SOURCE_OWNER, SOURCE_TABLE, SOURCE_VIEW_QUAL, SOURCE_STRUCTURE) "
     "VALUES ('SRCOWN', 'CCDTAB', 0, 9);\n",
     "", 0, "\"ID\"", "\"ID\"", "SELECT \"ID\" FROM \"SRCOWN\".\"CCDTAB\" OPTIMIZE FOR 50000 ROWS", {1, 2, 3}},
    {"captureSchemaWithDoubleQuote", "SRCOWN", "CCDTAB", 8, nullptr, {kId},
     "CREATE TABLE \"CAP\"\"X\".VIDOZUR_REGISTER (SOURCE_OWNER VARCHAR(128) NOT NULL, SOURCE_TABLE VARCHAR(128) "
     "NOT NULL, SOURCE_VIEW_QUAL SMALLINT NOT NULL, SOURCE_STRUCTURE SMALLINT NOT NULL);\n"
     "INSERT INTO \"CAP\"\"X\".VIDOZUR_REGISTER VALUES ('SRCOWN', 'CCDTAB', 0, 9);\n",
     "UPDATE KIV.VIDOZUR_SUBS_SET SET CAPTURE_SCHEMA = 'CAP\"X' WHERE APPLY_QUAL = 'QUAL1';\n", 1, "\"ID\"", "\"ID\"",
     "SELECT \"ID\" FROM \"SRCOWN\".\"CCDTAB\" WHERE VIDOZUR_OPERATION <> 'D' OPTIMIZE FOR 50000 ROWS", {1, 3}},
};

void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }

// Has no set-up of its own; each test builds its environment as a local object, which lives until
// the end of the test body.
class SelectTest : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectTest, ExportedSelect) {
    const SelectCase& c = GetParam();
    KivloadDbEnv env;
    if (!c.setupSource.empty())
        env.sql("SRC", c.setupSource);
    env.sql("CNTL", memberSql(c.owner, c.table, c.structure, c.predicates, c.columns) + c.setupControl);
    // Owner and table must be those written into the member row, because BuildSrcTgtCols looks the
    // member up by them.
    std::snprintf(src_owner, sizeof src_owner, "%s", c.owner.c_str());
    std::snprintf(src_table, sizeof src_table, "%s", c.table.c_str());

    // The run's steps 8 to 13.
    ASSERT_EQ(get_CapSchema(), 0);
    // checkCCD reads the register table on the source server, in the capture schema that the step
    // before has just found. Neither step can be moved ahead of get_CapSchema.
    ASSERT_EQ(connect_db(src_srvr), 0);
    // checkCCD returns the flag and not a return code, so an error shows only in rc, which is
    // checked separately.
    isSrcCCD = static_cast<int16_t>(checkCCD());
    EXPECT_EQ(rc, 0);
    // The member and its columns are on the control server, so the connection has to go back
    // there. isSrcCCD must be set by now, since it decides whether the four CCD columns are read
    // from the source or given as constants.
    ASSERT_EQ(connect_db(cntl_srvr), 0);
    ASSERT_EQ(BuildSrcTgtCols(), 0);
    ASSERT_EQ(build_refresh_select(), 0);

    EXPECT_EQ(isSrcCCD, c.ccd);
    EXPECT_EQ(std::string(scolnames), c.scol);
    EXPECT_EQ(std::string(tcolnames), c.tcol);
    EXPECT_EQ(std::string(sql.data), c.select);
    // The statement is used both as a C string and by its length, so the two must agree, with the
    // terminator not counted.
    EXPECT_EQ(sql.length, c.select.size());
    EXPECT_EQ(trg_struct, c.structure);
    // A negative indicator means that PREDICATES was NULL.
    EXPECT_EQ(pred_ind < 0, c.predicates == nullptr);

    std::string trace;
    for (const std::string& line : env.traceLines())
        trace += line + "\n";
    // The writer may break a long statement over several lines, so the expected text is put
    // through the same layout before the search.
    EXPECT_NE(trace.find(kivloadtest::asWritten("export string: " + c.select)), std::string::npos) << trace;
    // The member's step reports nothing but its connects.
    EXPECT_EQ(env.stepMessages(), std::vector<std::string>{});

    // The statement runs on the source as it stands.
    EXPECT_EQ(firstColumnOnSource(sql.data), c.rows);
}

INSTANTIATE_TEST_SUITE_P(Member, SelectTest, ::testing::ValuesIn(kSelectCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ControlRecordsTest, CaptureSchemasOfTheSetAndNullTargetSchema) {
    KivloadDbEnv env;
    ASSERT_EQ(get_CapSchema(), 0);
    EXPECT_STREQ(CapSchema, "KIVCAP");
    EXPECT_STREQ(tgtCapSchema, "KIVTCAP");

    // The second call follows in the same process, where tgtCapSchema still holds KIVTCAP. A NULL
    // must clear it, otherwise the schema of the earlier read would remain in use.
    env.sql("CNTL", "UPDATE KIV.VIDOZUR_SUBS_SET SET TGT_CAPTURE_SCHEMA = NULL WHERE APPLY_QUAL = 'QUAL1';");
    ASSERT_EQ(get_CapSchema(), 0);
    EXPECT_STREQ(CapSchema, "KIVCAP");
    EXPECT_STREQ(tgtCapSchema, "");
    std::vector<std::string> trace = env.traceLines();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "  INF: CapSchema is KIVCAP, tgtCapSchema is ."), trace.end());
}

}  // namespace

// ---- failures ---------------------------------------------------------------------

namespace {

// Selects which function a failure case calls, and with it the server that is connected first.
enum class Step { CapSchema, Ccd, Columns, ControlValues };

// One way to make a step fail, by changed tables or by a fault rule, and everything the step must
// leave behind: its code, its flag, its trace and its messages.
struct FailureCase {
    const char* name;
    std::string controlSql;   // run on the control server first
    std::string sourceSql;    // run on the source first
    // A rule makes a library call fail whose tables are in order, such as a refused OPEN or a
    // failing CLOSE.
    std::string faultRules;   // the instance's fault rules
    std::string sourceTable;  // argument 7
    Step step;
    int rc;                   // rc after the step
    // The flag and the code are independent: when the CLOSE of the register cursor fails, the
    // count has already been read, so checkCCD gives 1 while rc is 98.
    int flag;                 // checkCCD's result (Step::Ccd only)
    // Other lines may stand between these, whereas the messages below must match completely.
    std::vector<std::string> trace;     // lines the trace shows, in this order
    std::vector<std::string> messages;  // the step's own message-file lines, exactly
};

// The report of SQLCODE 100; the client library's text runs over two lines.
const std::vector<std::string> kNoRowReport = {
    "  *** KIVLOAD WARNING ***:  SQL0100W  No row was found for FETCH, UPDATE or DELETE, or the query result is",
    "empty.  SQLSTATE=02000"};

// The trace shows the statement with its parameter markers, so the values of the set do not appear
// in it.
const std::string kCapSchemaSelect =
    "  Statement: SELECT CAPTURE_SCHEMA, TGT_CAPTURE_SCHEMA FROM KIV.VIDOZUR_SUBS_SET WHERE APPLY_QUAL = ? AND "
    "SET_NAME = ? AND WHOS_ON_FIRST = 'S'";

// A long column expression: 1,000 characters of SQL.
std::string longExpression() {
    // Starting from one character, 249 additions of four characters give 997. One more would make
    // 1001, so the loop stops and three blanks fill the text up to 1000.
    std::string e = "0";
    while (e.size() + 4 <= 1000)
        e += " + 1";
    return e + std::string(1000 - e.size(), ' ');
}

// The 33 expressions come to 33,000 characters, more than the limit of 32,700. With 32 columns the
// list would still fit, at 32,000 characters and the separators between them. Type C is used
// because its expression goes into the list unchanged.
std::string manyLongColumns() {
    std::string s = "DELETE FROM KIV.VIDOZUR_SUBS_COLS WHERE APPLY_QUAL = 'QUAL1';\n";
    for (int i = 1; i <= 33; ++i)
        s += "INSERT INTO KIV.VIDOZUR_SUBS_COLS (APPLY_QUAL, SET_NAME, WHOS_ON_FIRST, TARGET_OWNER, TARGET_TABLE, "
             "COL_TYPE, TARGET_NAME, COLNO, EXPRESSION) VALUES ('QUAL1', 'SET1', 'S', 'TOWN', 'TTAB', 'C', 'C" +
             std::to_string(i) + "', " + std::to_string(i) + ", '" + longExpression() + "');\n";
    return s;
}

// Each case expects rc 98, with the first cause reported and no later error that merely follows
// from it. The case with long predicates stores ID > 0, six characters, and 1,496 blanks: 1,502 in
// all, just over the limit of 1,500. In the rule for the refused OPEN, \xFF separates the tokens,
// which the message then shows as user, privilege and object. A missing row gives the library's
// warning and, in the set and member lookups, a line that names what was looked for.
const std::vector<FailureCase> kFailureCases = {
    {"missingSubscriptionSet", "DELETE FROM KIV.VIDOZUR_SUBS_SET WHERE APPLY_QUAL = 'QUAL1';", "", "", "SRCTAB",
     Step::CapSchema, 98, 0,
     {"  Obtaining CAPTURE_SCHEMA & TGT_CAPTURE_SCHEMA", "  FETCH from Cursor sqlcode is 100,sqlstate is 02000",
      kCapSchemaSelect, " Exiting get_CapSchema with return code 98"},
     {kNoRowReport[0], kNoRowReport[1], "  ERR: Subscription set QUAL1/SET1 was not found in KIV.VIDOZUR_SUBS_SET"}},
    // The lookup's own failure is reported, not the FETCH's "cursor not
    // open" that would follow it: the OPEN refused (a user without the
    // authority to read the control tables), the PREPARE failing.
    {"capSchemaOpenRefused", "", "",
     "call=26 section=41 sqlcode=-551 sqlstate=42501 tokens=\"DBUSER\\xFFSELECT\\xFFKIV.VIDOZUR_SUBS_SET\"\n", "SRCTAB",
     Step::CapSchema, 98, 0,
     {"  OPEN Cursor sqlcode is -551, sqlstate is 42501", kCapSchemaSelect, " Exiting get_CapSchema with return code 98"},
     // The library's line break, then lines broken at blanks, never in a word.
     {"  *** KIVLOAD ERROR ***:  SQL0551N  \"DBUSER\" does not have the privilege to perform operation \"SELECT\" on",
      "object \"KIV.VIDOZUR_SUBS_SET\".  SQLSTATE=42501"}},
    {"capSchemaPrepareFails", "DROP TABLE KIV.VIDOZUR_SUBS_SET;", "", "", "SRCTAB", Step::CapSchema, 98, 0,
     {"  PREPARE of the lookup sqlcode is -204, sqlstate is 42704", kCapSchemaSelect,
      " Exiting get_CapSchema with return code 98"},
     {"  *** KIVLOAD ERROR ***:  SQL0204N  \"KIV.VIDOZUR_SUBS_SET\" is not an object that this database knows.",
      "SQLSTATE=42704"}},
    {"packageNotBoundOnControlServer", "DELETE FROM RURORU.SYSPACKAGES WHERE PKGNAME = 'KIVAL140';", "", "",
     "SRCTAB", Step::CapSchema, 98, 0,
     {"  ERR: KIVLOAD might not have been correctly bound", " Exiting get_CapSchema with return code 98"},
     {"  *** KIVLOAD ERROR ***:  SQL0805N  Package \"NULLID.KIVAL140.0X4B49564150504C59\" was not found in the",
      "database.  SQLSTATE=51002"}},
    {"failingColumnQuery", "DROP TABLE KIV.VIDOZUR_SUBS_COLS;", "", "", "SRCTAB", Step::Columns, 98, 0,
     {"  ERR: failed to prepare to select from subs_cols table", " Exiting BuildSrcTgtCols with return code 98"},
     {"  *** KIVLOAD ERROR ***:  SQL0204N  \"KIV.VIDOZUR_SUBS_COLS\" is not an object that this database knows.",
      "SQLSTATE=42704"}},
    {"onlyColumnsThatAreNotCopied", "DELETE FROM KIV.VIDOZUR_SUBS_COLS WHERE APPLY_QUAL = 'QUAL1' AND COL_TYPE = 'A';",
     "", "", "SRCTAB", Step::Columns, 98, 0,
     {"  ERR: there is no column defined in subs_cols table", " Exiting BuildSrcTgtCols with return code 98"},
     {"  ERR: No column of subscription set QUAL1/SET1 was selected for TOWN.TTAB (KIV.VIDOZUR_SUBS_COLS)"}},
    {"noMemberRow", "DELETE FROM KIV.VIDOZUR_SUBS_MEMBR WHERE APPLY_QUAL = 'QUAL1';", "", "", "SRCTAB",
     Step::Columns, 98, 0,
     {"  ERR: failed to fetch from subs_membr table", " Exiting FindTgtStruct with return code 98",
      " Exiting BuildSrcTgtCols with return code 98"},
     {kNoRowReport[0], kNoRowReport[1],
      "  ERR: No member of subscription set QUAL1/SET1 copies SRCOWN.SRCTAB into TOWN.TTAB (KIV.VIDOZUR_SUBS_MEMBR)"}},
    {"predicatesLongerThanTheirRecord",
     "UPDATE KIV.VIDOZUR_SUBS_MEMBR SET PREDICATES = 'ID > 0" + std::string(1496, ' ') + "' WHERE APPLY_QUAL = 'QUAL1';",
     "", "", "SRCTAB", Step::Columns, 98, 0,
     {"  ERR: A value of PREDICATES in KIV.VIDOZUR_SUBS_MEMBR is longer than 1500 characters",
      " Exiting BuildSrcTgtCols with return code 98"},
     {"  ERR: A value of PREDICATES in KIV.VIDOZUR_SUBS_MEMBR is longer than 1500 characters"}},
    {"columnListsLongerThanTheirRecords", manyLongColumns(), "", "", "SRCTAB", Step::Columns, 98, 0,
     {"  ERR: The column lists of the subscription member are longer than 32700 characters",
      " Exiting BuildSrcTgtCols with return code 98"},
     {"  ERR: The column lists of the subscription member are longer than 32700 characters"}},
    {"registerTableMissing", "", "DROP TABLE KIVCAP.VIDOZUR_REGISTER;", "", "CCDTAB", Step::Ccd, 98, 0,
     {"checkCCD: temp_stmt = SELECT COUNT(*) FROM \"KIVCAP\".VIDOZUR_REGISTER WHERE SOURCE_OWNER = ? AND "
      "SOURCE_TABLE = ? AND SOURCE_VIEW_QUAL = 0 AND SOURCE_STRUCTURE IN (3, 9).",
      "  ERR: failed to prepare to select from register table", " Exiting checkCCD with return code 98, srcCCD = 0"},
     {"  *** KIVLOAD ERROR ***:  SQL0204N  \"KIVCAP.VIDOZUR_REGISTER\" is not an object that this database knows.",
      "SQLSTATE=42704"}},
    {"registerCursorCloseFails", "", "", "call=20 section=42 sqlcode=-501 sqlstate=24501\n", "CCDTAB", Step::Ccd, 98,
     1, {"  ERR: failed to close CCD_CUR", " Exiting checkCCD with return code 98, srcCCD = 1"},
     {"  *** KIVLOAD ERROR ***:  SQL0501N  The cursor  is not open.  SQLSTATE=24501"}},
    {"controlValuesOfAMissingSet", "DELETE FROM KIV.VIDOZUR_SUBS_SET WHERE APPLY_QUAL = 'QUAL1';", "", "", "SRCTAB",
     Step::ControlValues, 98, 0,
     {"  FETCH from Cursor sqlcode is 100,sqlstate is 02000",
      "  Statement: SELECT ARCH_LEVEL FROM KIV.VIDOZUR_SUBS_SET WHERE APPLY_QUAL = ? AND SET_NAME = ? AND "
      "WHOS_ON_FIRST = 'S'",
      " Exiting get_ctrlsrvr_values with return code 98"},
     kNoRowReport},
};

// True when the trace holds the messages of want in this order, each as the
// writer puts it into the file.
bool inOrder(const std::string& trace, const std::vector<std::string>& want) {
    // Each search starts behind the beginning of the match before it, so a message that occurs
    // only earlier in the trace does not count. An empty list is always fulfilled.
    size_t from = 0;
    for (const std::string& message : want) {
        size_t at = trace.find(kivloadtest::asWritten(message), from);
        if (at == std::string::npos)
            return false;
        from = at + message.size();
    }
    return true;
}

// Puts the line breaks back, so that a message which the writer broke over several lines can be
// found as one text.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ControlFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ControlFailureTest, CodeAndLines) {
    const FailureCase& c = GetParam();
    KivloadDbEnv env;
    // The SQL of the case runs after the fixture has filled its tables and before the fault rules
    // are set, so a rule cannot hit the preparation instead of the step under test.
    if (!c.controlSql.empty())
        env.sql("CNTL", c.controlSql);
    if (!c.sourceSql.empty())
        env.sql("SRC", c.sourceSql);
    if (!c.faultRules.empty())
        env.faults(c.faultRules);
    std::snprintf(src_table, sizeof src_table, "%s", c.sourceTable.c_str());
    // The steps run singly here, so checkCCD would have no schema without this. It is the value
    // that get_CapSchema would have read; a case for get_CapSchema itself starts from it as well.
    std::snprintf(CapSchema, sizeof CapSchema, "KIVCAP");
    resetProbeState();

    // Stays 0 for the steps that have no flag, which matches the 0 in their rows.
    int flag = 0;
    switch (c.step) {
    case Step::CapSchema:
        // Called without a connect_db before it, unlike the other three steps.
        EXPECT_EQ(get_CapSchema(), c.rc);
        break;
    case Step::Ccd:
        // A failed connect ends the test here, so it cannot be taken for the failure that the case
        // expects from the step.
        ASSERT_EQ(connect_db(src_srvr), 0);
        // The result is kept as the flag; whether the step failed is seen from rc after the
        // switch.
        flag = checkCCD();
        break;
    case Step::Columns:
        ASSERT_EQ(connect_db(cntl_srvr), 0);
        EXPECT_EQ(BuildSrcTgtCols(), c.rc);
        break;
    case Step::ControlValues:
        ASSERT_EQ(connect_db(cntl_srvr), 0);
        EXPECT_EQ(get_ctrlsrvr_values(), c.rc);
        break;
    }
    // For checkCCD this is the only check of the code. For the other steps it shows that the
    // global agrees with the value they returned.
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(flag, c.flag);
    const std::string trace = joined(env.traceLines());
    EXPECT_TRUE(inOrder(trace, c.trace)) << trace;
    // The comparison is exact, so a second report of the same failure would be noticed.
    EXPECT_EQ(env.stepMessages(), c.messages);
}

// A single failure can be run by name, for example
// Control/ControlFailureTest.CodeAndLines/noMemberRow. The names in the table must therefore stay
// unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Control, ControlFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
