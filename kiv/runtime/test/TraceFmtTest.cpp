// TraceFmtTest.cpp - the trace command's listings of a hand-made trace file
// compared with golden texts (kivtrc run as a process, TZ fixed), the level
// and size texts, the header checks, and the trace file fuzz target's seed
// corpus replayed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TraceFileBuilder.h"
#include "ZurTest.h"
#include "kivtrccmd.h"
#include "kivtrcfmt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

const std::string kTrc = zurtest::buildPath("kiv/runtime/kivtrc");

std::string le(uint64_t v, size_t n) { return std::string(reinterpret_cast<const char*>(&v), n); }

// The file of the golden listings: a named thread and an unnamed one, a
// function started before the trace (an exit first), every printer kind
// the listings show, a component the filters drop and a function id past
// its component's names.
std::string sampleFile() {
    TraceFileBuilder b;
    const uint64_t t1 = 0x00007f00aabb0011ull, t2 = 0x00007f00aabb0077ull;
    b.thread(t1, "worker1");
    using O = TraceFileBuilder::Obj;
    b.record(TRC_KIND_EXIT, 11, 30, t1, 1, "", 1000000001, 7);
    b.record(TRC_KIND_ENTRY, 11, 20, t1, 1, "", 1000000002, 123456);
    b.record(TRC_KIND_DATA, 11, 20, t1, 2, "hexdump", 0, 0,
             {O{0, std::string("\x00\x01\x02\x03\xff", 5)}});
    b.record(TRC_KIND_DATA, 11, 20, t1, 4, "two lines", 0, 0, {O{3, "a\nb"}});
    b.record(TRC_KIND_DATA, 11, 20, t1, 8, "perf", 0, 0,
             {O{19, le(1000000005, 8) + le(0, 4) + le(250, 4)}, O{17, le(1, 4)}});
    b.record(TRC_KIND_DATA, 11, 20, t1, 16, "stmt", 0, 0,
             {O{6, "SELECT COL1, COL2 FROM SCHEMA1.TABLE1 WHERE COL1 = 1 AND COL2 IN (1,2,3) "
                   "ORDER BY COL1"},
              O{15, le(5, 2)}, O{1, le(static_cast<uint32_t>(-7), 4)}, O{16, le(65535, 2)},
              O{22, le(3, 4)}, O{30, "xy"}});
    b.record(TRC_KIND_EXITVALUE, 11, 20, t1, 1, "", 1000000003, 42,
             {O{18, le(0x00007f0012345678ull, 8)}});
    b.record(TRC_KIND_ENTRY, 60, 1, t1, 1, "", 1000000003, 50);
    b.record(TRC_KIND_ENTRY, 11, 249, t2, 1, "", 1000000004, 1);
    b.record(TRC_KIND_DATA, 11, 249, t2, 2, "unnamed", 0, 0, {O{13, le(3, 2)}});
    b.record(TRC_KIND_EXITVALUE, 11, 249, t2, 1, "", 1000000004, 2, {O{13, le(806, 4)}});
    return b.bytes();
}

class TraceListing : public testing::Test {
protected:
    void SetUp() override { zurtest::writeFile(file, sampleFile()); }
    zurtest::ProcessResult trc(std::vector<std::string> args) {
        args.insert(args.begin(), kTrc);
        zurtest::ProcessOptions o;
        o.env["TZ"] = "UTC";
        o.env["TMPDIR"] = dir.path();
        o.workDir = dir.path();
        return zurtest::runProcess(args, o);
    }
    // The listing after the header block and thread table.
    static std::string body(const std::string& out) {
        const std::string end = "----------- Thread Specific Data End -----------\n";
        size_t at = out.find(end);
        return at == std::string::npos ? out : out.substr(at + end.size());
    }
    zurtest::TempDir dir;
    std::string file = dir.file("sample.trc");
};

std::string golden(const std::string& name) {
    return zurtest::readFile(zurtest::sourcePath("kiv/runtime/test/golden/" + name));
}

TEST_F(TraceListing, ListingsMatchTheirGoldenTexts) {
    struct Case {
        std::vector<std::string> args;
        std::string golden;
    } cases[] = {
        {{"fmt", "-fn", file}, "trcfmt.txt"},
        {{"fmt", "-hex", "-fn", file}, "trcfmthex.txt"},
        {{"flw", "-fn", file}, "trcflw.txt"},
        {{"v7fmt", "-fn", file}, "trcv7fmt.txt"},
        {{"flw", "-fn", file, "-d", "1", "-df", "setEnvInstPath", "3"}, "trcflwdf.txt"},
        {{"stat", "-fn", file}, "trcstat.txt"},
    };
    for (const Case& c : cases) {
        auto r = trc(c.args);
        EXPECT_EQ(r.exitCode, 0);
        std::string want = golden(c.golden);
        for (size_t p; (p = want.find("@FILE@")) != std::string::npos;) want.replace(p, 6, file);
        EXPECT_EQ(r.out, want) << c.golden;
    }
}

TEST_F(TraceListing, OutputFileIsAppendedTo) {
    std::string out = dir.file("listing.txt");
    zurtest::writeFile(out, "earlier\n");
    for (int k = 0; k < 2; ++k) {
        auto r = trc({"v7fmt", "-fn", file, "-ofn", out});
        EXPECT_EQ(r.out, "");
    }
    std::string one = trc({"v7fmt", "-fn", file}).out;
    EXPECT_EQ(zurtest::readFile(out), "earlier\n" + one + one);
    // -o sets the output levels only: entry and exit records alone.
    std::string entries = body(trc({"flw", "-fn", file, "-o", "1"}).out);
    EXPECT_EQ(entries.find("fnc_data"), std::string::npos);
    EXPECT_NE(entries.find("setEnvInstPath fnc_entry at time 1000000002.123456\n"),
              std::string::npos);
}

TEST_F(TraceListing, HeaderOfAnotherLayoutIsRefused) {
    TraceFileBuilder b;
    b.header().components = 55;
    zurtest::writeFile(file, b.bytes());
    auto r = trc({"fmt", "-fn", file});
    EXPECT_EQ(body(r.out), r.out);
    EXPECT_EQ(r.out, "File " + file +
                         " was generated by an incompatible Trace version.\nIt uses: platform "
                         "Linux, trace structure 0012, and symbol table 0024 (55x250)\nThis is: "
                         "platform Linux, trace structure 0012, and symbol table 0024 (54x250)\n");
    // Another symbol table is only a warning.
    TraceFileBuilder w;
    std::memcpy(w.header().symbolVersion, "0023", 4);
    zurtest::writeFile(file, w.bytes());
    r = trc({"stat", "-fn", file});
    EXPECT_NE(r.out.find("Warning: File " + file +
                         " uses a different symbol table (0023, 54x250) than this version of "
                         "Trace (0024, 54x250).\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Num Entries: 0\n"), std::string::npos);
}

TEST_F(TraceListing, DamagedFileEndsTheListingWithAMessage) {
    std::string bytes = sampleFile();
    uint32_t bad = 4000;
    std::memcpy(&bytes[TRC_DATA_OFFSET + 48], &bad, 4);  // record 2's length
    zurtest::writeFile(file, bytes);
    auto r = trc({"fmt", "-fn", file});
    EXPECT_EQ(body(r.out),
              "1        pid = 4242, tid = 0x1100bbaa007f0000 thr = worker1\n"
              "         prologue fnc_exit at time 1000000001.000007\n\n"
              "Error reading record 2.\n");
}

TEST_F(TraceListing, CommandLineErrorsStopWithTheUsageHint) {
    const std::string hint = "Try 'kivtrc -help' for usage instructions\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"fmt", "-bogus"},
         "Unknown option \"-bogus\", ignored...\neither database name and application "
         "specifier\nor filename are required.\n" + hint},
        {{"dmp"}, "Error: Dump file name not specified.\n"
         "database name and application specifier are required.\n" + hint},
        {{"on", "-DB"}, "Error: No name specified for \"-DB\" option.\n"
         "database name and application specifier are required.\n" + hint},
        {{"on", "-qualifier"}, "Error: No suffix specified for \"-qualifier\" option.\n"
         "database name and application specifier are required.\n" + hint},
        {{"on", "-df", "Common"},
         "Error: No diagnostic level mask specified for \"-df\" option.\n"
         "database name and application specifier are required.\n" + hint},
        {{"on", "-db", std::string(256, 'D'), "-cap"},
         "Error: The value for \"-db\" is longer than 255 characters.\n"
         "database name and application specifier are required.\n" + hint},
        {{"on", "-cap", "-db", "X", "-schema", std::string(158, 'S')},
         "Error: The value for \"-schema\" is longer than 157 characters.\n" + hint},
        {{"fmt"}, "either database name and application specifier\nor filename are required.\n" + hint},
        {{"on"}, "database name and application specifier are required.\n" + hint},
        {{"on", "-b", "100K"},
         "Buffer size adjusted to 131072\ndatabase name and application specifier are required.\n" +
             hint},
    };
    for (const Case& c : cases) {
        auto r = trc(c.args);
        // A run stopped by its command line did nothing of what it was asked.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args.back();
    }
    auto h = trc({"-HELP"});
    EXPECT_EQ(h.out.substr(0, h.out.find('\n') + 1),
              "kivtrc  8.1.0 (platform: Linux; format: 0012/0024)\n");
    auto s = trc({"-listsymbols"});
    EXPECT_NE(s.out.find("\nComponent: \"Common\"\n  Functions:\n"), std::string::npos);
    EXPECT_NE(s.out.find("  \"setEnvInstPath\"\n"), std::string::npos);
    EXPECT_EQ(s.out.find("ZERO_PLACE_HOLDER"), std::string::npos);
}

TEST(TraceTexts, LevelSizeAndStatusTexts) {
    struct { const char* text; uint16_t mask; } levels[] = {
        {"1,2,3", 7}, {"1,3", 5}, {"7", 0}, {"", 0}, {"6", 32}, {"2,x,3", 2}};
    for (auto& l : levels) EXPECT_EQ(_ParseDiagLevel(l.text), l.mask) << l.text;
    struct { const char* text; uint32_t size; } sizes[] = {
        {"100K", 102400}, {"2m", 2097152}, {"1G", 1073741824u}, {"5x", 5}, {"4096", 4096}};
    for (auto& s : sizes) EXPECT_EQ(_ParseSize(s.text), s.size) << s.text;
    char out[40];
    _FormatDiagLevel(out, 0x7FFF);
    EXPECT_STREQ(out, "1,2,3,4,5,6");
    _FormatDiagLevel(out, 0);
    EXPECT_STREQ(out, "0");
    _FormatStatus(out, TRC_STATE_STOP);
    EXPECT_STREQ(out, "Stop");
    _FormatStatus(out, 5);
    EXPECT_STREQ(out, "INVALID STATUS");
    EXPECT_EQ(_isOption(nullptr, "on"), 0);
    EXPECT_EQ(_isOption("ON", "on"), 1);
    EXPECT_EQ(_isOption("", ""), 1);
    EXPECT_EQ(_isOption("o", ""), 0);
    EXPECT_EQ(getTraceParmCount("on -db 'my db' \"a b\" x"), 5);
    char* words[8];
    int rc = 0, size = 0;
    int n = buildTraceArgList("on 'my db' x", 2, words, &rc, &size);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(words[0], "on");
    EXPECT_STREQ(words[1], "my db");
    for (int k = 0; k < n; ++k) free(words[k]);
}

TEST(TraceTexts, SymbolTablesFollowTheListOfTraceIds) {
    int total = 0;
    for (unsigned c = 0; c < TRC_COMPONENTS; ++c) {
        EXPECT_LT(TRC_FUNCS_IN_COMPS[c], 250);
        total += TRC_FUNCS_IN_COMPS[c];
        if (c != 0 && c != 2) {
            EXPECT_STREQ(TRC_SA[c][0], "ZERO_PLACE_HOLDER");
        }
    }
    EXPECT_EQ(total, 1648);
    EXPECT_STREQ(TRC_SA[11][20], "setEnvInstPath");
    EXPECT_STREQ(TRC_SA[13][11], "afterJump");
    EXPECT_STREQ(trcFunctionName(11, 249), "UNKNOWN FUNCTION");
    EXPECT_STREQ(trcFunctionName(60, 1), "UNKNOWN FUNCTION");
}

TEST(TraceFileFuzz, SeedCorpusReplays) {
    EXPECT_GE(zurtest::replayCorpus(zurtest::sourcePath("kiv/runtime/test/corpus/tracefile"),
                                    LLVMFuzzerTestOneInput),
              3);
}

}  // namespace
