// ossPrimitiveFileOpTest.cpp - the descriptor wrapper that returns errno.
#include "ossPrimitiveFileOp.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ZurTest.h"

namespace {

using zurtest::TempDir;

// Uses lstat, so a link at the path would give its own mode and not its target's. A failure gives
// 0, which equals none of the modes expected below.
mode_t modeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(OssPrimitiveFileOp, OpenTable)
{
    struct Case {
        const char* name;
        bool exists;
        unsigned int flags;
        // The value open returns: 0 or the errno of the failure.
        int result;
        bool createdAfter;
    };
    // Of these flags 0x10 and 0x14 create the file. 0x1C, which adds 0x8 to 0x14, does not, and
    // neither does 0x2, so both give ENOENT on a missing file.
    const Case cases[] = {
        {"0x14 creates a missing file", false, 0x14, 0, true},
        {"0x1C does not create it", false, 0x1C, ENOENT, false},
        {"0x10 read-write creates", false, 0x10, 0, true},
        {"0x1 opens an existing file read-only", true, 0x1, 0, true},
        {"0x2 without create needs the file", false, 0x2, ENOENT, false},
    };
    // The mask is fixed so that the mode of a created file, 0644, does not depend on the shell
    // that starts the test.
    const mode_t oldMask = umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("f");
        if (c.exists) {
            zurtest::writeFile(path, "x");
        }
        OSSPrimitiveFileOp file;
        EXPECT_FALSE(file.isValid());
        EXPECT_EQ(file.open(path.c_str(), c.flags), c.result);
        EXPECT_EQ(file.isValid(), c.result == 0);
        EXPECT_EQ(zurtest::fileExists(path), c.createdAfter);
        // The mode is checked just for files that open itself made; one made by writeFile says
        // nothing about open.
        if (c.createdAfter && !c.exists) {
            EXPECT_EQ(modeOf(path), 0644u);
        }
        file.close();
    }
    umask(oldMask);
}

TEST(OssPrimitiveFileOp, OverloadsAndFreeFormOpenAlike)
{
    TempDir dir;
    OSSPrimitiveFileOp a, b;
    EXPECT_EQ(a.open(dir.file("a").c_str(), 0x14ul), 0);
    EXPECT_EQ(OSSPrimitiveFileOp__open(&b, dir.file("b").c_str(), 0x14ul), 0);
    OSSPrimitiveFileOp c;
    // OpenTable passes an unsigned int and the calls above an unsigned long. A plain int has to
    // compile too: with those two overloads alone it would convert equally well to either and be
    // ambiguous.
    EXPECT_EQ(c.open(dir.file("c").c_str(), 0x14), 0) << "an int constant";
    EXPECT_TRUE(zurtest::fileExists(dir.file("c")));
    c.close();
    EXPECT_TRUE(zurtest::fileExists(dir.file("a")));
    EXPECT_TRUE(zurtest::fileExists(dir.file("b")));
    a.close();
    b.close();
}

TEST(OssPrimitiveFileOp, WriteTable)
{
    struct Case {
        const char* name;
        const char* buffer;
        unsigned int length;
        size_t written;  // bytes that reach the file
    };
    // Length 0 means the text up to its terminator, so "abc" gives 3 bytes. Any other length is
    // taken as it is, and a zero byte inside the data does not end the write: "ab\0cd" with 5 puts
    // all five in the file.
    const Case cases[] = {
        {"length 0 writes the text", "abc", 0, 3},
        {"explicit length", "abcdef", 4, 4},
        {"bytes after a zero are written too", "ab\0cd", 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        OSSPrimitiveFileOp file;
        ASSERT_EQ(file.open(dir.file("w").c_str(), 0x12u), 0);
        EXPECT_EQ(file.write(c.buffer, c.length), 0) << "0 means every byte was written";
        file.close();
        // The expected string is built with its length, as building it from the pointer alone
        // would stop at the zero byte.
        EXPECT_EQ(zurtest::readFile(dir.file("w")), std::string(c.buffer, c.written));
    }
}

TEST(OssPrimitiveFileOp, WriteFailuresReturnErrno)
{
    OSSPrimitiveFileOp none;
    EXPECT_EQ(none.write("abc", 0), EBADF) << "no descriptor is not success";

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    // Writing to a pipe without a reader raises SIGPIPE, which would end the test process. While
    // it is ignored, write fails with EPIPE instead, and the old handler is put back afterwards.
    void (*old)(int) = signal(SIGPIPE, SIG_IGN);
    OSSPrimitiveFileOp pipeEnd;
    // The wrapper takes over a descriptor it did not open, and its close is the one that closes
    // this end of the pipe.
    pipeEnd.setFileHandle(fds[1]);
    EXPECT_EQ(pipeEnd.write("abc", 3), EPIPE);
    pipeEnd.close();
    signal(SIGPIPE, old);
}

TEST(OssPrimitiveFileOp, FwriteCutsAt2047Characters)
{
    TempDir dir;
    OSSPrimitiveFileOp file;
    ASSERT_EQ(file.open(dir.file("f").c_str(), 0x12u), 0);
    // Each call formats and cuts its own text: 2047 of the 3000 characters reach the file, the
    // rest is dropped, and the next call's "7-end" follows directly.
    const std::string text(3000, 'q');
    file.fwrite("%s", text.c_str());
    file.fwrite("%d-%s\n", 7, "end");
    file.close();
    EXPECT_EQ(zurtest::readFile(dir.file("f")), std::string(2047, 'q') + "7-end\n");
}

TEST(OssPrimitiveFileOp, ReadSeekAndSize)
{
    TempDir dir;
    zurtest::writeFile(dir.file("r"), "0123456789");
    OSSPrimitiveFileOp file;
    ASSERT_EQ(file.open(dir.file("r").c_str(), 0x1u), 0);
    // The -5, like the 99 in count below, is a value the call cannot give here, so a result left
    // unset shows.
    OSSPrimitiveFileOp::offsetType size = {-5};
    EXPECT_EQ(file.getSize(&size), 0);
    EXPECT_EQ(size.offset, 10);

    // Filled with zeros so that the three bytes read end as a string; the comparison does not rely
    // on read to add a terminator.
    char buffer[16] = {};
    unsigned int count = 99;
    // Offsets count from the start of the file: from 4, three bytes give "456" and leave the
    // position at 7.
    OSSPrimitiveFileOp::offsetType at = {4};
    file.seekToOffset(at);
    EXPECT_EQ(file.read(3, buffer, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_STREQ(buffer, "456");
    EXPECT_EQ(file.getCurrentOffset().offset, 7);

    OSSPrimitiveFileOp::offsetType stay = {-1};
    file.seekToOffset(stay);
    EXPECT_EQ(file.getCurrentOffset().offset, 7) << "offset -1 leaves the position alone";

    file.seekToEnd();
    EXPECT_EQ(file.getCurrentOffset().offset, 10);
    count = 99;
    // The end of the file shows in the count of 0, not in the return value, so a reading loop has
    // to look at both.
    EXPECT_EQ(file.read(4, buffer, &count), 0) << "end of file is not an error";
    EXPECT_EQ(count, 0u);
    file.close();

    // On an object that was never opened the calls fail but still set their outputs: count and
    // size become 0 and the offset is -1.
    OSSPrimitiveFileOp none;
    count = 99;
    EXPECT_NE(none.read(4, buffer, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(none.getCurrentOffset().offset, -1);
    size.offset = 3;
    EXPECT_NE(none.getSize(&size), 0);
    EXPECT_EQ(size.offset, 0);
}

TEST(OssPrimitiveFileOp, CloseKeepsTheNumberAndConsoleIsOne)
{
    TempDir dir;
    OSSPrimitiveFileOp file;
    ASSERT_EQ(file.open(dir.file("c").c_str(), 0x12u), 0);
    const int fd = file.getFileHandle();
    file.close();
    // isValid tells that a descriptor number is held, not that it is open: after close it is still
    // true and the number is unchanged.
    EXPECT_TRUE(file.isValid());
    EXPECT_EQ(file.getFileHandle(), fd);

    OSSPrimitiveFileOp console;
    // The console is descriptor 1, standard output. It is not closed here, as the rest of the test
    // run prints to it.
    console.openConsole();
    EXPECT_EQ(console.getFileHandle(), 1);
}

TEST(OssPrimitiveFileOp, NoFollowOpenRefusesALink)
{
    TempDir dir;
    const std::string target = dir.file("target");
    const std::string link = dir.file("link");
    // The target does not exist, so an open that followed the link would create it. The call must
    // fail with ELOOP and leave nothing at the target.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    OSSPrimitiveFileOp file;
    EXPECT_EQ(file.openNoFollow(link.c_str(), 0x12u, 0600), ELOOP);
    EXPECT_FALSE(file.isValid());
    EXPECT_FALSE(zurtest::fileExists(target));

    const mode_t oldMask = umask(022);
    OSSPrimitiveFileOp created;
    EXPECT_EQ(created.openNoFollow(dir.file("new").c_str(), 0x12u, 0600), 0);
    EXPECT_EQ(modeOf(dir.file("new")), 0600u);
    created.write("old content", 0);
    created.close();
    OSSPrimitiveFileOp truncated;
    // The file holds "old content" from the open before; with the truncate flag the second open
    // must empty it although nothing is written.
    EXPECT_EQ(truncated.openNoFollow(dir.file("new").c_str(),
                                     0x12u | OSS_PRIMITIVE_OPEN_TRUNCATE, 0600),
              0);
    truncated.close();
    EXPECT_EQ(zurtest::readFile(dir.file("new")), "");
    umask(oldMask);
}

// Every open by name is made in its folder as vetted: where another user may
// rename or remove files (a folder every user may write without the sticky
// bit, another user's folder, or one reached through such a folder), a file
// of this user's own could be moved in at the name and then emptied or
// written; such a folder gets no file.
TEST(OssPrimitiveFileOp, OpensOnlyInAVettedFolder)
{
    struct Case {
        const char* name;
        mode_t mode;     // the folder's mode
        uid_t owner;     // the folder's owner, 0: this user's
        bool accepted;
    };
    const Case cases[] = {
        {"own folder", 0700, 0, true},
        {"every user writes, sticky", 01777, 0, true},
        {"every user writes, no sticky", 0777, 0, false},
        {"another user's folder", 0755, 65534, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Giving a folder to another user needs root, so an ordinary user passes over this one
        // case and runs the others.
        if (c.owner != 0 && geteuid() != 0) {
            continue;  // only root makes a folder of another user
        }
        TempDir dir;
        const std::string folder = dir.file("f");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        // The mode given to mkdir is reduced by the process's mask, so the exact bits, the sticky
        // bit among them, are set with chmod.
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        if (c.owner != 0) {
            // A group of -1 leaves the group unchanged, so the case differs by its owner alone.
            ASSERT_EQ(chown(folder.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        }
        const std::string kept = folder + "/kept";
        zurtest::writeFile(kept, "this user's data\n");
        const std::string debug = folder + "/debug.log";
        ASSERT_EQ(rename(kept.c_str(), debug.c_str()), 0);  // another user's rename, as it were
        OSSPrimitiveFileOp noFollow;
        // The truncate flag makes a late refusal visible: if the folder were judged after the
        // open, the file's text would already be gone.
        const int rc = noFollow.openNoFollow(debug.c_str(), 0x12u | OSS_PRIMITIVE_OPEN_TRUNCATE, 0644);
        const std::string other = folder + "/other.log";
        OSSPrimitiveFileOp plain;
        // The plain open is tried on a name that does not exist yet, so a refusal must also mean
        // that no file was created.
        const int rcPlain = plain.open(other.c_str(), 0x12u);
        if (c.accepted) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(rcPlain, 0);
            EXPECT_TRUE(zurtest::fileExists(other));
        } else {
            EXPECT_NE(rc, 0);
            EXPECT_FALSE(noFollow.isValid());
            EXPECT_EQ(zurtest::readFile(debug), "this user's data\n") << "the file at the name is untouched";
            EXPECT_NE(rcPlain, 0);
            EXPECT_FALSE(zurtest::fileExists(other)) << "nothing is made in the folder";
        }
        noFollow.close();
        plain.close();
        // Takes the folder back to its owner alone, so that none is left writable by every user
        // when the case ends.
        chmod(folder.c_str(), 0700);
    }
}

}  // namespace
