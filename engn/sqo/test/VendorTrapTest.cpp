// VendorTrapTest.cpp - signal dispositions and the on-demand trap record of zurvend, in its 32-bit build.
//
// The dispositions' flags and masks are not visible from outside the
// process, and nothing in zurvend calls zurvendDumpDiagnostics, so both are
// checked here in the test process itself.
#include "VendorTrap.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Puts the default action back for every signal the tables touch.
void restoreDefaults() {
    // The zeroed structure carries neither SA_SIGINFO nor SA_RESTART, so each signal goes back to
    // a plain default. Dispositions belong to the whole process: without this, handlers installed
    // by one test would stay in force for whatever runs after it.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    sigemptyset(&dfl.sa_mask);
    dfl.sa_handler = SIG_DFL;
    for (int sig : sigsToCatch)
        sigaction(sig, &dfl, nullptr);
    for (int sig : sigsToIgnore)
        sigaction(sig, &dfl, nullptr);
}

// Asks about the signals one by one, since POSIX has a call to clear a set but none to test for an
// empty one. Numbers start at 1 because 0 is no signal, and comparing with exactly 1 lets a -1 (a
// number the library rejects) count as absent.
bool maskIsEmpty(const sigset_t& mask) {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&mask, sig) == 1)
            return false;
    }
    return true;
}

TEST(ZurvendSignalTables, HoldTheListedSignalsInOrder) {
    // SIGABRT fills two rows, so the table is longer than the set of distinct signals. The loops
    // below index these arrays by the tables' own counts: a table that gains a row needs the same
    // row here.
    const int catchOrder[] = {SIGILL, SIGFPE, SIGTRAP, SIGBUS, SIGSEGV,
                              SIGABRT, SIGABRT, SIGTERM, SIGURG, SIGSYS};
    const int ignoreOrder[] = {SIGHUP, SIGINT, SIGALRM, SIGUSR1, SIGUSR2};
    for (int i = 0; i < VENDOR_SIGS_TO_CATCH_COUNT; ++i)
        EXPECT_EQ(sigsToCatch[i], catchOrder[i]) << "row " << i;
    for (int i = 0; i < VENDOR_SIGS_TO_IGNORE_COUNT; ++i)
        EXPECT_EQ(sigsToIgnore[i], ignoreOrder[i]) << "row " << i;
}

TEST(ZurvendSignalTables, AreInstalledWithInfoRestartAndAnEmptyMask) {
    zurvendInstallSignalHandlers();
    struct Case {
        const char* name;
        const int* signals;
        int count;
        bool caught;
    };
    const Case cases[] = {
        {"caught", sigsToCatch, VENDOR_SIGS_TO_CATCH_COUNT, true},
        {"ignored", sigsToIgnore, VENDOR_SIGS_TO_IGNORE_COUNT, false},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < c.count; ++i) {
            SCOPED_TRACE(std::string(c.name) + " signal " + std::to_string(c.signals[i]));
            struct sigaction now;
            // A null new action makes sigaction a pure query, so the check does not disturb what
            // was installed.
            ASSERT_EQ(sigaction(c.signals[i], nullptr, &now), 0);
            EXPECT_EQ(now.sa_flags & (SA_SIGINFO | SA_RESTART), SA_SIGINFO | SA_RESTART);
            EXPECT_TRUE(maskIsEmpty(now.sa_mask));
            if (c.caught)
                EXPECT_EQ(now.sa_sigaction, zurvendCodeTrapHandler);
            else
                EXPECT_EQ(now.sa_handler, SIG_IGN);
        }
    }
    restoreDefaults();
}

// The rows overwrite one buffer in turn, so their order matters: the empty prefix follows a longer
// one and shows that no old text survives. The 300-character row shows that the excess 45 are
// dropped and the prefix is not refused as a whole.
TEST(ZurvendTrapFilePath, KeepsAtMost255Characters) {
    const struct {
        const char* name;
        std::string prefix;
        std::string kept;
    } cases[] = {
        {"short prefix", "/tmp/vend.", "/tmp/vend."},
        {"empty prefix", "", ""},
        {"255 characters", std::string(255, 'a'), std::string(255, 'a')},
        {"300 characters", std::string(300, 'b'), std::string(255, 'b')},
    };
    for (const auto& c : cases) {
        zurvendSetTrapFilePath(c.prefix.c_str());
        EXPECT_EQ(std::string(cTrapFilePath), c.kept) << c.name;
    }
}

TEST(ZurvendDumpDiagnostics, WritesARecordAndLeavesTheDispositionAlone) {
    const char* base = getenv("TMPDIR");
    std::string dirTemplate = std::string(base && *base ? base : "/tmp") + "/zurvendtrap.XXXXXX";
    // mkdtemp replaces the six X characters in place, so the string is handed over as writable
    // memory and copied once the real name is in it.
    ASSERT_NE(mkdtemp(dirTemplate.data()), nullptr);
    const std::string dir = dirTemplate;
    zurvendSetTrapFilePath((dir + "/vend.").c_str());

    zurvendInstallSignalHandlers();
    // Called as plain functions with null information and context, so no signal is raised. Both
    // calls run in one thread of one process, hence one file name, and the second record must join
    // the first there. SIGUSR1 is in the ignore table, which shows that a record does not depend
    // on the signal being caught.
    zurvendDumpDiagnostics(SIGSEGV, nullptr, nullptr);
    zurvendDumpDiagnostics(SIGUSR1, nullptr, nullptr);
    struct sigaction now;
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &now), 0);
    EXPECT_EQ(now.sa_sigaction, zurvendCodeTrapHandler);
    restoreDefaults();

    char name[512];
    std::snprintf(name, sizeof name, "%s/vend.%u.%u.000.trap.txt", dir.c_str(),
                  static_cast<unsigned>(getpid()), static_cast<unsigned>(pthread_self()));
    std::ifstream in(name);
    ASSERT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    EXPECT_NE(content.find("<ZURTrapFile version=\"1.0\">\n<Trap>\n<Header>\n"), std::string::npos);
    EXPECT_NE(content.find("Process name: zurvend_ZURNAME\nSignal #11\n"), std::string::npos);
    EXPECT_NE(content.find("Process name: zurvend_ZURNAME\nSignal #10\n"), std::string::npos);
    const std::string end = "</Trap>\n</ZURTrapFile>\n";
    ASSERT_GE(content.size(), end.size());
    EXPECT_EQ(content.substr(content.size() - end.size()), end);
    std::filesystem::remove_all(dir);
}

// A trap file of this process's name already there, this user's own but
// readable by others (an earlier build's, a process id used again), with a
// descriptor held open on it: the record goes into a file made afresh at
// 0600 that holds the earlier content, and the held descriptor reads
// nothing of it.
TEST(ZurvendDumpDiagnostics, AWiderOwnTrapFileIsMadeAfreshNotAppendedTo) {
    const char* base = getenv("TMPDIR");
    std::string dirTemplate = std::string(base && *base ? base : "/tmp") + "/zurvendtrap.XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate.data()), nullptr);
    const std::string dir = dirTemplate;
    zurvendSetTrapFilePath((dir + "/vend.").c_str());
    char name[512];
    std::snprintf(name, sizeof name, "%s/vend.%u.%u.000.trap.txt", dir.c_str(),
                  static_cast<unsigned>(getpid()), static_cast<unsigned>(pthread_self()));
    const std::string earlier = "an earlier record\n";
    {
        std::ofstream out(name);
        out << earlier;
    }
    // Sets the mode outright, because the umask may have made the file narrower than 0644, and
    // then the case under test would not arise.
    ASSERT_EQ(chmod(name, 0644), 0);
    const int held = open(name, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    char buffer[4096];
    // Moves the held descriptor to the end of the 18 bytes. A later read of 0 then means that
    // nothing was added to this same file.
    ASSERT_EQ(read(held, buffer, sizeof buffer), static_cast<ssize_t>(earlier.size()));

    zurvendDumpDiagnostics(SIGUSR1, nullptr, nullptr);

    EXPECT_EQ(read(held, buffer, sizeof buffer), 0) << "the held descriptor reads the new record";
    struct stat heldStat {}, nameStat {};
    ASSERT_EQ(fstat(held, &heldStat), 0);
    ASSERT_EQ(stat(name, &nameStat), 0);
    EXPECT_EQ(heldStat.st_size, static_cast<off_t>(earlier.size()));
    // The open descriptor keeps the old file's inode in use, so its number cannot be given to the
    // new file and unequal numbers prove two files.
    EXPECT_NE(heldStat.st_ino, nameStat.st_ino);
    EXPECT_EQ(nameStat.st_mode & 07777, 0600u);
    close(held);
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    EXPECT_EQ(content.substr(0, earlier.size()), earlier);
    EXPECT_NE(content.find("Process name: zurvend_ZURNAME\nSignal #10\n"), std::string::npos) << content;
    std::filesystem::remove_all(dir);
}

}  // namespace
