// CatalogTestSupport.h - what the catalogue-query tests share: a stand-in
// instance whose database SRCDB holds the control tables in the schema
// CTL"Q (a double quote inside), real source tables and procedure rows; the
// same database catalogued as SRC95 and SRC101 (servers 9.5 and 10.1) and
// at a node as MAINF with a mainframe product identifier; the parameter table
// (1 debug, 2 control schema, 8 version tolerance, 25 retention); a
// recording message logger; and the calling thread connected in either
// connection model, as a replication program's worker is.
#ifndef KIV_CATALOG_TEST_CATALOGTESTSUPPORT_H
#define KIV_CATALOG_TEST_CATALOGTESTSUPPORT_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DbTestSupport.h"
#include "RecordingLogger.h"
#include "TestParms.h"
#include "ZurTest.h"
#include "kivdbconn.h"
#include "kivdbhooks.h"
#include "kivenv.h"
#include "kivparm.h"
#include "kivquery.h"
#include "kivthread.h"
#include "zurenv.h"

namespace cattest {

inline var128 v128(const std::string& s) {
    var128 v{};
    v.length = static_cast<uint16_t>(s.size());
    std::memcpy(v.data, s.data(), s.size());
    return v;
}
template <int N>
std::string str(const kivVarChar<N>& v) {
    return std::string(v.data, v.length);
}

constexpr const char* kSchema = "CTL\"Q";

// The control tables and source objects of SRCDB.
inline const char* setupScript() {
    return "CREATE TABLE \"CTL\"\"Q\".HOZBRAX_TABVERSION (LSN CHAR(10) FOR BIT DATA NOT NULL, "
           "TABLEID1 SMALLINT NOT NULL, TABLEID2 SMALLINT NOT NULL, VERSION INTEGER NOT NULL, "
           "SOURCE_OWNER VARCHAR(128) NOT NULL, SOURCE_NAME VARCHAR(128) NOT NULL);"
           "CREATE TABLE \"CTL\"\"Q\".HOZBRAX_COLVERSION (LSN CHAR(10) FOR BIT DATA NOT NULL, "
           "TABLEID1 SMALLINT NOT NULL, TABLEID2 SMALLINT NOT NULL, POSITION SMALLINT NOT NULL, "
           "NAME VARCHAR(128) NOT NULL, TYPE SMALLINT NOT NULL, LENGTH INTEGER NOT NULL, "
           "NULLS CHAR(1) NOT NULL, \"DEFAULT\" VARCHAR(1536), CODEPAGE INTEGER, SCALE INTEGER);"
           "CREATE TABLE \"CTL\"\"Q\".HOZBRAX_PART_HIST (LSN VARCHAR(10) FOR BIT DATA NOT NULL, "
           "HISTORY_TIME TIMESTAMP NOT NULL, TABSCHEMA VARCHAR(128) NOT NULL, TABNAME VARCHAR(128) NOT NULL);"
           "CREATE TABLE \"CTL\"\"Q\".HOZBRAX_TARGETS (SUBNAME VARCHAR(132) NOT NULL, RECVQ VARCHAR(48) NOT NULL, "
           "TARGET_OWNER VARCHAR(128) NOT NULL, TARGET_NAME VARCHAR(128) NOT NULL);"
           "CREATE TABLE \"CTL\"\"Q\".HOZBRAX_TRG_COLS (SUBNAME VARCHAR(132) NOT NULL, RECVQ VARCHAR(48) NOT NULL, "
           "TARGET_COLNAME VARCHAR(128) NOT NULL, IS_KEY CHAR(1) NOT NULL);"
           // Every column type the description knows, nullable and not.
           "CREATE TABLE S.ALLTYPES (C0 SMALLINT NOT NULL, C1 INTEGER, C2 BIGINT NOT NULL, "
           "C3 DECIMAL(7,2), C4 DOUBLE, C5 REAL, C6 CHAR(4) NOT NULL, C7 VARCHAR(20), C8 DATE, C9 TIME, "
           "C10 TIMESTAMP(0), C11 TIMESTAMP(12), C12 XML, C13 BLOB(1M), C14 CLOB(1M), C15 GRAPHIC(3), "
           "C16 VARGRAPHIC(9), C17 DBCLOB(1M), C18 DECFLOAT(16), C19 LONG VARCHAR) DATA CAPTURE CHANGES;"
           "CREATE TABLE S.PLAIN (A INTEGER NOT NULL, B VARCHAR(10));"
           // A distinct type over INTEGER, and a BOOLEAN column: catalogue rows
           // the stand-in does not derive from DDL.
           "CREATE TABLE S.MONEYT (ID INTEGER NOT NULL, AMOUNT INTEGER);"
           "INSERT INTO RURORU.SYSDATATYPES (NAME, SCHEMA, SOURCENAME, SOURCESCHEMA, METATYPE, LENGTH, "
           "SCALE, CODEPAGE) VALUES ('MONEY', 'S', 'INTEGER', 'RURORU', 'T', 4, 0, 0);"
           "UPDATE RURORU.SYSCOLUMNS SET TYPENAME = 'MONEY', TYPESCHEMA = 'S' WHERE TBCREATOR = 'S' "
           "AND TBNAME = 'MONEYT' AND NAME = 'AMOUNT';"
           "CREATE TABLE S.BOOLT (ID INTEGER NOT NULL, FLAG SMALLINT);"
           "INSERT INTO RURORU.SYSDATATYPES (NAME, SCHEMA, SOURCENAME, SOURCESCHEMA, METATYPE, LENGTH, "
           "SCALE, CODEPAGE) VALUES ('BOOLEAN', 'RURORU', NULL, NULL, 'S', 1, 0, 0);"
           "UPDATE RURORU.SYSCOLUMNS SET TYPENAME = 'BOOLEAN' WHERE TBCREATOR = 'S' AND TBNAME = 'BOOLT' "
           "AND NAME = 'FLAG';"
           // TIMESTAMP(0) with its scale of 0 (the stand-in's DDL records 6).
           "UPDATE RURORU.SYSCOLUMNS SET SCALE = 0 WHERE TBCREATOR = 'S' AND TBNAME = 'ALLTYPES' "
           "AND NAME = 'C10'";
}

// Parameter rows 0..25: 1 DEBUG, 2 the control schema, 6 and 7 the password
// file and its path (empty), 8 the version tolerance (99: any), 25 the
// retention in minutes; the others placeholders of type STRING.
inline void makeParms() {
    if (pKivParm != nullptr) return;
    std::vector<parmStruct> rows = testParmRows(26);
    std::snprintf(rows[1].name, sizeof rows[1].name, "DEBUG");
    std::snprintf(rows[2].name, sizeof rows[2].name, "CTLSCHEMA");
    rows[25].type = PT_INTEGER;
    rows[25].maxValue = 100000;
    int rc = -1;
    pKivParm = new kivParmClass(rows.data(), 26, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(pKivParm->setParm(2, kSchema, 3), 0);
    ASSERT_STREQ(pKivParm->getString(2), kSchema);
}

// The instance of one test (made again for each test).
class CatalogDb {
public:
    CatalogDb() {
        inst.createDatabase("SRCDB");
        inst.catalog("SRC95", "SRCDB", "", "SQL09050");
        inst.catalog("SRC101", "SRCDB", "", "SQL10010");
        inst.catalog("MAINF", "SRCDB", "NODEZ", "XQT10015");
        dbtest::installBindFiles(inst, {"kivzursq.bnd"});
        dbtest::query(inst, "SRCDB", setupScript());
        zurtest::ProcessOptions o;
        o.env["ZUR_INSTANCE"] = inst.path();
        EXPECT_EQ(zurtest::runProcess({zurtest::buildPath("platform/libzur/zuradm"), "bind", "SRCDB",
                                       "kivzursq.bnd"}, o).exitCode, 0);
    }
    std::string query(const std::string& sql) { return dbtest::query(inst, "SRCDB", sql); }
    void faults(const std::string& rules) { zurtest::writeFile(inst.path() + "/faults", rules); }
    zurtest::TempInstance inst;
};

inline CatalogDb*& db() {
    static CatalogDb* d = nullptr;
    return d;
}

// Some queries choose their statement text on their first call and keep it
// for the process (a program reads one source server).  A test of another
// server's texts therefore runs in a process of its own, whatever ran before
// it: in that process this answers true and the test goes on; elsewhere it
// starts the test program again for the current test alone, expects that
// run to pass its one test, and answers false (the test ends there).
inline bool inProcessOfItsOwn() {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(t->test_suite_name()) + "." + t->name();
    const char* mark = std::getenv("ZUR_TEST_OWN_PROCESS");
    if (mark != nullptr && name == mark) return true;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    EXPECT_GT(n, 0) << "the test program's own path";
    if (n <= 0) return false;
    self[n] = 0;
    zurtest::ProcessOptions o;
    o.env["ZUR_TEST_OWN_PROCESS"] = name;
    o.env["GTEST_OUTPUT"] = std::nullopt;
    o.timeoutSeconds = 600;
    zurtest::ProcessResult r =
        zurtest::runProcess({self, "--gtest_filter=" + name, "--gtest_repeat=1", "--gtest_shuffle=0"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out << r.err;
    return false;
}

// A recording logger that also keeps the destinations each message was
// issued with (selector 0 gives 12, 1 gives 1, 2 gives 35; 16 the message
// table alone).
class DestLogger : public Recording<msgLoggerU> {
public:
    // Free text shows as message 8999, as in the programs.
    DestLogger() { addMsgCatExtensionString(kFreeTextExtension); }
    void setDestBits(kivMessage* m) override {
        dests.emplace_back(m->number,
                           m->destinations);
        Recording<msgLoggerU>::setDestBits(m);
    }
    std::vector<std::pair<int, uint16_t>> dests;
    // The destinations of the first message number, or -1.
    int destOf(int number) const {
        for (const auto& d : dests)
            if (d.first == number) return d.second;
        return -1;
    }
};

// The values the caller gave (blank fillers dropped): the logger puts its identification values in
// front of those of some number ranges.
inline std::vector<std::string> callerValues(const Issued& i) {
    const int n = i.number;
    size_t front = n <= 499 ? 1 : n <= 999 ? 2 : n <= 1499 ? 1 : n <= 1975 ? 0 : n <= 1999 ? 2
                 : n <= 3999 ? 0 : n <= 4099 ? 2 : n <= 5099 ? 0 : n <= 5199 ? 1 : n <= 6999 ? 0
                 : n <= 8997 ? 2 : 0;
    if (front > i.values.size()) front = i.values.size();
    std::vector<std::string> v(i.values.begin() + static_cast<long>(front), i.values.end());
    // Values not given are passed as one blank (a star from the trace-back).
    while (!v.empty() && (v.back() == " " || v.back() == "*")) v.pop_back();
    return v;
}

// The two connection models.
enum class Model { older, object };
inline std::string modelName(const testing::TestParamInfo<Model>& i) {
    return i.param == Model::older ? "OlderRecord" : "ConnectionObject";
}

// Server letter, version and release an alias reports.
struct AliasInfo {
    char letter;
    uint16_t version, release;
};
inline AliasInfo aliasInfo(const std::string& alias) {
    if (alias == "SRC95") return {'D', 9, 5};
    if (alias == "SRC101") return {'D', 10, 1};
    if (alias == "MAINF") return {'Z', 10, 1};
    return {'D', 9, 7};
}

// A connection class of another vendor's server, derived as the one
// outside the system that sets the letter 'O' is; here over SRCDB.
class OtherServerConn : public pvnDbConn {
public:
    explicit OtherServerConn(const char* alias) : pvnDbConn(alias, nullptr, nullptr, 0, -1) {}
    int dbConnect(kivEnv* env) override {
        int rc = pvnDbConn::dbConnect(env);
        rib.dbPlatform = 'O';
        return rc;
    }
};

// A test over SRCDB in one connection model: the thread object bound to
// the calling thread, connected to an alias in that model, messages kept.
class ModelTest : public testing::TestWithParam<Model> {
protected:
    static void SetUpTestSuite() {
        makeParms();
        pKivEnv->rib.version = 9;
    }
    // Each test changes rows and tables: it gets a database of its own, as
    // it would in a process of its own, with the rows of its fixture.
    virtual void fillDb() {}
    void SetUp() override {
        delete db();
        db() = new CatalogDb;
        fillDb();
        kivInstallDbReportHooks();
        kivThread::useOldConnections = GetParam() == Model::older ? 1 : 0;
        thread.init(nullptr, "worker", "SRCDB", nullptr, nullptr, 0, 0);
        ASSERT_EQ(kivBindThread(&thread), 0);
    }
    void TearDown() override {
        // The test's fault rules end with its body, before the disconnect.
        db()->faults("");
        disconnect();
        // No context stays attached to the thread for the next test in
        // this process.
        void* left = nullptr;
        sqlca ca{};
        sqleGetCurrentCtx(&left, nullptr, &ca);
        EXPECT_EQ(left, nullptr) << "a context stays attached to the thread after the test";
        kivBindThread(nullptr);
        kivThread::useOldConnections = 0;
        pKivParm->setParmBool(1, 0, 3);
    }
    // Connects the thread to alias in the test's model; the older record
    // takes its server letter and level as the program's connect does.
    void connect(const std::string& alias = "SRCDB") {
        disconnect();
        if (GetParam() == Model::older) {
            std::snprintf(thread.ctxRecord.dbName, sizeof thread.ctxRecord.dbName, "%s", alias.c_str());
            ASSERT_EQ(thread.ctxRecord.dbConnectCtx(pKivEnv, nullptr, 0), 0);
            AliasInfo a = aliasInfo(alias);
            thread.ctxRecord.rib.dbPlatform = a.letter;
            thread.ctxRecord.rib.version = a.version;
            thread.ctxRecord.rib.release = a.release;
            olderConnected = true;
        } else {
            std::vector<char> name(alias.begin(), alias.end());
            name.push_back(0);
            conn = thread.initConn('D', name.data(), nullptr, 0, -1);
            ASSERT_NE(conn, nullptr);
            ASSERT_EQ(thread.connect(conn, pKivEnv), 0);
            AliasInfo a = aliasInfo(alias);
            ASSERT_EQ(conn->rib.dbPlatform, a.letter) << alias;
            ASSERT_EQ(conn->rib.version, a.version) << alias;
            ASSERT_EQ(conn->rib.release, a.release) << alias;
        }
    }
    // Connects the thread through a connection of letter 'O' (connection
    // objects only).
    void connectOtherVendor() {
        disconnect();
        conn = new OtherServerConn("SRCDB");
        auto* node = new dbConnNode{conn, thread.listStart, nullptr};
        if (thread.listStart) thread.listStart->prev = node;
        thread.listStart = node;
        if (!thread.ctlEnd) thread.ctlEnd = node;
        ASSERT_EQ(thread.connect(conn, pKivEnv), 0);
        ASSERT_EQ(conn->rib.dbPlatform, 'O');
    }
    void disconnect() {
        if (olderConnected) {
            sqlca ca{};
            sqlastrt(nullptr, nullptr, &ca);
            sqlacall(SQLA_ROLLBACK, 0, 0, 0, nullptr);
            sqlastop(nullptr);
            sqlastrt(nullptr, nullptr, &ca);
            sqlacall(SQLA_CONNECT, SQLA_CONNECT_RESET, 0, 0, nullptr);
            sqlastop(nullptr);
            // The record's context ends with its connection, as the
            // program's end of a record does.
            if (thread.ctxRecord.ctx != nullptr) {
                sqlca c{};
                sqleDetachFromCtx(thread.ctxRecord.ctx, nullptr, &c);
                c = sqlca{};
                sqleEndCtx(&thread.ctxRecord.ctx, ZUR_CTX_END_ALL, nullptr, &c);
                thread.ctxRecord.ctx = nullptr;
            }
            thread.ctxRecord.connected = 0;
            thread.ctxList.current = nullptr;
            olderConnected = false;
        }
        if (conn != nullptr) {
            conn->dbRollback();
            thread.cleanupConns();
            conn = nullptr;
        }
    }
    // The destinations of the database messages of the model (selector 1
    // in the older model, 0 for connection objects).
    int dbDest() const { return GetParam() == Model::older ? 1 : 12; }
    size_t count(int number) const {
        size_t n = 0;
        for (const Issued& i : log.issued) n += i.number == number;
        return n;
    }
    // The caller's values of the first message of that number (empty when
    // none was issued).
    std::vector<std::string> valuesOf(int number) const {
        for (const Issued& i : log.issued)
            if (i.number == number) return callerValues(i);
        return {};
    }
    bool issued(int number) const { return count(number) > 0; }
    // Whether a message of that number was issued with exactly these values.
    bool issuedWith(int number, const std::vector<std::string>& values) const {
        for (const Issued& i : log.issued)
            if (i.number == number && callerValues(i) == values) return true;
        return false;
    }
    std::string describe() const {
        std::string s;
        for (const Issued& i : log.issued) {
            s += std::to_string(i.number);
            for (const auto& v : callerValues(i)) s += " | " + v;
            s += "\n";
        }
        return s;
    }

    DestLogger log;
    LoggerScope scope{&log};
    kivThread thread;
    dbConn* conn = nullptr;
    bool olderConnected = false;
};

}  // namespace cattest

#endif
