// KivloadSwapTest.cpp - refreshes while another user renames the run's files
// in the apply path.
//
// Root runs kivload; a child as uid 65534 (in the folder's group where the
// case gives the folder to that group) renames the run's IXF data file in a
// loop: it keeps a copy of one refresh under another name and renames that
// copy back over the data file of a later refresh, between the export and
// the load.  The source gains a row before every refresh, so an older copy
// holds fewer rows than the source.  Whatever the timing, a refresh either
// is refused (the folder, or a file that is not the one it wrote) or ends
// with 0 and exactly the source's rows in the target; it never reports
// success over an older copy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "KivloadRunEnv.h"

namespace kivloadtest {
namespace {

constexpr uid_t kAttacker = 65534;
constexpr int kRefreshes = 8;
// The attacker stops at the latest after this many seconds (or when the
// test says so): a bound, not a timing the test depends on.
constexpr int kAttackSeconds = 300;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// How often text occurs in the file at path (0 when it cannot be read).
int occurrences(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        return 0;
    std::string content;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        content.append(buffer, n);
    std::fclose(f);
    int count = 0;
    for (size_t at = 0; (at = content.find(text, at)) != std::string::npos; at += text.size())
        ++count;
    return count;
}

// The attacker: as uid 65534, watches the run's message file; each time an
// export has ended it either renames the fresh data file away to keep it
// (that refresh loses its file) or, holding such a copy of an earlier
// refresh, renames the copy over the fresh data file before the load or
// import reads it.  Until stop appears; writes the number of renames that
// succeeded to report and ends.
pid_t startAttacker(const std::string& folder, gid_t gid, int report) {
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const std::string data = folder + "/KIVADEMOQUALDEMOSETCNTL.IXF";
    const std::string kept = folder + "/kept.ixf";
    const std::string stop = folder + "/stop";
    const std::string messages = folder + "/kivloadDEMOQUAL.msg";
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(kAttacker) != 0)
        _exit(2);
    long renames = 0;
    int exportsSeen = 0;
    const time_t end = time(nullptr) + kAttackSeconds;
    while (access(stop.c_str(), F_OK) != 0 && time(nullptr) < end) {
        const int exports = occurrences(messages, " Export successful");
        if (exports > exportsSeen) {
            exportsSeen = exports;
            struct stat st;
            const bool haveCopy = lstat(kept.c_str(), &st) == 0;
            if (rename(haveCopy ? kept.c_str() : data.c_str(), haveCopy ? data.c_str() : kept.c_str()) == 0)
                ++renames;
        }
        sched_yield();
    }
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%ld", renames);
    if (write(report, text, static_cast<size_t>(n)) != n)
        _exit(3);
    _exit(0);
}

struct SwapCase {
    const char* name;
    mode_t mode;         // of the apply path
    bool groupOfAttacker;  // the apply path's group is the attacker's
    bool refused;        // the folder is refused before any file is made
    bool attackerRenames;  // the attacker can rename the run's files there
};

const SwapCase kCases[] = {
    {"every user writes, no sticky bit (0777)", 0777, false, true, false},
    {"every user writes, sticky bit (1777)", 01777, false, false, false},
    {"its group writes, the attacker in the group (0770)", 0770, true, false, true},
};

TEST(KivloadSwap, AnotherUsersRenamesNeverGiveSuccessOverAnOlderCopy) {
    ZUR_SKIP_UNLESS_ROOT();
    KivloadRunEnv env;
    int nextId = 1000;
    for (const SwapCase& c : kCases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir dir;
        const std::string folder = dir.path();
        ASSERT_EQ(chown(folder.c_str(), 0, c.groupOfAttacker ? kAttacker : 0), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t attacker = startAttacker(folder, kAttacker, pipeFds[1]);
        ASSERT_GT(attacker, 0);
        close(pipeFds[1]);

        int succeeded = 0;
        for (int run = 0; run < kRefreshes; ++run) {
            SCOPED_TRACE("refresh " + std::to_string(run));
            env.sql("SRC", "INSERT INTO DEMO.ITEMS (ID, NAME, NOTE) VALUES (" + std::to_string(nextId++) +
                               ", 'added', 'a note that goes to a LOB file')");
            KivloadArgs a = env.args();
            a.applyPath = folder;
            a.loadxType = run % 2 == 0 ? "4" : "5";
            zurtest::ProcessOptions o;
            o.env["ZUR_INSTANCE"] = env.instancePath();
            o.workDir = folder;
            const zurtest::ProcessResult r = zurtest::runProcess(a.commandLine(), o);
            const std::string msgFile = folder + "/kivloadDEMOQUAL.msg";
            const std::string messages = zurtest::fileExists(msgFile) ? zurtest::readFile(msgFile) : "";
            const std::string source =
                env.rows("SRC", std::string("SELECT ") + kItemColumns + " FROM DEMO.ITEMS ORDER BY ID");
            const std::string target =
                env.rows("TGT", std::string("SELECT ") + kItemColumns + " FROM DEMOTGT.ITEMS ORDER BY ID");
            if (c.refused) {
                EXPECT_EQ(r.exitCode, 98) << r.err;
                EXPECT_TRUE(contains(r.err, "  ERR: The apply path cannot be used: the folder " + folder +
                                                "/ is refused: every user may write it and it has no sticky "
                                                "bit (mode 0777)\n"))
                    << r.err;
                EXPECT_EQ(messages, "");
                EXPECT_FALSE(zurtest::fileExists(folder + "/KIVADEMOQUALDEMOSETCNTL.IXF"));
                continue;
            }
            if (r.exitCode == 0) {
                ++succeeded;
                // Success is only ever exactly the source.
                EXPECT_EQ(target, source) << messages;
                continue;
            }
            // A failure names the swapped file.
            EXPECT_TRUE(r.exitCode == 107 || r.exitCode == 108 || r.exitCode == 109) << r.exitCode << messages;
            EXPECT_TRUE(contains(messages, "  ERR: A file is not the file that this run wrote (") ||
                        contains(messages, "  ERR: A file was replaced or changed during the "))
                << messages;
            EXPECT_FALSE(c.refused || !c.attackerRenames) << messages;
        }

        zurtest::writeFile(folder + "/stop", "");
        int status = 0;
        ASSERT_EQ(waitpid(attacker, &status, 0), attacker);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        char text[32] = "";
        const ssize_t n = read(pipeFds[0], text, sizeof text - 1);
        close(pipeFds[0]);
        const long renames = n > 0 ? std::stol(std::string(text, static_cast<size_t>(n))) : -1;
        if (c.attackerRenames) {
            EXPECT_GT(renames, 0);  // the attack ran
        } else {
            EXPECT_EQ(renames, 0);  // the sticky bit (or the refusal) left it nothing to rename
            if (!c.refused) {
                EXPECT_EQ(succeeded, kRefreshes);
            }
        }
    }
}

// The apply path is root's own folder, but a folder on its way lets others
// swap the whole apply path for a folder of theirs between the vet and the
// reads (its parent every user may write without the sticky bit), or the
// path passes through another user's link: the refresh is refused before
// any file is read or made (98), naming what was refused on the way.
TEST(KivloadSwap, AnApplyPathThatOthersMaySwapOnItsWayIsRefused) {
    ZUR_SKIP_UNLESS_ROOT();
    KivloadRunEnv env;
    struct Case {
        const char* name;
        const char* apply;  // below the case's folder
        const char* via;
        std::string reason;
    };
    const Case cases[] = {
        {"its parent every user may write (0777)", "open/apply", "open",
         "every user may write it and it has no sticky bit (mode 0777)"},
        {"another user's link on its way", "sticky/mid/own", "sticky/mid",
         "it is a symbolic link of another user (uid 65534)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        for (const auto& [folder, mode] : std::vector<std::pair<std::string, mode_t>>{
                 {"open", 0777}, {"open/apply", 0755}, {"sticky", 01777}, {"own", 0755}}) {
            ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0700), 0);
            ASSERT_EQ(chmod(dir.file(folder).c_str(), mode), 0);
        }
        ASSERT_EQ(zurtest::plantLinkAsOtherUser(dir.file("sticky/mid"), dir.path()), 0);
        // What another user would have root read there.
        zurtest::writeFile(dir.file(std::string(c.apply) + "/kivload.ini"), "[COMMON]\ncommit_count = 7\n;\n");
        KivloadArgs a = env.args();
        a.applyPath = dir.file(c.apply);
        a.loadxType = "4";
        zurtest::ProcessOptions o;
        o.env["ZUR_INSTANCE"] = env.instancePath();
        o.workDir = "/";
        const zurtest::ProcessResult r = zurtest::runProcess(a.commandLine(), o);
        EXPECT_EQ(r.exitCode, 98) << r.err;
        EXPECT_TRUE(contains(r.err, "  ERR: The apply path cannot be used: the folder " + a.applyPath +
                                        "/ is refused: its path passes through " + dir.file(c.via) + ": " +
                                        c.reason + "\n"))
            << r.err;
        for (const char* made : {"kivloadDEMOQUAL.msg", "kivloadDEMOQUAL.trc", "KIVADEMOQUALDEMOSETCNTL.IXF"})
            EXPECT_FALSE(zurtest::fileExists(dir.file(std::string(c.apply) + "/" + made))) << made;
    }
}

// A refresh with the folder exchange library preloaded: folders (or files)
// a and b exchanged right after kivload's checkth check by name of the file
// after, and back after the next open of the data file ("" for none).
zurtest::ProcessResult runExchanging(KivloadRunEnv& env, const KivloadArgs& a, const std::string& first,
                                     const std::string& second, const std::string& after, int check,
                                     const std::string& back) {
    return env.run(a.commandLine(), "/",
                   {{"LD_PRELOAD", zurtest::buildPath("testing/libzur_folder_exchange.so")},
                    {"ZUR_TEST_EXCHANGE_A", first},
                    {"ZUR_TEST_EXCHANGE_B", second},
                    {"ZUR_TEST_EXCHANGE_AFTER", after},
                    {"ZUR_TEST_EXCHANGE_AFTER_CHECK", std::to_string(check)},
                    {"ZUR_TEST_EXCHANGE_BACK", back}});
}

// The apply path is root's own 0755 folder, in a folder that its group may
// write without the sticky bit (the group of uid 65534).  A member of the
// group keeps the data file of an earlier refresh in a folder of its own
// and exchanges the whole apply folder for it right after kivload's checks
// by name before the load (the last of them is of the LOB file, which the
// load then reads from root's folder again), and back once the load opened
// the data file:
// root's files are never renamed, so no check of them could see it.  The
// refresh is refused before any file is read or made (98), naming the
// folder above; the exchange never happens and the target keeps its rows.
// The apply folder itself may be one its group may write, and a folder
// above with the sticky bit is accepted: those refreshes load the source.
TEST(KivloadSwap, AnApplyFolderInAFolderItsGroupMayWriteIsRefused) {
    ZUR_SKIP_UNLESS_ROOT();
    KivloadRunEnv env;
    zurtest::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);

    // The earlier refresh's data file, taken out of the run right after the
    // export (its first check by name) into the member's folder.
    const std::string kept = dir.file("kept");
    ASSERT_EQ(mkdir(kept.c_str(), 0755), 0);
    const std::string keptFile = kept + "/KIVADEMOQUALDEMOSETCNTL.IXF";
    zurtest::writeFile(keptFile, "");
    KivloadArgs a = env.args();
    a.loadxType = "4";
    (void)runExchanging(env, a, env.applyFile("KIVADEMOQUALDEMOSETCNTL.IXF"), keptFile, "KIVADEMOQUALDEMOSETCNTL.IXF", 1,
                        "");
    ASSERT_GT(zurtest::readFile(keptFile).size(), 1000u) << "no data file was kept";
    const std::string select = std::string("SELECT ") + kItemColumns + " FROM DEMO.ITEMS ORDER BY ID";
    const std::string older = env.rows("SRC", select);
    ASSERT_EQ(std::system(("chown -R 65534:65534 '" + kept + "'").c_str()), 0);

    struct Case {
        const char* name;
        mode_t parentMode, applyMode;
        bool exchanged;  // the member exchanges the apply folder for its own
        int exitCode;
    };
    const Case cases[] = {
        {"its parent its group may write (0775), exchanged", 0775, 0755, true, 98},
        {"its parent has the sticky bit (1775)", 01775, 0755, false, 0},
        {"the apply folder its group may write (0775)", 0755, 0775, false, 0},
    };
    int nextId = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.sql("SRC", "INSERT INTO DEMO.ITEMS (ID, NAME, NOTE) VALUES (" + std::to_string(nextId++) +
                           ", 'added', 'a row the kept file lacks')");
        const std::string source = env.rows("SRC", select);
        ASSERT_NE(source, older);
        const std::string target = std::string("SELECT ") + kItemColumns + " FROM DEMOTGT.ITEMS ORDER BY ID";
        const std::string targetBefore = env.rows("TGT", target);
        const std::string parent = dir.file(std::string("p") + std::to_string(nextId));
        const std::string apply = parent + "/apply";
        for (const auto& [folder, mode] : {std::pair{parent, c.parentMode}, std::pair{apply, c.applyMode}}) {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(chown(folder.c_str(), 0, kAttacker), 0);
            ASSERT_EQ(chmod(folder.c_str(), mode), 0);
        }
        const std::string fake = parent + "/fake";
        ASSERT_EQ(rename(kept.c_str(), fake.c_str()), 0);
        KivloadArgs run = env.args();
        run.applyPath = apply;
        run.loadxType = "4";
        const zurtest::ProcessResult r =
            c.exchanged ? runExchanging(env, run, apply, fake, "KIVLOBDEMOQUALDEMOSETCNTL_0.001", 2,
                                        "KIVADEMOQUALDEMOSETCNTL.IXF")
                        : env.run(run.commandLine(), "/");
        struct stat st;
        // Where the exchange was made and not undone, root's folder is put back.
        if (stat(apply.c_str(), &st) == 0 && st.st_uid == kAttacker)
            (void)syscall(SYS_renameat2, AT_FDCWD, apply.c_str(), AT_FDCWD, fake.c_str(), 2 /* RENAME_EXCHANGE */);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_FALSE(env.rows("TGT", target) == older) << "the kept file's rows were loaded";
        ASSERT_EQ(stat(fake.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kAttacker) << "the member's folder was exchanged in";
        if (c.exitCode == 98) {
            EXPECT_TRUE(contains(r.err, "  ERR: The apply path cannot be used: the folder " + apply +
                                            "/ is refused: its path passes through " + parent +
                                            ": its group may write it and it has no sticky bit (mode 0775)\n"))
                << r.err;
            EXPECT_TRUE(env.rows("TGT", target) == targetBefore) << "the target was loaded";
            for (const char* made : {"kivloadDEMOQUAL.msg", "kivloadDEMOQUAL.trc", "KIVADEMOQUALDEMOSETCNTL.IXF"})
                EXPECT_FALSE(zurtest::fileExists(apply + "/" + made)) << made;
        } else {
            EXPECT_TRUE(env.rows("TGT", target) == source) << "the target is not the source";
        }
        ASSERT_EQ(rename(fake.c_str(), kept.c_str()), 0);
    }
}

}  // namespace
}  // namespace kivloadtest
