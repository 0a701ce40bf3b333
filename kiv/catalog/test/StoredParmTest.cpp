// StoredParmTest.cpp - the stored parameter defaults of the monitor, apply
// and capture tables read from real rows into a parameter table of the
// types a calling program gives, in both connection models.
#include <gtest/gtest.h>

#include "CatalogTestSupport.h"
#include "kivstoredparm.h"

using namespace cattest;

namespace {

// makeTable turns these into PT_INTEGER, PT_BOOLEAN and PT_STRING.
enum Kind { I, B, S };

// A parameter table of 42 rows: 1 DEBUG, 2 the qualifier or schema, 8
// the version tolerance the connect reads, and
// the given types at the given indexes (others STRING).
kivParmClass* makeTable(const std::vector<std::pair<int, Kind>>& types, const char* qualifier) {
    std::vector<parmStruct> rows = testParmRows(42, 1100);
    for (auto [idx, k] : types) {
        rows[idx].type = k == I ? PT_INTEGER : k == B ? PT_BOOLEAN : PT_STRING;
        // The limits leave room for every value the tests store: the largest integer is 10080, and
        // 1100 lies above the widest column, a path of 1040.
        rows[idx].minValue = -1;
        rows[idx].maxValue = k == I ? 100000 : 1100;
    }
    // Message 541 quotes this name when the apply reader refuses a spill file value, so the
    // refusal test depends on it.
    std::snprintf(rows[19].name, sizeof rows[19].name, "SPILL_FILE");
    int rc = -1;
    auto* t = new kivParmClass(rows.data(), 42, &rc);
    EXPECT_EQ(rc, 0);
    // Parameter 2 decides what a reader looks for: the qualifier of the row in the monitor and
    // apply tables, and the schema of the table itself for capture.
    EXPECT_EQ(t->setParm(2, qualifier, PO_CHGPARMS), 0);
    return t;
}

// The pairs follow the column order of kMonTable after MONITOR_QUAL, so {22, I} belongs to
// ALERT_PRUNE_LIMIT and {24, B} to DELAY. A new column needs its pair here.
const std::vector<std::pair<int, Kind>> kMonTypes = {{22, I}, {17, B}, {19, S}, {3, B},  {4, B},  {16, I}, {15, I},
                                                     {18, S}, {21, I}, {7, S},  {20, B}, {5, B},  {14, I}, {24, B}};
// These follow kAppTable after APPLY_QUAL, with 34 and 35 for the two optional monitoring columns.
// The same index means something else for each program: 22 is an integer for the monitor and a
// flag here.
const std::vector<std::pair<int, Kind>> kAppTypes = {{7, S},  {17, B}, {24, I}, {16, I}, {25, B}, {20, B},
                                                     {3, B},  {4, B},  {14, B}, {22, B}, {15, B}, {21, B},
                                                     {19, S}, {5, B},  {18, B}, {34, B}, {35, I}};
// These follow kCapTable from its first column, as that table has no qualifier column.
const std::vector<std::pair<int, Kind>> kCapTypes = {{35, I}, {31, I}, {30, I}, {32, I}, {37, I}, {38, I},
                                                     {39, I}, {40, I}, {41, S}, {36, B}, {5, B},  {28, B},
                                                     {3, B},  {4, B},  {16, I}, {7, S},  {29, S}};

class StoredParm : public ModelTest {
protected:
    void use(const std::vector<std::pair<int, Kind>>& types, const char* qualifier) {
        // Call this at most once per test: a second call would overwrite saved with the first test
        // table, and TearDown would then not bring back the process's own.
        saved = pKivParm;
        pKivParm = makeTable(types, qualifier);
    }
    void TearDown() override {
        ModelTest::TearDown();
        // saved is still null when a test never called use, and pKivParm is then left as it is.
        if (saved != nullptr) pKivParm = saved;
    }
    // The tests meet three origins: 0 for a default or an untouched parameter, 1 for a value
    // stored from the table and 2 for one from the command line.
    int origin(int i) { return pKivParm->getOrigin(i); }
    std::string text(int i) { return pKivParm->getString(i); }
    int num(int i) { return pKivParm->getInt(i); }
    bool flag(int i) { return pKivParm->getBool(i) != 0; }
    kivParmClass* saved = nullptr;
};

const char* kMonTable =
    "CREATE TABLE KIV.VIDOZUR_MONPARMS (MONITOR_QUAL CHAR(18) NOT NULL, ALERT_PRUNE_LIMIT INTEGER, "
    "AUTOPRUNE CHAR(1), EMAIL_SERVER VARCHAR(128), LOGREUSE CHAR(1), LOGSTDOUT CHAR(1), NOTIF_PER_ALERT INTEGER, "
    "NOTIF_MINUTES INTEGER, MONITOR_ERRORS VARCHAR(128), MONITOR_INTERVAL INTEGER, MONITOR_PATH VARCHAR(1040), "
    "RUNONCE CHAR(1), TERM CHAR(1), TRACE_LIMIT INTEGER, DELAY CHAR(1))";

TEST_P(StoredParm, MonitorRowStoredByColumn) {
    db()->query(kMonTable);
    db()->query("INSERT INTO KIV.VIDOZUR_MONPARMS VALUES ('MONQ', 10080, 'Y', 'mail.example', 'n', 'Y', 3, 60, "
                "'errs@example', 300, '/var/mon', 'N', 'y', 1440, NULL)");
    use(kMonTypes, "MONQ");
    // DELAY is NULL in the row. The default is set to true, so a reader that stored NULL as false
    // would show up as "0" or as origin 1.
    ASSERT_EQ(pKivParm->setBool(24, 'Y', PO_DEFAULT), 0);
    // A command-line value set before the reader survives.
    ASSERT_EQ(pKivParm->setParm(21, 45, PO_COMMANDLINE), 0);
    // The parameter table must be in place before the connect, which reads parameter 8 from it.
    connect();
    ASSERT_EQ(getMONPARMS(), 0) << describe();
    EXPECT_STREQ(pKivParm->tableName, "VIDOZUR_MONPARMS");
    struct Case {
        int index;
        std::string value;
        int origin;
    } cases[] = {{22, "10080", 1}, {17, "1", 1}, {19, "mail.example", 1}, {3, "0", 1}, {4, "1", 1},
                 {16, "3", 1},     {15, "60", 1}, {18, "errs@example", 1}, {21, "45", 2}, {7, "/var/mon/", 1},
                 {20, "0", 1},     {5, "1", 1},   {14, "1440", 1},         {24, "1", 0}};  // DELAY null: kept
    for (const Case& c : cases) {
        // The type picks the getter, and each value is turned into text so that one column of
        // strings serves all cases; flags become "1" or "0". The row's 'n' thus compares as "0"
        // and its 'y' as "1", so both letter cases count.
        int t = pKivParm->getType(c.index);
        std::string got = t == PT_INTEGER ? std::to_string(num(c.index))
                          : t == PT_BOOLEAN ? std::to_string(flag(c.index) ? 1 : 0)
                                            : text(c.index);
        EXPECT_EQ(got, c.value) << c.index;
        EXPECT_EQ(origin(c.index), c.origin) << c.index;
    }
    // Committed: another connection can change the row at once.
    db()->query("UPDATE KIV.VIDOZUR_MONPARMS SET TERM = 'N'");
}

TEST_P(StoredParm, MonitorWithoutRowTwoRowsMissingTableAndLongQualifier) {
    use(kMonTypes, "MONQ");
    connect();
    // No table: 0, no message, nothing stored.
    EXPECT_EQ(getMONPARMS(), 0) << describe();
    EXPECT_TRUE(log.issued.empty()) << describe();
    db()->query(kMonTable);
    connect();
    // A table without a matching row gives 414, whereas a missing table gave 0 above; a caller can
    // tell the two apart.
    EXPECT_EQ(getMONPARMS(), 414) << describe();
    EXPECT_EQ(origin(22), 0);
    db()->query("INSERT INTO KIV.VIDOZUR_MONPARMS (MONITOR_QUAL, TRACE_LIMIT) VALUES ('MONQ', 5);"
                "INSERT INTO KIV.VIDOZUR_MONPARMS (MONITOR_QUAL, TRACE_LIMIT) VALUES ('MONQ', 6)");
    connect();
    EXPECT_EQ(getMONPARMS(), 2002);
    EXPECT_TRUE(issuedWith(558, {"VIDOZUR_MONPARMS", "MONQ"})) << describe();
    // The two rows hold 5 and 6 for TRACE_LIMIT, parameter 14; neither value is stored.
    EXPECT_EQ(origin(14), 0);
    // This qualifier has 19 characters, one more than MONITOR_QUAL, a CHAR(18), can hold. It is
    // refused with 6005 and a single message 8999.
    ASSERT_EQ(pKivParm->setParm(2, "Q23456789012345678X", PO_CHGPARMS), 0);
    log.issued.clear();
    EXPECT_EQ(getMONPARMS(), 6005);
    EXPECT_EQ(count(8999), 1u) << describe();
}

// The text ends without its closing parenthesis, so that each test can add the monitoring columns,
// or only the parenthesis.
const char* kAppTable =
    "CREATE TABLE KIV.VIDOZUR_APPPARMS (APPLY_QUAL CHAR(18) NOT NULL, APPLY_PATH VARCHAR(1040), COPYONCE CHAR(1), "
    "DELAY INTEGER, ERRWAIT INTEGER, INAMSG CHAR(1), LOADXIT CHAR(1), LOGREUSE CHAR(1), LOGSTDOUT CHAR(1), "
    "NOTIFY CHAR(1), OPT4ONE CHAR(1), SLEEP CHAR(1), SQLERRCONTINUE CHAR(1), SPILLFILE VARCHAR(10), TERM CHAR(1), "
    "TRLREUSE CHAR(1)";

TEST_P(StoredParm, ApplyRowWithMonitoringColumns) {
    db()->query(std::string(kAppTable) + ", MONITOR_ENABLED CHAR(1), MONITOR_INTERVAL INTEGER)");
    db()->query("INSERT INTO KIV.VIDOZUR_APPPARMS VALUES ('APPQ', '/apply/', 'Y', 30, 300, 'N', 'Y', 'N', 'Y', "
                "'N', 'Y', 'N', 'Y', 'disk', 'Y', 'N', 'Y', 600)");
    use(kAppTypes, "APPQ");
    connect();
    ASSERT_EQ(getAPPPARMS(), 0) << describe();
    EXPECT_EQ(text(7), "/apply/");  // already ends in '/'
    EXPECT_EQ(num(24), 30);
    // The row holds 'disk'; the value is stored in upper case.
    EXPECT_EQ(text(19), "DISK");
    EXPECT_TRUE(flag(34));
    EXPECT_EQ(num(35), 600);
    EXPECT_EQ(origin(35), 1);
    EXPECT_TRUE(flag(17));
    EXPECT_FALSE(flag(18));
}

TEST_P(StoredParm, ApplyWithoutMonitoringColumnsAndWithoutRow) {
    db()->query(std::string(kAppTable) + ")");
    db()->query("INSERT INTO KIV.VIDOZUR_APPPARMS (APPLY_QUAL, APPLY_PATH, ERRWAIT) VALUES ('APPQ', '', 7)");
    use(kAppTypes, "APPQ");
    // Both presets are the opposite of what a reader would leave by accident: 34 must change to
    // false and count as stored (origin 1), while 35 must keep its 99 and origin 0.
    ASSERT_EQ(pKivParm->setParm(35, 99, PO_DEFAULT), 0);
    ASSERT_EQ(pKivParm->setBool(34, 'Y', PO_DEFAULT), 0);
    connect();
    ASSERT_EQ(getAPPPARMS(), 0) << describe();
    EXPECT_EQ(text(7), "");  // an empty path stays empty, never "/"
    EXPECT_EQ(num(16), 7);
    EXPECT_FALSE(flag(34));
    EXPECT_EQ(origin(34), 1);
    EXPECT_EQ(num(35), 99);
    EXPECT_EQ(origin(35), 0);
    // Another qualifier without a row: only parameter 34, false, result 0.
    kivParmClass* t = makeTable(kAppTypes, "OTHERQ");
    // The table is assigned directly and not through use, so that saved still holds the process's
    // own table for TearDown.
    pKivParm = t;
    ASSERT_EQ(pKivParm->setBool(34, 'Y', PO_DEFAULT), 0);
    EXPECT_EQ(getAPPPARMS(), 0) << describe();
    EXPECT_FALSE(flag(34));
    EXPECT_EQ(origin(34), 1);
    EXPECT_EQ(origin(16), 0);
}

TEST_P(StoredParm, ApplySpillFileMemoryRefusedNothingCommitted) {
    db()->query(std::string(kAppTable) + ", MONITOR_ENABLED CHAR(1), MONITOR_INTERVAL INTEGER)");
    db()->query("INSERT INTO KIV.VIDOZUR_APPPARMS VALUES ('APPQ', '/a', 'Y', 30, 300, 'N', 'Y', 'N', 'Y', "
                "'N', 'Y', 'N', 'Y', 'memory', 'Y', 'Y', 'Y', 600)");
    use(kAppTypes, "APPQ");
    connect();
    // The reader stores column by column and stops at the refused value without undoing earlier
    // ones. After a 2002 the parameter table may therefore be partly changed.
    EXPECT_EQ(getAPPPARMS(), 2002);
    EXPECT_TRUE(issuedWith(541, {"MEMORY", "SPILL_FILE", "VIDOZUR_APPPARMS"})) << describe();
    EXPECT_EQ(text(7), "/a/");
    EXPECT_EQ(origin(21), 1);  // before SPILLFILE: stored
    EXPECT_EQ(origin(5), 0);   // after it: not stored
    EXPECT_EQ(origin(18), 0);
    EXPECT_EQ(origin(35), 0);
}

TEST_P(StoredParm, ApplyTwoRowsAndAFlagRefused) {
    db()->query(std::string(kAppTable) + ")");
    // 'X' is no valid flag for COPYONCE. ERRWAIT comes later in the table, so its 9 must not
    // arrive in parameter 16.
    db()->query("INSERT INTO KIV.VIDOZUR_APPPARMS (APPLY_QUAL, DELAY, COPYONCE, ERRWAIT) VALUES ('APPQ', 5, 'X', 9)");
    use(kAppTypes, "APPQ");
    connect();
    EXPECT_EQ(getAPPPARMS(), 2002);
    EXPECT_TRUE(issued(541)) << describe();
    EXPECT_TRUE(issuedWith(589, {"2002", "setParm"})) << describe();
    EXPECT_EQ(origin(16), 0);  // after the refused flag
    db()->query("INSERT INTO KIV.VIDOZUR_APPPARMS (APPLY_QUAL) VALUES ('APPQ')");
    connect();
    log.issued.clear();
    // A duplicate row gives the same 2002 as a refused value; only the message, 558 instead of
    // 541, tells which it was.
    EXPECT_EQ(getAPPPARMS(), 2002);
    EXPECT_TRUE(issuedWith(558, {"VIDOZUR_APPPARMS", "APPQ"})) << describe();
}

// The schema is named CTL"Q, its quote doubled as SQL demands inside a quoted name. A reader that
// put the schema into its statement without doing the same would not find the table.
const char* kCapTable =
    "CREATE TABLE \"CTL\"\"Q\".VIDOZUR_CAPPARMS (RETENTION_LIMIT INTEGER, LAG_LIMIT INTEGER, COMMIT_INTERVAL "
    "INTEGER, PRUNE_INTERVAL INTEGER, TRACE_LIMIT INTEGER, MONITOR_LIMIT INTEGER, MONITOR_INTERVAL INTEGER, "
    "MEMORY_LIMIT SMALLINT, REMOTE_SRC_SERVER CHAR(18), AUTOPRUNE CHAR(1), TERM CHAR(1), AUTOSTOP CHAR(1), "
    "LOGREUSE CHAR(1), LOGSTDOUT CHAR(1), SLEEP_INTERVAL SMALLINT, CAPTURE_PATH VARCHAR(1040), STARTMODE VARCHAR(10))";

TEST_P(StoredParm, CaptureRowStoredByColumn) {
    db()->query(kCapTable);
    db()->query("INSERT INTO \"CTL\"\"Q\".VIDOZUR_CAPPARMS VALUES (10080, 300, 30, 300, 10080, 10080, 300, 32, "
                "'SRCDB', 'Y', 'N', 'n', 'Y', 'N', 5, '/cap', 'warmns')");
    use(kCapTypes, kSchema);
    connect();
    ASSERT_EQ(getCAPPARMS(), 0) << describe();
    // MEMORY_LIMIT and SLEEP_INTERVAL are SMALLINT columns that end up in integer parameters, so
    // these two checks cover the narrower type.
    EXPECT_EQ(num(40), 32);
    EXPECT_EQ(num(16), 5);
    EXPECT_EQ(text(41), "SRCDB");
    EXPECT_EQ(text(7), "/cap/");
    EXPECT_EQ(text(29), "WARMNS");
    EXPECT_EQ(origin(29), 1);
    EXPECT_FALSE(flag(28));
    EXPECT_EQ(num(35), 10080);
}

TEST_P(StoredParm, CaptureTwoRowsNoRowAndMissingTable) {
    use(kCapTypes, kSchema);
    connect();
    // Capture treats the empty cases differently from the monitor: a missing table is an error
    // here, 905 with message 552, and a table without a row gives 0, not 414.
    EXPECT_EQ(getCAPPARMS(), 905);
    EXPECT_TRUE(issued(552)) << describe();
    db()->query(kCapTable);
    connect();
    EXPECT_EQ(getCAPPARMS(), 0) << describe();
    db()->query("INSERT INTO \"CTL\"\"Q\".VIDOZUR_CAPPARMS (LAG_LIMIT) VALUES (1);"
                "INSERT INTO \"CTL\"\"Q\".VIDOZUR_CAPPARMS (LAG_LIMIT) VALUES (2)");
    connect();
    log.issued.clear();
    EXPECT_EQ(getCAPPARMS(), 2002);
    // Here 31 is the message number; in the next line it is the parameter index of LAG_LIMIT,
    // which neither of the two rows may set.
    EXPECT_EQ(count(31), 1u) << describe();
    EXPECT_EQ(origin(31), 0);
}

TEST_P(StoredParm, IsColInTable) {
    db()->query(std::string(kAppTable) + ", MONITOR_ENABLED CHAR(1))");
    use(kAppTypes, "APPQ");
    connect();
    // rc starts at -1, so a 0 afterwards was written by the call. A column that is not there is a
    // normal answer, false with rc 0, and no error.
    int rc = -1;
    EXPECT_TRUE(isColInTable(v128("MONITOR_ENABLED"), v128("KIV"), v128("VIDOZUR_APPPARMS"), rc));
    EXPECT_EQ(rc, 0);
    rc = -1;
    EXPECT_FALSE(isColInTable(v128("MONITOR_INTERVAL"), v128("KIV"), v128("VIDOZUR_APPPARMS"), rc));
    EXPECT_EQ(rc, 0);
    // Compared exactly as given.
    EXPECT_FALSE(isColInTable(v128("monitor_enabled"), v128("KIV"), v128("VIDOZUR_APPPARMS"), rc));
    EXPECT_EQ(rc, 0);
}

INSTANTIATE_TEST_SUITE_P(Models, StoredParm, testing::Values(Model::older, Model::object), modelName);

}  // namespace
