// ZurvendEngineTest.cpp - zurvend driven through its pipes as the engine drives it.
//
// Every test starts the real 32-bit program, speaks the protocol byte for
// byte (VendorEngine), and looks at what an engine or an administrator can
// see: the answers, the exit status or the ending signal, /proc while the
// process runs, and the trap files it writes.
#include "VendorEngine.h"
#include "VendorTrap.h"
#include "ZurTest.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

using vendortest::area;
using vendortest::codeArea;
using vendortest::indexText;
using vendortest::termAnswer;
using vendortest::VendorEngine;
using vendortest::VendorEngineOptions;

namespace {

// Result codes on the wire, written out so that the test does not depend on
// the header that the program uses.
constexpr uint32_t kLibCannotLoad = 0x90000076;   // ECF_LIB_CANNOT_LOAD
constexpr uint32_t kLibNotLoaded = 0x90000045;    // ECF_LIB_NOT_LOADED

const std::string kZeroArea = area();

// ---------------------------------------------------------------------------
// Slots and indexes

struct SlotCase {
    const char* name;
    const char* index;
    std::string answer;    // what the process answers
    bool ends;             // the process ends after the answer
};

// The row's answer to the request just made; a process that goes on serving
// is then ended with the termination slot endIndex.  Either way it ends by
// itself, with exit code 0 and nothing more said.
void expectAnswerThenCleanEnd(VendorEngine& engine, const SlotCase& c, const char* endIndex) {
    if (!c.answer.empty()) {
        EXPECT_EQ(engine.answer(c.answer.size()), c.answer);
    }
    if (!c.ends) {
        ASSERT_TRUE(engine.request(endIndex));
        EXPECT_EQ(engine.answer(2), termAnswer());
    }
    EXPECT_EQ(engine.rest(), "");
    auto result = engine.end();
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitCode, 0);
}

// Asks for the termination slot index and expects its answer and exit code 0.
void expectTermination(VendorEngine& engine, const char* index) {
    ASSERT_TRUE(engine.request(index));
    EXPECT_EQ(engine.answer(2), termAnswer());
    EXPECT_EQ(engine.end().exitCode, 0);
}

// One conversation per row: a first request for slot 0, then the row's
// index; a process that goes on serving is then ended with index 9.
void runIndexTextCase(const SlotCase& c) {
    SCOPED_TRACE(c.name);
    zurtest::TempDir dir;
    VendorEngine engine({"0", dir.file("vend.")});
    ASSERT_TRUE(engine.send(area()));
    ASSERT_EQ(engine.answer(), kZeroArea);
    ASSERT_TRUE(engine.request(c.index));
    expectAnswerThenCleanEnd(engine, c, "9");
}

TEST(ZurvendSlots, EverySlotAnswersAsTheWrapperTableSays) {
    const SlotCase cases[] = {
        {"0 generic init returns at once", "0", kZeroArea, false},
        {"1 fenced utility init returns at once", "1", kZeroArea, false},
        {"2 problem determination init returns at once", "2", kZeroArea, false},
        {"3 cluster init: no vendor library can be bound", "3", codeArea(kLibCannotLoad), false},
        {"4 generic invocation returns at once", "4", kZeroArea, false},
        {"5 fenced utility invocation returns at once", "5", kZeroArea, false},
        {"6 problem determination invocation returns at once", "6", kZeroArea, false},
        {"7 cluster invocation: no vendor library is loaded", "7", codeArea(kLibNotLoaded), false},
        {"8 generic termination", "8", termAnswer(), true},
        {"9 fenced utility termination", "9", termAnswer(), true},
        {"10 cluster termination", "10", termAnswer(), true},
    };
    for (const auto& c : cases)
        runIndexTextCase(c);
}

TEST(ZurvendIndexText, IsParsedFromItsLeadingDigits) {
    const SlotCase cases[] = {
        {"no digits parse as 0", "abc", kZeroArea, false},
        {"empty text parses as 0", "", kZeroArea, false},
        {"leading zeros", "00000003", codeArea(kLibCannotLoad), false},
        {"a non-digit ends the number", "7x9", codeArea(kLibNotLoaded), false},
        {"leading blank is skipped", " 5", kZeroArea, false},
        {"eight digits of a termination", "00000010", termAnswer(), true},
        {"index out of range ends without answer", "11", "", true},
        {"largest eight-digit index ends without answer", "99999999", "", true},
        {"negative index ends without answer", "-2", "", true},
    };
    for (const auto& c : cases)
        runIndexTextCase(c);
}

TEST(ZurvendFirstIndex, IsTakenFromTheCommandLine) {
    const SlotCase cases[] = {
        {"slot 0", "0", kZeroArea, false},
        {"cluster init", "3", codeArea(kLibCannotLoad), false},
        {"no digits parse as 0", "abc", kZeroArea, false},
        {"digits then letters", "5abc", kZeroArea, false},
        {"termination", "10", termAnswer(), true},
        {"out of range: 11", "11", "", true},
        {"minus one", "-1", "", true},
        {"2147483648 counts as negative", "2147483648", "", true},
        {"4294967301 saturates instead of wrapping to 5", "4294967301", "", true},
        {"twenty digits saturate", "99999999999999999999", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir dir;
        VendorEngine engine({c.index, dir.file("vend.")});
        ASSERT_TRUE(engine.send(area()));
        expectAnswerThenCleanEnd(engine, c, "8");
    }
}

TEST(ZurvendArguments, AnyCountButTwoEndsWithZeroAndUsesNoPipe) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"no argument", {}},
        {"one argument", {"0"}},
        {"three arguments", {"0", "/tmp/vend.", "extra"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VendorEngine engine(c.args);
        // Nothing is sent: a process that read its pipe would wait forever.
        EXPECT_EQ(engine.rest(), "");
        auto result = engine.end();
        EXPECT_EQ(result.termSignal, 0);
        EXPECT_EQ(result.exitCode, 0);
    }
}

TEST(ZurvendRequestArea, ShortAreasAreServedAsTheyCome) {
    zurtest::TempDir dir;
    VendorEngine engine({"5", dir.file("vend.")});
    // The process answers without waiting for the rest of a short area, and
    // the next index is read as an index, not as the rest of the area.
    ASSERT_TRUE(engine.send(area(100, "first", 'x')));
    EXPECT_EQ(engine.answer(), kZeroArea);
    ASSERT_TRUE(engine.request("4", area(1, "y")));
    EXPECT_EQ(engine.answer(), kZeroArea);
    // Its opcode reads as 0x7a7a7a7a, above 43: the answer stays zero.
    ASSERT_TRUE(engine.request("7", area(VENDOR_AREA_SIZE - 1, "", 'z')));
    EXPECT_EQ(engine.answer(), kZeroArea);
    expectTermination(engine, "9");
}

// ---------------------------------------------------------------------------
// The running process seen through /proc

std::string fdTarget(pid_t pid, int fd) {
    char path[64], target[256];
    std::snprintf(path, sizeof path, "/proc/%d/fd/%d", static_cast<int>(pid), fd);
    ssize_t n = readlink(path, target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
}

// The open flags of a descriptor as /proc shows them (octal).
unsigned long fdFlags(pid_t pid, int fd) {
    std::string info = zurtest::readFile("/proc/" + std::to_string(pid) + "/fdinfo/" +
                                         std::to_string(fd));
    std::smatch m;
    if (!std::regex_search(info, m, std::regex("flags:\\s*([0-7]+)")))
        return 0;
    return std::stoul(m[1].str(), nullptr, 8);
}

std::vector<int> openDescriptors(pid_t pid) {
    std::vector<int> fds;
    std::string dirPath = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dirPath.c_str());
    if (d == nullptr)
        return fds;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.')
            fds.push_back(std::atoi(e->d_name));
    }
    closedir(d);
    return fds;
}

std::string pipeName(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return "?";
    return "pipe:[" + std::to_string(st.st_ino) + "]";
}

// A signal mask line of /proc/<pid>/status ("SigCgt", "SigIgn").
uint64_t statusMask(pid_t pid, const std::string& field) {
    std::string status = zurtest::readFile("/proc/" + std::to_string(pid) + "/status");
    std::smatch m;
    if (!std::regex_search(status, m, std::regex(field + ":\\s*([0-9a-fA-F]+)")))
        return ~0ull;
    return std::stoull(m[1].str(), nullptr, 16);
}

uint64_t maskOf(std::initializer_list<int> signals) {
    uint64_t mask = 0;
    for (int s : signals)
        mask |= 1ull << (s - 1);
    return mask;
}

TEST(ZurvendRunning, StandardDescriptorsOnDevNullAndPipeEndsCloseOnExec) {
    struct Case {
        const char* name;
        bool closeStderr;
    };
    const Case cases[] = {
        {"started with standard error open", false},
        {"started with standard error closed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir dir;
        VendorEngineOptions options;
        options.closeStderr = c.closeStderr;
        VendorEngine engine({"0", dir.file("vend.")}, options);
        ASSERT_TRUE(engine.send(area()));
        ASSERT_EQ(engine.answer(), kZeroArea);

        pid_t pid = engine.pid();
        for (int fd = 0; fd <= 2; ++fd)
            EXPECT_EQ(fdTarget(pid, fd), "/dev/null") << "descriptor " << fd;
        const std::string requestPipe = pipeName(engine.process().inputFd());
        const std::string replyPipe = pipeName(engine.process().outputFd());
        int requestEnds = 0, replyEnds = 0;
        for (int fd : openDescriptors(pid)) {
            std::string target = fdTarget(pid, fd);
            if (target != requestPipe && target != replyPipe)
                continue;
            (target == requestPipe ? requestEnds : replyEnds)++;
            EXPECT_NE(fdFlags(pid, fd) & 02000000, 0u) << "descriptor " << fd << " " << target;
        }
        EXPECT_EQ(requestEnds, 1);
        EXPECT_EQ(replyEnds, 1);

        expectTermination(engine, "9");
    }
}

TEST(ZurvendRunning, CatchesAndIgnoresTheListedSignals) {
    // What the program does when each of these signals arrives is checked
    // under the emulator too, by the ZurvendTrap tests.
    ZUR_SKIP_IF_PROGRAMS32_EMULATED("/proc/<pid>/status shows the emulator's own signal handlers, "
                             "not the program's dispositions");
    zurtest::TempDir dir;
    VendorEngine engine({"0", dir.file("vend.")});
    ASSERT_TRUE(engine.send(area()));
    ASSERT_EQ(engine.answer(), kZeroArea);
    EXPECT_EQ(statusMask(engine.pid(), "SigCgt"),
              maskOf({SIGILL, SIGFPE, SIGTRAP, SIGBUS, SIGSEGV, SIGABRT, SIGTERM, SIGURG, SIGSYS}));
    EXPECT_EQ(statusMask(engine.pid(), "SigIgn"),
              maskOf({SIGHUP, SIGINT, SIGALRM, SIGUSR1, SIGUSR2}));
    expectTermination(engine, "10");
}

// ---------------------------------------------------------------------------
// How the process ends when the engine goes away or falls silent

TEST(ZurvendEnd, SilenceOrEndOfInputEndsWith255) {
    enum Stage { BeforeFirstArea, BeforeIndex, BeforeRequestArea };
    struct Case {
        const char* name;
        Stage stage;
        bool silent;    // the engine keeps its pipe open but sends nothing
    };
    const Case cases[] = {
        {"input ends before the first area", BeforeFirstArea, false},
        {"input ends before the index", BeforeIndex, false},
        {"input ends before the request area", BeforeRequestArea, false},
        {"engine silent before the index", BeforeIndex, true},
        {"engine silent before the request area", BeforeRequestArea, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir dir;
        VendorEngineOptions options;
        options.shortWait = c.silent;
        VendorEngine engine({"0", dir.file("vend.")}, options);
        std::string expected;
        if (c.stage != BeforeFirstArea) {
            ASSERT_TRUE(engine.send(area()));
            expected = kZeroArea;
        }
        if (c.stage == BeforeRequestArea) {
            ASSERT_TRUE(engine.send(indexText("4")));
        }
        if (!c.silent)
            engine.process().closeInput();
        EXPECT_EQ(engine.rest(), expected);
        auto result = engine.end();
        EXPECT_EQ(result.termSignal, 0);
        EXPECT_EQ(result.exitCode, 255);
    }
}

TEST(ZurvendEnd, PromptEngineIsServedUnderTheShortenedWait) {
    // The counterpart of the silent rows: with the same preload, requests
    // that are already waiting in the pipe are all served.
    zurtest::TempDir dir;
    VendorEngineOptions options;
    options.shortWait = true;
    VendorEngine engine({"0", dir.file("vend.")}, options);
    ASSERT_TRUE(engine.send(area()));
    ASSERT_TRUE(engine.request("3"));
    ASSERT_TRUE(engine.request("9"));
    EXPECT_EQ(engine.rest(), kZeroArea + codeArea(kLibCannotLoad) + termAnswer());
    EXPECT_EQ(engine.end().exitCode, 0);
}

TEST(ZurvendEnd, ClosedReplyPipeEndsItBySigpipe) {
    zurtest::TempDir dir;
    VendorEngine engine({"0", dir.file("vend.")});
    engine.process().closeOutput();
    ASSERT_TRUE(engine.send(area()));
    auto result = engine.end();
    EXPECT_EQ(result.termSignal, SIGPIPE);
}

// ---------------------------------------------------------------------------
// Trap files

std::vector<std::string> filesIn(const std::string& dirPath) {
    std::vector<std::string> names;
    DIR* d = opendir(dirPath.c_str());
    if (d == nullptr)
        return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    closedir(d);
    return names;
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string xmllintPath() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string d;
    while (std::getline(dirs, d, ':')) {
        std::string candidate = d + "/xmllint";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "/usr/bin/xmllint";
}

void expectWellFormed(const std::string& file) {
    auto lint = zurtest::runProcess({xmllintPath(), "--noout", file});
    EXPECT_EQ(lint.exitCode, 0) << lint.err;
}

// The one trap file in dir, checked for its name; its full path.
std::string theTrapFile(const zurtest::TempDir& dir, pid_t pid, std::string* threadId = nullptr) {
    auto names = filesIn(dir.path());
    EXPECT_EQ(names.size(), 1u);
    if (names.size() != 1)
        return "";
    std::smatch m;
    std::regex shape("vend\\." + std::to_string(pid) + "\\.([0-9]+)\\.000\\.trap\\.txt");
    EXPECT_TRUE(std::regex_match(names[0], m, shape)) << names[0];
    if (threadId != nullptr && m.size() > 1)
        *threadId = m[1].str();
    return dir.file(names[0]);
}

// Checks the document frame and each record's header lines; returns the
// number of records.
size_t checkTrapDocument(const std::string& text, pid_t pid, const std::string& threadId,
                         const std::vector<int>& signals) {
    const std::string prolog = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    EXPECT_EQ(text.compare(0, prolog.size(), prolog), 0);
    EXPECT_EQ(countOf(text, "<?xml version="), 1u);
    std::regex sheet("<\\?xml-stylesheet href=\"[a-z]+://[^\"]*/zurtrapfile\\.xsl\" "
                     "type=\"text/xsl\"\\?>\n<ZURTrapFile version=\"1\\.0\">\n");
    EXPECT_TRUE(std::regex_search(text, sheet));
    EXPECT_EQ(countOf(text, "<ZURTrapFile"), 1u);
    EXPECT_EQ(countOf(text, "</ZURTrapFile>"), 1u);
    const std::string rootEnd = "</ZURTrapFile>\n";
    EXPECT_TRUE(text.size() >= rootEnd.size() &&
                text.compare(text.size() - rootEnd.size(), rootEnd.size(), rootEnd) == 0);
    EXPECT_EQ(countOf(text, "</Trap>\n"), signals.size());

    std::regex header(
        "<Trap>\n<Header>\n"
        "ZUR build information: ZUR v9\\.7\\.0\\.4 s110330 SQL09074\n"
        "timestamp: [0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}\n"
        "Process name: zurvend_ZURNAME\n"
        "Signal #([0-9]+)\n"
        "uname: S:Linux R:[^\n]* V:[^\n]* M:[^\n]* N:[^\n]*\n"
        "process id: ([0-9]+)\nthread id : ([0-9]+) \\(0x([0-9A-F]+)\\)\n"
        "</Header>\n");
    size_t records = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), header);
         it != std::sregex_iterator(); ++it, ++records) {
        const std::smatch& m = *it;
        if (records < signals.size()) {
            EXPECT_EQ(m[1].str(), std::to_string(signals[records]));
        }
        EXPECT_EQ(m[2].str(), std::to_string(pid));
        EXPECT_EQ(m[3].str(), threadId);
        EXPECT_EQ(std::stoull(m[4].str(), nullptr, 16), std::stoull(m[3].str()));
    }
    EXPECT_EQ(records, signals.size());
    for (const char* section : {"SignalDetails", "ResourceLimits", "Registers", "StackTrace",
                                "ProcessObjects", "SignalHandlers", "EnvironmentVariables"})
        EXPECT_EQ(countOf(text, std::string("</") + section + ">"), signals.size()) << section;
    return records;
}

// A request answered after a signal was sent shows that its handler has run:
// the process handles a pending signal before it returns to its loop.
void expectStillServing(VendorEngine& engine) {
    ASSERT_TRUE(engine.request("4"));
    EXPECT_EQ(engine.answer(), kZeroArea);
}

TEST(ZurvendTrap, SigurgTwiceGivesOneDocumentWithTwoRecords) {
    zurtest::TempDir dir;
    VendorEngine engine({"0", dir.file("vend.")});
    ASSERT_TRUE(engine.send(area()));
    ASSERT_EQ(engine.answer(), kZeroArea);
    kill(engine.pid(), SIGURG);
    expectStillServing(engine);
    kill(engine.pid(), SIGURG);
    expectStillServing(engine);

    std::string threadId;
    std::string file = theTrapFile(dir, engine.pid(), &threadId);
    ASSERT_FALSE(file.empty());
    checkTrapDocument(zurtest::readFile(file), engine.pid(), threadId, {SIGURG, SIGURG});
    expectWellFormed(file);
    struct stat st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    expectTermination(engine, "9");
}

TEST(ZurvendTrap, CaughtSignalsWriteOneRecordThenTakeTheirDefaultCourse) {
    struct Case {
        const char* name;
        int signal;
        bool endsAtOnce;   // raised again by the handler; otherwise the next delivery ends it
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, true},
        {"SIGABRT", SIGABRT, true},
        {"SIGILL sent from outside", SIGILL, false},
        {"SIGFPE sent from outside", SIGFPE, false},
        {"SIGTRAP", SIGTRAP, false},
        {"SIGBUS sent from outside", SIGBUS, false},
        {"SIGSEGV sent from outside", SIGSEGV, false},
        {"SIGSYS", SIGSYS, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir dir;
        VendorEngine engine({"0", dir.file("vend.")});
        ASSERT_TRUE(engine.send(area()));
        ASSERT_EQ(engine.answer(), kZeroArea);
        kill(engine.pid(), c.signal);
        if (!c.endsAtOnce) {
            expectStillServing(engine);
            kill(engine.pid(), c.signal);
        }
        auto result = engine.end();
        EXPECT_EQ(result.termSignal, c.signal);

        std::string threadId;
        std::string file = theTrapFile(dir, engine.pid(), &threadId);
        ASSERT_FALSE(file.empty());
        checkTrapDocument(zurtest::readFile(file), engine.pid(), threadId, {c.signal});
        expectWellFormed(file);
    }
}

TEST(ZurvendTrap, IgnoredSignalsWriteNothing) {
    const std::pair<const char*, int> cases[] = {
        {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}, {"SIGALRM", SIGALRM},
        {"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2},
    };
    for (const auto& [name, sig] : cases) {
        SCOPED_TRACE(name);
        zurtest::TempDir dir;
        VendorEngine engine({"0", dir.file("vend.")});
        ASSERT_TRUE(engine.send(area()));
        ASSERT_EQ(engine.answer(), kZeroArea);
        kill(engine.pid(), sig);
        kill(engine.pid(), sig);
        expectStillServing(engine);
        EXPECT_TRUE(filesIn(dir.path()).empty());
        expectTermination(engine, "8");
    }
}

TEST(ZurvendTrap, SymbolicLinkInPlaceOfTheTrapFileIsNotFollowed) {
    zurtest::TempDir dir;
    VendorEngine engine({"0", dir.file("vend.")});
    ASSERT_TRUE(engine.send(area()));
    ASSERT_EQ(engine.answer(), kZeroArea);
    kill(engine.pid(), SIGURG);
    expectStillServing(engine);
    std::string file = theTrapFile(dir, engine.pid());
    ASSERT_FALSE(file.empty());

    // Someone replaces the trap file by a link to a file of the same user.
    const std::string victim = dir.file("victim");
    zurtest::writeFile(victim, "keep\n");
    ASSERT_EQ(unlink(file.c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), file.c_str()), 0);
    kill(engine.pid(), SIGURG);
    expectStillServing(engine);
    EXPECT_EQ(zurtest::readFile(victim), "keep\n");
    struct stat st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    expectTermination(engine, "9");
}

// The trap file's folder is vetted before the file is written: in a folder
// that every user may write without the sticky bit (or one reached through
// such a folder) no trap file is made and zurvend goes on serving; with the
// sticky bit the file is written.
TEST(ZurvendTrap, TrapFileFolderThatOthersCouldSwapGetsNoFile) {
    struct Case {
        const char* name;
        mode_t outer, inner;  // the folder given and the folder it lies in
        bool written;
    };
    const Case cases[] = {
        {"every user may write it", 0700, 0777, false},
        {"a folder on the way every user may write", 0777, 0755, false},
        {"sticky bit", 0700, 01777, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir dir;
        const std::string outer = dir.file("outer"), inner = outer + "/inner";
        ASSERT_EQ(mkdir(outer.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(inner.c_str(), 0700), 0);
        ASSERT_EQ(chmod(outer.c_str(), c.outer), 0);
        ASSERT_EQ(chmod(inner.c_str(), c.inner), 0);
        VendorEngine engine({"0", inner + "/vend."});
        ASSERT_TRUE(engine.send(area()));
        ASSERT_EQ(engine.answer(), kZeroArea);
        kill(engine.pid(), SIGURG);
        expectStillServing(engine);
        EXPECT_EQ(filesIn(inner).size(), c.written ? 1u : 0u);
        ASSERT_TRUE(engine.request("9"));
        EXPECT_EQ(engine.end().exitCode, 0);
    }
}

TEST(ZurvendTrap, PrefixIsCutTo255Characters) {
    zurtest::TempDir dir;
    std::string prefix = dir.path() + "/";
    prefix += std::string(300 - prefix.size(), 'p');
    VendorEngine engine({"0", prefix});
    ASSERT_TRUE(engine.send(area()));
    ASSERT_EQ(engine.answer(), kZeroArea);
    kill(engine.pid(), SIGURG);
    expectStillServing(engine);
    // The name is the prefix's first 255 characters: nothing more fits.
    std::string name = prefix.substr(0, 255);
    EXPECT_TRUE(zurtest::fileExists(name));
    EXPECT_EQ(filesIn(dir.path()).size(), 1u);
    if (zurtest::fileExists(name))
        expectWellFormed(name);
    ASSERT_TRUE(engine.request("9"));
    EXPECT_EQ(engine.end().exitCode, 0);
}

}  // namespace
