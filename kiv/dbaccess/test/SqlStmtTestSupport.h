// SqlStmtTestSupport.h - what the statement-manager tests share: a stand-in
// instance with a local database SAMPLE and the same database catalogued at
// a node as REMOTE, the statement manager's package bound, a plain CONNECT,
// fault rules, and SQLDAs over host variables as the queries build them.
#ifndef KIV_DBACCESS_TEST_SQLSTMTTESTSUPPORT_H
#define KIV_DBACCESS_TEST_SQLSTMTTESTSUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DbTestSupport.h"
#include "kivsqlstmt.h"

namespace stmttest {

// An SQLDA of n variables (doubled: 2n entries, the seventh identifier byte
// '2').
class TestDA {
public:
    explicit TestDA(int n, bool doubled = false)
        : mem_(SQLDASIZE(doubled ? 2 * n : n) + sizeof(sqlvar), 0) {
        da_ = reinterpret_cast<sqlda*>(mem_.data());
        std::memcpy(da_->sqldaid, doubled ? "SQLDA 2 " : "SQLDA   ", 8);
        da_->sqldabc = static_cast<int32_t>(SQLDASIZE(doubled ? 2 * n : n));
        da_->sqln = static_cast<int16_t>(doubled ? 2 * n : n);
        da_->sqld = static_cast<int16_t>(n);
    }
    sqlda& operator*() { return *da_; }
    sqlda* get() { return da_; }
    sqlvar& var(int i) { return da_->sqlvar[i]; }
    void set(int i, int16_t type, int16_t len, void* data, int16_t* ind = nullptr) {
        var(i).sqltype = type;
        var(i).sqllen = len;
        var(i).sqldata = static_cast<char*>(data);
        var(i).sqlind = ind;
    }

private:
    std::vector<char> mem_;
    sqlda* da_;
};

struct VarChar20 {
    uint16_t len = 0;
    char data[20] = {};
    std::string str() const { return std::string(data, len); }
    void set(const std::string& s) {
        len = static_cast<uint16_t>(s.size());
        std::memcpy(data, s.data(), s.size());
    }
};

// One row of S.T (K INTEGER, V VARCHAR(20)) as the output of a query.
struct Row {
    int32_t k = 0;
    VarChar20 v;
    int16_t vind = 0;
    TestDA da{2};
    Row() {
        da.set(0, SQL_TYP_INTEGER, 4, &k);
        da.set(1, SQL_TYP_VARCHAR | 1, 20, &v, &vind);
    }
};

// One INTEGER input value.
struct IntInput {
    int32_t value = 0;
    TestDA da{1};
    explicit IntInput(int32_t v = 0) : value(v) { da.set(0, SQL_TYP_INTEGER, 4, &value); }
};

// The instance of one test: SAMPLE with table S.T holding rows K = 1..rows
// (V "row<K>"), REMOTE the same database at node NODE1, the manager's
// package bound, and a connection to alias.
class StmtDb {
public:
    explicit StmtDb(int rows = 3, const std::string& alias = "SAMPLE") : alias_(alias) {
        inst_.createDatabase("SAMPLE");
        inst_.catalog("REMOTE", "SAMPLE", "NODE1");
        dbtest::installBindFiles(inst_, {"kivzursq.bnd"});
        std::string script = "CREATE TABLE S.T (K INTEGER NOT NULL, V VARCHAR(20));";
        for (int k = 1; k <= rows; ++k)
            script += "INSERT INTO S.T VALUES (" + std::to_string(k) + ", 'row" + std::to_string(k) + "');";
        dbtest::query(inst_, "SAMPLE", script);
        zurtest::ProcessOptions o;
        o.env["ZUR_INSTANCE"] = inst_.path();
        EXPECT_EQ(zurtest::runProcess({zurtest::buildPath("platform/libzur/zuradm"), "bind", "SAMPLE",
                                       "kivzursq.bnd"}, o).exitCode, 0);
        connect();
    }
    // Ends the connection without keeping its unit of work, so the next
    // instance of the same test can connect.
    ~StmtDb() {
        for (uint16_t type : {uint16_t(SQLA_ROLLBACK), uint16_t(SQLA_CONNECT)}) {
            sqlca ca;
            sqlastrt(nullptr, nullptr, &ca);
            sqlacall(type, type == SQLA_CONNECT ? SQLA_CONNECT_RESET : 0, 0, 0, nullptr);
            sqlastop(nullptr);
        }
    }
    // (Re)connects; fault rules written before take effect.
    void connect() { ASSERT_EQ(dbtest::connectTo(alias_), 0); }
    // Writes the fault rules and reconnects (the unit of work must be clean).
    void faults(const std::string& rules) {
        zurtest::writeFile(inst_.path() + "/faults", rules);
        connect();
    }
    // The rows of a query, as zuradm prints them.
    std::string query(const std::string& sql) { return dbtest::query(inst_, "SAMPLE", sql); }
    zurtest::TempInstance& instance() { return inst_; }

private:
    zurtest::TempInstance inst_;
    std::string alias_;
};

// The number of PREPAREs the manager issued since the reports were cleared
// (the trace must run with the data level 0x10).
inline size_t prepareCount() { return dbtest::reportsStartingWith("data 39 19 PREPARE SQL").size(); }

// Runs one statement through the embedded COMMIT of the connection.
inline int commitNow() {
    sqlca ca;
    sqlastrt(nullptr, nullptr, &ca);
    sqlacall(SQLA_COMMIT, 0, 0, 0, nullptr);
    sqlastop(nullptr);
    return ca.sqlcode;
}

}  // namespace stmttest

#endif
