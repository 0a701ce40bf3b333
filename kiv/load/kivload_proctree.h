// kivload_proctree.h - the processes below kivload, each taken in only when
// it is certainly kivload's own descendant.
//
// kivload ends what its copy exit left behind by signalling the processes
// below it, found in /proc.  A process number read there names a process
// only for as long as that process is not reaped: once its parent reaps it,
// an unrelated process may take the number and make children of its own,
// whose parent number is then the one read before.  A tree built from
// parent numbers alone would take those children in.  A DescendantTree
// takes a process in only when, at the time it does, the process is
// kivload's child or the child of a process the tree already holds, and it
// holds each process it takes so that a later signal reaches that process
// or none (see DescendantTree).  A process once below kivload stays below
// it (kivload is a child subreaper while the exit runs: an orphan below it
// comes to it), so what the tree holds stays kivload's descendant.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kivload {

// One process as its /proc/PID/stat entry tells: its parent, its state
// ('T' stopped, 't' stopped by a tracer, 'Z' a zombie, 'X' dead, ...) and
// when it started (clock ticks after boot).
struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    char state = 0;
    unsigned long long started = 0;
};

// Reads /proc/PID/stat of pid; false when the process is gone or its entry
// could not be read.  *error (when given) tells which: 0 when the process
// is gone (ENOENT, ESRCH: no entry of that number), otherwise why the entry
// could not be read (EMFILE with no descriptor free, ...), in which case
// the process may well be there.
bool readProcessEntry(pid_t pid, ProcessEntry* entry, int* error = nullptr);

// What a read of /proc could not see: the first failure (a name and an
// errno value) and how many entries failed.
struct Unread {
    std::string what;  // e.g. "/proc/123/stat: Too many open files"; empty when all was read
    int error = 0;     // the first failure's errno value
    int count = 0;
    void note(const std::string& name, int error);
};

// Every process there is now, read from /proc one after another (so not
// at one moment: an entry may be older than the next).  An entry that
// could not be read (not one of a process that is gone) is noted in
// *unread (when given): the table then lacks a process that may be there.
std::vector<ProcessEntry> processTable(Unread* unread = nullptr);

// The processes whose parent is kivload now, but for those in except.
// Signalling one of them by its number is safe from reuse: a child's pid
// stays its own until kivload reaps it.
std::vector<pid_t> ownChildren(const std::vector<pid_t>& except, Unread* unread = nullptr);

// Processes that are certainly kivload's descendants, each held.
//
// How a process is held (its pinning):
// - ProcessDescriptor: by a process descriptor (pidfd_open), opened before
//   the process's entry is read again; signals go through it, so they reach
//   that process or, once it is reaped, none.  A held process is still the
//   one of its number while a signal 0 through its descriptor is not
//   refused with ESRCH (a zombie keeps its number until it is reaped).
// - StartTime: by its number and its start time, for a kernel without
//   process descriptors (older than 5.3; the tree switches to it by itself
//   when pidfd_open answers ENOSYS) or when no descriptor can be opened
//   (too many open files).  A process is still the one of its number while
//   its entry shows the same start time.  Weaker: a number reused within
//   one clock tick, or between the last look and the signal, is not seen.
//   kivload's own children are signalled by number either way.
class DescendantTree {
public:
    enum class Pinning { ProcessDescriptor, StartTime };

    explicit DescendantTree(Pinning pinning = Pinning::ProcessDescriptor);
    ~DescendantTree();
    DescendantTree(const DescendantTree&) = delete;
    DescendantTree& operator=(const DescendantTree&) = delete;

    // Takes in the process of read (an entry from /proc, read after
    // kivload last reaped a child) when its entry, read again once the
    // process is held, shows as its parent kivload or a process of the tree
    // that is still the one the tree took and did not start after it.  An
    // entry that shows kivload as the parent is taken as it is: kivload's
    // unreaped child keeps its number.  Returns whether it took the
    // process: false for a process gone, one whose number the tree holds
    // already, or one that is not (or no longer) below the tree.  kivload
    // reaps none of the tree's processes while it signals them.
    bool adopt(const ProcessEntry& read);

    // How many processes the tree holds, and the entry of the i-th as it
    // was read when the tree took it (parents before their children).
    size_t size() const { return members_.size(); }
    const ProcessEntry& entry(size_t i) const { return members_[i].entry; }

    // What adopt could not read again (a process that may be below the
    // tree but was not taken in, for want of a descriptor...).
    const Unread& unread() const { return unread_; }

    // Sends sig to the i-th process, only if it is still the one the tree
    // took (nothing otherwise).
    void signal(size_t i, int sig) const;

private:
    struct Member {
        ProcessEntry entry;
        int fd;  // its process descriptor, or -1 (held by its start time)
    };
    bool stillHeld(const Member& m) const;
    const Member* find(pid_t pid) const;

    Pinning pinning_;
    pid_t self_;
    std::vector<Member> members_;
    Unread unread_;
};

// Puts into tree every process of table whose parent chain reaches kivload,
// but for those in except and those below them: parents are taken before
// their children, each as adopt takes it, so that a process is found below
// a parent the tree holds and is then checked against that parent.
void readDescendants(const std::vector<ProcessEntry>& table, const std::vector<pid_t>& except,
                     DescendantTree* tree);

}  // namespace kivload
