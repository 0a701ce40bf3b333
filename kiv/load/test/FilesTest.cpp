// FilesTest.cpp - work-file names, the message and trace writers, time stamps.
#include "kivload_files.h"
#include "kivload_state.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <algorithm>
#include <string>
#include <vector>

#include "KivloadLines.h"
#include "RunStateFixture.h"
#include "ZurTest.h"

using namespace kivload;

namespace {

class KivloadFiles : public kivloadtest::RunStateFixture<> {};

TEST_F(KivloadFiles, WorkFileNamesFollowApplyPathQualifierSetAndControlAlias) {
    struct Row {
        const char* name;
        const char* applyPath;
        const char* qual;
        const char* set;
        const char* cntl;
        std::vector<std::pair<const std::string*, std::string>> expect;
    };
    const Row rows[] = {
        {"partExample", "/work/", "QUAL1", "SET1", "CNTL",
         {{&DATAFILE, "/work/KIVAQUAL1SET1CNTL.IXF"},
          {&datafile, "/work/KIVAQUAL1SET1CNTL.IXF"},
          {&DATAFILE2, "/work/KIVAQUAL1SET1CNTL2.IXF"},
          {&DLINFILE, "/work/KIVAQUAL1SET1CNTL.IN"},
          {&DLOUTFILE, "/work/KIVAQUAL1SET1CNTL.OUT"},
          {&EMSGFILE, "/work/kivaEXPTQUAL1.msg"},
          {&IMSGFILE, "/work/kivaIMPTQUAL1.msg"},
          {&sLMSGFILE, "/work/kivaLOADQUAL1.msg"},
          {&gLMSGFILE, "/work/kivloadQUAL1.msg"}}},
        {"emptyApplyPathMeansCurrentFolder", "", "Q", "S", "C",
         {{&DATAFILE, "KIVAQSC.IXF"}, {&gLMSGFILE, "kivloadQ.msg"}, {&DATAFILE2, "KIVAQSC2.IXF"}}},
        {"widestArguments", "/p/", "QQQQQQQQQQQQQQQQQQ", "SSSSSSSSSSSSSSSSSS", "CCCCCCCC",
         {{&DATAFILE2, "/p/KIVAQQQQQQQQQQQQQQQQQQSSSSSSSSSSSSSSSSSSCCCCCCCC2.IXF"}}},
    };
    for (const Row& r : rows) {
        resetRunState();
        apply_path = r.applyPath;
        std::snprintf(app_qual, sizeof app_qual, "%s", r.qual);
        std::snprintf(set_name, sizeof set_name, "%s", r.set);
        std::snprintf(cntl_srvr, sizeof cntl_srvr, "%s", r.cntl);
        init();
        for (const auto& [field, text] : r.expect)
            EXPECT_EQ(*field, text) << r.name;
        EXPECT_TRUE(trcname.empty()) << r.name << ": init does not name the trace file";
    }
    // The longest name is the apply path plus 53 characters.
    EXPECT_EQ(DATAFILE2.size(), std::string("/p/").size() + 53);
}

TEST_F(KivloadFiles, TraceFileNameIsBuiltWhenOpened) {
    apply_path = dir.path() + "/";
    std::snprintf(app_qual, sizeof app_qual, "QUAL1");
    open_tracefile();
    EXPECT_EQ(trcname, dir.path() + "/kivloadQUAL1.trc");
    ASSERT_NE(ftrc, nullptr);
    EXPECT_TRUE(zurtest::fileExists(trcname));
}

// One table for the cut into lines, for both writers.
struct CutCase {
    const char* name;
    std::string message;
    std::string expect;  // what the file holds afterwards
};

std::vector<CutCase> cutCases() {
    std::string a130(130, 'a'), b131(131, 'b'), c300(300, 'c');
    // Words of nine letters and a blank: 13 of them make 130 characters.
    std::string words;
    for (int k = 0; k < 30; ++k) words += (k ? " " : "") + std::string(9, static_cast<char>('f' + k % 3));
    const std::string name = "\"/srv/apply/" + std::string(100, 'n') + "LOADDEMOQUAL.msg\"";
    return {
        {"empty", "", ""},
        {"short", "hello", "hello\n"},
        {"exactly130", a130, a130 + "\n"},
        // A word longer than the width is never cut.
        {"wordOf131IsOneLine", b131, b131 + "\n"},
        {"wordOf300IsOneLine", c300, c300 + "\n"},
        // Broken at the last blank within the width, which gives way to the
        // line break.
        {"brokenAtTheLastBlank", words, words.substr(0, 129) + "\n" + words.substr(130, 129) + "\n" +
                                            words.substr(260) + "\n"},
        {"blankRightAfterTheWidth", a130 + " tail", a130 + "\ntail\n"},
        // A file name that does not fit after the words before it goes whole
        // to a line of its own.
        {"fileNameIsNeverCut", "SQL3107W  the message file " + name + " names them.",
         "SQL3107W  the message file\n" + name + "\nnames them.\n"},
        {"fileNameThatFitsStaysOnItsLine", "SQL3107W  the message file " + name.substr(0, 100) + "\" names.",
         "SQL3107W  the message file " + name.substr(0, 100) + "\"\nnames.\n"},
        {"longWordAfterABlankGoesWhole", "x " + c300 + " y", "x\n" + c300 + "\ny\n"},
        // A newline inside the text ends its line.
        {"newlineEndsALine", "\n" + std::string(130, 'e'), "\n" + std::string(130, 'e') + "\n"},
        {"trailingNewlineGivesEmptyLine", " Exiting\n", " Exiting\n\n"},
    };
}

TEST_F(KivloadFiles, MessageLinesAreBrokenAtBlanksWithin130Characters) {
    for (const CutCase& c : cutCases()) {
        std::string path = dir.file(std::string(c.name) + ".msg");
        floadxmsg = std::fopen(path.c_str(), "a+");
        ASSERT_NE(floadxmsg, nullptr);
        printkivloadmsg("%s", c.message.c_str());
        // Flushed at once: the file shows the line before it is closed.
        EXPECT_EQ(zurtest::readFile(path), c.expect) << c.name;
        std::fclose(floadxmsg);
        floadxmsg = nullptr;
    }
}

TEST_F(KivloadFiles, TraceLinesAreBrokenAtBlanksWithin130CharactersAndOnlyWhenTracing) {
    for (const CutCase& c : cutCases()) {
        std::string path = dir.file(std::string(c.name) + ".trc");
        ftrc = std::fopen(path.c_str(), "a+");
        ASSERT_NE(ftrc, nullptr);
        trc = 0;
        trace("%s", c.message.c_str());
        EXPECT_EQ(zurtest::readFile(path), "") << c.name << ": tracing is off";
        trc = 1;
        trace("%s", c.message.c_str());
        EXPECT_EQ(zurtest::readFile(path), c.expect) << c.name;
        std::fclose(ftrc);
        ftrc = nullptr;
    }
}

// A file's name on a line of its own (kMsgFileName) is written whole by both
// writers, whatever it holds: its own blanks are no place to break it, so
// that the name can be copied from the file.  The same text as any other
// message is broken at its blanks.
TEST_F(KivloadFiles, NameLinesAreNeverBroken) {
    const std::string longFolder = "/srv/apply/Replication runs/" + std::string(100, 'x');
    const struct {
        const char* name;
        std::string fileName;
    } cases[] = {
        {"shortNameWithABlank", "/srv/apply/my runs/KIVAQSC.IXF"},
        {"blankBeforeTheWidth", longFolder + "/KIVADEMOQUALDEMOSETCNTL.IXF"},
        {"blankAfterTheWidth", "/srv/" + std::string(130, 'y') + "/two words/KIVAQSC.IXF"},
        {"manyBlanks", "/srv/a b c d e f g h i j k l m n o p q r s t u v w x y z/" + std::string(120, 'z') + " end"},
        {"noBlankLongerThanTheWidth", "/srv/" + std::string(300, 'w')},
        {"endsInBlanks", longFolder + "/name  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = "       " + c.fileName;
        const std::string msg = dir.file(std::string(c.name) + ".msg");
        const std::string trcPath = dir.file(std::string(c.name) + ".trc");
        floadxmsg = std::fopen(msg.c_str(), "a+");
        ftrc = std::fopen(trcPath.c_str(), "a+");
        ASSERT_NE(floadxmsg, nullptr);
        ASSERT_NE(ftrc, nullptr);
        trc = 1;
        printkivloadmsg(kMsgFileName, c.fileName.c_str());
        trace(kMsgFileName, c.fileName.c_str());
        EXPECT_EQ(zurtest::readFile(msg), kivloadtest::nameLineAsWritten(c.fileName));
        EXPECT_EQ(zurtest::readFile(msg), line + "\n");
        EXPECT_EQ(zurtest::readFile(trcPath), line + "\n");
        // Written as any other message, the same line keeps the rule of
        // other lines.
        printkivloadmsg("%s", line.c_str());
        EXPECT_EQ(zurtest::readFile(msg), line + "\n" + kivloadtest::asWritten(line));
        std::fclose(floadxmsg);
        floadxmsg = nullptr;
        std::fclose(ftrc);
        ftrc = nullptr;
    }
    // The longer cases are cut by the rule of other lines, so the cases
    // above tell the two rules apart.
    EXPECT_NE(kivloadtest::asWritten("       " + longFolder + "/KIVADEMOQUALDEMOSETCNTL.IXF"),
              kivloadtest::nameLineAsWritten(longFolder + "/KIVADEMOQUALDEMOSETCNTL.IXF"));
}

TEST_F(KivloadFiles, WritersFormatTheirValuesAndAppend) {
    std::string path = dir.file("m.msg");
    zurtest::writeFile(path, "earlier run\n");
    gLMSGFILE = path;
    open_msgfile();
    ASSERT_NE(floadxmsg, nullptr);
    printkivloadmsg("  -- Target Table  : %s.%s \n ", "OWN", "TAB");
    printkivloadmsg(" *** Exiting KIVLOAD : Return Code is: %d", 102);
    EXPECT_EQ(zurtest::readFile(path),
              "earlier run\n  -- Target Table  : OWN.TAB \n \n *** Exiting KIVLOAD : Return Code is: 102\n");
}

TEST_F(KivloadFiles, LongMessageIsWrittenWholeUpTo65533Characters) {
    std::string path = dir.file("long.msg");
    floadxmsg = std::fopen(path.c_str(), "a+");
    std::string big;
    while (big.size() < 70000) big += "xxxxxxxxx ";
    printkivloadmsg("%s", big.c_str());
    std::string got = zurtest::readFile(path);
    // 65,533 characters, broken at blanks into lines of 13 words (129
    // characters), each blank at a break giving way to the newline.
    ASSERT_EQ(got.size(), 65533u + 1u);
    EXPECT_EQ(got.substr(0, 130), big.substr(0, 129) + "\n");
    std::string joined = got.substr(0, got.size() - 1);
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_EQ(joined, big.substr(0, 65533));
}

TEST_F(KivloadFiles, MessageFileThatCannotBeOpenedFallsBackToStandardError) {
    gLMSGFILE = dir.path() + "/no/such/folder/kivloadQ.msg";
    open_msgfile();
    EXPECT_EQ(floadxmsg, nullptr);
    ::testing::internal::CaptureStderr();
    printkivloadmsg(" Connect to database %s - connect failed\n", "SRC");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), " Connect to database SRC - connect failed\n\n");
}

TEST_F(KivloadFiles, TraceFileThatCannotBeOpenedFallsBackToStandardOutput) {
    apply_path = dir.path() + "/missing/";
    std::snprintf(app_qual, sizeof app_qual, "Q");
    trc = 1;
    open_tracefile();
    EXPECT_EQ(ftrc, nullptr);
    ::testing::internal::CaptureStdout();
    trace("  CONNECT TO %s", "SRC");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "  CONNECT TO SRC\n");
}

// What uid 65534 plants at the name of kivload's message or trace file in a
// shared apply path (mode 1777): a FIFO, a link to its own file, or its own
// regular file.  kivload, run by root, ends the open at once, writes nothing
// into the planted file or the link's target, names the refused file on
// standard error and writes its lines there instead.
TEST_F(KivloadFiles, MessageAndTraceFilesRefuseWhatAnotherUserPlants) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: a child switches to uid 65534 to plant files as another user";
    }
    const char kPlanted[] = "another user's data\n";
    for (const char* kind : {"fifo", "link", "file"}) {
        for (const char* which : {"msg", "trc"}) {
            SCOPED_TRACE(std::string(kind) + " at the ." + which + " file");
            zurtest::TempDir shared;
            ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
            const std::string name = shared.file(std::string("kivloadQ.") + which);
            const std::string victim = shared.file("victim");
            const std::string kindText = kind;
            ASSERT_EQ(zurtest::plantAsOtherUser(name, victim, kindText, kPlanted), 0);
            const std::string errors = shared.file("stderr");
            const int status = zurtest::runInChild([&] {
                alarm(20);
                int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd < 0 || dup2(fd, 2) < 0) return 2;
                apply_path = shared.path() + "/";
                std::snprintf(app_qual, sizeof app_qual, "Q");
                trc = 1;
                if (std::string(which) == "msg") {
                    build_msgfile_name();
                    open_msgfile();
                    if (floadxmsg != nullptr) return 3;
                    printkivloadmsg("%s", " *** Exiting KIVLOAD : Return Code is: 0");
                } else {
                    open_tracefile();
                    if (ftrc != nullptr) return 4;
                }
                return 0;
            });
            EXPECT_EQ(status, 0) << 128 + SIGALRM << ": the open blocked";
            const std::string said = zurtest::readFile(errors);
            EXPECT_NE(said.find("kivload: cannot open " + name + ": "), std::string::npos) << said;
            if (std::string(which) == "msg") {
                EXPECT_NE(said.find("Exiting KIVLOAD"), std::string::npos) << said;
            }
            EXPECT_EQ(zurtest::readFile(victim), kPlanted);
            if (kindText == "file") {
                EXPECT_EQ(zurtest::readFile(name), kPlanted);
                struct stat st {};
                ASSERT_EQ(stat(name.c_str(), &st), 0);
                EXPECT_EQ(st.st_uid, 65534u);
            }
        }
    }
}

TEST_F(KivloadFiles, TimestampHasTheFixedPattern) {
    char buffer[kTimestampSize];
    gettimestamp(buffer, sizeof buffer);
    EXPECT_TRUE(std::regex_match(buffer, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)"))) << buffer;
    char small[11];
    gettimestamp(small, sizeof small);
    EXPECT_EQ(std::string(small), std::string(buffer).substr(0, 10));
}

// A file replaced whole (the utility's message file that kivload names its
// data file in again): the new text lands under the name with the earlier
// file's mode and group, and no ".new" file is left.  When the new file
// cannot be written whole (a file-size limit between the two sizes, as a
// full file system would cut it) or its name is held by something else, the
// earlier file stays exactly as it was.
TEST(KivloadReplaceFile, KeepsTheEarlierFileWholeOnEveryFailure) {
    const std::string before = std::string(3000, 'o') + "\nData file: \"/proc/1/fd/3/X.IXF\"\n";
    const std::string after = std::string(3000, 'o') + "\nData file: \"/a/much/longer/apply/path/kivload.0/X.IXF\"\n" +
                              std::string(5000, 'n');
    struct Case {
        const char* name;
        rlim_t fileSizeLimit;  // 0: none
        bool plantLink;        // a symbolic link at NAME.new
        bool replaced;
    };
    const Case cases[] = {
        {"no limit", 0, false, true},
        {"a file-size limit between the two sizes", 4096, false, false},
        {"a link at the new file's name", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir dir;
        const std::string path = dir.file("LOAD.MSG");
        zurtest::writeFile(path, before);
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        if (c.plantLink) {
            ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), (path + ".new").c_str()), 0);
        }
        struct stat old {};
        ASSERT_EQ(stat(path.c_str(), &old), 0);
        const std::string folderPath = dir.path();
        const int status = zurtest::runInChild([&] {
            if (c.fileSizeLimit != 0) {
                // A write past the limit then fails (EFBIG) instead of ending the process.
                signal(SIGXFSZ, SIG_IGN);
                const struct rlimit limit {c.fileSizeLimit, c.fileSizeLimit};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 120;
            }
            const int folder = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folder < 0) return 121;
            return replace_file_at(folder, "LOAD.MSG", old, after) ? 0 : 1;
        });
        EXPECT_EQ(status, c.replaced ? 0 : 1);
        EXPECT_EQ(zurtest::readFile(path), c.replaced ? after : before);
        struct stat now {};
        ASSERT_EQ(stat(path.c_str(), &now), 0);
        EXPECT_EQ(now.st_mode & 07777, 0640u);
        EXPECT_EQ(now.st_gid, old.st_gid);
        EXPECT_EQ(now.st_ino != old.st_ino, c.replaced);
        struct stat fresh {};
        EXPECT_EQ(lstat((path + ".new").c_str(), &fresh) == 0, c.plantLink);
        if (c.plantLink) {
            EXPECT_TRUE(S_ISLNK(fresh.st_mode));
        }
    }
}

}  // namespace
