// ossSafeFolderTest.cpp - the vetting of a folder that a program works in
// by name (ossSafeFolderCheck, ossSafeFileFolderCheck), and the opens of a
// file in the folder as vetted (ossSafeFolderOpen, ossSafeOpenAt,
// ossSafeOpenReadAt and the four ...Vetted opens).
//
// Each case makes its folder (or link, or file) in a private temporary
// folder, vets it and compares the result, errno and the whole message.
// The cases of another user's folder or link chown to uid 65534 and need
// root.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// ---- The folders on the way ------------------------------------------------

// What one step of a case makes, below the case's own temporary folder B.
struct Make {
    enum Kind { folder, link } kind;
    const char* name;    // below B
    mode_t mode;         // of a folder
    uid_t owner;         // 0: the running user
    const char* target;  // of a link; "@" at its start stands for B
    gid_t group = static_cast<gid_t>(-1);  // of a folder: -1 keeps the running user's
};

struct PathCase {
    const char* name;
    std::vector<Make> makes;
    const char* vetted;  // below B ("@/.." forms allowed as written)
    bool needsRoot;
    int error;           // 0: accepted
    const char* via;     // the refused folder or link on the way, below B ("" : the folder itself)
    const char* reason;
};

const char* const kOpen = "every user may write it and it has no sticky bit (mode 0777)";
const char* const kGroup = "its group may write it and it has no sticky bit (mode 0775)";

const PathCase kPathCases[] = {
    {"parent every user may write", {{Make::folder, "p", 0777, 0, ""}, {Make::folder, "p/work", 0755, 0, ""}},
     "p/work", false, EACCES, "p", kOpen},
    {"parent with the sticky bit", {{Make::folder, "p", 01777, 0, ""}, {Make::folder, "p/work", 0755, 0, ""}},
     "p/work", false, 0, nullptr, nullptr},
    {"parent its group may write (0775)", {{Make::folder, "p", 0775, 0, ""}, {Make::folder, "p/work", 0755, 0, ""}},
     "p/work", false, EACCES, "p", kGroup},
    {"parent its group may write, sticky bit (1775)",
     {{Make::folder, "p", 01775, 0, ""}, {Make::folder, "p/work", 0755, 0, ""}}, "p/work", false, 0, nullptr, nullptr},
    {"parent only its owner may write (0755)", {{Make::folder, "p", 0755, 0, ""}, {Make::folder, "p/work", 0755, 0, ""}},
     "p/work", false, 0, nullptr, nullptr},
    {"parent of another group that may write it (0770)",
     {{Make::folder, "p", 0770, 0, "", kOther}, {Make::folder, "p/work", 0755, 0, ""}}, "p/work", true, EACCES, "p",
     "its group may write it and it has no sticky bit (mode 0770)"},
    {"grandparent its group may write (0775)",
     {{Make::folder, "g", 0775, 0, ""}, {Make::folder, "g/p", 0755, 0, ""}, {Make::folder, "g/p/work", 0775, 0, ""}},
     "g/p/work", false, EACCES, "g", kGroup},
    {"the folder itself its group may write, under 0755 (0775)",
     {{Make::folder, "p", 0755, 0, ""}, {Make::folder, "p/work", 0775, 0, ""}}, "p/work", false, 0, nullptr, nullptr},
    {"own link to a folder under one its group may write",
     {{Make::folder, "o", 0775, 0, ""}, {Make::folder, "o/work", 0755, 0, ""}, {Make::link, "ln", 0, 0, "@/o/work"}},
     "ln", false, EACCES, "o", kGroup},
    {"own link in a folder its group may write",
     {{Make::folder, "o", 0775, 0, ""}, {Make::folder, "r", 0755, 0, ""}, {Make::link, "o/ln", 0, 0, "@/r"}}, "o/ln",
     false, EACCES, "o", kGroup},
    {"grandparent every user may write",
     {{Make::folder, "g", 0777, 0, ""}, {Make::folder, "g/p", 0755, 0, ""}, {Make::folder, "g/p/work", 0755, 0, ""}},
     "g/p/work", false, EACCES, "g", kOpen},
    {"parent of another user",
     {{Make::folder, "p", 0755, kOther, ""}, {Make::folder, "p/work", 0755, 0, ""}},
     "p/work", true, EPERM, "p", "it belongs to another user (uid 65534)"},
    {"another user's link on the way",
     {{Make::folder, "s", 01777, 0, ""}, {Make::link, "s/mid", 0, kOther, "@"}, {Make::folder, "r", 0755, 0, ""}},
     "s/mid/r", true, ELOOP, "s/mid", "it is a symbolic link of another user (uid 65534)"},
    {"own link on the way to a folder under one every user may write",
     {{Make::folder, "o", 0777, 0, ""}, {Make::folder, "o/t", 0755, 0, ""}, {Make::folder, "o/t/work", 0755, 0, ""},
      {Make::link, "ln", 0, 0, "@/o/t"}},
     "ln/work", false, EACCES, "o", kOpen},
    {"own relative link on the way",
     {{Make::folder, "real", 0755, 0, ""}, {Make::folder, "real/work", 0755, 0, ""}, {Make::link, "rl", 0, 0, "real"}},
     "rl/work", false, 0, nullptr, nullptr},
    {"out of another user's folder by ..",
     {{Make::folder, "theirs", 0755, kOther, ""}, {Make::folder, "r", 0755, 0, ""}},
     "theirs/../r", true, EPERM, "theirs", "it belongs to another user (uid 65534)"},
    {"a loop of links on the way", {{Make::link, "l1", 0, 0, "l2"}, {Make::link, "l2", 0, 0, "l1"}},
     "l1/work", false, ELOOP, "l1", "Too many levels of symbolic links"},
};

void makeAll(const std::string& base, const std::vector<Make>& makes)
{
    for (const Make& m : makes) {
        const std::string name = base + "/" + m.name;
        const uid_t owner = m.owner == 0 ? geteuid() : m.owner;
        if (m.kind == Make::folder) {
            ASSERT_EQ(mkdir(name.c_str(), 0700), 0) << name;
            ASSERT_EQ(chown(name.c_str(), owner, m.group), 0) << name;
            ASSERT_EQ(chmod(name.c_str(), m.mode), 0) << name;
        } else {
            std::string target = m.target;
            if (target[0] == '@')
                target = base + target.substr(1);
            ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0) << name;
            ASSERT_EQ(lchown(name.c_str(), owner, static_cast<gid_t>(-1)), 0) << name;
        }
    }
}

// Every folder and link on the way to the folder is vetted by the folder's
// own rule, from "/" down, a link's target walked the same way: a folder on
// the way that others may swap (its group or every user may write it without
// the sticky bit, or it is another user's), or another user's link, refuses
// the folder and is named with its reason.  The folder itself may be one its
// group may write.
TEST(SafeFolder, VetsEveryFolderAndLinkOnTheWay)
{
    for (const PathCase& c : kPathCases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0)
            continue;  // chown to another user needs root
        zurtest::TempDir dir;
        const std::string base = dir.path();
        ASSERT_NO_FATAL_FAILURE(makeAll(base, c.makes));
        const std::string given = base + "/" + c.vetted;
        char message[1024] = "untouched";
        errno = 0;
        const int result = ossSafeFolderCheck(given.c_str(), message, sizeof message);
        if (c.error == 0) {
            EXPECT_EQ(result, 0);
            EXPECT_STREQ(message, "untouched");
            continue;
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(std::string(message),
                  refusal(given, ("its path passes through " + base + "/" + c.via + ": " + c.reason).c_str()));
    }
}

// A relative name is walked from "/" through the current folder: a current
// folder below one every user may write refuses it, named by its full path.
TEST(SafeFolder, RelativeNameIsVettedFromTheTop)
{
    zurtest::TempDir dir;
    const std::string open = dir.file("open");
    ASSERT_NO_FATAL_FAILURE(makeAll(dir.path(), {{Make::folder, "open", 0777, 0, ""},
                                                 {Make::folder, "open/here", 0755, 0, ""},
                                                 {Make::folder, "open/here/sub", 0755, 0, ""}}));
    const int status = zurtest::runInChild([&] {
        if (chdir((open + "/here").c_str()) != 0)
            return 2;
        char text[1024] = "";
        if (ossSafeFolderCheck("sub", text, sizeof text) != -1 || errno != EACCES)
            return 3;
        if (refusal("sub", ("its path passes through " + open + ": " + kOpen).c_str()) != text)
            return 4;
        if (ossSafeFolderCheck("", text, sizeof text) != -1 || errno != EACCES)
            return 5;
        return refusal(open + "/here", ("its path passes through " + open + ": " + kOpen).c_str()) == text ? 0 : 6;
    });
    EXPECT_EQ(status, 0);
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
        {open + "/sub/trace.out", -1,
         refusal(open + "/sub", ("its path passes through " + open + ": " + reason).c_str())},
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

// ---- Opening a file in the folder vetted ------------------------------------

// Reads what the descriptor fd holds (and closes it); "" for -1.
std::string drain(int fd)
{
    std::string text;
    if (fd < 0)
        return text;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Puts another user's folder (uid 65534, 0755) at name, holding a file
// "data" of that user with the text "planted".
void plantOtherUsersFolder(const std::string& name)
{
    ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
    zurtest::writeFile(name + "/data", "planted");
    ASSERT_EQ(chown((name + "/data").c_str(), kOther, kOther), 0);
    ASSERT_EQ(chown(name.c_str(), kOther, kOther), 0);
}

// The descriptor of a folder vetted keeps the folder: renamed away and
// another user's folder put at its name, a file is still read from (and
// made in) the folder vetted, never the one at the name.
TEST(SafeFolderOpen, OpensInTheFolderVettedWhateverItsNameHoldsLater)
{
    ZUR_SKIP_UNLESS_ROOT();
    zurtest::TempDir dir;
    const std::string work = dir.file("work");
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    zurtest::writeFile(work + "/data", "vetted");
    const char* base = nullptr;
    char message[512] = "untouched";
    const std::string file = work + "/data";
    const int folder = ossSafeFileFolderOpen(file.c_str(), &base, message, sizeof message);
    ASSERT_GE(folder, 0) << message;
    EXPECT_STREQ(base, "data");
    EXPECT_STREQ(message, "untouched");
    ASSERT_EQ(rename(work.c_str(), dir.file("work.old").c_str()), 0);
    plantOtherUsersFolder(work);
    EXPECT_EQ(drain(ossSafeOpenReadAt(folder, "data")), "vetted");
    const int made = ossSafeOpenAt(folder, "new", O_WRONLY | O_CREAT, 0600, 0);
    EXPECT_GE(made, 0);
    close(made);
    EXPECT_TRUE(zurtest::fileExists(dir.file("work.old") + "/new"));
    EXPECT_FALSE(zurtest::fileExists(work + "/new"));
    // A name inside the folder is one component: nothing leaves the folder.
    const struct {
        const char* name;
        int error;
    } names[] = {{"../data", EINVAL}, {"..", EISDIR}, {".", EISDIR}, {"", ENOENT}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        errno = 0;
        EXPECT_EQ(ossSafeOpenReadAt(folder, n.name), -1);
        EXPECT_EQ(errno, n.error);
        errno = 0;
        EXPECT_EQ(ossSafeOpenAt(folder, n.name, O_WRONLY | O_CREAT, 0600, 0), -1);
        EXPECT_EQ(errno, n.error);
    }
    close(folder);
    // The current folder is no folder vetted: AT_FDCWD is refused, and
    // nothing is made or read in it.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    zurtest::writeFile(dir.file("here"), "unvetted");
    errno = 0;
    EXPECT_EQ(ossSafeOpenReadAt(AT_FDCWD, "here"), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(ossSafeOpenAt(AT_FDCWD, "made-here", O_WRONLY | O_CREAT, 0600, 0), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(zurtest::fileExists(dir.file("made-here")));
    ASSERT_EQ(chdir(cwd), 0);
}

enum class Open { read, fopenRead, create, fopenCreate };

// One of the four opens of a file in its folder as vetted; the text read
// (or "made" for a file made), or "" on failure with errno kept.
std::string openVetted(Open how, const std::string& path, char* message, size_t size)
{
    switch (how) {
    case Open::read: return drain(ossSafeOpenReadVetted(path.c_str(), message, size));
    case Open::fopenRead: {
        FILE* f = ossSafeFopenReadVetted(path.c_str(), message, size);
        if (f == nullptr)
            return "";
        char buf[64] = "";
        const size_t n = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        return std::string(buf, n);
    }
    case Open::create: {
        const int fd = ossSafeOpenVetted(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600, 0, message, size);
        if (fd < 0)
            return "";
        close(fd);
        return "made";
    }
    case Open::fopenCreate: {
        FILE* f = ossSafeFopenVetted(path.c_str(), "w", 0600, 0, message, size);
        if (f == nullptr)
            return "";
        fclose(f);
        return "made";
    }
    }
    return "";
}

// The folder's state for the hook: what the test puts at the folder's name
// between the walk and the open.
std::string g_swapFolder;
void swapInOtherUsersFolder(const char*)
{
    ASSERT_EQ(rename(g_swapFolder.c_str(), (g_swapFolder + ".vetted").c_str()), 0);
    plantOtherUsersFolder(g_swapFolder);
}
void makeOtherUsersFolderAppear(const char*)
{
    plantOtherUsersFolder(g_swapFolder);
}

// Each of the four opens in the folder as vetted, against the folder's
// states that a caller meets: its own folder; a folder missing (refused,
// naming it: nothing is read from or made in a folder that was not vetted);
// another user's folder, and one every user may write without the sticky
// bit (refused with the folder check's message); a link at the file's name
// in a good folder (the file's own refusal, no message); and the races the
// hook plants between the walk and the open: the folder vetted renamed away
// and another user's folder put at its name, and another user's folder
// appearing at a name that was missing.
TEST(SafeFolderOpen, VettedOpensUseTheFolderTheWalkEndedOn)
{
    ZUR_SKIP_UNLESS_ROOT();
    enum class State { own, missing, otherUsers, openToAll, linkAtName, swappedAfterWalk, appearsAfterWalk };
    struct Case {
        const char* name;
        State state;
        int error;               // 0: opened
        const char* reason;      // the folder check's reason, or nullptr for no message
    };
    const Case cases[] = {
        {"own folder", State::own, 0, nullptr},
        {"missing folder", State::missing, ENOENT, "it does not exist"},
        {"another user's folder", State::otherUsers, EPERM, "it belongs to another user (uid 65534)"},
        {"every user writes, no sticky", State::openToAll, EACCES,
         "every user may write it and it has no sticky bit (mode 0777)"},
        {"a link at the file's name", State::linkAtName, ELOOP, nullptr},
        {"swapped for another user's after the walk", State::swappedAfterWalk, 0, nullptr},
        {"another user's appears after the walk", State::appearsAfterWalk, ENOENT, "it does not exist"},
    };
    for (const Open how : {Open::read, Open::fopenRead, Open::create, Open::fopenCreate}) {
        const bool reading = how == Open::read || how == Open::fopenRead;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (reading ? " (read)" : " (create)"));
            zurtest::TempDir dir;
            const std::string work = dir.file("work");
            const std::string name = reading ? "data" : "new";
            switch (c.state) {
            case State::missing:
            case State::appearsAfterWalk: break;
            case State::otherUsers: plantOtherUsersFolder(work); break;
            default:
                ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
                zurtest::writeFile(work + "/data", "vetted");
                if (c.state == State::openToAll) {
                    ASSERT_EQ(chmod(work.c_str(), 0777), 0);
                }
                if (c.state == State::linkAtName) {
                    // The link leads to a good file of the folder: refused all the same.
                    ASSERT_EQ(rename((work + "/data").c_str(), (work + "/real").c_str()), 0);
                    ASSERT_EQ(symlink((work + "/real").c_str(), (work + "/" + name).c_str()), 0);
                }
                break;
            }
            g_swapFolder = work;
            ossSafeSetVettedOpenTestHook(c.state == State::swappedAfterWalk   ? swapInOtherUsersFolder
                                         : c.state == State::appearsAfterWalk ? makeOtherUsersFolderAppear
                                                                              : nullptr);
            char message[512] = "untouched";
            errno = 0;
            const std::string got = openVetted(how, work + "/" + name, message, sizeof message);
            const int error = errno;
            ossSafeSetVettedOpenTestHook(nullptr);
            if (c.error == 0) {
                EXPECT_EQ(got, reading ? "vetted" : "made");
                EXPECT_STREQ(message, "");
            } else {
                EXPECT_EQ(got, "");
                EXPECT_EQ(error, c.error);
                EXPECT_EQ(std::string(message), c.reason ? refusal(work, c.reason) : "");
            }
            // Nothing is ever made in a folder of another user.
            if (c.state == State::otherUsers || c.state == State::swappedAfterWalk ||
                c.state == State::appearsAfterWalk) {
                EXPECT_FALSE(zurtest::fileExists(work + "/new"));
            }
            if (c.state == State::swappedAfterWalk && !reading) {
                EXPECT_TRUE(zurtest::fileExists(work + ".vetted/new"));
            }
        }
    }
}

}  // namespace
