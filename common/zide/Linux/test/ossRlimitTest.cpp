// ossRlimitTest.cpp - reading resource limits by mask and their report.
//
// A forked child sets known limits (never above the hard limits it
// inherited), reads them back through ossResourceGetRlimit and writes the
// report to a file, which the test compares with the exact text.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ZurTest.h"
#include "ecf.h"
#include "ossFileTestEnv.h"
#include "ossRlimit.h"

namespace {

using osstest::FileEnv;
using osstest::kVersion;

// The same value as "unlimited", so a target cannot ask for unlimited as such. As a hard limit it
// needs no special case: the smaller value wins in effective(), which yields the inherited one.
const OSSRlimit kKeep = OSS_RLIMIT_UNLIMITED;  // in a target: the inherited value

// One resource, by its setrlimit number, with the limits to ask for. The position in kTargets
// matters: reportText, pairsOf and the mask bits use the same order.
struct Target {
    int resource;
    OSSRlimit soft;
    OSSRlimit hard;
};
// In record order.
const Target kTargets[8] = {
    {RLIMIT_AS, 3000000000ul, kKeep}, {RLIMIT_CORE, 0, kKeep},
    {RLIMIT_CPU, 3600, 7200},         {RLIMIT_DATA, 1073741824ul, kKeep},
    {RLIMIT_FSIZE, 2147483647ul, kKeep}, {RLIMIT_NOFILE, 64, 128},
    {RLIMIT_STACK, 8388608ul, kKeep}, {RLIMIT_RSS, kKeep, kKeep},
};

// The limits a child ends up with: the targets, never above what it inherits.
OSSRlimitPair effective(const Target& t)
{
    struct rlimit now;
    // The cast is needed because glibc declares the resource parameter as an enumeration in C++.
    getrlimit(static_cast<__rlimit_resource_t>(t.resource), &now);
    const OSSRlimit inheritedHard = static_cast<OSSRlimit>(now.rlim_max);
    // An unprivileged process cannot raise its hard limit, so the target only ever lowers it.
    const OSSRlimit hard = t.hard < inheritedHard ? t.hard : inheritedHard;
    const OSSRlimit wantedSoft = t.soft == kKeep ? static_cast<OSSRlimit>(now.rlim_cur) : t.soft;
    // setrlimit refuses a soft limit above the hard one. For open files the target is 64 / 128: an
    // inherited hard limit of 4096 gives 64 / 128, one of 50 gives 50 / 50.
    const OSSRlimit soft = wantedSoft < hard ? wantedSoft : hard;
    return {soft, hard};
}

std::string pairText(const OSSRlimitPair& p)
{
    // Gives "0 / unlimited" for {0, OSS_RLIMIT_UNLIMITED}.
    auto one = [](OSSRlimit v) {
        return v == OSS_RLIMIT_UNLIMITED ? std::string("unlimited") : std::to_string(v);
    };
    return one(p.soft) + " / " + one(p.hard);
}

// Takes a reference to an array of exactly eight, so an array of another length does not compile.
// The text has no newline after its last line.
std::string reportText(const OSSRlimitPair (&pairs)[8])
{
    return "Current process limits (unit in bytes except for nofiles) :\n"
           "  mem     (S/H) = " + pairText(pairs[0]) + "\n"
           "  core    (S/H) = " + pairText(pairs[1]) + "\n"
           "  cpu     (S/H) = " + pairText(pairs[2]) + "\n"
           "  data    (S/H) = " + pairText(pairs[3]) + "\n"
           "  fsize   (S/H) = " + pairText(pairs[4]) + "\n"
           "  nofiles (S/H) = " + pairText(pairs[5]) + "\n"
           "  stack   (S/H) = " + pairText(pairs[6]) + "\n"
           "  rss     (S/H) = " + pairText(pairs[7]);
}

const OSSRlimitPair* pairsOf(const OSSRlimitInfo& info, int i)
{
    // Maps a position in kTargets to the record's field. The pointers lead into info and are valid
    // only as long as it lives; i must be 0 to 7.
    const OSSRlimitPair* all[8] = {&info.as,    &info.core,   &info.cpu,   &info.data,
                                   &info.fsize, &info.nofile, &info.stack, &info.rss};
    return all[i];
}

OSSRlimitInfo untouched()
{
    OSSRlimitInfo info;
    // The pattern marks fields that a call leaves alone. The version is set afterwards, since the
    // fill would overwrite it.
    memset(&info, 0x5A, sizeof info);
    info.version = kVersion;
    return info;
}

TEST(Rlimit, AChildWithSetLimitsReadsThemBackByMask)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under the address-space limit this test sets";
#endif
    FileEnv env;
    OSSRlimitPair expected[8];
    for (int i = 0; i < 8; ++i) {
        // Worked out before the child starts. The child inherits the same limits and so reaches
        // the same values.
        expected[i] = effective(kTargets[i]);
    }
    const std::string reportPath = env.file("report.txt");
    // The limits are lowered in a child because they would otherwise hold for the rest of the test
    // run. Each step returns its own code: 100 for setting, 1 to 3 for the full masks, 10 + i for
    // a failed single read and 20 + i for a wrong pair. A 23 thus means wrong values with the data
    // bit.
    const int result = zurtest::runInChild([&]() {
        for (const Target& t : kTargets) {
            const OSSRlimitPair want = effective(t);
            const struct rlimit limit = {want.soft, want.hard};
            if (setrlimit(static_cast<__rlimit_resource_t>(t.resource), &limit) != 0) return 100;
        }
        // All eight at once, and the same through every bit.
        OSSRlimitInfo all = untouched();
        const OSSResourceGetRlimitParam allParam = {kVersion, OSS_RLIMIT_ALL, 0};
        if (ossResourceGetRlimit(&allParam, &all) != 0) return 1;
        OSSRlimitInfo bits = untouched();
        // 0x1FF sets bits 0 to 8, one more than the eight bits tried singly below, and must give
        // the same record as OSS_RLIMIT_ALL.
        const OSSResourceGetRlimitParam bitsParam = {kVersion, 0x1FF, 0};
        if (ossResourceGetRlimit(&bitsParam, &bits) != 0) return 2;
        if (memcmp(&all, &bits, sizeof all) != 0) return 3;
        // One bit at a time reads only its pair.
        for (int i = 0; i < 8; ++i) {
            OSSRlimitInfo one = untouched();
            // Bit i selects pair i: i = 5 gives mask 32 and reads only nofile.
            const OSSResourceGetRlimitParam oneParam = {kVersion, 1ull << i, OSS_RLIMIT_QUIET};
            if (ossResourceGetRlimit(&oneParam, &one) != 0) return 10 + i;
            const OSSRlimitInfo fresh = untouched();
            for (int j = 0; j < 8; ++j) {
                const OSSRlimitPair* got = pairsOf(one, j);
                // The chosen pair must equal the one from the full read; the other seven must
                // still hold the fill pattern.
                const OSSRlimitPair* want = j == i ? pairsOf(all, j) : pairsOf(fresh, j);
                if (got->soft != want->soft || got->hard != want->hard) return 20 + i;
            }
        }
        OSSRlimitInfo::toStringParam report = {kVersion, ""};
        all.toString(&report);
        // The child's memory is not shared with the test, so the text travels through a file.
        zurtest::writeFile(reportPath, report.text);
        return 0;
    });
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(env.records().empty());
    // Comes after the result check, so the mask checks count under emulation too and only the
    // exact text is skipped.
    ZUR_SKIP_IF_EMULATED("the emulator does not apply the address-space and data limits "
                             "(RLIMIT_AS, RLIMIT_DATA) to the program, so it reads them back as unlimited");
    EXPECT_EQ(zurtest::readFile(reportPath), reportText(expected));
}

TEST(Rlimit, RecordChecks)
{
    FileEnv env;
    OSSRlimitInfo info = untouched();
    const OSSRlimitInfo fresh = untouched();
    // Before 9.5 nothing is asked for: not an error, nothing read.
    const OSSResourceGetRlimitParam old = {0x09040000, OSS_RLIMIT_ALL, 0};
    EXPECT_EQ(ossResourceGetRlimit(&old, &info), 0u);
    // The whole record is compared, so a change to any field would show.
    EXPECT_EQ(memcmp(&info, &fresh, sizeof info), 0);
    EXPECT_TRUE(env.records().empty());

    // One below the lowest accepted version is an error, unlike the older but accepted version
    // above.
    const OSSResourceGetRlimitParam ancient = {OSS_PARAM_VERSION_MIN - 1, OSS_RLIMIT_ALL, 0};
    EXPECT_EQ(ossResourceGetRlimit(&ancient, &info), ECF_INVALID_VERSION);
    EXPECT_EQ(ossResourceGetRlimit(nullptr, &info), ECF_INVALID_PARAMETER);
    const OSSResourceGetRlimitParam current = {kVersion, OSS_RLIMIT_ALL, 0};
    EXPECT_EQ(ossResourceGetRlimit(&current, nullptr), ECF_INVALID_PARAMETER);
    // Covers the refused calls as well: none of them wrote to the record.
    EXPECT_EQ(memcmp(&info, &fresh, sizeof info), 0);
    std::vector<std::pair<std::string, uint32_t>> probes;
    for (const osstest::LogRecord& r : env.records()) {
        probes.emplace_back(r.function, r.probe);
    }
    // The order is that of the calls: the version refusal first, then the two null pointers.
    EXPECT_EQ(probes, (std::vector<std::pair<std::string, uint32_t>>{
                          {"ossResourceGetRlimit", 1112},
                          {"ossResourceGetRlimit", 1111},
                          {"ossResourceGetRlimit", 1111}}));
}

TEST(Rlimit, ReportOfUnlimitedValues)
{
    // Filled by hand, so the expected text does not depend on the limits of the machine.
    OSSRlimitInfo info = {};
    info.version = kVersion;
    info.as = {OSS_RLIMIT_UNLIMITED, OSS_RLIMIT_UNLIMITED};
    info.core = {0, OSS_RLIMIT_UNLIMITED};
    info.cpu = {10, 20};
    // 4294967294 is just below the largest 32-bit value and must be printed as a number, not as
    // "unlimited".
    info.data = {4294967295ul - 1, OSS_RLIMIT_UNLIMITED};
    info.fsize = {1, 1};
    info.nofile = {1024, 4096};
    info.stack = {OSS_RLIMIT_UNLIMITED, OSS_RLIMIT_UNLIMITED};
    info.rss = {5, OSS_RLIMIT_UNLIMITED};
    OSSRlimitInfo::toStringParam report = {kVersion, ""};
    info.toString(&report);
    EXPECT_STREQ(report.text,
                 "Current process limits (unit in bytes except for nofiles) :\n"
                 "  mem     (S/H) = unlimited / unlimited\n"
                 "  core    (S/H) = 0 / unlimited\n"
                 "  cpu     (S/H) = 10 / 20\n"
                 "  data    (S/H) = 4294967294 / unlimited\n"
                 "  fsize   (S/H) = 1 / 1\n"
                 "  nofiles (S/H) = 1024 / 4096\n"
                 "  stack   (S/H) = unlimited / unlimited\n"
                 "  rss     (S/H) = 5 / unlimited");

    // For this version toString leaves the caller's text as it was.
    OSSRlimitInfo::toStringParam old = {0x09040000, "untouched"};
    info.toString(&old);
    EXPECT_STREQ(old.text, "untouched");
    // There is no result to compare; the test passes if the call returns.
    info.toString(nullptr);
}

}  // namespace
