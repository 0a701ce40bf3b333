// DatalinkTest.cpp - the DATALINK step: the passes over real IXF files
// written by the client library's IXF codec, and the stand-in copy exit
// KIVDLCOPY run from the search path.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "IxfReader.h"
#include "IxfWriter.h"
#include "KivloadDbEnv.h"
#include "RunStateFixture.h"
#include "ZurTest.h"
#include "kivload_datalink.h"
#include "kivload_files.h"
#include "kivload_probes.h"
#include "kivload_state.h"
#include "ossSafeOpen.h"

namespace {

using zurixf::IxfColumn;
using zurixf::IxfValue;
using Row = std::vector<IxfValue>;

IxfValue null() { return IxfValue::makeNull(); }
IxfValue text(const std::string& s) { return IxfValue::makeBytes(s); }
IxfValue num(int64_t v) { return IxfValue::makeInteger(v); }

const IxfColumn kId{"ID", zurixf::kTypeInteger, 4};
const IxfColumn kLink{"LINK", zurixf::kTypeDatalink + 1, 200};  // nullable
const IxfColumn kName{"NAME", zurixf::kTypeVarchar + 1, 9000};
const IxfColumn kLink2{"LINK2", zurixf::kTypeDatalink, 200};    // NOT NULL

// The run state of a DATALINK step in a folder of its own: apply path,
// work-file names, message and trace files, both server records; the copy
// exit's folder first on the search path.
class DatalinkStep : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace kivload;
        if (floadxmsg || ftrc)
            TearDown();
        resetRunState();
        // Every call works in a folder of its own, so that the cases of a
        // table never see each other's files.
        apply_path = dir_.path() + "/case" + std::to_string(++cases_) + "/";
        mkdir(apply_path.c_str(), 0755);
        std::snprintf(app_qual, sizeof app_qual, "%s", "QUAL1");
        std::snprintf(set_name, sizeof set_name, "%s", "SET1");
        std::snprintf(cntl_srvr, sizeof cntl_srvr, "%s", "CNTL");
        std::snprintf(src_srvr, sizeof src_srvr, "%s", "SRC");
        std::snprintf(trg_srvr, sizeof trg_srvr, "%s", "TGT");
        std::snprintf(trg_owner, sizeof trg_owner, "%s", "TOWN");
        std::snprintf(trg_tbl, sizeof trg_tbl, "%s", "TTAB");
        std::snprintf(loadx_type, sizeof loadx_type, "%s", "4");
        numDatalinkCol = 1;
        trc = 1;
        init();
        floadxmsg = std::fopen(gLMSGFILE.c_str(), "a+");
        ftrc = std::fopen((apply_path + "kivloadQUAL1.trc").c_str(), "a+");
        std::snprintf(sConfig.prodId, sizeof sConfig.prodId, "%s", "SQL09074");
        std::snprintf(tConfig.prodId, sizeof tConfig.prodId, "%s", "SQL10010");
        psrcConfig = &sConfig;
        ptrgtConfig = &tConfig;
        if (oldPath_.empty())
            oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        setenv("PATH", (zurtest::buildPath("kiv/load/test/dlcopy") + ":" + oldPath_).c_str(), 1);
        for (const char* v : {"KIVDLCOPY_FROM", "KIVDLCOPY_TO", "KIVDLCOPY_EMPTY", "KIVDLCOPY_OUT",
                              "KIVDLCOPY_EXIT", "KIVDLCOPY_SIGNAL", "KIVDLCOPY_AS"})
            unsetenv(v);
        setenv("KIVDLCOPY_LOG", log().c_str(), 1);
    }
    void TearDown() override {
        kivloadtest::closeRunFiles();
        if (!oldPath_.empty())
            setenv("PATH", oldPath_.c_str(), 1);
    }

    std::string log() const { return kivload::apply_path + "kivdlcopy.log"; }

    // Writes the export's IXF file (datafile).
    void writeIxf(const std::vector<IxfColumn>& columns, const std::vector<Row>& rows) {
        zurixf::IxfWriter w;
        ASSERT_TRUE(w.open(kivload::datafile, "SRCOWN.SRCTAB", columns).ok());
        for (const Row& r : rows)
            ASSERT_TRUE(w.appendRow(r).ok());
        ASSERT_TRUE(w.close().ok());
    }

    // The rows of an IXF file.
    std::vector<Row> readIxf(const std::string& path) {
        zurixf::IxfReader r;
        std::vector<Row> rows;
        zurixf::IxfStatus s = r.open(path);
        EXPECT_TRUE(s.ok()) << s.message();
        Row row;
        while ((s = r.readRow(row)).ok())
            rows.push_back(row);
        EXPECT_EQ(s.code(), zurixf::IxfErrc::endOfData) << s.message();
        return rows;
    }

    std::vector<std::string> messageLines() {
        std::fflush(kivload::floadxmsg);
        return kivloadtest::splitLines(zurtest::readFile(kivload::gLMSGFILE));
    }
    std::vector<std::string> traceLines() {
        std::fflush(kivload::ftrc);
        return kivloadtest::splitLines(zurtest::readFile(kivload::apply_path + "kivloadQUAL1.trc"));
    }
    bool traced(const std::string& line) {
        for (const std::string& l : traceLines())
            if (l == line)
                return true;
        return false;
    }

    zurtest::TempDir dir_;
    std::string oldPath_;
    int cases_ = 0;
};

TEST_F(DatalinkStep, EveryDatalinkValueIsRewrittenAsTheExitSays) {
    struct Case {
        const char* name;
        std::vector<IxfColumn> columns;
        std::vector<Row> rows;
        bool empty;                 // the exit answers empty values
        std::string inList;         // the .IN list the exit is given
        std::vector<Row> expected;  // the rows of the second IXF file
    };
    const std::string s = "http://src.example/";
    const std::string t = "http://tgt.example/copies/";
    const Case cases[] = {
        {"one nullable column: null and empty values are left alone",
         {kId, kLink},
         {{num(1), text(s + "a")}, {num(2), null()}, {num(3), text("")}, {num(4), text(s + "d/e f")}},
         false,
         "20 " + s + "a Y\n24 " + s + "d/e f Y\n",
         {{num(1), text(t + "a")}, {num(2), null()}, {num(3), text("")}, {num(4), text(t + "d/e f")}}},
        {"two DATALINK columns in different data records",
         {kId, kLink, kName, kLink2},
         {{num(1), text(s + "a"), text("x"), text(s + "b")}, {num(2), null(), null(), text(s + "c")}},
         false,
         "20 " + s + "a Y\n20 " + s + "b Y\n20 " + s + "c Y\n",
         {{num(1), text(t + "a"), text("x"), text(t + "b")}, {num(2), null(), null(), text(t + "c")}}},
        {"new values of length 0 shrink the records",
         {kId, kLink2},
         {{num(1), text(s + "a")}, {num(2), text(s + "bb")}},
         true,
         "20 " + s + "a Y\n21 " + s + "bb Y\n",
         {{num(1), text("")}, {num(2), text("")}}},
        {"no DATALINK column: an empty list and the same rows",
         {kId, kName},
         {{num(1), text("x")}},
         false,
         "",
         {{num(1), text("x")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        writeIxf(c.columns, c.rows);
        setenv("KIVDLCOPY_FROM", s.c_str(), 1);
        setenv("KIVDLCOPY_TO", t.c_str(), 1);
        if (c.empty)
            setenv("KIVDLCOPY_EMPTY", "1", 1);
        const std::string first = kivload::datafile;
        EXPECT_EQ(kivload::copy_Datalink(), 0);
        EXPECT_EQ(kivload::rc, 0);
        EXPECT_EQ(kivload::datafile, kivload::DATAFILE2);
        EXPECT_EQ(zurtest::readFile(kivload::DLINFILE), c.inList);
        EXPECT_EQ(readIxf(kivload::DATAFILE2), c.expected);
        EXPECT_EQ(readIxf(first), c.rows);  // the export's file is read, never written
        if (c.inList.empty()) {
            EXPECT_EQ(zurtest::readFile(kivload::DATAFILE2), zurtest::readFile(first));
        }
        EXPECT_TRUE(traced(" Exiting copy_Datalink with return code 0"));
        TearDown();
        unsetenv("KIVDLCOPY_EMPTY");
    }
}

TEST_F(DatalinkStep, RecordsAcrossTheReadBlocksAreHandled) {
    // Rows of 40 to 139 bytes: many records straddle the 8,192-byte blocks.
    std::vector<Row> rows, expected;
    std::string inList;
    for (int i = 0; i < 600; ++i) {
        const std::string value = "http://src.example/" + std::string(static_cast<size_t>(i % 100), 'v') +
                                  std::to_string(i);
        rows.push_back({num(i), text(value)});
        expected.push_back({num(i), text("http://tgt.example/longer/path/" + value.substr(19))});
        inList += std::to_string(value.size()) + " " + value + " Y\n";
    }
    writeIxf({kId, kLink}, rows);
    ASSERT_GT(zurtest::readFile(kivload::datafile).size(), 5u * kivload::kDlBlockSize);
    setenv("KIVDLCOPY_FROM", "http://src.example/", 1);
    setenv("KIVDLCOPY_TO", "http://tgt.example/longer/path/", 1);
    EXPECT_EQ(kivload::copy_Datalink(), 0);
    EXPECT_EQ(zurtest::readFile(kivload::DLINFILE), inList);
    EXPECT_EQ(readIxf(kivload::DATAFILE2), expected);
}

TEST_F(DatalinkStep, RecordsLongerThanTheReadBlockAreData) {
    // Wide VARCHAR values make data records of up to about 9,000 bytes, beside
    // short ones: every DATALINK value is still listed and rewritten.
    std::vector<Row> rows, expected;
    std::string inList;
    for (int i = 0; i < 12; ++i) {
        const std::string value = "http://src.example/" + std::to_string(i);
        const std::string wide(static_cast<size_t>(i % 2 ? 8990 : 10), static_cast<char>('a' + i));
        rows.push_back({num(i), text(value), text(wide)});
        expected.push_back({num(i), text("http://tgt.example/" + std::to_string(i)), text(wide)});
        inList += std::to_string(value.size()) + " " + value + " Y\n";
    }
    writeIxf({kId, kLink, kName}, rows);
    setenv("KIVDLCOPY_FROM", "http://src.example/", 1);
    setenv("KIVDLCOPY_TO", "http://tgt.example/", 1);
    EXPECT_EQ(kivload::copy_Datalink(), 0);
    unsetenv("KIVDLCOPY_FROM");
    unsetenv("KIVDLCOPY_TO");
    EXPECT_EQ(zurtest::readFile(kivload::DLINFILE), inList);
    EXPECT_EQ(readIxf(kivload::DATAFILE2), expected);
    EXPECT_EQ(kivload::datafile, kivload::DATAFILE2);
}

TEST_F(DatalinkStep, TheExitGetsItsFourteenArgumentsWithoutAShell) {
    std::snprintf(kivload::app_qual, sizeof kivload::app_qual, "%s", "Q $(x) 'y';*");
    std::snprintf(kivload::trg_tbl, sizeof kivload::trg_tbl, "%s", "T TAB|>z");
    kivload::init();
    writeIxf({kId, kLink}, {{num(1), text("http://src.example/a")}});
    EXPECT_EQ(kivload::copy_Datalink(), 0);
    const std::string expected = "14\nKIVASET\nQ $(x) 'y';*\nSRCSVR\nSRCOWN\nSRC\nT TAB|>z\nTOWN\nTGT\n" +
                                 kivload::DLINFILE + "\n" + kivload::DLOUTFILE + "\nyes\nSQL09074\nSQL10010\n" +
                                 kivload::apply_path + "\n";
    EXPECT_EQ(zurtest::readFile(log()), expected);
    EXPECT_FALSE(zurtest::fileExists(dir_.file("z")));
}

TEST_F(DatalinkStep, FailuresEndTheStepWithTheirCodes) {
        struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> env;
        bool exitMissing;
        int expected;
        std::string traceLine;              // one line the trace must hold
        std::vector<std::string> messages;  // the message file
    };
    auto exitFailed = [](const std::string& how) {
        return std::vector<std::string>{"", "  ERR: copy_Datalink - KIVDLCOPY failed", "", "  ERR: KIVDLCOPY " + how};
    };
    const std::vector<std::string> replaceFailed = {
        "", "  ERR: output_DATALINK - An error occured when replacing the DATALINK value", ""};
    const Case cases[] = {
        {"exit status 3", {{"KIVDLCOPY_EXIT", "3"}}, false, 115, " ERR: KIVDLCOPY failed with (3)",
         exitFailed("ended with exit status 3")},
        {"exit killed by a signal", {{"KIVDLCOPY_SIGNAL", "9"}}, false, 115,
         " ERR: KIVDLCOPY failed with (137)", exitFailed("was ended by signal 9")},
        {"exit not on the search path", {}, true, 115, " ERR: KIVDLCOPY failed with (-1)",
         exitFailed("could not be started: No such file or directory")},
        {"exit not executable", {{"PATH", "NOEXEC"}}, false, 115, " ERR: KIVDLCOPY failed with (-1)",
         exitFailed("could not be started: Permission denied")},
        {"a .OUT line missing", {{"KIVDLCOPY_OUT", "5 abcde\n"}}, false, 98, "", replaceFailed},
        {"a .OUT line without a number", {{"KIVDLCOPY_OUT", "abc def\n3 xyz\n"}}, false, 98, "", replaceFailed},
        {"a negative length", {{"KIVDLCOPY_OUT", "-3 xyz\n3 xyz\n"}}, false, 98, "", replaceFailed},
        {"no blank after the number", {{"KIVDLCOPY_OUT", "3xyz\n3 xyz\n"}}, false, 98, "", replaceFailed},
        {"a text shorter than its length", {{"KIVDLCOPY_OUT", "5 xyz\n3 xyz\n"}}, false, 98, "", replaceFailed},
        {"a length beyond 32767", {{"KIVDLCOPY_OUT", "40000 xyz\n3 xyz\n"}}, false, 98, "", replaceFailed},
        {"a line longer than 8191 characters",
         {{"KIVDLCOPY_OUT", "3 xyz" + std::string(8200, ' ') + "\n3 xyz\n"}}, false, 98, "", replaceFailed},
        // The .OUT list must be one the exit wrote: not this run's own .IN
        // list moved to its name (whatever its time), not a file of two names.
        // The exit's own list is checked first: moved away, it is not the
        // list the exit was given any more.
        {"the .IN list moved to the .OUT name", {{"KIVDLCOPY_AS", "in"}}, false, 108,
         "  ERR: A file is not the file that this run wrote (nothing is at the name); nothing is read from it:",
         {"  ERR: A file is not the file that this run wrote (nothing is at the name); nothing is read from it:",
          "       @IN"}},
        {"a .OUT list of two names", {{"KIVDLCOPY_AS", "linked"}}, false, 98,
         "  ERR: Refused to read a work file: not a file of this user with one name", replaceFailed},
        // Another file of this user with one name, written since the exit
        // started, at the .OUT name: not the list file made for the exit.
        {"a .OUT list renamed over the list file", {{"KIVDLCOPY_AS", "renamed"}}, false, 98,
         "  ERR: Refused to read a work file: not the list file made for the copy exit", replaceFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        writeIxf({kId, kLink}, {{num(1), text("http://src.example/a")}, {num(2), text("http://src.example/b")}});
        for (const auto& [k, v] : c.env) {
            if (v != "NOEXEC") {
                setenv(k, v.c_str(), 1);
                continue;
            }
            // A copy exit on the search path that may not be run.
            const std::string bin = dir_.file("noexec");
            ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
            zurtest::writeFile(bin + "/KIVDLCOPY", "#!/bin/sh\nexit 0\n");
            ASSERT_EQ(chmod((bin + "/KIVDLCOPY").c_str(), 0644), 0);
            setenv(k, bin.c_str(), 1);
        }
        if (c.exitMissing)
            setenv("PATH", "/nonexistent", 1);
        const std::string first = kivload::datafile;
        EXPECT_EQ(kivload::copy_Datalink(), c.expected);
        EXPECT_EQ(kivload::rc, c.expected);
        EXPECT_EQ(kivload::datafile, first);
        std::vector<std::string> messages = c.messages;
        for (std::string& m : messages)
            if (m == "       @IN")
                m = "       " + kivload::DLINFILE;
        EXPECT_EQ(messageLines(), messages);
        if (!c.traceLine.empty()) {
            EXPECT_TRUE(traced(c.traceLine));
        }
        if (c.expected == 98 && c.traceLine.empty()) {
            EXPECT_TRUE(traced("  ERR: Invalid output file format (" + kivload::DLOUTFILE + ")"));
        } else if (c.expected == 98) {
            // Refused before a line of it was read.
            EXPECT_TRUE(traced("  ERR: Cannot open the file (" + kivload::DLOUTFILE + ")"));
        }
        EXPECT_TRUE(traced(" Exiting copy_Datalink with return code " + std::to_string(c.expected)));
        for (const auto& [k, v] : c.env)
            unsetenv(k);
        TearDown();
    }
}

// The copy exit reads the .IN list by name.  Where others may rename the
// apply path's entries (a folder its group may write), the list the exit
// read may not be the one this run wrote: after the exit, the file at the
// name must be that list, unchanged, or what the exit wrote is not used.
TEST_F(DatalinkStep, AListSwappedUnderTheExitFailsTheStep) {
    struct Case {
        const char* swap;
        std::string why;
    };
    const Case cases[] = {
        {"other", "another file is at the name"},
        {"back", "it was renamed or changed since"},
        {"gone", "nothing is at the name"},
        {"written", "it was written since"},
        {"changed", "its content changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.swap);
        SetUp();
        writeIxf({kId, kLink}, {{num(1), text("http://src.example/a")}, {num(2), text("http://src.example/b")}});
        setenv("KIVDLCOPY_SWAP", c.swap, 1);
        const std::string first = kivload::datafile;
        EXPECT_EQ(kivload::copy_Datalink(), 108);
        unsetenv("KIVDLCOPY_SWAP");
        EXPECT_EQ(kivload::datafile, first);  // nothing of the exit's list is loaded
        EXPECT_FALSE(zurtest::fileExists(kivload::DATAFILE2));
        const std::string line =
            "  ERR: A file is not the file that this run wrote (" + c.why + "); nothing is read from it:";
        EXPECT_EQ(messageLines(), (std::vector<std::string>{line, "       " + kivload::DLINFILE}));
        EXPECT_TRUE(traced(" Exiting copy_Datalink with return code 108"));
        TearDown();
    }
}

// Where every user may make entries in the apply path (1777), another user
// may put a symbolic link, a FIFO or a file of its own at a list's name.
// The step refuses such a name before the target is emptied (the check that
// delete_target makes first) and before the exit starts: nothing is written
// through the link, nothing waits on the FIFO, the exit never runs.
TEST_F(DatalinkStep, AListNameHeldByAnotherUsersEntryFailsBeforeAnythingIsEmptied) {
    const std::string victim = dir_.file("victim");
    struct Case {
        const char* name;
        bool in;  // the .IN name, else the .OUT name
        std::function<void(const std::string&)> plant;
        std::string held;
    };
    const Case cases[] = {
        {"a link at .OUT", false, [&](const std::string& at) { symlink(victim.c_str(), at.c_str()); },
         "a symbolic link"},
        {"a FIFO at .OUT", false, [](const std::string& at) { mkfifo(at.c_str(), 0666); },
         "a FIFO, socket or device"},
        {"a folder at .OUT", false, [](const std::string& at) { mkdir(at.c_str(), 0777); }, "a folder"},
        {"another user's file at .OUT", false,
         [](const std::string& at) {
             zurtest::writeFile(at, "1 x\n");
             chown(at.c_str(), 4242, 4242);
         },
         "a file of another user"},
        {"a link at .IN", true, [&](const std::string& at) { symlink(victim.c_str(), at.c_str()); },
         "a symbolic link"},
        {"a FIFO at .IN", true, [](const std::string& at) { mkfifo(at.c_str(), 0666); },
         "a FIFO, socket or device"},
        {"another user's file at .IN", true,
         [](const std::string& at) {
             zurtest::writeFile(at, "1 x Y\n");
             chown(at.c_str(), 4242, 4242);
         },
         "a file of another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_EQ(chmod(kivload::apply_path.c_str(), 01777), 0);
        zurtest::writeFile(victim, "root:config:line\n");
        writeIxf({kId, kLink}, {{num(1), text("http://src.example/a")}});
        const std::string& at = c.in ? kivload::DLINFILE : kivload::DLOUTFILE;
        c.plant(at);
        const std::vector<std::string> expected = {
            "  ERR: copy_Datalink - the name of a DATALINK list holds " + c.held +
                "; the target table is left unchanged:",
            "       " + at};
        EXPECT_EQ(kivload::check_Datalink(), 98);
        EXPECT_EQ(messageLines(), expected);
        EXPECT_EQ(kivload::copy_Datalink(), 98);
        EXPECT_EQ(zurtest::readFile(victim), "root:config:line\n");
        EXPECT_FALSE(zurtest::fileExists(log()));  // the exit never ran
        struct stat st {};
        EXPECT_EQ(lstat(at.c_str(), &st), 0);  // left as it was
        TearDown();
    }
}

// A link put at the .OUT name after the check before the target was emptied
// (here while the step makes its .IN list, through the services' test hook
// between the folder's walk and the file's open) is found when the step
// clears the name again just before the exit: the exit is not started.
// The link is put there when the step makes the .IN list (after it cleared
// the .OUT name before the target is emptied).
std::string gLinkAt, gLinkTo, gPlantAtOpenOf;
void plantLinkAtOut(const char* path) {
    if (gPlantAtOpenOf == path)
        (void)symlink(gLinkTo.c_str(), gLinkAt.c_str());
}

TEST_F(DatalinkStep, ALinkPutAtTheOutNameLaterStillKeepsTheExitFromStarting) {
    const std::string victim = dir_.file("victim");
    zurtest::writeFile(victim, "root:config:line\n");
    writeIxf({kId, kLink}, {{num(1), text("http://src.example/a")}});
    ASSERT_EQ(kivload::check_Datalink(), 0);
    gLinkAt = kivload::DLOUTFILE;
    gLinkTo = victim;
    gPlantAtOpenOf = kivload::DLINFILE;
    ossSafeSetVettedOpenTestHook(plantLinkAtOut);
    const int result = kivload::copy_Datalink();
    ossSafeSetVettedOpenTestHook(nullptr);
    EXPECT_EQ(result, 115);
    EXPECT_EQ(messageLines(), (std::vector<std::string>{"", "  ERR: copy_Datalink - KIVDLCOPY failed", "",
                                                       "  ERR: KIVDLCOPY could not be started: its list name " +
                                                           kivload::DLOUTFILE + " holds a symbolic link"}));
    EXPECT_EQ(zurtest::readFile(victim), "root:config:line\n");
    EXPECT_FALSE(zurtest::fileExists(log()));  // the exit never ran
}

// The byte offset of the n-th data record (from 1) of an IXF file.
size_t dataRecordAt(const std::string& ixf, int n) {
    size_t at = 0;
    for (;;) {
        if (ixf[at + 6] == 'D' && --n == 0)
            return at;
        at += 6 + std::stoul(ixf.substr(at, 6));
    }
}

TEST_F(DatalinkStep, FilesThatThePassCannotReadEndTheStepWith98) {
    struct Case {
        const char* name;
        std::string bytes;  // the IXF file ("" no file)
        std::string messageLine;
        std::string traceLine;
    };
    // A valid file with one long row: its second data record (the VARCHAR
    // value) is longer than a block.
    {
        zurixf::IxfWriter w;
        ASSERT_TRUE(w.open(dir_.file("long.ixf"), "T", {kId, kLink, kName}).ok());
        ASSERT_TRUE(w.appendRow({num(1), text("http://src.example/a"), text(std::string(8500, 'n'))}).ok());
        ASSERT_TRUE(w.close().ok());
        ASSERT_TRUE(w.open(dir_.file("short.ixf"), "T", {kId, kLink}).ok());
        ASSERT_TRUE(w.appendRow({num(1), text("http://src.example/a")}).ok());
        ASSERT_TRUE(w.close().ok());
    }
    const std::string longFile = zurtest::readFile(dir_.file("long.ixf"));
    const std::string shortFile = zurtest::readFile(dir_.file("short.ixf"));
    // @ stands for the IXF file's name.
    const Case cases[] = {
        {"no IXF file", "", "", "  ERR: Cannot open the file @"},
        {"a long record whose length points past the end of the file",
         longFile.substr(0, dataRecordAt(longFile, 2) + 4000),
         "  ERR: output_DATALINK - the file @ ends inside the record at byte " +
             std::to_string(dataRecordAt(longFile, 2)), ""},
        {"a length field that points far past the end of the file",
         shortFile.substr(0, dataRecordAt(shortFile, 1)) + "900000D" + std::string(100, ' '),
         "  ERR: output_DATALINK - the file @ ends inside the record at byte " +
             std::to_string(dataRecordAt(shortFile, 1)), ""},
        {"a last record cut short", shortFile.substr(0, shortFile.size() - 10),
         "  ERR: output_DATALINK - the file @ ends inside the record at byte " +
             std::to_string(shortFile.size() - 19), ""},
        {"a length field that is not six digits", "00004X\n" + shortFile,
         "  ERR: output_DATALINK - the record at byte 0 of @ is not a valid IXF record", ""},
        {"a column descriptor cut short", "000010C123456789\n",
         "  ERR: output_DATALINK - the record at byte 0 of @ is not a valid IXF record", ""},
    };
    auto named = [](std::string line) {
        if (size_t at = line.find('@'); at != std::string::npos)
            line.replace(at, 1, kivload::datafile);
        return line;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::remove(kivload::datafile.c_str());
        if (!c.bytes.empty())
            zurtest::writeFile(kivload::datafile, c.bytes);
        EXPECT_EQ(kivload::copy_Datalink(), 98);
        std::vector<std::string> expected;
        if (!c.messageLine.empty())
            expected.push_back(named(c.messageLine));
        expected.insert(expected.end(),
                        {"", "  ERR: output_DATALINK - An error occured when extracting the DATALINK value", ""});
        EXPECT_EQ(messageLines(), expected);
        if (!c.traceLine.empty()) {
            EXPECT_TRUE(traced(named(c.traceLine)));
        }
        EXPECT_FALSE(zurtest::fileExists(log()));  // the exit never ran
        TearDown();
    }
}

// The .IN list and the second IXF file hold table data: owner-only under any
// file-creation mask, even when a file of a wider mode is already there.
TEST_F(DatalinkStep, WorkFilesAreOwnerOnly) {
    const std::string s = "http://src.example/";
    for (mode_t mask : {mode_t(022), mode_t(0)}) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::to_string(mask) + (existing ? " over existing files" : ""));
            SetUp();
            writeIxf({kId, kLink}, {{num(1), text(s + "a")}});
            if (existing) {
                for (const std::string& f : {kivload::DLINFILE, kivload::DATAFILE2}) {
                    zurtest::writeFile(f, "old");
                    ASSERT_EQ(chmod(f.c_str(), 0666), 0);
                }
            }
            setenv("KIVDLCOPY_FROM", s.c_str(), 1);
            setenv("KIVDLCOPY_TO", "http://tgt.example/", 1);
            const mode_t old = umask(mask);
            const int result = kivload::copy_Datalink();
            umask(old);
            EXPECT_EQ(result, 0);
            for (const std::string& f : {kivload::DLINFILE, kivload::DATAFILE2}) {
                struct stat st {};
                ASSERT_EQ(stat(f.c_str(), &st), 0) << f;
                EXPECT_EQ(st.st_mode & 07777, 0600u) << f;
            }
            EXPECT_EQ(readIxf(kivload::DATAFILE2), (std::vector<Row>{{num(1), text("http://tgt.example/a")}}));
            TearDown();
        }
    }
}

// A symbolic link planted at either work file's name (to an existing file or
// to none) is refused: the step fails and the link's target is untouched.
// In an apply path that every user may write (mode 1777), what uid 65534
// plants at the export's IXF file, which the step reads back by name, is
// refused: the step fails with 98 before the copy exit runs, the trace names
// the file and the reason, and nothing of the planted file or of root's
// file behind a link reaches the step's work files.
TEST_F(DatalinkStep, DataFileReadBackRefusesWhatAnotherUserPlants) {
    ZUR_SKIP_UNLESS_ROOT();
    const char kPlanted[] = "another user's data\n";
    const struct {
        const char* kind;
        const char* reason;
    } cases[] = {
        {"fifo", "not a regular file"},
        {"link", "a symbolic link"},
        {"rootlink", "a symbolic link"},
        {"file", "a file of another user in a folder that others may write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        SetUp();
        ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(kivload::apply_path.c_str(), 01777), 0);
        const std::string victim = kivload::apply_path + "victim";
        ASSERT_EQ(zurtest::plantAsOtherUser(kivload::datafile, victim, c.kind, kPlanted), 0);
        EXPECT_EQ(kivload::copy_Datalink(), 98);
        EXPECT_EQ(messageLines(),
                  (std::vector<std::string>{
                      "", "  ERR: output_DATALINK - An error occured when extracting the DATALINK value", ""}));
        EXPECT_TRUE(traced(std::string("  ERR: Refused to read a work file: ") + c.reason));
        EXPECT_TRUE(traced("  ERR: Cannot open the file " + kivload::datafile));
        EXPECT_EQ(zurtest::plantedChange(kivload::datafile, victim, c.kind, kPlanted), "");
        // The .IN list, made before the pass, holds nothing.
        EXPECT_EQ(zurtest::readFile(kivload::DLINFILE), "");
        EXPECT_FALSE(zurtest::fileExists(log()));  // the exit never ran
        TearDown();
    }
}

TEST_F(DatalinkStep, LinksAtTheWorkFileNamesAreRefused) {
    enum class At { inList, secondIxf, outList };
    struct Case {
        const char* name;
        At at;           // the work file whose name holds the link
        bool dangling;   // the link's target does not exist
    };
    // A link at a list's name is refused by the step's own check of the
    // names (which check_Datalink makes before the target is emptied too;
    // here, after the emptying, the refusal says nothing of the target); one
    // at the second IXF file's name when the replacing pass opens it.
    const std::string listHeld = "  ERR: copy_Datalink - the name of a DATALINK list holds a symbolic link:";
    const std::string replaceFailed =
        "  ERR: output_DATALINK - An error occured when replacing the DATALINK value";
    const Case cases[] = {
        {"link at the .IN list", At::inList, false},
        {"dangling link at the .IN list", At::inList, true},
        {"link at the second IXF file", At::secondIxf, false},
        {"dangling link at the second IXF file", At::secondIxf, true},
        // A link at the .OUT list's name is refused before the target is
        // emptied too, and the exit never writes through the link.
        {"link at the .OUT list", At::outList, false},
        {"dangling link at the .OUT list", At::outList, true},
    };
    const std::string s = "http://src.example/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        writeIxf({kId, kLink}, {{num(1), text(s + "a")}});
        setenv("KIVDLCOPY_FROM", s.c_str(), 1);
        setenv("KIVDLCOPY_TO", "http://tgt.example/", 1);
        const std::string target = kivload::apply_path + "victim";
        if (!c.dangling)
            zurtest::writeFile(target, "not table data");
        const std::string& at = c.at == At::inList      ? kivload::DLINFILE
                                : c.at == At::secondIxf ? kivload::DATAFILE2
                                                        : kivload::DLOUTFILE;
        ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);
        const std::string first = kivload::datafile;
        EXPECT_EQ(kivload::copy_Datalink(), 98);
        if (c.at != At::secondIxf) {
            EXPECT_EQ(messageLines(), (std::vector<std::string>{listHeld, "       " + at}));
            EXPECT_TRUE(traced(listHeld));
            EXPECT_FALSE(zurtest::fileExists(log()));  // the exit never ran
        } else {
            EXPECT_EQ(messageLines(), (std::vector<std::string>{"", replaceFailed, ""}));
            EXPECT_TRUE(traced("  ERR: Cannot open the file (" + at + ")"));
        }
        if (c.dangling) {
            EXPECT_FALSE(zurtest::fileExists(target));
        } else {
            EXPECT_EQ(zurtest::readFile(target), "not table data");
        }
        EXPECT_EQ(kivload::datafile, first);
        TearDown();
    }
}

// What another user who may rename the apply path's entries does between
// kivload's making of its run folder and its open of it (this program's
// mkdirat stands before the C library's for the code linked into it):
// "other" renames the folder made away and puts a folder of uid 65534 at
// its name; "files" puts a folder of this user holding a file there.
std::string gAfterMkdirat;

}  // namespace

extern "C" int mkdirat(int dirfd, const char* path, mode_t mode) {
    using Mkdirat = int (*)(int, const char*, mode_t);
    static const Mkdirat real = reinterpret_cast<Mkdirat>(dlsym(RTLD_NEXT, "mkdirat"));
    const int result = real(dirfd, path, mode);
    if (result == 0 && !gAfterMkdirat.empty()) {
        const std::string name(path);
        (void)renameat(dirfd, name.c_str(), dirfd, (name + ".away").c_str());
        (void)real(dirfd, name.c_str(), 0700);
        if (gAfterMkdirat == "other") {
            (void)fchownat(dirfd, name.c_str(), 65534, 65534, AT_SYMLINK_NOFOLLOW);
        } else {
            const int fd = openat(dirfd, (name + "/left").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0)
                close(fd);
        }
        gAfterMkdirat.clear();
    }
    return result;
}

namespace {

// The run's own folder: made in the apply path, this user's, 0700, empty;
// the work files' names lie in it, the copy exit's names lead to it through
// kivload's descriptor; at the end a utility's message file made there is
// moved to the apply path and the folder is gone.  A folder that is not the
// one made (another user's, or one that holds files) is refused before
// anything is emptied, and the names stay where they were.
TEST_F(DatalinkStep, TheRunFolderIsMadeCheckedAndRemoved) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: a folder of uid 65534 is put at the run folder's name";
    using namespace kivload;
    ASSERT_EQ(chmod(apply_path.c_str(), 0755), 0);
    ASSERT_EQ(make_run_folder(), 0);
    const std::string folder = DLINFILE.substr(0, DLINFILE.rfind('/') + 1);
    ASSERT_EQ(folder.rfind(apply_path + kRunFolderPrefix, 0), 0u) << folder;
    EXPECT_EQ(DLINFILE, folder + "KIVAQUAL1SET1CNTL.IN");
    EXPECT_EQ(DLOUTFILE, folder + "KIVAQUAL1SET1CNTL.OUT");
    EXPECT_EQ(DATAFILE2, folder + "KIVAQUAL1SET1CNTL2.IXF");
    EXPECT_EQ(sLMSGFILE, folder + "kivaLOADQUAL1.msg");
    EXPECT_EQ(IMSGFILE, folder + "kivaIMPTQUAL1.msg");
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    // The copy exit, started in the run folder, gets the bare names.
    EXPECT_EQ(exit_name(DLINFILE), "KIVAQUAL1SET1CNTL.IN");
    EXPECT_EQ(exit_name(DLOUTFILE), "KIVAQUAL1SET1CNTL.OUT");
    EXPECT_GE(run_folder_fd(), 0);
    const std::string pinned = pinned_name(DLINFILE);
    EXPECT_TRUE(pinned.rfind("/proc/" + std::to_string(getpid()) + "/fd/", 0) == 0) << pinned;
    zurtest::writeFile(pinned, "through the descriptor\n");
    EXPECT_EQ(zurtest::readFile(DLINFILE), "through the descriptor\n");
    zurtest::writeFile(sLMSGFILE, "LOAD started\n");
    remove_run_folder();
    EXPECT_FALSE(zurtest::fileExists(folder));
    EXPECT_EQ(zurtest::readFile(apply_path + "kivaLOADQUAL1.msg"), "LOAD started\n");
    EXPECT_TRUE(traced("  Work folder removed: " + folder));

    for (const std::string what : {"other", "files"}) {
        SCOPED_TRACE(what);
        SetUp();
        gAfterMkdirat = what;
        EXPECT_EQ(make_run_folder(), 98);
        EXPECT_EQ(DLINFILE, apply_path + "KIVAQUAL1SET1CNTL.IN");
        // One message, broken at a blank as the writer breaks long lines.
        std::string message;
        for (const std::string& line : messageLines())
            message += (message.empty() ? "" : " ") + line;
        const std::string why = what == "other" ? "a folder of another user is at its name"
                                                : "a folder that holds files is at its name";
        const std::string head = "  ERR: The run's own work folder cannot be made in the apply path (" + apply_path +
                                 kRunFolderPrefix;
        const std::string tail = "/: " + why + "); the target table is left unchanged";
        EXPECT_EQ(message.rfind(head, 0), 0u) << message;
        EXPECT_EQ(message.size(), head.size() + 8 + tail.size()) << message;
        EXPECT_EQ(message.substr(message.size() - std::min(message.size(), tail.size())), tail) << message;
        EXPECT_EQ(pinned_name(DLINFILE), DLINFILE);  // no run folder
        TearDown();
    }
}

TEST_F(DatalinkStep, LoadTypeThreeHasNoExportFile) {
    std::snprintf(kivload::loadx_type, sizeof kivload::loadx_type, "%s", "3");
    EXPECT_EQ(kivload::check_Datalink(), 98);
    EXPECT_EQ(kivload::copy_Datalink(), 98);
    EXPECT_FALSE(zurtest::fileExists(log()));
    std::snprintf(kivload::loadx_type, sizeof kivload::loadx_type, "%s", "5");
    EXPECT_EQ(kivload::check_Datalink(), 0);
}

TEST(DatalinkFields, ReadWriteAndSwap) {
    struct ReadCase {
        const char* field;
        unsigned width;
        int result;
        int value;
    };
    const ReadCase reads[] = {
        {"000293", 6, 0, 293}, {"396", 3, 0, 396}, {"12345X", 6, -1, -7}, {" 12345", 6, -1, -7},
        {"-12345", 6, -1, -7}, {"999999", 6, 0, 999999}, {"7", 0, 0, 0},
    };
    for (const ReadCase& c : reads) {
        int value = -7;
        EXPECT_EQ(kivload::readint(c.field, c.width, &value), c.result) << c.field;
        EXPECT_EQ(value, c.value) << c.field;
    }
    struct WriteCase {
        int value;
        unsigned width;
        const char* field;
    };
    const WriteCase writes[] = {
        {293, 6, "000293"}, {0, 3, "000"}, {1234567, 6, "234567"}, {-5, 4, "0000"}, {42, 2, "42"},
    };
    for (const WriteCase& c : writes) {
        char field[16] = {};
        kivload::writeint(c.value, c.width, field);
        EXPECT_EQ(std::string(field), c.field) << c.value;
    }
    unsigned char pair[2] = {0x12, 0x34};
    kivload::swap_byte(pair);
    EXPECT_EQ(pair[0], 0x34);
    EXPECT_EQ(pair[1], 0x12);
}

}  // namespace
