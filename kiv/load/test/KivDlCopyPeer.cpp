// KivDlCopyPeer.cpp - a stand-in DATALINK copy exit KIVDLCOPY for the tests.
//
// Called as kivload calls the exit: fourteen arguments, the ninth naming the
// .IN list and the tenth the .OUT list.  It copies no files; it writes, for
// every .IN line ("length value Y"), one .OUT line "length value" with the
// value rewritten as its environment says, and records how it was called:
//   KIVDLCOPY_LOG     append the argument count and each argument, one per
//                     line, to this file
//   KIVDLCOPY_FROM,   replace every occurrence of FROM in a value by TO
//   KIVDLCOPY_TO
//   KIVDLCOPY_EMPTY   set: every new value is empty (length 0)
//   KIVDLCOPY_OUT     set: write exactly this text as the .OUT list instead
//   KIVDLCOPY_KEEP    copy the .IN list it was given to this file (the run's
//                     clean-up removes the list itself)
//   KIVDLCOPY_AS      "in": move the .IN list it was given to the .OUT
//                     name instead of writing a list; "linked": give the
//                     .OUT list it wrote a second name (.OUT name + ".2");
//                     "renamed": write the list into a new file (.OUT name
//                     + ".new") and rename it over the .OUT name
//   KIVDLCOPY_SWAP    what another user who may rename the apply path's
//                     entries does to the .IN list while the exit runs:
//                     "other": moves it to NAME.kept and puts a list of its
//                     own (the same lines, "swapped" after each value) at
//                     the name, which the exit then reads; "back": as
//                     "other", and after the exit read it, moves the kept
//                     list back; "gone": removes it after the exit read it;
//                     "written": writes it again in place (the same bytes)
//                     after the exit read it; "changed": writes it again in
//                     place after the exit read it, of the same size but
//                     with the last byte of its last value changed
//   KIVDLCOPY_OTHER   what another user (uid and gid 65534, in a child;
//                     the exit runs as root) does, before the exit opens
//                     its lists, in the folder that its .IN list's name
//                     leads to, each outcome a line appended to this file:
//                     "folder: <mode> <uid>"; its tries to put a symbolic
//                     link, a FIFO and a file of its own into the folder
//                     ("link: <errno text>" or "link: made", and so on);
//                     and with KIVDLCOPY_OTHER_LINK set, as a member of the
//                     upper folder's group, the folder renamed to
//                     NAME.away and a folder of its own put at its name
//                     holding a link to KIVDLCOPY_OTHER_LINK at the .OUT
//                     list's name and a list of its own at the .IN list's
//                     name ("swap: done" or its errno text)
//   KIVDLCOPY_HOLD    once started, fork a child, write "<own pid> <child's
//                     pid>" into this file (complete when it appears: made
//                     under another name and renamed) and wait for a
//                     signal: SIGUSR1 ends the child and goes on as without
//                     this setting; an ending signal ends both, writing no
//                     list; with KIVDLCOPY_HOLD_TERM=ignore both ignore
//                     SIGTERM, with KIVDLCOPY_HOLD_TERM=status both end
//                     with exit status 3 on SIGTERM
//   KIVDLCOPY_HOLD_GROUP  "leave": the exit (not its child) joins its
//                     parent's process group before it writes the pids
//   KIVDLCOPY_HOLD_CHILD  "setsid": the child makes a session of its own
//                     before the pids are written; "setsid-left": as
//                     "setsid", and SIGUSR1 leaves the child running;
//                     "chain": the child makes a session of its own and a
//                     chain of KIVDLCOPY_CHAIN_DEPTH processes (4 when not
//                     set), each the child of the one before, all ignoring
//                     SIGTERM, SIGINT and SIGHUP; the last one watches all
//                     the others and, as soon as one ends, makes a child
//                     that takes its place, so that the chain keeps its
//                     depth; each appends its pid to the hold file's name +
//                     ".chain"; the pids are written once the chain is
//                     complete; a chain process ends, making no child, once
//                     the file of the hold file's name + ".stop" exists;
//                     "contchain": as "chain", and the chain's first
//                     process first makes KIVDLCOPY_CHAIN_PAD children
//                     that sleep (none when not set) and 3 that keep
//                     sending SIGCONT to the chain's process group (one
//                     made before the sleepers, two after them), all
//                     ignoring SIGTERM, SIGINT and SIGHUP, each appending
//                     its pid to the ".chain" file and ending once the
//                     ".stop" file exists
//   KIVDLCOPY_EXIT    end with this exit status (after writing the list)
//   KIVDLCOPY_SIGNAL  end by this signal (after writing the list)
// A malformed .IN line ends it with status 2.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string rewrite(std::string value) {
    if (std::getenv("KIVDLCOPY_EMPTY"))
        return "";
    const std::string from = env("KIVDLCOPY_FROM");
    const std::string to = env("KIVDLCOPY_TO");
    if (from.empty())
        return value;
    for (size_t at = value.find(from); at != std::string::npos; at = value.find(from, at + to.size()))
        value.replace(at, from.size(), to);
    return value;
}

// KIVDLCOPY_OTHER: another user's tries in the folder of the lists.
void otherUser(const std::string& logName, const char* inList, const char* outList) {
    char real[PATH_MAX];
    std::ofstream log(logName, std::ios::app);
    if (::realpath(inList, real) == nullptr) {
        log << "realpath: " << std::strerror(errno) << "\n";
        return;
    }
    const std::string file(real);
    const std::string folder = file.substr(0, file.rfind('/'));
    const std::string outBase = std::string(outList).substr(std::string(outList).rfind('/') + 1);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        log << "folder: " << std::oct << (st.st_mode & 07777) << std::dec << " " << st.st_uid << "\n";
    log.close();
    const std::string linkTo = env("KIVDLCOPY_OTHER_LINK");
    const pid_t child = ::fork();
    if (child == 0) {
        std::ofstream out(logName, std::ios::app);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            out << "ids: " << std::strerror(errno) << "\n";
            out.close();
            ::_exit(2);
        }
        const std::string at = folder + "/planted";
        out << "link: " << (::symlink("/etc/passwd", (at + ".link").c_str()) == 0 ? "made" : std::strerror(errno))
            << "\n";
        out << "fifo: " << (::mkfifo((at + ".fifo").c_str(), 0666) == 0 ? "made" : std::strerror(errno)) << "\n";
        const int fd = ::open((at + ".file").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        out << "file: " << (fd >= 0 ? "made" : std::strerror(errno)) << "\n";
        if (!linkTo.empty()) {
            const std::string inBase = file.substr(file.rfind('/') + 1);
            const bool swapped = ::rename(folder.c_str(), (folder + ".away").c_str()) == 0 &&
                                 ::mkdir(folder.c_str(), 0777) == 0 &&
                                 ::symlink(linkTo.c_str(), (folder + "/" + outBase).c_str()) == 0;
            // A list of its own at the .IN name, for an exit led into this
            // folder to read.
            if (swapped)
                std::ofstream(folder + "/" + inBase) << "8 http://x Y\n";
            out << "swap: " << (swapped ? "done" : std::strerror(errno)) << "\n";
        }
        out.close();
        ::_exit(0);
    }
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
}

// KIVDLCOPY_HOLD_CHILD=chain, run by the exit's child: ready is the
// write end of the pipe the exit waits on, closed by every process of the
// chain once it is complete.
[[noreturn]] void chain(const std::string& hold, int ready) {
    ::setsid();
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        std::signal(sig, SIG_IGN);
    if (env("KIVDLCOPY_HOLD_CHILD") == "contchain") {
        const int pad = std::atoi(env("KIVDLCOPY_CHAIN_PAD").c_str());
        const std::string stop = hold + ".stop";
        for (int i = 0; i < pad + 3; ++i) {
            const pid_t member = ::fork();
            if (member < 0)
                ::_exit(2);
            if (member > 0)
                continue;
            {
                std::ofstream(hold + ".chain", std::ios::app) << ::getpid() << "\n";
            }
            ::close(ready);
            // One sender made before the sleepers and two after them:
            // a pass over the group in pid order stops the first long
            // before the others, which continue it meanwhile.
            if (i != 0 && i <= pad) {
                while (::access(stop.c_str(), F_OK) != 0)
                    ::usleep(200000);
            } else {
                const pid_t group = ::getpgrp();
                for (unsigned long n = 0;; ++n) {
                    ::kill(-group, SIGCONT);
                    if ((n & 1023) == 0 && ::access(stop.c_str(), F_OK) == 0)
                        break;
                }
            }
            ::_exit(0);
        }
    }
    const std::string depthText = env("KIVDLCOPY_CHAIN_DEPTH");
    const int depth = depthText.empty() ? 4 : std::atoi(depthText.c_str());
    std::vector<int> above;  // pidfds of the chain processes above this one
    for (;;) {
        {
            std::ofstream(hold + ".chain", std::ios::app) << ::getpid() << "\n";
        }
        // This process is the last of the chain: those above that ended
        // are dropped, and a child takes the place of each.
        for (;;) {
            if (::access((hold + ".stop").c_str(), F_OK) == 0)
                ::_exit(0);
            std::vector<int> still;
            for (int fd : above) {
                struct pollfd one {fd, POLLIN, 0};
                if (::poll(&one, 1, 0) == 1)
                    ::close(fd);
                else
                    still.push_back(fd);
            }
            above = still;
            if (static_cast<int>(above.size()) + 1 < depth)
                break;
            if (ready >= 0) {
                ::close(ready);
                ready = -1;
            }
            std::vector<struct pollfd> watched;
            for (int fd : above)
                watched.push_back({fd, POLLIN, 0});
            ::poll(watched.data(), watched.size(), 200);
        }
        // The pidfd of this process, opened before the fork: the child
        // watches this very process even if it is ended at once.
        const int self = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
        const pid_t child = ::fork();
        if (child < 0)
            ::_exit(2);
        if (child > 0) {
            // No longer the last one: it waits until it is ended.
            if (ready >= 0)
                ::close(ready);
            for (;;)
                ::pause();
        }
        if (self >= 0)
            above.push_back(self);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::string log = env("KIVDLCOPY_LOG"); !log.empty()) {
        std::ofstream out(log, std::ios::app);
        out << argc - 1 << "\n";
        for (int i = 1; i < argc; ++i)
            out << argv[i] << "\n";
    }
    if (argc != 15) {
        std::cerr << "KIVDLCOPY: 14 arguments expected\n";
        return 2;
    }
    const char* inList = argv[9];
    const char* outList = argv[10];
    if (const std::string hold = env("KIVDLCOPY_HOLD"); !hold.empty()) {
        if (env("KIVDLCOPY_HOLD_TERM") == "ignore")
            std::signal(SIGTERM, SIG_IGN);
        else if (env("KIVDLCOPY_HOLD_TERM") == "status")
            std::signal(SIGTERM, [](int) { ::_exit(3); });
        sigset_t goOn;
        sigemptyset(&goOn);
        sigaddset(&goOn, SIGUSR1);
        sigprocmask(SIG_BLOCK, &goOn, nullptr);
        const std::string childMode = env("KIVDLCOPY_HOLD_CHILD");
        int ready[2];
        if (::pipe(ready) != 0)
            return 2;
        const pid_t child = ::fork();
        if (child == 0) {
            if (childMode == "chain" || childMode == "contchain") {
                ::close(ready[0]);
                chain(hold, ready[1]);
            }
            if (childMode == "setsid" || childMode == "setsid-left")
                ::setsid();
            ::close(ready[1]);  // the exit reads its end: the child is ready
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char none;
        if (::read(ready[0], &none, 1) != 0)
            return 2;
        ::close(ready[0]);
        if (env("KIVDLCOPY_HOLD_GROUP") == "leave" && ::setpgid(0, ::getpgid(::getppid())) != 0)
            return 2;
        {
            std::ofstream(hold + ".new") << ::getpid() << " " << child << "\n";
        }
        if (std::rename((hold + ".new").c_str(), hold.c_str()) != 0)
            return 2;
        int sig = 0;
        sigwait(&goOn, &sig);
        if (childMode != "setsid-left") {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    if (const std::string other = env("KIVDLCOPY_OTHER"); !other.empty())
        otherUser(other, inList, outList);

    const std::string as = env("KIVDLCOPY_AS");
    if (as == "in" && std::rename(inList, outList) != 0) {
        std::cerr << "KIVDLCOPY: cannot move " << inList << "\n";
        return 2;
    }
    const std::string swap = env("KIVDLCOPY_SWAP");
    const std::string kept = std::string(inList) + ".kept";
    std::string original;
    if (swap == "other" || swap == "back") {
        std::ifstream in(inList, std::ios::binary);
        original.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string own;
        for (size_t pos = 0; pos < original.size();) {
            const size_t blank = original.find(' ', pos);
            const size_t end = original.find(" Y\n", blank);
            if (blank == std::string::npos || end == std::string::npos)
                return 2;
            const std::string value = original.substr(blank + 1, end - blank - 1) + "swapped";
            own += std::to_string(value.size()) + " " + value + " Y\n";
            pos = end + 3;
        }
        if (std::rename(inList, kept.c_str()) != 0)
            return 2;
        std::ofstream(inList, std::ios::binary | std::ios::trunc) << own;
    } else if (swap == "written" || swap == "changed") {
        std::ifstream in(inList, std::ios::binary);
        original.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string out;
    if (as == "in") {
        // the .IN list is the .OUT list now
    } else if (const char* raw = std::getenv("KIVDLCOPY_OUT")) {
        out = raw;
    } else {
        std::ifstream in(inList, std::ios::binary);
        if (!in) {
            std::cerr << "KIVDLCOPY: cannot read " << inList << "\n";
            return 2;
        }
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (const std::string keep = env("KIVDLCOPY_KEEP"); !keep.empty())
            std::ofstream(keep, std::ios::binary | std::ios::trunc) << data;
        size_t pos = 0;
        while (pos < data.size()) {
            // "length value Y\n": the value is exactly length bytes.
            size_t blank = data.find(' ', pos);
            if (blank == std::string::npos)
                return 2;
            const long length = std::strtol(data.substr(pos, blank - pos).c_str(), nullptr, 10);
            const size_t valueAt = blank + 1;
            if (length <= 0 || valueAt + static_cast<size_t>(length) + 3 > data.size() ||
                data.compare(valueAt + static_cast<size_t>(length), 3, " Y\n") != 0)
                return 2;
            const std::string value = rewrite(data.substr(valueAt, static_cast<size_t>(length)));
            out += std::to_string(value.size()) + " " + value + "\n";
            pos = valueAt + static_cast<size_t>(length) + 3;
        }
    }
    if (as == "renamed") {
        const std::string fresh = std::string(outList) + ".new";
        std::ofstream(fresh, std::ios::binary | std::ios::trunc) << out;
        if (std::rename(fresh.c_str(), outList) != 0) {
            std::cerr << "KIVDLCOPY: cannot rename " << fresh << "\n";
            return 2;
        }
    } else if (as != "in") {
        std::ofstream o(outList, std::ios::binary | std::ios::trunc);
        o << out;
        o.close();
    }
    if ((swap == "back" && std::rename(kept.c_str(), inList) != 0) || (swap == "gone" && ::unlink(inList) != 0))
        return 2;
    if (swap == "changed" && original.size() >= 4)
        original[original.size() - 4] ^= 1;
    if (swap == "written" || swap == "changed")
        std::ofstream(inList, std::ios::binary | std::ios::trunc) << original;
    if (as == "linked" && ::link(outList, (std::string(outList) + ".2").c_str()) != 0) {
        std::cerr << "KIVDLCOPY: cannot link " << outList << "\n";
        return 2;
    }
    if (const std::string s = env("KIVDLCOPY_SIGNAL"); !s.empty())
        std::raise(std::atoi(s.c_str()));
    if (const std::string e = env("KIVDLCOPY_EXIT"); !e.empty())
        return std::atoi(e.c_str());
    return 0;
}
