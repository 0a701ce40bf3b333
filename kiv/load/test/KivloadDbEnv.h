// KivloadDbEnv.h - a control, a source and a target database for the tests
// of kivload's control-server reading, server probes and load-type choice.
//
// The environment is a fresh instance of the client library stand-in with
// three databases, each holding what the fixture files put in it (the
// demo's tables of scripts/demo with the tests' own of test/data on top),
// and kivload's package bound in each:
//   CNTLDB  control tables and subscription set QUAL1/SET1 (demo's
//           control_tables.sql, subscription.sql)
//   SRCDB   source tables and register table (demo's source_tables.sql,
//           source.sql)
//   TGTDB   target table, signal table, federated server and nickname
//           (target.sql, federation.sql)
// The aliases of the database directory say where each database seems to be
// and what product it reports on CONNECT:
//   CNTL  CNTLDB  local  SQL09074
//   TGT   TGTDB   local  SQL09074      TGTR  TGTDB  remote  SQL09074
//   TGT7  TGTDB   remote SQL07020      TGTX  TGTDB  remote  XQT09010
//   SRC   SRCDB   remote SQL09074      SRC7  SRCDB  remote  SQL07020
//   SRCX  SRCDB   remote XQT09010      SRCU  SRCDB  remote  ABC09010
//   SRC1  SRCDB   remote SQL01050
// The run state is reset and names the member of the fixture (target TGT
// TOWN.TTAB, source SRC SRCOWN.SRCTAB, control CNTL, QUAL1/SET1, load type
// NULL); the message and trace files are open in the environment's folder,
// with tracing on.
#ifndef KIV_LOAD_TEST_KIVLOADDBENV_H
#define KIV_LOAD_TEST_KIVLOADDBENV_H

#include <string>
#include <utility>
#include <vector>

#include "KivloadEnvSupport.h"
#include "KivloadLines.h"
#include "ZurTest.h"

namespace kivloadtest {

class KivloadDbEnv {
public:
    KivloadDbEnv();
    ~KivloadDbEnv();
    KivloadDbEnv(const KivloadDbEnv&) = delete;
    KivloadDbEnv& operator=(const KivloadDbEnv&) = delete;

    // Runs an SQL script on the database of alias; a failing statement fails
    // the test.  Returns what the queries printed (zuradm's rows).
    std::string sql(const std::string& alias, const std::string& script);
    // Points the member QUAL1/SET1 of the control server (and its columns)
    // at another target table.
    void retarget(const std::string& owner, const std::string& table);
    // Points the run state at the target and source servers and tables and
    // the load type given; the member QUAL1/SET1 is retargeted when the
    // target table is not the fixture's TOWN.TTAB.
    void useMember(const char* trg, const char* src, const char* loadType,
                   std::pair<const char*, const char*> target, std::pair<const char*, const char*> source);
    // Writes the instance's fault rules (read at the next CONNECT).
    void faults(const std::string& rules);

    // Lines of the message file and of the trace file so far (without their
    // newlines; a "\n" inside a message gives an empty line).
    std::vector<std::string> messageLines() const;
    std::vector<std::string> traceLines() const;
    // The same with the lines of the connects and the empty lines left out:
    // what a step itself reports.
    std::vector<std::string> stepMessages() const;

    const std::string& path() const { return instance_.path(); }

private:
    zurtest::TempInstance instance_;
    zurtest::TempDir files_;
};

}  // namespace kivloadtest

#endif
