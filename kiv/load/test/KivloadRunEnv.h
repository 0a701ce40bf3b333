// KivloadRunEnv.h - an instance for running the kivload program end to end,
// as the replication apply program starts it.
//
// The environment is a fresh instance of the client library stand-in with a
// control, a source and a target database, filled from the demo's fixture
// files (scripts/demo) and the tests' own rows (test/data/refresh_items.sql):
//   CNTLDB  control tables, subscription set DEMOQUAL/DEMOSET: DEMO.ITEMS
//           into DEMOTGT.ITEMS, all eight columns
//   SRCDB   DEMO.ITEMS with 30 rows, register table of capture schema KIVCAP
//   TGTDB   the empty target DEMOTGT.ITEMS, the signal table KIVCAP.VIDOZUR_SIGNAL,
//           and a DEMO.ITEMS of its own with the same 30 rows (the source of a
//           cross-load from the target's own database) with its register table
// Aliases of the database directory (where each database seems to be, and
// the product it reports on CONNECT):
//   CNTL  CNTLDB  local           SQL09074
//   TGT   TGTDB   local           SQL09074
//   TGTX  TGTDB   local           XQT09010  (a server of another product)
//   SRC   SRCDB   at node srchost SQL09074
// The program's package is bound in every database; the client's utility
// bind list lies in the instance's bnd folder.
#ifndef KIV_LOAD_TEST_KIVLOADRUNENV_H
#define KIV_LOAD_TEST_KIVLOADRUNENV_H

#include <string>
#include <vector>

#include "KivloadEnvSupport.h"
#include "ZurTest.h"

namespace kivloadtest {

// The fourteen positional arguments of a run, by name.
struct KivloadArgs {
    std::string trgSrvr = "TGT", trgOwner = "DEMOTGT", trgTbl = "ITEMS", trc = "yes";
    std::string srcSrvr = "SRC", srcOwner = "DEMO", srcTable = "ITEMS", cntlSrvr = "CNTL";
    std::string appQual = "DEMOQUAL", setName = "DEMOSET", applyPath, loadxType = "NULL";
    std::string pwdfile = "-", dlCount = "0";
    // The words of the caller's select text, after the fourteen.
    std::vector<std::string> selectWords = {"SELECT", "*", "FROM", "DEMO.ITEMS"};

    // The command line, program first.
    std::vector<std::string> commandLine() const;
};

class KivloadRunEnv {
public:
    KivloadRunEnv();
    KivloadRunEnv(const KivloadRunEnv&) = delete;
    KivloadRunEnv& operator=(const KivloadRunEnv&) = delete;

    // Runs an SQL script on the database of alias; a failing statement fails
    // the test.  Returns what the queries printed (zuradm's rows).
    std::string sql(const std::string& alias, const std::string& script);
    // Writes the instance's fault rules (read at every CONNECT).
    void faults(const std::string& rules);
    // Adds an instance user; CONNECT with a user is then checked.
    void addUser(const std::string& name, const std::string& password);

    // The apply path of the runs (no "/" at its end) and a file in it.
    const std::string& applyPath() const { return apply_.path(); }
    std::string applyFile(const std::string& name) const { return apply_.file(name); }
    // Default arguments: the demo member, apply path of this environment.
    KivloadArgs args() const;

    // Runs the kivload program with the command line, in workDir (empty:
    // the apply path) and with extra environment settings.
    zurtest::ProcessResult run(const std::vector<std::string>& commandLine, const std::string& workDir = "",
                               const std::map<std::string, std::optional<std::string>>& env = {});
    zurtest::ProcessResult run(const KivloadArgs& a) { return run(a.commandLine()); }

    // The rows of a query on an alias, as zuradm prints them.
    std::string rows(const std::string& alias, const std::string& query) { return sql(alias, query); }

    const std::string& instancePath() const { return instance_.path(); }

private:
    zurtest::TempInstance instance_;
    zurtest::TempDir apply_;
};

// Checks that every line of expected occurs in lines, in this order (other
// lines may come between them).  An expected line that ends in "*" matches
// any line that begins with the text before the "*".  Returns an empty text,
// or a description of the first expected line that was not found.
std::string missingInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected);

// The select list of the items table, for comparing source and target rows.
extern const char* const kItemColumns;

}  // namespace kivloadtest

#endif
