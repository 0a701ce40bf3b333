// KivloadSharedFilesTest.cpp - the files that kivload reads by name from its
// apply path (kivload.ini and the password file), when that folder is one
// that other users may write.
//
// Root runs kivload; a child that switches to uid 65534 plants, at the name
// the run reads, a FIFO, a symbolic link to its own file, a symbolic link to
// a file that only root may read, its own regular file or its own folder.  Every run must
// end at once, with the outcome of a missing file, name the refused file and
// the reason, write nothing into the planted file or a link's target, and
// copy no line of root's file into its message or trace file.  In a folder
// that only its owner may write, both files are read as ever.  Also here:
// root's earlier data file at the export's name, readable by others, is
// made afresh, so that a descriptor opened on it earlier sees no row.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "KivloadLines.h"
#include "KivloadRunEnv.h"
#include "PwdFileWriter.h"

namespace kivloadtest {
namespace {

// Neither is ini syntax: read as an ini file, its line would end the parse
// with 98 and be copied into the message file ("no valid commandline").
const char kPlanted[] = "another user's data\n";
const char kRootOnly[] = "root-only line that no other user may read\n";

const char* const kUser = "REPL";
const char* const kPassword = "s3cret";

// A run that ends later than this has hung (on a FIFO, say); a run that
// reads nothing it should not ends in a second or two.
constexpr int kRunSeconds = 30;

struct Plant {
    const char* kind;    // as zurtest::plantAsOtherUser takes it
    const char* reason;  // as the run names the refusal
};
const Plant kPlants[] = {
    {"fifo", "not a regular file"},
    {"link", "a symbolic link"},
    {"rootlink", "a symbolic link"},
    {"file", "a file of another user in a folder that others may write"},
    {"folder", "a folder"},
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What a run left in its apply folder.
struct Outcome {
    zurtest::ProcessResult result;
    std::string messages;
    std::string trace;
};

// Runs kivload with the demo member's arguments and its apply path in
// folder, under the environment's instance.
Outcome runIn(KivloadRunEnv& env, const std::string& folder, KivloadArgs a) {
    a.applyPath = folder;
    zurtest::ProcessOptions o;
    o.env["ZUR_INSTANCE"] = env.instancePath();
    o.workDir = folder;
    o.timeoutSeconds = kRunSeconds;
    Outcome out;
    out.result = zurtest::runProcess(a.commandLine(), o);
    const std::string messages = folder + "/kivloadDEMOQUAL.msg";
    const std::string trace = folder + "/kivloadDEMOQUAL.trc";
    out.messages = zurtest::fileExists(messages) ? zurtest::readFile(messages) : "";
    out.trace = zurtest::fileExists(trace) ? zurtest::readFile(trace) : "";
    return out;
}

// The planted entry and its victim are as uid 65534 left them, and neither
// the planted text nor root's line reached a file of the run.
void expectUntouched(const Outcome& o, const std::string& name, const std::string& victim, const char* kind,
                     const std::string& text) {
    EXPECT_EQ(zurtest::plantedChange(name, victim, kind, text), "");
    for (const char* planted : {kPlanted, kRootOnly}) {
        const std::string line(planted, std::strlen(planted) - 1);
        EXPECT_FALSE(contains(o.messages, line)) << o.messages;
        EXPECT_FALSE(contains(o.trace, line)) << o.trace;
    }
}

// kivload.ini: what uid 65534 plants is refused as if no file were there -
// the run ends with 0 as it does without an ini file (the planted text, read
// as an ini file, would end it with 98) - and the trace and message file
// name the file and why.
TEST(KivloadSharedFiles, IniFileRefusesWhatAnotherUserPlants) {
    ZUR_SKIP_UNLESS_ROOT();
    KivloadRunEnv env;
    for (const Plant& p : kPlants) {
        SCOPED_TRACE(p.kind);
        zurtest::TempDir folder;
        ASSERT_EQ(chmod(folder.path().c_str(), 01777), 0);
        const std::string name = folder.file("kivload.ini");
        const std::string victim = folder.file("victim");
        const std::string text = std::string(p.kind) == "rootlink" ? kRootOnly : kPlanted;
        ASSERT_EQ(zurtest::plantAsOtherUser(name, victim, p.kind, text), 0);
        const Outcome o = runIn(env, folder.path(), env.args());
        EXPECT_EQ(o.result.termSignal, 0) << "the run did not end within " << kRunSeconds << " seconds";
        EXPECT_EQ(o.result.exitCode, 0) << o.messages << o.result.err;
        EXPECT_TRUE(contains(o.trace, "  INF: fopen for the inifile failed, using default values.\n"
                                      "   --  inifilename: " + name + "\n"
                                      "   --  refused: " + p.reason + "\n"))
            << o.trace;
        EXPECT_TRUE(contains(o.messages, asWritten("  WRN: The inifile " + name + " is not read (" + p.reason +
                                                   "), using default values")))
            << o.messages;
        expectUntouched(o, name, victim, p.kind, text);
    }
}

// The password file, by its default name and named on the command line.
// Planted with the aliases of the run under a wrong password, it would end
// the run with 100 if it were read.  Refused, the default file is as a
// missing one (the run connects without passwords and ends with 0); a named
// one ends the run with 99.  Both name the file and the reason.
TEST(KivloadSharedFiles, PasswordFileRefusesWhatAnotherUserPlants) {
    ZUR_SKIP_UNLESS_ROOT();
    KivloadRunEnv env;
    env.addUser(kUser, kPassword);
    std::string wrongFile;
    {
        zurtest::TempDir scratch;
        std::string error;
        ASSERT_TRUE(zurpwd::writePasswordFile(scratch.file("p.aut"), zurpwd::Variant::unencrypted,
                                              {{"SRC", kUser, "wrong"}, {"TGT", kUser, "wrong"},
                                               {"CNTL", kUser, "wrong"}},
                                              zurpwd::defaultKeySettings(), error))
            << error;
        wrongFile = zurtest::readFile(scratch.file("p.aut"));
    }
    for (const std::string fileName : {"kivpwd.aut", "my.aut"}) {
        for (const Plant& p : kPlants) {
            SCOPED_TRACE(fileName + " " + p.kind);
            const bool named = fileName != "kivpwd.aut";
            zurtest::TempDir folder;
            ASSERT_EQ(chmod(folder.path().c_str(), 01777), 0);
            const std::string name = folder.file(fileName);
            const std::string victim = folder.file("victim");
            const std::string text = std::string(p.kind) == "rootlink" ? kRootOnly : wrongFile;
            ASSERT_EQ(zurtest::plantAsOtherUser(name, victim, p.kind, text), 0);
            KivloadArgs a = env.args();
            a.pwdfile = named ? fileName : "-";
            const Outcome o = runIn(env, folder.path(), a);
            EXPECT_EQ(o.result.termSignal, 0) << "the run did not end within " << kRunSeconds << " seconds";
            if (named) {
                EXPECT_EQ(o.result.exitCode, 99) << o.messages << o.result.err;
                EXPECT_TRUE(contains(o.messages, asWritten("  ERR: Cannot open the password file " + name + ": " +
                                                           p.reason)))
                    << o.messages;
            } else {
                EXPECT_EQ(o.result.exitCode, 0) << o.messages << o.result.err;
                EXPECT_TRUE(contains(o.messages, asWritten("  WRN: The password file " + name + " is not read (" +
                                                           p.reason + "), connecting without passwords")))
                    << o.messages;
                EXPECT_TRUE(contains(o.trace, "  CONNECT TO SRC\n")) << o.trace;
            }
            EXPECT_TRUE(contains(o.trace, " Receiving the passwords (getPasswords)\n"
                                          "  PWE: passwordfile '" + name + "' refused: " + p.reason + "\n"
                                          "  PWE: no password file supplied and found\n"))
                << o.trace;
            EXPECT_FALSE(contains(o.trace, "USING ********")) << o.trace;
            expectUntouched(o, name, victim, p.kind, text);
        }
    }
}

// In an apply path that only its owner may write, the ini file and the
// password file are read as ever, root's own or another user's: the ini
// file's values are traced and used, the password file's entries are found
// and connected with.
TEST(KivloadSharedFiles, OwnerOnlyFolderReadsBothFilesAsEver) {
    ZUR_SKIP_UNLESS_ROOT();
    KivloadRunEnv env;
    env.addUser(kUser, kPassword);
    for (const uid_t owner : {uid_t{0}, uid_t{65534}}) {
        SCOPED_TRACE("files of uid " + std::to_string(owner));
        zurtest::TempDir folder;
        ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
        zurtest::writeFile(folder.file("kivload.ini"), "[COMMON]\nstatistics = n\n;\n");
        std::string error;
        ASSERT_TRUE(zurpwd::writePasswordFile(folder.file("kivpwd.aut"), zurpwd::Variant::unencrypted,
                                              {{"SRC", kUser, kPassword}, {"TGT", kUser, kPassword},
                                               {"CNTL", kUser, kPassword}},
                                              zurpwd::defaultKeySettings(), error))
            << error;
        for (const char* file : {"kivload.ini", "kivpwd.aut"})
            ASSERT_EQ(chown(folder.file(file).c_str(), owner, owner), 0);
        const Outcome o = runIn(env, folder.path(), env.args());
        EXPECT_EQ(o.result.termSignal, 0);
        EXPECT_EQ(o.result.exitCode, 0) << o.messages << o.result.err;
        EXPECT_TRUE(contains(o.trace, "\n  Section: [COMMON]\n  Statistics: OFF\n")) << o.trace;
        EXPECT_FALSE(contains(o.messages, "using default values")) << o.messages;
        EXPECT_TRUE(contains(o.trace, "  PWE: passwordfile used is: '" + folder.file("kivpwd.aut") +
                                          "'\n  PWE: Entry found for alias CNTL\n"))
            << o.trace;
        EXPECT_TRUE(contains(o.trace, "  CONNECT TO SRC USER REPL USING ********\n")) << o.trace;
        EXPECT_FALSE(contains(o.messages, "is not read")) << o.messages;
    }
}

// Root's earlier IXF data file at the export's name, left readable (0644 or
// 0640 with uid 65534's group) in root's own apply path: another user who
// opened it then and keeps the descriptor reads only what it held, none of
// the export's rows, and the refresh loads the source.
TEST(KivloadSharedFiles, ADescriptorOpenedOnAnEarlierDataFileReadsNoneOfTheExport) {
    ZUR_SKIP_UNLESS_ROOT();
    KivloadRunEnv env;
    ASSERT_EQ(chmod(env.applyPath().c_str(), 0755), 0);
    const std::string data = env.applyFile("KIVADEMOQUALDEMOSETCNTL.IXF");
    const std::string select = std::string("SELECT ") + kItemColumns + " FROM ";
    for (const mode_t earlier : {mode_t(0644), mode_t(0640)}) {
        SCOPED_TRACE("earlier mode " + std::to_string(earlier));
        zurtest::writeFile(data, "an earlier data file\n");
        ASSERT_EQ(chmod(data.c_str(), earlier), 0);
        ASSERT_EQ(chown(data.c_str(), 0, 65534), 0);
        zurtest::HeldDescriptor held(data);
        ASSERT_TRUE(held.held());
        KivloadArgs a = env.args();
        a.loadxType = "4";
        const zurtest::ProcessResult r = env.run(a);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(env.rows("TGT", select + "DEMOTGT.ITEMS ORDER BY ID"), env.rows("SRC", select + "DEMO.ITEMS ORDER BY ID"));
        EXPECT_EQ(held.readAll(), "an earlier data file\n");
        EXPECT_FALSE(zurtest::fileExists(data));  // removed at kivload's end
    }
}

}  // namespace
}  // namespace kivloadtest
