// KivloadDbEnv.cpp - the three-database environment of the kivload tests.
#include "KivloadDbEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "RunStateFixture.h"
#include "kivload_control.h"
#include "kivload_probes.h"
#include "kivload_state.h"

namespace kivloadtest {

namespace {

// N is deduced from the array itself, so the copy is bounded by the field's real size and ends in
// a null byte; a value longer than N - 1 characters is cut without notice.
template <size_t N>
void setField(char (&field)[N], const char* value) {
    std::snprintf(field, N, "%s", value);
}

}  // namespace

KivloadDbEnv::KivloadDbEnv() {
    for (const char* db : {"CNTLDB", "SRCDB", "TGTDB"})
        instance_.createDatabase(db);
    struct Alias {
        const char* alias;
        const char* db;
        const char* node;
        const char* product;
    };
    // Several aliases lead to one database, so a row written through TGT is also seen through
    // TGTR, TGT7 and TGTX; only the node and the reported product differ.
    const Alias aliases[] = {
        {"CNTL", "CNTLDB", "", "SQL09074"},     {"TGT", "TGTDB", "", "SQL09074"},
        {"TGTR", "TGTDB", "NODE1", "SQL09074"}, {"TGT7", "TGTDB", "NODE1", "SQL07020"},
        {"TGTX", "TGTDB", "NODE1", "XQT09010"}, {"SRC", "SRCDB", "NODE2", "SQL09074"},
        {"SRC7", "SRCDB", "NODE2", "SQL07020"}, {"SRCX", "SRCDB", "NODE2", "XQT09010"},
        {"SRCU", "SRCDB", "NODE2", "ABC09010"}, {"SRC1", "SRCDB", "NODE2", "SQL01050"},
    };
    for (const Alias& a : aliases)
        instance_.catalog(a.alias, a.db, a.node, a.product);

    // Each pair of scripts is joined with the demo's first, so the test's own SQL can build on the
    // demo's tables.
    sql("CNTL", demoFixture("control_tables.sql") + testFixture("subscription.sql"));
    sql("SRC", demoFixture("source_tables.sql") + testFixture("source.sql"));
    sql("TGT", testFixture("target.sql") + testFixture("federation.sql"));
    bindPackage(instance_.path(), {"CNTL", "SRC", "TGT"}, zurtest::sourcePath("kiv/load/test/data/kival140.bnd"));

    using namespace kivload;
    // The run state lives in kivload's namespace and outlasts an environment, so it is reset first
    // and the fixture's values are set on top.
    resetRunState();
    resetControlState();
    resetProbeState();
    setField(trg_srvr, "TGT");
    setField(trg_owner, "TOWN");
    setField(trg_tbl, "TTAB");
    setField(src_srvr, "SRC");
    setField(src_owner, "SRCOWN");
    setField(src_table, "SRCTAB");
    setField(cntl_srvr, "CNTL");
    setField(app_qual, "QUAL1");
    setField(set_name, "SET1");
    setField(loadx_type, "NULL");
    apply_path = files_.path() + "/";
    fnd_pwd_file = 0;  // no password file: every connect goes without a user
    trc = 1;
    floadxmsg = std::fopen(files_.file("kivloadQUAL1.msg").c_str(), "a+");
    ftrc = std::fopen(files_.file("kivloadQUAL1.trc").c_str(), "a+");
    if (!floadxmsg || !ftrc)
        throw std::runtime_error("cannot open the message or trace file");
}

// The body runs before files_ and instance_ are destroyed, so the run files are dealt with while
// their folder still exists.
KivloadDbEnv::~KivloadDbEnv() { closeRunFiles(); }

// EXPECT_EQ records a failure but does not stop the test: the caller still gets whatever was
// printed.
std::string KivloadDbEnv::sql(const std::string& alias, const std::string& script) {
    zurtest::ProcessResult r = instance_.run(alias, script);
    EXPECT_EQ(r.exitCode, 0) << "fixture SQL on " << alias << " failed:\n" << r.err << "\n" << script;
    return r.out;
}

// The member row and its column rows both carry the target's name, so both tables are updated
// together to keep them matching.
void KivloadDbEnv::retarget(const std::string& owner, const std::string& table) {
    for (const char* t : {"KIV.VIDOZUR_SUBS_MEMBR", "KIV.VIDOZUR_SUBS_COLS"})
        sql("CNTL", std::string("UPDATE ") + t + " SET TARGET_OWNER = '" + owner + "', TARGET_TABLE = '" + table +
                        "' WHERE APPLY_QUAL = 'QUAL1';");
}

void KivloadDbEnv::useMember(const char* trg, const char* src, const char* loadType,
                             std::pair<const char*, const char*> target, std::pair<const char*, const char*> source) {
    using namespace kivload;
    // The fixture's rows already name TOWN.TTAB; a difference in either owner or table is enough
    // to update them. The std::string makes this compare text, not pointers.
    if (std::string(target.first) != "TOWN" || std::string(target.second) != "TTAB")
        retarget(target.first, target.second);
    setField(trg_srvr, trg);
    setField(src_srvr, src);
    setField(loadx_type, loadType);
    setField(trg_owner, target.first);
    setField(trg_tbl, target.second);
    setField(src_owner, source.first);
    setField(src_table, source.second);
}

void KivloadDbEnv::faults(const std::string& rules) { zurtest::writeFile(instance_.path() + "/faults", rules); }

std::vector<std::string> KivloadDbEnv::messageLines() const {
    // The stream buffers in this process while readFile goes to the file by name; unflushed, the
    // latest lines would be missing.
    std::fflush(kivload::floadxmsg);
    return splitLines(zurtest::readFile(files_.file("kivloadQUAL1.msg")));
}

std::vector<std::string> KivloadDbEnv::traceLines() const {
    std::fflush(kivload::ftrc);
    return splitLines(zurtest::readFile(files_.file("kivloadQUAL1.trc")));
}

std::vector<std::string> KivloadDbEnv::stepMessages() const {
    std::vector<std::string> lines;
    for (const std::string& line : messageLines()) {
        // rfind with position 0 tests the prefix only: " Connect to database CNTL - connect
        // successful" is dropped, while an error line written before a failed connect stays.
        if (line.empty() || line.rfind(" Connect to database ", 0) == 0)
            continue;
        lines.push_back(line);
    }
    return lines;
}

}  // namespace kivloadtest
