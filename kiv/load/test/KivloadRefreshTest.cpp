// KivloadRefreshTest.cpp - full refreshes by the kivload program, run as the
// replication apply program runs it: each load type and the default choice
// end with exit code 0, the target holds exactly the source rows that the
// member's predicates select (without the deleted rows of a
// consistent-change-data source), and the message file holds the run's
// lines in their order with the row counts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "KivloadRunEnv.h"
#include "kivload_driver.h"

namespace kivloadtest {
namespace {

struct RefreshCase {
    const char* name;
    const char* loadType;   // argument 12
    const char* srcAlias;   // argument 5: SRC (another database) or TGT (the target's own)
    const char* trgAlias;   // argument 1: TGT, or TGTX (a server of another product)
    const char* controlSql; // run on the control server before the refresh (or empty)
    const char* sourceSql;  // run on the source's database before the refresh (or empty)
    const char* selected;   // the condition that selects the expected source rows
    bool emptied;           // the target is emptied with a signal row before the load or import
    // The lines of the steps between the start and the end lines, in order;
    // {N} stands for the number of rows selected, a trailing * for any rest.
    std::vector<std::string> stepLines;
};

const char* const kPredicates =
    "UPDATE KIV.VIDOZUR_SUBS_MEMBR SET PREDICATES = 'ID > 10 AND CODE IS NOT NULL'";
// The source becomes a consistent-change-data table: registered with
// structure 3, and every third row marked as deleted.
const char* const kCcdSource =
    "ALTER TABLE DEMO.ITEMS ADD COLUMN VIDOZUR_OPERATION CHAR(1);"
    "UPDATE DEMO.ITEMS SET VIDOZUR_OPERATION = CASE WHEN MOD(ID, 3) = 0 THEN 'D' ELSE 'U' END;"
    "UPDATE KIVCAP.VIDOZUR_REGISTER SET SOURCE_STRUCTURE = 3";

const std::vector<std::string> kExportLines = {
    " Export ", "  -- Started at: \"*", "  ESTAT: {N} Rows exported", " Export successful",
};
const std::vector<std::string> kLoadLines = {
    " Load", "  -- Started at: \"*", "  INF: LOAD - using conventional load",
    "  LSTAT: Rows loaded {N}, Rows committed {N}", " LOAD successful",
};
const std::vector<std::string> kImportLines = {
    " Import", "  -- Started at: \"*", "  ISTAT: Rows imported {N}, Rows committed {N}", " Import successful",
};
const std::vector<std::string> kCrossLoadLines = {
    " Load", "  -- Started at: \"*", "  INF: LOAD - using crossloader",
    "  LSTAT: Rows loaded {N}, Rows committed {N}", " LOAD successful",
};

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

const std::vector<std::string> kGiven4 = {" Verifying input parameter loadx_type: 4",
                                          " The loadx_type has been successfully verified"};
const std::vector<std::string> kGiven5 = {" Verifying input parameter loadx_type: 5",
                                          " The loadx_type has been successfully verified"};
const std::vector<std::string> kGiven3 = {" Verifying input parameter loadx_type: 3",
                                          " The loadx_type has been successfully verified"};
const std::vector<std::string> kSourceConnect = {" Connect to database SRC - connect successful"};
const std::vector<std::string> kTargetConnect = {" Connect to database TGT - connect successful"};

const RefreshCase kCases[] = {
    {"LoadType4ExportThenLoad", "4", "SRC", "TGT", "", "", "1 = 1", false,
     join({kGiven4, kSourceConnect, kExportLines, kTargetConnect, kLoadLines})},
    {"LoadType5ExportThenImport", "5", "SRC", "TGT", "", "", "1 = 1", false,
     join({kGiven5, kSourceConnect, kExportLines, kTargetConnect, kImportLines})},
    {"LoadType3CrossLoadInTheTargetDatabase", "3", "TGT", "TGT", "", "", "1 = 1", false,
     join({kGiven3, kTargetConnect, kCrossLoadLines})},
    {"DefaultChoiceForAnotherDatabaseIsExportThenLoad", "NULL", "SRC", "TGT", "", "", "1 = 1", false,
     join({{" Verifying input parameter loadx_type: NULL",
            "  INF: Apply passed load_type NULL, so need to determine default loadx_type",
            "  INF: KIVLOAD has set loadx_type to 4 (export/load)",
            " The loadx_type has been successfully verified"},
           kExportLines, kTargetConnect, kLoadLines})},
    {"DefaultChoiceForTheTargetDatabaseIsCrossLoad", "NULL", "TGT", "TGT", "", "", "1 = 1", false,
     join({{"  INF: KIVLOAD has set loadx_type to 3 (crossload)",
            " The loadx_type has been successfully verified"},
           kTargetConnect, kCrossLoadLines})},
    {"PredicatesSelectTheRows", "4", "SRC", "TGT", kPredicates, "", "ID > 10 AND CODE IS NOT NULL", false,
     join({kGiven4, kExportLines, kLoadLines})},
    {"CcdSourceLeavesOutDeletedRows", "5", "SRC", "TGT", "", kCcdSource, "VIDOZUR_OPERATION <> 'D'", false,
     join({kGiven5, kExportLines, kImportLines})},
    {"CcdSourceWithPredicates", "4", "SRC", "TGT", kPredicates, kCcdSource,
     "ID > 10 AND CODE IS NOT NULL AND VIDOZUR_OPERATION <> 'D'", false, join({kGiven4, kExportLines, kLoadLines})},
    {"CcdSourceCrossLoad", "3", "TGT", "TGT", "", kCcdSource, "VIDOZUR_OPERATION <> 'D'", false,
     join({kGiven3, kCrossLoadLines})},
    {"TargetOfAnotherProductIsEmptiedWithASignalRow", "5", "SRC", "TGTX", "", "", "1 = 1", true,
     join({kGiven5, kExportLines, {" Connect to database TGTX - connect successful",
                                   " Connect to database TGTX - connect successful"},
           kImportLines})},
};

std::string withCount(std::string line, int n) {
    for (size_t at; (at = line.find("{N}")) != std::string::npos;)
        line.replace(at, 3, std::to_string(n));
    return line;
}

void PrintTo(const RefreshCase& c, std::ostream* os) { *os << c.name; }

class FullRefresh : public ::testing::TestWithParam<RefreshCase> {};

TEST_P(FullRefresh, EndsWithZeroAndTheSelectedRowsInTheTarget) {
    const RefreshCase& c = GetParam();
    KivloadRunEnv env;
    if (*c.controlSql)
        env.sql("CNTL", c.controlSql);
    if (*c.sourceSql)
        env.sql(c.srcAlias, c.sourceSql);
    // Rows that a refresh must replace.
    env.sql("TGT", "INSERT INTO DEMOTGT.ITEMS (ID, NAME) VALUES (900, 'stale'), (901, 'stale')");

    KivloadArgs a = env.args();
    a.loadxType = c.loadType;
    a.srcSrvr = c.srcAlias;
    a.trgSrvr = c.trgAlias;
    zurtest::ProcessResult r = env.run(a);
    const std::string messages = zurtest::readFile(env.applyFile("kivloadDEMOQUAL.msg"));
    ASSERT_EQ(r.exitCode, 0) << messages << r.err;

    // The target holds exactly the selected source rows.
    const std::string order = std::string(" ORDER BY ID");
    const std::string expected = env.rows(
        c.srcAlias, std::string("SELECT ") + kItemColumns + " FROM DEMO.ITEMS WHERE " + c.selected + order);
    const std::string actual = env.rows("TGT", std::string("SELECT ") + kItemColumns + " FROM DEMOTGT.ITEMS" + order);
    EXPECT_EQ(actual, expected);
    const int n = static_cast<int>(splitLines(expected).size());
    EXPECT_GT(n, 0);

    // The message file: the start lines first, the steps' lines in order
    // with the row counts, the end lines last.
    const std::vector<std::string> lines = splitLines(messages);
    std::vector<std::string> want = {" *** KIVLOAD Exit ***",
                                     "  -- Started at    : \"*",
                                     "  -- Applyqualifier: DEMOQUAL",
                                     "  -- Subset name   : DEMOSET",
                                     std::string("  -- Target Server : ") + c.trgAlias,
                                     "  -- Target Table  : DEMOTGT.ITEMS ",
                                     " "};
    ASSERT_GE(lines.size(), want.size());
    EXPECT_EQ(lines[0], want[0]);
    for (const std::string& s : c.stepLines)
        want.push_back(withCount(s, n));
    want.push_back(" *** Exiting KIVLOAD : Return Code is: 0");
    want.push_back("  -- Ended at: \"*");
    EXPECT_EQ(missingInOrder(lines, want), "") << messages;
    EXPECT_EQ(lines[lines.size() - 4], " *** Exiting KIVLOAD : Return Code is: 0") << messages;
    EXPECT_EQ(messages.substr(messages.size() - 4), "\"\n\n\n") << messages;

    // A target of this product is replaced by the load or import itself (no
    // signal row); another product's is emptied after a signal row.
    const std::string signals = env.rows(
        "TGT", "SELECT SIGNAL_TYPE, SIGNAL_SUBTYPE, SIGNAL_INPUT_IN, SIGNAL_STATE FROM KIVCAP.VIDOZUR_SIGNAL");
    EXPECT_EQ(signals, c.emptied ? "CMD|UPDANY|DEMOQUAL|P\n" : "");

    // The end sequence removed the data file of an export-based load.
    EXPECT_FALSE(zurtest::fileExists(env.applyFile("KIVADEMOQUALDEMOSETCNTL.IXF")));
}

INSTANTIATE_TEST_SUITE_P(Kivload, FullRefresh, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RefreshCase>& info) { return info.param.name; });

// DECIMAL(31,2) and DECIMAL(31,6) values of 31 digits, which a double
// cannot hold, travel through each load type exactly.
struct ExactCase {
    const char* name;
    const char* loadType;
    const char* srcAlias;
};

const ExactCase kExactCases[] = {
    {"LoadType3CrossLoad", "3", "TGT"}, {"LoadType4ExportThenLoad", "4", "SRC"}, {"LoadType5ExportThenImport", "5", "SRC"}};

void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

class ExactDecimalRefresh : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactDecimalRefresh, TheTargetHoldsTheSourceDigitsExactly) {
    const ExactCase& c = GetParam();
    KivloadRunEnv env;
    const std::string addColumns = "ALTER TABLE %T ADD COLUMN BIG DECIMAL(31,2);ALTER TABLE %T ADD COLUMN FINE DECIMAL(31,6)";
    auto forTable = [&](const std::string& table) {
        std::string s = addColumns;
        for (size_t at; (at = s.find("%T")) != std::string::npos;) s.replace(at, 2, table);
        return s;
    };
    for (const char* alias : {"SRC", "TGT"})
        env.sql(alias, forTable("DEMO.ITEMS") +
                           ";UPDATE DEMO.ITEMS SET BIG = CASE WHEN MOD(ID, 2) = 0 THEN -1 ELSE 1 END * "
                           "(12345678901234567890123456700.01 + ID), "
                           "FINE = CASE WHEN MOD(ID, 5) = 0 THEN NULL ELSE -1234567890123456789012345.123456 + "
                           "ID * 0.000001 END");
    env.sql("TGT", forTable("DEMOTGT.ITEMS"));
    env.sql("CNTL",
            "INSERT INTO KIV.VIDOZUR_SUBS_COLS (APPLY_QUAL, SET_NAME, WHOS_ON_FIRST, TARGET_OWNER, TARGET_TABLE, "
            "COL_TYPE, TARGET_NAME, IS_KEY, COLNO, EXPRESSION) VALUES "
            "('DEMOQUAL', 'DEMOSET', 'S', 'DEMOTGT', 'ITEMS', 'A', 'BIG', 'N', 9, 'BIG'), "
            "('DEMOQUAL', 'DEMOSET', 'S', 'DEMOTGT', 'ITEMS', 'A', 'FINE', 'N', 10, 'FINE')");

    KivloadArgs a = env.args();
    a.loadxType = c.loadType;
    a.srcSrvr = c.srcAlias;
    zurtest::ProcessResult r = env.run(a);
    ASSERT_EQ(r.exitCode, 0) << zurtest::readFile(env.applyFile("kivloadDEMOQUAL.msg")) << r.err;

    const std::string source = env.rows(c.srcAlias, "SELECT ID, BIG, FINE FROM DEMO.ITEMS ORDER BY ID");
    const std::vector<std::string> lines = splitLines(source);
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines[0], "1|12345678901234567890123456701.01|-1234567890123456789012345.123455");
    EXPECT_EQ(lines[4], "5|12345678901234567890123456705.01|-");
    EXPECT_EQ(lines[29], "30|-12345678901234567890123456730.01|-");
    EXPECT_EQ(env.rows("TGT", "SELECT ID, BIG, FINE FROM DEMOTGT.ITEMS ORDER BY ID"), source);
    // The whole rows too, compared as the database compares them.
    EXPECT_EQ(env.rows("TGT", std::string("SELECT ") + kItemColumns + " FROM DEMOTGT.ITEMS ORDER BY ID"),
              env.rows(c.srcAlias, std::string("SELECT ") + kItemColumns + " FROM DEMO.ITEMS ORDER BY ID"));
}

INSTANTIATE_TEST_SUITE_P(Kivload, ExactDecimalRefresh, ::testing::ValuesIn(kExactCases),
                         [](const ::testing::TestParamInfo<ExactCase>& info) { return info.param.name; });

// A target that is a nickname: NOWN.NITEMS in the target database over the
// table REMOTE.ITEMS of the source's database (server FEDSRV, alias SRC).
void makeNicknameTarget(KivloadRunEnv& env) {
    env.sql("SRC",
            "CREATE TABLE REMOTE.ITEMS (ID INTEGER NOT NULL, NAME VARCHAR(40) NOT NULL, CODE CHAR(8), "
            "PRICE DECIMAL(9,2), RATIO DOUBLE, CREATED DATE, CHANGED TIMESTAMP, NOTE CLOB(1M));"
            "INSERT INTO REMOTE.ITEMS (ID, NAME) VALUES (3, 'old'), (101, 'old'), (102, 'old')");
    env.sql("TGT",
            "INSERT INTO RURORU.SYSSERVERS (SERVERNAME, SERVERTYPE, SERVERVERSION, WRAPNAME) "
            "VALUES ('FEDSRV', 'ZUR/LINUX', '9.7', 'DRDA');"
            "INSERT INTO RURORU.SYSSERVEROPTIONS (WRAPNAME, SERVERNAME, SERVERTYPE, SERVERVERSION, OPTION, SETTING) "
            "VALUES ('DRDA', 'FEDSRV', 'ZUR/LINUX', '9.7', 'DBNAME', 'SRC');"
            "INSERT INTO RURORU.SYSNICKNAMES (TABSCHEMA, TABNAME, OWNER, SERVERNAME, REMOTE_SCHEMA, REMOTE_TABLE) "
            "VALUES ('NOWN', 'NITEMS', 'NOWN', 'FEDSRV', 'REMOTE', 'ITEMS');"
            "INSERT INTO RURORU.SYSTABLES (NAME, CREATOR, TYPE, OWNER, COLCOUNT) "
            "VALUES ('NITEMS', 'NOWN', 'N', 'NOWN', 8);"
            "INSERT INTO RURORU.SYSTABOPTIONS (TABSCHEMA, TABNAME, OPTION, SETTING) "
            "VALUES ('NOWN', 'NITEMS', 'SERVER', 'FEDSRV')");
    env.sql("CNTL",
            "UPDATE KIV.VIDOZUR_SUBS_MEMBR SET TARGET_OWNER = 'NOWN', TARGET_TABLE = 'NITEMS', "
            "PREDICATES = 'ID <= 5';"
            "UPDATE KIV.VIDOZUR_SUBS_COLS SET TARGET_OWNER = 'NOWN', TARGET_TABLE = 'NITEMS'");
}

TEST(FullRefreshOfANickname, ImportLeavesExactlyTheSourceRowsInTheRemoteTable) {
    KivloadRunEnv env;
    makeNicknameTarget(env);
    KivloadArgs a = env.args();
    a.trgOwner = "NOWN";
    a.trgTbl = "NITEMS";
    a.loadxType = "5";
    zurtest::ProcessResult r = env.run(a);
    const std::string messages = zurtest::readFile(env.applyFile("kivloadDEMOQUAL.msg"));
    ASSERT_EQ(r.exitCode, 0) << messages << r.err;
    EXPECT_EQ(env.rows("SRC", "SELECT ID FROM REMOTE.ITEMS ORDER BY ID"), "1\n2\n3\n4\n5\n");
    EXPECT_EQ(env.rows("SRC", std::string("SELECT ") + kItemColumns + " FROM REMOTE.ITEMS ORDER BY ID"),
              env.rows("SRC", std::string("SELECT ") + kItemColumns + " FROM DEMO.ITEMS WHERE ID <= 5 ORDER BY ID"));
    // Emptied through the nickname after a signal row, then imported.
    EXPECT_EQ(env.rows("TGT", "SELECT SIGNAL_SUBTYPE, SIGNAL_INPUT_IN FROM KIVCAP.VIDOZUR_SIGNAL"),
              "UPDANY|DEMOQUAL\n");
    EXPECT_EQ(missingInOrder(splitLines(messages), {" Export successful", " Import",
                                                    "  ISTAT: Rows imported 5, Rows committed 5",
                                                    " Import successful"}),
              "")
        << messages;
}

TEST(FullRefreshOfANickname, WithoutALoadTypeTheApplyProgramRefreshesIt) {
    KivloadRunEnv env;
    makeNicknameTarget(env);
    KivloadArgs a = env.args();
    a.trgOwner = "NOWN";
    a.trgTbl = "NITEMS";
    zurtest::ProcessResult r = env.run(a);
    EXPECT_EQ(r.exitCode, 1) << zurtest::readFile(env.applyFile("kivloadDEMOQUAL.msg")) << r.err;
    EXPECT_EQ(env.rows("SRC", "SELECT ID FROM REMOTE.ITEMS ORDER BY ID"), "3\n101\n102\n");
}

// LOB values of a refresh through two LOB paths: the export packs them into
// a LOB file or two, the load or the import reads them back, and the
// clean-up at the end removes every LOB file from both paths.
class FullRefreshOfLobs : public ::testing::TestWithParam<const char*> {};

TEST_P(FullRefreshOfLobs, PacksTheLobsAndLeavesNoLobFile) {
    KivloadRunEnv env;
    env.sql("SRC", "UPDATE DEMO.ITEMS SET NOTE = CASE WHEN MOD(ID, 3) = 0 THEN NULL "
                   "ELSE REPEAT('note ' || RTRIM(CHAR(ID)) || ' ', ID) END");
    const std::string one = env.applyFile("lobs1"), two = env.applyFile("lobs2");
    ASSERT_EQ(mkdir(one.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(two.c_str(), 0700), 0);
    zurtest::writeFile(env.applyFile("kivload.ini"), "[COMMON]\nlobpath = " + one + ", " + two + "\n;\n");
    KivloadArgs a = env.args();
    a.loadxType = GetParam();
    zurtest::ProcessResult r = env.run(a);
    ASSERT_EQ(r.exitCode, 0) << zurtest::readFile(env.applyFile("kivloadDEMOQUAL.msg")) << r.err;
    EXPECT_EQ(env.rows("TGT", std::string("SELECT ") + kItemColumns + " FROM DEMOTGT.ITEMS ORDER BY ID"),
              env.rows("SRC", std::string("SELECT ") + kItemColumns + " FROM DEMO.ITEMS ORDER BY ID"));
    EXPECT_EQ(env.rows("TGT", "SELECT COUNT(*) FROM DEMOTGT.ITEMS WHERE NOTE IS NOT NULL"), "20\n");
    const std::string exportMessages = zurtest::readFile(env.applyFile("kivaEXPTDEMOQUAL.msg"));
    EXPECT_NE(exportMessages.find("LOB files written: 1\n"), std::string::npos) << exportMessages;
    for (const std::string& folder : {one, two}) {
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().string());
        EXPECT_TRUE(left.empty()) << folder << ": " << left.size() << " files left, first " << left.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Kivload, FullRefreshOfLobs, ::testing::Values("4", "5"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("LoadType") + info.param;
                         });

// A table of every type, with the values at the limits of their types, NULL
// in every nullable column, and LOBs of several megabytes: DEMO.ITEMS and
// DEMOTGT.ITEMS are made anew with these columns and the member copies them
// all.
const char* const kEveryTypeColumns =
    "ID INTEGER NOT NULL, D31 DECIMAL(31,0), D3131 DECIMAL(31,31), D52 DECIMAL(5,2), S SMALLINT, I INTEGER, "
    "B BIGINT, R REAL, F DOUBLE, DT DATE, TS TIMESTAMP, C CHAR(8), V VARCHAR(10), G GRAPHIC(4), "
    "VG VARGRAPHIC(6), CL CLOB(4M), BL BLOB(4M)";
const char* const kEveryTypeNames[] = {"ID", "D31", "D3131", "D52", "S",  "I", "B",  "R",  "F",
                                       "DT", "TS",  "C",     "V",   "G", "VG", "CL", "BL"};

std::string hexPattern(size_t bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (size_t i = 0; i < bytes; ++i) {
        unsigned v = static_cast<unsigned>((i * 7 + 3) & 0xFF);
        h += digits[v >> 4];
        h += digits[v & 15];
    }
    return h;
}

std::string everyTypeSource() {
    const size_t big = 2 * 1024 * 1024 + 5;
    std::string text(big, 'x');
    for (size_t i = 0; i < big; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return std::string("DROP TABLE DEMO.ITEMS; CREATE TABLE DEMO.ITEMS (") + kEveryTypeColumns + ");" +
           "INSERT INTO DEMO.ITEMS VALUES (1, 9999999999999999999999999999999, 0.9999999999999999999999999999997, "
           "999.99, 32767, 2147483647, 9223372036854775807, 3.4028234663852886e+38, 1.7976931348623157e+308, "
           "'9999-12-31', '2026-12-14-23.59.58.123456', 'ab  ', 'ab  ', X'00610062', X'006100620020', '" + text +
           "', X'" + hexPattern(big) + "');"
           "INSERT INTO DEMO.ITEMS VALUES (2, -9999999999999999999999999999999, -0.0000000000000000000000000000001, "
           "-999.99, -32768, -2147483648, -9223372036854775808, -3.4028234663852886e+38, -1.7976931348623157e+308, "
           "'0001-01-01', '0001-01-01-00.00.00.000000', '', '', X'', X'', '', X'');"
           "INSERT INTO DEMO.ITEMS VALUES (3, 0, 0, 0, 0, 0, 0, 1.1754943508222875e-38, 2.2250738585072014e-308, "
           "'2024-02-29', '2024-02-29-12.00.00.000001', 'abcdefgh', 'abcdefghij', X'0061006200630064', "
           "X'006100620063006400650066', 'c', X'00');"
           "INSERT INTO DEMO.ITEMS VALUES (4, 1, 0.5, 0.01, -1, -1, -1, -1.4012984643248171e-45, "
           "4.9406564584124654e-324, '2026-01-01', '2026-01-01-00.00.00.000000', ' ', ' ', X'0020', X'0020', ' ', "
           "X'FF');"
           "INSERT INTO DEMO.ITEMS (ID) VALUES (5)";
}

// Every column of every row, exactly: numbers, dates and times by their
// character form (of a double the shortest digits that read back as it),
// strings by the bytes of their values.
std::string everyTypeRows(KivloadRunEnv& env, const std::string& alias, const std::string& table) {
    static const std::set<std::string> numbers = {"ID", "D31", "D3131", "D52", "S", "I", "B", "R", "F", "DT", "TS"};
    std::string select = "SELECT ID";
    for (const char* c : kEveryTypeNames)
        select += std::string(", COALESCE(") + (numbers.count(c) ? "CHAR(" : "HEX(") + c + "), 'null')";
    return env.rows(alias, select + " FROM " + table + " ORDER BY ID");
}

// The values of one row that zuradm printed ('|' between them).
std::vector<std::string> splitFields(const std::string& row) {
    std::vector<std::string> fields(1);
    for (char ch : row) {
        if (ch == '|') fields.emplace_back();
        else fields.back() += ch;
    }
    return fields;
}

class FullRefreshOfEveryType : public ::testing::TestWithParam<const char*> {};

TEST_P(FullRefreshOfEveryType, CopiesEveryValueExactly) {
    const std::string loadType = GetParam();
    const std::string srcAlias = loadType == "3" ? "TGT" : "SRC";
    KivloadRunEnv env;
    env.sql(srcAlias, everyTypeSource());
    env.sql("TGT", std::string("DROP TABLE DEMOTGT.ITEMS; CREATE TABLE DEMOTGT.ITEMS (") + kEveryTypeColumns + ")");
    std::string cols = "DELETE FROM KIV.VIDOZUR_SUBS_COLS WHERE APPLY_QUAL = 'DEMOQUAL'";
    int colno = 0;
    for (const char* c : kEveryTypeNames) {
        // The first column is the key; columns are numbered from 1.
        const char* key = colno == 0 ? "Y" : "N";
        ++colno;
        cols += std::string(";INSERT INTO KIV.VIDOZUR_SUBS_COLS (APPLY_QUAL, SET_NAME, WHOS_ON_FIRST, TARGET_OWNER, "
                            "TARGET_TABLE, COL_TYPE, TARGET_NAME, IS_KEY, COLNO, EXPRESSION) VALUES ('DEMOQUAL', "
                            "'DEMOSET', 'S', 'DEMOTGT', 'ITEMS', 'A', '") +
                c + "', '" + key + "', " + std::to_string(colno) + ", '" + c + "')";
    }
    env.sql("CNTL", cols);

    KivloadArgs a = env.args();
    a.loadxType = loadType;
    a.srcSrvr = srcAlias;
    zurtest::ProcessResult r = env.run(a);
    const std::string messages = zurtest::readFile(env.applyFile("kivloadDEMOQUAL.msg"));
    ASSERT_EQ(r.exitCode, 0) << messages << r.err;

    const std::string source = everyTypeRows(env, srcAlias, "DEMO.ITEMS");
    const std::string target = everyTypeRows(env, "TGT", "DEMOTGT.ITEMS");
    EXPECT_EQ(splitLines(source).size(), 5u);
    // Compared whole; a difference is shown by row and column, cut short
    // (the LOBs are megabytes long).
    if (source != target) {
        std::vector<std::string> s = splitLines(source), t = splitLines(target);
        ASSERT_EQ(s.size(), t.size());
        for (size_t k = 0; k < s.size(); ++k) {
            std::vector<std::string> a1 = splitFields(s[k]), b1 = splitFields(t[k]);
            ASSERT_EQ(a1.size(), b1.size()) << "row " << k + 1;
            for (size_t f = 1; f < a1.size(); ++f)
                if (a1[f] != b1[f])
                    ADD_FAILURE() << "row " << a1[0] << ", column " << kEveryTypeNames[f - 1] << ": source "
                                  << a1[f].substr(0, 200) << ", target " << b1[f].substr(0, 200);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kivload, FullRefreshOfEveryType, ::testing::Values("3", "4", "5"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("LoadType") + info.param;
                         });

}  // namespace
}  // namespace kivloadtest
