// ContextCallFaultTest.cpp - fault rules on the application-context calls,
// the database directory scans and the instance-name call: a rule with a
// negative SQLCODE or result= replaces the call, one with a positive
// SQLCODE lets it run and overlays its SQLCA, and a spent rule lets the
// call run as it does without rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ZurTest.h"
#include "sqlca.h"
#include "zurenv.h"

namespace {

// What one call must yield. The return value and the SQLCODE left in the SQLCA are kept apart
// because a rule can make them differ: a replaced call returns its result= if there is one (-7
// beside SQLCODE -1445) and otherwise the SQLCODE itself, while an overlaid call returns 0 beside
// SQLCODE 20.
struct Outcome {
    int result;
    int sqlcode;
};

// Makes the calls in table order against one instance and one rule set, so each rule is met, spent
// and then followed by a call that runs.
TEST(ContextCallFaults, EveryCallCanBeMadeToFail) {
    zurtest::TempInstance inst;
    // The single database gives the open scan its count of 1, and makes the next entry call that
    // runs after FDB was read return 1014.
    inst.createDatabase("FDB");
    // Written after the database is made, so making it cannot use up a rule. A call taken by an
    // earlier rule does not count towards a later rule's nth: of three sqlegins_api calls the
    // first is replaced, the second runs plainly, and the third, the second one that the nth=2
    // rule sees, gets SQLCODE 20.
    zurtest::writeFile(inst.path() + "/faults",
                       "call=sqleBeginCtx times=1 sqlcode=-1441\n"
                       "call=sqleAttachToCtx times=1 sqlcode=-1443\n"
                       "call=sqleDetachFromCtx times=1 sqlcode=-1445\n"
                       "call=sqleGetCurrentCtx times=1 result=-7 sqlcode=-1445\n"
                       "call=sqleEndCtx times=1 sqlcode=-1441\n"
                       "call=sqlegins_api times=1 sqlcode=-1390\n"
                       "call=sqlegins_api nth=2 sqlcode=20 warn=\"W\"\n"
                       "call=sqledosd_api times=1 sqlcode=-1390\n"
                       "call=sqledgne_internal nth=2 sqlcode=-1014\n"
                       "call=sqledcls_api times=1 sqlcode=-1014 tokens=\"BY RULE\"\n"
                       "call=zurDbDirOpenScan times=1 sqlcode=-1390\n"
                       "call=zurDbDirGetNextEntry times=1 sqlcode=-1014\n"
                       "call=zurDbDirCloseScan times=1 result=-9 sqlcode=-1014\n");
    sqlca ca;
    void* ctx = nullptr;
    // Eight characters and the terminating null. It starts empty, so the check after the replaced
    // call shows that nothing was written to it.
    char name[9] = {};
    // The zero handle is what the replaced open must leave behind; the open that runs must change
    // it.
    uint16_t handle = 0, count = 0;
    zurDbDirEntry* entry = nullptr;
    zurDbDirOpenScanStruct open{};
    // Its iHandle, like that of close, is filled by the check of the versioned open, so that step
    // has to come before the versioned next and close.
    zurDbDirNextEntryStruct next{};
    zurDbDirCloseScanStruct close{};
    // The last part of the instance path, compared with the instance name over at most eight
    // characters: a folder name of ten is compared by its first eight.
    const std::string base = inst.path().substr(inst.path().rfind('/') + 1);
    struct Step {
        const char* name;
        // Captures the test's locals by reference, so a handle or context set by one step is what
        // the later steps pass on.
        std::function<int()> call;
        Outcome expected;
        // Runs after the call and both comparisons; nullptr makes it empty, for steps with nothing
        // more to look at. A failing ASSERT inside it leaves only the lambda, and the remaining
        // steps still run.
        std::function<void()> check;
    };
    // The order is part of the test: each replaced call stands next to one that runs, and begin,
    // attach, detach and end follow the life of a single context. Moving or adding a call shifts
    // which rule it meets.
    const Step steps[] = {
        {"begin, replaced", [&] { return sqleBeginCtx(&ctx, 1, nullptr, &ca); }, {-1441, -1441},
         [&] { EXPECT_EQ(ctx, nullptr); }},
        {"begin", [&] { return sqleBeginCtx(&ctx, 1, nullptr, &ca); }, {0, 0}, [&] { EXPECT_NE(ctx, nullptr); }},
        {"attach, replaced", [&] { return sqleAttachToCtx(ctx, nullptr, &ca); }, {-1443, -1443}, nullptr},
        {"attach", [&] { return sqleAttachToCtx(ctx, nullptr, &ca); }, {0, 0}, nullptr},
        {"current, replaced", [&] { void* c = nullptr; return sqleGetCurrentCtx(&c, nullptr, &ca); }, {-7, -1445}, nullptr},
        {"current", [&] { void* c = nullptr; int r = sqleGetCurrentCtx(&c, nullptr, &ca); EXPECT_EQ(c, ctx); return r; },
         {0, 0}, nullptr},
        {"detach, replaced", [&] { return sqleDetachFromCtx(ctx, nullptr, &ca); }, {-1445, -1445}, nullptr},
        {"detach", [&] { return sqleDetachFromCtx(ctx, nullptr, &ca); }, {0, 0}, nullptr},
        {"end, replaced", [&] { return sqleEndCtx(&ctx, 0, nullptr, &ca); }, {-1441, -1441},
         [&] { EXPECT_NE(ctx, nullptr); }},
        {"end", [&] { return sqleEndCtx(&ctx, 0, nullptr, &ca); }, {0, 0}, [&] { EXPECT_EQ(ctx, nullptr); }},
        {"instance name, replaced", [&] { return sqlegins_api(name, &ca); }, {-1390, -1390},
         [&] { EXPECT_STREQ(name, ""); }},
        {"instance name", [&] { return sqlegins_api(name, &ca); }, {0, 0},
         [&] { EXPECT_EQ(std::string(name).substr(0, base.size() < 8 ? base.size() : 8), base.substr(0, 8)); }},
        {"instance name, overlaid", [&] { return sqlegins_api(name, &ca); }, {0, 20},
         [&] { EXPECT_EQ(ca.sqlwarn[0], 'W'); }},
        {"open scan, replaced", [&] { return sqledosd_api(nullptr, &handle, &count, &ca); }, {-1390, -1390},
         [&] { EXPECT_EQ(handle, 0); }},
        {"open scan", [&] { return sqledosd_api(nullptr, &handle, &count, &ca); }, {0, 0},
         [&] { EXPECT_NE(handle, 0); EXPECT_EQ(count, 1); }},
        {"next entry", [&] { return sqledgne_internal(handle, &entry, &ca); }, {0, 0},
         [&] { ASSERT_NE(entry, nullptr); EXPECT_EQ(std::string(entry->alias, 3), "FDB"); }},
        {"next entry, replaced", [&] { entry = nullptr; return sqledgne_internal(handle, &entry, &ca); },
         {-1014, -1014}, [&] { EXPECT_EQ(entry, nullptr); }},
        {"past the last entry", [&] { return sqledgne_internal(handle, &entry, &ca); }, {1014, 1014}, nullptr},
        {"close scan, replaced", [&] { return sqledcls_api(handle, &ca); }, {-1014, -1014},
         [&] { EXPECT_EQ(std::string(ca.sqlerrmc, static_cast<size_t>(ca.sqlerrml)), "BY RULE"); }},
        {"close scan", [&] { return sqledcls_api(handle, &ca); }, {0, 0}, nullptr},
        {"versioned open, replaced", [&] { return zurDbDirOpenScan(9070000, &open, &ca); }, {-1390, -1390}, nullptr},
        {"versioned open", [&] { return zurDbDirOpenScan(9070000, &open, &ca); }, {0, 0},
         [&] { next.iHandle = open.oHandle; close.iHandle = open.oHandle; }},
        {"versioned next, replaced", [&] { return zurDbDirGetNextEntry(9070000, &next, &ca); }, {-1014, -1014}, nullptr},
        {"versioned next", [&] { return zurDbDirGetNextEntry(9070000, &next, &ca); }, {0, 0},
         [&] { ASSERT_NE(next.poDbDirEntry, nullptr); }},
        {"versioned close, replaced", [&] { return zurDbDirCloseScan(9070000, &close, &ca); }, {-9, -1014}, nullptr},
        {"versioned close", [&] { return zurDbDirCloseScan(9070000, &close, &ca); }, {0, 0}, nullptr},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.call(), s.expected.result);
        // Read in a statement of its own, after the call has filled the shared SQLCA, which the
        // next step overwrites.
        EXPECT_EQ(ca.sqlcode, s.expected.sqlcode);
        if (s.check) s.check();
    }
}

}  // namespace
