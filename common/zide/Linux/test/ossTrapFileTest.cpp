// ossTrapFileTest.cpp - the XML trap-file writer, built 64-bit and 32-bit.
//
// The main cases fork a child that dereferences a bad pointer: its SIGSEGV
// handler writes a trap record framed as the programs frame it (root element,
// "Trap" and "Header" around dump) and lets the signal end the process.  The
// resulting file must be accepted by xmllint.  The program exports its
// symbols so that the stack trace can name the faulting function.
#include "ossTrapFile.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ossString.h"

// --- the faulting child ----------------------------------------------------

static char g_trapPath[512];

// Writes one record the way the vendor process host does.
extern "C" void zideTrapTestHandler(int signal, siginfo_t* info, void* context)
{
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(signal, &dfl, nullptr);
    OSSTrapFile trap;
    if (trap.open(g_trapPath, 0x10u) == 0) {
        trap.seekToEnd();
        if (trap.writeXMLProlog()) {
            trap.fwrite("<%s %s>\n", "ZURTrapFile", "version=\"1.0\"");
        }
        trap.fwrite("<%s>\n", "Trap");
        trap.fwrite("<%s>\n", "Header");
        trap.fwrite("Process name: %s\n", "zideTrapTest");
        trap.initialize(signal, info, context, "zideTrapTest");
        trap.dump(OSS_TRAP_ALL_SECTIONS, signal, info, context);
        trap.fwrite("</%s>\n", "Trap");
        trap.fwrite("</%s>\n", "ZURTrapFile");
        trap.close();
    }
}

extern "C" __attribute__((noinline)) void zideTrapTestTouch()
{
    __asm__ volatile("" ::: "memory");
}

// Makes a call before it faults, so that it keeps a frame of its own (the
// compiler leaves frame-less leaf functions without one).
extern "C" __attribute__((noinline)) int zideTrapTestFaultingFunction(volatile int* bad)
{
    zideTrapTestTouch();
    return *bad + 1;
}

extern "C" __attribute__((noinline)) int zideTrapTestCaller()
{
    int r = zideTrapTestFaultingFunction(reinterpret_cast<volatile int*>(0x10));
    __asm__ volatile("" ::: "memory");
    return r;
}

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// A private directory for one test, removed with its files.
class ScratchDir {
public:
    ScratchDir()
    {
        char tmpl[] = "/tmp/ossTrapFileTest.XXXXXX";
        const char* made = mkdtemp(tmpl);
        path_ = made != nullptr ? made : "";
    }
    ~ScratchDir()
    {
        std::string command = "rm -rf '" + path_ + "'";
        if (system(command.c_str()) != 0) {
            // Left behind in /tmp.
        }
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Forks a child that installs the trap handler and faults.  Returns the
// signal that ended it.
int faultInChild(const std::string& trapPath)
{
    pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_DUMPABLE, 0);  // no core file
        ossSnprintf(g_trapPath, sizeof g_trapPath, "%s", trapPath.c_str());
        setenv("ZIDE_TRAP_TEST_VALUE", "a]]>b <&> c]]>", 1);
        setenv("ZIDE_LINUX_STACK_DUMP", "1", 1);  // adds the raw stack words
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_sigaction = zideTrapTestHandler;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, nullptr);
        zideTrapTestCaller();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

bool xmllintAccepts(const std::string& path)
{
    std::string command = "xmllint --noout '" + path + "' 2>&1";
    return system(command.c_str()) == 0;
}

std::string xpath(const std::string& path, const std::string& expression)
{
    std::string command = "xmllint --xpath '" + expression + "' '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    for (size_t got; pipe != nullptr && (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, got);
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return out;
}

// --- a trap from a real fault ---------------------------------------------

TEST(OssTrapFile, FaultingChildWritesAValidTrapFile)
{
    ScratchDir dir;
    const std::string path = dir.file("child.trap.txt");
    ASSERT_EQ(faultInChild(path), SIGSEGV);
    const std::string text = readAll(path);
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(xmllintAccepts(path)) << text;
    EXPECT_EQ(text.rfind(OSS_TRAP_PROLOG, 0), 0u);

    EXPECT_NE(text.find("Signal #11\n"), std::string::npos);
    EXPECT_NE(text.find("uname: S:Linux R:"), std::string::npos);
    EXPECT_NE(text.find("process id: "), std::string::npos);
    EXPECT_NE(text.find("</Header>\n<SignalDetails>\n<Siginfo_t length=\"128\">\n"),
              std::string::npos);
    const int width = static_cast<int>(2 * sizeof(void*));
    char line[160];
    snprintf(line, sizeof line,
             "Signal #11 (SIGSEGV): si_addr is 0x%0*X, si_code is 0x00000001 "
             "(SEGV_MAPERR:Address not mapped to object.)\n",
             width, 0x10);
    EXPECT_NE(text.find(line), std::string::npos) << text;
#if defined(ZUR_BUILD_32)
    EXPECT_NE(text.find("<Registers>\nEAX "), std::string::npos);
    EXPECT_NE(text.find("\nEIP "), std::string::npos);
#else
    EXPECT_NE(text.find("<Registers>\nRAX "), std::string::npos);
    EXPECT_NE(text.find("  R15 "), std::string::npos);
    EXPECT_NE(text.find("\nRIP "), std::string::npos);
#endif
    // The trace names the faulting function first, then its caller.
    const std::string trace = xpath(path, "string(//Trap[1]/StackTrace)");
    const size_t faulting = trace.find(" zideTrapTestFaultingFunction + 0x");
    const size_t caller = trace.find(" zideTrapTestCaller + 0x");
    EXPECT_NE(faulting, std::string::npos) << trace;
    EXPECT_NE(caller, std::string::npos) << trace;
    EXPECT_LT(faulting, caller);
    EXPECT_NE(text.find("<POFDisassembly>\n zideTrapTestFaultingFunction + 0x"),
              std::string::npos);
    EXPECT_NE(text.find("<ResourceLimits>\nData seg top [sbrk(0)] = 0x"), std::string::npos);
    EXPECT_NE(text.find("</StackTrace>\n"), std::string::npos);
    EXPECT_NE(text.find("------------------------------------------\nlocation  contents  offset\n"),
              std::string::npos)
        << "raw stack words with ZIDE_LINUX_STACK_DUMP set";
    EXPECT_NE(xpath(path, "string(//Trap[1]/ProcessObjects)").find("[stack]"),
              std::string::npos);
    EXPECT_EQ(countOf(xpath(path, "string(//Trap[1]/SignalHandlers)"), " \t: "), 17u);
    EXPECT_NE(text.find("\t SIGSEGV \t: default\n"), std::string::npos)
        << "the handler reset the action before writing";
    // The environment survives escaping: "]]>" inside the CDATA section.
    EXPECT_NE(xpath(path, "string(//Trap[1]/EnvironmentVariables)")
                  .find("ZIDE_TRAP_TEST_VALUE=a]]>b <&> c]]>\n"),
              std::string::npos);
    EXPECT_EQ(xpath(path, "string(//Trap[1]/Header)").find("Process name: zideTrapTest\n"), 1u);
}

TEST(OssTrapFile, SecondTrapAddsASecondRecordUnderTheSameRoot)
{
    ScratchDir dir;
    const std::string path = dir.file("twice.trap.txt");
    ASSERT_EQ(faultInChild(path), SIGSEGV);
    ASSERT_EQ(faultInChild(path), SIGSEGV);
    EXPECT_TRUE(xmllintAccepts(path));
    EXPECT_EQ(xpath(path, "count(/ZURTrapFile/Trap)"), "2\n");
    const std::string text = readAll(path);
    EXPECT_EQ(countOf(text, OSS_TRAP_PROLOG), 1u);
    EXPECT_EQ(countOf(text, "</ZURTrapFile>"), 1u);
}

TEST(OssTrapFile, CreatedPrivateAndNeverThroughALink)
{
    ScratchDir dir;
    const mode_t oldMask = umask(022);
    OSSTrapFile trap;
    ASSERT_EQ(trap.open(dir.file("new.trap").c_str(), 0x10u), 0);
    trap.close();
    struct stat st;
    ASSERT_EQ(lstat(dir.file("new.trap").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    umask(oldMask);

    const std::string target = dir.file("target");
    ASSERT_EQ(symlink(target.c_str(), dir.file("link.trap").c_str()), 0);
    OSSTrapFile linked;
    EXPECT_EQ(linked.open(dir.file("link.trap").c_str(), 0x10ul), ELOOP);
    EXPECT_EQ(linked.open(dir.file("link.trap").c_str(), 0x10), ELOOP) << "an int constant";
    EXPECT_NE(access(target.c_str(), F_OK), 0);
}

// --- the prolog ----------------------------------------------------------

TEST(OssTrapFile, PrologPositioningTable)
{
    const std::string prolog = OSS_TRAP_PROLOG;
    const std::string oneRecord = prolog + "<Root>\n<Trap>\n</Trap>\n</Root>\n";
    struct Case {
        const char* name;
        std::string content;
        bool answer;
        int64_t position;  // expected offset afterwards
        std::string after;  // content after writing "X" at that offset
    };
    const Case cases[] = {
        {"empty file gets the prolog", "", true, static_cast<int64_t>(prolog.size()),
         prolog + "X"},
        {"a record file is positioned on the root end tag", oneRecord, false,
         static_cast<int64_t>(oneRecord.size() - 8),
         prolog + "<Root>\n<Trap>\n</Trap>\nX/Root>\n"},
        {"a foreign file is positioned at its end", "plain text\n", false, 11, "plain text\nX"},
        {"prolog without an end tag in its tail", prolog + std::string(200, 'z'), false,
         static_cast<int64_t>(prolog.size() + 200), prolog + std::string(200, 'z') + "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir.file("t");
        writeAll(path, c.content);
        OSSTrapFile trap;
        ASSERT_EQ(trap.open(path.c_str(), 0x10u), 0);
        trap.seekToEnd();
        EXPECT_EQ(trap.writeXMLProlog(), c.answer);
        EXPECT_EQ(trap.getCurrentOffset().offset, c.position);
        trap.write("X", 1);
        trap.close();
        EXPECT_EQ(readAll(path), c.after);
    }
}

// --- sections ------------------------------------------------------------

std::string dumpToString(unsigned int flags, int signal, siginfo_t* info, void* context)
{
    ScratchDir dir;
    const std::string path = dir.file("d");
    OSSTrapFile trap;
    if (trap.open(path.c_str(), 0x10u) != 0) {
        return "open failed";
    }
    trap.dump(flags, signal, info, context);
    trap.close();
    return readAll(path);
}

TEST(OssTrapFile, FlagsZeroWriteOnlyTheStackTrace)
{
    const std::string text = dumpToString(0, 11, nullptr, nullptr);
    EXPECT_EQ(text.rfind("<StackTrace>\n--Frame--- ------Function + Offset------\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 14), "</StackTrace>\n");
    EXPECT_EQ(countOf(text, "<"), 2u) << text;
}

TEST(OssTrapFile, SignalDetailLines)
{
    struct Case {
        const char* name;
        int signal;
        int code;
        uintptr_t address;
        const char* line;
    };
    const int width = static_cast<int>(2 * sizeof(void*));
    char segv[200];
    snprintf(segv, sizeof segv,
             "Signal #11 (SIGSEGV): si_addr is 0x%0*X, si_code is 0x00000001 "
             "(SEGV_MAPERR:Address not mapped to object.)\n",
             width, 0);
    const Case cases[] = {
        {"fault with a code name", 11, 1, 0, segv},
        {"SIGTERM sent by kill", 15, 0, 0,
         "Signal #15 (SIGTERM); si_code: 0 (SI_USER:Sent by kill, sigsend, raise.)\n"},
        {"a signal without a name or code name", 16, 7, 0, "Signal #16 (unknown signal name); si_code: 7\n"},
        {"SIGCHLD", 17, 1, 0,
         "Signal #17 (SIGCHLD); si_code: 1 (CLD_EXITED:Child has exited.) ; child_pid 0 ; "
         "status 0x00000000\n"},
        {"SIGINT from the kernel", 2, 128, 0,
         "Signal #2 (SIGINT): si_code is 128 (SI_KERNEL:Send by kernel.) si_pid is 0, si_uid is "
         "0, si_value is 00000000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        siginfo_t info;
        memset(&info, 0, sizeof info);
        info.si_signo = c.signal;
        info.si_code = c.code;
        info.si_addr = reinterpret_cast<void*>(c.address);
        const std::string text = dumpToString(OSS_TRAP_SIGNAL_DETAILS, c.signal, &info, nullptr);
        EXPECT_NE(text.find(std::string("</Siginfo_t>\n") + c.line + "</SignalDetails>\n"),
                  std::string::npos)
            << text;
    }
    // A siginfo address of 256 or below counts as absent.
    const std::string none = dumpToString(OSS_TRAP_SIGNAL_DETAILS, 11,
                                          reinterpret_cast<siginfo_t*>(0x100), nullptr);
    EXPECT_EQ(none.find("SignalDetails"), std::string::npos);
}

TEST(OssTrapFile, RegistersWithoutContext)
{
    const std::string text = dumpToString(OSS_TRAP_REGISTERS, 11, nullptr, nullptr);
    EXPECT_EQ(text.rfind("<Registers>\n\nUnable to dump registers\n</Registers>\n", 0), 0u);
}

TEST(OssTrapFile, SignalHandlersListSeventeenSignals)
{
    const std::string text = dumpToString(OSS_TRAP_SIGNAL_HANDLERS, 0, nullptr, nullptr);
    const size_t start = text.find("<SignalHandlers>\n");
    const size_t end = text.find("</SignalHandlers>\n");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string body = text.substr(start + 17, end - start - 17);
    EXPECT_EQ(countOf(body, "\n"), 17u) << body;
    EXPECT_EQ(body.rfind("\t SIGABRT \t: ", 0), 0u);
}

}  // namespace

// A write that fails in the middle of a trap record is kept though the
// writes after it go through: the record has a gap, and firstWriteError
// says so with the first failure's errno.  The sections' writes count, the
// process objects (the maps copied through their own writer) among them.
// The file here is a pipe that is full while the section is written (its
// writes fail with EAGAIN) and emptied before the end tag.
TEST(OssTrapFile, AWriteThatFailedMidwayIsKeptThoughLaterWritesGoThrough)
{
    const struct {
        const char* name;
        unsigned int flags;
        bool mapsAlone;  // the maps' own writer, without the section around it
    } cases[] = {{"process objects", OSS_TRAP_PROCESS_OBJECTS, false},
                 {"the maps alone", 0, true},
                 {"signal handlers", OSS_TRAP_SIGNAL_HANDLERS, false},
                 {"no section", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
        OSSTrapFile trap;
        trap.setFileHandle(fds[1]);
        EXPECT_EQ(trap.write("<Trap>\n", 0), 0);
        char block[4096] = {};
        while (::write(fds[1], block, sizeof block) > 0) {
        }
        while (::write(fds[1], block, 1) == 1) {
        }
        if (c.mapsAlone) {
            ossReadWriteProcPidMaps(&trap);
        } else if (c.flags != 0) {
            trap.dump(c.flags, SIGSEGV, nullptr, nullptr);
        } else {
            EXPECT_EQ(trap.write("<Header>\n", 0), EAGAIN);
        }
        while (::read(fds[0], block, sizeof block) > 0) {
        }
        EXPECT_EQ(trap.write("</Trap>\n", 0), 0);
        EXPECT_EQ(trap.firstWriteError(), EAGAIN);
        trap.setFileHandle(fds[1]);
        EXPECT_EQ(trap.firstWriteError(), 0) << "a descriptor adopted anew begins without a failure";
        ::close(fds[0]);
        ::close(fds[1]);
    }
}

// Only the process-objects section writes through a writer of its own: a
// dump of it alone into a file that takes every write has no failure.
TEST(OssTrapFile, ProcessObjectsIntoAWholeFileHaveNoWriteError)
{
    ScratchDir dir;
    const std::string path = dir.file("objects.trap");
    OSSTrapFile trap;
    ASSERT_EQ(trap.open(path.c_str(), OSS_PRIMITIVE_OPEN_WRITE | OSS_PRIMITIVE_OPEN_CREATE), 0);
    trap.dump(OSS_TRAP_PROCESS_OBJECTS, SIGSEGV, nullptr, nullptr);
    EXPECT_EQ(trap.firstWriteError(), 0);
    trap.close();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("<ProcessObjects>\n"), std::string::npos);
}
