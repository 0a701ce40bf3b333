// ossDirectoryTest.cpp - the directory listing on a real directory holding
// every kind of entry: filters, patterns, the packed list, the dump text and
// the life cycle with the log records of its failures.  Built 64-bit and
// 32-bit (the directory-entry buffer differs between the two).
#include <errno.h>
#include <fcntl.h>
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZurTest.h"
#include "ecf.h"
#include "ossDirectory.h"
#include "ossFileTestEnv.h"

// The reader behind begin, which the tree operations call with a descriptor.
EcfErrorCode ossDirectoryListingRead(OSSDirectoryListing* listing, int32_t dirFd,
                                     const OSSDirectoryListingParam* param,
                                     bool literalDirectory);

namespace {

using osstest::FileEnv;
using osstest::kVersion;
using Probes = std::vector<std::pair<std::string, uint32_t>>;

// The names of a directory in the order the system reads them.
std::vector<std::string> directoryOrder(const std::string& path)
{
    // A folder that cannot be opened gives an empty list. The entries "." and ".." are kept, since
    // a listing can hand them out as well.
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        return names;
    }
    // readdir64, as the listing itself reads: the 32-bit readdir fails on
    // 64-bit entry offsets.
    while (const struct dirent64* e = readdir64(dir)) {
        // The name is copied because the next readdir64 call may overwrite the entry.
        names.push_back(e->d_name);
    }
    closedir(dir);
    return names;
}

// The names a listing hands out with getNext.
std::vector<std::string> namesOf(OSSDirectoryListing& listing)
{
    std::vector<std::string> names;
    // Reads from the current position until getNext returns null, so afterwards the listing stands
    // at its end and needs a rewind before it can be read again.
    while (const char* name = listing.getNext()) {
        names.push_back(name);
    }
    return names;
}

// A folder "x" with regular files, a link, a dangling link, a FIFO, a socket
// and a subdirectory.
class ListingFixture : public ::testing::Test {
protected:
    // Builds the folder and records its order. A failed ASSERT in here keeps the test body from
    // running, so the tests can rely on the full set of entries.
    void SetUp() override
    {
        dir_ = env_.file("x");
        ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
        for (const char* name : {"a.log", "b.txt", "noext"}) {
            zurtest::writeFile(dir_ + "/" + name, "data");
        }
        // The target is relative, so it resolves inside the folder itself.
        ASSERT_EQ(symlink("a.log", (dir_ + "/l.log").c_str()), 0);
        ASSERT_EQ(symlink("missing", (dir_ + "/d.log").c_str()), 0);
        ASSERT_EQ(mkfifo((dir_ + "/f.log").c_str(), 0644), 0);
        ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(s, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const std::string socketPath = dir_ + "/s.log";
        // Strictly smaller leaves room for the terminator, which the copy below includes with its
        // + 1.
        ASSERT_LT(socketPath.size(), sizeof address.sun_path);
        memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
        // Binding is what creates the socket's entry in the folder; closing the descriptor
        // afterwards does not remove it.
        ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(s);
        // Read after the last entry is made, since adding a name may change the order in which the
        // system returns the others.
        order_ = directoryOrder(dir_);
        // Three regular files, two links, a FIFO, a subdirectory and a socket make 8 entries; "."
        // and ".." bring them to 10.
        ASSERT_EQ(order_.size(), 10u);
    }

    // The fixture's names that are in kept, in directory order.
    std::vector<std::string> expected(const std::set<std::string>& kept) const
    {
        // Walks order_ and not the set, because the set is sorted by name while a listing is
        // compared in directory order.
        std::vector<std::string> out;
        for (const std::string& name : order_) {
            if (kept.count(name) != 0) {
                out.push_back(name);
            }
        }
        return out;
    }

    // Supplies the location of the folder and the log records that the tests compare through
    // probes().
    FileEnv env_;
    std::string dir_;
    // The folder's names as read directly from the system, the reference for the order of a
    // listing.
    std::vector<std::string> order_;
};

// One row of the filter table: the pattern and filter given to begin, and the names that must
// remain.
struct FilterCase {
    const char* name;
    const char* pattern;  // appended to the folder as "/pattern"; "" for none
    uint32_t filter;
    std::set<std::string> kept;
};

TEST_F(ListingFixture, FiltersAndPatternsKeepThePartsSets)
{
    const std::set<std::string> all = {".",     "..",    "a.log", "b.txt", "noext",
                                       "l.log", "d.log", "f.log", "s.log", "sub"};
    // Filters are file type bits in octal. 0100000 works as a bit test: regular files (0100000),
    // links (0120000) and sockets (0140000) all carry it. 0140000 keeps a type that has either of
    // its two bits, which excludes FIFOs (0010000) and character devices (0020000). The link,
    // directory and block device filters compare the type exactly, so 0060000 does not pick up
    // directories although they share a bit. 0160000 stands for links plus directories. A filter
    // of 0 also switches the pattern off.
    const FilterCase cases[] = {
        {"every entry", "", 0, all},
        {"every entry, pattern not applied", "*.log", 0, all},
        {"regular bit: files, links, sockets", "", 0100000,
         {"a.log", "b.txt", "noext", "l.log", "d.log", "s.log"}},
        {"regular bit with *.log", "*.log", 0100000, {"a.log", "l.log", "d.log", "s.log"}},
        {"regular bit with *.* matches names without a dot", "*.*", 0100000,
         {"a.log", "b.txt", "noext", "l.log", "d.log", "s.log"}},
        {"socket bits: all but FIFOs and character devices", "", 0140000,
         {".", "..", "a.log", "b.txt", "noext", "l.log", "d.log", "s.log", "sub"}},
        {"socket bits with *.log", "*.log", 0140000, {"a.log", "l.log", "d.log", "s.log"}},
        {"links, dangling included", "", 0120000, {"l.log", "d.log"}},
        {"links with *.log", "*.log", 0120000, {"l.log", "d.log"}},
        {"links and directories", "", 0160000, {".", "..", "l.log", "d.log", "sub"}},
        {"links and directories with *.*", "*.*", 0160000, {".", "..", "l.log", "d.log", "sub"}},
        {"directories", "", 0040000, {".", "..", "sub"}},
        {"directories with *.log", "*.log", 0040000, {}},
        {"block devices", "", 0060000, {}},
        {"character devices", "", 0020000, {}},
        {"FIFOs", "", 0010000, {"f.log"}},
        {"FIFOs with *.txt", "*.txt", 0010000, {}},
        {"an unknown filter keeps nothing", "", 0030000, {}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.pattern[0] == '\0' ? dir_ : dir_ + "/" + c.pattern;
        OSSDirectoryListing listing;
        const OSSDirectoryListingParam param = {kVersion, path.c_str(), c.filter, 0};
        ASSERT_EQ(listing.begin(&param), 0u);
        // Compares the order as well as the names: filtering must not rearrange what the system
        // returned.
        EXPECT_EQ(namesOf(listing), expected(c.kept));
        EXPECT_EQ(listing.getNumberOfFiles(), c.kept.size());
        EXPECT_EQ(listing.end(), 0u);
    }
    // None of the cases, not even those with an empty result, may leave a log record.
    EXPECT_EQ(env_.probes(), Probes{});
}

TEST_F(ListingFixture, TrailingSlashListsTheFolderItself)
{
    // Nothing follows the last slash. Taken as an empty pattern that would match just the empty
    // name, so the listing has to treat this path as having no pattern.
    const std::string path = dir_ + "/";
    OSSDirectoryListing listing;
    const OSSDirectoryListingParam param = {kVersion, path.c_str(), 0040000, 0};
    ASSERT_EQ(listing.begin(&param), 0u);
    EXPECT_EQ(namesOf(listing), expected({".", "..", "sub"}));
}

TEST_F(ListingFixture, PatternWithoutDirectoryListsTheCurrentDirectory)
{
    const std::string dir = dir_;
    // Worked out in the parent, where the fixture has already read the order; the child merely
    // compares against it.
    const std::vector<std::string> want = expected({"a.log", "l.log", "d.log", "s.log"});
    // The working directory belongs to the whole process, so the change is made in a child and the
    // other tests keep theirs. The result tells the failed step: 100 for chdir, 1 for begin, 2 for
    // wrong names.
    const int result = zurtest::runInChild([&]() {
        if (chdir(dir.c_str()) != 0) {
            return 100;
        }
        OSSDirectoryListing listing;
        const OSSDirectoryListingParam param = {kVersion, "*.log", 0100000, 0};
        if (listing.begin(&param) != 0) {
            return 1;
        }
        return namesOf(listing) == want ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
}

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

// Checks patternMatch against pattern and name pairs, including its departures from usual
// globbing. A '?' directly after a star stands for a literal question mark: "*?" matches "ab?" but
// not "abc". A leading "*.*" matches "noext" too, whereas "a*.*" does need the dot, so "ab" fails
// and "a." passes. The rows with many "*a" groups and a long name would take extremely long in a
// matcher that tries every split between the stars.
TEST(DirectoryPattern, MatchesAsTheGlobRules)
{
    const MatchCase cases[] = {
        {"a?c", "abc", true},     {"a?c", "ac", false},     {"a*c", "ac", true},
        {"a*c", "abc", true},     {"a*c", "abcbc", true},   {"a*c", "abcb", false},
        {"*c", "c", true},        {"a*", "a", true},        {"a*", "abc", true},
        {"*?", "ab?", true},      {"*?", "abc", false},     {"*?", "?", true},
        {"abc", "ABC", false},    {"abc", "abc", true},     {"*.*", "noext", true},
        {"*.*", "a.b", true},     {"*.log", "x.log", true}, {"*.log", "x.txt", false},
        {"?*.*", "ab", true},     {"a*.*", "ab", false},    {"*", "", true},
        {"", "", true},           {"", "a", false},         {"**", "a*", true},
        {"*a*a*a*a*a*a*a*ab", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"*a*a*a*a*a*a*a*ab", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", true},
        {"*a?b*c", "xaxbyaybzc", true}, {"*a?b*c", "xaxbyaybz", false},
        {"*.*.*", "a", false},    {"*.*.*", "a.b", true},   {"a*.*", "a.", true},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
        // patternMatch may shorten the pattern in place, so each case gets a fresh writable copy.
        // The longest pattern fits well within 64 bytes.
        char pattern[64];
        snprintf(pattern, sizeof pattern, "%s", c.pattern);
        EXPECT_EQ(OSSDirectoryListing::patternMatch(pattern, c.name), c.matches);
    }
}

// The "*.*" rest is cut in the pattern's buffer only when matching reaches
// it, and a listing goes on with the cut buffer: "*.*.*" reaches its last
// "*.*" only after a name with a dot, and then reads as "*.*", which the next
// match cuts to "*".
TEST(DirectoryPattern, StarDotStarCutWhenReached)
{
    // An array and not a pointer to a literal, because the match writes into it.
    char pattern[] = "*.*.*";
    EXPECT_FALSE(OSSDirectoryListing::patternMatch(pattern, "a"));
    EXPECT_STREQ(pattern, "*.*.*");
    EXPECT_TRUE(OSSDirectoryListing::patternMatch(pattern, "a.b"));
    // Once "*." has taken "a.", the rest "*.*" is cut to "*", which leaves "*." followed by "*" in
    // the buffer. That is why the name "a", refused at first, matches in the next call.
    EXPECT_STREQ(pattern, "*.*");
    EXPECT_TRUE(OSSDirectoryListing::patternMatch(pattern, "a"));
    EXPECT_STREQ(pattern, "*");
}

TEST(DirectoryListing, PackedListSizeAndDump)
{
    FileEnv env;
    const std::string dir = env.file("two");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    zurtest::writeFile(dir + "/a", "");
    zurtest::writeFile(dir + "/bc", "");
    OSSDirectoryListing listing;
    // Before begin there is no list at all, which differs from the empty list of a begun listing.
    EXPECT_EQ(listing.getFileList(), nullptr);
    const OSSDirectoryListingParam param = {kVersion, dir.c_str(), 0100000, 0};
    ASSERT_EQ(listing.begin(&param), 0u);
    const std::vector<std::string> names = namesOf(listing);
    ASSERT_EQ(names.size(), 2u);
    // "a" takes 2 bytes with its terminator, "bc" takes 3, and one more zero byte closes the list:
    // 2 + 3 + 1 = 6.
    EXPECT_EQ(listing.getFileListSize(), 6u);
    // The length is given explicitly, because the list contains zero bytes and a plain C string
    // conversion would stop after the first name.
    const std::string packed(listing.getFileList(), 6);
    EXPECT_EQ(packed, names[0] + '\0' + names[1] + '\0' + '\0');
    // The system decides which file comes first, so either order is accepted.
    EXPECT_TRUE(packed == std::string("a\0bc\0\0", 6) || packed == std::string("bc\0a\0\0", 6));

    ::testing::internal::CaptureStdout();
    listing.dumpFileList();
    const std::string dump = ::testing::internal::GetCapturedStdout();
    // The dump counts files from 1 and reports the size in bytes with the closing zero included.
    EXPECT_EQ(dump, "========================================= \nm_iFileListSize = 6\n"
                    "There is/are 2 file(s) \n========> File List Dump Start <========= \n"
                    "File 1 : |" + names[0] + "|\nFile 2 : |" + names[1] +
                        "|\n========>  File List Dump End  <========= \n");
}

TEST(DirectoryListing, EmptyListIsOneTerminator)
{
    FileEnv env;
    const std::string dir = env.file("empty");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    OSSDirectoryListing listing;
    // The regular filter drops "." and "..", so nothing remains in a folder without files.
    const OSSDirectoryListingParam param = {kVersion, dir.c_str(), 0100000, 0};
    ASSERT_EQ(listing.begin(&param), 0u);
    EXPECT_EQ(listing.getNumberOfFiles(), 0u);
    // The one byte is the closing zero. The list pointer is still not null, so a caller can tell
    // an empty result from a listing that was not begun.
    EXPECT_EQ(listing.getFileListSize(), 1u);
    ASSERT_NE(listing.getFileList(), nullptr);
    EXPECT_EQ(listing.getFileList()[0], '\0');
    EXPECT_EQ(listing.getNext(), nullptr);
}

TEST(DirectoryListing, RewindStartsAgain)
{
    FileEnv env;
    const std::string dir = env.file("one");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    zurtest::writeFile(dir + "/only", "");
    OSSDirectoryListing listing;
    const OSSDirectoryListingParam param = {kVersion, dir.c_str(), 0100000, 0};
    ASSERT_EQ(listing.begin(&param), 0u);
    EXPECT_STREQ(listing.getNext(), "only");
    EXPECT_EQ(listing.getNext(), nullptr);
    // Asked again at the end, getNext stays at null and does not wrap round to the first name;
    // only rewind makes the name available again.
    EXPECT_EQ(listing.getNext(), nullptr);
    listing.rewind();
    EXPECT_STREQ(listing.getNext(), "only");
}

// One row of the life cycle table. The steps in run return the code of the call under test, and
// the other calls are checked inside the steps.
struct LifeCase {
    const char* name;
    // Runs the steps on a listing of the folder; returns the code checked.
    EcfErrorCode (*run)(OSSDirectoryListing& listing, const std::string& dir);
    EcfErrorCode rc;
    // The expected log records, as pairs of function name and probe number. The number tells apart
    // failures that return the same code, such as 110 and 1111 for an invalid parameter.
    Probes probes;
};

// Begins a listing with a record of the current version. The record exists just for the duration
// of the call, and the callers go on using the listing after it is gone.
EcfErrorCode beginOn(OSSDirectoryListing& listing, const std::string& path, uint32_t filter)
{
    const OSSDirectoryListingParam param = {kVersion, path.c_str(), filter, 0};
    return listing.begin(&param);
}

TEST(DirectoryListing, LifeCycleCodes)
{
    const LifeCase cases[] = {
        {"end of a new listing",
         [](OSSDirectoryListing& l, const std::string&) { return l.end(); },
         ECF_INVALID_INVOCATION_SEQUENCE, {{"OSSDirectoryListing::end", 10}}},
        {"begin twice",
         [](OSSDirectoryListing& l, const std::string& d) {
             // The first begin has to succeed, so that the returned code comes from the second
             // one, made without an end in between.
             EXPECT_EQ(beginOn(l, d, 0), 0u);
             return beginOn(l, d, 0);
         },
         ECF_INVALID_INVOCATION_SEQUENCE, {{"OSSDirectoryListing::begin", 40}}},
        {"begin, end, begin",
         [](OSSDirectoryListing& l, const std::string& d) {
             EXPECT_EQ(beginOn(l, d, 0), 0u);
             EXPECT_EQ(l.end(), 0u);
             // After end the list is gone, and the listing can be begun again.
             EXPECT_EQ(l.getFileList(), nullptr);
             return beginOn(l, d, 0);
         },
         0, {}},
        {"end twice",
         [](OSSDirectoryListing& l, const std::string& d) {
             EXPECT_EQ(beginOn(l, d, 0), 0u);
             EXPECT_EQ(l.end(), 0u);
             // The first end returned the listing to the state of a new one, so the second is
             // refused with the same code and probe as an end without a begin.
             return l.end();
         },
         ECF_INVALID_INVOCATION_SEQUENCE, {{"OSSDirectoryListing::end", 10}}},
        {"the whole type mask as filter",
         [](OSSDirectoryListing& l, const std::string& d) { return beginOn(l, d, 0170000); },
         ECF_INVALID_PARAMETER, {{"OSSDirectoryListing::begin", 110}}},
        {"no record",
         [](OSSDirectoryListing& l, const std::string&) { return l.begin(nullptr); },
         ECF_INVALID_PARAMETER, {{"OSSDirectoryListing::begin", 1111}}},
        {"old record",
         [](OSSDirectoryListing& l, const std::string& d) {
             // A version number that begin does not accept; the path and filter are valid, so the
             // version alone causes the refusal.
             const OSSDirectoryListingParam param = {20040701u, d.c_str(), 0, 0};
             return l.begin(&param);
         },
         ECF_INVALID_VERSION, {{"OSSDirectoryListing::begin", 1112}}},
        {"missing folder",
         [](OSSDirectoryListing& l, const std::string& d) { return beginOn(l, d + "/nothing", 0); },
         ECF_FILE_PATH_DOESNT_EXIST, {{"OSSDirectoryListing::begin", 50}}},
        {"missing folder, then a good one",
         [](OSSDirectoryListing& l, const std::string& d) {
             // A begin that fails must leave the listing usable: the next begin works without an
             // end first, and its names come from the good folder alone.
             EXPECT_NE(beginOn(l, d + "/nothing/*.x", 0100000), 0u);
             EXPECT_EQ(beginOn(l, d, 0100000), 0u);
             EXPECT_EQ(namesOf(l), std::vector<std::string>{"f"});
             return l.end();
         },
         0, {{"OSSDirectoryListing::begin", 50}}},
        {"a path of 4096 bytes",
         [](OSSDirectoryListing& l, const std::string& d) {
             // The folder, a slash and 4095 - d.size() letters add up to 4096 characters, whatever
             // the length of the folder's own path.
             return beginOn(l, d + "/" + std::string(4095 - d.size(), 'p'), 0);
         },
         ECF_FILE_PATH_TOO_LONG, {{"OSSDirectoryListing::begin", 20}}},
    };
    for (const LifeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case, so the records compared below belong to this case.
        FileEnv env;
        const std::string dir = env.file("d");
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        zurtest::writeFile(dir + "/f", "");
        OSSDirectoryListing listing;
        EXPECT_EQ(c.run(listing, dir), c.rc);
        EXPECT_EQ(env.probes(), c.probes);
    }
}

TEST(DirectoryListing, ResetForgetsWithoutFreeing)
{
    OSSDirectoryListing listing;
    // A listing that was never begun must accept reset. Afterwards it answers like a new one: no
    // files, no list, no next name, and end is refused.
    listing.reset();
    EXPECT_EQ(listing.getNumberOfFiles(), 0u);
    EXPECT_EQ(listing.getFileList(), nullptr);
    EXPECT_EQ(listing.getNext(), nullptr);
    EXPECT_EQ(listing.end(), ECF_INVALID_INVOCATION_SEQUENCE);
}

TEST(DirectoryListing, FailedReadLeavesTheListingNotBegun)
{
    FileEnv env;
    const std::string dir = env.file("d");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    zurtest::writeFile(dir + "/f", "");
    // A descriptor that names the directory but cannot read it: the first
    // read of the entries fails.
    const int pathOnly = open(dir.c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(pathOnly, 0);
    OSSDirectoryListing listing;
    const OSSDirectoryListingParam param = {kVersion, dir.c_str(), 0, 0};
    // Calls the reader directly with a descriptor, since begin takes a path and would open the
    // folder itself. On Linux an O_PATH descriptor refuses reads with EBADF, which comes back as
    // this code.
    EXPECT_EQ(ossDirectoryListingRead(&listing, pathOnly, &param, true), ECF_FILE_BAD_FILE_DESCRIPTOR);
    close(pathOnly);
    EXPECT_EQ(listing.getFileList(), nullptr);
    // The failed read must not count as a begin, so end is refused and adds the record with probe
    // 10.
    EXPECT_EQ(listing.end(), ECF_INVALID_INVOCATION_SEQUENCE);
    // A new begin starts from an empty list.
    ASSERT_EQ(beginOn(listing, dir, 0100000), 0u);
    EXPECT_EQ(namesOf(listing), std::vector<std::string>{"f"});
    // A count of 1 shows that nothing was carried over from the failed attempt.
    EXPECT_EQ(listing.getNumberOfFiles(), 1u);
    // The failed read is logged under the name of begin although the reader was called directly.
    // The refused end follows, and the successful begin adds nothing.
    EXPECT_EQ(env.probes(), (Probes{{"OSSDirectoryListing::begin", 70},
                                    {"OSSDirectoryListing::end", 10}}));
}

}  // namespace
