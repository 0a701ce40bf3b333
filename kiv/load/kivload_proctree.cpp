// kivload_proctree.cpp - reading the processes below kivload from /proc and
// holding those that are certainly its descendants.
//
// Organisation: reading /proc (one entry, the whole table, kivload's own
// children), then DescendantTree and the walk that fills it.
#include "kivload_proctree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kivload {

// ---- reading /proc ---------------------------------------------------------

void Unread::note(const std::string& name, int error) {
    if (count++ == 0) {
        what = name + ": " + std::strerror(error);
        this->error = error;
    }
}

bool readProcessEntry(pid_t pid, ProcessEntry* entry, int* error) {
    int ignored = 0;
    int& why = error != nullptr ? *error : ignored;
    why = 0;
    // Only a missing entry means the process is gone; any other failure
    // (no descriptor free, no memory...) leaves it unknown.
    auto failed = [&why](int e) {
        why = e == ENOENT || e == ESRCH ? 0 : e;
        return false;
    };
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%ld/stat", static_cast<long>(pid));
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failed(errno);
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    const int readError = errno;
    ::close(fd);
    if (n < 0)
        return failed(readError);
    if (n == 0)
        return failed(ESRCH);  // the entry of a process reaped since the open
    text[n] = '\0';
    // "pid (name) state ppid ...": the name may hold anything, so the
    // fields after it are read from its last ')'.  The start time is the
    // 22nd field, the 20th after the name.
    const char* close = std::strrchr(text, ')');
    long parent = 0;
    char state = 0;
    unsigned long long started = 0;
    if (close == nullptr ||
        std::sscanf(close + 1,
                    " %c %ld %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &state, &parent, &started) != 3)
        return failed(EPROTO);
    *entry = ProcessEntry{pid, static_cast<pid_t>(parent), state, started};
    return true;
}

std::vector<ProcessEntry> processTable(Unread* unread) {
    Unread ignored;
    Unread& missed = unread != nullptr ? *unread : ignored;
    std::vector<ProcessEntry> table;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        missed.note("/proc", errno);
        return table;
    }
    for (;;) {
        errno = 0;
        const struct dirent* e = ::readdir(proc);
        if (e == nullptr) {
            if (errno != 0)
                missed.note("/proc", errno);
            break;
        }
        char* end = nullptr;
        const long p = std::strtol(e->d_name, &end, 10);
        ProcessEntry entry;
        int error = 0;
        if (p <= 0 || *end != '\0')
            continue;
        if (readProcessEntry(static_cast<pid_t>(p), &entry, &error))
            table.push_back(entry);
        else if (error != 0)
            missed.note("/proc/" + std::string(e->d_name) + "/stat", error);
    }
    ::closedir(proc);
    return table;
}

namespace {
bool listed(const std::vector<pid_t>& pids, pid_t p) { return std::find(pids.begin(), pids.end(), p) != pids.end(); }
}  // namespace

std::vector<pid_t> ownChildren(const std::vector<pid_t>& except, Unread* unread) {
    std::vector<pid_t> found;
    const pid_t self = ::getpid();
    for (const ProcessEntry& e : processTable(unread))
        if (e.parent == self && !listed(except, e.pid))
            found.push_back(e.pid);
    return found;
}

// ---- DescendantTree --------------------------------------------------------

DescendantTree::DescendantTree(Pinning pinning) : pinning_(pinning), self_(::getpid()) {}

DescendantTree::~DescendantTree() {
    for (const Member& m : members_)
        if (m.fd >= 0)
            ::close(m.fd);
}

const DescendantTree::Member* DescendantTree::find(pid_t pid) const {
    for (const Member& m : members_)
        if (m.entry.pid == pid)
            return &m;
    return nullptr;
}

// Whether m's number is still held by the process the tree took: its
// descriptor still names an unreaped process (EPERM: one that kivload may
// not signal, but there), or its entry shows the start time it was taken
// with.
bool DescendantTree::stillHeld(const Member& m) const {
    if (m.entry.parent == self_)
        return true;  // kivload's child, not reaped since the tree took it
    if (m.fd >= 0)
        return pidfd_send_signal(m.fd, 0, nullptr, 0) == 0 || errno == EPERM;
    ProcessEntry now;
    return readProcessEntry(m.entry.pid, &now) && now.started == m.entry.started;
}

bool DescendantTree::adopt(const ProcessEntry& read) {
    if (read.pid == self_ || find(read.pid) != nullptr)
        return false;
    Member taken{read, -1};
    // Read as kivload's child: its number is its own until kivload reaps
    // it, which kivload has not done since the read.  Most of a tree that
    // keeps replacing itself is here (each process whose parent ended).
    if (read.parent == self_) {
        members_.push_back(taken);
        return true;
    }
    if (pinning_ == Pinning::ProcessDescriptor) {
        taken.fd = pidfd_open(read.pid, 0);
        if (taken.fd < 0 && errno == ENOSYS)
            pinning_ = Pinning::StartTime;
        else if (taken.fd < 0 && errno == ESRCH)
            return false;
    }
    // The entry is read again once the process is held: with a descriptor,
    // the process still unreaped after the read is the one that was read.
    // Its parent, a process of the tree, was that process at the time of
    // the read when it is still the one the tree took after it (its number
    // cannot have passed to another in between).  A child cannot have
    // started before its parent: a number that passed to another process
    // in between (and back to the tree's count) is caught there too.
    int readError = 0;
    bool below = readProcessEntry(read.pid, &taken.entry, &readError);
    if (!below && readError != 0) {
        // Not seen again, not gone: a process that may be below the tree
        // is left out of this round, which says so.
        unread_.note("/proc/" + std::to_string(read.pid) + "/stat", readError);
    }
    if (below && taken.fd >= 0)
        below = pidfd_send_signal(taken.fd, 0, nullptr, 0) == 0 || errno == EPERM;
    if (below && taken.entry.parent != self_) {
        const Member* parent = find(taken.entry.parent);
        below = parent != nullptr && taken.entry.started >= parent->entry.started && stillHeld(*parent);
    }
    if (!below) {
        if (taken.fd >= 0)
            ::close(taken.fd);
        return false;
    }
    members_.push_back(taken);
    return true;
}

void DescendantTree::signal(size_t i, int sig) const {
    const Member& m = members_[i];
    if (m.fd >= 0) {
        pidfd_send_signal(m.fd, sig, nullptr, 0);
        return;
    }
    // kivload's own child keeps its number until kivload reaps it (and
    // kivload signals none it has reaped).
    if (m.entry.parent == self_ || stillHeld(m))
        ::kill(m.entry.pid, sig);
}

void readDescendants(const std::vector<ProcessEntry>& table, const std::vector<pid_t>& except,
                     DescendantTree* tree) {
    std::vector<pid_t> parents{::getpid()};
    for (size_t next = 0; next < parents.size(); ++next)
        for (const ProcessEntry& e : table)
            if (e.parent == parents[next] && !listed(except, e.pid) && !listed(parents, e.pid) &&
                tree->adopt(e))
                parents.push_back(e.pid);
}

}  // namespace kivload
