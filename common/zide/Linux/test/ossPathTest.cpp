// ossPathTest.cpp - the path services on real files and links, with the log
// records their failures leave.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ZurTest.h"
#include "ecf.h"
#include "ossFileTestEnv.h"
#include "ossPath.h"

namespace {

using osstest::FileEnv;
using osstest::kNobody;
using osstest::kVersion;
using osstest::LogRecord;

// The functions and probes of the records in the log, in order.
std::vector<std::pair<std::string, uint32_t>> probesOf(const FileEnv& env)
{
    // Function and probe are all that is kept of a record, so the whole log compares with one
    // vector, and a missing, extra or misplaced record fails the test. A test that needs the text
    // of a record reads env.records() itself.
    std::vector<std::pair<std::string, uint32_t>> out;
    for (const LogRecord& r : env.records()) {
        out.emplace_back(r.function, r.probe);
    }
    return out;
}
using Probes = std::vector<std::pair<std::string, uint32_t>>;

// The permission bits with set-user-id, set-group-id and sticky (07777) of the file a link leads
// to, since stat follows links. A failing stat gives 0, so a missing file cannot pass for one with
// a nonzero mode.
mode_t modeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// ---- base and directory names ------------------------------------------------------

struct NameCase {
    const char* path;
    // The size told to the call. The buffer itself has 4096 bytes in both tests, so a small value
    // exercises the size check alone.
    uint32_t size;
    EcfErrorCode rc;
    const char* out;  // what the buffer holds afterwards
    uint32_t probe;   // of the log record, 0 for none
};

// The size counts the terminator, so "lib" needs 4 bytes. A trailing slash counts as well:
// "/usr/lib/" needs 5, for "lib/" and the terminator, although "lib" comes out. Just one trailing
// slash is dropped, which is why "/usr/lib//" gives an empty name: after the drop nothing follows
// the last slash.
TEST(PathNames, BaseName)
{
    const NameCase cases[] = {
        {"/usr/lib", 4096, 0, "lib", 0},
        {"/usr/lib/", 5, 0, "lib", 0},
        {"/usr/lib/", 4, ECF_BUFFER_TOO_SMALL, "?", 30},
        {"/", 2, 0, "/", 0},
        {"lib", 4, 0, "lib", 0},
        {"/usr/lib//", 10, 0, "", 0},
        {"//", 10, 0, "", 0},
        {"a//b", 10, 0, "b", 0},
        {"", 10, ECF_INVALID_PARAMETER, "?", 10},
        {"/usr/lib", 3, ECF_BUFFER_TOO_SMALL, "?", 30},
        {"/usr/lib", 4, 0, "lib", 0},
    };
    for (const NameCase& c : cases) {
        // A new environment for each case, because probesOf returns the whole log and a record of
        // an earlier case would count against this one.
        FileEnv env;
        // The "?" is a marker: where a case expects it afterwards, the failing call must not have
        // touched the buffer.
        char out[4096] = "?";
        EXPECT_EQ(ossBaseName(c.path, out, c.size), c.rc) << c.path << " " << c.size;
        EXPECT_STREQ(out, c.out) << c.path << " " << c.size;
        const Probes expected =
            c.probe != 0 ? Probes{{"ossBaseName", c.probe}} : Probes{};
        EXPECT_EQ(probesOf(env), expected) << c.path << " " << c.size;
    }
    // No FileEnv is alive at this point, so the null path is checked by its return code alone.
    char out[8] = "?";
    EXPECT_EQ(ossBaseName(nullptr, out, sizeof out), ECF_INVALID_PARAMETER);
}

// The path is cut at its last slash after one trailing slash is dropped: "lib/" becomes "lib", has
// no slash left and gives ".", while "a//b" keeps the first of its two slashes. The two failures
// differ in what they leave: a buffer too small is emptied, an empty path leaves it as it was.
// "/usr" fits in 5 bytes with its terminator, not in 4.
TEST(PathNames, DirectoryName)
{
    const NameCase cases[] = {
        {"/usr/lib", 4096, 0, "/usr", 0},
        {"/usr/lib/", 4096, 0, "/usr", 0},
        {"/usr", 4096, 0, "/", 0},
        {"/", 4096, 0, "/", 0},
        {"lib", 4096, 0, ".", 0},
        {"lib/", 4096, 0, ".", 0},
        {"a//b", 4096, 0, "a/", 0},
        {"/usr/lib", 4, ECF_BUFFER_TOO_SMALL, "", 30},
        {"/usr/lib", 5, 0, "/usr", 0},
        {"", 4096, ECF_INVALID_PARAMETER, "?", 10},
    };
    for (const NameCase& c : cases) {
        FileEnv env;
        char out[4096] = "?";
        EXPECT_EQ(ossDirectoryName(c.path, out, c.size), c.rc) << c.path << " " << c.size;
        EXPECT_STREQ(out, c.out) << c.path << " " << c.size;
        const Probes expected =
            c.probe != 0 ? Probes{{"ossDirectoryName", c.probe}} : Probes{};
        EXPECT_EQ(probesOf(env), expected) << c.path << " " << c.size;
    }
}

// ---- file information ------------------------------------------------------------------

TEST(PathFileInfo, LinksFollowedAndNot)
{
    FileEnv env;
    env.make("target", "0123456789", 0640);
    const std::string target = env.file("target");
    const std::string link = env.file("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

    // The result's linkTarget points into this buffer, so the buffer has to outlive the use of the
    // result, and the later calls with the same buffer overwrite the text.
    char buffer[4096] = "";
    OSSFileInfo own = {};
    const OSSFileGetInfoParam notFollowed = {kVersion, link.c_str(), buffer, sizeof buffer, 0, -1};
    ASSERT_EQ(ossFileGetInfoV9(&notFollowed, &own), 0u);
    EXPECT_EQ(own.type, static_cast<uint32_t>(S_IFLNK));
    EXPECT_EQ(own.isLink, 1);
    // A link described for itself has the length of its target's path as its size, not the 10
    // bytes of the file it leads to.
    EXPECT_EQ(own.size, target.size());
    // This compares addresses: the result must refer to the caller's own buffer. The text is
    // compared in the next check.
    EXPECT_EQ(own.linkTarget, buffer);
    EXPECT_STREQ(buffer, target.c_str());

    OSSFileInfo followed = {};
    // With the follow flag, type, size and permissions are those of the target, yet isLink stays
    // 1, so a caller can still tell that the path was a link. Without a buffer linkTarget is null
    // and the call succeeds all the same.
    const OSSFileGetInfoParam follow = {kVersion, link.c_str(), nullptr, 0,
                                        OSS_FILE_INFO_FOLLOW_LINK, -1};
    ASSERT_EQ(ossFileGetInfoV9(&follow, &followed), 0u);
    EXPECT_EQ(followed.type, static_cast<uint32_t>(S_IFREG));
    EXPECT_EQ(followed.isLink, 1);
    EXPECT_EQ(followed.size, 10u);
    EXPECT_EQ(followed.permissions, 0640u);
    EXPECT_EQ(followed.linkTarget, nullptr);
    EXPECT_EQ(followed.uid, getuid());

    // A target buffer too small to hold any text.
    OSSFileInfo small = {};
    // One byte has room for the terminator alone, and that is an error, not an empty text.
    const OSSFileGetInfoParam tiny = {kVersion, link.c_str(), buffer, 1, 0, -1};
    EXPECT_EQ(ossFileGetInfoV9(&tiny, &small), ECF_BUFFER_TOO_SMALL);
    // A target longer than the buffer is cut to fit.
    OSSFileInfo cut = {};
    // Five bytes hold four characters and the terminator. The cut is reported neither by the
    // return code nor in the log, so a caller that needs the full path must compare lengths
    // itself.
    const OSSFileGetInfoParam shortBuffer = {kVersion, link.c_str(), buffer, 5, 0, -1};
    EXPECT_EQ(ossFileGetInfoV9(&shortBuffer, &cut), 0u);
    EXPECT_EQ(std::string(buffer), target.substr(0, 4));
    // Of the four calls just the one with the one-byte buffer leaves a record.
    EXPECT_EQ(probesOf(env), (Probes{{"ossFileGetInfoV9", 60}}));
}

TEST(PathFileInfo, DescriptorOrPath)
{
    FileEnv env;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    OSSFileInfo pipeInfo = {};
    // The path may be null when a descriptor is given. A pipe has no name to look up, so its type
    // can come from the descriptor alone.
    const OSSFileGetInfoParam byFd = {kVersion, nullptr, nullptr, 0, 0, fds[0]};
    EXPECT_EQ(ossFileGetInfoV9(&byFd, &pipeInfo), 0u);
    EXPECT_EQ(pipeInfo.type, static_cast<uint32_t>(S_IFIFO));
    close(fds[0]);
    close(fds[1]);

    OSSFileInfo dirInfo = {};
    const std::string folder = env.folder();
    // A descriptor of -1 means there is none, and the path is used.
    const OSSFileGetInfoParam byPath = {kVersion, folder.c_str(), nullptr, 0, 0, -1};
    EXPECT_EQ(ossFileGetInfoV9(&byPath, &dirInfo), 0u);
    EXPECT_EQ(dirInfo.type, static_cast<uint32_t>(S_IFDIR));
    EXPECT_EQ(dirInfo.permissions, 0755u);

    // Records older than 9.5 have no descriptor: the path is described.
    OSSFileInfo old = {};
    EXPECT_EQ(ossFileGetInfo(0x09040000, folder.c_str(), nullptr, 0, 0, &old), 0u);
    EXPECT_EQ(old.type, static_cast<uint32_t>(S_IFDIR));
    EXPECT_TRUE(probesOf(env).empty());
}

TEST(PathFileInfo, QuietModeWritesNoLogRecord)
{
    FileEnv env;
    const std::string missing = env.file("missing");
    OSSFileInfo info = {};
    // The quiet flag holds back the log record alone; the caller still gets the error code.
    const OSSFileGetInfoParam quiet = {kVersion, missing.c_str(), nullptr, 0,
                                       OSS_FILE_INFO_QUIET, -1};
    EXPECT_EQ(ossFileGetInfoV9(&quiet, &info), ECF_FILE_PATH_DOESNT_EXIST);
    EXPECT_TRUE(probesOf(env).empty());

    // Before 9.5 the quiet flag does not exist.
    const OSSFileGetInfoParam old = {0x09040000, missing.c_str(), nullptr, 0,
                                     OSS_FILE_INFO_QUIET, -1};
    EXPECT_EQ(ossFileGetInfoV9(&old, &info), ECF_FILE_PATH_DOESNT_EXIST);
    EXPECT_EQ(probesOf(env), (Probes{{"ossFileGetInfoV9", 30}}));
    const std::vector<LogRecord> written = env.records();
    // The record names the system call that failed. It is lstat here because the flags do not ask
    // to follow links.
    EXPECT_NE(written[0].text.find("CALLED  : OS, -, lstat"), std::string::npos);

    // The log is emptied so that the last check sees the two parameter failures alone: probe 1111
    // for the null parameter and 1112 for the version below the minimum.
    env.clearLog();
    EXPECT_EQ(ossFileGetInfoV9(nullptr, &info), ECF_INVALID_PARAMETER);
    const OSSFileGetInfoParam ancient = {OSS_PARAM_VERSION_MIN - 1, missing.c_str(), nullptr, 0,
                                         0, -1};
    EXPECT_EQ(ossFileGetInfoV9(&ancient, &info), ECF_INVALID_VERSION);
    EXPECT_EQ(probesOf(env), (Probes{{"ossFileGetInfoV9", 1111}, {"ossFileGetInfoV9", 1112}}));
}

// The text has a fixed layout, compared as a whole, so a change of spacing or order fails here.
// The type is printed in hexadecimal: S_IFREG, octal 0100000, appears as 0x8000 and S_IFLNK, octal
// 0120000, as 0xA000.
TEST(PathFileInfo, ToStringText)
{
    OSSFileInfo info = {};
    info.size = 10;
    info.type = S_IFREG;
    info.permissions = 0640;
    OSSFileInfo::toStringParam param = {};
    param.version = kVersion;
    info.toString(&param);
    EXPECT_STREQ(param.text,
                 "Target File Information :\n"
                 "  Size               = 10\n"
                 "  Link               = No\n"
                 "  Reference path     = N/A\n"
                 "  Type               = 0x8000\n"
                 "  Permissions        = rw-r-----\n"
                 "  UID                = 0\n"
                 "  GID                = 0\n"
                 "  Last modified time = 0");

    OSSFileInfo link = {};
    link.size = 44;
    link.isLink = 1;
    // Longer than the 30 characters that are printed: the text ends in "/is/cu", without a mark
    // that it was cut.
    link.linkTarget = "/a/rather/long/path/that/is/cut/at/thirty";
    link.type = S_IFLNK;
    // The set-user-id bit has no place in the printed permissions: 04755 reads the same as 0755.
    link.permissions = 04755;
    link.uid = 1000;
    link.gid = 100;
    link.modificationTime = 1700000000;
    // The parameter is used a second time; the new text replaces the old one and is not added to
    // it.
    link.toString(&param);
    EXPECT_STREQ(param.text,
                 "Target File Information :\n"
                 "  Size               = 44\n"
                 "  Link               = Yes\n"
                 "  Reference path     = /a/rather/long/path/that/is/cu\n"
                 "  Type               = 0xA000\n"
                 "  Permissions        = rwxr-xr-x\n"
                 "  UID                = 1000\n"
                 "  GID                = 100\n"
                 "  Last modified time = 1700000000");

    // With a version before 9.5 the call returns without writing, so the text given beforehand
    // must survive.
    OSSFileInfo::toStringParam old = {0x09040000, "untouched"};
    info.toString(&old);
    EXPECT_STREQ(old.text, "untouched");
    // There is no result to compare: the check is that a null parameter does not crash.
    info.toString(nullptr);
}

// ---- copy --------------------------------------------------------------------------------

TEST(PathCopy, TenThousandBytesKeepBytesAndMode)
{
    FileEnv env;
    std::string content(10000, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        // The values repeat after 251 bytes, a prime, so the pattern does not line up with pieces
        // of a power of two. A piece lost, repeated or out of place shows: 4096 bytes further on,
        // the pattern is shifted by 80 positions.
        content[i] = static_cast<char>((i * 7) % 251);
    }
    env.make("source", content, 0751);
    // Under this mask a plainly created file would lose all group and other bits, 0751 becoming
    // 0700. The target must have 0751 nevertheless. The source is made before the mask changes, so
    // its own mode is not at risk.
    const mode_t saved = umask(077);
    const std::string source = env.file("source");
    const std::string target = env.file("target");
    const EcfErrorCode rc = ossFileCopy(source.c_str(), target.c_str());
    // The mask belongs to the whole process, so it is put back before any check runs.
    umask(saved);
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(zurtest::readFile(target), content);
    EXPECT_EQ(modeOf(target), 0751u);
    EXPECT_TRUE(probesOf(env).empty());
}

TEST(PathCopy, Cases)
{
    struct Case {
        const char* name;
        const char* content;  // of the source, nullptr for none
        mode_t mode;
        bool targetExists;
        bool samePath;
        EcfErrorCode rc;
        mode_t targetMode;  // 0: the target must not exist afterwards
        Probes probes;
    };
    // The records of the missing source run from the inside out: the lookup fails first, then
    // oss_copy, then ossFileCopy, each adding its own. The set-user-id case turns 06755 into 0755,
    // and an existing target keeps both its mode 0600 and its text "old".
    const Case cases[] = {
        {"empty file", "", 0604, false, false, 0, 0604, {}},
        {"set-user-id and set-group-id are not copied", "run", 06755, false, false, 0, 0755, {}},
        {"existing target", "new", 0644, true, false, ECF_FILE_EXISTS, 0600,
         {{"ossFileCopy", 20}}},
        {"same path", "x", 0644, false, true, ECF_INVALID_PARAMETER, 0, {{"ossFileCopy", 10}}},
        {"missing source", nullptr, 0, false, false, ECF_FILE_PATH_DOESNT_EXIST, 0,
         {{"ossFileGetInfoV9", 30}, {"oss_copy", 10}, {"ossFileCopy", 30}}},
    };
    for (const Case& c : cases) {
        FileEnv env;
        const std::string source = env.file("source");
        const std::string target = c.samePath ? source : env.file("target");
        // A null content leaves the source missing, whereas an empty string makes an empty file.
        if (c.content != nullptr) {
            env.make("source", c.content, c.mode);
        }
        if (c.targetExists) {
            env.make("target", "old", 0600);
        }
        EXPECT_EQ(ossFileCopy(source.c_str(), target.c_str()), c.rc) << c.name;
        // Source and target are one file here, so the danger is that opening the target empties
        // the source; its content must still be there. The targetMode of this case is not looked
        // at.
        if (c.samePath) {
            EXPECT_EQ(zurtest::readFile(source), c.content) << c.name;
        } else if (c.targetMode == 0) {
            EXPECT_FALSE(zurtest::fileExists(target)) << c.name;
        } else {
            EXPECT_EQ(modeOf(target), c.targetMode) << c.name;
            EXPECT_EQ(zurtest::readFile(target), c.targetExists ? "old" : c.content) << c.name;
        }
        EXPECT_EQ(probesOf(env), c.probes) << c.name;
    }
}

TEST(PathCopy, AFailedCopyLeavesNoTarget)
{
    FileEnv env;
    env.make("source", std::string(10000, 'c'));
    const std::string source = env.file("source");
    const std::string target = env.file("target");
    // A file-size limit makes the second piece fail to be written.
    const int result = zurtest::runInChild([&]() {
        // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it
        // lets the write fail with an error that the copy can report.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {6000, 6000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
        return ossFileCopy(source.c_str(), target.c_str()) == ECF_FILE_SIZE_TOO_BIG ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(zurtest::fileExists(target));
    // The write, the copy loop and the outer call each leave a record, innermost first. Removing
    // the partial target adds none.
    EXPECT_EQ(probesOf(env), (Probes{{"OSSHFile::write", 40}, {"oss_copy", 50}, {"ossFileCopy", 30}}));
}

// ---- delete, rename, ownership -------------------------------------------------------------

TEST(PathDelete, FilesLinksAndFolders)
{
    struct Case {
        const char* name;
        const char* path;  // in the folder below
        EcfErrorCode rc;
        // True when nothing may be at the path afterwards, which includes the case where nothing
        // was there before.
        bool gone;
        Probes probes;
    };
    const Case cases[] = {
        {"a file", "file", 0, true, {}},
        {"a folder", "dir", ECF_FILE_IS_A_DIRECTORY, false, {{"ossFileDelete", 30}}},
        {"a link to a folder removes the link", "dirlink", 0, true, {}},
        {"a link to a missing file stays", "dangling", ECF_FILE_DOESNT_EXIST, false, {}},
        {"a missing path", "none", ECF_FILE_DOESNT_EXIST, true, {}},
    };
    for (const Case& c : cases) {
        FileEnv env;
        env.make("file", "x");
        ASSERT_EQ(mkdir(env.file("dir").c_str(), 0755), 0);
        ASSERT_EQ(symlink(env.file("dir").c_str(), env.file("dirlink").c_str()), 0);
        // "none" is not created in any case, so this link leads nowhere, and the missing-path case
        // can use the same name.
        ASSERT_EQ(symlink(env.file("none").c_str(), env.file("dangling").c_str()), 0);
        const std::string path = env.file(c.path);
        EXPECT_EQ(ossFileDelete(path.c_str()), c.rc) << c.name;
        // The dangling link is expected to count as existing here, so fileExists has to look at
        // the link itself and not at its target.
        EXPECT_EQ(zurtest::fileExists(path), !c.gone) << c.name;
        // The folder must outlast every case, above all the deletion of the link that leads to it.
        EXPECT_TRUE(ossIsDirectory(env.file("dir").c_str())) << c.name;
        EXPECT_EQ(probesOf(env), c.probes) << c.name;
    }
}

TEST(PathRename, MovesOrReports)
{
    FileEnv env;
    env.make("old", "content");
    const std::string from = env.file("old");
    const std::string to = env.file("new");
    EXPECT_EQ(ossFileRename(from.c_str(), to.c_str()), 0u);
    EXPECT_EQ(zurtest::readFile(to), "content");
    EXPECT_FALSE(zurtest::fileExists(from));
    // The first rename took the source away, so the same call now fails and accounts for the
    // single record in the log.
    EXPECT_EQ(ossFileRename(from.c_str(), to.c_str()), ECF_FILE_DOESNT_EXIST);
    EXPECT_EQ(probesOf(env), (Probes{{"ossFileRename", 20}}));
}

TEST(PathOwnership, ALinkIsChangedItselfNotItsTarget)
{
    FileEnv env;
    // The null check needs no privilege and comes before the skip, so it also runs for an ordinary
    // user.
    EXPECT_EQ(ossFileSetOwnership(nullptr), ECF_INVALID_PARAMETER);
    EXPECT_EQ(probesOf(env), (Probes{{"ossFileSetOwnership", 1111}}));
    if (geteuid() != 0) {
        GTEST_SKIP() << "changing owners needs a root process";
    }
    env.make("target", "x");
    const std::string target = env.file("target");
    const std::string link = env.file("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const OSSFileSetOwnershipParam param = {kVersion, link.c_str(), kNobody, kNobody, 0};
    EXPECT_EQ(ossFileSetOwnership(&param), 0u);
    struct stat st;
    // lstat reads the owner of the link and the later stat that of its target. The target still
    // belongs to user 0 because this root process made it.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);

    const std::string missing = env.file("missing");
    const OSSFileSetOwnershipParam absent = {kVersion, missing.c_str(), kNobody, kNobody, 0};
    EXPECT_EQ(ossFileSetOwnership(&absent), ECF_FILE_DOESNT_EXIST);
    // The log was not cleared, so the record of the null parameter at the start comes first.
    EXPECT_EQ(probesOf(env),
              (Probes{{"ossFileSetOwnership", 1111}, {"ossFileSetOwnership", 30}}));
}

// ---- current directory ----------------------------------------------------------------------

TEST(PathCurrentDirectory, SetGetAndTooSmall)
{
    FileEnv env;
    // The current directory belongs to the whole process. It is saved first and restored before
    // the test ends, so that later tests do not start in this test's folder.
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);

    const std::string folder = env.folder();
    EXPECT_EQ(ossDirectorySetCurrent(folder.c_str()), 0u);
    char buffer[4096];
    uint32_t size = sizeof buffer;
    EXPECT_EQ(ossDirectoryGetCurrent(buffer, &size), 0u);
    EXPECT_STREQ(buffer, folder.c_str());
    // On success the size comes back as the bytes used, terminator included.
    EXPECT_EQ(size, folder.size() + 1);

    // Two bytes cannot hold the folder's path. The call then sets the size to 4097, which is not
    // the length of this path.
    size = 2;
    EXPECT_EQ(ossDirectoryGetCurrent(buffer, &size), ECF_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 4097u);

    const std::string missing = env.file("missing");
    EXPECT_EQ(ossDirectorySetCurrent(missing.c_str()), ECF_FILE_DOESNT_EXIST);
    EXPECT_EQ(ossDirectoryGetCurrent(nullptr, &size), ECF_INVALID_PARAMETER);
    EXPECT_EQ(chdir(saved), 0);
    EXPECT_EQ(probesOf(env), (Probes{{"ossDirectoryGetCurrent", 20},
                                     {"ossDirectorySetCurrent", 20},
                                     {"ossDirectoryGetCurrent", 10}}));
}

// ---- temporary names, comparisons and predicates ----------------------------------------------

TEST(PathTemporaryName, AUniqueFileIsCreatedExclusively)
{
    FileEnv env;
    // One byte short of the smallest size accepted: 19 is refused, without a log record, and the
    // 20 of the next buffer is enough.
    char small[19];
    EXPECT_EQ(osstmpnam(small, sizeof small), ECF_BUFFER_TOO_SMALL);
    char first[20];
    char second[64];
    ASSERT_EQ(osstmpnam(first, sizeof first), 0u);
    ASSERT_EQ(osstmpnam(second, sizeof second), 0u);
    EXPECT_STRNE(first, second);
    // The names stand for files that already exist, empty and open to their owner alone, and the
    // caller has to remove them. lstat is used so that a link at the name would not pass for a
    // regular file.
    for (const char* name : {first, second}) {
        struct stat st;
        ASSERT_EQ(lstat(name, &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(unlink(name), 0);
    }
    EXPECT_TRUE(probesOf(env).empty());
}

TEST(PathPredicates, ComparisonsAndFileKinds)
{
    // Paths are compared as text: case matters, and "a/b" differs from "a/b/" although both can
    // name the same folder.
    EXPECT_EQ(ossComparePaths("a", "a"), 1);
    EXPECT_EQ(ossComparePaths("a", "A"), 0);
    EXPECT_EQ(ossComparePaths("a/b", "a/b/"), 0);

    FileEnv env;
    env.make("file", "x");
    ASSERT_EQ(mkdir(env.file("dir").c_str(), 0755), 0);
    ASSERT_EQ(symlink(env.file("file").c_str(), env.file("filelink").c_str()), 0);
    ASSERT_EQ(symlink(env.file("none").c_str(), env.file("dangling").c_str()), 0);
    struct Case {
        const char* name;
        bool exists, isFile, isDirectory, isLink;
    };
    // Existence and kind are those of the link's target, so "filelink" is a file and a link at
    // once, while "dangling" is a link that does not exist.
    const Case cases[] = {
        {"file", true, true, false, false},
        {"dir", true, false, true, false},
        {"filelink", true, true, false, true},
        {"dangling", false, false, false, true},
        {"none", false, false, false, false},
    };
    for (const Case& c : cases) {
        const std::string path = env.file(c.name);
        EXPECT_EQ(ossPathExists(path.c_str()), c.exists ? 1 : 0) << c.name;
        EXPECT_EQ(ossIsFile(path.c_str()), c.isFile) << c.name;
        EXPECT_EQ(ossIsDirectory(path.c_str()), c.isDirectory) << c.name;
        EXPECT_EQ(ossIsSymbolicLink(path.c_str()), c.isLink) << c.name;
        EXPECT_EQ(ossIsNTVolume(path.c_str()), 0) << c.name;
    }
    // Starts at 99 so that the 0 checked below must have been written by the call.
    uint32_t drives = 99;
    EXPECT_EQ(ossGetLogicalDriveMap(&drives), 0u);
    EXPECT_EQ(drives, 0u);
    EXPECT_TRUE(probesOf(env).empty());
}

TEST(PathSetuidRoot, OwnerAndBit)
{
    FileEnv env;
    // Without the set-user-id bit the answer is the same whoever owns the file, so this check also
    // runs without root.
    env.make("plain", "x", 0755);
    const std::string plain = env.file("plain");
    EXPECT_EQ(ossPathIsSetuidRoot(plain.c_str()),
              ECF_PATH_MISSING_SETUID_ROOT_ATTRIBUTE);
    const std::string missing = env.file("missing");
    EXPECT_EQ(ossPathIsSetuidRoot(missing.c_str()), ECF_FILE_PATH_DOESNT_EXIST);
    if (geteuid() != 0) {
        GTEST_SKIP() << "a root-owned file needs a root process";
    }
    env.make("tool", "x", 04755);
    const std::string tool = env.file("tool");
    EXPECT_EQ(ossPathIsSetuidRoot(tool.c_str()), 0u);
    ASSERT_EQ(chown(tool.c_str(), kNobody, kNobody), 0);
    // On Linux a change of owner clears the set-user-id bit. Setting it again leaves the owner as
    // the one reason for the refusal.
    ASSERT_EQ(chmod(tool.c_str(), 04755), 0);
    EXPECT_EQ(ossPathIsSetuidRoot(tool.c_str()), ECF_PATH_MISSING_SETUID_ROOT_ATTRIBUTE);
}

}  // namespace
