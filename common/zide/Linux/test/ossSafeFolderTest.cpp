// ossSafeFolderTest.cpp - the vetting of a folder that a program works in
// by name (ossSafeFolderCheck, ossSafeFileFolderCheck).
//
// Each case makes its folder (or link, or file) in a private temporary
// folder, vets it and compares the result, errno and the whole message.
// The cases of another user's folder or link chown to uid 65534 and need
// root.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "ZurTest.h"
#include "ossSafeOpen.h"

namespace {

constexpr uid_t kOther = 65534;

enum class Entry { folder, link, otherUsersLink, file, missing };

struct FolderCase {
    const char* name;
    Entry entry;
    mode_t mode;      // of the folder (the link's target for a link)
    uid_t owner;      // of the folder
    bool needsRoot;
    int error;        // 0: accepted
    const char* reason;
};

const FolderCase kCases[] = {
    {"own folder 0755", Entry::folder, 0755, 0, false, 0, nullptr},
    {"own folder 0700", Entry::folder, 0700, 0, false, 0, nullptr},
    {"every user writes, sticky (1777)", Entry::folder, 01777, 0, false, 0, nullptr},
    {"group writes (0775)", Entry::folder, 0775, 0, false, 0, nullptr},
    {"group writes, no sticky (0770)", Entry::folder, 0770, 0, false, 0, nullptr},
    {"every user writes, no sticky (0777)", Entry::folder, 0777, 0, false, EACCES,
     "every user may write it and it has no sticky bit (mode 0777)"},
    {"every user writes, no sticky (0703)", Entry::folder, 0703, 0, false, EACCES,
     "every user may write it and it has no sticky bit (mode 0703)"},
    {"another user's folder 0755", Entry::folder, 0755, kOther, true, EPERM,
     "it belongs to another user (uid 65534)"},
    {"another user's folder 1777", Entry::folder, 01777, kOther, true, EPERM,
     "it belongs to another user (uid 65534)"},
    {"own link to an own folder", Entry::link, 0755, 0, false, 0, nullptr},
    {"own link to a 0777 folder", Entry::link, 0777, 0, false, EACCES,
     "every user may write it and it has no sticky bit (mode 0777)"},
    {"own link to another user's folder", Entry::link, 0755, kOther, true, EPERM,
     "it belongs to another user (uid 65534)"},
    {"another user's link to an own folder", Entry::otherUsersLink, 0755, 0, true, ELOOP,
     "it is a symbolic link of another user (uid 65534)"},
    {"a regular file", Entry::file, 0644, 0, false, ENOTDIR, "it is not a folder"},
    {"nothing at the name", Entry::missing, 0, 0, false, ENOENT, "it does not exist"},
};

// Makes the case's entry at name (beside it, the link's target "target").
void make(const zurtest::TempDir& dir, const std::string& name, const FolderCase& c)
{
    const uid_t owner = c.owner == 0 ? geteuid() : c.owner;
    const std::string target = dir.file("target");
    switch (c.entry) {
    case Entry::folder:
    case Entry::link:
    case Entry::otherUsersLink: {
        const std::string folder = c.entry == Entry::folder ? name : target;
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chown(folder.c_str(), owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);  // after chown, which clears no bit of a folder
        if (c.entry != Entry::folder) {
            ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
            if (c.entry == Entry::otherUsersLink) {
                ASSERT_EQ(lchown(name.c_str(), kOther, kOther), 0);
            }
        }
        break;
    }
    case Entry::file: zurtest::writeFile(name, "not a folder\n"); break;
    case Entry::missing: break;
    }
}

std::string refusal(const std::string& shown, const char* reason)
{
    return "the folder " + shown + " is refused: " + reason;
}

TEST(SafeFolder, VetsEachKindOfFolderWithItsExactMessage)
{
    for (const FolderCase& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0)
            continue;  // chown to another user needs root
        zurtest::TempDir dir;
        const std::string name = dir.file("work");
        make(dir, name, c);
        for (const std::string& given : {name, name + "/"}) {
            SCOPED_TRACE(given);
            char message[512] = "untouched";
            errno = 0;
            const int result = ossSafeFolderCheck(given.c_str(), message, sizeof message);
            if (c.error == 0) {
                EXPECT_EQ(result, 0);
                EXPECT_STREQ(message, "untouched");
            } else {
                EXPECT_EQ(result, -1);
                EXPECT_EQ(errno, c.error);
                EXPECT_EQ(std::string(message), refusal(given, c.reason));
            }
        }
    }
}

// "/" is root's and only root may write it: accepted for every user.  The
// current folder ("") is named by its full path.
TEST(SafeFolder, RootFolderAndCurrentFolder)
{
    char message[512] = "untouched";
    EXPECT_EQ(ossSafeFolderCheck("/", message, sizeof message), 0);
    EXPECT_STREQ(message, "untouched");

    zurtest::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const int status = zurtest::runInChild([&] {
        if (chdir(dir.path().c_str()) != 0)
            return 2;
        char text[512] = "";
        if (ossSafeFolderCheck("", text, sizeof text) != -1 || errno != EACCES)
            return 3;
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr)
            return 4;
        const std::string wanted = refusal(cwd, "every user may write it and it has no sticky bit (mode 0777)");
        return wanted == text ? 0 : 5;
    });
    EXPECT_EQ(status, 0);
}

// The folder of a file name: the part before its last "/", "/" for a name
// directly under it, the current folder for a bare name.
TEST(SafeFolder, FileFolderIsThePartBeforeTheLastSlash)
{
    zurtest::TempDir dir;
    const std::string open = dir.file("open");
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    const std::string reason = "every user may write it and it has no sticky bit (mode 0777)";
    struct Case {
        std::string file;
        int result;
        std::string message;
    };
    const Case cases[] = {
        {open + "/trace.out", -1, refusal(open, reason.c_str())},
        {open + "/sub/trace.out", -1, refusal(open + "/sub", "it does not exist")},
        {dir.file("trace.out"), 0, "untouched"},
        {"/trace.out", 0, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        char message[512] = "untouched";
        EXPECT_EQ(ossSafeFileFolderCheck(c.file.c_str(), message, sizeof message), c.result);
        EXPECT_EQ(std::string(message), c.message);
    }
    const int status = zurtest::runInChild([&] {
        if (chdir(open.c_str()) != 0)
            return 2;
        char text[512] = "";
        if (ossSafeFileFolderCheck("trace.out", text, sizeof text) != -1)
            return 3;
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr)
            return 4;
        return refusal(cwd, "every user may write it and it has no sticky bit (mode 0777)") == text ? 0 : 5;
    });
    EXPECT_EQ(status, 0);
}

// A message longer than the caller's buffer is cut, never overrun; no
// buffer at all only sets errno.
TEST(SafeFolder, MessageIsCutToTheBuffer)
{
    zurtest::TempDir dir;
    const std::string missing = dir.file("missing");
    char small[16];
    memset(small, 'x', sizeof small);
    EXPECT_EQ(ossSafeFolderCheck(missing.c_str(), small, 12), -1);
    EXPECT_EQ(std::string(small), "the folder ");
    EXPECT_EQ(small[12], 'x');
    errno = 0;
    EXPECT_EQ(ossSafeFolderCheck(missing.c_str(), nullptr, 0), -1);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
