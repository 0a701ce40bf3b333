// BindTest.cpp - bind option lists, bind file names, the bind probes and
// bindCommonLibFiles against the client library stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "DbTestSupport.h"
#include "kivbind.h"
#include "kivmodules.h"

namespace {

using Entries = std::vector<std::pair<uint32_t, uint64_t>>;

// Reads no further than header.used, so slots beyond the count never enter the comparison. The
// order is kept, which makes the expected lists check the order of the options as well as their
// values.
Entries entriesOf(kivBindOptions& o) {
    Entries e;
    for (uint32_t i = 0; i < o.header.used; ++i)
        e.emplace_back(o.option[i].type, o.option[i].val);
    return e;
}

// Each case gives a flags word and the options that must come out of it, in order. Take 0x221248:
// bit 0x8 gives {4, 0}, 0x40 gives {5, 2}, 0x200 gives {47, 0}, 0x20000 gives {62, 1} and 0x200000
// gives {92, 1}. Bit 0x1000 gives nothing, since bits 12-15 are not read, and the collection comes
// last as option 31.
TEST(PrepareSqlOpts, FlagWordsGiveTheirOptions) {
    static const pkgCollection kiv = {3, "KIV"};
    // Option 31 carries the collection as a pointer stored in the integer val. Comparing with the
    // address of kiv shows that the caller's own object is passed on, so it has to outlive the use
    // of the options.
    const uint64_t kivAddress = reinterpret_cast<uintptr_t>(&kiv);
    struct Case {
        const char* name;
        int flags;
        bool collection;
        Entries expected;
    };
    // The two probe words, 0x1121 and 0x2121, differ only in bits 12-15 and so expect the same
    // list: 0x1 gives {4, 2}, 0x20 gives {5, 1} and 0x100 gives {47, 1}. The value 0x3 sets two
    // isolation bits at once, matches none of 2, 4 and 8, and falls to the same {4, 2} as 0x1.
    const Case cases[] = {
        {"nothing", 0, false, {}},
        {"collection alone", 0, true, {{31, kivAddress}}},
        {"probe default, bits 12-15 unread", 0x1121, false, {{4, 2}, {5, 1}, {47, 1}}},
        {"probe mainframe", 0x2121, false, {{4, 2}, {5, 1}, {47, 1}}},
        {"export packages", 0x200000, true, {{92, 1}, {31, kivAddress}}},
        {"isolation 2", 0x2, false, {{4, 1}}},
        {"isolation 4", 0x4, false, {{4, 3}}},
        {"isolation 8", 0x8, false, {{4, 0}}},
        {"isolation other", 0x3, false, {{4, 2}}},
        {"blocking 0x10", 0x10, false, {{5, 0}}},
        {"blocking 0x20", 0x20, false, {{5, 1}}},
        {"blocking 0x40", 0x40, false, {{5, 2}}},
        {"option 47 0x100", 0x100, false, {{47, 1}}},
        {"option 47 0x200", 0x200, false, {{47, 0}}},
        {"option 47 0x400", 0x400, false, {{47, 32767}}},
        {"option 62 0x20000", 0x20000, false, {{62, 1}}},
        {"option 62 other", 0x10000, false, {{62, 0}}},
        {"option 92 other", 0x100000, false, {{92, 0}}},
        {"bits 24-31 unread", 0x7F000000, false, {}},
        {"all six", 0x221248, true, {{4, 0}, {5, 2}, {47, 0}, {62, 1}, {92, 1}, {31, kivAddress}}},
    };
    for (const Case& c : cases) {
        kivBindOptions o{};
        o.header.allocated = kBindOptionsAllocated;
        // A count left over from earlier use must be replaced, not added to: the case "nothing"
        // expects an empty list and passes only if the 99 becomes 0.
        o.header.used = 99;
        prepareSqlOpts(asSqlopt(o), c.flags, c.collection ? &kiv : nullptr);
        EXPECT_EQ(entriesOf(o), c.expected) << c.name;
        // The allocated count is the caller's capacity and has to come back unchanged.
        EXPECT_EQ(o.header.allocated, kBindOptionsAllocated) << c.name;
    }
}

// The cut is made at the last dot, so "two.points.sqx" keeps "two.points". Nothing of a name
// without a dot is kept, and a dot at the very end counts as an empty extension.
TEST(MakeBndFileName, ReplacesTheLastExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"kivdbcon.sqx", "kivdbcon.bnd"},
        {"two.points.sqx", "two.points.bnd"},
        {"noextension", ".bnd"},
        {"trailing.", "trailing.bnd"},
    };
    for (const auto& [in, out] : cases) {
        char buffer[64];
        EXPECT_STREQ(makeBndFileName(in, buffer), out) << in;
    }
    // The bind file names are derived from the source names in the module table. They have to
    // equal the names that ProbeTest::SetUp installs, or the probes would look for files that are
    // not there.
    const std::pair<kivModule, const char*> modules[] = {
        {kivModule::sqlcd, "kivsqlcd.bnd"}, {kivModule::dbcon, "kivdbcon.bnd"},
        {kivModule::zursq, "kivzursq.bnd"}, {kivModule::zurcn, "kivzurcn.bnd"},
        {kivModule::pvncon, "kivpvncon.bnd"},
    };
    for (const auto& [m, out] : modules) {
        char buffer[64];
        EXPECT_STREQ(makeBndFileName(kivModuleOf(m).sourceFile, buffer), out);
    }
}

// For letter D the flags gain 0x200000 from 9.7 on: 9.6 gives 0x1121 and 9.7 gives 0x201121. The
// 10.1 case guards the comparison, because its release 1 is below 7 and still must get the bit;
// the release matters only within version 9. Letters other than D do not get the bit even at 10.1.
// The blanks at the end of the probe texts are part of the expected value.
TEST(BindProbe, TextAndFlagsFollowTheServer) {
    struct Case {
        const char* name;
        char letter;
        uint16_t version, release;
        const char* text;
        int flags;
    };
    const Case cases[] = {
        {"same product 9.6", 'D', 9, 6, "SELECT COUNT(*) FROM RURORU.SYSDUMMY1      ", 0x1121},
        {"same product 9.7", 'D', 9, 7, "SELECT COUNT(*) FROM RURORU.SYSDUMMY1      ", 0x201121},
        {"same product 10.1", 'D', 10, 1, "SELECT COUNT(*) FROM RURORU.SYSDUMMY1      ", 0x201121},
        {"mainframe", 'Z', 10, 1, "SELECT COUNT(*) FROM RURORU.SYSDUMMY1      ", 0x2121},
        {"midrange", 'I', 10, 1, "SELECT COUNT(*) FROM JWBSYS2.SYSTABLES      ", 0x1121},
        {"further edition", 'V', 10, 1, "SELECT COUNT(*) FROM SYSTEM.SYSCATALOG      ", 0x1121},
        {"other", ' ', 10, 1, "SELECT COUNT(*) FROM RURORU.SYSDUMMY1      ", 0x1121},
    };
    for (const Case& c : cases) {
        kivDbRIB rib;
        rib.dbPlatform = c.letter;
        rib.version = c.version;
        rib.release = c.release;
        EXPECT_STREQ(bindProbeText(c.letter), c.text) << c.name;
        EXPECT_EQ(bindProbeFlags(rib), c.flags) << c.name;
    }
}

// An instance of the stand-in with the modules' bind files in its bnd
// folder; every case works on a database of its own.
class ProbeTest : public ::testing::Test {
protected:
    // With a trace mask of 0 no trace records mix with the messages, so a test can compare the
    // whole report list. The capture replaces the report hooks, which TearDown puts back.
    void SetUp() override {
        dbtest::installBindFiles(inst_, {"kivsqlcd.bnd", "kivdbcon.bnd", "kivzursq.bnd", "kivzurcn.bnd",
                                         "kivpvncon.bnd"});
        dbtest::captureReports();
        dbtest::traceMask() = 0;
    }
    void TearDown() override { kivDbResetReportHooks(); }

    // Creates database name and connects to it.
    void useDatabase(const std::string& name) {
        // ASSERT_EQ leaves only this helper when the connect fails, so db_ keeps its former value
        // and names a database that was really connected.
        inst_.createDatabase(name);
        ASSERT_EQ(dbtest::connectTo(name), 0);
        db_ = name;
    }

    // Packages of NULLID, one line each: "NAME|ISOLATION|BLOCKING|INSERT_BUF|CAR".
    std::string packages() {
        // The last column shows whether option 92 reached the bind: it is W when the option was
        // given and blank when it was not.
        return dbtest::query(inst_, db_,
                             "SELECT PKGNAME, ISOLATION, BLOCKING, INSERT_BUF, CONCURRENTACCESSRESOLUTION "
                             "FROM SYSCAT.PACKAGES WHERE PKGSCHEMA = 'NULLID' ORDER BY PKGNAME");
    }
    std::string packageNames() {
        return dbtest::query(inst_, db_,
                             "SELECT PKGNAME FROM SYSCAT.PACKAGES WHERE PKGSCHEMA = 'NULLID' ORDER BY PKGNAME");
    }
    // Swaps the suffix of all five bind files, so a call with the arguments exchanged undoes the
    // first one.
    void moveBindFiles(const char* from, const char* to) {
        for (const char* f : {"kivsqlcd", "kivdbcon", "kivzursq", "kivzurcn", "kivpvncon"})
            std::rename((inst_.path() + "/bnd/" + f + from).c_str(), (inst_.path() + "/bnd/" + f + to).c_str());
    }

    zurtest::TempInstance inst_;
    std::string db_;
};

// The expected rows tie the server level to the options used. At 9.7 the flags 0x201121 include
// option 92 and the row ends in W; at 9.6 the flags 0x1121 leave it out and the last column is
// blank. bindSQLCs binds its package for letter D only and answers 0 for Z without binding
// anything.
TEST_F(ProbeTest, MissingPackageIsBoundOnceWithTheServersOptions) {
    struct Case {
        const char* name;
        int (*probe)(kivDbRIB&);
        char letter;
        uint16_t version, release;
        const char* packageRow;  // the package after the first probe ("" none)
    };
    const Case cases[] = {
        {"older records 9.7: wait for outcome", bindDbCon, 'D', 9, 7, "KIVDB140|UR|U|N|W\n"},
        {"older records 9.6: no option 92", bindDbCon, 'D', 9, 6, "KIVDB140|UR|U|N| \n"},
        {"statement manager probe section 322", bindZurSqlStmt, 'D', 10, 1, "KIV2Q140|UR|U|N|W\n"},
        {"connection classes", bindDbZURConn, 'D', 9, 5, "KIV2C140|UR|U|N| \n"},
        {"context connections", bindDbPVNConn, 'D', 11, 1, "KIV2W140|UR|U|N|W\n"},
        {"partition list module on this product", bindSQLCs, 'D', 9, 7, "KIVDD140|UR|U|N|W\n"},
        {"partition list module elsewhere binds nothing", bindSQLCs, 'Z', 10, 1, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Packages belong to a database, so a new one for each case makes sure that the first
        // probe finds its package missing.
        useDatabase("PRB" + std::to_string(++n));
        // The block is filled by hand and not from the connection, which lets one local database
        // play servers of other letters and levels.
        kivDbRIB rib;
        rib.dbPlatform = c.letter;
        rib.version = c.version;
        rib.release = c.release;
        EXPECT_EQ(c.probe(rib), 0) << c.name;
        EXPECT_EQ(packages(), c.packageRow) << c.name;
        // The package is usable now (or never needed): a second probe binds
        // nothing, even without the bind files.
        moveBindFiles(".bnd", ".off");
        // With the files renamed, an attempt to bind would end in 914, as the case "bind file
        // missing" below shows. A result of 0 therefore means that the package was found.
        EXPECT_EQ(c.probe(rib), 0) << c.name;
        moveBindFiles(".off", ".bnd");
        // The first probe met a missing package too, so this also checks that an SQL failure cured
        // by the bind is not reported.
        EXPECT_TRUE(dbtest::reports().empty()) << c.name;
    }
}

// A probe binds on SQLCODE -805 alone; any other failure is reported and answered with 914. When
// the bind itself fails, its own code comes through: 914 for a missing file, 918 without an
// instance path. The messages then stand in the order in which they arise: the bind's message 540,
// the SQL failure of the probe, then the trace back.
TEST_F(ProbeTest, FailuresGiveTheirCodesAndMessages) {
    const std::string bnd = inst_.path() + "/bnd/";
    struct Case {
        const char* name;
        char letter;
        bool bindFirst;       // the package exists before the probe
        bool removeBindFile;
        bool noInstance;
        int expected;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"probe SQLCODE -204 is no reason to bind", 'I', true, false, false, 914,
         {"db rebindIfNeeded | kivdbcon.sqx | SELECT/VALUES | -204 | 1"}},
        {"bind file missing", 'D', false, true, false, 914,
         {"msg 540 bindThisFile 1 | kivdbcon.bnd | " + bnd + "kivdbcon.bnd | -31",
          "db rebindIfNeeded | kivdbcon.sqx | SELECT/VALUES | -805 | 1",
          "back rebindIfNeeded | bindThisFile | 914 | (none)"}},
        {"no instance path", 'D', false, false, true, 918,
         {"msg 540 bindThisFile 1 | kivdbcon.bnd |  | 0",
          "db rebindIfNeeded | kivdbcon.sqx | SELECT/VALUES | -805 | 1",
          "back rebindIfNeeded | bindThisFile | 918 | (none)"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        useDatabase("FAIL" + std::to_string(++n));
        if (c.bindFirst) {
            zurtest::ProcessOptions o;
            // The child process finds the instance through this variable. Binding from outside
            // puts the package in place without using the code under test.
            o.env["ZUR_INSTANCE"] = inst_.path();
            ASSERT_EQ(zurtest::runProcess({zurtest::buildPath("platform/libzur/zuradm"), "bind", db_,
                                           "kivdbcon.bnd"}, o).exitCode, 0);
        }
        // Taken after the optional bind, so the comparison at the end shows that the failed probe
        // itself added and removed no package.
        const std::string before = packageNames();
        dbtest::reports().clear();
        if (c.removeBindFile)
            std::rename((bnd + "kivdbcon.bnd").c_str(), (bnd + "kivdbcon.off").c_str());
        // The connection is already open at this point, so the probe still runs and gets its -805;
        // what lacks the path is the bind.
        if (c.noInstance)
            unsetenv("ZUR_INSTANCE");
        kivDbRIB rib;
        rib.dbPlatform = c.letter;
        rib.version = 10;
        rib.release = 1;
        EXPECT_EQ(bindDbCon(rib), c.expected) << c.name;
        EXPECT_EQ(dbtest::reports(), c.messages) << c.name;
        // The environment is shared by the whole process, so the variable goes back before the
        // next case or test needs the instance.
        setenv("ZUR_INSTANCE", inst_.path().c_str(), 1);
        if (c.removeBindFile)
            std::rename((bnd + "kivdbcon.off").c_str(), (bnd + "kivdbcon.bnd").c_str());
        EXPECT_EQ(packageNames(), before) << c.name;
    }
}

TEST_F(ProbeTest, TracedProbesWriteTheirRecords) {
    useDatabase("TRCDB");
    // Set after the connect, so the list starts with the records of the probe.
    dbtest::traceMask() = kTrcLevelExit | kTrcLevelBindData;
    kivDbRIB rib;
    rib.dbPlatform = 'D';
    rib.version = 10;
    rib.release = 1;
    ASSERT_EQ(bindDbZURConn(rib), 0);
    const std::string path = inst_.path() + "/bnd/kivzurcn.bnd";
    // The order is part of the check: the record with the file's path comes ahead of the three
    // exit records. The path is the full one in the instance's bnd folder.
    const std::vector<std::string> expected = {
        "data 2 19 binding: | " + path,
        "exit 2 19 0",
        "exit 2 20 0",
        "exit 11 120 0",
    };
    EXPECT_EQ(dbtest::reports(), expected);
}

// The third case shows the order of the modules. With kivzursq.bnd missing, KIVDB140 and KIVDD140
// exist while KIV2C140 and KIV2W140 do not, so bindDbCon and bindSQLCs run before bindZurSqlStmt,
// and bindDbZURConn and bindDbPVNConn after it. Packages bound before the failure stay.
TEST_F(ProbeTest, CommonLibFilesStopAtTheFirstFailure) {
    struct Case {
        const char* name;
        char letter;
        const char* missingBindFile;  // null: all present
        int expected;
        const char* packagesAfter;
        std::vector<std::string> traceBacks;
    };
    const Case cases[] = {
        {"federation letter O binds nothing", 'O', nullptr, 0, "", {}},
        {"all five modules", 'D', nullptr, 0, "KIV2C140\nKIV2Q140\nKIV2W140\nKIVDB140\nKIVDD140\n", {}},
        {"statement manager's bind file missing", 'D', "kivzursq.bnd", 914, "KIVDB140\nKIVDD140\n",
         {"back rebindIfNeeded | bindThisFile | 914 | (none)",
          "back bindCommonLibFiles | bindZurSqlStmt | 914 | COMDB3"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        useDatabase("COMDB" + std::to_string(++n));
        dbtest::reports().clear();
        const std::string bnd = inst_.path() + "/bnd/";
        if (c.missingBindFile)
            std::rename((bnd + c.missingBindFile).c_str(), (bnd + c.missingBindFile + ".off").c_str());
        kivDbRIB rib;
        rib.dbPlatform = c.letter;
        rib.version = 9;
        rib.release = 7;
        // The name goes into the trace back of bindCommonLibFiles: the failing case is the third,
        // so its line ends in COMDB3.
        std::snprintf(rib.dbName, sizeof rib.dbName, "%s", db_.c_str());
        EXPECT_EQ(bindCommonLibFiles(rib), c.expected) << c.name;
        EXPECT_EQ(packageNames(), c.packagesAfter) << c.name;
        // Only the trace backs are compared here; the other messages of a failed bind are checked
        // in FailuresGiveTheirCodesAndMessages.
        EXPECT_EQ(dbtest::reportsStartingWith("back"), c.traceBacks) << c.name;
        if (c.missingBindFile)
            std::rename((bnd + c.missingBindFile + ".off").c_str(), (bnd + c.missingBindFile).c_str());
    }
}

}  // namespace
