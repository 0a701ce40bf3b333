// BindRetryTest.cpp - the tries of bindThisFilePVN.
//
// The stand-in's bind answers from its bind files; the SQLCODEs of a bind
// that meets a concurrent bind (-911, -913, -1392) or that binds with
// warnings (+20, +25) do not come from a bind file.  This test program
// therefore puts its own sqlabndx in front of the library's: while a script
// of SQLCODEs is set it answers from the script and counts the calls,
// otherwise it hands the call on to the library.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "DbTestSupport.h"
#include "kivbind.h"

namespace {

// SQLCODEs still to be answered, one taken from the front by each call. An empty script sends
// calls on to the library.
std::deque<int> gScript;
// Paths and options of the scripted calls only, one entry per call at the same index in both
// vectors.
std::vector<std::string> gPaths;
std::vector<std::vector<std::pair<uint32_t, uint64_t>>> gOptions;

}  // namespace

// C linkage gives this function the library's symbol name, so the dynamic linker resolves calls to
// the definition in the test program first.
extern "C" int sqlabndx(const char* bindFile, const char* msgFile, const sqlopt* options, sqlca* ca) {
    if (gScript.empty()) {
        using real = int (*)(const char*, const char*, const sqlopt*, sqlca*);
        // RTLD_NEXT looks for the symbol after this program in the search order; an ordinary
        // lookup would find this function again and recurse without end.
        static real next = reinterpret_cast<real>(dlsym(RTLD_NEXT, "sqlabndx"));
        return next(bindFile, msgFile, options, ca);
    }
    gPaths.emplace_back(bindFile);
    std::vector<std::pair<uint32_t, uint64_t>> o;
    // The option list runs on past the one element its type declares, so entries are reached by
    // pointer from the first, up to header.used.
    for (uint32_t i = 0; i < options->header.used; ++i)
        o.emplace_back((&options->option[0])[i].type, (&options->option[0])[i].val);
    gOptions.push_back(o);
    std::memset(ca, 0, sizeof *ca);
    ca->sqlcode = gScript.front();
    gScript.pop_front();
    // 0xFF separates message tokens in an SQLCA. The length set below is 19: 15 characters, the
    // separator and 3 more.
    const char tokens[] = "NULLID.KIVDB140\xFF" "tok";
    ca->sqlerrml = sizeof tokens - 1;
    std::memcpy(ca->sqlerrmc, tokens, sizeof tokens - 1);
    return ca->sqlcode;
}

namespace {

TEST(BindThisFilePVN, TriesUntilSuccessOrTheLastTry) {
    zurtest::TempInstance inst;
    struct Case {
        const char* name;
        // Holds one SQLCODE for each expected call, so the script is used up exactly when the
        // tries end as expected.
        std::vector<int> sqlcodes;
        int tries;
        int expected;
        size_t calls;
        int lastSqlcode;
    };
    // Codes 0, +20 and +25 end the tries; any other code uses up the tries that remain. The last
    // SQLCODE then picks the result: -204, -204, -911 gives 915 although two tries failed for
    // another reason, while -911, -911, -204 gives 914.
    const Case cases[] = {
        {"bound at once", {0}, 3, 0, 1, 0},
        {"warning +20 counts as bound", {20}, 3, 0, 1, 20},
        {"warning +25 counts as bound", {25}, 3, 0, 1, 25},
        {"two deadlocks, then bound", {-911, -911, 0}, 3, 0, 3, 0},
        {"three deadlocks", {-911, -911, -911}, 3, 915, 3, -911},
        {"lock timeout and -1392", {-913, -1392, -913}, 3, 915, 3, -913},
        {"last try decides: other error", {-911, -911, -204}, 3, 914, 3, -204},
        {"last try decides: lock", {-204, -204, -911}, 3, 915, 3, -911},
        {"positive other SQLCODE fails", {4, 4, 4}, 3, 914, 3, 4},
        {"one try", {-911}, 1, 915, 1, -911},
    };
    for (const Case& c : cases) {
        gScript.assign(c.sqlcodes.begin(), c.sqlcodes.end());
        gPaths.clear();
        gOptions.clear();
        char path[kBindPathWidth + 1];
        sqlca ca{};
        EXPECT_EQ(bindThisFilePVN("kivdbcon.bnd", c.tries, 0x1121, "KIV", path, ca), c.expected) << c.name;
        EXPECT_EQ(gPaths.size(), c.calls) << c.name;
        EXPECT_EQ(ca.sqlcode, c.lastSqlcode) << c.name;
        EXPECT_EQ(std::string(path), inst.path() + "/bnd/kivdbcon.bnd") << c.name;
        for (const std::string& p : gPaths)
            EXPECT_EQ(p, path) << c.name;
        // The assertions stop the test here, because the lines below index into the first call's
        // options.
        ASSERT_FALSE(gOptions.empty()) << c.name;
        ASSERT_EQ(gOptions[0].size(), 4u) << c.name;
        EXPECT_EQ(gOptions[0][3].first, kOptCollection) << c.name;
        // The option's value is the address of the collection record. It is read after the bind
        // has returned, so the record must still exist then.
        const auto* coll = reinterpret_cast<const pkgCollection*>(gOptions[0][3].second);
        EXPECT_EQ(std::string(coll->name, coll->length), "KIV") << c.name;
        // Codes left over from a failed case would otherwise answer later binds in place of the
        // library.
        gScript.clear();
    }
}

TEST(BindThisFilePVN, PathIsCutAt280Characters) {
    zurtest::TempInstance inst;
    gScript = {0};
    gPaths.clear();
    gOptions.clear();  // an earlier test's calls in this process
    // 300 characters exceed the limit on their own, so the path is cut whatever the length of the
    // instance directory. The scripted 0 means that no such bind file has to exist.
    const std::string longName(300, 'b');
    char path[kBindPathWidth + 1];
    sqlca ca{};
    EXPECT_EQ(bindThisFilePVN(longName.c_str(), 3, 0, nullptr, path, ca), 0);
    const std::string full = inst.path() + "/bnd/" + longName;
    EXPECT_EQ(std::string(path), full.substr(0, kBindPathWidth));
    ASSERT_EQ(gOptions.size(), 1u);
    EXPECT_TRUE(gOptions[0].empty());  // flag word 0 and no collection: no option
}

TEST(BindThisFile, FailureReportsMessage540AndTheTraceShowsEachTry) {
    zurtest::TempInstance inst;
    dbtest::captureReports();
    dbtest::traceMask() = kTrcLevelBindData;
    // The first try meets a deadlock and the second binds with a warning, so two rounds of trace
    // lines are expected.
    gScript = {-911, 20};
    EXPECT_EQ(bindThisFile("kivzurcn.bnd", 3, 0x1121, nullptr), 0);
    const std::string path = inst.path() + "/bnd/kivzurcn.bnd";
    // "sqlcode " takes 8 of the 9 characters, leaving one for the number: -911 shows as "-" and 20
    // as "2". The exact comparison also proves that a failed try followed by success reports no
    // message 540.
    const std::vector<std::string> traced = {
        "data 2 19 binding: | " + path,
        "data 2 19 sqlabndx() returned: | sqlcode -",  // at most 9 characters
        "data 2 19 sqlabndx() returned: | sqlerrm NULLID.KIVDB140\xFFtok.",
        "data 2 19 binding: | " + path,
        "data 2 19 sqlabndx() returned: | sqlcode 2",
        "data 2 19 sqlabndx() returned: | sqlerrm NULLID.KIVDB140\xFFtok.",
    };
    EXPECT_EQ(dbtest::reports(), traced);

    dbtest::reports().clear();
    // With tracing off, the list compared below can hold only messages.
    dbtest::traceMask() = 0;
    gScript = {-1392, -1392, -1392};
    EXPECT_EQ(bindThisFile("kivzurcn.bnd", 3, 0x1121, nullptr), 915);
    // Three failed tries give a single message, carrying the SQLCODE of the last one.
    const std::vector<std::string> messages = {"msg 540 bindThisFile 1 | kivzurcn.bnd | " + path + " | -1392"};
    EXPECT_EQ(dbtest::reports(), messages);
    // Later tests in this process would otherwise still report into the captured list.
    kivDbResetReportHooks();
}

}  // namespace
