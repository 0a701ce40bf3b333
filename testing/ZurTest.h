// ZurTest.h - helpers shared by the tests of every component.
//
// A test that needs files gets a private temporary folder (removed at the end
// of the test), runs the project's programs with runProcess() exactly as
// their callers do (arguments, environment, standard input, exit status) and
// compares what they wrote byte for byte with expectSameText().
#ifndef ZUR_TESTING_ZURTEST_H
#define ZUR_TESTING_ZURTEST_H

#include "ZurEmulation.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zurtest {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents when the
// object goes.  Parallel tests never share one.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct ProcessResult {
    int exitCode = -1;     // exit status when the process exited normally
    int termSignal = 0;    // the signal that ended it, or 0
    std::string out;       // all it wrote to standard output
    std::string err;       // all it wrote to standard error
};

struct ProcessOptions {
    std::string stdinText;                        // written to its standard input, then closed
    std::map<std::string, std::optional<std::string>> env;  // set (or unset, with nullopt)
    std::string workDir;                          // empty: the test's own
    int timeoutSeconds = 120;                     // killed with SIGKILL after this
};

// 32-bit programs on a kernel that cannot run them (see ZurEmulation.h):
// runProcess and PipedProcess start a 32-bit program (one whose ELF header
// says so) through emulator32() where that is not empty, and hand it the
// loader variables (LD_PRELOAD) meant for it, so that tests need not know
// which way it runs.
// True when path names an ELF file of class 32.
bool isElf32(const std::string& path);
// The argument vector that starts args[0] on this machine: args itself, or
// the emulator, its options and args for a 32-bit program that needs it.
// Moves LD_PRELOAD of env (the changes to the environment) to the emulated
// program, so that the emulator's own loader does not see it.
std::vector<std::string> launchArgs(const std::vector<std::string>& args,
                                    std::map<std::string, std::optional<std::string>>& env);

// Runs program with args (args[0] is the program path) and waits for it.
ProcessResult runProcess(const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// A program started with pipes as its standard input and output, for tests
// that hold a conversation with it: write a request, read its answer, send
// signals, look at /proc while it runs.  The test process ignores SIGPIPE
// from the first such process on (a write to a program that has gone then
// fails instead of ending the test); the program starts with SIGPIPE at its
// default action, no signal blocked and no core dumps.
struct PipedProcessOptions {
    std::map<std::string, std::optional<std::string>> env;  // set (or unset, with nullopt)
    std::string workDir;                          // empty: the test's own
    bool closeStderr = false;                     // start it with descriptor 2 closed
};

class PipedProcess {
public:
    // Starts args[0] with args; throws when it cannot be started.
    explicit PipedProcess(const std::vector<std::string>& args,
                          const PipedProcessOptions& options = {});
    // Closes the pipes; kills (SIGKILL) and reaps a program still running.
    ~PipedProcess();
    PipedProcess(const PipedProcess&) = delete;
    PipedProcess& operator=(const PipedProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The test's ends of the pipes: its standard input and its standard output.
    int inputFd() const { return in_; }
    int outputFd() const { return out_; }

    // Writes data to its standard input with a single write() call; true
    // when all of it was taken.
    bool writeOnce(const std::string& data);
    // Reads its standard output until size bytes have come, the output ends
    // or timeoutSeconds pass; returns what came.
    std::string read(size_t size, int timeoutSeconds = 30);
    // Reads its standard output until it ends (or timeoutSeconds pass).
    std::string readToEnd(int timeoutSeconds = 30);
    void closeInput();
    void closeOutput();

    // Waits for it to end; after timeoutSeconds it is killed with SIGKILL
    // (which the result then shows).  out and err of the result stay empty.
    ProcessResult wait(int timeoutSeconds = 30);
    // True while it has not ended.
    bool running();

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// The path of a program or library built in this tree, from the build folder
// root (for example "kiv/load/kivload").
std::string buildPath(const std::string& relative);
std::string sourcePath(const std::string& relative);

std::string readFile(const std::string& path);
// Runs every file of a fuzz target's seed corpus folder through the target
// (an LLVMFuzzerTestOneInput) and returns how many seeds it ran; a seed the
// target answers with non-zero fails the test.  -1 when the folder cannot
// be opened.
int replayCorpus(const std::string& folder, int (*target)(const uint8_t*, size_t));
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);

// Runs body in a forked child process and returns how the child ended: its
// exit status (body's result, 0 to 255), or 128 plus the signal that killed
// it.  The child leaves through _exit, so no test-framework code runs twice.
// For tests that change process-wide state (user ids, limits, callbacks
// that cannot be removed) or need a second process holding a lock.
int runInChild(const std::function<int()>& body);

// Plants, as uid and gid 65534 (another user), a file at name in a folder
// that every user may write: first its own victim file holding text, then
// at name a FIFO (kind "fifo"), a symbolic link to the victim ("link"), its
// own empty folder of mode 0777 ("folder"), or its own regular file holding
// text (any other kind).  Both files are made with O_EXCL and mode 0666.
// Kind "rootlink" plants a symbolic link to a file of the running user
// (root) instead: the victim is then made by root, holding text with mode
// 0600, so that only root may read it.  Needs root; done in a child so the
// caller's ids stay.  Returns 0 when all was planted, else a status from 2
// to 7 (or what runInChild gives for a child that died).
int plantAsOtherUser(const std::string& name, const std::string& victim, const std::string& kind,
                     const std::string& text);

// Plants, as uid and gid 65534, a symbolic link at name to target, which
// may be anything (a file or folder of root that uid 65534 cannot read).
// Needs root.  0 when planted, else 2 (the ids) or 5 (the link).
int plantLinkAsOtherUser(const std::string& name, const std::string& target);

// The names in a folder (without "." and ".."), sorted; empty when it
// cannot be read.
std::vector<std::string> folderEntries(const std::string& folder);

// A descriptor that another user (uid and gid 65534, in a child) opened
// on a file for reading and keeps, as a long-running reader would while
// the file's mode let it.  The child opens path when the object is made;
// readAll() has it read the whole file from its start through that same
// descriptor, whatever is at the name by then, and returns what it read.
// Needs root.
class HeldDescriptor {
public:
    explicit HeldDescriptor(const std::string& path);
    ~HeldDescriptor();
    HeldDescriptor(const HeldDescriptor&) = delete;
    HeldDescriptor& operator=(const HeldDescriptor&) = delete;
    // True when the child holds the descriptor.
    bool held() const { return held_; }
    // What the child reads through it now (once; "" after the first call).
    std::string readAll();

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    bool held_ = false;
};

// Skips the running GoogleTest test unless it runs as root, which planting
// files as another user needs.
#define ZUR_SKIP_UNLESS_ROOT()                                                                          \
    do {                                                                                                \
        if (geteuid() != 0)                                                                             \
            GTEST_SKIP() << "needs root: a child switches to uid 65534 to plant files as another user"; \
    } while (0)

// What became of an entry that plantAsOtherUser planted: "" when it is as
// uid 65534 left it (the entry at name is still there, of its kind and
// owned by 65534; its victim file, with its owner and mode, and for kind
// "file" the file at name, still hold text; a folder is still empty), else
// what changed, for the
// test's message.
std::string plantedChange(const std::string& name, const std::string& victim, const std::string& kind,
                          const std::string& text);

// Another user holding a lock on a file through its own descriptor, as any
// local user may on a file it can open: a child becomes uid and gid (no
// supplementary groups), opens path (read-only for a read lock, for reading
// and writing for a write lock) and takes the lock of kind (F_RDLCK or
// F_WRLCK) of length bytes from start (length 0: to the end), a lock of its
// open file description, which conflicts with record locks as with others
// of its kind (or, with LockWay::record, a record lock of the child's,
// F_SETLK, as SQLite takes its locks; with LockWay::flock, a flock() lock of
// the whole file, exclusive for F_WRLCK and shared for F_RDLCK, through a
// read-only descriptor, which conflicts with neither of the others).
// locked() tells whether it got the lock; the child holds it
// until release() (or the destructor) tells it to let go, and release()
// returns whether the child then ended with status 0.  Needs root.
enum class LockWay { openFile, record, flock };
class OtherUserLock {
public:
    OtherUserLock(const std::string& path, short kind, off_t start = 0, off_t length = 0, uid_t uid = 65534,
                  gid_t gid = 65534, LockWay way = LockWay::openFile);
    ~OtherUserLock();
    OtherUserLock(const OtherUserLock&) = delete;
    OtherUserLock& operator=(const OtherUserLock&) = delete;
    bool locked() const { return locked_; }
    // The child that holds the lock.
    pid_t pid() const { return child_; }
    bool release();

private:
    pid_t child_ = -1;
    int go_ = -1;
    bool locked_ = false;
};

// Runs build-tree programs as another user.  The build tree may lie under a
// folder that user cannot enter (a clone in root's home, a folder made by
// mktemp -d), so each program is copied, with the build-tree libraries it
// loads, into a fresh folder that every user can enter and read; the copy
// finds them through LD_LIBRARY_PATH and is removed with the object.
class OtherUserRun {
public:
    OtherUserRun(uid_t uid, gid_t gid);
    ~OtherUserRun();
    OtherUserRun(const OtherUserRun&) = delete;
    OtherUserRun& operator=(const OtherUserRun&) = delete;
    // Empty when the user can run programs here; otherwise why not (no such
    // user or group on this machine, no temporary folder the user can reach),
    // for GTEST_SKIP.
    const std::string& unavailable() const { return unavailable_; }
    // Why the user cannot enter and read the given file or folder, or empty
    // when it can: tests check the instance and work folders they hand over.
    std::string unreachable(const std::string& path) const;
    // The path of the program's copy (buildRelative as for buildPath).
    std::string program(const std::string& buildRelative);
    // In a child process: become the user (no supplementary groups); false
    // when the change fails.
    bool becomeUser() const;
    // In a child process, after becomeUser: start the copy of a program with
    // argv (argv[0] included) and the current environment plus the copied
    // libraries' folder.  Returns 123 only when the start fails.
    int exec(const std::string& program, const std::vector<std::string>& argv) const;

private:
    uid_t uid_;
    gid_t gid_;
    std::string unavailable_;
    std::string root_;  // the reachable folder, or empty
};

// A database instance of the client library stand-in in its own temporary
// folder, made with the zuradm command; the constructor points ZUR_INSTANCE
// of this process at it (tests run one per process).  createDatabase makes
// a database with its catalogue, catalogued under its own name; run executes
// an SQL script with zuradm and returns its result.
class TempInstance {
public:
    // Lets every user connect to the instance at path as the stand-in needs
    // it: every file below it readable and writable, every folder readable
    // and searchable, and still writable by its owner only (the stand-in
    // refuses a database folder that others may write); a database's
    // connect.lock readable by every user, not writable (the stand-in
    // refuses one that every user may write).  The databases'
    // -wal and -shm files stay between connections, so a user who cannot
    // write the folder needs to make neither.  Returns chmod's exit status.
    static int shareWithEveryUser(const std::string& path);

    TempInstance();
    const std::string& path() const { return dir_.path(); }
    void createDatabase(const std::string& name);
    void catalog(const std::string& alias, const std::string& database, const std::string& node = "",
                 const std::string& product = "SQL09074");
    ProcessResult run(const std::string& alias, const std::string& script);

private:
    TempDir dir_;
};

}  // namespace zurtest

#endif
