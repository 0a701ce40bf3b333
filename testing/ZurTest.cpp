// ZurTest.cpp - temporary folders, process runner and file helpers for tests.
#include "ZurTest.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zurtest {

// Gives tests temporary folders that go away with their objects, ways to run programs and collect
// what they print, and actions done under another user's id. A program start passes through
// launchArgs, which may put the emulator in front, then ExecVectors, which lays out arguments and
// environment, then fork and execve in runProcess or PipedProcess. Work as another user happens in
// a forked child, because a process that has given up root cannot take it back: a short body goes
// through runInChild, while a child that must hold something open is steered over two pipes.
// OtherUserRun and TempInstance build on these pieces.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zurtest.XXXXXX";
    // mkdtemp overwrites the six X characters in place and needs a terminated string, so the
    // template is copied into a writable buffer with its own null byte.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed: " + std::string(strerror(errno)));
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The form with an error code is used so that a folder that cannot be fully removed does not
    // throw out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

// A variable that is set but empty counts as unset, so the fallback applies in both cases.
static std::string envOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

std::string buildPath(const std::string& relative) {
    return envOr("ZUR_BUILD_DIR", ZUR_DEFAULT_BUILD_DIR) + "/" + relative;
}

std::string sourcePath(const std::string& relative) {
    return envOr("ZUR_SOURCE_DIR", ZUR_DEFAULT_SOURCE_DIR) + "/" + relative;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out << content;
}

// Returns the number of files run, or -1 when the folder cannot be opened, so a caller can tell a
// missing corpus from an empty one (0). A target that returns something other than 0 is recorded
// as a test failure under the file's name, and the remaining files still run. Names that begin
// with a dot are skipped, which covers "." and ".." too.
int replayCorpus(const std::string& folder, int (*target)(const uint8_t*, size_t)) {
    DIR* d = opendir(folder.c_str());
    if (d == nullptr)
        return -1;
    int seeds = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::string bytes = readFile(folder + "/" + e->d_name);
        EXPECT_EQ(target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << e->d_name;
        ++seeds;
    }
    closedir(d);
    return seeds;
}

// lstat does not follow a link in the last component, so a symbolic link whose target is missing
// still counts as existing.
bool fileExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Looks only at the first five bytes: the four of the ELF magic and the class byte after them. A
// file that cannot be opened or is shorter than that is reported as not 32-bit, which makes
// launchArgs start it directly.
bool isElf32(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char ident[5] = {};
    ssize_t got = pread(fd, ident, sizeof ident, 0);
    close(fd);
    return got == static_cast<ssize_t>(sizeof ident) && std::memcmp(ident, "\x7f" "ELF", 4) == 0 &&
           ident[4] == 1;  // ELFCLASS32
}

// Returns the argument vector to execute and may change env as well, so it has to run before
// ExecVectors is built from that same env. With emulator "/e", a 32-bit "prog" with argument "x"
// and LD_PRELOAD set to "l.so", the result is "/e", "-E", "LD_PRELOAD=l.so", "prog", "x". Without
// an emulator, or for a program that is not 32-bit, args come back as they are.
std::vector<std::string> launchArgs(const std::vector<std::string>& args,
                                    std::map<std::string, std::optional<std::string>>& env) {
    const std::string emulator = emulator32();
#ifdef ZUR_ASAN_RUNTIME
    // The checker's runtime must come before any library preloaded into a
    // program built with it.
    if (auto it = env.find("LD_PRELOAD"); it != env.end() && it->second && !it->second->empty() &&
        it->second->rfind(ZUR_ASAN_RUNTIME, 0) != 0 && !(args.empty() || isElf32(args[0])))
        it->second = std::string(ZUR_ASAN_RUNTIME) + ":" + *it->second;
#endif
    if (args.empty() || emulator.empty() || !isElf32(args[0]))
        return args;
    std::vector<std::string> launch = {emulator};
    // The emulator is a 64-bit program: a 32-bit library preloaded into it
    // would only make its loader complain.  The emulated program gets it.
    std::optional<std::string> preload;
    // An entry in env wins over the inherited variable even when it holds no value: such an entry
    // asks for removal, so nothing is passed on to the emulated program.
    if (auto it = env.find("LD_PRELOAD"); it != env.end())
        preload = it->second;
    else if (const char* inherited = std::getenv("LD_PRELOAD"))
        preload = std::string(inherited);
    if (preload && !preload->empty()) {
        launch.push_back("-E");
        launch.push_back("LD_PRELOAD=" + *preload);
        // An entry without a value makes ExecVectors erase the variable, which also keeps an
        // inherited LD_PRELOAD away from the emulator itself.
        env["LD_PRELOAD"] = std::nullopt;
    }
    launch.insert(launch.end(), args.begin(), args.end());
    return launch;
}

// The argument and environment vectors of a program to start, built before
// fork so that the child only calls async-signal-safe functions: the
// process's own environment with the changes of `changes` applied.
class ExecVectors {
public:
    // argv_ points into the strings of args, so args must outlive this object; the environment
    // strings are its own. In changes, a value sets or replaces a variable and an empty optional
    // removes it: with A=1 and B=2 inherited, the changes A=5 and B without a value leave just A=5
    // of the two.
    ExecVectors(const std::vector<std::string>& args,
                const std::map<std::string, std::optional<std::string>>& changes) {
        for (const auto& a : args)
            argv_.push_back(const_cast<char*>(a.c_str()));
        argv_.push_back(nullptr);
        std::map<std::string, std::string> envMap;
        for (char** e = environ; *e; ++e) {
            std::string kv(*e);
            auto eq = kv.find('=');
            if (eq != std::string::npos)
                envMap[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        for (const auto& [k, v] : changes) {
            if (v)
                envMap[k] = *v;
            else
                envMap.erase(k);
        }
        for (const auto& [k, v] : envMap)
            envStrings_.push_back(k + "=" + v);
        // Pointers are taken only once envStrings_ is complete. Taken while it still grew, they
        // could be left dangling when the vector moved its strings.
        for (auto& e : envStrings_)
            envp_.push_back(e.data());
        envp_.push_back(nullptr);
    }
    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }

private:
    std::vector<char*> argv_;
    std::vector<std::string> envStrings_;
    std::vector<char*> envp_;
};

// Runs a program to its end, feeding it stdinText and collecting both outputs. Throws when no
// program is named or when a pipe or the fork fails. A program that cannot be executed shows up as
// exit code 127, and a work folder that cannot be entered as 126.
ProcessResult runProcess(const std::vector<std::string>& args, const ProcessOptions& options) {
    if (args.empty())
        throw std::invalid_argument("runProcess: no program");
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the started program. The copies that dup2
    // makes on 0, 1 and 2 do not carry that flag, so they survive execve.
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    // Everything the child needs is prepared before fork: it only calls
    // async-signal-safe functions afterwards.
    auto env = options.env;
    const std::vector<std::string> launch = launchArgs(args, env);
    const ExecVectors vectors(launch, env);
    char* const* argv = vectors.argv();
    char* const* envp = vectors.envp();

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0)
            _exit(126);
        execve(argv[0], argv, envp);
        _exit(127);
    }
    // The parent has to give up the child's ends. While it held the write ends of the outputs, its
    // reads would never meet end of file and the loop below could not finish.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);

    // Feed standard input and drain both outputs without deadlocking.
    size_t inPos = 0;
    int inFd = inPipe[1];
    if (options.stdinText.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        // A blocking write of a text larger than the pipe's free space could stall here while the
        // child stalls on a full output pipe that nobody drains. With O_NONBLOCK the write takes
        // what fits and poll tells when there is room again.
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    ProcessResult result;
    int outFd = outPipe[0], errFd = errPipe[0];
    time_t deadline = time(nullptr) + options.timeoutSeconds;
    bool killed = false;
    // A program that exits without reading all its input would otherwise kill the test with
    // SIGPIPE; ignored, the write fails with EPIPE and the input is closed. This comes after the
    // fork, so the child keeps the earlier disposition, and the old handler is put back after the
    // loop.
    void (*oldPipe)(int) = signal(SIGPIPE, SIG_IGN);
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        // The wait is cut to half a second so that the deadline below is looked at even when the
        // program is silent.
        int r = poll(fds, n, 500);
        if (r < 0 && errno != EINTR)
            break;
        // The comparison is strict and in whole seconds, so a timeout of 10 kills once between 10
        // and 11 seconds have passed, plus up to one poll. The loop then goes on, collecting what
        // was already written until both outputs reach end of file.
        if (!killed && time(nullptr) > deadline) {
            kill(pid, SIGKILL);
            killed = true;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == inFd) {
                ssize_t w = write(inFd, options.stdinText.data() + inPos, options.stdinText.size() - inPos);
                if (w > 0)
                    inPos += static_cast<size_t>(w);
                // EAGAIN only means the pipe is full, so the input stays open and the rest, from
                // inPos on, waits for a later round. Any other error ends the feeding. Once the
                // whole text is written, the close gives the program its end of file.
                if (w < 0 && errno != EAGAIN) {
                    close(inFd);
                    inFd = -1;
                } else if (inPos == options.stdinText.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            std::string& sink = fds[i].fd == outFd ? result.out : result.err;
            if (got > 0) {
                // A hang-up also sets revents, so bytes still in the pipe are read over several
                // rounds, and only a read of 0 closes the descriptor. An interrupted read changes
                // nothing and is tried again in the next round.
                sink.append(buf, static_cast<size_t>(got));
            } else if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                close(fds[i].fd);
                if (fds[i].fd == outFd) outFd = -1; else errFd = -1;
            }
        }
    }
    if (inFd >= 0)
        close(inFd);
    signal(SIGPIPE, oldPipe);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.termSignal = WTERMSIG(status);
    return result;
}

// Starts a program that the test then talks to step by step. SIGPIPE is ignored in the test
// process from here on and not restored, because writeOnce may be called at any later time and
// reports a closed pipe through its result. Standard error is not captured: the program shares the
// test's own, or has none with closeStderr.
PipedProcess::PipedProcess(const std::vector<std::string>& args, const PipedProcessOptions& options) {
    if (args.empty())
        throw std::invalid_argument("PipedProcess: no program");
    signal(SIGPIPE, SIG_IGN);
    int inPipe[2], outPipe[2];
    if (pipe2(inPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    if (pipe2(outPipe, O_CLOEXEC)) {
        close(inPipe[0]);
        close(inPipe[1]);
        throw std::runtime_error("pipe failed");
    }

    auto env = options.env;
    const std::vector<std::string> launch = launchArgs(args, env);
    const ExecVectors vectors(launch, env);
    char* const* argv = vectors.argv();
    char* const* envp = vectors.envp();

    pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]})
            close(fd);
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        if (options.closeStderr)
            close(2);
        // An ignored signal and a signal mask both survive execve, so the default SIGPIPE and an
        // empty mask are set here; otherwise the program would run with the test's settings.
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // No core file is left behind when a test makes the program crash or kills it with a
        // signal that would dump one.
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0)
            _exit(126);
        execve(argv[0], argv, envp);
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    pid_ = pid;
    in_ = inPipe[1];
    out_ = outPipe[0];
}

// Both pipes are closed first, then a program not yet reaped is killed and waited for, so that it
// neither outlives the test nor stays a zombie.
PipedProcess::~PipedProcess() {
    closeInput();
    closeOutput();
    if (!reaped_) {
        kill(pid_, SIGKILL);
        wait(30);
    }
}

// Makes one write, repeated only when a signal interrupted it before any byte went out. True means
// that all of data was taken; after a false, a first part of it may still have reached the
// program. The descriptor is blocking, so data larger than the free space waits for the program to
// read.
bool PipedProcess::writeOnce(const std::string& data) {
    if (in_ < 0)
        return false;
    ssize_t put;
    do {
        put = ::write(in_, data.data(), data.size());
    } while (put < 0 && errno == EINTR);
    return put >= 0 && static_cast<size_t>(put) == data.size();
}

// Returns up to size bytes. A shorter result means end of file, an error or the timeout, and the
// text alone does not tell which.
std::string PipedProcess::read(size_t size, int timeoutSeconds) {
    std::string got;
    if (out_ < 0)
        return got;
    time_t deadline = time(nullptr) + timeoutSeconds;
    while (got.size() < size) {
        time_t left = deadline - time(nullptr);
        if (left < 0)
            break;
        pollfd p = {out_, POLLIN, 0};
        // The extra 100 ms let a call made with a timeout of 0 still wait briefly; with 2 seconds
        // left the poll waits at most 2100 ms.
        int r = poll(&p, 1, static_cast<int>(left) * 1000 + 100);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        char buf[65536];
        // Never asks for more than is still missing, so later bytes stay in the pipe for the next
        // call. For a size of 70000 the first read asks for 65536; if it gets them all, the next
        // asks for 4464.
        size_t want = std::min(sizeof buf, size - got.size());
        ssize_t n = ::read(out_, buf, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

std::string PipedProcess::readToEnd(int timeoutSeconds) {
    return read(std::string::npos, timeoutSeconds);
}

// Closing gives the program end of file on its standard input. The descriptor becomes -1, so a
// second call does nothing and writeOnce returns false from then on.
void PipedProcess::closeInput() {
    if (in_ >= 0)
        close(in_);
    in_ = -1;
}

void PipedProcess::closeOutput() {
    if (out_ >= 0)
        close(out_);
    out_ = -1;
}

// Asking can itself reap the program. The status is then kept in status_ and reaped_ is set, so
// that a later wait still reports how it ended and the destructor does not signal a process id
// that may belong to another process by then.
bool PipedProcess::running() {
    if (reaped_)
        return false;
    pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_)
        reaped_ = true;
    return !reaped_;
}

// Looks every 5 ms for the end of the program, kills it once when the timeout has passed, and
// keeps looking until it is reaped. It does not read the output: a program that fills the pipe has
// to be drained with read or readToEnd first, or it stays blocked until the kill. Only the exit
// code or the signal is set in the result.
ProcessResult PipedProcess::wait(int timeoutSeconds) {
    time_t deadline = time(nullptr) + timeoutSeconds;
    bool killed = false;
    while (!reaped_) {
        pid_t r = waitpid(pid_, &status_, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            break;
        }
        if (r < 0 && errno != EINTR)
            throw std::runtime_error("waitpid failed");
        if (!killed && time(nullptr) > deadline) {
            kill(pid_, SIGKILL);
            killed = true;
        }
        usleep(5000);
    }
    ProcessResult result;
    if (WIFEXITED(status_))
        result.exitCode = WEXITSTATUS(status_);
    else if (WIFSIGNALED(status_))
        result.termSignal = WTERMSIG(status_);
    return result;
}

// Runs body in a forked copy of the test and returns its exit status: 3 comes back as 3, a death
// by signal 9 as 137, an exception as 255. Only the low eight bits survive, and whatever body
// changes in memory stays in the child.
int runInChild(const std::function<int()>& body) {
    // Text still buffered at the fork would exist in both processes and could be written twice if
    // the child flushed its copy.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int result = 255;
        try {
            result = body();
        } catch (...) {
        }
        // _exit keeps the child from running the test program's exit handlers and static
        // destructors, which belong to the parent.
        _exit(result & 0xFF);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Creates victim holding text and then, as uid 65534, an object at name of the given kind: "fifo",
// "link", "rootlink" or "folder", with any other word meaning a plain file holding text. Returns 0
// when done; 2 means the child could not change its ids, 3 that the victim failed, and 4 to 7 that
// a later step or a rootlink's victim did. It needs root, and plantedChange relies on the owners
// and modes set here.
int plantAsOtherUser(const std::string& name, const std::string& victim, const std::string& kind,
                     const std::string& text) {
    auto make = [&](const std::string& path, mode_t mode) {
        // O_EXCL makes an existing name a failure instead of reusing it. The mode is set again
        // with fchmod because the umask cuts the one given to open: under 022, 0666 would become
        // 0644.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
        const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                        fchmod(fd, mode) == 0;
        if (fd >= 0)
            close(fd);
        return ok;
    };
    // The victim of a link to the running user's file is that user's own,
    // readable by nobody else.
    const bool rootVictim = kind == "rootlink";
    if (rootVictim && !make(victim, 0600))
        return 7;
    return runInChild([&] {
        // The group has to change first, since a process that is no longer root may not set its
        // group to another one.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return 2;
        if (!rootVictim && !make(victim, 0666))
            return 3;
        if (kind == "fifo")
            return mkfifo(name.c_str(), 0666) == 0 ? 0 : 4;
        if (kind == "link" || rootVictim)
            return symlink(victim.c_str(), name.c_str()) == 0 ? 0 : 5;
        if (kind == "folder")
            return mkdir(name.c_str(), 0777) == 0 && chmod(name.c_str(), 0777) == 0 ? 0 : 7;
        return make(name, 0666) ? 0 : 6;
    });
}

// The names come back sorted because readdir promises no order, so two listings can be compared
// directly. A folder that cannot be opened gives the same empty list as an empty one.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr)
        return names;
    // readdir64: a 32-bit test run through the emulator reads folders whose
    // entry offsets do not fit 32 bits, which plain readdir refuses.
    while (const struct dirent64* e = readdir64(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Forks a child that becomes uid 65534, opens path for reading and keeps it open. The child
// reports '1' or '0' over the up pipe, then waits for one byte on the down pipe before it reads.
// When the constructor returns with held_ set, the descriptor is therefore already open, and the
// test can change the file or its permissions before readAll.
HeldDescriptor::HeldDescriptor(const std::string& path) {
    int down[2], up[2];
    if (pipe2(down, O_CLOEXEC) != 0)
        return;
    if (pipe2(up, O_CLOEXEC) != 0) {
        close(down[0]);
        close(down[1]);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        // The child must drop its copy of the down pipe's write end, or its wait below would not
        // see end of file when the parent closes its own.
        close(down[1]);
        close(up[0]);
        const bool ok = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
        const int fd = ok ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        const char state = fd >= 0 ? '1' : '0';
        if (write(up[1], &state, 1) != 1 || fd < 0)
            _exit(2);
        char go = 0;
        if (read(down[0], &go, 1) != 1)
            _exit(3);
        char buffer[65536];
        // Reading starts at offset 0 only after the go byte, so the bytes sent are those the file
        // holds at that moment, not those it held when it was opened.
        for (off_t at = 0;;) {
            const ssize_t got = pread(fd, buffer, sizeof buffer, at);
            if (got <= 0)
                _exit(got == 0 ? 0 : 4);
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = write(up[1], buffer + done, static_cast<size_t>(got - done));
                if (put <= 0)
                    _exit(5);
                done += put;
            }
            at += got;
        }
    }
    close(down[0]);
    close(up[1]);
    toChild_ = down[1];
    fromChild_ = up[0];
    char state = 0;
    held_ = pid_ > 0 && read(fromChild_, &state, 1) == 1 && state == '1';
}

// Works once: toChild_ is closed afterwards, and a second call returns an empty string, as does a
// file that was not held or is empty. The loop ends when the child exits and its end of the pipe
// closes.
std::string HeldDescriptor::readAll() {
    std::string seen;
    if (toChild_ < 0 || !held_)
        return seen;
    const char go = 'r';
    if (write(toChild_, &go, 1) == 1) {
        char buffer[65536];
        for (ssize_t got; (got = read(fromChild_, buffer, sizeof buffer)) > 0;)
            seen.append(buffer, static_cast<size_t>(got));
    }
    close(toChild_);
    toChild_ = -1;
    return seen;
}

HeldDescriptor::~HeldDescriptor() {
    // Closing both pipes comes before waiting. A child still waiting for its go byte then reads
    // end of file and exits, and one blocked on a full pipe has its write fail, so waitpid does
    // not hang.
    if (toChild_ >= 0)
        close(toChild_);
    if (fromChild_ >= 0)
        close(fromChild_);
    if (pid_ > 0) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// Makes only the link; the target is neither created nor looked at, so it may be missing. The
// failure codes match those of plantAsOtherUser: 2 for the ids, 5 for the link.
int plantLinkAsOtherUser(const std::string& name, const std::string& target) {
    return runInChild([&] {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return 2;
        return symlink(target.c_str(), name.c_str()) == 0 ? 0 : 5;
    });
}

// Checks that what plantAsOtherUser made with the same four arguments is still as it left it.
// Returns an empty string when nothing differs, otherwise a message about the first difference.
// lstat is used so that a planted link is judged itself and not through its target.
std::string plantedChange(const std::string& name, const std::string& victim, const std::string& kind,
                          const std::string& text) {
    struct stat st {};
    if (lstat(name.c_str(), &st) != 0)
        return name + " is gone";
    const bool link = kind == "link" || kind == "rootlink";
    const bool sameKind = kind == "fifo"     ? S_ISFIFO(st.st_mode)
                          : link             ? S_ISLNK(st.st_mode)
                          : kind == "folder" ? S_ISDIR(st.st_mode)
                                             : S_ISREG(st.st_mode);
    if (!sameKind)
        return name + " is no longer the planted " + kind;
    if (st.st_uid != 65534)
        return name + " has another owner";
    if (!fileExists(victim) || readFile(victim) != text)
        return victim + " was changed";
    struct stat target {};
    // The victim of a "rootlink" was made by the test's own user with mode 0600, before the child
    // changed its ids; other victims belong to 65534 with mode 0666.
    const uid_t victimOwner = kind == "rootlink" ? geteuid() : 65534;
    const mode_t victimMode = kind == "rootlink" ? 0600 : 0666;
    if (lstat(victim.c_str(), &target) != 0 || target.st_uid != victimOwner || (target.st_mode & 07777) != victimMode)
        return victim + " has another owner or mode";
    if (kind == "folder") {
        if (!std::filesystem::is_empty(name))
            return name + " is no longer empty";
    } else if (kind != "fifo" && !link && readFile(name) != text) {
        return name + " was changed";
    }
    return "";
}

namespace {

// Whether the user can enter (or read) path, asked of a child that has
// become the user, so that every folder on the way counts as the kernel
// sees it.
bool reachableAs(uid_t uid, gid_t gid, const std::string& path) {
    // A failed change of ids and a refused access both give false. setuid called by root changes
    // the real id as well, which is the one access checks with. A folder must be both listable and
    // enterable, while a file only has to be readable.
    return runInChild([&] {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            return 2;
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            return 1;
        const int mode = S_ISDIR(st.st_mode) ? (R_OK | X_OK) : R_OK;
        return access(path.c_str(), mode) == 0 ? 0 : 1;
    }) == 0;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Takes a lock in a child running as uid and gid, and returns once the child has reported whether
// it got it. A separate process is needed because record locks of one process do not conflict with
// each other. The child then holds the lock until release closes the go pipe.
OtherUserLock::OtherUserLock(const std::string& path, short kind, off_t start, off_t length, uid_t uid, gid_t gid,
                             LockWay way) {
    int ready[2], go[2];
    if (pipe(ready) != 0) return;
    if (pipe(go) != 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    child_ = fork();
    if (child_ == 0) {
        close(ready[0]);
        close(go[1]);
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
        // A write lock through fcntl needs a descriptor open for writing, whereas flock accepts
        // one opened for reading.
        const int fd = open(path.c_str(), kind == F_WRLCK && way != LockWay::flock ? O_RDWR : O_RDONLY);
        struct flock fl {};
        fl.l_type = kind;
        fl.l_whence = SEEK_SET;
        fl.l_start = start;
        fl.l_len = length;
        bool got = false;
        // Each of the three ways asks without waiting, so a lock already held elsewhere is
        // reported as 'n' instead of blocking the constructor. flock covers the whole file and
        // ignores start and length.
        if (fd >= 0 && way == LockWay::flock)
            got = flock(fd, kind == F_WRLCK ? LOCK_EX | LOCK_NB : LOCK_SH | LOCK_NB) == 0;
        else if (fd >= 0)
            got = fcntl(fd, way == LockWay::record ? F_SETLK : F_OFD_SETLK, &fl) == 0;
        const char done = got ? 'y' : 'n';
        if (write(ready[1], &done, 1) != 1) _exit(3);
        char c;
        // Nothing is ever written to this pipe: the read returns 0 when the parent closes its end,
        // and the exit that follows drops the lock.
        _exit(read(go[0], &c, 1) >= 0 ? 0 : 4);
    }
    // With the parent's copy of the write end closed, a child that exits before reporting gives
    // end of file here, and locked_ keeps its initial value.
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char done = 0;
    if (child_ > 0 && read(ready[0], &done, 1) == 1) locked_ = done == 'y';
    close(ready[0]);
}

OtherUserLock::~OtherUserLock() { (void)release(); }

// Closes the go pipe and waits for the child, so the lock is gone when this returns. True means
// that the child ended normally, which it also does after failing to get the lock. A second call,
// such as the destructor's, finds no child and returns false.
bool OtherUserLock::release() {
    if (go_ >= 0) close(go_);
    go_ = -1;
    if (child_ <= 0) return false;
    int status = -1;
    const bool ended = waitpid(child_, &status, 0) == child_;
    child_ = -1;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Ends in one of two states: root_ names a folder that the user can enter, or unavailable_ says
// why there is none. The checks for root, user and group come first so that a test can show a
// plain reason.
OtherUserRun::OtherUserRun(uid_t uid, gid_t gid) : uid_(uid), gid_(gid) {
    if (geteuid() != 0) {
        unavailable_ = "running as another user needs root";
        return;
    }
    if (getpwuid(uid) == nullptr) {
        unavailable_ = "no user with id " + std::to_string(uid) + " on this machine";
        return;
    }
    if (getgrgid(gid) == nullptr) {
        unavailable_ = "no group with id " + std::to_string(gid) + " on this machine";
        return;
    }
    std::vector<std::string> bases;
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp)
        bases.push_back(tmp);
    bases.push_back("/tmp");
    // TMPDIR is tried before /tmp. A base can fail because a folder above it is closed to the
    // other user, and the folder made there is then removed before the next one is tried.
    for (const std::string& base : bases) {
        std::string tmpl = base + "/zurother.XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr)
            continue;
        const std::string dir = buf.data();
        // mkdtemp creates the folder with mode 0700, which would shut the other user out until
        // this chmod opens it.
        if (chmod(dir.c_str(), 0755) == 0 && mkdir((dir + "/bin").c_str(), 0755) == 0 &&
            mkdir((dir + "/lib").c_str(), 0755) == 0 && reachableAs(uid, gid, dir + "/lib")) {
            root_ = dir;
            return;
        }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    unavailable_ = "no temporary folder that user " + std::to_string(uid) + " can enter";
}

OtherUserRun::~OtherUserRun() {
    if (!root_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
}

std::string OtherUserRun::unreachable(const std::string& path) const {
    if (reachableAs(uid_, gid_, path))
        return "";
    return "user " + std::to_string(uid_) + " cannot reach " + path;
}

// Copies a program of the build tree and the build's own libraries into root_ and returns the path
// of the copy, since the build tree may lie where the other user cannot go. Throws when the object
// is unavailable or ldd fails. Existing copies are overwritten, so it can be called again.
std::string OtherUserRun::program(const std::string& buildRelative) {
    if (root_.empty())
        throw std::runtime_error("OtherUserRun: " + unavailable_);
    namespace fs = std::filesystem;
    const std::string source = buildPath(buildRelative);
    const std::string copy = root_ + "/bin/" + baseName(source);
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    chmod(copy.c_str(), 0755);
    // The libraries of the build tree that the program loads, as the loader
    // resolves them for it; system libraries stay where they are.
    std::string buildRoot = envOr("ZUR_BUILD_DIR", ZUR_DEFAULT_BUILD_DIR);
    // The loader may name a library through the build path as given or through its resolved form,
    // so both are accepted. The trailing slash keeps "/b/build" from matching a library in
    // "/b/build2".
    std::vector<std::string> roots{buildRoot + "/"};
    std::error_code ec;
    const fs::path canonical = fs::canonical(buildRoot, ec);
    if (!ec)
        roots.push_back(canonical.string() + "/");
    ProcessResult r = runProcess({"/usr/bin/ldd", source});
    if (r.exitCode != 0)
        throw std::runtime_error("ldd " + source + " failed: " + r.err);
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t arrow = line.find("=> /");
        if (arrow == std::string::npos)
            continue;
        // Skips "=> " so that start is at the slash: from "libx.so => /b/libx.so (0x1000)" the
        // piece up to " (" is "/b/libx.so". Lines without a path after the arrow were passed over
        // above.
        const size_t start = arrow + 3;
        const size_t end = line.find(" (", start);
        const std::string lib = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const bool inBuild = std::any_of(roots.begin(), roots.end(),
                                         [&](const std::string& root) { return lib.rfind(root, 0) == 0; });
        if (!inBuild)
            continue;
        const std::string target = root_ + "/lib/" + baseName(lib);
        fs::copy_file(lib, target, fs::copy_options::overwrite_existing);
        chmod(target.c_str(), 0755);
    }
    return copy;
}

// Gives up groups, then gid, then uid, because the first two need the root rights that the last
// one drops. There is no way back, so it belongs in a child process.
bool OtherUserRun::becomeUser() const {
    return setgroups(0, nullptr) == 0 && setgid(gid_) == 0 && setuid(uid_) == 0;
}

// Replaces the calling process, with the copied libraries first on the loader's search path. It
// returns only when execv fails, and then 123, which the caller can use as an exit code.
int OtherUserRun::exec(const std::string& program, const std::vector<std::string>& argv) const {
    setenv("LD_LIBRARY_PATH", (root_ + "/lib").c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(program.c_str(), args.data());
    return 123;
}

// Creates the instance in its own temporary folder and then sets ZUR_INSTANCE for the whole test
// process, so programs started later inherit it. With two instances alive the variable names the
// later one, which is why the methods below pass their own folder explicitly.
TempInstance::TempInstance() {
    ProcessResult r = runProcess({buildPath("platform/libzur/zuradm"), "create-instance", dir_.path()});
    if (r.exitCode != 0)
        throw std::runtime_error("zuradm create-instance failed: " + r.err);
    setenv("ZUR_INSTANCE", dir_.path().c_str(), 1);
}

// Opens the tree for reading to everyone and its regular files for writing too, except
// connect.lock, which others may only read. The path is handed over as "$1", so spaces or quotes
// in it are not interpreted by the shell; the "sh" before it fills "$0". Returns the shell's exit
// code.
int TempInstance::shareWithEveryUser(const std::string& path) {
    return runProcess({"/bin/sh", "-c",
                       "chmod -R u+w,a+rX,go-w \"$1\" && find \"$1\" -type f ! -name connect.lock -exec chmod a+rw {} + "
                       "&& find \"$1\" -type f -name connect.lock -exec chmod a+r {} +",
                       "sh", path})
        .exitCode;
}

void TempInstance::createDatabase(const std::string& name) {
    ProcessOptions o;
    o.env["ZUR_INSTANCE"] = dir_.path();
    ProcessResult r = runProcess({buildPath("platform/libzur/zuradm"), "create-db", name}, o);
    if (r.exitCode != 0)
        throw std::runtime_error("zuradm create-db failed: " + r.err);
}

// An empty node is passed as "-" so that product keeps its place among the arguments.
void TempInstance::catalog(const std::string& alias, const std::string& database, const std::string& node,
                           const std::string& product) {
    ProcessOptions o;
    o.env["ZUR_INSTANCE"] = dir_.path();
    ProcessResult r = runProcess({buildPath("platform/libzur/zuradm"), "catalog", alias, database,
                                  node.empty() ? "-" : node, product}, o);
    if (r.exitCode != 0)
        throw std::runtime_error("zuradm catalog failed: " + r.err);
}

// Feeds the script to zuradm on standard input and returns the result unchecked, so a test can
// examine a failing script; createDatabase and catalog throw instead.
ProcessResult TempInstance::run(const std::string& alias, const std::string& script) {
    ProcessOptions o;
    o.env["ZUR_INSTANCE"] = dir_.path();
    o.stdinText = script;
    return runProcess({buildPath("platform/libzur/zuradm"), "sql", alias, "-"}, o);
}

}  // namespace zurtest
