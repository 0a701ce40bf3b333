// KivloadRunEnv.cpp - the instance of the kivload program's end-to-end tests.
#include "KivloadRunEnv.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kivloadtest {

// CODE is CHAR(8): compared without the blanks that pad it.
const char* const kItemColumns = "ID, NAME, RTRIM(CODE), PRICE, RATIO, CREATED, CHANGED, NOTE";

// The order of the list is the program's interface: an empty field, such as applyPath before
// args() fills it, still takes its place as an empty argument, so the later ones do not shift.
std::vector<std::string> KivloadArgs::commandLine() const {
    std::vector<std::string> line = {zurtest::buildPath("kiv/load/kivload"),
                                     trgSrvr, trgOwner, trgTbl, trc, srcSrvr, srcOwner, srcTable, cntlSrvr,
                                     appQual, setName, applyPath, loadxType, pwdfile, dlCount};
    line.insert(line.end(), selectWords.begin(), selectWords.end());
    return line;
}

// The steps build on each other: databases before the aliases that name them, aliases before
// sql(), and the bind file before bindPackage() uses it.
KivloadRunEnv::KivloadRunEnv() {
    for (const char* db : {"CNTLDB", "SRCDB", "TGTDB"})
        instance_.createDatabase(db);
    instance_.catalog("CNTL", "CNTLDB", "", "SQL09074");
    instance_.catalog("TGT", "TGTDB", "", "SQL09074");
    instance_.catalog("TGTX", "TGTDB", "", "XQT09010");
    instance_.catalog("SRC", "SRCDB", "srchost", "SQL09074");

    sql("CNTL", demoFixture("control_tables.sql") + demoFixture("demo_set.sql"));
    sql("SRC", demoFixture("source_tables.sql") + testFixture("refresh_items.sql"));
    sql("TGT", demoFixture("target_tables.sql") + demoFixture("source_tables.sql") +
                   testFixture("refresh_items.sql"));

    // The client's utility bind list and the program's package.
    const std::string bnd = instance_.path() + "/bnd/";
    for (const char* f : {"zurubind.lst", "zurexpu.bnd", "zurimpu.bnd"})
        zurtest::writeFile(bnd + f, demoFixture(std::string("bnd/") + f));
    zurtest::writeFile(bnd + "kival140.bnd", zurtest::readFile(zurtest::sourcePath("kiv/load/bnd/kival140.bnd")));
    // TGTX needs no bind of its own, as it names the same database as TGT.
    bindPackage(instance_.path(), {"CNTL", "SRC", "TGT"}, bnd + "kival140.bnd");
}

// A failure is recorded with EXPECT, so the caller goes on and gets whatever output there was,
// perhaps none.
std::string KivloadRunEnv::sql(const std::string& alias, const std::string& script) {
    zurtest::ProcessResult r = instance_.run(alias, script);
    EXPECT_EQ(r.exitCode, 0) << "SQL on " << alias << " failed:\n" << r.err << "\n" << script;
    return r.out;
}

void KivloadRunEnv::faults(const std::string& rules) { zurtest::writeFile(instance_.path() + "/faults", rules); }

void KivloadRunEnv::addUser(const std::string& name, const std::string& password) {
    zurtest::ProcessOptions o;
    o.env["ZUR_INSTANCE"] = instance_.path();
    // The password goes in through standard input, not as an argument of the command.
    o.stdinText = password + "\n";
    zurtest::ProcessResult r = zurtest::runProcess({zuradm(), "user", name}, o);
    // Unlike sql(), this throws: the grants below make no sense without the user.
    if (r.exitCode != 0)
        throw std::runtime_error("zuradm user failed: " + r.err);
    // A replication user loads, reads and writes the control tables: the
    // administrator gives it DBADM on the three databases.
    for (const char* alias : {"CNTL", "SRC", "TGT"})
        sql(alias, "GRANT DBADM ON DATABASE TO USER " + name);
}

KivloadArgs KivloadRunEnv::args() const {
    KivloadArgs a;
    a.applyPath = apply_.path();
    return a;
}

zurtest::ProcessResult KivloadRunEnv::run(const std::vector<std::string>& commandLine, const std::string& workDir,
                                          const std::map<std::string, std::optional<std::string>>& env) {
    zurtest::ProcessOptions o;
    o.env = env;
    // Set after the caller's settings are copied, so an entry of the same name in env cannot lead
    // the run to another instance.
    o.env["ZUR_INSTANCE"] = instance_.path();
    o.workDir = workDir.empty() ? apply_.path() : workDir;
    return zurtest::runProcess(commandLine, o);
}

std::string missingInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    // Carried across all expected lines and never set back, so one line cannot satisfy two of
    // them.
    size_t at = 0;
    for (const std::string& want : expected) {
        // Only a "*" at the end counts; "*" alone leaves an empty stem and matches any next line,
        // while an empty text matches only an empty line.
        const bool prefix = !want.empty() && want.back() == '*';
        const std::string stem = prefix ? want.substr(0, want.size() - 1) : want;
        bool found = false;
        // The step runs once more after a hit, leaving at behind the match: with lines A, B, A and
        // A, A expected, the hits are at 0 and 2, and at goes to 1, then 3.
        for (; at < lines.size() && !found; ++at)
            found = prefix ? lines[at].rfind(stem, 0) == 0 : lines[at] == want;
        if (!found)
            return "line not found in order: \"" + want + "\"";
    }
    return "";
}

}  // namespace kivloadtest
