// TraceFmtTest.cpp - the trace command's listings of a hand-made trace file
// compared with golden texts (kivtrc run as a process, TZ fixed), the level
// and size texts, the header checks, and the trace file fuzz target's seed
// corpus replayed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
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

// An earlier output file of root that others could read (made by the shell
// under umask 022): another user who opened it then and keeps the
// descriptor reads none of the listing; the file, still holding what it
// held and the listing after it, is a new file of exactly 0600.  A file
// already the user's alone is appended to in place.
TEST_F(TraceListing, AnEarlierReadableOutputFileIsMadeAfreshNotNarrowed) {
    ZUR_SKIP_UNLESS_ROOT();
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    const std::string listing = trc({"fmt", "-fn", file}).out;
    ASSERT_NE(listing, "");
    for (const mode_t earlier : {mode_t(0644), mode_t(0604), mode_t(0600)}) {
        SCOPED_TRACE("earlier mode " + std::to_string(earlier));
        const std::string out = dir.file("listing.txt");
        std::remove(out.c_str());
        zurtest::writeFile(out, "earlier\n");
        ASSERT_EQ(chmod(out.c_str(), earlier), 0);
        struct stat before {};
        ASSERT_EQ(lstat(out.c_str(), &before), 0);
        std::unique_ptr<zurtest::HeldDescriptor> held;
        if (earlier != 0600) {
            held = std::make_unique<zurtest::HeldDescriptor>(out);
            ASSERT_TRUE(held->held());
        }
        const zurtest::ProcessResult r = trc({"fmt", "-fn", file, "-ofn", out});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(zurtest::readFile(out), "earlier\n" + listing);
        struct stat after {};
        ASSERT_EQ(lstat(out.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, 0600u);
        if (held) {
            EXPECT_EQ(held->readAll(), "earlier\n");
            EXPECT_NE(after.st_ino, before.st_ino);
        } else {
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        EXPECT_EQ(zurtest::folderEntries(dir.path()), (std::vector<std::string>{"listing.txt", "sample.trc"}));
    }
}

// An output file (-ofn) that the safe open refuses ends the command before
// anything is listed: the refusal, in the words of the other refusals and
// naming the file, goes to standard error, nothing of the trace goes to
// standard output or through what was planted, and kivtrc ends with 1.
// Planted by another user (uid 65534) in a folder that every user may
// write with the sticky bit, which the folder check accepts.
TEST_F(TraceListing, RefusedOutputFileEndsTheCommandBeforeAnyListing) {
    ZUR_SKIP_UNLESS_ROOT();
    zurtest::TempDir shared;
    ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
    const std::string text = "another user's data\n";
    const struct {
        const char* kind;
        const char* why;
    } cases[] = {
        {"link", "it is a symbolic link"},
        {"fifo", "it is not a regular file (a FIFO, socket or device)"},
        {"file", "it is a file of another user (uid 65534)"},
        {"folder", "it is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string out = shared.file(std::string("out.") + c.kind);
        const std::string victim = shared.file(std::string("victim.") + c.kind);
        ASSERT_EQ(zurtest::plantAsOtherUser(out, victim, c.kind, text), 0);
        for (const char* listing : {"fmt", "flw", "stat"}) {
            SCOPED_TRACE(listing);
            const zurtest::ProcessResult r = trc({listing, "-fn", file, "-ofn", out});
            EXPECT_EQ(r.err, "kivtrc: the output file " + out + " is refused: " + c.why + "\n");
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(zurtest::plantedChange(out, victim, c.kind, text), "");
        }
    }
}

// The user's own earlier output file that others could read, in a folder
// the user may not write (root's, which the folder rule accepts): it is
// never narrowed in place but made afresh, which needs a new name in the
// folder, so it is refused in the form of the other refusals, saying why
// and how to go on, and left as it was.
TEST_F(TraceListing, AnOwnWiderOutputFileInAFolderTheUserMayNotWriteIsRefusedSayingWhy) {
    ZUR_SKIP_UNLESS_ROOT();
    zurtest::OtherUserRun other(65534, 65534);
    if (!other.unavailable().empty()) GTEST_SKIP() << other.unavailable();
    zurtest::TempDir folder;
    zurtest::TempDir work;
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(work.path().c_str(), 01777), 0);
    for (const std::string& path : {folder.path(), work.path()}) {
        const std::string why = other.unreachable(path);
        if (!why.empty()) GTEST_SKIP() << why;
    }
    const std::string trace = work.file("sample.trc");
    zurtest::writeFile(trace, sampleFile());
    ASSERT_EQ(chmod(trace.c_str(), 0644), 0);
    const std::string out = folder.file("out.txt");
    const std::string errors = work.file("stderr.txt");
    zurtest::writeFile(errors, "");
    ASSERT_EQ(chown(errors.c_str(), 65534, 65534), 0);
    const std::string program = other.program("kiv/runtime/kivtrc");
    zurtest::writeFile(out, "earlier listing\n");
    ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(out.c_str(), 0644), 0);
    const int status = zurtest::runInChild([&] {
        if (!other.becomeUser()) return 120;
        if (chdir(work.path().c_str()) != 0) return 121;
        setenv("TZ", "UTC", 1);
        setenv("TMPDIR", work.path().c_str(), 1);
        const int err = open(errors.c_str(), O_WRONLY | O_TRUNC);
        if (err < 0 || dup2(err, 2) < 0) return 122;
        return other.exec(program, {program, "fmt", "-fn", trace, "-ofn", out});
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(zurtest::readFile(errors),
              "kivtrc: the output file " + out + " is refused: its mode (0644) lets every user read or write "
              "it, so it would be made afresh as a new file of mode 0600, which needs a folder you may write, "
              "and you may not write " + folder.path() + " (chmod 600 it, or name a file in a folder of yours)\n");
    EXPECT_EQ(zurtest::readFile(out), "earlier listing\n");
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

// The sample file holding only its first k records: its header counts
// them and its records end after them.
std::string firstRecords(const std::string& bytes, uint32_t k) {
    uint32_t at = 0;
    for (uint32_t n = 0; n < k; ++n) {
        uint32_t length = 0;
        std::memcpy(&length, &bytes[TRC_DATA_OFFSET + at], 4);
        at += length;
    }
    std::string cut = bytes.substr(0, TRC_DATA_OFFSET + at);
    std::memcpy(&cut[offsetof(trcTraceCB, next)], &at, 4);
    std::memcpy(&cut[offsetof(trcTraceCB, end)], &at, 4);
    std::memcpy(&cut[offsetof(trcTraceCB, count)], &k, 4);
    return cut;
}

// A file damaged within a record (its length past the records or below a
// record's header, or the file cut short inside its last record): every
// listing lists the records before the damage as a file of those records
// alone lists them, says where it could read no more, and the command
// fails (exit 1), the records listed before staying listed.
TEST_F(TraceListing, DamagedFileEndsTheListingWithAMessageAndFails) {
    const std::string whole = sampleFile();
    uint32_t records = 0;
    std::memcpy(&records, &whole[offsetof(trcTraceCB, count)], 4);
    auto withLength = [&](uint32_t record, uint32_t length) {
        std::string bytes = whole;
        uint32_t at = 0;
        for (uint32_t n = 1; n < record; ++n) {
            uint32_t l = 0;
            std::memcpy(&l, &bytes[TRC_DATA_OFFSET + at], 4);
            at += l;
        }
        std::memcpy(&bytes[TRC_DATA_OFFSET + at], &length, 4);
        return bytes;
    };
    const struct {
        const char* name;
        std::string bytes;
        uint32_t bad;  // the record the listing cannot read
    } damages[] = {
        {"record 2's length past the records", withLength(2, 4000), 2},
        {"record 5's length below a record's header", withLength(5, 20), 5},
        {"the file cut short inside its last record", whole.substr(0, whole.size() - 4), records},
    };
    const std::string good = dir.file("good.trc");
    for (const auto& d : damages) {
        zurtest::writeFile(file, d.bytes);
        zurtest::writeFile(good, firstRecords(whole, d.bad - 1));
        const std::string error = "Error reading record " + std::to_string(d.bad) + ".\n";
        for (const char* listing : {"fmt", "flw", "v7fmt"}) {
            SCOPED_TRACE(std::string(d.name) + ", " + listing);
            const auto before = trc({listing, "-fn", good});
            ASSERT_EQ(before.exitCode, 0);
            const auto r = trc({listing, "-fn", file});
            EXPECT_EQ(r.exitCode, 1);
            // The flow and older-style listings read the records once before
            // they list them: the damage is said then, the records before it
            // are listed as a file of them alone lists them.
            const std::string want = std::string(listing) == "fmt"
                                         ? body(before.out) + error
                                         : error + body(before.out);
            EXPECT_EQ(body(r.out), want);
        }
    }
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

// The indentation of a listing line nested depth levels deep: unit per
// level up to 32 levels, then the true depth as a number.
std::string indent(int depth, const std::string& unit) {
    std::string text;
    for (int k = 0; k < depth && k < 32; ++k) text += unit;
    if (depth > 32) text += "[depth " + std::to_string(depth) + "] ";
    return text;
}

std::string recordNumber(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%-8d ", n);
    return text;
}

// A trace of one thread nested depth entries deep: the entries (each
// followed by a data record "deep" with dataEach), one data record "deep"
// inside the deepest, and the exits.
std::string nestedFile(int depth, bool dataEach = false) {
    TraceFileBuilder b;
    const uint64_t t1 = 0x00007f00aabb0011ull;
    b.thread(t1, "worker1");
    for (int k = 0; k < depth; ++k) {
        b.record(TRC_KIND_ENTRY, 11, 20, t1, 1, "", 1000000002, static_cast<uint32_t>(k));
        if (dataEach)
            b.record(TRC_KIND_DATA, 11, 20, t1, 2, "deep", 0, 0, {TraceFileBuilder::Obj{3, "deep"}});
    }
    b.record(TRC_KIND_DATA, 11, 20, t1, 2, "deep", 0, 0, {TraceFileBuilder::Obj{3, "deep"}});
    for (int k = depth - 1; k >= 0; --k)
        b.record(TRC_KIND_EXIT, 11, 20, t1, 1, "", 1000000003, static_cast<uint32_t>(k));
    return b.bytes();
}

// Deep nesting: the flow and older-style listings indent a line for at
// most 32 levels, then give its depth as a number, so that the listing
// of a trace nested N deep grows with N, not N squared.  Lines at 32
// levels or fewer are as before (the golden texts above).
TEST_F(TraceListing, DeepNestingIsIndentedUpToItsBoundThenNumbered) {
    const int depth = 34;
    zurtest::writeFile(file, nestedFile(depth));
    std::string flw = "pid = 4242, tid = 0x1100bbaa007f0000 thr = worker1\n";
    char time[32];
    for (int k = 0; k < depth; ++k) {
        std::snprintf(time, sizeof time, "1000000002.%06d", k);
        flw += recordNumber(k + 1) + indent(k, "| ") + "setEnvInstPath fnc_entry at time " + time +
               "\n";
    }
    flw += recordNumber(depth + 1) + indent(depth, "| ") +
           "setEnvInstPath fnc_data \"deep           \" lvl 2\n";
    for (int k = depth - 1; k >= 0; --k) {
        std::snprintf(time, sizeof time, "1000000003.%06d", k);
        flw += recordNumber(2 * depth - k + 1) + indent(k, "| ") +
               "setEnvInstPath fnc_exit  at time " + time + "\n";
    }
    flw += "\n";
    const std::string bars32 = indent(32, "| ");
    // The lines about the bound, as they read.
    ASSERT_NE(flw.find("32       " + bars32.substr(0, 62) + "setEnvInstPath fnc_entry at time "
                       "1000000002.000031\n33       " + bars32 + "setEnvInstPath fnc_entry at "
                       "time 1000000002.000032\n34       " + bars32 + "[depth 33] setEnvInstPath "
                       "fnc_entry at time 1000000002.000033\n35       " + bars32 +
                       "[depth 34] setEnvInstPath fnc_data \"deep           \" lvl 2\n36       " +
                       bars32 + "[depth 33] setEnvInstPath fnc_exit  at time 1000000003.000033\n"),
              std::string::npos);
    struct Case {
        const char* listing;
        std::string body;
    } cases[] = {
        {"flw", flw},
        {"v7fmt", std::string(32, ' ') + "[depth 34] deep\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listing);
        auto r = trc({c.listing, "-fn", file});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(body(r.out), c.body);
    }
    // 3,000 levels, a data record at each: every line is at most its text
    // and the bound's indentation long (unbounded, the older-style listing
    // is some 4.5 MB, the flow listing some 27 MB).
    const int deep = 3000;
    zurtest::writeFile(file, nestedFile(deep, true));
    for (const char* listing : {"flw", "v7fmt"}) {
        SCOPED_TRACE(listing);
        auto r = trc({listing, "-fn", file});
        EXPECT_EQ(r.exitCode, 0);
        const std::string text = body(r.out);
        EXPECT_LE(text.size(), static_cast<size_t>(3 * deep + 1) * 160) << "not linear";
        EXPECT_NE(text.find("[depth 3000] "), std::string::npos);
    }
}

// A trace of threads records written in turns: record k of every thread,
// then record k + 1 of every thread (an entry, a data record, an exit).
std::string threadsFile(int threads) {
    TraceFileBuilder b;
    auto tid = [](int t) { return 0x00007f00aa000000ull + static_cast<uint64_t>(t + 1) * 0x11; };
    b.thread(tid(0), "worker1");
    for (int t = 0; t < threads; ++t)
        b.record(TRC_KIND_ENTRY, 11, 20, tid(t), 1, "", 1000000002, static_cast<uint32_t>(t));
    for (int t = 0; t < threads; ++t)
        b.record(TRC_KIND_DATA, 11, 20, tid(t), 2, "step", 0, 0);
    for (int t = 0; t < threads; ++t)
        b.record(TRC_KIND_EXIT, 11, 20, tid(t), 1, "", 1000000003, static_cast<uint32_t>(t));
    return b.bytes();
}

// The flow listing of threadsFile(3): each thread apart, in the order of
// its first record.
const char* const kThreeThreadsFlow =
    "pid = 4242, tid = 0x110000aa007f0000 thr = worker1\n"
    "1        setEnvInstPath fnc_entry at time 1000000002.000000\n"
    "4        | setEnvInstPath fnc_data \"step           \" lvl 2\n"
    "7        setEnvInstPath fnc_exit  at time 1000000003.000000\n"
    "\n"
    "pid = 4242, tid = 0x220000aa007f0000 thr = UNKNOWN THREAD1\n"
    "2        setEnvInstPath fnc_entry at time 1000000002.000001\n"
    "5        | setEnvInstPath fnc_data \"step           \" lvl 2\n"
    "8        setEnvInstPath fnc_exit  at time 1000000003.000001\n"
    "\n"
    "pid = 4242, tid = 0x330000aa007f0000 thr = UNKNOWN THREAD1\n"
    "3        setEnvInstPath fnc_entry at time 1000000002.000002\n"
    "6        | setEnvInstPath fnc_data \"step           \" lvl 2\n"
    "9        setEnvInstPath fnc_exit  at time 1000000003.000002\n"
    "\n";

// The flow listing groups the records of threads written in turns by
// thread, in the order of each thread's first record.
TEST_F(TraceListing, FlowOfThreadsInTurnsListsEachThreadApart) {
    zurtest::writeFile(file, threadsFile(3));
    auto r = trc({"flw", "-fn", file});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(body(r.out), kThreeThreadsFlow);
    // 3,000 threads: the listing is as long as its records' lines and the
    // threads' heads.
    const int threads = 3000;
    zurtest::writeFile(file, threadsFile(threads));
    r = trc({"flw", "-fn", file});
    EXPECT_EQ(r.exitCode, 0);
    const std::string text = body(r.out);
    size_t listed = 0;
    for (size_t at = 0; (at = text.find("fnc_data \"step           \" lvl 2\n", at)) != std::string::npos; ++at)
        ++listed;
    EXPECT_EQ(listed, static_cast<size_t>(threads));
    EXPECT_LE(text.size(), static_cast<size_t>(threads) * (3 * 80 + 80)) << "not linear";
}

// The flow listing reads a trace file once and then its listed records
// once more, whatever the number of threads: the bytes it reads (the
// kernel's count for the process) stay within three times the file's,
// where a pass per thread read the file once per thread.
TEST_F(TraceListing, FlowReadsTheFileOnceWhateverItsThreads) {
    const int threads = 1000;
    const std::string bytes = threadsFile(threads);
    zurtest::writeFile(file, bytes);
    const std::string counted = dir.file("read.txt");
    auto readBytes = [] {
        std::string io = zurtest::readFile("/proc/self/io");
        size_t at = io.find("rchar: ");
        return at == std::string::npos ? 0ull : std::stoull(io.substr(at + 7));
    };
    ASSERT_EQ(zurtest::runInChild([&] {
                  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 2;
                  auto* cb = static_cast<trcTraceCB*>(std::calloc(1, sizeof(trcTraceCB)));
                  if (cb == nullptr) return 3;
                  std::memcpy(static_cast<void*>(cb), bytes.data(), sizeof *cb);
                  std::snprintf(cb->fileName, sizeof cb->fileName, "%s", file.c_str());
                  cb->globalMask = 0xF;
                  const unsigned long long before = readBytes();
                  _trcPrintFlow(cb, 1);
                  const unsigned long long read = readBytes() - before;
                  std::free(cb);
                  FILE* f = std::fopen(counted.c_str(), "w");
                  if (f == nullptr) return 4;
                  std::fprintf(f, "%llu", read);
                  return std::fclose(f) == 0 ? 0 : 5;
              }),
              0);
    const unsigned long long read = std::stoull(zurtest::readFile(counted));
    EXPECT_GT(read, bytes.size() - TRC_DATA_OFFSET) << "the records were not read";
    EXPECT_LE(read, 3 * bytes.size()) << "read more than once";
}

// A trace of threads one entry each, thread i with pid i + 1 and tid
// 0x5555 ^ ((i + 1) * 0x9E3779B97F4A7C15): ids a writer can choose so that
// a hash of tid ^ pid * that constant is the same for every thread.
std::string collidingFile(int threads) {
    TraceFileBuilder b;
    auto tid = [](int t) { return 0x5555ull ^ (static_cast<uint64_t>(t + 1) * 0x9E3779B97F4A7C15ull); };
    for (int t = 0; t < threads; ++t)
        b.record(TRC_KIND_ENTRY, 11, 20, tid(t), 1, "", 1000000002, static_cast<uint32_t>(t));
    std::string bytes = b.bytes();
    for (int t = 0; t < threads; ++t) {
        const uint32_t pid = static_cast<uint32_t>(t + 1);
        std::memcpy(&bytes[TRC_DATA_OFFSET + static_cast<size_t>(t) * 48 + offsetof(trcTraceRecord, pid)],
                    &pid, sizeof pid);
    }
    return bytes;
}

// Threads whose ids the trace's writer chose to collide are listed each
// apart, and the flow listing's thread lookup takes comparisons in the
// records times the logarithm of the threads (a lookup in one bucket of
// all threads takes their square).
TEST_F(TraceListing, FlowOfCollidingThreadIdsIsListedWithinLogarithmicLookups) {
    zurtest::writeFile(file, collidingFile(3));
    auto r = trc({"flw", "-fn", file});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(body(r.out),
              "pid = 1, tid = 0x40294a7fb979379e thr = UNKNOWN THREAD1\n"
              "1        setEnvInstPath fnc_entry at time 1000000002.000000\n"
              "\n"
              "pid = 2, tid = 0x7fad94fe72f36e3c thr = UNKNOWN THREAD1\n"
              "2        setEnvInstPath fnc_entry at time 1000000002.000001\n"
              "\n"
              "pid = 3, tid = 0x6a21df7d2c6da6da thr = UNKNOWN THREAD1\n"
              "3        setEnvInstPath fnc_entry at time 1000000002.000002\n"
              "\n");
    const int threads = 20000;
    const std::string bytes = collidingFile(threads);
    zurtest::writeFile(file, bytes);
    const std::string counted = dir.file("compared.txt");
    ASSERT_EQ(zurtest::runInChild([&] {
                  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 2;
                  auto* cb = static_cast<trcTraceCB*>(std::calloc(1, sizeof(trcTraceCB)));
                  if (cb == nullptr) return 3;
                  std::memcpy(static_cast<void*>(cb), bytes.data(), sizeof *cb);
                  std::snprintf(cb->fileName, sizeof cb->fileName, "%s", file.c_str());
                  cb->globalMask = 0xF;
                  const uint64_t before = _trcFlowKeyComparisons();
                  _trcPrintFlow(cb, 1);
                  const uint64_t compared = _trcFlowKeyComparisons() - before;
                  std::free(cb);
                  FILE* f = std::fopen(counted.c_str(), "w");
                  if (f == nullptr) return 4;
                  std::fprintf(f, "%llu", static_cast<unsigned long long>(compared));
                  return std::fclose(f) == 0 ? 0 : 5;
              }),
              0);
    const unsigned long long compared = std::stoull(zurtest::readFile(counted));
    // Two searches of a tree of at most 20,000 (depth under 2 * 15) each.
    EXPECT_GT(compared, 0u) << "the threads were not looked up";
    EXPECT_LE(compared, static_cast<unsigned long long>(threads) * 4 * 16) << "not logarithmic";
}

// The flow listing of the file whose header is bytes' (all levels listed),
// run in a child with a window of window records and between, when set,
// called between its reads; its text.
// With an empty file name, bytes is a buffer's image (its header and data
// area) and the listing is of the buffer.
// tmpdir, when given, is the child's TMPDIR, where the listing makes its
// work file.
// memoryPlaces is the places its work file in memory holds at a time.
std::string flowListing(const std::string& bytes, const std::string& file, const std::string& text,
                        size_t window, void (*between)() = nullptr, const char* tmpdir = nullptr,
                        size_t memoryPlaces = TRC_FLOW_MEMORY_FILE_PLACES) {
    EXPECT_EQ(zurtest::runInChild([&] {
                  if (tmpdir && setenv("TMPDIR", tmpdir, 1) != 0) return 5;
                  _trcFlowMemoryFilePlaces = memoryPlaces;
                  if (std::freopen(text.c_str(), "w", stdout) == nullptr) return 2;
                  auto* cb = static_cast<trcTraceCB*>(
                      std::calloc(1, std::max(sizeof(trcTraceCB), file.empty() ? bytes.size() : 0)));
                  if (cb == nullptr) return 3;
                  std::memcpy(static_cast<void*>(cb), bytes.data(),
                              file.empty() ? bytes.size() : sizeof *cb);
                  std::snprintf(cb->fileName, sizeof cb->fileName, "%s", file.c_str());
                  cb->globalMask = 0xF;
                  _trcFlowWindowRecords = window;
                  _trcFlowBetweenPasses = between;
                  _trcPrintFlow(cb, file.empty() ? 0 : 1);
                  std::free(cb);
                  return std::fflush(stdout) == 0 ? 0 : 4;
              }),
              0);
    return zurtest::readFile(text);
}

// The change that the test below makes between the flow listing's reads:
// another file renamed over the listed one's name, or other bytes written
// into the listed file through another name (a hard link).
struct BetweenPasses {
    std::string listed, other, alias;
    bool rename;
};
BetweenPasses betweenPasses;

void changeListedFile() {
    const BetweenPasses& b = betweenPasses;
    if (b.rename) {
        if (std::rename(b.other.c_str(), b.listed.c_str()) != 0) std::abort();
        return;
    }
    const std::string bytes = zurtest::readFile(b.other);
    FILE* f = std::fopen(b.alias.c_str(), "r+b");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0)
        std::abort();
}

// The flow listing reads the same file in all its reads, and each record it
// reads again is the one the first read took: a file renamed over the
// listed one's name between the reads is not read, and records of other
// threads or kinds written into the listed file (same lengths) end the
// listing as damage, reported once, before any changed record is shown.
// The same whether the window holds every listed record (each read once
// more) or only a thread's (the listed records' places in a work file, or,
// without one, the threads listed in groups, each group read again from
// its first record).
TEST_F(TraceListing, FlowReadsAgainTheRecordsItsFirstPassTook) {
    const std::string original = threadsFile(3);
    // The same lengths as threadsFile(3): nine records of another thread,
    // each a data record.
    TraceFileBuilder b;
    for (int k = 0; k < 9; ++k) b.record(TRC_KIND_DATA, 11, 20, 0x2222, 2, "FORGED", 0, 0);
    const std::string forged = b.bytes();
    ASSERT_EQ(forged.size(), original.size());
    // The entry of the second thread (record 2) made a data record.
    std::string kindChanged = original;
    kindChanged[TRC_DATA_OFFSET + 48 + offsetof(trcTraceRecord, kind)] = TRC_KIND_DATA;
    const std::string whole = kThreeThreadsFlow;
    struct Case {
        const char* name;
        bool rename;
        const std::string& other;
        std::string listing;
    } cases[] = {
        {"renamed over", true, forged, whole},
        {"another thread written through another name", false, forged,
         "pid = 4242, tid = 0x110000aa007f0000 thr = worker1\n"
         "Error reading record 1.\n"},
        {"a record's kind written through another name", false, kindChanged,
         whole.substr(0, whole.find("2        ")) + "Error reading record 2.\n"},
    };
    for (const Case& c : cases) {
        // 3: each thread's three listed records are a group.
        // TMPDIR missing: no work file, the groups are read again.
        const std::string missing = dir.file("no such folder");
        for (const char* tmpdir : {dir.path().c_str(), missing.c_str()})
            for (size_t window : {TRC_FLOW_WINDOW, size_t{3}, size_t{8}}) {
                SCOPED_TRACE(std::string(c.name) + ", window " + std::to_string(window) +
                             ", TMPDIR " + tmpdir);
                betweenPasses =
                    BetweenPasses{file, dir.file("other.trc"), dir.file("alias.trc"), c.rename};
                zurtest::writeFile(file, original);
                zurtest::writeFile(betweenPasses.other, c.other);
                std::remove(betweenPasses.alias.c_str());
                ASSERT_EQ(link(file.c_str(), betweenPasses.alias.c_str()), 0);
                EXPECT_EQ(flowListing(original, file, dir.file("flow.txt"), window,
                                      changeListedFile, tmpdir),
                          c.listing);
            }
    }
}

// A trace of two threads, one that starts inside a function (an exit
// first), their records interleaved with nesting, data records of every
// level and a function the filters drop.
std::string interleavedFile() {
    TraceFileBuilder b;
    const uint64_t t1 = 0x00007f00aabb0011ull, t2 = 0x00007f00aabb0077ull;
    b.thread(t1, "worker1");
    b.record(TRC_KIND_EXIT, 11, 30, t1, 1, "", 1000000001, 7);
    for (int k = 0; k < 6; ++k) {
        const uint64_t t = k % 2 ? t2 : t1;
        b.record(TRC_KIND_ENTRY, 11, 20, t, 1, "", 1000000002, static_cast<uint32_t>(k));
        b.record(TRC_KIND_DATA, 11, 20, t, static_cast<uint16_t>(2 << (k % 3)), "step", 0, 0);
        b.record(TRC_KIND_ENTRY, 60, 1, t, 1, "", 1000000002, static_cast<uint32_t>(k));
        if (k % 3 == 2) b.record(TRC_KIND_EXIT, 11, 20, t, 1, "", 1000000003, static_cast<uint32_t>(k));
    }
    b.record(TRC_KIND_EXIT, 11, 20, t2, 1, "", 1000000004, 1);
    b.record(TRC_KIND_EXIT, 11, 20, t1, 1, "", 1000000004, 2);
    return b.bytes();
}

// The image of a full buffer that has wrapped, holding the records of the
// trace file fileBytes: its oldest records from the middle of the data
// area to its end (the first oldest of them), the newer ones from 0.
std::string wrappedBuffer(const std::string& fileBytes, int oldest) {
    std::vector<std::string> records;
    for (size_t at = TRC_DATA_OFFSET; at < fileBytes.size();) {
        uint32_t length;
        std::memcpy(&length, &fileBytes[at], 4);
        records.push_back(fileBytes.substr(at, length));
        at += length;
    }
    std::string older, newer;
    for (size_t k = 0; k < records.size(); ++k) (static_cast<int>(k) < oldest ? older : newer) += records[k];
    std::string image = fileBytes.substr(0, TRC_DATA_OFFSET) + newer + older;
    trcTraceCB header;
    std::memcpy(static_cast<void*>(&header), image.data(), sizeof header);
    header.next = header.oldest = static_cast<uint32_t>(newer.size());
    header.end = static_cast<uint32_t>(newer.size() + older.size());
    header.count = static_cast<uint32_t>(records.size());
    header.segmentSize = static_cast<uint32_t>(image.size());
    std::memcpy(&image[0], &header, sizeof header);
    return image;
}

// The flow listing is the same whatever its window: one that holds every
// listed record, the places of more listed records in a work file (TMPDIR
// a folder of the user's), or, where no work file can be made in the
// temporary folder (TMPDIR missing), in a work file in memory that holds
// them all, or a few at a time (batches of threads read again, and a
// thread with more listed records read again as a group); a thread listed
// a window at a time (window 1 and 2); of a file and of a buffer that has
// wrapped.
TEST_F(TraceListing, FlowIsTheSameWhateverItsWindow) {
    struct Case {
        const char* name;
        std::string bytes;
        bool buffer;
    } cases[] = {
        {"sample", sampleFile(), false},
        {"threads in turns", threadsFile(5), false},
        {"interleaved and nested", interleavedFile(), false},
        {"colliding ids", collidingFile(4), false},
        {"nested 34 deep", nestedFile(34, true), false},
        {"interleaved and nested, wrapped buffer", wrappedBuffer(interleavedFile(), 9), true},
        {"threads in turns, wrapped buffer", wrappedBuffer(threadsFile(5), 7), true},
    };
    for (const Case& c : cases) {
        const std::string name = c.buffer ? "" : file;
        if (!c.buffer) zurtest::writeFile(file, c.bytes);
        const std::string all = flowListing(c.bytes, name, dir.file("flow.txt"), TRC_FLOW_WINDOW);
        ASSERT_NE(all.find("pid = "), std::string::npos) << c.name;
        ASSERT_EQ(all.find("rror"), std::string::npos) << c.name;
        ASSERT_EQ(all.find("damaged"), std::string::npos) << c.name;
        const std::string missing = dir.file("no such folder");
        // Without a work file in the temporary folder: a work file in
        // memory that holds them all, or a few at a time (batches of
        // threads, and threads with more listed records listed in groups).
        for (const char* tmpdir : {dir.path().c_str(), missing.c_str()})
            for (size_t places : {TRC_FLOW_MEMORY_FILE_PLACES, size_t{3}, size_t{8}})
                for (size_t window : {1, 2, 3, 5, 7}) {
                    if (tmpdir != missing.c_str() && places != TRC_FLOW_MEMORY_FILE_PLACES) continue;
                    SCOPED_TRACE(std::string(c.name) + ", window " + std::to_string(window) +
                                 ", TMPDIR " + tmpdir + ", places in memory " +
                                 std::to_string(places));
                    EXPECT_EQ(flowListing(c.bytes, name, dir.file("flow.txt"), window, nullptr,
                                          tmpdir, places),
                              all);
                }
    }
    // The wrapped buffer is listed oldest first: the same as its file.
    zurtest::writeFile(file, threadsFile(5));
    EXPECT_EQ(flowListing(wrappedBuffer(threadsFile(5), 7), "", dir.file("flow.txt"), 2),
              flowListing(threadsFile(5), file, dir.file("flow.txt"), 2));
}

// The flow listing's work is bounded per record whatever the layout of
// its threads: of threads records interleaved to the end (record i of
// thread i % threads), with a window far smaller than the listed records,
// its cursors read at most three times the records (the first read, the
// read that places each listed record, the read that shows it), with its
// work file in the temporary folder or, where the temporary folder gives
// none, in memory.  With a work file in memory that holds a quarter of the
// places, the threads are taken in four batches: a read of the records for
// each.  Only where a thread has more listed records than the work file
// in memory holds is it re-read as a group alone: the records times the
// threads.  The listing is the same in every case.
TEST_F(TraceListing, FlowWorkIsBoundedPerRecordWhateverTheThreadsLayout) {
    const int threads = 64, rounds = 64, records = threads * rounds;
    const size_t window = 16;
    TraceFileBuilder b;
    for (int k = 0; k < records; ++k)
        b.record(TRC_KIND_DATA, 11, 20, 0x1000 + static_cast<uint64_t>(k % threads), 2, "step", 0, 0);
    const std::string bytes = b.bytes();
    zurtest::writeFile(file, bytes);
    const std::string counted = dir.file("reads.txt"), text = dir.file("flow.txt");
    auto reads = [&](const std::string& tmpdir, size_t memoryPlaces = TRC_FLOW_MEMORY_FILE_PLACES) {
        EXPECT_EQ(zurtest::runInChild([&] {
                      if (setenv("TMPDIR", tmpdir.c_str(), 1) != 0) return 6;
                      _trcFlowMemoryFilePlaces = memoryPlaces;
                      if (std::freopen(text.c_str(), "w", stdout) == nullptr) return 2;
                      auto* cb = static_cast<trcTraceCB*>(std::calloc(1, sizeof(trcTraceCB)));
                      if (cb == nullptr) return 3;
                      std::memcpy(static_cast<void*>(cb), bytes.data(), sizeof *cb);
                      std::snprintf(cb->fileName, sizeof cb->fileName, "%s", file.c_str());
                      cb->globalMask = 0xF;
                      _trcFlowWindowRecords = window;
                      const uint64_t before = _trcFlowRecordReads();
                      _trcPrintFlow(cb, 1);
                      const uint64_t read = _trcFlowRecordReads() - before;
                      std::free(cb);
                      if (std::fflush(stdout) != 0) return 4;
                      FILE* f = std::fopen(counted.c_str(), "w");
                      if (f == nullptr) return 5;
                      std::fprintf(f, "%llu", static_cast<unsigned long long>(read));
                      return std::fclose(f) == 0 ? 0 : 7;
                  }),
                  0);
        return std::stoull(zurtest::readFile(counted));
    };
    const unsigned long long bounded = reads(dir.path());
    const std::string listed = zurtest::readFile(text);
    size_t lines = 0;
    for (size_t at = 0; (at = listed.find("fnc_data \"step           \" lvl 2\n", at)) != std::string::npos;
         ++at)
        ++lines;
    EXPECT_EQ(lines, static_cast<size_t>(records));
    EXPECT_EQ(listed.find("rror"), std::string::npos);
    EXPECT_GE(bounded, static_cast<unsigned long long>(records)) << "the records were not read";
    EXPECT_LE(bounded, 3ull * records + 8) << "not bounded per record";
    const std::string missing = dir.file("no such folder");
    const unsigned long long inMemory = reads(missing);
    EXPECT_EQ(zurtest::readFile(text), listed);
    EXPECT_GE(inMemory, static_cast<unsigned long long>(records)) << "the records were not read";
    EXPECT_LE(inMemory, 3ull * records + 8) << "not bounded per record";
    // Four batches of 16 threads: the first read, one read per batch (each
    // from its first thread's first record), the read that shows them.
    const unsigned long long batched = reads(missing, records / 4);
    EXPECT_EQ(zurtest::readFile(text), listed);
    EXPECT_GE(batched, 5ull * records);
    EXPECT_LE(batched, 6ull * records + 8);
    // Every thread a group alone, each read from its first record to its
    // last round.
    const unsigned long long grouped = reads(missing, rounds - 1);
    EXPECT_EQ(zurtest::readFile(text), listed);
    EXPECT_GT(grouped, 50ull * records);
}

// Two threads, records records in all written in turns, each a data
// record that the flow listing shows.
std::string twoThreadsFile(int records) {
    TraceFileBuilder b;
    for (int k = 0; k < records; ++k)
        b.record(TRC_KIND_DATA, 11, 20, k % 2 ? 0x2222 : 0x1111, 2, "step", 0, 0);
    return b.bytes();
}

// The flow listing's memory does not grow with the records: under an
// address-space limit of 16 MB more than the process holds before it, the
// flow listing of 50,000 records and that of 500,000 are both whole (each
// record listed; holding a place for each listed record needs more than
// the limit for 500,000).  Left out under the address sanitizer, whose
// shadow memory no such limit allows.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
TEST_F(TraceListing, FlowMemoryDoesNotGrowWithItsRecords) {
    if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit cannot be set under the address sanitizer";
    for (int records : {50000, 500000}) {
        SCOPED_TRACE(std::to_string(records) + " records");
        const std::string bytes = twoThreadsFile(records);
        zurtest::writeFile(file, bytes);
        const std::string text = dir.file("flow.txt");
        ASSERT_EQ(zurtest::runInChild([&] {
                      if (std::freopen(text.c_str(), "w", stdout) == nullptr) return 2;
                      auto* cb = static_cast<trcTraceCB*>(std::calloc(1, sizeof(trcTraceCB)));
                      if (cb == nullptr) return 3;
                      std::memcpy(static_cast<void*>(cb), bytes.data(), sizeof *cb);
                      std::snprintf(cb->fileName, sizeof cb->fileName, "%s", file.c_str());
                      cb->globalMask = 0xF;
                      const std::string status = zurtest::readFile("/proc/self/status");
                      const size_t at = status.find("VmSize:");
                      if (at == std::string::npos) return 5;
                      const unsigned long long held = std::stoull(status.substr(at + 7)) * 1024;
                      const rlim_t bound = static_cast<rlim_t>(held + (16u << 20));
                      const rlimit limit{bound, bound};
                      if (setrlimit(RLIMIT_AS, &limit) != 0) return 6;
                      _trcPrintFlow(cb, 1);
                      return std::fflush(stdout) == 0 ? 0 : 4;
                  }),
                  0);
        const std::string listed = zurtest::readFile(text);
        size_t lines = 0;
        for (size_t at = 0; (at = listed.find(" setEnvInstPath fnc_data \"step           \" lvl 2\n", at)) !=
                            std::string::npos;
             ++at)
            ++lines;
        EXPECT_EQ(lines, static_cast<size_t>(records));
        EXPECT_EQ(listed.find("Error"), std::string::npos);
        EXPECT_EQ(listed.find("pid = 4242, tid = 0x1111000000000000 thr = UNKNOWN THREAD1\n1        "), 0u);
    }
}

// Past TRC_FLOW_THREADS threads the flow listing says so once, before the
// first thread, and lists the records of the first TRC_FLOW_THREADS.
TEST_F(TraceListing, FlowTellsAtMostItsBoundOfThreadsApart) {
    const int threads = static_cast<int>(TRC_FLOW_THREADS) + 2;
    TraceFileBuilder b;
    for (int t = 0; t < threads; ++t)
        b.record(TRC_KIND_ENTRY, 11, 20, 0x1000 + static_cast<uint64_t>(t), 1, "", 1000000002,
                 static_cast<uint32_t>(t));
    const std::string bytes = b.bytes();
    zurtest::writeFile(file, bytes);
    const std::string listed = flowListing(bytes, file, dir.file("flow.txt"), TRC_FLOW_WINDOW);
    const std::string note =
        "The flow listing tells at most 65536 threads apart: the records of further threads are "
        "not listed.\n";
    EXPECT_EQ(listed.substr(0, note.size() + 6), note + "pid = ");
    EXPECT_EQ(listed.find(note, 1), std::string::npos);
    size_t heads = 0;
    for (size_t at = 0; (at = listed.find("pid = 4242, ", at)) != std::string::npos; ++at) ++heads;
    EXPECT_EQ(heads, TRC_FLOW_THREADS);
    EXPECT_NE(listed.find("65536    setEnvInstPath fnc_entry"), std::string::npos);
    EXPECT_EQ(listed.find("65537    "), std::string::npos);
}

// The file renamed over the listed one once the trace command has read
// its header.
struct RenamedOver {
    std::string from, to;
};
RenamedOver renamedOver;

void renameOverListedFile() {
    if (std::rename(renamedOver.from.c_str(), renamedOver.to.c_str()) != 0) std::abort();
}

// The trace command reads a listed file's header and all its records from
// one open file: another file renamed over the name once the header is
// read is not read, neither for the record count's check nor for any
// listing's reads, so one file's records are never listed under another's
// header.
TEST_F(TraceListing, HeaderAndRecordsComeFromOneOpenFile) {
    TraceFileBuilder b;
    b.record(TRC_KIND_DATA, 11, 20, 0x2222, 2, "FORGED", 0, 0);
    const std::string other = b.bytes();
    auto listing = [&](std::vector<std::string> args, bool rename) {
        const std::string text = dir.file("listing.txt");
        zurtest::writeFile(file, sampleFile());
        zurtest::writeFile(dir.file("other.trc"), other);
        renamedOver = RenamedOver{dir.file("other.trc"), file};
        EXPECT_EQ(zurtest::runInChild([&] {
                      if (std::freopen(text.c_str(), "w", stdout) == nullptr) return 2;
                      setenv("TZ", "UTC", 1);
                      tzset();
                      trcCommandHeaderRead = rename ? renameOverListedFile : nullptr;
                      args.insert(args.begin(), "kivtrc");
                      std::vector<char*> argv;
                      for (std::string& a : args) argv.push_back(a.data());
                      argv.push_back(nullptr);
                      const int rc = kivTraceRun(static_cast<int>(args.size()), argv.data());
                      return std::fflush(stdout) == 0 ? rc : 4;
                  }),
                  0);
        EXPECT_EQ(zurtest::readFile(file), rename ? other : sampleFile());
        return zurtest::readFile(text);
    };
    for (std::vector<std::string> args : {std::vector<std::string>{"flw", "-fn", file},
                                          std::vector<std::string>{"fmt", "-fn", file},
                                          std::vector<std::string>{"v7fmt", "-fn", file},
                                          std::vector<std::string>{"flw", "fmt", "v7fmt", "-fn", file}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const std::string whole = listing(args, false);
        ASSERT_NE(whole.find("Thread Specific Data End"), std::string::npos);
        ASSERT_EQ(whole.find("FORGED"), std::string::npos);
        EXPECT_EQ(listing(args, true), whole);
    }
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
