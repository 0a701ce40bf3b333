// DbTestSupport.h - what the database-access tests share: a stand-in
// instance with one database, the modules' bind files in its bnd folder,
// a CONNECT, fault rules, and the capture of messages and trace records
// that the code reports through its report hooks.
#ifndef KIV_DBACCESS_TEST_DBTESTSUPPORT_H
#define KIV_DBACCESS_TEST_DBTESTSUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZurTest.h"
#include "kivdbreport.h"
#include "zursql.h"

namespace dbtest {

// One reported message, trace-back or trace record, as text:
//   "msg 540 bindThisFile 1 | v1 | v2 | v3"
//   "db rebindIfNeeded | context | operation | sqlcode"
//   "back rebindIfNeeded | callee | code | text"
//   "msg -1 switchCurrentPackageSet 0 | free text"
//   "data 2 19 label | text" (one " | " per object)
//   "exit 2 19 code", "exit 39 12" (no value)
inline std::vector<std::string>& reports() {
    static std::vector<std::string> r;
    return r;
}
inline unsigned& traceMask() {
    static unsigned m = 0;
    return m;
}
inline bool& debugSwitch() {
    static bool d = false;
    return d;
}

// Captures every report of the code under test.
inline void captureReports() {
    reports().clear();
    kivDbReportHooks h;
    h.msgToLog = [](int no, const char* fn, int whereTo, int count, const char* const* values) {
        std::string s = "msg " + std::to_string(no) + " " + fn + " " + std::to_string(whereTo);
        for (int i = 0; i < count; ++i)
            s += std::string(" | ") + values[i];
        reports().push_back(s);
    };
    h.dbMsg = [](const char* fn, const char* context, const char* op, const sqlca* ca, int whereTo) {
        reports().push_back(std::string("db ") + fn + " | " + context + " | " + op + " | " +
                            std::to_string(ca->sqlcode) + " | " + std::to_string(whereTo));
    };
    h.trcBackMsg = [](const char* fn, const char* callee, int code, const char* text) {
        reports().push_back(std::string("back ") + fn + " | " + callee + " | " + std::to_string(code) +
                            " | " + (text ? text : "(none)"));
    };
    h.trcEntry = [](uint16_t, uint16_t) { return traceMask(); };
    h.trcExit = [](uint16_t c, uint16_t f, int code) {
        reports().push_back("exit " + std::to_string(c) + " " + std::to_string(f) + " " +
                            std::to_string(code));
    };
    h.trcData = [](uint16_t c, uint16_t f, const char* label, const char* text, size_t n) {
        reports().push_back("data " + std::to_string(c) + " " + std::to_string(f) + " " + label +
                            " | " + std::string(text, n));
    };
    h.debugOn = [] { return debugSwitch(); };
    h.freeText = [](const char* fn, int whereTo, const char* text) {
        reports().push_back("msg -1 " + std::string(fn) + " " + std::to_string(whereTo) + " | " + text);
    };
    h.trcDataObjects = [](uint16_t c, uint16_t f, const char* label, uint16_t, int count,
                          const kivTrcObject* objects) {
        std::string s = "data " + std::to_string(c) + " " + std::to_string(f) + " " + label;
        for (int i = 0; i < count; ++i) {
            // A text object is a terminated text in its fixed-size area.
            const char* d = static_cast<const char*>(objects[i].data);
            s += " | " + (objects[i].type == kTrcObjText ? std::string(d, strnlen(d, objects[i].length))
                                                         : std::string(d, objects[i].length));
        }
        reports().push_back(s);
    };
    h.trcExitNoValue = [](uint16_t c, uint16_t f) {
        reports().push_back("exit " + std::to_string(c) + " " + std::to_string(f));
    };
    kivDbSetReportHooks(h);
}

// The reports that begin with prefix.
inline std::vector<std::string> reportsStartingWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& r : reports())
        if (r.rfind(prefix, 0) == 0)
            out.push_back(r);
    return out;
}

// CONNECT TO alias outside any package; returns the SQLCODE.
inline int connectTo(const std::string& alias) {
    sqlca ca{};
    char name[32];
    std::snprintf(name, sizeof name, "%s", alias.c_str());
    sqla_setdata_list v{name, nullptr, SQL_TYP_CSTR, sizeof name};
    sqlastrt(nullptr, nullptr, &ca);
    sqlaaloc(SQLA_INPUT_DA, 1, 1, nullptr);
    sqlasetdata(SQLA_INPUT_DA, 0, 1, &v, nullptr, nullptr);
    sqlacall(SQLA_CONNECT, SQLA_CONNECT_TO, SQLA_INPUT_DA, 0, nullptr);
    sqlastop(nullptr);
    return ca.sqlcode;
}

// Copies the named bind files into the instance's bnd folder: the statement
// manager's, which the build makes, and the others from test/data/bnd.
inline void installBindFiles(const zurtest::TempInstance& inst, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        const std::string name(n);
        const std::string from = name == "kivzursq.bnd" ? zurtest::buildPath("kiv/dbaccess/bnd/" + name)
                                                        : zurtest::sourcePath("kiv/dbaccess/test/data/bnd/" + name);
        zurtest::writeFile(inst.path() + "/bnd/" + name, zurtest::readFile(from));
    }
}

// The rows of a query on alias as zuradm prints them ('|' between columns).
inline std::string query(zurtest::TempInstance& inst, const std::string& alias, const std::string& sql) {
    zurtest::ProcessResult r = inst.run(alias, sql);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// A partitioned database PARTDB of the stand-in: its catalogue partition is
// node 2 of the catalogue's node group, and the package of kivsqlcd.bnd is
// bound in it.
inline void createPartitionedDatabase(zurtest::TempInstance& inst) {
    inst.createDatabase("PARTDB");
    installBindFiles(inst, {"kivsqlcd.bnd"});
    query(inst, "PARTDB",
          "INSERT INTO RURORU.SYSNODEGROUPDEF (NGNAME, NODENUM, IN_USE) VALUES ('HOZCATGROUP', 2, 'Y')");
    zurtest::ProcessOptions o;
    o.env["ZUR_INSTANCE"] = inst.path();
    ASSERT_EQ(zurtest::runProcess({zurtest::buildPath("platform/libzur/zuradm"), "bind", "PARTDB", "kivsqlcd.bnd"},
                                  o).exitCode, 0);
}

}  // namespace dbtest

#endif
