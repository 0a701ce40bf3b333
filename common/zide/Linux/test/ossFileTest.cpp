// ossFileTest.cpp - OSSHFile, ossPathTest and ossFileSetPermissions on real
// files, with the log record each failure leaves in the diagnostic log.
//
// Every case runs against a fresh folder and a fresh log file; after it the
// log holds exactly the record of the failure under test (function and
// probe), or none.  Records of the self-diagnosis, which may follow a
// failure record, are not counted.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZurTest.h"
#include "ecf.h"
#include "ossFile.h"
#include "ossLogFac.h"
#include "ossFileTestEnv.h"
#include "ossLogFileReader.h"
#include "ossParam.h"
#include "ossString.h"
#include "ossUser.h"

namespace {

using osstest::LogRecord;

using osstest::FileEnv;
using osstest::kNobody;
using osstest::kVersion;

// The record holds path.c_str() and no copy, so a caller that keeps the record must keep the
// string in a named variable at least as long.
OSSFileOpenParam openParam(const std::string& path, uint32_t disposition, uint32_t access,
                           uint32_t flags = 0, uint32_t permissions = 0644)
{
    // The path stays valid: the parameter only lives as long as the case.
    return OSSFileOpenParam{kVersion, path.c_str(), disposition, access, flags, permissions, 0};
}

EcfErrorCode openFile(OSSHFile& file, const std::string& path, uint32_t disposition,
                      uint32_t access, uint32_t flags = 0, uint32_t permissions = 0644)
{
    const OSSFileOpenParam param = openParam(path, disposition, access, flags, permissions);
    return file.open(&param);
}

// Makes NAME with CONTENT in the case's folder and opens it as an existing
// file with ACCESS, which must work; returns its path.
std::string openMade(const FileEnv& env, OSSHFile& file, const std::string& name,
                     const std::string& content, uint32_t access)
{
    env.make(name, content);
    const std::string path = env.file(name);
    EXPECT_EQ(openFile(file, path, OSS_FILE_OPEN_EXISTING, access), 0u);
    return path;
}

// The mask cuts off the file type and keeps the permission, set-ID and sticky bits. A path that
// cannot be examined gives 0, so a check against a mode other than 0 also proves that the file
// exists.
mode_t modeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Moving by 0 from the current place reports the offset without changing it. Asking the system
// directly keeps this check independent of OSSHFile::seek, which is itself under test.
off_t positionOf(const OSSHFile& file)
{
    return lseek(file.getFileHandle(), 0, SEEK_CUR);
}

// Fills text from count and not up to a zero byte, so the bytes of a short read are returned even
// when the code is an error. text and count must both point to something, as they are used
// whatever the read returns.
EcfErrorCode readInto(OSSHFile& file, uint32_t length, std::string* text, uint32_t* count)
{
    std::vector<char> buffer(length + 1, 0);
    const OSSFileReadParam param = {kVersion, length, 0};
    const EcfErrorCode rc = file.read(&param, buffer.data(), count);
    *text = std::string(buffer.data(), *count);
    return rc;
}

EcfErrorCode writeText(OSSHFile& file, const std::string& text, uint32_t* count)
{
    const OSSFileWriteParam param = {kVersion, text.data(), static_cast<uint32_t>(text.size()), 0};
    return file.write(&param, count);
}

// position may be null when the caller does not need the new offset.
EcfErrorCode seekTo(OSSHFile& file, int64_t offset, uint32_t origin, uint64_t* position)
{
    const OSSFileSeekParam param = {kVersion, offset, origin, 0};
    return file.seek(&param, position);
}

// A read of 4 bytes that fails and counts nothing; closes the handle and
// returns the read's code.
EcfErrorCode readNothingAndClose(OSSHFile& file)
{
    std::string text;
    // Starts at a value other than 0, so the check below proves that the failed read stored its
    // count.
    uint32_t count = 99;
    const EcfErrorCode rc = readInto(file, 4, &text, &count);
    EXPECT_EQ(count, 0u);
    file.close();
    return rc;
}

// Locks a fresh file with LOCK and closes it; returns the lock's code.
EcfErrorCode lockMade(const FileEnv& env, const OSSFileLockParam& lock)
{
    OSSHFile file;
    openMade(env, file, "k", "data", OSS_FILE_ACCESS_READ);
    const EcfErrorCode rc = file.lock(&lock);
    file.close();
    return rc;
}

// One row of the table. Side effects are checked inside run, while the returned code and the log
// are compared by the test body, so a row can fail in either place. The probe is not looked at
// when function is null.
struct FileCase {
    const char* name;
    // Sets up, runs the operation under test (checking what it did) and
    // returns its code.
    std::function<EcfErrorCode(const FileEnv&)> run;
    EcfErrorCode rc;
    const char* function;  // the function of the one log record, or nullptr for none
    uint32_t probe;
};

// The probe tells apart failures that share a code: ECF_INVALID_PARAMETER from open comes with 40,
// 50, 60, 70 or 1111, depending on which check refused the request. The names also become test
// names, so they must stay distinct after caseName has removed blanks and punctuation.
const FileCase kFileCases[] = {
    {"open of a missing path as existing creates nothing",
     [](const FileEnv& env) {
         OSSHFile f;
         const std::string path = env.file("missing");
         const EcfErrorCode rc = openFile(f, path, OSS_FILE_OPEN_EXISTING, OSS_FILE_ACCESS_READ);
         EXPECT_FALSE(zurtest::fileExists(path));
         // A failed open leaves the object without a descriptor.
         EXPECT_EQ(f.getFileHandle(), -1);
         return rc;
     },
     ECF_FILE_DOESNT_EXIST, "OSSHFile::open", 80},
    {"create twice",
     [](const FileEnv& env) {
         OSSHFile f;
         const std::string path = env.file("twice");
         EXPECT_EQ(openFile(f, path, OSS_FILE_CREATE_NEW, OSS_FILE_ACCESS_WRITE), 0u);
         EXPECT_EQ(f.close(), 0u);
         return openFile(f, path, OSS_FILE_CREATE_NEW, OSS_FILE_ACCESS_WRITE);
     },
     ECF_FILE_EXISTS, "OSSHFile::open", 90},
    {"create or truncate keeps the mode of an existing file",
     [](const FileEnv& env) {
         // The open below asks for the default 0644, so a mode that is still 0600 afterwards shows
         // that permissions apply only to a file the open creates.
         env.make("old", "abc", 0600);
         OSSHFile f;
         const std::string path = env.file("old");
         const EcfErrorCode rc = openFile(f, path, OSS_FILE_CREATE_ALWAYS, OSS_FILE_ACCESS_WRITE);
         f.close();
         EXPECT_EQ(zurtest::readFile(path), "");
         EXPECT_EQ(modeOf(path), 0600u);
         return rc;
     },
     0, nullptr, 0},
    {"a created file has exactly its mode whatever the creation mask",
     [](const FileEnv& env) {
         // This mask alone would cut 0644 to 0600, so finding 0644 proves that the open corrects
         // the mode. The mask belongs to the whole process and is put back at once, before it can
         // affect later cases.
         const mode_t saved = umask(077);
         OSSHFile f;
         const std::string path = env.file("new");
         const EcfErrorCode rc = openFile(f, path,
                                          OSS_FILE_CREATE_NEW, OSS_FILE_ACCESS_WRITE, 0, 0644);
         umask(saved);
         f.close();
         EXPECT_EQ(modeOf(path), 0644u);
         return rc;
     },
     0, nullptr, 0},
    {"a created file gets a mode that does not allow its own access",
     [](const FileEnv& env) {
         OSSHFile f;
         const std::string path = env.file("readonly");
         // Mode 0400 would refuse its owner a later open for writing, but the access of a
         // descriptor is settled when the file is created, so the write below still works.
         const EcfErrorCode rc = openFile(f, path,
                                          OSS_FILE_OPEN_ALWAYS, OSS_FILE_ACCESS_WRITE, 0, 0400);
         uint32_t count = 0;
         EXPECT_EQ(writeText(f, "data", &count), 0u);
         f.close();
         EXPECT_EQ(modeOf(path), 0400u);
         EXPECT_EQ(zurtest::readFile(path), "data");
         return rc;
     },
     0, nullptr, 0},
    {"create with permissions 0",
     [](const FileEnv& env) {
         OSSHFile f;
         const std::string path = env.file("zero");
         const EcfErrorCode rc = openFile(f, path,
                                          OSS_FILE_CREATE_NEW, OSS_FILE_ACCESS_WRITE, 0, 0);
         // The request is refused before the system is asked, so no file may be left behind.
         EXPECT_FALSE(zurtest::fileExists(path));
         return rc;
     },
     ECF_INVALID_PARAMETER, "OSSHFile::open", 70},
    {"truncate a file opened read-only",
     [](const FileEnv& env) {
         env.make("t", "abc");
         OSSHFile f;
         const std::string path = env.file("t");
         const EcfErrorCode rc = openFile(f, path,
                                          OSS_FILE_TRUNCATE_EXISTING, OSS_FILE_ACCESS_READ);
         // The content must survive: the combination has to be refused before anything is cut off.
         EXPECT_EQ(zurtest::readFile(path), "abc");
         return rc;
     },
     ECF_INVALID_PARAMETER, "OSSHFile::open", 60},
    {"unknown disposition",
     [](const FileEnv& env) {
         OSSHFile f;
         const std::string path = env.file("x");
         return openFile(f, path, 3, OSS_FILE_ACCESS_READ);
     },
     ECF_INVALID_PARAMETER, "OSSHFile::open", 40},
    {"unknown access",
     [](const FileEnv& env) {
         OSSHFile f;
         const std::string path = env.file("x");
         return openFile(f, path, OSS_FILE_OPEN_ALWAYS, 3);
     },
     ECF_INVALID_PARAMETER, "OSSHFile::open", 50},
    {"missing open record",
     [](const FileEnv&) {
         OSSHFile f;
         // A missing record gets probe 1111 and a record with too old a version 1112, as the next
         // case shows; both stand apart from the probes of the field checks.
         return f.open(nullptr);
     },
     ECF_INVALID_PARAMETER, "OSSHFile::open", 1111},
    {"open record one version too old",
     [](const FileEnv& env) {
         OSSHFile f;
         const std::string path = env.file("x");
         OSSFileOpenParam p = openParam(path, OSS_FILE_OPEN_ALWAYS, OSS_FILE_ACCESS_READ);
         p.version = OSS_PARAM_VERSION_MIN - 1;
         return f.open(&p);
     },
     ECF_INVALID_VERSION, "OSSHFile::open", 1112},
    {"a link to a missing file counts as missing",
     [](const FileEnv& env) {
         // The link itself exists but its target does not, so the existence check has to follow
         // links.
         EXPECT_EQ(symlink(env.file("nothing").c_str(), env.file("link").c_str()), 0);
         OSSHFile f;
         const std::string path = env.file("link");
         return openFile(f, path, OSS_FILE_OPEN_EXISTING, OSS_FILE_ACCESS_READ);
     },
     ECF_FILE_DOESNT_EXIST, "OSSHFile::open", 80},
    {"an open that fails in the system",
     [](const FileEnv& env) {
         OSSHFile f;
         const std::string path = env.file("no/such/folder");
         // The code is the same as for a missing existing file, but OSS_FILE_OPEN_ALWAYS accepts a
         // missing file, so the failure comes from the system's open on the missing parent folder.
         // Probe 100 instead of 80 shows the difference.
         return openFile(f, path, OSS_FILE_OPEN_ALWAYS, OSS_FILE_ACCESS_WRITE);
     },
     ECF_FILE_DOESNT_EXIST, "OSSHFile::open", 100},
    {"flag bit 1 leaves no directory entry",
     [](const FileEnv& env) {
         OSSHFile f;
         const std::string path = env.file("gone");
         const EcfErrorCode rc = openFile(f, path,
                                          OSS_FILE_CREATE_NEW, OSS_FILE_ACCESS_READWRITE,
                                          OSS_FILE_FLAG_REMOVE_NAME);
         // Only the name is gone. The file itself lives as long as the descriptor, which is why
         // the case reads its data back through the same handle and opens it for both reading and
         // writing.
         EXPECT_FALSE(zurtest::fileExists(path));
         uint32_t count = 0;
         EXPECT_EQ(writeText(f, "still here", &count), 0u);
         EXPECT_EQ(count, 10u);
         EXPECT_EQ(seekTo(f, 0, OSS_FILE_SEEK_BEGIN, nullptr), 0u);
         std::string text;
         EXPECT_EQ(readInto(f, 10, &text, &count), 0u);
         EXPECT_EQ(text, "still here");
         EXPECT_EQ(f.close(), 0u);
         return rc;
     },
     0, nullptr, 0},
    {"short read and read at the end of the file",
     [](const FileEnv& env) {
         OSSHFile f;
         openMade(env, f, "four", "abcd", OSS_FILE_ACCESS_READ);
         std::string text;
         uint32_t count = 99;
         // Fewer bytes than asked for already count as the end of the file: 10 requested and 4
         // present give ECF_FILE_EOF together with those 4 bytes. The next read gives the same
         // code with 0 bytes, so a caller has to look at the count, too. Neither read is logged.
         EXPECT_EQ(readInto(f, 10, &text, &count), ECF_FILE_EOF);
         EXPECT_EQ(count, 4u);
         EXPECT_EQ(text, "abcd");
         const EcfErrorCode rc = readInto(f, 10, &text, &count);
         EXPECT_EQ(count, 0u);
         f.close();
         return rc;
     },
     ECF_FILE_EOF, nullptr, 0},
    {"read on a handle opened for writing only",
     [](const FileEnv& env) {
         OSSHFile f;
         openMade(env, f, "w", "abcd", OSS_FILE_ACCESS_WRITE);
         // Reading through the wrong kind of handle gives ECF_ACCESS_DENIED, while the write case
         // further down gets ECF_FILE_BAD_FILE_DESCRIPTOR for the reverse mistake.
         return readNothingAndClose(f);
     },
     ECF_ACCESS_DENIED, "OSSHFile::read", 30},
    {"read on a directory",
     [](const FileEnv& env) {
         OSSHFile f;
         const std::string path = env.folder();
         // A directory can be opened for reading; only the read itself is refused.
         EXPECT_EQ(openFile(f, path, OSS_FILE_OPEN_EXISTING, OSS_FILE_ACCESS_READ), 0u);
         return readNothingAndClose(f);
     },
     ECF_FILE_IS_A_DIRECTORY, "OSSHFile::read", 40},
    {"write of length 0",
     [](const FileEnv& env) {
         OSSHFile f;
         const std::string path = env.file("empty");
         EXPECT_EQ(openFile(f, path, OSS_FILE_CREATE_NEW, OSS_FILE_ACCESS_WRITE), 0u);
         uint32_t count = 99;
         const EcfErrorCode rc = writeText(f, "", &count);
         EXPECT_EQ(count, 0u);
         f.close();
         return rc;
     },
     0, nullptr, 0},
    {"a failed write shows the length and a short hex prefix, not the text",
     [](const FileEnv& env) {
         OSSHFile f;
         openMade(env, f, "ro", "", OSS_FILE_ACCESS_READ);
         uint32_t count = 99;
         // The text has 25 characters, which the record shows as the length. Of the content it may
         // show only the first 8 bytes, the word password, as the 16 hex digits 70617373776F7264;
         // neither the readable word nor anything behind it may appear.
         const EcfErrorCode rc = writeText(f, "password=Secret-Value-123", &count);
         EXPECT_EQ(count, 0u);
         f.close();
         const std::vector<LogRecord> written = env.records();
         if (!written.empty()) {
             EXPECT_EQ(written[0].text.find("Secret"), std::string::npos);
             EXPECT_EQ(written[0].text.find("password"), std::string::npos);
             EXPECT_NE(written[0].text.find("String, 16 bytes\n70617373776F7264\n"),
                       std::string::npos)
                 << written[0].text;
             EXPECT_NE(written[0].text.find("Uint32, 4 bytes\n25\n"), std::string::npos);
         }
         return rc;
     },
     ECF_FILE_BAD_FILE_DESCRIPTOR, "OSSHFile::write", 40},
    {"seek to the end",
     [](const FileEnv& env) {
         OSSHFile f;
         openMade(env, f, "s", "0123456789", OSS_FILE_ACCESS_READ);
         uint64_t position = 99;
         const EcfErrorCode rc = seekTo(f, 0, OSS_FILE_SEEK_END, &position);
         EXPECT_EQ(position, 10u);
         f.close();
         return rc;
     },
     0, nullptr, 0},
    {"seek past the end",
     [](const FileEnv& env) {
         OSSHFile f;
         openMade(env, f, "s", "0123456789", OSS_FILE_ACCESS_READ);
         EXPECT_EQ(seekTo(f, 3, OSS_FILE_SEEK_BEGIN, nullptr), 0u);
         uint64_t position = 99;
         // The target would be 10 + 1 = 11. The seek fails and leaves the caller's position at 99,
         // but the handle does not go back to 3: it ends up at the end of the file, 10.
         const EcfErrorCode rc = seekTo(f, 1, OSS_FILE_SEEK_END, &position);
         EXPECT_EQ(position, 99u);
         EXPECT_EQ(positionOf(f), 10);
         f.close();
         return rc;
     },
     ECF_FILE_SEEK_BEYOND_EOF, "OSSHFile::seek", 70},
    {"seek before the start lands on 0",
     [](const FileEnv& env) {
         OSSHFile f;
         openMade(env, f, "s", "0123456789", OSS_FILE_ACCESS_READ);
         EXPECT_EQ(seekTo(f, 4, OSS_FILE_SEEK_BEGIN, nullptr), 0u);
         uint64_t position = 99;
         // Starting from 4, a move by 2 gives 6. The seek to -5 afterwards is no error; it is cut
         // to 0 and reported as a success with position 0.
         EXPECT_EQ(seekTo(f, 2, OSS_FILE_SEEK_CURRENT, &position), 0u);
         EXPECT_EQ(position, 6u);
         const EcfErrorCode rc = seekTo(f, -5, OSS_FILE_SEEK_BEGIN, &position);
         EXPECT_EQ(position, 0u);
         f.close();
         return rc;
     },
     0, nullptr, 0},
    {"seek with an unknown origin",
     [](const FileEnv& env) {
         OSSHFile f;
         openMade(env, f, "s", "0123456789", OSS_FILE_ACCESS_READ);
         const EcfErrorCode rc = seekTo(f, 0, 3, nullptr);
         f.close();
         return rc;
     },
     ECF_INVALID_PARAMETER, "OSSHFile::seek", 40},
    {"grow an empty file to 4096 zero bytes",
     [](const FileEnv& env) {
         OSSHFile f;
         const std::string path = env.file("grow");
         EXPECT_EQ(openFile(f, path, OSS_FILE_CREATE_NEW, OSS_FILE_ACCESS_READWRITE), 0u);
         const OSSFileSetSizeParam size = {kVersion, 4096, 0};
         const EcfErrorCode rc = f.setSize(&size);
         // Growing leaves the handle at the new end, unlike the shrinking in the next case.
         EXPECT_EQ(positionOf(f), 4096);
         uint64_t bytes = 0;
         EXPECT_EQ(f.getSize(&bytes), 0u);
         EXPECT_EQ(bytes, 4096u);
         f.close();
         EXPECT_EQ(zurtest::readFile(path), std::string(4096, '\0'));
         return rc;
     },
     0, nullptr, 0},
    {"shrink keeps the position and the same size changes nothing",
     [](const FileEnv& env) {
         OSSHFile f;
         const std::string path =
             openMade(env, f, "shrink", "0123456789", OSS_FILE_ACCESS_READWRITE);
         // Position 8 lies inside the old 10 bytes but behind the new end of 4, and must stay 8
         // both when the size is unchanged and when the file is cut.
         EXPECT_EQ(seekTo(f, 8, OSS_FILE_SEEK_BEGIN, nullptr), 0u);
         const OSSFileSetSizeParam same = {kVersion, 10, 0};
         EXPECT_EQ(f.setSize(&same), 0u);
         EXPECT_EQ(positionOf(f), 8);
         const OSSFileSetSizeParam smaller = {kVersion, 4, 0};
         const EcfErrorCode rc = f.setSize(&smaller);
         EXPECT_EQ(positionOf(f), 8);
         f.close();
         EXPECT_EQ(zurtest::readFile(path), "0123");
         return rc;
     },
     0, nullptr, 0},
    {"setSize with flags",
     [](const FileEnv& env) {
         OSSHFile f;
         const std::string path = openMade(env, f, "f", "0123456789", OSS_FILE_ACCESS_READWRITE);
         const OSSFileSetSizeParam size = {kVersion, 4, 1};
         const EcfErrorCode rc = f.setSize(&size);
         f.close();
         // The flag has to be refused before the size is changed.
         EXPECT_EQ(zurtest::readFile(path), "0123456789");
         return rc;
     },
     ECF_INVALID_PARAMETER, "OSSHFile::setSize", 30},
    {"a lock held by a forked child",
     [](const FileEnv& env) {
         env.make("locked", "data");
         const std::string path = env.file("locked");
         // Two pipes put the processes in step: ready tells the parent that the child holds its
         // lock, and done tells the child that it may go. Without them the parent could try its
         // lock before the child has one, or after the child has ended.
         int ready[2];
         int done[2];
         EXPECT_EQ(pipe(ready), 0);
         EXPECT_EQ(pipe(done), 0);
         const pid_t child = fork();
         if (child == 0) {
             OSSHFile mine;
             const OSSFileOpenParam p =
                 openParam(path, OSS_FILE_OPEN_EXISTING, OSS_FILE_ACCESS_READWRITE);
             const OSSFileLockParam lock = {kVersion, OSS_FILE_LOCK_EXCLUSIVE, OSS_FILE_LOCK_WAIT};
             // Both steps are reported in one byte, as a failed EXPECT in the child would not be
             // seen by the parent.
             const char ok = (mine.open(&p) == 0 && mine.lock(&lock) == 0) ? 'y' : 'n';
             (void)!::write(ready[1], &ok, 1);
             // Blocks until the parent sends its byte. Closing the parent's end would not be
             // enough, because the child has inherited a write end of the same pipe.
             char c;
             (void)!::read(done[0], &c, 1);
             // Leaves without running destructors or exit handlers, so the child does not clean up
             // the folder or the test state it shares with the parent; the lock goes with the
             // process.
             _exit(0);
         }
         char ok = 'n';
         EXPECT_EQ(::read(ready[0], &ok, 1), 1);
         EXPECT_EQ(ok, 'y');
         OSSHFile f;
         EXPECT_EQ(openFile(f, path, OSS_FILE_OPEN_EXISTING, OSS_FILE_ACCESS_READ), 0u);
         // With the waiting mode the parent would hang here, since the child lets go only after
         // the byte sent below.
         const OSSFileLockParam shared = {kVersion, OSS_FILE_LOCK_SHARED, OSS_FILE_LOCK_NOWAIT};
         const EcfErrorCode rc = f.lock(&shared);
         // Once the child is gone its lock is, too.
         EXPECT_EQ(::write(done[1], "x", 1), 1);
         int status = 0;
         // Waiting for the end of the child makes sure that its lock is gone before the second
         // try, which does not wait either.
         waitpid(child, &status, 0);
         EXPECT_EQ(f.lock(&shared), 0u);
         EXPECT_EQ(f.unlock(), 0u);
         f.close();
         for (int fd : {ready[0], ready[1], done[0], done[1]}) {
             ::close(fd);
         }
         return rc;
     },
     ECF_FILE_LOCK, "OSSHFile::lock", 60},
    {"unknown lock kind",
     [](const FileEnv& env) {
         return lockMade(env, {kVersion, 3, OSS_FILE_LOCK_WAIT});
     },
     ECF_INVALID_PARAMETER, "OSSHFile::lock", 40},
    {"unknown wait mode",
     [](const FileEnv& env) {
         return lockMade(env, {kVersion, OSS_FILE_LOCK_SHARED, 0});
     },
     ECF_INVALID_PARAMETER, "OSSHFile::lock", 50},
    {"close after map keeps the mapping and forgets it",
     [](const FileEnv& env) {
         OSSHFile f;
         openMade(env, f, "m", "mapped data", OSS_FILE_ACCESS_READ);
         const OSSFileMapParam map = {kVersion, 11, OSS_FILE_MAP_READ_SHARED, 0};
         void* address = nullptr;
         EXPECT_EQ(f.map(&map, &address), 0u);
         EXPECT_NE(address, nullptr);
         // The object remembers the mapping it made; unmap(nullptr) relies on this in the next
         // case.
         EXPECT_EQ(f.getMapAddress(), address);
         EXPECT_EQ(f.getMapLength(), 11u);
         EXPECT_EQ(f.close(), 0u);
         EXPECT_EQ(f.getFileHandle(), -1);
         EXPECT_EQ(f.getMapAddress(), nullptr);
         EXPECT_EQ(f.getMapLength(), 0u);
         // The system keeps a mapping alive after its descriptor is closed, so the address is
         // still readable although the object has forgotten it.
         EXPECT_EQ(std::string(static_cast<const char*>(address), 11), "mapped data");
         // Neither address nor length is known any more.
         const EcfErrorCode rc = f.unmap(nullptr);
         // The object can no longer release the mapping, so the case does it itself with the
         // address it kept.
         munmap(address, 11);
         return rc;
     },
     ECF_INVALID_PARAMETER, "OSSHFile::unmap", 20},
    {"a private mapping does not change the file",
     [](const FileEnv& env) {
         OSSHFile f;
         const std::string path = openMade(env, f, "m", "mapped data", OSS_FILE_ACCESS_READ);
         const OSSFileMapParam map = {kVersion, 11, OSS_FILE_MAP_COPY_ON_WRITE, 0};
         void* address = nullptr;
         EXPECT_EQ(f.map(&map, &address), 0u);
         // The file is open for reading only, yet this store works, because a private mapping
         // gives the process its own copy of the page. The file keeps its small m.
         static_cast<char*>(address)[0] = 'M';
         const EcfErrorCode rc = f.unmap(nullptr);
         EXPECT_EQ(f.getMapAddress(), nullptr);
         f.close();
         EXPECT_EQ(zurtest::readFile(path), "mapped data");
         return rc;
     },
     0, nullptr, 0},
    {"map with an unknown mode",
     [](const FileEnv& env) {
         OSSHFile f;
         openMade(env, f, "m", "mapped data", OSS_FILE_ACCESS_READ);
         const OSSFileMapParam map = {kVersion, 11, 3, 0};
         void* address = reinterpret_cast<void*>(0x1);
         const EcfErrorCode rc = f.map(&map, &address);
         f.close();
         return rc;
     },
     ECF_INVALID_PARAMETER, "OSSHFile::map", 30},
    {"a new handle has no descriptor and cannot close",
     [](const FileEnv&) {
         OSSHFile f;
         EXPECT_EQ(f.getFileHandle(), -1);
         return f.close();
     },
     ECF_FILE_BAD_FILE_DESCRIPTOR, "OSSHFile::close", 10},
    {"sync of an open file",
     [](const FileEnv& env) {
         OSSHFile f;
         const std::string path = env.file("sync");
         EXPECT_EQ(openFile(f, path,
                            OSS_FILE_CREATE_NEW, OSS_FILE_ACCESS_WRITE, OSS_FILE_FLAG_SYNC), 0u);
         uint32_t count = 0;
         EXPECT_EQ(writeText(f, "abc", &count), 0u);
         const EcfErrorCode rc = f.sync();
         f.close();
         return rc;
     },
     0, nullptr, 0},
    {"existence test of a file",
     [](const FileEnv& env) {
         env.make("here", "x");
         const std::string path = env.file("here");
         const OSSPathTestParam test = {kVersion, path.c_str(), OSS_PATH_TEST_EXISTS, 0};
         return ossPathTest(&test);
     },
     0, nullptr, 0},
    {"existence test of a missing file is not logged",
     [](const FileEnv& env) {
         const std::string path = env.file("absent");
         const OSSPathTestParam test = {kVersion, path.c_str(), OSS_PATH_TEST_EXISTS, 0};
         // Being absent is a valid answer to the question and leaves no record, whereas a path
         // that leads through a plain file, tested below, is logged with probe 40.
         return ossPathTest(&test);
     },
     ECF_FILE_DOESNT_EXIST, nullptr, 0},
    {"write test of a read-only file as another user is not logged",
     [](const FileEnv& env) {
         env.make("ro", "x", 0444);
         const std::string path = env.file("ro");
         // Root would pass a write test on any mode, so a child becomes another user first. The
         // group may stay as it is, since 0444 gives write permission to nobody. The denial must
         // leave no record, which the test body checks through the null function of this row.
         const int result = zurtest::runInChild([&]() {
             if (geteuid() == 0 && setuid(kNobody) != 0) {
                 return 100;
             }
             const OSSPathTestParam test = {kVersion, path.c_str(), OSS_PATH_TEST_WRITE, 0};
             return ossPathTest(&test) == ECF_ACCESS_DENIED ? 0 : 1;
         });
         EXPECT_EQ(result, 0);
         const OSSPathTestParam read = {kVersion, path.c_str(),
                                        OSS_PATH_TEST_READ | OSS_PATH_TEST_EXISTS, 0};
         return ossPathTest(&read);
     },
     0, nullptr, 0},
    {"path test through a file",
     [](const FileEnv& env) {
         env.make("plain", "x");
         const std::string path = env.file("plain/below");
         const OSSPathTestParam test = {kVersion, path.c_str(), OSS_PATH_TEST_EXISTS, 0};
         return ossPathTest(&test);
     },
     ECF_FILE_NOT_A_DIRECTORY, "ossPathTest", 40},
    {"path test without a record",
     [](const FileEnv&) { return ossPathTest(nullptr); },
     ECF_INVALID_PARAMETER, "ossPathTest", 1111},
    {"permissions 0 mean 0640",
     [](const FileEnv& env) {
         env.make("perm", "x", 0600);
         const std::string path = env.file("perm");
         // Here 0 asks for a default, while OSSHFile::open refuses permissions of 0 for a file it
         // is to create.
         const EcfErrorCode rc = ossFileSetPermissions(path.c_str(), 0);
         EXPECT_EQ(modeOf(path), 0640u);
         EXPECT_EQ(ossFileSetPermissions(path.c_str(), 0755), 0u);
         EXPECT_EQ(modeOf(path), 0755u);
         return rc;
     },
     0, nullptr, 0},
    {"permissions of a missing file",
     [](const FileEnv& env) {
         const std::string path = env.file("absent");
         return ossFileSetPermissions(path.c_str(), 0644);
     },
     ECF_FILE_DOESNT_EXIST, "ossFileSetPermissions", 20},
};

// GoogleTest finds this overload through the namespace of FileCase and shows the name in its
// messages; without it a row would be printed as raw bytes.
void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileCaseTest : public ::testing::TestWithParam<FileCase> {};

// Runs one row in an environment of its own and then reads back the log. run has to finish first,
// since the log is judged as a whole: no record at all, or exactly one with the expected function
// and probe.
TEST_P(FileCaseTest, CodeAndLogRecord)
{
    const FileCase& c = GetParam();
    FileEnv env;
    EXPECT_EQ(c.run(env), c.rc);
    const std::vector<LogRecord> written = env.records();
    if (c.function == nullptr) {
        // The message is built only when the expectation fails, that is when there is a record, so
        // front() is never called on an empty vector.
        EXPECT_TRUE(written.empty()) << written.front().text;
        return;
    }
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].function, c.function) << written[0].text;
    EXPECT_EQ(written[0].probe, c.probe) << written[0].text;
}

// GoogleTest accepts only letters, digits and underscores in a parameter name and requires each to
// be unique. Other characters are dropped and the next letter is raised: "create twice" becomes
// CreateTwice, and "permissions 0 mean 0640" becomes Permissions0Mean0640.
std::string caseName(const ::testing::TestParamInfo<FileCase>& info)
{
    std::string name;
    bool upper = true;
    for (const char* p = info.param.name; *p != '\0'; ++p) {
        if (isalnum(static_cast<unsigned char>(*p))) {
            name += upper ? static_cast<char>(toupper(*p)) : *p;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, FileCaseTest, ::testing::ValuesIn(kFileCases), caseName);

// A root process with a safe user opens as that user and is root again after
// the open, whether the open worked or failed.
TEST(FileSafeUser, TheEffectiveUserIsRestoredAfterEveryOpen)
{
    // Switching the effective user and returning to root needs a process that is root in both its
    // real and its effective ID.
    if (geteuid() != 0 || getuid() != 0) {
        GTEST_SKIP() << "needs a root process";
    }
    FileEnv env;
    const std::string locked = env.file("locked");
    // Owned by root with mode 0700, so the safe user cannot create anything inside; root itself
    // could, which makes a refusal proof that the open did not run as root.
    ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
    const std::string refused = locked + "/new";
    const std::string created = env.logDir() + "/owned";
    const int result = zurtest::runInChild([&]() {
        // Set in the child, so the saved user does not carry over to other tests in this process.
        ossSaveSafeUID(kNobody);
        OSSHFile f;
        const OSSFileOpenParam no =
            openParam(refused, OSS_FILE_CREATE_NEW, OSS_FILE_ACCESS_WRITE,
                      OSS_FILE_FLAG_AS_SAFE_USER);
        if (f.open(&no) != ECF_ACCESS_DENIED) return 1;
        // Checked after the failed open first, as an early return on an error is where restoring
        // the user is easily lost.
        if (geteuid() != 0) return 2;
        const OSSFileOpenParam yes =
            openParam(created, OSS_FILE_CREATE_NEW, OSS_FILE_ACCESS_WRITE,
                      OSS_FILE_FLAG_AS_SAFE_USER);
        if (f.open(&yes) != 0) return 3;
        if (geteuid() != 0) return 4;
        f.close();
        // A failure before the open proper leaves the user alone as well.
        const OSSFileOpenParam bad = openParam(created, OSS_FILE_CREATE_NEW, OSS_FILE_ACCESS_WRITE,
                                               OSS_FILE_FLAG_AS_SAFE_USER, 0);
        // Permissions of 0 are refused with probe 70 before any file is touched, so it does not
        // matter that created already exists.
        if (f.open(&bad) != ECF_INVALID_PARAMETER) return 5;
        if (geteuid() != 0) return 6;
        return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(zurtest::fileExists(refused));
    struct stat st;
    ASSERT_EQ(stat(created.c_str(), &st), 0);
    // The owner of a new file is the effective user at its creation, so this shows that the
    // successful open really ran as the safe user.
    EXPECT_EQ(st.st_uid, kNobody);
    // The refused open and the bad request each left one record; the log
    // file itself was written as the safe user.
    const std::vector<LogRecord> written = env.records();
    // Three opens ran but only two failed; the successful one in between adds nothing. Probe 100
    // with EACCES belongs to the refused open, probe 70 to the request with permissions of 0.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].function, "OSSHFile::open");
    EXPECT_EQ(written[0].probe, 100u);
    EXPECT_NE(written[0].text.find("OSERR: EACCES (13)"), std::string::npos);
    EXPECT_EQ(written[1].probe, 70u);
}

}  // namespace
