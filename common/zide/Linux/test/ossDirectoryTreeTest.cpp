// ossDirectoryTreeTest.cpp - creating, copying and deleting directory trees
// on real folders, links and permissions, with the log records of failures.
// Cases that need permission checks run in a child acting as an
// unprivileged user (root passes every check).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZurTest.h"
#include "ecf.h"
#include "ossDirectory.h"
#include "ossFileTestEnv.h"
#include "ossPath.h"

namespace {

using osstest::FileEnv;
using osstest::kNobody;
using osstest::kVersion;
using Probes = std::vector<std::pair<std::string, uint32_t>>;

// Uses lstat, so a link gives its own mode and not that of its target. The mask 07777 drops the
// file type and keeps the permission, setuid, setgid and sticky bits. A missing entry gives 0,
// which lets a table row state "must not exist" as mode 0.
mode_t modeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A dangling link counts as existing because lstat does not follow it, so a link left behind by a
// copy or delete is noticed. Every lstat failure reads as false, not just a missing entry.
bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Runs body in a child that acts as the unprivileged user; returns body's
// result (100 when the user could not be taken).
int asNobody(const std::function<int()>& body)
{
    return zurtest::runInChild([&]() {
        // The group has to change first: once setuid has given up root, the process may no longer
        // change its group. A run that is not root skips both calls and body runs as the current
        // user.
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            return 100;
        }
        return body();
    });
}

// A folder that the unprivileged user may write into.
std::string openFolder(const FileEnv& env, const std::string& name)
{
    const std::string path = env.file(name);
    mkdir(path.c_str(), 0777);
    // mkdir cuts its mode by the process mask, so 0777 under mask 022 would come out as 0755.
    // chmod is not subject to the mask and opens the folder fully.
    chmod(path.c_str(), 0777);
    return path;
}

EcfErrorCode create(const std::string& path, uint32_t permissions, uint32_t how)
{
    // The parameter only borrows the characters of path, which outlive the call.
    const OSSDirectoryCreateParam param = {kVersion, path.c_str(), permissions, how};
    return ossDirectoryCreate(&param);
}

// The default flag removes the folder with all it holds. Flags of 0 remove an empty folder only
// and give ECF_FILE_DIR_NOT_EMPTY otherwise.
EcfErrorCode removeTree(const std::string& path, uint32_t flags = OSS_DIR_DELETE_TREE)
{
    const OSSDirectoryDeleteParam param = {kVersion, path.c_str(), flags};
    return ossDirectoryDelete(&param);
}

// ---- create ----------------------------------------------------------------------

struct CreateCase {
    const char* name;
    const char* path;       // below the folder; "a" exists with mode 0751
    uint32_t permissions;
    // In the rows below, 2 makes missing parents and accepts existing parts, 1 makes the last part
    // only, and 0 fails as soon as a part is already there, even a parent.
    uint32_t how;
    EcfErrorCode rc;
    // Modes expected afterwards (0 for missing), by relative path.
    std::vector<std::pair<const char*, mode_t>> modes;
    // Function name and probe number of each log record expected, in order. An empty list means
    // that nothing may be logged.
    Probes probes;
};

TEST(DirectoryCreate, TableUnderBothMasks)
{
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
        // Permissions of 0 ask for the default, which obeys the mask: 0755 stays 0755 under 022
        // and becomes 0700 under 077. Rows with explicit permissions expect them exactly, so 0777
        // stays 0777 under both masks.
        const mode_t plain = 0755 & ~mask;
        const std::vector<CreateCase> cases = {
            {"missing parents, how 2", "a/b/c", 0, 2, 0, {{"a", 0751}, {"a/b", plain}, {"a/b/c", plain}}, {}},
            {"last only, how 1, parent missing", "a/b/c", 0, 1, ECF_FILE_PATH_DOESNT_EXIST,
             {{"a/b", 0}}, {{"ossDirectoryCreate", 20}}},
            {"last only, how 1, parent there", "a/c", 0, 1, 0, {{"a/c", plain}}, {}},
            {"existing part fails with how 0", "a/b", 0, 0, ECF_FILE_EXISTS, {{"a/b", 0}},
             {{"ossDirectoryCreate", 20}}},
            {"trailing slash", "a/p/q/", 0, 2, 0, {{"a/p", plain}, {"a/p/q", plain}}, {}},
            {"exact permissions, existing parts keep theirs", "a/b/c", 0700, 2, 0,
             {{"a", 0751}, {"a/b", 0700}, {"a/b/c", 0700}}, {}},
            {"exact wide permissions", "a/w", 0777, 1, 0, {{"a/w", 0777}}, {}},
        };
        for (const CreateCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mask == 022 ? " (mask 022)" : " (mask 077)"));
            // Each row needs its own folder and log: the mkdir of "t" must succeed every time, and
            // the probes compared at the end must come from this row alone.
            FileEnv env;
            const std::string root = env.file("t");
            ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
            ASSERT_EQ(mkdir((root + "/a").c_str(), 0751), 0);
            // Repeats the mode because the runner's own mask may have cut it in mkdir; 0751 under
            // 077 would be 0700.
            ASSERT_EQ(chmod((root + "/a").c_str(), 0751), 0);
            const std::string path = root + "/" + c.path;
            const int result = zurtest::runInChild([&]() {
                // The mask belongs to the whole process, so it is changed in the child, where it
                // cannot leak into later rows or tests.
                umask(mask);
                const EcfErrorCode rc = create(path, c.permissions, c.how);
                // An EXPECT in the child would not mark the parent's test as failed, so the
                // outcome travels as a number: 1 for a wrong first code, 2 for a failed repeat.
                if (rc != c.rc) {
                    return 1;
                }
                // Run again, how 2 accepts what now exists.
                if (c.how == 2 && rc == 0 && create(path, c.permissions, c.how) != 0) {
                    return 2;
                }
                return 0;
            });
            EXPECT_EQ(result, 0);
            for (const auto& [relative, mode] : c.modes) {
                EXPECT_EQ(modeOf(root + "/" + relative), mode) << relative;
            }
            EXPECT_EQ(env.probes(), c.probes);
        }
    }
}

TEST(DirectoryCreate, OverlongPathIsRefused)
{
    FileEnv env;
    // The last name alone is as long as Linux's whole path limit, so the result does not depend on
    // how long the test folder's path is.
    const std::string path = env.file(std::string(4096, 'n'));
    EXPECT_EQ(create(path, 0, 2), ECF_FILE_PATH_TOO_LONG);
    EXPECT_EQ(env.probes(), (Probes{{"ossDirectoryCreate", 10}}));
}

// ---- delete ----------------------------------------------------------------------

TEST(DirectoryDelete, TreeWithOutsideLinkAndDanglingLink)
{
    FileEnv env;
    const std::string outside = env.file("outside");
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    zurtest::writeFile(outside + "/keep", "kept");
    const std::string tree = env.file("tree");
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/sub/deeper").c_str(), 0700), 0);
    zurtest::writeFile(tree + "/file", "x");
    zurtest::writeFile(tree + "/sub/deeper/file", "x");
    // A delete that followed this link would empty the outside folder. The link itself has to go,
    // while the checks below expect the folder's file and mode unchanged.
    ASSERT_EQ(symlink(outside.c_str(), (tree + "/sub/out").c_str()), 0);
    // Looking through this link fails with "no such file", so the delete can only succeed by
    // working on the link itself.
    ASSERT_EQ(symlink("nowhere", (tree + "/dangling").c_str()), 0);
    // Opening a FIFO for reading waits for a writer. The delete has to unlink it without opening
    // it that way.
    ASSERT_EQ(mkfifo((tree + "/sub/fifo").c_str(), 0600), 0);

    EXPECT_EQ(removeTree(tree, 0), ECF_FILE_DIR_NOT_EMPTY);
    EXPECT_EQ(env.probes(), (Probes{{"oss_directory_delete", 20}}));
    // Drops the record of the refused call, so that the empty list expected at the end speaks for
    // the tree delete alone.
    env.clearLog();
    EXPECT_EQ(removeTree(tree), 0u);
    EXPECT_FALSE(exists(tree));
    EXPECT_EQ(zurtest::readFile(outside + "/keep"), "kept");
    EXPECT_EQ(modeOf(outside), 0755u);
    EXPECT_EQ(env.probes(), Probes{});
}

TEST(DirectoryDelete, EmptyDirectoryAndWrongTargets)
{
    FileEnv env;
    const std::string empty = env.file("empty");
    ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
    EXPECT_EQ(removeTree(empty, 0), 0u);
    EXPECT_FALSE(exists(empty));

    const std::string plain = env.file("plain");
    zurtest::writeFile(plain, "x");
    // The two wrong targets are told apart: the device is an invalid parameter at probe 10, while
    // the plain file is "not a directory" at probe 70. The log keeps them in call order.
    EXPECT_EQ(oss_directory_delete_recursive("/dev/null", 0), ECF_INVALID_PARAMETER);
    EXPECT_EQ(oss_directory_delete_recursive(plain.c_str(), 0), ECF_FILE_NOT_A_DIRECTORY);
    EXPECT_TRUE(exists(plain));
    EXPECT_EQ(env.probes(), (Probes{{"oss_directory_delete_recursive", 10},
                                    {"oss_directory_delete_recursive", 70}}));
}

TEST(DirectoryDelete, FailureKeepsWhatWasNotRemoved)
{
    FileEnv env;
    const std::string base = openFolder(env, "base");
    const std::string tree = base + "/tree";
    ASSERT_EQ(mkdir(tree.c_str(), 0777), 0);
    // Removing an entry needs write permission on the folder that holds it. The tree is opened to
    // the child, so the one obstacle is the file inside "locked", whose folder the child may not
    // change.
    ASSERT_EQ(chmod(tree.c_str(), 0777), 0);
    const std::string locked = tree + "/locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);  // root's, not writable by the child
    zurtest::writeFile(locked + "/file", "x");
    const int result = asNobody([&]() {
        return removeTree(tree) == ECF_ACCESS_DENIED ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    // The file that could not be removed must still be there, and so must the folders above it.
    EXPECT_TRUE(exists(locked + "/file"));
    const Probes probes = env.probes();
    ASSERT_FALSE(probes.empty());
    // Just the first record is fixed, the file delete where the failure began. Whatever is logged
    // after it is left open.
    EXPECT_EQ(probes.front(), (std::pair<std::string, uint32_t>{"ossFileDelete", 40}));
}

// ---- copy ------------------------------------------------------------------------

TEST(DirectoryCopy, KeepsModesAndContents)
{
    FileEnv env;
    const std::string source = env.file("src");
    ASSERT_EQ(mkdir(source.c_str(), 0750), 0);
    // Set again by chmod, here and for "sub", because a mask of 077 would turn 0750 into 0700 and
    // the modes compared below would no longer be the ones meant.
    ASSERT_EQ(chmod(source.c_str(), 0750), 0);
    ASSERT_EQ(mkdir((source + "/sub").c_str(), 0711), 0);
    ASSERT_EQ(chmod((source + "/sub").c_str(), 0711), 0);
    env.make("src/private", "secret", 0600);
    env.make("src/sub/tool", "#!/bin/sh\n", 0755);
    // The relative target is resolved from the link's own folder, so src/link leads to
    // src/private.
    ASSERT_EQ(symlink("private", (source + "/link").c_str()), 0);
    const std::string target = env.file("dst");
    ASSERT_EQ(ossDirectoryCopy(source.c_str(), target.c_str()), 0u);
    EXPECT_EQ(modeOf(target), 0750u);
    EXPECT_EQ(modeOf(target + "/sub"), 0711u);
    EXPECT_EQ(modeOf(target + "/private"), 0600u);
    EXPECT_EQ(modeOf(target + "/sub/tool"), 0755u);
    EXPECT_EQ(zurtest::readFile(target + "/sub/tool"), "#!/bin/sh\n");
    // A link is followed: its copy is a file.
    struct stat st;
    // lstat is needed here: stat would report a regular file even if the link had been copied as a
    // link.
    ASSERT_EQ(lstat((target + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(zurtest::readFile(target + "/link"), "secret");

    // Onto an existing target: refused, nothing written.
    EXPECT_EQ(ossDirectoryCopy(source.c_str(), target.c_str()), ECF_INVALID_PARAMETER);
    // Source and target being the same folder gives the same code and probe as an existing target.
    // The two records are the whole log, so the successful copy before them logged nothing.
    EXPECT_EQ(ossDirectoryCopy(source.c_str(), source.c_str()), ECF_INVALID_PARAMETER);
    EXPECT_EQ(env.probes(), (Probes{{"ossDirectoryCopy", 10}, {"ossDirectoryCopy", 10}}));
}

TEST(DirectoryCopy, EmptyDirectoryGetsTheSourceMode)
{
    FileEnv env;
    const std::string source = env.file("src");
    // No chmod is needed for 0700, as the usual masks 022 and 077 take nothing from it.
    ASSERT_EQ(mkdir(source.c_str(), 0700), 0);
    const std::string target = env.file("dst");
    ASSERT_EQ(ossDirectoryCopy(source.c_str(), target.c_str()), 0u);
    EXPECT_EQ(modeOf(target), 0700u);
    // This path was never made, yet the expected code is the one a plain file gets, not the one
    // for a missing file.
    EXPECT_EQ(oss_directory_delete_recursive(env.file("plain").c_str(), 0),
              ECF_FILE_NOT_A_DIRECTORY);
    const std::string file = env.file("file");
    zurtest::writeFile(file, "x");
    EXPECT_EQ(ossDirectoryCopy(file.c_str(), env.file("dst2").c_str()), ECF_FILE_NOT_A_DIRECTORY);
    // The refusal must come before the target folder is made.
    EXPECT_FALSE(exists(env.file("dst2")));
}

TEST(DirectoryCopy, WildcardNamedTreeIsCopiedAndDeleted)
{
    FileEnv env;
    // On Linux * and ? are ordinary characters in a name. Code that took these paths for search
    // patterns could miss the tree or touch other entries, so copy and delete must both use them
    // literally.
    const std::string source = env.file("x*y");
    ASSERT_EQ(mkdir(source.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((source + "/in?ner").c_str(), 0755), 0);
    env.make("x*y/one", "1");
    env.make("x*y/in?ner/two", "2");
    const std::string target = env.file("c*d");
    ASSERT_EQ(ossDirectoryCopy(source.c_str(), target.c_str()), 0u);
    EXPECT_EQ(zurtest::readFile(target + "/one"), "1");
    EXPECT_EQ(zurtest::readFile(target + "/in?ner/two"), "2");
    EXPECT_EQ(removeTree(source), 0u);
    EXPECT_EQ(removeTree(target), 0u);
    EXPECT_FALSE(exists(source));
    EXPECT_FALSE(exists(target));
    EXPECT_EQ(env.probes(), Probes{});
}

struct CopyFailureCase {
    const char* name;
    // Builds the source below base; returns the target path.
    std::string (*build)(const std::string& base);
    // True for the rows whose failure comes from permission bits.
    bool asNobody;
    EcfErrorCode rc;
};

TEST(DirectoryCopy, FailuresLeaveNoTarget)
{
    const CopyFailureCase cases[] = {
        {"read-only source directory",
         [](const std::string& base) {
             mkdir((base + "/src").c_str(), 0755);
             zurtest::writeFile(base + "/src/file", "x");
             // Mode 0555 still lets the child list the folder, and base is open for writing, so
             // the expected denial comes from neither of these.
             chmod((base + "/src").c_str(), 0555);
             return base + "/dst";
         },
         true, ECF_ACCESS_DENIED},
        {"unreadable file",
         [](const std::string& base) {
             mkdir((base + "/src").c_str(), 0755);
             mkdir((base + "/src/a").c_str(), 0755);
             // With a readable file beside the unreadable one, part of the target may already
             // exist when the copy fails. The order in which the two are met is up to the file
             // system.
             zurtest::writeFile(base + "/src/a/readable", "x");
             zurtest::writeFile(base + "/src/a/secret", "x");
             chmod((base + "/src/a/secret").c_str(), 0);
             return base + "/dst";
         },
         true, ECF_ACCESS_DENIED},
        {"link to an ancestor",
         [](const std::string& base) {
             // The link "up" leads from src/a back to src, so a walk that follows links would go
             // through src/a/up/a/up and on without end. The copy has to stop with the code for
             // too many links.
             mkdir((base + "/src").c_str(), 0755);
             mkdir((base + "/src/a").c_str(), 0755);
             zurtest::writeFile(base + "/src/a/file", "x");
             (void)!symlink("..", (base + "/src/a/up").c_str());
             return base + "/dst";
         },
         false, ECF_FILE_TOO_MANY_SYMLINKS},
        {"dangling link",
         [](const std::string& base) {
             // A copy follows links, so one without a target fails the whole copy, whereas a
             // delete simply removes it.
             mkdir((base + "/src").c_str(), 0755);
             (void)!symlink("nowhere", (base + "/src/gone").c_str());
             return base + "/dst";
         },
         false, ECF_FILE_DOESNT_EXIST},
        {"target inside the source",
         [](const std::string& base) {
             // A copy into its own source would keep meeting the files it has just written, so
             // this is refused as a bad parameter.
             mkdir((base + "/src").c_str(), 0755);
             mkdir((base + "/src/a").c_str(), 0755);
             return base + "/src/a/dst";
         },
         false, ECF_INVALID_PARAMETER},
    };
    for (const CopyFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        FileEnv env;
        // The target is made directly in base, so the unprivileged child must be able to write
        // there.
        const std::string base = openFolder(env, "base");
        const std::string target = c.build(base);
        const std::string source = base + "/src";
        if (c.asNobody) {
            EXPECT_EQ(asNobody([&]() {
                          return ossDirectoryCopy(source.c_str(), target.c_str()) == c.rc ? 0 : 1;
                      }),
                      0);
        } else {
            EXPECT_EQ(ossDirectoryCopy(source.c_str(), target.c_str()), c.rc);
        }
        EXPECT_FALSE(exists(target));
        EXPECT_FALSE(env.probes().empty());
        // The first row leaves src at 0555. With write permission back, its contents can be
        // removed even when the runner is not root.
        chmod(source.c_str(), 0755);
    }
}

// Runs the copy in a child, so that a copy that hangs (a FIFO opened for
// reading) or never ends (a device that gives data for ever) cannot hang the
// suite: the child is waited for with a bounded poll and killed when it is
// still running after a generous bound.  The copy's code, or 0xFFFFFFFF when
// the child was killed.
EcfErrorCode copyInChild(const std::string& source, const std::string& target)
{
    // An exit status carries only eight bits, so the full error code is sent through a pipe.
    int channel[2];
    if (pipe(channel) != 0) {
        // Differs from the value for a killed child, so a failed pipe call can be told from a copy
        // that hung.
        return 0xFFFFFFFEu;
    }
    // Text still waiting in stdio buffers would be duplicated by fork and could be written twice.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        const EcfErrorCode rc = ossDirectoryCopy(source.c_str(), target.c_str());
        // The few bytes fit into the pipe's buffer, so the child does not wait for the parent,
        // which reads only after the child has ended. _exit skips the exit handlers and buffers
        // inherited from the test program.
        _exit(write(channel[1], &rc, sizeof rc) == sizeof rc ? 0 : 1);
    }
    // With the parent's write end closed, a child that dies without writing gives end of file at
    // the read below instead of a read that never returns.
    close(channel[1]);
    EcfErrorCode rc = 0xFFFFFFFFu;
    int status = 0;
    bool ended = false;
    for (int polls = 0; polls < 12000 && !ended; ++polls) {  // 12,000 x 10 ms: two minutes
        // With WNOHANG the call returns 0 while the child runs and its pid once it has ended. That
        // also reaps it, so only the kill branch has to wait again.
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) {
            usleep(10000);
        }
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else if (read(channel[0], &rc, sizeof rc) != sizeof rc) {
        // A short read may have overwritten part of rc, so the value is set again. A child that
        // crashed is thus reported like one that was killed.
        rc = 0xFFFFFFFFu;
    }
    close(channel[0]);
    return rc;
}

// A tree holding a FIFO, a device or a link to one fails at once with
// ECF_FILE_NOT_REGULAR, and the part of the target already made is removed.
TEST(DirectoryCopy, SpecialFilesFailAtOnceAndLeaveNoTarget)
{
    struct Case {
        const char* name;
        const char* special;  // the path below the source that is not a file
        int kind;             // 0 FIFO, 1 link to /dev/zero, 2 link to a FIFO
    };
    const Case cases[] = {
        {"FIFO", "fifo", 0},
        {"FIFO below a copied folder", "b/fifo", 0},
        {"link to /dev/zero", "zero", 1},
        {"link to a FIFO outside the tree", "b/outside", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileEnv env;
        const std::string source = env.file("src");
        ASSERT_EQ(mkdir(source.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((source + "/a").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((source + "/b").c_str(), 0755), 0);
        // Ordinary files in both folders give the copy something to finish first, so a partly
        // built target may have to be removed again.
        env.make("src/a/file", "data");
        env.make("src/b/file", "data");
        const std::string special = source + "/" + c.special;
        if (c.kind == 0) {
            ASSERT_EQ(mkfifo(special.c_str(), 0644), 0);
        } else if (c.kind == 1) {
            ASSERT_EQ(symlink("/dev/zero", special.c_str()), 0);
        } else {
            // The FIFO lies beside src and is reached only through the link, so the copy must
            // judge what the link leads to, not the link.
            ASSERT_EQ(mkfifo(env.file("fifo").c_str(), 0644), 0);
            ASSERT_EQ(symlink(env.file("fifo").c_str(), special.c_str()), 0);
        }
        const std::string target = env.file("dst");
        EXPECT_EQ(copyInChild(source, target), ECF_FILE_NOT_REGULAR);
        EXPECT_FALSE(exists(target));
        EXPECT_FALSE(env.probes().empty());
    }
}

// The single-file copy does not block on a FIFO nor read a device.
TEST(FileCopy, SpecialFilesFailAtOnce)
{
    FileEnv env;
    const std::string fifo = env.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string link = env.file("zero");
    ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
    // All three can share one target name because each copy must leave nothing behind.
    for (const std::string& source : {fifo, link, std::string("/dev/null")}) {
        SCOPED_TRACE(source);
        const std::string target = env.file("copy");
        EXPECT_EQ(ossFileCopy(source.c_str(), target.c_str()), ECF_FILE_NOT_REGULAR);
        EXPECT_FALSE(exists(target));
    }
    const Probes probes = env.probes();
    // Three refused copies leave two records each. Only the first pair is checked by name:
    // oss_copy logs before ossFileCopy.
    ASSERT_EQ(probes.size(), 6u);
    EXPECT_EQ(probes[0], (std::pair<std::string, uint32_t>{"oss_copy", 15}));
    EXPECT_EQ(probes[1], (std::pair<std::string, uint32_t>{"ossFileCopy", 30}));
}

TEST(DirectoryCopy, DeepestTreeThePathLimitAllows)
{
    FileEnv env;
    // A chain of one-letter directories whose deepest path is just short of
    // 4096 bytes, with a file at the bottom.
    const std::string source = env.file("s");
    std::string path = source;
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    // Each round adds two bytes and the loop ends at 4088 or 4089, so the file "/f" ends at 4090
    // or 4091. From a start of 20 bytes that makes (4088 - 20) / 2 = 2034 levels.
    while (path.size() + 2 < 4090) {
        path += "/d";
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    }
    zurtest::writeFile(path + "/f", "bottom");
    const size_t depth = (path.size() - source.size()) / 2;

    // A target name of the same length fits everywhere.
    const std::string same = env.file("t");
    ASSERT_EQ(ossDirectoryCopy(source.c_str(), same.c_str()), 0u);
    // substr drops the source's own path and keeps the chain of "/d", which is then looked up
    // below the copy.
    EXPECT_EQ(zurtest::readFile(same + path.substr(source.size()) + "/f"), "bottom");
    EXPECT_EQ(removeTree(same), 0u);
    EXPECT_FALSE(exists(same));

    // A longer target name runs past the limit at the bottom: refused with
    // the path-length code, and nothing is left.
    const std::string longer = env.file("longer");
    EXPECT_EQ(ossDirectoryCopy(source.c_str(), longer.c_str()), ECF_FILE_PATH_TOO_LONG);
    EXPECT_FALSE(exists(longer));

    EXPECT_EQ(removeTree(source), 0u);
    EXPECT_FALSE(exists(source));
    // Shows that the chain really was deep. A very long test folder path would use up the limit
    // and leave too few levels for the test to mean much.
    EXPECT_GT(depth, 1000u);
}

}  // namespace
