// UtilityFailureTest.cpp - broken sources end import and load with a
// negative SQLCODE and a message, and leave the target as it was: a
// truncated or garbled IXF file, a missing LOB file, columns that do not
// match the target.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "UtilityCalls.h"

using esql::Module;
using utiltest::ExportCall;
using utiltest::ImportCall;
using utiltest::LoadCall;

namespace {

class FailureTest : public utiltest::TwoDatabaseTest {
protected:
    void SetUp() override {
        TwoDatabaseTest::SetUp();
        ASSERT_EQ(m.connect("SRC").sqlcode, 0);
        ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.T (K INTEGER NOT NULL, V VARCHAR(200), C CLOB(1M))",
                                       "INSERT INTO KIV.T VALUES (1, REPEAT('a', 200), 'c1'), (2, 'b', 'c2'), "
                                       "(3, 'c', 'c3'), (4, 'd', 'c4'), (5, 'e', 'c5'), (6, 'f', 'c6')"})
                      .sqlcode,
                  0);
        ASSERT_EQ(exportWithLobFiles("good.ixf", "SELECT K, V, C FROM KIV.T ORDER BY K", "LOB").sqlcode, 0);
        good = zurtest::readFile(files + "good.ixf");
        ASSERT_EQ(m.connect("TGT").sqlcode, 0);
        ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE KIV.T (K INTEGER NOT NULL, V VARCHAR(200), C CLOB(1M))",
                                       "CREATE TABLE KIV.W (K VARCHAR(5), V INTEGER, C CLOB(1M))",
                                       "INSERT INTO KIV.T VALUES (100, 'old', 'x'), (101, 'older', NULL)",
                                       "INSERT INTO KIV.W VALUES ('w', 1, NULL)"})
                      .sqlcode,
                  0);
    }
    std::string good;
    Module m;
};

TEST_F(FailureTest, BrokenSourcesFailCleanlyAndLeaveTheTargetUnchanged) {
    enum class Break { cutInRow, cutBeforeEnd, garbage, missingLob, none };
    struct Case { const char* name; Break brk; const char* action; int sqlcode; const char* message; };
    const Case cases[] = {
        {"cut inside a data record", Break::cutInRow, "REPLACE INTO \"KIV\".\"T\"", -3301, "SQL3301N"},
        {"cut before the end record", Break::cutBeforeEnd, "REPLACE INTO \"KIV\".\"T\"", -3301, "SQL3301N"},
        {"not an IXF file", Break::garbage, "INSERT INTO \"KIV\".\"T\"", -3301, "SQL3301N"},
        {"the LOB file lacks the last value", Break::missingLob, "REPLACE INTO \"KIV\".\"T\"", -3304, "SQL3304N"},
        {"column types do not match", Break::none, "REPLACE INTO \"KIV\".\"W\"", -3303, "SQL3303N"},
        {"fewer target columns", Break::none, "INSERT INTO \"KIV\".\"T\"(\"K\", \"V\")", -3303, "SQL3303N"},
        {"no such target column", Break::none, "INSERT INTO \"KIV\".\"T\"(\"K\", \"V\", \"X\")", -206, "SQL0206N"},
        {"no such table", Break::none, "INSERT INTO \"KIV\".\"NONE\"", -204, "SQL0204N"},
    };
    // Each source is tried by the import in one unit of work, by the import
    // committing every 2 rows, and by the load.
    enum class Way { import, importCommitting, load };
    const Way ways[] = {Way::import, Way::importCommitting, Way::load};
    const auto beforeT = utiltest::tableRows(inst.path(), "TGT", "KIV.T", "K");
    const auto beforeW = utiltest::tableRows(inst.path(), "TGT", "KIV.W", "K");
    ASSERT_EQ(beforeT.size(), 2u);
    for (const Case& c : cases) {
        std::string file = files + "broken.ixf";
        // The six values are packed into one LOB file.
        std::string lastLob = files + "LOB.001";
        std::string lob = zurtest::readFile(lastLob);
        ASSERT_EQ(lob, "c1c2c3c4c5c6");
        switch (c.brk) {
            case Break::cutInRow: zurtest::writeFile(file, good.substr(0, good.size() - 60)); break;
            case Break::cutBeforeEnd: zurtest::writeFile(file, good.substr(0, good.size() - 19)); break;
            case Break::garbage: zurtest::writeFile(file, "this is a text file, not an IXF file\n"); break;
            default: zurtest::writeFile(file, good); break;
        }
        if (c.brk == Break::missingLob) zurtest::writeFile(lastLob, lob.substr(0, lob.size() - 2));
        for (Way w : ways) {
            SCOPED_TRACE(std::string(c.name) + (w == Way::load ? " / load" : w == Way::import ? " / import" : " / import, commit count 2"));
            std::string msgFile = files + "fail.msg";
            sqlca ca;
            int result;
            uint64_t committed;
            if (w == Way::load) {
                LoadCall l;
                l.file = file;
                l.action = c.action;
                l.msgFile = msgFile;
                ca = l.run();
                result = l.result;
                committed = l.out.oRowsCommitted;
            } else {
                ImportCall i;
                i.file = file;
                i.action = c.action;
                i.msgFile = msgFile;
                i.commitCount = w == Way::importCommitting ? 2 : 0;
                ca = i.run();
                result = i.result;
                committed = i.out.oRowsCommitted;
            }
            EXPECT_EQ(ca.sqlcode, c.sqlcode) << utiltest::tokens(ca);
            EXPECT_EQ(result, c.sqlcode);
            EXPECT_EQ(committed, 0u);
            std::string msg = zurtest::readFile(msgFile);
            EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
            EXPECT_NE(msg.find("ended with SQLCODE " + std::to_string(c.sqlcode) + " at"), std::string::npos) << msg;
            EXPECT_EQ(utiltest::tableRows(inst.path(), "TGT", "KIV.T", "K"), beforeT);
            EXPECT_EQ(utiltest::tableRows(inst.path(), "TGT", "KIV.W", "K"), beforeW);
        }
        if (c.brk == Break::missingLob) zurtest::writeFile(lastLob, lob);
    }
    // The good file still goes in, so the failures above were the files'.
    ImportCall i;
    i.file = files + "good.ixf";
    i.action = "REPLACE INTO \"KIV\".\"T\"";
    i.commitCount = 2;
    ASSERT_EQ(i.run().sqlcode, 0);
    EXPECT_EQ(utiltest::tableRows(inst.path(), "TGT", "KIV.T", "K"),
              utiltest::tableRows(inst.path(), "SRC", "KIV.T", "K"));
}

TEST_F(FailureTest, RequestsThatCannotBeCarriedOutAreRefused) {
    struct Case { const char* name; const char* fileType; const char* modifier; int16_t callerAction; uint32_t version; int sqlcode; };
    const Case cases[] = {{"older interface", "IXF", "LOBSINFILE", 0, 8010000, -2032},
                          {"delimited files", "DEL", "LOBSINFILE", 0, 9000000, -2032},
                          {"unknown modifier", "IXF", "COLDEL;", 0, 9000000, -2032},
                          {"caller action other than start", "IXF", "LOBSINFILE", 1, 9000000, -2032},
                          {"a good request", "IXF", "LOBSINFILE", 0, 9000000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        utiltest::Text16 action("INSERT INTO \"KIV\".\"T\"");
        utiltest::Text16 mod(c.modifier);
        std::string file = files + "good.ixf";
        zurImportOut out{};
        zurImportStruct r{};
        r.piDataFileName = file.c_str();
        r.piActionString = action.get();
        r.piFileType = c.fileType;
        r.piFileTypeMod = mod.get();
        r.iCallerAction = c.callerAction;
        r.poImportInfoOut = &out;
        sqlca ca;
        EXPECT_EQ(zurImport(c.version, &r, &ca), c.sqlcode);
        EXPECT_EQ(ca.sqlcode, c.sqlcode);
        EXPECT_EQ(out.oRowsInserted, c.sqlcode == 0 ? 6u : 0u);
    }
    // Without a connection there is nothing to work on.
    ASSERT_EQ(m.reset().sqlcode, 0);
    ImportCall i;
    i.file = files + "good.ixf";
    i.action = "INSERT INTO \"KIV\".\"T\"";
    EXPECT_EQ(i.run().sqlcode, -1024);
}

// Run by root into a folder that every user may write: what uid 65534
// plants at the export's message file, its IXF file or its first LOB file (a
// FIFO, a link to its own file, its own regular file) is refused at once; the
// export fails naming that file and writes nothing into the planted file or
// the link's target.
TEST_F(FailureTest, ExportRefusesWhatAnotherUserPlantsAtItsFiles) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: a child switches to uid 65534 to plant files as another user";
    }
    const char kPlanted[] = "another user's data\n";
    ASSERT_EQ(m.connect("SRC").sqlcode, 0);
    for (const std::string which : {"msg", "ixf", "lob"}) {
        for (const std::string kind : {"fifo", "link", "file"}) {
            SCOPED_TRACE(which + " " + kind);
            zurtest::TempDir shared;
            ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
            const std::string dir = shared.path() + "/";
            const std::string name = dir + (which == "msg" ? "kivaEXPTQ.msg" : which == "ixf" ? "KIVAQSC.IXF" : "LOB.001");
            const std::string victim = dir + "victim";
            ASSERT_EQ(zurtest::plantAsOtherUser(name, victim, kind, kPlanted), 0);
            ExportCall ex;
            ex.file = dir + "KIVAQSC.IXF";
            ex.msgFile = dir + "kivaEXPTQ.msg";
            ex.select = "SELECT K, V, C FROM KIV.T ORDER BY K";
            ex.lobsInFile = true;
            ex.lobPaths = {dir};
            ex.lobNames = {"LOB"};
            sqlca ca = ex.run();
            EXPECT_LT(ca.sqlcode, 0);
            // The refused file is named, a LOB file too (not the data file
            // whose LOBs it was to hold).
            EXPECT_NE(utiltest::tokens(ca).find(name), std::string::npos) << ca.sqlcode << " " << utiltest::tokens(ca);
            if (which == "lob") {
                EXPECT_EQ(ca.sqlcode, -3003);
                EXPECT_EQ(utiltest::tokens(ca).find(ex.file), std::string::npos) << utiltest::tokens(ca);
                EXPECT_FALSE(zurtest::fileExists(ex.file)) << "a failed export leaves no half-made data file";
            }
            EXPECT_EQ(zurtest::plantedChange(name, victim, kind, kPlanted), "");
        }
    }
}

// The same for the message files of import and load: what uid 65534 plants
// at the message file's name is refused before anything is read or written;
// the run fails with SQLCODE -31 naming that file, and the planted file, the
// link's target and the target table stay as they were.
TEST_F(FailureTest, ImportAndLoadRefuseWhatAnotherUserPlantsAtTheirMessageFiles) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: a child switches to uid 65534 to plant files as another user";
    }
    const char kPlanted[] = "another user's data\n";
    const auto before = utiltest::tableRows(inst.path(), "TGT", "KIV.T", "K");
    for (const std::string utility : {"import", "load"}) {
        for (const std::string kind : {"fifo", "link", "file"}) {
            SCOPED_TRACE(utility + " " + kind);
            zurtest::TempDir shared;
            ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
            const std::string dir = shared.path() + "/";
            const std::string name = dir + (utility == "import" ? "kivaIMPTQ.msg" : "kivaLOADQ.msg");
            const std::string victim = dir + "victim";
            ASSERT_EQ(zurtest::plantAsOtherUser(name, victim, kind, kPlanted), 0);
            sqlca ca;
            int result;
            if (utility == "import") {
                ImportCall i = utiltest::importCall(files + "good.ixf", "REPLACE INTO \"KIV\".\"T\"", dir);
                i.msgFile = name;
                ca = i.run();
                result = i.result;
            } else {
                LoadCall l = utiltest::loadCall(files + "good.ixf", "REPLACE INTO \"KIV\".\"T\"", dir);
                l.msgFile = name;
                ca = l.run();
                result = l.result;
            }
            EXPECT_EQ(ca.sqlcode, -31) << utiltest::tokens(ca);
            EXPECT_EQ(result, -31);
            EXPECT_EQ(utiltest::tokens(ca), name);
            EXPECT_EQ(zurtest::plantedChange(name, victim, kind, kPlanted), "");
            EXPECT_EQ(utiltest::tableRows(inst.path(), "TGT", "KIV.T", "K"), before);
        }
    }
}

}  // namespace
